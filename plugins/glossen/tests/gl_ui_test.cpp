// The language rule: the first block when no block has the host's code,
// the INI file's "Language" over the host's, strings 0 to 11 never moved,
// a string missing from the chosen block taken from the first; and the
// portable table holding the resource script's strings.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gl_test_host.h"
#include "gl_ui.h"
#include "gl_ui_strings.h"
#include "qs_test_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace gltest {
namespace {

#ifndef _WIN32
// The test program's resources hold it under Windows.
const GLUIStringRow kSecondBlock[] = {{51, "TST"}, {59, "Test tool help"}};
#endif

class LanguageTest : public GlossenTest {
 protected:
  void SetUp() override {
    GlossenTest::SetUp();
#ifdef _WIN32
    char exe[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    ini = exe;
    ini = ini.substr(0, ini.find_last_of('\\') + 1) + "Glossen.INI";
#else
    GLUIPlatSetExtraStrings(kSecondBlock, 2);
    setenv("QS_WINDOWS_FOLDER", dir.dir().c_str(), 1);
    ini = dir.Path("Glossen.INI");
#endif
  }
  void TearDown() override {
    std::remove(ini.c_str());
#ifndef _WIN32
    GLUIPlatSetExtraStrings(nullptr, 0);
    unsetenv("QS_WINDOWS_FOLDER");
#endif
    LanguageForget();
    GlossenTest::TearDown();
  }
  // The INI file's language, none when empty; the offset found anew.
  QSInt16 Choose(const char *language) {
    std::remove(ini.c_str());
    if (language[0]) std::ofstream(ini) << "[General]\nLanguage=" << language << "\n";
    LanguageForget();
    return LanguageOffset();
  }
  static std::string S(int id) {
    char text[256];
    return LoadPluginString(id, text, sizeof text);
  }
  qstest::TempFolder dir{"glui"};
  std::string ini;
};

TEST_F(LanguageTest, TheBlockFollowsTheSettingAndFallsBackToTheFirst) {
  // The test host names no language: no block has its code.
  EXPECT_EQ(Choose(""), 0);
  EXPECT_EQ(S(12), "ENU");
  EXPECT_EQ(S(20), "Selects the Glossen text tool");
  EXPECT_EQ(DialogNumber(1000), 1000);

  EXPECT_EQ(Choose("TST"), 39);
  EXPECT_EQ(S(20), "Test tool help") << "string 20 is moved";
  EXPECT_EQ(S(5), "endToolsGroup") << "string 5 is never moved";
  EXPECT_EQ(S(13), "Glossen Version 1.0") << "a string the block lacks comes from the first";
  EXPECT_EQ(MenuNumber(1000), 1000) << "a menu the block lacks is the first block's";
  EXPECT_EQ(DialogNumber(999), 999);
#ifdef _WIN32
  EXPECT_EQ(DialogNumber(1000), 2000);
#endif

  EXPECT_EQ(Choose("ENU"), 0);
  EXPECT_EQ(S(20), "Selects the Glossen text tool");
  // Only three characters of the setting count.
  EXPECT_EQ(Choose("TSTX"), 39);
}

// The settings file's place beside the module, and the file test.
TEST_F(LanguageTest, PathsNextToTheModule) {
  char path[300];
  PathNextToModule(path, sizeof path, "Glossen.INI");
  const std::string beside = path;
  ASSERT_GT(beside.size(), 12u);
  EXPECT_EQ(beside.substr(beside.size() - 12), "\\Glossen.INI");
  EXPECT_FALSE(FileExists(path));
  std::ofstream(ini) << "[General]\n";
  EXPECT_EQ(FileExists(ini.c_str()), true);
  char small[4] = "xyz";
  PathNextToModule(small, sizeof small, "Glossen.INI");
  EXPECT_STREQ(small, "") << "a path that does not fit is not cut";
}

#ifndef _WIN32
// Every string of the resource script's table, as the portable table
// gives it.
TEST_F(LanguageTest, ThePortableTableHoldsTheResourceScriptsStrings) {
  std::ifstream rc(std::string(GLOSSEN_SOURCE_DIR) + "/dll/glossen32.rc");
  ASSERT_TRUE(rc.good());
  std::string line;
  bool inTable = false;
  int rows = 0;
  while (std::getline(rc, line)) {
    if (line == "STRINGTABLE") inTable = true;
    if (!inTable) continue;
    if (line == "END") break;
    int id = -1;
    char open = 0;
    if (std::sscanf(line.c_str(), " %d , %c", &id, &open) != 2 || open != '"') continue;
    const size_t first = line.find('"'), last = line.rfind('"');
    std::string text = line.substr(first + 1, last - first - 1);
    for (size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\n");
    EXPECT_EQ(S(id), text) << id;
    ++rows;
  }
  EXPECT_EQ(rows, 51);
}
#endif

}  // namespace
}  // namespace gltest
