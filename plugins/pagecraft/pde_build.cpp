// Element building: text runs, paths and clip paths, images, forms and
// other XObjects, places and containers made from the operators the parser
// hands over.
#include "pde_build.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pagecraft.h"
#include "pc_host.h"
#include "pde_clip.h"
#include "pde_colorspace.h"
#include "pde_content.h"
#include "pde_copy.h"
#include "pde_element.h"
#include "pde_errors.h"
#include "pde_font.h"
#include "pde_form.h"
#include "pde_image.h"
#include "pde_marked.h"
#include "pde_opaque.h"
#include "pde_path.h"
#include "pde_rescache.h"
#include "pde_resources.h"
#include "pde_text.h"

namespace {

const QSInt32 kAppend = 0x7FFFFFFE;
const QSInt32 kPathStep = 1024;

LymObj Null() { return PC_LYM(LymObjGetNull)(); }
bool IsDict(LymObj o) { return PC_LYM(LymObjGetType)(o) == LymTypeDict; }
PDEObject Obj(void *o) { return static_cast<PDEObject>(o); }

// Adds the element to the current content and drops the local reference.
void Append(PDEContentParser *p, PDEObject elem, bool withClip) {
  PDEDuring(
      [&] {
        PDEParseGState *g = p->gstate;
        if (withClip && g->clip && PDEClipGetNumElems(g->clip) > 0) {
          PDEElementSetClip(elem, g->clip);
          g->clipOwned = 0;
        }
        PDEContentAddElem(p->content, kAppend, elem);
      },
      [&] { PDERelease(elem); });
  PDERelease(elem);
}

// Images and forms draw under the state (its ExtGState: alpha, blend
// mode; a form's colours too).
void TakeState(PDEContentParser *p, PDEObject elem) {
  PDEDuring([&] { PDEElementSetGState(elem, &p->gstate->gs, sizeof p->gstate->gs); }, [&] { PDERelease(elem); });
}

// ---- Paths ----

void PathAppend(PDEContentParser *p, PDEPathOp code, const QSFixed *values, QSInt32 n) {
  const QSInt32 need = 4 + 4 * n;
  if (p->pathLength > 0x7FFFFFFF - need - kPathStep) PDERaise(PDEErrLimit);
  if (p->pathCapacity - p->pathLength < need) {
    // Whole steps, at least half again what it has: a long path does not
    // copy its buffer once per step.
    QSInt32 more = p->pathCapacity / 2;
    if (more > 0x7FFFFFFF - p->pathCapacity - kPathStep) more = 0x7FFFFFFF - p->pathCapacity - kPathStep;
    if (more < need) more = need;
    const QSInt32 grown = p->pathCapacity + (more + kPathStep - 1) / kPathStep * kPathStep;
    p->pathData = PDEMemRealloc(p->pathData, (QSUns32)grown);
    p->pathCapacity = grown;
  }
  unsigned char *at = static_cast<unsigned char *>(p->pathData) + p->pathLength;
  std::memcpy(at, &code, 4);
  if (n) std::memcpy(at + 4, values, 4 * (size_t)n);
  p->pathLength += need;
}

// Keeps the operands as written beside the path data.
void PathExactAppend(PDEContentParser *p, const double *values, QSInt32 n) {
  if (n <= 0) return;
  if (p->pathExactCount > 0x7FFFFFF - n - kPathStep) PDERaise(PDEErrLimit);
  if (p->pathExactCapacity - p->pathExactCount < n) {
    QSInt32 more = p->pathExactCapacity / 2;
    if (more < n) more = n;
    const QSInt32 grown = p->pathExactCapacity + (more + kPathStep - 1) / kPathStep * kPathStep;
    if (grown > 0x7FFFFFF) PDERaise(PDEErrLimit);
    p->pathExact = static_cast<double *>(PDEMemRealloc(p->pathExact, (QSUns32)grown * sizeof(double)));
    p->pathExactCapacity = grown;
  }
  std::memcpy(p->pathExact + p->pathExactCount, values, sizeof(double) * (size_t)n);
  p->pathExactCount += n;
}

void PathOp(PDEContentParser *p, const char *op, const QSFixed *values, QSInt32 count) {
  PDEPathOp code;
  switch (op[0]) {
    case 'm': code = kPDEMoveTo; break;
    case 'l': code = kPDELineTo; break;
    case 'c': code = kPDECurveTo; break;
    case 'v': code = kPDECurveToV; break;
    case 'y': code = kPDECurveToY; break;
    case 'r': code = kPDERect; break;
    default: code = kPDEClosePath; break;
  }
  PathAppend(p, code, values, count);
  PathExactAppend(p, p->pathOperands, count);
}

void ResetPath(PDEContentParser *p) {
  p->pathLength = 0;
  p->pathExactCount = 0;
  if (p->pathCapacity > kPathStep) {
    PDEMemFree(p->pathData);
    p->pathData = nullptr;
    p->pathCapacity = 0;
    p->pathData = PDEMemAlloc(kPathStep);
    p->pathCapacity = kPathStep;
  }
}

// ---- Paths that 16.16 cannot hold ----
//
// A path is held when every point, as its element keeps it (16.16 numbers
// under the 16.16 CTM, written as the writer writes them), lands within
// kHeldSlack of where the numbers as written put it on the page. A path
// that is not (coordinates past 32767, a CTM of tiny units) is never
// changed: a stroke under a scale is kept as written, under its CTM as
// composed, as an opaque element; any other painted path and every
// clipping path is kept in page space; one that does not fit there either
// is kept as written when painted and refuses the page when it clips.

constexpr double kHeldSlack = 0.01;  // page units
constexpr double kFixedLimit = 32767.0;

// A linear part that keeps lengths, as the writer decides it.
bool LengthsKept(const QSFixedMatrix &m) {
  const double a = m.a / 65536.0, b = m.b / 65536.0, c = m.c / 65536.0, d = m.d / 65536.0;
  const double eps = 1e-3;
  return std::fabs(a * a + b * b - 1) < eps && std::fabs(c * c + d * d - 1) < eps && std::fabs(a * c + b * d) < eps;
}

// What a reader takes from a 16.16 number written with four decimals.
double FourDecimals(QSFixed v) { return std::nearbyint(v / 65536.0 * 10000.0) / 10000.0; }

QSInt32 OperandsOf(PDEPathOp code) {
  switch (code) {
    case kPDEMoveTo:
    case kPDELineTo: return 2;
    case kPDECurveTo: return 6;
    case kPDEClosePath: return 0;
    default: return 4;
  }
}

// Calls f(code, 16.16 operands, operands as written, count) for each
// operation of the current path; false when the operands as written are
// not all there.
template <class F>
bool EachPathOp(PDEContentParser *p, F &&f) {
  const unsigned char *data = static_cast<const unsigned char *>(p->pathData);
  QSInt32 at = 0, k = 0;
  while (at + 4 <= p->pathLength) {
    PDEPathOp code;
    std::memcpy(&code, data + at, 4);
    const QSInt32 n = OperandsOf(code);
    if (at + 4 + 4 * n > p->pathLength || k + n > p->pathExactCount) return false;
    QSFixed v[6];
    std::memcpy(v, data + at + 4, 4 * (size_t)n);
    f(code, v, p->pathExact + k, n);
    at += 4 + 4 * n;
    k += n;
  }
  return k == p->pathExactCount;
}

// The points an operation reaches: its pairs, or a rectangle's corners.
QSInt32 PointsOf(PDEPathOp code, const double *v, QSInt32 n, double points[4][2]) {
  if (code == kPDERect) {
    const double x[2] = {v[0], v[0] + v[2]}, y[2] = {v[1], v[1] + v[3]};
    for (QSInt32 i = 0; i < 4; ++i) {
      points[i][0] = x[i & 1];
      points[i][1] = y[i >> 1];
    }
    return 4;
  }
  for (QSInt32 i = 0; i + 1 < n; i += 2) {
    points[i / 2][0] = v[i];
    points[i / 2][1] = v[i + 1];
  }
  return n / 2;
}

bool Finite(const PDEParseMatrix &m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.h) &&
         std::isfinite(m.v);
}

