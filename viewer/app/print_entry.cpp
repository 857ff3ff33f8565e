// The entry points of printing (the simple call, the checked record, the
// PostScript file route through the registered writer), the progress
// monitor on a page view's progress view, and the installation of the
// document commands.
#include "qv_doc_commands.h"

#include <algorithm>
#include <cstring>

#include "app_priv.h"
#include "doc_commands_priv.h"
#include "doc_priv.h"
#include "pageview_priv.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_notify.h"
#include "qs_stream_kinds.h"
#include "qs_time.h"
#include "qv_shell.h"
#include "qv_startup.h"
#include "qv_string_ids.h"
#include "qv_view.h"
#include "qv_viewer_slots.h"

namespace {

// The client data pointers are kept as given and handed back with each call, so their owner must
// keep them alive until the procedure is replaced or the state is reset.
struct {
  QVPSFileWriteProc writer = nullptr;
  void *writerData = nullptr;
  QVPrintFileConfirmProc confirm = nullptr;
  void *confirmData = nullptr;
  QVPrintDocProc printDoc = nullptr;
  void *printDocData = nullptr;
} gPrint;

// The progress view's attributes.
constexpr QSUns32 kEndPauseTicks = 60;
// Reads of an unmoving clock after which the pause gives up (a stopped
// clock must not hang the program).
constexpr long kStalledReads = 1000000;

// Gives null both without a page view and without a progress view, so the monitor's callbacks can
// run for a document that shows no progress.
QVView ProgressView(void *data) {
  auto pv = static_cast<QVPageView>(data);
  return pv ? pv->status.progressView : nullptr;
}

void QSCALL SetDuration(QSInt32 value, void *data) {
  if (QVView v = ProgressView(data)) QVViewSetAttribute(v, QVProgressAttrMaximum, value);
}
void QSCALL SetCurrValue(QSInt32 value, void *data) {
  if (QVView v = ProgressView(data)) QVViewSetAttribute(v, QVProgressAttrCurrent, value);
}
QSInt32 QSCALL GetDuration(void *data) {
  QVView v = ProgressView(data);
  return v ? (QSInt32)QVViewGetAttribute(v, QVProgressAttrMaximum) : 0;
}
QSInt32 QSCALL GetCurrValue(void *data) {
  QVView v = ProgressView(data);
  return v ? (QSInt32)QVViewGetAttribute(v, QVProgressAttrCurrent) : 0;
}

// The view is shown first, because SetCurrValue looks the progress view up afresh and does nothing
// when there is none.
void QSCALL BeginOperation(void *data) {
  QVPageViewShowProgress(static_cast<QVPageView>(data));
  SetCurrValue(0, data);
}

// Waits in place, so the caller is held until the pause is over, even when there is no progress
// view.
void QSCALL EndOperation(void *data) {
  SetCurrValue(GetDuration(data), data);
  // The full bar stays up for about a second.
  const QSUns32 start = QSGetTicks();
  QSUns32 last = start;
  long still = 0;
  for (;;) {
    const QSUns32 now = QSGetTicks();
    // Unsigned subtraction keeps this right when the tick counter wraps: from 0xFFFFFFF0 to 0x2C
    // is 16 + 44 = 60 ticks, which ends the pause.
    if (now - start >= kEndPauseTicks) break;
    if (now == last) {
      if (++still >= kStalledReads) break;
    } else {
      // Any movement of the clock starts the count again, so only an unbroken run of equal
      // readings gives up early.
      still = 0;
      last = now;
    }
  }
  QVPageViewHideProgress(static_cast<QVPageView>(data));
}

// The model's monitor record followed by the two readers.
struct MonitorRec {
  // Must stay the first member, since callers get a pointer to base and reach the two readers
  // behind it.
  PDProgressMonitorRec base;
  QSInt32(QSCALL *getDuration)(void *data);
  QSInt32(QSCALL *getCurrValue)(void *data);
};
// The size given is that of the whole MonitorRec, which tells a caller that the readers follow the
// base record.
const MonitorRec kMonitor{
    {sizeof(MonitorRec), BeginOperation, EndOperation, SetDuration, SetCurrValue}, GetDuration, GetCurrValue};

// The first mode that is set decides, in this order: interactive, picture, file, printer. A
// rectangle {0, 10, 5, 10} passes because equal edges are allowed, while {6, 0, 5, 10} fails. With
// no mode set the record is refused.
bool Validate(const QVDocPrintParams &r) {
  if (r.interactive) return true;
  if (r.emitPicture) return r.pictureRect[1] <= r.pictureRect[3] && r.pictureRect[0] <= r.pictureRect[2];
  if (r.emitToFile) return r.filePath != nullptr;
  // For the printer a path is optional, but if one is given it must be on the default file system.
  if (r.emitToPrinter) return !r.filePath || QSFileSysGetName(QSGetDefaultFileSys()) == r.fileSysName;
  return false;
}

// Every check that can refuse the job comes before the open, because opening with the create mode
// may already leave a file behind.
void WritePostScriptFile(QVDoc d, const QVDocPrintParams &r) {
  QSFileSys fs = nullptr;
  if (r.fileSysName != QSAtomNull) {
    fs = QSFileSysGetByName(r.fileSysName);
    if (!fs) QSRaiseNoReturn(QSErrBadParm);
  }
  // Writing a file the caller names is sending data out: the host decides.
  if (!QVAppConfirmPrintFile(d, fs, r.filePath)) QSRaiseNoReturn(PDErrCancelled);
  // Tested before the open too, so that no empty file is made when there is no writer.
  if (!gPrint.writer) QSRaiseNoReturn(QSErrFailed);
  QVPSHooks hooks{};
  QVAppGetPSHooks(&hooks);
  QSFile file = nullptr;
  QSRaiseIfError(QSFileSysOpenFile(fs, r.filePath, (QSFileMode)(QSFileModeReadWrite | QSFileModeCreate), &file));
  QSStream out = nullptr;
  // Errors are caught here rather than passed straight up, so that the stream and the file are
  // closed on every path.
  QSErrorCode err = QSTry([&] {
    out = QSFileWriteStreamOpen(file, 0);
    gPrint.writer(d->pdDoc, &r, &hooks, out, gPrint.writerData);
  });
  // Still null if opening the stream failed; then only the file needs closing.
  if (out) {
    // Closing can fail as well, for instance when the last data is written out. The earliest error
    // is kept, since later ones tend to follow from it.
    const QSErrorCode closeErr = QSTry([&] { QSStreamClose(out); });
    if (!err) err = closeErr;
  }
  // The file is closed after the stream that writes to it.
  const QSErrorCode fileErr = QSFileClose(file);
  if (!err) err = fileErr;
  QSRaiseIfError(err);
  // Reached only when writing and both closes succeeded. An error raised by the hook is dropped,
  // as the file is complete by then.
  if ((r.outputKind == 2 || r.outputKind == 3) && hooks.jobDone) QSBoundaryIgnore([&] { hooks.jobDone(); });
}

QSBool FindAgain(QVDoc d) { return QVDocFindAgain(d); }

// Drops what the find code holds about the document, so it keeps no pointer to a closed one.
void QSCALL OnDocClosed(void *doc, void *) { QVFindForgetDoc(static_cast<QVDoc>(doc)); }

}  // namespace

