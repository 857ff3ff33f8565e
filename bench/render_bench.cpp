// Draws every page of the comparison files, text-free and with text (the
// text pages made here and the PDF manuals Debian ships, rewritten with
// plain cross-reference tables by qpdf), or of the PDF files named, at 72, 150 and 300 dpi into 24-bit memory frames
// written as PPM files, with the font system started and text drawn by
// its glyph renderer, and prints our time beside `mutool draw -A 0` and
// `pdftoppm -aa no -aaVector no` (both without anti-aliasing, as ours, and
// both writing PPM files) on the same files, file by file and the
// text-free and the text pages each joined into one.
//
//   render_bench [FILE.pdf ...] [benchmark flags]
// Without files the fixture scripts make the comparison files first (gs,
// cairo, img2pdf, tiff2pdf, groff, LibreOffice, qpdf, the Japanese font
// IPAGothic and the packages libtasn1-doc and shared-mime-info must be
// installed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "font_system_util.h"
#include "page_render_util.h"
#include "pd_content_register.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

std::vector<std::string> gFiles;
PDGlyphRenderer gRenderer;

void WritePpm(const std::string &path, const qstest::Raster &picture) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: cannot write\n", path.c_str());
    std::exit(1);
  }
  std::fprintf(out, "P6\n%d %d\n255\n", picture.width, picture.height);
  std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), out);
  std::fclose(out);
}

// Opens, draws every page at dpi and closes one file; with a folder, each
// page is written there as a PPM file. Answers the pages drawn.
int DrawFile(const std::string &path, double dpi, const std::string &folder = "") {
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
    pagerender::PageSize(doc, i, dpi, &width, &height);
    err = pagerender::DrawPage(doc, i, dpi, width, height, &picture, &warnings, gRenderer, false);
    if (err) std::fprintf(stderr, "%s page %d: %08x\n", path.c_str(), i + 1, static_cast<unsigned>(err));
    benchmark::DoNotOptimize(picture.rgb.data());
    if (!folder.empty()) WritePpm(folder + "/q" + std::to_string(i + 1) + ".ppm", picture);
  }
  PDDocRelease(doc);
  return pages;
}

