// What the PostScript fuzz targets share: a job whose output is counted
// and dropped, written with the options one byte chooses, and the layers
// and scratch file a target starts with.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "ps_print.h"
#include "qs_error.h"
#include "qs_startup.h"

namespace psfuzz {

// Output past this ends the job with a short write.
constexpr QSInt32 kMostBytes = 32 << 20;

struct Sink {
  PSPrintJob job{};
  PSPrintOptions options{};
  QSInt32 written = 0;
};

inline QSInt32 Count(const void *, QSInt32 count, PSPrintJob *job) {
  auto *sink = reinterpret_cast<Sink *>(job);
  if (count < 0 || count > kMostBytes - sink->written) return 0;
  sink->written += count;
  return count;
}

// Pages up to lastPage written with the options of the byte's bits: level,
// comments, EPS, fonts grouped (when groupFonts), resource placement,
// binary data and annotations.
inline void Write(PDDoc doc, uint8_t choice, QSInt32 lastPage, bool groupFonts) {
  Sink sink;
  PSPrintOptionsInit(&sink.options);
  PSPageRange range{0, lastPage, PSRangeAll};
  sink.options.ranges = &range;
  sink.options.rangeCount = 1;
  sink.options.psLevel = (choice & 1) ? 1 : 2;
  sink.options.dscComments = (choice & 2) ? 0 : 1;
  sink.options.eps = (choice & 4) ? 1 : 0;
  if (groupFonts) sink.options.groupFonts = (choice & 8) ? 1 : 0;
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

// Starts the layers the writer needs; answers the path of the target's
// scratch file.
inline std::string Start(const char *target) {
  PDContentRegister();
  PDDocFontsRegister();
  QSSupportStartup();
  PDStartup();
  const char *tmp = getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + target + "_" + std::to_string(getpid()) + ".pdf";
}

}  // namespace psfuzz
