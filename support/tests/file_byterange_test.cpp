// The byte-range read path and its block cache, against a file system that
// delivers only the ranges a test pushes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <map>
#include <string>
#include <vector>

#include "blockcache_priv.h"
#include "file_priv.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_mem.h"
#include "qs_startup.h"
#include "qs_text.h"
#include "qs_test_remote.h"
#include "qs_time.h"

namespace {

// The scratch file is open without sharing on Windows: ask for its
// attributes instead of opening it.
bool FileExists(const std::string &path) {
#ifdef _WIN32
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat st;
  return stat(path.c_str(), &st) == 0;
#endif
}

class ByteRangeFile : public ::testing::Test {
 protected:
  virtual QSInt32 FileLength() const { return 10000; }
  void SetUp() override {
    std::string content;
    for (QSInt32 i = 0; i < FileLength(); ++i) content += (char)('a' + i % 26 + (i / 9973) % 7);
    remote.SetContent(content);
    ASSERT_EQ(remote.OpenWith(QSFileModeRead, &f), 0u);
  }
  void TearDown() override {
    if (f) QSFileClose(f);
  }
  void Push(QSInt32 offset, QSInt32 length) { QSFilePushData(f, remote.content().data() + offset, offset, length); }
  std::string Read(QSInt32 n) {
    std::string s((size_t)n, '\0');
    s.resize((size_t)QSFileRead(f, s.data(), n));
    return s;
  }

  qstest::RemoteFile remote;
  QSFile f = nullptr;
};

}  // namespace

TEST_F(ByteRangeFile, OpeningAsksOnceWithNoRanges) {
  EXPECT_EQ(remote.requestCalls, 1);
  EXPECT_EQ(remote.emptyRequests, 1);
  EXPECT_EQ(remote.requestedFor, f);
}

TEST_F(ByteRangeFile, ReadsAtOrPastTheKnownEndGiveNothingAndStopAtTheEnd) {
  QSFileSetPos(f, 10000);
  EXPECT_EQ(Read(10), "");
  EXPECT_EQ(QSFileGetPos(f), 10000);
  EXPECT_EQ(remote.requestCalls, 1);
}

TEST_F(ByteRangeFile, ReadNearTheEndIsCutToTheKnownLength) {
  Push(9900, 100);
  QSFileSetPos(f, 9900);
  EXPECT_EQ(Read(4096), remote.content().substr(9900));
  EXPECT_EQ(QSFileGetPos(f), 10000);
}

TEST_F(ByteRangeFile, NoWaitMissAsksForTheRangeYieldsOnceAndRaisesNotYet) {
  QSFileSetWaitFlag(f, 1);
  QSFileSetPos(f, 100);
  char buf[50];
  EXPECT_EQ(QSTry([&] { QSFileRead(f, buf, 50); }), QSErrFileNotYet);
  EXPECT_EQ(remote.asked(), (std::vector<std::pair<QSInt32, QSInt32>>{{100, 50}}));
  EXPECT_EQ(remote.yields, 1);
  EXPECT_EQ(QSFileGetPos(f), 100);

  // Asking again while the range is pending sends nothing new.
  EXPECT_EQ(QSTry([&] { QSFileRead(f, buf, 50); }), QSErrFileNotYet);
  EXPECT_EQ(remote.asked().size(), 1u);

  Push(100, 50);
  EXPECT_EQ(Read(50), remote.content().substr(100, 50));
  EXPECT_EQ(QSFileGetPos(f), 150);
}

TEST_F(ByteRangeFile, CallerFlagKeepsANoWaitMissFromYielding) {
  QSFileSetWaitFlag(f, 1);
  QSFileSetFlags(f, QSFileFlagNoYieldOnMiss, QSFileFlagNoYieldOnMiss);
  char buf[8];
  EXPECT_EQ(QSTry([&] { QSFileRead(f, buf, 8); }), QSErrFileNotYet);
  EXPECT_EQ(remote.yields, 0);
}

