// The save hook: which saves it optimizes, and what a failed or cancelled
// optimization leaves (the save still happens).
#include "sd_test_host.h"

namespace sdtest {
namespace {

// n pages each drawing its own copy of one picture.
std::string Copies(int n) {
  std::string picture;
  for (int i = 0; i < 48; ++i) picture += (char)(i * 5);
  std::vector<PageSpec> pages;
  for (int i = 0; i < n; ++i)
    pages.push_back(
        {std::to_string(4 + n + 2 * i) + " 0 R", "<< /XObject << /Im " + std::to_string(3 + n + 2 * i) + " 0 R >> >>"});
  std::vector<std::string> objects = PageTree(pages);
  for (int i = 0; i < n; ++i) {
    objects.push_back(StreamObject(
        "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8", picture));
    objects.push_back(StreamObject("", "q 100 0 0 100 50 50 cm /Im Do Q"));
  }
  return MakePdf(objects);
}

LymObj ImageOf(PDDoc doc, QSInt32 i) {
  PDPage page = PDDocAcquirePage(doc, i);
  LymObj resources = LymDictGetValue(PDPageGetLymObj(page), A("Resources"));
  PDPageRelease(page);
  return LymDictGetValue(LymDictGetValue(resources, A("XObject")), A("Im"));
}

// Incremental saves, full saves that are not linearized, and documents
// without pages go straight to the save the hook replaced.
TEST_F(SlimDocTest, OnlyFullLinearizedSavesOfDocumentsWithPagesAreOptimized) {
  QS_REQUIRE_TOOL("qpdf");
  struct Case {
    const char *what;
    int pages;
    PDSaveFlags flags;
    bool merged;
  } cases[] = {{"incremental", 3, 0, false},
               {"full, not linearized", 3, PDSaveFull, false},
               {"full and linearized", 3, PDSaveFull | PDSaveLinearized, true}};
  for (const Case &c : cases) {
    const std::string in = dir.Write("in.pdf", Copies(c.pages));
    PDDoc doc = Open(in);
    const std::string out = c.flags & PDSaveFull ? dir / "out.pdf" : in;
    ASSERT_EQ(Save(doc, out, c.flags), 0) << c.what;
    if (c.pages) {
      EXPECT_EQ(LymObjEqual(ImageOf(doc, 0), ImageOf(doc, 2)) != 0, c.merged) << c.what;
    }
    PDDocClose(doc);
    EXPECT_TRUE(qstest::QpdfAccepts(out)) << c.what;
    EXPECT_EQ(JsonCount(out, "\"/Subtype\": \"/Image\""), c.merged ? 1 : c.pages) << c.what;
  }
  // A document without pages: the hook answers as the save it replaced.
  PDDoc empty = PDDocCreate();
  const QSErrorCode hooked = Save(empty, dir / "empty1.pdf", PDSaveFull | PDSaveLinearized);
  PDDocClose(empty);
  empty = PDDocCreate();
  QSPathName p = QSPathFromCString((dir / "empty2.pdf").c_str());
  PDSaveParamsRec params{sizeof params, PDSaveFull | PDSaveLinearized, p, nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(QSTry([&] { PDDocSaveWithParams(empty, &params); }), hooked);
  QSFileSysReleasePath(nullptr, p);
  PDDocClose(empty);
  EXPECT_EQ(qstest::ReadWholeFile(dir / "empty1.pdf").size(), qstest::ReadWholeFile(dir / "empty2.pdf").size());
}

// Raises from the monitor's first set-current-value (the first pass's).
int gMonitorCalls = 0;
void QSCALL RaiseOnce(QSInt32, void *) {
  if (gMonitorCalls++ == 0) QSRaise(QSErrBadParm);
}
// Answers cancel on its first call only (the first page of the first pass).
QSInt16 QSCALL CancelOnce(void *data) { return ++*static_cast<int *>(data) == 1; }

TEST_F(SlimDocTest, AFailedOrCancelledOptimizationStillSaves) {
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftoppm");
  const std::string in = dir.Write("in.pdf", Copies(3));
  const std::string drawn = Pixels(in);
  for (int cancelled = 0; cancelled < 2; ++cancelled) {
    PDDoc doc = Open(in);
    PDDocSetFlags(doc, 1);
    PDProgressMonitorRec monitor{sizeof monitor, nullptr, nullptr, nullptr, cancelled ? nullptr : RaiseOnce};
    gMonitorCalls = 0;
    int cancels = 0;
    const std::string out = dir / "out.pdf";
    std::remove(out.c_str());
    EXPECT_EQ(Save(doc, out, PDSaveFull | PDSaveLinearized, &monitor, cancelled ? CancelOnce : nullptr, &cancels), 0)
        << cancelled;
    EXPECT_EQ(PDDocGetFlags(doc) & 1, 0u) << "the save happened and the document is clean";
    PDDocClose(doc);
    EXPECT_TRUE(qstest::QpdfAccepts(out)) << cancelled;
    EXPECT_EQ(Pixels(out), drawn) << cancelled;
    if (cancelled) {
      EXPECT_GE(cancels, 1);
    }
  }
}

}  // namespace
}  // namespace sdtest
