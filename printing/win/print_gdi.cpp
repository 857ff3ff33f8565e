// The printer DC behind the print job's procedures, the profile reads of
// the printer-file probes, the default printer, the compatibility helper's
// command and picture output to an enhanced metafile.
#include "print_win.h"

// clang-format off
#include <windows.h>
#include <commdlg.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pd_misc.h"
#include "print_raster.h"
#include "ps_print.h"
#include "qs_error.h"

namespace {

// Adapts GDI to the procedure tables that the print code runs on. PrintDeviceForDC,
// PrintPrinterFontsForDC and PrintWinProfileProcs fill a table with the static functions here; for
// the first two the DC travels as the table's data pointer, which DC() casts back on use, and the
// table does not own it. PrintPageToMetafile joins other pieces: it opens a metafile DC, gets
// colours from PrintMakeBandPalette and has the band drawer deliver to PrintBandToDC. This record
// is shared state: PrintSetMessageProc fills it, and both message functions do nothing while its
// procedure is null.
struct {
  PrintMessageProc proc = nullptr;
  void *data = nullptr;
} gMessage;

HDC DC(void *data) { return static_cast<HDC>(data); }

QSInt32 StartDocProc(const char *name, const char *output, void *data) {
  DOCINFOA info{};
  info.cbSize = sizeof info;
  info.lpszDocName = name;
  info.lpszOutput = output;
  // RAW asks the spooler to store the data as it goes to the printer, not as a metafile to be
  // played back later.
  info.lpszDatatype = "RAW";
  return StartDocA(DC(data), &info);
}
QSInt32 StartPageProc(void *data) { return StartPage(DC(data)); }
QSInt32 EndPageProc(void *data) { return EndPage(DC(data)); }
QSInt32 EndDocProc(void *data) { return EndDoc(DC(data)); }
QSInt32 AbortDocProc(void *data) { return AbortDoc(DC(data)); }

QSInt32 QuerySupportProc(QSInt32 escape, QSBool ext, void *data) {
  // The query takes the escape number itself as its input buffer, hence a local whose address can
  // be passed. A result above zero means supported, which is what PrintQueryPassThrough tests.
  const INT e = escape;
  if (ext) return ExtEscape(DC(data), QUERYESCSUPPORT, sizeof e, reinterpret_cast<LPCSTR>(&e), 0, nullptr);
  return Escape(DC(data), QUERYESCSUPPORT, sizeof e, reinterpret_cast<LPCSTR>(&e), nullptr);
}

QSInt32 EscapeProc(QSInt32 escape, QSInt32 inCount, const void *in, QSInt32 outCount, void *out, QSBool ext,
                   void *data) {
  // Escape has no parameter for the size of the output buffer, so a call that expects output goes
  // through ExtEscape even when ext is not set.
  if (ext || outCount > 0)
    return ExtEscape(DC(data), escape, inCount, static_cast<LPCSTR>(in), outCount, static_cast<LPSTR>(out));
  return Escape(DC(data), escape, inCount, static_cast<LPCSTR>(in), out);
}

QSUns32 LastErrorProc(void *) { return GetLastError(); }

// FaceProc copies a whole LOGFONTA into the face and SelectFaceProc copies it back out, so a
// smaller field would be overrun.
static_assert(sizeof(LOGFONTA) <= sizeof(PSPrinterFace::logFont), "a face keeps its LOGFONTA");

struct FaceEnum {
  HDC dc;
  PSPrinterFaceProc proc;
  void *client;
};

int CALLBACK FaceProc(const LOGFONTA *lf, const TEXTMETRICA *, DWORD type, LPARAM data) {
  // Returning 1 goes on to the next font, while 0 would end the enumeration, so fonts that are not
  // the device's own are skipped this way.
  if (!lf || !(type & DEVICE_FONTTYPE)) return 1;
  auto *e = reinterpret_cast<FaceEnum *>(data);
  PSPrinterFace face{};
  std::memcpy(face.faceName, lf->lfFaceName, sizeof lf->lfFaceName);
  face.faceName[sizeof face.faceName - 1] = 0;
  face.weight = lf->lfWeight;
  face.italic = lf->lfItalic != 0;
  face.trueType = (type & TRUETYPE_FONTTYPE) != 0;
  face.device = 1;
  std::memcpy(face.logFont, lf, sizeof *lf);
  // The client runs beneath EnumFontsA, and an error must not unwind through GDI's frames, hence
  // the wrapper.
  QSBoundaryIgnore([&] { e->proc(&face, e->client); });
  return 1;
}

// First of two levels: EnumFontFamiliesA with a null family reports one font per family, and for
// each device family this lists the single faces through FaceProc, handing on the same FaceEnum.
int CALLBACK FamilyProc(const LOGFONTA *lf, const TEXTMETRICA *, DWORD type, LPARAM data) {
  if (lf && (type & DEVICE_FONTTYPE))
    EnumFontsA(reinterpret_cast<FaceEnum *>(data)->dc, lf->lfFaceName, FaceProc, data);
  return 1;
}

void EnumFacesProc(PSPrinterFaceProc proc, void *client, void *data) {
  // The record can live on the stack because the enumeration is finished when EnumFontFamiliesA
  // returns.
  FaceEnum e{DC(data), proc, client};
  EnumFontFamiliesA(e.dc, nullptr, FamilyProc, reinterpret_cast<LPARAM>(&e));
}

struct SelectedFace {
  HFONT font;
  HGDIOBJ old;
};

// Selects a face and returns a token with the new font and the one it replaced. Each token that is
// not null must go to DeselectFaceProc with the same DC, or the font stays selected and leaks. On
// null the DC keeps its former font.
void *SelectFaceProc(const PSPrinterFace *face, void *data) {
  LOGFONTA lf;
  std::memcpy(&lf, face->logFont, sizeof lf);
  // A negative height sets the character height without internal leading, here 128 units, and a
  // zero width lets the font mapper keep the face's own proportions.
  lf.lfHeight = -128;
  lf.lfWidth = 0;
  HFONT font = CreateFontIndirectA(&lf);
  if (!font) return nullptr;
  auto *selected = static_cast<SelectedFace *>(std::malloc(sizeof(SelectedFace)));
  // When the token can't be allocated the font is not selected, so old is null and one branch
  // cleans up after both kinds of failure.
  HGDIOBJ old = selected ? SelectObject(DC(data), font) : nullptr;
  if (!old || old == HGDI_ERROR) {
    std::free(selected);
    DeleteObject(font);
    return nullptr;
  }
  *selected = SelectedFace{font, old};
  return selected;
}

void DeselectFaceProc(void *token, void *data) {
  auto *selected = static_cast<SelectedFace *>(token);
  if (!selected) return;
  // The former font goes back first, because a font must not be deleted while a DC still has it
  // selected.
  SelectObject(DC(data), selected->old);
  DeleteObject(selected->font);
  std::free(selected);
}

// Here only ext chooses the call. Without it outCount is dropped, so the caller's buffer must
// already fit whatever the escape writes.
QSInt32 FontEscapeProc(QSInt32 escape, QSInt32 inCount, const void *in, QSInt32 outCount, void *out, QSBool ext,
                       void *data) {
  if (ext) return ExtEscape(DC(data), escape, inCount, static_cast<LPCSTR>(in), outCount, static_cast<LPSTR>(out));
  return Escape(DC(data), escape, inCount, static_cast<LPCSTR>(in), out);
}

QSInt32 GetStringProc(const char *file, const char *section, const char *key, char *out, QSInt32 size, void *) {
  if (size <= 0) return 0;
  out[0] = 0;
  // A null file means WIN.INI. A missing key yields an empty string and a length of 0 from either
  // source.
  if (!file) return (QSInt32)GetProfileStringA(section, key, "", out, (DWORD)size);
  return (QSInt32)GetPrivateProfileStringA(section, key, "", out, (DWORD)size, file);
}

QSInt32 WindowsDirProc(char *out, QSInt32 size, void *) {
  const UINT n = GetWindowsDirectoryA(out, (UINT)size);
  // When the buffer is too small the call returns the size it needs, not a length, so a result of
  // size or more is reported as 0, the same as a failure.
  return n < (UINT)size ? (QSInt32)n : 0;
}

}  // namespace