// Whether an element of the current path draws where the numbers as
// written put it, written under its CTM (`underCtm`: a painted stroke under
// a scale) or brought into page space by the writer (the rest, and every
// clip). A stroke that clips too is judged once for each part, so its
// paint is kept alike with or without the clip: a write-back leaves out a
// clip nothing draws under.
bool PathHeld(PDEContentParser *p, bool underCtm) {
  const PDEParseGState *g = p->gstate;
  const PDEParseMatrix &e = g->exactCtm;
  const QSFixedMatrix &f = g->ctm;
  // A CTM past a double's range draws nothing a reader could place.
  if (!Finite(e)) return true;
  const double ka = FourDecimals(f.a), kb = FourDecimals(f.b), kc = FourDecimals(f.c), kd = FourDecimals(f.d),
               kh = FourDecimals(f.h), kv = FourDecimals(f.v);
  const double fa = f.a / 65536.0, fb = f.b / 65536.0, fc = f.c / 65536.0, fd = f.d / 65536.0, fh = f.h / 65536.0,
               fv = f.v / 65536.0;
  bool held = true;
  const bool complete = EachPathOp(p, [&](PDEPathOp code, const QSFixed *v, const double *exact, QSInt32 n) {
    if (!held) return;
    double fixed[6], written[6];
    for (QSInt32 i = 0; i < n; ++i) {
      if (!(std::fabs(exact[i]) < kFixedLimit)) held = false;
      fixed[i] = v[i] / 65536.0;
      written[i] = FourDecimals(v[i]);
    }
    double pe[4][2], pf[4][2], pw[4][2];
    const QSInt32 count = PointsOf(code, exact, n, pe);
    PointsOf(code, fixed, n, pf);
    PointsOf(code, written, n, pw);
    for (QSInt32 i = 0; i < count && held; ++i) {
      const double ex = e.a * pe[i][0] + e.c * pe[i][1] + e.h, ey = e.b * pe[i][0] + e.d * pe[i][1] + e.v;
      double x, y;
      if (underCtm) {
        x = ka * pw[i][0] + kc * pw[i][1] + kh;
        y = kb * pw[i][0] + kd * pw[i][1] + kv;
      } else {
        x = fa * pf[i][0] + fc * pf[i][1] + fh;
        y = fb * pf[i][0] + fd * pf[i][1] + fv;
      }
      if (std::fabs(x - ex) > kHeldSlack || std::fabs(y - ey) > kHeldSlack) held = false;
    }
  });
  return held || !complete;
}

