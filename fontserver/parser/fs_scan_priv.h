// Internal state of one parse: the character source with eexec (input),
// the tokenizer and the parse flags. Errors leave through FSRaise with one
// of the parse codes.
#ifndef FS_SCAN_PRIV_H
#define FS_SCAN_PRIV_H
#include "fs_parse_priv.h"

enum FSTokenKind {
  FSTokString = 0,
  FSTokLiteral = 1,
  FSTokHexString = 2,
  FSTokNumber = 3,
  FSTokOpen = 4,
  FSTokClose = 5,
  FSTokOriginalFont = 6,
  FSTokBodyEnd = 7,
  FSTokCheckSum = 8,
  FSTokQFM = 9,
  FSTokBeginData = 10,
  FSTokSubCategory = 11,      // the resource sub-category comment of a rearranged font
  FSTokRearrangedStart = 12,  // the start comment of a rearranged font
  FSTokExec = 13,
  FSTokEnd = 14
};

// Longest token other than a binary item, and longest binary item.
constexpr QSInt32 FSMaxTokenBytes = 0x10000;
constexpr QSInt32 FSMaxBinaryItem = 0x100000;
constexpr int FSMaxSkipDepth = 64;

struct FSParser;
typedef QSInt32 (*FSKeyHandler)(FSParser *p, QSInt32 arg);
struct FSKeyEntry {
  const char *key;
  FSKeyHandler handler;
  QSInt32 arg;
};
// Entries sorted by byte value.
struct FSKeyTable {
  const FSKeyEntry *entries;
  QSInt32 count;
  void (*onBegin)(FSParser *p);
};
constexpr QSInt32 FSNameBufferBytes = 128;

struct FSParser {
  FSParseProcs *procs;
  FSType1Private **holder;
  FSBuffer *token;   // token text
  FSBuffer *work;    // eexec keys: one 16-bit key per byte of the block
  FSBuffer removed;  // hex form: converted positions of dropped white space
  QSInt32 removedCount;

  // Input.
  unsigned char *block;
  QSInt32 blockLen;
  QSInt32 cur, end;    // indices into block
  QSInt32 pendingEnd;  // end of an unconverted tail behind end; -1 none
  QSInt32 blockNumber;
  QSInt32 hexBaseRaw, hexBasePos;
  bool atEnd, eexec, hex;
  QSInt32 pendingNibble;
  QSUns16 key;

  // Scanner.
  QSInt32 tokenLen;
  bool real;
  bool suppressCurrentFile;
  bool qfmComment;
  QSInt32 fontKind;

  // Parse.
  bool composite;
  bool privateBegun, charStringsRead, subrsRead;
  bool ignoreBlues;
  const FSKeyTable *table;
  QSInt32 versionNumber;
  QSFixed defaultStemWidth;
  QSInt32 masters, axes;  // 0 until declared
  QSInt32 blendDepth;
  QSInt32 binarySkipTokens;
  bool blendPrivateHookRun, blendInfoHookRun;
  bool stemSnapHGiven, stemSnapVGiven;
  // CMaps: the count before a range operator and the last literal name
  // (longer names are cut).
  QSInt32 count;
  char name[FSNameBufferBytes];
};

// Input.
void FSInputReset(FSParser *p);
QSInt32 FSInputNextByte(FSParser *p);
void FSInputPushBack(FSParser *p);
void FSEexecBegin(FSParser *p);
void FSEexecEnd(FSParser *p);
void FSInputPosition(FSParser *p, QSInt32 *block, QSInt32 *offset, QSUns16 *key);
void FSReadStringLiteral(FSParser *p);
void FSInputFree(FSParser *p);

// Tokenizer.
QSInt32 FSScanToken(FSParser *p);
inline char *FSTokenText(FSParser *p) { return static_cast<char *>(p->token->data); }
void FSTokenPut(FSParser *p, QSInt32 c);
void FSTokenFinish(FSParser *p);
QSInt32 FSSkipUntil(FSParser *p, QSInt32 kind);
// The same for a set of kinds: the kind found (or the original-font mark).
QSInt32 FSSkipUntilAny(FSParser *p, const QSInt32 *kinds, QSInt32 count);
void FSSkipBracket(FSParser *p, int depth = 0);
QSInt32 FSParseInteger(const char *text);
QSInt32 FSReadInteger(FSParser *p);
QSFixed FSTokenFixed(FSParser *p);
QSFixed FSReadFixed(FSParser *p);
FSFrac FSReadFrac(FSParser *p);
QSInt32 FSParseBoolean(const char *text);
QSInt32 FSReadBoolean(FSParser *p);
const char *FSReadNameOrString(FSParser *p, QSInt32 *length);
QSInt32 FSReadFixedArray(FSParser *p, QSFixed *out, QSInt32 n);
// n bytes of a binary item; position (when asked) from FSInputPosition.
const unsigned char *FSReadBinaryItem(FSParser *p, QSInt32 *n, QSInt32 *block, QSInt32 *offset, QSUns16 *key);
void FSSkipBinaryItem(FSParser *p);
QSFixed FSDecimalToFixed(const char *text);
FSFrac FSDecimalToFrac(const char *text);
void FSDataComment(FSParser *p, QSInt32 kind);

// Runs a parse over the client's procedures and blocks: resets the input,
// runs the body and turns an error exit into its code.
QSInt32 FSRunParse(FSParseProcs *procs, FSType1Private **holder, FSBuffer *token, FSBuffer *work,
                   QSInt32 (*body)(FSParser *p));

// The key tables.
const FSKeyEntry *FSFindKey(const FSKeyTable *t, const char *key);
extern const FSKeyTable FSType1KeyTable, FSPrivateKeyTable, FSBlendPrivateKeyTable, FSBlendInfoKeyTable,
    FSCIDFontKeyTable, FSCMapKeyTable;
// The FDArray key of a CIDFont: reads each font dictionary with the driver.
QSInt32 FSKeyFDArray(FSParser *p, QSInt32 arg);
// Key handlers shared by the tables: the value to a slot as an integer or
// as a name or string.
QSInt32 FSKeySlotInt(FSParser *p, QSInt32 slot);
QSInt32 FSKeySlotText(FSParser *p, QSInt32 slot);
// Copies the token into the name buffer, cut to its size.
void FSKeepName(FSParser *p);

// Kind of the program from its header comment.
QSInt32 FSDetectFontKind(FSParser *p, QSInt32 defaultKind);

template <class Proc>
Proc FSSlot(FSParser *p, int n) {
  return reinterpret_cast<Proc>(p->procs->slot[n]);
}

// The hinting record being filled and its master blocks.
inline FSType1Private *FSRecord(FSParser *p) { return *p->holder; }
inline FSType1Master &FSMaster(FSParser *p, int i = 0) { return FSRecord(p)->m[i]; }
inline QSInt32 FSMasters(FSParser *p) { return p->masters > 0 ? p->masters : 1; }
inline bool FSTokenIs(FSParser *p, const char *s) { return FSStrCompare(FSTokenText(p), s) == 0; }
[[noreturn]] inline void FSRefuse() { FSRaise(FSParseRefused); }
// An integer to a slot; an empty slot or a refusal refuses.
inline void FSCallInt(FSParser *p, int slot, QSInt32 v) {
  auto f = FSSlot<FSProcInt>(p, slot);
  if (!f || !f(p->procs->client, v)) FSRefuse();
}
#endif
