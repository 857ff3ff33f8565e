// A GDI printing run on a printer DC: the abort procedure, the page loop
// over the printer's procedures, each page drawn directly or as raster, and
// the pass-through run on a PostScript printer.
#include "print_win.h"

// clang-format off
#include <windows.h>
#include <commdlg.h>
// clang-format on

#include <cstdlib>
#include <cstring>

#include "gport.h"
#include "gport_window.h"
#include "pd_doc.h"
#include "pd_fontsys.h"
#include "pd_page_cache.h"
#include "print_raster.h"
#include "ps_print.h"
#include "qs_error.h"
#include "qs_file.h"

namespace {

// Runs a job on a printer DC by one of two entries, PrintRunOnDC for drawn pages and
// PrintRunPassThrough for PostScript. Both clear this flag, set the abort procedure and hand
// callbacks to a job runner. A drawn page goes from the draw callback to PrintDrawPage, which
// tries DrawRaster first and otherwise draws through the job's port. The flag and gRun are shared
// by all of it: Escape or PrintSetAbortFlag sets the flag, the callbacks read it, and
// PrintAbortProc handles messages through gRun.
QSBool gAbortFlag = 0;
PrintRunProcs gRun{};

void *QSCALL Allocate(size_t size, void *) { return std::malloc(size); }
void QSCALL Release(void *block, void *) { std::free(block); }
const GPortAllocator kHeap = {Allocate, Release, nullptr};

// Keeps the program answering while the spooler works; stops when the
// program is asked to quit.
BOOL CALLBACK AbortProc(HDC dc, int code) { return PrintAbortProc(dc, code) ? TRUE : FALSE; }

// Looks at the first waiting key press without removing it, so the key still reaches the message
// loop. Once set, the flag stays set until the next run clears it, and a flag set from outside
// stops the drawing as well.
QSBool QSCALL DrawInterrupt(void *) {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) && msg.wParam == VK_ESCAPE) gAbortFlag = 1;
  return gAbortFlag;
}

bool DrawRaster(PDPage page, HDC dc, const PrintJob *job, const PrintPageLayout *layout, QSInt32 newPrinting) {
  PrintDeviceCaps caps;
  PrintReadDeviceCaps(dc, &caps);
  QSFixedRect crop = layout->cropBox;
  // The shift drops the fraction of the 16.16 values, and top and bottom may come in either order.
  // A crop box of 612 by 792 gives 484704. The product is taken in 64 bits.
  const int64_t cropArea =
      (int64_t)((crop.right - crop.left) >> 16) *
      (int64_t)(((crop.top > crop.bottom ? crop.top - crop.bottom : crop.bottom - crop.top)) >> 16);
  PrintRasterChoice choice;
  // An error while counting means direct drawing.
  const PrintStatsProc count = [](PrintContentStats *stats, void *data) -> QSBool {
    // QSTry gives 0 when no error was raised, so a successful count answers true.
    return QSTry([&] { PrintCountPageStats(static_cast<PDPage>(data), stats); }) == 0;
  };
  PrintDecideRaster(newPrinting, job->forceRaster, job->rasterBits, job->rasterXRes, job->rasterYRes, &caps, cropArea,
                    count, page, &choice);
  // False sends PrintDrawPage on to direct drawing, both when raster was not chosen and when it
  // failed.
  if (!choice.raster) return false;
  const QSErrorCode err = QSTry([&] {
    MEMORYSTATUS memory{};
    memory.dwLength = sizeof memory;
    GlobalMemoryStatus(&memory);
    PrintBandPlan plan;
    if (!PrintPlanBands(&caps, job->rasterXRes, job->rasterYRes, choice.yRes, layout->pageRect, memory.dwAvailPhys,
                        &plan))
      QSRaiseNoReturn(QSErrNoMemory);
    uint8_t palette[1024];
    PrintMakeBandPalette(dc, palette);
    PrintDrawPageBands(page, layout, &plan, choice.bits, palette, PrintDrawFlags(job) | PDDrawErase, nullptr,
                       PrintBandToDC, dc, DrawInterrupt, nullptr);
  });
  // A raster that failed is drawn directly instead.
  return err == 0;
}

