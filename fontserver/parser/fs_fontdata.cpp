// Loaded font data of a Type 1 program and its glyph-name table.
#include "fs_fontdata_priv.h"

#include <cstdint>
#include <cstring>

#include "fs_server.h"
#include "qs_fixed.h"

namespace {

// Builds, queries and frees the loaded data of Type 1 and CID fonts. Each object carries its own
// release function, which frees what the fields own before the common release call frees the
// object itself. Glyph names live in a hash table that stores pointers to names, not copies. The
// functions that install tables check sizes first and take ownership only when they succeed, while
// the getters lend pointers that stay the font's. The last part turns design coordinates into
// normalized ones and blends master values by weight.
void ReleaseType1(FSFontData *d) {
  FSFree(d->privateData);
  FSFree(d->encoding);
  FSFree(d->encList);
  FSFree(d->charStrings);
  FSFree(d->subrData);
  FSFree(d->subrOffsets);
  FSFree(d->notice);
  FSFree(d->version);
  FSFree(d->cornerMap);
  FSFree(d->design);
  FSFree(d->metrics.widths);
  FSFree(d->metrics.corners);
  FSFree(d->metrics.glyphCodes);
  FSFree(d->caseMap);
  FSGlyphNameTableFree(&d->names);
  FSArenaFree(d->strings);
  FSCharstringCacheRemoveOwner(d);
}

}  // namespace

// The remainder is taken at each character, so a long name cannot overflow the sum. A null name
// hashes like an empty one, to 0.
QSInt32 FSGlyphNameHash(const char *name) {
  QSUns32 h = 0;
  for (const unsigned char *s = reinterpret_cast<const unsigned char *>(name); s && *s; ++s)
    h = (h * 32 + *s) % FSGlyphNameHeads;
  return (QSInt32)h;
}

QSInt32 FSGlyphNameTableCreate(FSGlyphNameTable *t) {
  // The first FSGlyphNameHeads entries are chain heads, one for each hash value, and the rest take
  // collisions.
  t->entries = static_cast<FSGlyphNameEntry *>(FSCalloc(2 * FSGlyphNameHeads, sizeof(FSGlyphNameEntry)));
  if (!t->entries) return 0;
  t->capacity = 2 * FSGlyphNameHeads;
  // Counting starts past the heads, so a collision entry never has number 0, and a next of 0 can
  // mean the end of the chain.
  t->count = FSGlyphNameHeads;
  return 1;
}

void FSGlyphNameTableFree(FSGlyphNameTable *t) {
  FSFree(t->entries);
  t->entries = nullptr;
  t->capacity = t->count = 0;
}

// Stores the pointer as given, so the name must live as long as the table. Returns 0 when nothing
// was added. A name added twice stays in the chain twice, and FSGlyphNameFind returns the earlier
// one.
QSInt32 FSGlyphNameAdd(FSGlyphNameTable *t, const char *name, QSUns16 index) {
  if (!t->entries || !name) return 0;
  QSInt32 h = FSGlyphNameHash(name);
  FSGlyphNameEntry *e = &t->entries[h];
  if (!e->name) {
    e->name = name;
    e->index = index;
    e->next = 0;
    return 1;
  }
  if (t->count >= t->capacity) {
    // Entry numbers are 16-bit.
    if (t->capacity + FSGlyphNameHeads > 0xFFFF) return 0;
    auto *grown =
        static_cast<FSGlyphNameEntry *>(FSCalloc((QSUns32)(t->capacity + FSGlyphNameHeads), sizeof(FSGlyphNameEntry)));
    // The old table is still whole at this point, so a failed growth loses no names.
    if (!grown) return 0;
    // Links are entry numbers and not pointers, so a plain copy keeps the chains intact.
    std::memcpy(grown, t->entries, sizeof(FSGlyphNameEntry) * (size_t)t->capacity);
    FSFree(t->entries);
    t->entries = grown;
    t->capacity += FSGlyphNameHeads;
  }
  QSInt32 i = h;
  while (t->entries[i].next) i = t->entries[i].next;
  t->entries[i].next = (QSUns16)t->count;
  FSGlyphNameEntry &n = t->entries[t->count++];
  n.name = name;
  n.index = index;
  n.next = 0;
  return 1;
}

