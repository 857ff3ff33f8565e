// The project's stand-in for the outside font manager: a module with the 28
// entry points the bindings resolve, over a qfm.ini and a FONTS folder of
// its own (by default the folder it lies in: the program's fonts). It
// answers the three questions the font system asks (is it up, its version,
// whether a font is available) and its build text. On Windows it also
// serves what the system font list asks: the Type 1 fonts of its FONTS
// folder whose metrics lie in FONTS\AFM (one AFM file each), a LOGFONTA
// for each, and their metrics and widths records once one of them is
// selected through it. The other entry points are not offered by it and
// answer so.
//
// It is up unless the environment variable QFM_STANDIN_STOPPED is "1".
//
// Built as QFM32.DLL on Windows, where the bindings load it by name; built
// in elsewhere, reached through QFMStandInResolve.
#include "qfm_standin.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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

bool Stopped() {
#ifdef _WIN32
  char value[4] = {};
  return GetEnvironmentVariableA("QFM_STANDIN_STOPPED", value, sizeof value) == 1 && value[0] == '1';
#else
  const char *value = std::getenv("QFM_STANDIN_STOPPED");
  return value && std::strcmp(value, "1") == 0;
#endif
}

bool InFontsFolder(const char *name) {
  if (gFolder.empty() || std::strpbrk(name, "\\/:") || std::strstr(name, "..")) return false;
  struct stat st;
  return stat((gFolder + "FONTS" + kSep + name + ".pfb").c_str(), &st) == 0;
}

#ifdef _WIN32
// The folder that holds its FONTS folder: the one set, else its own.
std::string FontsOwner() {
  if (!gFolder.empty()) return gFolder;
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&FontsOwner), &self))
    return {};
  char path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::string folder(path, n);
  const size_t slash = folder.find_last_of("\\/");
  folder.resize(slash == std::string::npos ? 0 : slash + 1);
  return folder;
}

// One of its Type 1 fonts as its AFM file describes it.
struct Font {
  std::string fontName, familyName, weight, encodingScheme;
  double italicAngle = 0;
  bool fixedPitch = false;
  int box[4] = {};  // llx lly urx ury
  int capHeight = 0, xHeight = 0, ascender = 0, descender = 0, stdHW = 0, stdVW = 0;
  int widths[256] = {};
  LOGFONTA logFont = {};
  bool Symbolic() const { return encodingScheme == "FontSpecific"; }
  bool Bold() const { return weight == "Bold" || weight == "Demi" || weight == "Semibold"; }
  bool Serif() const {
    return !fixedPitch && !Symbolic() && familyName.find("Sans") == std::string::npos &&
           familyName.find("Gothic") == std::string::npos;
  }
  QSUns32 Flags() const {
    QSUns32 flags = Symbolic() ? 4u : 0x20u;
    if (fixedPitch) flags |= 1u;
    if (Serif()) flags |= 2u;
    if (italicAngle != 0) flags |= 0x40u;
    return flags;
  }
};

bool gLoaded = false;
std::vector<Font> gFonts;

struct Selection {
  HDC dc;
  HFONT font;
  size_t index;
};
std::vector<Selection> gSelections;

// The text after a key and one space at the start of a line.
bool After(const std::string &line, const char *key, std::string &rest) {
  const size_t n = std::strlen(key);
  if (line.compare(0, n, key) != 0 || line.size() <= n || line[n] != ' ') return false;
  rest = line.substr(n + 1);
  return true;
}

int Int(const std::string &text) { return (int)std::strtol(text.c_str(), nullptr, 10); }

