// Small helpers the benchmarks share.
#ifndef BENCH_UTIL_H
#define BENCH_UTIL_H

#include <chrono>
#include <cstdlib>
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

#endif
