// Line elements and character attributes.
#include "gl_lines.h"

#include <cstring>

#include "gl_errors.h"
#include "gl_geometry.h"

namespace {

// Keeps each line of text as a container tagged Glossen_Line, whose content has the text as its
// first element. Baseline and justification live in the container's property dictionary, while the
// parent content and saved character attributes hang on it as client data. LineCreate, LineMerge
// and LineSplitText build texts by copying runs, and the first two then call LineNormaliseSpacing
// to turn gaps between runs into spacing. The atoms and the scratch document are shared state made
// by LinesSetUp, which must run before an atom is used.
enum LineAtom { kTag, kB, kParent, kJ, kAttrs, kBaseline, kJustification, kAtomCount };
// Same order as LineAtom, because LinesSetUp pairs names and atoms by index.
const char *const kAtomNames[kAtomCount] = {"Glossen_Line", "B",        "ParentContent", "J",
                                            "Char Attrs",   "Baseline", "Justification"};
QSAtom gAtoms[kAtomCount];
bool gSetUp = false;
// Owns the dictionaries and numbers made here for line properties, until LinesShutDown closes it.
LymDoc gScratch = nullptr;

unsigned char *gCodes = nullptr;  // shared by every copy of a run's codes
QSInt32 gCodesSize = 0;

constexpr QSFixed kGapTolerance = 655;  // about 0.01 of the run's size
constexpr unsigned char kSpace = 32;

// Key under which client data is stored and found again; storing and reading must use the same
// one.
QSUns32 Owner() { return (QSUns32)(uintptr_t)gGLSelf; }

// The buffer is good only until the next call that has to grow it, and old contents are not
// carried over. The first request for 10 bytes allocates 250; a later one for 300 allocates 325.
// The old block is freed after the new one is obtained, so a failed allocation leaves the shared
// buffer intact.
unsigned char *CodeBuffer(QSInt32 length) {
  if (length <= gCodesSize) return gCodes;
  QSInt32 size = length + 25;
  if (!gCodes && size < 250) size = 250;
  auto *fresh = static_cast<unsigned char *>(GLAlloc((QSUns32)size));
  if (!fresh) QSPlugInRaise(GLErrNoMemory);
  GLFree(gCodes);
  gCodes = fresh;
  gCodesSize = size;
  return gCodes;
}

// Run `run` of `from` copied as run `at` of `to`.
void CopyRun(PDEText from, QSInt32 run, PDEText to, QSInt32 at) {
  const QSInt32 n = GL_READ(PDETextGetText)(from, kPDETextRun, run, nullptr);
  // At least one byte is asked for, so an empty run still gets a real buffer to pass on.
  unsigned char *codes = CodeBuffer(n > 0 ? n : 1);
  GL_READ(PDETextGetText)(from, kPDETextRun, run, codes);
  PDEGraphicState gs;
  PDETextState ts;
  QSFixedMatrix tm, sm;
  GL_READ(PDETextGetGState)(from, kPDETextRun, run, &gs, sizeof gs);
  GL_READ(PDETextGetTextState)(from, kPDETextRun, run, &ts, sizeof ts);
  GL_READ(PDETextGetMatrix)(from, kPDETextRun, run, &tm);
  GL_READ(PDETextGetStrokeMatrix)(from, kPDETextRun, run, &sm);
  PDEFont font = GL_READ(PDETextGetFont)(from, kPDETextRun, run);
  GL_WRITE(PDETextAdd)(to, kPDETextRun, at, codes, n, font, &gs, sizeof gs, &ts, sizeof ts, &tm, &sm);
}

// Copies runs first..last of `from` after the runs of `to`; an empty run is
// skipped unless it is the last and nothing was copied.
void CopyRuns(PDEText from, QSInt32 first, QSInt32 last, PDEText to) {
  QSInt32 copied = 0;
  for (QSInt32 r = first; r <= last; ++r) {
    // Keeping one empty run gives the copy a font, state and position even when there are no
    // characters.
    if (GL_READ(PDETextRunGetNumChars)(from, r) == 0 && !(r == last && copied == 0)) continue;
    // The run count is read anew each time because every copy appends a run.
    CopyRun(from, r, to, GL_READ(PDETextGetNumRuns)(to));
    ++copied;
  }
}

// The properties dictionary, made (in the scratch document) when missing.
LymObj Props(PDEContainer line) {
  LymObj dict;
  QSBool isInline = 0;
  const QSBool has = GL_READ(PDEContainerGetDict)(line, &dict, &isInline);
  // A reference to something other than a dictionary is treated as missing. Reading a property can
  // therefore change the line, since a fresh dictionary is attached below.
  if (has && GL_LYM(LymObjGetType)(dict) == LymTypeDict) return dict;
  LinesSetUp();
  dict = GL_LYM(LymDictNew)(gScratch, 0, 2);
  GL_WRITE(PDEContainerSetDict)(line, &dict, 1);
  return dict;
}

// A missing key is seen as a value of null type.
bool Known(LymObj dict, QSAtom key) { return GL_LYM(LymObjGetType)(GL_LYM(LymDictGetValue)(dict, key)) != LymTypeNull; }

unsigned char CharAt(PDEText t, QSInt32 i) {
  unsigned char c = 0;
  GL_READ(PDETextGetText)(t, kPDETextChar, i, &c);
  return c;
}

void SetTextState(PDEText t, QSInt32 run, const PDETextState &ts) {
  GL_WRITE(PDETextRunSetTextState)(t, run, &ts, sizeof ts);
}

// Takes one reference for each object the state points to, to be given back by ReleaseGState. A
// plain copy of the struct holds none of its own.
void AcquireGState(const PDEGraphicState &g) {
  if (g.fillColor.space) GL_READ(PDEAcquire)(g.fillColor.space);
  if (g.fillColor.pattern) GL_READ(PDEAcquire)(g.fillColor.pattern);
  if (g.strokeColor.space) GL_READ(PDEAcquire)(g.strokeColor.space);
  if (g.strokeColor.pattern) GL_READ(PDEAcquire)(g.strokeColor.pattern);
  if (g.extGState) GL_READ(PDEAcquire)(g.extGState);
}

void ReleaseGState(PDEGraphicState &g) {
  GL_READ(PDERelease)(g.fillColor.space);
  GL_READ(PDERelease)(g.fillColor.pattern);
  GL_READ(PDERelease)(g.strokeColor.space);
  GL_READ(PDERelease)(g.strokeColor.pattern);
  GL_READ(PDERelease)(g.extGState);
  // The references are gone, so the pointers are cleared to keep them from being used again.
  g.fillColor.space = g.strokeColor.space = nullptr;
  g.fillColor.pattern = g.strokeColor.pattern = nullptr;
  g.extGState = nullptr;
}

}  // namespace

