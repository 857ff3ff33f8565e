// The ranges of a CMap: adding them, compiling them into sorted tables,
// and looking codes up.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cmap_priv.h"
#include "qs_error.h"
#include "qs_mem.h"

// Stores the ranges of a CMap and finds the range that holds the next code of a string. Ranges are
// first added in the order of the text, split so that each one varies in its last byte only.
// PDCMapCompile then settles overlaps and sorts them, and must run before PDCMapLookup, which
// relies on a binary search. High codes are kept left-aligned in 32 bits, so codes of different
// lengths share one table. Ordinary and notdef ranges have separate tables, and long destinations
// lie in a byte pool.
template <class T>
void PDMemVector<T>::Grow(QSUns32 need) {
  if (need <= capacity) return;
  // Grows by half, from 16 to 24 to 36, so that repeated pushes do not reallocate each time.
  QSUns32 grown = capacity < 16 ? 16 : capacity + capacity / 2;
  if (grown < need) grown = need;
  if ((uint64_t)grown * sizeof(T) >= 0x7FFFFFFF) QSRaiseNoReturn(QSErrNoMemory);
  data = static_cast<T *>(QSMemReallocChecked(data, (QSUns32)(grown * sizeof(T))));
  capacity = grown;
}

template <class T>
void PDMemVector<T>::Free() {
  QSMemFree(data);
  *this = PDMemVector();
}

// The members are defined in this source file, so each element type used elsewhere needs its
// instantiation here.
template struct PDMemVector<PDCMapRange>;
template struct PDMemVector<PDCMapSpace>;
template struct PDMemVector<unsigned char>;

void PDCMapTables::Free() {
  map.Free();
  notdef.Free();
  space.Free();
  strings.Free();
}

namespace {

// Byte 0 is the most significant one: for 0x8140 of length 2 it is 0x81.
QSUns32 ByteAt(QSUns32 rightAligned, QSInt32 length, QSInt32 i) {
  return (rightAligned >> (8 * (length - 1 - i))) & 0xFF;
}

// The bytes beyond a code of that length, all set.
QSUns32 Fill(QSInt32 length) { return length >= 4 ? 0 : 0xFFFFFFFFu >> (8 * length); }

// Moves a code to the top of the word and sets the bits below it. 0x8140 of length 2 becomes
// 0x8140FFFF, which is not below any input that starts with 81 40, whatever follows.
QSUns32 LeftAlign(QSUns32 rightAligned, QSInt32 length) {
  return (length >= 4 ? rightAligned : rightAligned << (32 - 8 * length)) | Fill(length);
}

QSUns32 RightHigh(const PDCMapRange &r) { return r.codeLength >= 4 ? r.high : r.high >> (32 - 8 * r.codeLength); }

[[noreturn]] void Bad() { QSRaiseNoReturn(PDErrBadCMap); }

void Append(PDCMapTables *t, const PDCMapRange &r) {
  if (r.kind == PDCodeNotdefCID)
    t->notdef.Push(r);
  else
    t->map.Push(r);
}

}  // namespace

