/*
 * Tests the generic stream layer with small streams defined here: a source that reads a string, a
 * sink that appends to one, and an upper-casing filter that writes to the stream below. The
 * generic calls work on the buffer fields and turn to a stream's procedures when the buffer is
 * empty or full. The tests stack these streams and check partial reads, pushed-back bytes, and how
 * flushing and closing travel down a chain.
 */
#include <gtest/gtest.h>

#include <string>

#include "qs_error.h"
#include "qs_mem.h"
#include "qs_stream.h"

namespace {

// A read stream over a string, refilled `chunk` bytes at a time.
struct SourcePriv {
  // Must stay first: initialization receives only the address of h, yet s->priv is cast to the
  // whole struct.
  QSStreamPrivHead h;
  std::string *data;
  size_t pos;
  int chunk;
  bool closed;
  unsigned char buf[64];
};

// Refills the buffer and answers its first byte directly, so cur starts one past base and avail
// leaves that byte out. A chunk of 5 gives avail 4. The chunk must not exceed the 64 bytes of buf.
QSInt32 QSCALL SourceFill(QSStream s) {
  auto *p = static_cast<SourcePriv *>(s->priv);
  if (s->error || p->pos >= p->data->size()) return -1;
  size_t n = std::min<size_t>((size_t)p->chunk, p->data->size() - p->pos);
  memcpy(p->buf, p->data->data() + p->pos, n);
  p->pos += n;
  s->base = p->buf;
  s->cur = p->buf + 1;
  s->avail = (QSInt16)(n - 1);
  return p->buf[0];
}

const QSStreamProcs kSourceProcs = {nullptr, SourceFill, nullptr, nullptr, nullptr, nullptr};

QSStream NewSource(std::string *data, int chunk, QSStream below = nullptr) {
  // Zeroed memory gives pos its starting value of 0.
  auto *p = static_cast<SourcePriv *>(QSMemCallocChecked(1, sizeof(SourcePriv)));
  p->data = data;
  p->chunk = chunk;
  return QSStreamInitPriv(&p->h, &kSourceProcs, below);
}

// A write stream that appends to a string through a buffer of `size` bytes.
struct SinkPriv {
  QSStreamPrivHead h;
  std::string *out;
  int *closes;
  int finishes;
  unsigned char buf[64];
};

// Runs when c finds no room: the buffered bytes move to the string, then c becomes the first byte
// of the emptied buffer.
QSInt32 QSCALL SinkPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<SinkPriv *>(s->priv);
  p->out->append(reinterpret_cast<char *>(s->base), (size_t)(s->cur - s->base));
  s->cur = s->base;
  s->avail = s->bufSize;
  // Accounts for c, so an 8-byte buffer has 7 places left.
  s->avail--;
  *s->cur++ = (unsigned char)c;
  return c & 0xFF;
}
QSInt32 QSCALL SinkFinish(QSStream s) {
  static_cast<SinkPriv *>(s->priv)->finishes++;
  return 0;
}
void QSCALL SinkClose(QSStream s) {
  auto *p = static_cast<SinkPriv *>(s->priv);
  if (p->closes) ++*p->closes;
  QSStreamCloseUnderlying(s);
}
const QSStreamProcs kSinkProcs = {SinkPut, nullptr, SinkFinish, SinkClose, nullptr, nullptr};

// Returns the private record rather than the stream, so a test can read finishes; the stream
// itself is h.head. The buffer starts with all its size available, so early bytes never reach
// SinkPut.
SinkPriv *NewSink(std::string *out, int size, int *closes = nullptr) {
  auto *p = static_cast<SinkPriv *>(QSMemCallocChecked(1, sizeof(SinkPriv)));
  p->out = out;
  p->closes = closes;
  QSStream s = QSStreamInitPriv(&p->h, &kSinkProcs, nullptr);
  s->bufSize = (QSInt16)size;
  s->base = s->cur = p->buf;
  s->avail = (QSInt16)size;
  return p;
}

// A pass-through write filter (upper-cases) over another write stream.
struct UpperPriv {
  QSStreamPrivHead h;
  unsigned char buf[4];
};
QSInt32 QSCALL UpperPut(QSInt32 c, QSStream s) {
  QSStream below = QSStreamBelow(s);
  // Passes the buffered bytes down one at a time. If the stream below refuses one, this returns
  // before resetting the buffer and c is not stored.
  for (unsigned char *q = s->base; q < s->cur; ++q)
    if (QSStreamPutc(toupper(*q), below) < 0) return -1;
  s->cur = s->base;
  s->avail = (QSInt16)(s->bufSize - 1);
  *s->cur++ = (unsigned char)c;
  return c & 0xFF;
}
const QSStreamProcs kUpperProcs = {UpperPut, nullptr, nullptr, nullptr, nullptr, nullptr};
QSStream NewUpper(QSStream below) {
  auto *p = static_cast<UpperPriv *>(QSMemCallocChecked(1, sizeof(UpperPriv)));
  QSStream s = QSStreamInitPriv(&p->h, &kUpperProcs, below);
  s->bufSize = 4;
  s->base = s->cur = p->buf;
  s->avail = 4;
  return s;
}

}  // namespace

