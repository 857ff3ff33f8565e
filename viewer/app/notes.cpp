// The notes commands: export the notes into a file of their own, import
// the notes of another file, and make a summary of them as a new PDF.
#include <cstdio>
#include <cstring>
#include <string>

#include "app_priv.h"
#include "doc_priv.h"
#include "lym_doc.h"
#include "pd_notes.h"
#include "pd_save.h"
#include "pd_security.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_fixed.h"
#include "qs_mem.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_doc_info.h"
#include "qv_shell.h"
#include "qv_startup.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_try.h"

namespace {

constexpr QSInt32 kStrNoNotes = QV_STR_NO_NOTES;
constexpr QSInt32 kStrSecured = QV_STR_SECURED;
constexpr QSInt32 kStrNoneImported = QV_STR_NONE_IMPORTED;
constexpr QSInt32 kWaitCursor = 1112;
constexpr QSInt32 kArrowCursor = 0;
constexpr QSInt32 kPermEditNotes = 0x10;

std::string LoadString(QSInt32 number) {
  char buffer[256] = "";
  QVSysLoadString(number, buffer, sizeof buffer);
  return buffer;
}

PDProgressMonitor Monitor(void **data) {
  *data = nullptr;
  return QVAppGetDocProgressMonitor(data);
}

// Asks the file dialog for a path; none when cancelled.
QSPathName AskPath(QVDoc doc, bool save, QSInt32 title, QSInt32 button) {
  // The request holds only pointers into these two strings, so they must live until the dialog has
  // returned.
  const std::string titleText = LoadString(title), buttonText = LoadString(button);
  QVFileDialogRequest r{};
  r.title = titleText.c_str();
  r.buttonLabel = buttonText.c_str();
  r.kind = save ? 6 : 4;
  r.doc = doc;
  const QSInt16 answer = save ? QVDialogSaveFile(&r) : QVDialogOpenFile(&r);
  // Any answer but zero counts as cancelled. A path may be set even then and is released here; a
  // returned path belongs to the caller, who must release it.
  if (answer != 0) {
    if (r.chosenPath) QSFileSysReleasePath(nullptr, r.chosenPath);
    return nullptr;
  }
  return r.chosenPath;
}

// Room for the notes file: on one volume twice the need, else the need on
// each. A volume that cannot tell reports -1, which is too little.
void CheckRoom(PDDoc pdDoc, QSPathName target) {
  const QSInt32 pages = PDDocGetNumPages(pdDoc);
  // The extra 40 keeps a minimum for short documents: 10 pages need (10 + 40) * 500 = 25000 bytes,
  // no pages 20000. The sum is done in long long so that a large page count cannot overflow.
  const long long need = ((long long)(pages > 0 ? pages : 0) + 40) * 500;
  QSInt32 scratch = -1;
  if (QSFile file = LymDocGetScratchFile(PDDocGetLymDoc(pdDoc))) {
    QSFileSys fs = QSFileGetFileSys(file);
    QSPathName path = QSFileGetPath(file);
    auto release = QSScopeExit([&] { QSFileSysReleasePath(fs, path); });
    scratch = QSFileSysGetFreeSpace(fs, path);
  }
  const QSInt32 there = QSFileSysGetFreeSpace(nullptr, target);
  // Equal free space is taken to mean one volume, which must then hold the scratch data and the
  // target: for a need of 25000 it must have 50000. Two places that both report -1 also come here
  // and fail the test.
  if (scratch == there) {
    if (scratch < 2 * need) QSRaise(PDErrNoDiskSpace);
    return;
  }
  // The two errors tell which place is short, the scratch volume or the target. Both are raised,
  // so the caller needs a QSTry around this.
  if (scratch < need) QSRaise(PDErrNoDiskSpace);
  if (there < need) QSRaise(PDErrDiskFull);
}

void CursorKind(QSInt32 kind) {
  QVTryOptional([&] { QVSysSetCursorByKind(kind, 0); });
}

char *QSCALL DateText(const QSTimeRec *date) { return QVSysFormatDate(date); }

// The summary's title: string 248, the document's name, string 249.
std::string SummaryTitle(QVDoc doc) {
  char name[257] = "";
  (void)QVDocGetName(doc, name, sizeof name);
  std::string title = LoadString(248);
  // A part that would bring the title to 256 characters or more is left out whole, and the next
  // may still fit: 20 characters and a name of 240 stay at 20, then 10 more give 30.
  for (const std::string &part : {std::string(name), LoadString(249)})
    if (title.size() + part.size() < 256) title += part;
  return title;
}

}  // namespace

