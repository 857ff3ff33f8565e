// Selection servers by type, the one selection of each document, and the
// edit commands that act on it.
#include "qv_selection.h"

#include <cstddef>
#include <map>
#include <vector>

#include "doc_priv.h"
#include "qs_error.h"
#include "qs_notify.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_shell.h"
#include "qv_tool.h"
#include "qv_view.h"

namespace {

// Carries out a document's edit commands, either through its command target view or through its
// selection. Servers register by type; QVDocSetSelection ties a document to one server and its
// data in gSelections, and later calls find that entry through Of and hand the data to the
// server's procedures. While a target view is set, undo, cut, copy, paste, delete and select all
// go to that view's attributes and the selection is left alone. The commands repeat their own
// availability test before acting, so a caller need not ask first.
constexpr QSUns32 kLargestServer = 65535;

// A stored entry has a server that is not null, since QVDocSetSelection refuses a type without
// one; functions below use sel->server untested because of this.
struct Selection {
  QSAtom type = (QSAtom)-1;
  QVSelectionServer server = nullptr;
  void *data = nullptr;
};

std::vector<QVSelectionServer> gServers;  // newest first
std::map<QVDoc, Selection> gSelections;

QSAtom TypeOf(QVSelectionServer s) { return s->GetType(); }

// The pointer holds until the document's entry is erased. A server's procedure may cause that, so
// look the entry up again after such a call.
Selection *Of(QVDoc doc) {
  auto it = gSelections.find(doc);
  return it == gSelections.end() ? nullptr : &it->second;
}

QVView TargetView(QVDoc doc) { return doc ? doc->commandTarget : nullptr; }

// The selection reset to none, then its server told (no notification).
void Reset(QVDoc doc) { gSelections.erase(doc); }

void GiveUp(QVDoc doc, QSBool highlight) {
  Selection *sel = Of(doc);
  if (!sel || !sel->server) return;
  // Copied, because Reset erases the entry. Listeners are told while the selection still stands,
  // the server after it is gone.
  const Selection old = *sel;
  QSBoundaryIgnore([&] { QSNotifyQVDocBeforeClearSelection(doc, (QSInt32)(QSInt16)old.type, old.data); });
  Reset(doc);
  if (old.server->LosingSelection) old.server->LosingSelection(doc, old.data, highlight);
}

bool Attribute(QVDoc doc, QSInt32 attribute) { return QVViewGetAttribute(TargetView(doc), attribute) != 0; }

// Reading a command's attribute tells whether the view can do it; setting the attribute carries it
// out.
void RunAttribute(QVDoc doc, QSInt32 attribute) { QVViewSetAttribute(TargetView(doc), attribute, 0); }

// The test of an action: the action must exist; an empty test allows it.
template <class Test, class Action>
bool Available(Test test, Action action, QVDoc doc, void *data) {
  return action && (!test || test(doc, data));
}

QSAtom Atom(const char *name) { return QSAtomFromString(name); }

// Copy and Cut: the clipboard emptied, the transaction opened, the server's
// procedure run; errors close the transaction as failed and pass on.
template <class Run>
void ClipboardCommand(QVDoc doc, QSInt32 attribute, Run run) {
  // Emptied before the view or the transaction has its turn, so the former contents are gone even
  // if the command then fails.
  QVAppEmptyClipboard();
  if (TargetView(doc)) {
    RunAttribute(doc, attribute);
    return;
  }
  // 0 opens the transaction, 1 closes it as done and 2 as failed. When it does not open, run is
  // not called.
  if (!QVAppClipboardTransaction(0)) return;
  // Stays false when run reports that nothing was done, which closes with 2 like an error but
  // raises nothing.
  bool done = false;
  QSErrorCode code = QSTry([&] { done = run(); });
  (void)QVAppClipboardTransaction(code || !done ? 2 : 1);
  QSRaiseIfError(code);
}

// The document's own server comes first; the clipboard's server is tried when that one cannot
// paste. Null means neither can.
QVSelectionServer PasteTarget(QVDoc doc) {
  QVSelectionServer server = QVDocGetDefaultSelectionServer(doc);
  if (QVSelectionServerCanPaste(server, doc)) return server;
  server = QVAppGetClipboardSelectionServer();
  return QVSelectionServerCanPaste(server, doc) ? server : nullptr;
}

}  // namespace

