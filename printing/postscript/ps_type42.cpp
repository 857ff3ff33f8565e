// Embedded TrueType programs downloaded as Type 42 fonts: the program's
// tables in sfnts strings, and CharStrings that send each glyph name of
// the font's encoding to the glyph its code selects in the program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"

namespace {

// Longest sfnts string (the interpreter's string limit less the pad byte).
constexpr size_t kStringMax = 65534;
// Programs bigger than this are not downloaded.
constexpr size_t kProgramMax = PDFontProgramMaxBytes;

struct Bytes {
  const uint8_t *p;
  size_t n;
  bool Has(size_t at, size_t count) const { return at <= n && count <= n - at; }
  uint32_t U16(size_t at) const { return Has(at, 2) ? (uint32_t)(p[at] << 8 | p[at + 1]) : 0; }
  uint32_t U32(size_t at) const { return Has(at, 4) ? (U16(at) << 16 | U16(at + 2)) : 0; }
};

struct Table {
  size_t offset = 0, length = 0;
  bool found = false;
};

Table FindTable(const Bytes &b, const char *tag) {
  Table t;
  const uint32_t count = b.U16(4);
  for (uint32_t i = 0; i < count && b.Has(12 + 16 * i, 16); ++i) {
    const size_t at = 12 + 16 * i;
    if (std::memcmp(b.p + at, tag, 4) != 0) continue;
    const size_t offset = b.U32(at + 8), length = b.U32(at + 12);
    if (!b.Has(offset, length)) break;
    t.offset = offset, t.length = length, t.found = true;
    break;
  }
  return t;
}

// One character map of the cmap table: formats 0, 4 and 6.
struct CharMap {
  Bytes b{nullptr, 0};
  size_t at = 0;  // the subtable; 0 when there is none
  uint32_t format = 0;

  uint32_t Glyph(uint32_t code) const {
    if (!at) return 0;
    if (format == 0) return code < 256 && b.Has(at + 6 + code, 1) ? b.p[at + 6 + code] : 0;
    if (format == 6) {
      const uint32_t first = b.U16(at + 6), count = b.U16(at + 8);
      return code >= first && code - first < count ? b.U16(at + 10 + 2 * (code - first)) : 0;
    }
    if (format != 4) return 0;
    const uint32_t segments = b.U16(at + 6) / 2;
    const size_t ends = at + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                 ranges = deltas + 2 * segments;
    if (!b.Has(ends, 8 * (size_t)segments + 2)) return 0;
    for (uint32_t i = 0; i < segments; ++i) {
      if (code > b.U16(ends + 2 * i)) continue;
      const uint32_t start = b.U16(starts + 2 * i);
      if (code < start) return 0;
      const uint32_t delta = b.U16(deltas + 2 * i), range = b.U16(ranges + 2 * i);
      if (range == 0) return (code + delta) & 0xFFFF;
      const size_t glyphAt = ranges + 2 * i + range + 2 * (size_t)(code - start);
      const uint32_t g = b.U16(glyphAt);
      return g ? (g + delta) & 0xFFFF : 0;
    }
    return 0;
  }
};

CharMap FindMap(const Bytes &b, const Table &cmap, uint32_t platform, uint32_t encoding) {
  CharMap m;
  m.b = b;
  if (!cmap.found) return m;
  const uint32_t count = b.U16(cmap.offset + 2);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t rec = cmap.offset + 4 + 8 * (size_t)i;
    if (!b.Has(rec, 8) || rec + 8 > cmap.offset + cmap.length) break;
    if (b.U16(rec) != platform || b.U16(rec + 2) != encoding) continue;
    const size_t at = cmap.offset + b.U32(rec + 4);
    if (!b.Has(at, 6)) break;
    const uint32_t format = b.U16(at);
    if (format == 0 || format == 4 || format == 6) {
      m.at = at;
      m.format = format;
    }
    break;
  }
  return m;
}

// Code 128 to 159 of the Windows Latin page.
const uint16_t kWinHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                               0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                               0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Standard names of the printable ASCII codes, which the encodings leave
// unnamed.
// clang-format off
const char *const kAscii[95] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "quoteleft",
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "braceleft", "bar", "braceright", "asciitilde"};
// clang-format on

// The glyph name of a code: the encoding's, else the standard name of a
// printable ASCII code; null for none.
const char *CodeName(const char *const *names, int code) {
  if (names && names[code]) return names[code];
  return code >= 32 && code <= 126 ? kAscii[code - 32] : nullptr;
}

