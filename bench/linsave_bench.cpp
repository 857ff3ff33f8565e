// Saves a large real file linearized and prints the time of
// `qpdf --linearize` on the same file beside ours.
//
//   linsave_bench [--file=PATH] [benchmark flags]
// Without --file, qpdf joins 20 copies of the libtasn1 manual Debian ships
// into linsave-bench.pdf here first (plain cross-reference tables).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_util.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_save.h"
#include "qs_filesys.h"
#include "qs_startup.h"

namespace {

std::string gPath = "linsave-bench.pdf";
const char kOut[] = "linsave-bench-out.pdf";

void SaveLinearized() {
  QSPathName in = QSPathFromCString(gPath.c_str()), out = QSPathFromCString(kOut);
  PDDoc doc = nullptr;
  QSErrorCode err = QSTry([&] {
    doc = PDDocOpen(in, nullptr, nullptr, 0);
    PDDocSave(doc, (PDSaveFlags)(PDSaveFull | PDSaveLinearized), out, nullptr, nullptr, nullptr);
  });
  if (doc) PDDocClose(doc);
  QSFileSysReleasePath(nullptr, in);
  QSFileSysReleasePath(nullptr, out);
  if (err) {
    fprintf(stderr, "the save failed: %08x\n", (unsigned)err);
    std::exit(1);
  }
}

void BM_SaveLinearized(benchmark::State &state) {
  for (auto _ : state) SaveLinearized();
}
BENCHMARK(BM_SaveLinearized)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char **argv) {
  const bool made = BenchFile(argc, argv, &gPath, [](const std::string &path) {
    std::string manual = "/usr/share/doc/libtasn1-doc/libtasn1.pdf", copies;
    for (int i = 0; i < 20; ++i) copies += " " + manual;
    return "qpdf --object-streams=disable --empty --pages" + copies + " -- '" + path + "'";
  });
  if (!made) return 1;
  struct stat st;
  stat(gPath.c_str(), &st);
  QSSupportStartup();
  PDStartup();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The same work by qpdf, timed the same way: best of five runs of each.
  double ours = 1e9, theirs = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    SaveLinearized();
    ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    double q = SecondsOf("qpdf --object-streams=disable --linearize '" + gPath + "' linsave-bench-qpdf.pdf", true);
    if (q >= 0) theirs = std::min(theirs, q);
  }
  printf("file: %s, %.1f MB\n", gPath.c_str(), (double)st.st_size / 1e6);
  printf("ours (in process, best of 5): %.3f s\n", ours);
  if (theirs < 1e9)
    printf("qpdf --linearize (process, best of 5): %.3f s\nratio ours / qpdf: %.2f\n", theirs, ours / theirs);
  else
    printf("qpdf not available\n");
  PDShutdown();
  QSSupportShutdown();
  return 0;
}
