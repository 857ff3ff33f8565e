// The program's document fonts and font system: the document-font layer
// registers with page content and the model before they start, the font
// system comes up once the layers are started (its glyph renderer then
// draws the text of every page), and both go after the model has shut down.
#include "pd_docfont.h"
#include "pd_fontsys.h"
#include "shell_app.h"

namespace {
bool gLayersRegistered = false;
bool gFontSystemUp = false;
}  // namespace

void ShellRegisterFontLayers(void) {
  PDDocFontsRegister();
  gLayersRegistered = true;
}

void ShellStartFontSystem(void) {
  // Only a core started with the document fonts gets their font system.
  if (!gLayersRegistered || gFontSystemUp) return;
  PDFontSysRegisterPlatform();
  PDFontSysInitialize();
  gFontSystemUp = true;
}

void ShellWithdrawFontLayers(void) {
  if (gFontSystemUp) {
    PDFontSysShutdown();
    PDFontSysWithdrawPlatform();
    gFontSystemUp = false;
  }
  if (gLayersRegistered) PDDocFontsWithdraw();
  gLayersRegistered = false;
}
