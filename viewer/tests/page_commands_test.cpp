// The page commands on documents opened in the viewer: crop margins that
// keep an inch between the edges and land on each page's own media box
// (rotated pages included), the confirmations of a range, extraction that
// deletes the source pages only once the new document stands, the refusals
// of a source document, and insertion before the first page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "doc_commands_fixture.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "qs_error.h"
#include "qs_test_tools.h"
#include "qv_window.h"

namespace {

using doccmd::AlertAnswers;
using doccmd::AlertTexts;
using doccmd::DocCommandsTest;
using doccmd::PagesFile;
using doccmd::TheDialogs;

std::vector<int> Widths(PDDoc pd) {
  std::vector<int> widths;
  for (int i = 0; i < PDDocGetNumPages(pd); i++) widths.push_back(doccmd::PageBox(pd, i, false)[2]);
  return widths;
}

class PageCommands : public DocCommandsTest {};

TEST_F(PageCommands, CropMarginsKeepAnInchBetweenOppositeEdges) {
  QVDoc doc = Open(folder.Write("crop.pdf", PagesFile({{612, 792}})));
  ASSERT_NE(doc, nullptr);
  struct Step {
    QSInt32 mask;
    QSInt16 left, bottom, right, top;
    QSInt16 expect[4];  // left, bottom, right, top after the call
    QSInt16 most[4];    // the largest margins after the call
  };
  // clang-format off
  const Step steps[] = {
      {QVCropLeft, 541, 0, 0, 0, {0, 0, 0, 0}, {540, 720, 540, 720}},            // past the limit: ignored
      {QVCropLeft | QVCropBottom, 540, 721, 0, 0, {540, 0, 0, 0}, {540, 720, 0, 720}},  // one side taken
      {QVCropRight, 0, 0, 1, 0, {540, 0, 0, 0}, {540, 720, 0, 720}},             // nothing left on the right
      {QVCropRight, 0, 0, -5, 0, {540, 0, -5, 0}, {545, 720, 0, 720}},           // negative taken
      {QVCropTop | QVCropBottom, 0, 300, 0, 420, {540, 300, -5, 420}, {545, 300, 0, 420}},  // an inch high
  };
  // clang-format on
  bool ran = false;
  TheDialogs().crop = [&](QVDoc d, void *request) -> QSInt16 {
    ran = true;
    QVCropState state = QVDocGetCropState(d);
    EXPECT_NE(state, nullptr);
    auto *r = static_cast<QVCropPagesRequest *>(request);
    EXPECT_EQ(r->firstPage, 0);
    EXPECT_EQ(r->pageCount, 1);
    for (const Step &s : steps) {
      SCOPED_TRACE(s.mask);
      QVCropMarginsApply(state, s.mask, s.left, s.bottom, s.right, s.top);
      QSInt16 m[4], most[4];
      QVCropMarginsGet(state, &m[0], &m[1], &m[2], &m[3]);
      QVCropMarginsFromBoxes(state, &most[0], &most[1], &most[2], &most[3]);
      EXPECT_EQ(std::vector<int>(m, m + 4), std::vector<int>(s.expect, s.expect + 4));
      EXPECT_EQ(std::vector<int>(most, most + 4), std::vector<int>(s.most, s.most + 4));
    }
    return 1;  // cancelled: nothing changes
  };
  QVDocCropPagesCmd(doc);
  EXPECT_TRUE(ran);
  EXPECT_EQ(QVDocGetCropState(doc), nullptr);
  EXPECT_EQ(doccmd::PageBox(QVDocGetPDDoc(doc), 0, true), (std::vector<int>{0, 0, 612, 792}));
}

TEST_F(PageCommands, CropAppliesTheSameMarginsToEachPagesOwnMediaBox) {
  struct Case {
    int rotate;
    std::vector<int> page0, page1;  // crop boxes in user space
  };
  // Margins chosen on the page as shown: left 10, bottom 20, right 30, top
  // 40. A page turned by 90 degrees shows its user-space bottom on the left.
  const Case cases[] = {
      {0, {10, 20, 582, 752}, {10, 20, 270, 360}},
      {90, {40, 10, 592, 762}, {40, 10, 280, 370}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rotate);
    const std::string name = "pages" + std::to_string(c.rotate) + ".pdf";
    QVDoc doc = Open(folder.Write(name, PagesFile({{612, 792}, {300, 400}}, c.rotate)));
    ASSERT_NE(doc, nullptr);
    TheDialogs().crop = [&](QVDoc d, void *request) -> QSInt16 {
      QVCropMarginsApply(QVDocGetCropState(d), 15, 10, 20, 30, 40);
      auto *r = static_cast<QVCropPagesRequest *>(request);
      r->lastPage = 1;
      return 0;
    };
    AlertTexts().clear();
    QVDocCropPagesCmd(doc);
    EXPECT_EQ(AlertTexts().size(), 1u);  // the confirmation
    EXPECT_EQ(doccmd::PageBox(QVDocGetPDDoc(doc), 0, true), c.page0);
    EXPECT_EQ(doccmd::PageBox(QVDocGetPDDoc(doc), 1, true), c.page1);
    EXPECT_EQ(QVDocGetCropState(doc), nullptr);
    QVDocClose(doc, 1);
  }
}

TEST_F(PageCommands, DeleteConfirmsOnePageARangeOrAllAndKeepsThePagesOnNo) {
  fake.uiStrings[333] = "delete page %d";
  fake.uiStrings[334] = "delete pages %d to %d";
  fake.uiStrings[335] = "delete every page";
  QVDoc doc = Open(folder.Write("five.pdf", PagesFile({{100, 100}, {200, 100}, {300, 100}, {400, 100}, {500, 100}})));
  ASSERT_NE(doc, nullptr);
  struct Case {
    QSInt32 first, last;
    QSInt16 answer;  // 1 OK, 2 Cancel
    const char *message;
    std::vector<int> widths;
  };
  const Case cases[] = {
      {1, 1, 2, "delete page 2", {100, 200, 300, 400, 500}},
      {0, 4, 2, "delete every page", {100, 200, 300, 400, 500}},
      {1, 2, 1, "delete pages 2 to 3", {100, 400, 500}},
      {0, 0, 1, "delete page 1", {400, 500}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    TheDialogs().del = [&](QVDoc, void *request) -> QSInt16 {
      auto *r = static_cast<QVDeletePagesRequest *>(request);
      r->firstPage = c.first;
      r->lastPage = c.last;
      return 0;
    };
    AlertTexts().clear();
    AlertAnswers() = {c.answer};
    QVDocDeletePagesCmd(doc);
    EXPECT_EQ(AlertTexts(), std::vector<std::string>{c.message});
    EXPECT_EQ(Widths(QVDocGetPDDoc(doc)), c.widths);
  }
}

QSBool gFailRoot;
QVView QSCALL FailingRoot(QVWindow window, const char *className, void *data) {
  if (gFailRoot) QSRaise(QSErrNoMemory);
  return qvtest::NewDocRoot(window, className, data);
}

TEST_F(PageCommands, ExtractWithDeleteRemovesTheSourcePagesOnlyOnceTheNewDocumentIsOpen) {
  fake.uiStrings[255] = "Pages from ";
  fake.uiStrings[256] = "";
  fake.uiStrings[239] = " #";
  fake.windowClasses[0].NewRootView = FailingRoot;
  gFailRoot = 0;
  QVDoc doc = Open(folder.Write("report.pdf", PagesFile({{100, 100}, {200, 100}, {300, 100}, {400, 100}, {500, 100}})));
  ASSERT_NE(doc, nullptr);
  TheDialogs().extract = [&](QVDoc, void *request) -> QSInt16 {
    auto *r = static_cast<QVExtractPagesRequest *>(request);
    EXPECT_EQ(r->pageCount, 5);
    r->firstPage = 2;
    r->lastPage = 3;
    r->deleteAfter = 1;
    return 0;
  };

  // The new document's window cannot be made: the source keeps every page.
  gFailRoot = 1;
  QVDocExtractPagesCmd(doc);
  gFailRoot = 0;
  EXPECT_EQ(QVAppGetNumDocs(), 1);
  EXPECT_EQ(Widths(QVDocGetPDDoc(doc)), (std::vector<int>{100, 200, 300, 400, 500}));
  EXPECT_GE(AlertTexts().size(), 2u);  // the confirmation and the error

  // It opens: the pages move.
  QVDocExtractPagesCmd(doc);
  ASSERT_EQ(QVAppGetNumDocs(), 2);
  std::pair<QVDoc, QVDoc> search{doc, nullptr};
  QVAppEnumDocs(
      [](QVDoc d, void *data) -> QSBool {
        auto *s = static_cast<std::pair<QVDoc, QVDoc> *>(data);
        if (d != s->first) s->second = d;
        return 1;
      },
      &search);
  QVDoc made = search.second;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Widths(QVDocGetPDDoc(made)), (std::vector<int>{300, 400}));
  EXPECT_EQ(Widths(QVDocGetPDDoc(doc)), (std::vector<int>{100, 200, 500}));
  EXPECT_TRUE(PDDocGetFlags(QVDocGetPDDoc(made)) & PDDocRequiresFullSave);
  // The failed attempt counted as the first extraction.
  EXPECT_TRUE(made->hasTempTitle);
  EXPECT_EQ(made->tempTitle, "Pages from report.pdf #2");
}

// Makes the files a source must not be: secured without owner rights, made
// for a newer major version; and a usable one.
TEST_F(PageCommands, ASourceThatCannotBeUsedIsRefusedAndTheDialogComesBack) {
  QS_REQUIRE_TOOL("qpdf");
  fake.uiStrings[37] = "newer";
  fake.uiStrings[38] = "secured";
  fake.uiStrings[47] = "same document";
  const std::string own = folder.Write("own.pdf", PagesFile({{100, 100}, {200, 100}}));
  const std::string plain = folder.Write("plain.pdf", PagesFile({{300, 100}}));
  const std::string newer = folder.Write("newer.pdf", PagesFile({{400, 100}}, 0, "2.0"));
  const std::string secured = folder.Path("secured.pdf");
  ASSERT_EQ(
      qstest::RunCommand("qpdf --allow-weak-crypto --object-streams=disable --encrypt '' owner 40 --modify=n -- " +
                         qstest::ShellQuote(plain) + " " + qstest::ShellQuote(secured)),
      0);
  QVDoc doc = Open(own);
  ASSERT_NE(doc, nullptr);
  const std::vector<std::string> offered = {own, secured, newer, plain};
  size_t next = 0;
  TheDialogs().openFile = [&](QVFileDialogRequest *r) -> QSInt16 {
    EXPECT_EQ(r->kind, 2);  // the insert dialog's kind
    if (next >= offered.size()) return 1;
    r->chosenPath = QSPathFromCString(offered[next++].c_str());
    return 0;
  };
  char name[256] = "";
  PDDoc source = QVDocChooseSourceDoc(doc, 262, 263, name, sizeof name);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(AlertTexts(), (std::vector<std::string>{"same document", "secured", "newer"}));
  EXPECT_STREQ(name, "plain.pdf");
  EXPECT_EQ(Widths(source), std::vector<int>{300});
  PDDocRelease(source);

  // Cancelled: none.
  EXPECT_EQ(QVDocChooseSourceDoc(doc, 262, 263, nullptr, 0), nullptr);
}

TEST_F(PageCommands, InsertingBeforeTheFirstPagePutsTheSourceInFront) {
  const std::string plain = folder.Write("plain.pdf", PagesFile({{300, 100}, {400, 100}}));
  QVDoc doc = Open(folder.Write("target.pdf", PagesFile({{100, 100}, {200, 100}})));
  ASSERT_NE(doc, nullptr);
  TheDialogs().openFile = [&](QVFileDialogRequest *r) -> QSInt16 {
    r->chosenPath = QSPathFromCString(plain.c_str());
    return 0;
  };
  TheDialogs().insert = [&](QVDoc, void *request) -> QSInt16 {
    auto *r = static_cast<QVInsertPagesRequest *>(request);
    EXPECT_EQ(r->position, QVInsertAtPage);  // the first choice remembered
    EXPECT_STREQ(r->fileName, "plain.pdf");
    r->placement = QVInsertBefore;
    r->position = QVInsertAtFirst;
    return 0;
  };
  QVDocInsertPagesCmd(doc);
  EXPECT_EQ(Widths(QVDocGetPDDoc(doc)), (std::vector<int>{300, 400, 100, 200}));
  // The choice is remembered for the next insertion.
  TheDialogs().insert = [&](QVDoc, void *request) -> QSInt16 {
    auto *r = static_cast<QVInsertPagesRequest *>(request);
    EXPECT_EQ(r->position, QVInsertAtFirst);
    EXPECT_EQ(r->placement, QVInsertBefore);
    return 1;
  };
  QVDocInsertPagesCmd(doc);
  EXPECT_EQ(PDDocGetNumPages(QVDocGetPDDoc(doc)), 4);
}

}  // namespace
