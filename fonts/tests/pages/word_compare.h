// Words of ours beside pdftotext's, brought to one form: ours from the
// host code page (Windows ANSI) into UTF-8; on both sides ligature
// characters spelt out, curly quotes made straight, and words cut at
// every punctuation mark, hyphens and dashes included. What is compared
// is the letters and digits and where spaces fall between them, as
// multisets, by their F1 score. Shared by the pages of real files and
// the one-page text cases.
#ifndef WORD_COMPARE_H
#define WORD_COMPARE_H

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace wordcompare {

// Windows ANSI to UTF-8.
inline std::string FromHost(const std::string &s) {
  static const char16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                   0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
  std::string out;
  for (unsigned char c : s) {
    const unsigned u = c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
    if (u < 0x80) {
      out += (char)u;
    } else if (u < 0x800) {
      out += (char)(0xC0 | (u >> 6)), out += (char)(0x80 | (u & 0x3F));
    } else {
      out += (char)(0xE0 | (u >> 12)), out += (char)(0x80 | ((u >> 6) & 0x3F)), out += (char)(0x80 | (u & 0x3F));
    }
  }
  return out;
}

inline void Replace(std::string &s, const std::string &from, const std::string &to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// One word of either side in the compared form: zero or more tokens.
inline void Normalize(std::string w, std::map<std::string, int> *bag) {
  const std::pair<const char *, const char *> kSpell[] = {
      {"\xEF\xAC\x80", "ff"},  {"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}, {"\xEF\xAC\x83", "ffi"},
      {"\xEF\xAC\x84", "ffl"}, {"\xE2\x80\x98", "'"},  {"\xE2\x80\x99", "'"},  {"\xE2\x80\x9C", "\""},
      {"\xE2\x80\x9D", "\""},  {"\xE2\x80\x90", "-"},  {"\xE2\x80\x93", "-"},  {"\xE2\x80\x94", "-"},
      {"\xC2\xAD", "-"},       {"\xE2\x88\x92", "-"},  {"\xC2\xA0", " "}};
  for (const auto &[from, to] : kSpell) Replace(w, from, to);
  for (char &c : w)
    if ((unsigned char)c < 0x80 && !std::isalnum((unsigned char)c)) c = ' ';
  std::istringstream in(w);
  for (std::string t; in >> t;) ++(*bag)[t];
}

inline double F1(const std::map<std::string, int> &ours, const std::map<std::string, int> &theirs, int *nOurs,
                 int *nTheirs) {
  int common = 0, a = 0, b = 0;
  for (const auto &[w, n] : ours) {
    a += n;
    auto it = theirs.find(w);
    if (it != theirs.end()) common += std::min(n, it->second);
  }
  for (const auto &[w, n] : theirs) b += n;
  *nOurs = a, *nTheirs = b;
  return a + b == 0 ? 1.0 : 2.0 * common / (a + b);
}

}  // namespace wordcompare

#endif
