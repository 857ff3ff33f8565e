// Helpers for the file tests: paths of the default file system in a
// temporary folder, and whole files read and written through it.
#ifndef QS_FILE_TEST_UTIL_H
#define QS_FILE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qs_file.h"
#include "qs_mem.h"
#include "qs_test_folder.h"
#include "qs_text.h"

constexpr char kSep = qstest::kPathSeparator;
using qstest::TempFolder;

// A path block of the default file system, released at scope end.
struct PathHolder {
  QSPathName p;
  explicit PathHolder(QSPathName path) : p(path) {}
  explicit PathHolder(const std::string &s) : p(QSStrDup(s.c_str())) {}
  ~PathHolder() { QSFileSysReleasePath(nullptr, p); }
  const char *text() const { return static_cast<const char *>(p); }
  PathHolder(const PathHolder &) = delete;
  PathHolder &operator=(const PathHolder &) = delete;
};

inline std::string PathText(QSPathName p) { return p ? static_cast<const char *>(p) : "<none>"; }

// Whether the platform still finds a file at the path.
inline bool Exists(const std::string &path) {
  QSFile f = nullptr;
  PathHolder p(path);
  if (QSFileSysOpenFile(nullptr, p.p, QSFileModeRead, &f)) return false;
  QSFileClose(f);
  return true;
}

inline void WriteWholeFile(const std::string &path, const std::string &data) {
  QSFile f = nullptr;
  PathHolder p(path);
  ASSERT_EQ(QSFileSysOpenFile(nullptr, p.p, QSFileModeCreate | QSFileModeReadWrite, &f), 0u);
  if (!data.empty()) QSFileWrite(f, data.data(), (QSInt32)data.size());
  QSFileClose(f);
}

inline std::string ReadWholeFile(const std::string &path) {
  QSFile f = nullptr;
  PathHolder p(path);
  if (QSFileSysOpenFile(nullptr, p.p, QSFileModeRead, &f)) return "<unreadable>";
  std::string s((size_t)QSFileGetEOF(f), '\0');
  QSInt32 n = s.empty() ? 0 : QSFileRead(f, s.data(), (QSInt32)s.size());
  s.resize((size_t)n);
  QSFileClose(f);
  return s;
}

#endif
