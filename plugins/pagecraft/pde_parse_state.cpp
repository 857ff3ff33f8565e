// The parser's graphics and text state: the record, q and Q, and the
// operators that change the matrix, line attributes, colours, ExtGState
// and text state.
#include <cmath>
#include <cstring>

#include "pagecraft.h"
#include "pc_host.h"
#include "pde_clip.h"
#include "pde_colorspace.h"
#include "pde_errors.h"
#include "pde_parse.h"
#include "pde_rescache.h"

namespace {

// Handlers for the content operators that change state. Each pops its operands from the parser and
// writes to the current PDEParseGState, the top of p->gstateStack, which Save and Restore push and
// pop. Text geometry and the CTM are held as doubles, and Round derives the 16.16 fields from
// them, so rounding errors don't build up from one operator to the next. matrixStale tells
// PDEParseRenderMatrixExact to rebuild its cached scale part. Records share colour spaces,
// ExtGStates and clips by reference count, so a clip is copied before it is changed.
QSAtom Atom(const char *text) { return PC_CORE(AtomFromString, QSCoreAtomFromStringProc)(text); }

// p->gstate mirrors the last entry of p->gstateStack; Save and Restore must update both together.
PDEParseGState *Cur(PDEContentParser *p) { return p->gstate; }

// Resources /category /name, the null object when any step is missing.
LymObj Resource(PDEContentParser *p, QSAtom category, QSAtom name) {
  LymObj none = PC_LYM(LymObjGetNull)();
  if (PC_LYM(LymObjGetType)(p->resources) != LymTypeDict) return none;
  LymObj dict = PC_LYM(LymDictGetValue)(p->resources, category);
  if (PC_LYM(LymObjGetType)(dict) != LymTypeDict) return none;
  return PC_LYM(LymDictGetValue)(dict, name);
}

// The name the contents give a resource is kept for writing back.
void KeepName(QSAtom category, QSAtom name, LymObj value) {
  if (PC_LYM(LymObjGetType)(value) != LymTypeNull) PDEResCacheAddName(category, name, value);
}

bool IsNull(LymObj obj) { return PC_LYM(LymObjGetType)(obj) == LymTypeNull; }

// Takes over the caller's reference to space and acquires none itself. Callers create the new
// space first, so if creation raises, the old one is still in place.
void SetSpace(PDEColorSpec &spec, PDEColorSpace space) {
  PDERelease(reinterpret_cast<PDEObject>(spec.space));
  spec.space = space;
}

// The reference points into the current record, so it must not be kept across a Save or Restore.
PDEColorSpec &Spec(PDEContentParser *p, bool stroke) { return stroke ? Cur(p)->gs.strokeColor : Cur(p)->gs.fillColor; }

QSUns32 SpaceFlag(bool stroke) { return stroke ? kPDEStrokeCSpaceSet : kPDEFillCSpaceSet; }
QSUns32 ColorFlag(bool stroke) { return stroke ? kPDEStrokeColorSet : kPDEFillColorSet; }

// The depth check comes before the copy, so a refused q allocates nothing. If the insert raises,
// the copy is freed and p->gstate still points at the old record, because it is switched only
// after the insert has succeeded.
void Save(PDEContentParser *p, const char *) {
  if (PDEPtrListCount(p->gstateStack) >= PDEParseMaxSaveDepth) PDERaise(PDEErrLimit);
  PDEParseGState *copy = PDEParseGStateCopy(Cur(p));
  PDEDuring([&] { PDEPtrListInsert(p->gstateStack, PDEPtrListCount(p->gstateStack), copy); },
            [&] { PDEParseGStateFree(copy); });
  p->gstate = copy;
  p->lastKind = 0;
}

void Restore(PDEContentParser *p, const char *) {
  const QSInt32 n = PDEPtrListCount(p->gstateStack);
  // The bottom record can't be popped, so p->gstate has a live record even when the contents hold
  // more Q than q.
  if (n <= 1) PDERaise(PDEErrBadParm);
  PDEParseGStateFree(Cur(p));
  PDEPtrListRemove(p->gstateStack, n - 1);
  // n is still the count before removal, so the new top is at n - 2: with three records, index 2
  // goes and index 1 becomes current.
  p->gstate = static_cast<PDEParseGState *>(PDEPtrListGet(p->gstateStack, n - 2));
  p->lastKind = 0;
}

// The 16.16 fields from the exact ones, each rounded once.
void Round(PDEParseGState *g) {
  PDEParseMatrixToFixed(&g->exactCtm, &g->ctm);
  PDEParseMatrixToFixed(&g->exactLine, &g->lineMatrix);
  g->textX = PDEParseFixedOf(g->exactX);
  g->textY = PDEParseFixedOf(g->exactY);
  g->horizScale = PDEParseFixedOf(g->exactHorizScale);
  g->rise = PDEParseFixedOf(g->exactRise);
  g->leading = PDEParseFixedOf(g->exactLeading);
  g->fontSize = PDEParseFixedOf(g->exactFontSize);
}

void Concat(PDEContentParser *p, const char *) {
  PDEParseMatrix m;
  PDEParsePopRealMatrix(p, &m);
  // The new matrix applies first and the old CTM after it. With a CTM that scales by 2, "1 0 0 1
  // 10 0 cm" gives h = 10 * 2 + 0 = 20.
  PDEParseMatrixConcat(&Cur(p)->exactCtm, &Cur(p)->exactCtm, &m);
  Round(Cur(p));
}

void LineWidth(PDEContentParser *p, const char *) {
  // PDEParseGStateNew fills these attributes with defaults but sets no flags, so the flag bit is
  // what tells a value given by the contents from a default. The handlers below follow the same
  // pattern.
  Cur(p)->gs.lineWidth = PDEParsePopNumber(p);
  Cur(p)->gs.flags |= kPDELineWidthSet;
}
void LineCap(PDEContentParser *p, const char *) {
  Cur(p)->gs.lineCap = PDEParsePopInt(p);
  Cur(p)->gs.flags |= kPDELineCapSet;
}
void LineJoin(PDEContentParser *p, const char *) {
  Cur(p)->gs.lineJoin = PDEParsePopInt(p);
  Cur(p)->gs.flags |= kPDELineJoinSet;
}
void MiterLimit(PDEContentParser *p, const char *) {
  Cur(p)->gs.miterLimit = PDEParsePopNumber(p);
  Cur(p)->gs.flags |= kPDEMiterLimitSet;
}
void Flatness(PDEContentParser *p, const char *) {
  Cur(p)->gs.flatness = PDEParsePopNumber(p);
  Cur(p)->gs.flags |= kPDEFlatnessSet;
}
void Intent(PDEContentParser *p, const char *) {
  Cur(p)->gs.renderIntent = PDEParsePopName(p, 1);
  Cur(p)->gs.flags |= kPDERenderIntentSet;
}

// [ n1 ... nk ] phase d. An array longer than the record holds is refused
// rather than cut, so that a write-back never changes the pattern.
void Dash(PDEContentParser *p, const char *) {
  // Operands come off the top, so the phase is first, then the closing bracket, which sits on the
  // stack as a name operand, then the lengths from last to first.
  const QSFixed phase = PDEParsePopNumber(p);
  const PDEOperand *close = PDEParseOperandAt(p, p->operands.count - 1);
  if (close->type != kPDEOperandName) PDERaise(PDEErrBadOperand);
  PDEParsePop(p);
  QSFixed values[PDEDashMax];
  QSInt32 n = 0;
  for (;;) {
    const PDEOperand *item = PDEParseOperandAt(p, p->operands.count - 1);
    if (item->type == kPDEOperandName) {
      PDEParsePop(p);
      break;
    }
    // Tested before the store, so exactly PDEDashMax lengths still fit.
    if (n == PDEDashMax) PDERaise(PDEErrLimit);
    values[n++] = PDEParsePopNumber(p);
  }
  // The record is touched only after the whole array has been read, so a refused array leaves the
  // old pattern intact.
  PDEGraphicState &gs = Cur(p)->gs;
  gs.dashPhase = phase;
  gs.dashCount = n;
  // Undoes the reversed popping and zeroes unused slots. For "[3 5] 2 d" values holds 5, 3, so
  // dash becomes 3, 5, 0 and so on. An empty array gives a count of 0 with the flag still set.
  for (QSInt32 i = 0; i < PDEDashMax; ++i) gs.dash[i] = i < n ? values[n - 1 - i] : 0;
  gs.flags |= kPDEDashSet;
}

void ExtGState(PDEContentParser *p, const char *) {
  const QSAtom name = PDEParsePopName(p, 1);
  LymObj dict = Resource(p, Atom("ExtGState"), name);
  KeepName(Atom("ExtGState"), name, dict);
  // Created before the old one is released, so a raise here leaves the record with a valid
  // reference.
  PDEExtGState made = PDEExtGStateCreate(&dict);
  PDERelease(reinterpret_cast<PDEObject>(Cur(p)->gs.extGState));
  Cur(p)->gs.extGState = made;
}

void SetColorSpace(PDEContentParser *p, bool stroke) {
  const QSAtom name = PDEParsePopName(p, 1);
  LymObj found = Resource(p, gPCAtoms[PCAtomColorSpace], name);
  KeepName(gPCAtoms[PCAtomColorSpace], name, found);
  // A resource of that name wins; only when there is none is the name itself taken as the colour
  // space, as in "/DeviceRGB cs".
  PDEColorSpace space = IsNull(found) ? PDEColorSpaceCreateFromName(name) : PDEColorSpaceCreateFromLymObj(&found);
  SetSpace(Spec(p, stroke), space);
  Cur(p)->gs.flags |= SpaceFlag(stroke);
}
void FillSpace(PDEContentParser *p, const char *) { SetColorSpace(p, false); }
void StrokeSpace(PDEContentParser *p, const char *) { SetColorSpace(p, true); }

// count must not exceed 4, the size of values. The numbers are popped and the space created before
// the record changes; the operator sets both space and colour, so both flags go up.
void DeviceColor(PDEContentParser *p, bool stroke, QSInt32 count, QSInt32 family) {
  QSFixed values[4];
  PDEParsePopNumbers(p, values, count);
  PDEColorSpec &spec = Spec(p, stroke);
  SetSpace(spec, PDEColorSpaceCreateFromName(gPCAtoms[family]));
  for (QSInt32 i = 0; i < count; ++i) spec.value[i] = values[i];
  Cur(p)->gs.flags |= SpaceFlag(stroke) | ColorFlag(stroke);
}
void FillGray(PDEContentParser *p, const char *) { DeviceColor(p, false, 1, PCAtomDeviceGray); }
void StrokeGray(PDEContentParser *p, const char *) { DeviceColor(p, true, 1, PCAtomDeviceGray); }
void FillRGB(PDEContentParser *p, const char *) { DeviceColor(p, false, 3, PCAtomDeviceRGB); }
void StrokeRGB(PDEContentParser *p, const char *) { DeviceColor(p, true, 3, PCAtomDeviceRGB); }
void FillCMYK(PDEContentParser *p, const char *) { DeviceColor(p, false, 4, PCAtomDeviceCMYK); }
void StrokeCMYK(PDEContentParser *p, const char *) { DeviceColor(p, true, 4, PCAtomDeviceCMYK); }

// sc, scn and their stroking twins: components, and a pattern name on top.
void SetColor(PDEContentParser *p, bool stroke) {
  PDEColorSpec &spec = Spec(p, stroke);
  PDERelease(reinterpret_cast<PDEObject>(spec.pattern));
  spec.pattern = nullptr;
  // Slots that get no operand below must read as zero, not as the previous colour's components.
  std::memset(spec.value, 0, sizeof spec.value);
  // The count test keeps the index from going to -1 when there are no operands. If the name has no
  // Pattern resource, pattern stays null.
  if (p->operands.count > 0 && p->operands.items[p->operands.count - 1].type == kPDEOperandName) {
    const QSAtom name = PDEParsePopName(p, 1);
    LymObj found = Resource(p, Atom("Pattern"), name);
    KeepName(Atom("Pattern"), name, found);
    if (!IsNull(found)) spec.pattern = PDEPatternCreate(&found);
  }
  // Components are read in place from the bottom of the stack, so value[0] is the first one
  // written. Operands past the eighth are ignored.
  const QSInt32 n = p->operands.count < 8 ? p->operands.count : 8;
  for (QSInt32 i = 0; i < n; ++i) {
    const PDEOperand &item = p->operands.items[i];
    // Integers must be scaled to 16.16, while reals already are. 1 becomes 65536; 40000 would
    // overflow the multiplication and is held at 0x7FFFFFFF, and -40000 at 0x80000000.
    if (item.type == kPDEOperandInt)
      spec.value[i] = item.value > 32767 ? 0x7FFFFFFF : item.value < -32768 ? (QSFixed)0x80000000u : item.value * 65536;
    else if (item.type == kPDEOperandReal)
      spec.value[i] = item.value;
    else
      PDERaise(PDEErrBadParm);
  }
  Cur(p)->gs.flags |= SpaceFlag(stroke) | ColorFlag(stroke);
}
void FillColor(PDEContentParser *p, const char *) { SetColor(p, false); }
void StrokeColor(PDEContentParser *p, const char *) { SetColor(p, true); }

// Text state.
void BeginText(PDEContentParser *p, const char *) {
  // Only the line matrix and position are reset; font, spacing, leading and rise carry over from
  // one text object to the next. The cache goes stale because its scale part is built from the
  // line matrix.
  PDEParseGState *g = Cur(p);
  PDEParseMatrixSetIdentity(&g->exactLine);
  g->exactX = g->exactY = 0;
  Round(g);
  g->positionMoved = 0;
  g->matrixStale = 1;
}

void EndText(PDEContentParser *p, const char *) {
  PDEParseGState *g = Cur(p);
  if (g->clipText) {
    // The clip may be shared with records saved by q; adding to it directly would also clip the
    // state that Q brings back.
    PDEParseMakeClipPrivate(g);
    PDEClipAddElem(g->clip, 0x7FFFFFFF, g->clipText);
    PDERelease(g->clipText);
    // Nulled so that neither a second ET nor PDEParseGStateFree releases it again.
    g->clipText = nullptr;
  }
  g->positionMoved = 0;
}

void CharSpacing(PDEContentParser *p, const char *) {
  Cur(p)->charSpacing = PDEParsePopNumber(p);
  Cur(p)->textFlags |= kPDETextCharSpacingSet;
}
void WordSpacing(PDEContentParser *p, const char *) {
  Cur(p)->wordSpacing = PDEParsePopNumber(p);
  Cur(p)->textFlags |= kPDETextWordSpacingSet;
}
void RenderMode(PDEContentParser *p, const char *) {
  Cur(p)->renderMode = PDEParsePopInt(p);
  Cur(p)->textFlags |= kPDETextRenderModeSet;
}
void HorizScale(PDEContentParser *p, const char *) {
  // The operand is a percentage: "50 Tz" stores 0.5, which Round turns into 32768.
  Cur(p)->exactHorizScale = PDEParsePopReal(p) / 100;
  Round(Cur(p));
  Cur(p)->matrixStale = 1;
}
void Leading(PDEContentParser *p, const char *) {
  // Stored negated so that NextLine can use it directly as ty: "12 TL" stores -12, and T* then
  // moves down by 12.
  Cur(p)->exactLeading = -PDEParsePopReal(p);
  Round(Cur(p));
}
void Font(PDEContentParser *p, const char *) {
  // The size lies on top of the name, so it must be popped first. Only the name is recorded; no
  // font is looked up here.
  const double size = PDEParsePopReal(p);
  const QSAtom name = PDEParsePopName(p, 1);
  Cur(p)->exactFontSize = size;
  Cur(p)->fontName = name;
  Round(Cur(p));
  Cur(p)->matrixStale = 1;
}
void Rise(PDEContentParser *p, const char *) {
  // No need to set matrixStale: the rise enters only the translation, which is worked out on every
  // call.
  Cur(p)->exactRise = PDEParsePopReal(p);
  Round(Cur(p));
}

// Line matrix := [1 0 0 1 tx ty] x line matrix.
void MoveLine(PDEParseGState *g, double tx, double ty) {
  PDEParseMatrix &l = g->exactLine;
  // The offset is measured in the line matrix's own units. With a scale of 2 and an origin at 100,
  // 700, "0 -12 Td" gives h = 100 and v = 700 - 24 = 676.
  l.h += l.a * tx + l.c * ty;
  l.v += l.b * tx + l.d * ty;
  // The position returns to the start of the line, dropping any advance made since. a to d are
  // unchanged, so the cached scale part stays valid.
  g->exactX = l.h;
  g->exactY = l.v;
  Round(g);
  g->positionMoved = 0;
}
void MoveText(PDEContentParser *p, const char *) {
  // ty is on top of the stack; the declarators run left to right, so their order matters.
  const double ty = PDEParsePopReal(p), tx = PDEParsePopReal(p);
  MoveLine(Cur(p), tx, ty);
}
void MoveTextLeading(PDEContentParser *p, const char *) {
  const double ty = PDEParsePopReal(p), tx = PDEParsePopReal(p);
  // Kept without the sign change that TL makes: "0 -12 TD" and "12 TL" both leave -12. MoveLine
  // does the rounding.
  Cur(p)->exactLeading = ty;
  MoveLine(Cur(p), tx, ty);
}
void TextMatrix(PDEContentParser *p, const char *) {
  PDEParseGState *g = Cur(p);
  // Replaces the line matrix instead of multiplying into it, so successive Tm operators don't
  // accumulate.
  PDEParsePopRealMatrix(p, &g->exactLine);
  g->exactX = g->exactLine.h;
  g->exactY = g->exactLine.v;
  Round(g);
  g->positionMoved = 0;
  g->matrixStale = 1;
}
// The leading starts at zero, so until TL or TD sets it, T* only returns to the start of the same
// line.
void NextLine(PDEContentParser *p, const char *) { MoveLine(Cur(p), 0, Cur(p)->exactLeading); }

// W and W*: the next painting operator makes its path a clip.
void ClipNonZero(PDEContentParser *p, const char *) { Cur(p)->pendingClip = kPDEClipNonZero; }
// Both operators write the same field, so the later of W and W* counts.
void ClipEvenOdd(PDEContentParser *p, const char *) { Cur(p)->pendingClip = kPDEClipEvenOdd; }

}  // namespace

