// The page-content operations that the model calls, reduced to what the
// model needs until page content is built: no parsed contents, caches,
// word finders or devices exist, so each has nothing to do.
#include "model_priv.h"

#include <cstring>

namespace {
void *gContentClient = nullptr;
PDColorCalibration gCalib;
}  // namespace

extern "C" void PDContentStartup(void) {}
extern "C" void PDContentShutdown(void) {}

extern "C" void PDContentSetClient(void *value) {
  if (value && !gContentClient) gContentClient = value;
}

extern "C" QSBool QSCALL PDPurgeParsedContents(QSInt32, void *) { return 0; }
extern "C" QSBool QSCALL PDPurgeType3GlyphProcs(QSInt32, void *) { return 0; }

extern "C" void *PDDocFontTableCreate(PDDoc) { return nullptr; }
extern "C" void PDDocFontTableDestroy(void *) {}
extern "C" void *PDWordFinderCreate(PDDoc, QSInt32, QSInt32, QSInt32, QSInt32, QSInt32, QSInt32) { return nullptr; }
extern "C" void PDWordFinderDestroy(void *) {}
extern "C" void PDDocReleaseAllPages(PDDoc) {}
extern "C" void PDDocFlushDecodedStreams(PDDoc, QSBool) {}

extern "C" QSBool PDCalibSetRecord(const PDColorCalibration *calibration) {
  if (!calibration) return 0;
  gCalib = *calibration;
  return 1;
}
extern "C" void PDCalibGetRecord(PDColorCalibration *calibration) { *calibration = gCalib; }
extern "C" QSBool PDCalibUpdateAllDevices(void) { return 1; }
extern "C" void PDCharTypeTablesDestroy(void *) {}
