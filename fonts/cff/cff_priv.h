// Internals of the compact font converter, shared by its files.
#ifndef CFF_PRIV_H
#define CFF_PRIV_H

#include <cstddef>
#include <cstdint>

#include "cff_conv.h"
#include "cff_tables_priv.h"
#include "fs_charstring_ops.h"

struct CFFIndex {
  uint16_t count = 0;
  uint8_t offSize = 1;
  const uint8_t* offsets = nullptr;   // count + 1 offsets
  const uint8_t* dataBase = nullptr;  // byte before the first element
};

enum CFFOperandKind : uint32_t { CFFOperandFixed = 0, CFFOperandInt = 1, CFFOperandReal = 2 };

struct CFFOperand {
  uint32_t kind;
  int32_t value;
  char text[15];
};

inline constexpr int CFFStackSlots = 48;
inline constexpr int CFFMaxStems = 128;
inline constexpr int CFFMaxDepth = 100;

// Operator codes: a one-byte operator b is b * 256, the escape 12 b2 is
// 12 * 256 + b2.
constexpr uint16_t CFFOp(int b) { return static_cast<uint16_t>(b * 256); }
constexpr uint16_t CFFEsc(int b) { return static_cast<uint16_t>(12 * 256 + b); }

// Growable byte buffer of Type 1 charstrings, one entry after another.
struct T1CharBuffer {
  uint8_t* base = nullptr;
  uint32_t used = 0;
  uint32_t size = 0;
  uint32_t* entryOffsets = nullptr;
  uint32_t maxEntries = 0;  // 32 bits: a font can pass 65535 entries
  uint32_t entryCount = 0;
};

struct CSStem {
  int32_t pos;
  int32_t width;
  uint16_t op;
  uint32_t counter;
};

struct CSConverter {
  CFFConvContext* font = nullptr;
  T1CharBuffer chars;
  T1CharBuffer subrs;
  uint32_t pathState = 0;
  uint32_t hintState = 1;
  uint32_t initialHints = 1;
  uint32_t widthPending = 1;
  int32_t width = 0;  // written with hsbw once widthPending is 0
  uint32_t flexUsed = 0;
  uint32_t error = 0;
  uint16_t op = 0;
  int32_t x = 0, y = 0;
  const uint8_t* cursor = nullptr;
  const uint8_t* end = nullptr;
  CFFOperand stack[CFFStackSlots];
  uint16_t count = 0;
  CSStem stems[CFFMaxStems];
  uint16_t stemCount = 0;
  uint32_t work = 0;  // operators interpreted in this glyph
};

struct CFFConvContext {
  const uint8_t* start;
  const uint8_t* end;
  uint8_t major, minor;
  int hdrSize;
  uint8_t offSize;
  CFFIndex nameIndex, topIndex, stringIndex, gsubrIndex;
  uint16_t gsubrBias;
  CFFIndex localSubrs;
  uint16_t localBias;
  // Charset in force: a predefined table (0 standard, 1 Expert, 2
  // ExpertSubset) or data after a format byte.
  int predefCharset;
  const uint8_t* charsetData;
  uint8_t charsetFormat;
  // Where the last range walk stopped, so glyphs asked in order cost one walk.
  const uint8_t* rangeCursor;
  uint32_t rangeFirstGlyph;
  CFFOperand stack[CFFStackSlots];
  uint16_t stackCount;

  CFFConvCallbacks procs;
  void* clientData;

  // Output path.
  uint8_t out[4096];
  uint16_t fill;
  uint16_t bufSize;
  uint32_t encrypting;
  uint32_t hex;
  uint16_t eexecKey;
  uint16_t hexColumn;
  int16_t lenIV;
  uint8_t lenIVFill[4];
  uint8_t eexecFill[4];
  uint8_t work[1100];

  // Conversion parameters.
  int fontIndex;
  int eexec;
  int fontType;
  const uint8_t* fontName;
  uint32_t fontNameLen;
  const uint8_t* topDict;
  uint32_t topDictLen;

