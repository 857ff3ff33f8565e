// Small PDF files for the plug-ins' tests, written from their objects.
#ifndef QS_TEST_PDF_H
#define QS_TEST_PDF_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace qstest {

// The PDF file of the objects (numbered from 1; object 1 the catalog),
// after the header, with its cross-reference table.
inline std::string PdfOfObjects(const std::vector<std::string> &objects, const std::string &header = "%PDF-1.4\n") {
  std::string out = header;
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A stream object: the dictionary's other entries, then the data.
inline std::string StreamObject(const std::string &dict, const std::string &data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The PDF manual at path as a file to read: itself, or its unpacked copy in
// dir (as name) when it is gzipped; empty when this machine lacks it.
inline std::string ManualToRead(const TempFolder &dir, const std::string &path, const std::string &name) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  std::fclose(f);
  if (path.size() <= 3 || path.compare(path.size() - 3, 3, ".gz") != 0) return path;
  int status = -1;
  const std::string plain = dir.Write(name, CommandOutput("zcat " + ShellQuote(path), &status));
  EXPECT_EQ(status, 0) << "zcat " << path;
  return plain;
}

}  // namespace qstest

#endif
