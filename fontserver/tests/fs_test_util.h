// Shared fixtures of the font-server tests.
#ifndef FS_TEST_UTIL_H
#define FS_TEST_UTIL_H
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "fs_server.h"

struct FSCantHappen : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "Cannot happen" reports throw while the guard lives.
class FSCantHappenThrows {
 public:
  FSCantHappenThrows() { old_ = FSSetCantHappenProc(&Throw); }
  ~FSCantHappenThrows() { FSSetCantHappenProc(old_); }

 private:
  static void QSCALL Throw(const char *file, QSInt32 line) {
    throw FSCantHappen(std::string(file ? file : "?") + ":" + std::to_string(line));
  }
  FSCantHappenProc old_;
};
#endif
