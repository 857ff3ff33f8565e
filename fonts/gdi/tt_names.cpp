// The names, weight and style bits of a TrueType file, read from its head,
// OS/2 and name tables. Every offset and length comes from the file, so
// each read is checked and a bad one only leaves the value unfound.
#include "pd_gdifont.h"

#include <cstdio>
#include <cstring>

namespace {

// TTReadNames empties the caller's outputs, opens the file and walks at most 40 directory entries,
// using the first head, OS/2 and name table it meets. ReadNameTable then fills the three name
// buffers, wrapped as Out, from the Windows US English records, or from the Macintosh ones if
// those gave no name at all. File does the reading and reports short reads by their count, so the
// callers compare counts before they use the bytes.
constexpr int kMaxTables = 40;
// Room for 32 two-byte characters; longer Windows names are cut there, which also keeps them
// within the narrow buffer.
constexpr int kMaxUtf16Bytes = 64;

QSUns32 Be16(const unsigned char *p) { return (QSUns32)p[0] << 8 | p[1]; }
QSUns32 Be32(const unsigned char *p) { return Be16(p) << 16 | Be16(p + 2); }

// Owns the stream, so copying is barred: two destructors would close it twice. Open must be true
// before ReadAt is called.
class File {
 public:
  explicit File(const char *path) : f_(path ? std::fopen(path, "rb") : nullptr) {}
  ~File() {
    if (f_) std::fclose(f_);
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  bool Open() const { return f_ != nullptr; }
  // Reads up to n bytes at the offset; answers how many came.
  size_t ReadAt(QSUns32 offset, void *out, size_t n) {
    if (std::fseek(f_, (long)offset, SEEK_SET) != 0) return 0;
    return std::fread(out, 1, n, f_);
  }

 private:
  std::FILE *f_;
};

struct Out {
  char *buf;
  QSInt32 size;
  // A missing buffer counts as empty, so it never holds back the second pass over the records.
  bool Empty() const { return !buf || size <= 0 || buf[0] == 0; }
  void Clear() {
    if (buf && size > 0) buf[0] = 0;
  }
  // The characters cut to the buffer, terminator included.
  void Set(const char *s, size_t n) {
    if (!buf || size <= 0) return;
    // One byte is kept for the terminator: with size 8, ten characters become seven.
    if (n > (size_t)size - 1) n = (size_t)size - 1;
    std::memcpy(buf, s, n);
    buf[n] = 0;
  }
};

struct NameTable {
  QSUns32 offset, length;
};

// The string of a name record, or false when it lies outside the table or
// the file.
bool ReadString(File &f, const NameTable &t, QSUns32 storage, QSUns32 at, QSUns32 len, size_t cap, unsigned char *out,
                size_t *got) {
  // Summed in 64 bits so that large offsets cannot wrap around and pass the range test.
  const unsigned long long start = (unsigned long long)storage + at;
  if (start > t.length) return false;
  const unsigned long long room = t.length - start;
  size_t n = len < cap ? len : cap;
  // A string that runs past the table is shortened, not refused: in a table of 100 bytes, a start
  // of 90 and a length of 20 give 10 bytes.
  if (n > room) n = (size_t)room;
  *got = f.ReadAt((QSUns32)(t.offset + start), out, n);
  return true;
}

void ReadNameTable(File &f, const NameTable &t, Out names[3]) {
  unsigned char head[6];
  if (t.length < 6 || f.ReadAt(t.offset, head, 6) != 6) return;
  QSUns32 count = Be16(head + 2);
  const QSUns32 storage = Be16(head + 4);
  // The record count is held to what the table can contain: 42 bytes leave 36 after the header, or
  // 3 records.
  const QSUns32 fit = (t.length - 6) / 12;
  if (count > fit) count = fit;
  auto slot = [](QSUns32 id) { return id == 1 ? 0 : id == 2 ? 1 : id == 4 ? 2 : -1; };

  for (QSUns32 i = 0; i < count; ++i) {
    unsigned char r[12];
    if (f.ReadAt(t.offset + 6 + 12 * i, r, 12) != 12) return;
    if (Be16(r) != 3 || Be16(r + 4) != 0x0409) continue;
    const int s = slot(Be16(r + 6));
    if (s < 0) continue;
    unsigned char raw[kMaxUtf16Bytes];
    size_t got = 0;
    // A later record with the same id replaces the earlier one, and leaves the name empty if its
    // string cannot be used.
    names[s].Clear();
    if (!ReadString(f, t, storage, Be16(r + 10), Be16(r + 8), sizeof raw, raw, &got)) continue;
    char narrow[kMaxUtf16Bytes / 2];
    size_t n = 0;
    bool latin = true;
    // An odd last byte is ignored. One character with a non-zero high byte rejects the whole name,
    // as it does not fit in a single byte.
    for (size_t k = 0; k + 1 < got; k += 2) {
      if (raw[k] != 0) {
        latin = false;
        break;
      }
      narrow[n++] = (char)raw[k + 1];
    }
    if (latin) names[s].Set(narrow, n);
  }
  // One name found is enough to skip the fallback, so the two platforms are not mixed.
  if (!names[0].Empty() || !names[1].Empty() || !names[2].Empty()) return;

  bool filled[3] = {false, false, false};
  for (QSUns32 i = 0; i < count; ++i) {
    unsigned char r[12];
    if (f.ReadAt(t.offset + 6 + 12 * i, r, 12) != 12) return;
    if (Be16(r) != 1 || Be16(r + 4) != 0) continue;
    const int s = slot(Be16(r + 6));
    if (s < 0 || filled[s] || !names[s].buf || names[s].size <= 0) continue;
    // Set before the read, so here the first record of an id decides, even if its string turns out
    // to be unreadable.
    filled[s] = true;
    unsigned char raw[256];
    size_t got = 0;
    const size_t cap = (size_t)names[s].size - 1 < sizeof raw ? (size_t)names[s].size - 1 : sizeof raw;
    if (ReadString(f, t, storage, Be16(r + 10), Be16(r + 8), cap, raw, &got))
      names[s].Set(reinterpret_cast<const char *>(raw), got);
  }
}

}  // namespace

// Answers 0 only if the file cannot be opened. A damaged file still gives 1, with empty names,
// weight -1 and style 0 for whatever was not found.
extern "C" QSInt32 TTReadNames(const char *path, char *family, QSInt32 familySize, char *style, QSInt32 styleSize,
                               char *full, QSInt32 fullSize, QSInt32 *outWeight, QSInt32 *outMacStyle) {
  Out names[3] = {{family, familySize}, {style, styleSize}, {full, fullSize}};
  for (Out &o : names) o.Clear();
  if (outWeight) *outWeight = -1;
  if (outMacStyle) *outMacStyle = 0;
  File f(path);
  if (!f.Open()) return 0;

  unsigned char offsets[12];
  if (f.ReadAt(0, offsets, 12) != 12) return 1;
  const QSUns32 tables = Be16(offsets + 4);
  bool seenHead = false, seenOS2 = false, seenName = false;
  for (QSUns32 i = 0; i < tables && i < (QSUns32)kMaxTables; ++i) {
    if (seenHead && seenOS2 && seenName) break;
    unsigned char e[16];
    if (f.ReadAt(12 + 16 * i, e, 16) != 16) break;
    const QSUns32 offset = Be32(e + 8), length = Be32(e + 12);
    if (!seenHead && std::memcmp(e, "head", 4) == 0) {
      // Marked before the length check, so a later entry with the same tag is not tried when this
      // one is too short.
      seenHead = true;
      unsigned char h[56];
      if (length >= 46 && f.ReadAt(offset, h, 46) == 46 && outMacStyle) *outMacStyle = (QSInt32)Be16(h + 44);
    } else if (!seenOS2 && std::memcmp(e, "OS/2", 4) == 0) {
      seenOS2 = true;
      unsigned char o[6];
      if (length >= 6 && f.ReadAt(offset, o, 6) == 6 && outWeight) *outWeight = (QSInt32)Be16(o + 4);
    } else if (!seenName && std::memcmp(e, "name", 4) == 0) {
      seenName = true;
      ReadNameTable(f, NameTable{offset, length}, names);
    }
  }
  return 1;
}
