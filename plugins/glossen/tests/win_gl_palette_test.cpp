// The text attributes palette in the test process over a viewer document:
// its panels and tabs, its layout read back from the screen, and what each
// control hands to the edit procedures (a recording stand-in here).
#include "gl_palette.h"

#include <gtest/gtest.h>

// Without windows: the render mode and the version test.
TEST(GlossenPaletteRules, RenderModeFromTheNoneFlags) {
  // The first flag is None for the fill, the second None for the stroke. The answer is the PDF
  // text render mode: 0 fills, 1 strokes, 2 does both and 3 draws nothing, so no fill with a
  // stroke gives 1.
  EXPECT_EQ(PaletteRenderMode(true, true), 3);
  EXPECT_EQ(PaletteRenderMode(true, false), 1);
  EXPECT_EQ(PaletteRenderMode(false, true), 0);
  EXPECT_EQ(PaletteRenderMode(false, false), 2);
}

// The values are laid out as GetVersion returns them: major version in the low byte, minor in the
// next, and the high bit set on systems that are not NT. 0x80005F03 is major 3 with minor 0x5F =
// 95 and passes; 0x5E = 94 just misses. 0x23F00206 has a major version of 6 but a clear high bit,
// so it fails.
TEST(GlossenPaletteRules, WindowsNinetyFiveFamilyFromTheVersion) {
  EXPECT_TRUE(PaletteIsWindows95Family(0xC0000004u));   // 4.0, high bit
  EXPECT_TRUE(PaletteIsWindows95Family(0x80005F03u));   // 3.95
  EXPECT_FALSE(PaletteIsWindows95Family(0x80005E03u));  // 3.94
  EXPECT_FALSE(PaletteIsWindows95Family(0x80000A03u));  // 3.10
  EXPECT_FALSE(PaletteIsWindows95Family(0x23F00206u));  // an NT system
}

TEST(GlossenPaletteRules, MenuKeysLeaveThePalette) {
  // The key is a virtual key code, and leaves is the answer expected: true when the palette gives
  // the key up to the program. Shift is not part of the question, which is why Ctrl+Shift+4 is
  // tested as a plain '4' with Ctrl.
  struct Case {
    QSUns32 key;
    bool ctrl, alt, inEdit, leaves;
    const char *what;
  };
  // The rows come in pairs that differ in one flag. Ctrl+C stays while an edit field has the focus
  // and leaves without one; Ctrl+W leaves in both cases, but not with Alt held or without Ctrl.
  // Editing and moving keys such as Ctrl+Left and Ctrl+Delete stay in the field.
  const Case cases[] = {
      {'W', true, false, false, true, "Ctrl+W closes the document"},
      {'W', true, false, true, true, "also from an edit field"},
      {'O', true, false, true, true, "Ctrl+O"},
      {'4', true, false, false, true, "Ctrl+Shift+4 chooses a tool"},
      {0x72, true, false, true, true, "Ctrl+F3"},
      {0xBB, true, false, true, true, "Ctrl+Plus"},
      {'C', true, false, true, false, "the field's copy"},
      {'V', true, false, true, false, "the field's paste"},
      {'X', true, false, true, false, "the field's cut"},
      {'Z', true, false, true, false, "the field's undo"},
      {'A', true, false, true, false, "the field's select all"},
      {'C', true, false, false, true, "Copy without a field"},
      {'W', false, false, false, false, "a letter typed"},
      {'2', false, false, true, false, "a digit typed in a field"},
      {'W', true, true, false, false, "with Alt"},
      {0x25, true, false, true, false, "Ctrl+Left moves in the field"},
      {0x08, true, false, true, false, "Ctrl+Backspace"},
      {0x2E, true, false, true, false, "Ctrl+Delete"},
      {0x09, true, false, false, false, "Ctrl+Tab"},
      {0x0D, true, false, false, false, "Ctrl+Enter"},
      {0x11, true, false, false, false, "Ctrl itself"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PaletteLeavesKey(c.key, c.ctrl, c.alt, c.inEdit), c.leaves);
  }
}

#ifdef _WIN32

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gl_controls.h"
#include "gl_palette_ops.h"
#include "gl_test_docs.h"
#include "pde_colorspace.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_window.h"
#include "qs_test_pdf.h"
#include "win_test_util.h"

namespace gltest {
namespace {

// A flat copy of one PaletteSetting. The setting refers to its colours by pointer, so their
// components are copied here and can be checked after the call has returned.
struct Applied {
  QSInt32 id;
  QSFixed value, left, right;
  QSInt32 renderMode;
  QSFixed fill[3], stroke[3];
};

// The arguments of one SetFont call. The index counts in the document's list or in the system's,
// depending on fromDocument.
struct FontSet {
  QSBool fromDocument;
  QSInt32 index;
  QSBool unembed;
};

// The edit procedures as the palette sees them, recording what it asks.
struct Recorder {
  // The answers the palette gets come first, then the logs of what it asked. A test changes the
  // answers before it opens the palette or sends a selection notice, and clears a log just before
  // the action it checks.
  QSInt32 selection = kPaletteSelLine;
  bool readable = true;
  PaletteAttrs attrs{};
  std::vector<std::string> docNames, systemNames;
  std::vector<PaletteFontEntry> docs, system;
  std::vector<Applied> applied;
  std::vector<QSInt32> alignments;
  std::vector<FontSet> fonts;
  int reads = 0;

