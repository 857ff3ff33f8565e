// Hashed tables of texts packed into string chunks.
#include "nametable_priv.h"

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"

namespace {

constexpr QSInt32 kDefaultEntries = 64;
constexpr QSInt32 kDefaultChunkBytes = 2176;
constexpr QSInt32 kEntryGrowBy = 64;
constexpr QSInt32 kCellGrowBy = 32;
constexpr QSInt32 kChunkRecords = 8;
constexpr QSUns16 kNone = 0xFFFF;

QSUns16 HashText(const char *text, QSUns16 buckets) {
  QSUns32 h = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) h = (h * 32 + *p) % buckets;
  return (QSUns16)h;
}

QSNameChunk *Chunks(QSNameTableFields *f) { return static_cast<QSNameChunk *>(f->chunks->data); }

void AddChunk(QSNameTableFields *f, QSInt32 size) {
  if (f->chunks->count == f->chunks->capacity) QSArrayGrow(f->chunks);
  QSNameChunk chunk{0, size, static_cast<char *>(QSMemCallocChecked(1, (QSUns32)size))};
  QSArrayAppend(f->chunks, &chunk);
}

// An entry is the place of its text: chunk index and offset packed in 32
// bits, so that the limit on entries is a count of names on every build.
// A text whose offset would not fit starts a chunk of its own (offset 0).
constexpr QSUns32 kOffsetBits = 19;
constexpr QSUns32 kOffsetMask = (1u << kOffsetBits) - 1;

const char *TextAt(QSNameTableFields *f, QSUns32 place) {
  return Chunks(f)[place >> kOffsetBits].data + (place & kOffsetMask);
}

// Copies the text into the current chunk, or into a new one when it does
// not fit strictly inside; answers its packed place.
QSUns32 StoreText(QSNameTableFields *f, const char *text) {
  size_t length = std::strlen(text);
  if (length >= 0x7FFFFFFF) QSRaiseNoReturn(QSErrNoMemory);
  QSInt32 need = (QSInt32)length + 1;
  QSNameChunk *current = &Chunks(f)[f->chunks->count - 1];
  if (!((int64_t)current->used + need < current->size) || (QSUns32)current->used > kOffsetMask) {
    AddChunk(f, f->laterChunkSize > need ? f->laterChunkSize : need);
    current = &Chunks(f)[f->chunks->count - 1];
  }
  QSUns32 chunk = (QSUns32)f->chunks->count - 1;
  if (chunk > (0xFFFFFFFFu >> kOffsetBits)) QSRaiseNoReturn(QSErrArrayNoMemory);
  QSUns32 place = (chunk << kOffsetBits) | (QSUns32)current->used;
  std::memcpy(current->data + current->used, text, (size_t)need);
  current->used += need;
  return place;
}

// Adds an entry, linked into the bucket's chain when `bucket` is not none.
// Every array that must grow grows before anything changes, so a refusal
// leaves the table as it was.
QSUns16 AddEntry(QSNameTable t, const char *text, QSUns16 bucket) {
  QSNameTableFields *f = QSNameTableFieldsOf(t);
  if (!text) text = "";
  if (bucket != kNone && bucket >= f->bucketCount) QSRaiseNoReturn(QSErrBadParm);
  if (f->entries->count == f->entries->capacity) QSArrayGrow(f->entries);
  bool overflow = bucket != kNone && QSNameTableCells(t)[bucket].entry != kNone;
  if (overflow && t->count == t->capacity) QSArrayGrow(t);

  QSUns32 stored = StoreText(f, text);
  QSUns16 index = QSArrayAppend(f->entries, &stored);
  if (bucket == kNone) return index;
  if (!overflow) {
    QSNameTableCells(t)[bucket].entry = index;
    return index;
  }
  QSNameCell cell{index, kNone};
  QSUns16 position = QSArrayAppend(t, &cell);
  QSNameCell *cells = QSNameTableCells(t);
  QSUns16 last = bucket;
  while (cells[last].link != kNone) last = cells[last].link;
  cells[last].link = position;
  return index;
}

}  // namespace

extern "C" QSNameTable QSNameTableNew(QSInt32 bucketCount, QSInt32 entryCapacity, QSInt32 firstChunkBytes,
                                      QSInt32 laterChunkBytes) {
  if (bucketCount < 1 || bucketCount > 0xFFFF) QSRaiseNoReturn(QSErrBadParm);
  if (entryCapacity <= 0) entryCapacity = kDefaultEntries;
  if (firstChunkBytes <= 0) firstChunkBytes = kDefaultChunkBytes;
  if (laterChunkBytes <= 0) laterChunkBytes = kDefaultChunkBytes;

  QSNameTable t = QSArrayNewEx(sizeof(QSNameCell), 2 * bucketCount, kCellGrowBy);
  QSNameTableFields *f = QSNameTableFieldsOf(t);
  f->bucketCount = (QSUns16)bucketCount;
  f->laterChunkSize = laterChunkBytes;
  f->entries = nullptr;
  f->chunks = nullptr;
  QSErrorCode err = QSTry([&] {
    t->count = (QSUns16)bucketCount;  // the head cells; room stays for as many more
    std::memset(t->data, 0xFF, (size_t)bucketCount * sizeof(QSNameCell));
    f->entries = QSArrayNewEx(sizeof(QSUns32), entryCapacity, kEntryGrowBy);
    f->chunks = QSArrayNewEx(sizeof(QSNameChunk), kChunkRecords, kChunkRecords);
    AddChunk(f, firstChunkBytes);
  });
  if (err) {
    QSNameTableDestroy(t);
    QSRaiseNoReturn(err);
  }
  return t;
}

extern "C" QSUns16 QSNameTableLookup(QSNameTable t, const char *text, QSUns16 *bucket) {
  QSNameTableFields *f = QSNameTableFieldsOf(t);
  if (!text) text = "";
  QSUns16 b = HashText(text, f->bucketCount);
  if (bucket) *bucket = b;
  const QSNameCell *cells = QSNameTableCells(t);
  const QSUns32 *entries = static_cast<const QSUns32 *>(f->entries->data);
  for (QSUns16 at = b; at != kNone && cells[at].entry != kNone; at = cells[at].link)
    if (std::strcmp(TextAt(f, entries[cells[at].entry]), text) == 0) return cells[at].entry;
  return kNone;
}

QSUns16 QSNameTableBucketOf(QSNameTable t, const char *text) {
  return HashText(text ? text : "", QSNameTableFieldsOf(t)->bucketCount);
}

extern "C" QSUns16 QSNameTableAdd(QSNameTable t, const char *text, QSUns16 bucket) {
  if (bucket == kNone) QSRaiseNoReturn(QSErrBadParm);
  return AddEntry(t, text, bucket);
}

QSUns16 QSNameTableAddHidden(QSNameTable t, const char *text) { return AddEntry(t, text, kNone); }

extern "C" const char *QSNameTableGetString(QSNameTable t, QSUns16 index) {
  QSNameTableFields *f = QSNameTableFieldsOf(t);
  if (index >= f->entries->count) return "";
  return TextAt(f, static_cast<QSUns32 *>(f->entries->data)[index]);
}

extern "C" void QSNameTableDestroy(QSNameTable t) {
  if (!t) return;
  QSNameTableFields *f = QSNameTableFieldsOf(t);
  if (f->chunks) {
    for (QSUns16 i = 0; i < f->chunks->count; ++i) QSMemFree(Chunks(f)[i].data);
    QSArrayDestroy(f->chunks);
  }
  QSArrayDestroy(f->entries);
  QSArrayDestroy(t);
}