  // Top DICT values.
  uint32_t hasFixedPitch, hasItalicAngle, hasUnderlinePos, hasUnderlineThick, hasPaintType, hasFontMatrix, hasEncoding;
  uint16_t fontInfoCount, fontDictCount;
  uint16_t charstringType;
  CFFOperand uniqueID;
  uint32_t hasUniqueID;
  const uint8_t* charStrings;
  uint32_t privateSize;
  const uint8_t* privateStart;

  // Private DICT values.
  uint16_t privCount;
  int32_t stdHW, stdVW;
  uint16_t blueValuesCount, otherBluesCount, stemSnapHCount, stemSnapVCount;
  uint32_t hasForceBold, hasBlueValues;
  int32_t defaultWidthX, nominalWidthX;
};

// Reader (cff_read.cpp).
int CFFReadFontSet(CFFConvContext* c);
int CFFReadToken(const uint8_t** cursor, const uint8_t* end, uint16_t* op, CFFOperand* stack, uint16_t* count,
                 bool dictMode, bool keep = false);
// Reads the DICT of `length` bytes at `start` entry by entry: entry(op)
// sees each operator with its operands on c->stack. Stops at the first
// nonzero answer of entry, or of a token that does not read, and gives it
// back.
template <class Entry>
int CFFEachDictEntry(CFFConvContext* c, const uint8_t* start, size_t length, Entry&& entry) {
  const uint8_t* p = start;
  const uint8_t* end = start + length;
  while (p < end) {
    uint16_t op;
    int rc = CFFReadToken(&p, end, &op, c->stack, &c->stackCount, true);
    if (rc) return rc;
    rc = entry(op);
    if (rc) return rc;
  }
  return CFFOk;
}
uint32_t CFFPeekOffset(int size, const uint8_t* p);
int CFFIndexElement(const CFFConvContext* c, const CFFIndex& index, uint32_t i, const uint8_t** start,
                    uint32_t* length);
int CFFReadIndex(const CFFConvContext* c, const uint8_t* p, CFFIndex* index, const uint8_t** next,
                 int badOffSize = CFFBadElement);
int CFFStringForSID(const CFFConvContext* c, uint32_t sid, const uint8_t** text, uint32_t* length);
uint32_t CFFGlyphSID(CFFConvContext* c, uint32_t g);
int CFFSubrLookup(const CFFConvContext* c, int32_t n, bool global, const uint8_t** start, const uint8_t** end);
uint16_t CFFSubrBias(uint16_t count);
// The place a Private entry's (size offset) operands give, within the data.
int CFFPrivatePlace(const CFFConvContext* c, const uint8_t** start, uint32_t* size);
// The Subrs INDEX a Private DICT's Subrs entry (its offset operand) gives.
int CFFPrivateSubrs(const CFFConvContext* c, const uint8_t* privateStart, CFFIndex* subrs);
int32_t CFFOperandAsInt(const CFFConvContext* c, const CFFOperand& o);
int32_t CFFOperandAsFixed(const CFFConvContext* c, const CFFOperand& o);
double CFFOperandAsReal(const CFFConvContext* c, const CFFOperand& o);
int32_t CFFSaturateInt32(int64_t v);
int32_t CFFDoubleToInt32(double v);

// Charstring encoder and buffers (t1_charbuf.cpp).
int T1EncodeInt(int32_t v, uint8_t* out);
int T1EncodeFixed(int32_t v, uint8_t* out);
int T1BufAppend(CSConverter* cv, T1CharBuffer* b, const uint8_t* bytes, uint32_t count);
void T1BufAppendOp(CSConverter* cv, T1CharBuffer* b, uint16_t op);
void T1BufAppendFixed(CSConverter* cv, T1CharBuffer* b, int32_t v);
void T1BufAppendInt(CSConverter* cv, T1CharBuffer* b, int32_t v);
int T1BufBeginEntry(CSConverter* cv, T1CharBuffer* b);
int T1BufEntry(const T1CharBuffer* b, uint32_t i, const uint8_t** start, uint32_t* length);
int T1BufInit(CFFConvContext* c, T1CharBuffer* b, uint32_t size, uint32_t entries);
int T1BufFree(CFFConvContext* c, T1CharBuffer* b);

