// Pages: boxes, rotation, inheritance, the record cache and changes.
#include "model_test_util.h"
#include "pd_page.h"
#include "qs_notify.h"

using namespace modeltest;

namespace {

// Each test opens a small document built in memory, acquires its page and looks at the record that
// comes back. A test releases what it acquired before it closes the document.
class Pages : public ModelFolderTest {
 protected:
  // Objects are numbered in the order they are added: catalog 1, root 2, page 3. The references
  // are written out as text, so the Add calls must keep this order. Entries in pagesEntries land
  // on the root, where the page can only get them by inheritance.
  static PdfFile WithPage(const std::string &pageEntries, const std::string &pagesEntries = "") {
    PdfFile f;
    f.Add("<< /Type /Catalog /Pages 2 0 R >>");
    f.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 " + pagesEntries + " >>");
    f.Add("<< /Type /Page /Parent 2 0 R " + pageEntries + " >>");
    return f;
  }
};

QSFixed F(int v) { return QSIntToFixed(v); }

TEST_F(Pages, BoxesAreRoundedClampedAndRotated) {
  // A side below 72 is raised to 72 and one above 3240 cut to it, and both set the bad box flag.
  // Rotation swaps the sides, and 45 counts as a quarter turn here. The crop box is cut to the
  // media box: 300 - 0 wide and 792 - 10 = 782 high.
  struct Case {
    const char *page;
    const char *parent;
    int w, h;
    bool bad;
    // The media box stays unrotated, so its right edge is 612 even where the page size is 792
    // wide.
    int mediaRight;
  } cases[] = {
      {"/MediaBox [0 0 50 50]", "", 72, 72, true, 72},
      {"/MediaBox [0 0 5000 100]", "", 3240, 100, true, 3240},
      {"/MediaBox [0 0 612 792] /Rotate -90", "", 792, 612, false, 612},
      {"/MediaBox [0 0 612 792] /Rotate 45", "", 792, 612, false, 612},
      {"", "/MediaBox [0 0 300.6 400] /Rotate 180", 301, 400, false, 301},
      {"/MediaBox [0 0 612 792] /CropBox [-10 10 300 900]", "", 300, 782, false, 612},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    PDDoc doc = Open(WithPage(c.page, c.parent));
    PDPage page = PDDocAcquirePage(doc, 0);
    QSFixed w = 0, h = 0;
    PDPageGetSize(page, &w, &h);
    EXPECT_EQ(w, F(c.w));
    EXPECT_EQ(h, F(c.h));
    EXPECT_EQ((PDPageGetFlags(page) & PDPageBadBox) != 0, c.bad);
    QSFixedRect m;
    PDPageGetMediaBox(page, &m);
    EXPECT_EQ(m.right, F(c.mediaRight));
    PDPageRelease(page);
    PDDocClose(doc);
  }
}

TEST_F(Pages, NegativeRotateReadsWithinAFullTurn) {
  PDDoc doc = Open(WithPage("/MediaBox [0 0 612 792] /Rotate -90"));
  PDPage page = PDDocAcquirePage(doc, 0);
  EXPECT_EQ(PDPageGetRotate(page), 270);
  PDPageRelease(page);
  PDDocClose(doc);
}

// Acquiring the page puts a MediaBox array into its dictionary, so the dirty flag is read only
// after that.
TEST_F(Pages, MissingMediaBoxIsWrittenWithoutDirtyingTheDocument) {
  PDDoc doc = Open(WithPage(""));
  PDPage page = PDDocAcquirePage(doc, 0);
  EXPECT_EQ(LymObjGetType(LymDictGetValue(PDPageGetLymObj(page), QSAtom_MediaBox)), LymTypeArray);
  EXPECT_FALSE(LymDocIsDirty(PDDocGetLymDoc(doc)));
  PDPageRelease(page);
  PDDocClose(doc);
}

TEST_F(Pages, AcquiringTwiceSharesTheRecordAndReleaseBelowZeroRaises) {
  PDDoc doc = Open(PdfFile::OnePage());
  PDPage a = PDDocAcquirePage(doc, 0);
  PDPage b = PDDocAcquirePage(doc, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(PDPageGetUseCount(a), 2);
  // Two acquires need two releases. The third release still passes the same pointer, so the test
  // relies on the record outliving a use count of zero while the document is open.
  PDPageRelease(a);
  PDPageRelease(b);
  EXPECT_EQ(Raised([&] { PDPageRelease(a); }), PDErrRefUnderflow);
  EXPECT_EQ(Raised([&] { PDDocAcquirePage(doc, 1); }), QSErrBadParm);
  PDDocClose(doc);
}

struct ChangeLog {
  std::vector<std::string> events;
};
// Registered through a void pointer, so the compiler can't check the signature against the
// notification; the parameters must be kept in step by hand. The log arrives as the client data.
void QSCALL Before(void *, QSInt32 kind, QSInt32, QSInt32, void *cd) {
  static_cast<ChangeLog *>(cd)->events.push_back("before " + std::to_string(kind));
}
void QSCALL After(void *, QSInt32 kind, QSInt32, QSInt32, QSErrorCode err, void *cd) {
  static_cast<ChangeLog *>(cd)->events.push_back("after " + std::to_string(kind) + " " + std::to_string(err));
}

TEST_F(Pages, BadRotationIsReportedAfterTheNotifications) {
  ChangeLog log;
  QSNotifierRegister(QSNotifPDDocBeforePagesChange, nullptr, (void *)&Before, &log);
  QSNotifierRegister(QSNotifPDDocAfterPagesChange, nullptr, (void *)&After, &log);
  PDDoc doc = Open(PdfFile::OnePage());
  PDPage page = PDDocAcquirePage(doc, 0);
  // The before and after notifications both go out for the refused change, the latter carrying the
  // error, and then the setter raises.
  EXPECT_EQ(Raised([&] { PDPageSetRotate(page, 45); }), QSErrBadParm);
  PDPageSetRotate(page, 90);
  EXPECT_EQ(PDPageGetRotate(page), 90);
  QSFixed w = 0, h = 0;
  PDPageGetSize(page, &w, &h);
  // The page is 612 wide unrotated, so a width of 792 shows that the size follows the new
  // rotation.
  EXPECT_EQ(w, F(792));
  std::vector<std::string> want = {"before 4", "after 4 " + std::to_string(QSErrBadParm), "before 4", "after 4 0"};
  EXPECT_EQ(log.events, want);
  PDPageRelease(page);
  PDDocClose(doc);
  // The log is a local, so both registrations have to go before it does.
  QSNotifierUnregister(QSNotifPDDocBeforePagesChange, nullptr, (void *)&Before, &log);
  QSNotifierUnregister(QSNotifPDDocAfterPagesChange, nullptr, (void *)&After, &log);
}

TEST_F(Pages, CropTooNarrowChangesNothing) {
  PDDoc doc = Open(PdfFile::OnePage());
  PDPage page = PDDocAcquirePage(doc, 0);
  // Rectangles are given as left, top, right, bottom. This one is 71 wide, one short of 72, and is
  // dropped without raising; the next is 200 by 680 and is taken.
  QSFixedRect r = {F(0), F(792), F(71), F(0)};
  PDPageSetCropBox(page, r);
  QSFixedRect c;
  PDPageGetCropBox(page, &c);
  EXPECT_EQ(c.right, F(612));
  r = {F(10), F(700), F(210), F(20)};
  PDPageSetCropBox(page, r);
  PDPageGetCropBox(page, &c);
  EXPECT_EQ(c.left, F(10));
  EXPECT_EQ(c.top, F(700));
  PDPageRelease(page);
  PDDocClose(doc);
}

TEST_F(Pages, ChangesNeedTheModifyRight) {
  PDDoc doc = Open(PdfFile::OnePage());
  PDPage page = PDDocAcquirePage(doc, 0);
  // The right is cleared after opening, so the calls must read it afresh. Page 0 is held during
  // the deletion, yet the missing right is what gets reported, not the page in use.
  doc->perms &= ~(PDPerms)PDPermEdit;
  EXPECT_EQ(Raised([&] { PDPageSetRotate(page, 90); }), PDErrNoPermission);
  EXPECT_EQ(Raised([&] { PDDocDeletePages(doc, 0, 0, nullptr, nullptr); }), PDErrNoPermission);
  PDPageRelease(page);
  PDDocClose(doc);
}

// Objects 2 and 4 name each other as Parent, so the way up from page 3 runs 2, 4, 2 and has no
// top.
TEST_F(Pages, CyclicParentChainsEndInsteadOfHanging) {
  PdfFile f;
  f.Add("<< /Type /Catalog /Pages 2 0 R >>");
  f.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 4 0 R >>");
  f.Add("<< /Type /Page /Parent 2 0 R >>");
  f.Add("<< /Type /Pages /Kids [2 0 R] /Count 1 /Parent 2 0 R >>");
  PDDoc doc = Open(f);
  // The number walk meets the cycle; the page comes back unreadable.
  EXPECT_EQ(
      Raised([&] { PDPageTreeGetPageNum(LymArrayGetElem(LymDictGetValue(PDDocGetPagesRoot(doc), QSAtom_Kids), 0)); }),
      PDErrTreeInconsistent);
  // Acquiring doesn't raise where numbering did: it hands out a record with the bad box flag and a
  // null object, which still has to be released.
  PDPage page = PDDocAcquirePage(doc, 0);
  EXPECT_NE(PDPageGetFlags(page) & PDPageBadBox, 0u);
  EXPECT_EQ(LymObjGetType(PDPageGetLymObj(page)), LymTypeNull);
  PDPageRelease(page);
  PDDocClose(doc);
}

}  // namespace
