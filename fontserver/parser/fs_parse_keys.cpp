// The key handlers and key tables of the font program parser: each key of
// a dictionary names a handler and its argument.
#include "fs_scan_priv.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace {

// Turns the value after a dictionary key into stored font data. FSFindKey finds the key in one of
// the sorted tables, and the entry pairs a handler with one integer: a field offset, a client slot
// or a small selector. The handler reads its value from the parser, then writes it into the
// private record or passes it to a client callback. Bad input ends in FSRaise, a missing or
// failing callback in FSRefuse. Plain keys fill master 0; the begin hooks copy that data to the
// other masters before Blend keys replace it per master, so plain values have to be read first.
typedef FSKeyEntry KeyEntry;

// Reaches a field by byte offset with no check of its type. T must be the field's real type, so
// the handler chosen in a table entry has to match the width of the field named in its MOFF or
// HOFF.
template <class T>
T &At(void *base, QSInt32 offset) {
  return *reinterpret_cast<T *>(static_cast<char *>(base) + offset);
}

// Fixes the number of masters once. WeightVector and BlendDesignPositions both come here, in
// either order: the first sets the count, a later equal count does nothing, and a different one
// raises. Zero in p->masters means not yet known.
void SetMasters(FSParser *p, QSInt32 n) {
  if (n < 1 || n > FSMaxMasters || (p->masters && p->masters != n)) FSRaise(FSParseMasterLimit);
  if (p->masters == n) return;
  auto resize = FSSlot<FSProcResize>(p, FSSlotResizePrivate);
  // The record has to grow to n masters before anything is stored for them. p->masters changes
  // only after the resize and the client call have succeeded, and FSRecord is looked up after the
  // resize so that the count lands in the resized block.
  if (!resize || !resize(p->procs->client, p->holder, FSType1PrivateSize(n)) || !*p->holder) FSRefuse();
  FSCallInt(p, FSSlotMasterCount, n);
  p->masters = n;
  FSRecord(p)->h.masterCount = (QSInt16)n;
}

// Same rule as SetMasters for design axes, but with no resize, since the axis count is only kept
// in the parser and reported to the client. Three Blend keys can supply it and all must agree.
void SetAxes(FSParser *p, QSInt32 n) {
  if (n < 1 || n > FSMaxAxes || (p->axes && p->axes != n)) FSRaise(FSParseMasterLimit);
  if (p->axes == n) return;
  p->axes = n;
  FSCallInt(p, FSSlotAxisCount, n);
}

// ---- Plain handlers ----

QSInt32 HFxMaster(FSParser *p, QSInt32 off) {
  // Writes master 0 only. OnBlendPrivateBegin later copies the value to the other masters.
  At<QSFixed>(&FSMaster(p), off) = FSReadFixed(p);
  return 0;
}
QSInt32 HFxHeader(FSParser *p, QSInt32 off) {
  At<QSFixed>(&FSRecord(p)->h, off) = FSReadFixed(p);
  return 0;
}
// Only for 16-bit header fields; a 32-bit field needs HI32, or just half of it would be written.
QSInt32 HI16(FSParser *p, QSInt32 off) {
  At<QSInt16>(&FSRecord(p)->h, off) = (QSInt16)FSReadInteger(p);
  return 0;
}
QSInt32 HI32(FSParser *p, QSInt32 off) {
  At<QSInt32>(&FSRecord(p)->h, off) = FSReadInteger(p);
  return 0;
}
QSInt32 HSlotInt(FSParser *p, QSInt32 slot) {
  FSCallInt(p, slot, FSReadInteger(p));
  return 0;
}
// The value is read before the callback is tested, but a missing callback still refuses the font:
// no slot used by these handlers is optional.
QSInt32 HSlotFixed(FSParser *p, QSInt32 slot) {
  auto f = FSSlot<FSProcFixed>(p, slot);
  QSFixed v = FSReadFixed(p);
  if (!f || !f(p->procs->client, v)) FSRefuse();
  return 0;
}
QSInt32 HSlotBool(FSParser *p, QSInt32 slot) {
  FSCallInt(p, slot, FSReadBoolean(p));
  return 0;
}
QSInt32 HSlotText(FSParser *p, QSInt32 slot) {
  QSInt32 len = 0;
  const char *t = FSReadNameOrString(p, &len);
  auto f = FSSlot<FSProcText>(p, slot);
  if (!f || !f(p->procs->client, t, len)) FSRefuse();
  return 0;
}

// Passes the full text to the client and also keeps its leading digits as a number. "001.005"
// gives 1, because the scan stops at the dot; text with no leading digit gives 0.
QSInt32 HVersion(FSParser *p, QSInt32) {
  QSInt32 len = 0;
  const char *t = FSReadNameOrString(p, &len);
  QSInt32 v = 0;
  // The test on v stops the loop once six significant digits are in, so v is at most 999999 and
  // cannot overflow.
  for (const char *s = t; *s >= '0' && *s <= '9' && v < 100000; ++s) v = v * 10 + (*s - '0');
  p->versionNumber = v;
  auto f = FSSlot<FSProcText>(p, FSSlotVersion);
  if (!f || !f(p->procs->client, t, len)) FSRefuse();
  return 0;
}

