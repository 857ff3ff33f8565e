// Images made by outside tools (img2pdf, tiff2pdf, Ghostscript and the
// fixture generator) reach the port with the samples pdfimages extracts
// from the same files; damaged copies never crash.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "image_test_util.h"
#include "page_render_util.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_image.h"
#include "pd_page.h"
#include "pd_services.h"
#include "qs_test_tools.h"

namespace contenttest {
namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(QS_SOURCE_DIR) + "/content/tests/fixtures";

struct Extracted {
  std::string name;
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> samples;
};

// pdfimages -tiff, read back through the fixture script.
std::vector<Extracted> Extract(const std::string &pdf, const fs::path &dir) {
  std::string root = (dir / "x").string();
  std::string out;
  qstest::RunCommand("pdfimages -tiff " + qstest::ShellQuote(pdf) + " " + qstest::ShellQuote(root));
  qstest::RunCommand("/usr/bin/python3 " + kFixtures + "/tiff_samples.py " + qstest::ShellQuote(root) + "-*.tif", &out);
  for (const auto &e : fs::directory_iterator(dir))
    if (e.path().extension() == ".tif") fs::remove(e.path());
  std::vector<Extracted> list;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream head(line);
    Extracted x;
    if (!(head >> x.name >> x.width >> x.height >> x.components)) continue;
    for (int y = 0; y < x.height && std::getline(in, line); ++y)
      for (size_t i = 0; i + 1 < line.size(); i += 2)
        x.samples.push_back((uint8_t)std::stoi(line.substr(i, 2), nullptr, 16));
    list.push_back(std::move(x));
  }
  return list;
}

// The "enc" column of pdfimages -list, image by image.
std::vector<std::string> Encodings(const std::string &pdf) {
  std::string out;
  qstest::RunCommand("pdfimages -list " + qstest::ShellQuote(pdf), &out);
  std::vector<std::string> list;
  std::istringstream in(out);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string page, num, type, w, h, color, comp, bpc, enc;
    if (f >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc) list.push_back(enc);
  }
  return list;
}

std::string Hexes(const std::vector<uint8_t> &v, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n && i < v.size(); ++i) {
    std::snprintf(b, sizeof b, "%02x", v[i]);
    s += b;
  }
  return s;
}

class RealImages : public ToolMadeFilesTest<RealImages> {
 public:
  static constexpr const char *kFolderTag = "qs_images";
  static constexpr const char *kTools[] = {"python3",   "img2pdf", "tiff2pdf", "tiffcp",
                                           "pnmtotiff", "cjpeg",   "gs",       "pdfimages"};
  static std::string MakeCommand(const std::string &dir) {
    return "/usr/bin/python3 " + kFixtures + "/make_image_pdfs.py " + dir + " >/dev/null 2>&1";
  }

 protected:
  void SetUp() override {
    ToolMadeFilesTest::SetUp();
    if (!started_) return;
    InstallRealActions();
    CapturePort(logPort_, &cap_);
  }
  void TearDown() override {
    if (started_) UncapturePort(logPort_);
    ToolMadeFilesTest::TearDown();
  }

  // Opens the file, repairing; answers the open error.
  static QSErrorCode OpenFile(const std::string &path, PDDoc *doc) { return pagerender::OpenFile(path, true, doc); }

  // Draws every page of the file; answers the open error.
  QSErrorCode DrawFile(const std::string &path, std::vector<QSErrorCode> *runErrors) {
    return pagerender::EachPage(path, [&](QSInt32, PDPage page) { DrawPage(page, runErrors); });
  }

  void DrawDoc(PDDoc doc, std::vector<QSErrorCode> *runErrors) {
    pagerender::EachPageOf(doc, [&](QSInt32, PDPage page) { DrawPage(page, runErrors); });
  }

