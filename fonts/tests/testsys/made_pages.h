// Pages drawn through the font system at 72 and 150 dpi and judged beside
// pdftoppm's aliased drawing of them: every page of a file made at build
// time (the Windows page tests), or the one page of a file made by the
// test (the native page cases).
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

// Every page of a file made at build time beside pdftoppm's drawing of it
// (STEM-PAGE-DPI.ppm in the same folder); the same page drawn without a
// glyph renderer must not pass.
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

// The first page of doc beside pdftoppm's drawing of the file `reference`,
// made now as scratch.ppm; `warned` sees each drawing's warnings.
inline void ExpectFirstPageMatches(PDDoc doc, const std::string &reference, const std::string &scratch,
                                   const textjudge::Tolerance &t, PDGlyphRenderer renderer,
                                   const std::function<void(int dpi, const std::vector<std::string> &)> &warned) {
  using namespace textjudge;
  for (int dpi : {72, 150}) {
    SCOPED_TRACE(std::string(t.file) + " at " + std::to_string(dpi));
    ASSERT_EQ(qstest::RunCommand("pdftoppm -aa no -aaVector no -r " + std::to_string(dpi) + " -singlefile " +
                                 qstest::ShellQuote(reference) + " " + qstest::ShellQuote(scratch)),
              0);
    qstest::Raster ref, ours;
    ASSERT_TRUE(qstest::ParsePpm(qstest::ReadWholeFile(scratch + ".ppm"), &ref));
    std::vector<std::string> warnings;
    ASSERT_EQ(pagerender::DrawPage(doc, 0, dpi, ref.width, ref.height, &ours, &warnings, renderer), 0);
    warned(dpi, warnings);
    const Judged j = Judge(ref, ours);
    PrintMeasures(t.file, 1, dpi, j);
    KeepPictures(std::string(t.file) + "-" + std::to_string(dpi), ref, ours);
    ExpectWithin(j, t);
  }
}

}  // namespace madepages

#endif