// Zones: arg 0 BlueValues, 1 OtherBlues, 2 FamilyBlues, 3 FamilyOtherBlues.
QSInt32 HZones(FSParser *p, QSInt32 which) {
  QSFixed v[14];
  // Odd selectors are the "Other" arrays, with up to 5 pairs; even ones hold up to 7. The parity
  // of the selector decides the layout again below.
  QSInt32 max = (which & 1) ? 10 : 14;
  QSInt32 n = FSReadFixedArray(p, v, max);
  if (n & 1) FSRaise(FSParseSyntax);
  // The array has been consumed by now, so the scanner stands after it even when the zones are
  // dropped.
  if (p->ignoreBlues) return 0;
  bool family = which >= 2;
  FSType1PrivateHeader &h = FSRecord(p)->h;
  QSInt16 &count = family ? h.familyZoneCount : h.zoneCount;
  QSUns32 &mask = family ? h.familyBottomMask : h.bottomMask;
  QSFixed(*zones)[2] = family ? FSMaster(p).familyZones : FSMaster(p).blueZones;
  QSInt32 pairs = n / 2;
  // Values come as bottom, top pairs, and a pair in falling order is rejected. This and the limit
  // check below run before the first write, so a rejected array leaves the stored zones as they
  // were.
  for (QSInt32 i = 0; i < pairs; ++i)
    if (v[2 * i + 1] < v[2 * i]) FSRaise(FSParseSyntax);
  if (count + pairs > FSMaxZones) FSRaise(FSParseSyntax);
  // The Other arrays append, and each of their zones gets its bit in the bottom mask. Zones are
  // stored top first: the pair -250 -240 becomes {-240, -250}.
  if (which & 1) {
    for (QSInt32 i = 0; i < pairs; ++i) {
      zones[count + i][0] = v[2 * i + 1];
      zones[count + i][1] = v[2 * i];
      mask |= 1u << (count + i);
    }
  } else {
    // In front of the zones already stored, the first one a bottom zone.
    std::memmove(zones + pairs, zones, sizeof(zones[0]) * (size_t)count);
    for (QSInt32 i = 0; i < pairs; ++i) {
      zones[i][0] = v[2 * i + 1];
      zones[i][1] = v[2 * i];
    }
    // Shifting the mask keeps each bit with its zone after the move. With one OtherBlues zone
    // stored (mask 1), BlueValues [-15 0 700 715] has 2 pairs: the old zone moves to index 2 and
    // the mask becomes (1 << 2) | 1 = 5, marking zones 0 and 2. An empty array changes nothing.
    mask = (mask << pairs) | (pairs ? 1u : 0u);
  }
  count = (QSInt16)(count + pairs);
  return 0;
}

// Snap: 0 StemSnapH, 1 StemSnapV, 2 StdHW, 3 StdVW.
QSInt32 HSnap(FSParser *p, QSInt32 which) {
  QSFixed v[FSMaxStems];
  QSInt32 n = FSReadFixedArray(p, v, FSMaxStems);
  bool horizontal = which == 0 || which == 2;
  FSType1Master &m = FSMaster(p);
  QSInt16 &count = horizontal ? FSRecord(p)->h.stemSnapHCount : FSRecord(p)->h.stemSnapVCount;
  QSFixed *snap = horizontal ? m.stemSnapH : m.stemSnapV;
  if (which >= 2) {
    if (n > 0) (horizontal ? m.stdHW : m.stdVW) = v[0];
    // A Std array normally has one value. If it has more, the whole array also serves as the snap
    // list, unless a list with entries is already stored.
    if (n > 1 && count == 0) {
      std::memcpy(snap, v, sizeof(QSFixed) * (size_t)n);
      count = (QSInt16)n;
    }
  } else {
    std::memcpy(snap, v, sizeof(QSFixed) * (size_t)n);
    count = (QSInt16)n;
    (horizontal ? p->stemSnapHGiven : p->stemSnapVGiven) = true;
  }
  return 0;
}

QSInt32 HForceBold(FSParser *p, QSInt32) {
  // Bit 1 marks the key as given: false is stored as 2 and true as 3, so an explicit false differs
  // from a field left at 0.
  FSMaster(p).forceBold = 2 | FSReadBoolean(p);
  return 0;
}

QSInt32 HRndStemUp(FSParser *p, QSInt32) {
  FSRecord(p)->h.languageGroup = 1;
  return 0;
}

// Does not run the procedure; it only picks a likely stem width out of its tokens. The result goes
// to defaultStemWidth, which OnBlendPrivateBegin uses for standard widths that are still 0. A
// value that does not open a bracket is ignored.
QSInt32 HErode(FSParser *p, QSInt32) {
  if (FSScanToken(p) != FSTokOpen) return 0;
  p->suppressCurrentFile = true;
  for (int i = 0;; ++i) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokEnd) FSRaise(FSParseSyntax);
    if (k == FSTokClose) break;
    if (k == FSTokOpen) {
      // A nested procedure is skipped whole and counts as one position, because continue still
      // advances i. The position test below depends on this.
      FSSkipBracket(p, 1);
      continue;
    }
    // Only the token at index 15 is considered, and only if it is a number from 20 to 400: in
    // 16.16 form 0x13FFFF is the last value below 20.0. Anything else leaves the default
    // unchanged.
    if (i == 15 && k == FSTokNumber) {
      QSFixed v = FSTokenFixed(p);
      if (v > 0x13FFFF && v <= 400 * 65536) p->defaultStemWidth = v;
    }
  }
  p->suppressCurrentFile = false;
  return 0;
}

// Reads into a local array first, so a box without exactly four numbers never reaches master 0.
QSInt32 HFontBBox(FSParser *p, QSInt32) {
  QSFixed v[4];
  if (FSReadFixedArray(p, v, 4) != 4) FSRaise(FSParseSyntax);
  std::memcpy(FSMaster(p).fontBBox, v, sizeof v);
  return 0;
}