  // The entries hold bare pointers into the name vectors, so the names must be complete before an
  // address is taken: a push_back that grows the vector would move the strings. Later changes to
  // docNames or systemNames need the pointers taken again.
  void Fonts(const std::vector<std::pair<std::string, QSUns32>> &d, const std::vector<std::string> &s) {
    docNames.clear();
    systemNames = s;
    docs.clear();
    system.clear();
    for (const auto &e : d) docNames.push_back(e.first);
    for (size_t i = 0; i < d.size(); ++i) docs.push_back({docNames[i].c_str(), d[i].second, -1, 1});
    for (const std::string &n : systemNames) system.push_back({n.c_str(), kPaletteFontInstalled, -1, 0});
  }
};
// The edit procedures are plain function pointers without a context argument, so they reach the
// running test's recorder through this pointer. SetUp sets it and TearDown clears it; a procedure
// called outside that span would dereference null.
Recorder *gRec = nullptr;

QSInt32 Selection(QVDoc) { return gRec->selection; }
QSBool GetAttrs(QVDoc, PaletteAttrs *attrs) {
  // Counted before the readable check, so a refused read counts as well.
  ++gRec->reads;
  if (!gRec->readable) return 0;
  *attrs = gRec->attrs;
  // The spaces are filled in after the structure is copied, because the assignment above would
  // overwrite them. A test that sets a space in rec.attrs therefore has no effect.
  attrs->fill.space = PDEColorSpaceCreateFromName(A("DeviceRGB"));
  attrs->stroke.space = PDEColorSpaceCreateFromName(A("DeviceGray"));
  return 1;
}
QSBool ApplySetting(QVDoc, const PaletteSetting *s) {
  // Both colour arrays start at zero and stay so when the setting has no fill or no stroke. A zero
  // here can mean black or no colour given.
  Applied a{s->id, s->value, s->left, s->right, s->renderMode, {}, {}};
  for (int k = 0; k < 3; ++k) {
    if (s->fill) a.fill[k] = s->fill->value[k];
    if (s->stroke) a.stroke[k] = s->stroke->value[k];
  }
  gRec->applied.push_back(a);
  return 1;
}
void SetAlignment(QVDoc, QSInt32 kind) { gRec->alignments.push_back(kind); }
// Hands out the vector's own storage with its length, so the pointer holds until Fonts fills the
// lists again.
QSInt32 DocumentFonts(QVDoc, const PaletteFontEntry **entries) {
  *entries = gRec->docs.data();
  return (QSInt32)gRec->docs.size();
}
QSInt32 SystemFonts(const PaletteFontEntry **entries) {
  *entries = gRec->system.data();
  return (QSInt32)gRec->system.size();
}
QSBool SetFont(QVDoc, QSBool fromDocument, QSInt32 index, QSBool unembed) {
  gRec->fonts.push_back({fromDocument, index, unembed});
  return 1;
}

// The members are given by position, so this order must follow the declaration of PaletteOps.
const PaletteOps kOps = {Selection, GetAttrs, ApplySetting, SetAlignment, DocumentFonts, SystemFonts, SetFont};

// The control numbers of the three panels, one array to a panel and no number in two of them. The
// hidden default button 2002 belongs to none, so the panel checks leave it out.
const int kFontIds[] = {1000, 1100, 1006, 1040, 1003, 1002, 1108, 1107, 1050, 1055};
const int kLineIds[] = {1200, 1210, 1220, 1230, 1101, 1102, 1005, 1004, 1045, 1046};
const int kCharacterIds[] = {1103, 1010, 1044, 1104, 1009, 1043, 1105, 1007, 1042, 1106, 1008, 1041};

// Opens a one-page viewer document, makes it the active one and puts the recorder behind the
// palette. A test then sends the palette window the messages a user's action would cause and
// compares what the recorder logged. The fixture is built anew for each test, so no answers or
// logs carry over.
class PaletteTest : public GlossenTest {
 protected:
  // Set in the constructor so that it already holds when GlossenTest::SetUp runs.
  PaletteTest() { windows = true; }
  void SetUp() override {
    GlossenTest::SetUp();
    // A skip ends SetUp here and the test body is not run, but TearDown still is, which is why it
    // must cope with a null view.
    if (HasFatalFailure() || !shelltest::HaveDisplay()) GTEST_SKIP();
    savedModule_ = gGLModule;
    // The test program itself stands as the plug-in's module, so resources looked up through
    // gGLModule come from the test's executable, which carries them too.
    gGLModule = GetModuleHandleA(nullptr);
    const std::string file = folder.Write(
        "page.pdf",
        qstest::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
                              qstest::StreamObject("", "")}));
    QSPathName p = QSPathFromCString(file.c_str());
    view = QVDocOpenFromFile(p, nullptr, nullptr);
    QSFileSysReleasePath(nullptr, p);
    ASSERT_NE(view, nullptr);
    QVAppSetFrontDoc(view);
    ASSERT_EQ(QVAppGetActiveDoc(), view);
    // A 12 point text whose origin is at 702, two points above the baseline of 700 set next. The
    // difference between the two is what the baseline shift field shows.
    rec.attrs.textMatrix = {F(12), 0, 0, F(12), F(72), F(702)};
    rec.attrs.baseline = F(700);
    rec.attrs.lineLeft = F(72);
    rec.attrs.lineRight = F(300);
    // Left, top, right, bottom, the same size as the page written above. The right indent is
    // measured from the 595.
    rec.attrs.crop = {0, F(842), F(595), 0};
    rec.attrs.justification = 1;
    // Mode 0 is fill without stroke, so the palette starts with None for the stroke. The colour
    // tests build on this.
    rec.attrs.renderMode = 0;
    std::strcpy(rec.attrs.fontName, "Helvetica");
    rec.Fonts({{"Helvetica", kPaletteFontInstalled}}, {"Arial", "Courier New"});
    gRec = &rec;
    PaletteSetOps(&kOps);
    // Alerts are answered with their first button unless a test sets something else.
    host.fake.answers["Alert.AlertBox"] = 1;
  }
  // The palette is closed first, while its edit procedures, the recorder and the document still
  // exist. Taking the procedures or gRec away earlier would leave an open palette calling into
  // nothing.
  void TearDown() override {
    ClosePalette();
    PaletteSetOps(nullptr);
    gRec = nullptr;
    if (view) {
      EXPECT_TRUE(QVDocClose(view, 1));
    }
    if (savedModule_ || gGLModule) gGLModule = savedModule_;
    GlossenTest::TearDown();
  }
  HWND Open() {
    EXPECT_TRUE(OpenPalette());
    return PaletteWindow();
  }
  // Presses and releases at the middle of a rectangle in client coordinates. SendMessage returns
  // after the window has handled the message, so the new state can be read at once.
  static void Click(HWND w, const RECT &r) {
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(w, WM_LBUTTONUP, 0, at);
  }
  // Sends the notice a control would send its dialog, with no control handle. Menu choices take
  // the same road, since their ids arrive by WM_COMMAND too.
  static void Send(HWND w, int id, int code = 0) { SendMessageA(w, WM_COMMAND, MAKEWPARAM(id, code), 0); }
  std::vector<std::string> Alerts() { return host.fake.CallsTo("Alert.AlertBox"); }
  // The texts of the font menu, top to bottom. CB_GETLBTEXT is not told the buffer's size, so an
  // entry must stay below 128 characters.
  static std::vector<std::string> MenuItems(HWND w) {
    std::vector<std::string> items;
    const LRESULT n = SendDlgItemMessageA(w, 1000, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char text[128] = "";
      SendDlgItemMessageA(w, 1000, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
      items.push_back(text);
    }
    return items;
  }

  qstest::TempFolder folder{"glpalette"};
  Recorder rec;
  QVDoc view = nullptr;

 private:
  void *savedModule_ = nullptr;
};

// The plug-in file carries the palette and its two menus.
TEST(GlossenPaletteResources, ThePlugInHoldsThePaletteAndItsMenus) {
  const std::string path = shelltest::ExeFolder() + GLOSSEN_BUILD_FOLDER + "\\plug_ins\\glossen32.qpi";
  // Loaded as data, so none of the plug-in's code runs and neither a display nor the viewer is
  // needed. The plug-in must have been built first.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << path;
  // Numbers are separate for each resource type: 1001 is the dialog here and one of the two menus
  // below.
  EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1001), (LPCSTR)RT_DIALOG), nullptr);
  EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1000), (LPCSTR)RT_MENU), nullptr);
  EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1001), (LPCSTR)RT_MENU), nullptr);
  FreeLibrary(module);
}

