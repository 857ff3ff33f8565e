// The GDI glyph sink: the combiners against a pixel-by-pixel reference, the
// band-versus-direct threshold, masks that do not lie in the band, and
// strings shown through the sink drawn as the bitmap road draws them (into
// a canvas that does what the blits do natively, into a memory DC of the
// system under Windows).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "docfont_test_util.h"
#include "fs_server.h"
#include "fs_t1server_util.h"
#include "fontsys_test_util.h"
#include "gdi_sink.h"
#include "pd_fontsys.h"
#include "pd_glyph_render.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

#ifdef _WIN32
#include <windows.h>

#include "dev_device.h"
#include "gport_gdi.h"
#include "pd_page_content.h"
#include "qs_test_pdf.h"
#endif

namespace {

// Bits run from the most significant end of each byte, so x = 10 is byte 1, mask 0x20. Nothing
// checks the range; callers keep x and y inside the buffer.
bool MaskBit(const std::vector<unsigned char> &bits, QSInt32 rowBytes, QSInt32 x, QSInt32 y) {
  return (bits[(size_t)y * (size_t)rowBytes + (size_t)(x >> 3)] & (0x80 >> (x & 7))) != 0;
}

// Every shift, widths across word ends, masks at the band's right edge and
// last row, and padding bits past the width that must not ink.
TEST(GDISinkCombine, InkClearsExactlyTheBandPixelsUnderIt) {
  // The fixed seed gives the same masks and bands on each run, so a failure can be repeated.
  std::mt19937 random(7);
  struct Case {
    QSInt32 bandRowBytes, bandRows, x, y, width, height;
  };
  std::vector<Case> cases;
  // For shift 3 the mask covers columns 19 to 34 and so crosses the word boundary at 32. Even
  // shift 15 ends at column 58 of the band's 64, so these cases test shifting alone and not
  // clipping.
  for (QSInt32 s = 0; s < 16; ++s) cases.push_back({8, 6, 16 + s, 1, 13 + s, 4});
  cases.push_back({4, 3, 16, 0, 16, 3});  // the last word of the row, shift 0
  cases.push_back({4, 3, 17, 1, 15, 2});  // the carry word would pass the row
  cases.push_back({4, 3, 3, 2, 29, 5});   // rows past the band are left out
  cases.push_back({4, 3, 20, 0, 20, 2});  // and columns past it
  cases.push_back({6, 2, 40, 0, 1, 1});   // one pixel
  // A row of 250 bytes holds 2000 pixels: 1995 + 5 ends exactly at the right edge, and row 19 is
  // the last of the 20.
  cases.push_back({250, 20, 1995, 19, 5, 1});
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " w " << c.width << " h " << c.height);
    const QSInt32 maskRow = ((c.width + 15) / 16) * 2 + 2;  // a spare word of junk per row
    std::vector<unsigned char> mask((size_t)maskRow * (size_t)c.height);
    // The random fill reaches the padding bits and the spare word too, so a combiner that reads
    // past the width would clear pixels the reference keeps.
    for (unsigned char &b : mask) b = (unsigned char)random();
    std::vector<unsigned char> band((size_t)c.bandRowBytes * (size_t)c.bandRows);
    // Or-ing in 0x11 leaves at least two set bits in every byte, so there is something to clear
    // everywhere, while the random zero bits show whether cleared pixels stay clear.
    for (unsigned char &b : band) b = (unsigned char)(random() | 0x11);
    const std::vector<unsigned char> before = band;
    GDISinkCombine(band.data(), c.bandRowBytes, c.bandRows, c.x, c.y, mask.data(), maskRow, c.width, c.height);
    for (QSInt32 y = 0; y < c.bandRows; ++y)
      for (QSInt32 x = 0; x < c.bandRowBytes * 8; ++x) {
        const QSInt32 mx = x - c.x, my = y - c.y;
        // The range tests come before MaskBit and short-circuit it, which keeps the reference from
        // reading outside the mask when the band pixel is not under it.
        const bool ink = mx >= 0 && mx < c.width && my >= 0 && my < c.height && MaskBit(mask, maskRow, mx, my);
        // Pixels without ink are compared with the copy taken before the call, so a stray change
        // elsewhere in the band fails as well as a missed one.
        const bool expected = ink ? false : MaskBit(before, c.bandRowBytes, x, y);
        ASSERT_EQ(MaskBit(band, c.bandRowBytes, x, y), expected) << "band pixel " << x << ", " << y;
      }
  }
}