// All six numbers and the closing bracket must be read before the header is touched, so a broken
// matrix leaves the stored one intact.
QSInt32 HFontMatrix(FSParser *p, QSInt32) {
  if (FSScanToken(p) != FSTokOpen) FSRaise(FSParseSyntax);
  FSFrac m[6];
  for (auto &v : m) v = FSReadFrac(p);
  if (FSScanToken(p) != FSTokClose) FSRaise(FSParseSyntax);
  std::memcpy(FSRecord(p)->h.fontMatrix, m, sizeof m);
  return 0;
}

// Checks FontType (arg 0) or CIDFontType (arg 1) against the kind of font being parsed. The client
// receives the number as written, while the header gets a charstring type in which 0 becomes 1.
// CIDFontType 0 is thus reported as 0 and stored as 1; FontType 2 in a Type 1 font is 2 in both
// places.
QSInt32 HFontType(FSParser *p, QSInt32 which) {
  QSInt32 t = FSReadInteger(p);
  QSInt32 stored = t;
  if (which == 1) {  // CIDFontType
    if (p->fontKind != FSKindCIDFont || t != 0) FSRaise(FSParseSyntax);
    stored = 1;
  } else if (p->fontKind == 0) {
    FSRaise(FSParseBadDescriptor);
  } else if (p->fontKind == FSKindType1 || p->fontKind == 4 || p->fontKind == 5) {
    if (t != 1 && t != 2 && t != 8) FSRaise(FSParseBadFontType);
  } else if (p->fontKind == FSKindCIDFont) {
    if (t != 0 && t != 1) FSRaise(FSParseBadFontType);  // the top dictionary, or one of FDArray
  } else {
    FSRaise(FSParseBadFontType);
  }
  FSCallInt(p, FSSlotFontType, t);
  FSRecord(p)->h.charstringType = (QSInt16)(stored == 0 ? 1 : stored);
  return 0;
}

// Encoding (arg 0) and AccentEncoding (arg 1).
QSInt32 HEncoding(FSParser *p, QSInt32 accent) {
  // The three callbacks sit in consecutive slots for both encodings: standard, start a new one,
  // set a code. Reordering those slot constants would break the base + 1 and base + 2 lookups.
  int base = accent ? FSSlotAccentStd : FSSlotStdEncoding;
  auto std_ = FSSlot<FSProcVoid>(p, base);
  auto fresh = FSSlot<FSProcInt>(p, base + 1);
  auto set = FSSlot<FSProcSetCode>(p, base + 2);
  void *client = p->procs->client;
  QSInt32 k = FSScanToken(p);
  if (k == FSTokExec && FSTokenIs(p, "StandardEncoding")) {
    if (!std_ || !std_(client)) FSRefuse();
    return 0;
  }
  if (k == FSTokNumber) {
    QSInt32 n = FSParseInteger(FSTokenText(p));
    if (n < 0 || n > 0x10000) FSRaise(FSParseSyntax);
    if (!fresh || !fresh(client, n)) FSRefuse();
    // Everything except dup entries is passed over until def. In "256 array 0 1 255 {...} for dup
    // 65 /A put readonly def" the loop body is skipped as a bracket, code 65 is set to A, readonly
    // is stepped over and def ends the encoding.
    for (;;) {
      k = FSScanToken(p);
      if (k == FSTokEnd) FSRaise(FSParseSyntax);
      if (k == FSTokOpen) {
        FSSkipBracket(p);
        continue;
      }
      if (k != FSTokExec) continue;
      if (FSTokenIs(p, "def") || FSTokenIs(p, "readonly")) {
        if (FSTokenIs(p, "def")) return 0;
        continue;
      }
      if (!FSTokenIs(p, "dup")) continue;
      k = FSScanToken(p);
      if (k != FSTokNumber) continue;  // not a code entry
      QSInt32 code = FSParseInteger(FSTokenText(p));
      if (FSScanToken(p) != FSTokLiteral) FSRaise(FSParseSyntax);
      if (!set || !set(client, code, FSTokenText(p))) FSRefuse();
    }
  }
  if (k == FSTokOpen) {
    if (!fresh || !fresh(client, 256)) FSRefuse();
    for (QSInt32 i = 0;; ++i) {
      k = FSScanToken(p);
      if (k == FSTokClose) return 0;
      if (k != FSTokLiteral) FSRaise(FSParseSyntax);
      // The index still advances here, so later names keep their codes: [/.notdef /A] sets only
      // code 1.
      if (FSTokenIs(p, ".notdef")) continue;
      if (!set || !set(client, i, FSTokenText(p))) FSRefuse();
    }
  }
  // Relies on FSRaise not returning; there is no return value on this path.
  FSRaise(FSParseSyntax);
}

QSInt32 HWeightVector(FSParser *p, QSInt32) {
  QSFixed v[FSMaxMasters];
  QSInt32 n = FSReadFixedArray(p, v, FSMaxMasters);
  // The number of weights defines the number of masters, so the count is settled before the
  // weights go to the client. An empty vector raises here, since n is below 1.
  SetMasters(p, n);
  auto f = FSSlot<FSProcFixedArray>(p, FSSlotWeightVector);
  if (!f || !f(p->procs->client, v, n)) FSRefuse();
  return 0;
}

