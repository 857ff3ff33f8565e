// Font directories of the default file system for tests: a directory
// record whose paths are the folder's text and whose files are the font
// name plus an extension.
#ifndef FS_FONTDIR_UTIL_H
#define FS_FONTDIR_UTIL_H
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "qs_filesys.h"
#include "qs_test_folder.h"
#include "qs_text.h"
#include "servers/fs_fontdir_priv.h"

namespace fontdirtest {

inline const char *Text(QSPathName p) { return static_cast<const char *>(p); }

inline QSPathName Join(QSPathName dir, const char *name, const char *ext) {
  if (!dir || !name) return nullptr;
  std::string s = Text(dir);
  if (!s.empty() && s.back() != '/' && s.back() != '\\') s += qstest::kPathSeparator;
  return QSPathFromCString((s + name + ext).c_str());
}
// Font names take ".pfb"; the metrics file of a multiple-master font
// (NAME.MMM) keeps its name.
inline QSPathName QSCALL ComposePfb(QSPathName dir, const char *name) {
  const size_t n = name ? std::strlen(name) : 0;
  return Join(dir, name, n > 4 && std::strcmp(name + n - 4, ".MMM") == 0 ? "" : ".pfb");
}
inline QSPathName QSCALL ComposePlain(QSPathName dir, const char *name) { return Join(dir, name, ""); }
inline unsigned char QSCALL Exists(QSPathName p) {
  struct stat st;
  return p && stat(Text(p), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

inline const QSFileSysXProcs kPfbProcs = {nullptr, nullptr, ComposePfb, Exists, nullptr, nullptr};
inline const QSFileSysXProcs kPlainProcs = {nullptr, nullptr, ComposePlain, Exists, nullptr, nullptr};

// A directory of the default file system; the path ends with a separator
// so that temporary files made next to it land inside it.
struct Dir {
  FSFontDirRecord rec;
  QSPathName path;
  Dir(const std::string &folder, const QSFileSysXProcs *procs = &kPfbProcs)
      : rec{QSGetDefaultFileSys(), procs}, path(QSPathFromCString((folder + qstest::kPathSeparator).c_str())) {}
  ~Dir() { QSFileSysReleasePath(rec.fileSys, path); }
  Dir(const Dir &) = delete;
  Dir &operator=(const Dir &) = delete;
};

}  // namespace fontdirtest
#endif
