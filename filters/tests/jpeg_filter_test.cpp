// The DCT decode and encode filters over streams.
#include <gtest/gtest.h>

#include "qs_test_streams.h"
#include "jpeg_test_util.h"
#include "qs_dct.h"
#include "qs_filters.h"

using namespace jpegtest;

namespace {

// Pushes test images through the DCT encode and decode stream filters and compares the bytes with
// what the codec gives when Encode and Decode call it directly. Decoding tests pull rows out with
// fill or a read helper; encoding tests write rows in and take the verdict from the close, caught
// with QSTry. Small hand-made streams and forced allocation failures below the filters show how
// errors travel up. A filter is closed before the strings behind its source or sink go away, and
// closing it also deals with the stream below unless QSStreamCloseChain names a stream to stop at.
std::string AsString(const Bytes &b) { return std::string(b.begin(), b.end()); }

// The expectation is non-fatal, so after a codec error the caller still receives the bytes written
// up to then.
Bytes EncodeImage(const Image &img, DCTParams p) {
  Bytes out;
  EXPECT_EQ(Encode(p, img, &out), 0u);
  return out;
}

// A fill returns the first byte of a row and leaves the others between cur and avail. For the 37 x
// 3 case that is 110 bytes waiting plus the one returned, 111 in total.
TEST(DCTDecodeFilter, EachFillDeliversOneRow) {
  struct Case {
    int width, height, colors, h0, v0;
  };
  // The sizes force padding: with 2 x 2 sampling 37 x 21 is coded as 48 x 32, and the 1 x 5 image
  // is far smaller than one 16 x 16 unit. Padding must not show up in the rows.
  const Case cases[] = {{37, 21, 3, 2, 2}, {16, 9, 1, 1, 1}, {1, 5, 3, 2, 2}, {20, 17, 4, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.colors);
    const Image src = MakeImage(c.width, c.height, c.colors);
    DCTParams p = Params(c.width, c.height, c.colors);
    p.hSamples[0] = (QSInt16)c.h0;
    p.vSamples[0] = (QSInt16)c.v0;
    const std::string jpeg = AsString(EncodeImage(src, p));
    const DecodeResult want = Decode(Bytes(jpeg.begin(), jpeg.end()));
    ASSERT_EQ(want.code, 0u);
    // Chunks of 5 bytes make the JPEG segments straddle refills of the source.
    QSStream s = DCTDecodeOpen(qstest::NewStringSource(&jpeg, 5), nullptr);
    Bytes got;
    for (int y = 0; y < c.height; y++) {
      const QSInt32 first = s->procs->fill(s);
      // Fatal, because a negative result would otherwise be stored as a sample.
      ASSERT_GE(first, 0);
      ASSERT_EQ(s->avail + 1, c.width * c.colors);
      got.push_back((uint8_t)first);
      got.insert(got.end(), s->cur, s->cur + s->avail);
      // Marks the rest of the row as consumed, so the next fill moves on to the next row.
      s->avail = 0;
    }
    // The end must be stable: a second fill after eof gives -1 again.
    EXPECT_EQ(s->procs->fill(s), -1);
    EXPECT_EQ(s->eof, 1);
    EXPECT_EQ(s->procs->fill(s), -1);
    EXPECT_EQ(got, want.image.pixels);
    QSStreamClose(s);
  }
}

TEST(DCTDecodeFilter, ColorTransformOneConvertsYcckWithoutMarker) {
  const Image src = MakeImage(24, 16, 4);
  DCTParams p = Params(24, 16, 4);
  // Set after Params has resolved the transform, so this value is the one the encoder sees.
  p.colorTransform = 1;
  Bytes ycck = EncodeImage(src, p);
  // Drop the colour-transform marker (APP14) that follows SOI.
  ASSERT_EQ(ycck[3], 0xEE);
  // SOI takes bytes 0 and 1. The segment is a two-byte marker plus a length of 14 that counts its
  // own two bytes, so bytes 2 to 17 go.
  ycck.erase(ycck.begin() + 2, ycck.begin() + 2 + 2 + 14);
  const std::string data = AsString(ycck);

  DCTParams ask;
  // The other fields keep their defaults, which leaves the transform as the only thing asked for.
  DCTParamsSetDefaults(&ask);
  ask.colorTransform = 1;
  for (const DCTParams *params : {(const DCTParams *)nullptr, (const DCTParams *)&ask}) {
    SCOPED_TRACE(params ? "ColorTransform 1" : "no parameters");
    QSStream s = DCTDecodeOpen(qstest::NewStringSource(&data), params);
    const std::string rows = qstest::ReadAll(s);
    QSStreamClose(s);
    // The direct decode gets the same request as a preset, so both runs have a matching reference.
    const DecodeResult want = Decode(ycck, params ? DCTTransformYCbCr : DCTTransformNotGiven);
    ASSERT_EQ(want.code, 0u);
    EXPECT_EQ(rows, AsString(want.image.pixels));
    // Without the request the rows are still YCCK, and comparing them with the CMYK source would
    // mean nothing.
    if (params) {
      EXPECT_GE(Psnr(want.image, src), 25.0);
    }
  }
}

// A source that delivers `good` bytes of its data and then raises.
struct FailingSource {
  // Must stay first: the stream is set up with the address of h, and FailingFill casts priv back
  // to the whole struct.
  QSStreamPrivHead h;
  const std::string *data;
  size_t pos, good;
  // One-byte stream buffer. It lives in the struct because base still points at it after the fill
  // returns.
  unsigned char byte;
};

// Delivers one byte per call and leaves avail at 0, so the next read comes back here and the error
// strikes exactly at offset good.
QSInt32 QSCALL FailingFill(QSStream s) {
  auto *p = static_cast<FailingSource *>(s->priv);
  if (p->pos >= p->good) QSRaise(QSErrFileIO);
  p->byte = (unsigned char)(*p->data)[p->pos++];
  s->base = &p->byte;
  s->cur = s->base + 1;
  s->avail = 0;
  return p->byte;
}

const QSStreamProcs kFailingProcs = {nullptr, FailingFill, nullptr, nullptr, nullptr, nullptr};

// Rows decoded before the trouble are delivered, the error is raised by one fill, and later fills
// report a plain end of data.
TEST(DCTDecodeFilter, FailuresReachTheReaderOnceThenTheDataEnd) {
  const Image src = MakeImage(32, 64, 3);
  const std::string jpeg = AsString(EncodeImage(src, Params(32, 64, 3)));
  struct Case {
    const char *what;
    bool raisingSource;
    QSErrorCode code;
  };
  // An error raised by the source keeps its own code, while data that merely stops becomes a codec
  // error.
  const Case cases[] = {{"read error below", true, QSErrFileIO}, {"data cut short", false, QSErrDCTCodec}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QSStream below;
    // Two thirds of the file is enough for some rows but not for all 64.
    std::string cut = jpeg.substr(0, jpeg.size() * 2 / 3);
    if (c.raisingSource) {
      // Zeroed memory starts pos at 0.
      auto *p = static_cast<FailingSource *>(QSMemCallocChecked(1, sizeof(FailingSource)));
      p->data = &jpeg;
      p->good = cut.size();
      below = QSStreamInitPriv(&p->h, &kFailingProcs, nullptr);
    } else {
      below = qstest::NewStringSource(&cut);
    }
    QSStream s = DCTDecodeOpen(below, nullptr);
    int rows = 0;
    QSErrorCode code = 0;
    for (;;) {
      // Stays -1 when fill raises, since the assignment is then skipped.
      QSInt32 first = -1;
      code = QSTry([&] { first = s->procs->fill(s); });
      if (code || first < 0) break;
      s->avail = 0;
      rows++;
    }
    EXPECT_EQ(code, c.code);
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 64);
    // Rows come out by whole block rows, so 40 would pass here and 43 would not.
    EXPECT_EQ(rows % 8, 0);
    EXPECT_EQ(s->eof, 1);
    // The failed stream takes no byte back either, so the reader cannot revive it.
    EXPECT_EQ(QSStreamUngetc('x', s), -1);
    EXPECT_EQ(s->procs->fill(s), -1);
    QSStreamClose(s);
  }
}