TEST_F(ByteRangeFile, BlockingReadYieldsUntilTheDataArrives) {
  bool waitingSeen = false;
  remote.onYield = [&] {
    waitingSeen = QSFileIsWaitingForData();
    if (remote.yields == 3) Push(0, 200);
  };
  EXPECT_EQ(Read(100), remote.content().substr(0, 100));
  EXPECT_EQ(remote.yields, 3);
  EXPECT_TRUE(waitingSeen);
  EXPECT_FALSE(QSFileIsWaitingForData());
}

TEST_F(ByteRangeFile, ASecondBlockingReadFromInsideTheYieldIsRefused) {
  QSErrorCode inner = 0;
  remote.onYield = [&] {
    char b[4];
    inner = QSTry([&] { QSFileRead(f, b, 4); });
    Push(0, 10);
  };
  EXPECT_EQ(Read(10), remote.content().substr(0, 10));
  EXPECT_EQ(inner, QSErrFileWaitNested);
}

TEST_F(ByteRangeFile, DataThatWillNeverComeStaysRefused) {
  remote.onYield = [&] { remote.status = QSFileStatusNeverComes; };
  char buf[4];
  EXPECT_EQ(QSTry([&] { QSFileRead(f, buf, 4); }), QSErrFileNeverComes);
  EXPECT_EQ(QSFileIsWaitingForData(), 0);
  remote.status = 0;
  Push(0, 4);
  EXPECT_EQ(QSTry([&] { QSFileRead(f, buf, 4); }), QSErrFileNeverComes);
  // No more ranges are asked for.
  QSByteRange r = {500, 10};
  size_t asked = remote.asked().size();
  EXPECT_EQ(QSFileRequestRanges(f, &r, 1), 0u);
  EXPECT_EQ(remote.asked().size(), asked);
}

TEST_F(ByteRangeFile, ClosingTheFileInsideTheYieldEndsTheWaitSafely) {
  remote.onYield = [&] {
    QSFileClose(f);
    f = nullptr;
  };
  QSFile held = f;
  char buf[4];
  EXPECT_EQ(QSTry([&] { QSFileRead(held, buf, 4); }), QSErrFileClosed);
  EXPECT_FALSE(QSFileIsWaitingForData());
}

TEST_F(ByteRangeFile, RequestsSkipWhatArrivedOrIsPendingAndStopAtTheEnd) {
  Push(0, 100);
  QSByteRange first[] = {{50, 100}, {9990, 100}};
  EXPECT_EQ(QSFileRequestRanges(f, first, 2), 0u);
  QSByteRange second[] = {{120, 50}};
  EXPECT_EQ(QSFileRequestRanges(f, second, 1), 0u);
  EXPECT_EQ(remote.asked(), (std::vector<std::pair<QSInt32, QSInt32>>{{100, 50}, {9990, 10}, {150, 20}}));
  // Cancelling forgets what is pending, so the same range is asked again.
  QSFileCancelReadRequests(f);
  EXPECT_EQ(QSFileRequestRanges(f, second, 1), 0u);
  EXPECT_EQ(remote.asked().back(), (std::pair<QSInt32, QSInt32>{120, 50}));
}

TEST_F(ByteRangeFile, PushedBytesPastTheKnownEndAreDropped) {
  std::string extra = remote.content().substr(9990) + std::string(100, '!');
  QSFilePushData(f, extra.data(), 9990, (QSInt32)extra.size());
  QSFileSetPos(f, 9990);
  EXPECT_EQ(Read(200), remote.content().substr(9990));
  QSFilePushData(f, extra.data(), -5, 10);  // a bad offset is ignored
}

