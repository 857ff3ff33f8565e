// The charstring machine shared by the Type 1 and Type 2 interpreters: the
// operand stack, the call levels, the path output, widths, subroutines and
// the transient array. Every push, pop, buffer store and array index is
// checked; a charstring that breaks a limit ends the glyph with -1.
#ifndef FS_CHARSTRING_PRIV_H
#define FS_CHARSTRING_PRIV_H
#include "fs_builder_priv.h"
#include "fs_charstring_ops.h"
#include "fs_hint_priv.h"

struct FSCharRun {
  // Type 1 operands fit 43 entries; the Type 2 format allows 48, and real
  // compact fonts use them.
  static constexpr int kStack = 48;
  static constexpr int kStackType1 = 43;
  static constexpr int kCalls = 11;
  static constexpr int kPops = 10;
  static constexpr int kFlex = 10;
  // Type 2 stems kept for the masks; stems past this are counted for the
  // mask size but not hinted.
  static constexpr int kStems = 96;
  // Bytes one glyph may run through: subroutines called in loops could
  // otherwise run for ever and fill memory with outline.
  static constexpr QSInt32 kMaxSteps = 1 << 20;
  static constexpr QSFixed kOne = 0x10000;
  // The edge buffer a drawing run needs (the request's fifth work buffer).
  static constexpr QSInt32 kEdgeBytes = 6168;

  // Leaves the run with a result.
  [[noreturn]] static void Fail(QSInt32 result = FSBuildBad) { FSRaise(FSRaiseOf(result)); }
  // What the interpreter answers when a seac starts the run over for its
  // next component.
  static constexpr QSInt32 kRestart = 2;

  static QSFixed Add(QSFixed a, QSFixed b) { return (QSFixed)((QSUns32)a + (QSUns32)b); }
  static QSFixed Sub(QSFixed a, QSFixed b) { return (QSFixed)((QSUns32)a - (QSUns32)b); }
  static QSFixed Neg(QSFixed v) { return (QSFixed)(0u - (QSUns32)v); }
  static QSInt32 Int(QSFixed v) { return v >> 16; }

  struct Level {
    const unsigned char *data;
    QSInt32 pos, len;
    QSInt32 index;
    QSInt32 kind;
    bool fetched;
  };

  FSBuilderInstance *inst;
  const FSBuilderClientProcs *procs;
  void *cd;
  FSCharstringSource *src;
  FSGlyphRequest *req;
  const FSBuildPathProcs *path;
  QSUns32 *opts;
  bool type2 = false, metricsOnly = false, stopAtSbw = false;

  QSFixed st[kStack];
  int sp = 0;
  Level lv[kCalls + 1];
  int depth = 0;
  QSInt32 steps = 0;
  QSFixed pops[kPops];
  int popCount = 0, popNext = 0, popSatisfied = 0;
  QSFixed cur[2] = {0, 0}, sb[2] = {0, 0}, flexStart[2] = {0, 0};
  QSFixed flex[kFlex][2];
  int flexCount = 0;
  bool flexing = false;
  QSInt32 hstems = 0, vstems = 0;
  // Hinting, and the Type 2 stems: character edge and width (with the
  // ghost codes), horizontal ones first.
  FSHints hints;
  bool hinting = false, stemsLocked = false, masked = false;
  // A hint replacement after stems were moved apart draws the glyph again
  // without moving any.
  bool redraw = false, noSeparation = false;
  // Global analysis: the pass the next start runs in; the end of pass 0
  // starts the glyph again in pass 3.
  int nextPass = 2;
  bool passRestart = false;
  // OtherSubr 6 and the Type 2 escape 12 38: a glyph hinted directly starts
  // again with global analysis, once per component.
  bool globalRestart = false, restartedGlobal = false;
  QSInt32 RestartGlobal();
  bool Collecting() const { return hinting && hints.pass == 0; }
  QSFixed subStart[2] = {0, 0};
  // Counter-control operands (OtherSubrs 12 and 13).
  static constexpr int kCounterOps = 800;
  QSFixed counterOps[kCounterOps];
  int counterCount = 0;
  bool counterDropped = false, drewInPass = false;
  QSInt32 Redraw() {
    redraw = true;
    return kRestart;
  }
  QSFixed stemEdge[kStems], stemWidth[kStems];
  unsigned char stemAxis[kStems];
  bool widthSeen = false, open = false, largeInt = false;
  // An accented character built in one run: the codes and the accent's
  // offset in character space.
  bool seacInRun = false;
  QSInt32 baseCode = 0, accentCode = 0;
  QSFixed accentOffset[2] = {0, 0};

