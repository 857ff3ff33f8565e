// Batch optimization of a folder: which files it takes and how it counts
// them, Stop, a document open in a window, and the progress dialog's path.
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <vector>

#include "qv_viewer_slots.h"
#include "sd_batch.h"
#include "sd_host.h"
#include "sd_plat.h"
#include "sd_test_host.h"

namespace sdtest {
namespace {

// The strings come from the one block, also when the "Language" setting
// names a code no block has.
TEST_F(SlimDocTest, StringsComeFromTheLanguageBlockOrTheBase) {
#ifdef _WIN32
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Orvane\\Quillon\\Optimizer\\1.0\\General\\Language", &key),
            ERROR_SUCCESS);
  // The setting is the unnamed value of a key called Language, so the name argument is null.
  ASSERT_EQ(RegSetValueA(key, nullptr, REG_SZ, "XYZ", 3), ERROR_SUCCESS);
  RegCloseKey(key);
#endif
  // Both the block base and the loaded strings are cached. Without this call a base worked out
  // earlier would hide the setting just written.
  SDForgetLanguage();
  EXPECT_EQ(SDLanguageBase(), 0);
  EXPECT_STREQ(SDString(16), "Could not optimize %s. Reason: %s");
  EXPECT_STREQ(SDString(23), "Optimizing %s (file %ld of %ld).");
  EXPECT_STREQ(SDString(0), "ENU");
  // With base 0 the moved number is 1002 + 1000 * (0 / 26) = 1002, the same id, so no other dialog
  // is looked for.
  EXPECT_EQ(SDDialogId(1002), 1002);
#ifdef _WIN32
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Orvane\\Quillon\\Optimizer\\1.0\\General\\Language");
#endif
  // The cached base must go after the setting does, or later tests would still use the one worked
  // out from it.
  SDForgetLanguage();
}

// Only the last ending counts, and it needs its dot: "pdf" and "a.pdf.txt" are both refused.
TEST(SlimDocBatchNames, PdfFilesByTheirEndingInAnyCase) {
  struct Case {
    const char *path;
    bool pdf;
  } cases[] = {{"a.pdf", true},     {"b.PDF", true}, {"x.Pdf", true},     {"c.txt", false},
               {"noending", false}, {"pdf", false},  {"a.pdf.txt", false}};
  for (const Case &c : cases) EXPECT_EQ(SDBatchIsPdfName(c.path), c.pdf) << c.path;
}

// A path that is too long keeps its start and its file name: 32 characters plus the 9 of
// "\..\d.pdf" make 41. A name too long for that keeps only its tail, 3 + 38 = 41, and a long text
// without any separator gives an empty string.
TEST(SlimDocBatchNames, LongPathsAreShownIn41Characters) {
  const std::string sixty = "C:\\Documents\\Quarterly reports\\Northern region\\2026\\d.pdf";
  const std::string longName = "C:\\a\\" + std::string(50, 'n') + ".pdf";
  struct Case {
    std::string path, shown;
  } cases[] = {
      {"C:\\short\\a.pdf", "C:\\short\\a.pdf"},
      {sixty, sixty.substr(0, 41 - 9) + "\\..\\d.pdf"},
      {std::string(45, 'x'), ""},
      {longName, "\\.." + longName.substr(longName.size() - 38)},
  };
  EXPECT_EQ(sixty.size(), 57u);
  for (const Case &c : cases) {
    const std::string shown = SDBatchDisplayPath(c.path, '\\');
    EXPECT_EQ(shown, c.shown) << c.path;
    EXPECT_LE(shown.size(), 41u) << c.path;
  }
  EXPECT_EQ(SDBatchDisplayPath(sixty + "x", '\\').size(), 41u);
}

// A PDF whose three pages draw three copies of one image.
std::string ThreeCopies() {
  // 4 x 4 pixels of three 8-bit components take 48 bytes.
  std::string picture(48, '\x40');
  std::vector<PageSpec> pages;
  for (int i = 0; i < 3; ++i)
    pages.push_back(
        {std::to_string(7 + 2 * i) + " 0 R", "<< /XObject << /Im " + std::to_string(6 + 2 * i) + " 0 R >> >>"});
  std::vector<std::string> objects = PageTree(pages);
  // Image and content stream alternate after the five objects of the page tree: images become 6, 8
  // and 10, contents 7, 9 and 11. The references built above rely on this order.
  for (int i = 0; i < 3; ++i) {
    objects.push_back(StreamObject(
        "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8", picture));
    objects.push_back(StreamObject("", "q 100 0 0 100 50 50 cm /Im Do Q"));
  }
  return MakePdf(objects);
}

class SlimDocBatch : public SlimDocTest {
 protected:
  void SetUp() override {
    SlimDocTest::SetUp();
    pdf = ThreeCopies();
    std::filesystem::create_directory(dir / "sub");
    // c.txt holds the same PDF bytes, so only its name can keep it out of the job. The sub folder
    // must exist before d.pdf is written.
    for (const char *name : {"a.pdf", "b.PDF", "c.txt", "sub/d.pdf"}) dir.Write(name, pdf);
  }
  void TearDown() override {
    SDBatchUnload();
    // The view is filled only by FakeViewer. The real table goes back before the fixture's copy is
    // destroyed, as gSDView would otherwise point at freed memory.
    if (!view.empty()) gSDView = real;
    SlimDocTest::TearDown();
  }
  // Runs the job to its end; the progress text after each file.
  std::vector<std::string> RunAll(size_t stopAfter = 0) {
    std::vector<std::string> texts;
    // The limit of 100 steps turns a job that never ends into a failed expectation below instead
    // of a hang.
    for (int guard = 0; SDBatchRunning() && guard < 100; ++guard) {
      const std::string before = SDProgressCurrentText();
      SDBatchIdleStep();
      const std::string now = SDProgressCurrentText();
      if (now != before) texts.push_back(now);
      // A stopAfter of 0 lets the job run out. Stop is called after the texts were compared, so a
      // text it sets itself is not counted as a file's.
      if (stopAfter && texts.size() == stopAfter) SDBatchStop();
    }
    EXPECT_FALSE(SDBatchRunning());
    return texts;
  }
  // The files start as exact copies of pdf, so any difference in bytes means that the job saved
  // the file.
  bool Optimized(const std::string &name) { return dir.Read(name) != pdf; }