// Reads one coordinate row per master, and both counts follow from the shape: [[0 0] [1 0] [0 1]
// [1 1]] means 4 masters and 2 axes. All rows are parsed and checked before the client sees any of
// them.
QSInt32 HBlendDesignPositions(FSParser *p, QSInt32) {
  if (FSScanToken(p) != FSTokOpen) FSRaise(FSParseSyntax);
  QSFixed coords[FSMaxMasters][FSMaxAxes];
  QSInt32 masters = 0, axes = -1;
  for (;;) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokClose) break;
    if (k != FSTokOpen) FSRaise(FSParseSyntax);
    if (masters >= FSMaxMasters) FSRaise(FSParseMasterLimit);
    QSInt32 n = 0;
    for (;;) {
      k = FSScanToken(p);
      if (k == FSTokClose) break;
      if (k != FSTokNumber) FSRaise(FSParseSyntax);
      if (n >= FSMaxAxes) FSRaise(FSParseMasterLimit);
      coords[masters][n++] = FSTokenFixed(p);
    }
    // axes is -1 until the first row is done; every later row must have the same length.
    if (axes >= 0 && n != axes) FSRaise(FSParseMasterLimit);
    axes = n;
    ++masters;
  }
  if (masters == 0 || axes <= 0) FSRaise(FSParseSyntax);
  // The counts go out before the positions, so the client knows both sizes when the first row
  // arrives.
  SetAxes(p, axes);
  SetMasters(p, masters);
  auto f = FSSlot<FSProcMasterCoords>(p, FSSlotDesignPosition);
  for (QSInt32 i = 0; i < masters; ++i)
    if (!f || !f(p->procs->client, i, coords[i])) FSRefuse();
  return 0;
}

// Names are passed on as they are read, so the limit is tested for each name. SetAxes at the end
// also catches a list shorter than an axis count already known; an empty list leaves the count
// alone.
QSInt32 HBlendAxisTypes(FSParser *p, QSInt32) {
  if (FSScanToken(p) != FSTokOpen) FSRaise(FSParseSyntax);
  auto f = FSSlot<FSProcIndexName>(p, FSSlotAxisType);
  QSInt32 n = 0;
  for (;;) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokClose) break;
    if (k != FSTokLiteral && k != FSTokString) FSRaise(FSParseSyntax);
    if (n >= FSMaxAxes || (p->axes && n >= p->axes)) FSRaise(FSParseMasterLimit);
    if (!f || !f(p->procs->client, n, FSTokenText(p))) FSRefuse();
    ++n;
  }
  if (n) SetAxes(p, n);
  return 0;
}

// Three levels deep: axes, then points, then an input and output pair. [[[200 0] [800 1]]] gives
// axis 0 two points, in = {200, 800} and out = {0, 1}. Each axis is sent as soon as its list
// closes, with at most 64 points.
QSInt32 HBlendDesignMap(FSParser *p, QSInt32) {
  if (FSScanToken(p) != FSTokOpen) FSRaise(FSParseSyntax);
  auto f = FSSlot<FSProcDesignMap>(p, FSSlotDesignMap);
  QSInt32 axis = 0;
  for (;;) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokClose) break;
    if (k != FSTokOpen) FSRaise(FSParseSyntax);
    if (axis >= FSMaxAxes) FSRaise(FSParseMasterLimit);
    QSFixed in[64], out[64];
    QSInt32 n = 0;
    for (;;) {
      k = FSScanToken(p);
      if (k == FSTokClose) break;
      if (k != FSTokOpen) FSRaise(FSParseSyntax);
      if (n >= 64) FSRaise(FSParseMasterLimit);
      QSFixed pair[2];
      p->suppressCurrentFile = true;
      QSInt32 got = 0;
      for (;;) {
        k = FSScanToken(p);
        if (k == FSTokClose) break;
        if (k != FSTokNumber || got >= 2) FSRaise(FSParseSyntax);
        pair[got++] = FSTokenFixed(p);
      }
      p->suppressCurrentFile = false;
      if (got != 2) FSRaise(FSParseSyntax);
      in[n] = pair[0];
      out[n] = pair[1];
      ++n;
    }
    if (!f || !f(p->procs->client, axis, n, in, out)) FSRefuse();
    ++axis;
  }
  if (axis) SetAxes(p, axis);
  return 0;
}

// Reduces the procedure to one number for the client: 1 for the name StandardCDevProc, -1 for
// another name or an inline body, 0 for null. The body itself is skipped.
QSInt32 HCDevProc(FSParser *p, QSInt32) {
  QSInt32 k = FSScanToken(p), v;
  if (k == FSTokLiteral)
    v = FSTokenIs(p, "StandardCDevProc") ? 1 : -1;
  else if (k == FSTokOpen) {
    FSSkipBracket(p);
    v = -1;
  } else if (k == FSTokExec && FSTokenIs(p, "null"))
    v = 0;
  else
    FSRaise(FSParseSyntax);
  FSCallInt(p, FSSlotCDevProc, v);
  return 0;
}

QSInt32 HCharOffsets(FSParser *p, QSInt32) {
  QSInt32 n = 0;
  // Set for this one read and cleared right after, so that the setting does not carry over to a
  // later binary item.
  p->binarySkipTokens = 2;
  const unsigned char *bytes = FSReadBinaryItem(p, &n, nullptr, nullptr, nullptr);
  p->binarySkipTokens = 0;
  auto f = FSSlot<FSProcBytes>(p, FSSlotCharOffsets);
  if (!f || !f(p->procs->client, n, bytes)) FSRefuse();
  return 0;
}

