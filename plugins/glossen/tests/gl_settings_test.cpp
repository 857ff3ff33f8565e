// The settings file: where it is looked for, and its value formats read
// from files the tests write.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl_settings.h"
#include "gl_settings_plat.h"
#include "gl_test_host.h"
#include "qs_test_folder.h"

namespace gltest {
namespace {

// Two tests run the same path: a file is written, SettingsOpen gives a reader, SettingsSetSection
// picks the section, and SettingsRead fills one out pointer for each letter of its format. The
// last test needs no reader and checks the path and string helpers alone. Each reader has to be
// closed within its test, because the base fixture fails when a block the plug-in took is still
// held at teardown.
class SettingsTest : public GlossenTest {
 protected:
  // A reader on the file written with `text`.
  SettingsReader *Reader(const std::string &text) {
    const std::string path = dir.Write("Glossen.INI", text);
    SettingsReader *r = SettingsOpen();
    EXPECT_NE(r, nullptr);
    // The reader holds its path as a plug-in block, so the old one is freed before a StrDup copy
    // takes its place; dropping it would upset the fixture's count.
    GLFree(r->path);
    r->path = StrDup(path.c_str());
    return r;
  }
  qstest::TempFolder dir{"glsettings"};
};

TEST_F(SettingsTest, ValueFormatsReadFromAWrittenFile) {
  SettingsReader *r = Reader(
      "[General]\nLanguage=DEU\n[Layout]\nPair=12, 7.5\nFlag=Yes\nOff=No\nSize=-3 2.25\nWidth-3=40\n"
      "Name=a long string value\nMixed=5,Yes\nEmpty=\n");
  SettingsSetSection(r, "Layout");
  QSInt16 d = 0, b = 1, d2 = 0;
  float f = 0;
  QSFixed x = 0;
  EXPECT_TRUE(SettingsRead(r, "Pair", -1, "df", &d, &f));
  EXPECT_EQ(d, 12);
  EXPECT_FLOAT_EQ(f, 7.5f);
  EXPECT_TRUE(SettingsRead(r, "Flag", -1, "b", &b));
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(SettingsRead(r, "Off", -1, "b", &b));
  EXPECT_EQ(b, 0);
  EXPECT_TRUE(SettingsRead(r, "Size", -1, "dx", &d, &x));
  EXPECT_EQ(d, -3);
  // Fixed values carry 16 fraction bits: 2.25 is 147456.
  EXPECT_EQ(x, F(2.25));
  // An index other than -1 becomes part of the key: "Width" with 3 finds "Width-3", and 4 finds
  // nothing.
  EXPECT_TRUE(SettingsRead(r, "Width", 3, "d", &d));
  EXPECT_EQ(d, 40);
  EXPECT_FALSE(SettingsRead(r, "Width", 4, "d", &d));
  // "b" looks at the value's first character wherever the walk stands.
  EXPECT_TRUE(SettingsRead(r, "Mixed", -1, "db", &d, &b));
  EXPECT_EQ(d, 5);
  EXPECT_EQ(b, 0);
  // Room for five characters and the terminator: the longer value is cut to "a lon" and the read
  // still succeeds.
  char small[6];
  EXPECT_TRUE(SettingsRead(r, "Name", -1, "s", small, 6));
  EXPECT_STREQ(small, "a lon");
  // After "s" the text is cut: a later value reads as empty.
  char word[40];
  // Starts at 99 so that the 0 expected below proves the read wrote it.
  d2 = 99;
  EXPECT_TRUE(SettingsRead(r, "Pair", -1, "sd", word, 40, &d2));
  EXPECT_STREQ(word, "12, 7.5");
  EXPECT_EQ(d2, 0);
  EXPECT_FALSE(SettingsRead(r, "Empty", -1, "d", &d));
  EXPECT_FALSE(SettingsRead(r, "Missing", -1, "d", &d));
  SettingsSetSection(r, "General");
  char language[8];
  EXPECT_TRUE(SettingsRead(r, "Language", -1, "s", language, 8));
  EXPECT_STREQ(language, "DEU");
  SettingsClose(r);
}

// Next to the module the file is taken by its full path; else by its bare
// name (which the profile functions look for in the Windows folder).
TEST_F(SettingsTest, TheFileBesideTheModuleWinsOverTheBareName) {
  char module[300];
  ASSERT_TRUE(GLPlatModulePath(nullptr, module, sizeof module));
  char *folder = nullptr, *name = nullptr, *ext = nullptr;
  // PathSplit cuts the buffer in place, so folder stays usable only as long as module does.
  PathSplit(module, &folder, &name, &ext);
  ASSERT_NE(folder, nullptr);
  const std::string beside = std::string(folder) + "\\Glossen.INI";
  std::string local = beside;
#ifndef _WIN32
  for (char &c : local)
    if (c == '\\') c = '/';
#endif
  // A file left by an earlier run would hide the fallback to the bare name.
  std::remove(local.c_str());
  SettingsReader *r = SettingsOpen();
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->path, "Glossen.INI");
  SettingsClose(r);
  ASSERT_TRUE(qstest::WriteWholeFile(local, "[General]\nLanguage=FRA\n"));
  r = SettingsOpen();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->path), beside);
  SettingsSetSection(r, "General");
  char language[8] = "";
  EXPECT_TRUE(SettingsRead(r, "Language", -1, "s", language, 8));
  EXPECT_STREQ(language, "FRA");
  SettingsClose(r);
  // This file lies outside the temporary folder, so nothing else removes it.
  std::remove(local.c_str());
}

struct SplitCase {
  const char *path, *dir, *name, *ext;
};

TEST_F(SettingsTest, PathsSplitAndStringsCopyWithinBounds) {
  // A null marks a part the path lacks. In "C:\\a.b\\name" the dot belongs to the folder, so there
  // is no extension.
  const SplitCase cases[] = {{"C:\\plug_ins\\glossen32.qpi", "C:\\plug_ins", "glossen32", "qpi"},
                             {"Glossen.INI", nullptr, "Glossen", "INI"},
                             {"C:\\a.b\\name", "C:\\a.b", "name", nullptr},
                             {"plain", nullptr, "plain", nullptr}};
  for (const SplitCase &c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.path);
    char *dir = nullptr, *name = nullptr, *ext = nullptr;
    PathSplit(buffer, &dir, &name, &ext);
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  char out[5];
  EXPECT_TRUE(StrCopyBounded(out, "abcd", 5));
  EXPECT_STREQ(out, "abcd");
  // Five characters need six bytes: the copy is refused and out keeps its earlier text.
  EXPECT_FALSE(StrCopyBounded(out, "abcde", 5));
  EXPECT_STREQ(out, "abcd");
  EXPECT_TRUE(StrEqual(nullptr, nullptr));
  EXPECT_FALSE(StrEqual("a", nullptr));
  EXPECT_TRUE(StrEqual("a", "a"));
  EXPECT_EQ(StrDup(nullptr), nullptr);
}

}  // namespace
}  // namespace gltest
