// Word and style accessors, the text utilities that apply the word
// finder's character classes to plain host strings, ligature tables and
// quadrilaterals.
#include "word_priv.h"

#include <cstring>

#include "pd_code_map.h"
#include "pd_doc_fonts.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_resource.h"

namespace {

PDWordFinder Owner(PDStyle s) { return s ? s->owner : nullptr; }

// Resolves a style handle through its owner's table. A null style, a missing owner or an index
// past the table gives null, which the style accessors below turn into null or zero results.
const PDStyleRec *RecordOf(PDStyle s) {
  PDWordFinder f = Owner(s);
  if (!f || s->style >= f->styles.size()) return nullptr;
  return &f->styles[s->style];
}

// The default class table for one call: the program's when it has one,
// else the built-in table the finder uses too.
struct Classes {
  QSUns16 table[256];
  explicit Classes(const QSUns16 *given) {
    if (given) {
      std::memcpy(table, given, sizeof table);
      return;
    }
    QSInt32 size = 0;
    void *data = QSLoadProgramResource(QSResDefaultCharTypes, &size);
    // Only a resource of exactly 512 bytes, 256 classes of two bytes each, fills the table; any
    // other size falls back to the finder's defaults. The data is copied, so it can be freed
    // either way.
    if (data && size == 512) {
      std::memcpy(table, data, sizeof table);
    } else {
      PDWordFinderDefaultClasses(table);
    }
    if (data) QSMemFree(data);
  }
  QSUns16 operator[](unsigned char c) const { return table[c]; }
};

bool Lead(const unsigned char *c) { return PDHostCharIsLeadByte(c) != 0; }
// Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 0x61. '@' and '[' become
// 0x60 and 0x7B, just outside the range.
bool AsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool AsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// The no-split bit overrides the punctuation bit, so such a character counts as part of its word.
bool IsPunct(QSUns16 k) { return (k & PDClassPunct) && !(k & PDClassNoSplit); }

QSFixedQuad RectQuad(QSFixed l, QSFixed t, QSFixed r, QSFixed b) { return QSFixedQuad{{l, t}, {r, t}, {l, b}, {r, b}}; }

}  // namespace

// ---- Words.

extern "C" unsigned char QSCALL PDWordGetLength(PDWord w) { return w->length; }

// Copies at most size characters and adds a terminator only when there is room left: a word of
// five fills a buffer of five without one, while a size of six ends it with a zero.
extern "C" void QSCALL PDWordGetString(PDWord w, char *buffer, QSInt16 size) {
  if (!w || !buffer) QSRaiseNoReturn(QSErrBadParm);
  const int n = std::min<int>(w->length, std::max<int>(size, 0));
  for (int i = 0; i < n; ++i) buffer[i] = (char)w->chars[i].host;
  if (n < size) buffer[n] = 0;
}

extern "C" QSUns16 QSCALL PDWordGetAttr(PDWord w) { return w->attributes; }

extern "C" void QSCALL PDWordGetCharFlags(PDWord w, QSUns16 *flags, QSInt16 count) {
  const int n = std::min<int>(w->length, std::max<int>(count, 0));
  for (int i = 0; i < n; ++i) flags[i] = w->chars[i].charClass;
}

extern "C" QSUns16 QSCALL PDWordGetCharOffset(PDWord w) { return w->charOffset; }
extern "C" signed char QSCALL PDWordGetCharDelta(PDWord w) { return w->charDelta; }

// Entry 0 stands for the word's first style, which has no transition record; a word changing style
// at character 3 gives 0, 3. The result is the number of entries written, so a small count cuts
// the list short.
extern "C" QSInt16 QSCALL PDWordGetStyleTransitions(PDWord w, QSUns16 *indices, QSInt16 count) {
  QSInt16 n = 0;
  if (n < count) indices[n++] = 0;
  for (PDStyleTransition *t = w->styles; t && n < count; t = t->next) indices[n++] = t->charIndex;
  return n;
}

