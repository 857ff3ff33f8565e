// The application's own settings in section [OrvaneViewer] of the settings
// file, the saved window positions per display resolution, and the long
// values the preference slots store. Portable: the file is reached through
// ShellProfile, which the Windows side backs with the private profile
// functions.
#ifndef SHELL_SETTINGS_H
#define SHELL_SETTINGS_H

#include <cstdint>
#include <string>

#define SHELL_SETTINGS_FILE "QUILTESS.INI"
#define SHELL_SETTINGS_SECTION "OrvaneViewer"

class ShellProfile {
 public:
  virtual ~ShellProfile();
  // False when the key is missing.
  virtual bool Read(const char *section, const char *key, std::string *value) = 0;
  virtual void Write(const char *section, const char *key, const char *value) = 0;
};

// The value of a key as a number (the C library's text-to-long); the
// default when the key is missing or empty.
long ShellGetProfileLong(ShellProfile &profile, const char *section, const char *key, long defaultValue);
void ShellWriteProfileLong(ShellProfile &profile, const char *section, const char *key, long value);

struct ShellSettings {
  static constexpr int kSlots = 5;
  static constexpr int32_t kEmpty = -32768;
  static constexpr uint32_t kWhite = 16777215;

  int32_t hideFindDialog = 1;
  int32_t closeAllOnOpen = 0;
  int32_t maxDoc = 1;
  int32_t maxApp = 1;
  uint32_t customColors[16];
  // x, y, width, height; a height of kEmpty marks an empty slot.
  int32_t slots[kSlots][4];
  int32_t printToFile = 0;
  int32_t dontMarkPostScriptJob = 0;

  ShellSettings();
  void Load(ShellProfile &profile);
  // MaxDoc, MaxApp, PrintToFile and the custom colours.
  void Save(ShellProfile &profile);
  // False when the display's resolution is not the one the positions were
  // saved for, or the slot is empty or out of range.
  bool GetSavedWindowRect(ShellProfile &profile, int slot, int displayWidth, int displayHeight, int32_t *x, int32_t *y,
                          int32_t *width, int32_t *height);
  // A change of resolution first empties every saved position in the file.
  void SaveWindowRect(ShellProfile &profile, int slot, int32_t x, int32_t y, int32_t width, int32_t height,
                      int displayWidth, int displayHeight);
};

#endif
