// Drawing primitives over device rectangles of a page view: fills and
// outlines in copy or exclusive-or modes, dashed borders and corner
// handles. Each draws through the view's port and does nothing without one.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "pageview_priv.h"
#include "qs_error.h"
#include "qv_pageview_track.h"
#include "qv_port.h"
#include "qv_sys.h"
#include "qv_view.h"
#include "pd_page.h"

namespace {

// Draw modes: 0 copy; 1 to 3 the platform's exclusive-or modes.
enum { kCopy = 0, kInvert = 1, kXor = 2, kHighlight = 3 };

template <class Body>
void WithPort(QVPageView pv, QSInt32 mode, const QVColor &color, Body &&body) {
  if (!pv) return;
  QVPort port = QVViewAcquirePort(pv->view);
  if (!port) return;
  QSErrorCode code = QSTry([&] {
    QVPortSetColor(port, &color);
    if (mode != kCopy) QVPortSetDrawMode(port, mode);
    body(port);
  });
  if (mode != kCopy) QVPortSetDrawMode(port, kCopy);
  QVViewReleasePort(pv->view, port);
  QSRaiseIfError(code);
}

QVLongRect ToView(QVPageView pv, const QSDevRect &r) {
  QVLongRect v;
  QVPageViewDeviceRect(pv, &r, &v);
  return v;
}

void Fill(QVPageView pv, QVPort port, QSInt32 l, QSInt32 t, QSInt32 r, QSInt32 b) {
  if (r <= l || b <= t) return;
  const QSDevRect d = {(QSInt16)l, (QSInt16)t, (QSInt16)r, (QSInt16)b};
  QVLongRect v = ToView(pv, d);
  QVPortFillRect(port, &v);
}

// One 1-pixel frame as four fills.
void Frame(QVPageView pv, QVPort port, QSInt32 l, QSInt32 t, QSInt32 r, QSInt32 b) {
  if (r <= l || b <= t) return;
  Fill(pv, port, l, t, r, t + 1);
  Fill(pv, port, l, b - 1, r, b);
  Fill(pv, port, l, t + 1, l + 1, b - 1);
  Fill(pv, port, r - 1, t + 1, r, b - 1);
}

QVColor PageViewColor(QVPageView pv) { return pv->color; }

// The border walked clockwise with the dashes in pixels: segments along
// the top, right, bottom and left edges, each filled width thick inside.
void DashedBorder(QVPageView pv, QVPort port, const QSDevRect &r, QSInt32 w, const std::vector<QSInt32> &dashes) {
  const QSInt32 horizontal = r.right - w - r.left, vertical = r.bottom - w - r.top;
  if (horizontal <= 0 || vertical <= 0) return;
  size_t dash = 0;
  QSInt32 left = dashes[0];
  bool drawn = true;
  for (int edge = 0; edge < 4; edge++) {
    const QSInt32 length = edge % 2 == 0 ? horizontal : vertical;
    QSInt32 done = 0;
    while (done < length) {
      while (left == 0) {
        dash = (dash + 1) % dashes.size();
        left = dashes[dash];
        drawn = !drawn;
      }
      const QSInt32 step = std::min(length - done, left);
      if (drawn) {
        switch (edge) {
          case 0:  // top, rightwards
            Fill(pv, port, r.left + done, r.top, r.left + done + step, r.top + w);
            break;
          case 1:  // right, downwards
            Fill(pv, port, r.right - w, r.top + done, r.right, r.top + done + step);
            break;
          case 2:  // bottom, leftwards
            Fill(pv, port, r.right - done - step, r.bottom - w, r.right - done, r.bottom);
            break;
          default:  // left, upwards
            Fill(pv, port, r.left, r.bottom - done - step, r.left + w, r.bottom - done);
        }
      }
      done += step;
      left -= step;
    }
  }
}

}  // namespace

