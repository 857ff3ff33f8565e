// Embedded TrueType programs downloaded as Type 42 fonts: the program's
// tables in sfnts strings, and CharStrings that send each glyph name of
// the font's encoding to the glyph its code selects in the program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

}  // namespace

extern "C" QSBool PSIsEmbeddedTrueType(PDFont font, PSPrintJob *job) {
  if (job && job->options && job->options->psLevel < 2) return 0;
  return PDFontGetSubtype(font) == QSAtom_TrueType && PDFontHasEmbeddedProgram(font);
}

extern "C" QSBool PSDownloadEmbeddedTrueType(QSStream stream, PDFont font, PSPrintJob *job) {
  if (!PSIsEmbeddedTrueType(font, job)) return 0;
  Collected program;
  PDFontProgramSink sink{sizeof(PDFontProgramSink), nullptr, nullptr, Collect};
  PDFontWriteEmbeddedProgram(font, 0, &sink, &program);
  const Bytes b{program.bytes.data(), program.bytes.size()};
  const uint32_t version = b.U32(0);
  if (version != 0x00010000 && version != 0x74727565) return 0;  // 1.0 or 'true'
  const Table head = FindTable(b, "head"), maxp = FindTable(b, "maxp");
  if (!head.found || !maxp.found || head.length < 54 || maxp.length < 6) return 0;
  const uint32_t glyphs = b.U16(maxp.offset + 4);
  if (glyphs == 0) return 0;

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

  // A name that is not one PostScript name token is not written.
  const std::string name = psw::PSFontNameInUse(font, job);
  if (!IsName(name.c_str())) return 0;
  QSStream s = stream;
  QSStreamPrintf(s, "%%!PS-TrueTypeFont-1.0-1.0\n11 dict begin\n/FontName /%s def\n/FontType 42 def\n", name.c_str());
  const auto coord = [&](size_t at) { return (int)(int16_t)b.U16(head.offset + at); };
  QSStreamPrintf(s, "/FontMatrix [1 0 0 1 0 0] def\n/FontBBox [%d %d %d %d] def\n/PaintType 0 def\n", coord(36),
                 coord(38), coord(40), coord(42));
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