// IsWindowVisible also looks at the parents, so this is false for every control while the palette
// itself is hidden.
bool Shown(HWND w, int id) { return IsWindowVisible(GetDlgItem(w, id)) != 0; }

void ExpectPanel(HWND w, const int *ids, size_t n, bool shown, const char *what) {
  for (size_t k = 0; k < n; ++k) EXPECT_EQ(Shown(w, ids[k]), shown) << what << " " << ids[k];
}

TEST_F(PaletteTest, OpensOnTheFontPanelAndTheTabsSwitchPanels) {
  const QSInt32 windowsBefore = QVWindowGetCount();
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(PaletteCurrentPanel(), kPanelFont);
  ExpectPanel(w, kFontIds, std::size(kFontIds), true, "font");
  ExpectPanel(w, kLineIds, std::size(kLineIds), false, "line");
  ExpectPanel(w, kCharacterIds, std::size(kCharacterIds), false, "character");
  EXPECT_EQ(QVWindowGetCount(), windowsBefore + 1) << "the palette is not a viewer window";

  Click(w, PaletteTabRect(kPanelCharacter));
  EXPECT_EQ(PaletteCurrentPanel(), kPanelCharacter);
  ExpectPanel(w, kCharacterIds, std::size(kCharacterIds), true, "character");
  ExpectPanel(w, kFontIds, std::size(kFontIds), false, "font");
  ExpectPanel(w, kLineIds, std::size(kLineIds), false, "line");

  Click(w, PaletteTabRect(kPanelLine));
  EXPECT_EQ(PaletteCurrentPanel(), kPanelLine);
  ExpectPanel(w, kLineIds, std::size(kLineIds), true, "line");
  ExpectPanel(w, kCharacterIds, std::size(kCharacterIds), false, "character");

  // A click below the tabs changes nothing; opening again keeps the window
  // and starts again on Font.
  SendMessageA(w, WM_LBUTTONUP, 0, MAKELPARAM(40, 60));
  EXPECT_EQ(PaletteCurrentPanel(), kPanelLine);
  Click(w, PaletteTabRect(kPanelFont));
  EXPECT_EQ(PaletteCurrentPanel(), kPanelFont);
  EXPECT_TRUE(OpenPalette());
  EXPECT_EQ(PaletteWindow(), w);
  // The close box closes it and lets go of the viewer window.
  SendMessageA(w, WM_CLOSE, 0, 0);
  EXPECT_EQ(PaletteWindow(), nullptr);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(QVWindowGetCount(), windowsBefore);
}

