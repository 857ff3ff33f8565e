// The settings reader's platform calls off Windows: the module is the
// running program, and the profile read is a small INI reader. A bare name
// is looked for in the folder named by QS_WINDOWS_FOLDER.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "gl_settings_plat.h"

namespace {

// A string of nothing but spaces gives an empty one, since b stops at e. The cast matters because
// isspace is undefined for negative char values, which bytes above 127 can be.
std::string Trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace((unsigned char)s[b])) ++b;
  while (e > b && std::isspace((unsigned char)s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool SameText(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

bool GLPlatModulePath(void *, char *buffer, QSInt32 size) {
  // readlink writes no ending zero, so one byte is held back for it.
  const ssize_t n = readlink("/proc/self/exe", buffer, (size_t)size - 1);
  // A result that fills the room may have been cut short, so it counts as failure: with size 16,
  // at most 14 characters are accepted.
  if (n <= 0 || n >= size - 1) return false;
  buffer[n] = 0;
  // Folders as Windows writes them.
  for (char *p = buffer; *p; ++p)
    if (*p == '/') *p = '\\';
  return true;
}

// Turns backslashes back into slashes, so paths in the form GLPlatModulePath gives can be looked
// up. A folder counts as existing too.
bool GLPlatFileExists(const char *path) {
  std::string p = path;
  for (char &c : p)
    if (c == '\\') c = '/';
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

QSInt32 GLPlatProfileString(const char *section, const char *key, const char *fallback, char *buffer, QSInt32 size,
                            const char *file) {
  std::string path = file;
  for (char &c : path)
    if (c == '\\') c = '/';
  if (path.find('/') == std::string::npos) {
    const char *windows = std::getenv("QS_WINDOWS_FOLDER");
    path = std::string(windows ? windows : ".") + "/" + path;
  }
  // The fallback stands unless a matching key is found; a null one reads as empty text.
  std::string value = fallback ? fallback : "";
  std::ifstream in(path);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // The name is compared without its inner spaces or case, so "[ Main ]" opens section "main".
      // A header lacking its bracket closes the current section.
      inSection = close != std::string::npos && SameText(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    // Splitting at the first equals sign lets the value contain more of them: "a=b=c" gives key
    // "a" and value "b=c".
    const size_t eq = line.find('=');
    if (inSection && eq != std::string::npos && SameText(Trim(line.substr(0, eq)), key)) {
      value = Trim(line.substr(eq + 1));
      // The first match wins; later duplicates of the key are not read.
      break;
    }
  }
  if (size <= 0) return 0;
  // The text is cut to leave room for the zero, and the count returned leaves the zero out:
  // "hello" into size 4 stores "hel" and returns 3.
  const size_t n = value.size() < (size_t)size - 1 ? value.size() : (size_t)size - 1;
  std::memcpy(buffer, value.data(), n);
  buffer[n] = 0;
  return (QSInt32)n;
}
