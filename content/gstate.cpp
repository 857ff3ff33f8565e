// The graphics-state stack and the actions of the general state operators
// (q, Q, cm, w, J, j, M, d, ri, i, gs), which change the current entry and,
// when the run draws, pass the change to the port.
#include "content_priv.h"
#include "text_priv.h"
#include "gport.h"
#include "pd_model.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "resource_cache_priv.h"
#include "image_priv.h"

namespace {

// State actions update the current entry whether or not this holds; it only decides if the port
// hears of the change.
bool Drawing(PDContentMachine m) { return (m->playSwitches & PDPlayDraw) && m->port; }
GPort *Port(PDContentMachine m) { return static_cast<GPort *>(m->port); }

// The count at which this run's (or nested form's) states begin.
QSInt32 BaseLevel(PDContentMachine m) { return m->gstack == m->ownStack ? 1 : m->savedDepth + 1; }

// A callback that returns zero sets stopped rather than raising, so the action that called it
// still finishes.
void Element(PDContentMachine m, QSInt32 key) {
  if ((m->playSwitches & PDPlayElements) && m->elementProc && !m->elementProc(m, key, 0, 0, m->procData))
    m->stopped = 1;
}

void WarnInText(PDContentMachine m, const char *op) {
  if (m->gstate->textDepth == 1) PDContentMachineReportError(m, PDErrContentQInText, op);
}

// The push comes first because it can raise at the stack limit; the port then has no save without
// a matching entry. gstate has to be fetched again, since the new top is a different element.
void ActSave(PDContentMachine m) {
  WarnInText(m, "q");
  PDGStatePush(m->gstack);
  m->gstate = PDGStateTop(m->gstack);
  if (Drawing(m)) GPortGSave(Port(m));
  Element(m, 6);
}

void ActRestore(PDContentMachine m) {
  WarnInText(m, "Q");
  // Checked before anything is popped, so a surplus Q changes neither the stack nor the port. On
  // the run's own stack the base is 1: after one q the count is 2, the first Q brings it back to 1
  // and a second one raises. In a nested form the base keeps Q from popping the caller's states.
  if ((QSInt32)m->gstack->count <= BaseLevel(m)) QSRaiseNoReturn(PDErrContentNestedDepth);
  --m->gstack->count;
  m->gstate = PDGStateTop(m->gstack);
  if (Drawing(m)) GPortGRestore(Port(m));
  Element(m, 7);
}

void ActConcat(PDContentMachine m) {
  QSFixedMatrix op;
  op.a = PDContentMachineRead32(m), op.b = PDContentMachineRead32(m);
  op.c = PDContentMachineRead32(m), op.d = PDContentMachineRead32(m);
  op.h = PDContentMachineRead32(m), op.v = PDContentMachineRead32(m);
  // The entry keeps the product, while the port is handed the operand alone, because it
  // concatenates onto its own matrix.
  QSFixedMatrixConcat(&m->gstate->ctm, &m->gstate->ctm, &op);
  if (Drawing(m)) {
    GPortMatrix pm{op.a, op.b, op.c, op.d, op.h, op.v};
    GPortConcatMatrix(Port(m), &pm, 0);
  }
}

void ActLineWidth(PDContentMachine m) {
  m->gstate->lineWidth = PDContentMachineRead32(m);
  if (Drawing(m)) GPortSetLineWidth(Port(m), m->gstate->lineWidth);
}

void ActLineCap(PDContentMachine m) {
  m->gstate->lineCap = PDContentMachineRead16(m);
  if (Drawing(m)) GPortSetLineCap(Port(m), m->gstate->lineCap);
}

void ActLineJoin(PDContentMachine m) {
  m->gstate->lineJoin = PDContentMachineRead16(m);
  if (Drawing(m)) GPortSetLineJoin(Port(m), m->gstate->lineJoin);
}

void ActMiterLimit(PDContentMachine m) {
  m->gstate->miterLimit = PDContentMachineRead32(m);
  if (Drawing(m)) GPortSetMiterLimit(Port(m), m->gstate->miterLimit);
}

void ActDash(PDContentMachine m) {
  QSUns16 pos = (QSUns16)PDContentMachineRead16(m);
  QSFixed phase = PDContentMachineRead32(m);
  // The item is looked up twice: first for the 4 bytes that hold the count, then for its full
  // size. Three elements need 4 + 8 * 3 = 28 bytes. More than 11 elements, or an item that fails
  // either lookup, gives an empty dash array, with the phase still set.
  auto *item = static_cast<const unsigned char *>(PDContentMachineItemAt(m, pos, 4));
  QSUns16 count = 0;
  if (item) std::memcpy(&count, item, 2);
  if (count > 11 || !PDContentMachineItemAt(m, pos, (QSUns16)(4 + 8 * count))) count = 0;
  PDGState *g = m->gstate;
  g->dashPhase = phase;
  g->dashCount = (QSInt16)count;
  // Elements lie 8 bytes apart and the first 4 bytes of each are taken.
  for (QSUns16 i = 0; i < count; ++i) std::memcpy(&g->dash[i], item + 4 + 8 * i, 4);
  if (Drawing(m)) GPortSetDash(Port(m), phase, count, g->dash);
}

// Intent and flatness are only stored in the entry; these two actions pass nothing to the port.
void ActIntent(PDContentMachine m) { m->gstate->intent = (QSAtom)PDContentMachineRead16(m); }
void ActFlatness(PDContentMachine m) { m->gstate->flatness = PDContentMachineRead32(m); }

void ActExtGState(PDContentMachine m) {
  QSAtom name = (QSAtom)PDContentMachineRead16(m);
  LymObj obj = PDContentMachineFindResource(m, QSAtom_ExtGState, name);
  if (LymObjGetType(obj) == LymTypeNull) {
    PDContentMachineReportError(m, PDErrContentNoExtGState, QSAtomGetString(name));
    return;
  }
  PDResCacheEntry *e = PDResCacheAcquire(QSAtom_ExtGState, obj, m);
  if (!e) {
    PDContentMachineReportError(m, PDErrContentBadExtGState, nullptr);
    return;
  }
  auto *r = reinterpret_cast<PDExtGStateRecord *>(e);
  QS_DURING
    if (r->hasSA) {
      m->gstate->strokeAdjust = r->sa;
      if (Drawing(m)) GPortSetStrokeAdjust(Port(m), r->sa);
    }
    if (r->hasOP) {
      m->gstate->overprint = r->op;
      if (Drawing(m)) GPortSetOverprint(Port(m), r->op);
    }
    // A port call may raise, so the acquired entry is released on this path as well before the
    // error goes on.
    QS_HANDLER
    PDResCacheRelease(e);
    QS_RERAISE();
  QS_END_HANDLER
  PDResCacheRelease(e);
}

void ResetColor(PDStateColor *c) {
  std::memset(c, 0, sizeof *c);
  c->tint = 0x10000;
}

}  // namespace

