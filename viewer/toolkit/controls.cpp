// "QVButton": a push button with an icon and a label, a click procedure run
// on release inside and a press procedure repeated while held inside.
// "QVProgressView": a sunken bar filling from the left.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "qs_atom.h"
#include "qs_error.h"
#include "qv_app.h"
#include "qv_port.h"
#include "qv_sys.h"
#include "qv_view.h"
#include "qv_views.h"
#include "view_priv.h"

namespace {

using ButtonProc = void(QSCALL *)(QVView, void *);
using DrawHook = void(QSCALL *)(QVView, void *, QVPort, const QVLongRect *);

// Pixels between icon and label for faces drawn through DrawFace; a Button view uses its own gap
// field instead.
constexpr QSInt32 kGap = 4;
// Shared by button views and free-standing faces. DrawLook reads it on each draw, so a change
// shows once something repaints.
QSBool gNewLook = 1;

// When the system gives no colour for the index, the port keeps its current one and the drawing
// that follows uses that.
void SetColor(QVPort port, QSInt32 index) {
  if (const QVColor *c = QVSysGetColor(index)) QVPortSetColor(port, c);
}

/* ---- Faces ---- */

enum class Look { Raised, Pressed, Flat };

// Shrink moves the right and bottom in by one pixel, step the left and top.
void Shrink(QVLongRect &r) { --r.right, --r.bottom; }
void Step(QVLongRect &r) { ++r.left, ++r.top; }
void Frame(QVPort port, QSInt32 color, const QVLongRect &r) {
  SetColor(port, color);
  QVPortFrameRect(port, &r);
}
void Fill(QVPort port, QSInt32 color, const QVLongRect &r) {
  SetColor(port, color);
  QVPortFillRect(port, &r);
}

// Draws the face; answers the rectangle inside it.
QVLongRect DrawLook(QVPort port, QVLongRect r, Look look) {
  QVPortSetDrawMode(port, 0);
  // Each case draws from the outside in and narrows r as it goes, so the order of Frame, Step and
  // Shrink decides where the next edge lands.
  switch (look) {
    // With the new look {0, 0, 100, 30} is framed in 5, then {0, 0, 99, 29} in 2 and {0, 0, 98,
    // 28} in 6; {1, 1, 98, 28} is filled and {2, 2, 97, 27} is returned. The old look takes the
    // extra Step first, which keeps the left and top lines of the outer frame visible.
    case Look::Raised:
      Frame(port, 5, r);
      if (!gNewLook) Step(r);
      Shrink(r);
      Frame(port, 2, r);
      Shrink(r);
      Frame(port, 6, r);
      Step(r);
      Fill(port, 1, r);
      Step(r);
      Shrink(r);
      break;
    // The same {0, 0, 100, 30} returns {3, 3, 99, 29} here. That is further right and down than
    // the raised face, so centred content moves by a pixel or two when the button goes down.
    case Look::Pressed:
      Frame(port, 5, r);
      Step(r);
      if (gNewLook) Frame(port, 6, r);
      Shrink(r);
      Frame(port, 2, r);
      Step(r);
      Fill(port, 1, r);
      Step(r);
      break;
    case Look::Flat:
      if (gNewLook) {
        Frame(port, 2, r);
        Shrink(r);
        Frame(port, 6, r);
        Fill(port, 1, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1});
      } else {
        Frame(port, 5, r);
        Step(r);
        Fill(port, 1, {r.left, r.top, r.right - 1, r.bottom - 1});
      }
      // r was already narrowed in the branch above: {0, 0, 100, 30} ends as {2, 2, 97, 27} with
      // the new look and {3, 3, 98, 28} with the old.
      r = {r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
      break;
  }
  return r;
}

// The icon and the label centred as a pair; the label one pixel higher.
void DrawContent(QVPort port, const QVLongRect &r, QVBitmap icon, const char *label, const char *face, QSInt32 size,
                 QSInt32 style, QSBool enabled, QSInt32 gap) {
  SetColor(port, 3);
  // A missing icon or label keeps its zero size, so the same centring formula serves the pair, the
  // icon alone and the label alone.
  QSInt32 lw = 0, lh = 0, iw = 0, ih = 0;
  const QSInt32 length = label ? (QSInt32)std::strlen(label) : 0;
  if (length) {
    QVPortSetFont(port, face ? face : "", size, (QSInt16)style);
    QVPortMeasureText(port, label, length, &lw, &lh);
  }
  if (icon) QVPortGetBitmapSize(port, icon, &iw, &ih);
  // The differences are taken in 64 bits because two extreme 32-bit edges could overflow when
  // subtracted.
  const long long width = (long long)r.right - r.left, height = (long long)r.bottom - r.top;
  const long long total = (long long)iw + (icon && length ? gap : 0) + lw;
  // In a rectangle 100 wide, a 16 wide icon, a gap of 4 and a 40 wide label give total 60 and x
  // 20, so the label starts at 20 + 60 - 40 = 40. Content wider than the rectangle gives a
  // negative offset and sticks out on both sides.
  const long long x = r.left + (width - total) / 2;
  if (icon) QVPortDrawBitmap(port, icon, (QSInt32)x, (QSInt32)(r.top + (height - ih) / 2), enabled);
  if (length) QVPortDrawText(port, label, length, (QSInt32)(x + total - lw), (QSInt32)(r.top + (height - lh) / 2 - 1));
}

void DrawFace(QVPort port, const QVLongRect &rect, Look look, QVBitmap icon, const char *label, const char *face,
              QSInt32 size, QSInt32 style, QSBool enabled) {
  DrawContent(port, DrawLook(port, rect, look), icon, label, face, size, style, enabled, kGap);
}

// Runs body with the view's port and gives the port back even when body raises: QSTry holds the
// error until the release is done, then it is raised again. Without a port body is skipped
// silently.
template <class Body>
void WithPort(QVView view, Body &&body) {
  QVPort port = QVViewAcquirePort(view);
  if (!port) return;
  QSErrorCode code = QSTry([&] { body(port); });
  QVViewReleasePort(view, port);
  QSRaiseIfError(code);
}

// All four edges count as inside, so a point at x == r.right is still a hit.
bool Inside(const QVLongRect &r, QSInt32 x, QSInt32 y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

struct Button {
  ButtonProc click = nullptr;
  void *clickData = nullptr;
  ButtonProc press = nullptr;
  void *pressData = nullptr;
  QSInt16 enabled = 1;
  QSInt16 highlighted = 0;
  QSInt16 sizeFromContent = 0;
  // The view's size when the button was created. It is the preferred size for as long as
  // sizeFromContent is 0.
  QSInt32 height = 0, width = 0;
  QSInt32 hMargin = 0, vMargin = 0;
  QSInt32 gap = 4;
  DrawHook drawHook = nullptr;
  void *drawHookData = nullptr;
  // Label and face are copies, so the caller's strings may go away after the attribute is set. The
  // icon and the data pointers are kept as given, and ButtonDestroy does not release them.
  std::string label;
  // While this is set, each resize overwrites size from the new height, so a size set by attribute
  // lasts only until the next resize.
  QSInt16 fontFollowsHeight = 1;
  std::string face;
  QSInt32 size = 0;
  QSInt32 style = 0;
  QVBitmap icon = nullptr;
};

Button *ButtonOf(QVView view) { return static_cast<Button *>(QVViewGetClientData(view)); }

// A button sized from its content may now want another size, which its parent has to grant;
// otherwise laying out the button itself is enough.
void RelayoutButton(QVView view, Button *b) {
  QVViewUpdateLayout(b->sizeFromContent ? QVViewGetParent(view) : view);
  QVViewInvalidate(view);
}

void *QSCALL ButtonCreate(QVView view, void *) {
  auto *b = new Button;
  QVViewGetSize(view, &b->width, &b->height);
  // The buffer, size and style start cleared, so the fields copied below have defined values even
  // if the call leaves them alone.
  char face[64] = {};
  QSInt32 size = 0;
  QSInt16 style = 0;
  QVSysGetUIFont(QSAtomFromString("ButtonFace"), 0, face, sizeof face, &size, &style);
  b->face = face;
  b->size = size;
  b->style = style;
  return b;
}

void QSCALL ButtonDestroy(QVView view) { delete ButtonOf(view); }

void QSCALL ButtonSetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  auto *b = ButtonOf(view);
  // Cases that break go on to RelayoutButton at the end; cases that return change nothing in the
  // layout, or have invalidated the view themselves. The two procedures break because setting or
  // clearing them can switch the button between the flat and the raised look.
  switch (attribute) {
    case QVButtonAttrClickProc: b->click = reinterpret_cast<ButtonProc>(value); break;
    case QVButtonAttrClickData: b->clickData = reinterpret_cast<void *>(value); return;
    case QVButtonAttrEnabled:
      // Setting the value it already has causes no repaint.
      if ((QSInt16)value != b->enabled) {
        b->enabled = (QSInt16)value;
        QVViewInvalidate(view);
      }
      return;
    case QVButtonAttrDrawHook: b->drawHook = reinterpret_cast<DrawHook>(value); return;
    case QVButtonAttrDrawHookData: b->drawHookData = reinterpret_cast<void *>(value); return;
    case QVButtonAttrPressProc: b->press = reinterpret_cast<ButtonProc>(value); break;
    case QVButtonAttrPressData: b->pressData = reinterpret_cast<void *>(value); return;
    case QVButtonAttrLabel: {
      const char *text = reinterpret_cast<const char *>(value);
      std::string next = text ? text : "";
      // An unchanged label skips the layout, so a caller may set it repeatedly at little cost. A
      // null pointer was turned into the empty string above.
      if (next == b->label) return;
      b->label = next;
      break;
    }
    case QVButtonAttrFace: b->face = value ? reinterpret_cast<const char *>(value) : ""; break;
    case QVButtonAttrSize: b->size = (QSInt32)value; break;
    case QVButtonAttrStyle: b->style = (QSInt32)value; break;
    case QVButtonAttrHMargin: b->hMargin = (QSInt32)value; break;
    case QVButtonAttrVMargin: b->vMargin = (QSInt32)value; break;
    case QVButtonAttrIcon: b->icon = reinterpret_cast<QVBitmap>(value); break;
    case QVButtonAttrSizeToContent: b->sizeFromContent = (QSInt16)value; return;
    case QVButtonAttrHighlighted:
      if ((QSInt16)value != b->highlighted) {
        b->highlighted = (QSInt16)value;
        QVViewInvalidate(view);
      }
      return;
    case QVButtonAttrFontFollowsHeight: b->fontFollowsHeight = (QSInt16)value; return;
    default: return;
  }
  RelayoutButton(view, b);
}

// The click data is the one attribute that can be read back; others answer 0.
QVAttrValue QSCALL ButtonGetAttribute(QVView view, QSInt32 attribute) {
  return attribute == QVButtonAttrClickData ? (QVAttrValue)ButtonOf(view)->clickData : 0;
}

void QSCALL ButtonDidResize(QVView view, QSInt32, QSInt32 height) {
  auto *b = ButtonOf(view);
  if (b->fontFollowsHeight) b->size = QVButtonFontSizeForHeight(height);
  QVViewInvalidate(view);
}

void QSCALL ButtonPreferredSize(QVView view, QSInt32 *width, QSInt32 *height) {
  auto *b = ButtonOf(view);
  if (!b->sizeFromContent) {
    *width = b->width;
    *height = b->height;
    return;
  }
  QSInt32 lw = 0, lh = 0, iw = 0, ih = 0;
  // Text can be measured only with a port. Without one the label and icon sizes stay 0, and so
  // does the answer.
  if (QVPort port = QVViewAcquirePort(view)) {
    if (!b->label.empty()) {
      QVPortSetFont(port, b->face.c_str(), b->size, (QSInt16)b->style);
      QVPortMeasureText(port, b->label.data(), (QSInt32)b->label.size(), &lw, &lh);
    }
    if (b->icon) QVPortGetBitmapSize(port, b->icon, &iw, &ih);
    QVViewReleasePort(view, port);
  }
  QSInt32 w = lw + iw + (lw && iw ? b->gap : 0), h = std::max(lh, ih);
  // A 40 by 12 label and a 16 by 16 icon with gap 4, hMargin 5 and vMargin 2 give 60 + 10 + 8 = 78
  // wide and 16 + 4 + 8 = 28 high. A button with no content stays at 0 and gets no margins.
  if (w) w += 2 * b->hMargin + 8;
  if (h) h += 2 * b->vMargin + 8;
  *width = w;
  *height = h;
}

QSBool QSCALL ButtonDraw(QVView view, const QVLongRect *, QSInt32) {
  auto *b = ButtonOf(view);
  WithPort(view, [&](QVPort port) {
    QVLongRect bounds;
    QVViewGetBounds(view, &bounds);
    // With neither procedure there is nothing to press, so the button is flat whatever highlighted
    // says.
    const Look look = !b->click && !b->press ? Look::Flat : b->highlighted ? Look::Pressed : Look::Raised;
    QVLongRect inner = DrawLook(port, bounds, look);
    inner = {inner.left + b->hMargin, inner.top + b->vMargin, inner.right - b->hMargin, inner.bottom - b->vMargin};
    DrawContent(port, inner, b->icon, b->label.c_str(), b->face.c_str(), b->size, b->style, b->enabled, b->gap);
    // The hook runs last, over the finished face and content, and gets the rectangle inside the
    // margins. The port is still held by WithPort, which releases it if the hook raises.
    if (b->drawHook) b->drawHook(view, b->drawHookData, port, &inner);
  });
  return 1;
}

QSBool QSCALL ButtonMouseDown(QVView view, QSInt32, QSInt32, QSInt16, QSUns16) {
  auto *b = ButtonOf(view);
  // Answers 0 without tracking when the button is disabled or has no procedure to run.
  if (!b->enabled || (!b->click && !b->press)) return 0;
  const QSInt16 wasHighlighted = b->highlighted;
  // A procedure that raises leaves the button as it was.
  auto restore = QSOnRaise([&] {
    b->highlighted = wasHighlighted;
    QVViewInvalidate(view);
  });
  b->highlighted = 1;
  QVViewInvalidate(view);
  // The loop below holds control until the mouse is released, so each change of look has to be
  // painted at once.
  QVViewUpdateNow(view);
  bool inside = true;
  QVLongRect bounds;
  QVViewGetLocalBounds(view, &bounds);
  while (QVSysMouseIsStillDown()) {
    QSInt32 x = 0, y = 0;
    QVViewGetMouseWithAutoScroll(view, &x, &y);
    QSInt32 ox = 0, oy = 0;
    QVViewGetOrigin(view, &ox, &oy);
    // The mouse position includes the view's origin while the bounds are local: with an origin of
    // 100, a mouse at 130 is compared as 30.
    x -= ox;
    y -= oy;
    const bool now = x >= bounds.left && x <= bounds.right && y >= bounds.top && y <= bounds.bottom;
    // Repaints only when the mouse crosses the edge, not on each pass.
    if (now != inside) {
      inside = now;
      b->highlighted = inside ? 1 : 0;
      QVViewInvalidate(view);
      QVViewUpdateNow(view);
    }
    // Called once per pass of the loop, with no delay of its own, so the procedure sets the pace
    // of the repeat.
    if (inside && b->press) b->press(view, b->pressData);
  }
  // The look is put back and painted before the click procedure runs. A button that was
  // highlighted before the press therefore stays highlighted unless the procedure changes it.
  b->highlighted = wasHighlighted;
  QVViewInvalidate(view);
  QVViewUpdateNow(view);
  if (inside && b->click) b->click(view, b->clickData);
  return 1;
}

/* ---- Progress ---- */

struct Progress {
  QSInt32 maximum = 100, current = 0;
};

void *QSCALL ProgressCreate(QVView, void *) { return new Progress; }
void QSCALL ProgressDestroy(QVView view) { delete static_cast<Progress *>(QVViewGetClientData(view)); }
void QSCALL ProgressSetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  auto *p = static_cast<Progress *>(QVViewGetClientData(view));
  // A new maximum is stored without a repaint, while a new current value is painted at once.
  // Setting the maximum first avoids showing the value against the old one.
  if (attribute == QVProgressAttrMaximum) p->maximum = (QSInt32)value;
  if (attribute == QVProgressAttrCurrent) {
    p->current = (QSInt32)value;
    QVViewInvalidate(view);
    QVViewUpdateNow(view);
  }
}
QVAttrValue QSCALL ProgressGetAttribute(QVView view, QSInt32 attribute) {
  auto *p = static_cast<Progress *>(QVViewGetClientData(view));
  return attribute == QVProgressAttrMaximum ? p->maximum : attribute == QVProgressAttrCurrent ? p->current : 0;
}
QSBool QSCALL ProgressDraw(QVView view, const QVLongRect *, QSInt32) {
  auto *p = static_cast<Progress *>(QVViewGetClientData(view));
  QVViewDrawInPort(view, [&](QVPort port, const QVLongRect &r) {
    SetColor(port, 1);
    QVPortFillRect(port, &r);
    SetColor(port, 5);
    QVPortFrameRect(port, &r);
    // For {0, 0, 100, 20} the well is {3, 3, 97, 16}. The lines run along right - 1 and bottom - 1
    // because those two edges lie just outside the area.
    const QVLongRect well{r.left + 3, r.top + 3, r.right - 3, r.bottom - 4};
    SetColor(port, 2);
    QVPortDrawLine(port, well.left, well.top, well.right - 1, well.top);
    QVPortDrawLine(port, well.left, well.top, well.left, well.bottom - 1);
    SetColor(port, 6);
    QVPortDrawLine(port, well.right - 1, well.top, well.right - 1, well.bottom - 1);
    QVPortDrawLine(port, well.left, well.bottom - 1, well.right - 1, well.bottom - 1);
    const QVLongRect inside{well.left + 2, well.top + 2, well.right - 2, well.bottom - 2};
    QVPortFillRect(port, &inside);
    // Without a maximum there is no fraction to show, so the well keeps the plain fill just drawn.
    if (p->maximum == 0) return;
    const QVLongRect inner{r.left + 5, r.top + 5, r.right - 5, r.bottom - 6};
    // Done and rest meet at the same x, so they cover the inside without gap or overlap. With an
    // inner width of 90 from x 5, 50 of 100 fills 45: done is 5 to 50, rest 50 to 95.
    const QSInt32 filled = QVProgressFilledWidth(p->current, p->maximum, inner.right - inner.left);
    const QVLongRect done{inner.left, inner.top, inner.left + filled, inner.bottom};
    const QVLongRect rest{inner.left + filled, inner.top, inner.right, inner.bottom};
    const QVColor black{QVColorGray, {0, 0, 0, 0}};
    QVPortSetColor(port, &black);
    QVPortFillRect(port, &done);
    SetColor(port, 1);
    QVPortFillRect(port, &rest);
  });
  return 1;
}

