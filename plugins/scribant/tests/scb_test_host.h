// The fixture of scribant's tests: the host in process with pagecraft32
// and scribant32 joined through their entries (or scribant32 alone), the
// settings file as a table in memory and the plug-in's English strings.
#ifndef SCB_TEST_HOST_H
#define SCB_TEST_HOST_H

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "qs_plugin_host.h"
#include "scribant.h"

namespace scbtest {

// Runs the plug-ins in process against tables in memory instead of the settings file and the
// string resources. SetUp empties the settings table and installs copies of the default system and
// platform whose function pointers lead to the functions here. A test fills the table, calls Start
// to join the plug-ins and reads the table afterwards to see what was written. The table is one
// static shared by the whole program, so clearing it in SetUp keeps one test's settings out of the
// next.
inline std::map<std::string, std::string> &Profile() {
  static std::map<std::string, std::string> values;
  return values;
}

// The default answers only for a missing key; a key stored with empty text gives empty text. Text
// longer than the buffer is cut to size - 1 characters.
inline void ReadProfile(const char *key, const char *defaultText, char *buffer, QSInt32 size) {
  auto found = Profile().find(key);
  std::snprintf(buffer, static_cast<size_t>(size), "%s",
                found != Profile().end() ? found->second.c_str() : defaultText);
}
inline void WriteProfile(const char *key, const char *text) { Profile()[key] = text; }

// The plug-in's English strings that the tests meet.
inline const std::map<QSInt32, std::string> &Strings() {
  static const std::map<QSInt32, std::string> strings = {
      {0, "ENU"},
      {1, "Scribant Plug-in not installed properly or your registry is corrupt."},
      {2, "Scribant Server missing, please reinstall."},
      {5, "Scribant Server unable to launch. This may be due to an missing modules which reinstalling will correct."},
      {6, "Scribant Server could not process page(s)."},
      {7, "An unrecoverable error occured in Scribant Server."},
      {9, "Please specify valid page range(s). See Online Help for examples."},
      {10,
       "Not enough space for temporary files. Please change location for temporary files in Scribant "
       "Preferences."},
      {19, ", page "},
      {22, "This page has graphics other than images or text on it. It cannot be recognized."},
      {31, "Cancel"},
      {32, " Skip page and continue?"},
      {33, "The PAGECRAFT plugin is either missing or of an incompatible version. Unable to continue."},
      {35, "&Yes"},
      {36, "Yes &All"},
      {38, "Recogni&ze Pages..."}};
  return strings;
}

inline bool LoadString(void *, QSInt32 id, char *buffer, QSInt32 size) {
  auto found = Strings().find(id);
  // An id outside the table, such as 15 or 17 of the preferences lists, counts as a failed load.
  if (found == Strings().end()) return false;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", found->second.c_str());
  return true;
}

class ScribantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Profile().clear();
    sys_ = PlugInKitDefaultSystem();
    sys_.loadString = LoadString;
    PlugInKitSetSystem(&sys_);
    platform_ = ScribantDefaultPlatform();
    platform_.readProfile = ReadProfile;
    platform_.writeProfile = WriteProfile;
    ScribantSetPlatform(&platform_);
  }
  void TearDown() override {
    // The host stops first, while the system and platform tables that the plug-ins were started
    // with are still installed.
    host_.Stop();
    ScribantSetPlatform(nullptr);
    PlugInKitSetSystem(nullptr);
  }
  // Joins scribant32, after pagecraft32 when withPageCraft.
  void Start(bool withPageCraft = true) {
    std::vector<qstest::InProcessPlugIn> plugIns;
    if (withPageCraft) plugIns.push_back({"pagecraft32.qpi", PageCraftPlugInMain});
    plugIns.push_back({"scribant32.qpi", ScribantPlugInMain});
    // A failed ASSERT leaves only Start, so the calling test goes on unless it checks for fatal
    // failures.
    ASSERT_TRUE(host_.Start(plugIns));
    ASSERT_TRUE(host_.failures.empty()) << host_.failures[0].plugIn << " phase " << host_.failures[0].phase;
    ASSERT_TRUE(host_.Running("scribant32.qpi"));
  }

  PlugInKitSystem sys_{};
  ScribantPlatform platform_{};
  qstest::PlugInHost host_;
};

}  // namespace scbtest

#endif