// The Unicode value of a glyph name: the Windows Latin names, uniXXXX and
// uXXXX[XX]; 0 when unknown.
uint32_t NameToUnicode(const char *name) {
  static const std::unordered_map<std::string, uint32_t> *table = [] {
    auto *t = new std::unordered_map<std::string, uint32_t>;
    for (int c = 32; c <= 126; ++c) t->emplace(kAscii[c - 32], c == 0x27 ? 0x2019 : c == 0x60 ? 0x2018 : c);
    if (const PDEncodingRec *win = PDGetPredefinedEncoding(PDEncodingWinAnsi))
      for (int c = 32; c < 256; ++c)
        if (win->names[c] && !(c >= 128 && c < 160 && kWinHigh[c - 128] == 0))
          t->emplace(win->names[c], c >= 128 && c < 160 ? kWinHigh[c - 128] : (uint32_t)c);
    return t;
  }();
  const auto found = table->find(name);
  if (found != table->end()) return found->second;
  const size_t n = std::strlen(name);
  const char *digits = nullptr;
  if (n == 7 && std::strncmp(name, "uni", 3) == 0) digits = name + 3;
  if ((n == 5 || n == 7) && name[0] == 'u' && name[1] != 'n') digits = name + 1;
  if (!digits || !*digits) return 0;
  uint32_t value = 0;
  for (const char *c = digits; *c; ++c) {
    const int d = *c >= '0' && *c <= '9' ? *c - '0' : *c >= 'A' && *c <= 'F' ? *c - 'A' + 10 : -1;
    if (d < 0) return 0;
    value = value * 16 + (uint32_t)d;
  }
  return value;
}

// The glyph of each code, by the rules for simple TrueType fonts: fonts
// that are not symbolic through the Unicode of their glyph names; others,
// and programs without a Unicode map, through the symbol map (codes, or
// codes at 0xF000, 0xF100, 0xF200), the Macintosh map or the Unicode map.
void CodeToGlyph(const Bytes &b, bool symbolic, const char *const *names, uint32_t glyphs, uint32_t out[256]) {
  const Table cmap = FindTable(b, "cmap");
  const CharMap symbol = FindMap(b, cmap, 3, 0), unicode = FindMap(b, cmap, 3, 1), mac = FindMap(b, cmap, 1, 0);
  for (uint32_t code = 0; code < 256; ++code) {
    uint32_t g = 0;
    const char *name = CodeName(names, (int)code);
    if (!symbolic && unicode.at) {
      g = name ? unicode.Glyph(NameToUnicode(name)) : 0;
    } else {
      if (symbol.at)
        for (uint32_t high : {0u, 0xF000u, 0xF100u, 0xF200u})
          if ((g = symbol.Glyph(high | code)) != 0) break;
      if (!g && mac.at) g = mac.Glyph(code);
      if (!g && unicode.at) g = unicode.Glyph(code);
    }
    out[code] = g < glyphs ? g : 0;
  }
}

// Break points of the sfnts strings: table starts and glyph starts.
std::vector<size_t> BreakPoints(const Bytes &b, uint32_t glyphs) {
  std::vector<size_t> points;
  const uint32_t count = b.U16(4);
  for (uint32_t i = 0; i < count && b.Has(12 + 16 * i, 16); ++i) {
    const size_t offset = b.U32(12 + 16 * i + 8);
    if (offset < b.n) points.push_back(offset);
  }
  const Table glyf = FindTable(b, "glyf"), loca = FindTable(b, "loca"), head = FindTable(b, "head");
  if (glyf.found && loca.found && head.found) {
    const bool longOffsets = b.U16(head.offset + 50) != 0;
    for (uint32_t g = 0; g <= glyphs; ++g) {
      const size_t at = loca.offset + (longOffsets ? 4 : 2) * (size_t)g;
      if (at + (longOffsets ? 4 : 2) > loca.offset + loca.length) break;
      const size_t offset = longOffsets ? b.U32(at) : 2 * (size_t)b.U16(at);
      if (offset < glyf.length) points.push_back(glyf.offset + offset);
    }
  }
  points.push_back(b.n);
  std::sort(points.begin(), points.end());
  return points;
}

void WriteSfnts(QSStream s, const Bytes &b, uint32_t glyphs) {
  const std::vector<size_t> points = BreakPoints(b, glyphs);
  QSStreamWriteCString(s, "/sfnts [\n");
  size_t from = 0;
  while (from < b.n) {
    // The furthest break point within the limit; a cut at the limit when
    // there is none.
    size_t to = from + kStringMax < b.n ? from + kStringMax : b.n;
    size_t best = 0;
    for (size_t p : points)
      if (p > from && p <= to && (p - from) % 2 == 0) best = p;
    if (best) to = best;
    QSStreamWriteCString(s, "<");
    for (size_t at = from; at < to; at += 32) {
      QSStreamWriteHexBytes(s, b.p + at, (QSInt32)(to - at < 32 ? to - at : 32));
      QSStreamWriteCString(s, "\n");
    }
    QSStreamWriteCString(s, "00>\n");
    from = to;
  }
  QSStreamWriteCString(s, "] def\n");
}

