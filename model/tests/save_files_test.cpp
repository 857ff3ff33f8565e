// Saving files in the shapes real producers write, and real files, with and
// without dropping unreachable objects; the copies are judged by qpdf,
// pdfinfo and pdftotext against the originals.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "model_test_util.h"
#include "pd_page.h"
#include "pd_save.h"

using namespace modeltest;

#ifndef _WIN32

namespace {

// The tools the judgement needs (required in CI).
#define NEED_TOOLS() \
  for (const char *tool : {"qpdf", "pdfinfo", "pdftotext", "python3"}) QS_REQUIRE_TOOL(tool)

std::string Pages(const std::string &file) {
  std::string info = qstest::CommandOutput("pdfinfo '" + file + "' 2>/dev/null");
  size_t at = info.find("Pages:");
  if (at == std::string::npos) return "?";
  at = info.find_first_not_of(' ', at + 6);
  return info.substr(at, info.find('\n', at) - at);
}

std::string Text(const std::string &file) { return qstest::CommandOutput("pdftotext -q '" + file + "' - 2>/dev/null"); }

class SaveFiles : public ModelTest {
 protected:
  TempFolder dir;

  // Opens `src` with repair, saves a full copy with `flags` to `dst`.
  QSErrorCode SaveCopy(const std::string &src, const std::string &dst, PDSaveFlags flags) {
    Path in(src), out(dst);
    PDDoc doc = nullptr;
    QSErrorCode err = Raised([&] { doc = PDDocOpen(in.p, nullptr, nullptr, 1); });
    if (err) return err;
    // Every page is read first, as a viewer does before saving.
    err = Raised([&] {
      for (QSInt32 i = 0; i < PDDocGetNumPages(doc); ++i) PDPageRelease(PDDocAcquirePage(doc, i));
      PDDocSave(doc, flags, out.p, nullptr, nullptr, nullptr);
    });
    PDDocRelease(doc);
    return err;
  }

  // Saves `src` with and without garbage collection and compares each copy
  // with the original (or with `like`, the sound file a damaged one came from).
  void SaveAndJudge(const std::string &src, const std::string &like = "") {
    std::string pages = Pages(like.empty() ? src : like), text = Text(like.empty() ? src : like);
    ASSERT_NE(pages, "?");
    for (PDSaveFlags gc : {(PDSaveFlags)0, (PDSaveFlags)0x20}) {
      SCOPED_TRACE(gc ? "collecting garbage" : "keeping everything");
      std::string dst = dir.Path(gc ? "gc.pdf" : "all.pdf");
      ASSERT_EQ(SaveCopy(src, dst, (PDSaveFlags)(0x01 | 0x02 | gc)), 0u);
      EXPECT_TRUE(qstest::QpdfAccepts(dst));
      EXPECT_EQ(Pages(dst), pages);
      EXPECT_EQ(Text(dst), text);
    }
  }
};

}  // namespace

// The producers' files in shards that run as tests of their own, so that no
// one process runs long.
constexpr int kProducerShards = 3;

class SaveProducerFiles : public SaveFiles, public testing::WithParamInterface<int> {};