// The filled part is a share of the width, so a resize moves its end and the whole bar needs
// drawing.
void QSCALL ProgressDidResize(QVView view, QSInt32, QSInt32) { QVViewInvalidate(view); }
void QSCALL ProgressPreferredSize(QVView, QSInt32 *width, QSInt32 *height) {
  *width = 391;
  *height = 10000;
}

// Registration passes this record's address, so it has static storage. Callbacks not set here stay
// null from the empty initializer.
QVViewClass gButtonClass = [] {
  QVViewClass c{};
  c.name = "QVButton";
  c.Create = ButtonCreate;
  c.Destroy = ButtonDestroy;
  c.SetAttribute = ButtonSetAttribute;
  c.GetAttribute = ButtonGetAttribute;
  c.Draw = ButtonDraw;
  c.MouseDown = ButtonMouseDown;
  c.DidResize = ButtonDidResize;
  c.GetPreferredSize = ButtonPreferredSize;
  return c;
}();

QVViewClass gProgressClass = [] {
  QVViewClass c{};
  c.name = "QVProgressView";
  c.Create = ProgressCreate;
  c.Destroy = ProgressDestroy;
  c.SetAttribute = ProgressSetAttribute;
  c.GetAttribute = ProgressGetAttribute;
  c.Draw = ProgressDraw;
  c.DidResize = ProgressDidResize;
  c.GetPreferredSize = ProgressPreferredSize;
  return c;
}();

}  // namespace

