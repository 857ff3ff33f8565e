// Rebuilding a damaged file's object table by scanning it line by line for
// object headers, cross-reference tables and trailers.
#include "reader_priv.h"

#include <algorithm>
#include <vector>

#include "qs_atom.h"

using namespace lymreader;

namespace {

inline bool IsSpace(QSInt32 c) { return c == ' ' || c == '\t' || c == '\f' || c == 0; }
inline bool IsEol(QSInt32 c) { return c == '\r' || c == '\n'; }
inline bool IsDelim(QSInt32 c) {
  switch (c) {
    case '%':
    case '/':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}': return true;
    default: return false;
  }
}

// Reads the next token when it begins with a regular character, after
// spaces (and line ends when crossLines). Strings, names and comments are
// never started, so binary data cannot make one token swallow the file.
bool NextRegular(TokenBox &t, QSStream s, bool crossLines) {
  QSInt32 c = QSStreamGetc(s);
  while (c >= 0 && (IsSpace(c) || (crossLines && IsEol(c)))) c = QSStreamGetc(s);
  if (c < 0) return false;
  QSStreamUngetc(c, s);
  if (IsEol(c) || IsDelim(c)) return false;
  return t.Next(s, false);
}

// After "stream": moves past the next "endstream", wherever it stands (many
// writers put it right after the last data byte, not at a line start).
// False, with the stream just after the "stream" line, when the data run
// to the end of the file: a cut-off last stream must not hide the objects
// the rest of the scan can still find.
bool SkipStreamData(QSStream s) {
  LymSkipLine(s);
  QSInt32 dataStart = QSStreamTell(s);
  if (LymSkipPastEndstream(s)) return true;
  QSStreamSeek(s, dataStart, 0);
  return false;
}

struct Rebuilder {
  LymDoc doc;
  QSStream s;
  bool firstWins;
  TokenBox t;
  std::vector<QSInt32> freed;  // numbers made free by entry lines
  LymObj first;                // the kept first trailer (first wins)
  bool haveFirst = false;
  bool foundTrailer = false;

  Rebuilder(LymDoc d, bool fw) : doc(d), s(d->readStream), firstWins(fw), t(d), first(LymObjGetNull()) {}
  ~Rebuilder() {
    if (haveFirst) QSTryIgnore([&] { LymObjDestroyDirectDeep(first); });
  }

  // The file id survives the rebuild: decrypting needs it.
  void Apply(LymObj trailer) { TakeTrailer(doc, trailer); }

  void Header(QSInt32 lineStart) {
    QSInt32 number = t.tok->value;
    if (!NextRegular(t, s, false) || !t.IsInt()) return;
    QSInt32 gen = t.tok->value;
    if (!NextRegular(t, s, false) || !t.Is("obj")) return;
    if (number < 0 || number > LymObjMaxNumber || gen < 0 || gen > 0xFFFF) return;
    LymEntry *e = RawEntry(doc, number);
    e->typeMarks &= 0xF0;
    e->flags &= LymEntryLocked;
    e->value.i = 0;
    e->gen = (QSUns16)gen;
    e->location = lineStart;
  }

  // Reads subsections as long as integers come; true when "trailer" ended
  // them.
  bool Xref() {
    for (;;) {
      if (!NextRegular(t, s, true)) return false;
      if (t.Is("trailer")) return true;
      if (!t.IsInt()) return false;
      QSInt32 firstNumber = t.tok->value;
      if (!NextRegular(t, s, true) || !t.IsInt()) return false;
      QSInt32 count = t.tok->value;
      if (firstNumber < 0 || count < 0) return false;
      for (QSInt32 i = 0; i < count; ++i) {
        if (!NextRegular(t, s, true) || !t.IsInt()) return false;
        QSInt32 where = t.tok->value;
        if (!NextRegular(t, s, true) || !t.IsInt()) return false;
        QSInt32 gen = t.tok->value;
        if (!NextRegular(t, s, true) || t.tok->kind != LymTokenName) return false;
        // A generation past the last one: the number is free for good.
        bool spent = gen > 0xFFFF;
        bool inUse = t.Is("n") && !spent;
        if (spent) gen = 0xFFFF, where = 0;
        int64_t number = (int64_t)firstNumber + i;
        if (number > LymObjMaxNumber || gen < 0) return false;
        LymEntry *e = RawEntry(doc, (QSInt32)number);
        bool found = e->location >= 0;
        if (spent && found) continue;  // the object's own header holds
        if (inUse && found) {
          e->gen = (QSUns16)gen;
          continue;
        }
        e->typeMarks &= 0xF0;
        e->flags &= LymEntryLocked;
        e->location = LymLocFree;
        if (inUse) {
          e->gen = (QSUns16)(gen < 0xFFFF ? gen + 1 : gen);
          e->value.i = 0;
        } else {
          e->gen = (QSUns16)gen;
          e->value.i = where;
        }
        if (!spent) freed.push_back((QSInt32)number);
      }
    }
  }

