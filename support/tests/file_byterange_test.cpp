// The byte-range read path against a file system that delivers only the
// ranges a test pushes, over a memory stand-in for the block cache.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "blockcache_priv.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_mem.h"
#include "qs_text.h"

namespace {

// ---- Memory block cache: which bytes arrived, and their values.
struct MemCache {
  std::vector<bool> present;
  std::string bytes;
};

MemCache *Cache(QSBlockCache c) { return reinterpret_cast<MemCache *>(c); }

bool Has(MemCache *m, QSInt32 offset, QSInt32 length) {
  for (int64_t i = offset; i < (int64_t)offset + length; ++i)
    if ((size_t)i >= m->present.size() || !m->present[(size_t)i]) return false;
  return true;
}

const QSBlockCacheProcs kMemCacheProcs = {
    [] { return reinterpret_cast<QSBlockCache>(new MemCache); },
    [](QSBlockCache c) { delete Cache(c); },
    [](QSBlockCache c, QSInt32 offset, QSInt32 length) -> QSBool { return Has(Cache(c), offset, length); },
    [](QSBlockCache c, QSInt32 offset, QSInt32 length, void *dst) -> QSBool {
      if (!Has(Cache(c), offset, length)) return 0;
      memcpy(dst, Cache(c)->bytes.data() + offset, (size_t)length);
      return 1;
    },
    [](QSBlockCache c, QSByteRangeList ranges) {
      // The missing runs of each range, in order.
      QSByteRangeList out = QSByteRangeListNew();
      QSInt32 start, length;
      for (QSInt32 i = 0; QSByteRangeListGetRange(ranges, i, &start, &length); ++i) {
        QSInt32 run = -1;
        for (QSInt32 b = start; b <= start + length; ++b) {
          bool missing = b < start + length && !Has(Cache(c), b, 1);
          if (missing && run < 0) run = b;
          if (!missing && run >= 0) {
            QSByteRangeListAppend(out, run, b - run);
            run = -1;
          }
        }
      }
      return out;
    },
    [](QSBlockCache c, QSInt32 offset, QSInt32 length, const void *src, QSInt32) -> QSBool {
      MemCache *m = Cache(c);
      size_t end = (size_t)offset + (size_t)length;
      if (m->present.size() < end) {
        m->present.resize(end);
        m->bytes.resize(end);
      }
      memcpy(m->bytes.data() + offset, src, (size_t)length);
      for (size_t i = (size_t)offset; i < end; ++i) m->present[i] = true;
      return 1;
    },
};

// ---- The remote file system: one file whose bytes the test pushes.
struct Remote {
  std::string content;
  QSInt32 knownLength = 0;  // what getEOF answers (0: unknown)
  QSUns32 status = 0;
  std::vector<std::pair<QSInt32, QSInt32>> asked;
  int requestCalls = 0;
  int emptyRequests = 0;
  int yields = 0;
  std::function<void()> onYield;
  QSFile file = nullptr;
} *gRemote;

QSErrorCode QSCALL ROpen(QSPathName, QSFileMode, QSFileHandle *h) {
  *h = gRemote;
  return 0;
}
QSErrorCode QSCALL RNoop(QSFileHandle) { return 0; }
QSErrorCode QSCALL RSetPos(QSFileHandle, QSInt32) { return 0; }
QSErrorCode QSCALL RGetPos(QSFileHandle, QSInt32 *p) {
  *p = 0;
  return 0;
}
QSErrorCode QSCALL RGetEOF(QSFileHandle, QSInt32 *p) {
  *p = gRemote->knownLength;
  return 0;
}
QSInt32 QSCALL RRead(void *, QSInt32, QSInt32, QSFileHandle, QSErrorCode *e) {
  *e = QSErrFileIO;  // every byte comes through the cache
  return 0;
}
QSInt32 QSCALL RWrite(const void *, QSInt32, QSInt32, QSFileHandle, QSErrorCode *e) {
  *e = QSErrFileIO;
  return 0;
}
QSPathName QSCALL RCopy(QSPathName p) { return QSStrDup(static_cast<const char *>(p)); }
void QSCALL RDispose(QSPathName p) { QSMemFree(p); }
QSAtom QSCALL RName(void) { return 701; }
QSInt32 QSCALL RFree(QSPathName) { return -1; }
QSUns32 QSCALL RFlags(QSFileHandle) { return QSFileFlagByteRanges | QSFileFlagSlow; }
void QSCALL RYield(QSFileHandle) {
  gRemote->yields++;
  if (gRemote->onYield) gRemote->onYield();
}
QSErrorCode QSCALL RRequests(QSFileHandle, QSFile file, const QSByteRange *ranges, QSInt32 count) {
  gRemote->requestCalls++;
  gRemote->file = file;
  if (count == 0) gRemote->emptyRequests++;
  for (QSInt32 i = 0; i < count; ++i) gRemote->asked.push_back({ranges[i].start, ranges[i].length});
  return 0;
}
QSUns32 QSCALL RStatus(QSFileHandle) { return gRemote->status; }

QSFileSysRec MakeRemoteFileSys() {
  QSFileSysRec r = {};
  r.size = sizeof r;
  r.open = ROpen;
  r.close = r.flush = RNoop;
  r.setPos = r.setEOF = RSetPos;
  r.getPos = RGetPos;
  r.getEOF = RGetEOF;
  r.read = RRead;
  r.write = RWrite;
  r.copyPath = RCopy;
  r.disposePath = RDispose;
  r.getFileSysName = RName;
  r.getFreeSpace = RFree;
  r.getFileFlags = RFlags;
  r.yield = RYield;
  r.readRequests = RRequests;
  r.getStatus = RStatus;
  return r;
}

class ByteRangeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    QSBlockCacheSetProcs(&kMemCacheProcs);
    gRemote = &remote;
    for (int i = 0; i < 10000; ++i) remote.content += (char)('a' + i % 26);
    remote.knownLength = 10000;
    char name[] = "remote.pdf";
    ASSERT_EQ(QSFileSysOpenFile(&fs, name, QSFileModeRead, &f), 0u);
  }
  void TearDown() override {
    if (f) QSFileClose(f);
    QSBlockCacheSetProcs(nullptr);
    gRemote = nullptr;
  }
  void Push(QSInt32 offset, QSInt32 length) {
    QSFilePushData(f, remote.content.data() + offset, offset, length);
  }
  std::string Read(QSInt32 n) {
    std::string s((size_t)n, '\0');
    s.resize((size_t)QSFileRead(f, s.data(), n));
    return s;
  }

  Remote remote;
  QSFileSysRec fs = MakeRemoteFileSys();
  QSFile f = nullptr;
};

}  // namespace

