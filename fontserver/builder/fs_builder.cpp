// The glyph builder's procedure record, its state protocol and the build
// driver; and the glue through which the servers reach it.
#include "fs_builder_priv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "raster/fs_scanconv_priv.h"

// Driver adds these bits to the flags of each request it runs. The bit of kOptionMode0 is also
// what FSBuilderSupportsMode reports for mode 0.
QSUns32 FSBuilderOptions = 0;

namespace {

constexpr QSUns32 kOptionMode0 = 0x200;
// A glyph's larger device extent stays below 400 pixels.
constexpr QSFixed kLargestExtent = (400 << 16) - 1;
// The crossing pool grows by a step at a time, a few times, up to 64 KB.
constexpr QSInt32 kPoolMax = 0x10000, kPoolStep = 8192;
constexpr int kPoolRetries = 6;
// The procedure record's number.
constexpr QSInt32 kBuilderNumber = 103;

typedef QSInt32 (*ReplayProc)(const FSOutlineBlock *, const FSBuilderClientProcs *, const FSBuildPathProcs *, QSFixed *,
                              QSInt32, QSInt32, void *);
// Null until FSBuilderProcsInit or FSBuilderSetUp has run; OutlineBuild then uses FSOutlineReplay
// directly.
ReplayProc gReplay = nullptr;
FSBuilderInstance *gCurrentInstance = nullptr;  // read by hinting

// Turns a raised code into a result by its distance from the first: with the range starting at
// 256, code 260 becomes -4. A code outside the range becomes FSBuildBad.
QSInt32 MapCode(QSInt32 code) {
  return (code >= FSRaiseFirst && code <= FSRaiseLast) ? FSRaiseFirst - code : FSBuildBad;
}

// The wrapping procedures get the FSEmitterWrap as their data and pass on the caller's own. They
// do not test for null, because Driver installs them only where the caller has a procedure.
void WBegin(void *d) {
  const FSBuildPathProcs *c = static_cast<FSEmitterWrap *>(d)->caller;
  c->begin(c->data);
}
void WClose(void *d) {
  const FSBuildPathProcs *c = static_cast<FSEmitterWrap *>(d)->caller;
  c->close(c->data);
}
void WEnd(void *d) {
  const FSBuildPathProcs *c = static_cast<FSEmitterWrap *>(d)->caller;
  c->end(c->data);
}
void WCurve(const QSFixed *p0, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, void *d) {
  auto *w = static_cast<FSEmitterWrap *>(d);
  QSFixed q[4][2];
  const QSFixed *in[4] = {p0, p1, p2, p3};
  // All four points are turned before the call, the start point included, so the caller sees the
  // curve wholly in the oriented grid. This wrapper is installed unconditionally, hence the null
  // test after it.
  for (int i = 0; i < 4; ++i) FSApplyOrientation(in[i][0], in[i][1], q[i], w->flags);
  if (w->caller->curveTo) w->caller->curveTo(q[0], q[1], q[2], q[3], w->caller->data);
}

// Runs the interpreter for one request. Raised codes 256 to 273 other than
// FSRaiseNoMemory become results; that one and anything else go on to the
// caller's frame.
// With toScanConverter the path's move and line procedures are the scan
// converter's, and the orientation emitters write its point buffer directly.
QSInt32 Driver(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, void *cd, FSCharstringSource *src,
               FSGlyphRequest *req, const FSBuildPathProcs *path, QSUns32 *flags, bool toScanConverter = false) {
  *flags |= FSBuilderOptions;
  // Kept so that a build run inside another hands the outer instance back to hinting when it
  // returns.
  FSBuilderInstance *outer = gCurrentInstance;
  gCurrentInstance = inst;
  auto restore = QSScopeExit([outer] { gCurrentInstance = outer; });
  // The transform is shared state, not part of the instance, so it is set up again for each
  // request.
  FSTransformSetup(inst->matrix);
  const QSUns32 orient = FSInstSwapped | FSInstMirrorX | FSInstMirrorY;
  FSEmitterWrap wrap{path, inst->flags & orient};
  FSBuildPathProcs wrapped{};
  const FSBuildPathProcs *use = path;
  // The bits choose a ready-made pair of emitters: swapped with X mirrored is 1 + 4 = 5, and 13
  // for the scan converter. Without orientation bits the caller's procedures are used directly and
  // nothing is wrapped.
  if (path && (inst->flags & orient)) {
    int index = ((inst->flags & FSInstSwapped) ? 1 : 0) | ((inst->flags & FSInstMirrorY) ? 2 : 0) |
                ((inst->flags & FSInstMirrorX) ? 4 : 0) | (toScanConverter ? 8 : 0);
    wrapped = FSBuildPathProcs{path->begin ? WBegin : nullptr,
                               FSPointEmitters[1][index],
                               FSPointEmitters[0][index],
                               WCurve,
                               path->close ? WClose : nullptr,
                               path->end ? WEnd : nullptr,
                               &wrap};
    *flags |= FSReqOriented;
    use = &wrapped;
  }
  // The interpreter works on a copy. Of what it changes there, only the mark that an accented
  // character was used goes back to the caller.
  QSUns32 opts = *flags;
  QSInt32 r = 0;
  if (QSInt32 raised = FSTry([&] { r = FSInterpretCharstring(inst, procs, cd, src, req, use, &opts); })) {
    // Lack of memory is raised again instead of returned, because BitmapCore answers it by
    // enlarging the pool and starting over.
    if (raised >= FSRaiseFirst && raised <= FSRaiseLast && raised != FSRaiseNoMemory) return FSRaiseFirst - raised;
    FSRaise(raised);
  }
  *flags |= opts & FSReqUsedSeac;
  return r;
}

// The frame and trap every build entry shares: nothing passes it, and a
// build that fails in any way leaves the instance ready for the next.
template <typename F>
QSInt32 Frame(FSBuilderInstance *inst, F build) {
  // The instance must be ready. It is pending during the build, and a success then leaves state 0
  // and answers FSBuildPending, not zero. The caller has to collect the outcome with a status or
  // result call, which makes the instance ready; until then another build is refused.
  if (!inst) return FSBuildBad;
  if (inst->state != FSBuildReady) return FSBuildWrongState;
  inst->state = FSBuildPending;
  QSInt32 r = FSTrap<QSInt32>(build, MapCode, FSBuildNoMemory, FSBuildBad);
  if (r < 0) {
    inst->state = FSBuildReady;
    return r;
  }
  inst->state = 0;
  return FSBuildPending;
}

// A run-image build: the scan converter's begin record (first, so that its
// self pointer is the record's address) and what the end step needs.
struct RunBuild {
  ScanConvBeginRecord begin;
  // The scan converter's own procedures with begin and end replaced by RunBegin and RunEnd; its
  // data pointer leads back to this record.
  FSBuildPathProcs path;
  FSBuilderInstance *inst;
  // Of its work buffers, 0 is the crossing pool, 2 takes the second run image of an accented
  // character, and 3 holds the run image of FSBuilderBitmapWithProcs.
  FSGlyphRequest *req;
  GlyphRunImage *image;
  const FSBuilderClientProcs *procs;
  void *cd;
};
// The grow procedures are handed the client's data and not the build, so this is how they find the
// request and its buffers.
RunBuild *gRun = nullptr;  // the build in progress; one at a time
// Applies to run-image builds of every instance; outline builds take their hinting from the flags
// of the call.
bool gHinting = true;

// A run image kept in a work buffer grows through GrowBuffer.
QSInt32 GrowInBuffer(FSBuffer *buffer, QSInt32 extra, GlyphRunImage *image, const FSBuilderClientProcs *procs,
                     void *cd) {
  if (!procs || !procs->GrowBuffer || extra < 0 || !procs->GrowBuffer(buffer, extra, 0, cd)) return 0;
  // Growing may move the buffer, so the pointer and the capacity are both read again. On failure
  // the image is left as it was.
  image->data = static_cast<QSInt16 *>(buffer->data);
  image->capacity = buffer->size;
  return 1;
}
QSInt32 GrowThird(QSInt32 extra, void *image, QSInt32, void *cd) {
  if (!gRun) return 0;
  return GrowInBuffer(&gRun->req->buffers[2], extra, static_cast<GlyphRunImage *>(image), gRun->procs, cd);
}

void RunBegin(void *d) {
  auto *rb = static_cast<RunBuild *>(d);
  // The pool is set at each beginning of a path, so a repeated attempt starts with the buffer as
  // it has grown.
  ScanConvSetPool(&rb->req->buffers[0]);
  ScanConvBegin(&rb->begin);
}

// The end of a glyph: its runs go into the request's run image. The base of
// an accented character finds the accent's runs there already; it is
// finished into the third work buffer and the two are united, so that
// their overlap stays lit.
void RunEnd(void *d) {
  auto *rb = static_cast<RunBuild *>(d);
  GlyphRunImage *image = rb->image;
  QSFixed box[4];
  QSInt32 r;
  // The finish step works on the device grid as the scan converter sees
  // it: with swapped axes the transform takes its swapped form meanwhile.
  const bool swapped = (rb->inst->flags & FSInstSwapped) != 0;
  if (swapped) FSTransformSetupSwapped(rb->inst->matrix, true);
  auto restore = QSScopeExit([rb, swapped] {
    if (swapped) FSTransformSetup(rb->inst->matrix);
  });
  // Empty bounds mean that no runs have been stored yet, and the glyph can go straight into the
  // caller's image. This relies on BitmapCore clearing the bounds before each attempt.
  if (image->xMax <= image->xMin || image->yMax <= image->yMin) {
    r = ScanConvFinish(image, box, rb->procs, rb->cd);
  } else {
    FSBuffer *third = &rb->req->buffers[2], *first = &rb->req->buffers[0];
    GlyphRunImage second{};
    second.data = static_cast<QSInt16 *>(third->data);
    second.capacity = std::max<QSInt32>(third->size, 0);
    FSBuilderClientProcs adapted = *rb->procs;
    // With the caller's own procedure, growing the second image would enlarge the wrong storage;
    // this one enlarges the third work buffer.
    adapted.GrowRunImage = GrowThird;
    r = ScanConvFinish(&second, box, &adapted, rb->cd);
    if (r == 0) {
      // The crossing pool is free now: it holds a copy of the first runs.
      const int64_t bytes = (int64_t)std::max<QSInt32>(image->wordCount, 0) * 2;
      // The pool grows only by what is lacking: 3000 words need 6000 bytes, so a pool of 4096 asks
      // for 1904 more. Size and pointer are checked again afterwards, before the copy is written.
      if (first->size < bytes &&
          (!rb->procs->GrowBuffer || !rb->procs->GrowBuffer(first, (QSInt32)(bytes - first->size), 0, rb->cd) ||
           first->size < bytes || !first->data)) {
        r = RunImageNoRoom;
      } else {
        GlyphRunImage copy = *image;
        copy.data = static_cast<QSInt16 *>(first->data);
        copy.capacity = first->size;
        if (bytes > 0) std::memcpy(copy.data, image->data, (size_t)bytes);
        // The united runs are written into the caller's image, which is also one of the two
        // sources; that is why its runs were copied out first.
        r = RunImageMerge(&copy, &second, 0, 0, image, rb->procs, rb->cd);
      }
    }
    if (r == RunImageNoRoom) r = FSBuildNoMemory;
  }
  // A path's end procedure returns nothing, so a failure has to leave by a raise, which Driver or
  // BitmapCore picks up.
  if (r != 0) FSRaise(FSRaiseOf(r), "run image not finished");
}

// Builds the glyph's run image, growing the crossing pool and starting over
// while the pool runs out; the pool grows to 64 KB at most.
QSInt32 BitmapCore(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *source,
                   FSGlyphRequest *req, GlyphRunImage *image, void *cd) {
  QSFixed larger = inst->extentX > inst->extentY ? inst->extentX : inst->extentY;
  // Checked before the other arguments, so an oversized glyph is reported as such and nothing is
  // built.
  if (larger > kLargestExtent) return FSBuildTooLarge;
  if (!req || !req->buffers || !image || !procs) return FSBuildBad;
  RunBuild rb{};
  // The record stores its own address and that of rb.path, so rb must stay where it is until the
  // build is over. Hinting needs both the global switch and a hinted axis in the instance.
  rb.begin = ScanConvBeginRecord{&rb.begin,
                                 larger,
                                 inst->stdWidthFigure,
                                 nullptr,
                                 inst->sizeFactor,
                                 &rb.path,
                                 (inst->flags & FSInstMidSize) ? 1 : 0,
                                 (gHinting && (inst->flags & (FSInstHintX | FSInstHintY))) ? 1 : 0,
                                 (inst->flags & FSInstThinStems) ? 1 : 0};
  rb.path = ScanConvPathProcs(inst->sizeFactor);
  rb.path.begin = RunBegin;
  rb.path.end = RunEnd;
  rb.path.data = &rb;
  rb.inst = inst;
  rb.req = req;
  rb.image = image;
  rb.procs = procs;
  rb.cd = cd;
  // The run pointer and the scan converter's pool point into this frame
  // and the request: neither outlives the build.
  auto clear = QSScopeExit([] {
    gRun = nullptr;
    ScanConvSetPool(nullptr);
  });
  for (int retries = 0;; ++retries) {
    // A failed attempt may have left bounds behind, which RunEnd would take for the runs of an
    // accent.
    image->xMin = image->xMax = image->yMin = image->yMax = 0;
    image->builderWords[0] = image->builderWords[1] = 0;
    gRun = &rb;
    QSInt32 r = 0;
    QSInt32 raised = FSTry([&] {
      QSUns32 flags = FSReqRunImage | (gHinting ? (QSUns32)FSReqHint : 0u);
      r = Driver(inst, procs, cd, source, req, &rb.path, &flags, true);
    });
    gRun = nullptr;
    if (raised == 0) {
      // Whole pixels become 16.16. The shift is done unsigned because a bound can be negative: -3
      // becomes 0xFFFD0000.
      if (r == 0 && req->bbox) {
        req->bbox[0] = (QSFixed)((QSUns32)(QSInt32)image->xMin << 16);
        req->bbox[1] = (QSFixed)((QSUns32)(QSInt32)image->yMin << 16);
        req->bbox[2] = (QSFixed)((QSUns32)(QSInt32)image->xMax << 16);
        req->bbox[3] = (QSFixed)((QSUns32)(QSInt32)image->yMax << 16);
      }
      return r;
    }
    // Only a lack of memory is worth another attempt; other codes go on to the trap in Frame.
    if (raised != FSRaiseNoMemory) FSRaise(raised);
    FSBuffer *pool = &req->buffers[0];
    // A step is cut short at the ceiling: a pool of 60000 bytes grows by 5536. With six growths at
    // most, one that starts empty ends at 49152 bytes.
    const int64_t grow = std::min<int64_t>(kPoolMax - (int64_t)pool->size, kPoolStep);
    if (retries >= kPoolRetries || grow <= 0 || !procs->GrowBuffer || !procs->GrowBuffer(pool, (QSInt32)grow, 0, cd))
      return FSBuildNoMemory;
  }
}

// The caller's run image of FSBuilderBitmapWithProcs lives in the request's
// fourth work buffer.
QSInt32 GrowFourth(QSInt32 extra, void *image, QSInt32, void *cd) {
  if (!gRun) return 0;
  return GrowInBuffer(&gRun->req->buffers[3], extra, static_cast<GlyphRunImage *>(image), gRun->procs, cd);
}

// Builds the run image in the fourth work buffer, then has RunImageToBitmap turn it into the
// caller's bitmap. The client procedures are copied first, so replacing the grow procedure does
// not touch the caller's record.
QSInt32 BitmapWithProcsCore(FSBuilderInstance *inst, const FSCallerProcs *caller, FSCharstringSource *source,
                            FSGlyphRequest *req, GlyphBitmap *bitmap, void *finishArg) {
  if (!caller || !caller->procs || !req || !req->buffers || !bitmap) return FSBuildBad;
  FSBuilderClientProcs procs = *caller->procs;
  procs.GrowRunImage = GrowFourth;
  GlyphRunImage image{};
  image.data = static_cast<QSInt16 *>(req->buffers[3].data);
  image.capacity = std::max<QSInt32>(req->buffers[3].size, 0);
  QSInt32 r = BitmapCore(inst, &procs, source, req, &image, caller->data);
  if (r == RunImageNoRoom) r = FSBuildNoMemory;
  if (r != 0) return r;
  const QSInt32 factor = inst->supersample;
  // With supersampling the box is widened to whole groups of samples. For factor 4, a left edge of
  // -3 goes to -4 and a right edge of 5 to 8; masking rounds negative values downwards as well.
  if ((factor == 2 || factor == 4) && req->bbox && image.xMax > image.xMin && image.yMax > image.yMin) {
    const QSInt32 mask = factor - 1;
    const QSInt32 box[4] = {image.xMin & ~mask, image.yMin & ~mask, (image.xMax + mask) & ~mask,
                            (image.yMax + mask) & ~mask};
    for (int i = 0; i < 4; ++i) req->bbox[i] = (QSFixed)((QSUns32)box[i] << 16);
  }
  // For this entry the record's passThrough value must hold the procedure that grows the bitmap.
  auto grow = reinterpret_cast<GlyphBitmapGrowProc>(caller->procs->passThrough);
  return RunImageToBitmap(&image, bitmap, grow, factor, finishArg);
}

// Records the glyph in memory and replays it to the caller's procedures only once it is complete,
// so a build that fails in the interpreter sends them nothing.
QSInt32 OutlineBuild(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *source,
                     FSGlyphRequest *request, const FSBuildPathProcs *pathProcs, QSUns32 hintFlags, void *cd) {
  FSOutlineMemory om{};
  om.clientData = cd;
  om.procs = procs;
  // Set up outside the try below, so the recorded outline is freed however the build ends.
  auto free = QSScopeExit([&om] { FSOutlineFree(&om); });
  QSInt32 r = 0;
  QSInt32 raised = FSTry([&] {
    OutlineGetMemory(&om);
    FSBuildPathProcs rec = FSOutlineRecorder(&om);
    QSUns32 flags = FSReqOutline | (hintFlags & FSReqHint);
    r = Driver(inst, procs, cd, source, request, &rec, &flags);
    // A result of 1 means an accented character: the accent and then the base are interpreted in
    // passes of their own, into the same recording. The first pass leaves the accent's offset in
    // the first two values of the box, which is why a box is required.
    if (r == 1) {
      if (!request || !request->bbox) {
        r = FSBuildAccentFailed;
      } else {
        // The accent is recorded unshifted; the offset element moves it
        // when the outline is replayed.
        QSFixed offset[2] = {request->bbox[0], request->bbox[1]};
        FSOutlineAddOffset(offset, &om);
        // The accent gets a copy of the request, so changes to the record's own fields do not
        // reach the base pass.
        FSGlyphRequest accent = *request;
        QSUns32 f = FSReqOutline | FSReqAccent | (hintFlags & FSReqHint);
        r = Driver(inst, procs, cd, source, &accent, &rec, &f);
        if (r == 0) {
          // A null offset ends the shift, so that the base is replayed unmoved.
          FSOutlineAddOffset(nullptr, &om);
          FSBuildPathProcs base = rec;
          // Without a begin procedure the base is added to the recording that already holds the
          // accent.
          base.begin = nullptr;
          QSUns32 f2 = FSReqOutline | FSReqBase | FSReqUsedSeac | (hintFlags & FSReqHint);
          r = Driver(inst, procs, cd, source, request, &base, &f2);
        }
        // A component that is itself an accented character is not taken apart further.
        if (r == 1) r = FSBuildAccentFailed;
      }
    }
    if (r == 0) {
      FSOutlineAddEnd(&om);
      QSUns32 fl = inst->flags;
      // An odd number of mirrorings and swaps turns the outline around.
      QSInt32 parity = ((fl & FSInstMirrorY) != 0) ^ ((fl & FSInstMirrorX) != 0) ^ ((fl & FSInstSwapped) != 0);
      if (pathProcs)
        r = (gReplay ? gReplay : FSOutlineReplay)(om.first, procs, pathProcs, request ? request->bbox : nullptr, 0,
                                                  parity, cd);
    }
  });
  if (raised) r = MapCode(raised);
  // A glyph that draws nothing, such as a space, gets an empty box in place of whatever the passes
  // left there.
  if (!om.drawn && request && request->bbox)
    for (int i = 0; i < 4; ++i) request->bbox[i] = 0;
  return r;
}

// Forwarding procedures to the installed path hooks.
void HBegin(void *) { FSHookBegin(); }
void HMove(const QSFixed *p, void *) { FSHookMoveTo(p); }
void HLine(const QSFixed *p, void *) { FSHookLineTo(p); }
// The start point is dropped: the hook's curve begins at the current point.
void HCurve(const QSFixed *, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, void *) {
  FSHookCurveTo(p1, p2, p3);
}
void HClose(void *) { FSHookClose(); }
void HEnd(void *) { FSHookEnd(); }

// These fit the general allocator to the client procedures, whose extra data argument it does not
// need.
void *ShimAlloc(QSUns32 n, void *) { return FSAlloc(n); }
void *ShimResize(void *p, QSUns32 n, void *) { return FSRealloc(p, n); }
void ShimFree(void *p, void *) { FSFree(p); }
// Answers that a run image cannot grow. A client that builds one must put in a procedure of its
// own, as BitmapWithProcsCore does.
QSInt32 NoRunImage(QSInt32, void *, QSInt32, void *) { return 0; }
QSInt32 GrowShim(FSBuffer *b, QSInt32 n, QSInt32 flag, void *cd) { return FSGrowBuffer(b, n, flag, cd); }

}  // namespace

