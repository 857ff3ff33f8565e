// What the application core keeps of a viewer document, and the procedures
// through which it asks the document code to act on one.
#ifndef QV_DOC_PRIV_H
#define QV_DOC_PRIV_H

#include <cstddef>
#include <string>
#include <vector>

#include "pd_doc.h"
#include "pd_model.h"
#include "qs_atom.h"
#include "qv_doc.h"
#include "qv_types.h"

struct QVDocRec {
  PDDoc pdDoc;
  QSBool dead;
  QSBool defaultKind;  // lives in its own document window (kind "default")
  QSUns32 useTime;     // idle ticks when last activated
  // Opened with Ctrl and Shift held: the document's own viewing rules
  // (page actions, transitions) are ignored.
  QSBool ignoreViewerPrefs;
  QSBool performingAction;  // set while page actions run
  QSInt16 loadState;        // nonzero while the file is still arriving
  QVPageView pageView;      // the page view showing the document, or none
  QSBool justOpened;        // opened since the view history last recorded it

  // The document code's parts (zero for records the tests make).
  const QVDocWindowType *type;     // how the document got its windows
  void *initialWindow;             // what the type's OpenDocument handed over
  QVDocOpenParams params;          // copy of the opener's (size 0: none)
  QVExternalWindowDesc *external;  // own copy for "EXTERNAL" documents
  bool hasTempTitle;
  std::string tempTitle;
  QVMenuItem windowMenuItem;
  std::vector<QVWindow> windows;  // the first is the document's window
  QSInt32 windowUIMode;           // 2: window controls hidden
  bool viewerPrefsLoaded;
  QSBool viewerPrefs[QVDocPrefCount];
  QSBool opening;            // from creation until the open has finished
  QSBool hiddenForResize;    // the open hid the window to size it
  QSBool replacedInPlace;    // took another document's window
  QVViewHistory ownHistory;  // documents of other types
  // The document view's splitter and navigation pane, none while no view
  // shows them; the splitter position the pane reopens at.
  QVView splitterView;
  QVView navPane;
  QSInt16 splitterPos;
  // The panes and the external view, as their classes report them.
  QVView bookmarkPane;
  QVView thumbPane;
  QVView externalView;
  QVView commandTarget;  // takes the document's keys while set

  // Saving: the views let go of the document while a linearized save
  // rewrites its file, and take it back with this state afterwards.
  QSBool viewsDetachedForSave;
  QVViewState savedViewState;
  bool wasFront;
  bool dropTempTitle;  // the save gives the document a file of its own
  bool hasClientName;
  std::string clientName;

  // The status line shown last: two values (0 0: the page size), text, icon.
  QSInt32 statusValue1, statusValue2;
  bool hasStatusText;
  std::string statusText;
  void *statusIcon;
  QSInt16 allFontsListed;  // the fonts of every page are in the fonts list
  QSInt32 extractCount;    // documents extracted from this one

  // Owners of modal dialogs while the document is shown in another
  // program's window; pushes beyond the nine are counted as refused.
  QSInt16 modalOwnerCount;
  QVPlatWindow modalOwners[9];
  QSInt32 modalOwnersRefused;
};

