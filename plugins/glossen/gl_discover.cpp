// Line discovery and suspect detection.
#include "gl_discover.h"

#include <cstring>
#include <vector>

#include "gl_errors.h"
#include "gl_geometry.h"
#include "gl_lines.h"
#include "gl_strings.h"

namespace {

constexpr QSFixed kOne = 0x10000;
constexpr QSInt32 kRenderInvisible = 3;
constexpr QSInt16 kAlertCaution = 2;
constexpr QSInt16 kAnswerNo = 2;
constexpr QSInt16 kAnswerYesAll = 3;
constexpr QSUns32 kDocDirty = 0x01;
constexpr QSUns32 kPermModify = 0x08;
constexpr QSFixed kMarkerCoord = (QSFixed)0xD8F00000;  // -10000
constexpr QSFixed kImageLeftNear = 11795, kImageLeftFar = 11797;
constexpr QSInt32 kSuspectGrowth = 10;

PDEElement Elem(PDEContent c, QSInt32 i) { return GL_READ(PDEContentGetElem)(c, i); }
QSInt32 Count(PDEContent c) { return GL_READ(PDEContentGetNumElems)(c); }
QSInt32 Kind(PDEObject o) { return GL_READ(PDEObjectGetType)(o); }

bool HoldsText(PDEContent c) {
  const QSInt32 n = Count(c);
  for (QSInt32 i = 0; i < n; ++i) {
    PDEElement e = Elem(c, i);
    if (Kind(e) == kPDEText) return true;
    if (Kind(e) == kPDEContainer) {
      PDEContent inner = GL_READ(PDEContainerGetContent)(e);
      if (inner && HoldsText(inner)) return true;
    }
  }
  return false;
}

// Text lying directly in the content does not count; LinesPrepare asks its question just for text
// found inside a container.
bool HasTextInContainer(PDEContent c) {
  const QSInt32 n = Count(c);
  for (QSInt32 i = 0; i < n; ++i) {
    PDEElement e = Elem(c, i);
    if (Kind(e) != kPDEContainer) continue;
    PDEContent inner = GL_READ(PDEContainerGetContent)(e);
    if (inner && HoldsText(inner)) return true;
  }
  return false;
}

// Both scales must be positive, so text turned by 90 degrees, where a is 0, fails, as does
// mirrored or upside-down text.
bool Upright(PDEText t, QSInt32 run) {
  QSFixedMatrix m;
  GL_READ(PDETextGetMatrix)(t, kPDETextRun, run, &m);
  return m.a > 0 && m.d > 0;
}

QSFixed RunV(PDEText t, QSInt32 run) {
  QSFixedMatrix m;
  GL_READ(PDETextGetMatrix)(t, kPDETextRun, run, &m);
  return m.v;
}

// The outline drawn around each new line while progress is shown.
struct Progress {
  QVPageView view = nullptr;
  QSDevRect shown{};
  bool drawn = false;
  // The outline is drawn by inversion, so drawing the same rectangle again removes it. That is why
  // the last one is erased first and why shown must not change while drawn is true. Without a view
  // nothing is drawn.
  void Show(PDEContainer line) {
    if (!view) return;
    Erase();
    QSFixedRect box;
    LineGetBox(line, &box);
    GL_VIEW_AS(QVPageViewRectToDevice, GLQVPageViewRectToDeviceProc)(view, &box, &shown);
    GL_VIEW(QVPageViewInvertRectOutline)(view, &shown);
    drawn = true;
  }
  void Erase() {
    if (drawn) GL_VIEW(QVPageViewInvertRectOutline)(view, &shown);
    drawn = false;
  }
};

// The appearance under key of an annotation's AP dictionary; null when none.
LymObj Appearance(PDAnnot annot, QSAtom key) {
  LymObj found = GL_LYM(LymObjGetNull)();
  if (!GL_MODEL(PDAnnotIsValid)(annot)) return found;
  // An error while reading the dictionaries is dropped and the null object returned, so the
  // annotation counts as having no such appearance.
  QSPlugInTry([&] {
    LymObj ap = GL_LYM(LymDictGetValue)(annot, GLAtom("AP"));
    if (GL_LYM(LymObjGetType)(ap) == LymTypeDict) found = GL_LYM(LymDictGetValue)(ap, key);
  });
  return found;
}

QSFixedMatrix MatrixRead(LymObj dict, QSAtom key) {
  // The identity stands in for a missing matrix or one with fewer than six elements.
  QSFixedMatrix m = {kOne, 0, 0, kOne, 0, 0};
  LymObj a = GL_LYM(LymDictGetValue)(dict, key);
  if (GL_LYM(LymObjGetType)(a) != LymTypeArray || GL_LYM(LymArrayGetLength)(a) < 6) return m;
  QSFixed v[6];
  for (QSInt32 i = 0; i < 6; ++i) v[i] = GL_LYM(LymFixedGetValue)(GL_LYM(LymArrayGetElem)(a, i));
  m = {v[0], v[1], v[2], v[3], v[4], v[5]};
  return m;
}

void MatrixWrite(LymDoc doc, LymObj dict, QSAtom key, const QSFixedMatrix &m) {
  LymObj a = GL_LYM(LymArrayNew)(doc, 0, 6);
  const QSFixed v[6] = {m.a, m.b, m.c, m.d, m.h, m.v};
  for (QSInt32 i = 0; i < 6; ++i) GL_LYM(LymArrayPutElem)(a, i, GL_LYM(LymFixedNew)(doc, 0, v[i]));
  GL_LYM(LymDictPutValue)(dict, key, a);
}

void TurnAppearance(LymDoc doc, LymObj stream, QSAtom matrix, const QSFixedMatrix &D) {
  LymObj dict = GL_LYM(LymStreamGetDict)(stream);
  const QSFixedMatrix stored = MatrixRead(dict, matrix);
  QSFixedMatrix out;
  // D is the first operand, as in TransformElement, so appearances turn the same way as the page
  // content.
  GL_SUPPORT(FixedMatrixConcat, QSFixedMatrixConcat)(&out, &D, &stored);
  MatrixWrite(doc, dict, matrix, out);
}

// Serves as the callback of LymObjEnum and is also called directly for a single stream; returning
// 1 keeps the enumeration going. The equality test keeps a shared stream from being listed, and so
// turned, twice.
QSBool QSCALL CollectStreams(LymObj, LymObj value, void *clientData) {
  auto *streams = static_cast<std::vector<LymObj> *>(clientData);
  if (GL_LYM(LymObjGetType)(value) != LymTypeStream) return 1;
  for (LymObj s : *streams)
    if (GL_LYM(LymObjEqual)(s, value)) return 1;
  streams->push_back(value);
  return 1;
}

void TransformAnnotations(PDPage page, const QSFixedMatrix &D) {
  LymDoc doc = GL_MODEL(PDDocGetLymDoc)(GL_MODEL(PDPageGetDoc)(page));
  const QSAtom widget = GLAtom("Widget"), matrix = GLAtom("Matrix");
  const char *const keys[] = {"N", "R", "D", "X"};
  const QSInt32 n = GL_MODEL(PDPageGetNumAnnots)(page);
  for (QSInt32 i = 0; i < n; ++i) {
    PDAnnot annot = GL_MODEL(PDPageGetAnnot)(page, i);
    QSFixedRect r, moved;
    if (GL_MODEL(PDAnnotGetRect)(annot, &r)) {
      GL_SUPPORT(FixedMatrixTransformRect, QSFixedMatrixTransformRect)(&moved, &D, &r);
      GL_MODEL(PDAnnotSetRect)(annot, &moved);
    }
    // Rectangles are moved for annotations of any subtype, but appearance streams are turned for
    // widgets alone.
    if (GL_MODEL(PDAnnotGetSubtype)(annot) != widget) continue;
    // Each stream once, however many keys or states share it; a
    // dictionary of appearance states has its states' streams turned.
    std::vector<LymObj> streams;
    for (const char *key : keys) {
      LymObj ap = Appearance(annot, GLAtom(key));
      if (GL_LYM(LymObjGetType)(ap) == LymTypeStream) {
        CollectStreams(ap, ap, &streams);
      } else if (GL_LYM(LymObjGetType)(ap) == LymTypeDict) {
        GL_LYM(LymObjEnum)(ap, &CollectStreams, &streams);
      }
    }
    for (LymObj stream : streams) TurnAppearance(doc, stream, matrix, D);
  }
}

// Elements and their clips moved by D, each clip once.
void TransformContent(PDEContent content, const QSFixedMatrix &D) {
  // Several elements may share one clip, and applying D again for the next of them would move it
  // twice.
  std::vector<PDEClip> handled;
  const QSInt32 n = Count(content);
  for (QSInt32 i = 0; i < n; ++i) {
    PDEElement e = Elem(content, i);
    TransformElement(e, D);
    if (Kind(e) == kPDEContainer) continue;
    PDEClip clip = GL_READ(PDEElementGetClip)(e);
    if (!clip) continue;
    bool seen = false;
    for (PDEClip h : handled) seen = seen || h == clip;
    if (seen) continue;
    handled.push_back(clip);
    const QSInt32 m = GL_READ(PDEClipGetNumElems)(clip);
    for (QSInt32 k = 0; k < m; ++k) TransformElement(GL_READ(PDEClipGetElem)(clip, k), D);
  }
}

bool NormaliseRotation(PDEContent content, PDPage page) {
  QSFixedMatrix D;
  // Read before the boxes and the rotation change. The same D then serves the content, both boxes
  // and the annotations, which keeps them aligned.
  GL_MODEL(PDPageGetDefaultMatrix)(page, &D);
  TransformContent(content, D);
  // The content first: when it cannot be written the page stays as it was.
  if (!PageContentWriteBack(page)) return false;
  // Both boxes read first: a missing crop box reads as the media box.
  QSFixedRect media, crop, moved;
  GL_MODEL(PDPageGetMediaBox)(page, &media);
  GL_MODEL(PDPageGetCropBox)(page, &crop);
  GL_SUPPORT(FixedMatrixTransformRect, QSFixedMatrixTransformRect)(&moved, &D, &media);
  GL_MODEL(PDPageSetMediaBox)(page, moved);
  GL_SUPPORT(FixedMatrixTransformRect, QSFixedMatrixTransformRect)(&moved, &D, &crop);
  GL_MODEL(PDPageSetCropBox)(page, moved);
  GL_MODEL(PDPageSetRotate)(page, 0);
  TransformAnnotations(page, D);
  return true;
}

// Cuts a text element at the first run whose orientation differs from that of run 0, because
// BuildLines judges an element by run 0 alone. Count is read again on each pass, so a piece added
// behind i is examined in its turn.
void SplitByOrientation(PDEContent content) {
  for (QSInt32 i = 0; i < Count(content); ++i) {
    PDEElement e = Elem(content, i);
    if (Kind(e) != kPDEText) continue;
    const QSInt32 runs = GL_READ(PDETextGetNumRuns)(e);
    if (runs < 2) continue;
    const bool first = Upright(e, 0);
    for (QSInt32 r = 1; r < runs; ++r) {
      if (Upright(e, r) != first) {
        LineSplitText(content, e, runs, i, r);
        break;
      }
    }
  }
}

// Replaces each upright text element by lines, one for each stretch of consecutive runs at about
// the same height. Text that is not upright, and elements without runs, stay as they are.
void BuildLines(PDEContent content, Progress &progress) {
  for (QSInt32 i = 0; i < Count(content); ++i) {
    PDEElement e = Elem(content, i);
    if (Kind(e) != kPDEText || GL_READ(PDETextGetNumRuns)(e) == 0 || !Upright(e, 0)) continue;
    const QSInt32 runs = GL_READ(PDETextGetNumRuns)(e);
    QSInt32 first = 0, at = i;
    QSFixed m = RunV(e, 0);
    auto make = [&](QSInt32 last) {
      PDEContainer line = LineCreate(e, first, last, m, kGLJustLeft);
      // An error is caught so that the line is released on both paths before the error is raised
      // again.
      const QSErrorCode code = QSPlugInTry([&] { LineInsert(line, content, at); });
      if (!code) progress.Show(line);
      GL_READ(PDERelease)(line);
      if (code) QSPlugInRaise(code);
      ++at;
    };
    for (QSInt32 j = 1; j < runs; ++j) {
      const QSFixed v = RunV(e, j);
      // Compared with the first run of the stretch, not with the run before, so small steps cannot
      // add up: with heights 700, 700.8 and 701.6 a new line starts at 701.6.
      if (v < m - kOne || v > m + kOne) {
        make(j - 1);
        first = j;
        m = v;
      }
    }
    make(runs - 1);
    // The source text is still at i with its lines behind it, so removing it moves them down by
    // one. With i = 4 and three lines, at is 7, the lines end at 6, and the loop goes on with 7.
    GL_WRITE(PDEContentRemoveElem)(content, i);
    i = at - 1;  // after the last line made
  }
}

}  // namespace