PDStyle PDWordGetFirstStyle(PDWordFinder f, PDWord w) {
  if (!f || !w) QSRaiseNoReturn(QSErrBadParm);
  // The first style is kept in the word, not in its transition list, so a transition is made up in
  // the finder's one scratch slot. The next call on the same finder overwrites it.
  f->scratch = PDStyleTransition{w->styles, w->firstStyle, 0, f};
  return &f->scratch;
}

extern "C" PDStyle QSCALL PDWordGetStyleAt(PDWordFinder f, PDWord w, QSInt16 index) {
  if (index < 0) QSRaiseNoReturn(QSErrBadParm);
  if (index == 0) return PDWordGetFirstStyle(f, w);
  for (PDStyleTransition *t = w->styles; t; t = t->next)
    if (t->charIndex >= index) return t;
  return nullptr;
}

extern "C" QSInt16 QSCALL PDWordGetNumQuads(PDWord w) {
  QSInt16 n = 0;
  // The rotated bit tells what the untyped outline points to: quadrilaterals when set, rectangles
  // when clear. Test it before each cast.
  if (w->attributes & PDWordRotated) {
    for (auto *q = static_cast<PDWordQuad *>(w->outline); q; q = q->next) ++n;
    return n;
  }
  return PDWordGetNumRects(w);
}

extern "C" QSBool QSCALL PDWordGetQuad(PDWord w, QSInt16 n, QSFixedQuad *quad) {
  if (!w || !quad || n < 0) return 0;
  if (w->attributes & PDWordRotated) {
    auto *q = static_cast<PDWordQuad *>(w->outline);
    for (QSInt16 i = 0; q && i < n; ++i) q = q->next;
    if (!q) return 0;
    *quad = QSFixedQuad{q->corner[0], q->corner[1], q->corner[2], q->corner[3]};
    return 1;
  }
  QSFixedRect r;
  if (!PDWordGetNthRect(w, n, &r)) return 0;
  QSFixedRectToQuad(&r, quad);
  return 1;
}

extern "C" QSBool QSCALL PDWordHasQuadOutline(PDWord w) { return (w->attributes & PDWordRotated) ? 1 : 0; }

// The count starts at 1 because the first box is stored in the word itself and the outline holds
// only further ones. Rotated words report 0, as their outline is no rectangle list.
QSInt16 PDWordGetNumRects(PDWord w) {
  if (w->attributes & PDWordRotated) return 0;
  QSInt16 n = 1;
  for (auto *r = static_cast<PDWordRect *>(w->outline); r; r = r->next) ++n;
  return n;
}

QSBool PDWordGetNthRect(PDWord w, QSInt16 n, QSFixedRect *rect) {
  if (!w || !rect || n < 0 || (w->attributes & PDWordRotated)) return 0;
  if (n == 0) {
    *rect = QSFixedRect{w->left, w->top, w->right, w->bottom};
    return 1;
  }
  auto *r = static_cast<PDWordRect *>(w->outline);
  // Counting starts at 1 since box 0 was answered from the word: n = 1 is the head of the list.
  for (QSInt16 i = 1; r && i < n; ++i) r = r->next;
  if (!r) return 0;
  *rect = r->rect;
  return 1;
}

QSBool PDWordGetNthLineRect(PDWord w, QSInt16 n, QSFixedRect *out) {
  if (!w || !out || n < 0) return 0;
  QSFixedRect r;
  // Box 0 is read straight from the word, so a rotated word still yields its bounds here; for
  // higher n PDWordGetNthRect refuses it.
  if (n == 0) {
    r = QSFixedRect{w->left, w->top, w->right, w->bottom};
  } else if (!PDWordGetNthRect(w, n, &r)) {
    return 0;
  }
  // Vertical words swap axes: y values go to left and right, x values to top and bottom. Left 10,
  // top 50, right 20, bottom 5 comes out as left 50, top 20, right 5, bottom 10.
  if (w->attributes & PDWordVertical) {
    const bool normal = r.left < r.right;
    *out = QSFixedRect{normal ? r.top : r.bottom, r.right, normal ? r.bottom : r.top, r.left};
  } else {
    *out = r;
  }
  return 1;
}

