// Operand checks: each checks the operands of its operator on the operand
// stack, converts them and records the operator into the display list.
#include "content_priv.h"
#include "resource_cache_priv.h"

#include "qs_atom.h"
#include "qs_error.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns operands into display-list code: a check reads them from the stack, converts numbers to
// 16.16 and appends the operator's index and values to the code stream. Text items, arrays, image
// entries and path segments go into the items array, and the code holds just their offsets. A path
// grows over several calls, tracked by pathPos and firstSegment in the machine, until a painting
// operator records it. Wrong operands raise an error that leaves the check at once, while surplus
// colours, unusable patterns and a stray compatibility close are merely reported.
[[noreturn]] void Fail(QSErrorCode code) { QSRaiseNoReturn(code); }

const PDContentOperator &Op(PDContentMachine m) { return *PDContentOperatorRow(m->row); }

// Copies the operand before cutting the stack. Operands come off last first, so callers pop in the
// reverse of the written order.
PDOperand Pop(PDContentMachine m) {
  QSInt32 n = PDOperandCount(m);
  if (n == 0) Fail(PDErrContentTooFewOperands);
  PDOperand o = *PDOperandAt(m, n - 1);
  PDOperandsCut(m, n - 1);
  return o;
}

// Checks the number alone; the operands stay on the stack.
void Need(PDContentMachine m, QSInt32 count) {
  if (PDOperandCount(m) < count) Fail(PDErrContentTooFewOperands);
}

// Integers and numbers as 16.16, clamped to the recorded range.
QSFixed ToFixed(const PDOperand &o) {
  if (o.tag == PDOperandInteger) {
    // Integers clamp to whole values: 40000 becomes 32767.0 and -40000 becomes -32768.0.
    if (o.value >= 32767) return (QSFixed)0x7FFF0000;
    if (o.value < -32767) return (QSFixed)0x80000000;
    return (QSFixed)((int64_t)o.value * 65536);
  }
  if (o.tag == PDOperandFixed) {
    // Reals are held to a narrower range than integers, just under 32668 in either direction.
    if (o.value > 0x7F9BFFFD) return 0x7F9BFFFE;
    if (o.value <= (QSInt32)0x80640002) return (QSFixed)0x80640002;
    return o.value;
  }
  Fail(PDErrContentBadOperand);
}

// Name letters take the atom of a name operand and nothing else.
QSAtom NameAtom(const PDOperand &o) {
  if (o.tag != PDOperandName) Fail(PDErrContentBadOperand);
  return (QSAtom)o.value;
}

struct TextItem {
  QSInt16 box[4];
  QSInt32 measured;
  unsigned char zero[8];
  QSUns16 position;
  QSUns16 length;
};
// Items are copied into the array as raw bytes, so the layout must hold no padding: 8 + 4 + 8 + 2
// + 2 = 24.
static_assert(sizeof(TextItem) == 24, "text item layout");

// The box starts as the widest 16-bit range and measured as a fixed starting value. The result is
// the item's offset in the items array, which the code stream records.
QSUns16 AppendTextItem(PDContentMachine m, QSUns16 position, QSUns16 length) {
  TextItem t{{-32768, -32768, 32767, 32767}, 0x7FFFFFFE, {}, position, length};
  return QSByteArrayAppendAligned(PDItems(m), &t, sizeof t);
}

QSUns16 StringLength(PDContentMachine m, QSUns16 position) {
  QSUns16 len = 0;
  PDContentMachineStringAt(m, position, &len);
  return len;
}

// The rows allowed inside a path. Both walks over recorded segments refuse any other, because they
// rely on the row for a segment's size.
bool IsSegmentRow(QSInt16 row) {
  switch (row) {
    case PDOp_c:
    case PDOp_h:
    case PDOp_l:
    case PDOp_m:
    case PDOp_re:
    case PDOp_v:
    case PDOp_y: return true;
    default: return false;
  }
}

// The colour values: at most four, from the bottom, with a warning for more.
QSInt32 ColourCount(PDContentMachine m, QSInt32 available) {
  if (available > 4) {
    PDContentMachineReportError(m, PDErrContentTooManyColours, nullptr);
    return 4;
  }
  return available;
}