void PrintBandToDC(const PrintBandImage *band, void *dc) {
  // BITMAPINFO declares room for one colour only, so this layout puts a full table of 256 straight
  // after the header, where GDI looks for it.
  struct {
    BITMAPINFOHEADER head;
    RGBQUAD colours[256];
  } info{};
  info.head.biSize = sizeof info.head;
  info.head.biWidth = band->width;
  info.head.biHeight = -(band->bottom - band->top);  // rows top to bottom
  info.head.biPlanes = 1;
  info.head.biBitCount = (WORD)band->bits;
  info.head.biCompression = BI_RGB;
  if (band->bits == 8) {
    info.head.biClrUsed = 256;
    // A palette entry takes four bytes, with red, green and blue in the last three, while RGBQUAD
    // starts with blue. Entry 2 therefore reads bytes 11, 10 and 9.
    for (int i = 0; i < 256; ++i)
      info.colours[i] = RGBQUAD{band->palette[i * 4 + 3], band->palette[i * 4 + 2], band->palette[i * 4 + 1], 0};
  } else {
    info.head.biClrUsed = 2;
    // Colour 0 stays black from the zeroed record, so a set bit prints white.
    info.colours[1] = RGBQUAD{255, 255, 255, 0};
  }
  const int rows = band->bottom - band->top;
  // Source and target sizes are equal, so the band is copied pixel for pixel at its own top. A
  // result of 0 means no rows were drawn, and the error ends the page.
  if (StretchDIBits(static_cast<HDC>(dc), 0, band->top, band->width, rows, 0, 0, band->width, rows, band->pixels,
                    reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS, SRCCOPY) == 0)
    QSRaiseNoReturn(PDErrDrawingLost);
}