// Every allocation of the first byte-range open fails in turn: the open
// answers out of memory and leaves no record and no scratch file behind.
TEST(ByteRangeOpen, FailedAllocationsLeaveNoRecordAndNoScratchFile) {
  qstest::RemoteFile remote;
  bool succeeded = false;
  for (QSUns32 n = 1; n < 200 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    QSBlockCacheShutdown();
    QSFile f = reinterpret_cast<QSFile>(&remote);
    QSPlatMemFailAt(n);
    // Out of memory is answered or raised, depending on where it happens.
    QSErrorCode err = 0;
    if (QSErrorCode raised = QSTry([&] { err = remote.OpenWith(QSFileModeRead, &f); })) err = raised;
    bool reached = !QSPlatMemFailPending();
    QSPlatMemFailAt(0);
    if (err == 0) {
      succeeded = !reached;
      QSFileClose(f);
      continue;
    }
    EXPECT_EQ(err, QSErrNoMemory);
    EXPECT_TRUE(f == nullptr || f == reinterpret_cast<QSFile>(&remote));
    EXPECT_FALSE(QSFileFromHandle(&remote, remote.fileSys(), &f));
    if (QSPathName path = QSBlockCacheGetScratchPath()) {
      EXPECT_TRUE(FileExists(static_cast<const char *>(path)));
    }
  }
  EXPECT_TRUE(succeeded);
  // Other modes never read by byte ranges.
  remote.requestCalls = 0;
  QSFile f = nullptr;
  ASSERT_EQ(remote.OpenWith(QSFileModeReadWrite, &f), 0u);
  EXPECT_EQ(remote.requestCalls, 0);
  QSFileClose(f);
  QSBlockCacheShutdown();
}

