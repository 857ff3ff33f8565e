// The glyph builder's procedure record, its state protocol and the build
// driver; and the glue through which the servers reach it.
#include "fs_builder.h"

#include <utility>

QSUns32 FSBuilderOptions = 0;

namespace {

constexpr QSUns32 kOptionMode0 = 0x200;

typedef QSInt32 (*ReplayProc)(const FSOutlineBlock *, const FSBuilderClientProcs *, const FSBuildPathProcs *,
                              QSFixed *, QSInt32, QSInt32, void *);
ReplayProc gReplay = nullptr;
FSBuilderInstance *gCurrentInstance = nullptr;  // read by hinting

QSInt32 MapCode(QSInt32 code) { return (code >= 256 && code <= 273) ? 256 - code : FSBuildBad; }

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
  for (int i = 0; i < 4; ++i) FSApplyOrientation(in[i][0], in[i][1], q[i], w->flags);
  if (w->caller->curveTo) w->caller->curveTo(q[0], q[1], q[2], q[3], w->caller->data);
}

// Runs the interpreter for one request. Codes 256 to 273 other than 260
// become results; 260 and anything else go on to the caller's frame.
QSInt32 Driver(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, void *cd, FSCharstringSource *src,
               FSGlyphRequest *req, const FSBuildPathProcs *path, QSUns32 *flags) {
  *flags |= FSBuilderOptions;
  gCurrentInstance = inst;
  FSTransformSetup(inst->matrix);
  const QSUns32 orient = FSInstSwapped | FSInstMirrorX | FSInstMirrorY;
  FSEmitterWrap wrap{path, inst->flags & orient};
  FSBuildPathProcs wrapped{};
  const FSBuildPathProcs *use = path;
  if (path && (inst->flags & orient)) {
    int index = ((inst->flags & FSInstSwapped) ? 1 : 0) | ((inst->flags & FSInstMirrorY) ? 2 : 0) |
                ((inst->flags & FSInstMirrorX) ? 4 : 0);
    wrapped = FSBuildPathProcs{path->begin ? WBegin : nullptr, FSPointEmitters[1][index], FSPointEmitters[0][index],
                               WCurve, path->close ? WClose : nullptr, path->end ? WEnd : nullptr, &wrap};
    *flags |= FSReqOriented;
    use = &wrapped;
  }
  QSUns32 opts = *flags;
  QSInt32 r;
  try {
    r = FSInterpretCharstring(inst, procs, cd, src, req, use, &opts);
  } catch (const FSBuildError &e) {
    if (e.code >= 256 && e.code <= 273 && e.code != 260) return 256 - e.code;
    throw;
  }
  *flags |= opts & FSReqUsedSeac;
  return r;
}

// The frame every build entry shares.
template <typename F>
QSInt32 Frame(FSBuilderInstance *inst, F build) {
  if (!inst) return FSBuildBad;
  if (inst->state != FSBuildReady) return FSBuildWrongState;
  inst->state = FSBuildPending;
  QSInt32 r;
  try {
    r = build();
  } catch (const FSBuildError &e) {
    r = MapCode(e.code);
  }
  if (r < 0) {
    inst->state = FSBuildReady;
    return r;
  }
  inst->state = 0;
  return FSBuildPending;
}

QSInt32 BitmapCore(FSBuilderInstance *inst) {
  QSFixed larger = inst->extentX > inst->extentY ? inst->extentX : inst->extentY;
  if (larger > 0x18FFFFF) return FSBuildTooLarge;
  return FSBuildBad;  // the scan converter is not part of the engine yet
}

