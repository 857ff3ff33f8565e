// Text-free pages made on this machine by outside tools and by the
// fixture builder, drawn by us into a 24-bit memory device: shared by the
// comparison with outside rasterizers and by the render benchmark.
#ifndef PAGE_RENDER_UTIL_H
#define PAGE_RENDER_UTIL_H

#include <string>
#include <vector>

#include "pd_doc.h"
#include "qs_test_raster.h"

namespace pagerender {

// Writes the files into dir (the outside tools must be installed); answers
// their paths, or nothing when a tool failed (what failed in *error).
std::vector<std::string> MakeRenderFiles(const std::string &dir, std::string *error);

// The pixel size of a page's crop box at dpi, as outside rasterizers size it.
void PageSize(PDDoc doc, int index, double dpi, int *width, int *height);

// Draws page `index` (from 0) at dpi into a white-erased 24-bit frame of
// width x height, annotations' appearances included. Answers the run's
// error (0 on success); warnings of the content go into *warnings.
QSErrorCode DrawPage(PDDoc doc, int index, double dpi, int width, int height, qstest::Raster *out,
                     std::vector<std::string> *warnings);

}  // namespace pagerender

#endif
