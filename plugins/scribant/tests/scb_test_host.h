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

inline std::map<std::string, std::string> &Profile() {
  static std::map<std::string, std::string> values;
  return values;
}

inline void ReadProfile(const char *key, const char *defaultText, char *buffer, QSInt32 size) {
  auto found = Profile().find(key);
  std::snprintf(buffer, static_cast<size_t>(size), "%s",
                found != Profile().end() ? found->second.c_str() : defaultText);
}
inline void WriteProfile(const char *key, const char *text) { Profile()[key] = text; }

inline bool LoadString(void *, QSInt32 id, char *buffer, QSInt32 size) {
  const char *text = id == 0    ? "ENU"
                     : id == 9  ? "Please specify valid page range(s). See Online Help for examples."
                     : id == 33 ? "The PAGECRAFT plugin is either missing or of an incompatible version. Unable to "
                                  "continue."
                     : id == 38 ? "Recogni&ze Pages..."
                                : nullptr;
  if (!text) return false;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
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
    host_.Stop();
    ScribantSetPlatform(nullptr);
    PlugInKitSetSystem(nullptr);
  }
  // Joins scribant32, after pagecraft32 when withPageCraft.
  void Start(bool withPageCraft = true) {
    std::vector<qstest::InProcessPlugIn> plugIns;
    if (withPageCraft) plugIns.push_back({"pagecraft32.qpi", PageCraftPlugInMain});
    plugIns.push_back({"scribant32.qpi", ScribantPlugInMain});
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