bool LinesHaveLines(PDEContent content) {
  const QSInt32 n = Count(content);
  for (QSInt32 i = 0; i < n; ++i)
    if (LineIsLine(Elem(content, i))) return true;
  return false;
}

// Puts the elements of each container in its place, in their order. After a replacement i does not
// advance, so nested containers are opened as well.
void FlattenContainers(PDEContent content) {
  for (QSInt32 i = 0; i < Count(content);) {
    PDEElement e = Elem(content, i);
    if (Kind(e) != kPDEContainer) {
      ++i;
      continue;
    }
    // Held because the removal could drop the last reference while the inner content is still
    // being read.
    GL_READ(PDEAcquire)(e);
    const QSErrorCode code = QSPlugInTry([&] {
      GL_WRITE(PDEContentRemoveElem)(content, i);
      if (PDEContent inner = GL_READ(PDEContainerGetContent)(e)) {
        const QSInt32 m = Count(inner);
        // An element is added after the given index: for a container at 1 holding two elements,
        // they go in after 0 and 1 and end up at 1 and 2.
        for (QSInt32 k = 0; k < m; ++k) GL_WRITE(PDEContentAddElem)(content, i - 1 + k, Elem(inner, k));
      }
    });
    GL_READ(PDERelease)(e);
    if (code) QSPlugInRaise(code);
  }
}

