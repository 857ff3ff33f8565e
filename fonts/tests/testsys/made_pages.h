// Every page of a file made at build time drawn at 72 and 150 dpi and
// judged beside pdftoppm's drawing of it (STEM-PAGE-DPI.ppm in the same
// folder); the same page drawn without a glyph renderer must not pass.
// Shared by the Windows page tests that draw through the font system.
#ifndef MADE_PAGES_H
#define MADE_PAGES_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "page_render_util.h"
#include "pd_model.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"
#include "text_judge.h"

namespace madepages {

// `pictures` prefixes the names KeepPictures gives; `warned` sees each
// drawing's warnings.
inline void ExpectEveryPageMatches(const std::string &folder, const textjudge::Tolerance &t, PDGlyphRenderer renderer,
                                   const std::string &pictures,
                                   const std::function<void(const std::vector<std::string> &)> &warned) {
  using namespace textjudge;
  const std::string stem = std::string(t.file).substr(0, std::string(t.file).find('.'));
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(folder + t.file, false, &doc), 0);
  const int pages = PDDocGetNumPages(doc);
  ASSERT_GT(pages, 0);
  for (int index = 0; index < pages; ++index)
    for (int dpi : {72, 150}) {
      SCOPED_TRACE(std::string(t.file) + " page " + std::to_string(index + 1) + " at " + std::to_string(dpi));
      const std::string name = stem + "-" + std::to_string(index + 1) + "-" + std::to_string(dpi);
      qstest::Raster ref, ours, bare;
      ASSERT_TRUE(qstest::ParsePpm(qstest::ReadWholeFile(folder + name + ".ppm"), &ref));
      std::vector<std::string> warnings;
      ASSERT_EQ(pagerender::DrawPage(doc, index, dpi, ref.width, ref.height, &ours, &warnings, renderer), 0);
      warned(warnings);
      const Judged j = Judge(ref, ours);
      PrintMeasures(t.file, index + 1, dpi, j);
      KeepPictures(pictures + name, ref, ours);
      ExpectWithin(j, t);
      ASSERT_EQ(pagerender::DrawPage(doc, index, dpi, ref.width, ref.height, &bare, &warnings), 0);
      EXPECT_FALSE(Judge(ref, bare).Passes(t)) << "the page drawn without text passes too";
    }
  PDDocRelease(doc);
}

}  // namespace madepages

#endif
