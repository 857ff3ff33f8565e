// Window and device-context ports: which port a device context gets, the
// frame it is read into, lending a window's DC per pass (with and without
// a provider) and the visible area of child windows. The Windows cases run
// under Wine; those that open windows need a display (cmake/wine-run starts
// Xvfb for them).
#include "gport_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dev_render.h"

namespace {

// Checks which port a device context gets and how window ports borrow and return a DC. The first
// three tests call plain rule functions and run on any platform. The Windows tests use a fixture
// that starts the device library before each test and ends it afterwards, so a port must be
// destroyed within its test. They drive passes with GPortControl, where 1 begins, 2 suspends, 3
// resumes and 0 ends, and watch the effect through the record kept as the port's client data or
// through the screen device's frame.
TEST(DCPortRules, RasterDisplaysGetRenderingPortsOtherRasterDCsTheGdiPortAndNoBitBltNone) {
  // The lowest capability bit decides first: 0x7E99 has it and 0x7E98 does not, so the latter gets
  // no port even on a display. Only then does the technology choose between the two routes.
  constexpr QSInt32 kBitBlt = 1, kDisplay = 1, kPrinter = 2, kMetafile = 5;
  struct Case {
    QSInt32 rasterCaps, technology, route;
  } cases[] = {
      {0x7E99, kDisplay, GPortDCRouteRendering}, {0x7E99, kPrinter, GPortDCRouteGdi},
      {kBitBlt, kPrinter, GPortDCRouteGdi},      {0x7E98, kDisplay, GPortDCRouteNone},
      {0, kMetafile, GPortDCRouteNone},          {0x7E98, kPrinter, GPortDCRouteNone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rasterCaps) + " " + std::to_string(c.technology));
    EXPECT_EQ(GPortDCRoute(c.rasterCaps, c.technology), c.route);
  }
}

TEST(DCPortRules, TwoHundredDpiInEitherDirectionIsHighResolution) {
  struct Case {
    QSInt32 x, y;
    const char *kind;
  } cases[] = {{96, 96, "ORVANE_WinDCDevice"},
               {199, 199, "ORVANE_WinDCDevice"},
               {200, 96, "ORVANE_WinHiResDCDevice"},
               {96, 200, "ORVANE_WinHiResDCDevice"},
               {600, 600, "ORVANE_WinHiResDCDevice"}};
  for (const Case &c : cases) EXPECT_STREQ(GPortDCDeviceKind(c.x, c.y), c.kind) << c.x << " x " << c.y;
}

TEST(DCPortRules, PatternPhaseIsTheScreenCoordinateModuloEightAlsoBelowZero) {
  // The remainder of a negative number is negative in C++, so a plain % 8 is not enough: -13 % 8
  // is -5, and adding 8 gives 3. For -8 the answer must be 0, not 8.
  const QSInt32 in[] = {0, 7, 8, 13, -1, -8, -13, 32767, -32767};
  const QSInt32 out[] = {0, 7, 0, 5, 7, 0, 3, 7, 1};
  for (size_t i = 0; i < sizeof in / sizeof in[0]; ++i) EXPECT_EQ(GPortPatternPhase(in[i]), out[i]) << in[i];
}

#ifndef _WIN32

TEST(WindowPorts, WithoutWindowsNeitherCreatorMakesAPort) {
  // A real address, so the null results below cannot come from a null handle.
  int handle = 0;
  EXPECT_EQ(GPortCreateForWindow(&handle, GPortLibraryAllocator(), 0), nullptr);
  EXPECT_EQ(GPortCreateForDC(&handle, GPortLibraryAllocator(), 0), nullptr);
}

#else

}  // namespace

#include <windows.h>

#include "dev_dc.h"
#include "qs_test_tools.h"
#include "win_test_dib.h"