void LinesSetUp() {
  if (gSetUp) return;
  for (QSInt32 i = 0; i < kAtomCount; ++i) gAtoms[i] = GLAtom(kAtomNames[i]);
  if (!gScratch) gScratch = GL_LYM(LymDocNew)(0);
  // Set last, so that if a step above raises, the next call tries again; the test on gScratch then
  // avoids making a second document.
  gSetUp = true;
}

QSAtom LinesTagAtom() {
  LinesSetUp();
  return gAtoms[kTag];
}

// Also resets the flag, so a later call to LinesSetUp would build everything anew.
void LinesShutDown() {
  GLFree(gCodes);
  gCodes = nullptr;
  gCodesSize = 0;
  if (gScratch) GL_LYM(LymDocClose)(gScratch);
  gScratch = nullptr;
  gSetUp = false;
}

bool LineIsLine(PDEElement element) {
  return element && GL_READ(PDEObjectGetType)(element) == kPDEContainer &&
         GL_READ(PDEContainerGetMCTag)(element) == LinesTagAtom();
}

// An error while reading the content is swallowed and gives null, as an empty content does.
// Element 0 is taken as the text without a type test, so nothing may be inserted in front of it.
PDEText LineGetText(PDEContainer line) {
  PDEText text = nullptr;
  QSPlugInTry([&] {
    PDEContent c = GL_READ(PDEContainerGetContent)(line);
    if (c && GL_READ(PDEContentGetNumElems)(c) > 0) text = GL_READ(PDEContentGetElem)(c, 0);
  });
  return text;
}

PDEContent LineGetParent(PDEContainer line) {
  LinesSetUp();
  return static_cast<PDEContent>(GL_WRITE(PDEObjectGetClientData)(line, Owner(), gAtoms[kParent]));
}

void LineInsert(PDEContainer line, PDEContent content, QSInt32 index) {
  LinesSetUp();
  // With kLineInPlace the line is already in the content and only its parent is recorded, which
  // LinePrevious and LineNext depend on.
  if (index != kLineInPlace) GL_WRITE(PDEContentAddElem)(content, index, line);
  GL_WRITE(PDEObjectSetClientData)(line, Owner(), gAtoms[kParent], content);
}

