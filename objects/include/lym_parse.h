// Tokenizer of the file syntax and the object parser.
#ifndef LYM_PARSE_H
#define LYM_PARSE_H

#include "lym_doc.h"

#ifdef __cplusplus
extern "C" {
#endif

// Tokenizer and parser errors.
#define LymErrStringEnd ((QSErrorCode)0x2002000E)
#define LymErrStringTooLong ((QSErrorCode)0x2002000F)
#define LymErrTokenTooLong ((QSErrorCode)0x20020010)
#define LymErrBadHexString ((QSErrorCode)0x20020011)
#define LymErrNameZero ((QSErrorCode)0x2002001D)
#define LymErrBadObjHeader ((QSErrorCode)0x20020009)
#define LymErrBadKeyword ((QSErrorCode)0x2002000A)
#define LymErrNoValue ((QSErrorCode)0x2002000B)
#define LymErrNoStream ((QSErrorCode)0x2002000C)
#define LymErrStrayEndstream ((QSErrorCode)0x2002000D)
#define LymErrStreamInDirect ((QSErrorCode)0x20020012)
#define LymErrStrayDictEnd ((QSErrorCode)0x20020014)
#define LymErrStrayArrayEnd ((QSErrorCode)0x20020015)
#define LymErrOddDict ((QSErrorCode)0x20020016)
#define LymErrIncomplete ((QSErrorCode)0x20020018)
#define LymErrFreeObject ((QSErrorCode)0x20020019)
#define LymErrBadReference ((QSErrorCode)0x2002001E)
#define LymErrBadXrefEntry ((QSErrorCode)0x20020007)

enum {
  LymTokenEnd = 0,
  LymTokenInteger = 1,
  LymTokenFixed = 2,
  LymTokenName = 4,   // names (text with the leading '/') and keywords
  LymTokenString = 5
};

#define LymTokenTextSize 512

typedef struct LymToken {
  QSInt32 kind;
  QSInt32 value;                        // the integer, or the QSFixed number
  char text[LymTokenTextSize];          // zero-terminated
  QSInt16 length;
  void *stringData;                     // whole string collected by LymReadToken
} LymToken;

// Called with each full 511-byte chunk of a long string.
typedef void (*LymChunkProc)(LymToken *token, void *clientData);

// Reads one token; returns the count of whitespace and comment bytes before it.
QSInt32 LymScanToken(QSStream stream, QSBool skipComments, LymChunkProc chunkProc,
                     void *clientData, LymToken *token);
// As LymScanToken, then: names and keywords get their atom (else 0xFFFF);
// unless noStringData, a string's bytes are collected into token->stringData,
// which the caller owns (LymStringDataFree).
QSInt32 LymReadToken(LymDoc doc, QSStream stream, QSBool skipComments, QSBool noStringData,
                     LymToken *token, QSAtom *atom);
// As LymReadToken, but errors of the file-format system give a token of
// kind 0 instead.
QSInt32 LymReadTokenQuiet(LymDoc doc, QSStream stream, QSBool skipComments, QSBool noStringData,
                          LymToken *token, QSAtom *atom);
// Consumes the rest of the line and its line end; true when a byte was read.
QSBool LymSkipLine(QSStream stream);

// String data blocks: 16-bit count then the bytes.
void LymStringDataFree(LymDoc doc, void *data);

// Parses a dictionary's contents up to ">>" or the keyword ID (inline images).
LymObj LymDocParseObj(LymDoc doc, QSStream stream);
// Reads the object whose header stands at the offset of the read stream.
LymObj LymDocReadObjAt(LymDoc doc, QSInt32 expected, QSInt32 offset);

#ifdef __cplusplus
}
#endif

#endif
