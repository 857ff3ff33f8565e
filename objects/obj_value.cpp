// Object values: types, equality, scalars, stored composites, destruction.
#include "obj_priv.h"

#include <cstddef>
#include <cstring>

#include "qs_mem.h"

// Turns object handles into values and back. A direct scalar carries its value in the handle
// itself, while any other object is an entry in the document's table, which LymObjFindEntry looks
// up and LymObjLoad reads in when its data is absent. Constructors build the data block first and
// then enter it under a number; the getters check the type before they touch the value.
// Destruction unlinks children, frees the block and chains the number into the free list with a
// new generation, so old handles read as null.
QSErrorCode LymTypeError(LymObjType type) {
  switch (type) {
    case LymTypeNull: return LymErrNeedNull;
    case LymTypeInteger:
    case LymTypeFixed: return LymErrNeedNumber;
    case LymTypeBoolean: return LymErrNeedBoolean;
    case LymTypeName: return LymErrNeedName;
    case LymTypeString: return LymErrNeedString;
    case LymTypeDict: return LymErrNeedDict;
    case LymTypeArray: return LymErrNeedArray;
    case LymTypeStream: return LymErrNeedStream;
    default: return LymErrBadExpectedType;
  }
}

LymObj QSCALL LymObjGetNull(void) { return LymObjMake(0, 0); }

LymObjType QSCALL LymObjGetType(LymObj obj) {
  if (LymObjIsDirectScalar(obj)) return (LymObjType)LymObjHeadType(obj.head);
  LymEntry *e = LymObjFindEntry(obj, nullptr);
  // A freed number or an outdated generation reads as null rather than raising, so dangling
  // references behave like null objects.
  if (!e) return LymTypeNull;
  QSUns32 code = LymObjHeadType(obj.head);
  // The handle's own type code is used when it is a real type; a code past the last type sends the
  // question to the entry, and reading the object is the last resort.
  if (code <= LymTypeStream) return (LymObjType)code;
  QSUns32 known = e->typeMarks & 0x0F;
  if ((e->flags & LymEntryTypeKnown) && known <= LymTypeStream) return (LymObjType)known;
  e = LymObjLoad(obj);
  return (LymObjType)(e->typeMarks & 0x0F);
}

LymObjType LymObjResolve(LymObj obj, QSInt32 *scalar) {
  if (LymObjIsDirectScalar(obj)) {
    *scalar = (QSInt32)obj.id;
    return (LymObjType)LymObjHeadType(obj.head);
  }
  LymObjType t = LymObjGetType(obj);
  *scalar = 0;
  // Composites are not loaded here: the caller gets their type and a scalar of 0.
  if (t >= LymTypeInteger && t <= LymTypeName) *scalar = LymObjLoad(obj)->value.i;
  return t;
}

QSBool QSCALL LymObjEqual(LymObj a, LymObj b) {
  LymObjType t1 = LymObjGetType(a);
  if (t1 == LymTypeNull) return LymObjGetType(b) == LymTypeNull;
  // Type codes are left out of this test, since one handle to a stored object may know its type
  // while another does not. The final line settles the type.
  if (a.id != b.id || LymObjHeadGen(a.head) != LymObjHeadGen(b.head) ||
      (a.head & LymObjIndirectFlag) != (b.head & LymObjIndirectFlag))
    return 0;
  // Two reals read as the same 16.16 value from different decimals differ.
  if (LymObjIsDirectScalar(a) && a.head != b.head) return 0;
  return LymObjGetType(b) == t1;
}

QSBool QSCALL LymObjIsIndirect(LymObj obj) { return (obj.head & LymObjIndirectFlag) ? 1 : 0; }

LymDoc QSCALL LymObjGetDoc(LymObj obj) {
  // A direct scalar's id is its value, so taking a document or number from it would give nonsense.
  if (LymObjIsDirectScalar(obj)) QSRaiseNoReturn(LymErrNotStored);
  return LymDocFromId(obj.id);
}

QSInt32 LymObjGetNumber(LymObj obj) {
  if (LymObjIsDirectScalar(obj)) QSRaiseNoReturn(LymErrNotStored);
  return (QSInt32)(obj.id & LymObjNumberMask);
}

// Generation and type code stay out of the key, because handles to the same object may differ in
// type code and must still hash alike.
QSUns32 LymObjHashKey(LymObj obj) { return obj.id ^ ((obj.head & LymObjIndirectFlag) << 20); }

