// The modal-dialog class and the preferences dialog in process, driven by
// a second thread as a user would click: Cancel ends any dialog with 2
// without OnCommand, an OnOK that answers 1 keeps it open; the preferences
// dialog writes the settings file on OK only.
#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "scb_dialogs.h"
#include "scb_test_host.h"
#include "win_test_util.h"

namespace {

using scbtest::Profile;

// Waits for the shown window of that title, then runs the clicks on it.
std::thread Driver(const char *title, std::function<void(HWND)> clicks) {
  return std::thread([title, clicks] {
    HWND w = nullptr;
    for (int i = 0; i < 200 && !(w && IsWindowVisible(w)); ++i) {
      Sleep(50);
      w = FindWindowA(nullptr, title);
    }
    if (w) clicks(w);
  });
}

void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

class Counting : public apiModalDlg {
 public:
  Counting() : apiModalDlg(nullptr) {}
  QSInt16 TemplateId() override { return 1001; }
  QSInt16 OnOK() override { return static_cast<QSInt16>(++oks < 2 ? 1 : 0); }
  QSInt16 OnCommand(QSInt16 id) override {
    if (id == IDCANCEL) ++cancelCommands;
    return 1;
  }
  std::atomic<int> oks{0};
  int cancelCommands = 0;
};

class ScribantDialogs : public scbtest::ScribantTest {
 protected:
  void SetUp() override {
    ScribantTest::SetUp();
    if (!shelltest::HaveDisplay()) GTEST_SKIP();
    sys_.loadString = PlugInKitDefaultSystem().loadString;
    Start(false);
  }
};

TEST_F(ScribantDialogs, CancelEndsWithTwoAndOkThatAnswersOneStays) {
  {
    Counting dialog;
    std::thread t = Driver("Quillon Scribant Plug-in", [](HWND w) { PostMessageA(w, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    t.join();
    EXPECT_EQ(dialog.cancelCommands, 0);
    EXPECT_EQ(dialog.oks, 0);
  }
  {
    Counting dialog;
    std::thread t = Driver("Quillon Scribant Plug-in", [&](HWND w) {
      Click(w, IDOK);
      // Still open after the first OK; the second one ends it.
      if (IsWindowVisible(w)) Click(w, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    t.join();
    EXPECT_EQ(dialog.oks, 2);
  }
}

TEST_F(ScribantDialogs, PreferencesWriteTheFileOnOkOnly) {
  // "&Default" then Cancel: the file stays, the record takes "tmpDefault".
  Profile() = {{"tmpDefault", "d:\\scratch"}, {"tmpDir", "e:\\work"}, {"langID", "3"}};
  const auto before = Profile();
  std::thread t = Driver("Quillon Scribant Plug-in Preferences", [](HWND w) {
    Click(w, 5003);
    PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
  });
  RunPrefsDialog(nullptr);
  t.join();
  EXPECT_EQ(Profile(), before);
  EXPECT_STREQ(gScribantSettings->tempDir.Text(), "d:\\scratch");

  // Unticking "Downsample Images" and OK: 2 under "imgQual"; the language
  // shown is the file's.
  t = Driver("Quillon Scribant Plug-in Preferences", [](HWND w) {
    Click(w, 1006);
    Click(w, IDOK);
  });
  RunPrefsDialog(nullptr);
  t.join();
  EXPECT_EQ(Profile()["imgQual"], "2");
  EXPECT_EQ(Profile()["langID"], "3");
  EXPECT_EQ(Profile()["pdfType"], "0");
  EXPECT_EQ(Profile()["tmpDir"], "e:\\work");
  EXPECT_EQ(gScribantSettings->downsampleRes, 300);
}

}  // namespace

#endif
