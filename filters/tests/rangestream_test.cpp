/*
 * Checks that range and shared streams over one seekable file read at positions of their own,
 * leave the file's position where it was and don't close the file. The file is a string behind a
 * small stream whose callbacks fill a 100-byte buffer, report the position and count seeks. The
 * tests close the wrapping streams first and the file last.
 */
#include <gtest/gtest.h>

#include "qs_test_streams.h"
#include "qs_filters.h"
#include "qs_rangestream.h"

namespace {

// A seekable read stream over a string that counts its seeks.
struct SeekSource {
  // Keep this the first member: only its address goes to QSStreamInitPriv, and the callbacks cast
  // priv straight back to SeekSource.
  QSStreamPrivHead h;
  const std::string *data;
  QSInt32 pos;  // position of the byte after the buffer
  int seeks;
  unsigned char buf[100];
};

// Returns the first new byte itself, so cur starts at buf + 1 and avail is n - 1.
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
// pos is already past the buffered bytes, so the unread ones come off: one byte read at 500 leaves
// pos 600 and avail 99, giving 501.
QSInt32 QSCALL SeekTell(QSStream s) { return static_cast<SeekSource *>(s->priv)->pos - s->avail; }
QSInt32 QSCALL SeekSeek(QSStream s, QSInt32 off, QSInt32 whence) {
  auto *p = static_cast<SeekSource *>(s->priv);
  QSInt32 base = whence == 0 ? 0 : whence == 1 ? SeekTell(s) : (QSInt32)p->data->size();
  p->pos = base + off;
  // Dropping the buffered bytes forces a refill at the new pos. This has to follow the SeekTell
  // above, which still needs avail.
  s->avail = 0;
  s->cur = s->base;
  p->seeks++;
  return 0;
}
const QSStreamProcs kSeekProcs = {nullptr, SeekFill, nullptr, nullptr, SeekSeek, SeekTell};

SeekSource *NewSeekSource(const std::string *data) {
  // pos and seeks aren't set here; they rely on zeroed memory.
  auto *p = static_cast<SeekSource *>(QSMemCallocChecked(1, sizeof(SeekSource)));
  p->data = data;
  QSStream s = QSStreamInitPriv(&p->h, &kSeekProcs, nullptr);
  s->base = s->cur = p->buf;
  return p;
}

// The byte at offset i is the last decimal digit of i, so bytes from a wrong offset usually show
// up.
std::string Digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back((char)('0' + i % 10));
  return s;
}

}  // namespace

TEST(RangeStream, ZeroLengthEndsAtOnceWithoutTouchingShared) {
  std::string data = Digits(50);
  SeekSource *file = NewSeekSource(&data);
  QSStream r = FilterRangeStreamOpen(0, &file->h.head, 10);
  EXPECT_EQ(QSStreamGetc(r), -1);
  EXPECT_TRUE(r->eof);
  EXPECT_EQ(file->seeks, 0);
  QSStreamClose(r);
  QSStreamClose(&file->h.head);
}

TEST(RangeStream, TwoRangesReadAlternatelyKeepTheirOwnBytesAndSharedPosition) {
  std::string data = Digits(1000);
  SeekSource *file = NewSeekSource(&data);
  QSStream f = &file->h.head;
  QSStreamSeek(f, 500, 0);
  QSStream a = FilterRangeStreamOpen(300, f, 3);
  QSStream b = FilterRangeStreamOpen(300, f, 601);
  std::string ga, gb;
  for (int i = 0; i < 300; ++i) {
    ga.push_back((char)QSStreamGetc(a));
    EXPECT_EQ(QSStreamTell(f), 500);
    gb.push_back((char)QSStreamGetc(b));
    EXPECT_EQ(QSStreamTell(f), 500);
  }
  EXPECT_EQ(ga, data.substr(3, 300));
  EXPECT_EQ(gb, data.substr(601, 300));
  EXPECT_EQ(QSStreamGetc(a), -1);
  EXPECT_EQ(QSStreamTell(a), 300);
  QSStreamClose(a);
  QSStreamClose(b);
  EXPECT_EQ(QSStreamGetc(f), '0');  // the file stream is still open
  QSStreamClose(f);
}

TEST(RangeStream, LongRangeDeliversInFullBuffers) {
  std::string data = Digits(12000);
  SeekSource *file = NewSeekSource(&data);
  QSStream r = FilterRangeStreamOpen(10000, &file->h.head, 0);
  std::vector<int> fills;
  while (QSStreamGetc(r) >= 0) {
    // The byte just taken plus those still buffered is the size of one fill; skipping the rest
    // makes the next read fill again.
    fills.push_back(1 + r->avail);
    r->cur += r->avail;
    r->avail = 0;
  }
  EXPECT_EQ(fills, (std::vector<int>{4096, 4096, 1808}));
  QSStreamClose(r);
  QSStreamClose(&file->h.head);
}

TEST(SharedStream, ChainReadsAtItsOwnPositionAndCloseLeavesSharedOpen) {
  // The hex data starts at offset 4, and its > ends it before the tail.
  std::string data = "xxxx" + std::string("41424344>") + "tail";
  SeekSource *file = NewSeekSource(&data);
  QSStream f = &file->h.head;
  QSStream hex = FilterASCIIHexDecodeOpen(f);
  QSStream w = FilterSharedStreamOpen(hex, f, 4);
  QSStreamSeek(f, 0, 0);
  EXPECT_EQ(qstest::ReadAll(w), "ABCD");
  EXPECT_EQ(QSStreamTell(f), 0);
  EXPECT_EQ(QSStreamTell(w), 4);
  QSStreamClose(w);
  EXPECT_EQ(QSStreamGetc(f), 'x');
  QSStreamClose(f);
}
