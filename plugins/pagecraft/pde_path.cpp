// Path elements: their data, paint flags, box, copies and resources.
#include "pde_path.h"

#include <cstdint>
#include <cstring>

#include "pc_host.h"
#include "pde_clip.h"

namespace {

// The flags of PDEElementCopy.
constexpr QSUns32 kCopyWithoutGState = 1;
// Ignored when kCopyWithoutGState is also set, because Copy leaves its lambda before it looks at
// this bit.
constexpr QSUns32 kCopyClip = 2;

constexpr QSFixed kSqrt2 = 92682;        // in 16.16
constexpr QSFixed kThinOutset = 0x4000;  // a quarter unit
// Operand words after each op code, indexed by the code. The largest count, 6, is also the size of
// v in PointsBox, so a longer operator needs both changed.
constexpr QSInt32 kOperands[kPDEPathOpCount] = {2, 2, 6, 4, 4, 4, 0};

// No points: every point widens it.
constexpr QSFixedRect kEmptyBox = {0x7FFFFFFF, INT32_MIN, INT32_MIN, 0x7FFFFFFF};

PDEPathRec *Rec(PDEObject o) { return reinterpret_cast<PDEPathRec *>(o); }

// Gate of the exported calls: a handle that is not a path raises before its record is touched.
PDEPathRec *CheckPath(PDEObject o) {
  if (PDEObjectValidate(o) != kPDEPath) PDERaise(PDEErrBadParm);
  return Rec(o);
}

// Sums are formed in 64 bits and clamped here. A plain 32-bit sum near the limit would wrap and
// turn the box inside out.
QSFixed Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (QSFixed)v;
}

// The box of the points the data name, control points included; the empty
// box when there are none.
QSFixedRect PointsBox(const unsigned char *data, QSInt32 length, bool *any) {
  QSFixedRect box = kEmptyBox;
  *any = false;
  auto widen = [&](QSFixed x, QSFixed y) {
    if (x < box.left) box.left = x;
    if (x > box.right) box.right = x;
    if (y < box.bottom) box.bottom = y;
    if (y > box.top) box.top = y;
    *any = true;
  };
  QSInt32 pos = 0;
  auto word = [&] {
    // Read through memcpy, since the data are raw bytes with no promise of alignment.
    QSInt32 w;
    std::memcpy(&w, data + pos, sizeof w);
    pos += 4;
    return w;
  };
  while (pos < length) {
    if (length - pos < 4) PDERaise(PDEErrPathOperands);
    const QSInt32 code = word();
    if (code < 0 || code >= kPDEPathOpCount) PDERaise(PDEErrBadParm);
    const QSInt32 n = kOperands[code];
    // Compares whole words left with words needed: 12 bytes left give 3, too few for a rectangle's
    // 4, so it raises before reading past the end.
    if ((length - pos) / 4 < n) PDERaise(PDEErrPathOperands);
    QSFixed v[6];
    for (QSInt32 i = 0; i < n; ++i) v[i] = word();
    if (code == kPDERect) {
      widen(v[0], v[1]);
      // Operands are x, y, width and height, so this is the opposite corner. Negative sizes work
      // because widen takes both minimum and maximum: x 10 with width -4 gives left 6 and right
      // 10.
      widen(Saturate((int64_t)v[0] + v[2]), Saturate((int64_t)v[1] + v[3]));
    } else {
      for (QSInt32 i = 0; i < n; i += 2) widen(v[i], v[i + 1]);
    }
  }
  return box;
}

// The element's box from its data, grown by the stroke's reach and taken
// through the element matrix. Bad data leave the empty box.
void ComputeBox(PDEPathRec *p) {
  // Stored before parsing, because PointsBox can raise part way and the previous box would
  // otherwise remain.
  p->elem.bbox = kEmptyBox;
  bool any = false;
  QSFixedRect box = PointsBox(static_cast<const unsigned char *>(p->data), p->data ? p->dataLength : 0, &any);
  if (!any) return;
  const PDEGraphicState *gs = p->elem.gstate;
  // Half the line width times the square root of 2, the reach of a square corner. A width of 2.0
  // gives 1.0 * 1.414, so 1.414 units on each side. Without a state or a positive width the small
  // fixed outset applies.
  const QSFixed o = gs && gs->lineWidth > 0 ? PDEFixedMul(gs->lineWidth / 2, kSqrt2) : kThinOutset;
  box.left = Saturate((int64_t)box.left - o);
  box.bottom = Saturate((int64_t)box.bottom - o);
  box.right = Saturate((int64_t)box.right + o);
  box.top = Saturate((int64_t)box.top + o);
  // Runs after the outset, so the matrix scales the stroke's reach along with the points.
  if (!PDEMatrixIsIdentity(&p->elem.matrix))
    PC_SUPPORT(FixedMatrixTransformRect, QSFixedMatrixTransformRect)(&box, &p->elem.matrix, &box);
  p->elem.bbox = box;
}

