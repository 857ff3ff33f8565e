// Files through the default file system (POSIX natively, Windows under
// Wine), the registry, and records shorter than the full size.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_file.h"

namespace {

class DefaultFileSys : public ::testing::Test {
 protected:
  // Path kinds are named by atoms; each test may run in a process of its own.
  void SetUp() override { QSAtomTableInit(); }

  // gtest builds a new fixture object for each test, so tests can reuse a name such as a.pdf
  // without meeting each other's files.
  TempFolder tmp;

  // A failed open is only recorded by EXPECT_EQ, so the test goes on with whatever was left in the
  // result; a test that can't continue without a file must assert on it itself. The path block is
  // released on return while the file stays open, so callers also rely on the record not needing
  // that block any more.
  QSFile OpenOk(const std::string &path, QSFileMode mode) {
    PathHolder p(path);
    QSFile f = nullptr;
    EXPECT_EQ(QSFileSysOpenFile(nullptr, p.p, mode, &f), 0u) << path;
    return f;
  }
};

// The buffer is cut to the count that was really read, so asking for more than is left gives a
// shorter string instead of trailing zeros. n must not be negative.
std::string Read(QSFile f, QSInt32 n) {
  std::string s((size_t)n, '\0');
  s.resize((size_t)QSFileRead(f, s.data(), n));
  return s;
}

}  // namespace

TEST_F(DefaultFileSys, WritesSeeksReadsAndTruncates) {
  QSFile f = OpenOk(tmp / "a.bin", QSFileModeCreate | QSFileModeReadWrite);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(QSFileWrite(f, "hello world", 11), 11);
  EXPECT_EQ(QSFileGetPos(f), 11);
  EXPECT_EQ(QSFileGetEOF(f), 11);
  // From position 6 only 5 of the 11 bytes are left, so the request for 100 below returns "world"
  // and stops at 11.
  QSFileSetPos(f, 6);
  EXPECT_EQ(Read(f, 100), "world");
  EXPECT_EQ(QSFileGetPos(f), 11);
  QSFileSetPos(f, 0);
  EXPECT_EQ(Read(f, 5), "hello");
  QSFileFlush(f);
  EXPECT_EQ(QSFileGetPos(f), 5);
  // The position is 5 here, past the new end of 4, so cutting the file must also pull the position
  // back to 4.
  QSFileSetEOF(f, 4);
  EXPECT_EQ(QSFileGetEOF(f), 4);
  EXPECT_EQ(QSFileGetPos(f), 4);
  EXPECT_EQ(QSFileClose(f), 0u);
  // This has to come after the close: a file open for writing refuses other opens, and the helper
  // would return "<unreadable>".
  EXPECT_EQ(ReadWholeFile(tmp / "a.bin"), "hell");
}

TEST_F(DefaultFileSys, OpeningAMissingFileReturnsThePlatformCodeAndLeavesNoRecord) {
  PathHolder p(tmp / "missing.pdf");
  // The variable starts out as a non-null dummy, so the null check below shows that the failing
  // open itself cleared it.
  QSFile f = reinterpret_cast<QSFile>(&f);
  QSErrorCode err = QSFileSysOpenFile(nullptr, p.p, QSFileModeRead, &f);
  // The upper 16 bits mark the code as coming from the platform and the lower 16 carry the
  // platform's own number. That number differs between systems, so it is only required to be
  // non-zero.
  EXPECT_EQ(err & 0xFFFF0000u, QSErrPlatformBase);
  EXPECT_NE(err & 0xFFFF, 0u);
  EXPECT_EQ(f, nullptr);
  EXPECT_FALSE(QSFileSysIsFileOpen(nullptr, p.p));
}

TEST_F(DefaultFileSys, ReopeningACreatedFileWithItsStoredModeKeepsItsBytes) {
  QSFile f = OpenOk(tmp / "c.bin", QSFileModeCreate | QSFileModeReadWrite);
  QSFileWrite(f, "12345", 5);
  // The create bit was cleared once the file existed: read-write is left.
  EXPECT_EQ(QSFileReopen(f, QSFileModeReadWrite), 0u);
  // Reopening moves the position from 5 back to 0, while the length of 5 shows that nothing was
  // truncated.
  EXPECT_EQ(QSFileGetPos(f), 0);
  EXPECT_EQ(QSFileGetEOF(f), 5);
  EXPECT_EQ(Read(f, 5), "12345");
  QSFileClose(f);
}