// The limit is tested before the array is touched, so a refused push leaves the stack as it was.
void PDGStatePush(QSArray stack) {
  if (stack->count >= PDGStateStackLimit) QSRaiseNoReturn(QSErrArrayTooBig);
  QSArrayDupLast(stack);
}

// The result points into the array's storage, so callers store it again in gstate whenever they
// push, pop or truncate. A missing or empty stack gives null.
PDGState *PDGStateTop(QSArray stack) {
  return stack && stack->count ? static_cast<PDGState *>(QSArrayElemPtr(stack, stack->count - 1)) : nullptr;
}

void PDGStateReset(PDContentMachine m) {
  PDGState *g = m->gstate;
  if (!g) return;
  // Fields not set below start at zero, among them the dash count, line cap and text depth. A
  // field whose default is not zero needs its own line here, in 16.16 where it is fixed point:
  // 0x10000 is 1.0.
  std::memset(g, 0, sizeof *g);
  g->ctm = m->matrix;
  g->clip = m->crop;
  g->update = m->crop;
  QSFixedMatrixSetIdentity(&g->textLineMatrix);
  QSFixedMatrixSetIdentity(&g->textMatrix);
  g->textMatrixStale = 1;
  g->horizScale = 0x10000;
  g->fillSpace = g->strokeSpace = PDContentCachedName(0);
  g->fillFamily = g->strokeFamily = QSAtom_DeviceGray;
  ResetColor(&g->fillColor);
  ResetColor(&g->strokeColor);
  g->font = -1;
  g->flatness = 0x10000;
  g->miterLimit = 10 * 0x10000;
  g->strokeAdjust = 1;
}