QSInt32 HSubsVector(FSParser *p, QSInt32) {
  QSInt32 len = 0;
  const char *t = FSReadNameOrString(p, &len);
  auto f = FSSlot<FSProcBytes>(p, FSSlotSubsVector);
  if (!f || !f(p->procs->client, len, reinterpret_cast<const unsigned char *>(t))) FSRefuse();
  return 0;
}

// The client gets a bracketed sequence on one slot: -1 before the first name, then the names with
// their indexes, then the total. For two names that is -1, entries 0 and 1, and finally 2.
QSInt32 HPGFArray(FSParser *p, QSInt32) {
  if (FSScanToken(p) != FSTokOpen) FSRaise(FSParseSyntax);
  FSCallInt(p, FSSlotPGFArray, -1);
  auto f = FSSlot<FSProcIndexName>(p, FSSlotPGFName);
  QSInt32 n = 0;
  for (;;) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokClose) break;
    if (k != FSTokLiteral) FSRaise(FSParseSyntax);
    if (!f || !f(p->procs->client, n++, FSTokenText(p))) FSRefuse();
  }
  FSCallInt(p, FSSlotPGFArray, n);
  return 0;
}

// Valid only for font kind 4 with the value 0. It reports through the same client slot as
// HFontType, and charstring type 1 matches what HFontType stores for a 0.
QSInt32 HPGFontType(FSParser *p, QSInt32) {
  QSInt32 t = FSReadInteger(p);
  if (p->fontKind != 4 || t != 0) FSRaise(FSParseSyntax);
  FSCallInt(p, FSSlotFontType, 1000);
  FSRecord(p)->h.charstringType = 1;
  return 0;
}

// ---- Multiple-master (Blend) handlers ----

// One value per master from [ ... ], stored at a position of each block.
QSInt32 HBlend(FSParser *p, QSInt32 off) {
  QSFixed v[FSMaxMasters];
  QSInt32 n = FSReadFixedArray(p, v, FSMaxMasters);
  // The array must have exactly one value per master; v[i] goes to the same field of master i. Too
  // many and too few raise different errors.
  if (n > FSMasters(p)) FSRaise(FSParseMasterLimit);
  if (n < FSMasters(p)) FSRaise(FSParseSyntax);
  for (QSInt32 i = 0; i < n; ++i) At<QSFixed>(&FSMaster(p, i), off) = v[i];
  return 0;
}

// The standard widths have one more bracket level than the other blended numbers, as in [[80 120]]
// for two masters. The outer pair is taken off here and HBlend reads the inner array.
QSInt32 HBlendStd(FSParser *p, QSInt32 off) {
  if (FSScanToken(p) != FSTokOpen) FSRaise(FSParseSyntax);
  HBlend(p, off);
  if (FSScanToken(p) != FSTokClose) FSRaise(FSParseSyntax);
  return 0;
}

QSInt32 HBlendForceBold(FSParser *p, QSInt32) {
  if (FSScanToken(p) != FSTokOpen) FSRaise(FSParseSyntax);
  for (QSInt32 i = 0;; ++i) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokClose) break;
    if (k != FSTokExec || i >= FSMasters(p)) FSRaise(FSParseSyntax);
    // Uses the same 2 or 3 coding as HForceBold. A list shorter than the number of masters is
    // accepted, and the remaining masters keep the value copied from master 0.
    FSMaster(p, i).forceBold = 2 | FSParseBoolean(FSTokenText(p));
  }
  return 0;
}

// Reads inner arrays of one value per master: [ [m0 m1 ..] [..] ].
QSInt32 ReadPerMaster(FSParser *p, QSFixed (*out)[FSMaxMasters], QSInt32 maxRows) {
  if (FSScanToken(p) != FSTokOpen) FSRaise(FSParseSyntax);
  QSInt32 rows = 0;
  for (;;) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokClose) return rows;
    if (k != FSTokOpen) FSRaise(FSParseSyntax);
    if (rows >= maxRows) FSRaise(FSParseSyntax);
    QSInt32 n = 0;
    for (;;) {
      k = FSScanToken(p);
      if (k == FSTokClose) break;
      if (k != FSTokNumber || n >= FSMaxMasters) FSRaise(FSParseMasterLimit);
      out[rows][n++] = FSTokenFixed(p);
    }
    if (n != FSMasters(p)) FSRaise(FSParseMasterLimit);
    ++rows;
  }
}

// Snap arrays per master: 0 StemSnapH, 1 StemSnapV.
QSInt32 HBlendSnap(FSParser *p, QSInt32 vertical) {
  QSFixed rows[FSMaxStems][FSMaxMasters];
  QSInt32 n = ReadPerMaster(p, rows, FSMaxStems);
  QSInt16 &count = vertical ? FSRecord(p)->h.stemSnapVCount : FSRecord(p)->h.stemSnapHCount;
  // The count in the header is shared by all masters, so the blended list may not be shorter than
  // the plain one. A longer list raises the count, which is sound because every master gets all n
  // entries.
  if (n < count) FSRaise(FSParseMasterLimit);
  for (QSInt32 i = 0; i < n; ++i)
    for (QSInt32 m = 0; m < FSMasters(p); ++m)
      (vertical ? FSMaster(p, m).stemSnapV : FSMaster(p, m).stemSnapH)[i] = rows[i][m];
  // Stored after the copy, when each master has its values; rows[i][m] has been turned into entry
  // i of master m.
  count = (QSInt16)n;
  return 0;
}

