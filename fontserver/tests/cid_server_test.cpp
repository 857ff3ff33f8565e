// The CID-keyed font server through the exported calls: CIDFont files found
// on the CID font directories or written into new ones, shown two bytes a
// character.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cache/fs_caches_priv.h"
#include "fs_cid.h"
#include "fs_cid_util.h"
#include "fs_fontdir_util.h"
#include "fs_server.h"
#include "fs_t1server_util.h"
#include "qs_atom.h"
#include "qs_test_folder.h"

namespace {

using fontdirtest::Dir;

// The server over CID font directories, the first also the directory for
// new CID fonts; shut down when it goes.
struct CIDSession {
  std::vector<std::unique_ptr<Dir>> dirs;
  QSInt32 registered = 0;
  char missing[64] = {};
  explicit CIDSession(const std::vector<std::string> &folders, const char *const *required = nullptr) {
    QSAtomTableInit();
    FSMemSettings settings{nullptr, nullptr, 400000, 100000, 32736};
    FSSetGlyphSink(&settings);
    for (const std::string &f : folders) {
      dirs.push_back(std::make_unique<Dir>(f, &fontdirtest::kPlainProcs));
      FSCIDAddFontDirectory(&dirs.back()->rec, dirs.back()->path, FSCIDReadChunk);
    }
    if (!dirs.empty()) FSCIDSetNewFontDirectory(&dirs[0]->rec, dirs[0]->path, FSCIDReadChunk);
    FSCIDHostRecord host{};
    host.writeSegment = TTWriteSeg;
    host.requiredFonts = required;
    host.subPixelMode = 1;
    registered = FSCIDRegister(&host, missing);
    FSMgrInitialize();
  }
  ~CIDSession() {
    FSMgrShutdown();
    FSMemSettings none{};
    FSSetGlyphSink(&none);
  }
};

struct Shown {
  std::vector<unsigned char> bits = std::vector<unsigned char>(8 * 40);
  QSInt32 result = -1;
  QSFixed dx = 0, dy = 0;
  int Count() const {
    int n = 0;
    for (unsigned char b : bits) n += __builtin_popcount(b);
    return n;
  }
};

// Shows bytes at 20 pixels per em from the pen (10, 30) into a 64 x 40
// bitmap sink.
Shown ShowBytes(FSFontID id, const std::string &bytes) {
  Shown s;
  QSInt16 rect[4] = {0, 0, 64, 40};
  FSBitmapSink *sink = FSBitmapSinkCreate(rect, 8, s.bits.data());
  const QSFixed matrix[6] = {20 << 16, 0, 0, -(20 << 16), 10 << 16, 30 << 16};
  FSShowRec rec{};
  rec.fontID = id;
  rec.xAdvance = &s.dx;
  rec.yAdvance = &s.dy;
  rec.matrix = matrix;
  rec.target = sink;
  s.result = FSshow(reinterpret_cast<const unsigned char *>(bytes.data()), (QSInt32)bytes.size(), &rec);
  FSBitmapSinkDestroy(sink);
  return s;
}

TEST(CIDServer, RegistrationAnswers) {
  {
    CIDSession none({});
    EXPECT_EQ(none.registered, 3);
  }
  qstest::TempFolder dir("fscidreg");
  dir.Write("Test-Boxes", cidtest::CIDFontFile());
  EXPECT_EQ(FSCIDRegister(nullptr, nullptr), 4);
  static const char *const kRequired[] = {"Test-Boxes", "Missing-CID", nullptr};
  CIDSession s({dir.dir()}, kRequired);
  EXPECT_EQ(s.registered, 2);
  EXPECT_STREQ(s.missing, "Missing-CID");
}

TEST(CIDServer, FindsFontsOnTheDirectoriesInOrderAndRefusesOthers) {
  qstest::TempFolder first("fscid1"), second("fscid2");
  const std::string font = cidtest::CIDFontFile();
  second.Write("Test-Boxes", font);
  first.Write("Truncated", font.substr(0, font.size() / 2));
  first.Write("Test-Boxes$1", font);
  CIDSession s({first.dir(), second.dir()});
  ASSERT_EQ(s.registered, 1);
  const FSFontID id = FSfindfont("Test-Boxes", nullptr);
  ASSERT_NE(id, FSNoFont);
  EXPECT_EQ(FSGetFontType(id) & 0x00800200u, 0x00800200u);
  for (const char *name : {"Test-Boxes$1", "Truncated", "NoSuchFont", "../fscid2/Test-Boxes", "C:Test-Boxes"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FSfindfont(name, nullptr), FSNoFont);
  }
  QSInt32 l = -1, t = -1, r = -1, b = -1;
  EXPECT_EQ(FSFontBBox(id, &l, &t, &r, &b), 1);
  EXPECT_EQ((std::vector<QSInt32>{l, b, r, t}), (std::vector<QSInt32>{0, 0, 1000, 1000}));
  // No encodings: neither set nor copied.
  static const char *const kNames[] = {"A"};
  EXPECT_EQ(FSSetEncoding(id, 1, kNames, nullptr), 0);
  EXPECT_EQ(FSCopyWithNewEncoding(id, 1, kNames, nullptr), FSNoFont);
}

// CID 65 is a box in the first dictionary, 66 the same box in the second
// at twice the size; CIDs past the count show CID 0, which draws nothing.
TEST(CIDServer, ShowsTwoBytesACharacterThroughTheCIDMap) {
  qstest::TempFolder dir("fscidshow");
  dir.Write("Test-Boxes", cidtest::CIDFontFile());
  CIDSession s({dir.dir()});
  ASSERT_EQ(s.registered, 1);
  const FSFontID id = FSfindfont("Test-Boxes", nullptr);
  ASSERT_NE(id, FSNoFont);
  const Shown a = ShowBytes(id, std::string("\x00\x41", 2));
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.Count(), 6 * 8);        // 300 x 400 units at 20 ppem
  EXPECT_NEAR(a.dx, 10 << 16, 1000);  // within 1/64 pixel
  const Shown big = ShowBytes(id, std::string("\x00\x42", 2));
  EXPECT_EQ(big.Count(), 12 * 16);
  EXPECT_NEAR(big.dx, 20 << 16, 1000);
  for (const std::string &past : {std::string("\x00\x46", 2), std::string("\xff\xff", 2)}) {
    const Shown p = ShowBytes(id, past);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.Count(), 0);
    EXPECT_NEAR(p.dx, 10 << 16, 1000);
  }
  // An odd last byte is not shown.
  const Shown odd = ShowBytes(id, std::string("\x00\x41\x00", 3));
  EXPECT_EQ(odd.Count(), a.Count());
  EXPECT_EQ(odd.dx, a.dx);
  // Widths and metrics come from the same glyphs.
  QSFixed wx = 0, wy = 0;
  const QSFixed matrix[6] = {20 << 16, 0, 0, -(20 << 16), 0, 0};
  FSShowRec rec{};
  rec.fontID = id;
  rec.xAdvance = &wx;
  rec.yAdvance = &wy;
  rec.matrix = matrix;
  const unsigned char two[] = {0x00, 0x41, 0x00, 0x42};
  EXPECT_EQ(FSstringwidth(two, 4, &rec), 1);
  EXPECT_NEAR(wx, 30 << 16, 1000);
  QSInt32 metrics[16] = {};
  EXPECT_EQ(FSCharMetrics(two, metrics, 4, &rec), 1);
  EXPECT_NEAR(metrics[0], 10 << 16, 1000);
  EXPECT_NEAR(metrics[8], 20 << 16, 1000);
  // Each glyph's box in device pixels (left, bottom, right, top; rows go
  // down): x 100 to 400 and y 0 to 400 units at 20 and at 40 ppem.
  EXPECT_EQ((std::vector<QSInt32>(metrics + 4, metrics + 8)), (std::vector<QSInt32>{2 << 16, -8 << 16, 8 << 16, 0}));
  EXPECT_EQ((std::vector<QSInt32>(metrics + 12, metrics + 16)),
            (std::vector<QSInt32>{4 << 16, -16 << 16, 16 << 16, 0}));
  // An odd last byte is not measured: its record stays as it was.
  QSInt32 three[16];
  std::fill(three, three + 16, -1);
  EXPECT_EQ(FSCharMetrics(two, three, 3, &rec), 1);
  EXPECT_EQ((std::vector<QSInt32>(three, three + 8)), (std::vector<QSInt32>(metrics, metrics + 8)));
  EXPECT_EQ(three[8], -1);
}