// The caller owns the returned line and must release it. The source text is only read.
PDEContainer LineCreate(PDEText text, QSInt32 firstRun, QSInt32 lastRun, QSFixed baseline, QSInt32 justification) {
  LinesSetUp();
  LymObj props = GL_LYM(LymDictNew)(gScratch, 0, 2);
  GL_LYM(LymDictPutValue)(props, gAtoms[kB], GL_LYM(LymFixedNew)(gScratch, 0, baseline));
  GL_LYM(LymDictPutValue)(props, gAtoms[kJ], GL_LYM(LymIntegerNew)(gScratch, 0, justification));
  PDEContainer line = GL_WRITE(PDEContainerCreate)(gAtoms[kTag], &props, 1);
  const QSErrorCode code = QSPlugInTry([&] {
    PDEContent content = GL_WRITE(PDEContentCreate)();
    GL_WRITE(PDEContainerSetContent)(line, content);
    // The container now holds the content, so the reference from creation is given back; the same
    // goes for the text below.
    GL_READ(PDERelease)(content);
    PDEText t = GL_WRITE(PDETextCreate)();
    GL_WRITE(PDEContentAddElem)(content, -1, t);
    GL_READ(PDERelease)(t);
    CopyRuns(text, firstRun, lastRun, t);
    LineNormaliseSpacing(t);
  });
  if (code) {
    // A half-built line is released before the error goes on to the caller.
    GL_READ(PDERelease)(line);
    QSPlugInRaise(code);
  }
  return line;
}

void LineMerge(PDEContainer a, PDEContainer b) {
  PDEText ta = LineGetText(a), tb = LineGetText(b);
  if (!ta || !tb) QSPlugInRaise(GLErrBadParm);
  // The runs of b keep their page positions, and normalising then absorbs any gap at the join.
  // Line b itself is left as it was.
  CopyRuns(tb, 0, GL_READ(PDETextGetNumRuns)(tb) - 1, ta);
  LineNormaliseSpacing(ta);
}

PDEText LineSplitText(PDEContent content, PDEText text, QSInt32 runCount, QSInt32 index, QSInt32 fromRun) {
  PDEText fresh = GL_WRITE(PDETextCreate)();
  const QSErrorCode code = QSPlugInTry([&] {
    // With runCount = 5 and fromRun = 3, runs 3 and 4 become runs 0 and 1 of the new text, and two
    // runs are then removed from the old one.
    for (QSInt32 r = fromRun; r < runCount; ++r) CopyRun(text, r, fresh, r - fromRun);
    GL_WRITE(PDEContentAddElem)(content, index, fresh);
  });
  // The content keeps the new text alive, so the pointer returned below is not the caller's to
  // release.
  GL_READ(PDERelease)(fresh);
  if (code) QSPlugInRaise(code);
  // Removed only once the copy has succeeded, so a failure while copying does not lose text.
  if (runCount > fromRun) GL_WRITE(PDETextRemove)(text, kPDETextRun, fromRun, runCount - fromRun);
  return fresh;
}

// Looks for the short key, then the long one, and last takes the position of the first run and
// stores it, so later calls give the same value even if that run moves. A line with neither key
// nor text raises an error.
QSFixed LineGetBaseline(PDEContainer line) {
  LinesSetUp();
  LymObj dict = Props(line);
  if (Known(dict, gAtoms[kB])) return GL_LYM(LymFixedGetValue)(GL_LYM(LymDictGetValue)(dict, gAtoms[kB]));
  if (Known(dict, gAtoms[kBaseline])) return GL_LYM(LymFixedGetValue)(GL_LYM(LymDictGetValue)(dict, gAtoms[kBaseline]));
  PDEText t = LineGetText(line);
  if (!t) QSPlugInRaise(GLErrBadParm);
  QSFixedMatrix m;
  GL_READ(PDETextGetMatrix)(t, kPDETextRun, 0, &m);
  GL_LYM(LymDictPutValue)(dict, gAtoms[kB], GL_LYM(LymFixedNew)(gScratch, 0, m.v));
  return m.v;
}

