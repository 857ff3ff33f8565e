// Internals of the word finder: text runs and their characters, the
// per-encoding host-character records, the line state and the finder.
#ifndef WORD_PRIV_H
#define WORD_PRIV_H

#include "pd_word_finder.h"
#include "text_priv.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pd_code_map.h"

// Direction flags of a run.
enum : QSUns16 {
  PDRunSkewed = 0x01,
  PDRunRotated = 0x02,
  PDRunHorizontal = 0x04,
  PDRunVertical = 0x08,
  PDRunTowardMinusY = 0x10,
  PDRunTowardPlusY = 0x20,
  PDRunTowardPlusX = 0x40,
  PDRunTowardMinusX = 0x80,
  PDRunDrop = 0x1000,
  PDRunLastOfLine = 0x2000,
  PDRunVerticalFont = 0x4000
};

// Character entry flags.
enum : unsigned char {
  PDCharWordEnd = 0x01,
  PDCharLastShown = 0x02,
  PDCharLineEndHyphen = 0x04,
  PDCharSkip = 0x08,
  PDCharGap = 0x10
};

struct PDRunChar {
  QSUns16 code;
  unsigned char flags;
  unsigned char spare;
  QSFixed width;     // advance on the page
  QSFixed absWidth;  // in text space
  QSFixed along;
  QSFixed x, y;
};

struct PDHostFontRecord;

struct PDTextRunRecord {
  QSInt16 count = 0;
  std::vector<PDRunChar> chars;
  QSFixed tc = 0, tw = 0;
  QSFixedPoint end{}, start{};
  QSFixedPoint a{}, b{}, c{}, d{};
  QSFixed top = 0, bottom = 0;
  QSFixed averageWidth = 0;
  QSFixed fontSize = 0;
  QSFixed emSize = 0;      // the font's em on the page (differs from the size for Type 3 fonts)
  QSFixedPoint spacing{};  // a positive Tc on the page, after every code
  QSFixedMatrix matrix{};
  PDStyleRec style{};
  const unsigned char *punctuation = nullptr;  // null for Type0 fonts
  QSUns16 styleIndex = 0;
  QSUns16 direction = 0;
  const unsigned char *spaces = nullptr;
  PDFont font = nullptr;
  PDHostFontRecord *host = nullptr;
  bool Rotated() const { return (direction & (PDRunSkewed | PDRunRotated)) != 0; }
  bool AlongY() const { return (direction & (PDRunTowardMinusY | PDRunTowardPlusY)) != 0; }
  bool Backward() const { return (direction & (PDRunTowardMinusX | PDRunTowardMinusY)) != 0; }
  // Saturated: a run far off the page may span more than 32 bits.
  QSFixed Height() const { return PDTextSat((int64_t)top - bottom); }
};

struct PDLigature {
  char name[6];
  QSInt16 code;
};

// How the codes of one encoding become host characters.
struct PDHostFontRecord {
  std::vector<PDLigature> ligatures;
  QSInt16 map[256];  // -2 none, -1 a ligature
  unsigned char spaces[10];
  unsigned char punctuation[256];
  const void *key;  // the encoding's glyph names, or the font for fonts without them
  bool type0 = false;
  PDCMap cmap = nullptr;  // Type0: the font's CMap
  PDTextBreaker breaker = nullptr;
  PDCMap toUnicode = nullptr;  // Type0: the font's ToUnicode map
  PDCMap hostCMap = nullptr;   // Type0: its collection's CIDs to host characters, or null
  bool unicodeCodes = false;   // Type0 without one: the codes are UCS-2
  ~PDHostFontRecord();
};

// The host characters of a code of a composite font (its n bytes): from
// the font's ToUnicode map, else from its CID through the collection's
// "-Host" CMap, else the code itself where the font's CMap is a Unicode
// one. Answers how many were written (max at most); 0 when none of them
// gives every character of the code a host character.
// A ligature of the presentation forms (U+FB00 to U+FB04) is spelt out
// in its letters and sets *ligature.
QSInt32 PDType0HostText(const PDHostFontRecord *r, const unsigned char *code, QSInt32 n, unsigned char *out,
                        QSInt32 max, bool *ligature = nullptr);
// The byte length of the code at p of a composite font (left bytes, at
// least 1): through its CMap; UCS-2 or UTF-16 codes where the CMap is a
// Unicode one that could not be loaded; else `fallback`.
QSInt32 PDType0CodeLength(const PDHostFontRecord *r, const unsigned char *p, QSInt32 left, QSInt32 fallback);

// Whether a code of a run is the control code given (13 carriage return,
// 10 line feed). A simple font may show a character of its own there: subset
// fonts that number their glyphs from 1 put letters on 9, 10 and 13.
inline bool PDRunCodeIsControl(const PDTextRunRecord &r, unsigned code, unsigned control) {
  if (code != control) return false;
  if (!r.host || r.host->type0) return true;
  const QSInt16 host = r.host->map[code & 0xFF];
  return host == -2 || host == (QSInt16)control;
}

