// The file reader: header, "startxref", the cross-reference chain and the
// newest trailer. Entry lines of the oldest section are left in the file
// and read on demand by the object table.
#include "reader_priv.h"

#include <cstring>
#include <vector>

#include "qs_atom.h"
#include "qs_mem.h"

namespace lymreader {

LymEntry *RawEntry(LymDoc doc, QSInt32 number) {
  if (number < 0 || number > LymObjMaxNumber) QSRaiseNoReturn(LymErrBadIndex);
  if (number >= doc->indirect.count) LymDocGrowIndirect(doc, number);
  QSInt32 per = doc->entriesPerPage;
  LymTablePage *page = &doc->indirect.pages[number / per];
  if (!page->entries && page->scratchPos >= 0) LymPageIn(doc, page, true);
  if (!page->entries) LymTablePageMakeEntries(doc, page);
  // Entries filled here cannot be read again from the file.
  if (page->scratchPos == -2) page->scratchPos = -1;
  return &page->entries[number % per];
}

TokenBox::TokenBox(LymDoc d) : doc(d) { tok = static_cast<LymToken *>(QSMemCallocChecked(1, sizeof(LymToken))); }

TokenBox::~TokenBox() {
  if (tok->stringData) LymStringDataFree(doc, tok->stringData);
  QSMemFree(tok);
}

bool TokenBox::Is(const char *keyword) const {
  return tok->kind == LymTokenName && std::strcmp(tok->text, keyword) == 0;
}

bool TokenBox::Next(QSStream s, bool skipComments) {
  LymReadTokenQuiet(doc, s, skipComments ? 1 : 0, 1, tok, nullptr);
  return tok->kind != LymTokenEnd;
}

LymObj ParseTrailerDict(LymDoc doc, QSStream s) { return LymDocParseObj(doc, s); }

void TakeID(LymDoc doc, LymObj trailer) {
  LymObj id = LymDictGetValue(trailer, QSAtom_ID);
  if (LymObjGetType(id) != LymTypeArray || LymArrayGetLength(id) < 2) return;
  LymObj a = LymArrayGetElem(id, 0);
  LymObj b = LymArrayGetElem(id, 1);
  if (LymObjGetType(a) != LymTypeString || LymObjGetType(b) != LymTypeString) return;
  QSInt32 na = 0, nb = 0;
  const unsigned char *pa = LymStringGetBytes(a, &na);
  const unsigned char *pb = LymStringGetBytes(b, &nb);
  LymDocSetID(doc, pa, pb, na, nb);
}

namespace {

// A dictionary taken from the trailer has no holder and no position in
// the file to be read back from: it stays in memory, locked, for the
// document's life.
void TakeValue(LymObj *slot, LymObj trailer, QSAtom key) {
  LymObj v = LymDictGetValue(trailer, key);
  if (LymObjIsDirectComposite(v)) {
    LymDictClearValue(trailer, key);
    LymObjFindEntry(v, nullptr)->flags |= LymEntryLocked;
  }
  LymObj old = *slot;
  *slot = v;
  if (LymObjIsDirectComposite(old) && (old.head != v.head || old.id != v.id)) {
    LymObjFindEntry(old, nullptr)->flags &= (uint8_t)~LymEntryLocked;
    LymObjDestroyDirectDeep(old);
  }
}

}  // namespace

void TakeTrailer(LymDoc doc, LymObj trailer) {
  TakeValue(&doc->root, trailer, QSAtom_Root);
  TakeValue(&doc->info, trailer, QSAtom_Info);
  TakeValue(&doc->encrypt, trailer, QSAtom_Encrypt);
  TakeID(doc, trailer);
}

}  // namespace lymreader

using namespace lymreader;