// A CIDFont written into a new file of the server, as the document layer
// hands over embedded programs, is defined under its name and shown.
TEST(CIDServer, AWrittenFontIsDefinedAndShown) {
  qstest::TempFolder dir("fscidnew");
  CIDSession s({dir.dir()});
  ASSERT_EQ(s.registered, 1);
  const std::string font = cidtest::CIDFontFile(0, "Written-Boxes");
  const FSFontID temp = FSCreateFileForNewFont(0x200, nullptr);
  ASSERT_NE(temp, FSNoFont);
  EXPECT_EQ(FSWriteFontFileSeg(temp, 1, font.data(), (QSInt32)font.size()), 1);
  const FSFontID id = FSdefinefont("Written-Boxes", temp);
  ASSERT_NE(id, FSNoFont);
  EXPECT_EQ(ShowBytes(id, std::string("\x00\x41", 2)).Count(), 6 * 8);
  // A damaged program is refused and its temporary font ends.
  const FSFontID bad = FSCreateFileForNewFont(0x200, nullptr);
  ASSERT_NE(bad, FSNoFont);
  EXPECT_EQ(FSWriteFontFileSeg(bad, 1, font.data(), 200), 1);
  EXPECT_EQ(FSdefinefont("Damaged-Boxes", bad), FSNoFont);
  FSundefinefont("Written-Boxes");
  EXPECT_EQ(FSfindfont("Written-Boxes", nullptr), FSNoFont);
}

