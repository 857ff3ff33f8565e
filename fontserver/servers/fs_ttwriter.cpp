// The TrueType font file writer: glyph entries as the glyphs close, then
// the other nine tables, the final directory and the checksum adjustment.
// Every byte goes through one routine that keeps the running big-endian
// word sum of the table being written.
#include "fs_ttwriter_priv.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Tables in the order of the writer's records; the directory lists them in
// tag order.
enum { THead, TCmap, TGlyf, THhea, TPost, THmtx, TOS2, TLoca, TName, TMaxp };
// Indexed by the enum above. The fifth byte is the string's terminator; only four are copied into
// a record.
constexpr char kTags[kTTTableCount][5] = {"head", "cmap", "glyf", "hhea", "post",
                                          "hmtx", "OS/2", "loca", "name", "maxp"};
// Tags sort by byte value, so the capitals of OS/2 come first.
constexpr int kTagOrder[kTTTableCount] = {TOS2, TCmap, TGlyf, THead, THhea, THmtx, TLoca, TMaxp, TName, TPost};

constexpr QSInt32 kGlyphStep = 100;
constexpr QSInt32 kMaxGlyphs = 0xFFFF;

// Leaves by raising, so callers need no checks after a write. TTWriterCreate and TTBuildFile catch
// it and turn it into a null or false result.
[[noreturn]] void Fail(QSInt32 code) { FSRaise(code); }

QSInt32 RoundFixed(QSFixed v) { return (QSInt32)(((int64_t)v + 0x8000) >> 16); }

QSInt16 Int16(int64_t v) {
  if (v < -32768 || v > 32767) Fail(TTErrTooLarge);
  return (QSInt16)v;
}
QSUns16 Uns16(int64_t v) {
  if (v < 0 || v > 0xFFFF) Fail(TTErrTooLarge);
  return (QSUns16)v;
}

// ---- Byte output ----
void Flush(TTWriter *w) {
  // Between calls position equals bufferStart plus fill, so the pending bytes belong at
  // bufferStart. The write proc reports success with 1.
  if (w->fill > 0 && w->procs.write(w->procs.client, w->bufferStart, w->buffer, w->fill) != 1) Fail(TTErrWrite);
  w->bufferStart = w->position;
  w->fill = 0;
}

void Advance(TTWriter *w, QSInt32 n) {
  if ((int64_t)w->position + n > INT32_MAX) Fail(TTErrTooLarge);
  w->position += n;
}

// The byte's place in its word picks the shift: 24, 16, 8, then 0. A last partial word thus counts
// as if padded with zeros, and the sum wraps at 32 bits.
void Sum(TTWriter *w, unsigned char b) {
  w->checksum += (QSUns32)b << (24 - 8 * w->wordByte);
  w->wordByte = (w->wordByte + 1) & 3;
}

void PutByte(TTWriter *w, unsigned char b) {
  Sum(w, b);
  Advance(w, 1);
  w->buffer[w->fill++] = b;
  if (w->fill == kTTBufferSize) Flush(w);
}

// A run that fits goes through the buffer. A longer one is written directly, after a flush so that
// earlier bytes keep their place, and is summed here because it bypasses PutByte.
void PutBytes(TTWriter *w, const unsigned char *p, QSInt32 n) {
  if (n <= kTTBufferSize - w->fill) {
    for (QSInt32 i = 0; i < n; ++i) PutByte(w, p[i]);
    return;
  }
  Flush(w);
  for (QSInt32 i = 0; i < n; ++i) Sum(w, p[i]);
  if (w->procs.write(w->procs.client, w->position, p, n) != 1) Fail(TTErrWrite);
  Advance(w, n);
  w->bufferStart = w->position;
}

void Put16(TTWriter *w, QSUns32 v) {
  PutByte(w, (unsigned char)(v >> 8));
  PutByte(w, (unsigned char)v);
}
void Put32(TTWriter *w, QSUns32 v) {
  Put16(w, v >> 16);
  Put16(w, v & 0xFFFF);
}
void PutZeros(TTWriter *w, QSInt32 n) {
  for (QSInt32 i = 0; i < n; ++i) PutByte(w, 0);
}