namespace {

// What skipping a section learned about its layout.
struct SectionShape {
  QSInt32 subsections = 0;
  QSInt32 first = -1;  // of the first subsection
  QSInt32 count = -1;
  QSInt32 linesPos = -1;  // position of its first entry line
};

void ReadSection(LymDoc doc, QSInt32 offset, bool store, SectionShape *shape) {
  QSStream s = doc->readStream;
  QSStreamSeek(s, offset, 0);
  TokenBox t(doc);
  if (!t.Next(s) || !t.Is("xref")) QSRaiseNoReturn(LymErrNoXrefKeyword);
  QSInt32 length = store ? 0 : QSStreamGetLength(s);
  for (;;) {
    t.Next(s);
    if (t.Is("trailer")) return;
    if (!t.IsInt()) QSRaiseNoReturn(LymErrBadSubsection);
    QSInt32 first = t.tok->value;
    if (!t.Next(s) || !t.IsInt()) QSRaiseNoReturn(LymErrBadSubsection);
    QSInt32 count = t.tok->value;
    if (first < 0 || count < 0) QSRaiseNoReturn(LymErrBadSubsection);
    QSInt32 afterCount = QSStreamTell(s);
    if (shape && shape->subsections++ == 0) {
      shape->first = first;
      shape->count = count;
      shape->linesPos = afterCount + 1;
    }
    if (!store) {
      int64_t target = (int64_t)afterCount + (int64_t)count * 20 + 1;
      if (target > length) QSRaiseNoReturn(LymErrBadSubsection);
      QSStreamSeek(s, (QSInt32)target, 0);
      continue;
    }
    // Lines numbered at or past Size are read as listed: the Size is wrong,
    // not the objects.
    if ((int64_t)first + count - 1 > LymObjMaxNumber) QSRaiseNoReturn(LymErrBadXrefEntry);
    for (QSInt32 i = 0; i < count; ++i) {
      if (!t.Next(s) || !t.IsInt() || t.tok->value < 0) QSRaiseNoReturn(LymErrBadXrefEntry);
      QSInt32 where = t.tok->value;
      if (!t.Next(s) || !t.IsInt() || t.tok->value < 0) QSRaiseNoReturn(LymErrBadXrefEntry);
      // A generation past the last one: the number is free for good.
      bool spent = t.tok->value > 0xFFFF;
      QSUns16 gen = spent ? 0xFFFF : (QSUns16)t.tok->value;
      if (!t.Next(s) || !(t.Is("f") || t.Is("n"))) QSRaiseNoReturn(LymErrBadXrefEntry);
      bool inUse = t.Is("n") && !spent;
      if (spent) where = 0;
      QSInt32 number = first + i;
      LymEntry *e = RawEntry(doc, number);
      if (e->location != LymLocUnread) continue;  // a newer section said it
      e->typeMarks &= 0xF0;
      e->flags &= LymEntryLocked;
      e->value.i = 0;
      if (!inUse) {
        e->gen = number == 0 ? 0xFFFF : gen;
        e->value.i = where;
        e->location = LymLocFree;
      } else if (where == 0) {
        e->gen = 0xFFFF;
        e->location = LymLocFree;
      } else {
        e->gen = gen;
        e->location = where;
      }
    }
  }
}

QSInt32 Find(const unsigned char *buf, QSInt32 n, const char *text, QSInt32 from = 0) {
  QSInt32 len = (QSInt32)std::strlen(text);
  for (QSInt32 i = from; i + len <= n; ++i)
    if (std::memcmp(buf + i, text, (size_t)len) == 0) return i;
  return -1;
}

QSInt32 FindLast(const unsigned char *buf, QSInt32 n, const char *text) {
  QSInt32 len = (QSInt32)std::strlen(text);
  for (QSInt32 i = n - len; i >= 0; --i)
    if (std::memcmp(buf + i, text, (size_t)len) == 0) return i;
  return -1;
}

inline bool IsWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

QSInt32 ParseDigits(const unsigned char *buf, QSInt32 n, QSInt32 *pos) {
  QSInt32 v = 0;
  while (*pos < n && buf[*pos] >= '0' && buf[*pos] <= '9') {
    if (v < 0x7FFF) v = v * 10 + (buf[*pos] - '0');
    ++*pos;
  }
  return v > 0x7FFF ? 0x7FFF : v;
}

// Finds the header; sets the header offset and version.
void ReadHeader(LymDoc doc, QSStream s, const char *header) {
  unsigned char buf[1024];
  QSStreamSeek(s, 0, 0);
  QSInt32 got = QSStreamRead(buf, 1, 1023, s);
  if (got < 0) got = 0;
  const char *text = header ? header : "%PDF-";
  QSInt32 at = *text ? Find(buf, got, text) : -1;
  QSInt32 headerOffset = 0, pos = 0;
  if (at >= 0) {
    headerOffset = at;
    pos = at + (QSInt32)std::strlen(text);
  } else {
    if (header) QSRaiseNoReturn(LymErrNoHeader);
    QSInt32 wrapper = Find(buf, got, LymDscHeaderComment);
    if (wrapper < 0) wrapper = Find(buf, got, "%LYM-0.2 ");
    if (wrapper < 0) QSRaiseNoReturn(LymErrNoHeader);
    QSInt32 pdf = Find(buf, got, "PDF-", wrapper + 1);
    if (pdf < 0) QSRaiseNoReturn(LymErrNoHeader);
    pos = pdf + 4;
  }
  QSInt32 major = ParseDigits(buf, got, &pos);
  if (pos < got && buf[pos] == '.') {
    ++pos;
  } else if (!header) {
    QSRaiseNoReturn(LymErrNoHeader);
  }
  QSInt32 minor = ParseDigits(buf, got, &pos);
  if (minor > 0xFF) minor = 0xFF;
  doc->headerOffset = headerOffset;
  doc->version = (major << 16) | minor;
  doc->versionChanged = doc->version < ((1 << 16) | 2) ? 1 : 0;
}

// The newest section's offset from the tail, or -1 when the tail is damaged.
QSInt32 FindNewestSection(LymDoc doc, QSStream s, QSInt32 length) {
  unsigned char buf[1024];
  QSInt32 n = length < 1024 ? length : 1024;
  QSStreamSeek(s, length - n, 0);
  QSInt32 got = QSStreamRead(buf, 1, n, s);
  if (got != n) return -1;
  QSInt32 eof = FindLast(buf, n, "%%EOF");
  if (eof < 0) return -1;
  QSInt32 i = eof - 1;
  for (int k = 0; k < 2; ++k) {
    while (i >= 0 && IsWhite(buf[i])) --i;
    while (i >= 0 && !IsWhite(buf[i])) --i;
  }
  QSStreamSeek(s, length - n + i + 1, 0);
  TokenBox t(doc);
  if (!t.Next(s) || !t.Is("startxref")) return -1;
  if (!t.Next(s) || !t.IsInt()) return -1;
  int64_t offset = (int64_t)doc->headerOffset + t.tok->value;
  if (offset < 0 || offset >= length) return -1;
  if (!t.Next(s, false) || !t.Is("%%EOF")) return -1;
  return (QSInt32)offset;
}

bool StartsWithXref(LymDoc doc, QSStream s, QSInt32 offset) {
  QSStreamSeek(s, offset, 0);
  TokenBox t(doc);
  return t.Next(s) && t.Is("xref");
}

// Whether the object at offset is a cross-reference stream: "n g obj <<"
// with /Type /XRef among the dictionary's first entries.
bool StartsWithXrefStream(LymDoc doc, QSStream s, QSInt32 offset) {
  QSStreamSeek(s, offset, 0);
  TokenBox t(doc);
  if (!t.Next(s) || !t.IsInt() || !t.Next(s) || !t.IsInt() || !t.Next(s) || !t.Is("obj") || !t.Next(s) || !t.Is("<<"))
    return false;
  bool type = false;
  for (int i = 0; i < 64 && t.Next(s) && !t.Is(">>") && !t.Is("stream"); ++i) {
    if (type && t.Is("/XRef")) return true;
    type = t.Is("/Type");
  }
  return false;
}

// Reads the chain of sections from the newest and the newest trailer.
void ReadChain(LymDoc doc, QSInt32 newest, QSInt32 givenFirstEntryPos) {
  QSStream s = doc->readStream;
  LymDocReadXrefSection(doc, newest, 0);
  QSInt32 afterTrailer = QSStreamTell(s);
  QSBool hasPrev = 0;
  QSInt32 prev = 0, size = 0;
  LymDocReadTrailerKeys(doc, &hasPrev, &prev, &size);
  LymDocSetXrefStart(doc, size, -1, doc->headerOffset);
  doc->newestXref = newest;
  doc->sections = 1;
  // Every section is visited once: a Prev that leads back into the chain
  // is damage, not a loop to follow.
  std::vector<QSInt32> visited{newest};
  QSInt32 at = newest;
  while (hasPrev) {
    doc->sections++;
    LymDocReadXrefSection(doc, at, 1);
    if (givenFirstEntryPos > 0) break;
    for (QSInt32 v : visited)
      if (v == prev) QSRaiseNoReturn(LymErrBadTrailer);
    visited.push_back(prev);
    at = prev;
    LymDocReadXrefSection(doc, at, 0);
    LymDocReadTrailerKeys(doc, &hasPrev, &prev, nullptr);
  }
  if (givenFirstEntryPos > 0) {
    doc->firstEntryPos = givenFirstEntryPos;
  } else {
    // The oldest section's lines are read on demand when they are one run
    // from object 0 that covers the table; any other layout is read as
    // written, every subsection now.
    SectionShape shape;
    ReadSection(doc, at, false, &shape);
    if (shape.subsections == 1 && shape.first == 0 && shape.count >= doc->xrefSize) {
      // A run longer than Size lists objects the Size left out.
      if (shape.count > doc->xrefSize) {
        if (shape.count - 1 > LymObjMaxNumber) QSRaiseNoReturn(LymErrBadXrefEntry);
        LymDocGrowIndirect(doc, shape.count - 1);
        doc->xrefSize = shape.count;
      }
      doc->firstEntryPos = shape.linesPos;
    } else {
      ReadSection(doc, at, true, nullptr);
      doc->firstEntryPos = -1;
    }
  }
  QSStreamSeek(s, afterTrailer, 0);
  TokenBox t(doc);
  if (!t.Next(s) || !t.Is("<<")) QSRaiseNoReturn(LymErrBadTrailer);
  LymObj trailer = ParseTrailerDict(doc, s);
  QSErrorCode err = QSTry([&] { TakeTrailer(doc, trailer); });
  LymObjDestroyDirectDeep(trailer);
  QSRaiseIfError(err);
  doc->repaired = 0;
  doc->rebuilt = 0;
}

// Errors that are no sign of damage: data not here yet, and short memory.
// They reach the caller as they are, never a repair.
bool PassesOn(QSErrorCode err) { return err == LymErrByteRangeNotHere || QSErrorIsNoMemory(err); }

// A table is usable when Root reads as something.
bool RootUsable(LymDoc doc) {
  LymObjType type = LymTypeNull;
  QSErrorCode err = QSTry([&] { type = LymObjGetType(doc->root); });
  if (PassesOn(err)) QSRaiseNoReturn(err);
  return !err && type != LymTypeNull;
}

// A table whose catalog reads but whose page tree root does not (damage
// that hit another object than the catalog) is damaged as well.
bool PageTreeUsable(LymDoc doc) {
  bool usable = false;
  QSErrorCode err = QSTry([&] {
    if (LymObjGetType(doc->root) != LymTypeDict) return;
    LymObj pages = LymDictGetValue(doc->root, QSAtom_Pages);
    usable = !LymDictHasKey(doc->root, QSAtom_Pages) || LymObjGetType(pages) == LymTypeDict;
  });
  if (PassesOn(err)) QSRaiseNoReturn(err);
  return !err && usable;
}

void Reset(LymDoc doc, QSInt32 version, QSInt16 versionChanged) {
  LymDocResetForRead(doc);
  doc->version = version;
  doc->versionChanged = versionChanged;
}

}  // namespace