QSInt32 FSBuilderProcsInit(FSBuilderProcs *p) {
  // Clears all the options, while FSBuilderSetUp clears just the mode 0 bit and leaves the others.
  FSBuilderOptions = 0;
  gReplay = FSOutlineReplay;
  FSFillPointEmitters();
  *p = FSBuilderProcs{FSBuilderNewInstance,
                      FSBuilderDisposeInstance,
                      FSBuilderBitmap,
                      FSBuilderBitmapWithProcs,
                      FSBuilderOutline,
                      FSBuilderMetrics,
                      FSBuilderLimits,
                      FSBuilderSetWeights,
                      FSTransformPointOriented,
                      FSBuilderIdle,
                      FSBuilderStatus,
                      FSBuilderWaitStatus,
                      FSBuilderResult,
                      FSBuilderWaitResult,
                      FSBuilderResetState,
                      FSBuilderSupportsMode,
                      kBuilderNumber};
  return 0;
}

void FSBuilderSetUp(FSBuilderProcs *) {
  gReplay = FSOutlineReplay;
  FSBuilderOptions &= ~kOptionMode0;
}

QSInt32 FSBuilderNewInstance(const FSType1Private *hints, const QSFixed *matrix, const QSFixed *weights,
                             const FSTransformInfo *info, FSBuilderClientProcs *procs, FSBuilderInstance **out,
                             void *cd) {
  if (!out) return FSBuildBad;
  *out = nullptr;
  if (!hints || !matrix || !procs || !procs->Alloc) return FSBuildBad;
  // Driver needs the emitter table for a swapped or mirrored instance, so it is filled here if
  // FSBuilderProcsInit has not done so.
  if (FSEmptyEmitters()) FSFillPointEmitters();
  auto *inst = static_cast<FSBuilderInstance *>(procs->Alloc(sizeof(FSBuilderInstance), cd));
  if (!inst) return FSBuildNoMemory;
  QSInt32 r = FSInstanceSetup(hints, matrix, weights, info, FSMatrixCheck, procs, inst);
  if (r != 0) {
    // Disposal refuses an instance that is not ready, so a half-made one is marked ready first;
    // its transient storage is then freed with it.
    inst->state = FSBuildReady;
    FSBuilderDisposeInstance(inst, procs, cd);
    return r;
  }
  *out = inst;
  return 0;
}

