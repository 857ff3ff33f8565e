// TrueType programs without name, OS/2 or post tables (cairo's subsets, a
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

bool OtsAccepts(const std::string &path) {
  return qstest::RunCommand("ots-sanitize " + qstest::ShellQuote(path) + " /dev/null") == 0;
}

TEST(TTRebuild, SubsetsWithoutNamesBecomeProgramsOtsAndFontToolsAccept) {
  for (const char *tool : {"python3", "mutool", "ots-sanitize"}) QS_REQUIRE_TOOL(tool);
  qstest::TempFolder dir("ttrebuild");
  QS_REQUIRE(qstest::RunCommand(Python() + " " + Script() + " make " + qstest::ShellQuote(dir.dir())) == 0,
             "python3-cairo, python3-fonttools and fonts-liberation, fonts-dejavu");
  struct Case {
    const char *file, *name, *style;
    const char *weight, *selection;
  };
  // cairo-1 is DejaVu Sans Bold; stripped.ttf is Liberation Sans Bold Italic.
  const Case cases[] = {{"cairo-0.ttf", "QSEmb1", "Regular", "400", "64"},
                        {"cairo-1.ttf", "QSEmb2", "Bold", "700", "32"},
                        {"stripped.ttf", "QSEmb3", "Bold Italic", "700", "33"}};
  std::string files;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.Path(c.file);
    EXPECT_FALSE(OtsAccepts(path)) << "the program was sound before";
    const std::string before = dir.Read(c.file);
    ASSERT_EQ(TTFileAddMissingTables(path.c_str(), c.name), TTRebuildDone);
    EXPECT_TRUE(OtsAccepts(path));
    // Done once: the rebuilt program needs nothing more.
    const std::string after = dir.Read(c.file);
    std::vector<unsigned char> again;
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
    const std::string full = style == "Regular" ? c.name : std::string(c.name) + " " + style;
    std::string ps = style == "Regular" ? c.name : std::string(c.name) + "-" + style;
    ps.erase(std::remove(ps.begin(), ps.end(), ' '), ps.end());
    const std::string expect = std::string(c.name) + "\t" + style + "\t" + full + "\t" + ps + "\t" + c.weight + "\t" +
                               c.selection + "\tsums\t";
    EXPECT_EQ(line.substr(0, expect.size()), expect);
  }
}

TEST(TTRebuild, LeavesAProgramWithItsTablesAlone) {
  const char *path = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
  const std::string data = qstest::ReadWholeFile(path);
  QS_REQUIRE(!data.empty(), "fonts-liberation");
  std::vector<unsigned char> out{1, 2, 3};
  EXPECT_EQ(TTAddMissingTables(reinterpret_cast<const unsigned char *>(data.data()), data.size(), "QSEmb", &out),
            TTRebuildNotNeeded);
  EXPECT_EQ(out.size(), 3u);

  // Renamed (its family is taken): the name table alone is replaced.
  ASSERT_EQ(TTAddMissingTables(reinterpret_cast<const unsigned char *>(data.data()), data.size(), "QSEmb7", &out, true),
            TTRebuildDone);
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
  std::string Build(QSUns32 version = 0x00010000) const {
    std::string d;
    auto u16 = [&](size_t v) { d += (char)(v >> 8), d += (char)v; };
    auto u32 = [&](size_t v) { u16(v >> 16), u16(v & 0xFFFF); };
    u32(version);
    u16(tables.size()), u16(0), u16(0), u16(0);
    size_t offset = 12 + 16 * tables.size();
    for (const auto &[tag, data] : tables) {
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

Sfnt Minimal() { return Sfnt{{{"head", Head()}, {"hhea", std::string(36, '\0')}, {"maxp", std::string(6, '\0')}}}; }

TTRebuildResult Rebuild(const std::string &d, const char *name = "QSEmb") {
  std::vector<unsigned char> out;
  return TTAddMissingTables(reinterpret_cast<const unsigned char *>(d.data()), d.size(), name, &out);
}

TEST(TTRebuild, RefusesUnsoundDirectoriesAndNames) {
  const std::string good = Minimal().Build();
  ASSERT_EQ(Rebuild(good), TTRebuildDone);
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
      {"a length that wraps", patched(12 + 12, "\xFF\xFF\xFF\xF0"), "QSEmb"},
      {"table count past the directory", patched(4, std::string("\0\x40", 2)), "QSEmb"},
      {"no head", noHead.Build(), "QSEmb"},
      {"a table twice", twice.Build(), "QSEmb"},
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
}

}  // namespace