void LymDocReadXrefSection(LymDoc doc, QSInt32 offset, QSBool store) { ReadSection(doc, offset, store != 0, nullptr); }

void LymDocReadTrailerKeys(LymDoc doc, QSBool *hasPrev, QSInt32 *prev, QSInt32 *size) {
  QSStream s = doc->readStream;
  TokenBox t(doc);
  if (!t.Next(s) || !t.Is("<<")) QSRaiseNoReturn(LymErrBadTrailer);
  bool haveSize = false, havePrev = false;
  QSInt32 sizeValue = -1, prevValue = 0;
  // Keys count only at the trailer's own level: a nested dictionary or
  // array is passed over whole.
  QSInt32 depth = 0;
  while (t.Next(s)) {
    if (t.Is("<<") || t.Is("[")) {
      ++depth;
    } else if (t.Is(">>") || t.Is("]")) {
      if (depth == 0) break;
      --depth;
    } else if (depth == 0 && t.Is("/Size")) {
      if (haveSize || !t.Next(s) || !t.IsInt()) QSRaiseNoReturn(LymErrBadTrailer);
      haveSize = true;
      sizeValue = t.tok->value;
    } else if (depth == 0 && t.Is("/Prev")) {
      if (havePrev || !t.Next(s) || !t.IsInt()) QSRaiseNoReturn(LymErrBadTrailer);
      int64_t p = (int64_t)doc->headerOffset + t.tok->value;
      if (t.tok->value < 0 || p > 0x7FFFFFFF) QSRaiseNoReturn(LymErrBadTrailer);
      havePrev = true;
      prevValue = (QSInt32)p;
    }
  }
  if (!haveSize) QSRaiseNoReturn(LymErrBadTrailer);
  if (hasPrev) *hasPrev = havePrev ? 1 : 0;
  if (prev) *prev = prevValue;
  if (size) *size = sizeValue;
}