QSInt32 FSBuilderDisposeInstance(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, void *cd) {
  if (!inst) return FSBuildBad;
  // A finished build that has not been collected also counts as not ready, so its outcome must be
  // fetched before disposal.
  if (inst->state != FSBuildReady) return FSBuildPending;
  if (procs && procs->Free) {
    // The transient storage goes first, because its pointer is kept in the instance.
    if (inst->transient) procs->Free(inst->transient, cd);
    procs->Free(inst, cd);
  }
  return 0;
}

// Read at each attempt of a run-image build, so it takes effect for existing instances too.
void FSBuilderSetHinting(bool on) { gHinting = on; }

QSInt32 FSBuilderBitmap(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *source,
                        FSGlyphRequest *request, void *, void *runImage, void *cd) {
  return Frame(inst,
               [&] { return BitmapCore(inst, procs, source, request, static_cast<GlyphRunImage *>(runImage), cd); });
}

// The client procedures and their data come together in one FSCallerProcs record; the last
// argument is handed on to the bitmap conversion.
QSInt32 FSBuilderBitmapWithProcs(FSBuilderInstance *inst, void *callerProcs, FSCharstringSource *source,
                                 FSGlyphRequest *request, void *, void *bitmap, void *finishArg) {
  return Frame(inst, [&] {
    return BitmapWithProcsCore(inst, static_cast<const FSCallerProcs *>(callerProcs), source, request,
                               static_cast<GlyphBitmap *>(bitmap), finishArg);
  });
}

