// The Type 1 loader: the parser fed from the file, and where each charstring lies.
#include "fs_load_priv.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

constexpr QSUns16 kCharStringKey = 4330;
constexpr QSInt32 kMaxGlyphs = 0xFFFF;
constexpr QSInt32 kMaxSubrs = 0x8000;
constexpr QSInt32 kMaxEncoding = 1024;

// Given to a font whose program names no UniqueID. It advances only after a successful load that
// used it, so failed loads use up no number.
QSInt32 gNextUniqueID = FSSyntheticUniqueIDBase;
QSInt32 gLastParseCode = 0;

// A charstring the cache does not take is handed out from its own block,
// which lives until the next fetch that needs one.
unsigned char *gUncached = nullptr;
FSBuffer gFetched;

// Takes over the block. When the cache accepts the bytes the block is freed; otherwise it replaces
// the previous uncached one, and a pointer handed out for that one becomes invalid.
const unsigned char *KeepFetched(const void *owner, QSInt32 key, unsigned char *block, QSInt32 n) {
  if (const unsigned char *kept = FSCharstringCacheAdd(owner, key, block, n)) {
    FSFree(block);
    return kept;
  }
  FSFree(gUncached);
  gUncached = block;
  return block;
}
QSInt32 gNextCIDUniqueID = FSSyntheticUniqueIDBase;
constexpr QSInt32 kMaxFDArray = 256;

// The state of one load, passed to the parser's procedures as client. It lives on the stack of the
// load function, which sets either font or cid. blockStarts turns the (block, offset) pairs the
// parser reports into file offsets and is freed once the parse is over.
struct Loader {
  FSFontData *font;
  FSCIDFontData *cid;
  FSBlockReaderProc reader;
  void *readerData;
  QSInt32 blockSize;
  QSInt32 fileOffset;    // of the next byte the reader delivers
  QSInt32 *blockStarts;  // file offset of each block's first byte
  QSInt32 blockCount, blockCapacity;
};

Loader *L(void *client) { return static_cast<Loader *>(client); }

// The text need not end in a null character. The copy lies in the font's string arena, so it must
// not be freed on its own.
char *CopyText(FSFontData *f, const char *text, QSInt32 length) {
  if (length < 0 || length > 0xFFFF) return nullptr;
  char *s = static_cast<char *>(FSArenaAlloc(f->strings, length + 1));
  if (!s) return nullptr;
  std::memcpy(s, text, (size_t)length);
  s[length] = '\0';
  return s;
}

// A separate block rather than arena space, because StoreText and CIDFDFontName free the old text
// when the program gives a new one.
char *DupText(const char *text, QSInt32 length) {
  if (length < 0 || length > 0xFFFF) return nullptr;
  char *s = static_cast<char *>(FSAlloc((QSUns32)length + 1));
  if (s) {
    std::memcpy(s, text, (size_t)length);
    s[length] = '\0';
  }
  return s;
}

// ---- Parser procedures ----

QSInt32 ReadBlock(void *client, unsigned char **block, QSInt32 *count) {
  Loader *l = L(client);
  QSInt32 skipped = 0, n = 0;
  if (!l->reader(l->readerData, block, l->blockSize, &skipped, &n)) return 0;
  if (skipped < 0 || n < 0 || n > l->blockSize) return 0;
  *count = n;
  // No bytes means the end of the file, not a failure. No block is recorded for it, which keeps
  // blockCount in step with the parser's block number.
  if (n == 0) return 1;
  if (l->blockCount == l->blockCapacity) {
    // Grows to 64, 128, 256 entries and so on; the limit keeps the size in bytes well inside 32
    // bits.
    QSInt32 cap = l->blockCapacity ? l->blockCapacity * 2 : 64;
    if (cap > 0x1000000) return 0;
    void *p = FSRealloc(l->blockStarts, (QSUns32)cap * sizeof(QSInt32));
    if (!p) return 0;
    l->blockStarts = static_cast<QSInt32 *>(p);
    l->blockCapacity = cap;
  }
  if ((int64_t)l->fileOffset + skipped + n > 0x7FFFFFFF) return 0;
  // Skipped bytes lie in front of the block, so they are added before its start is recorded. From
  // offset 0, with 6 skipped and 1000 delivered, the block starts at 6 and the next byte is at
  // 1006.
  l->fileOffset += skipped;
  l->blockStarts[l->blockCount++] = l->fileOffset;
  l->fileOffset += n;
  return 1;
}

QSInt32 StdEncoding(void *client) {
  L(client)->font->standardEncoding = true;
  L(client)->font->customEncoding = 0;
  return 1;
}

QSInt32 NewEncoding(void *client, QSInt32 n) {
  FSFontData *f = L(client)->font;
  f->standardEncoding = false;
  f->customEncoding = 1;
  if (n < 0 || n > kMaxEncoding) return 0;
  // A second Encoding replaces the list of the first. For n = 0 one entry is still allocated, so
  // that null means only that memory is short; the capacity stays 0 and SetCode then refuses every
  // entry.
  FSFree(f->encList);
  f->encList = static_cast<FSEncodingEntry *>(FSCalloc((QSUns32)(n ? n : 1), sizeof(FSEncodingEntry)));
  f->encCapacity = f->encList ? n : 0;
  f->encCount = 0;
  return f->encList != nullptr;
}

QSInt32 SetCode(void *client, QSInt32 code, const char *name) {
  FSFontData *f = L(client)->font;
  if (!f->encList || f->encCount >= f->encCapacity || !name) return 0;
  // A name from the standard table is used by pointer; only other names take arena space. The code
  // is stored unchecked, and CharString skips those outside 0 to 255.
  const char *shared = nullptr;
  QSInt32 n = 0;
  const FSStdEncodingEntry *std_ = FSStandardEncoding(&n);
  for (QSInt32 i = 0; i < n && !shared; ++i)
    if (FSStrCompare(std_[i].name, name) == 0) shared = std_[i].name;
  if (!shared) shared = CopyText(f, name, FSStrLen(name));
  if (!shared) return 0;
  f->encList[f->encCount++] = FSEncodingEntry{shared, code};
  return 1;
}

