// Writing documents as PostScript in tests: a job whose sink is a string,
// documents opened from builder bytes, and gs beside pdftoppm.
#ifndef PS_UTIL_H
#define PS_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pd_doc.h"
#include "ps_print.h"
#include "qs_test_folder.h"
#include "qs_test_raster.h"

namespace pstest {

struct Output {
  PSPrintJob job{};
  PSPrintOptions options{};
  std::string text;
  Output();
};

// Writes the document with the file route's font procedures; answers the
// writer's result, raising what it raises.
QSInt32 Write(PDDoc doc, Output *out);

// Opens the bytes (written into dir) as a document; null on failure.
PDDoc OpenBytes(const qstest::TempFolder &dir, const std::string &name, const std::string &bytes);

// A one-page file of 300 x 120 points: the page's Font resources dictionary
// body, its content, and objects 5, 6, ... after it.
std::string FontsPage(const std::string &fonts, const std::string &content, const std::vector<std::string> &extra);

// The text between two markers (from the first `from` on); "" when absent.
std::string Between(const std::string &text, const std::string &from, const std::string &to);

// How often `what` stands in the text, not overlapping.
size_t Count(const std::string &text, const std::string &what);

// Renders page `page` (1-based) of a PostScript file with gs at dpi into a
// frame of width x height pixels; false when gs fails (its output in *log).
// With centreFill, paths fill the pixels whose centres they cover (as
// pdftoppm and font rasterizers do) rather than any pixel they touch.
bool RenderPs(const std::string &ps, int page, int dpi, int width, int height, qstest::Raster *out, std::string *log,
              bool centreFill = false);
// pdftoppm of one page of a PDF file, aliased, over the crop box.
bool RenderPdf(const std::string &pdf, int page, int dpi, qstest::Raster *out);

}  // namespace pstest

#endif
