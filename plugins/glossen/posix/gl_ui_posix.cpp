// The interface without Windows: the module's string table as a portable
// table (the same strings as the resource script), no 3-D controls, no
// fonts and no about box to show.
#include <cstring>

#include "gl_settings.h"
#include "gl_ui.h"
#include "gl_ui_plat.h"
#include "gl_ui_strings.h"

namespace {

// Tests add a language block here.
const GLUIStringRow *gExtra = nullptr;
int gExtraCount = 0;

const char *Find(int id) {
  for (int i = 0; i < gExtraCount; ++i)
    if (gExtra[i].id == id) return gExtra[i].text;
  for (const GLUIStringRow &row : kGLUIStrings)
    if (row.id == id) return row.text;
  return nullptr;
}

}  // namespace

void GLUIPlatSetExtraStrings(const GLUIStringRow *rows, int count) {
  gExtra = rows;
  gExtraCount = rows ? count : 0;
}

bool GLUIPlatLoadString(int id, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return false;
  buffer[0] = 0;
  const char *text = Find(id);
  if (!text || !text[0]) return false;
  StrCopyBounded(buffer, text, size);
  return true;
}

// The first block's dialogs 1000 to 1002 and menus 1000 and 1001.
bool GLUIPlatHasResource(int id, GLResourceType type) {
  return type == kGLResDialog ? id >= 1000 && id <= 1002 : id >= 1000 && id <= 1001;
}

bool GLUIPlatBind3D(GLUIState *) { return false; }
void GLUIPlatUnbind3D(GLUIState *) {}
void GLUIPlatMakeFonts(GLUIState *) {}
void GLUIPlatDeleteFonts(GLUIState *) {}

void CentreOnScreen(void *) {}
bool ShowAboutBox() { return true; }
