// Feature probes of the maker's PostScript driver: its printer file is
// found through WIN.INI and ENUM.EBF and searched for a feature word.
#include "print_job.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kChunk = 4096;
constexpr QSInt32 kPathMax = 260;

const char *const kWords[] = {"PSPerformance", "WaterMarks", "LayoutNup"};

bool SameLetters(const char *a, const char *b) {
  for (;; ++a, ++b) {
    const char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a + 32) : *a;
    const char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b + 32) : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

bool SeekTo(FILE *f, int64_t offset) { return offset >= 0 && std::fseek(f, (long)offset, SEEK_SET) == 0; }

size_t ReadAt(FILE *f, int64_t offset, void *out, size_t count) {
  if (!SeekTo(f, offset)) return 0;
  return std::fread(out, 1, count, f);
}

bool ReadDisplacement(FILE *f, int64_t word, QSInt32 *d) {
  uint8_t b[2];
  if (ReadAt(f, word - 11, b, 2) != 2) return false;
  *d = b[0] | (b[1] << 8);
  return true;
}

std::string Profile(const PrintProfileProcs *p, const char *file, const std::string &section, const char *key) {
  char buf[kPathMax + 1] = {};
  const QSInt32 n = p->getString(file, section.c_str(), key, buf, sizeof buf, p->data);
  if (n <= 0) return {};
  buf[std::min<QSInt32>(n, kPathMax)] = 0;
  return buf;
}

}  // namespace

int64_t PrintFindWordInFile(FILE *f, const char *word) {
  const size_t len = word ? std::strlen(word) : 0;
  if (!f || len == 0 || len >= kChunk || !SeekTo(f, 0)) return -1;
  // Each chunk is searched together with the tail of the one before it, so
  // that a word across the boundary is found and a near match before it
  // does not hide a later true match.
  std::vector<char> buf(len - 1 + kChunk);
  size_t kept = 0;   // bytes carried from the previous chunk
  int64_t base = 0;  // file offset of buf[0]
  for (;;) {
    const size_t got = std::fread(buf.data() + kept, 1, kChunk, f);
    const size_t have = kept + got;
    for (size_t i = 0; i + len <= have; ++i)
      if (buf[i] == word[0] && std::memcmp(buf.data() + i, word, len) == 0) return base + (int64_t)i;
    if (got < kChunk) return -1;
    const size_t tail = std::min(have, len - 1);
    std::memmove(buf.data(), buf.data() + have - tail, tail);
    base += (int64_t)(have - tail);
    kept = tail;
  }
}

QSBool PrintReadFeatureValue(FILE *f, QSInt32 feature, int64_t p, QSInt32 *value) {
  switch (feature) {
    case PrintProbePerformance: {
      // A word at the start of the file has no byte before it.
      uint8_t b = 0;
      if (p < 1 || ReadAt(f, p - 1, &b, 1) != 1) return 0;
      *value = b;
      return 1;
    }
    case PrintProbeWaterMarks: {
      char name[32] = {};
      QSInt32 d = 0;
      if (ReadDisplacement(f, p, &d)) (void)ReadAt(f, (p + d + 27) % 65536, name, 31);
      name[31] = 0;
      *value = name[0] != 0;
      return 1;
    }
    case PrintProbeLayoutNup: {
      QSInt32 d = 0;
      uint8_t b = 0;
      if (!ReadDisplacement(f, p, &d) || ReadAt(f, (p + d + 44) % 65536, &b, 1) != 1) return 0;
      *value = b != 0xF7;
      return 1;
    }
    default: return 0;
  }
}

QSBool PrintProbePrinterFile(const PrintProfileProcs *profile, const char *driver, const char *device, const char *port,
                             QSInt32 feature, QSInt32 *value) {
  if (!profile || !profile->getString || !driver || !SameLetters(driver, "orvaneps")) return 0;
  if (feature < PrintProbePerformance || feature > PrintProbeLayoutNup) return 0;
  const std::string section = std::string(device ? device : "") + "," + (port ? port : "");
  const std::string printer = Profile(profile, nullptr, section, "PrinterName");
  if (printer.empty()) return 0;
  char dir[kPathMax + 1] = {};
  if (!profile->getWindowsDir || profile->getWindowsDir(dir, kPathMax, profile->data) <= 0) return 0;
  dir[kPathMax] = 0;
  std::string enumFile = dir;
  if (enumFile.empty() || enumFile.back() != '\\') enumFile += '\\';
  enumFile += "ENUM.EBF";
  const std::string path = Profile(profile, enumFile.c_str(), printer, "Description");
  if (path.empty()) return 0;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  const int64_t at = PrintFindWordInFile(f, kWords[feature]);
  QSInt32 v = 0;
  const QSBool ok = at >= 0 && PrintReadFeatureValue(f, feature, at, &v);
  std::fclose(f);
  if (ok) *value = v;
  return ok;
}
