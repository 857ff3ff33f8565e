// The fax decode and encode filters as streams.
#include <gtest/gtest.h>

#include <string.h>

#include "fax_test_util.h"
#include "qs_error.h"
#include "qs_fax.h"
#include "qs_mem.h"
#include "qs_stream.h"

using namespace faxtest;

namespace {

// A read stream over bytes, refilled `chunk` bytes at a time; fails (sets
// its error flag) once `failAt` bytes went out.
struct SourcePriv {
  QSStreamPrivHead h;
  const std::vector<uint8_t> *data;
  size_t pos;
  size_t chunk;
  size_t failAt;
  unsigned char buf[256];
};

QSInt32 QSCALL SourceFill(QSStream s) {
  auto *p = static_cast<SourcePriv *>(s->priv);
  if (s->error) return -1;
  if (p->pos >= p->failAt) {
    s->error = 1;
    return -1;
  }
  if (p->pos >= p->data->size()) return -1;
  const size_t n = std::min({p->chunk, p->data->size() - p->pos, p->failAt - p->pos});
  memcpy(p->buf, p->data->data() + p->pos, n);
  p->pos += n;
  s->base = p->buf;
  s->cur = p->buf + 1;
  s->avail = static_cast<QSInt16>(n - 1);
  return p->buf[0];
}

const QSStreamProcs kSourceProcs = {nullptr, SourceFill, nullptr, nullptr, nullptr, nullptr};

QSStream NewSource(const std::vector<uint8_t> *data, size_t chunk, size_t failAt = SIZE_MAX) {
  auto *p = static_cast<SourcePriv *>(QSMemCallocChecked(1, sizeof(SourcePriv)));
  p->data = data;
  p->chunk = std::min<size_t>(chunk ? chunk : 1, sizeof p->buf);
  p->failAt = failAt;
  return QSStreamInitPriv(&p->h, &kSourceProcs, nullptr);
}

// A write stream appending to a vector through a 16-byte buffer; refuses
// bytes once `failAt` reached the vector.
struct SinkPriv {
  QSStreamPrivHead h;
  std::vector<uint8_t> *out;
  size_t failAt;
  unsigned char buf[16];
};

QSInt32 QSCALL SinkPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<SinkPriv *>(s->priv);
  for (unsigned char *b = s->base; b < s->cur; ++b) {
    if (p->out->size() >= p->failAt) {
      s->error = 1;
      return -1;
    }
    p->out->push_back(*b);
  }
  s->cur = s->base;
  s->avail = static_cast<QSInt16>(s->bufSize - 1);
  *s->cur++ = static_cast<unsigned char>(c);
  return c & 0xFF;
}

const QSStreamProcs kSinkProcs = {SinkPut, nullptr, nullptr, nullptr, nullptr, nullptr};

QSStream NewSink(std::vector<uint8_t> *out, size_t failAt = SIZE_MAX) {
  auto *p = static_cast<SinkPriv *>(QSMemCallocChecked(1, sizeof(SinkPriv)));
  p->out = out;
  p->failAt = failAt;
  QSStream s = QSStreamInitPriv(&p->h, &kSinkProcs, nullptr);
  s->bufSize = sizeof p->buf;
  s->base = s->cur = p->buf;
  s->avail = s->bufSize;
  return s;
}

struct FilterRows {
  std::vector<std::vector<uint8_t>> rows;
  bool eof = false, error = false;
};

// Reads rows through the filter fill by fill, checking each fill's shape.
FilterRows ReadRows(QSStream f, int bytesPerRow) {
  FilterRows out;
  for (int guard = 0; guard < 100000; ++guard) {
    const QSInt32 c = QSStreamGetc(f);
    if (c < 0) break;
    EXPECT_EQ(f->avail, bytesPerRow - 1);
    std::vector<uint8_t> row(1, static_cast<uint8_t>(c));
    row.insert(row.end(), f->cur, f->cur + f->avail);
    f->cur += f->avail;
    f->avail = 0;
    out.rows.push_back(row);
  }
  out.eof = f->eof != 0;
  out.error = f->error != 0;
  return out;
}

// Writes rows through the encode filter and closes it (finish, then close).
std::vector<uint8_t> EncodeThroughFilter(const CCITTParams &p, const std::vector<uint8_t> &rows, size_t piece) {
  std::vector<uint8_t> out;
  QSStream f = CCITTFaxEncodeOpenFromParams(NewSink(&out), &p);
  EXPECT_NE(f, nullptr);
  if (!f) return out;
  for (size_t at = 0; at < rows.size(); at += piece) {
    const QSInt32 n = static_cast<QSInt32>(std::min(piece, rows.size() - at));
    EXPECT_EQ(QSStreamWrite(rows.data() + at, 1, n, f), n);
  }
  QSStreamClose(f);
  return out;
}

}  // namespace

