// Hint tables of a linearized file: the page offset and shared object
// tables, the thumbnail table and the generic tables of the outline,
// threads, form and names, bit-packed into the hint stream; and the
// primitives that read such data back.
#include <algorithm>
#include <cstring>

#include "lin_priv.h"
#include "lym_write.h"
#include "qs_atom.h"
#include "qs_stream_kinds.h"

namespace {

// Bits of the greatest value a column holds (0 when all are equal).
QSInt32 WidthOf(QSUns32 span) {
  // Counts shifts until the value is gone: 5 (binary 101) takes three, so a column whose greatest
  // value is 5 gets 3 bits. For 0 the loop never runs, and a field of width 0 takes no space.
  QSInt32 w = 0;
  while (span) {
    ++w;
    span >>= 1;
  }
  return w;
}

// Packs values most significant bit first; columns start on a byte.
class BitWriter {
 public:
  std::vector<unsigned char> bytes;

  void U32(int64_t v) { Bits(v, 32); }
  void U16(int64_t v) { Bits(v, 16); }
  // A value that does not fit its field is refused, never cut.
  void Bits(int64_t v, QSInt32 width) {
    // Width 0 accepts only the value 0. At width 32 the shift test is skipped and the last test
    // sets the limit.
    if (v < 0 || (width < 32 && v >= ((int64_t)1 << width)) || v > 0xFFFFFFFFLL) QSRaiseNoReturn(LymErrHintRange);
    for (QSInt32 i = width - 1; i >= 0; --i) {
      // bit_ is the next free bit of the last byte, and 0 means that a new byte is needed, so
      // back() below has a byte to work on. Writing 5 in 3 bits at a byte start gives 0xA0.
      if (bit_ == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= (unsigned char)(0x80 >> bit_);
      bit_ = (bit_ + 1) & 7;
    }
  }
  // Appends nothing: the unused low bits of the last byte are already zero, and the next bit
  // written opens a new byte.
  void Align() { bit_ = 0; }
  void Column(const std::vector<int64_t> &values, QSInt32 width) {
    for (int64_t v : values) Bits(v, width);
    Align();
  }
  QSInt32 Size() const { return (QSInt32)bytes.size(); }

 private:
  QSInt32 bit_ = 0;
};

// Appends each table to the one writer w, so the order of calls is the order of the tables in the
// stream. A position indexes r.offset and r.length and is not an object number; Number converts
// it.
struct Builder {
  LymLinRecordRec &r;
  BitWriter w;

  QSInt32 Number(QSInt32 pos) const { return LymLinNewNumber(r, pos); }
  QSInt32 Offset(QSInt32 pos) const { return r.offset[(size_t)pos]; }
  // Measures from the start of the first object to the end of the last, so bytes lying between
  // them count too. A count of 0 returns before first is used as an index.
  int64_t Span(QSInt32 first, QSInt32 count) const {
    if (count <= 0) return 0;
    QSInt32 last = first + count - 1;
    return (int64_t)r.offset[(size_t)last] + r.length[(size_t)last] - r.offset[(size_t)first];
  }

  void PageOffsetTable() {
    size_t n = r.pages.size();
    // The first three have one value for each page; ids and nums run on over all pages in page
    // order, so a reader needs the shared counts to split them.
    std::vector<int64_t> counts(n), lengths(n), shared(n), ids, nums;
    for (size_t p = 0; p < n; ++p) {
      const LymLinPage &pg = r.pages[p];
      counts[p] = pg.count;
      lengths[p] = Span(pg.first, pg.count);
      shared[p] = (int64_t)pg.refs.size();
      for (const LymLinSharedRef &ref : pg.refs) {
        ids.push_back(ref.index);
        nums.push_back(ref.numerator);
      }
    }
    auto least = [](const std::vector<int64_t> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); };
    auto most = [](const std::vector<int64_t> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    int64_t minCount = least(counts), minLength = least(lengths);
    // Counts and lengths are stored as the excess over the least value. Page counts 3, 7 and 4
    // give a least value of 3, stored values 0, 4 and 1, and a width of 3 bits.
    QSInt32 countWidth = WidthOf((QSUns32)(most(counts) - minCount));
    QSInt32 lengthWidth = WidthOf((QSUns32)(most(lengths) - minLength));
    // No least value is taken off the shared counts and ids, so their widths must cover the
    // greatest value itself.
    QSInt32 sharedWidth = WidthOf((QSUns32)most(shared));
    QSInt32 idWidth = WidthOf((QSUns32)most(ids));
    // The header: 36 bytes.
    w.U32(minCount);
    w.U32(n ? Offset(r.pages[0].first) : 0);
    w.U16(countWidth);
    w.U32(minLength);
    w.U16(lengthWidth);
    w.U32(0);
    // This width of 0 tells a reader that the field takes no bits, which is why no column for it
    // is written below.
    w.U16(0);
    w.U32(0);
    w.U16(lengthWidth);
    w.U16(sharedWidth);
    w.U16(idWidth);
    // Must equal the width of the nums column below; a numerator above 15 is refused there.
    w.U16(4);
    w.U16(8);
    // The least values are already in the header, which a reader adds back to these differences.
    for (auto &c : counts) c -= minCount;
    for (auto &l : lengths) l -= minLength;
    w.Column(counts, countWidth);
    w.Column(lengths, lengthWidth);
    w.Column(shared, sharedWidth);
    w.Column(ids, idWidth);
    w.Column(nums, 4);
    w.Column(lengths, lengthWidth);
  }

