// Helpers of glossen's tests on files: the pages the maker script writes,
// documents opened and closed with the caches that hold them, and the
// lines of a prepared content read back.
#ifndef GL_TEST_DOCS_H
#define GL_TEST_DOCS_H

#include <cstdio>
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

}  // namespace gltest

#endif
