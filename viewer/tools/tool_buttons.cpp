// Tool buttons and the built-in buttons of the tool bar.
#include "qv_tool_buttons.h"

#include <string>
#include <vector>

#include "app_priv.h"
#include "command_procs.h"
#include "doc_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_idle.h"
#include "qv_platform.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_text_edit.h"
#include "tools_priv.h"

// Makes tool buttons, answers questions about them and fills a tool bar with the built-in ones
// from a table. Execute, enabled, marked and help calls go through a button's command procedures,
// and a null button gets a neutral answer. Built-in buttons are created row by row, added to the
// bar and listed in gBuiltIn, from which they are later destroyed together. One exported table of
// procedures reads a button and sets its bar; another lets callers make, set up and destroy
// buttons.
struct QVToolButtonRec {
  QSAtom name = 0;
  void *icon = nullptr;
  QSInt32 commandId = 0;
  QSBool longOnly = 0;
  QSBool separator = 0;
  QVToolBar bar = nullptr;
  QSUns32 flags = QVToolBarShowMain;
  QVCommandProcs procs;
};

namespace {

// Longest help text loaded for a built-in button, without the terminator; the buffer is one
// larger, 151 in all.
constexpr QSInt32 kMaxHelp = 150;

// Holds the built-in buttons until they are destroyed together. QVToolButtonDestroy doesn't take a
// button off this list, so one listed here must not be destroyed on its own.
std::vector<QVToolButton> gBuiltIn;

}  // namespace

QVToolButton QSCALL QVToolButtonNew(QSAtom name, void *icon, QSBool longOnly, QSBool separator) {
  auto *button = new QVToolButtonRec;
  // Covers errors raised while the icon or the command id is fetched. The id is still 0 if its
  // allocation failed, so it is tested before being freed.
  auto undo = QSOnRaise([&] {
    if (button->bar) QVToolBarRemoveButton(button->bar, button);
    if (button->commandId) QVToolButtonFreeCommandId(button);
    delete button;
  });
  button->name = name;
  button->longOnly = longOnly;
  button->separator = separator;
  if (!icon && !separator) icon = QVSysCallGetStandardIcon(QVToolButtonDefaultIcon);
  button->icon = icon;
  button->commandId = QVToolBarAllocateCommandId(button);
  undo.Dismiss();
  return button;
}

void QSCALL QVToolButtonDestroy(QVToolButton button) {
  if (!button) return;
  // Leaving the bar and freeing the command id both need the button's pointer, so the record is
  // deleted last.
  QVToolButtonRemove(button);
  QVToolButtonFreeCommandId(button);
  delete button;
}

void QSCALL QVToolButtonRemove(QVToolButton button) {
  if (!button || !button->bar) return;
  QVToolBar bar = button->bar;
  // Cleared first, so a nested removal of the same button finds no bar and returns; the local copy
  // still reaches the bar.
  button->bar = nullptr;
  QVToolBarRemoveButton(bar, button);
}

QSBool QSCALL QVToolButtonIsSeparator(QVToolButton button) { return button ? button->separator : 0; }
QSAtom QSCALL QVToolButtonGetName(QVToolButton button) { return button ? button->name : (QSAtom)-1; }

void QSCALL QVToolButtonExecute(QVToolButton button) {
  if (!button || !button->procs.Ready()) return;
  // Run works on a copy, so the procedure may destroy the button or change its procedures while it
  // runs.
  const QVCommandProcs procs = button->procs;
  procs.Run();
}

void QSCALL QVToolButtonSetExecuteProc(QVToolButton button, QVMenuExecuteProc proc, void *clientData) {
  if (button) button->procs.SetExecute(proc, clientData);
}

void QSCALL QVToolButtonSetComputeEnabledProc(QVToolButton button, QVMenuComputeEnabledProc proc, void *clientData) {
  if (button) button->procs.SetEnabled(proc, clientData);
}

void QSCALL QVToolButtonSetComputeMarkedProc(QVToolButton button, QVMenuComputeMarkedProc proc, void *clientData) {
  if (button) button->procs.SetMarked(proc, clientData);
}

// A button without an execute procedure is never enabled.
QSBool QSCALL QVToolButtonIsEnabled(QVToolButton button) {
  return button && button->procs.execute ? button->procs.IsEnabled() : 0;
}

QSBool QSCALL QVToolButtonIsMarked(QVToolButton button) { return button ? button->procs.IsMarked() : 0; }

void QSCALL QVToolButtonSetHelpText(QVToolButton button, const char *text) {
  if (button) button->procs.SetHelp(text);
}

const char *QVToolButtonGetHelpText(QVToolButton button) { return button ? button->procs.Help() : nullptr; }

