// The font file written for a PostScript printer: text segments as they
// are, binary segments in hexadecimal lines or as they are, the comments
// around them, and a failed write ending the download.
#include <gtest/gtest.h>

#include <string>

#include "fs_fontdir_util.h"
#include "fs_type1.h"
#include "servers/fs_servershow_priv.h"

namespace {

struct Sink {
  std::string text;
  int calls = 0;
  int failAt = -1;  // the call that fails
};

QSInt32 QSCALL Write(const char *text, QSInt32 length, void *outArg) {
  auto *s = static_cast<Sink *>(outArg);
  if (s->calls++ == s->failAt) return 0;
  s->text.append(text, length);
  return 1;
}

std::string Segment(int type, const std::string &data) {
  std::string s = {'\x80', static_cast<char>(type)};
  for (int i = 0; i < 4; ++i) s += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
  return s + data;
}

class FontDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 100; ++i) binary_ += static_cast<char>(i * 7 + 3);
    dir_.Write("Test.pfb", Segment(1, "%!FontType1-1.0: Test\n") + Segment(2, binary_) + Segment(1, "cleartomark\n") +
                               std::string("\x80\x03", 2));
  }
  QSInt32 Download(Sink *sink, bool binary) {
    fontdirtest::Dir dir(dir_.dir());
    const FSFontDirEntry entry{&dir.rec, dir.path, FSPFBReadSeg, nullptr};
    QSPathName path = fontdirtest::Join(dir.path, "Test", ".pfb");
    unsigned char transfer[kFSServerTransferSize];
    const QSInt32 r = FSServerDownloadFontFile(Write, sink, "Test", &entry, path, binary, transfer);
    QSFileSysReleasePath(dir.rec.fileSys, path);
    return r;
  }
  qstest::TempFolder dir_{"fsdownload"};
  std::string binary_;
};

TEST_F(FontDownload, WritesBinarySegmentsAsHexLinesOf32Bytes) {
  Sink sink;
  ASSERT_EQ(Download(&sink, false), 0);
  std::string hex;
  for (size_t i = 0; i < binary_.size(); ++i) {
    static const char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[static_cast<unsigned char>(binary_[i]) >> 4];
    hex += kDigits[static_cast<unsigned char>(binary_[i]) & 15];
    if (i % 32 == 31) hex += '\n';
  }
  EXPECT_EQ(sink.text, "%%BeginFont: Test\n%!FontType1-1.0: Test\n" + hex + "cleartomark\n\n%%EndFont\n");
}

TEST_F(FontDownload, WritesBinarySegmentsAsTheyAreWhenAllowed) {
  Sink sink;
  ASSERT_EQ(Download(&sink, true), 0);
  EXPECT_EQ(sink.text, "%%BeginFont: Test\n%!FontType1-1.0: Test\n" + binary_ + "cleartomark\n\n%%EndFont\n");
}

TEST_F(FontDownload, EndsAtTheFirstFailedWrite) {
  for (int failAt : {0, 1, 2}) {
    SCOPED_TRACE(failAt);
    Sink sink;
    sink.failAt = failAt;
    EXPECT_EQ(Download(&sink, false), 2);
    EXPECT_EQ(sink.text.find("%%EndFont"), std::string::npos);
    EXPECT_EQ(sink.calls, failAt + 1);
  }
}

TEST_F(FontDownload, MissingFileOrBufferGivesThree) {
  fontdirtest::Dir dir(dir_.dir());
  const FSFontDirEntry entry{&dir.rec, dir.path, FSPFBReadSeg, nullptr};
  QSPathName path = fontdirtest::Join(dir.path, "Missing", ".pfb");
  unsigned char transfer[kFSServerTransferSize];
  Sink sink;
  EXPECT_EQ(FSServerDownloadFontFile(Write, &sink, "Missing", &entry, path, false, transfer), 3);
  EXPECT_EQ(FSServerDownloadFontFile(Write, &sink, "Missing", &entry, path, false, nullptr), 3);
  EXPECT_EQ(sink.text, "");
  QSFileSysReleasePath(dir.rec.fileSys, path);
}

}  // namespace
