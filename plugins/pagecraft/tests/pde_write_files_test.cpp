// Real files read into elements and written back page by page: the names
// of the resources stay, qpdf finds the file sound, every page draws as
// before within one pixel (shadings included), gs's, cairo's, LibreOffice's
// and mom's penguin pixel for pixel, and no word moves by more than a point.
// The outside tools run once per file, side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pc_test_docs.h"
#include "pde_build.h"
#include "pde_form.h"
#include "pde_tostream.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"

namespace {

using pctest::A;
using pctest::PageCraftTest;

std::string Source(const char *file) {
  return std::string(QS_SOURCE_DIR) + "/plugins/pagecraft/tests/fixtures/" + file;
}

// category -> name -> object of a Resources dictionary.
using Names = std::map<std::string, std::map<std::string, LymObj>>;
Names NamesOf(LymObj resources) {
  Names names;
  if (LymObjGetType(resources) != LymTypeDict) return names;
  LymObjEnum(
      resources,
      [](LymObj key, LymObj value, void *cd) -> QSBool {
        if (LymObjGetType(value) != LymTypeDict) return true;
        auto *out = &(*static_cast<Names *>(cd))[QSAtomGetString(LymNameGetAtom(key))];
        LymObjEnum(
            value,
            [](LymObj k, LymObj v, void *cd2) -> QSBool {
              (*static_cast<std::map<std::string, LymObj> *>(cd2))[QSAtomGetString(LymNameGetAtom(k))] = v;
              return true;
            },
            out);
        return true;
      },
      &names);
  return names;
}

bool IsForm(LymObj o) {
  if (LymObjGetType(o) != LymTypeStream) return false;
  LymObj s = LymDictGetValue(LymStreamGetDict(o), A("Subtype"));
  return LymObjGetType(s) == LymTypeName && LymNameGetAtom(s) == A("Form");
}

class PDEWriteRealFiles : public PageCraftTest {
 protected:
  // Writes every page of the file back; answers the number of pages whose
  // new content holds a shading operator. `identical`: the pages must draw
  // the very same pixels.
  // `drawn`: how many pages are drawn and compared (0: all).
  int CheckFile(const std::string &original, bool identical = false, QSInt32 drawn = 0) {
    SCOPED_TRACE(original);
    const std::string stem = "f" + std::to_string(files++);
    const std::string before = dir / (stem + "a.pdf"), after = dir / (stem + "b.pdf");
    const int rewritten = qstest::RunCommand("qpdf --object-streams=disable --decrypt " + qstest::ShellQuote(original) +
                                             " " + qstest::ShellQuote(before));
    EXPECT_TRUE(rewritten == 0 || rewritten == 3) << rewritten;
    PDDoc d = pctest::Open(before);
    if (!d) {
      ADD_FAILURE() << "not opened";
      return 0;
    }
    LymDoc doc = PDDocGetLymDoc(d);
    const QSInt32 pages = PDDocGetNumPages(d);
    int shaded = 0;
    for (QSInt32 i = 0; i < pages; ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      PDPage page = PDDocAcquirePage(d, i);
      LymObj dict = PDPageGetLymObj(page);
      const Names old = NamesOf(PDEInheritedValue(dict, A("Resources")));
      PDEContent c = nullptr;
      LymObj s = LymObjGetNull(), r = LymObjGetNull();
      const QSErrorCode code = Raised([&] {
        c = PDEContentCreateFromLymObj(&dict, nullptr);
        PDEContentToLymObj(c, 0, nullptr, 0, doc, nullptr, &s, &r);
      });
      PDERelease(c);
      EXPECT_EQ(code, 0u);
      if (code == 0) {
        LymDictPutValue(dict, A("Contents"), s);
        LymDictPutValue(dict, A("Resources"), r);
        // Every resource the page had keeps its name. Forms are written
        // anew under the names they had, a default ExtGState may be new;
        // direct values are copies.
        for (const auto &[category, names] : NamesOf(r)) {
          const auto had = old.find(category);
          for (const auto &[name, value] : names) {
            if (category == "XObject" && IsForm(value)) {
              EXPECT_TRUE(had != old.end() && had->second.count(name) && IsForm(had->second.at(name))) << name;
              continue;
            }
            const bool known = had != old.end() && had->second.count(name);
            const bool indirect = LymObjIsIndirect(value);
            bool before = false;
            if (had != old.end())
              for (const auto &[n, v] : had->second) before = before || (indirect && LymObjEqual(v, value));
            if (indirect && !before) continue;  // a new object
            EXPECT_TRUE(known && (!indirect || LymObjEqual(had->second.at(name), value))) << category << " " << name;
          }
        }
        const std::string bytes = pctest::ReadAll(LymStreamOpenData(s, 2));
        if (bytes.find(" sh\r") != std::string::npos) ++shaded;
      }
      PDPageRelease(page);
    }
    pctest::Save(d, after);
    PDEResCacheDrop(doc);
    PDDocClose(d);

    // qpdf and the words run beside the drawing; each answers its status
    // and what it printed.
    const auto run = [](std::string command) {
      return std::async(std::launch::async, [command] {
        int status = -1;
        std::string out = qstest::CommandOutput(command, &status);
        return std::pair{status, out};
      });
    };
    auto checked = run("qpdf --check " + qstest::ShellQuote(after) + " 2>&1");
    // Every word stays where it was, within a point.
    auto words = run("/usr/bin/python3 " + qstest::ShellQuote(Source("write_words.py")) + " " +
                     qstest::ShellQuote(before) + " " + qstest::ShellQuote(after) + " 1 2>&1");
    int status = -1;
    // Within one pixel; glyph edges are shaded a little differently once
    // the font size moves from Tf into the text matrix. Each file is drawn
    // once, both at the same time, and all its pages compared in one go.
    const QSInt32 count = drawn == 0 ? pages : std::min(drawn, pages);
    if (count > 0) {
      const std::string drawnBefore = dir / (stem + "a"), drawnAfter = dir / (stem + "b");
      std::filesystem::create_directory(drawnBefore);
      std::filesystem::create_directory(drawnAfter);
      const std::string last = " -l " + std::to_string(count) + " ";
      EXPECT_EQ(qstest::RunCommand("(pdftoppm -r 72" + last + qstest::ShellQuote(before) + " " +
                                   qstest::ShellQuote(drawnBefore + "/p") + " & pdftoppm -r 72" + last +
                                   qstest::ShellQuote(after) + " " + qstest::ShellQuote(drawnAfter + "/p") +
                                   "; b=$?; wait $!; a=$?; test $a -eq 0 && test $b -eq 0)"),
                0);
      const std::string compared =
          qstest::CommandOutput("/usr/bin/python3 " + qstest::ShellQuote(Source("write_compare.py")) + " --pages " +
                                    std::to_string(count) + " " + qstest::ShellQuote(drawnBefore) + " " +
                                    qstest::ShellQuote(drawnAfter) + " 64" + (identical ? " --identical" : ""),
                                &status);
      EXPECT_EQ(status, 0) << compared;
    }
    const auto [checkStatus, checkReport] = checked.get();
    EXPECT_EQ(checkStatus, 0) << checkReport;
    const auto [wordStatus, wordReport] = words.get();
    EXPECT_EQ(wordStatus, 0) << wordReport;
    return shaded;
  }