  // The keys that matter of a trailer the parser refuses (a key given
  // twice, the dictionary ended early, a stray brace): references after
  // Root, Info and Encrypt at the dictionary's own level.
  LymObj LooseTrailer() {
    LymObj dict = LymDictNew(doc, 0, 3);
    TokenBox k(doc);
    int depth = 0;
    for (int n = 0; n < 4096 && k.Next(s); ++n) {
      if (k.Is("<<") || k.Is("[")) {
        ++depth;
      } else if (k.Is(">>") || k.Is("]")) {
        if (depth-- == 0) break;
      } else if (k.Is("startxref") || k.Is("trailer") || k.Is("xref") || k.Is("obj") || k.Is("endobj")) {
        break;
      } else if (depth == 0 && (k.Is("/Root") || k.Is("/Info") || k.Is("/Encrypt"))) {
        QSAtom key = QSAtomFromString(k.tok->text + 1);
        QSInt32 back = QSStreamTell(s);
        if (!k.Next(s) || !(k.IsInt() || k.Is("<<"))) {
          QSStreamSeek(s, back, 0);
          continue;
        }
        if (k.Is("<<")) {
          // A dictionary written in place; one that does not parse is
          // passed over like any nested dictionary.
          QSInt32 open = QSStreamTell(s);
          LymObj value = LymObjGetNull();
          QSErrorCode err = QSTry([&] { value = ParseTrailerDict(doc, s); });
          if (err == LymErrByteRangeNotHere || QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
          if (err) {
            QSStreamSeek(s, open, 0);
            ++depth;
            continue;
          }
          LymDictPutValue(dict, key, value);
          continue;
        }
        QSInt32 number = k.tok->value;
        QSInt32 after = QSStreamTell(s);
        if (!k.Next(s) || !k.IsInt() || k.tok->value < 0 || k.tok->value > 0xFFFF) {
          QSStreamSeek(s, after, 0);
          continue;
        }
        QSUns16 gen = (QSUns16)k.tok->value;
        QSInt32 afterGen = QSStreamTell(s);
        if (!k.Next(s) || !k.Is("R") || number <= 0 || number > LymObjMaxNumber) {
          QSStreamSeek(s, afterGen, 0);
          continue;
        }
        if (number >= doc->indirect.count) LymDocGrowIndirect(doc, number);
        LymDictPutValue(dict, key, LymObjMake(LymObjMakeHead(LymTypeUnknown, 1, gen), LymIdOf(doc, true, number)));
      }
    }
    return dict;
  }

  void Trailer() {
    TokenBox open(doc);
    // A "trailer" keyword without its dictionary is passed over.
    if (!open.Next(s) || !open.Is("<<")) return;
    QSInt32 at = QSStreamTell(s);
    LymObj trailer = LymObjGetNull();
    QSErrorCode perr = QSTry([&] { trailer = ParseTrailerDict(doc, s); });
    if (perr == LymErrByteRangeNotHere || perr == QSErrNoMemory) QSRaiseNoReturn(perr);
    if (perr) {
      QSStreamSeek(s, at, 0);
      trailer = LooseTrailer();
    }
    foundTrailer = true;
    // The first trailer is applied at the end, over every later one.
    if (firstWins && !haveFirst) {
      first = trailer;
      haveFirst = true;
      return;
    }
    QSErrorCode err = QSTry([&] { Apply(trailer); });
    LymObjDestroyDirectDeep(trailer);
    QSRaiseIfError(err);
  }

  void Scan() {
    QSStreamSeek(s, 0, 0);
    for (;;) {
      QSInt32 lineStart = QSStreamTell(s);
      if (NextRegular(t, s, false)) {
        if (t.Is("stream")) {
          SkipStreamData(s);
        } else if (t.IsInt()) {
          Header(lineStart);
        } else if (t.Is("xref")) {
          if (Xref()) Trailer();
          continue;
        } else if (t.Is("trailer")) {
          Trailer();
          continue;
        }
      }
      // Every pass consumes at least one byte or ends at the end of data.
      if (!LymSkipLine(s)) break;
    }
  }

  // Entry 0 heads a new free list of the entries made free by entry lines,
  // in number order; numbers never found stay free for good, off the list.
  void RebuildFreeList() {
    std::sort(freed.begin(), freed.end());
    freed.erase(std::unique(freed.begin(), freed.end()), freed.end());
    LymEntry *head = RawEntry(doc, 0);
    head->typeMarks &= 0xF0;
    head->flags &= LymEntryLocked;
    head->location = LymLocFree;
    head->gen = 0xFFFF;
    head->value.i = 0;
    QSInt32 *link = &head->value.i;
    for (QSInt32 n : freed) {
      if (n == 0) continue;
      LymEntry *e = RawEntry(doc, n);
      if (e->location != LymLocFree) continue;
      *link = n;
      e->value.i = 0;
      link = &RawEntry(doc, n)->value.i;
    }
  }
};

}  // namespace

