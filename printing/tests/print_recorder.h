// A recording printer for the print tests: the device calls in order, the
// bytes of the pass-through and header escapes, and failures on demand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "print_job.h"
#include "ps_print.h"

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

// The fonts of a recording printer: its faces, the PostScript name the
// driver gives each (GETFACENAME), its DOWNLOADFACE answer, and the calls.
struct PrinterFace {
  PSPrinterFace face;
  std::string psName;
  int download = 0;  // DOWNLOADFACE's answer
};

struct PrinterFonts {
  std::vector<PrinterFace> faces;
  const PrinterFace *selected = nullptr;
  std::vector<std::string> calls;  // "select NAME", "deselect", "download MODE", "page NAME LEN BYTES"
  int selects = 0, deselects = 0;
  PrinterFace &Add(const char *faceName, int weight, bool italic, bool trueType, const char *psName, int download = 0,
                   bool device = true) {
    PrinterFace f{};
    std::strncpy(f.face.faceName, faceName, sizeof f.face.faceName - 1);
    f.face.weight = weight;
    f.face.italic = italic;
    f.face.trueType = trueType;
    f.face.device = device;
    f.psName = psName;
    f.download = download;
    faces.push_back(f);
    return faces.back();
  }
  PSPrinterFontProcs Procs() {
    PSPrinterFontProcs p{};
    p.data = this;
    p.enumFaces = [](PSPrinterFaceProc proc, void *client, void *data) {
      for (const PrinterFace &f : static_cast<PrinterFonts *>(data)->faces) proc(&f.face, client);
    };
    p.selectFace = [](const PSPrinterFace *face, void *data) -> void * {
      auto *r = static_cast<PrinterFonts *>(data);
      for (const PrinterFace &f : r->faces)
        if (std::memcmp(&f.face, face, sizeof *face) == 0) {
          r->selected = &f;
          ++r->selects;
          return const_cast<PrinterFace *>(&f);
        }
      return nullptr;
    };
    p.deselectFace = [](void *token, void *data) {
      auto *r = static_cast<PrinterFonts *>(data);
      EXPECT_EQ(token, r->selected);
      r->selected = nullptr;
      ++r->deselects;
    };
    p.escape = [](QSInt32 number, QSInt32 inCount, const void *in, QSInt32 outCount, void *out, QSBool,
                  void *data) -> QSInt32 {
      auto *r = static_cast<PrinterFonts *>(data);
      if (!r->selected) return -1;  // every font escape needs a selected face
      if (number == PSEscapeGetFaceName) {
        std::memset(out, 0, (size_t)outCount);
        std::memcpy(out, r->selected->psName.data(), std::min<size_t>(r->selected->psName.size(), (size_t)outCount));
        return 1;
      }
      if (number == PSEscapeDownloadFace) {
        r->calls.push_back("download " + std::to_string(*static_cast<const QSUns16 *>(out)));
        return r->selected->download;
      }
      if (number == PSEscapePageFonts) {
        auto b = static_cast<const unsigned char *>(in);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(b), 4), std::string(4, '\0'));
        const int len = b[4] | (b[5] << 8);
        EXPECT_EQ(len + 6, inCount);
        r->calls.push_back("page " + r->selected->psName + " " +
                           std::string(reinterpret_cast<const char *>(b) + 6, len));
        return 1;
      }
      return 0;
    };
    return p;
  }
};

inline std::string Join(const std::vector<std::string> &v) {
  std::string s;
  for (const auto &x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

// What is wrong with the page framing of a recorded job, or "": StartDoc
// before any page and EndDoc last when there is a document (a driver
// header may go before StartDoc), every EndPage ending a page its
// StartPage began, and no page left open. *pages gets the pages the
// driver framed.
inline std::string FramingFault(const std::vector<std::string> &calls, int *pages) {
  *pages = 0;
  bool open = false, doc = false, ended = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string &c = calls[i];
    const std::string at = " (call " + std::to_string(i + 1) + ": " + Join(calls) + ")";
    if (ended) return "a call after EndDoc" + at;
    if (c.rfind("StartDoc", 0) == 0) {
      if (doc || open || *pages) return "StartDoc after pages or twice" + at;
      doc = true;
    } else if (c == "StartPage") {
      if (open) return "StartPage within a page" + at;
      open = true;
    } else if (c == "EndPage") {
      if (!open) return "EndPage without its StartPage" + at;
      open = false;
      ++*pages;
    } else if (c == "EndDoc" || c == "AbortDoc") {
      if (!doc) return c + " without StartDoc" + at;
      if (open && c == "EndDoc") return "EndDoc with a page left open" + at;
      ended = true;
    }
  }
  if (open) return "a page left open";
  if (doc && !ended) return "the document is never ended";
  return "";
}

// The pages a pass-through job printed: those the driver framed and those
// the framing's own text ended.
inline int PagesPrinted(const std::vector<std::string> &calls, const std::string &text, std::string *fault) {
  int pages = 0;
  *fault = FramingFault(calls, &pages);
  const std::string own = "gsave showpage grestore\r\n";
  for (size_t at = text.find(own); at != std::string::npos; at = text.find(own, at + 1)) ++pages;
  return pages;
}

}  // namespace printtest
