// The shell's user-interface utilities on Windows: the colour chooser,
// combo boxes, message boxes on the core's alerts, number messages, the
// polls of long operations, the application's palette and the bitmap
// colour swap.
#include <cstring>
#include <vector>

#include "dev_dc.h"
#include "fw_win.h"

#include <cderr.h>
#include <commdlg.h>

#include "qs_mem.h"
#include "qs_resource_ids.h"
#include "qv_alert.h"
#include "qv_shell.h"
#include "shell_app.h"
#include "shell_plat_utils.h"

namespace {

constexpr UINT kStockNumberPart = QS_STR_NUMBER;
constexpr UINT kTwoNumbers = QS_STR_VALUE_RANGE;
// 64 MB, the largest pixel buffer PlatSwapBitmapColor will allocate.
constexpr size_t kMaxBitmapBytes = 64u << 20;

// Type and owner of the message box now on screen, set by PlatMessageBox for the time of the alert
// and read through the two accessors below.
UINT gAlertType = 0;
HWND gAlertOwner = nullptr;

// A string of the language module ("" when missing).
std::string LanguageString(UINT number) {
  CViewerApp *app = ShellGetApp();
  // The resource module is a setting of the whole application, so the previous one is put back as
  // soon as the string is loaded.
  const int previous = app ? app->SetResourceModule(2) : 0;
  std::string text = FwLoadString(number);
  if (app) app->SetResourceModule(previous);
  return text;
}

std::string UIString(QSInt32 number) {
  char text[512];
  // Ends the buffer first, so a load that writes nothing gives an empty string.
  text[0] = 0;
  PlatLoadUIString(text, sizeof text, number);
  return text;
}

// `size` counts characters without the terminator, hence the extra byte; a size of 1 reads a
// single character.
std::string ProfileString(const char *section, const char *key, const char *fallback, DWORD size) {
  std::vector<char> text(size + 1, 0);
  GetProfileStringA(section, key, fallback, text.data(), size + 1);
  return text.data();
}

}  // namespace

UINT PlatAlertStateType() { return gAlertType; }
HWND PlatAlertStateOwner() { return gAlertOwner; }

// Returns 1 and changes *value only when the user confirms a colour. The 16 custom colours live in
// the application's settings, or in the static array while there is no application object.
QSInt32 PlatChooseColor(HWND owner, COLORREF *value) {
  if (!value) return 0;
  static COLORREF fallback[16];
  COLORREF custom[16];
  CViewerApp *app = ShellGetApp();
  for (int i = 0; i < 16; i++) custom[i] = app ? app->settings.customColors[i] : fallback[i];
  CHOOSECOLORA choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = owner;
  choose.rgbResult = *value;
  choose.lpCustColors = custom;
  // Makes the dialog start from the colour in rgbResult.
  choose.Flags = CC_RGBINIT;
  QVAppBeginModal(nullptr);
  BOOL chosen = ChooseColorA(&choose);
  QVAppEndModal();
  // Stored even after a cancel, so custom colours the user defined are kept for the next time.
  for (int i = 0; i < 16; i++) {
    if (app)
      app->settings.customColors[i] = custom[i];
    else
      fallback[i] = custom[i];
  }
  if (!chosen) return 0;
  *value = choose.rgbResult;
  return 1;
}

void PlatComboAddUIString(HWND combo, QSInt32 number) {
  std::string text = UIString(number);
  // CB_INSERTSTRING at -1 appends without sorting, so entries keep the order in which they are
  // added, even in a sorted combo box.
  SendMessageA(combo, CB_INSERTSTRING, (WPARAM)-1, reinterpret_cast<LPARAM>(text.c_str()));
}

void PlatFillColorCombo(HWND combo) {
  for (QSInt32 number : kPlatColorComboStrings) PlatComboAddUIString(combo, number);
}

void PlatFillZoomCombo(HWND combo) {
  for (const char *text : kPlatZoomComboTexts)
    SendMessageA(combo, CB_INSERTSTRING, (WPARAM)-1, reinterpret_cast<LPARAM>(text));
}

// Turns a Windows message-box type into one of the core's alerts and its button number back into
// an ID answer. Button sets other than the three handled below show a single OK button.
int PlatMessageBox(const char *text, HWND owner, UINT type) {
  // These strings must live until the alert returns, since b1 to b3 point into them.
  const std::string ok = UIString(30), cancel = UIString(31), yes = UIString(32), no = UIString(33);
  const QSInt16 icon = PlatAlertIconForType(type);
  const char *b1 = ok.c_str(), *b2 = nullptr, *b3 = nullptr;
  // The low four bits hold the button set: MB_YESNO with MB_ICONQUESTION is 0x24, which leaves 4.
  switch (type & 0xF) {
    case MB_YESNOCANCEL: b1 = yes.c_str(), b2 = no.c_str(), b3 = cancel.c_str(); break;
    case MB_YESNO: b1 = yes.c_str(), b2 = no.c_str(); break;
    case MB_OKCANCEL: b2 = cancel.c_str(); break;
    default: break;
  }
  // Saved and restored so that a box opened during another one leaves the outer box's state
  // intact.
  const UINT savedType = gAlertType;
  const HWND savedOwner = gAlertOwner;
  gAlertType = type;
  gAlertOwner = owner;
  QSInt16 button = QVAlertViaTable(icon, text ? text : "", b1, b2, b3, 0);
  gAlertType = savedType;
  gAlertOwner = savedOwner;
  return PlatAnswerForAlert(type, button);
}