// The current path in page space from the numbers as written, or null
// when a value does not fit 16.16 there either.
PDEPath PageSpacePath(PDEContentParser *p, bool close) {
  const PDEParseMatrix &e = p->gstate->exactCtm;
  std::vector<unsigned char> data;
  bool fits = true;
  auto put = [&](PDEPathOp code, const double *v, QSInt32 n) {
    QSFixed fixed[6];
    for (QSInt32 i = 0; i < n; ++i) {
      if (!(std::fabs(v[i]) < kFixedLimit)) fits = false;
      fixed[i] = fits ? PDEParseFixedOf(v[i]) : 0;
    }
    const size_t at = data.size();
    data.resize(at + 4 + 4 * (size_t)n);
    std::memcpy(data.data() + at, &code, 4);
    if (n) std::memcpy(data.data() + at + 4, fixed, 4 * (size_t)n);
  };
  auto map = [&](double x, double y, double *out) {
    out[0] = e.a * x + e.c * y + e.h;
    out[1] = e.b * x + e.d * y + e.v;
  };
  try {
    EachPathOp(p, [&](PDEPathOp code, const QSFixed *, const double *v, QSInt32 n) {
      double t[8];
      if (code == kPDERect && e.b == 0 && e.c == 0) {
        map(v[0], v[1], t);
        t[2] = e.a * v[2];
        t[3] = e.d * v[3];
        put(kPDERect, t, 4);
      } else if (code == kPDERect) {
        // Turned or slanted: its four sides.
        double corners[4][2];
        PointsOf(code, v, n, corners);
        const QSInt32 order[4] = {0, 1, 3, 2};
        for (QSInt32 i = 0; i < 4; ++i) {
          map(corners[order[i]][0], corners[order[i]][1], t);
          put(i == 0 ? kPDEMoveTo : kPDELineTo, t, 2);
        }
        put(kPDEClosePath, nullptr, 0);
      } else {
        for (QSInt32 i = 0; i + 1 < n; i += 2) map(v[i], v[i + 1], t + i);
        put(code, t, n);
      }
    });
    if (close) put(kPDEClosePath, nullptr, 0);
  } catch (const std::bad_alloc &) {
    PDERaise(PDEErrNoMemory);
  }
  if (!fits || data.empty() || data.size() > 0x7FFFFFF) return nullptr;
  PDEPath path = PDEPathCreate();
  PDEDuring(
      [&] {
        PDEPathSetData(path, data.data(), (QSInt32)data.size());
        QSFixedMatrix identity;
        PDEMatrixSetIdentity(&identity);
        PDEElementSetMatrix(Obj(path), &identity);
      },
      [&] { PDERelease(Obj(path)); });
  return path;
}

// A whole number past 32 bits written without a point reads back as an
// integer, cut to the largest one: it takes ".0" to read as the real it is.
bool NeedsPoint(double v, const char *text, size_t length) {
  return (v > 2147483647.0 || v < -2147483648.0) && !std::memchr(text, '.', length);
}

// A number as a content stream takes it: no exponent, as many digits as
// bring the same double back.
void AddNumber(std::string &text, double v) {
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  if (r.ec != std::errc()) PDERaise(PDEErrLimit);
  text.append(buffer, (size_t)(r.ptr - buffer));
  if (NeedsPoint(v, buffer, (size_t)(r.ptr - buffer))) text += ".0";
  text.push_back(' ');
}

// The path and its painting operator as written, under the CTM as
// composed, as an opaque element.
void AppendAsWritten(PDEContentParser *p, const char *op) {
  const PDEParseMatrix &e = p->gstate->exactCtm;
  std::string text;
  try {
    for (double v : {e.a, e.b, e.c, e.d, e.h, e.v}) AddNumber(text, v);
    text += "cm ";
    static const char *const kOps[kPDEPathOpCount] = {"m", "l", "c", "v", "y", "re", "h"};
    EachPathOp(p, [&](PDEPathOp code, const QSFixed *, const double *v, QSInt32 n) {
      for (QSInt32 i = 0; i < n; ++i) AddNumber(text, v[i]);
      text += kOps[code];
      text.push_back(' ');
    });
    text += op;
  } catch (const std::bad_alloc &) {
    PDERaise(PDEErrNoMemory);
  }
  if (text.size() > (size_t)PDEOpaqueMaxText) PDERaise(PDEErrLimit);
  QSFixedMatrix identity;
  PDEMatrixSetIdentity(&identity);
  PDEObject elem = PDEOpaqueCreate(text.data(), (QSInt32)text.size(), nullptr, 0, &identity, &p->gstate->gs);
  Append(p, elem, true);
}

