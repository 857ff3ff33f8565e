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
#include "qv_string_ids.h"
#include "shell_modules.h"
#include "shell_procs.h"
#include "win_test_util.h"

namespace {

// Both ends are included, so Range(39, 40) gives {39, 40}, and a first number above the last gives
// an empty list. The last number must stay below the largest unsigned value, or the counter would
// wrap to 0 and the loop would not end.
std::vector<unsigned> Range(unsigned first, unsigned last) {
  std::vector<unsigned> v;
  for (unsigned n = first; n <= last; ++n) v.push_back(n);
  return v;
}

// The list is put together from single numbers, runs of consecutive numbers, and the core's
// numbers moved up by QS_UI_BASE. Order and duplicates do not matter, because the test that uses
// it only loads each number and looks for text.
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
  // The number is asked from the shell's own mapping instead of being written here, so the entry
  // follows that mapping if it changes.
  v.push_back(static_cast<unsigned>(ShellErrorStringNumber(0x40010005)));  // the damaged file's text
  // Each run includes whatever is numbered between its ends, so a gap in the numbering shows up
  // later as an empty string. The last run goes from the first month name through seven short day
  // names, at offsets 0 to 6.
  for (auto r : {Range(QS_STR_LEFT_MARGIN_RANGE, QS_STR_BOTTOM_MARGIN_RANGE),
                 Range(QS_STR_LAST_BEFORE_FIRST, QS_STR_LAST_PAGE_RANGE),
                 Range(QS_STR_PASSWORD_PROMPT, QS_STR_PERMISSIONS_PROMPT),
                 Range(QS_STR_MONTH_NAMES, QS_STR_SHORT_DAY_NAMES + 6)})
    v.insert(v.end(), r.begin(), r.end());
  // The core's user-interface strings n at QS_UI_BASE + n.
  std::vector<unsigned> ui = {QV_STR_CANNOT_OPEN,
                              QV_STR_PASSWORDS_DIFFER,
                              QV_STR_PASSWORD_NOT_CONFIRMED,
                              QV_STR_UNKNOWN_TYPE,
                              QV_STR_NO_ACTION,
                              QV_STR_NO_HANDLER,
                              QV_STR_GO_TO_VIEW,
                              QV_STR_DESTINATION,
                              QV_STR_SET_ACTION,
                              QV_STR_SET_LINK,
                              326,
                              QV_STR_NO_TRANSITION,
                              QV_STR_LOOP_ERROR,
                              QV_STR_TARGET,
                              QV_STR_SET_LINK_BUTTON};
  // These are the core's own numbers, not yet moved. A run that ends in + 2 takes in three
  // entries, the named one and the two after it.
  for (auto r : {Range(QV_STR_OK, QV_STR_NO), Range(39, 40), Range(QV_STR_UNIT_ABBREVIATIONS, QV_STR_UNIT_NAMES + 2),
                 Range(QV_STR_KEY_CTRL, QV_STR_CONTINUOUS_FACING), Range(QV_STR_ALWAYS_VISIBLE, QV_STR_ALWAYS_HIDDEN),
                 Range(QV_STR_USE_SYSTEM_FONTS, QV_STR_FONTS_AUTOMATIC), Range(QV_STR_FIXED, QV_STR_OTHER_COLOR),
                 Range(QV_STR_THIN, QV_STR_CREATE_LINK), Range(QV_STR_INVISIBLE_RECT, QV_STR_INSET)})
    ui.insert(ui.end(), r.begin(), r.end());
  // The move is made once for the whole core list, so the plain 326 above is looked up as
  // QS_UI_BASE + 326. Numbers put straight into v must already be the module's own.
  for (unsigned n : ui) v.push_back(QS_UI_BASE + n);
  // An identifier that is in neither list is not tested, so a new string needs an entry here to be
  // covered.
  return v;
}

// One dialog template and the controls it must hold. Controls of the template that are not listed
// are ignored, so a row may leave out plain labels.
struct DialogCase {
  unsigned id;
  // Signed, to match what GetDlgCtrlID returns when the test counts the numbers.
  std::vector<int> controls;
};

