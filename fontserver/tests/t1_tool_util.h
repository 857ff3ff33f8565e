// Font files of the machine and the outside Type 1 tools that judge the
// loader. A missing tool or font fails the test in CI and skips it
// elsewhere, saying so.
#ifndef T1_TOOL_UTIL_H
#define T1_TOOL_UTIL_H
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qs_test_tools.h"

inline const char *kURWDir = "/usr/share/fonts/type1/urw-base35/";

inline std::string ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool HaveFile(const std::string &path) { return std::ifstream(path).good(); }

// Output of a shell command, or "" with ok false when it fails.
inline std::string RunTool(const std::string &command, bool *ok = nullptr) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) {
    if (ok) *ok = false;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (ok) *ok = rc == 0;
  return out;
}

inline bool HaveTool(const char *name) { return qstest::ToolInstalled(name); }

inline std::vector<std::string> URWFontPaths() {
  std::vector<std::string> names;
  bool ok = false;
  std::string list = RunTool(std::string("ls ") + kURWDir + "*.t1 2>/dev/null", &ok);
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}
#endif
