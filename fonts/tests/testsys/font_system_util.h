// The font system started over the stand-in fonts the font tests use, as
// the program starts it, so that document fonts find their font-server
// fonts and the font layer's glyph renderer is registered: for pages of
// text compared with outside rasterizers and for the render benchmark.
#ifndef FONT_SYSTEM_UTIL_H
#define FONT_SYSTEM_UTIL_H

#include <memory>

#include "fontsys_test_util.h"
#include "pd_fontsys.h"
#include "pd_page_content.h"

namespace pagerender {

// Starts on construction, shuts down on destruction; the support layer
// and page content must be started first and stopped after.
class FontSystem {
 public:
  FontSystem();
  ~FontSystem();
  // A glyph renderer for drawing into memory (no device context).
  PDGlyphRenderer Renderer() const { return renderer_; }
  FontSystem(const FontSystem &) = delete;
  FontSystem &operator=(const FontSystem &) = delete;

 private:
  std::unique_ptr<fontsystest::Folders> folders_;
  PDGlyphRendererRec *renderer_ = nullptr;
};

}  // namespace pagerender

#endif
