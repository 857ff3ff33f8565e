// Copying text to the clipboard on Windows: the plain-text writer's block
// grows in steps of 1024 bytes, each copy format hands the sink what it
// should, "All" leaves CF_TEXT and "Rich Text Format" on the clipboard (the
// RTF read back by unrtf), the RTF writer names fonts it cannot name
// "Arial", and a clipboard held by another window gives error 1 and stays
// closed to us.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_startup.h"
#include "qs_test_tools.h"
#include "shell_modules.h"
#include "shell_app.h"
#include "shell_clipboard.h"
#include "win_test_util.h"

namespace {

using shelltest::TempPath;

using Runs = std::vector<std::string>;
// Points at the run list of the test that is converting. FeedRuns dereferences it without a check,
// so a test sets it before its first conversion, and the list must live until that conversion
// returns.
const Runs *gRuns = nullptr;

// Feeds the runs of gRuns without fonts, as the selection's enumeration does.
void FeedRuns(PDTextSelect, PDTextSelectTextProc proc, void *clientData) {
  // A zero from the callback ends the feeding, which is how a converter stops the enumeration
  // early. The runs go out in the order of the vector, so {"Hello ", "world"} arrives as "Hello
  // world".
  for (const std::string &run : *gRuns)
    if (!proc(clientData, nullptr, 12 << 16, nullptr, run.data(), static_cast<QSInt32>(run.size()))) break;
}

// Keeps the outputs in the order they came, each with its format and its own copy of the bytes, so
// a test can look at them after the conversion has returned, whatever became of the buffer.
struct Collected {
  std::vector<std::pair<QSInt32, std::string>> outputs;
};
// Takes exactly length bytes and does not stop at a zero byte. A terminator counted in the length
// would therefore show up as a longer string and fail the comparison with the expected text.
void QSCALL Collect(QSInt32 format, const void *data, QSInt32 length, void *clientData) {
  static_cast<Collected *>(clientData)
      ->outputs.emplace_back(format, std::string(static_cast<const char *>(data), length));
}

class WinClipboard : public ::testing::Test {
 protected:
  void SetUp() override { QSSupportStartup(); }
  void TearDown() override { QSSupportShutdown(); }
};

// The block must hold the text and one terminating zero. Ten runs give 1001 bytes and fit in 1024;
// the eleventh needs 1101, so the block becomes 2048. Further steps come at runs 21, 31 and 41,
// and the last needs 5001 of 5120.
TEST_F(WinClipboard, PlainTextGrowsItsBlockInStepsOf1024) {
  const PDTextWriterProcs *procs = ShellPlainTextWriterProcs();
  ShellPlainTextWriter writer{};
  procs->begin(&writer, nullptr);
  const std::string run(100, 'x');
  std::vector<QSUns32> capacities;
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(procs->addRun(&writer, nullptr, 0, nullptr, run.data(), 100), 1);
    // Notes a capacity only when it differs from the one before, so fifty runs leave just the five
    // sizes passed through.
    if (capacities.empty() || capacities.back() != writer.capacity) capacities.push_back(writer.capacity);
  }
  EXPECT_EQ(capacities, (std::vector<QSUns32>{1024, 2048, 3072, 4096, 5120}));
  EXPECT_EQ(writer.used, 5000u);
  // The block is a global memory handle, so its bytes are reached by locking it. The byte at 5000
  // lies after the counted text: used leaves the terminator out, although the capacity has room
  // for it.
  const char *bytes = static_cast<const char *>(GlobalLock(writer.block));
  EXPECT_EQ(std::string(bytes, 5000), std::string(5000, 'x'));
  EXPECT_EQ(bytes[5000], 0);
  GlobalUnlock(writer.block);
  // Empty runs add nothing and do not stop.
  EXPECT_EQ(procs->addRun(&writer, nullptr, 0, nullptr, "y", 0), 1);
  EXPECT_EQ(writer.used, 5000u);
  // Release also resets the handle and the capacity, which is what lets the same writer begin
  // again below.
  procs->release(&writer);
  EXPECT_EQ(writer.block, nullptr);
  EXPECT_EQ(writer.capacity, 0u);

