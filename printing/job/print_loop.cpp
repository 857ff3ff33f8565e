// The GDI page loop and the PostScript pass-through senders and page
// framing, over a printer reached through procedures.
#include "print_job.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ps_print.h"
#include "qs_error.h"

namespace {

// An escape's count is a signed 16-bit value: header and data within it.
constexpr size_t kMaxPiece = 32767 - 2;

// A device without a query procedure counts as supporting nothing, which leads
// PrintChooseFramingSet to set A.
QSInt32 QueryEsc(const PrintDevice *d, QSInt32 escape, QSBool ext) {
  return d->querySupport ? d->querySupport(escape, ext, d->data) : 0;
}

// Adapts the device to the callback PSPassThroughWrite expects; dc is the PrintDevice that
// PrintSendPassThrough handed over.
QSInt32 SendEscape(void *dc, QSInt32 number, QSInt32 count, const void *input) {
  auto d = static_cast<const PrintDevice *>(dc);
  return d->escape ? d->escape(number, count, input, 0, nullptr, 0, d->data) : 0;
}

void SendText(const PrintFramingState *s, const char *text) {
  (void)PrintSendPassThrough(s->device, text, std::strlen(text));
}

}  // namespace

// The test is for inequality so that ranges can run either way, which requires end to be reached
// exactly by step. Range pages count from 1, but the procedures other than pageStatus get them
// from 0.
QSInt32 PrintPageLoop(const PrintDevice *device, const PrintRange *range, const PrintPageProcs *p) {
  for (QSInt32 page = range->from; page != range->end; page += range->step) {
    // Missing data counts as done, so PrintFinishDoc ends the document normally and keeps the
    // pages already sent.
    if (p->dataMissing && p->dataMissing(p->data)) return PrintLoopDone;
    if (p->pageStatus) p->pageStatus(page, p->data);
    if (device->startPage(device->data) <= 0) return PrintLoopEndPageFailed;
    if (p->beforePage) p->beforePage(page - 1, p->data);
    // The error is caught here so that the started page is still ended and afterPage still runs
    // before the loop returns.
    const QSErrorCode err = QSTry([&] { p->draw(page - 1, p->data); });
    if (err && p->reportError) p->reportError(err, p->data);
    const bool endFailed = device->endPage(device->data) < 0;
    if (p->afterPage) p->afterPage(page - 1, err, p->data);
    // A drawing error takes precedence over a failed page end.
    if (err) return PrintLoopPageError;
    if (endFailed) return PrintLoopEndPageFailed;
    // Cancelling is noticed only between pages, and PrintFinishDoc then ends the document rather
    // than aborting it.
    if (p->aborted && p->aborted(p->data)) return PrintLoopCancelled;
  }
  return PrintLoopDone;
}

void PrintFinishDoc(const PrintDevice *device, QSInt32 loopResult) {
  if (loopResult == PrintLoopDone || loopResult == PrintLoopCancelled)
    device->endDoc(device->data);
  else
    device->abortDoc(device->data);
}

// 40000 bytes go out as 32765 and 7235. An empty input sends nothing and succeeds.
QSInt32 PrintSendPassThrough(const PrintDevice *device, const void *bytes, size_t count) {
  auto at = static_cast<const uint8_t *>(bytes);
  while (count > 0) {
    const size_t n = std::min(count, kMaxPiece);
    if (!PSPassThroughWrite(at, (QSInt32)n, SendEscape, const_cast<PrintDevice *>(device), 1)) return 0;
    at += n;
    count -= n;
  }
  return 1;
}

QSInt32 PrintSendHeader(const PrintDevice *device, const void *bytes, size_t count) {
  auto at = static_cast<const uint8_t *>(bytes);
  std::vector<uint8_t> piece;
  while (count > 0) {
    const size_t n = std::min(count, kMaxPiece);
    piece.assign(2 + n, 0);
    // The count goes low byte first: 300 bytes are announced as 44, 1.
    piece[0] = (uint8_t)(n & 0xFF);
    piece[1] = (uint8_t)(n >> 8);
    std::memcpy(piece.data() + 2, at, n);
    if (device->escape(PrintEscHeader, (QSInt32)piece.size(), piece.data(), 0, nullptr, 1, device->data) <= 0) return 0;
    at += n;
    count -= n;
  }
  return 1;
}