TEST_F(DefaultFileSys, RenameMovesTheFileAndKeepsItReadableAtItsPosition) {
  WriteWholeFile(tmp / "old.pdf", "0123456789");
  QSFile f = OpenOk(tmp / "old.pdf", QSFileModeRead);
  // Reading three bytes first leaves the position at 3. The later read of "345" then proves that
  // the rename kept both the content and the position.
  EXPECT_EQ(Read(f, 3), "012");
  PathHolder to(tmp / "new.pdf");
  EXPECT_EQ(QSFileRename(f, to.p), 0u);
  EXPECT_FALSE(Exists(tmp / "old.pdf"));
  // The path returned by QSFileGetPath is a block that the caller has to release, hence the
  // holder.
  PathHolder now(QSFileGetPath(f));
  EXPECT_EQ(PathText(now.p), tmp / "new.pdf");
  EXPECT_TRUE(QSFileRefersToPath(f, nullptr, to.p));
  EXPECT_EQ(Read(f, 3), "345");
  QSFileClose(f);
}

TEST_F(DefaultFileSys, RenameOntoAnExistingFileFailsAndKeepsBoth) {
  WriteWholeFile(tmp / "a.pdf", "first");
  WriteWholeFile(tmp / "b.pdf", "second");
  QSFile f = OpenOk(tmp / "a.pdf", QSFileModeRead);
  PathHolder to(tmp / "b.pdf");
  // A refused rename gives -1, all bits set, and not a code built on QSErrPlatformBase. The record
  // must stay usable afterwards, as the next read checks.
  EXPECT_EQ(QSFileRename(f, to.p), (QSErrorCode)-1);
  EXPECT_EQ(Read(f, 10), "first");
  QSFileClose(f);
  EXPECT_EQ(ReadWholeFile(tmp / "b.pdf"), "second");
}

TEST_F(DefaultFileSys, FilesOpenForWritingAreSharedWithNoOne) {
  WriteWholeFile(tmp / "s.bin", "keep");
  PathHolder p(tmp / "s.bin");
  // Two readers may hold the file together, but while they do, both kinds of writing open below
  // have to fail.
  QSFile reader1 = OpenOk(tmp / "s.bin", QSFileModeRead);
  QSFile reader2 = OpenOk(tmp / "s.bin", QSFileModeRead);
  QSFile other = nullptr;
  EXPECT_NE(QSFileSysOpenFile(nullptr, p.p, QSFileModeReadWrite, &other), 0u);
  // The create bit would empty the file, so the refusal must happen before any truncation.
  EXPECT_NE(QSFileSysOpenFile(nullptr, p.p, QSFileModeCreate | QSFileModeReadWrite, &other), 0u);
  EXPECT_EQ(other, nullptr);
  QSFileClose(reader1);
  QSFileClose(reader2);
  EXPECT_EQ(ReadWholeFile(tmp / "s.bin"), "keep");  // the refused create truncated nothing
  QSFile writer = OpenOk(tmp / "s.bin", QSFileModeReadWrite);
  // The exclusion works in both directions: an open writer keeps out even a plain reader.
  EXPECT_NE(QSFileSysOpenFile(nullptr, p.p, QSFileModeRead, &other), 0u);
  QSFileClose(writer);
}

TEST_F(DefaultFileSys, CloseAndRemoveDeletesTheFile) {
  QSFile f = OpenOk(tmp / "gone.tmp", QSFileModeCreate | QSFileModeReadWrite);
  QSFileWrite(f, "x", 1);
  EXPECT_EQ(QSFileCloseAndRemove(f), 0u);
  EXPECT_FALSE(Exists(tmp / "gone.tmp"));
}

TEST_F(DefaultFileSys, RemoveFileReportsAMissingFile) {
  PathHolder p(tmp / "never.pdf");
  EXPECT_EQ(QSFileSysRemoveFile(nullptr, p.p) & 0xFFFF0000u, QSErrPlatformBase);
  // A null path has a code of its own, distinct from the platform codes that a well-formed but
  // missing path produces.
  EXPECT_EQ(QSFileSysRemoveFile(nullptr, nullptr), QSErrFileFailed);
}

