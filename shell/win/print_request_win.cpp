// The viewer's print requests: the Print command with the program's print
// dialog and the checks of the printer chosen, and a checked print record
// for a printer or a picture; both print under the cancel dialog.
#include "print_request.h"

// clang-format off
#include <windows.h>
#include <commdlg.h>
#include <winspool.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pd_doc.h"
#include "print_raster.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_resource_ids.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_shell.h"

namespace {

PrintUIProcs gUI{};

bool Refused(QVDoc doc) { return !doc || QVAppIsPrinting() || !QVDocCheckPermission(doc, PDPermPrint); }

std::string Title(QVDoc doc) {
  char title[81] = "";
  QVDocGetTitle(doc, title, sizeof title);
  title[80] = 0;
  return title;
}

QSInt32 PageCount(PDDoc pd) {
  QSInt32 n = 0;
  QSTryIgnore([&] { n = PDDocGetNumPages(pd); });
  return n;
}

std::string LoadString(QSInt32 number) {
  char text[256] = "";
  if (gUI.loadString) gUI.loadString(number, text, sizeof text, gUI.data);
  text[sizeof text - 1] = 0;
  return text;
}

// Runs the job on the DC (which it deletes) under the cancel dialog:
// PostScript pass-through for a printer that takes it unless turned off,
// else GDI. True when every page printed.
bool RunJob(QVDoc doc, HDC dc, const PrintRange &range, PrintJob *job, QSInt32 copies, bool passThroughOff,
            const char *driver = "", const char *device = "", const char *port = "") {
  QVAppBeginPrinting();
  const std::string title = Title(doc);
  job->passThrough = passThroughOff ? 0 : PrintQueryPassThrough(dc);
  if (gUI.openCancel) {
    std::string text = LoadString(QS_STR_PRINT_ON);
    const size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, port ? port : "");
    PrintSetAbortFlag(0);
    job->cancelDialog = gUI.openCancel(doc, title.c_str(), device ? device : "", text.c_str(),
                                       !job->silent || job->showCancelDialog, gUI.data);
  }
  bool ok;
  if (job->passThrough)
    ok = PrintRunPassThrough(QVDocGetPDDoc(doc), dc, title.c_str(), &range, job, copies, driver, device, port);
  else
    ok = PrintRunOnDC(QVDocGetPDDoc(doc), dc, title.c_str(), &range, job) == PrintLoopDone;
  if (job->cancelDialog && gUI.closeCancel) gUI.closeCancel(job->cancelDialog, gUI.data);
  job->cancelDialog = nullptr;
  QVAppEndPrinting();
  DeleteDC(dc);
  return ok;
}

// The printer's own device mode (malloc'd; none when it cannot be read).
void *PrinterDevMode(const char *device) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(const_cast<char *>(device), &printer, nullptr)) return nullptr;
  void *mode = nullptr;
  const LONG size = DocumentPropertiesA(nullptr, printer, const_cast<char *>(device), nullptr, nullptr, 0);
  if (size > 0 && (mode = std::calloc(1, (size_t)size)) != nullptr &&
      DocumentPropertiesA(nullptr, printer, const_cast<char *>(device), static_cast<DEVMODEA *>(mode), nullptr,
                          DM_OUT_BUFFER) != IDOK) {
    std::free(mode);
    mode = nullptr;
  }
  ClosePrinter(printer);
  return mode;
}

// Whether the host allows a print to write the named file of the default
// file system.
bool ConfirmFile(QVDoc doc, const char *file) {
  QSPathName path = QSPathFromCString(file);
  const bool allowed = path && QVAppConfirmPrintFile(doc, QSGetDefaultFileSys(), path);
  if (path) QSFileSysReleasePath(QSGetDefaultFileSys(), path);
  return allowed;
}