QSInt32 AcceptStd(void *) { return 1; }

// FSLoadType1Font sets charstringsOutsideEexec to 1 before the parse, so the flag stays set when
// the parser does not call this. hexEexec gets its final value from procs.eexecHex after the
// parse.
QSInt32 CurrentFile(void *client) {
  L(client)->font->charstringsOutsideEexec = 0;
  L(client)->font->hexEexec = 0;
  return 1;
}

QSInt32 FontType(void *, QSInt32 type) { return type == 1; }
QSInt32 AcceptText(void *, const char *, QSInt32) { return 1; }
QSInt32 AcceptInt(void *, QSInt32) { return 1; }
QSInt32 AcceptMasterFixed(void *, QSInt32, QSFixed) { return 1; }

// Setters of one field of the loader's record.
FSFontData *Rec(Loader *l, FSFontData *) { return l->font; }
// The unused second parameter only selects the overload: Store and StoreText pass a null pointer
// of the record type, so the same templates serve both kinds of font.
FSCIDFontData *Rec(Loader *l, FSCIDFontData *) { return l->cid; }

// The field is a template argument, so each instance is a plain function of client and value that
// fits a parser slot without further state.
template <class R, class T, T R::*F>
QSInt32 Store(void *client, T v) {
  Rec(L(client), static_cast<R *>(nullptr))->*F = v;
  return 1;
}

template <class R, char *R::*F>
QSInt32 StoreText(void *client, const char *text, QSInt32 length) {
  R *r = Rec(L(client), static_cast<R *>(nullptr));
  // A repeated key replaces the earlier text. If the copy fails, the field is left null and the
  // answer is 0.
  FSFree(r->*F);
  return (r->*F = DupText(text, length)) != nullptr;
}

template <class R, class T, T R::*F>
void *StoreSlot() {
  return reinterpret_cast<void *>(&Store<R, T, F>);
}
template <class R, char *R::*F>
void *TextSlot() {
  return reinterpret_cast<void *>(&StoreText<R, F>);
}

// Refuses a second count, because glyphCount and the name table already refer to the first array.
// With n = 0 one entry is still allocated, so null means that memory is short.
QSInt32 CharStringsCount(void *client, QSInt32 n) {
  FSFontData *f = L(client)->font;
  if (n < 0 || n > kMaxGlyphs || f->charStrings) return 0;
  f->charStrings = static_cast<FSCharStringEntry *>(FSCalloc((QSUns32)(n ? n : 1), sizeof(FSCharStringEntry)));
  if (!f->charStrings) return 0;
  f->declaredGlyphs = n;
  f->glyphCount = 0;
  return 1;
}

// Adds the next glyph: its name, its codes in the encoding and its place in the file. The Encoding
// must have been read before, since a glyph is matched against it only here. glyphCount rises at
// the very end, so a refused glyph is not counted, though its name may already be in the table.
QSInt32 CharString(void *client, QSInt32 block, QSInt32 offset, QSUns16 key, const char *name,
                   const unsigned char *bytes, QSInt32 length) {
  Loader *l = L(client);
  FSFontData *f = l->font;
  if (!f->charStrings || f->glyphCount >= f->declaredGlyphs || length > 0xFFFF) return 0;
  if (block < 0 || block >= l->blockCount) return 0;
  QSInt32 glyph = f->glyphCount;
  const char *stored = CopyText(f, name, FSStrLen(name));
  if (!stored || !FSGlyphNameAdd(&f->names, stored, (QSUns16)glyph)) return 0;
  if (FSStrCompare(name, ".notdef") == 0) f->notdefIndex = glyph;
  if (f->standardEncoding) {
    FSStandardEncodingPut(name, (QSInt16)glyph, f->encoding);
  } else {
    // A glyph may stand under several codes, so the whole list is searched. If two entries give
    // different names for one code, the glyph that arrives last keeps it.
    for (QSInt32 i = 0; i < f->encCount; ++i)
      if (f->encList[i].code >= 0 && f->encList[i].code < 256 && FSStrCompare(f->encList[i].name, name) == 0)
        f->encoding[f->encList[i].code] = (QSInt16)glyph;
  }
  QSInt32 lenIV = f->privateData ? f->privateData->h.lenIV : 4;
  // Fonts that declare fewer than 150 glyphs fill the cache while loading; larger ones leave it to
  // FSFetchType1CharString. A charstring shorter than its lenIV leading bytes is passed over here,
  // and fetching it later fails.
  if (f->declaredGlyphs < 150 && !FSCharstringCacheFind(f, glyph, nullptr) && length >= (lenIV > 0 ? lenIV : 0)) {
    unsigned char *plain = static_cast<unsigned char *>(FSAlloc((QSUns32)(length ? length : 1)));
    if (!plain) return 0;
    QSInt32 n = length;
    if (lenIV >= 0) {
      FSCharStringDecrypt(bytes, length, plain);
      // With length 20 and lenIV 4, 16 bytes remain and move to the front. A negative lenIV means
      // the bytes are not encrypted and are copied whole.
      n = length - lenIV;
      std::memmove(plain, plain + lenIV, (size_t)n);
    } else {
      std::memcpy(plain, bytes, (size_t)length);
    }
    // Kept when the cache has room; read again from the file otherwise.
    FSCharstringCacheAdd(f, glyph, plain, n);
    FSFree(plain);
  }
  // Checked at both ends, as FSInputPosition can report offset -1 for a hexadecimal byte whose
  // first digit lay in the previous block.
  if ((int64_t)l->blockStarts[block] + offset > 0x7FFFFFFF || (int64_t)l->blockStarts[block] + offset < 0) return 0;
  // The eexec key at this byte is kept so that a fetch can start decrypting here, without reading
  // the section from its beginning.
  f->charStrings[glyph] = FSCharStringEntry{(QSUns16)length, l->blockStarts[block] + offset, key};
  ++f->glyphCount;
  return 1;
}

QSInt32 NoneShared(void *, const char *, QSInt32) { return 0; }

