// Word-finder input: every shown string becomes a text run of characters
// with their page positions, the run's outline, direction and style; and
// per font, how its codes become host (Windows ANSI) characters.
#include "word_priv.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gport.h"
#include "qs_error.h"
#include "qs_resource.h"

namespace {

// The closing null serves callers that get the bare pointer from PDWordFinderDefaultLigatures;
// PDGlyphNameToHostCode walks the whole array and has to step over it.
constexpr const char *kLigatures[] = {"fi", "fl", "ff", "ffi", "ffl", "ch", "cl", "ct",   "ll",
                                      "ss", "fs", "st", "oe",  "ae",  "OE", "AE", nullptr};

constexpr const char *kPunctuation[] = {"space",
                                        "exclam",
                                        "quotedbl",
                                        "numbersign",
                                        "dollar",
                                        "percent",
                                        "ampersand",
                                        "parenleft",
                                        "parenright",
                                        "plus",
                                        "comma",
                                        "period",
                                        "slash",
                                        "colon",
                                        "semicolon",
                                        "less",
                                        "equal",
                                        "greater",
                                        "question",
                                        "at",
                                        "bracketleft",
                                        "braceright",
                                        "bar",
                                        "bullet",
                                        "florin",
                                        "quotedblbase",
                                        "ellipsis",
                                        "perthousand",
                                        "quotedblleft",
                                        "emdash",
                                        "quotedblright",
                                        "endash",
                                        "trademark",
                                        "tilda",
                                        "exclamdown",
                                        "cent",
                                        "sterling",
                                        "currency",
                                        "yen",
                                        "brokenbar",
                                        "section",
                                        "copyright",
                                        "ordfeminine",
                                        "registered",
                                        "guillemotleft",
                                        "degree",
                                        "plusminus",
                                        "twosuperior",
                                        "threesuperior",
                                        "paragraph",
                                        "periodcentered",
                                        "onesuperior",
                                        "ordmasculine",
                                        "onequarter",
                                        "guillemotright",
                                        "onehalf",
                                        "threequarters",
                                        "questiondown",
                                        "multiply",
                                        "hyphen",
                                        "divide",
                                        "tilde",
                                        "asciitilde",
                                        "circumflex",
                                        "asciicircum",
                                        "quoteleft",
                                        "underscore",
                                        "guilsinglleft",
                                        "quotesinglbase",
                                        "guilsinglright",
                                        "fraction",
                                        "asterisk",
                                        "backslash",
                                        "dagger",
                                        "braceleft",
                                        "daggerdbl"};

// The table's order decides which suffix goes first, not its place in the name: "Aacutesmall"
// loses "small" before "acute", so the accented letter is looked up before the bare one.
constexpr const char *kSuffixes[] = {"superior", "inferior",     "small",     "oldstyle",   "swash",
                                     "alt",      "grave",        "acute",     "circumflex", "tilde",
                                     "macron",   "breve",        "dotaccent", "dieresis",   "ring",
                                     "cedilla",  "hungarumlaut", "ogonek",    "caron",      "slash"};

// Glyph names of one group may stand in for one another when the host encoding lacks the name
// asked for.
struct Alias {
  const char *name;
  int group;
  // Returned when the caller asks for a group code; the other names of the group are then not
  // tried.
  QSInt16 host;
};
// clang-format off
constexpr Alias kAliases[] = {
    {"quotesingle", 1, 39}, {"quoteright", 1, 39},  {"quoteleft", 1, 39},    {"quotedbl", 2, 34},
    {"quotedblright", 2, 34}, {"quotedblleft", 2, 34}, {"tilde", 3, 126},     {"asciitilde", 3, 126},
    {"dotlessi", 4, 105},   {"i", 4, 105},          {"hungarumlaut", 5, 168}, {"dieresis", 5, 168},
    {"ring", 6, 176},       {"degree", 6, 176},     {"bullet", 6, 176},       {"period", 6, 176},
    {"periodcentered", 6, 176}, {"dagger", 7, 42},  {"asterisk", 7, 42},      {"daggerdbl", 7, 42},
    {"hyphen", 8, 173}};
// clang-format on

QSFixed Length(const QSFixedMatrix &m, QSFixed x, QSFixed y) {
  QSFixedPoint v{x, y}, out;
  QSFixedMatrixTransformVector(&out, &m, &v);
  // hypot works in double, so the squares of 16.16 values cannot overflow. A vector of 3.0 and 4.0
  // (196608, 262144) gives 327680, which is 5.0.
  return PDTextSat((int64_t)std::llround(std::hypot((double)out.h, (double)out.v)));
}

// Maps a position, where Length maps a displacement: the run's corners need the matrix's offset,
// widths and spacings must not have it.
QSFixedPoint Apply(const QSFixedMatrix &m, QSFixed x, QSFixed y) {
  QSFixedPoint p{x, y}, out;
  QSFixedMatrixTransform(&out, &m, &p);
  return out;
}

// The list holds up to ten codes and ends at the first zero, so code 0 is never reported as a
// space; a null list holds none.
bool InSpaces(const unsigned char *spaces, unsigned code) {
  for (int i = 0; i < 10 && spaces && spaces[i]; ++i)
    if (spaces[i] == code) return true;
  return false;
}

// A zero marks a free slot. A code already listed is not stored twice, code 0 changes nothing, and
// once ten are stored further codes are dropped.
void AddSpace(PDHostFontRecord *r, unsigned code) {
  for (int i = 0; i < 10; ++i) {
    if (r->spaces[i] == code) return;
    if (!r->spaces[i]) {
      r->spaces[i] = (unsigned char)code;
      return;
    }
  }
}

const char *BaseName(PDFont font, char *buffer, size_t size) {
  buffer[0] = 0;
  if (!font || LymObjGetType(font->dict) != LymTypeDict) return buffer;
  LymObj base = LymDictGetValue(font->dict, QSAtom_BaseFont);
  if (LymObjGetType(base) != LymTypeName) return buffer;
  const char *text = QSAtomGetString(LymNameGetAtom(base));
  if (text) std::snprintf(buffer, size, "%s", text);
  return buffer;
}

// "Exp" counts unless an "a" follows, which keeps "Expanded" out; "ExpandedExpert" still counts,
// as the search goes on. p[3] is at worst the closing zero, so a name ending in "Exp" counts too.
bool IsExpert(const char *name) {
  for (const char *p = std::strstr(name, "Exp"); p; p = std::strstr(p + 1, "Exp"))
    if (p[3] != 'a') return true;
  return false;
}

// The style table: the index found last first, then from the end back.
QSUns16 FindStyle(PDWordFinder f, const PDStyleRec &style) {
  // Compares raw bytes, padding included, so equal styles match only because SetStyle zeroes the
  // record before filling it.
  auto same = [&](const PDStyleRec &s) { return std::memcmp(&s, &style, sizeof s) == 0; };
  if (f->lastStyle < f->styles.size() && same(f->styles[f->lastStyle])) return f->lastStyle;
  for (size_t i = f->styles.size(); i-- > 0;)
    if (same(f->styles[i])) return f->lastStyle = (QSUns16)i;
  // An index has 16 bits. With 65535 styles stored, a new one falls back to index 0 instead of
  // wrapping round.
  if (f->styles.size() >= 0xFFFF) return f->lastStyle = 0;
  f->styles.push_back(style);
  return f->lastStyle = (QSUns16)(f->styles.size() - 1);
}

void SetStyle(PDContentMachine m, PDWordFinder f, PDTextRunRecord *run, QSFixed size, QSInt16 fontIndex) {
  const PDGState *g = m->gstate;
  // Bit 0 of the render bits selects the fill colour; text drawn without it takes its style colour
  // from the stroke.
  const PDStateColor &c = (PDRenderBits(g->renderMode) & 1) ? g->fillColor : g->strokeColor;
  PDStyleRec &s = run->style;
  std::memset(&s, 0, sizeof s);
  s.size = size;
  s.font = fontIndex;
  switch (c.model) {
    case GPortRGB: s.colourKind = 1, s.colour[0] = c.c[0], s.colour[1] = c.c[1], s.colour[2] = c.c[2]; break;
    case GPortCMYK:
      s.colourKind = 2;
      for (int i = 0; i < 4; ++i) s.colour[i] = c.c[i];
      break;
    case GPortGray: s.colour[0] = c.c[0]; break;
    default: break;  // Lab: gray 0
  }
  run->styleIndex = FindStyle(f, s);
}

// Geometry, direction and average width from the outline.
void Outline(PDTextRunRecord *run, const QSFixedRect &box, QSFixed w, bool vertical) {
  const QSFixedMatrix &t = run->matrix;
  if (!vertical) {
    // a and b are the top corners, c and d the bottom ones, each pair running from the start to
    // the end of the advance w.
    run->a = Apply(t, 0, box.top), run->b = Apply(t, w, box.top);
    run->c = Apply(t, 0, box.bottom), run->d = Apply(t, w, box.bottom);
  } else {
    // With a vertical font w runs along y: a and b are the left and right corners at the start, c
    // and d those at the end.
    run->a = Apply(t, box.left, 0), run->b = Apply(t, box.right, 0);
    run->c = Apply(t, box.left, w), run->d = Apply(t, box.right, w);
  }
  QSUns16 dir = 0;
  const QSFixedPoint &A = run->a, &B = run->b, &C = run->c, &D = run->d;
  if (!vertical) {
    // A level bottom edge on the page means horizontal text. Min and max are needed because a
    // mirroring matrix can put the top edge below the bottom one.
    if (C.v == D.v) {
      dir |= PDRunHorizontal;
      run->bottom = std::min(A.v, C.v), run->top = std::max(A.v, C.v);
    } else {
      // For other runs bottom and top are h coordinates, left unsorted. A quarter turn
      // counterclockwise maps a top of 0.75 to h -0.75 and a bottom of -0.19 to h 0.19, so top is
      // then the smaller number.
      if (C.h == D.h) dir |= PDRunVertical;
      run->bottom = C.h, run->top = A.h;
    }
  } else {
    dir |= PDRunVerticalFont;
    // Here the edge from c to d crosses the line of text, so when it stands upright on the page
    // the text itself runs horizontally.
    if (C.h == D.h) {
      dir |= PDRunHorizontal;
      run->bottom = std::min(A.v, B.v), run->top = std::max(A.v, B.v);
    } else if (C.v == D.v) {
      dir |= PDRunVertical;
      run->bottom = A.h, run->top = B.h;
    } else {
      run->bottom = C.h, run->top = A.h;
    }
  }
  // S to E follows the advance, and the coordinate that differs decides between plus and minus. A
  // run of zero width has S equal to E and gets neither.
  const QSFixedPoint S = A, E = vertical ? C : B;
  if (S.v == E.v) {
    if (dir & PDRunVertical) dir |= E.h < S.h ? PDRunTowardMinusY : S.h < E.h ? PDRunTowardPlusY : 0;
    if (dir & PDRunHorizontal) dir |= S.h < E.h ? PDRunTowardPlusX : E.h < S.h ? PDRunTowardMinusX : 0;
  } else {
    if (dir & PDRunVertical) dir |= E.v < S.v ? PDRunTowardMinusY : S.v < E.v ? PDRunTowardPlusY : 0;
    if (dir & PDRunHorizontal) dir |= S.v < E.v ? PDRunTowardPlusX : E.v < S.v ? PDRunTowardMinusX : 0;
  }
  run->start = vertical ? B : A;
  run->end = vertical ? D : B;
  // A level run keeps the sign of its h distance, others use the absolute v distance. count is in
  // bytes, so a distance of 2400 over two codes of two bytes gives 600, not 1200.
  int64_t avg =
      run->start.v == run->end.v ? (int64_t)run->end.h - run->start.h : std::llabs((int64_t)run->end.v - run->start.v);
  if (run->count >= 2) avg /= run->count;
  run->averageWidth = PDTextSat(avg);
  // Without a plus or minus X bit, the slope from c to d picks a bit: rightward with growing v
  // 0x0100, leftward with growing v 0x0200, rightward otherwise 0x0400, leftward otherwise 0x0800.
  // An upright column in a vertical font has c and d level and so gets one of the last two.
  if (!(dir & (PDRunTowardPlusX | PDRunTowardMinusX)) && C.h != D.h)
    dir |= C.h < D.h ? (C.v < D.v ? 0x0100 : 0x0400) : (C.v < D.v ? 0x0200 : 0x0800);
  // Negative character spacing moves the end by its size, in h, or in v for a vertical font.
  // averageWidth was computed before this and keeps the unadjusted end.
  if (run->tc < 0) {
    if (!vertical)
      run->end.h = PDTextSat((int64_t)run->end.h - run->tc);
    else
      run->end.v = PDTextSat((int64_t)run->end.v - run->tc);
  }
  // b tells the two apart: a shear has c without b, a rotation has b. A pure quarter turn, with a
  // and d both zero, gets neither bit.
  if (t.c != 0 && t.b == 0 && (t.a || t.d)) dir |= PDRunSkewed;
  if (t.b != 0 && (t.a || t.d)) dir |= PDRunRotated;
  run->direction = dir;
}

// How much larger than the size an em of the font is on the page: a Type 3
// font's glyph space is its own (Ghostscript writes bitmap fonts of a unit
// a pixel, FontMatrix [1 0 0 -1 0 0], shown at 0.12 Tf); 1 for other fonts.
double EmScale(PDFont font) {
  if (font->subtype != QSAtom_Type3 || LymObjGetType(font->dict) != LymTypeDict) return 1;
  const LymObj matrix = LymDictGetValue(font->dict, QSAtom_FontMatrix);
  if (LymObjGetType(matrix) != LymTypeArray || LymArrayGetLength(matrix) < 6) return 1;
  QSFixed v[6] = {0};
  // If reading the entries raises, the error stops here and the scale is 1.
  QSErrorCode err = QSTry([&] { LymArrayGetFixedValues(matrix, v, 6); });
  if (err) return 1;
  // The length of (0, 1) through the matrix, against the usual 0.001.
  const double scale = std::hypot((double)v[2], (double)v[3]) / 65536 / 0.001;
  // For the matrix named above v[3] is -65536 and the scale 1000, so 0.12 becomes an em of 120. In
  // 16.16 the usual 0.001 is about 66 units, so an ordinary matrix comes out near 1 but not
  // exactly on it. If v[2] and v[3] are both zero, the scale falls back to 1.
  return scale > 0 && std::isfinite(scale) ? scale : 1;
}

// Character entries: codes, widths and positions along the run.
void Characters(PDTextRunRecord *run, const unsigned char *bytes, QSInt32 length) {
  const QSFixedMatrix &t = run->matrix;
  const QSFixed size = Length(t, 0, 0x10000);
  QSFixedPoint tcv{0, 0}, wsv{0, 0};
  if (run->tc && size) {
    // The matrix already holds the font size, so the spacing is divided by it first: a tc of 0.5
    // at size 10 becomes 0.05, which the matrix brings back to 0.5. A font size of zero divides by
    // 1.0 instead.
    QSFixedPoint v{QSFixedDivide(run->tc, run->fontSize ? run->fontSize : 0x10000), 0};
    QSFixedMatrixTransformVector(&tcv, &t, &v);
    // Negative spacing is not recorded on the run, but still shifts the characters through tcv.
    if (run->tc > 0) run->spacing = tcv;
  }
  if (run->tw && size) {
    QSFixedPoint v{QSFixedDivide(run->tw, run->fontSize ? run->fontSize : 0x10000), 0};
    QSFixedMatrixTransformVector(&wsv, &t, &v);
  }
  const bool alongY = (run->direction & PDRunVertical) != 0;
  const bool minus = (run->direction & (alongY ? PDRunTowardMinusY : PDRunTowardMinusX)) != 0;
  PDCodeMetrics metrics(run->font);
  const unsigned char *p = bytes;
  QSInt32 left = length;
  PDRunChar *previous = nullptr;
  while (left > 0) {
    const QSInt32 at = (QSInt32)(p - bytes);
    // NextWidth moves p and left past one code, and the distance moved is the code's length. chars
    // has one entry per byte, so entries are indexed by byte offset, not by character number.
    const QSFixed width = metrics.NextWidth(&p, &left);
    const QSInt32 codeBytes = (QSInt32)(p - bytes) - at;
    PDRunChar &e = run->chars[(size_t)at];
    e.code = bytes[at];
    e.absWidth = width;
    e.width = Length(t, width, 0);
    if (!previous) {
      e.x = run->start.h, e.y = run->start.v;
      e.along = run->start.v == run->end.v ? run->start.h : run->start.v;
    } else {
      int64_t wx = 0, wy = 0;
      // Word spacing belongs after the space, so it depends on the previous code's first byte, not
      // on the current one.
      if (previous->code == 32) wx = wsv.h, wy = wsv.v;
      // Widths are lengths without a sign, so a run toward minus has to subtract them: from x 500
      // and width 100 the next character is at 400 instead of 600, before spacing.
      const int64_t step = minus ? -(int64_t)previous->width : previous->width;
      if (alongY) {
        e.x = previous->x;
        e.y = PDTextSat(previous->y + step + tcv.v + wy);
      } else {
        e.x = PDTextSat(previous->x + step + tcv.h + wx);
        e.y = previous->y;
      }
      // Unlike x and y, along adds the plain width in both directions.
      e.along = PDTextSat((int64_t)previous->along + tcv.h + wx + previous->width);
    }
    // The later bytes of a code share its position but carry zero width, so a sum over the entries
    // counts the code once.
    for (QSInt32 k = 1; k < codeBytes; ++k) {
      PDRunChar &more = run->chars[(size_t)(at + k)];
      more = e;
      more.code = bytes[at + k];
      more.width = more.absWidth = 0;
    }
    // The first byte's entry is the one that holds the width. chars must not grow inside this
    // loop, or the pointer would dangle.
    previous = &e;
  }
}

void MarkLastShown(PDTextRunRecord *run, const unsigned char *bytes, QSInt32 length) {
  // Boundaries of multi-byte codes are found from the front, so this branch walks forward and
  // remembers the last code that is no space. The single-byte branch can walk back and stop at the
  // first one it meets.
  if (run->host && run->host->type0) {
    QSInt32 last = -1;
    for (QSInt32 at = 0; at < length;) {
      const QSInt32 n = PDType0CodeLength(run->host, bytes + at, length - at, 2);
      unsigned char text[8];
      const QSInt32 t = PDType0HostText(run->host, bytes + at, n, text, 8);
      // Text decides where the code has some: exactly one byte, 32, is a space. Without text the
      // breaker is asked, and with no breaker either the code counts as shown.
      const bool space =
          t > 0 ? t == 1 && text[0] == 32
                : run->host->breaker && run->host->breaker->procs->IsSpace(run->host->breaker, bytes + at, n);
      if (!space) last = at;
      at += n;
    }
    if (last >= 0) run->chars[(size_t)last].flags |= PDCharLastShown;
    return;
  }
  for (QSInt32 i = length; i-- > 0;) {
    const unsigned c = bytes[i];
    if (PDRunCodeIsControl(*run, c, 13) || PDRunCodeIsControl(*run, c, 10) || InSpaces(run->spaces, c)) continue;
    run->chars[(size_t)i].flags |= PDCharLastShown;
    return;
  }
}

// Codes the glyph names leave without a host character (every code, for a
// font without names of its own) take the font's ToUnicode map where it
// has one: many producers name no glyphs in subset fonts.
void FromToUnicode(PDWordFinder f, PDFont font, PDHostFontRecord *r, bool everyCode) {
  if (LymObjGetType(font->dict) != LymTypeDict) return;
  LymObj toUnicode = LymDictGetValue(font->dict, QSAtomFromString("ToUnicode"));
  if (LymObjGetType(toUnicode) != LymTypeStream) return;
  PDCMap cmap = nullptr;
  // A map that cannot be read is given up, and the codes keep what the glyph names gave them.
  QSTryIgnoreButNoMemory([&] { cmap = PDCMapFromLymObj(toUnicode); });
  if (!cmap) return;
  PDCodeMap map = PDCMapAsCodeMap(cmap);
  for (int c = 0; c < 256; ++c) {
    // -2 marks a code without a host character. Ligatures, marked -1, are left alone unless
    // everyCode is set.
    if (!everyCode && r->map[c] != -2) continue;
    const unsigned char code = (unsigned char)c;
    const unsigned char *cursor = &code;
    QSInt32 left = 1;
    PDDecodedCode decoded;
    // CIDs and notdef results are no text, and the fonts handled here are shown byte by byte, so a
    // code of another length is passed over.
    if (!map->procs->Decode(map, &cursor, &left, 0, &decoded) || decoded.kind == PDCodeNotdefCID ||
        decoded.kind == PDCodeCID || decoded.codeLength != 1)
      continue;
    unsigned char value[PDCodeMaxValueBytes];
    // Decode has moved the cursor, so it is set back before the same code is read again for its
    // value.
    cursor = &code, left = 1;
    QSInt16 sub = 0;
    const QSInt32 n = map->procs->CopyCode(map, &cursor, &left, value, &sub);
    if (n < 2) continue;
    // Letters of a ligature name, or one character.
    char letters[6] = {0};
    // Five units at most, which leaves the last of the six letters zero as the terminator.
    bool ascii = n % 2 == 0 && n / 2 <= 5;
    for (QSInt32 k = 0; ascii && k < n / 2; ++k) {
      const QSUns32 u = ((QSUns32)value[2 * k] << 8) | value[2 * k + 1];
      ascii = u < 0x80 && std::isalpha((int)u);
      letters[k] = (char)u;
    }
    const QSUns32 u = ((QSUns32)value[0] << 8) | value[1];
    static const char *const kPresentation[] = {"ff", "fi", "fl", "ffi", "ffl"};
    // U+FB01 and the two units "f", "i" both end as the name "fi". A value such as "ab" is tried
    // as a name too, but is no ligature, so below its first unit alone is mapped.
    const char *ligature =
        u >= 0xFB00 && u <= 0xFB04 ? kPresentation[u - 0xFB00] : (n >= 4 && ascii ? letters : nullptr);
    QSInt16 host = ligature ? PDGlyphNameToHostCode(r, ligature, nullptr, c, false) : -2;
    // -1 means the ligature has just been recorded for this code and must stand.
    if (host != -1) host = PDUnicodeToHostChar(u);
    if (host == -2) continue;
    r->map[c] = host;
    if (host >= 0) {
      const QSUns16 cls = f->classes[host];
      // Replaces the verdict from the glyph name. With the default classes "," (0xA210) has bit
      // 0x10 and gives 1, while "5" (0x0008) gives 0.
      r->punctuation[c] = (cls & 0x10) && !(cls & (0x02 | 0x08)) ? 1 : 0;
      if (host == 32 && c != 32) AddSpace(r, (unsigned)c);
    }
  }
  // map and cmap are the same object, so this one release drops it.
  map->procs->Release(map);
}

}  // namespace