// The Pattern resource named by atom: 0 decoded, else the warning's code.
QSErrorCode FindPattern(PDContentMachine m, QSAtom atom) {
  LymObj pat = PDContentMachineFindResource(m, QSAtom_Pattern, atom);
  if (LymObjGetType(pat) == LymTypeNull) return PDErrContentNoPattern;
  // Acquired only to learn whether it decodes, then released at once; the code records the atom,
  // not the cache entry.
  PDResCacheEntry *e = PDResCacheAcquire(QSAtom_Pattern, pat, m);
  if (!e) return PDErrContentBadPattern;
  PDResCacheRelease(e);
  return 0;
}

}  // namespace

void PDOperandPush(PDContentMachine m, QSInt32 value, QSUns16 tag) {
  PDOperand o{value, tag, 0};
  // At most 8,190 operands (65,520 bytes, below the array's 64 KB limit),
  // whatever capacity a compaction left; one more raises 0x40000004.
  constexpr QSUns32 kMostBytes = 8190 * sizeof o;
  QSArray a = m->operands;
  while ((QSUns32)a->count + sizeof o > a->capacity) {
    if ((QSUns32)a->count + sizeof o > kMostBytes) QSRaiseNoReturn(QSErrArrayTooBig);
    // Ordinary growth is used while a whole step stays within the limit.
    if ((QSUns32)a->capacity + a->growBy <= kMostBytes) {
      QSArrayGrow(a);
    } else {
      // A full step would pass the limit, so setting the count to the limit makes the array that
      // large, and the true count is then put back.
      const QSUns16 used = a->count;
      QSArraySetCount(a, (QSUns16)kMostBytes);
      a->count = used;
    }
  }
  std::memcpy(static_cast<char *>(a->data) + a->count, &o, sizeof o);
  a->count = (QSUns16)(a->count + sizeof o);
}

// Keeps the low 16 bits, so offsets above 32767 keep their bit pattern.
void PDRecord16(PDContentMachine m, QSInt32 value) {
  QSInt16 v = (QSInt16)value;
  QSByteArrayAppend16(PDCode(m), &v);
}

void PDRecord32(PDContentMachine m, QSInt32 value) { QSByteArrayAppend32(PDCode(m), &value); }

namespace {

// A path coordinate in 16.16 at the file's full range.
int64_t WideFixed(const PDOperand &o) {
  // Not clamped: 100000 becomes 6553600000, which needs the 64-bit result.
  if (o.tag == PDOperandInteger) return (int64_t)o.value * 65536;
  if (o.tag == PDOperandFixed) return o.value;
  Fail(PDErrContentBadOperand);
}

// x / 2^e, to the nearest, within what 16.16 holds.
QSFixed Scaled(int64_t x, int e) {
  // Adding half the divisor before the shift rounds to the nearest: x = 5 with e = 1 gives (5 + 1)
  // >> 1 = 3. With e = 0 there is no half to add, and the value is only clamped.
  if (e > 0) x = (x + ((int64_t)1 << (e - 1))) >> e;
  return x > 0x7FFF0000 ? (QSFixed)0x7FFF0000 : x < -0x7FFF0000 ? (QSFixed)-0x7FFF0000 : (QSFixed)x;
}

}  // namespace

namespace {

// A cm whose numbers pass what 16.16 holds, M, is recorded as a scaling S
// by a power of two and then M / S: the matrix they make is M, clamped
// only once combined with the CTM. False when the numbers fit.
bool RecordWideConcat(PDContentMachine m, QSInt32 base) {
  // All six numbers are read before anything is recorded, so a bad operand raises with no cm half
  // written. The largest magnitude sets one exponent for the whole matrix.
  int64_t wide[6], most = 0;
  for (int i = 0; i < 6; ++i) {
    wide[i] = WideFixed(*PDOperandAt(m, base + i));
    most = std::max(most, wide[i] < 0 ? -wide[i] : wide[i]);
  }
  int e = 0;
  while (e < PDPathScaleMost && (most >> e) > 0x7FFF0000) ++e;
  // Nothing has been recorded yet, so the caller can go on with the plain form.
  if (e == 0) return false;
  const QSFixed scale[6] = {(QSFixed)(0x10000 << e), 0, 0, (QSFixed)(0x10000 << e), 0, 0};
  // The scaling must come first, because each cm applies before the matrix already in force; the
  // other way round the translation would stay divided. For a largest entry of 100000, e is 2, as
  // 50000 is still too big: a scaling by 4 is recorded, then the matrix with 25000 in that place.
  PDRecord16(m, PDOp_cm);
  for (QSFixed v : scale) PDRecord32(m, v);
  PDRecord16(m, PDOp_cm);
  for (int64_t v : wide) PDRecord32(m, Scaled(v, e));
  return true;
}

}  // namespace

