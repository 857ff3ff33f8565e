// The language module holds every string the program names by number, in
// the set that its loader reads: the viewer core's strings n at QS_UI_BASE + n,
// the shell's own strings at their numbers, the error contexts' prefixes at
// QS_ERROR_TEXT_BASE + n. The viewer builds its menus, tool bar, tools, pop-ups and
// transitions on the recording platform and every number it asks for must
// be there; the numbers that alerts, dialogs and status fields load are
// listed below by where they are loaded. Natively the strings are read from
// the script the module is built from, under Wine from the built module.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_app.h"
#include "fw_ids.h"
#include "qs_atom.h"
#include "qs_resource_ids.h"
#include "qv_menu.h"
#include "qv_menu_items.h"
#include "qv_platform.h"
#include "qv_startup.h"
#include "qv_string_ids.h"
#include "qv_tool_buttons.h"
#include "qv_toolbar.h"
#include "qv_tools.h"
#include "qv_trans.h"
#include "shell_plat_utils.h"

#ifdef _WIN32
#include "fw_win.h"
#include "shell_modules.h"
#endif

namespace {

constexpr long kUIBase = QS_UI_BASE, kErrorTextBase = QS_ERROR_TEXT_BASE;

// The language module's strings by number.
class Language {
 public:
  static const Language &Module() {
    static const Language language;
    return language;
  }
  std::string Text(long number) const {
    auto at = texts_.find(number);
    return at == texts_.end() ? std::string() : at->second;
  }
  bool Loaded() const { return !texts_.empty(); }

 private:
#ifdef _WIN32
  // Each string resource is a block of sixteen strings, block b holding
  // the numbers 16 (b - 1) to 16 (b - 1) + 15.
  static BOOL CALLBACK Block(HMODULE module, LPCSTR, LPSTR name, LONG_PTR data) {
    if (!IS_INTRESOURCE(name)) return TRUE;
    auto *texts = reinterpret_cast<std::map<long, std::string> *>(data);
    const long first = (static_cast<long>(reinterpret_cast<uintptr_t>(name)) - 1) * 16;
    for (long n = first; n < first + 16; n++) {
      char text[2048] = "";
      const int length = LoadStringA(module, static_cast<UINT>(n), text, sizeof text);
      if (length > 0) (*texts)[n] = std::string(text, static_cast<size_t>(length));
    }
    return TRUE;
  }
  Language() {
    HMODULE module = ShellLoadLanguageModule();
    if (!module) return;
    EnumResourceNamesA(module, MAKEINTRESOURCEA(6), Block, reinterpret_cast<LONG_PTR>(&texts_));
    FreeLibrary(module);
  }
#else
  // The STRINGTABLE lines of language.rc: NUMBER, "TEXT".
  Language() {
    std::ifstream in(QS_LANGUAGE_RC);
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
      if (line == "STRINGTABLE") inTable = true;
      if (line == "END") inTable = false;
      const size_t comma = line.find(", \"");
      if (!inTable || comma == std::string::npos || line.back() != '"') continue;
      texts_[std::stol(line.substr(0, comma))] = Unquote(line.substr(comma + 3, line.size() - comma - 4));
    }
  }
  static std::string Unquote(const std::string &quoted) {
    std::string text;
    for (size_t i = 0; i < quoted.size(); i++) {
      if (quoted[i] == '"' && i + 1 < quoted.size() && quoted[i + 1] == '"') {
        text += '"';
        i++;
      } else if (quoted[i] == '\\' && i + 1 < quoted.size()) {
        const char c = quoted[++i];
        text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        text += quoted[i];
      }
    }
    return text;
  }
#endif
  std::map<long, std::string> texts_;
};

std::string CoreText(long n) {
  return n >= 0 && kUIBase + n <= 65535 ? Language::Module().Text(kUIBase + n) : std::string();
}