namespace {

// Big-endian UTF-16 units to host characters, ligatures of the
// presentation forms spelt out; 0 when one has none.
QSInt32 UnitsToHost(const unsigned char *text, QSInt32 length, unsigned char *out, QSInt32 max, bool *ligature) {
  static const char *const kPresentation[] = {"ff", "fi", "fl", "ffi", "ffl"};
  QSInt32 count = 0;
  for (QSInt32 k = 0; k + 1 < length; k += 2) {
    const QSUns32 u = ((QSUns32)text[k] << 8) | text[k + 1];
    if (u >= 0xFB00 && u <= 0xFB04) {
      for (const char *l = kPresentation[u - 0xFB00]; *l; ++l) {
        // All or nothing: text that does not fit gives 0, though out may already hold its
        // beginning.
        if (count >= max) return 0;
        out[count++] = (unsigned char)*l;
      }
      // The flag is raised here but not lowered; the caller has to clear it beforehand.
      if (ligature) *ligature = true;
      continue;
    }
    const QSInt16 host = PDUnicodeToHostChar(u);
    if (host < 0 || count >= max) return 0;
    out[count++] = (unsigned char)host;
  }
  return count;
}

}  // namespace

// The result is at least 1, so a loop that adds it to its position moves on, and it does not
// exceed left while bytes remain: a two-byte code with one byte left gives 1. The fallback applies
// when the record has neither a CMap nor Unicode codes.
QSInt32 PDType0CodeLength(const PDHostFontRecord *r, const unsigned char *p, QSInt32 left, QSInt32 fallback) {
  if (left <= 0) return 1;
  QSInt32 n = fallback;
  if (r && r->cmap) {
    const PDCodeMap map = PDCMapAsCodeMap(r->cmap);
    n = map->procs->CodeLength(map, p, left);
  } else if (r && r->unicodeCodes) {
    n = left >= 4 && (p[0] & 0xFC) == 0xD8 && (p[2] & 0xFC) == 0xDC ? 4 : 2;  // a surrogate pair, or one unit
  }
  return n < 1 ? 1 : std::min(n, left);
}