  void SharedObjectTable() {
    std::vector<int64_t> lengths;
    QSInt32 firstCount = r.pages.empty() ? 0 : r.pages[0].count;
    // One entry for each object, the first page's before the shared section's: with 5 objects on
    // the first page, the first shared object is entry 5.
    for (QSInt32 i = 0; i < firstCount; ++i) lengths.push_back(r.length[(size_t)(r.pages[0].first + i)]);
    for (QSInt32 i = 0; i < r.shared.count; ++i) lengths.push_back(r.length[(size_t)(r.shared.first + i)]);
    int64_t least = lengths.empty() ? 0 : *std::min_element(lengths.begin(), lengths.end());
    int64_t most = lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end());
    QSInt32 width = WidthOf((QSUns32)(most - least));
    bool any = r.shared.count > 0;
    w.U32(any ? Number(r.shared.first) : 0);
    w.U32(any ? Offset(r.shared.first) : 0);
    w.U32(firstCount);
    w.U32((int64_t)lengths.size());
    w.U16(0);
    w.U32(least);
    w.U16(width);
    for (auto &l : lengths) l -= least;
    w.Column(lengths, width);
    // One zero bit for each entry, saying that it has no signature; 9 entries take 2 bytes.
    w.Column(std::vector<int64_t>(lengths.size(), 0), 1);
  }

  void ThumbnailTable() {
    std::vector<int64_t> gaps, counts, lengths;
    // gap counts the pages without thumbnail objects since the last page that had some. Page
    // counts 0, 0, 1, 0, 2 give gaps 2 and 1 and counts 1 and 2; empty pages at the end leave no
    // trace.
    QSInt32 gap = 0, pos = r.thumbs.first;
    for (const LymLinPage &pg : r.pages) {
      if (pg.thumbs == 0) {
        ++gap;
        continue;
      }
      gaps.push_back(gap);
      gap = 0;
      counts.push_back(pg.thumbs);
      lengths.push_back(Span(pos, pg.thumbs));
      // Relies on the thumbnail objects lying in page order from r.thumbs.first, without foreign
      // objects among them.
      pos += pg.thumbs;
    }
    auto least = [](const std::vector<int64_t> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); };
    auto most = [](const std::vector<int64_t> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    int64_t minLength = least(lengths), minCount = least(counts);
    QSInt32 gapWidth = WidthOf((QSUns32)most(gaps));
    QSInt32 lengthWidth = WidthOf((QSUns32)(most(lengths) - minLength));
    QSInt32 countWidth = WidthOf((QSUns32)(most(counts) - minCount));
    bool own = r.thumbs.count > 0, sharedAny = r.thumbsShared.count > 0;
    w.U32(own ? Number(r.thumbs.first) : 0);
    w.U32(own ? Offset(r.thumbs.first) : 0);
    w.U32((int64_t)counts.size());
    w.U16(gapWidth);
    w.U32(minLength);
    w.U16(lengthWidth);
    w.U32(minCount);
    w.U16(countWidth);
    w.U32(sharedAny ? Number(r.thumbsShared.first) : 0);
    w.U32(sharedAny ? Offset(r.thumbsShared.first) : 0);
    w.U32(r.thumbsShared.count);
    w.U32(Span(r.thumbsShared.first, r.thumbsShared.count));
    for (auto &c : counts) c -= minCount;
    for (auto &l : lengths) l -= minLength;
    w.Column(gaps, gapWidth);
    w.Column(counts, countWidth);
    w.Column(lengths, lengthWidth);
  }

  // First object, its location, the count and the group's length.
  void GenericTable(const LymLinSection &s) {
    w.U32(s.count ? Number(s.first) : 0);
    w.U32(s.count ? Offset(s.first) : 0);
    w.U32(s.count);
    int64_t total = 0;
    // Adds up the objects' own lengths, unlike Span, so bytes between objects are not counted.
    for (QSInt32 i = 0; i < s.count; ++i) total += r.length[(size_t)(s.first + i)];
    w.U32(total);
  }
};

}  // namespace

