// The port operations that only change the current graphics state, for the
// ports that keep a stack of GPortState (rendering and GDI). State(port)
// answers the current state, or null when the operation is to be ignored.
#ifndef GSTATE_OPS_H
#define GSTATE_OPS_H

#include "dev_gstate.h"

// Builds port procedures for any kind of port out of one accessor function. Each call asks
// State(port) for the current state and passes its arguments to the matching GPortState function,
// which does the checking and drops stale caches. A null answer makes the call do nothing, which
// suits a stack parked after a failed push. Translate and Scale go through Concat, and the gray,
// RGB, CMYK and Lab setters go through Components. Install then writes the functions into a port's
// table.
template <GPortState *(*State)(GPort *)>
struct GPortStateOps {
  static void NewPath(GPort *port) {
    if (GPortState *g = State(port)) GPortStateNewPath(g);
  }
  static void MoveTo(GPort *port, const GPortPoint *p) {
    if (GPortState *g = State(port)) GPortStateMoveTo(g, p);
  }
  static void MoveToRelative(GPort *port, const GPortPoint *d) {
    if (GPortState *g = State(port)) GPortStateMoveToRelative(g, d);
  }
  static void LineTo(GPort *port, const GPortPoint *p) {
    if (GPortState *g = State(port)) GPortStateLineTo(g, p);
  }
  static void CurveTo(GPort *port, const GPortPoint *c1, const GPortPoint *c2, const GPortPoint *e) {
    if (GPortState *g = State(port)) GPortStateCurveTo(g, c1, c2, e);
  }
  static void CurveToV(GPort *port, const GPortPoint *c2, const GPortPoint *e) {
    if (GPortState *g = State(port)) GPortStateCurveToV(g, c2, e);
  }
  static void ClosePath(GPort *port) {
    if (GPortState *g = State(port)) GPortStateClosePath(g);
  }
  static void Concat(GPort *port, const void *m, QSInt32 form) {
    // A null matrix is ignored as well, because GPortStateConcat reads through the pointer
    // unchecked.
    if (GPortState *g = State(port); g != nullptr && m != nullptr) GPortStateConcat(g, m, form);
  }
  static void Translate(GPort *port, QSFixed tx, QSFixed ty) {
    // The six values are a, b, c, d, tx, ty in 16.16, with 0x10000 as 1.0; form 0 marks them as
    // fixed point.
    const QSFixed m[6] = {0x10000, 0, 0, 0x10000, tx, ty};
    Concat(port, m, 0);
  }
  static void Scale(GPort *port, QSFixed sx, QSFixed sy) {
    const QSFixed m[6] = {sx, 0, 0, sy, 0, 0};
    Concat(port, m, 0);
  }
  static void SetLineWidth(GPort *port, QSFixed w) {
    if (GPortState *g = State(port)) GPortStateSetLineWidth(g, w);
  }
  static void SetDash(GPort *port, QSFixed phase, QSInt32 count, const QSFixed *a) {
    // The result is dropped, as a failure has already been reported through the port's SetError.
    if (GPortState *g = State(port)) GPortStateSetDash(g, phase, count, a);
  }
  static void SetLineCap(GPort *port, QSInt32 v) {
    if (GPortState *g = State(port)) GPortStateSetLineCap(g, v);
  }
  static void SetLineJoin(GPort *port, QSInt32 v) {
    if (GPortState *g = State(port)) GPortStateSetLineJoin(g, v);
  }
  static void SetMiterLimit(GPort *port, QSFixed v) {
    if (GPortState *g = State(port)) GPortStateSetMiterLimit(g, v);
  }
  static void SetStrokeAdjust(GPort *port, QSInt32 v) {
    if (GPortState *g = State(port)) GPortStateSetStrokeAdjust(g, v);
  }
  static void SetColorFull(GPort *port, const GPortColorFull *c) {
    if (GPortState *g = State(port); g != nullptr && c != nullptr) GPortStateSetColor(g, c);
  }
  // Takes four values whatever the model; GPortStateSetComponents reads as many as the model has,
  // so the callers pass 0 for the rest. cal is 0 for the device colours and 1 for the calibrated
  // ones and Lab.
  static void Components(GPort *port, QSInt32 model, QSInt32 cal, QSFixed a, QSFixed b, QSFixed c, QSFixed d) {
    const QSFixed v[4] = {a, b, c, d};
    if (GPortState *g = State(port)) GPortStateSetComponents(g, model, cal, v);
  }
  static void SetGray(GPort *port, QSFixed v) { Components(port, GPortGray, 0, v, 0, 0, 0); }
  static void SetRGB(GPort *port, QSFixed r, QSFixed g, QSFixed b) { Components(port, GPortRGB, 0, r, g, b, 0); }
  static void SetCMYK(GPort *port, QSFixed c, QSFixed m, QSFixed y, QSFixed k) {
    Components(port, GPortCMYK, 0, c, m, y, k);
  }
  static void SetCalGray(GPort *port, QSFixed v) { Components(port, GPortGray, 1, v, 0, 0, 0); }
  static void SetCalRGB(GPort *port, QSFixed r, QSFixed g, QSFixed b) { Components(port, GPortRGB, 1, r, g, b, 0); }
  static void SetCalCMYK(GPort *port, QSFixed c, QSFixed m, QSFixed y, QSFixed k) {
    Components(port, GPortCMYK, 1, c, m, y, k);
  }
  static void SetLab(GPort *port, QSFixed l, QSFixed a, QSFixed b) { Components(port, GPortLab, 1, l, a, b, 0); }
  // Model and T must belong together as paired in Install. GPortStateSetSpace takes an untyped
  // pointer and goes by the number alone, so the compiler would not notice a wrong pair.
  template <int Model, class T>
  static void SetSpace(GPort *port, const T *space) {
    if (GPortState *g = State(port)) GPortStateSetSpace(g, Model, space);
  }
  static void SetOverprint(GPort *port, QSInt32 v) {
    // Written straight into the state: the cached regions do not depend on it, so nothing has to
    // be dropped.
    if (GPortState *g = State(port)) g->overprint = v;
  }