extern "C" QSBool QSCALL PDWordGetTrimmedString(PDWord w, char *buffer, QSInt16 size, QSInt16 *count) {
  if (!w || !buffer || size < 1) QSRaiseNoReturn(QSErrBadParm);
  const int length = w->length;
  // One byte is held back for the terminator, so a word of five in a buffer of five is trimmed
  // from its first four characters.
  const int n = length < size ? length : size - 1;
  const PDWordChar *c = w->chars;
  const bool numbers = (w->attributes & PDWordHasDigit) && !(w->attributes & 0x0086);
  auto classless = [&](int i) { return (c[i].charClass & PDClassNone) || c[i].charClass == 0; };
  // The test against n lets the sign check below look one character ahead without leaving the part
  // being trimmed.
  auto digitAt = [&](int i) {
    return i < n && ((c[i].charClass & PDClassDigit) || (classless(i) && AsciiDigit(c[i].host)));
  };
  int from = 0;
  for (; from < n; ++from) {
    const PDWordChar &k = c[from];
    if (numbers) {
      if (digitAt(from)) break;
      // A sign or point directly before a digit starts the number, so "$-5" loses the '$' but
      // keeps "-5".
      if ((k.host == ',' || k.host == '.' || k.host == '-') && digitAt(from + 1)) break;
    } else {
      if ((k.charClass & 0x088E) && !(k.charClass & PDClassNone)) break;
      if (classless(from) && AsciiAlnum(k.host)) break;
    }
  }
  int to = n;
  // Trimming from the end leaves at least one character. If the scan above found no start, from
  // equals n and the result is empty.
  while (to - from >= 2) {
    const PDWordChar &k = c[to - 1];
    const bool drop = k.host == '-' || (k.charClass & PDClassHyphen) ||
                      (IsPunct(k.charClass) && !(k.charClass & PDClassNone)) ||
                      (classless(to - 1) && !(numbers ? AsciiDigit(k.host) : AsciiAlnum(k.host)));
    if (!drop) break;
    --to;
  }
  int out = 0;
  for (int i = from; i < to; ++i) {
    // Drops the hyphen that split a word over two lines, so "exam-" continued by "ple" reads
    // "example".
    if (c[i].charClass & PDClassLineEndHyphen) continue;
    if (classless(i) && !AsciiAlnum(c[i].host)) continue;
    buffer[out++] = (char)c[i].host;
  }
  buffer[out] = 0;
  if (count) *count = (QSInt16)out;
  // Reports 1 for any shortening, whether by trimming, a dropped hyphen or a buffer too small.
  return out < length ? 1 : 0;
}

// ---- Styles.

extern "C" PDFont QSCALL PDStyleGetFont(PDStyle s) {
  if (!RecordOf(s)) return nullptr;
  return PDWordFinderStyleFont(Owner(s), s->style);
}

extern "C" QSFixed QSCALL PDStyleGetFontSize(PDStyle s) {
  const PDStyleRec *r = RecordOf(s);
  return r ? r->size : 0;
}

extern "C" void QSCALL PDStyleGetColor(PDStyle s, PDColorValueRec *colour) {
  if (!colour) QSRaiseNoReturn(QSErrBadParm);
  *colour = PDColorValueRec{};
  const PDStyleRec *r = RecordOf(s);
  if (!r) return;
  colour->space = (QSInt16)(r->colourKind & 0xFFFF);
  for (int i = 0; i < 4; ++i) colour->value[i] = r->colour[i];
}

// ---- Text utilities.

