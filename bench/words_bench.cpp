// Extracts the words of every page of large real files (the PDF manuals
// Debian ships, and twenty copies of one joined by qpdf; or the files
// named) and prints the time beside `pdftotext -raw` writing the same
// files' text, in the same run. Files are first rewritten by qpdf without
// object streams; both tools read the rewritten files.
//
//   words_bench [FILE.pdf ...] [--runs=N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "page_render_util.h"
#include "pd_content_register.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "pd_word_finder.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

// Opens the file, acquires and releases the word list of every page;
// answers the words found.
long WordsOf(const std::string &path) {
  PDDoc doc = nullptr;
  // A file that does not open ends the whole program, so no time is printed for work that was not
  // done.
  if (QSErrorCode err = pagerender::OpenFile(path, false, &doc)) {
    std::fprintf(stderr, "%s: cannot open (%08x)\n", path.c_str(), static_cast<unsigned>(err));
    std::exit(1);
  }
  PDWordFinder finder = PDWordFinderCreate(doc, nullptr, nullptr, nullptr, 0, 0, nullptr);
  long words = 0;
  const int pages = PDDocGetNumPages(doc);
  for (int i = 0; i < pages; ++i) {
    PDWord first = nullptr;
    QSInt32 count = 0;
    // A raised error comes back as a code. That page is reported and adds no words, its list is
    // not released, and the loop goes on to the next page.
    const QSErrorCode err = QSTry([&] { PDWordFinderAcquireWordList(finder, i, &first, nullptr, nullptr, &count); });
    if (err) {
      std::fprintf(stderr, "%s page %d: %08x\n", path.c_str(), i + 1, static_cast<unsigned>(err));
      continue;
    }
    words += count;
    // Released before the next page is asked for, so one page's list is held at a time.
    PDWordFinderReleaseWordList(finder, i);
  }
  // The finder was made from the document, so it goes first.
  PDWordFinderDestroy(finder);
  PDDocRelease(doc);
  return words;
}

// Uses the steady clock, which a change of the system time cannot disturb.
double Seconds(const std::function<void()> &work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
  qstest::TempFolder folder("wordsbench");
  std::vector<std::string> sources, labels;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    // A count of 0, a negative one or text that is not a number becomes 1, so the minimum taken
    // below always has a measurement behind it. Every other argument is taken as a file.
    if (std::strncmp(argv[i], "--runs=", 7) == 0)
      runs = std::max(1, std::atoi(argv[i] + 7));
    else
      sources.push_back(argv[i]);
  }
  const std::string manual = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
  if (sources.empty()) {
    sources = {manual, "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"};
    std::string copies;
    for (int i = 0; i < 20; ++i) copies += " " + qstest::ShellQuote(manual);
    const std::string joined = folder.Path("joined-source.pdf");
    // Any nonzero status stops here, warnings included, unlike the rewriting step below.
    if (std::system(("qpdf --empty --pages" + copies + " -- " + qstest::ShellQuote(joined)).c_str()) != 0) {
      std::fprintf(stderr, "qpdf could not join the manual (scripts/setup installs libtasn1-doc and qpdf)\n");
      return 1;
    }
    sources.push_back(joined);
    // Labels and sources are matched by index, so both lists must keep the same length and order.
    labels = {"libtasn1.pdf", "shared-mime-info-spec.pdf", "libtasn1.pdf x 20 (joined by qpdf)"};
  } else {
    labels = sources;
  }
  std::vector<std::string> files;
  for (size_t i = 0; i < sources.size(); ++i) {
    // Named by index, so two sources with the same file name do not overwrite each other.
    const std::string out = folder.Path("f" + std::to_string(i) + ".pdf");
    const int rc = std::system(
        ("qpdf --object-streams=disable " + qstest::ShellQuote(sources[i]) + " " + qstest::ShellQuote(out)).c_str());
    // The value from system() holds the exit code in its second byte, so 3 * 256 is exit code 3,
    // with which qpdf reports warnings after writing its output. Such a file is still measured.
    if (rc != 0 && rc != 3 * 256) {
      std::fprintf(stderr, "%s: qpdf failed\n", sources[i].c_str());
      return 1;
    }
    files.push_back(out);
  }
  // The library is started only after the qpdf steps, so their early returns have nothing to shut
  // down.
  PDContentRegister();
  PDDocFontsRegister();
  QSSupportStartup();
  PDStartup();
  std::printf("%-60s %6s %9s %9s %9s %7s\n", "file", "pages", "words", "ours s", "pdftotext", "ratio");
  double oursAll = 0, theirsAll = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    // Opened once outside the timing just to count pages; a failure gives 0 here and ends the
    // program in WordsOf.
    PDDoc doc = nullptr;
    pagerender::OpenFile(files[i], false, &doc);
    const int pages = doc ? PDDocGetNumPages(doc) : 0;
    if (doc) PDDocRelease(doc);
    long words = 0;
    // Both start above any real time, so the first run replaces them. The fastest run is kept as
    // the one least disturbed by other load.
    double ours = 1e30, theirs = 1e30;
    for (int r = 0; r < runs; ++r) {
      // The time covers opening the file and releasing it as well as finding words, since
      // pdftotext also has to open it. The two tools take turns, so a slow spell is likely to
      // touch both.
      ours = std::min(ours, Seconds([&] { words = WordsOf(files[i]); }));
      const double t = SecondsOf("pdftotext -raw " + qstest::ShellQuote(files[i]) + " /dev/null");
      if (t < 0) {
        std::fprintf(stderr, "pdftotext failed on %s\n", sources[i].c_str());
        return 1;
      }
      theirs = std::min(theirs, t);
    }
    oursAll += ours, theirsAll += theirs;
    std::printf("%-60s %6d %9ld %9.3f %9.3f %7.2f\n", labels[i].c_str(), pages, words, ours, theirs, ours / theirs);
  }
  // The last ratio divides the summed times and so weighs long files more: 1 s against 4 s and 3 s
  // against 2 s give 4 / 6 = 0.67, not the mean of 0.25 and 1.50.
  std::printf("%-60s %6s %9s %9.3f %9.3f %7.2f\n", "all", "", "", oursAll, theirsAll, oursAll / theirsAll);
  PDShutdown();
  PDDocFontsWithdraw();
  QSSupportShutdown();
  return 0;
}
