/*
 * Tests the test helpers themselves: needs and tools, shell commands, temporary folders, the PDF
 * builder and the picture comparisons. Because a missing need marks the running test failed or
 * skipped, Recorded catches those results in a fake reporter and hands them back as an Outcome to
 * check. ScopedEnv sets CI or PATH around such a call and restores it afterwards, so that one case
 * does not leak into the next.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"

namespace {

// Sets an environment variable for the scope and puts back what was there.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is copied before Set runs, since the text
  // getenv points to may change with the environment.
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  void Set(const char *value) {
#ifdef _WIN32
    // Here an empty value removes the variable, so empty and unset are the same on this platform.
    _putenv_s(name_.c_str(), value ? value : "");
#else
    if (value)
      setenv(name_.c_str(), value, 1);
    else
      unsetenv(name_.c_str());
#endif
  }
  std::string name_;
  // Empty optional: the variable was unset, which differs from set to "" and is restored by
  // unsetting.
  std::optional<std::string> old_;
};

// Must name nothing on PATH, or the missing-tool cases would find a program.
constexpr const char *kMissingTool = "qs-no-such-tool-anywhere";

// What RequireTool or Require answered and recorded in the test.
struct Outcome {
  bool usable;
  int failures = 0, skips = 0;
  std::string message;
};

// Runs ask with the thread's test results diverted into an array, then adds them up. The inner
// block matters: the reporter's destructor puts the real one back, so the caller's own EXPECT
// lines count again.
template <typename Ask>
Outcome Recorded(Ask ask) {
  ::testing::TestPartResultArray results;
  Outcome o{};
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    o.usable = ask();
  }
  for (int i = 0; i < results.size(); ++i) {
    const auto &r = results.GetTestPartResult(i);
    // failed() and skipped() are bools, so each part adds 0 or 1.
    o.failures += r.failed();
    o.skips += r.skipped();
    o.message += r.message();
  }
  return o;
}

// Shorthand for tools; the tests write qstest::Require in full to reach the helper for other
// needs.
Outcome Require(const char *tool) {
  return Recorded([&] { return qstest::RequireTool(tool); });
}

// Only CI=true is CI: any other value is a machine of one's own.
TEST(Require, FailsInCIAndSkipsElsewhereNamingWhatIsMissing) {
  struct Case {
    // With CI=1 and the need missing, for instance, the row wants a false answer, no failure and
    // one skip; with CI=true, one failure and no skip.
    const char *ci;  // nullptr: unset
    bool present;
    int failures, skips;
  } cases[] = {
      {"true", false, 1, 0}, {"1", false, 0, 1}, {"", false, 0, 1}, {nullptr, false, 0, 1}, {"true", true, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("CI=") + (c.ci ? c.ci : "(unset)") + (c.present ? ", present" : ""));
    // Lives for one turn of the loop, so the next case starts from the original value.
    ScopedEnv ci("CI", c.ci);
    const Outcome o = Recorded([&] { return qstest::Require(c.present, "the flux data (qs-flux)"); });
    EXPECT_EQ(o.usable, c.present);
    EXPECT_EQ(o.failures, c.failures) << o.message;
    EXPECT_EQ(o.skips, c.skips) << o.message;
    // A need that is present records nothing, so there is no message to search.
    if (!c.present) {
      EXPECT_NE(o.message.find("the flux data (qs-flux)"), std::string::npos) << o.message;
    }
  }
}

#ifndef _WIN32
TEST(RequireTool, MissingToolFailsTheTestInCI) {
  ScopedEnv ci("CI", "true");
  // The macro wants exactly one non-fatal failure with this text. Were the tool reported usable,
  // EXPECT_FALSE would fail instead, with another message.
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(qstest::RequireTool(kMissingTool)), "required in CI: qs-no-such-tool-anywhere");
}

TEST(RequireTool, AnswersPerToolAndRunMode) {
  struct Case {
    // The rows with sh rely on a POSIX shell being on PATH; they show that CI makes no difference
    // once the tool is found.
    const char *tool;
    const char *ci;  // nullptr: unset
    bool usable;
    int failures, skips;
  } cases[] = {
      {kMissingTool, "true", false, 1, 0}, {kMissingTool, nullptr, false, 0, 1}, {kMissingTool, "false", false, 0, 1},
      {"sh", "true", true, 0, 0},          {"sh", nullptr, true, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.tool) + ", CI=" + (c.ci ? c.ci : "(unset)"));
    ScopedEnv ci("CI", c.ci);
    const Outcome o = Require(c.tool);
    EXPECT_EQ(o.usable, c.usable);
    EXPECT_EQ(o.failures, c.failures) << o.message;
    EXPECT_EQ(o.skips, c.skips) << o.message;
    if (!c.usable) {
      EXPECT_NE(o.message.find(c.tool), std::string::npos) << o.message;
    }
  }
}

TEST(RequireTool, FindsOnlyExecutablesOnThePath) {
  qstest::TempFolder dir("qs_tools");
  std::filesystem::path script = dir.Write("qs-test-tool", "#!/bin/sh\nexit 0\n");
  std::filesystem::path plain = dir.Write("qs-test-plain", "not a program\n");
  // The two files differ in this: the script gets its execute permission, the plain one is left as
  // written.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // The folder goes in front and the old PATH stays behind it, so the system's programs can still
  // be found.
  const std::string path = dir.dir() + ":" + std::getenv("PATH");
  ScopedEnv env("PATH", path.c_str());
  EXPECT_TRUE(qstest::ToolInstalled("qs-test-tool"));
  EXPECT_FALSE(qstest::ToolInstalled("qs-test-plain"));
  EXPECT_FALSE(qstest::ToolInstalled("qs_tools"));  // nor a folder's name
}

TEST(RunCommand, AnswersTheExitStatusAndTheOutput) {
  std::string out;
  // The output is expected even though the command ends with a failure status.
  EXPECT_EQ(qstest::RunCommand("printf 'a b'; exit 3", &out), 3);
  EXPECT_EQ(out, "a b");
  EXPECT_EQ(qstest::RunCommand("exit 0"), 0);
  // The same string is passed again: the exact comparison below shows that old output is replaced,
  // not added to.
  EXPECT_EQ(qstest::RunCommand("echo " + qstest::ShellQuote("it's") + "; exit 7", &out), 7);
  EXPECT_EQ(out, "it's\n");
  EXPECT_EQ(qstest::RunCommand("sh -c 'echo err >&2'", &out), 0);
  EXPECT_EQ(out, "err\n");
}

TEST(CommandOutput, AnswersTheStandardOutputAlone) {
  int status = 0;
  EXPECT_EQ(qstest::CommandOutput("echo out; echo '(standard error, not captured)' >&2; exit 4", &status), "out\n");
  EXPECT_EQ(status, 4);
  // The shell itself works out the sum, so the text must reach it with its quotes and dollar sign
  // intact.
  EXPECT_EQ(qstest::CommandOutput("printf '%s' \"$((6 * 7))\""), "42");
}
#else
TEST(RequireTool, ReportsTheTestSkippedUnderWindowsEvenInCI) {
  for (const char *ci : {"true", ""}) {
    SCOPED_TRACE(ci);
    ScopedEnv env("CI", ci);
    // Even a program that Windows has is answered with false and a skip, because native tools are
    // not used there.
    const Outcome o = Require("cmd");
    EXPECT_FALSE(o.usable);
    EXPECT_EQ(o.failures, 0);
    EXPECT_EQ(o.skips, 1);
  }
}
#endif

TEST(TempFolder, IsFreshAndGoesWithItsFiles) {
  std::string kept;
  {
    // The same tag twice: the names must differ while both folders exist.
    qstest::TempFolder a("qs_folder"), b("qs_folder");
    EXPECT_NE(a.dir(), b.dir());
    EXPECT_TRUE(std::filesystem::is_empty(a.dir()));
    // The length is given because the zero byte would end a C string after "a". The line end
    // checks that bytes are written without text translation.
    const std::string file = a.Write("x.bin", std::string("a\0b\r\n", 5));
    EXPECT_EQ(file, a / "x.bin");
    EXPECT_EQ(a.Read("x.bin"), std::string("a\0b\r\n", 5));
    std::filesystem::create_directory(a / "sub");
    // The name leads into a subfolder, which has to exist first; it also makes the removal below a
    // recursive one.
    a.Write("sub" + std::string(1, qstest::kPathSeparator) + "y", "y");
    EXPECT_TRUE(qstest::WriteWholeFile(file, "c"));  // the whole file: nothing of the longer one stays
    EXPECT_EQ(qstest::ReadWholeFile(file), "c");
    // The parent folder does not exist, so the write has to answer false.
    EXPECT_FALSE(qstest::WriteWholeFile(a / ("missing" + std::string(1, qstest::kPathSeparator) + "z"), "z"));
    // Copied out, as the holder and its string end with the block.
    kept = a.dir();
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(PdfBuilder, PutsEveryOffsetWhereItsObjectBegins) {
  qstest::PdfBuilder b;
  // Numbers 1 and 3 are given out of order and 2 is left out, so the table has entries 0 to 3 and
  // a count of 4.
  b.Add(3, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.Add(1, "(one)", 2);
  const std::string file = b.Build({{3, "0000000000 00000 f\r\n"}});
  EXPECT_EQ(b.count, 4);
  EXPECT_EQ(file.compare(0, 9, "%PDF-1.4\n"), 0);
  EXPECT_EQ(file.compare((size_t)b.offsets[1], 9, "1 2 obj\n("), 0);
  EXPECT_EQ(file.compare((size_t)b.offsets[3], 8, "3 0 obj\n"), 0);
  EXPECT_EQ(b.offsets[2], -1);
  // Entry lines have a fixed 20 bytes, so the line of number n starts 20 * n after the first:
  // number 2 is at 40.
  const auto line = [&](int n) { return file.substr((size_t)b.firstEntryPos + 20 * (size_t)n, 20); };
  EXPECT_EQ(line(0), "0000000000 65535 f\r\n");
  char expected[32];
  // Ten digits, five digits, the letter, two spaces and the two-byte line end make up the 20
  // bytes.
  snprintf(expected, sizeof expected, "%010ld 00002 n\r\n", b.offsets[1]);
  EXPECT_EQ(line(1), expected);
  EXPECT_EQ(line(2), "0000000000 00001 f\r\n");
  EXPECT_EQ(line(3), "0000000000 00000 f\r\n");  // the override
  // The search includes the newline before the word, so startxref cannot match; adding 1 steps
  // over it to the x, where startxref must point.
  const size_t xref = file.find("\nxref\n") + 1;
  EXPECT_NE(file.find("startxref\n" + std::to_string(xref) + "\n%%EOF\n"), std::string::npos);
}

// qpdf judges what the builder writes, and what it is given to judge.
TEST(PdfBuilder, WritesFilesQpdfAcceptsAndQpdfRejectsDamage) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.binaryComment = true;
  b.version = "1.7";
  // Without a number, Add hands out 1, 2, 3 and 4 in this order, and the references in the bodies
  // rest on it. A new object put in between would shift them.
  b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.Add("<< /Title (t) >>");
  b.trailerExtra = "/Info 4 0 R";
  const std::string good = b.Build();
  // Nine bytes of header line, then a percent sign, four high bytes and a newline: 15.
  EXPECT_EQ(good.compare(0, 15, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"), 0);
  EXPECT_NE(good.find("<< /Size 5 /Root 1 0 R /Info 4 0 R >>"), std::string::npos);
  // Comes after the checks on the text, so those still count where qpdf is missing.
  if (!qstest::RequireTool("qpdf")) return;
  qstest::TempFolder dir("qs_pdf");
  EXPECT_TRUE(qstest::QpdfAccepts(dir.Write("good.pdf", good)));
  std::string damaged = good;
  // The ten bytes are "2 0 obj", its newline and "<<". What follows also lies ten bytes before the
  // place the table gives.
  damaged.erase((size_t)b.offsets[2], 10);  // object 2 moves: its entry points wrong
  const ::testing::AssertionResult verdict = qstest::QpdfAccepts(dir.Write("bad.pdf", damaged));
  EXPECT_FALSE(verdict);
  EXPECT_NE(std::string(verdict.message()).find("qpdf --check"), std::string::npos);
}

}  // namespace

TEST(Raster, ReadsPpmAndComparesAlongTheReferenceEdges) {
  // A 4 x 4 white picture with a black 2 x 2 square at (1, 1).
  std::string ppm = "P6 4 4 255\n";
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ppm += std::string(3, (x >= 1 && x <= 2 && y >= 1 && y <= 2) ? '\0' : '\xFF');
  qstest::Raster ref, commented;
  ASSERT_TRUE(qstest::ParsePpm(ppm, &ref));
  EXPECT_EQ(ref.width, 4);
  // The first header is 11 bytes long, so substr(11) is the bare pixels, here put behind a header
  // with a comment line.
  ASSERT_TRUE(qstest::ParsePpm("P6\n# made by hand\n4 4\n255\n" + ppm.substr(11), &commented));
  EXPECT_EQ(ref.rgb, commented.rgb);
  // In turn: another magic, one byte too few, a maximum of 65535 with its full two bytes per
  // channel, and a negative width.
  for (const std::string &bad : {std::string("P5 4 4 255\n") + std::string(16, 'x'), ppm.substr(0, ppm.size() - 1),
                                 std::string("P6 4 4 65535\n") + std::string(96, 'x'), std::string("P6 -4 4 255\n")}) {
    qstest::Raster r;
    EXPECT_FALSE(qstest::ParsePpm(bad, &r)) << bad.substr(0, 12);
  }
  struct Case {
    const char *name;
    int x, y;  // the one pixel changed to gray, or -1
    int differ, offEdge;
  } cases[] = {{"same", -1, -1, 0, 0}, {"on an edge", 0, 0, 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qstest::Raster ours = ref;
    // The corner (0, 0) touches the black pixel (1, 1) diagonally, so it is an edge pixel, and
    // gray differs from white by 127: one difference, none off the edges.
    if (c.x >= 0) std::fill_n(ours.rgb.begin() + 3 * (c.y * 4 + c.x), 3, 0x80);
    const qstest::EdgeComparison got = qstest::CompareAlongEdges(ref, ours);
    EXPECT_EQ(got.differ, c.differ);
    EXPECT_EQ(got.offEdge, c.offEdge);
    // Painted pixels are counted in the reference, so the change in ours leaves the square's 4.
    EXPECT_EQ(got.painted, 4);
  }
  // Every pixel of the square picture is on an edge; in a plain picture
  // none is, so any change is off the edges.
  qstest::Raster plain;
  plain.width = plain.height = 5;
  plain.rgb.assign(75, 0xFF);
  qstest::Raster changed = plain;
  // Pixel 12 is (2, 2), the centre of the 5 x 5 picture.
  std::fill_n(changed.rgb.begin() + 3 * 12, 3, 0);
  const qstest::EdgeComparison got = qstest::CompareAlongEdges(plain, changed);
  EXPECT_EQ(got.edges, 0);
  EXPECT_EQ(got.offEdge, 1);
  // Two pixels from the square's corner count as its edge with reach 2.
  qstest::Raster wide;
  wide.width = wide.height = 6;
  wide.rgb.assign(108, 0xFF);
  std::fill_n(wide.rgb.begin() + 3 * (6 * 2 + 2), 3, 0);
  qstest::Raster shifted = wide;
  // The black pixel is at (2, 2) and this one at (4, 4): reach 1 from here sees columns and rows 3
  // to 5, all white, while reach 2 gets to the black one.
  std::fill_n(shifted.rgb.begin() + 3 * (6 * 4 + 4), 3, 0);
  EXPECT_EQ(qstest::CompareAlongEdges(wide, shifted).offEdge, 1);
  EXPECT_EQ(qstest::CompareAlongEdges(wide, shifted, 2).offEdge, 0);
  // Only the width changes, not the bytes; the size check answers before a pixel is read.
  plain.width = 4;
  EXPECT_EQ(qstest::CompareAlongEdges(plain, changed).differ, -1);
}

TEST(Raster, ComparesPagesForgivingEdgesOnePixelApartOnly) {
  // 8 x 8 white pages; a black column at x = 3 in the reference.
  auto page = [](int column, int gray) {
    qstest::Raster r;
    r.width = r.height = 8;
    r.rgb.assign(8 * 8 * 3, 0xFF);
    for (int y = 0; y < 8; ++y)
      if (column >= 0) std::fill_n(r.rgb.begin() + 3 * (y * 8 + column), 3, static_cast<uint8_t>(gray));
    return r;
  };
  const qstest::Raster ref = page(3, 0);
  struct Case {
    const char *name;
    qstest::Raster ours;
    // A column moved by one differs in two columns of 8 rows, so 16 of 64 pixels, yet each finds
    // its match next door. Moved by two, the black pixels find none within reach 1, which leaves
    // all 16 unmatched.
    double share;
    int largest, nearLargest, unmatched;
  } cases[] = {{"same", page(3, 0), 0, 0, 0, 0},
               {"a pixel over", page(4, 0), 16 / 64.0, 255, 0, 0},
               {"two pixels over", page(5, 0), 16 / 64.0, 255, 255, 16},
               {"missing", page(-1, 0), 8 / 64.0, 255, 255, 8},
               {"another colour", page(3, 0x30), 8 / 64.0, 0x30, 0x30, 8},
               {"within 8", page(3, 8), 0, 8, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The default slack is 8 and counts as equal: gray 8 gives a largest difference of 8 but a
    // share of 0, while 0x30 (48) is over it in all 8 rows.
    const qstest::PageDifference d = qstest::ComparePages(ref, c.ours);
    EXPECT_DOUBLE_EQ(d.share, c.share);
    EXPECT_EQ(d.largest, c.largest);
    EXPECT_EQ(d.nearLargest, c.nearLargest);
    EXPECT_EQ(d.unmatched, c.unmatched);
  }
  qstest::Raster narrow = ref;
  narrow.width = 4;
  EXPECT_EQ(qstest::ComparePages(ref, narrow).largest, 255);
}
