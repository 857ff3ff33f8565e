// The TrueType naming reader: the names, weight and style bits GDI lists a
// TrueType file under, judged against fontTools on the Liberation and IPA
// files, and on small made files for the shapes real files rarely have.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pd_gdifont.h"
#include "qs_test_tools.h"

namespace {

// Holds what a reading gave as well as what a case expects. The made-file cases fill it by
// position, as in {"Orvane Text", "Bold", "Orvane Text Bold", 700, 3, 1}, so the order of the
// fields matters.
struct Names {
  std::string family, style, full;
  QSInt32 weight = 0, macStyle = 0;
  QSInt32 result = 0;
};

// The default size of 32 leaves room for 31 characters and the terminating zero. The buffers start
// zeroed, so a file that cannot be opened still gives empty strings; size must be at least 1 for
// that. Weight starts at 0, which means a -1 in the result was put there by TTReadNames.
Names Read(const std::string &path, QSInt32 size = 32) {
  std::vector<char> f(size), s(size), u(size);
  Names n;
  n.result = TTReadNames(path.c_str(), f.data(), size, s.data(), size, u.data(), size, &n.weight, &n.macStyle);
  n.family = f.data();
  n.style = s.data();
  n.full = u.data();
  return n;
}

// fontTools' names (tests/tools/tt_names_fonttools.py): natively run now,
// under Windows written at build time.
std::string FontToolsNames(std::vector<std::string> *files) {
#ifdef _WIN32
  std::ifstream in(std::string(QS_GDI_REFERENCE_DIR) + "/names.txt");
  std::ostringstream s;
  s << in.rdbuf();
  std::istringstream lines(s.str());
  // The path is the text before the first tab; a line without a tab is taken whole.
  for (std::string line; std::getline(lines, line);) files->push_back(line.substr(0, line.find('\t')));
  return s.str();
#else
  for (const char *dir : {"/usr/share/fonts/truetype/liberation", "/usr/share/fonts/opentype/ipafont-gothic",
                          "/usr/share/fonts/opentype/ipafont-mincho"}) {
    // With an error code, the iterator over a missing folder is empty instead of throwing, so
    // absent fonts show up as a short list at the caller's check for 20 files.
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
      if (e.path().extension() == ".ttf") files->push_back(e.path().string());
  }
  if (!qstest::RequireTool("python3")) return "";
  // Debian's python3 is the one python3-fonttools installs into.
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::string command =
      python + " " + qstest::ShellQuote(std::string(QS_SOURCE_DIR) + "/fonts/tests/tools/tt_names_fonttools.py");
  for (const auto &f : *files) command += " " + qstest::ShellQuote(f);
  int status = -1;
  const std::string out = qstest::CommandOutput(command, &status);
  qstest::Require(status == 0, "python3-fonttools");
  return out;
#endif
}

TEST(TTReadNames, EqualsFontToolsOnLiberationAndIPAFiles) {
  std::vector<std::string> files;
  std::istringstream out(FontToolsNames(&files));
  // A skip or failure raised inside FontToolsNames returns from that function alone, so the test
  // has to look for it and leave by itself.
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFailure()) return;
  QS_REQUIRE(files.size() >= 20, "fonts-liberation, fonts-ipafont-gothic and fonts-ipafont-mincho");
  size_t seen = 0;
  for (std::string line; std::getline(out, line);) {
    std::vector<std::string> field;
    std::istringstream in(line);
    // The fields are path, family, style, full name, weight and macStyle. An empty field between
    // two tabs is kept, so the numbers stay at 4 and 5.
    for (std::string x; std::getline(in, x, '\t');) field.push_back(x);
    ASSERT_EQ(field.size(), 6u) << line;
    SCOPED_TRACE(field[0]);
    const Names n = Read(field[0]);
    EXPECT_EQ(n.result, 1);
    EXPECT_EQ(n.family, field[1]);
    EXPECT_EQ(n.style, field[2]);
    EXPECT_EQ(n.full, field[3]);
    EXPECT_EQ(n.weight, std::stoi(field[4]));
    EXPECT_EQ(n.macStyle, std::stoi(field[5]));
    ++seen;
  }
  // On the native path the list comes from the folders and not from the output, so a font that got
  // no line is noticed here.
  EXPECT_EQ(seen, files.size());
  // The facts GDI's listing is checked against elsewhere.
  const Names bold = Read("/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf");
  EXPECT_EQ(bold.family, "Liberation Sans");
  EXPECT_EQ(bold.style, "Bold");
  EXPECT_EQ(bold.weight, 700);
  EXPECT_EQ(bold.macStyle & 1, 1);
}

// ---- Made files ----

struct NameRec {
  // Platform 3 is Microsoft and 1 Macintosh; id 1 is the family, 2 the style and 4 the full name.
  // Length and offset have no field, since NameTableBytes works them out.
  uint16_t platform, encoding, language, id;
  std::string bytes;  // as stored
};