// A palette its owner destroyed opens anew.
TEST_F(PaletteTest, OpensAgainAfterItsWindowWasDestroyed) {
  // The test compares with the count before opening, since the viewer has windows of its own.
  const QSInt32 windowsBefore = QVWindowGetCount();
  HWND first = Open();
  ASSERT_NE(first, nullptr);
  // Destroyed without ClosePalette, so the palette has to notice by itself: the window count must
  // drop again and the next opening must not hand back the dead window.
  DestroyWindow(first);
  EXPECT_EQ(QVWindowGetCount(), windowsBefore);
  HWND second = Open();
  ASSERT_NE(second, nullptr);
  // Whether the window is alive is asked, not whether its handle differs from the first, since
  // Windows may use a handle value again.
  EXPECT_TRUE(IsWindow(second));
  EXPECT_EQ(PaletteCurrentPanel(), kPanelFont);
  EXPECT_EQ(QVWindowGetCount(), windowsBefore + 1);
}

// The window read back from the screen: each control where its dialog
// units put it, the tab strip's black line at h + 3 with the highlight
// below it, the frames of the wells and buttons black.
TEST_F(PaletteTest, ScreenShowsTheLayout) {
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  // The pixels are copied from the screen, so a window lying over the palette would end up in the
  // picture. Topmost keeps it in front.
  SetWindowPos(w, HWND_TOPMOST, 30, 30, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  // Paints the window and its controls before returning, and the flush after it sends out drawing
  // still held in the batch. Without them the copy could show an older state.
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  GdiFlush();

  RECT size{0, 0, 165, 50};
  MapDialogRect(w, &size);
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);

  struct Place {
    int id, x, y, width, height;
  };
  // Places in dialog units, with -1 for a height that is not checked. The default button 2002 lies
  // at 300, 286, well outside the 165 by 50 client area, so it works without being seen.
  const Place places[] = {
      {1100, 6, 40, 18, 14},   {1000, 8, 17, 150, -1},  {1006, 19, 35, 30, 13},  {1107, 70, 34, 15, 15},
      {1003, 85, 35, 13, 12},  {1055, 98, 35, 12, 12},  {1108, 117, 34, 15, 15}, {1002, 132, 35, 13, 12},
      {1050, 145, 35, 12, 12}, {1106, 7, 19, 16, 12},   {1008, 23, 16, 29, 13},  {1105, 7, 38, 16, 12},
      {1007, 23, 34, 29, 13},  {1104, 79, 20, 16, 12},  {1009, 95, 16, 29, 13},  {1103, 76, 38, 24, 12},
      {1010, 95, 34, 29, 13},  {1200, 45, 17, 15, 9},   {1210, 65, 17, 15, 9},   {1220, 85, 17, 15, 9},
      {1230, 105, 17, 15, 9},  {1101, 11, 38, 16, 12},  {1005, 25, 36, 38, 13},  {1102, 93, 38, 16, 12},
      {1004, 106, 36, 38, 13}, {2002, 300, 286, 38, 12}};
  for (const Place &p : places) {
    SCOPED_TRACE(p.id);
    // Placed as the dialog manager places: origin and size each converted.
    RECT origin{p.x, p.y, 0, 0}, extent{p.width, p.height < 0 ? 0 : p.height, 0, 0};
    // Origin and size are rounded separately and then added, which can differ by a pixel from
    // converting the far edge. With a base width of 6 pixels, x = 85 gives 128 and width 13 gives
    // 20, so the right edge is 148, while 85 + 13 = 98 would give 147.
    MapDialogRect(w, &origin);
    MapDialogRect(w, &extent);
    const RECT want{origin.left, origin.top, origin.left + extent.left, origin.top + extent.top};
    RECT got;
    ASSERT_TRUE(GetWindowRect(GetDlgItem(w, p.id), &got));
    // Treats the rectangle as two points and turns them from screen into client coordinates.
    MapWindowPoints(nullptr, w, reinterpret_cast<POINT *>(&got), 2);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    if (p.height >= 0) {
      EXPECT_EQ(got.bottom, want.bottom);  // a combo's height is its list's
    }
  }

  // The screen into a bitmap.
  HDC screen = GetDC(w);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP shot = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ old = SelectObject(memory, shot);
  BitBlt(memory, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
  ReleaseDC(w, screen);
  auto at = [&](int x, int y) { return GetPixel(memory, x, y); };

  HDC measure = CreateCompatibleDC(nullptr);
  SelectObject(measure, GetStockObject(ANSI_VAR_FONT));
  SIZE text{};
  GetTextExtentPointA(measure, "Font", 4, &text);
  DeleteDC(measure);
  // The height of the interface font, from which the strip is laid out. At h = 13 the black line
  // is row 16 and the highlight row 17.
  const int h = text.cy;
  const COLORREF black = RGB(0, 0, 0), highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  // Misses are counted over the full client width, so a broken line gives one failure with a
  // number and not one for every pixel.
  int lineMisses = 0, highlightMisses = 0;
  for (int x = 0; x < client.right; ++x) {
    lineMisses += at(x, h + 3) != black;
    highlightMisses += at(x, h + 4) != highlight;
  }
  EXPECT_EQ(lineMisses, 0) << "the black line under the tabs at y = " << h + 3;
  EXPECT_EQ(highlightMisses, 0);
  const RECT font = PaletteTabRect(kPanelFont);
  EXPECT_EQ(font.left, 5);
  EXPECT_EQ(font.top, 2);
  EXPECT_EQ(font.bottom, h + 3);
  EXPECT_EQ(at(5, 2), black);  // the Font tab's top-left corner
  EXPECT_EQ(at(5, h), black);  // its left edge
  int titleInk = 0;
  // Starts ten pixels inside the tab's left edge at 5 and stops h short of its right edge, so the
  // black border is not counted as title. A handful of black pixels is enough, which keeps the
  // check free of the letters' exact shapes.
  for (int y = 4; y < h + 2; ++y)
    for (int x = 15; x < font.right - h; ++x) titleInk += at(x, y) == black;
  EXPECT_GT(titleInk, 5) << "no title in the Font tab";
  for (int id : {1003, 1002, 1055, 1050}) {
    SCOPED_TRACE(id);
    RECT r;
    GetWindowRect(GetDlgItem(w, id), &r);
    MapWindowPoints(nullptr, w, reinterpret_cast<POINT *>(&r), 2);
    EXPECT_EQ(at(r.left, r.top), black);
    // The right and bottom of a window rectangle lie just outside it, so the last pixel is one
    // less on both axes.
    EXPECT_EQ(at(r.right - 1, r.bottom - 1), black);
  }
  // The bitmap must be out of the device context before it can be deleted.
  SelectObject(memory, old);
  DeleteObject(shot);
  DeleteDC(memory);
}

TEST_F(PaletteTest, SizeAboveTheLimitIsCutWithAMessage) {
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  HWND size = GetDlgItem(w, 1006);
  EXPECT_EQ(GetWindowTextLengthA(size), 2);  // "12" from the selection
  SetFocus(size);
  // The value is applied when the field loses the focus, so without the focus really being there
  // the steps below would prove nothing.
  ASSERT_EQ(GetFocus(), size);
  SetWindowTextA(size, "2000");
  // Opening the palette has its own calls, so both logs are emptied and what follows comes from
  // leaving the field.
  host.fake.calls.clear();
  rec.applied.clear();
  SetFocus(GetDlgItem(w, 1000));  // leaving the field
  const std::vector<std::string> alerts = Alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("\"Maximum font size is 1296 points.\""), std::string::npos) << alerts[0];
  ASSERT_EQ(rec.applied.size(), 1u);
  EXPECT_EQ(rec.applied[0].id, 1006);
  EXPECT_EQ(rec.applied[0].value, F(1296));
  EXPECT_EQ(host.fake.CallsTo("Sys.GetStandardCursor"), std::vector<std::string>{"Sys.GetStandardCursor(1112)"});

  // Enter (the hidden default button) applies the focused field.
  SetFocus(size);
  SetWindowTextA(size, "12.5");
  rec.applied.clear();
  // The button's command goes to the palette while the focus stays in the size field, so the value
  // has to be applied without a loss of focus.
  Send(w, 2002);
  ASSERT_FALSE(rec.applied.empty());
  EXPECT_EQ(rec.applied[0].id, 1006);
  EXPECT_EQ(rec.applied[0].value, F(12.5));
}

