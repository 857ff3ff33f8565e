// The application's own settings, window positions and stored preference values.
#include "shell_settings.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Keeps the application's settings in memory and mirrors them as decimal text in a settings
// profile. Load fills the fields and window slots, and Save writes back a smaller set; window
// rectangles are instead written by SaveWindowRect at once. The stored rectangles belong to one
// display size, kept beside them as xRes and yRes, which is compared before a rectangle is handed
// out. Load must run before a stored rectangle can be found, since a new object's slots are empty.
const char *const kSection = SHELL_SETTINGS_SECTION;
const char kSlotKeys[4] = {'X', 'Y', 'W', 'H'};

std::string Key(const char *stem, int index) { return stem + std::to_string(index); }

// Part 2 of slot 3 is the key DialogW3. The letters stand in the order of a slot's four values, so
// neither order can change alone.
std::string SlotKey(int part, int slot) { return std::string("Dialog") + kSlotKeys[part] + std::to_string(slot); }

// Missing gives the default; a number that does not read gives 0.
int32_t ReadInt(ShellProfile &profile, const char *key, int32_t defaultValue) {
  std::string text;
  // Empty text is not treated as missing here and gives 0, unlike in ShellGetProfileLong.
  if (!profile.Read(kSection, key, &text)) return defaultValue;
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

bool SameResolution(ShellProfile &profile, int width, int height) {
  // Both sides are cut to 16 bits before they are compared, and an absent key takes part as kEmpty
  // cut the same way.
  auto x = static_cast<int16_t>(ShellGetProfileLong(profile, kSection, "xRes", ShellSettings::kEmpty));
  auto y = static_cast<int16_t>(ShellGetProfileLong(profile, kSection, "yRes", ShellSettings::kEmpty));
  return x == static_cast<int16_t>(width) && y == static_cast<int16_t>(height);
}

}  // namespace

ShellProfile::~ShellProfile() = default;

long ShellGetProfileLong(ShellProfile &profile, const char *section, const char *key, long defaultValue) {
  std::string text;
  if (!profile.Read(section, key, &text) || text.empty()) return defaultValue;
  return std::strtol(text.c_str(), nullptr, 10);
}

void ShellWriteProfileLong(ShellProfile &profile, const char *section, const char *key, long value) {
  // A 64-bit long needs at most 20 characters and the terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%ld", value);
  profile.Write(section, key, text);
}

ShellSettings::ShellSettings() {
  for (uint32_t &color : customColors) color = kWhite;
  for (auto &slot : slots) slot[0] = slot[1] = slot[2] = slot[3] = kEmpty;
}

void ShellSettings::Load(ShellProfile &profile) {
  hideFindDialog = ReadInt(profile, "HideFindDialog", 1);
  closeAllOnOpen = ReadInt(profile, "CloseAllOnOpen", 0);
  maxDoc = ReadInt(profile, "MaxDoc", 1);
  maxApp = ReadInt(profile, "MaxApp", 1);
  for (int i = 0; i < 16; i++) {
    std::string text;
    // The text is tested here instead of going through ReadInt, so that an empty value gives white
    // and not 0.
    bool present = profile.Read(kSection, Key("CustomColor", i).c_str(), &text) && !text.empty();
    customColors[i] = present ? static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10)) : kWhite;
  }
  for (int slot = 0; slot < kSlots; slot++)
    for (int part = 0; part < 4; part++) slots[slot][part] = ReadInt(profile, SlotKey(part, slot).c_str(), kEmpty);
  printToFile = ReadInt(profile, "PrintToFile", 0);
  dontMarkPostScriptJob = ReadInt(profile, "DontMarkPostScriptJob", 0);
}

// HideFindDialog, CloseAllOnOpen and DontMarkPostScriptJob are read by Load but not written here,
// so their values in the profile stay as they are.
void ShellSettings::Save(ShellProfile &profile) {
  ShellWriteProfileLong(profile, kSection, "MaxDoc", maxDoc);
  ShellWriteProfileLong(profile, kSection, "MaxApp", maxApp);
  ShellWriteProfileLong(profile, kSection, "PrintToFile", printToFile);
  for (int i = 0; i < 16; i++)
    ShellWriteProfileLong(profile, kSection, Key("CustomColor", i).c_str(), static_cast<long>(customColors[i]));
}

bool ShellSettings::GetSavedWindowRect(ShellProfile &profile, int slot, int displayWidth, int displayHeight, int32_t *x,
                                       int32_t *y, int32_t *width, int32_t *height) {
  if (slot < 0 || slot >= kSlots) return false;
  // The height alone tells whether a slot is filled. On false the outputs are left untouched.
  if (!SameResolution(profile, displayWidth, displayHeight) || slots[slot][3] == kEmpty) return false;
  if (x) *x = slots[slot][0];
  if (y) *y = slots[slot][1];
  if (width) *width = slots[slot][2];
  if (height) *height = slots[slot][3];
  return true;
}

void ShellSettings::SaveWindowRect(ShellProfile &profile, int slot, int32_t x, int32_t y, int32_t width, int32_t height,
                                   int displayWidth, int displayHeight) {
  if (slot < 0 || slot >= kSlots) return;
  // With a new display size the stored rectangles no longer apply, so the keys of every slot are
  // emptied before the new size is recorded. Otherwise the next Load would take the old positions
  // as belonging to the new size.
  if (!SameResolution(profile, displayWidth, displayHeight)) {
    for (int s = 0; s < kSlots; s++)
      for (int part = 0; part < 4; part++) ShellWriteProfileLong(profile, kSection, SlotKey(part, s).c_str(), kEmpty);
    ShellWriteProfileLong(profile, kSection, "xRes", displayWidth);
    ShellWriteProfileLong(profile, kSection, "yRes", displayHeight);
  }
  const int32_t values[4] = {x, y, width, height};
  for (int part = 0; part < 4; part++) {
    // Memory and profile change together, so GetSavedWindowRect sees the new rectangle without
    // another Load.
    slots[slot][part] = values[part];
    ShellWriteProfileLong(profile, kSection, SlotKey(part, slot).c_str(), values[part]);
  }
}