// Both servers registered, each having shown glyphs, shut down in registry
// order: the Type 1 server goes first while the CID server keeps the shared
// caches running, whose instances were built through the Type 1 server's
// glyph context.
TEST(CIDServer, ShutsDownAfterTheType1ServerWithBothHavingShown) {
  QS_NATIVE_ONLY("the fonts folder");
  const std::string fonts = fontdirtest::FontsFolder();
  QS_REQUIRE(!fonts.empty(), "the fonts folder (fonts-urw-base35, t1utils)");
  qstest::TempFolder dir("fscidboth");
  dir.Write("Test-Boxes", cidtest::CIDFontFile());
  QSAtomTableInit();
  FSMemSettings settings{nullptr, nullptr, 400000, 100000, 32736};
  FSSetGlyphSink(&settings);
  Dir t1(fonts), cid(dir.dir(), &fontdirtest::kPlainProcs);
  FST1AddFontDirectory(&t1.rec, t1.path, FSPFBReadSeg, nullptr);
  static const char *const kRequired[] = {nullptr};
  FST1HostRecord t1Host{};
  t1Host.writeSegment = FSPFBWriteSeg;
  t1Host.requiredFonts = kRequired;
  t1Host.sansMaster = "OrvaneSansMM";
  t1Host.serifMaster = "OrvaneSerifMM";
  ASSERT_EQ(FST1Register(&t1Host, nullptr), 1);
  FSCIDAddFontDirectory(&cid.rec, cid.path, FSCIDReadChunk);
  FSCIDHostRecord cidHost{};
  cidHost.writeSegment = TTWriteSeg;
  cidHost.subPixelMode = 1;
  ASSERT_EQ(FSCIDRegister(&cidHost, nullptr), 1);
  FSMgrInitialize();
  const FSFontID sans = FSfindfont("NimbusSans-Regular", nullptr), boxes = FSfindfont("Test-Boxes", nullptr);
  ASSERT_NE(sans, FSNoFont);
  ASSERT_NE(boxes, FSNoFont);
  EXPECT_GT(ShowBytes(sans, "Ax").Count(), 0);
  EXPECT_GT(ShowBytes(boxes, std::string("\0A", 2)).Count(), 0);
  FSMgrShutdown();
  const FSMemSettings none{};
  FSSetGlyphSink(&none);
}

}  // namespace
