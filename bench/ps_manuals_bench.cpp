// Writes the PDF manuals Debian ships (every *.pdf and *.pdf.gz under
// /usr/share/doc, each rewritten by qpdf with classic cross-references) as
// level-2 PostScript files through the viewer's print-to-file road, beside
// `pdftops -level2` writing the same files in the same run, and prints the
// best times file by file and the ratio of their sums.
//
//   ps_manuals_bench [FILE.pdf ...] [benchmark flags]
// Files given are used as they stand instead of the manuals.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bench_util.h"
#include "doc_layers.h"
#include "font_system_util.h"
#include "page_render_util.h"
#include "ps_file_route.h"
#include "qs_filesys.h"
#include "qs_stream_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

struct Manual {
  std::string name, path;
  int pages = 0;
  double ours = 1e30, theirs = 1e30;        // best wall times
  double oursCpu = 1e30, theirsCpu = 1e30;  // best processor times
  long bytes = 0;
  bool failed = false;
};

// Processor time (user and system) of this process and of its waited-for
// children, in seconds: on a busy machine the steadier measure.
double CpuSeconds(int who) {
  struct rusage u;
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::vector<Manual> gManuals;
std::string gOut, gTheirOut;

// The manuals' classic-xref rewrites in dir, in name order; a file qpdf
// cannot rewrite is left out, saying so.
std::vector<Manual> FindManuals(const std::string &dir) {
  namespace fs = std::filesystem;
  std::set<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator("/usr/share/doc", ec); !ec && it != fs::end(it); it.increment(ec)) {
    const std::string p = it->path().string();
    const bool gz = p.size() > 7 && p.compare(p.size() - 7, 7, ".pdf.gz") == 0;
    const bool plain = p.size() > 4 && p.compare(p.size() - 4, 4, ".pdf") == 0;
    if ((gz || plain) && fs::is_regular_file(it->path(), ec)) found.insert(fs::canonical(it->path(), ec).string());
  }
  std::vector<Manual> out;
  for (const std::string &p : found) {
    const bool gz = p.compare(p.size() - 3, 3, ".gz") == 0;
    std::string name = fs::path(p).parent_path().filename().string() + "-" + fs::path(p).filename().string();
    if (gz) name.resize(name.size() - 3);
    std::string source = p;
    if (gz) {
      source = dir + "/" + name + ".gz-out";
      // Grouped: RunCommand sends the command's own output to nothing.
      if (qstest::RunCommand("{ gzip -dc " + qstest::ShellQuote(p) + " > " + qstest::ShellQuote(source) + "; }") != 0) {
        std::fprintf(stderr, "%s: cannot unpack, left out\n", p.c_str());
        continue;
      }
    }
    Manual m;
    m.name = name;
    m.path = dir + "/" + name;
    // qpdf's exit status 3 means it finished with warnings.
    std::string log;
    const int rc = qstest::RunCommand(
        "qpdf --object-streams=disable " + qstest::ShellQuote(source) + " " + qstest::ShellQuote(m.path), &log);
    if (rc != 0 && rc != 3) {
      std::fprintf(stderr, "%s: qpdf cannot rewrite it, left out (%d): %s\n", p.c_str(), rc, log.c_str());
      continue;
    }
    out.push_back(m);
  }
  return out;
}

// One file through the print-to-file road; false when the writer fails.
bool WriteOurs(Manual *m) {
  PDDoc doc = nullptr;
  if (pagerender::OpenFile(m->path, false, &doc) != 0) return false;
  m->pages = PDDocGetNumPages(doc);
  QVDocPrintParams p{};
  p.size = sizeof p;
  p.firstPage = 0;
  p.lastPage = -1;  // to the last page
  p.psLevel = 2;
  p.binaryOK = 1;
  p.emitToFile = 1;
  p.fontInclusion = 3;  // the defaults: every font the file carries is sent
  QSPathName name = QSPathFromCString(gOut.c_str());
  QSFile file = nullptr;
  QSErrorCode err = QSFileSysOpenFile(nullptr, name, (QSFileMode)(QSFileModeReadWrite | QSFileModeCreate), &file);
  QSFileSysReleasePath(nullptr, name);
  if (!err) {
    QSStream out = nullptr;
    err = QSTry([&] {
      out = QSFileWriteStreamOpen(file, 0);
      PSWriteViewerFile(doc, &p, nullptr, out, nullptr);
    });
    if (out) {
      const QSErrorCode closeErr = QSTry([&] { QSStreamClose(out); });
      if (!err) err = closeErr;
    }
    const QSErrorCode fileErr = QSFileClose(file);
    if (!err) err = fileErr;
  }
  PDDocRelease(doc);
  if (err) std::fprintf(stderr, "%s: the writer failed (%08x)\n", m->name.c_str(), static_cast<unsigned>(err));
  return err == 0;
}

