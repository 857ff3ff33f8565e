// The "PDModel" table: the model's own slots, the replaceable save slots,
// the empty slots and the slots the layers above fill.
#include "model_test_util.h"
#include "pd_action.h"
#include "pd_annot.h"
#include "pd_bookmark.h"
#include "pd_catalog.h"
#include "pd_dest.h"
#include "pd_filespec.h"
#include "pd_font.h"
#include "pd_insert.h"
#include "pd_misc.h"
#include "pd_model_slots.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pd_security.h"
#include "pd_services.h"
#include "pd_thread.h"
#include "pd_thumb.h"
#include "pd_trans.h"

using namespace modeltest;

namespace {

// Casts a procedure of whatever signature to the one type the table stores. An entry has to be
// cast back to its real signature before it is called.
template <class F>
HFTEntry E(F *f) {
  return reinterpret_cast<HFTEntry>(f);
}

// The row macro pastes the list's layer argument onto `Filler::`, so these names must match the
// layer names used in pd_model_slots.def.
enum class Filler { Model, Content, Font, None };

struct Slot {
  QSInt32 number;
  Filler filler;
  HFTEntry entry;  // the model's own rows only
};

// Every row of the list, as the tests read it.
#define PD_MODEL_ENTRY_Model(procedure) E(procedure)
// Rows of the layers above carry no address, so their procedures are never referred to here; only
// their selector numbers are.
#define PD_MODEL_ENTRY_Content(procedure) nullptr
#define PD_MODEL_ENTRY_Font(procedure) nullptr
// A filled row takes its number from the selector constant and ignores the list's own `number`.
// The first test then compares it with the row's position, which ties selectors, order and list
// together.
const Slot kSlots[] = {
#define PD_MODEL_SLOT(number, procedure, layer) {procedure##SEL, Filler::layer, PD_MODEL_ENTRY_##layer(procedure)},
#define PD_MODEL_EMPTY_SLOT(number) {number, Filler::None, nullptr},
#include "pd_model_slots.def"
#undef PD_MODEL_EMPTY_SLOT
#undef PD_MODEL_SLOT
};
#undef PD_MODEL_ENTRY_Model
#undef PD_MODEL_ENTRY_Content
#undef PD_MODEL_ENTRY_Font

constexpr QSAtom kPDModel = 335;

HFT Table() { return HFTFindByName(kPDModel, PDModelTableVersion); }

// Marks what the layers above put in their slots.
void QSCALL ContentMark() {}
void QSCALL FontMark() {}

class ModelTable : public ModelFolderTest {};

// A lookup names the lowest version the caller needs: 0x20000 finds the same table, one above the
// current version finds none. Repeated lookups return the same table, so a replacement made
// through one handle is seen through the others.
TEST_F(ModelTable, ListsEverySlotInOrderWithTheModelsOwnFixedExceptTheSaves) {
  EXPECT_EQ(QSAtomFromString("PDModel"), kPDModel);
  HFT t = Table();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Table(), t);
  EXPECT_EQ(HFTFindByName(kPDModel, 0x20000), t);
  EXPECT_EQ(HFTFindByName(kPDModel, PDModelTableVersion + 1), nullptr);
  EXPECT_EQ(HFTFindByName(kPDModel, 0xFFFFFFFFu), nullptr);
  ASSERT_EQ(HFTGetHeader(t)->count, (QSInt32)std::size(kSlots));
  int filled = 0;
  for (QSInt32 i = 0; i < (QSInt32)std::size(kSlots); ++i) {
    const Slot &s = kSlots[i];
    SCOPED_TRACE(s.number);
    // Slot numbers start at 1, so row i describes slot i + 1.
    ASSERT_EQ(s.number, i + 1);
    if (s.filler != Filler::None) ++filled;
    if (s.filler != Filler::Model) continue;
    EXPECT_EQ(t[s.number], s.entry);
    // These are PDDocSaveSEL and PDDocSaveWithParamsSEL, the two model slots open to replacement.
    bool save = s.number == 70 || s.number == 297;
    if (save) continue;  // replaced in the test below
    // The refused call must also leave the slot as it was, hence the second comparison after it.
    EXPECT_EQ(Raised([&] { HFTReplaceEntry(t, s.number, E(ContentMark), 0); }), QSErrHFTNotReplaceable);
    EXPECT_EQ(t[s.number], s.entry);
  }
  EXPECT_EQ(filled, 294);
  // An empty slot holds a procedure that raises, not null. These four and the 294 filled ones make
  // up the 298 slots.
  for (QSInt32 n : {277, 278, 279, 289}) EXPECT_EQ(t[n], E(HFTEmptySlotProc)) << n;
}