// clang-format off
const DialogCase kDialogs[] = {
    {QS_DLG_ABOUT, {QS_CTL_ABOUT_PICTURE, QS_CTL_ABOUT_VERSION_BUTTON, QS_CTL_ABOUT_VERSION_LINE, QS_CTL_ABOUT_LABEL, QS_CTL_ABOUT_STATUS, QS_CTL_ABOUT_OEM_LINE1, QS_CTL_ABOUT_OEM_LINE2, QS_CTL_ABOUT_OEM_LINE3, QS_CTL_ABOUT_TEXT}},
    {QS_DLG_GENERAL_PREFS, {QS_CTL_PREFS_DOWNLOAD, QS_CTL_PREFS_OPEN_IN_PLACE, QS_CTL_PREFS_GREEK, QS_CTL_PREFS_GREEK_THRESHOLD, QS_CTL_PREFS_SMOOTH_TEXT, QS_CTL_PREFS_LARGE_IMAGES, QS_CTL_PREFS_SKIP_DELETE, QS_CTL_PREFS_SHOW_ABOUT, QS_CTL_PREFS_DICTIONARY, QS_CTL_PREFS_PAGE_CACHE, QS_CTL_PREFS_SHOW_OPEN, QS_CTL_PREFS_FONTS, QS_CTL_PREFS_UNITS, QS_CTL_PREFS_DEFAULT_ZOOM, QS_CTL_PREFS_LAYOUT, QS_CTL_PREFS_MAX_ZOOM, IDOK, IDCANCEL}},
    {QS_DLG_GO_TO_PAGE, {QS_CTL_GO_TO_PAGE, QS_CTL_GO_TO_COUNT, IDOK, IDCANCEL}},
    {QS_DLG_ZOOM_TO, {QS_CTL_ZOOM_TO, IDOK, IDCANCEL}},
    {QS_DLG_ROTATE_PAGES, {QS_CTL_PAGES_ALL, QS_CTL_PAGES_RANGE, QS_CTL_PAGES_FROM, QS_CTL_PAGES_TO, QS_CTL_ROTATE_COUNT, QS_CTL_ROTATE_CLOCKWISE, QS_CTL_ROTATE_COUNTERCLOCKWISE, IDOK, IDCANCEL}},
    {QS_DLG_DELETE_PAGES, {QS_CTL_DELETE_FROM, QS_CTL_DELETE_TO, QS_CTL_DELETE_COUNT, IDOK, IDCANCEL}},
    {QS_DLG_INSERT_PAGES, {QS_CTL_INSERT_SOURCE, QS_CTL_INSERT_COUNT, QS_CTL_INSERT_FIRST, QS_CTL_INSERT_LAST, QS_CTL_INSERT_AT_PAGE, QS_CTL_INSERT_AFTER, QS_CTL_INSERT_BEFORE, QS_CTL_INSERT_PAGE, IDOK, IDCANCEL}},
    {QS_DLG_DOC_INFO, {QS_CTL_FILE_PATH, QS_CTL_DESC_TITLE, QS_CTL_DESC_SUBJECT, QS_CTL_DESC_AUTHOR, QS_CTL_DESC_KEYWORDS, QS_CTL_INFO_CREATOR, QS_CTL_INFO_PRODUCER, QS_CTL_INFO_CREATED, QS_CTL_INFO_MODIFIED, QS_CTL_INFO_FILE_SIZE, QS_CTL_INFO_FAST_WEB_VIEW, IDOK, IDCANCEL}},
    {QS_DLG_FONTS_INFO, {QS_CTL_FILE_PATH, QS_CTL_FONTS_LIST, QS_CTL_FONTS_NAME, QS_CTL_FONTS_TYPE, QS_CTL_FONTS_ENCODING, QS_CTL_FONTS_USED, QS_CTL_FONTS_EMBEDDED, QS_CTL_FONTS_LIST_ALL, IDOK, IDCANCEL}},
    {QS_DLG_CROP_PAGES, {QS_CTL_CROP_LEFT, QS_CTL_CROP_RIGHT, QS_CTL_CROP_TOP, QS_CTL_CROP_BOTTOM, QS_CTL_PAGES_ALL, QS_CTL_PAGES_RANGE, QS_CTL_PAGES_FROM, QS_CTL_PAGES_TO, QS_CTL_CROP_COUNT, QS_CTL_CROP_HEADING, QS_CTL_CROP_TOP_SPIN, QS_CTL_CROP_BOTTOM_SPIN, QS_CTL_CROP_LEFT_SPIN, QS_CTL_CROP_RIGHT_SPIN, IDOK, IDCANCEL}},
    {QS_DLG_FIND, {QS_CTL_FIND_TEXT, QS_CTL_FIND_CASE, QS_CTL_FIND_WORDS, QS_CTL_FIND_BACKWARDS, QS_CTL_FIND_DOUBLE_BYTE, IDOK, IDCANCEL}},
    {QS_DLG_THUMBNAILS, {QS_CTL_THUMBS_FRAME, QS_CTL_THUMBS_PAGE, IDCANCEL}},
    {QS_DLG_NOTE_PREFS, {QS_CTL_NOTE_LABEL, QS_CTL_NOTE_COLOUR, QS_CTL_NOTE_FONT, QS_CTL_NOTE_SIZE, IDOK, IDCANCEL}},
    {QS_DLG_SECURITY_INFO, {QS_CTL_SECINFO_METHOD, QS_CTL_SECINFO_OPEN_PASSWORD, QS_CTL_SECINFO_PERMS_PASSWORD, QS_CTL_SECINFO_PRINTING, QS_CTL_SECINFO_CHANGING, QS_CTL_SECINFO_COPYING, QS_CTL_SECINFO_NOTES, IDOK}},
    {QS_DLG_CONFIRM_OPEN_PASSWORD, {QS_CTL_PASSWORD_EDIT, IDOK, IDCANCEL}},
    {QS_DLG_EXTRACT_PAGES, {QS_CTL_EXTRACT_FROM, QS_CTL_EXTRACT_TO, QS_CTL_EXTRACT_COUNT, QS_CTL_EXTRACT_DELETE, IDOK, IDCANCEL}},
    {QS_DLG_PASSWORD, {QS_CTL_PASSWORD_PROMPT, QS_CTL_PASSWORD_EDIT, IDOK, IDCANCEL}},
    {QS_DLG_REPLACE_PAGES, {QS_CTL_REPLACE_SOURCE, QS_CTL_REPLACE_TARGET, QS_CTL_REPLACE_SOURCE_FROM, QS_CTL_REPLACE_SOURCE_TO, QS_CTL_REPLACE_TARGET_FROM, QS_CTL_REPLACE_SOURCE_COUNT, QS_CTL_REPLACE_TARGET_TO, IDOK, IDCANCEL}},
    {QS_DLG_SECURITY_SETTINGS, {QS_CTL_SECURITY_OPEN_PASSWORD, QS_CTL_SECURITY_PERMS_PASSWORD, QS_CTL_SECURITY_NO_PRINTING, QS_CTL_SECURITY_NO_CHANGING, QS_CTL_SECURITY_NO_COPYING, QS_CTL_SECURITY_NO_NOTES, IDOK, IDCANCEL}},
    {QS_DLG_SECURITY_METHOD, {QS_CTL_SECURITY_METHOD, IDOK, IDCANCEL}},
    {QS_DLG_FULL_SCREEN_PREFS, {QS_CTL_FULL_USE_TIMER, QS_CTL_FULL_TIMER, QS_CTL_FULL_ADVANCE_ON_CLICK, QS_CTL_FULL_ESCAPE_ENDS, QS_CTL_FULL_LOOP, QS_CTL_FULL_BACKGROUND, QS_CTL_FULL_TRANSITION, QS_CTL_FULL_CURSOR, IDOK, IDCANCEL}},
    {QS_DLG_SAVE_AS_OLD, {QS_CTL_SAVE_LINEARIZE, QS_CTL_SAVE_SECURITY, IDOK, IDCANCEL}},
    {QS_DLG_NOTE_PROPS, {QS_CTL_NOTE_DATE, QS_CTL_NOTE_LABEL, QS_CTL_NOTE_COLOUR, IDOK, IDCANCEL}},
    {QS_DLG_ACTION, {QS_CTL_ACTION_TYPE, QS_CTL_ACTION_MAGNIFICATION, QS_CTL_ACTION_MAG_LABEL, QS_CTL_ACTION_PROPERTIES, QS_CTL_ACTION_BUTTON_TEXT, QS_CTL_ACTION_USE_VIEW, QS_CTL_ACTION_DETAILS, QS_CTL_ACTION_SUMMARY, IDOK, IDCANCEL}},
    {QS_DLG_LINK_PROPS, {QS_CTL_ACTION_TYPE, QS_CTL_ACTION_MAGNIFICATION, QS_CTL_ACTION_MAG_LABEL, QS_CTL_ACTION_PROPERTIES, QS_CTL_ACTION_BUTTON_TEXT, QS_CTL_ACTION_USE_VIEW, QS_CTL_ACTION_DETAILS, QS_CTL_ACTION_SUMMARY, QS_CTL_LINK_BORDER, QS_CTL_LINK_COLOUR, QS_CTL_LINK_WIDTH, QS_CTL_LINK_WIDTH_LABEL, QS_CTL_LINK_COLOUR_LABEL, QS_CTL_LINK_STYLE, QS_CTL_LINK_STYLE_LABEL, QS_CTL_LINK_HIGHLIGHT, QS_CTL_LINK_HIGHLIGHT_LABEL, QS_CTL_LINK_TEXT, IDOK, IDCANCEL}},
    {QS_DLG_CONFIRM_PERMS_PASSWORD, {QS_CTL_CONFIRM_PERMS_PASSWORD, IDOK, IDCANCEL}},
    {QS_DLG_ARTICLE_PROPS, {QS_CTL_DESC_TITLE, QS_CTL_DESC_SUBJECT, QS_CTL_DESC_AUTHOR, QS_CTL_DESC_KEYWORDS, IDOK, IDCANCEL}},
    {QS_DLG_OPEN_INFO, {QS_CTL_OPEN_PAGE, QS_CTL_OPEN_COUNT, QS_CTL_OPEN_MAGNIFICATION, QS_CTL_OPEN_LAYOUT, QS_CTL_OPEN_PAGE_ONLY, QS_CTL_OPEN_BOOKMARKS, QS_CTL_OPEN_THUMBNAILS, QS_CTL_OPEN_HIDE_TOOLBAR, QS_CTL_OPEN_HIDE_MENUBAR, QS_CTL_OPEN_HIDE_WINDOW_UI, QS_CTL_OPEN_FULL_SCREEN, QS_CTL_OPEN_FIT_WINDOW, QS_CTL_OPEN_CENTER_WINDOW, IDOK, IDCANCEL}},
    {QS_DLG_ARTICLES, {QS_CTL_ARTICLES_LIST, QS_CTL_ARTICLES_HIDE, QS_CTL_ARTICLES_INFO, QS_CTL_ARTICLES_HEADING, IDOK, IDCANCEL}},
    {QS_DLG_CHOOSE, {QS_CTL_CHOOSE_LIST, IDOK, IDCANCEL}},
    {QS_DLG_SAVE_AS_EXTRA, {QS_CTL_SAVE_LINEARIZE, QS_CTL_SAVE_SECURITY}},
    {QS_DLG_ALERT, {QS_CTL_ALERT_BUTTON3, QS_CTL_ALERT_BUTTON2, QS_CTL_ALERT_BUTTON1, QS_CTL_ALERT_MESSAGE, QS_CTL_ALERT_ICON}},
};
// clang-format on

