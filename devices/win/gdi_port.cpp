// The GDI port's record, graphics-state stack, colour conversion, DC
// bracket and operation table.
#include "gdi_port_priv.h"

#include <cstring>

#include "raster/dev_fixed.h"
#include "dev_render.h"
#include "gstate_ops.h"

namespace {

// A negative value means no override, so GPortGdiPlatform falls back to the detected platform. The
// setting is shared by the whole process, not held per port.
QSInt32 forcedPlatform = -1;

// The lambda fills a function-local static, so Windows is asked once and later calls reuse the
// answer. A failed version query counts as NT.
QSInt32 systemPlatform() {
  static const QSInt32 platform = [] {
    OSVERSIONINFOA v;
    std::memset(&v, 0, sizeof v);
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExA(&v)) return static_cast<QSInt32>(GPortGdiNT);
    if (v.dwPlatformId == VER_PLATFORM_WIN32_NT) return static_cast<QSInt32>(GPortGdiNT);
    if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return static_cast<QSInt32>(GPortGdiWin95);
    return static_cast<QSInt32>(GPortGdiWin32s);
  }();
  return platform;
}

// Null covers two cases at once: the error flag is set, or there is no current graphics state.
// Once a port has failed, entries that test this do nothing.
GPortState *live(GPort *port) {
  GdiPort *p = GdiOf(port);
  return GdiDead(p) ? nullptr : GdiState(p);
}

// ---- graphics-state stack ----

void restoreSaved(GdiPort *p) {
  // The slot is found from stack.count, so this has to run before the pop; afterwards it would
  // look at the byte of the state below. A zero byte means no SaveDC was made for this state and
  // the DC is left alone.
  uint8_t *slot = GdiSavedSlot(p);
  if (slot == nullptr || !*slot) return;
  GdiDCBracket b(p);
  // The argument -1 undoes the newest SaveDC, which is the right one only while states are unwound
  // from the top down. The slot is cleared even on failure, so the restore is not tried twice.
  if (b.dc() == nullptr || !RestoreDC(b.dc(), -1)) GdiFail(p);
  *slot = 0;
}

// No SaveDC happens here; GdiSaveOnce puts it off until a caller needs it. The byte at the new
// depth is zeroed so that the new state starts out with no DC state of its own to undo.
void gGSave(GPort *port) {
  GdiPort *p = GdiOf(port);
  if (GdiDead(p)) return;
  GPortStatePush(&p->stack);
  if (p->stack.current == nullptr) {
    GdiFail(p);
    return;
  }
  if (uint8_t *slot = GdiSavedSlot(p)) *slot = 0;
}

void gGRestore(GPort *port) {
  GdiPort *p = GdiOf(port);
  // The bottom state stays on the stack, so a restore without a matching save does nothing.
  if (GdiDead(p) || p->stack.count < 2) return;
  restoreSaved(p);
  GPortStatePop(&p->stack);
}

// ---- clips and colour (the rest of the state: GPortStateOps) ----

void gClip(GPort *port) {
  if (live(port)) GPortGdiClipPath(GdiOf(port), true);
}
void gEOClip(GPort *port) {
  if (live(port)) GPortGdiClipPath(GdiOf(port), false);
}
void gSetColor(GPort *port, const GPortColor *c) {
  GPortState *g = live(port);
  if (g == nullptr || c == nullptr) return;
  GPortColorFull full = {*c, g->colour.extra};  // the port keeps its extra word
  GPortStateSetColor(g, &full);
}

// ---- painting ----

void gFill(GPort *port) {
  if (live(port)) GPortGdiFillOrStroke(GdiOf(port), 2);
}
void gEOFill(GPort *port) {
  if (live(port)) GPortGdiFillOrStroke(GdiOf(port), 3);
}
void gStroke(GPort *port) {
  if (live(port)) GPortGdiFillOrStroke(GdiOf(port), 4);
}
void gDrawImage(GPort *port, const GPortImage *image, const void *matrix, QSInt32 flags) {
  if (live(port) && image != nullptr && matrix != nullptr) GPortGdiDrawImage(GdiOf(port), image, matrix, flags);
}

DevBool gCheckError(GPort *port) { return GdiOf(port)->error; }
void gSetError(GPort *port) { GdiOf(port)->error = 1; }

