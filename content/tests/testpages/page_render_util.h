// Text-free pages made on this machine by outside tools and by the
// fixture builder, drawn by us into a 24-bit memory device: shared by the
// comparison with outside rasterizers and by the render benchmark.
#ifndef PAGE_RENDER_UTIL_H
#define PAGE_RENDER_UTIL_H

#include <functional>
#include <string>
#include <vector>

#include "pd_doc.h"
#include "pd_page.h"
#include "pd_page_content.h"
#include "qs_test_raster.h"

namespace pagerender {

// Opens the file at `path` into *doc, repairing it when `repair`; answers
// the open's error (*doc stays null then). The caller releases the document.
QSErrorCode OpenFile(const std::string &path, bool repair, PDDoc *doc);

// Opens the file at `path` (repairing it) and calls f with each page it
// can acquire, in order; pages that raise on acquiring are passed over.
// Answers the open's error.
QSErrorCode EachPage(const std::string &path, const std::function<void(QSInt32 index, PDPage page)> &f);
// The same over a document already open.
void EachPageOf(PDDoc doc, const std::function<void(QSInt32 index, PDPage page)> &f);

// Writes the files into dir (the outside tools must be installed); answers
// their paths, or nothing when a tool failed (what failed in *error).
std::vector<std::string> MakeRenderFiles(const std::string &dir, std::string *error);

// Writes the pages of text made by outside tools into dir (see the fixture
// scripts make_text_pdfs.py and make_text_pages.py; the tools and the
// Japanese font must be installed); answers their paths, or nothing when
// a script failed (what failed in *error).
std::vector<std::string> MakeTextFiles(const std::string &dir, std::string *error);

// The pixel size of a page's crop box at dpi, as outside rasterizers size it.
void PageSize(PDDoc doc, int index, double dpi, int *width, int *height);

// Draws page `index` (from 0) at dpi into a white-erased 24-bit frame of
// width x height, annotations' appearances included. Text is drawn only
// with a glyph renderer. Answers the run's error (0 on success); warnings
// of the content go into *warnings. The frame is first filled with gray, so
// that pixels left unpainted show; timings leave it as it was (prefill
// false), as the erase paints every pixel.
QSErrorCode DrawPage(PDDoc doc, int index, double dpi, int width, int height, qstest::Raster *out,
                     std::vector<std::string> *warnings, PDGlyphRenderer renderer = nullptr, bool prefill = true);

}  // namespace pagerender

#endif
