/*
 * Tests the ready-made stream kinds: memory, caller procedures, null, counting and files. Each
 * test opens a stream and uses the common read, write, seek and flush calls, then inspects the
 * buffer fields or the far end to see when bytes really moved. The procedure streams talk to
 * in-memory sources and sinks, and the file streams go through a file system record whose read and
 * write are replaced to count calls or fail on demand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_test_util.h"
#include "qs_error.h"
#include "qs_stream_kinds.h"

namespace {

// Closes a stream at the end of a scope.
struct StreamHolder {
  QSStream s;
  ~StreamHolder() { QSStreamClose(s); }
};

std::vector<unsigned char> Pattern(size_t n) {
  std::vector<unsigned char> v(n);
  // Values wrap at 256 and differ within any 256 neighbours, because 7 is odd, so a small shift in
  // position shows up as a wrong byte.
  for (size_t i = 0; i < n; ++i) v[i] = (unsigned char)(i * 7 + 3);
  return v;
}

}  // namespace

TEST(MemStream, DeliversBlockInWindowsOfAtMost16384BytesWithoutCopying) {
  auto data = Pattern(20000);
  StreamHolder h{QSMemStreamOpen(data.data(), (QSInt32)data.size())};
  QSStream s = h.s;
  ASSERT_EQ(QSStreamGetc(s), data[0]);
  EXPECT_EQ(s->avail, 16383);
  // The cursor points into the caller's own block, so that block must outlive the stream.
  EXPECT_EQ(s->cur, data.data() + 1);
  s->avail = 0;  // skip the rest of the first window
  ASSERT_EQ(QSStreamGetc(s), data[16384]);
  // The second window holds 20000 - 16384 = 3616 bytes, one of which has just been read.
  EXPECT_EQ(s->avail, 3615);
  s->avail = 0;
  EXPECT_EQ(QSStreamGetc(s), -1);
  EXPECT_EQ(QSStreamTell(s), 20000);
}

TEST(MemStream, SeeksFromEachOriginAndTellsTheNextByte) {
  auto data = Pattern(100);
  StreamHolder h{QSMemStreamOpen(data.data(), 100)};
  QSStream s = h.s;
  // The cases build on each other, since every step also reads one byte. After position 10 the
  // stream stands at 11, so +5 lands on 16; after 96 it stands at 97, so -96 lands on 1.
  struct Case {
    QSInt32 offset, whence, expectPos;
  } cases[] = {{10, 0, 10}, {5, 1, 16}, {-4, 2, 96}, {-96, 1, 1}, {0, 2, 100}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " whence " << c.whence);
    EXPECT_EQ(QSStreamSeek(s, c.offset, c.whence), 0);
    EXPECT_EQ(QSStreamTell(s), c.expectPos);
    QSInt32 b = QSStreamGetc(s);
    EXPECT_EQ(b, c.expectPos < 100 ? data[c.expectPos] : -1);
  }
  EXPECT_EQ(QSStreamGetLength(s), 100);
}

TEST(MemStream, FlushForgetsBufferedBytesSoReadingResumesAtTheSameByte) {
  auto data = Pattern(50);
  StreamHolder h{QSMemStreamOpen(data.data(), 50)};
  QSStream s = h.s;
  unsigned char buf[5];
  ASSERT_EQ(QSStreamRead(buf, 1, 5, s), 5);
  EXPECT_EQ(QSStreamFlush(s), 0);
  // The position counts bytes delivered, not bytes buffered, so dropping the window leaves it at
  // 5.
  EXPECT_EQ(QSStreamTell(s), 5);
  EXPECT_EQ(QSStreamGetc(s), data[5]);
}

TEST(MemStream, NegativeOrEmptyRangesGiveEndOfData) {
  auto data = Pattern(10);
  StreamHolder h{QSMemStreamOpen(data.data(), 10)};
  // The target would be -20, before the block, and the next read gives end of data instead of
  // reaching outside it.
  QSStreamSeek(h.s, -20, 1);
  EXPECT_EQ(QSStreamGetc(h.s), -1);
  // A null block counts as empty whatever length is given.
  StreamHolder empty{QSMemStreamOpen(nullptr, 5)};
  EXPECT_EQ(QSStreamGetc(empty.s), -1);
  EXPECT_EQ(QSFileStreamGetFile(empty.s), nullptr);
}

namespace {

struct Source {
  std::string data;
  size_t at = 0;
  QSInt32 lie = 0;  // added to what the procedure reports
  int calls = 0;
};

QSInt32 QSCALL ReadFrom(void *buffer, QSInt32 size, void *client) {
  auto *src = static_cast<Source *>(client);
  src->calls++;
  size_t n = std::min<size_t>((size_t)size, src->data.size() - src->at);
  memcpy(buffer, src->data.data() + src->at, n);
  src->at += n;
  // The false amount is added only when bytes were delivered, so the end is still reported as 0.
  return (QSInt32)n + (n ? src->lie : 0);
}

struct Sink {
  std::string data;
  QSInt32 limit = 1 << 30;  // takes at most this many bytes per call
};

QSInt32 QSCALL WriteTo(const void *buffer, QSInt32 length, void *client) {
  auto *sink = static_cast<Sink *>(client);
  // Taking less than offered is how the sink provokes a short write.
  QSInt32 n = std::min(length, sink->limit);
  sink->data.append(static_cast<const char *>(buffer), (size_t)n);
  return n;
}

}  // namespace

TEST(ProcStream, ReadsWhatTheProcedureDeliversThenSetsEof) {
  Source src{std::string(5000, 'x') + "end"};
  StreamHolder h{QSProcStreamOpen(ReadFrom, &src)};
  std::string got(6000, '\0');
  EXPECT_EQ(QSStreamRead(got.data(), 1, 6000, h.s), 5003);
  got.resize(5003);
  EXPECT_EQ(got, src.data);
  EXPECT_EQ(h.s->eof, 1);
  EXPECT_EQ(src.calls, 4);  // 2048 + 2048 + 907, then the empty call
}

TEST(ProcStream, ProcedureReturningNothingAtOnceEndsTheData) {
  Source src;
  StreamHolder h{QSProcStreamOpen(ReadFrom, &src)};
  EXPECT_EQ(QSStreamGetc(h.s), -1);
  EXPECT_EQ(h.s->eof, 1);
}

TEST(ProcStream, ProcedureOverstatingItsCountCannotExposeBytesPastTheBuffer) {
  Source src{std::string(3000, 'y')};
  src.lie = 100000;
  StreamHolder h{QSProcStreamOpen(ReadFrom, &src)};
  ASSERT_EQ(QSStreamGetc(h.s), 'y');
  // The first call delivers 2,048 bytes but reports 102,048. The count must be cut to the buffer
  // size, leaving 2,047 after the byte read.
  EXPECT_EQ(h.s->avail, 2047);
}

TEST(ProcWriteStream, HandsBufferedBytesToTheProcedureOnFlushAndClose) {
  Sink sink;
  QSStream s = QSProcWriteStreamOpen(WriteTo, &sink);
  std::string text(3000, 'a');
  EXPECT_EQ(QSStreamWrite(text.data(), 1, 3000, s), 3000);
  // Only one full buffer has gone out; the other 952 bytes wait for the close.
  EXPECT_EQ(sink.data.size(), 2048u);
  QSStreamClose(s);
  EXPECT_EQ(sink.data, text);
}

TEST(ProcWriteStream, ShortTakeRaisesTheShortWriteCode) {
  Sink sink;
  sink.limit = 10;
  QSStream s = QSProcWriteStreamOpen(WriteTo, &sink);
  QSStreamWrite("0123456789abcdef", 1, 16, s);
  EXPECT_EQ(QSTry([&] { QSStreamFlush(s); }), QSErrShortWrite);
  // An ordinary close hands over buffered bytes, and this sink would again take only 10 of them.
  QSStreamCloseNoFinish(s);
}

TEST(NullStream, ReadsZerosAndSwallowsWrites) {
  StreamHolder h{QSNullStreamOpen()};
  unsigned char buf[8];
  // Prefilled with a non-zero value so that the zeros must come from the read.
  memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(QSStreamRead(buf, 1, 8, h.s), 8);
  for (unsigned char b : buf) EXPECT_EQ(b, 0);
  EXPECT_EQ(QSStreamWrite("abc", 1, 3, h.s), 3);
  // Neither the 8 bytes read nor the 3 written move the position.
  EXPECT_EQ(QSStreamTell(h.s), 0);
}

TEST(CountStream, CountsEveryByteOnlyAfterAFlush) {
  QSStream s = QSCountStreamOpen();
  std::string text(1000, 'z');
  EXPECT_EQ(QSStreamWrite(text.data(), 1, 1000, s), 1000);
  // Bytes are counted when the buffer is emptied: 512 so far, with 488 still waiting for the
  // flush.
  EXPECT_EQ(QSStreamTell(s), 512);
  EXPECT_EQ(QSStreamFlush(s), 0);
  EXPECT_EQ(QSStreamTell(s), 1000);
  QSStreamClose(s);
}

TEST(CountStream, PutAnswersTheByteSoCheckingWritersAcceptIt) {
  QSStream s = QSCountStreamOpen();
  for (int i = 0; i < 512; ++i) QSStreamPutc('q', s);
  EXPECT_EQ(s->avail, 0);
  // The buffer is full, so this byte goes through the stream's put procedure. That must answer the
  // byte itself, since callers take a negative answer as failure.
  EXPECT_EQ(QSStreamPutc('r', s), 'r');
  EXPECT_EQ(QSStreamBelow(s), nullptr);
  QSStreamClose(s);
}

// ---- Streams over files.

namespace {

// The replaced procedures are plain functions without access to the fixture, so they share these
// globals, which SetUp resets for each test.
int gFileReads = 0;
bool gFailWrites = false;

QSInt32 QSCALL CountedRead(void *b, QSInt32 s, QSInt32 c, QSFileHandle h, QSErrorCode *e) {
  gFileReads++;
  return QSGetDefaultFileSys()->read(b, s, c, h, e);
}

QSInt32 QSCALL MaybeFailingWrite(const void *b, QSInt32 s, QSInt32 c, QSFileHandle h, QSErrorCode *e) {
  if (gFailWrites) {
    *e = QSErrFileIO;
    return 0;
  }
  return QSGetDefaultFileSys()->write(b, s, c, h, e);
}

class FileStream : public ::testing::Test {
 protected:
  void SetUp() override {
    gFileReads = 0;
    gFailWrites = false;
    // Works on a copy, so the default file system keeps its own procedures. Files are opened
    // through this copy, which must therefore stay alive while they are open.
    fs = *QSGetDefaultFileSys();
    fs.read = CountedRead;
    fs.write = MaybeFailingWrite;
    data = Pattern(10000);
    WriteWholeFile(tmp / "data.bin", std::string(data.begin(), data.end()));
  }
  QSFile Open(QSFileMode mode) {
    PathHolder p(tmp / "data.bin");
    QSFile f = nullptr;
    EXPECT_EQ(QSFileSysOpenFile(&fs, p.p, mode, &f), 0u);
    return f;
  }
  TempFolder tmp;
  QSFileSysRec fs;
  std::vector<unsigned char> data;
};

}  // namespace

TEST_F(FileStream, ReadsInFillsOfTheBufferSizeAndSeeksBackWithoutReadingAgain) {
  QSFile f = Open(QSFileModeRead);
  QSStream s = QSFileStreamOpen(f, 0);
  EXPECT_EQ(QSFileStreamGetFile(s), f);
  ASSERT_EQ(QSStreamGetc(s), data[0]);
  // Buffer size 0 selects the default of 4,096 bytes; one has been read.
  EXPECT_EQ(s->avail, 4095);
  EXPECT_EQ(gFileReads, 1);
  unsigned char buf[100];
  ASSERT_EQ(QSStreamRead(buf, 1, 100, s), 100);
  EXPECT_EQ(QSStreamTell(s), 101);
  // Goes from 101 back to 91, still inside the first 4,096 bytes, so the read count stays at 1.
  QSStreamSeek(s, -10, 1);
  EXPECT_EQ(QSStreamGetc(s), data[91]);
  EXPECT_EQ(gFileReads, 1);
  QSStreamSeek(s, -1, 2);
  EXPECT_EQ(QSStreamGetc(s), data[9999]);
  EXPECT_EQ(QSStreamGetc(s), -1);
  EXPECT_EQ(QSStreamGetLength(s), 10000);
  QSStreamClose(s);
  EXPECT_EQ(QSFileGetPos(f), 10000);  // the file stays open
  QSFileClose(f);
}

TEST_F(FileStream, ReadsTheWholeFileThroughASmallBuffer) {
  QSFile f = Open(QSFileModeRead);
  QSStream s = QSFileStreamOpen(f, 100);
  std::vector<unsigned char> got(12000);
  EXPECT_EQ(QSStreamRead(got.data(), 1, 12000, s), 10000);
  got.resize(10000);
  EXPECT_EQ(got, data);
  // A hundred fills of 100 bytes, and one more read that finds the end.
  EXPECT_EQ(gFileReads, 101);
  QSStreamClose(s);
  QSFileClose(f);
}

TEST_F(FileStream, OwningStreamClosesItsFile) {
  QSFile f = Open(QSFileModeRead);
  QSFileHandle h;
  // The handle is taken while the file is open, because f cannot be used after the stream closes
  // it. The failed look-up by handle then shows that the file is gone.
  ASSERT_TRUE(QSFileGetHandle(f, &h, nullptr));
  QSStream s = QSFileStreamOpenOwning(f, 16);
  EXPECT_EQ(QSStreamGetc(s), data[0]);
  QSStreamClose(s);
  QSFile found = nullptr;
  EXPECT_FALSE(QSFileFromHandle(h, &fs, &found));
}

TEST_F(FileStream, WriteStreamAppendsAtTheEndTheFileHadWhenOpened) {
  QSFile f = Open(QSFileModeReadWrite);
  // Position 3 must have no effect: the new bytes start at 10,000 and old byte 3 stays as it was.
  QSFileSetPos(f, 3);
  QSStream s = QSFileWriteStreamOpen(f, 64);
  std::string text(150, 'w');
  EXPECT_EQ(QSStreamWrite(text.data(), 1, 150, s), 150);
  // The position covers the 10,000 old bytes and all 150 new ones without waiting for a flush or
  // close.
  EXPECT_EQ(QSStreamTell(s), 10150);
  QSStreamClose(s);
  QSFileClose(f);
  std::string all = ReadWholeFile(tmp / "data.bin");
  ASSERT_EQ(all.size(), 10150u);
  EXPECT_EQ(all.substr(10000), text);
  EXPECT_EQ((unsigned char)all[3], data[3]);
}

TEST_F(FileStream, WriteStreamSeekFlushesAndWritesAtTheNewPlace) {
  QSFile f = Open(QSFileModeReadWrite);
  QSStream s = QSFileWriteStreamOpen(f, 64);
  QSStreamWrite("tail", 1, 4, s);
  // The buffered "tail" must be written at the old end before the position moves, or it would land
  // at the start of the file.
  QSStreamSeek(s, 0, 0);
  QSStreamWrite("HEAD", 1, 4, s);
  QSStreamClose(s);
  QSFileClose(f);
  std::string all = ReadWholeFile(tmp / "data.bin");
  EXPECT_EQ(all.substr(0, 4), "HEAD");
  EXPECT_EQ(all.substr(10000), "tail");
}

TEST_F(FileStream, FailedWriteRaisesOnceThenTheStreamRefusesBytes) {
  QSFile f = Open(QSFileModeReadWrite);
  QSStream s = QSFileWriteStreamOpen(f, 16);
  gFailWrites = true;
  // Exactly fills the 16-byte buffer, so no write happens yet. The next byte forces one, and the
  // error appears there.
  QSStreamWrite("0123456789abcdef", 1, 16, s);
  EXPECT_EQ(QSTry([&] { QSStreamPutc('x', s); }), QSErrFileIO);
  EXPECT_EQ(s->error, 1);
  // With the error flag set, later writes answer failure instead of raising again.
  EXPECT_EQ(QSStreamPutc('y', s), -1);
  EXPECT_EQ(QSStreamWrite("z", 1, 1, s), 0);
  // Writes are still failing, and this close stands outside QSTry, so it must not raise either.
  QSStreamClose(s);
  QSFileClose(f);
}
