// Helpers of glossen's tests on files: the pages the maker script writes,
// documents opened and closed with the caches that hold them, and the
// lines of a prepared content read back.
#ifndef GL_TEST_DOCS_H
#define GL_TEST_DOCS_H

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gl_lines.h"
#include "gl_pagecache.h"
#include "gl_test_host.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pde_rescache.h"
#ifndef _WIN32
#include "pde_sysfont_plat.h"
#endif
#include "qs_filesys.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace gltest {

// The maker's files, made once for every test program run of the same
// script: each test runs in a process of its own, the first makes them in
// a folder of its own and renames it into place.
inline std::string Files() {
  static std::string dir;
  if (!dir.empty()) return dir;
  const std::string maker = std::string(QS_SOURCE_DIR) + "/plugins/glossen/tests/fixtures/lines_make_files.py";
  const std::string script = qstest::ReadWholeFile(maker);
  const std::string target =
      std::string(GLOSSEN_FIXTURE_DIR) + "/made-" + std::to_string(std::hash<std::string>{}(script));
  if (qstest::ReadWholeFile(target + "/done").empty()) {
    qstest::TempFolder made{"gllines"};
    EXPECT_EQ(
        qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(maker) + " " + qstest::ShellQuote(made.dir())), 0);
    made.Write("done", "made\n");
    std::rename(made.dir().c_str(), target.c_str());  // another run may have been first
  }
  dir = target;
  return dir;
}

inline PDDoc OpenDoc(const std::string &file) {
  QSPathName p = QSPathFromCString(file.c_str());
  PDDoc doc = PDDocOpen(p, nullptr, nullptr, 0);
  QSFileSysReleasePath(nullptr, p);
  return doc;
}

inline void SaveDoc(PDDoc doc, const std::string &file) {
  QSPathName p = QSPathFromCString(file.c_str());
  PDDocSave(doc, PDSaveFull, p, nullptr, nullptr, nullptr);
  QSFileSysReleasePath(nullptr, p);
}

// Lets go of the document's entries and of pagecraft's resources first.
inline void CloseDoc(PDDoc doc) {
  PageContentStop();
  PageContentStart();
  PDEResCacheDrop(PDDocGetLymDoc(doc));
  PDDocClose(doc);
}

// The codes of a text element.
inline std::string TextOf(PDEText t) {
  std::string s;
  const QSInt32 runs = PDETextGetNumRuns(t);
  for (QSInt32 r = 0; r < runs; ++r) {
    const QSInt32 n = PDETextGetText(t, kPDETextRun, r, nullptr);
    std::string part((size_t)n, '\0');
    if (n > 0) PDETextGetText(t, kPDETextRun, r, reinterpret_cast<unsigned char *>(part.data()));
    s += part;
  }
  return s;
}

struct LineSeen {
  double baseline;
  std::string text;
  PDEElement line;
};

// The line elements of the content in order.
inline std::vector<LineSeen> LinesOf(PDEContent content) {
  std::vector<LineSeen> out;
  const QSInt32 n = PDEContentGetNumElems(content);
  for (QSInt32 i = 0; i < n; ++i) {
    PDEElement e = PDEContentGetElem(content, i);
    if (!LineIsLine(e)) continue;
    out.push_back({D(LineGetBaseline(e)), TextOf(LineGetText(e)), e});
  }
  return out;
}

// The page-space advances of characters [b, c) of a text.
inline double Advances(PDEText t, QSInt32 b, QSInt32 c) {
  double w = 0;
  for (QSInt32 i = b; i < c; ++i) {
    QSFixedPoint a;
    PDETextGetAdvanceWidth(t, kPDETextChar | kPDETextPageSpace, i, &a);
    w += D(a.h);
  }
  return w;
}

// Letters to the codes of the line's font, found from the line's known
// start (LibreOffice numbers its subset glyphs 1, 2, ...); '<' Backspace,
// '>' Delete and unknown letters stay.
inline std::string Encode(const std::string &codes, const std::string &start, const std::string &letters) {
  std::string out;
  for (char l : letters) {
    const size_t at = start.find(l);
    out += l != '<' && l != '>' && at != std::string::npos && at < codes.size() ? codes[at] : l;
  }
  return out;
}

// The letters of codes found by Encode's rule.
inline std::string Decode(const std::string &codes, const std::string &start, const std::string &text) {
  std::string out;
  for (char c : text) {
    const size_t at = codes.substr(0, start.size()).find(c);
    out += at != std::string::npos ? start[at] : c;
  }
  return out;
}

// A page drawn by pdftoppm at 72 dpi in gray, read from its PGM file.
struct Gray {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
};

inline Gray DrawGray(const std::string &pdf) {
  Gray g;
  EXPECT_EQ(
      qstest::RunCommand("pdftoppm -r 72 -gray -singlefile " + qstest::ShellQuote(pdf) + " " + qstest::ShellQuote(pdf)),
      0);
  const std::string data = qstest::ReadWholeFile(pdf + ".pgm");
  int maxval = 0, used = 0;
  if (std::sscanf(data.c_str(), "P5 %d %d %d%n", &g.w, &g.h, &maxval, &used) != 3) return Gray{};
  const size_t at = (size_t)used + 1;
  if (g.w <= 0 || g.h <= 0 || data.size() < at + (size_t)g.w * g.h) return Gray{};
  g.px.assign(data.begin() + (long)at, data.begin() + (long)(at + (size_t)g.w * g.h));
  return g;
}

#ifndef _WIN32
// A face of the scripted system font list (natively).
inline PDESysScriptFace Face(const char *name, QSInt32 family, QSInt32 weight) {
  PDESysScriptFace f;
  std::memset(&f, 0, sizeof f);
  std::strncpy(f.face.faceName, name, 31);
  f.face.weight = weight;
  f.face.pitchAndFamily = 0x22;
  f.fontType = kPDETrueTypeFontType;
  f.family = family;
  f.metrics = {2300, 252, 1854, 434, 67, 1048, 4096, weight, 1, 2000};
  f.measurable = 1;
  for (int i = 0; i < 256; ++i) f.widths[i] = 1000;
  f.em = 2048;
  return f;
}
#endif

}  // namespace gltest

#endif