struct Collected {
  std::vector<uint8_t> bytes;
};

QSInt16 Collect(QSInt32 type, const void *data, QSInt32 count, void *client) {
  auto *c = static_cast<Collected *>(client);
  if (type != PDSegmentText || !data || count <= 0) return 1;
  if (c->bytes.size() + (size_t)count > kProgramMax) return 0;
  const auto *p = static_cast<const uint8_t *>(data);
  c->bytes.insert(c->bytes.end(), p, p + count);
  return 1;
}

bool IsName(const char *name) {
  if (!name || !*name) return false;
  for (const char *c = name; *c; ++c)
    if ((unsigned char)*c <= ' ' || std::strchr("()<>[]{}/%", *c) || (unsigned char)*c >= 127) return false;
  return true;
}

// ---- Outlines for level 1: the program's glyphs as a Type 3 font ----

// Glyphs of composites nest no deeper than this; a glyph holds at most
// this many points.
constexpr int kMaxNesting = 8;
constexpr uint32_t kMaxPoints = 1u << 16;
constexpr int kMaxComponents = 1024;
// Path operators in one part of a glyph procedure (level-1 procedures hold
// a bounded number of tokens).
constexpr int kOpsPerPart = 60;

struct Outline {
  const Bytes &b;
  Table glyf, loca;
  bool longOffsets;
  uint32_t glyphs;
  std::string out;
  int ops = 0;
  int components = 0;  // placed so far in this glyph

  // The glyph's data; false for none (or an offset outside the table).
  bool Data(uint32_t g, size_t *at, size_t *length) const {
    const size_t step = longOffsets ? 4 : 2;
    const size_t entry = loca.offset + step * (size_t)g;
    if (g >= glyphs || entry + 2 * step > loca.offset + loca.length) return false;
    const size_t from = longOffsets ? b.U32(entry) : 2 * (size_t)b.U16(entry);
    const size_t to = longOffsets ? b.U32(entry + step) : 2 * (size_t)b.U16(entry + step);
    if (to <= from || to > glyf.length) return false;
    *at = glyf.offset + from;
    *length = to - from;
    return true;
  }

  void Number(double v) {
    char buf[32];
    if (v == (double)(long)v)
      std::snprintf(buf, sizeof buf, "%ld ", (long)v);
    else
      std::snprintf(buf, sizeof buf, "%.2f ", v);
    out += buf;
  }
  void Op(const char *op) {
    out += op;
    out += "\n";
    if (++ops % kOpsPerPart == 0) out += "} exec {\n";
  }

  struct Pt {
    double x, y;
    bool on;
  };

