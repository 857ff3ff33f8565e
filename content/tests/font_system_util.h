// The font system started over the stand-in fonts the font tests use, as
// the program starts it, so that document fonts find their font-server
// fonts and the font layer's glyph renderer is registered: for the text
// pages compared with outside rasterizers and for the render benchmark.
// Needs QS_STANDIN_DIR and the stand-in font manager (qfm_standin).
#ifndef FONT_SYSTEM_UTIL_H
#define FONT_SYSTEM_UTIL_H

#include <memory>
#include <string>

#include "fontsys_test_util.h"
#include "pd_fontsys.h"
#include "qfm.h"
#include "pd_page_content.h"
#include "qfm_standin.h"

namespace pagerender {

// Starts on construction, shuts down on destruction; the support layer
// and page content must be started first and stopped after.
class FontSystem {
 public:
  FontSystem() {
    folders_ = std::make_unique<fontsystest::Folders>();
    folders_->windows.Write("qfm.ini", fontsystest::QfmFontsSection(fontsystest::ManagerFonts()));
    PDFontSysSetAlertProc(Quiet);
#ifndef _WIN32
    QFMSetModuleProcs(&kStandIn);
    QFMStandInSetFolders(folders_->windows.dir().c_str(), (fontsystest::StandinDir() + "/qfm").c_str());
#endif
    PDFontSysRegisterPlatform();
    PDFontSysInitialize();
    renderer_ = PDGlyphRendererCreateNoDevice();
  }
  ~FontSystem() {
    PDGlyphRendererDestroy(renderer_);
    PDFontSysShutdown();
    PDFontSysWithdrawPlatform();
    QFMSetModuleProcs(nullptr);
    PDFontSysSetAlertProc(nullptr);
  }
  // A glyph renderer for drawing into memory (no device context).
  PDGlyphRenderer Renderer() const { return renderer_; }
  FontSystem(const FontSystem &) = delete;
  FontSystem &operator=(const FontSystem &) = delete;

 private:
  static QSInt32 Quiet(const char *, const char *) { return 1; }
#ifndef _WIN32
  static void *LoadStandIn(const char *name) {
    static int module;
    return std::string(name) == "QFM32" ? &module : nullptr;
  }
  static QSBool NotBusy(void *) { return 0; }
  static void Unload(void *) {}
  static inline const QFMModuleProcs kStandIn = {LoadStandIn, QFMStandInResolve, NotBusy, Unload};
#endif
  std::unique_ptr<fontsystest::Folders> folders_;
  PDGlyphRendererRec *renderer_ = nullptr;
};

}  // namespace pagerender

#endif