// Treats a range as a rectangle, each byte running between its own bounds, and adds one piece for
// each combination of leading bytes. <8140> to <827E> gives two pieces of width 62, 8140 to 817E
// and 8240 to 827E; the second starts at value + 63.
void PDCMapAddRange(PDCMapTables *t, QSUns32 low, QSUns32 high, QSInt32 codeLength, QSUns32 value, QSInt32 valueLength,
                    QSInt32 kind, QSInt32 font) {
  if (codeLength < 1 || codeLength > 4) Bad();
  if (kind == PDCodeSpace) {
    // Codespaces are stored whole, because SpaceLength compares them byte by byte.
    for (QSInt32 i = 0; i < codeLength; ++i)
      if (ByteAt(high, codeLength, i) < ByteAt(low, codeLength, i)) Bad();
    t->space.Push(PDCMapSpace{low, high, (unsigned char)codeLength});
    return;
  }
  QSUns32 lo[4], hi[4], pieces = 1;
  for (QSInt32 i = 0; i < codeLength; ++i) {
    lo[i] = ByteAt(low, codeLength, i);
    hi[i] = ByteAt(high, codeLength, i);
    // Each byte is checked by itself, so <01F0> to <0210> is refused although 0x0210 is the larger
    // number.
    if (hi[i] < lo[i]) Bad();
    // At most three leading bytes count, so the product stays within 2 to the power 24 and cannot
    // overflow before the check below.
    if (i < codeLength - 1) pieces *= hi[i] - lo[i] + 1;
  }
  if (pieces > kPDCMapMaxPieces || t->map.count + t->notdef.count + pieces > kPDCMapMaxRanges) Bad();
  const QSUns32 width = hi[codeLength - 1] - lo[codeLength - 1];
  QSUns32 lead[4];
  std::memcpy(lead, lo, sizeof lead);
  for (QSUns32 k = 0; k < pieces; ++k) {
    QSUns32 code = 0;
    for (QSInt32 i = 0; i < codeLength - 1; ++i) code = (code << 8) | lead[i];
    code = (code << 8) | hi[codeLength - 1];
    PDCMapRange r{};
    r.high = LeftAlign(code, codeLength);
    // Every code of a notdef range gives the range's CID.
    r.value = kind == PDCodeNotdefCID ? value : value + k * (width + 1);
    r.width = (unsigned char)width;
    r.font = (unsigned char)font;
    r.codeLength = (unsigned char)codeLength;
    r.valueLength = (unsigned char)valueLength;
    r.kind = (unsigned char)kind;
    // The running number lets Resolve tell which of two overlapping ranges came later.
    r.order = t->added++;
    Append(t, r);
    // The next combination of leading bytes, the last leading byte fastest.
    for (QSInt32 i = codeLength - 2; i >= 0; --i) {
      if (lead[i] < hi[i]) {
        ++lead[i];
        break;
      }
      lead[i] = lo[i];
    }
  }
}

// Stores the string in the pool as a length byte followed by its bytes. The range keeps the offset
// and not a pointer, because Grow may move the pool.
void PDCMapAddString(PDCMapTables *t, QSUns32 code, QSInt32 codeLength, const unsigned char *bytes, QSInt32 n,
                     QSInt32 font) {
  if (codeLength < 1 || codeLength > 4 || n < 1 || n > PDCodeMaxValueBytes ||
      t->map.count + t->notdef.count >= kPDCMapMaxRanges)
    Bad();
  const QSUns32 at = t->strings.count;
  t->strings.Grow(at + 1 + (QSUns32)n);
  t->strings.data[at] = (unsigned char)n;
  std::memcpy(t->strings.data + at + 1, bytes, (size_t)n);
  t->strings.count = at + 1 + (QSUns32)n;
  PDCMapRange r{};
  r.high = LeftAlign(code, codeLength);
  r.value = at;
  r.font = (unsigned char)font;
  r.codeLength = (unsigned char)codeLength;
  r.valueLength = (unsigned char)n;
  r.kind = PDCodeString;
  r.order = t->added++;
  Append(t, r);
}

// Copies the ranges of a used CMap with new order numbers, so they override what t already has and
// yield to what is added later. The source must not be t itself, since its arrays may move while
// they are being read.
void PDCMapAddTables(PDCMapTables *t, const PDCMapTables &from) {
  if (t->map.count + t->notdef.count + from.map.count + from.notdef.count > kPDCMapMaxRanges) Bad();
  for (const PDMemVector<PDCMapRange> *v : {&from.map, &from.notdef}) {
    for (QSUns32 i = 0; i < v->count; ++i) {
      PDCMapRange r = v->data[i];
      if (r.kind == PDCodeString) {
        const unsigned char *s = from.strings.data + r.value;
        // The offset is valid only in the source's pool, so the string is added again. String
        // ranges hold one code, which makes their high code the code itself.
        PDCMapAddString(t, RightHigh(r), r.codeLength, s + 1, s[0], r.font);
        continue;
      }
      r.order = t->added++;
      Append(t, r);
    }
  }
  for (QSUns32 i = 0; i < from.space.count; ++i) t->space.Push(from.space.data[i]);
}