// Tries the ToUnicode map, then the CID through the host map, then the code itself as UTF-16; the
// first to give text wins, and 0 means none did.
QSInt32 PDType0HostText(const PDHostFontRecord *r, const unsigned char *code, QSInt32 n, unsigned char *out,
                        QSInt32 max, bool *ligature) {
  if (ligature) *ligature = false;
  if (!r || n <= 0 || max <= 0) return 0;
  unsigned char text[PDCodeMaxValueBytes];
  if (r->toUnicode) {
    const QSInt32 count = UnitsToHost(text, PDCMapValueOfCode(r->toUnicode, code, n, text), out, max, ligature);
    if (count > 0) return count;
    // The failed attempt may have raised the flag at a ligature before it met a unit without a
    // host character.
    if (ligature) *ligature = false;
  }
  if (r->hostCMap && r->cmap) {
    PDCodeMap map = PDCMapAsCodeMap(r->cmap);
    const unsigned char *cursor = code;
    QSInt32 left = n;
    PDDecodedCode decoded;
    // Decoding must use up exactly n bytes. CID 0 is the notdef glyph, and a CID above 0xFFFF
    // would not fit the two-byte key built next.
    if (map->procs->Decode(map, &cursor, &left, 0, &decoded) && decoded.codeLength == n && decoded.kind == PDCodeCID &&
        decoded.value > 0 && decoded.value <= 0xFFFF) {
      // High byte first: CID 843 becomes 03 4B. The value found for it is already host bytes and
      // is copied without UnitsToHost.
      const unsigned char cid[2] = {(unsigned char)(decoded.value >> 8), (unsigned char)decoded.value};
      const QSInt32 length = PDCMapValueOfCode(r->hostCMap, cid, 2, text);
      if (length > 0 && length <= max) {
        std::memcpy(out, text, (size_t)length);
        return length;
      }
    }
  }
  if (r->unicodeCodes) {
    std::memcpy(text, code, (size_t)std::min<QSInt32>(n, PDCodeMaxValueBytes));
    return UnitsToHost(text, std::min<QSInt32>(n, PDCodeMaxValueBytes), out, max, ligature);
  }
  return 0;
}