// ---- encoding ----

// Writes `rows` rows (and `extra` bytes) through the encode filter, then
// closes it; answers what close raised.
QSErrorCode EncodeThroughFilter(const Image &img, const DCTParams &p, std::string *out, int rows, int extra = 0,
                                bool flushEachRow = false) {
  QSStream s = DCTEncodeOpen(qstest::NewStringSink(out), &p);
  const QSInt32 rowBytes = img.width * img.comps;
  for (int y = 0; y < rows; y++) {
    // The row is written as one item, so 1 means that it was taken completely.
    EXPECT_EQ(QSStreamWrite(img.pixels.data() + (size_t)y * rowBytes, rowBytes, 1, s), 1);
    if (flushEachRow) {
      EXPECT_EQ(QSStreamFlush(s), 0);
    }
  }
  // Results are ignored here; surplus bytes are judged by what the close raises.
  for (int i = 0; i < extra; i++) QSStreamPutc(7, s);
  // Only at the close is it known that no more rows will come, so a short image is reported there.
  return QSTry([&] { QSStreamClose(s); });
}

TEST(DCTEncodeFilter, WritesTheCodecOutput) {
  const Image src = MakeImage(45, 30, 3);
  DCTParams p = Params(45, 30, 3);
  // With 2 x 2 sampling the codec works on 16 rows at a time. The 30 rows make one full group and
  // one of 14, so most flushes fall inside a group and must not alter the output.
  p.hSamples[0] = 2;
  p.vSamples[0] = 2;
  const std::string want = AsString(EncodeImage(src, p));
  for (bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "flushed after each row" : "plain writes");
    std::string out;
    EXPECT_EQ(EncodeThroughFilter(src, p, &out, 30, 0, flush), 0u);
    EXPECT_EQ(out, want);
  }
}