  // One closed contour of quadratic segments as moveto, lineto and curveto.
  void Contour(const std::vector<Pt> &p) {
    const size_t n = p.size();
    if (n < 2) return;
    size_t first = 0;
    while (first < n && !p[first].on) ++first;
    Pt start;
    if (first == n) {
      start = Pt{(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2, true};
      first = 0;
    } else {
      start = p[first];
    }
    Number(start.x), Number(start.y), Op("moveto");
    Pt cur = start;
    const Pt *control = nullptr;
    for (size_t k = 1; k <= n; ++k) {
      const Pt &q = k == n && first == 0 && !p[0].on ? p[0] : p[(first + k) % n];
      const bool last = k == n;
      if (q.on) {
        if (control)
          Curve(cur, *control, q);
        else if (!last)
          Number(q.x), Number(q.y), Op("lineto");
        cur = q;
        control = nullptr;
      } else if (control) {
        const Pt mid{(control->x + q.x) / 2, (control->y + q.y) / 2, true};
        Curve(cur, *control, mid);
        cur = mid;
        control = &q;
      } else {
        control = &q;
      }
    }
    if (control) Curve(cur, *control, start);
    Op("closepath");
  }

  void Curve(const Pt &a, const Pt &c, const Pt &e) {
    Number(a.x + 2 * (c.x - a.x) / 3), Number(a.y + 2 * (c.y - a.y) / 3);
    Number(e.x + 2 * (c.x - e.x) / 3), Number(e.y + 2 * (c.y - e.y) / 3);
    Number(e.x), Number(e.y), Op("curveto");
  }

  // The glyph's contours through the matrix m (a b c d e f); false for
  // data that cannot be read.
  bool Glyph(uint32_t g, const double m[6], int depth) {
    size_t at, length;
    if (!Data(g, &at, &length)) return true;  // an empty glyph
    if (length < 10) return false;
    const Bytes d{b.p + at, length};
    const int contours = (int16_t)d.U16(0);
    if (contours < 0) return Composite(d, m, depth);
    size_t pos = 10;
    std::vector<uint32_t> ends((size_t)contours);
    for (int i = 0; i < contours; ++i, pos += 2) {
      if (!d.Has(pos, 2)) return false;
      ends[i] = d.U16(pos);
      if (i > 0 && ends[i] <= ends[i - 1]) return false;
    }
    if (!contours) return true;
    const uint32_t points = ends.back() + 1;
    if (points > kMaxPoints || !d.Has(pos, 2)) return false;
    pos += 2 + d.U16(pos);  // the instructions
    std::vector<uint8_t> flags;
    flags.reserve(points);
    while (flags.size() < points) {
      if (!d.Has(pos, 1)) return false;
      const uint8_t f = d.p[pos++];
      flags.push_back(f);
      if (f & 8) {
        if (!d.Has(pos, 1)) return false;
        for (uint32_t r = d.p[pos++]; r > 0 && flags.size() < points; --r) flags.push_back(f);
      }
    }
    std::vector<Pt> pt(points);
    for (int axis = 0; axis < 2; ++axis) {
      const uint8_t shortBit = axis ? 4 : 2, sameBit = axis ? 32 : 16;
      long value = 0;
      for (uint32_t i = 0; i < points; ++i) {
        const uint8_t f = flags[i];
        if (f & shortBit) {
          if (!d.Has(pos, 1)) return false;
          value += (f & sameBit) ? d.p[pos] : -(long)d.p[pos];
          ++pos;
        } else if (!(f & sameBit)) {
          if (!d.Has(pos, 2)) return false;
          value += (int16_t)d.U16(pos);
          pos += 2;
        }
        (axis ? pt[i].y : pt[i].x) = (double)value;
        pt[i].on = f & 1;
      }
    }
    size_t from = 0;
    for (uint32_t end : ends) {
      std::vector<Pt> c;
      for (size_t i = from; i <= end; ++i)
        c.push_back(Pt{m[0] * pt[i].x + m[2] * pt[i].y + m[4], m[1] * pt[i].x + m[3] * pt[i].y + m[5], pt[i].on});
      Contour(c);
      from = end + 1;
    }
    return true;
  }

  bool Composite(const Bytes &d, const double m[6], int depth) {
    if (depth >= kMaxNesting) return false;
    size_t pos = 10;
    for (;;) {
      if (!d.Has(pos, 4)) return false;
      const uint32_t flags = d.U16(pos), glyph = d.U16(pos + 2);
      pos += 4;
      if (++components > kMaxComponents) return false;
      double dx = 0, dy = 0;
      if (flags & 1) {
        if (!d.Has(pos, 4)) return false;
        dx = (int16_t)d.U16(pos), dy = (int16_t)d.U16(pos + 2);
        pos += 4;
      } else {
        if (!d.Has(pos, 2)) return false;
        dx = (int8_t)d.p[pos], dy = (int8_t)d.p[pos + 1];
        pos += 2;
      }
      if (!(flags & 2)) dx = dy = 0;  // points matched: not placed here
      double a = 1, bb = 0, c = 0, dd = 1;
      auto f2dot14 = [&](size_t at) { return (int16_t)d.U16(at) / 16384.0; };
      if (flags & 8) {
        if (!d.Has(pos, 2)) return false;
        a = dd = f2dot14(pos);
        pos += 2;
      } else if (flags & 0x40) {
        if (!d.Has(pos, 4)) return false;
        a = f2dot14(pos), dd = f2dot14(pos + 2);
        pos += 4;
      } else if (flags & 0x80) {
        if (!d.Has(pos, 8)) return false;
        a = f2dot14(pos), bb = f2dot14(pos + 2), c = f2dot14(pos + 4), dd = f2dot14(pos + 6);
        pos += 8;
      }
      // The component's matrix, then the composite's.
      const double local[6] = {a, bb, c, dd, dx, dy};
      const double t[6] = {local[0] * m[0] + local[1] * m[2],        local[0] * m[1] + local[1] * m[3],
                           local[2] * m[0] + local[3] * m[2],        local[2] * m[1] + local[3] * m[3],
                           local[4] * m[0] + local[5] * m[2] + m[4], local[4] * m[1] + local[5] * m[3] + m[5]};
      if (!Glyph(glyph, t, depth + 1)) return false;
      if (!(flags & 0x20)) return true;
    }
  }
};

// The program as a Type 3 font of outlines, for printers without Type 42
// fonts: one procedure a glyph name of the encoding, in parts run by exec.
bool WriteOutlineFont(QSStream s, const Bytes &b, const std::string &name, uint32_t glyphs,
                      const uint32_t codeToGlyph[256], const char *const codeName[256]) {
  const Table head = FindTable(b, "head"), hhea = FindTable(b, "hhea"), hmtx = FindTable(b, "hmtx");
  const Table glyf = FindTable(b, "glyf"), loca = FindTable(b, "loca");
  if (!glyf.found || !loca.found || !hhea.found || !hmtx.found || hhea.length < 36) return false;
  const uint32_t unitsPerEm = b.U16(head.offset + 18);
  if (unitsPerEm < 16 || unitsPerEm > 16384) return false;
  const uint32_t metrics = b.U16(hhea.offset + 34);
  if (metrics == 0 || hmtx.length < 4 * (size_t)metrics) return false;
  auto advance = [&](uint32_t g) { return b.U16(hmtx.offset + 4 * (size_t)(g < metrics ? g : metrics - 1)); };
  const auto coord = [&](size_t at) { return (int)(int16_t)b.U16(head.offset + at); };
  const int box[4] = {coord(36), coord(38), coord(40), coord(42)};

  Outline o{b, glyf, loca, b.U16(head.offset + 50) != 0, glyphs, {}, 0};
  std::vector<std::pair<std::string, std::string>> procs;
  std::set<std::string> seen{".notdef"};
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  for (int c = 0; c < 256; ++c) {
    if (!codeToGlyph[c] || !seen.insert(codeName[c]).second) continue;
    o.out.clear();
    o.ops = o.components = 0;
    if (!o.Glyph(codeToGlyph[c], identity, 0)) o.out.clear();  // a glyph that cannot be read draws nothing
    char head[96];
    std::snprintf(head, sizeof head, "%u 0 %d %d %d %d setcachedevice newpath {\n", advance(codeToGlyph[c]),
                  std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]),
                  std::max(box[1], box[3]));
    procs.emplace_back(codeName[c], head + o.out + "} exec fill");
  }

  QSStreamPrintf(s, "12 dict begin\n/FontName /%s def\n/FontType 3 def\n", name.c_str());
  QSStreamPrintf(s, "/FontMatrix [1 %d div 0 0 1 %d div 0 0] def\n/FontBBox [%d %d %d %d] def\n", (int)unitsPerEm,
                 (int)unitsPerEm, box[0], box[1], box[2], box[3]);
  QSStreamWriteCString(s, "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for\n");
  for (int c = 0; c < 256; ++c)
    if (codeToGlyph[c]) QSStreamPrintf(s, "dup %d /%s put\n", c, codeName[c]);
  QSStreamPrintf(s, "def\n/CharProcs %d dict dup begin\n/.notdef {0 0 0 0 0 0 setcachedevice} bind def\n",
                 (int)procs.size() + 1);
  for (const auto &p : procs) {
    QSStreamPrintf(s, "/%s {", p.first.c_str());
    QSStreamWriteBytes(s, p.second.data(), (QSInt32)p.second.size());
    QSStreamPrintf(s, "} bind def\n");
  }
  QSStreamWriteCString(s,
                       "end def\n/BuildGlyph {exch /CharProcs get exch 2 copy known not {pop /.notdef} if get exec} "
                       "bind def\n/BuildChar {1 index /Encoding get exch get 1 index /BuildGlyph get exec} bind def\n"
                       "FontName currentdict end definefont pop\n");
  return true;
}