QSInt32 LymDocGetHeaderOffset(LymDoc doc) { return doc->headerOffset; }

void LymDocRead(LymDoc doc, QSStream stream, const char *header, QSBool rebuild, QSInt32 newestXref,
                QSInt32 firstEntryPos, QSBool keepSecurity) {
  // The key stays aside while the file is read (trailer strings are never
  // encrypted) and through the resets of a rebuild, and is put back after.
  struct KeepKey {
    LymDoc doc;
    bool keep;
    LymCryptState st{};
    KeepKey(LymDoc d, bool k) : doc(d), keep(k) {
      if (keep) st = LymDocTakeCryptState(doc);
    }
    ~KeepKey() {
      if (keep) LymDocPutCryptState(doc, &st);
    }
  } keepKey(doc, keepSecurity != 0);
  LymDocSetStream(doc, stream);
  ReadHeader(doc, stream, header);
  QSInt32 version = doc->version;
  QSInt16 versionChanged = doc->versionChanged;
  QSInt32 length = QSStreamGetLength(stream);
  if (length < 12) QSRaiseNoReturn(LymErrFileTooShort);

  bool damaged = false, xrefStream = false;
  QSInt32 newest = newestXref;
  QSErrorCode err = QSTry([&] {
    if (newest <= 0) newest = FindNewestSection(doc, stream, length);
    if (newest < 0 || newest >= length || !StartsWithXref(doc, stream, newest)) damaged = true;
    if (damaged && newest >= 0 && newest < length) xrefStream = StartsWithXrefStream(doc, stream, newest);
  });
  if (PassesOn(err)) QSRaiseNoReturn(err);
  if (err) damaged = true;

  if (!damaged) {
    err = QSTry([&] {
      ReadChain(doc, newest, firstEntryPos);
      // A table whose Root cannot be read (offsets shifted by an editor,
      // say) is damage that a rebuild may mend.
      if (rebuild && (!RootUsable(doc) || !PageTreeUsable(doc))) QSRaiseNoReturn(LymErrDamaged);
    });
    if (err) {
      QSInt32 headerOffset = doc->headerOffset;
      Reset(doc, version, versionChanged);
      doc->headerOffset = headerOffset;
      // Without rebuilding, the reason reaches the caller as it is.
      if (PassesOn(err) || !rebuild) QSRaiseNoReturn(err);
      damaged = true;
    }
  }
  if (!damaged) return;
  if (!rebuild) QSRaiseNoReturn(LymErrDamaged);

  for (int attempt = 0; attempt < 2; ++attempt) {
    bool firstWins = attempt == 1;
    if (attempt) Reset(doc, version, versionChanged);
    doc->repaired = 1;
    doc->rebuilt = 1;
    err = QSTry([&] {
      LymDocRebuild(doc, firstWins ? 1 : 0);
      if (!RootUsable(doc)) QSRaiseNoReturn(LymErrDamaged);
    });
    if (!err) return;
    if (PassesOn(err)) break;
  }
  Reset(doc, version, versionChanged);
  // A file whose table is a stream is not damaged: this reader cannot read
  // that table, and a rebuild misses the objects kept in streams.
  QSRaiseNoReturn(PassesOn(err) ? err : xrefStream ? LymErrXrefStream : LymErrRebuildFailed);
}
