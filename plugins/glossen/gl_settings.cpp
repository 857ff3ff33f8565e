// The settings file and the string utilities.
#include "gl_settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl_host.h"
#include "gl_settings_plat.h"

namespace {

constexpr QSInt32 kValueSize = 256;
constexpr QSInt32 kPathSize = 260;

// Runs of these characters count as one gap, so "3,,5" holds two fields, not three, and an empty
// field cannot be written.
bool Separator(char c) { return c == ' ' || c == ','; }

}  // namespace

// The caller owns the record and gives it back through SettingsClose. Null means an allocation
// failed.
SettingsReader *SettingsOpen() {
  auto *r = static_cast<SettingsReader *>(GLAlloc(sizeof(SettingsReader)));
  if (!r) return nullptr;
  r->section = nullptr;
  char name[32];
  std::snprintf(name, sizeof name, "%s.INI", "Glossen");
  char path[kPathSize];
  const char *chosen = name;
  if (GLPlatModulePath(gGLModule, path, kPathSize)) {
    char *dir = nullptr, *base = nullptr, *ext = nullptr;
    PathSplit(path, &dir, &base, &ext);
    char full[kPathSize];
    // snprintf answers the length it wanted, so the comparison rejects a path that was cut short.
    // The result needs its own buffer because dir points into path.
    if (dir && std::snprintf(full, sizeof full, "%s\\%s", dir, name) < (int)sizeof full && GLPlatFileExists(full)) {
      std::memcpy(path, full, std::strlen(full) + 1);
      chosen = path;
    }
  }
  r->path = StrDup(chosen);
  if (!r->path) {
    GLFree(r);
    return nullptr;
  }
  return r;
}

void SettingsClose(SettingsReader *record) {
  if (!record) return;
  GLFree(record->path);
  GLFree(record->section);
  GLFree(record);
}

void SettingsSetSection(SettingsReader *record, const char *name) {
  // Equal names leave early, which also protects a caller that passes the record's own section
  // string: it is not freed before being copied.
  if (!record || StrEqual(record->section, name)) return;
  GLFree(record->section);
  record->section = StrDup(name);
}

// Index -1 reads the name itself; "Font" with index 2 reads "Font-2". On false the outputs are
// untouched, so a caller's defaults survive. True promises only a non-empty value: "dd" on "12, 7"
// stores 12 and 7, but on "12" the second number becomes 0.
bool SettingsRead(SettingsReader *record, const char *name, QSInt16 index, const char *format, ...) {
  if (!record || !name || !format) return false;
  char key[300];
  if (index == -1) {
    if (!StrCopyBounded(key, name, sizeof key)) return false;
  } else {
    std::snprintf(key, sizeof key, "%s-%d", name, (int)index);
  }
  char value[kValueSize];
  GLPlatProfileString(record->section ? record->section : "", key, "", value, kValueSize, record->path);
  if (!value[0]) return false;
  va_list args;
  va_start(args, format);
  QSInt32 at = 0;
  for (const char *f = format; *f; ++f) {
    const char *here = value + at;
    bool moves = true;
    switch (*f) {
      case 'b': *va_arg(args, QSInt16 *) = value[0] == 'Y'; break;
      case 'd': *va_arg(args, QSInt16 *) = (QSInt16)std::strtol(here, nullptr, 10); break;
      case 'f': *va_arg(args, float *) = (float)std::atof(here); break;
      // 16.16 fixed point: "0.1" gives 6553.6, and the added half makes the cast yield 6554.
      case 'x': *va_arg(args, QSFixed *) = (QSFixed)(std::atof(here) * 65536.0 + 0.5); break;
      case 's': {
        char *buffer = va_arg(args, char *);
        // The size is fetched even for a null buffer, so that later arguments stay in step.
        const QSInt16 size = (QSInt16)va_arg(args, int);
        if (buffer && size > 0) StrCopyBounded(buffer, value, size);
        value[at] = 0;
        moves = false;
        break;
      }
      default: moves = false; break;
    }
    if (moves) {
      while (value[at] && !Separator(value[at])) ++at;
      while (value[at] && Separator(value[at])) ++at;
    }
  }
  va_end(args);
  return true;
}

// Cuts the string in place, and the results point into it. "C:\a.b\c.ini" gives "C:\a.b", "c" and
// "ini"; the dot is sought only after the last backslash.
void PathSplit(char *path, char **dir, char **name, char **ext) {
  if (dir) *dir = nullptr;
  if (ext) *ext = nullptr;
  char *rest = path;
  if (char *slash = std::strrchr(path, '\\')) {
    *slash = 0;
    if (dir) *dir = path;
    rest = slash + 1;
  }
  if (char *dot = std::strrchr(rest, '.')) {
    *dot = 0;
    if (ext) *ext = dot + 1;
  }
  if (name) *name = rest;
}

char *StrDup(const char *s) {
  if (!s) return nullptr;
  const size_t n = std::strlen(s);
  auto *copy = static_cast<char *>(GLAlloc((QSUns32)(n + 2)));
  if (copy) std::memcpy(copy, s, n + 1);
  return copy;
}

bool StrEqual(const char *a, const char *b) {
  // Two nulls are equal, but null and "" are not.
  if (!a || !b) return !a && !b;
  return std::strcmp(a, b) == 0;
}

// False means the text was cut, yet dst is still terminated if n is positive: with n = 4, "abc"
// fits and "abcd" becomes "abc".
bool StrCopyBounded(char *dst, const char *src, QSInt32 n) {
  const size_t len = std::strlen(src);
  if (n > 0 && len < (size_t)n) {
    std::memcpy(dst, src, len + 1);
    return true;
  }
  if (n <= 0) return false;
  std::memcpy(dst, src, (size_t)n);
  dst[n - 1] = 0;
  return false;
}