// A name whose bytes mean something else in the OEM code page must reach
// exactly the file it names.
TEST_F(DefaultFileSys, NonAsciiNamesOpenAndRemoveTheRightFile) {
  // A hex escape swallows every hex digit that follows it; the j and the dot are not hex digits,
  // so each escape here stays one byte.
  const std::string ansi = tmp / "d\xe9j\xe0.txt";   // the accented name
  const std::string other = tmp / "d\x82j\x85.txt";  // its bytes as OEM
  WriteWholeFile(ansi, "accented");
  // Both files are written before either is checked. If a name were converted between code pages
  // on the way, the two could fall together and the second write would replace "accented".
  WriteWholeFile(other, "other");
  EXPECT_EQ(ReadWholeFile(ansi), "accented");
  PathHolder p(other);
  EXPECT_EQ(QSFileSysRemoveFile(nullptr, p.p), 0u);
  EXPECT_FALSE(Exists(other));
  EXPECT_EQ(ReadWholeFile(ansi), "accented");
}

TEST_F(DefaultFileSys, TemporaryNamesAreMadeExclusivelyNextToAPathOrInTheTemporaryFolder) {
  PathHolder doc(tmp / "a.pdf");
  PathHolder t1(QSFileSysGetTempPathName(nullptr, doc.p));
  // Asking again with the same neighbour must give a different name, because the first one now
  // exists as a file.
  PathHolder t2(QSFileSysGetTempPathName(nullptr, doc.p));
  ASSERT_NE(t1.p, nullptr);
  ASSERT_NE(t2.p, nullptr);
  std::string s1 = t1.text(), s2 = t2.text();
  EXPECT_NE(s1, s2);
  // The compared part is the folder, one separator and the two letters "aa", which makes the
  // folder length plus 3. The whole name adds one separator and eight characters, hence plus 9
  // below.
  EXPECT_EQ(s1.substr(0, tmp.dir().size() + 3), tmp.dir() + kSep + "aa");
  EXPECT_EQ(s1.size(), tmp.dir().size() + 9);
  // Each name is taken by its creation, so no one else can slip in.
  EXPECT_TRUE(Exists(s1));
  // The file already exists, made by the naming call, so this open takes over that file with the
  // create bit and then removes it.
  QSFile f = OpenOk(s1, QSFileModeCreate | QSFileModeReadWrite);
  EXPECT_EQ(QSFileCloseAndRemove(f), 0u);

  // Without a neighbour path the file is made outside this test's folder, so the test has to
  // delete it itself at the end.
  PathHolder t3(QSFileSysGetTempPathName(nullptr, nullptr));
  ASSERT_NE(t3.p, nullptr);
  std::string s3 = t3.text();
  EXPECT_NE(s3.find("Qui"), std::string::npos);  // the system keeps three letters of the prefix
  EXPECT_TRUE(Exists(s3));
  EXPECT_EQ(QSFileSysRemoveFile(nullptr, t3.p), 0u);
}