  void Push(QSFixed v) {
    if (sp >= (type2 ? kStack : kStackType1)) Fail();
    st[sp++] = v;
  }
  QSFixed Pop() {
    if (sp <= 0) Fail();
    return st[--sp];
  }
  // The top n operands (Type 1 operators take theirs from the top).
  QSFixed *Top(int n) {
    if (sp < n) Fail();
    return st + sp - n;
  }

  int Byte() {
    Level &l = lv[depth];
    if (l.pos >= l.len || ++steps > kMaxSteps) Fail();
    return l.data[l.pos++];
  }

  // --- output -----------------------------------------------------------
  // The last point taken to the device: a curve starts where the segment
  // before it ended.
  QSFixed lastIn[2] = {0, 0}, lastOut[2] = {0, 0};
  QSUns32 lastGeneration = 0;
  bool lastValid = false;
  // The current point on the device: most often where the last point
  // taken there already went.
  void DeviceCurrent(QSFixed *out) {
    if (lastValid && cur[0] == lastIn[0] && cur[1] == lastIn[1] && (hinting ? hints.generation : 0) == lastGeneration) {
      out[0] = lastOut[0], out[1] = lastOut[1];
      return;
    }
    Device(cur, out);
  }
  void Device(const QSFixed *p, QSFixed *out) {
    const QSUns32 generation = hinting ? hints.generation : 0;
    lastIn[0] = p[0], lastIn[1] = p[1];
    if (hinting) {
      QSFixed h[2];
      hints.Map(p, h);
      FSTransformForward(h[0], h[1], out);
    } else {
      FSTransformForward(p[0], p[1], out);
    }
    lastOut[0] = out[0], lastOut[1] = out[1];
    lastGeneration = generation;
    lastValid = true;
  }
  // Type 2: the pairs of a stem operator from operand b on, into the stem
  // table (edges are running sums).
  void Type2Stems(int b, bool horizontal);
  // Type 2: locks the stems the mask selects (all of them for null).
  void LockType2(const unsigned char *mask);
  void LockBeforeDrawing() {
    if (type2 && hinting && !stemsLocked) {
      stemsLocked = true;
      LockType2(nullptr);
    }
  }
  void MoveTo(QSFixed x, QSFixed y);
  void LineTo(QSFixed x, QSFixed y);
  void CurveTo(const QSFixed *p1, const QSFixed *p2, const QSFixed *p3);
  void RCurve(QSFixed dx1, QSFixed dy1, QSFixed dx2, QSFixed dy2, QSFixed dx3, QSFixed dy3);
  void CloseOpen();

  // --- width and side bearing ----------------------------------------------
  void Sbw(QSFixed sbx, QSFixed sby, QSFixed wx, QSFixed wy);
  // The width of a Type 2 charstring, or the defaults of a Type 1 one
  // without hsbw.
  void Settle(bool extra, QSFixed value);
  // Type 2: settles the width from an extra first operand; answers the
  // index of the first real operand.
  int Type2Width(bool extra);

  // --- charstrings and subroutines ----------------------------------------------
  const unsigned char *Fetch(QSInt32 kind, QSInt32 index, QSInt32 *len);
  void Enter(QSInt32 kind, QSInt32 index, const unsigned char *data, QSInt32 len, bool fetched);
  void StartGlyph();
  void CallSubr(bool global);
  void Return();

  // --- transient array -----------------------------------------------------
  QSFixed *Transient();
  QSFixed &TransientAt(QSInt32 i);

  // --- flex --------------------------------------------------------------
  void DrawFlex(const QSFixed (*p)[2]);
  // The Type 1 flex (OtherSubr 0) of the collected points; height is the
  // charstring's flex height in hundredths of a pixel.
  void DrawFlexHinted(QSFixed height);
  // A Type 2 flex from the current point through the six points p, drawn
  // as the Type 1 flex is.
  void DrawFlexType2(const QSFixed (*p)[2], QSFixed height);

  // --- seac --------------------------------------------------------------
  // Both answer kRestart when the run starts over for the next component.
  QSInt32 Seac(QSFixed asb, QSFixed adx, QSFixed ady, QSInt32 base, QSInt32 accent);
  QSInt32 EndChar();

  QSInt32 Masters() const {
    return inst->masterCount < 1 ? 1 : inst->masterCount > FSMaxMasters ? FSMaxMasters : inst->masterCount;
  }
  // k results over the masters: k base values, then k x (masters - 1)
  // deltas; the results replace the base values.
  void Blend(QSFixed *args, QSInt32 k);
  void Binary(QSFixed (*f)(QSFixed, QSFixed));

  QSInt32 CallOtherSubr();
  // Escapes: the Type 1 ones answer false for a code they do not know.
  QSInt32 Escape();
  bool Type1Escape(int e, QSInt32 *result);
  QSInt32 Type2Escape(int e);
  QSInt32 Operator(int op);
  void Number(int b);
  QSInt32 Interpret();
};

#endif
