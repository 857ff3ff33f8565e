// Device-independent path conversion, both directions, for both platforms.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "path_convert_priv.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_mem.h"

using namespace qs::pathconv;

namespace {

// Stands for an empty optional, so that a refused conversion can sit in the same expect column as
// a path.
const char *kNone = "<none>";

std::string Show(const std::optional<std::string> &s) { return s ? *s : kNone; }

// The second share has capitals on purpose: "/other/data/x" must still find Y:, so shares are
// matched without regard to case.
const std::vector<NetDrive> kDrives = {{'Z', "\\\\srv\\pub"}, {'Y', "\\\\Other\\Data"}};

}  // namespace

// A path on the base's drive or share comes out relative, otherwise absolute with the drive letter
// or the server and share as its first parts. The base names a file, so its last part does not
// count: from C:\a\b\y.pdf to C:\x.pdf is two steps up, giving "../../x.pdf".
TEST(WinDIPath, ConvertsWindowsPathsToDeviceIndependentForms) {
  struct Case {
    const char *path, *base, *expect;
  } cases[] = {
      {"C:\\a\\b\\x.pdf", "C:\\a\\c\\y.pdf", "../b/x.pdf"},
      {"c:\\A\\b\\x.pdf", "C:\\a\\y.pdf", "b/x.pdf"},
      {"C:\\a\\x.pdf", "D:\\y.pdf", "/C/a/x.pdf"},
      {"C:\\a\\x.pdf", nullptr, "/C/a/x.pdf"},
      {"C:\\a\\x.pdf", "C:\\a\\x.pdf", "/C/a/x.pdf"},  // the same file
      {"C:\\a", "C:\\a\\b\\y.pdf", "/C/a"},            // a folder holding the base
      {"C:\\x.pdf", "C:\\a\\b\\y.pdf", "../../x.pdf"},
      {"\\\\srv\\pub\\doc.pdf", nullptr, "/srv/pub/doc.pdf"},
      {"\\\\srv\\pub\\d\\doc.pdf", "\\\\SRV\\pub\\e\\f.pdf", "../d/doc.pdf"},
      {"\\\\srv\\pub\\doc.pdf", "\\\\srv\\other\\f.pdf", "/srv/pub/doc.pdf"},
      {"Z:\\doc.pdf", nullptr, "/srv/pub/doc.pdf"},  // a connected network drive
      {"z:\\d\\doc.pdf", "Z:\\e\\f.pdf", "../d/doc.pdf"},
      {"\\top\\x.pdf", nullptr, "//top/x.pdf"},
      {"rel\\x.pdf", "C:\\a\\y.pdf", "rel/x.pdf"},
      {"C:x.pdf", nullptr, "/C/x.pdf"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " against " << (c.base ? c.base : "no base"));
    EXPECT_EQ(Show(WinDIPathFromPath(c.path, c.base, kDrives)), c.expect);
  }
}

TEST(WinDIPath, ConvertsDeviceIndependentPathsBackWithoutTouchingTheNetwork) {
  struct Case {
    // A leading "//" means the root of the base's drive or share; without a base the result has no
    // drive either. A share must match a drive's by whole parts, so "/srv/public" does not match
    // \\srv\pub.
    const char *text, *base, *expect;
  } cases[] = {
      {"../b/x.pdf", "C:\\a\\c\\y.pdf", "C:\\a\\b\\x.pdf"},
      {"/C/a/x.pdf", nullptr, "C:\\a\\x.pdf"},
      {"/srv/pub/doc.pdf", nullptr, "Z:\\doc.pdf"},
      {"/SRV/Pub/d/doc.pdf", nullptr, "Z:\\d\\doc.pdf"},
      {"/other/data/x", nullptr, "Y:\\x"},
      {"/srv/public/doc.pdf", nullptr, kNone},  // no drive maps this share
      {"/unknown/share/doc.pdf", nullptr, kNone},
      {"//top/x.pdf", "D:\\a\\y.pdf", "D:\\top\\x.pdf"},
      {"//top/x.pdf", "\\\\h\\s\\y.pdf", "\\\\h\\s\\top\\x.pdf"},
      {"//top/x.pdf", nullptr, "\\top\\x.pdf"},
      {"b/./x.pdf", "C:\\a\\y.pdf", "C:\\a\\b\\x.pdf"},
      {"b/../../x.pdf", "C:\\a\\y.pdf", "C:\\x.pdf"},
      {"../x.pdf", nullptr, "..\\x.pdf"},
      {"a\\ b.pdf", "C:\\y.pdf", "C:\\a b.pdf"},  // an escaped ordinary character
  };
  // With no connect procedure, a share that no drive maps gives none.
  WinEnv env{kDrives, nullptr};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " against " << (c.base ? c.base : "no base"));
    EXPECT_EQ(Show(WinPathFromDIPath(c.text, c.base, env)), c.expect);
  }
}