// Cuts the stack back to its base and never grows it. On the run's own stack a count of 4 becomes
// 1; in a nested form with savedDepth 3, the 4 entries up to its own first state stay.
void PDGStateTruncate(PDContentMachine m) {
  if (!m->gstack) return;
  QSInt32 keep = BaseLevel(m);
  if (m->gstack->count > keep) m->gstack->count = (QSUns16)keep;
  m->gstate = PDGStateTop(m->gstack);
}

void PDGStateEndRun(PDContentMachine m) {
  // An image cut off by a cancel holds the innermost save.
  if (m->contSaveOpen) {
    m->contSaveOpen = 0;
    if (Drawing(m)) GPortGRestore(Port(m));
  }
  // States that a content left unmatched (or that an error cut short) were
  // saved on the port too: the run leaves the port as it found it.
  if (m->gstack && m->gstack == m->ownStack && Drawing(m))
    for (QSInt32 n = (QSInt32)m->gstack->count; n > BaseLevel(m); --n) GPortGRestore(Port(m));
  // Has to come last, because the loop above counts the port restores it owes from the untruncated
  // stack: with 3 entries and a base of 1 it makes two.
  PDGStateTruncate(m);
}

// The thresholds are set even without a stack. A nested form returns before the reset and so keeps
// the state it inherited; only a run on its own stack starts from defaults. Its clip is then the
// crop box cut to the update area, or an empty rectangle where the two do not meet.
void PDGStateStartRun(PDContentMachine m, const QSDevRect *update) {
  m->greekThreshold = (QSFixed)PDGetTextDisplayThreshold() * 0x10000;
  m->antialias = (QSFixed)PDGetSecondDisplayThreshold() * 0x10000;
  if (!m->gstack) return;
  PDGStateTruncate(m);
  m->calibratedColour = PDGetDisplayConstantOne() ? 1 : 0;
  if (m->gstack != m->ownStack || !m->gstate) return;
  PDGStateReset(m);
  if (update) {
    QSDevRect both;
    m->gstate->clip = QSDevRectIntersect(&m->crop, update, &both) ? both : QSDevRect{0, 0, 0, 0};
  }
}

// Rows not listed are offered to the text operators and then to the colour operators. The result
// can be null, so a caller that installs actions has to supply its own for such rows.
PDContentActionProc PDContentDefaultAction(QSInt16 row) {
  switch (row) {
    case PDOp_q: return ActSave;
    case PDOp_Q: return ActRestore;
    case PDOp_cm: return ActConcat;
    case PDOp_w: return ActLineWidth;
    case PDOp_J: return ActLineCap;
    case PDOp_j: return ActLineJoin;
    case PDOp_M: return ActMiterLimit;
    case PDOp_d: return ActDash;
    case PDOp_ri: return ActIntent;
    case PDOp_i: return ActFlatness;
    case PDOp_gs: return ActExtGState;
    case PDOp_Path: return PDContentPathAction(row);
    case PDOp_Do: return PDXObjectActDo;
    case PDOp_BI: return PDImageActInline;
    default: {
      PDContentActionProc text = PDContentTextAction(row);
      return text ? text : PDContentColourAction(row);
    }
  }
}
