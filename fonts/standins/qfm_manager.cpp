// The project's stand-in for the outside font manager: a module with the 28
// entry points the binding resolves, over a qfm.ini and a FONTS folder of
// its own (the URW fonts under their names and the standard names). It
// answers the three questions the font system asks (is it up, its version,
// whether a font is available) and its build text; the other entry points
// are not offered by it and answer so.
//
// Built as QFM32.DLL on Windows, where the binding loads it by name; built
// in elsewhere, reached through QFMStandInResolve.
#include "qfm_standin.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

std::string gWindowsDir, gFolder;

std::string WithSeparator(std::string dir) {
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += kSep;
  return dir;
}

std::string WindowsDir() {
#ifdef _WIN32
  if (gWindowsDir.empty()) {
    char b[MAX_PATH + 1];
    const UINT n = GetWindowsDirectoryA(b, sizeof b);
    if (n > 0 && n < sizeof b) return WithSeparator(std::string(b, n));
  }
#endif
  return gWindowsDir;
}

bool SameNoCase(const std::string &a, const char *b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return i == a.size() && !b[i];
}

// Whether qfm.ini lists the name as a key of "Fonts" or "MMFonts".
bool Listed(const char *name) {
  std::ifstream in(WindowsDir() + "qfm.ini", std::ios::binary);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      const std::string section = line.substr(1, line.find(']') - 1);
      inside = SameNoCase(section, "Fonts") || SameNoCase(section, "MMFonts");
      continue;
    }
    const size_t eq = line.find('=');
    if (inside && eq != std::string::npos && SameNoCase(line.substr(0, eq), name)) return true;
  }
  return false;
}

bool InFontsFolder(const char *name) {
  if (gFolder.empty() || std::strpbrk(name, "\\/:") || std::strstr(name, "..")) return false;
  struct stat st;
  return stat((gFolder + "FONTS" + kSep + name + ".pfb").c_str(), &st) == 0;
}

}  // namespace

#define STANDIN_ENTRY(type, name) extern "C" QFM_STANDIN_EXPORT type QSCALL QFM_STANDIN_NAME(name)

STANDIN_ENTRY(QSInt32, QFMIsUp)(void) { return 1; }
STANDIN_ENTRY(QSInt32, QFMGetVersion)(void) { return 0x3C02; }  // 2.60: major low, minor high

STANDIN_ENTRY(QSInt32, QFMFontAvailable)(const char *name, QSInt32, QSInt32, QSInt32, QSInt32, QSInt32 *value) {
  const bool known = name && name[0] && (InFontsFolder(name) || Listed(name));
  if (value) *value = known ? 1 : 0;
  return known ? 1 : 0;
}

STANDIN_ENTRY(QSInt32, QFMGetBuildStr)(char *out, QSInt32 size) {
  if (!out || size <= 0) return 0;
  return std::snprintf(out, (size_t)size, "font manager stand-in 2.60");
}

// Entry points this stand-in does not offer.
#define STANDIN_NOT_OFFERED(name) \
  STANDIN_ENTRY(QSInt32, name)(void *) { return -5; }
STANDIN_NOT_OFFERED(QFMAddFont)
STANDIN_NOT_OFFERED(QFMBBoxBaseXYShowText)
STANDIN_NOT_OFFERED(QFMBeginFontChange)
STANDIN_NOT_OFFERED(QFMForceFontChange)
STANDIN_NOT_OFFERED(QFMEndFontChange)
STANDIN_NOT_OFFERED(QFMEnumFonts)
STANDIN_NOT_OFFERED(QFMEnumMMFonts)
STANDIN_NOT_OFFERED(QFMFontSelected)
STANDIN_NOT_OFFERED(QFMGetFontBBox)
STANDIN_NOT_OFFERED(QFMGetFontPaths)
STANDIN_NOT_OFFERED(QFMGetMenuName)
STANDIN_NOT_OFFERED(QFMGetOutline)
STANDIN_NOT_OFFERED(QFMGetPostScriptName)
STANDIN_NOT_OFFERED(QFMRemoveFont)
STANDIN_NOT_OFFERED(QFMSelectObject)
STANDIN_NOT_OFFERED(QFMXYShowText)
STANDIN_NOT_OFFERED(QFMClient)
STANDIN_NOT_OFFERED(QFMGetFontInfo)
STANDIN_NOT_OFFERED(QFMInstallSubstFont)
STANDIN_NOT_OFFERED(QFMMakePFM)
STANDIN_NOT_OFFERED(QFMMakePSS)
STANDIN_NOT_OFFERED(QFMRemoveSubstFont)
STANDIN_NOT_OFFERED(QFMSelectEncoding)
STANDIN_NOT_OFFERED(QFMSetFlags)

extern "C" QFM_STANDIN_EXPORT void QSCALL QFMStandInSetFolders(const char *windowsDir, const char *folder) {
  gWindowsDir = windowsDir ? WithSeparator(windowsDir) : std::string();
  gFolder = folder ? WithSeparator(folder) : std::string();
}

#ifndef QFM_STANDIN_DLL
extern "C" void *QFMStandInResolve(void *, const char *name) {
  struct Row {
    const char *name;
    void *proc;
  };
#define STANDIN_ROW(n) {#n, reinterpret_cast<void *>(&QFM_STANDIN_NAME(n))},
  static const Row kRows[] = {QFM_ENTRY_POINTS(STANDIN_ROW)};
#undef STANDIN_ROW
  for (const Row &r : kRows)
    if (name && std::strcmp(r.name, name) == 0) return r.proc;
  return nullptr;
}
#endif