// Pending bytes go out first, since they belong to the old position.
void MoveTo(TTWriter *w, QSInt32 position) {
  Flush(w);
  w->position = w->bufferStart = position;
}

void ResetSum(TTWriter *w) {
  w->checksum = 0;
  w->wordByte = 0;
}

// Relies on a start at a multiple of four, which the directory's size and CloseTable's padding
// provide, so the table's words line up with the file's.
void OpenTable(TTWriter *w, int t) {
  w->tables[t].offset = w->position;
  ResetSum(w);
}

void CloseTable(TTWriter *w, int t) {
  TTTableRecord &r = w->tables[t];
  // Length and sum are taken before the padding, so the record gives the true length. The head
  // table's 54 bytes, for instance, are followed by two zeros that it doesn't count.
  r.length = w->position - r.offset;
  r.checksum = w->checksum;
  while (w->position & 3) PutByte(w, 0);
}

// Runs twice. In TTWriterCreate it holds the place of 12 + 10 * 16 = 172 bytes while the records
// are still empty; in TTWriterFinish it writes the real ones over them. Its size must not differ
// between the two, or it would overwrite the glyph table.
void WriteDirectory(TTWriter *w) {
  ResetSum(w);
  Put32(w, 0x00010000);
  Put16(w, kTTTableCount);
  // For ten records of 16 bytes: the largest power of two within ten is 8, so 8 * 16 = 128, log2
  // of 8 is 3, and 160 - 128 = 32.
  Put16(w, 128);  // search range
  Put16(w, 3);    // entry selector
  Put16(w, 32);   // range shift
  for (int t : kTagOrder) {
    const TTTableRecord &r = w->tables[t];
    for (char c : r.tag) PutByte(w, (unsigned char)c);
    Put32(w, r.checksum);
    Put32(w, (QSUns32)r.offset);
    Put32(w, (QSUns32)r.length);
  }
  w->directoryChecksum = w->checksum;
}

// The pointer is good only until the array grows, since growing may move the block.
TTGlyphRecord *Glyphs(TTWriter *w) { return static_cast<TTGlyphRecord *>(w->glyphs.data); }

// ---- Glyph entries ----
void WriteGlyphEntry(TTWriter *w, TTGlyphRecord *g) {
  const QSInt32 n = w->points.count;
  const auto *pts = static_cast<const TTGlyphPoint *>(w->points.data);
  // Offsets count from the start of the glyph table, as the loca table needs them. An empty glyph
  // writes nothing, so it shares its offset with the next glyph.
  g->offset = w->position - w->tables[TGlyf].offset;
  if (w->contours == 0) {
    g->length = 0;
    return;
  }
  Put16(w, (QSUns32)w->contours);
  for (QSInt32 v : w->glyphBox) Put16(w, (QSUns16)(QSInt16)v);
  // The points go out last to first, which turns every contour round; the
  // contour ends count in that order.
  QSInt32 written = 0;
  for (QSInt32 i = n - 1; i >= 0; --i) {
    ++written;
    // Going backwards, a contour finishes at its original first point, the one after another
    // contour's end mark. Two contours of four points give ends 3 and 7.
    if (i == 0 || pts[i - 1].endOfContour) Put16(w, (QSUns32)(written - 1));
  }
  Put16(w, 0);  // no instructions
  // With only the on-curve bit set, no flag repeats and each coordinate takes a full signed 16-bit
  // step. The length below counts on that.
  for (QSInt32 i = n - 1; i >= 0; --i) PutByte(w, pts[i].onCurve ? 1 : 0);
  for (int axis = 0; axis < 2; ++axis) {
    QSInt32 previous = 0;
    for (QSInt32 i = n - 1; i >= 0; --i) {
      const QSInt32 v = RoundFixed(axis == 0 ? pts[i].x : pts[i].y);
      // Steps are taken between rounded positions, so rounding errors don't add up. Two points in
      // range can still be too far apart: -20000 to 20000 is a step of 40000 and raises.
      Put16(w, (QSUns16)Int16((int64_t)v - previous));
      previous = v;
    }
  }
  // Ten bytes of header, two per contour end, two for the instruction length, and five per point
  // (flag, x, y). One contour of 3 points makes 29 and is padded to 30, because short loca entries
  // store half the offset and need it even.
  const QSInt32 length = 10 + 2 * w->contours + 2 + 5 * n;
  if (length & 1) PutByte(w, 0);
  g->length = length + (length & 1);
}

