// Tokenizer of the file syntax and the object parser.
#ifndef LYM_PARSE_H
#define LYM_PARSE_H

#include "lym_doc.h"
#include "qs_error.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LymTokenEnd = 0,
  LymTokenInteger = 1,
  LymTokenFixed = 2,
  LymTokenName = 4,  // names (text with the leading '/') and keywords
  LymTokenString = 5
};

#define LymTokenTextSize 512

typedef struct LymToken {
  QSInt32 kind;
  QSInt32 value;                // the integer, or the QSFixed number
  char text[LymTokenTextSize];  // zero-terminated
  QSInt16 length;
  void *stringData;  // whole string collected by LymReadToken
} LymToken;

// Called with each full 511-byte chunk of a long string.
typedef void (*LymChunkProc)(LymToken *token, void *clientData);

// Reads one token; returns the count of whitespace and comment bytes before it.
QSInt32 LymScanToken(QSStream stream, QSBool skipComments, LymChunkProc chunkProc, void *clientData, LymToken *token);
// As LymScanToken, then: names and keywords get their atom (else 0xFFFF);
// unless noStringData, a string's bytes are collected into token->stringData,
// which the caller owns (LymStringDataFree).
QSInt32 LymReadToken(LymDoc doc, QSStream stream, QSBool skipComments, QSBool noStringData, LymToken *token,
                     QSAtom *atom);
// As LymReadToken, but errors of the file-format system give a token of
// kind 0 instead.
QSInt32 LymReadTokenQuiet(LymDoc doc, QSStream stream, QSBool skipComments, QSBool noStringData, LymToken *token,
                          QSAtom *atom);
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