// The decoded data of a program stream, at most kProgramMax bytes; false
// for a longer one or one that is not a stream.
bool ReadProgram(LymObj program, std::vector<uint8_t> *out) {
  if (LymObjGetType(program) != LymTypeStream) return false;
  QSStream data = LymStreamOpenData(program, 2);
  bool fits = true;
  const QSErrorCode err = QSTry([&] {
    uint8_t buffer[4096];
    for (QSInt32 got; fits && (got = QSStreamRead(buffer, 1, sizeof buffer, data)) > 0;) {
      if (out->size() + (size_t)got > kProgramMax)
        fits = false;
      else
        out->insert(out->end(), buffer, buffer + got);
    }
  });
  QSStreamClose(data);
  QSRaiseIfError(err);
  return fits;
}

// The glyph count of a TrueType program we can send; 0 for one we cannot.
uint32_t ProgramGlyphs(const Bytes &b) {
  const uint32_t version = b.U32(0);
  if (version != 0x00010000 && version != 0x74727565) return 0;  // 1.0 or 'true'
  const Table head = FindTable(b, "head"), maxp = FindTable(b, "maxp");
  if (!head.found || !maxp.found || head.length < 54 || maxp.length < 6) return 0;
  return b.U16(maxp.offset + 4);
}

void WriteBBox(QSStream s, const Bytes &b) {
  const Table head = FindTable(b, "head");
  const auto coord = [&](size_t at) { return (int)(int16_t)b.U16(head.offset + at); };
  QSStreamPrintf(s, "/FontBBox [%d %d %d %d] def\n", coord(36), coord(38), coord(40), coord(42));
}

