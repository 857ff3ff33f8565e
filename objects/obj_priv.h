// Internals of the object store shared by its source files.
#ifndef OBJ_PRIV_H
#define OBJ_PRIV_H

#include "lym_doc.h"
#include "lym_parse.h"
#include "lym_stack.h"
#include "qs_file.h"
#include "qs_error.h"
#include "qs_mem.h"

// Entry flags.
#define LymEntryTypeKnown 0x01
#define LymEntryDataPresent 0x02
#define LymEntryChanged 0x04
#define LymEntryChangedSinceOpen 0x08
#define LymEntryLocked 0x10
#define LymEntrySaveMark 0x20

// Entry locations.
#define LymLocFree (-1)
#define LymLocUnread (-2)
#define LymLocMemory (-3)

// One entry per object number (indirect table) or direct index.
typedef struct LymEntry {
  uint8_t typeMarks;  // low 4 bits type code, high 4 bits the caller's marks
  uint8_t flags;
  QSUns16 gen;
  union {
    QSInt32 i;    // a scalar's value; next free number in a free entry
    void *block;  // a composite's data block
  } value;
  QSInt32 location;  // file offset, scratch offset (bit 31), or LymLoc*
  QSInt32 scratchCopy;
  union {
    QSUns32 container;  // direct table: id of the holding container, 0 none
    QSUns32 realTag;    // indirect table: a real's decimal (LymRealTagFromText)
  };
} LymEntry;

// The entry of a number, reading the cross-reference data when it is not
// read yet. A number at or beyond the table raises LymErrBadIndex. The pointer
// stays valid until the table grows.
LymEntry *LymDocGetEntry(LymDoc doc, QSInt32 number, QSBool indirect);
// Takes a free number (or a new one); the caller fills the entry.
LymEntry *LymDocNewEntry(LymDoc doc, QSBool indirect, QSUns32 *id, QSBool countsAsLoaded);
// Finds the entry and reads the object when its data are not in memory.
LymEntry *LymObjLoad(LymObj obj);

// Parses one object at the stream's position (see the source for the
// forms); expected type 0-8, or 15 for any.
LymObj LymParseObj(LymDoc doc, QSStream stream, QSInt32 expected, QSInt32 location, QSBool indirect, QSUns16 gen,
                   QSInt32 number, LymEntry *entry, LymToken *token);
// Marks a Length object changed after the writer corrected its value.
void LymObjMarkLengthChanged(LymObj obj, LymEntry *entry);

#define LymMaxDocs 256
#define LymXrefWindowSize 4096
#define LymMaxNesting 256         // arrays and dictionaries inside each other
#define LymMaxParseValues 262144  // values on the parser stack for one document
#define LymMaxLoadDepth 16        // objects read while reading another

typedef struct LymTablePage {
  QSInt32 useStamp;
  QSInt32 scratchPos;  // -2 pristine, -1 modified and never written
  QSUns16 lockedEntries;
  QSUns16 loadedEntries;
  LymEntry *entries;  // null until touched
} LymTablePage;

typedef struct LymTable {
  LymTablePage *pages;
  QSInt32 pageCount;
  QSInt32 count;  // numbers below it exist
} LymTable;

typedef struct LymStringData {
  QSUns16 count;
  unsigned char bytes[1];
} LymStringData;

typedef struct LymArrayData {  // arrays and dictionaries
  QSUns16 count;
  QSUns16 capacity;
  LymObj slots[1];
} LymArrayData;

typedef struct LymStreamData {
  LymObj dict;
  LymObj encodeParms;
  QSStream source;  // the caller's stream; not used once data are held
  QSInt32 start;
  QSInt16 encodeOnWrite;
  QSInt32 length;
  unsigned char *held;  // data copied out of a caller's source
  QSInt32 heldLength;
} LymStreamData;

