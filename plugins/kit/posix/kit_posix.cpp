// Off Windows the kit has no profile, strings or dialogs; settings live in
// memory for the process; memory is the C library's.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "plugin_kit.h"

namespace {

std::map<std::string, std::string> &Settings() {
  static std::map<std::string, std::string> settings;
  return settings;
}

int ProfileInt(const char *, const char *, int defaultValue) { return defaultValue; }

void LocalTime(PlugInKitTime *out) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  *out = {tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900};
}

bool RegSet(const char *path, const char *text) {
  Settings()[path] = text;
  return true;
}

bool RegGet(const char *path, char *buffer, QSInt32 size) {
  auto it = Settings().find(path);
  if (it == Settings().end() || size <= 0) return false;
  size_t n = it->second.size() < static_cast<size_t>(size) - 1 ? it->second.size() : static_cast<size_t>(size) - 1;
  std::memcpy(buffer, it->second.data(), n);
  buffer[n] = 0;
  return true;
}

// Deletes the key and the keys under it.
bool RegDelete(const char *path) {
  auto &settings = Settings();
  std::string prefix = std::string(path) + "\\";
  bool found = false;
  for (auto it = settings.begin(); it != settings.end();) {
    if (it->first == path || it->first.compare(0, prefix.size(), prefix) == 0) {
      it = settings.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found;
}

const PlugInKitSystem kSystem = {ProfileInt, LocalTime, nullptr, 1L << 20, nullptr, nullptr, RegSet, RegGet, RegDelete};

}  // namespace

const PlugInKitSystem &PlugInKitDefaultSystem() { return kSystem; }

extern "C" void *QSPLUGINCALL PlugInAlloc(QSUns32 size) { return std::calloc(size ? size : 1, 1); }

extern "C" void QSPLUGINCALL PlugInFree(void *pointer) { std::free(pointer); }

// No dialogs off Windows.
void PlugInShowAbout() {}
