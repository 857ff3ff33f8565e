// Font names joined to a font folder as file names.
#include "fs_fontpath_priv.h"

#include <cstdio>
#include <cstring>

// Decides which font names may serve as file names and joins an accepted name with its extension
// to a directory. Composing runs the check first, so a refused name gives a null path.
bool FSFontNameIsSafeFileName(const char *name) {
  if (!name || !*name) return false;
  size_t n = std::strlen(name);
  if (n > 63 || std::strstr(name, "..")) return false;
  for (const unsigned char *s = reinterpret_cast<const unsigned char *>(name); *s; ++s)
    if (*s < 0x20 || *s == 0x7F || *s == '\\' || *s == '/' || *s == ':') return false;
  return true;
}

QSPathName FSComposeFontFilePath(const QSFileSysXProcs *procs, QSPathName directory, const char *name,
                                 const char *ext) {
  if (!FSFontNameIsSafeFileName(name) || !ext || std::strlen(ext) > 8) return nullptr;
  // 63 name characters, 8 of extension and the terminator need 72 bytes, so snprintf cuts nothing.
  char file[64 + 9];
  std::snprintf(file, sizeof file, "%s%s", name, ext);
  return QSFileSysXComposePath(procs, directory, file);
}
