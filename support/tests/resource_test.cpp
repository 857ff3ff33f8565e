// Program resources and the resource library, by row, from the real
// resources under Windows and from the compiled-in data elsewhere.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "qs_resource.h"
#include "qs_test_tools.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Folders of the installed font metrics and character maps that the loaded resources are compared
// with.
const char *const kAfmDir = "/usr/share/fonts/type1/urw-base35/";
const char *const kCMapDir = "/usr/share/poppler/cMap/";

// Holds a loaded copy and checks the rule every copy keeps.
struct Loaded {
  void *data = nullptr;
  QSInt32 size = -1;
  ~Loaded() { QSFreeResourceData(data); }
  // Takes the length from size, not from the terminator, so zero bytes inside the data survive
  // into the string.
  std::string Text() const { return data ? std::string(static_cast<const char *>(data), (size_t)size) : ""; }
};

// The terminator sits at data[size] and is not counted in size. A failed ASSERT leaves only this
// helper and the calling test goes on, which is why Text copes with null data.
void ExpectTerminatedCopy(const Loaded &r) {
  ASSERT_NE(r.data, nullptr);
  ASSERT_GT(r.size, 0);
  EXPECT_EQ(static_cast<const char *>(r.data)[r.size], '\0');
}

// Leaves *out alone when the file cannot be opened. Binary mode keeps line ends as they are, which
// the byte-for-byte comparison needs.
bool ReadFile(const std::string &path, std::string *out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *out = s.str();
  return true;
}

// A data file the test compares against: required (fonts-urw-base35,
// poppler-data).
#define REQUIRE_FILE(path, out) QS_REQUIRE(ReadFile(path, out), std::string(path) + " (fonts-urw-base35, poppler-data)")