// The fields as the selection gives them, to three decimals at most.
TEST_F(PaletteTest, FieldsShowTheSelection) {
  rec.attrs.textMatrix = {F(9), 0, 0, F(12), F(72), F(704.5)};
  rec.attrs.charSpacing = F(0.0505);
  rec.attrs.wordSpacing = -F(0.25);
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  // Worked from the values above: the size is the matrix's vertical 12, the scale 9 / 12 = 75
  // percent, the baseline shift 704.5 - 700 = 4.5. The left indent is 72 - 0 and the right one 595
  // - 300 = 295. Spacings show in thousandths, so -0.25 gives -250 and 0.0505 gives 50.
  const struct {
    int id;
    const char *text;
  } cases[] = {{1006, "12"}, {1005, "72"}, {1004, "295"}, {1007, "4.5"}, {1008, "75"}, {1009, "50"}, {1010, "-250"}};
  for (const auto &c : cases) {
    char text[64] = "";
    GetDlgItemTextA(w, c.id, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.id;
  }
  // The indents go back to the page as margins from the crop box.
  SetDlgItemTextA(w, 1005, "10");
  SetDlgItemTextA(w, 1004, "20");
  rec.applied.clear();
  // 0x200 is EN_KILLFOCUS, the notice an edit field sends when it is left. One field's notice
  // applies both indents in a single setting.
  Send(w, 1005, 0x200);
  ASSERT_EQ(rec.applied.size(), 1u);
  EXPECT_EQ(rec.applied[0].left, F(10));
  // 595 - 20 = 575: the right indent counts inwards from the crop box's right edge.
  EXPECT_EQ(rec.applied[0].right, F(575));
  // Before the selection goes the fields are emptied and disabled.
  QSNotifyQVDocBeforeClearSelection(view, 0, nullptr);
  EXPECT_EQ(GetWindowTextLengthA(GetDlgItem(w, 1006)), 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, 1006)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, 1220)));
  EXPECT_EQ(SendDlgItemMessageA(w, 1000, CB_GETCOUNT, 0, 0), 0);
  QSNotifyQVDocAfterSetSelection(view, 0, nullptr);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(w, 1006)));
  // The selection is read afresh and the size is "12" again, two characters.
  EXPECT_EQ(GetWindowTextLengthA(GetDlgItem(w, 1006)), 2);
}