void PDCheckGeneric(PDContentMachine m) {
  const PDContentOperator &op = Op(m);
  QSInt32 n = PDOperandCount(m);
  if (n < op.count) Fail(PDErrContentTooFewOperands);
  // The operator takes the topmost operands; surplus ones below them stay on the stack.
  QSInt32 base = n - op.count;
  if (op.index == PDOp_cm && op.count == 6 && RecordWideConcat(m, base)) {
    PDOperandsCut(m, base);
    return;
  }
  PDRecord16(m, op.index);
  for (QSInt32 i = 0; i < op.count; ++i) {
    const PDOperand o = *PDOperandAt(m, base + i);
    // The signature has one letter per operand, which fixes both the type accepted and the width
    // recorded: 32 bits for f, 16 for the rest.
    char letter = op.signature[i];
    switch (letter) {
      case 'f': PDRecord32(m, ToFixed(o)); break;
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        // The digit is the largest value allowed, so '2' takes 0, 1 or 2.
        if (o.tag != PDOperandInteger) Fail(PDErrContentBadOperand);
        // Negative values would index the action's tables from below.
        if (o.value < 0 || o.value > letter - '0') Fail(PDErrContentOperandRange);
        PDRecord16(m, o.value);
        break;
      case 'i':
      case 'n':
        if (o.tag != PDOperandInteger) Fail(PDErrContentBadOperand);
        // No range check here: the low 16 bits are recorded.
        PDRecord16(m, o.value);
        break;
      case 's':
        if (o.tag != PDOperandString) Fail(PDErrContentBadOperand);
        // A string operand's value is its position in the string store, so the text itself is not
        // copied.
        PDRecord16(m, o.value);
        break;
      case 'a':
        if (o.tag != PDOperandArray) Fail(PDErrContentBadOperand);
        PDRecord16(m, o.value);
        break;
      case 'L':
      case 'F': PDRecord16(m, NameAtom(o)); break;
      case 'X': {
        struct {
          QSUns16 atom, spare;
          QSInt32 handle;
        } item{NameAtom(o), 0, -1};
        // The atom and a handle of -1 go into an aligned item, and the code stream gets the item's
        // offset.
        PDRecord16(m, QSByteArrayAppendAligned(PDItems(m), &item, sizeof item));
        ++m->imageCount;
        break;
      }
      default: Fail(QSErrFailed);
    }
  }
  PDOperandsCut(m, base);
}

// Path coordinates keep the file's range: a path whose coordinates pass
// what 16.16 holds (Type 3 glyphs written a hundred times larger under a
// scaling cm) is recorded divided by a power of two, whose exponent its
// header's flags keep (PDPathScaleMask); painting applies it before the
// port's matrix.
void PDCheckPathSegment(PDContentMachine m) {
  const PDContentOperator &op = Op(m);
  QSInt32 n = PDOperandCount(m);
  if (n < op.count) Fail(PDErrContentTooFewOperands);
  int64_t wide[6] = {};
  // The smallest exponent that brings every coordinate of this segment within range; it starts at
  // 0 and only rises.
  int need = 0;
  for (QSInt32 i = n - op.count, k = 0; i < n && k < 6; ++i, ++k) {
    wide[k] = WideFixed(*PDOperandAt(m, i));
    const int64_t mag = wide[k] < 0 ? -wide[k] : wide[k];
    while (need < PDPathScaleMost && (mag >> need) > 0x7FFF0000) ++need;
  }
  QSArray items = PDItems(m);
  bool opened = false;
  // A negative pathPos means no path is open. The header is 12 zeroed bytes: box in 0 to 7, flags
  // at 8, length at 10.
  if (m->pathPos < 0) {
    m->pathPos = QSByteArrayAppendAligned(items, nullptr, 12);
    opened = true;
  }
  QSInt16 row = op.index;
  QSUns16 at = QSByteArrayAppend16(items, &row);
  if (opened) m->firstSegment = at;
  // Found only after the appends above, since growing the array can move its data.
  unsigned char *header = static_cast<unsigned char *>(items->data) + m->pathPos;
  QSUns16 flags;
  std::memcpy(&flags, header + 8, 2);
  int e = (flags & PDPathScaleMask) >> PDPathScaleShift;
  if (need > e) {
    // The segments recorded so far follow the new exponent.
    unsigned char *base = static_cast<unsigned char *>(items->data);
    // Stops at the new segment's row, whose coordinates are not yet written and are scaled further
    // down.
    for (QSUns32 p = (QSUns32)m->firstSegment; p + 2 <= at;) {
      QSInt16 r;
      std::memcpy(&r, base + p, 2);
      const PDContentOperator *seg = PDContentOperatorRow(r);
      if (!seg || !IsSegmentRow(r)) Fail(PDErrContentBadPathSegment);
      for (QSInt32 k = 0; k < seg->count && p + 6 + 4u * (QSUns32)k <= at; ++k) {
        QSFixed v;
        std::memcpy(&v, base + p + 2 + 4 * k, 4);
        // These values were already divided by 2^e, so only the difference is applied: going from
        // exponent 1 to 3 divides them by 4.
        v = Scaled(v, need - e);
        std::memcpy(base + p + 2 + 4 * k, &v, 4);
      }
      p += 2u + 4u * (QSUns32)seg->count;
    }
    // The exponent never drops within a path, so later small segments are divided by it too and
    // all share one scale.
    e = need;
    flags = (QSUns16)((flags & ~PDPathScaleMask) | (e << PDPathScaleShift));
    std::memcpy(header + 8, &flags, 2);
  }
  for (QSInt32 k = 0; k < op.count && k < 6; ++k) {
    // Appended last, because growth here may leave header stale.
    QSFixed v = Scaled(wide[k], e);
    QSByteArrayAppend32(items, &v);
  }
  PDOperandsCut(m, n - op.count);
}

