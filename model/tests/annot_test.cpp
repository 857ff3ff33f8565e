// Annotations: the page list, accessors, colours, borders, appearances,
// rights and notifications.
#include <memory>

#include "nav_test_util.h"
#include "pd_annot.h"
#include "pd_dest.h"

using namespace modeltest;

namespace {

// Page 3 lists a note 4, a link 5 and a square 6.
PdfFile Annotated(const std::string &note = "", const std::string &link = "") {
  // The two arguments are pasted into the dictionaries of objects 4 and 5, so a test can add
  // entries such as /T or /Dest. The square always carries a blue /C, which the colour test relies
  // on.
  PdfFile f = Doc("", 1, "/Annots [4 0 R 5 0 R 6 0 R]");
  f.Add(4, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] " + note + " >>");
  f.Add(5, "<< /Type /Annot /Subtype /Link /Rect [0 0 100 20] " + link + " >>");
  f.Add(6, "<< /Type /Annot /Subtype /Square /Rect [1 2 3 4] /C [0 0 1] >>");
  return f;
}

// Notifications are logged as text in the order they arrive, so one comparison checks which were
// sent, their order and their nesting.
struct Heard {
  std::vector<std::string> events;
};
// The key arrives as a plain integer that holds an atom; a colour change is logged as "will C".
void QSCALL OnBefore(QSUns32, QSUns32, QSInt32 key, void *d) {
  static_cast<Heard *>(d)->events.push_back(std::string("will ") + QSAtomGetString((QSAtom)key));
}
// The suffix " failed" marks a change that was announced but ended with an error. The rights test
// searches for it.
void QSCALL OnAfter(QSUns32, QSUns32, QSInt32 key, QSErrorCode e, void *d) {
  static_cast<Heard *>(d)->events.push_back(std::string("did ") + QSAtomGetString((QSAtom)key) + (e ? " failed" : ""));
}
void QSCALL OnCreate(QSUns32, QSUns32, void *, void *d) { static_cast<Heard *>(d)->events.push_back("create"); }
// Logs the index as the notification delivers it: an insertion at -2 is expected as "add -2", not
// as a resolved position.
void QSCALL OnBeforeAdd(void *, QSInt32 i, QSUns32, QSUns32, void *d) {
  static_cast<Heard *>(d)->events.push_back("add " + std::to_string(i));
}
void QSCALL OnAfterAdd(void *, QSUns32, QSUns32, QSErrorCode, void *d) {
  static_cast<Heard *>(d)->events.push_back("added");
}
void QSCALL OnBeforeRemove(void *, QSInt32 i, void *d) {
  static_cast<Heard *>(d)->events.push_back("remove " + std::to_string(i));
}
void QSCALL OnAfterRemove(void *, QSInt32, QSErrorCode, void *d) {
  static_cast<Heard *>(d)->events.push_back("removed");
}

class Annotations : public NavTest {
 protected:
  // Declared before the listeners, which hold its address: members are destroyed in reverse order,
  // so the log outlives them.
  Heard heard;
  std::vector<std::unique_ptr<Listen>> listening;

  // Registered once the support layer is up, gone before it goes down.
  void SetUp() override {
    NavTest::SetUp();
    // The cast to void * hides the signatures from the compiler. Each callback has to match the
    // parameters of its own notification by hand.
    const std::pair<QSInt32, void *> procs[] = {{QSNotifPDAnnotBeforeChange, (void *)&OnBefore},
                                                {QSNotifPDAnnotAfterChange, (void *)&OnAfter},
                                                {QSNotifPDPageAfterCreateAnnot, (void *)&OnCreate},
                                                {QSNotifPDPageBeforeAddAnnot, (void *)&OnBeforeAdd},
                                                {QSNotifPDPageAfterAddAnnot, (void *)&OnAfterAdd},
                                                {QSNotifPDPageBeforeRemoveAnnot, (void *)&OnBeforeRemove},
                                                {QSNotifPDPageAfterRemoveAnnot, (void *)&OnAfterRemove}};
    for (const auto &p : procs) listening.push_back(std::make_unique<Listen>(p.first, p.second, &heard));
  }
  void TearDown() override {
    listening.clear();
    NavTest::TearDown();
  }

