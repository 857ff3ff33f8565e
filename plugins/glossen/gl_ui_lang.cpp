// The language rule: the block of strings (and the dialogs and menus)
// chosen by the host's interface language or the "Language" setting of
// the plug-in's INI file, the first block when no block has that code; and
// the parts of the interface that need no platform.
#include <cstring>

#include "gl_host.h"
#include "gl_settings.h"
#include "gl_settings_plat.h"
#include "gl_ui.h"
#include "gl_ui_plat.h"

GLUIState *gGLUI = nullptr;

namespace {

constexpr QSInt16 kUnknown = -1;
QSInt16 gOffset = kUnknown;

// The code the host names, replaced by the INI file's when it has one.
void LanguageCode(char code[8]) {
  std::memset(code, 0, 8);
  if (gGLView) GL_VIEW_AS(QVAppGetLanguage, void(QSCALL *)(char *, QSInt32))(code, 4);
  code[4] = 0;
  if (SettingsReader *settings = SettingsOpen()) {
    char value[4] = "";
    SettingsSetSection(settings, "General");
    if (SettingsRead(settings, "Language", -1, "s", value, (int)sizeof value) && value[0])
      StrCopyBounded(code, value, 4);
    SettingsClose(settings);
  }
}

}  // namespace

QSInt16 LanguageOffset() {
  if (gOffset != kUnknown) return gOffset;
  char code[8];
  LanguageCode(code);
  int found = kGLFirstBlockString;
  for (int n = kGLFirstBlockString; n < 0x7fff - kGLLanguageBlock; n += kGLLanguageBlock) {
    char text[4] = "";
    if (!GLUIPlatLoadString(n, text, sizeof text)) break;
    if (std::strcmp(text, code) == 0) {
      found = n;
      break;
    }
  }
  gOffset = (QSInt16)(found - kGLFirstBlockString);
  return gOffset;
}

void LanguageForget() { gOffset = kUnknown; }

char *LoadPluginString(int id, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return buffer;
  buffer[0] = 0;
  if (id >= kGLFirstBlockString) {
    const int offset = LanguageOffset();
    if (offset != 0 && GLUIPlatLoadString(id + offset, buffer, size)) return buffer;
  }
  GLUIPlatLoadString(id, buffer, size);
  return buffer;
}

int ResourceNumber(int id, GLResourceType type) {
  if (id < kGLFirstLanguageResource) return id;
  const int moved = id + kGLFirstLanguageResource * (LanguageOffset() / kGLLanguageBlock);
  return moved != id && GLUIPlatHasResource(moved, type) ? moved : id;
}

int DialogNumber(int id) { return ResourceNumber(id, kGLResDialog); }
int MenuNumber(int id) { return ResourceNumber(id, kGLResMenu); }

bool InterfaceInit() {
  if (!gGLUI) return false;
  GLUIPlatBind3D(gGLUI);
  GLUIPlatMakeFonts(gGLUI);
  return true;
}

void InterfaceTerm() {
  if (!gGLUI) return;
  GLUIPlatDeleteFonts(gGLUI);
  GLUIPlatUnbind3D(gGLUI);
}

void PathNextToModule(char *buffer, QSInt32 size, const char *name) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  char path[260];
  if (!GLPlatModulePath(gGLModule, path, sizeof path)) return;
  char *dir = nullptr;
  PathSplit(path, &dir, nullptr, nullptr);
  if (!dir) return;
  // A path that does not fit whole is no path.
  const size_t used = std::strlen(dir);
  if (!StrCopyBounded(buffer, dir, size) || !StrCopyBounded(buffer + used, "\\", size - (QSInt32)used) ||
      !StrCopyBounded(buffer + used + 1, name ? name : "", size - (QSInt32)used - 1))
    buffer[0] = 0;
}

bool FileExists(const char *name) { return name && GLPlatFileExists(name); }
