// Builds small compact font sets for tests: one font, its Top DICT with
// the offsets filled in, strings, subroutines, charset, glyphs and Private
// DICT, laid out in file order.
#ifndef CFF_BUILDER_H
#define CFF_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace cfftest {

// Numbers and operators of DICT data and Type 2 charstrings.
inline std::string N(int v) {
  std::string s;
  if (v >= -107 && v <= 107) {
    s += static_cast<char>(v + 139);
  } else {
    s += '\x1c';
    s += static_cast<char>((v >> 8) & 255);
    s += static_cast<char>(v & 255);
  }
  return s;
}
inline std::string Int32(int32_t v) {  // DICT 5-byte integer
  std::string s = "\x1d";
  for (int i = 3; i >= 0; --i) s += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 255);
  return s;
}
inline std::string Fixed(int32_t v) {  // charstring 16.16 number
  std::string s = "\xff";
  for (int i = 3; i >= 0; --i) s += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 255);
  return s;
}
inline std::string O(int b) { return std::string(1, static_cast<char>(b)); }
inline std::string E(int b) { return std::string("\x0c") + static_cast<char>(b); }

inline std::string Index(const std::vector<std::string>& items) {
  std::string s;
  s += static_cast<char>(items.size() >> 8);
  s += static_cast<char>(items.size() & 255);
  if (items.empty()) return s;
  s += '\x04';
  uint32_t off = 1;
  auto put = [&s](uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 255);
  };
  put(off);
  for (const std::string& it : items) {
    off += static_cast<uint32_t>(it.size());
    put(off);
  }
  for (const std::string& it : items) s += it;
  return s;
}

struct CffFont {
  std::string name = "TestFont";
  std::string topEntries;  // Top DICT entries before the offsets
  std::vector<std::string> strings;
  std::vector<std::string> gsubrs;
  std::string charset;   // data with its format byte; empty: predefined 0
  std::string encoding;  // data with its format byte; empty: predefined 0
  std::vector<std::string> glyphs = {N(500) + O(14)};
  std::string privateEntries;
  std::vector<std::string> subrs;
  bool noCharStrings = false;

  std::string Build() const {
    const size_t kHeader = 4;
    std::string nameIndex = Index({name});
    std::string strIndex = Index(strings);
    std::string gsubrIndex = Index(gsubrs);
    std::string charStrings = Index(glyphs);
    std::string priv = privateEntries;
    size_t privSize = priv.size() + (subrs.empty() ? 0 : 6);
    // Top DICT size is fixed by the 5-byte integers of the offsets.
    size_t topSize =
        topEntries.size() + (charset.empty() ? 0 : 6) + (encoding.empty() ? 0 : 6) + (noCharStrings ? 0 : 6) + 11;
    std::string topProbe(topSize, 'x');
    size_t at = kHeader + nameIndex.size() + Index({topProbe}).size() + strIndex.size() + gsubrIndex.size();
    size_t charsetAt = at;
    at += charset.size();
    size_t encodingAt = at;
    at += encoding.size();
    size_t charStringsAt = at;
    at += charStrings.size();
    size_t privAt = at;
    std::string top = topEntries;
    if (!charset.empty()) top += Int32(static_cast<int32_t>(charsetAt)) + O(15);
    if (!encoding.empty()) top += Int32(static_cast<int32_t>(encodingAt)) + O(16);
    if (!noCharStrings) top += Int32(static_cast<int32_t>(charStringsAt)) + O(17);
    top += Int32(static_cast<int32_t>(privSize)) + Int32(static_cast<int32_t>(privAt)) + O(18);
    if (!subrs.empty()) priv += Int32(static_cast<int32_t>(privSize)) + O(19);
    std::string out = std::string("\x01\x00\x04\x04", 4) + nameIndex + Index({top}) + strIndex + gsubrIndex + charset +
                      encoding + charStrings + priv + Index(subrs);
    if (out.size() < 64) out.append(64 - out.size(), '\0');
    return out;
  }
};

}  // namespace cfftest

#endif