TEST(FaxDecodeFilter, DeliversOneRowPerFillAndLeavesTheSourceAfterTheCodedData) {
  // 1728 white columns, no EOLs, RTC, then bytes that are not fax data.
  CCITTParams p = Params(0, 1728);
  std::vector<uint8_t> data = EncodeCore(p, std::vector<uint8_t>(216 * 3, 0xFF));
  data.insert(data.end(), {'X', 'Y'});
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{200}}) {
    SCOPED_TRACE(chunk);
    QSStream src = NewSource(&data, chunk);
    QSStream f = CCITTFaxDecodeOpenFromParams(src, &p);
    ASSERT_NE(f, nullptr);
    const FilterRows got = ReadRows(f, 216);
    EXPECT_EQ(got.rows, std::vector<std::vector<uint8_t>>(3, std::vector<uint8_t>(216, 0xFF)));
    EXPECT_TRUE(got.eof);
    EXPECT_FALSE(got.error);
    EXPECT_EQ(QSStreamGetc(f), -1);
    EXPECT_EQ(QSStreamGetc(src), 'X');
    EXPECT_EQ(QSStreamGetc(src), 'Y');
    QSStreamCloseChain(f, src);
    QSStreamClose(src);
  }
}

TEST(FaxDecodeFilter, RowsGivenLeaveTheSourceAtTheByteAfterTheLastRow) {
  const Bitmap bm = MakeBitmap(90, 9, 23);
  for (int k : {0, 2, -1}) {
    CCITTParams p = Params(k, bm.width, bm.height);
    p.EndOfBlock = 0;
    std::vector<uint8_t> data = EncodeCore(p, CodecRows(bm, false));
    data.insert(data.end(), {'X', 'Y', 'Z'});
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{256}}) {
      SCOPED_TRACE(testing::Message() << "K " << k << " chunk " << chunk);
      QSStream src = NewSource(&data, chunk);
      QSStream f = CCITTFaxDecodeOpenFromParams(src, &p);
      const FilterRows got = ReadRows(f, bm.BytesPerRow());
      EXPECT_EQ(Join(got.rows), CodecRows(bm, false));
      EXPECT_EQ(QSStreamGetc(src), 'X');
      QSStreamClose(f);
    }
  }
}

TEST(FaxDecodeFilter, StopsAtRowsOrEndsWithTheErrorFlagOnBadData) {
  const Bitmap bm = MakeBitmap(150, 20, 21);
  const std::vector<uint8_t> rows = CodecRows(bm, false);
  const size_t bpr = static_cast<size_t>(bm.BytesPerRow());
  CCITTParams g4 = Params(-1, bm.width);
  g4.EndOfBlock = 0;
  const std::vector<uint8_t> coded = EncodeCore(g4, rows);
  std::vector<uint8_t> twice = coded;  // a second image follows without EOFB
  twice.insert(twice.end(), coded.begin(), coded.end());
  std::vector<uint8_t> bad = coded;
  bad.resize(coded.size() / 2);
  bad.insert(bad.end(), {0x00, 0x00, 0x00, 0x55});
  struct Case {
    const char *name;
    CCITTParams p;
    const std::vector<uint8_t> *data;
    size_t failAt;
    size_t minRows, maxRows;
    bool error;
  } cases[] = {
      {"RowsGiven", Params(-1, bm.width, 20), &twice, SIZE_MAX, 20, 20, false},
      {"FewerRows", Params(-1, bm.width, 5), &coded, SIZE_MAX, 5, 5, false},
      {"BadCodes", g4, &bad, SIZE_MAX, 1, 19, true},
      {"SourceFails", g4, &coded, coded.size() / 2, 1, 19, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QSStream f = CCITTFaxDecodeOpenFromParams(NewSource(c.data, 7, c.failAt), &c.p);
    ASSERT_NE(f, nullptr);
    const FilterRows got = ReadRows(f, static_cast<int>(bpr));
    EXPECT_EQ(got.error, c.error);
    EXPECT_GE(got.rows.size(), c.minRows);
    EXPECT_LE(got.rows.size(), c.maxRows);
    const std::vector<uint8_t> joined = Join(got.rows);
    if (!c.error) {
      EXPECT_EQ(joined, std::vector<uint8_t>(rows.begin(), rows.begin() + static_cast<long>(joined.size())));
    } else {
      // The rows before the damage are whole.
      const size_t whole = std::min(joined.size(), bpr);
      EXPECT_TRUE(std::equal(joined.begin(), joined.begin() + static_cast<long>(whole), rows.begin()));
    }
    // The error flag is sticky and the end stays the end.
    EXPECT_EQ(QSStreamGetc(f), -1);
    EXPECT_EQ(f->error != 0, c.error);
    QSStreamClose(f);
  }
}

TEST(FaxFilters, RefuseBadParametersAndRaiseWhenOutOfMemory) {
  struct Case {
    const char *name;
    int columns, rows;
  } cases[] = {{"NoColumns", 0, 0},
               {"NegativeColumns", -8, 0},
               {"ColumnsPast16Bits", 65536, 0},
               {"HugeColumns", 0x7FFFFFFF, 0},
               {"NegativeRows", 8, -1}};
  std::vector<uint8_t> data;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const CCITTParams p = Params(0, c.columns, c.rows);
    QSStream src = NewSource(&data, 1);
    EXPECT_EQ(CCITTFaxDecodeOpenFromParams(src, &p), nullptr);
    EXPECT_EQ(CCITTFaxEncodeOpenFromParams(src, &p), nullptr);
    QSStreamClose(src);
  }
  // The largest row still opens.
  const CCITTParams wide = Params(0, 65535, 70000);
  QSStream src = NewSource(&data, 1);
  QSStream f = CCITTFaxDecodeOpenFromParams(src, &wide);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(QSStreamGetc(f), -1);
  QSStreamClose(f);

  const CCITTParams p = Params(0, 1728);
  src = NewSource(&data, 1);
  QSPlatMemFailNext(2);  // the allocation and its retry after purging
  EXPECT_EQ(QSTry([&] { CCITTFaxDecodeOpenFromParams(src, &p); }), QSErrNoMemory);
  QSPlatMemFailNext(2);
  EXPECT_EQ(QSTry([&] { CCITTFaxEncodeOpenFromParams(src, &p); }), QSErrNoMemory);
  QSPlatMemFailNext(0);
  QSStreamClose(src);
}

