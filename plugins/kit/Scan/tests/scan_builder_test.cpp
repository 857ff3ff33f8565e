// The page builder in the real host (the viewer on the recording
// platform) on page files made by real tools from a real picture, judged
// by qpdf, pdfimages and pdftotext.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "pd_catalog.h"
#include "pd_doc.h"
#include "pd_save.h"
#include "qs_filesys.h"
#include "qs_plugin_host.h"
#include "toolkit_test_util.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "fake_app.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_shell.h"
#include "scan_loop.h"
#include "sweeper.h"

namespace {

const char kPicture[] = "/usr/lib/libreoffice/share/gallery/flower.gif";
const char kReadOnly[] = "Your permissions for this document do not allow scanning.";

std::vector<std::string> gDeleted;
bool RecordDelete(const char *path) {
  gDeleted.push_back(path);
  return std::remove(path) == 0;
}

// The strings the plug-in loads here (the resource file holds them on
// Windows).
bool LoadString(void *, QSInt32 id, char *buffer, QSInt32 size) {
  const char *text = id == 0    ? "ENU"
                     : id == 21 ? kReadOnly
                     : id == 23 ? "Quillon Sca&n..."
                     : id == 24 ? "Sca&n..."
                                : nullptr;
  if (!text) return false;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
  return true;
}

class ScanBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_ = PlugInKitDefaultSystem();
    sys_.loadString = LoadString;
    PlugInKitSetSystem(&sys_);
    platform_ = ScanDefaultPlatform();
    platform_.deleteFile = RecordDelete;
    ScanSetPlatform(&platform_);
    gDeleted.clear();
    // Document windows of the recording platform.
    host_.fake.docWindowTypes[0].name = "fake default";
    host_.fake.docWindowTypes[1].name = "fake external";
    host_.fake.windowClasses[0].NewRootView = qvtest::NewDocRoot;
    ASSERT_TRUE(host_.Start({{"sweeper32.qpi", SweeperPlugInMain}}));
    // The host here has no menus: without "Close" init fails and the
    // plug-in is unloaded, after the handshake gave it the host's tables
    // (the program's own menus are met under Wine).
    ASSERT_EQ(host_.failures.size(), 1u);
    ASSERT_EQ(host_.failures[0].phase, QSExtPhaseInit);
  }
  void TearDown() override {
    host_.Stop();
    ScanSetPlatform(nullptr);
    PlugInKitSetSystem(nullptr);
  }

  // Page files of the picture at widths 100, 101, ... (so pdfimages tells
  // them apart), each a one-page PDF of img2pdf; the list as the loop
  // makes it.
  bool MakePages(int n, std::string *list) {
    for (int i = 0; i < n; ++i) {
      const std::string path = folder_.Path("page" + std::to_string(i) + ".pdf");
      const std::string cmd = "giftopnm " + qstest::ShellQuote(kPicture) + " 2>/dev/null | pamscale -width " +
                              std::to_string(100 + i) + " | pnmtopng | img2pdf -o " + qstest::ShellQuote(path);
      if (qstest::RunCommand(cmd) != 0) return false;
      list->append(path).push_back('\0');
    }
    list->push_back('\0');
    return true;
  }
  std::string Save(PDDoc doc) {
    const std::string out = folder_.Path("out.pdf");
    QSPathName path = QSPathFromCString(out.c_str());
    PDDocSave(doc, PDSaveFull, path, QSGetDefaultFileSys(), nullptr, nullptr);
    QSFileSysReleasePath(QSGetDefaultFileSys(), path);
    return out;
  }
  // The widths of the images of each page, as pdfimages lists them.
  std::vector<int> ImageWidths(const std::string &pdf) {
    std::istringstream in(qstest::CommandOutput("pdfimages -list " + qstest::ShellQuote(pdf)));
    std::string line;
    std::vector<int> widths;
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      int page = 0, num = 0, width = 0;
      std::string type;
      f >> page >> num >> type >> width;
      widths.push_back(width);
    }
    return widths;
  }

  PlugInKitSystem sys_{};
  ScanPlatform platform_{};
  qstest::PlugInHost host_;
  qstest::TempFolder folder_{"sweeper"};
};

