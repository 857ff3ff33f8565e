// TrueType programs without name, OS/2, post or cmap tables (cairo's subsets, a
// Liberation file with them removed) rebuilt so that a system can list
// them: judged by ots-sanitize and fontTools. Unsound directories are
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pd_gdifont.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "tt_rebuild.h"

namespace {

std::string Python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }
std::string Script() { return qstest::ShellQuote(std::string(QS_SOURCE_DIR) + "/fonts/tests/tools/tt_subsets.py"); }

// The cleaned copy ots-sanitize writes goes to /dev/null, so the exit status alone is the verdict.
bool OtsAccepts(const std::string &path) {
  return qstest::RunCommand("ots-sanitize " + qstest::ShellQuote(path) + " /dev/null") == 0;
}

// Each program the script makes is shown to be rejected, is rebuilt in place under a name of its
// own and must then be accepted. The rebuilt files are afterwards handed together to the script's
// check, whose output is compared case by case.
TEST(TTRebuild, SubsetsWithoutNamesBecomeProgramsOtsAndFontToolsAccept) {
  for (const char *tool : {"python3", "mutool", "ots-sanitize"}) QS_REQUIRE_TOOL(tool);
  qstest::TempFolder dir("ttrebuild");
  QS_REQUIRE(qstest::RunCommand(Python() + " " + Script() + " make " + qstest::ShellQuote(dir.dir())) == 0,
             "python3-cairo, python3-fonttools and fonts-liberation, fonts-dejavu");
  struct Case {
    const char *file, *name, *style;
    // Both are kept as text because they are compared with text: weight with std::to_string of the
    // number read, and selection with a column the script prints. The selection values are sums of
    // style bits: 32 for bold, 33 = 32 + 1 for bold italic, 64 for regular.
    const char *weight, *selection;
  };
  // cairo-1 is DejaVu Sans Bold; stripped.ttf is Liberation Sans Bold
  // Italic; cid.ttf a CID subset of DejaVu Sans, which gets a cmap too.
  const Case cases[] = {{"cairo-0.ttf", "QSEmb1", "Regular", "400", "64"},
                        {"cairo-1.ttf", "QSEmb2", "Bold", "700", "32"},
                        {"stripped.ttf", "QSEmb3", "Bold Italic", "700", "33"},
                        {"cid.ttf", "QSEmb4", "Regular", "400", "64"}};
  std::string files;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.Path(c.file);
    // Without this rejection first, the acceptance after the rebuild would prove nothing.
    EXPECT_FALSE(OtsAccepts(path)) << "the program was sound before";
    // Has to be read before the next call, which rewrites the file at the same path.
    const std::string before = dir.Read(c.file);
    ASSERT_EQ(TTFileAddMissingTables(path.c_str(), c.name), TTRebuildDone);
    EXPECT_TRUE(OtsAccepts(path));
    // Done once: the rebuilt program needs nothing more.
    const std::string after = dir.Read(c.file);
    std::vector<unsigned char> again;
    // A different name is passed on purpose: as long as no renaming is asked for, a new name alone
    // gives no reason to rebuild.
    EXPECT_EQ(TTAddMissingTables(reinterpret_cast<const unsigned char *>(after.data()), after.size(), "Other", &again),
              TTRebuildNotNeeded);
    EXPECT_GT(after.size(), before.size());
    // The naming reader GDI's installation goes by finds the name.
    char family[32], style[32], full[32];
    QSInt32 weight = 0, macStyle = 0;
    ASSERT_EQ(TTReadNames(path.c_str(), family, 32, style, 32, full, 32, &weight, &macStyle), 1);
    EXPECT_STREQ(family, c.name);
    EXPECT_STREQ(style, c.style);
    EXPECT_EQ(std::to_string(weight), c.weight);
    // Paths are gathered in the order of cases; the loop below relies on it, pairing each output
    // line with the case at the same position.
    files += " " + qstest::ShellQuote(path);
  }
  int status = -1;
  std::istringstream out(qstest::CommandOutput(Python() + " " + Script() + " check" + files, &status));
  ASSERT_EQ(status, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    const std::string style = c.style;
    // Regular is left out of the full and PostScript names. QSEmb1 stays QSEmb1 in both, while
    // QSEmb3 with Bold Italic gives "QSEmb3 Bold Italic" and, once the spaces are erased,
    // "QSEmb3-BoldItalic".
    const std::string full = style == "Regular" ? c.name : std::string(c.name) + " " + style;
    std::string ps = style == "Regular" ? c.name : std::string(c.name) + "-" + style;
    ps.erase(std::remove(ps.begin(), ps.end(), ' '), ps.end());
    const std::string expect = std::string(c.name) + "\t" + style + "\t" + full + "\t" + ps + "\t" + c.weight + "\t" +
                               c.selection + "\tsums\t";
    // Only the part up to the tab after "sums" is compared, so whatever the script prints beyond
    // it does not matter here.
    EXPECT_EQ(line.substr(0, expect.size()), expect);
  }
}