QSInt32 LineGetJustification(PDEContainer line) {
  LinesSetUp();
  LymObj dict = Props(line);
  if (Known(dict, gAtoms[kJ])) return GL_LYM(LymIntegerGetValue)(GL_LYM(LymDictGetValue)(dict, gAtoms[kJ]));
  if (Known(dict, gAtoms[kJustification]))
    return GL_LYM(LymIntegerGetValue)(GL_LYM(LymDictGetValue)(dict, gAtoms[kJustification]));
  // The default is stored too, so the next call finds it under the short key.
  GL_LYM(LymDictPutValue)(dict, gAtoms[kJ], GL_LYM(LymIntegerNew)(gScratch, 0, kGLJustLeft));
  return kGLJustLeft;
}

void LineSetJustification(PDEContainer line, QSInt32 value) {
  LinesSetUp();
  GL_LYM(LymDictPutValue)(Props(line), gAtoms[kJ], GL_LYM(LymIntegerNew)(gScratch, 0, value));
}

// A line without text gives the inverted box of RectEmpty, which callers can pass to RectUnion as
// it is.
void LineGetBox(PDEContainer line, QSFixedRect *box) {
  QSFixedRect r = RectEmpty();
  if (PDEText t = LineGetText(line)) {
    const QSInt32 runs = GL_READ(PDETextGetNumRuns)(t);
    for (QSInt32 i = 0; i < runs; ++i) {
      QSFixedRect b;
      GL_READ(PDETextGetBBox)(t, kPDETextRun, i, &b);
      r = RectUnion(r, b);
    }
  }
  *box = r;
}

void LineGetQuadBox(PDEContainer line, QSFixedRect *box) {
  QSFixedRect r = RectEmpty();
  if (PDEText t = LineGetText(line)) {
    const QSInt32 runs = GL_READ(PDETextGetNumRuns)(t);
    for (QSInt32 i = 0; i < runs; ++i) r = RectUnion(r, TextQuadBox(t, kPDETextRun, i));
  }
  *box = r;
}

PDEContainer LinePrevious(PDEContainer line) {
  PDEContent parent = LineGetParent(line);
  if (!parent) return nullptr;
  const QSInt32 n = GL_READ(PDEContentGetNumElems)(parent);
  // If the line is not in its recorded parent, this stays at -1 and the second loop does not run,
  // so the result is null.
  QSInt32 at = -1;
  for (QSInt32 i = 0; i < n && at < 0; ++i)
    if (GL_READ(PDEContentGetElem)(parent, i) == line) at = i;
  for (QSInt32 i = at - 1; i >= 0; --i) {
    PDEElement e = GL_READ(PDEContentGetElem)(parent, i);
    if (LineIsLine(e)) return e;
  }
  return nullptr;
}

PDEContainer LineNext(PDEContainer line) {
  PDEContent parent = LineGetParent(line);
  if (!parent) return nullptr;
  const QSInt32 n = GL_READ(PDEContentGetNumElems)(parent);
  // Here n means not found, which likewise leaves the second loop nothing to do.
  QSInt32 at = n;
  for (QSInt32 i = 0; i < n && at == n; ++i)
    if (GL_READ(PDEContentGetElem)(parent, i) == line) at = i;
  for (QSInt32 i = at + 1; i < n; ++i) {
    PDEElement e = GL_READ(PDEContentGetElem)(parent, i);
    if (LineIsLine(e)) return e;
  }
  return nullptr;
}