QSInt32 SubrsCount(void *client, QSInt32 n) {
  FSFontData *f = L(client)->font;
  // A second Subrs count is refused, since the offset table of the first is already in use.
  if (n < 0 || n > kMaxSubrs || f->subrOffsets) return 0;
  // A first guess of 50 bytes for each subroutine: 100 give 5001 bytes, while 2000 would give
  // 100001 and are cut to 65536. At the limit of 0x8000 subroutines the product is about 1.6
  // million, so it cannot overflow.
  QSInt32 capacity = 50 * n + 1;
  if (capacity > 0x10000) capacity = 0x10000;  // grown as subroutines arrive
  f->subrData = static_cast<unsigned char *>(FSCalloc((QSUns32)capacity, 1));
  f->subrOffsets = static_cast<unsigned char *>(FSCalloc((QSUns32)(n ? n : 1), 4));
  if (!f->subrData || !f->subrOffsets) return 0;
  f->subrDeclared = n;
  f->subrCapacity = capacity;
  f->subrUsed = 1;  // offset 0 means not resident
  return 1;
}

// Appends one subroutine to the data block and notes its offset under its index. A repeated index
// points to the newer bytes; the older ones stay unused, and both calls count towards
// subrDeclared.
QSInt32 Subr(void *client, QSInt32 index, const unsigned char *bytes, QSInt32 length) {
  FSFontData *f = L(client)->font;
  if (!f->subrOffsets || index < 0 || index >= f->subrDeclared || f->subrStored >= f->subrDeclared) return 0;
  if (length < 0 || length > 0xFFFF) return 0;
  // Room is needed for the encrypted length, because FSCharStringDecrypt writes all of it before
  // the leading bytes are dropped. The block may move when it grows, which does no harm as the
  // table holds offsets, not pointers.
  if ((int64_t)f->subrUsed + length > f->subrCapacity) {
    if ((int64_t)f->subrUsed + length > 0x1000000) return 0;
    void *p = FSRealloc(f->subrData, (QSUns32)(f->subrUsed + length));
    if (!p) return 0;
    f->subrData = static_cast<unsigned char *>(p);
    f->subrCapacity = f->subrUsed + length;
  }
  unsigned char *dst = f->subrData + f->subrUsed;
  QSInt32 lenIV = f->privateData ? f->privateData->h.lenIV : 4;
  if (lenIV >= 0) {
    // Stored decrypted and without the leading random bytes, as the
    // interpreter runs them.
    FSCharStringDecrypt(bytes, length, dst);
    // With lenIV 4, a length of 10 stores 6 bytes. A length of 3 stores none, and the next
    // subroutine then gets the same offset.
    QSInt32 skip = lenIV < length ? lenIV : length;
    std::memmove(dst, dst + skip, (size_t)(length - skip));
    length -= skip;
  } else {
    std::memcpy(dst, bytes, (size_t)length);
  }
  QSUns32 off = (QSUns32)f->subrUsed;
  unsigned char *o = f->subrOffsets + 4 * index;
  // Offset 5001 is 0x1389 and is stored as 00 00 13 89.
  o[0] = (unsigned char)(off >> 24);
  o[1] = (unsigned char)(off >> 16);
  o[2] = (unsigned char)(off >> 8);
  o[3] = (unsigned char)off;
  f->subrUsed += length;
  ++f->subrStored;
  return 1;
}

QSInt32 WeightVector(void *client, const QSFixed *v, QSInt32 n) {
  FSFontData *f = L(client)->font;
  if (n < 0 || n > FSMaxMasters) return 0;
  // Both sets start equal; defaultWeights is the one FSBlendReset copies back over weights later.
  std::memcpy(f->defaultWeights, v, sizeof(QSFixed) * (size_t)n);
  std::memcpy(f->weights, v, sizeof(QSFixed) * (size_t)n);
  return 1;
}

QSInt32 ResizePrivate(void *client, FSType1Private **holder, QSUns32 size) {
  FSFontData *f = L(client)->font;
  QSUns32 old = FSType1PrivateSize(f->masters > 0 ? f->masters : 1);
  // If this fails, *holder still owns the old block. If it succeeds the block may have moved, so
  // both *holder and the font's own pointer must take the new address.
  void *p = FSRealloc(*holder, size);
  if (!p) return 0;
  if (size > old) std::memset(static_cast<char *>(p) + old, 0, size - old);
  *holder = static_cast<FSType1Private *>(p);
  f->privateData = *holder;
  return 1;
}

// The master and axis counts arrive in separate calls, so MasterCount and AxisCount both come here
// and the later one builds the map. If it cannot be built, DesignPosition answers 0.
void MaybeCornerMap(FSFontData *f) {
  if (f->masters > 0 && f->axes > 0 && !f->cornerMap)
    f->cornerMap = FSCornerMapNew(f->axes, f->masters, nullptr, nullptr);
}

QSInt32 MasterCount(void *client, QSInt32 n) {
  FSFontData *f = L(client)->font;
  f->masters = n;
  MaybeCornerMap(f);
  return 1;
}

QSInt32 AxisCount(void *client, QSInt32 n) {
  FSFontData *f = L(client)->font;
  f->axes = n;
  MaybeCornerMap(f);
  return 1;
}

// Made on the first axis name or design map, so a font without them keeps a null design. Null also
// when memory is short, which the callers check.
FSMasterDesign *Design(FSFontData *f) {
  if (!f->design) f->design = static_cast<FSMasterDesign *>(FSCalloc(1, sizeof(FSMasterDesign)));
  return f->design;
}

QSInt32 AxisType(void *client, QSInt32 axis, const char *name) {
  FSMasterDesign *d = Design(L(client)->font);
  QSInt32 n = FSStrLen(name);
  if (!d || axis < 0 || axis >= FSMaxAxes || n > 20) return 0;
  // The extra byte is the terminating null: 20 characters and the null fill the 21 bytes of the
  // field.
  std::memcpy(d->axisName[axis], name, (size_t)n + 1);
  return 1;
}

