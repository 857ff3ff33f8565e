// The settings file through the private-profile functions, the main
// window brought forward and the preferences dialog.
#include <windows.h>

#include "scb_dialogs.h"
#include "scribant.h"

namespace {
// Fills the platform table with Windows functions for settings, window activation and preferences,
// building it once on the first call of ScribantDefaultPlatform and returning the same table
// afterwards.
const char kFile[] = "skr_pi.ini";
const char kSection[] = "Run-Settings";
void Read(const char *key, const char *defaultText, char *buffer, QSInt32 size) {
  // A file name without a path makes Windows look in its own folder.
  GetPrivateProfileStringA(kSection, key, defaultText, buffer, static_cast<DWORD>(size), kFile);
}
void Write(const char *key, const char *text) { WritePrivateProfileStringA(kSection, key, text, kFile); }
void Front(void *mainWindow) {
  HWND main = static_cast<HWND>(mainWindow);
  if (!main) return;
  BringWindowToTop(main);
  ShowWindow(main, SW_SHOW);
  SetForegroundWindow(main);
}
void Prefs(void *parent) { RunPrefsDialog(static_cast<HWND>(parent)); }
}  // namespace

void ScribantFillWindowsPlatform(ScribantPlatform &p);

const ScribantPlatform &ScribantDefaultPlatform() {
  static const ScribantPlatform platform = [] {
    ScribantPlatform p{};
    p.readProfile = Read;
    p.writeProfile = Write;
    p.bringToFront = Front;
    p.runPrefs = Prefs;
    // Runs after the four assignments, so an entry it sets again would replace theirs.
    ScribantFillWindowsPlatform(p);
    return p;
  }();
  return platform;
}