void LineNormaliseSpacing(PDEText t) {
  // The count is read on every turn because the splits and insertions below add runs.
  for (QSInt32 j = 1; j < GL_READ(PDETextGetNumRuns)(t); ++j) {
    QSFixedMatrix M, F;
    GL_READ(PDETextGetMatrix)(t, kPDETextRun, j, &M);
    // The gap is measured along the horizontal only, so the work stops at the first rotated or
    // skewed run.
    if (M.b != 0 || M.c != 0) return;
    const QSInt32 f = j - 1;
    GL_READ(PDETextGetMatrix)(t, kPDETextRun, f, &F);
    QSFixedPoint adv;
    GL_READ(PDETextGetAdvanceWidth)(t, kPDETextRun | kPDETextPageSpace, f, &adv);
    // The gap is in units of the previous run's scale: a run at 100 that advances 50, followed by
    // one at 153, at scale 12 gives 3 / 12 = 0.25. A negative value means the runs overlap.
    const QSFixed gap = FxDiv(M.h - (F.h + adv.h), F.a);
    if (gap >= -kGapTolerance && gap <= kGapTolerance) continue;
    const QSInt32 s = GL_READ(PDETextRunGetCharOffset)(t, f);
    const QSInt32 e = GL_READ(PDETextRunGetCharOffset)(t, j);
    if (e > s && CharAt(t, e - 1) == kSpace) {
      // The trailing spaces are split off as a run of their own and share the gap, so a gap of 0.5
      // over two spaces adds 0.25 to each. The words before them keep their spacing.
      QSInt32 i = e - 1;
      while (i > s && CharAt(t, i - 1) == kSpace) --i;
      QSInt32 run, last;
      TextRunsForRange(t, i, e, &run, &last);
      PDETextState ts;
      GL_READ(PDETextGetTextState)(t, kPDETextRun, run, &ts, sizeof ts);
      ts.flags |= kPDETextWordSpacingSet;
      ts.wordSpacing += FxDiv(gap, (e - i) << 16);
      SetTextState(t, run, ts);
    } else if (gap > 0xFFFF) {
      // A gap of at least the full scale becomes a real space in the previous run's font, placed
      // where that run ends. The next turn compares the following run with this new one, which
      // ends in a space, so what is left of the gap goes into its word spacing.
      PDEGraphicState gs;
      PDETextState ts;
      QSFixedMatrix sm, tm = F;
      GL_READ(PDETextGetGState)(t, kPDETextRun, f, &gs, sizeof gs);
      GL_READ(PDETextGetTextState)(t, kPDETextRun, f, &ts, sizeof ts);
      GL_READ(PDETextGetStrokeMatrix)(t, kPDETextRun, f, &sm);
      // Negative spacing copied from the previous run would narrow the new space.
      if (ts.charSpacing < 0) ts.charSpacing = 0;
      if (ts.wordSpacing < 0) ts.wordSpacing = 0;
      tm.h = F.h + adv.h;
      tm.v = F.v + adv.v;
      const unsigned char space = kSpace;
      GL_WRITE(PDETextAdd)
      (t, kPDETextRun, j, &space, 1, GL_READ(PDETextGetFont)(t, kPDETextRun, f), &gs, sizeof gs, &ts, sizeof ts, &tm,
       &sm);
    } else if (GL_READ(PDETextRunGetNumChars)(t, j) > 0 && gap > 0 && CharAt(t, e) == kSpace) {
      QSInt32 run, last;
      TextRunsForRange(t, e, e + 1, &run, &last);
      PDETextState ts;
      GL_READ(PDETextGetTextState)(t, kPDETextRun, run, &ts, sizeof ts);
      ts.flags |= kPDETextWordSpacingSet;
      ts.wordSpacing += gap;
      SetTextState(t, run, ts);
    } else if (e > s) {
      // Otherwise the last character before the gap is split off and takes it as character
      // spacing, which may be negative: an overlap of 0.05 adds -0.05. The earlier characters stay
      // as they are.
      QSInt32 run, last;
      TextRunsForRange(t, e - 1, e, &run, &last);
      PDETextState ts;
      GL_READ(PDETextGetTextState)(t, kPDETextRun, run, &ts, sizeof ts);
      ts.flags |= kPDETextCharSpacingSet;
      ts.charSpacing += gap;
      SetTextState(t, run, ts);
    }
  }
}

// Zeroed, so valid is 0 and CharAttrsRelease does nothing until the struct is filled. Gives null
// when memory runs out; otherwise the caller frees the block.
CharAttrs *CharAttrsNew() {
  auto *a = static_cast<CharAttrs *>(GLAlloc(sizeof(CharAttrs)));
  if (a) std::memset(a, 0, sizeof *a);
  return a;
}