  // Puts these operations into a table.
  static void Install(GPortProcs *t) {
    // Entries not named here keep what they had, so a port can fill in the others before or after.
    // Calling this later would replace a port's own version of any entry below.
    t->NewPath = NewPath;
    t->MoveTo = MoveTo;
    t->MoveToRelative = MoveToRelative;
    t->LineTo = LineTo;
    t->CurveTo = CurveTo;
    t->CurveToV = CurveToV;
    t->ClosePath = ClosePath;
    t->ConcatMatrix = Concat;
    t->Translate = Translate;
    t->Scale = Scale;
    t->SetLineWidth = SetLineWidth;
    t->SetDash = SetDash;
    t->SetLineCap = SetLineCap;
    t->SetLineJoin = SetLineJoin;
    t->SetMiterLimit = SetMiterLimit;
    t->SetStrokeAdjust = SetStrokeAdjust;
    t->SetColorFull = SetColorFull;
    t->SetGray = SetGray;
    t->SetRGBColor = SetRGB;
    t->SetCMYKColor = SetCMYK;
    t->SetCalGray = SetCalGray;
    t->SetCalRGB = SetCalRGB;
    t->SetCalCMYK = SetCalCMYK;
    t->SetLab = SetLab;
    // The numbers are the indexes of the state's spaces array: gray 0, RGB 1, CMYK 2, Lab 3.
    t->SetCalGraySpace = SetSpace<0, GPortCalGray>;
    t->SetCalRGBSpace = SetSpace<1, GPortCalRGB>;
    t->SetCalCMYKSpace = SetSpace<2, GPortCalCMYK>;
    t->SetLabSpace = SetSpace<3, GPortLabSpace>;
    t->SetOverprint = SetOverprint;
  }
};

#endif