// ---- The tables after the glyphs ----
void WriteLoca(TTWriter *w, bool longFormat) {
  const QSInt32 count = w->glyphs.count;
  const TTGlyphRecord *g = Glyphs(w);
  OpenTable(w, TLoca);
  for (QSInt32 i = 0; i <= count; ++i) {
    // One entry more than there are glyphs: a reader finds a glyph's length from the next offset,
    // so the last entry is the table's end. This needs the glyph table closed first.
    const QSInt32 offset = i < count ? g[i].offset : w->tables[TGlyf].length;
    if (longFormat)
      Put32(w, (QSUns32)offset);
    else
      Put16(w, (QSUns32)offset / 2);
  }
  CloseTable(w, TLoca);
}

// Each glyph gets its own advance and bearing, which is why WriteHhea gives the full glyph count
// as its number of metrics.
void WriteHmtx(TTWriter *w) {
  OpenTable(w, THmtx);
  for (QSInt32 i = 0; i < w->glyphs.count; ++i) {
    Put16(w, Glyphs(w)[i].advance);
    Put16(w, (QSUns16)Glyphs(w)[i].leftSideBearing);
  }
  CloseTable(w, THmtx);
}

void WriteMaxp(TTWriter *w) {
  OpenTable(w, TMaxp);
  Put32(w, 0x00010000);
  Put16(w, (QSUns32)w->glyphs.count);
  // The largest counts of any single glyph, gathered as the glyphs closed, so this table can't be
  // written before the last of them.
  Put16(w, (QSUns32)w->maxPoints);
  Put16(w, (QSUns32)w->maxContours);
  PutZeros(w, 18);
  Put16(w, 1);
  Put16(w, 1);
  CloseTable(w, TMaxp);
}

void WriteHhea(TTWriter *w) {
  OpenTable(w, THhea);
  Put32(w, 0x00010000);
  Put16(w, (QSUns16)667);
  Put16(w, (QSUns16)(QSInt16)-333);
  Put16(w, 32);
  // These four values are extremes over all the closed glyphs, checked again here for 16 bits.
  Put16(w, Uns16(w->advanceMax));
  Put16(w, (QSUns16)Int16(w->minLeftBearing));
  Put16(w, (QSUns16)Int16(w->minRightBearing));
  Put16(w, (QSUns16)Int16(w->maxExtent));
  Put16(w, 1);  // caret slope rise
  Put16(w, 0);  // run
  PutZeros(w, 12);
  Put16(w, (QSUns32)w->glyphs.count);
  CloseTable(w, THhea);
}

void WritePost(TTWriter *w) {
  OpenTable(w, TPost);
  // Format 3, which carries no glyph names.
  Put32(w, 0x00030000);
  Put32(w, 0);  // italic angle
  Put16(w, (QSUns16)Int16(RoundFixed(w->info->underlinePosition)));
  Put16(w, (QSUns16)Int16(RoundFixed(w->info->underlineThickness)));
  PutZeros(w, 20);
  CloseTable(w, TPost);
}

void WriteOS2(TTWriter *w) {
  OpenTable(w, TOS2);
  Put16(w, 0);  // version
  static const QSInt16 kValues[15] = {478, 500, 5, 4, 700, 650, 0, 138, 700, 650, 0, 477, 50, 259, 0};
  for (QSInt16 v : kValues) Put16(w, (QSUns16)v);
  PutZeros(w, 10 + 16 + 4);  // panose, unicode ranges, vendor
  Put16(w, 64);              // selection: regular
  // First and last character code, matching the codes 32 to 255 at 0xF000 that WriteCmap maps.
  Put16(w, 0xF020);
  Put16(w, 0xF0FF);
  Put16(w, 728);
  Put16(w, (QSUns16)(QSInt16)-210);
  Put16(w, 150);
  // Both must not be negative or Uns16 raises. The empty glyph 0 that TTBuildFile closes first has
  // a zero box, which keeps the font's top at or above 0 and its bottom at or below 0.
  Put16(w, Uns16(w->box[3]));
  Put16(w, Uns16(-(int64_t)w->box[1]));
  CloseTable(w, TOS2);
}

