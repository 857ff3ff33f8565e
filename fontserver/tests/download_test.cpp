// The font file written for a PostScript printer: text segments as they
// are, binary segments in hexadecimal lines or as they are, the comments
// around them, and a failed write ending the download.
#include <gtest/gtest.h>

#include <string>

#include "cache/fs_caches_priv.h"
#include "fs_cid.h"
#include "fs_cid_util.h"
#include "fs_fontdir_util.h"
#include "fs_server.h"
#include "qs_atom.h"
#include "fs_type1.h"
#include "servers/fs_servershow_priv.h"

namespace {

// Collects the written text and can refuse one chosen write; failAt -1 matches no call, because
// the count starts at 0.
struct Sink {
  std::string text;
  int calls = 0;
  int failAt = -1;  // the call that fails
};

QSInt32 QSCALL Write(const char *text, QSInt32 length, void *outArg) {
  auto *s = static_cast<Sink *>(outArg);
  // The count moves on even for a refused write, which adds no text. With failAt 1 the first write
  // is kept, the second returns 0, and calls ends at 2.
  if (s->calls++ == s->failAt) return 0;
  s->text.append(text, length);
  return 1;
}

// Builds one PFB segment: the marker byte 0x80, the type, then the length in four bytes with the
// least significant first. 100 bytes of type 2 begin with 80 02 64 00 00 00.
std::string Segment(int type, const std::string &data) {
  std::string s = {'\x80', static_cast<char>(type)};
  for (int i = 0; i < 4; ++i) s += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
  return s + data;
}

class FontDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // The step of 7 gives 100 different byte values, some with the top bit set. 100 is three rows
    // of 32 plus 4, so the hexadecimal output ends in a short row.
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
    // char may be signed; without the cast a byte such as 0x80 would shift to a negative index.
    hex += kDigits[static_cast<unsigned char>(binary_[i]) >> 4];
    hex += kDigits[static_cast<unsigned char>(binary_[i]) & 15];
    // A line ends after the bytes at 31, 63 and 95. The last 4 bytes get no line end, so
    // cleartomark follows their digits directly.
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
  // Each refused write gives result 2, and calls equal to failAt + 1 shows that not even a closing
  // comment is tried afterwards.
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

namespace {

// The CID server sends a font's file through the host's procedures once
// the host asks for it.
struct Host {
  // The procedures ignore their context argument and keep everything in static members, so each
  // case has to clear the two strings before it emits.
  static inline std::string text, downloaded;
  static inline QSInt32 answer = 1, flags = 0;
  static QSInt32 QSCALL Should(const char *, QSInt32 kind, void *, QSInt32 *f) {
    *f = flags;
    return kind == 0 ? answer : 0;
  }
  static QSInt32 QSCALL Write(const char *t, QSInt32 n, void *) {
    text.append(t, n);
    return 1;
  }
  static void QSCALL Downloaded(const char *name, void *) { downloaded += name; }
};

TEST(CIDFontDownload, SendsTheFileWhenTheHostAsksAndNotOtherwise) {
  qstest::TempFolder dir("fscidemit");
  const std::string font = cidtest::CIDFontFile();
  dir.Write("Test-Boxes", font);
  QSAtomTableInit();
  FSMemSettings settings{nullptr, nullptr, 400000, 100000, 32736};
  FSSetGlyphSink(&settings);
  fontdirtest::Dir d(dir.dir(), &fontdirtest::kPlainProcs);
  FSCIDAddFontDirectory(&d.rec, d.path, FSCIDReadChunk);
  FSCIDHostRecord host{};
  // The record holds untyped pointers, so the compiler cannot check these signatures; parameters
  // or a calling convention that differ would show up only when the procedure is called.
  host.shouldDownload = reinterpret_cast<void *>(Host::Should);
  host.write = reinterpret_cast<void *>(Host::Write);
  host.downloaded = reinterpret_cast<void *>(Host::Downloaded);
  host.subPixelMode = 1;
  ASSERT_EQ(FSCIDRegister(&host, nullptr), 1);
  FSMgrInitialize();
  const FSFontID id = FSfindfont("Test-Boxes", nullptr);
  ASSERT_NE(id, FSNoFont);
  struct Case {
    QSInt32 answer, flags, result;
    bool sent;
  };
  // The result alone does not tell whether a file was sent: answer 1 sends it and gives 0, a
  // refusal with flags 2 gives 1, and a refusal with flags 0 gives 0 again.
  for (const Case &c : {Case{1, 1, 0, true}, Case{0, 2, 1, false}, Case{0, 0, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.answer) + " " + std::to_string(c.flags));
    Host::text.clear(), Host::downloaded.clear();
    Host::answer = c.answer, Host::flags = c.flags;
    EXPECT_EQ(FSEmitFontAsPostScript(id, nullptr), c.result);
    EXPECT_EQ(Host::text, c.sent ? "%%BeginFont: Test-Boxes\n" + font + "\n%%EndFont\n" : "");
    EXPECT_EQ(Host::downloaded, c.sent ? "Test-Boxes" : "");
  }
  FSMgrShutdown();
  FSMemSettings none{};
  // Zeroed settings replace the ones made above, so that later tests do not run with them.
  FSSetGlyphSink(&none);
}

}  // namespace