TEST(FaxEncodeFilter, WritesWhatTheCoreWritesWhateverThePieceSize) {
  const Bitmap bm = MakeBitmap(203, 17, 31);
  const std::vector<uint8_t> rows = CodecRows(bm, false);
  for (int k : {0, 3, -1}) {
    CCITTParams p = Params(k, bm.width);
    p.EndOfLine = k == 3;
    p.EncodedByteAlign = k == 0;
    const std::vector<uint8_t> want = EncodeCore(p, rows);
    for (size_t piece : {size_t{1}, size_t{26}, size_t{1000}}) {
      SCOPED_TRACE(testing::Message() << "K " << k << " piece " << piece);
      const std::vector<uint8_t> out = EncodeThroughFilter(p, rows, piece);
      EXPECT_EQ(out, want);
      // and the decode filter gives the rows back
      QSStream f = CCITTFaxDecodeOpenFromParams(NewSource(&out, 5), &p);
      const FilterRows got = ReadRows(f, bm.BytesPerRow());
      EXPECT_FALSE(got.error);
      EXPECT_EQ(Join(got.rows), rows);
      QSStreamClose(f);
    }
  }
}

TEST(FaxEncodeFilter, FlushKeepsAPartialRowAndFinishRefusesOne) {
  const Bitmap bm = MakeBitmap(40, 4, 41);  // 5 bytes a row
  const std::vector<uint8_t> rows = CodecRows(bm, false);
  const CCITTParams p = Params(-1, bm.width);
  std::vector<uint8_t> out;
  QSStream sink = NewSink(&out);
  QSStream f = CCITTFaxEncodeOpenFromParams(sink, &p);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(QSStreamWrite(rows.data(), 1, 7, f), 7);
  EXPECT_EQ(QSStreamFlush(f), 0);  // the partial second row waits
  EXPECT_EQ(QSStreamWrite(rows.data() + 7, 1, 13, f), 13);
  EXPECT_EQ(f->procs->finish(f), 0);
  EXPECT_EQ(f->procs->finish(f), -1);  // once only
  EXPECT_EQ(QSStreamPutc(0, f), -1);   // nothing after the end
  QSStreamCloseChain(f, sink);
  QSStreamClose(sink);
  EXPECT_EQ(out, EncodeCore(p, rows));

  // Half a row at the end is not coded: finish fails with the error flag.
  std::vector<uint8_t> out2;
  f = CCITTFaxEncodeOpenFromParams(NewSink(&out2), &p);
  EXPECT_EQ(QSStreamWrite(rows.data(), 1, 8, f), 8);
  EXPECT_EQ(QSStreamFlush(f), 0);
  EXPECT_EQ(f->procs->finish(f), -1);
  EXPECT_NE(f->error, 0);
  QSStreamClose(f);
}

TEST(FaxEncodeFilter, AFailingDestinationSetsTheErrorFlag) {
  const Bitmap bm = MakeBitmap(300, 30, 51);
  const std::vector<uint8_t> rows = CodecRows(bm, false);
  const CCITTParams p = Params(0, bm.width);
  std::vector<uint8_t> out;
  QSStream f = CCITTFaxEncodeOpenFromParams(NewSink(&out, 40), &p);
  ASSERT_NE(f, nullptr);
  const QSInt32 n = static_cast<QSInt32>(rows.size());
  EXPECT_LT(QSStreamWrite(rows.data(), 1, n, f), n);
  EXPECT_NE(f->error, 0);
  EXPECT_EQ(f->procs->finish(f), -1);
  EXPECT_LE(out.size(), 40u);
  QSStreamClose(f);
}