const unsigned kMenuCommands[] = {QS_CMD_EXIT, QS_CMD_CASCADE, QS_CMD_TILE_HORIZONTAL, QS_CMD_TILE_VERTICAL};
// These are looked for in the document menu only, while the commands in kMenuCommands must be in
// both menus.
const unsigned kDocMenuCommands[] = {QS_CMD_UNDO,  QS_CMD_CUT,        QS_CMD_COPY,
                                     QS_CMD_PASTE, QS_CMD_FIND_AGAIN, QS_CMD_HELP_INDEX};

// The standard cursors {number, resource} and images the system
// procedures hand out.
const int kCursors[][2] = {QS_STANDARD_CURSORS};
// The position in this array matters as well as the value: the drawing test picks out the button
// images by index, so reordering the list changes which images are held to the button rules.
const unsigned kStandardImages[] = {QS_STANDARD_IMAGES};

// LoadStringA returns the count of characters copied without the ending null, or 0 when there is
// no such string. A missing string and an empty one therefore both come back as "". Text beyond
// 1023 characters is cut to fit the buffer.
std::string String(HMODULE module, unsigned id) {
  char buffer[1024] = {};
  int n = LoadStringA(module, id, buffer, sizeof buffer);
  return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// Answering FALSE to every message leaves the work to the system's dialog handling, so a dialog
// made with this procedure shows what its template says and nothing the shell would fill in.
INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Holds the language module for the length of a test. Pointers into its resources are good only
// while this object lives, so it is declared before anything that reads from them. Copying it
// would free the module twice for one load.
struct Language {
  HMODULE module = ShellLoadLanguageModule();
  // Runs also when an ASSERT leaves the test early, since that is a plain return from the test's
  // function. The check covers a load that failed.
  ~Language() {
    if (module) FreeLibrary(module);
  }
};

TEST(ShellResources, LanguageModuleHoldsEveryStringWithItsFixedValues) {
  Language lang;
  // An ASSERT, because without the module the checks that follow have nothing to read.
  ASSERT_NE(lang.module, nullptr) << SHELL_LANGUAGE_MODULE " beside the test program";
  // An EXPECT inside the loop lets one run report all the strings that are absent, each with its
  // number.
  for (unsigned id : LanguageStrings()) EXPECT_FALSE(String(lang.module, id).empty()) << "string " << id;
  EXPECT_EQ(String(lang.module, QS_STR_VERSION), "2.2");
  EXPECT_EQ(String(lang.module, QS_STR_LANGUAGE_CODE).size(), 3u);
  // The two filters are held to different rules: this one must end in '|', the next one need only
  // have a '|' somewhere.
  EXPECT_EQ(String(lang.module, QS_STR_PDF_FILTER).back(), '|');
  EXPECT_NE(String(lang.module, QS_STR_PDF_ALL_FILTER).find('|'), std::string::npos);
  // Tool tips: a prompt, a newline and the tip.
  EXPECT_NE(String(lang.module, QS_CMD_UNDO).find('\n'), std::string::npos);
}

// A frame's number serves three times over, as the name of its menu, its accelerator table and its
// icon, so those resources have to keep the same numbers.
TEST(ShellResources, LanguageModuleHoldsMenusAcceleratorsIconsAndAboutPictures) {
  Language lang;
  ASSERT_NE(lang.module, nullptr);
  HMENU main = LoadMenuA(lang.module, MAKEINTRESOURCEA(QS_FRAME_MAIN));
  HMENU doc = LoadMenuA(lang.module, MAKEINTRESOURCEA(QS_FRAME_DOC));
  ASSERT_NE(main, nullptr);
  ASSERT_NE(doc, nullptr);
  for (unsigned id : kMenuCommands) {
    // GetMenuState gives -1 only for a command that is not there. A result of 0 is a valid state,
    // an enabled and unchecked item, so the test compares with -1 and not with 0. By command, the
    // search also goes down into submenus.
    EXPECT_NE(GetMenuState(main, id, MF_BYCOMMAND), static_cast<UINT>(-1)) << "menu 1 command " << id;
    EXPECT_NE(GetMenuState(doc, id, MF_BYCOMMAND), static_cast<UINT>(-1)) << "menu 2 command " << id;
  }
  for (unsigned id : kDocMenuCommands)
    EXPECT_NE(GetMenuState(doc, id, MF_BYCOMMAND), static_cast<UINT>(-1)) << "menu 2 command " << id;
  // A loaded menu that is not attached to a window is not freed by the system, so the test has to
  // destroy both.
  DestroyMenu(main);
  DestroyMenu(doc);
  for (unsigned frame : {QS_FRAME_MAIN, QS_FRAME_DOC}) {
    SCOPED_TRACE(frame);
    // A table loaded from a resource is released by the system, so there is no matching destroy
    // call, unlike the menus above.
    HACCEL keys = LoadAcceleratorsA(lang.module, MAKEINTRESOURCEA(frame));
    ASSERT_NE(keys, nullptr);
    ACCEL table[32];
    // Copies at most 32 entries and returns how many it copied. The search below stays within that
    // count, as the rest of the array is not filled in.
    const int count = CopyAcceleratorTableA(keys, table, 32);
    // The keys the Window menu shows beside its arranging commands.
    struct Key {
      WORD key, command;
    };
    for (const Key &k :
         {Key{VK_F5, QS_CMD_CASCADE}, Key{VK_F4, QS_CMD_TILE_HORIZONTAL}, Key{VK_F3, QS_CMD_TILE_VERTICAL}}) {
      SCOPED_TRACE(k.key);
      // The mask leaves out FNOINVERT, which has no bearing on which keys are pressed. With
      // FVIRTKEY 1, FNOINVERT 2, FSHIFT 4, FCONTROL 8 and FALT 16, flags of 7 are masked to 5 and
      // match, while 13, which adds Ctrl, stays 13 and does not. The key must be Shift alone with
      // the function key.
      EXPECT_TRUE(std::any_of(table, table + count, [&](const ACCEL &a) {
        return a.key == k.key && a.cmd == k.command &&
               (a.fVirt & (FVIRTKEY | FSHIFT | FCONTROL | FALT)) == (FVIRTKEY | FSHIFT);
      }));
    }
  }
  // Icons from LoadIconA are shared and owned by the system, so they are not destroyed here.
  EXPECT_NE(LoadIconA(lang.module, MAKEINTRESOURCEA(QS_FRAME_MAIN)), nullptr);
  EXPECT_NE(LoadIconA(lang.module, MAKEINTRESOURCEA(QS_FRAME_DOC)), nullptr);
  for (const char *name : {"AboutDIB", "CreditsDIB"}) {
    SCOPED_TRACE(name);
    // The pictures are stored under a resource type named "DIB" and found by name, not as standard
    // bitmap resources with a number.
    HRSRC found = FindResourceA(lang.module, name, "DIB");
    ASSERT_NE(found, nullptr);
    DWORD size = SizeofResource(lang.module, found);
    // The pointer leads straight into the loaded module. Nothing is to be freed, and it stays good
    // until the module is unloaded.
    auto *bytes = static_cast<const unsigned char *>(LockResource(LoadResource(lang.module, found)));
    ASSERT_NE(bytes, nullptr);
    // A bitmap file starts with a 14-byte file header and a 40-byte info header, 54 bytes
    // together. Asking for more than that first keeps the reads below, which end at byte 26,
    // inside the resource.
    ASSERT_GT(size, 54u);
    // The "BM" mark shows that the whole file is stored, file header included. The offsets used
    // below count from that header.
    EXPECT_EQ(std::memcmp(bytes, "BM", 2), 0);
    int32_t width, height;
    uint32_t offset;
    // The fields are copied out because they do not lie on 4-byte boundaries in the file: the
    // start of the pixels at byte 10, the width at 18 and the height at 22.
    std::memcpy(&offset, bytes + 10, 4);
    std::memcpy(&width, bytes + 18, 4);
    std::memcpy(&height, bytes + 22, 4);
    // Wide and high enough for the texts laid over it.
    EXPECT_GE(width, 300);
    // The height is signed, and a picture stored from the top row down has a negative one. Such a
    // picture would fail here however tall it is.
    EXPECT_GE(height, 362);
    // The pixels must begin within the resource, which catches a file cut off after its headers.
    EXPECT_LT(offset, size);
  }
}

TEST(ShellResources, LanguageModuleDialogsHoldTheirControls) {
  // Without a display the test returns and counts as passed, with no dialog checked.
  if (!shelltest::HaveDisplay()) return;
  // The window classes have to be registered before a template that uses them is created. A dialog
  // with an up-down control cannot be made while that class is unknown.
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&init);
  Language lang;
  ASSERT_NE(lang.module, nullptr);
  // Child templates need a parent.
  HWND parent =
      CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 400, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  for (const DialogCase &c : kDialogs) {
    SCOPED_TRACE(c.id);
    // 5 is the system's number for the dialog resource type. Finding the template separately from
    // creating it tells a missing dialog from one that cannot be built.
    HRSRC found = FindResourceA(lang.module, MAKEINTRESOURCEA(c.id), MAKEINTRESOURCEA(5));
    ASSERT_NE(found, nullptr) << "dialog " << c.id;
    auto *dlg = static_cast<LPCDLGTEMPLATEA>(LockResource(LoadResource(lang.module, found)));
    // The template comes from the language module, but the instance passed is the program's own.
    HWND window = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), dlg, parent, &NoDialogProc, 0);
    ASSERT_NE(window, nullptr) << "dialog " << c.id << " cannot be made";
    // Each control the shell names is there exactly once.
    std::vector<int> ids;
    // Walks the dialog's direct children from first to last and notes their numbers, repeats
    // included.
    for (HWND h = GetWindow(window, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) ids.push_back(GetDlgCtrlID(h));
    // A count of 0 means the control is missing. A count of 2 is wrong as well, since GetDlgItem
    // would reach only the first of the two.
    for (int control : c.controls) EXPECT_EQ(std::count(ids.begin(), ids.end(), control), 1) << "control " << control;
    DestroyWindow(window);
  }
  DestroyWindow(parent);
}