void PrintSetMessageProc(PrintMessageProc proc, void *data) {
  gMessage.proc = proc;
  gMessage.data = data;
}

// Passes a message number with error 0, while PrintReportError passes 0 with an error, so the
// receiver can tell them apart by which argument is not zero.
void PrintShowMessage(QSInt32 number) {
  if (gMessage.proc) QSBoundaryIgnore([&] { gMessage.proc(number, 0, gMessage.data); });
}

void PrintReportError(QSInt32 error) {
  if (gMessage.proc) QSBoundaryIgnore([&] { gMessage.proc(0, error, gMessage.data); });
}

void PrintPrinterFontsForDC(void *dc, PSPrinterFontProcs *procs) {
  *procs = PSPrinterFontProcs{};
  procs->enumFaces = EnumFacesProc;
  procs->selectFace = SelectFaceProc;
  procs->deselectFace = DeselectFaceProc;
  procs->escape = FontEscapeProc;
  procs->data = dc;
}

void PrintDeviceForDC(void *dc, PrintDevice *d) {
  *d = PrintDevice{};
  d->startDoc = StartDocProc;
  d->startPage = StartPageProc;
  d->endPage = EndPageProc;
  d->endDoc = EndDocProc;
  d->abortDoc = AbortDocProc;
  d->querySupport = QuerySupportProc;
  d->escape = EscapeProc;
  d->lastError = LastErrorProc;
  d->data = dc;
}

// Callers such as DrawRaster pass an uninitialised record, so a field that is added to it and read
// later must be set here too.
void PrintReadDeviceCaps(void *dc, PrintDeviceCaps *c) {
  HDC h = DC(dc);
  c->horzRes = GetDeviceCaps(h, HORZRES);
  c->vertRes = GetDeviceCaps(h, VERTRES);
  c->logPixelsX = GetDeviceCaps(h, LOGPIXELSX);
  c->logPixelsY = GetDeviceCaps(h, LOGPIXELSY);
  c->scalingFactorX = GetDeviceCaps(h, SCALINGFACTORX);
  c->scalingFactorY = GetDeviceCaps(h, SCALINGFACTORY);
  c->physicalWidth = GetDeviceCaps(h, PHYSICALWIDTH);
  c->physicalHeight = GetDeviceCaps(h, PHYSICALHEIGHT);
  c->bitsPixel = GetDeviceCaps(h, BITSPIXEL);
  c->planes = GetDeviceCaps(h, PLANES);
  c->numColors = GetDeviceCaps(h, NUMCOLORS);
}

void PrintWinProfileProcs(PrintProfileProcs *p) {
  *p = PrintProfileProcs{};
  p->getString = GetStringProc;
  p->getWindowsDir = WindowsDirProc;
}

void *PrintDefaultPrinterIC(void) { return PrintDefaultPrinterDC(0); }

void *PrintDefaultPrinterDC(QSBool wantDC) { return PrintDefaultPrinterWithMode(wantDC, nullptr); }