// The record owns its maps and its breaker. The breaker was built on cmap and is released before
// it.
PDHostFontRecord::~PDHostFontRecord() {
  if (toUnicode) PDCMapAsCodeMap(toUnicode)->procs->Release(PDCMapAsCodeMap(toUnicode));
  if (breaker) breaker->procs->Release(breaker);
  if (cmap) PDCMapAsCodeMap(cmap)->procs->Release(PDCMapAsCodeMap(cmap));
  if (hostCMap) PDCMapAsCodeMap(hostCMap)->procs->Release(PDCMapAsCodeMap(hostCMap));
}

const char *const *PDWordFinderDefaultLigatures() { return kLigatures; }

// Later assignments overwrite earlier ones, so their order is part of the table: the broad 0x8010
// has to come first.
void PDWordFinderDefaultClasses(QSUns16 out[256]) {
  for (int c = 0; c < 256; ++c) out[c] = c < 0x20 ? 0 : 0x8010;
  out[0x20] = out[0xA0] = 0x8110;
  for (int c : {(int)'!', (int)':', (int)';', (int)'?'}) out[c] = 0xA010;
  out[(int)','] = 0xA210;
  out[(int)'.'] = 0xA410;
  out[(int)'-'] = out[0xAD] = 0x8030;
  for (int c = '0'; c <= '9'; ++c) out[c] = 0x0008;
  for (int c = 'A'; c <= 'Z'; ++c) out[c] = out[c + 32] = 0x0002;
  for (int c : {0xB5, 0xC6, 0xDE, 0xDF, 0xE6, 0xFE}) out[c] = 0x0002;
  for (int c : {0x8A, 0x8C, 0x9A, 0x9C, 0x9F, 0xFF}) out[c] = 0x0802;
  // The codes left out keep what they had: 0x0002 for the letters C6, DE, DF and E6, and 0x8010
  // for the multiplication and division signs D7 and F7.
  for (int c = 0xC0; c <= 0xFD; ++c)
    if (c != 0xC6 && c != 0xD7 && c != 0xDE && c != 0xDF && c != 0xE6 && c != 0xF7) out[c] = 0x0802;
  out[0x27] = out[0x92] = 0x0010;
  // Accents standing alone share bit 0x0800 with the accented letters above.
  for (int c : {0x60, 0xA8, 0xAF, 0xB4, 0xB8}) out[c] = 0x0810;
  for (int c : {(int)'^', (int)'~', 0x88, 0x98}) out[c] = 0x8810;
}