// Escapes are resolved before the checks, so an escaped dot or separator is judged as the plain
// character. One bad part refuses the whole text.
TEST(WinDIPath, RefusesTextsThatClimbAboveTheirRootOrSmuggleSeparators) {
  struct Case {
    // Depth is counted from the base's folder. Against C:\a\y.pdf, "a/../../../x.pdf" goes from
    // depth 1 to 2, 1, 0 and then above the drive, which is refused; "b/../../x.pdf" in the test
    // before stops at 0 and is accepted.
    const char *text, *base;
  } cases[] = {
      {"../../../x.pdf", "C:\\a\\y.pdf"},
      {"a/../../../x.pdf", "C:\\a\\y.pdf"},
      {"\\.\\./\\.\\./x.pdf", "C:\\y.pdf"},  // escaped dots are still ".."
      {"/C/../../Windows/x", nullptr},
      {"//../x", "C:\\a\\y.pdf"},
      {"../../../x", "\\\\srv\\pub\\y.pdf"},  // not above the share
      {"a\\/b", "C:\\y.pdf"},                 // escaped slash
      {"a\\\\b", "C:\\y.pdf"},                // escaped backslash
      {"x:stream", "C:\\y.pdf"},              // drive or stream mark
      {"/C/a:b", nullptr},
      {"a/.../x", "C:\\y.pdf"},  // trimmed by Windows into another name
      {"a/b. /x", "C:\\y.pdf"},
      {"trailing\\", "C:\\y.pdf"},
      {"/", nullptr},
  };
  WinEnv env{kDrives, nullptr};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Show(WinPathFromDIPath(c.text, c.base, env)), kNone);
  }
}

TEST(WinDIPath, ConnectsAShareOnlyThroughTheExplicitConnectProcedure) {
  std::vector<std::string> asked;
  // The drive list is empty, so each share has to go through the procedure, which accepts just one
  // of them.
  WinEnv env{{}, [&](const std::string &share) {
               asked.push_back(share);
               return share == "\\\\host\\docs";
             }};
  // A connected share gives a path on the share itself, with no drive letter.
  EXPECT_EQ(Show(WinPathFromDIPath("/host/docs/a.pdf", nullptr, env)), "\\\\host\\docs\\a.pdf");
  EXPECT_EQ(Show(WinPathFromDIPath("/host/gone/a.pdf", nullptr, env)), kNone);
  EXPECT_EQ(Show(WinPathFromDIPath("/D/a.pdf", nullptr, env)), "D:\\a.pdf");
  // The list holds two shares and nothing for "/D/a.pdf": a single letter in front is a drive and
  // must not be asked about.
  EXPECT_EQ(asked, (std::vector<std::string>{"\\\\host\\docs", "\\\\host\\gone"}));
}

TEST(WinDIPath, LongPathsAreRefusedNotTruncated) {
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "component" + std::to_string(i) + "/";
  deep += "x.pdf";
  // Keeps the test meaningful if the limit is raised: the text has 7695 bytes and must stay above
  // it.
  EXPECT_GT(deep.size(), kMaxPathBytes);
  WinEnv env{{}, nullptr};
  std::string shortish = "/C/" + std::string(1000, 'a') + "/x.pdf";
  // A part of 1000 characters is well past the classic 260 of Windows and must still come back
  // whole.
  EXPECT_EQ(Show(WinPathFromDIPath(shortish, nullptr, env)), "C:\\" + std::string(1000, 'a') + "\\x.pdf");
  EXPECT_EQ(Show(WinPathFromDIPath(deep, "C:\\y.pdf", env)), kNone);
  EXPECT_EQ(Show(WinDIPathFromPath("C:\\" + std::string(5000, 'b'), nullptr, {})), kNone);
}

// Each row is run in both directions, so di must lead back to exactly the same path. A backslash
// is an ordinary character in a POSIX name but the escape mark in the device-independent form,
// hence the doubling.
TEST(PosixDIPath, ConvertsBothWaysAndEscapesBackslashes) {
  struct Case {
    const char *path, *base, *di;
  } cases[] = {
      {"/home/u/b/x.pdf", "/home/u/c/y.pdf", "../b/x.pdf"},
      {"/home/u/x.pdf", nullptr, "/home/u/x.pdf"},
      {"/x.pdf", "/a/b/y.pdf", "../../x.pdf"},
      {"/a/B/x.pdf", "/a/b/y.pdf", "../B/x.pdf"},  // names differ by case here
      {"/a/we\\ird.pdf", "/a/y.pdf", "we\\\\ird.pdf"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Show(PosixDIPathFromPath(c.path, c.base)), c.di);
    EXPECT_EQ(Show(PosixPathFromDIPath(c.di, c.base)), c.path);
  }
}