// The caller owns both results: the DC or IC, to be deleted with DeleteDC, and the mode copy, to
// be released with free. The copy stays null if no DC was made or memory ran out.
void *PrintDefaultPrinterWithMode(QSBool wantDC, void **modeCopy) {
  if (modeCopy) *modeCopy = nullptr;
  PRINTDLGA dlg{};
  dlg.lStructSize = sizeof dlg;
  // With this flag no dialog appears. Both handles must be null on entry, which the zeroed record
  // ensures.
  dlg.Flags = PD_RETURNDEFAULT;
  if (!PrintDlgA(&dlg)) {
    PrintShowMessage(18252);
    return nullptr;
  }
  HDC ic = nullptr;
  if (dlg.hDevNames) {
    auto names = static_cast<DEVNAMES *>(GlobalLock(dlg.hDevNames));
    if (names) {
      const char *base = reinterpret_cast<const char *>(names);
      auto mode = dlg.hDevMode ? static_cast<DEVMODEA *>(GlobalLock(dlg.hDevMode)) : nullptr;
      const char *driver = base + names->wDriverOffset, *device = base + names->wDeviceOffset;
      const char *port = base + names->wOutputOffset;
      // An information context answers queries such as GetDeviceCaps but can't be drawn on, so
      // printing needs wantDC.
      ic = wantDC ? CreateDCA(driver, device, port, mode) : CreateICA(driver, device, port, mode);
      if (ic && mode && modeCopy) {
        // The driver's private data follows the public part, so both are copied. A dmSize of 156
        // with 100 extra bytes makes 256.
        const size_t size = (size_t)mode->dmSize + mode->dmDriverExtra;
        if ((*modeCopy = std::malloc(size)) != nullptr) std::memcpy(*modeCopy, mode, size);
      }
      if (mode) GlobalUnlock(dlg.hDevMode);
      GlobalUnlock(dlg.hDevNames);
    }
  }
  // PrintDlgA leaves both blocks to its caller, so they are freed here whether or not a DC was
  // made.
  if (dlg.hDevMode) GlobalFree(dlg.hDevMode);
  if (dlg.hDevNames) GlobalFree(dlg.hDevNames);
  return ic;
}