QSUns16 LymObjHashProc(const void *obj, QSUns16, QSUns16 tableSize) {
  if (!tableSize) return 0;
  return (QSUns16)(LymObjHashKey(*static_cast<const LymObj *>(obj)) % tableSize);
}

QSInt16 LymObjEqualProc(const void *a, const void *b, QSUns16) {
  LymObj x = *static_cast<const LymObj *>(a), y = *static_cast<const LymObj *>(b);
  // Comparing keys first keeps equality in step with the hash: LymObjEqual calls any two nulls
  // equal, even when their ids would land in different buckets.
  return LymObjHashKey(x) == LymObjHashKey(y) && LymObjEqual(x, y);
}

QSBool LymObjHasMark(LymObj obj) {
  LymEntry *e = LymObjFindEntry(obj, nullptr);
  if (!e) QSRaiseNoReturn(LymErrNotStored);
  return (e->typeMarks & 0xF0) ? 1 : 0;
}

void LymObjSetMark(LymObj obj, QSInt32 marks) {
  LymDoc doc = nullptr;
  LymEntry *e = LymObjFindEntry(obj, &doc);
  if (!e) QSRaiseNoReturn(LymErrNotStored);
  // Marks live in the upper four bits beside the type. Type 5 with marks 3 gives 0x35, and marks
  // of 0 clear them; bits above the low four are dropped.
  e->typeMarks = (uint8_t)((e->typeMarks & 0x0F) | ((marks & 0x0F) << 4));
  if (obj.head & LymObjIndirectFlag) {
    LymTablePage *page = &doc->indirect.pages[(obj.id & LymObjNumberMask) / doc->entriesPerPage];
    // Moving the page from -2 to -1 records that its entries now differ from the file. Other
    // values already say so and must be kept.
    if (page->scratchPos == -2) page->scratchPos = -1;
  }
}

void *LymObjGetData(LymObj obj, QSInt32 expected, LymEntry **entryOut) {
  if (expected < LymTypeString || expected > LymTypeStream) QSRaiseNoReturn(LymErrBadExpectedType);
  // An object that no longer exists has type null, so it fails here with the error for the
  // expected type, not with LymErrFreeObject from the load below.
  if (LymObjGetType(obj) != expected) QSRaiseNoReturn(LymTypeError((LymObjType)expected));
  LymEntry *e = LymObjLoad(obj);
  if (entryOut) *entryOut = e;
  return e->value.block;
}

// ---- Scalars ----

static LymObj NewScalar(LymDoc doc, QSBool indirect, LymObjType type, QSUns32 value) {
  // A direct scalar takes no table entry, so the document may be null in this case only.
  if (!indirect) return LymObjMake((QSUns32)type, value);
  if (!doc) QSRaiseNoReturn(QSErrBadParm);
  QSUns32 id = 0;
  LymEntry *e = LymDocNewEntry(doc, 1, &id, 1);
  e->typeMarks = (uint8_t)type;
  e->flags = LymEntryTypeKnown | LymEntryDataPresent | LymEntryChanged | LymEntryChangedSinceOpen;
  e->value.i = (QSInt32)value;
  e->realTag = 0;
  e->location = LymLocMemory;
  // The generation comes from the entry because a reused number keeps the one set when it was
  // freed; a handle with another generation would not find it.
  return LymObjMake(LymObjMakeHead(type, 1, e->gen), id);
}

LymObj QSCALL LymIntegerNew(LymDoc doc, QSBool indirect, QSInt32 value) {
  return NewScalar(doc, indirect, LymTypeInteger, (QSUns32)value);
}
LymObj QSCALL LymFixedNew(LymDoc doc, QSBool indirect, QSFixed value) {
  return NewScalar(doc, indirect, LymTypeFixed, (QSUns32)value);
}
LymObj LymFixedCopy(LymDoc doc, QSBool indirect, LymObj number) {
  // Read before anything is created, so an object that is not a number raises without leaving a
  // new entry behind. An integer source is converted here and gets tag 0.
  const QSFixed value = LymFixedGetValue(number);
  QSUns32 tag = 0;
  if (LymObjIsDirectScalar(number))
    tag = LymObjHeadType(number.head) == LymTypeFixed ? LymRealTagOf(number) : 0;
  else if (LymObjGetType(number) == LymTypeFixed)
    tag = LymObjLoad(number)->realTag;
  if (!indirect) return LymRealMake(value, tag);
  LymObj copy = LymFixedNew(doc, 1, value);
  // The new entry already holds its data, so this load returns it without reading a stream.
  LymObjLoad(copy)->realTag = tag;
  return copy;
}
LymObj QSCALL LymBooleanNew(LymDoc doc, QSBool indirect, QSInt16 value) {
  // The cast to 16 bits stops sign extension: -1 is stored as 0xFFFF, and LymBooleanGetValue turns
  // that back into -1.
  return NewScalar(doc, indirect, LymTypeBoolean, (QSUns16)value);
}
LymObj QSCALL LymNameNew(LymDoc doc, QSBool indirect, QSAtom atom) {
  return NewScalar(doc, indirect, LymTypeName, atom);
}

