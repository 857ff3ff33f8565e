// Every draw of a page leaves the port's save depth as it found it: drawn
// whole, cancelled at any question, drawn in slices to the end, or failed,
// over every page of files made by outside tools and over damaged copies.
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>

#include "content_test_util.h"
#include "dev_device.h"
#include "logging_port.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_page_content.h"
#include "pd_services.h"
#include "qs_filesys.h"
#include "qs_time.h"

namespace contenttest {
namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(QS_SOURCE_DIR) + "/content/tests/fixtures";

// A clock that moves on a second at every look, so that every slice ends
// at its first look at the deadline.
QSUns32 gNow = 0;
QSUns32 QSCALL RacingClock() { return gNow += 1000; }

struct Counter {
  int calls = 0;
  int cancelAt = 0;  // the question answered yes; 0: never
};
QSBool QSCALL CancelAtCount(void *data) {
  auto *c = static_cast<Counter *>(data);
  return ++c->calls == c->cancelAt ? 1 : 0;
}
QSBool QSCALL YieldAlways(void *) { return 1; }

// A rendering port on a 24-bit memory device of 48 by 48 pixels, with a
// matrix that maps a page of 612 points onto it.
struct Target {
  std::vector<uint8_t> pixels;
  DevFrame frame{};
  DevRecord dev{};
  GPort *port = nullptr;
  Target() {
    pixels.assign(48 * 48 * 3, 0x80);
    frame.right = frame.bottom = 48, frame.rowBytes = 48 * 3;
    frame.colourKind = 1, frame.depth = 24;
    frame.base = pixels.data();
    EXPECT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", LoggingPortHeap(), &frame, nullptr));
    port = GPortCreate(LoggingPortHeap(), 0, nullptr, &dev);
    EXPECT_NE(port, nullptr);
    const QSFixed s = (QSFixed)((int64_t)48 * 0x10000 / 612);
    const QSFixed pm[6] = {s, 0, 0, -s, 0, 48 << 16};
    GPortSetMatrix(port, pm, 0);
  }
  ~Target() {
    GPortDestroy(port);
    DevClose(&dev);
  }
};

class PageSaveDepth : public ToolMadeFilesTest<PageSaveDepth> {
 public:
  static constexpr const char *kFolderTag = "qs_depth";
  static constexpr const char *kTools[] = {"gs",       "pdftocairo", "soffice",   "python3", "img2pdf",
                                           "tiff2pdf", "tiffcp",     "pnmtotiff", "cjpeg"};
  static std::string MakeCommand(const std::string &dir) {
    return "bash " + kFixtures + "/make_depth_pdfs.sh " + dir + " >/dev/null 2>&1";
  }

 protected:
  void SetUp() override {
    ToolMadeFilesTest::SetUp();
    if (!started_) return;
    // The operators' own actions, in place of the suite's spies.
    for (QSInt16 r = 1; r <= PDOpRowCount; ++r) PDContentSetAction(r, PDContentDefaultAction(r));
    // Page records give their contents back when their document closes.
    PDContentRegister();
    ASSERT_TRUE(DevLibraryStart());
    PDSetDisplayLargeImages(1);  // large images are streamed, not boxed
    oldClock_ = QSSetMillisecondProc(RacingClock);
  }
  void TearDown() override {
    if (started_) {
      QSSetMillisecondProc(oldClock_);
      DevLibraryEnd();
      PDSetContentProcs(nullptr);
    }
    ToolMadeFilesTest::TearDown();
  }

  static std::vector<std::string> Files() {
    std::vector<std::string> out;
    for (const char *f : {"content/gs.pdf", "content/cairo.pdf", "content/office.pdf", "images/gen.pdf",
                          "images/img2pdf.pdf", "images/tiff.pdf", "images/gs.pdf", "big.pdf"})
      out.push_back((Dir() / f).string());
    return out;
  }

  // Calls f with each page of the file that opens (repairing); answers the
  // number of pages.
  int EachPage(const std::string &path, const std::function<void(QSInt32, PDPage)> &f) {
    QSPathName p = QSPathFromCString(path.c_str());
    PDDoc doc = nullptr;
    QSErrorCode err = Raised([&] { doc = PDDocOpen(p, nullptr, nullptr, 1); });
    QSFileSysReleasePath(nullptr, p);
    if (err) return 0;
    QSInt32 pages = 0;
    QSTryIgnore([&] { pages = PDDocGetNumPages(doc); });
    for (QSInt32 i = 0; i < pages; ++i) {
      PDPage page = nullptr;
      if (Raised([&] { page = PDDocAcquirePage(doc, i); })) continue;
      f(i, page);
      PDPageRelease(page);
    }
    PDDocRelease(doc);
    return pages;
  }

