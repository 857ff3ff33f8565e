// The Type 1 loader: fills the parser procedures, feeds the parser with
// blocks of the font file and keeps, for every charstring, where it lies
// in the file and the eexec key it begins with.
#ifndef FS_LOAD_PRIV_H
#define FS_LOAD_PRIV_H
#include "fs_fontdata_priv.h"

// Delivers the next block of the font file: its bytes (writable, kept
// until the next call), how many bytes of the file were skipped before it
// (segment headers) and its length (0 at the end). 1, or 0 on failure.
typedef QSInt32 (*FSBlockReaderProc)(void *readerData, unsigned char **block, QSInt32 blockSize, QSInt32 *skipped,
                                     QSInt32 *count);
// Reads up to length bytes at a file offset; the number read.
typedef QSInt32 (*FSReadAtProc)(void *readerData, QSInt32 offset, unsigned char *buffer, QSInt32 length);

// The server's working blocks handed to a load.
struct FSLoadContext {
  FSBuffer token;
  FSBuffer work;
};

// 0 and the loaded font, or -1.
QSInt32 FSLoadType1Font(QSInt32 blockSize, FSBlockReaderProc reader, void *readerData, FSLoadContext *context,
                        FSFontData **out);

// The same for a CIDFont resource: 0 and the font, or -1.
QSInt32 FSLoadCIDFont(QSInt32 blockSize, FSBlockReaderProc reader, void *readerData, FSLoadContext *context,
                      FSCIDFontData **out);
// Decrypts one charstring of a CIDFont by its font dictionary's rule; the
// bytes stay valid until the charstring cache lets them go, or, when the
// cache did not take them, until the next fetch. 0, or -1.
QSInt32 FSFetchCIDCharString(FSCIDFontData *font, QSInt32 fdIndex, QSInt32 glyphKey, const unsigned char *bytes,
                             QSInt32 length, const unsigned char **out, QSInt32 *outLength);

// The parser's code of the last load (0 or a negative code).
QSInt32 FSLoaderLastParseCode();

// Reads one charstring from the file and decrypts it. 1 when the cache
// had it, 0 when read, -1 on failure; the bytes stay valid as those of
// FSFetchCIDCharString.
QSInt32 FSFetchType1CharString(FSFontData *font, QSInt32 glyph, FSReadAtProc read, void *readerData,
                               const unsigned char **bytes, QSInt32 *length);
// For a font that uses StandardEncoding: every code's glyph. 1, else 0.
QSInt32 FSStandardEncodingMap(const FSFontData *font, QSInt16 *glyphs);
// The byte scramble of this system that some CIDFont dictionaries (RunInt
// eCCRun) lay over their glyph programs, on top of the charstring
// encryption with lenIV 1: a running key masks each byte with its high
// eight bits and then advances from the scrambled byte.
constexpr QSUns16 FSScrambleKey = 14961;
constexpr QSUns16 FSScrambleMultiplier = 25381;
constexpr QSUns16 FSScrambleAddend = 40123;
void FSUnscrambleBytes(unsigned char *bytes, QSInt32 length);

// The published charstring decryption; out may be the input.
void FSCharStringDecrypt(const unsigned char *in, QSInt32 length, unsigned char *out);

// Block readers over a file in memory: as it stands, or with PFB segment
// headers removed.
struct FSMemoryReader {
  const unsigned char *data;
  QSInt32 size;
  QSInt32 pos;
  QSInt32 segmentLeft;  // PFB: bytes left in the current segment
  bool pfb;
  unsigned char *buffer;
  QSInt32 bufferSize;
};
void FSMemoryReaderInit(FSMemoryReader *r, const unsigned char *data, QSInt32 size);  // detects PFB
void FSMemoryReaderFree(FSMemoryReader *r);
QSInt32 FSMemoryBlockReader(void *readerData, unsigned char **block, QSInt32 blockSize, QSInt32 *skipped,
                            QSInt32 *count);
QSInt32 FSMemoryReadAt(void *readerData, QSInt32 offset, unsigned char *buffer, QSInt32 length);

// The standard glyph-name list: the 229 names of the standard Latin set in
// byte order, each with the code the encoding gives it (-1 for none; a
// name with a second code has a second entry). Names outside the set are
// not listed. 0, or -1 on bad arguments or short memory.
struct FSStandardNames {
  FSEncodingEntry *entries;
  QSInt32 count;
};
const char *const *FSStandardNameList(QSInt32 *count);
QSInt32 FSStandardNamesBuild(const char *const *names, QSInt32 count, FSStandardNames *out);
void FSStandardNamesFree(FSStandardNames *list);

// The engine's standard encoding, which fonts of "/Encoding
// StandardEncoding" are shown through: the host encoding's names of the
// standard Latin set once the host hands them over (0, or -1 on bad
// arguments or short memory), the standard Latin encoding until then and
// after it is forgotten. Accented characters' parts are always found
// through the standard Latin encoding.
QSInt32 FSStandardEncodingSet(const char *const *names, QSInt32 count);
void FSStandardEncodingForget();
// Gives the glyph to every code the standard encoding gives the name.
void FSStandardEncodingPut(const char *name, QSInt16 glyph, QSInt16 *encoding);
// Every (name, code) of the standard encoding.
void FSStandardEncodingEach(void (*each)(const char *name, QSInt32 code, void *data), void *data);

// Unique IDs given to fonts without one start here.
constexpr QSInt32 FSSyntheticUniqueIDBase = 0xF80000;
#endif