// With target kind 0 a clip does not matter. With kind 1 the result is 3 for a clip, 2 when the
// fourth argument is 0, and 1 when neither stands in the way.
TEST(GDISinkDrawTest, OnlyUnclippedFilledDeviceShowsDraw) {
  const QSInt16 clip[4] = {0, 0, 10, 10};
  EXPECT_EQ(GDISinkDrawTest(nullptr, 0, clip, 0, 0, nullptr), 1) << "bitmaps always";
  EXPECT_EQ(GDISinkDrawTest(nullptr, 1, clip, 1, 1, nullptr), 3);
  EXPECT_EQ(GDISinkDrawTest(nullptr, 1, nullptr, 0, 1, nullptr), 2);
  EXPECT_EQ(GDISinkDrawTest(nullptr, 1, nullptr, 1, 2, nullptr), 1);
}

// The settings are read back from the server after the install, so this checks what the server
// holds and not just the return value.
TEST(GDISinkInstall, HandsTheServerTheSinkAndItsMemory) {
  EXPECT_EQ(GDISinkInstall(), 1);
  const FSMemSettings *s = FSGetMemSettings();
  EXPECT_EQ(s->sink, GDISinkProcs());
  EXPECT_EQ(s->drawTest, &GDISinkDrawTest);
  EXPECT_EQ(s->glyphBytes, 307200);
  EXPECT_EQ(s->charstringBytes, 204800);
  EXPECT_EQ(s->scratchSize, 12288);
  // A set band bit means no ink, because combining clears bits; an idle band must therefore be all
  // ones before the first glyph.
  for (int i = 0; i < GDISinkBandBytes; ++i) ASSERT_EQ(GDISinkBand()[i], 0xFF);
  // The server's sink setting outlives the test, so value-initialised settings with null
  // procedures replace it for whatever runs next.
  const FSMemSettings none{};
  FSSetGlyphSink(&none);
}

// ---- Blits into a canvas of one byte a pixel (1 ink) ----

struct Canvas {
  QSInt32 width = 0, height = 0;
  std::vector<unsigned char> px;
  struct Blit {
    QSInt32 x, y, width, height, rowBytes;
    bool direct;
  };
  // Every call is kept in order with the size it was asked for, before any cutting to the canvas,
  // so tests can check the rectangles themselves.
  std::vector<Blit> blits;
  Canvas(QSInt32 w, QSInt32 h) : width(w), height(h), px((size_t)w * (size_t)h, 0) {}
  // Reads without a range check: x and y must lie on the canvas.
  bool Ink(QSInt32 x, QSInt32 y) const { return px[(size_t)y * (size_t)width + (size_t)x] != 0; }
  // Each comparison adds 0 or 1, giving the number of direct blits for true and of band blits for
  // false.
  int Count(bool direct) const {
    int n = 0;
    for (const Blit &b : blits) n += b.direct == direct;
    return n;
  }
};

// SRCAND paints black where the band bit is 0; the direct operation paints
// the black brush where the mask bit is 1.
void CanvasBlit(void *dc, QSInt32 x, QSInt32 y, QSInt32 width, QSInt32 height, const unsigned char *bits, QSInt32 srcX,
                QSInt32 srcY, QSInt32 rowBytes, bool direct) {
  // The pointer is the Canvas that the test passed as the batch's target.
  auto *c = static_cast<Canvas *>(dc);
  c->blits.push_back({x, y, width, height, rowBytes, direct});
  for (QSInt32 r = 0; r < height; ++r)
    for (QSInt32 col = 0; col < width; ++col) {
      const QSInt32 sx = srcX + col, sy = srcY + r;
      const bool bit = (bits[(size_t)sy * (size_t)rowBytes + (size_t)(sx >> 3)] & (0x80 >> (sx & 7))) != 0;
      const QSInt32 dx = x + col, dy = y + r;
      // Pixels are set and never cleared, so a later blit cannot erase earlier ink, just as SRCAND
      // and the black brush cannot lighten a page. Pixels off the canvas are dropped, as a DC
      // would drop them.
      if ((direct ? bit : !bit) && dx >= 0 && dy >= 0 && dx < c->width && dy < c->height)
        c->px[(size_t)dy * (size_t)c->width + (size_t)dx] = 1;
    }
}