// A simple TrueType font of the program under the name: Type 42, or its
// outlines as a Type 3 font at level 1.
QSBool WriteSimpleTrueType(QSStream s, PDFont font, const Bytes &b, const std::string &name, PSPrintJob *job) {
  const uint32_t glyphs = ProgramGlyphs(b);
  if (glyphs == 0 || !IsName(name.c_str())) return 0;
  uint32_t codeToGlyph[256];
  // The encoding is read first: the names come with it.
  const PDEncodingIndex index = PDFontGetEncodingIndex(font);
  const PDEncodingRec *predefined =
      index >= 0 && index < PDEncodingFirstCustom ? PDGetPredefinedEncoding(index) : nullptr;
  const char *const *held = predefined ? nullptr : PDFontAcquireGlyphNames(font);
  auto releaseNames = QSScopeExit([&] { PDFontReleaseGlyphNames(held); });
  const char *const *names = predefined ? predefined->names : held;
  const bool symbolic = (PDFontGetDescriptorFlags(font) & 4) != 0;
  CodeToGlyph(b, symbolic, names, glyphs, codeToGlyph);

  // The name of each code in the font's Encoding: the encoding's glyph
  // name, else one made from the code.
  char made[256][8];
  const char *codeName[256];
  for (int c = 0; c < 256; ++c) {
    std::snprintf(made[c], sizeof made[c], "c%02X", c);
    codeName[c] = IsName(CodeName(names, c)) ? CodeName(names, c) : made[c];
  }

  // Level 1 has no Type 42 fonts: the outlines go as a Type 3 font.
  if (job && job->options && job->options->psLevel < 2)
    return WriteOutlineFont(s, b, name, glyphs, codeToGlyph, codeName) ? 1 : 0;
  QSStreamPrintf(s, "%%!PS-TrueTypeFont-1.0-1.0\n11 dict begin\n/FontName /%s def\n/FontType 42 def\n", name.c_str());
  QSStreamPrintf(s, "/FontMatrix [1 0 0 1 0 0] def\n");
  WriteBBox(s, b);
  QSStreamPrintf(s, "/PaintType 0 def\n");
  QSStreamWriteCString(s, "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for\n");
  for (int c = 0; c < 256; ++c)
    if (codeToGlyph[c]) QSStreamPrintf(s, "dup %d /%s put\n", c, codeName[c]);
  QSStreamWriteCString(s, "readonly def\n/CharStrings 257 dict dup begin\n/.notdef 0 def\n");
  for (int c = 0; c < 256; ++c)
    if (codeToGlyph[c]) QSStreamPrintf(s, "/%s %d def\n", codeName[c], (int)codeToGlyph[c]);
  QSStreamWriteCString(s, "end readonly def\n");
  WriteSfnts(s, b, glyphs);
  QSStreamWriteCString(s, "FontName currentdict end definefont pop\n");
  return 1;
}

// The descendant's CIDToGIDMap as GDBytes-2 strings; empty for Identity
// (or none), which the CIDFont writes as the offset 0.
bool CIDMap(LymObj descendant, std::vector<uint8_t> *map) {
  const LymObj value = psw::Get(descendant, psw::Atom("CIDToGIDMap"));
  if (LymObjGetType(value) != LymTypeStream) return true;
  if (!ReadProgram(value, map)) return false;
  map->resize(map->size() & ~(size_t)1);
  // Past 65536 CIDs nothing is shown.
  if (map->size() > 2 * 65536) map->resize(2 * 65536);
  return !map->empty();
}

// A text of the CIDSystemInfo dictionary, or the fallback.
std::string InfoText(LymObj info, QSAtom key, const char *fallback) {
  const LymObj v = psw::Get(info, key);
  if (LymObjGetType(v) != LymTypeString) return fallback;
  QSInt32 n = 0;
  const char *bytes = reinterpret_cast<const char *>(LymStringGetBytes(v, &n));
  return bytes && n > 0 && n < 100 ? std::string(bytes, (size_t)n) : fallback;
}

void WriteText(QSStream s, const std::string &text) { QSStreamWritePSString(s, text.data(), (QSInt32)text.size(), 0); }