TEST_F(DefaultFileSys, NameFromPathIsCutToTheBuffer) {
  PathHolder p(tmp / "a.pdf");
  // Four bytes hold three characters and the terminating zero, so "a.pdf" becomes "a.p". The cut
  // is not reported as an error: the result is still 0.
  char buf[4];
  EXPECT_EQ(QSFileSysGetNameFromPath(nullptr, p.p, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "a.p");
  char big[32];
  QSFileSysGetNameFromPath(nullptr, p.p, big, sizeof big);
  EXPECT_STREQ(big, "a.pdf");
  EXPECT_EQ(QSFileSysGetNameFromPath(nullptr, nullptr, big, sizeof big), QSErrFileFailed);
}

TEST_F(DefaultFileSys, FreeSpaceOfAFolderIsKnown) {
  // The file is never created; only the volume it would lie on matters for the answer.
  PathHolder p(tmp / "a.pdf");
  EXPECT_GE(QSFileSysGetFreeSpace(nullptr, p.p), 0);
}

TEST_F(DefaultFileSys, DeviceIndependentPathsRoundTripThroughTheRecord) {
  WriteWholeFile(tmp / "x.pdf", "x");
  PathHolder target(tmp / "x.pdf");
  // The slash operator binds tighter than plus, so the folder path is joined first and the
  // separator and file name are appended to it. Neither "sub" nor y.pdf exists, so the conversion
  // has to work on the text alone.
  PathHolder base(tmp / "sub" + std::string(1, kSep) + "y.pdf");
  // The base is a file, so the result is relative to the folder "sub" holding it: one step up,
  // then x.pdf, with forward slashes on any platform.
  char *rel = QSFileSysDIPathFromPath(nullptr, target.p, base.p);
  ASSERT_NE(rel, nullptr);
  EXPECT_STREQ(rel, "../x.pdf");
  PathHolder back(QSFileSysPathFromDIPath(nullptr, rel, base.p));
  EXPECT_EQ(PathText(back.p), tmp / "x.pdf");
  // This text is also released through the file system, although it is a plain char pointer and
  // not a path block in a holder.
  QSFileSysReleasePath(nullptr, rel);
  // Texts from documents that climb out of the volume give nothing.
  std::string climb;
  // 64 steps up are far more than the depth of the temporary folder, so the path must run out of
  // parents. The call then returns null and does not raise.
  for (int i = 0; i < 64; ++i) climb += "../";
  EXPECT_EQ(QSFileSysPathFromDIPath(nullptr, (climb + "x.pdf").c_str(), base.p), nullptr);
}

TEST_F(DefaultFileSys, FileFromHandleFindsOpenRecordsOnly) {
  QSFile f = OpenOk(tmp / "h.bin", QSFileModeCreate | QSFileModeReadWrite);
  QSFileHandle h = nullptr;
  QSFileSys fs = nullptr;
  ASSERT_TRUE(QSFileGetHandle(f, &h, &fs));
  // The file was opened with a null file system, yet the record reports the default one itself.
  EXPECT_EQ(fs, QSGetDefaultFileSys());
  QSFile found = nullptr;
  EXPECT_TRUE(QSFileFromHandle(h, nullptr, &found));
  EXPECT_EQ(found, f);
  PathHolder p(tmp / "h.bin");
  EXPECT_TRUE(QSFileSysIsFileOpen(nullptr, p.p));
  QSFileClose(f);
  // After the close the handle value serves only as a search key; it must not be read from or
  // written to any more.
  EXPECT_FALSE(QSFileFromHandle(h, nullptr, &found));
  EXPECT_FALSE(QSFileSysIsFileOpen(nullptr, p.p));
}

TEST_F(DefaultFileSys, CopyToTheSameFileSystemCopiesOnlyThePath) {
  // The file is never created, so an attempt to copy bytes would fail. That the call succeeds
  // shows that equal file systems need only a copy of the path.
  PathHolder p(tmp / "none.pdf");
  PathHolder copy(QSFileSysCopyFileToFileSys(nullptr, p.p, QSGetDefaultFileSys()));
  EXPECT_EQ(PathText(copy.p), tmp / "none.pdf");
  // The two blocks must differ, since each holder releases its own; a shared pointer would be
  // released twice.
  EXPECT_NE(copy.p, p.p);
  EXPECT_FALSE(Exists(tmp / "none.pdf"));
}

TEST(FileRecord, OperationsOnNoRecordRaiseTheClosedCode) {
  char b[4];
  // These calls have no error result to return, so they raise, and QSTry hands back the raised
  // code. QSFileGetHandle can say no through its return value and does that instead.
  EXPECT_EQ(QSTry([] { QSFileGetPos(nullptr); }), QSErrFileClosed);
  EXPECT_EQ(QSTry([&] { QSFileRead(nullptr, b, 4); }), QSErrFileClosed);
  EXPECT_EQ(QSTry([&] { QSFileWrite(nullptr, b, 4); }), QSErrFileClosed);
  EXPECT_FALSE(QSFileGetHandle(nullptr, nullptr, nullptr));
}

// ---- A file system built on the default one, counting what it is asked.
namespace {

// The callbacks below are plain functions without a context argument, so they share their counts
// and the write limit through this one global. It outlives a test and has to be reset before each
// use.
struct Calls {
  int read = 0, write = 0, afterSave = 0, getFileFlags = 0, platform = 0, copyTo = 0;
  // A negative value means no limit, and 0 means that the next write fails outright.
  QSInt32 failWritesAfter = -1;  // bytes accepted before writes fail
} gCalls;

// Passing the handle on works only because the counting record keeps the default system's open, so
// its handles are the default system's own.
QSInt32 QSCALL CountingRead(void *b, QSInt32 s, QSInt32 c, QSFileHandle h, QSErrorCode *e) {
  gCalls.read++;
  return QSGetDefaultFileSys()->read(b, s, c, h, e);
}
QSInt32 QSCALL CountingWrite(const void *b, QSInt32 s, QSInt32 c, QSFileHandle h, QSErrorCode *e) {
  gCalls.write++;
  if (gCalls.failWritesAfter >= 0) {
    if (gCalls.failWritesAfter == 0) {
      *e = QSErrFileIO;
      return 0;
    }
    // The count is cut to whole items that still fit, which makes a short write without an error
    // code. With s = 1 and a limit of 4106, a 4096-byte write leaves 10, the next one is cut to
    // 10, and a further one gets QSErrFileIO.
    if (s * c > gCalls.failWritesAfter) c = gCalls.failWritesAfter / s;
    gCalls.failWritesAfter -= s * c;
  }
  return QSGetDefaultFileSys()->write(b, s, c, h, e);
}
QSAtom QSCALL OtherName(void) { return 700; }
std::string gTempNextTo;  // temporary files of the counting system go next to this
// A caller's path is used as given. Only a null path, which would otherwise lead to the system's
// temporary folder, is redirected into the test's folder.
QSPathName QSCALL TempNextTo(QSPathName p) {
  if (p) return QSGetDefaultFileSys()->getTempPathName(p);
  PathHolder at(gTempNextTo);
  return QSGetDefaultFileSys()->getTempPathName(at.p);
}
// It returns the running count, so the first call after a reset gives 1, which tells a real call
// from the 0 of a missing slot.
QSInt32 QSCALL CountingAfterSave(QSPathName) { return ++gCalls.afterSave; }
QSUns32 QSCALL CountingFlags(QSFileHandle) {
  gCalls.getFileFlags++;
  return QSFileFlagRemote;
}
QSPathName QSCALL CountingPlatform(QSAtom, const void *, void *) {
  gCalls.platform++;
  return nullptr;
}
// Null means that this system declines the copy, and the host then falls back to copying the bytes
// itself.
QSPathName QSCALL RefusingCopyTo(QSPathName, QSFileSys) {
  gCalls.copyTo++;
  return nullptr;
}

// A full record answering the name 700; size decides what the host sees.
QSFileSysRec MakeCounting(QSUns32 size) {
  // Starting from a copy of the default record keeps every slot that is not replaced below, so the
  // counting system works on real files.
  QSFileSysRec r = *QSGetDefaultFileSys();
  // The slots are filled even when size excludes them, so a host that ignored size would call one
  // and show up in the counters.
  r.size = size;
  r.read = CountingRead;
  r.write = CountingWrite;
  r.getFileSysName = OtherName;
  r.afterSave = CountingAfterSave;
  r.getFileFlags = CountingFlags;
  r.pathFromPlatformPath = CountingPlatform;
  r.copyToFileSys = RefusingCopyTo;
  r.getTempPathName = TempNextTo;
  return r;
}

class FileSysRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls = Calls();
    gTempNextTo = tmp / "x";
  }
  // The registry hands back the very pointers it was given, and the tests' records are locals that
  // end with the test body. Emptying it here keeps them from being found by a later test.
  void TearDown() override { QSFileSysRegistryReset(); }
  TempFolder tmp;
};

}  // namespace

