// The choices of the window and DC ports that need no device context.
#include "gport_window.h"

namespace {
// GetDeviceCaps values.
constexpr QSInt32 kRasterCapsBitBlt = 0x0001;    // RASTERCAPS: RC_BITBLT
constexpr QSInt32 kTechnologyRasterDisplay = 1;  // TECHNOLOGY: DT_RASDISPLAY
constexpr QSInt32 kHiResDpi = 200;
}  // namespace

QSInt32 GPortDCRoute(QSInt32 rasterCaps, QSInt32 technology) {
  if (!(rasterCaps & kRasterCapsBitBlt)) return GPortDCRouteNone;
  return technology == kTechnologyRasterDisplay ? GPortDCRouteRendering : GPortDCRouteGdi;
}

const char *GPortDCDeviceKind(QSInt32 logPixelsX, QSInt32 logPixelsY) {
  return logPixelsX >= kHiResDpi || logPixelsY >= kHiResDpi ? "ORVANE_WinHiResDCDevice" : "ORVANE_WinDCDevice";
}

QSInt32 GPortPatternPhase(QSInt32 screenCoordinate) { return ((screenCoordinate % 8) + 8) % 8; }
