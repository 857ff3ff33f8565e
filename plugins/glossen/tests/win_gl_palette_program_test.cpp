// The attributes palette in the program, driven through the X server as a
// user drives it (xdotool): Edit > Text Attributes... opens it, a word
// dragged with the host's select tool shows its size, a system font chosen
// for it fills the font menu again, None in both colour menus makes the
// word invisible, the centre button centres the line and 2000 typed in the
// size field gives the 1296 message and shows 1296; the file saved holds
// render mode 3, size 1296 and the centred line (qpdf writes its content
// out).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "win_test_util.h"

namespace {

// A program of the machine run to its end; its output.
std::string RunUnix(const std::string &command) {
  return shelltest::RunUnix(command, shelltest::TempPath("glpalette_run.txt"));
}

// Input as the X server delivers it.
void Xdo(const std::string &arguments) { RunUnix("/usr/bin/xdotool " + arguments); }

std::string TextOf(HWND w) {
  char text[256] = "";
  DWORD_PTR n = 0;
  SendMessageTimeoutA(w, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &n);
  return text;
}

bool WaitFor(const std::function<bool()> &done, int tenths = 200) {
  for (int i = 0; i < tenths; ++i) {
    if (done()) return true;
    Sleep(100);
  }
  return done();
}

// A shown top-level window of the process that the pick accepts.
HWND WaitForWindow(DWORD process, const std::function<bool(HWND)> &pick) {
  HWND found = nullptr;
  WaitFor([&] {
    found = shelltest::WindowOf(process, [&](HWND w) { return IsWindowVisible(w) && pick(w); });
    return found != nullptr;
  });
  return found;
}

bool HasStatic(HWND w, const std::string &text) {
  for (HWND c = FindWindowExA(w, nullptr, "Static", nullptr); c; c = FindWindowExA(w, c, "Static", nullptr))
    if (TextOf(c) == text) return true;
  return false;
}

LRESULT Send(HWND w, UINT message, WPARAM wParam = 0) {
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(w, message, wParam, 0, SMTO_NORMAL, 5000, &answer);
  return (LRESULT)answer;
}

// An entry of a combo box of the program.
std::string ItemText(HWND combo, int index) {
  char text[256] = "";
  DWORD_PTR n = 0;
  if (Send(combo, CB_GETLBTEXTLEN, index) >= (LRESULT)sizeof text) return "";
  SendMessageTimeoutA(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &n);
  return text;
}

RECT ScreenRect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

std::string At(int x, int y) { return "mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 "; }

void ClickCentre(HWND w) {
  const RECT r = ScreenRect(w);
  Xdo(At((r.left + r.right) / 2, (r.top + r.bottom) / 2) + "click 1");
}

// A click on the window's title bar makes it the active one.
void Activate(HWND w) {
  const RECT r = ScreenRect(w);
  Xdo(At((r.left + r.right) / 2, r.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2) + "click 1");
  Sleep(300);
}

// Whether a menu of the process is shown.
bool MenuShown(DWORD process) {
  return shelltest::WindowOf(process, [](HWND w) { return IsWindowVisible(w) && shelltest::ClassIs(w, "#32768"); });
}

// The box of the dark pixels inside the page the page view shows (the page
// is the white area; its frame, the grey around and the status bar are
// left out).
bool InkBox(HWND view, RECT *ink) {
  RECT client{};
  GetClientRect(view, &client);
  POINT origin{0, 0};
  ClientToScreen(view, &origin);
  const int w = client.right, h = client.bottom;
  if (w <= 0 || h <= 0) return false;
  shelltest::Surface shot(w, h);
  HDC screen = GetDC(nullptr);
  BitBlt(shot.dc(), 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
  ReleaseDC(nullptr, screen);
  // The page's left and right: the widest run of white on any row.
  int left = -1, right = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w;) {
      int end = x;
      while (end < w && shot.At(end, y) == 0xFFFFFF) ++end;
      if (end - x > right - left) left = x, right = end;
      x = end + 1;
    }
  if (right - left < 100) return false;
  auto dark = [&](int x, int y) {
    const uint32_t p = shot.At(x, y);
    return ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
  };
  *ink = {w, h, -1, -1};
  for (int y = 0; y < h; ++y) {
    // Rows of the page only (its margin is white), and its frame left out.
    if (shot.At(left + 5, y) != 0xFFFFFF) continue;
    int count = 0;
    for (int x = left; x < right; ++x) count += dark(x, y);
    if (count > (right - left) / 2) continue;
    for (int x = left + 10; x < right - 10; ++x) {
      if (!dark(x, y)) continue;
      ink->left = x < ink->left ? x : ink->left;
      ink->right = x > ink->right ? x : ink->right;
      ink->top = y < ink->top ? y : ink->top;
      ink->bottom = y > ink->bottom ? y : ink->bottom;
    }
  }
  if (ink->right < 0) return false;
  OffsetRect(ink, origin.x, origin.y);
  return true;
}

// The page view: the largest view window of the active document frame.
HWND PageView(HWND main) {
  HWND client = FindWindowExA(main, nullptr, "MDICLIENT", nullptr);
  for (HWND f = client ? GetWindow(client, GW_CHILD) : nullptr; f; f = GetWindow(f, GW_HWNDNEXT))
    if (IsWindowVisible(f))
      if (HWND view = shelltest::LargestChild(f, "QVL_QVView")) return view;
  return nullptr;
}

// The screen point in the middle of the palette's "Line" tab: the tabs are
// laid out from their titles' widths in the interface font, the current
// one (Font) in bold.
POINT LineTab(HWND palette) {
  HDC dc = GetDC(nullptr);
  HFONT normal = (HFONT)GetStockObject(ANSI_VAR_FONT);
  LOGFONTA font{};
  GetObjectA(normal, sizeof font, &font);
  font.lfWeight = 700;
  HFONT bold = CreateFontIndirectA(&font);
  auto width = [&](HFONT f, const char *title, int *h) {
    SIZE size{};
    HGDIOBJ old = SelectObject(dc, f);
    GetTextExtentPointA(dc, title, (int)std::strlen(title), &size);
    SelectObject(dc, old);
    *h = size.cy;
    return (int)size.cx;
  };
  int h = 0;
  const int font0 = width(bold, "Font", &h), character = width(normal, "Character", &h),
            line = width(normal, "Line", &h);
  DeleteObject(bold);
  ReleaseDC(nullptr, dc);
  const int x1 = font0 + 10 + h + 11 - h / 2, x2 = x1 + character + 10 + h + 11 - h / 2;
  POINT at{x2 + (line + 10 + h + 11) / 2, 2 + (h + 1) / 2};
  ClientToScreen(palette, &at);
  return at;
}

// A 24 pt line of Helvetica on a letter page.
std::string Page() {
  return qstest::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                               " /Resources << /Font << /F1 5 0 R >> >> >>",
                               qstest::StreamObject("", "BT /F1 24 Tf 1 0 0 1 72 650 Tm (Palette words here) Tj ET\n"),
                               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

TEST(GlossenPaletteProgram, TheSelectionsSizeShownChangedAndSaved) {
  if (!shelltest::HaveDisplay()) GTEST_SKIP();
  ASSERT_NE(GetFileAttributesA("Z:\\usr\\bin\\xdotool"), INVALID_FILE_ATTRIBUTES) << "xdotool is required";
  ASSERT_NE(GetFileAttributesA("Z:\\usr\\bin\\qpdf"), INVALID_FILE_ATTRIBUTES) << "qpdf is required";
  qstest::TempFolder temp{"glpaletteprogram"};
  ASSERT_NO_FATAL_FAILURE(shelltest::LayOutBuiltProgram(shelltest::ExeFolder() + GLOSSEN_BUILD_FOLDER + "\\",
                                                        temp.dir(), {"pagecraft32.qpi", "glossen32.qpi"}));
  const std::string file = temp.Write("palette.pdf", Page());
  shelltest::ProgramRun program;
  ASSERT_NO_FATAL_FAILURE(program.Start(temp.dir(), "\"" + file + "\""));
  HWND view = nullptr;
  RECT ink{};
  // The line as drawn: the same box twice running, one line high.
  ASSERT_TRUE(WaitFor([&] {
    RECT again{};
    if (!(view = PageView(program.main)) || !InkBox(view, &ink)) return false;
    Sleep(500);
    return InkBox(view, &again) && EqualRect(&ink, &again) && ink.bottom - ink.top < 60;
  })) << "the page never showed its line";

  // Edit > Text Attributes... by its keys.
  const DWORD process = program.pi.dwProcessId;
  Activate(program.main);
  Xdo("key alt+e");
  ASSERT_TRUE(WaitFor([&] { return MenuShown(process); })) << "the Edit menu did not open";
  Xdo("key x");
  HWND palette = WaitForWindow(process, [](HWND w) { return TextOf(w) == "Text Attributes"; });
  ASSERT_NE(palette, nullptr) << "the palette never opened";
  HWND size = GetDlgItem(palette, 1006), font = GetDlgItem(palette, 1000);
  EXPECT_EQ(TextOf(size), "");
  EXPECT_FALSE(IsWindowEnabled(size)) << "nothing is selected yet";
  // Its title bar dragged to the right of the main window, where it covers
  // nothing of the page.
  const RECT from = ScreenRect(palette), frame = ScreenRect(program.main);
  const int grabX = from.left + 40, grabY = from.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2;
  Xdo(At(grabX, grabY) + "mousedown 1 sleep 0.2 " + At(grabX + 100, grabY + 50) +
      At(grabX + frame.right + 2 - from.left, grabY + 250) + "mouseup 1");
  EXPECT_TRUE(WaitFor([&] { return std::abs(ScreenRect(palette).left - (frame.right + 2)) <= 2; }));

  // The host's select tool (Tools > Select Text by its keys) drags over the
  // first word.
  Activate(program.main);
  Xdo("key ctrl+shift+4");
  Sleep(300);
  const int y = (ink.top + ink.bottom) / 2;
  Xdo(At(ink.left - 6, y) + "mousedown 1 sleep 0.2 " + At(ink.left + 4, y) + At(ink.left + 20, y + 1) + "mouseup 1");
  EXPECT_TRUE(WaitFor([&] { return TextOf(size) == "24"; })) << "the size shown: " << TextOf(size);
  EXPECT_EQ(TextOf(font), "Helvetica");
  EXPECT_TRUE(IsWindowEnabled(size));

  // A system font chosen from the font menu's open list (the third
  // entry: the document's Helvetica comes first) joins the document's
  // fonts: the menu is filled again, one entry longer, with the font among
  // the document's.
  const LRESULT fonts = Send(font, CB_GETCOUNT);
  ASSERT_GT(fonts, 3);
  const std::string chosen = ItemText(font, 2);
  ASSERT_NE(chosen, "");
  Activate(palette);
  ClickCentre(font);
  ASSERT_TRUE(WaitFor([&] { return Send(font, CB_GETDROPPEDSTATE) != 0; })) << "the font list did not open";
  const RECT box = ScreenRect(font);
  const LRESULT item = Send(font, CB_GETITEMHEIGHT, 0);
  Xdo(At((box.left + box.right) / 2, box.bottom + 1 + (int)(2 * item + item / 2)) + "click 1");
  EXPECT_TRUE(WaitFor([&] { return Send(font, CB_GETCOUNT) == fonts + 1; })) << "the font menu was not filled again";
  EXPECT_TRUE(ItemText(font, 0) == chosen || ItemText(font, 1) == chosen) << chosen;

  // None in the fill menu and in the stroke menu.
  for (int button : {1055, 1050}) {
    Activate(palette);
    ClickCentre(GetDlgItem(palette, button));
    ASSERT_TRUE(WaitFor([&] { return MenuShown(process); })) << "no colour menu from " << button;
    Xdo("key Down sleep 0.2 key Return");
    ASSERT_TRUE(WaitFor([&] { return !MenuShown(process); }));
  }

  // The Line panel's centre button: the line is centred.
  Activate(palette);
  const POINT tab = LineTab(palette);
  Xdo(At(tab.x, tab.y) + "click 1");
  HWND centre = GetDlgItem(palette, 1210);
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(centre) != 0; })) << "the Line panel did not show";
  ClickCentre(centre);
  Sleep(300);
  POINT fontTab{15, 6};  // the Font tab begins 5 pixels in
  ClientToScreen(palette, &fontTab);
  Xdo(At(fontTab.x, fontTab.y) + "click 1");
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(size) != 0; })) << "the Font panel did not show";

  // 2000 typed in the size field, which is then left.
  Activate(palette);
  ClickCentre(size);
  Xdo("key End shift+Home BackSpace sleep 0.2 type 2000");
  Xdo("key Tab");
  HWND note = WaitForWindow(process, [](HWND w) { return HasStatic(w, "Maximum font size is 1296 points."); });
  ASSERT_NE(note, nullptr) << "no message about the size";
  Xdo("key Return");
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(note); }));
  EXPECT_TRUE(WaitFor([&] { return TextOf(size) == "1296"; })) << "the size shown: " << TextOf(size);

  // Saved in place.
  const std::string before = shelltest::ReadFileBytes(file);
  Activate(program.main);
  Xdo("key ctrl+s");
  EXPECT_TRUE(WaitFor([&] { return shelltest::ReadFileBytes(file) != before; })) << "the file was not saved";
  EXPECT_EQ(program.Close(), 0);

  const std::string content = RunUnix("qpdf --qdf --object-streams=disable " + shelltest::UnixPath(file) + " -");
  // The first word invisible at 1296 pt, the rest as it was, on a centred
  // line.
  const size_t word = content.find("(Palette)");
  ASSERT_NE(word, std::string::npos) << content;
  const std::string front = content.substr(0, word);
  EXPECT_NE(front.find("3 Tr"), std::string::npos) << content;
  // At 1296 pt, wherever the centred line puts it.
  EXPECT_TRUE(std::regex_search(front, std::regex("1296 0 0 1296 -?[0-9.]+ 650 Tm"))) << content;
  EXPECT_NE(content.find("24 0 0 24 "), std::string::npos) << content;
  EXPECT_NE(content.find("/J 3"), std::string::npos) << "the line is not centred: " << content;
}

}  // namespace

#endif