TEST_F(FileSysRecords, RegistryRefusesASecondNameAndShortRecords) {
  QSFileSysRec other = MakeCounting(sizeof(QSFileSysRec));
  // The copy lies at another address but answers the same name, 700, so the second registration
  // has to be refused by name and not by pointer.
  QSFileSysRec same = other;
  QSFileSysRec tooShort = MakeCounting(offsetof(QSFileSysRec, getFreeSpace));
  EXPECT_TRUE(QSFileSysRegister(nullptr, QSGetDefaultFileSys()));
  EXPECT_TRUE(QSFileSysRegister(nullptr, &other));
  EXPECT_FALSE(QSFileSysRegister(nullptr, &same));
  EXPECT_FALSE(QSFileSysRegister(nullptr, &tooShort));
  EXPECT_EQ(QSFileSysGetByName(700), &other);
  EXPECT_EQ(QSFileSysGetByName(QSAtomDefaultFileSys), QSGetDefaultFileSys());
  EXPECT_EQ(QSFileSysGetName(nullptr), QSAtomDefaultFileSys);
  // The atom comparisons above need no table; only turning the atom into text does, and this
  // fixture does not set one up.
  QSAtomTableInit();
  EXPECT_STREQ(QSAtomGetString(QSFileSysGetName(nullptr)), "DOS");
  EXPECT_TRUE(QSFileSysUnregister(nullptr, &other));
  EXPECT_FALSE(QSFileSysUnregister(nullptr, &other));
  EXPECT_EQ(QSFileSysGetByName(700), nullptr);
}

