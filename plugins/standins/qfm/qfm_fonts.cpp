// The font manager's stand-in as the system font list meets it: a module
// with the manager's 28 entry points that serves the Type 1 fonts whose AFM
// files lie in the QFMFONTS folder beside it (copied from fonts-urw-base35
// when it is built): their names, a LOGFONTA for each, their metrics and
// widths in the manager's records. It runs (QFMIsUp answers 1) only while
// the environment variable QFM_STANDIN_RUNNING is "1", so that tests see
// it stopped and running.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pde_sysfont_qfm.h"

namespace {

// Parses AFM files into a font table and answers the manager's calls from it. QFMEnumFonts hands
// out each font's LOGFONTA; a GDI font made from such a record can then be passed to
// QFMSelectObject, which notes the device context, the handle and the table index. QFMGetFontInfo
// needs that note to find the font whose record it builds. The table is filled once, on the first
// call that needs it, and does not change afterwards, so the stored indexes stay valid.
struct Font {
  std::string fontName, familyName, weight, encodingScheme;
  double italicAngle = 0;
  bool fixedPitch = false;
  int box[4] = {};  // llx lly urx ury
  int capHeight = 0, xHeight = 0, ascender = 0, descender = 0, stdHW = 0, stdVW = 0;
  // Indexed by character code; codes the AFM file does not encode keep width 0.
  int widths[256] = {};
  LOGFONTA logFont = {};
  bool Symbolic() const { return encodingScheme == "FontSpecific"; }
  bool Bold() const { return weight == "Bold" || weight == "Demi" || weight == "Semibold"; }
  // AFM has no serif entry, so the family name decides: "Nimbus Roman" counts as serif, "Nimbus
  // Sans" does not.
  bool Serif() const {
    return !fixedPitch && !Symbolic() && familyName.find("Sans") == std::string::npos &&
           familyName.find("Gothic") == std::string::npos;
  }
  // The flag bits of a PDF font descriptor: 1 fixed pitch, 2 serif, 4 symbolic, 0x20 nonsymbolic,
  // 0x40 italic. A nonsymbolic serif italic gives 0x20 + 2 + 0x40 = 0x62.
  QSUns32 Flags() const {
    QSUns32 flags = Symbolic() ? 4u : 0x20u;
    if (fixedPitch) flags |= 1u;
    if (Serif()) flags |= 2u;
    if (italicAngle != 0) flags |= 0x40u;
    return flags;
  }
};

// Set by DllMain; Folder() needs it to find this module's own path and not the program's.
HMODULE gSelf = nullptr;
bool gLoaded = false;
std::vector<Font> gFonts;

// At most one per device context, as QFMSelectObject removes the old one before it adds another.
struct Selection {
  HDC dc;
  HFONT font;
  size_t index;
};
std::vector<Selection> gSelections;

bool Running() {
  char value[8] = {};
  const DWORD n = GetEnvironmentVariableA("QFM_STANDIN_RUNNING", value, sizeof value);
  // A value too long for the buffer returns the size it needs, which is not 1, so exactly "1"
  // passes.
  return n == 1 && value[0] == '1';
}

std::string Folder() {
  char path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(gSelf, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut short, so it counts as a failure too.
  if (n == 0 || n >= MAX_PATH) return {};
  std::string folder(path, n);
  const size_t slash = folder.find_last_of("\\/");
  // Keeps the trailing separator, so that a name can be appended directly.
  folder.resize(slash == std::string::npos ? 0 : slash + 1);
  return folder;
}

// The text after a key at the start of a line, or empty.
bool After(const std::string &line, const char *key, std::string &rest) {
  const size_t n = std::strlen(key);
  // The space is required so that the key "C" does not match "CapHeight". When the key does not
  // match, rest keeps its old text.
  if (line.compare(0, n, key) != 0 || line.size() <= n || line[n] != ' ') return false;
  rest = line.substr(n + 1);
  return true;
}

// False when the file cannot be opened or lacks a font or family name. Other missing entries leave
// their fields at zero or empty.
bool ReadAfm(const std::string &path, Font &f) {
  FILE *in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  char buffer[512];
  std::string rest;
  while (std::fgets(buffer, sizeof buffer, in)) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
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
      f.capHeight = std::atoi(rest.c_str());
    else if (After(line, "XHeight", rest))
      f.xHeight = std::atoi(rest.c_str());
    else if (After(line, "Ascender", rest))
      f.ascender = std::atoi(rest.c_str());
    else if (After(line, "Descender", rest))
      f.descender = std::atoi(rest.c_str());
    else if (After(line, "StdHW", rest))
      f.stdHW = std::atoi(rest.c_str());
    else if (After(line, "StdVW", rest))
      f.stdVW = std::atoi(rest.c_str());
    else if (After(line, "C", rest)) {
      int code = -1, width = 0;
      // A line "C 65 ; WX 722 ; N A ;" sets widths[65] to 722. Glyphs outside the encoding have
      // code -1 and are passed over.
      if (std::sscanf(rest.c_str(), "%d ; WX %d", &code, &width) == 2 && code >= 0 && code < 256)
        f.widths[code] = width;
    }
  }
  std::fclose(in);
  if (f.fontName.empty() || f.familyName.empty()) return false;
  LOGFONTA &lf = f.logFont;
  lf.lfWeight = f.Bold() ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = f.italicAngle != 0 ? 1 : 0;
  lf.lfCharSet = f.Symbolic() ? SYMBOL_CHARSET : ANSI_CHARSET;
  // Fixed pitch is tested first, then symbolic, then serif; what remains is taken as sans serif.
  lf.lfPitchAndFamily = (BYTE)(f.fixedPitch   ? FIXED_PITCH | FF_MODERN
                               : f.Symbolic() ? VARIABLE_PITCH | FF_DECORATIVE
                               : f.Serif()    ? VARIABLE_PITCH | FF_ROMAN
                                              : VARIABLE_PITCH | FF_SWISS);
  // The record starts zeroed and at most 31 characters are copied, so the name stays terminated.
  // Longer family names are cut.
  std::strncpy(lf.lfFaceName, f.familyName.c_str(), LF_FACESIZE - 1);
  return true;
}

// The fonts of the QFMFONTS folder, in the order of their file names.
void Load() {
  if (gLoaded) return;
  // Set before the search, so a missing folder is not looked for again on later calls.
  gLoaded = true;
  const std::string folder = Folder() + "QFMFONTS\\";
  std::vector<std::string> files;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "*.afm").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do files.push_back(found.cFileName);
  while (FindNextFileA(find, &found));
  FindClose(find);
  // The find calls promise no order. Sorting fixes the enumeration order and which font wins when
  // several match in QFMSelectObject.
  std::sort(files.begin(), files.end());
  for (const std::string &file : files) {
    Font f;
    if (ReadAfm(folder + file, f)) gFonts.push_back(f);
  }
}