QSInt32 DesignMap(void *client, QSInt32 axis, QSInt32 count, const QSFixed *in, const QSFixed *out) {
  FSMasterDesign *d = Design(L(client)->font);
  if (!d || axis < 0 || axis >= FSMaxAxes || count < 0 || count > 64) return 0;
  std::memcpy(d->mapIn[axis], in, sizeof(QSFixed) * (size_t)count);
  std::memcpy(d->mapOut[axis], out, sizeof(QSFixed) * (size_t)count);
  d->mapCount[axis] = count;
  return 1;
}

QSInt32 DesignPosition(void *client, QSInt32 master, const QSFixed *coords) {
  FSFontData *f = L(client)->font;
  // Answers 0 until both counts are known, since the corner map does not exist before that.
  return f->cornerMap && FSCornerMapSet(f->cornerMap, master, coords);
}

void FillProcs(FSParseProcs *procs, Loader *l) {
  // Slots not filled below stay null. The slots are untyped, so the compiler cannot check that a
  // function has the signature the parser calls it with; a change to either side must be matched
  // in the other.
  std::memset(procs, 0, sizeof *procs);
  procs->client = l;
  void **s = procs->slot;
  s[FSSlotReadBlock] = reinterpret_cast<void *>(ReadBlock);
  s[FSSlotGrowBuffer] = reinterpret_cast<void *>(FSGrowBuffer);
  s[FSSlotStdEncoding] = reinterpret_cast<void *>(StdEncoding);
  s[FSSlotNewEncoding] = reinterpret_cast<void *>(NewEncoding);
  s[FSSlotSetCode] = reinterpret_cast<void *>(SetCode);
  s[FSSlotAccentStd] = reinterpret_cast<void *>(AcceptStd);
  s[FSSlotCurrentFile] = reinterpret_cast<void *>(CurrentFile);
  s[FSSlotFontType] = reinterpret_cast<void *>(FontType);
  // These names are accepted and dropped, as FSFontData has no field for them.
  for (int t : {FSSlotFontName, FSSlotFullName, FSSlotFamilyName, FSSlotWeight})
    s[t] = reinterpret_cast<void *>(AcceptText);
  s[FSSlotFixedPitch] = reinterpret_cast<void *>(AcceptInt);
  s[FSSlotNotice] = TextSlot<FSFontData, &FSFontData::notice>();
  s[FSSlotVersion] = TextSlot<FSFontData, &FSFontData::version>();
  s[FSSlotItalicAngle] = StoreSlot<FSFontData, QSFixed, &FSFontData::italicAngle>();
  s[FSSlotUnderlinePosition] = StoreSlot<FSFontData, QSFixed, &FSFontData::underlinePosition>();
  s[FSSlotUnderlineThickness] = StoreSlot<FSFontData, QSFixed, &FSFontData::underlineThickness>();
  s[FSSlotUniqueID] = StoreSlot<FSFontData, QSInt32, &FSFontData::uniqueID>();
  s[FSSlotCharStringsCount] = reinterpret_cast<void *>(CharStringsCount);
  s[FSSlotCharString] = reinterpret_cast<void *>(CharString);
  s[FSSlotSharedCharStrings] = reinterpret_cast<void *>(NoneShared);
  s[FSSlotSharedSubrs] = reinterpret_cast<void *>(NoneShared);
  s[FSSlotSubrsCount] = reinterpret_cast<void *>(SubrsCount);
  s[FSSlotSubr] = reinterpret_cast<void *>(Subr);
  s[FSSlotWeightVector] = reinterpret_cast<void *>(WeightVector);
  s[FSSlotResizePrivate] = reinterpret_cast<void *>(ResizePrivate);
  s[FSSlotMasterCount] = reinterpret_cast<void *>(MasterCount);
  s[FSSlotAxisCount] = reinterpret_cast<void *>(AxisCount);
  s[FSSlotAxisType] = reinterpret_cast<void *>(AxisType);
  s[FSSlotDesignMap] = reinterpret_cast<void *>(DesignMap);
  s[FSSlotDesignPosition] = reinterpret_cast<void *>(DesignPosition);
  for (int t : {FSSlotBlendUnderlinePosition, FSSlotBlendUnderlineThickness, FSSlotBlendItalicAngle})
    s[t] = reinterpret_cast<void *>(AcceptMasterFixed);
}

// ---- CID loader procedures ----

FSCIDFontData *C(void *client) { return L(client)->cid; }

QSInt32 CIDCurrentFile(void *) { return 1; }
// The program itself must be of type 0, while a font dictionary inside it must be of type 1;
// currentFD tells which of the two is being read.
QSInt32 CIDFontType(void *client, QSInt32 type) { return C(client)->currentFD < 0 ? type == 0 : type == 1; }

// Null outside the font dictionaries. Procedures that store into a dictionary go through this, so
// they depend on CIDFDArrayFont having been called first.
FSCIDFontDict *CurrentFD(void *client) {
  FSCIDFontData *c = C(client);
  return c->currentFD >= 0 && c->currentFD < c->fdCount ? &c->fd[c->currentFD] : nullptr;
}

QSInt32 CIDFDFontName(void *client, const char *text, QSInt32 length) {
  FSCIDFontDict *fd = CurrentFD(client);
  if (!fd) return 1;  // a FontName outside the font dictionaries
  FSFree(fd->fontName);
  return (fd->fontName = DupText(text, length)) != nullptr;
}

QSInt32 CIDRunInt(void *client, const char *text, QSInt32) {
  // Any value other than eCCRun clears the flag. FSFetchCIDCharString uses it to choose how the
  // charstrings are decoded.
  if (FSCIDFontDict *fd = CurrentFD(client)) fd->scrambled = FSStrCompare(text, "eCCRun") == 0;
  return 1;
}