TEST_F(FileSysRecords, OptionalSlotsAreUsedOnlyWhenTheSizeCoversThem) {
  WriteWholeFile(tmp / "f.bin", "data");
  PathHolder p(tmp / "f.bin");
  struct Case {
    const char *name;
    // Each size is the offset of the first slot left out. offsetof getFileFlags, for example,
    // covers afterSave but not getFileFlags.
    QSUns32 size;
    bool afterSave, flags, platform;
  } cases[] = {
      {"required slots only", offsetof(QSFileSysRec, afterSave), false, false, false},
      {"up to afterSave", offsetof(QSFileSysRec, getFileFlags), true, false, false},
      {"up to getFileFlags", offsetof(QSFileSysRec, reserved1), true, true, false},
      {"all but the last slots", offsetof(QSFileSysRec, copyToFileSys), true, true, true},
      {"full", sizeof(QSFileSysRec), true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The counts start again for each case, so they stay 0 or 1 and do not add up over the loop.
    gCalls = Calls();
    QSFileSysRec r = MakeCounting(c.size);
    // A missing afterSave or getFileFlags quietly gives 0, whereas a missing pathFromPlatformPath
    // raises QSErrFileSysNoProc, as checked further down.
    EXPECT_EQ(QSFileSysAfterSave(&r, p.p), c.afterSave ? 1 : 0);
    QSFile f = nullptr;
    ASSERT_EQ(QSFileSysOpenFile(&r, p.p, QSFileModeRead, &f), 0u);
    EXPECT_EQ(QSFileGetFileFlags(f), c.flags ? (QSUns32)QSFileFlagRemote : 0u);
    QSFileClose(f);
    QSErrorCode err = QSTry([&] { QSFileSysPathFromPlatformPath(&r, 0, "x", nullptr); });
    EXPECT_EQ(err, c.platform ? 0u : QSErrFileSysNoProc);
    EXPECT_EQ(gCalls.afterSave, c.afterSave ? 1 : 0);
    EXPECT_EQ(gCalls.platform, c.platform ? 1 : 0);
  }
}

TEST_F(FileSysRecords, CopyToAnotherFileSystemCopiesTheBytesIntoATemporaryFile) {
  std::string data(10000, '\0');
  // As 13 is odd, i * 13 runs through all 256 byte values, so zeros, line-end bytes and high bytes
  // are all in the data and any text translation would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = (char)(i * 13);
  WriteWholeFile(tmp / "src.bin", data);
  PathHolder src(tmp / "src.bin");
  QSFileSysRec other = MakeCounting(sizeof(QSFileSysRec));
  // The counting system is the source here and null names the default one as the target.
  PathHolder copy(QSFileSysCopyFileToFileSys(&other, src.p, nullptr));
  ASSERT_NE(copy.p, nullptr);
  EXPECT_EQ(ReadWholeFile(copy.text()), data);
  EXPECT_EQ(gCalls.copyTo, 1);  // the source's own copy had the first chance
  // 10000 bytes are read as 4096, 4096 and 1808, and a fourth read returns nothing and ends the
  // loop.
  EXPECT_EQ(gCalls.read, 4);    // 4096-byte pieces, then the empty read
  QSFileSysRemoveFile(nullptr, copy.p);
}

TEST_F(FileSysRecords, FailedCopyRaisesAndLeavesNoTemporaryFile) {
  WriteWholeFile(tmp / "src.bin", std::string(5000, 'q'));
  PathHolder src(tmp / "src.bin");
  QSFileSysRec other = MakeCounting(sizeof(QSFileSysRec));
  // The first 4096-byte piece is accepted and leaves 10, so the remaining 904 bytes are written
  // short. The expected code is therefore the one for a short write and not QSErrFileIO.
  gCalls.failWritesAfter = 4096 + 10;
  // When the copy raises, the assignment inside QSTry never happens, so the null set here is what
  // the later check sees.
  QSPathName copy = nullptr;
  QSErrorCode err = QSTry([&] { copy = QSFileSysCopyFileToFileSys(nullptr, src.p, &other); });
  EXPECT_EQ(err, QSErrFileShortWrite);
  EXPECT_EQ(copy, nullptr);
  std::vector<std::string> left;
  // Listing this folder is enough because TempNextTo places the target's temporary file in it.
  for (const auto &e : std::filesystem::directory_iterator(tmp.dir())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"src.bin"});
}

