// Drawing ports: creation on the platform's contexts, the ports of views,
// the change filter of colour, mode and font, clipping, shapes, bitmaps,
// copies and the counted resources of offscreen ports.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "gport_region.h"
#include "lym_obj.h"
#include "pd_page_content.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_fixed.h"
#include "qs_mem.h"
#include "qs_text.h"
#include "qv_port.h"
#include "qv_sys.h"
#include "view_priv.h"

namespace {

using qvtk::Guarded;

// Decides how NewPort obtains the platform context. Own and Unclipped are given back the same way;
// Context and Offscreen set flags by which QVPortDestroy picks the matching callback.
enum class PortKind { Own, Unclipped, Context, Offscreen };

const QVColor kBlack{QVColorRGB, {0, 0, 0, 0}};

// Builds a zeroed record, obtains the context for the kind and sends the first colour and mode. An
// error on the way is answered with nullptr and not passed on.
QVPort NewPort(QVView view, PortKind kind, QVPlatContext context) {
  auto *port = (QVPort)QSMemCalloc(1, sizeof(QVPortRec));
  if (!port) return nullptr;
  port->procs = QVPortGetPlatProcs();
  port->view = view;
  port->clipChildren = 1;
  // The zeroed record already holds mode 0, so without these marks the change filter could drop
  // the first settings and the platform would never receive them.
  port->modeDirty = port->colorDirty = port->fontDirty = 1;
  QSErrorCode code = Guarded([&] {
    switch (kind) {
      // The last argument of AcquireContext agrees with clipChildren: 1 here, 0 for the unclipped
      // kind.
      case PortKind::Own:
        if (auto acquire = QV_PORT_PROC(port, AcquireContext)) port->context = acquire(port, 1);
        break;
      case PortKind::Unclipped:
        port->clipChildren = 0;
        if (auto acquire = QV_PORT_PROC(port, AcquireContext)) port->context = acquire(port, 0);
        break;
      case PortKind::Context:
        port->attached = 1;
        if (auto attach = QV_PORT_PROC(port, AttachContext)) port->context = attach(port, context);
        break;
      case PortKind::Offscreen:
        port->offscreen = 1;
        // The view's bounds are captured once, so scrolling the view later does not shift
        // coordinates in the offscreen port. With no view the base stays zero and the context is
        // asked for with size 0 by 0.
        QVViewGetBounds(view, &port->offscreenBase);
        if (auto make = QV_PORT_PROC(port, NewOffscreenContext))
          port->context = make(port, view ? qvtk::Low16(view->width) : 0, view ? qvtk::Low16(view->height) : 0);
        break;
    }
    QVPortSetColor(port, &kBlack);
    QVPortSetDrawMode(port, 0);
  });
  if (code) {
    QSMemFree(port->fontFace);
    QSMemFree(port);
    return nullptr;
  }
  return port;
}

// Counted use of a port kept on the view.
QVPort AcquireCounted(QVView view, QVPort *slot, QSInt32 *uses, PortKind kind) {
  // The view keeps one port per slot and counts its users; QVViewReleasePort is the other half.
  if (!view) return nullptr;
  if (!*slot) {
    *slot = NewPort(view, kind, nullptr);
    *uses = 0;
  }
  // A failed creation is not counted and leaves the slot null, so the next call tries again.
  if (*slot) ++*uses;
  return *slot;
}

// The point that platform coordinates are measured from: the captured corner for an offscreen
// port, the live origin for a port on a view, otherwise zero.
QSInt32 Base(QVPort port, bool x) {
  if (port->offscreen) return x ? port->offscreenBase.left : port->offscreenBase.top;
  if (port->view) return x ? port->view->originX : port->view->originY;
  return 0;
}

// Converts the points to 16-bit local coordinates and passes the platform a closed outline. The
// callback is looked up by the caller, and nothing is drawn when it is null.
template <class Proc>
void Polygon(QVPort port, Proc proc, const QSInt32 *x, const QSInt32 *y, QSInt32 count) {
  // The limit keeps the allocation in range: at most 0x3FFFFFF1 entries of 2 bytes, or 0x7FFFFFE2
  // bytes.
  if (!port || !proc || !x || !y || count <= 0 || count > 0x3FFFFFF0) return;
  auto *px = (QSInt16 *)QSMemAlloc((QSUns32)(count + 1) * sizeof(QSInt16));
  auto *py = (QSInt16 *)QSMemAlloc((QSUns32)(count + 1) * sizeof(QSInt16));
  if (px && py) {
    for (QSInt32 i = 0; i < count; i++) {
      px[i] = qvtk::ToLocalX(port, x[i]);
      py[i] = qvtk::ToLocalY(port, y[i]);
    }
    // The arrays have one spare entry for repeating the first point. A triangle given as 3 points
    // goes out as 4; one already closed goes out unchanged. The test uses converted points, as
    // those are what the platform sees.
    QSInt32 n = count;
    if (px[n - 1] != px[0] || py[n - 1] != py[0]) {
      px[n] = px[0];
      py[n] = py[0];
      n++;
    }
    proc(port, px, py, n);
  }
  QSMemFree(px);
  QSMemFree(py);
}

}  // namespace