// No letter is a drive here, so "/C/docs" is a plain folder. With the base "rel/y.pdf" one step up
// would use up the folder "rel" and a second is refused; with no base there is nothing to resolve
// against and "../x" is kept.
TEST(PosixDIPath, ResolvesDotsWithinTheRootAndRefusesTheRest) {
  struct Case {
    const char *text, *base, *expect;
  } cases[] = {
      {"//x/y.pdf", "/a/b.pdf", "/x/y.pdf"},
      {"/C/docs/x.pdf", nullptr, "/C/docs/x.pdf"},
      {"a/../b.pdf", "/d/y.pdf", "/d/b.pdf"},
      {"../../../../etc/passwd", "/d/y.pdf", kNone},
      {"\\.\\./\\.\\./x", "/d/y.pdf", kNone},
      {"/../x", nullptr, kNone},
      {"a\\/b", "/d/y.pdf", kNone},
      {"x", "rel/y.pdf", "rel/x"},
      {"../../x", "rel/y.pdf", kNone},  // a relative base bounds too
      {"../x", nullptr, "../x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Show(PosixPathFromDIPath(c.text, c.base)), c.expect);
  }
}

TEST(PosixFullPath, JoinsRelativeNamesToTheWorkingFolder) {
  EXPECT_EQ(Show(PosixFullPath("/abs/x", "/cwd")), "/abs/x");
  EXPECT_EQ(Show(PosixFullPath("a/./b/../x", "/cwd/d")), "/cwd/d/a/x");
  // Unlike the conversions above, surplus steps up stop at the root instead of refusing the name.
  EXPECT_EQ(Show(PosixFullPath("../../../x", "/cwd")), "/x");
}

// The default file system's conversions fail allocation n for n = 1, 2, ...
// until they no longer reach it: each run gives the path or raises the
// out-of-memory code, never none as if the path did not convert.
TEST(DefaultFileSysDIPath, AllocationFailureRaisesOutOfMemoryInsteadOfAnsweringNone) {
#ifdef _WIN32
  const char *file = "C:\\docs\\sub\\b.pdf", *base = "C:\\docs\\a.pdf";
#else
  const char *file = "/docs/sub/b.pdf", *base = "/docs/a.pdf";
#endif
  // Made before any allocation is set to fail, so the loop below exercises the conversions alone.
  QSPathName path = QSPathFromCString(file), relativeTo = QSPathFromCString(base);
  ASSERT_TRUE(path && relativeTo);
  struct Case {
    const char *what;
    std::function<void *()> convert;
  } cases[] = {
      {"to the device-independent form",
       [&] { return static_cast<void *>(QSFileSysDIPathFromPath(nullptr, path, relativeTo)); }},
      {"back from it", [&] { return QSFileSysPathFromDIPath(nullptr, "sub/b.pdf", relativeTo); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A run without failures comes first. It shows that the path does convert, so a null later on
    // can only come from a failed allocation.
    void *whole = c.convert();
    ASSERT_NE(whole, nullptr);
    QSFileSysReleasePath(nullptr, whole);
    int raised = 0;
    // If a conversion makes three allocations, rounds 1 to 3 each fail one of them. In round 4 the
    // failure is still pending after the run, so reached is false and the loop ends.
    for (QSUns32 n = 1;; ++n) {
      // Fresh in each round, so a raise before the assignment leaves null and nothing is released
      // twice.
      void *result = nullptr;
      QSPlatMemFailAt(n);
      QSErrorCode err = QSTry([&] { result = c.convert(); });
      bool reached = !QSPlatMemFailPending();
      // Disarmed before the checks, whose own allocations could otherwise be the ones to fail.
      QSPlatMemFailAt(0);
      if (err) {
        ++raised;
        EXPECT_TRUE(QSErrorIsNoMemory(err)) << "allocation " << n << " gave 0x" << std::hex << err;
      } else {
        // A failure that the conversion copes with is allowed, but then it has to deliver the
        // path.
        EXPECT_NE(result, nullptr) << "allocation " << n;
      }
      if (result) QSFileSysReleasePath(nullptr, result);
      if (!reached) break;
    }
    // Without at least one raised code the loop would have proved nothing about running out of
    // memory.
    EXPECT_GT(raised, 0);
  }
  QSFileSysReleasePath(nullptr, path);
  QSFileSysReleasePath(nullptr, relativeTo);
}