// Set by the document code; empty entries close nothing and rebuild
// nothing.
typedef struct QVAppDocProcs {
  // Closes through the (possibly replaced) close slot; true when it closed.
  QSBool (*close)(QVDoc doc, QSBool noSave);
  // The page view rebuilds its annotation list (a handler was replaced).
  void (*rebuildAnnotList)(QVDoc doc);
  // Brings the document's first window to the front.
  void (*bringToFront)(QVDoc doc);
  // Whether the document's page view sits in an embedded view; whether its
  // catalog asks to hide the window's controls ("HideWindowUI").
  QSBool (*isEmbedded)(QVDoc doc);
  QSBool (*hidesWindowUI)(QVDoc doc);
  // Tells the user of an error of the document (class as for the alerts);
  // empty: the error's alert.
  void (*reportError)(QVDoc doc, QSErrorCode code, QSInt32 errorClass);
  // Whether the document is shown full screen.
  QSBool (*isFullScreen)(QVDoc doc);
  // The document's selection server draws its highlight over the page
  // being drawn.
  void (*highlightSelection)(QVDoc doc);
  // Shows the errors collected while the document was opened.
  void (*reportOpenErrors)(QVDoc doc);
  // Clears the document's selection.
  void (*clearSelection)(QVDoc doc);
  // The type and data of the document's selection (none: no selection);
  // makes data of that type its selection, highlighted when asked.
  QSAtom (*getSelectionType)(QVDoc doc);
  void *(*getSelection)(QVDoc doc);
  void (*setSelection)(QVDoc doc, QSAtom type, void *data, QSBool highlight);
  // A boolean of the document's viewer preferences ("HideMenubar" and the
  // like), false when absent.
  QSBool (*getViewerPref)(QVDoc doc, QSAtom key);
  // The document in the middle of being opened, or none.
  QVDoc (*getDocBeingOpened)(void);
  // The views of the document's thumbnail and bookmark panes, or none.
  QVView (*getThumbPaneView)(QVDoc doc);
  QVView (*getBookmarkPaneView)(QVDoc doc);
  // The document's progress monitor, its page view stored as the client
  // data.
  PDProgressMonitor (*getProgressMonitor)(QVDoc doc, QVPageView *pageView);
  // Opens the document of a file again for the view history (the title is
  // the temporary one, or none; inWindowOf asks for that document's
  // window); an open document of the file comes back as it is. Raises what
  // failed.
  QVDoc (*reopen)(QSPathName path, QSFileSys fileSys, const char *title, QVDoc inWindowOf);
  // The document's own title into the buffer; false when it has none.
  QSBool (*getOwnTitle)(QVDoc doc, char *buffer, QSInt32 size);
  // The pane and window fields of a view state (those of the document's
  // window, not of its page view): reading leaves hasFrame clear; applying
  // uses what the flags say.
  void (*readWindowState)(QVDoc doc, struct QVViewState *state);
  void (*applyWindowState)(QVDoc doc, const struct QVViewState *state);
  // The status line recomputed when its second value equals the filter (0:
  // any); the page view then shows it (QVPageViewSetStatus).
  void (*updateStatus)(QVDoc doc, QSInt32 filter);
  // The document's status-click procedure, when it has one, with its data.
  void (*statusClick)(QVDoc doc);
  // Inserts the dropped files after the page.
  void (*insertFiles)(QVDoc doc, QVDropHandle drop, QSInt32 count, QSInt32 pageNum);
  // Whether the document grants every bit of the mask; empty: the model
  // document's permissions decide.
  QSBool (*hasPermission)(QVDoc doc, QSUns32 mask);
  // Whether annotations, links, bookmarks and notes may be changed; empty:
  // true.
  QSBool (*isEditable)(QVDoc doc);
} QVAppDocProcs;
// Whether the opener's record covers the field.
#define QVDOC_HAS(params, field) \
  ((params) && (params)->size >= offsetof(QVDocOpenParams, field) + sizeof((params)->field))

// The document code's module state: the finish-open nesting depth, whether
// the view history is re-opening a document, the document whose full-screen
// decision runs.
QSInt16 &QVDocFinishDepth(void);
QSBool QVDocHistoryNavigating(void);
QVDoc QVDocBeingOpened(void);
// The final close of a document whose open failed after it was made: its
// model document is not released (the opener does that).
void QVDocDestroyKeepingPDDoc(QVDoc doc);
// Opens a closed file again for the view history, in the window of
// inWindowOf when given.
QVDoc QVDocReopenForHistory(QSPathName path, QSFileSys fileSys, const char *title, QVDoc inWindowOf);
// The title again (after a save): window, type, Window menu; a document
// of the default type is noted in the recent-file list.
void QVDocRetitle(QVDoc doc);
// The save hooks of a document (notifications 56 and 33).
void QVDocRegisterSaveHooks(QVDoc doc);
void QVDocUnregisterSaveHooks(QVDoc doc);
// The pane and window parts of a view state (document procedures).
void QVDocReadWindowState(QVDoc doc, struct QVViewState *state);
void QVDocApplyWindowState(QVDoc doc, const struct QVViewState *state);
// A note of a language string with the document as the alert's owner.
QSInt16 QVDocAlertNoteById(QVDoc doc, QSInt32 number);
// The status-line and window-state document procedures (start-up).
void QVDocInstallStatusProc(void);
// Fills the document's layer slots of the "QuilView" table (before it is
// served; entries set by others stay).
void QVDocServeViewerSlots(void);
// Forgets the document code's module state and types (tests).
void QVDocOpenResetState(void);

// The document procedures' answers (false, or the error's alert).
QSBool QVDocIsEmbedded(QVDoc doc);
QSBool QVDocHidesWindowUI(QVDoc doc);
QSBool QVDocIsFullScreen(QVDoc doc);
void QVDocHighlightSelection(QVDoc doc);
void QVDocReportOpenErrors(QVDoc doc);
QSBool QVDocViewerPref(QVDoc doc, const char *key);
QVDoc QVAppDocBeingOpened(void);
// The document procedures set now (empty entries where none are set).
const QVAppDocProcs *QVAppGetDocProcs(void);
void QVAppBringDocToFront(QVDoc doc);
void QVAppSetDocProcs(const QVAppDocProcs *procs);

// The notification procedures that keep the active tool, the tool bar and
// the modal stack in step with the documents (registered by the
// application's creation).
void QVAppRegisterDocNotifications(void);
void QVAppUnregisterDocNotifications(void);

#endif
