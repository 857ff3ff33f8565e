// The registered procedures of the layers above the model, resolved into
// records whose every slot can be called: a slot the registered record
// lacks takes the model's safe answer.
#include "services_priv.h"

#include <cstddef>
#include <cstring>

#include "model_priv.h"
#include "qs_record.h"

namespace {

// The colour calibration kept while page drawing keeps none.
PDColorCalibration gCalib;

void Nothing() {}
void NothingFor(void *) {}
void NothingForDoc(PDDoc) {}
QSBool QSCALL NothingPurged(QSInt32, void *) { return 0; }
void *NoFontTable(PDDoc) { return nullptr; }
void *NoWordFinder(PDDoc, QSInt32, QSInt32, QSInt32, QSInt32, QSInt32, QSInt32) { return nullptr; }
void NoDecodedStreams(PDDoc, QSBool) {}
QSBool KeepCalib(const PDColorCalibration *calibration) {
  if (!calibration) return 0;
  gCalib = *calibration;
  return 1;
}
void CopyCalib(PDColorCalibration *calibration) {
  if (calibration) *calibration = gCalib;
}
// Answers 1 because the callers in start-up code read 0 as a failed update:
// PDSetUseColorCalibration would switch its flag off again.
QSBool NoDevices() { return 1; }
void NoModelSlots(HFT) {}
void NothingForPage(struct PDPageRec *) {}
void NoLoadedFonts(PDDoc, PDFontEnumProc, void *) {}
void NoPageFonts(struct PDPageRec *, PDFontEnumProc, void *) {}
QSBool NeverEnumerated(PDFont) { return 0; }
void KeepNoMark(PDFont, QSBool) {}
QSBool DrawNothing(struct PDPageRec *, void *, QSFixed, QSUns32, QSBool(QSCALL *)(void *), void *) { return 0; }
QSBool NoCalibration(void *) { return 0; }
void NoWordFinderNote(PDDoc, QSInt32, QSInt32, QSInt32, QSErrorCode) {}

// Both tables need room for 256 entries. The first loop marks every code as unmapped with -1, so
// it must run before the other two fill in identities. 0x41 maps to 0x41 both ways, while 0x7F to
// 0xA0 and 0xAD keep -1.
QSBool LatinTables(QSInt16 *docToHost, QSInt16 *hostToDoc) {
  for (int i = 0; i < 256; ++i) docToHost[i] = hostToDoc[i] = -1;
  for (int c = 0x20; c < 0x7F; ++c) docToHost[c] = hostToDoc[c] = (QSInt16)c;
  for (int c = 0xA1; c <= 0xFF; ++c)
    if (c != 0xAD) docToHost[c] = hostToDoc[c] = (QSInt16)c;
  return 1;
}
// PDStartup raises PDErrEncodingTables on 0, so having nothing to set up must still count as
// success.
QSBool NoStdEncodings(PDModelGlobals *) { return 1; }
void NothingForGlobals(PDModelGlobals *) {}

// The entries are matched to the fields by position alone. Several neighbours have the same
// signature, so two swapped entries would still compile; a new field needs its default at the same
// place here.
const PDContentProcs kContentDefaults = {
    sizeof(PDContentProcs),
    Nothing,
    Nothing,
    NothingFor,
    NothingPurged,
    NothingPurged,
    NoFontTable,
    NothingFor,
    NoWordFinder,
    NothingFor,
    NothingForDoc,
    NoDecodedStreams,
    KeepCalib,
    CopyCalib,
    NoDevices,
    NothingFor,
    PDModelUnicodeToHostText,
    PDModelHostTextToUnicode,
    NoModelSlots,
    NothingForPage,
    NothingForPage,
    NothingForPage,
    NothingForDoc,
    NoLoadedFonts,
    NoPageFonts,
    NeverEnumerated,
    KeepNoMark,
    DrawNothing,
    NoCalibration,
    NoWordFinderNote,
};

void NoWidthsMerged(LymObj, LymObj, QSAtom) {}
void NoMetricsKept(PDFont) {}
QSBool NoFontClass(LymObj) { return 0; }

const PDFontProcs kFontDefaults = {
    sizeof(PDFontProcs), LatinTables,   NoStdEncodings, NothingForGlobals, Nothing, Nothing,
    NoWidthsMerged,      NoMetricsKept, NoFontClass,    NoModelSlots,
};

const PDContentProcs *gContentRegistered = nullptr;
const PDFontProcs *gFontRegistered = nullptr;
// The resolved records start as copies of the defaults, so calls made before any registration
// already work.
PDContentProcs gContent = kContentDefaults;
PDFontProcs gFont = kFontDefaults;

}  // namespace

extern "C" const PDContentProcs *PDSetContentProcs(const PDContentProcs *procs) {
  return QSRegisterProcRecord(gContentRegistered, gContent, kContentDefaults, procs);
}

extern "C" const PDFontProcs *PDSetFontProcs(const PDFontProcs *procs) {
  return QSRegisterProcRecord(gFontRegistered, gFont, kFontDefaults, procs);
}

// Neither slot is tested for null: without a registered procedure it is NoModelSlots, which leaves
// the table alone.
extern "C" void PDModelFillNeighbourSlots(HFT table) {
  gContent.fillModelTable(table);
  gFont.fillModelTable(table);
}

const PDContentProcs &PDContent() { return gContent; }
const PDFontProcs &PDFonts() { return gFont; }

// Memory holds this fixed address while the slot is looked up at each purge. PDShutdown can
// therefore unregister the same procedure even if another record was registered after PDStartup.
QSBool QSCALL PDPurgeContentParsed(QSInt32 bytesWanted, void *clientData) {
  return gContent.purgeParsedContents(bytesWanted, clientData);
}

QSBool QSCALL PDPurgeContentType3(QSInt32 bytesWanted, void *clientData) {
  return gContent.purgeType3GlyphProcs(bytesWanted, clientData);
}