void Ours(benchmark::State &state, Manual *m) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds(RUSAGE_SELF);
    if (!WriteOurs(m)) {
      m->failed = true;
      state.SkipWithError("the writer failed");
      return;
    }
    m->ours = std::min(m->ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    m->oursCpu = std::min(m->oursCpu, CpuSeconds(RUSAGE_SELF) - c0);
  }
  m->bytes = static_cast<long>(std::filesystem::file_size(gOut));
  state.counters["pages"] = m->pages;
  state.counters["bytes"] = static_cast<double>(m->bytes);
}

void Pdftops(benchmark::State &state, Manual *m) {
  for (auto _ : state) {
    const double c0 = CpuSeconds(RUSAGE_CHILDREN);
    const double t =
        SecondsOf("pdftops -q -level2 " + qstest::ShellQuote(m->path) + " " + qstest::ShellQuote(gTheirOut));
    if (t < 0) {
      m->failed = true;
      state.SkipWithError("pdftops failed");
      return;
    }
    m->theirs = std::min(m->theirs, t);
    m->theirsCpu = std::min(m->theirsCpu, CpuSeconds(RUSAGE_CHILDREN) - c0);
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<char *> rest = {argv[0]};
  std::vector<std::string> given;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--", 2) == 0)
      rest.push_back(argv[i]);
    else
      given.push_back(argv[i]);
  }
  qstest::TempFolder folder("psmanuals");
  gOut = folder.Path("ours.ps");
  gTheirOut = folder.Path("pdftops.ps");
  if (given.empty()) {
    gManuals = FindManuals(folder.dir());
  } else {
    for (const std::string &g : given) gManuals.push_back({std::filesystem::path(g).filename().string(), g});
  }
  if (gManuals.empty()) {
    std::fprintf(stderr, "no manuals found (PDF files under /usr/share/doc; qpdf must be installed)\n");
    return 1;
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  doclayers::Start();
  {
    pagerender::FontSystem fonts;
    for (Manual &m : gManuals) {
      benchmark::RegisterBenchmark(("PSFile/" + m.name + "/ours").c_str(), Ours, &m)
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("PSFile/" + m.name + "/pdftops").c_str(), Pdftops, &m)
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
  }
  doclayers::Stop();

  std::printf("\n%-40s %6s %9s %12s %6s %13s %6s\n", "file (best of 3; wall and processor)", "pages", "ours (s)",
              "pdftops (s)", "ratio", "ours cpu (s)", "ratio");
  double ours = 0, theirs = 0, oursCpu = 0, theirsCpu = 0;
  int failed = 0;
  for (const Manual &m : gManuals) {
    // A file with a failed or filtered-out run is left out of the sums.
    if (m.failed || m.ours > 1e29 || m.theirs > 1e29) {
      std::printf("%-40s %6d %9s %12s\n", m.name.c_str(), m.pages, m.ours > 1e29 ? "-" : "done",
                  m.theirs > 1e29 ? "-" : "done");
      failed += m.failed;
      continue;
    }
    ours += m.ours, theirs += m.theirs, oursCpu += m.oursCpu, theirsCpu += m.theirsCpu;
    std::printf("%-40s %6d %9.3f %12.3f %6.3f %13.3f %6.3f\n", m.name.c_str(), m.pages, m.ours, m.theirs,
                m.ours / m.theirs, m.oursCpu, m.theirsCpu > 0 ? m.oursCpu / m.theirsCpu : 0.0);
  }
  std::printf("%-40s %6s %9.3f %12.3f %6.3f %13.3f %6.3f\n", "all files", "", ours, theirs,
              theirs > 0 ? ours / theirs : 0.0, oursCpu, theirsCpu > 0 ? oursCpu / theirsCpu : 0.0);
  std::printf("ratio ours / pdftops: %.3f wall, %.3f processor (goal: at most 0.2)%s\n",
              theirs > 0 ? ours / theirs : 0.0, theirsCpu > 0 ? oursCpu / theirsCpu : 0.0,
              failed ? "; some files failed" : "");
  return failed ? 1 : 0;
}