// The conversions of a format in order: "%d", "%s" (C formatting) as d and
// s, "%1", "%2" (the shell's formatting) as 1 and 2; "%%" is none.
std::string Conversions(const std::string &text) {
  std::string found;
  for (size_t i = 0; i + 1 < text.size(); i++) {
    if (text[i] != '%') continue;
    size_t j = i + 1;
    if (text[j] == '%') {
      i = j;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(text[j])) && text[j] != '0') {
      found += text[j];
      i = j;
      continue;
    }
    while (j < text.size() && std::strchr("-+ #0123456789.lh", text[j])) j++;
    if (j < text.size() && std::strchr("sdiuxXc", text[j])) found += text[j] == 's' ? 's' : 'd';
    i = j;
  }
  return found;
}

// A string number and, for a format, the conversions its users fill in
// (null: not a format; "": a text that must have none).
struct Named {
  long number;
  const char *conversions;
};

std::vector<Named> With(std::initializer_list<Named> named, std::initializer_list<std::pair<long, long>> ranges = {}) {
  std::vector<Named> all(named);
  for (const auto &[first, last] : ranges)
    for (long n = first; n <= last; n++) all.push_back({n, nullptr});
  return all;
}

// clang-format off
// The core's strings that alerts, dialogs and status fields load by number
// (the shell's dialogs read them through the core's loader too).
const std::vector<Named> kCoreStrings = With(
    {
        {34, "s"},                                          // alerts: an internal error
        {36, nullptr}, {39, nullptr},                       // newer versions of the format
        {37, nullptr}, {38, nullptr}, {47, nullptr},        // page sources refused
        {239, nullptr}, {255, nullptr}, {256, nullptr},     // extracted pages' titles
        {241, nullptr}, {247, nullptr}, {279, nullptr}, {338, nullptr},  // page commands
        {327, "d"}, {328, "dd"}, {329, ""},                 // confirming a crop,
        {330, "d"}, {331, "dd"}, {332, ""},                 // a rotation
        {333, "d"}, {334, "dd"}, {335, ""},                 // and a deletion
        {250, "d"}, {251, "d"}, {252, "s"}, {253, "s"},     // the notes file's labels
        {208, nullptr}, {258, nullptr},                     // saving
        {89, "s"}, {90, "s"},                               // find
        {277, "s"},                                         // open information
        {48, "s"}, {49, "s"}, {50, "s"}, {51, "s"}, {52, "s"}, {53, nullptr},  // plug-ins
        {60, "s"}, {61, "s"}, {62, "s"},                    // actions and views
        {199, "d"}, {412, "s"},                             // articles, link targets
        {78, "d"}, {183, "dd"},                             // the page view's status
        {54, "s"},                                          // unknown annotations
        {326, "s"},                                         // asking to save
        {QV_STR_LAUNCH_ASK, "sss"}, {QV_STR_PRINT_FILE_ASK, "s"},  // asking to launch, to print to a file
    },
    {
        {QV_STR_OK, QV_STR_NO}, {35, 35}, {40, 44}, {81, 86}, {93, 108},              // alerts, retitled items, fonts
        {169, 177}, {184, 194}, {196, 198}, {200, 200}, {205, 212},     // units, shortcut texts, layouts
        {218, 238}, {240, 240}, {242, 246}, {248, 249}, {254, 254},     // action types, zooms, colours
        {257, 263}, {265, 265}, {267, 273}, {278, 278}, {280, 284},     // notes, pages, beads, actions
        {286, 292}, {294, 295}, {297, 297}, {317, 324}, {339, 347},     // links, borders
        {354, 354}, {356, 360}, {363, 363}, {367, 369}, {397, 397},     // articles, named actions
        {399, 399}, {401, 401}, {416, 416},                             // the message loop, links
    });