void Destroy(PDEObject o) {
  PDEPathRec *p = Rec(o);
  void *data = p->data;
  p->data = nullptr;
  p->dataLength = 0;
  PDEMemFree(data);
  PDEElementFree(o);
}

QSBool Dump(PDEObject, QSInt32, PDEObjectDumpProc, void *) { return true; }

// The box is rebuilt from the data, not transformed from the old box, so repeated matrix changes
// do not add up.
void SetMatrix(PDEObject o, const QSFixedMatrix *m) {
  Rec(o)->elem.matrix = *m;
  ComputeBox(Rec(o));
}

// The second lambda runs only when a step raises and releases the half-built copy. The data are
// duplicated, so the two paths can be changed separately.
PDEObject Copy(PDEObject o, QSUns32 flags) {
  const PDEPathRec *from = Rec(o);
  PDEPath c = PDEPathCreate();
  PDEDuring(
      [&] {
        PDEPathRec *to = Rec(c);
        if (from->data && from->dataLength > 0) {
          to->data = PDEMemAlloc((QSUns32)from->dataLength);
          std::memcpy(to->data, from->data, (size_t)from->dataLength);
          to->dataLength = from->dataLength;
        }
        to->paintOp = from->paintOp;
        to->elem.matrix = from->elem.matrix;
        to->elem.bbox = from->elem.bbox;
        // Leaves only the lambda; the copy, with its data, matrix and box, is still returned.
        if (flags & kCopyWithoutGState) return;
        if (from->elem.gstate) PDEElementSetGState(c, from->elem.gstate, sizeof(PDEGraphicState));
        if (flags & kCopyClip) PDEElementSetClip(c, from->elem.clip);
      },
      [&] { PDERelease(c); });
  return c;
}

QSBool EnumResources(PDEObject o, PDEEnumResourcesProc proc, void *clientData) {
  if (!proc) PDERaise(PDEErrBadParm);
  const PDEPathRec *p = Rec(o);
  if (!PDEGStateEnumResources(p->elem.gstate, o, proc, clientData)) return false;
  return p->elem.clip ? PDEClipEnumResources(p->elem.clip, proc, clientData) : true;
}

const PDEObjectProcs kPathProcs = {Destroy, nullptr, nullptr, Dump, SetMatrix, Copy, EnumResources, nullptr};

}  // namespace

PDEPath QSCALL PDEPathCreate(void) {
  PDEPath p = PDEObjectNew(kPDEPath, sizeof(PDEPathRec), &kPathProcs);
  PDEMatrixSetIdentity(&Rec(p)->elem.matrix);
  Rec(p)->elem.bbox = kEmptyBox;
  return p;
}

// The new block is allocated and filled before the old one is freed, so a caller may pass the
// path's own data. Malformed data raise from ComputeBox after they have been stored.
void QSCALL PDEPathSetData(PDEPath path, const void *data, QSInt32 length) {
  PDEPathRec *p = CheckPath(path);
  if (!data || length <= 0) PDERaise(PDEErrBadParm);
  void *copy = PDEMemAlloc((QSUns32)length);
  std::memcpy(copy, data, (size_t)length);
  void *old = p->data;
  p->data = copy;
  p->dataLength = length;
  PDEMemFree(old);
  ComputeBox(p);
}

// The result is the full stored length, whatever was copied, so a null buffer asks for the size.
// With 40 bytes stored, a buffer of 64 gets 40 bytes and 24 zeros, and one of 16 gets the first
// 16; both calls return 40.
QSInt32 QSCALL PDEPathGetData(PDEPath path, void *buffer, QSInt32 size) {
  const PDEPathRec *p = CheckPath(path);
  if (!buffer) return p->dataLength;
  if (size < 0) PDERaise(PDEErrBadParm);
  const QSInt32 n = p->dataLength < size ? p->dataLength : size;
  if (n > 0) std::memcpy(buffer, p->data, (size_t)n);
  if (size > n) std::memset(static_cast<char *>(buffer) + n, 0, (size_t)(size - n));
  return p->dataLength;
}

void QSCALL PDEPathSetPaintOp(PDEPath path, PDEPaintOp op) {
  PDEPathRec *p = CheckPath(path);
  const PDEPaintOp old = p->paintOp;
  p->paintOp = op;
  if ((old & kPDEStroke) && op != kPDEStroke) ComputeBox(p);
}

PDEPaintOp QSCALL PDEPathGetPaintOp(PDEPath path) { return CheckPath(path)->paintOp; }
