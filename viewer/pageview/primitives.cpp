// Drawing primitives over device rectangles of a page view: fills and
// outlines in copy or exclusive-or modes, dashed borders and corner
// handles. Each draws through the view's port and does nothing without one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pageview_priv.h"
#include "pd_model.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qv_pageview_track.h"
#include "qv_port.h"
#include "qv_prefs.h"
#include "qv_sys.h"
#include "qv_view.h"
#include "pd_page.h"

namespace {

// Draw modes: 0 copy; 1 to 3 the platform's exclusive-or modes.
enum { kCopy = 0, kInvert = 1, kXor = 2, kHighlight = 3 };

// Lends the view's port to the body with colour and mode set, and does nothing without a view or
// port. Errors from the body are held back until the port is restored and returned, then raised to
// the caller.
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
  // Runs after a failed body too, so an exclusive-or mode does not carry over to the port's next
  // user.
  if (mode != kCopy) QVPortSetDrawMode(port, kCopy);
  QVViewReleasePort(pv->view, port);
  QSRaiseIfError(code);
}

QVLongRect ToView(QVPageView pv, const QSDevRect &r) {
  QVLongRect v;
  QVPageViewDeviceRect(pv, &r, &v);
  return v;
}

// Right and bottom are exclusive, and an empty or reversed rectangle draws nothing. The edges must
// fit 16 bits, since they are narrowed without clamping.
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
  // The sides leave out the rows already filled by the top and bottom. On a frame of at least two
  // pixels each way no corner is filled twice, which in an exclusive-or mode would cancel it. For
  // 0, 0, 10, 5 the left side covers rows 1 to 3.
  Fill(pv, port, l, t + 1, l + 1, b - 1);
  Fill(pv, port, r - 1, t + 1, r, b - 1);
}

// Reads the record directly, so callers test the view first: this argument is evaluated before
// WithPort makes its own test.
QVColor PageViewColor(QVPageView pv) { return pv->color; }