// Zones per master: pairs of inner arrays (bottoms, then tops).
QSInt32 HBlendZones(FSParser *p, QSInt32 which) {
  QSFixed rows[2 * FSMaxZones][FSMaxMasters];
  QSInt32 n = ReadPerMaster(p, rows, 2 * FSMaxZones);
  if (n & 1) FSRaise(FSParseMasterLimit);
  bool family = which >= 2;
  FSType1PrivateHeader &h = FSRecord(p)->h;
  QSInt32 count = family ? h.familyZoneCount : h.zoneCount;
  QSUns32 mask = family ? h.familyBottomMask : h.bottomMask;
  QSInt32 first = 0;
  // HZones puts the BlueValues zones first, with zone 0 a bottom zone, and the OtherBlues zones
  // after them. The search therefore starts at 1 and stops at the next bottom zone: with 3 zones
  // and mask 5 it passes zone 1 and finds zone 2.
  if (which & 1) {
    first = 1;
    while (first < count && !(mask & (1u << first))) ++first;
  }
  for (QSInt32 z = 0; z < n / 2; ++z) {
    QSInt32 zone = first + z;
    // A blended array may not reach past the zones already counted.
    if (zone >= count || (!(which & 1) && zone >= 2 && (mask & (1u << zone)))) FSRaise(FSParseMasterLimit);
    for (QSInt32 m = 0; m < FSMasters(p); ++m) {
      QSFixed(*zones)[2] = family ? FSMaster(p, m).familyZones : FSMaster(p, m).blueZones;
      // The second row of a pair holds the tops and the first the bottoms, stored top first as in
      // HZones.
      zones[zone][0] = rows[2 * z + 1][m];
      zones[zone][1] = rows[2 * z][m];
    }
  }
  return 0;
}

// Four rows, one per box edge, each with a value for every master. This overwrites the copies of
// master 0's box made by OnBlendInfoBegin.
QSInt32 HBlendFontBBox(FSParser *p, QSInt32) {
  QSFixed rows[4][FSMaxMasters];
  if (ReadPerMaster(p, rows, 4) != 4) FSRaise(FSParseSyntax);
  for (QSInt32 m = 0; m < FSMasters(p); ++m)
    for (int i = 0; i < 4; ++i) FSMaster(p, m).fontBBox[i] = rows[i][m];
  return 0;
}

// Sends the array to the client one call per value, with the master index, instead of storing it
// in the record.
QSInt32 HBlendInfoSlot(FSParser *p, QSInt32 slot) {
  QSFixed v[FSMaxMasters];
  QSInt32 n = FSReadFixedArray(p, v, FSMaxMasters);
  auto f = FSSlot<FSProcMasterFixed>(p, slot);
  for (QSInt32 i = 0; i < n; ++i)
    if (!f || !f(p->procs->client, i, v[i])) FSRefuse();
  return 0;
}

// ---- CIDFont handlers ----

QSInt32 HXUID(FSParser *p, QSInt32) {
  if (FSScanToken(p) != FSTokOpen) FSRaise(FSParseSyntax);
  QSInt32 v[16], n = 0;
  for (;;) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokClose) break;
    if (n >= 16) FSRaise(FSParseSyntax);
    if (k == FSTokHexString) {
      QSUns32 x = 0;
      // Characters that are not hex digits, such as spaces, are passed over, and '>' ends the
      // string. <1F4> gives 500. Beyond eight digits only the low 32 bits remain.
      for (const char *c = FSTokenText(p); *c != '>'; ++c) {
        int d = *c >= '0' && *c <= '9'   ? *c - '0'
                : *c >= 'a' && *c <= 'f' ? *c - 'a' + 10
                : *c >= 'A' && *c <= 'F' ? *c - 'A' + 10
                                         : -1;
        if (d >= 0) x = x << 4 | (QSUns32)d;
      }
      v[n++] = (QSInt32)x;
    } else if (k == FSTokNumber) {
      v[n++] = FSParseInteger(FSTokenText(p));
    } else {
      FSRaise(FSParseSyntax);
    }
  }
  auto f = FSSlot<FSProcXUID>(p, FSSlotXUID);
  if (!f || !f(p->procs->client, n, v)) FSRefuse();
  FSScanToken(p);
  return 0;
}

void OnPrivateBegin(FSParser *p);
void OnPrivateBegin(FSParser *p) { p->privateBegun = true; }

// Gives every master a complete set of hints before the Blend Private keys are stored, so a key
// missing from Blend keeps its plain value. The flag lets this run once; a second run would
// overwrite blended values already read.
void OnBlendPrivateBegin(FSParser *p) {
  if (p->blendPrivateHookRun) return;
  p->blendPrivateHookRun = true;
  FSType1Master &m0 = FSMaster(p);
  // Fills in the width found by HErode only where no standard width was stored. This comes before
  // the copy so that the other masters receive it too.
  if (p->defaultStemWidth) {
    if (m0.stdHW == 0) m0.stdHW = p->defaultStemWidth;
    if (m0.stdVW == 0) m0.stdVW = p->defaultStemWidth;
  }
  for (QSInt32 i = 1; i < FSMasters(p); ++i) {
    FSType1Master &m = FSMaster(p, i);
    QSFixed box[4];
    // The struct copy below would replace the master's own bounding box, which Blend FontInfo
    // handling may already have set, so the box is saved and put back.
    std::memcpy(box, m.fontBBox, sizeof box);
    m = m0;  // every hint value of master 0
    std::memcpy(m.fontBBox, box, sizeof box);
  }
}