TEST(DCTEncodeFilter, CloseReportsAnIncompleteOrOverfullImage) {
  const Image src = MakeImage(16, 16, 1);
  const DCTParams p = Params(16, 16, 1);
  struct Case {
    const char *what;
    int rows, extra;
    QSErrorCode code;
    bool endsWithEOI;
  };
  // The image needs 256 bytes. Half a row short means 15 x 16 + 8 = 248. Surplus bytes still raise
  // an error, but the image was already finished, so its end marker is present.
  const Case cases[] = {
      {"complete", 16, 0, 0, true},
      {"one row short", 15, 0, QSErrDCTCodec, false},
      {"half a row short", 15, 8, QSErrDCTCodec, false},
      {"nothing written", 0, 0, QSErrDCTCodec, false},
      {"one byte too many", 16, 1, QSErrDCTCodec, true},
      {"two bytes too many", 16, 2, QSErrDCTCodec, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(EncodeThroughFilter(src, p, &out, c.rows, c.extra), c.code);
    // EOI is FF D9. The size test comes first because the output may hold fewer than two bytes.
    const bool eoi = out.size() >= 2 && (uint8_t)out[out.size() - 2] == 0xFF && (uint8_t)out.back() == 0xD9;
    EXPECT_EQ(eoi, c.endsWithEOI);
  }
}

TEST(DCTEncodeFilter, PutAfterTheImageFails) {
  const Image src = MakeImage(8, 8, 1);
  const DCTParams p = Params(8, 8, 1);
  std::string out;
  QSStream s = DCTEncodeOpen(qstest::NewStringSink(&out), &p);
  // The 64 samples fill the image exactly, yet the last row is only passed on by the next put.
  EXPECT_EQ(QSStreamWrite(src.pixels.data(), 64, 1, s), 1);
  EXPECT_EQ(QSStreamPutc(1, s), 1);   // completes the image; the byte is held
  EXPECT_EQ(QSStreamPutc(2, s), -1);  // no room past the image
  EXPECT_EQ(s->error, 1);
  // The byte held by the first put is surplus, so the close raises as well.
  EXPECT_EQ(QSTry([&] { QSStreamClose(s); }), QSErrDCTCodec);
}

TEST(DCTEncodeFilter, RefusesBadParametersAtOpen) {
  std::string out;
  QSStream sink = qstest::NewStringSink(&out);
  // A row would take 11000 x 3 = 33000 bytes, above the 32767 that a 16-bit count can hold.
  DCTParams wide = Params(11000, 4, 3);
  // Keeps the defaults, with no image size given.
  DCTParams none;
  DCTParamsSetDefaults(&none);
  const DCTParams *choices[] = {&wide, &none, nullptr};
  for (const DCTParams *p : choices) {
    QSStream s = nullptr;
    EXPECT_EQ(QSTry([&] { s = DCTEncodeOpen(sink, p); }), QSErrDCTCodec);
    EXPECT_EQ(s, nullptr);
  }
  // A refused open leaves the sink with the caller, who still has to close it, and writes nothing
  // to it.
  QSStreamClose(sink);
  EXPECT_TRUE(out.empty());
}

// A sink that refuses everything after `limit` bytes.
struct TightSink {
  // First member for the same reason as in FailingSource: TightPut casts priv to the whole struct.
  QSStreamPrivHead h;
  std::string *out;
  size_t limit;
  unsigned char buf[64];
};

// Called with the byte that no longer fits. It moves the full buffer to out and then starts the
// buffer again with c. The limit is tested after the append, so with 500 the eighth block of 64
// brings out to 512 and is the one that fails.
QSInt32 QSCALL TightPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<TightSink *>(s->priv);
  p->out->append(reinterpret_cast<char *>(s->base), (size_t)(s->cur - s->base));
  if (p->out->size() > p->limit) {
    s->error = 1;
    return -1;
  }
  s->cur = s->base;
  // One of the 64 places is taken by c itself.
  s->avail = (QSInt16)(sizeof p->buf - 1);
  *s->cur++ = (unsigned char)c;
  // The mask keeps a byte such as 0xFF from looking like the -1 of a failure.
  return c & 0xFF;
}

