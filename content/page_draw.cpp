// Drawing entries: a content or a page (with its annotations' appearances)
// through a port, streams into windows and ports, and the scans that run a
// content without a device.
#include "pd_page_content.h"

#include <utility>

#include "gport_window.h"

#include "content_priv.h"
#include "image_priv.h"
#include "page_content_priv.h"
#include "pd_annot.h"
#include "pd_glyph_render.h"
#include "pd_model.h"
#include "pd_page_cache.h"
#include "pd_page_records.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"

// A port without a glyph renderer still draws paths and images: the run
// gets this stand-in, which shows no text.
int gPDNoGlyphRenderer;

namespace {

// The page-cache flag shuts out both mode flags: PDDrawForPageCache with PDDrawMode1 gives
// PDRunForPageCache alone. The other flags are carried over one by one. PDContentDraw adds the
// options that come from its own arguments afterwards.
QSUns16 RunOptions(QSUns32 flags) {
  QSUns16 o = 0;
  if (flags & PDDrawErase) o |= PDRunEraseBackground;
  if (flags & PDDrawBlackOnly) o |= PDRunBlackOnly;
  if (flags & PDDrawForPageCache) {
    o |= PDRunForPageCache;
  } else {
    if (flags & PDDrawMode1) o |= PDRunMode1;
    if (flags & PDDrawMode2) o |= PDRunMode2;
  }
  if (flags & PDDrawInterruptible) o |= PDRunInterruptible;
  return o;
}

// A new path of the rectangle, closed.
void RectPath(GPort *port, const QSFixedRect &r) {
  // Three lines join the four corners, up the left side, across the top and down the right, and
  // closing the path adds the bottom edge. The current path is replaced, so a caller must not be
  // building one.
  const GPortPoint corners[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
  GPortNewPath(port);
  GPortMoveTo(port, &corners[0]);
  for (int i = 1; i < 4; ++i) GPortLineTo(port, &corners[i]);
  GPortClosePath(port);
}

// Paints the crop rectangle white: what an empty content draws.
void EraseCrop(GPort *port, const QSDevRect &crop) {
  QSFixedRect r;
  QSDevRectToFixedRect(&crop, &r);
  // The save and restore keep the white gray from leaking into the caller's graphics state. The
  // gray is 16.16 fixed point, so 0x10000 is 1.0.
  GPortGSave(port);
  GPortSetGray(port, 0x10000);
  RectPath(port, r);
  GPortFill(port);
  GPortGRestore(port);
}

// Lost output is either an error the machine noted while running or one the port reports now. A
// scan has no port, so there the machine's own mark decides.
bool PortLostOutput(PDContentMachine m, GPort *port) { return m->portError || (port && GPortCheckError(port)); }

// For page contents the proc is PDPageContentErrorProc. It has no rule of its own for this code,
// so the loss falls under kOtherRule and is recorded once per document, sharing that mark with the
// other unlisted codes.
void ReportLostOutput(PDContentMachine m) {
  if (m->errorProc) m->errorProc(m->errorData, PDErrDrawingLost, nullptr);
}

// The open document whose objects the stream belongs to, or null.
PDDoc DocOfObject(LymObj obj) {
  // Matches by the underlying LymDoc, since an object knows that and not its PDDoc. An object
  // whose document is not in the open list gives null, and callers then run without a file.
  LymDoc ldoc = LymObjGetDoc(obj);
  PDModelGlobals *g = PDGetModelGlobals();
  if (!g || !g->openDocs) return nullptr;
  for (QSInt32 i = 0; i < (QSInt32)QSArrayCount(g->openDocs); ++i) {
    PDDoc doc = static_cast<PDDoc>(QSArrayElem(g->openDocs, void *, i));
    if (PDDocGetLymDoc(doc) == ldoc) return doc;
  }
  return nullptr;
}

LymObj StreamResources(LymObj stream) {
  // Takes a stream or a bare dictionary. An object of another type gives the null object instead
  // of being read as a dictionary.
  LymObj dict = LymObjGetType(stream) == LymTypeStream ? LymStreamGetDict(stream) : stream;
  return LymObjGetType(dict) == LymTypeDict ? LymDictGetValue(dict, QSAtom_Resources) : LymObjGetNull();
}

// A machine for a stream drawn on its own, set up but not run.
PDContentMachine StreamMachine(LymObj stream, LymObj resources, GPort *port, PDGlyphRenderer renderer, QSFixed scale,
                               PDContentQueryProc cancel, void *cancelData) {
  // The caller owns the machine returned and must free it, through RunAndFree or
  // PDContentMachineDispose. It is set up without media box, crop box, matrix, time slice or run
  // options.
  PDDoc doc = DocOfObject(stream);
  PDContentMachine m = PDContentMachineNew(LymObjGetDoc(stream), 0, PDDocGetFontTable(doc), stream, resources, 1);
  // Setup can raise while nobody else holds the machine yet, so it is freed here before the error
  // goes on.
  QS_DURING
    void *r = renderer ? renderer : (port ? &gPDNoGlyphRenderer : nullptr);
    PDContentMachineSetup(m, doc ? PDDocGetFile(doc) : nullptr, cancel, cancelData, nullptr, nullptr, port, r, 0,
                          nullptr, nullptr, nullptr, scale, 0, 0);
    QS_HANDLER
    PDContentMachineFree(m);
    QS_RERAISE();
  QS_END_HANDLER
  return m;
}

// Takes over the machine: it is freed whether the run succeeds or raises, and the error is raised
// again only after that. The caller must not touch the machine afterwards.
void RunAndFree(PDContentMachine m, const QSFixedRect *update) {
  QSErrorCode err = QSTry([&] { PDContentMachineRun(m, update); });
  PDContentMachineFree(m);
  QSRaiseIfError(err);
}

// Takes the vertical scale from d, or from b when d is zero, as after a quarter turn. The sign is
// dropped because a flipped axis does not change the size: d = -0x20000 gives 0x20000, and d = 0
// with b = 0x10000 gives 0x10000.
QSFixed MatrixScale(const QSFixedMatrix &mx) {
  QSFixed s = mx.d != 0 ? mx.d : mx.b;
  return s < 0 ? -s : s;
}

// Reads what drawing the annotations needs: what cannot be read is passed
// over, unless its error goes on.
template <class Body>
void ReadOrPassOver(Body &&body) {
  // The body's results must have usable defaults before the call, because a swallowed error leaves
  // them as they were at that point. DrawAppearances relies on this with a count of 0 and a null
  // annotation.
  const QSErrorCode err = QSTry(std::forward<Body>(body));
  if (PDContentErrorGoesOn(err)) QSRaiseNoReturn(err);
}

// One set of arguments serves each annotation of a page. The pointers are borrowed from the caller
// of the draw. If both textRun and element are given, PDContentDraw uses textRun.
struct AppearanceArgs {
  GPort *port;
  PDGlyphRenderer renderer;
  const QSFixedRect *update;
  QSUns32 drawFlags;
  PDContentQueryProc cancel;
  void *cancelData;
  PDTextRunProc textRun;
  void *textRunData;
  PDContentElementProc element;
  void *elementData;
};

// Draws one annotation's normal appearance clipped to its Rect; an
// appearance that cannot be read is skipped. Its warnings are the page's
// (a font missing from its resources is drawn past, as on the page); an
// error while drawing it is raised.
void DrawAppearance(PDPage page, PDAnnot annot, const AppearanceArgs &a) {
  // Works in two stages: first everything needed is read under ReadOrPassOver, then the appearance
  // is drawn as a content of its own. Nothing in the port changes until the reading has succeeded.
  LymObj ap = LymObjGetNull();
  QSFixedMatrix matrix;
  QSFixedRect rect{};
  bool have = false;
  ReadOrPassOver([&] {
    const QSUns32 flags = PDAnnotGetFlags(annot);
    if (flags & PDAnnotFlagHidden) return;
    // The print flag matters only while printing: on screen an annotation without it is still
    // drawn, whereas a hidden one is skipped in both cases.
    if ((a.drawFlags & PDDrawPrinting) && !(flags & PDAnnotFlagPrint)) return;
    if (!PDAnnotGetAppearance(annot, &ap)) return;
    PDAnnotGetAppearanceMatrix(annot, &matrix);
    PDAnnotGetRect(annot, &rect);
    // Set last, so that an early return or a swallowed error part way through leaves it false and
    // the half-read matrix and rectangle are never used.
    have = true;
  });
  if (!have) return;
  // Null boxes give the content the whole device range as crop and media, so the limit on what
  // shows is the clip to the annotation's Rect below.
  PDContent content = PDContentNew(PDPageGetDoc(page), ap, StreamResources(ap), nullptr, nullptr, 0);
  // Scope exits run in reverse order: the port's graphics state is restored first, then the
  // content is released. Both also happen when drawing raises.
  auto release = QSScopeExit([&] { PDContentRelease(content); });
  PDContentMachineSetErrorProc(content->machine, PDPageContentErrorProc, page);
  if (a.port) GPortGSave(a.port);
  auto restore = QSScopeExit([&] {
    if (a.port) GPortGRestore(a.port);
  });
  if (a.port) {
    // The Rect is in page coordinates, so the clip must be set before the appearance matrix is
    // concatenated; afterwards the same numbers would describe another area. The new path then
    // drops the rectangle, which would otherwise remain the current path.
    RectPath(a.port, rect);
    GPortClip(a.port);
    GPortNewPath(a.port);
    GPortConcatMatrix(a.port, &matrix, 0);
  }
  // The page under the appearance is drawn already: no background erase.
  PDContentDraw(content, -1, a.port, a.renderer, &matrix, 0x10000, a.update, 0, 0, 0, a.drawFlags & ~PDDrawErase, 0,
                a.cancel, a.cancelData, nullptr, nullptr, a.textRun, a.textRunData, a.element, a.elementData);
}

// Appearances are drawn in index order, so a later annotation paints over an earlier one. If the
// count cannot be read none are drawn; an entry that cannot be read or is not a dictionary is
// skipped and the rest go on.
void DrawAppearances(PDPage page, const AppearanceArgs &a) {
  QSInt32 count = 0;
  ReadOrPassOver([&] { count = PDPageGetNumAnnots(page); });
  for (QSInt32 i = 0; i < count; ++i) {
    PDAnnot annot = LymObjGetNull();
    ReadOrPassOver([&] { annot = PDPageGetAnnot(page, i); });
    if (LymObjGetType(annot) != LymTypeDict) continue;
    DrawAppearance(page, annot, a);
  }
}

// The index wanted counts from zero. The box is written only when that image is reached, so
// otherwise the caller's rectangle keeps its old value.
struct ImageBoxSearch {
  QSInt32 wanted;
  QSInt32 seen;
  QSFixedRect *out;
};

// Returns 1 to go on and 0 once the box is found. Forms and elements of other kinds do not advance
// the count. With wanted = 2, seen is compared as 0, 1 and 2, so the third image matches.
QSBool QSCALL FindImageBox(PDContentMachine m, QSInt32 key, QSInt32 offset, QSInt32, void *clientData) {
  auto *s = static_cast<ImageBoxSearch *>(clientData);
  if (key != PDElementXObject) return 1;
  PDXObjectHead head;
  if (!PDXObjectElementHead(m, offset, &head) || head.kind != QSAtom_Image) return 1;
  if (s->seen++ != s->wanted) return 1;
  // Measured here: an image shown twice shares its record and its box.
  PDImageMeasure(m, &head);
  QSDevRectToFixedRect(&head.box, s->out);
  return 0;
}

}  // namespace

// The common path for drawing and scanning a content: it turns the arguments into run options,
// sets the machine up, installs at most one callback and runs. Without a port the same run serves
// as a scan. The content must stay held by the caller throughout, since its machine is used after
// the run.
extern "C" void PDContentDraw(PDContent content, QSInt32 stopElement, GPort *port, PDGlyphRenderer renderer,
                              const QSFixedMatrix *matrix, QSFixed scale, const QSFixedRect *update, QSBool keepList,
                              QSBool codeUsage, QSBool fontList, QSUns32 drawFlags, QSUns32 timeSlice,
                              PDContentQueryProc cancel, void *cancelData, PDContentQueryProc yield, void *yieldData,
                              PDTextRunProc textRun, void *textRunData, PDContentElementProc element,
                              void *elementData) {
  PDContentMachine m = content->machine;
  QSErrorCode err = QSTry([&] {
    // An empty content never reaches the machine, and its crop is painted white even without
    // PDDrawErase. The machine's runState and cancelled mark then still tell of an earlier run,
    // which is why PDPageDraw and PDContentDrawToDevice test empty before trusting them.
    if (content->empty) {
      if (port) EraseCrop(port, content->crop);
      return;
    }
    QSUns16 options = RunOptions(drawFlags);
    if (keepList) options |= PDRunKeepList;
    if (codeUsage) options |= PDRunFontUsage;
    if (fontList) options |= PDRunResetFontUsage;
    // What earlier runs gathered is dropped before this one starts, so that the font list is built
    // afresh instead of being added to.
    if (PDResourceContext context = m->resourceContext) {
      if (codeUsage) PDResourceContextClearType3(context);
      if (fontList) context->fonts->count = 0;
    }
    // A run with a time slice has to be able to stop midway, so it is made interruptible even when
    // the caller did not pass that flag.
    if (timeSlice) options |= PDRunInterruptible;
    void *r = renderer ? renderer : (port ? &gPDNoGlyphRenderer : nullptr);
    PDContentMachineSetup(m, content->doc ? PDDocGetFile(content->doc) : nullptr, cancel, cancelData, yield, yieldData,
                          port, r, 0, &content->media, &content->crop, matrix, scale, timeSlice, options);
    // A sliced run is not reset, so that the next call can continue where the last slice stopped.
    // To start a sliced drawing over, the caller resets the machine first with
    // PDContentResetMachine.
    if (!timeSlice) PDContentMachineReset(m);
    PDContentMachineSetStopElement(m, stopElement, content->clientValue);
    m->skipBadOperators = 1;
    // Both callbacks share the single procData slot, so only one can be installed; the text run
    // proc wins when both are given.
    if (textRun) {
      m->textRunProc = textRun;
      m->procData = textRunData;
    } else if (element) {
      m->elementProc = element;
      m->procData = elementData;
    }
    PDContentMachineRun(m, update);
  });
  // Raising before the drawn area is updated leaves the area of the last complete run in place.
  QSRaiseIfError(err);
  // Only a run that reached its end knows its full extent, so a cancelled or unfinished slice does
  // not change drawn.
  if (!content->empty && !m->cancelled && m->runState == PDRunStateDone) {
    QSDevRect hit;
    // Without recorded damage the whole crop counts as drawn. Otherwise the damage is cut to the
    // crop: damage from 550 to 700 across a crop from 0 to 600 leaves 550 to 600. Damage wholly
    // outside leaves a zero rectangle.
    if (QSDevRectIsEmpty(&m->damage))
      content->drawn = content->crop;
    else
      content->drawn = QSDevRectIntersect(&m->damage, &content->crop, &hit) ? hit : QSDevRect{0, 0, 0, 0};
  }
}

// Returns 1 when the drawing is complete and 0 when the run stopped before its end, so a caller
// with a time slice calls again until it gets 1.
extern "C" QSBool PDContentDrawToDevice(PDContent content, GPort *port, PDGlyphRenderer renderer, QSFixed scale,
                                        QSUns32 drawFlags, QSUns32 timeSlice, const QSFixedRect *update,
                                        PDContentQueryProc cancel, void *cancelData, PDContentQueryProc yield,
                                        void *yieldData) {
  PDContentDraw(content, -1, port, renderer, nullptr, scale, update, 0, 0, 0, drawFlags, timeSlice, cancel, cancelData,
                yield, yieldData, nullptr, nullptr, nullptr, nullptr);
  PDContentMachine m = content->machine;
  const bool finished = content->empty || m->runState == PDRunStateDone;
  // Lost output is reported only with the finishing call, so a drawing made in many slices does
  // not report it after each one.
  if (finished && PortLostOutput(m, port)) ReportLostOutput(m);
  return finished ? 1 : 0;
}

// Runs one slice silently: the machine's error proc is taken out for the call, so warnings from
// this run do not reach the document. The marks are written only when the slice did not raise.
extern "C" QSBool PDContentDrawSlice(PDContent content, QSInt32 stopElement, GPort *port, PDGlyphRenderer renderer,
                                     QSFixed scale, QSUns32 drawFlags, QSUns32 timeSlice, const QSFixedRect *update,
                                     PDContentQueryProc cancel, void *cancelData, PDContentQueryProc yield,
                                     void *yieldData, QSInt16 *firstMark, QSInt16 *secondMark) {
  PDContentMachine m = content->machine;
  PDContentErrorProc proc = m->errorProc;
  void *data = m->errorData;
  m->errorProc = nullptr;
  m->errorData = nullptr;
  QSErrorCode err = QSTry([&] {
    PDContentDraw(content, stopElement, port, renderer, nullptr, scale, update, 0, 0, 0, drawFlags, timeSlice, cancel,
                  cancelData, yield, yieldData, nullptr, nullptr, nullptr, nullptr);
  });
  // Put back before the error is raised again; otherwise a failed slice would leave the content
  // without an error proc for later draws.
  m->errorProc = proc;
  m->errorData = data;
  QSRaiseIfError(err);
  if (firstMark) *firstMark = m->elementCounters[0];
  if (secondMark) *secondMark = m->elementCounters[1];
  return m->runState == PDRunStateDone ? 1 : 0;
}

// Draws the page's content, then its annotations if asked, and records the outcome in the page:
// its marks box and whether the draw was cancelled. Errors are held back until that is done and
// the content is released.
extern "C" void PDPageDraw(PDPage page, GPort *port, PDGlyphRenderer renderer, QSFixed scale, const QSFixedRect *update,
                           QSInt32, QSInt32, QSUns32 drawFlags, PDContentQueryProc cancel, void *cancelData,
                           PDTextRunProc textRun, void *textRunData, PDContentElementProc element, void *elementData) {
  PDPageCheckValid(page);
  // While the page is being prerendered, a draw counts as one for the cache whatever the caller
  // passed. RunOptions then ignores the mode flags, and lost output is not reported below.
  if (PDPageCacheIsPrerendering(page)) drawFlags |= PDDrawForPageCache;
  // Holds the page's cached content, or a separate one if the cached content is already in use, so
  // a nested draw of the same page does not disturb a machine that is running.
  PDContent content = PDPageAcquireContent(page);
  PDContentMachine m = content->machine;
  QSErrorCode err = QSTry([&] {
    PDContentDraw(content, -1, port, renderer, nullptr, scale, update, 0, 0, 0, drawFlags, 0, cancel, cancelData,
                  nullptr, nullptr, textRun, textRunData, element, elementData);
    if (drawFlags & PDDrawAnnots)
      DrawAppearances(page, AppearanceArgs{port, renderer, update, drawFlags, cancel, cancelData, textRun, textRunData,
                                           element, elementData});
  });
  const bool cancelled = !content->empty && m->cancelled;
  // A failed or cancelled draw says nothing reliable about the page's extent, so the earlier marks
  // box is kept. With no drawn area known, the crop box stands in for it.
  if (!err && !cancelled) {
    QSFixedRect box;
    QSDevRectToFixedRect(QSDevRectIsEmpty(&content->drawn) ? &content->crop : &content->drawn, &box);
    PDPageSetMarksBox(page, &box);
  }
  PDPageGetContentState(page)->lastDrawCancelled = cancelled ? 1 : 0;
  if (!(drawFlags & PDDrawForPageCache) && !content->empty && PortLostOutput(m, port))
    QSTryIgnoreButNoMemory([&] { ReportLostOutput(m); });
  // This can free the content and its machine when the page does not cache it, so each use of m
  // and content has to come before it.
  PDContentRelease(content);
  QSRaiseIfError(err);
}

extern "C" void PDPageDrawContentsToDevice(PDPage page, GPort *port, PDGlyphRenderer renderer, QSFixed scale,
                                           QSUns32 drawFlags, const QSFixedRect *update, PDContentQueryProc cancel,
                                           void *cancelData) {
  PDPageDraw(page, port, renderer, scale, update, 0, 0, drawFlags, cancel, cancelData, nullptr, nullptr, nullptr,
             nullptr);
}

// ---- Windows and device contexts ----

namespace {

// QSMemAlloc takes a 32-bit size. Without the check a request for 0x100000010 bytes would be cut
// to 0x10, and the port would write past a block far too small; it gets null instead.
void *QSCALL ForwardAlloc(size_t size, void *) { return size > 0xFFFFFFFFu ? nullptr : QSMemAlloc((QSUns32)size); }
void QSCALL ForwardFree(void *block, void *) { QSMemFree(block); }
const GPortAllocator kAllocator = {ForwardAlloc, ForwardFree, nullptr};

}  // namespace

const GPortAllocator *PDContentHeapAllocator() { return &kAllocator; }

PDGlyphRenderer PDContentCreateRenderer(void *deviceContext) {
  const PDGlyphRendererProcs *procs = PDGetGlyphRendererProcs();
  if (!procs->create) return nullptr;
  PDGlyphRenderer renderer = procs->create(deviceContext);
  if (!renderer) QSRaiseNoReturn(QSErrNoMemory);
  return renderer;
}

void PDContentDestroyRenderer(PDGlyphRenderer renderer) {
  const PDGlyphRendererProcs *procs = PDGetGlyphRendererProcs();
  if (renderer && procs->destroy) procs->destroy(renderer);
}

namespace {

// Opens a batch on a window port, runs body, closes the batch and frees
// the port and renderer whatever happened; raises the first error.
template <class Body>
void InWindowBatch(void *window, void *dc, QSBool noGlyphRenderer, const QSFixedMatrix *matrix, Body &&body) {
  GPort *port = nullptr;
  PDGlyphRenderer renderer = nullptr;
  // If this raises there is nothing to clean up here, since it destroys its own port when the
  // renderer cannot be made.
  PDCreateWindowPort(window, dc, noGlyphRenderer, &port, &renderer);
  QSFixedMatrix mx;
  if (matrix)
    mx = *matrix;
  else
    QSFixedMatrixSetIdentity(&mx);
  // The matrix goes onto the port itself, and the body receives only the scale taken from it. A
  // null matrix means identity, hence a scale of 0x10000.
  GPortConcatMatrix(port, &mx, 0);
  GPortControl(port, GPortControlBegin);
  QSErrorCode err = QSTry([&] { body(port, renderer, MatrixScale(mx)); });
  // The batch is closed before the port is destroyed, and the body's error waits until both are
  // done, so a failed drawing leaves no open batch behind.
  GPortControl(port, GPortControlEnd);
  PDDestroyWindowPort(port, renderer);
  QSRaiseIfError(err);
}

}  // namespace

namespace {

// Hands a window port the caller's device context; the caller keeps it.
void LendCallersDC(QSInt32 code, void *, void **dcSlot, void *dc) {
  // Code 0 asks for a device context. Other codes are ignored, so nothing is done to the caller's
  // context when the port has finished with it.
  if (code == 0) *dcSlot = dc;
}

}  // namespace

// Both results are set to null first and filled in together at the end, so a caller never sees a
// port without knowing whether it has a renderer. The window decides the kind of port; dc alone is
// used when window is null.
extern "C" void PDCreateWindowPort(void *window, void *dc, QSBool noGlyphRenderer, GPort **port,
                                   PDGlyphRenderer *renderer) {
  *port = nullptr;
  *renderer = nullptr;
  GPort *p = nullptr;
  if (window) {
    p = GPortCreateForWindow(window, &kAllocator, 0);
    // Without a DC of the caller's the port borrows the window's own.
    if (p && dc) GPortSetClient(p, reinterpret_cast<void *>(&LendCallersDC), dc);
  } else {
    p = GPortCreateForDC(dc, &kAllocator, 0);
  }
  if (!p) QSRaiseNoReturn(PDErrPortNotMade);
  // A window port borrows a DC for each pass: without the caller's its
  // renderer draws into glyph masks only.
  PDGlyphRenderer r = nullptr;
  if (!noGlyphRenderer) {
    const QSErrorCode err = QSTry([&] { r = PDContentCreateRenderer(dc); });
    if (err) {
      // The port has not been handed to the caller yet, so it must be destroyed here or it would
      // leak.
      GPortDestroy(p);
      QSRaiseNoReturn(err);
    }
  }
  *port = p;
  *renderer = r;
}

// Undoes PDCreateWindowPort in reverse order, renderer first. Either argument may be null.
extern "C" void PDDestroyWindowPort(GPort *port, PDGlyphRenderer renderer) {
  PDContentDestroyRenderer(renderer);
  if (port) GPortDestroy(port);
}

extern "C" void QSCALL PDPageDrawContentsToWindow(PDPage page, void *window, void *dc, QSBool noGlyphRenderer,
                                                  const QSFixedMatrix *matrix, const QSFixedRect *update,
                                                  PDContentQueryProc cancel, void *cancelData) {
  // Checked before the port is made, so an invalid page raises without touching the window.
  PDPageCheckValid(page);
  InWindowBatch(window, dc, noGlyphRenderer, matrix, [&](GPort *port, PDGlyphRenderer renderer, QSFixed scale) {
    PDPageDraw(page, port, renderer, scale, update, 0, 0, PDDrawErase | PDDrawAnnots, cancel, cancelData, nullptr,
               nullptr, nullptr, nullptr);
  });
}

extern "C" void QSCALL PDDrawContentStream(LymObj stream, void *window, void *dc, QSBool noGlyphRenderer,
                                           const QSFixedMatrix *matrix, const QSFixedRect *update,
                                           PDContentQueryProc cancel, void *cancelData) {
  InWindowBatch(window, dc, noGlyphRenderer, matrix, [&](GPort *port, PDGlyphRenderer renderer, QSFixed scale) {
    PDDrawStreamToPort(stream, port, renderer, scale, update, cancel, cancelData);
  });
}

extern "C" void PDDrawStreamToPort(LymObj stream, GPort *port, PDGlyphRenderer renderer, QSFixed scale,
                                   const QSFixedRect *update, PDContentQueryProc cancel, void *cancelData) {
  RunAndFree(StreamMachine(stream, StreamResources(stream), port, renderer, scale, cancel, cancelData), update);
}

// The matrix is given to the run but, unlike in DrawAppearance, not concatenated onto the port
// here. With null boxes the form is not limited to a crop.
extern "C" void PDDrawFormToPort(LymObj form, GPort *port, PDGlyphRenderer renderer, const QSFixedMatrix *matrix,
                                 QSFixed scale, QSUns32 drawFlags, PDContentQueryProc cancel, void *cancelData) {
  PDContent content = PDContentNew(DocOfObject(form), form, StreamResources(form), nullptr, nullptr, 0);
  // A form goes over what is drawn already: no background erase.
  QSErrorCode err = QSTry([&] {
    PDContentDraw(content, -1, port, renderer, matrix, scale, nullptr, 0, 0, 0, drawFlags & ~PDDrawErase, 0, cancel,
                  cancelData, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
  PDContentRelease(content);
  QSRaiseIfError(err);
}

// The machine comes back set up but not run, so the caller can install its procs first. It must be
// given to PDContentMachineDispose in the end.
extern "C" PDContentMachine PDContentMachineNewForStream(LymObj stream, GPort *port, PDGlyphRenderer renderer,
                                                         QSFixed scale, PDContentQueryProc cancel, void *cancelData) {
  return StreamMachine(stream, StreamResources(stream), port, renderer, scale, cancel, cancelData);
}

extern "C" void PDContentMachineDispose(PDContentMachine machine) { PDContentMachineFree(machine); }

extern "C" void PDContentStreamEnumElements(LymObj stream, LymObj resources, PDContentElementProc element,
                                            void *elementData) {
  PDContentMachine m = StreamMachine(stream, resources, nullptr, nullptr, 0x10000, nullptr, nullptr);
  // The proc is installed between setup and run. Resources come from the caller and not from the
  // stream's own dictionary, so a stream without any can still be enumerated.
  m->elementProc = element;
  m->procData = elementData;
  RunAndFree(m, nullptr);
}

// ---- Scans ----

extern "C" void PDPageScanContents(PDPage page, QSInt32, QSInt32, PDContentQueryProc cancel, void *cancelData) {
  // A null port makes this a run without output. The flags are 0, so annotations are left out, but
  // a complete scan still updates the page's marks box.
  PDPageDraw(page, nullptr, nullptr, 0x10000, nullptr, 0, 0, 0, cancel, cancelData, nullptr, nullptr, nullptr, nullptr);
}

extern "C" QSInt32 PDPageEnumElements(PDPage page, PDContentElementProc element, void *elementData) {
  PDPageDraw(page, nullptr, nullptr, 0x10000, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, element,
             elementData);
  return 0;
}

extern "C" QSInt32 PDPageScanText(PDPage page, PDTextRunProc textRun, void *clientData) {
  LymObj res = PDPageGetResources(page);
  // Without fonts or XObjects in its resources the page's content is not run at all, which saves
  // parsing it. Appearances have resources of their own, so they are scanned in either case.
  if (LymObjGetType(res) == LymTypeDict && (LymDictHasKey(res, QSAtom_Font) || LymDictHasKey(res, QSAtom_XObject)))
    PDPageDraw(page, nullptr, nullptr, 0x10000, nullptr, 0, 0, 0, nullptr, nullptr, textRun, clientData, nullptr,
               nullptr);
  DrawAppearances(
      page, AppearanceArgs{nullptr, nullptr, nullptr, 0, nullptr, nullptr, textRun, clientData, nullptr, nullptr});
  return 0;
}

extern "C" void PDContentScan(PDContent content, QSBool keepList, QSBool codeUsage, QSBool fontList,
                              PDContentQueryProc cancel, void *cancelData) {
  PDContentDraw(content, -1, nullptr, nullptr, nullptr, 0x10000, nullptr, keepList, codeUsage, fontList, 0, 0, cancel,
                cancelData, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

extern "C" QSInt32 PDContentCountImages(PDContent content) {
  PDContentDraw(content, -1, nullptr, nullptr, nullptr, 0x10000, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr);
  return content->machine->imageCount;
}

// Drives the machine directly instead of through PDContentDraw, so the content's drawn area is not
// updated and empty is not tested; PDContentGetImageBBox makes that test before calling.
void PDContentScanElements(PDContent content, PDContentElementProc proc, void *procData) {
  PDContentMachine m = content->machine;
  PDContentMachineReset(m);
  PDContentMachineSetup(m, content->doc ? PDDocGetFile(content->doc) : nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, 0, &content->media, &content->crop, nullptr, 0x10000, 0,
                        PDRunKeepList | PDRunForPageCache);
  m->elementProc = proc;
  m->procData = procData;
  PDContentMachineRun(m, nullptr);
}

extern "C" void PDContentGetImageBBox(PDContent content, QSInt32 n, QSFixedRect *box) {
  // The box is left untouched for an empty content, a negative n, or an n not below the number of
  // images, so the caller should give it a known value first. The first image is n = 0.
  if (content->empty || n < 0) return;
  ImageBoxSearch search{n, 0, box};
  PDContentScanElements(content, FindImageBox, &search);
}
