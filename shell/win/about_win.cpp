// The about box and the splash window (QS_DLG_ABOUT of the language module).
#include "shell_about.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "dev_device.h"
#include "pd_fontsys.h"
#include "pd_model_slots.h"
#include "qs_resource_ids.h"
#include "qv_doc.h"
#include "shell_app.h"

// Shared by the button's drawing, which picks the picture by it, and the credits command, which
// flips it. It belongs to the program and not to one dialog.
int gShellCreditsShown = 0;

namespace {

constexpr int kPictureButton = QS_CTL_ABOUT_PICTURE, kVersionButton = QS_CTL_ABOUT_VERSION_BUTTON,
              kVersionLine = QS_CTL_ABOUT_VERSION_LINE, kLabel = QS_CTL_ABOUT_LABEL, kStatusLine = QS_CTL_ABOUT_STATUS;
constexpr int kOemLines[3] = {QS_CTL_ABOUT_OEM_LINE1, QS_CTL_ABOUT_OEM_LINE2, QS_CTL_ABOUT_OEM_LINE3};
constexpr int kTextBlock = QS_CTL_ABOUT_TEXT, kCreditsCommand = QS_CMD_ABOUT_CREDITS;
constexpr UINT kStrOemSection = QS_PROGRAM_STR_OEM_SECTION, kStrOemKey = QS_PROGRAM_STR_OEM_KEY,
               kStrPictureName = QS_PROGRAM_STR_ABOUT_PICTURE, kStrPictureType = QS_PROGRAM_STR_PICTURE_TYPE;
constexpr UINT kStrProduct = QS_STR_PRODUCT, kStrProductLine = QS_STR_ABOUT_PRODUCT,
               kStrGraphicsLine = QS_STR_ABOUT_GRAPHICS, kStrFontServerLine = QS_STR_ABOUT_FONT_SERVER,
               kStrModelLine = QS_STR_ABOUT_MODEL, kStrTextBlock = QS_STR_ABOUT_TEXT;
// Size of the bitmap file header; the info header starts right behind it.
constexpr uint32_t kFileHeader = 14;

// Reads from the executable itself. A missing string gives an empty one, and longer text is cut at
// 255 characters.
std::string ProgramString(UINT id) {
  char text[256] = "";
  LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
  return text;
}

// Reads from the language module. Without an application object or a loaded module the result is
// empty, so callers need no check of their own.
std::string LanguageString(UINT id) {
  char text[512] = "";
  CViewerApp *app = ShellGetApp();
  if (app && app->languageModule) LoadStringA(app->languageModule, id, text, sizeof text);
  return text;
}

// The framework's one-argument message: every "%1" becomes the argument.
std::string FormatOne(const std::string &pattern, const std::string &argument) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A percent sign with anything else behind it, or at the very end, is copied as it stands. The
    // inserted argument is not searched again, so a "%1" inside it stays.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '1') {
      out += argument;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Checks the pattern before handing it to snprintf, which trusts its format. "%d.%d" with 2 and 5
// gives "2.5".
std::string FormatTwo(const std::string &pattern, int a, int b) {
  char text[512] = "";
  // The pattern is the language module's: only %d conversions are expected.
  int conversions = 0;
  for (size_t i = 0; i + 1 < pattern.size(); ++i)
    if (pattern[i] == '%') {
      if (pattern[i + 1] == '%') {
        // Steps over the second percent sign, so "%%d" is not mistaken for a conversion.
        ++i;
      } else if (pattern[i + 1] == 'd') {
        ++conversions;
      } else {
        // Another conversion, or even a width as in "%5d", returns the pattern unformatted,
        // because its argument might not match.
        return pattern;
      }
    }
  // Only two numbers are passed, so a third %d would read an argument that is not there. Fewer
  // than two does no harm.
  if (conversions > 2) return pattern;
  std::snprintf(text, sizeof text, pattern.c_str(), a, b);
  return text;
}

// "LABEL MAJOR.MINOR" with the version the viewer answers.
std::string LabelWithVersion(const std::string &label) {
  // The label "Version" with 3 and 1 becomes "Version 3.1".
  QSInt16 major = 0, minor = 0;
  QVAppGetVersion(&major, &minor);
  char text[96] = "";
  std::snprintf(text, sizeof text, "%s %d.%d", label.c_str(), static_cast<int>(major), static_cast<int>(minor));
  return text;
}

// The picture resource of that name in the module, read.
bool FindPicture(HINSTANCE module, const char *name, const char *type, ShellDibResource *out) {
  // A null module is turned away here, because Windows would take it to mean the executable and
  // search there.
  HRSRC found = module ? FindResourceA(module, name, type) : nullptr;
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const void *bytes = loaded ? LockResource(loaded) : nullptr;
  // The result points into the locked resource and is not a copy, so it is usable only while the
  // module stays loaded.
  return bytes && ShellReadDibResource(bytes, SizeofResource(module, found), out);
}

// Puts the number together byte by byte, lowest first, so the address need not be aligned. The
// bytes 28 00 00 00 in hexadecimal give 40.
uint32_t Read32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A control missing from the dialog is skipped. Nothing is repainted here.
void Place(HWND dialog, int id, int x, int y, int width, int height) {
  if (HWND control = GetDlgItem(dialog, id)) MoveWindow(control, x, y, width, height, FALSE);
}

}  // namespace