// The current path painted as its element keeps it, under the CTM.
void PaintHeld(PDEContentParser *p, PDEPaintOp flags) {
  PDEParseGState *g = p->gstate;
  PDEPath path = PDEPathCreate();
  PDEDuring(
      [&] {
        PDEPathSetData(path, p->pathData, p->pathLength);
        PDEElementSetMatrix(Obj(path), &g->ctm);
        PDEElementSetGState(Obj(path), &g->gs, sizeof g->gs);
        PDEPathSetPaintOp(path, flags);
      },
      [&] { PDERelease(Obj(path)); });
  Append(p, Obj(path), true);
}

// The current path painted from the numbers as written: in page space when
// it fits there and is no stroke under a scale, else as written.
void PaintAsWritten(PDEContentParser *p, const char *op, PDEPaintOp flags, bool close) {
  PDEParseGState *g = p->gstate;
  PDEPath path = (flags & kPDEStroke) && !LengthsKept(g->ctm) ? nullptr : PageSpacePath(p, close);
  if (!path) {
    AppendAsWritten(p, op);
    return;
  }
  PDEDuring(
      [&] {
        PDEElementSetGState(Obj(path), &g->gs, sizeof g->gs);
        PDEPathSetPaintOp(path, flags);
      },
      [&] { PDERelease(Obj(path)); });
  Append(p, Obj(path), true);
}

// The current path added to the clip: as its element keeps it under the
// CTM when `held`, else in page space from the numbers as written; a clip
// that does not fit there either refuses the page.
void ClipWith(PDEContentParser *p, QSInt32 clip, bool held) {
  PDEParseGState *g = p->gstate;
  PDEPath path = held ? PDEPathCreate() : PageSpacePath(p, false);
  if (!path) PDERaise(PDEErrLimit);
  PDEDuring(
      [&] {
        if (held) {
          PDEPathSetData(path, p->pathData, p->pathLength);
          PDEElementSetMatrix(Obj(path), &g->ctm);
        }
        PDEPathSetPaintOp(path, clip);
        PDEParseMakeClipPrivate(g);
        PDEClipAddElem(g->clip, kAppend, Obj(path));
      },
      [&] { PDERelease(Obj(path)); });
  PDERelease(Obj(path));
}

void Paint(PDEContentParser *p, const char *op, QSInt32 clip) {
  PDEPaintOp flags = 0;
  bool close = false;
  switch (op[0]) {
    case 'n': flags = 0; break;
    case 's': close = true; [[fallthrough]];
    case 'S': flags = kPDEStroke; break;
    case 'f':
    case 'F': flags = op[1] == '*' ? kPDEEoFill : kPDEFill; break;
    case 'b': close = true; [[fallthrough]];
    case 'B': flags = kPDEStroke | (op[1] == '*' ? kPDEEoFill : kPDEFill); break;
    default: break;
  }
  PDEParseGState *g = p->gstate;
  if (p->pathLength == 0) {
    g->pendingClip = clip;  // a clip stays pending
    return;
  }
  const bool painted = flags != 0 || clip == kPDEClipNone;
  // A painted stroke under a scale is written under its CTM; the rest, and
  // every clip, is brought into page space by the writer.
  const bool underCtm = painted && (flags & kPDEStroke) && !LengthsKept(g->ctm);
  const bool paintHeld = painted && PathHeld(p, underCtm);
  const bool clipHeld = clip != kPDEClipNone && (painted && !underCtm ? paintHeld : PathHeld(p, false));
  PDEDuring(
      [&] {
        if (painted) {
          if (paintHeld) {
            if (close) PathAppend(p, kPDEClosePath, nullptr, 0);
            PaintHeld(p, flags);
          } else {
            PaintAsWritten(p, op, flags, close);
          }
          p->lastKind = 0;
        }
        if (clip != kPDEClipNone) {
          ClipWith(p, clip, clipHeld);
          p->lastKind = 1;
        }
      },
      [&] {
        p->pathLength = 0;
        p->pathExactCount = 0;
      });
  ResetPath(p);
}

// ---- Text ----

// The font of the state's Tf name; `made` when it was acquired for the
// caller, who releases it once the run is added.
PDEFont CurrentFont(PDEContentParser *p, bool *made) {
  *made = false;
  LymObj dict = Null();
  const QSInt32 want = p->gstate->fontName;
  for (QSInt32 i = 0, n = PDEArrayCount(p->fonts); i < n; ++i) {
    const PDEParseFont *f = static_cast<const PDEParseFont *>(PDEArrayGet(p->fonts, i));
    if ((QSInt32)f->name == want) {
      dict = f->dict;
      break;
    }
  }
  if (p->currentFont) {
    LymObj had;
    PDEFontGetLymObj(p->currentFont, &had);
    if (PC_LYM(LymObjEqual)(had, dict)) return p->currentFont;
  }
  PDEFont font = PDEContentGetFont(p->content, want, &dict);
  p->currentFont = font;  // the content's cache holds it
  *made = true;
  return font;
}