// A note counts only while its font is still the one in the device context; once another has been
// selected there, the result is null.
const Font *Selected(HDC dc) {
  for (const Selection &s : gSelections)
    if (s.dc == dc && GetCurrentObject(dc, OBJ_FONT) == s.font) return &gFonts[s.index];
  return nullptr;
}

// Low byte first, negative values in two's complement: -250 is 0xFF06 and is stored as 06 FF.
void Put16(std::vector<unsigned char> &r, size_t at, int v) {
  r[at] = (unsigned char)(v & 0xFF);
  r[at + 1] = (unsigned char)((v >> 8) & 0xFF);
}

// The widths record is a header followed by 256 two-byte widths. Any other kind gives the metrics
// record, so QFMGetFontInfo checks the kind beforehand.
std::vector<unsigned char> Record(const Font &f, QSInt32 kind) {
  if (kind == kPDEQFMInfoWidths) {
    std::vector<unsigned char> r(kPDEQFMWidthsHeaderEnd + 256 * 2);
    Put16(r, kPDEQFMWidthCountAt, 256);
    Put16(r, kPDEQFMWidthsOffsetAt, kPDEQFMWidthsHeaderEnd);
    for (int i = 0; i < 256; ++i) Put16(r, kPDEQFMWidthsHeaderEnd + (size_t)i * 2, f.widths[i]);
    return r;
  }
  // Starts zeroed, so bytes not written below read as 0.
  std::vector<unsigned char> r(64);
  const QSUns32 flags = f.Flags();
  for (int i = 0; i < 4; ++i) r[kPDEQFMFlagsAt + i] = (unsigned char)(flags >> (8 * i));
  Put16(r, kPDEQFMBoxLeftAt, f.box[0]);
  // The box is kept as llx lly urx ury, so the top comes from index 3 and the bottom from index 1.
  Put16(r, kPDEQFMBoxTopAt, f.box[3]);
  Put16(r, kPDEQFMBoxRightAt, f.box[2]);
  Put16(r, kPDEQFMBoxBottomAt, f.box[1]);
  Put16(r, kPDEQFMStemVAt, f.stdVW);
  Put16(r, kPDEQFMStemHAt, f.stdHW);
  Put16(r, kPDEQFMCapHeightAt, f.capHeight);
  Put16(r, kPDEQFMXHeightAt, f.xHeight);
  Put16(r, kPDEQFMAscentAt, f.ascender);
  Put16(r, kPDEQFMDescentAt, f.descender);
  // The record holds whole degrees: -9.9 becomes -10.
  Put16(r, kPDEQFMItalicAngleAt, (int)std::lround(f.italicAngle));
  return r;
}

}  // namespace

#define QFM_ENTRY(type) extern "C" __declspec(dllexport) type QSCALL

QFM_ENTRY(QSInt32) QFMIsUp(void) { return Running() ? 1 : 0; }
QFM_ENTRY(QSInt32) QFMGetVersion(void) { return 0x3C02; }  // 2.60: major low, minor high

QFM_ENTRY(QSInt32) QFMGetBuildStr(char *out, QSInt32 size) {
  if (!out || size <= 0) return 0;
  // Gives the full length, 26, even when the text is cut: a size of 10 stores 9 characters and the
  // terminator.
  return std::snprintf(out, (size_t)size, "font manager stand-in 2.60");
}