bool ReadAfm(const std::string &path, Font &f) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line, rest;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (After(line, "FontName", rest))
      f.fontName = rest;
    else if (After(line, "FamilyName", rest))
      f.familyName = rest;
    else if (After(line, "Weight", rest))
      f.weight = rest;
    else if (After(line, "EncodingScheme", rest))
      f.encodingScheme = rest;
    else if (After(line, "ItalicAngle", rest))
      f.italicAngle = std::atof(rest.c_str());
    else if (After(line, "IsFixedPitch", rest))
      f.fixedPitch = rest == "true";
    else if (After(line, "FontBBox", rest))
      std::sscanf(rest.c_str(), "%d %d %d %d", &f.box[0], &f.box[1], &f.box[2], &f.box[3]);
    else if (After(line, "CapHeight", rest))
      f.capHeight = Int(rest);
    else if (After(line, "XHeight", rest))
      f.xHeight = Int(rest);
    else if (After(line, "Ascender", rest))
      f.ascender = Int(rest);
    else if (After(line, "Descender", rest))
      f.descender = Int(rest);
    else if (After(line, "StdHW", rest))
      f.stdHW = Int(rest);
    else if (After(line, "StdVW", rest))
      f.stdVW = Int(rest);
    else if (After(line, "C", rest)) {
      int code = -1, width = 0;
      if (std::sscanf(rest.c_str(), "%d ; WX %d", &code, &width) == 2 && code >= 0 && code < 256)
        f.widths[code] = width;
    }
  }
  if (f.fontName.empty() || f.familyName.empty() || f.fontName.size() > 127) return false;
  LOGFONTA &lf = f.logFont;
  lf.lfWeight = f.Bold() ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = f.italicAngle != 0 ? 1 : 0;
  lf.lfCharSet = f.Symbolic() ? SYMBOL_CHARSET : ANSI_CHARSET;
  lf.lfPitchAndFamily = (BYTE)(f.fixedPitch   ? FIXED_PITCH | FF_MODERN
                               : f.Symbolic() ? VARIABLE_PITCH | FF_DECORATIVE
                               : f.Serif()    ? VARIABLE_PITCH | FF_ROMAN
                                              : VARIABLE_PITCH | FF_SWISS);
  std::strncpy(lf.lfFaceName, f.familyName.c_str(), LF_FACESIZE - 1);
  return true;
}

// The fonts of FONTS\AFM, in the order of their file names.
void Load() {
  if (gLoaded) return;
  gLoaded = true;
  const std::string owner = FontsOwner();
  if (owner.empty()) return;
  const std::string folder = owner + "FONTS\\AFM\\";
  std::vector<std::string> files;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "*.afm").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(found.cFileName);
  while (FindNextFileA(find, &found));
  FindClose(find);
  std::sort(files.begin(), files.end());
  for (const std::string &file : files) {
    Font f;
    if (ReadAfm(folder + file, f)) gFonts.push_back(f);
  }
}

const Font *Selected(HDC dc) {
  for (const Selection &s : gSelections)
    if (s.dc == dc && GetCurrentObject(dc, OBJ_FONT) == s.font) return &gFonts[s.index];
  return nullptr;
}

// Its records: the metrics (kind 0) and the widths (kind 1), little-endian.
enum {
  kInfoVersion = 4,
  kHandled = -200,
  kType1 = 0x100,
  kMetricsSize = 64,
  kWidthCountAt = 4,
  kWidthsOffsetAt = 56,
  kWidthsAt = 58,
};

void Put16(std::vector<unsigned char> &r, size_t at, int v) {
  r[at] = (unsigned char)(v & 0xFF);
  r[at + 1] = (unsigned char)((v >> 8) & 0xFF);
}

std::vector<unsigned char> Record(const Font &f, QSInt32 kind) {
  if (kind == 1) {
    std::vector<unsigned char> r(kWidthsAt + 256 * 2);
    Put16(r, kWidthCountAt, 256);
    Put16(r, kWidthsOffsetAt, kWidthsAt);
    for (int i = 0; i < 256; ++i) Put16(r, kWidthsAt + (size_t)i * 2, f.widths[i]);
    return r;
  }
  std::vector<unsigned char> r(kMetricsSize);
  const QSUns32 flags = f.Flags();
  for (int i = 0; i < 4; ++i) r[i] = (unsigned char)(flags >> (8 * i));
  Put16(r, 8, f.box[0]);  // left, top, right, bottom
  Put16(r, 10, f.box[3]);
  Put16(r, 12, f.box[2]);
  Put16(r, 14, f.box[1]);
  Put16(r, 24, f.stdVW);
  Put16(r, 26, f.stdHW);
  Put16(r, 28, f.capHeight);
  Put16(r, 30, f.xHeight);
  Put16(r, 34, f.ascender);
  Put16(r, 36, f.descender);
  Put16(r, 44, (int)std::lround(f.italicAngle));
  return r;
}
#endif

}  // namespace

#define STANDIN_ENTRY(type, name) extern "C" QFM_STANDIN_EXPORT type QSCALL QFM_STANDIN_NAME(name)

STANDIN_ENTRY(QSInt32, QFMIsUp)(void) { return Stopped() ? 0 : 1; }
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

#ifdef _WIN32
typedef QSBool(QSCALL *StandInFontProc)(const LOGFONTA *logFont, const char *name, QSUns32 typeWord, void *clientData);