// sc and scn share a handler, as do SC and SCN, because SetColor treats the pattern name as
// optional.
const PDEParseOpEntry kPDEParseStateOps[] = {
    {"q", Save},         {"Q", Restore},       {"cm", Concat},      {"w", LineWidth},        {"J", LineCap},
    {"j", LineJoin},     {"M", MiterLimit},    {"d", Dash},         {"ri", Intent},          {"i", Flatness},
    {"gs", ExtGState},   {"cs", FillSpace},    {"CS", StrokeSpace}, {"sc", FillColor},       {"SC", StrokeColor},
    {"scn", FillColor},  {"SCN", StrokeColor}, {"g", FillGray},     {"G", StrokeGray},       {"rg", FillRGB},
    {"RG", StrokeRGB},   {"k", FillCMYK},      {"K", StrokeCMYK},   {"BT", BeginText},       {"ET", EndText},
    {"Tc", CharSpacing}, {"Tw", WordSpacing},  {"Tz", HorizScale},  {"TL", Leading},         {"Tf", Font},
    {"Tr", RenderMode},  {"Ts", Rise},         {"Td", MoveText},    {"TD", MoveTextLeading}, {"Tm", TextMatrix},
    {"T*", NextLine},    {"W", ClipNonZero},   {"W*", ClipEvenOdd},
};
const QSInt32 kPDEParseStateOpCount = (QSInt32)(sizeof kPDEParseStateOps / sizeof kPDEParseStateOps[0]);