void MarkPage(HDC dc, const PrintPageLayout *layout, bool raster) {
  // Ten points in device units, negative to ask for character height: at 600 pixels per inch this
  // is -83.
  const int height = -MulDiv(GetDeviceCaps(dc, LOGPIXELSY), 10, 72);
  HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  if (!font) return;
  HGDIOBJ old = SelectObject(dc, font);
  const char *word = raster ? "New" : "Old";
  // The height is negative, so adding it lifts the text above the bottom edge of the paper. Both
  // words have three letters, which the fixed count relies on.
  TextOutA(dc, layout->paperRect[0] + 10, layout->paperRect[3] + height, word, 3);
  SelectObject(dc, old);
  DeleteObject(font);
}

}  // namespace

// Null resets every procedure, so PrintAbortProc goes back to its own message loop.
// PrintGetRunProcs returns a pointer to the record itself and never null.
void PrintSetRunProcs(const PrintRunProcs *procs) { gRun = procs ? *procs : PrintRunProcs{}; }
const PrintRunProcs *PrintGetRunProcs(void) { return &gRun; }

// Handles messages until none are waiting, then returns 1 to let the job go on. A 0 tells GDI to
// cancel the job.
QSBool PrintAbortProc(void *, QSInt32) {
  const PrintRunProcs *ui = &gRun;
  MSG msg;
  // The message is only looked at here. pumpMessage or GetMessageA has to take it from the queue,
  // or this loop would never end.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (ui->pumpMessage) {
      if (!ui->pumpMessage(ui->data)) {
        PostQuitMessage(0);  // the program's own loop ends after the job
        return 0;
      }
      continue;
    }
    // GetMessageA returns 0 for the quit message and has then removed it, so it is posted again
    // with its exit code for the program's own loop to find.
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      PostQuitMessage((int)msg.wParam);
      return 0;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 1;
}

void PrintSetAbortFlag(QSBool set) { gAbortFlag = set ? 1 : 0; }
QSBool PrintGetAbortFlag(void) { return gAbortFlag; }

// Draws one page as raster or through job->port, which must exist even for raster: without it the
// function returns with nothing drawn. Errors are raised only after the port's state is restored.
void PrintDrawPage(PDPage page, void *dcArg, const PrintJob *job, const PrintPageLayout *layout) {
  auto port = static_cast<GPort *>(job->port);
  if (!port) return;
  HDC dc = static_cast<HDC>(dcArg);
  QSInt32 newPrinting = 0, rasterMode = 0;
  PrintGetRasterSettings(&newPrinting, &rasterMode);
  PDPageCacheFlushAll();
  const bool raster = DrawRaster(page, dc, job, layout, newPrinting);
  QSErrorCode drawErr = 0;
  if (!raster) {
    GPortGSave(port);
    GPortConcatMatrix(port, &layout->matrix, 0);
    // Checked before the renderer exists, so the saved graphics state is all that has to be
    // undone.
    if (GPortCheckError(port)) {
      GPortGRestore(port);
      QSRaiseNoReturn(PDErrDrawingLost);
    }
    PDGlyphRendererRec *renderer = PDGlyphRendererCreate(dc);
    GPortControl(port, GPortControlBegin);
    // The error is held in drawErr so that the port control is ended, the renderer destroyed and
    // the state restored before it is raised again at the end.
    drawErr = QSTry([&] {
      PDPageDrawContentsToDevice(page, port, renderer, QSFixedOne, PrintDrawFlags(job), &layout->pageRectFixed,
                                 DrawInterrupt, nullptr);
    });
    GPortControl(port, GPortControlEnd);
    PDGlyphRendererDestroy(renderer);
    GPortGRestore(port);
  }
  if (rasterMode == 1) MarkPage(dc, layout, raster);
  // A port in error is reported ahead of the drawing's own error.
  if (GPortCheckError(port)) QSRaiseNoReturn(PDErrDrawingLost);
  QSRaiseIfError(drawErr);
}