bool PDGlyphNameIsPunctuation(const char *name) {
  if (!name) return false;
  for (const char *p : kPunctuation)
    if (std::strcmp(p, name) == 0) return true;
  return false;
}

// Returns a host code, -1 for a ligature or -2 for no host character. A pass tries the name as it
// stands, then strips one suffix for the next; the aliases come last, with the name that is left.
// "oneoldstyle" misses at first, becomes "one" and finds the digit's code.
QSInt16 PDGlyphNameToHostCode(PDHostFontRecord *record, const char *name, const char *const *hostNames, QSInt32 hint,
                              bool groupCode) {
  char buffer[64];
  for (int pass = 0; pass < 24; ++pass) {
    if (!name || !*name) return -2;
    const size_t n = std::strlen(name);
    if (n < 6) {
      for (const char *lig : kLigatures) {
        if (lig && std::strcmp(lig, name) == 0) {
          if (record) {
            PDLigature l{};
            std::memcpy(l.name, name, n + 1);
            l.code = (QSInt16)hint;
            record->ligatures.push_back(l);
          }
          return -1;
        }
      }
    }
    if (hostNames) {
      // The font's own code is tried first, so a name that fills several host slots keeps the code
      // on which both sides agree.
      if (hint >= 0 && hint < 256 && hostNames[hint] && std::strcmp(hostNames[hint], name) == 0) return (QSInt16)hint;
      for (int c = 0; c < 256; ++c)
        if (hostNames[c] && std::strcmp(hostNames[c], name) == 0) return (QSInt16)c;
    }
    // A suffix other than at the start: the name without it.
    const char *cut = nullptr;
    for (const char *suffix : kSuffixes) {
      // Starting at the second character keeps a name that is itself a suffix, such as "grave",
      // from being cut to nothing.
      const char *at = std::strstr(name + 1, suffix);
      if (at) {
        cut = at;
        break;
      }
    }
    if (!cut) break;
    const size_t keep = std::min((size_t)(cut - name), sizeof buffer - 1);
    std::memcpy(buffer, name, keep);
    buffer[keep] = 0;
    name = buffer;
    hint = 0;
  }
  if (!name) return -2;
  for (const Alias &a : kAliases) {
    if (std::strcmp(a.name, name) != 0) continue;
    if (groupCode) return a.host;
    // Members are tried in table order: if the host names lack "quoteright", "quotesingle" is
    // looked up first, then the rest of group 1.
    for (const Alias &b : kAliases) {
      if (b.group != a.group || !hostNames) continue;
      for (int c = 0; c < 256; ++c)
        if (hostNames[c] && std::strcmp(hostNames[c], b.name) == 0) return (QSInt16)c;
    }
    return -2;
  }
  return -2;
}