// Reads a bitmap laid out as in a file and checks each header value before it is used. On failure
// the output is left untouched.
bool ShellReadDibResource(const void *bytes, uint32_t size, ShellDibResource *out) {
  const auto *p = static_cast<const unsigned char *>(bytes);
  if (!p || !out || size < kFileHeader + 40) return false;
  const uint32_t bitsAt = Read32(p + 10), infoSize = Read32(p + 14);
  const auto width = static_cast<int32_t>(Read32(p + 18)), height = static_cast<int32_t>(Read32(p + 22));
  // The order matters: once infoSize is known to fit within the data, adding the file header to it
  // cannot wrap around. The pixels must start behind the headers and before the end.
  if (infoSize < 40 || infoSize > size - kFileHeader || bitsAt < kFileHeader + infoSize || bitsAt >= size) return false;
  // A negative height, which marks a bitmap stored top row first, is refused too.
  if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return false;
  const uint32_t bitCount = static_cast<uint32_t>(p[28]) | static_cast<uint32_t>(p[29]) << 8;
  if (bitCount == 0 || bitCount > 32) return false;
  // The bits must cover every row the header promises.
  const uint64_t row = (static_cast<uint64_t>(bitCount) * static_cast<uint32_t>(width) + 31) / 32 * 4;
  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits and take 16 bytes. The
  // subtraction cannot wrap, since bitsAt was found to be below size.
  if (row * static_cast<uint32_t>(height) > size - bitsAt) return false;
  out->width = width;
  out->height = height;
  out->info = reinterpret_cast<const BITMAPINFO *>(p + kFileHeader);
  out->bits = p + bitsAt;
  return true;
}

/* ---- The picture button ---- */

FW_BEGIN_MESSAGE_MAP(AboutPictureButton, CFwWnd)
FW_ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgndMsg)
FW_END_MESSAGE_MAP()

FwResult AboutPictureButton::OnEraseBkgndMsg(FwWParam, FwLParam) { return 1; }

void AboutPictureButton::DrawItem(const DRAWITEMSTRUCT *item) {
  if (!item || (item->itemState & (ODS_DISABLED | ODS_GRAYED))) return;
  ShellDibResource picture;
  // The picture is looked up again at each draw, so flipping the flag and repainting is enough to
  // switch it.
  if (!FindPicture(module, gShellCreditsShown ? "CreditsDIB" : "AboutDIB", "DIB", &picture)) return;
  // Drawn pixel for pixel from the top left corner, without scaling to the button.
  SetDIBitsToDevice(item->hDC, 0, 0, static_cast<DWORD>(picture.width), static_cast<DWORD>(picture.height), 0, 0, 0,
                    static_cast<UINT>(picture.height), picture.bits, picture.info, DIB_RGB_COLORS);
}

/* ---- The about box ---- */