TEST_F(FileSysRecords, SetFlagsChangesOnlyMaskedBits) {
  WriteWholeFile(tmp / "f.bin", "");
  PathHolder p(tmp / "f.bin");
  QSFile f = nullptr;
  ASSERT_EQ(QSFileSysOpenFile(nullptr, p.p, QSFileModeRead, &f), 0u);
  EXPECT_EQ(QSFileSetFlags(f, 0x5, 0xF), 0u);
  // A mask of 0 changes nothing, so the call just reads the flags: the result is always the value
  // before the change.
  EXPECT_EQ(QSFileSetFlags(f, 0, 0), 0x5u);
  // The flags are binary 0101; mask 0011 replaces only the low two bits with 10, giving 0110, or
  // 6. The return value is still the old 5.
  EXPECT_EQ(QSFileSetFlags(f, 0x2, 0x3), 0x5u);
  EXPECT_EQ(QSFileSetFlags(f, 0, 0), 0x6u);
  QSFileClose(f);
}

TEST_F(DefaultFileSys, PlatformPathsAreTakenOnlyAsCStrings) {
  QSAtomTableInit();
  QSAtom cstring = QSAtomFromString("Cstring");
  std::string name = tmp / "p.pdf";
  PathHolder p(QSFileSysPathFromPlatformPath(nullptr, cstring, name.c_str(), nullptr));
  EXPECT_EQ(PathText(p.p), name);
  // A kind other than "Cstring" raises and does not return null, so the call is wrapped in QSTry.
  EXPECT_EQ(QSTry([&] { QSFileSysPathFromPlatformPath(nullptr, QSAtomFromString("Other"), "x", nullptr); }),
            QSErrBadParm);
  QSAtomTableDestroy();  // later tests count on a fresh table
}

TEST_F(DefaultFileSys, OpenThatRunsOutOfMemoryLeavesNothingBehind) {
  WriteWholeFile(tmp / "m.bin", "m");
  PathHolder p(tmp / "m.bin");
  // Each round makes a different early allocation fail, so the cleanup is tried from four
  // different points of the open.
  for (QSInt32 failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE(failing);
    QSFile f = reinterpret_cast<QSFile>(&failing);
    QSErrorCode err = 0;
    // Running out of memory may surface as a raise or as a returned code, depending on the step
    // that failed, so both are collected and either is accepted.
    QSErrorCode raised = QSTry([&] {
      QSPlatMemFailNext(failing);
      err = QSFileSysOpenFile(nullptr, p.p, QSFileModeRead, &f);
    });
    // The failure is switched off before the checks, which must run with normal memory.
    QSPlatMemFailNext(0);
    EXPECT_TRUE(raised == QSErrNoMemory || err == QSErrNoMemory);
    EXPECT_EQ(f, nullptr);
    EXPECT_FALSE(QSFileSysIsFileOpen(nullptr, p.p));
  }
  // Nothing stays open: a writer is not refused.
  QSFile w = OpenOk(tmp / "m.bin", QSFileModeReadWrite);
  QSFileClose(w);
}
