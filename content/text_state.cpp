// The text state operators: text objects, positioning, the spacing and
// size values, fonts and render modes, and the Type 3 metric operators.
#include "text_priv.h"

#include <cstdint>

#include "pd_page_content.h"
#include "qs_atom.h"
#include "resource_cache_priv.h"
#include "qs_error.h"

namespace {

// Positioning outside BT/ET is reported; the operator still acts.
void OutsideText(PDContentMachine m, const char *op) {
  if (m->gstate->textDepth == 0) PDContentMachineReportError(m, PDErrContentNotInText, op);
}

// Puts the current point back at the start of the line. Clearing pointMoved makes the next run
// start from the line matrix and not from the end of the last shown text.
void LineMoved(PDGState *g) {
  g->pointX = g->textLineMatrix.h;
  g->pointY = g->textLineMatrix.v;
  g->pointMoved = 0;
}

// Every change to the line matrix needs both steps after it: LineMoved for the current point, and
// the stale mark so that PDTextGetRenderMatrix does not hand out its old result.
void MoveLine(PDContentMachine m, QSFixed tx, QSFixed ty) {
  PDGState *g = m->gstate;
  QSFixedMatrixTranslate(&g->textLineMatrix, tx, ty);
  LineMoved(g);
  g->textMatrixStale = 1;
}

void ActBT(PDContentMachine m) {
  PDGState *g = m->gstate;
  // Raised before anything is changed, so a refused BT leaves the text state as it was.
  if (g->textClipPending) QSRaiseNoReturn(PDErrContentTextClipPending);
  PDTextClearClipRuns(m);
  // Nested BT operators are counted, and the count stops at 0x7FFF instead of overflowing.
  if (g->textDepth < 0x7FFF) ++g->textDepth;
  QSFixedMatrixSetIdentity(&g->textLineMatrix);
  LineMoved(g);
  g->textMatrixStale = 1;
}

void ActET(PDContentMachine m) {
  PDGState *g = m->gstate;
  OutsideText(m, "ET");
  // A clip gathered in this text object is applied before the object is closed.
  if (g->textClipPending) PDTextApplyClip(m);
  g->pointMoved = 0;
  // A stray ET is reported but cannot take the depth below 0.
  if (g->textDepth > 0) --g->textDepth;
}

void ActTm(PDContentMachine m) {
  OutsideText(m, "Tm");
  PDGState *g = m->gstate;
  QSFixedMatrix &t = g->textLineMatrix;
  // The comma operator fixes the order of the reads, which must follow the order of the operands.
  t.a = PDContentMachineRead32(m), t.b = PDContentMachineRead32(m);
  t.c = PDContentMachineRead32(m), t.d = PDContentMachineRead32(m);
  t.h = PDContentMachineRead32(m), t.v = PDContentMachineRead32(m);
  LineMoved(g);
  g->textMatrixStale = 1;
}

void ActTd(PDContentMachine m) {
  OutsideText(m, "Td");
  // Read into variables first: as arguments of one call the two reads could run in either order
  // and swap tx and ty.
  QSFixed tx = PDContentMachineRead32(m), ty = PDContentMachineRead32(m);
  MoveLine(m, tx, ty);
}

void ActTD(PDContentMachine m) {
  OutsideText(m, "TD");
  QSFixed tx = PDContentMachineRead32(m), ty = PDContentMachineRead32(m);
  MoveLine(m, tx, ty);
  // leading holds the signed step that T* uses, so ty is stored as it is, while TL stores its
  // operand negated. "0 -14 TD" and "14 TL" both leave -14, and T* then moves by -14.
  m->gstate->leading = ty;
}

void ActTStar(PDContentMachine m) {
  OutsideText(m, "T*");
  MoveLine(m, 0, m->gstate->leading);
}

// Spacings are not part of the render matrix, so it is not marked stale; they come in when widths
// are measured.
void ActTc(PDContentMachine m) { m->gstate->charSpacing = PDContentMachineRead32(m); }
void ActTw(PDContentMachine m) { m->gstate->wordSpacing = PDContentMachineRead32(m); }
void ActTs(PDContentMachine m) { m->gstate->rise = PDContentMachineRead32(m); }
// Negated in 64 bits and saturated, since the lowest 32-bit value has no 32-bit negative.
void ActTL(PDContentMachine m) { m->gstate->leading = PDTextSat(-(int64_t)PDContentMachineRead32(m)); }

void ActTz(PDContentMachine m) {
  // The operand is a percentage and the stored scale a factor: 50 becomes 0.5, or 0x8000.
  m->gstate->horizScale = QSFixedDivide(PDContentMachineRead32(m), 100 * 0x10000);
  m->gstate->textMatrixStale = 1;
}

void ActTr(PDContentMachine m) {
  QSInt16 mode = PDContentMachineRead16(m);
  // Modes past 7 have no meaning: the operator is refused and the mode kept.
  if (mode < 0 || mode > 7) {
    PDContentMachineReportError(m, PDErrContentOperandRange, "Tr");
    return;
  }
  // While drawing, a pending clip is applied before the mode changes.
  if ((m->playSwitches & PDPlayDraw) && m->gstate->textClipPending) PDTextApplyClip(m);
  m->gstate->renderMode = mode;
}

void ActTf(PDContentMachine m) {
  QSAtom name = (QSAtom)PDContentMachineRead16(m);
  QSFixed size = PDContentMachineRead32(m);
  PDGState *g = m->gstate;
  g->fontSize = size;
  // The index is negative if even the substitute was not found; PDTextCurrentFont then gives null
  // and measuring text raises an error.
  g->font = PDContentMachineFindFont(m, name);
  g->textMatrixStale = 1;
}

// d0 and d1 hand their operands to the element procedure, whose answer
// sets or clears the stopped flag.
void GlyphMetrics(PDContentMachine m, QSInt32 key, int count) {
  // The operands are read before the early return, so they are consumed and stored even when no
  // procedure is called.
  for (int i = 0; i < count; ++i) m->glyphMetrics[i] = PDContentMachineRead32(m);
  if (!(m->playSwitches & PDPlayElements) || !m->elementProc) return;
  m->stopped = m->elementProc(m, key, 0, 0, m->procData) ? 0 : 1;
}

void ActD0(PDContentMachine m) { GlyphMetrics(m, PDElementGlyphWidth, 2); }

void ActD1(PDContentMachine m) {
  GlyphMetrics(m, PDElementGlyphBox, 6);
  m->gstate->glyphBoxDeclared = 1;
}

// x * s with the scaling 1.0 exact.
QSFixed Times(QSFixed x, QSFixed s) {
  if (x == 0x10000) return s;
  if (x == 0) return 0;
  return QSFixedMultiply(x, s);
}

}  // namespace