// The descendant of a composite font as a CIDFont over its TrueType
// program (CIDFontType 2), named by its base name; false when there is
// nothing to send.
bool WriteCIDFontType2(QSStream s, PDFont descendant) {
  if (PDFontGetSubtype(descendant) != QSAtom_CIDFontType2 || !PDFontHasEmbeddedProgram(descendant)) return false;
  Collected program;
  PDFontProgramSink sink{sizeof(PDFontProgramSink), nullptr, nullptr, Collect};
  PDFontWriteEmbeddedProgram(descendant, 0, &sink, &program);
  const Bytes b{program.bytes.data(), program.bytes.size()};
  const uint32_t glyphs = ProgramGlyphs(b);
  if (glyphs == 0) return false;
  const LymObj dict = PDFontGetLymObj(descendant);
  std::vector<uint8_t> map;
  if (!CIDMap(dict, &map)) return false;
  char name[101] = "";
  PDFontGetName(descendant, name, sizeof name);
  if (!name[0]) return false;

  const LymObj info = psw::Get(dict, QSAtom_CIDSystemInfo);
  const LymObj supplement = psw::Get(info, QSAtom_Supplement);
  QSStreamWriteCString(s, "20 dict begin\n/CIDFontName ");
  WriteText(s, name);
  QSStreamWriteCString(s,
                       " cvn def\n/CIDFontType 2 def\n/FontType 42 def\n/CIDSystemInfo 3 dict dup begin\n/Registry ");
  WriteText(s, InfoText(info, QSAtom_Registry, QS_IDENTITY_CMAP_REGISTRY));
  QSStreamWriteCString(s, " def\n/Ordering ");
  WriteText(s, InfoText(info, QSAtom_Ordering, "Identity"));
  QSStreamPrintf(s, " def\n/Supplement %d def\nend def\n",
                 LymObjGetType(supplement) == LymTypeInteger ? (int)LymIntegerGetValue(supplement) : 0);
  QSStreamWriteCString(s, "/FontMatrix [1 0 0 1 0 0] def\n");
  WriteBBox(s, b);
  QSStreamPrintf(s, "/PaintType 0 def\n/GDBytes 2 def\n/CIDCount %d def\n",
                 (int)(map.empty() ? (glyphs < 65536 ? glyphs : 65535) : map.size() / 2));
  if (map.empty()) {
    QSStreamWriteCString(s, "/CIDMap 0 def\n");
  } else {
    QSStreamWriteCString(s, "/CIDMap [\n");
    for (size_t from = 0; from < map.size(); from += kStringMax) {
      const size_t to = from + kStringMax < map.size() ? from + kStringMax : map.size();
      QSStreamWriteCString(s, "<");
      for (size_t at = from; at < to; at += 32) {
        QSStreamWriteHexBytes(s, map.data() + at, (QSInt32)(to - at < 32 ? to - at : 32));
        QSStreamWriteCString(s, "\n");
      }
      QSStreamWriteCString(s, ">\n");
    }
    QSStreamWriteCString(s, "] def\n");
  }
  QSStreamWriteCString(s, "/CharStrings 1 dict dup begin /.notdef 0 def end def\n");
  QSStreamWriteCString(s, "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for def\n");
  WriteSfnts(s, b, glyphs);
  QSStreamWriteCString(s, "CIDFontName currentdict end /CIDFont defineresource pop\n");
  return true;
}

// Composite fonts whose descendants are embedded TrueType programs.
bool HasCIDTrueType(PDFont font) {
  if (PDFontGetSubtype(font) != QSAtom_Type0) return false;
  for (QSInt16 i = 0, n = PDFontGetNumDescendants(font); i < n; ++i) {
    PDFont d = PDFontGetDescendant(font, i);
    if (d && PDFontGetSubtype(d) == QSAtom_CIDFontType2 && PDFontHasEmbeddedProgram(d)) return true;
  }
  return false;
}

// Glyphs a composite font may send as outlines at level 1.
constexpr uint32_t kOutlineCIDs = 8192;

