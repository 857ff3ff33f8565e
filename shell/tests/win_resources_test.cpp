// The language module and the program's own resources hold every string,
// dialog (with its controls), menu, accelerator table, icon, cursor and
// picture the shell asks for by number.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fw_win.h"

#include <commctrl.h>

#include "qs_resource_ids.h"
#include "qs_test_tools.h"
#include "shell_modules.h"
#include "shell_procs.h"
#include "win_test_util.h"

namespace {

std::vector<unsigned> Range(unsigned first, unsigned last) {
  std::vector<unsigned> v;
  for (unsigned n = first; n <= last; ++n) v.push_back(n);
  return v;
}

std::vector<unsigned> LanguageStrings() {
  std::vector<unsigned> v = {QS_STR_TITLE,
                             QS_STR_VERSION,
                             QS_STR_OUT_OF_MEMORY,
                             QS_STR_NO,
                             QS_STR_PRODUCT,
                             QS_STR_LANGUAGE_CODE,
                             QS_STR_OF,
                             QS_STR_NO_CLIPBOARD_VIEWER,
                             QS_STR_REPLACE_PAST_END,
                             QS_STR_RESTART,
                             QS_STR_FONT_MANAGER_NOTE,
                             QS_STR_YES,
                             QS_STR_ALLOWED,
                             QS_STR_NOT_ALLOWED,
                             QS_STR_NUMBER,
                             QS_STR_VALUE_RANGE,
                             QS_STR_GREEK_RANGE,
                             QS_STR_ZOOM_RANGE,
                             QS_STR_PAGE_RANGE,
                             QS_STR_MAGNIFICATION_RANGE,
                             QS_STR_KEEP_ONE_PAGE,
                             QS_STR_ARTICLE_ZOOM_RANGE,
                             QS_STR_PDF_FILTER,
                             QS_STR_MARGINS_IN,
                             QS_STR_REPLACE_PAGES_OF,
                             QS_STR_PDF_ALL_FILTER,
                             QS_STR_WITH_PAGES_FROM,
                             QS_STR_ABOUT_GRAPHICS,
                             QS_STR_ABOUT_FONT_MANAGER,
                             QS_STR_ABOUT_PRODUCT,
                             QS_STR_PLEASE_WAIT,
                             QS_STR_ABOUT_FONT_SERVER,
                             QS_STR_ABOUT_MODEL,
                             QS_STR_PLUG_IN_FOLDER,
                             QS_STR_PLUG_IN_EXTENSION,
                             QS_STR_FIND_AGAIN,
                             QS_STR_FIND,
                             QS_STR_PRINTER_SETUP,
                             QS_STR_PRINTER_DRIVER,
                             QS_STR_PRINTER_START,
                             QS_STR_PRINTER_ERROR,
                             QS_STR_PRINTER_NOT_FOUND,
                             QS_STR_PRINTER_INFO,
                             QS_STR_ABOUT_TEXT,
                             QS_STR_OLD_WINDOWS,
                             QS_STR_END_SESSION_MODAL,
                             QS_STR_END_SESSION_BUSY,
                             QS_STR_END_SESSION_DOCUMENT};
  v.push_back(static_cast<unsigned>(ShellErrorStringNumber(0x40010005)));  // the damaged file's text
  for (auto r : {Range(QS_STR_LEFT_MARGIN_RANGE, QS_STR_BOTTOM_MARGIN_RANGE),
                 Range(QS_STR_LAST_BEFORE_FIRST, QS_STR_LAST_PAGE_RANGE),
                 Range(QS_STR_PASSWORD_PROMPT, QS_STR_PERMISSIONS_PROMPT),
                 Range(QS_STR_MONTH_NAMES, QS_STR_SHORT_DAY_NAMES + 6)})
    v.insert(v.end(), r.begin(), r.end());
  // The core's user-interface strings n at QS_UI_BASE + n.
  std::vector<unsigned> ui = {QS_UI_CANNOT_OPEN,
                              QS_UI_PASSWORDS_DIFFER,
                              QS_UI_PASSWORD_NOT_CONFIRMED,
                              QS_UI_UNKNOWN_TYPE,
                              QS_UI_NO_ACTION,
                              QS_UI_NO_HANDLER,
                              QS_UI_GO_TO_VIEW,
                              QS_UI_DESTINATION,
                              QS_UI_SET_ACTION,
                              QS_UI_SET_LINK,
                              326,
                              363,
                              QS_UI_LOOP_ERROR,
                              QS_UI_TARGET,
                              QS_UI_SET_LINK_BUTTON};
  for (auto r : {Range(QS_UI_OK, QS_UI_NO), Range(39, 40), Range(169, 177), Range(QS_UI_KEY_CTRL, 194),
                 Range(205, QS_UI_ALWAYS_HIDDEN), Range(209, 211), Range(QS_UI_FIXED, 238),
                 Range(QS_UI_THIN, QS_UI_CREATE_LINK), Range(QS_UI_INVISIBLE_RECT, 347)})
    ui.insert(ui.end(), r.begin(), r.end());
  for (unsigned n : ui) v.push_back(QS_UI_BASE + n);
  return v;
}

struct DialogCase {
  unsigned id;
  std::vector<int> controls;
};

// clang-format off
const DialogCase kDialogs[] = {
    {QS_DLG_ABOUT, {1, 240, 254, 231, 233, 228, 229, 230, 403}},
    {QS_DLG_GENERAL_PREFS, {435, 434, 220, 221, 226, 218, 222, 223, 353, 134, 224, 216, 241, 217, 219, 133, IDOK, IDCANCEL}},
    {QS_DLG_GO_TO_PAGE, {222, 223, IDOK, IDCANCEL}},
    {QS_DLG_ZOOM_TO, {224, IDOK, IDCANCEL}},
    {QS_DLG_ROTATE_PAGES, {24, 23, 25, 26, 239, 20, 22, IDOK, IDCANCEL}},
    {QS_DLG_DELETE_PAGES, {15, 16, 17, IDOK, IDCANCEL}},
    {QS_DLG_INSERT_PAGES, {18, 28, 29, 24, 23, 20, 22, 25, IDOK, IDCANCEL}},
    {QS_DLG_DOC_INFO, {101, 245, 246, 116, 250, 114, 115, 117, 118, 119, 120, IDOK, IDCANCEL}},
    {QS_DLG_FONTS_INFO, {101, 118, 108, 109, 111, 249, 110, 305, IDOK, IDCANCEL}},
    {QS_DLG_CROP_PAGES, {29, 30, 31, 32, 24, 23, 25, 26, 28, 242, 244, 245, 246, 247, IDOK, IDCANCEL}},
    {QS_DLG_FIND, {255, 258, 256, 374, 136, IDOK, IDCANCEL}},
    {QS_DLG_THUMBNAILS, {363, 259, IDCANCEL}},
    {QS_DLG_NOTE_PREFS, {261, 266, 267, 268, IDOK, IDCANCEL}},
    {QS_DLG_SECURITY_INFO, {297, 298, 299, 128, 291, 292, 293, IDOK}},
    {QS_DLG_CONFIRM_OPEN_PASSWORD, {124, IDOK, IDCANCEL}},
    {QS_DLG_EXTRACT_PAGES, {105, 106, 108, 107, IDOK, IDCANCEL}},
    {QS_DLG_PASSWORD, {123, 124, IDOK, IDCANCEL}},
    {QS_DLG_REPLACE_PAGES, {116, 115, 111, 112, 109, 114, 113, IDOK, IDCANCEL}},
    {QS_DLG_SECURITY_SETTINGS, {125, 124, 128, 129, 130, 350, IDOK, IDCANCEL}},
    {QS_DLG_SECURITY_METHOD, {132, IDOK, IDCANCEL}},
    {QS_DLG_FULL_SCREEN_PREFS, {339, 342, 421, 426, 348, 324, 428, 429, IDOK, IDCANCEL}},
    {QS_DLG_SAVE_AS_OLD, {434, 349, IDOK, IDCANCEL}},
    {QS_DLG_NOTE_PROPS, {305, 261, 266, IDOK, IDCANCEL}},
    {QS_DLG_ACTION, {311, 313, 316, 319, 329, 336, 401, 402, IDOK, IDCANCEL}},
    {QS_DLG_LINK_PROPS, {311, 313, 316, 319, 329, 336, 401, 402, 331, 324, 323, 320, 321, 325, 322, 333, 409, 400, IDOK, IDCANCEL}},
    {QS_DLG_CONFIRM_PERMS_PASSWORD, {352, IDOK, IDCANCEL}},
    {QS_DLG_ARTICLE_PROPS, {245, 246, 116, 250, IDOK, IDCANCEL}},
    {QS_DLG_OPEN_INFO, {369, 108, 370, 371, 298, 299, 300, 346, 441, 437, 301, 440, 442, IDOK, IDCANCEL}},
    {QS_DLG_ARTICLES, {397, 372, 399, 400, IDOK, IDCANCEL}},
    {QS_DLG_CHOOSE, {451, IDOK, IDCANCEL}},
    {QS_DLG_SAVE_AS_EXTRA, {434, 349}},
    {QS_DLG_ALERT, {QS_CTL_ALERT_BUTTON3, QS_CTL_ALERT_BUTTON2, QS_CTL_ALERT_BUTTON1, QS_CTL_ALERT_MESSAGE, QS_CTL_ALERT_ICON}},
};
// clang-format on

const unsigned kMenuCommands[] = {QS_CMD_EXIT, QS_CMD_CASCADE, QS_CMD_TILE_HORIZONTAL, QS_CMD_TILE_VERTICAL};
const unsigned kDocMenuCommands[] = {QS_CMD_UNDO,  QS_CMD_CUT,        QS_CMD_COPY,
                                     QS_CMD_PASTE, QS_CMD_FIND_AGAIN, QS_CMD_HELP_INDEX};

// The standard cursors {number, resource} and images the system
// procedures hand out.
const int kCursors[][2] = {QS_STANDARD_CURSORS};
const unsigned kStandardImages[] = {QS_STANDARD_IMAGES};

std::string String(HMODULE module, unsigned id) {
  char buffer[1024] = {};
  int n = LoadStringA(module, id, buffer, sizeof buffer);
  return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

struct Language {
  HMODULE module = ShellLoadLanguageModule();
  ~Language() {
    if (module) FreeLibrary(module);
  }
};

TEST(ShellResources, LanguageModuleHoldsEveryStringWithItsFixedValues) {
  Language lang;
  ASSERT_NE(lang.module, nullptr) << SHELL_LANGUAGE_MODULE " beside the test program";
  for (unsigned id : LanguageStrings()) EXPECT_FALSE(String(lang.module, id).empty()) << "string " << id;
  EXPECT_EQ(String(lang.module, QS_STR_VERSION), "2.2");
  EXPECT_EQ(String(lang.module, QS_STR_LANGUAGE_CODE).size(), 3u);
  EXPECT_EQ(String(lang.module, QS_STR_PDF_FILTER).back(), '|');
  EXPECT_NE(String(lang.module, QS_STR_PDF_ALL_FILTER).find('|'), std::string::npos);
  // Tool tips: a prompt, a newline and the tip.
  EXPECT_NE(String(lang.module, QS_CMD_UNDO).find('\n'), std::string::npos);
}

TEST(ShellResources, LanguageModuleHoldsMenusAcceleratorsIconsAndAboutPictures) {
  Language lang;
  ASSERT_NE(lang.module, nullptr);
  HMENU main = LoadMenuA(lang.module, MAKEINTRESOURCEA(QS_FRAME_MAIN));
  HMENU doc = LoadMenuA(lang.module, MAKEINTRESOURCEA(QS_FRAME_DOC));
  ASSERT_NE(main, nullptr);
  ASSERT_NE(doc, nullptr);
  for (unsigned id : kMenuCommands) {
    EXPECT_NE(GetMenuState(main, id, MF_BYCOMMAND), static_cast<UINT>(-1)) << "menu 1 command " << id;
    EXPECT_NE(GetMenuState(doc, id, MF_BYCOMMAND), static_cast<UINT>(-1)) << "menu 2 command " << id;
  }
  for (unsigned id : kDocMenuCommands)
    EXPECT_NE(GetMenuState(doc, id, MF_BYCOMMAND), static_cast<UINT>(-1)) << "menu 2 command " << id;
  DestroyMenu(main);
  DestroyMenu(doc);
  EXPECT_NE(LoadAcceleratorsA(lang.module, MAKEINTRESOURCEA(QS_FRAME_MAIN)), nullptr);
  EXPECT_NE(LoadAcceleratorsA(lang.module, MAKEINTRESOURCEA(QS_FRAME_DOC)), nullptr);
  EXPECT_NE(LoadIconA(lang.module, MAKEINTRESOURCEA(QS_FRAME_MAIN)), nullptr);
  EXPECT_NE(LoadIconA(lang.module, MAKEINTRESOURCEA(QS_FRAME_DOC)), nullptr);
  for (const char *name : {"AboutDIB", "CreditsDIB"}) {
    SCOPED_TRACE(name);
    HRSRC found = FindResourceA(lang.module, name, "DIB");
    ASSERT_NE(found, nullptr);
    DWORD size = SizeofResource(lang.module, found);
    auto *bytes = static_cast<const unsigned char *>(LockResource(LoadResource(lang.module, found)));
    ASSERT_NE(bytes, nullptr);
    ASSERT_GT(size, 54u);
    EXPECT_EQ(std::memcmp(bytes, "BM", 2), 0);
    int32_t width, height;
    uint32_t offset;
    std::memcpy(&offset, bytes + 10, 4);
    std::memcpy(&width, bytes + 18, 4);
    std::memcpy(&height, bytes + 22, 4);
    // Wide and high enough for the texts laid over it.
    EXPECT_GE(width, 300);
    EXPECT_GE(height, 362);
    EXPECT_LT(offset, size);
  }
}

TEST(ShellResources, LanguageModuleDialogsHoldTheirControls) {
  if (!shelltest::HaveDisplay()) return;
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&init);
  Language lang;
  ASSERT_NE(lang.module, nullptr);
  // Child templates need a parent.
  HWND parent =
      CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 400, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  for (const DialogCase &c : kDialogs) {
    SCOPED_TRACE(c.id);
    HRSRC found = FindResourceA(lang.module, MAKEINTRESOURCEA(c.id), MAKEINTRESOURCEA(5));
    ASSERT_NE(found, nullptr) << "dialog " << c.id;
    auto *dlg = static_cast<LPCDLGTEMPLATEA>(LockResource(LoadResource(lang.module, found)));
    HWND window = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), dlg, parent, &NoDialogProc, 0);
    ASSERT_NE(window, nullptr) << "dialog " << c.id << " cannot be made";
    // Each control the shell names is there exactly once.
    std::vector<int> ids;
    for (HWND h = GetWindow(window, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) ids.push_back(GetDlgCtrlID(h));
    for (int control : c.controls) EXPECT_EQ(std::count(ids.begin(), ids.end(), control), 1) << "control " << control;
    DestroyWindow(window);
  }
  DestroyWindow(parent);
}

