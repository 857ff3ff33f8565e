/*
 * Builds small PDF files as byte strings and makes damaged copies of them. Offsets are recorded
 * while the objects are appended, and the cross-reference table is then written from them, so the
 * objects must come first. The build keeps its bytes, count and offsets in members, and the next
 * build replaces them.
 */
#include "qs_test_pdf.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace qstest {

int PdfBuilder::Add(const std::string &body) {
  int next = 1;
  for (const Obj &o : objs) next = std::max(next, o.number + 1);
  Add(next, body);
  return next;
}

std::string PdfBuilder::Build(const std::vector<std::pair<int, std::string>> &overrides) const {
  bytes = prefix.empty() ? "%PDF-" + version + "\n" : prefix;
  if (binaryComment) bytes += "%\xE2\xE3\xCF\xD3\n";
  int maxNum = 0;
  for (const Obj &o : objs) maxNum = std::max(maxNum, o.number);
  count = size ? size : maxNum + 1;
  // Sized for the highest object too, as a set size may be smaller than that. The value -1 marks a
  // number with no object.
  offsets.assign((size_t)std::max(count, maxNum + 1), -1);
  for (const Obj &o : objs) {
    offsets[(size_t)o.number] = (long)bytes.size();
    bytes += std::to_string(o.number) + " " + std::to_string(o.gen) + " obj\n" + o.body + "\nendobj\n";
  }
  const long xref = (long)bytes.size();
  bytes += "xref\n0 " + std::to_string(count) + "\n";
  firstEntryPos = (int)bytes.size();
  for (int n = 0; n < count; ++n) {
    std::string line;
    int gen = 0;
    for (const Obj &o : objs)
      if (o.number == n) gen = o.gen;
    if (n == 0) {
      line = "0000000000 65535 f\r\n";
    } else if (offsets[(size_t)n] < 0) {
      line = "0000000000 00001 f\r\n";
    } else {
      char buf[32];
      // Ten digits, a space, five digits, a space, n and the line end make 20 bytes, the fixed
      // length that lets a reader find an entry by its number.
      snprintf(buf, sizeof buf, "%010ld %05d n\r\n", offsets[(size_t)n], gen);
      line = buf;
    }
    for (const auto &ov : overrides)
      if (ov.first == n) line = ov.second;
    bytes += line;
  }
  bytes += "trailer\n<< /Size " + std::to_string(count);
  if (root) bytes += " /Root " + std::to_string(root) + " 0 R";
  if (!trailerExtra.empty()) bytes += " " + trailerExtra;
  bytes += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return bytes;
}

std::string DamagedCopy(const std::string &bytes, unsigned seed) {
  std::string damaged = bytes;
  if (damaged.size() <= 10) return damaged;
  std::mt19937 random(seed);
  // The first 10 bytes, where the header starts, are spared. The same seed gives the same damage.
  for (int i = 0; i < 12; ++i) damaged[10 + random() % (damaged.size() - 10)] = static_cast<char>(random());
  return damaged;
}

}  // namespace qstest
