// The document font lists over a scripted system font list: the entries of
// a page's fonts with their flags and installed matches, rows per
// document dropped by closing and full saves, unembedding, and the three
// warnings of the font check with their answers.
#include <algorithm>
#include <cstring>

#include "gl_attrs.h"
#include "gl_fontlist.h"
#include "gl_test_docs.h"
#include "pd_docfont.h"
#include "pde_sysfont.h"
#include "pde_sysfont_plat.h"
#include "qs_notify.h"
#include "qv_doc.h"
#include "qv_prefs.h"

namespace gltest {
namespace {

TEST(FontNameTest, SubsetNamesHaveSixCapitalsAndAPlus) {
  const struct {
    const char *name;
    bool subset;
  } cases[] = {{"ABCDEF+Helvetica", true},
               {"ABCdEF+Helvetica", false},
               {"ABCDEF+", true},
               {"ABCDE+Helvetica", false},
               {"ABCDEFG+Helvetica", false},
               {"ABC", false},
               {"", false},
               {"ABCDEF-Helvetica", false}};
  for (const auto &c : cases) EXPECT_EQ(FontNameIsSubset(c.name), c.subset) << c.name;
  EXPECT_FALSE(FontNameIsSubset(nullptr));
}

#ifndef _WIN32

int gMain = 0;

class FontListTest : public GlossenTest {
 protected:
  // The lists read the document fonts, which the program's shell registers.
  FontListTest() {
    windows = true;
    PDDocFontsRegister();
  }
  ~FontListTest() override { PDDocFontsWithdraw(); }
  void SetUp() override {
    GlossenTest::SetUp();
    QS_NATIVE_ONLY("a scripted system font list");
    Files();
    // A second family of the same name is listed once.
    faces = {Face("Helvetica", 1, 400), Face("Helvetica", 1, 700), Face("Times New Roman", 2, 400),
             Face("Helvetica", 3, 400)};
    PDESysPlatScript(faces.data(), (QSInt32)faces.size());
    gPCMainWindow = &gMain;
    PDESysFontListRebuild();
  }
  void TearDown() override {
    while (!views.empty()) Close(views.back());
    gPCMainWindow = nullptr;
    PDESysFontListRebuild();
    PDESysPlatScript(nullptr, 0);
    GlossenTest::TearDown();
  }
  QVDoc Open(const std::string &name) {
    QSPathName p = QSPathFromCString((Files() + "/" + name).c_str());
    QVDoc view = QVDocOpenFromFile(p, nullptr, nullptr);
    QSFileSysReleasePath(nullptr, p);
    EXPECT_NE(view, nullptr);
    if (view) views.push_back(view);
    return view;
  }
  void Close(QVDoc view) {
    PDEResCacheDrop(PDDocGetLymDoc(QVDocGetPDDoc(view)));
    EXPECT_TRUE(QVDocClose(view, 1));
    views.erase(std::find(views.begin(), views.end(), view));
  }
  static std::string Name(const FontListEntry &e) { return QSAtomGetString((QSAtom)e.name); }
  static LymObj Descriptor(const FontListEntry &e) {
    return LymDictGetValue(PDFontGetLymObj(e.docFont), A("FontDescriptor"));
  }
  std::vector<PDESysScriptFace> faces;
  std::vector<QVDoc> views;
};

struct EntryRow {
  const char *name;
  QSUns32 flags;
  bool matched;
};

// Each font of the page once, sorted by name; subsets (and only names with
// six capitals and "+") flagged, embedded programs flagged, installed fonts
// matched in row 0 (a subset by its name without the prefix).
TEST_F(FontListTest, EntriesCarryTheirFlagsAndInstalledMatches) {
  QVDoc view = Open("fonts.pdf");
  ASSERT_NE(view, nullptr);
  FontListEntry *entries = nullptr, *sys = nullptr;
  const QSInt32 n = FontListGet(view, &entries);
  const QSInt32 ns = FontListGet(nullptr, &sys);
  ASSERT_EQ(ns, 3);
  EXPECT_EQ(Name(sys[0]), "Helvetica");
  EXPECT_EQ(Name(sys[1]), "Helvetica,Bold");
  EXPECT_EQ(Name(sys[2]), "TimesNewRoman");
  for (QSInt32 i = 0; i < ns; ++i) {
    EXPECT_EQ(sys[i].flags, (QSUns32)kGLFontInstalled);
    EXPECT_EQ(sys[i].encoding, 2);
    EXPECT_NE(sys[i].sysFont, nullptr);
    EXPECT_EQ(sys[i].font, nullptr);
  }
  const EntryRow expected[] = {{"ABCDEF+Helvetica", 0xF, true},
                               {"ABCdEF+Helvetica", 0xA, false},
                               {"GHIJKL+Quaint", 0xE, false},
                               {"Helvetica", 0x9, true},
                               {"Quaint", 0xA, false}};
  ASSERT_EQ(n, (QSInt32)std::size(expected));
  for (QSInt32 i = 0; i < n; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(Name(entries[i]), expected[i].name);
    EXPECT_EQ(entries[i].flags, expected[i].flags);
    EXPECT_EQ(entries[i].match, expected[i].matched ? &sys[0] : nullptr);
    EXPECT_NE(entries[i].font, nullptr);
    EXPECT_NE(entries[i].docFont, nullptr);
    EXPECT_EQ(entries[i].encoding, 2);
    EXPECT_EQ(FontListFindForFont(entries[i].font), &entries[i]);
  }
  // A system font used in the document joins its row once, matched to its
  // row-0 entry; an installed font the row already has plainly does not.
  FontListAddUsed(view, &sys[2]);
  FontListAddUsed(view, &sys[2]);
  FontListAddUsed(view, &sys[0]);
  FontListEntry *now = nullptr;
  ASSERT_EQ(FontListGet(view, &now), n + 1);
  const FontListEntry &used = now[n];
  EXPECT_EQ(Name(used), "TimesNewRoman");
  EXPECT_EQ(used.sysFont, nullptr);
  EXPECT_EQ(used.flags, (QSUns32)kGLFontInstalled);
  EXPECT_EQ(used.match, &sys[2]);
  EXPECT_EQ(FontListFindByName(view, A("TimesNewRoman")), &now[n]);
  entries = now;
  // A subset is not unembedded; a whole embedded font is.
  EXPECT_FALSE(FontListUnembed(&entries[0]));
  EXPECT_TRUE(LymDictHasKey(Descriptor(entries[0]), A("FontFile")));
  EXPECT_TRUE(FontListUnembed(&entries[4]));
  EXPECT_FALSE(LymDictHasKey(Descriptor(entries[4]), A("FontFile")));
  EXPECT_EQ(entries[4].flags, 0x8u);
  EXPECT_FALSE(FontListUnembed(&entries[4]));
  EXPECT_FALSE(FontListUnembed(&sys[0]));
}

// Two documents have a row each beside the shared row 0; closing one drops
// only its row; a full save drops the row and the next request builds it
// again under the wait cursor; an incremental save keeps it.
TEST_F(FontListTest, RowsFollowTheirDocumentsThroughCloseAndSave) {
  QVDoc fonts = Open("fonts.pdf"), encodings = Open("encodings.pdf");
  ASSERT_TRUE(fonts && encodings);
  EXPECT_EQ(FontListGet(fonts, nullptr), 5);
  FontListEntry *kept = nullptr;
  EXPECT_EQ(FontListGet(encodings, &kept), 4);
  EXPECT_EQ(FontListRowCount(), 3);
  host.fake.calls.clear();
  FontListEntry *again = nullptr;
  EXPECT_EQ(FontListGet(encodings, &again), 4);
  EXPECT_EQ(again, kept);
  EXPECT_TRUE(host.fake.CallsTo("Sys.GetStandardCursor").empty());
  Close(fonts);
  EXPECT_EQ(FontListRowCount(), 2);
  EXPECT_EQ(FontListGet(encodings, &again), 4);
  EXPECT_EQ(again, kept);

  PDSaveParamsRec params{};
  params.size = sizeof params;
  params.flags = 0;
  QSNotifyPDDocBeforeSaveEx(QVDocGetPDDoc(encodings), &params);
  EXPECT_EQ(FontListRowCount(), 2);
  params.flags = PDSaveFull;
  QSNotifyPDDocBeforeSaveEx(QVDocGetPDDoc(encodings), &params);
  EXPECT_EQ(FontListRowCount(), 1);
  host.fake.calls.clear();
  EXPECT_EQ(FontListGet(encodings, nullptr), 4);
  EXPECT_EQ(FontListRowCount(), 2);
  EXPECT_EQ(host.fake.CallsTo("Sys.GetStandardCursor"), std::vector<std::string>{"Sys.GetStandardCursor(1112)"});
}

// Row 0 and 45 documents fill the table; a row for one more document
// drops the oldest document's row first.
TEST_F(FontListTest, ARowBeyondTheTableDropsTheOldestDocumentsRow) {
  std::vector<QVDoc> opened;
  const QVPrefValue most = QVAppGetPreference(qvpMaxOpenDocuments);
  QVAppSetPreference(qvpMaxOpenDocuments, (QVPrefValue)(kGLFontListRows + 1));
  for (QSInt32 i = 0; i < kGLFontListRows; ++i) {
    QSPathName p = QSPathFromCString((Files() + "/encodings.pdf").c_str());
    QVDoc view = QVDocOpenFromPDDoc(PDDocOpen(p, nullptr, nullptr, 0), nullptr);
    QSFileSysReleasePath(nullptr, p);
    ASSERT_NE(view, nullptr);
    views.push_back(view);
    opened.push_back(view);
  }
  FontListEntry *first = nullptr;
  for (QSInt32 i = 0; i + 1 < kGLFontListRows; ++i) EXPECT_EQ(FontListGet(opened[(size_t)i], i ? nullptr : &first), 4);
  EXPECT_EQ(FontListRowCount(), kGLFontListRows);
  EXPECT_EQ(FontListGet(opened.back(), nullptr), 4);
  EXPECT_EQ(FontListRowCount(), kGLFontListRows);
  // The second document's row is still there; the first one's is built again.
  host.fake.calls.clear();
  EXPECT_EQ(FontListGet(opened[1], nullptr), 4);
  EXPECT_TRUE(host.fake.CallsTo("Sys.GetStandardCursor").empty());
  EXPECT_EQ(FontListGet(opened[0], nullptr), 4);
  EXPECT_EQ(host.fake.CallsTo("Sys.GetStandardCursor").size(), 1u);
  EXPECT_EQ(FontListRowCount(), kGLFontListRows);
  QVAppSetPreference(qvpMaxOpenDocuments, most);
}

struct CheckCase {
  int baseline;
  QSInt16 answer;
  bool ask;
  bool result;
  const char *message;  // the start of the warning, null for none
  const char *entry;    // the entry given back
};

// The font check on each kind of font, with the user's answers: a subset
// with an installed font may switch to it; a subset without one cannot be
// edited; an embedded font that is not installed may be unembedded.
TEST_F(FontListTest, TheFontCheckWarnsAndActsOnTheAnswers) {
  const CheckCase cases[] = {
      {700, 1, true, true, "Warning: A subset of this font is embedded in the document. To edit", "Helvetica"},
      {700, 2, true, false, "Warning: A subset of this font is embedded in the document. To edit", "ABCDEF+Helvetica"},
      {700, 1, false, false, nullptr, "ABCDEF+Helvetica"},
      {550, 1, true, false, "Warning: A subset of this font is embedded in the document but is not installed",
       "GHIJKL+Quaint"},
      {600, 1, true, false, "Warning: This embedded font is not installed", "Quaint"},
      {600, 2, true, true, "Warning: This embedded font is not installed", "Quaint"},
      {500, 1, true, true, nullptr, "Helvetica"},
  };
  for (const CheckCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.baseline << " answer " << c.answer << (c.ask ? "" : " not asked"));
    QVDoc view = Open("fonts.pdf");
    ASSERT_NE(view, nullptr);
    PDPage page = PDDocAcquirePage(QVDocGetPDDoc(view), 0);
    PDEContent content = PageContentGet(page, false);
    ASSERT_NE(content, nullptr);
    PDEContainer line = nullptr;
    for (const LineSeen &l : LinesOf(content))
      if ((int)(l.baseline + 0.5) == c.baseline) line = l.line;
    ASSERT_NE(line, nullptr);
    host.fake.calls.clear();
    host.fake.answers["Alert.AlertBox"] = c.answer;
    FontListEntry *entry = nullptr;
    EXPECT_EQ(FontCheckAt(line, 0, 1, view, c.ask, &entry), c.result);
    const std::vector<std::string> alerts = host.fake.CallsTo("Alert.AlertBox");
    if (c.message) {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_NE(alerts[0].find(c.message), std::string::npos) << alerts[0];
    } else {
      EXPECT_TRUE(alerts.empty());
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Name(*entry), c.entry);
    if (c.result) {
      EXPECT_NE(entry->font, nullptr);
    }
    if (std::string(c.entry) == "Quaint") {
      EXPECT_EQ(LymDictHasKey(Descriptor(*entry), A("FontFile")), !c.result);
    }
    // A caret after the line's first character looks at the same font,
    // which is no problem only when installed or unembedded now.
    host.fake.calls.clear();
    EXPECT_EQ(FontCheckAt(line, 1, 0, view, false, &entry), c.baseline == 500 || (c.baseline == 600 && c.result));
    EXPECT_TRUE(host.fake.CallsTo("Alert.AlertBox").empty());
    PDPageRelease(page);
    Close(view);
  }
}

#endif

}  // namespace
}  // namespace gltest