struct LymDocRec {
  LymTable indirect;
  LymTable direct;
  QSInt32 slot;
  QSInt32 version;
  QSInt16 dirty;
  QSInt16 repaired;
  QSInt16 rebuilt;  // the table came from a scan of the file
  QSInt16 versionChanged;
  QSInt32 headerOffset;
  QSInt32 pageSize;  // bytes; entries per page = pageSize / 20
  QSInt32 entriesPerPage;
  LymObj root, info, encrypt;
  unsigned char *id[2];
  QSInt32 idLength[2];
  QSInt32 newestXref;
  QSInt32 sections;
  QSInt32 firstEntryPos;
  QSInt32 xrefSize;  // trailer Size of the file; 0 for a new document
  LymStack parserStack;
  QSStream readStream;
  QSStream ownedStream;  // closed with the document
  QSUns32 dataBytes;
  QSUns32 tableBytes;
  // After a paging pass that freed nothing, no pass is tried again until
  // the charge reaches this (0: no such pass).
  QSUns32 idleBelow;
  QSInt32 lockCount;
  QSInt32 useStamp;
  QSInt32 loadDepth;
  void *clientData;
  QSInt32 serial;
  // Paging: the scratch file with its streams, the map of paged-out direct
  // composites, and where the last passes stopped.
  QSFile scratchFile;
  QSStream scratchRead;
  QSStream scratchWrite;
  struct LymScratchMapRec *scratchMap;
  QSInt32 scratchWriteDepth;
  QSUns32 scratchFileCount;  // scratch files this document has had
  QSInt32 cursors[4];        // direct clean, direct dirty, indirect clean, indirect dirty
  // Encryption: the document key (cryptKeyLength bytes, 0 when the file is
  // not encrypted), how object keys come from it, and the key of a save
  // that changes the encryption (used while cryptWriting is set).
  QSInt32 cryptMethod;
  QSInt32 cryptKeyLength;
  unsigned char cryptKey[5];
  unsigned char newCryptKey[5];
  QSInt32 newCryptKeyLength;
  QSInt16 cryptWriting;
};

typedef struct LymGlobals {
  LymDoc docs[LymMaxDocs];
  QSInt32 docCount;
  LymObj null;
  QSStream windowStream;
  QSInt32 windowFirst, windowLast;  // file positions held, last exclusive
  unsigned char window[LymXrefWindowSize];
  LymScratchProvider scratchProvider;
  LymFileSpecResolver fileSpecResolver;
  QSInt32 useClock;
  QSInt32 budget;
  QSInt32 pagingDepth;  // paging passes running
  QSInt32 serialCounter;
} LymGlobals;

LymGlobals *LymGetGlobals(void);

static inline LymObj LymObjMake(QSUns32 head, QSUns32 id) {
  LymObj o;
  o.head = head;
  o.id = id;
  return o;
}
static inline bool LymObjIsDirectScalar(LymObj o) {
  return !(o.head & LymObjIndirectFlag) && LymObjHeadType(o.head) <= LymTypeName;
}
// Reals read from files keep the file's decimal as a 27-bit tag, held in
// bits 5-31 of a direct value's head (an indirect one's entry holds it);
// 0 when the 16.16 value writes the number back as it was.
#define LymRealTagShift 5
#define LymRealTagMask 0x07FFFFFFu
static inline QSUns32 LymRealTagOf(LymObj o) { return o.head >> LymRealTagShift; }
// The tag of a real token's text read as `value`.
QSUns32 LymRealTagFromText(const char *text, QSFixed value);
// A direct real of that value and tag.
LymObj LymRealMake(QSFixed value, QSUns32 tag);

static inline bool LymObjIsDirectComposite(LymObj o) {
  return !(o.head & LymObjIndirectFlag) && LymObjHeadType(o.head) >= LymTypeString &&
         LymObjHeadType(o.head) <= LymTypeStream;
}
static inline QSUns32 LymIdOf(LymDoc doc, bool indirect, QSInt32 number) {
  return ((QSUns32)doc->slot << 24) | (indirect ? LymObjIdIndirect : 0u) | (QSUns32)number;
}

// Document of an id; null when its slot is empty.
LymDoc LymDocFromId(QSUns32 id);
// The live entry that a stored value names, or null when the value reads
// as null (empty slot, free entry, other generation). Reads the entry's
// cross-reference line when unread; does not load the object.
LymEntry *LymObjFindEntry(LymObj obj, LymDoc *docOut);
// Checks the type, loads the object and returns its data block.
void *LymObjGetData(LymObj obj, QSInt32 expected, LymEntry **entryOut);
// The effective type of a value and, for stored scalars, its value word.
LymObjType LymObjResolve(LymObj obj, QSInt32 *scalar);

