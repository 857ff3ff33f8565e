// What the font system tells the rest of the program: the font server's
// version text for the about box, and the names of the fonts already sent
// to the printer.
#include <cstdio>
#include <cstring>

#include "pd_fontsys.h"
#include "qs_containers.h"
#include "qs_error.h"

namespace {

struct SentName {
  char name[64];
  QSInt16 value;
};
QSArray gSent = nullptr;

}  // namespace

extern "C" void PDFontSysFormatVersion(QSUns32 release, char *out, QSInt32 size) {
  if (!out || size <= 0) return;
  char revision[12] = "";
  if (release & 0xF) std::snprintf(revision, sizeof revision, "%d", (int)(release & 0xF));
  std::snprintf(out, (size_t)size, "%02ld.%03ld%s%s", (long)((release >> 16) & 0x7FFF), (long)((release >> 4) & 0xFFF),
                revision, (release & 0x80000000u) ? ".d" : "");
}

extern "C" void PDFontSysGetVersionText(char *out) {
  PDFontSysFormatVersion(FSReleaseNumber(nullptr), out, PDFontSysVersionTextSize);
}

extern "C" QSInt32 PDFontSysIsNameSent(const char *name) {
  if (!name || !gSent) return 0;
  for (QSInt32 i = 0; i < QSArrayCount(gSent); ++i)
    if (std::strncmp(QSArrayElem(gSent, SentName, i).name, name, 64) == 0) return 1;
  return 0;
}

extern "C" QSInt32 PDFontSysAddSentName(const char *name, QSInt16 value) {
  if (!name) return 0;
  SentName e{};
  std::strncpy(e.name, name, sizeof e.name);
  e.value = value;
  return QSTry([&] {
           if (!gSent) gSent = QSArrayNew(sizeof(SentName));
           QSArrayAppend(gSent, &e);
         }) == 0
             ? 1
             : 0;
}

extern "C" void PDFontSysClearSentNames(void) {
  if (gSent) QSArrayDestroy(gSent);
  gSent = nullptr;
}
