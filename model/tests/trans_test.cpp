// Page transitions, display durations and hidden pages.
#include "nav_test_util.h"
#include "pd_trans.h"

using namespace modeltest;

namespace {

class Transitions : public NavTest {};

TEST_F(Transitions, PageEntriesReadWithTheirDefaults) {
  // One row holds the text placed in the page dictionary and the values the getters must return
  // for it.
  struct Case {
    const char *page;
    bool has;
    QSAtom subtype;
    QSFixed transDuration, pageDuration;
    bool hidden;
  };
  // The rows mix missing entries with entries of the wrong type, and both must give the default: a
  // name as D reads as one, a string as Hid reads as false. Having a transition depends only on
  // the Trans key, so even the number 7 counts. A Dur of 100000 exceeds what 16.16 can hold, just
  // under 32768, and is clamped to the largest value.
  const Case cases[] = {
      {"", false, 78, QSFixedOne, PDNoDuration, false},
      {"/Trans << /S /Wipe /D 2 >> /Dur 5 /Hid true", true, A("Wipe"), QSIntToFixed(2), QSIntToFixed(5), true},
      {"/Trans << /S /Dissolve /D 0.5 >> /Dur 1.5", true, A("Dissolve"), QSFixedHalf, QSFixedOne + QSFixedHalf, false},
      {"/Trans << /S /Box /D /Slow >> /Dur (x) /Hid (true)", true, A("Box"), QSFixedOne, PDNoDuration, false},
      {"/Trans << /S (Box) >> /Hid false", true, 78, QSFixedOne, PDNoDuration, false},
      {"/Trans << /D 3 >>", true, 78, QSFixedOne, PDNoDuration, false},  // no S: not a transition
      {"/Trans 7 /Dur 100000", true, 78, QSFixedOne, 0x7FFFFFFF, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    PDDoc doc = Open(Doc("", 1, c.page));
    PDPage page = PDDocAcquirePage(doc, 0);
    EXPECT_EQ(PDPageHasTransition(page) != 0, c.has);
    PDTrans t = PDPageGetTransition(page);
    EXPECT_EQ(PDTransGetSubtype(t), c.subtype);
    EXPECT_EQ(PDTransGetDuration(t), c.transDuration);
    EXPECT_EQ(PDPageGetDuration(page), c.pageDuration);
    EXPECT_EQ(PDPageIsHidden(page) != 0, c.hidden);
    PDPageRelease(page);
  }
}

TEST_F(Transitions, NewTransitionWritesDurationOnlyWhenNotOne) {
  PDDoc doc = Open(Doc(""));
  PDTrans plain = PDTransNewForDoc(doc, A("Split"), QSFixedOne);
  EXPECT_TRUE(PDTransIsValid(plain));
  EXPECT_TRUE(LymObjIsIndirect(plain));
  // One is what a reader assumes when D is absent, so it is not written; the getter still reports
  // it.
  EXPECT_FALSE(LymDictHasKey(plain, QSAtom_D));
  EXPECT_EQ(PDTransGetDuration(plain), QSFixedOne);
  PDTrans slow = PDTransNew(PDDocGetLymDoc(doc), A("Split"), QSIntToFixed(3));
  EXPECT_EQ(LymFixedGetValue(Get(slow, "D")), QSIntToFixed(3));
  EXPECT_TRUE(PDTransEqual(PDTransNull(), PDTransNull()));
  EXPECT_FALSE(PDTransEqual(plain, PDTransNull()));
  EXPECT_FALSE(PDTransEqual(plain, slow));
  EXPECT_TRUE(PDTransEqual(plain, PDTransFromLymObj(plain)));
  EXPECT_EQ(Raised([&] { PDTransFromLymObj(LymObjGetNull()); }), PDErrBadTransition);
  // The catalog's Type is a name, not a dictionary, so the conversion raises. The catalog itself
  // is a dictionary but no transition, and the OrNull form answers that with the null object.
  EXPECT_EQ(Raised([&] { PDTransFromLymObj(Get(PDDocGetCatalog(doc), "Type")); }), PDErrBadTransition);
  EXPECT_EQ(LymObjGetType(PDTransFromLymObjOrNull(PDDocGetCatalog(doc))), LymTypeNull);
}

TEST_F(Transitions, SettersChangeOnlyWhatDiffersAndNeedTheModifyRight) {
  PDDoc doc = Open(Doc(""));
  PDPage page = PDDocAcquirePage(doc, 0);
  LymObj dict = PDPageGetLymObj(page);
  PDTrans t = PDTransNewForDoc(doc, A("Glitter"), QSFixedOne);
  PDPageSetTransition(page, t);
  EXPECT_TRUE(LymObjEqual(PDPageGetTransition(page), t));
  // Clearing the flag by hand makes the next check meaningful: if it is set again, the repeated
  // assignment wrote something.
  LymDocSetDirty(PDDocGetLymDoc(doc), 0);
  PDPageSetTransition(page, t);  // the same object: nothing changes
  EXPECT_FALSE(LymDocIsDirty(PDDocGetLymDoc(doc)));
  // The null transition removes the key rather than storing a null, just as PDNoDuration does for
  // Dur below.
  PDPageSetTransition(page, PDTransNull());
  EXPECT_FALSE(LymDictHasKey(dict, A("Trans")));
  PDPageSetDuration(page, QSIntToFixed(4));
  EXPECT_EQ(PDPageGetDuration(page), QSIntToFixed(4));
  PDPageSetDuration(page, PDNoDuration);
  EXPECT_FALSE(LymDictHasKey(dict, A("Dur")));

  // Puts a known value in place while changes are still allowed. The refused 9 must leave this 4,
  // and the last call sets the same 4 again.
  PDPageSetDuration(page, QSIntToFixed(4));
  doc->perms &= ~PDPermEdit;
  EXPECT_EQ(Raised([&] { PDPageSetDuration(page, QSIntToFixed(9)); }), PDErrNoPermission);
  EXPECT_EQ(Raised([&] { PDPageSetTransition(page, t); }), PDErrNoPermission);
  EXPECT_EQ(Raised([&] { PDTransNewForDoc(doc, A("Wipe"), QSFixedOne); }), PDErrNoPermission);
  EXPECT_EQ(Raised([&] { PDTransNew(PDDocGetLymDoc(doc), A("Wipe"), QSFixedOne); }), PDErrNoPermission);
  EXPECT_EQ(PDPageGetDuration(page), QSIntToFixed(4));
  EXPECT_FALSE(PDPageHasTransition(page));
  // The comparison with the current value comes before the permission check, so this must not
  // raise although the right is gone.
  PDPageSetDuration(page, QSIntToFixed(4));  // no change needs no right
  PDPageRelease(page);
}

}  // namespace