// The shell's own strings, read by their numbers.
const std::vector<Named> kShellStrings = With(
    {
        {QS_STR_NUMBER, "1"}, {QS_STR_VALUE_RANGE, "12"},              // the number messages
        {QS_STR_MARGINS_IN, "s"},                                       // the crop dialog's heading
        {QS_STR_ABOUT_GRAPHICS, "dd"}, {QS_STR_ABOUT_FONT_MANAGER, "1"}, {QS_STR_ABOUT_PRODUCT, "1"},  // the about box
        {QS_STR_ABOUT_FONT_SERVER, "1"}, {QS_STR_ABOUT_MODEL, "dd"},
        {QS_STR_PRINT_ON, "1"}, {QS_STR_PRINT_PAGE, "1"},               // the print job's cancel dialog
    },
    {
        {QS_STR_TITLE, QS_STR_TITLE}, {QS_FRAME_DOC, QS_FRAME_DOC},    // start-up, dialogs
        {QS_STR_VERSION, QS_STR_VERSION}, {QS_STR_OUT_OF_MEMORY, QS_STR_OUT_OF_MEMORY},
        {QS_STR_NO, QS_STR_NO}, {QS_STR_PRODUCT, QS_STR_PRODUCT}, {QS_STR_LANGUAGE_CODE, QS_STR_LANGUAGE_CODE},
        {QS_STR_LEFT_MARGIN_RANGE, QS_STR_NO_CLIPBOARD_VIEWER}, {QS_STR_REPLACE_PAST_END, QS_STR_REPLACE_PAST_END},
        {QS_STR_RESTART, QS_STR_FONT_MANAGER_NOTE}, {QS_STR_LAST_BEFORE_FIRST, QS_STR_LAST_PAGE_RANGE},
        {QS_STR_YES, QS_STR_YES}, {QS_STR_ALLOWED, QS_STR_NOT_ALLOWED},
        {QS_STR_GREEK_RANGE, QS_STR_ZOOM_RANGE}, {QS_STR_PAGE_RANGE, QS_STR_MAGNIFICATION_RANGE},  // ranges
        {QS_STR_KEEP_ONE_PAGE, QS_STR_KEEP_ONE_PAGE}, {QS_STR_ARTICLE_ZOOM_RANGE, QS_STR_ARTICLE_ZOOM_RANGE},
        {QS_STR_PDF_FILTER, QS_STR_PDF_FILTER}, {QS_STR_REPLACE_PAGES_OF, QS_STR_WITH_PAGES_FROM},  // filters
        {QS_STR_PLEASE_WAIT, QS_STR_PLEASE_WAIT}, {QS_STR_PLUG_IN_FOLDER, QS_STR_PLUG_IN_EXTENSION},  // plug-ins
        {QS_STR_PASSWORD_PROMPT, QS_STR_PERMISSIONS_PROMPT}, {QS_STR_FIND_AGAIN, QS_STR_FIND},  // security, find
        {QS_STR_PRINTER_SETUP, QS_STR_PRINTER_NAME}, {QS_STR_PRINTER_DRAWING, QS_STR_PRINTER_CJK_IMAGE},  // printing
        {QS_STR_MONTH_NAMES, QS_STR_OLD_WINDOWS}, {QS_STR_END_SESSION_MODAL, QS_STR_END_SESSION_DOCUMENT},  // dates
        {FW_STR_IDLE_MESSAGE, FW_STR_IDLE_MESSAGE}, {QS_STR_HELP_GUIDE, QS_STR_HELP_README},  // help
        {QS_STR_PRINT_FAILED, QS_STR_PRINT_FAILED},
        {QS_STR_PRINT_FILE_CAPTION, QS_STR_PRINT_FILE_FILTER},          // printing to a file
    });
// clang-format on