TEST_P(SaveProducerFiles, ProducerShapesKeepPagesAndTextWithAndWithoutGarbageCollection) {
  NEED_TOOLS();
  std::string d = dir.Path("producers");
  std::string cmd = "python3 '" + std::string(QS_SOURCE_DIR) + "/objects/tests/fixtures/make_pdfs.py' --producers '" +
                    d + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "the fixture generator failed";
  std::ifstream manifest(d + "/manifest.txt");
  std::string name;
  int files = 0, index = 0;
  while (manifest >> name) {
    if (index++ % kProducerShards != GetParam()) continue;
    SCOPED_TRACE(name);
    SaveAndJudge(d + "/" + name);
    ++files;
  }
  EXPECT_GT(files, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, SaveProducerFiles, testing::Range(0, kProducerShards));

// Real files damaged in single objects (Lengths that cannot be read, a lost
// "endstream", a key without its slash, generation 65536) save into copies
// with the sound file's pages and text.
TEST_F(SaveFiles, RealFilesDamagedInSingleObjectsSaveAsTheirSoundCopies) {
  NEED_TOOLS();
  for (const char *tool : {"gs", "tiff2pdf", "pdftocairo"}) QS_REQUIRE_TOOL(tool);
  std::string d = dir.Path("damaged");
  std::string cmd =
      "python3 '" + std::string(QS_SOURCE_DIR) + "/objects/tests/fixtures/make_pdfs.py' '" + d + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "the fixture generator failed";
  std::ifstream list(d + "/touched.txt");
  std::string line;
  int files = 0;
  while (std::getline(list, line)) {
    std::istringstream words(line);
    std::string damaged, sound;
    if (!(words >> damaged >> sound)) continue;
    SCOPED_TRACE(damaged);
    SaveAndJudge(d + "/" + damaged, d + "/" + sound);
    ++files;
  }
  EXPECT_GE(files, 4 * 6);
}

namespace {

// Every number reachable from the catalog, in walk order: (is integer,
// value; 16.16 for a real).
using Numbers = std::vector<std::pair<bool, QSInt32>>;

void CollectNumbers(LymObj obj, Numbers &out, std::vector<QSUns32> &seen, int depth = 0) {
  if (depth > 64) return;
  LymObjType t = LymObjGetType(obj);
  if (t == LymTypeInteger) out.push_back({true, LymIntegerGetValue(obj)});
  if (t == LymTypeFixed) out.push_back({false, LymFixedGetValue(obj)});
  if (t != LymTypeDict && t != LymTypeArray && t != LymTypeStream) return;
  if (LymObjIsIndirect(obj)) {
    if (std::find(seen.begin(), seen.end(), obj.id) != seen.end()) return;
    seen.push_back(obj.id);
  }
  struct Ctx {
    Numbers *out;
    std::vector<QSUns32> *seen;
    int depth;
  } ctx{&out, &seen, depth};
  if (t == LymTypeStream) {
    obj = LymStreamGetDict(obj);
  }
  LymObjEnum(
      obj,
      [](LymObj key, LymObj value, void *cd) -> QSBool {
        auto *c = static_cast<Ctx *>(cd);
        // The page tree's links lead back up; the pages are reached from
        // the root.
        if (LymObjGetType(key) == LymTypeName && LymNameGetAtom(key) == QSAtom_Parent) return 1;
        CollectNumbers(LymObjGetType(value) == LymTypeNull ? key : value, *c->out, *c->seen, c->depth + 1);
        return 1;
      },
      &ctx);
}

Numbers NumbersOf(const std::string &file) {
  PDDoc doc = OpenPdf(file);
  Numbers out;
  std::vector<QSUns32> seen;
  CollectNumbers(PDDocGetCatalog(doc), out, seen);
  PDDocClose(doc);
  return out;
}

// A real with six decimals (more than a 16.16 value holds) from a seed.
std::string Real(std::mt19937 &rng, int range = 2000) {
  std::uniform_int_distribution<int> whole(-range, range), frac(0, 999999);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%06d", whole(rng), frac(rng));
  return buf;
}

}  // namespace

// A full save writes every number so that it reads back as read: the
// FontMatrix of a Type 3 font, matrices, dash arrays, annotation
// rectangles and colours, and long arrays of random reals.
TEST_F(SaveFiles, SavedNumbersReadBackAsTheyWereRead) {
  NEED_TOOLS();
  std::mt19937 rng(38);
  PdfFile f;
  f.Add("<< /Type /Catalog /Pages 2 0 R /QSReals 9 0 R >>");
  f.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612.5 792.25] /Contents 4 0 R /Annots [7 0 R 8 0 R] "
      "/Resources << /Font << /T3 5 0 R >> /XObject << /X 6 0 R >> /ExtGState << /G << /LW 0.33333 "
      "/D [[3.14159 2.71828] 0.5] >> >> >> >>");
  std::string content = "q /G gs 0.70711 0 0 0.70711 10.5 20.25 cm /X Do Q BT /T3 99.6 Tf 72 700 Td (a) Tj ET";
  f.Add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  std::string glyph = "1000 0 0 0 750 750 d1 0 0 750 750 re f";
  f.Add(
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01004 0 0 0.01004 0 0] /FontBBox [0 0 750 750] "
      "/CharProcs << /a 10 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
      "/LastChar 97 /Widths [1000.00012] /Resources << >> >>");
  std::string form = "0 0 1 rg 0 0 100 100 re f";
  f.Add(
      "<< /Type /XObject /Subtype /Form /BBox [0.12345 0.5 100.99999 100.00002] "
      "/Matrix [0.86603 0.5 -0.5 0.86603 12.34567 -98.76543] /Length " +
      std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream");
  f.Add("<< /Type /Annot /Subtype /Square /Rect [" + Real(rng, 600) + " " + Real(rng, 600) + " " + Real(rng, 600) +
        " " + Real(rng, 600) + "] /C [0.1 0.2 0.30001] /Border [0 0 1.5 [2.5 1.25]] >>");
  f.Add("<< /Type /Annot /Subtype /Link /Rect [10.00001 20.00002 30.99999 40.5] /Border [0 0 0] >>");
  std::string reals;
  for (int i = 0; i < 4000; ++i) reals += Real(rng) + (i % 8 == 7 ? "\n" : " ");
  f.Add("[" + reals + " 7 -3 0.0 -0.00001 32767.99999 -32767.99998]");
  f.Add("<< /Length " + std::to_string(glyph.size()) + " >>\nstream\n" + glyph + "\nendstream");
  std::string in = dir.Write("reals.pdf", f.Build());
  std::string out = dir.Path("reals-saved.pdf");
  ASSERT_EQ(SaveCopy(in, out, (PDSaveFlags)0x01), 0u);
  Numbers before = NumbersOf(in), after = NumbersOf(out);
  ASSERT_GT(before.size(), 4000u);
  ASSERT_EQ(after.size(), before.size());
  int differ = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    auto [wasInt, was] = before[i];
    auto [isInt, is] = after[i];
    // A real that happens to be whole may come back as an integer.
    bool same = wasInt ? isInt && is == was : (isInt ? (QSInt32)((QSUns32)is << 16) == was : is == was);
    if (!same && differ++ < 5) ADD_FAILURE() << "number " << i << ": " << was << " became " << is;
  }
  EXPECT_EQ(differ, 0);
  EXPECT_TRUE(qstest::QpdfAccepts(out));
  EXPECT_EQ(Pages(out), "1");
  EXPECT_EQ(Text(out), Text(in));
}

