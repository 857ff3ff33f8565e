// Draws every page of the text-free comparison files (or of the PDF files
// named) at 150 dpi into 24-bit memory frames, and prints our time beside
// `mutool draw -r 150` (drawn, not written) and `pdftoppm -r 150` (written
// as PPM into a scratch folder) on the same files.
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
#include "qs_filesys.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

constexpr double kDpi = 150;
std::vector<std::string> gFiles;

// Opens, draws every page and closes one file; answers the pages drawn.
int DrawFile(const std::string &path) {
  QSPathName name = QSPathFromCString(path.c_str());
  PDDoc doc = nullptr;
  QSErrorCode err = QSTry([&] { doc = PDDocOpen(name, nullptr, nullptr, 1); });
  QSFileSysReleasePath(nullptr, name);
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
  // way; the tools' times include starting the process and reading the file.
  std::printf("\n%-20s %5s %10s %12s %12s %8s %8s\n", "file", "pages", "ours (s)", "mutool (s)", "pdftoppm (s)",
              "/mutool", "/pdftoppm");
  double sum[3] = {0, 0, 0};
  int allPages = 0;
  for (const std::string &f : gFiles) {
    int pages = 0;
    double ours = 1e9;
    for (int i = 0; i < 5; ++i) ours = std::min(ours, Seconds([&] { pages = DrawFile(f); }));
    const std::string q = qstest::ShellQuote(f);
    const double mutool = BestOfFive("mutool draw -r 150 " + q);
    const double poppler = BestOfFive("pdftoppm -r 150 " + q + " " + qstest::ShellQuote(scratch / "page"));
    const std::string base = f.substr(f.find_last_of("/\\") + 1);
    std::printf("%-20s %5d %10.4f %12.4f %12.4f %8.2f %8.2f\n", base.c_str(), pages, ours, mutool, poppler,
                mutool > 0 ? ours / mutool : 0, poppler > 0 ? ours / poppler : 0);
    sum[0] += ours, sum[1] += mutool, sum[2] += poppler, allPages += pages;
  }
  std::printf("%-20s %5d %10.4f %12.4f %12.4f %8.2f %8.2f\n", "all", allPages, sum[0], sum[1], sum[2],
              sum[0] / sum[1], sum[0] / sum[2]);
  // What starting a tool costs: a blank one-point page.
  qstest::PdfBuilder blank;
  blank.root = 1;
  blank.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  blank.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  blank.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>");
  const std::string empty = qstest::ShellQuote(scratch.Write("blank.pdf", blank.Build()));
  std::printf("start-up (a blank page): mutool %.4f s, pdftoppm %.4f s\n", BestOfFive("mutool draw -r 150 " + empty),
              BestOfFive("pdftoppm -r 150 " + empty + " " + qstest::ShellQuote(scratch / "blank")));
  std::printf("ours: in process, aliased, opening each file; mutool and pdftoppm: anti-aliased, one process a file\n");
  PDShutdown();
  QSSupportShutdown();
  return 0;
}