// Starts each master with the plain FontBBox, which HBlendFontBBox may then replace. Like the
// private hook it runs once, so boxes already blended are not reset.
void OnBlendInfoBegin(FSParser *p) {
  if (p->blendInfoHookRun) return;
  p->blendInfoHookRun = true;
  for (QSInt32 i = 1; i < FSMasters(p); ++i)
    std::memcpy(FSMaster(p, i).fontBBox, FSMaster(p).fontBBox, sizeof(QSFixed) * 4);
}

// MOFF offsets are applied to a master block, by HFxMaster and HBlend, HOFF offsets to the record
// header, by HFxHeader, HI16 and HI32. Mixing them up compiles but writes to the wrong field.
#define MOFF(f) ((QSInt32)offsetof(FSType1Master, f))
#define HOFF(f) ((QSInt32)offsetof(FSType1PrivateHeader, f))

// Each table sorted by byte value.
const KeyEntry kPrivate[] = {
    {"BlueFuzz", HFxMaster, MOFF(blueFuzz)},
    {"BlueScale", HFxMaster, MOFF(blueScale)},
    {"BlueShift", HFxMaster, MOFF(blueShift)},
    {"BlueValues", HZones, 0},
    {"CDV", HI16, HOFF(cdv)},
    {"Erode", HErode, 0},
    {"ExpansionFactor", HFxHeader, HOFF(expansionFactor)},
    {"FamilyBlues", HZones, 2},
    {"FamilyOtherBlues", HZones, 3},
    {"ForceBold", HForceBold, 0},
    {"ForceBoldThreshold", HFxHeader, HOFF(forceBoldThreshold)},
    {"LanguageGroup", HI16, HOFF(languageGroup)},
    {"NDV", HI16, HOFF(ndv)},
    {"OtherBlues", HZones, 1},
    {"PGFontID", HSlotInt, FSSlotPGFontID},
    {"RndStemUp", HRndStemUp, 0},
    {"RunInt", HSlotText, FSSlotRunInt},
    {"SDBytes", HSlotInt, FSSlotSDBytes},
    {"StdHW", HSnap, 2},
    {"StdVW", HSnap, 3},
    {"StemSnapH", HSnap, 0},
    {"StemSnapV", HSnap, 1},
    {"SubrCount", HSlotInt, FSSlotSubrCount},
    {"SubrMapOffset", HSlotInt, FSSlotSubrMapOffset},
    {"UniqueID", HI32, HOFF(uniqueID)},
    {"defaultSidebearingX", HFxMaster, MOFF(defaultSidebearingX)},
    {"defaultSidebearingY", HFxMaster, MOFF(defaultSidebearingY)},
    {"defaultWidthX", HFxMaster, MOFF(defaultWidthX)},
    {"defaultWidthY", HFxMaster, MOFF(defaultWidthY)},
    {"gSubNumberBias", HI16, HOFF(gSubNumberBias)},
    {"initialRandomSeed", HFxHeader, HOFF(initialRandomSeed)},
    {"lenBuildCharArray", HI16, HOFF(lenBuildCharArray)},
    {"lenIV", HI16, HOFF(lenIV)},
    {"nominalWidthX", HFxMaster, MOFF(nominalWidthX)},
    {"subroutineNumberBias", HI16, HOFF(subroutineNumberBias)},
};

// Blend counterparts of kPrivate entries. The selectors and offsets have the same meaning there,
// but the handlers expect one value per master.
const KeyEntry kBlendPrivate[] = {
    {"BlueFuzz", HBlend, MOFF(blueFuzz)},
    {"BlueScale", HBlend, MOFF(blueScale)},
    {"BlueShift", HBlend, MOFF(blueShift)},
    {"BlueValues", HBlendZones, 0},
    {"FamilyBlues", HBlendZones, 2},
    {"FamilyOtherBlues", HBlendZones, 3},
    {"ForceBold", HBlendForceBold, 0},
    {"OtherBlues", HBlendZones, 1},
    {"StdHW", HBlendStd, MOFF(stdHW)},
    {"StdVW", HBlendStd, MOFF(stdVW)},
    {"StemSnapH", HBlendSnap, 0},
    {"StemSnapV", HBlendSnap, 1},
    {"defaultSidebearingX", HBlend, MOFF(defaultSidebearingX)},
    {"defaultSidebearingY", HBlend, MOFF(defaultSidebearingY)},
    {"defaultWidthX", HBlend, MOFF(defaultWidthX)},
    {"defaultWidthY", HBlend, MOFF(defaultWidthY)},
    {"nominalWidthX", HBlend, MOFF(nominalWidthX)},
};

const KeyEntry kBlendInfo[] = {
    {"FontBBox", HBlendFontBBox, 0},
    {"ItalicAngle", HBlendInfoSlot, FSSlotBlendItalicAngle},
    {"UnderlinePosition", HBlendInfoSlot, FSSlotBlendUnderlinePosition},
    {"UnderlineThickness", HBlendInfoSlot, FSSlotBlendUnderlineThickness},
};