QSInt32 FSGlyphNameFind(const FSGlyphNameTable *t, const char *name, QSInt32 defaultIndex) {
  if (!t || !t->entries || !name) return defaultIndex;
  for (QSInt32 i = FSGlyphNameHash(name);;) {
    const FSGlyphNameEntry &e = t->entries[i];
    // Only a head can lack a name, and then its whole chain is empty.
    if (!e.name) return defaultIndex;
    if (FSStrCompare(e.name, name) == 0) return e.index;
    if (!e.next) return defaultIndex;
    i = e.next;
  }
}

// Nothing is indexed by glyph, so this walks the table from the start. If a glyph has several
// names, the one in the lowest entry is returned.
const char *FSGlyphNameOf(const FSGlyphNameTable *t, QSInt32 index) {
  if (!t || !t->entries) return nullptr;
  for (QSInt32 i = 0; i < t->count; ++i)
    if (t->entries[i].name && t->entries[i].index == index) return t->entries[i].name;
  return nullptr;
}

void FSGlyphNamesOfCodes(const FSGlyphNameTable *t, const QSInt16 *glyphs, QSInt32 count, const char **names,
                         QSInt32 room, QSInt32 defaultGlyph) {
  // Fills no more than the smaller of room and count; names beyond that are left untouched.
  QSInt32 n = room < count ? room : count;
  for (QSInt32 i = 0; i < n; ++i) {
    const char *name = FSGlyphNameOf(t, glyphs[i]);
    // The result is still null when the default glyph has no name either.
    names[i] = name ? name : FSGlyphNameOf(t, defaultGlyph);
  }
}

// Does in one pass what FSGlyphNameOf would do with a full search for each glyph. If a glyph has
// several names, the last entry wins here, not the first.
void FSGlyphNamesByIndex(const FSGlyphNameTable *t, const char **names, QSInt32 glyphCount) {
  for (QSInt32 i = 0; i < glyphCount; ++i) names[i] = nullptr;
  if (!t || !t->entries) return;
  for (QSInt32 i = 0; i < t->count; ++i)
    if (t->entries[i].name && t->entries[i].index < glyphCount) names[t->entries[i].index] = t->entries[i].name;
}

void FSBuildCaseMap(const FSFontData *font, QSInt16 *map) {
  static const char *const kLower[] = {
      "a",         "b",      "c",           "d",           "e",           "f",         "g",         "h",
      "i",         "j",      "k",           "l",           "m",           "n",         "o",         "p",
      "q",         "r",      "s",           "t",           "u",           "v",         "w",         "x",
      "y",         "z",      "agrave",      "aacute",      "acircumflex", "atilde",    "adieresis", "aring",
      "ccedilla",  "egrave", "eacute",      "ecircumflex", "edieresis",   "igrave",    "iacute",    "icircumflex",
      "idieresis", "ntilde", "ograve",      "oacute",      "ocircumflex", "otilde",    "odieresis", "oslash",
      "ugrave",    "uacute", "ucircumflex", "udieresis",   "yacute",      "ydieresis", "ae",        "oe",
      "lslash",    "eth",    "thorn",       "scaron",      "zcaron"};
  static_assert(sizeof kLower / sizeof kLower[0] == 61, "the Latin pairs");
  // Glyphs map to themselves at first, so those without a capital in the font stay as they are.
  for (QSInt32 g = 0; g < font->glyphCount; ++g) map[g] = (QSInt16)g;
  for (const char *lower : kLower) {
    // The longest names in the list have 11 letters, so 16 bytes hold them with the terminator.
    char upper[16];
    QSInt32 n = FSStrLen(lower);
    // The capital: the first letter raised, or both of a two-letter ligature.
    std::memcpy(upper, lower, (size_t)n + 1);
    upper[0] = (char)(upper[0] - 'a' + 'A');
    // Of the names listed only "ae" and "oe" pass this test and become "AE" and "OE". "eth" has
    // three letters and becomes "Eth".
    if (n == 2 && lower[0] != lower[1] && (lower[0] == 'a' || lower[0] == 'o')) upper[1] = (char)(upper[1] - 'a' + 'A');
    QSInt32 lg = FSGlyphNameFind(&font->names, lower, -1), ug = FSGlyphNameFind(&font->names, upper, -1);
    if (lg >= 0 && ug >= 0 && lg < font->glyphCount) map[lg] = (QSInt16)ug;
  }
}