// Memory budget hooks: charge before allocating, uncharge after freeing.
// Reserving may page out objects of the document that are not locked.
void LymDocReserve(LymDoc doc, QSUns32 bytes);
void LymDocUncharge(LymDoc doc, QSUns32 bytes);
void *LymDocAllocData(LymDoc doc, QSUns32 bytes, bool zero);
void LymDocFreeData(LymDoc doc, void *block, QSUns32 bytes);
QSUns32 LymDataSize(QSInt32 type, const void *block);
// Frees the data block of an entry that holds one (and a stream's held
// data) and marks its data absent.
void LymEntryFreeBlock(LymDoc doc, LymEntry *e);

// Locations in the scratch file carry bit 31; the three negative markers
// are not positions.
static inline bool LymIsScratchLoc(QSInt32 loc) { return loc < LymLocMemory; }
static inline QSInt32 LymScratchPos(QSInt32 loc) { return (QSInt32)((QSUns32)loc & 0x7FFFFFFFu); }
static inline QSInt32 LymScratchLoc(QSInt32 pos) { return (QSInt32)((QSUns32)pos | 0x80000000u); }

// Scratch file of a document: opened at set-up when the layer has a
// scratch provider, closed and removed at teardown.
void LymScratchOpen(LymDoc doc);
// A new empty file from the scratch-file provider, which the caller closes
// and removes; LymErrScratchOpen when there is none.
QSFile LymScratchNewFile(void);
void LymScratchClose(LymDoc doc);
// After a save that binds the document to its new file: a new scratch file
// takes over the table pages that are paged out, and then the old one is
// removed. Raises LymErrScratchOpen when the new file cannot be opened and
// LymErrScratchRead when a page cannot be read back; the document then keeps the
// old file, unchanged.
void LymScratchReplace(LymDoc doc);
// The map of paged-out direct composites: emptied, and an entry put back.
void LymScratchMapReset(LymDoc doc);
// Makes room for `cells` more entries; raises when out of memory.
void LymScratchMapReserve(LymDoc doc, QSInt32 cells);
void LymScratchMapRegister(LymDoc doc, QSInt32 key, QSUns32 id);
// Reads a paged-out table page back; a short read raises LymErrScratchRead.
void LymPageIn(LymDoc doc, LymTablePage *page, bool indirect);
// Gives a table page its entries, every one unread.
void LymTablePageMakeEntries(LymDoc doc, LymTablePage *page);
// The id that a direct composite read again at `key` had before it was
// paged out, taken out of the map; 0 when none.
QSUns32 LymScratchMapTake(LymDoc doc, QSInt32 key, QSInt32 type);
// The purge procedure of the memory manager.
QSBool QSCALL LymPurgeProc(QSInt32 amount, void *clientData);

// Grows the indirect table so that number exists.
void LymDocGrowIndirect(LymDoc doc, QSInt32 number);
// Sets up the indirect table of a file whose trailer Size is `size`; the
// entry lines of the oldest section begin at firstEntryPos (-1: none).
void LymDocSetXrefStart(LymDoc doc, QSInt32 size, QSInt32 firstEntryPos, QSInt32 headerOffset);
void LymDocSetRepaired(LymDoc doc, QSBool repaired);

// Entry locking for the length of a scope; a lock already held stays.
struct LymEntryLock {
  LymEntry *entry;
  bool took;
  explicit LymEntryLock(LymEntry *e) : entry(e), took(false) {
    if (e && !(e->flags & LymEntryLocked)) {
      e->flags |= LymEntryLocked;
      took = true;
    }
  }
  ~LymEntryLock() {
    if (took) entry->flags &= (uint8_t)~LymEntryLocked;
  }
  LymEntryLock(const LymEntryLock &) = delete;
  LymEntryLock &operator=(const LymEntryLock &) = delete;
};