void QSCALL QVPageViewInvertRect(QVPageView pv, const QSDevRect *rect, QSBool highlight) {
  if (!rect) return;
  QVColor color = QVBlack;
  if (highlight)
    if (const QVColor *c = QVSysGetColor(0)) color = *c;
  WithPort(pv, highlight ? kHighlight : kInvert, color,
           [&](QVPort port) { Fill(pv, port, rect->left, rect->top, rect->right, rect->bottom); });
}

void QSCALL QVPageViewInvertRectOutline(QVPageView pv, const QSDevRect *rect) {
  if (!rect) return;
  WithPort(pv, kInvert, QVBlack,
           [&](QVPort port) { Frame(pv, port, rect->left, rect->top, rect->right, rect->bottom); });
}

void QVPageViewXorRectOutline(QVPageView pv, const QSDevRect *rect) {
  if (!rect) return;
  WithPort(pv, kXor, QVBlack, [&](QVPort port) { Frame(pv, port, rect->left, rect->top, rect->right, rect->bottom); });
}

void QSCALL QVPageViewDrawRect(QVPageView pv, const QSDevRect *rect) {
  if (!pv || !rect) return;
  WithPort(pv, kCopy, PageViewColor(pv),
           [&](QVPort port) { Fill(pv, port, rect->left, rect->top, rect->right, rect->bottom); });
}

void QVPageViewDrawCornerHandles(QVPageView pv, const QSDevRect *rect) {
  if (!pv || !rect) return;
  QSDevRect h[4];
  QVRectGetCornerHandles(rect, h);
  WithPort(pv, kCopy, PageViewColor(pv), [&](QVPort port) {
    for (const QSDevRect &r : h) Fill(pv, port, r.left, r.top, r.right, r.bottom);
  });
}

void QSCALL QVPageViewDrawRectBorder(QVPageView pv, const QSDevRect *rect, QSInt32 width, const QSFixed *dashes,
                                     QSInt32 count) {
  if (!pv || !rect) return;
  std::vector<QSInt32> pixels;
  if (dashes && count > 0) {
    bool any = false;
    for (QSInt32 i = 0; i < count; i++) {
      if (dashes[i] < 0) QSRaise(QSErrBadParm);
      any = any || dashes[i] != 0;
      pixels.push_back(qvpv::Round(dashes[i]));
    }
    if (!any) QSRaise(QSErrBadParm);
  }
  WithPort(pv, kCopy, PageViewColor(pv), [&](QVPort port) {
    if (pixels.empty()) {
      for (QSInt32 i = 0; i < width; i++)
        Frame(pv, port, rect->left + i, rect->top + i, rect->right - i, rect->bottom - i);
      return;
    }
    // Dashes that all round to no pixel would never move along the border.
    for (QSInt32 p : pixels)
      if (p > 0) return DashedBorder(pv, port, *rect, width, pixels);
  });
}

void QSCALL QVPageViewDrawLymObj(QVPageView pv, LymObj form, const QSDevRect *rect) {
  if (!pv || !rect || !pv->page) return;
  const QVLongRect v = ToView(pv, *rect);
  QSInt32 rotation = PDPageGetRotate(pv->page);
  QVPort port = QVViewAcquirePort(pv->view);
  if (!port) return;
  QSErrorCode code = QSTry([&] { QVPortDrawForm(port, form, &v, rotation, 0); });
  QVViewReleasePort(pv->view, port);
  QSRaiseIfError(code);
}