QSBool QVAppGetNewLook(void) { return gNewLook; }
// Stores 0 or 1 and repaints nothing; invalidate the views to show the change at once.
void QVAppSetNewLook(QSBool on) { gNewLook = on ? 1 : 0; }

void QVButtonDrawFace(QVView view, const QVLongRect *rect, QSBool pressed, QVBitmap icon, const char *label,
                      const char *face, QSInt32 size, QSInt32 style, QSBool enabled) {
  if (!rect) return;
  WithPort(view, [&](QVPort port) {
    DrawFace(port, *rect, pressed ? Look::Pressed : Look::Raised, icon, label, face, size, style, enabled);
  });
}

// Tracks a two-state face that is not a view. From state 0 it shows pressed while the mouse is
// inside; release inside stores 1 and answers 1, release outside stores 0 and answers 0. From 1 it
// shows raised inside, and release inside stores 0. The state is written only after the release,
// since the loop compares against its starting value.
QSBool QVButtonTrackFace(QVView view, const QVLongRect *rect, QSInt16 *state, QVBitmap icon, const char *label,
                         const char *face, QSInt32 size, QSInt32 style) {
  if (!view || !rect || !state) return 0;
  // Inside shows the look the state would turn into.
  bool pressed = *state == 0, inside = true;
  auto draw = [&] { QVButtonDrawFace(view, rect, pressed, icon, label, face, size, style, 1); };
  draw();
  while (QVSysMouseIsStillDown()) {
    QSInt32 x = 0, y = 0;
    QVViewGetMouseWithAutoScroll(view, &x, &y);
    // No origin is subtracted here, so rect must be in the coordinates the mouse is reported in.
    const bool now = Inside(*rect, x, y);
    if (now == inside) continue;
    inside = now;
    pressed = inside ? *state == 0 : *state != 0;
    draw();
  }
  *state = pressed ? 1 : 0;
  return inside ? 1 : 0;
}

