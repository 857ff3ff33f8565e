// What only the Windows file system does: drive-letter paths, volume
// roots, and the conversion reserved for explicit user actions.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "file_test_util.h"
#include "qs_winfs.h"

TEST(WinFileSys, PathFromCStringKeepsDrivesAndSharesAndCompletesTheRest) {
  // The kept names include "C:x.pdf", which has a drive but no leading backslash: the drive alone
  // is enough to leave it as it is.
  struct Case {
    const char *name, *expect;
  } cases[] = {
      {"C:x.pdf", "C:x.pdf"},
      {"D:\\a\\b.pdf", "D:\\a\\b.pdf"},
      {"\\\\srv\\pub\\x.pdf", "\\\\srv\\pub\\x.pdf"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PathHolder p(QSPathFromCString(c.name));
    EXPECT_EQ(PathText(p.p), c.expect);
  }
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  std::string folder = cwd;
  // Only a drive's root, such as C:\, already ends in a backslash; other folders need one before
  // the name is joined.
  if (folder.back() != '\\') folder += '\\';
  PathHolder rel(QSPathFromCString("sub\\x.pdf"));
  EXPECT_EQ(PathText(rel.p), folder + "sub\\x.pdf");
  PathHolder none(QSPathFromCString(nullptr));
  EXPECT_EQ(PathText(none.p), "");
  // Longer than the old fixed block: completed, or kept when the system
  // cannot complete it, but never cut.
  std::string longName(600, 'n');
  PathHolder big(QSPathFromCString(longName.c_str()));
  std::string got = PathText(big.p);
  EXPECT_TRUE(got == longName || got == folder + longName) << got.size();
}

TEST(WinFileSys, FreeSpaceNeedsAPathWithAVolume) {
  PathHolder rel(std::string("relative.pdf"));
  // With no drive or share in the path there is no volume to ask about, and -1 says so; 0 would
  // mean a full volume.
  EXPECT_EQ(QSFileSysGetFreeSpace(nullptr, rel.p), -1);
  PathHolder c(std::string("C:\\x.pdf"));
  EXPECT_GE(QSFileSysGetFreeSpace(nullptr, c.p), 0);
}

TEST(WinFileSys, DocumentPathsAreNotProbedButUserActionsAre) {
  TempFolder tmp;
  WriteWholeFile(tmp / "there.pdf", "x");
  PathHolder base(tmp / "base.pdf");
  // The document conversion only builds the path, so a missing file still gives one. The
  // conversion for user actions looks for the file and returns null when it is absent.
  PathHolder missing(QSFileSysPathFromDIPath(nullptr, "gone.pdf", base.p));
  EXPECT_EQ(PathText(missing.p), tmp / "gone.pdf");
  PathHolder userMissing(QSWinPathFromDIPathForUser("gone.pdf", base.p));
  EXPECT_EQ(userMissing.p, nullptr);
  PathHolder userThere(QSWinPathFromDIPathForUser("there.pdf", base.p));
  EXPECT_EQ(PathText(userThere.p), tmp / "there.pdf");
}

TEST(WinFileSys, SameFileIgnoresLetterCase) {
  TempFolder tmp;
  WriteWholeFile(tmp / "Case.pdf", "x");
  PathHolder p(tmp / "Case.pdf");
  QSFile f = nullptr;
  ASSERT_EQ(QSFileSysOpenFile(nullptr, p.p, QSFileModeRead, &f), 0u);
  // Only one file exists; this spelling differs from the opened one in letter case alone and must
  // still count as the same file.
  std::string upper = tmp / "CASE.PDF";
  PathHolder other(upper);
  EXPECT_TRUE(QSFileRefersToPath(f, nullptr, other.p));
  QSFileClose(f);
}
#endif