const QSStreamProcs kTightProcs = {TightPut, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(DCTEncodeFilter, FailureBelowEndsTheFilter) {
  const Image src = MakeImage(64, 64, 3);
  const DCTParams p = Params(64, 64, 3);
  std::string out;
  auto *t = static_cast<TightSink *>(QSMemCallocChecked(1, sizeof(TightSink)));
  t->out = &out;
  t->limit = 500;
  QSStream sink = QSStreamInitPriv(&t->h, &kTightProcs, nullptr);
  // The buffer is set up by hand, so the first 64 bytes are stored without a call to TightPut.
  sink->base = sink->cur = t->buf;
  sink->avail = sizeof t->buf;
  QSStream s = DCTEncodeOpen(sink, &p);
  QSInt32 written = 0;
  // Writing goes on after the failure; refused rows add 0, which keeps the sum below 64.
  for (int y = 0; y < 64; y++) written += QSStreamWrite(src.pixels.data() + (size_t)y * 192, 192, 1, s);
  EXPECT_LT(written, 64);
  EXPECT_EQ(s->error, 1);
  EXPECT_EQ(QSTry([&] { QSStreamClose(s); }), QSErrDCTCodec);
}

TEST(DCTEncodeFilter, CloseChainLeavesTheSinkOpen) {
  const Image src = MakeImage(10, 10, 3);
  const DCTParams p = Params(10, 10, 3);
  std::string out;
  QSStream sink = qstest::NewStringSink(&out);
  QSStream s = DCTEncodeOpen(sink, &p);
  EXPECT_EQ(QSStreamWrite(src.pixels.data(), 30, 10, s), 10);
  // Closes the encoder, which finishes the image, and stops before the sink, so the sink can take
  // another byte.
  QSStreamCloseChain(s, sink);
  EXPECT_EQ(QSStreamPutc('!', sink), '!');
  QSStreamClose(sink);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ((uint8_t)out[out.size() - 2], 0xD9);
  EXPECT_EQ(out.back(), '!');
  // The added '!' is left out, so the decoder sees just the image.
  const DecodeResult r = Decode(Bytes(out.begin(), out.end() - 1));
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.rows, 10);
}

}  // namespace

namespace {

class DCTFilterMemory : public ::testing::Test {
 protected:
  // Cancels a failure still pending when a test stops early; it would otherwise hit an allocation
  // of a later test.
  void TearDown() override { QSPlatMemFailNext(0); }
};

TEST_F(DCTFilterMemory, OpenWithoutMemoryRaisesOutOfMemory) {
  const std::string empty;
  QSStream source = qstest::NewStringSource(&empty);
  QSStream s = nullptr;
  QSPlatMemFailNext(2);  // the allocation and its retry after purging
  EXPECT_EQ(QSTry([&] { s = DCTDecodeOpen(source, nullptr); }), QSErrNoMemory);
  EXPECT_EQ(s, nullptr);
  // Must be cleared before the next sink is made, whose own allocations have to succeed.
  QSPlatMemFailNext(0);

  std::string out;
  QSStream sink = qstest::NewStringSink(&out);
  const DCTParams p = Params(8, 8, 1);
  QSPlatMemFailNext(2);
  EXPECT_EQ(QSTry([&] { s = DCTEncodeOpen(sink, &p); }), QSErrNoMemory);
  QSPlatMemFailNext(0);
  // Both opens failed, so the two streams still belong to the test.
  QSStreamClose(source);
  QSStreamClose(sink);
}

TEST_F(DCTFilterMemory, SampleBuffersWithoutMemoryRaiseTheCodecError) {
  const std::string jpeg = AsString(EncodeImage(MakeImage(16, 16, 3), Params(16, 16, 3)));
  QSStream s = DCTDecodeOpen(qstest::NewStringSource(&jpeg), nullptr);
  // Armed after the open, so the failure meets the buffers that the first fill asks for. It
  // surfaces as a codec error, not as QSErrNoMemory.
  QSPlatMemFailNext(2);
  EXPECT_EQ(QSTry([&] { s->procs->fill(s); }), QSErrDCTCodec);
  QSPlatMemFailNext(0);
  EXPECT_EQ(s->procs->fill(s), -1);
  QSStreamClose(s);
}

}  // namespace