  void DrawPage(PDPage page, std::vector<QSErrorCode> *runErrors) {
    const QSErrorCode e = RunOnce(PDPageGetLymObj(page));
    if (runErrors) runErrors->push_back(e);
  }

  PortCapture cap_;
};

TEST_F(RealImages, SamplesAtThePortAreThoseThatPdfimagesExtracts) {
  for (const char *file : {"gen.pdf", "img2pdf.pdf", "tiff.pdf", "gs.pdf"}) {
    SCOPED_TRACE(file);
    std::string path = (Dir() / file).string();
    cap_.images.clear();
    TheLog().Clear();
    std::vector<QSErrorCode> errors;
    ASSERT_EQ(Hex(DrawFile(path, &errors)), Hex(0));
    for (QSErrorCode e : errors) EXPECT_EQ(Hex(e), Hex(0));
    EXPECT_EQ(TheLog().warnings, std::vector<std::string>{});
    fs::path scratch = Dir() / (std::string(file) + ".x");
    fs::create_directories(scratch);
    std::vector<Extracted> expected = Extract(path, scratch);
    std::vector<std::string> encodings = Encodings(path);
    ASSERT_GE(expected.size(), 5u);
    ASSERT_EQ(cap_.images.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const Extracted &x = expected[i];
      const CapturedImage &c = cap_.images[i];
      SCOPED_TRACE(x.name);
      ASSERT_TRUE(c.Complete());
      EXPECT_EQ(c.width, x.width);
      EXPECT_EQ(c.height, x.height);
      int comps = 0;
      std::vector<uint8_t> got = c.Pixels(&comps);
      ASSERT_EQ(comps, x.components);
      ASSERT_EQ(got.size(), x.samples.size());
      // Baseline JPEG decoders may differ by rounding; the rest is exact
      // but for tint transforms evaluated in another precision (one step).
      int worst = 0;
      double sum = 0;
      for (size_t k = 0; k < got.size(); ++k) {
        int d = std::abs((int)got[k] - (int)x.samples[k]);
        worst = std::max(worst, d);
        sum += d;
      }
      double mean = sum / (double)got.size();
      bool jpeg = i < encodings.size() && encodings[i] == "jpeg";
      EXPECT_LE(worst, jpeg ? 24 : 1) << "mean " << mean << " first row " << Hexes(got, (size_t)x.width * comps)
                                      << " wanted " << Hexes(x.samples, (size_t)x.width * comps);
      EXPECT_LE(mean, jpeg ? 1.5 : 0.5) << "worst " << worst;
    }
  }
}

TEST_F(RealImages, DamagedFilesNeverCrash) {
  std::mt19937 rng(77);
  for (const char *file : {"gen.pdf", "img2pdf.pdf", "tiff.pdf", "gs.pdf", "gs-inline.pdf"}) {
    SCOPED_TRACE(file);
    std::ifstream in(Dir() / file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int round = 0; round < 12; ++round) {
      std::string damaged = bytes;
      if (round % 3 == 0) damaged.resize(damaged.size() * (size_t)(3 + round) / 16);
      for (int k = 0; k < 1 + round * 4; ++k) damaged[rng() % damaged.size()] = (char)(rng() % 256);
      fs::path cut = Dir() / ("damaged_" + std::string(file));
      std::ofstream(cut, std::ios::binary) << damaged;
      cap_.images.clear();
      std::vector<QSErrorCode> errors;
      DrawFile(cut.string(), &errors);
      bool clean = true;
      for (QSErrorCode e : errors) {
        QSUns32 system = QSErrorSystemOf(e);
        EXPECT_TRUE(e == 0 || system == QSErrSysContent || system == QSErrSysObjects || system == QSErrSysFileFormat ||
                    system == QSErrSysModel || e == QSErrArrayTooBig)
            << Hex(e);
        clean = clean && e == 0;
      }
      // Runs that end normally leave the port as they found it, whatever
      // became of their images or of `q` that damage left unmatched.
      if (clean) {
        EXPECT_EQ(cap_.depth, 0);
      }
      cap_.depth = 0;
    }
  }
}