// Big-endian, one unit a character, with high as the upper byte: "AB" with 0x30 becomes U+3041
// U+3042, which is how the cases get names outside Latin from plain letters.
std::string Utf16(const std::string &s, uint8_t high = 0) {
  std::string o;
  for (char c : s) {
    o += (char)high;
    o += c;
  }
  return o;
}

// Most significant byte first, as TrueType stores its numbers; bits above the low 16 are dropped.
void Put16(std::string &s, uint32_t v) {
  s += (char)(v >> 8);
  s += (char)v;
}
void Put32(std::string &s, uint32_t v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xFFFF);
}

// The tag must be exactly four characters, because FontBytes writes it without padding and each
// directory entry has to stay 16 bytes long.
struct Table {
  std::string tag, data;
};

// Lays out a 6-byte header, 12 bytes a record, then the strings. Three records put the strings at
// 6 + 36 = 42, and each record's offset counts from there, not from the start of the table.
std::string NameTableBytes(const std::vector<NameRec> &recs) {
  std::string t, strings;
  Put16(t, 0);
  Put16(t, (uint32_t)recs.size());
  Put16(t, (uint32_t)(6 + 12 * recs.size()));
  for (const auto &r : recs) {
    Put16(t, r.platform);
    Put16(t, r.encoding);
    Put16(t, r.language);
    Put16(t, r.id);
    Put16(t, (uint32_t)r.bytes.size());
    Put16(t, (uint32_t)strings.size());
    strings += r.bytes;
  }
  return t + strings;
}

// macStyle sits at byte 44 of the 54-byte table; the rest stays zero. Two more zeros bring the
// length to 56, a multiple of four.
std::string HeadBytes(uint16_t macStyle) {
  std::string h(54, '\0');
  h[44] = (char)(macStyle >> 8);
  h[45] = (char)macStyle;
  return h + std::string(2, '\0');
}

// The weight class is the 16-bit number at byte 4, so 700 is stored as 02 BC.
std::string OS2Bytes(uint16_t weight) {
  std::string o(78, '\0');
  o[4] = (char)(weight >> 8);
  o[5] = (char)weight;
  return o;
}

// A claimedCount of 0xFFFF means the true number of tables; another value goes into the header as
// given, while the directory keeps its real entries. Checksums and the search fields stay zero.
std::string FontBytes(const std::vector<Table> &tables, uint16_t claimedCount = 0xFFFF) {
  std::string f;
  Put32(f, 0x00010000);
  Put16(f, claimedCount == 0xFFFF ? (uint32_t)tables.size() : claimedCount);
  Put16(f, 0);
  Put16(f, 0);
  Put16(f, 0);
  uint32_t at = (uint32_t)(12 + 16 * tables.size());
  std::string body;
  for (const auto &t : tables) {
    f += t.tag;
    Put32(f, 0);
    // Offsets count from the start of the file. With two tables the first lies at 12 + 32 = 44,
    // and after 56 bytes of head data the next lies at 100. Padding moves the next offset but is
    // not part of the recorded length.
    Put32(f, at + (uint32_t)body.size());
    Put32(f, (uint32_t)t.data.size());
    body += t.data;
    while (body.size() % 4) body += '\0';
  }
  return f + body;
}

