// The user-interface font record: the stock font of the system with the
// faces and heights the shell's dialogs use, and the lead bytes of the
// system's code page.
#include "print_win.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// Holds the one font record, zeroed until PlatUIFontInfoInit has run. Init gathers the version,
// stock font and lead-byte test from Windows, and PlatUIFontInfoFromFacts turns such facts into a
// record. PlatUIFontInfoGet hands out a pointer to this same record, not a copy.
QVUIFontInfo gInfo;

// The faces of the older Japanese systems, in Shift-JIS.
const char kGothic[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kPGothic[] = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";

void SetFace(QVUIFontInfo *info, const char *face) {
  std::strncpy(info->faceName, face, sizeof info->faceName - 1);
  info->faceName[sizeof info->faceName - 1] = 0;
}

QSBool SystemLeadByte(uint8_t b) { return IsDBCSLeadByte(b) ? 1 : 0; }

}  // namespace

void PlatUIFontInfoFromFacts(const PrintUIFontFacts *f, QVUIFontInfo *info) {
  std::memset(info, 0, sizeof *info);
  const bool old = f->major < 4;
  info->charSet = f->charSet;
  // A font height may be negative, meaning character height, so only its size is kept: -11 gives
  // 11. The ANSI case below replaces both heights.
  info->height = info->smallHeight = (QSInt16)std::abs(f->height);
  SetFace(info, f->faceName);
  if (f->charSet == ANSI_CHARSET) {
    if (old) SetFace(info, "MS Sans Serif");
    info->height = 12;
    info->smallHeight = 9;
  } else if (f->charSet == SHIFTJIS_CHARSET && old) {
    // Version 3.10 takes the first face and 3.51 the second.
    SetFace(info, f->minor < 51 ? kGothic : kPGothic);
  }
  // Without a test procedure no byte counts as a lead byte.
  for (int b = 0; b < 256; ++b) info->leadBytes[b] = f->isLeadByte && f->isLeadByte((uint8_t)b) ? 1 : 0;
}

void PlatUIFontInfoInit(void) {
  PrintUIFontFacts f{};
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // If this fails, major stays 0 and the system is treated as older than version 4.
  if (GetVersionExA(&version)) {
    f.major = (QSInt32)version.dwMajorVersion;
    f.minor = (QSInt32)version.dwMinorVersion;
  }
#pragma GCC diagnostic pop
  LOGFONTA font{};
  GetObjectA(GetStockObject(f.major < 4 ? SYSTEM_FONT : DEFAULT_GUI_FONT), sizeof font, &font);
  std::memcpy(f.faceName, font.lfFaceName, sizeof f.faceName);
  f.faceName[sizeof f.faceName - 1] = 0;
  f.height = font.lfHeight;
  f.charSet = font.lfCharSet;
  f.isLeadByte = SystemLeadByte;
  PlatUIFontInfoFromFacts(&f, &gInfo);
}

const QVUIFontInfo *PlatUIFontInfoGet(void) { return &gInfo; }