// Moves the text position by (dx, 0) of text space.
void Advance(PDEParseGState *g, double dx) {
  PDEParseMatrix render;
  PDEParseRenderMatrixExact(g, &render);
  g->exactX += render.a * dx;
  g->exactY += render.b * dx;
  g->textX = PDEParseFixedOf(g->exactX);
  g->textY = PDEParseFixedOf(g->exactY);
  g->positionMoved = 1;
}

// The line width and dash of stroked text in the space of its text matrix,
// which takes the CTM in: scaled by the CTM's mean scale.
void StrokeInTextSpace(const PDEParseMatrix &ctm, PDEGraphicState *gs) {
  const double scale = std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c));
  if (!(scale > 0) || std::fabs(scale - 1) < 1e-6) return;
  auto times = [scale](QSFixed v) {
    const double r = std::nearbyint(v * scale);
    return r > 0x7FFFFFFF ? (QSFixed)0x7FFFFFFF : r < -0x7FFFFFFF ? (QSFixed)-0x7FFFFFFF : (QSFixed)r;
  };
  gs->lineWidth = times(gs->lineWidth);
  gs->dashPhase = times(gs->dashPhase);
  for (QSInt32 i = 0; i < gs->dashCount && i < PDEDashMax; ++i) gs->dash[i] = times(gs->dash[i]);
}

// Adds the string as a run of the current text element (and of the clip
// text in a clipping mode) and moves the text position past it.
void ShowRun(PDEContentParser *p, const PDEOperand &s, double offset, const PDETextState &ts, bool clipping,
             PDEFont font) {
  PDEParseGState *g = p->gstate;
  PDEParseMatrix exact;
  PDEParseRenderMatrixExact(g, &exact);
  exact.h += exact.a * offset;
  exact.v += exact.b * offset;
  PDEParseMatrixConcat(&exact, &g->exactCtm, &exact);
  QSFixedMatrix run;
  PDEParseMatrixToFixed(&exact, &run);

  // Text that only clips (7 Tr) draws nothing: it goes into the clip
  // alone. Written back, the clip's text is shown with 7 Tr again, so an
  // element of it as well would come back once more on every write-back.
  const bool onlyClip = clipping && ts.renderMode == 3;
  const unsigned char *codes = reinterpret_cast<const unsigned char *>(s.data);
  PDEText text = nullptr;
  if (!onlyClip) {
    if (p->lastKind != 3 || !p->currentText) {
      text = PDETextCreate();
      Append(p, Obj(text), true);  // the content holds the only reference
      p->currentText = Obj(text);
      p->lastKind = 3;
    }
    text = reinterpret_cast<PDEText>(p->currentText);
    PDEGraphicState gs = g->gs;  // borrows the state's references
    if (ts.renderMode == 1 || ts.renderMode == 2) StrokeInTextSpace(g->exactCtm, &gs);
    PDETextAdd(text, 1, kAppend, codes, s.length, font, &gs, sizeof gs, &ts, sizeof ts, &run, nullptr);
  }
  if (clipping) {
    if (!g->clipText) g->clipText = Obj(PDETextCreate());
    PDETextAdd(reinterpret_cast<PDEText>(g->clipText), 1, kAppend, codes, s.length, font, nullptr, 0, &ts, sizeof ts,
               &run, nullptr);
    if (onlyClip) text = reinterpret_cast<PDEText>(g->clipText);
  }
  QSFixedPoint adv = {0, 0};
  PDETextGetAdvanceWidth(text, 1, PDETextGetNumRuns(text) - 1, &adv);
  Advance(g, offset + adv.h / 65536.0);
}

void ShowString(PDEContentParser *p, const PDEOperand &s, double offset) {
  PDEParseGState *g = p->gstate;
  PDETextState ts;
  ts.flags = g->textFlags;
  ts.charSpacing = ts.wordSpacing = 0;
  if (g->fontSize != 0) {
    if (g->charSpacing) ts.charSpacing = PC_SUPPORT(FixedDiv, QSFixedDivide)(g->charSpacing, g->fontSize);
    if (g->wordSpacing) ts.wordSpacing = PC_SUPPORT(FixedDiv, QSFixedDivide)(g->wordSpacing, g->fontSize);
  }
  const bool clipping = g->renderMode >= 4 && g->renderMode <= 7;
  ts.renderMode = clipping ? g->renderMode - 4 : g->renderMode;

  bool madeFont = false;
  PDEFont font = CurrentFont(p, &madeFont);
  PDEDuring([&] { ShowRun(p, s, offset, ts, clipping, font); },
            [&] {
              if (madeFont) PDERelease(font);
            });
  if (madeFont) PDERelease(font);
}