TEST(Stream, ReadReturnsWholeItemsAndKeepsPartialBytes) {
  std::string data(37, 'x');
  for (int i = 0; i < 37; ++i) data[i] = (char)('a' + i % 26);
  QSStream s = NewSource(&data, 5);
  char buf[40] = {};
  // 37 bytes make nine whole items of 4. The odd byte is not counted but is still copied to buf.
  EXPECT_EQ(QSStreamRead(buf, 4, 10, s), 9);
  EXPECT_EQ(std::string(buf, 37), data);
  QSStreamClose(s);
}

TEST(Stream, UngetcAfterFreshFillSucceedsButNotAtBaseWithBytesBuffered) {
  std::string data = "hello";
  QSStream s = NewSource(&data, 3);
  EXPECT_EQ(QSStreamGetc(s), 'h');  // fresh buffer: cur is one above base
  EXPECT_EQ(QSStreamUngetc('H', s), 'H');
  EXPECT_EQ(s->cur, s->base);
  EXPECT_EQ(QSStreamUngetc('Z', s), -1);  // at base with bytes still buffered
  EXPECT_EQ(QSStreamUngetc(-1, s), -1);
  EXPECT_EQ(QSStreamGetc(s), 'H');
  EXPECT_EQ(QSStreamGetc(s), 'e');
  EXPECT_EQ(QSStreamGetc(s), 'l');
  QSStreamClose(s);
}

TEST(Stream, UngetcOnEmptyBufferStaysInsideIt) {
  std::string data = "ab";
  QSStream s = NewSource(&data, 2);
  EXPECT_EQ(QSStreamGetc(s), 'a');
  EXPECT_EQ(QSStreamGetc(s), 'b');
  EXPECT_EQ(QSStreamGetc(s), -1);
  s->cur = s->base;  // a stream whose buffer is wholly consumed and reset
  s->avail = 0;
  // With nothing buffered, the byte can be stored at base itself. The refused case in the test
  // above had unread bytes there.
  EXPECT_EQ(QSStreamUngetc('q', s), 'q');
  EXPECT_EQ(QSStreamGetc(s), 'q');
  QSStreamClose(s);
}

TEST(Stream, WriteBuffersAndFlushPushesDownChain) {
  std::string out;
  int closes = 0;
  SinkPriv *sink = NewSink(&out, 8, &closes);
  QSStream top = NewUpper(&sink->h.head);
  // The filter holds 4 bytes, so "abcd" and "efgh" have moved down and filled the sink's 8, while
  // "ij" is still in the filter.
  EXPECT_EQ(QSStreamWrite("abcdefghij", 1, 10, top), 10);
  EXPECT_EQ(out, "");  // all still buffered in the two streams
  EXPECT_EQ(QSStreamFlush(top), 0);
  EXPECT_EQ(out, "ABCDEFGHIJ");
  EXPECT_EQ(QSStreamFlush(top), 0);  // empty buffers: nothing more arrives
  EXPECT_EQ(out, "ABCDEFGHIJ");
  // The filter has no close procedure of its own, yet closing it also closes the sink once.
  QSStreamClose(top);
  EXPECT_EQ(closes, 1);
}

TEST(Stream, CloseChainAtStopLeavesStopOpenAndUsable) {
  std::string out;
  int closes = 0;
  SinkPriv *sink = NewSink(&out, 8, &closes);
  QSStream file = &sink->h.head;
  QSStream top = NewUpper(file);
  QSStreamWrite("xy", 1, 2, top);
  // The filter's "xy" must be passed down before it goes away, but the stop stream is neither
  // finished nor closed.
  QSStreamCloseChain(top, file);
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(sink->finishes, 0);
  // Written straight to the sink, so this letter stays in lower case.
  EXPECT_EQ(QSStreamWrite("z", 1, 1, file), 1);
  QSStreamClose(file);  // finishes and closes the sink itself
  EXPECT_EQ(out, "XYz");
  EXPECT_EQ(closes, 1);
}

TEST(Stream, SeekAndTellWithoutProceduresRaiseOne) {
  std::string data = "abc";
  QSStream s = NewSource(&data, 3);
  EXPECT_EQ(QSTry([&] { QSStreamSeek(s, 0, 0); }), QSErrFailed);
  EXPECT_EQ(QSTry([&] { QSStreamTell(s); }), QSErrFailed);
  QSStreamClose(s);
}

TEST(Stream, DrainAndCloseChainReadsReadFiltersToTheEnd) {
  std::string data(100, 'd');
  QSStream bottom = NewSource(&data, 10);
  // Kept to watch how far the bottom stream has been read.
  auto *sp = static_cast<SourcePriv *>(bottom->priv);
  std::string upper(10, 'u');
  QSStream top = NewSource(&upper, 4, bottom);  // a "filter" reading its own data
  EXPECT_EQ(QSStreamGetc(top), 'u');
  // Nine bytes of the top stream are still unread; they are consumed before it closes.
  QSStreamDrainAndCloseChain(top, bottom);
  EXPECT_EQ(sp->pos, 0u);  // the stop stream is not drained
  EXPECT_EQ(QSStreamGetc(bottom), 'd');
  QSStreamClose(bottom);
}