GPort *gDestroy(GPort *port, QSInt32 flags) {
  GdiPort *p = GdiOf(port);
  if (p->stackReady) {
    // Undo every saved DC state, whatever the error flag says.
    while (p->stack.count > 1) {
      if (p->stack.current != nullptr) restoreSaved(p);
      GPortStatePop(&p->stack);
    }
    // The loop stops with one state left. With three states it handles slots 2 and 1, and this
    // call handles slot 0 before the stack is destroyed.
    restoreSaved(p);
    GPortStateStackDestroy(&p->stack);
    p->stackReady = 0;
  }
  // The rendering port draws on the 24-bit conversion device, so it goes before the loop below
  // closes that device.
  GPortDestroy(p->convPort);
  p->convPort = nullptr;
  for (GdiConvDevice &c : p->conv) {
    if (c.open) DevClose(&c.dev);
    c.open = 0;
  }
  // The inline array is part of the port record and must not be freed; an array that GdiSavedSlot
  // has grown came from the allocator.
  if (p->saved != p->savedInline) GPortFree(&port->alloc, p->saved);
  p->saved = p->savedInline;
  return GPortBaseDestroy(port, flags);
}

#define GDI_ENTRY(name, ret, params, args) nullptr,
// Entries start out null and stay so unless set here. Install runs before the single assignments,
// so those win where both set the same entry. The table's address also identifies a GDI port in
// GPortGdiSetDCAccess.
const GPortProcs gdiProcs = [] {
  const GPortProcs *base = GPortBaseProcs();
  GPortProcs t = {GPORT_OPERATIONS(GDI_ENTRY)};
  t.Destroy = gDestroy;
  GPortStateOps<live>::Install(&t);
  t.Clip = gClip;
  t.EOClip = gEOClip;
  t.ClipStroke = base->ClipStroke;
  t.GSave = gGSave;
  t.GRestore = gGRestore;
  t.SetColor = gSetColor;
  t.SetColorExtra = base->SetColorExtra;
  t.SetColorProc = base->SetColorProc;
  t.SetPattern = base->SetPattern;
  t.Fill = gFill;
  t.EOFill = gEOFill;
  t.Stroke = gStroke;
  t.DrawImage = gDrawImage;
  t.FillMasks = base->FillMasks;
  t.AddComment = base->AddComment;
  t.BeginBatch = base->BeginBatch;
  t.SuspendBatch = base->SuspendBatch;
  t.ResumeBatch = base->ResumeBatch;
  t.EndBatch = base->EndBatch;
  t.CheckError = gCheckError;
  t.SetError = gSetError;
  return t;
}();
#undef GDI_ENTRY

// ---- operations beyond the table ----

DevBool kClipToRegion(GPort *port, const GPortPlacedRegion *r) {
  GdiPort *p = GdiOf(port);
  if (GdiDead(p) || r == nullptr || r->format >= 256) return 0;
  QSDevRect box = r->region.box;
  // An x of -32768 marks a box that is used as it stands. Otherwise it moves by whole units: a
  // region built at x 90 under a matrix whose m[4] is 100 << 16 gives dx 10, so a left edge of 5
  // becomes 15.
  if (r->x != -32768) {
    // Built at another translation: move the box by the difference.
    QSFixed m[6];
    if (!DevMatrixGetFixed(&GdiState(p)->path.matrix, m)) {
      GdiFail(p);
      return 0;
    }
    const QSInt32 dx = (m[4] >> 16) - r->x, dy = (m[5] >> 16) - r->y;
    box.left = static_cast<QSInt16>(box.left + dx), box.right = static_cast<QSInt16>(box.right + dx);
    box.top = static_cast<QSInt16>(box.top + dy), box.bottom = static_cast<QSInt16>(box.bottom + dy);
  }
  GPortGdiClipRect(p, &box);
  return 0;
}

QSInt32 kFillRegion(GPort *, const GPortPlacedRegion *) { return 0; }

// This tests the state pointer and not the error flag, so the matrix can still be read after a
// failure.
DevBool kGetMatrix(GPort *port, GPortMatrix *fx, GPortFloatMatrix *fl) {
  GPortState *g = GdiState(GdiOf(port));
  return g != nullptr ? GPortStateGetMatrix(g, fx, fl) : 0;
}

QSInt32 kGetSaveDepth(GPort *port) { return GdiOf(port)->stack.count; }