void WriteName(TTWriter *w) {
  const TTFontInfo *info = w->info;
  char unique[16];
  std::snprintf(unique, sizeof unique, "%ld", (long)info->uniqueID);
  // The position is the name ID. A null or empty string gets no record.
  const char *strings[8] = {info->notice,   info->fontName, "Regular",      unique,
                            info->fontName, info->version,  info->faceName, info->notice};
  QSInt32 lengths[8], n = 0;
  int64_t total = 0;
  for (int id = 0; id < 8; ++id) {
    lengths[id] = strings[id] ? w->procs.stringLength(strings[id]) : 0;
    if (lengths[id] > 0) ++n;
    // Each string is stored once with one byte a character and once with two, so 10 characters
    // take 30 bytes.
    total += 3 * (int64_t)lengths[id];
  }
  // Offsets and lengths are 16-bit.
  if (total > 0xFFFF) Fail(TTErrTooLarge);
  OpenTable(w, TName);
  Put16(w, 0);
  Put16(w, (QSUns32)(2 * n));
  // The strings start after the 6-byte header and 2n records of 12 bytes: with all eight, at 198.
  Put16(w, (QSUns32)(24 * n + 6));
  QSInt32 offset = 0;
  // Records go by platform, then name ID, as the format wants. Offsets run on through both passes,
  // so the strings below must follow in the same order: all the single-byte ones, then all the
  // double-byte ones.
  for (int pass = 0; pass < 2; ++pass) {
    for (int id = 0; id < 8; ++id) {
      if (lengths[id] <= 0) continue;
      const QSInt32 length = pass == 0 ? lengths[id] : 2 * lengths[id];
      Put16(w, pass == 0 ? 1 : 3);
      Put16(w, 0);
      Put16(w, pass == 0 ? 0 : 1033);
      Put16(w, (QSUns32)id);
      Put16(w, (QSUns32)length);
      Put16(w, (QSUns32)offset);
      offset += length;
    }
  }
  for (int id = 0; id < 8; ++id)
    if (lengths[id] > 0) PutBytes(w, reinterpret_cast<const unsigned char *>(strings[id]), lengths[id]);
  for (int id = 0; id < 8; ++id) {
    for (QSInt32 i = 0; i < lengths[id]; ++i) {
      // A zero high byte widens each byte as it stands, so a byte above 127 becomes the character
      // with the same number.
      PutByte(w, 0);
      PutByte(w, (unsigned char)strings[id][i]);
    }
  }
  CloseTable(w, TName);
}

void WriteCmap(TTWriter *w) {
  OpenTable(w, TCmap);
  Put16(w, 0);
  Put16(w, 2);
  Put16(w, 1);
  Put16(w, 0);
  // The header and two 8-byte records take 20 bytes; the 262-byte format 0 table after them puts
  // the second subtable at 282.
  Put32(w, 20);
  Put16(w, 3);
  Put16(w, 0);
  Put32(w, 282);
  // Format 0: every code 0 to 255.
  Put16(w, 0);
  Put16(w, 262);
  Put16(w, 0);
  // Codes without a glyph hold 0 from the writer's cleared memory and so show .notdef.
  PutBytes(w, w->codeToGlyph, 256);
  // Format 4: codes 32 to 255 at 0xF000 + code, one segment each.
  constexpr QSInt32 kSegments = 225;
  Put16(w, 4);
  // 16 bytes of fixed fields plus 8 for each of 225 segments: 224 codes and the closing 0xFFFF
  // one. The search fields follow from 225 too: 2 * 128 = 256, log2 of 128 is 7, and 450 - 256 =
  // 194.
  Put16(w, 1816);
  Put16(w, 0);
  Put16(w, 2 * kSegments);
  Put16(w, 256);
  Put16(w, 7);
  Put16(w, 194);
  for (QSInt32 code = 32; code < 256; ++code) Put16(w, (QSUns32)(0xF000 + code));
  Put16(w, 0xFFFF);
  Put16(w, 0);
  for (QSInt32 code = 32; code < 256; ++code) Put16(w, (QSUns32)(0xF000 + code));
  Put16(w, 0xFFFF);
  // A reader adds the delta to the code modulo 65536, and 0xF000 + 0x1000 wraps to zero. Code 65
  // with glyph 34 gives 0x0FE1, and 0xF041 + 0x0FE1 = 0x10022, which is glyph 34.
  for (QSInt32 code = 32; code < 256; ++code)
    Put16(w, ((QSUns32)w->codeToGlyph[code] - (QSUns32)code + 0x1000) & 0xFFFF);
  // Sends 0xFFFF to glyph 0. The zero range offsets after it make every segment use its delta
  // alone.
  Put16(w, 1);
  PutZeros(w, 2 * kSegments);
  CloseTable(w, TCmap);
}

