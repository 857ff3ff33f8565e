/*
 * Brings the font system up for a test and takes it down in reverse order. The alert procedure
 * and, outside Windows, the module procedures are set before the platform is registered and
 * initialized, and the renderer is created last. The folders are a member, so they outlast the
 * shutdown in the destructor's body.
 */
#include "font_system_util.h"

#include <string>

#include "qfm.h"
#include "qfm_standin.h"

namespace pagerender {
namespace {

QSInt32 Quiet(const char *, const char *) { return 1; }

#ifndef _WIN32
// Natively the stand-in font manager is linked in and answers for QFM32.
void *LoadStandIn(const char *name) {
  // Only its address is used, as a handle that is not null and stays valid.
  static int module;
  return std::string(name) == "QFM32" ? &module : nullptr;
}
QSBool NotBusy(void *) { return 0; }
void Unload(void *) {}
const QFMModuleProcs kStandIn = {LoadStandIn, QFMStandInResolve, NotBusy, Unload};
#endif

}  // namespace

FontSystem::FontSystem(FontsFrom from) {
  if (from == FontsFrom::ProgramFolder) {
    folders_ = std::make_unique<fontsystest::Folders>(std::string());
  } else {
    folders_ = std::make_unique<fontsystest::Folders>();
    folders_->windows.Write("qfm.ini", fontsystest::QfmFontsSection(fontsystest::ManagerFonts()));
  }
  PDFontSysSetAlertProc(Quiet);
#ifndef _WIN32
  QFMSetModuleProcs(&kStandIn);
  QFMStandInSetFolders(folders_->windows.dir().c_str(), (fontsystest::StandinDir() + "/qfm").c_str());
#endif
  PDFontSysRegisterPlatform();
  PDFontSysInitialize();
  renderer_ = PDGlyphRendererCreateNoDevice();
}

FontSystem::~FontSystem() {
  PDGlyphRendererDestroy(renderer_);
  PDFontSysShutdown();
  PDFontSysWithdrawPlatform();
  QFMSetModuleProcs(nullptr);
  PDFontSysSetAlertProc(nullptr);
}

}  // namespace pagerender
