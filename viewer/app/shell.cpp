// Forwarders to the shell's application table, the tool-bar, security and
// region entries that have defaults, and the automation lock.
#include "qv_shell.h"

#include "app_priv.h"
#include "qs_mem.h"
#include "qs_text.h"
#include "qv_sys.h"

namespace {

// The table is fetched afresh for every lookup and no entry is cached in this file. Callers test
// the entry they get and fall back to a default when it is null.
const QVShellProcs *Shell() { return QVAppGetPlatProcs(); }
#define SHELL_ENTRY(field) QV_PLAT_ENTRY(Shell(), QVShellProcs, field)

// A poll procedure from a getter entry, or none with its data cleared.
template <class Getter>
QVPollProc CallPollGetter(Getter get, void **clientData) {
  void *scratch = nullptr;
  // A caller that has no use for the data may pass null; the scratch pointer then takes its place,
  // so the getter is handed a valid address either way. The data is cleared before the getter
  // runs, so a missing getter leaves null rather than a stale value.
  if (!clientData) clientData = &scratch;
  *clientData = nullptr;
  return get ? get(clientData) : nullptr;
}

QSBool QSCALL NeverStop(void *) { return 0; }

}  // namespace

QSInt32 QVAppCallQuit(void) {
  auto quit = SHELL_ENTRY(QuitApplication);
  return quit ? quit() : 0;
}

QSBool QVAppIsModal(void) {
  auto busy = SHELL_ENTRY(IsBusy);
  // Comparing with zero before the cast gives a plain 0 or 1, so no nonzero answer can be lost if
  // QSBool is narrower than the entry's result.
  return busy ? (QSBool)(busy() != 0) : 0;
}

QSAtom QVAppGetName(void) {
  auto get = SHELL_ENTRY(GetAppNameAtom);
  return get ? get() : QSAtomNull;
}

QSInt32 QVAppOpenHelpDoc(QSInt32 helpDoc) {
  auto open = SHELL_ENTRY(OpenHelpDoc);
  return open ? open(helpDoc) : 0;
}

QVDoc QVAppGetActiveDocFallback(void *given) {
  auto get = SHELL_ENTRY(GetActiveDocFallback);
  return get ? get(given) : nullptr;
}

void QVAppGetLanguage(char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return;
  // Without the entry the buffer is left as it was, so the caller must preset it, as ReadLanguage
  // does by zeroing its own. With the entry, the last byte is overwritten so that the text ends
  // inside the buffer even if the platform filled it.
  if (auto get = SHELL_ENTRY(GetLanguageCode)) {
    get(buffer, size);
    buffer[size - 1] = 0;
  }
}

void QVAppBeginModal(QVWindow window) {
  if (auto begin = SHELL_ENTRY(BeginModal)) begin(window);
}
void QVAppEndModal(void) {
  if (auto end = SHELL_ENTRY(EndModal)) end();
}

QVSelectionServer QVAppGetClipboardSelectionServer(void) {
  auto get = SHELL_ENTRY(GetClipboardSelectionServer);
  return get ? get() : nullptr;
}
QSInt32 QVAppPutClipboardSelectionType(QVSelectionServer server) {
  auto put = SHELL_ENTRY(PutClipboardSelectionType);
  return put ? put(server) : 0;
}
void QVAppEmptyClipboard(void) {
  if (auto empty = SHELL_ENTRY(EmptyClipboard)) empty();
}
QSBool QVAppClipboardTransaction(QSInt16 stage) {
  auto transaction = SHELL_ENTRY(ClipboardTransaction);
  // With no entry the stage is reported as done, unlike the commands above that answer 0, so
  // callers carry on.
  return transaction ? transaction(stage) : 1;
}
void QVAppToggleClipViewer(void) {
  if (auto toggle = SHELL_ENTRY(ToggleClipViewer)) toggle();
}
QSBool QVAppIsClipViewerShown(void) {
  auto shown = SHELL_ENTRY(IsClipViewerShown);
  return shown ? shown() : 0;
}
void QVAppCascadeWindows(void) {
  if (auto cascade = SHELL_ENTRY(CascadeWindows)) cascade(0);
}
void QVAppTileWindows(QSBool horizontal) {
  if (auto tile = SHELL_ENTRY(TileWindows)) tile(horizontal);
}
QSBool QVAppRestoreMainWindow(void) {
  auto restore = SHELL_ENTRY(RestoreMainWindow);
  return restore ? restore() : 0;
}

QSBool QVAppIsEditCommandEnabled(QSInt32 command) {
  auto enabled = SHELL_ENTRY(IsEditCommandEnabled);
  return enabled ? (QSBool)(enabled(command) != 0) : 0;
}

QSInt32 QVAppDoEditCommand(QSInt32 command) {
  // A disabled command does not reach the platform. A missing IsEditCommandEnabled entry counts as
  // disabled too, so DoEditCommand is then not run even if the table has it.
  if (!QVAppIsEditCommandEnabled(command)) return 0;
  auto run = SHELL_ENTRY(DoEditCommand);
  return run ? run(command) : 0;
}

QSInt32 QVAppSetStatusText(const char *text) {
  auto set = SHELL_ENTRY(SetStatusText);
  return set ? set(text) : 0;
}

void QVAppSetStatusTextById(QSInt32 number) {
  char *text = QVSysLoadStringCopy(number);
  // The loaded text is a heap copy owned here, and it is freed as soon as the status call has
  // returned.
  auto release = QSScopeExit([&] { QSMemFree(text); });
  QVAppSetStatusText(text);
}