QSInt32 OutlineBuild(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *source,
                     FSGlyphRequest *request, const FSBuildPathProcs *pathProcs, QSUns32 hintFlags, void *cd) {
  FSOutlineMemory om{};
  om.clientData = cd;
  om.procs = procs;
  QSInt32 r;
  try {
    OutlineGetMemory(&om);
    FSBuildPathProcs rec = FSOutlineRecorder(&om);
    QSUns32 flags = FSReqOutline | (hintFlags & 1);
    r = Driver(inst, procs, cd, source, request, &rec, &flags);
    if (r == 1) {
      if (!request || !request->bbox) {
        r = FSBuildAccentFailed;
      } else {
        // The accent is recorded unshifted; the offset element moves it
        // when the outline is replayed.
        QSFixed offset[2] = {request->bbox[0], request->bbox[1]};
        FSOutlineAddOffset(offset, &om);
        FSGlyphRequest accent = *request;
        QSUns32 f = FSReqOutline | FSReqAccent | (hintFlags & 1);
        r = Driver(inst, procs, cd, source, &accent, &rec, &f);
        if (r == 0) {
          FSOutlineAddOffset(nullptr, &om);
          FSBuildPathProcs base = rec;
          base.begin = nullptr;
          QSUns32 f2 = 0x8A | (hintFlags & 1);
          r = Driver(inst, procs, cd, source, request, &base, &f2);
        }
        if (r == 1) r = FSBuildAccentFailed;
      }
    }
    if (r == 0) {
      FSOutlineAddEnd(&om);
      QSUns32 fl = inst->flags;
      QSInt32 parity = (QSInt32)(((fl >> 22) ^ (fl >> 19) ^ (fl >> 16)) & 1);
      if (pathProcs)
        r = (gReplay ? gReplay : FSOutlineReplay)(om.first, procs, pathProcs, request ? request->bbox : nullptr, 0,
                                                  parity, cd);
    }
  } catch (const FSBuildError &e) {
    r = MapCode(e.code);
  }
  FSOutlineFree(&om);
  if (!om.drawn && request && request->bbox)
    for (int i = 0; i < 4; ++i) request->bbox[i] = 0;
  return r;
}

// Forwarding procedures to the installed path hooks.
void HBegin(void *) { FSHookBegin(); }
void HMove(const QSFixed *p, void *) { FSHookMoveTo(p); }
void HLine(const QSFixed *p, void *) { FSHookLineTo(p); }
void HCurve(const QSFixed *, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, void *) {
  FSHookCurveTo(p1, p2, p3);
}
void HClose(void *) { FSHookClose(); }
void HEnd(void *) { FSHookEnd(); }

void *ShimAlloc(QSUns32 n, void *) { return FSAlloc(n); }
void *ShimResize(void *p, QSUns32 n, void *) { return FSRealloc(p, n); }
void ShimFree(void *p, void *) { FSFree(p); }
QSInt32 NoRunImage(QSInt32, void *, QSInt32, void *) { return 0; }
QSInt32 GrowShim(FSBuffer *b, QSInt32 n, QSInt32 flag, void *cd) { return FSGrowBuffer(b, n, flag, cd); }

}  // namespace

void FSRaiseBuildError(QSInt32 code, const char *text) { throw FSBuildError{code, text}; }

QSInt32 FSBuilderProcsInit(FSBuilderProcs *p) {
  FSBuilderOptions = 0;
  gReplay = FSOutlineReplay;
  FSFillPointEmitters();
  *p = FSBuilderProcs{FSBuilderNewInstance, FSBuilderDisposeInstance, FSBuilderBitmap, FSBuilderBitmapWithProcs,
                      FSBuilderOutline, FSBuilderMetrics, FSBuilderLimits, FSBuilderSetWeights,
                      FSTransformPointOriented, FSBuilderIdle, FSBuilderStatus, FSBuilderWaitStatus,
                      FSBuilderResult, FSBuilderWaitResult, FSBuilderResetState, FSBuilderSupportsMode, 103};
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
  if (FSEmptyEmitters()) FSFillPointEmitters();
  auto *inst = static_cast<FSBuilderInstance *>(procs->Alloc(sizeof(FSBuilderInstance), cd));
  if (!inst) return FSBuildNoMemory;
  QSInt32 r = FSInstanceSetup(hints, matrix, weights, info, FSMatrixCheck, procs, inst);
  if (r != 0) {
    inst->state = FSBuildReady;
    FSBuilderDisposeInstance(inst, procs, cd);
    return r;
  }
  *out = inst;
  return 0;
}

QSInt32 FSBuilderDisposeInstance(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, void *cd) {
  if (!inst) return FSBuildBad;
  if (inst->state != FSBuildReady) return FSBuildPending;
  if (procs && procs->Free) {
    if (inst->transient) procs->Free(inst->transient, cd);
    procs->Free(inst, cd);
  }
  return 0;
}

QSInt32 FSBuilderBitmap(FSBuilderInstance *inst, const FSBuilderClientProcs *, FSCharstringSource *,
                        FSGlyphRequest *, void *, void *, void *) {
  return Frame(inst, [&] { return BitmapCore(inst); });
}