// The key of the strings and stream data of indirect object number/gen
// read from or written to `stream` (lym_security.h has the public form);
// 0 when they are not encrypted.
QSInt32 LymCryptKeyFor(LymDoc doc, QSInt32 number, QSUns16 gen, QSStream stream, unsigned char *key, QSInt32 room);
// The key of a string written to the scratch file at `pos`: from the
// current document key, the position and which scratch file it is, so that
// no two texts share a key stream. 0 when the document is not encrypted.
QSInt32 LymScratchKeyFor(LymDoc doc, QSInt32 pos, unsigned char *key, QSInt32 room);
// Filter hook: the decode chain named by a stream dictionary over `below`.
QSStream LymStreamOpenFilters(QSStream below, LymObj dict, bool external);
// A read stream over `length` bytes of `source` from `start`, keeping its
// own position so that several can read one source at once.
QSStream LymRangeStreamOpen(QSStream source, QSInt32 start, QSInt32 length);
// A read stream over a copy of the bytes; the caller keeps its own.
QSStream LymBytesStreamOpen(const unsigned char *bytes, QSInt32 length);
// A read stream over a QSMem block that it takes over and frees on close
// (also when opening raises).
QSStream LymBytesStreamTake(unsigned char *block, QSInt32 length);

// Clears a direct composite's container when it is `container`.
void LymObjDetach(LymObj value, QSUns32 container);
// An empty array or dictionary block of `capacity` values, charged.
LymArrayData *LymArrayDataNew(LymDoc doc, QSInt32 capacity);
// Destroys an object and its direct composite parts, to any depth.
void LymObjDestroyDirectDeep(LymObj obj);
// The atom of a dictionary key (a name), raising the name type error.
QSAtom LymKeyAtom(LymObj key);

// A zeroed stream record, charged as 32 bytes.
// For a save: the entry of indirect object `number`; an entry line that
// cannot be read makes the number free for good (the object reads as
// nothing) instead of failing.
LymEntry *LymDocGetEntryForSave(LymDoc doc, QSInt32 number);
// Marks the table page of indirect object `number` modified.
void LymDocMarkPageModified(LymDoc doc, QSInt32 number);
// Makes an in-use entry whose object cannot be read free for good.
void LymDocForgetEntry(LymDoc doc, QSInt32 number, LymEntry *e);
// Moves past the next "endstream" in `s`, wherever it stands; false at the
// end of the data.
bool LymSkipPastEndstream(QSStream s);
LymStreamData *LymStreamDataNew(LymDoc doc);

// String data (tokenizer collection).
void *LymStringDataNew(LymDoc doc, const void *bytes, QSInt32 count);
void *LymStringDataAppend(LymDoc doc, void *data, const void *bytes, QSInt32 count);
// Pops the parser stack back to `base` after a failed parse, destroying the
// direct composites that were made on the way.
void LymParserStackCutBack(LymDoc doc, QSInt32 base);
// Runs body(token) with a fresh token. Where `s` is given, the body starts
// with it at `where`, and its position is put back afterwards. The token's
// string data are freed; after a raise, the parts parsed so far are
// destroyed and the code raised again.
template <class Body>
void LymParseWithToken(LymDoc doc, QSStream s, QSInt32 where, Body &&body) {
  QSInt32 base = LymStackCount(doc->parserStack);
  auto *tok = static_cast<LymToken *>(QSMemCallocChecked(1, sizeof(LymToken)));
  QSInt32 saved = -1;
  QSErrorCode err = QSTry([&] {
    if (s) {
      saved = QSStreamTell(s);
      QSStreamSeek(s, where, 0);
    }
    body(tok);
  });
  if (saved >= 0) QSTryIgnore([&] { QSStreamSeek(s, saved, 0); });
  if (tok->stringData) LymStringDataFree(doc, tok->stringData);
  QSMemFree(tok);
  if (err) {
    LymParserStackCutBack(doc, base);
    QSRaiseNoReturn(err);
  }
}
// Registers a parsed composite; frees the block when registration fails.
LymObj LymDocRegisterParsed(LymDoc doc, bool indirect, QSUns16 gen, QSInt32 number, QSStream stream, QSInt32 location,
                            void *block, QSInt32 type, bool *duplicate);

#endif