TEST(TTRebuild, LeavesAProgramWithItsTablesAlone) {
  const char *path = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
  const std::string data = qstest::ReadWholeFile(path);
  QS_REQUIRE(!data.empty(), "fonts-liberation");
  // Three marker bytes, so that the size check below shows the output is left untouched when
  // nothing is needed.
  std::vector<unsigned char> out{1, 2, 3};
  EXPECT_EQ(TTAddMissingTables(reinterpret_cast<const unsigned char *>(data.data()), data.size(), "QSEmb", &out),
            TTRebuildNotNeeded);
  EXPECT_EQ(out.size(), 3u);

  // Renamed (its family is taken): the name table alone is replaced.
  ASSERT_EQ(TTAddMissingTables(reinterpret_cast<const unsigned char *>(data.data()), data.size(), "QSEmb7", &out, true),
            TTRebuildDone);
  // TTReadNames takes a path, so the renamed program has to be written out first.
  qstest::TempFolder dir("ttrename");
  const std::string renamed = dir.Write("renamed.ttf", std::string(out.begin(), out.end()));
  char family[32], style[32], full[32];
  QSInt32 weight = 0, macStyle = 0;
  ASSERT_EQ(TTReadNames(renamed.c_str(), family, 32, style, 32, full, 32, &weight, &macStyle), 1);
  EXPECT_STREQ(family, "QSEmb7");
  EXPECT_STREQ(full, "QSEmb7");
  EXPECT_EQ(weight, 400);  // Liberation's own OS/2 table
  if (qstest::RequireTool("ots-sanitize")) {
    EXPECT_TRUE(OtsAccepts(renamed));
  }
}

// A directory of the given tables, each given its bytes; offsets are
// made unless a test overwrites them.
struct Sfnt {
  std::vector<std::pair<std::string, std::string>> tables;
  // Lays out a 12-byte header, 16 bytes per directory entry, then the tables back to back without
  // padding. For Minimal() the directory ends at 12 + 3 * 16 = 60, so head is at 60, hhea at 60 +
  // 54 = 114, maxp at 150, and the whole is 156 bytes. Checksums and the header's search fields
  // stay zero.
  std::string Build(QSUns32 version = 0x00010000) const {
    std::string d;
    auto u16 = [&](size_t v) { d += (char)(v >> 8), d += (char)v; };
    auto u32 = [&](size_t v) { u16(v >> 16), u16(v & 0xFFFF); };
    u32(version);
    u16(tables.size()), u16(0), u16(0), u16(0);
    size_t offset = 12 + 16 * tables.size();
    for (const auto &[tag, data] : tables) {
      // Tags must be exactly four characters; any other length would shift every field after it.
      d += tag;
      u32(0), u32(offset), u32(data.size());
      offset += data.size();
    }
    for (const auto &t : tables) d += t.second;
    return d;
  }
};

