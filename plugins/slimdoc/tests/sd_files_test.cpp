// Real files: files made here by gs, cairo, groff and LibreOffice, and the
// PDF manuals Debian ships (rewritten by qpdf with a classic cross-reference
// table), each saved plain and optimized: both sound for qpdf, the optimized
// one drawn as before by pdftoppm and no larger than the plain linearized
// save. The totals are printed beside qpdf's own linearized, recompressed
// rewrite.
#include <unistd.h>

#include <cstdio>

#include "sd_test_host.h"

namespace sdtest {
namespace {

class SlimDocRealFiles : public SlimDocTest {
 protected:
  void CheckFile(const std::string &original) {
    SCOPED_TRACE(original);
    const std::string tag = std::to_string(files++);
    const std::string pdf = dir / ("classic" + tag + ".pdf");
    // qpdf answers 3 when it mended something on the way.
    const int rewritten = qstest::RunCommand("qpdf --object-streams=disable --decrypt " + qstest::ShellQuote(original) +
                                             " " + qstest::ShellQuote(pdf));
    ASSERT_TRUE(rewritten == 0 || rewritten == 3) << rewritten;
    const std::string plain = dir / ("plain" + tag + ".pdf"), optimized = dir / ("opt" + tag + ".pdf"),
                      reference = dir / ("qpdf" + tag + ".pdf");
    // The plain save: the model's own entry, not the hook.
    PDDoc doc = Open(pdf);
    QSPathName p = QSPathFromCString(plain.c_str());
    PDSaveParamsRec params{sizeof params, PDSaveFull | PDSaveLinearized, p, nullptr, nullptr, nullptr, nullptr,
                           nullptr};
    ASSERT_EQ(QSTry([&] { PDDocSaveWithParams(doc, &params); }), 0u);
    QSFileSysReleasePath(nullptr, p);
    PDDocClose(doc);
    doc = Open(pdf);
    ASSERT_EQ(Save(doc, optimized, PDSaveFull | PDSaveLinearized), 0u);
    PDDocClose(doc);
    const int ref = qstest::RunCommand("qpdf --linearize --object-streams=disable --recompress-flate " +
                                       qstest::ShellQuote(pdf) + " " + qstest::ShellQuote(reference));
    ASSERT_TRUE(ref == 0 || ref == 3) << ref;
    EXPECT_TRUE(qstest::QpdfAccepts(plain));
    EXPECT_TRUE(qstest::QpdfAccepts(optimized));
    const std::string drawn = Pixels(plain, "-r 20");
    EXPECT_GT(drawn.size(), 100u);
    EXPECT_TRUE(Pixels(optimized, "-r 20") == drawn) << "the optimized file draws otherwise";
    const size_t sPlain = qstest::ReadWholeFile(plain).size(), sOpt = qstest::ReadWholeFile(optimized).size(),
                 sRef = qstest::ReadWholeFile(reference).size();
    EXPECT_LE(sOpt, sPlain);
    std::printf("%-60s plain %9zu  optimized %9zu  qpdf %9zu\n", original.c_str(), sPlain, sOpt, sRef);
    totalPlain += sPlain;
    totalOpt += sOpt;
    totalRef += sRef;
  }
  int files = 0;
  size_t totalPlain = 0, totalOpt = 0, totalRef = 0;
};

TEST_F(SlimDocRealFiles, MadeFilesAndManualsSaveSoundSmallerAndDrawTheSame) {
  QS_NATIVE_ONLY("gs, cairo, groff, LibreOffice, qpdf and the manuals");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftoppm");
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("groff");
  QS_REQUIRE_TOOL("soffice");
  const std::string maker = std::string(QS_SOURCE_DIR) + "/plugins/pagecraft/tests/fixtures/parse_make_files.py";
  ASSERT_EQ(qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(maker) + " " + qstest::ShellQuote(dir.dir())),
            0);
  for (const char *name : {"gs.pdf", "cairo.pdf", "groff.pdf", "office.pdf"}) CheckFile(dir / name);
  const char *manuals[] = {
      "/usr/share/doc/bzip2/manual.pdf.gz",           "/usr/share/doc/fontconfig/fontconfig-user.pdf.gz",
      "/usr/share/doc/groff-base/pdf/pdfmark.pdf.gz", "/usr/share/doc/groff-base/examples/mom/typesetting.pdf.gz",
      "/usr/share/doc/libtasn1-doc/libtasn1.pdf",     "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
      "/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz", "/usr/share/doc/valgrind/valgrind_manual.pdf.gz"};
  int found = 0;
  for (const char *manual : manuals) {
    std::string path = manual;
    if (access(manual, R_OK) != 0) continue;
    ++found;
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
      int status = -1;
      path = dir.Write("manual" + std::to_string(found) + ".pdf",
                       qstest::CommandOutput("zcat " + qstest::ShellQuote(path), &status));
      ASSERT_EQ(status, 0);
    }
    CheckFile(path);
  }
  EXPECT_GE(found, 3) << "the PDF manuals of bzip2, fontconfig, groff and others are missing";
  std::printf("total: plain linearized %zu, optimized %zu (%.1f%%), qpdf --linearize --recompress-flate %zu\n",
              totalPlain, totalOpt, totalPlain ? 100.0 * (double)totalOpt / (double)totalPlain : 0.0, totalRef);
}

// A file by cairo with ten copies of one picture: one is left, and the file
// is smaller than the plain save.
TEST_F(SlimDocRealFiles, RepeatsOfARealProducerAreWrittenOnce) {
  QS_NATIVE_ONLY("cairo, qpdf and pdftoppm");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftoppm");
  const std::string maker = std::string(QS_SOURCE_DIR) + "/plugins/slimdoc/tests/fixtures/make_repeats.py";
  ASSERT_EQ(qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(maker) + " " +
                               qstest::ShellQuote(dir / "repeats.pdf")),
            0);
  EXPECT_EQ(JsonCount(dir / "repeats.pdf", "\"/Subtype\": \"/Image\""), 10);
  CheckFile(dir / "repeats.pdf");
  const std::string optimized = dir / "opt0.pdf";
  EXPECT_EQ(JsonCount(optimized, "\"/Subtype\": \"/Image\""), 1);
  EXPECT_LT(totalOpt, totalPlain);
}

}  // namespace
}  // namespace sdtest
