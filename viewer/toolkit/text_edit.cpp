// "QVTextEdit", the core's version: a text wrapped to the view's width, with
// a vertical scroll bar attachable. Platforms with an edit control of their
// own register a class of the same name later, which hides this one.
#include <cstring>
#include <string>

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qv_port.h"
#include "qv_sys.h"
#include "qv_text_edit.h"
#include "qv_view.h"

namespace {

// The view owns copies of its text, face and colours. hasText tells a null text from an empty one:
// with null, GetAttribute answers 0 and Draw paints only the background, while an empty text is
// answered as an empty string.
struct TextView {
  std::string text;
  bool hasText = false;
  std::string face;
  QSInt32 size = 0;
  QSInt32 style = 0;
  QVColor background{};
  QVColor color{};
  // Kept for the platform's parity: the core's view takes no typing.
  QVTextEditChangeProc change = nullptr;
  void *changeData = nullptr;
  QSInt32 limit = 0;
  bool readOnly = false;
};

TextView *TextOf(QVView view) { return static_cast<TextView *>(QVViewGetClientData(view)); }

QVColor Gray(QSFixed level) {
  QVColor c{};
  c.space = 0;
  c.value[0] = level;
  return c;
}

void *QSCALL Create(QVView, void *data) {
  auto *t = new TextView;
  // Null creation data is allowed and gives a view that is not read-only.
  t->readOnly = data && static_cast<const QVTextEditArgs *>(data)->readOnly;
  char face[64] = {};
  QSInt32 size = 0;
  QSInt16 style = 0;
  QVSysGetUIFont(QSAtomFromString("System"), 0, face, sizeof face, &size, &style);
  t->face = face;
  t->size = size;
  t->style = style;
  t->background = Gray(QSFixedOne);
  t->color = Gray(0);
  return t;
}

void QSCALL Destroy(QVView view) { delete TextOf(view); }

// The value is a number or a pointer depending on the attribute. The casts below are made up
// front, but a pointer is followed only in the case it belongs to.
void QSCALL SetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  TextView *t = TextOf(view);
  const char *text = reinterpret_cast<const char *>(value);
  const QVColor *color = reinterpret_cast<const QVColor *>(value);
  switch (attribute) {
    case QVTextEditAttrText:
      t->hasText = text != nullptr;
      t->text = text ? text : "";
      break;
    case QVTextEditAttrFace: t->face = text ? text : ""; break;
    case QVTextEditAttrSize: t->size = (QSInt32)value; break;
    case QVTextEditAttrStyle: t->style = (QSInt32)value; break;
    case QVTextEditAttrBackground:
      // A null colour leaves the current one in place.
      if (color) t->background = *color;
      break;
    case QVTextEditAttrColor:
      if (color) t->color = *color;
      break;
    // The change procedure, its data and the limit do not affect the look, so these cases return
    // before the layout and redraw at the end.
    case QVTextEditAttrChangeProc: t->change = reinterpret_cast<QVTextEditChangeProc>(value); return;
    case QVTextEditAttrChangeData: t->changeData = reinterpret_cast<void *>(value); return;
    case QVTextEditAttrVScrollBar: QVViewSetVScrollBar(view, reinterpret_cast<QVView>(value)); break;
    case QVTextEditAttrLimit: t->limit = (QSInt32)value; return;
    default: return;
  }
  QVViewUpdateLayout(view);
  QVViewInvalidate(view);
}

// The text as a copy the caller frees, as the platform's editor answers it.
QVAttrValue QSCALL GetAttribute(QVView view, QSInt32 attribute) {
  TextView *t = TextOf(view);
  if (attribute != QVTextEditAttrText || !t->hasText) return 0;
  // One byte more for the closing zero. If memory runs out the answer is 0, which a caller cannot
  // tell from having no text.
  auto *copy = static_cast<char *>(QSMemAlloc((QSUns32)t->text.size() + 1));
  if (!copy) return 0;
  std::memcpy(copy, t->text.c_str(), t->text.size() + 1);
  return reinterpret_cast<QVAttrValue>(copy);
}

QSBool QSCALL Draw(QVView view, const QVLongRect *, QSInt32) {
  TextView *t = TextOf(view);
  QVPort port = QVViewAcquirePort(view);
  if (!port) return 1;
  QSErrorCode code = QSTry([&] {
    QVLongRect r;
    // The content rectangle, not the visible part, is used for wrapping, so that lines break at
    // the width DidResize measured with.
    QVViewGetContentRect(view, &r);
    QVPortSetColor(port, &t->background);
    QVPortFillRect(port, &r);
    if (!t->hasText) return;
    QVPortSetColor(port, &t->color);
    QVPortSetFont(port, t->face.c_str(), t->size, (QSInt16)t->style);
    QVPortDrawTextInRect(port, t->text.data(), (QSInt32)t->text.size(), &r);
  });
  QVViewReleasePort(view, port);
  // Raised only after the port is released, so a failed draw does not keep it.
  QSRaiseIfError(code);
  return 1;
}

QSBool QSCALL MouseDown(QVView, QSInt32, QSInt32, QSInt16, QSUns16) { return 1; }

QSBool QSCALL AdjustCursor(QVView, QSInt32, QSInt32) {
  QVSysSetCursor(QVSysGetStandardCursor(1));
  return 1;
}

// Measures the text at the new width and derives the scroll range from it. Without text or without
// a port only the redraw is requested.
void QSCALL DidResize(QVView view, QSInt32 width, QSInt32 height) {
  TextView *t = TextOf(view);
  if (t->hasText) {
    QVPort port = QVViewAcquirePort(view);
    if (port) {
      QSErrorCode code = QSTry([&] {
        // The font has to match the one Draw sets, or the measured height would not fit the drawn
        // lines.
        QVPortSetFont(port, t->face.c_str(), t->size, (QSInt16)t->style);
        const QVLongRect bounds{0, 0, width, height};
        const QSInt32 bottom = QVPortMeasureWrappedText(port, t->text.data(), (QSInt32)t->text.size(), &bounds);
        // The content is never shorter than the view: in a height of 200, text reaching 340 gives
        // 340 and text reaching 50 gives 200.
        const QVLongRect content{0, 0, width, bottom > height ? bottom : height};
        QVViewSetContentRect(view, &content);
        // A short word serves to find the height of one line. If that is 16 in a view 200 high, a
        // line step is 16 and a page step 184, so one line stays in sight when paging.
        const QSInt32 line = QVPortMeasureWrappedText(port, "Test", 4, &bounds);
        QVViewSetScrollSteps(view, 0, height - line, 0, line);
      });
      QVViewReleasePort(view, port);
      QSRaiseIfError(code);
    }
  }
  QVViewInvalidate(view);
}

const QVViewClass gClass = [] {
  QVViewClass c{};
  c.name = "QVTextEdit";
  c.Create = Create;
  c.Destroy = Destroy;
  c.SetAttribute = SetAttribute;
  c.GetAttribute = GetAttribute;
  c.Draw = Draw;
  c.MouseDown = MouseDown;
  c.AdjustCursor = AdjustCursor;
  c.DidResize = DidResize;
  return c;
}();

}  // namespace

void QVTextEditRegisterClass(void) { QVViewRegisterClass(&gClass); }
