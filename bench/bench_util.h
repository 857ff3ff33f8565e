// Small helpers the benchmarks share.
#ifndef BENCH_UTIL_H
#define BENCH_UTIL_H

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

// Wall time of a shell command in seconds; -1 when it fails. qpdf's exit
// status 3 (finished with warnings) counts as success when asked.
inline double SecondsOf(const std::string &cmd, bool warningsOk = false) {
  auto t0 = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  auto t1 = std::chrono::steady_clock::now();
  if (rc != 0 && !(warningsOk && rc == 3 * 256)) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

// The file to work on: --file=PATH among the arguments, else *path as it
// stands; made with the shell command make(path) when it is not there.
// False when making it failed.
template <class Make>
bool BenchFile(int argc, char **argv, std::string *path, Make &&make) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--file=", 7) == 0) *path = argv[i] + 7;
  struct stat st;
  return stat(path->c_str(), &st) == 0 || std::system(make(*path).c_str()) == 0;
}

#endif
