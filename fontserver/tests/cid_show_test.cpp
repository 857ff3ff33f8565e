// The show engine over a CID-keyed font: two bytes per character name a
// CID, the CIDMap gives its font dictionary, and each dictionary's
// hinting record (with its own font matrix) makes the glyph's master.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache/fs_show_priv.h"
#include "fs_charstring_util.h"
#include "fs_cid_util.h"
#include "fs_parse_util.h"
#include "qs_atom.h"
#include "qs_test_folder.h"
#include "servers/fs_ciddata_priv.h"
#include "servers/fs_fontdir_priv.h"

namespace {

using cidtest::CIDFontFile;
using cidtest::kCIDCount;

// The font loaded from its file, with its CIDMap read, and the engine's
// caches set up around it.
struct CIDWorld {
  qstest::TempFolder dir{"fscidshow"};
  cidtest::CIDFile cid;
  FSCIDFontData *font;
  QSFile file;
  FSGlyphContext *context = nullptr;
  FSBuffer buffer{};
  FSCharstringSource source{};
  explicit CIDWorld(const std::string &bytes) : cid(dir.Write("boxes", bytes), bytes), font(cid.font), file(cid.file) {
    EXPECT_EQ(cid.result, 0);
    FSMemSettings settings{nullptr, nullptr, 400000, 100000, 32736};
    FSSetGlyphSink(&settings);
    EXPECT_EQ(FSCachesStart(), 0);
    EXPECT_EQ(FSCIDReadSubrs(file, font), 1);
    EXPECT_EQ(FSGlyphContextMake(&context, 0, 0), 0);
  }
  ~CIDWorld() {
    FSCachesStop();
    FSGlyphContextFree(&context);
    FSMemSettings none{};
    FSSetGlyphSink(&none);
    FSFree(buffer.data);
  }
  // The program of a CID from the file; its dictionary must be the master.
  static FSCharstringSource *Glyph(FSFontFace *, FSFontData *, QSInt32 master, QSInt32 cid, void *client) {
    auto *w = static_cast<CIDWorld *>(client);
    QSInt32 fd = -1, n = 0;
    const unsigned char *bytes = FSCIDReadGlyph(w->file, w->font, cid, &w->buffer, &fd, &n);
    if (!bytes || fd != master) return nullptr;
    w->source = FSCharstringSource{};
    w->source.direct = bytes;
    w->source.directLength = n;
    w->source.requestedIndex = cid;
    return &w->source;
  }
};

struct Shown {
  std::vector<unsigned char> bits = std::vector<unsigned char>(8 * 40);
  QSInt32 result = -1;
  QSFixed dx = 0, dy = 0;
  bool Lit(int x, int y) const { return (bits[(size_t)(y * 8 + (x >> 3))] >> (7 - (x & 7))) & 1; }
  int Count() const {
    int n = 0;
    for (unsigned char b : bits) n += __builtin_popcount(b);
    return n;
  }
};

// Shows bytes at ppem pixels per em from the pen (10, 30) into a 64 x 40
// bitmap whose rows go down.
Shown ShowBytes(CIDWorld &w, const std::string &bytes, FSFontFace *face = nullptr, int ppem = 20) {
  Shown s;
  FSDestBitmap dest{s.bits.data(), 8, 0, 0, 64, 40};
  const QSFixed matrix[6] = {ppem << 16, 0, 0, -(ppem << 16), 10 << 16, 30 << 16};
  FSShowArgs a{};
  a.context = w.context;
  a.face = face;
  a.bitmap = &dest;
  a.cidFont = w.font;
  a.string = reinterpret_cast<const unsigned char *>(bytes.data());
  a.length = (QSInt32)bytes.size();
  a.matrix = matrix;
  a.dx = &s.dx;
  a.dy = &s.dy;
  a.client = 1;
  a.glyphId = CIDWorld::Glyph;
  a.glyphIdClient = &w;
  s.result = FSShowString(&a);
  return s;
}

TEST(CIDShow, TwoByteCodesDrawTheirCIDsThroughTheirFontDictionaries) {
  CIDWorld w(CIDFontFile());
  ASSERT_NE(w.font, nullptr);
  ASSERT_NE(w.file, nullptr);
  const std::string text("\x00\x41\x00\x42", 4);
  Shown built = ShowBytes(w, text);
  ASSERT_EQ(built.result, 1);
  EXPECT_EQ(FSShowLastFigures()->builds, 2);
  // CID 65 at 20 pixels per em: columns 12 to 17, rows 22 to 29; CID 66 at
  // twice that from the pen 10 pixels on: columns 24 to 35, rows 14 to 29.
  EXPECT_EQ((built.dx + 0x8000) >> 16, 30);
  EXPECT_EQ(built.Count(), 6 * 8 + 12 * 16);
  EXPECT_TRUE(built.Lit(12, 22) && built.Lit(17, 29) && !built.Lit(18, 29) && !built.Lit(12, 21));
  EXPECT_TRUE(built.Lit(24, 14) && built.Lit(35, 29) && !built.Lit(36, 29) && !built.Lit(24, 13));
  // Again from the glyph cache: nothing built, the same pixels.
  Shown cached = ShowBytes(w, text);
  EXPECT_EQ(cached.result, 1);
  EXPECT_EQ(FSShowLastFigures()->builds, 0);
  EXPECT_EQ(cached.bits, built.bits);
  EXPECT_EQ(cached.dx, built.dx);
}

TEST(CIDShow, CodesPastTheCountAndOddBytesAndBadDictionaries) {
  struct Case {
    const char *what;
    std::string bytes;
    QSInt32 result, dx;  // dx in pixels
    int pixels;
  } cases[] = {
      {"a CID past CIDCount shows CID 0", std::string("\x01\x00", 2), 1, 10, 0},
      {"the last odd byte ends the string", std::string("\x00\x41\x00", 3), 1, 10, 48},
      {"one byte shows nothing", std::string("\x00", 1), 1, 0, 0},
  };
  {
    CIDWorld w(CIDFontFile());
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Shown s = ShowBytes(w, c.bytes);
      EXPECT_EQ(s.result, c.result);
      EXPECT_EQ((s.dx + 0x8000) >> 16, c.dx);
      EXPECT_EQ(s.Count(), c.pixels);
    }
  }
  // A CIDMap entry naming a font dictionary the font does not have fails
  // the show; the glyphs before it stay drawn.
  CIDWorld bad(CIDFontFile(5));
  Shown s = ShowBytes(bad, std::string("\x00\x41\x00\x43", 4));
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(s.Count(), 48);
}

// A scaled instance that cannot be built (a size past what the builder
// takes, upright too) fails the show and marks the face for the servers.
TEST(CIDShow, AnInstanceThatCannotBeBuiltMarksItsFaceFailed) {
  CIDWorld w(CIDFontFile());
  QSAtomTableInit();
  ASSERT_EQ(FSKeyTableStart(), 0);
  FSFontFace *face = nullptr;
  const QSInt32 serial = 77;
  ASSERT_EQ(FSFaceMake(&face, nullptr, 1, FSKeyNameSerial, &serial, "Test-Boxes"), 0);
  FSFaceMakePlain(face);
  const std::string text("\x00\x41", 2);
  EXPECT_EQ(ShowBytes(w, text, face).result, 1);
  EXPECT_EQ(face->failed, 0);
  EXPECT_EQ(ShowBytes(w, text, face, 20000).result, 0);
  EXPECT_EQ(face->failed, 1);
  FSFaceRelease(&face);
  FSKeyTableStop();
}

}  // namespace