PDHostFontRecord *PDWordFinderGetHostFont(PDWordFinder f, PDFont font) {
  const void *key = font;
  for (auto &r : f->hostFonts)
    if (r->key == key) return r.get();
  if (f->hostFonts.size() > 256) f->hostFonts.clear();
  auto record = std::make_unique<PDHostFontRecord>();
  PDHostFontRecord *r = record.get();
  // -2 stands until a name or the ToUnicode map gives better. A Type 0 font keeps it throughout,
  // as its codes go through PDType0HostText.
  for (QSInt16 &v : r->map) v = -2;
  std::memset(r->spaces, 0, sizeof r->spaces);
  std::memset(r->punctuation, 0, sizeof r->punctuation);
  r->spaces[0] = 32;
  r->key = key;
  if (font->subtype == QSAtom_Type0) {
    r->type0 = true;
    LymObj encoding =
        LymObjGetType(font->dict) == LymTypeDict ? LymDictGetValue(font->dict, QSAtom_Encoding) : LymObjGetNull();
    QSTryIgnoreButNoMemory([&] { r->cmap = PDCMapFromLymObj(encoding); });
    if (r->cmap) r->breaker = PDTextBreakerCreateMultiByte(PDCMapAsCodeMap(r->cmap), font);
    // The text of the codes: the ToUnicode map, else the codes themselves
    // where the CMap is a Unicode one.
    const LymObj toUnicode = LymDictGetValue(font->dict, QSAtomFromString("ToUnicode"));
    if (LymObjGetType(toUnicode) == LymTypeStream)
      QSTryIgnoreButNoMemory([&] { r->toUnicode = PDCMapFromLymObj(toUnicode); });
    // The collection's CIDs as host characters, where it has such a map.
    const QSAtom collection = PDGetContentFontProcs()->fontGetCharCollection(font);
    const char *collectionName = collection ? QSAtomGetString(collection) : nullptr;
    // The library names these maps by the ordering ("Japan1" of "Std-Japan1").
    const char *dash = collectionName ? std::strrchr(collectionName, '-') : nullptr;
    const char *ordering = dash ? dash + 1 : collectionName;
    // The limit makes the longest name fit: 63 characters, "-Host" and the terminator take 69 of
    // the 80 bytes.
    if (r->cmap && ordering && *ordering && std::strlen(ordering) < 64) {
      char hostName[80];
      std::snprintf(hostName, sizeof hostName, "%s-Host", ordering);
      QSTryIgnoreButNoMemory([&] { r->hostCMap = PDCMapAcquire(hostName); });
    }
    if (!r->toUnicode && LymObjGetType(encoding) == LymTypeName) {
      const char *name = QSAtomGetString(LymNameGetAtom(encoding));
      // Names such as "UniJIS-UCS2-H" mean that the codes are themselves UTF-16 text; a ToUnicode
      // map, where loaded, makes this needless.
      r->unicodeCodes = name && (std::strstr(name, "-UCS2-") || std::strstr(name, "-UTF16-"));
    }
    f->hostFonts.push_back(std::move(record));
    return r;
  }
  const PDContentFontProcs *procs = PDGetContentFontProcs();
  const char *const *names = procs->acquireGlyphNames ? procs->acquireGlyphNames(font) : nullptr;
  char base[256];
  BaseName(font, base, sizeof base);
  const bool expert = IsExpert(base);
  // The flag is set even when the load gives nothing, so it is tried once per finder.
  if (expert && !f->expertLoaded) {
    f->expertNames = PDGlyphNamesLoad(QSResExpertEncoding);
    f->expertLoaded = true;
  }
  // A font shown through its built-in encoding names its glyphs in its
  // program; without such names only a standard Latin font has the
  // standard ones, and a symbolic font's codes are no characters.
  QSBool standardSet = 1;
  const char *const *own = names || !procs->builtInGlyphNames ? nullptr : procs->builtInGlyphNames(font, &standardSet);
  const bool standardNames = names || expert || standardSet;
  for (int c = 0; c < 256; ++c) {
    // Names from the encoding come first, then those of the font program. Standard or expert names
    // fill gaps, but not where the program has names of its own.
    const char *name = names ? names[c] : own ? own[c] : nullptr;
    if (!name && !own && standardNames)
      name = expert ? (f->expertNames ? f->expertNames[c] : nullptr) : (f->stdNames ? f->stdNames[c] : nullptr);
    r->map[c] = PDGlyphNameToHostCode(r, name, f->hostNames, c, false);
    if (PDGlyphNameIsPunctuation(name)) r->punctuation[c] = 1;
    if (name && std::strcmp(name, "space") == 0 && c != 32) AddSpace(r, (unsigned)c);
  }
  if (!names && !own) r->punctuation[32] = 1;
  // name pointed into this table during the loop, so it cannot be released sooner.
  if (names) procs->releaseGlyphNames(names);
  FromToUnicode(f, font, r, names == nullptr);
  // Code 32 parts words only where it shows a space: subset fonts put
  // letters there.
  if (r->map[32] != -2 && r->map[32] != 32) {
    // 32 was put in slot 0 at the start, so moving the list down by one drops just that code.
    // Zeroing the slot instead would end the list there for InSpaces.
    std::memmove(r->spaces, r->spaces + 1, sizeof r->spaces - 1);
    r->spaces[sizeof r->spaces - 1] = 0;
  }
  f->hostFonts.push_back(std::move(record));
  return r;
}