TEST_F(PaletteTest, NoneFlagsGiveTheRenderMode) {
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  const struct {
    int fill, stroke, mode;
  } cases[] = {{3000, 3100, 3}, {3000, 3101, 1}, {3001, 3100, 0}, {3001, 3101, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    // The fill's choice is made first and its record thrown away, so the one record left is the
    // stroke's. Its mode must combine both flags, which shows that the palette remembers the
    // fill's choice.
    Send(w, c.fill);
    rec.applied.clear();
    Send(w, c.stroke);
    ASSERT_EQ(rec.applied.size(), 1u);
    EXPECT_EQ(rec.applied[0].id, 1002);
    EXPECT_EQ(rec.applied[0].renderMode, c.mode);
  }
}

TEST_F(PaletteTest, WhiteFromTheColourMenuIsStoredAsFullComponents) {
  // Both menus as the resource holds them.
  for (int menu : {1000, 1001}) {
    SCOPED_TRACE(menu);
    HMENU loaded = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(menu));
    ASSERT_NE(loaded, nullptr);
    HMENU popup = GetSubMenu(loaded, 0);
    // Menu 1000 is the stroke's, with ids from 3100, and menu 1001 the fill's, from 3000. Both
    // have the same order, so an id less its base names the same colour in either.
    const int base = menu == 1000 ? 3100 : 3000;
    const std::vector<std::pair<int, std::string>> want = {{base, "None"},
                                                           {0, ""},
                                                           {base + 1, "Black"},
                                                           {base + 2, "White"},
                                                           {base + 3, "Red"},
                                                           {base + 4, "Green"},
                                                           {base + 5, "Blue"},
                                                           {base + 6, "Cyan"},
                                                           {base + 7, "Magenta"},
                                                           {base + 8, "Yellow"},
                                                           {0, ""},
                                                           {base + 20, "Other..."}};
    ASSERT_EQ(GetMenuItemCount(popup), (int)want.size());
    for (int i = 0; i < (int)want.size(); ++i) {
      char text[32] = "";
      GetMenuStringA(popup, i, text, sizeof text, MF_BYPOSITION);
      EXPECT_EQ(text, want[i].second) << i;
      // Separators are listed with id 0, and for them the empty text alone is checked.
      if (want[i].first) {
        EXPECT_EQ((int)GetMenuItemID(popup, i), want[i].first) << i;
      }
    }
    DestroyMenu(loaded);
  }
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  rec.applied.clear();
  Send(w, 3002);  // White for the fill
  ASSERT_EQ(rec.applied.size(), 1u);
  EXPECT_EQ(rec.applied[0].id, 1003);
  // A full component is 0xFFFF, one step below 1.0 in 16.16 fixed point, which would be 0x10000.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(rec.applied[0].fill[k], 0xFFFF) << k;
  EXPECT_EQ(rec.applied[0].renderMode, 0);  // the stroke stays none (render mode 0 read)
  Send(w, 3105);                            // Blue for the stroke
  ASSERT_EQ(rec.applied.size(), 2u);
  EXPECT_EQ(rec.applied[1].stroke[0], 0);
  EXPECT_EQ(rec.applied[1].stroke[2], 0xFFFF);
  // Choosing a colour takes back None for the stroke, and with the fill still on the mode goes
  // from 0 to 2.
  EXPECT_EQ(rec.applied[1].renderMode, 2);
  ASSERT_NE(GetWell(w, 1003), nullptr);
  EXPECT_EQ(GetWell(w, 1003)->spec.value[0], 0xFFFF);
}