// Allocates the dictionaries and one hinting record for each, all or nothing. fdCount is set only
// on success, so the index checks elsewhere cover only complete entries.
QSInt32 CIDFDArrayCount(void *client, QSInt32 n) {
  FSCIDFontData *c = C(client);
  if (n < 0 || n > kMaxFDArray || c->fd) return 0;
  c->fdPrivate = static_cast<FSType1Private **>(FSCalloc((QSUns32)(n ? n : 1), sizeof(FSType1Private *)));
  c->fd = static_cast<FSCIDFontDict *>(FSCalloc((QSUns32)(n ? n : 1), sizeof(FSCIDFontDict)));
  bool ok = c->fdPrivate && c->fd;
  for (QSInt32 i = 0; ok && i < n; ++i)
    ok = (c->fdPrivate[i] = static_cast<FSType1Private *>(FSCalloc(1, FSType1PrivateSize(1)))) != nullptr;
  if (!ok) {
    // Records not reached are still null from FSCalloc, so the whole array can be walked. The two
    // pointers are then cleared, since the font is released later and must not free them again.
    for (QSInt32 i = 0; c->fdPrivate && i < n; ++i) FSFree(c->fdPrivate[i]);
    FSFree(c->fdPrivate);
    FSFree(c->fd);
    c->fdPrivate = nullptr;
    c->fd = nullptr;
    return 0;
  }
  c->fdCount = n;
  return 1;
}

QSInt32 CIDFDArrayFont(void *client, QSInt32 index, FSType1Private **out) {
  FSCIDFontData *c = C(client);
  if (index < 0 || index >= c->fdCount) return 0;
  // From here until CIDFDArrayEnd, the values the parser reports for a dictionary go to this one.
  c->currentFD = index;
  *out = c->fdPrivate[index];
  return 1;
}

QSInt32 CIDFDArrayEnd(void *client, QSInt32) {
  C(client)->currentFD = -1;
  return 1;
}

QSInt32 CIDStartData(void *client, QSInt32 block, QSInt32 offset) {
  Loader *l = L(client);
  if (block < 0 || block >= l->blockCount || offset < 0) return 0;
  if ((int64_t)l->blockStarts[block] + offset > 0x7FFFFFFF) return 0;
  // FSLoadCIDFont refuses a font whose dataOffset is still below 0, so a program has to reach
  // StartData to be loaded.
  l->cid->dataOffset = l->blockStarts[block] + offset;
  return 1;
}

QSInt32 CIDUIDBase(void *client, QSInt32 v) {
  C(client)->uniqueID = v;
  C(client)->uniqueIDGiven = true;
  return 1;
}

QSInt32 CIDXUID(void *client, QSInt32 n, const QSInt32 *v) {
  FSCIDFontData *c = C(client);
  if (n < 0 || n > 15) return 0;
  std::memcpy(c->xuid, v, sizeof(QSInt32) * (size_t)n);
  c->xuidCount = n;
  // An XUID counts as an identifier of the font's own, as a UIDBase does, so FSLoadCIDFont does
  // not advance its counter.
  c->uniqueIDGiven = true;
  return 1;
}

// Sizes and offsets of the binary data: the glyph-data reader sizes its
// reads from them, so values outside what the format allows are refused.
constexpr QSInt32 kMaxOffset = 0x7FFFFFFF;
constexpr QSInt32 kMaxCIDs = 0x10000;

// The bounds are inclusive and fixed for each slot: with the 1 to 4 given for GDBytes, a value of
// 5 answers 0 and leaves the field as it was.
template <class R, QSInt32 R::*F, QSInt32 Lo, QSInt32 Hi>
QSInt32 StoreInRange(void *client, QSInt32 v) {
  if (v < Lo || v > Hi) return 0;
  Rec(L(client), static_cast<R *>(nullptr))->*F = v;
  return 1;
}
template <class R, QSInt32 R::*F, QSInt32 Lo, QSInt32 Hi>
void *RangeSlot() {
  return reinterpret_cast<void *>(&StoreInRange<R, F, Lo, Hi>);
}

// As StoreInRange, but for the current font dictionary; outside of one the value is refused.
template <QSInt32 FSCIDFontDict::*F, QSInt32 Lo, QSInt32 Hi>
QSInt32 StoreInFD(void *client, QSInt32 v) {
  FSCIDFontDict *fd = CurrentFD(client);
  if (!fd || v < Lo || v > Hi) return 0;
  fd->*F = v;
  return 1;
}

QSInt32 CIDSubrCount(void *client, QSInt32 v) {
  FSCIDFontDict *fd = CurrentFD(client);
  if (!fd || v < 0 || v > kMaxCIDs) return 0;
  fd->subrCount = v;
  FSCIDFontData *c = C(client);
  // The hinting record has only 16 bits for the count, so it is capped there: 40000 is kept in
  // full in the dictionary and as 32767 here.
  c->fdPrivate[c->currentFD]->h.subrCount = (QSInt16)(v > 0x7FFF ? 0x7FFF : v < 0 ? 0 : v);
  return 1;
}

QSInt32 AcceptBytes(void *, QSInt32, const unsigned char *) { return 1; }

