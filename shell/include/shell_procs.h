// The portable rules behind the shell's and the system procedure tables:
// the modal-owner stack, the viewer preferences in the settings file, the
// memory budget, the date format, error-string numbers, interface fonts
// and the standard cursor and image numbers. The Windows procedures
// (win/shell_procs_win.cpp, win/sys_procs_win.cpp) call these.
#ifndef SHELL_PROCS_H
#define SHELL_PROCS_H

#include <cstdint>
#include <functional>
#include <string>

#include "qs_time.h"
#include "qv_prefs.h"
#include "shell_settings.h"
#include "ui_font_info.h"

/* ---- Modal states ---- */

// The owners of the modal states the shell runs, and the count of every
// begin minus every end. Owners beyond the capacity are refused: the state
// is still counted and its end pops nothing, so that begins and ends stay
// paired.
class ShellModalStack {
 public:
  static constexpr int kCapacity = 19;

  // Counts one more modal state and pushes its owner (none included).
  void Begin(void *owner);
  // Counts one fewer; pops the top owner unless the state was refused.
  // True when the stack became empty by this end.
  bool End();
  // Only the count (states whose owner is kept elsewhere).
  void Count(int delta) { counter_ += delta; }

  int32_t Counter() const { return counter_; }
  int Depth() const { return depth_; }
  bool Empty() const { return depth_ == 0; }
  void *Top() const { return depth_ ? owners_[depth_ - 1] : nullptr; }

 private:
  void *owners_[kCapacity] = {};
  int depth_ = 0;
  int refused_ = 0;
  int32_t counter_ = 0;
};

/* ---- Status text ---- */

// With a text: it becomes the last status text and is shown unless the bar
// shows it already. With none: the idle message replaces the bar's text
// only while the bar still shows the last status text (someone else wrote
// it otherwise). True when *show is to be shown.
bool ShellStatusTextRule(std::string *last, const char *text, const std::string &shown, const std::string &idle,
                         std::string *show);

/* ---- Viewer preferences in the settings file ---- */

// Reads the values the file holds into the record; a missing key keeps the
// record's value except where a key has a default of its own (the note
// font's face and size are those given, the recent files empty, the slide
// timer off). Texts put in the record are new copies (QSMemAlloc), the old
// ones freed. Raises out of memory when a text cannot be copied.
void ShellReadPrefs(ShellProfile &profile, QVPrefsRec *prefs, const char *noteFontFace, int32_t noteFontSize);
void ShellWritePrefs(ShellProfile &profile, const QVPrefsRec *prefs);
// The integer read of the profile: leading blanks, a sign and decimal
// digits (saturated to 32 bits); the default when the key is missing or
// its text empty.
int32_t ShellProfileInt(ShellProfile &profile, const char *section, const char *key, int32_t defaultValue);

/* ---- Memory ---- */

// The page cache's memory budget from the bytes available (page file plus
// physical memory) and the display's depth class: 0 below 1 MiB; else
// min(max(depth x 484,704, A / 4), A / 3) + 65,536, at most the largest
// 32-bit signed value.
int32_t ShellMemoryBudgetFor(uint64_t available, int depthClass);

/* ---- Texts ---- */

// The date and time settings of section "Intl" of the system's settings.
struct ShellIntlSettings {
  std::string shortDate = "MM\\D\\YYYY";
  int32_t iTime = 0;
  std::string timeSeparator = ":";
  std::string s1159 = "AM";
  std::string s2359 = "PM";
  int32_t iTLZero = 0;
};
ShellIntlSettings ShellReadIntlSettings(ShellProfile &systemProfile);
// The date, one space and the time; names come from the language strings
// through loadString (day and month names by number).
std::string ShellFormatDate(const QSTimeRec &time, const ShellIntlSettings &intl,
                            const std::function<std::string(uint32_t)> &loadString);

// The language string number of an error code's fallback text: the base
// of its raising system plus its error number, modulo 65536. -1 for
// system 12 (the registered string) and systems without a base.
int32_t ShellErrorStringNumber(uint32_t code);

// The font of an interface element of that kind from the program's
// user-interface font record (its heights as sizes); each output may be
// none and is left as it is where the kind gives nothing.
void ShellUIFontFor(const char *kind, int32_t charSetWanted, const QVUIFontInfo &record, char *face, int32_t faceSize,
                    int32_t *size, int16_t *style);

// The program's cursor resource of a standard cursor number; 0 for the
// system arrow (number 0 and numbers not listed), -1 for the system wait
// cursor (1112).
int32_t ShellStandardCursorResource(int32_t number);
// The program's bitmap resource of a standard image number, -1 for none.
int32_t ShellStandardIconResource(int32_t number);

#endif