// Compares the exact PostScript name, case included. A null name is unknown, and the answer also
// goes to value when that is given.
QFM_ENTRY(QSInt32) QFMFontAvailable(const char *name, QSInt32, QSInt32, QSInt32, QSInt32, QSInt32 *value) {
  Load();
  bool known = false;
  for (const Font &f : gFonts) known = known || (name && f.fontName == name);
  if (value) *value = known ? 1 : 0;
  return known ? 1 : 0;
}

// The callback stops the listing by returning 0, which still counts as success. -1 means not
// running or no callback.
QFM_ENTRY(QSInt32) QFMEnumFonts(QSInt32, PDEQFMFontProc proc, void *clientData) {
  if (!Running() || !proc) return -1;
  Load();
  for (const Font &f : gFonts)
    if (!proc(reinterpret_cast<const PDELogFontA *>(&f.logFont), f.fontName.c_str(), kPDEQFMType1, clientData)) break;
  return 0;
}

// Three answers: -1 for bad arguments, a stopped manager or a failed selection, kPDEQFMHandled
// when the font was selected, and 0 for a font it does not serve, with the device context
// untouched.
QFM_ENTRY(QSInt32) QFMSelectObject(void *dc, void *font, QSInt32, void **previous) {
  LOGFONTA lf;
  if (!Running() || !dc || !font || !previous || GetObjectA(static_cast<HFONT>(font), sizeof lf, &lf) != sizeof lf)
    return -1;
  Load();
  for (size_t i = 0; i < gFonts.size(); ++i) {
    // Face, weight and slant must agree. Height is not compared, so one entry serves every size.
    const LOGFONTA &own = gFonts[i].logFont;
    if (std::strncmp(own.lfFaceName, lf.lfFaceName, LF_FACESIZE) != 0 || own.lfWeight != lf.lfWeight ||
        (own.lfItalic != 0) != (lf.lfItalic != 0))
      continue;
    HGDIOBJ old = SelectObject(static_cast<HDC>(dc), static_cast<HFONT>(font));
    if (!old) return -1;
    *previous = old;
    // Drops the older note for this device context, so that Selected() cannot meet a stale one.
    gSelections.erase(std::remove_if(gSelections.begin(), gSelections.end(),
                                     [dc](const Selection &s) { return s.dc == static_cast<HDC>(dc); }),
                      gSelections.end());
    gSelections.push_back({static_cast<HDC>(dc), static_cast<HFONT>(font), i});
    return kPDEQFMHandled;
  }
  return 0;  // not one of its fonts
}

// With a null buffer it reports the record's size. Otherwise it copies at most *size bytes and
// sets *size to the number copied, so a short buffer gets the start of the record.
QFM_ENTRY(QSInt32) QFMGetFontInfo(QSInt32 version, void *dc, QSInt32 kind, void *, void *buffer, QSUns16 *size) {
  const Font *f = dc ? Selected(static_cast<HDC>(dc)) : nullptr;
  if (version != kPDEQFMInfoVersion || !f || !size || (kind != kPDEQFMInfoMetrics && kind != kPDEQFMInfoWidths))
    return -1;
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

// Entry points this stand-in does not offer.
#define QFM_NOT_OFFERED(name) \
  QFM_ENTRY(QSInt32) name(void *) { return kPDEQFMEntryMissing; }
// These 21 names complete the 28 exports, so a caller looking them up by name finds each one and
// gets kPDEQFMEntryMissing from it.
QFM_NOT_OFFERED(QFMAddFont)
QFM_NOT_OFFERED(QFMBBoxBaseXYShowText)
QFM_NOT_OFFERED(QFMBeginFontChange)
QFM_NOT_OFFERED(QFMForceFontChange)
QFM_NOT_OFFERED(QFMEndFontChange)
QFM_NOT_OFFERED(QFMEnumMMFonts)
QFM_NOT_OFFERED(QFMFontSelected)
QFM_NOT_OFFERED(QFMGetFontBBox)
QFM_NOT_OFFERED(QFMGetFontPaths)
QFM_NOT_OFFERED(QFMGetMenuName)
QFM_NOT_OFFERED(QFMGetOutline)
QFM_NOT_OFFERED(QFMGetPostScriptName)
QFM_NOT_OFFERED(QFMRemoveFont)
QFM_NOT_OFFERED(QFMXYShowText)
QFM_NOT_OFFERED(QFMClient)
QFM_NOT_OFFERED(QFMInstallSubstFont)
QFM_NOT_OFFERED(QFMMakePFM)
QFM_NOT_OFFERED(QFMMakePSS)
QFM_NOT_OFFERED(QFMRemoveSubstFont)
QFM_NOT_OFFERED(QFMSelectEncoding)
QFM_NOT_OFFERED(QFMSetFlags)

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Just the handle is kept here. Reading the fonts waits for Load(), because DllMain runs under
  // the loader lock and should do little.
  if (reason == DLL_PROCESS_ATTACH) gSelf = instance;
  return TRUE;
}
