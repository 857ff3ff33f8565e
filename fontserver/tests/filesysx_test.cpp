/*
 * Exercises the thin layer between the engine and its host: a table of file procedures, growing
 * buffers, path hooks, and the building of font file paths. The procedures in kProcs count their
 * calls in gCalls, so a test can show that a refused call ran none of them and that a good one was
 * passed on. Each test that reads the counter sets it to 0 first. The font path test uses a table
 * of its own, whose one filled slot records the name it was given.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "fs_filesysx.h"
#include "core/fs_shims_priv.h"
#include "qs_file.h"
#include "qs_filesys.h"

namespace {

int gCalls = 0;
char gMapped[4];

QSPathName QSCALL FromPlatform(const void *p) {
  ++gCalls;
  return const_cast<void *>(p);
}
void QSCALL Decompose(QSPathName path, QSPathName *dir) {
  ++gCalls;
  *dir = path;
}
QSPathName QSCALL Compose(QSPathName, const char *) {
  ++gCalls;
  return nullptr;
}
unsigned char QSCALL Exists(QSPathName) {
  ++gCalls;
  return 1;
}
void *QSCALL Map(QSFileHandle, QSInt32, QSInt32) {
  ++gCalls;
  return gMapped;
}
unsigned char QSCALL Mappable(QSFileHandle) {
  ++gCalls;
  return 1;
}

const QSFileSysXProcs kProcs = {FromPlatform, Decompose, Compose, Exists, Map, Mappable};

TEST(FileSysExtension, EveryCallToleratesMissingArguments) {
  gCalls = 0;
  QSPathName dir = nullptr;
  int token = 0;
  EXPECT_EQ(QSFileSysXPathFromPlatformPath(nullptr, &token), nullptr);
  EXPECT_EQ(QSFileSysXPathFromPlatformPath(&kProcs, nullptr), nullptr);
  QSFileSysXDeComposePath(nullptr, &token, &dir);
  QSFileSysXDeComposePath(&kProcs, nullptr, &dir);
  QSFileSysXDeComposePath(&kProcs, &token, nullptr);
  EXPECT_EQ(QSFileSysXComposePath(nullptr, &token, "x"), nullptr);
  EXPECT_EQ(QSFileSysXFileExists(nullptr, &token), 0);
  EXPECT_EQ(QSFileSysXFileExists(&kProcs, nullptr), 0);
  EXPECT_EQ(QSFileSysXFileMMap(nullptr, nullptr, 0, 1), nullptr);
  EXPECT_EQ(QSFileSysXFileMMap(&kProcs, nullptr, 0, 1), nullptr);
  EXPECT_EQ(QSFileSysXFileIsMappable(&kProcs, nullptr), 0);
  // A table whose slot is empty is treated like no table at all.
  QSFileSysXProcs empty{};
  EXPECT_EQ(QSFileSysXPathFromPlatformPath(&empty, &token), nullptr);
  EXPECT_EQ(gCalls, 0);
  // With everything given, each call reaches its slot.
  EXPECT_EQ(QSFileSysXPathFromPlatformPath(&kProcs, &token), &token);
  QSFileSysXDeComposePath(&kProcs, &token, &dir);
  EXPECT_EQ(dir, &token);
  // Compose is forwarded even with a null folder and name. Its null result looks like a refusal,
  // so the count of 4 below is what proves the call.
  EXPECT_EQ(QSFileSysXComposePath(&kProcs, nullptr, nullptr), nullptr);
  EXPECT_EQ(QSFileSysXFileExists(&kProcs, &token), 1);
  EXPECT_EQ(gCalls, 4);
}

TEST(FileSysExtension, MapsOnlyOpenFiles) {
  std::string path = testing::TempDir() + "fsx_map.bin";
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("data", f);
  std::fclose(f);
  QSFileSys fs = QSGetDefaultFileSys();
  QSPathName p = QSPathFromCString(path.c_str());
  ASSERT_NE(p, nullptr);
  QSFile file = nullptr;
  ASSERT_EQ(QSFileSysOpenFile(fs, p, QSFileModeRead, &file), 0u);
  gCalls = 0;
  EXPECT_EQ(QSFileSysXFileMMap(&kProcs, file, 0, 4), gMapped);
  EXPECT_EQ(QSFileSysXFileIsMappable(&kProcs, file), 1);
  EXPECT_EQ(gCalls, 2);
  QSFileClose(file);
  QSFileSysReleasePath(fs, p);
  std::remove(path.c_str());
}

TEST(EngineShims, GrowBufferRefusesBadSizes) {
  FSBuffer b{nullptr, 0};
  EXPECT_EQ(FSGrowBuffer(&b, 100, 0, nullptr), 1);
  EXPECT_EQ(b.size, 100);
  void *before = b.data;
  EXPECT_EQ(FSGrowBuffer(&b, -1, 0, nullptr), 0);
  EXPECT_EQ(FSGrowBuffer(&b, INT_MAX, 0, nullptr), 0);
  // A refused size leaves the old block and its size in place, so the caller can go on using the
  // buffer and must still free it.
  EXPECT_EQ(b.data, before);
  EXPECT_EQ(b.size, 100);
  FSFree(b.data);
  // used starts at 7 to show that the first growth of an empty record sets it to 0. The second
  // call adds to the size: 10 + 10 = 20.
  FSOutputRec out{nullptr, 0, 7};
  EXPECT_EQ(FSOutputGrow(10, &out), 1);
  EXPECT_EQ(out.used, 0);
  EXPECT_EQ(FSOutputGrow(10, &out), 1);
  EXPECT_EQ(out.size, 20);
  FSFree(out.data);
}

std::string gPath;
void QSCALL Begin(void *c) { *static_cast<std::string *>(c) += "b"; }
void QSCALL Move(void *c, const QSFixed *p) { *static_cast<std::string *>(c) += "m" + std::to_string(p[0]); }
void QSCALL Close(void *c) { *static_cast<std::string *>(c) += "c"; }

TEST(EngineShims, PathHooksForwardWhileInstalled) {
  // The line slot is left empty and p[0] is 7, so the trace must read bm7c: LineTo returns 0 and
  // adds nothing, and neither does Begin once the hooks are cleared.
  FSPathProcs procs{Begin, Move, nullptr, nullptr, Close};
  std::string seen;
  FSSetPathHooks(&procs, &seen);
  QSFixed p[2] = {7, 8};
  EXPECT_EQ(FSHookBegin(), 1);
  EXPECT_EQ(FSHookMoveTo(p), 1);
  EXPECT_EQ(FSHookLineTo(p), 0);  // no procedure
  EXPECT_EQ(FSHookClose(), 1);
  EXPECT_EQ(FSHookEnd(), 0);
  FSClearPathHooks();
  EXPECT_EQ(FSHookBegin(), 0);
  EXPECT_EQ(seen, "bm7c");
}

}  // namespace

#include "servers/fs_fontpath_priv.h"

namespace {

std::string gComposed;
QSPathName QSCALL Join(QSPathName, const char *name) {
  gComposed = name;
  return const_cast<char *>("joined");
}

// A refused name must not reach the compose procedure, so the null result and the empty gComposed
// are checked together. Separators, a colon, two dots in a row, control characters, an empty or
// null name and one of 64 characters are refused; Times-Roman arrives as Times-Roman.MMM.
TEST(FontFilePath, OnlyPlainNamesAreJoinedToTheFolder) {
  struct Case {
    const char *name;
    bool joined;
  } cases[] = {{"Times-Roman", true}, {"OrvaneSansMM", true},
               {"..\\system", false}, {"a/b", false},
               {"C:evil", false},     {"..", false},
               {"a..b", false},       {"tab\there", false},
               {"del\x7F", false},    {"", false},
               {nullptr, false},      {"1234567890123456789012345678901234567890123456789012345678901234", false}};
  QSFileSysXProcs procs{};
  procs.composePath = Join;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    gComposed.clear();
    QSPathName p = FSComposeFontFilePath(&procs, nullptr, c.name, ".MMM");
    EXPECT_EQ(p != nullptr, c.joined);
    EXPECT_EQ(gComposed.empty(), !c.joined);
    if (!c.joined) continue;
    EXPECT_EQ(gComposed, std::string(c.name) + ".MMM");
  }
}

}  // namespace