namespace {

TEST(DCTFilterChain, WorksOverOtherFilters) {
  const Image src = MakeImage(33, 17, 3);
  const DCTParams p = Params(33, 17, 3);
  const Bytes want = EncodeImage(src, p);

  // Encoding: DCT into ASCII85 into the sink; then back through both decoders.
  std::string text;
  QSStream a85 = FilterASCII85EncodeOpen(qstest::NewStringSink(&text));
  QSStream enc = DCTEncodeOpen(a85, &p);
  EXPECT_EQ(QSStreamWrite(src.pixels.data(), 33 * 3, 17, enc), 17);
  // Closing the encoder also closes the ASCII85 filter and the sink, so the text is complete
  // before it is read back.
  EXPECT_EQ(QSTry([&] { QSStreamClose(enc); }), 0u);

  QSStream dec = DCTDecodeOpen(FilterASCII85DecodeOpen(qstest::NewStringSource(&text, 3)), nullptr);
  const std::string rows = qstest::ReadAll(dec);
  QSStreamClose(dec);
  const DecodeResult direct = Decode(want);
  ASSERT_EQ(direct.code, 0u);
  EXPECT_EQ(rows, AsString(direct.image.pixels));
}

}  // namespace

namespace {

// Whatever follows the image in the stream below stays there for the next
// reader, whether the rows are taken exactly or the filter is read to its end.
TEST(DCTDecodeFilter, LeavesTheBytesAfterTheImageBelow) {
  const Image src = MakeImage(40, 24, 3);
  const std::string jpeg = AsString(EncodeImage(src, Params(40, 24, 3)));
  const std::string after = "\nEI Q 0 0 1 rg 0 0 10 10 re f\n";
  const std::string data = jpeg + after;
  for (bool toEnd : {false, true}) {
    // The chunk size shifts where the image ends within a source buffer: alone in one, or with
    // following bytes already loaded behind it.
    for (size_t chunk : {size_t(1), size_t(100), size_t(8000)}) {
      SCOPED_TRACE(testing::Message() << "chunk " << chunk << (toEnd ? " read to the end" : " rows only"));
      QSStream below = qstest::NewStringSource(&data, chunk);
      QSStream dec = DCTDecodeOpen(below, nullptr);
      std::string rows(40 * 3 * 24, '\0');
      // Asks for exactly 40 x 3 x 24 = 2880 bytes, so nothing prompts the filter to look past the
      // last row.
      EXPECT_EQ(QSStreamRead(rows.data(), 1, (QSInt32)rows.size(), dec), (QSInt32)rows.size());
      if (toEnd) {
        EXPECT_EQ(QSStreamGetc(dec), -1);
      }
      // Stops at the source, which must remain readable for the check below.
      QSStreamCloseChain(dec, below);
      const std::string rest = qstest::ReadAll(below);
      QSStreamClose(below);
      ASSERT_GE(rest.size(), after.size());
      EXPECT_EQ(rest.substr(rest.size() - after.size()), after);
      // At most the end of the image's own data comes before it.
      const std::string tail = rest.substr(0, rest.size() - after.size());
      EXPECT_LE(tail.size(), toEnd ? 0u : 16u);
      // What was left over must be the image's own last bytes: a tail of two would have to be FF
      // D9.
      EXPECT_EQ(jpeg.substr(jpeg.size() - tail.size()), tail);
    }
  }
}

}  // namespace