QSInt32 FSBuilderOutline(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *source,
                         FSGlyphRequest *request, const FSBuildPathProcs *pathProcs, QSUns32 hintFlags, void *cd) {
  return Frame(inst, [&] { return OutlineBuild(inst, procs, source, request, pathProcs, hintFlags, cd); });
}

QSInt32 FSBuilderMetrics(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *source,
                         FSGlyphRequest *request, void *cd) {
  return Frame(inst, [&] {
    // Cleared so that a value left from an earlier glyph is not taken for one set by this glyph.
    if (request && request->metrics) request->metrics->overrideMode = 0;
    QSUns32 flags = FSReqMetrics;
    // With no path procedures Driver skips the orientation emitters altogether.
    return Driver(inst, procs, cd, source, request, nullptr, &flags);
  });
}

QSInt32 FSBuilderLimits(QSInt32 *a, QSInt32 *b, QSInt32 *c, QSInt32 *d, QSInt32 *e) {
  // Null pointers are passed over, so a caller can ask for some of the values.
  if (a) *a = 16384;
  if (b) *b = 2048;
  if (c) *c = 3072;
  if (d) *d = 4096;
  if (e) *e = 3072;
  return 0;
}

QSInt32 FSBuilderSetWeights(const QSFixed *weights, QSInt32 count, FSBuilderInstance *inst) {
  if (!inst) return FSBuildBad;
  inst->masterCount = count;
  if (count < 1 || count > FSMaxMasters || !weights) return FSBuildBad;
  for (QSInt32 i = 0; i < count; ++i) inst->weights[i] = weights[i];
  // The registry item points at the instance's own copy, so the caller's array need not outlive
  // the call, but the instance must not be moved.
  inst->registry[0] = FSRegistryItem{count, inst->weights};
  return 0;
}