// The messages that QS_STR_NUMBER shows before the allowed range
// (QS_STR_VALUE_RANGE): the margins' and the ranges'.
const long kNumberMessages[] = {QS_STR_LEFT_MARGIN_RANGE,   QS_STR_TOP_MARGIN_RANGE,    QS_STR_RIGHT_MARGIN_RANGE,
                                QS_STR_BOTTOM_MARGIN_RANGE, QS_STR_GREEK_RANGE,         QS_STR_ZOOM_RANGE,
                                QS_STR_PAGE_RANGE,          QS_STR_MAGNIFICATION_RANGE, QS_STR_ARTICLE_ZOOM_RANGE};

// The framework's commands: a status prompt, a newline and a tool tip.
const long kCommandPrompts[] = {QS_CMD_FIND_AGAIN,    QS_CMD_HELP, QS_CMD_CASCADE,   QS_CMD_TILE_HORIZONTAL,
                                QS_CMD_TILE_VERTICAL, QS_CMD_COPY, QS_CMD_CUT,       QS_CMD_PASTE,
                                QS_CMD_UNDO,          QS_CMD_EXIT, QS_CMD_HELP_INDEX};

// The error contexts that reports name (3 and 18 have no prefix).
const long kErrorContexts[] = {1, 2, 4, 5, 6, 7, 10, 11, 12, 13, 14, 16, 17};

void ExpectNamed(const std::vector<Named> &named, long base, const char *set) {
  for (const Named &n : named) {
    const std::string text = Language::Module().Text(base + n.number);
    EXPECT_FALSE(text.empty()) << set << " string " << n.number;
    if (n.conversions && !text.empty()) {
      EXPECT_EQ(Conversions(text), n.conversions) << set << " string " << n.number << ": " << text;
    }
  }
}

TEST(LanguageStrings, AlertsDialogsAndStatusFieldsFindTheirStringsInTheirSets) {
  ASSERT_TRUE(Language::Module().Loaded());
  ExpectNamed(kCoreStrings, kUIBase, "core");
  ExpectNamed(kShellStrings, 0, "shell");
  // The shell's colour and zoom lists.
  for (QSInt32 n : kPlatColorComboStrings) EXPECT_FALSE(CoreText(n).empty()) << "core string " << n;
  for (QSInt32 n : {PlatStrFitPage, PlatStrFitHeight, PlatStrFitWidth, PlatStrFitVisible})
    EXPECT_FALSE(CoreText(n).empty()) << "core string " << n;
  for (long n : kCommandPrompts) {
    const std::string text = Language::Module().Text(n);
    const size_t line = text.find('\n');
    EXPECT_TRUE(line != std::string::npos && line > 0 && line + 1 < text.size()) << "command " << n << ": " << text;
  }
  // A number message is a sentence of its own before the range's.
  for (long n : kNumberMessages) {
    std::string text = Language::Module().Text(QS_STR_NUMBER);
    const size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, Language::Module().Text(n));
    EXPECT_EQ(Conversions(text), "") << n << ": " << text;
    EXPECT_TRUE(text.size() > 1 && std::isspace(static_cast<unsigned char>(text.back()))) << n << ": " << text;
  }
  for (long n : kErrorContexts) EXPECT_FALSE(Language::Module().Text(kErrorTextBase + n).empty()) << "context " << n;
  EXPECT_EQ(Language::Module().Text(QS_STR_VERSION), "2.2");
}

TEST(LanguageStrings, TheCoreAndTheShellKeepTheirOwnTextsForTheNumbersTheyShare) {
  ASSERT_TRUE(Language::Module().Loaded());
  // Numbers both read with different meanings: tool tips and the
  // application's title, menu items and margins, zoom items and page ranges.
  for (long n :
       {QS_STR_TITLE, QS_FRAME_DOC, QS_STR_OUT_OF_MEMORY, QS_STR_NO, QS_STR_PRODUCT, QS_STR_LANGUAGE_CODE,
        QS_STR_LEFT_MARGIN_RANGE, QS_STR_TOP_MARGIN_RANGE, QS_STR_RIGHT_MARGIN_RANGE, QS_STR_BOTTOM_MARGIN_RANGE,
        QS_STR_OF, QS_STR_NO_CLIPBOARD_VIEWER, QS_STR_RESTART, QS_STR_FONT_MANAGER_NOTE, QS_STR_LAST_BEFORE_FIRST,
        QS_STR_FIRST_PAGE_RANGE, QS_STR_LAST_PAGE_RANGE, QS_STR_YES}) {
    EXPECT_FALSE(CoreText(n).empty()) << n;
    EXPECT_NE(CoreText(n), Language::Module().Text(n)) << n;
  }
}

