// Graphics ports: the table of operations and the C entry point of each operation.
#include "gport.h"

#include "dev_colour.h"

#include <cstring>

namespace {

// Gives the value-initialised result of its type: 0 for a number, null for a pointer and nothing
// for void. It ignores its arguments, so one template fits every operation's signature.
template <class R, class... A>
R neutral(A...) {
  return R();
}

GPort *baseDestroy(GPort *port, QSInt32 flags) { return GPortBaseDestroy(port, flags); }
// Resuming must answer 1 where the neutral entry would give 0, so a port with no batch handling of
// its own still reports success.
DevBool baseResume(GPort *) { return 1; }
DevBool baseCheckError(GPort *) { return 0; }

// The operation list expands this once per operation, and the results initialise the table by
// position. The order in that list must therefore match the order of the table's members.
#define GPORT_BASE_ENTRY(name, ret, params, args) neutral<ret>,
// Every entry is filled, so a port that uses this table can be called for any operation without a
// null test. The three entries set afterwards replace the neutral ones.
const GPortProcs baseProcs = [] {
  GPortProcs p = {GPORT_OPERATIONS(GPORT_BASE_ENTRY)};
  p.Destroy = baseDestroy;
  p.ResumeBatch = baseResume;
  p.CheckError = baseCheckError;
  return p;
}();
#undef GPORT_BASE_ENTRY

// Both values stay empty until GPortRegisterRenderingPort is called, and until then create returns
// null.
GPortRenderingConstructor renderingCtor = nullptr;
size_t renderingSize = 0;

// The colour spaces shared by the whole process. The generation starts at 0 and rises with each
// real change, so code that derives something from them can tell when its copy is stale.
struct DefaultSpaces {
  GPortCalGray gray;
  GPortCalRGB rgb;
  GPortCalCMYK cmyk;
  GPortLabSpace lab;
  QSUns32 generation;
};

DefaultSpaces makeDefaults() {
  DefaultSpaces d{};
  d.gray = *DevDefaultCalGray();
  d.rgb = *DevDefaultCalRGB();
  d.cmyk = *DevDefaultCalCMYK();
  d.lab = *DevDefaultLab();
  return d;
}

DefaultSpaces defaults = makeDefaults();

template <class T>
void setDefault(T *slot, const T *space) {
  // Null and byte-identical spaces change nothing and leave the generation alone, which spares its
  // readers needless rebuilding.
  if (space == nullptr || std::memcmp(slot, space, sizeof(T)) == 0) return;
  std::memcpy(slot, space, sizeof(T));
  ++defaults.generation;
}

GPort *create(const GPortAllocator *alloc, GPortDestroyHook hook, void *device) {
  // The registered size must cover at least a GPort, because the fields of that base part are used
  // below whatever the constructor adds behind them.
  if (renderingCtor == nullptr || alloc == nullptr || renderingSize < sizeof(GPort)) return nullptr;
  void *mem = GPortAlloc(alloc, renderingSize);
  if (mem == nullptr) return nullptr;
  std::memset(mem, 0, renderingSize);
  GPort *port = static_cast<GPort *>(mem);
  // When the constructor fails, just the raw block is freed and Destroy is not called, so the
  // constructor has to release whatever it acquired before it returns false.
  if (!renderingCtor(port, alloc, hook, device)) {
    GPortFree(alloc, mem);
    return nullptr;
  }
  // Here the port is fully built, so an error goes through its own Destroy, which can undo what
  // the constructor set up.
  if (port->procs->CheckError(port)) {
    GPortDestroy(port);
    return nullptr;
  }
  return port;
}

// Says whether the entries for particular kinds apply to this port. It does not promise that a
// given entry is set, so callers test the one they need as well.
bool served(GPort *port) {
  return port->kindProcs != nullptr && (port->kind == GPortKindRendering || port->kind == GPortKindGDI);
}

}  // namespace

const GPortProcs *GPortBaseProcs(void) { return &baseProcs; }

