// A Japanese string through a standard CMap, shown by the CID server and by
// Ghostscript from the same CIDFont: the glyph boxes must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fs_charstring_util.h"
#include "fs_fontdir_util.h"
#include "fs_parse_util.h"
#include "fs_server.h"
#include "fs_t1server_util.h"
#include "parser/fs_parse_priv.h"
#include "qs_atom.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "t1_tool_util.h"

namespace {

// A CMap of poppler-data by name, found in its collection folders; "" when
// it is not there.
[[maybe_unused]] std::string PopplerCMap(const std::string &name) {
  std::error_code ec;
  for (const auto &e : std::filesystem::recursive_directory_iterator("/usr/share/poppler/cMap", ec))
    if (e.path().filename() == name) return e.path().string();
  return "";
}

#if !defined(_WIN32)

// The code-space and CID entries of a CMap, read by the font server's CMap
// parse, and the codes of a byte string mapped through them.
struct CMapLookup {
  struct Range {
    QSUns32 lo, hi;
    QSInt32 bytes, cid;
  };
  std::vector<Range> space, cids;
  StringSource source;

  static CMapLookup *L(void *c) { return static_cast<CMapLookup *>(c); }
  static QSInt32 Read(void *c, unsigned char **block, QSInt32 *count) {
    return StringSource::Read(&L(c)->source, block, count);
  }
  static QSInt32 Space(void *c, QSUns32 lo, QSInt32 lb, QSUns32 hi, QSInt32) {
    L(c)->space.push_back({lo, hi, lb, 0});
    return 1;
  }
  static QSInt32 CIDRange(void *c, QSUns32 lo, QSInt32 lb, QSUns32 hi, QSInt32, QSInt32 cid) {
    L(c)->cids.push_back({lo, hi, lb, cid});
    return 1;
  }
  static QSInt32 CIDChar(void *c, QSUns32 code, QSInt32 bytes, QSInt32 cid) {
    return CIDRange(c, code, bytes, code, bytes, cid);
  }
  // Entries the lookup has no use for, taken and passed over.
  static QSInt32 SkipRange(void *, QSUns32, QSInt32, QSUns32, QSInt32, QSInt32) { return 1; }
  static QSInt32 SkipChar(void *, QSUns32, QSInt32, QSInt32) { return 1; }
  static QSInt32 SkipText(void *, const char *, QSInt32) { return 1; }
  static QSInt32 SkipInt(void *, QSInt32) { return 1; }

  QSInt32 Parse(const std::string &text) {
    source.data = text;
    FSParseProcs procs{};
    procs.client = this;
    procs.slot[FSSlotReadBlock] = reinterpret_cast<void *>(&Read);
    procs.slot[FSSlotCodeSpace] = reinterpret_cast<void *>(&Space);
    procs.slot[FSSlotCIDRange] = reinterpret_cast<void *>(&CIDRange);
    procs.slot[FSSlotCIDChar] = reinterpret_cast<void *>(&CIDChar);
    procs.slot[FSSlotNotdefRange] = reinterpret_cast<void *>(&SkipRange);
    procs.slot[FSSlotNotdefChar] = reinterpret_cast<void *>(&SkipChar);
    procs.slot[FSSlotRegistry] = reinterpret_cast<void *>(&SkipText);
    procs.slot[FSSlotOrdering] = reinterpret_cast<void *>(&SkipText);
    procs.slot[FSSlotUseCMap] = reinterpret_cast<void *>(&SkipText);
    procs.slot[FSSlotSupplement] = reinterpret_cast<void *>(&SkipInt);
    FSBuffer token{nullptr, 0}, work{nullptr, 0};
    const QSInt32 r = FSParseCMapProgram(&procs, &token, &work);
    FSFree(token.data);
    FSFree(work.data);
    return r;
  }