// Built on first use and kept until the font is released. Glyphs and names must be complete before
// the first call, since later additions do not reach the map.
const QSInt16 *FSFontCaseMap(FSFontData *font) {
  if (!font || font->glyphCount <= 0) return nullptr;
  if (!font->caseMap) {
    auto *map = static_cast<QSInt16 *>(FSAlloc((QSUns32)font->glyphCount * sizeof(QSInt16)));
    if (!map) return nullptr;
    FSBuildCaseMap(font, map);
    font->caseMap = map;
  }
  return font->caseMap;
}

QSInt32 FSFontDataCreate(FSFontData **out) {
  *out = nullptr;
  auto *d = static_cast<FSFontData *>(FSCalloc(1, sizeof(FSFontData)));
  if (!d) return -1;
  // Set before the other allocations, so that a failure among them can go through the normal
  // release.
  d->release = ReleaseType1;
  d->encoding = static_cast<QSInt16 *>(FSCalloc(256, sizeof(QSInt16)));
  d->strings = FSArenaNew(4096);
  if (!d->encoding || !d->strings || !FSGlyphNameTableCreate(&d->names)) {
    FSFontDataRelease(&d);
    return -1;
  }
  *out = d;
  return 0;
}

// Does not look at useCount; the caller decides when the last user has gone. The caller's pointer
// is cleared, so a second call does nothing.
void FSFontDataRelease(FSFontData **data) {
  if (!data || !*data) return;
  if ((*data)->release) (*data)->release(*data);
  FSFree(*data);
  *data = nullptr;
}

namespace {
void ReleaseCID(FSCIDFontData *d) {
  // The per-dictionary blocks must go before the arrays that point to them. Either array may be
  // missing if loading stopped early.
  for (QSInt32 i = 0; i < d->fdCount; ++i) {
    if (d->fdPrivate) FSFree(d->fdPrivate[i]);
    if (d->fd) {
      FSFree(d->fd[i].fontName);
      FSFree(d->fd[i].subrMap);
      FSFree(d->fd[i].subrBytes);
    }
  }
  FSFree(d->cidMap);
  FSFree(d->fdPrivate);
  FSFree(d->fd);
  FSFree(d->registry);
  FSFree(d->ordering);
  // The cache knows its entries by owner address, so they are removed while that address still
  // belongs to this font.
  FSCharstringCacheRemoveOwner(d);
}
}  // namespace

QSInt32 FSCIDFontDataCreate(FSCIDFontData **out) {
  *out = static_cast<FSCIDFontData *>(FSCalloc(1, sizeof(FSCIDFontData)));
  if (!*out) return -1;
  (*out)->release = ReleaseCID;
  (*out)->currentFD = -1;
  (*out)->dataOffset = -1;
  return 0;
}

void FSCIDFontDataRelease(FSCIDFontData **data) {
  if (!data || !*data) return;
  if ((*data)->release) (*data)->release(*data);
  FSFree(*data);
  *data = nullptr;
}

void FSFontDataUse(FSFontData *data) {
  if (!data) FSReportCantHappen(__FILE__, __LINE__);
  ++data->useCount;
}

QSInt32 FSFontDataUnuse(FSFontData *data) {
  if (!data) return -1;
  // The count stops at 0 and nothing is freed here. The return value tells the caller how many
  // users remain.
  if (data->useCount > 0) --data->useCount;
  return data->useCount;
}

// ---- Accessors ----

namespace {
// Lets a getter use the pointer at once: for null, FSReportCantHappen ends in abort and does not
// come back.
template <class T>
const T *Need(const T *d) {
  if (!d) FSReportCantHappen(__FILE__, __LINE__);
  return d;
}
}  // namespace