namespace {

bool IsDict(LymObj o, QSAtom type) {
  if (LymObjGetType(o) != LymTypeDict) return false;
  if (!type) return true;
  LymObj t = LymDictGetValue(o, QSAtom_Type);
  return LymObjGetType(t) == LymTypeName && LymNameGetAtom(t) == type;
}

// The catalog when no trailer names a usable one (the tail with every
// trailer cut off, say): the catalog written last, the one of the newest
// update. True when one was found.
bool FindCatalog(LymDoc doc) {
  std::vector<std::pair<QSInt32, QSInt32>> found;  // (location, number)
  const QSInt32 per = doc->entriesPerPage;
  for (QSInt32 n = 1; n < doc->indirect.count; ++n) {
    // A table page the scan never wrote holds no object: passed over
    // whole, so that one huge number in a damaged file costs nothing.
    const LymTablePage &page = doc->indirect.pages[n / per];
    if (!page.entries && page.scratchPos < 0) {
      n = (n / per + 1) * per - 1;
      continue;
    }
    LymEntry *e = RawEntry(doc, n);
    if (e->location >= 0) found.emplace_back(e->location, n);
  }
  std::sort(found.rbegin(), found.rend());
  QSAtom catalog = QSAtom_Catalog;
  for (const auto &f : found) {
    LymObj ref =
        LymObjMake(LymObjMakeHead(LymTypeUnknown, 1, RawEntry(doc, f.second)->gen), LymIdOf(doc, true, f.second));
    bool is = false;
    QSErrorCode err = QSTry([&] { is = IsDict(ref, catalog); });
    if (err == LymErrByteRangeNotHere) QSRaiseNoReturn(err);
    if (is) {
      doc->root = ref;
      return true;
    }
  }
  return false;
}

}  // namespace

void LymDocRebuild(LymDoc doc, QSBool firstTrailerWins) {
  doc->headerOffset = 0;
  LymDocSetXrefStart(doc, 1, -1, 0);
  // Numbers never found read as free for good once the scan is done.
  doc->xrefSize = LymObjMaxNumber + 1;
  Rebuilder r(doc, firstTrailerWins != 0);
  r.Scan();
  if (r.haveFirst) r.Apply(r.first);
  r.RebuildFreeList();
  doc->xrefSize = doc->indirect.count;
  bool usable = false;
  QSErrorCode err = QSTry([&] { usable = IsDict(doc->root, 0); });
  if (err == LymErrByteRangeNotHere) QSRaiseNoReturn(err);
  if (!usable && !FindCatalog(doc) && !r.foundTrailer) QSRaiseNoReturn(LymErrRebuildFailed);
}