class GDISinkBatches : public testing::Test {
 protected:
  // Installed as start-up installs it: the band starts filled.
  void SetUp() override {
    ASSERT_EQ(GDISinkInstall(), 1);
    // The previous procedure is kept so that TearDown can put it back; the blit procedure is
    // shared by all users of the sink.
    before_ = GDISinkSetBlitProc(CanvasBlit);
  }
  void TearDown() override {
    GDISinkSetBlitProc(before_);
    const FSMemSettings none{};
    FSSetGlyphSink(&none);
  }
  // The box is half open: x1 and y1 are one past the last column and row. The canvas is held by
  // address and must live until endBatch.
  void Begin(Canvas &c, QSInt32 x0, QSInt32 y0, QSInt32 x1, QSInt32 y1) {
    const QSInt32 bounds[4] = {x0, y0, x1, y1};
    GDISinkProcs()->beginBatch(&c, bounds, nullptr, nullptr, nullptr, nullptr);
  }
  // A w x h mask all ink.
  static std::vector<unsigned char> Solid(QSInt32 w, QSInt32 h, QSInt32 *rowBytes) {
    *rowBytes = ((w + 15) / 16) * 2;
    // Starting from zero keeps the padding bits empty. Rows are whole 16-bit words, so a width of
    // 17 takes 4 bytes and its last pixel is the top bit of the second word.
    std::vector<unsigned char> bits((size_t)*rowBytes * (size_t)h, 0);
    for (QSInt32 y = 0; y < h; ++y)
      for (QSInt32 x = 0; x < w; ++x)
        bits[(size_t)y * (size_t)*rowBytes + (size_t)(x >> 3)] |= (unsigned char)(0x80 >> (x & 7));
    return bits;
  }
  GDISinkBlitProc before_ = nullptr;
};

// The band is used when the box's row bytes do not exceed 16384 divided by rows + 1. For 48 x 300
// that is 6 against 16384 / 301 = 54, so it fits although it is tall; for 144 x 1000 it is 18
// against 16, so it does not.
TEST_F(GDISinkBatches, TheBandIsUsedWhileTheBoxFitsSixteenKilobytes) {
  struct Case {
    QSInt32 width, height;
    bool direct;
    QSInt32 rowBytes;
  };
  // 2000 wide: 250 row bytes; 20 rows (21 with the spare): 16384 / 21 = 780;
  // 100 rows: 16384 / 101 = 162. 144 wide: 18 row bytes; 16384 / 1001 = 16.
  const Case cases[] = {{2000, 20, false, 250}, {2000, 100, true, 250}, {48, 300, false, 6}, {144, 1000, true, 18}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // The box starts at 10, 10 and the canvas is 20 larger each way, which leaves a margin of 10
    // where stray ink would land.
    Canvas canvas(c.width + 20, c.height + 20);
    Begin(canvas, 10, 10, 10 + c.width, 10 + c.height);
    // The state is read before any mask arrives: the choice of road depends on the bounds alone.
    EXPECT_EQ(GDISinkBatchState()->direct, c.direct);
    EXPECT_EQ(GDISinkBatchState()->rowBytes, c.rowBytes);
    QSInt32 rb = 0;
    const std::vector<unsigned char> glyph = Solid(5, 7, &rb);
    GDISinkProcs()->drawMask(&canvas, 12, 13, 5, 7, glyph.data(), 0, 0, rb, nullptr);
    GDISinkProcs()->drawMask(&canvas, 30, 15, 5, 7, glyph.data(), 0, 0, rb, nullptr);
    // Counted before endBatch, since that is where the roads differ: direct masks have already
    // reached the canvas, while band masks are still held back.
    EXPECT_EQ(canvas.Count(true), c.direct ? 2 : 0) << "masks blitted at once";
    GDISinkProcs()->endBatch(&canvas);
    ASSERT_EQ(canvas.Count(false), c.direct ? 0 : 1) << "one band blit at the end";
    if (!c.direct) {
      // The band goes out as the whole box, not as the smaller area that the two glyphs cover.
      const Canvas::Blit &b = canvas.blits.back();
      EXPECT_EQ(b.x, 10);
      EXPECT_EQ(b.y, 10);
      EXPECT_EQ(b.width, c.width);
      EXPECT_EQ(b.height, c.height);
      EXPECT_EQ(b.rowBytes, c.rowBytes);
    }
    // These are corners of the solid 5 x 7 masks: 12 + 4 and 13 + 6 give 16, 19 for the first, 30
    // + 4 and 15 + 6 give 34, 21 for the second. Both roads must put them at the same places.
    EXPECT_TRUE(canvas.Ink(12, 13) && canvas.Ink(16, 19) && canvas.Ink(34, 21));
    EXPECT_FALSE(canvas.Ink(17, 13) || canvas.Ink(12, 20) || canvas.Ink(11, 13));
  }
  for (int i = 0; i < GDISinkBandBytes; ++i) ASSERT_EQ(GDISinkBand()[i], 0xFF) << "refilled after the blit";
}