bool PrintPicture(QVDoc doc, const QVDocPrintParams &r) {
  QVPrinterSpec spec{};
  if (!r.printer) return false;
  const QSUns32 size = static_cast<const QVPrinterSpec *>(r.printer)->size;
  std::memcpy(&spec, r.printer, std::min<size_t>(size, sizeof spec));
  if (size < offsetof(QVPrinterSpec, pictureDepth) + sizeof spec.pictureDepth || !spec.pictureEnabled) return false;
  spec.driverName[63] = spec.deviceName[63] = spec.portName[63] = 0;
  spec.picturePath[sizeof spec.picturePath - 1] = 0;
  // The picture is a file the caller names: written only when the host
  // allows it.
  if (!ConfirmFile(doc, spec.picturePath)) return false;
  HDC ref = spec.deviceName[0] ? CreateICA(spec.driverName, spec.deviceName, spec.portName, nullptr)
                               : static_cast<HDC>(PrintDefaultPrinterIC());
  if (!ref) return false;
  bool ok = false;
  QVAppBeginPrinting();
  const QSErrorCode err = QSTry([&] {
    PDPage page = PDDocAcquirePage(QVDocGetPDDoc(doc), r.firstPage < 0 ? 0 : r.firstPage);
    auto release = QSScopeExit([&] { PDPageRelease(page); });
    ok = PrintPageToMetafile(page, ref, spec.picturePath, r.pictureRect[2] - r.pictureRect[0],
                             r.pictureRect[3] - r.pictureRect[1], spec.pictureDepth);
  });
  QVAppEndPrinting();
  DeleteDC(ref);
  return !err && ok;
}

bool PrintRecord(QVDoc doc, const QVDocPrintParams &r) {
  HDC dc = nullptr;
  QVPrinterSpec spec{};
  void *mode = nullptr;
  auto freeMode = QSScopeExit([&] { std::free(mode); });
  if (r.printer) {
    const QSUns32 size = static_cast<const QVPrinterSpec *>(r.printer)->size;
    std::memcpy(&spec, r.printer, std::min<size_t>(size, sizeof spec));
    spec.driverName[63] = spec.deviceName[63] = spec.portName[63] = 0;
    // A named printer that cannot be had refuses the run.
    if (spec.deviceName[0]) {
      mode = PrinterDevMode(spec.deviceName);
      if (!(dc = CreateDCA(spec.driverName, spec.deviceName, spec.portName, static_cast<DEVMODEA *>(mode))))
        return false;
    }
  }
  if (!dc) dc = static_cast<HDC>(PrintDefaultPrinterWithMode(1, &mode));
  if (!dc) return false;
  const QSInt32 count = PageCount(QVDocGetPDDoc(doc));
  QSInt32 from, to;
  PrintRecordRange(r.firstPage, r.lastPage, count, &from, &to);
  PrintRange range;
  PrintComputeRange(from, to, 1, count, &range);
  PrintJob job{};
  job.silent = 1;
  job.showCancelDialog = r.showCancelDialog;
  job.shrinkToFit = r.shrinkToFit;
  job.psLevel = r.psLevel;
  job.binaryOK = r.binaryOK;
  job.halftones = (QSInt32)(r.flags & 1);
  // The printer's device mode: portrait, its scale and its quality.
  if (!PrintApplyDevMode(dc, mode, &job)) {
    DeleteDC(dc);
    return false;
  }
  // The driver's output file: the record's path in the default file
  // system, written only when the host allows it.
  if (r.filePath) {
    if (r.fileSysName != QSFileSysGetName(QSGetDefaultFileSys()) ||
        !QVAppConfirmPrintFile(doc, QSGetDefaultFileSys(), r.filePath)) {
      DeleteDC(dc);
      return false;
    }
    job.outputPath = static_cast<const char *>(r.filePath);
  }
  return RunJob(doc, dc, range, &job, 1, false, spec.driverName, spec.deviceName, spec.portName);
}

// The system's print dialog, when the shell gives none of its own.
QSBool SystemDialog(QVDoc, QSInt32 count, PrintDialogChoice *choice, void *) {
  PRINTDLGA dlg{};
  dlg.lStructSize = sizeof dlg;
  dlg.Flags = PD_RETURNDC | PD_NOSELECTION | PD_ALLPAGES;
  dlg.nMinPage = 1;
  dlg.nMaxPage = (WORD)std::clamp<QSInt32>(count, 1, 0xFFFF);
  dlg.nFromPage = 1;
  dlg.nToPage = dlg.nMaxPage;
  dlg.nCopies = 1;
  if (!PrintDlgA(&dlg)) return 0;
  choice->dc = dlg.hDC;
  choice->devMode = dlg.hDevMode;
  choice->devNames = dlg.hDevNames;
  choice->from = (dlg.Flags & PD_PAGENUMS) ? dlg.nFromPage : 1;
  choice->to = (dlg.Flags & PD_PAGENUMS) ? dlg.nToPage : count;
  choice->copies = dlg.nCopies;
  choice->psLevel = 2;
  return 1;
}