TEST_F(ScanBuilder, NewDocumentTakesThePagesInScanOrTurnedOrder) {
  QS_REQUIRE(qstest::ReadWholeFile(kPicture).size() > 0, "LibreOffice's gallery picture flower.gif");
  for (const char *tool : {"giftopnm", "pamscale", "pnmtopng", "img2pdf", "pdfimages"}) QS_REQUIRE_TOOL(tool);
  struct Case {
    int files;
    bool reorder;
    std::vector<int> widths;
  } const cases[] = {
      {4, true, {100, 103, 101, 102}},
      {5, true, {100, 104, 101, 103, 102}},
      {3, false, {100, 101, 102}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.files);
    std::string list;
    ASSERT_TRUE(MakePages(c.files, &list));
    ASSERT_EQ(QVAppGetNumDocs(), 0);
    ScanMakePDFFile(nullptr, list.c_str(), c.reorder);
    ASSERT_EQ(QVAppGetNumDocs(), 1);
    QVDoc doc = nullptr;
    QVAppEnumDocs(
        [](QVDoc d, void *found) -> QSBool {
          *static_cast<QVDoc *>(found) = d;
          return 1;
        },
        &doc);
    ASSERT_NE(doc, nullptr) << "the new document is open";
    char name[100] = "";
    EXPECT_TRUE(QVDocHasTempTitle(doc));
    QVDocGetName(doc, name, sizeof name);
    EXPECT_STREQ(name, "Untitled.PDF");
    PDDoc pd = QVDocGetPDDoc(doc);
    char info[100] = "";
    PDDocGetInfo(pd, "Creator", info, sizeof info);
    EXPECT_STREQ(info, kScanCreator);
    PDDocGetInfo(pd, "Producer", info, sizeof info);
    EXPECT_STREQ(info, kScanCreator);
    const std::string saved = Save(pd);
    EXPECT_TRUE(qstest::QpdfAccepts(saved));
    EXPECT_EQ(ImageWidths(saved), c.widths);
    ScanDeleteFiles(list.c_str());
    EXPECT_EQ(gDeleted.size(), static_cast<size_t>(c.files));
    for (const std::string &p : gDeleted) EXPECT_TRUE(qstest::ReadWholeFile(p).empty()) << p;
    gDeleted.clear();
    QVDocClose(doc, 1);
  }
}