// A composite font over one TrueType program with the Identity-H CMap as
// the level-1 composite form: a Type 0 font that takes the high byte of
// each code as its Type 3 outline font and the low byte as the code there.
bool WriteCIDOutlines(QSStream s, PDFont font) {
  const char *cmap = PDFontGetEncodingName(font);
  if (PDFontGetNumDescendants(font) != 1 || !cmap || std::strcmp(cmap, "Identity-H") != 0) return false;
  PDFont descendant = PDFontGetDescendant(font, 0);
  if (!descendant || PDFontGetSubtype(descendant) != QSAtom_CIDFontType2 || !PDFontHasEmbeddedProgram(descendant))
    return false;
  Collected program;
  PDFontProgramSink sink{sizeof(PDFontProgramSink), nullptr, nullptr, Collect};
  PDFontWriteEmbeddedProgram(descendant, 0, &sink, &program);
  const Bytes b{program.bytes.data(), program.bytes.size()};
  const uint32_t glyphs = ProgramGlyphs(b);
  std::vector<uint8_t> map;
  if (glyphs == 0 || !CIDMap(PDFontGetLymObj(descendant), &map)) return false;
  const uint32_t cids = map.empty() ? glyphs : (uint32_t)(map.size() / 2);
  if (cids > kOutlineCIDs) return false;
  const std::string ref = psw::RefName(PDFontGetLymObj(font), false);
  if (ref.empty()) return false;
  // One Type 3 font for each high byte that has glyphs.
  std::vector<int> parts;
  for (uint32_t high = 0; high * 256 < cids; ++high) {
    uint32_t codeToGlyph[256] = {};
    char made[256][12];
    const char *codeName[256];
    bool any = false;
    for (uint32_t low = 0; low < 256; ++low) {
      const uint32_t cid = high * 256 + low;
      const uint32_t g = cid >= cids ? 0 : map.empty() ? cid : (uint32_t)(map[2 * cid] << 8 | map[2 * cid + 1]);
      codeToGlyph[low] = g < glyphs ? g : 0;
      std::snprintf(made[low], sizeof made[low], "g%u", (unsigned)codeToGlyph[low]);
      codeName[low] = made[low];
      any |= codeToGlyph[low] != 0;
    }
    if (!any) continue;
    if (!WriteOutlineFont(s, b, ref + "h" + std::to_string(high), glyphs, codeToGlyph, codeName)) return false;
    parts.push_back((int)high);
  }
  if (parts.empty()) return false;
  QSStreamPrintf(s, "8 dict begin\n/FontName /%s def\n/FontType 0 def\n/FMapType 2 def\n", ref.c_str());
  QSStreamWriteCString(s, "/FontMatrix [1 0 0 1 0 0] def\n/Encoding 256 array 0 1 255 {1 index exch 0 put} for\n");
  for (size_t i = 0; i < parts.size(); ++i) QSStreamPrintf(s, "dup %d %d put\n", parts[i], (int)i);
  QSStreamWriteCString(s, "def\n/FDepVector [");
  for (int high : parts) QSStreamPrintf(s, "/%sh%d findfont\n", ref.c_str(), high);
  QSStreamWriteCString(s, "] def\nFontName currentdict end definefont pop\n");
  return true;
}

}  // namespace

bool psw::ComposesCIDOutlines(PDFont font, PSPrintJob *job) {
  return job && job->options && job->options->psLevel < 2 && HasCIDTrueType(font);
}

extern "C" QSBool PSIsEmbeddedTrueType(PDFont font, PSPrintJob *) {
  return (PDFontGetSubtype(font) == QSAtom_TrueType && PDFontHasEmbeddedProgram(font)) || HasCIDTrueType(font);
}

extern "C" QSBool PSDownloadEmbeddedTrueType(QSStream stream, PDFont font, PSPrintJob *job) {
  if (!PSIsEmbeddedTrueType(font, job)) return 0;
  if (PDFontGetSubtype(font) == QSAtom_Type0) {
    // CIDFonts are level-2 resources: level 1 gets the glyphs' outlines.
    if (job && job->options && job->options->psLevel < 2) return WriteCIDOutlines(stream, font) ? 1 : 0;
    bool sent = false;
    for (QSInt16 i = 0, n = PDFontGetNumDescendants(font); i < n; ++i)
      if (PDFont d = PDFontGetDescendant(font, i)) sent |= WriteCIDFontType2(stream, d);
    return sent ? 1 : 0;
  }
  Collected program;
  PDFontProgramSink sink{sizeof(PDFontProgramSink), nullptr, nullptr, Collect};
  PDFontWriteEmbeddedProgram(font, 0, &sink, &program);
  const Bytes b{program.bytes.data(), program.bytes.size()};
  return WriteSimpleTrueType(stream, font, b, psw::PSFontNameInUse(font, job), job);
}

bool psw::ReadFontProgram(LymObj program, std::vector<uint8_t> *out) { return ReadProgram(program, out); }

bool psw::WriteTrueTypeProgram(QSStream s, PDFont font, const std::vector<uint8_t> &bytes, const std::string &name,
                               PSPrintJob *job) {
  const Bytes b{bytes.data(), bytes.size()};
  return WriteSimpleTrueType(s, font, b, name, job) != 0;
}