namespace {

// Ranges of one code length and the same leading bytes share a group: they
// differ only in the interval of their last byte.
uint64_t GroupKey(const PDCMapRange &r) { return ((uint64_t)r.codeLength << 32) | (RightHigh(r) >> 8); }

// Sorts by high code; where ranges of a group overlap, the later range
// keeps the codes it covers and the earlier one keeps the rest (its value
// moved on for the codes it still covers).
void Resolve(PDMemVector<PDCMapRange> *v) {
  PDCMapRange *r = v->data;
  std::sort(r, r + v->count, [](const PDCMapRange &a, const PDCMapRange &b) {
    const uint64_t ka = GroupKey(a), kb = GroupKey(b);
    return ka != kb ? ka < kb : a.order < b.order;
  });
  PDMemVector<PDCMapRange> out;
  QSErrorCode err = QSTry([&] {
    out.Grow(v->count);
    for (QSUns32 i = 0; i < v->count;) {
      QSUns32 end = i + 1;
      bool overlap = false;
      QSUns32 lastHigh = RightHigh(r[i]) & 0xFF;
      for (; end < v->count && GroupKey(r[end]) == GroupKey(r[i]); ++end) {
        // Each range is compared with the one before it in order of arrival. Ranges that are
        // disjoint but not ascending, such as 41 to 45 and then 30 to 35, also take the longer
        // path below, with the same codes covered.
        const QSUns32 lo = (RightHigh(r[end]) & 0xFF) - r[end].width;
        overlap = overlap || lo <= lastHigh;
        lastHigh = RightHigh(r[end]) & 0xFF;
      }
      if (!overlap) {
        for (QSUns32 k = i; k < end; ++k) out.Push(r[k]);
        i = end;
        continue;
      }
      // One slot for each value of the last byte, holding the index of the range that owns it, or
      // -1. Later ranges overwrite earlier ones.
      QSInt32 owner[256];
      std::fill(owner, owner + 256, -1);
      for (QSUns32 k = i; k < end; ++k) {
        const QSUns32 hi = RightHigh(r[k]) & 0xFF;
        for (QSUns32 b = hi - r[k].width; b <= hi; ++b) owner[b] = (QSInt32)k;
      }
      for (QSUns32 b = 0; b < 256;) {
        if (owner[b] < 0) {
          ++b;
          continue;
        }
        // A run of slots with one owner becomes one piece. If 20 to 7E starts at value 1 and a
        // later range takes 41, the first splits into 20 to 40 at value 1 and 42 to 7E at value
        // 35.
        QSUns32 e = b;
        while (e + 1 < 256 && owner[e + 1] == owner[b]) ++e;
        PDCMapRange piece = r[owner[b]];
        const QSUns32 lo = (RightHigh(piece) & 0xFF) - piece.width;
        const QSUns32 code = (RightHigh(piece) & ~0xFFu) | e;
        // Only values that count up with the code move on. A notdef CID is the same for the whole
        // range, and a string's value is its offset in the pool.
        if (piece.kind == PDCodeDestination || piece.kind == PDCodeCID) piece.value += b - lo;
        piece.high = LeftAlign(code, piece.codeLength);
        piece.width = (unsigned char)(e - b);
        out.Push(piece);
        b = e + 1;
      }
      i = end;
    }
  });
  if (err) {
    out.Free();
    QSRaiseNoReturn(err);
  }
  // Highs can be equal across lengths: 41 and 41FF both become 0x41FFFFFF. The shorter code comes
  // first, so Find meets it first.
  std::sort(out.data, out.data + out.count, [](const PDCMapRange &a, const PDCMapRange &b) {
    return a.high != b.high ? a.high < b.high : a.codeLength < b.codeLength;
  });
  v->Take(out);
}

}  // namespace

// Without codespaces, shortest stays 0 and longest 4: lookups may then use up to four bytes, and
// an unmatched code takes one.
void PDCMapCompile(PDCMapTables *t) {
  Resolve(&t->map);
  Resolve(&t->notdef);
  t->shortest = 0;
  t->longest = 4;
  for (QSUns32 i = 0; i < t->space.count; ++i) {
    const unsigned char n = t->space.data[i].length;
    if (i == 0 || n < t->shortest) t->shortest = n;
    if (i == 0 || n > t->longest) t->longest = n;
  }
}