namespace qvtk {

// Subtracts in 64 bits before narrowing, so distant coordinates cannot overflow on the way. With
// the origin at 1000, x 1250 becomes 250.
QSInt16 ToLocalX(QVPort port, QSInt32 x) { return Clamp16((long long)x - Base(port, true)); }
QSInt16 ToLocalY(QVPort port, QSInt32 y) { return Clamp16((long long)y - Base(port, false)); }
QSDevRect ToLocalRect(QVPort port, const QVLongRect *rect) {
  return QSDevRect{ToLocalX(port, rect->left), ToLocalY(port, rect->top), ToLocalX(port, rect->right),
                   ToLocalY(port, rect->bottom)};
}

}  // namespace qvtk

QVPort QVViewAcquirePort(QVView view) {
  // An external port takes precedence and is not counted; QVViewReleasePort ignores it in turn.
  if (view && view->externalPort) return view->externalPort;
  return view ? AcquireCounted(view, &view->ownPort, &view->ownUses, PortKind::Own) : nullptr;
}

QVPort QVViewAcquireUnclippedPort(QVView view) {
  return view ? AcquireCounted(view, &view->unclippedPort, &view->unclippedUses, PortKind::Unclipped) : nullptr;
}

// Finds the slot by comparing pointers, so a port taken before an external one was installed still
// reaches its own count. A port that belongs to neither slot is left alone.
void QVViewReleasePort(QVView view, QVPort port) {
  if (!view || !port || port == view->externalPort) return;
  if (port == view->ownPort) {
    if (--view->ownUses <= 0) {
      // The slot is cleared before the port is destroyed, so a callback that acquires a port
      // meanwhile gets a new one and not the one going away.
      view->ownPort = nullptr;
      QVPortDestroy(port);
    }
  } else if (port == view->unclippedPort) {
    if (--view->unclippedUses <= 0) {
      view->unclippedPort = nullptr;
      QVPortDestroy(port);
    }
  }
}

// Swaps the port in and returns the one before it, which lets the caller put it back. Neither is
// destroyed here, so both remain the caller's concern.
QVPort QVViewSetExternalPort(QVView view, QVPort port) {
  if (!view) return nullptr;
  QVPort previous = view->externalPort;
  view->externalPort = port;
  // Ties the port to this view, so that coordinates of a port that is not offscreen follow this
  // view's origin.
  if (port) port->view = view;
  return previous;
}

QVPort QVViewCreateOffscreenPort(QVView view) { return QVPortNewOffscreen(view); }