// Drawing only, nothing written.
void BM_DrawEveryPage(benchmark::State &state) {
  int pages = 0;
  for (auto _ : state) {
    pages = 0;
    for (const std::string &f : gFiles) pages += DrawFile(f, static_cast<double>(state.range(0)));
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_DrawEveryPage)->Arg(72)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double Seconds(const std::function<void()> &work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One run of a command into *best (kept the least); -1 once it fails.
void RunInto(const std::string &command, double *best) {
  if (*best < 0) return;
  int rc = 0;
  const double s = Seconds([&] { rc = qstest::RunCommand(command); });
  *best = rc != 0 ? -1 : std::min(*best, s);
}

// The pages a run wrote, removed before the next run: the joined files
// drawn at 300 dpi come to gigabytes.
void RemovePages(const std::string &folder) { qstest::RunCommand("rm -f " + qstest::ShellQuote(folder) + "/*.ppm"); }

// The PDF manuals Debian ships, rewritten by qpdf with plain
// cross-reference tables; empty when one is missing.
std::vector<std::string> DebianManuals(const std::string &dir, std::string *error) {
  std::vector<std::string> files;
  for (const char *source :
       {"/usr/share/doc/libtasn1-doc/libtasn1.pdf", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"}) {
    const std::string name = std::string(source).substr(std::string(source).find_last_of('/') + 1);
    const std::string out = dir + "/classic-" + name;
    // qpdf answers 3 for warnings.
    const int rc = qstest::RunCommand("qpdf --object-streams=disable " + qstest::ShellQuote(source) + " " +
                                      qstest::ShellQuote(out));
    if (rc != 0 && rc != 3) {
      *error = std::string(source) + ": qpdf could not rewrite it (scripts/setup installs the manuals and qpdf)";
      return {};
    }
    files.push_back(out);
  }
  return files;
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
  // Files given are one set; else the text-free files and the text pages.
  std::vector<std::vector<std::string>> sets;
  std::vector<std::string> manualFiles;  // joined once, not ten times over
  if (gFiles.empty()) {
    std::string error;
    for (auto make : {pagerender::MakeRenderFiles, pagerender::MakeTextFiles}) {
      sets.push_back(make(scratch.dir(), &error));
      if (sets.back().empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
      gFiles.insert(gFiles.end(), sets.back().begin(), sets.back().end());
    }
    const std::vector<std::string> manuals = DebianManuals(scratch.dir(), &error);
    if (manuals.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    gFiles.insert(gFiles.end(), manuals.begin(), manuals.end());
    manualFiles = manuals;
  } else {
    sets.push_back(gFiles);
  }
  PDContentRegister();
  PDDocFontsRegister();
  QSSupportStartup();
  PDStartup();
  auto fonts = std::make_unique<pagerender::FontSystem>();
  gRenderer = fonts->Renderer();
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  benchmark::RunSpecifiedBenchmarks();

  // Side by side, file by file and dpi by dpi, each the best of five runs
  // timed the same way, the tools taking turns, every tool writing PPM
  // files into the scratch folder. The tools' times include starting a process and reading the
  // file, which on pages this small is much of them: the last rows draw
  // every page ten times over, joined into one file by qpdf, in one process.
  const std::string out = scratch.dir();
  std::printf("\n%-22s %4s %5s %9s %11s %13s %8s %10s\n", "file", "dpi", "pages", "ours (s)", "mutool (s)",
              "pdftoppm (s)", "/mutool", "/pdftoppm");
  auto row = [&](const std::string &path, const std::string &name, int dpi) {
    int pages = 0;
    double ours = 1e9, mutool = 1e9, poppler = 1e9;
    const std::string q = qstest::ShellQuote(path), r = std::to_string(dpi);
    for (int i = 0; i < 5; ++i) {
      ours = std::min(ours, Seconds([&] { pages = DrawFile(path, dpi, out); }));
      RemovePages(out);
      RunInto("mutool draw -q -A 0 -r " + r + " -o " + qstest::ShellQuote(scratch / "m%d.ppm") + " " + q, &mutool);
      RemovePages(out);
      RunInto("pdftoppm -aa no -aaVector no -r " + r + " " + q + " " + qstest::ShellQuote(scratch / "p"), &poppler);
      RemovePages(out);
    }
    std::printf("%-22s %4d %5d %9.4f %11.4f %13.4f %8.2f %10.2f\n", name.c_str(), dpi, pages, ours, mutool, poppler,
                mutool > 0 ? ours / mutool : 0, poppler > 0 ? ours / poppler : 0);
    std::fflush(stdout);
  };
  // Each set joined ten times over into one file.
  std::vector<std::pair<std::string, std::string>> joined;
  for (size_t k = 0; k < sets.size(); ++k) {
    std::string command = "qpdf --empty --pages";
    for (int i = 0; i < 10; ++i)
      for (const std::string &f : sets[k]) command += " " + qstest::ShellQuote(f);
    if (k == 1)
      for (const std::string &f : manualFiles) command += " " + qstest::ShellQuote(f);
    const std::string all = scratch / ("all" + std::to_string(k) + ".pdf");
    const std::string name = sets.size() == 1 ? "all pages 10 times"
                             : k == 0         ? "text-free pages 10 times"
                                              : "text pages 10 times, manuals";
    if (qstest::RunCommand(command + " -- " + qstest::ShellQuote(all)) == 0)
      joined.emplace_back(all, name);
    else
      std::printf("qpdf could not join the files of %s\n", name.c_str());
  }
  for (int dpi : {72, 150, 300}) {
    for (const std::string &f : gFiles) row(f, f.substr(f.find_last_of("/\\") + 1), dpi);
    for (const auto &[all, name] : joined) row(all, name, dpi);
  }
  std::printf("all three without anti-aliasing, writing PPM files; ours in process\n");
  fonts.reset();
  PDShutdown();
  PDDocFontsWithdraw();
  QSSupportShutdown();
  return 0;
}