TEST_F(GDISinkBatches, OverlappingGlyphsBothShowAndAnEmptyBatchBlitsNothing) {
  Canvas canvas(64, 32);
  // A batch that receives no mask must not send its untouched band out.
  Begin(canvas, 0, 0, 64, 32);
  GDISinkProcs()->endBatch(&canvas);
  EXPECT_TRUE(canvas.blits.empty());

  Begin(canvas, 3, 2, 40, 30);
  QSInt32 rb = 0;
  const std::vector<unsigned char> glyph = Solid(10, 10, &rb);
  GDISinkProcs()->drawMask(&canvas, 5, 4, 10, 10, glyph.data(), 0, 0, rb, nullptr);
  // Placed five right and five down from the first, so the squares share columns 10 to 14 and rows
  // 9 to 13.
  GDISinkProcs()->drawMask(&canvas, 10, 9, 10, 10, glyph.data(), 0, 0, rb, nullptr);
  GDISinkProcs()->endBatch(&canvas);
  int ink = 0;
  for (unsigned char p : canvas.px) ink += p;
  // The 25 shared pixels count once. A band that toggled bits instead of clearing them would give
  // 150, and one that overwrote the first glyph would also fall short of 175.
  EXPECT_EQ(ink, 100 + 100 - 25);
}

// The engine's bounds end past the last pixel: a glyph in the batch's last
// row and column keeps them.
TEST_F(GDISinkBatches, TheLastRowAndColumnOfAGlyphAreDrawn) {
  Canvas canvas(80, 40);
  QSInt32 rb = 0;
  const std::vector<unsigned char> glyph = Solid(17, 9, &rb);
  // The box is exactly the glyph's size: 20 + 17 = 37 and 10 + 9 = 19, so the glyph's last pixel
  // is 36, 18. Its 17th column is the first bit of a new word.
  Begin(canvas, 20, 10, 37, 19);
  GDISinkProcs()->drawMask(&canvas, 20, 10, 17, 9, glyph.data(), 0, 0, rb, nullptr);
  GDISinkProcs()->endBatch(&canvas);
  EXPECT_TRUE(canvas.Ink(36, 18));
  EXPECT_TRUE(canvas.Ink(20, 10));
  EXPECT_FALSE(canvas.Ink(37, 18));
  EXPECT_FALSE(canvas.Ink(36, 19));
}

// A mask outside the batch's box (before its origin, or past the band) is
// blitted where it stands: not moved, and not written past the band.
TEST_F(GDISinkBatches, MasksOutsideTheBandAreBlittedWhereTheyStand) {
  Canvas canvas(400, 120);
  QSInt32 rb = 0;
  const std::vector<unsigned char> glyph = Solid(40, 30, &rb);
  // The box is 50 x 10 pixels, and each of the three masks leaves it in another way.
  Begin(canvas, 50, 50, 100, 60);
  GDISinkProcs()->drawMask(&canvas, 20, 40, 40, 30, glyph.data(), 0, 0, rb, nullptr);   // before the origin
  GDISinkProcs()->drawMask(&canvas, 300, 55, 40, 30, glyph.data(), 0, 0, rb, nullptr);  // past the band
  // Columns 60 to 99 fit the box, but rows 52 to 81 run past its end at 60; the mask must be drawn
  // whole and not cut at the box.
  GDISinkProcs()->drawMask(&canvas, 60, 52, 40, 30, glyph.data(), 0, 0, rb, nullptr);   // below its rows
  // Checked before endBatch: the masks are blitted as they come although the batch itself chose
  // the band.
  EXPECT_EQ(canvas.Count(true), 3);
  GDISinkProcs()->endBatch(&canvas);
  EXPECT_TRUE(canvas.Ink(20, 40) && canvas.Ink(59, 69));
  EXPECT_FALSE(canvas.Ink(19, 40) || canvas.Ink(60, 39));
  EXPECT_TRUE(canvas.Ink(300, 55) && canvas.Ink(339, 84));
  EXPECT_TRUE(canvas.Ink(60, 52) && canvas.Ink(99, 81));
  // Still all ones, so no part of the three masks was left in the band to show up in a later
  // batch.
  for (int i = 0; i < GDISinkBandBytes; ++i) ASSERT_EQ(GDISinkBand()[i], 0xFF);
}

// ---- Strings through the font server: the sink against the bitmap road ----