namespace {

// Finds the first range whose high is not below the code, so only its low end remains to be
// tested, as high minus width.
bool Find(const PDMemVector<PDCMapRange> &v, QSUns32 code, QSInt32 available, PDCMapRange *found) {
  const PDCMapRange *end = v.data + v.count;
  const PDCMapRange *r = std::lower_bound(static_cast<const PDCMapRange *>(v.data), end, code,
                                          [](const PDCMapRange &a, QSUns32 c) { return a.high < c; });
  // Missing bytes were padded with zeros, so a lone 81 would look like 8100. A range that needs
  // more bytes than there are must not match.
  if (r == end || r->codeLength > available) return false;
  const QSUns32 shift = r->codeLength >= 4 ? 0 : 32 - 8 * r->codeLength;
  if ((code >> shift) < (r->high >> shift) - r->width) return false;
  *found = *r;
  return true;
}

// Chooses how many bytes to skip for a code that no range holds: the codespace with the most
// leading bytes in bounds wins, and the shorter one on a tie. With <00> to <80> and <8140> to
// <9FFC>, the bytes 81 20 match the second in one byte, so two are skipped.
QSInt32 SpaceLength(const PDCMapTables &t, const unsigned char *p, QSInt32 left) {
  if (t.shortest && t.shortest == t.longest) return t.shortest;
  QSInt32 best = 0, bestLength = 0;
  for (QSUns32 i = 0; i < t.space.count; ++i) {
    const PDCMapSpace &s = t.space.data[i];
    QSInt32 score = 0;
    while (score < s.length && score < left && p[score] >= ByteAt(s.low, s.length, score) &&
           p[score] <= ByteAt(s.high, s.length, score))
      ++score;
    if (score > best || (score == best && score > 0 && s.length < bestLength)) {
      best = score;
      bestLength = s.length;
    }
  }
  return best > 0 ? bestLength : t.shortest;
}

}  // namespace

void PDCMapLookup(const PDCMapTables &t, const unsigned char *p, QSInt32 left, bool notdefOnly, PDDecodedCode *out) {
  std::memset(out, 0, sizeof *out);
  // The longest codespace also limits matching: Find refuses ranges with longer codes than n.
  // Callers pass left of at least 1.
  QSInt32 n = t.longest < 1 ? 1 : t.longest;
  if (n > left) n = left;
  QSUns32 code = 0;
  for (QSInt32 i = 0; i < 4; ++i) code = (code << 8) | (i < n ? p[i] : 0);
  PDCMapRange r;
  // A mapping in the main table wins; the notdef ranges are tried only when it has none or was
  // skipped.
  const bool inMap = !notdefOnly && Find(t.map, code, n, &r);
  if (inMap || Find(t.notdef, code, n, &r)) {
    const QSUns32 shift = r.codeLength >= 4 ? 0 : 32 - 8 * r.codeLength;
    const QSUns32 right = code >> shift;
    out->code = right;
    out->codeLength = r.codeLength;
    out->font = r.font;
    out->kind = r.kind;
    out->valueLength = r.valueLength;
    if (r.kind == PDCodeString) {
      const unsigned char *s = t.strings.data + r.value;
      // Points into the tables' own pool, so the result must not outlive the CMap.
      out->data = s + 1;
      out->valueLength = s[0];
    } else {
      // The value moves on by the code's distance from the range's low end: with 42 to 7E at value
      // 35, code 43 gives 36. A notdef range gives its CID unchanged.
      out->value = inMap ? r.value + (right - ((r.high >> shift) - r.width)) : r.value;
    }
    return;
  }
  // Nothing matched: the result is notdef with value 0, and its length is held between 1 and left
  // so that the caller moves forward without passing the end.
  QSInt32 length = SpaceLength(t, p, left);
  if (length < 1) length = 1;
  if (length > left) length = left;
  for (QSInt32 i = 0; i < length; ++i) out->code = (out->code << 8) | p[i];
  out->codeLength = (QSUns16)length;
  out->kind = PDCodeNotdefCID;
}