  qstest::TempFolder dir{"pdewrite"};
  int files = 0;
};

TEST_F(PDEWriteRealFiles, EveryPageWrittenBackKeepsItsNamesAndDrawsTheSame) {
  QS_NATIVE_ONLY("gs, cairo, groff, LibreOffice, qpdf, poppler and the manuals");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftoppm");
  QS_REQUIRE_TOOL("pdftotext");
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("groff");
  QS_REQUIRE_TOOL("soffice");
  ASSERT_EQ(qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(Source("parse_make_files.py")) + " " +
                               qstest::ShellQuote(dir.dir())),
            0);
  int shaded = 0;
  // gs scales by 0.1, back by 10 for its text, and gives its forms a 0.1
  // Matrix; cairo draws a gradient, a pattern and a group.
  for (const char *name : {"gs.pdf", "cairo.pdf", "office.pdf"}) shaded += CheckFile(dir / name, true);
  shaded += CheckFile(dir / "groff.pdf");
  // cairo draws its linear gradient with sh.
  EXPECT_GE(shaded, 1);
  const struct {
    const char *path;
    bool identical;
  } manuals[] = {{"/usr/share/doc/fontconfig/fontconfig-user.pdf.gz", false},
                 {"/usr/share/doc/groff-base/examples/mom/typesetting.pdf.gz", false},
                 {"/usr/share/doc/libtasn1-doc/libtasn1.pdf", false},
                 {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", false},
                 // groff's mom: colours, a picture and slides.
                 {"/usr/share/doc/groff-base/examples/mom/penguin.pdf.gz", true},
                 {"/usr/share/doc/groff-base/examples/mom/slide-demo.pdf.gz", false}};
  int found = 0;
  for (const auto &manual : manuals) {
    const std::string path = qstest::ManualToRead(dir, manual.path, "manual" + std::to_string(found + 1) + ".pdf");
    if (path.empty()) continue;
    ++found;
    CheckFile(path, manual.identical);
  }
  EXPECT_GE(found, 4) << "the PDF manuals of fontconfig, groff and others are missing";
}

// More producers: pdfTeX with running heads (texinfo; LaTeX with office
// charts placed at 0.48326), gs's own rewrite of a groff manual, groff, and
// an office letter. Every page is written back and its words compared; the
// long texinfo manual is drawn for its first pages only.
TEST_F(PDEWriteRealFiles, MoreProducersWrittenBackDrawTheSameAndKeepTheirWords) {
  QS_NATIVE_ONLY("qpdf, poppler and the manuals");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftoppm");
  QS_REQUIRE_TOOL("pdftotext");
  const struct {
    const char *path;
    QSInt32 drawn;
  } manuals[] = {{"/usr/share/doc/nettle-dev/nettle.pdf.gz", 12},
                 {"/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz", 0},
                 {"/usr/share/doc/groff-base/pdf/pdfmark.pdf.gz", 0},
                 {"/usr/share/doc/groff-base/pdf/automake.pdf.gz", 0},
                 {"/usr/lib/libreoffice/share/xpdfimport/xpdfimport_err.pdf", 0}};
  int found = 0;
  for (const auto &manual : manuals) {
    const std::string path = qstest::ManualToRead(dir, manual.path, "more" + std::to_string(found + 1) + ".pdf");
    if (path.empty()) continue;
    ++found;
    CheckFile(path, false, manual.drawn);
  }
  EXPECT_GE(found, 5) << "the PDF manuals of nettle, zlib, groff and LibreOffice are missing";
}

// Stroked text under a scale: the width it is stroked at stays. A page as
// a producer writes it, rewritten by qpdf, then read and written back.
TEST_F(PDEWriteRealFiles, StrokedTextUnderAScaleKeepsItsLineWidth) {
  QS_NATIVE_ONLY("qpdf and poppler");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftoppm");
  const std::string content =
      "2 0 0 2 0 0 cm BT /F1 30 Tf 3 w 0 0 1 RG [4 2] 0 d 5 10 Td 1 Tr (Hi) Tj 2 Tr 45 0 Td (Ho) Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 "
      "0 R >>",
      qstest::StreamObject("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"};
  dir.Write("stroked.pdf", qstest::PdfOfObjects(objects));
  CheckFile(dir / "stroked.pdf");
}

// Small pages of our own, one for each way a write-back once moved or lost
// what a page shows: a running head's gap wider than a TJ number holds, an
// office chart drawn in tiny units, a rectangle whose far corner passes
// 32767 under a scale, a Type 3 font whose glyph space is not 1/1000 em,
// and a stroke under a 0.1 scale that clips what follows too.
TEST_F(PDEWriteRealFiles, PagesOfPastFaultsDrawTheSameAndKeepTheirWords) {
  QS_NATIVE_ONLY("qpdf and poppler");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftoppm");
  QS_REQUIRE_TOOL("pdftotext");
  const std::string type3Font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 80 80] /FontMatrix [0.01 0 0 0.01 0 0] /CharProcs 7 0 R "
      "/Encoding << /Type /Encoding /Differences [65 /A /B] >> /FirstChar 65 /LastChar 66 /Widths [90 60] >>";
  const struct {
    const char *name, *content;
  } pages[] = {
      {"head.pdf",
       "BT /F1 6 Tf 72 760 Td (CHAPTER 1. INTRODUCTION) Tj 440 0 Td (17) Tj ET "
       "BT /F1 11 Tf 72 700 Td (Body text under the head.) Tj ET"},
      {"chart.pdf",
       "q 0.0000787 0 0 -0.0000787 40 760 cm 0 0 6350000 6350000 re W n "
       "0.6 g 254000 1270000 635000 3810000 re f 1270000 635000 635000 4445000 re f "
       "0 G 12700 w 0 5080000 m 6350000 5080000 l S 0 2540000 m 6350000 2540000 l S Q "
       "BT /F1 10 Tf 40 250 Td (Sales) Tj ET"},
      {"corner.pdf",
       "q 0.01 0 0 0.01 0 0 cm 0 0 1 rg 30000 30000 20000 10000 re f Q BT /F1 10 Tf 300 250 Td (Box) Tj ET"},
      {"type3.pdf", "BT /T1 20 Tf 72 700 Td (AB) Tj (BA) Tj (AAB) Tj ET BT /F1 10 Tf 72 650 Td (Glyphs) Tj ET"},
      {"clipstroke.pdf",
       "q 0.1 0 0 0.1 0 0 cm 1 0 0 RG 0 0 1 rg 40 w 1000 3000 2000 1000 re W B 0 1 0 rg 0 0 5000 5000 re f Q "
       "BT /F1 10 Tf 300 250 Td (Clip) Tj ET"},
  };
  for (const auto &page : pages) {
    SCOPED_TRACE(page.name);
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R /T1 6 0 R >> >> "
        "/Contents 4 0 R >>",
        qstest::StreamObject("", page.content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        type3Font,
        "<< /A 8 0 R /B 9 0 R >>",
        qstest::StreamObject("", "90 0 0 0 80 80 d1 0 0 80 80 re f"),
        qstest::StreamObject("", "60 0 0 0 50 80 d1 0 0 50 40 re f")};
    dir.Write(page.name, qstest::PdfOfObjects(objects));
    CheckFile(dir / page.name);
  }
}

}  // namespace
