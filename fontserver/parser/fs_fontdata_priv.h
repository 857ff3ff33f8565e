// Loaded font data: what the loader keeps of a Type 1 program, and the
// glyph-name table (a hash from glyph names to glyph indices).
#ifndef FS_FONTDATA_PRIV_H
#define FS_FONTDATA_PRIV_H
#include "fs_parse_priv.h"
#include "core/fs_stores_priv.h"

struct FSGlyphNameEntry {
  const char *name;
  QSUns16 index;
  QSUns16 next;  // 0: end of the chain
};

constexpr QSInt32 FSGlyphNameHeads = 293;

struct FSGlyphNameTable {
  FSGlyphNameEntry *entries;
  QSInt32 capacity;
  QSInt32 count;
};

QSInt32 FSGlyphNameHash(const char *name);
QSInt32 FSGlyphNameTableCreate(FSGlyphNameTable *t);  // 1 or 0
void FSGlyphNameTableFree(FSGlyphNameTable *t);
// The name is kept by pointer. 1, or 0 when the table cannot grow.
QSInt32 FSGlyphNameAdd(FSGlyphNameTable *t, const char *name, QSUns16 index);
QSInt32 FSGlyphNameFind(const FSGlyphNameTable *t, const char *name, QSInt32 defaultIndex);
const char *FSGlyphNameOf(const FSGlyphNameTable *t, QSInt32 index);

// For each position below min(room, count): the name of that glyph, or the
// default glyph's name when it has none.
void FSGlyphNamesOfCodes(const FSGlyphNameTable *t, const QSInt16 *glyphs, QSInt32 count, const char **names,
                         QSInt32 room, QSInt32 defaultGlyph);
// One name pointer per glyph (null for a glyph without a name).
void FSGlyphNamesByIndex(const FSGlyphNameTable *t, const char **names, QSInt32 glyphCount);

struct FSEncodingEntry {
  const char *name;
  QSInt32 code;
};

// One charstring: where it lies in the font file and the eexec key there.
struct FSCharStringEntry {
  QSUns16 length;
  QSInt32 offset;
  QSUns16 key;
};

// What a multiple-master program says of its axes: names (at most 20
// characters) and design maps (at most 64 points each).
struct FSMasterDesign {
  char axisName[FSMaxAxes][21];
  QSInt32 mapCount[FSMaxAxes];
  QSFixed mapIn[FSMaxAxes][64], mapOut[FSMaxAxes][64];
};

// The tables of a master's metrics file, per glyph of the font: widths
// (glyphs x masters, 1/1000 units), corner values (glyphs x axes x
// 2^axes), each glyph's character code (-1 none), the indices of the
// weight and width axes and the two reference values of substitution
// (the first for the normal mode, the second for small capitals), and per
// master the capital height, the x-height and the vertical stem (16.16).
struct FSMetricsTables {
  QSInt32 weightAxis, widthAxis;
  QSInt16 *widths;
  QSInt32 widthCount;
  QSInt16 *corners;
  QSInt32 cornerCount;
  QSInt16 *glyphCodes;
  QSInt32 glyphCodeCount;
  QSFixed reference[2];
  QSFixed capHeight[FSMaxMasters], xHeight[FSMaxMasters], stem[FSMaxMasters];
};

struct FSFontData {
  void (*release)(FSFontData *);
  FSType1Private *privateData;
  QSInt16 *encoding;  // 256 glyph indices by code
  QSInt32 customEncoding;
  QSInt32 mappable;
  QSInt32 uniqueID;
  QSInt32 useCount;
  QSInt32 charstringsOutsideEexec;
  QSInt32 hexEexec;
  bool loading;
  // The Encoding as the program gives it.
  bool standardEncoding;
  FSEncodingEntry *encList;
  QSInt32 encCapacity, encCount;
  // CharStrings.
  FSCharStringEntry *charStrings;
  QSInt32 declaredGlyphs, glyphCount;
  QSInt32 notdefIndex;
  // Subrs: offsets (4 bytes, big-endian) into the data block; offset 0 is
  // never used, so that 0 means not resident.
  QSInt32 subrDeclared, subrStored;
  unsigned char *subrData;
  unsigned char *subrOffsets;
  QSInt32 subrCapacity, subrUsed;
  QSFixed underlineThickness, underlinePosition, italicAngle;
  char *notice;
  char *version;
  FSGlyphNameTable names;
  FSArenaBlock *strings;  // glyph names and other texts
  // Multiple-master data.
  QSInt32 masters, axes;
  QSFixed defaultWeights[FSMaxMasters], weights[FSMaxMasters];
  FSCornerMap *cornerMap;
  FSMasterDesign *design;   // null until the program names an axis or a map
  FSMetricsTables metrics;  // empty until set
  QSInt16 *caseMap;         // FSFontCaseMap's, made on first use
};

