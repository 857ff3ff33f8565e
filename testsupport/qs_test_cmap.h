// An independent reading of CMap text: the entries of its range operators
// found by splitting the text into words, sharing nothing with the
// tokenizers of the program. Each entry is one line:
//   83 <lo> <hi>               code-space range
//   79 <lo> <hi> cid           cidrange       80 <code> cid   cidchar
//   82 <lo> <hi> cid           notdefrange    81 <code> cid   notdefchar
//   89 <lo> <hi> dest          bfrange        91 <code> dest  bfchar
//   88 n                       usefont
// Codes are lower-case hex of their own length; a hexadecimal destination
// is written <digits>bytes:value (value: its last four bytes).
#ifndef QS_TEST_CMAP_H
#define QS_TEST_CMAP_H

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace qstest {

inline std::string CMapHex(unsigned long v, int bytes) {
  char b[32];
  std::snprintf(b, sizeof b, "<%0*lx>", bytes * 2 > 16 ? 16 : bytes * 2, v);
  return b;
}

inline std::string CMapWordReading(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('%'));
    // Strings written without space between them ("<00><ff>") are words each.
    for (size_t at = line.find("><"); at != std::string::npos; at = line.find("><", at + 2)) line.insert(at + 1, " ");
    std::istringstream ws(line);
    for (std::string w; ws >> w;) words.push_back(w);
  }
  auto code = [](const std::string &w) {
    std::string digits = w.substr(1, w.size() - 2);
    return CMapHex(std::stoul(digits, nullptr, 16), (int)digits.size() / 2);
  };
  auto dest = [](const std::string &w) {
    if (w[0] != '<') return w;
    std::string digits = w.substr(1, w.size() - 2);
    std::string last = digits.size() > 8 ? digits.substr(digits.size() - 8) : digits;
    return w + std::to_string(digits.size() / 2) + ":" + std::to_string(std::stoul(last, nullptr, 16));
  };
  std::string out;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string &op = words[i + 1];
    if (op.rfind("begin", 0) != 0 && op != "usefont") continue;
    int n = std::atoi(words[i].c_str());
    size_t j = i + 2;
    if (op == "usefont") {
      out += "88 " + words[i] + "\n";
    } else if (op == "begincodespacerange") {
      for (int k = 0; k < n; ++k, j += 2) out += "83 " + code(words[j]) + " " + code(words[j + 1]) + "\n";
    } else if (op == "begincidrange" || op == "beginnotdefrange" || op == "beginbfrange") {
      const char *slot = op == "begincidrange" ? "79 " : op == "beginnotdefrange" ? "82 " : "89 ";
      for (int k = 0; k < n; ++k, j += 3)
        out += slot + code(words[j]) + " " + code(words[j + 1]) + " " +
               (slot[0] == '8' && slot[1] == '9' ? dest(words[j + 2]) : words[j + 2]) + "\n";
    } else if (op == "begincidchar" || op == "beginnotdefchar" || op == "beginbfchar") {
      const char *slot = op == "begincidchar" ? "80 " : op == "beginnotdefchar" ? "81 " : "91 ";
      for (int k = 0; k < n; ++k, j += 2)
        out += slot + code(words[j]) + " " + (slot[0] == '9' ? dest(words[j + 1]) : words[j + 1]) + "\n";
    }
  }
  return out;
}

}  // namespace qstest

#endif