QSInt32 QSCALL LymIntegerGetValue(LymObj obj) {
  QSInt32 v = 0;
  LymObjType t = LymObjResolve(obj, &v);
  if (t == LymTypeInteger) return v;
  // Rounds to the nearest integer, halves upward: 1.5 is 0x18000 and gives 2, while -1.5 gives -1.
  // The sum is 64 bits wide so that the largest fixed value does not overflow.
  if (t == LymTypeFixed) return (QSInt32)(((int64_t)v + 0x8000) >> 16);
  QSRaiseNoReturn(LymErrNeedNumber);
}

QSFixed QSCALL LymFixedGetValue(LymObj obj) {
  QSInt32 v = 0;
  LymObjType t = LymObjResolve(obj, &v);
  if (t == LymTypeFixed) return v;
  if (t == LymTypeInteger) {
    // Integers beyond the fixed range saturate instead of wrapping.
    if (v > 32767) return 0x7FFFFFFF;
    if (v < -32768) return (QSFixed)0x80000000;
    // Shifting as unsigned avoids a left shift of a negative number; -1 becomes 0xFFFF0000.
    return (QSFixed)((QSUns32)v << 16);
  }
  QSRaiseNoReturn(LymErrNeedNumber);
}

QSInt16 QSCALL LymBooleanGetValue(LymObj obj) {
  QSInt32 v = 0;
  if (LymObjResolve(obj, &v) != LymTypeBoolean) QSRaiseNoReturn(LymErrNeedBoolean);
  return (QSInt16)(v & 0xFFFF);
}

QSAtom QSCALL LymNameGetAtom(LymObj obj) {
  QSInt32 v = 0;
  if (LymObjResolve(obj, &v) != LymTypeName) QSRaiseNoReturn(LymErrNeedName);
  return (QSAtom)(v & 0xFFFF);
}

// ---- Composites ----

static void FreeDataBlock(LymDoc doc, QSInt32 type, void *block) {
  if (!block) return;
  if (type == LymTypeStream) {
    auto *sd = static_cast<LymStreamData *>(block);
    // A stream's held bytes are a separate allocation reachable only through this block, so they
    // go first.
    if (sd->held) LymDocFreeData(doc, sd->held, (QSUns32)sd->heldLength);
  }
  // The size is worked out from the block's contents, which must therefore still be intact.
  LymDocFreeData(doc, block, LymDataSize(type, block));
}

// Enters a new block in the store; frees it when that fails.
static LymObj NewStored(LymDoc doc, QSBool indirect, LymObjType type, void *block) {
  QSUns32 id = 0;
  LymEntry *e = nullptr;
  QSErrorCode err = QSTry([&] { e = LymDocNewEntry(doc, indirect, &id, 1); });
  if (err) {
    FreeDataBlock(doc, type, block);
    QSRaiseNoReturn(err);
  }
  // LymDocNewEntry has zeroed the entry, so a new direct composite starts with no container until
  // something attaches it.
  e->typeMarks = (uint8_t)type;
  e->flags = LymEntryTypeKnown | LymEntryDataPresent | LymEntryChanged | LymEntryChangedSinceOpen;
  e->value.block = block;
  e->location = LymLocMemory;
  return LymObjMake(LymObjMakeHead(type, indirect, e->gen), id);
}

LymObj QSCALL LymStringNew(LymDoc doc, QSBool indirect, const void *bytes, QSInt32 count) {
  if (!doc || count < 0 || count > 0xFFFF) QSRaiseNoReturn(QSErrBadParm);
  void *block = LymStringDataNew(doc, nullptr, 0);
  // The append may hand back a different block, so its result replaces the old pointer.
  block = LymStringDataAppend(doc, block, bytes, count);
  return NewStored(doc, indirect, LymTypeString, block);
}

