// A fresh folder of its own under the system's temporary folder, removed
// with everything in it when the holder goes.
#ifndef QS_TEST_FOLDER_H
#define QS_TEST_FOLDER_H

#include <string>

namespace qstest {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

class TempFolder {
 public:
  // `tag` starts the folder's name, to tell whose it is.
  explicit TempFolder(const std::string &tag = "qstest");
  ~TempFolder();
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  // The folder, in the platform's form, without a separator at the end.
  const std::string &dir() const { return dir_; }
  // The path of a name in the folder.
  std::string Path(const std::string &name) const { return dir_ + kPathSeparator + name; }
  std::string operator/(const std::string &name) const { return Path(name); }
  // Writes the bytes to a file of that name; answers its path.
  std::string Write(const std::string &name, const std::string &bytes) const;
  // The bytes of a file in the folder ("" when it cannot be read).
  std::string Read(const std::string &name) const;

 private:
  std::string dir_;
};

// The bytes of a file ("" when it cannot be read).
std::string ReadWholeFile(const std::string &path);
// Writes the bytes as the whole file; false when they could not all be written.
bool WriteWholeFile(const std::string &path, const std::string &bytes);

}  // namespace qstest

#endif