// The allocator is copied by value and need not outlive this call. The kind table starts as null,
// so served answers false until a derived constructor installs one. The rest of the port's memory
// is not touched.
void GPortConstruct(GPort *port, const GPortProcs *procs, const GPortAllocator *alloc, QSInt32 kind,
                    GPortDestroyHook hook) {
  port->procs = procs;
  port->alloc = *alloc;
  port->kind = kind;
  port->destroyHook = hook;
  port->clientData = nullptr;
  port->kindProcs = nullptr;
}

GPort *GPortBaseDestroy(GPort *port, QSInt32 flags) {
  // From here on calls reach the neutral operations, so a hook that uses the port cannot enter the
  // procedures of a derived port that is already taken down.
  port->procs = &baseProcs;
  GPortDestroyHook hook = port->destroyHook;
  port->destroyHook = nullptr;  // once, even if destruction is entered again
  if (hook != nullptr) hook(port->clientData);
  // The low bit decides whether the storage goes too. Without it the port is returned and its
  // memory stays with the caller. The allocator is copied first because it lies inside the block
  // being freed.
  if (flags & 1) {
    const GPortAllocator a = port->alloc;
    GPortFree(&a, port);
    return nullptr;
  }
  return port;
}

void GPortDestroy(GPort *port) {
  if (port != nullptr) port->procs->Destroy(port, 1);
}

// Defines the public function that passes its arguments to the table entry of the same name, so
// GPortNewPath(port) calls port->procs->NewPath(port). There is no null test, so unlike
// GPortDestroy these need a real port.
#define GPORT_FORWARD(name, params, args) \
  void GPort##name params { port->procs->name args; }
GPORT_FORWARD(NewPath, (GPort * port), (port))
GPORT_FORWARD(MoveTo, (GPort * port, const GPortPoint *p), (port, p))
GPORT_FORWARD(MoveToRelative, (GPort * port, const GPortPoint *delta), (port, delta))
GPORT_FORWARD(LineTo, (GPort * port, const GPortPoint *p), (port, p))
GPORT_FORWARD(CurveTo, (GPort * port, const GPortPoint *c1, const GPortPoint *c2, const GPortPoint *end),
              (port, c1, c2, end))
GPORT_FORWARD(CurveToV, (GPort * port, const GPortPoint *c2, const GPortPoint *end), (port, c2, end))
GPORT_FORWARD(ClosePath, (GPort * port), (port))
GPORT_FORWARD(Clip, (GPort * port), (port))
GPORT_FORWARD(EOClip, (GPort * port), (port))
GPORT_FORWARD(ClipStroke, (GPort * port), (port))
GPORT_FORWARD(GSave, (GPort * port), (port))
GPORT_FORWARD(GRestore, (GPort * port), (port))
GPORT_FORWARD(ConcatMatrix, (GPort * port, const void *matrix, QSInt32 form), (port, matrix, form))
GPORT_FORWARD(Translate, (GPort * port, QSFixed tx, QSFixed ty), (port, tx, ty))
GPORT_FORWARD(Scale, (GPort * port, QSFixed sx, QSFixed sy), (port, sx, sy))
GPORT_FORWARD(SetLineWidth, (GPort * port, QSFixed width), (port, width))
GPORT_FORWARD(SetDash, (GPort * port, QSFixed phase, QSInt32 count, const QSFixed *array), (port, phase, count, array))
GPORT_FORWARD(SetLineCap, (GPort * port, QSInt32 style), (port, style))
GPORT_FORWARD(SetLineJoin, (GPort * port, QSInt32 style), (port, style))
GPORT_FORWARD(SetMiterLimit, (GPort * port, QSFixed limit), (port, limit))
GPORT_FORWARD(SetStrokeAdjust, (GPort * port, QSInt32 flag), (port, flag))
GPORT_FORWARD(SetColor, (GPort * port, const GPortColor *color), (port, color))
GPORT_FORWARD(SetColorFull, (GPort * port, const GPortColorFull *color), (port, color))
GPORT_FORWARD(SetColorExtra, (GPort * port, const QSInt32 *extra), (port, extra))
GPORT_FORWARD(SetGray, (GPort * port, QSFixed gray), (port, gray))
GPORT_FORWARD(SetRGBColor, (GPort * port, QSFixed r, QSFixed g, QSFixed b), (port, r, g, b))
GPORT_FORWARD(SetCMYKColor, (GPort * port, QSFixed c, QSFixed m, QSFixed y, QSFixed k), (port, c, m, y, k))
GPORT_FORWARD(SetCalGray, (GPort * port, QSFixed gray), (port, gray))
GPORT_FORWARD(SetCalRGB, (GPort * port, QSFixed r, QSFixed g, QSFixed b), (port, r, g, b))
GPORT_FORWARD(SetCalCMYK, (GPort * port, QSFixed c, QSFixed m, QSFixed y, QSFixed k), (port, c, m, y, k))
GPORT_FORWARD(SetLab, (GPort * port, QSFixed l, QSFixed a, QSFixed b), (port, l, a, b))
GPORT_FORWARD(SetOverprint, (GPort * port, QSInt32 flag), (port, flag))
GPORT_FORWARD(SetColorProc, (GPort * port, GPortPaintProcRec *proc, void *paintData), (port, proc, paintData))
GPORT_FORWARD(SetPattern, (GPort * port, void *cell, const void *matrix, QSInt32 form), (port, cell, matrix, form))
GPORT_FORWARD(AddComment, (GPort * port, QSInt32 kind, const void *data, QSInt32 length), (port, kind, data, length))
GPORT_FORWARD(Fill, (GPort * port), (port))
GPORT_FORWARD(EOFill, (GPort * port), (port))
GPORT_FORWARD(Stroke, (GPort * port), (port))
GPORT_FORWARD(FillMasks, (GPort * port, void *chain, QSInt32 mode), (port, chain, mode))
#undef GPORT_FORWARD

