// Fuzz target: a whole file opened as a document (with repair), with the
// font system started over the stand-in fonts; each of its first pages
// drawn into memory with the font layer's glyph renderer, then read by the
// word finder. Errors are expected; crashes, hangs and unbounded memory
// are not.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "font_system_util.h"
#include "page_render_util.h"
#include "pd_content_register.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_word_finder.h"
#include "qs_error.h"
#include "qs_startup.h"

namespace {

std::string gPath;
pagerender::FontSystem *gFonts = nullptr;

constexpr int kMostPages = 8;
constexpr double kMostPixels = 400000;

void DrawPages(PDDoc doc) {
  const QSInt32 count = PDDocGetNumPages(doc);
  for (QSInt32 i = 0; i < count && i < kMostPages; ++i) {
    // A small picture whatever the page's size.
    int w = 0, h = 0;
    if (QSTry([&] { pagerender::PageSize(doc, i, 72, &w, &h); })) continue;
    double dpi = 36;
    if ((double)w * h > 0) dpi = std::min(dpi, 72 * std::sqrt(kMostPixels / ((double)w * h)));
    if (QSTry([&] { pagerender::PageSize(doc, i, dpi, &w, &h); }) || w <= 0 || h <= 0 || w > 4000 || h > 4000) continue;
    qstest::Raster r;
    std::vector<std::string> warnings;
    QSTryIgnore([&] { pagerender::DrawPage(doc, i, dpi, w, h, &r, &warnings, gFonts->Renderer()); });
  }
}

void ReadWords(PDDoc doc) {
  PDWordFinder finder = nullptr;
  if (QSTry([&] { finder = PDWordFinderCreate(doc, nullptr, nullptr, nullptr, 0, 0, nullptr); }) || !finder) return;
  const QSInt32 count = PDDocGetNumPages(doc);
  for (QSInt32 i = 0; i < count && i < kMostPages; ++i) {
    PDWord first = nullptr;
    QSInt32 words = 0;
    if (QSTry([&] { PDWordFinderAcquireWordList(finder, i, &first, nullptr, nullptr, &words); })) continue;
    for (QSInt32 k = 0; k < words; ++k) {
      PDWord w = PDWordFinderGetNthWord(finder, k);
      // Every character of a word is read.
      unsigned sum = 0;
      for (int c = 0; w && c < w->length; ++c) sum += w->chars[c].host;
      if (w && w->length > 0 && sum == 0xFFFFFFFFu) __builtin_trap();
    }
    QSTryIgnore([&] { PDWordFinderReleaseWordList(finder, i); });
  }
  QSTryIgnore([&] { PDWordFinderDestroy(finder); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  PDContentRegister();
  PDDocFontsRegister();
  QSSupportStartup();
  PDStartup();
  gFonts = new pagerender::FontSystem();
  const char *tmp = getenv("TMPDIR");
  gPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/text_pages_fuzz_" + std::to_string(getpid()) + ".pdf";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = std::fopen(gPath.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  PDDoc doc = nullptr;
  if (pagerender::OpenFile(gPath, true, &doc) == 0 && doc) {
    QSTryIgnore([&] { DrawPages(doc); });
    QSTryIgnore([&] { ReadWords(doc); });
    QSTryIgnore([&] { PDDocRelease(doc); });
  }
  std::remove(gPath.c_str());
  return 0;
}
