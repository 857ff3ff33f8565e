// The font program parser: reads Type 1 (and CIDFont) programs by token
// patterns, fills the hinting record and hands everything else to the
// client's parser procedures. Nothing is executed.
#ifndef FS_PARSE_PRIV_H
#define FS_PARSE_PRIV_H
#include "core/fs_frac_priv.h"
#include "core/fs_shims_priv.h"

constexpr int FSMaxMasters = 16;
constexpr int FSMaxAxes = 14;
constexpr int FSMaxStems = 12;
constexpr int FSMaxZones = 12;

struct FSType1Master {
  QSFixed fontBBox[4];
  QSFixed stdHW, stdVW;
  QSFixed defaultSidebearingX, defaultSidebearingY, defaultWidthX, defaultWidthY;
  QSFixed stemSnapH[FSMaxStems];
  QSFixed stemSnapV[FSMaxStems];
  QSFixed blueScale, blueFuzz, blueShift;
  QSFixed blueZones[FSMaxZones][2];    // top, bottom
  QSFixed familyZones[FSMaxZones][2];  // top, bottom
  QSFixed nominalWidthX;
  QSInt32 forceBold;  // 2: given, 1: true
};

struct FSType1PrivateHeader {
  QSInt16 word0;
  QSInt16 charstringType;
  FSFrac fontMatrix[6];
  QSInt32 uniqueID;
  QSUns32 bottomMask, familyBottomMask;
  QSFixed strokeWidth, expansionFactor, forceBoldThreshold, initialRandomSeed;
  QSInt16 lenIV, subrCount, paintType, stemSnapHCount, stemSnapVCount, zoneCount, familyZoneCount, languageGroup,
      masterCount, subroutineNumberBias, gSubNumberBias, lenBuildCharArray, ndv, cdv;
  QSInt32 gsubrCount;  // global subroutines (compact fonts)
};

// The hinting record: the header and one block per master (at least one).
struct FSType1Private {
  FSType1PrivateHeader h;
  FSType1Master m[1];
};
constexpr QSUns32 FSType1PrivateSize(int masters) {
  return (QSUns32)(sizeof(FSType1Private) + sizeof(FSType1Master) * (QSUns32)(masters > 1 ? masters - 1 : 0));
}