int PlatMessageBoxById(UINT number, HWND owner, UINT type) {
  std::string text = LanguageString(number);
  // With no text to show, no box appears and the caller gets the answer for a cancel.
  if (text.empty()) return IDCANCEL;
  return PlatMessageBox(text.c_str(), owner, type);
}

int PlatAlertStockMessage(HWND owner) {
  CViewerApp *app = ShellGetApp();
  return PlatMessageBox(app ? app->stockMessage.c_str() : "", owner, 0);
}

// Builds the text from two parts, the message set into a stock string and then the numbers.
// `second` is used only when `kind` is kTwoNumbers; any other kind is a format that takes one
// number.
void PlatNumberMessage(UINT message, UINT kind, double first, double second, QSInt32 decimals, HWND owner) {
  CViewerApp *app = ShellGetApp();
  const int previous = app ? app->SetResourceModule(2) : 0;
  const std::string messageText = FwLoadString(message);
  std::string partOne = FwFormatArgs(FwLoadString(kStockNumberPart).c_str(), messageText.c_str());
  // The user's own decimal separator from the Windows settings, or a point if none is set.
  const std::string separator = ProfileString("Intl", "sDecimal", ".", 15);
  const std::string trim = ProfileString("Intl", "iDecimal", ".", 1);
  const char trimChar = trim.empty() ? '.' : trim[0];
  const std::string one = PlatFormatNumber(first, decimals, separator.c_str(), trimChar);
  std::string partTwo;
  if (kind == kTwoNumbers) {
    const std::string two = PlatFormatNumber(second, decimals, separator.c_str(), trimChar);
    partTwo = FwFormatArgs(FwLoadString(kTwoNumbers).c_str(), one.c_str(), two.c_str());
  } else {
    partTwo = FwFormatArgs(FwLoadString(kind).c_str(), one.c_str());
  }
  // The language module stays selected for all the loads above and is put back before the alert
  // loads its button texts.
  if (app) app->SetResourceModule(previous);
  PlatMessageBox((partOne + partTwo).c_str(), owner, 0);
}

void PlatIntegerMessage(UINT message, UINT kind, QSInt32 first, QSInt32 second, HWND owner) {
  // A 32-bit integer fits a double exactly, so nothing is lost on the way.
  PlatNumberMessage(message, kind, first, second, 0, owner);
}

// Gives the string number to report, or 0 for nothing. An error of 0 means that the user
// cancelled; codes not listed get the general printer error.
UINT PlatPrintDialogErrorString(DWORD extendedError) {
  switch (extendedError) {
    case 0:
    case PDERR_RETDEFFAILURE:
    case PDERR_NODEVICES:
    case PDERR_NODEFAULTPRN:
    case PDERR_DEFAULTDIFFERENT: return 0;
    case PDERR_SETUPFAILURE: return QS_STR_PRINTER_SETUP;
    case PDERR_PARSEFAILURE:
    case PDERR_PRINTERNOTFOUND: return QS_STR_PRINTER_NOT_FOUND;
    case PDERR_LOADDRVFAILURE: return QS_STR_PRINTER_DRIVER;
    case PDERR_GETDEVMODEFAIL:
    case PDERR_INITFAILURE: return QS_STR_PRINTER_START;
    case PDERR_CREATEICFAILURE: return QS_STR_PRINTER_INFO;
    default: return QS_STR_PRINTER_ERROR;
  }
}

void PlatReportPrintDialogError(HWND owner) {
  // CommDlgExtendedError describes the latest common dialog only, so this must run before another
  // one is opened.
  UINT number = PlatPrintDialogErrorString(CommDlgExtendedError());
  if (!number) return;
  std::string text = LanguageString(number);
  if (!text.empty()) PlatMessageBox(text.c_str(), owner, 0);
}

// Takes one key press off the thread's queue per call, whatever the key. An Escape typed after two
// other keys is found on the third poll.
QSBool QSCALL PlatPollEscapeKey(void *) {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) return 0;
  return msg.wParam == VK_ESCAPE ? 1 : 0;
}