void ShowText(PDEContentParser *p, const char *op, const PDEOperand *items, QSInt32 count) {
  if (!(op[0] == 'T' && op[1] == 'J')) {
    if (count < 1 || items[count - 1].type != kPDEOperandString) PDERaise(PDEErrBadOperand);
    ShowString(p, items[count - 1], 0);
    return;
  }
  double pending = 0;
  for (QSInt32 i = 0; i < count; ++i) {
    const PDEOperand &it = items[i];
    if (it.type == kPDEOperandString) {
      ShowString(p, it, pending);
      pending = 0;
    } else if (it.type == kPDEOperandInt || it.type == kPDEOperandReal) {
      pending -= it.number / 1000;
    } else {
      PDERaise(PDEErrBadOperand);
    }
  }
  if (pending) Advance(p->gstate, pending);
}

// ---- XObjects and images ----

PDEColorSpace MaskSpace(PDEContentParser *p, bool mask, const PDEColorValue **color) {
  *color = nullptr;
  if (!mask) return nullptr;
  *color = reinterpret_cast<const PDEColorValue *>(&p->gstate->gs.fillColor.value);
  return p->gstate->gs.fillColor.space;
}

bool BoolKey(LymObj dict, QSAtom key, bool *value) {
  LymObj v = PC_LYM(LymDictGetValue)(dict, key);
  if (PC_LYM(LymObjGetType)(v) != LymTypeBoolean) return false;
  *value = PC_LYM(LymBooleanGetValue)(v) != 0;
  return true;
}

LymObj ResourceEntry(LymObj resources, QSAtom kind, QSAtom name) {
  if (!IsDict(resources)) return Null();
  LymObj group = PC_LYM(LymDictGetValue)(resources, kind);
  if (!IsDict(group)) return Null();
  return PC_LYM(LymDictGetValue)(group, name);
}

QSAtom NameAtom(LymObj o) { return PC_LYM(LymObjGetType)(o) == LymTypeName ? PC_LYM(LymNameGetAtom)(o) : QSAtomNull; }

// Images and forms are drawn with the clip; other XObjects (PostScript
// ones included) are kept as they are, so that writing back keeps them. A
// name the resources do not hold draws nothing.
void XObject(PDEContentParser *p, QSAtom name) {
  LymObj x = ResourceEntry(p->resources, gPCAtoms[PCAtomXObject], name);
  p->lastKind = 0;
  if (PC_LYM(LymObjGetType)(x) != LymTypeStream && !IsDict(x)) return;
  // The page's name first: a form made without one would get a new name.
  PDEResCacheAddName(gPCAtoms[PCAtomXObject], name, x);
  QSAtom type = NameAtom(PC_LYM(LymDictGetValue)(x, gPCAtoms[PCAtomSubtype]));
  PDEObject elem = nullptr;
  bool clipped = true;
  if (type == gPCAtoms[PCAtomImage]) {
    bool mask = false;
    BoolKey(x, gPCAtoms[PCAtomImageMask], &mask);
    const PDEColorValue *color;
    PDEColorSpace space = MaskSpace(p, mask, &color);
    elem = Obj(PDEImageCreateFromLymObj(&x, &p->gstate->ctm, space, color));
  } else {
    if (type == gPCAtoms[PCAtomForm] || type == PC_CORE(AtomFromString, QSAtom(QSCALL *)(const char *))("PS")) {
      const QSAtom sub2 = NameAtom(PC_LYM(LymDictGetValue)(x, gPCAtoms[PCAtomSubtype2]));
      if (sub2 != QSAtomNull) type = sub2;
    }
    if (type == gPCAtoms[PCAtomForm]) {
      elem = Obj(PDEFormCreateFromLymObj(&x, &p->resources, &p->gstate->ctm));
    } else {
      elem = Obj(PDEXObjectCreate(&x));
      clipped = false;
    }
  }
  if (clipped) TakeState(p, elem);
  Append(p, elem, clipped);
  PDEContentRecordXObjectName(p->content, name, reinterpret_cast<PDEElement>(elem));
}

// The colour space of the Resources an inline image names (an indexed
// one, say), acquired; null when it names none there.
PDEColorSpace NamedInlineSpace(PDEContentParser *p, LymObj dict) {
  LymObj cs = PC_LYM(LymDictGetValue)(dict, PC_CORE(AtomFromString, QSAtom(QSCALL *)(const char *))("CS"));
  if (PC_LYM(LymObjGetType)(cs) == LymTypeNull) cs = PC_LYM(LymDictGetValue)(dict, gPCAtoms[PCAtomColorSpace]);
  const QSAtom name = NameAtom(cs);
  if (name == QSAtomNull) return nullptr;
  LymObj value = ResourceEntry(p->resources, gPCAtoms[PCAtomColorSpace], name);
  if (PC_LYM(LymObjGetType)(value) == LymTypeNull) return nullptr;
  return PDEColorSpaceCreateFromLymObj(&value);
}

