// Recording fakes of the page-content and font services that the model
// calls; they take the place of the model's own stand-ins in this program.
#include "model_test_util.h"

namespace modeltest {
std::vector<std::string> &Calls() {
  static std::vector<std::string> calls;
  return calls;
}
static bool gFailTables = false;
void FailEncodingTables(bool fail) { gFailTables = fail; }
}  // namespace modeltest

using modeltest::Calls;

namespace {
PDColorCalibration gCalib;
int gFontTable, gWordFinder;
}  // namespace

extern "C" void PDContentStartup(void) { Calls().push_back("PDContentStartup"); }
extern "C" void PDContentShutdown(void) { Calls().push_back("PDContentShutdown"); }
extern "C" void PDContentSetClient(void *) { Calls().push_back("PDContentSetClient"); }
extern "C" QSBool QSCALL PDPurgeParsedContents(QSInt32, void *) {
  Calls().push_back("PDPurgeParsedContents");
  return 0;
}
extern "C" QSBool QSCALL PDPurgeType3GlyphProcs(QSInt32, void *) {
  Calls().push_back("PDPurgeType3GlyphProcs");
  return 0;
}
extern "C" void *PDDocFontTableCreate(PDDoc) {
  Calls().push_back("PDDocFontTableCreate");
  return &gFontTable;
}
extern "C" void PDDocFontTableDestroy(void *) { Calls().push_back("PDDocFontTableDestroy"); }
extern "C" void *PDWordFinderCreate(PDDoc, QSInt32, QSInt32, QSInt32, QSInt32, QSInt32 flags, QSInt32) {
  Calls().push_back("PDWordFinderCreate " + std::to_string(flags));
  return &gWordFinder;
}
extern "C" void PDWordFinderDestroy(void *) { Calls().push_back("PDWordFinderDestroy"); }
extern "C" void PDDocReleaseAllPages(PDDoc) { Calls().push_back("PDDocReleaseAllPages"); }
extern "C" void PDDocFlushDecodedStreams(PDDoc, QSBool clear) {
  Calls().push_back("PDDocFlushDecodedStreams " + std::to_string(clear));
}
extern "C" QSBool PDCalibSetRecord(const PDColorCalibration *c) {
  gCalib = *c;
  return 1;
}
extern "C" void PDCalibGetRecord(PDColorCalibration *c) { *c = gCalib; }
extern "C" QSBool PDCalibUpdateAllDevices(void) {
  Calls().push_back("PDCalibUpdateAllDevices");
  return 1;
}
extern "C" void PDCharTypeTablesDestroy(void *) { Calls().push_back("PDCharTypeTablesDestroy"); }

extern "C" QSBool PDDocEncodingTablesInit(QSInt16 *docToHost, QSInt16 *hostToDoc) {
  Calls().push_back("PDDocEncodingTablesInit");
  if (modeltest::gFailTables) return 0;
  for (int i = 0; i < 256; ++i) docToHost[i] = hostToDoc[i] = -1;
  for (int c = 0x20; c < 0x7F; ++c) docToHost[c] = hostToDoc[c] = (QSInt16)c;
  docToHost[0x80] = 0x95;  // bullet
  hostToDoc[0x95] = 0x80;
  return 1;
}
extern "C" QSBool PDStdEncodingsInit(PDModelGlobals *) {
  Calls().push_back("PDStdEncodingsInit");
  return 1;
}
extern "C" void PDStdEncodingsFree(PDModelGlobals *) { Calls().push_back("PDStdEncodingsFree"); }
extern "C" void PDFontServerBindStartup(void) { Calls().push_back("PDFontServerBindStartup"); }
extern "C" void PDFontServerBindShutdown(void) { Calls().push_back("PDFontServerBindShutdown"); }