void GPortSetCalGraySpace(GPort *port, const GPortCalGray *space) {
  // A null port addresses the shared defaults instead of a port. The other three space setters
  // follow the same rule, and each real change raises the generation.
  if (port == nullptr)
    setDefault(&defaults.gray, space);
  else
    port->procs->SetCalGraySpace(port, space);
}
void GPortSetCalRGBSpace(GPort *port, const GPortCalRGB *space) {
  if (port == nullptr)
    setDefault(&defaults.rgb, space);
  else
    port->procs->SetCalRGBSpace(port, space);
}
void GPortSetCalCMYKSpace(GPort *port, const GPortCalCMYK *space) {
  if (port == nullptr)
    setDefault(&defaults.cmyk, space);
  else
    port->procs->SetCalCMYKSpace(port, space);
}
void GPortSetLabSpace(GPort *port, const GPortLabSpace *space) {
  if (port == nullptr)
    setDefault(&defaults.lab, space);
  else
    port->procs->SetLabSpace(port, space);
}
const GPortCalGray *GPortDefaultCalGraySpace(void) { return &defaults.gray; }
const GPortCalRGB *GPortDefaultCalRGBSpace(void) { return &defaults.rgb; }
const GPortCalCMYK *GPortDefaultCalCMYKSpace(void) { return &defaults.cmyk; }
const GPortLabSpace *GPortDefaultLabSpace(void) { return &defaults.lab; }
QSUns32 GPortDefaultSpacesGeneration(void) { return defaults.generation; }

void GPortDrawImage(GPort *port, const GPortImage *image, const void *matrix, QSInt32 flags) {
  GPortImage own;
  // The caller's structure is read only up to GPortImageHeadSize, so it may end there. The
  // remaining fields are zero in the copy, which lives on the stack until the call returns; a port
  // that keeps the image longer has to copy it.
  std::memset(&own, 0, sizeof own);
  std::memcpy(&own, image, GPortImageHeadSize);
  own.maskSamples = nullptr;
  port->procs->DrawImage(port, &own, matrix, flags);
}

void GPortDrawImageFull(GPort *port, const GPortImage *image, const void *matrix, QSInt32 flags) {
  // Passes the caller's structure on whole, mask samples included, so every field must be set.
  port->procs->DrawImage(port, image, matrix, flags);
}

DevBool GPortCheckError(GPort *port) { return port->procs->CheckError(port); }

DevBool GPortControl(GPort *port, QSInt32 code) {
  // Only resuming can report failure. The other known codes answer 1 once the table entry has run,
  // and an unknown code answers 1 without doing anything.
  switch (code) {
    case GPortControlEnd: port->procs->EndBatch(port); return 1;
    case GPortControlBegin: port->procs->BeginBatch(port); return 1;
    case GPortControlSuspend: port->procs->SuspendBatch(port); return 1;
    case GPortControlResume: return port->procs->ResumeBatch(port);
    default: return 1;
  }
}