TEST(ShellResources, ProgramHoldsItsStringsCursorsIconAndStandardImages) {
  HMODULE program = GetModuleHandleA(nullptr);
  struct Text {
    unsigned id;
    const char *text;
  };
  for (const Text &t : {Text{QS_PROGRAM_STR_OEM_SECTION, "Oem"}, Text{QS_PROGRAM_STR_OEM_KEY, "oem%d"},
                        Text{QS_PROGRAM_STR_ABOUT_PICTURE, "AboutDIB"}, Text{QS_PROGRAM_STR_PICTURE_TYPE, "DIB"},
                        Text{QS_PROGRAM_STR_BAD_MODULE, "An Quillon DLL could not be loaded or is the wrong version."},
                        Text{QS_PROGRAM_STR_PROGRAM_TITLE, "Quillon"}})
    EXPECT_EQ(String(program, t.id), t.text) << t.id;
  EXPECT_NE(LoadIconA(program, MAKEINTRESOURCEA(QS_ICON_PROGRAM)), nullptr);
  for (const auto &c : kCursors) EXPECT_NE(LoadCursorA(program, MAKEINTRESOURCEA(c[1])), nullptr) << "cursor " << c[1];
  for (unsigned id : kStandardImages) {
    HBITMAP bitmap = LoadBitmapA(program, MAKEINTRESOURCEA(id));
    EXPECT_NE(bitmap, nullptr) << "bitmap " << id;
    if (!bitmap) continue;
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    EXPECT_GT(info.bmWidth, 0);
    DeleteObject(bitmap);
  }
}