// Numbers plug-ins are built against, written out independently of the
// list.
TEST(ModelTableNumbers, SelectorsKeepTheirPublishedNumbers) {
  EXPECT_EQ(PDModelSlotCount, 298);
  EXPECT_EQ(PDContentModelSlotCount, 68);
  EXPECT_EQ(PDFontModelSlotCount, 15);
  EXPECT_EQ(PDActionNewSEL, 1);
  EXPECT_EQ(PDBookmarkAddNewSiblingSEL, 38);
  EXPECT_EQ(PDDocOpenSEL, 66);
  EXPECT_EQ(PDDocSaveSEL, 70);
  EXPECT_EQ(PDDocGetLymDocSEL, 78);
  EXPECT_EQ(PDDocGetNumPagesSEL, 83);
  EXPECT_EQ(PDDocGetWordFinderSEL, 99);
  EXPECT_EQ(PDFontGetNameSEL, 118);
  EXPECT_EQ(PDFontGetLymObjSEL, 135);
  EXPECT_EQ(PDThreadNewSEL, 191);
  EXPECT_EQ(PDTransEqualSEL, 276);
  EXPECT_EQ(PDPageHasTransitionSEL, 280);
  EXPECT_EQ(PDTransGetDurationSEL, 288);
  EXPECT_EQ(PDDocRequestVRangesSEL, 290);
  EXPECT_EQ(PDDocSaveWithParamsSEL, 297);
  EXPECT_EQ(PDNameTreeLookupSEL, 298);
}

struct Seen {
  int calls = 0;
};
// A table entry is a plain function with no context argument, so the count has to live in a
// global; the test resets it before use.
Seen gSeen;

// Stands in for PDDocSave and must keep its exact signature and calling convention, since callers
// reach it through the slot.
void QSCALL WatchingSave(PDDoc doc, PDSaveFlags flags, QSPathName path, QSFileSys fileSys, PDProgressMonitor monitor,
                         void *monitorData) {
  ++gSeen.calls;
  // Its own address is the key for finding the entry it displaced. Calling through the slot itself
  // would come straight back here and recurse without end.
  auto host = reinterpret_cast<PDDocSaveProc>(HFTGetReplacedEntry(Table(), PDDocSaveSEL, E(WatchingSave)));
  host(doc, flags, path, fileSys, monitor, monitorData);
}