/* ---- The viewer built on the recording platform ---- */

std::set<QSInt32> gAsked;

// The core's string loader: string n of the module at QS_UI_BASE + n.
void QSCALL GetUIString(QSInt32 number, char *buffer, QSInt32 size) {
  gAsked.insert(number);
  if (!buffer || size <= 0) return;
  const std::string text = number >= 0 ? CoreText(number) : std::string();
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

QSBool QSCALL CountOption(QVTransHandler, const char *name, void *count) {
  if (name && *name) ++*static_cast<int *>(count);
  return 1;
}

std::string Title(QVMenu menu) {
  char text[256] = "";
  QVMenuGetTitle(menu, text, sizeof text);
  return text;
}

std::string Title(QVMenuItem item) {
  char text[256] = "";
  QVMenuItemGetTitle(item, text, sizeof text);
  return text;
}

std::string Name(QSAtom atom) { return atom == static_cast<QSAtom>(-1) ? std::string() : QSAtomGetString(atom); }

// The access key of a title: the character after its one "&", upper-cased;
// 0 without one or with several ("&&" is a plain ampersand).
char AccessKey(const std::string &title) {
  char key = 0;
  int marks = 0;
  for (size_t i = 0; i + 1 < title.size(); i++) {
    if (title[i] != '&') continue;
    if (title[i + 1] != '&') {
      key = static_cast<char>(std::toupper(static_cast<unsigned char>(title[i + 1])));
      marks++;
    }
    i++;
  }
  return marks == 1 ? key : 0;
}

// Every tool button has its tool tip.
QSBool QSCALL CheckToolTip(QVToolButton button, void *) {
  const char *help = QVToolButtonGetHelpText(button);
  if (!QVToolButtonIsSeparator(button)) {
    EXPECT_TRUE(help && *help) << "button " << Name(QVToolButtonGetName(button));
  }
  return 1;
}

class BuiltViewer : public qvtest::FakeApp {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Language::Module().Loaded());
    gAsked.clear();
    fake.answers["Alert.AlertBox"] = 1;
    fake.sys.GetUIString = GetUIString;
    QVToolsRegisterBuiltIns(&builtIns);
    StartViewer();
  }
  void TearDown() override {
    FakeApp::TearDown();
    QVToolsUnregister();
  }

  // Every item of the menu and its submenus: each has a title, and each
  // built-in one an access key of its own in its menu; the shortcuts are
  // gathered with the items that have them.
  void CheckItems(QVMenu menu, const std::string &path, std::map<std::pair<int, int>, std::string> *shortcuts) {
    std::map<char, std::string> keys;
    for (QSInt32 i = 0; i < QVMenuGetNumMenuItems(menu); i++) {
      QVMenuItem item = QVMenuAcquireMenuItemByIndex(menu, i);
      const std::string title = Title(item), name = Name(QVMenuItemGetName(item));
      SCOPED_TRACE(path + " > " + (name.empty() ? title : name));
      EXPECT_FALSE(title.empty());
      // The recent-file placeholder is retitled "&1 ..." once a file opens.
      if (title != "-" && name != "RecentFile1") {
        const char key = AccessKey(title);
        EXPECT_NE(key, 0) << title;
        if (key) {
          EXPECT_TRUE(keys.emplace(key, title).second) << title << " and " << keys[key] << " share a key";
        }
      }
      QSInt16 key = 0, modifiers = 0;
      if (QVMenuItemGetShortcut(item, &key, &modifiers)) {
        auto [at, added] = shortcuts->emplace(std::make_pair(key, modifiers), name);
        EXPECT_TRUE(added) << name << " and " << at->second << " share a shortcut";
      }
      if (QVMenu submenu = QVMenuItemAcquireSubmenu(item)) {
        CheckItems(submenu, path + " > " + title, shortcuts);
        QVMenuRelease(submenu);
      }
      QVMenuItemRelease(item);
    }
  }
};

