// Changes made through the bookmark pane other than moves: the in-place
// title editor, new bookmarks, destinations and the end of the properties
// dialog.
#include <cstring>
#include <string>

#include "bookmark_pane_priv.h"
#include "pd_action.h"
#include "pd_dest.h"
#include "pd_model.h"
#include "qs_atom.h"
#include "qv_action_handlers.h"
#include "qv_app.h"
#include "qv_doc_commands.h"
#include "qv_link_handlers.h"
#include "qv_pageview.h"
#include "qv_string_ids.h"
#include "qv_toolbar.h"
#include "qv_prefs.h"
#include "qs_mem.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_sys.h"
#include "qv_try.h"
#include "qv_view.h"
#include "qv_window.h"

using namespace qvbm;

namespace {

constexpr QSInt32 kTitleLimit = 128;

// kNullType stands for "no action": it is remembered when a bookmark is given an invalid action,
// and new bookmarks then get none.
constexpr QSAtom kNullType = 12, kGoTo = 280, kGoToRemote = 281;

bool gPropertiesEdit;
PDBookmark gPropertiesBookmark;
QSAtom gRememberedType = kGoTo;

// The creation data of the platform's "QVTextEdit" view.
struct TextEditArgs {
  QSInt32 reserved;
  QSInt16 multiLine;
  QSInt16 readOnly;
};

// The text box of the edit row with its right edge at the visible right.
QVLongRect EditorBounds(QVBookmarkPane pane, const QVLongRect &text) {
  // The row's own rectangle ends at the constant kRight whatever the view's width is, so the
  // editor takes its right edge from the visible bounds.
  QVLongRect visible{};
  QVViewGetBounds(pane->view, &visible);
  QVLongRect r = text;
  r.right = visible.right;
  return r;
}

// Works in content coordinates and does nothing without a selection. With a row height of 20, a
// visible range of 0 to 210 and a bottom margin of 10, selecting row 10 gives bottom 220, which is
// past 200, so the view scrolls to 0 + 220 + 10 - 210 = 20 and stays aligned to whole rows.
void ScrollSelectionIntoView(QVBookmarkPane pane) {
  const QSInt32 first = QVBookmarkPaneFirstSelectedRow(pane, 3);
  if (first == -1) return;
  const QSInt32 last = QVBookmarkPaneLastSelectedRow(pane, 3);
  const QSInt32 top = first * pane->rowHeight, bottom = (last + 1) * pane->rowHeight;
  QVLongRect visible{};
  QVViewGetBounds(pane->view, &visible);
  const QSInt32 t = visible.top, b = visible.bottom;
  if (b - pane->bottomMargin < bottom)
    QVViewScrollTo(pane->view, 0, t + bottom + pane->bottomMargin - b);
  else if (top < t)
    QVViewScrollTo(pane->view, 0, top);
}

// A go-to action to the source's current view with the default fit and
// zoom inheritance.
LymObj CurrentViewAction(QVDoc target, QVDoc source) {
  const char *fit = reinterpret_cast<const char *>(QVAppGetPreference(qvpDefaultFitType));
  const QSAtom fitAtom = QSAtomFromString(fit && *fit ? fit : "XYZ");
  return QVPageViewMakeDestAction(target, source, fitAtom, QVAppGetPreference(qvpDefaultInheritZoom) != 0);
}

}  // namespace

PDBookmark qvbm::PropertiesBookmark() { return gPropertiesEdit ? gPropertiesBookmark : LymObjGetNull(); }

QSBool QVBookmarkPropertiesEditInProgress(void) { return gPropertiesEdit; }

void QVBookmarkSetPropertiesEdit(QSBool open, PDBookmark bookmark) {
  gPropertiesEdit = open != 0;
  gPropertiesBookmark = open ? bookmark : LymObjGetNull();
}

void qvbm::EndTitleEdit(QVBookmarkPane pane) {
  // Hidden, not destroyed, so the next edit can reuse it. A change reported during the hide still
  // passes the editing test in QVBookmarkPaneCommitTitle; one reported after editing is 0 is
  // ignored.
  if (pane->titleEdit) QVViewSetShown(pane->titleEdit, 0);
  pane->editRow = -1;
  pane->editing = 0;
  QVWindowBecomeKey(QVDocGetWindow(pane->doc));
  QVDocSetCommandTargetView(pane->doc, nullptr);
}