// The slots for charstrings and subroutines stay null: in a CID font those bytes lie in the binary
// data after StartData, and the loader notes only the offsets and sizes needed to find them.
void FillCIDProcs(FSParseProcs *procs, Loader *l) {
  std::memset(procs, 0, sizeof *procs);
  procs->client = l;
  void **s = procs->slot;
  s[FSSlotReadBlock] = reinterpret_cast<void *>(ReadBlock);
  s[FSSlotGrowBuffer] = reinterpret_cast<void *>(FSGrowBuffer);
  s[FSSlotAccentStd] = reinterpret_cast<void *>(AcceptStd);
  s[FSSlotCurrentFile] = reinterpret_cast<void *>(CIDCurrentFile);
  s[FSSlotFontType] = reinterpret_cast<void *>(CIDFontType);
  for (int t :
       {FSSlotFontName, FSSlotFullName, FSSlotFamilyName, FSSlotWeight, FSSlotNotice, FSSlotVersion, FSSlotHostSupport})
    s[t] = reinterpret_cast<void *>(AcceptText);
  s[FSSlotFixedPitch] = reinterpret_cast<void *>(AcceptInt);
  s[FSSlotUnderlinePosition] = StoreSlot<FSCIDFontData, QSFixed, &FSCIDFontData::underlinePosition>();
  s[FSSlotUnderlineThickness] = StoreSlot<FSCIDFontData, QSFixed, &FSCIDFontData::underlineThickness>();
  s[FSSlotRunInt] = reinterpret_cast<void *>(CIDRunInt);
  s[FSSlotDataComment] = reinterpret_cast<void *>(AcceptBytes);
  s[FSSlotGDBytes] = RangeSlot<FSCIDFontData, &FSCIDFontData::gdBytes, 1, 4>();
  s[FSSlotFDBytes] = RangeSlot<FSCIDFontData, &FSCIDFontData::fdBytes, 0, 4>();
  s[FSSlotCIDCount] = RangeSlot<FSCIDFontData, &FSCIDFontData::cidCount, 0, kMaxCIDs>();
  s[FSSlotCIDMapOffset] = RangeSlot<FSCIDFontData, &FSCIDFontData::cidMapOffset, 0, kMaxOffset>();
  s[FSSlotCIDFontVersion] = StoreSlot<FSCIDFontData, QSInt32, &FSCIDFontData::cidFontVersion>();
  s[FSSlotRegistry] = TextSlot<FSCIDFontData, &FSCIDFontData::registry>();
  s[FSSlotOrdering] = TextSlot<FSCIDFontData, &FSCIDFontData::ordering>();
  s[FSSlotSupplement] = StoreSlot<FSCIDFontData, QSInt32, &FSCIDFontData::supplement>();
  s[FSSlotFDFontName] = reinterpret_cast<void *>(CIDFDFontName);
  s[FSSlotFDArrayCount] = reinterpret_cast<void *>(CIDFDArrayCount);
  s[FSSlotFDArrayFont] = reinterpret_cast<void *>(CIDFDArrayFont);
  s[FSSlotFDArrayEnd] = reinterpret_cast<void *>(CIDFDArrayEnd);
  s[FSSlotStartData] = reinterpret_cast<void *>(CIDStartData);
  s[FSSlotUIDBase] = reinterpret_cast<void *>(CIDUIDBase);
  s[FSSlotXUID] = reinterpret_cast<void *>(CIDXUID);
  s[FSSlotSDBytes] = reinterpret_cast<void *>(&StoreInFD<&FSCIDFontDict::sdBytes, 0, 4>);
  s[FSSlotSubrMapOffset] = reinterpret_cast<void *>(&StoreInFD<&FSCIDFontDict::subrMapOffset, 0, kMaxOffset>);
  s[FSSlotSubrCount] = reinterpret_cast<void *>(CIDSubrCount);
}

}  // namespace

// Runs the parser with the CID procedures, which fill the new record. On failure the record is
// released and *out is null. The token and work buffers belong to the context and outlive the
// call.
QSInt32 FSLoadCIDFont(QSInt32 blockSize, FSBlockReaderProc reader, void *readerData, FSLoadContext *context,
                      FSCIDFontData **out) {
  *out = nullptr;
  if (!reader || !context || blockSize <= 0) return -1;
  FSCIDFontData *c = nullptr;
  if (FSCIDFontDataCreate(&c) != 0) return -1;
  // The top-level hinting record is the loader's own; every font
  // dictionary starts from a copy of it.
  FSType1Private *top = static_cast<FSType1Private *>(FSCalloc(1, FSType1PrivateSize(1)));
  if (!top) {
    FSCIDFontDataRelease(&c);
    return -1;
  }
  // Set before the parse, so that a UIDBase in the program overwrites it.
  c->uniqueID = gNextCIDUniqueID;
  Loader l{};
  l.cid = c;
  l.reader = reader;
  l.readerData = readerData;
  l.blockSize = blockSize;
  FSParseProcs procs;
  FillCIDProcs(&procs, &l);
  QSInt32 r = FSParseFontProgram(&top, &procs, &context->token, &context->work);
  gLastParseCode = r;
  // A parse without errors is not enough: without a font dictionary or the start of the binary
  // data, no glyph could be found.
  if (r == 0 && (c->fdCount == 0 || c->dataOffset < 0)) r = -1;
  // The box is given in the top-level record, which is freed next, so it has to be copied out
  // first.
  if (top) std::memcpy(c->fontBBox, top->m[0].fontBBox, sizeof c->fontBBox);
  FSFree(top);
  FSFree(l.blockStarts);
  if (r != 0) {
    FSCIDFontDataRelease(&c);
    return -1;
  }
  if (!c->uniqueIDGiven) ++gNextCIDUniqueID;
  c->currentFD = -1;
  *out = c;
  return 0;
}

// Decodes a charstring the caller has read from the file; the input stays unchanged. The cache is
// searched by font and glyphKey alone, so glyphKey must differ between glyphs of different
// dictionaries. The caller does not free the result, which lasts until the cache entry is purged
// or, if uncached, until the next fetch that cannot be cached.
QSInt32 FSFetchCIDCharString(FSCIDFontData *font, QSInt32 fdIndex, QSInt32 glyphKey, const unsigned char *bytes,
                             QSInt32 length, const unsigned char **out, QSInt32 *outLength) {
  if (!font || fdIndex < 0 || fdIndex >= font->fdCount || !bytes || length < 0 || length > 0xFFFF) return -1;
  if (const unsigned char *have = FSCharstringCacheFind(font, glyphKey, outLength)) {
    *out = have;
    return 0;
  }
  bool scrambled = font->fd[fdIndex].scrambled;
  // A scrambled charstring has one leading byte, whatever lenIV its dictionary gives.
  QSInt32 lenIV = scrambled ? 1 : font->fdPrivate[fdIndex]->h.lenIV;
  // -1 means not encrypted. Any other negative value, or more leading bytes than there is data,
  // fails.
  if (lenIV != -1 && (lenIV < 0 || lenIV > length)) return -1;
  unsigned char *plain = static_cast<unsigned char *>(FSAlloc((QSUns32)(length ? length : 1)));
  if (!plain) return -1;
  std::memcpy(plain, bytes, (size_t)length);
  // Scrambling is the outer layer, so it must come off before the charstring decryption.
  if (scrambled) FSUnscrambleBytes(plain, length);
  QSInt32 n = length;
  if (lenIV != -1) {
    FSCharStringDecrypt(plain, length, plain);
    n = length - lenIV;
    std::memmove(plain, plain + lenIV, (size_t)n);
  }
  *out = KeepFetched(font, glyphKey, plain, n);
  *outLength = n;
  return 0;
}