void WriteHead(TTWriter *w, bool longFormat) {
  OpenTable(w, THead);
  Put32(w, 0x00010000);
  Put32(w, 0);  // font revision
  Put32(w, 0);  // checksum adjustment, written last
  Put32(w, 0x5F0F3CF5);
  Put16(w, 2);
  Put16(w, 1000);
  PutZeros(w, 16);  // created, modified
  for (QSInt32 v : w->box) Put16(w, (QSUns16)(QSInt16)v);
  Put16(w, 0);  // mac style
  Put16(w, 1);  // lowest recommended size
  Put16(w, 2);  // direction hint
  // Must agree with the entry size WriteLoca used, so both get the same flag.
  Put16(w, longFormat ? 1 : 0);
  Put16(w, 0);
  CloseTable(w, THead);
}

}  // namespace

TTWriter *TTWriterCreate(const TTWriterProcs *procs, const TTFontInfo *info) {
  if (!procs || !procs->write || !procs->reallocate || !procs->stringLength || !info) return nullptr;
  auto *w = static_cast<TTWriter *>(procs->reallocate(procs->client, nullptr, sizeof(TTWriter)));
  if (!w) return nullptr;
  std::memset(w, 0, sizeof *w);
  w->procs = *procs;
  // Only the pointer is kept, and it is read again in TTWriterFinish, so the info must outlive the
  // writer.
  w->info = info;
  for (int t = 0; t < kTTTableCount; ++t) std::memcpy(w->tables[t].tag, kTags[t], 4);
  // The minima start high so that the first glyph sets them; the maxima stay at the cleared 0.
  w->box[0] = w->box[1] = 32767;
  w->points = TTGrowArray{nullptr, 0, 0, 100, (QSInt32)sizeof(TTGlyphPoint), w};
  w->glyphs = TTGrowArray{nullptr, 0, 0, kGlyphStep, (QSInt32)sizeof(TTGlyphRecord), w};
  TTResetGlyph(w);
  const QSInt32 r = FSTry([&] {
    // Rounded up to whole steps, this makes room for 200 points and 300 glyphs.
    if (!TTGrowArrayEnsure(&w->points, 199) || !TTGrowArrayEnsure(&w->glyphs, 255)) Fail(TTErrNoMemory);
    WriteDirectory(w);
    // The glyph table stays open from here until TTWriterFinish, and glyph entries go straight
    // into it.
    OpenTable(w, TGlyf);
  });
  if (r != 0) {
    TTWriterFree(w);
    return nullptr;
  }
  return w;
}

void TTWriterFree(TTWriter *w) {
  if (!w) return;
  // The procs are copied out first because the writer holding them is the last block to be freed.
  // Bytes still in the buffer are dropped.
  const TTWriterProcs procs = w->procs;
  if (w->points.data) procs.reallocate(procs.client, w->points.data, 0);
  if (w->glyphs.data) procs.reallocate(procs.client, w->glyphs.data, 0);
  procs.reallocate(procs.client, w, 0);
}

// Each glyph needs this call, then its path, then TTEndGlyph; a second call before that would
// discard the points. An advance that is negative or above 65535 raises. A code outside 0 to 255
// still gets a glyph but no mapping.
void TTNewGlyph(TTWriter *w, QSInt32 code, QSInt32 advance) {
  TTGrowArray &a = w->glyphs;
  if (a.count >= kMaxGlyphs) Fail(TTErrTooLarge);
  if (!TTGrowArrayEnsure(&a, a.count)) Fail(TTErrNoMemory);
  Glyphs(w)[a.count] = TTGlyphRecord{0, 0, Uns16(advance), 0};
  if (code >= 0 && code <= 255 && a.count <= 255) w->codeToGlyph[code] = (unsigned char)a.count;
  ++a.count;
  TTResetGlyph(w);
  w->error = 0;
}