std::string Head() {
  std::string h(54, '\0');
  h[12] = 0x5F, h[13] = 0x0F, h[14] = 0x3C, h[15] = (char)0xF5;
  h[18] = 0x08;  // 2048 units
  return h;
}

// The order matters: the tests below address head, hhea and maxp as entries 0, 1 and 2.
Sfnt Minimal() { return Sfnt{{{"head", Head()}, {"hhea", std::string(36, '\0')}, {"maxp", std::string(6, '\0')}}}; }

TTRebuildResult Rebuild(const std::string &d, const char *name = "QSEmb") {
  std::vector<unsigned char> out;
  return TTAddMissingTables(reinterpret_cast<const unsigned char *>(d.data()), d.size(), name, &out);
}

// The data with directory entry `entry` pointed at `offset` for `length`
// bytes (a length of -1 keeps the entry's own).
std::string Repointed(std::string d, size_t entry, size_t offset, long long length = -1) {
  // Writes four bytes, high byte first. Within an entry the offset lies at byte 8 and the length
  // at 12, so for entry 3 the offset field is at 12 + 48 + 8 = 68.
  auto put = [&](size_t at, size_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = (char)(v >> (24 - 8 * i));
  };
  put(12 + 16 * entry + 8, offset);
  if (length >= 0) put(12 + 16 * entry + 12, (size_t)length);
  return d;
}

// Where directory entry `entry` of a built program points.
size_t OffsetOf(const std::string &d, size_t entry) {
  const auto *e = reinterpret_cast<const unsigned char *>(d.data()) + 12 + 16 * entry + 8;
  return (size_t)e[0] << 24 | e[1] << 16 | e[2] << 8 | e[3];
}