extern "C" QSBool QSCALL PDTextTrimPunctuation(const QSUns16 *classTable, char *dst, const char *src) {
  if (!dst || !src) QSRaiseNoReturn(QSErrBadParm);
  const Classes k(classTable);
  const auto *s = reinterpret_cast<const unsigned char *>(src);
  const size_t length = std::strlen(src);
  // Here out is the write position, space the place of the last written space, and punct the start
  // of punctuation that may still be taken back; -1 means none. Moving out back erases. In "ab,
  // cd" the comma sets punct to 2, the space rewinds out to 2 and overwrites it, giving "ab cd".
  long out = 0, space = -1, punct = -1;
  for (size_t i = 0; i < length;) {
    const unsigned char c = s[i];
    // A lead byte that ends the string has no partner and is handled as a single byte.
    if (Lead(s + i) && i + 1 < length) {
      if (space >= 0 && punct >= 0) out = punct;
      dst[out++] = (char)c, dst[out++] = (char)s[i + 1];
      space = punct = -1;
      i += 2;
      continue;
    }
    const QSUns16 cls = k[c];
    if (cls & PDClassSpace) {
      // Going back to the earlier space folds runs of spaces into one and drops punctuation
      // standing alone between them: "a ( b" becomes "a b".
      if (space >= 0) {
        out = space;
      } else if (punct >= 0) {
        out = punct;
      }
      punct = -1;
      space = out;
      dst[out++] = (char)c;
    } else if (IsPunct(cls)) {
      // A sign after a space and before a digit is not marked, so "x -5" keeps its minus.
      const bool keepSign = (c == ',' || c == '.' || c == '-') && i > 0 && (k[s[i - 1]] & PDClassSpace) &&
                            i + 1 < length && AsciiDigit(s[i + 1]);
      if (!keepSign && punct < 0 && i > 0) punct = out;
      dst[out++] = (char)c;
    } else {
      // Punctuation is removed before a letter only if a space came before it: "a (b" becomes "a
      // b", while "a-b" stays whole.
      if (space >= 0 && punct >= 0) out = punct;
      space = punct = -1;
      dst[out++] = (char)c;
    }
    ++i;
  }
  if (space >= 0) {
    out = space;
  } else if (punct >= 0) {
    out = punct;
  }
  dst[out] = 0;
  long lead = 0;
  while (lead < out && (k[(unsigned char)dst[lead]] & PDClassSpace)) ++lead;
  // The extra byte moves the terminator along with the text.
  if (lead) std::memmove(dst, dst + lead, (size_t)(out - lead + 1));
  return (size_t)(out - lead) != length ? 1 : 0;
}

// The room includes the terminator; when it runs out the text is cut there. The result counts only
// inserted spaces, not those already in the source.
extern "C" QSInt16 QSCALL PDTextInsertWordBreaks(const QSUns16 *classTable, char *dst, const char *src, QSInt16 room) {
  if (!dst || !src) QSRaiseNoReturn(QSErrBadParm);
  if (room < 1) return 0;
  const Classes k(classTable);
  const auto *s = reinterpret_cast<const unsigned char *>(src);
  const size_t length = std::strlen(src);
  QSInt16 out = 0, spaces = 0;
  bool sawWord = false, sawSeparator = false, lastDouble = false, sawChar = false;
  auto put = [&](unsigned char c) {
    if (out >= room - 1) return false;
    dst[out++] = (char)c;
    return true;
  };
  auto space = [&] {
    if (!put(' ')) return false;
    ++spaces;
    return true;
  };
  auto fullWidthAlnum = [](unsigned char lead, unsigned char trail) {
    return lead == 0x82 &&
           ((trail >= 0x4F && trail <= 0x58) || (trail >= 0x60 && trail <= 0x79) || (trail >= 0x81 && trail <= 0x9A));
  };
  unsigned char prevLead = 0, prevTrail = 0;
  for (size_t i = 0; i < length;) {
    const unsigned char c = s[i];
    if (Lead(s + i) && i + 1 < length) {
      const unsigned char t = s[i + 1];
      const bool bothAlnum = lastDouble && fullWidthAlnum(prevLead, prevTrail) && fullWidthAlnum(c, t);
      // Double-byte characters are parted from whatever precedes them, except inside a run of
      // full-width letters and digits. After a source space sawChar is false, so no second space
      // is added.
      if (sawChar && !bothAlnum && !space()) break;
      // Both bytes must fit, or half a character would end the text.
      if (out + 2 > room - 1) break;
      dst[out++] = (char)c, dst[out++] = (char)t;
      prevLead = c, prevTrail = t;
      lastDouble = sawChar = sawWord = true;
      sawSeparator = false;
      i += 2;
      continue;
    }
    const QSUns16 cls = k[c];
    if (cls & PDClassSpace) {
      if (!put(c)) break;
      sawWord = sawSeparator = lastDouble = sawChar = false;
      ++i;
      continue;
    }
    if (lastDouble && !space()) break;
    const bool separator = (cls & PDClassSeparator) && !(cls & PDClassNoSplit);
    if (separator) {
      // A comma or period between two digits is no break, so "1,000" stays whole.
      const bool numeric =
          (c == ',' || c == '.') && i > 0 && AsciiDigit(s[i - 1]) && i + 1 < length && AsciiDigit(s[i + 1]);
      if (sawWord && !numeric) sawSeparator = true;
    } else {
      // The space goes in only when a word character follows, so a separator stays with the word
      // before it: "a,b" becomes "a, b", and a closing "a," gains nothing.
      if (sawSeparator && !space()) break;
      sawSeparator = false;
      sawWord = true;
    }
    if (!put(c)) break;
    lastDouble = false;
    sawChar = true;
    ++i;
  }
  dst[out] = 0;
  return spaces;
}

