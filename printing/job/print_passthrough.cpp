// PostScript pass-through printing: the document writer's job record with
// printer procedures that send its bytes in escapes, framed per page by
// the set chosen for the driver.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "elements_priv.h"
#include "pd_docfont.h"
#include "pd_font.h"
#include "pd_fontsys.h"
#include "pd_page.h"
#include "print_job.h"
#include "ps_print.h"
#include "qfm_pages.h"
#include "qs_atom.h"
#include "qs_error.h"

namespace {

// One job's state, reached from the writer's callbacks by casting and from the framing and font
// callbacks through a data pointer. It holds pointers into itself, so it must not be copied or
// moved while the job runs.
struct PassJob {
  PSPrintJob ps;  // first: the writer hands it back
  PSPrintOptions options;
  PSPageRange range;
  const PrintPassThroughParams *params;
  PrintFramingState framing;
  QSBool cancelled;
  QSInt32 startDocResult;
  QSBool fontWarned;
  std::vector<uint8_t> header;    // set B: the driver header, sent before StartDoc
  std::vector<PDFont> pageFonts;  // set C: the page's fonts whose glyphs the driver downloads
};

// Valid only because ps is the first member and the writer is given the address of that member.
PassJob *Of(PSPrintJob *job) { return reinterpret_cast<PassJob *>(job); }
const PrintDevice *Dev(PassJob *j) { return j->params->device; }

// Asks the caller's abort procedure each time until cancelled is set, but does not set it;
// SetupDone and StartDoc do that.
bool Stopped(PassJob *j) { return j->cancelled || (j->params->aborted && j->params->aborted(j->params->data)); }

// Bytes reach the printer both through the stream and by direct escapes. The stream must be
// emptied before a direct send, or its earlier bytes would arrive after the later ones.
void Flush(QSStream stream, PassJob *j) {
  if (!j->cancelled && stream) QSTryIgnore([&] { QSStreamFlush(stream); });
}

QSInt32 Write(const void *bytes, QSInt32 count, PSPrintJob *job) {
  PassJob *j = Of(job);
  // Once stopped, the bytes are dropped but reported as written, so the writer sees no output
  // error. Zero is kept for real failures.
  if (Stopped(j)) return count;
  return PrintSendPassThrough(Dev(j), bytes, (size_t)count) ? count : 0;
}

// Set C: the header of 4 zero bytes and the 16-bit count, escape 4568.
QSInt32 SpecialWrite(const void *bytes, QSInt32 count, PSPrintJob *job) {
  PassJob *j = Of(job);
  if (Stopped(j)) return count;
  auto at = static_cast<const uint8_t *>(bytes);
  std::vector<uint8_t> buf;
  for (QSInt32 done = 0; done < count;) {
    // The 6 header bytes count towards the 16-bit limit, which leaves 32761 bytes of data for each
    // escape.
    const QSInt32 n = std::min<QSInt32>(count - done, 32767 - 6);
    buf.assign((size_t)n + 6, 0);
    buf[4] = (uint8_t)(n & 0xFF);
    buf[5] = (uint8_t)(n >> 8);
    std::memcpy(buf.data() + 6, at + done, (size_t)n);
    const PrintDevice *d = Dev(j);
    // A refused escape is an error only if the job is still wanted. If the user stopped it
    // meanwhile, the piece counts as sent.
    if (d->escape(PrintEscSpecialPassThrough, (QSInt32)buf.size(), buf.data(), 0, nullptr, 1, d->data) <= 0 &&
        !Stopped(j))
      return 0;
    done += n;
  }
  return count;
}

// Set B with the header flag: the prolog gathered until the setup is done.
QSInt32 BufferAppend(const void *bytes, QSInt32 count, PSPrintJob *job) {
  PassJob *j = Of(job);
  const QSErrorCode err = QSTry([&] {
    auto at = static_cast<const uint8_t *>(bytes);
    j->header.insert(j->header.end(), at, at + count);
  });
  return err ? 0 : count;
}

void StartDoc(PassJob *j) {
  const PrintDevice *d = Dev(j);
  j->startDocResult = d->startDoc(j->params->docName, j->params->output, d->data);
  // The failed result is kept for the caller, and the raise takes control out of the writer back
  // to PrintPostScriptJob. A cancel reported by the device is recorded first, so that it can be
  // told from a real failure.
  if (j->startDocResult <= 0) {
    if (d->lastError && d->lastError(d->data) == PrintErrorCancelled) j->cancelled = 1;
    QSRaiseNoReturn(PrintErrStartDoc);
  }
}

// The driver's header dictionary and the copies, after StartDoc.
void DriverHeaderAndCopies(PassJob *j) {
  const PrintDevice *d = Dev(j);
  // Both the caller and the driver must agree before the driver is asked for its header.
  if (j->params->askHeaderName && d->querySupport && d->querySupport(PrintEscDownloadHeader, 1, d->data) > 0) {
    static const char kBegin[] = "%%BeginProlog\r\n";
    PrintSendPassThrough(d, kBegin, sizeof kBegin - 1);
    const QSInt32 one = 1;
    char name[25] = {};
    // A driver that names no dictionary gets no "begin": it would take
    // whatever lies on the operand stack, or nothing at all.
    if (d->escape(PrintEscDownloadHeader, sizeof one, &one, 24, name, 1, d->data) > 0 && name[0]) {
      // The driver may fill all 24 bytes without a terminator. With it in place the line takes at
      // most 33 bytes of the 40.
      name[24] = 0;
      char text[40];
      const int n = std::snprintf(text, sizeof text, "%s begin\r\n", name);
      if (n > 0) PrintSendPassThrough(d, text, (size_t)n);
    }
  }
  char copies[512];
  if (const size_t n = PrintCopiesText(j->params->copies, copies, sizeof copies)) PrintSendPassThrough(d, copies, n);
}

QSBool BeginJob(PSPageRange *, QSInt32, QSStream, PSPrintJob *job) {
  PrintFramingBeginJob(&Of(job)->framing);
  return 1;
}

// Runs for the late-starting sets once the prolog is complete. The flush moves its last bytes out
// through prologWrite, then set B sends the gathered header, and only then does the document
// start.
void SetupDone(QSStream stream, PSPrintJob *job) {
  PassJob *j = Of(job);
  Flush(stream, j);
  if (j->framing.set == PrintFramingB && j->framing.headerFlag && !Stopped(j)) {
    if (!j->header.empty() && !PrintSendHeader(Dev(j), j->header.data(), j->header.size()))
      QSRaiseNoReturn(QSErrFailed);
  }
  // Leaving before StartDoc keeps startDocResult at 0, so there is no document to close at the
  // end.
  if (Stopped(j)) {
    j->cancelled = 1;
    return;
  }
  StartDoc(j);
  DriverHeaderAndCopies(j);
  PrintFramingBeginJob(&j->framing);
}

void PageStatus(PDPage page, PSPrintJob *job) {
  PassJob *j = Of(job);
  if (j->params->pageStatus) j->params->pageStatus(PDPageGetNumber(page) + 1, j->params->data);
}

// The first flush puts the writer's earlier output ahead of the page framing, and the second
// clears the stream before the scale is sent directly.
QSBool BeginPage(QSStream stream, PDPage page, PSPrintJob *job) {
  PassJob *j = Of(job);
  Flush(stream, j);
  PrintFramingBeginPage(&j->framing, PDPageGetNumber(page));
  Flush(stream, j);
  const PrintJob *pj = j->params->printJob;
  // A scale of 0 means none was set, and 1.0 would change nothing. 49152 is sent as 0.75000 for
  // both axes.
  if (pj && pj->scale != 0 && pj->scale != QSFixedOne) {
    char text[64];
    const double s = pj->scale / 65536.0;
    const int n = std::snprintf(text, sizeof text, "%.5f %.5f scale\r\n", s, s);
    if (n > 0 && !Stopped(j)) PrintSendPassThrough(Dev(j), text, (size_t)n);
  }
  PSWritePageSetup(page, j->params->paperHeight, j->params->paperWidth, stream, j->options.shrinkToFit,
                   j->options.pageSetupOption);
  return 1;
}

void EndPage(QSStream stream, PDPage page, QSBool, PSPrintJob *job) {
  PassJob *j = Of(job);
  Flush(stream, j);
  PrintFramingEndPage(&j->framing, PDPageGetNumber(page));
}

void EndJob(QSStream stream, PSPrintJob *job) {
  PassJob *j = Of(job);
  Flush(stream, j);
  // The framing looks only at its own copy of the flag, so it must be set before the job end,
  // which would otherwise start and show a last page.
  j->framing.cancelled = j->cancelled;
  PrintFramingEndJob(&j->framing);
}

QSBool PollCancel(PSPrintJob *job) { return Stopped(Of(job)); }

// A cancelled job reports success so that the writer does not treat the font as failed. The
// warning appears once for the job, however many fonts fail.
QSBool DownloadFont(QSStream stream, PDFont font, PSPrintJob *job) {
  PassJob *j = Of(job);
  if (j->cancelled) return 1;
  Flush(stream, j);
  const QSBool ok = PSDownloadHostFont(stream, font, job);
  if (!ok && !j->cancelled && !j->fontWarned) {
    j->fontWarned = 1;
    if (j->params->printJob) j->params->printJob->fontWarningShown = 1;
    if (j->params->message) j->params->message(18262, j->params->data);
  }
  return ok;
}

// Programs the writer sends from the file keep its own rule; the others
// go out as the printer fonts' download kind says.
QSInt16 EncodingTest(PDFont font, PSPrintJob *job) {
  if (PSIsEmbeddedFont(font, job)) return PDFontGetEncodingIndex(font) == PDEncodingBuiltIn ? 1 : 0;
  return PSFontsDownloadKind(font);
}

// Set B with the header flag: each page is the driver's own and sends its
// fonts again.
void ResetPageGlyphs(void *data) {
  static_cast<PassJob *>(data)->pageFonts.clear();
  // The font code's record of what was sent must go as well, or a later page would count on fonts
  // that went with an earlier one.
  PSFontsForgetSent();
  QFMResetPageGlyphs();
}

bool Listed(const std::vector<PDFont> &fonts, PDFont font) {
  return std::find(fonts.begin(), fonts.end(), font) != fonts.end();
}

// The printer the font manager sends page glyphs to: the job's printer
// fonts, announced with the text in them.
QSBool HoldsFont(PDFont font, void *) { return PSFontsIsPrinterFont(font); }

// The font manager knows the font by index only, so it is looked up in pageFonts. The list is
// filled only while DownloadPageFonts runs; at other times nothing is announced.
void SendGlyphs(QSInt32 fontIndex, PDContentElement element, void *data) {
  for (PDFont f : static_cast<PassJob *>(data)->pageFonts)
    if (PDFontGetIndex(f) == fontIndex) {
      PSFontsAnnounceText(f, element);
      return;
    }
}

// Set C: the TrueType and composite faces of the page that the driver
// downloads get the page's glyphs through the font manager.
void DownloadPageFonts(QSInt32 page, void *data) {
  // Works in two passes: the page's fonts are collected first, then its text is walked to request
  // the glyphs those fonts need.
  auto *j = static_cast<PassJob *>(data);
  PDDoc doc = j->ps.document;
  QFMResetPageGlyphs();
  QSTryIgnoreButNoMemory([&] {
    PDDocEnumPageRangeFonts(
        doc, page, page,
        [](PDFont font, const char *, void *data) -> QSBool {
          auto *j = static_cast<PassJob *>(data);
          // Each font has its own guards, so one that fails does not end the enumeration. If its
          // type cannot be read, type stays 0 and the subtype alone can still qualify it.
          QSTryIgnoreButNoMemory([&] { PDFontGetFontServerID(font); });
          QSAtom type = 0;
          QSTryIgnoreButNoMemory([&] { PDFontGetSubstInfo(font, nullptr, 0, &type); });
          const bool kind = type == QSAtom_TrueType || type == QSAtom_Type0 || PDFontGetSubtype(font) == QSAtom_Type0;
          if (kind && QFMIsDownloadableFont(font) && !Listed(j->pageFonts, font)) j->pageFonts.push_back(font);
          return 1;
        },
        j, nullptr, nullptr);
    if (j->pageFonts.empty()) return;
    PDPage p = PDDocAcquirePage(doc, page);
    // Tied to the scope so that the page is released even if walking its contents raises an error.
    auto release = QSScopeExit([&] { PDPageRelease(p); });
    PDContentEnumProcs procs{};
    procs.size = sizeof procs;
    procs.text = [](PDContentElement element, void *data) -> QSBool {
      auto *j = static_cast<PassJob *>(data);
      const PDContentElementRec *font = element->textFont;
      if (!font || LymObjGetType(font->object) == LymTypeNull) return 1;
      // Text elements carry the font's underlying object rather than a PDFont, so the objects are
      // compared. The first match is enough because the list holds no duplicates.
      for (PDFont f : j->pageFonts)
        if (LymObjEqual(PDFontGetLymObj(f), font->object)) {
          QFMDownloadPageGlyphs(PDFontGetIndex(f), element);
          break;
        }
      return 1;
    };
    PDPageEnumContents(p, &procs, j);
  });
  // Emptied so that the next page starts with its own fonts only.
  j->pageFonts.clear();
}

}  // namespace

