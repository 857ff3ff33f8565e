// The Zoom tool: a click doubles or halves the zoom around the point, a
// dragged rectangle fills the window (zooming in) or takes the window's
// contents (zooming out); Ctrl reverses the direction.
#include <algorithm>
#include <cstdint>

#include "qs_atom.h"
#include "qs_error.h"
#include "qv_app.h"
#include "qv_builtin_tools.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_pageview_track.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_tool.h"
#include "tool_install_priv.h"

namespace {

constexpr QSInt32 kZoomInCursor = 1003, kZoomOutCursor = 1004, kLimitCursor = 1005;

// The record with the tool's own field behind it.
struct ZoomTool {
  // Must stay the first member: Of casts a pointer to this record straight to the whole ZoomTool.
  QVToolRec tool;
  QSInt16 direction;  // 1 in, 0 out
};

// Valid only for a tool embedded in a ZoomTool, as gZoom is; any other QVTool would make
// `direction` read past its record.
ZoomTool *Of(QVTool tool) { return reinterpret_cast<ZoomTool *>(tool); }

// True when exactly one of the two holds: the stored direction is in, or Ctrl is down. The stored
// direction itself is not changed.
bool ZoomingIn(QVTool tool) { return (Of(tool)->direction != 0) != (QVSysIsCtrlKeyDown() != 0); }

bool AtLimit(bool in, QSFixed z) { return in ? z >= QVMaxZoom : z <= QVMinZoom; }

// To a whole percent, the fraction dropped.
QSFixed WholePercent(int64_t q) {
  // Zooms are 16.16 fixed point, 65536 being 100%. 130810 (199.6%) gives 199 and then 130416. The
  // 64-bit product avoids overflow, and the clamp makes the cast fit.
  const int64_t percent = (q * 100) >> 16;
  return (QSFixed)std::clamp<int64_t>((percent << 16) / 100, 0, INT32_MAX);
}

// Twice the zoom the window shows (its whole percent, rounded as shown):
// a fit zoom of 199.6%, shown as 200%, becomes 400% rather than 399%.
QSFixed Doubled(QSFixed z) {
  // Adding half before the shift rounds to the nearest percent: 130810 gives 200, and the result
  // is 262144, exactly 400%, unless the maximum is lower.
  const int64_t shown = ((int64_t)z * 100 + 0x8000) >> 16;
  return (QSFixed)std::min<int64_t>(((shown * 2) << 16) / 100, QVMaxZoom);
}

QSAtom QSCALL GetType(QVTool) { return QSAtomFromString("Zoom"); }

// Zooms inside a nested operation and scrolls so that the page point
// comes to lie at the offset (dx, dy) from the aperture's top-left.
void ZoomKeeping(QVPageView pv, QSFixed zoom, const QSFixedPoint &point, QSInt32 dx, QSInt32 dy) {
  // The scope guard ends the operation on every way out, so the begin is always paired.
  QVPageViewBeginOperation(pv);
  auto end = QSScopeExit([&] { QVPageViewEndOperation(pv); });
  QVPageViewZoomTo(pv, QVZoomNoVary, zoom);
  QSInt16 px = 0, py = 0;
  // Must follow the zoom: the point's device position is needed at the new scale, and subtracting
  // the offset from it gives the scroll target.
  QVPageViewPointToDevice(pv, &point, &px, &py);
  QVPageViewScrollTo(pv, (QSInt16)(px - dx), (QSInt16)(py - dy));
}

QSBool QSCALL DoClick(QVTool tool, QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  // Read once before anything else, so pressing or releasing Ctrl during the drag does not change
  // the direction.
  const bool in = ZoomingIn(tool);
  // Annotations get the click first; if one takes it, the zoom is left alone.
  if (QVPageViewOfferClickToAnnots(pv, x, y, flags, clicks)) return 1;
  const QSFixed z = QVPageViewGetZoom(pv);
  if (AtLimit(in, z)) {
    QVSysBeep(0);
    return 1;
  }
  QSDevRect rect{};
  // A positive result is the dragged rectangle's fraction as a fixed-point number; otherwise this
  // was a plain click, handled in the last branch.
  const QSFixed f = QVPageViewTrackZoomRect(pv, (QSInt16)x, (QSInt16)y, &rect);
  QSDevRect aperture{};
  QVPageViewGetAperture(pv, &aperture);
  QSFixedPoint point{};
  if (f > 0 && in) {
    // Dividing by the fraction enlarges: at 100% a fraction of 0.25 gives 400%. The shift is done
    // in 64 bits, and the limit is applied after the rounding.
    const QSFixed q = std::min(WholePercent(((int64_t)z << 16) / f), QVMaxZoom);
    // The page point is taken before zooming, while device coordinates still match the old scale.
    // The rectangle's top-left then goes to the window's top-left.
    QVPageViewDevicePointToPage(pv, rect.left, rect.top, &point);
    ZoomKeeping(pv, q, point, 0, 0);
  } else if (f > 0) {
    // The reverse of zooming in: at 100% a fraction of 0.25 gives 25%, and what was at the
    // window's top-left moves to the rectangle's top-left.
    const QSFixed q = std::max(WholePercent(((int64_t)z * f) >> 16), QVMinZoom);
    QVPageViewDevicePointToPage(pv, aperture.left, aperture.top, &point);
    ZoomKeeping(pv, q, point, rect.left - aperture.left, rect.top - aperture.top);
  } else {
    // Halving works on the exact zoom, without the rounding to a shown percent that doubling uses.
    const QSFixed q = in ? Doubled(z) : std::max<QSFixed>(z / 2, QVMinZoom);
    QVPageViewDevicePointToPage(pv, (QSInt16)x, (QSInt16)y, &point);
    const QSInt32 width = aperture.right - aperture.left, height = aperture.bottom - aperture.top;
    // Half the window's size as the offset brings the clicked point to the centre.
    ZoomKeeping(pv, q, point, width / 2, height / 2);
    QVPageViewInvalidate(pv);
  }
  return 1;
}

QSBool QSCALL AdjustCursor(QVTool tool, QVPageView pv, QSInt32 x, QSInt32 y) {
  if (QVPageViewAdjustCursorForAnnots(pv, x, y)) return 1;
  const bool in = ZoomingIn(tool);
  // The limit is tested for the direction in effect, Ctrl included, so holding Ctrl at the maximum
  // shows the zoom-out cursor.
  QVSysSetCursorByKind(AtLimit(in, QVPageViewGetZoom(pv)) ? kLimitCursor : in ? kZoomInCursor : kZoomOutCursor, 0);
  QVAppSetStatusTextById(-1);
  return 1;
}

// The one instance, shared by both directions. Value-initialising it leaves the callbacks not set
// here null.
ZoomTool gZoom = [] {
  ZoomTool t{};
  t.tool.size = sizeof t.tool;
  t.tool.GetType = GetType;
  t.tool.DoClick = DoClick;
  t.tool.AdjustCursor = AdjustCursor;
  t.direction = 1;
  return t;
}();

}  // namespace

