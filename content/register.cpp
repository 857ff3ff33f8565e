// Page content's registration with the model: its start-up and shut-down,
// and its slots of the "PDModel" table.
#include "pd_content_register.h"

#include "content_priv.h"
#include "page_content_priv.h"
#include "pd_calib.h"
#include "pd_code_map.h"
#include "pd_content_elements.h"
#include "pd_doc_fonts.h"
#include "pd_page_content.h"
#include "pd_page_records.h"
#include "pd_services.h"
#include "pd_text_select.h"
#include "word_priv.h"
#include "qs_error.h"

namespace {

// Connects page content to the model in two ways. PDContentRegister hands over kProcs, a table of
// procedures made of direct addresses and small adapters that fit the model's plainer types to
// this module's calls. One of its entries, PDContentFillModelTable, writes the Content rows of the
// slot list into the model's function table. Registering does not initialise the module; that is
// left to the startup entry, with shutdown as its counterpart.
void Startup() { PDContentModuleInit(); }

// A drawing for the model (thumbnails): the caller's cancel procedure
// stops the run, and the answer says whether it did.
struct ModelCancel {
  QSBool(QSCALL *cancel)(void *);
  void *data;
  bool asked;
};
QSBool QSCALL AskModelCancel(void *clientData) {
  auto *c = static_cast<ModelCancel *>(clientData);
  // Without a cancel procedure the answer is always to go on.
  if (!c->cancel || !c->cancel(c->data)) return 0;
  // Remembered because the drawing call's own result is not used; this mark is how DrawForModel
  // tells a cancelled run from a finished one.
  c->asked = true;
  return 1;
}
QSBool DrawForModel(PDPage page, void *port, QSFixed scale, QSUns32 drawFlags, QSBool(QSCALL *cancel)(void *),
                    void *cancelData) {
  ModelCancel c{cancel, cancelData, false};
  // A device-less renderer: without one a thumbnail shows no text.
  PDGlyphRenderer renderer = PDContentCreateRenderer(nullptr);
  // The renderer belongs to this call and must last until the drawing is over, so it is destroyed
  // only on leaving the scope.
  auto release = QSScopeExit([&] { PDContentDestroyRenderer(renderer); });
  PDPageDrawContentsToDevice(page, static_cast<GPort *>(port), renderer, scale, drawFlags, nullptr, AskModelCancel, &c);
  // 1 means the run was cancelled, not that it succeeded.
  return c.asked ? 1 : 0;
}
void Shutdown() { PDContentModuleTerm(); }

const PDContentProcs kProcs = [] {
  // Starts zeroed, so an entry that is not assigned below is null.
  PDContentProcs p{};
  p.size = sizeof p;
  p.startup = Startup;
  p.shutdown = Shutdown;
  p.fillModelTable = PDContentFillModelTable;
  p.calibSetRecord = PDCalibInstall;
  p.calibGetRecord = PDCalibGet;
  p.calibUpdateAllDevices = PDCalibUpdateAllDevices;
  p.purgeParsedContents = PDModelPurgeAllProc;
  p.purgeType3GlyphProcs = PDType3RecordingPurgeProc;
  p.unicodeToHostText = PDUTF16ToHost;
  p.hostTextToUnicode = PDHostToUTF16;
  p.docReleaseAllPages = PDDocReleaseAllPages;
  p.docFlushDecodedStreams = [](PDDoc doc, QSBool clearInUse) { (void)PDDocFlushDecodedStreams(doc, clearInUse); };
  // An error during the release ends here, while the entries around it let theirs through.
  p.pageReleaseContent = [](PDPage page) { QSTryIgnore([&] { (void)PDPageReleaseContent(page); }); };
  p.pageRefreshContent = PDPageRefreshContent;
  // Both pointers are null, so the scan reports to no one and is run only for its effect.
  p.pageScanContents = [](PDPage page) { PDPageScanContents(page, 0, 0, nullptr, nullptr); };
  p.docFontTableCreate = [](PDDoc doc) -> void * { return PDDocFontTableCreate(doc); };
  p.docFontTableDestroy = [](void *table) { PDDocFontTableDestroy(static_cast<PDDocFontTable>(table)); };
  // Only the document, version and options are used, the last two narrowed to 16 bits. The unnamed
  // arguments are ignored, and null pointers go in the places of the tables.
  p.wordFinderCreate = [](PDDoc doc, QSInt32, QSInt32, QSInt32, QSInt32 version, QSInt32 options, QSInt32) -> void * {
    return PDWordFinderCreate(doc, nullptr, nullptr, nullptr, (QSInt16)version, (QSUns16)options, nullptr);
  };
  p.wordFinderDestroy = [](void *finder) { PDWordFinderDestroyCached(static_cast<PDWordFinder>(finder)); };
  p.docPurgePageContents = [](PDDoc doc) { (void)PDDocPurgePageContents(doc); };
  p.docEnumLoadedFonts = [](PDDoc doc, PDFontEnumProc proc, void *clientData) {
    PDDocFontTableEnumFonts(static_cast<PDDocFontTable>(PDDocGetFontTable(doc)), proc, clientData);
  };
  p.pageEnumFonts = PDPageEnumFonts;
  p.fontGetEnumerated = [](PDFont font) { return PDGetContentFontProcs()->fontGetEnumerated(font); };
  p.fontSetEnumerated = [](PDFont font, QSBool on) { PDGetContentFontProcs()->fontSetEnumerated(font, on); };
  p.pageDrawToPort = DrawForModel;
  p.calibApplyToDevice = [](void *device) { return PDCalibGiveToDevice(static_cast<DevRecord *>(device)); };
  // The kind is narrowed to 16 bits, and the last argument is fixed at 0.
  p.wordFinderNotePageChange = [](PDDoc doc, QSInt32 kind, QSInt32 first, QSInt32 last, QSErrorCode error) {
    PDWordFinderNotePageChange(doc, (QSInt16)kind, first, last, error, 0);
  };
  return p;
}();

}  // namespace

// Page content's rows of the slot list.
#define PD_MODEL_SLOT_IN_Model(procedure)
#define PD_MODEL_SLOT_IN_Font(procedure)
// A Content row becomes selector, name and address, while Model and Font rows expand to nothing.
#define PD_MODEL_SLOT_IN_Content(procedure) {procedure##SEL, #procedure, reinterpret_cast<HFTEntry>(&procedure)},
// PDContentModelSlotCount must match the number of Content rows in the list. Too many rows do not
// compile; too few leave zeroed slots at the end, which PDContentFillModelTable would write as
// null entries.
const PDContentModelSlot PDContentModelSlots[PDContentModelSlotCount] = {
#define PD_MODEL_SLOT(number, procedure, layer) PD_MODEL_SLOT_IN_##layer(procedure)
#include "pd_model_slots.def"
#undef PD_MODEL_SLOT
};
#undef PD_MODEL_SLOT_IN_Model
#undef PD_MODEL_SLOT_IN_Content
#undef PD_MODEL_SLOT_IN_Font

extern "C" void PDContentFillModelTable(HFT table) {
  for (const PDContentModelSlot &s : PDContentModelSlots) HFTReplaceEntry(table, s.selector, s.entry, 0);
}

// Passes the address of a static table, so it should not be called from another file's static
// initialiser, which might run before kProcs is built.
extern "C" void PDContentRegister(void) { PDSetContentProcs(&kProcs); }