void QSCALL QVDocRegisterSelectionServer(QVSelectionServer server) {
  // The size is tested before GetType is read, so a record too short to reach the end of
  // HighlightSelection is refused first.
  if (!server ||
      server->size < offsetof(QVSelectionServerRec, HighlightSelection) + sizeof server->HighlightSelection ||
      server->size > kLargestServer || !server->GetType)
    QSRaiseNoReturn(QSErrBadParm);
  const QSAtom type = TypeOf(server);
  for (QVSelectionServer &s : gServers)
    if (TypeOf(s) == type) {
      // The new server takes over the old one's place in the list. Selections already made still
      // point to the old record, which must stay alive for them.
      s = server;
      return;
    }
  gServers.insert(gServers.begin(), server);
}

QVSelectionServer QSCALL QVDocGetSelectionServerByType(QSAtom type) {
  for (QVSelectionServer s : gServers)
    if (TypeOf(s) == type) return s;
  return nullptr;
}

QSBool QSCALL QVDocSetSelection(QVDoc doc, QSAtom type, void *data, QSBool highlight) {
  // Looked up before GiveUp, so an unknown type returns 0 and leaves the old selection as it was.
  QVSelectionServer server = QVDocGetSelectionServerByType(type);
  if (!doc || !server) return 0;
  // The old selection always loses its highlight.
  GiveUp(doc, 1);
  // Stored before GettingSelection runs, so the server can already read the selection from the
  // document; listeners hear of it last.
  gSelections[doc] = {type, server, data};
  if (server->GettingSelection) server->GettingSelection(doc, data, highlight);
  QSBoundaryIgnore([&] { QSNotifyQVDocAfterSetSelection(doc, (QSInt32)(QSInt16)type, data); });
  return 1;
}

QSBool QSCALL QVDocClearSelection(QVDoc doc, QSBool highlight) {
  GiveUp(doc, highlight);
  return 1;
}

namespace {

template <class Change>
QSBool ChangeSelection(QVDoc doc, QSAtom type, void *item, QSBool highlight, Change change) {
  Selection *sel = Of(doc);
  // `change` picks the server field to call, so one body serves adding and removing. An item of
  // another type is refused; it does not start a new selection.
  if (!sel || sel->type != type || !(sel->server->*change)) return 0;
  void *data = (sel->server->*change)(doc, sel->data, item, highlight);
  // The procedure may have dropped the selection, so the entry is looked up afresh before the
  // returned data is stored.
  if ((sel = Of(doc))) sel->data = data;
  QSBoundaryIgnore([&] { QSNotifyQVDocAfterSelectionChange(doc, (QSInt32)(QSInt16)type, data, item); });
  return 1;
}

}  // namespace

QSBool QVDocAddToSelection(QVDoc doc, QSAtom type, void *item, QSBool highlight) {
  return ChangeSelection(doc, type, item, highlight, &QVSelectionServerRec::AddToSelection);
}

QSBool QVDocRemoveFromSelection(QVDoc doc, QSAtom type, void *item, QSBool highlight) {
  return ChangeSelection(doc, type, item, highlight, &QVSelectionServerRec::RemoveFromSelection);
}

QSAtom QSCALL QVDocGetSelectionType(QVDoc doc) {
  Selection *sel = Of(doc);
  return sel ? sel->type : (QSAtom)-1;
}
void *QSCALL QVDocGetSelection(QVDoc doc) {
  Selection *sel = Of(doc);
  return sel ? sel->data : nullptr;
}
void *QVDocGetSelectionIfType(QVDoc doc, QSAtom type) {
  Selection *sel = Of(doc);
  return sel && sel->type == type ? sel->data : nullptr;
}
QVSelectionServer QVDocGetSelectionServer(QVDoc doc) {
  Selection *sel = Of(doc);
  return sel ? sel->server : nullptr;
}

QVSelectionServer QVDocGetDefaultSelectionServer(QVDoc doc) {
  if (QVSelectionServer s = QVDocGetSelectionServer(doc)) return s;
  // With no selection the active tool decides: "SelectGraphics" leads to the "Bitmap" server,
  // anything else to "Text". The result is null when that server is not registered.
  const bool graphics = (QSAtom)QVToolGetType(QVAppGetActiveTool()) == Atom("SelectGraphics");
  return QVDocGetSelectionServerByType(Atom(graphics ? "Bitmap" : "Text"));
}

