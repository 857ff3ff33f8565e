// The device-context devices: their message procedure and the DC, palette and band settings.
#include "dc_win_priv.h"

#include <cstring>
#include <new>

// Turns a memory device into one that paints through a Windows DC. Opening starts the memory
// device, hangs a DCState on it, keeps some of its procedures and puts DC versions in their place;
// closing undoes this in reverse. A fill starts in dcSetColour, which converts the colour and
// selects a brush from a cache of sixteen, most recently used first. The DC's former palette,
// brush and text colours are saved at the first change, so that DevDCRestoreDC can return them.
// PatBlt sits behind a pointer so that a caller can substitute its own function.
BOOL(WINAPI *DevDCPatBlt)(HDC, int, int, int, int, DWORD) = PatBlt;

namespace {

MemDevState *memOf(DevRecord *dev) { return static_cast<MemDevState *>(dev->state); }

// GDI does not delete a brush that is selected in a DC, so the DC has to get its own brush back
// before this runs.
void deleteBrushes(DCState *s) {
  for (int i = 0; i < s->cacheCount; ++i) DeleteObject(s->cache[i].brush);
  s->cacheCount = 0;
}

void selectBrush(DCState *s, HBRUSH brush) {
  if (s->dc == nullptr) return;
  HGDIOBJ old = SelectObject(s->dc, brush);
  // Only the first selection returns the DC's own brush; later ones return a cached brush and must
  // not overwrite it. A metafile DC is never marked as saved, so no brush is put back into it.
  if (!s->brushSaved && GetDeviceCaps(s->dc, TECHNOLOGY) != DT_METAFILE) {
    s->dcBrush = old;
    s->brushSaved = true;
  }
}

// The caller owns the brush; null means that GDI failed. A pattern brush keeps its own copy of the
// bitmap, which can therefore be deleted at once.
HBRUSH makeBrush(DCState *s, const DevDCBrush &b) {
  switch (b.kind) {
    case DevDCBrush::kSolid: return CreateSolidBrush(b.solid);
    case DevDCBrush::kMono: {
      WORD bits[8];
      for (int i = 0; i < 8; ++i) {
        BYTE row = 0;
        // The leftmost pixel goes to the highest bit: 1 0 1 0 0 0 0 1 gives 0xA1.
        for (int j = 0; j < 8; ++j) row = static_cast<BYTE>(row | (b.pixel[i][j] << (7 - j)));
        bits[i] = row;  // bits in the first byte of each 16-bit row
      }
      HBITMAP bmp = CreateBitmap(8, 8, 1, 1, bits);
      if (bmp == nullptr) return nullptr;
      HBRUSH brush = CreatePatternBrush(bmp);
      DeleteObject(bmp);
      return brush;
    }
    case DevDCBrush::kRGBTable: {
      struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[8];
      } info = {};
      info.h = {sizeof(BITMAPINFOHEADER), 8, 8, 1, 8, BI_RGB, 64, 0, 0, 8, 8};
      for (int k = 0; k < 8; ++k) info.colours[k] = {b.table[k][2], b.table[k][1], b.table[k][0], 0};
      uint8_t pixels[64];
      // The DIB is bottom-up: brush row i is the (7 - i)th row in memory.
      for (int i = 0; i < 8; ++i) std::memcpy(pixels + 8 * (7 - i), b.pixel[i], 8);
      // The bitmap is made to suit the DC that will use it. Without one the screen's DC is
      // borrowed, and it has to be released again.
      HDC ref = s->dc != nullptr ? s->dc : GetDC(nullptr);
      HBITMAP bmp =
          CreateDIBitmap(ref, &info.h, CBM_INIT, pixels, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
      if (s->dc == nullptr) ReleaseDC(nullptr, ref);
      if (bmp == nullptr) return nullptr;
      HBRUSH brush = CreatePatternBrush(bmp);
      DeleteObject(bmp);
      return brush;
    }
    default: {
      // GDI reads header, colour table and pixels as one block, so they must follow each other
      // without gaps. The table holds indexes into the palette selected in the DC, not colours.
      struct {
        BITMAPINFOHEADER h;
        WORD index[8];
        uint8_t pixels[64];
      } packed = {};
      packed.h = {sizeof(BITMAPINFOHEADER), 8, 8, 1, 8, BI_RGB, 64, 0, 0, 8, 8};
      for (int k = 0; k < 8; ++k) packed.index[k] = b.index[k];
      for (int i = 0; i < 8; ++i) std::memcpy(packed.pixels + 8 * (7 - i), b.pixel[i], 8);
      return CreateDIBPatternBrushPt(&packed, DIB_PAL_COLORS);
    }
  }
}

// The brush for a colour, from the cache or made and put at its front.
bool useBrush(DevRecord *dev, DCState *s, int r, int g, int b) {
  const QSUns32 colour = static_cast<QSUns32>(r) | (g << 8) | (b << 16);
  const int depth = dev->frame->depth;
  // At these depths the phase is set to zero, so it cannot split one colour over several cache
  // entries.
  if (depth > 8) s->fillPhaseX = s->fillPhaseY = 0;
  for (int i = 0; i < s->cacheCount; ++i) {
    DCBrushEntry e = s->cache[i];
    // A px of -1 marks a brush that suits any phase. A phased brush matches only its own pair, so
    // one colour may fill several entries.
    if (e.colour != colour || !(e.px == -1 || (e.px == s->fillPhaseX && e.py == s->fillPhaseY))) continue;
    // Slots 0 to i - 1 move down over slot i, which is why the entry was copied first.
    std::memmove(s->cache + 1, s->cache, sizeof(DCBrushEntry) * i);
    s->cache[0] = e;
    selectBrush(s, e.brush);
    return true;
  }
  DevDCBrush pattern;
  DevDCBrushFor(depth, s->technology == DT_RASDISPLAY, r, g, b, s->fillPhaseX, s->fillPhaseY, DevGetScreenPalette(),
                &pattern);
  HBRUSH brush = makeBrush(s, pattern);
  if (brush == nullptr) return false;
  if (s->cacheCount == 16) {
    // The brush leaving the cache may be the one selected: select the new
    // one first.
    selectBrush(s, brush);
    DeleteObject(s->cache[15].brush);
    --s->cacheCount;
  }
  // After the eviction at most fifteen entries move, so the last lands in slot 15 and the array is
  // not overrun.
  std::memmove(s->cache + 1, s->cache, sizeof(DCBrushEntry) * s->cacheCount);
  s->cache[0] = {brush, colour, pattern.phased ? s->fillPhaseX : -1, pattern.phased ? s->fillPhaseY : -1};
  ++s->cacheCount;
  selectBrush(s, brush);
  return true;
}

// Keeps negative values in 0 to 7: -3 % 8 is -3, and the second step makes it 5.
int mod8(int v) { return ((v % 8) + 8) % 8; }

DevBool dcSetColour(DevRecord *dev, QSInt32 target, DevBool second, const GPortColorFull *colour, const void *params,
                    QSInt32 flags, const QSDevRect *rect, QSInt16 x0, QSInt16 y0) {
  DCState *s = DCOf(dev);
  MemDevState *m = memOf(dev);
  if (s == nullptr || m == nullptr) return 0;
  // The brush phase: the port's phase (where the DC's origin lies on the
  // device) against the fill's pattern origin.
  s->fillPhaseX = mod8(s->phaseX - x0), s->fillPhaseY = mod8(s->phaseY - y0);
  MemDevSetPhase(dev, x0, y0);
  QSFixed comp[4] = {0, 0, 0, 0};
  dev->convertColour(dev, colour, params, comp);
  int c[3];
  for (int k = 0; k < 3; ++k) {
    // A frame of colour kind 0 uses one component, which is repeated for red, green and blue.
    QSFixed v = comp[dev->frame->colourKind == 0 ? 0 : k];
    if (v < 0) v = 0;
    if (v > 0x10000) v = 0x10000;
    // Maps 0 to 0x10000 onto 0 to 255. Taking off v >> 16 lowers only the full value: 0x10000
    // becomes 0xFFFF and gives 255, where it would otherwise give 256. 0x8000 gives 128.
    c[k] = (v - (v >> 16)) >> 8;
  }
  s->colour = static_cast<QSUns32>(c[0]) | (c[1] << 8) | (c[2] << 16);
  DCBeginFill(dev, s, target, second, flags, rect);
  // Coverage also goes through the memory device's procedure, which needs the colour set up as
  // well. If it fails, no brush is selected.
  if (target == DevFillCoverage && s->memSetColour != nullptr &&
      !s->memSetColour(dev, target, second, colour, params, flags, rect, x0, y0))
    return 0;
  if (s->dc == nullptr) return 1;
  return useBrush(dev, s, c[0], c[1], c[2]) ? 1 : 0;
}

DevBool dcOpen(DevRecord *dev, bool hiRes, bool printer) {
  if (!MemDevOpen(dev, hiRes)) return 0;
  MemDevState *m = memOf(dev);
  void *mem = GPortAlloc(&dev->alloc, sizeof(DCState));
  if (mem == nullptr) {
    // Closing the memory device undoes MemDevOpen, so a failed open leaves nothing behind.
    MemDevMessage(dev, DevMsgClose, dev, nullptr, hiRes);
    return 0;
  }
  DCState *s = new (mem) DCState();
  m->ext = s;
  s->hiRes = hiRes, s->printer = printer;
  // The memory device's procedures are saved before the lines below replace them; afterwards they
  // could not be found again.
  s->memSetColour = dev->setColour;
  s->memFillCoverageRows = dev->fillCoverageRows;
  s->memFillSpans = dev->fillSpans;
  s->memFillMaskRows = dev->fillMaskRows;
  dev->setColour = dcSetColour;
  dev->fillMaskRows = DCMaskRows;
  dev->fillSpans = DCSpans;
  dev->endFill = DCEndFill;
  // Both flags are cleared first, and coverage blending returns only for non-printers of more than
  // 4 bits.
  dev->flags &= ~(DevFlagWordAligned | DevFlagCoverageBlend);
  DCInstallImageProcs(dev, s);
  const int depth = dev->frame->depth;
  if (!printer) dev->flags |= depth <= 4 ? DevFlagLendsFrame : (DevFlagLendsFrame | DevFlagCoverageBlend);
  s->technology = DT_RASDISPLAY;
  s->planes = depth == 4 ? 0 : 1;
  s->palette = static_cast<HPALETTE>(DevGetScreenPalette()->handle);
  return 1;
}

DevBool dcClose(DevRecord *dev, bool hiRes) {
  DCState *s = DCOf(dev);
  if (s != nullptr) {
    // The fill is ended while the DC and buffers still exist, and the DC is restored before its
    // brushes are deleted. The memory device closes last because its state holds the pointer to
    // this one.
    DCEndFill(dev);
    DevDCRestoreDC(dev);
    DevDCDeleteBandDC(dev);
    DevDCDeleteReadBackDC(dev);
    DCImageRowsFree(dev, s);
    DCReadBackFree(dev, s);
    deleteBrushes(s);
    s->~DCState();
    GPortFree(&dev->alloc, s);
    memOf(dev)->ext = nullptr;
  }
  return MemDevMessage(dev, DevMsgClose, dev, nullptr, hiRes);
}

}  // namespace

