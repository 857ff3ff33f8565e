// Start-up and shutdown of the document model, its global record, its
// small settings and the progress-monitor calls.
#include "model_priv.h"

#include "pd_filespec.h"
#include "pd_model_slots.h"
#include "qs_file.h"
#include "qs_mem.h"
#include "security_priv.h"

namespace {

// Null means that the model is not running. PDStartup sets it and PDShutdown clears it; the
// settings below test it before they touch a field.
PDModelGlobals *gModel = nullptr;

constexpr QSInt32 kModelBudget = 200000;

// Scratch files of object documents: a new temporary path of the default
// file system.
void QSCALL ScratchProvider(void **fileSys, void **path) {
  *fileSys = QSGetDefaultFileSys();
  *path = QSFileSysGetTempPathName(nullptr, nullptr);
}

// Streams kept in other files are resolved by file specifications, which
// do not exist yet: no path.
void QSCALL FileSpecResolver(LymObj, void **fileSys, void **path) {
  *fileSys = nullptr;
  *path = nullptr;
}

}  // namespace

extern "C" PDModelGlobals *PDGetModelGlobals(void) { return gModel; }

// Calls are not counted: a second start does nothing, and one PDShutdown ends the model however
// often it was started. A failed start is torn down before the error is raised, so a later call
// can try again.
extern "C" void PDStartup(void) {
  if (gModel) return;
  QSErrorCode err = QSTry([] {
    // The record is published first and zero-filled because PDShutdown may run after a failure at
    // any later step and decides by its null fields what there is to release. If this allocation
    // itself raises, gModel stays null and PDShutdown returns at once.
    gModel = static_cast<PDModelGlobals *>(QSMemCallocChecked(1, sizeof(PDModelGlobals)));
    gModel->displayLargeImages = 1;
    gModel->openDocs = QSArrayNewEx((QSUns16)sizeof(PDDoc), 16, 0);
    LymInit(ScratchProvider, FileSpecResolver, kModelBudget);
    if (!PDFonts().docEncodingTablesInit(gModel->docToHost, gModel->hostToDoc)) QSRaiseNoReturn(PDErrEncodingTables);
    if (!PDFonts().stdEncodingsInit(gModel)) QSRaiseNoReturn(PDErrEncodingTables);
    PDCryptRegistryInit();
    PDFileSpecHandlersInit();
    gModel->charTypeTables = nullptr;
    PDContent().startup();
    PDFonts().fontServerBindStartup();
    QSMemRegisterPurgeProc(PDPurgeContentParsed, nullptr, 150);
    QSMemRegisterPurgeProc(PDPurgeContentType3, nullptr, 140);
    HFTPDModelRegister();
  });
  // The error is raised again only after the teardown, and anything the teardown raises is
  // dropped, so the caller sees the code of the step that first failed.
  if (err) {
    QSTryIgnore([] { PDShutdown(); });
    QSRaiseNoReturn(err);
  }
}

// Also cleans up after a start that stopped half way. Calls into registered procedures are wrapped
// one by one, so that an error in one does not keep the remaining steps from running.
extern "C" void PDShutdown(void) {
  if (!gModel) return;
  QSTryIgnore([] { HFTPDModelUnregister(); });
  QSTryIgnore([] { PDContent().shutdown(); });
  if (QSArray docs = gModel->openDocs) {
    // Takes element 0 each time instead of counting an index up, since the list shrinks as
    // documents go.
    while (QSArrayCount(docs) > 0) {
      PDDoc doc = QSArrayElem(docs, PDDoc, 0);
      // Other holders may still have references; the count is forced to 1 so that the one release
      // below stands for all of them.
      doc->refCount = 1;
      QSTryIgnore([&] { PDDocRelease(doc); });
      // Teardown takes the document out of the list; make sure of it so the
      // loop always ends.
      if (QSArrayCount(docs) > 0 && QSArrayElem(docs, PDDoc, 0) == doc) QSArrayRemove(docs, 0);
    }
  }
  QSTryIgnore([] { PDFonts().fontServerBindShutdown(); });
  // Procedure and client data must be the same pair that PDStartup registered.
  QSMemUnregisterPurgeProc(PDPurgeContentParsed, nullptr);
  QSMemUnregisterPurgeProc(PDPurgeContentType3, nullptr);
  if (gModel->openDocs) QSArrayDestroy(gModel->openDocs);
  PDCryptRegistryDestroy();
  PDFileSpecHandlersInit();
  QSTryIgnore([] { PDFonts().stdEncodingsFree(gModel); });
  // PDStartup leaves this null, so the slot is called only when tables were stored later.
  if (gModel->charTypeTables) QSTryIgnore([] { PDContent().charTypeTablesDestroy(gModel->charTypeTables); });
  // The object layer ends after the documents and tables are gone. The record is freed last
  // because the steps above still read it through gModel.
  LymTerminate();
  QSMemFree(gModel);
  gModel = nullptr;
}

// The walk ends early when proc returns 0. The count is read again on each pass, so the index
// stays within the list even if proc changes its length.
extern "C" void QSCALL PDEnumDocs(PDDocEnumProc proc, void *clientData) {
  if (!gModel || !proc) return;
  QSArray docs = gModel->openDocs;
  for (QSUns16 i = 0; i < QSArrayCount(docs); ++i)
    if (!proc(QSArrayElem(docs, PDDoc, i), clientData)) break;
}