std::string WriteFont(const std::string &name, const std::string &bytes) {
  const std::string path = testing::TempDir() + name;
  // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
  // before the path is handed back. Binary mode keeps Windows from widening newline bytes.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(TTReadNames, MadeFilesGiveTheNamesGDIWouldList) {
  const std::string longFamily(40, 'F');
  // clang-format off
  const std::vector<NameRec> msLatin = {{3, 1, 0x409, 1, Utf16("Orvane Text")},
                                        {3, 1, 0x409, 2, Utf16("Bold")},
                                        {3, 1, 0x409, 4, Utf16("Orvane Text Bold")}};
  // clang-format on
  const std::vector<NameRec> macOnly = {
      {1, 0, 0, 1, "MacFamily"}, {1, 0, 0, 1, "Second"}, {1, 0, 0, 2, "Regular"}, {1, 0, 0, 4, "MacFamily Regular"}};
  // clang-format off
  std::vector<NameRec> nonLatin = {{3, 1, 0x409, 1, Utf16("AB", 0x30)},
                                   {3, 1, 0x409, 2, Utf16("Reg", 0x30)},
                                   {3, 1, 0x409, 4, Utf16("Full", 0x4E)}};
  // clang-format on
  nonLatin.insert(nonLatin.end(), macOnly.begin(), macOnly.end());
  std::vector<NameRec> oneNonLatin = msLatin;
  oneNonLatin.push_back({3, 10, 0x409, 2, Utf16("X", 0x30)});  // a later record replaces the style
  // The Macintosh records are there to be passed over: family and full name are Latin in the
  // Microsoft records, so the style must stay empty and not become "Regular".
  oneNonLatin.insert(oneNonLatin.end(), macOnly.begin(), macOnly.end());
  std::vector<NameRec> other = {{3, 1, 0x411, 1, Utf16("Japanese")}, {1, 0, 11, 1, "Other"}};
  other.insert(other.end(), msLatin.begin(), msLatin.end());

  // The tags run from zz10 to zz49, which makes OS/2 entry 41. Its weight of 300 must not be
  // found, hence the expected -1.
  std::vector<Table> fortyOne;
  for (int i = 0; i < 40; ++i) fortyOne.push_back({"zz" + std::to_string(10 + i), "x"});
  fortyOne.push_back({"OS/2", OS2Bytes(300)});

  struct Case {
    const char *what;
    std::string bytes;
    Names want;
    // clang-format off
  } cases[] = {
      {"all three tables",
       FontBytes({{"OS/2", OS2Bytes(700)}, {"head", HeadBytes(3)}, {"name", NameTableBytes(msLatin)}}),
       {"Orvane Text", "Bold", "Orvane Text Bold", 700, 3, 1}},
      {"Macintosh names when no Microsoft name is Latin",
       FontBytes({{"head", HeadBytes(0)}, {"name", NameTableBytes(nonLatin)}}),
       {"MacFamily", "Regular", "MacFamily Regular", -1, 0, 1}},
      {"one non-Latin name stays empty, no Macintosh names then",
       FontBytes({{"name", NameTableBytes(oneNonLatin)}}),
       {"Orvane Text", "", "Orvane Text Bold", -1, 0, 1}},
      {"other languages are not read", FontBytes({{"name", NameTableBytes(other)}}),
       {"Orvane Text", "Bold", "Orvane Text Bold", -1, 0, 1}},
      {"a long family is cut to 31 characters",
       FontBytes({{"name", NameTableBytes({{3, 1, 0x409, 1, Utf16(longFamily)}})}}),
       {std::string(31, 'F'), "", "", -1, 0, 1}},
      {"only the first 40 directory entries are searched", FontBytes(fortyOne), {"", "", "", -1, 0, 1}},
      {"a table count past the directory", FontBytes({{"head", HeadBytes(2)}}, 500), {"", "", "", -1, 2, 1}},
      {"an empty file", std::string(), {"", "", "", -1, 0, 1}},
  };
  // clang-format on
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The counter gives each case a file of its own.
    const Names n = Read(WriteFont("ttnames_" + std::to_string(i++) + ".ttf", c.bytes));
    EXPECT_EQ(n.result, c.want.result);
    EXPECT_EQ(n.family, c.want.family);
    EXPECT_EQ(n.style, c.want.style);
    EXPECT_EQ(n.full, c.want.full);
    EXPECT_EQ(n.weight, c.want.weight);
    EXPECT_EQ(n.macStyle, c.want.macStyle);
  }
  // A file that cannot be opened answers 0, unlike the empty file above, which answers 1 with
  // empty names.
  EXPECT_EQ(Read(testing::TempDir() + "no-such-font.ttf").result, 0);
}

TEST(TTReadNames, OffsetsAndLengthsFromTheFileAreNotTrusted) {
  // A name table whose records point past the table and past the file,
  // and whose count claims more records than the table holds.
  std::string name;
  // Header and one record, 18 bytes in all. The string would begin 0xFFF0 + 0xFFFF = 131055 bytes
  // into the table, and the count of 2000 would need 24006 bytes.
  Put16(name, 0);
  Put16(name, 2000);
  Put16(name, 0xFFF0);
  Put16(name, 3);
  Put16(name, 1);
  Put16(name, 0x409);
  Put16(name, 1);
  Put16(name, 0xFFFF);
  Put16(name, 0xFFFF);
  // The explicit length keeps the leading zero byte in the string. OS/2 is 2 bytes long and head
  // 5, so the weight at byte 4 and the macStyle at byte 44 both lie outside their tables.
  std::string bytes = FontBytes({{"name", name}, {"OS/2", std::string("\x00\x01", 2)}, {"head", "short"}});
  const Names n = Read(WriteFont("ttnames_bad.ttf", bytes));
  EXPECT_EQ(n.result, 1);
  EXPECT_EQ(n.family, "");
  EXPECT_EQ(n.weight, -1);
  EXPECT_EQ(n.macStyle, 0);
  // A directory entry whose offset lies far outside the file.
  std::string far = FontBytes({{"head", HeadBytes(1)}});
  // Byte 20 is the top byte of the first entry's offset, after the 12-byte header, the tag and the
  // checksum. The offset goes from 28 to 0x7F00001C, while the head data with macStyle 1 is still
  // in the file.
  far[12 + 8] = '\x7F';
  EXPECT_EQ(Read(WriteFont("ttnames_far.ttf", far)).macStyle, 0);
}

}  // namespace
