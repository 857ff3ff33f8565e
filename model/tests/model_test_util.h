// Shared helpers of the model tests: the recorded calls of the neighbouring
// services, a started model per test, and PDF files written to a folder.
#ifndef MODEL_TEST_UTIL_H
#define MODEL_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include "model_priv.h"
#include "qs_atom.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace modeltest {

// Calls made to the recording fakes of the page-content and font
// procedures, in order.
std::vector<std::string> &Calls();
// Makes the fake encoding-table procedure answer false.
void FailEncodingTables(bool fail);
const PDContentProcs *FakeContentProcs();
const PDFontProcs *FakeFontProcs();

// Registers the recording fakes while it lives, then puts back what was
// registered before. The fake fonts map document byte 0x80 to host 0x95.
class FakeNeighbours {
 public:
  FakeNeighbours();
  ~FakeNeighbours();
  FakeNeighbours(const FakeNeighbours &) = delete;
  FakeNeighbours &operator=(const FakeNeighbours &) = delete;

 private:
  const PDContentProcs *oldContent_;
  const PDFontProcs *oldFonts_;
};

template <class F>
QSErrorCode Raised(F &&f) {
  return QSTry(std::forward<F>(f));
}

// Starts the support layer and the model for one test and shuts them down
// after it.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSSupportStartup();
    PDStartup();
    PDSetHostCodePage(1252, nullptr);
    Calls().clear();
  }
  void TearDown() override {
    PDShutdown();
    QSSupportShutdown();
  }
};

using qstest::TempFolder;

// A path of the default file system that goes away with the holder.
struct Path {
  QSPathName p;
  explicit Path(const std::string &name) : p(QSPathFromCString(name.c_str())) {}
  ~Path() { QSFileSysReleasePath(nullptr, p); }
  Path(const Path &) = delete;
  Path &operator=(const Path &) = delete;
};

// The shared PDF builder set for documents: object 1 is the Root, and a
// binary comment follows the header.
struct PdfFile : qstest::PdfBuilder {
  PdfFile() {
    root = 1;
    binaryComment = true;
  }

  // A catalog, a page tree with one page.
  static PdfFile OnePage() {
    PdfFile f;
    f.Add("<< /Type /Catalog /Pages 2 0 R >>");
    f.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    return f;
  }
};

// Opens a file of the default file system as a document.
inline PDDoc OpenPdf(const std::string &file, QSBool repair = 0) {
  Path p(file);
  return PDDocOpen(p.p, nullptr, nullptr, repair);
}

// A started model and a folder for the test's files.
class ModelFolderTest : public ModelTest {
 protected:
  TempFolder dir;
  // Writes the file into the folder under `name` and opens it.
  PDDoc Open(const PdfFile &f, const std::string &name = "doc.pdf") { return OpenPdf(dir.Write(name, f.Build())); }
};

}  // namespace modeltest

#endif