void TransformElement(PDEElement element, const QSFixedMatrix &D) {
  const QSInt32 kind = Kind(element);
  if (kind == kPDEContainer) return;
  QSFixedMatrix m, out;
  if (kind == kPDEText) {
    const QSInt32 runs = GL_READ(PDETextGetNumRuns)(element);
    // Text carries a matrix for each run, so the runs are moved one by one; other elements have a
    // single matrix.
    for (QSInt32 r = 0; r < runs; ++r) {
      GL_READ(PDETextGetMatrix)(element, kPDETextRun, r, &m);
      GL_SUPPORT(FixedMatrixConcat, QSFixedMatrixConcat)(&out, &D, &m);
      GL_WRITE(PDETextRunSetMatrix)(element, r, &out);
    }
    return;
  }
  GL_READ(PDEElementGetMatrix)(element, &m);
  GL_SUPPORT(FixedMatrixConcat, QSFixedMatrixConcat)(&out, &D, &m);
  GL_WRITE(PDEElementSetMatrix)(element, &out);
}

bool LinesMergeAdjacentIn(PDEContent content) {
  bool merged = false;
  for (QSInt32 i = 0; i + 1 < Count(content);) {
    PDEElement a = Elem(content, i), b = Elem(content, i + 1);
    if (!LineIsLine(a)) {
      ++i;
      continue;
    }
    if (!LineIsLine(b)) {
      // The second element cannot start a pair either, so both are passed.
      i += 2;
      continue;
    }
    const QSFixed base = LineGetBaseline(a), other = LineGetBaseline(b);
    if (other >= base - kOne && other <= base + kOne) {
      LineMerge(a, b);
      // Removed after its text has been merged into the first line. i stays, so the grown line is
      // compared with its next neighbour.
      GL_WRITE(PDEContentRemoveElem)(content, i + 1);
      merged = true;
    } else {
      ++i;
    }
  }
  return merged;
}

