// A chain of N forms, each drawing the next, written as PostScript: the
// resource collector's graph, its walks and the forms' definitions. Each
// of four pages lists a quarter of the forms in its resources, the later
// ones first ("last first"), or in the order of the chain ("first first"),
// so that the collector meets forms it already holds and links them under
// the page. Run at N and 2N: the time of a linear writer at most doubles
// (the last lines print the ratios). The pages share their resource names
// (the atom table holds at most 16,320 names), so N goes to 40,000.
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

// The file of a chain of `forms` forms (a multiple of four).
std::string ChainFile(int forms, bool lastFirst) {
  constexpr int kPages = 4;
  const int quarter = forms / kPages;
  qstest::PdfBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int page = 0; page < kPages; ++page) kids += std::to_string(10 + 10 * page) + " 0 R ";
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
  for (int page = 0; page < kPages; ++page) {
    // The first page lists the last quarter of the chain, the last page the first.
    const int low = (kPages - 1 - page) * quarter, top = low + quarter - 1;
    std::string names;
    for (int k = 0; k < quarter; ++k)
      names += "/K" + std::to_string(k) + " " + std::to_string(100 + (lastFirst ? top - k : low + k)) + " 0 R ";
    const int n = 10 + 10 * page;
    b.Add(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources " + std::to_string(n + 2) +
                 " 0 R /Contents " + std::to_string(n + 1) + " 0 R >>");
    b.Add(n + 1, Stream("", "/K" + std::to_string(lastFirst ? quarter - 1 : 0) + " Do"));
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
      state.SkipWithError(("the writer failed with error " + std::to_string(err)).c_str());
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
      ->ArgsProduct({{2500, 5000, 10000, 20000, 40000}, {1, 0}})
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