// Labels of fields: the static just before the field in the dialog's
// order, on its left.
struct LabelCase {
  unsigned dialog;
  int control;
  const char *label;
};
const LabelCase kLabels[] = {
    {QS_DLG_DOC_INFO, 101, "File:"},
    {QS_DLG_DOC_INFO, 245, "Title:"},
    {QS_DLG_DOC_INFO, 246, "Subject:"},
    {QS_DLG_DOC_INFO, 116, "Author:"},
    {QS_DLG_DOC_INFO, 250, "Keywords:"},
    {QS_DLG_DOC_INFO, 114, "Creator:"},
    {QS_DLG_DOC_INFO, 115, "Producer:"},
    {QS_DLG_DOC_INFO, 117, "Created:"},
    {QS_DLG_DOC_INFO, 118, "Modified:"},
    {QS_DLG_DOC_INFO, 119, "File size (bytes):"},
    {QS_DLG_DOC_INFO, 120, "Fast web view:"},
    {QS_DLG_FIND, 255, "Find what:"},
    {QS_DLG_PASSWORD, 124, "Password:"},
    {QS_DLG_SECURITY_INFO, 297, "Security method:"},
    {QS_DLG_SECURITY_INFO, 128, "Printing:"},
    {QS_DLG_GO_TO_PAGE, 222, "Page:"},
    {QS_DLG_ZOOM_TO, 224, "Magnification:"},
    {QS_DLG_SECURITY_SETTINGS, 125, "Open password:"},
    {QS_DLG_SECURITY_SETTINGS, 124, "Permissions password:"},
    {QS_DLG_ARTICLE_PROPS, 245, "Title:"},
};

