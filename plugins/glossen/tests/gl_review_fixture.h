// The suspect review's tests: a viewer document whose pages carry scanned
// word pictures over invisible recognized words (two suspects on the first
// page, none on the second, one on the third), and a selection server of
// the plug-in's type that keeps the installed line record as the
// document's selection.
#ifndef GL_REVIEW_FIXTURE_H
#define GL_REVIEW_FIXTURE_H

#include <cstdio>
#include <string>
#include <vector>

#include "gl_editline.h"
#include "gl_review.h"
#include "gl_test_docs.h"
#include "pde_image.h"
#include "qs_test_pdf.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_selection.h"

namespace gltest {

// A picture 0.18 left of an invisible word, as the recognizer leaves it.
inline std::string SuspectWord(double x, double y, const char *word, double width) {
  char text[256];
  // The picture is a unit square scaled to width by 14 and set 2 below the baseline: "first" at 72
  // 600 with width 30 covers 71.82 to 101.82 across and 598 to 612 up. The word goes into the
  // string unescaped, so it must hold no parenthesis or backslash.
  std::snprintf(text, sizeof text, "q %.2f 0 0 14 %.2f %.2f cm /Im1 Do Q\nBT 3 Tr /F1 12 Tf %.2f %.2f Td (%s) Tj ET\n",
                width, x - 0.18, y - 2, x, y, word);
  return text;
}

// Three pages: two suspects on the first ("first" at 72 600, "second" at
// 72 500) over a plain line, none on the second, one on the third.
inline std::string SuspectPdf() {
  // The text render mode outlives ET, so the plain line needs its own 0 Tr; without it the 3 Tr of
  // the words before would hide it too.
  const std::string page0 = SuspectWord(72, 600, "first", 30) + SuspectWord(72, 500, "second", 40) +
                            "BT 0 Tr /F1 12 Tf 72 400 Td (plain text) Tj ET\n";
  const std::string page1 = "BT /F1 12 Tf 72 600 Td (no suspects here) Tj ET\n";
  const std::string page2 = SuspectWord(100, 300, "third", 30);
  // The last >> closes the page dictionary itself, so this string has to come last in each page
  // object.
  const std::string res =
      " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
      " /Encoding /WinAnsiEncoding >> >> /XObject << /Im1 8 0 R >> >> >>";
  // References count objects by their place in this list: pages 3 to 5, contents 6, 7 and 9, the
  // picture 8. An object put in between shifts them all. The picture's bytes need the explicit
  // length because the first one is zero.
  return qstest::PdfOfObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R" + res,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R" + res,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R" + res, qstest::StreamObject("", page0),
       qstest::StreamObject("", page1),
       qstest::StreamObject("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray"
                            " /BitsPerComponent 8",
                            std::string("\x00\xff", 2)),
       qstest::StreamObject("", page2)});
}

struct ReviewServer {
  static QSAtom QSCALL Type() { return EditLineSelectionType(); }
  static void QSCALL Getting(QVDoc, void *data, QSBool) {
    if (data) static_cast<EditLine *>(data)->shown = 1;
  }
  static void QSCALL Losing(QVDoc, void *data, QSBool) {
    auto *r = static_cast<EditLine *>(data);
    if (!r) return;
    // The review ends while the record is still held; the release comes last, and the record is
    // not touched after it.
    if (r->kind == kEditLineSuspect) CloseReview(false);
    r->shown = 0;
    EditLineRelease(r);
  }
  static void QSCALL Show(QVDoc doc, void *data) {
    auto *r = static_cast<EditLine *>(data);
    // The page is turned only when the view is on another one, so showing a selection already on
    // its page sends no page change.
    QVPageView pv = QVDocGetPageView(doc);
    if (r && pv && r->page && QVPageViewGetPageNum(pv) != PDPageGetNumber(r->page))
      QVPageViewGoTo(pv, PDPageGetNumber(r->page));
  }
};

