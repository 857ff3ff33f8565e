// Recording fakes of the page-content and font procedures that the model
// calls, registered by the tests that want them. With QS_MODEL_FAKES=1 in
// the environment the whole program runs with them registered.
#include "model_test_util.h"

#include <cstdlib>

namespace modeltest {

std::vector<std::string> &Calls() {
  static std::vector<std::string> calls;
  return calls;
}

namespace {

bool gFailTables = false;
PDColorCalibration gCalib;
int gFontTable, gWordFinder;

// The purge fakes run inside allocations, also those of the log itself: a
// call noted while a note is being added is left out, so the log is never
// changed in the middle of its own growth.
void Note(const std::string &what) {
  static bool noting = false;
  if (noting) return;
  noting = true;
  auto done = QSScopeExit([] { noting = false; });
  Calls().push_back(what);
}

QSBool QSCALL PurgeParsed(QSInt32, void *) {
  Note("PDPurgeParsedContents");
  return 0;
}
QSBool QSCALL PurgeType3(QSInt32, void *) {
  Note("PDPurgeType3GlyphProcs");
  return 0;
}

const PDContentProcs kContent = {
    sizeof(PDContentProcs),
    [] { Note("PDContentStartup"); },
    [] { Note("PDContentShutdown"); },
    [](void *) { Note("PDContentSetClient"); },
    PurgeParsed,
    PurgeType3,
    [](PDDoc) -> void * {
      Note("PDDocFontTableCreate");
      return &gFontTable;
    },
    [](void *) { Note("PDDocFontTableDestroy"); },
    [](PDDoc, QSInt32, QSInt32, QSInt32, QSInt32, QSInt32 flags, QSInt32) -> void * {
      Note("PDWordFinderCreate " + std::to_string(flags));
      return &gWordFinder;
    },
    [](void *) { Note("PDWordFinderDestroy"); },
    [](PDDoc) { Note("PDDocReleaseAllPages"); },
    [](PDDoc, QSBool clear) { Note("PDDocFlushDecodedStreams " + std::to_string(clear)); },
    [](const PDColorCalibration *c) -> QSBool {
      gCalib = *c;
      return 1;
    },
    [](PDColorCalibration *c) { *c = gCalib; },
    []() -> QSBool {
      Note("PDCalibUpdateAllDevices");
      return 1;
    },
    [](void *) { Note("PDCharTypeTablesDestroy"); },
    nullptr,  // the model's own text conversion
    nullptr,
    nullptr,  // no PDModel slots
    nullptr,  // page records cache no parsed contents
    nullptr,
    nullptr,
    nullptr,
    nullptr,  // no fonts
    nullptr,
    nullptr,
    nullptr,
    nullptr,  // nothing drawn
    nullptr,
    [](PDDoc, QSInt32 kind, QSInt32 first, QSInt32 last, QSErrorCode err) {
      Note("PDWordFinderNotePageChange " + std::to_string(kind) + " " + std::to_string(first) + " " +
           std::to_string(last) + " " + std::to_string(err));
    },
};

const PDFontProcs kFonts = {
    sizeof(PDFontProcs),
    [](QSInt16 *docToHost, QSInt16 *hostToDoc) -> QSBool {
      Note("PDDocEncodingTablesInit");
      if (gFailTables) return 0;
      for (int i = 0; i < 256; ++i) docToHost[i] = hostToDoc[i] = -1;
      for (int c = 0x20; c < 0x7F; ++c) docToHost[c] = hostToDoc[c] = (QSInt16)c;
      docToHost[0x80] = 0x95;  // bullet
      hostToDoc[0x95] = 0x80;
      return 1;
    },
    [](PDModelGlobals *) -> QSBool {
      Note("PDStdEncodingsInit");
      return 1;
    },
    [](PDModelGlobals *) { Note("PDStdEncodingsFree"); },
    [] { Note("PDFontServerBindStartup"); },
    [] { Note("PDFontServerBindShutdown"); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Registers the fakes for the whole program when the environment asks.
class FakesEverywhere : public ::testing::Environment {
 public:
  void SetUp() override {
    PDSetContentProcs(&kContent);
    PDSetFontProcs(&kFonts);
  }
  void TearDown() override {
    PDSetContentProcs(nullptr);
    PDSetFontProcs(nullptr);
  }
};

[[maybe_unused]] const bool kFakesEverywhere = [] {
  const char *v = std::getenv("QS_MODEL_FAKES");
  if (v && std::string(v) == "1") ::testing::AddGlobalTestEnvironment(new FakesEverywhere);
  return true;
}();

}  // namespace

void FailEncodingTables(bool fail) { gFailTables = fail; }
const PDContentProcs *FakeContentProcs() { return &kContent; }
const PDFontProcs *FakeFontProcs() { return &kFonts; }

FakeNeighbours::FakeNeighbours() : oldContent_(PDSetContentProcs(&kContent)), oldFonts_(PDSetFontProcs(&kFonts)) {}

FakeNeighbours::~FakeNeighbours() {
  PDSetContentProcs(oldContent_);
  PDSetFontProcs(oldFonts_);
}

}  // namespace modeltest