void PDContentCheckPaintWith(PDContentMachine m, QSUns16 flags) {
  // Painting without an open path records nothing.
  if (m->pathPos < 0) return;
  QSArray items = PDItems(m);
  unsigned char *base = static_cast<unsigned char *>(items->data);
  unsigned char *header = base + m->pathPos;
  const QSInt16 box[4] = {-32768, -32768, 32767, 32767};
  std::memcpy(header, box, 8);
  QSUns16 oldFlags, length;
  std::memcpy(&oldFlags, header + 8, 2);
  std::memcpy(&length, header + 10, 2);
  oldFlags |= flags;
  // The length starts at zero and takes in every byte from the first segment to the end of the
  // array, so nothing else may be appended to the items while a path is open.
  length = (QSUns16)(length + items->count - m->firstSegment);
  std::memcpy(header + 8, &oldFlags, 2);
  std::memcpy(header + 10, &length, 2);
  // Every segment is checked before the path is recorded. A row is 2 bytes plus 4 for each
  // coordinate, so a line takes 10 and a curve with six numbers 26.
  for (QSUns32 at = (QSUns32)m->firstSegment; at < items->count;) {
    if (at + 2 > items->count) Fail(PDErrContentBadPathSegment);
    QSInt16 row;
    std::memcpy(&row, base + at, 2);
    const PDContentOperator *seg = PDContentOperatorRow(row);
    if (!seg || !IsSegmentRow(row)) Fail(PDErrContentBadPathSegment);
    for (QSInt32 i = 0; i < seg->count; ++i)
      if (seg->signature[i] != 'f') Fail(PDErrContentBadOperand);
    at += 2u + 4u * (QSUns32)seg->count;
  }
  PDRecord16(m, PDOp_Path);
  PDRecord16(m, m->pathPos);
  // Both marks are cleared so that the next segment opens a new path.
  m->pathPos = -1;
  m->firstSegment = -1;
}

void PDCheckPaint(PDContentMachine m) {
  QSUns16 flags = Op(m).paintFlags;
  QSInt32 n = PDOperandCount(m);
  // A clip operator leaves its mark on top of the stack; it is turned into a flag here, so the
  // clip belongs to the path being painted.
  if (n > 0 && PDOperandAt(m, n - 1)->tag == PDOperandClip) {
    flags |= PDOperandAt(m, n - 1)->value == PDOp_W ? PDPathClipWinding : PDPathClipEvenOdd;
    PDOperandsCut(m, n - 1);
  }
  PDContentCheckPaintWith(m, flags);
}

// Records nothing itself: the pushed row tells PDCheckPaint which clip rule to apply.
void PDCheckClip(PDContentMachine m) { PDOperandPush(m, Op(m).index, PDOperandClip); }