// One font dictionary of a CIDFont.
struct FSCIDFontDict {
  char *fontName;
  QSInt32 sdBytes, subrMapOffset, subrCount;
  bool scrambled;  // RunInt eCCRun
  // Set by the glyph-data reader: the subroutine map (SubrCount + 1
  // entries of SDBytes bytes) and the subroutines' bytes.
  unsigned char *subrMap;
  QSInt32 subrMapSize;
  unsigned char *subrBytes;
  QSInt32 subrByteCount;
};

struct FSCIDFontData {
  void (*release)(FSCIDFontData *);
  QSInt32 fdCount;
  FSType1Private **fdPrivate;  // one single-master hinting record each
  FSCIDFontDict *fd;
  QSInt32 uniqueID;
  bool uniqueIDGiven;
  QSInt32 xuid[16];
  QSInt32 xuidCount;
  QSInt32 gdBytes, fdBytes, cidCount, cidMapOffset, cidFontVersion;
  QSInt32 dataOffset;  // of the binary data after StartData; -1 none
  char *registry, *ordering;
  QSInt32 supplement;
  QSFixed underlineThickness, underlinePosition;
  QSFixed fontBBox[4];  // left, bottom, right, top
  QSInt32 currentFD;    // while loading; -1 none
  QSInt32 useCount;
  QSInt32 mappable;  // the glyph programs may be used straight from a mapped file
  // Set by the glyph-data reader: CIDCount + 1 entries of FDBytes + GDBytes
  // bytes.
  unsigned char *cidMap;
  QSInt32 cidMapSize;
};

QSInt32 FSCIDFontDataCreate(FSCIDFontData **out);  // 0 or -1
void FSCIDFontDataRelease(FSCIDFontData **data);

QSInt32 FSFontDataCreate(FSFontData **out);  // 0 or -1
// Maps every lower-case glyph of the Latin set whose capital the font also
// has to that capital; every other glyph to itself. map: glyphCount entries.
void FSBuildCaseMap(const FSFontData *font, QSInt16 *map);
// The same map kept with the font (glyphCount entries), made on first use;
// null when memory is short.
const QSInt16 *FSFontCaseMap(FSFontData *font);
void FSFontDataRelease(FSFontData **data);
void FSFontDataUse(FSFontData *data);
QSInt32 FSFontDataUnuse(FSFontData *data);  // the count after; -1 for null