// Output path (t1_output.cpp).
void T1OutFlush(CFFConvContext* c);
void T1OutPut(CFFConvContext* c, const uint8_t* bytes, uint32_t count);
void T1OutText(CFFConvContext* c, const void* bytes, uint32_t count);
void T1OutStr(CFFConvContext* c, const char* text);
void T1Encrypt(const uint8_t* in, uint8_t* out, uint32_t count, uint32_t* outLength, uint16_t* key, bool hex,
               uint16_t* column);
void T1OutCharString(CFFConvContext* c, const uint8_t* bytes, uint32_t count, bool addReturn);
void T1FormatReal(const CFFConvContext* c, double v, char* text);
void T1OutNumber(CFFConvContext* c, const CFFOperand& o);
void T1OutFixed(CFFConvContext* c, int32_t v);
void T1OutReal(CFFConvContext* c, double v);
void T1OutLong(CFFConvContext* c, const char* format, long v);
void T1OutPSString(CFFConvContext* c, const uint8_t* bytes, uint32_t length);
void T1OutPSName(CFFConvContext* c, const uint8_t* bytes, uint32_t length);
void T1BeginEexec(CFFConvContext* c);
void T1EndEexec(CFFConvContext* c);

// Charstring conversion (cs_convert.cpp, cs_hints.cpp).
int CSConverterCreate(uint32_t size, CFFConvContext* font, CSConverter** out);
int CSConverterFree(CSConverter** cv);
int CSConvertGlyph(CSConverter* cv, const uint8_t* bytes, uint32_t length);
// before(c, glyph, data), when given, runs before each glyph is converted
// (a CID-keyed font sets the glyph's own subroutines and widths there).
typedef void (*CSBeforeGlyphProc)(CFFConvContext* c, uint32_t glyph, void* data);
int CSConvertAllGlyphs(CFFConvContext* c, CSConverter** out, CSBeforeGlyphProc before = nullptr, void* data = nullptr);
int CSInterpret(CSConverter* cv, int depth, bool* done);
void CSPrepareOp(CSConverter* cv, int pathRole, int hintRole, bool width, int n);
void CSAddStems(CSConverter* cv, uint16_t op);
int CSEmitHints(CSConverter* cv, T1CharBuffer* target, bool maskMode);
int CSHintMask(CSConverter* cv);
int CSCounterMask(CSConverter* cv);
int CSFlexOperator(CSConverter* cv);

// Font program (t1_fontdict.cpp, t1_private.cpp).
int T1WriteFontProgram(CFFConvContext* c);
int T1WriteEncoding(CFFConvContext* c, const uint8_t* p);
int ExpertCodeForSID(uint32_t sid);
void T1WriteGlyphName(CFFConvContext* c, uint32_t sid);
int T1WritePrivatePart(CFFConvContext* c);
// Clears what reading a Private DICT sets: its counts, widths and Subrs.
void T1ResetPrivate(CFFConvContext* c);
// The entries of the Private DICT at c->privateStart as PostScript, without
// the charstrings; reads its Subrs and widths into c.
int T1WritePrivateEntries(CFFConvContext* c);
// A CID-keyed font (or any font, taken by glyph number) as a CIDFont
// program of CIDFontType 0 (t1_cidfont.cpp).
int T1WriteCIDFontProgram(CFFConvContext* c);
void T1WriteOtherSubrs(CFFConvContext* c, bool flex, bool hintReplacement);
int CFFCharStringsPositionOk(const CFFConvContext* c, const uint8_t* p);

#endif