bool LinesMergeAdjacent(PDPage page) {
  PDEContent content = PageContentGet(page, false);
  return content && LinesMergeAdjacentIn(content);
}

// Turns the content into lines. On an unrotated page that already has lines these are just
// refreshed and merged; otherwise containers are opened, a rotation is taken out if permitted, and
// lines are built anew. Returns false when the user refuses to open containers holding text, or
// when the turned page cannot be written.
bool LinesPrepare(PDEContent content, PDPage page, bool showProgress) {
  Progress progress;
  if (showProgress) {
    QVDoc doc = GL_VIEW(QVAppGetActiveDoc)();
    QVPageView view = doc ? GL_VIEW_AS(QVDocGetPageView, GLQVDocGetPageViewProc)(doc) : nullptr;
    PDPage shown = view ? GL_VIEW_AS(QVPageViewGetPage, GLQVPageViewGetPageProc)(view) : nullptr;
    // Progress is drawn only when the view shows this very page, with the same document and the
    // same number.
    if (view && shown && GL_MODEL(PDPageGetDoc)(shown) == GL_MODEL(PDPageGetDoc)(page) &&
        GL_MODEL(PDPageGetNumber)(shown) == GL_MODEL(PDPageGetNumber)(page)) {
      progress.view = view;
      GL_VIEW_AS(QVPageViewDrawNow, GLQVPageViewDrawNowProc)(view);
    }
  }
  const QSInt32 rotation = GL_MODEL(PDPageGetRotate)(page);
  if (LinesHaveLines(content)) {
    if (rotation == 0) {
      for (QSInt32 i = 0; i < Count(content);) {
        PDEElement e = Elem(content, i);
        if (LineIsLine(e) && !LineGetText(e)) {
          GL_WRITE(PDEContentRemoveElem)(content, i);
          continue;
        }
        if (LineIsLine(e)) LineInsert(e, content, kLineInPlace);
        ++i;
      }
      LinesMergeAdjacentIn(content);
      return true;
    }
    // Lines on a rotated page are taken apart to be built again below. No container is left after
    // this, so the question that follows is not asked.
    FlattenContainers(content);
  }
  if (HasTextInContainer(content)) {
    if (!gGLYesAll) {
      const QSInt16 answer =
          GL_VIEW_AS(QVAlert, GLQVAlertProc)(kAlertCaution, GLString(kGLStrHiddenInformation), GLString(kGLStrYes),
                                             GLString(kGLStrNo), GLString(kGLStrYesAll), 1);
      // The content has not been changed on the way here, so a refusal leaves it as it was.
      if (answer == kAnswerNo) return false;
      if (answer == kAnswerYesAll) gGLYesAll = 1;
    }
    FlattenContainers(content);
  }
  // A rotated page is turned only in a document that may be changed; the
  // change leaves the document marked as changed.
  if (rotation != 0 && (GL_MODEL(PDDocGetPermissions)(GL_MODEL(PDPageGetDoc)(page)) & kPermModify)) {
    if (!NormaliseRotation(content, page)) return false;
  }
  SplitByOrientation(content);
  BuildLines(content, progress);
  progress.Erase();
  LinesMergeAdjacentIn(content);
  return true;
}