STANDIN_ENTRY(QSInt32, QFMEnumFonts)(QSInt32, StandInFontProc proc, void *clientData) {
  if (Stopped() || !proc) return -1;
  Load();
  for (const Font &f : gFonts)
    if (!proc(&f.logFont, f.fontName.c_str(), kType1, clientData)) break;
  return 0;
}

// Selects the font into the context when it is one of its own.
STANDIN_ENTRY(QSInt32, QFMSelectObject)(void *dc, void *font, QSInt32, void **previous) {
  LOGFONTA lf;
  if (Stopped() || !dc || !font || !previous || GetObjectA(static_cast<HFONT>(font), sizeof lf, &lf) != (int)sizeof lf)
    return -1;
  Load();
  for (size_t i = 0; i < gFonts.size(); ++i) {
    const LOGFONTA &own = gFonts[i].logFont;
    if (std::strncmp(own.lfFaceName, lf.lfFaceName, LF_FACESIZE) != 0 || own.lfWeight != lf.lfWeight ||
        (own.lfItalic != 0) != (lf.lfItalic != 0))
      continue;
    HGDIOBJ old = SelectObject(static_cast<HDC>(dc), static_cast<HFONT>(font));
    if (!old) return -1;
    *previous = old;
    gSelections.erase(std::remove_if(gSelections.begin(), gSelections.end(),
                                     [dc](const Selection &s) { return s.dc == static_cast<HDC>(dc); }),
                      gSelections.end());
    gSelections.push_back({static_cast<HDC>(dc), static_cast<HFONT>(font), i});
    return kHandled;
  }
  return 0;  // not one of its fonts
}

// The record of the font it selected into the context; with no buffer, its size.
STANDIN_ENTRY(QSInt32, QFMGetFontInfo)(QSInt32 version, void *dc, QSInt32 kind, void *, void *buffer, QSUns16 *size) {
  const Font *f = dc ? Selected(static_cast<HDC>(dc)) : nullptr;
  if (version != kInfoVersion || !f || !size || (kind != 0 && kind != 1)) return -1;
  const std::vector<unsigned char> record = Record(*f, kind);
  if (buffer) {
    const size_t n = std::min<size_t>(*size, record.size());
    std::memcpy(buffer, record.data(), n);
    *size = (QSUns16)n;
  } else {
    *size = (QSUns16)record.size();
  }
  return 0;
}
#else
STANDIN_NOT_OFFERED(QFMEnumFonts)
STANDIN_NOT_OFFERED(QFMSelectObject)
STANDIN_NOT_OFFERED(QFMGetFontInfo)
#endif
STANDIN_NOT_OFFERED(QFMAddFont)
STANDIN_NOT_OFFERED(QFMBBoxBaseXYShowText)
STANDIN_NOT_OFFERED(QFMBeginFontChange)
STANDIN_NOT_OFFERED(QFMForceFontChange)
STANDIN_NOT_OFFERED(QFMEndFontChange)
STANDIN_NOT_OFFERED(QFMEnumMMFonts)
STANDIN_NOT_OFFERED(QFMFontSelected)
STANDIN_NOT_OFFERED(QFMGetFontBBox)
STANDIN_NOT_OFFERED(QFMGetFontPaths)
STANDIN_NOT_OFFERED(QFMGetMenuName)
STANDIN_NOT_OFFERED(QFMGetOutline)
STANDIN_NOT_OFFERED(QFMGetPostScriptName)
STANDIN_NOT_OFFERED(QFMRemoveFont)
STANDIN_NOT_OFFERED(QFMXYShowText)
STANDIN_NOT_OFFERED(QFMClient)
STANDIN_NOT_OFFERED(QFMInstallSubstFont)
STANDIN_NOT_OFFERED(QFMMakePFM)
STANDIN_NOT_OFFERED(QFMMakePSS)
STANDIN_NOT_OFFERED(QFMRemoveSubstFont)
STANDIN_NOT_OFFERED(QFMSelectEncoding)
STANDIN_NOT_OFFERED(QFMSetFlags)

extern "C" QFM_STANDIN_EXPORT void QSCALL QFMStandInSetFolders(const char *windowsDir, const char *folder) {
  gWindowsDir = windowsDir ? WithSeparator(windowsDir) : std::string();
  gFolder = folder ? WithSeparator(folder) : std::string();
#ifdef _WIN32
  gLoaded = false;
  gFonts.clear();
  gSelections.clear();
#endif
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