bool PrintInteractive(QVDoc doc) {
  // No default printer: said once, and no dialog.
  HDC ic = static_cast<HDC>(PrintDefaultPrinterIC());
  if (!ic) return false;
  DeleteDC(ic);
  PDDoc pd = QVDocGetPDDoc(doc);
  const QSInt32 count = PageCount(pd);
  PrintDialogChoice choice{};
  choice.copies = 1;
  QVAppBeginModal(nullptr);
  const QSBool chosen =
      gUI.runDialog ? gUI.runDialog(doc, count, &choice, gUI.data) : SystemDialog(doc, count, &choice, nullptr);
  QVAppEndModal();
  HDC dc = static_cast<HDC>(choice.dc);
  auto freeBlocks = QSScopeExit([&] {
    if (dc) DeleteDC(dc);
    if (choice.devMode) GlobalFree(choice.devMode);
    if (choice.devNames) GlobalFree(choice.devNames);
  });
  if (!chosen) return false;
  if (!dc) {
    PrintShowMessage(QS_STR_PRINTER_SETUP);
    return false;
  }
  std::string driver, device, port;
  if (auto names = choice.devNames ? static_cast<DEVNAMES *>(GlobalLock(choice.devNames)) : nullptr) {
    const char *base = reinterpret_cast<const char *>(names);
    driver = base + names->wDriverOffset;
    device = base + names->wDeviceOffset;
    port = base + names->wOutputOffset;
    GlobalUnlock(choice.devNames);
  }
  PrintRange range;
  PrintComputeRange(choice.from, choice.to, 1, count, &range);
  PrintJob job{};
  job.shrinkToFit = choice.shrinkToFit;
  job.halftones = choice.writeHalftones;
  job.psLevel = choice.psLevel;
  job.binaryOK = choice.binaryOK;
  DEVMODEA *mode = choice.devMode ? static_cast<DEVMODEA *>(GlobalLock(choice.devMode)) : nullptr;
  const QSInt32 quality = mode && (mode->dmFields & DM_PRINTQUALITY) ? mode->dmPrintQuality : 0;
  if (const QSInt32 refusal = PrintCheckChoice(device.c_str(), LoadString(QS_STR_PRINTER_NAME).c_str(),
                                               LoadString(QS_STR_MAKER_NAME).c_str(), quality, choice.printAsImage, pd,
                                               range.from, range.to)) {
    if (mode) GlobalUnlock(choice.devMode);
    PrintShowMessage(refusal);
    return false;
  }
  const QSBool applied = PrintApplyDevMode(dc, mode, &job);
  if (mode) GlobalUnlock(choice.devMode);
  if (!applied) return false;
  // Printing to a file writes the file the user named: choosing it in the
  // dialog is the consent, nothing asks again (a file named by a program
  // rather than by the user is asked about: PrintRecord, PrintPicture).
  choice.outputPath[sizeof choice.outputPath - 1] = 0;
  if (choice.outputPath[0]) job.outputPath = choice.outputPath;
  (void)PrintSetCopyCount(dc, choice.copies, choice.copiesByDriver);
  HDC run = dc;
  dc = nullptr;  // RunJob deletes it
  return RunJob(doc, run, range, &job, choice.copies, choice.printAsImage != 0, driver.c_str(), device.c_str(),
                port.c_str());
}

}  // namespace

void PrintSetUIProcs(const PrintUIProcs *procs) {
  gUI = procs ? *procs : PrintUIProcs{};
  PrintRunProcs run{};
  run.cancelPage = gUI.cancelPage;
  run.pumpMessage = gUI.pumpMessage;
  run.data = gUI.data;
  PrintSetRunProcs(&run);
}
const PrintUIProcs *PrintGetUIProcs(void) { return &gUI; }

QSInt16 PrintDoCommand(QVDoc doc) {
  if (Refused(doc)) return 2;
  (void)PrintInteractive(doc);
  QVAppUpdateAllDocViews();
  return 0;
}

QSInt32 QSCALL PrintDoCommandEx(QVDoc doc, QVDocPrintParams *params, void *) {
  if (Refused(doc) || !params) return 0;
  bool ok = false;
  QSBoundaryIgnore([&] {
    if (params->interactive)
      ok = PrintInteractive(doc);
    else if (params->emitPicture)
      ok = PrintPicture(doc, *params);
    else
      ok = PrintRecord(doc, *params);
  });
  QVAppUpdateAllDocViews();
  return ok ? 1 : 0;
}

void PrintInstallViewerProcs(void) { QVAppSetPrintDocProc(PrintDoCommandEx, nullptr); }
