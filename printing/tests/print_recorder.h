// A recording printer for the print tests: the device calls in order, the
// bytes of the pass-through and header escapes, and failures on demand.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "print_job.h"

namespace printtest {

struct Recorder {
  std::vector<std::string> calls;
  std::string passed;                   // bytes of PASSTHROUGH escapes
  std::vector<std::string> headerSent;  // escape 4567 inputs
  std::map<int, int> supported;
  int failEndPageAt = -1;  // 0-based count of EndPage calls
  int endPages = 0;
  bool failEscapes = false;
  int startDocResult = 1;
  QSUns32 lastError = 0;
  std::string special;  // bytes of escape 4568
};

// StartDoc is recorded with its output file, when there is one.
inline PrintDevice Device(Recorder *r) {
  PrintDevice d{};
  d.data = r;
  d.startDoc = [](const char *name, const char *output, void *p) -> QSInt32 {
    auto r = static_cast<Recorder *>(p);
    r->calls.push_back(std::string("StartDoc ") + name + (output ? std::string(" > ") + output : ""));
    return r->startDocResult;
  };
  d.startPage = [](void *p) -> QSInt32 {
    static_cast<Recorder *>(p)->calls.push_back("StartPage");
    return 1;
  };
  d.endPage = [](void *p) -> QSInt32 {
    auto r = static_cast<Recorder *>(p);
    r->calls.push_back("EndPage");
    return r->endPages++ == r->failEndPageAt ? -1 : 1;
  };
  d.endDoc = [](void *p) -> QSInt32 {
    static_cast<Recorder *>(p)->calls.push_back("EndDoc");
    return 1;
  };
  d.abortDoc = [](void *p) -> QSInt32 {
    static_cast<Recorder *>(p)->calls.push_back("AbortDoc");
    return 1;
  };
  d.querySupport = [](QSInt32 esc, QSBool, void *p) -> QSInt32 {
    auto r = static_cast<Recorder *>(p);
    auto it = r->supported.find(esc);
    return it == r->supported.end() ? 0 : it->second;
  };
  d.escape = [](QSInt32 esc, QSInt32 n, const void *in, QSInt32, void *, QSBool, void *p) -> QSInt32 {
    auto r = static_cast<Recorder *>(p);
    auto bytes = static_cast<const unsigned char *>(in);
    if (esc == PrintEscQuerySupport) {
      const QSInt32 asked = *static_cast<const QSInt32 *>(in);
      return r->supported.count(asked) ? r->supported[asked] : 0;
    }
    if (r->failEscapes) return -1;
    if (esc == PrintEscPassThrough) {
      const int len = bytes[0] | (bytes[1] << 8);
      EXPECT_EQ(len + 2, n);
      r->passed.append(reinterpret_cast<const char *>(bytes) + 2, len);
      r->calls.push_back("PassThrough");
    } else if (esc == PrintEscSpecialPassThrough) {
      const int len = bytes[4] | (bytes[5] << 8);
      EXPECT_EQ(len + 6, n);
      r->special.append(reinterpret_cast<const char *>(bytes) + 6, len);
      r->calls.push_back("Special");
    } else if (esc == PrintEscHeader) {
      r->headerSent.emplace_back(reinterpret_cast<const char *>(bytes), n);
      r->calls.push_back("Header");
    }
    return n;
  };
  d.lastError = [](void *p) { return static_cast<Recorder *>(p)->lastError; };
  return d;
}

inline std::string Join(const std::vector<std::string> &v) {
  std::string s;
  for (const auto &x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

}  // namespace printtest
