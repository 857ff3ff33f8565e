// Documents and streams as the plug-ins' tests read them back.
#ifndef QS_TEST_DOCS_H
#define QS_TEST_DOCS_H

#include <string>

#include "pd_doc.h"
#include "qs_filesys.h"
#include "qs_stream.h"

namespace qstest {

// What is left of s, read to its end; s is closed.
inline std::string ReadAll(QSStream s) {
  std::string out;
  char buffer[4096];
  QSInt32 n;
  while ((n = QSStreamRead(buffer, 1, sizeof buffer, s)) > 0) out.append(buffer, (size_t)n);
  QSStreamClose(s);
  return out;
}

// The document in file, opened; null when it did not open.
inline PDDoc OpenDocument(const std::string &file) {
  QSPathName p = QSPathFromCString(file.c_str());
  PDDoc doc = PDDocOpen(p, nullptr, nullptr, 0);
  QSFileSysReleasePath(nullptr, p);
  return doc;
}

}  // namespace qstest

#endif