void qvbm::MoveTitleEdit(QVBookmarkPane pane) {
  if (!pane->titleEdit) return;
  QVTryOptional([&] {
    QVLongRect text{};
    QVBookmarkPaneGetRowRects(pane, pane->editedBookmark, pane->editRow, nullptr, nullptr, &text);
    const QVLongRect bounds = EditorBounds(pane, text);
    QVViewSetBounds(pane->titleEdit, &bounds);
  });
}

// Refuses a second edit while editRow is set; EndTitleEdit must run first. The title is converted
// to host text, put into the editor and selected, and from then on QVBookmarkPaneCommitTitle
// writes changes back.
void QVBookmarkPaneBeginTitleEdit(QVBookmarkPane pane, QSInt32 row, PDBookmark bookmark, const QVLongRect *text) {
  if (!pane || pane->editRow != -1) return;
  pane->editRow = row;
  pane->editedBookmark = bookmark;
  pane->anchorRow = row;
  pane->anchorBookmark = bookmark;
  pane->selectedCount = 1;
  ScrollSelectionIntoView(pane);
  // Taken after the scroll, which can set the horizontal offset to 0 and so move the visible right
  // edge.
  const QVLongRect bounds = EditorBounds(pane, *text);
  QVTryOptional([&] {
    const QSInt32 n = PDBookmarkGetTitle(bookmark, nullptr, 0);
    auto *raw = static_cast<char *>(QSMemAlloc((QSUns32)n + 1));
    if (!raw) return;
    auto freeRaw = QSScopeExit([&] { QSMemFree(raw); });
    const QSInt32 got = n > 0 ? PDBookmarkGetTitle(bookmark, raw, n + 1) : 0;
    QSUns32 codePage = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(raw);
    // The first call has no buffer and measures; the string takes the larger of both lengths and
    // is then cut to what was written, or to nothing if the conversion reports 0 or less.
    const QSInt32 need = PDTextToHost(bytes, got, &codePage, nullptr, 0);
    std::string title((size_t)(need > got ? need : got), '\0');
    const QSInt32 written = PDTextToHost(bytes, got, &codePage, title.data(), (QSInt32)title.size());
    title.resize((size_t)(written > 0 ? written : 0));
    if (!pane->titleEdit) {
      TextEditArgs args{};
      // Read when the view is created and kept while it is reused; QVBookmarkPaneSetDoc destroys
      // the editor, so another document gets its own check.
      args.readOnly = QVDocHasPermission(pane->doc, kPermChange) ? 0 : 1;
      pane->titleEdit = QVViewNewByClassName("QVTextEdit", &args, &bounds, pane->view);
      if (pane->titleEdit) {
        QVBookmarkPaneUpdateMetrics(pane);
        const QVViewAttrPair pairs[] = {{QVTextEditAttrFace, (QVAttrValue)pane->fontFace},
                                        {QVTextEditAttrSize, pane->fontSize},
                                        {QVTextEditAttrStyle, pane->fontStyle},
                                        {QVTextEditAttrLimit, kTitleLimit},
                                        {QVTextEditAttrChangeProc, (QVAttrValue)QVBookmarkPaneCommitTitle},
                                        {QVTextEditAttrChangeData, (QVAttrValue)pane}};
        QVViewSetAttributes(pane->titleEdit, pairs, 6);
      }
    } else {
      QVViewSetBounds(pane->titleEdit, &bounds);
    }
    if (QVView edit = pane->titleEdit) {
      QVViewSetAttribute(edit, QVTextEditAttrText, (QVAttrValue)title.c_str());
      QVViewSetAttribute(edit, QVTargetAttrSelectAll, 1);
      if (!QVViewIsShown(edit)) QVViewSetShown(edit, 1);
      QVViewTakeKeyFocus(edit);
      QVDocSetCommandTargetView(pane->doc, edit);
    }
  });
  QVDocSetSelection(pane->doc, kEditBookmarkAtom, pane, 0);
  // Set last: filling in the text above may report a change, and QVBookmarkPaneCommitTitle ignores
  // it while editing is still 0.
  pane->editing = 1;
}