// Prints the range and returns the runner's result, negative on failure. The port belongs to this
// call, made in startDoc and destroyed at the end, while the DC stays the caller's.
QSInt32 PrintRunOnDC(PDDoc doc, void *dcArg, const char *title, const PrintRange *range, PrintJob *job) {
  HDC dc = static_cast<HDC>(dcArg);
  PrintDevice device;
  PrintDeviceForDC(dc, &device);
  char name[32];
  PrintDocName(title, name);
  gAbortFlag = 0;
  SetAbortProc(dc, AbortProc);
  // The port is made once the document has started.
  struct Run {
    PDDoc doc;
    HDC dc;
    PrintJob *job;
    PrintDevice inner;
  } run{doc, dc, job, device};
  PrintDevice starting = device;
  // The data pointer now leads to the Run and not to the DC, so the wrappers below pass inner.data
  // on to the real procedures.
  starting.data = &run;
  starting.startDoc = [](const char *docName, const char *output, void *data) -> QSInt32 {
    auto r = static_cast<Run *>(data);
    // Clears an older error code, since a leftover PrintErrorCancelled would silence the failure
    // message after the run.
    SetLastError(0);
    const QSInt32 started = r->inner.startDoc(docName, output, r->inner.data);
    if (started <= 0) return started;
    r->job->port = GPortCreateForDC(r->dc, &kHeap, 0);
    if (r->job->port) return started;
    PrintShowMessage(18257);
    // The document has already started on the printer, so it must be aborted before failure is
    // returned.
    r->inner.abortDoc(r->inner.data);
    SetLastError(PrintErrorCancelled);  // said already
    return -1;
  };
  starting.startPage = [](void *data) {
    return static_cast<Run *>(data)->inner.startPage(static_cast<Run *>(data)->inner.data);
  };
  starting.endPage = [](void *data) {
    return static_cast<Run *>(data)->inner.endPage(static_cast<Run *>(data)->inner.data);
  };
  starting.endDoc = [](void *data) {
    return static_cast<Run *>(data)->inner.endDoc(static_cast<Run *>(data)->inner.data);
  };
  starting.abortDoc = [](void *data) {
    return static_cast<Run *>(data)->inner.abortDoc(static_cast<Run *>(data)->inner.data);
  };
  PrintPageProcs procs{};
  procs.data = &run;
  procs.dataMissing = [](void *data) -> QSBool {
    QSFile file = nullptr;
    // If the lookup raises an error, file stays null and the answer is 0, nothing missing.
    QSTryIgnore([&] { file = PDDocGetFile(static_cast<Run *>(data)->doc); });
    return file && (QSFileGetStatus(file) & 1) ? 1 : 0;
  };
  procs.pageStatus = [](QSInt32 page, void *data) {
    auto r = static_cast<Run *>(data);
    const PrintRunProcs *ui = &gRun;
    if (r->job->cancelDialog && ui->cancelPage) ui->cancelPage(r->job->cancelDialog, page, ui->data);
  };
  procs.draw = [](QSInt32 index, void *data) {
    auto r = static_cast<Run *>(data);
    PDPage page = PDDocAcquirePage(r->doc, index);
    auto release = QSScopeExit([&] { PDPageRelease(page); });
    PrintDeviceCaps caps;
    PrintReadDeviceCaps(r->dc, &caps);
    PrintPageLayout layout;
    // The layout is worked out anew for each page, since it depends on the page as well as on the
    // printer.
    PrintComputePageLayout(page, &caps, r->job->shrinkToFit, r->job->lowQuality, &layout);
    PrintDrawPage(page, r->dc, r->job, &layout);
  };
  procs.reportError = [](QSInt32 error, void *) { PrintReportError(error); };
  procs.aborted = [](void *) { return gAbortFlag; };
  const QSInt32 result = PrintRunDocument(&starting, doc, name, job->outputPath, range, job->binaryOK, &procs);
  // The error code is read before the port is destroyed, as later calls could change it. A
  // cancelled run shows no message here.
  if (result < 0 && GetLastError() != PrintErrorCancelled) PrintShowMessage(61702);
  if (job->port) GPortDestroy(static_cast<GPort *>(job->port));
  // Cleared so that PrintDrawPage, which tests the port for null, can't use a destroyed one.
  job->port = nullptr;
  return result;
}

QSBool PrintQueryPassThrough(void *dc) {
  if (!dc) return 0;
  PrintDevice device;
  PrintDeviceForDC(dc, &device);
  return device.querySupport(PrintEscPostScriptPassThrough, 0, device.data) > 0;
}