void GPortRegisterRenderingPort(GPortRenderingConstructor ctor, size_t portSize) {
  // The size must be the full size of the port type that the constructor fills in, since create
  // allocates and zeroes just that much. A later registration applies to ports created after it.
  renderingCtor = ctor;
  renderingSize = portSize;
}

GPort *GPortCreate(const GPortAllocator *alloc, QSInt32, GPortDestroyHook hook, void *device) {
  // A null device is refused here because create takes null to mean a port for all devices, which
  // has to be asked for through GPortCreateForAllDevices.
  return device == nullptr ? nullptr : create(alloc, hook, device);
}

GPort *GPortCreateForAllDevices(const GPortAllocator *alloc, QSInt32, GPortDestroyHook hook) {
  return create(alloc, hook, nullptr);
}

QSInt32 GPortGetKind(GPort *port) { return port->kind; }
GPort *GPortSetClientData(GPort *port, void *data) {
  // The same pointer is handed to the destroy hook, so it must still be usable when the port is
  // destroyed.
  port->clientData = data;
  return port;
}
void *GPortGetClientData(GPort *port) { return port->clientData; }

void *GPortSetClient(GPort *port, void *proc, void *data) {
  // Unlike the calls below this does not ask for a particular kind: any port whose table has the
  // entry will do.
  return port->kindProcs && port->kindProcs->setClient ? port->kindProcs->setClient(port, proc, data) : nullptr;
}
DevBool GPortClipToRegion(GPort *port, const GPortPlacedRegion *r) {
  if (served(port) && port->kindProcs->clipToRegion) return port->kindProcs->clipToRegion(port, r);
  // A port without the entry answers with its kind number, so a nonzero result does not prove that
  // the region was applied. The fill, restore and draw calls below fall back in the same way.
  return static_cast<DevBool>(port->kind);
}
QSInt32 GPortFillRegion(GPort *port, const GPortPlacedRegion *r) {
  if (served(port) && port->kindProcs->fillRegion) return port->kindProcs->fillRegion(port, r);
  return port->kind;
}
DevBool GPortGetMatrix(GPort *port, GPortMatrix *fixedOut, GPortFloatMatrix *floatOut) {
  if (served(port) && port->kindProcs->getMatrix) return port->kindProcs->getMatrix(port, fixedOut, floatOut);
  // Neither output is written in this case, so callers must check the result before they use a
  // matrix.
  return 0;
}
QSInt32 GPortGetSaveDepth(GPort *port) {
  return served(port) && port->kindProcs->getSaveDepth ? port->kindProcs->getSaveDepth(port) : 0;
}
void GPortSetMatrix(GPort *port, const void *matrix, QSInt32 form) {
  // Other kinds ignore the call silently. GPortConcatMatrix, in contrast, goes through the main
  // table and reaches every kind of port.
  if (served(port) && port->kindProcs->setMatrix) port->kindProcs->setMatrix(port, matrix, form);
}
QSInt32 GPortGRestoreAll(GPort *port) {
  return served(port) && port->kindProcs->gRestoreAll ? port->kindProcs->gRestoreAll(port) : port->kind;
}
QSInt32 GPortDrawCallback(GPort *port, const GPortMaskProcs *procs, void *clientData, QSInt32 flags) {
  if (served(port) && port->kindProcs->drawCallback)
    return port->kindProcs->drawCallback(port, procs, clientData, flags);
  return port->kind;
}
DevBool GPortClassifyRect(GPort *port, const QSDevRect *rect) {
  return served(port) && port->kindProcs->classifyRect ? port->kindProcs->classifyRect(port, rect) : 255;
}
void GPortSetMaskMode(GPort *port, QSInt32 *mode, QSInt32 *factor) {
  // Narrower than served: a GDI port is left out even when its table has the entry, and mode and
  // factor then keep their values.
  if (port->kind == GPortKindRendering && port->kindProcs && port->kindProcs->setMaskMode)
    port->kindProcs->setMaskMode(port, mode, factor);
}
