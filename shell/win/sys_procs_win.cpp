// The system procedure table on Windows: the modeless message window,
// modifier keys and mouse polling, the beep, standard cursors and images,
// texts of the language module, the application title, the default page
// size, the user's date format, a system metric, interface fonts, font
// character sets and the decimal separator.
#include <cstring>
#include <string>

#include "pd_model.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "print_win.h"
#include "qs_resource_ids.h"
#include "qs_text.h"
#include "qv_alert.h"
#include "qv_platform.h"
#include "shell_app.h"
#include "shell_procs_win.h"
#include "shell_windows.h"

namespace {

// Answers the viewer core's requests to the system: keys, mouse, cursors, images, texts and fonts,
// through the table gSysProcs. Texts by number all pass through CopyLanguageString, which gives an
// empty string for whatever cannot be loaded, so callers get no error. The waiting window is a
// single shared window, opened and closed by a pair of calls. Font requests rest on the record
// from ShellGetUIFontRecord, which is prepared on first use.
constexpr UINT kStrModelessWait = QS_STR_PLEASE_WAIT;
constexpr UINT kErrorTextBase = QS_ERROR_TEXT_BASE, kUIStringBase = QS_UI_BASE;

// Null while no window is up. Opens are not counted: a second open does nothing, and one close
// ends it.
HWND gModelessAlert = nullptr;

// A language string of at most size - 1 characters, terminated; numbers
// outside the string table give the empty text.
void CopyLanguageString(int64_t id, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  CViewerApp *app = ShellGetApp();
  // Windows string numbers have 16 bits. The 64-bit type lets callers add any 32-bit number to a
  // base without overflow, and a sum outside the range is refused here.
  if (id >= 0 && id <= 65535 && app && app->languageModule)
    LoadStringA(app->languageModule, static_cast<UINT>(id), buffer, size);
  buffer[size - 1] = 0;
}

std::string LanguageString(uint32_t id) {
  char text[256];
  CopyLanguageString(id, text, sizeof text);
  return text;
}

// WIN.INI through the profile functions.
class SystemSettings : public ShellProfile {
 public:
  bool Read(const char *section, const char *key, std::string *value) override {
    // The profile function cannot say that a key is absent, so an unlikely default stands for it.
    // A key that is present but empty still answers true, with an empty value.
    static const char kMissing[] = "\x01missing\x01";
    char buffer[256];
    GetProfileStringA(section, key, kMissing, buffer, sizeof buffer);
    if (std::strcmp(buffer, kMissing) == 0) return false;
    *value = buffer;
    return true;
  }
  void Write(const char *section, const char *key, const char *value) override {
    WriteProfileStringA(section, key, value);
  }
};

/* ---- QVSysProcs ---- */

void QSCALL OpenModelessAlert(QSInt16 type) {
  if (gModelessAlert) return;
  if (type != 0) {
    QVAlertNote("QVSysOpenModelessAlert called with unknown alertType");
    return;
  }
  const std::string text = LanguageString(kStrModelessWait);
  const int width = 240, height = 80;
  // Centred on the primary screen: at 1024 by 768 the corner is at 392,344.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  gModelessAlert = CreateWindowExA(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, "STATIC", text.c_str(),
                                   WS_POPUP | WS_BORDER | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, x, y, width, height,
                                   nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  // Paints at once. The paint message would otherwise wait for a message loop that the busy caller
  // may not run.
  if (gModelessAlert) UpdateWindow(gModelessAlert);
}

void QSCALL CloseModelessAlert() {
  if (!gModelessAlert) return;
  DestroyWindow(gModelessAlert);
  gModelessAlert = nullptr;
}

QSUns16 QSCALL GetModifiers() {
  QSUns16 word = 0;
  // The top bit tells that the key is down at this moment. Control sets two bits at once, 8 and 2,
  // so Control with Shift gives 11.
  if (GetAsyncKeyState(VK_CONTROL) & 0x8000) word |= 10;
  if (GetAsyncKeyState(VK_SHIFT) & 0x8000) word |= 1;
  if (GetAsyncKeyState(VK_MENU) & 0x8000) word |= 4;
  if (GetAsyncKeyState(VK_SPACE) & 0x8000) word |= 16;
  // This reports the Caps Lock key being held down, not whether capitals are switched on.
  if (GetAsyncKeyState(VK_CAPITAL) & 0x8000) word |= 32;
  return word;
}

QSBool QSCALL MouseStillDown() {
  // Only the grab a view takes for a press is followed here: a control that
  // tracks the mouse itself (a scroll bar's arrow, a tool button) waits for
  // its own button-up message, which must stay in the queue.
  if (!PlatViewFromHandle(GetCapture())) return 0;
  MSG msg;
  // Takes at most one queued mouse move per call, so that moves do not pile up while a caller
  // polls in a loop.
  PeekMessageA(&msg, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE);
  // Removing the button-up means the view will not receive it, so the capture is released here in
  // its place. Later calls then find no capture and answer 0 as well.
  if (PeekMessageA(&msg, nullptr, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE)) {
    ReleaseCapture();
    return 0;
  }
  return 1;
}

void QSCALL Beep(QSInt32) { MessageBeep(1); }

QVCursor QSCALL GetStandardCursor(QSInt32 number) {
  const int32_t resource = ShellStandardCursorResource(number);
  // A negative resource stands for the system's wait cursor. Zero, or a cursor that fails to load,
  // ends in the arrow.
  if (resource < 0) return LoadCursorA(nullptr, IDC_WAIT);
  HCURSOR cursor = resource ? LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource)) : nullptr;
  return cursor ? cursor : LoadCursorA(nullptr, IDC_ARROW);
}