#ifdef _WIN32
// A white 32-bit memory DC of the system.
struct Target {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  // The bitmap the DC held at creation; it has to be selected again before the DIB can be deleted.
  HGDIOBJ before = nullptr;
  uint32_t *pixels = nullptr;
  QSInt32 width, height;
  Target(QSInt32 w, QSInt32 h) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, so row 0 is the top row and Ink can index by y
    // directly.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels = static_cast<uint32_t *>(bits);
    if (dc && bitmap) {
      before = SelectObject(dc, bitmap);
      // The background must be white: SRCAND can darken pixels but not lighten them, so ink would
      // not show on a zeroed DIB.
      std::memset(pixels, 0xFF, (size_t)w * (size_t)h * 4);
    }
  }
  ~Target() {
    // GDI does not delete a bitmap that is selected into a DC, hence the order: reselect the old
    // one, delete the DIB, then delete the DC.
    if (before) SelectObject(dc, before);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
  }
  bool ready() const { return dc && bitmap && pixels; }
  void *device() { return dc; }
  bool Ink(QSInt32 x, QSInt32 y) {
    // GDI may queue drawing calls, and the pixels are read here behind its back, so the queue is
    // flushed first.
    GdiFlush();
    // The top byte of a 32-bit pixel carries no colour in GDI and is masked off before the
    // comparison with black.
    return (pixels[(size_t)y * (size_t)width + (size_t)x] & 0xFFFFFF) == 0;
  }
};
struct BlitCount {
  int band = 0, direct = 0;
};
// Global because the blit procedure is a plain function pointer with no room for a counter; each
// use resets it first.
BlitCount gCount;
void CountingBlit(void *dc, QSInt32 x, QSInt32 y, QSInt32 width, QSInt32 height, const unsigned char *bits,
                  QSInt32 srcX, QSInt32 srcY, QSInt32 rowBytes, bool direct) {
  ++(direct ? gCount.direct : gCount.band);
  // Passes the call on to the real blit, so counting does not change what is drawn.
  GDISinkBlit(dc, x, y, width, height, bits, srcX, srcY, rowBytes, direct);
}
#else
struct Target {
  Canvas canvas;
  Target(QSInt32 w, QSInt32 h) : canvas(w, h) {}
  bool ready() const { return true; }
  // Gives the address that CanvasBlit casts back to a Canvas, so the tests can treat both kinds of
  // Target alike.
  void *device() { return &canvas; }
  bool Ink(QSInt32 x, QSInt32 y) const { return canvas.Ink(x, y); }
};
#endif

// Returns an empty string when a font could not be copied; callers assert on that. The Windows
// folder is static, so it is made once and stays for later tests, and overwriting lets a second
// call succeed.
std::string FontsFolderForShows() {
#ifdef _WIN32
  // The server finds fonts by file name: the program's Helvetica and
  // ZapfDingbats (the font it requires) under their font names.
  static qstest::TempFolder folder("sinkfonts");
  const std::filesystem::path from = fontsystest::ProgramDir() + "/FONTS";
  std::error_code e1, e2;
  std::filesystem::copy_file(from / "hv______.pfb", folder / "Helvetica.pfb",
                             std::filesystem::copy_options::overwrite_existing, e1);
  std::filesystem::copy_file(from / "zd______.pfb", folder / "ZapfDingbats.pfb",
                             std::filesystem::copy_options::overwrite_existing, e2);
  return e1 || e2 ? std::string() : folder.dir();
#else
  return fontdirtest::FontsFolder();
#endif
}