void QSCALL QVPageViewDrawInsetRect(QVPageView pv, const QSDevRect *rect, QSBool pressed) {
  if (!pv || !rect) return;
  const QVLongRect v = ToView(pv, *rect);
  QVPort offscreen = QVViewCreateOffscreenPort(pv->view);
  if (!offscreen) return;
  auto destroy = QSScopeExit([&] { QVPortDestroy(offscreen); });
  QVPageViewDrawPageOffscreen(pv, &v, offscreen);
  if (pressed) {
    // The page moved 2 pixels down and right under a shadow on the top and
    // left and a light edge on the bottom and right: pushed in.
    const QVLongRect moved = {v.left + 2, v.top + 2, v.right + 2, v.bottom + 2};
    QVPortCopyBits(offscreen, &v, offscreen, &moved);
    const QSInt32 l = v.left, t = v.top, r = v.right, b = v.bottom;
    QVPortSetColor(offscreen, &QVBlack);
    QVPortDrawLine(offscreen, l, b, l, t);
    QVPortDrawLine(offscreen, l, t, r, t);
    QVPortDrawLine(offscreen, l + 1, b, l + 1, t);
    QVPortDrawLine(offscreen, l, t + 1, r, t + 1);
    QVPortSetColor(offscreen, &QVWhite);
    QVPortDrawLine(offscreen, l + 1, b - 1, r, b - 1);
    QVPortDrawLine(offscreen, r - 1, b, r - 1, t + 1);
  }
  QVPageViewCopyToScreen(pv, &v, offscreen);
}

void QVPageViewFillRegion(QVPageView pv, QVRegion region, QSBool highlight) {
  if (!region) return;
  QVColor color = QVBlack;
  if (highlight)
    if (const QVColor *c = QVSysGetColor(0)) color = *c;
  WithPort(pv, highlight ? kHighlight : kInvert, color, [&](QVPort port) { QVPortFillRegion(port, region); });
}

void QVPageViewXorFillRect(QVPageView pv, const QSDevRect *rect) {
  if (!rect) return;
  WithPort(pv, kXor, QVBlack, [&](QVPort port) { Fill(pv, port, rect->left, rect->top, rect->right, rect->bottom); });
}

void QVPageViewDrawPolygon(QVPageView pv, const QSInt16 *x, const QSInt16 *y, QSInt32 count, QSBool xorMode) {
  if (!pv || !x || !y || count < 1) return;
  // Device points moved into view space.
  const QSInt32 px = QVPageViewGetPageX(pv), py = QVPageViewGetPageY(pv);
  std::vector<QSInt32> vx((size_t)count), vy((size_t)count);
  for (QSInt32 i = 0; i < count; i++) vx[(size_t)i] = x[i] + px, vy[(size_t)i] = y[i] + py;
  WithPort(pv, xorMode ? kInvert : kCopy, QVBlack,
           [&](QVPort port) { QVPortFillPolygon(port, vx.data(), vy.data(), count); });
}

void QVPageViewInvalidateCornerHandles(QVPageView pv, const QSDevRect *rect) {
  if (!pv || !rect) return;
  QSDevRect h[4];
  QVRectGetCornerHandles(rect, h);
  for (const QSDevRect &r : h) QVPageViewInvalidateRect(pv, &r);
}

void QVPageViewInvalidateRectFrame(QVPageView pv, const QSDevRect *rect, QSInt32 thickness) {
  if (!pv || !rect || thickness < 1) return;
  const QSInt32 l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  auto strip = [](QSInt32 l, QSInt32 t, QSInt32 r, QSInt32 b) {
    return QSDevRect{(QSInt16)std::clamp(l, -32768, 32767), (QSInt16)std::clamp(t, -32768, 32767),
                     (QSInt16)std::clamp(r, -32768, 32767), (QSInt16)std::clamp(b, -32768, 32767)};
  };
  const QSDevRect strips[4] = {strip(l, t, r, t + thickness), strip(r - thickness, t, r, b),
                               strip(l, b - thickness, r, b), strip(l, t, l + thickness, b)};
  for (const QSDevRect &s : strips) QVPageViewInvalidateRect(pv, &s);
}

void QVPageViewNoteInterrupted(QVPageView pv, QSBool redrawAll) {
  if (!pv) return;
  pv->drawInterrupted = 1;
  pv->redrawAll = redrawAll ? 1 : 0;
}