  // The CIDs of the codes in bytes (the shortest code-space match each);
  // an unmapped code gives CID 0, a byte matching no range -1.
  std::vector<int> Map(const std::string &bytes) const {
    std::vector<int> out;
    for (size_t at = 0; at < bytes.size();) {
      int length = 0;
      QSUns32 code = 0;
      for (int n = 1; n <= 4 && !length && at + n <= bytes.size(); ++n) {
        code = 0;
        for (int k = 0; k < n; ++k) code = code << 8 | (unsigned char)bytes[at + k];
        for (const Range &r : space)
          if (r.bytes == n && code >= r.lo && code <= r.hi) length = n;
      }
      if (!length) {
        out.push_back(-1);
        ++at;
        continue;
      }
      int cid = 0;
      for (const Range &r : cids)
        if (r.bytes == length && code >= r.lo && code <= r.hi) cid = r.cid + (int)(code - r.lo);
      out.push_back(cid);
      at += (size_t)length;
    }
    return out;
  }
};

// The box drawn for the i-th glyph of the string, in font units: its left,
// bottom, width and height; distinct for each, edges half a pixel off the
// grid at 40 pixels per em.
struct Box {
  int x, y, w, h;
};
Box BoxOf(int i) { return {112 + 50 * i, 12 + 50 * i, 200 + 100 * i, 300 + 100 * i}; }

// A Japan1-ordered CIDFont whose CIDs drawn[i] are the boxes BoxOf(i), all
// others (CID 0 too) empty, every width 1000.
std::string JapanCIDFont(const std::string &name, const std::vector<int> &drawn) {
  const int count = *std::max_element(drawn.begin(), drawn.end()) + 1;
  const std::string empty = cstest::Asm("0 1000 hsbw endchar");
  std::string map, glyphs;
  const int mapSize = (count + 1) * 3;
  for (int cid = 0; cid <= count; ++cid) {
    const int offset = mapSize + (int)glyphs.size();
    map += '\0';
    map += (char)(offset >> 8);
    map += (char)offset;
    if (cid == count) break;
    const auto at = std::find(drawn.begin(), drawn.end(), cid);
    if (cid == 0 || at == drawn.end()) {
      glyphs += empty;
      continue;
    }
    const Box b = BoxOf((int)(at - drawn.begin()));
    glyphs += cstest::Asm("0 1000 hsbw " + std::to_string(b.x) + " " + std::to_string(b.y) + " rmoveto " +
                          std::to_string(b.w) + " 0 rlineto 0 " + std::to_string(b.h) + " rlineto " +
                          std::to_string(-b.w) + " 0 rlineto closepath endchar");
  }
  const std::string data = map + glyphs;
  return "%!PS-Structured-3.0 Resource-CIDFont\n%%DocumentNeededResources: ProcSet (CIDInit)\n"
         "/CIDInit /ProcSet findresource begin\n20 dict begin\n"
         "/CIDFontName /" +
         name +
         " def\n/CIDFontType 0 def\n"
         "/CIDSystemInfo 3 dict dup begin /Registry (Test) def /Ordering (Japan1) def /Supplement 2 def end def\n"
         "/FontBBox [0 0 1000 1000] def\n"
         "/CIDMapOffset 0 def /FDBytes 1 def /GDBytes 2 def /CIDCount " +
         std::to_string(count) +
         " def\n/FDArray 1 array\n"
         "dup 0 14 dict begin /FontName /" +
         name +
         "-Boxes def /FontType 1 def\n"
         "/FontMatrix [0.001 0 0 0.001 0 0] def /PaintType 0 def\n"
         "/Private 18 dict dup begin /lenIV -1 def /SubrCount 0 def /SDBytes 0 def /SubrMapOffset 0 def "
         "/BlueValues [] def end def\ncurrentdict end put\n"
         "def\n%%BeginData: " +
         std::to_string(data.size() + 20) + " Binary Bytes\n(Binary) " + std::to_string(data.size()) + " StartData " +
         data + "\n%%EndData\n%%EndResource\n";
}

// Ink boxes of a one-bit bitmap (rows of rowBytes, high bit first), one a
// run of inked columns, left to right: left, top, right, bottom inclusive.
std::vector<std::vector<int>> InkBoxes(const unsigned char *bits, int width, int height, int rowBytes) {
  auto ink = [&](int x, int y) { return (bits[(size_t)y * (size_t)rowBytes + (size_t)(x >> 3)] >> (7 - (x & 7))) & 1; };
  std::vector<std::vector<int>> boxes;
  for (int x = 0; x < width;) {
    int top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
      if (ink(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
    if (bottom < 0) {
      ++x;
      continue;
    }
    std::vector<int> box{x, top, x, bottom};
    for (++x; x < width; ++x) {
      int t = height, b = -1;
      for (int y = 0; y < height; ++y)
        if (ink(x, y)) t = std::min(t, y), b = std::max(b, y);
      if (b < 0) break;
      box[1] = std::min(box[1], t);
      box[2] = x;
      box[3] = std::max(box[3], b);
    }
    boxes.push_back(box);
  }
  return boxes;
}

constexpr int kWidth = 256, kHeight = 64, kRowBytes = kWidth / 8, kPpem = 40, kPenX = 8, kPenY = 48;

// "A日本ｱ語" in the Shift-JIS of the Windows Japanese code page: ASCII,
// two kanji, a half-width katakana and a kanji of the lower lead bytes.
TEST(CIDServerBesideGhostscript, AJapaneseStringThroughAStandardCMapShowsTheSameGlyphBoxes) {
  QS_REQUIRE_TOOL("gs");
  const std::string cmapPath = PopplerCMap("90ms-RKSJ-H");
  QS_REQUIRE(HaveFile(cmapPath), "poppler-data");
  const std::string bytes = "\x41\x93\xfa\x96\x7b\xb1\x8c\xea";

  CMapLookup cmap;
  ASSERT_EQ(cmap.Parse(ReadFileBytes(cmapPath)), 0);
  const std::vector<int> cids = cmap.Map(bytes);
  ASSERT_EQ(cids.size(), 5u);
  EXPECT_EQ(cids[0], 264);   // 'A': <20> <7d> 231
  EXPECT_EQ(cids[1], 3284);  // 0x93fa: <9380> <93fc> 3162
  EXPECT_EQ(cids[3], 343);   // 0xb1: <a0> <df> 326
  for (int cid : cids) EXPECT_GT(cid, 0);
  const std::vector<int> distinct = [&] {
    std::vector<int> d = cids;
    std::sort(d.begin(), d.end());
    return std::vector<int>(d.begin(), std::unique(d.begin(), d.end()));
  }();
  ASSERT_EQ(distinct.size(), cids.size());

  qstest::TempFolder dir("fscidgs");
  const std::string font = JapanCIDFont("Test-Japan1", cids);
  dir.Write("Test-Japan1", font);

  // Ours: the CIDs two bytes each through the CID server.
  std::vector<unsigned char> ours((size_t)kRowBytes * kHeight);
  {
    QSAtomTableInit();
    FSMemSettings settings{nullptr, nullptr, 400000, 100000, 32736};
    FSSetGlyphSink(&settings);
    fontdirtest::Dir cidDir(dir.dir(), &fontdirtest::kPlainProcs);
    FSCIDAddFontDirectory(&cidDir.rec, cidDir.path, FSCIDReadChunk);
    FSCIDHostRecord host{};
    host.writeSegment = TTWriteSeg;
    host.subPixelMode = 1;
    ASSERT_EQ(FSCIDRegister(&host, nullptr), 1);
    FSMgrInitialize();
    const FSFontID id = FSfindfont("Test-Japan1", nullptr);
    std::string twoBytes;
    for (int cid : cids) twoBytes += {(char)(cid >> 8), (char)cid};
    QSInt32 shown = 0;
    if (id != FSNoFont) {
      QSInt16 rect[4] = {0, 0, kWidth, kHeight};
      FSBitmapSink *sink = FSBitmapSinkCreate(rect, kRowBytes, ours.data());
      const QSFixed matrix[6] = {kPpem << 16, 0, 0, -(kPpem << 16), kPenX << 16, kPenY << 16};
      QSFixed dx = 0, dy = 0;
      FSShowRec rec = fontdirtest::ShowRec(id, matrix, &dx, &dy);
      rec.target = sink;
      shown = FSshow(reinterpret_cast<const unsigned char *>(twoBytes.data()), (QSInt32)twoBytes.size(), &rec);
      FSBitmapSinkDestroy(sink);
      EXPECT_NEAR(dx, (5 * kPpem) << 16, 4000);
    }
    FSMgrShutdown();
    const FSMemSettings none{};
    FSSetGlyphSink(&none);
    ASSERT_NE(id, FSNoFont);
    ASSERT_EQ(shown, 1);
  }

  // Ghostscript: the same CIDFont as a resource, the string's own bytes
  // through its own copy of the CMap.
  std::string hex;
  for (unsigned char c : bytes) {
    const char *digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  dir.Write("t.ps", font +
                        "/Test-Japan1-90ms /90ms-RKSJ-H [/Test-Japan1 /CIDFont findresource] composefont pop\n"
                        "/Test-Japan1-90ms findfont " +
                        std::to_string(kPpem) + " scalefont setfont " + std::to_string(kPenX) + " " +
                        std::to_string(kHeight - kPenY) + " moveto <" + hex + "> show showpage\n");
  const std::string pbm = dir / "t.pbm";
  bool ok = false;
  const std::string log = RunTool(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -g" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
          " -r72 -dGraphicsAlphaBits=1 -dTextAlphaBits=1 -sOutputFile=" + qstest::ShellQuote(pbm) + " " +
          qstest::ShellQuote(dir / "t.ps") + " 2>&1",
      &ok);
  ASSERT_TRUE(ok) << log;
  const std::string img = ReadFileBytes(pbm);
  ASSERT_GE(img.size(), (size_t)kRowBytes * kHeight);
  const unsigned char *theirs =
      reinterpret_cast<const unsigned char *>(img.data()) + img.size() - (size_t)kRowBytes * kHeight;

  const auto ourBoxes = InkBoxes(ours.data(), kWidth, kHeight, kRowBytes);
  const auto gsBoxes = InkBoxes(theirs, kWidth, kHeight, kRowBytes);
  ASSERT_EQ(gsBoxes.size(), cids.size()) << log;
  ASSERT_EQ(ourBoxes.size(), gsBoxes.size());
  for (size_t i = 0; i < gsBoxes.size(); ++i) {
    SCOPED_TRACE("glyph " + std::to_string(i) + " CID " + std::to_string(cids[i]));
    // Where the box should be: 40 pixels an em, one em a glyph.
    const Box b = BoxOf((int)i);
    EXPECT_NEAR(gsBoxes[i][0], kPenX + (int)i * kPpem + b.x * kPpem / 1000, 1);
    EXPECT_NEAR(gsBoxes[i][3], kPenY - 1 - b.y * kPpem / 1000, 1);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(ourBoxes[i][k], gsBoxes[i][k], 1) << k;
  }
}

#endif

}  // namespace