void kSetMatrix(GPort *port, const void *matrix, QSInt32 form) {
  GPortState *g = live(port);
  if (g != nullptr && matrix != nullptr) GPortStateSetMatrix(g, matrix, form);
}

// The loop has to test GdiDead itself: gGRestore returns without popping on a failed port, so a
// RestoreDC error halfway would otherwise keep it running forever.
QSInt32 kGRestoreAll(GPort *port) {
  GdiPort *p = GdiOf(port);
  while (!GdiDead(p) && p->stack.count > 1) gGRestore(port);
  return 0;
}

QSInt32 kDrawCallback(GPort *port, const GPortMaskProcs *procs, void *client, QSInt32 flags) {
  if (!live(port) || procs == nullptr) return 0;
  return GPortGdiDrawClient(GdiOf(port), procs, client, flags);
}

DevBool kClassifyRect(GPort *port, const QSDevRect *rect) {
  if (!live(port) || rect == nullptr) return 255;
  return GPortGdiClassifyRect(GdiOf(port), rect);
}

const GPortKindProcs gdiKindProcs = {kClipToRegion, kFillRegion,   kGetMatrix,    kGetSaveDepth, kSetMatrix,
                                     kGRestoreAll,  kDrawCallback, kClassifyRect, nullptr,       nullptr};

bool openConv(GdiPort *p, int which, QSInt32 depth) {
  GdiConvDevice &c = p->conv[which];
  if (c.open) return true;
  std::memset(&c.frame, 0, sizeof c.frame);
  c.frame.right = 10, c.frame.bottom = 10;
  // Rows are padded to 32 bits. At depth 24, 240 bits become 8 words or 32 bytes, and ten rows
  // fill the 320 bytes of pixels exactly; at depth 1 a row takes 4 bytes.
  c.frame.rowBytes = ((10 * depth + 31) / 32) * 4;
  c.frame.base = c.pixels;
  c.frame.colourKind = depth == 24 ? 1 : 0;
  c.frame.depth = static_cast<QSInt16>(depth);
  std::memset(c.pixels, 0xFF, sizeof c.pixels);
  // On failure open stays 0, so the next request tries again and gDestroy does not close the
  // device.
  if (!DevOpenByName(&c.dev, "ORVANE_LowResMemDevice", &p->base.alloc, &c.frame, nullptr)) return false;
  c.open = 1;
  return true;
}

}  // namespace

GdiDCBracket::GdiDCBracket(GdiPort *p) : p_(p) {
  GdiDCRecord &r = p->dcRec;
  // Only the outermost bracket fetches the DC. One opened inside it, as restoreSaved may do, takes
  // depth from 1 to 2 and uses the same dcRec.dc.
  if (r.depth++ > 0) return;
  r.dc = nullptr;
  if (r.access != nullptr)
    r.access(0, r.handle, &r.dc, r.data);
  else
    r.dc = GetDC(static_cast<HWND>(r.handle));
}

GdiDCBracket::~GdiDCBracket() {
  GdiDCRecord &r = p_->dcRec;
  if (--r.depth > 0) return;
  if (r.dc != nullptr) {
    if (r.access != nullptr)
      r.access(1, r.handle, &r.dc, r.data);
    else
      ReleaseDC(static_cast<HWND>(r.handle), static_cast<HDC>(r.dc));
  }
  r.dc = nullptr;
}

uint8_t *GdiSavedSlot(GdiPort *p) {
  const QSInt32 index = p->stack.count - 1;
  if (index < 0) return nullptr;
  if (index >= p->savedCap) {
    // Capacity doubles if that covers the index, otherwise it becomes index + 16: from 16, index
    // 16 gives 32 and index 40 gives 56. Growth moves the array, so slot pointers taken earlier
    // become stale.
    const QSInt32 cap = p->savedCap * 2 > index ? p->savedCap * 2 : index + 16;
    uint8_t *grown = static_cast<uint8_t *>(GPortAlloc(&p->base.alloc, static_cast<size_t>(cap)));
    if (grown == nullptr) {
      GdiFail(p);
      return nullptr;
    }
    std::memset(grown, 0, static_cast<size_t>(cap));
    std::memcpy(grown, p->saved, static_cast<size_t>(p->savedCap));
    if (p->saved != p->savedInline) GPortFree(&p->base.alloc, p->saved);
    p->saved = grown;
    p->savedCap = cap;
  }
  return &p->saved[index];
}