FW_BEGIN_MESSAGE_MAP(AboutDialog, CFwDialog)
FW_ON_COMMAND(kVersionButton, OnVersionClick)
FW_ON_COMMAND(kCreditsCommand, OnCredits)
FW_ON_MESSAGE(WM_DRAWITEM, OnDrawItemMsg)
FW_ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgndMsg)
FW_END_MESSAGE_MAP()

AboutDialog::AboutDialog(HWND parent) : CFwDialog(QS_DLG_ABOUT, parent) {}

BOOL AboutDialog::OnInitDialog() {
  // Kept for later drawing, because CreateSplash switches the resource module only while the
  // dialog is being created.
  resourceModule_ = FwGetResourceHandle();
  picture_.module = resourceModule_;
  picture_.SubclassDlgItem(kPictureButton, this);
  const std::string name = ProgramString(kStrPictureName), type = ProgramString(kStrPictureType);
  ShellDibResource picture;
  // Without a usable picture the dialog keeps the size, positions and texts of its template.
  if (!name.empty() && !type.empty() && FindPicture(resourceModule_, name.c_str(), type.c_str(), &picture)) {
    hasPicture_ = true;
    if (picture_.m_hWnd) MoveWindow(picture_.m_hWnd, 0, 0, picture.width, picture.height, FALSE);
    MoveWindow(m_hWnd, 0, 0, picture.width, picture.height, FALSE);
    LayOutTexts(picture.width);
  }
  return CFwDialog::OnInitDialog();
}

// Must run only once per dialog: it reads the label and writes it back with the version added, so
// a second run would add the number twice.
void AboutDialog::LayOutTexts(int width) {
  for (int id : {kStatusLine, kVersionLine, kOemLines[0], kOemLines[1], kOemLines[2], kTextBlock})
    SetDlgItemTextA(m_hWnd, id, "");
  CViewerApp *app = ShellGetApp();
  if (app && app->dialogFont)
    for (int id : {kLabel, kOemLines[0], kOemLines[1], kOemLines[2], kVersionLine, kStatusLine, kTextBlock})
      if (HWND control = GetDlgItem(id))
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(app->dialogFont), FALSE);
  // Positions are fixed pixels on the picture. Only the OEM lines and the text block follow its
  // width: a picture 400 wide gives them 371. The OEM lines sit at 261, 277 and 293.
  Place(m_hWnd, kVersionButton, 21, 14, 28, 24);
  Place(m_hWnd, kVersionLine, 64, 24, 180, 16);
  Place(m_hWnd, kLabel, 168, 5, 80, 16);
  Place(m_hWnd, kStatusLine, 17, 240, 280, 16);
  for (int i = 0; i < 3; ++i) Place(m_hWnd, kOemLines[i], 17, 261 + 16 * i, width - 29, 16);
  Place(m_hWnd, kTextBlock, 17, 314, width - 29, 48);
  SetDlgItemTextA(m_hWnd, kTextBlock, LanguageString(kStrTextBlock).c_str());
  // The label "Version" is followed by the program's own version number.
  char label[64] = "";
  GetDlgItemTextA(m_hWnd, kLabel, label, sizeof label);
  if (label[0]) SetDlgItemTextA(m_hWnd, kLabel, LabelWithVersion(label).c_str());
  const std::string section = ProgramString(kStrOemSection), keyFormat = ProgramString(kStrOemKey);
  for (int i = 0; i < 3; ++i) {
    char key[64] = "";
    // The key format is the program's own "oem%d".
    if (keyFormat.find('%') != std::string::npos) std::snprintf(key, sizeof key, keyFormat.c_str(), i + 1);
    char value[256] = "";
    // An entry missing from the profile leaves the value empty, which blanks its line.
    if (app && key[0] && !section.empty())
      GetPrivateProfileStringA(section.c_str(), key, "", value, sizeof value, app->m_profileName.c_str());
    SetDlgItemTextA(m_hWnd, kOemLines[i], value);
  }
  NextVersionLine();
}

