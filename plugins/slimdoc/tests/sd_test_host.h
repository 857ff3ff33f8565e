// The fixture of slimdoc's tests: the host started in process with
// slimdoc32 joined through its entry (so that every save passes its hook),
// the preferred filter reset, and helpers that write small PDF files from
// their objects, read streams whole and ask qpdf and pdftoppm about files.
#ifndef SD_TEST_HOST_H
#define SD_TEST_HOST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lym_doc.h"
#include "lym_obj.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_save.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_plugin_host.h"
#include "qs_stream_kinds.h"
#include "qs_test_docs.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "slimdoc.h"

namespace sdtest {

inline QSAtom A(const char *text) { return QSAtomFromString(text); }

// A PDF file of the objects (numbered from 1; object 1 the catalog), its
// header marked binary.
inline std::string MakePdf(const std::vector<std::string> &objects) {
  return qstest::PdfOfObjects(objects, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}
using qstest::StreamObject;

// Pages (objects 3 on) over the given contents and resources; the pages'
// own objects follow the page objects in the order the caller lists them.
struct PageSpec {
  std::string contents;   // the value of Contents ("5 0 R", "[5 0 R 6 0 R]")
  std::string resources;  // the value of Resources, or empty
};
inline std::vector<std::string> PageTree(const std::vector<PageSpec> &pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(i + 3) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (const PageSpec &p : pages)
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + p.contents +
                      (p.resources.empty() ? "" : " /Resources " + p.resources) + " >>");
  return objects;
}

using qstest::ReadAll;
// A stream's decoded data.
inline std::string Decoded(LymObj stream) { return ReadAll(LymStreamOpenData(stream, 2)); }

inline PDDoc Open(const std::string &file) { return qstest::OpenDocument(file); }

// Saves through the current save entry (the hook) with the flags, the
// progress monitor and a cancel procedure.
inline QSErrorCode Save(PDDoc doc, const std::string &file, PDSaveFlags flags, PDProgressMonitor monitor = nullptr,
                        LymCancelProc cancel = nullptr, void *cancelData = nullptr) {
  QSPathName p = QSPathFromCString(file.c_str());
  PDSaveParamsRec params{};
  params.size = sizeof params;
  params.flags = flags;
  params.path = p;
  params.monitor = monitor;
  params.cancelProc = cancel;
  params.cancelData = cancelData;
  const QSErrorCode err = QSTry([&] { PDDocCallSaveWithParams(doc, &params); });
  QSFileSysReleasePath(nullptr, p);
  return err;
}

// Page i's Contents.
inline LymObj Contents(PDDoc doc, QSInt32 i) {
  PDPage page = PDDocAcquirePage(doc, i);
  LymObj c = LymDictGetValue(PDPageGetLymObj(page), A("Contents"));
  PDPageRelease(page);
  return c;
}
// The decoded data of each stream of page i's Contents.
inline std::vector<std::string> Pieces(PDDoc doc, QSInt32 i) {
  LymObj c = Contents(doc, i);
  std::vector<std::string> out;
  if (LymObjGetType(c) == LymTypeArray) {
    for (QSInt32 k = 0; k < LymArrayGetLength(c); ++k) out.push_back(Decoded(LymArrayGetElem(c, k)));
  } else if (LymObjGetType(c) == LymTypeStream) {
    out.push_back(Decoded(c));
  }
  return out;
}
inline std::string Joined(const std::vector<std::string> &pieces) {
  std::string out;
  for (const std::string &p : pieces) out += p;
  return out;
}

// The pages of file as pdftoppm draws them.
inline std::string Pixels(const std::string &file, const std::string &options = "-r 36") {
  return qstest::CommandOutput("pdftoppm " + options + " " + qstest::ShellQuote(file));
}
// How many times text occurs in qpdf's JSON description of file.
inline int JsonCount(const std::string &file, const std::string &text) {
  const std::string json = qstest::CommandOutput("qpdf --json " + qstest::ShellQuote(file));
  int n = 0;
  for (size_t at = json.find(text); at != std::string::npos; at = json.find(text, at + 1)) ++n;
  return n;
}

class SlimDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Start({{"slimdoc32.qpi", SlimDocPlugInMain}}));
    ASSERT_TRUE(host.failures.empty());
    SlimDocSetPreferFlate(0);
    depth_ = QSExceptionFrameDepth();
  }
  void TearDown() override {
    EXPECT_EQ(QSExceptionFrameDepth(), depth_) << "a frame was left pushed";
    host.Stop();
  }
  // The code raised inside body, 0 when none.
  template <class F>
  static QSErrorCode Raised(F &&f) {
    return QSTry(std::forward<F>(f));
  }

  qstest::PlugInHost host;
  qstest::TempFolder dir{"slimdoc"};

 private:
  QSInt32 depth_ = 0;
};

}  // namespace sdtest

#endif
