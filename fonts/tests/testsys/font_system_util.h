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

// Where the font system finds its fonts: the stand-in fonts of the build
// (a Windows directory whose qfm.ini lists the font manager's fonts), or,
// on Windows, what lies beside the program, found as the program finds it
// (an empty Windows directory: a machine without the font manager's list).
enum class FontsFrom { StandIns, ProgramFolder };

// Starts on construction, shuts down on destruction; the support layer
// and page content must be started first and stopped after.
class FontSystem {
 public:
  explicit FontSystem(FontsFrom from = FontsFrom::StandIns);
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
