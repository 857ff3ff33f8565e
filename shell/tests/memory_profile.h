// A settings profile held in memory for the shell's tests.
#pragma once

#include <map>
#include <string>

#include "shell_settings.h"

namespace shelltest {

class MemoryProfile : public ShellProfile {
 public:
  std::map<std::string, std::string> keys;  // "Section/Key"
  bool Read(const char *section, const char *key, std::string *value) override {
    auto at = keys.find(std::string(section) + "/" + key);
    if (at == keys.end()) return false;
    *value = at->second;
    return true;
  }
  void Write(const char *section, const char *key, const char *value) override {
    keys[std::string(section) + "/" + key] = value;
  }
  // A key of the program's own section.
  std::string &operator[](const std::string &key) { return keys["OrvaneViewer/" + key]; }
  bool Has(const std::string &key) const { return keys.count("OrvaneViewer/" + key) != 0; }
};

}  // namespace shelltest