QSInt32 FSBuilderBitmapWithProcs(FSBuilderInstance *inst, void *, FSCharstringSource *, FSGlyphRequest *, void *,
                                 void *, void *) {
  return Frame(inst, [&] { return BitmapCore(inst); });
}

QSInt32 FSBuilderOutline(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *source,
                         FSGlyphRequest *request, const FSBuildPathProcs *pathProcs, QSUns32 hintFlags, void *cd) {
  return Frame(inst, [&] { return OutlineBuild(inst, procs, source, request, pathProcs, hintFlags, cd); });
}

QSInt32 FSBuilderMetrics(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *source,
                         FSGlyphRequest *request, void *cd) {
  return Frame(inst, [&] {
    if (request && request->metrics) request->metrics->overrideMode = 0;
    QSUns32 flags = FSReqMetrics;
    return Driver(inst, procs, cd, source, request, nullptr, &flags);
  });
}

QSInt32 FSBuilderLimits(QSInt32 *a, QSInt32 *b, QSInt32 *c, QSInt32 *d, QSInt32 *e) {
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
  inst->registry[0] = FSRegistryItem{count, inst->weights};
  return 0;
}

QSInt32 FSBuilderIdle() { return 0; }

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
  if (s == FSBuildBusy || s == FSBuildPending) return FSBuildPending;
  inst->state = FSBuildReady;
  return s;
}

QSInt32 FSBuilderWaitResult(FSBuilderInstance *inst) { return FSBuilderResult(inst); }

QSInt32 FSBuilderResetState(FSBuilderInstance *inst) {
  if (!inst) return FSBuildBad;
  if (inst->state == FSBuildReady) return FSBuildReady;
  inst->state = 0;
  return 0;
}

QSInt32 FSBuilderSupportsMode(QSInt32 mode) {
  if (mode == 1) return 1;
  if (mode == 0) return (FSBuilderOptions & kOptionMode0) ? 1 : 0;
  return 0;
}

QSInt32 FSBuildMetricsPrivate(const FSBuilderClientProcs *procs, FSCharstringSource *source,
                              FSGlyphRequest *request, const FSRegistryItem *registry, QSInt32 transientSize,
                              void *cd) {
  FSBuilderInstance inst{};
  inst.charstringType = 1;
  inst.state = FSBuildPending;
  inst.transientSize = transientSize;
  if (registry)
    for (int i = 0; i < 3; ++i) inst.registry[i] = registry[i];
  QSUns32 flags = FSReqNoDraw;
  QSInt32 r;
  try {
    r = Driver(&inst, procs, cd, source, request, nullptr, &flags);
  } catch (const FSBuildError &e) {
    r = MapCode(e.code);
  }
  if (inst.transient && procs && procs->Free) procs->Free(inst.transient, cd);
  return r;
}

QSInt32 FSInitBuildRecord(FSBuilderClientProcs *record,
                          const unsigned char *(*fetch)(QSInt32, FSCharstringSource *, QSInt32 *, void *)) {
  *record = FSBuilderClientProcs{nullptr, GrowShim, nullptr, NoRunImage, ShimAlloc, ShimResize, ShimFree, fetch, 0};
  return 0;
}

QSInt32 FSFontBuildCharPath(const FSBuilderProcs *procs, FSBuilderInstance *inst,
                            const FSBuilderClientProcs *clientProcs, FSCharstringSource *source,
                            FSGlyphRequest *request, const FSPathProcs *pathProcs, void *pathClient,
                            QSUns32 hintFlags, void *cd) {
  FSSetPathHooks(pathProcs, pathClient);
  static const FSBuildPathProcs forward{HBegin, HMove, HLine, HCurve, HClose, HEnd, nullptr};
  QSInt32 r = procs->Outline(inst, clientProcs, source, request, &forward, hintFlags, cd);
  if (r == FSBuildPending) r = procs->WaitResult(inst);
  FSClearPathHooks();
  return r == FSBuildReady ? 0 : r;
}

QSInt32 FSFontBuildMetrics(const FSBuilderProcs *procs, FSBuilderInstance *inst,
                           const FSBuilderClientProcs *clientProcs, FSCharstringSource *source,
                           FSGlyphRequest *request, void *cd) {
  QSInt32 r = procs->Metrics(inst, clientProcs, source, request, cd);
  if (r == FSBuildPending) r = procs->WaitStatus(inst);
  return (r == FSBuildReady || r == FSBuildBusy) ? 0 : r;
}
