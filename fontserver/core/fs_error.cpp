// The engine's raise and its frame count.
#include "fs_error_priv.h"

#include "fs_server.h"

namespace {
QSInt32 gFrames = 0;
}  // namespace

FSFrame::FSFrame() { ++gFrames; }
FSFrame::~FSFrame() { --gFrames; }
QSInt32 FSFrame::Depth() { return gFrames; }

void FSRaise(QSInt32 code, const char *text) {
  if (gFrames <= 0) FSReportCantHappen(__FILE__, __LINE__);
  throw FSRaiseException{code, text};
}