void QSCALL QVBookmarkPaneCommitTitle(QVView edit, void *data) {
  auto *pane = static_cast<QVBookmarkPane>(data);
  if (!pane || !pane->editing) return;
  auto *text = reinterpret_cast<char *>(QVViewGetAttribute(edit, QVTextEditAttrText));
  if (!text) return;
  auto freeText = QSScopeExit([&] { QSMemFree(text); });
  const auto n = (QSInt32)std::strlen(text);
  const QSUns32 codePage = PDGetHostCodePage();
  const QSInt32 m = PDTextFromHost(codePage, text, n, nullptr, 0);
  auto *buffer = static_cast<unsigned char *>(QSMemAlloc((QSUns32)m + 2));
  if (!buffer) return;
  auto freeBuffer = QSScopeExit([&] { QSMemFree(buffer); });
  QVTryOptional([&] {
    QSInt32 length = PDTextFromHost(codePage, text, n, buffer, m + 2);
    if (length > m + 2) length = m + 2;
    // With busyCount above 0, OnOutlineChange answers the title change by dropping the anchor
    // instead of laying out and redrawing the pane for each reported change.
    Busy busy(pane);
    PDBookmarkSetTitle(pane->editedBookmark, reinterpret_cast<const char *>(buffer), length);
  });
}

PDBookmark QVBookmarkPaneInsertBookmark(QVBookmarkPane pane, const char *title, LymObj action) {
  PDBookmark made = LymObjGetNull();
  // Read before QVDocClearSelection below, which would leave no selected row to insert after.
  QSInt32 r = QVBookmarkPaneFirstSelectedRow(pane, 3);
  Busy busy(pane);
  const bool ok = Reported(pane, [&] {
    PDBookmark target = r != -1 ? QVBookmarkPaneGetRowBookmark(pane, r) : LymObjGetNull();
    QVDocClearSelection(pane->doc, 1);
    const QSInt32 rows = PDBookmarkGetCount(pane->root);
    PDBookmark fresh;
    if (r != -1) {
      fresh = PDBookmarkAddNewSibling(target, title);
    } else if (rows > 0) {
      // Without a selection the last visible row serves as target, so the new bookmark joins that
      // row's level, which need not be the top one.
      r = rows - 1;
      target = QVBookmarkPaneGetRowBookmark(pane, r);
      fresh = PDBookmarkAddNewSibling(target, title);
    } else {
      fresh = PDBookmarkAddNewChild(pane->root, title);
    }
    made = fresh;
    PDBookmarkSetAction(fresh, action);
    pane->anchorRow = -1;
    QVBookmarkPaneLayout(pane);
    if (r == -1) {
      QVViewInvalidate(pane->view);
    } else {
      const QVLongRect below{0, r * pane->rowHeight + 4, 32000, 32000};
      QVViewInvalidateRect(pane->view, &below);
    }
    // The sibling comes after the rows counted below the target: with the target in row 3 and a
    // count of 2 it lands in row 3 + 2 + 1 = 6. In an outline that was empty r is still -1 and the
    // row is 0.
    const QSInt32 row = r == -1 ? 0 : r + PDBookmarkGetCount(target) + 1;
    QVLongRect text{};
    QVBookmarkPaneGetRowRects(pane, fresh, row, nullptr, nullptr, &text);
    QVBookmarkPaneBeginTitleEdit(pane, row, fresh, &text);
  });
  return ok ? made : LymObjGetNull();
}

QSAtom QVBookmarkGetRememberedActionType(void) { return gRememberedType; }

void QVBookmarkPaneApplyAction(QVDoc doc, PDBookmark bookmark, LymObj action) {
  // The dialog may end after the pane was closed: then nothing changes.
  QVBookmarkPane pane = QVDocGetBookmarkPaneRec(doc);
  if (!pane) return;
  Busy busy(pane);
  Reported(pane, [&] {
    // The bookmark may have been deleted while the dialog was open.
    if (!Valid(bookmark)) return;
    PDBookmarkSetAction(bookmark, action);
    QSAtom type = PDActionIsValid(action) ? PDActionGetSubtype(action) : kNullType;
    if (type == kGoTo || type == kGoToRemote) {
      PDViewDestination dest = PDDocResolveNamedDest(PDActionGetDest(action), QVDocGetPDDoc(doc));
      QSAtom fit = 0;
      QSFixed zoom = 0;
      PDViewDestGetAttr(dest, nullptr, &fit, nullptr, &zoom);
      QVAppSetPreference(qvpDefaultFitType, (QVPrefValue)QSAtomGetString(fit));
      // Zoom matters just for XYZ; another fit leaves the inherit preference as it was. A zoom of
      // 0 or unspecified means the reader's zoom is kept.
      if (fit == PDFitXYZ) QVAppSetPreference(qvpDefaultInheritZoom, zoom == 0 || zoom == PDDestUnspecified ? 1 : 0);
      // Both go-to kinds are remembered as kGoTo, since a new bookmark is built from the current
      // view for either.
      type = kGoTo;
    }
    gRememberedType = type;
  });
}