// The border walked clockwise with the dashes in pixels: segments along
// the top, right, bottom and left edges, each filled width thick inside.
void DashedBorder(QVPageView pv, QVPort port, const QSDevRect &r, QSInt32 w, const std::vector<QSInt32> &dashes) {
  // Each edge stops one border width short, so each corner belongs to a single edge. A 100 by 50
  // rectangle with width 2 gives edges of 98, 48, 98 and 48.
  const QSInt32 horizontal = r.right - w - r.left, vertical = r.bottom - w - r.top;
  if (horizontal <= 0 || vertical <= 0) return;
  // The pattern's position is kept outside the edge loop, so a dash runs on round the corner. With
  // dashes 10 and 5 on an edge of 98, six rounds use 90, 8 more are drawn, and the remaining 2
  // open the next edge.
  size_t dash = 0;
  QSInt32 left = dashes[0];
  bool drawn = true;
  for (int edge = 0; edge < 4; edge++) {
    const QSInt32 length = edge % 2 == 0 ? horizontal : vertical;
    QSInt32 done = 0;
    while (done < length) {
      // A zero entry takes no length but still switches between drawn and gap. At least one entry
      // must be positive, or this loop would not end.
      while (left == 0) {
        dash = (dash + 1) % dashes.size();
        left = dashes[dash];
        // Switching per entry, not by index, lets a pattern of odd length alternate: a single 3
        // gives 3 drawn, 3 left out, and so on.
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

// Draws in an exclusive-or mode, so the same call made again takes the mark away. Black stands in
// when the system gives no highlight colour.
void QSCALL QVPageViewInvertRect(QVPageView pv, const QSDevRect *rect, QSBool highlight) {
  if (!rect) return;
  QVColor color = QVBlack;
  if (highlight)
    if (const QVColor *c = QVSysGetColor(0)) color = *c;
  WithPort(pv, highlight ? kHighlight : kInvert, color,
           [&](QVPort port) { Fill(pv, port, rect->left, rect->top, rect->right, rect->bottom); });
}

// To remove the outline, repeat the call with the same rectangle before the pixels below it are
// redrawn.
void QSCALL QVPageViewInvertRectOutline(QVPageView pv, const QSDevRect *rect) {
  if (!rect) return;
  WithPort(pv, kInvert, QVBlack,
           [&](QVPort port) { Frame(pv, port, rect->left, rect->top, rect->right, rect->bottom); });
}

// Like QVPageViewInvertRectOutline but in another exclusive-or mode, so an outline must be removed
// by the function that drew it.
void QVPageViewXorRectOutline(QVPageView pv, const QSDevRect *rect) {
  if (!rect) return;
  WithPort(pv, kXor, QVBlack, [&](QVPort port) { Frame(pv, port, rect->left, rect->top, rect->right, rect->bottom); });
}

void QSCALL QVPageViewDrawRect(QVPageView pv, const QSDevRect *rect) {
  if (!pv || !rect) return;
  WithPort(pv, kCopy, PageViewColor(pv),
           [&](QVPort port) { Fill(pv, port, rect->left, rect->top, rect->right, rect->bottom); });
}

// QVPageViewInvalidateCornerHandles gets its rectangles from the same helper, so what is drawn
// here is what it later invalidates.
void QVPageViewDrawCornerHandles(QVPageView pv, const QSDevRect *rect) {
  if (!pv || !rect) return;
  QSDevRect h[4];
  QVRectGetCornerHandles(rect, h);
  WithPort(pv, kCopy, PageViewColor(pv), [&](QVPort port) {
    for (const QSDevRect &r : h) Fill(pv, port, r.left, r.top, r.right, r.bottom);
  });
}

// Without dashes the border is solid. Dash lengths are device pixels in fixed point and are not
// scaled by the zoom. A negative length or a pattern of nothing but zeros raises an error before a
// port is taken.
void QSCALL QVPageViewDrawRectBorder(QVPageView pv, const QSDevRect *rect, QSInt32 width, const QSFixed *dashes,
                                     QSInt32 count) {
  if (!pv || !rect) return;
  std::vector<QSInt32> pixels;
  if (dashes && count > 0) {
    bool any = false;
    for (QSInt32 i = 0; i < count; i++) {
      if (dashes[i] < 0) QSRaise(QSErrBadParm);
      // Judged before rounding: a lone 0.25 is accepted as a pattern, rounds to 0 pixels and then
      // draws nothing.
      any = any || dashes[i] != 0;
      pixels.push_back(qvpv::Round(dashes[i]));
    }
    if (!any) QSRaise(QSErrBadParm);
  }
  WithPort(pv, kCopy, PageViewColor(pv), [&](QVPort port) {
    if (pixels.empty()) {
      // Nested one-pixel frames grow inwards, and those that would cross are dropped: in a
      // rectangle 10 wide, the frame at i = 5 has no width left.
      for (QSInt32 i = 0; i < width; i++)
        Frame(pv, port, rect->left + i, rect->top + i, rect->right - i, rect->bottom - i);
      return;
    }
    // Dashes that all round to no pixel would never move along the border.
    for (QSInt32 p : pixels)
      if (p > 0) return DashedBorder(pv, port, *rect, width, pixels);
  });
}

// Needs a current page, because the form is drawn with that page's rotation.
void QSCALL QVPageViewDrawLymObj(QVPageView pv, LymObj form, const QSDevRect *rect) {
  if (!pv || !rect || !pv->page) return;
  const QVLongRect v = ToView(pv, *rect);
  // Read before the port is taken, so an error raised here leaves no port to give back.
  QSInt32 rotation = PDPageGetRotate(pv->page);
  QVPort port = QVViewAcquirePort(pv->view);
  if (!port) return;
  QSErrorCode code = QSTry([&] { QVPortDrawForm(port, form, &v, rotation, 0); });
  QVViewReleasePort(pv->view, port);
  QSRaiseIfError(code);
}

// Composes the page's content off screen and copies it over in one step. Not pressed, this simply
// puts the plain page back over the rectangle.
void QSCALL QVPageViewDrawInsetRect(QVPageView pv, const QSDevRect *rect, QSBool pressed) {
  if (!pv || !rect) return;
  const QVLongRect v = ToView(pv, *rect);
  QVPort offscreen = QVViewCreateOffscreenPort(pv->view);
  if (!offscreen) return;
  // Also runs when one of the drawing calls below raises, so the offscreen port is destroyed on
  // each way out.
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
    // White is drawn after black, so the light edge wins where the two cross near the corners.
    QVPortSetColor(offscreen, &QVWhite);
    QVPortDrawLine(offscreen, l + 1, b - 1, r, b - 1);
    QVPortDrawLine(offscreen, r - 1, b, r - 1, t + 1);
  }
  QVPageViewCopyToScreen(pv, &v, offscreen);
}

// The region is handed to the port unchanged and so must already be in view space, as
// QVPageViewSetRegionRect makes it.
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

// The points are converted before the port is taken and kept in 32 bits, so adding the page's
// position can't wrap them.
void QVPageViewDrawPolygon(QVPageView pv, const QSInt16 *x, const QSInt16 *y, QSInt32 count, QSBool xorMode) {
  if (!pv || !x || !y || count < 1) return;
  // Device points moved into view space.
  const QSInt32 px = QVPageViewGetPageX(pv), py = QVPageViewGetPageY(pv);
  std::vector<QSInt32> vx((size_t)count), vy((size_t)count);
  for (QSInt32 i = 0; i < count; i++) vx[(size_t)i] = x[i] + px, vy[(size_t)i] = y[i] + py;
  // The exclusive-or choice here is the mode of QVPageViewInvertRect, not that of
  // QVPageViewXorFillRect.
  WithPort(pv, xorMode ? kInvert : kCopy, QVBlack,
           [&](QVPort port) { QVPortFillPolygon(port, vx.data(), vy.data(), count); });
}

void QVPageViewInvalidateCornerHandles(QVPageView pv, const QSDevRect *rect) {
  if (!pv || !rect) return;
  QSDevRect h[4];
  QVRectGetCornerHandles(rect, h);
  for (const QSDevRect &r : h) QVPageViewInvalidateRect(pv, &r);
}

// Invalidates four strips along the inside of the edges. They overlap at the corners, which does
// no harm here as nothing is drawn in an exclusive-or mode.
void QVPageViewInvalidateRectFrame(QVPageView pv, const QSDevRect *rect, QSInt32 thickness) {
  if (!pv || !rect || thickness < 1) return;
  const QSInt32 l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  // The thickness can push an edge out of 16-bit range: a top of 32760 plus 20 is held at 32767
  // and does not wrap to a negative value.
  auto strip = [](QSInt32 l, QSInt32 t, QSInt32 r, QSInt32 b) {
    return QSDevRect{(QSInt16)std::clamp(l, -32768, 32767), (QSInt16)std::clamp(t, -32768, 32767),
                     (QSInt16)std::clamp(r, -32768, 32767), (QSInt16)std::clamp(b, -32768, 32767)};
  };
  const QSDevRect strips[4] = {strip(l, t, r, t + thickness), strip(r - thickness, t, r, b),
                               strip(l, b - thickness, r, b), strip(l, t, l + thickness, b)};
  for (const QSDevRect &s : strips) QVPageViewInvalidateRect(pv, &s);
}

// Just records the state and draws nothing. The latest call decides redrawAll, so a later call
// with false clears an earlier request.
void QVPageViewNoteInterrupted(QVPageView pv, QSBool redrawAll) {
  if (!pv) return;
  pv->drawInterrupted = 1;
  pv->redrawAll = redrawAll ? 1 : 0;
}

namespace {

// Runs the body with the view's port; nothing without one. Errors are
// raised again once the port is given back.
template <class Body>
void WithViewPort(QVPageView pv, Body &&body) {
  // Unlike WithPort this sets neither colour nor mode, so the body must choose its own colour
  // before it draws.
  if (!pv) return;
  QVPort port = QVViewAcquirePort(pv->view);
  if (!port) return;
  QSErrorCode code = QSTry([&] { body(port); });
  QVViewReleasePort(pv->view, port);
  QSRaiseIfError(code);
}

// The test depends on the colour space: space 0 looks at one component, space 1 at three. In other
// spaces a fourth component of exactly 1.0 counts as black, whatever the first three hold.
bool IsBlack(const QVColor &c) {
  switch (c.space) {
    case 0: return c.value[0] == 0;
    case 1: return c.value[0] == 0 && c.value[1] == 0 && c.value[2] == 0;
    default: return c.value[3] == QSFixedOne;
  }
}

void Line(QVPort port, QSInt32 x1, QSInt32 y1, QSInt32 x2, QSInt32 y2) { QVPortDrawLine(port, x1, y1, x2, y2); }

// A note icon: a page with a folded corner, three lines of text and a
// shadow on the right and below.
void DrawNoteIcon(QVPort port, const QVLongRect &rect, const QVColor &fill, const QVColor &lines) {
  // Three pixels are kept free at the right and bottom for the shadow. With a rectangle ending at
  // 20 the page ends at 17, and the last shadow stroke, at r + i + 1 with i = 2, reaches 20.
  const QSInt32 l = rect.left, t = rect.top, r = rect.right - 3, b = rect.bottom - 3;
  // The bottom right corner is cut off for the fold, and the sixth point repeats the first to
  // close the shape.
  const QSInt32 xs[] = {l, r, r, r - 4, l, l}, ys[] = {t, t, b - 4, b, b, t};
  QVPortSetColor(port, &fill);
  QVPortFillPolygon(port, xs, ys, 6);
  QVPortSetColor(port, &lines);
  Line(port, l + 4, t + 4, r - 4, t + 4);
  Line(port, l + 4, t + 8, r - 4, t + 8);
  Line(port, l + 4, t + 12, r - 8, t + 12);
  Line(port, l, t, l, b);
  Line(port, l, b, r - 5, b);
  Line(port, r - 5, b, r, b - 5);
  Line(port, r, b - 5, r, t);
  Line(port, r, t, l, t);
  // These two strokes, together with the diagonal above, make the folded corner.
  Line(port, r - 5, b, r - 5, b - 5);
  Line(port, r - 5, b - 5, r, b - 5);
  // Each pass lies one pixel further out. The last stroke of a pass repeats the diagonal one pixel
  // to the right, which thickens the slope.
  for (QSInt32 i = 1; i <= 2; i++) {
    Line(port, l + 2, b + i, r - 5, b + i);
    Line(port, r - 5, b + i, r + i, b - 5);
    Line(port, r + i, b - 5, r + i, t + 2);
    Line(port, r - 4, b + i, r + i + 1, b - 5);
  }
}

// A help mark: a red question mark with a grey shadow on light grey.
void DrawHelpIcon(QVPort port, const QVLongRect &rect) {
  QVPortSetColor(port, &QVLightGrey);
  QVPortFillRect(port, &rect);
  QVPortSetColor(port, &QVBlack);
  QVPortFrameRect(port, &rect);
  const QSInt32 width = rect.right - rect.left, height = rect.bottom - rect.top;
  QVPortSetFont(port, "Helvetica", height - 6, 2);
  QSInt32 tw = 0, th = 0;
  QVPortMeasureText(port, "?", 1, &tw, &th);
  // Moving the centred text back by 1 centres the mark together with its shadow, which lies 2
  // further on. With a width of 20 and text 8 wide, the mark starts at 5 and the shadow ends at
  // 15, leaving 5 on each side.
  const QSInt32 x = rect.left - 1 + (width - tw) / 2, y = rect.top - 1 + (height - th) / 2;
  // The shadow goes first so that the red mark covers it where they overlap.
  QVPortSetColor(port, &QVMidGrey);
  QVPortDrawText(port, "?", 1, x + 2, y + 2);
  QVPortSetColor(port, &QVRed);
  QVPortDrawText(port, "?", 1, x, y);
}

// The font of a text kind. The note font stands back for the system font
// of the code page when its face is of another character set; measuring
// always takes the plain style.
QSInt32 SetTextFont(QVPort port, QSInt32 kind, bool measuring) {
  QSUns32 codePage = 0;
  // The flag is taken off before the switch, so the cases compare plain kinds. The code page then
  // stays 0 for the comparison and the font lookups below.
  if (kind & QVTextFontNoCodePage)
    kind &= ~QVTextFontNoCodePage;
  else
    codePage = PDGetHostCodePage();
  char face[64] = "";
  QSInt32 size = 0;
  QSInt16 style = 0;
  switch (kind) {
    case QVTextFontNote: {
      const char *note = reinterpret_cast<const char *>(QVAppGetPreference(qvpNoteFontName));
      if (note && (QSUns32)QVSysGetFontCharSet(note) == codePage) {
        QVPortSetFont(port, note, (QSInt32)QVAppGetPreference(qvpNotePointSize), 0);
      } else {
        QVSysGetUIFont(QSAtomFromString("System"), (QSInt32)codePage, face, (QSInt32)sizeof face, &size, &style);
        QVPortSetFont(port, face, size, measuring ? 0 : style);
      }
      break;
    }
    // The title font takes its own style for measuring as well as for drawing.
    case QVTextFontNoteTitle:
      QVSysGetUIFont(QSAtomFromString("NoteTitle"), (QSInt32)codePage, face, (QSInt32)sizeof face, &size, &style);
      QVPortSetFont(port, face, size, style);
      break;
    // An unknown kind is treated as the system font and returned as such, so the caller learns
    // which font was really set.
    default: QVPortSetStdFont(port, QSAtomFromString("System")); kind = QVTextFontSystem;
  }
  return kind;
}

}  // namespace

// The rectangle is in view space already, unlike the device rectangles most functions here take.
// An unknown style gives a plain black frame.
void QVPageViewDrawRectStyled(QVPageView pv, QSInt32 style, const QVLongRect *rect, QSBool pressed) {
  if (!pv || !rect) return;
  WithViewPort(pv, [&](QVPort port) {
    switch (style) {
      case QVRectStyleNote: {
        // Lines must stand out from the fill. A black note has mid-grey lines, and pressing swaps
        // the two; a note of another colour has black lines, and pressing swaps those in the same
        // way.
        const bool black = IsBlack(pv->color);
        const QVColor fill = black ? (pressed ? QVMidGrey : QVBlack) : (pressed ? QVBlack : pv->color);
        const QVColor lines = black ? (pressed ? QVBlack : QVMidGrey) : (pressed ? pv->color : QVBlack);
        DrawNoteIcon(port, *rect, fill, lines);
        break;
      }
      case QVRectStyleHelp: DrawHelpIcon(port, *rect); break;
      default: QVPortSetColor(port, &QVBlack); QVPortFrameRect(port, rect);
    }
  });
}

// Both sizes are set to 0 first, so empty text, a missing view or a missing port gives 0 by 0 and
// not stale values.
void QVPageViewMeasureText(QVPageView pv, QSInt32 kind, const char *text, QSInt32 length, QSInt32 *width,
                           QSInt32 *height) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (!text || length <= 0) return;
  WithViewPort(pv, [&](QVPort port) {
    SetTextFont(port, kind, true);
    QVPortMeasureText(port, text, length, width, height);
  });
}

void QVPageViewDrawTextBox(QVPageView pv, QSInt32 kind, const char *text, QSInt32 length, const QSDevRect *rect) {
  if (!rect || !text || length <= 0) return;
  WithViewPort(pv, [&](QVPort port) {
    QVLongRect box = ToView(pv, *rect);
    // Title text gets 5 more pixels at the bottom of its box. The comparison uses the returned
    // kind, which no longer carries the code page flag.
    if (SetTextFont(port, kind, false) == QVTextFontNoteTitle) box.bottom += 5;
    QVPortSetColor(port, &pv->color);
    QVPortDrawTextInRect(port, text, length, &box);
  });
}

namespace {

// Carries the caller's region and one scratch region through the enumeration; it owns neither.
struct AnnotCut {
  QVPageView pv;
  QVRegion region, cut;
  QSUns32 mask;
};

void CutAnnot(QVAnnotHandler handler, LymObj, const QSDevRect *rect, void *clientData) {
  auto *c = static_cast<AnnotCut *>(clientData);
  // A record too short for its flags word has none.
  if (!handler || !rect || handler->size < offsetof(QVAnnotHandlerRec, flags) + sizeof handler->flags) return;
  // One shared bit is enough: flags 6 with mask 2 cuts the annotation out, while flags 4 leaves it
  // in.
  if (!(handler->flags & c->mask)) return;
  const QVLongRect v = ToView(c->pv, *rect);
  // The scratch region is overwritten for each annotation, which saves making a new one every
  // time.
  QVRegionSetRect(c->cut, &v);
  QVRegionSubtract(c->region, c->cut, c->region);
}

}  // namespace

// Starts from the page's crop box in view space and takes out the rectangle of each annotation
// whose handler matches the mask. Without a page the region becomes empty.
void QVPageViewGetPageRegionMinusAnnots(QVPageView pv, QVRegion region, QSUns32 mask) {
  if (!pv || !region) QSRaise(QSErrBadParm);
  QVLongRect page{0, 0, 0, 0};
  if (pv->page) {
    QSFixedRect crop;
    PDPageGetCropBox(pv->page, &crop);
    QSDevRect device;
    QVPageViewRectToDevice(pv, &crop, &device);
    page = ToView(pv, device);
  }
  QVRegionSetRect(region, &page);
  auto each = qvpv::InputProcs().enumAnnots;
  // With a mask of 0 or no enumerator there is nothing to cut, and the whole crop box stands.
  if (!pv->page || !each || !mask) return;
  QVRegion cut = QVRegionNew(pv->view);
  if (!cut) QSRaise(QSErrNoMemory);
  AnnotCut c{pv, region, cut, mask};
  // An error is held until the scratch region is destroyed. The caller's region may then have lost
  // some of the annotations but not all.
  QSErrorCode code = QSTry([&] { each(pv, CutAnnot, &c); });
  QVRegionDestroy(cut);
  QSRaiseIfError(code);
}