void InlineImage(PDEContentParser *p, LymObj dict, const unsigned char *data, QSInt32 length) {
  bool mask = false;
  if (!BoolKey(dict, gPCAtoms[PCAtomImageMask], &mask)) BoolKey(dict, gPCAtoms[PCAtomIM], &mask);
  const PDEColorValue *color;
  PDEColorSpace space = MaskSpace(p, mask, &color);
  PDEColorSpace named = mask ? nullptr : NamedInlineSpace(p, dict);
  PDEObject elem = nullptr;
  PDEDuring(
      [&] { elem = Obj(PDEImageCreateInline(&dict, &p->gstate->ctm, named ? named : space, color, data, length)); },
      [&] { PDERelease(Obj(named)); });
  PDERelease(Obj(named));
  TakeState(p, elem);
  Append(p, elem, true);
  p->lastKind = 0;
}

// ---- Marked content ----

void Marked(PDEContentParser *p, const char *op, QSAtom tag, const PDEOperand *props) {
  p->lastKind = 0;
  if (std::strcmp(op, "EMC") == 0) {
    const QSInt32 n = PDEPtrListCount(p->contentStack);
    if (n <= 1) PDERaise(PDEErrBadParm);
    PDEPtrListRemove(p->contentStack, n - 1);
    p->content = static_cast<PDEContent>(PDEPtrListGet(p->contentStack, n - 2));
    return;
  }
  // The stack holds the page's content below the open containers.
  if (op[0] == 'B' && PDEPtrListCount(p->contentStack) > PDEParseMaxMarkedDepth) PDERaise(PDEErrLimit);
  LymObj dict = Null();
  QSBool isInline = 0;
  if (props) {
    if (props->type == kPDEOperandDict) {
      // The parser destroys its operand; the element owns a copy.
      dict = PDECopyLymObjLinked(PC_LYM(LymObjGetDoc)(props->object), props->object, 0);
      isInline = 1;
    } else {
      const char *text = props->data[0] == '/' ? props->data + 1 : props->data;
      dict = ResourceEntry(p->resources, gPCAtoms[PCAtomProperties],
                           PC_CORE(AtomFromString, QSAtom(QSCALL *)(const char *))(text));
    }
  }
  const LymObj *pd = props ? &dict : nullptr;
  // Until an element holds it, the copy is destroyed on a raise.
  PDEObject made = nullptr;
  PDEDuring(
      [&] {
        made = (op[0] == 'M' || op[0] == 'D') ? Obj(PDEPlaceCreate(tag, pd, isInline))
                                              : Obj(PDEContainerCreate(tag, pd, isInline));
      },
      [&] {
        if (isInline) QSPlugInTry([&] { PC_LYM(LymObjDestroy)(dict); });
      });
  if (op[0] == 'M' || op[0] == 'D') {
    Append(p, made, false);
    return;
  }
  PDEContainer box = made;
  PDEContent inner = nullptr;
  PDEDuring(
      [&] {
        inner = PDEContentCreate();
        PDEContainerSetContent(box, inner);
      },
      [&] {
        PDERelease(Obj(inner));
        PDERelease(Obj(box));
      });
  PDERelease(Obj(inner));  // the container holds it
  Append(p, Obj(box), false);
  PDEPtrListInsert(p->contentStack, 0x7FFFFFFF, inner);
  p->content = inner;
}

// ---- Type 3 glyph metrics ----

void GlyphMetrics(PDEContentParser *p, const char *op, const QSFixed *values, QSInt32 count) {
  PDEContentAttrs attrs;
  PDEContentGetAttrs(p->content, &attrs, sizeof attrs);
  attrs.flags |= op[1] == '0' ? kPDEContentCharWidth : kPDEContentCacheDevice;
  for (QSInt32 i = 0; i < count && i < 6; ++i) attrs.cacheDevice[i] = values[i];
  PDEContentSetAttrs(p->content, &attrs);
  p->lastKind = 0;
}

// ---- Operators no other kind models: kept as their text ----

struct OpaqueText {
  char *data = nullptr;
  QSInt32 length = 0, capacity = 0;
  void Add(const char *bytes, QSInt32 n) {
    if (length + n > PDEOpaqueMaxText) PDERaise(PDEErrLimit);
    if (length + n > capacity) {
      const QSInt32 grown = capacity + n + 256;
      data = static_cast<char *>(PDEMemRealloc(data, (QSUns32)grown));
      capacity = grown;
    }
    std::memcpy(data + length, bytes, (size_t)n);
    length += n;
  }
  void Add(const char *text) { Add(text, (QSInt32)std::strlen(text)); }
  // A name's or keyword's bytes as the reader took them, its #xx escapes
  // decoded: every byte that is not a plain regular character is escaped
  // again, so that reading the text back gives the same token and never
  // other operators (a decoded space or line end would split it). The
  // reader decodes no escape in a keyword's first byte: that one goes raw,
  // as it was read.
  void AddEscaped(const char *bytes, QSInt32 n, bool keyword) {
    static const char kHex[] = "0123456789ABCDEF";
    for (QSInt32 i = 0; i < n; ++i) {
      const unsigned char b = (unsigned char)bytes[i];
      if ((keyword && i == 0) || (b > 0x20 && b < 0x7F && !std::strchr("()<>[]{}/%#", b))) {
        Add(bytes + i, 1);
      } else {
        const char esc[3] = {'#', kHex[b >> 4], kHex[b & 15]};
        Add(esc, 3);
      }
    }
  }
  // A number as it was written: the fewest decimals that read back to the
  // same value (no exponent, which content streams do not allow).
  void AddNumber(double v) {
    char number[400];
    if (!std::isfinite(v) || std::fabs(v) >= 1e300) PDERaise(PDEErrLimit);
    for (int places = 0; places <= 20; ++places) {
      const int n = std::snprintf(number, sizeof number, "%.*f", places, v);
      // Read back as the reader reads it: the nearest double.
      double back = 0;
      const char *from = number + (number[0] == '-' ? 1 : 0);
      std::from_chars(from, number + n, back);
      if ((number[0] == '-' ? -back : back) == v) break;
    }
    // "-0" reads as 0 but is not how a number is written.
    Add(std::strcmp(number, "-0") == 0 ? "0" : number);
    if (NeedsPoint(v, number, std::strlen(number))) Add(".0");
  }
};

