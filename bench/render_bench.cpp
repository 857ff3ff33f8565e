// Draws every page of the text-free comparison files (or of the PDF files
// named) at 150 dpi into 24-bit memory frames, and prints our time beside
// `mutool draw -r 150` (drawn, not written) and `pdftoppm -r 150` (written
// as PPM into a scratch folder) on the same files, file by file and all
// of them joined into one file.
//
//   render_bench [FILE.pdf ...] [benchmark flags]
// Without files the fixture script makes the comparison files first
// (gs, cairo, img2pdf, tiff2pdf and the fixture builder must be installed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "page_render_util.h"
#include "pd_content_register.h"
#include "pd_model.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

constexpr double kDpi = 150;
std::vector<std::string> gFiles;

// Opens, draws every page and closes one file; answers the pages drawn.
int DrawFile(const std::string &path) {
  PDDoc doc = nullptr;
  QSErrorCode err = pagerender::OpenFile(path, true, &doc);
  if (err) {
    std::fprintf(stderr, "%s: cannot open (%08x)\n", path.c_str(), static_cast<unsigned>(err));
    std::exit(1);
  }
  const int pages = PDDocGetNumPages(doc);
  qstest::Raster picture;
  std::vector<std::string> warnings;
  for (int i = 0; i < pages; ++i) {
    int width, height;
    pagerender::PageSize(doc, i, kDpi, &width, &height);
    err = pagerender::DrawPage(doc, i, kDpi, width, height, &picture, &warnings);
    if (err) std::fprintf(stderr, "%s page %d: %08x\n", path.c_str(), i + 1, static_cast<unsigned>(err));
    benchmark::DoNotOptimize(picture.rgb.data());
  }
  PDDocRelease(doc);
  return pages;
}

void BM_DrawEveryPageAt150Dpi(benchmark::State &state) {
  int pages = 0;
  for (auto _ : state) {
    pages = 0;
    for (const std::string &f : gFiles) pages += DrawFile(f);
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_DrawEveryPageAt150Dpi)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double Seconds(const std::function<void()> &work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of five runs of a command; -1 when it fails.
double BestOfFive(const std::string &command) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    int rc = 0;
    const double s = Seconds([&] { rc = qstest::RunCommand(command); });
    if (rc != 0) return -1;
    best = std::min(best, s);
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<char *> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--", 2) == 0)
      rest.push_back(argv[i]);
    else
      gFiles.push_back(argv[i]);
  }
  qstest::TempFolder scratch("renderbench");
  if (gFiles.empty()) {
    std::string error;
    gFiles = pagerender::MakeRenderFiles(scratch.dir(), &error);
    if (gFiles.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  PDContentRegister();
  QSSupportStartup();
  PDStartup();
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  benchmark::RunSpecifiedBenchmarks();

  // Side by side, file by file, each the best of five runs timed the same
  // way. The tools' times include starting a process and reading the file,
  // which on pages this small is most of them: the last row draws every
  // page ten times over, joined into one file by qpdf, in one process.
  std::printf("\n%-22s %5s %9s %11s %13s %8s %10s\n", "file", "pages", "ours (s)", "mutool (s)", "pdftoppm (s)",
              "/mutool", "/pdftoppm");
  auto row = [&](const std::string &path, const std::string &name) {
    int pages = 0;
    double ours = 1e9;
    for (int i = 0; i < 5; ++i) ours = std::min(ours, Seconds([&] { pages = DrawFile(path); }));
    const std::string q = qstest::ShellQuote(path);
    const double mutool = BestOfFive("mutool draw -r 150 " + q);
    const double poppler = BestOfFive("pdftoppm -r 150 " + q + " " + qstest::ShellQuote(scratch / "page"));
    std::printf("%-22s %5d %9.4f %11.4f %13.4f %8.2f %10.2f\n", name.c_str(), pages, ours, mutool, poppler,
                mutool > 0 ? ours / mutool : 0, poppler > 0 ? ours / poppler : 0);
  };
  std::string joined = "qpdf --empty --pages";
  for (int i = 0; i < 10; ++i)
    for (const std::string &f : gFiles) joined += " " + qstest::ShellQuote(f);
  const std::string all = scratch / "all.pdf";
  for (const std::string &f : gFiles) row(f, f.substr(f.find_last_of("/\\") + 1));
  if (qstest::RunCommand(joined + " -- " + qstest::ShellQuote(all)) == 0)
    row(all, "all pages 10 times");
  else
    std::printf("qpdf could not join the files\n");
  std::printf("ours: in process, aliased; mutool (drawn, not written) and pdftoppm (PPM files): anti-aliased\n");
  PDShutdown();
  QSSupportShutdown();
  return 0;
}