// Ports made by these four functions are not counted on the view: each call makes a new one, to be
// ended with QVPortDestroy.
QVPort QVPortNew(QVView view) { return NewPort(view, PortKind::Own, nullptr); }
QVPort QVPortNewUnclipped(QVView view) { return NewPort(view, PortKind::Unclipped, nullptr); }
QVPort QVPortNewForContext(QVView view, QVPlatContext context) { return NewPort(view, PortKind::Context, context); }
QVPort QVPortNewOffscreen(QVView view) { return NewPort(view, PortKind::Offscreen, nullptr); }

void QVPortDestroy(QVPort port) {
  if (!port) return;
  (void)Guarded([&] {
    // The context goes back the way it came: an attached one is detached, an offscreen one
    // deleted, any other released.
    if (port->attached) {
      if (auto detach = QV_PORT_PROC(port, DetachContext)) detach(port);
    } else if (port->offscreen) {
      if (auto remove = QV_PORT_PROC(port, DeleteOffscreenContext)) remove(port);
    } else if (auto release = QV_PORT_PROC(port, ReleaseContext)) {
      release(port);
    }
  });
  // Outside the guard, so the memory is freed even when the platform callback fails.
  QSMemFree(port->fontFace);
  QSMemFree(port);
}

QVView QVPortGetView(QVPort port) { return port ? port->view : nullptr; }
QVPlatContext QVPortGetPlatContext(QVPort port) { return port ? port->context : nullptr; }

// Stores the colour and calls the platform only when it differs from the last one or the state was
// marked dirty.
void QVPortSetColor(QVPort port, const QVColor *color) {
  if (!port || !color) return;
  bool same = port->color.space == color->space &&
              std::equal(std::begin(color->value), std::end(color->value), std::begin(port->color.value));
  port->color = *color;
  if (same && !port->colorDirty) return;
  // The platform gets the address of the port's own copy, not the caller's.
  if (auto set = QV_PORT_PROC(port, SetColor)) set(port, &port->color);
  port->colorDirty = 0;
}

void QVPortGetColor(QVPort port, QVColor *color) {
  if (port && color) *color = port->color;
}

// Filters like QVPortSetColor. The port remembers the full value, while the platform receives 16
// bits.
void QVPortSetDrawMode(QVPort port, QSInt32 mode) {
  if (!port) return;
  bool same = port->drawMode == mode;
  port->drawMode = mode;
  if (same && !port->modeDirty) return;
  if (auto set = QV_PORT_PROC(port, SetDrawMode)) set(port, qvtk::Low16(mode));
  port->modeDirty = 0;
}

QSInt32 QVPortGetDrawMode(QVPort port) { return port ? port->drawMode : 0; }

void QVPortSetFont(QVPort port, const char *face, QSInt32 size, QSInt16 style) {
  if (!port) return;
  if (!face) face = "";
  // The filter compares face, size and style. A port that has not yet been given a font has no
  // face and goes on to set one.
  if (!port->fontDirty && size == port->fontSize && style == port->fontStyle && port->fontFace &&
      std::strcmp(port->fontFace, face) == 0)
    return;
  // Copied before the old face is freed, so a caller may pass the port's own face string.
  char *copy = QSStrDupChecked(face);
  QSMemFree(port->fontFace);
  // Drawing and measuring text do nothing while this is null, so a font has to be set before
  // either.
  port->fontFace = copy;
  port->fontSize = size;
  port->fontStyle = style;
  if (auto set = QV_PORT_PROC(port, SetFont)) set(port, port->fontFace, size, style);
  port->fontDirty = 0;
}

void QVPortSetStdFont(QVPort port, QSAtom kind) {
  if (!port) return;
  char face[64] = "";
  QSInt32 size = 0;
  QSInt16 style = 0;
  QVSysGetUIFont(kind, -1, face, (QSInt32)sizeof face, &size, &style);
  QVPortSetFont(port, face, size, style);
}