// The one category of the Resources that holds the name, else none.
QSAtom CategoryOf(LymObj resources, QSAtom name) {
  struct Find {
    QSAtom name, found;
    QSInt32 count;
  } f = {name, QSAtomNull, 0};
  if (!IsDict(resources)) return QSAtomNull;
  PC_LYM(LymObjEnum)
  (
      resources,
      [](LymObj key, LymObj value, void *cd) -> QSBool {
        Find *f = static_cast<Find *>(cd);
        if (PC_LYM(LymObjGetType)(key) == LymTypeName && IsDict(value) && PC_LYM(LymDictHasKey)(value, f->name)) {
          f->found = PC_LYM(LymNameGetAtom)(key);
          ++f->count;
        }
        return true;
      },
      &f);
  return f.count == 1 ? f.found : QSAtomNull;
}

void Other(PDEContentParser *p, const char *op) {
  p->lastKind = 0;
  OpaqueText text;
  PDEArray named = nullptr;
  auto atom = [](const char *t) { return PC_CORE(AtomFromString, QSAtom(QSCALL *)(const char *))(t); };
  PDEDuring(
      [&] {
        named = PDEArrayNew(sizeof(PDEOpaqueResource));
        const bool shading = std::strcmp(op, "sh") == 0;
        for (QSInt32 i = 0; i < p->operands.count; ++i) {
          const PDEOperand &o = p->operands.items[i];
          char number[40];
          switch (o.type) {
            case kPDEOperandInt:
              std::snprintf(number, sizeof number, "%ld", (long)o.value);
              text.Add(number);
              break;
            case kPDEOperandReal: text.AddNumber(o.number); break;
            case kPDEOperandBool: text.Add(o.value ? "true" : "false"); break;
            case kPDEOperandNull: text.Add("null"); break;
            case kPDEOperandString: {
              text.Add("<");
              for (QSInt32 k = 0; k < o.length; ++k) {
                std::snprintf(number, sizeof number, "%02x", (unsigned char)o.data[k]);
                text.Add(number, 2);
              }
              text.Add(">");
              break;
            }
            case kPDEOperandName: {
              if (o.data[0] != '/') {
                text.Add(o.data, o.length);  // a mark, "[" or "]"
                break;
              }
              text.Add("/");
              text.AddEscaped(o.data + 1, o.length - 1, false);
              const QSAtom name = atom(o.data + 1);
              const QSAtom category = shading ? atom("Shading") : CategoryOf(p->resources, name);
              if (category == QSAtomNull) break;
              const LymObj value = ResourceEntry(p->resources, category, name);
              if (PC_LYM(LymObjGetType)(value) == LymTypeNull) break;
              const PDEOpaqueResource r = {category, name, value};
              PDEArrayAppend(named, &r);
              break;
            }
            default: PDERaise(PDEErrBadOperand);  // a dictionary: nothing to keep it as
          }
          text.Add(" ");
        }
        text.AddEscaped(op, (QSInt32)std::strlen(op), true);
        const QSInt32 count = PDEArrayCount(named);
        PDEOpaqueResource list[8];
        if (count > (QSInt32)(sizeof list / sizeof list[0])) PDERaise(PDEErrLimit);
        for (QSInt32 i = 0; i < count; ++i) list[i] = *static_cast<PDEOpaqueResource *>(PDEArrayGet(named, i));
        PDEObject elem = PDEOpaqueCreate(text.data, text.length, list, count, &p->gstate->ctm, &p->gstate->gs);
        Append(p, elem, true);
      },
      [&] {
        PDEArrayDestroy(named);
        PDEMemFree(text.data);
      });
  PDEArrayDestroy(named);
  PDEMemFree(text.data);
}

const PDEParseBuildProcs kProcs = {ShowText,     PathOp,      Paint, XObject, Marked,
                                   GlyphMetrics, InlineImage, Other, nullptr, nullptr};

}  // namespace

const PDEParseBuildProcs *PDEBuildProcs(void) { return &kProcs; }