// Works as the eexec cipher does, with a start key and constants of its own, and changes the bytes
// in place.
void FSUnscrambleBytes(unsigned char *bytes, QSInt32 length) {
  QSUns16 key = FSScrambleKey;
  for (QSInt32 i = 0; i < length; ++i) {
    unsigned char c = bytes[i];
    bytes[i] = (unsigned char)(c ^ (key >> 8));
    key = (QSUns16)((c + key) * (QSUns32)FSScrambleMultiplier + FSScrambleAddend);
  }
}

// in and out may be the same block, since each byte is read before its place is written. All
// length bytes are written; dropping the lenIV leading ones is left to the caller. The start key
// 4330 is 0x10EA, so a first byte of 0x10 decrypts to 0.
void FSCharStringDecrypt(const unsigned char *in, QSInt32 length, unsigned char *out) {
  QSUns16 key = kCharStringKey;
  for (QSInt32 i = 0; i < length; ++i) {
    unsigned char c = in[i];
    out[i] = (unsigned char)(c ^ (key >> 8));
    key = (QSUns16)((c + key) * 52845u + 22719u);
  }
}

// Parses the program into a new font, then completes what can only be settled once all glyphs are
// known. On failure nothing is kept and *out stays null.
QSInt32 FSLoadType1Font(QSInt32 blockSize, FSBlockReaderProc reader, void *readerData, FSLoadContext *context,
                        FSFontData **out) {
  *out = nullptr;
  if (!reader || !context || blockSize <= 0) return -1;
  FSFontData *f = nullptr;
  if (FSFontDataCreate(&f) != 0) return -1;
  f->privateData = static_cast<FSType1Private *>(FSCalloc(1, FSType1PrivateSize(1)));
  if (!f->privateData) {
    FSFontDataRelease(&f);
    return -1;
  }
  f->loading = true;
  // -1 marks a code without a glyph. The codes still unset get the .notdef glyph after the parse,
  // because its index is not known until CharStrings has been read.
  for (int i = 0; i < 256; ++i) f->encoding[i] = -1;
  f->uniqueID = gNextUniqueID;
  f->charstringsOutsideEexec = 1;
  f->hexEexec = 0;
  f->notdefIndex = 0;
  Loader l{};
  l.font = f;
  l.reader = reader;
  l.readerData = readerData;
  l.blockSize = blockSize;
  FSParseProcs procs;
  FillProcs(&procs, &l);
  // The parser gets the address of the font's own pointer, so a record that ResizePrivate moves is
  // still found, and released, through the font.
  QSInt32 r = FSParseFontProgram(&f->privateData, &procs, &context->token, &context->work);
  gLastParseCode = r;
  f->hexEexec = procs.eexecHex;
  if (r == 0 && f->glyphCount == 0) r = -1;  // no glyph to draw with
  // Gives back the unused rest of the block. If that fails the larger block is simply kept;
  // subrUsed is at least 1, so the new size is not zero.
  if (r == 0 && f->subrData && f->subrUsed < f->subrCapacity) {
    if (void *p = FSRealloc(f->subrData, (QSUns32)f->subrUsed)) {
      f->subrData = static_cast<unsigned char *>(p);
      f->subrCapacity = f->subrUsed;
    }
  }
  FSFree(l.blockStarts);
  if (r != 0) {
    FSFontDataRelease(&f);
    return -1;
  }
  for (int i = 0; i < 256; ++i)
    if (f->encoding[i] == -1) f->encoding[i] = (QSInt16)f->notdefIndex;
  // Advances only if the program left the assigned number in place.
  if (f->uniqueID == gNextUniqueID) ++gNextUniqueID;
  f->loading = false;
  *out = f;
  return 0;
}

QSInt32 FSLoaderLastParseCode() { return gLastParseCode; }

// Answers 1 when the charstring was in the cache, 0 when it was read from the file and -1 on
// failure. The caller does not own the bytes: unless the cache took them, they lie in gFetched,
// which the next fetch from the file overwrites.
QSInt32 FSFetchType1CharString(FSFontData *font, QSInt32 glyph, FSReadAtProc read, void *readerData,
                               const unsigned char **bytes, QSInt32 *length) {
  if (!font || glyph < 0 || glyph >= font->glyphCount || !read) return -1;
  if (const unsigned char *have = FSCharstringCacheFind(font, glyph, length)) {
    *bytes = have;
    return 1;
  }
  const FSCharStringEntry &e = font->charStrings[glyph];
  QSInt32 n = e.length;
  // One block that only grows holds the charstring being fetched; the
  // cache keeps a copy, and an uncached one lives until the next fetch.
  const QSInt32 need = n ? n : 1;
  if (n < 0 || (gFetched.size < need && !FSGrowBuffer(&gFetched, need - gFetched.size, 0, nullptr))) return -1;
  unsigned char *buf = static_cast<unsigned char *>(gFetched.data);
  bool ok = true;
  // Binary data, or charstrings outside the eexec section, take exactly n bytes in the file, so a
  // short read is a failure.
  if (font->charstringsOutsideEexec || !font->hexEexec) {
    ok = read(readerData, e.offset, buf, n) == n;
  } else {
    // Hexadecimal text: pairs of digits, white space skipped.
    QSInt32 produced = 0, at = e.offset, nibble = -1;
    // The length in characters is unknown because of the white space, so text is read in pieces
    // until n bytes are made. For n = 30 that is 60 digits, so at least two reads of 50.
    while (ok && produced < n) {
      unsigned char text[50];
      QSInt32 got = read(readerData, at, text, (QSInt32)sizeof text);
      if (got <= 0) {
        ok = false;
        break;
      }
      QSInt32 i = 0;
      for (; i < got && produced < n; ++i) {
        int c = text[i], v = c >= '0' && c <= '9'   ? c - '0'
                             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                             : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                    : -1;
        if (v >= 0) {
          // The nibble is declared outside the loop, so a pair of digits split between two reads
          // is still joined.
          if (nibble < 0) {
            nibble = v;
          } else {
            buf[produced++] = (unsigned char)(nibble << 4 | v);
            nibble = -1;
          }
        } else if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f')) {
          ok = false;
          break;
        }
      }
      // Advances by the characters used, not by those read, so the offset stays on the next unused
      // one.
      at += i;
    }
  }
  // Two layers come off in order: first eexec, with the key recorded for this offset, then the
  // charstring encryption below.
  if (ok && !font->charstringsOutsideEexec) {
    QSUns16 key = e.key;
    for (QSInt32 i = 0; i < n; ++i) {
      unsigned char c = buf[i];
      buf[i] = (unsigned char)(c ^ (key >> 8));
      key = (QSUns16)((c + key) * 52845u + 22719u);
    }
  }
  QSInt32 lenIV = font->privateData ? font->privateData->h.lenIV : 4;
  QSInt32 plain = n;
  if (ok && lenIV >= 0) {
    if (lenIV > n) {
      ok = false;
    } else {
      FSCharStringDecrypt(buf, n, buf);
      plain = n - lenIV;
      std::memmove(buf, buf + lenIV, (size_t)plain);
    }
  }
  if (!ok) return -1;
  const unsigned char *kept = FSCharstringCacheAdd(font, glyph, buf, plain);
  *bytes = kept ? kept : buf;
  *length = plain;
  return 0;
}