// Each string is shown twice with the same record, first into a bitmap and then onto a device, and
// the two results are compared pixel by pixel.
TEST(GDISinkShows, StringsOnTheDeviceEqualTheBitmapRoad) {
#ifndef _WIN32
  QS_REQUIRE_TOOL("python3");
#endif
  const std::string folder = FontsFolderForShows();
  ASSERT_FALSE(folder.empty());
  fontdirtest::T1Session session(folder);
  ASSERT_EQ(session.registered, 1) << session.missing;
  const FSMemSettings sink{GDISinkProcs(), GDISinkDrawTest, 4000000, 400000, 32736};
  FSSetGlyphSink(&sink);
  const FSFontID id = FSfindfont("Helvetica", nullptr);
  ASSERT_NE(id, FSNoFont);
  struct Case {
    const char *label;
    const char *text;
    QSInt32 size, width, height;
    bool direct;
  };
  // Small text fits the band; the large string's box (about 1200 x 200
  // pixels) does not, so each glyph is blitted by itself.
  const Case cases[] = {{"band", "Glyphs, in one band!", 24, 300, 40, false},
                        {"direct", "WAVE sink", 200, 1300, 260, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Rows are rounded up to 32 bits: a width of 300 gives 331 / 32 = 10 words, or 40 bytes.
    const QSInt32 rowBytes = ((c.width + 31) / 32) * 4;
    std::vector<unsigned char> bits((size_t)rowBytes * (size_t)c.height, 0);
    const QSInt16 rect[4] = {0, 0, (QSInt16)c.width, (QSInt16)c.height};
    // Values are 16.16 fixed point. The vertical scale is negative because device rows count
    // downwards, and the baseline sits at three quarters of the height: row 30 of 40, row 195 of
    // 260.
    const QSFixed matrix[6] = {c.size << 16, 0, 0, -(c.size << 16), 3 << 16, (c.height * 3 / 4) << 16};
    const auto *text = reinterpret_cast<const unsigned char *>(c.text);
    const QSInt32 n = (QSInt32)std::strlen(c.text);
    QSFixed dx = 0, dy = 0;
    FSShowRec rec = fontdirtest::ShowRec(id, matrix, &dx, &dy);
    rec.fill = 1;
    rec.colorSpace = 1;
    rec.instanceStep = rec.instanceStep2 = 1;
    FSBitmapSink *bitmap = FSBitmapSinkCreate(rect, rowBytes, bits.data());
    ASSERT_NE(bitmap, nullptr);
    rec.target = bitmap;
    EXPECT_EQ(FSxyshow(text, nullptr, n, &rec), 1);
    // The pixels are in the bits vector, so they can still be compared after the bitmap sink is
    // gone.
    FSBitmapSinkDestroy(bitmap);

    Target device(c.width, c.height);
    ASSERT_TRUE(device.ready());
#ifdef _WIN32
    gCount = BlitCount{};
    const GDISinkBlitProc before = GDISinkSetBlitProc(CountingBlit);
#else
    const GDISinkBlitProc before = GDISinkSetBlitProc(CanvasBlit);
#endif
    rec.target = device.device();
    // Only the target and its kind change from the first show, so a differing pixel must come from
    // the road taken.
    rec.targetKind = 1;
    EXPECT_EQ(FSxyshow(text, nullptr, n, &rec), 1);
    GDISinkSetBlitProc(before);
#ifdef _WIN32
    const int band = gCount.band, direct = gCount.direct;
#else
    const int band = device.canvas.Count(false), direct = device.canvas.Count(true);
#endif
    // Together with the next check this demands that just the expected road was used; a fallback
    // to the other one would fail even if the pixels matched.
    EXPECT_EQ(band > 0, !c.direct);
    EXPECT_EQ(direct > 0, c.direct);
    int ink = 0, differ = 0;
    for (QSInt32 y = 0; y < c.height; ++y)
      for (QSInt32 x = 0; x < c.width; ++x) {
        const bool fromBitmap = MaskBit(bits, rowBytes, x, y);
        ink += fromBitmap;
        differ += fromBitmap != device.Ink(x, y);
      }
    // Two blank results would also be equal, so a minimum of ink is required: 24 * 20 = 480 pixels
    // for the band string.
    EXPECT_GT(ink, c.size * n) << "the string has ink";
    EXPECT_EQ(differ, 0);
  }
  // A show with a clip draws nothing through this sink.
  Target clipped(300, 40);
  // The clip covers the whole target and would cut nothing off, so the show is declined for having
  // a clip at all.
  QSInt16 clip[4] = {0, 0, 300, 40};
  const QSFixed matrix[6] = {24 << 16, 0, 0, -(24 << 16), 3 << 16, 30 << 16};
  QSFixed dx = 0, dy = 0;
  FSShowRec rec = fontdirtest::ShowRec(id, matrix, &dx, &dy);
  rec.clip = clip;
  rec.fill = 1;
  rec.target = clipped.device();
  rec.targetKind = 1;
  rec.instanceStep = rec.instanceStep2 = 1;
  EXPECT_EQ(FSxyshow(reinterpret_cast<const unsigned char *>("clip"), nullptr, 4, &rec), 0);
  const FSMemSettings none{};
  FSSetGlyphSink(&none);
#ifdef _WIN32
  GDISinkReleaseMemoryContext();
#endif
}

// ---- Page content's device slot over a document font ----

class SinkRenderer : public docfonttest::DocFonts {
 protected:
  void SetUp() override {
#ifndef _WIN32
    QS_REQUIRE_TOOL("python3");
#endif
    DocFonts::SetUp();
    // Set after the base set-up, because TearDown runs even when the tool check skips the test;
    // without the flag it would take down what was never set up.
    started_ = true;
    const std::string folder = FontsFolderForShows();
    ASSERT_FALSE(folder.empty());
    session_ = std::make_unique<fontdirtest::T1Session>(folder);
    ASSERT_EQ(session_->registered, 1) << session_->missing;
    // The old reader is kept for TearDown to restore.
    previous_ = FSRgstSubstRequestReader(PDFontReadSubstRequest);
    const FSMemSettings sink{GDISinkProcs(), GDISinkDrawTest, 4000000, 400000, 32736};
    FSSetGlyphSink(&sink);
    PDGlyphRendererRegister();
  }
  void TearDown() override {
    if (!started_) return;
    // Documents are released before the font matcher shuts down, and the server session ends
    // before the base class cleans up.
    PDGlyphRendererWithdraw();
    ReleaseDocs();
    PDFontMatcherShutdown();
    FSRgstSubstRequestReader(previous_);
    session_.reset();
    DocFonts::TearDown();
#ifdef _WIN32
    GDISinkReleaseMemoryContext();
#endif
  }
  bool started_ = false;
  // Held by pointer so that TearDown decides when the session ends, instead of leaving it to the
  // fixture's destructor.
  std::unique_ptr<fontdirtest::T1Session> session_;
  FSSubstRequestReader previous_ = nullptr;
};

TEST_F(SinkRenderer, TheDeviceSlotDrawsWhatTheBitmapSlotDraws) {
  if (IsSkipped() || HasFatalFailure()) return;
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  ASSERT_NE(doc, nullptr);
  PDFont font = Font(doc, 1);
  ASSERT_NE(font, nullptr);
  const PDGlyphRendererProcs *procs = PDGetGlyphRendererProcs();
  ASSERT_NE(procs->showGlyphsOnDevice, nullptr);
  constexpr QSInt32 W = 320, H = 48;
  const std::string text = "Device road, glyphs!";
  const auto *codes = reinterpret_cast<const unsigned char *>(text.data());
  const QSInt32 n = (QSInt32)text.size();
  // Scale 24 with the y axis flipped, and the baseline starting at pixel 4, 34 of the 320 x 48
  // target.
  const QSFixedMatrix m{24 << 16, 0, 0, -(24 << 16), 4 << 16, 34 << 16};
  const QSFixedRect textBox{0, 0x10000, 0x10000, -0x8000};
  static const QSFixed kBlack[4] = {0, 0, 0, 0};

  // A renderer without a device still fills bitmaps, which gives the reference image here.
  PDGlyphRendererRec *bitmapOnly = PDGlyphRendererCreateNoDevice();
  const QSInt32 rowBytes = ((W + 31) / 32) * 4;
  std::vector<unsigned char> bits((size_t)rowBytes * H, 0);
  const QSDevRect box{0, 0, W, H};
  ASSERT_EQ(procs->showGlyphsToBitmap(bitmapOnly, bits.data(), &box, rowBytes, font, codes, n, &m, &textBox, nullptr),
            1);
  EXPECT_EQ(procs->showGlyphsOnDevice(bitmapOnly, font, codes, n, &m, &textBox, 0, 0, 0, nullptr, 0, nullptr, 1,
                                      QSAtom_DeviceGray, kBlack),
            0)
      << "a renderer without a device declines";
  PDGlyphRendererDestroy(bitmapOnly);

  Target device(W, H);
  ASSERT_TRUE(device.ready());
#ifndef _WIN32
  const GDISinkBlitProc before = GDISinkSetBlitProc(CanvasBlit);
#endif
  PDGlyphRendererRec *r = PDGlyphRendererCreate(device.device());
  ASSERT_NE(r, nullptr);
  // Full red in 16.16. The argument before the colour space is 0 in this call and 1 in the black
  // ones.
  const QSFixed red[3] = {0x10000, 0, 0};
  EXPECT_EQ(procs->showGlyphsOnDevice(r, font, codes, n, &m, &textBox, 0, 0, 0, nullptr, 0, nullptr, 0,
                                      QSAtom_DeviceRGB, red),
            0)
      << "glyphs of another colour than black are not this sink's";
  // Unlike a clip over the whole target, this one would cut the text in half; the slot must
  // decline and leave the run to its caller.
  const QSDevRect clip{0, 0, W / 2, H};
  EXPECT_EQ(procs->showGlyphsOnDevice(r, font, codes, n, &m, &textBox, 0, 0, 0, nullptr, 1, &clip, 1, QSAtom_DeviceGray,
                                      kBlack),
            0)
      << "nor clipped ones";
  // The same renderer accepts the run once it is black and unclipped, so the refusals before it
  // left it usable.
  EXPECT_EQ(procs->showGlyphsOnDevice(r, font, codes, n, &m, &textBox, 0, 0, 0, nullptr, 0, nullptr, 1,
                                      QSAtom_DeviceGray, kBlack),
            1);
  PDGlyphRendererDestroy(r);
#ifndef _WIN32
  GDISinkSetBlitProc(before);
#endif
  int ink = 0, differ = 0;
  for (QSInt32 y = 0; y < H; ++y)
    for (QSInt32 x = 0; x < W; ++x) {
      const bool fromBitmap = MaskBit(bits, rowBytes, x, y);
      ink += fromBitmap;
      differ += fromBitmap != device.Ink(x, y);
    }
  EXPECT_GT(ink, 24 * n);
  EXPECT_EQ(differ, 0);
}

#ifdef _WIN32
void *QSCALL HeapAllocate(size_t size, void *) { return std::malloc(size); }
void QSCALL HeapFree(void *block, void *) { std::free(block); }
const GPortAllocator kHeap = {HeapAllocate, HeapFree, nullptr};
// Code 0 lends the DC through the slot. Other codes do nothing, as the DC belongs to the Target,
// which deletes it.
void QSCALL LendDC(QSInt32 code, void *, void **slot, void *dc) {
  if (code == 0) *slot = dc;
}

// A page of black text drawn through the GDI port on a memory DC: with a
// renderer made for that DC the glyphs go through the sink, with one
// without a device they come as masks; the pixels are the same. Both lines'
// glyph boxes (the font's box along the run) lie inside the DC, which
// unclipped runs need to reach the sink.
TEST_F(SinkRenderer, APageOfTextOnAGdiPortGoesThroughTheSink) {
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(DevLibraryStart());
  // The baselines are at 46 and 46 - 24 = 22 in page space, which the doubled, flipped matrix puts
  // at rows 48 and 96 of 140. The array in the second line is still one run.
  const std::string content = "BT /F1 20 Tf 10 46 Td (Sink page) Tj 0 -24 Td [(Tw) 80 (o lines)] TJ ET";
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 150 70] /Contents 4 0 R "
          "/Resources << /Font << /F1 5 0 R >> >> >>");
  pdf.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  pdf.Add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  PDDoc doc = OpenFile(dir_.Write("sinkpage.pdf", pdf.Build()));
  ASSERT_NE(doc, nullptr);
  PDPage page = PDDocAcquirePage(doc, 0);
  ASSERT_NE(page, nullptr);
  pages_.push_back(page);
  constexpr int W = 300, H = 140;
  // Draws the page once on the given target. It uses EXPECT so that a failed check still reaches
  // the restoring and destroying calls below.
  auto draw = [&](bool onDevice, Target &target) {
    GPort *port = GPortGdiCreate(nullptr, &kHeap);
    EXPECT_NE(port, nullptr);
    if (!port) return;
    GPortGdiSetDCAccess(port, LendDC, target.device());
    // Doubles the 150 x 70 page to 300 x 140 and moves its origin to the bottom row, since page y
    // grows upwards.
    const QSFixed pm[6] = {2 << 16, 0, 0, -(2 << 16), 0, H << 16};
    GPortSetMatrix(port, pm, 0);
    PDGlyphRendererRec *r = onDevice ? PDGlyphRendererCreate(target.device()) : PDGlyphRendererCreateNoDevice();
    gCount = BlitCount{};
    const GDISinkBlitProc before = GDISinkSetBlitProc(CountingBlit);
    EXPECT_EQ(docfonttest::Hex(QSTry(
                  [&] { PDPageDrawContentsToDevice(page, port, r, 2 << 16, PDDrawErase, nullptr, nullptr, nullptr); })),
              docfonttest::Hex(0));
    GDISinkSetBlitProc(before);
    EXPECT_FALSE(GPortCheckError(port));
    PDGlyphRendererDestroy(r);
    GPortDestroy(port);
  };
  Target masks(W, H), sink(W, H);
  ASSERT_TRUE(masks.ready() && sink.ready());
  draw(false, masks);
  // Without a device the sink's blit must not be called at all; this proves that the two images
  // come from different roads.
  EXPECT_EQ(gCount.band + gCount.direct, 0);
  draw(true, sink);
  EXPECT_EQ(gCount.band, 2) << "one band for each of the two runs";
  int ink = 0, differ = 0;
  for (QSInt32 y = 0; y < H; ++y)
    for (QSInt32 x = 0; x < W; ++x) {
      ink += masks.Ink(x, y);
      differ += masks.Ink(x, y) != sink.Ink(x, y);
    }
  // Guards against two empty pages passing as equal.
  EXPECT_GT(ink, 400);
  EXPECT_EQ(differ, 0);
  DevLibraryEnd();
}
#endif

}  // namespace