DevBool DCDeviceMessage(DevRecord *dev, QSInt32 msg, void *, void *, bool hiRes, bool printer) {
  if (msg == DevMsgOpen) return dcOpen(dev, hiRes, printer);
  if (msg == DevMsgClose) return dcClose(dev, hiRes);
  return 0;
}

void DevDCSetDC(DevRecord *dev, HDC dc) {
  DCState *s = DCOf(dev);
  // Setting the same DC again keeps the helper DCs. The saved objects are not touched here, so
  // DevDCRestoreDC comes first if the old DC is to get them back.
  if (s == nullptr || s->dc == dc) return;
  // The band and read-back DCs were made compatible with the DC before.
  DevDCDeleteBandDC(dev);
  DevDCDeleteReadBackDC(dev);
  s->dc = dc;
}

HDC DevDCGetDC(const DevRecord *dev) {
  const DCState *s = DCOf(dev);
  return s != nullptr ? s->dc : nullptr;
}

void DevDCSetPatternPhase(DevRecord *dev, QSInt32 x, QSInt32 y) {
  DCState *s = DCOf(dev);
  if (s == nullptr) return;
  s->phaseX = mod8(x), s->phaseY = mod8(y);
}

void DevDCSetTechnology(DevRecord *dev, QSInt32 technology) {
  DCState *s = DCOf(dev);
  if (s == nullptr) return;
  s->technology = technology;
  // Only displays use the screen palette.
  if (technology != DT_RASDISPLAY) s->palette = nullptr;
}