QSBool QSCALL PlatPollUserInterrupt(void *) {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
    // Shift counts while it is held (the key's toggle bit says nothing).
    const QSBool shift = (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0;
    if (PlatIsInterruptKey((QSInt32)msg.wParam, shift)) return 1;
  }
  // The click stays in the queue, so the window under it still receives it and further polls
  // report it until then.
  return PeekMessageA(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE) ? 1 : 0;
}

// Makes the palette on the first call and returns the same handle afterwards, so callers must not
// delete it. A failure is remembered too: later calls return null without trying again.
extern "C" HPALETTE QSCALL WinGetAppPalette(void) {
  static bool tried = false;
  static HPALETTE palette = nullptr;
  if (tried) return palette;
  tried = true;
  auto *copy = static_cast<DevScreenPaletteCopy *>(QSMemCalloc(1, sizeof(DevScreenPaletteCopy)));
  if (!copy) return nullptr;
  DevCopyScreenPalette(copy);
  // Kept within 0 to 256, the number of entries the storage below has room for.
  const int count = copy->count < 0 ? 0 : copy->count > 256 ? 256 : copy->count;
  if (count > 0) {
    std::vector<BYTE> storage(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * 256, 0);
    auto *logical = reinterpret_cast<LOGPALETTE *>(storage.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = (WORD)count;
    for (int i = 0; i < count; i++) {
      // Entries are four bytes each with red, green and blue in bytes 1 to 3; entry 2 is read from
      // bytes 9 to 11.
      const uint8_t *e = copy->entries + 4 * i;
      logical->palPalEntry[i] = PALETTEENTRY{e[1], e[2], e[3], 0};
    }
    palette = CreatePalette(logical);
  }
  QSMemFree(copy);
  return palette;
}

// Replaces colour `a` by `b`, not the reverse, by editing the 16-entry colour table rather than
// the pixels. Returns 1 if an entry matched. The bitmap must not be selected into a DC at the
// time.
QSBool PlatSwapBitmapColor(HBITMAP bitmap, COLORREF a, COLORREF b) {
  BITMAP info{};
  if (!bitmap || !GetObjectA(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return 0;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[16];
  } dib{};
  dib.header.biSize = sizeof dib.header;
  dib.header.biWidth = info.bmWidth;
  dib.header.biHeight = info.bmHeight;
  dib.header.biPlanes = 1;
  dib.header.biBitCount = 4;
  dib.header.biCompression = BI_RGB;
  // Rows are padded to 4 bytes: 18 pixels are 72 bits, which round up to 3 units of 32 bits, 12
  // bytes.
  const size_t stride = (((size_t)info.bmWidth * 4 + 31) / 32) * 4;
  if (stride * (size_t)info.bmHeight > kMaxBitmapBytes) return 0;
  std::vector<BYTE> bits(stride * (size_t)info.bmHeight);
  auto *header = reinterpret_cast<BITMAPINFO *>(&dib);
  HDC screen = GetDC(nullptr);
  bool changed = false;
  if (GetDIBits(screen, bitmap, 0, (UINT)info.bmHeight, bits.data(), header, DIB_RGB_COLORS)) {
    for (int i = 0; i < 16; i++) {
      RGBQUAD &q = dib.colors[i];
      // The mask drops the top byte of the COLORREF, which holds no colour. The loop does not stop
      // at a match, so repeated entries all change.
      if (RGB(q.rgbRed, q.rgbGreen, q.rgbBlue) != (a & 0xFFFFFF)) continue;
      q.rgbRed = GetRValue(b), q.rgbGreen = GetGValue(b), q.rgbBlue = GetBValue(b);
      changed = true;
    }
    // Written back only after a match, so that a bitmap without the colour is not reduced to 16
    // colours for nothing.
    if (changed) SetDIBits(screen, bitmap, 0, (UINT)info.bmHeight, bits.data(), header, DIB_RGB_COLORS);
  }
  ReleaseDC(nullptr, screen);
  return changed ? 1 : 0;
}

// Coordinates are cut to 16 bits, so they survive only between -32768 and 32767. The way back
// below loses nothing.
void PlatRectToDevRect(const RECT *rect, QSDevRect *out) {
  if (!rect || !out) return;
  *out = QSDevRect{(QSInt16)rect->left, (QSInt16)rect->top, (QSInt16)rect->right, (QSInt16)rect->bottom};
}

void PlatDevRectToRect(const QSDevRect *rect, RECT *out) {
  if (!rect || !out) return;
  *out = RECT{rect->left, rect->top, rect->right, rect->bottom};
}

QSBool PlatIsVersion4OrLater() { return PlatVersionIs4OrLater((QSUns32)GetVersion()); }
QSBool PlatIsVersion350OrLater() { return PlatVersionIs350OrLater((QSUns32)GetVersion()); }
