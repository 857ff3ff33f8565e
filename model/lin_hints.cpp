// Linearized files read through byte ranges: the linearization dictionary
// at open, the hint tables when first needed (untrusted: every count, width
// and offset is checked, and hints that do not hold are dropped for the
// page tree), and the byte ranges each page needs.
#include "lin_hints_priv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lym_lin.h"
#include "lym_parse.h"
#include "lym_reader.h"
#include "model_priv.h"
#include "qs_atom.h"
#include "qs_mem.h"
#include "qs_stream.h"

struct PDLinHintsRec {
  QSFile file = nullptr;
  PDLinParams lin;
  QSInt32 bufferSize = 1024;
  bool invalid = false, loaded = false;
  bool requestSent = false, mainXrefAsked = false;
  QSInt32 lastFirst = -1, lastCount = 0;
  QSInt32 thumbFirst = -1, thumbCount = 0;  // the last thumbnail request
  bool formAsked = false;
  QSInt32 busy = 0;  // operations using the tables; the purge leaves them
  PDLinTables tables;
};

namespace {

// Decoded hint data above this are refused.
constexpr QSInt32 kMaxHintData = 64 << 20;

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
bool IsDelim(char c) { return std::strchr("()<>[]{}/%", c) != nullptr; }

// The position after "/key" (followed by white space or a delimiter) in
// [from, to), or -1.
QSInt32 FindKey(const char *h, QSInt32 from, QSInt32 to, const char *key) {
  QSInt32 len = (QSInt32)std::strlen(key);
  for (QSInt32 i = from; i + len + 1 < to; ++i) {
    if (h[i] != '/' || std::memcmp(h + i + 1, key, (size_t)len)) continue;
    char next = h[i + 1 + len];
    if (IsWhite(next) || IsDelim(next)) return i + 1 + len;
  }
  return -1;
}

// A non-negative number at *pos (white space skipped); a fraction is
// dropped. False when there is none or it passes 32 bits.
bool ReadNumber(const char *h, QSInt32 to, QSInt32 *pos, int64_t *value) {
  QSInt32 i = *pos;
  while (i < to && IsWhite(h[i])) ++i;
  if (i >= to || h[i] < '0' || h[i] > '9') return false;
  int64_t v = 0;
  while (i < to && h[i] >= '0' && h[i] <= '9') {
    v = v * 10 + (h[i++] - '0');
    if (v > 0x7FFFFFFF) return false;
  }
  if (i < to && h[i] == '.')
    for (++i; i < to && h[i] >= '0' && h[i] <= '9';) ++i;
  *pos = i;
  *value = v;
  return true;
}

bool KeyNumber(const char *h, QSInt32 from, QSInt32 to, const char *key, int64_t *value) {
  QSInt32 at = FindKey(h, from, to, key);
  return at >= 0 && ReadNumber(h, to, &at, value);
}

// Reads bit-packed values, most significant bit first, never past the data.
class BitReader {
 public:
  explicit BitReader(const std::string &d, size_t at) : d_(d), bit_((int64_t)at * 8) {}
  bool ok = true;
  QSUns32 Read(QSInt32 width) {
    if (width == 0 || !ok) return 0;
    if (width > 32 || bit_ + width > (int64_t)d_.size() * 8) {
      ok = false;
      return 0;
    }
    QSUns32 v = 0;
    for (QSInt32 k = 0; k < width; ++k, ++bit_)
      v = (v << 1) | ((QSUns32)((uint8_t)d_[(size_t)(bit_ >> 3)] >> (7 - (bit_ & 7))) & 1);
    return v;
  }
  QSUns32 U32() {
    Align();
    return Read(32);
  }
  QSUns32 U16() {
    Align();
    return Read(16);
  }
  void Align() { bit_ = (bit_ + 7) & ~(int64_t)7; }
  // Whether `count` values of `width` bits are still there.
  bool Has(int64_t count, QSInt32 width) const { return ok && bit_ + count * width <= (int64_t)d_.size() * 8; }
  std::vector<QSUns32> Column(int64_t count, QSInt32 width) {
    Align();
    std::vector<QSUns32> v;
    if (width > 32 || !Has(count, width)) {
      ok = false;
      return v;
    }
    v.resize((size_t)count);
    for (auto &x : v) x = Read(width);
    return v;
  }

