// Compact font (CFF) to Type 1 converter.
//
// A converter is made over one compact font set held in memory; each call
// of CFFConvWriteType1 writes one font of the set as a Type 1 program in
// pieces through the client's segment sink. The converter calls nothing of
// the rest of the system: memory, output, text length, copying, formatting
// and text-to-real conversion are the client's procedures. Nothing raises;
// every entry answers 0 or one of the CFFConvResult codes.
#ifndef CFF_CONV_H
#define CFF_CONV_H

#include <cstdint>

struct CFFConvContext;

// Receives the program in order. `encrypted` is 1 for pieces of the eexec
// part and 0 for clear text.
typedef void (*CFFSegmentSinkProc)(const uint8_t* bytes, uint16_t length, uint32_t encrypted, void* clientData);
// Size 0 frees *block (a null block is a success); a null block with a size
// allocates; otherwise resizes keeping the contents. Answers nonzero on
// success; on failure *block stays as it was.
typedef int (*CFFResizeProc)(void** block, uint32_t size);
typedef uint32_t (*CFFTextLengthProc)(const char* text);
typedef void (*CFFCopyProc)(void* dest, const void* src, uint32_t count);
// C-style formatting; used with "%ld", "%lu", "%u" and "%.6f". The results
// the converter asks for never pass 40 characters.
typedef void (*CFFFormatProc)(char* dest, const char* format, ...);
typedef double (*CFFTextToRealProc)(const char* text);
// Told of a glyph that could not be converted (`code` says why); the glyph
// keeps its width and gets an empty outline, the rest of the font is kept.
typedef void (*CFFWarningProc)(int code, uint32_t glyph, void* clientData);

struct CFFConvCallbacks {
  CFFSegmentSinkProc sink;
  CFFResizeProc resize;
  CFFTextLengthProc textLength;
  CFFCopyProc copy;
  CFFFormatProc format;
  CFFTextToRealProc textToReal;
  CFFWarningProc warning;  // may be null
};

enum CFFConvResult : int {
  CFFOk = 0,
  CFFTruncated = 1,        // data too short, a number or header cut off
  CFFStackOverflow = 2,    // more than 48 operands
  CFFMissingOperands = 3,  // a key or call without the operands it needs
  CFFNoOperator = 4,       // data ends without an operator
  CFFNoEntry = 6,          // a converted glyph or Subrs entry past the last
  CFFNoMemory = 7,         // the resize procedure failed
  CFFBadVersion = 9,       // header major version other than 1
  CFFBadStringIndex = 10,  // String INDEX offset size outside 1 to 4
  CFFBadElement = 11,      // INDEX element or subroutine outside the data
  CFFBadPosition = 12,     // CharStrings, Private, charset or encoding outside
  CFFNoCharStrings = 13,   // no CharStrings key
  CFFBadCharstring = 14,   // bad or misplaced charstring operator
  CFFTooDeep = 15,         // subroutines nested deeper than 100
  CFFRealTooLong = 17,     // a real number of more than 14 characters
  CFFTooManyStems = 18,    // more than 128 stems in one glyph
  CFFBadFontType = 19,     // unsupported output font type
  CFFCIDKeyed = 21,        // a CID-keyed font (Top DICT with ROS)
};

// Makes a converter over `data` (which the client keeps alive and unchanged
// until CFFConvDestroy). bufferSize is the output piece size (0 or above
// 4096 gives 4096). Answers 0 and stores the converter, or a code and
// stores nothing (nothing stays allocated).
int CFFConvCreate(const uint8_t* data, uint32_t length, CFFConvContext** out, const CFFConvCallbacks* procs,
                  uint16_t bufferSize, void* clientData);

// Writes font `fontIndex` of the set as a Type 1 program. lenIV above 3
// becomes 4, negative becomes -1; hex writes the eexec part as hexadecimal
// text; fontType is 1 (converted charstrings) or 2 (copied). A glyph
// whose charstring cannot be converted is reported through the warning
// procedure and written empty; only faults of the font as a whole fail the
// call. A CID-keyed font is refused (CFFCIDKeyed). What was handed to the
// sink before a failure stays delivered.
int CFFConvWriteType1(CFFConvContext* ctx, int fontIndex, int lenIV, int hex, int eexec, int fontType);

// Writes font `fontIndex` of the set as a CIDFont program of CIDFontType 0
// (Type 1 charstrings, not encrypted, per font dictionary Private entries
// and subroutines): a CID-keyed font by its CIDs, any other by its glyph
// numbers. Otherwise as CFFConvWriteType1.
int CFFConvWriteCIDFont(CFFConvContext* ctx, int fontIndex);

// Frees the converter and clears *ctx; 0 also for a null converter, 7 when
// the resize procedure reports failure.
int CFFConvDestroy(CFFConvContext** ctx);

// Procedures over the C library (malloc/realloc/free, strlen, memcpy,
// vsnprintf, strtod) for clients that have no procedures of their own.
const CFFConvCallbacks* CFFConvStandardCallbacks();

#endif