  // The view table with the open-document walk and alerts answered here.
  void FakeViewer() {
    real = gSDView;
    // The whole table is copied, so slots not replaced below still reach the real viewer. gSDView
    // then points into this vector, which must not be resized while in use.
    view.assign(gSDView, gSDView + QVViewerSlotCount + 1);
    view[QVAppEnumDocsSEL] = reinterpret_cast<void *>(&EnumDocs);
    view[QVDocGetPDDocSEL] = reinterpret_cast<void *>(&GetPDDoc);
    view[QVAlertNoteSEL] = reinterpret_cast<void *>(&Alert);
    gSDView = view.data();
  }
  static void QSCALL EnumDocs(QSBool(QSCALL *proc)(QVDoc, void *), void *data) {
    // The address passed as the window's document is only a token: GetPDDoc ignores it and returns
    // shownDoc. With shownDoc null the walk reports nothing.
    if (shownDoc) proc(reinterpret_cast<QVDoc>(&shownDoc), data);
  }
  static PDDoc QSCALL GetPDDoc(QVDoc) { return shownDoc; }
  static QSInt16 QSCALL Alert(const char *text) {
    alerts.push_back(text);
    return 1;
  }

  std::string pdf;
  HFT real = nullptr;
  std::vector<void *> view;
  // Static because the table's callbacks are plain functions without a fixture. Both values
  // therefore outlive a test and have to be reset by the one that uses them.
  static inline PDDoc shownDoc = nullptr;
  static inline std::vector<std::string> alerts;
};

TEST_F(SlimDocBatch, AFolderGivesThreeFilesWithSubFoldersAndTwoWithout) {
  QS_REQUIRE_TOOL("qpdf");
  ASSERT_TRUE(SDBatchStart(dir.dir(), true, SDThumbsLeave));
  const std::vector<std::string> texts = RunAll();
  ASSERT_EQ(texts.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(texts[(size_t)i].find("(file " + std::to_string(i + 1) + " of 3)."), std::string::npos)
        << texts[(size_t)i];
  for (const char *name : {"a.pdf", "b.PDF", "sub/d.pdf"}) {
    EXPECT_TRUE(Optimized(name)) << name;
    EXPECT_TRUE(qstest::QpdfAccepts(dir / name)) << name;
    // Three equal images went in, so a count of one shows that the duplicates were merged.
    EXPECT_EQ(JsonCount(dir / name, "\"/Subtype\": \"/Image\""), 1) << name;
  }
  EXPECT_FALSE(Optimized("c.txt"));

  // The originals are put back first; otherwise sub/d.pdf would still differ from the first run
  // and the last check could not tell that it was skipped.
  for (const char *name : {"a.pdf", "b.PDF", "sub/d.pdf"}) dir.Write(name, pdf);
  ASSERT_TRUE(SDBatchStart(dir.dir(), false, SDThumbsLeave));
  const std::vector<std::string> flat = RunAll();
  ASSERT_EQ(flat.size(), 2u);
  EXPECT_NE(flat[1].find("(file 2 of 2)."), std::string::npos) << flat[1];
  EXPECT_FALSE(Optimized("sub/d.pdf"));
}

// Thumbnails made, kept, then removed; every save is linearized. (A local
// file is not read with linearization hints, so it is saved again even
// when nothing is asked of its thumbnails.)
TEST_F(SlimDocBatch, ThumbnailOptionsAndLinearizedFiles) {
  QS_REQUIRE_TOOL("qpdf");
  struct Step {
    QSInt32 thumbs;
    int thumbEntries;
    bool saved;
  } steps[] = {{SDThumbsCreate, 3, true}, {SDThumbsLeave, 3, true}, {SDThumbsDelete, 0, true}};
  // The steps build on each other in the same file: Leave must find the three thumbnails, one for
  // each page, that Create made, and Delete then removes them.
  for (const Step &step : steps) {
    const std::string before = dir.Read("a.pdf");
    ASSERT_TRUE(SDBatchStart(dir.dir(), false, step.thumbs));
    RunAll();
    EXPECT_EQ(dir.Read("a.pdf") != before, step.saved) << step.thumbs;
    EXPECT_TRUE(qstest::QpdfAccepts(dir / "a.pdf")) << step.thumbs;
    EXPECT_EQ(JsonCount(dir / "a.pdf", "\"/Thumb\""), step.thumbEntries) << step.thumbs;
    EXPECT_EQ(qstest::RunCommand("qpdf --check-linearization " + qstest::ShellQuote(dir / "a.pdf")), 0) << step.thumbs;
  }
}

TEST_F(SlimDocBatch, StopEndsTheJobAfterTheCurrentFile) {
  // With these there are six PDFs, so five are still waiting when Stop comes after the first.
  for (const char *name : {"e.pdf", "f.pdf", "g.pdf"}) dir.Write(name, pdf);
  ASSERT_TRUE(SDBatchStart(dir.dir(), true, SDThumbsLeave));
  RunAll(1);
  EXPECT_TRUE(Optimized("a.pdf"));
  for (const char *name : {"b.PDF", "e.pdf", "f.pdf", "g.pdf", "sub/d.pdf"}) EXPECT_FALSE(Optimized(name)) << name;
  EXPECT_EQ(SDProgressCurrentText(), "Cancelling request...");
}

TEST_F(SlimDocBatch, ADocumentOpenInAWindowIsNeverSaved) {
  FakeViewer();
  alerts.clear();
  // The document stays open for the whole run, and the faked walk reports it as shown in a window.
  shownDoc = Open(dir / "a.pdf");
  ASSERT_TRUE(SDBatchStart(dir.dir(), false, SDThumbsLeave));
  RunAll();
  PDDocClose(shownDoc);
  shownDoc = nullptr;
  EXPECT_FALSE(Optimized("a.pdf"));
  EXPECT_TRUE(Optimized("b.PDF"));
  // A single alert means that b.PDF was saved without complaint and that the refused file did not
  // end the job.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Could not optimize " + (dir / "a.pdf") + ". Reason: Document is open in Quillon viewer.");
}

}  // namespace
}  // namespace sdtest