QSBool QVSelectionServerCanPaste(QVSelectionServer server, QVDoc doc) {
  if (!server || !server->Paste) return 0;
  // A server with Paste but no CanPaste counts as able to paste.
  return server->CanPaste ? server->CanPaste(doc) : 1;
}

void QSCALL QVDocShowSelection(QVDoc doc) {
  Selection *sel = Of(doc);
  if (sel && sel->server->ShowSelection) sel->server->ShowSelection(doc, sel->data);
}

void QVDocRunHighlightSelection(QVDoc doc) {
  Selection *sel = Of(doc);
  if (sel && sel->server->HighlightSelection) sel->server->HighlightSelection(doc, sel->data);
}

QSBool QVDocSelectionKeyDown(QVDoc doc, QSInt32 key, QSInt32 flags) {
  Selection *sel = Of(doc);
  return sel && sel->server->KeyDown ? sel->server->KeyDown(doc, sel->data, key, flags) : 0;
}

QSBool QVDocCanDoSelectionProperties(QVDoc doc) {
  // Refused while a modeless edit window is set, whatever the selection.
  if (QVAppGetModelessEditWindow()) return 0;
  Selection *sel = Of(doc);
  return sel && Available(sel->server->CanProperties, sel->server->Properties, doc, sel->data);
}

void QSCALL QVDocDoSelectionProperties(QVDoc doc) {
  if (!QVDocCanDoSelectionProperties(doc)) return;
  Selection *sel = Of(doc);
  sel->server->Properties(doc, sel->data);
}

void QSCALL QVDocEnumSelection(QVDoc doc, QVSelectionEnumProc proc, void *clientData) {
  Selection *sel = Of(doc);
  if (!sel || !proc) return;
  // A server without EnumSelection has its whole data passed to proc in a single call.
  if (sel->server->EnumSelection)
    sel->server->EnumSelection(doc, sel->data, proc, clientData);
  else
    proc(doc, clientData, sel->data);
}

QSBool QVDocCanCopySelection(QVDoc doc) {
  if (TargetView(doc)) return Attribute(doc, QVTargetAttrCopy);
  Selection *sel = Of(doc);
  return sel && Available(sel->server->CanCopy, sel->server->Copy, doc, sel->data);
}

void QSCALL QVDocCopySelection(QVDoc doc) {
  if (!QVDocCanCopySelection(doc)) return;
  ClipboardCommand(doc, QVTargetAttrCopy, [&] {
    Selection *sel = Of(doc);
    // Held apart from sel, as Copy may change the selection and leave sel dangling.
    QVSelectionServer server = sel->server;
    if (!server->Copy(doc, sel->data)) return false;
    (void)QVAppPutClipboardSelectionType(server);
    return true;
  });
}

QSBool QVDocCanCutSelection(QVDoc doc) {
  if (TargetView(doc)) return Attribute(doc, QVTargetAttrCut);
  Selection *sel = Of(doc);
  return sel && Available(sel->server->CanCut, sel->server->Cut, doc, sel->data);
}

void QVDocCutSelection(QVDoc doc) {
  if (!QVDocCanCutSelection(doc)) return;
  ClipboardCommand(doc, QVTargetAttrCut, [&] {
    Selection *sel = Of(doc);
    QVSelectionServer server = sel->server;
    // A cut that did not happen records nothing and fails the transaction.
    if (!server->Cut(doc, sel->data)) return false;
    // Dropped directly, so neither LosingSelection nor the notification before clearing runs for a
    // cut that succeeded.
    Reset(doc);
    (void)QVAppPutClipboardSelectionType(server);
    return true;
  });
}

QSBool QVDocCanDeleteSelection(QVDoc doc) {
  if (TargetView(doc)) return Attribute(doc, QVTargetAttrDelete);
  Selection *sel = Of(doc);
  return sel && Available(sel->server->CanDelete, sel->server->Delete, doc, sel->data);
}