TEST_F(ByteRangeFile, OpeningAsksOnceWithNoRanges) {
  EXPECT_EQ(remote.requestCalls, 1);
  EXPECT_EQ(remote.emptyRequests, 1);
  EXPECT_EQ(remote.file, f);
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
  EXPECT_EQ(Read(4096), remote.content.substr(9900));
  EXPECT_EQ(QSFileGetPos(f), 10000);
}

TEST_F(ByteRangeFile, NoWaitMissAsksForTheRangeYieldsOnceAndRaisesNotYet) {
  QSFileSetWaitFlag(f, 1);
  QSFileSetPos(f, 100);
  char buf[50];
  EXPECT_EQ(QSTry([&] { QSFileRead(f, buf, 50); }), QSErrFileNotYet);
  EXPECT_EQ(remote.asked, (std::vector<std::pair<QSInt32, QSInt32>>{{100, 50}}));
  EXPECT_EQ(remote.yields, 1);
  EXPECT_EQ(QSFileGetPos(f), 100);

  // Asking again while the range is pending sends nothing new.
  EXPECT_EQ(QSTry([&] { QSFileRead(f, buf, 50); }), QSErrFileNotYet);
  EXPECT_EQ(remote.asked.size(), 1u);

  Push(100, 50);
  EXPECT_EQ(Read(50), remote.content.substr(100, 50));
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
  EXPECT_EQ(Read(100), remote.content.substr(0, 100));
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
  EXPECT_EQ(Read(10), remote.content.substr(0, 10));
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
  size_t asked = remote.asked.size();
  EXPECT_EQ(QSFileRequestRanges(f, &r, 1), 0u);
  EXPECT_EQ(remote.asked.size(), asked);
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
  EXPECT_EQ(remote.asked, (std::vector<std::pair<QSInt32, QSInt32>>{{100, 50}, {9990, 10}, {150, 20}}));
  // Cancelling forgets what is pending, so the same range is asked again.
  QSFileCancelReadRequests(f);
  EXPECT_EQ(QSFileRequestRanges(f, second, 1), 0u);
  EXPECT_EQ(remote.asked.back(), (std::pair<QSInt32, QSInt32>{120, 50}));
}

TEST_F(ByteRangeFile, PushedBytesPastTheKnownEndAreDropped) {
  std::string extra = remote.content.substr(9990) + std::string(100, '!');
  QSFilePushData(f, extra.data(), 9990, (QSInt32)extra.size());
  QSFileSetPos(f, 9990);
  EXPECT_EQ(Read(200), remote.content.substr(9990));
  QSFilePushData(f, extra.data(), -5, 10);  // a bad offset is ignored
}

TEST(ByteRangeOpen, WithoutABlockCacheTheOpenFailsForMemoryAndLeavesNothing) {
  Remote remote;
  gRemote = &remote;
  QSFileSysRec fs = MakeRemoteFileSys();
  QSFile f = reinterpret_cast<QSFile>(&remote);
  char name[] = "remote.pdf";
  EXPECT_EQ(QSFileSysOpenFile(&fs, name, QSFileModeRead, &f), QSErrNoMemory);
  EXPECT_EQ(f, nullptr);
  EXPECT_FALSE(QSFileFromHandle(&remote, &fs, &f));
  // Other modes never read by byte ranges.
  ASSERT_EQ(QSFileSysOpenFile(&fs, name, QSFileModeReadWrite, &f), 0u);
  EXPECT_EQ(remote.requestCalls, 0);
  QSFileClose(f);
  gRemote = nullptr;
}
