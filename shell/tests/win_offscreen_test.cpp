// Offscreen bitmaps on Windows: the DIB arithmetic (headers of 1064 and 40
// bytes, rows padded to 4 bytes, bands of at most 32000 bytes), and a
// white offscreen put on the clipboard as CF_DIB once, read in bands.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include "dev_device.h"
#include "qs_error.h"
#include "qs_startup.h"
#include "shell_offscreen.h"

namespace {

TEST(WinOffscreenDib, DepthClassesHeadersRowsAndBands) {
  struct Depth {
    int planesTimesBits, depthClass;
    QSUns32 header;
  };
  // The header is 40 bytes plus 4 for each palette entry: 40 + 4 * 2 = 48 at 1 bit, 40 + 4 * 16 =
  // 104 at 4, 40 + 4 * 256 = 1064 at 8, and no palette at 24. Depths between classes go up to the
  // next one, 2 to 4 and 5 to 8; everything above 8 becomes 24.
  const Depth depths[] = {{0, 1, 48},   {1, 1, 48},   {2, 4, 104},  {4, 4, 104}, {5, 8, 1064},
                          {8, 8, 1064}, {16, 24, 40}, {24, 24, 40}, {32, 24, 40}};
  for (const Depth &d : depths) {
    SCOPED_TRACE(d.planesTimesBits);
    EXPECT_EQ(ShellDepthClass(d.planesTimesBits), d.depthClass);
    EXPECT_EQ(ShellDibHeaderSize(d.depthClass), d.header);
  }
  struct Row {
    int bits;
    QSInt32 width;
    QSUns32 rowBytes;
    QSInt32 band;
  };
  // 100 pixels of 1 bit need 13 bytes, padded to 16. A band takes the whole rows that fit, 32000 /
  // 300 = 106, but at least one, even where a single row of 60000 bytes exceeds the limit.
  const Row rows[] = {{24, 100, 300, 106}, {8, 100, 100, 320}, {1, 100, 16, 2000},
                      {4, 3, 4, 8000},     {24, 1, 4, 8000},   {24, 20000, 60000, 1}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.width);
    EXPECT_EQ(ShellDibRowBytes(r.bits, r.width), r.rowBytes);
    EXPECT_EQ(ShellDibBandLines(r.rowBytes), r.band);
  }
}

class WinOffscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    QSSupportStartup();
    ASSERT_TRUE(DevLibraryStart());
  }
  // Undoes SetUp in reverse, the device library before the support layer.
  void TearDown() override {
    DevLibraryEnd();
    QSSupportShutdown();
  }
};

TEST_F(WinOffscreen, AWhiteBitmapGoesToTheClipboardOnceAsADib) {
  QVPlatOffscreen made = nullptr;
  const QSDevRect rect = {10, 20, 110, 270};  // 100 x 250
  ASSERT_EQ(QSTry([&] { made = gWinOffscreenProcs.NewOffscreen(nullptr, &rect, 0); }), 0);
  auto *offscreen = static_cast<COffscreenBitmap *>(made);
  ASSERT_TRUE(offscreen->IsValid());
  EXPECT_EQ(offscreen->Width(), 100);
  EXPECT_EQ(offscreen->Height(), 250);
  // No page: nothing is drawn.
  EXPECT_EQ(QSTry([&] { gWinOffscreenProcs.DrawOffscreen(made, &rect, 0x10000); }), 0);

  ASSERT_EQ(QSTry([&] { gWinOffscreenProcs.FlushOffscreen(made); }), 0);
  const int depth = offscreen->DepthClass();
  const QSUns32 rowBytes = ShellDibRowBytes(depth, 100);
  EXPECT_EQ(offscreen->FirstBandLines(), ShellDibBandLines(rowBytes));
  // Rounded up, so that a shorter last band counts: with 106 lines a band, 250 lines make bands of
  // 106, 106 and 38.
  EXPECT_EQ(offscreen->BandCount(), (250 + ShellDibBandLines(rowBytes) - 1) / ShellDibBandLines(rowBytes));
  // The depth follows the device, so the fixed numbers hold only for 24 bits.
  if (depth == 24) {
    EXPECT_EQ(offscreen->FirstBandLines(), 106);
    EXPECT_EQ(offscreen->BandCount(), 3);
  }

  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_DIB);
  ASSERT_NE(data, nullptr);
  const auto *bih = static_cast<const BITMAPINFOHEADER *>(GlobalLock(data));
  ASSERT_NE(bih, nullptr);
  EXPECT_EQ(bih->biSize, 40u);
  EXPECT_EQ(bih->biWidth, 100);
  // A positive height means the rows are stored bottom-up.
  EXPECT_EQ(bih->biHeight, 250);
  EXPECT_EQ(bih->biPlanes, 1);
  EXPECT_EQ(bih->biBitCount, depth);
  // GlobalSize may report more than was asked for, so this is a lower bound.
  ASSERT_GE(GlobalSize(data), ShellDibHeaderSize(depth) + rowBytes * 250);
  if (depth == 24) {
    // White throughout: the first and last pixel of the bits.
    const auto *bits = reinterpret_cast<const unsigned char *>(bih) + 40;
    EXPECT_EQ(bits[0], 255);
    // Row 249, byte 299 is the last byte of the last pixel, 100 * 3 - 1.
    EXPECT_EQ(bits[rowBytes * 249 + 299], 255);
  }
  // The handle belongs to the clipboard, so it is unlocked but not freed.
  GlobalUnlock(data);
  CloseClipboard();

  // The bitmap went with the first copy.
  EXPECT_EQ(QSTry([&] { gWinOffscreenProcs.FlushOffscreen(made); }), 1);
  // The offscreen object outlives its bitmap and still has to be deleted.
  gWinOffscreenProcs.DeleteOffscreen(made);
  gWinOffscreenProcs.DeleteOffscreen(nullptr);
}

TEST_F(WinOffscreen, AnEmptyRectangleRaisesOutOfMemory) {
  // Left equals right, so the width is 0 although the height is 20.
  const QSDevRect rect = {10, 20, 10, 40};
  EXPECT_EQ(QSTry([&] { gWinOffscreenProcs.NewOffscreen(nullptr, &rect, 0); }), 2);
}

}  // namespace

#endif