QSBool QSCALL QVDocDeleteSelection(QVDoc doc) {
  if (TargetView(doc)) {
    // With a target view the result is 1 even when the view cannot delete; without one it is 1
    // only after the server's Delete succeeded.
    if (Attribute(doc, QVTargetAttrDelete)) RunAttribute(doc, QVTargetAttrDelete);
    return 1;
  }
  if (!QVDocCanDeleteSelection(doc)) return 0;
  Selection *sel = Of(doc);
  if (!sel->server->Delete(doc, sel->data)) return 0;
  Reset(doc);
  return 1;
}

QSBool QVDocCanSelectAll(QVDoc doc) {
  if (TargetView(doc)) return Attribute(doc, QVTargetAttrSelectAll);
  QVSelectionServer server = QVDocGetDefaultSelectionServer(doc);
  // The default server is the selection's own when there is one, so the data handed over belongs
  // to it; without a selection the data is null.
  return server && Available(server->CanSelectAll, server->SelectAll, doc, QVDocGetSelection(doc));
}

void QVDocSelectAll(QVDoc doc) {
  if (TargetView(doc)) {
    if (Attribute(doc, QVTargetAttrSelectAll)) RunAttribute(doc, QVTargetAttrSelectAll);
    return;
  }
  if (!QVDocCanSelectAll(doc)) return;
  QVDocGetDefaultSelectionServer(doc)->SelectAll(doc, QVDocGetSelection(doc));
}

QSBool QVDocCanPaste(QVDoc doc) {
  return TargetView(doc) ? Attribute(doc, QVTargetAttrPaste) : PasteTarget(doc) != nullptr;
}

void QVDocPaste(QVDoc doc) {
  if (TargetView(doc)) {
    if (Attribute(doc, QVTargetAttrPaste)) RunAttribute(doc, QVTargetAttrPaste);
    return;
  }
  if (QVSelectionServer target = PasteTarget(doc)) target->Paste(doc);
}

void QVDocDoEditCommand(QVDoc doc, QSInt32 command) {
  if (!doc) return;
  switch (command) {
    case QVEditClose: (void)QVDocCloseViaTable(doc, 0); break;
    case QVEditUndo:
      // Undo goes to the target view alone; without one the command does nothing.
      if (TargetView(doc) && Attribute(doc, 13)) RunAttribute(doc, 13);
      break;
    case QVEditCut: QVDocCutSelection(doc); break;
    case QVEditCopy: QVDocCopySelection(doc); break;
    case QVEditPaste: QVDocPaste(doc); break;
    case QVEditClear: (void)QVDocDeleteSelection(doc); break;
    case QVEditSelectAll: QVDocSelectAll(doc); break;
    default: break;
  }
}

QSBool QVDocIsEditCommandEnabled(QVDoc doc, QSInt32 command) {
  if (!doc) return 0;
  // These cases mirror the tests made by the commands in QVDocDoEditCommand, so the two switches
  // must be changed together.
  switch (command) {
    case QVEditClose: return 1;
    case QVEditUndo: return TargetView(doc) && Attribute(doc, 13);
    case QVEditCut: return QVDocCanCutSelection(doc);
    case QVEditCopy: return QVDocCanCopySelection(doc);
    case QVEditPaste: return QVDocCanPaste(doc);
    case QVEditClear: return QVDocCanDeleteSelection(doc);
    case QVEditSelectAll: return QVDocCanSelectAll(doc);
    default: return 0;
  }
}

// A null view hands the commands back to the selection. The pointer is merely stored, so it must
// be replaced here before the view goes away.
void QVDocSetCommandTargetView(QVDoc doc, QVView view) {
  if (doc) doc->commandTarget = view;
}
QVView QVDocGetCommandTargetView(QVDoc doc) { return TargetView(doc); }

QSBool QVDocIsEditable(QVDoc doc) {
  if (!doc) return 0;
  auto editable = QVAppGetDocProcs()->isEditable;
  // Without an isEditable procedure a document counts as editable.
  return editable ? editable(doc) : 1;
}

void QVDocForgetSelection(QVDoc doc) { GiveUp(doc, 0); }

// The selections are dropped without telling their servers or the listeners.
void QVSelectionServersReset(void) {
  std::vector<QVSelectionServer>().swap(gServers);
  gSelections.clear();
}