HWND MakeDialog(HMODULE module, unsigned id, HWND parent) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));
  if (!found) return nullptr;
  auto *dlg = static_cast<LPCDLGTEMPLATEA>(LockResource(LoadResource(module, found)));
  return CreateDialogIndirectParamA(GetModuleHandleA(nullptr), dlg, parent, &NoDialogProc, 0);
}

TEST(ShellResources, DialogFieldsShowTheirLabelsAndThePasswordPromptHasRoomForItsText) {
  if (!shelltest::HaveDisplay()) return;
  Language lang;
  ASSERT_NE(lang.module, nullptr);
  for (const LabelCase &c : kLabels) {
    SCOPED_TRACE(std::to_string(c.dialog) + " " + std::to_string(c.control));
    HWND window = MakeDialog(lang.module, c.dialog, nullptr);
    ASSERT_NE(window, nullptr);
    HWND field = GetDlgItem(window, c.control);
    ASSERT_NE(field, nullptr);
    HWND label = GetWindow(field, GW_HWNDPREV);
    ASSERT_NE(label, nullptr);
    char cls[32] = "", text[128] = "";
    GetClassNameA(label, cls, sizeof cls);
    GetWindowTextA(label, text, sizeof text);
    EXPECT_STREQ(cls, "Static");
    EXPECT_STREQ(text, c.label);
    RECT l{}, f{};
    GetWindowRect(label, &l);
    GetWindowRect(field, &f);
    EXPECT_LE(l.right, f.left);
    EXPECT_LT(l.top, f.bottom);
    EXPECT_GT(l.bottom, f.top);
    DestroyWindow(window);
  }
  // The open-password prompt: a long file name in quotes and string 18200
  // fit the prompt's control with its font.
  HWND window = MakeDialog(lang.module, QS_DLG_PASSWORD, nullptr);
  ASSERT_NE(window, nullptr);
  HWND prompt = GetDlgItem(window, 123);
  const std::string text =
      "\"a-file-name-of-some-forty-characters.pdf\" " + String(lang.module, QS_STR_PASSWORD_PROMPT);
  RECT box{};
  GetClientRect(prompt, &box);
  const LONG height = box.bottom;
  HDC dc = GetDC(prompt);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(prompt, WM_GETFONT, 0, 0)));
  DrawTextA(dc, text.c_str(), -1, &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(prompt, dc);
  EXPECT_LE(box.bottom, height) << text;
  DestroyWindow(window);
}