  // A long first run takes what it needs.
  procs->begin(&writer, nullptr);
  // 2000 characters and the terminator exceed one step of 1024, so the capacity is the exact 2001
  // and is not rounded up to 2048.
  const std::string big(2000, 'z');
  ASSERT_EQ(procs->addRun(&writer, nullptr, 0, nullptr, big.data(), 2000), 1);
  EXPECT_EQ(writer.capacity, 2001u);
  procs->release(&writer);
}

TEST_F(WinClipboard, EachFormatHandsTheSinkItsOutputs) {
  const Runs runs = {"Hello ", "world"};
  gRuns = &runs;
  struct Case {
    QSInt32 format;
    std::vector<QSInt32> outputs;
  };
  // The order inside outputs counts, because the vectors are compared whole: for "All" the text
  // must reach the sink before the RTF. A request for the style format yields plain text.
  const Case cases[] = {{QSAtom_All, {QSAtom_Text, QSAtom_RTF}},
                        {QSAtom_RTF, {QSAtom_RTF}},
                        {QSAtom_Style, {QSAtom_Text}},
                        {QSAtom_Text, {QSAtom_Text}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    Collected got;
    ShellConvertTextWith(FeedRuns, nullptr, c.format, Collect, &got);
    std::vector<QSInt32> formats;
    for (const auto &output : got.outputs) {
      formats.push_back(output.first);
      if (output.first == QSAtom_Text) {
        EXPECT_EQ(output.second, "Hello world");
      }
      if (output.first == QSAtom_RTF) {
        // Finding the header at position 0 makes this a test of the beginning of the data; the
        // same words further on would not pass.
        EXPECT_EQ(output.second.rfind("{\\rtf1\\ansi", 0), 0u) << output.second;
        // The runs have no font: the font table names "Arial".
        EXPECT_NE(output.second.find("Arial"), std::string::npos) << output.second;
      }
    }
    EXPECT_EQ(formats, c.outputs);
  }
  // Runs without characters give no text.
  const Runs empty = {"", ""};
  // Even a call with length zero would leave an entry in got, so this demands that the sink is not
  // called at all.
  gRuns = &empty;
  Collected got;
  ShellConvertTextWith(FeedRuns, nullptr, QSAtom_Text, Collect, &got);
  EXPECT_TRUE(got.outputs.empty());
}

// Records the format before raising, so the failed attempt is counted as well. It raises for text
// only: an RTF output sent after the failure would be accepted and would show up as a second
// entry.
void QSCALL RefuseText(QSInt32 format, const void *, QSInt32, void *clientData) {
  static_cast<Collected *>(clientData)->outputs.emplace_back(format, std::string());
  if (format == QSAtom_Text) QSRaise(1);
}

TEST_F(WinClipboard, AFailedTextPutStopsBeforeTheRtfAndIsRaisedAgain) {
  const Runs runs = {"abc"};
  gRuns = &runs;
  Collected got;
  // QSTry gives back the code that was raised, so 1 here shows that the sink's own error came
  // through the conversion unchanged.
  EXPECT_EQ(QSTry([&] { ShellConvertTextWith(FeedRuns, nullptr, QSAtom_All, RefuseText, &got); }), 1);
  ASSERT_EQ(got.outputs.size(), 1u);
  EXPECT_EQ(got.outputs[0].first, QSAtom_Text);
}

TEST_F(WinClipboard, FontsWithoutANameAreArial) {
  unsigned char family = 9;
  char buffer[16] = "";
  // The result is the length of the name without its terminator, and the family, 9 before the
  // call, is set to 0. Both pointers may be null, as the call after next shows: the length is
  // still 5.
  EXPECT_EQ(ShellRtfFontName(nullptr, &family, buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "Arial");
  EXPECT_EQ(family, 0);
  EXPECT_EQ(ShellRtfFontName(nullptr, nullptr, nullptr, 0), 5);
  // Cut to the size, without room for the terminator.
  char cut[4] = {'#', '#', '#', '#'};
  // With size 3 exactly "Ari" is written. The fourth byte keeps its '#', which proves that nothing
  // goes past the given size, not even a zero.
  EXPECT_EQ(ShellRtfFontName(nullptr, nullptr, cut, 3), 3);
  EXPECT_EQ(std::string(cut, 4), "Ari#");
}

// Gives an empty string when the clipboard cannot be opened or lacks the format. It reads up to
// the first zero byte, which suits the text formats used here. The handle stays the clipboard's
// property, so it is unlocked and not freed.
std::string ClipboardBytes(UINT format) {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(format)) {
    if (const char *bytes = static_cast<const char *>(GlobalLock(data))) {
      text = bytes;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

TEST_F(WinClipboard, AllPutsTextAndRichTextThatUnrtfReads) {
  const Runs runs = {"Quilted ", "pages ", "copied"};
  gRuns = &runs;
  // Something there before: the first put empties the clipboard.
  ASSERT_EQ(ShellPutOnClipboard(nullptr, "old", 3, "QuiltTestFormat", 0, true), 0);
  // The 1 asks the first put to empty the clipboard. That put sets it to 0, so the RTF put that
  // follows does not throw away the text placed just before it.
  ShellClipboardSink sink = {1, nullptr};
  ShellConvertTextWith(FeedRuns, nullptr, QSAtom_All, ShellClipboardSinkProc, &sink);
  EXPECT_EQ(sink.emptyFirst, 0);
  EXPECT_EQ(ClipboardBytes(CF_TEXT), "Quilted pages copied");
  // Registering a name a second time returns the same number, so this is the format the sink used.
  const UINT rtfFormat = RegisterClipboardFormatA("Rich Text Format");
  const std::string rtf = ClipboardBytes(rtfFormat);
  ASSERT_FALSE(rtf.empty());
  EXPECT_FALSE(IsClipboardFormatAvailable(RegisterClipboardFormatA("QuiltTestFormat")));
  EXPECT_EQ(GetOpenClipboardWindow(), nullptr);

  const std::string rtfPath = TempPath("clipboard_test.rtf");
  // Written in binary mode, so that line ends in the RTF reach unrtf unchanged.
  if (FILE *out = std::fopen(rtfPath.c_str(), "wb")) {
    std::fwrite(rtf.data(), 1, rtf.size(), out);
    std::fclose(out);
  }
  // Wine shows the Unix root as drive Z:, so a Windows call can find out whether the Unix program
  // is installed.
  const bool haveUnrtf = GetFileAttributesA("Z:\\usr\\bin\\unrtf") != INVALID_FILE_ATTRIBUTES;
  if (qstest::Require(haveUnrtf, "unrtf (package unrtf)")) {
    const std::string text =
        shelltest::RunUnix("/usr/bin/unrtf --text " + shelltest::UnixPath(rtfPath), TempPath("clipboard_test.txt"));
    EXPECT_NE(text.find("Quilted pages copied"), std::string::npos) << text << "\n" << rtf;
  }
  DeleteFileA(rtfPath.c_str());
  DeleteFileA(TempPath("clipboard_test.txt").c_str());
}

TEST_F(WinClipboard, SinkIgnoresOtherFormatsAndEmptyData) {
  ASSERT_EQ(ShellPutOnClipboard(nullptr, "keep", 4, nullptr, CF_TEXT, true), 0);
  ShellClipboardSink sink = {1, nullptr};
  // The four calls are passed over for four different reasons: a format the sink does not handle,
  // null data, length zero and a null sink. Since none puts anything, emptyFirst is still 1 and
  // the earlier text survives.
  ShellClipboardSinkProc(QSAtom_Style, "x", 1, &sink);
  ShellClipboardSinkProc(QSAtom_Text, nullptr, 1, &sink);
  ShellClipboardSinkProc(QSAtom_Text, "x", 0, &sink);
  ShellClipboardSinkProc(QSAtom_Text, "x", 1, nullptr);
  EXPECT_EQ(sink.emptyFirst, 1);
  EXPECT_EQ(ClipboardBytes(CF_TEXT), "keep");
}

TEST_F(WinClipboard, AClipboardHeldElsewhereGivesErrorOneAndStaysClosedToUs) {
  HWND holder = CreateWindowExA(0, "STATIC", "holder", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(holder, nullptr);
  // Another thread holds it open, as another program would.
  HANDLE opened = CreateEventA(nullptr, TRUE, FALSE, nullptr), release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  struct Shared {
    HANDLE opened, release;
    HWND holder;
  } shared{opened, release, holder};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void *p) -> DWORD {
        auto *s = static_cast<Shared *>(p);
        const BOOL ok = OpenClipboard(s->holder);
        // Signalled even if opening failed, so the test does not sit out its ten seconds; the
        // expected error would then be missing and the test would fail there.
        SetEvent(s->opened);
        WaitForSingleObject(s->release, 10000);
        if (ok) CloseClipboard();
        return 0;
      },
      &shared, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(opened, 10000), WAIT_OBJECT_0);
  ShellClipboardSink sink = {1, nullptr};
  EXPECT_EQ(QSTry([&] { ShellClipboardSinkProc(QSAtom_Text, "abc", 3, &sink); }), 1);
  // The clipboard has to be closed by the thread that opened it. The test lets that thread go and
  // waits for its end before closing the events, which it still uses, and before opening the
  // clipboard itself.
  SetEvent(release);
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  CloseHandle(opened);
  CloseHandle(release);
  // Nothing of ours keeps it open.
  EXPECT_TRUE(OpenClipboard(holder));
  CloseClipboard();
  DestroyWindow(holder);
}

// An application whose message boxes are counted, never shown.
class QuietApp : public CViewerApp {
 public:
  // Counts the call and answers OK at once, so a message does not hold up the test.
  int DoMessageBox(const char *, UINT, UINT) override {
    ++boxes;
    return IDOK;
  }
  int boxes = 0;
};

UINT gSysCommands = 0;
// Counts the close command and swallows it, so the window is still there to be checked and goes
// away only through DestroyWindow.
LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYSCOMMAND && wParam == SC_CLOSE) {
    ++gSysCommands;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Handles what is waiting in the queue and returns without blocking, so a close command that was
// posted has reached ViewerProc before the count is read.
void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

TEST_F(WinClipboard, TheClipboardViewerIsClosedShownOrStartedByItsFullPath) {
  const char *d = std::getenv("DISPLAY");
  if (!qstest::Require(d && *d, "DISPLAY: cmake/wine-run --setup starts Xvfb")) return;
  char system[MAX_PATH + 1] = "";
  GetSystemDirectoryA(system, MAX_PATH);
  const std::string path = ShellClipViewerPath();
  EXPECT_EQ(path, std::string(system) + "\\CLIPBRD.EXE");
  ASSERT_GT(path.size(), 3u);
  EXPECT_EQ(path[1], ':');

  // ShellToggleClipViewer is not given an application, yet its message box arrives at this object:
  // the shell finds the application on its own, so one must exist before the call.
  QuietApp app;
  app.languageModule = ShellLoadLanguageModule();
  EXPECT_EQ(ShellIsClipViewerShown(), 0);
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // Not found there: it is not looked for anywhere else, and the user is told.
    ShellToggleClipViewer();
    EXPECT_EQ(app.boxes, 1);
  }

  WNDCLASSA wc{};
  wc.lpfnWndProc = ViewerProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  // The viewer is recognised by this window class, so a plain window of the class can stand in for
  // the real program.
  wc.lpszClassName = "Clipboard";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND viewer = CreateWindowExA(0, "Clipboard", "viewer", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(viewer, nullptr);
  gSysCommands = 0;
  // Hidden: brought to the top, not closed.
  EXPECT_EQ(ShellIsClipViewerShown(), 0);
  ShellToggleClipViewer();
  Pump();
  EXPECT_EQ(gSysCommands, 0u);
  ShowWindow(viewer, SW_SHOW);
  UpdateWindow(viewer);
  EXPECT_EQ(ShellIsClipViewerShown(), 1);
  ShellToggleClipViewer();
  Pump();
  EXPECT_EQ(gSysCommands, 1u);
  // The window goes first, because a class cannot be unregistered while a window of it exists.
  DestroyWindow(viewer);
  UnregisterClassA("Clipboard", GetModuleHandleA(nullptr));
  if (app.languageModule) FreeLibrary(app.languageModule);
  app.languageModule = nullptr;
}

}  // namespace

#endif
