// The screen palette of the device-context devices and frames made from a DC.
#include "dc_win_priv.h"

#include <cstring>

namespace {

// Keeps the palette of desktops with at most 8 bits per pixel and describes a DC or bitmap as a
// DevFrame. DevScreenPaletteStart clears the shared DevScreenPalette, fills its entries, makes the
// GDI palette, aligns it on palette hardware and then builds the lookup; DevScreenPaletteEnd
// releases it all. DevFrameFromDC lends the shared entries to shallow frames, or gives a frame a
// table of its own that DevFrameFree must release. A frame that borrows the shared entries must
// not outlive them, since DevScreenPaletteEnd frees them.
const GPortAllocator *large() { return GPortLibraryAllocator(); }

HPALETTE makePalette(const uint8_t *entries, int count) {
  if (count <= 0 || count > 256) return nullptr;
  struct {
    WORD version, count;
    PALETTEENTRY e[256];
  } lp = {};
  lp.version = 0x300;
  lp.count = static_cast<WORD>(count);
  // An entry takes four bytes with the colour in the last three: entry 2 is read from bytes 9, 10
  // and 11, and byte 8 is passed over.
  for (int i = 0; i < count; ++i) lp.e[i] = {entries[4 * i + 1], entries[4 * i + 2], entries[4 * i + 3], 0};
  return CreatePalette(reinterpret_cast<LOGPALETTE *>(&lp));
}

// On palette hardware the system may put a logical entry at another system
// index: move every entry to the index it is drawn with, and make the
// palette again until it stays.
void align(DevScreenPalette &p, HDC screen, int size) {
  if (size <= 0 || size > 256 || p.count <= 0) return;
  for (int round = 0; round < 8; ++round) {
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = mem ? CreateCompatibleBitmap(screen, p.count, 1) : nullptr;
    if (bmp == nullptr) {
      if (mem) DeleteDC(mem);
      return;
    }
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    // Without this, GDI would keep the mapping of an earlier realization instead of working it out
    // again for this round.
    UnrealizeObject(static_cast<HPALETTE>(p.handle));
    HPALETTE oldPal = SelectPalette(mem, static_cast<HPALETTE>(p.handle), FALSE);
    RealizePalette(mem);
    // One pixel is drawn per logical entry, so that byte x of the bitmap tells the system index
    // entry x landed on.
    for (int x = 0; x < p.count; ++x) SetPixel(mem, x, 0, PALETTEINDEX(x));
    uint8_t bits[256 * 4] = {};
    const LONG got = GetBitmapBits(bmp, sizeof bits, bits);
    // The palette and bitmap must leave the memory DC first, because GDI does not delete a bitmap
    // that is still selected.
    SelectPalette(mem, oldPal, FALSE);
    SelectObject(mem, oldBmp);
    DeleteObject(bmp);
    DeleteDC(mem);
    // Too few bytes would leave some entries without an index, so the table is kept as it stands.
    if (got < p.count) return;
    uint8_t moved[256 * 4] = {};
    bool anyMoved = false;
    for (int x = 0; x < p.count; ++x) {
      const int to = bits[x];
      if (to >= size) continue;
      // Entry 3 drawn with index 20 moves from bytes 12..15 to bytes 80..83. Slots that no entry
      // lands on stay zero, which is black.
      std::memcpy(moved + 4 * to, p.entries + 4 * x, 4);
      const bool black = p.entries[4 * x + 1] == 0 && p.entries[4 * x + 2] == 0 && p.entries[4 * x + 3] == 0;
      // Black entries do not count as moved: the zeroed slots are black too and may share one
      // system index, which would keep the rounds going.
      if (to != x && !black) anyMoved = true;
    }
    std::memcpy(p.entries, moved, static_cast<size_t>(size) * 4);
    p.count = size;
    if (!anyMoved) return;
    DeleteObject(static_cast<HPALETTE>(p.handle));
    p.handle = makePalette(p.entries, p.count);
    if (p.handle == nullptr) return;
  }
}

}  // namespace