std::string AboutDialog::VersionText(int n) {
  switch (n) {
    case 0: return FormatOne(LanguageString(kStrProductLine), LanguageString(kStrProduct));
    case 1: {
      // The version is packed in one number: 0x00020005 reads as 2 and 5. The mask drops the
      // topmost bit from the major part.
      const QSUns32 version = DevLibraryVersion();
      return FormatTwo(LanguageString(kStrGraphicsLine), static_cast<int>((version >> 16) & 0x7FFF),
                       static_cast<int>(version & 0xFFFF));
    }
    case 2: {
      char text[PDFontSysVersionTextSize + 1] = "";
      PDFontSysGetVersionText(text);
      return FormatOne(LanguageString(kStrFontServerLine), text);
    }
    default:
      return FormatTwo(LanguageString(kStrModelLine), static_cast<int>(PDModelTableVersion >> 16),
                       static_cast<int>(PDModelTableVersion & 0xFFFF));
  }
}

// Shows the current line and then moves on, so repeated clicks go through 0, 1, 2, 3 and back to
// 0.
void AboutDialog::NextVersionLine() {
  SetDlgItemTextA(m_hWnd, kVersionLine, VersionText(nextLine_).c_str());
  nextLine_ = nextLine_ == 3 ? 0 : nextLine_ + 1;
}

void AboutDialog::OnVersionClick(unsigned) { NextVersionLine(); }

void AboutDialog::OnCredits(unsigned) {
  // Taken from the flag before it is flipped: if the credits are showing now, the texts come back.
  // The version button is hidden with them, so the line cannot advance meanwhile.
  const int show = gShellCreditsShown ? SW_SHOW : SW_HIDE;
  for (int id : {kLabel, kOemLines[0], kOemLines[1], kOemLines[2], kVersionLine, kStatusLine, kVersionButton})
    if (HWND control = GetDlgItem(id)) ShowWindow(control, show);
  gShellCreditsShown = !gShellCreditsShown;
  InvalidateRect(m_hWnd, nullptr, TRUE);
}

FwResult AboutDialog::OnDrawItemMsg(FwWParam wParam, FwLParam lParam) {
  // The message carries the control's id in wParam; other controls are left unhandled.
  if (wParam != kPictureButton) return 0;
  picture_.DrawItem(reinterpret_cast<const DRAWITEMSTRUCT *>(lParam));
  return 1;
}

FwResult AboutDialog::OnEraseBkgndMsg(FwWParam wParam, FwLParam) {
  RECT client;
  GetClientRect(m_hWnd, &client);
  FillRect(reinterpret_cast<HDC>(wParam), &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // A non-zero answer tells Windows that the background is done and needs no further erasing.
  return 1;
}

/* ---- The splash ---- */

void ShellSplashPlace(int screenWidth, int screenHeight, int width, int height, int *x, int *y) {
  auto place = [](int screen, int size) {
    int at = (screen - size) / 2;
    // 400 on a screen of 1024 lands at 312. For 800 on 640 the first try is -80, this line makes
    // it -160, and the last step lifts it to 0, so the top left corner stays visible.
    if (at + size > screen) at = screen - size;
    return at < 0 ? 0 : at;
  };
  *x = place(screenWidth, width);
  *y = place(screenHeight, height);
}

BOOL SplashDialog::OnInitDialog() {
  // The base has to run first, since it may resize the dialog to its picture and centring needs
  // the final size.
  const BOOL focus = AboutDialog::OnInitDialog();
  CenterOnScreen();
  return focus;
}

void SplashDialog::CenterOnScreen() {
  RECT r;
  GetWindowRect(m_hWnd, &r);
  int x = 0, y = 0;
  ShellSplashPlace(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), r.right - r.left, r.bottom - r.top, &x,
                   &y);
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The caller owns the returned dialog. Null means that memory ran out or the window could not be
// made, and then nothing is left behind.
SplashDialog *CreateSplash(HWND parent) {
  auto *splash = new (std::nothrow) SplashDialog(parent);
  if (!splash) return nullptr;
  CViewerApp *app = ShellGetApp();
  const int previous = app ? app->SetResourceModule(2) : 0;
  const bool made = splash->Create(parent);
  // Put back whether or not creation worked, so later resource lookups use the former module
  // again.
  if (app) app->SetResourceModule(previous);
  if (!made) {
    delete splash;
    return nullptr;
  }
  return splash;
}
