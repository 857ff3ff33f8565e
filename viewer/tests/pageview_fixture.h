// Documents of generated pages shown in page views, and a clock the test
// moves by ticks: the fixture of the page view's navigation and history
// tests.
#ifndef QV_PAGEVIEW_FIXTURE_H
#define QV_PAGEVIEW_FIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include "doc_priv.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_services.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "toolkit_test_util.h"

// Builds small PDFs as text in memory, opens them and puts each in a page view at page 0. Page
// specs go through Build and Write to a file in the temporary folder, which Show opens by path;
// Show also accepts a document already open. What Show makes stays in one list until Close or
// TearDown takes it apart, and time stands still unless a test advances the shared clock.
struct PageSpec {
  int width, height, rotate;
  std::string content;
  std::string resources = "<< >>";
};

// Resources keep their default, an empty dictionary; count must not be negative, because the cast
// would turn it into a huge size.
inline std::vector<PageSpec> BlankPages(int count, int width, int height) {
  return std::vector<PageSpec>((size_t)count, PageSpec{width, height, 0, ""});
}

// A document in its page view, the first page current at 100 %.
struct ShownDoc {
  QVDocRec doc{};
  QVView view = nullptr;
  QVPageView pv = nullptr;
};

class PageViewTest : public ToolkitTest {
 protected:
  qstest::TempFolder folder{"qvpvnav"};
  // Held by pointer because the page view is given the address of the doc inside: growth of the
  // vector must not move it.
  std::vector<std::unique_ptr<ShownDoc>> shown;

  void SetUp() override {
    ToolkitTest::SetUp();
    // The clock is static and keeps its value between tests, so each one starts again at 16000 ms,
    // which is tick 1000.
    Now() = 16000;
    QSSetMillisecondProc(Clock);
    fake.answers["Alert.AlertBox"] = 1;
    QVAppLoadPreferences();
    PDContentRegister();
    PDStartup();
  }
  // Views and documents go before PDShutdown, last shown first; Close erases its entry, which ends
  // the loop.
  void TearDown() override {
    while (!shown.empty()) Close(shown.back().get());
    PDShutdown();
    PDSetContentProcs(nullptr);
    ToolkitTest::TearDown();
  }
  // Milliseconds of the clock; a tick is 16.
  static QSUns32 &Now() {
    static QSUns32 ms;
    return ms;
  }
  static void Ticks(QSUns32 ticks) { Now() += 16 * ticks; }

  // The catalog takes the extra entries given.
  std::string Write(const std::string &name, const std::vector<PageSpec> &pages, const std::string &catalog = "") {
    return folder.Write(name, Build(pages, catalog));
  }
  // Object 1 is the catalog, 2 the page tree; page i is object 3 + 2i and its content 4 + 2i, so
  // page 2 is object 7 with content 8. An entry in catalog can refer to pages by these numbers.
  static std::string Build(const std::vector<PageSpec> &pages, const std::string &catalog = "") {
    qstest::PdfBuilder b;
    b.root = 1;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R " + catalog + ">>");
    std::string kids;
    int number = 3;
    for (const PageSpec &p : pages) {
      kids += std::to_string(number) + " 0 R ";
      b.Add(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.width) + " " +
                        std::to_string(p.height) + "] /Rotate " + std::to_string(p.rotate) + " /Resources " +
                        p.resources + " /Contents " + std::to_string(number + 1) + " 0 R >>");
      // Length counts the content alone, not the line break before endstream.
      b.Add(number + 1, "<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content + "\nendstream");
      number += 2;
    }
    // Added last because the list of kids is complete only after the loop.
    b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    return b.Build();
  }

  // Three pages of 600 x 800 and two articles: "One" with a bead on page 0
  // (object 10) and one on page 1 (object 11), the other (object 13) alone
  // on page 2.
  static std::string BuildArticles() {
    qstest::PdfBuilder b;
    b.root = 1;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Threads [9 0 R 12 0 R] >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>");
    const char *beads[] = {"10", "11", "13"};
    for (int i = 0; i < 3; i++) {
      b.Add(3 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << >> /Contents " +
                           std::to_string(4 + 2 * i) + " 0 R /B [" + beads[i] + " 0 R] >>");
      b.Add(4 + 2 * i, "<< /Length 0 >>\nstream\n\nendstream");
    }
    b.Add(9, "<< /Type /Thread /F 10 0 R /I << /Title (One) >> >>");
    // N and V name the next and previous bead in a ring: with two beads both name the other, and a
    // lone bead names itself.
    b.Add(10, "<< /Type /Bead /T 9 0 R /N 11 0 R /V 11 0 R /P 3 0 R /R [50 400 300 750] >>");
    b.Add(11, "<< /Type /Bead /N 10 0 R /V 10 0 R /P 5 0 R /R [50 400 300 750] >>");
    b.Add(12, "<< /Type /Thread /F 13 0 R >>");
    b.Add(13, "<< /Type /Bead /T 12 0 R /N 13 0 R /V 13 0 R /P 7 0 R /R [300 100 550 500] >>");
    return b.Build();
  }

  // The document of the file in a view of width x height.
  ShownDoc *Show(PDDoc pdDoc, QSInt32 width, QSInt32 height) {
    auto d = std::make_unique<ShownDoc>();
    d->doc.defaultKind = 1;
    d->doc.pdDoc = pdDoc;
    const QVLongRect frame{0, 0, width, height};
    d->view = QVViewNewByClassName("Plain", nullptr, &frame, nullptr);
    d->pv = QVPageViewNew(d->view, &d->doc);
    QVPageViewSetPageNum(d->pv, 0);
    QVPageViewZoomTo(d->pv, QVZoomNoVary, QSFixedOne);
    shown.push_back(std::move(d));
    // d is empty after the move, so the pointer comes from the list.
    return shown.back().get();
  }
  ShownDoc *Show(const std::string &path, QSInt32 width, QSInt32 height) {
    QSPathName name = QSPathFromCString(path.c_str());
    PDDoc pdDoc = nullptr;
    // QSTry catches a raised error, so the path name is released on failure too; the test is then
    // marked failed and the result is null.
    QSErrorCode err = QSTry([&] { pdDoc = PDDocOpen(name, nullptr, nullptr, 0); });
    QSFileSysReleasePath(nullptr, name);
    EXPECT_EQ(err, 0);
    return pdDoc ? Show(pdDoc, width, height) : nullptr;
  }
  // Undoes Show in reverse order; d is freed here and must not be used afterwards.
  void Close(ShownDoc *d) {
    QVPageViewDestroy(d->pv);
    QVViewDestroy(d->view);
    PDDocRelease(d->doc.pdDoc);
    for (auto it = shown.begin(); it != shown.end(); ++it)
      if (it->get() == d) {
        shown.erase(it);
        break;
      }
  }
  // The aperture's top-left in device space.
  static std::pair<QSInt32, QSInt32> Origin(QVPageView pv) {
    QSInt32 x = 0, y = 0;
    QVPageViewGetOrigin(pv, &x, &y);
    return {x, y};
  }

 private:
  static QSUns32 QSCALL Clock(void) { return Now(); }
};

#endif