// Chooses the framing first, as it decides what happens before the job: set B probes the printer
// file for the header flag, and set A may start the helper. Then it fills the parameters and runs
// the job, returning that job's success.
QSBool PrintRunPassThrough(PDDoc doc, void *dcArg, const char *title, const PrintRange *range, PrintJob *job,
                           QSInt32 copies, const char *driver, const char *devName, const char *port) {
  HDC dc = static_cast<HDC>(dcArg);
  PrintDevice device;
  PrintDeviceForDC(dc, &device);
  const QSInt32 set = PrintChooseFramingSet(&device);
  QSBool headerFlag = 0;
  if (set == PrintFramingB) {
    // Detection is on unless WIN.INI sets the value to 0.
    const QSBool detect = GetProfileIntA("OrvaneViewer", "DetectOrvanePS", 1) != 0;
    QSBool ran[3] = {0, 0, 0};
    QSInt32 value[3] = {0, 0, 0};
    if (detect) {
      PrintProfileProcs profile;
      PrintWinProfileProcs(&profile);
      // The probe number indexes both arrays, so it must stay within 0 to 2. The first probe that
      // can't run ends the loop, and those after it count as not run.
      for (QSInt32 f = PrintProbePerformance; f <= PrintProbeLayoutNup; ++f) {
        ran[f] = PrintProbePrinterFile(&profile, driver, devName, port, f, &value[f]);
        if (!ran[f]) break;
      }
    }
    headerFlag = PrintHeaderFlag(ran[0], value[0], ran[1], value[1], ran[2], value[2]);
  } else if (set == PrintFramingA) {
    char system[MAX_PATH], program[MAX_PATH], command[2 * MAX_PATH];
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Version 4.0 of this platform is Windows 95. Windows 98 reports 4.10 and fails the test on
    // the minor number.
    const bool win95 = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
                       version.dwMajorVersion == 4 && version.dwMinorVersion == 0;
#pragma GCC diagnostic pop
    // The helper is started by its full path, never found along the path.
    if (win95 && GetSystemDirectoryA(system, sizeof system) && GetModuleFileNameA(nullptr, program, sizeof program) &&
        PrintCompatCommand(system, program, command, sizeof command))
      WinExec(command, SW_HIDE);
  }
  // The result is ignored, so a driver without this escape does not stop the job.
  const QSInt32 on = 1;
  (void)ExtEscape(dc, PrintEscEPSPrinting, sizeof on, reinterpret_cast<LPCSTR>(&on), 0, nullptr);

  char name[32];
  PrintDocName(title, name);
  PrintPassThroughParams p{};
  p.document = doc;
  p.device = &device;
  p.docName = name;
  p.output = job->outputPath;
  p.from = range->from;
  p.to = range->to;
  p.copies = copies;
  p.framingSet = set;
  p.headerFlag = headerFlag;
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // A version that can't be read is treated like Windows NT.
  p.askHeaderName = !GetVersionExA(&version) || version.dwPlatformId == VER_PLATFORM_WIN32_NT;
#pragma GCC diagnostic pop
  const QSInt32 lx = GetDeviceCaps(dc, LOGPIXELSX), ly = GetDeviceCaps(dc, LOGPIXELSY);
  // Converts pixels to points: 5100 at 600 per inch give 612. If the device reports no resolution,
  // the size falls back to 612 by 792, US Letter.
  p.paperWidth = lx > 0 ? MulDiv(GetDeviceCaps(dc, PHYSICALWIDTH), 72, lx) : 612;
  p.paperHeight = ly > 0 ? MulDiv(GetDeviceCaps(dc, PHYSICALHEIGHT), 72, ly) : 792;
  p.printJob = job;
  PSPrinterFontProcs printerFonts;
  PrintPrinterFontsForDC(dc, &printerFonts);
  p.printerFonts = &printerFonts;
  const int scaling = GetDeviceCaps(dc, SCALINGFACTORX);
  // The device reports the scaling factor as an exponent of two, so 2 gives 4. Values outside 1 to
  // 15 give 1, which also keeps the shift in range.
  p.fontScale = scaling > 0 && scaling < 16 ? 1 << scaling : 1;
  // Reads the state of the key itself, whose high bit means it is down now, so Escape works
  // without a message being handled. Unlike DrawInterrupt, this does not set the flag.
  p.aborted = [](void *) -> QSBool { return gAbortFlag || (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0; };
  p.message = [](QSInt32 number, void *) { PrintShowMessage(number); };
  // pageStatus casts this pointer back to PrintJob, so the two must change together.
  p.data = job;
  p.pageStatus = [](QSInt32 page, void *data) {
    auto j = static_cast<PrintJob *>(data);
    const PrintRunProcs *ui = &gRun;
    if (j->cancelDialog && ui->cancelPage) ui->cancelPage(j->cancelDialog, page, ui->data);
  };
  gAbortFlag = 0;
  SetAbortProc(dc, AbortProc);
  QSInt32 startDoc = 0, error = 0;
  QSBool cancelled = 0;
  const QSBool ok = PrintPostScriptJob(&p, &startDoc, &error, &cancelled);
  // A job that never started gets the general message, one that failed after starting gets its own
  // error, and a cancelled one gets neither.
  if (startDoc <= 0 && !cancelled)
    PrintShowMessage(61702);
  else if (error && startDoc > 0 && !cancelled)
    PrintReportError(error);
  return ok;
}
