// A chain of N forms, each drawing the next, written as PostScript: the
// resource collector's graph, its walks and the forms' definitions. Each
// of two pages lists half of the forms in its resources, the later ones
// first ("last first"), or in the order of the chain ("first first"), so
// that the collector meets forms it already holds and links them under
// the page. Run at N and 2N: the time of a linear writer at most doubles
// (the last lines print the ratios). A document holds at most 65,535
// names, so N stays at 20,000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "doc_layers.h"
#include "page_render_util.h"
#include "ps_print.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"

namespace {

qstest::TempFolder *gFolder = nullptr;
std::map<std::pair<int, int>, double> gBest;

std::string Stream(const std::string &dict, const std::string &data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The file of a chain of `forms` forms (an even count).
std::string ChainFile(int forms, bool lastFirst) {
  const int half = forms / 2;
  qstest::PdfBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [10 0 R 20 0 R] /Count 2 >>");
  for (int page = 0; page < 2; ++page) {
    const int top = page == 0 ? forms - 1 : half - 1;
    std::string names;
    for (int k = 0; k < half; ++k)
      names +=
          "/K" + std::to_string(k) + " " + std::to_string(100 + (lastFirst ? top - k : top - half + 1 + k)) + " 0 R ";
    const int n = 10 + 10 * page;
    b.Add(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources " + std::to_string(n + 2) +
                 " 0 R /Contents " + std::to_string(n + 1) + " 0 R >>");
    b.Add(n + 1, Stream("", "/K" + std::to_string(lastFirst ? half - 1 : 0) + " Do"));
    b.Add(n + 2, "<< /XObject << " + names + ">> >>");
  }
  for (int i = 0; i < forms; ++i) {
    const std::string next = i + 1 < forms ? "/X " + std::to_string(101 + i) + " 0 R" : "";
    b.Add(100 + i, Stream("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << " + next + " >> >>",
                          i + 1 < forms ? "/X Do" : "0 0 5 5 re f"));
  }
  b.root = 1;
  return b.Build();
}

QSInt32 Discard(const void *, QSInt32 count, PSPrintJob *) { return count; }

void Chain(benchmark::State &state) {
  const int forms = static_cast<int>(state.range(0));
  const int lastFirst = static_cast<int>(state.range(1));
  const std::string path = gFolder->Write("chain" + std::to_string(forms) + "-" + std::to_string(lastFirst) + ".pdf",
                                          ChainFile(forms, lastFirst != 0));
  for (auto _ : state) {
    state.PauseTiming();
    PDDoc doc = nullptr;
    if (pagerender::OpenFile(path, false, &doc) != 0 || !doc) {
      state.SkipWithError("cannot open the file");
      return;
    }
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    PSPrintOptions options;
    PSPrintOptionsInit(&options);
    PSPrintJob job{};
    job.document = doc;
    job.options = &options;
    job.write = Discard;
    job.sendProcSet = PSSendBuiltInProcSet;
    job.downloadFont = PSDownloadEmbeddedFont;
    job.fontSupplied = PSIsEmbeddedFont;
    const QSErrorCode err = QSTry([&] { PSWriteDocument(&job); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    PDDocRelease(doc);
    state.ResumeTiming();
    if (err) {
      state.SkipWithError("the writer failed");
      return;
    }
    auto at = gBest.find({lastFirst, forms});
    if (at == gBest.end() || seconds < at->second) gBest[{lastFirst, forms}] = seconds;
  }
}

}  // namespace

int main(int argc, char **argv) {
  qstest::TempFolder folder("pschainbench");
  gFolder = &folder;
  benchmark::Initialize(&argc, argv);
  doclayers::Start();
  benchmark::RegisterBenchmark("WriteChainOfForms", Chain)
      ->ArgNames({"forms", "lastFirst"})
      ->ArgsProduct({{2500, 5000, 10000, 20000}, {1, 0}})
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  doclayers::Stop();
  // Each size's best time beside the one of half its size.
  double previous = 0;
  int order = -1;
  for (const auto &[key, seconds] : gBest) {
    if (key.first != order) previous = 0;
    order = key.first;
    std::printf("%s, %d forms: %.3f s", order ? "last first" : "first first", key.second, seconds);
    if (previous > 0) std::printf(", %.2f times the time of half as many", seconds / previous);
    std::printf("\n");
    previous = seconds;
  }
  return 0;
}
