// The plug-in's interface: the state record, the language rule of its
// strings, dialogs and menus, the optional 3-D controls library, the
// interface fonts, two window routines and the about box.
#ifndef GL_UI_H
#define GL_UI_H

#include "qs_types.h"

// Made zeroed at init, freed at unload. Handles are pointer-sized.
struct GLUIState {
  void *normalFont;
  void *boldFont;
  // The 3-D controls library and its four procedures; all null when not
  // bound.
  void *ctl3d;
  void *ctl3dRegister;
  void *ctl3dUnregister;
  void *ctl3dSubclassDlgEx;
  void *ctl3dSubclassCtl;
  QSInt16 showLineMarkers;
};
// 32 bytes on 32-bit Windows.
static_assert(sizeof(void *) != 4 || sizeof(GLUIState) == 32, "the interface state record");

// Null outside init..unload.
extern GLUIState *gGLUI;

// Strings 0 to 11 are the same in every language; each language block is
// this long, its first string the language code.
constexpr QSInt16 kGLLanguageBlock = 39;
constexpr int kGLFirstBlockString = 12;
constexpr int kGLFirstLanguageResource = 1000;

// 39 x the chosen block's index, found once.
QSInt16 LanguageOffset();
// Forgets the offset (unload); the next use finds it again.
void LanguageForget();
// String id of the chosen block (ids from 12 on), falling back to the first
// block; "" when there is none. Answers buffer.
char *LoadPluginString(int id, char *buffer, QSInt32 size);

enum GLResourceType { kGLResDialog, kGLResMenu };
// Dialogs and menus from 1000 on exist once per language block.
int ResourceNumber(int id, GLResourceType type);
int DialogNumber(int id);
int MenuNumber(int id);

// Binds the 3-D controls when present and makes the fonts; true also
// without the library.
bool InterfaceInit();
void InterfaceTerm();

// The module's folder with name appended; "" when the module's file name
// cannot be read.
void PathNextToModule(char *buffer, QSInt32 size, const char *name);
bool FileExists(const char *name);
void CentreOnScreen(void *window);
// The About command: the modal about box.
bool ShowAboutBox();

#endif
