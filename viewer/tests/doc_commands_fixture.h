// The fixture of the document commands' tests: a full start-up on the fake
// platform with the document fonts registered (so that words are found),
// documents opened by path into page views, dialogs answered by procedures
// the test sets, and alerts recorded with the answer the test chose.
#ifndef QV_DOC_COMMANDS_FIXTURE_H
#define QV_DOC_COMMANDS_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "fake_app.h"
#include "pd_content_register.h"
#include "pd_docfont.h"
#include "pd_page.h"
#include "qs_filesys.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_pageview.h"
#include "qv_startup.h"

namespace doccmd {

// What the test's dialogs do: the request in, the dialog's result out.
struct Dialogs {
  std::function<QSInt16(QVDoc, void *)> crop, del, rotate, extract, insert, replace;
  std::function<QSInt16(QVFileDialogRequest *)> openFile;
};
inline Dialogs &TheDialogs() {
  static Dialogs d;
  return d;
}
// Alert messages in order, and the answers given to them (1 once the list
// runs out).
inline std::vector<std::string> &AlertTexts() {
  static std::vector<std::string> v;
  return v;
}
inline std::vector<QSInt16> &AlertAnswers() {
  static std::vector<QSInt16> v;
  return v;
}

inline QSInt16 QSCALL AlertBox(QVDoc, QSInt16, const char *message, const char *, const char *, const char *, QSBool) {
  AlertTexts().push_back(message ? message : "");
  if (AlertAnswers().empty()) return 1;
  const QSInt16 answer = AlertAnswers().front();
  AlertAnswers().erase(AlertAnswers().begin());
  return answer;
}

#define DOCCMD_DIALOG(name, field)                       \
  inline QSInt16 QSCALL name(QVDoc doc, void *request) { \
    auto &f = TheDialogs().field;                        \
    return f ? f(doc, request) : (QSInt16)1;             \
  }
DOCCMD_DIALOG(CropDialog, crop)
DOCCMD_DIALOG(DeleteDialog, del)
DOCCMD_DIALOG(RotateDialog, rotate)
DOCCMD_DIALOG(ExtractDialog, extract)
DOCCMD_DIALOG(InsertDialog, insert)
DOCCMD_DIALOG(ReplaceDialog, replace)
#undef DOCCMD_DIALOG

inline QSInt16 QSCALL OpenFileDialog(void *request) {
  auto &f = TheDialogs().openFile;
  return f ? f(static_cast<QVFileDialogRequest *>(request)) : (QSInt16)1;
}

inline std::string PagesFile(const std::vector<std::pair<int, int>> &sizes, int rotate = 0,
                             const std::string &version = "1.4") {
  qstest::PdfBuilder b;
  b.version = version;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  int number = 3;
  for (auto [w, h] : sizes) {
    kids += std::to_string(number) + " 0 R ";
    b.Add(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                      "] /Rotate " + std::to_string(rotate) + " /Resources << >> >>");
    number++;
  }
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(sizes.size()) + " >>");
  return b.Build();
}

// A page's box in user space, whole points: left, bottom, right, top.
inline std::vector<int> PageBox(PDDoc pd, int page, bool crop) {
  QSFixedRect r{};
  PDPage p = PDDocAcquirePage(pd, page);
  crop ? PDPageGetCropBox(p, &r) : PDPageGetMediaBox(p, &r);
  PDPageRelease(p);
  auto points = [](QSFixed v) { return (int)((v + 0x8000) >> 16); };
  return {points(r.left), points(r.bottom), points(r.right), points(r.top)};
}

class DocCommandsTest : public qvtest::FakeApp {
 protected:
  qstest::TempFolder folder{"qvdoccmd"};
  QSMillisecondProc oldClock = nullptr;

  void SetUp() override {
    TheDialogs() = {};
    AlertTexts().clear();
    AlertAnswers().clear();
    PrepareFake();
    fake.alert.AlertBox = AlertBox;
    fake.dialog.CropPages = CropDialog;
    fake.dialog.DeletePages = DeleteDialog;
    fake.dialog.RotatePages = RotateDialog;
    fake.dialog.ExtractPages = ExtractDialog;
    fake.dialog.InsertPages = InsertDialog;
    fake.dialog.ReplacePages = ReplaceDialog;
    fake.dialog.OpenFile = OpenFileDialog;
    PDContentRegister();
    PDDocFontsRegister();
    oldClock = QSSetMillisecondProc(ClockProc);
    StartViewer();
  }
  void TearDown() override {
    FakeApp::TearDown();
    PDDocFontsWithdraw();
    QSSetMillisecondProc(oldClock);
  }
  // Every read moves the clock on by a tick: pauses end.
  static QSUns32 QSCALL ClockProc(void) {
    static QSUns32 ms = 16000;
    return ms += 16;
  }

  QVDoc Open(const std::string &path) { return qvtest::OpenInView(path, {.front = false}); }
};

}  // namespace doccmd

#endif