bool GdiSaveOnce(GdiPort *p, HDC dc) {
  uint8_t *slot = GdiSavedSlot(p);
  if (slot == nullptr) return false;
  // Several changes under one graphics state share a single SaveDC, which the single RestoreDC in
  // restoreSaved then undoes together.
  if (*slot) return true;
  if (SaveDC(dc) == 0) {
    GdiFail(p);
    return false;
  }
  *slot = 1;
  return true;
}

DevRecord *GPortGdiConversionDevice(GdiPort *p, QSInt32 depth) {
  int which;
  switch (depth) {
    case 24: which = GdiConv24; break;
    case 1: which = GdiConv1; break;
    case 2: which = GdiConv2; break;
    case 4: which = GdiConv4; break;
    case 8: which = GdiConv8; break;
    // An unsupported depth gives null without setting the error flag; GPortGdiColorToRGB sets it
    // when it gets null.
    default: return nullptr;
  }
  return openConv(p, which, depth) ? &p->conv[which].dev : nullptr;
}

COLORREF GPortGdiColorToRGB(GdiPort *p) {
  GPortState *g = GdiState(p);
  const GPortColorFull &c = g->colour;
  const bool gray = c.color.model == GPortGray;
  DevRecord *d = GPortGdiConversionDevice(p, gray ? 8 : 24);
  QSFixed out[4] = {0, 0, 0, 0};
  // A failed conversion returns black and marks the port as failed, so later painting entries are
  // skipped.
  if (d == nullptr || d->convertColour == nullptr || !d->convertColour(d, &c, GPortStateSpace(g, c.color.model), out)) {
    GdiFail(p);
    return RGB(0, 0, 0);
  }
  if (gray) return RGB(GdiColorByte(out[0]), GdiColorByte(out[0]), GdiColorByte(out[0]));
  return RGB(GdiColorByte(out[0]), GdiColorByte(out[1]), GdiColorByte(out[2]));
}

extern "C" {

QSInt32 GPortGdiPlatform(void) { return forcedPlatform >= 0 ? forcedPlatform : systemPlatform(); }

void GPortGdiForcePlatform(QSInt32 platform) { forcedPlatform = platform > GPortGdiNT ? GPortGdiNT : platform; }

// Null comes back only without an allocator or memory. Any later failure returns a port with its
// error flag set, which the caller still has to destroy.
GPort *GPortGdiCreate(void *handle, const GPortAllocator *alloc) {
  if (alloc == nullptr) return nullptr;
  void *mem = GPortAlloc(alloc, sizeof(GdiPort));
  if (mem == nullptr) return nullptr;
  std::memset(mem, 0, sizeof(GdiPort));
  GdiPort *p = static_cast<GdiPort *>(mem);
  GPortConstruct(&p->base, &gdiProcs, alloc, GPortKindGDI, nullptr);
  p->base.kindProcs = &gdiKindProcs;
  p->dcRec.handle = handle;
  p->dcRec.alloc = *alloc;
  p->dcRec.port = &p->base;
  p->saved = p->savedInline;
  p->savedCap = sizeof p->savedInline;
  DevMatrix identity;
  DevMatrixSetIdentity(&identity);
  bool ok = GPortStateStackInit(&p->stack, &p->base, alloc, &identity) != 0;
  // This is set even if the initialisation failed, so gDestroy still tears the stack down.
  p->stackReady = 1;
  if (!ok) p->stack.current = nullptr;
  if (ok && !GdiState(p)->spacesReady) ok = false;
  if (ok && openConv(p, GdiConv24, 24)) {
    p->convPort = GPortCreate(alloc, 0, nullptr, &p->conv[GdiConv24].dev);
    if (p->convPort == nullptr) ok = false;
  } else {
    ok = false;
  }
  if (!ok) p->error = 1;
  return &p->base;
}

void GPortGdiSetDCAccess(GPort *port, GPortGdiDCAccessProc proc, void *data) {
  // Comparing the table address proves that the port is a GdiPort before GdiOf casts it.
  if (port == nullptr || port->procs != &gdiProcs) return;
  GdiOf(port)->dcRec.access = proc;
  GdiOf(port)->dcRec.data = data;
}

}  // extern "C"
