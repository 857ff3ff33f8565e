// Adds the name, OS/2, post and cmap tables a TrueType subset may lack, so
// that the system can list it. Offsets and lengths come from strangers' files:
// every table must lie within the data before anything is read from it.
#include "tt_rebuild.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr size_t kMaxFile = 64u << 20;
constexpr QSUns32 kMaxTables = 64;

QSUns32 Be16(const unsigned char *p) { return (QSUns32)p[0] << 8 | p[1]; }
QSUns32 Be32(const unsigned char *p) { return Be16(p) << 16 | Be16(p + 2); }
QSInt32 S16(const unsigned char *p) { return (QSInt32)(QSInt16)Be16(p); }

QSUns32 Tag(const char *t) { return Be32(reinterpret_cast<const unsigned char *>(t)); }

struct Writer {
  std::vector<unsigned char> b;
  void U16(QSUns32 v) {
    b.push_back((unsigned char)(v >> 8));
    b.push_back((unsigned char)v);
  }
  void S16(QSInt32 v) { U16((QSUns32)v & 0xFFFF); }
  void U32(QSUns32 v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  void Bytes(const void *p, size_t n) {
    const auto *c = static_cast<const unsigned char *>(p);
    b.insert(b.end(), c, c + n);
  }
};

// Bytes of a table: in the caller's data, or in a table made here.
struct Span {
  const unsigned char *p = nullptr;
  size_t n = 0;
  size_t size() const { return n; }
  const unsigned char *data() const { return p; }
  const unsigned char &operator[](size_t i) const { return p[i]; }
};

struct Table {
  QSUns32 tag;
  Span data;
};

size_t Padded(size_t n) { return (n + 3) & ~(size_t)3; }

// The tables of the directory; false unless it is sound: 1 to kMaxTables
// tables of distinct tags, each within the data after the directory, no
// two sharing a byte (an empty table takes no room). So the tables add up
// to less than the data, and no output can grow past it but by what the
// rebuild adds.
bool ReadTables(const unsigned char *d, size_t size, std::vector<Table> *tables) {
  if (size < 12) return false;
  const QSUns32 version = Be32(d);
  if (version != 0x00010000 && version != Tag("true")) return false;
  const QSUns32 count = Be16(d + 4);
  const size_t directoryEnd = 12 + 16 * (size_t)count;
  if (count == 0 || count > kMaxTables || directoryEnd > size) return false;
  for (QSUns32 i = 0; i < count; ++i) {
    const unsigned char *e = d + 12 + 16 * i;
    const QSUns32 tag = Be32(e), offset = Be32(e + 8), length = Be32(e + 12);
    if (offset > size || length > size - offset) return false;
    if (length && offset < directoryEnd) return false;
    for (const Table &t : *tables)
      if (t.tag == tag) return false;
    tables->push_back(Table{tag, Span{d + offset, length}});
  }
  std::vector<Span> placed;
  for (const Table &t : *tables)
    if (t.data.n) placed.push_back(t.data);
  std::sort(placed.begin(), placed.end(), [](const Span &a, const Span &b) { return a.p < b.p; });
  for (size_t i = 1; i < placed.size(); ++i)
    if (placed[i].p < placed[i - 1].p + placed[i - 1].n) return false;
  return true;
}

const Table *Find(const std::vector<Table> &tables, const char *tag) {
  for (const Table &t : tables)
    if (t.tag == Tag(tag)) return &t;
  return nullptr;
}

// Whether a name table has a family or full name GDI can list it under.
bool NameUsable(const Span &n) {
  if (n.size() < 6) return false;
  const QSUns32 count = Be16(&n[2]), storage = Be16(&n[4]);
  for (QSUns32 i = 0; i < count && 6 + 12 * (size_t)(i + 1) <= n.size(); ++i) {
    const unsigned char *r = &n[6 + 12 * i];
    const QSUns32 platform = Be16(r), id = Be16(r + 6), len = Be16(r + 8), at = Be16(r + 10);
    if ((platform == 3 || platform == 1) && (id == 1 || id == 4) && len > 0 && (size_t)storage + at + len <= n.size())
      return true;
  }
  return false;
}

// What the cmap says: whether it is a symbol font's (3,0) and the first and
// last codes of its first Windows format 4 subtable.
struct CmapFacts {
  bool symbol = false;
  QSUns32 first = 0x20, last = 0xFF;
};

CmapFacts ReadCmap(const Table *cmap) {
  CmapFacts f;
  if (!cmap || cmap->data.size() < 4) return f;
  const auto &c = cmap->data;
  const QSUns32 count = Be16(&c[2]);
  bool unicode = false;
  size_t format4 = 0;
  for (QSUns32 i = 0; i < count && 4 + 8 * (size_t)(i + 1) <= c.size(); ++i) {
    const unsigned char *r = &c[4 + 8 * i];
    if (Be16(r) != 3) continue;
    if (Be16(r + 2) == 0) f.symbol = true;
    if (Be16(r + 2) == 1) unicode = true;
    const QSUns32 at = Be32(r + 4);
    if (!format4 && at < c.size() && c.size() - at >= 14 && Be16(&c[at]) == 4) format4 = at;
  }
  if (unicode) f.symbol = false;
  if (!format4) return f;
  const QSUns32 segs = Be16(&c[format4 + 6]) / 2;
  const size_t ends = format4 + 14, starts = ends + 2 * (size_t)segs + 2;
  if (segs == 0 || starts + 2 * (size_t)segs > c.size()) return f;
  QSUns32 first = 0xFFFF, last = 0;
  for (QSUns32 s = 0; s < segs; ++s) {
    const QSUns32 end = Be16(&c[ends + 2 * s]), start = Be16(&c[starts + 2 * s]);
    if (start == 0xFFFF || start > end) continue;
    first = std::min(first, start);
    last = std::max(last, end);
  }
  if (first <= last) {
    f.first = first;
    f.last = last;
  }
  return f;
}

std::vector<unsigned char> MakeName(const std::string &family, const std::string &style, bool symbol) {
  const std::string full = style == "Regular" ? family : family + " " + style;
  std::string ps = family;
  if (style != "Regular") {
    ps += "-";
    for (char ch : style)
      if (ch != ' ') ps += ch;
  }
  const std::pair<QSUns32, std::string> names[] = {{1, family}, {2, style}, {3, ps}, {4, full}, {6, ps}};
  Writer strings, records;
  // Macintosh Roman records, then Windows ones, each in name order.
  for (int windows = 0; windows < 2; ++windows)
    for (const auto &[id, text] : names) {
      const size_t at = strings.b.size();
      for (char ch : text) {
        if (windows) strings.b.push_back(0);
        strings.b.push_back((unsigned char)ch);
      }
      records.U16(windows ? 3 : 1);
      records.U16(windows ? (symbol ? 0 : 1) : 0);
      records.U16(windows ? 0x0409 : 0);
      records.U16(id);
      records.U16((QSUns32)(strings.b.size() - at));
      records.U16((QSUns32)at);
    }
  Writer n;
  n.U16(0);
  n.U16(10);
  n.U16(6 + 12 * 10);
  n.Bytes(records.b.data(), records.b.size());
  n.Bytes(strings.b.data(), strings.b.size());
  return n.b;
}

std::vector<unsigned char> MakeOS2(const Table &head, const Table &hhea, const Table *hmtx, const CmapFacts &cmap) {
  const QSInt32 em = std::max<QSInt32>(16, (QSInt32)Be16(&head.data[18]));
  const QSInt32 yMin = S16(&head.data[38]), yMax = S16(&head.data[42]);
  const QSUns32 macStyle = Be16(&head.data[44]);
  const QSInt32 ascender = S16(&hhea.data[4]), descender = S16(&hhea.data[6]), gap = S16(&hhea.data[8]);
  // The average of the advances that are not zero.
  QSInt32 average = (QSInt32)Be16(&hhea.data[10]) / 2;
  const QSUns32 metrics = Be16(&hhea.data[34]);
  if (hmtx) {
    long long sum = 0, n = 0;
    for (QSUns32 i = 0; i < metrics && 4 * (size_t)(i + 1) <= hmtx->data.size(); ++i) {
      const QSUns32 a = Be16(&hmtx->data[4 * i]);
      if (a) sum += a, ++n;
    }
    if (n) average = (QSInt32)(sum / n);
  }
  const bool bold = macStyle & 1, italic = macStyle & 2;
  Writer o;
  o.U16(4);
  o.S16(average);
  o.U16(bold ? 700 : 400);
  o.U16(5);                                                                     // medium width
  o.U16(0);                                                                     // installable
  o.S16(em * 65 / 100), o.S16(em * 60 / 100), o.S16(0), o.S16(em * 75 / 1000);  // subscript
  o.S16(em * 65 / 100), o.S16(em * 60 / 100), o.S16(0), o.S16(em * 35 / 100);   // superscript
  o.S16(em * 5 / 100), o.S16(em * 25 / 100);                                    // strikeout
  o.S16(0);                                                                     // family class
  const unsigned char panose[10] = {};
  o.Bytes(panose, sizeof panose);
  o.U32(cmap.symbol ? 0 : 1), o.U32(0), o.U32(0), o.U32(0);  // Basic Latin
  o.Bytes("NONE", 4);
  o.U16((italic ? 0x01 : 0) | (bold ? 0x20 : 0) | (!bold && !italic ? 0x40 : 0));
  o.U16(cmap.first), o.U16(cmap.last);
  o.S16(ascender), o.S16(descender), o.S16(gap);
  o.U16((QSUns32)std::max<QSInt32>(0, std::max(ascender, yMax)));
  o.U16((QSUns32)std::max<QSInt32>(0, std::max(-descender, -yMin)));
  o.U32(cmap.symbol ? 0x80000000u : 1u), o.U32(0);  // symbol or Latin 1 code page
  o.S16(em / 2), o.S16(em * 7 / 10);                // x height, cap height
  o.U16(0), o.U16(0x20), o.U16(1);                  // default and break characters, context
  return o.b;
}

// A symbol font's cmap that maps no code: for programs shown by glyph
// number only (the CID subsets of composite fonts have no cmap).
std::vector<unsigned char> MakeCmap() {
  Writer c;
  c.U16(0), c.U16(1);                      // version, one subtable
  c.U16(3), c.U16(0), c.U32(12);           // Windows symbol
  c.U16(4), c.U16(24), c.U16(0);           // format 4, length, language
  c.U16(2), c.U16(2), c.U16(0), c.U16(0);  // one segment
  c.U16(0xFFFF), c.U16(0), c.U16(0xFFFF), c.U16(1), c.U16(0);
  return c.b;
}

std::vector<unsigned char> MakePost(const Table &head) {
  const QSInt32 em = (QSInt32)Be16(&head.data[18]);
  Writer p;
  p.U32(0x00030000);
  p.U32(0);  // italic angle
  p.S16(-em / 10), p.S16(em / 20);
  for (int i = 0; i < 5; ++i) p.U32(0);
  return p.b;
}

QSUns32 Checksum(const unsigned char *p, size_t n) {
  QSUns32 sum = 0;
  for (size_t i = 0; i < n; i += 4) {
    unsigned char w[4] = {};
    std::memcpy(w, p + i, std::min<size_t>(4, n - i));
    sum += Be32(w);
  }
  return sum;
}

// The program of `tables` in tag order, with its directory, checksums and
// head's checksum adjustment.
std::vector<unsigned char> Assemble(std::vector<Table> &tables, size_t total) {
  std::sort(tables.begin(), tables.end(), [](const Table &a, const Table &b) { return a.tag < b.tag; });
  const QSUns32 n = (QSUns32)tables.size();
  QSUns32 power = 1, log2 = 0;
  while (power * 2 <= n) power *= 2, ++log2;
  Writer w;
  w.b.reserve(total);
  w.U32(0x00010000);
  w.U16(n), w.U16(power * 16), w.U16(log2), w.U16(n * 16 - power * 16);
  size_t offset = 12 + 16 * (size_t)n;
  for (const Table &t : tables) {
    w.U32(t.tag), w.U32(0), w.U32((QSUns32)offset), w.U32((QSUns32)t.data.size());
    offset += Padded(t.data.size());
  }
  size_t headAt = 0;
  for (const Table &t : tables) {
    if (t.tag == Tag("head")) headAt = w.b.size();
    w.Bytes(t.data.data(), t.data.size());
    w.b.resize(Padded(w.b.size()), 0);
  }
  std::memset(&w.b[headAt + 8], 0, 4);
  for (QSUns32 i = 0; i < n; ++i) {
    unsigned char *e = &w.b[12 + 16 * (size_t)i];
    const QSUns32 sum = Checksum(w.b.data() + Be32(e + 8), tables[i].data.size());
    for (int k = 0; k < 4; ++k) e[4 + k] = (unsigned char)(sum >> (24 - 8 * k));
  }
  const QSUns32 adjust = 0xB1B0AFBAu - Checksum(w.b.data(), w.b.size());
  for (int i = 0; i < 4; ++i) w.b[headAt + 8 + i] = (unsigned char)(adjust >> (24 - 8 * i));
  return std::move(w.b);
}

bool NameAllowed(const char *name) {
  if (!name) return false;
  const size_t n = std::strlen(name);
  if (n == 0 || n > TTRebuildNameMax) return false;
  for (const char *c = name; *c; ++c)
    if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9'))) return false;
  return true;
}

// Writes `bytes` over the file at `path` through a temporary file beside it,
// so that a failed write leaves the old file whole.
bool ReplaceFile(const char *path, const std::vector<unsigned char> &bytes) try {
  const std::string temp = std::string(path) + ".new";
  std::FILE *f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
#ifdef _WIN32
  ok = ok && MoveFileExA(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING) != 0;
#else
  ok = ok && std::rename(temp.c_str(), path) == 0;
#endif
  if (!ok) std::remove(temp.c_str());
  return ok;
} catch (const std::bad_alloc &) {
  return false;
}

}  // namespace