size_t PrintCopiesText(QSInt32 copies, char *out, size_t size) {
  if (copies <= 1 || !out || size == 0) {
    if (out && size) out[0] = 0;
    return 0;
  }
  // The count lies under the operands until roll fetches it for setpagedevice or #copies. stopped
  // and cleartomark contain an error, so a printer that refuses the request still prints the job.
  const int n = std::snprintf(out, size,
                              "[{%d \n/languagelevel where{pop languagelevel}{1}ifelse 2 ge{1 dict dup/NumCopies 4\n"
                              "-1 roll put setpagedevice}{userdict/#copies 3 -1 roll put}ifelse\n\n"
                              "} stopped cleartomark\n\n",
                              (int)copies);
  // A cut text would be broken PostScript, so one that does not fit is dropped whole.
  if (n < 0 || (size_t)n >= size) {
    out[0] = 0;
    return 0;
  }
  return (size_t)n;
}

// The order is the preference: a driver that supports both escapes gets set C.
QSInt32 PrintChooseFramingSet(const PrintDevice *device) {
  if (QueryEsc(device, PrintEscSpecialPassThrough, 1) > 0) return PrintFramingC;
  if (QueryEsc(device, PrintEscHeader, 0) > 0) return PrintFramingB;
  return PrintFramingA;
}

// The flag is off only when all three probes ran and found the first value nonzero and the other
// two zero. A probe that did not run leaves it on.
QSBool PrintHeaderFlag(QSBool perfRan, QSInt32 perf, QSBool marksRan, QSInt32 marks, QSBool nupRan, QSInt32 nup) {
  const bool allRan = perfRan && marksRan && nupRan;
  return !(allRan && perf != 0 && marks == 0 && nup == 0);
}

QSBool PrintFramingBeginJob(PrintFramingState *) { return 1; }

void PrintFramingBeginPage(PrintFramingState *s, QSInt32 page) {
  const PrintDevice *d = s->device;
  if (s->set == PrintFramingC) {
    d->startPage(d->data);
    // save comes after the driver's page start, and restore before its page end, so the pair nests
    // inside the driver's page.
    SendText(s, "save\r\n");
    if (s->pageFonts && s->downloadPageFonts) s->downloadPageFonts(page, s->data);
    return;
  }
  if (s->set == PrintFramingB && s->headerFlag) {
    d->startPage(d->data);
    if (s->resetPageGlyphs) s->resetPageGlyphs(s->data);
    return;
  }
  // Pages count from 0 here, so page 4 is announced as 5; page 0 gets no comment of its own.
  if (page != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%%%%Page: %d %d\r\n", (int)page + 1, (int)page + 1);
    SendText(s, text);
  }
  SendText(s, "save\r\n");
}

void PrintFramingEndPage(PrintFramingState *s, QSInt32 page) {
  const PrintDevice *d = s->device;
  if (s->set == PrintFramingC) {
    SendText(s, "restore\r\n");
    d->endPage(d->data);
    return;
  }
  if (s->set == PrintFramingB && s->headerFlag) {
    d->endPage(d->data);
    return;
  }
  SendText(s, "restore\r\n");
  // The page equal to lastOfFirst is left unshown for PrintFramingEndJob to finish.
  if (page != s->lastOfFirst) SendText(s, "gsave showpage grestore\r\n");
}

// Pages framed as set A leave the last one without a showpage of its own:
// the driver's page end shows it. A driver ends only a page it has
// started, so the page is started here, after everything sent: its set-up
// draws nothing.
void PrintFramingEndJob(PrintFramingState *s) {
  const bool asA = s->set == PrintFramingA || (s->set == PrintFramingB && !s->headerFlag);
  if (!asA || s->cancelled) return;
  const PrintDevice *d = s->device;
  if (d->startPage(d->data) > 0) d->endPage(d->data);
}