// Builds the tables from r.offset and r.length as they stand at the call; later changes to them do
// not reach the hint stream. Answers the size before compression.
QSInt32 LymHintBuild(LymLinRecordRec &r) {
  LymDoc doc = r.doc;
  Builder b{r, {}};
  b.PageOffsetTable();
  // The page offset table starts at 0, so its size is where the shared object table begins.
  r.tableS = b.w.Size();
  b.SharedObjectTable();
  // -1 marks a table that is not written, and the loop over the keys below leaves its key out.
  r.tableT = r.tableO = r.tableA = r.tableV = r.tableE = -1;
  if (r.thumbs.count > 0) {
    r.tableT = b.w.Size();
    b.ThumbnailTable();
  }
  if (r.outlines.count > 0) {
    r.tableO = b.w.Size();
    b.GenericTable(r.outlines);
  }
  if (r.threads.count > 0) {
    r.tableA = b.w.Size();
    b.GenericTable(r.threads);
  }
  if (r.form.count > 0) {
    r.tableV = b.w.Size();
    b.GenericTable(r.form);
    // The form's references to shared objects: none, everything under the
    // form lies in its own group or opens with the document.
    b.w.U32(0);
    b.w.U16(0);
  }
  if (r.names.count > 0) {
    r.tableE = b.w.Size();
    b.GenericTable(r.names);
  }
  QSInt32 size = b.w.Size();
  // The new objects are numbered as they are, not through the table.
  QSInt32 count = 0;
  const QSInt32 *table = LymDocGetRenumberTable(doc, &count);
  LymDocSetRenumberTable(doc, nullptr, 0);
  // The document only borrows the table, so the same pointer and count go back when this function
  // is left.
  auto restore = QSScopeExit([&] { LymDocSetRenumberTable(doc, table, count); });
  // Room for Filter and the six table keys.
  LymObj attrs = LymDictNew(doc, 0, 7);
  LymDictPutValue(attrs, QSAtom_Filter, LymNameNew(doc, 0, QSAtom_FlateDecode));
  const std::pair<QSAtom, QSInt32> keys[] = {{QSAtom_S, r.tableS}, {QSAtom_T, r.tableT}, {QSAtom_O, r.tableO},
                                             {QSAtom_A, r.tableA}, {QSAtom_V, r.tableV}, {QSAtom_E, r.tableE}};
  for (auto [key, at] : keys)
    if (at >= 0) LymDictPutValue(attrs, key, LymIntegerNew(doc, 0, at));
  QSStream src = QSMemStreamOpen(b.w.bytes.data(), size);
  auto close = QSScopeExit([&] { QSStreamClose(src); });
  // The data are handed over plain and encoded through Filter when written, so the table offsets
  // count bytes of the decoded data. They are copied during this call, which lets src and the
  // builder's bytes go afterwards.
  r.hint = LymStreamNew(doc, 1, src, 0, 1, attrs, LymObjGetNull(), size);
  r.hintLength = LymDictGetValue(LymStreamGetDict(r.hint), QSAtom_Length);
  return size;
}

namespace {

void ReadExactly(QSStream s, unsigned char *out, QSInt32 n) {
  if (n > 0 && QSStreamRead(out, 1, n, s) != n) QSRaiseNoReturn(LymErrHintShort);
}

}  // namespace

// Reads the high byte first, as BitWriter writes it: 00 00 01 02 gives 258.
extern "C" QSUns32 LymHintReadU32(QSStream s) {
  unsigned char b[4];
  ReadExactly(s, b, 4);
  return ((QSUns32)b[0] << 24) | ((QSUns32)b[1] << 16) | ((QSUns32)b[2] << 8) | b[3];
}

extern "C" QSUns16 LymHintReadU16(QSStream s) {
  unsigned char b[2];
  ReadExactly(s, b, 2);
  return (QSUns16)((b[0] << 8) | b[1]);
}

// Rounds up to whole bytes, as a column ends: 17 bits need 3.
extern "C" QSInt32 LymHintByteCount(QSInt32 bits) { return bits / 8 + (bits % 8 ? 1 : 0); }

// values must have room for count entries. All byteCount bytes are consumed, padding included, so
// the stream then stands at the next column. With width 0 every value is 0.
extern "C" void LymHintReadColumn(QSStream s, QSInt32 width, QSInt32 byteCount, QSInt32 count, QSUns32 *values) {
  // The products are taken in 64 bits because width times count can exceed 32.
  if (width < 0 || width > 32 || count < 0 || byteCount < 0 || (int64_t)byteCount * 8 < (int64_t)width * count)
    QSRaiseNoReturn(QSErrBadParm);
  std::vector<unsigned char> data((size_t)byteCount);
  ReadExactly(s, data.data(), byteCount);
  int64_t bit = 0;
  for (QSInt32 i = 0; i < count; ++i) {
    QSUns32 v = 0;
    // bit runs on across values and bytes. With width 3, the third value takes bits 6 and 7 of the
    // first byte and the top bit of the second.
    for (QSInt32 k = 0; k < width; ++k, ++bit) v = (v << 1) | ((data[(size_t)(bit >> 3)] >> (7 - (bit & 7))) & 1);
    values[i] = v;
  }
}