class ReviewTest : public GlossenTest {
 protected:
  ReviewTest() {
    windows = true;
    host.withMenus = true;
  }
  void SetUp() override {
    GlossenTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so it has to be asked for
    // here.
    if (HasFatalFailure()) return;
    server_.size = sizeof server_;
    server_.GetType = ReviewServer::Type;
    server_.GettingSelection = ReviewServer::Getting;
    server_.LosingSelection = ReviewServer::Losing;
    server_.ShowSelection = ReviewServer::Show;
    QVDocRegisterSelectionServer(&server_);
  }
  void TearDown() override {
    CloseView();
    GlossenTest::TearDown();
  }
  // Clearing the selection comes first, so that Losing runs while the document and its pages are
  // still there; the pages go back before the document closes. With view null again, the call from
  // TearDown does nothing after a test that closed the view itself.
  void CloseView() {
    if (!view) return;
    QVDocClearSelection(view, 0);
    PDDoc doc = QVDocGetPDDoc(view);
    for (PDPage p : pages) PDPageRelease(p);
    pages.clear();
    PageContentStop();
    PageContentStart();
    PDEResCacheDrop(PDDocGetLymDoc(doc));
    EXPECT_TRUE(QVDocClose(view, 1));
    view = nullptr;
  }

  std::string SuspectFile() { return folder.Write("suspects.pdf", SuspectPdf()); }
  QVDoc Open(const std::string &file) {
    QSPathName p = QSPathFromCString(file.c_str());
    view = QVDocOpenFromFile(p, nullptr, nullptr);
    QSFileSysReleasePath(nullptr, p);
    if (view) QVAppSetFrontDoc(view);
    return view;
  }
  // Counts from zero. CloseView releases each page acquired here, so a test must neither release
  // one nor use it afterwards.
  PDPage Page(QSInt32 n) {
    PDPage page = PDDocAcquirePage(QVDocGetPDDoc(view), n);
    pages.push_back(page);
    return page;
  }
  QVPageView PageView() { return QVDocGetPageView(view); }
  EditLine *Selected() {
    // The type is checked before the cast, since another server's data is no EditLine.
    if (!view || QVDocGetSelectionType(view) != EditLineSelectionType()) return nullptr;
    return static_cast<EditLine *>(QVDocGetSelection(view));
  }
  // The suspects' pictures of a page, in the page's order.
  std::vector<PDEImage> Suspects(PDPage page) {
    PageContentGet(page, false);
    SuspectRec *list = nullptr;
    // The pictures are copied out because accepting a suspect changes the list: a test can still
    // compare the old handles.
    const QSInt32 n = SuspectList(page, &list);
    std::vector<PDEImage> images;
    for (QSInt32 i = 0; i < n; ++i) images.push_back(list[i].image);
    return images;
  }
  // Counts pictures among the page's top-level elements, whether suspects or not; null content
  // gives 0.
  static QSInt32 ImageCount(PDPage page) {
    PDEContent content = PageContentGet(page, false);
    QSInt32 count = 0;
    for (QSInt32 i = 0; content && i < PDEContentGetNumElems(content); ++i)
      count += PDEObjectGetType(PDEContentGetElem(content, i)) == kPDEImage;
    return count;
  }
  // The picture's left edge in page units. Hiding moves it 1000 to the left, so 71.82 becomes
  // -928.18.
  static double H(PDEImage image) {
    QSFixedMatrix m{};
    PDEElementGetMatrix(image, &m);
    return D(m.h);
  }
  // The render mode of the record's first selected character.
  static QSInt32 RenderMode(const EditLine *r) {
    PDETextState ts{};
    // Reads through the line, so a copy of the record will do after the selection is gone,
    // provided the line still exists and the first range is set.
    PDETextGetTextState(LineGetText(r->line), kPDETextChar, r->ranges[0].start, &ts, sizeof ts);
    return ts.renderMode;
  }
  size_t Beeps() {
    size_t n = 0;
    // Counts over the whole test, so a second beep gives 2.
    for (const std::string &call : host.fake.CallsTo("Sys.Beep")) n += call.find("42") != std::string::npos;
    return n;
  }

  qstest::TempFolder folder{"glreview"};
  QVDoc view = nullptr;
  std::vector<PDPage> pages;

 private:
  // Starts zeroed, so the callbacks SetUp leaves out stay null.
  QVSelectionServerRec server_{};
};

}  // namespace gltest

#endif