void PDCheckColour(PDContentMachine m) {
  QSInt32 count = ColourCount(m, PDOperandCount(m));
  QSInt32 values[4];
  // Values are converted before the stack is cleared and before any code is recorded. With five
  // numbers, the bottom four are used.
  for (QSInt32 i = 0; i < count; ++i) values[i] = ToFixed(*PDOperandAt(m, i));
  PDOperandsClear(m);
  PDRecord16(m, Op(m).index);
  // The count is recorded because the number of values varies.
  PDRecord16(m, count);
  for (QSInt32 i = 0; i < count; ++i) PDRecord32(m, values[i]);
}

void PDCheckPatternColour(PDContentMachine m) {
  QSInt32 n = PDOperandCount(m);
  if (n == 0) {
    PDContentMachineReportError(m, PDErrContentTooFewOperands, nullptr);
    return;
  }
  bool named = PDOperandAt(m, n - 1)->tag == PDOperandName;
  // Atom 0 stands for no name; the values alone are then recorded and no pattern is looked up.
  QSAtom atom = named ? (QSAtom)PDOperandAt(m, n - 1)->value : 0;
  QSInt32 count = ColourCount(m, named ? n - 1 : n);
  PDOperand values[4];
  for (QSInt32 i = 0; i < count; ++i) values[i] = *PDOperandAt(m, i);
  QSFixed fixed[4];
  for (QSInt32 i = 0; i < count; ++i) fixed[i] = ToFixed(values[i]);
  PDOperandsClear(m);
  if (named) {
    // A pattern that is missing or does not decode drops the operator: the operands are already
    // cleared and no code has been written.
    QSErrorCode problem = FindPattern(m, atom);
    if (problem) {
      PDContentMachineReportError(m, problem, problem == PDErrContentNoPattern ? QSAtomGetString(atom) : nullptr);
      return;
    }
  }
  PDRecord16(m, Op(m).index);
  PDRecord16(m, atom);
  PDRecord16(m, count);
  for (QSInt32 i = 0; i < count; ++i) PDRecord32(m, fixed[i]);
}

void PDCheckTextShow(PDContentMachine m) {
  PDOperand str = Pop(m);
  if (str.tag != PDOperandString) Fail(PDErrContentBadOperand);
  QSUns16 item = AppendTextItem(m, (QSUns16)str.value, StringLength(m, (QSUns16)str.value));
  PDRecord16(m, Op(m).index);
  if (Op(m).index == PDOp_DoubleQuote) {
    // The operands were written word spacing, character spacing, string, so they pop in reverse;
    // the code still gets the word spacing first and the text item last.
    PDOperand ac = Pop(m);
    PDOperand aw = Pop(m);
    QSFixed w = ToFixed(aw), c = ToFixed(ac);
    PDRecord32(m, w);
    PDRecord32(m, c);
  }
  PDRecord16(m, item);
}

void PDCheckTextArray(PDContentMachine m) {
  PDOperand arr = Pop(m);
  if (arr.tag != PDOperandArray) Fail(PDErrContentBadOperand);
  // The length is 0 because an array keeps its own element count in its header.
  QSUns16 item = AppendTextItem(m, (QSUns16)arr.value, 0);
  PDRecord16(m, Op(m).index);
  PDRecord16(m, item);
}

void PDCheckArrayOpen(PDContentMachine m) { PDOperandPush(m, 0, PDOperandMark); }

void PDCheckArrayClose(PDContentMachine m) {
  QSInt32 n = PDOperandCount(m);
  if (n == 0) return;
  // Searches down from the top, so the innermost open bracket is the one closed.
  QSInt32 mark = n - 1;
  while (mark >= 0 && PDOperandAt(m, mark)->tag != PDOperandMark) --mark;
  if (mark < 0) Fail(PDErrContentBadOperand);
  QSArray items = PDItems(m);
  // Four zeroed bytes, with the count filled in later. It is kept as an offset because the appends
  // below can move the data.
  QSUns16 header = QSByteArrayAppendAligned(items, nullptr, 4);
  for (QSInt32 i = mark + 1; i < n; ++i) {
    QSUns16 tag = PDOperandAt(m, i)->tag;
    if (tag != PDOperandInteger && tag != PDOperandFixed && tag != PDOperandString) {
      // An element that is not a number or string drops the whole array and every other operand,
      // without an error.
      PDOperandsClear(m);
      return;
    }
  }
  QSUns16 count = 0;
  for (QSInt32 i = mark + 1; i < n; ++i) {
    PDOperand o = *PDOperandAt(m, i);
    QSInt32 value = o.tag == PDOperandString ? o.value : ToFixed(o);
    QSUns16 tag = o.tag == PDOperandString ? (QSUns16)PDOperandString : (QSUns16)PDOperandFixed;
    QSUns16 spare = 0;
    // Each element takes 8 bytes: value, tag and spare. An array of three, header included, takes
    // 4 + 24 = 28.
    QSByteArrayAppend32(items, &value);
    QSByteArrayAppend16(items, &tag);
    QSByteArrayAppend16(items, &spare);
    ++count;
  }
  std::memcpy(static_cast<char *>(items->data) + header, &count, 2);
  // The mark goes with the elements, and the finished array takes their place as one operand.
  PDOperandsCut(m, mark);
  PDOperandPush(m, header, PDOperandArray);
}