PDEParseGState *PDEParseGStateNew(void) {
  // Zeroed memory matters: if a create call below raises, PDEParseGStateFree runs on a half-filled
  // record and must find null, not garbage, in the rest.
  auto *g = static_cast<PDEParseGState *>(PDEMemCallocRaise(1, sizeof(PDEParseGState)));
  PDEParseMatrixSetIdentity(&g->exactCtm);
  PDEParseMatrixSetIdentity(&g->exactLine);
  PDEParseMatrixSetIdentity(&g->exactRender);
  // Left at zero, this would collapse the text matrix to no width until the first Tz.
  g->exactHorizScale = 1;
  Round(g);
  PDEMatrixSetIdentity(&g->renderCache);
  // PDF's defaults, the values a writer starts from; no flag is set.
  g->gs.lineWidth = QSFixedOne;
  g->gs.miterLimit = 10 * QSFixedOne;
  g->gs.flatness = QSFixedOne;
  g->gs.renderIntent = -1;
  g->horizScale = QSFixedOne;
  g->fontName = -1;
  g->matrixStale = 1;
  PDEDuring(
      [&] {
        g->gs.fillColor.space = PDEColorSpaceCreateFromName(gPCAtoms[PCAtomDeviceGray]);
        g->gs.strokeColor.space = PDEColorSpaceCreateFromName(gPCAtoms[PCAtomDeviceGray]);
        // clipOwned stays 0, so the first change to this clip makes a copy too.
        g->clip = PDEClipCreate();
      },
      [&] { PDEParseGStateFree(g); });
  return g;
}

