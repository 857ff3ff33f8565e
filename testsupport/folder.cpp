/*
 * Gives a test its own folder under the system's temporary one and removes it with its contents
 * when the object goes. The constructor claims a new name or throws. Reads and writes turn a file
 * name into a path and go through the whole-file helpers, which use binary mode so that line ends
 * stay as they are.
 */
#include "qs_test_folder.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace qstest {

TempFolder::TempFolder(const std::string &tag) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  const unsigned seed = std::random_device{}();
  for (int tries = 0; tries < 100; ++tries) {
    const std::filesystem::path p = base / (tag + "_" + std::to_string(seed) + "_" + std::to_string(counter++));
    std::error_code ec;
    // A name that already exists gives false, so a folder left by another run is not reused.
    if (std::filesystem::create_directory(p, ec)) {
      dir_ = p.string();
      break;
    }
  }
  if (dir_.empty()) throw std::runtime_error("cannot make a temporary folder");
  while (dir_.size() > 1 && (dir_.back() == '/' || dir_.back() == kPathSeparator)) dir_.pop_back();
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // With an error code nothing is thrown for a file that cannot be deleted, as a destructor must
  // not.
  std::filesystem::remove_all(dir_, ec);
}

std::string TempFolder::Write(const std::string &name, const std::string &bytes) const {
  const std::string path = Path(name);
  WriteWholeFile(path, bytes);
  return path;
}

std::string TempFolder::Read(const std::string &name) const { return ReadWholeFile(Path(name)); }

std::string ReadWholeFile(const std::string &path) {
  // A file that cannot be opened reads as an empty text.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

}  // namespace qstest