// Parser procedure slots; every procedure takes the client word first and
// answers non-zero for success. An empty slot refuses.
enum FSParseSlot {
  FSSlotReadBlock = 0,    // (client, unsigned char **block, QSInt32 *count): writable bytes
  FSSlotGrowBuffer = 1,   // FSGrowBuffer
  FSSlotStdEncoding = 2,  // (client)
  FSSlotNewEncoding = 3,  // (client, n)
  FSSlotSetCode = 4,      // (client, code, name)
  FSSlotAccentStd = 5,
  FSSlotAccentNew = 6,
  FSSlotAccentSetCode = 7,
  FSSlotCurrentFile = 8,  // (client)
  FSSlotFontType = 9,     // (client, type)
  FSSlotFontName = 10,    // text slots: (client, text, length)
  FSSlotNotice = 11,
  FSSlotFullName = 12,
  FSSlotFamilyName = 13,
  FSSlotWeight = 14,
  FSSlotVersion = 15,
  FSSlotItalicAngle = 16,  // fixed slots: (client, value)
  FSSlotFixedPitch = 17,   // (client, boolean)
  FSSlotUnderlinePosition = 18,
  FSSlotUnderlineThickness = 19,
  FSSlotUniqueID = 20,  // integer slots: (client, value)
  FSSlotCharStringsCount = 21,
  FSSlotCharString = 22,         // (client, block, offset, key, name, bytes, length)
  FSSlotSharedCharStrings = 23,  // (client, font name)
  FSSlotSubrsCount = 24,
  FSSlotSubr = 25,  // (client, index, bytes, length)
  FSSlotSharedSubrs = 26,
  FSSlotWeightVector = 27,   // (client, const QSFixed *values, count)
  FSSlotResizePrivate = 28,  // (client, FSType1Private **holder, QSUns32 size)
  FSSlotMasterCount = 29,
  FSSlotAxisCount = 30,
  FSSlotAxisType = 31,        // (client, index, name)
  FSSlotDesignMap = 32,       // (client, axis, count, const QSFixed *in, const QSFixed *out)
  FSSlotDesignPosition = 33,  // (client, master, const QSFixed *coordinates)
  FSSlotBlendUnderlinePosition = 34,
  FSSlotBlendUnderlineThickness = 35,
  FSSlotBlendItalicAngle = 36,
  FSSlotCDevProc = 39,
  FSSlotOriginalFont = 40,
  FSSlotSubsVector = 43,
  FSSlotPGFArray = 46,
  FSSlotPGFName = 47,
  FSSlotCharOffsets = 48,  // (client, length, bytes)
  FSSlotPGFontID = 58,
  FSSlotRunInt = 59,
  FSSlotDataComment = 60,  // (client, length, bytes)
  FSSlotGDBytes = 61,
  FSSlotFDBytes = 62,
  FSSlotCIDCount = 63,
  FSSlotCIDMapOffset = 64,
  FSSlotCIDFontVersion = 65,
  FSSlotRegistry = 66,
  FSSlotOrdering = 67,
  FSSlotSupplement = 68,
  FSSlotFDFontName = 69,
  FSSlotFDArrayCount = 70,  // (client, count)
  FSSlotFDArrayFont = 71,   // (client, index, FSType1Private **out)
  FSSlotFDArrayEnd = 72,    // (client, index)
  FSSlotStartData = 73,     // (client, block, offset)
  FSSlotUIDBase = 74,
  FSSlotXUID = 75,  // (client, count, const QSInt32 *values)
  FSSlotSDBytes = 76,
  FSSlotSubrMapOffset = 77,
  FSSlotSubrCount = 78,
  // CMaps and rearranged fonts. A code comes with its length in bytes.
  FSSlotCIDRange = 79,         // (client, low, lowBytes, high, highBytes, cid)
  FSSlotCIDChar = 80,          // (client, code, bytes, cid)
  FSSlotNotdefChar = 81,       // (client, code, bytes, cid)
  FSSlotNotdefRange = 82,      // as FSSlotCIDRange
  FSSlotCodeSpace = 83,        // (client, low, lowBytes, high, highBytes)
  FSSlotRearrangedName = 84,   // (client, text, length)
  FSSlotRearrangedFont = 85,   // (client, index, name)
  FSSlotRearrangedCount = 86,  // (client, count)
  FSSlotUseMatrix = 87,        // (client, font, const QSFixed matrix[6])
  FSSlotUseFont = 88,          // (client, font)
  FSSlotBFRange = 89,          // (client, low, lowBytes, high, highBytes, destination): FSProcBFRange
  FSSlotBFRangeArray = 90,     // (client, low, lowBytes, high, highBytes, index, text, length)
  FSSlotBFChar = 91,           // (client, code, bytes, destination): FSProcBFChar
  FSSlotBFCharName = 92,       // (client, code, bytes, name)
  FSSlotUseCMap = 93,          // (client, text, length)
  FSSlotHostSupport = 94,
  FSSlotCount = 96
};

typedef QSInt32 (*FSProcVoid)(void *client);
typedef QSInt32 (*FSProcInt)(void *client, QSInt32 v);
typedef QSInt32 (*FSProcFixed)(void *client, QSFixed v);
typedef QSInt32 (*FSProcText)(void *client, const char *text, QSInt32 length);
typedef QSInt32 (*FSProcReadBlock)(void *client, unsigned char **block, QSInt32 *count);
typedef QSInt32 (*FSProcSetCode)(void *client, QSInt32 code, const char *name);
typedef QSInt32 (*FSProcCharString)(void *client, QSInt32 block, QSInt32 offset, QSUns16 key, const char *name,
                                    const unsigned char *bytes, QSInt32 length);