TTRebuildResult TTAddMissingTables(const unsigned char *data, size_t size, const char *name,
                                   std::vector<unsigned char> *out, bool rename) {
  if (!data || !out || !NameAllowed(name) || size > kMaxFile) return TTRebuildRefused;
  try {
    std::vector<Table> tables;
    if (!ReadTables(data, size, &tables)) return TTRebuildRefused;
    const Table *head = Find(tables, "head"), *hhea = Find(tables, "hhea"), *maxp = Find(tables, "maxp");
    if (!head || head->data.size() < 54 || Be32(&head->data[12]) != 0x5F0F3CF5) return TTRebuildRefused;
    if (!hhea || hhea->data.size() < 36 || !maxp || maxp->data.size() < 6) return TTRebuildRefused;
    const Table *named = Find(tables, "name");
    const bool addName = rename || !named || !NameUsable(named->data);
    const bool addOS2 = !Find(tables, "OS/2"), addPost = !Find(tables, "post"), addCmap = !Find(tables, "cmap");
    if (!addName && !addOS2 && !addPost && !addCmap) return TTRebuildNotNeeded;

    CmapFacts cmap = ReadCmap(Find(tables, "cmap"));
    if (addCmap) cmap.symbol = true;
    const QSUns32 macStyle = Be16(&head->data[44]);
    const char *style = (macStyle & 3) == 3 ? "Bold Italic"
                        : (macStyle & 1)    ? "Bold"
                        : (macStyle & 2)    ? "Italic"
                                            : "Regular";
    // The tables made here; the others stay in `data`.
    std::vector<std::pair<QSUns32, std::vector<unsigned char>>> made;
    if (addName) made.emplace_back(Tag("name"), MakeName(name, style, cmap.symbol));
    if (addOS2) made.emplace_back(Tag("OS/2"), MakeOS2(*head, *hhea, Find(tables, "hmtx"), cmap));
    if (addPost) made.emplace_back(Tag("post"), MakePost(*head));
    if (addCmap) made.emplace_back(Tag("cmap"), MakeCmap());
    if (addName)
      tables.erase(std::remove_if(tables.begin(), tables.end(), [](const Table &t) { return t.tag == Tag("name"); }),
                   tables.end());
    // The output holds no more than the data, the padding of the tables
    // kept and what is made here: the sound directory implies it, and a
    // fault there must not make a huge program.
    size_t total = 12, limit = size;
    for (const Table &t : tables) total += 16 + Padded(t.data.size()), limit += 3;
    for (const auto &[tag, bytes] : made) {
      tables.push_back(Table{tag, Span{bytes.data(), bytes.size()}});
      total += 16 + Padded(bytes.size());
      limit += 16 + Padded(bytes.size());
    }
    if (total > limit) return TTRebuildRefused;
    *out = Assemble(tables, total);
    return TTRebuildDone;
  } catch (const std::bad_alloc &) {
    return TTRebuildRefused;
  }
}

TTRebuildResult TTFileAddMissingTables(const char *path, const char *name, bool rename) {
  if (!path) return TTRebuildRefused;
  std::FILE *f = std::fopen(path, "rb");
  if (!f) return TTRebuildRefused;
  std::vector<unsigned char> data;
  bool ok = true;
  try {
    unsigned char chunk[16384];
    size_t got;
    while (ok && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
      data.insert(data.end(), chunk, chunk + got);
      ok = data.size() <= kMaxFile;
    }
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  ok = ok && !std::ferror(f);
  std::fclose(f);
  if (!ok) return TTRebuildRefused;
  std::vector<unsigned char> rebuilt;
  const TTRebuildResult r = TTAddMissingTables(data.data(), data.size(), name, &rebuilt, rename);
  if (r != TTRebuildDone) return r;
  return ReplaceFile(path, rebuilt) ? TTRebuildDone : TTRebuildRefused;
}
