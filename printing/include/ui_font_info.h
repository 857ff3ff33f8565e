// The program's user-interface font record: the face, two heights, the
// character set and the lead bytes of the system's code page. Filled once
// by PlatUIFontInfoInit (Windows); the shell's fonts read it.
#ifndef UI_FONT_INFO_H
#define UI_FONT_INFO_H

#include <stdint.h>

#include "qs_types.h"

typedef struct QVUIFontInfo {
  char faceName[32];
  QSInt16 height;       // pixels
  QSInt16 smallHeight;  // pixels
  uint8_t charSet;      // 0 ANSI
  uint8_t leadBytes[256];
} QVUIFontInfo;

#endif