HPALETTE DevDCPaletteHandle(const DevRecord *dev) {
  const DCState *s = DCOf(dev);
  return s != nullptr ? s->palette : nullptr;
}

void DevDCSelectPalette(DevRecord *dev) {
  DCState *s = DCOf(dev);
  if (s == nullptr || s->dc == nullptr || s->palette == nullptr) return;
  HPALETTE old = SelectPalette(s->dc, s->palette, FALSE);
  // A second call would get the device's own palette as the old one, so only the first result is
  // kept.
  if (!s->paletteSaved) {
    s->savedPalette = old;
    s->paletteSaved = true;
  }
  RealizePalette(s->dc);
}

void DevDCSetTextColours(DevRecord *dev) {
  DCState *s = DCOf(dev);
  if (s == nullptr || s->dc == nullptr) return;
  // GDI paints the 0 bits of monochrome bitmaps and brushes in the text colour and the 1 bits in
  // the background colour, so black and white keep their plain meaning.
  const COLORREF text = SetTextColor(s->dc, 0), back = SetBkColor(s->dc, 0xFFFFFF);
  if (!s->coloursSaved) {
    s->savedText = text, s->savedBack = back;
    s->coloursSaved = true;
  }
}

void DevDCRestoreDC(DevRecord *dev) {
  DCState *s = DCOf(dev);
  if (s == nullptr) return;
  if (s->dc != nullptr) {
    if (s->paletteSaved) {
      SelectPalette(s->dc, s->savedPalette, FALSE);
      RealizePalette(s->dc);
    }
    if (s->brushSaved) SelectObject(s->dc, s->dcBrush);
    if (s->coloursSaved) {
      SetTextColor(s->dc, s->savedText);
      SetBkColor(s->dc, s->savedBack);
    }
  }
  // Cleared even without a DC, so the next selection saves afresh and a second restore changes
  // nothing.
  s->paletteSaved = s->brushSaved = s->coloursSaved = false;
  s->savedPalette = nullptr, s->dcBrush = nullptr;
}

void DevDCDeleteBandDC(DevRecord *dev) {
  DCState *s = DCOf(dev);
  if (s == nullptr) return;
  // The band's contents are released while its DC still exists. With no band DC the call is
  // harmless, so it can be repeated.
  DCBandFree(s);
  if (s->bandDC != nullptr) DeleteDC(s->bandDC);
  s->bandDC = nullptr;
}

void DevDCDeleteReadBackDC(DevRecord *dev) {
  DCState *s = DCOf(dev);
  if (s == nullptr || s->readDC == nullptr) return;
  // The device's palette is taken out of the read-back DC before that DC is deleted.
  if (s->readSavedPalette != nullptr) SelectPalette(s->readDC, s->readSavedPalette, FALSE);
  DeleteDC(s->readDC);
  s->readDC = nullptr, s->readSavedPalette = nullptr;
}