namespace {

// Closes the collected glyph as glyph g: its tallies, and its entry at the
// current position of the glyph table.
void CloseGlyphAs(TTWriter *w, TTGlyphRecord *g) {
  // A contour the path left open ends with the glyph.
  if (w->contourStarted) TTCloseContour(w);
  // The path procs could only note their error; here it can be raised, before any byte of the
  // entry is written.
  if (w->error) Fail(w->error);
  // An empty glyph still has the inverted starting box, which must not reach the bearings and the
  // font box.
  if (w->contours == 0) w->glyphBox[0] = w->glyphBox[1] = w->glyphBox[2] = w->glyphBox[3] = 0;
  const QSInt32 *b = w->glyphBox;
  if (w->points.count > w->maxPoints) w->maxPoints = w->points.count;
  if (w->contours > w->maxContours) w->maxContours = w->contours;
  g->leftSideBearing = (QSInt16)b[0];
  if (g->advance > w->advanceMax) w->advanceMax = g->advance;
  if (b[0] < w->minLeftBearing) w->minLeftBearing = b[0];
  // Glyph 0 (advance 0, no outline) keeps the minimum within 16 bits.
  const QSInt32 right = (QSInt32)g->advance - b[2];
  if (right < w->minRightBearing) w->minRightBearing = right;
  if (b[2] > w->maxExtent) w->maxExtent = b[2];
  for (int i = 0; i < 2; ++i) {
    if (b[i] < w->box[i]) w->box[i] = b[i];
    if (b[i + 2] > w->box[i + 2]) w->box[i + 2] = b[i + 2];
  }
  WriteGlyphEntry(w, g);
}

// A file none of whose glyphs has an outline would have an empty glyph
// table, which systems refuse: glyph 0 gets the usual .notdef box there
// (the table's only entry), and the empty glyphs after it start past it.
void NotdefOutlineIfNone(TTWriter *w) {
  // If nothing has been written since the table was opened, no glyph had an outline.
  if (w->glyphs.count <= 0 || w->position != w->tables[TGlyf].offset) return;
  // The inner box runs the opposite way to the outer one, so it cuts a hole and leaves a frame.
  static const QSInt32 kBox[2][4][2] = {{{50, 0}, {450, 0}, {450, 700}, {50, 700}},
                                        {{100, 50}, {100, 650}, {400, 650}, {400, 50}}};
  const FSPathProcs *procs = TTPathProcs();
  procs->begin(w);
  for (const auto &contour : kBox) {
    for (int i = 0; i < 4; ++i) {
      const QSFixed p[2] = {(QSFixed)(contour[i][0] << 16), (QSFixed)(contour[i][1] << 16)};
      (i ? procs->lineTo : procs->moveTo)(w, p);
    }
    procs->close(w);
  }
  TTGlyphRecord *g = Glyphs(w);
  CloseGlyphAs(w, g);
  // The entry is 10 + 4 + 2 + 40 = 56 bytes. Without the move the other glyphs would keep offset
  // 0, and glyph 0 would seem to have no length.
  for (QSInt32 i = 1; i < w->glyphs.count; ++i) g[i].offset = g[0].length;
}

}  // namespace

void TTEndGlyph(TTWriter *w) {
  if (w->glyphs.count <= 0) Fail(TTErrEngine);
  CloseGlyphAs(w, &Glyphs(w)[w->glyphs.count - 1]);
}