namespace {

// The allocator's functions carry QSCALL and an extra argument, so malloc and free cannot be put
// in the table directly.
void *QSCALL HeapAllocate(size_t size, void *) { return std::malloc(size); }
void QSCALL HeapRelease(void *block, void *) { std::free(block); }
const GPortAllocator kHeap = {HeapAllocate, HeapRelease, nullptr};

using Dib = qstest::WinTestDib;

// Corners are whole pixels in 16.16 form, with right and bottom exclusive: 5 to 15 paints x 5 to
// 14. Nothing is returned; callers look for failures with GPortCheckError.
void FillRect(GPort *port, int l, int t, int r, int b) {
  const GPortPoint pts[4] = {{l << 16, t << 16}, {r << 16, t << 16}, {r << 16, b << 16}, {l << 16, b << 16}};
  GPortNewPath(port);
  GPortMoveTo(port, &pts[0]);
  for (int i = 1; i < 4; ++i) GPortLineTo(port, &pts[i]);
  GPortClosePath(port);
  GPortFill(port);
}

// Takes the first device the iterator yields as the screen device. The iterator is ended before
// the record is used, and the record belongs to the library, so it is not freed here.
DevRecord *ScreenDevice() {
  void *it = DevIterBegin();
  DevRecord *d = DevIterNext(it);
  DevIterEnd(it);
  return d;
}

class DCPorts : public ::testing::Test {
 protected:
  // A failure here keeps the test body from running, so the tests can rely on the library being
  // started.
  void SetUp() override { ASSERT_TRUE(DevLibraryStart()); }
  void TearDown() override { DevLibraryEnd(); }
};

TEST_F(DCPorts, MemoryDCGetsARenderingPortOnTheDCDeviceSizedByItsBitmap) {
  Dib dib(40, 30, 0x80);
  ASSERT_NE(dib.bitmap, nullptr);
  // A bitmap as wide as the screen could not show whether the frame's size came from the bitmap or
  // from HORZRES.
  ASSERT_LT(40, GetDeviceCaps(dib.dc, HORZRES));
  // Neither pair is the port's own black and white, so both the change and the later return are
  // visible.
  SetTextColor(dib.dc, RGB(1, 2, 3));
  SetBkColor(dib.dc, RGB(4, 5, 6));
  GPort *port = GPortCreateForDC(dib.dc, &kHeap, 0);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(GPortGetKind(port), GPortKindRendering);
  const GPortDCRecord *r = static_cast<const GPortDCRecord *>(GPortGetClientData(port));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->frame.right - r->frame.left, 40);
  EXPECT_EQ(r->frame.bottom - r->frame.top, 30);
  EXPECT_EQ(r->frame.depth, 24);
  // The screen device is the library's ORVANE_WinDCDevice.
  ASSERT_NE(ScreenDevice(), nullptr);
  // The device's record is a separate one from the library's, so the message procedure shows that
  // both are of the same kind.
  EXPECT_EQ(r->device.message, ScreenDevice()->message);
  EXPECT_EQ(DevDCGetDC(&r->device), dib.dc);
  EXPECT_EQ(GetTextColor(dib.dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(dib.dc), RGB(255, 255, 255));

  GPortSetRGBColor(port, 0x10000, 0, 0);
  FillRect(port, 5, 6, 15, 16);
  EXPECT_FALSE(GPortCheckError(port));
  // Pixel flushes GDI itself, so the colours can be read straight after the fill. The DIB began
  // with 0x80 in each byte, so untouched pixels read 0x808080.
  EXPECT_EQ(dib.Pixel(5, 6), 0xFF0000u);
  EXPECT_EQ(dib.Pixel(14, 15), 0xFF0000u);
  EXPECT_EQ(dib.Pixel(15, 16), 0x808080u);
  EXPECT_EQ(dib.Pixel(4, 6), 0x808080u);
  GPortDestroy(port);
  // The DC is the caller's: it gets its colours back.
  EXPECT_EQ(GetTextColor(dib.dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkColor(dib.dc), RGB(4, 5, 6));
}

TEST_F(DCPorts, ADCWithoutBitBltGetsNoPort) {
  HDC metafile = CreateMetaFileA(nullptr);
  ASSERT_NE(metafile, nullptr);
  ASSERT_FALSE(GetDeviceCaps(metafile, RASTERCAPS) & RC_BITBLT);
  EXPECT_EQ(GPortCreateForDC(metafile, &kHeap, 0), nullptr);
  // CloseMetaFile ends the DC and yields a metafile handle, which has to be deleted in turn.
  DeleteMetaFile(CloseMetaFile(metafile));
  EXPECT_EQ(GPortCreateForDC(nullptr, &kHeap, 0), nullptr);
}

// ---- Windows (need a display) ----

bool HaveDisplay() {
  // An empty DISPLAY counts as none. The window tests return at once when the answer is false.
  const char *d = std::getenv("DISPLAY");
  if (d != nullptr && *d != '\0') return true;
  return qstest::Require(false, "DISPLAY: cmake/wine-run --setup starts Xvfb for the tests that open windows");
}

struct Window {
  HWND hwnd;
  // STATIC is a predefined class, so none has to be registered. A window without a parent is a
  // borderless popup whose client area is its full size; a child's position counts from its
  // parent's client area.
  Window(HWND parent, int x, int y, int w, int h)
      : hwnd(CreateWindowExA(0, "STATIC", "", (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE, x, y, w, h, parent, nullptr,
                             GetModuleHandleA(nullptr), nullptr)) {
    Pump();
  }
  ~Window() { DestroyWindow(hwnd); }
  // Empties the queue without waiting, so that messages posted while the window was created are
  // handled before the test goes on.
  static void Pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
};

struct ProviderLog {
  HWND window = nullptr;
  std::vector<int> codes;
};

// Code 0 puts a DC in the slot and code 1 releases it. The slot is not cleared here, so the null
// that the test later finds in lentDC is the port's work.
void LogProvider(QSInt32 code, void *window, void **dcSlot, void *data) {
  ProviderLog *log = static_cast<ProviderLog *>(data);
  log->codes.push_back(code);
  if (code == 0) *dcSlot = GetDC(static_cast<HWND>(window));
  if (code == 1) ReleaseDC(static_cast<HWND>(window), static_cast<HDC>(*dcSlot));
}

class WindowPorts : public DCPorts {};

TEST_F(WindowPorts, WithAProviderASuspendedBatchHandsTheDCBackWithoutOneItKeepsIt) {
  if (!HaveDisplay()) return;
  Window w(nullptr, 20, 20, 60, 40);
  ASSERT_NE(w.hwnd, nullptr);
  for (bool provider : {true, false}) {
    SCOPED_TRACE(provider ? "provider" : "GetDC");
    GPort *port = GPortCreateForWindow(w.hwnd, &kHeap, 0);
    ASSERT_NE(port, nullptr);
    const GPortWindowRecord *r = static_cast<const GPortWindowRecord *>(GPortGetClientData(port));
    ASSERT_NE(r, nullptr);
    ProviderLog log;
    if (provider) {
      // The call answers the port's own record, and r goes on showing lentDC after the client is
      // set.
      EXPECT_EQ(GPortSetClient(port, reinterpret_cast<void *>(&LogProvider), &log), r);
    }
    EXPECT_EQ(r->lentDC, nullptr);
    GPortControl(port, 1);
    void *first = r->lentDC;
    EXPECT_NE(first, nullptr);
    GPortControl(port, 2);
    // Suspending gives the DC back only when a provider lent it. Without one the handle must stay
    // the same until the pass ends.
    EXPECT_EQ(r->lentDC, provider ? nullptr : first);
    GPortControl(port, 3);
    // A provider lends anew on resuming and may hand out any DC, so only the case without one
    // compares handles.
    EXPECT_NE(r->lentDC, nullptr);
    if (!provider) {
      EXPECT_EQ(r->lentDC, first);
    }
    GPortControl(port, 0);
    EXPECT_EQ(r->lentDC, nullptr);
    // Two pairs of lend and release: begin and suspend, then resume and end. Without a provider
    // the log stays empty.
    EXPECT_EQ(log.codes, provider ? std::vector<int>({0, 1, 0, 1}) : std::vector<int>());
    GPortDestroy(port);
  }
}

TEST_F(WindowPorts, AChildWindowsVisibleAreaIsCutToItsAncestorsClientAreas) {
  if (!HaveDisplay()) return;
  // Screen rectangles: parent (10,10)-(110,90), child (60,50)-(160,150),
  // grandchild (70,60)-(270,260): visible (70,60)-(110,90).
  Window parent(nullptr, 10, 10, 100, 80);
  // Locals are destroyed in reverse order, so the inner windows go before the parent that would
  // take them along.
  Window child(parent.hwnd, 50, 40, 100, 100);
  Window grandchild(child.hwnd, 10, 10, 200, 200);
  ASSERT_NE(grandchild.hwnd, nullptr);
  DevRecord *screen = ScreenDevice();
  ASSERT_NE(screen, nullptr);
  // A copy, because the pass changes the screen device's frame in place and it has to be compared
  // afterwards.
  const DevFrame before = *screen->frame;
  GPort *port = GPortCreateForWindow(grandchild.hwnd, &kHeap, 0);
  ASSERT_NE(port, nullptr);
  GPortControl(port, 1);
  EXPECT_EQ(screen->frame->left, 0);
  EXPECT_EQ(screen->frame->top, 0);
  // Coordinates count from the grandchild's own corner: the visible part is 110 - 70 = 40 wide and
  // 90 - 60 = 30 high.
  EXPECT_EQ(screen->frame->right, 40);
  EXPECT_EQ(screen->frame->bottom, 30);
  GPortControl(port, 0);
  EXPECT_EQ(screen->frame->left, before.left);
  EXPECT_EQ(screen->frame->right, before.right);
  EXPECT_EQ(screen->frame->bottom, before.bottom);
  GPortDestroy(port);
}

TEST_F(WindowPorts, DoubleBufferingDrawsIntoAnOffScreenBitmapOfTheWindowsSize) {
  if (!HaveDisplay()) return;
  Window w(nullptr, 30, 30, 50, 40);
  GPort *port = GPortCreateForWindow(w.hwnd, &kHeap, GPortWindowDoubleBuffer);
  ASSERT_NE(port, nullptr);
  const GPortWindowRecord *r = static_cast<const GPortWindowRecord *>(GPortGetClientData(port));
  ASSERT_NE(r->offDevice, nullptr);
  EXPECT_EQ(r->offFrame->right - r->offFrame->left, 50);
  EXPECT_EQ(r->offFrame->bottom - r->offFrame->top, 40);
  // The DC belongs to the port, so it is neither deleted here nor used after GPortDestroy.
  HDC off = static_cast<HDC>(r->offDC);
  EXPECT_EQ(GetPixel(off, 10, 10), RGB(255, 255, 255));
  GPortControl(port, 1);
  GPortSetRGBColor(port, 0, 0, 0x10000);
  FillRect(port, 5, 5, 20, 20);
  GPortControl(port, 0);
  EXPECT_FALSE(GPortCheckError(port));
  // Read after the pass has ended: the off-screen bitmap keeps its picture. (10, 10) lies within
  // the filled 5 to 20, (30, 30) outside it.
  EXPECT_EQ(GetPixel(off, 10, 10), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(off, 30, 30), RGB(255, 255, 255));
  GPortDestroy(port);
}

#endif

}  // namespace