QSInt32 FSBuilderIdle() { return 0; }

// Reading a finished state also uses it up: the first call gives the outcome and makes the
// instance ready, and a second one answers FSBuildReady. Busy and pending are left alone.
QSInt32 FSBuilderStatus(FSBuilderInstance *inst) {
  if (!inst) return FSBuildBad;
  QSInt32 s = inst->state;
  if (s != FSBuildBusy && s != FSBuildPending) inst->state = FSBuildReady;
  return s;
}

// Builds finish inside their call, so a busy state cannot change while
// waiting: the wait answers it instead of looping for ever.
QSInt32 FSBuilderWaitStatus(FSBuilderInstance *inst) { return FSBuilderStatus(inst); }

QSInt32 FSBuilderResult(FSBuilderInstance *inst) {
  if (!inst) return FSBuildBad;
  QSInt32 s = inst->state;
  // Unlike FSBuilderStatus, this reports a busy instance as pending.
  if (s == FSBuildBusy || s == FSBuildPending) return FSBuildPending;
  inst->state = FSBuildReady;
  return s;
}

QSInt32 FSBuilderWaitResult(FSBuilderInstance *inst) { return FSBuilderResult(inst); }

QSInt32 FSBuilderResetState(FSBuilderInstance *inst) {
  if (!inst) return FSBuildBad;
  if (inst->state == FSBuildReady) return FSBuildReady;
  // The instance is put in the finished state, not the ready one, so a status or result call is
  // still needed before the next build.
  inst->state = 0;
  return 0;
}

