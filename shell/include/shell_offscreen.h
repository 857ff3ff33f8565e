// Offscreen bitmaps on Windows: a rectangle of a page view drawn into a
// bitmap of the display's kind and put on the clipboard as a packed
// device-independent bitmap (CF_DIB).
#ifndef SHELL_OFFSCREEN_H
#define SHELL_OFFSCREEN_H

#ifndef _WIN32
#error "shell_offscreen.h is for Windows builds"
#endif

#include <windows.h>

#include "gport.h"
#include "pd_fontsys.h"
#include "qv_platform.h"
#include "qv_types.h"

// The DIB arithmetic: the depth class of planes x bits per pixel (1, 4, 8
// or 24), the header with its palette, a row padded to 4 bytes, and the
// lines read at once (at most 32000 bytes, at least one line).
int ShellDepthClass(int planesTimesBits);
QSUns32 ShellDibHeaderSize(int depthClass);
QSUns32 ShellDibRowBytes(int bitCount, QSInt32 width);
QSInt32 ShellDibBandLines(QSUns32 rowBytes);

class COffscreenBitmap {
 public:
  COffscreenBitmap() = default;
  ~COffscreenBitmap();
  COffscreenBitmap(const COffscreenBitmap &) = delete;
  COffscreenBitmap &operator=(const COffscreenBitmap &) = delete;

  // A white bitmap for the rectangle (page-view space, moved by minus the
  // page view's origin); false when a part could not be made.
  bool Init(QVPageView pageView, const QSDevRect &rect);
  // The page view's page at the scale (100 % while Shift is held): 0, 1
  // when the port reported an error, or the error raised while drawing.
  QSErrorCode Draw(const QSDevRect &rect, QSFixed scale);
  // Puts the bitmap on the clipboard as CF_DIB and lets it go: 0, 1 (not
  // valid, already given away, the clipboard refused) or 2 (memory).
  QSErrorCode CopyToClipboard();

  bool IsValid() const { return valid_; }
  int DepthClass() const { return depth_; }
  QSInt32 Width() const { return width_; }
  QSInt32 Height() const { return height_; }
  HDC MemoryDC() const { return memoryDC_; }
  // The lines of the first GetDIBits call of the last copy, and the calls.
  QSInt32 FirstBandLines() const { return firstBand_; }
  QSInt32 BandCount() const { return bandCount_; }

 private:
  HDC displayDC_ = nullptr;
  HDC memoryDC_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  int depth_ = 0;
  HGLOBAL dib_ = nullptr;
  bool valid_ = false;
  QSInt32 left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  QSFixed portX_ = 0, portY_ = 0;  // the port's translation, in pixels
  GPort *port_ = nullptr;
  PDGlyphRendererRec *renderer_ = nullptr;
  QVPageView pageView_ = nullptr;
  QSInt32 firstBand_ = 0, bandCount_ = 0;
};

extern const QVOffscreenProcs gWinOffscreenProcs;

#endif