void QSCALL QVToolButtonSetFlags(QVToolButton button, QSUns32 flags) {
  if (button) button->flags = flags;
}
QSUns32 QVToolButtonGetFlags(QVToolButton button) { return button ? button->flags : 0; }
void *QVToolButtonGetIcon(QVToolButton button) { return button ? button->icon : nullptr; }
QSInt32 QVToolButtonGetCommandId(QVToolButton button) { return button ? button->commandId : 0; }
QSBool QVToolButtonGetLongOnly(QVToolButton button) { return button ? button->longOnly : 0; }
QVToolBar QVToolButtonGetToolBar(QVToolButton button) { return button ? button->bar : nullptr; }

namespace {

struct IndexWalk {
  QVToolButton wanted;
  QSInt32 index;
  bool found;
};
// Stops at the wanted button before counting it, so the third button gets index 2.
QSBool QSCALL CountBefore(QVToolButton b, void *data) {
  auto *w = static_cast<IndexWalk *>(data);
  if (b == w->wanted) {
    w->found = true;
    return 0;
  }
  w->index++;
  return 1;
}

}  // namespace

// Walks the application's tool bar, not the one stored in the button. A button that isn't met
// gives the number walked, 20 on a bar of 20.
QSInt32 QVToolButtonGetIndex(QVToolButton button) {
  IndexWalk walk{button, 0, false};
  QVToolBarEnumButtons(QVAppGetToolBar(), CountBefore, &walk);
  return walk.index;
}