// A word being built: its characters, outline and styles.
struct PDWordBuild {
  std::vector<PDWordChar> chars;
  std::vector<QSFixedRect> rects;  // one per line the word spans
  std::vector<PDWordQuad> quads;   // rotated words: one per run
  std::vector<PDStyleTransition> styles;
  QSUns16 attributes = 0;
  QSUns16 firstStyle = 0, lastStyle = 0;
  int delta = 0;
  QSInt32 charOffset = 0;
  bool rotated = false;
  bool lineOpen = false;  // the last rectangle takes more characters
  const PDTextRunRecord *lastRun = nullptr;
  QSFixedPoint firstAt{};  // the origin of its first character on this line
  QSInt32 added = 0;       // codes added on this line
  bool Started() const { return !chars.empty(); }
};

// The line state.
struct PDLineState {
  std::vector<std::unique_ptr<PDTextRunRecord>> runs;  // the pending line
  std::unique_ptr<PDWordBuild> open;                   // a word continued past a line-end hyphen
  QSInt32 pageChars = 0;
};

// A kept word and what it owns.
struct PDWordStore {
  PDWordRec word{};
  std::vector<PDWordChar> chars;
  std::vector<PDWordRect> rects;
  std::vector<PDWordQuad> quads;
  std::vector<PDStyleTransition> styles;
};

// A column of the block algorithm: reading-order positions first..last.
struct PDColumnRegion {
  QSInt32 first, last;
  QSFixed left, top, right, bottom;
  QSUns16 flags;  // 1 horizontal, 2 vertical
};

struct PDWordFinderRec {
  QSUns32 flags = 0;
  PDDoc doc = nullptr;
  QSUns16 classes[256];
  const char *const *hostNames = nullptr;
  const char **ownHostNames = nullptr;
  const char **stdNames = nullptr;
  const char **expertNames = nullptr;
  bool expertLoaded = false;
  const char *const *ligatures = nullptr;
  void *clientData = nullptr;
  QSUns16 options = 0;
  PDLineState line;
  std::vector<std::unique_ptr<PDHostFontRecord>> hostFonts;
  QSInt32 useCount = 0;
  std::vector<PDStyleRec> styles;
  QSUns16 lastStyle = 0;
  std::vector<std::unique_ptr<PDWordStore>> words;
  std::vector<PDWord> contentOrder;
  std::vector<PDWord> readingOrder;
  std::vector<PDColumnRegion> columns;
  PDStyleTransition scratch{};  // a word's first style, handed out
  QSInt32 currentPage = -1;
  QSFixedRect crop{};
  unsigned char overstrikes = 0;
  QSInt16 version = 2, requested = 2;
  bool roffByCreator = false;
  bool type0Page = false;  // the list's page uses a composite font
};

constexpr QSUns32 PDFinderRoff = 0x10, PDFinderOwnsNames = 0x1000, PDFinderOwnsClasses = 0x2000;

// Run building (the text-run procedure) and host characters.
QSBool QSCALL PDWordFinderRunProc(PDContentMachine m, const PDTextRun *run, void *clientData);
PDHostFontRecord *PDWordFinderGetHostFont(PDWordFinder f, PDFont font);
// -2 none, -1 a ligature (a node added to the record).
QSInt16 PDGlyphNameToHostCode(PDHostFontRecord *record, const char *name, const char *const *hostNames, QSInt32 hint,
                              bool groupCode);
bool PDGlyphNameIsPunctuation(const char *name);
// The default class table.
void PDWordFinderDefaultClasses(QSUns16 out[256]);
const char *const *PDWordFinderDefaultLigatures();

// Characters into words.
void PDWordFinderTakeRun(PDWordFinder f, std::unique_ptr<PDTextRunRecord> run);
// Builds the words of the pending line; newest is the run of the next line
// (null at the page end).
void PDWordFinderFlushLine(PDWordFinder f, const PDTextRunRecord *newest);
void PDWordFinderEndPage(PDWordFinder f);
bool PDQuadsIntersect(const QSFixedPoint a[4], const QSFixedPoint b[4]);

// Pages first..last were inserted (kind 0), deleted (1) or changed (other
// kinds; 4 changes nothing): the unheld list follows its page or is dropped.
void PDWordFinderFollowPages(PDWordFinder f, QSInt32 kind, QSInt32 first, QSInt32 last);
// Destroys a document's cached finder (at the document's teardown).
void PDWordFinderDestroyCached(PDWordFinder f);

// Reading order of the current list (rebuilt; the roff join may remove
// words from the list).
void PDWordFinderOrderWords(PDWordFinder f);
// Sorts in line (2) or column (3) order with the shared tolerances.
void PDWordsSortInOrder(std::vector<PDWord> &words, int kind);
// A sort that stays in bounds whatever the comparison answers.
template <class T, class Less>
void PDSafeSort(std::vector<T> &v, Less less) {
  std::vector<T> tmp(v.size());
  for (size_t width = 1; width < v.size(); width *= 2) {
    for (size_t lo = 0; lo < v.size(); lo += 2 * width) {
      const size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    v.swap(tmp);
  }
}
// The font of a style index (null without one).
PDFont PDWordFinderStyleFont(PDWordFinder f, QSUns16 style);

// For tests: the word's host characters.
std::string PDWordText(PDWord word);

#endif