void PDEParseGStateFree(PDEParseGState *g) {
  if (!g) return;
  PDEGStateReleaseRefs(&g->gs);
  PDERelease(reinterpret_cast<PDEObject>(g->clip));
  PDERelease(g->clipText);
  PDEMemFree(g);
}

PDEParseGState *PDEParseGStateCopy(const PDEParseGState *from) {
  auto *g = static_cast<PDEParseGState *>(PDEMemAlloc(sizeof(PDEParseGState)));
  *g = *from;
  // The struct assignment copied the pointers without counting them. Each shared object needs its
  // own reference, or freeing both records would release it twice.
  PDEGStateAcquireRefs(&g->gs);
  if (g->clip) PDEAcquire(reinterpret_cast<PDEObject>(g->clip));
  // No reference is taken, so text gathered for clipping stays with the source record.
  g->clipText = nullptr;
  // The copy shares its clip and must duplicate it before a change. The source can keep its own
  // flag, as Restore makes it current again only after this copy is freed.
  g->clipOwned = 0;
  return g;
}

// Call before any change to g->clip. The first call swaps the shared clip for a copy; later calls
// return at once until the record is copied again.
void PDEParseMakeClipPrivate(PDEParseGState *g) {
  if (g->clipOwned) return;
  PDEClip copy = PDEClipCopy(g->clip);
  PDERelease(reinterpret_cast<PDEObject>(g->clip));
  g->clip = copy;
  g->clipOwned = 1;
}