QSInt32 FSFontDataGlyphCount(const FSFontData *d) { return Need(d)->glyphCount; }
QSInt32 FSFontDataNotdef(const FSFontData *d) { return Need(d)->notdefIndex; }
const QSInt16 *FSFontDataEncoding(const FSFontData *d) { return Need(d)->encoding; }
QSInt32 FSFontDataUniqueID(const FSFontData *d) { return Need(d)->uniqueID; }
void FSFontDataUnderline(const FSFontData *d, QSFixed *thickness, QSFixed *position) {
  Need(d);
  if (thickness) *thickness = d->underlineThickness;
  if (position) *position = d->underlinePosition;
}
QSInt32 FSFontDataAxisCount(const FSFontData *d) { return Need(d)->axes; }
QSInt32 FSCIDFontDataDictCount(const FSCIDFontData *d) { return Need(d)->fdCount; }
bool FSCIDFontDataXUID(const FSCIDFontData *d, QSInt32 *values, QSInt32 *count) {
  Need(d);
  if (count) *count = d->xuidCount;
  // The caller's array needs room for xuidCount values; a first call with null values gives that
  // count.
  if (values) std::memcpy(values, d->xuid, sizeof(QSInt32) * (size_t)d->xuidCount);
  return d->xuidCount > 0;
}
const FSCIDFontDict *FSCIDFontDataDict(const FSCIDFontData *d, QSInt32 index) {
  Need(d);
  // An index outside the dictionaries gives null, and the getters below turn that into 0.
  return index >= 0 && index < d->fdCount ? &d->fd[index] : nullptr;
}
QSInt32 FSCIDFontDataDictLenIV(const FSCIDFontData *d, QSInt32 index) {
  return FSCIDFontDataDict(d, index) ? d->fdPrivate[index]->h.lenIV : 0;
}

namespace {
// Stops on a font that has fewer than two masters or no axis, since the metrics tables make sense
// only for a multiple-master font.
const FSFontData *NeedMasters(const FSFontData *d) {
  if (!d || d->masters < 2 || d->axes < 1) FSReportCantHappen(__FILE__, __LINE__);
  return d;
}
}  // namespace

QSInt32 FSFontDataSetMetricsTables(FSFontData *d, const FSMetricsTables *t) {
  NeedMasters(d);
  if (!t) return -1;
  // Each glyph has axes times 2^axes corner values: 2 axes give 8, 3 axes give 24. The 64-bit type
  // keeps the products below from overflowing.
  int64_t glyphs = d->glyphCount, corners = (int64_t)d->axes << d->axes;
  if (!t->widths || t->widthCount != glyphs * d->masters) return -1;
  // An optional table is either there with the exact count or null with a count of 0.
  if (t->corners ? t->cornerCount != glyphs * corners : t->cornerCount != 0) return -1;
  if (t->glyphCodes ? t->glyphCodeCount != glyphs : t->glyphCodeCount != 0) return -1;
  // -1 is accepted as an axis number and means that the font has no such axis.
  if (t->weightAxis < -1 || t->weightAxis >= d->axes || t->widthAxis < -1 || t->widthAxis >= d->axes) return -1;
  // Nothing is freed until all checks have passed. On -1 the font keeps its old tables and the
  // caller still owns the new ones; on 0 the arrays belong to the font.
  FSFree(d->metrics.widths);
  FSFree(d->metrics.corners);
  FSFree(d->metrics.glyphCodes);
  d->metrics = *t;
  return 0;
}

const FSMetricsTables *FSFontDataMetricsTables(const FSFontData *d) { return &NeedMasters(d)->metrics; }

QSInt32 FSFontDataGlyphCode(const FSFontData *d, QSInt32 glyph) {
  const FSMetricsTables &m = NeedMasters(d)->metrics;
  // A font without codes and a glyph out of range both give -1.
  return m.glyphCodes && glyph >= 0 && glyph < m.glyphCodeCount ? m.glyphCodes[glyph] : -1;
}

QSFixed FSFontDataReferenceValue(const FSFontData *d, QSInt32 smallCaps) {
  return NeedMasters(d)->metrics.reference[smallCaps ? 1 : 0];
}