// Waits in another thread for a window of the class (and title) to show,
// then lets act answer it; gives up after ten seconds.
class Watcher {
 public:
  // A menu or a modal dialog runs its own message loop inside the SendMessage that opened it, so
  // the test's thread is held there and cannot answer. This second thread finds the window and
  // answers it.
  Watcher(const char *cls, const char *title, std::function<void(HWND)> act)
      : thread_([this, cls, title, act] {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          HWND found = nullptr;
          while (std::chrono::steady_clock::now() < deadline) {
            found = FindWindowA(cls, title);
            if (found && IsWindowVisible(found)) break;
            // A window found but not yet visible does not count, so the last round cannot leave it
            // behind as a find.
            found = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          if (found) act(found);
          // Written last, after act has returned. Call Join before reading it or anything act has
          // stored.
          seen = found != nullptr;
        }) {}
  // A std::thread destroyed while joinable ends the program. Joining here also keeps the thread
  // from outliving the variables act refers to, provided they are declared before the watcher.
  ~Watcher() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Must stay declared before thread_: members are initialised in this order, and the thread
  // starts running while thread_ is being set up. The other way round, this false could overwrite
  // the thread's result.
  bool seen = false;

 private:
  std::thread thread_;
};

// The menu buttons show their colour menus centred on the pointer.
TEST_F(PaletteTest, MenuButtonsShowTheColourMenusAtThePointer) {
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  for (int button : {1055, 1050}) {
    SCOPED_TRACE(button);
    SetCursorPos(300, 300);
    POINT cursor{};
    // The position is read back rather than taken as 300, 300, since the system may put the
    // pointer elsewhere.
    GetCursorPos(&cursor);
    int count = 0, first = 0;
    RECT shown{};
    Watcher watcher("#32768", nullptr, [&](HWND menu) {
      // The popup's window is asked for its menu handle, through which the entries can be read.
      HMENU items = (HMENU)SendMessageA(menu, MN_GETHMENU, 0, 0);
      count = GetMenuItemCount(items);
      first = (int)GetMenuItemID(items, 0);
      GetWindowRect(menu, &shown);
      // Closes the menu with nothing chosen. It comes after the readings, because the popup is
      // gone afterwards, and is posted so that the menu's own loop picks it up without this thread
      // waiting.
      PostMessageA(w, WM_CANCELMODE, 0, 0);
    });
    // A left-button press on the button, as the user clicks it.
    SendMessageA(GetDlgItem(w, button), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    watcher.Join();
    ASSERT_TRUE(watcher.seen) << "no menu";
    EXPECT_EQ(count, 12);
    EXPECT_EQ(first, button == 1055 ? 3000 : 3100);
    // One pixel is allowed, as halving an odd width drops a half.
    EXPECT_LE(std::abs((shown.left + shown.right) / 2 - cursor.x), 1);
  }
  EXPECT_TRUE(rec.applied.empty());
}

// "Other..." and the wells open the colour dialog titled for the fill or
// the stroke; a chosen colour is applied, a cancelled dialog applies nothing.
TEST_F(PaletteTest, OtherColoursComeFromTheColourDialog) {
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  // Makes the watcher's action for OK or Cancel. The flag is captured by value, since the inner
  // function runs on the other thread after this one has returned.
  auto answer = [](bool ok) {
    return [ok](HWND dialog) {
      if (ok) {
        // 706, 707 and 708 are the red, green and blue fields of the Windows colour dialog, so OK
        // gives pure red.
        SendMessageA(GetDlgItem(dialog, 706), WM_SETTEXT, 0, (LPARAM) "255");
        SendMessageA(GetDlgItem(dialog, 707), WM_SETTEXT, 0, (LPARAM) "0");
        SendMessageA(GetDlgItem(dialog, 708), WM_SETTEXT, 0, (LPARAM) "0");
      }
      const int button = ok ? IDOK : IDCANCEL;
      // Posted, so the watcher's thread does not have to wait for the dialog to end.
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(dialog, button));
    };
  };
  {
    // The window is looked up by its title, so seen being true also proves that the title is
    // right.
    Watcher watcher("#32770", "Choose a Fill Color", answer(true));
    Send(w, 3020);
    watcher.Join();
    ASSERT_TRUE(watcher.seen);
  }
  ASSERT_EQ(rec.applied.size(), 1u);
  EXPECT_EQ(rec.applied[0].id, 1003);
  // The dialog's 255 becomes the full component 0xFFFF.
  EXPECT_EQ(rec.applied[0].fill[0], 0xFFFF);
  EXPECT_EQ(rec.applied[0].fill[1], 0);
  {
    Watcher watcher("#32770", "Choose a Stroke Color", answer(false));
    Send(w, 1002);
    watcher.Join();
    ASSERT_TRUE(watcher.seen);
  }
  EXPECT_EQ(rec.applied.size(), 1u);
}

TEST_F(PaletteTest, PressingThePressedAlignmentAppliesNothing) {
  // Kind 3 belongs to button 1210. The others follow from the presses below: 1220 is 2, 1230 is 4
  // and 1200 is 1, so kinds do not run in the order of the ids.
  rec.attrs.justification = 3;
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsPressed(w, 1210));
  EXPECT_FALSE(IsPressed(w, 1200));
  Send(w, 1210);
  EXPECT_TRUE(rec.alignments.empty());
  EXPECT_TRUE(IsPressed(w, 1210));
  Send(w, 1220);
  EXPECT_EQ(rec.alignments, std::vector<QSInt32>{2});
  // The four act as one group: pressing 1220 also releases 1210.
  for (int id : {1200, 1210, 1220, 1230}) EXPECT_EQ(IsPressed(w, id), id == 1220) << id;
  Send(w, 1230);
  Send(w, 1200);
  EXPECT_EQ(rec.alignments, (std::vector<QSInt32>{2, 4, 1}));
}

TEST_F(PaletteTest, ACaretAppliesOnlyTheIndents) {
  rec.selection = kPaletteSelCaret;
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  rec.applied.clear();
  // Leaves seven fields in turn, then a fill and a stroke colour are chosen. With a caret the two
  // indents get through, 1004 before 1005 as sent here, and the other seven actions must leave no
  // record.
  for (int id : {1004, 1005, 1006, 1007, 1008, 1009, 1010}) Send(w, id, 0x200);
  Send(w, 3001);
  Send(w, 3101);
  ASSERT_EQ(rec.applied.size(), 2u);
  EXPECT_EQ(rec.applied[0].id, 1004);
  EXPECT_EQ(rec.applied[1].id, 1005);
  // No selection at all: nothing.
  rec.selection = kPaletteSelNone;
  rec.applied.clear();
  Send(w, 1005, 0x200);
  EXPECT_TRUE(rec.applied.empty());
}

TEST_F(PaletteTest, FontMenuMarksUneditableFontsAndRefillsWhenTheCountChanges) {
  rec.Fonts({{"Helvetica", kPaletteFontInstalled},
             {"Minion-Subset", kPaletteFontSubset | kPaletteFontEmbedded | kPaletteFontInstalled},
             {"Embedded", kPaletteFontEmbedded},
             {"EmbeddedInstalled", kPaletteFontEmbedded | kPaletteFontInstalled}},
            {"Arial", "Courier New"});
  std::strcpy(rec.attrs.fontName, "Embedded");
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  // Three dots mark a font that cannot be edited as it is: a subset, even when installed, or an
  // embedded font that is not installed. EmbeddedInstalled is neither and stays plain. The
  // document's fonts come before the system's.
  EXPECT_EQ(MenuItems(w), (std::vector<std::string>{"Helvetica", "Minion-Subset...", "Embedded...", "EmbeddedInstalled",
                                                    "Arial", "Courier New"}));
  // The selection's font is found by its name without the dots: "Embedded" matches the entry shown
  // as "Embedded...".
  EXPECT_EQ(SendDlgItemMessageA(w, 1000, CB_GETCURSEL, 0, 0), 2);
  // The same count: the menu is kept even when a name differs.
  rec.docNames[0] = "Renamed";
  // Assigning the new name may have moved the string's characters, so the entry's pointer is taken
  // again.
  rec.docs[0].name = rec.docNames[0].c_str();
  QSNotifyQVDocAfterSetSelection(view, 0, nullptr);
  EXPECT_EQ(MenuItems(w)[0], "Helvetica");
  // One more document font: filled again.
  rec.Fonts({{"Helvetica", kPaletteFontInstalled},
             {"Minion-Subset", kPaletteFontSubset | kPaletteFontEmbedded | kPaletteFontInstalled},
             {"Embedded", kPaletteFontEmbedded},
             {"EmbeddedInstalled", kPaletteFontEmbedded | kPaletteFontInstalled},
             {"Arial", kPaletteFontInstalled}},
            {"Arial", "Courier New"});
  std::strcpy(rec.attrs.fontName, "Arial");
  QSNotifyQVDocAfterSetSelection(view, 0, nullptr);
  EXPECT_EQ(MenuItems(w).size(), 7u);
  // Arial now stands at 4 among the document's fonts and at 5 among the system's; the document's
  // entry is the one selected.
  EXPECT_EQ(SendDlgItemMessageA(w, 1000, CB_GETCURSEL, 0, 0), 4);
  // A name the menu does not hold.
  host.fake.calls.clear();
  std::strcpy(rec.attrs.fontName, "Nowhere");
  QSNotifyQVDocAfterSetSelection(view, 0, nullptr);
  const std::vector<std::string> alerts = Alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("\"Font Nowhere not found in list!\""), std::string::npos) << alerts[0];
}