void PDCheckDash(PDContentMachine m) {
  Need(m, 2);
  QSInt32 n = PDOperandCount(m);
  PDRecord16(m, Op(m).index);
  PDOperand arr = *PDOperandAt(m, n - 2);
  if (arr.tag != PDOperandArray) Fail(PDErrContentBadOperand);
  const unsigned char *item = static_cast<const unsigned char *>(PDContentMachineItemAt(m, (QSUns16)arr.value, 4));
  if (!item) Fail(PDErrContentBadOperand);
  QSUns16 count;
  std::memcpy(&count, item, 2);
  if (count > 11) Fail(PDErrContentDashTooLong);
  bool allZero = true;
  for (QSUns16 i = 0; i < count; ++i) {
    QSInt32 value;
    QSUns16 tag;
    std::memcpy(&value, item + 4 + 8 * i, 4);
    // The tag follows its 4-byte value: for i = 1 the value is at 12 and the tag at 16. Strings
    // are refused here, though arrays may hold them.
    std::memcpy(&tag, item + 8 + 8 * i, 2);
    if (tag != PDOperandFixed) Fail(PDErrContentBadOperand);
    if (value < 0) Fail(PDErrContentBadDashElement);
    if (value != 0) allZero = false;
  }
  // An empty array passes; one whose elements are all zero does not.
  if (count > 0 && allZero) Fail(PDErrContentBadDashElement);
  PDRecord16(m, arr.value);
  QSFixed phase = ToFixed(*PDOperandAt(m, n - 1));
  // ToFixed gives 0x80000000 for integers below -32767, so such a phase is refused and not used at
  // its clamped value.
  if (phase == (QSFixed)0x80000000 || phase == 0x7FFFFFFF) Fail(PDErrContentValueRange);
  PDRecord32(m, phase);
  PDOperandsCut(m, n - 2);
}

namespace {
void CheckLimitedValue(PDContentMachine m, bool miter) {
  Need(m, 1);
  QSInt32 n = PDOperandCount(m);
  PDRecord16(m, Op(m).index);
  QSFixed v = ToFixed(*PDOperandAt(m, n - 1));
  // A miter limit must be at least 1.0, the others at least 0: 0.5 is refused as a miter limit but
  // accepted as a line width.
  if (v == 0x7FFFFFFF || (miter ? v < 0x10000 : v < 0)) Fail(PDErrContentValueRange);
  PDRecord32(m, v);
  PDOperandsCut(m, n - 1);
}
}  // namespace

void PDCheckFlatness(PDContentMachine m) { CheckLimitedValue(m, false); }
void PDCheckLineWidth(PDContentMachine m) { CheckLimitedValue(m, false); }
void PDCheckMiterLimit(PDContentMachine m) { CheckLimitedValue(m, true); }

void PDCheckString(PDContentMachine m) {
  Need(m, 1);
  QSInt32 n = PDOperandCount(m);
  PDRecord16(m, Op(m).index);
  PDOperand s = *PDOperandAt(m, n - 1);
  if (s.tag != PDOperandString) Fail(PDErrContentBadOperand);
  PDRecord16(m, s.value);
  PDOperandsCut(m, n - 1);
}

void PDCheckCompatOpen(PDContentMachine m) { ++m->compatDepth; }

void PDCheckCompatClose(PDContentMachine m) {
  if (--m->compatDepth < 0) {
    // Put back to zero so that a stray close does not cancel a later open.
    m->compatDepth = 0;
    PDContentMachineReportError(m, PDErrContentStrayEX, nullptr);
  }
}

// Clears the whole stack, so leftover operands do not reach the next operator.
void PDCheckIgnored(PDContentMachine m) { PDOperandsClear(m); }