// Counts line ends, so a last line without one is not included.
size_t CountLines(const std::string &s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Glyph widths by name from AFM-style metrics lines; codes into *codes.
std::map<std::string, int> Widths(const std::string &afm, std::map<int, std::string> *codes) {
  std::map<std::string, int> widths;
  std::istringstream in(afm);
  std::string line;
  while (std::getline(in, line)) {
    int code, width;
    char name[128];
    // "C 32 ; WX 250 ; N space" stores 250 under "space" and code 32 for it. Lines of another
    // shape are skipped, and the 127 leaves room for the terminator in name.
    if (sscanf(line.c_str(), "C %d ; WX %d ; N %127s", &code, &width, name) == 3) {
      widths[name] = width;
      // A glyph outside the encoding has code -1: its width is kept, but it gets no entry in the
      // code table.
      if (codes && code >= 0) (*codes)[code] = name;
    }
  }
  return widths;
}

// The kind picks extra checks in EveryRowLoadsItsData; "list" and "pairs" have none beyond the
// mark. For "metrics" the mark must also be the exact font name.
struct ProgramRow {
  int row;
  const char *kind;  // what the data must look like
  const char *mark;  // text the data contain
};

const ProgramRow kProgramRows[] = {
    {0, "vector", "breve"},
    {1, "vector", "Adieresis"},
    {2, "vector", "Asmall"},
    {3, "vector", "Euro"},
    {4, "vector", "fi"},
    {5, "vector", "Euro"},
    {6, "metrics", "Courier"},
    {7, "metrics", "Courier-Oblique"},
    {8, "metrics", "Courier-Bold"},
    {9, "metrics", "Courier-BoldOblique"},
    {10, "metrics", "Helvetica"},
    {11, "metrics", "Helvetica-Oblique"},
    {12, "metrics", "Helvetica-Bold"},
    {13, "metrics", "Helvetica-BoldOblique"},
    {14, "metrics", "Times-Roman"},
    {15, "metrics", "Times-Italic"},
    {16, "metrics", "Times-Bold"},
    {17, "metrics", "Times-BoldItalic"},
    {18, "metrics", "Symbol"},
    {19, "metrics", "ZapfDingbats"},
    {20, "list", "\nzcaron\n"},
    {21, "pairs", "224 Agravesmall\n"},
    {22, "pairs", "24 breve\n"},
    {23, "text", "%!PS"},
    {24, "text", "8140 9ffc 2 lead"},
    {25, "vector", "Agrave"},
    {26, "vector", "oneoldstyle"},
};

TEST(ProgramResources, EveryRowLoadsItsData) {
  for (const ProgramRow &r : kProgramRows) {
    SCOPED_TRACE(r.row);
    Loaded res;
    res.data = QSLoadProgramResource(r.row, &res.size);
    ExpectTerminatedCopy(res);
    const std::string text = res.Text();
    EXPECT_NE(text.find(r.mark), std::string::npos);
    const std::string kind = r.kind;
    if (kind == "vector") {
      // A vector has one line for each of the 256 codes, empty where the code has no glyph, so the
      // line number gives the code.
      EXPECT_EQ(CountLines(text), 256u);
    }
    if (kind == "metrics") {
      // A search from the end limited to position 0 can match only at the start, which makes this
      // a prefix test.
      EXPECT_EQ(text.rfind("StartFontMetrics", 0), 0u);
      // The line ends on both sides make the name match whole; otherwise "Courier" would also be
      // found in "Courier-Bold".
      EXPECT_NE(text.find(std::string("\nFontName ") + r.mark + "\n"), std::string::npos);
    }
    if (kind == "text") {
      // Text rows may hold no zero byte, or code that reads them as C strings would stop short.
      EXPECT_EQ(strlen(static_cast<const char *>(res.data)), (size_t)res.size);
    }
  }
  // One below the first row, the first past the last, and one far beyond. The 77 shows that a
  // refused load does not write the size.
  for (int bad : {-1, (int)QSResProgramRows, 1000}) {
    SCOPED_TRACE(bad);
    QSInt32 size = 77;
    EXPECT_EQ(QSLoadProgramResource(bad, &size), nullptr);
    EXPECT_EQ(size, 77);
  }
  QSFreeResourceData(nullptr);
}

TEST(ProgramResources, EncodingVectorsPlaceTheStandardGlyphs) {
  struct Case {
    int row, code;
    const char *glyph;
  };
  const Case cases[] = {
      {QSResStdEncoding, 0x27, "quoteright"},
      {QSResStdEncoding, 0xA4, "fraction"},
      {QSResStdEncoding, 0x80, ""},
      {QSResMacRomanEncoding, 0x80, "Adieresis"},
      {QSResMacRomanEncoding, 0xDB, "currency"},
      {QSResHostEncoding, 0x80, "Euro"},
      {QSResHostEncoding, 0xA0, "space"},
      {QSResHostEncoding, 0x81, ""},
      {QSResPDFDocEncoding, 0x18, "breve"},
      {QSResPDFDocEncoding, 0xA0, "Euro"},
      {QSResPDFDocEncoding, 0x9F, ""},
      {QSResFullStdEncoding, 0xC0, "Agrave"},
      {QSResFullStdEncoding, 0xA4, "fraction"},
      {QSResExpertEncoding, 0x30, "zerooldstyle"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + " " + std::to_string(c.code));
    Loaded res;
    res.data = QSLoadProgramResource(c.row, &res.size);
    ExpectTerminatedCopy(res);
    std::istringstream in(res.Text());
    std::string line;
    for (int i = 0; i <= c.code; i++) std::getline(in, line);
    EXPECT_EQ(line, c.glyph);
  }
}

// The metrics rows give the widths of the AFM files they were made from,
// for every encoded glyph and every glyph they list.
TEST(ProgramResources, MetricsRowsGiveTheAfmWidths) {
  // The order must follow the metrics rows, since entry i is compared with row
  // QSResFirstStdFontMetrics + i.
  const char *const urw[14] = {"NimbusMonoPS-Regular", "NimbusMonoPS-Italic",
                               "NimbusMonoPS-Bold",    "NimbusMonoPS-BoldItalic",
                               "NimbusSans-Regular",   "NimbusSans-Italic",
                               "NimbusSans-Bold",      "NimbusSans-BoldItalic",
                               "NimbusRoman-Regular",  "NimbusRoman-Italic",
                               "NimbusRoman-Bold",     "NimbusRoman-BoldItalic",
                               "StandardSymbolsPS",    "D050000L"};
  for (int i = 0; i < 14; i++) {
    SCOPED_TRACE(urw[i]);
    std::string afm;
    REQUIRE_FILE(std::string(kAfmDir) + urw[i] + ".afm", &afm);
    std::map<int, std::string> afmCodes, ourCodes;
    const auto want = Widths(afm, &afmCodes);
    Loaded res;
    res.data = QSLoadProgramResource(QSResFirstStdFontMetrics + i, &res.size);
    ExpectTerminatedCopy(res);
    const auto got = Widths(res.Text(), &ourCodes);
    // The encoded glyphs must agree exactly, code by code. The remaining glyphs may be fewer than
    // in the AFM file, but each one listed must exist there with the same width.
    EXPECT_EQ(ourCodes, afmCodes);
    EXPECT_GE(got.size(), afmCodes.size());
    for (const auto &[name, width] : got) {
      const auto it = want.find(name);
      // Stops the test before the next line would dereference the end iterator.
      ASSERT_NE(it, want.end()) << name;
      EXPECT_EQ(width, it->second) << name;
    }
  }
}

TEST(LibraryResources, RowsWithSuffixesLoad) {
  struct Case {
    int row;
    const char *suffix;
    const char *mark;
  };
  // The empty mark of the GB1 row is found in any text, so that row checks only that the data load
  // and are terminated.
  const Case cases[] = {
      {QSLibResCMap, "90ms-RKSJ-H", "/CMapName /90ms-RKSJ-H"},
      {QSLibResCMap, "KSC-Johab-V", "usecmap"},
      {QSLibResCMap, "Identity-H", "/CMapName /Identity-H"},
      {QSLibResCharTypes, "Japan1", "lead"},
      {QSLibResCharTypes, "Korea1", "lead"},
      {QSLibResFontProps, "GB1", ""},
      {QSLibResCJKNormal, "Japan1", "normal"},
      {QSLibResCJKBold, "CNS1", "bold"},
      {QSLibResCJKOblique, "Korea1", "oblique"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.suffix) + " row " + std::to_string(c.row));
    Loaded res;
    res.data = QSLoadLibraryResource(c.suffix, c.row, &res.size);
    ExpectTerminatedCopy(res);
    EXPECT_NE(res.Text().find(c.mark), std::string::npos);
  }
  // What the library lacks, and rows it does not have.
  struct Missing {
    int row;
    const char *suffix;
  };
  // Covers an unknown name, a null and an empty suffix, and a row on either side of the valid
  // range. Each must answer null and leave the size at 5.
  const Missing missing[] = {{QSLibResCMap, "UniJIS-NoSuch-H"},
                             {QSLibResCMap, nullptr},
                             {QSLibResCJKNormal, nullptr},
                             {QSLibResCMap, ""},
                             {-1, "Japan1"},
                             {QSLibResRows, "Japan1"}};
  for (const Missing &m : missing) {
    SCOPED_TRACE(m.row);
    QSInt32 size = 5;
    EXPECT_EQ(QSLoadLibraryResource(m.suffix, m.row, &size), nullptr);
    EXPECT_EQ(size, 5);
  }
  // A suffix longer than any resource name.
  const std::string longSuffix(4000, 'A');
  // Also passes null for the size, which a caller that does not need it may do.
  EXPECT_EQ(QSLoadLibraryResource(longSuffix.c_str(), QSLibResCMap, nullptr), nullptr);
}