// Choosing an entry: editable fonts are set; a subset asks for the
// installed font, an embedded font not installed asks to unembed ("No"
// first); refusing reads the selection again.
TEST_F(PaletteTest, ChoosingAFontAsksAboutEmbeddedFonts) {
  rec.Fonts({{"Helvetica", kPaletteFontInstalled},
             {"Minion-Subset", kPaletteFontSubset | kPaletteFontEmbedded | kPaletteFontInstalled},
             {"Embedded", kPaletteFontEmbedded},
             {"Subset-Only", kPaletteFontSubset | kPaletteFontEmbedded}},
            {"Arial", "Minion"});
  // The match is an index into the system list, where Minion is entry 1.
  rec.docs[1].match = 1;  // Minion-Subset's installed match
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  // CB_SETCURSEL does not send CBN_SELCHANGE by itself, so the notice is sent by hand. The answer
  // is the number of the alert's button counted from 1, and the logs are emptied first so that
  // they show this choice alone.
  auto choose = [&](int index, QSInt16 answer) {
    host.fake.answers["Alert.AlertBox"] = answer;
    host.fake.calls.clear();
    rec.fonts.clear();
    rec.reads = 0;
    SendDlgItemMessageA(w, 1000, CB_SETCURSEL, (WPARAM)index, 0);
    Send(w, 1000, CBN_SELCHANGE);
  };
  choose(0, 1);
  ASSERT_EQ(rec.fonts.size(), 1u);
  EXPECT_TRUE(rec.fonts[0].fromDocument);
  EXPECT_EQ(rec.fonts[0].index, 0);
  EXPECT_TRUE(Alerts().empty());

  choose(1, 1);  // "Yes": the installed font
  ASSERT_EQ(rec.fonts.size(), 1u);
  EXPECT_FALSE(rec.fonts[0].fromDocument);
  EXPECT_EQ(rec.fonts[0].index, 1);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_NE(Alerts()[0].find("Use the installed font?"), std::string::npos);
  EXPECT_NE(Alerts()[0].find("\"Yes\",\"No\""), std::string::npos) << Alerts()[0];
  EXPECT_EQ(MenuItems(w).size(), 6u);
  choose(1, 2);  // "No"
  EXPECT_TRUE(rec.fonts.empty());
  // After the refusal the attributes are read once, so the menu can go back to the selection's own
  // font.
  EXPECT_EQ(rec.reads, 1);

  // The buttons are the other way round here, so the same answer 1 that accepted the installed
  // font above now refuses.
  choose(2, 1);  // "No" is the first button
  EXPECT_TRUE(rec.fonts.empty());
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_NE(Alerts()[0].find("Unembed the font now?"), std::string::npos);
  EXPECT_NE(Alerts()[0].find("\"No\",\"Yes\""), std::string::npos) << Alerts()[0];
  choose(2, 2);
  ASSERT_EQ(rec.fonts.size(), 1u);
  // The embedded font stays a document font, index 2, and the unembed flag carries the consent.
  EXPECT_TRUE(rec.fonts[0].unembed);
  EXPECT_EQ(rec.fonts[0].index, 2);

  choose(3, 1);  // a subset not installed cannot be edited
  EXPECT_TRUE(rec.fonts.empty());
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_NE(Alerts()[0].find("You cannot edit text in this font."), std::string::npos);

  choose(4, 1);  // a system font used by no document entry
  ASSERT_EQ(rec.fonts.size(), 1u);
  EXPECT_FALSE(rec.fonts[0].fromDocument);
  // Menu entry 4 less the four document fonts is system font 0.
  EXPECT_EQ(rec.fonts[0].index, 0);
  choose(5, 1);  // Minion: its document entry (a subset) asks first
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_NE(Alerts()[0].find("Use the installed font?"), std::string::npos);
  ASSERT_EQ(rec.fonts.size(), 1u);
  EXPECT_FALSE(rec.fonts[0].fromDocument);
  // Entry 5 is system font 5 - 4 = 1, the one the subset's match points to. Choosing it therefore
  // asks as choosing the subset does, and Yes ends in the same call.
  EXPECT_EQ(rec.fonts[0].index, 1);
}

}  // namespace
}  // namespace gltest

#endif
