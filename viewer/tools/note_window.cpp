// The note window: the live view of the selected open note, with its title
// bar, text editor, scroll bar and resize box.
#include "qv_text_note.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "annot_layer_priv.h"
#include "pageview_priv.h"
#include "pd_annot.h"
#include "pd_model.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qv_appearance.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_pageview_track.h"
#include "qv_port.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_sys.h"
#include "qv_text_edit.h"
#include "qv_try.h"
#include "qv_view.h"
#include "qv_views.h"
#include "qv_window.h"

namespace {

constexpr QSInt32 kMaxTextLength = 5000;
constexpr PDPerms kPermChangeAnnots = 32;
constexpr QSAtom kTitleFont = 630, kNoteFont = 634;
// Limits for resizing: 72 is the least for both sides, and the window grows to at most 432 wide
// and 288 high.
constexpr QSInt32 kMinSize = 72, kMaxWidth = 432, kMaxHeight = 288;
constexpr QSInt32 kDrawCopy = 0, kDrawInvert = 1;
constexpr QSInt32 kCR = 13, kLF = 10;

// The instance; the annotation comes first (attribute 1 answers the
// instance itself).
struct NoteWindow {
  LymObj annot{};
  QVPageView pv = nullptr;
  QVView editor = nullptr;
  QVView scrollBar = nullptr;
  QVLongRect bounds{};
  // Worked out from bounds in SetBounds. Drawing and mouse handling both read it, so they agree on
  // where the parts are.
  QVNoteLayout layout{};
  // The code page in which the editor's text is read when it is stored in the note.
  QSInt32 charSet = 0;
  // Set while the window stores its own text: the note's change then has
  // nothing to reload (reloading would move the caret to the start).
  bool storing = false;
};

// Null once Destroy has run, which is why the handlers test the result.
NoteWindow *Of(QVView view) { return static_cast<NoteWindow *>(QVViewGetClientData(view)); }

QVDoc DocOf(QVPageView pv) { return pv ? QVPageViewGetQVDoc(pv) : nullptr; }

using OnSelectedPage = qvannot::SelectedPageScope;

// Keeps begin and end in pairs on every way out of a scope. Copying is ruled out because a copy
// would end the same operation twice.
class Operation {
 public:
  explicit Operation(QVPageView pv) : pv_(pv) { QVPageViewBeginOperation(pv); }
  ~Operation() { QVPageViewEndOperation(pv_); }
  Operation(const Operation &) = delete;
  Operation &operator=(const Operation &) = delete;

 private:
  QVPageView pv_;
};

// A note whose state cannot be read counts as closed.
QSBool IsOpen(LymObj annot) {
  QSBool open = 0;
  QVTryOptional([&] { open = PDTextAnnotIsOpen(annot); });
  return open;
}

// The note's open rectangle in view space.
QVLongRect WindowFrame(QVPageView pv, LymObj annot) {
  QSDevRect device{};
  QVTextAnnotGetDeviceRect(annot, pv, &device, 1);
  QVLongRect frame{};
  QVPageViewDeviceRect(pv, &device, &frame);
  return frame;
}

// The note window's frame in device space.
QSDevRect DeviceFrame(QVPageView pv, QVView window) {
  QVLongRect frame{};
  QVViewGetFrameRect(window, &frame);
  QSDevRect device{};
  QVPageViewViewRectToDevice(pv, &frame, &device);
  return device;
}

/* ---- Text between the editor and the document ---- */

// Every CR becomes CR LF.
std::string ToEditorText(const std::string &text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    out += c;
    if (c == kCR) out += (char)kLF;
  }
  return out;
}