// poppler-data keeps each map in a folder named after its collection.
std::string FindCMapFile(const char *name) {
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto &d : std::filesystem::directory_iterator(kCMapDir, ec)) {
    const std::filesystem::path p = d.path() / name;
    if (std::filesystem::exists(p, ec)) return p.string();
  }
  // Nothing was found, so this path normally cannot be read either; REQUIRE_FILE then reports it
  // by name.
  return std::string(kCMapDir) + name;
}

// The library's character maps are poppler-data's, byte for byte.
TEST(LibraryResources, CMapsAreTheSourceFiles) {
  for (const char *m : {"90ms-RKSJ-H", "GB-EUC-V", "KSC-Johab-H", "B5pc-H"}) {
    SCOPED_TRACE(m);
    std::string want;
    REQUIRE_FILE(FindCMapFile(m), &want);
    Loaded res;
    res.data = QSLoadLibraryResource(m, QSLibResCMap, &res.size);
    ExpectTerminatedCopy(res);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole character maps.
    EXPECT_TRUE(res.Text() == want);
  }
}

#ifdef _WIN32
// Without the library beside the program every library load answers null;
// the program's own resources still load.
TEST(LibraryResources, MissingLibraryGivesNull) {
  char exe[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  // A path too long for the buffer is cut off and reported as MAX_PATH, so only a smaller length
  // means a complete name.
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  std::string dir(exe);
  dir.resize(dir.find_last_of("\\/") + 1);
  const std::string dll = dir + "QUILRES.DLL", away = dir + "QUILRES.DLL.away";
  // Hides the library by renaming it. Until it is renamed back nothing may leave the test, or
  // later tests would find no library.
  ASSERT_TRUE(MoveFileA(dll.c_str(), away.c_str()));
  // One size serves both library loads; neither may write it, so it still has to be 3 at the end.
  QSInt32 size = 3;
  void *cmap = QSLoadLibraryResource("90ms-RKSJ-H", QSLibResCMap, &size);
  void *types = QSLoadLibraryResource("Japan1", QSLibResCharTypes, &size);
  Loaded own;
  own.data = QSLoadProgramResource(QSResPSHeader, &own.size);
  // Put back before any result is checked, so a failed expectation cannot leave the library under
  // its other name.
  ASSERT_TRUE(MoveFileA(away.c_str(), dll.c_str()));
  EXPECT_EQ(cmap, nullptr);
  EXPECT_EQ(types, nullptr);
  EXPECT_EQ(size, 3);
  ExpectTerminatedCopy(own);
}
#endif

}  // namespace