  // Gives the page's annotations as object numbers, in list order.
  std::vector<int> Order(PDPage page) {
    std::vector<int> out;
    for (QSInt32 i = 0; i < PDPageGetNumAnnots(page); ++i) out.push_back(Num(PDPageGetAnnot(page, i)));
    return out;
  }
};

// An index names the annotation to insert after: 0 puts the new one behind the first, -1 in front
// of all and -2 at the end.
TEST_F(Annotations, ListInsertsAfterTheIndexAndDropsAnEmptyAnnots) {
  PDDoc doc = Open(Annotated());
  PDPage page = PDDocAcquirePage(doc, 0);
  struct Case {
    QSInt32 index;
    std::vector<int> order;  // 0 marks the new annotation
  };
  QSFixedRect r = {0, QSIntToFixed(10), QSIntToFixed(10), 0};
  for (const Case &c : {Case{-1, {0, 4, 5, 6}}, Case{-2, {4, 5, 6, 0}}, Case{0, {4, 0, 5, 6}}}) {
    SCOPED_TRACE(c.index);
    heard.events.clear();
    LymObj a = PDPageAddNewAnnot(page, c.index, A("Circle"), &r);
    // The new annotation's object number is known only after the insertion, so the 0 in the
    // expected order is replaced by it here.
    std::vector<int> want = c.order;
    for (int &n : want)
      if (n == 0) n = Num(a);
    EXPECT_EQ(Order(page), want);
    EXPECT_EQ(heard.events, (std::vector<std::string>{"create", "add " + std::to_string(c.index), "added"}));
    // Restores the list to 4, 5, 6 for the next case. The position is looked up because it differs
    // from case to case.
    PDPageRemoveAnnot(page, PDPageGetAnnotIndex(page, a));
  }
  // While the list exists, an index past its end gives an object with number 0 and raises nothing.
  // Once the list is gone, the same call raises LymErrNeedArray, as checked below.
  EXPECT_EQ(Num(PDPageGetAnnot(page, 7)), 0);
  EXPECT_EQ(PDPageGetAnnotIndex(page, PDDocGetCatalog(doc)), -1);
  heard.events.clear();
  // Index 0 each time, since the rest move up. Three removals with a "remove" and a "removed" each
  // make the six events, and the last one takes the /Annots key away.
  for (int i = 0; i < 3; ++i) PDPageRemoveAnnot(page, 0);
  EXPECT_EQ(heard.events.size(), 6u);
  EXPECT_EQ(PDPageGetNumAnnots(page), 0);
  EXPECT_FALSE(LymDictHasKey(PDPageGetLymObj(page), QSAtom_Annots));
  // Without a list there is no element to answer: callers ask for the count.
  EXPECT_EQ(Raised([&] { PDPageGetAnnot(page, 0); }), LymErrNeedArray);
  PDPageRelease(page);
}

// Creating, adding and removing need the right of the subtype; changing an
// annotation already on a page needs none (opening a note in a document
// that grants no changes must work).
TEST_F(Annotations, NotesNeedTheNotesRightAndOthersTheModifyRight) {
  struct Case {
    PDPerms perms;
    bool note, link;
  };
  QSFixedRect r = {0, QSIntToFixed(10), QSIntToFixed(10), 0};
  // Without PDPermEdit the note may still be added and removed but not the link; without
  // PDPermEditNotes it is the other way round.
  for (const Case &c : {Case{PDPermAll, true, true}, Case{PDPermAll & ~PDPermEdit, true, false},
                        Case{PDPermAll & ~PDPermEditNotes, false, true}}) {
    SCOPED_TRACE(c.perms);
    PDDoc doc = Open(Annotated());
    // The rights are set directly on a freshly opened document, so no case inherits the changes of
    // the one before.
    doc->perms = c.perms;
    PDPage page = PDDocAcquirePage(doc, 0);
    heard.events.clear();
    auto expect = [&](bool allowed, const std::function<void()> &f) {
      EXPECT_EQ(Raised(f), allowed ? 0u : PDErrNoPermission);
    };
    expect(c.note, [&] { PDPageAddNewAnnot(page, -2, QSAtom_Text, &r); });
    expect(c.link, [&] { PDPageAddNewAnnot(page, -2, QSAtom_Link, &r); });
    // These six change annotations already on the page, so they are expected to succeed whatever
    // the case grants.
    expect(true, [&] { PDAnnotSetTitle(Ref(doc, 4), "me", 2); });
    expect(true, [&] { PDAnnotSetFlags(Ref(doc, 5), 4); });
    expect(true, [&] { PDAnnotSetRect(Ref(doc, 6), &r); });
    expect(true, [&] { PDLinkAnnotSetAction(Ref(doc, 5), LymObjGetNull()); });
    expect(true, [&] { PDTextAnnotSetContents(Ref(doc, 4), "hi", 2); });
    expect(true, [&] { PDTextAnnotSetOpen(Ref(doc, 4), 1); });
    // The link at index 1 goes before the note at 0; the other order would move the link to 0. The
    // annotations added above went to the end and do not disturb these positions.
    expect(c.link, [&] { PDPageRemoveAnnot(page, 1); });
    expect(c.note, [&] { PDPageRemoveAnnot(page, 0); });
    // A refused change sends nothing.
    if (!c.note || !c.link) {
      for (const std::string &e : heard.events) EXPECT_EQ(e.find("failed"), std::string::npos) << e;
    }
    PDPageRelease(page);
  }
}

// A colour equal to the subtype's default is kept out of the file: setting it writes nothing, or
// removes a stored /C.
TEST_F(Annotations, ColoursLeaveDefaultsUnwritten) {
  PDDoc doc = Open(Annotated());
  LymObj note = Ref(doc, 4);
  QVColor c;
  // The getter returns false for a note without /C but still fills in the default. 0x9999 is about
  // 0.6 in 16.16 fixed point, a pale yellow.
  EXPECT_FALSE(PDAnnotGetColor(note, &c));
  EXPECT_EQ(c.value[0], QSFixedOne);
  EXPECT_EQ(c.value[2], 0x9999);
  QVColor paleYellow = {1, {QSFixedOne, QSFixedOne, 0x9999, 0}}, red = {1, {QSFixedOne, 0, 0, 0}};
  // In 16.16 fixed point 1/256 is 256 units. The differences of 200 and 100 are below that, so
  // this counts as the same red.
  QVColor nearRed = {1, {QSFixedOne - 200, 100, 0, 0}};
  PDAnnotSetColor(note, &paleYellow);
  EXPECT_TRUE(heard.events.empty());
  EXPECT_FALSE(LymDictHasKey(note, QSAtom_C));
  PDAnnotSetColor(note, &red);
  EXPECT_TRUE(PDAnnotGetColor(note, &c));
  EXPECT_EQ(c.value[0], QSFixedOne);
  heard.events.clear();
  PDAnnotSetColor(note, &nearRed);  // within 1/256: not written
  EXPECT_TRUE(heard.events.empty());
  // Going back to the default over a stored red is a real change: the key is removed and the pair
  // of notifications is sent.
  PDAnnotSetColor(note, &paleYellow);
  EXPECT_FALSE(LymDictHasKey(note, QSAtom_C));
  EXPECT_EQ(heard.events, (std::vector<std::string>{"will C", "did C"}));
  // Space 0 is refused even though its components equal those of the black below, which is
  // accepted in space 1.
  QVColor gray = {0, {0, 0, 0, 0}};
  EXPECT_EQ(Raised([&] { PDAnnotSetColor(note, &gray); }), PDErrBadAnnotColor);
  QVColor black = {1, {0, 0, 0, 0}};
  PDAnnotSetColor(Ref(doc, 6), &black);  // the square's default is black
  EXPECT_FALSE(LymDictHasKey(Ref(doc, 6), QSAtom_C));
}

TEST_F(Annotations, FieldsReadFromFilesAreTotal) {
  struct Case {
    const char *dict;
    QSAtom subtype;
    bool hasRect, hasColor;
    QSUns32 flags;
    bool open;
  };
  // Wrong types and short arrays must give the default answer without raising. A missing subtype
  // or one that is not a name reads as 0xFFFF, /Open 1 is not a boolean and reads as closed, and a
  // /C with four numbers still counts as a colour.
  const Case cases[] = {
      {"<< /Subtype /Text /Rect [1 2 3 4] /C [1 0 0] /F 4 /Open true >>", QSAtom_Text, true, true, 4, true},
      {"<< /Rect [1 2 3] >>", 0xFFFF, false, false, 0, false},
      {"<< /Subtype (Text) /Rect (x) /F /No /Open 1 >>", 0xFFFF, false, false, 0, false},
      {"<< /Subtype /Link /Rect [1 (2) 3 4] >>", QSAtom_Link, false, false, 0, false},
      {"<< /Rect [0.5 0 1000 4] /C [0.5 0.5 0.5 0.5] >>", 0xFFFF, true, true, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dict);
    PDDoc doc = Open(Doc(std::string("/X ") + c.dict));
    LymObj a = Get(PDDocGetCatalog(doc), "X");
    QSFixedRect r;
    QVColor color;
    EXPECT_EQ(PDAnnotGetSubtype(a), c.subtype);
    EXPECT_EQ(PDAnnotGetRect(a, &r) != 0, c.hasRect);
    if (!c.hasRect) {
      // The edges are combined with OR, so the result is 0 only if all four are 0: a failed read
      // must leave an empty rectangle.
      EXPECT_EQ(r.left | r.right | r.top | r.bottom, 0);
    }
    EXPECT_EQ(PDAnnotGetColor(a, &color) != 0, c.hasColor);
    // The colour space is filled in even when the annotation has no colour.
    EXPECT_EQ(color.space, 1);
    EXPECT_EQ(PDAnnotGetFlags(a), c.flags);
    EXPECT_EQ(PDTextAnnotIsOpen(a) != 0, c.open);
    PDLinkAnnotBorder border;
    PDLinkAnnotGetBorder(a, &border);
    // None of the cases has a /Border, so the width read is the default of 1.
    EXPECT_EQ(border.width, 1);
    char buf[8];
    EXPECT_EQ(PDAnnotGetTitle(a, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
  }
  // A C that is not three numbers raises the object layer's type error.
  const std::pair<const char *, QSErrorCode> colours[] = {
      {"/C [1 0]", LymErrNeedNumber}, {"/C [1 /x 0]", LymErrNeedNumber}, {"/C 5", LymErrNeedArray}};
  for (const auto &[entry, code] : colours) {
    SCOPED_TRACE(entry);
    PDDoc doc = Open(Doc(std::string("/X << /Subtype /Square ") + entry + " >>"));
    QVColor color;
    EXPECT_EQ(Raised([&] { PDAnnotGetColor(Get(PDDocGetCatalog(doc), "X"), &color); }), code);
  }
  // X has a date that is not a string and Y is not a dictionary. Both raise PDErrBadAnnot, while
  // the OrNull variant answers the null object for Y.
  PDDoc doc = Open(Doc("/X << /Rect [0 0 1 1] /M 5 >> /Y 7"));
  QSTimeRec when;
  EXPECT_EQ(Raised([&] { PDAnnotGetDate(Get(PDDocGetCatalog(doc), "X"), &when); }), PDErrBadAnnot);
  EXPECT_EQ(Raised([&] { PDAnnotGetSubtype(Get(PDDocGetCatalog(doc), "Y")); }), PDErrBadAnnot);
  EXPECT_EQ(Raised([&] { PDTextAnnotFromAnnot(Get(PDDocGetCatalog(doc), "Y")); }), PDErrBadAnnot);
  EXPECT_EQ(LymObjGetType(PDTextAnnotFromAnnotOrNull(Get(PDDocGetCatalog(doc), "Y"))), LymTypeNull);
}

TEST_F(Annotations, SettersWriteRemoveAndNotify) {
  PDDoc doc = Open(Annotated("/T (old) /Contents (text)"));
  LymObj note = Ref(doc, 4);
  PDAnnotSetFlags(note, 6);
  EXPECT_EQ(PDAnnotGetFlags(note), 6u);
  // Flags of 0 are stored by removing /F; reading a missing key gives 0 as well.
  PDAnnotSetFlags(note, 0);
  EXPECT_FALSE(LymDictHasKey(note, QSAtom_F));
  PDAnnotSetTitle(note, "x", 0);
  // The buffer starts with other text, so the empty result proves that the getter writes the
  // terminator even when it returns 0.
  char buf[16] = "junk";
  EXPECT_EQ(PDAnnotGetTitle(note, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  heard.events.clear();
  PDTextAnnotSetContents(note, "new note", 8);
  // Setting the contents also stamps the modification date, and that change is nested inside the
  // pair for /Contents.
  EXPECT_EQ(heard.events, (std::vector<std::string>{"will Contents", "will M", "did M", "did Contents"}));
  // A buffer of 4 holds three characters and the terminator, so "new note" is cut to "new" and the
  // return value is the cut length.
  EXPECT_EQ(PDTextAnnotGetContents(note, buf, 4), 3);
  EXPECT_STREQ(buf, "new");
  QSTimeRec when, now;
  QSGetLocalTimeRec(&now);
  ASSERT_TRUE(PDAnnotGetDate(note, &when));
  EXPECT_EQ(when.year, now.year);
  QSTimeRec fixed = {1996, 3, 15, 14, 30, 5, 0, 0, 0};
  PDAnnotSetDate(note, &fixed);
  // The year takes four digits and the other parts two each: 1996, 3, 15, 14, 30, 5 becomes
  // 19960315143005.
  EXPECT_EQ(Str(Get(note, "M")), "D:19960315143005");
  PDAnnotSetDate(note, nullptr);
  EXPECT_FALSE(PDAnnotGetDate(note, &when));
  // The edges are stored as whole numbers: the left edge of 1.5 reads back as 2.
  QSFixedRect r = {QSIntToFixed(1) + QSFixedHalf, QSIntToFixed(9), QSIntToFixed(7), QSIntToFixed(2)};
  PDAnnotSetRect(note, &r);
  QSFixedRect back;
  ASSERT_TRUE(PDAnnotGetRect(note, &back));
  EXPECT_EQ(back.left, QSIntToFixed(2));
  EXPECT_EQ(back.bottom, QSIntToFixed(2));

  // Clears the mark left by the edits above, so the check below sees only what opening the note
  // does.
  LymDocSetDirty(PDDocGetLymDoc(doc), 0);
  heard.events.clear();
  PDTextAnnotSetOpen(note, 1);
  // The note is open already, so the second call sends nothing and the log holds one pair.
  PDTextAnnotSetOpen(note, 1);
  EXPECT_TRUE(PDTextAnnotIsOpen(note));
  EXPECT_FALSE(LymDocIsDirty(PDDocGetLymDoc(doc)));
  EXPECT_EQ(heard.events, (std::vector<std::string>{"will Open", "did Open"}));
  doc->perms = 0;
  PDTextAnnotSetOpen(note, 0);  // view state: no right needed
  EXPECT_FALSE(PDTextAnnotIsOpen(note));
}

TEST_F(Annotations, LinkBordersTargetsAndHighlight) {
  // The link has both a destination and an action. The destination wins: the getter returns an
  // array whose second element is /Fit, not /FitB.
  PDDoc doc = Open(Annotated("", "/Dest [3 0 R /Fit] /A << /S /GoTo /D [3 0 R /FitB] >>"));
  LymObj link = Ref(doc, 5);
  EXPECT_EQ(Name(LymArrayGetElem(PDLinkAnnotGetAction(link), 1)), "Fit");
  EXPECT_EQ(Name(LymArrayGetElem(PDAnnotGetKeyValue(link, PDAnnotActionPseudoKey), 1)), "Fit");
  LymObj act = LymDictNew(PDDocGetLymDoc(doc), 1, 2);
  // The pseudo key stands for whichever of the two entries applies. Storing an action through it
  // removes /Dest, which would otherwise still take precedence.
  PDAnnotSetKeyValue(link, PDAnnotActionPseudoKey, act);
  EXPECT_FALSE(LymDictHasKey(link, QSAtom_Dest));
  EXPECT_TRUE(LymObjEqual(PDLinkAnnotGetAction(link), act));
  EXPECT_EQ(Raised([&] { PDLinkAnnotSetAction(link, LymIntegerNew(PDDocGetLymDoc(doc), 0, 3)); }), PDErrBadDest);
  // The file has no highlight entry, so this is the default.
  EXPECT_EQ(PDLinkAnnotGetHighlightMode(link), QSAtom_I);
  PDLinkAnnotSetHighlightMode(link, QSAtom_O);
  EXPECT_EQ(PDLinkAnnotGetHighlightMode(link), QSAtom_O);

  // Width 2 with 12 dashes claimed, more than are kept. The written array holds 10, and the last
  // of them, at index 9, reads back as 10.
  PDLinkAnnotBorder b = {0, 0, 2, 12, {}};
  for (int i = 0; i < PDLinkAnnotMaxDashes; ++i) b.dashArray[i] = QSIntToFixed(i + 1);
  PDLinkAnnotSetBorder(link, &b);
  LymObj border = Get(link, "Border");
  EXPECT_EQ(Int(LymArrayGetElem(border, 2)), 2);
  EXPECT_EQ(LymArrayGetLength(LymArrayGetElem(border, 3)), 10);
  PDLinkAnnotBorder back;
  PDLinkAnnotGetBorder(link, &back);
  EXPECT_EQ(back.dashArrayLen, 10);
  EXPECT_EQ(back.dashArray[9], QSIntToFixed(10));
  // At width 0 the dashes are left out although three are given: /Border has only its three
  // numbers, and the dash count reads back as 0.
  b.width = 0;
  b.dashArrayLen = 3;
  PDLinkAnnotSetBorder(link, &b);
  EXPECT_EQ(LymArrayGetLength(Get(link, "Border")), 3);
  PDLinkAnnotGetBorder(link, &back);
  EXPECT_EQ(back.width, 0);
  EXPECT_EQ(back.dashArrayLen, 0);
  PDLinkAnnotSetBorder(link, nullptr);
  EXPECT_FALSE(LymDictHasKey(link, QSAtom_Border));
  // The general setter stores the value as it is, so even an empty array counts as a present
  // /Border.
  PDAnnotSetKeyValue(link, QSAtom_Border, LymArrayNew(PDDocGetLymDoc(doc), 0, 3));
  EXPECT_TRUE(LymDictHasKey(link, QSAtom_Border));
}

TEST_F(Annotations, AppearanceMatrixMapsTheBoxOntoRect) {
  // Z has appearances by state but no /AS to choose one, which sets having an appearance apart
  // from being able to get it.
  PdfFile f = Doc("/X 4 0 R /Y 6 0 R /Z << /Rect [0 0 1 1] /AP << /N << /On 5 0 R >> >> >>");
  f.Add(4, "<< /Rect [100 100 300 200] /AP << /N 5 0 R >> >>");
  f.Add(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Length 0 >>\nstream\n\nendstream");
  f.Add(6, "<< /Rect [100 100 300 200] /AS /On /AP << /N << /On 7 0 R /Off 5 0 R >> >> >>");
  f.Add(7, "<< /BBox [0 0 50 100] /Matrix [0 1 -1 0 0 0] /Length 0 >>\nstream\n\nendstream");
  PDDoc doc = Open(f);
  LymObj cat = PDDocGetCatalog(doc);
  QSFixedMatrix m;
  PDAnnotGetAppearanceMatrix(Get(cat, "X"), &m);
  // The box of 100 by 50 fills a Rect of 200 by 100 whose corner is at 100, 100: scale 2 both
  // ways, then a shift of 100 both ways.
  const QSFixed want[6] = {QSIntToFixed(2), 0, 0, QSIntToFixed(2), QSIntToFixed(100), QSIntToFixed(100)};
  const QSFixed got[6] = {m.a, m.b, m.c, m.d, m.h, m.v};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << i;
  // Turned a quarter: the box [-100 0 0 50] is mapped onto Rect.
  LymObj ap;
  // The /AS entry is /On, so object 7 is chosen and not 5, the one under /Off.
  ASSERT_TRUE(PDAnnotGetAppearance(Get(cat, "Y"), &ap));
  EXPECT_EQ(Num(ap), 7);
  PDAnnotGetAppearanceMatrix(Get(cat, "Y"), &m);
  // This is the form's box before its own matrix. Turned, it is 100 wide and 50 high, and doubling
  // that gives the 200 by 100 of Rect.
  QSFixedRect box = {0, QSIntToFixed(100), QSIntToFixed(50), 0}, shown;
  QSFixedMatrixTransformRect(&shown, &m, &box);
  EXPECT_EQ(shown.left, QSIntToFixed(100));
  EXPECT_EQ(shown.right, QSIntToFixed(300));
  EXPECT_EQ(shown.bottom, QSIntToFixed(100));
  EXPECT_EQ(shown.top, QSIntToFixed(200));
  EXPECT_TRUE(PDAnnotHasAppearance(Get(cat, "Z")));
  EXPECT_FALSE(PDAnnotGetAppearance(Get(cat, "Z"), &ap));  // no AS
  EXPECT_EQ(Raised([&] { PDAnnotGetAppearanceMatrix(Get(cat, "Z"), &m); }), QSErrBadParm);
}

}  // namespace