void PDEParseRenderMatrixExact(PDEParseGState *g, PDEParseMatrix *out) {
  if (g->matrixStale) {
    // The result is [size * scale 0 0 size 0 rise] times the line matrix, placed at the current
    // position; the CTM isn't included. Size 12, "50 Tz", rise 3 and a plain line matrix at 100,
    // 700 give a = 6, d = 12, h = 100, v = 703.
    const double sx = g->exactFontSize * g->exactHorizScale;
    const PDEParseMatrix &l = g->exactLine;
    PDEParseMatrix &r = g->exactRender;
    r.a = sx * l.a;
    r.b = sx * l.b;
    r.c = g->exactFontSize * l.c;
    r.d = g->exactFontSize * l.d;
    // Only a to d are cached, since the position can change without matrixStale being set; h and v
    // are filled in below for each call.
    r.h = r.v = 0;
    PDEParseMatrixToFixed(&r, &g->renderCache);
    g->matrixStale = 0;
  }
  *out = g->exactRender;
  out->h = g->exactX + g->exactRise * g->exactLine.c;
  out->v = g->exactY + g->exactRise * g->exactLine.d;
}

void PDEParseRenderMatrix(PDEParseGState *g, QSFixedMatrix *out) {
  PDEParseMatrix m;
  // Rounding comes last, so position and rise are summed as doubles and rounded once.
  PDEParseRenderMatrixExact(g, &m);
  PDEParseMatrixToFixed(&m, out);
}