QVTool QVZoomToolGet(void) { return &gZoom.tool; }
// A null tool gives 0, the same value as zooming out.
QSInt16 QVZoomToolGetDirection(QVTool tool) { return tool ? Of(tool)->direction : 0; }

void QSCALL QVZoomInCmdExecute(void *tool) {
  // Set before activating, so the new direction is already in place when the tool becomes active.
  // This also switches direction when the tool is active already.
  Of(static_cast<QVTool>(tool))->direction = 1;
  QVAppSetActiveTool(static_cast<QVTool>(tool), 1);
}
void QSCALL QVZoomOutCmdExecute(void *tool) {
  Of(static_cast<QVTool>(tool))->direction = 0;
  QVAppSetActiveTool(static_cast<QVTool>(tool), 1);
}
QSInt16 QSCALL QVZoomInCmdIsMarked(void *tool) {
  // Both commands share one tool, so being active is not enough: the stored direction decides
  // which is marked. Ctrl has no influence here.
  return QVAppGetActiveTool() == static_cast<QVTool>(tool) && Of(static_cast<QVTool>(tool))->direction == 1;
}
QSInt16 QSCALL QVZoomOutCmdIsMarked(void *tool) {
  return QVAppGetActiveTool() == static_cast<QVTool>(tool) && Of(static_cast<QVTool>(tool))->direction == 0;
}

void QVZoomToolRegister(void) {
  // Registering again puts the tool back to zooming in, whatever was chosen before.
  gZoom.direction = 1;
  QVAppRegisterTool(&gZoom.tool);
  QVTool tool = &gZoom.tool;
  const QVToolButtonTableEntry in{"ZoomIn",
                                  18,
                                  22,
                                  QVToolBarShowBoth,
                                  0,
                                  0,
                                  QVZoomInCmdExecute,
                                  tool,
                                  QVToolButtonNeedsPermission,
                                  nullptr,
                                  QVZoomInCmdIsMarked,
                                  tool};
  const QVToolButtonTableEntry out{"ZoomOut",
                                   19,
                                   23,
                                   QVToolBarShowSmall,
                                   0,
                                   0,
                                   QVZoomOutCmdExecute,
                                   tool,
                                   QVToolButtonNeedsPermission,
                                   nullptr,
                                   QVZoomOutCmdIsMarked,
                                   tool};
  qvtools::AddToolButton(in);
  qvtools::AddToolButton(out);
  const qvtools::ToolItem inItem{
      "ZoomIn",           QV_STR_TOOL_ZOOM_IN,         QV_STR_TIP_ZOOM_IN,  '2',  9,       1,   1,
      QVZoomInCmdExecute, QVToolButtonNeedsPermission, QVZoomInCmdIsMarked, tool, nullptr, tool};
  const qvtools::ToolItem outItem{
      "ZoomOut",           QV_STR_TOOL_ZOOM_OUT,        QV_STR_TIP_ZOOM_OUT,  '3',  9,       2,   1,
      QVZoomOutCmdExecute, QVToolButtonNeedsPermission, QVZoomOutCmdIsMarked, tool, nullptr, tool};
  // The zoom-out item goes directly after the zoom-in one. A negative position means there is no
  // place to follow, and it is then left out too.
  const QSInt32 at = qvtools::AddToolItem(inItem, 1);
  if (at >= 0) qvtools::AddToolItemAt(outItem, at + 1);
}
