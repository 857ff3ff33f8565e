// The scan plug-in's Windows pieces that need no server: the text a
// property read hands back in a multibyte code page, and the page files'
// base name claimed in the user's temporary folder.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "qs_test_folder.h"
#include "scan_win.h"

namespace {

std::string Bytes(UINT codePage, const std::wstring &text) {
  const int n =
      WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// A temporary folder under a Japanese user name comes back whole, and a
// text too long for the buffer loses whole characters only.
TEST(ScanClient, TextReadBackKeepsEveryByteOfAMultibyteCodePage) {
  const std::wstring path = L"C:\\Users\\\u5c71\u7530\u592a\u90ce\\AppData\\Local\\Temp\\QS1A2B";
  const std::wstring emoji = L"\xD83D\xDCC4 page";
  struct Case {
    UINT codePage;
    std::wstring text;
    int size;
    std::string expected;
  } const cases[] = {
      {932, path, 2000, Bytes(932, path)},
      {65001, path, 2000, Bytes(65001, path)},
      {1252, L"plain", 2000, "plain"},
      // Three bytes a character: 2 whole ones fit 7 bytes with the NUL.
      {65001, L"\u5c71\u7530\u592a", 8, Bytes(65001, L"\u5c71\u7530")},
      // A surrogate pair is never cut in two.
      {65001, emoji, 4, ""},
      {65001, emoji, 5, Bytes(65001, L"\xD83D\xDCC4")},
      {932, std::wstring(3000, L'\u5c71'), 2000, Bytes(932, std::wstring(999, L'\u5c71'))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.codePage);
    std::string out(static_cast<size_t>(c.size), 'x');
    const int n = ScanTextFromWide(c.codePage, c.text.data(), static_cast<int>(c.text.size()), out.data(), c.size);
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::string(out.c_str()), c.expected);
  }
}

// The base name is claimed by a file the system named and created at once;
// two dialogs never share one; without a temporary folder nothing is made
// (no fixed name to fall back on).
TEST(ScanDialog, PageFilesGetABaseNameTheSystemMadeFree) {
  qstest::TempFolder folder("scanbase");
  char savedTmp[MAX_PATH + 1] = "", savedTemp[MAX_PATH + 1] = "";
  GetEnvironmentVariableA("TMP", savedTmp, sizeof savedTmp);
  GetEnvironmentVariableA("TEMP", savedTemp, sizeof savedTemp);
  SetEnvironmentVariableA("TMP", folder.dir().c_str());
  SetEnvironmentVariableA("TEMP", folder.dir().c_str());

  char claimed[2][MAX_PATH + 1], directory[2][256], base[2][256];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(ScanPageFileBase(claimed[i], sizeof claimed[i], directory[i], base[i], 256));
    EXPECT_NE(GetFileAttributesA(claimed[i]), INVALID_FILE_ATTRIBUTES) << "the name's file is made at once";
    EXPECT_EQ(std::string(directory[i]), folder.dir());
    EXPECT_EQ(std::string(claimed[i]), folder.dir() + "\\" + base[i] + ".tmp");
    EXPECT_EQ(std::string(base[i]).substr(0, 2), "QS");
  }
  EXPECT_STRNE(base[0], base[1]);
  for (auto &c : claimed) DeleteFileA(c);

  const std::string missing = folder.Path("missing") + "\\";
  SetEnvironmentVariableA("TMP", missing.c_str());
  SetEnvironmentVariableA("TEMP", missing.c_str());
  EXPECT_FALSE(ScanPageFileBase(claimed[0], sizeof claimed[0], directory[0], base[0], 256));
  EXPECT_STREQ(base[0], "");

  SetEnvironmentVariableA("TMP", *savedTmp ? savedTmp : nullptr);
  SetEnvironmentVariableA("TEMP", *savedTemp ? savedTemp : nullptr);
}

}  // namespace
#endif