// What is pushed reads back, and a request asks only for the parts that
// neither arrived nor are pending.
TEST_F(ByteRangeFile, PushedRangesReadBackAndRequestsAskOnlyForMissingParts) {
  using Ranges = std::vector<std::pair<QSInt32, QSInt32>>;
  struct Case {
    const char *name;
    Ranges pushes;
    QSByteRange request;
    Ranges asked;
  } cases[] = {
      {"two neighbours join", {{0, 1000}, {1000, 1000}}, {0, 3000}, {{2000, 1000}}},
      {"gaps between pushes", {{100, 50}, {300, 50}}, {0, 400}, {{0, 100}, {150, 150}, {350, 50}}},
      {"overlapping pushes", {{0, 600}, {400, 600}}, {0, 2000}, {{1000, 1000}}},
      {"pushed in reverse", {{800, 200}, {0, 800}}, {0, 1000}, {}},
      {"the end of the file", {{9500, 500}}, {9000, 1000}, {{9000, 500}}},
      {"the end, then the start", {{9500, 500}, {0, 9500}}, {0, 10000}, {}},
      {"one byte", {{4321, 1}}, {4320, 3}, {{4320, 1}, {4322, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QSFileClose(f);
    f = nullptr;
    remote.ClearAsked();
    ASSERT_EQ(remote.OpenWith(QSFileModeRead, &f), 0u);
    for (auto [offset, length] : c.pushes) Push(offset, length);
    for (auto [offset, length] : c.pushes) {
      QSFileSetPos(f, offset);
      EXPECT_EQ(Read(length), remote.content().substr((size_t)offset, (size_t)length));
    }
    EXPECT_EQ(QSFileRequestRanges(f, &c.request, 1), 0u);
    EXPECT_EQ(remote.asked(), c.asked);
  }
}

TEST_F(ByteRangeFile, BytesThatArriveTwiceKeepTheFirstCopy) {
  Push(0, 100);
  std::string other(100, '#');
  QSFilePushData(f, other.data(), 50, 100);
  EXPECT_EQ(Read(150), remote.content().substr(0, 100) + other.substr(50));
}

TEST_F(ByteRangeFile, DataReachingTheEndEndsTheMapThere) {
  Push(9500, 500);
  EXPECT_TRUE(QSBlockCacheHasRange(f->cache, 9500, 500));
  EXPECT_FALSE(QSBlockCacheHasRange(f->cache, 9500, 501));
  EXPECT_FALSE(QSBlockCacheHasRange(f->cache, 10000, 1));
  char buf[4];
  EXPECT_FALSE(QSBlockCacheRead(f->cache, 9999, 2, buf));
}

// Offsets and lengths from callers: refused, never a crash or a store.
TEST(BlockCache, RefusesRangesOutsideTheFile) {
  QSBlockCache cache = QSBlockCacheNew();
  ASSERT_NE(cache, nullptr);
  char byte = 'x', out[4] = {};
  struct Case {
    QSInt32 offset, length;
  } bad[] = {{-1, 1}, {0, -1}, {INT32_MIN, 10}, {-100, 200}};
  for (const Case &c : bad) {
    SCOPED_TRACE(c.offset);
    EXPECT_FALSE(QSBlockCacheStore(cache, c.offset, c.length, &byte, 0));
    EXPECT_FALSE(QSBlockCacheHasRange(cache, c.offset, c.length));
    EXPECT_FALSE(QSBlockCacheRead(cache, c.offset, c.length, out));
  }
  EXPECT_FALSE(QSBlockCacheStore(cache, 0, 1, nullptr, 0));
  // The highest bytes a file can have are stored and read back.
  EXPECT_TRUE(QSBlockCacheStore(cache, INT32_MAX - 1, 1, &byte, 0));
  EXPECT_TRUE(QSBlockCacheRead(cache, INT32_MAX - 1, 1, out));
  EXPECT_EQ(out[0], 'x');
  EXPECT_FALSE(QSBlockCacheHasRange(cache, INT32_MAX - 1, 2));
  // The missing parts of ranges of a fresh cache are the ranges themselves;
  // refused ranges give nothing.
  QSBlockCache fresh = QSBlockCacheNew();
  QSByteRangeList ranges = QSByteRangeListNew();
  QSByteRangeListAppend(ranges, 0, 100);
  QSByteRangeListAppend(ranges, 50, 100);
  ranges->ranges[2] = {-5, 10};  // a caller's bad range slipped in
  ranges->count = 3;
  QSByteRangeList missing = QSBlockCacheMissing(fresh, ranges);
  QSInt32 start, length;
  ASSERT_EQ(QSByteRangeListGetCount(missing), 2);
  QSByteRangeListGetRange(missing, 0, &start, &length);
  EXPECT_EQ(std::make_pair(start, length), std::make_pair(0, 100));
  QSByteRangeListGetRange(missing, 1, &start, &length);
  EXPECT_EQ(std::make_pair(start, length), std::make_pair(50, 100));
  QSByteRangeListDestroy(missing);
  QSByteRangeListDestroy(ranges);
  QSBlockCacheDestroy(fresh);
  QSBlockCacheDestroy(cache);
  QSBlockCacheDestroy(nullptr);
}

namespace {

QSUns32 gMilliseconds = 0;
QSUns32 QSCALL TestMilliseconds(void) { return gMilliseconds; }

// A file larger than the scratch file can ever hold; the clock is the
// test's, one tick per push.
class ByteRangeBigFile : public ByteRangeFile {
 protected:
  static constexpr QSInt32 kPiece = 512000;
  QSInt32 FileLength() const override { return 7000000; }
  void SetUp() override {
    QSBlockCacheShutdown();  // a scratch file of its own
    oldClock = QSSetMillisecondProc(TestMilliseconds);
    ByteRangeFile::SetUp();
  }
  void TearDown() override {
    ByteRangeFile::TearDown();
    QSSetMillisecondProc(oldClock);
    QSBlockCacheShutdown();
  }
  void PushPiece(QSInt32 index) {
    gMilliseconds += 16;
    Push(index * kPiece, kPiece);
  }
  bool Has(QSInt32 offset, QSInt32 length) { return QSBlockCacheHasRange(f->cache, offset, length) != 0; }
  QSMillisecondProc oldClock = nullptr;
};

}  // namespace

TEST_F(ByteRangeBigFile, FullScratchGrowsOnceThenEvictsTheRangesStoredLongestAgo) {
  for (QSInt32 i = 0; i < 4; ++i) PushPiece(i);
  EXPECT_EQ(QSBlockCacheGetScratchLength(), 2048000);
  for (QSInt32 i = 4; i < 8; ++i) PushPiece(i);
  EXPECT_EQ(QSBlockCacheGetScratchLength(), 4096000);
  EXPECT_TRUE(Has(0, 8 * kPiece));

  // Full: the piece stored first goes, and only it.
  PushPiece(8);
  EXPECT_EQ(QSBlockCacheGetScratchLength(), 4096000);
  EXPECT_FALSE(Has(0, 1));
  EXPECT_FALSE(Has(kPiece - 1, 1));
  EXPECT_TRUE(Has(kPiece, 8 * kPiece));
  QSFileSetPos(f, 7 * kPiece + 1000);
  EXPECT_EQ(Read(2 * kPiece - 2000), remote.content().substr(7 * kPiece + 1000, 2 * kPiece - 2000));
  QSByteRange all = {0, 10 * kPiece};
  EXPECT_EQ(QSFileRequestRanges(f, &all, 1), 0u);
  // The requests come in pieces; joined they are the missing runs.
  std::vector<std::pair<QSInt32, QSInt32>> runs;
  for (auto [start, length] : remote.asked()) {
    if (!runs.empty() && runs.back().first + runs.back().second == start)
      runs.back().second += length;
    else
      runs.push_back({start, length});
  }
  EXPECT_EQ(runs, (std::vector<std::pair<QSInt32, QSInt32>>{{0, kPiece}, {9 * kPiece, kPiece}}));

  // The evicted piece comes again and evicts the next oldest.
  gMilliseconds += 16;
  Push(0, kPiece);
  EXPECT_TRUE(Has(0, kPiece));
  EXPECT_FALSE(Has(kPiece, 1));
  QSFileSetPos(f, 0);
  EXPECT_EQ(Read(kPiece), remote.content().substr(0, kPiece));
}

TEST_F(ByteRangeBigFile, AStoreNeedingMoreThanAGrowthWhenFullIsRefusedAndLosesNothing) {
  for (QSInt32 i = 0; i < 8; ++i) PushPiece(i);
  gMilliseconds += 16;
  const QSInt32 start = 8 * kPiece, length = 2048001;
  EXPECT_EQ(QSTry([&] { Push(start, length); }), QSErrFileFailed);
  EXPECT_FALSE(Has(start, 1));
  EXPECT_TRUE(Has(0, 8 * kPiece));
  QSFileSetPos(f, 3 * kPiece - 10);
  EXPECT_EQ(Read(20), remote.content().substr(3 * kPiece - 10, 20));
  // A store that fits still works afterwards.
  Push(start, 1000);
  EXPECT_TRUE(Has(start, 1000));
}

TEST_F(ByteRangeFile, AShutdownForgetsTheBytesOfOpenFilesWhichCanBePushedAgain) {
  Push(0, 100);
  QSBlockCacheShutdown();
  EXPECT_EQ(QSBlockCacheGetScratchPath(), nullptr);
  EXPECT_FALSE(QSBlockCacheHasRange(f->cache, 0, 1));
  Push(0, 100);
  EXPECT_EQ(Read(100), remote.content().substr(0, 100));
}

// The support layer's start-up leaves the scratch file to the first
// byte-range open; its shutdown removes it.
TEST(BlockCacheLifetime, ScratchFileIsMadeOnFirstOpenAndRemovedAtShutdown) {
  QSBlockCacheShutdown();
  QSSupportStartup();
  EXPECT_EQ(QSBlockCacheGetScratchPath(), nullptr);
  qstest::RemoteFile remote;
  remote.SetContent("%PDF-1.4 hello");
  QSFile f = nullptr;
  ASSERT_EQ(remote.OpenWith(QSFileModeRead, &f), 0u);
  ASSERT_NE(QSBlockCacheGetScratchPath(), nullptr);
  std::string path = static_cast<const char *>(QSBlockCacheGetScratchPath());
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(QSBlockCacheGetScratchLength(), 2048000);
  QSFilePushData(f, remote.content().data(), 0, (QSInt32)remote.content().size());
  char buf[14];
  EXPECT_EQ(QSFileRead(f, buf, 14), 14);
  EXPECT_EQ(std::string(buf, 14), remote.content());
  QSSupportShutdown();  // also frees the open file's record
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(QSBlockCacheGetScratchPath(), nullptr);
}
