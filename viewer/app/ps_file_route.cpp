// The print-to-file route of the viewer: the job's options from the print
// record, its bytes into the file's stream, procedure sets and fonts through
// the shell's hooks when it has them.
#include "ps_file_route.h"

#include <string>

#include "ps_print.h"
#include "qs_error.h"

namespace {

struct FileJob {
  PSPrintJob job;  // first: the writer hands it back
  const QVPSHooks *hooks;
};

const QVPSHooks *HooksOf(PSPrintJob *job) { return reinterpret_cast<FileJob *>(job)->hooks; }

QSInt32 Write(const void *bytes, QSInt32 count, PSPrintJob *job) {
  return QSStreamWrite(bytes, 1, count, job->outStream);
}

void SendProcSet(QSStream stream, QSInt32 number, PSPrintJob *job) {
  const QVPSHooks *hooks = HooksOf(job);
  if (hooks && hooks->sendProcSet) {
    hooks->sendProcSet(stream, std::to_string(number).c_str());
    return;
  }
  PSSendBuiltInProcSet(stream, number, job);
}

QSBool FontSupplied(PDFont font, PSPrintJob *job) {
  const QVPSHooks *hooks = HooksOf(job);
  if (hooks && hooks->canDownloadType1) return hooks->canDownloadType1(font, nullptr);
  return PSIsEmbeddedFont(font, job);
}

QSBool DownloadFont(QSStream stream, PDFont font, PSPrintJob *job) {
  const QVPSHooks *hooks = HooksOf(job);
  if (hooks && hooks->downloadType1) return hooks->downloadType1(stream, font, nullptr);
  return PSDownloadEmbeddedFont(stream, font, job);
}

}  // namespace

extern "C" void QSCALL PSWriteViewerFile(PDDoc doc, const QVDocPrintParams *r, const QVPSHooks *hooks, QSStream out,
                                         void *) {
  if (!doc || !r || !out) QSRaiseNoReturn(QSErrBadParm);
  PSPrintOptions options;
  PSPrintOptionsInit(&options);
  PSPageRange range{r->firstPage, r->lastPage, PSRangeAll};
  options.ranges = &range;
  options.rangeCount = 1;
  options.shrinkToFit = r->shrinkToFit;
  options.psLevel = r->psLevel;
  options.binaryOK = r->binaryOK;
  options.separations = r->separations;
  options.eps = r->outputKind != 0;
  options.halftones = (r->flags & 1) != 0;
  options.fontNames = 1;
  // Which fonts are left out (placement 2), by the record's inclusion level.
  QSUns16 *const placements[] = {&options.embeddedFonts, &options.type1Fonts, &options.type3Fonts,
                                 &options.trueTypeFonts, &options.cidFonts};
  const int from = r->fontInclusion == 0 ? 0 : r->fontInclusion == 1 ? 1 : r->fontInclusion == 2 ? 2 : 5;
  for (int i = from; i < 5; i++) *placements[i] = 2;
  FileJob file{};
  file.hooks = hooks;
  PSPrintJob &job = file.job;
  job.document = doc;
  job.options = &options;
  job.write = Write;
  job.sendProcSet = SendProcSet;
  job.fontSupplied = FontSupplied;
  job.downloadFont = DownloadFont;
  job.outStream = out;
  PSWriteDocument(&job);
}