TEST_F(BuiltViewer, EveryStringTheMenusToolsPopUpsAndTransitionsAskForIsThere) {
  for (const QVMenuTableRow *table : {QVToolsContextMenuTable(), QVToolsZoomPopupTable(), QVToolsLayoutPopupTable()})
    QVMenuRelease(QVMenuNewFromTable(table, nullptr));
  int options = 0;
  QVTransEnumOptionNames(CountOption, &options);
  // Menu titles and items, tool-bar and tool help, the tools' items, the
  // help documents' items, the pop-ups, the security handler's name and
  // the transition options were all asked for.
  for (QSInt32 n : {109, 110, 168, 298, 396, 413, 1, 14, 15, 22, 55, 59, 348, 350, 417, 426, 63, 71, 192, 40, 370, 387})
    EXPECT_EQ(gAsked.count(n), 1u) << n;
  for (QSInt32 n : gAsked) EXPECT_FALSE(CoreText(n).empty()) << "core string " << n << " is not in the module";
  EXPECT_EQ(options, 18);
}

TEST_F(BuiltViewer, MenusShowTitlesWithAccessKeysAndShortcutsOfTheirOwn) {
  QVMenubar bar = QVAppGetMenubar();
  // File, Edit, Document, View, Tools, Window and Help; Extensions stays
  // out while no plug-in fills it.
  ASSERT_EQ(QVMenubarGetNumMenus(bar), 7);
  std::map<char, std::string> keys;
  std::map<std::pair<int, int>, std::string> shortcuts;
  for (QSInt32 i = 0; i < QVMenubarGetNumMenus(bar); i++) {
    QVMenu menu = QVMenubarAcquireMenuByIndex(bar, i);
    const std::string title = Title(menu);
    const char key = AccessKey(title);
    EXPECT_NE(key, 0) << "menu " << Name(QVMenuGetName(menu)) << ": " << title;
    if (key) {
      EXPECT_TRUE(keys.emplace(key, title).second) << title << " and " << keys[key] << " share a key";
    }
    CheckItems(menu, title, &shortcuts);
    QVMenuRelease(menu);
  }
  // A title that asks for a shortcut gets it: a letter or a digit.
  for (const QVMenuTableRow *row = QVToolsMenuTable(); row->kind != QVMenuRowTableEnd; row++) {
    const std::string text = CoreText(row->title);
    if (row->kind != QVMenuRowItem || text.find('|') == std::string::npos) continue;
    QVMenuItem item = QVMenubarAcquireMenuItemByName(bar, row->name);
    QSInt16 key = 0, modifiers = 0;
    EXPECT_TRUE(item && QVMenuItemGetShortcut(item, &key, &modifiers) && std::isalnum(key))
        << row->name << ": " << text;
    QVMenuItemRelease(item);
  }
  // Ctrl+O opens, Ctrl+Shift+1 picks the Hand tool.
  EXPECT_EQ(shortcuts[std::make_pair('O', 8)], "Open");
  EXPECT_EQ(shortcuts[std::make_pair('1', 9)], "Hand");
  EXPECT_GE(shortcuts.size(), 20u);
  QVToolBarEnumButtons(QVAppGetToolBar(), CheckToolTip, nullptr);
}

}  // namespace