void QSCALL SetCursorProc(QVCursor cursor) {
  ::SetCursor(cursor ? static_cast<HCURSOR>(cursor) : static_cast<HCURSOR>(GetStandardCursor(0)));
}

QVCursor QSCALL GetCursorProc() { return ::GetCursor(); }

QVBitmap QSCALL GetStandardIcon(QSInt32 number) {
  const int32_t resource = ShellStandardIconResource(number);
  if (resource < 0) {
    QVAlertNote("QVSysGetStandardIcon called with unknown ICON");
    return nullptr;
  }
  HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource));
  // Nothing is cached: each successful call loads another bitmap and adds it to the application's
  // list.
  if (bitmap)
    if (CViewerApp *app = ShellGetApp()) app->gdiObjects.push_back(bitmap);
  return bitmap;
}

char *QSCALL GetErrorString(QSErrorCode code, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return buffer;
  // Bits 16 to 23 hold the error's system. For 0x400C0005 the shift gives 0x400C and the mask
  // 0x0C, which is 12, so the text comes from the registered strings.
  if (((static_cast<uint32_t>(code) >> 16) & 0xFF) == 12) {
    const char *text = QSGetRegisteredErrorString(code);
    QSStrLCopy(buffer, text ? text : "", size);
    return buffer;
  }
  // Systems without a base string give the empty text.
  CopyLanguageString(ShellErrorStringNumber(static_cast<uint32_t>(code)), buffer, size);
  return buffer;
}

void QSCALL GetErrorTextByNumber(QSInt32 number, char *buffer, QSInt32 size) {
  CopyLanguageString(int64_t{kErrorTextBase} + number, buffer, size);
}

void QSCALL GetUIString(QSInt32 number, char *buffer, QSInt32 size) {
  CopyLanguageString(int64_t{kUIStringBase} + number, buffer, size);
}

void QSCALL GetAppTitle(char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return;
  CViewerApp *app = ShellGetApp();
  QSStrLCopy(buffer, app ? app->m_appName.c_str() : "", size);
  const QSInt32 length = static_cast<QSInt32>(std::strlen(buffer));
  // Converts in place, byte for byte. The length leaves out the terminator, which therefore stays
  // where it is.
  PDXlateToDocEncoding(reinterpret_cast<unsigned char *>(buffer), reinterpret_cast<unsigned char *>(buffer), length);
}

void QSCALL GetDefaultPageSize(QSFixed *width, QSFixed *height) {
  // Fixed numbers carry 16 fraction bits: 612 points are stored as 40108032. The page is US
  // Letter, 8.5 by 11 inches at 72 points to the inch.
  if (width) *width = 612 << 16;
  if (height) *height = 792 << 16;
}