QSInt32 FSCIDFontDataGDBytes(const FSCIDFontData *d) { return Need(d)->gdBytes; }
QSInt32 FSCIDFontDataFDBytes(const FSCIDFontData *d) { return Need(d)->fdBytes; }
QSInt32 FSCIDFontDataCIDCount(const FSCIDFontData *d) { return Need(d)->cidCount; }
QSInt32 FSCIDFontDataCIDMapOffset(const FSCIDFontData *d) { return Need(d)->cidMapOffset; }
QSInt32 FSCIDFontDataStartData(const FSCIDFontData *d) { return Need(d)->dataOffset; }

const unsigned char *FSCIDFontDataCIDMap(const FSCIDFontData *d, QSInt32 *size) {
  Need(d);
  if (size) *size = d->cidMapSize;
  return d->cidMap;
}

QSInt32 FSCIDFontDataSetCIDMap(FSCIDFontData *d, unsigned char *map, QSInt32 size) {
  Need(d);
  // There is one entry more than there are CIDs, because the end of a glyph's data is read from
  // the entry after it. With 100 CIDs, 1 FD byte and 3 GD bytes the size must be 404.
  if (!map || size != ((int64_t)d->cidCount + 1) * (d->fdBytes + d->gdBytes)) return -1;
  FSFree(d->cidMap);
  d->cidMap = map;
  d->cidMapSize = size;
  return 0;
}

QSInt32 FSCIDFontDataDictSDBytes(const FSCIDFontData *d, QSInt32 index) {
  const FSCIDFontDict *fd = FSCIDFontDataDict(d, index);
  return fd ? fd->sdBytes : 0;
}
QSInt32 FSCIDFontDataDictSubrCount(const FSCIDFontData *d, QSInt32 index) {
  const FSCIDFontDict *fd = FSCIDFontDataDict(d, index);
  return fd ? fd->subrCount : 0;
}
QSInt32 FSCIDFontDataDictSubrMapOffset(const FSCIDFontData *d, QSInt32 index) {
  const FSCIDFontDict *fd = FSCIDFontDataDict(d, index);
  return fd ? fd->subrMapOffset : 0;
}
QSInt32 FSCIDFontDataDictMayMap(const FSCIDFontData *d, QSInt32 index) {
  const FSCIDFontDict *fd = FSCIDFontDataDict(d, index);
  // A lenIV of -1 means that the charstrings are not encrypted, so the bytes can be used as they
  // lie. The test of fd comes first because it also vouches for the index into fdPrivate.
  return fd && d->mappable && d->fdPrivate[index]->h.lenIV == -1 && !fd->scrambled;
}

// The three output pointers are written without a test and must not be null. The buffers remain
// the font's.
const unsigned char *FSCIDFontDataDictSubrs(const FSCIDFontData *d, QSInt32 index, QSInt32 *mapSize,
                                            const unsigned char **bytes, QSInt32 *byteCount) {
  const FSCIDFontDict *fd = FSCIDFontDataDict(d, index);
  *mapSize = fd ? fd->subrMapSize : 0;
  *bytes = fd ? fd->subrBytes : nullptr;
  *byteCount = fd ? fd->subrByteCount : 0;
  return fd ? fd->subrMap : nullptr;
}

QSInt32 FSCIDFontDataSetDictSubrs(FSCIDFontData *d, QSInt32 index, unsigned char *map, QSInt32 mapSize,
                                  unsigned char *bytes, QSInt32 byteCount) {
  if (!FSCIDFontDataDict(d, index)) return -1;
  FSCIDFontDict &fd = d->fd[index];
  // The offsets again need one closing entry: 10 subroutines with 2-byte offsets make a map of 22
  // bytes. A null bytes pointer is accepted only together with a byteCount of 0.
  if (!map || mapSize != ((int64_t)fd.subrCount + 1) * fd.sdBytes || byteCount < 0 || (byteCount && !bytes)) return -1;
  FSFree(fd.subrMap);
  FSFree(fd.subrBytes);
  fd.subrMap = map;
  fd.subrMapSize = mapSize;
  fd.subrBytes = bytes;
  fd.subrByteCount = byteCount;
  return 0;
}