// Returns an index into the document's font table, or -1 when there is no table. The substitute's
// index is returned unchecked, so callers must expect a negative one.
extern "C" QSInt16 PDContentMachineFindFont(PDContentMachine m, QSAtom name) {
  auto table = static_cast<PDDocFontTable>(m->fontTable);
  if (!table) return -1;
  const PDContentFontProcs *procs = PDGetContentFontProcs();
  QSInt16 index = -1;
  // A font missing, or one whose objects cannot be read, is drawn past in
  // the standard substitute.
  QSErrorCode err = QSTry([&] {
    const LymObj dict = PDContentMachineFindResource(m, QSAtom_Font, name);
    if (LymObjGetType(dict) != LymTypeDict) QSRaiseNoReturn(PDErrContentNoFont);
    index = procs->findFont(table, dict, nullptr);
  });
  // Joins the two kinds of failure, a raised error and a lookup without result, so that both lead
  // to the substitute.
  if (!err && index < 0) err = PDErrContentNoFont;
  if (err) {
    PDContentDrawPast(m, err, PDErrContentNoFont, QSAtomGetString(name));
    index = procs->findFont(table, LymObjGetNull(), "Helvetica");
  }
  return index;
}

PDFont PDTextCurrentFont(PDContentMachine m) {
  if (!m->gstate || m->gstate->font < 0 || !m->fontTable) return nullptr;
  return PDGetContentFontProcs()->fontFromIndex(static_cast<PDDocFontTable>(m->fontTable), m->gstate->font);
}

// Combines line matrix, current point, rise, size and horizontal scale: an identity line at size
// 12 and scale 0.5 gives a = 6 and d = 12. The result is built in a local copy, so out may be the
// same matrix as line.
void PDTextComputeRenderMatrix(PDContentMachine m, const QSFixedMatrix *line, QSFixedMatrix *out) {
  const PDGState *g = m->gstate;
  QSFixedMatrix r = *line;
  if (g->pointMoved) r.h = g->pointX, r.v = g->pointY;
  // Done while r still has the unscaled line entries; after the scaling below, the rise would be
  // multiplied by the font size.
  if (g->rise) QSFixedMatrixTranslate(&r, 0, g->rise);
  QSFixed s = g->fontSize;
  // Skipping the multiplication at 1.0 keeps h exactly equal to s, which the comparisons below
  // rely on.
  QSFixed h = g->horizScale == 0x10000 ? s : QSFixedMultiply(s, g->horizScale);
  r.a = Times(line->a, h);
  if (line->d != 0) {
    // Copying a keeps a and d equal in size, free of separate rounding: a = 1 and d = -1 at size
    // 12 give exactly 12 and -12.
    if (h == s && line->d == line->a)
      r.d = r.a;
    else if (h == s && line->d == -line->a)
      r.d = -r.a;
    else
      r.d = Times(line->d, s);
  }
  if (line->b) r.b = Times(line->b, h);
  if (line->c) r.c = Times(line->c, s);
  *out = r;
}

void PDTextGetRenderMatrix(PDContentMachine m, QSFixedMatrix *out) {
  PDGState *g = m->gstate;
  // The matrix is worked out only when asked for, so several state changes in a row cost one
  // computation.
  if (g->textMatrixStale) {
    PDTextComputeRenderMatrix(m, &g->textLineMatrix, &g->textMatrix);
    g->textMatrixStale = 0;
  }
  *out = g->textMatrix;
}

PDContentActionProc PDContentTextAction(QSInt16 row) {
  switch (row) {
    case PDOp_BT: return ActBT;
    case PDOp_ET: return ActET;
    case PDOp_Tm: return ActTm;
    case PDOp_Td: return ActTd;
    case PDOp_TD: return ActTD;
    case PDOp_TStar: return ActTStar;
    case PDOp_Tc: return ActTc;
    case PDOp_Tw: return ActTw;
    case PDOp_Ts: return ActTs;
    case PDOp_TL: return ActTL;
    case PDOp_Tz: return ActTz;
    case PDOp_Tr: return ActTr;
    case PDOp_Tf: return ActTf;
    case PDOp_d0: return ActD0;
    case PDOp_d1: return ActD1;
    default: return PDContentShowAction(row);
  }
}
