// Offscreen bitmaps: a rectangle of a page drawn as the user sees it into a
// bitmap of the display's kind, then read out as a packed DIB in bands and
// put on the clipboard.
#include "shell_offscreen.h"

#include <cstring>
#include <new>

#include "gport_window.h"
#include "pd_page_cache.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qv_pageview.h"
#include "qv_sys.h"
#include "qv_view.h"
#include "shell_clipboard.h"

namespace {

// The most bytes one GetDIBits call is asked for, unless a single row is larger.
constexpr QSUns32 kBandBytes = 32000;
constexpr QSUns32 kInfoHeader = 40;

// These two let the graphics port take its memory from the core's heap.
void *QSCALL Allocate(size_t size, void *) { return QSMemAlloc(size); }
void QSCALL Release(void *block, void *) { QSMemFree(block); }

/* ---- QVOffscreenProcs ---- */

QVPlatOffscreen QSCALL NewOffscreen(QVPageView pageView, const QSDevRect *rect, QSInt32) {
  auto *offscreen = new (std::nothrow) COffscreenBitmap;
  if (!offscreen) QSRaise(QSErrNoMemory);
  // The raise leaves this function, so the half-built object is deleted first; its destructor
  // copes with whatever Init had reached.
  if (!rect || !offscreen->Init(pageView, *rect)) {
    delete offscreen;
    QSRaise(QSErrNoMemory);
  }
  return offscreen;
}

void QSCALL DrawOffscreen(QVPlatOffscreen offscreen, const QSDevRect *rect, QSFixed scale) {
  if (!offscreen || !rect) return;
  // The class reports errors as codes while the core expects them raised; the change is made here
  // and in FlushOffscreen.
  if (const QSErrorCode code = static_cast<COffscreenBitmap *>(offscreen)->Draw(*rect, scale)) QSRaise(code);
}

void QSCALL FlushOffscreen(QVPlatOffscreen offscreen) {
  if (!offscreen) QSRaise(QSErrFailed);
  if (const QSErrorCode code = static_cast<COffscreenBitmap *>(offscreen)->CopyToClipboard()) QSRaise(code);
}

void QSCALL DeleteOffscreen(QVPlatOffscreen offscreen) { delete static_cast<COffscreenBitmap *>(offscreen); }

QVOffscreenProcs MakeOffscreenProcs() {
  QVOffscreenProcs procs{};
  procs.size = sizeof procs;
  procs.NewOffscreen = NewOffscreen;
  procs.DrawOffscreen = DrawOffscreen;
  procs.FlushOffscreen = FlushOffscreen;
  procs.DeleteOffscreen = DeleteOffscreen;
  return procs;
}

}  // namespace

const QVOffscreenProcs gWinOffscreenProcs = MakeOffscreenProcs();

// Rounds the display's depth up to one of four DIB depths: 5 bits become 8, and 15, 16 or 32 all
// become 24.
int ShellDepthClass(int planesTimesBits) {
  if (planesTimesBits <= 1) return 1;
  if (planesTimesBits <= 4) return 4;
  if (planesTimesBits <= 8) return 8;
  return 24;
}

// A 24-bit DIB has no colour table; the others add four bytes for each colour. That makes 48, 104
// and 1064 bytes for 1, 4 and 8 bits, and 40 for 24.
QSUns32 ShellDibHeaderSize(int depthClass) { return kInfoHeader + (depthClass == 24 ? 0u : 4u * (1u << depthClass)); }

// DIB rows end on a four-byte boundary. Five pixels of 24 bits are 120 bits; (120 + 31) / 32 is 4,
// times 4 is 16 bytes. The 64-bit product keeps wide rows from overflowing.
QSUns32 ShellDibRowBytes(int bitCount, QSInt32 width) {
  return static_cast<QSUns32>((static_cast<uint64_t>(bitCount) * static_cast<QSUns32>(width) + 31) / 32 * 4);
}

// Rows of 16 bytes give 2000 lines to a band, and rows of 40000 still give 1, so the loop in
// CopyToClipboard always moves forward.
QSInt32 ShellDibBandLines(QSUns32 rowBytes) {
  const QSUns32 lines = rowBytes ? kBandBytes / rowBytes : 1;
  return lines ? static_cast<QSInt32>(lines) : 1;
}