// The order matters: loca needs the closed glyph table's length, the directory needs every record
// filled in, and the adjustment needs the directory's sum. Run it once, after the last TTEndGlyph.
void TTWriterFinish(TTWriter *w) {
  NotdefOutlineIfNone(w);
  CloseTable(w, TGlyf);
  // Without a single glyph the box minima are still at their high start.
  if (w->box[0] > w->box[2] || w->box[1] > w->box[3]) w->box[0] = w->box[1] = w->box[2] = w->box[3] = 0;
  const QSInt32 count = w->glyphs.count;
  const QSInt32 first = count > 0 ? Glyphs(w)[0].offset : 0;
  // A short entry reaches at most 0xFFFF * 2 = 0x1FFFE bytes.
  const bool longFormat = (int64_t)w->tables[TGlyf].length - first >= 0x1FFFF;
  WriteLoca(w, longFormat);
  WriteHmtx(w);
  WriteMaxp(w);
  WriteHhea(w);
  WritePost(w);
  WriteOS2(w);
  WriteName(w);
  WriteCmap(w);
  WriteHead(w, longFormat);
  MoveTo(w, 0);
  WriteDirectory(w);
  QSUns32 sum = w->directoryChecksum;
  // As each table starts on a word boundary and is padded with zeros, these sums add up to that of
  // the whole file, with the adjustment field still 0.
  for (const TTTableRecord &r : w->tables) sum += r.checksum;
  MoveTo(w, w->tables[THead].offset + 8);
  // Makes the finished file sum to 0xB1B0AFBA, the value the format asks for. The head table's own
  // record keeps the sum taken with a zero here.
  Put32(w, 0xB1B0AFBAu - sum);
  Flush(w);
}

// ---- The build ----
namespace {

struct MemoryBlock {
  unsigned char *data;
  // size is the room allocated; used is the furthest end written, which becomes the file's size.
  QSInt32 size, used;
};

// Position -1 appends. Writing over earlier bytes, as the directory rewrite does, leaves used
// alone. The spare 3000 bytes save growing on each write, and a failed growth leaves the old block
// for TTBuildFile to free.
QSInt32 WriteToBlock(void *client, QSInt32 position, const void *bytes, QSInt32 length) {
  auto *m = static_cast<MemoryBlock *>(client);
  if (length < 0) return 0;
  if (position == -1) position = m->used;
  if (position < 0) return 0;
  const int64_t end = (int64_t)position + length;
  if (end > INT32_MAX) return 0;
  if (end > m->size) {
    const int64_t grown = end + 3000;
    if (grown > INT32_MAX) return 0;
    void *p = FSRealloc(m->data, (QSUns32)grown);
    if (!p) return 0;
    m->data = static_cast<unsigned char *>(p);
    m->size = (QSInt32)grown;
  }
  if (position > m->used) FSMemFill(m->data + m->used, 0, position - m->used);
  if (length) FSMemCopy(m->data + position, bytes, length);
  if (end > m->used) m->used = (QSInt32)end;
  return 1;
}

// One call does all three jobs for the writer: size 0 frees, a null block allocates, anything else
// resizes.
void *Reallocate(void *, void *block, QSUns32 size) {
  if (size == 0) {
    FSFree(block);
    return nullptr;
  }
  return block ? FSRealloc(block, size) : FSCalloc(1, size);
}

void CopyBytes(void *to, const void *from, QSInt32 n) { FSMemCopy(to, from, n); }

// The source as the loaded font's face sees it: a code has a glyph when
// its glyph is not .notdef.
struct FontSource {
  const FSFontFace *face;
  const FSFontData *font;
  const TTGlyphSource *inner;
};
// Answers from the face and the font, so the inner source's own hasGlyph isn't asked and may be
// null.
bool FontHasGlyph(void *client, QSInt32 code) {
  auto *s = static_cast<FontSource *>(client);
  return FSFaceGlyphOf(s->face, s->font, code) != FSFontDataNotdef(s->font);
}
QSInt32 FontAdvance(void *client, QSInt32 code, QSFixed *advance) {
  auto *s = static_cast<FontSource *>(client);
  return s->inner->advance(s->inner->client, code, advance);
}
QSInt32 FontOutline(void *client, QSInt32 code, const FSPathProcs *procs, void *pathClient) {
  auto *s = static_cast<FontSource *>(client);
  return s->inner->outline(s->inner->client, code, procs, pathClient);
}

}  // namespace