LymArrayData *LymArrayDataNew(LymDoc doc, QSInt32 capacity) {
  if (capacity > LymObjMaxValues) QSRaiseNoReturn(LymErrTooManyValues);
  QSUns32 bytes = (QSUns32)offsetof(LymArrayData, slots) + 8u * (QSUns32)capacity;
  // The memory is charged to the document before it is allocated, 36 bytes for a capacity of 4,
  // and the charge is taken back if the allocation fails.
  LymDocReserve(doc, 8u * (QSUns32)capacity + 4);
  void *p = QSMemCalloc(1, bytes);
  if (!p) {
    LymDocUncharge(doc, 8u * (QSUns32)capacity + 4);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  auto *a = static_cast<LymArrayData *>(p);
  a->capacity = (QSUns16)capacity;
  return a;
}

LymObj QSCALL LymArrayNew(LymDoc doc, QSBool indirect, QSInt32 capacity) {
  if (!doc) QSRaiseNoReturn(QSErrBadParm);
  if (capacity < 1) capacity = 4;
  return NewStored(doc, indirect, LymTypeArray, LymArrayDataNew(doc, capacity));
}

LymObj QSCALL LymDictNew(LymDoc doc, QSBool indirect, QSInt32 pairs) {
  if (!doc) QSRaiseNoReturn(QSErrBadParm);
  if (pairs < 1) pairs = 2;
  // Tested before doubling, so pairs * 2 cannot overflow.
  if (pairs > LymObjMaxValues / 2) QSRaiseNoReturn(LymErrTooManyValues);
  // A dictionary uses the array layout with keys in even slots and values in odd ones, hence two
  // slots per pair.
  return NewStored(doc, indirect, LymTypeDict, LymArrayDataNew(doc, pairs * 2));
}

const unsigned char *QSCALL LymStringGetBytes(LymObj obj, QSInt32 *count) {
  auto *s = static_cast<LymStringData *>(LymObjGetData(obj, LymTypeString, nullptr));
  if (count) *count = s->count;
  // Points into the stored block, not to a copy, so it must not be used once the string is changed
  // or destroyed.
  return s->bytes;
}

void LymObjDetach(LymObj value, QSUns32 container) {
  if (!LymObjIsDirectComposite(value)) return;
  LymEntry *e = nullptr;
  // A value that cannot be found holds no link; short memory is no answer.
  QSTryIgnoreButNoMemory([&] { e = LymObjFindEntry(value, nullptr); });
  // Only a link to this container is cleared; a value held by another one keeps its link.
  if (e && e->container == container) e->container = 0;
}

// ---- Enumeration ----

QSBool QSCALL LymObjEnum(LymObj obj, LymObjEnumProc proc, void *clientData) {
  LymObjType t = LymObjGetType(obj);
  if (t == LymTypeStream) {
    auto *sd = static_cast<LymStreamData *>(LymObjGetData(obj, LymTypeStream, nullptr));
    // A stream yields one call, with its dictionary in the key position and null as the value.
    return proc(sd->dict, LymObjGetNull(), clientData) ? 1 : 0;
  }
  if (t != LymTypeDict && t != LymTypeArray) return 1;
  bool dict = t == LymTypeDict;
  for (QSInt32 i = 0;; i += dict ? 2 : 1) {
    // Fetched again after every call: the procedure may change the object.
    auto *a = static_cast<LymArrayData *>(LymObjGetData(obj, t, nullptr));
    // A dictionary needs both slots of a pair: with a count of 5 the pairs at 0 and 2 are visited
    // and the lone slot 4 is skipped.
    if (i + (dict ? 1 : 0) >= a->count) break;
    LymObj k = a->slots[i];
    LymObj v = dict ? a->slots[i + 1] : LymObjGetNull();
    if (!proc(k, v, clientData)) return 0;
  }
  return 1;
}

// ---- Destruction ----

void QSCALL LymObjDestroy(LymObj obj) {
  if (LymObjIsDirectScalar(obj)) return;
  LymDoc doc = nullptr;
  LymEntry *e = LymObjFindEntry(obj, &doc);
  if (!e) return;
  bool indirect = (obj.head & LymObjIndirectFlag) != 0;
  // Everything that may raise comes before the first change.
  LymEntry *head = LymDocGetEntry(doc, 0, indirect);
  // The holder of a direct value records the change; one that cannot be
  // loaded is left alone, short memory stops the destruction here.
  if (!indirect && e->container) QSTryIgnoreButNoMemory([&] { LymObjMarkChanged(e->container); });
  QSInt32 type = e->typeMarks & 0x0F;
  // An entry that is not in memory has no block to free, and a scalar's value must not be taken
  // for a pointer.
  bool hasData = (e->flags & LymEntryDataPresent) && type >= LymTypeString && type <= LymTypeStream;
  if (hasData) {
    void *block = e->value.block;
    if (type == LymTypeArray || type == LymTypeDict) {
      auto *a = static_cast<LymArrayData *>(block);
      for (QSInt32 i = 0; i < a->count; ++i) {
        // Children are only unlinked here, not destroyed; a direct child stays in the table
        // without a holder.
        LymObjDetach(a->slots[i], obj.id);
        a->slots[i] = LymObjGetNull();
      }
    } else if (type == LymTypeStream) {
      auto *sd = static_cast<LymStreamData *>(block);
      LymObjDetach(sd->dict, obj.id);
      sd->dict = LymObjGetNull();
    }
  }
  if (hasData) FreeDataBlock(doc, type, e->value.block);
  QSUns16 gen = e->gen;
  e->typeMarks = 0;
  e->flags = indirect ? LymEntryChangedSinceOpen : 0;
  e->location = LymLocFree;
  e->container = 0;
  // The step makes existing handles stale even after the number is reused. At 0xFFFF it stays put,
  // and LymDocNewEntry never hands out such a number again.
  e->gen = gen == 0xFFFF ? gen : (QSUns16)(gen + 1);
  // Pushes the number onto the free list. If the head held 7 and object 12 is destroyed, entry 12
  // now points to 7 and the head to 12.
  e->value.i = head->value.i;
  head->value.i = (QSInt32)(obj.id & LymObjNumberMask);
  if (indirect) {
    LymTablePage *page = &doc->indirect.pages[(obj.id & LymObjNumberMask) / doc->entriesPerPage];
    if (page->scratchPos == -2) page->scratchPos = -1;
    // The list head sits in page 0, which changes too, even when the object lies in another page.
    LymTablePage *first = &doc->indirect.pages[0];
    if (first->scratchPos == -2) first->scratchPos = -1;
    doc->dirty = 1;
  }
}

// The sign of depth selects the mode. From 0 upward every child is destroyed, indirect ones
// included, with descent stopping at 10; negative values follow direct composites only, down to
// -LymMaxNesting. At either limit a child is destroyed without its own children, which also ends
// reference cycles.
static void DestroyDeep(LymObj obj, QSInt32 depth) {
  LymObjType t = LymObjGetType(obj);
  if (t == LymTypeDict || t == LymTypeArray || t == LymTypeStream) {
    // Copy the children first: destroying them changes the block.
    QSInt32 n = 0;
    LymObj *kids = nullptr;
    if (t == LymTypeStream) {
      // Loading the stream may raise: read it before allocating.
      const LymObj dict = static_cast<LymStreamData *>(LymObjGetData(obj, t, nullptr))->dict;
      kids = static_cast<LymObj *>(QSMemAllocChecked(sizeof(LymObj)));
      kids[0] = dict;
      n = 1;
    } else {
      auto *a = static_cast<LymArrayData *>(LymObjGetData(obj, t, nullptr));
      // The extra slot keeps an empty array from asking for zero bytes.
      kids = static_cast<LymObj *>(QSMemAllocChecked(sizeof(LymObj) * (a->count + 1u)));
      // Dictionary keys are passed over; only values are collected.
      for (QSInt32 i = (t == LymTypeDict ? 1 : 0); i < a->count; i += (t == LymTypeDict ? 2 : 1))
        kids[n++] = a->slots[i];
    }
    // Errors are caught so that the copied list is freed before they are raised again; the object
    // itself then stays undestroyed.
    QSErrorCode err = QSTry([&] {
      for (QSInt32 i = 0; i < n; ++i) {
        if (depth < 0) {
          if (!LymObjIsDirectComposite(kids[i])) continue;
          if (depth > -LymMaxNesting)
            DestroyDeep(kids[i], depth - 1);
          else
            LymObjDestroy(kids[i]);
        } else if (depth < 10) {
          DestroyDeep(kids[i], depth + 1);
        } else {
          LymObjDestroy(kids[i]);
        }
      }
    });
    QSMemFree(kids);
    QSRaiseIfError(err);
  }
  // The holder goes last, because destroying a direct child first marks its container as changed.
  LymObjDestroy(obj);
}

// Follows indirect references too, so objects that are also used elsewhere are destroyed and read
// as null there.
void LymObjDestroyDeep(LymObj obj) { DestroyDeep(obj, 0); }
void LymObjDestroyDirectDeep(LymObj obj) { DestroyDeep(obj, -1); }