// CR LF becomes CR, and a LF directly before a CR goes.
std::string FromEditorText(const char *text, QSInt32 length) {
  std::string out;
  out.reserve((size_t)length);
  for (QSInt32 i = 0; i < length; i++) {
    // The index test comes before the look at the next character, so the last one is never read
    // past. CR LF is taken as a pair and both are consumed here.
    if (text[i] == kCR && i + 1 < length && text[i + 1] == kLF) {
      out += (char)kCR;
      i++;
    } else if (text[i] == kLF && i + 1 < length && text[i + 1] == kCR) {
      // Only the LF is dropped; the CR is handled on the next turn. LF CR LF therefore gives a
      // single CR, while a LF with no CR beside it is kept.
      continue;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The note's Contents as host text, with the code page it reported.
std::string ContentsAsHost(LymObj annot, QSUns32 *codePage) {
  *codePage = 0;
  // Called without a buffer to learn the length, then again below to fetch the text. Zero or less
  // means there is nothing to convert.
  const QSInt32 length = PDTextAnnotGetContents(annot, nullptr, 0);
  if (length <= 0) return std::string();
  std::vector<char> raw((size_t)length + 2, 0);
  // The second call is given two extra bytes of room, so its answer is cut back to the length
  // first reported.
  const QSInt32 got = std::min(PDTextAnnotGetContents(annot, raw.data(), length + 2), length);
  const auto *src = reinterpret_cast<const unsigned char *>(raw.data());
  // A dry run without output gives the size the host text needs.
  const QSInt32 need = PDTextToHost(src, got, codePage, nullptr, 0);
  std::vector<char> host((size_t)std::max(need, got) + 2, 0);
  const QSInt32 n = PDTextToHost(src, got, codePage, host.data(), (QSInt32)host.size() - 2);
  // The two spare bytes stay outside the text, and a negative result becomes an empty string.
  return std::string(host.data(), (size_t)std::clamp<QSInt32>(n, 0, (QSInt32)host.size() - 2));
}

// Contents go to host text, then CR to CR LF, then into the editor. OnTextChanged makes the same
// trip the other way.
void LoadText(NoteWindow *w, LymObj annot) {
  if (!w->editor) return;
  QSUns32 codePage = 0;
  const std::string text = ToEditorText(ContentsAsHost(annot, &codePage));
  QVViewSetAttribute(w->editor, QVTextEditAttrText, (QVAttrValue)text.c_str());
}

// Called by the editor after a change. It fetches the whole text, turns line ends back to CR,
// converts it from the window's code page and stores it in the note, so the note follows the
// typing.
void QSCALL OnTextChanged(QVView editor, void *data) {
  auto *w = static_cast<NoteWindow *>(data);
  if (!w || !w->pv) return;
  auto *text = reinterpret_cast<char *>(QVViewGetAttribute(editor, QVTextEditAttrText));
  // The attribute hands over a block that belongs to this function; it is freed on the early
  // returns as well.
  auto freeText = QSScopeExit([&] { QSMemFree(text); });
  // At most 32767 characters, so the 16-bit cast cannot turn a long text into a negative length.
  const QSInt32 length = text ? (QSInt32)(QSInt16)std::min<size_t>(std::strlen(text), 32767) : 0;
  Operation op(w->pv);
  w->storing = true;
  // Cleared on every way out: left set, it would make QVPageViewLoadNoteText ignore later changes
  // from elsewhere.
  auto done = QSScopeExit([&] { w->storing = false; });
  if (length <= 0) {
    QVTryOptional([&] { PDTextAnnotSetContents(w->annot, nullptr, 0); });
    return;
  }
  const std::string plain = FromEditorText(text, length);
  // Room for two bytes per character and six more, as the stored form may be wider than the host
  // text.
  std::vector<unsigned char> doc(plain.size() * 2 + 6, 0);
  // If the conversion or the store raises, the editor still shows what was typed.
  QVTryOptional([&] {
    const QSInt32 n =
        PDTextFromHost((QSUns32)w->charSet, plain.data(), (QSInt32)plain.size(), doc.data(), (QSInt32)doc.size());
    PDTextAnnotSetContents(w->annot, reinterpret_cast<const char *>(doc.data()),
                           std::clamp<QSInt32>(n, 0, (QSInt32)doc.size()));
  });
}

// Passes a scroll bar action on to the editor, which does the scrolling.
void QSCALL OnScroll(QVView, void *data, QSInt32 code, QSInt32 position) {
  auto *w = static_cast<NoteWindow *>(data);
  if (w && w->editor) QVViewScrollVCommand(w->editor, (QSInt16)code, (QSInt16)position);
}

// Frames the device rectangle on the selected annotation's page in
// exclusive-or mode; drawing it twice removes it.
void DragFeedback(QVPageView pv, const QSDevRect *rect) {
  if (!pv || !rect) return;
  OnSelectedPage page(pv);
  QVPageViewXorRectOutline(pv, rect);
}

/* ---- The view class ---- */

void *QSCALL Create(QVView view, void *data) {
  // Held by a unique_ptr until the return, so an error while the children are made does not leak
  // it. The children are given its raw address, which the release at the end does not change.
  auto w = std::make_unique<NoteWindow>();
  w->pv = static_cast<QVPageView>(data);
  // The scroll bar has to exist before the editor, which receives it as an attribute.
  w->scrollBar = QVViewNewByClassName("QVScrollBar", (void *)1, nullptr, view);
  if (w->scrollBar) {
    QVViewSetAttribute(w->scrollBar, QVScrollBarChangeProc, (QVAttrValue)(void *)OnScroll);
    QVViewSetAttribute(w->scrollBar, QVScrollBarChangeData, (QVAttrValue)w.get());
  }
  QVDoc doc = DocOf(w->pv);
  QVTextEditArgs args{};
  args.multiLine = 1;
  // Read-only only when there is a document and it withholds the permission.
  args.readOnly = doc && !QVDocHasPermission(doc, kPermChangeAnnots) ? 1 : 0;
  w->editor = QVViewNewByClassName("QVTextEdit", &args, nullptr, view);
  if (w->editor) {
    const QVViewAttrPair pairs[] = {{QVTextEditAttrVScrollBar, (QVAttrValue)w->scrollBar},
                                    {QVTextEditAttrChangeProc, (QVAttrValue)(void *)OnTextChanged},
                                    {QVTextEditAttrChangeData, (QVAttrValue)w.get()},
                                    {12, kMaxTextLength}};
    for (const QVViewAttrPair &p : pairs) QVViewSetAttribute(w->editor, p.attribute, p.value);
  }
  return w.release();
}

void QSCALL Destroy(QVView view) {
  NoteWindow *w = Of(view);
  if (!w) return;
  if (QVPageView pv = w->pv) {
    QVDoc doc = DocOf(pv);
    // Make the document's window key first; an error there must not stop the rest of the clean-up.
    if (QVWindow window = doc ? QVDocGetWindow(doc) : nullptr) QSTryIgnore([&] { QVWindowBecomeKey(window); });
    // The edit commands must not reach an editor that is gone.
    if (doc && w->editor && QVDocGetCommandTargetView(doc) == w->editor) QVDocSetCommandTargetView(doc, nullptr);
    // The page view may already point to another view, so its pointer is cleared only if it is
    // this one.
    if (pv->annotEditView == view) pv->annotEditView = nullptr;
  }
  delete w;
  // Later calls on the view find null through Of and return, where they would otherwise use freed
  // memory.
  QVViewSetClientData(view, nullptr);
}

// The editor's attribute for one of the window's, or -1.
QSInt32 EditorAttribute(QSInt32 attribute) {
  // Relies on both sets of attributes running in the same order: the first of the window's maps to
  // the editor's text attribute, the next to the one after it, and so on.
  return attribute >= QVNoteAttrText && attribute <= QVNoteAttrStyle ? attribute - QVNoteAttrText + QVTextEditAttrText
                                                                     : -1;
}

void SetOwn(NoteWindow *w, QSInt32 attribute, QVAttrValue value) {
  switch (attribute) {
    case QVNoteAttrPageView: w->pv = reinterpret_cast<QVPageView>(value); break;
    case QVNoteAttrAnnot:
      // The annotation is copied, so the caller's variable need only last for the call. Null
      // leaves the current note in place.
      if (value) w->annot = *reinterpret_cast<const LymObj *>(value);
      break;
    case QVNoteAttrCharSet: w->charSet = (QSInt32)value; break;
    default: break;
  }
}

void QSCALL SetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  NoteWindow *w = Of(view);
  if (!w) return;
  const QSInt32 e = EditorAttribute(attribute);
  // Text and font attributes belong to the editor and are passed straight on; the rest are kept
  // here.
  if (e >= 0) {
    if (w->editor) QVViewSetAttribute(w->editor, e, value);
    return;
  }
  SetOwn(w, attribute, value);
}

// The window's own attributes take effect during the loop and the editor's follow in one call at
// the end. Annotation and character set are therefore in place before the editor changes, whatever
// the order of the pairs.
void QSCALL SetAttributes(QVView view, const QVViewAttrPair *pairs, QSInt32 count) {
  NoteWindow *w = Of(view);
  if (!w || !pairs || count <= 0) return;
  std::vector<QVViewAttrPair> forEditor;
  for (QSInt32 i = 0; i < count; i++) {
    const QSInt32 e = EditorAttribute(pairs[i].attribute);
    if (e >= 0)
      forEditor.push_back({e, pairs[i].value});
    else
      SetOwn(w, pairs[i].attribute, pairs[i].value);
  }
  if (!forEditor.empty() && w->editor) QVViewSetAttributes(w->editor, forEditor.data(), (QSInt32)forEditor.size());
}

QVAttrValue QSCALL GetAttribute(QVView view, QSInt32 attribute) {
  NoteWindow *w = Of(view);
  if (!w) return 0;
  switch (attribute) {
    case QVNoteAttrPageView: return (QVAttrValue)w->pv;
    case QVNoteAttrAnnot: return (QVAttrValue)w;
    case QVNoteAttrEditor: return (QVAttrValue)w->editor;
    case QVNoteAttrCharSet: return w->charSet;
    // The attributes passed on to the editor are not read back here and give 0; ask the editor
    // itself, found through QVNoteAttrEditor.
    default: return 0;
  }
}

void QSCALL SetBounds(QVView view, QSInt32 width, QSInt32 height) {
  NoteWindow *w = Of(view);
  if (!w) return;
  QVViewInvalidate(view);
  // The bounds start at 0, 0, so the layout is in the window's own coordinates, the same ones in
  // which MouseDown gets its point.
  w->bounds = QVLongRect{0, 0, width, height};
  QVNoteWindowLayout(&w->bounds, &w->layout);
  if (w->editor) QVViewSetBounds(w->editor, &w->layout.textArea);
  if (w->scrollBar) QVViewSetBounds(w->scrollBar, &w->layout.scrollBar);
}

void DrawTitle(NoteWindow *w, QVPort port, const QVColor &color) {
  char raw[256] = {};
  QSInt32 length = 0;
  // If the title cannot be read, length stays 0 and the bar is left without text.
  QVTryOptional([&] { length = PDAnnotGetTitle(w->annot, raw, (QSInt32)sizeof raw); });
  length = std::clamp<QSInt32>(length, 0, (QSInt32)sizeof raw);
  if (length == 0) return;
  char face[64] = {};
  QSInt32 size = 0;
  QSInt16 style = 0;
  QVSysGetUIFont(kTitleFont, w->charSet, face, (QSInt32)sizeof face, &size, &style);
  QVPortSetFont(port, face, size, style);
  // The title bar is filled with the note's colour, so the text is white on a dark note and black
  // on a light one.
  QVPortSetColor(port, QVColorIsDark(&color) ? &QVWhite : &QVBlack);
  QSUns32 codePage = 0;
  char host[512] = {};
  const auto *src = reinterpret_cast<const unsigned char *>(raw);
  // At most 511 bytes, one less than the buffer.
  const QSInt32 n = std::clamp<QSInt32>(PDTextToHost(src, length, &codePage, host, (QSInt32)sizeof host - 1), 0,
                                        (QSInt32)sizeof host - 1);
  QSInt32 tw = 0, th = 0;
  QVPortMeasureText(port, host, n, &tw, &th);
  QVLongRect r{};
  QVNoteCenterTitle(&w->layout.titleBar, tw, th, &r);
  QVPortDrawText(port, host, n, r.left, r.top);
}

QSBool QSCALL Draw(QVView view, const QVLongRect *, QSInt32) {
  NoteWindow *w = Of(view);
  if (!w) return 1;
  QVPort port = QVViewAcquirePort(view);
  if (!port) return 1;
  // Errors are caught so that the port is released before they go on to the caller.
  QSErrorCode code = QSTry([&] {
    QVColor color = QVBlack;
    // A note whose colour cannot be read is drawn with a black title bar.
    QVTryOptional([&] { PDAnnotGetColor(w->annot, &color); });
    QVPortSetDrawMode(port, kDrawCopy);
    // Painted from back to front: the white ground, the title bar, its text, the two boxes, then
    // the frame over their edges.
    QVPortSetColor(port, &QVWhite);
    QVPortFillRect(port, &w->bounds);
    QVPortSetColor(port, &color);
    QVPortFillRect(port, &w->layout.titleBar);
    QVPortSetColor(port, &QVBlack);
    QVPortFrameRect(port, &w->layout.titleBar);
    DrawTitle(w, port, color);
    QVAppearanceDrawElement(QVAppearCloseBox, port, 0);
    QVAppearanceDrawElement(QVAppearAnnotResizeBox, port, 0);
    QVPortSetColor(port, &QVBlack);
    QVPortFrameRect(port, &w->bounds);
    // The second frame ends one unit short on the right and bottom, so only those two sides get a
    // double line.
    const QVLongRect inner{w->bounds.left, w->bounds.top, w->bounds.right - 1, w->bounds.bottom - 1};
    QVPortFrameRect(port, &inner);
  });
  QVViewReleasePort(view, port);
  QSRaiseIfError(code);
  return 1;
}

bool Holds(const QVLongRect &r, QSInt32 x, QSInt32 y) {
  // The left and top edges belong to the rectangle, the right and bottom ones do not: a box from 0
  // to 15 holds 0 to 14.
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// Inverts the close box while the mouse is over it; true when let go
// inside.
bool TrackCloseBox(QVView view) {
  QVPort port = QVViewAcquirePort(view);
  if (!port) return false;
  // The press that led here was in the close box, so tracking starts inside and the box is
  // inverted at once.
  bool inside = true;
  QSErrorCode code = QSTry([&] {
    QVLongRect box{};
    QVAppearanceGetElementRect(QVAppearCloseBox, port, &box);
    // Inverting twice restores the picture, so calls must stay in step with the value of inside.
    // The copy mode is put back each time for whoever draws next.
    auto invert = [&] {
      QVPortSetDrawMode(port, kDrawInvert);
      QVPortSetColor(port, &QVBlack);
      QVPortFillRect(port, &box);
      QVPortSetDrawMode(port, kDrawCopy);
    };
    invert();
    while (QVSysMouseIsStillDown()) {
      QSInt32 x = 0, y = 0;
      QVViewGetMouseWithAutoScroll(view, &x, &y);
      const bool now = Holds(box, x, y);
      // Draw only when the mouse crosses the edge; inverting on each turn would make the box
      // flicker.
      if (now == inside) continue;
      inside = now;
      invert();
    }
    // Let go inside, the box is still inverted and needs one more call; let go outside, it is
    // already back to normal.
    if (inside) invert();
  });
  QVViewReleasePort(view, port);
  QSRaiseIfError(code);
  return inside;
}

// Stores the tracked rectangle as the note's and moves the window there.
void StoreFrame(NoteWindow *w, const QSDevRect &rect) {
  QVPageView pv = w->pv;
  Operation op(pv);
  QVTryOptional([&] {
    QVTextAnnotSetRectFromWindow(w->annot, pv, &rect);
    QSDevRect now{};
    // Read the rectangle back, since the note may not hold exactly what was asked for, and place
    // the window by what was stored.
    QVTextAnnotGetDeviceRect(w->annot, pv, &now, 1);
    QVPageViewMoveAnnotEditView(pv, &now);
  });
}

void Move(QVView view, NoteWindow *w, QSInt32 x, QSInt32 y) {
  QVPageView pv = w->pv;
  QSDevRect start{}, page{};
  QVTextAnnotGetDeviceRect(w->annot, pv, &start, 1);
  QVPageViewGetPageDeviceRect(pv, &page, nullptr, nullptr);
  QSDevRect limits{};
  QVNoteWindowMoveLimits(&start, &page, &limits);
  const QSDevRect frame = DeviceFrame(pv, view);
  QSDevRect end{};
  // The point where the mouse went down, in device space: with the frame's left at 300 and x at 60
  // it is 360. The outline stays within the limits, and the result arrives in end.
  QVPageViewTrackRectCore(pv, (QSInt16)(frame.left + x), (QSInt16)(frame.top + y), &start, &end, 0, &limits,
                          DragFeedback, 0, 0);
  // A click on the title without movement stores nothing, so it does not change the note.
  if (end.left == start.left && end.top == start.top) return;
  StoreFrame(w, end);
  QVViewUpdateNow(view);
}

// Works like Move, but the limits are sizes, not places, and only the bottom right corner follows
// the mouse.
void Resize(QVView view, NoteWindow *w, QSInt32 x, QSInt32 y) {
  QVPageView pv = w->pv;
  QSDevRect start{}, page{};
  QVTextAnnotGetDeviceRect(w->annot, pv, &start, 1);
  QVPageViewGetPageDeviceRect(pv, &page, nullptr, nullptr);
  QSDevRect limits{};
  QVNoteWindowResizeLimits(&start, &page, &limits);
  const QSDevRect frame = DeviceFrame(pv, view);
  QSDevRect end{};
  // The sizes are given as the corner's offsets from the top-left, which
  // stays: taken as plain sizes, a drag up or left of that corner would
  // flip the window over it and off the page.
  QVPageViewTrackRectCore(pv, (QSInt16)(frame.left + x), (QSInt16)(frame.top + y), &start, &end, 3, &limits,
                          DragFeedback, 0, 0);
  StoreFrame(w, end);
}

// Sorts the press by the part it hit: close box, title or resize box. The selected page is held
// for the whole call, so the tracking and the rectangles refer to the note's own page.
QSBool QSCALL MouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16 clicks, QSUns16 flags) {
  NoteWindow *w = Of(view);
  if (!w || !w->pv) return 1;
  QVPageView pv = w->pv;
  QVDoc doc = DocOf(pv);
  OnSelectedPage page(pv);
  // Tested before the title: with a left edge of 0 the close box covers columns 0 to 14 and the
  // title area starts at 14, so the shared column closes the note.
  if (Holds(w->layout.closeBox, x, y)) {
    if (!TrackCloseBox(view)) return 1;
    if (IsOpen(w->annot) && pv->annotEditView && doc) {
      // Copy the annotation first: clearing the selection may close the window, and w should not
      // be relied on afterwards.
      const LymObj annot = w->annot;
      (void)QVDocClearSelection(doc, 1);
      QVTryOptional([&] { PDTextAnnotSetOpen(annot, 0); });
    }
  } else if (Holds(w->layout.titleArea, x, y)) {
    // With this flag set, a press on the title deselects the note and does not start a move;
    // otherwise a double click opens the properties.
    if (flags & 1) {
      if (doc) (void)QVDocClearSelection(doc, 1);
    } else if (clicks == 2) {
      if (doc) QVDocDoSelectionProperties(doc);
    } else {
      Move(view, w, x, y);
    }
  } else if (Holds(w->layout.resizeBox, x, y)) {
    Resize(view, w, x, y);
  }
  return 1;
}

const QVViewClass gClass = [] {
  QVViewClass c{};
  // QVPageViewOpenNoteWindow creates the window by this name, so the two must match.
  c.name = "QVTextAnnot";
  c.Create = Create;
  c.Destroy = Destroy;
  c.SetAttribute = SetAttribute;
  c.GetAttribute = GetAttribute;
  c.Draw = Draw;
  c.MouseDown = MouseDown;
  c.DidResize = SetBounds;
  c.SetAttributes = SetAttributes;
  return c;
}();

NoteWindow *WindowOf(QVPageView pv) {
  QVView view = pv ? pv->annotEditView : nullptr;
  return view ? Of(view) : nullptr;
}

// The font of the note: the preferred one, or the user-interface font of
// the text's character set when the preferred font has another.
void ChooseFont(LymObj annot, std::string *face, QSInt32 *charSet) {
  const char *preferred = reinterpret_cast<const char *>(QVAppGetPreference(qvpNoteFontName));
  *face = preferred ? preferred : "";
  const QSInt32 fontCharSet = QVSysGetFontCharSet(face->c_str());
  *charSet = fontCharSet;
  char raw[16] = {};
  QSInt32 length = 0;
  // A short sample from the start, cut to 14 bytes below, is enough to ask for the code page; the
  // converted text is not needed.
  QVTryOptional([&] { length = PDTextAnnotGetContents(annot, raw, 15); });
  length = std::clamp<QSInt32>(length, 0, 14);
  // An empty note, or one that cannot be read, keeps the preferred font and its character set.
  if (length == 0) return;
  QSUns32 codePage = 0;
  (void)PDTextToHost(reinterpret_cast<const unsigned char *>(raw), length, &codePage, nullptr, 0);
  *charSet = (QSInt32)codePage;
  if (*charSet == fontCharSet) return;
  char ui[64] = {};
  // The preferred font belongs to another character set, so the user-interface font for the text's
  // own set takes its place.
  QVSysGetUIFont(kNoteFont, *charSet, ui, (QSInt32)sizeof ui, nullptr, nullptr);
  *face = ui;
}

}  // namespace

// Places the parts from the window's bounds. For 216 x 144 the title bar is 0, 0 to 215, 15, the
// resize box 201, 129 to 215, 143 and the text area 5, 15 to 197, 142, which leaves a gap of 4
// before the scroll bar at 201.
void QVNoteWindowLayout(const QVLongRect *b, QVNoteLayout *layout) {
  if (!b || !layout) return;
  const QSInt32 L = b->left, T = b->top, R = b->right, B = b->bottom;
  layout->titleBar = {L, T, R - 1, T + 15};
  layout->titleArea = {L + 14, T, R - 1, T + 15};
  layout->closeBox = {L, T, L + 15, T + 15};
  // The top starts one unit lower in the new look; the bottom stops near the resize box.
  layout->scrollBar = {R - 15, QVAppGetNewLook() ? T + 15 : T + 14, R - 1, B - 14};
  layout->resizeBox = {R - 15, B - 15, R - 1, B - 1};
  layout->textArea = {L + 5, T + 15, R - 19, B - 2};
}

void QVNoteCenterTitle(const QVLongRect *bar, QSInt32 width, QSInt32 height, QVLongRect *out) {
  if (!bar || !out) return;
  const QSInt32 left = bar->left + 20, right = bar->right - 20;
  // A title too wide to centre starts at the left margin and runs to 5 short of the bar's end. In
  // a bar from 0 to 215 that applies above 174: a width of 200 gives 20 to 210.
  if (width > bar->right - bar->left - 41) {
    out->left = left;
    out->right = bar->right - 5;
  } else {
    // Centred between margins of 20: in a bar from 0 to 215, a width of 100 gives 20 + (175 - 100)
    // / 2 = 57 in whole numbers, so 57 to 157.
    out->left = left + (right - left - width) / 2;
    out->right = out->left + width;
  }
  // With a bar from 0 to 15 and a text height of 12, the bottom is 27 / 2 = 13 and the top 1.
  out->bottom = (bar->top + bar->bottom + height) / 2;
  out->top = out->bottom - height;
}

void QVNoteWindowMoveLimits(const QSDevRect *window, const QSDevRect *page, QSDevRect *limits) {
  if (!window || !page || !limits) return;
  QSDevRect b = *page;
  // A window that already hangs over the page's edge widens the limits to where it is, so it does
  // not jump when the drag starts. With the page at 0 and the window at -10, the left limit is
  // -10.
  if (window->left < b.left)
    b.left = window->left;
  else if (window->right > b.right)
    b.right = window->right;
  if (window->bottom > b.bottom) b.bottom = window->bottom;
  *limits = b;
}

void QVNoteWindowResizeLimits(const QSDevRect *window, const QSDevRect *page, QSDevRect *limits) {
  if (!window || !page || !limits) return;
  const QSInt32 width = window->right - window->left, height = window->bottom - window->top;
  // Room up to the page's right edge, or the present width if the window already reaches past it.
  // On a page ending at 600, a left edge at 300 allows 300, while one at 100 gives 500, which the
  // clamp below cuts to 432.
  QSInt32 maxWidth = window->right > page->right ? width : page->right - window->left;
  QSInt32 maxHeight = window->bottom > page->bottom ? height : page->bottom - window->top;
  // The least size wins over the page: close to the edge, where only 40 is left, 72 is still
  // allowed.
  maxWidth = std::clamp(maxWidth, kMinSize, kMaxWidth);
  maxHeight = std::clamp(maxHeight, kMinSize, kMaxHeight);
  *limits = QSDevRect{(QSInt16)kMinSize, (QSInt16)kMinSize, (QSInt16)maxWidth, (QSInt16)maxHeight};
}

// Must run before the first note is opened, because the window is created by class name.
void QVNoteWindowRegisterClass(void) { QVViewRegisterClass(&gClass); }

QVView QVPageViewGetAnnotEditView(QVPageView pageView) { return pageView ? pageView->annotEditView : nullptr; }

// Only swaps the pointer; the view that was there before is neither hidden nor destroyed.
void QVPageViewSetAnnotEditView(QVPageView pageView, QVView view) {
  if (pageView) pageView->annotEditView = view;
}

// Shows the note in the page view's one note window, making the window the first time and reusing
// it afterwards. The steps run as one optional group, so an error ends the opening where it stood.
void QVPageViewOpenNoteWindow(QVPageView pv, LymObj annot) {
  if (!pv) return;
  QVTryOptional([&] {
    const QVLongRect frame = WindowFrame(pv, annot);
    QVView view = pv->annotEditView;
    if (view) {
      // A window left from an earlier note is moved to the new place; its note, font and text are
      // replaced below.
      QVViewSetBounds(view, &frame);
    } else {
      view = QVViewNewByClassName("QVTextAnnot", pv, &frame, QVPageViewGetView(pv));
      pv->annotEditView = view;
      if (view) QVViewSetAttribute(view, QVNoteAttrPageView, (QVAttrValue)pv);
    }
    if (!view) return;
    NoteWindow *w = Of(view);
    if (!w) return;
    std::string face;
    QSInt32 charSet = 0;
    ChooseFont(annot, &face, &charSet);
    // The pairs point to locals, so these must live until QVViewSetAttributes returns. The face
    // and size go on to the editor, the other two stay with the window.
    const QVViewAttrPair pairs[] = {{QVNoteAttrAnnot, (QVAttrValue)&annot},
                                    {QVNoteAttrCharSet, charSet},
                                    {QVNoteAttrFace, (QVAttrValue)face.c_str()},
                                    {QVNoteAttrSize, (QVAttrValue)QVAppGetPreference(qvpNotePointSize)}};
    QVViewSetAttributes(view, pairs, (QSInt32)(sizeof pairs / sizeof pairs[0]));
    // Only after the annotation is set: should the editor report the new text as a change,
    // OnTextChanged must store it in this note and not in the one shown before.
    LoadText(w, annot);
    if (!QVViewIsShown(view)) QVViewSetShown(view, 1);
    if (w->editor) {
      QVViewTakeKeyFocus(w->editor);
      // Edit commands such as copy and paste go to the note's text while it is open; closing the
      // window or destroying it takes this back.
      if (QVDoc doc = DocOf(pv)) QVDocSetCommandTargetView(doc, w->editor);
    }
  });
}

// Hides the window but keeps the view, so the next note opened on this page view can use it again.
// The document's window becomes key and commands no longer go to the editor.
void QVPageViewCloseNoteWindow(QVPageView pv) {
  QVView view = pv ? pv->annotEditView : nullptr;
  if (!view) return;
  QSTryIgnore([&] {
    QVViewSetShown(view, 0);
    QVViewSetAttribute(view, QVNoteAttrText, (QVAttrValue) "");
    QVDoc doc = DocOf(pv);
    if (!doc) return;
    if (QVWindow window = QVDocGetWindow(doc)) QVWindowBecomeKey(window);
    QVDocSetCommandTargetView(doc, nullptr);
  });
}

void QVPageViewLoadNoteText(QVPageView pv, LymObj annot) {
  NoteWindow *w = WindowOf(pv);
  // Does nothing without a note window, or when the change came from the window's own typing.
  if (w && !w->storing) QVTryOptional([&] { LoadText(w, annot); });
}

// Turns a device rectangle into view space on the selected note's page and gives it to the window;
// StoreFrame calls this after a move or a resize.
void QVPageViewMoveAnnotEditView(QVPageView pv, const QSDevRect *rect) {
  QVView view = pv ? pv->annotEditView : nullptr;
  if (!view || !rect) return;
  OnSelectedPage page(pv);
  QVLongRect frame{};
  QVPageViewDeviceRect(pv, rect, &frame);
  QVViewSetBounds(view, &frame);
}