// The two branches meet without a jump: heights 15 and 16 both give 10, and 17 gives 11.
QSInt32 QVButtonFontSizeForHeight(QSInt32 height) { return height < 16 ? 10 : height - 6; }

QSInt32 QVProgressFilledWidth(QSInt32 current, QSInt32 maximum, QSInt32 width) {
  // Ruling out zero and negative values here keeps the division below valid.
  if (maximum <= 0 || width <= 0 || current <= 0) return 0;
  const QSInt32 v = std::min(current, maximum);
  // Shifted left by 16 bits, 16384 still fits a signed 32-bit number but 32768 does not, so larger
  // values go through double. Both ways give a fraction in 65536ths.
  const QSFixed fraction = v <= 16384 && maximum <= 16384 ? QSFixedDivide(QSIntToFixed(v), QSIntToFixed(maximum))
                                                          : (QSFixed)((double)v / (double)maximum * 65536.0);
  // Adding 0x8000 rounds to the nearest pixel: 2 of 3 over a width of 100 gives 67, 1 of 3 gives
  // 33. The product needs 64 bits.
  return (QSInt32)std::min<long long>(width, ((long long)fraction * width + 0x8000) >> 16);
}

// Call this before creating a view by either class name.
void QVControlsRegisterClasses(void) {
  QVViewRegisterClass(&gButtonClass);
  QVViewRegisterClass(&gProgressClass);
}