QSBool PrintPostScriptJob(const PrintPassThroughParams *p, QSInt32 *startDocResult, QSInt32 *error, QSBool *cancelled) {
  *startDocResult = 0;
  *error = 0;
  *cancelled = 0;
  // The writer, the framing and the font manager all keep the address of this local, so it has to
  // outlive PSWriteDocument and the removal of the page printer.
  PassJob j{};
  j.params = p;
  const PrintDevice *d = p->device;
  const PrintJob *pj = p->printJob;

  PSPrintOptionsInit(&j.options);
  // The writer gets an ascending range counted from 0: 5 to 3 becomes 2 to 4, so pages are not
  // reversed here as they are in PrintPageLoop.
  j.range = PSPageRange{std::min(p->from, p->to) - 1, std::max(p->from, p->to) - 1, PSRangeAll};
  PSPrintOptions &o = j.options;
  o.ranges = &j.range;
  o.rangeCount = 1;
  o.shrinkToFit = pj ? (QSUns16)pj->shrinkToFit : 0;
  o.psLevel = pj && pj->psLevel ? pj->psLevel : 2;
  o.binaryOK = pj ? (QSUns16)pj->binaryOK : 0;
  o.halftones = pj ? (QSUns16)pj->halftones : 0;
  o.annotations = 1;
  o.emitStructure = 1;
  o.eps = 0;
  o.scalePercent = 100;
  o.standardFonts = 2;
  o.type3Fonts = 1;
  o.resourcePlacement = 1;
  o.pageSave = o.pageSize = o.dscComments = o.separations = o.noLZW = 0;
  o.pdfVars = 1;
  o.procsetPlacement = 0;

  PSPrintJob &ps = j.ps;
  ps.document = p->document;
  ps.options = &o;
  ps.pageStatus = PageStatus;
  ps.pollCancel = PollCancel;
  ps.write = Write;
  ps.downloadFont = DownloadFont;
  ps.fontSupplied = PSIsHostFont;
  ps.beginPage = BeginPage;
  ps.endPage = EndPage;
  ps.endJob = EndJob;
  ps.sendProcSet = PSSendBuiltInProcSet;
  ps.encodingFontTest = EncodingTest;

  j.framing.device = d;
  j.framing.set = p->framingSet;
  j.framing.headerFlag = p->framingSet == PrintFramingB && p->headerFlag;
  j.framing.lastOfFirst = j.range.last;
  j.framing.pageFonts = d->querySupport && d->querySupport(PrintEscPageFonts, 0, d->data) > 0;
  j.framing.resetPageGlyphs = ResetPageGlyphs;
  j.framing.downloadPageFonts = DownloadPageFonts;
  j.framing.data = &j;
  // These sets send or gather the prolog before the document starts, so StartDoc is left to
  // SetupDone. The others start it before the writer runs.
  const bool late = p->framingSet == PrintFramingC || j.framing.headerFlag;
  if (p->framingSet == PrintFramingC) {
    ps.prologWrite = SpecialWrite;
    ps.setupDone = SetupDone;
    o.embeddedFonts = o.type1Fonts = o.trueTypeFonts = o.cidFonts = 0;
    o.groupFonts = 0;
  } else if (j.framing.headerFlag) {
    ps.prologWrite = BufferAppend;
    ps.setupDone = SetupDone;
    o.embeddedFonts = o.type1Fonts = o.trueTypeFonts = o.cidFonts = 1;
    o.groupFonts = 1;
  } else {
    ps.beginJob = BeginJob;
    o.embeddedFonts = o.type1Fonts = o.trueTypeFonts = o.cidFonts = 0;
    o.groupFonts = 1;
  }

  // The printer's own fonts, and those sent in this job.
  PSFontsSetScale(p->fontScale > 0 ? p->fontScale : 1);
  // A failure here comes before StartDoc, so there is no document to abort.
  if (!PSFontsStart(p->printerFonts)) {
    *error = QSErrNoMemory;
    return 0;
  }
  const QFMPagePrinter pagePrinter = {HoldsFont, SendGlyphs, &j};
  QFMSetPagePrinter(&pagePrinter);
  // StartDoc raises on failure, and catching that here lets the clean-up below run on failure too.
  QSInt32 err = QSTry([&] {
    if (!late) {
      StartDoc(&j);
      DriverHeaderAndCopies(&j);
    }
    PSWriteDocument(&ps);
  });
  // StartDoc that never ran (cancelled while the header was buffered).
  if (!err && late && j.startDocResult == 0) j.cancelled = 1;
  // pagePrinter and its data are locals, so the font manager must let go of them before this
  // function returns.
  QFMSetPagePrinter(nullptr);
  PSFontsEnd();
  *startDocResult = j.startDocResult;
  // Only a started document is closed: aborted after a cancel or an error, ended otherwise.
  if (j.startDocResult > 0) {
    if (j.cancelled || (p->aborted && p->aborted(p->data)))
      d->abortDoc(d->data);
    else if (err)
      d->abortDoc(d->data);
    else
      d->endDoc(d->data);
  }
  *cancelled = j.cancelled;
  *error = err;
  // A cancelled job that raised no error also returns success, so callers must look at cancelled
  // as well.
  return err == 0;
}