// Builds the helper's command line from the system directory and the program's bare name:
// "C:\Windows\System" and "C:\Apps\Viewer.exe" give "C:\Windows\System\compat.exe Viewer". Returns
// 0 for missing or empty input or a buffer that is too small.
QSBool PrintCompatCommand(const char *systemDir, const char *programPath, char *out, size_t size) {
  if (!systemDir || !*systemDir || !programPath || !out || size == 0) return 0;
  const char *name = programPath;
  for (const char *p = programPath; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  size_t length = std::strlen(name);
  // The search starts at the bare name, so a dot in a directory is not taken for the extension,
  // and only the last one is cut: "my.app.exe" becomes "my.app".
  if (const char *dot = std::strrchr(name, '.')) length = (size_t)(dot - name);
  const size_t dirLength = std::strlen(systemDir);
  const char *sep = systemDir[dirLength - 1] == '\\' ? "" : "\\";
  const int n = std::snprintf(out, size, "%s%scompat.exe %.*s", systemDir, sep, (int)length, name);
  // snprintf returns the length it wanted to write, so size or more means the text was cut. It is
  // cleared so that no partial command can be run.
  if (n < 0 || (size_t)n >= size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

// Halves the picture until it takes at most 4194304 bytes. At 8 bits, 5100 by 6600 is 33,660,000
// bytes, then 8,415,000, then 2,103,750 at 1275 by 1650. The resolutions are halved too, 600
// becoming 150, so the physical size stays nearly the same. bits must be 1 to 8, or perByte would
// be zero or undefined.
void PrintPictureSize(QSInt32 *width, QSInt32 *height, QSInt32 *xRes, QSInt32 *yRes, QSInt32 bits) {
  const int64_t perByte = 8 / bits;
  while (*width > 0 && *height > 0 && (int64_t)*width * *height / perByte > 4194304) {
    *width /= 2;
    *height /= 2;
    *xRes /= 2;
    *yRes /= 2;
  }
}

QSBool PrintPageToMetafile(PDPage page, void *referenceDC, const char *path, QSInt32 width, QSInt32 height,
                           QSInt32 depth) {
  if (!page || !path || width <= 0 || height <= 0) return 0;
  HDC ref = static_cast<HDC>(referenceDC);
  HDC owned = nullptr;
  // Without a reference DC the default printer's is borrowed, and only that one is deleted here.
  // It is needed no longer than the creation of the metafile.
  if (!ref) ref = owned = static_cast<HDC>(PrintDefaultPrinterIC());
  if (!ref) return 0;
  QSInt32 xRes = GetDeviceCaps(ref, LOGPIXELSX), yRes = GetDeviceCaps(ref, LOGPIXELSY);
  const QSInt32 bits = depth < 2 ? 1 : 8;
  PrintPictureSize(&width, &height, &xRes, &yRes, bits);
  if (width <= 0 || height <= 0 || xRes <= 0 || yRes <= 0) {
    if (owned) DeleteDC(owned);
    return 0;
  }
  // The frame in hundredths of millimetres.
  const RECT frame{0, 0, MulDiv(width, 2540, xRes), MulDiv(height, 2540, yRes)};
  // The frame keeps the physical size: 1275 pixels at 150 per inch give 1275 * 2540 / 150 = 21590,
  // or 215.9 mm.
  HDC meta = CreateEnhMetaFileA(ref, path, &frame, nullptr);
  if (owned) DeleteDC(owned);
  if (!meta) return 0;

  // Errors are caught so that the metafile DC is still closed below.
  const QSErrorCode err = QSTry([&] {
    // The crop box onto the picture, y downwards, the page's top left at
    // (0, 0) whatever its rotation.
    QSFixed pw = 0, ph = 0;
    PDPageGetSize(page, &pw, &ph);
    // The page size divides the picture size below, so it must be positive. A page 612 wide on
    // 1275 pixels gives a scale of about 2.083.
    if (pw <= 0 || ph <= 0) QSRaiseNoReturn(QSErrBadParm);
    PrintPageLayout layout{};
    QSFixedMatrix flipped;
    PDPageGetFlippedMatrix(page, &flipped);
    PDPageGetCropBox(page, &layout.cropBox);
    layout.scaleX = QSFixedDivide(QSIntToFixed(width), pw);
    layout.scaleY = QSFixedDivide(QSIntToFixed(height), ph);
    QSFixedMatrix scale;
    QSFixedMatrixSet(&scale, layout.scaleX, 0, 0, layout.scaleY, 0, 0);
    QSFixedMatrixConcat(&layout.matrix, &scale, &flipped);
    QSFixedMatrixInvert(&layout.inverse, &layout.matrix);
    layout.pageRect[2] = width;
    layout.pageRect[3] = height;
    layout.paperRect[2] = width;
    layout.paperRect[3] = height;
    // The picture takes the place of the paper here, so the bands are planned from its reduced
    // size and not from the reference printer's.
    PrintDeviceCaps caps{};
    caps.horzRes = width;
    caps.physicalHeight = height;
    caps.logPixelsX = xRes;
    caps.logPixelsY = yRes;
    PrintBandPlan plan;
    MEMORYSTATUS memory{};
    memory.dwLength = sizeof memory;
    GlobalMemoryStatus(&memory);
    if (!PrintPlanBands(&caps, 0, 0, yRes, layout.pageRect, memory.dwAvailPhys, &plan)) QSRaiseNoReturn(QSErrNoMemory);
    uint8_t palette[1024];
    PrintMakeBandPalette(meta, palette);
    // The null pair at the end is where DrawRaster passes DrawInterrupt, so Escape does not stop
    // this drawing.
    PrintDrawPageBands(page, &layout, &plan, bits, palette, PDDrawAnnots | PDDrawPrinting | PDDrawErase, nullptr,
                       PrintBandToDC, meta, nullptr, nullptr);
  });
  // Closing also ends the DC, so it has to happen after an error as well. Deleting the handle
  // leaves the file on disk.
  HENHMETAFILE done = CloseEnhMetaFile(meta);
  if (done) DeleteEnhMetaFile(done);
  return !err && done;
}

void PrintMakeBandPalette(void *dcArg, uint8_t palette[1024]) {
  HDC dc = static_cast<HDC>(dcArg);
  // A white palette selected in hands back the DC's own.
  struct {
    WORD version, count;
    PALETTEENTRY entry;
  } white = {0x300, 1, {255, 255, 255, 0}};
  HPALETTE mine = CreatePalette(reinterpret_cast<LOGPALETTE *>(&white));
  HPALETTE own = mine && dc ? SelectPalette(dc, mine, TRUE) : nullptr;
  PALETTEENTRY entries[256];
  const UINT count = own ? GetPaletteEntries(own, 0, 256, entries) : 0;
  // The DC's own palette goes back before the white one is deleted, since a selected palette must
  // not be destroyed.
  if (own) SelectPalette(dc, own, TRUE);
  if (mine) DeleteObject(mine);
  uint8_t rgb[256 * 3];
  for (UINT i = 0; i < count && i < 256; ++i) {
    rgb[i * 3] = entries[i].peRed;
    rgb[i * 3 + 1] = entries[i].peGreen;
    rgb[i * 3 + 2] = entries[i].peBlue;
  }
  // Without a palette the count is 0 and rgb is left unfilled, so its contents count only as far
  // as the count says.
  PrintBandPaletteFromEntries(rgb, (QSInt32)std::min<UINT>(count, 256), palette);
}
