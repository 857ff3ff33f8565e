// The whole "PDModel" table as the program builds it, with page content and
// the document fonts registered: every slot holds what the list gives it.
#include <gtest/gtest.h>

#include <iterator>

#include "doc_layers.h"
#include "pd_action.h"
#include "pd_annot.h"
#include "pd_bookmark.h"
#include "pd_catalog.h"
#include "pd_content.h"
#include "pd_content_elements.h"
#include "pd_dest.h"
#include "pd_filespec.h"
#include "pd_insert.h"
#include "pd_misc.h"
#include "pd_model_slots.h"
#include "pd_page.h"
#include "pd_page_content.h"
#include "pd_save.h"
#include "pd_security.h"
#include "pd_text_select.h"
#include "pd_thread.h"
#include "pd_thumb.h"
#include "pd_trans.h"
#include "pd_word_finder.h"
#include "qs_atom.h"
#include "qs_error.h"

namespace {

// Expands the slot list into an array of expected entries, then walks the running table beside it,
// comparing each entry and trying to replace it. The fixture starts the document layers before the
// lookup by name and stops them afterwards. Procedures of differing signatures are compared as
// plain HFTEntry values.
template <class F>
HFTEntry E(F *f) {
  return reinterpret_cast<HFTEntry>(f);
}

struct Slot {
  QSInt32 number;
  const char *name;
  HFTEntry entry;  // none: never filled
  bool replaceable;
};

const Slot kSlots[] = {
#define PD_MODEL_SLOT(number, procedure, layer) \
  {procedure##SEL, #procedure, E(procedure), procedure##SEL == 70 || procedure##SEL == 297},
#define PD_MODEL_EMPTY_SLOT(number) {number, "(empty)", nullptr, true},
#include "pd_model_slots.def"
#undef PD_MODEL_EMPTY_SLOT
#undef PD_MODEL_SLOT
};

void QSCALL Other() {}

class ModelTableBuilt : public ::testing::Test {
 protected:
  void SetUp() override { doclayers::Start(); }
  void TearDown() override { doclayers::Stop(); }
};

TEST_F(ModelTableBuilt, EverySlotHoldsItsOperationAndOnlyTheSavesAndEmptySlotsCanBeReplaced) {
  HFT t = HFTFindByName(QSAtomFromString("PDModel"), PDModelTableVersion);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(HFTGetHeader(t)->count, (QSInt32)std::size(kSlots));
  for (QSInt32 i = 0; i < (QSInt32)std::size(kSlots); ++i) {
    const Slot &s = kSlots[i];
    SCOPED_TRACE(s.name);
    // Slots count from 1: array index 0 must carry number 1. A gap or duplicate ends the test
    // before the number indexes the table.
    ASSERT_EQ(s.number, i + 1);
    EXPECT_EQ(t[s.number], s.entry ? s.entry : E(HFTEmptySlotProc)) << s.number;
    // Runs after the entry comparison because a successful replacement overwrites the slot.
    QSErrorCode err = QSTry([&] { HFTReplaceEntry(t, s.number, E(Other), HFTSlotReplaceable); });
    EXPECT_EQ(err, s.replaceable ? 0 : QSErrHFTNotReplaceable) << s.number;
  }
}

}  // namespace