// One constant record serves all documents, so callers must not write to it despite the cast. The
// page view returned beside it is the data to pass to the callbacks, and it may be null.
PDProgressMonitor QVDocGetProgressMonitor(QVDoc d, QVPageView *pageView) {
  if (pageView) *pageView = d ? d->pageView : nullptr;
  return const_cast<PDProgressMonitor>(&kMonitor.base);
}

QSInt32 QVProgressGetDuration(QVPageView pv) { return GetDuration(pv); }
QSInt32 QVProgressGetCurrValue(QVPageView pv) { return GetCurrValue(pv); }

void QSCALL QVDocPrintPages(QVDoc d, QSInt32 first, QSInt32 last, QSInt32 psLevel, QSBool binaryOK,
                            QSBool shrinkToFit) {
  QVDocPrintParams r{};
  r.size = sizeof r;
  r.firstPage = first;
  r.lastPage = last;
  r.psLevel = psLevel;
  r.binaryOK = binaryOK;
  r.shrinkToFit = shrinkToFit;
  r.emitToPrinter = 1;
  QVDocPrintPagesWithParams(d, &r);
}

// A missing document raises, but a missing print permission is reported to the user and returns
// normally. The permission is checked before the parameters, so a forbidden document gets that
// report even with a bad record.
void QSCALL QVDocPrintPagesWithParams(QVDoc d, QVDocPrintParams *params) {
  if (!d || !d->pdDoc) QSRaiseNoReturn(QSErrBadParm);
  if (!(PDDocGetPermissions(d->pdDoc) & PDPermPrint)) {
    QVDocReportError(d, PDErrNoPermission, QV_ERR_CONTEXT_NONE);
    return;
  }
  // The caller's size is limited at both ends before it is used as a copy length.
  if (!params || params->size < QVDocPrintParamsMinSize || params->size > QVDocPrintParamsMaxSize)
    QSRaiseNoReturn(QSErrBadParm);
  // Works on a zeroed copy, so fields beyond the end of a shorter caller record read as 0 and the
  // caller's record is not changed.
  QVDocPrintParams r{};
  std::memcpy(&r, params, std::min<size_t>(params->size, sizeof r));
  if (!Validate(r)) QSRaiseNoReturn(QSErrBadParm);
  if (!r.emitToFile) {
    // The document window type's own print entry comes first, and the registered procedure serves
    // only when that is absent.
    if (auto print = QV_PLAT_ENTRY(d->type, QVDocWindowType, DoPrintWithParams))
      print(d, &r);
    else if (gPrint.printDoc)
      gPrint.printDoc(d, &r, gPrint.printDocData);
    return;
  }
  WritePostScriptFile(d, r);
}