// The standard images: a tool-bar button's is 18 x 18 as the bar's strip
// takes it, every one has 16 colours and something drawn on the face, and
// no two buttons look alike.
TEST(ShellResources, StandardImagesAreDrawnAtTheirSizesAndTellTheButtonsApart) {
  HMODULE program = GetModuleHandleA(nullptr);
  // The built-in buttons' and tools' images, the external bar's end button
  // and the default button image.
  const int kButtonImages[] = {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 44, 52, 58};
  std::vector<std::vector<unsigned char>> seen;
  HDC screen = GetDC(nullptr);
  for (int index = 0; index < QS_STANDARD_IMAGE_COUNT; ++index) {
    SCOPED_TRACE(index);
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(program, MAKEINTRESOURCEA(kStandardImages[index]), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr);
    DIBSECTION dib{};
    GetObjectA(bitmap, sizeof dib, &dib);
    EXPECT_EQ(dib.dsBmih.biBitCount, 4);
    const bool button = std::count(std::begin(kButtonImages), std::end(kButtonImages), index) != 0;
    if (button) {
      EXPECT_EQ(dib.dsBm.bmWidth, 18);
      EXPECT_EQ(dib.dsBm.bmHeight, 18);
    }
    EXPECT_LE(dib.dsBm.bmWidth, 18);
    // The pixels as 24-bit rows.
    BITMAPINFOHEADER header{sizeof header, dib.dsBm.bmWidth, -dib.dsBm.bmHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const size_t stride = (static_cast<size_t>(dib.dsBm.bmWidth) * 3 + 3) & ~size_t{3};
    std::vector<unsigned char> pixels(stride * static_cast<size_t>(dib.dsBm.bmHeight));
    GetDIBits(screen, bitmap, 0, static_cast<UINT>(dib.dsBm.bmHeight), pixels.data(),
              reinterpret_cast<BITMAPINFO *>(&header), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    int drawn = 0;
    for (size_t y = 0; y < static_cast<size_t>(dib.dsBm.bmHeight); ++y)
      for (size_t x = 0; x < static_cast<size_t>(dib.dsBm.bmWidth); ++x) {
        const unsigned char *p = &pixels[y * stride + x * 3];
        if (!(p[0] == 192 && p[1] == 192 && p[2] == 192)) ++drawn;
      }
    EXPECT_GT(drawn, 6);
    if (button) {
      for (const auto &other : seen) EXPECT_NE(other, pixels) << "looks like another button's image";
      seen.push_back(pixels);
    }
  }
  ReleaseDC(nullptr, screen);
}

}  // namespace

#endif
