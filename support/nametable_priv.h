// Layout of a name table, for its sources and tests.
#ifndef QS_NAMETABLE_PRIV_H
#define QS_NAMETABLE_PRIV_H

#include "qs_atom.h"

// One per bucket first, then overflow cells; 0xFFFF means none.
struct QSNameCell {
  QSUns16 entry;
  QSUns16 link;
};

struct QSNameChunk {
  QSInt32 used;
  QSInt32 size;
  char *data;
};

// Kept in the head of the bucket-cell array.
struct QSNameTableFields {
  QSUns16 bucketCount;
  QSInt32 laterChunkSize;
  QSArray entries;  // per entry the place of its text (chunk, offset)
  QSArray chunks;   // QSNameChunk records; the last one is current
};

inline QSNameTableFields *QSNameTableFieldsOf(QSNameTable t) {
  static_assert(sizeof(QSNameTableFields) <= sizeof(t->ext), "name table fields fit the head");
  return reinterpret_cast<QSNameTableFields *>(t->ext.bytes);
}

inline QSNameCell *QSNameTableCells(QSNameTable t) { return static_cast<QSNameCell *>(t->data); }

// The bucket of the text, as a lookup answers it, without walking the chain.
QSUns16 QSNameTableBucketOf(QSNameTable t, const char *text);

// Stores the text as a new entry that no lookup finds: keeps a number from
// ever being issued for a text. Raises as QSNameTableAdd.
QSUns16 QSNameTableAddHidden(QSNameTable t, const char *text);

#endif