// Here the resources are those of the running program, so they must be linked into the test
// executable itself. GetModuleHandleA does not add a reference, which is why nothing is freed.
TEST(ShellResources, ProgramHoldsItsStringsCursorsIconAndStandardImages) {
  HMODULE program = GetModuleHandleA(nullptr);
  struct Text {
    unsigned id;
    const char *text;
  };
  // The texts are compared exactly as stored, so "oem%d" is expected with its placeholder still in
  // it.
  for (const Text &t : {Text{QS_PROGRAM_STR_OEM_SECTION, "Oem"}, Text{QS_PROGRAM_STR_OEM_KEY, "oem%d"},
                        Text{QS_PROGRAM_STR_ABOUT_PICTURE, "AboutDIB"}, Text{QS_PROGRAM_STR_PICTURE_TYPE, "DIB"},
                        Text{QS_PROGRAM_STR_BAD_MODULE, "An Quillon DLL could not be loaded or is the wrong version."},
                        Text{QS_PROGRAM_STR_PROGRAM_TITLE, "Quillon"}})
    EXPECT_EQ(String(program, t.id), t.text) << t.id;
  EXPECT_NE(LoadIconA(program, MAKEINTRESOURCEA(QS_ICON_PROGRAM)), nullptr);
  // Only the second number of each pair, the resource, is used here. The cursors are shared by the
  // system and are not destroyed.
  for (const auto &c : kCursors) EXPECT_NE(LoadCursorA(program, MAKEINTRESOURCEA(c[1])), nullptr) << "cursor " << c[1];
  for (unsigned id : kStandardImages) {
    // Unlike icons and cursors, each bitmap loaded this way is a new object that the caller must
    // delete.
    HBITMAP bitmap = LoadBitmapA(program, MAKEINTRESOURCEA(id));
    EXPECT_NE(bitmap, nullptr) << "bitmap " << id;
    // A missing bitmap has already been reported, so the loop goes on to the next one and does not
    // ask for the size of a null handle.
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
// The label must come directly before its field in the template. Putting another control between
// the two breaks the row even if the dialog looks the same.
const LabelCase kLabels[] = {
    {QS_DLG_DOC_INFO, QS_CTL_FILE_PATH, "File:"},
    {QS_DLG_DOC_INFO, QS_CTL_DESC_TITLE, "Title:"},
    {QS_DLG_DOC_INFO, QS_CTL_DESC_SUBJECT, "Subject:"},
    {QS_DLG_DOC_INFO, QS_CTL_DESC_AUTHOR, "Author:"},
    {QS_DLG_DOC_INFO, QS_CTL_DESC_KEYWORDS, "Keywords:"},
    {QS_DLG_DOC_INFO, QS_CTL_INFO_CREATOR, "Creator:"},
    {QS_DLG_DOC_INFO, QS_CTL_INFO_PRODUCER, "Producer:"},
    {QS_DLG_DOC_INFO, QS_CTL_INFO_CREATED, "Created:"},
    {QS_DLG_DOC_INFO, QS_CTL_INFO_MODIFIED, "Modified:"},
    {QS_DLG_DOC_INFO, QS_CTL_INFO_FILE_SIZE, "File size (bytes):"},
    {QS_DLG_DOC_INFO, QS_CTL_INFO_FAST_WEB_VIEW, "Fast web view:"},
    {QS_DLG_FIND, QS_CTL_FIND_TEXT, "Find what:"},
    {QS_DLG_PASSWORD, QS_CTL_PASSWORD_EDIT, "Password:"},
    {QS_DLG_SECURITY_INFO, QS_CTL_SECINFO_METHOD, "Security method:"},
    {QS_DLG_SECURITY_INFO, QS_CTL_SECINFO_PRINTING, "Printing:"},
    {QS_DLG_GO_TO_PAGE, QS_CTL_GO_TO_PAGE, "Page:"},
    {QS_DLG_ZOOM_TO, QS_CTL_ZOOM_TO, "Magnification:"},
    {QS_DLG_SECURITY_SETTINGS, QS_CTL_SECURITY_OPEN_PASSWORD, "Open password:"},
    {QS_DLG_SECURITY_SETTINGS, QS_CTL_SECURITY_PERMS_PASSWORD, "Permissions password:"},
    {QS_DLG_ARTICLE_PROPS, QS_CTL_DESC_TITLE, "Title:"},
};

// Returns null both when the template is missing and when the window cannot be made. The caller
// owns the window and must destroy it before the module is unloaded.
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
    // Each row gets a fresh dialog, even when several rows name the same one, so no row depends on
    // the one before it.
    HWND window = MakeDialog(lang.module, c.dialog, nullptr);
    ASSERT_NE(window, nullptr);
    HWND field = GetDlgItem(window, c.control);
    ASSERT_NE(field, nullptr);
    // The children keep the template's order, so the previous sibling is the control written just
    // before the field. It is null if the field comes first.
    HWND label = GetWindow(field, GW_HWNDPREV);
    ASSERT_NE(label, nullptr);
    char cls[32] = "", text[128] = "";
    GetClassNameA(label, cls, sizeof cls);
    GetWindowTextA(label, text, sizeof text);
    EXPECT_STREQ(cls, "Static");
    EXPECT_STREQ(text, c.label);
    RECT l{}, f{};
    // Both rectangles are in screen coordinates and can be compared directly. The label must end
    // at or before the field's left edge, and the two must overlap in height: a label from 10 to
    // 18 beside a field from 8 to 20 passes, as 10 < 20 and 18 > 8.
    GetWindowRect(label, &l);
    GetWindowRect(field, &f);
    EXPECT_LE(l.right, f.left);
    EXPECT_LT(l.top, f.bottom);
    EXPECT_GT(l.bottom, f.top);
    DestroyWindow(window);
  }
  // The open-password prompt: a long file name in quotes and QS_STR_PASSWORD_PROMPT
  // fit the prompt's control with its font.
  HWND window = MakeDialog(lang.module, QS_DLG_PASSWORD, nullptr);
  ASSERT_NE(window, nullptr);
  HWND prompt = GetDlgItem(window, QS_CTL_PASSWORD_PROMPT);
  const std::string text =
      "\"a-file-name-of-some-forty-characters.pdf\" " + String(lang.module, QS_STR_PASSWORD_PROMPT);
  RECT box{};
  GetClientRect(prompt, &box);
  // Kept now because the measuring call below overwrites box. A client rectangle starts at 0, so
  // its bottom is the height.
  const LONG height = box.bottom;
  HDC dc = GetDC(prompt);
  // A fresh device context has the system's default font. Without the control's own font selected,
  // the text would be measured at the wrong size.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(prompt, WM_GETFONT, 0, 0)));
  // DT_CALCRECT draws nothing: it wraps the text within the box's width and moves the bottom to
  // the height needed. In a control 26 high, two lines of 13 fit, but a third makes the bottom 39
  // and the check fails. DT_NOPREFIX counts an ampersand as an ordinary character.
  DrawTextA(dc, text.c_str(), -1, &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  // The old font goes back before the context is released, so the control's font is no longer in
  // use there.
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
  // The pixels of the button images met so far. Each new one is compared with all the earlier
  // ones, so every pair is compared once.
  std::vector<std::vector<unsigned char>> seen;
  // Serves only as the reference context for reading the pixels; nothing is drawn on it.
  HDC screen = GetDC(nullptr);
  for (int index = 0; index < QS_STANDARD_IMAGE_COUNT; ++index) {
    SCOPED_TRACE(index);
    // LR_CREATEDIBSECTION keeps the colour depth the image was stored with. A plain load would
    // give a bitmap suited to the display, and the check for 4 bits, which is 16 colours, would
    // say nothing about the resource.
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(program, MAKEINTRESOURCEA(kStandardImages[index]), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr);
    DIBSECTION dib{};
    GetObjectA(bitmap, sizeof dib, &dib);
    EXPECT_EQ(dib.dsBmih.biBitCount, 4);
    // The numbers in kButtonImages are positions in kStandardImages, not resource numbers.
    const bool button = std::count(std::begin(kButtonImages), std::end(kButtonImages), index) != 0;
    if (button) {
      EXPECT_EQ(dib.dsBm.bmWidth, 18);
      EXPECT_EQ(dib.dsBm.bmHeight, 18);
    }
    // Images that are not for buttons may be narrower but not wider, and their height is not
    // limited.
    EXPECT_LE(dib.dsBm.bmWidth, 18);
    // The pixels as 24-bit rows.
    BITMAPINFOHEADER header{sizeof header, dib.dsBm.bmWidth, -dib.dsBm.bmHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Rows of a bitmap are padded to a multiple of 4 bytes. For a width of 18 that is 54 bytes of
    // pixels, and (54 + 3) with the low two bits cleared gives 56.
    const size_t stride = (static_cast<size_t>(dib.dsBm.bmWidth) * 3 + 3) & ~size_t{3};
    std::vector<unsigned char> pixels(stride * static_cast<size_t>(dib.dsBm.bmHeight));
    // The header's height is negative, so the rows arrive from the top down and y = 0 is the top
    // one. At 24 bits no colour table is returned, so the header alone is enough room.
    GetDIBits(screen, bitmap, 0, static_cast<UINT>(dib.dsBm.bmHeight), pixels.data(),
              reinterpret_cast<BITMAPINFO *>(&header), DIB_RGB_COLORS);
    // The pixels are already copied. The code below takes just the width and height from dib, and
    // these remain valid after the bitmap is gone.
    DeleteObject(bitmap);
    int drawn = 0;
    for (size_t y = 0; y < static_cast<size_t>(dib.dsBm.bmHeight); ++y)
      for (size_t x = 0; x < static_cast<size_t>(dib.dsBm.bmWidth); ++x) {
        const unsigned char *p = &pixels[y * stride + x * 3];
        // A pixel counts as drawn unless it is exactly the grey of the face. All three parts are
        // 192, so the blue, green, red order of the bytes makes no difference.
        if (!(p[0] == 192 && p[1] == 192 && p[2] == 192)) ++drawn;
      }
    // At least seven pixels must differ from the face, so an empty image or one with a few stray
    // dots fails.
    EXPECT_GT(drawn, 6);
    if (button) {
      // The comparison is exact, so one differing pixel is enough to tell two images apart. Only
      // buttons are compared; other images may repeat.
      for (const auto &other : seen) EXPECT_NE(other, pixels) << "looks like another button's image";
      seen.push_back(pixels);
    }
  }
  ReleaseDC(nullptr, screen);
}

}  // namespace

#endif
