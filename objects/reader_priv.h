// Internals shared by the reader's source files.
#ifndef READER_PRIV_H
#define READER_PRIV_H

#include "lym_reader.h"
#include "obj_priv.h"

// Defined with the document's life (obj_doc.cpp).
void LymDocResetForRead(LymDoc doc);

// The key fields of a document's encryption, set aside while it is read
// again and put back afterwards.
struct LymCryptState {
  QSInt32 method;
  QSInt32 keyLength;
  unsigned char key[5];
};
LymCryptState LymDocTakeCryptState(LymDoc doc);
void LymDocPutCryptState(LymDoc doc, LymCryptState *st);

namespace lymreader {

// The entry of `number` without reading the cross-reference data: the
// reader fills entries itself, newer sections first. The table grows to
// hold the number; the entry's page is marked modified.
LymEntry *RawEntry(LymDoc doc, QSInt32 number);

// A token record on the heap, freed with its collected string.
struct TokenBox {
  LymDoc doc;
  LymToken *tok;
  explicit TokenBox(LymDoc d);
  ~TokenBox();
  TokenBox(const TokenBox &) = delete;
  TokenBox &operator=(const TokenBox &) = delete;
  bool Is(const char *keyword) const;
  bool IsInt() const { return tok->kind == LymTokenInteger; }
  // Reads the next token quietly; false at the end of the data.
  bool Next(QSStream s, bool skipComments = true);
};

// Parses the dictionary whose "<<" was just read; destroyed by the caller
// with LymObjDestroyDirectDeep.
LymObj ParseTrailerDict(LymDoc doc, QSStream s);

// Takes the file id from a trailer's ID array when it has one.
void TakeID(LymDoc doc, LymObj trailer);

// Takes Root, Info and Encrypt (null when absent) and the file id from a
// trailer. A dictionary written in the trailer itself is taken out of it,
// so that destroying the trailer keeps it; a direct value the document
// held before is destroyed.
void TakeTrailer(LymDoc doc, LymObj trailer);

}  // namespace lymreader

#endif