QSInt32 FSBuilderSupportsMode(QSInt32 mode) {
  if (mode == 1) return 1;
  if (mode == 0) return (FSBuilderOptions & kOptionMode0) ? 1 : 0;
  return 0;
}

QSInt32 FSBuildMetricsPrivate(const FSBuilderClientProcs *procs, FSCharstringSource *source, FSGlyphRequest *request,
                              const FSRegistryItem *registry, QSInt32 transientSize, void *cd) {
  // A temporary instance serves for this one request. No other code holds it between calls, so the
  // state protocol of Frame is not needed.
  FSBuilderInstance inst{};
  inst.charstringType = 1;
  inst.state = FSBuildPending;
  inst.transientSize = transientSize;
  if (registry)
    for (int i = 0; i < 3; ++i) inst.registry[i] = registry[i];
  // The run may attach transient storage to the temporary instance, and it has to be freed before
  // the instance goes out of scope.
  auto free = QSScopeExit([&] {
    if (inst.transient && procs && procs->Free) procs->Free(inst.transient, cd);
  });
  QSUns32 flags = FSReqNoDraw;
  return FSTrap<QSInt32>([&] { return Driver(&inst, procs, cd, source, request, nullptr, &flags); }, MapCode,
                         FSBuildNoMemory, FSBuildBad);
}