namespace {

#define CMD(proc) QVCmd##proc
// A plain button's row: longOnly and separator are 0, and the three procedures get null client
// data.
#define ROW(name, help, icon, flags, exec, enabled, marked) \
  { name, help, icon, flags, 0, 0, exec, nullptr, enabled, nullptr, marked, nullptr }
// Help -1 keeps a separator from having a help string loaded.
#define SEP(name, flags) \
  { name, -1, 0, flags, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr }

// clang-format off
const QVToolButtonTableEntry kButtons[] = {
  ROW("Print", QV_STR_TIP_PRINT, 52, QVToolBarShowSmall, QVCmdPrintButton, QVCmdCanPrint, nullptr),
  SEP("endFileGroup", QVToolBarShowSmall),
  ROW("UseNone", QV_STR_TIP_PAGE_ONLY, 10, QVToolBarShowBoth, QVCmdPageOnly, QVCmdCanChangeViewMode, QVCmdIsPageOnly),
  ROW("UseBookmarks", QV_STR_TIP_SHOW_BOOKMARKS, 11, QVToolBarShowBoth, QVCmdShowBookmarks, QVCmdCanChangeViewMode, QVCmdIsShowingBookmarks),
  ROW("UseThumbs", QV_STR_TIP_SHOW_THUMBS, 12, QVToolBarShowBoth, QVCmdShowThumbs, QVCmdCanChangeViewMode, QVCmdIsShowingThumbs),
  SEP("endPageModeGroup", QVToolBarShowBoth),
  SEP("endToolsGroup", QVToolBarShowBoth),
  ROW("FirstPage", QV_STR_TIP_FIRST_PAGE, 13, QVToolBarShowBoth, QVCmdFirstPage, QVCmdCanGoEarlier, nullptr),
  ROW("PreviousPage", QV_STR_TIP_PREV_PAGE, 14, QVToolBarShowBoth, QVCmdPrevPage, QVCmdCanGoEarlier, nullptr),
  ROW("NextPage", QV_STR_TIP_NEXT_PAGE, 15, QVToolBarShowBoth, QVCmdNextPage, QVCmdCanGoLater, nullptr),
  ROW("LastPage", QV_STR_TIP_LAST_PAGE, 16, QVToolBarShowBoth, QVCmdLastPage, QVCmdCanGoLater, nullptr),
  SEP("endPageNavGroup", QVToolBarShowBoth),
  ROW("GoBack", QV_STR_TIP_GO_BACK, 8, QVToolBarShowBoth, QVCmdGoBack, QVCmdCanGoBack, nullptr),
  ROW("GoForward", QV_STR_TIP_GO_FORWARD, 9, QVToolBarShowBoth, QVCmdGoForward, QVCmdCanGoForward, nullptr),
  SEP("endPageStackGroup", QVToolBarShowBoth),
  ROW("Zoom100", QV_STR_TIP_ACTUAL_SIZE, 17, QVToolBarShowBoth, QVCmdActualSize, QVCmdUsable, nullptr),
  ROW("FitPage", QV_STR_TIP_FIT_PAGE, 18, QVToolBarShowBoth, QVCmdFitPageButton, QVCmdUsable, QVCmdIsFitPage),
  ROW("FitVisible", QV_STR_TIP_FIT_WIDTH, 19, QVToolBarShowBoth, QVCmdFitWidthButton, QVCmdUsable, QVCmdIsFitWidthButton),
  SEP("endZoomGroup", QVToolBarShowBoth),
  ROW("FindDialog", QV_STR_TIP_FIND, 20, QVToolBarShowMain, QVCmdFind, QVCmdCanFind, nullptr),
  SEP("endDialogGroup", QVToolBarShowMain),
  {nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

}  // namespace

// The table ends with a row whose name is null, which a walk over it has to test for.
const QVToolButtonTableEntry *QVToolBarBuiltInTable(void) { return kButtons; }

QVToolButton QVToolBarAddButtonFromRow(QVToolBar bar, const QVToolButtonTableEntry *row, QSBool before,
                                       QVToolButton other) {
  // Icon 0 becomes null, which QVToolButtonNew replaces with the default icon unless the row is a
  // separator.
  void *icon = row->icon ? QVSysCallGetStandardIcon(row->icon) : nullptr;
  QVToolButton button = QVToolButtonNew(QSAtomFromString(row->name), icon, row->longOnly, row->separator);
  // Until the bar has taken the button, an error destroys it together with its command id.
  auto undo = QSOnRaise([&] { QVToolButtonDestroy(button); });
  QVToolButtonSetExecuteProc(button, row->execute, row->executeData);
  QVToolButtonSetComputeEnabledProc(button, row->computeEnabled, row->enabledData);
  QVToolButtonSetComputeMarkedProc(button, row->computeMarked, row->markedData);
  if (row->help != -1) {
    char help[kMaxHelp + 1] = {0};
    QVSysLoadString(row->help, help, sizeof help);
    QVToolButtonSetHelpText(button, help);
  }
  QVToolButtonSetFlags(button, row->flags);
  // Room is made before the button goes on the bar, so the push_back below needs no memory and
  // can't fail, leaving a button on the bar that the list doesn't know.
  gBuiltIn.reserve(gBuiltIn.size() + 1);
  QVToolBarAddButton(bar, button, before, other);
  undo.Dismiss();
  gBuiltIn.push_back(button);
  return button;
}

void QVToolBarAddBuiltInButtons(QVToolBar bar) {
  if (!bar) return;
  // Each new button is the reference for the next, starting from none, so the rows are chained in
  // table order.
  QVToolButton previous = nullptr;
  for (const QVToolButtonTableEntry *row = kButtons; row->name; ++row)
    previous = QVToolBarAddButtonFromRow(bar, row, 0, previous);
}

void QVToolBarDestroyBuiltInButtons(void) {
  std::vector<QVToolButton> buttons;
  // Emptying the list first means a second or nested call finds nothing to destroy.
  buttons.swap(gBuiltIn);
  for (QVToolButton b : buttons) QVToolButtonDestroy(b);
}

namespace {

QSUns32 QSCALL ProcGetFlags(QVToolButton b) { return QVToolButtonGetFlags(b); }
QSAtom QSCALL ProcGetName(QVToolButton b) { return QVToolButtonGetName(b); }
QSInt32 QSCALL ProcGetCommand(QVToolButton b) { return QVToolButtonGetCommandId(b); }
// Sets the link that QVToolButtonRemove relies on; without it a button would be deleted without
// being taken off its bar.
void QSCALL ProcSetToolBar(QVToolButton b, QVToolBar bar) {
  if (b) b->bar = bar;
}

const QVToolButtonProcs kProcs = {sizeof(QVToolButtonProcs), ProcGetFlags, ProcGetName, ProcGetCommand, ProcSetToolBar};

// The last two arguments are ignored. The button is neither long-only nor a separator, so a null
// icon gets the default one.
QVToolButton QSCALL ExtNew(QSAtom name, QVBitmap icon, void *, void *) { return QVToolButtonNew(name, icon, 0, 0); }
void QSCALL ExtSetFlags(QVToolButton b, QSUns32 flags) { QVToolButtonSetFlags(b, flags); }
void QSCALL ExtSetExecute(QVToolButton b, QVToolButtonExecProc proc, void *data) {
  QVToolButtonSetExecuteProc(b, proc, data);
}
void QSCALL ExtDestroy(QVToolButton b) { QVToolButtonDestroy(b); }

const QVExternalButtonProcs kExternal = {sizeof(QVExternalButtonProcs), ExtNew, ExtSetFlags, ExtSetExecute, ExtDestroy};

}  // namespace

// Both tables are static constants, so callers may keep the pointers and must not free them.
const QVToolButtonProcs *QVToolButtonGetProcs(void) { return &kProcs; }
const QVExternalButtonProcs *QVToolButtonGetExternalProcs(void) { return &kExternal; }