 private:
  const std::string &d_;
  int64_t bit_;
};

// A location of the tables (as if the file had no hint stream) in the file.
int64_t InFile(const PDLinParams &lin, int64_t loc) { return loc >= lin.hintOffset ? loc + lin.hintLength : loc; }

// The ranges of the object layer's cross-reference windows that hold the
// entry lines of objects first..last.
void XrefWindows(const PDLinHintsRec &h, QSInt32 first, QSInt32 last, std::vector<QSByteRange> &out) {
  const int64_t per = h.bufferSize / 20, lines = (int64_t)h.lin.T + 1;
  int64_t from = lines + (first / per) * per * 20, to = lines + (last / per) * per * 20 + h.bufferSize;
  out.push_back({(QSInt32)from, (QSInt32)std::min<int64_t>(to - from, 0x7FFFFFFF)});
}

void Add(const PDLinHintsRec &h, std::vector<QSByteRange> &out, int64_t start, int64_t length) {
  int64_t end = std::min<int64_t>(start + length, h.lin.L);
  if (start < 0 || start >= end) return;
  out.push_back({(QSInt32)start, (QSInt32)(end - start)});
}

// Hands ranges to the file without cancelling what is under way.
void Ask(PDLinHintsRec &h, std::vector<QSByteRange> &ranges) {
  for (auto &r : ranges) {
    int64_t end = std::min<int64_t>((int64_t)r.start + r.length, h.lin.L);
    r.length = (QSInt32)std::max<int64_t>(end - r.start, 0);
  }
  ranges.erase(std::remove_if(ranges.begin(), ranges.end(), [](const QSByteRange &r) { return r.length <= 0; }),
               ranges.end());
  if (!ranges.empty()) QSRaiseIfError(QSFileRequestRanges(h.file, ranges.data(), (QSInt32)ranges.size()));
}

// Hands ranges to the file after cancelling the requests sent before.
void Send(PDLinHintsRec &h, std::vector<QSByteRange> &ranges) {
  if (h.requestSent) {
    QSFileClearPendingRanges(h.file);
    QSFileCancelReadRequests(h.file);
  }
  h.requestSent = true;
  Ask(h, ranges);
}

bool NotYet(QSErrorCode err) { return err == QSErrFileNotYet || err == QSErrFileNeverComes; }

// Reads the hint stream and its tables; on any failure but the file's
// not-yet errors the hints become invalid.
void LoadTables(PDDoc doc, PDLinHintsRec &h) {
  if (h.loaded || h.invalid) return;
  std::string data;
  PDLinTableOffsets at;
  QSErrorCode err = QSTry([&] {
    LymObj st = LymDocReadObjAt(doc->lymDoc, LymTypeUnknown, h.lin.hintOffset);
    if (LymObjGetType(st) != LymTypeStream) QSRaiseNoReturn(LymErrHintShort);
    LymObj dict = LymStreamGetDict(st);
    auto offset = [&](QSAtom key) {
      LymObj v = LymDictGetValue(dict, key);
      return LymObjGetType(v) == LymTypeInteger ? std::max<QSInt32>(LymIntegerGetValue(v), -1) : -1;
    };
    at = {offset(QSAtom_S), offset(QSAtom_T), offset(QSAtom_O), offset(QSAtom_A), offset(QSAtom_V), offset(QSAtom_E)};
    if (at.S < 0) QSRaiseNoReturn(LymErrHintShort);
    QSStream in = LymStreamOpenData(st, 2);
    auto close = QSScopeExit([&] { QSStreamClose(in); });
    char buffer[4096];
    for (;;) {
      QSInt32 got = QSStreamRead(buffer, 1, (QSInt32)sizeof buffer, in);
      if (got <= 0) break;
      if ((QSInt32)data.size() > kMaxHintData - got) QSRaiseNoReturn(LymErrHintShort);
      data.append(buffer, (size_t)got);
    }
  });
  if (NotYet(err)) QSRaiseNoReturn(err);
  if (QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
  if (err || !PDLinTablesParse(data, at, h.lin, &h.tables)) {
    h.invalid = true;
    h.tables = PDLinTables{};
    return;
  }
  h.loaded = true;
}

// Marks the tables in use for the life of the guard, and has reads of
// bytes that have not arrived raise instead of waiting for them.
struct Busy {
  explicit Busy(PDLinHintsRec &h) : h_(h), wait_(QSFileSetWaitFlag(h.file, 1)) { ++h_.busy; }
  ~Busy() {
    --h_.busy;
    QSTryIgnore([&] { QSFileSetWaitFlag(h_.file, wait_); });
  }
  Busy(const Busy &) = delete;
  Busy &operator=(const Busy &) = delete;
  PDLinHintsRec &h_;
  QSInt16 wait_;
};

// The memory purge frees the decoded tables of hints not in use; they are
// read again when next needed.
QSBool QSCALL PurgeTables(QSInt32, void *data) {
  auto *h = static_cast<PDLinHintsRec *>(data);
  if (h->busy || !h->loaded) return 0;
  h->tables = PDLinTables{};
  h->loaded = false;
  return 1;
}

// A shared object's cross-reference entry and bytes, unless it lies in the
// first page's section, asked for at open.
void AskShared(const PDLinHintsRec &h, QSInt32 entry, std::vector<QSByteRange> &ranges) {
  if (entry < h.tables.firstPageShared) return;
  const PDLinTables::Shared &s = h.tables.shared[(size_t)entry];
  XrefWindows(h, s.number, s.number, ranges);
  Add(h, ranges, s.offset, (int64_t)s.length + h.bufferSize);
}

void AskMainXref(PDLinHintsRec &h, std::vector<QSByteRange> &ranges) {
  if (h.mainXrefAsked) return;
  Add(h, ranges, h.lin.T, h.bufferSize + 20);
  h.mainXrefAsked = true;
}

// A page's section in the order it is read: where the content first needs
// a shared object (the measured numerators, in sixteenths of the page),
// the page's bytes up to there, then that object; the rest of the page;
// then the shared objects without a measure.
void AskPage(PDLinHintsRec &h, const PDLinTables::Page &pg, std::vector<QSByteRange> &ranges) {
  XrefWindows(h, pg.firstObj, pg.firstObj + pg.objects - 1, ranges);
  std::vector<std::pair<QSInt32, QSInt32>> measured, rest;  // (numerator, entry)
  const int64_t limit = (int64_t)1 << std::min<QSInt32>(h.tables.numeratorWidth, 32);
  for (auto [entry, numerator] : pg.refs)
    (pg.length >= 100 && numerator >= 0 && numerator < limit ? measured : rest).push_back({numerator, entry});
  std::stable_sort(measured.begin(), measured.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  const int64_t end = (int64_t)pg.offset + pg.length;
  int64_t cursor = pg.offset;
  for (auto [numerator, entry] : measured) {
    int64_t upTo = std::min<int64_t>(end, pg.offset + (int64_t)pg.length * (numerator + 1) / 16 + 300);
    if (upTo > cursor) {
      Add(h, ranges, cursor, upTo - cursor);
      cursor = upTo;
    }
    AskShared(h, entry, ranges);
  }
  Add(h, ranges, cursor, end + h.bufferSize - cursor);
  for (auto [numerator, entry] : rest) AskShared(h, entry, ranges);
}

// Asks for the bytes of pages first..first+count-1: the first page's at
// open; any other page's section, its cross-reference lines and the shared
// objects it refers to outside the first page's section.
void RequestPages(PDDoc doc, PDLinHintsRec &h, QSInt32 first, QSInt32 count) {
  if (first >= h.lastFirst && first + count <= h.lastFirst + h.lastCount && h.lastFirst >= 0) return;
  std::vector<QSByteRange> ranges;
  Busy busy(h);
  if (first != h.lin.P || count > 1) LoadTables(doc, h);
  if (h.invalid) return;
  h.lastFirst = first;
  h.lastCount = count;
  for (QSInt32 p = first; p < first + count && p < h.lin.N; ++p) {
    if (p == h.lin.P) {
      Add(h, ranges, 1024, (int64_t)h.lin.E + h.bufferSize - 1024);
      continue;
    }
    if (!h.loaded) continue;
    AskMainXref(h, ranges);
    AskPage(h, h.tables.pages[(size_t)p], ranges);
  }
  Send(h, ranges);
}

// True when the bytes at `offset` begin the header of object `number`
// ("number gen obj"). Looked at before the object layer reads there: a
// damaged offset may stand on the digits of a reference, which the reader
// would take for an object it has not met yet.
bool HeaderAt(PDDoc doc, QSInt32 offset, QSInt32 number) {
  int64_t where = (int64_t)offset + LymDocGetHeaderOffset(doc->lymDoc);
  if (offset < 0 || where > 0x7FFFFFFF) return false;
  QSStream s = doc->readStream;
  QSInt32 was = QSStreamTell(s);
  auto back = QSScopeExit([&] { QSStreamSeek(s, was, 0); });
  char head[40] = {};
  QSStreamSeek(s, (QSInt32)where, 0);
  QSInt32 got = QSStreamRead(head, 1, (QSInt32)sizeof head - 1, s);
  if (got <= 0) return false;
  head[got] = 0;
  char *end = nullptr;
  long n = std::strtol(head, &end, 10);
  if (end == head || n != number || !IsWhite(*end)) return false;
  while (IsWhite(*end)) ++end;
  char *genEnd = nullptr;
  long g = std::strtol(end, &genEnd, 10);
  if (genEnd == end || g < 0 || g > 0xFFFF || !IsWhite(*genEnd)) return false;
  while (IsWhite(*genEnd)) ++genEnd;
  return std::strncmp(genEnd, "obj", 3) == 0;
}

PDLinHintsRec *ValidHints(PDDoc doc) {
  auto *h = doc ? static_cast<PDLinHintsRec *>(doc->hints) : nullptr;
  if (!h) return nullptr;
  // A changed document is no longer what its hints describe.
  if (LymDocIsDirty(doc->lymDoc)) {
    PDLinHintsFree(h);
    doc->hints = nullptr;
    return nullptr;
  }
  return h->invalid ? nullptr : h;
}

// Valid hints with their tables loaded, for the document-level requests;
// null when they do not serve.
PDLinHintsRec *LoadedHints(PDDoc doc) {
  PDLinHintsRec *h = ValidHints(doc);
  if (!h) return nullptr;
  LoadTables(doc, *h);
  return h->loaded ? h : nullptr;
}

// Asks for a document-level group: its objects' cross-reference entries
// and their bytes.
void RequestGroup(PDDoc doc, PDLinTables::Group PDLinTables::*which) {
  PDLinHintsRec *h = ValidHints(doc);
  if (!h) return;
  Busy busy(*h);
  if (!LoadedHints(doc)) return;
  const PDLinTables::Group &g = h->tables.*which;
  if (!g.present) return;
  std::vector<QSByteRange> ranges;
  AskMainXref(*h, ranges);
  XrefWindows(*h, g.firstObj, g.firstObj + g.count - 1, ranges);
  Add(*h, ranges, g.offset, (int64_t)g.length + h->bufferSize);
  if (which == &PDLinTables::form)
    for (QSInt32 entry : g.shared) AskShared(*h, entry, ranges);
  Ask(*h, ranges);
}

// Page n's entry in the thumbnail table, or null.
const PDLinTables::Thumb *ThumbOf(const PDLinHintsRec &h, QSInt32 n) {
  auto &t = h.tables.thumbs;
  auto it = std::lower_bound(t.begin(), t.end(), n, [](const PDLinTables::Thumb &a, QSInt32 v) { return a.page < v; });
  return it != t.end() && it->page == n ? &*it : nullptr;
}

// The page whose objects hold object `number`, or -1: the first page's
// from O upward, the others by their first object numbers.
QSInt32 PageOfObject(const PDLinHintsRec &h, QSInt32 number) {
  const auto &pages = h.tables.pages;
  if (pages.empty() || number <= 0) return -1;
  if (number >= pages[0].firstObj) return number < (int64_t)pages[0].firstObj + pages[0].objects ? 0 : -1;
  auto it = std::upper_bound(pages.begin() + 1, pages.end(), number,
                             [](QSInt32 v, const PDLinTables::Page &p) { return v < p.firstObj; });
  if (it == pages.begin() + 1) return -1;
  --it;
  return number < (int64_t)it->firstObj + it->objects ? (QSInt32)(it - pages.begin()) : -1;
}

// The four items of a document-level table: first object, its location,
// the count and the length of all the objects.
bool ReadGroup(BitReader &b, const PDLinParams &lin, PDLinTables::Group *g) {
  int64_t first = b.U32(), loc = b.U32(), count = b.U32(), length = b.U32();
  if (!b.ok) return false;
  if (count == 0) return true;  // written when the group is empty
  int64_t at = InFile(lin, loc);
  if (first <= 0 || first + count > 0x7FFFFFFF || length <= 0 || at + length > lin.L) return false;
  *g = {true, (QSInt32)first, (QSInt32)count, (QSInt32)at, (QSInt32)length, {}};
  return true;
}

// The thumbnail table: each page with a thumbnail after the pages without
// one before it; the thumbnails' objects follow one another.
bool ReadThumbs(const std::string &data, QSInt32 tableAt, const PDLinParams &lin, PDLinTables *t) {
  if ((size_t)tableAt > data.size()) return false;
  BitReader b(data, (size_t)tableAt);
  int64_t first = b.U32(), loc = b.U32(), pages = b.U32();
  QSInt32 gapWidth = (QSInt32)b.U16();
  int64_t leastLength = b.U32();
  QSInt32 lengthWidth = (QSInt32)b.U16();
  int64_t leastCount = b.U32();
  QSInt32 countWidth = (QSInt32)b.U16();
  int64_t sharedFirst = b.U32(), sharedLoc = b.U32(), sharedCount = b.U32(), sharedLength = b.U32();
  if (!b.ok || gapWidth > 32 || lengthWidth > 32 || countWidth > 32 || pages > lin.N) return false;
  std::vector<QSUns32> gaps = b.Column(pages, gapWidth), counts = b.Column(pages, countWidth),
                       lengths = b.Column(pages, lengthWidth);
  if (!b.ok) return false;
  int64_t page = -1, number = first, at = InFile(lin, loc);
  for (int64_t i = 0; i < pages; ++i) {
    page += 1 + (int64_t)gaps[(size_t)i];
    int64_t objects = leastCount + counts[(size_t)i], length = leastLength + lengths[(size_t)i];
    if (page >= lin.N || number <= 0 || objects <= 0 || number + objects > 0x7FFFFFFF || length <= 0 ||
        at + length > lin.L)
      return false;
    t->thumbs.push_back({(QSInt32)page, (QSInt32)number, (QSInt32)objects, (QSInt32)at, (QSInt32)length});
    number += objects;
    at += length;
  }
  if (sharedCount > 0) {
    int64_t sat = InFile(lin, sharedLoc);
    if (sharedFirst <= 0 || sharedFirst + sharedCount > 0x7FFFFFFF || sharedLength <= 0 || sat + sharedLength > lin.L)
      return false;
    t->sharedThumbs = {true, (QSInt32)sharedFirst, (QSInt32)sharedCount, (QSInt32)sat, (QSInt32)sharedLength, {}};
  }
  return true;
}

}  // namespace

bool PDLinParamsParse(const char *h, QSInt32 size, QSInt32 fileLength, PDLinParams *out) {
  // The first object's dictionary; it holds no other dictionary.
  auto find = [&](QSInt32 from, const char *what) {
    const char *at = std::search(h + from, h + size, what, what + 2);
    return at == h + size ? -1 : (QSInt32)(at - h);
  };
  QSInt32 open = find(0, "<<");
  if (open < 0) return false;
  QSInt32 from = open + 2, to = find(from, ">>");
  if (to < 0) return false;
  int64_t v = 0;
  if (!KeyNumber(h, from, to, "Linearized", &v) || v != 1) return false;
  PDLinParams p;
  if (!KeyNumber(h, from, to, "L", &v) || v != fileLength) return false;
  p.L = (QSInt32)v;
  QSInt32 at = FindKey(h, from, to, "H");
  if (at < 0) return false;
  while (at < to && IsWhite(h[at])) ++at;
  int64_t ho = 0, hl = 0;
  if (at >= to || h[at++] != '[' || !ReadNumber(h, to, &at, &ho) || !ReadNumber(h, to, &at, &hl)) return false;
  if (ho <= 0 || hl <= 0 || ho + hl > fileLength) return false;
  p.hintOffset = (QSInt32)ho;
  p.hintLength = (QSInt32)hl;
  if (KeyNumber(h, from, to, "P", &v)) p.P = (QSInt32)v;
  if (!KeyNumber(h, from, to, "O", &v) || v <= 0) return false;
  p.O = (QSInt32)v;
  if (!KeyNumber(h, from, to, "N", &v) || v <= 0 || v > PDMaxPages || p.P >= v) return false;
  p.N = (QSInt32)v;
  if (!KeyNumber(h, from, to, "E", &v)) QSRaiseNoReturn(PDErrLinNoEnd);
  if (v <= 0 || v >= fileLength) return false;
  p.E = (QSInt32)v;
  if (!KeyNumber(h, from, to, "T", &v) || v <= 0 || v >= fileLength) return false;
  p.T = (QSInt32)v;
  // The first-page cross-reference section follows the dictionary.
  for (QSInt32 i = to; i + 4 < size; ++i) {
    if (std::memcmp(h + i, "xref", 4) || !IsWhite(h[i + 4]) || (i > 0 && !IsWhite(h[i - 1]))) continue;
    QSInt32 pos = i + 4;
    int64_t firstObj = 0;
    if (!ReadNumber(h, size, &pos, &firstObj) || firstObj <= 0) return false;
    p.firstXref = i;
    *out = p;
    return true;
  }
  return false;
}

bool PDLinTablesParse(const std::string &data, QSInt32 sharedAt, const PDLinParams &lin, PDLinTables *out) {
  PDLinTableOffsets at;
  at.S = sharedAt;
  return PDLinTablesParse(data, at, lin, out);
}

bool PDLinTablesParse(const std::string &data, const PDLinTableOffsets &tableAt, const PDLinParams &lin,
                      PDLinTables *out) {
  *out = PDLinTables{};
  const QSInt32 sharedAt = tableAt.S;
  if (sharedAt < 36 || (size_t)sharedAt > data.size() || lin.N <= 0) return false;
  const int64_t n = lin.N;
  PDLinTables t;
  // Page offset table.
  BitReader b(data, 0);
  QSUns32 leastObjects = b.U32(), firstLoc = b.U32();
  QSInt32 objectsWidth = (QSInt32)b.U16();
  QSUns32 leastLength = b.U32();
  QSInt32 lengthWidth = (QSInt32)b.U16();
  b.U32();
  QSInt32 contentOffsetWidth = (QSInt32)b.U16();
  b.U32();
  QSInt32 contentLengthWidth = (QSInt32)b.U16();
  QSInt32 sharedCountWidth = (QSInt32)b.U16(), idWidth = (QSInt32)b.U16();
  t.numeratorWidth = (QSInt32)b.U16();
  if (b.U16() == 0) return false;  // the denominator
  for (QSInt32 w :
       {objectsWidth, lengthWidth, contentOffsetWidth, contentLengthWidth, sharedCountWidth, idWidth, t.numeratorWidth})
    if (w > 32) return false;
  if (!b.ok) return false;
  std::vector<QSUns32> objects = b.Column(n, objectsWidth), lengths = b.Column(n, lengthWidth),
                       sharedCounts = b.Column(n, sharedCountWidth);
  if (!b.ok) return false;
  int64_t refs = 0;
  for (QSUns32 c : sharedCounts) refs += c;
  // Each reference takes at least a bit, else the counts lie.
  if (refs > (int64_t)data.size() * 8) return false;
  std::vector<QSUns32> ids = b.Column(refs, idWidth), numerators = b.Column(refs, t.numeratorWidth);
  b.Column(n, contentOffsetWidth);
  b.Column(n, contentLengthWidth);
  if (!b.ok) return false;
  t.pages.resize((size_t)n);
  int64_t loc = firstLoc, number = lin.O;
  size_t r = 0;
  for (int64_t p = 0; p < n; ++p) {
    PDLinTables::Page &pg = t.pages[(size_t)p];
    int64_t count = (int64_t)leastObjects + objects[(size_t)p], length = (int64_t)leastLength + lengths[(size_t)p];
    int64_t at = InFile(lin, loc);
    if (count <= 0 || length <= 0 || count > 0x7FFFFFFF || at + length > lin.L) return false;
    // Page 0 carries the highest numbers; the others count from 1.
    if (p == 1) number = 1;
    if (number <= 0 || number + count > 0x7FFFFFFF) return false;
    pg.firstObj = (QSInt32)number;
    pg.objects = (QSInt32)count;
    pg.offset = (QSInt32)at;
    pg.length = (QSInt32)length;
    for (QSUns32 k = 0; k < sharedCounts[(size_t)p]; ++k, ++r)
      pg.refs.push_back({(QSInt32)ids[r], (QSInt32)numerators[r]});
    number += count;
    loc += length;
  }
  // Shared object table.
  BitReader s(data, (size_t)sharedAt);
  QSUns32 sharedFirstObj = s.U32(), sharedLoc = s.U32(), firstPageEntries = s.U32(), total = s.U32();
  QSInt32 groupWidth = (QSInt32)s.U16();
  QSUns32 leastGroup = s.U32();
  QSInt32 groupLengthWidth = (QSInt32)s.U16();
  if (!s.ok || groupWidth > 32 || groupLengthWidth > 32 || firstPageEntries > total ||
      (int64_t)total > (int64_t)data.size() * 8)
    return false;
  std::vector<QSUns32> groupLengths = s.Column(total, groupLengthWidth), signed_ = s.Column(total, 1);
  if (!s.ok) return false;
  for (QSUns32 f : signed_)
    if (f) return false;  // group signatures are not read
  std::vector<QSUns32> groupObjects = s.Column(total, groupWidth);
  if (!s.ok) return false;
  t.shared.resize(total);
  t.firstPageShared = (QSInt32)firstPageEntries;
  int64_t sloc = firstLoc, snum = lin.O;
  for (QSUns32 i = 0; i < total; ++i) {
    if (i == firstPageEntries) {
      sloc = sharedLoc;
      snum = sharedFirstObj;
    }
    int64_t length = (int64_t)leastGroup + groupLengths[i], at = InFile(lin, sloc);
    if (length <= 0 || at + length > lin.L || snum <= 0 || snum > 0x7FFFFFFF) return false;
    t.shared[i] = {(QSInt32)at, (QSInt32)length, (QSInt32)snum};
    sloc += length;
    snum += 1 + (int64_t)groupObjects[i];
  }
  for (const auto &pg : t.pages)
    for (auto [id, numerator] : pg.refs)
      if (id < 0 || (QSUns32)id >= total) return false;
  for (auto [at, group] : {std::pair{tableAt.O, &t.outlines}, std::pair{tableAt.A, &t.threads},
                           std::pair{tableAt.V, &t.form}, std::pair{tableAt.E, &t.names}}) {
    if (at < 0) continue;
    if ((size_t)at > data.size()) return false;
    BitReader g(data, (size_t)at);
    if (!ReadGroup(g, lin, group)) return false;
    if (group != &t.form) continue;
    QSUns32 refs = g.U32();
    QSInt32 width = (QSInt32)g.U16();
    if (!g.ok || width > 32 || !g.Has(refs, width)) return false;
    for (QSUns32 id : g.Column(refs, width)) {
      if (id >= total) return false;
      group->shared.push_back((QSInt32)id);
    }
    if (!g.ok) return false;
  }
  if (tableAt.T >= 0 && !ReadThumbs(data, tableAt.T, lin, &t)) return false;
  *out = std::move(t);
  return true;
}

bool PDDocReadLinearization(PDLinHintsRec **hints, QSFile file, QSInt32 bufferSize, QSInt32 *firstXref,
                            QSInt32 *firstEntryPos) {
  *hints = nullptr;
  auto *h = new PDLinHintsRec;
  h->file = file;
  h->bufferSize = bufferSize;
  bool linearized = false;
  QSInt16 oldWait = QSFileSetWaitFlag(file, 1);
  QSErrorCode err = QSTry([&] {
    QSInt32 length = QSFileGetEOF(file);
    char head[1024];
    QSFileSetPos(file, 0);
    QSInt32 got = QSFileRead(file, head, (QSInt32)sizeof head);
    if (got < 1) QSRaiseNoReturn(QSErrFileIO);
    h->lin.L = length;
    linearized = got == (QSInt32)sizeof head && PDLinParamsParse(head, got, length, &h->lin);
    std::vector<QSByteRange> ranges;
    if (linearized) {
      *firstXref = h->lin.firstXref;
      *firstEntryPos = h->lin.T + 1;
      RequestPages(nullptr, *h, h->lin.P, 1);
      return;
    }
    // What the reader of a plain file needs: its end, or all of it.
    if (length > 1024 && length <= 20479) {
      Add(*h, ranges, 1024, length - 1024);
    } else if (length > 20479 && length <= 2000000) {
      Add(*h, ranges, length - 1024, 1024);
      if (length > 10240) Add(*h, ranges, length - 8192, 8192);
      Add(*h, ranges, 1024, length - 2048);
    } else if (length > 2000000) {
      Add(*h, ranges, length - 2000000, 2000000);
    }
    Send(*h, ranges);
  });
  QSTryIgnore([&] { QSFileSetWaitFlag(file, oldWait); });
  if (err || !linearized) {
    delete h;
    QSRaiseIfError(err);
    return false;
  }
  QSErrorCode reg = QSTry([&] { QSMemRegisterPurgeProc(PurgeTables, h, 145); });
  if (reg) {
    delete h;
    QSRaiseNoReturn(reg);
  }
  *hints = h;
  return true;
}

void PDLinHintsFree(PDLinHintsRec *hints) {
  if (!hints) return;
  QSTryIgnore([&] { QSMemUnregisterPurgeProc(PurgeTables, hints); });
  delete hints;
}

QSInt32 PDHintsGetNumPages(PDDoc doc) {
  PDLinHintsRec *h = ValidHints(doc);
  return h ? h->lin.N : -1;
}

LymObj PDHintsGetPageObj(PDDoc doc, QSInt32 n) {
  PDLinHintsRec *h = ValidHints(doc);
  if (!h || n < 0 || n >= h->lin.N) return LymObjGetNull();
  Busy busy(*h);
  LymObj page = LymObjGetNull();
  QSErrorCode err = QSTry([&] {
    RequestPages(doc, *h, n, 1);
    if (h->invalid) return;
    QSInt32 number = n == h->lin.P ? h->lin.O : h->tables.pages[(size_t)n].firstObj;
    LymObj o = LymObjGetNull();
    if (n == h->lin.P)
      o = LymLinObjRef(doc->lymDoc, number);
    else if (HeaderAt(doc, h->tables.pages[(size_t)n].offset, number))
      o = LymDocReadObjAt(doc->lymDoc, LymTypeUnknown, h->tables.pages[(size_t)n].offset);
    if (LymObjGetType(o) != LymTypeDict || !LymObjIsIndirect(o) || LymObjGetNumber(o) != number) return;
    LymObj type = LymDictGetValue(o, QSAtom_Type);
    if (LymObjGetType(type) == LymTypeName && LymNameGetAtom(type) == QSAtom_Page) page = o;
  });
  if (NotYet(err)) QSRaiseNoReturn(err);
  if (QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
  // Hints that lead elsewhere than to a page serve no more.
  if (err || LymObjGetType(page) != LymTypeDict) {
    h->invalid = true;
    return LymObjGetNull();
  }
  return page;
}

QSInt32 PDHintsGetPageNum(PDDoc doc, LymObj page) {
  PDLinHintsRec *h = ValidHints(doc);
  if (!h || !LymObjIsIndirect(page)) return -1;
  Busy busy(*h);
  QSInt32 n = -1;
  QSErrorCode err = QSTry([&] {
    LoadTables(doc, *h);
    if (!h->loaded) return;
    // Each page's section opens with its page object: only that number
    // names the page (a damaged count column shifts the numbers).
    QSInt32 number = LymObjGetNumber(page), found = PageOfObject(*h, number);
    if (found < 0 || h->tables.pages[(size_t)found].firstObj != number) return;
    n = found;
    RequestPages(doc, *h, n, 1);
  });
  if (NotYet(err) || QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
  return err ? -1 : n;
}

void PDHintsRequestPageOfObject(PDDoc doc, QSInt32 number) {
  PDLinHintsRec *h = ValidHints(doc);
  if (!h) return;
  Busy busy(*h);
  LoadTables(doc, *h);
  if (!h->loaded) return;
  // The first page's bytes were asked for at open.
  QSInt32 page = PageOfObject(*h, number);
  if (page > 0) RequestPages(doc, *h, page, 1);
}

void PDHintsRequestOutlines(PDDoc doc) { RequestGroup(doc, &PDLinTables::outlines); }
void PDHintsRequestNamedDests(PDDoc doc) { RequestGroup(doc, &PDLinTables::names); }

void PDHintsRequestThumbs(PDDoc doc, QSInt32 first, QSInt32 count) {
  PDLinHintsRec *h = ValidHints(doc);
  if (!h || count <= 0 || first < 0) return;
  Busy busy(*h);
  if (!LoadedHints(doc) || h->tables.thumbs.empty()) return;
  QSInt32 last = (QSInt32)std::min<int64_t>((int64_t)first + count - 1, h->tables.thumbs.back().page);
  if (last < first || (first == h->thumbFirst && count == h->thumbCount)) return;
  h->thumbFirst = first;
  h->thumbCount = count;
  std::vector<QSByteRange> ranges;
  AskMainXref(*h, ranges);
  for (const PDLinTables::Thumb &t : h->tables.thumbs) {
    if (t.page < first || t.page > last) continue;
    XrefWindows(*h, t.firstObj, t.firstObj + t.objects - 1, ranges);
    Add(*h, ranges, t.offset, (int64_t)t.length + h->bufferSize);
  }
  const PDLinTables::Group &shared = h->tables.sharedThumbs;
  if (shared.present) {
    XrefWindows(*h, shared.firstObj, shared.firstObj + shared.count - 1, ranges);
    Add(*h, ranges, shared.offset, (int64_t)shared.length + h->bufferSize);
  }
  Ask(*h, ranges);
}

bool PDHintsHasThumbs(PDDoc doc) {
  PDLinHintsRec *h = ValidHints(doc);
  if (!h) return false;
  Busy busy(*h);
  return LoadedHints(doc) && !h->tables.thumbs.empty();
}

bool PDHintsPageHasThumb(PDDoc doc, QSInt32 n) {
  PDLinHintsRec *h = ValidHints(doc);
  if (!h) return false;
  Busy busy(*h);
  return LoadedHints(doc) && ThumbOf(*h, n);
}

LymObj PDHintsGetThumbObj(PDDoc doc, QSInt32 n) {
  PDLinHintsRec *h = ValidHints(doc);
  if (!h) return LymObjGetNull();
  Busy busy(*h);
  LymObj thumb = LymObjGetNull();
  QSErrorCode err = QSTry([&] {
    if (!LoadedHints(doc)) return;
    const PDLinTables::Thumb *t = ThumbOf(*h, n);
    if (!t || !HeaderAt(doc, t->offset, t->firstObj)) return;
    LymObj o = LymDocReadObjAt(doc->lymDoc, LymTypeUnknown, t->offset);
    if (LymObjGetType(o) == LymTypeStream && LymObjIsIndirect(o) && LymObjGetNumber(o) == t->firstObj) thumb = o;
  });
  if (NotYet(err) || QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
  return thumb;
}

extern "C" QSBool PDDocIsLinearized(PDDoc doc) {
  PDDocCheckOpen(doc);
  return ValidHints(doc) ? 1 : 0;
}

extern "C" void PDDocRequestPages(PDDoc doc, QSInt32 first, QSInt32 count) {
  PDDocCheckOpen(doc);
  PDLinHintsRec *h = ValidHints(doc);
  if (!h || first < 0 || count <= 0 || first >= h->lin.N) return;
  RequestPages(doc, *h, first, (QSInt32)std::min<int64_t>(count, (int64_t)h->lin.N - first));
}

extern "C" void PDDocRequestThreads(PDDoc doc) {
  PDDocCheckOpen(doc);
  RequestGroup(doc, &PDLinTables::threads);
}

extern "C" void QSCALL PDDocRequestVRanges(PDDoc doc, QSInt32 flags) {
  PDDocCheckOpen(doc);
  PDLinHintsRec *h = ValidHints(doc);
  if (!h || !(flags & 1) || h->formAsked) return;
  RequestGroup(doc, &PDLinTables::form);
  h->formAsked = h->loaded;
}