TEST_F(ScanBuilder, ActiveDocumentOfSevenPagesGetsPagesEightToTen) {
  QS_REQUIRE(qstest::ReadWholeFile(kPicture).size() > 0, "LibreOffice's gallery picture flower.gif");
  for (const char *tool : {"giftopnm", "pamscale", "pnmtopng", "img2pdf", "pdfimages", "gs"}) QS_REQUIRE_TOOL(tool);
  // Seven pages of text, made by ghostscript (its Producer set, no Creator).
  const std::string seven = folder_.Path("seven.pdf");
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + qstest::ShellQuote(seven) +
                               " -c '1 1 7 { /Helvetica 20 selectfont 72 700 moveto 3 string cvs show showpage } for'"),
            0);
  QSPathName path = QSPathFromCString(seven.c_str());
  QVDoc doc = QVDocOpenFromPDDoc(PDDocOpen(path, QSGetDefaultFileSys(), nullptr, 0), nullptr);
  QSFileSysReleasePath(QSGetDefaultFileSys(), path);
  ASSERT_NE(doc, nullptr);
  // The recording platform makes no window active: it names the document.
  host_.fake.answers["Shell.GetActiveDocFallback"] = reinterpret_cast<std::intptr_t>(doc);
  ASSERT_EQ(QVAppGetActiveDoc(), doc);
  PDDoc pd = QVDocGetPDDoc(doc);

  std::string list;
  ASSERT_TRUE(MakePages(3, &list));
  QVPageView view = QVDocGetPageView(doc);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(QVPageViewGetPageNum(view), 0);
  ScanMakePDFFile(nullptr, list.c_str(), false);
  EXPECT_EQ(QVAppGetNumDocs(), 1) << "no new document";
  EXPECT_EQ(PDDocGetNumPages(pd), 10);
  EXPECT_EQ(QVPageViewGetPageNum(view), 7) << "the view goes to the first scanned page";
  char info[100] = "";
  PDDocGetInfo(pd, "Creator", info, sizeof info);
  EXPECT_STREQ(info, kScanCreator) << "Creator was missing";
  // The whole-file insertion brings the page files' Info along (img2pdf
  // writes a Producer and no Creator): an entry already there is kept.
  PDDocGetInfo(pd, "Producer", info, sizeof info);
  EXPECT_STRNE(info, kScanCreator) << "Producer was there";
  EXPECT_STRNE(info, "");
  const std::string saved = Save(pd);
  EXPECT_TRUE(qstest::QpdfAccepts(saved));
  EXPECT_EQ(ImageWidths(saved), (std::vector<int>{100, 101, 102}));
  EXPECT_EQ(qstest::CommandOutput("pdftotext -f 7 -l 7 " + qstest::ShellQuote(saved) + " - | head -1"), "7\n");
  QVDocClose(doc, 1);
}

// The Scan command's check of the active document: a file that forbids
// changes (qpdf's encryption with modify=n, opened without a password)
// shows string 21; the same file unprotected, or no document, passes.
TEST_F(ScanBuilder, ProtectedDocumentRefusesScanningWithString21) {
  for (const char *tool : {"gs", "qpdf"}) QS_REQUIRE_TOOL(tool);
  const std::string plain = folder_.Path("plain.pdf"), locked = folder_.Path("locked.pdf");
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + qstest::ShellQuote(plain) +
                               " -c '/Helvetica 20 selectfont 72 700 moveto (locked) show showpage'"),
            0);
  ASSERT_EQ(qstest::RunCommand("qpdf --allow-weak-crypto --encrypt '' owner 40 --modify=n -- " +
                               qstest::ShellQuote(plain) + " " + qstest::ShellQuote(locked)),
            0);
  const auto alerts = [&] {
    std::vector<std::string> shown;
    for (const std::string &call : host_.fake.CallsTo("Alert."))
      if (call.find(kReadOnly) != std::string::npos) shown.push_back(call);
    return shown.size();
  };
  EXPECT_TRUE(ScanDocumentAllowsScan(nullptr));
  struct Case {
    const std::string *file;
    bool allowed;
  } cases[] = {{&plain, true}, {&locked, false}};
  for (const Case &c : cases) {
    QVDoc doc = qvtest::OpenInView(*c.file);
    ASSERT_NE(doc, nullptr) << *c.file;
    const size_t before = alerts();
    EXPECT_EQ(ScanDocumentAllowsScan(doc), c.allowed) << *c.file;
    EXPECT_EQ(alerts() - before, c.allowed ? 0u : 1u) << *c.file;
    QVDocClose(doc, 1);
  }
}

TEST_F(ScanBuilder, ErrorsAreComparedWhole) {
  EXPECT_EQ(ScanBuildErrorString(QSErrNoMemory), 18);
  EXPECT_EQ(ScanBuildErrorString(PDErrNoDiskSpace), 17);
  EXPECT_EQ(ScanBuildErrorString(PDErrLowMemory), 17);
  EXPECT_EQ(ScanBuildErrorString(0x15), 16);
  EXPECT_EQ(ScanBuildErrorString(0x25), 16);
}

}  // namespace