// FontName and PrimogenitalFontName share a slot, so the client gets both through the same
// callback. UniqueID goes to the client here, while the one in kPrivate is stored in the header.
const KeyEntry kType1[] = {
    {"AccentEncoding", HEncoding, 1},
    {"BlendAxisTypes", HBlendAxisTypes, 0},
    {"BlendDesignMap", HBlendDesignMap, 0},
    {"BlendDesignPositions", HBlendDesignPositions, 0},
    {"CDevProc", HCDevProc, 0},
    {"CharOffsets", HCharOffsets, 0},
    {"Encoding", HEncoding, 0},
    {"FamilyName", HSlotText, FSSlotFamilyName},
    {"FontBBox", HFontBBox, 0},
    {"FontMatrix", HFontMatrix, 0},
    {"FontName", HSlotText, FSSlotFontName},
    {"FontType", HFontType, 0},
    {"FullName", HSlotText, FSSlotFullName},
    {"ItalicAngle", HSlotFixed, FSSlotItalicAngle},
    {"Notice", HSlotText, FSSlotNotice},
    {"PGFArray", HPGFArray, 0},
    {"PGFontType", HPGFontType, 0},
    {"PaintType", HI16, HOFF(paintType)},
    {"PrimogenitalFontName", HSlotText, FSSlotFontName},
    {"StrokeWidth", HFxHeader, HOFF(strokeWidth)},
    {"SubsVector", HSubsVector, 0},
    {"UnderlinePosition", HSlotFixed, FSSlotUnderlinePosition},
    {"UnderlineThickness", HSlotFixed, FSSlotUnderlineThickness},
    {"UniqueID", HSlotInt, FSSlotUniqueID},
    {"Weight", HSlotText, FSSlotWeight},
    {"WeightVector", HWeightVector, 0},
    {"isFixedPitch", HSlotBool, FSSlotFixedPitch},
    {"version", HVersion, 0},
};

// CIDFontName fills the main font name slot, and FontName has a slot of its own. FontType and
// CIDFontType share HFontType and differ only in the argument.
const KeyEntry kCIDFont[] = {
    {"CIDCount", HSlotInt, FSSlotCIDCount},
    {"CIDFontName", HSlotText, FSSlotFontName},
    {"CIDFontType", HFontType, 1},
    {"CIDFontVersion", HSlotInt, FSSlotCIDFontVersion},
    {"CIDMapOffset", HSlotInt, FSSlotCIDMapOffset},
    {"FDArray", FSKeyFDArray, 0},
    {"FDBytes", HSlotInt, FSSlotFDBytes},
    {"FontBBox", HFontBBox, 0},
    {"FontMatrix", HFontMatrix, 0},
    {"FontName", HSlotText, FSSlotFDFontName},
    {"FontType", HFontType, 0},
    {"FullName", HSlotText, FSSlotFullName},
    {"GDBytes", HSlotInt, FSSlotGDBytes},
    {"HostSupport", HSlotText, FSSlotHostSupport},
    {"Notice", HSlotText, FSSlotNotice},
    {"Ordering", HSlotText, FSSlotOrdering},
    {"PaintType", HI16, HOFF(paintType)},
    {"Registry", HSlotText, FSSlotRegistry},
    {"Supplement", HSlotInt, FSSlotSupplement},
    {"UIDBase", HSlotInt, FSSlotUIDBase},
    {"UnderlinePosition", HSlotFixed, FSSlotUnderlinePosition},
    {"UnderlineThickness", HSlotFixed, FSSlotUnderlineThickness},
    {"XUID", HXUID, 0},
};
}  // namespace

// The count comes from sizeof, so t must be the array itself and not a pointer to it.
#define TABLE(t, hook) \
  { t, (QSInt32)(sizeof t / sizeof t[0]), hook }
const FSKeyTable FSType1KeyTable = TABLE(kType1, nullptr);
const FSKeyTable FSPrivateKeyTable = TABLE(kPrivate, OnPrivateBegin);
const FSKeyTable FSBlendPrivateKeyTable = TABLE(kBlendPrivate, OnBlendPrivateBegin);
const FSKeyTable FSBlendInfoKeyTable = TABLE(kBlendInfo, OnBlendInfoBegin);
const FSKeyTable FSCIDFontKeyTable = TABLE(kCIDFont, nullptr);

// Binary search, so a table out of order would make existing keys unfindable. lower_bound gives
// the first entry not below the key, which may be a different one: "BlueZ" in kPrivate lands on
// "CDV", and the final comparison turns that into null. A null table also gives null.
const FSKeyEntry *FSFindKey(const FSKeyTable *t, const char *key) {
  if (!t) return nullptr;
  const KeyEntry *end = t->entries + t->count;
  const KeyEntry *e = std::lower_bound(t->entries, end, key,
                                       [](const KeyEntry &a, const char *k) { return FSStrCompare(a.key, k) < 0; });
  return (e != end && FSStrCompare(e->key, key) == 0) ? e : nullptr;
}

// These two make the file-local handlers reachable from outside, with the signature a key table
// entry needs.
QSInt32 FSKeySlotInt(FSParser *p, QSInt32 slot) { return HSlotInt(p, slot); }
QSInt32 FSKeySlotText(FSParser *p, QSInt32 slot) { return HSlotText(p, slot); }

// Checks the order FSFindKey depends on. Equal neighbours fail as well, since only the first of
// two identical keys could ever be found.
bool FSKeyTablesSorted() {
  for (const FSKeyTable *t : {&FSType1KeyTable, &FSPrivateKeyTable, &FSBlendPrivateKeyTable, &FSBlendInfoKeyTable,
                              &FSCIDFontKeyTable, &FSCMapKeyTable})
    for (QSInt32 i = 1; i < t->count; ++i)
      if (FSStrCompare(t->entries[i - 1].key, t->entries[i].key) >= 0) return false;
  return true;
}