// The unchanged program is accepted first, so each refusal comes from the one thing its case
// alters.
TEST(TTRebuild, RefusesUnsoundDirectoriesAndNames) {
  const std::string good = Minimal().Build();
  ASSERT_EQ(Rebuild(good), TTRebuildDone);
  // Overwrites as many bytes as it is given, so the program keeps its size and the other fields
  // their places.
  auto patched = [&](size_t at, std::string bytes) {
    std::string d = good;
    d.replace(at, bytes.size(), bytes);
    return d;
  };
  Sfnt noHead = Minimal();
  noHead.tables.erase(noHead.tables.begin());
  Sfnt twice = Minimal();
  twice.tables.push_back(twice.tables[1]);
  Sfnt shortHhea = Minimal();
  shortHhea.tables[1].second.resize(20);
  Sfnt badMagic = Minimal();
  badMagic.tables[0].second[12] = 0;
  // A fourth table, to be pointed at the others' bytes.
  Sfnt four = Minimal();
  // As long as hhea, so pointing it at hhea's offset makes the two cover exactly the same 36
  // bytes.
  four.tables.push_back({"cmap", std::string(36, '\0')});
  const std::string fourth = four.Build();
  // 64 tables, 61 of them the same megabyte under other tags: a 60 MB
  // program if each were copied.
  Sfnt many = Minimal();
  many.tables.push_back({"glyf", std::string(1 << 20, '\x55')});
  // Adds 60 empty tables, t100 to t159, keeping the tags at four characters.
  for (int i = 0; many.tables.size() < 64; ++i) many.tables.push_back({"t" + std::to_string(100 + i), ""});
  std::string huge = many.Build();
  // Entries 4 to 63 now share the bytes of glyf, entry 3, while the data itself stays little over
  // a megabyte.
  for (size_t i = 4; i < 64; ++i) huge = Repointed(huge, i, OffsetOf(huge, 3), 1 << 20);
  // Patches holding zero bytes give their length explicitly, since a plain literal would end at
  // the first zero. In the wrapping case, head's offset 60 plus 0xFFFFFFF0 is 44 in 32 bits, which
  // would look as if it lay inside the 156 bytes.
  const struct {
    const char *what;
    std::string data;
    const char *name;
  } cases[] = {
      {"empty", "", "QSEmb"},
      {"directory cut short", good.substr(0, 40), "QSEmb"},
      {"compact font outlines", Minimal().Build(0x4F54544F), "QSEmb"},
      {"no tables", patched(4, std::string("\0\0", 2)), "QSEmb"},
      {"a table past the end", patched(12 + 8, std::string("\0\0\x10\0", 4)), "QSEmb"},
      {"an empty table past the end", Repointed(fourth, 3, fourth.size() + 4, 0), "QSEmb"},
      {"a length that wraps", patched(12 + 12, "\xFF\xFF\xFF\xF0"), "QSEmb"},
      {"table count past the directory", patched(4, std::string("\0\x40", 2)), "QSEmb"},
      {"no head", noHead.Build(), "QSEmb"},
      {"a table twice", twice.Build(), "QSEmb"},
      {"two tables overlapping", Repointed(good, 1, OffsetOf(good, 0) + 10), "QSEmb"},
      {"one table under two tags", Repointed(fourth, 3, OffsetOf(fourth, 1)), "QSEmb"},
      {"a table over the directory", Repointed(good, 2, 0), "QSEmb"},
      {"61 tables over one megabyte", huge, "QSEmb"},
      {"short hhea", shortHhea.Build(), "QSEmb"},
      {"head without its magic", badMagic.Build(), "QSEmb"},
      {"empty name", good, ""},
      {"name with a space", good, "QS Emb"},
      {"name too long", good, "QSEmbeddedFontNumber"},
      {"name not ASCII", good, "QS\xC3\xA9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Rebuild(c.data, c.name), TTRebuildRefused);
  }
  EXPECT_EQ(TTFileAddMissingTables("/nonexistent/font.ttf", "QSEmb"), TTRebuildRefused);

  // Sound: tables one after another at any byte, an empty table anywhere.
  ASSERT_EQ(Rebuild(fourth), TTRebuildDone);
  // With length 0 the table covers no bytes, so an offset inside hhea is no overlap.
  EXPECT_EQ(Rebuild(Repointed(fourth, 3, OffsetOf(fourth, 1) + 7, 0)), TTRebuildDone);
  // An offset equal to the size is the last one allowed for an empty table; four bytes further is
  // refused above.
  EXPECT_EQ(Rebuild(Repointed(fourth, 3, fourth.size(), 0)), TTRebuildDone);
}

TEST(TTRebuild, ReplacesAFileOnlyWhenTheWholeProgramIsWritten) {
  qstest::TempFolder dir("ttreplace");
  const std::string before = Minimal().Build();
  const std::string path = dir.Write("font.ttf", before);
  // Nothing can be written where the program goes first.
  const std::string blocked = dir.Path("font.ttf.new");
  std::filesystem::create_directory(blocked);
  // A file inside keeps the folder from being cleared by a plain remove, which works only on empty
  // folders.
  qstest::WriteWholeFile(blocked + qstest::kPathSeparator + "keep", "x");
  EXPECT_EQ(TTFileAddMissingTables(path.c_str(), "QSEmb"), TTRebuildRefused);
  EXPECT_EQ(dir.Read("font.ttf"), before);

  std::filesystem::remove_all(blocked);
  ASSERT_EQ(TTFileAddMissingTables(path.c_str(), "QSEmb"), TTRebuildDone);
  const std::string after = dir.Read("font.ttf");
  EXPECT_GT(after.size(), before.size());
  std::vector<unsigned char> again;
  EXPECT_EQ(TTAddMissingTables(reinterpret_cast<const unsigned char *>(after.data()), after.size(), "Other", &again),
            TTRebuildNotNeeded);
  size_t files = 0;
  // Anything but a regular file counts ten, so a total of 1 can only mean font.ttf alone: a
  // leftover file would give 2, a leftover folder 11.
  for (const auto &entry : std::filesystem::directory_iterator(dir.dir())) files += entry.is_regular_file() ? 1 : 10;
  EXPECT_EQ(files, 1u) << "the temporary file is left";
}

}  // namespace
