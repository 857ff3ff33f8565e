// The about box and the splash window: QS_DLG_ABOUT of the language module
// with its picture across the whole dialog, a few text lines over it, the
// start-up status line and a line that cycles through version texts; the
// credits picture replaces the first one on request.
#ifndef SHELL_ABOUT_H
#define SHELL_ABOUT_H

#ifndef _WIN32
#error "shell_about.h is for Windows builds"
#endif

#include <windows.h>

#include <cstdint>
#include <string>

#include "fw_win.h"

// How long the splash stays at least, in milliseconds.
#define SHELL_SPLASH_MS 2200u

// Whether a splash shown at tick `shown` is due to close at tick `now`
// (an unsigned difference, so the tick count may wrap).
inline bool ShellSplashDue(uint32_t shown, uint32_t now) { return now - shown > SHELL_SPLASH_MS; }

// A packed DIB resource with its 14-byte file header in front: the
// picture's size, its information and its bits; false when the bytes do
// not hold what the header says.
struct ShellDibResource {
  int32_t width = 0, height = 0;
  const BITMAPINFO *info = nullptr;
  const void *bits = nullptr;
};
bool ShellReadDibResource(const void *bytes, uint32_t size, ShellDibResource *out);

// Whether the credits picture is shown (program-wide).
extern int gShellCreditsShown;

// The OK button, subclassed: draws the picture and erases nothing.
class AboutPictureButton : public CFwWnd {
 public:
  void DrawItem(const DRAWITEMSTRUCT *item);
  // The module the pictures come from (the dialog's at its start).
  HINSTANCE module = nullptr;
  FW_DECLARE_MESSAGE_MAP()
 protected:
  FwResult OnEraseBkgndMsg(FwWParam, FwLParam);
};

class AboutDialog : public CFwDialog {
 public:
  explicit AboutDialog(HWND parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CFwExchange &) override {}
  // Shows the text of the current version line in its control and moves
  // on to the next (3 goes back to 0).
  void NextVersionLine();
  // Places and fills the text controls over a picture W pixels wide.
  void LayOutTexts(int width);
  // The text of version line n (0..3).
  static std::string VersionText(int n);
  int NextLine() const { return nextLine_; }
  // Whether the picture resource was found (the dialog then took its size).
  bool HasPicture() const { return hasPicture_; }
  FW_DECLARE_MESSAGE_MAP()
 protected:
  void OnVersionClick(unsigned id);
  void OnCredits(unsigned id);
  FwResult OnDrawItemMsg(FwWParam, FwLParam);
  FwResult OnEraseBkgndMsg(FwWParam, FwLParam);
  HINSTANCE resourceModule_ = nullptr;
  AboutPictureButton picture_;
  int nextLine_ = 0;
  bool hasPicture_ = false;
};

class SplashDialog : public AboutDialog {
 public:
  explicit SplashDialog(HWND parent = nullptr) : AboutDialog(parent) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CFwExchange &) override {}
  void CenterOnScreen();
};

// The splash window's place: centred, kept on the screen.
void ShellSplashPlace(int screenWidth, int screenHeight, int width, int height, int *x, int *y);

// The modeless splash, from the language module, child of parent; none
// when it could not be made.
SplashDialog *CreateSplash(HWND parent);

#endif
