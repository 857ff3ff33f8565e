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

// A folder of its own under the temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("qs_model_" + std::to_string(std::random_device{}()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string Write(const std::string &name, const std::string &bytes) const {
    std::string p = (path_ / name).string();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string Path(const std::string &name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A path of the default file system that goes away with the holder.
struct Path {
  QSPathName p;
  explicit Path(const std::string &name) : p(QSPathFromCString(name.c_str())) {}
  ~Path() { QSFileSysReleasePath(nullptr, p); }
  Path(const Path &) = delete;
  Path &operator=(const Path &) = delete;
};

// Writes a PDF file from object bodies numbered from 1, with one
// cross-reference section and a trailer naming object 1 as Root.
struct PdfFile {
  std::string version = "1.4";
  std::vector<std::string> bodies;
  std::string trailerExtra;

  int Add(const std::string &body) {
    bodies.push_back(body);
    return (int)bodies.size();
  }

  std::string Build() const {
    std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f\r\n";
    for (size_t o : offsets) {
      char line[32];
      std::snprintf(line, sizeof line, "%010lu 00000 n\r\n", (unsigned long)o);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R " + trailerExtra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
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

}  // namespace modeltest

#endif
