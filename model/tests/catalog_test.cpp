// Catalog settings and Info entries.
#include "model_test_util.h"
#include "pd_catalog.h"

using namespace modeltest;

namespace {

// Builds a one-page file around the catalog entries a test supplies. The objects refer to each
// other by number, so the order of the Add calls matters. Object 4 serves as the Info dictionary
// only when the trailer text points to it.
class Catalog : public ModelTest {
 protected:
  TempFolder dir;
  PDDoc Open(const std::string &catalogExtra, const std::string &trailerExtra = "") {
    PdfFile f;
    f.Add("<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    f.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    f.Add("<< /Title (Old title) >>");
    f.trailerExtra = trailerExtra;
    return OpenPdf(dir.Write("c.pdf", f.Build()));
  }
};

QSAtom A(const char *s) { return QSAtomFromString(s); }
// Gives 0 for a missing entry and for a value that is not a name, so a comparison with a real atom
// fails in both cases.
QSAtom NameOf(LymObj d, const char *key) {
  LymObj v = LymDictGetValue(d, A(key));
  return LymObjGetType(v) == LymTypeName ? LymNameGetAtom(v) : 0;
}
LymObj Prefs(PDDoc doc) { return LymDictGetValue(PDDocGetCatalog(doc), A("ViewerPreferences")); }

// While PageMode says FullScreen, the mode to return to is kept in NonFullScreenPageMode. Getter
// and setter both work on that entry, so setting a mode does not leave full screen.
TEST_F(Catalog, PageModeKeepsTheModeOutsideFullScreen) {
  PDDoc doc = Open("/PageMode /FullScreen /ViewerPreferences << /NonFullScreenPageMode /UseNone >>");
  EXPECT_EQ(PDDocGetPageMode(doc), PDUseNone);
  EXPECT_TRUE(PDDocGetFullScreen(doc));
  PDDocSetPageMode(doc, PDUseThumbs);
  EXPECT_EQ(NameOf(PDDocGetCatalog(doc), "PageMode"), QSAtom_FullScreen);
  EXPECT_EQ(NameOf(Prefs(doc), "NonFullScreenPageMode"), QSAtom_UseThumbs);
  EXPECT_EQ(PDDocGetPageMode(doc), PDUseThumbs);
  // A value outside the known modes is ignored without an error, and the thumbnails set before
  // remain.
  PDDocSetPageMode(doc, (PDPageMode)7);
  EXPECT_EQ(PDDocGetPageMode(doc), PDUseThumbs);
  PDDocClose(doc);
}

TEST_F(Catalog, FullScreenOnAndOffRestoresThePageMode) {
  PDDoc doc = Open("/PageMode /UseOutlines");
  // The file has no ViewerPreferences, so switching on must create the dictionary to save
  // UseOutlines in. Switching off moves the mode back to PageMode and removes the saved entry.
  PDDocSetFullScreen(doc, 1);
  EXPECT_EQ(NameOf(PDDocGetCatalog(doc), "PageMode"), QSAtom_FullScreen);
  EXPECT_EQ(NameOf(Prefs(doc), "NonFullScreenPageMode"), QSAtom_UseOutlines);
  PDDocSetFullScreen(doc, 0);
  EXPECT_EQ(NameOf(PDDocGetCatalog(doc), "PageMode"), QSAtom_UseOutlines);
  EXPECT_FALSE(LymDictHasKey(Prefs(doc), A("NonFullScreenPageMode")));
  PDDocClose(doc);
}

TEST_F(Catalog, LayoutPrefsAndOpenAction) {
  PDDoc doc = Open("/PageLayout /TwoColumnLeft /OpenAction [3 0 R /Fit]");
  EXPECT_EQ(PDDocGetPageLayout(doc), PDLayoutTwoColumnLeft);
  // "Don't care" is stored by removing the key, not by writing a value for it.
  PDDocSetPageLayout(doc, PDLayoutDontCare);
  EXPECT_FALSE(LymDictHasKey(PDDocGetCatalog(doc), QSAtom_PageLayout));
  // Both reads pass 0 as the last argument, so the later true result can only come from the stored
  // preference.
  EXPECT_FALSE(PDDocGetViewerPrefBool(doc, A("HideToolbar"), 0));
  PDDocSetViewerPrefBool(doc, A("HideToolbar"), 1);
  EXPECT_TRUE(PDDocGetViewerPrefBool(doc, A("HideToolbar"), 0));
  EXPECT_EQ(LymObjGetType(PDDocGetOpenAction(doc)), LymTypeArray);
  PDDocSetOpenAction(doc, LymObjGetNull());
  EXPECT_EQ(LymObjGetType(PDDocGetOpenAction(doc)), LymTypeNull);
  PDDocClose(doc);
}

TEST_F(Catalog, InfoTextIsCutToTheBuffer) {
  PDDoc doc = Open("", "/Info 4 0 R");
  char buf[64];
  // Without a buffer the full length of "Old title", 9, is returned. With one, a place is kept for
  // the terminator: size 1 gives an empty string and 0, size 4 gives "Old" and 3.
  EXPECT_EQ(PDDocGetInfo(doc, "Title", nullptr, 0), 9);
  EXPECT_EQ(PDDocGetInfo(doc, "Title", buf, 1), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(PDDocGetInfo(doc, "Title", buf, 4), 3);
  EXPECT_STREQ(buf, "Old");
  PDDocSetInfo(doc, "Title", "New", 3);
  EXPECT_EQ(PDDocGetInfo(doc, "Title", buf, sizeof buf), 3);
  EXPECT_EQ(PDDocGetInfo(doc, "Author", buf, sizeof buf), 0);
  PDDocClose(doc);
}

TEST_F(Catalog, SettersNeedTheModifyRight) {
  PDDoc doc = Open("", "");
  doc->perms &= ~(PDPerms)PDPermEdit;
  EXPECT_EQ(Raised([&] { PDDocSetInfo(doc, "Title", "x", 1); }), PDErrNoPermission);
  EXPECT_EQ(Raised([&] { PDDocSetPageMode(doc, PDUseThumbs); }), PDErrNoPermission);
  EXPECT_EQ(Raised([&] { PDDocSetOpenAction(doc, LymObjGetNull()); }), PDErrNoPermission);
  // Reading needs no edit right. The trailer names no Info dictionary, so a length of 0 also shows
  // that the refused PDDocSetInfo stored nothing.
  EXPECT_EQ(PDDocGetInfo(doc, "Title", nullptr, 0), 0);
  PDDocClose(doc);
}

}  // namespace