QSInt32 FSInitBuildRecord(FSBuilderClientProcs *record,
                          const unsigned char *(*fetch)(QSInt32, FSCharstringSource *, QSInt32 *, void *)) {
  *record = FSBuilderClientProcs{nullptr, GrowShim, nullptr, NoRunImage, ShimAlloc, ShimResize, ShimFree, fetch, 0};
  return 0;
}

QSInt32 FSFontBuildCharPath(const FSBuilderProcs *procs, FSBuilderInstance *inst,
                            const FSBuilderClientProcs *clientProcs, FSCharstringSource *source,
                            FSGlyphRequest *request, const FSPathProcs *pathProcs, void *pathClient, QSUns32 hintFlags,
                            void *cd) {
  // The hooks are global, so they are set just before the build and cleared after it whether or
  // not it succeeded; two such builds cannot overlap.
  FSSetPathHooks(pathProcs, pathClient);
  static const FSBuildPathProcs forward{HBegin, HMove, HLine, HCurve, HClose, HEnd, nullptr};
  QSInt32 r = procs->Outline(inst, clientProcs, source, request, &forward, hintFlags, cd);
  // Pending is the answer of a build that went well. Waiting for the result fetches its outcome
  // and makes the instance ready again, while an error is already final.
  if (r == FSBuildPending) r = procs->WaitResult(inst);
  FSClearPathHooks();
  return r == FSBuildReady ? 0 : r;
}

QSInt32 FSFontBuildMetrics(const FSBuilderProcs *procs, FSBuilderInstance *inst,
                           const FSBuilderClientProcs *clientProcs, FSCharstringSource *source, FSGlyphRequest *request,
                           void *cd) {
  QSInt32 r = procs->Metrics(inst, clientProcs, source, request, cd);
  if (r == FSBuildPending) r = procs->WaitStatus(inst);
  // The status call can also answer ready or busy, and both count as success here; other values
  // are passed on.
  return (r == FSBuildReady || r == FSBuildBusy) ? 0 : r;
}