bool CharAttrsBuild(PDEContainer line, QSInt32 start, QSInt32 end, CharAttrs *attrs) {
  PDEText t = LineGetText(line);
  if (!t || !attrs) return false;
  const QSInt32 n = GL_READ(PDETextGetNumChars)(t);
  if (n == 0) return false;
  QSInt32 h = start;
  // With nothing selected, the character before the caret lends its attributes, unless it is a
  // space. In "ab cd", caret 1 uses character 0, caret 3 uses character 3 because 2 is a space,
  // and caret 5 uses the last one.
  if (start >= end && start > 0) {
    if (start >= n) {
      h = n - 1;
    } else {
      h = CharAt(t, start - 1) == kSpace ? start : start - 1;
    }
  }
  if (h >= n) h = n - 1;
  // Old contents are overwritten without being released, so attrs must not still hold references
  // on entry.
  attrs->valid = 0;
  bool acquired = false;
  const QSErrorCode code = QSPlugInTry([&] {
    GL_READ(PDETextGetGState)(t, kPDETextChar, h, &attrs->gstate, sizeof attrs->gstate);
    GL_READ(PDETextGetTextState)(t, kPDETextChar, h, &attrs->textState, sizeof attrs->textState);
    GL_READ(PDETextGetMatrix)(t, kPDETextChar, h, &attrs->matrix);
    GL_READ(PDETextGetStrokeMatrix)(t, kPDETextChar, h, &attrs->strokeMatrix);
    attrs->font = GL_READ(PDETextGetFont)(t, kPDETextChar, h);
    AcquireGState(attrs->gstate);
    if (attrs->font) GL_READ(PDEAcquire)(attrs->font);
    acquired = true;
    // Set before the calls below, which may raise, because CharAttrsRelease ignores a struct that
    // is not valid and the references would then be kept.
    attrs->valid = 1;
    attrs->justification = LineGetJustification(line);
    QSFixedRect q;
    LineGetQuadBox(line, &q);
    attrs->lineLeft = q.left;
    attrs->lineRight = q.right;
    attrs->baseline = LineGetBaseline(line);
    // The style comes from h but the position must be that of start. Past the last character it is
    // where that character's advance ends.
    if (start != h) {
      QSFixedMatrix m;
      if (start < n) {
        GL_READ(PDETextGetMatrix)(t, kPDETextChar, start, &m);
        attrs->matrix.h = m.h;
        attrs->matrix.v = m.v;
      } else {
        QSFixedPoint adv;
        GL_READ(PDETextGetMatrix)(t, kPDETextChar, n - 1, &m);
        GL_READ(PDETextGetAdvanceWidth)(t, kPDETextChar | kPDETextPageSpace, n - 1, &adv);
        attrs->matrix.h = m.h + adv.h;
        attrs->matrix.v = m.v + adv.v;
      }
    }
  });
  if (code) {
    if (acquired) CharAttrsRelease(attrs);
    attrs->valid = 0;
    return false;
  }
  return true;
}

// An empty line has no character to read, so the attributes stored on it are used. Either way the
// result holds its own references, to be given back with CharAttrsRelease.
bool CharAttrsGet(PDEContainer line, QSInt32 start, QSInt32 end, CharAttrs *attrs) {
  PDEText t = LineGetText(line);
  if (t && GL_READ(PDETextGetNumChars)(t) > 0) return CharAttrsBuild(line, start, end, attrs);
  CharAttrs *stored = CharAttrsStored(line);
  if (!stored || !attrs) return false;
  *attrs = *stored;
  AcquireGState(attrs->gstate);
  if (attrs->font) GL_READ(PDEAcquire)(attrs->font);
  attrs->valid = 1;
  return true;
}

// Clearing valid makes a second call harmless.
void CharAttrsRelease(CharAttrs *attrs) {
  if (!attrs || !attrs->valid) return;
  ReleaseGState(attrs->gstate);
  GL_READ(PDERelease)(attrs->font);
  attrs->font = nullptr;
  attrs->valid = 0;
}

// The line still owns what is returned; callers must not release or free it.
CharAttrs *CharAttrsStored(PDEContainer line) {
  LinesSetUp();
  return static_cast<CharAttrs *>(GL_WRITE(PDEObjectGetClientData)(line, Owner(), gAtoms[kAttrs]));
}

void CharAttrsStore(PDEContainer line, const CharAttrs *attrs) {
  // The old block is freed first, so attrs must not be the pointer CharAttrsStored gave for this
  // line.
  CharAttrsDropStored(line);
  CharAttrs *kept = CharAttrsNew();
  if (!kept) QSPlugInRaise(GLErrNoMemory);
  *kept = *attrs;
  AcquireGState(kept->gstate);
  if (kept->font) GL_READ(PDEAcquire)(kept->font);
  kept->valid = 1;
  GL_WRITE(PDEObjectSetClientData)(line, Owner(), gAtoms[kAttrs], kept);
}

void CharAttrsDropStored(PDEContainer line) {
  CharAttrs *stored = CharAttrsStored(line);
  if (!stored) return;
  CharAttrsRelease(stored);
  // Taken off the line before the block is freed, so the line does not point at freed memory.
  GL_WRITE(PDEObjectRemoveClientData)(line, Owner(), gAtoms[kAttrs]);
  GLFree(stored);
}