QSInt32 FSStandardEncodingMap(const FSFontData *font, QSInt16 *glyphs) {
  if (!font || !font->standardEncoding) return 0;
  for (int i = 0; i < 256; ++i) glyphs[i] = (QSInt16)font->notdefIndex;
  struct Map {
    const FSFontData *font;
    QSInt16 *glyphs;
  } map{font, glyphs};
  // The callback captures nothing, so the font and the output array reach it through the data
  // pointer.
  FSStandardEncodingEach(
      [](const char *name, QSInt32 code, void *data) {
        auto *m = static_cast<Map *>(data);
        m->glyphs[code] = (QSInt16)FSGlyphNameFind(&m->font->names, name, m->font->notdefIndex);
      },
      &map);
  return 1;
}

// ---- Memory readers ----

void FSMemoryReaderInit(FSMemoryReader *r, const unsigned char *data, QSInt32 size) {
  // Clears the position, the segment state and the buffer. The reader keeps only a pointer to the
  // data, which must therefore outlive it.
  std::memset(r, 0, sizeof *r);
  r->data = data;
  r->size = size < 0 ? 0 : size;
  // A first byte of 0x80 means the file is divided into segments with headers; otherwise it is
  // read as one run of bytes.
  r->pfb = r->size >= 2 && data[0] == 0x80;
}

void FSMemoryReaderFree(FSMemoryReader *r) {
  FSFree(r->buffer);
  r->buffer = nullptr;
}

QSInt32 FSMemoryBlockReader(void *readerData, unsigned char **block, QSInt32 blockSize, QSInt32 *skipped,
                            QSInt32 *count) {
  auto *r = static_cast<FSMemoryReader *>(readerData);
  *skipped = 0;
  *count = 0;
  // The bytes are copied because the parser decrypts a block in place, while FSMemoryReadAt still
  // needs the source as it was. The buffer is reused, so each call overwrites the block before.
  if (r->bufferSize < blockSize) {
    void *p = FSRealloc(r->buffer, (QSUns32)blockSize);
    if (!p) return 0;
    r->buffer = static_cast<unsigned char *>(p);
    r->bufferSize = blockSize;
  }
  *block = r->buffer;
  // A loop, so that empty segments are passed over. A missing or unknown header, or the end
  // marker, returns with a count of 0, which ReadBlock takes as the end of the file.
  while (r->pfb && r->segmentLeft == 0) {
    // A segment header: 0x80, type (1 text, 2 binary, 3 end), length.
    if (r->size - r->pos < 6 || r->data[r->pos] != 0x80) return 1;
    unsigned char type = r->data[r->pos + 1];
    if (type != 1 && type != 2) return 1;
    const unsigned char *h = r->data + r->pos + 2;
    // The length is stored low byte first: 2C 01 00 00 is 300. The line after next cuts it to what
    // the file still holds.
    QSUns32 len = (QSUns32)h[0] | (QSUns32)h[1] << 8 | (QSUns32)h[2] << 16 | (QSUns32)h[3] << 24;
    r->pos += 6;
    *skipped += 6;
    if (len > (QSUns32)(r->size - r->pos)) len = (QSUns32)(r->size - r->pos);
    r->segmentLeft = (QSInt32)len;
  }
  // A block stops at the end of its segment, so its bytes lie in one run in the file. ReadBlock
  // relies on that: it keeps one start offset for the whole block.
  QSInt32 left = r->pfb ? r->segmentLeft : r->size - r->pos;
  QSInt32 n = left < blockSize ? left : blockSize;
  std::memcpy(r->buffer, r->data + r->pos, (size_t)n);
  r->pos += n;
  if (r->pfb) r->segmentLeft -= n;
  *count = n;
  return 1;
}

// Offsets count from the start of the file, segment headers included, as ReadBlock counts them.
// Near the end fewer bytes than asked for are copied, and the count returned tells the caller.
QSInt32 FSMemoryReadAt(void *readerData, QSInt32 offset, unsigned char *buffer, QSInt32 length) {
  auto *r = static_cast<FSMemoryReader *>(readerData);
  if (offset < 0 || offset >= r->size || length <= 0) return 0;
  QSInt32 n = r->size - offset < length ? r->size - offset : length;
  std::memcpy(buffer, r->data + offset, (size_t)n);
  return n;
}