void QVDocExportNotesCmd(QVDoc doc) {
  if (!doc || !doc->pdDoc) return;
  QSPathName path = AskPath(doc, true, 280, 265);
  if (!path) return;
  auto releasePath = QSScopeExit([&] { QSFileSysReleasePath(nullptr, path); });
  void *data = nullptr;
  PDProgressMonitor monitor = Monitor(&data);
  PDDoc notes = nullptr;
  QSInt32 count = 0;
  QSErrorCode err = QSTry([&] {
    // Comes before the export so that a lack of room is found before the notes are gathered.
    CheckRoom(doc->pdDoc, path);
    notes = PDDocExportNotes(doc->pdDoc, monitor, data, &count);
  });
  if (err) {
    if (notes) QSTryIgnore([&] { PDDocClose(notes); });
    QVDocReportError(doc, err, QV_ERR_CONTEXT_NONE);
    return;
  }
  // Declared after releasePath and therefore run before it: the notes document is closed while the
  // path is still held.
  auto releaseNotes = QSScopeExit([&] {
    if (notes) QSTryIgnore([&] { PDDocClose(notes); });
  });
  if (count == 0 || !notes) {
    (void)QVDocAlertNoteById(doc, kStrNoNotes);
    return;
  }
  PDSaveParamsRec params{};
  params.size = sizeof params;
  params.flags = PDSaveFull;
  params.path = path;
  params.fileSys = QSGetDefaultFileSys();
  params.monitor = monitor;
  params.monitorData = data;
  err = QSTry([&] { PDDocCallSaveWithParams(notes, &params); });
  if (err == PDErrAdoptFailed) return;
  if (err) QVDocReportError(doc, err, err == PDErrSaveCancelled ? QV_ERR_CONTEXT_ALONE : QV_ERR_CONTEXT_NONE);
}

void QVDocImportNotesCmd(QVDoc doc) {
  if (!doc || !doc->pdDoc) return;
  auto auth = QV_PLAT_ENTRY(QVAppGetBuiltInProcs(), QVAppBuiltInProcs, requestOpenPermission);
  for (;;) {
    QSPathName path = AskPath(doc, false, 281, 263);
    if (!path) return;
    PDDoc source = nullptr;
    bool done = false;
    const QSErrorCode err = QSTry([&] {
      source = PDDocOpen(path, nullptr, auth, 1);
      const QSAtom handler = PDDocGetNewCryptHandler(source);
      // Three values mean that the source has no security: PDNoCryptHandler, -1 and zero. With any
      // other handler the permission bit decides.
      if (handler != PDNoCryptHandler && handler != (QSAtom)-1 && handler &&
          !(PDDocGetPermissions(source) & kPermEditNotes)) {
        (void)QVDocAlertNoteById(doc, kStrSecured);
        // Leaves only the lambda. done stays false, so the loop asks for another file; an error
        // does the same after its report.
        return;
      }
      void *data = nullptr;
      PDProgressMonitor monitor = Monitor(&data);
      const QSInt32 copied = PDDocCopyNotes(doc->pdDoc, source, nullptr, 0, nullptr, monitor, data);
      if (copied == 0) (void)QVDocAlertNoteById(doc, kStrNoneImported);
      // Set even when no notes were copied, so that result ends the command too.
      done = true;
    });
    if (source) QSTryIgnore([&] { PDDocClose(source); });
    QSFileSysReleasePath(nullptr, path);
    if (err) QVDocReportError(doc, err, QV_ERR_CONTEXT_NONE);
    if (done) return;
  }
}

void QVDocCreateNotesFileCmd(QVDoc doc) {
  if (!doc || !doc->pdDoc) return;
  CursorKind(kWaitCursor);
  QSFileSys fs = QSGetDefaultFileSys();
  QSPathName temp = nullptr, out = nullptr;
  const QSErrorCode err = QSTry([&] {
    const std::string title = SummaryTitle(doc);
    temp = QSFileSysGetTempPathName(fs, nullptr);
    out = QSFileSysGetTempPathName(fs, nullptr);
    if (!temp || !out) QSRaise(QSErrSystemCall);
    char labels[PDNoteLabelCount][PDNoteLabelMax];
    const char *labelPtrs[PDNoteLabelCount];
    for (int i = 0; i < PDNoteLabelCount; i++) {
      // Strings 250 and up, one per label, each cut to PDNoteLabelMax - 1 characters. labelPtrs
      // points into labels, so both must live until the summary call is over.
      std::snprintf(labels[i], PDNoteLabelMax, "%s", LoadString(250 + i).c_str());
      labelPtrs[i] = labels[i];
    }
    char appTitle[64] = "";
    QVSysGetAppTitle(appTitle, sizeof appTitle);
    QSFixed width = 612 * QSFixedOne, height = 792 * QSFixedOne;
    QVSysGetDefaultPageSize(&width, &height);
    QSTimeRec now{};
    QSGetLocalTimeRec(&now);
    char date[40];
    // Four digits for the year and two for each other field: with the prefix 16 characters.
    std::snprintf(date, sizeof date, "%s%04d%02d%02d%02d%02d%02d", "D:", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    void *data = nullptr;
    PDProgressMonitor monitor = Monitor(&data);
    void *cancelData = nullptr;
    QVPollProc cancel = QVAppGetCancelProc(&cancelData);
    QSPathName made = PDDocSummarizeNotes(doc->pdDoc, title.c_str(), temp, out, fs, appTitle, appTitle, date, labelPtrs,
                                          width, height, monitor, data, cancel, cancelData, DateText);
    // No path means that there is no summary to open. The return leaves only the lambda, so the
    // paths are still released and the cursor is set back.
    if (!made) return;
    QVDoc opened = QVViewerSlot<QVDocOpenFromFileWithParamsSEL>()(made, fs, title.c_str(), nullptr);
    // The summary lives in a temporary file, hence the flags for a full save and for deletion on
    // close.
    if (opened && opened->pdDoc) PDDocSetFlags(opened->pdDoc, PDDocRequiresFullSave | PDDocDeleteOnClose);
  });
  if (err) QVDocReportError(doc, err, QV_ERR_CONTEXT_ALONE);
  if (temp) QSFileSysReleasePath(fs, temp);
  if (out) QSFileSysReleasePath(fs, out);
  CursorKind(kArrowCursor);
}
