/*
 * Checks that a range stream shows a fixed stretch of another stream as a stream of its own.
 * SeekSource supplies the shared source: it refills a 100-byte buffer from a string and counts
 * seeks, so a test can tell whether the source was touched. The tests move the source between
 * reads, which a range must survive by positioning it again at each refill. Closing a range, or a
 * filter on top of it, leaves the source open, so each test closes the source last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "obj_test_util.h"
#include "qs_filters.h"

namespace {

// A seekable read stream over a string that counts its seeks.
struct SeekSource {
  QSStreamPrivHead h;
  const std::string *data;
  QSInt32 pos;  // position of the byte after the buffer
  int seeks;
  unsigned char buf[100];
};

// Refills the buffer and hands back its first byte, leaving n - 1 bytes for direct reading. With
// 250 bytes of data the fills are 100, 100 and 50, and the next one returns -1.
QSInt32 QSCALL SeekFill(QSStream s) {
  auto *p = static_cast<SeekSource *>(s->priv);
  if (p->pos >= (QSInt32)p->data->size()) return -1;
  QSInt32 n = std::min<QSInt32>((QSInt32)sizeof p->buf, (QSInt32)p->data->size() - p->pos);
  memcpy(p->buf, p->data->data() + p->pos, (size_t)n);
  p->pos += n;
  s->base = p->buf;
  s->cur = p->buf + 1;
  s->avail = (QSInt16)(n - 1);
  return p->buf[0];
}
QSInt32 QSCALL SeekTell(QSStream s) { return static_cast<SeekSource *>(s->priv)->pos - s->avail; }
QSInt32 QSCALL SeekSeek(QSStream s, QSInt32 off, QSInt32 whence) {
  auto *p = static_cast<SeekSource *>(s->priv);
  // A relative seek needs SeekTell, which subtracts the unread bytes, so the base is worked out
  // before avail is cleared below.
  QSInt32 base = whence == 0 ? 0 : whence == 1 ? SeekTell(s) : (QSInt32)p->data->size();
  p->pos = base + off;
  s->avail = 0;
  s->cur = s->base;
  p->seeks++;
  return 0;
}
const QSStreamProcs kSeekProcs = {nullptr, SeekFill, nullptr, nullptr, SeekSeek, SeekTell};

SeekSource *NewSeekSource(const std::string *data) {
  auto *p = static_cast<SeekSource *>(QSMemCallocChecked(1, sizeof(SeekSource)));
  p->data = data;
  QSStream s = QSStreamInitPriv(&p->h, &kSeekProcs, nullptr);
  s->base = s->cur = p->buf;
  return p;
}

std::string Digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back((char)('0' + i % 10));
  return s;
}

}  // namespace

TEST(RangeStream, ZeroLengthEndsAtOnceWithoutTouchingTheSource) {
  std::string data = Digits(50);
  SeekSource *file = NewSeekSource(&data);
  QSStream r = LymRangeStreamOpen(&file->h.head, 10, 0);
  EXPECT_EQ(QSStreamGetc(r), -1);
  EXPECT_TRUE(r->eof);
  EXPECT_EQ(file->seeks, 0);
  QSStreamClose(r);
  QSStreamClose(&file->h.head);
}

// Each range positions the shared source before it reads, so readers that
// take turns on one source each get their own bytes.
TEST(RangeStream, TwoRangesReadAlternatelyKeepTheirOwnBytes) {
  std::string data = Digits(3000);
  SeekSource *file = NewSeekSource(&data);
  QSStream f = &file->h.head;
  // The ranges cover bytes 3 to 1302 and 1601 to 2900. Both are longer than the 1024-byte fills
  // seen in the next test, so each must refill after the source has been moved. Their digits start
  // at 3 and 1, so swapped bytes would show.
  QSStream a = LymRangeStreamOpen(f, 3, 1300);
  QSStream b = LymRangeStreamOpen(f, 1601, 1300);
  std::string ga, gb;
  for (int i = 0; i < 1300; ++i) {
    ga.push_back((char)QSStreamGetc(a));
    gb.push_back((char)QSStreamGetc(b));
    QSStreamSeek(f, 7, 0);  // a third reader moves the source in between
  }
  EXPECT_EQ(ga, data.substr(3, 1300));
  EXPECT_EQ(gb, data.substr(1601, 1300));
  EXPECT_EQ(QSStreamGetc(a), -1);
  EXPECT_EQ(QSStreamTell(a), 1300);
  QSStreamClose(a);
  QSStreamClose(b);
  QSStreamSeek(f, 0, 0);
  EXPECT_EQ(QSStreamGetc(f), '0');  // the source is still open
  QSStreamClose(f);
}

TEST(RangeStream, LongRangeDeliversInFullBuffersAndStopsAtTheSourceEnd) {
  struct Case {
    const char *what;
    size_t dataSize;
    QSInt32 start, length;
    std::vector<int> fills;
  } cases[] = {
      {"range inside the data", 12000, 0, 3000, {1024, 1024, 952}},
      {"range past the end of the data", 2000, 1500, 3000, {500}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string data = Digits(c.dataSize);
    SeekSource *file = NewSeekSource(&data);
    QSStream r = LymRangeStreamOpen(&file->h.head, c.start, c.length);
    std::vector<int> fills;
    while (QSStreamGetc(r) >= 0) {
      // QSStreamGetc has already taken one byte, hence 1 + avail. Skipping the rest forces a new
      // fill on the next call: 3000 bytes come as 1024 + 1024 + 952.
      fills.push_back(1 + r->avail);
      r->cur += r->avail;
      r->avail = 0;
    }
    EXPECT_EQ(fills, c.fills);
    QSStreamClose(r);
    QSStreamClose(&file->h.head);
  }
}

TEST(RangeStream, FilterChainOverARangeReadsItsBytesAndCloseLeavesTheSourceOpen) {
  // Four bytes precede the range and 9 belong to it, up to and including the > that ends the hex
  // data; 41 42 43 44 are the codes of ABCD.
  std::string data = "xxxx" + std::string("41424344>") + "tail";
  SeekSource *file = NewSeekSource(&data);
  QSStream f = &file->h.head;
  QSStream range = LymRangeStreamOpen(f, 4, 9);
  QSStream hex = FilterASCIIHexDecodeOpen(range);
  QSStreamSeek(f, 0, 0);
  EXPECT_EQ(objtest::ReadAll(hex), "ABCD");
  QSStreamClose(hex);
  QSStreamSeek(f, 0, 0);
  EXPECT_EQ(QSStreamGetc(f), 'x');
  QSStreamClose(f);
}