void QVBookmarkPaneNewBookmark(QVBookmarkPane pane, const char *title) {
  if (!pane || !pane->doc) return;
  LymObj action = LymObjGetNull();
  const bool made = Reported(pane, [&] {
    const QSAtom type = gRememberedType;
    // Leaves action null but still counts as success, so the bookmark is inserted without an
    // action; an error skips the insertion.
    if (type == kNullType) return;
    QVActionHandler handler = QVAppGetActionHandlerByType(type);
    if (type == kGoTo || type == kGoToRemote || !handler || !QVActionHandlerIsUserChoosable(handler)) {
      action = CurrentViewAction(pane->doc, pane->doc);
      return;
    }
    action = PDActionNew(QVDocGetPDDoc(pane->doc), type);
    QVDocInitNewAction(pane->doc, action);
  });
  if (made) (void)QVBookmarkPaneInsertBookmark(pane, title, action);
}

void QVDocNewBookmarkCmd(QVDoc doc) {
  constexpr QSInt32 kNewTitle = QV_STR_UNTITLED, kCopy = 544, kPaste = 545, kSelectAll = 547;
  if (!doc) return;
  QVDocSetViewMode(doc, QVViewModeBookmarks);
  QVBookmarkPane pane = QVDocGetBookmarkPaneRec(doc);
  if (!pane) return;
  char title[256] = {0};
  QVSysLoadString(kNewTitle, title, sizeof title);
  if (!title[0]) return;
  // Selected text becomes the title: copied now, pasted into the new
  // bookmark's title editor.
  bool copied = false;
  // The copy has to come first: inserting the bookmark clears the document's selection.
  if (QVDocGetSelectionType(doc) == QSAtomFromString("Text") && QVAppIsEditCommandEnabled(kCopy)) {
    (void)QVAppDoEditCommand(kCopy);
    copied = true;
  }
  QVBookmarkPaneNewBookmark(pane, title);
  // The editor opened with its whole text selected, so the paste replaces the default title.
  if (copied && QVAppIsEditCommandEnabled(kPaste)) {
    (void)QVAppDoEditCommand(kPaste);
    (void)QVAppDoEditCommand(kSelectAll);
  }
}

void QVBookmarkPaneSetDestination(QVBookmarkPane pane, QVPageView pageView) {
  if (!pane || !pane->doc) return;
  const QSInt32 r = QVBookmarkPaneFirstSelectedRow(pane, 3);
  if (r == -1) return;
  Busy busy(pane);
  Reported(pane, [&] {
    const LymObj action = CurrentViewAction(pane->doc, pageView ? QVPageViewGetQVDoc(pageView) : nullptr);
    // Without a destination the bookmark keeps the action it had.
    if (!PDActionIsValid(action)) return;
    PDBookmarkSetAction(QVBookmarkPaneGetRowBookmark(pane, r), action);
  });
}

// An unchanged record is skipped, which also leaves the remembered type and the fit preferences
// alone.
void QVBookmarkPaneApplyEditedAction(PDBookmark bookmark, QVBookmarkPropsEdit *record) {
  if (!record || !record->request.changed) return;
  QVBookmarkPaneApplyAction(record->request.doc, bookmark, record->request.currentAction);
}

// Takes ownership of the record. The editing state is cleared before the toolbar is updated, so
// Editable no longer counts the dialog as open, and the action is applied before anything is freed
// because it is read from the record. The first request is embedded in the record, so just the
// requests chained after it are freed separately. Returns 0 when accepted, 1 otherwise.
QSInt16 QVBookmarkEndPropertiesEdit(QVDoc, QVBookmarkPropsEdit *record, QSBool accepted) {
  QVAppSetModelessEditWindow(nullptr);
  QVBookmarkSetPropertiesEdit(0, LymObjGetNull());
  QVToolBarUpdateButtonStates();
  if (record) {
    if (accepted) QVBookmarkPaneApplyEditedAction(record->bookmark, record);
    QVActionRequestFreeChain(record->request.next);
    QSMemFree(record);
  }
  return accepted ? 0 : 1;
}

// The request passed here must be the one embedded in a QVBookmarkPropsEdit, as its first member;
// the cast depends on that.
void QSCALL QVBookmarkEndPropertiesEditProc(QVDoc doc, QVActionRequest *request, QSInt16 accepted) {
  (void)QVBookmarkEndPropertiesEdit(doc, reinterpret_cast<QVBookmarkPropsEdit *>(request), accepted != 0);
}