// Accessors. A missing record is a state that cannot happen: it is
// reported through FSReportCantHappen, which does not return.
QSInt32 FSFontDataGlyphCount(const FSFontData *d);
QSInt32 FSFontDataNotdef(const FSFontData *d);
const QSInt16 *FSFontDataEncoding(const FSFontData *d);
QSInt32 FSFontDataUniqueID(const FSFontData *d);
void FSFontDataUnderline(const FSFontData *d, QSFixed *thickness, QSFixed *position);
QSInt32 FSFontDataAxisCount(const FSFontData *d);
// Hands the metrics-file tables to a multiple-master font, which owns
// them from then on (blocks of FSAlloc). Each table must hold exactly the
// entries its counts give for the font (the corner table may be absent);
// otherwise -1 and nothing is taken. 0 on success.
QSInt32 FSFontDataSetMetricsTables(FSFontData *d, const FSMetricsTables *tables);
// The tables (null blocks until set); the font must have two masters or more.
const FSMetricsTables *FSFontDataMetricsTables(const FSFontData *d);
// The glyph's code in the metrics file, -1 when none or past the table.
QSInt32 FSFontDataGlyphCode(const FSFontData *d, QSInt32 glyph);
QSFixed FSFontDataReferenceValue(const FSFontData *d, QSInt32 smallCaps);
QSInt32 FSCIDFontDataDictCount(const FSCIDFontData *d);
// Copies the XUID out (up to 16 values); whether there is one.
bool FSCIDFontDataXUID(const FSCIDFontData *d, QSInt32 *values, QSInt32 *count);
// The index of a font dictionary comes from the file: past the count the
// dictionary is null and its values below 0.
const FSCIDFontDict *FSCIDFontDataDict(const FSCIDFontData *d, QSInt32 index);
QSInt32 FSCIDFontDataDictLenIV(const FSCIDFontData *d, QSInt32 index);
QSInt32 FSCIDFontDataGDBytes(const FSCIDFontData *d);
QSInt32 FSCIDFontDataFDBytes(const FSCIDFontData *d);
QSInt32 FSCIDFontDataCIDCount(const FSCIDFontData *d);
QSInt32 FSCIDFontDataCIDMapOffset(const FSCIDFontData *d);
QSInt32 FSCIDFontDataStartData(const FSCIDFontData *d);  // file offset of the binary data
// The CIDMap (null until set) and its size in bytes.
const unsigned char *FSCIDFontDataCIDMap(const FSCIDFontData *d, QSInt32 *size);
// Hands the CIDMap (a block of FSAlloc) to the font, which owns it from
// then on: 0, or -1 (nothing taken) unless it holds exactly CIDCount + 1
// entries of FDBytes + GDBytes bytes.
QSInt32 FSCIDFontDataSetCIDMap(FSCIDFontData *d, unsigned char *map, QSInt32 size);
// Per font dictionary (0 past the count).
QSInt32 FSCIDFontDataDictSDBytes(const FSCIDFontData *d, QSInt32 index);
QSInt32 FSCIDFontDataDictSubrCount(const FSCIDFontData *d, QSInt32 index);
QSInt32 FSCIDFontDataDictSubrMapOffset(const FSCIDFontData *d, QSInt32 index);
QSInt32 FSCIDFontDataDictMayMap(const FSCIDFontData *d, QSInt32 index);
// Hands a dictionary's subroutine map (SubrCount + 1 entries of SDBytes
// bytes) and subroutine bytes to the font, as FSCIDFontDataSetCIDMap; -1
// (nothing taken) past the count.
QSInt32 FSCIDFontDataSetDictSubrs(FSCIDFontData *d, QSInt32 index, unsigned char *map, QSInt32 mapSize,
                                  unsigned char *bytes, QSInt32 byteCount);
// A dictionary's subroutine map and bytes as handed over (null until then).
const unsigned char *FSCIDFontDataDictSubrs(const FSCIDFontData *d, QSInt32 index, QSInt32 *mapSize,
                                            const unsigned char **bytes, QSInt32 *byteCount);

// Multiple-master support. FSBlendReset copies the default weights over
// the current ones (a font without masters cannot happen there).
void FSBlendReset(FSFontData *font);
// Per axis, the design value through the axis's design map, in 16.16:
// 0, or -1 when the font has no design maps for its axes.
QSInt32 FSNormalizeDesign(const FSFontData *font, const QSFixed *design, QSFixed *normalized);
// The sum over masters of weight x master box: 0, or -1 for missing
// arguments.
QSInt32 FSBlendFontBBox(const FSFontData *font, const QSFixed *weights, QSFixed *box);
// The font's own box (its first master's).
void FSFontBoxOf(const FSFontData *font, QSFixed *box);

// The charstring cache: decrypted charstrings by (owner, word). The bytes
// stay valid until the entry is purged. Add answers null when the cache is
// not set up or memory is short.
const unsigned char *FSCharstringCacheFind(const void *owner, QSInt32 word2, QSInt32 *length);
const unsigned char *FSCharstringCacheAdd(const void *owner, QSInt32 word2, const unsigned char *bytes, QSInt32 length);
void FSCharstringCacheRemoveOwner(const void *owner);
#endif