typedef QSInt32 (*FSProcSubr)(void *client, QSInt32 index, const unsigned char *bytes, QSInt32 length);
typedef QSInt32 (*FSProcBytes)(void *client, QSInt32 length, const unsigned char *bytes);
typedef QSInt32 (*FSProcFixedArray)(void *client, const QSFixed *values, QSInt32 count);
typedef QSInt32 (*FSProcResize)(void *client, FSType1Private **holder, QSUns32 size);
typedef QSInt32 (*FSProcIndexName)(void *client, QSInt32 index, const char *name);
typedef QSInt32 (*FSProcDesignMap)(void *client, QSInt32 axis, QSInt32 count, const QSFixed *in, const QSFixed *out);
typedef QSInt32 (*FSProcMasterFixed)(void *client, QSInt32 master, QSFixed value);
typedef QSInt32 (*FSProcMasterCoords)(void *client, QSInt32 master, const QSFixed *coordinates);
typedef QSInt32 (*FSProcFDFont)(void *client, QSInt32 index, FSType1Private **out);
typedef QSInt32 (*FSProcBlockOffset)(void *client, QSInt32 block, QSInt32 offset);
typedef QSInt32 (*FSProcXUID)(void *client, QSInt32 count, const QSInt32 *values);
typedef QSInt32 (*FSProcCodeRange)(void *client, QSUns32 low, QSInt32 lowBytes, QSUns32 high, QSInt32 highBytes,
                                   QSInt32 value);
typedef QSInt32 (*FSProcCodeSpace)(void *client, QSUns32 low, QSInt32 lowBytes, QSUns32 high, QSInt32 highBytes);
typedef QSInt32 (*FSProcCodeValue)(void *client, QSUns32 code, QSInt32 bytes, QSInt32 value);
typedef QSInt32 (*FSProcCodeName)(void *client, QSUns32 code, QSInt32 bytes, const char *name);
typedef QSInt32 (*FSProcRangeElement)(void *client, QSUns32 low, QSInt32 lowBytes, QSUns32 high, QSInt32 highBytes,
                                      QSInt32 index, const char *text, QSInt32 length);
// A destination of bfrange or bfchar: a number, or a hexadecimal string
// whose digits come too (destinations of more than four bytes occur and do
// not fit the value).
struct FSDestination {
  QSUns32 value;    // a number, or the last four bytes of the string
  QSInt32 bytes;    // as for codes
  const char *hex;  // the characters between the brackets, ended by '>' (valid during the call); null for a number
};
typedef QSInt32 (*FSProcBFRange)(void *client, QSUns32 low, QSInt32 lowBytes, QSUns32 high, QSInt32 highBytes,
                                 const FSDestination *destination);
typedef QSInt32 (*FSProcBFChar)(void *client, QSUns32 code, QSInt32 bytes, const FSDestination *destination);
typedef QSInt32 (*FSProcUseMatrix)(void *client, QSInt32 font, const QSFixed *matrix);

struct FSParseProcs {
  void *client;
  void *slot[FSSlotCount];
  QSInt32 eexecHex;  // set by the parse: the eexec section was hexadecimal
};

// Codes of a parse.
enum {
  FSParseOK = 0,
  FSParseCurrentFileRefused = 1,
  FSParseReadFailed = -1,
  FSParseRefused = -3,
  FSParseSyntax = -4,
  FSParseBadFontType = -5,
  FSParseNoMemory = -6,
  FSParseMasterLimit = -8,
  FSParseBadDescriptor = -9
};

// Font kinds of the header comment: plain Type 1, the composite format's
// primogenital, derived and composite fonts, rearranged fonts, CMaps and
// CIDFonts.
enum {
  FSKindType1 = 1,
  FSKindPrimogenital = 4,
  FSKindDerived = 6,
  FSKindRearranged = 7,
  FSKindCMap = 8,
  FSKindCIDFont = 9,
  FSKindComposite = 10
};

// The record is grown through the resize slot and handed back through the
// holder. token and work are the caller's growable blocks (token at least
// 1536 bytes after the call). Returns 0 or one of the codes above.
QSInt32 FSParseFontProgram(FSType1Private **holder, FSParseProcs *procs, FSBuffer *token, FSBuffer *work);
// A CMap resource, or a rearranged font (its header, then its CMap body).
// Everything goes to the client through slots 79-93 and the Registry,
// Ordering and Supplement slots. 0 or one of the codes above.
QSInt32 FSParseCMapProgram(FSParseProcs *procs, FSBuffer *token, FSBuffer *work);
// Whether every key table is in byte order (the lookups rely on it).
bool FSKeyTablesSorted();

// Sets the initial values of a fresh (zeroed) hinting record of one master.
void FSType1PrivateInit(FSType1Private *p);

// The standard Latin encoding: 149 (code, name) pairs by code.
struct FSStdEncodingEntry {
  QSInt32 code;
  const char *name;
};
const FSStdEncodingEntry *FSStandardEncoding(QSInt32 *count);
#endif
