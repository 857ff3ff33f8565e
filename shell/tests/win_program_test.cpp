// quiltess32 itself under Wine: a second instance hands its command line to
// the running one over DDE, quoted, and ends; the program starts, answers
// the Hello handshake, ignores a close-once message it did not ask for,
// keeps its settings file and shuts down with every block of the core's
// given back; it shows its file in a document frame (the page read back
// from the screen beside pdftoppm's drawing of it), a file a second
// instance hands over in a second frame, closes a document with its frame
// and another through the close box a maximised frame puts in the menu
// row, and ends, leaving no process behind; a file that asks
// for full screen shows its page over the whole screen until the session's
// end puts the window back; started for automation it keeps its window hidden;
// a client that COM starts it for, that calls Exit or Hide and lets go ends
// it, while after Show it lives on; with a document open it ends on its
// close box and on the session's end.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <ddeml.h>
#include <ole2.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "auto_win.h"
#include "fw_win.h"
#include "qs_test_pdf.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"
#include "win_test_util.h"

namespace {

using shelltest::HaveDisplay;
using shelltest::MainWindowOf;
using shelltest::WaitPumping;

std::string Narrow(const std::wstring &w) { return std::string(w.begin(), w.end()); }

std::string ProgramPath() { return Narrow(FwProgramFolder()) + "quiltess32.exe"; }

void Pump(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(10);
  }
}

PROCESS_INFORMATION Start(const std::string &arguments) { return shelltest::StartProgram(ProgramPath(), arguments); }

// A stand-in for the running instance: its marker window and a DDE server
// of its service that records every Execute.
std::vector<std::string> gExecuted;

HDDEDATA CALLBACK ServerCallback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR);
DWORD gServerInstance = 0;

HDDEDATA CALLBACK ServerCallback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
  switch (type) {
    case XTYP_CONNECT: {
      char name[64] = "";
      DdeQueryStringA(gServerInstance, topic, name, sizeof name, CP_WINANSI);
      return reinterpret_cast<HDDEDATA>(static_cast<UINT_PTR>(lstrcmpiA(name, "Control") == 0));
    }
    case XTYP_EXECUTE: {
      DWORD size = DdeGetData(data, nullptr, 0, 0);
      std::string text(size, '\0');
      DdeGetData(data, reinterpret_cast<LPBYTE>(text.data()), size, 0);
      text.resize(std::strlen(text.c_str()));
      gExecuted.push_back(text);
      return reinterpret_cast<HDDEDATA>(static_cast<UINT_PTR>(DDE_FACK));
    }
    default: return nullptr;
  }
}

