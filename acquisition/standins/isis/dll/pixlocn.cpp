// Stand-in of the ISIS locale library pixlocn: keeps the language the
// toolkit is asked to speak.
#include <windows.h>

#include "isis_toolkit.h"

namespace {
QSUns32 gLanguage = 1033;
}

extern "C" QSInt32 PIXCALL PixLocSetLanguage(QSUns32 languageId) {
  gLanguage = languageId;
  return 0;
}
