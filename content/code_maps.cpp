// Single-byte code maps, text breakers, transcoding between code maps, and
// what the font layer asks of CMap names and collections.
#include <cstring>

#include "cmap_priv.h"
#include "pd_doc_fonts.h"
#include "pd_model.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_resource.h"

namespace {

// ---- Glyph-name code map ----

struct GlyphNameMap {
  // Has to stay the first member: PDCodeMapCreateGlyphNames hands out the address of base, and
  // GlyphDecode casts that pointer back to the whole record.
  PDCodeMapRec base;
  // Borrowed, not copied: GlyphRelease frees the record alone, so the table must outlive the map.
  // It is indexed by a whole byte and so needs 256 entries; a null table is allowed and gives
  // codes without names.
  const char *const *names;
};

// Takes one byte per code and fails when no input is left. A byte without a name still decodes:
// kind is PDCodeString, data is null and valueLength is 0, so callers have to test data before
// using it.
QSBool GlyphDecode(PDCodeMap map, const unsigned char **cursor, QSInt32 *left, QSBool, PDDecodedCode *out) {
  if (!map || !cursor || !*cursor || !left || *left <= 0) return 0;
  const unsigned char b = **cursor;
  ++*cursor;
  --*left;
  // The cursor has moved by now, so a caller may pass a null out simply to skip a code.
  if (!out) return 1;
  std::memset(out, 0, sizeof *out);
  const char *name =
      reinterpret_cast<GlyphNameMap *>(map)->names ? reinterpret_cast<GlyphNameMap *>(map)->names[b] : nullptr;
  out->code = b;
  out->codeLength = 1;
  out->data = name;
  out->valueLength = (QSUns16)(name ? std::strlen(name) : 0);
  out->kind = PDCodeString;
  return 1;
}

// Steps over the byte even when out is null; the result then is 0, although input was consumed.
QSInt32 GlyphCopyCode(PDCodeMap, const unsigned char **cursor, QSInt32 *left, unsigned char *out, QSInt16 *font) {
  if (!cursor || !*cursor || !left || *left <= 0) return 0;
  if (out) out[0] = **cursor;
  ++*cursor;
  --*left;
  if (font) *font = 0;
  return out ? 1 : 0;
}

// Returns 0 both for a zero byte and for exhausted input. A caller that must tell them apart has
// to look at whether the cursor or left changed.
QSUns32 GlyphNextCode(PDCodeMap, const unsigned char **cursor, QSInt32 *left) {
  if (!cursor || !*cursor || !left || *left <= 0) return 0;
  --*left;
  return *(*cursor)++;
}

QSInt32 GlyphCodeLength(PDCodeMap, const unsigned char *p, QSInt32 left) { return p && left > 0 ? 1 : 0; }
void GlyphRelease(PDCodeMap map) { QSMemFree(map); }

// The address of this table also serves as the type mark of a glyph-name map: OutBytes and IsCID
// compare procs with it.
const PDCodeMapProcs kGlyphProcs = {GlyphDecode, GlyphCopyCode, GlyphNextCode, GlyphCodeLength, GlyphRelease};

// The bytes a code gives in transcoding: a single-byte map gives the byte
// itself, others their value.
QSInt32 OutBytes(PDCodeMap map, const PDDecodedCode &code, unsigned char *out) {
  // A glyph-name code carries the name as its value, which is text and not an encoding. The code
  // byte is what has to go on, so it is taken here in place of the value.
  if (map->procs == &kGlyphProcs) {
    out[0] = (unsigned char)code.code;
    return 1;
  }
  return PDCodeValueBytes(code, out);
}

// Transcode uses this to count a CID as one unit even when the caller asked for bytes.
bool IsCID(PDCodeMap map, const PDDecodedCode &code) {
  return map->procs != &kGlyphProcs && (code.kind == PDCodeCID || code.kind == PDCodeNotdefCID);
}

// ---- Single-byte breaker ----

struct SingleByteBreaker {
  // First member for the same reason as in GlyphNameMap: the breaker handle is the address of
  // base.
  PDTextBreakerRec base;
  // Kept as given; BreakerRelease frees the breaker alone and leaves the owner to its creator.
  void *owner;
};

QSInt32 TextLength(PDTextBreaker, const char *text) { return text ? (QSInt32)std::strlen(text) : 0; }

// The common ending of both searches when nothing was found: the rest of the text is consumed and
// offset gets its full length. The offset has to be taken before left is cleared. The null result
// tells this case from a break found at the very end.
const unsigned char *NoBreak(const unsigned char **cursor, QSInt32 *left, QSInt32 *offset) {
  if (offset) *offset = *left;
  *cursor += *left;
  *left = 0;
  return nullptr;
}

// Finds the next break byte, returns its address and leaves the cursor just behind it. With "ab
// cd" and left 5, the space is at i = 2: offset becomes 2, left becomes 5 - 3 = 2, and the cursor
// stands on "cd".
const unsigned char *SingleNextBreak(PDTextBreaker, const unsigned char **cursor, QSInt32 *left, QSInt32 *offset,
                                     QSInt32 mode) {
  if (!cursor || !*cursor || !left || *left <= 0) {
    if (offset) *offset = 0;
    return nullptr;
  }
  // Mode 1 looks for tabs (9); every other mode looks for spaces (32).
  const unsigned char want = mode == 1 ? 9 : 32;
  for (QSInt32 i = 0; i < *left; ++i) {
    if ((*cursor)[i] != want) continue;
    const unsigned char *at = *cursor + i;
    *cursor = at + 1;
    *left -= i + 1;
    if (offset) *offset = i;
    return at;
  }
  return NoBreak(cursor, left, offset);
}

QSBool SingleIsSpace(PDTextBreaker, const unsigned char *p, QSInt32 length) { return p && length > 0 && *p == 32; }
// With one byte per code the last code starts at the last byte; an empty text gives 0, the same as
// a text of one code.
QSInt32 SingleLastCodeOffset(PDTextBreaker, const unsigned char *, QSInt32 length) {
  return length > 0 ? length - 1 : 0;
}
void BreakerRelease(PDTextBreaker b) { QSMemFree(b); }
// Fills both character-class test slots of the single-byte table, so single-byte text passes these
// tests at every position. The multi-byte breaker answers the same two slots from its range
// tables.
QSBool AlwaysTrue(PDTextBreaker, const unsigned char *, QSInt32) { return 1; }
QSBool SingleIsLineEnd(PDTextBreaker, const unsigned char *p) { return p && *p == 13; }

const PDTextBreakerProcs kSingleProcs = {TextLength,     SingleNextBreak, SingleIsSpace, SingleLastCodeOffset,
                                         BreakerRelease, AlwaysTrue,      AlwaysTrue,    SingleIsLineEnd};

// ---- Character-type tables, shared per collection ----

struct CharTypes {
  QSAtom collection;
  QSInt32 count;
  QSUns16 (*ranges)[3];  // flags, first CID, last CID
  // Number of breakers holding the record; ReleaseCharTypes unlinks and frees it when this falls
  // to 0.
  QSInt32 users;
  CharTypes *next;
};
// Head of the shared list. It is changed without a lock, so creating and releasing breakers has to
// be kept to one thread at a time.
CharTypes *gCharTypes = nullptr;

// Resource words are stored high byte first: the bytes 0x01 0x02 give 0x0102, whatever the byte
// order of the machine.
QSUns16 Word(const unsigned char *p) { return (QSUns16)((p[0] << 8) | p[1]); }

// Returns the record of the collection with one more user, loading it on first use. Each call
// needs one matching ReleaseCharTypes. A missing or malformed resource is no error: the empty
// record is linked in too, so further breakers share it without another load.
CharTypes *AcquireCharTypes(const char *collection) {
  const QSAtom atom = QSAtomFromString(collection);
  for (CharTypes *t = gCharTypes; t; t = t->next)
    if (t->collection == atom) {
      ++t->users;
      return t;
    }
  auto *t = static_cast<CharTypes *>(QSMemCallocChecked(1, sizeof(CharTypes)));
  QSInt32 size = 0;
  auto *data = static_cast<unsigned char *>(QSLoadLibraryResource(collection, QSLibResCharTypes, &size));
  // Ranges come in ascending order, each first CID not above its last; a
  // resource that is not such a list gives no ranges.
  bool good = data && size > 0 && size % 6 == 0;
  // Each record is six bytes: flags, first CID, last CID. From r, the first CID of the record
  // before is at r - 4, so this checks that first CIDs do not descend. ClassOf depends on that
  // order to stop its search early.
  for (QSInt32 i = 0; good && i < size / 6; ++i) {
    const unsigned char *r = data + 6 * i;
    good = Word(r + 2) <= Word(r + 4) && (i == 0 || Word(r - 4) <= Word(r + 2));
  }
  if (good) {
    t->ranges = static_cast<QSUns16(*)[3]>(QSMemAlloc((QSUns32)(size / 6) * sizeof *t->ranges));
    if (t->ranges) {
      t->count = size / 6;
      for (QSInt32 i = 0; i < t->count; ++i)
        for (QSInt32 k = 0; k < 3; ++k) t->ranges[i][k] = Word(data + 6 * i + 2 * k);
    }
  }
  // The words were copied out above, so the resource can go before the outcome is known; this
  // covers the failing path as well.
  QSFreeResourceData(data);
  // Valid data without ranges means the allocation failed. That is raised, unlike a bad resource,
  // because an empty record would otherwise stand for this collection as long as it has users.
  if (good && !t->ranges) {
    QSMemFree(t);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  // Linked in last, when the record is complete, so the error path above has nothing to unlink.
  t->collection = atom;
  t->users = 1;
  t->next = gCharTypes;
  gCharTypes = t;
  return t;
}

void FreeCharTypes(CharTypes *t) {
  QSMemFree(t->ranges);
  QSMemFree(t);
}

// Drops one user. The record of the last user is first taken out of the list and then freed, so
// that a later AcquireCharTypes cannot find it. Null is accepted.
void ReleaseCharTypes(CharTypes *t) {
  if (!t || --t->users > 0) return;
  for (CharTypes **p = &gCharTypes; *p; p = &(*p)->next)
    if (*p == t) {
      *p = t->next;
      break;
    }
  FreeCharTypes(t);
}

// ---- Multi-byte breaker ----

struct MultiByteBreaker {
  PDTextBreakerRec base;
  // Borrowed: MultiRelease does not release the map, so it must outlive the breaker.
  PDCodeMap map;
  // The code that counts as a tab in mode 1, compared with what the map's NextCode returns.
  QSUns32 tab;
  // One counted use of a shared table, given back in MultiRelease.
  CharTypes *types;
};

MultiByteBreaker *Multi(PDTextBreaker b) { return reinterpret_cast<MultiByteBreaker *>(b); }

// Decodes the code at p and looks its value up in the ranges. p and length are copies, so the
// caller's position does not move. With a range of CIDs 10 to 20, value 15 gives its flags, while
// value 5 ends the search at once because 10 is above it.
QSUns16 ClassOf(MultiByteBreaker *b, const unsigned char *p, QSInt32 length) {
  PDDecodedCode code;
  if (!b->map || !b->map->procs->Decode(b->map, &p, &length, 0, &code)) return PDCharClassNone;
  for (QSInt32 i = 0; b->types && i < b->types->count; ++i) {
    // Ranges ascend by first CID, so no later one can hold the value either.
    if (b->types->ranges[i][1] > code.value) break;
    if (b->types->ranges[i][2] >= code.value) return b->types->ranges[i][0];
  }
  return PDCharClassNone;
}

// The counterpart of SingleNextBreak for codes of varying length. It must step code by code, since
// a byte equal to a space or tab may be part of a longer code.
const unsigned char *MultiNextBreak(PDTextBreaker breaker, const unsigned char **cursor, QSInt32 *left, QSInt32 *offset,
                                    QSInt32 mode) {
  if (!cursor || !*cursor || !left || *left <= 0) {
    if (offset) *offset = 0;
    return nullptr;
  }
  MultiByteBreaker *b = Multi(breaker);
  const unsigned char *start = *cursor, *p = *cursor;
  QSInt32 rest = *left;
  while (rest > 0) {
    const unsigned char *at = p;
    const QSInt32 restAt = rest;
    // In mode 1 the comparison itself steps p past the code. In the other modes ClassOf leaves p
    // alone, so the line below has to do the step; after both, p is behind the code and at is its
    // start.
    const bool hit = mode == 1 ? b->map->procs->NextCode(b->map, &p, &rest) == b->tab
                               : (ClassOf(b, at, restAt) & PDCharClassSpace) != 0;
    if (mode != 1) b->map->procs->NextCode(b->map, &p, &rest);
    // Without this a map that consumes nothing would loop forever; the text then ends as if it had
    // no break.
    if (p == at) break;  // a map that does not step
    if (hit) {
      *cursor = p;
      *left = rest;
      if (offset) *offset = (QSInt32)(at - start);
      return at;
    }
  }
  return NoBreak(cursor, left, offset);
}

QSBool MultiIsSpace(PDTextBreaker b, const unsigned char *p, QSInt32 length) {
  return p && length > 0 && (ClassOf(Multi(b), p, length) & PDCharClassSpace) != 0;
}

// Walks from the start, because the last byte alone does not show where its code begins. Codes of
// 1, 2 and 2 bytes start at 0, 1 and 3, so a length of 5 gives 3. A length the map does not
// recognise ends the walk at the last code found.
QSInt32 MultiLastCodeOffset(PDTextBreaker breaker, const unsigned char *text, QSInt32 length) {
  MultiByteBreaker *b = Multi(breaker);
  QSInt32 at = 0, last = 0;
  while (text && at < length) {
    const QSInt32 n = b->map->procs->CodeLength(b->map, text + at, length - at);
    if (n <= 0) break;
    last = at;
    at += n;
  }
  return last;
}

void MultiRelease(PDTextBreaker b) {
  if (!b) return;
  ReleaseCharTypes(Multi(b)->types);
  QSMemFree(b);
}

QSBool MultiTest1(PDTextBreaker b, const unsigned char *p, QSInt32 length) {
  return p && length > 0 && (ClassOf(Multi(b), p, length) & PDCharClassTest1) != 0;
}
QSBool MultiTest2(PDTextBreaker b, const unsigned char *p, QSInt32 length) {
  return p && length > 0 && (ClassOf(Multi(b), p, length) & PDCharClassTest2) != 0;
}
// Fills the line-end slot, where the single-byte table tests for byte 13: in multi-byte text no
// position counts as a line end.
QSBool NeverLineEnd(PDTextBreaker, const unsigned char *) { return 0; }

const PDTextBreakerProcs kMultiProcs = {TextLength,   MultiNextBreak, MultiIsSpace, MultiLastCodeOffset,
                                        MultiRelease, MultiTest1,     MultiTest2,   NeverLineEnd};

// ---- Transcoding ----

QSBool Transcode(PDCodeMap *source, PDCodeMap *target, const unsigned char **cursor, const PDTextPosition **positionsIn,
                 QSInt32 *left, QSInt32 *font, unsigned char *out, PDTextPosition *positionsOut, QSInt32 *outSize,
                 QSInt32 *count, QSBool countBytes) {
  // positionsIn, out and positionsOut may be null and are tested where they are used; the pointers
  // checked here are followed without a test.
  if (!source || !*source || !cursor || !left || !font || !outSize || !count) QSRaiseNoReturn(QSErrBadParm);
  const QSInt32 size = *outSize < 0 ? 0 : *outSize;
  // A further code is begun only while more than 4 bytes are free. With size 10, room is 6, so
  // codes start at used 0 to 5. A size of 4 or less transcodes nothing and still returns 1 with
  // outSize 0.
  const QSInt32 room = size - 4;
  // Cleared first because entries can be skipped: when bytes are counted, a two-byte value fills
  // entry 0 and leaves entry 1 at zero.
  if (positionsOut && size > 0) std::memset(positionsOut, 0, (size_t)size * sizeof *positionsOut);
  // Without a target the source is its own target, and the second decode in the loop is left out.
  PDCodeMap map = target && *target ? *target : *source;
  QSInt32 used = 0, entry = 0;
  QSBool ok = 1;
  while (*left > 0 && used < room) {
    // The place to return to when this code turns out not to belong to the run.
    const unsigned char *was = *cursor;
    const QSInt32 leftWas = *left;
    PDDecodedCode code;
    if (!(*source)->procs->Decode(*source, cursor, left, 0, &code)) {
      ok = 0;
      break;
    }
    // Input positions are kept per byte, so positionsIn later moves by the bytes this code took
    // and not by one.
    const QSInt32 inBytes = leftWas - *left;
    // The source's value is the target's input: it is decoded again, and code then describes the
    // target's code, including its font.
    if (map != *source) {
      unsigned char value[PDCodeMaxValueBytes];
      const unsigned char *v = value;
      QSInt32 n = OutBytes(*source, code, value);
      if (!map->procs->Decode(map, &v, &n, 0, &code)) {
        ok = 0;
        break;
      }
    }
    unsigned char bytes[PDCodeMaxValueBytes];
    const QSInt32 n = OutBytes(map, code, bytes);
    const bool cid = IsCID(map, code);
    // A run holds one font. On entry -1 accepts the font of the first code, which is stored below
    // and binds the rest. A code of another font, or one that does not fit, is put back, so the
    // next call starts with it; this is a normal end and ok stays 1.
    if ((*font != -1 && code.font != *font) || used + n > size) {
      *cursor = was;
      *left = leftWas;
      break;
    }
    *font = code.font;
    if (out) std::memcpy(out + used, bytes, (size_t)n);
    if (positionsOut && entry < size) {
      if (positionsIn && *positionsIn) positionsOut[entry] = **positionsIn;
      entry += countBytes && !cid ? n : 1;
    }
    if (positionsIn && *positionsIn) *positionsIn += inBytes;
    *count += countBytes && !cid ? n : 1;
    used += n;
  }
  *outSize = used;
  return ok;
}

}  // namespace

// The caller owns the map and gives it up through its Release proc; names stays with the caller.
extern "C" PDCodeMap PDCodeMapCreateGlyphNames(const char *const *names) {
  auto *m = static_cast<GlyphNameMap *>(QSMemCallocChecked(1, sizeof(GlyphNameMap)));
  m->base.procs = &kGlyphProcs;
  m->names = names;
  return &m->base;
}

extern "C" PDTextBreaker PDTextBreakerCreateSingleByte(void *owner) {
  auto *b = static_cast<SingleByteBreaker *>(QSMemCallocChecked(1, sizeof(SingleByteBreaker)));
  b->base.procs = &kSingleProcs;
  b->owner = owner;
  return &b->base;
}

// Creates a breaker that classifies codes by the tables of the named collection. A null or empty
// name is replaced by "?", so that all such breakers share one record.
extern "C" PDTextBreaker PDTextBreakerCreateForCollection(PDCodeMap map, const char *collection) {
  if (!map) QSRaiseNoReturn(QSErrBadParm);
  auto *b = static_cast<MultiByteBreaker *>(QSMemCallocChecked(1, sizeof(MultiByteBreaker)));
  // Loading can raise, and nothing else refers to b yet. The error is caught to free b and then
  // raised again.
  const QSErrorCode err = QSTry([&] { b->types = AcquireCharTypes(collection && *collection ? collection : "?"); });
  if (err) {
    QSMemFree(b);
    QSRaiseNoReturn(err);
  }
  b->base.procs = &kMultiProcs;
  b->map = map;
  b->tab = 9;
  return &b->base;
}

// A font without a collection leaves name null, which PDTextBreakerCreateForCollection takes care
// of.
extern "C" PDTextBreaker PDTextBreakerCreateMultiByte(PDCodeMap map, PDFont font) {
  const QSAtom collection = font ? PDGetContentFontProcs()->fontGetCharCollection(font) : 0;
  const char *name = collection ? QSAtomGetString(collection) : nullptr;
  // The library names the tables by the ordering ("Japan1" of "Std-Japan1").
  const char *dash = name ? std::strrchr(name, '-') : nullptr;
  return PDTextBreakerCreateForCollection(map, dash ? dash + 1 : name);
}

// Frees the tables whatever their user counts say. Call it when no multi-byte breaker is left,
// because releasing one afterwards would touch a freed record.
extern "C" void PDCharTypeCacheDestroy(void) {
  while (gCharTypes) {
    CharTypes *t = gCharTypes;
    gCharTypes = t->next;
    FreeCharTypes(t);
  }
}

extern "C" QSUns16 PDCodeMapClassOfNextCode(PDTextBreaker breaker, const unsigned char *p, QSInt32 length) {
  // The procs comparison guards the cast in Multi: a single-byte breaker has no map or types field
  // to read.
  if (!breaker || !p || length <= 0 || breaker->procs != &kMultiProcs) return PDCharClassNone;
  return ClassOf(Multi(breaker), p, length);
}

extern "C" QSBool PDCodeMapTranscodeRun(PDCodeMap *map, const unsigned char **cursor,
                                        const PDTextPosition **positionsIn, QSInt32 *left, QSInt32 *font,
                                        unsigned char *out, PDTextPosition *positionsOut, QSInt32 *outSize,
                                        QSInt32 *count, QSBool countBytes) {
  // Without a target the text keeps its codes' own values; what remains is the splitting into runs
  // of one font.
  return Transcode(map, nullptr, cursor, positionsIn, left, font, out, positionsOut, outSize, count, countBytes);
}

extern "C" QSBool PDCodeMapTranscode(PDCodeMap *source, PDCodeMap *target, const unsigned char **cursor,
                                     const PDTextPosition **positionsIn, QSInt32 *left, QSInt32 *font,
                                     unsigned char *out, PDTextPosition *positionsOut, QSInt32 *outSize, QSInt32 *count,
                                     QSBool countBytes) {
  return Transcode(source, target, cursor, positionsIn, left, font, out, positionsOut, outSize, count, countBytes);
}

// Writes the values of all codes one after another and returns their total size. With a null out
// it only measures. When capacity is too small it returns the needed size negated: 300 bytes into
// 256 give -300. A code that does not decode makes the whole result 0.
extern "C" QSInt32 PDCodeMapEncode(PDCodeMap map, const unsigned char *text, QSInt32 length, unsigned char *out,
                                   QSInt32 capacity) {
  if (!map || (!text && length > 0)) QSRaiseNoReturn(QSErrBadParm);
  QSInt32 total = 0;
  bool fits = true;
  while (length > 0) {
    PDDecodedCode code;
    if (!map->procs->Decode(map, &text, &length, 0, &code)) return 0;
    unsigned char bytes[PDCodeMaxValueBytes];
    const QSInt32 n = OutBytes(map, code, bytes);
    // Tested before adding, since the signed sum would overflow.
    if (total > 0x7FFFFFFF - n) QSRaiseNoReturn(QSErrBadParm);
    if (out && fits && total + n <= capacity)
      std::memcpy(out + total, bytes, (size_t)n);
    else
      fits = false;
    total += n;
  }
  return out && !fits ? -total : total;
}

// Encodes with source and runs the result through target. The intermediate text goes to the stack
// when it fits in 256 bytes; otherwise the negative size of the first pass gives the exact heap
// size for a second. The return value follows PDCodeMapEncode, negative sizes included.
extern "C" QSInt32 PDCodeMapReencode(PDCodeMap source, PDCodeMap target, const unsigned char *text, QSInt32 length,
                                     unsigned char *out, QSInt32 capacity) {
  unsigned char small[256];
  unsigned char *buffer = small;
  QSInt32 n = PDCodeMapEncode(source, text, length, small, sizeof small);
  if (n < 0) {
    buffer = static_cast<unsigned char *>(QSMemAllocChecked((QSUns32)-n));
    n = PDCodeMapEncode(source, text, length, buffer, -n);
  }
  QSInt32 result = 0;
  // Caught so that a heap buffer is freed before the error goes on.
  const QSErrorCode err = QSTry([&] { result = PDCodeMapEncode(target, buffer, n, out, capacity); });
  if (buffer != small) QSMemFree(buffer);
  QSRaiseIfError(err);
  return result;
}

// ---- For the font layer ----

extern "C" QSInt16 PDCMapNameNeedsConversion(const char *name) {
  // Names that PDCMapNameNeedsConversion answers with 0. The comparison is exact, so the -H and -V
  // forms are separate entries. A null or unlisted name gives 1.
  static const char *const kHostCMaps[] = {
      "GB-EUC-H",   "GB-EUC-V",    "GBpc-EUC-H",  "ETen-B5-H",   "ETen-B5-V",   "CNS-EUC-H",
      "CNS-EUC-V",  "90ms-RKSJ-H", "90ms-RKSJ-V", "Add-RKSJ-H",  "Add-RKSJ-V",  "Ext-RKSJ-H",
      "Ext-RKSJ-V", "RKSJ-H",      "RKSJ-V",      "Hojo-EUC-H",  "Hojo-EUC-V",  "KSC-EUC-H",
      "KSC-EUC-V",  "KSCms-UHC-H", "KSCms-UHC-V", "KSC-Johab-H", "KSC-Johab-V",
  };
  if (name)
    for (const char *host : kHostCMaps)
      if (std::strcmp(name, host) == 0) return 0;
  return 1;
}

extern "C" QSInt16 PDFontCMapNeedsConversion(PDFont font) {
  return PDCMapNameNeedsConversion(font ? PDGetContentFontProcs()->fontGetEncodingName(font) : nullptr);
}

// Builds collection, "-H-" and name, and returns the length without the terminator, also when
// nothing is written. "Std-Japan1" and "Foo" need 10 + 3 + 3 = 16 characters: a buffer of 17 gets
// them, one of 16 gets an empty string and not a cut one.
extern "C" QSInt32 PDFontMakeCIDFontName(PDFont font, const char *name, char *buffer, QSInt32 size) {
  const QSAtom collection = font ? PDGetContentFontProcs()->fontGetCharCollection(font) : 0;
  const char *coll = collection ? QSAtomGetString(collection) : "";
  if (!name) name = "";
  const size_t a = std::strlen(coll), b = std::strlen(name);
  const QSInt32 length = (QSInt32)(a + 3 + b);
  if (!buffer || size <= 0) return length;
  if (length < size) {
    std::memcpy(buffer, coll, a);
    std::memcpy(buffer + a, "-H-", 3);
    std::memcpy(buffer + a + 3, name, b + 1);
  } else {
    buffer[0] = 0;
  }
  buffer[size - 1] = 0;
  return length;
}

extern "C" QSInt16 PDFontCollectionConstant(PDFont font) {
  const QSAtom collection = font ? PDGetContentFontProcs()->fontGetCharCollection(font) : 0;
  const char *coll = collection ? QSAtomGetString(collection) : nullptr;
  if (!coll) return 475;
  // A substring test, so the full collection name and the bare ordering give the same answer.
  // Fonts without a collection share the result of unknown collections.
  if (std::strstr(coll, "Japan1")) return 254;
  if (std::strstr(coll, "Korea1") || std::strstr(coll, "GB1") || std::strstr(coll, "CNS1")) return 252;
  return 475;
}

// Fills names from a text list. A number sets the current code, a name is stored at it and moves
// on by one, and a blank line skips one code. "65 /A /B" puts A at 65 and B at 66. Reading stops
// once the code leaves 0 to 255, which keeps the writes inside a table of 256.
void PDGlyphNamesParse(const char *text, QSInt32 size, const char **names) {
  QSInt32 code = 0;
  bool lineHasToken = false;
  for (QSInt32 i = 0; i < size && code >= 0 && code <= 255;) {
    const char c = text[i];
    if (c == '\n') {
      if (!lineHasToken) ++code;
      lineHasToken = false;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '/') {
      ++i;
      continue;
    }
    QSInt32 end = i;
    while (end < size && !std::strchr(" \t\r\n/", text[end])) ++end;
    lineHasToken = true;
    bool number = true;
    QSInt32 value = 0;
    for (QSInt32 k = i; k < end && number; ++k) {
      number = text[k] >= '0' && text[k] <= '9';
      // Stops growing after four digits, which prevents overflow: "12345" stays at 1234, still
      // above 255, and so ends the loop.
      if (value < 1000) value = value * 10 + (text[k] - '0');
    }
    if (number) {
      code = value;
    } else {
      char name[128];
      // Longer names are cut to 127 characters, leaving room for the terminator.
      const QSInt32 n = end - i < (QSInt32)sizeof name - 1 ? end - i : (QSInt32)sizeof name - 1;
      std::memcpy(name, text + i, (size_t)n);
      name[n] = 0;
      // The stored pointer is the atom's string and not a place in text, since PDGlyphNamesLoad
      // frees the text after parsing.
      names[code++] = QSAtomGetString(QSAtomFromString(name));
    }
    i = end;
  }
}

// Returns a table of 256 names that the caller has to free, or null when the resource is missing.
// Codes the text does not mention stay null. The resource is freed on success and failure alike,
// the table only on failure.
extern "C" const char **PDGlyphNamesLoad(QSInt32 row) {
  QSInt32 size = 0;
  void *data = QSLoadProgramResource(row, &size);
  if (!data) return nullptr;
  const char **names = nullptr;
  const QSErrorCode err = QSTry([&] {
    names = static_cast<const char **>(QSMemCallocChecked(256, sizeof(const char *)));
    PDGlyphNamesParse(static_cast<const char *>(data), size, names);
  });
  QSFreeResourceData(data);
  if (err) {
    QSMemFree(names);
    QSRaiseNoReturn(err);
  }
  return names;
}

// The system's ANSI code page (code page 0 of its converter).
constexpr QSUns32 kAnsiCodePage = 0;

// The first parameter is ignored; the conversion uses kAnsiCodePage. Text shorter than one 16-bit
// unit gives 0.
extern "C" QSInt32 PDUTF16ToHost(QSUns32, const unsigned char *text, QSInt32 length, char *out, QSInt32 outSize) {
  if (!text || length < 2) return 0;
  return PDModelUnicodeToHostText(kAnsiCodePage, text, length, out, outSize);
}

extern "C" QSInt32 PDHostToUTF16(QSUns32, const char *text, QSInt32 length, unsigned char *out, QSInt32 outSize) {
  return PDModelHostTextToUnicode(kAnsiCodePage, text, length, out, outSize);
}

// Copies out the value of a code that must take up exactly n bytes. A code that maps to a CID or
// is shorter than n gives 0, as there is no byte value to return.
extern "C" QSInt32 PDCMapValueOfCode(PDCMap cmap, const unsigned char *code, QSInt32 n, unsigned char *out) {
  PDCodeMap map = PDCMapAsCodeMap(cmap);
  const unsigned char *cursor = code;
  QSInt32 left = n;
  PDDecodedCode decoded;
  if (!map->procs->Decode(map, &cursor, &left, 0, &decoded) || decoded.kind == PDCodeNotdefCID ||
      decoded.kind == PDCodeCID || decoded.codeLength != n)
    return 0;
  // Decode has moved the cursor, so CopyCode is started again from the first byte.
  cursor = code, left = n;
  QSInt16 sub = 0;
  return map->procs->CopyCode(map, &cursor, &left, out, &sub);
}

// Entry i stands for host byte 0x80 + i: 0x2019 is entry 18 and gives 0x92. Zero entries are bytes
// without a character. Values below 0x80 and from 0xA0 to 0xFF map to themselves.
extern "C" QSInt16 PDUnicodeToHostChar(QSUns32 u) {
  static const QSUns16 k80[32] = {0x20AC, 0,      0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                  0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0,      0x17D,  0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0,      0x17E,  0x178};
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return (QSInt16)u;
  for (int i = 0; i < 32; ++i)
    if (k80[i] && k80[i] == u) return (QSInt16)(0x80 + i);
  // The minus sign and the Unicode hyphen have no entry of their own and fall back to the ASCII
  // hyphen; whatever remains gives -2.
  if (u == 0x2212 || u == 0x2010) return '-';
  return -2;
}