// On success the caller owns the block and frees it with FSFree. On a failure after the argument
// check, block is null, size is 0 and hasControlCodes is untouched.
bool TTBuildFile(const TTFontInfo *info, const TTGlyphSource *source, unsigned char **block, QSInt32 *size,
                 bool *hasControlCodes) {
  if (!block || !size || !info || !source || !source->hasGlyph || !source->advance || !source->outline) return false;
  *block = nullptr;
  *size = 0;
  bool control = false;
  MemoryBlock m{static_cast<unsigned char *>(FSAlloc(65000)), 65000, 0};
  if (!m.data) return false;
  const TTWriterProcs procs{WriteToBlock, Reallocate, FSStrLen, CopyBytes, FSMemFill, nullptr, &m};
  TTWriter *w = TTWriterCreate(&procs, info);
  if (!w) {
    FSFree(m.data);
    return false;
  }
  const QSInt32 r = TTWriterRun([&] {
    // Glyph 0 must come first, as unmapped codes point to it. The codes found after it take the
    // next indexes in turn, at most 255, so each fits the byte map.
    TTNewGlyph(w, 0, 0);
    TTEndGlyph(w);
    for (QSInt32 code = 1; code < 256; ++code) {
      if (!source->hasGlyph(source->client, code)) continue;
      if (code < 32) control = true;
      QSFixed advance = 0;
      if (source->advance(source->client, code, &advance) != 1) Fail(TTErrEngine);
      TTNewGlyph(w, code, RoundFixed(advance));
      if (source->outline(source->client, code, TTPathProcs(), w) != 1) Fail(TTErrEngine);
      TTEndGlyph(w);
    }
    TTWriterFinish(w);
  });
  // The writer is freed whether or not the run raised; the file's bytes live in the separate
  // memory block.
  TTWriterFree(w);
  if (r != 0) {
    FSFree(m.data);
    return false;
  }
  *block = m.data;
  *size = m.used;
  if (hasControlCodes) *hasControlCodes = control;
  return true;
}

bool TTBuildFromFont(FSFontID fileId, const char *fontName, const FSFontFace *face, const FSFontData *font,
                     const TTGlyphSource *source, bool *hasControlCodes) {
  if (!face || !font || !source || !source->advance || !source->outline) return false;
  const QSInt32 uid = FSFontDataUniqueID(font);
  QSFixed thickness = 0, position = 0;
  FSFontDataUnderline(font, &thickness, &position);
  // This and the wrapped source live on the stack, which is enough because TTBuildFile frees its
  // writer before it returns.
  const TTFontInfo info{fontName, FSFaceNameText(face), font->notice, font->version, uid, position, thickness};
  FontSource fs{face, font, source};
  const TTGlyphSource wrapped{FontHasGlyph, FontAdvance, FontOutline, &fs};
  unsigned char *block = nullptr;
  QSInt32 size = 0;
  if (!TTBuildFile(&info, &wrapped, &block, &size, hasControlCodes)) return false;
  const bool ok = FSWriteFontFileSeg(fileId, 2, block, size) == 1;
  FSFree(block);
  return ok;
}

// Gives up to five decimals, with no zero before the point: 0x18000 becomes "1.5" and 0x8000
// becomes ".5". The buffer needs 13 bytes, for "-32767.99998" and its end.
void FSFixedToDecimalText(char *buffer, QSFixed value) {
  if (!buffer) return;
  if (value == 0) {
    std::strcpy(buffer, "0");
    return;
  }
  char *p = buffer;
  QSUns32 magnitude = (QSUns32)value;
  if (value < 0) {
    *p++ = '-';
    // Negating as unsigned also works for the most negative value.
    magnitude = 0u - magnitude;
  }
  if (magnitude >= 0x10000) p += std::sprintf(p, "%ld", (long)(magnitude >> 16));
  const QSUns32 f = magnitude & 0xFFFF;
  if (f == 0) {
    *p = 0;
    return;
  }
  // Scaled in two steps, by 10000 and then by 10, because 65535 * 100000 would pass 32 bits. The
  // largest fraction gives 99998, so rounding never carries into the whole part.
  const QSUns32 scaled = f * 10000u;
  const QSUns32 remainder = scaled & 0xFFFF;
  const long decimals = (long)((scaled >> 16) * 10 + ((remainder * 10 + 0x8000) >> 16));
  std::sprintf(p, ".%05ld", decimals);
  char *end = p + std::strlen(p) - 1;
  while (end > p + 1 && *end == '0') *end-- = 0;
}