// May stop at any step with false; what was created by then stays in the members for the
// destructor. Only a complete run sets valid_.
bool COffscreenBitmap::Init(QVPageView pageView, const QSDevRect &rect) {
  QSInt32 originX = 0, originY = 0;
  QVPageViewGetOrigin(pageView, &originX, &originY);
  pageView_ = pageView;
  RECT r = {rect.left - originX, rect.top - originY, rect.right - originX, rect.bottom - originY};
  displayDC_ = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (!displayDC_) return false;
  memoryDC_ = CreateCompatibleDC(displayDC_);
  if (!memoryDC_) return false;
  LPtoDP(memoryDC_, reinterpret_cast<POINT *>(&r), 2);
  left_ = r.left;
  top_ = r.top;
  width_ = r.right - r.left;
  height_ = r.bottom - r.top;
  // An empty or inverted rectangle is refused before a bitmap is made.
  if (width_ <= 0 || height_ <= 0) return false;
  depth_ = ShellDepthClass(GetDeviceCaps(memoryDC_, PLANES) * GetDeviceCaps(memoryDC_, BITSPIXEL));
  // The display's kind: a bitmap made for the memory DC would be 1 bit.
  bitmap_ = CreateCompatibleBitmap(displayDC_, width_, height_);
  if (!bitmap_) return false;
  previous_ = SelectObject(memoryDC_, bitmap_);
  if (!previous_ || previous_ == HGDI_ERROR) {
    // Cleared so the destructor does not select an invalid handle back.
    previous_ = nullptr;
    return false;
  }
  const RECT all = {0, 0, width_, height_};
  // A new bitmap's contents are undefined, and the page draws only its marks, so the paper is
  // painted white first.
  FillRect(memoryDC_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const GPortAllocator heap = {Allocate, Release, nullptr};
  port_ = GPortCreateForDC(memoryDC_, &heap, 0);
  if (!port_) return false;
  // Page drawing at device coordinates lands at the bitmap's origin.
  portX_ = rect.left;
  portY_ = rect.top;
  GPortTranslate(port_, -portX_ * 65536, -portY_ * 65536);
  renderer_ = PDGlyphRendererCreate(memoryDC_);
  if (!renderer_) return false;
  valid_ = true;
  return true;
}

// An object that is not valid, or a view without a page, draws nothing and reports no error.
QSErrorCode COffscreenBitmap::Draw(const QSDevRect &rect, QSFixed scale) {
  if (!valid_) return 0;
  PDPage page = QVPageViewGetPage(pageView_);
  if (!page) return 0;
  // Remembered before the flush, so a cache the caller had suspended is not resumed at the end.
  const bool wasSuspended = PDPageCacheIsSuspended() != 0;
  PDPageCacheFlushAll();
  // Holding Shift overrides the caller's scale with 0x10000, which is 1 in 16.16 fixed point.
  if (QVSysIsShiftKeyDown()) scale = 0x10000;
  GPortControl(port_, GPortControlBegin);
  // The error is caught rather than passed through, so the port's End call and the cache's resume
  // below still run.
  QSErrorCode result = QSTry([&] { QVDrawPageToPort(page, port_, renderer_, scale, &rect, nullptr, nullptr); });
  if (!result && GPortCheckError(port_)) result = QSErrFailed;
  GPortControl(port_, GPortControlEnd);
  if (!wasSuspended) PDPageCacheResume();
  return result;
}

// Works once for each object: the bitmap leaves the DC and is deleted, and a later call then
// returns QSErrFailed.
QSErrorCode COffscreenBitmap::CopyToClipboard() {
  if (!valid_ || !bitmap_ || !memoryDC_) return QSErrFailed;
  const QSUns32 header = ShellDibHeaderSize(depth_);
  if (dib_) {
    GlobalFree(dib_);
    dib_ = nullptr;
  }
  // Starts with room for the header and colour table only, since the image size is not known yet.
  dib_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, header);
  if (!dib_) return QSErrNoMemory;
  BITMAP info{};
  GetObjectA(bitmap_, sizeof info, &info);
  auto *bih = static_cast<BITMAPINFOHEADER *>(GlobalLock(dib_));
  if (!bih) return QSErrNoMemory;
  bih->biSize = kInfoHeader;
  bih->biWidth = info.bmWidth;
  bih->biHeight = info.bmHeight;
  bih->biPlanes = 1;
  bih->biBitCount = static_cast<WORD>(depth_);
  // The bitmap must leave the memory DC before it is read.
  if (!SelectObject(memoryDC_, previous_)) {
    GlobalUnlock(dib_);
    return QSErrFailed;
  }
  // Marks the bitmap as already out of the DC, so the destructor does not select again.
  previous_ = nullptr;
  GPortTranslate(port_, portX_ * 65536, portY_ * 65536);
  // With no buffer for the bits this call only completes the header, including the image size.
  GetDIBits(memoryDC_, bitmap_, 0, static_cast<UINT>(info.bmHeight), nullptr, reinterpret_cast<BITMAPINFO *>(bih),
            DIB_RGB_COLORS);
  const QSUns32 rowBytes = ShellDibRowBytes(bih->biBitCount, bih->biWidth);
  // Should the size be left at zero, it is worked out from the row length and the height.
  if (bih->biSizeImage == 0) bih->biSizeImage = rowBytes * static_cast<QSUns32>(info.bmHeight);
  const QSUns32 image = bih->biSizeImage;
  GlobalUnlock(dib_);
  const uint64_t total = static_cast<uint64_t>(header) + image + 4;
  // The size is later passed on as a signed 32-bit number, so anything larger is refused.
  if (total > 0x7FFFFFFF) return QSErrNoMemory;
  // Growing may move the block, so it is unlocked first and the header pointer is fetched again
  // afterwards. If it fails, dib_ still holds the old block for the destructor.
  HGLOBAL grown = GlobalReAlloc(dib_, static_cast<SIZE_T>(total), GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (!grown) return QSErrNoMemory;
  dib_ = grown;
  auto *bytes = static_cast<unsigned char *>(GlobalLock(dib_));
  if (!bytes) return QSErrNoMemory;
  bih = reinterpret_cast<BITMAPINFOHEADER *>(bytes);
  const QSInt32 band = ShellDibBandLines(rowBytes);
  const QSInt32 height = info.bmHeight;
  QSInt32 read = 0;
  firstBand_ = bandCount_ = 0;
  // Reads the rows in bands from the bottom up, as a positive height asks. With 5000 lines and a
  // band of 2000 the calls take 2000, 2000 and 1000 lines, leaving firstBand_ at 2000 and
  // bandCount_ at 3.
  for (QSInt32 start = 0; start < height; start += band) {
    const QSInt32 lines = height - start < band ? height - start : band;
    if (bandCount_++ == 0) firstBand_ = lines;
    const int got = GetDIBits(memoryDC_, bitmap_, static_cast<UINT>(start), static_cast<UINT>(lines),
                              bytes + header + static_cast<size_t>(start) * rowBytes,
                              reinterpret_cast<BITMAPINFO *>(bih), DIB_RGB_COLORS);
    if (got > 0) read += got;
  }
  DeleteObject(bitmap_);
  bitmap_ = nullptr;
  QSErrorCode result = QSErrNoMemory;
  // Only a complete image goes to the clipboard; a short read keeps the QSErrNoMemory set above.
  if (read == height) {
    HWND owner = nullptr;
    if (pageView_) owner = static_cast<HWND>(QVViewGetPlatWindow(QVPageViewGetView(pageView_)));
    result = static_cast<QSErrorCode>(
        ShellPutOnClipboard(owner, bytes, static_cast<QSInt32>(header + image), nullptr, CF_DIB, true));
  }
  GlobalUnlock(dib_);
  return result;
}

// Each handle is tested because Init may have stopped anywhere. The port and renderer were made on
// the memory DC and go before it, and the bitmap is selected out first because Windows will not
// delete one still in a DC.
COffscreenBitmap::~COffscreenBitmap() {
  if (port_) GPortDestroy(port_);
  if (renderer_) PDGlyphRendererDestroy(renderer_);
  if (memoryDC_) {
    if (previous_) SelectObject(memoryDC_, previous_);
    DeleteDC(memoryDC_);
  }
  if (bitmap_) DeleteObject(bitmap_);
  if (displayDC_) DeleteDC(displayDC_);
  if (dib_) GlobalFree(dib_);
}