// ---- Ligature tables.

namespace {

PDLigatureTable NewTable(const char *const *names, QSInt16 count, const char *const *byCode) {
  const QSInt16 n = std::max<QSInt16>(count, 0);
  // One block holds the header and room for every requested name, so a single free releases it.
  // Unmatched names take no entry, and count may end below n.
  auto *t = static_cast<PDLigatureTable>(
      QSMemCallocChecked(1, (QSInt32)(sizeof(PDLigatureTableRec) + (size_t)n * sizeof(PDLigatureEntry))));
  for (QSInt16 i = 0; i < n; ++i) {
    const char *name = names[i];
    // The limit of three letters bounds the copy into the entry to four bytes with its terminator.
    if (!name || std::strlen(name) > 3) continue;
    for (int code = 0; code < 256; ++code)
      if (byCode[code] && std::strcmp(byCode[code], name) == 0) {
        // The search stops at the lowest code bearing the name, so each requested name yields at
        // most one entry.
        PDLigatureEntry &e = t->entries[t->count++];
        std::memcpy(e.name, name, std::strlen(name) + 1);
        e.code = (QSInt16)code;
        break;
      }
  }
  return t;
}

// Glyph-name text into 256 names by code: a token starting with a digit
// sets the code, any other names the current code, which then grows.
std::vector<std::string> ParseNames(const char *text) {
  // For example, "65 /A /B 97 /a" names code 65 A, 66 B and 97 a. Codes never named stay empty.
  std::vector<std::string> names(256);
  long code = 0;
  const char *p = text;
  auto sep = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/'; };
  while (*p) {
    while (*p && sep(*p)) ++p;
    const char *start = p;
    while (*p && !sep(*p)) ++p;
    if (p == start) break;
    const std::string token(start, (size_t)(p - start));
    if (AsciiDigit((unsigned char)token[0])) {
      code = std::strtol(token.c_str(), nullptr, 10);
    } else {
      // Names outside 0 to 255 are dropped, but the code still advances.
      if (code >= 0 && code < 256) names[(size_t)code] = token;
      ++code;
    }
  }
  return names;
}

}  // namespace

PDLigatureTable PDLigatureTableNew(const char *const *names, QSInt16 count, const char *glyphNames) {
  if (count > 0 && !names) QSRaiseNoReturn(QSErrBadParm);
  if (glyphNames) {
    std::vector<std::string> parsed = ParseNames(glyphNames);
    const char *byCode[256];
    // These pointers reach into parsed, which must outlive the NewTable call; the table copies the
    // names it keeps. Empty names become null so that they match nothing.
    for (int i = 0; i < 256; ++i) byCode[i] = parsed[(size_t)i].empty() ? nullptr : parsed[(size_t)i].c_str();
    return NewTable(names, count, byCode);
  }
  const char **host = PDGlyphNamesLoad(QSResHostEncoding);
  if (!host) QSRaiseNoReturn(QSErrNoResource);
  PDLigatureTable t = nullptr;
  // An error is caught so the loaded names are freed first, then raised again.
  QSErrorCode err = QSTry([&] { t = NewTable(names, count, host); });
  QSMemFree(host);
  QSRaiseIfError(err);
  return t;
}

