// Writes small PDF files for tests: the header, the objects, one
// cross-reference section and the trailer, with offsets computed here so
// that a test spells out only the fault it shows.
#ifndef QS_TEST_PDF_H
#define QS_TEST_PDF_H

#include <string>
#include <utility>
#include <vector>

namespace qstest {

struct PdfBuilder {
  struct Obj {
    int number;
    int gen;
    std::string body;
  };
  std::vector<Obj> objs;
  // The header line; "%PDF-" + version + "\n" when empty.
  std::string prefix;
  std::string version = "1.4";
  // Adds the comment of binary bytes after the header line.
  bool binaryComment = false;
  int size = 0;              // /Size: 0 for the highest number + 1
  int root = 0;              // /Root n 0 R when not 0
  std::string trailerExtra;  // further trailer entries

  // Adds an object under the given number.
  PdfBuilder &Add(int number, const std::string &body, int gen = 0) {
    objs.push_back({number, gen, body});
    return *this;
  }
  // Adds an object under the number after the highest so far; answers it.
  int Add(const std::string &body);

  // The file. Numbers without an object get free entry lines; an override
  // replaces a number's entry line (its 20 bytes, line end included).
  std::string Build(const std::vector<std::pair<int, std::string>> &overrides = {}) const;

  // Where the last Build put things.
  mutable std::string bytes;
  mutable std::vector<long> offsets;  // by object number, -1 when absent
  mutable int firstEntryPos = 0;      // the first entry line
  mutable int count = 0;              // entry lines (the /Size written)
};

// A copy of a file with 12 bytes past its header changed at places drawn
// from the seed: readers of real files must repair it, fail cleanly, or
// draw what it holds, never crash. Files of 10 bytes or fewer stay as
// they are.
std::string DamagedCopy(const std::string &bytes, unsigned seed);

}  // namespace qstest

#endif