TEST_F(ModelTable, ASaveSlotCanBeReplacedAndTakesOverTheSavesAnotherSlotCannot) {
  HFT t = Table();
  ASSERT_NE(t, nullptr);
  HFTReplaceEntry(t, PDDocSaveSEL, E(WatchingSave), 0);
  EXPECT_EQ(HFTGetReplacedEntry(t, PDDocSaveSEL, E(WatchingSave)), E(PDDocSave));
  EXPECT_EQ(Raised([&] { HFTReplaceEntry(t, PDDocCloseSEL, E(WatchingSave), 0); }), QSErrHFTNotReplaceable);
  // Asking for a replaceable slot in the call does not help: permission depends on the slot's
  // present state, not on the flags that come with the new entry.
  EXPECT_EQ(Raised([&] { HFTReplaceEntry(t, PDDocCloseSEL, E(WatchingSave), HFTSlotReplaceable); }),
            QSErrHFTNotReplaceable);
  EXPECT_EQ(t[PDDocCloseSEL], E(PDDocClose));
  HFTReplaceEntry(t, PDDocSaveWithParamsSEL, E(ContentMark), HFTSlotReplaceable);
  EXPECT_EQ(HFTGetReplacedEntry(t, PDDocSaveWithParamsSEL, E(ContentMark)), E(PDDocSaveWithParams));

  // The host's own saves go through the replacement, which passes them on.
  gSeen = Seen{};
  PDDoc doc = Open(PdfFile::OnePage());
  // Goes through the table slot, unlike a direct call of PDDocSave, so the count of 1 shows that
  // the replacement was reached exactly once.
  PDDocCallSave(doc, PDSaveFull, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(gSeen.calls, 1);
  EXPECT_EQ(PDDocGetNumPages(doc), 1);
  PDDocClose(doc);
}

QSInt32 gFilled = 0;
QSInt32 QSCALL FillsTheEmptySlot(QSInt32 x) {
  ++gFilled;
  return x + 1;
}

TEST_F(ModelTable, AnEmptySlotRaisesUntilAPlugInFillsIt) {
  HFT t = Table();
  ASSERT_NE(t, nullptr);
  // The cast only supplies some callable signature; the shared empty-slot procedure raises before
  // there is a result.
  EXPECT_EQ(Raised([&] { reinterpret_cast<void(QSCALL *)(void)>(t[277])(); }), QSErrHFTEmptySlot);
  HFTReplaceEntry(t, 277, E(FillsTheEmptySlot), 0);
  gFilled = 0;
  // 41 comes back as 42, and the counter confirms that the new procedure ran.
  EXPECT_EQ(reinterpret_cast<QSInt32(QSCALL *)(QSInt32)>(t[277])(41), 42);
  EXPECT_EQ(gFilled, 1);
  // Filled with flags 0 it is now fixed like the others.
  EXPECT_EQ(Raised([&] { HFTReplaceEntry(t, 277, E(ContentMark), 0); }), QSErrHFTNotReplaceable);
}

// The model builds the table over whatever the layers above registered:
// each fills its own rows.
void QSCALL FillContent(HFT table) {
  for (const Slot &s : kSlots)
    if (s.filler == Filler::Content) HFTReplaceEntry(table, s.number, E(ContentMark), 0);
}
void QSCALL FillFonts(HFT table) {
  for (const Slot &s : kSlots)
    if (s.filler == Filler::Font) HFTReplaceEntry(table, s.number, E(FontMark), 0);
}

TEST_F(ModelTable, TheLayersAboveFillTheirRowsAndOnlyThose) {
  // The braces clear the members that are not set, so apart from its size the record offers only
  // the fill procedure.
  PDContentProcs content{};
  content.size = sizeof content;
  content.fillModelTable = [](HFT table) { FillContent(table); };
  PDFontProcs fonts{};
  fonts.size = sizeof fonts;
  fonts.fillModelTable = [](HFT table) { FillFonts(table); };
  const PDContentProcs *oldContent = PDSetContentProcs(&content);
  const PDFontProcs *oldFonts = PDSetFontProcs(&fonts);
  // The lookup has to come while both records are registered, because their fill procedures run
  // when the table is built. The entries stay in place after the old records return.
  HFT t = Table();
  // Restored before the assertion, since a failed ASSERT leaves the function at once and would
  // keep pointers to these local records registered.
  PDSetContentProcs(oldContent);
  PDSetFontProcs(oldFonts);
  ASSERT_NE(t, nullptr);
  for (const Slot &s : kSlots) {
    SCOPED_TRACE(s.number);
    switch (s.filler) {
      case Filler::Model: EXPECT_EQ(t[s.number], s.entry); break;
      case Filler::Content: EXPECT_EQ(t[s.number], E(ContentMark)); break;
      case Filler::Font: EXPECT_EQ(t[s.number], E(FontMark)); break;
      case Filler::None: EXPECT_EQ(t[s.number], E(HFTEmptySlotProc)); break;
    }
  }
}

TEST_F(ModelTable, GoesWithTheModelAndComesBackWithIt) {
  ASSERT_NE(Table(), nullptr);
  PDShutdown();
  EXPECT_EQ(Table(), nullptr);
  // Besides allowing the second lookup, this gives the fixture's TearDown a started model to shut
  // down.
  PDStartup();
  HFT t = Table();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[PDDocSaveSEL], E(PDDocSave));
}

}  // namespace