void QVDocPrintCmd(QVDoc d) {
  if (d) (void)QVDialogPrint(d, 0);
}

void QVAppSetPSFileWriter(QVPSFileWriteProc proc, void *clientData) {
  gPrint.writer = proc;
  gPrint.writerData = clientData;
}

void QVAppSetPrintDocProc(QVPrintDocProc proc, void *clientData) {
  gPrint.printDoc = proc;
  gPrint.printDocData = clientData;
}

void QVAppSetPrintFileConfirmProc(QVPrintFileConfirmProc proc, void *clientData) {
  gPrint.confirm = proc;
  gPrint.confirmData = clientData;
}

QSBool QVAppConfirmPrintFile(QVDoc doc, QSFileSys fileSys, QSPathName path) {
  // The answer starts as no, so without a procedure, or when the procedure raises an error, the
  // file is not written.
  QSBool allowed = 0;
  if (gPrint.confirm) QSBoundaryIgnore([&] { allowed = gPrint.confirm(doc, fileSys, path, gPrint.confirmData); });
  return allowed;
}

void QVDocInstallCommandProcs(void) {
  // Starts from the current procedures and fills only the empty entries, so ones that were
  // installed earlier are kept.
  QVAppDocProcs procs = *QVAppGetDocProcs();
  if (!procs.insertFiles) procs.insertFiles = QVDocInsertFiles;
  if (!procs.getProgressMonitor) procs.getProgressMonitor = QVDocGetProgressMonitor;
  QVAppSetDocProcs(&procs);
  QVViewerTableSetEntry(QVDocPrintPagesSEL, (void *)&QVDocPrintPages);
  QVViewerTableSetEntry(QVDocPrintPagesWithParamsSEL, (void *)&QVDocPrintPagesWithParams);
  QVDialogSetFindAgainProc(FindAgain);
  QSNotifierRegister(QSNotifQVDocAfterClose, QSExtGetHost(), (void *)OnDocClosed, nullptr);
}

void QVDocUninstallCommandProcs(void) {
  // Passes the same four arguments as the registration in QVDocInstallCommandProcs; change both
  // together.
  QSNotifierUnregister(QSNotifQVDocAfterClose, QSExtGetHost(), (void *)OnDocClosed, nullptr);
}

// Leaves the close notification registered; QVDocUninstallCommandProcs removes that.
void QVDocCommandsResetState(void) {
  QVPageCommandsResetState();
  QVFindResetState();
  gPrint.writer = nullptr;
  gPrint.writerData = nullptr;
  gPrint.confirm = nullptr;
  gPrint.confirmData = nullptr;
  gPrint.printDoc = nullptr;
  gPrint.printDocData = nullptr;
}