  // Draws the page every way on fresh ports; each draw must leave its
  // port's save depth where it was. Answers how many draws ran.
  int DrawEveryWay(PDPage page, bool damaged) {
    int draws = 0;
    auto check = [&](const char *how, int n, const std::function<void(GPort *)> &draw) {
      SCOPED_TRACE(std::string(how) + " " + std::to_string(n));
      Target t;
      const QSInt32 before = GPortGetSaveDepth(t.port);
      QSErrorCode err = Raised([&] { draw(t.port); });
      if (!damaged) {
        EXPECT_EQ(Hex(err), Hex(0));
      }
      EXPECT_EQ(GPortGetSaveDepth(t.port), before);
      ++draws;
    };
    const QSUns32 flags = PDDrawErase | PDDrawAnnots;
    check("whole", 0, [&](GPort *port) {
      PDPageDrawContentsToDevice(page, port, nullptr, 0x10000, flags, nullptr, nullptr, nullptr);
    });
    // Cancelled at each question in turn, until a draw asks fewer.
    for (int at = 1; at <= 40; ++at) {
      Counter c{0, at};
      check("cancelled at question", at, [&](GPort *port) {
        PDPageDrawContentsToDevice(page, port, nullptr, 0x10000, flags, nullptr, CancelAtCount, &c);
      });
      if (c.calls < at) break;
    }
    // In the smallest slices, to the end.
    check("sliced", 0, [&](GPort *port) {
      PDContent content = PDPageAcquireContent(page);
      PDContentResetMachine(content);  // a sliced draw goes on from where the last one stopped
      QSErrorCode err = Raised([&] {
        bool done = false;
        for (int slice = 0; slice < 100000 && !done; ++slice)
          done = PDContentDrawToDevice(content, port, nullptr, 0x10000, PDDrawErase, 1, nullptr, nullptr, nullptr,
                                       YieldAlways, nullptr) != 0;
        EXPECT_TRUE(done);
      });
      PDContentRelease(content);
      QSRaiseIfError(err);
    });
    // Sliced, then cancelled in a later slice.
    for (int at = 1; at <= 12; ++at) {
      Counter c{0, at};
      check("sliced and cancelled at question", at, [&](GPort *port) {
        PDContent content = PDPageAcquireContent(page);
        PDContentResetMachine(content);
        QSErrorCode err = Raised([&] {
          bool done = false;
          for (int slice = 0; slice < 100000 && !done && c.calls < at; ++slice)
            done = PDContentDrawToDevice(content, port, nullptr, 0x10000, PDDrawErase, 1, nullptr, CancelAtCount, &c,
                                         YieldAlways, nullptr) != 0;
        });
        PDContentRelease(content);
        QSRaiseIfError(err);
      });
      if (c.calls < at) break;
    }
    return draws;
  }

  QSMillisecondProc oldClock_ = nullptr;
};

TEST_F(PageSaveDepth, EveryDrawOfAToolMadePageLeavesThePortsSaveDepth) {
  int pages = 0;
  for (const std::string &file : Files()) {
    SCOPED_TRACE(file);
    pages += EachPage(file, [&](QSInt32 index, PDPage page) {
      SCOPED_TRACE("page " + std::to_string(index + 1));
      DrawEveryWay(page, false);
    });
  }
  EXPECT_GE(pages, 12);
}

TEST_F(PageSaveDepth, EveryDrawOfADamagedCopyLeavesThePortsSaveDepth) {
  std::mt19937 rng(4321);
  for (const std::string &file : Files()) {
    SCOPED_TRACE(file);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Boxes of a kind no reader expects: a string, a name, a short array,
    // arrays with a damaged word or a string among the numbers.
    std::vector<std::string> copies;
    for (const char *box : {"(0 0 612 792)", "/Letter", "[0 0 612]", "[0 0 6x2 792]", "[0 (0) 612 792]"}) {
      std::string c = bytes;
      for (const char *key : {"/MediaBox", "/CropBox"}) {
        size_t at = c.find(key);
        if (at == std::string::npos) continue;
        size_t open = c.find('[', at), close = c.find(']', open);
        if (open == std::string::npos || close == std::string::npos || open > at + 12) continue;
        c.replace(open, close - open + 1, box);
      }
      copies.push_back(c);
    }
    for (int round = 0; round < 6; ++round) {
      std::string c = bytes;
      if (round % 3 == 0) c.resize(c.size() * (size_t)(8 + round) / 16);
      for (int k = 0; k < 1 + round * 3; ++k) c[rng() % c.size()] = (char)(rng() % 256);
      copies.push_back(c);
    }
    for (size_t i = 0; i < copies.size(); ++i) {
      SCOPED_TRACE("copy " + std::to_string(i));
      const fs::path path = Dir() / "damaged.pdf";
      std::ofstream(path, std::ios::binary) << copies[i];
      EachPage(path.string(), [&](QSInt32 index, PDPage page) {
        SCOPED_TRACE("page " + std::to_string(index + 1));
        DrawEveryWay(page, true);
      });
    }
  }
}

}  // namespace
}  // namespace contenttest