char *QSCALL FormatDate(const QSTimeRec *time) {
  if (!time) return nullptr;
  CViewerApp *app = ShellGetApp();
  // LanguageString is handed to the formatter as its source of texts, so module 2 must be selected
  // while it runs. The earlier choice is restored right after.
  const int previous = app ? app->SetResourceModule(2) : 1;
  SystemSettings winIni;
  const std::string text = ShellFormatDate(*time, ShellReadIntlSettings(winIni), LanguageString);
  if (app) app->SetResourceModule(previous);
  // The caller owns this copy. Null means that no time was given or that memory ran out.
  char *copy = static_cast<char *>(QSMemAlloc(static_cast<QSInt32>(text.size() + 1)));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

QSInt32 QSCALL GetSystemMetric(QSInt32 kind) { return kind == 0 ? GetSystemMetrics(SM_CYHSCROLL) : 0; }

void QSCALL GetUIFont(QSAtom kind, QSInt32 charSet, char *face, QSInt32 faceSize, QSInt32 *size, QSInt16 *style) {
  // Size and style go both in and out: the caller's values are the starting point and stay as they
  // are unless the lookup changes them. Either pointer may be null.
  int32_t size32 = size ? *size : 0;
  int16_t style16 = style ? *style : 0;
  ShellUIFontFor(QSAtomGetString(kind), charSet, ShellGetUIFontRecord(), face, faceSize, size ? &size32 : nullptr,
                 style ? &style16 : nullptr);
  if (size) *size = size32;
  if (style) *style = style16;
}

int CALLBACK FirstCharSet(const LOGFONTA *font, const TEXTMETRICA *, DWORD, LPARAM found) {
  *reinterpret_cast<QSInt32 *>(found) = font->lfCharSet;
  // Zero stops the enumeration, so the first match decides.
  return 0;
}

QSInt32 QSCALL GetFontCharSet(const char *face) {
  // A character set is a single byte, so -1 cannot be a real one and marks a face that was not
  // found. The interface font's set is returned then.
  QSInt32 found = -1;
  if (face && *face) {
    LOGFONTA wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    QSStrLCopy(wanted.lfFaceName, face, sizeof wanted.lfFaceName);
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExA(screen, &wanted, FirstCharSet, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
  }
  return found >= 0 ? found : ShellGetUIFontRecord().charSet;
}

QSInt32 QSCALL GetDecimalSeparator() {
  char text[8] = "";
  GetProfileStringA("Intl", "sDecimal", ".", text, sizeof text);
  // Only the first character counts, and an empty setting falls back to the point. The unsigned
  // cast keeps characters above 127 positive; a comma gives 44.
  return static_cast<unsigned char>(text[0] ? text[0] : '.');
}

QVSysProcs MakeSysProcs() {
  QVSysProcs procs{};
  procs.size = sizeof procs;
  procs.OpenModelessAlert = OpenModelessAlert;
  procs.CloseModelessAlert = CloseModelessAlert;
  procs.GetModifiers = GetModifiers;
  procs.MouseStillDown = MouseStillDown;
  procs.Beep = Beep;
  procs.GetStandardCursor = GetStandardCursor;
  procs.SetCursor = SetCursorProc;
  procs.GetCursor = GetCursorProc;
  procs.GetStandardIcon = GetStandardIcon;
  procs.GetErrorString = GetErrorString;
  procs.GetErrorTextByNumber = GetErrorTextByNumber;
  procs.GetUIString = GetUIString;
  procs.GetAppTitle = GetAppTitle;
  procs.GetDefaultPageSize = GetDefaultPageSize;
  procs.FormatDate = FormatDate;
  procs.GetSystemMetric = GetSystemMetric;
  procs.GetUIFont = GetUIFont;
  procs.GetFontCharSet = GetFontCharSet;
  procs.GetDecimalSeparator = GetDecimalSeparator;
  return procs;
}

}  // namespace

extern const QVSysProcs gSysProcs = MakeSysProcs();

const QVUIFontInfo &ShellGetUIFontRecord() {
  // The initialiser of a local static runs once, at the first call, so the record is filled before
  // it is first returned.
  static const bool made = [] {
    PlatUIFontInfoInit();
    return true;
  }();
  (void)made;
  return *PlatUIFontInfoGet();
}