// ---- Multiple-master support ----

void FSBlendReset(FSFontData *font) {
  if (!font || font->masters < 2) FSReportCantHappen(__FILE__, __LINE__);
  // Undoes an earlier blend by going back to the weights the font was loaded with.
  std::memcpy(font->weights, font->defaultWeights, sizeof font->weights);
}

namespace {
// One axis: design points d and normalized points n, ending at the first
// normalized 1.0.
QSFixed Normalize(const QSFixed *d, const QSFixed *n, QSInt32 count, QSFixed v) {
  QSInt32 k = 0;
  while (k < count - 1 && n[k] != QSFixedOne) ++k;
  // Two equal design points give a slope of 0 instead of a division by zero.
  auto slope = [](QSFixed rise, QSFixed run) { return run ? QSFixedDivide(rise, run) : 0; };
  // Below the first point the first segment is extended, so the result is negative when that
  // segment rises. It starts from 0, which takes n[0] to be 0.
  if (v < d[0]) return QSFixedMultiply(v - d[0], slope(n[1], d[1] - d[0]));
  if (v >= d[k]) {
    int64_t run = (int64_t)d[k] - d[k - 1];
    // A whole-number quotient of two fixed values. On an axis from 200 to 800, 1.0 divided by
    // 600.0 gives 0, so a v of 800 or more comes out as exactly 1.0.
    int64_t q = run ? ((int64_t)QSFixedOne - n[k - 1]) / run : 0;
    int64_t r = (int64_t)QSFixedOne + ((int64_t)v - d[k]) * q;
    // The sum is kept in 64 bits and capped at the largest fixed value.
    return r > 0x7FFFFFFF ? 0x7FFFFFFF : (QSFixed)r;
  }
  QSInt32 j = 1;
  while (j < k && v >= d[j]) ++j;
  // With points 200, 400, 800 mapped to 0, 0.3, 1.0, a v of 600 stops at j = 2 and gives 0.3 + 200
  // * (0.7 / 400) = 0.65.
  return n[j - 1] + QSFixedMultiply(v - d[j - 1], slope(n[j] - n[j - 1], d[j] - d[j - 1]));
}
}  // namespace

QSInt32 FSNormalizeDesign(const FSFontData *font, const QSFixed *design, QSFixed *normalized) {
  if (!font || !design || !normalized || !font->design || font->axes < 1 || font->axes > FSMaxAxes) return -1;
  // All axes are checked before the first result is written, so a failure leaves the output
  // untouched. Normalize needs at least two points to have a segment.
  for (QSInt32 a = 0; a < font->axes; ++a)
    if (font->design->mapCount[a] < 2 || font->design->mapCount[a] > 64) return -1;
  for (QSInt32 a = 0; a < font->axes; ++a)
    normalized[a] = Normalize(font->design->mapIn[a], font->design->mapOut[a], font->design->mapCount[a], design[a]);
  return 0;
}

QSInt32 FSBlendFontBBox(const FSFontData *font, const QSFixed *weights, QSFixed *box) {
  if (!font || !weights || !box || !font->privateData) return -1;
  // The hinting record holds as many master blocks as its header counts.
  QSInt32 masters = font->privateData->h.masterCount;
  // The smaller count wins, which keeps the loop inside both the hinting record and the font's
  // weights. At least one master is used, so weights[0] must always be there.
  if (masters > font->masters) masters = font->masters;
  if (masters < 1) masters = 1;
  for (int i = 0; i < 4; ++i) {
    QSFixed sum = 0;
    // With weights 0.25 and 0.75 and master values -100 and -200 the edge becomes -175.
    for (QSInt32 m = 0; m < masters; ++m) sum += QSFixedMultiply(weights[m], font->privateData->m[m].fontBBox[i]);
    box[i] = sum;
  }
  return 0;
}

void FSFontBoxOf(const FSFontData *font, QSFixed *box) {
  Need(font);
  // Takes the first master's box without blending, or zeros when there is no private data.
  for (int i = 0; i < 4; ++i) box[i] = font->privateData ? font->privateData->m[0].fontBBox[i] : 0;
}