namespace {

// Each page rendered by pdftoppm at a low resolution, as bytes.
std::vector<std::string> Render(const std::string &file, const std::string &stem) {
  EXPECT_EQ(qstest::RunCommand("pdftoppm -r 30 -gray " + qstest::ShellQuote(file) + " " + qstest::ShellQuote(stem)), 0);
  std::string list = qstest::CommandOutput("ls " + qstest::ShellQuote(stem) + "-*.pgm 2>/dev/null | sort");
  std::vector<std::string> pages;
  std::istringstream names(list);
  for (std::string name; std::getline(names, name);) {
    pages.push_back(qstest::ReadWholeFile(name));
    std::remove(name.c_str());
  }
  return pages;
}

}  // namespace

// Files made on this machine by gs (Type 3 fonts, a bitmap one among them),
// cairo, LibreOffice and groff, and the PDF manuals Debian ships: a full
// save and a copy keep every number of every object at the decimal the
// file gave it, so their text and their pages are the original's.
TEST_F(SaveFiles, RealFilesKeepTheirRealsThroughAFullSave) {
  NEED_TOOLS();
  for (const char *tool : {"gs", "ps2pdf", "pdftocairo", "pdftoppm", "soffice", "groff"}) QS_REQUIRE_TOOL(tool);
  const std::string d = dir.Path("reals"), fixtures = std::string(QS_SOURCE_DIR) + "/model/tests/fixtures/";
  ASSERT_EQ(
      qstest::RunCommand("bash " + qstest::ShellQuote(fixtures + "make_real_reals.sh") + " " + qstest::ShellQuote(d)),
      0)
      << "the fixture generator failed";
  for (const char *name : {"gs_type3.pdf", "cairo_type3.pdf", "cairo_reals.pdf", "office.pdf", "groff.pdf",
                           "manual0.pdf", "manual1.pdf"}) {
    SCOPED_TRACE(name);
    const std::string in = d + "/" + name;
    const std::string text = Text(in);
    const std::vector<std::string> pages = Render(in, d + "/in");
    ASSERT_FALSE(pages.empty());
    for (PDSaveFlags gc : {(PDSaveFlags)0, (PDSaveFlags)PDSaveCollectGarbage}) {
      SCOPED_TRACE(gc ? "collecting garbage" : "keeping everything");
      const std::string out = d + "/copy.pdf";
      ASSERT_EQ(SaveCopy(in, out, (PDSaveFlags)(PDSaveFull | PDSaveCopy | gc)), 0u);
      std::string differences;
      EXPECT_EQ(qstest::RunCommand("python3 " + qstest::ShellQuote(fixtures + "compare_numbers.py") + " " +
                                       qstest::ShellQuote(in) + " " + qstest::ShellQuote(out),
                                   &differences),
                0)
          << differences;
      EXPECT_TRUE(qstest::QpdfAccepts(out));
      EXPECT_EQ(Text(out), text);
      const std::vector<std::string> copy = Render(out, d + "/out");
      ASSERT_EQ(copy.size(), pages.size());
      for (size_t i = 0; i < pages.size(); ++i) EXPECT_TRUE(copy[i] == pages[i]) << "page " << i + 1 << " differs";
    }
  }
}

#endif  // _WIN32
