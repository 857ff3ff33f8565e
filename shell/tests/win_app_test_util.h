// Shell tests under Windows that use the application object: its language
// module and settings file, and the texts of strings and dialog items.
#ifndef WIN_APP_TEST_UTIL_H
#define WIN_APP_TEST_UTIL_H

#ifdef _WIN32

#include <windows.h>

#include <string>

#include "shell_app.h"
#include "shell_modules.h"
#include "win_test_util.h"

namespace shelltest {

// A string of the language module.
inline std::string LanguageText(HMODULE module, UINT id) {
  char text[512] = "";
  LoadStringA(module, id, text, sizeof text);
  return text;
}

// The text of a dialog's item.
inline std::string ItemText(HWND window, int id) {
  char text[512] = "";
  GetDlgItemTextA(window, id, text, sizeof text);
  return text;
}

// Gives the application the language module and a settings file of its own
// in the temporary folder, deleted first; false when the module cannot load.
inline bool LoadAppLanguageAndSettings(CViewerApp &app, const char *settingsName) {
  app.languageModule = ShellLoadLanguageModule();
  app.m_profileName = TempPath(settingsName);
  DeleteFileA(app.m_profileName.c_str());
  return app.languageModule != nullptr;
}

// Frees the language module and deletes the settings file.
inline void FreeAppLanguageAndSettings(CViewerApp &app) {
  if (app.languageModule) FreeLibrary(app.languageModule);
  app.languageModule = nullptr;
  DeleteFileA(app.m_profileName.c_str());
}

}  // namespace shelltest

#endif  // _WIN32

#endif  // WIN_APP_TEST_UTIL_H