QSFixed PDEParseFixedOf(double v) {
  const double r = std::nearbyint(v * 65536);
  // Written as a negated test so that NaN, for which every ordering comparison is false, lands
  // here and becomes 0. Larger values saturate: 40000 * 65536 exceeds the range and gives
  // 0x7FFFFFFF. Both range checks must precede the cast, which is undefined for values out of
  // range.
  if (!(r < 2147483647.0)) return r != r ? 0 : 0x7FFFFFFF;
  if (r < -2147483648.0) return (QSFixed)0x80000000u;
  return (QSFixed)r;
}

void PDEParseMatrixToFixed(const PDEParseMatrix *m, QSFixedMatrix *out) {
  out->a = PDEParseFixedOf(m->a);
  out->b = PDEParseFixedOf(m->b);
  out->c = PDEParseFixedOf(m->c);
  out->d = PDEParseFixedOf(m->d);
  out->h = PDEParseFixedOf(m->h);
  out->v = PDEParseFixedOf(m->v);
}

void PDEParseMatrixSetIdentity(PDEParseMatrix *m) { *m = PDEParseMatrix{1, 0, 0, 1, 0, 0}; }

void PDEParseMatrixConcat(PDEParseMatrix *out, const PDEParseMatrix *outer, const PDEParseMatrix *inner) {
  const PDEParseMatrix &o = *outer, &i = *inner;
  // Built in a local first, so out may be the same matrix as outer or inner; Concat relies on this
  // when it updates the CTM in place.
  const PDEParseMatrix r = {i.a * o.a + i.b * o.c, i.a * o.b + i.b * o.d,       i.c * o.a + i.d * o.c,
                            i.c * o.b + i.d * o.d, i.h * o.a + i.v * o.c + o.h, i.h * o.b + i.v * o.d + o.v};
  *out = r;
}
