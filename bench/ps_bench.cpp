// Writes a large real file as PostScript beside `pdftops` writing the same
// file in the same run: the PDF manual of libtasn1 joined twenty times by
// qpdf (or --file=PATH), both written to nothing. Prints the ratio of the
// best times at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_util.h"
#include "doc_layers.h"
#include "font_system_util.h"
#include "page_render_util.h"
#include "ps_print.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

// Set in main before the benchmarks run, as both read the path from here.
std::string gFile;
// Best times in seconds, kept by std::min; the huge start value gives way to the first finished
// run.
double gOurs = 1e30, gTheirs = 1e30;
long gBytes = 0;

// Counts the bytes and drops them; returning the full count reports the whole block as taken.
QSInt32 Discard(const void *, QSInt32 count, PSPrintJob *) {
  gBytes += count;
  return count;
}

void Ours(benchmark::State &state) {
  for (auto _ : state) {
    // The clock covers opening and releasing the document too, since the time of pdftops includes
    // reading the file.
    const auto t0 = std::chrono::steady_clock::now();
    PDDoc doc = nullptr;
    if (pagerender::OpenFile(gFile, false, &doc) != 0) {
      state.SkipWithError("cannot open the file");
      return;
    }
    PSPrintOptions options;
    PSPrintOptionsInit(&options);
    PSPrintJob job{};
    job.document = doc;
    job.options = &options;
    job.write = Discard;
    job.sendProcSet = PSSendBuiltInProcSet;
    job.downloadFont = PSDownloadEmbeddedFont;
    job.fontSupplied = PSIsEmbeddedFont;
    // Reset on each pass, so the counter shows the bytes of one run, not the sum of three.
    gBytes = 0;
    // QSTry turns a raised error into a code, so the document is released before the error is
    // looked at.
    const QSErrorCode err = QSTry([&] { PSWriteDocument(&job); });
    PDDocRelease(doc);
    if (err) {
      state.SkipWithError("the writer failed");
      return;
    }
    gOurs = std::min(gOurs, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["bytes"] = static_cast<double>(gBytes);
}

void Pdftops(benchmark::State &state) {
  for (auto _ : state) {
    // A negative time means the command failed, and must not reach the minimum below.
    const double t = SecondsOf("pdftops " + qstest::ShellQuote(gFile) + " /dev/null");
    if (t < 0) {
      state.SkipWithError("pdftops failed");
      return;
    }
    gTheirs = std::min(gTheirs, t);
  }
}

}  // namespace

int main(int argc, char **argv) {
  qstest::TempFolder folder("psbench");
  gFile = folder.Path("joined.pdf");
  const std::string manual = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
  if (!BenchFile(argc, argv, &gFile, [&](const std::string &path) {
        std::string copies;
        for (int i = 0; i < 20; ++i) copies += " " + qstest::ShellQuote(manual);
        return "qpdf --empty --pages" + copies + " -- " + qstest::ShellQuote(path);
      })) {
    std::fprintf(stderr, "cannot make the file (libtasn1-doc and qpdf)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  doclayers::Start();
  {
    // The inner block destroys the font system before doclayers::Stop runs.
    pagerender::FontSystem fonts;
    // The fixed count of three is what the closing line calls best of 3.
    benchmark::RegisterBenchmark("WriteDocument/ours", Ours)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WriteDocument/pdftops", Pdftops)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
  }
  doclayers::Stop();
  // Below 1 ours is faster: 0.5 s against 2.0 s prints 0.25.
  std::printf("ours %.3f s, pdftops %.3f s (best of 3): ratio ours / pdftops %.2f\n", gOurs, gTheirs, gOurs / gTheirs);
  return 0;
}