TEST(ProgramEntry, ASecondInstanceForwardsItsFilesQuotedAndEnds) {
  if (!HaveDisplay()) return;
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "Quillon Viewer";
  RegisterClassA(&wc);
  HWND marker =
      CreateWindowExA(0, "Quillon Viewer", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(marker, nullptr);
  ASSERT_EQ(DdeInitializeA(&gServerInstance, ServerCallback, APPCLASS_STANDARD | CBF_SKIP_ALLNOTIFICATIONS, 0),
            static_cast<UINT>(DMLERR_NO_ERROR));
  HSZ service = DdeCreateStringHandleA(gServerInstance, "Quilview", CP_WINANSI);
  ASSERT_NE(DdeNameService(gServerInstance, service, nullptr, DNS_REGISTER), nullptr);

  struct Case {
    const char *arguments;
    const char *forwarded;
  };
  // clang-format off
  const Case cases[] = {
      {"a.pdf", "[FileOpen(\"a.pdf\")]"},
      {"/p a.pdf", "[FilePrint(\"a.pdf\")]"},
      {"\"x)][AppExit][FileOpen(y.pdf\"", "[FileOpen(\"x)][AppExit][FileOpen(y.pdf\")]"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    gExecuted.clear();
    PROCESS_INFORMATION pi = Start(c.arguments);
    ASSERT_NE(pi.hProcess, nullptr);
    EXPECT_EQ(WaitPumping(pi.hProcess, 60000), -1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(gExecuted, (std::vector<std::string>{c.forwarded}));
  }
  DdeNameService(gServerInstance, service, nullptr, DNS_UNREGISTER);
  DdeFreeStringHandle(gServerInstance, service);
  DdeUninitialize(gServerInstance);
  DestroyWindow(marker);
  UnregisterClassA("Quillon Viewer", wc.hInstance);
}

HWND gHelloAnswer = nullptr;
UINT gResponse = 0;
LRESULT CALLBACK HelloProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != 0 && message == gResponse) {
    gHelloAnswer = reinterpret_cast<HWND>(wParam);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

std::string SettingsPath() {
  char folder[MAX_PATH] = "";
  GetWindowsDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\QUILTESS.INI";
}

std::string ReadKey(const char *key) {
  char value[64] = "";
  GetPrivateProfileStringA("OrvaneViewer", key, "(missing)", value, sizeof value, SettingsPath().c_str());
  return value;
}

TEST(ProgramEntry, StartsAnswersHelloKeepsItsSettingsAndShutsDownWithoutLeaks) {
  if (!HaveDisplay()) return;
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  const std::string settings = SettingsPath();
  DeleteFileA(settings.c_str());
  WritePrivateProfileStringA("OrvaneViewer", "CustomColor3", "123", settings.c_str());
  WritePrivateProfileStringA("OrvaneViewer", "CustomColor4", "", settings.c_str());
  WritePrivateProfileStringA("OrvaneViewer", "MaxDoc", "0", settings.c_str());
  WritePrivateProfileStringA("OrvaneViewer", "PrintToFile", "1", settings.c_str());

  char temp[MAX_PATH] = "";
  GetTempPathA(MAX_PATH, temp);
  const std::string report = std::string(temp) + "qs_program_memory.txt";
  DeleteFileA(report.c_str());
  SetEnvironmentVariableA("QS_MEMORY_ACCOUNT", report.c_str());
  PROCESS_INFORMATION pi = Start("");
  SetEnvironmentVariableA("QS_MEMORY_ACCOUNT", nullptr);
  ASSERT_NE(pi.hProcess, nullptr);

  HWND mainWindow = nullptr;
  for (int i = 0; i < 600 && !mainWindow; i++) {
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
    Pump(50);
    mainWindow = MainWindowOf(pi.dwProcessId);
  }
  ASSERT_NE(mainWindow, nullptr) << "the main window never showed";
  EXPECT_NE(FindWindowA("Quillon Viewer", nullptr), nullptr);

  // Hello: the answer carries the main window, whole.
  gResponse = RegisterWindowMessageA("OrvaneQuillonResponseHello");
  WNDCLASSA wc{};
  wc.lpfnWndProc = HelloProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QsHelloAsker";
  RegisterClassA(&wc);
  HWND asker =
      CreateWindowExA(0, "QsHelloAsker", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(mainWindow, RegisterWindowMessageA("OrvaneQuillonQueryHello"), reinterpret_cast<WPARAM>(asker), 0,
                      SMTO_NORMAL, 10000, &ignored);
  EXPECT_EQ(gHelloAnswer, mainWindow);
  // A query naming no window is answered by nobody and harms nothing.
  SendMessageTimeoutA(mainWindow, RegisterWindowMessageA("OrvaneQuillonQueryHello"), 0x1234, 0, SMTO_NORMAL, 10000,
                      &ignored);
  DestroyWindow(asker);
  UnregisterClassA("QsHelloAsker", wc.hInstance);

  // The close-once message from another program closes nothing.
  PostMessageA(mainWindow, WM_USER + 15, 0, 0);
  Pump(500);
  EXPECT_TRUE(IsWindow(mainWindow));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  PostMessageA(mainWindow, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitPumping(pi.hProcess, 60000), 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr);

  // The settings went back as they were read.
  EXPECT_EQ(ReadKey("CustomColor3"), "123");
  EXPECT_EQ(ReadKey("CustomColor4"), "16777215");
  EXPECT_EQ(ReadKey("CustomColor0"), "16777215");
  EXPECT_EQ(ReadKey("MaxDoc"), "0");
  EXPECT_EQ(ReadKey("PrintToFile"), "1");

  std::ifstream in(report);
  std::string line;
  ASSERT_TRUE(std::getline(in, line)) << "no memory report";
  long before = -1, after = -1;
  ASSERT_EQ(std::sscanf(line.c_str(), "blocks before %ld after %ld", &before, &after), 2) << line;
  EXPECT_GT(before, 0);
  EXPECT_LE(after, before) << line;
  DeleteFileA(report.c_str());
  DeleteFileA(settings.c_str());
}

// A visible dialog of the process (the common open dialog), or none.
HWND DialogOf(DWORD process) {
  return shelltest::WindowOf(
      process, [](HWND window) { return IsWindowVisible(window) && shelltest::ClassIs(window, "#32770"); });
}

// Started without a file, the program shows the Open dialog when the
// preference asks for it (SkipOpenDialog 0), and not with /o.
TEST(ProgramEntry, WithoutAFileTheOpenDialogComesUpWhenItsPreferenceAsks) {
  if (!HaveDisplay()) return;
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  const std::string settings = SettingsPath();
  for (const char *arguments : {"", "/o"}) {
    SCOPED_TRACE(arguments);
    DeleteFileA(settings.c_str());
    WritePrivateProfileStringA("OrvaneViewer", "SkipOpenDialog", "0", settings.c_str());
    WritePrivateProfileStringA("OrvaneViewer", "DisplayAboutDialog", "0", settings.c_str());
    PROCESS_INFORMATION pi = Start(arguments);
    ASSERT_NE(pi.hProcess, nullptr);
    HWND mainWindow = nullptr, dialog = nullptr;
    for (int i = 0; i < 600 && !dialog; i++) {
      if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
      Pump(50);
      if (!mainWindow) mainWindow = MainWindowOf(pi.dwProcessId);
      dialog = DialogOf(pi.dwProcessId);
      // Once the program idles with its window up and no dialog, none comes.
      if (*arguments && mainWindow && i > 100) break;
    }
    ASSERT_NE(mainWindow, nullptr) << "the main window never showed";
    EXPECT_EQ(dialog != nullptr, !*arguments);
    if (dialog) {
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      for (int i = 0; i < 200 && IsWindow(dialog); i++) Pump(50);
      EXPECT_FALSE(IsWindow(dialog));
    }
    PostMessageA(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitPumping(pi.hProcess, 60000), 0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  DeleteFileA(settings.c_str());
}

/* ---- Documents in frames ---- */

// The pages made at build time (cairo) with pdftoppm's drawing of each at
// 72 dpi, the frames' 100% zoom.
std::string FramePage(const std::string &name) { return std::string(QS_FRAME_PAGES_DIR) + "/" + name; }

// The program's own form of a path of this machine (drive Z: is its root).
std::string DosPath(const std::string &path) {
  std::string slashes = path;
  for (char &c : slashes)
    if (c == '/') c = '\\';
  char full[MAX_PATH] = "";
  GetFullPathNameA(slashes.c_str(), MAX_PATH, full, nullptr);
  return full;
}

qstest::Raster ReadPpm(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  qstest::Raster r;
  qstest::ParsePpm(bytes.str(), &r);
  return r;
}

// Whether another program could take the file for writing now: not while
// a document holds it open.
bool FileIsFree(const std::string &path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// The document frames of the main window's MDI client, in z order.
std::vector<HWND> Frames(HWND main) {
  std::vector<HWND> frames;
  HWND client = FindWindowExA(main, nullptr, "MDICLIENT", nullptr);
  for (HWND w = client ? GetWindow(client, GW_CHILD) : nullptr; w; w = GetWindow(w, GW_HWNDNEXT))
    if (IsWindowVisible(w)) frames.push_back(w);
  return frames;
}

HWND ActiveFrame(HWND main) {
  HWND client = FindWindowExA(main, nullptr, "MDICLIENT", nullptr);
  DWORD_PTR active = 0;
  if (client) SendMessageTimeoutA(client, WM_MDIGETACTIVE, 0, 0, SMTO_NORMAL, 10000, &active);
  return reinterpret_cast<HWND>(active);
}

std::string TextOf(HWND window) {
  char text[256] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// The largest view window inside the frame: the page view.
HWND PageViewOf(HWND frame) { return shelltest::LargestChild(frame, "QVL_QVView"); }

// What the screen shows of the window's client area.
qstest::Raster Capture(HWND window) {
  qstest::Raster shot;
  RECT r{};
  GetClientRect(window, &r);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const int w = r.right, h = r.bottom;
  if (w <= 0 || h <= 0) return shot;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  shot.width = w;
  shot.height = h;
  shot.rgb.resize(static_cast<size_t>(w) * h * 3);
  const auto *px = static_cast<const uint8_t *>(bits);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; i++) {
    shot.rgb[3 * i] = px[4 * i + 2];
    shot.rgb[3 * i + 1] = px[4 * i + 1];
    shot.rgb[3 * i + 2] = px[4 * i];
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return shot;
}

// The page in a picture of the page view: its top margin is the first run
// of white as wide as the page (the view around it is grey, its frame
// black, the scroll bars' white lines of other lengths); the best of the
// places a pixel around. False while no such run is there.
bool FindPage(const qstest::Raster &shot, const qstest::Raster &reference, qstest::PageDifference *best) {
  auto white = [](const uint8_t *p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; };
  int left = -1, top = -1;
  for (int y = 0; y < shot.height && top < 0; y++)
    for (int x = 0; x < shot.width;) {
      int end = x;
      while (end < shot.width && white(shot.at(end, y))) end++;
      if (std::abs(end - x - reference.width) <= 2) {
        left = x, top = y;
        break;
      }
      x = end + 1;
    }
  if (top < 0) return false;
  bool found = false;
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      const int x0 = left + dx, y0 = top + dy;
      if (x0 < 0 || y0 < 0 || x0 + reference.width > shot.width || y0 + reference.height > shot.height) continue;
      qstest::Raster crop;
      crop.width = reference.width;
      crop.height = reference.height;
      crop.rgb.resize(reference.rgb.size());
      for (int y = 0; y < crop.height; y++)
        std::memcpy(crop.rgb.data() + 3 * static_cast<size_t>(y) * crop.width, shot.at(x0, y0 + y),
                    3 * static_cast<size_t>(crop.width));
      const qstest::PageDifference d = qstest::ComparePages(reference, crop, 1, 8);
      if (!found || d.unmatched < best->unmatched) *best = d;
      found = true;
    }
  return found;
}

// The page-comparison limits of the content tests for cairo's text-free
// pages: channel slack 8, at most 3% of the pixels differ, the largest
// difference past one pixel 8, at most 30 pixels unmatched.
bool WithinLimits(const qstest::PageDifference &d) {
  return d.share <= 0.03 && d.nearLargest <= 8 && d.unmatched <= 30;
}

// Waits (pumping) until the frame's page view shows the page as the
// reference does; answers the last comparison.
::testing::AssertionResult ShowsPage(HWND frame, const std::string &referencePath) {
  const qstest::Raster reference = ReadPpm(referencePath);
  if (reference.width == 0) return ::testing::AssertionFailure() << "no reference " << referencePath;
  qstest::PageDifference d{1, 255, 255, 1 << 30};
  bool placed = false;
  // As long as WaitFor waits: a loaded machine draws late, not wrongly.
  for (int i = 0; i < 300; i++) {
    Pump(200);
    HWND view = PageViewOf(frame);
    if (!view) continue;
    placed = FindPage(Capture(view), reference, &d);
    if (placed && WithinLimits(d)) {
      std::printf("page of %s: %.4f%% differ, largest past a pixel %d, %d unmatched\n", referencePath.c_str(),
                  100 * d.share, d.nearLargest, d.unmatched);
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << (placed ? "" : "no page of its size; ") << "share " << d.share
                                       << ", largest past a pixel " << d.nearLargest << ", unmatched " << d.unmatched;
}

template <class Test>
bool WaitFor(Test test) {
  for (int i = 0; i < 600; i++) {
    if (test()) return true;
    Pump(100);
  }
  return test();
}

int ProgramsRunning() {
  int count = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    if (lstrcmpiA(entry.szExeFile, "quiltess32.exe") == 0) count++;
  CloseHandle(snapshot);
  return count;
}

TEST(ProgramFrames, ShowsEachFileInItsFrameClosesDocumentsWithTheirFramesAndEndsWholly) {
  if (!HaveDisplay()) return;
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  const std::string shapes = DosPath(FramePage("shapes.pdf")), second = DosPath(FramePage("second.pdf"));
  ASSERT_TRUE(FileIsFree(shapes) && FileIsFree(second)) << "the build made no pages in " << QS_FRAME_PAGES_DIR;
  DeleteFileA(SettingsPath().c_str());

  PROCESS_INFORMATION pi = Start("\"" + shapes + "\"");
  ASSERT_NE(pi.hProcess, nullptr);
  HWND main = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    main = MainWindowOf(pi.dwProcessId);
    return main && Frames(main).size() == 1;
  })) << "no document frame showed";
  EXPECT_TRUE(ShowsPage(Frames(main)[0], FramePage("shapes.ppm")));
  // MaxDoc is on in new settings: documents open maximised.
  EXPECT_TRUE(IsZoomed(Frames(main)[0]));

  // A second instance hands its file over and ends; the file opens in a
  // second frame.
  PROCESS_INFORMATION other = Start("\"" + second + "\"");
  ASSERT_NE(other.hProcess, nullptr);
  EXPECT_EQ(WaitPumping(other.hProcess, 60000), -1);
  CloseHandle(other.hThread);
  CloseHandle(other.hProcess);
  ASSERT_TRUE(WaitFor([&] { return Frames(main).size() == 2; })) << "the second file never showed";

  // The file opened last is in front; each frame is titled by its file.
  std::vector<HWND> frames = Frames(main);
  const HWND front = ActiveFrame(main);
  ASSERT_EQ(front, frames[0]);
  const HWND back = frames[1];
  EXPECT_TRUE(IsZoomed(front));
  EXPECT_NE(TextOf(front).find("second"), std::string::npos) << TextOf(front);
  EXPECT_NE(TextOf(back).find("shapes"), std::string::npos) << TextOf(back);
  EXPECT_TRUE(ShowsPage(front, FramePage("second.ppm")));
  EXPECT_FALSE(FileIsFree(second));
  EXPECT_FALSE(FileIsFree(shapes));

  // Its close box closes the document; the other frame comes to the front.
  PostMessageA(front, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(WaitFor([&] { return Frames(main).size() == 1 && FileIsFree(second); }));
  EXPECT_FALSE(IsWindow(front));
  EXPECT_EQ(ActiveFrame(main), back);
  EXPECT_TRUE(ShowsPage(back, FramePage("shapes.ppm")));
  EXPECT_FALSE(FileIsFree(shapes));

  // The close box that the maximised frame puts in the menu row sends the
  // main window its command: that document closes too.
  ASSERT_TRUE(IsZoomed(back));
  PostMessageA(main, WM_COMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(WaitFor([&] { return Frames(main).empty() && FileIsFree(shapes); }));
  EXPECT_FALSE(IsWindow(back));

  // The main window's close box quits and every process ends.
  PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(WaitPumping(pi.hProcess, 60000), 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_TRUE(FileIsFree(shapes));
  EXPECT_EQ(ProgramsRunning(), 0);
  EXPECT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr);
  // The frames stayed maximised, and the setting says so.
  EXPECT_EQ(ReadKey("MaxDoc"), "1");
  DeleteFileA(SettingsPath().c_str());
}

TEST(ProgramFrames, AFileAskingForFullScreenCoversTheScreenUntilTheSessionsEndPutsTheWindowBack) {
  if (!HaveDisplay()) return;
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const std::string settings = SettingsPath();
  DeleteFileA(settings.c_str());
  const std::pair<const char *, std::string> values[] = {{"xRes", std::to_string(screenWidth)},
                                                         {"yRes", std::to_string(screenHeight)},
                                                         {"MaxApp", "0"},
                                                         {"MaxDoc", "0"},
                                                         {"FullScreenEscape", "1"},
                                                         {"DisplayAboutDialog", "0"}};
  for (const auto &[key, value] : values)
    ASSERT_TRUE(WritePrivateProfileStringA("OrvaneViewer", key, value.c_str(), settings.c_str()));
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /PageMode /FullScreen >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>");
  const std::string path = shelltest::TempPath("full screen.pdf");
  {
    std::ofstream out(path, std::ios::binary);
    out << b.Build();
  }

  PROCESS_INFORMATION pi = Start("\"" + path + "\"");
  ASSERT_NE(pi.hProcess, nullptr);
  HWND main = nullptr, frame = nullptr, pageView = nullptr;
  RECT shown{};
  const RECT screen{0, 0, screenWidth, screenHeight};
  EXPECT_TRUE(WaitFor([&] {
    main = MainWindowOf(pi.dwProcessId);
    frame = main ? ActiveFrame(main) : nullptr;
    pageView = frame ? PageViewOf(frame) : nullptr;
    return pageView && GetWindowRect(pageView, &shown) && EqualRect(&shown, &screen);
  })) << "the page view lies at "
      << shown.left << "," << shown.top << " " << shown.right << "," << shown.bottom;
  if (pageView) {
    EXPECT_TRUE(IsZoomed(frame));
    DWORD_PTR ignored = 0;
    ASSERT_NE(SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored), 0)
        << "the program answers no more";
    EXPECT_EQ(GetMenu(main), nullptr);

    // The session's end ends it first: the main window is as before, with
    // its menu bar.
    PostMessageA(main, WM_QUERYENDSESSION, 0, 0);
    RECT back{};
    EXPECT_TRUE(WaitFor([&] {
      GetWindowRect(main, &back);
      return back.left >= 0 && back.top >= 0 && back.right <= screenWidth && back.bottom <= screenHeight;
    })) << back.left
        << "," << back.top << " " << back.right << "," << back.bottom;
    EXPECT_NE(GetMenu(main), nullptr);
  }

  // The session ends. A program stopped instead would leave its class
  // objects registered with Wine's COM service, which then sends the next
  // automation client to a process that is gone.
  if (main) PostMessageA(main, WM_ENDSESSION, TRUE, 0);
  EXPECT_EQ(WaitPumping(pi.hProcess, 60000), 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  DeleteFileA(settings.c_str());
  DeleteFileA(path.c_str());
}

// A window of the process that answers the Hello query: the main window,
// shown or not.
HWND HelloWindowOf(DWORD process) {
  gResponse = RegisterWindowMessageA("OrvaneQuillonResponseHello");
  WNDCLASSA wc{};
  wc.lpfnWndProc = HelloProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QsHelloAsker";
  RegisterClassA(&wc);
  HWND asker =
      CreateWindowExA(0, "QsHelloAsker", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  gHelloAnswer = nullptr;
  shelltest::WindowOf(process, [&](HWND w) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(w, RegisterWindowMessageA("OrvaneQuillonQueryHello"), reinterpret_cast<WPARAM>(asker), 0,
                        SMTO_NORMAL, 10000, &ignored);
    return gHelloAnswer != nullptr;
  });
  DestroyWindow(asker);
  UnregisterClassA("QsHelloAsker", wc.hInstance);
  return gHelloAnswer;
}

bool AnyWindowShown(DWORD process) {
  return shelltest::WindowOf(process, [](HWND w) { return IsWindowVisible(w) != FALSE; }) != nullptr;
}

TEST(ProgramFrames, AutomationStartedProgramsKeepTheirWindowHidden) {
  if (!HaveDisplay()) return;
  struct Case {
    const char *arguments;
    bool shown;
  };
  const Case cases[] = {{"", true}, {"/Automation", false}, {"-Embedding", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
    PROCESS_INFORMATION pi = Start(c.arguments);
    ASSERT_NE(pi.hProcess, nullptr);
    // Start-up is over once the program waits for input.
    WaitForInputIdle(pi.hProcess, 60000);
    HWND main = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (main = HelloWindowOf(pi.dwProcessId)) != nullptr; }));
    // A window to be shown is waited for, however loaded the machine; one
    // that stays hidden is looked at once start-up has had its time.
    if (c.shown)
      EXPECT_TRUE(WaitFor([&] { return main && IsWindowVisible(main); }));
    else
      Pump(500);
    EXPECT_EQ(main && IsWindowVisible(main), c.shown);
    EXPECT_EQ(AnyWindowShown(pi.dwProcessId), c.shown);
    if (main) PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitPumping(pi.hProcess, 60000), 0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  EXPECT_EQ(ProgramsRunning(), 0);
  DeleteFileA(SettingsPath().c_str());
}

// Each way to end the program, with a document open, its frames not
// maximised and no splash window: no process is left (the document was
// never brought to the front, and quitting once stopped at it).
TEST(ProgramFrames, EndsWithADocumentOpenOnCloseAndOnTheSessionsEnd) {
  if (!HaveDisplay()) return;
  const std::string shapes = DosPath(FramePage("shapes.pdf"));
  ASSERT_TRUE(FileIsFree(shapes)) << "the build made no pages in " << QS_FRAME_PAGES_DIR;
  const std::string settings = SettingsPath();
  struct Case {
    const char *name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  const Case cases[] = {{"close", WM_CLOSE, 0, 0},
                        {"close box", WM_SYSCOMMAND, SC_CLOSE, 0},
                        {"session's end", WM_QUERYENDSESSION, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
    DeleteFileA(settings.c_str());
    for (const char *key : {"MaxApp", "MaxDoc", "DisplayAboutDialog"})
      ASSERT_TRUE(WritePrivateProfileStringA("OrvaneViewer", key, "0", settings.c_str()));
    PROCESS_INFORMATION pi = Start("\"" + shapes + "\"");
    ASSERT_NE(pi.hProcess, nullptr);
    HWND main = nullptr;
    EXPECT_TRUE(WaitFor([&] {
      main = MainWindowOf(pi.dwProcessId);
      return main && Frames(main).size() == 1 && !FileIsFree(shapes);
    })) << "no document frame showed";
    if (main && c.message == WM_QUERYENDSESSION) {
      // The system asks, then ends the session on the answer.
      DWORD_PTR answer = 0;
      EXPECT_NE(SendMessageTimeoutA(main, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 30000, &answer), 0);
      EXPECT_NE(answer, 0u) << "the program refused the session's end";
      PostMessageA(main, WM_ENDSESSION, answer != 0, 0);
    } else if (main) {
      PostMessageA(main, c.message, c.wParam, c.lParam);
    }
    // (A program that does not end is stopped: -2.)
    EXPECT_EQ(WaitPumping(pi.hProcess, 60000), 0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(FileIsFree(shapes));
  }
  EXPECT_EQ(ProgramsRunning(), 0);
  DeleteFileA(settings.c_str());
}

// The one program running, opened to wait for its end; null unless exactly
// one runs.
HANDLE OpenTheProgram() {
  HANDLE found = nullptr;
  int count = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    if (lstrcmpiA(entry.szExeFile, "quiltess32.exe") == 0 && ++count == 1)
      found = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
  CloseHandle(snapshot);
  if (count != 1 && found) {
    CloseHandle(found);
    found = nullptr;
  }
  return found;
}

// Ends every program left over, so that it spoils no later test.
void EndProgramsLeftOver() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    if (lstrcmpiA(entry.szExeFile, "quiltess32.exe") == 0)
      if (HANDLE left = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
        TerminateProcess(left, 1);
        WaitForSingleObject(left, 30000);
        CloseHandle(left);
      }
  CloseHandle(snapshot);
}

// Calls a member of the application object that takes no arguments and
// answers a BOOL; false when the call fails.
bool CallAppMember(IDispatch *app, const wchar_t *name) {
  std::wstring text(name);
  LPOLESTR names[1] = {text.data()};
  DISPID id = DISPID_UNKNOWN;
  if (app->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id) != S_OK) return false;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = app->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
  const bool answer = hr == S_OK && V_VT(&result) == VT_BOOL && V_BOOL(&result) != VARIANT_FALSE;
  VariantClear(&result);
  return answer;
}

// A client of the program's automation: COM starts the program, registered
// as the local server of "QuilTess.App" among the machine's classes (Wine's
// COM reads no class of the user's to start a server). Exit or Hide hands
// the program's lifetime to its clients, and the release of the last
// object ends it; after Show the user keeps it, so it lives on past that
// release and serves the next client from the same process.
TEST(ProgramAutomation, ExitOrHideAndTheLastReleaseEndTheProgramWhileShowKeepsIt) {
  if (!HaveDisplay()) return;
  struct Case {
    const wchar_t *member;
    bool ends;
  };
  const Case cases[] = {{L"Exit", true}, {L"Hide", true}, {L"Show", false}};
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.member));
    ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
    ASSERT_EQ(ProgramsRunning(), 0);
    DeleteFileA(SettingsPath().c_str());
    // The program's start-up repair takes away a registration without its
    // version: each start needs it anew.
    ASSERT_TRUE(AutoServerRegister(HKEY_CLASSES_ROOT, ProgramPath().c_str()));
    char id[64] = "";
    LONG size = sizeof id;
    ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "QuilTess.App\\CLSID", id, &size), ERROR_SUCCESS);
    const std::wstring wide(id, id + std::strlen(id));
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(wide.c_str(), &clsid), NOERROR);
    auto create = [&] {
      IDispatch *app = nullptr;
      const HRESULT made =
          CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void **>(&app));
      // RPC_S_SERVER_UNAVAILABLE: a program that was stopped, not ended, left
      // its class objects registered, and COM chose them.
      EXPECT_EQ(made, S_OK) << std::hex << static_cast<unsigned long>(made);
      return app;
    };
    IDispatch *app = create();
    HANDLE program = OpenTheProgram();
    EXPECT_NE(program, nullptr) << "not one program runs";
    if (app && program) {
      EXPECT_TRUE(CallAppMember(app, c.member));
      const HWND main = HelloWindowOf(GetProcessId(program));
      EXPECT_NE(main, nullptr);
      EXPECT_EQ(main && IsWindowVisible(main), !c.ends);
      app->Release();
      if (!c.ends) {
        // The next client's object comes from the same program.
        app = create();
        EXPECT_EQ(WaitForSingleObject(program, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the program ended";
        EXPECT_EQ(ProgramsRunning(), 1);
        if (app) {
          EXPECT_TRUE(CallAppMember(app, L"Exit"));
          app->Release();
        }
      }
      EXPECT_EQ(WaitPumping(program, 60000), 0) << "the program did not end";
    } else if (app) {
      app->Release();
    }
    if (program) CloseHandle(program);
    AutoServerUnregister(HKEY_CLASSES_ROOT);
    EndProgramsLeftOver();
  }
  CoUninitialize();
  DeleteFileA(SettingsPath().c_str());
}

}  // namespace

#endif