bool DevScreenPaletteStart(void) {
  DevScreenPalette &p = *DevScreenPaletteMutable();
  // A repeated start first releases the palette of the previous one.
  DevScreenPaletteEnd();
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return true;  // no desktop: no palette
  const int depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  bool ok = true;
  if (depth <= 8) {
    p.entries = static_cast<uint8_t *>(GPortAlloc(large(), 256 * 4));
    if (p.entries == nullptr) {
      ok = false;
    } else {
      std::memset(p.entries, 0, 256 * 4);
      p.count = DevScreenPaletteEntries(depth, p.entries);
      // Sixteen entries are served by the stock palette, and the mark keeps DevScreenPaletteEnd
      // from deleting it.
      if (p.count == 16) {
        p.handle = GetStockObject(DEFAULT_PALETTE);
        p.stock = 1;
      } else {
        p.handle = makePalette(p.entries, p.count);
      }
      if (p.handle != nullptr && (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) && depth == 8)
        align(p, screen, GetDeviceCaps(screen, SIZEPALETTE));
      // The lookup comes after align, which can reorder the entries and change their count.
      ok = DevScreenPaletteLookupBuild(&p, large());
    }
  }
  ReleaseDC(nullptr, screen);
  if (!ok) DevScreenPaletteEnd();
  return ok;
}

void DevScreenPaletteEnd(void) {
  DevScreenPalette &p = *DevScreenPaletteMutable();
  if (p.handle != nullptr && !p.stock) DeleteObject(static_cast<HPALETTE>(p.handle));
  DevScreenPaletteLookupFree(&p, large());
  GPortFree(large(), p.entries);
  // The reset drops the freed pointers, so a later start or end does not free them again.
  p = DevScreenPalette{};
}

DevBool DevFrameFromDC(DevFrame *frame, HDC dc, HBITMAP bitmap) {
  if (frame == nullptr) return 0;
  std::memset(frame, 0, sizeof *frame);
  POINT origin = {0, 0};
  if (dc != nullptr) GetWindowOrgEx(dc, &origin);
  int width = 0, height = 0, depth = 0;
  BITMAP bm = {};
  // A readable bitmap decides size and depth even when a DC is given; the DC then adds just its
  // window origin.
  if (bitmap != nullptr && GetObject(bitmap, sizeof bm, &bm) == sizeof bm) {
    width = bm.bmWidth, height = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    depth = bm.bmBitsPixel * bm.bmPlanes;
  } else if (dc != nullptr) {
    width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    depth = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  } else {
    return 0;
  }
  // This also overrides a bitmap's depth, so a frame for a printer DC is 24 bits deep.
  if (dc != nullptr && GetDeviceCaps(dc, TECHNOLOGY) != DT_RASDISPLAY) depth = 24;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) depth = 24;
  // Frame bounds are 16-bit.
  if (width <= 0 || height <= 0 || origin.x + width > 32767 || origin.y + height > 32767 || origin.x < -32768 ||
      origin.y < -32768)
    return 0;
  frame->left = static_cast<QSInt16>(origin.x), frame->top = static_cast<QSInt16>(origin.y);
  frame->right = static_cast<QSInt16>(origin.x + width), frame->bottom = static_cast<QSInt16>(origin.y + height);
  frame->depth = static_cast<QSInt16>(depth);
  frame->colourKind = depth == 1 ? 0 : 1;
  frame->formatFlags = depth > 15 ? 1 : 0;
  if (depth <= 8) {
    const DevScreenPalette *p = DevGetScreenPalette();
    // The shared table must fit the depth: 256 entries are too many for a 4-bit frame, which holds
    // 16. A 1-bit frame takes a table of up to 256 entries and never gets its own.
    if (p->count > 0 && p->count <= 256 && (depth == 1 || p->count <= (1 << depth))) {
      frame->paletteCount = p->count, frame->palette = p->entries;
    } else if (depth > 1) {
      // A bitmap deeper than the desktop's palette (or a desktop without
      // one): the frame gets a table of its own, marked as its own.
      uint8_t *own = static_cast<uint8_t *>(GPortAlloc(large(), 256 * 4));
      // The ownership mark is still 0 here, so DevFrameFree does nothing with the half-filled
      // frame.
      if (own == nullptr) return 0;
      frame->paletteCount = DevScreenPaletteEntries(depth, own);
      frame->palette = own;
      frame->reserved[0] = 1;
    }
  }
  return 1;
}

void DevFrameFree(DevFrame *frame, DevBool) {
  // Only a table the frame made for itself is freed; the screen palette's
  // entries are shared whatever the caller says.
  if (frame == nullptr || frame->reserved[0] != 1) return;
  GPortFree(large(), const_cast<uint8_t *>(frame->palette));
  frame->palette = nullptr;
  frame->paletteCount = 0;
  frame->reserved[0] = 0;
}