// Needed when something else may have changed the platform context. Nothing is sent now; the next
// colour, mode and font are passed on even if equal to the remembered ones.
void QVPortInvalidateState(QVPort port) {
  if (port) port->modeDirty = port->colorDirty = port->fontDirty = 1;
}

void QVPortSetClipRegion(QVPort port, QVRegion region) {
  if (!port || !region) return;
  // Done before the platform sees the region, because the view may have scrolled since the region
  // was stamped.
  QVRegionRebase(region);
  if (auto set = QV_PORT_PROC(port, SetClipRegion)) set(port, region);
}

void QVPortGetClipRegion(QVPort port, QVRegion region) {
  if (!port || !region) return;
  if (auto get = QV_PORT_PROC(port, GetClipRegion)) get(port, region);
  if (region->view) {
    // Records the origin at which this clip was read, so that a later scroll can be told from the
    // difference.
    region->stampX = region->view->originX;
    region->stampY = region->view->originY;
  }
}

void QVPortFillRegion(QVPort port, QVRegion region) {
  if (!port || !region) return;
  QVRegionRebase(region);
  if (auto fill = QV_PORT_PROC(port, FillRegion)) fill(port, region);
}

void QVPortDrawLine(QVPort port, QSInt32 x1, QSInt32 y1, QSInt32 x2, QSInt32 y2) {
  if (!port) return;
  if (auto draw = QV_PORT_PROC(port, DrawLine))
    draw(port, qvtk::ToLocalX(port, x1), qvtk::ToLocalY(port, y1), qvtk::ToLocalX(port, x2), qvtk::ToLocalY(port, y2));
}

void QVPortFillRect(QVPort port, const QVLongRect *rect) {
  if (!port || !rect) return;
  QSDevRect local = qvtk::ToLocalRect(port, rect);
  if (auto fill = QV_PORT_PROC(port, FillRect)) fill(port, &local);
}

void QVPortFrameRect(QVPort port, const QVLongRect *rect) {
  if (!port || !rect) return;
  QSDevRect local = qvtk::ToLocalRect(port, rect);
  if (auto frame = QV_PORT_PROC(port, FrameRect)) frame(port, &local);
}

void QVPortFillPolygon(QVPort port, const QSInt32 *x, const QSInt32 *y, QSInt32 count) {
  if (port) Polygon(port, QV_PORT_PROC(port, FillPolygon), x, y, count);
}

void QVPortFramePolygon(QVPort port, const QSInt32 *x, const QSInt32 *y, QSInt32 count) {
  if (port) Polygon(port, QV_PORT_PROC(port, FramePolygon), x, y, count);
}

void QVPortDrawText(QVPort port, const char *text, QSInt32 length, QSInt32 x, QSInt32 y) {
  // Wrapped text passes the top of each line as y.
  if (!port || !port->fontFace || !text) return;
  if (auto draw = QV_PORT_PROC(port, DrawText))
    draw(port, text, length, qvtk::ToLocalX(port, x), qvtk::ToLocalY(port, y));
}

void QVPortMeasureText(QVPort port, const char *text, QSInt32 length, QSInt32 *width, QSInt32 *height) {
  // Both outputs stay zero without a port, font, text or callback.
  QSInt32 w = 0, h = 0;
  if (port && port->fontFace && text)
    if (auto measure = QV_PORT_PROC(port, MeasureText)) {
      measure(port, text, length, &w, &h);
      w = qvtk::Low16(w);
      h = qvtk::Low16(h);
    }
  if (width) *width = w;
  if (height) *height = h;
}