QVPollProc QVAppGetCancelProc(void **clientData) { return CallPollGetter(SHELL_ENTRY(GetCancelProc), clientData); }
QVPollProc QVAppGetInputPendingProc(void **clientData) {
  return CallPollGetter(SHELL_ENTRY(GetInputPendingProc), clientData);
}
QVPollProc QVAppGetOpenCancelProc(void **clientData) {
  // The fallback to the general cancel procedure depends on the entry being absent, not on its
  // answer: a getter that is present and returns null is final, and the caller gets null.
  if (auto get = SHELL_ENTRY(GetFindCancelProc)) return CallPollGetter(get, clientData);
  return QVAppGetCancelProc(clientData);
}
QVPollProc QVAppGetSaveCancelProc(void **clientData) {
  if (auto get = SHELL_ENTRY(GetSaveCancelProc)) return CallPollGetter(get, clientData);
  return QVAppGetCancelProc(clientData);
}
QVPollProc QVAppGetEmbeddedDrawCancelProc(void **clientData) {
  if (auto get = SHELL_ENTRY(GetEmbeddedDrawCancelProc)) return CallPollGetter(get, clientData);
  // This one does not fall back to the general cancel procedure. Without the entry the caller gets
  // a callable procedure that answers 0, with its data cleared to match.
  if (clientData) *clientData = nullptr;
  return NeverStop;
}
QSInt32 QVAppGetEmbeddedDrawFlags(void) {
  auto get = SHELL_ENTRY(GetEmbeddedDrawFlags);
  return get ? get() : 12;
}

QVPlugInProcs *QVAppGetPlugInProcs(void) {
  auto get = SHELL_ENTRY(GetPlugInProcs);
  return get ? get() : nullptr;
}
void *QVAppEnumPlugInFiles(QVPlugInFoundProc proc, void *clientData) {
  auto enumerate = SHELL_ENTRY(EnumPlugIns);
  return enumerate ? enumerate(proc, clientData) : nullptr;
}

void QVAppGetPSHooks(QVPSHooks *hooks) {
  if (!hooks) return;
  // The entries are copied as they stand, so a hook is null wherever the platform lacks it, and
  // whoever uses the record must test each one before calling.
  hooks->sendProcSet = SHELL_ENTRY(SendPSProcSet);
  hooks->hook43 = SHELL_ENTRY(PSHook43);
  hooks->downloadType1 = SHELL_ENTRY(DownloadType1);
  hooks->canDownloadType1 = SHELL_ENTRY(CanDownloadType1);
  hooks->jobDone = SHELL_ENTRY(PSJobDone);
}

/* ---- Tool bar, security, regions ---- */

QSBool QVToolBarIsRoomFor(QVToolBar bar, QSInt32 buttons, QSInt32 separators) {
  auto room = QV_PLAT_ENTRY(QVToolBarGetPlatProcs(), QVToolBarProcs, IsRoomFor);
  // With no entry to ask, the bar is taken to have room, so buttons are not held back.
  return room ? room(bar, buttons, separators) : 1;
}

void QVToolBarGetFrame(QVToolBar bar, QSDevRect *frame) {
  if (!frame) return;
  *frame = QSDevRect{0, 0, 0, 0};
  if (auto get = QV_PLAT_ENTRY(QVToolBarGetPlatProcs(), QVToolBarProcs, GetFrame)) get(bar, frame);
}

QSBool QVSecurityGetPassword(PDDoc doc, QSInt16 kind, char *password, QSInt32 size) {
  if (!password || size <= 0) return 0;
  auto ask = QV_PLAT_ENTRY(QVSecurityGetDialogProcs(), QVSecurityDialogProcs, AskPassword);
  if (!ask) return 0;
  // The answer is held back until the buffer has been terminated, so the text ends inside it
  // whether or not the user answered. Without a usable buffer or an entry, nothing is asked and
  // the result is 0.
  QSBool answered = ask(doc, kind, password, size);
  password[size - 1] = 0;
  return answered;
}

QSBool QVSecurityDoSettingsDialog(PDDoc doc, void *securityData) {
  auto settings = QV_PLAT_ENTRY(QVSecurityGetDialogProcs(), QVSecurityDialogProcs, SecuritySettings);
  return settings ? settings(doc, securityData) : 0;
}

QSInt32 QVRegionGetDragRepeatStart(void) {
  auto get = QV_PLAT_ENTRY(QVRegionGetPlatProcs(), QVRegionProcs, GetDragRepeatStart);
  return get ? get() : 1;
}

/* ---- Automation lock ---- */

namespace {
QSBool gOleLocked;
// An owned copy of the last locker's name, or null if it gave none.
char *gOleLocker;
}  // namespace

QSBool QVOleSetLock(QSBool locked, const char *locker) {
  // While the lock is held, only a caller giving the same name may change it, and a null name
  // counts as "". After a lock by "A", an unlock by "B" returns 0 and changes nothing, while an
  // unlock by "A" succeeds.
  if (gOleLocked && QSStrCompare(gOleLocker ? gOleLocker : "", locker ? locker : "") != 0) return 0;
  // The copy is made before the old name is freed, so if copying does not return, the old name and
  // lock still stand. The name is kept after an unlock as well, but it is not compared while
  // gOleLocked is 0.
  char *copy = locker ? QSStrDupChecked(locker) : nullptr;
  QSMemFree(gOleLocker);
  gOleLocker = copy;
  gOleLocked = locked ? 1 : 0;
  return 1;
}
QSBool QVOleIsLocked(void) { return gOleLocked; }
QSBool QVOleReturnTrue5(void *, void *, void *) { return 1; }
QSBool QVOleReturnFalse6(void) { return 0; }