extern "C" void PDSetTextDisplayThreshold(QSInt16 size) {
  if (gModel) gModel->textDisplayThreshold = size;
}
extern "C" QSInt16 PDGetTextDisplayThreshold(void) { return gModel ? gModel->textDisplayThreshold : 0; }
extern "C" void PDSetSecondDisplayThreshold(QSInt16 size) {
  if (gModel) gModel->secondDisplayThreshold = size;
}
extern "C" QSInt16 PDGetSecondDisplayThreshold(void) { return gModel ? gModel->secondDisplayThreshold : 0; }
extern "C" void PDSetDisplayLargeImages(QSBool on) {
  if (gModel) gModel->displayLargeImages = on;
}
// Without a model the answer is 1, the same value that PDStartup sets.
extern "C" QSBool PDGetDisplayLargeImages(void) { return gModel ? gModel->displayLargeImages : 1; }
extern "C" void PDSetSerifSetting(QSInt16 setting) {
  if (gModel) gModel->serifSetting = setting;
}
extern "C" QSInt16 PDGetSerifSetting(void) { return gModel ? gModel->serifSetting : 0; }
extern "C" QSInt32 PDGetDisplayConstantOne(void) { return 1; }
extern "C" void PDSetDisplayPrefString(const char *text) {
  if (gModel) gModel->displayPrefString = text;
}

// The flag is set before the devices are updated, so they can see the new value, and is put back
// to 0 if the update fails. Switching off updates no device and succeeds whenever a model exists.
extern "C" QSBool PDSetUseColorCalibration(QSBool on) {
  if (!gModel) return 0;
  gModel->useColorCalibration = on;
  if (on && !PDContent().calibUpdateAllDevices()) {
    gModel->useColorCalibration = 0;
    return 0;
  }
  return 1;
}

// The record is stored before the devices are updated. If only the update fails, the result is 0
// but the new record stays in place.
extern "C" QSBool QSCALL PDSetColorCalibration(const PDColorCalibration *calibration) {
  if (!calibration || !PDContent().calibSetRecord(calibration)) return 0;
  return PDContent().calibUpdateAllDevices() ? 1 : 0;
}

extern "C" void QSCALL PDGetColorCalibration(PDColorCalibration *calibration) {
  if (calibration) PDContent().calibGetRecord(calibration);
}

extern "C" void PDSetContentClientValue(void *value) { PDContent().setClient(value); }

// The lead-byte table is shared with PDSetHostCharSet, so the later of the two calls decides it.
// Only the pointer is kept: the table must stay valid while the model uses it.
extern "C" void PDSetHostCodePage(QSUns32 codePage, const unsigned char *leadBytes) {
  if (!gModel) return;
  gModel->hostCodePage = codePage;
  gModel->leadBytes = leadBytes;
}

extern "C" QSUns32 PDGetHostCodePage(void) { return gModel ? gModel->hostCodePage : 0; }

extern "C" void PDSetHostCharSet(QSInt32 charSet, const unsigned char *leadBytes) {
  if (!gModel) return;
  gModel->hostCharSet = charSet;
  gModel->leadBytes = leadBytes;
}

extern "C" QSInt32 PDGetHostCharSet(void) { return gModel ? gModel->hostCharSet : 0; }

// The table is indexed by the whole byte and so needs 256 entries. A code page of 0 gives 0
// whatever the table holds, which is also the answer when only PDSetHostCharSet was called.
extern "C" QSBool PDHostCharIsLeadByte(const unsigned char *c) {
  if (!gModel || !gModel->hostCodePage || !gModel->leadBytes || !c) return 0;
  return gModel->leadBytes[*c] ? 1 : 0;
}

// Purges for at most 11 rounds and stops sooner once enough memory is available or a round reports
// nothing purged. The result is the gain, not the total: 1000 available before and 5000 after
// gives 4000. With bytes at 0 or below, the test for enough memory is skipped.
extern "C" QSInt32 PDPurgeForBytes(QSInt32 bytes) {
  QSUns32 before = QSMemAvailable();
  for (int i = 0; i < 11; ++i) {
    if (bytes > 0 && QSMemAvailable() >= (QSUns32)bytes) break;
    if (!QSMemPurge(bytes)) break;
  }
  QSUns32 after = QSMemAvailable();
  // Tested before subtracting, because the unsigned difference would wrap to a huge gain if memory
  // had shrunk.
  if (after <= before) return 0;
  QSUns32 gained = after - before;
  return gained > 0x7FFFFFFF ? 0x7FFFFFFF : (QSInt32)gained;
}

// In this and the next three calls both the monitor and its single callbacks are optional; a
// missing one is passed over silently.
extern "C" void PDMonitorBegin(PDProgressMonitor m, void *data) {
  if (m && m->beginOperation) m->beginOperation(data);
}
extern "C" void PDMonitorEnd(PDProgressMonitor m, void *data) {
  if (m && m->endOperation) m->endOperation(data);
}
extern "C" void PDMonitorSetDuration(PDProgressMonitor m, QSInt32 total, void *data) {
  if (m && m->setDuration) m->setDuration(total, data);
}
extern "C" void PDMonitorSetValue(PDProgressMonitor m, QSInt32 value, void *data) {
  if (m && m->setCurrValue) m->setCurrValue(value, data);
}