// pdfwrite's defaults make the small pictures inline images (fax data with
// its end-of-block code, PNG predictor rows cut short): the page draws
// whole, and each picture reaches the port with the samples it has as an
// image XObject.
TEST_F(RealImages, InlineImagesFromGhostscriptMatchTheSamePicturesAsXObjects) {
  std::vector<std::vector<uint8_t>> pictures[2];
  const char *files[2] = {"gs.pdf", "gs-inline.pdf"};
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(files[f]);
    cap_.images.clear();
    TheLog().Clear();
    std::vector<QSErrorCode> errors;
    ASSERT_EQ(Hex(DrawFile((Dir() / files[f]).string(), &errors)), Hex(0));
    for (QSErrorCode e : errors) EXPECT_EQ(Hex(e), Hex(0));
    EXPECT_EQ(TheLog().warnings, std::vector<std::string>{});
    for (const CapturedImage &c : cap_.images) {
      EXPECT_TRUE(c.Complete());
      int comps = 0;
      pictures[f].push_back(c.Pixels(&comps));
    }
  }
  ASSERT_EQ(pictures[1].size(), pictures[0].size());
  EXPECT_GE(pictures[0].size(), 7u);
  for (size_t i = 0; i < pictures[0].size(); ++i) EXPECT_TRUE(pictures[1][i] == pictures[0][i]) << "picture " << i;
}

// The program's image cache holds the samples of both documents' images;
// closing one takes its entries out and leaves the other's.
TEST_F(RealImages, ClosingADocumentTakesItsImagesOutOfTheImageCache) {
  PDImageCache cache = PDImageCacheGetShared();
  ASSERT_NE(cache, nullptr);
  // img2pdf files of two gray pictures each, large enough to be streamed
  // through the cache rather than read whole into the content.
  auto make = [&](const std::string &name, int seed) {
    std::string pictures;
    for (int k = 0; k < 2; ++k) {
      std::string pgm = "P5\n300 200\n255\n";
      for (int i = 0; i < 300 * 200; ++i) pgm += (char)((i * 7 + seed * 13 + k * 5 + i / 300) % 256);
      const fs::path picture = Dir() / (name + std::to_string(k) + ".pgm");
      std::ofstream(picture, std::ios::binary) << pgm;
      pictures += " " + qstest::ShellQuote(picture.string());
    }
    const std::string pdf = (Dir() / (name + ".pdf")).string();
    EXPECT_EQ(qstest::RunCommand("img2pdf -o " + qstest::ShellQuote(pdf) + pictures), 0);
    return pdf;
  };
  // The model tells page content of a closing document through the
  // procedures page content registers (this suite starts it directly).
  struct Registered {
    Registered() { PDContentRegister(); }
    ~Registered() { PDSetContentProcs(nullptr); }
  } registered;
  const QSInt32 before = PDImageCacheCount(cache);
  PDDoc first = nullptr, second = nullptr;
  ASSERT_EQ(Hex(OpenFile(make("cached1", 1), &first)), Hex(0));
  ASSERT_EQ(Hex(OpenFile(make("cached2", 2), &second)), Hex(0));
  DrawDoc(second, nullptr);
  EXPECT_EQ(PDImageCacheCount(cache), before + 2);
  DrawDoc(first, nullptr);
  EXPECT_EQ(PDImageCacheCount(cache), before + 4);
  PDDocRelease(first);
  EXPECT_EQ(PDImageCacheCount(cache), before + 2);
  // The other document's entries are still found: drawing it adds nothing.
  DrawDoc(second, nullptr);
  EXPECT_EQ(PDImageCacheCount(cache), before + 2);
  PDDocRelease(second);
  EXPECT_EQ(PDImageCacheCount(cache), before);
}

}  // namespace
}  // namespace contenttest