PDLigatureTable PDLigatureTableNewDefault(const char *glyphNames) {
  const char *const *names = PDWordFinderDefaultLigatures();
  QSInt16 n = 0;
  while (names[n]) ++n;
  return PDLigatureTableNew(names, n, glyphNames);
}

void PDLigatureTableDestroy(PDLigatureTable t) {
  if (t) QSMemFree(t);
}

namespace {

// Emits the word's characters with two-letter ligatures joined.
template <class Emit>
void JoinLigatures(PDWord w, PDLigatureTable t, Emit emit) {
  for (int i = 0; i < w->length; ++i) {
    const PDWordChar &c = w->chars[i];
    // Needs a table, a ligature-class character and one after it. The pair is looked up as a
    // two-letter name; on a hit its single code is emitted and the second letter skipped,
    // otherwise the first letter goes out alone and the next may start a pair.
    if (t && (c.charClass & PDClassLigature) && i + 1 < w->length) {
      const char pair[3] = {(char)c.host, (char)w->chars[i + 1].host, 0};
      const PDLigatureEntry *hit = nullptr;
      for (QSInt16 e = 0; e < t->count && !hit; ++e)
        if (std::strcmp(t->entries[e].name, pair) == 0) hit = &t->entries[e];
      if (hit) {
        if (!emit((char)hit->code)) return;
        ++i;
        continue;
      }
    }
    if (!emit((char)c.host)) return;
  }
}

}  // namespace

void PDWordGetStringJoiningLigatures(PDWord w, char *buffer, QSInt16 size, PDLigatureTable t) {
  if (!w || !buffer || size < 1 || size > 255) QSRaiseNoReturn(QSErrBadParm);
  int n = 0;
  JoinLigatures(w, t, [&](char c) {
    if (n >= size - 1) return false;
    buffer[n++] = c;
    return true;
  });
  buffer[n] = 0;
}

// Runs the same walk as the copying function, so the count plus one is the buffer size a full copy
// needs, within that function's limit of 255.
QSInt16 PDWordCountJoiningLigatures(PDWord w, PDLigatureTable t) {
  if (!w) QSRaiseNoReturn(QSErrBadParm);
  QSInt16 n = 0;
  JoinLigatures(w, t, [&](char) {
    ++n;
    return true;
  });
  return n;
}

void PDTextExpandLigatures(const char *src, char *dst, QSInt32 size, PDLigatureTable t) {
  if (!src || !dst || size < 1) QSRaiseNoReturn(QSErrBadParm);
  QSInt32 n = 0;
  for (const char *p = src; *p; ++p) {
    const PDLigatureEntry *hit = nullptr;
    for (QSInt16 e = 0; t && e < t->count && !hit; ++e)
      if (t->entries[e].code == (unsigned char)*p) hit = &t->entries[e];
    const char one[2] = {*p, 0};
    const char *put = hit ? hit->name : one;
    const QSInt32 len = (QSInt32)std::strlen(put);
    // An expansion goes in whole or not at all, and copying ends at the first that does not fit.
    if (n + len > size - 1) break;
    std::memcpy(dst + n, put, (size_t)len);
    n += len;
  }
  dst[n] = 0;
}

// ---- Quadrilaterals.

void QSFixedRectToQuad(const QSFixedRect *r, QSFixedQuad *q) { *q = RectQuad(r->left, r->top, r->right, r->bottom); }

// Top is the largest v and bottom the smallest, as y grows upward. Starting from a corner and not
// from zero keeps the origin out of the box: (0,2), (3,5), (2,0), (5,3) give left 0, top 5, right
// 5, bottom 0.
void QSFixedQuadBounds(const QSFixedQuad *q, QSFixedRect *r) {
  const QSFixedPoint p[4] = {q->tl, q->tr, q->bl, q->br};
  *r = QSFixedRect{p[0].h, p[0].v, p[0].h, p[0].v};
  for (const QSFixedPoint &c : p) {
    r->left = std::min(r->left, c.h), r->right = std::max(r->right, c.h);
    r->top = std::max(r->top, c.v), r->bottom = std::min(r->bottom, c.v);
  }
}