QSBool QSCALL PDWordFinderRunProc(PDContentMachine m, const PDTextRun *textRun, void *clientData) {
  auto *f = static_cast<PDWordFinder>(clientData);
  if (!f || !textRun || textRun->length <= 0 || !textRun->bytes || !textRun->font) return 1;
  const auto *item = static_cast<const PDTextItem *>(PDContentMachineItemAt(m, textRun->item, sizeof(PDTextItem)));
  if (!item) return 1;
  PDFont font = textRun->font;
  const PDGState *g = m->gstate;
  const QSInt32 length = textRun->length;
  auto run = std::make_unique<PDTextRunRecord>();
  QSFixedMatrix t;
  PDTextGetRenderMatrix(m, &t);
  // The position is set before the CTM is applied, so that it is transformed along with the rest
  // of the matrix.
  t.h = PDTextSat((int64_t)item->startX + textRun->offsetX);
  t.v = PDTextSat((int64_t)item->startY + textRun->offsetY);
  if (!QSFixedMatrixIsIdentity(&g->ctm)) QSFixedMatrixConcat(&t, &g->ctm, &t);
  run->matrix = t;
  run->font = font;
  run->count = (QSInt16)length;
  run->tc = g->charSpacing, run->tw = g->wordSpacing, run->fontSize = g->fontSize;
  run->chars.assign((size_t)length, PDRunChar{});
  // The left value is a marker: if it is still there after the call, the font gave no box. The
  // default is then one em wide, from 0.75 above the baseline to 0.1875 below it.
  QSFixedRect box{0x7FFFFFFE, 0, 0, 0};
  PDGetContentFontProcs()->getTextSpaceBBox(font, &box);
  if (box.left == 0x7FFFFFFE || box.top <= box.bottom) box = QSFixedRect{0, 0xC000, 0x10000, -0x3000};
  const bool vertical = PDGetContentFontProcs()->isVertical(font) != 0;
  // A string out of an array is measured by itself; otherwise the item's advance is used.
  const QSFixed w = textRun->fromArray ? PDTextGetStringWidth(font, textRun->bytes, length, g->charSpacing,
                                                              g->wordSpacing, g->fontSize)
                                       : item->advance;
  // Outline has to run before Characters, which reads the start, end and direction it sets. An
  // unmeasured width counts as 0.
  Outline(run.get(), box, w == PDTextNotMeasured ? 0 : w, vertical);
  Characters(run.get(), textRun->bytes, length);
  const QSFixed size = Length(t, 0, 0x10000);
  run->emSize = PDTextSat((int64_t)std::llround(size * EmScale(font)));
  SetStyle(m, f, run.get(), size, g->font);
  run->host = PDWordFinderGetHostFont(f, font);
  if (!run->host->type0) run->punctuation = run->host->punctuation;
  run->spaces = run->host->spaces;
  // Comes after host and spaces are set, since both decide which codes are spaces.
  MarkLastShown(run.get(), textRun->bytes, length);
  // Ownership of the run passes to the finder here, so run must not be used afterwards.
  PDWordFinderTakeRun(f, std::move(run));
  return 1;
}