// Gives a character's position in the page's text, counting lines and bare text elements in order:
// after elements of 10 and 5 characters, index 2 gives 17. An element without text, or one not in
// this content, gives -1.
QSInt32 PageCharIndex(PDEContent content, PDEElement element, QSInt32 index) {
  QSInt32 before = 0;
  const QSInt32 n = Count(content);
  for (QSInt32 i = 0; i < n; ++i) {
    PDEElement e = Elem(content, i);
    PDEText t = nullptr;
    if (LineIsLine(e))
      t = LineGetText(e);
    else if (Kind(e) == kPDEText)
      t = e;
    if (e == element) return t ? before + index : -1;
    if (t) before += GL_READ(PDETextGetNumChars)(t);
  }
  return -1;
}

// Finds invisible runs lying over an image that comes earlier in the content, and returns their
// number. With a null list the suspects are just counted, yet markers are still inserted in the
// content. With a list, capacity must be given too; the array comes from GLAlloc and passes to the
// caller.
QSInt32 SuspectsDetect(PDEContent content, SuspectRec **list, QSInt32 *capacity) {
  if (list) *list = nullptr;
  if (capacity) *capacity = 0;
  if (!content) return 0;
  QSInt32 count = 0;
  for (QSInt32 k = 0; k < Count(content); ++k) {
    PDEElement line = Elem(content, k);
    if (!LineIsLine(line)) continue;
    PDEText t = LineGetText(line);
    if (!t) continue;
    const QSInt32 runs = GL_READ(PDETextGetNumRuns)(t);
    for (QSInt32 i = 0; i < runs; ++i) {
      PDETextState ts;
      GL_READ(PDETextGetTextState)(t, kPDETextRun, i, &ts, sizeof ts);
      if (ts.renderMode != kRenderInvisible) continue;
      const QSFixedRect R = TextQuadBox(t, kPDETextRun, i);
      PDEElement image = nullptr;
      QSFixedRect I{};
      // Goes back from the line, so the nearest matching image wins and images after the line are
      // not considered.
      for (QSInt32 b = k; b >= 0 && !image; --b) {
        PDEElement e = Elem(content, b);
        if (Kind(e) != kPDEImage) continue;
        QSFixedRect box;
        GL_READ(PDEElementGetBBox)(e, &box);
        const QSFixed left = R.left - box.left;
        // Overlap alone is not enough: the left edges must coincide, or the run must start 11795
        // to 11797 units further right, about 0.18 in 16.16 fixed point.
        if (RectOverlap(box, R) && (left == 0 || (left >= kImageLeftNear && left <= kImageLeftFar))) {
          image = e;
          I = box;
        }
      }
      if (!image) continue;
      ++count;
      SuspectRec rec;
      rec.image = image;
      rec.position = PageCharIndex(content, line, GL_READ(PDETextRunGetCharOffset)(t, i));
      rec.length = GL_READ(PDETextRunGetNumChars)(t, i);
      rec.box = RectUnion(R, I);
      // Stays null when the marker cannot be made; the suspect is recorded all the same.
      rec.marker = nullptr;
      QSPlugInTry([&] {
        PDEPath path = GL_WRITE(PDEPathCreate)();
        struct {
          QSInt32 op1;
          QSFixed p1[2];
          QSInt32 op2;
          QSFixed p2[2];
        } data = {kPDEMoveTo, {kMarkerCoord, kMarkerCoord}, kPDELineTo, {kMarkerCoord, kMarkerCoord}};
        const QSErrorCode code = QSPlugInTry([&] {
          GL_WRITE(PDEPathSetData)(path, &data, sizeof data);
          GL_WRITE(PDEPathSetPaintOp)(path, kPDEFill);
          PDEGraphicState gs;
          GL_READ(PDETextGetGState)(t, kPDETextRun, i, &gs, sizeof gs);
          GL_WRITE(PDEElementSetGState)(path, &gs, sizeof gs);
          // The marker goes in behind the line, so the outer loop meets it next and passes over
          // it. It holds no characters and does not disturb later results of PageCharIndex.
          GL_WRITE(PDEContentAddElem)(content, k, path);
        });
        // The local reference is given up on both paths; the record keeps the bare pointer to an
        // element owned by the content.
        GL_READ(PDERelease)(path);
        if (!code) rec.marker = path;
      });
      // The following invisible runs over the same picture.
      while (i + 1 < runs) {
        PDETextState next;
        GL_READ(PDETextGetTextState)(t, kPDETextRun, i + 1, &next, sizeof next);
        const QSFixedRect box = TextQuadBox(t, kPDETextRun, i + 1);
        // A following run may pass the image's right edge by at most 1.0. One that fails a test is
        // left for the outer loop, which may start a suspect of its own with it.
        if (next.renderMode != kRenderInvisible || !RectOverlap(box, I) || box.right > I.right + kOne) break;
        ++i;
        rec.length += GL_READ(PDETextRunGetNumChars)(t, i);
        rec.box = RectUnion(rec.box, box);
      }
      if (list) {
        if (count > *capacity) {
          const QSInt32 grown = *capacity + kSuspectGrowth;
          auto *fresh = static_cast<SuspectRec *>(GLAlloc((QSUns32)(grown * sizeof(SuspectRec))));
          if (!fresh) QSPlugInRaise(GLErrNoMemory);
          // count already includes the new record, so one fewer is copied: the 11th suspect grows
          // the array from 10 to 20 places and copies 10.
          if (*list) std::memcpy(fresh, *list, (size_t)(count - 1) * sizeof(SuspectRec));
          GLFree(*list);
          *list = fresh;
          *capacity = grown;
        }
        (*list)[count - 1] = rec;
      }
    }
  }
  return count;
}
