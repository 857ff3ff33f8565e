// Fuzz target: a whole file opened as a document (with repair) and written
// as PostScript: the resource collector's graph and its walks, the header
// comments, the resources and the first pages' contents, with options
// chosen by the file's last byte. What is written is counted and dropped.
// Errors are expected; crashes, hangs and unbounded memory are not.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "page_render_util.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "ps_print.h"
#include "qs_error.h"
#include "qs_startup.h"

namespace {

std::string gPath;

// Output past this ends the job with a short write.
constexpr QSInt32 kMostBytes = 32 << 20;

struct Sink {
  PSPrintJob job{};
  PSPrintOptions options{};
  QSInt32 written = 0;
};

QSInt32 Count(const void *, QSInt32 count, PSPrintJob *job) {
  auto *sink = reinterpret_cast<Sink *>(job);
  if (count < 0 || count > kMostBytes - sink->written) return 0;
  sink->written += count;
  return count;
}

void Write(PDDoc doc, uint8_t choice) {
  Sink sink;
  PSPrintOptionsInit(&sink.options);
  PSPageRange range{0, 7, PSRangeAll};
  sink.options.ranges = &range;
  sink.options.rangeCount = 1;
  sink.options.psLevel = (choice & 1) ? 1 : 2;
  sink.options.dscComments = (choice & 2) ? 0 : 1;
  sink.options.eps = (choice & 4) ? 1 : 0;
  sink.options.groupFonts = (choice & 8) ? 1 : 0;
  sink.options.resourcePlacement = (QSInt16)((choice >> 4) & 3);
  sink.options.binaryOK = (choice & 64) ? 0 : 1;
  sink.options.annotations = (choice & 128) ? 0 : 1;
  sink.job.document = doc;
  sink.job.options = &sink.options;
  sink.job.write = Count;
  sink.job.sendProcSet = PSSendBuiltInProcSet;
  sink.job.downloadFont = PSDownloadEmbeddedFont;
  sink.job.fontSupplied = PSIsEmbeddedFont;
  QSTryIgnore([&] { PSWriteDocument(&sink.job); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  PDContentRegister();
  PDDocFontsRegister();
  QSSupportStartup();
  PDStartup();
  const char *tmp = getenv("TMPDIR");
  gPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/ps_writer_fuzz_" + std::to_string(getpid()) + ".pdf";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = std::fopen(gPath.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  PDDoc doc = nullptr;
  if (pagerender::OpenFile(gPath, true, &doc) == 0 && doc) {
    Write(doc, size ? data[size - 1] : 0);
    QSTryIgnore([&] { PDDocClose(doc); });
  }
  std::remove(gPath.c_str());
  return 0;
}