void QVPortGetFontMetrics(QVPort port, QSInt32 *ascent, QSInt32 *descent, QSInt32 *size) {
  QSInt32 a = 0, d = 0, s = 0;
  if (port) {
    if (auto metrics = QV_PORT_PROC(port, GetFontMetrics)) {
      metrics(port, &a, &d, &s);
    } else {
      s = port->fontSize;
      // Without a metrics callback the values are estimated from the font size alone: size 10
      // gives ascent 15 and descent 12, rounded down.
      a = (QSInt32)((long long)s * 155 / 100);
      d = (QSInt32)((long long)s * 122 / 100);
    }
  }
  if (ascent) *ascent = a;
  if (descent) *descent = d;
  if (size) *size = s;
}

void QVPortDrawBitmap(QVPort port, QVBitmap bitmap, QSInt32 x, QSInt32 y, QSBool normal) {
  if (!port) return;
  if (auto draw = QV_PORT_PROC(port, DrawBitmap))
    draw(port, bitmap, qvtk::ToLocalX(port, x), qvtk::ToLocalY(port, y), normal);
}

void QVPortGetBitmapSize(QVPort port, QVBitmap bitmap, QSInt32 *width, QSInt32 *height) {
  QSInt32 w = 0, h = 0;
  if (port)
    if (auto get = QV_PORT_PROC(port, GetBitmapSize)) get(port, bitmap, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void QVPortCopyBits(QVPort source, const QVLongRect *sourceRect, QVPort destination,
                    const QVLongRect *destinationRect) {
  if (!source || !destination || !sourceRect || !destinationRect) return;
  // Each rectangle is converted with its own port's base, since the two may be scrolled or
  // captured differently. The source port's platform callback does the copying.
  QSDevRect from = qvtk::ToLocalRect(source, sourceRect), to = qvtk::ToLocalRect(destination, destinationRect);
  if (auto copy = QV_PORT_PROC(source, CopyBits)) copy(source, &from, destination, &to);
}

namespace {

// Moves the device to the converted top-left of the rectangle and clips it
// to the converted rectangle.
void ClipDevice(QVPort port, GPort *device, const QVLongRect *rect) {
  QSDevRect box = qvtk::ToLocalRect(port, rect);
  // The move and the clip stay on the device, so a caller that goes on using it must save its
  // state first, as QVPortDrawForm does.
  GPortTranslate(device, QSIntToFixed(box.left), QSIntToFixed(box.top));
  // A rectangle region is its head alone; unshifted, in device space.
  GPortPlacedRegion clip = {};
  clip.x = -32768;
  GPortRegionSetRect(&clip.region, &box);
  GPortClipToRegion(device, &clip);
}

// The form's BBox (a box of one unit in 16.16 at the origin when missing)
// and Matrix (identity when missing).
void ReadFormBox(LymObj form, QSFixedRect *box, QSFixedMatrix *matrix) {
  // Accepts a form stream or its bare dictionary. Anything else keeps the defaults.
  LymObj dict = LymObjGetType(form) == LymTypeStream ? LymStreamGetDict(form) : form;
  *box = QSFixedRect{0, 1, 1, 0};
  QSFixedMatrixSetIdentity(matrix);
  if (LymObjGetType(dict) != LymTypeDict) return;
  LymObj bbox = LymDictGetValue(dict, QSAtom_BBox);
  // A box with fewer than four numbers is treated as missing.
  if (LymObjGetType(bbox) == LymTypeArray && LymArrayGetLength(bbox) >= 4) {
    QSFixed b[4] = {};
    LymArrayGetFixedValues(bbox, b, 4);
    *box = QSFixedRect{b[0], b[3], b[2], b[1]};
    // The corners may come in either order; the scaling later relies on right minus left and top
    // minus bottom being positive.
    QSFixedRectNormalize(box);
  }
  LymObj mat = LymDictGetValue(dict, QSAtom_Matrix);
  // Exactly six numbers are required; any other count leaves the identity.
  if (LymObjGetType(mat) == LymTypeArray && LymArrayGetLength(mat) == 6) {
    QSFixed v[6] = {};
    LymArrayGetFixedValues(mat, v, 6);
    *matrix = QSFixedMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  }
}

}  // namespace

void QVPortClipGPortToRect(QVView view, GPort *device, const QVLongRect *rect) {
  if (!device || !rect) return;
  // The port serves just to convert the rectangle and is given back at once. The clip and the move
  // remain in force on the device when this returns.
  QVPort port = QVViewAcquirePort(view);
  if (!port) return;
  ClipDevice(port, device, rect);
  QVViewReleasePort(view, port);
}

// Builds the matrix from form space to the rectangle, measured from the rectangle's own top-left
// corner; ClipDevice supplies the position. Neither rect nor out may be null.
void QVPortFormMatrix(LymObj form, const QVLongRect *rect, QSInt32 rotation, QSFixedMatrix *out) {
  QSFixedRect box;
  QSFixedMatrix formMatrix;
  ReadFormBox(form, &box, &formMatrix);
  QSFixedMatrix rotate;
  switch (rotation) {
    // This turn sends the point 1, 0 to 0, -1. Angles other than 90, 180 and 270, among them -90,
    // count as no rotation.
    case 90: rotate = {0, -QSFixedOne, QSFixedOne, 0, 0, 0}; break;
    case 180: rotate = {-QSFixedOne, 0, 0, -QSFixedOne, 0, 0}; break;
    case 270: rotate = {0, QSFixedOne, -QSFixedOne, 0, 0, 0}; break;
    default: QSFixedMatrixSetIdentity(&rotate); break;
  }
  QSFixedMatrix turned;
  // The form's own matrix applies first, then the rotation.
  QSFixedMatrixConcat(&turned, &rotate, &formMatrix);
  QSFixedRect placed;
  QSFixedMatrixTransformRect(&placed, &turned, &box);
  // The placed box's lower-left corner to the origin, scaled to the
  // rectangle, y flipped downward from the rectangle's bottom edge.
  QSFixed width = QSIntToFixed(rect->right - rect->left), height = QSIntToFixed(rect->bottom - rect->top);
  // Uses the box after rotation, so a quarter turn swaps its sides: a box of 200 by 100 is fitted
  // as 100 by 200.
  QSFixed sx = QSFixedDivide(width, placed.right - placed.left);
  QSFixed sy = QSFixedDivide(height, placed.top - placed.bottom);
  // A box from 0, 0 to 200, 100 in a rectangle of 100 by 50 has both scales at one half. Its
  // lower-left corner lands at 0, 50 and its upper-right corner at 100, 0.
  QSFixedMatrix fit = {sx, 0, 0, -sy, -QSFixedMultiply(placed.left, sx), height + QSFixedMultiply(placed.bottom, sy)};
  QSFixedMatrixConcat(out, &fit, &turned);
}

void QVPortDrawForm(QVPort port, LymObj form, const QVLongRect *rect, QSInt32 rotation, QSUns32 options) {
  if (!port || !rect) return;
  // An offscreen port, or one without a view, draws through its own device and renderer; any other
  // borrows those of the view's window. The choice is kept in view so that the release below
  // matches.
  QVView view = port->offscreen ? nullptr : port->view;
  GPort *device = view ? QVViewAcquireWindowDevice(view) : QVPortAcquireDevice(port);
  QVGlyphRenderer renderer = view ? QVViewAcquireGlyphRenderer(view) : QVPortAcquireGlyphRenderer(port);
  // Registered before the null test, so if just one of the two was obtained it still goes back.
  // Scope exits run in reverse order: drawing ends, the state is restored, then the resources are
  // released.
  auto release = QSScopeExit([&] {
    if (view) {
      QVViewReleaseGlyphRenderer(view, renderer);
      QVViewReleaseWindowDevice(view, device);
    } else {
      QVPortReleaseGlyphRenderer(port, renderer);
      QVPortReleaseDevice(port, device);
    }
  });
  if (!device || !renderer) return;
  QSFixedMatrix matrix;
  QVPortFormMatrix(form, rect, rotation, &matrix);
  // The device outlives this drawing (a window's is shared): its state
  // comes back afterwards.
  GPortGSave(device);
  auto restore = QSScopeExit([&] { GPortGRestore(device); });
  // Must come before the matrix, which places the form relative to the corner set here.
  ClipDevice(port, device, rect);
  GPortConcatMatrix(device, &matrix, 0);
  QVViewBeginDeviceDrawing(port->view, device);
  auto end = QSScopeExit([&] { QVViewEndDeviceDrawing(port->view, device); });
  PDDrawFormToPort(form, device, renderer, &matrix, QSFixedOne, options, nullptr, nullptr);
}

// Shared use is counted in deviceUses, so each acquire needs a QVPortReleaseDevice with the same
// device. Without a platform callback there is no device to share.
GPort *QVPortAcquireDevice(QVPort port) {
  if (!port) return nullptr;
  return qvtk::AcquireShared(&port->device, &port->deviceUses, [&]() -> GPort * {
    auto acquire = QV_PORT_PROC(port, AcquireDevice);
    return acquire ? acquire(port) : nullptr;
  });
}

void QVPortReleaseDevice(QVPort port, GPort *device) {
  if (!port) return;
  qvtk::ReleaseShared(&port->device, &port->deviceUses, device, [&](GPort *given) {
    if (auto release = QV_PORT_PROC(port, ReleaseDevice)) release(port, given);
  });
}

// Counted like the device, but separately, in rendererUses.
QVGlyphRenderer QVPortAcquireGlyphRenderer(QVPort port) {
  if (!port) return nullptr;
  return qvtk::AcquireShared(&port->renderer, &port->rendererUses, [&]() -> QVGlyphRenderer {
    auto acquire = QV_PORT_PROC(port, AcquireGlyphRenderer);
    return acquire ? acquire(port) : nullptr;
  });
}

void QVPortReleaseGlyphRenderer(QVPort port, QVGlyphRenderer renderer) {
  if (!port) return;
  qvtk::ReleaseShared(&port->renderer, &port->rendererUses, renderer, [&](QVGlyphRenderer given) {
    if (auto release = QV_PORT_PROC(port, ReleaseGlyphRenderer)) release(port, given);
  });
}

// Starts a drawing, or joins the one already open on the port. A nested call gets the same pointer
// and its rectangle is not used: the first one stands until the last matching end.
void *QVPortBeginRectDrawing(QVPort port, const QVLongRect *rect) {
  if (!port || !rect) return nullptr;
  (void)Guarded([&] {
    if (!port->rectDrawing)
      if (auto begin = QV_PORT_PROC(port, BeginRectDrawing)) {
        QSDevRect local = qvtk::ToLocalRect(port, rect);
        if ((port->rectDrawing = begin(port, &local))) {
          // The platform's block must begin with this head, because it is filled in through the
          // cast.
          auto *head = static_cast<QVRectDrawingHead *>(port->rectDrawing);
          head->port = port;
          // The head keeps the caller's coordinates, while the platform was given local ones.
          head->rect = *rect;
        }
        // The count starts over and the line after this block raises it to 1. When begin answers
        // null there is no count, and no end is needed.
        port->rectDrawingUses = 0;
      }
    if (port->rectDrawing) port->rectDrawingUses++;
  });
  return port->rectDrawing;
}

void QVPortEndRectDrawing(QVPort port, void *drawing) {
  if (!port || !drawing || drawing != port->rectDrawing) return;
  (void)Guarded([&] {
    // Three begins need three ends; the first two stop here.
    if (--port->rectDrawingUses > 0) return;
    // Cleared before the callback, so the port no longer offers a drawing that is being finished.
    port->rectDrawing = nullptr;
    if (auto end = QV_PORT_PROC(port, EndRectDrawing)) end(port, drawing);
  });
}
