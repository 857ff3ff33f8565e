// The per-document resource cache.
#include "pde_rescache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lym_doc.h"
#include "pc_host.h"
#include "pd_doc.h"
#include "pde_font.h"
#include "pde_kit.h"

namespace {

// HashNameText reduces by this constant and ignores the bucket count it is passed, so the names
// table must be created with exactly this size.
constexpr QSInt32 kNameBuckets = 523;
constexpr QSInt32 kFontBuckets = 37;
constexpr QSInt32 kNoEncoding = -1;
// Longest item of a Differences text, its leading space included, so a glyph name may have up to
// 98 characters.
constexpr QSInt32 kDiffItemMax = 99;
constexpr QSInt32 kDiffTextMax = 32767;

// How a probe of the name table matches a stored record.
enum Match : unsigned char { kByName, kByNameAndObject, kSameRecord };

// Records live in the cache's pool, and both the names and the objects table hold pointers to the
// same record. Lookups build a NameRec on the stack and pass the address of a pointer to it; its
// match field tells SameName how strict to be.
struct NameRec {
  QSAtom category;
  QSAtom name;
  LymObj object;
  const char *text;     // the name's text (the atom table's)
  Match match;          // probes only
  const NameRec *self;  // kSameRecord probes: the record meant
};

// The differences pointer is borrowed from the cache's DifferencesRec list, so a key is good only
// as long as that cache lives.
struct FontKey {
  QSAtom baseFont;
  QSAtom subtype;
  QSInt32 encoding;  // atom, or kNoEncoding
  const char *differences;
};

// The first encoding dictionary met with this base and Differences text; later equal ones are
// replaced by dict. The text is borrowed from the differences list.
struct EncodingRec {
  QSInt32 base;  // atom, or kNoEncoding
  const char *differences;
  LymObj dict;
};

struct DifferencesRec {
  LymObj array;
  char *text;  // owned; null for an empty array
};

}  // namespace

// Everything remembered for one open document. Resource names go to names and objects. Fonts,
// descriptors and encodings are keyed by content, so that equal ones collapse into the first one
// entered. The map links document values to the objects built from them and takes no reference on
// those objects.
struct PDEResCacheRec {
  LymDoc doc;
  PDEHashTable names;    // NameRec* by category and name
  PDEHashTable objects;  // the same records, searched in order by object
  PDEPool records;
  PDEHashTable fonts;        // FontKey -> LymObj
  PDEHashTable descriptors;  // FontName atom -> LymObj
  PDEArray encodings;        // EncodingRec
  PDEArray differences;      // DifferencesRec
  PDEHashTable map;          // LymObj -> PDEObject
};

namespace {

// Null while no document has a cache: PDEResCacheGet makes the list on demand and
// DropListWhenEmpty removes it again.
PDEPtrList gCaches = nullptr;
QSUns32 gRandState = 1;

QSAtom Atom(const char *text) { return PC_CORE(AtomFromString, QSCoreAtomFromStringProc)(text); }
const char *Text(QSAtom atom) { return PC_CORE(AtomGetString, QSCoreAtomGetStringProc)(atom); }
bool Is(QSAtom atom, const char *text) { return atom != QSAtomNull && std::strcmp(Text(atom), text) == 0; }

// The tables store NameRec pointers as keys, so what arrives here is the address of a pointer, not
// of a record.
const NameRec *RecOf(const void *key) {
  const NameRec *r;
  std::memcpy(&r, key, sizeof r);
  return r;
}

// Only the text is hashed, not the category; equal names of different categories share a bucket
// and SameName tells them apart. For "F1", 'F' gives 70, then (70 * 32 + 49) % 523 = 197.
QSUns32 HashNameText(const char *text) {
  QSUns16 d = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    d = (QSUns16)((d * 32u + *p) % (QSUns32)kNameBuckets);
  }
  return d;
}

QSUns32 HashName(const void *key, QSInt32, QSInt32) { return HashNameText(RecOf(key)->text); }

// One category and name may be stored for several objects. kByName accepts any of them, which
// suits the test for a free name. kByNameAndObject finds an exact duplicate, and kSameRecord
// compares addresses, so that a removal hits one particular record.
QSBool SameName(const void *stored, const void *probe, QSInt32) {
  const NameRec *s = RecOf(stored), *p = RecOf(probe);
  if (p->match == kSameRecord) return s == p->self;
  if (s->category != p->category || std::strcmp(s->text, p->text) != 0) return false;
  return p->match != kByNameAndObject || PC_LYM(LymObjEqual)(s->object, p->object);
}

// A constant hash puts the whole objects table in one bucket, so work by object there is linear in
// the number of names.
QSUns32 HashOne(const void *, QSInt32, QSInt32) { return 1; }

QSBool SameObject(const void *stored, const void *probe, QSInt32) {
  return PC_LYM(LymObjEqual)(RecOf(stored)->object, RecOf(probe)->object);
}

// Null means no Differences and equals only null, not an empty string.
bool SameText(const char *a, const char *b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

FontKey FontKeyOf(const void *key) {
  FontKey k;
  std::memcpy(&k, key, sizeof k);
  return k;
}

// The text's characters are hashed, not its address, to agree with SameFont: equal texts may come
// from different arrays and so have different pointers.
QSUns32 HashFont(const void *key, QSInt32, QSInt32 buckets) {
  const FontKey k = FontKeyOf(key);
  QSUns32 h = ((QSUns32)k.baseFont * 31u + k.subtype) * 31u + (QSUns32)k.encoding;
  if (k.differences) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(k.differences); *p; ++p) h = h * 31u + *p;
  }
  return h % (QSUns32)buckets;
}

QSBool SameFont(const void *a, const void *b, QSInt32) {
  const FontKey x = FontKeyOf(a), y = FontKeyOf(b);
  return x.baseFont == y.baseFont && x.subtype == y.subtype && x.encoding == y.encoding &&
         SameText(x.differences, y.differences);
}

// Also the cleanup of a cache that PDEResCacheGet could not finish, where differences may still be
// null; hence the test before counting. The texts must go before the array that holds their
// pointers. The name records go with their pool.
void FreeCache(PDEResCacheRec *c) {
  if (c->differences) {
    for (QSInt32 i = 0, n = PDEArrayCount(c->differences); i < n; ++i) {
      PDEMemFree(static_cast<DifferencesRec *>(PDEArrayGet(c->differences, i))->text);
    }
  }
  PDEHashDestroy(c->names);
  PDEHashDestroy(c->objects);
  PDEPoolDestroy(c->records);
  PDEHashDestroy(c->fonts);
  PDEHashDestroy(c->descriptors);
  PDEArrayDestroy(c->encodings);
  PDEArrayDestroy(c->differences);
  PDEHashDestroy(c->map);
  PDEMemFree(c);
}

QSInt32 IndexOf(LymDoc doc) {
  if (!gCaches) return -1;
  for (QSInt32 i = 0, n = PDEPtrListCount(gCaches); i < n; ++i) {
    if (static_cast<PDEResCacheRec *>(PDEPtrListGet(gCaches, i))->doc == doc) return i;
  }
  return -1;
}

void DropListWhenEmpty() {
  if (gCaches && PDEPtrListCount(gCaches) == 0) {
    PDEPtrListDestroy(gCaches);
    gCaches = nullptr;
  }
}

// Direct numbers, booleans, names and nulls count as scalars, and DocOf reports no document for
// them. This is what keeps them out of the name tables.
bool IsScalar(LymObj obj) {
  if (PC_LYM(LymObjIsIndirect)(obj)) return false;
  const LymObjType t = PC_LYM(LymObjGetType)(obj);
  return t != LymTypeString && t != LymTypeArray && t != LymTypeDict && t != LymTypeStream;
}

LymDoc DocOf(LymObj obj) { return IsScalar(obj) ? nullptr : PC_LYM(LymObjGetDoc)(obj); }

QSAtom NameAtomOr(LymObj value, QSAtom otherwise) {
  return PC_LYM(LymObjGetType)(value) == LymTypeName ? PC_LYM(LymNameGetAtom)(value) : otherwise;
}

LymObj Get(LymObj dict, const char *key) { return PC_LYM(LymDictGetValue)(dict, Atom(key)); }

bool IsDict(LymObj obj) { return PC_LYM(LymObjGetType)(obj) == LymTypeDict; }

// The Differences text, built and kept in the cache's list.
const char *DifferencesText(PDEResCacheRec *c, LymObj array) {
  // The text is built once for each array; a later change to the array is not noticed while the
  // cache lives.
  for (QSInt32 i = 0, n = PDEArrayCount(c->differences); i < n; ++i) {
    const DifferencesRec *d = static_cast<DifferencesRec *>(PDEArrayGet(c->differences, i));
    if (PC_LYM(LymObjEqual)(d->array, array)) return d->text;
  }
  char *text = nullptr;
  PDEDuring(
      [&] {
        // The variable code is the character code the next name would get. A number equal to it
        // adds nothing, so arrays that mean the same give the same text: [0 /a /b 2 /c 5 /d]
        // becomes " a b c 5 d", as 0 and 2 are already implied and 5 is not.
        QSInt32 size = 0, length = 0, code = 0;
        const QSInt32 n = PC_LYM(LymArrayGetLength)(array);
        for (QSInt32 i = 0; i < n; ++i) {
          const LymObj e = PC_LYM(LymArrayGetElem)(array, i);
          char item[kDiffItemMax + 2];
          QSInt32 itemLength;
          const LymObjType t = PC_LYM(LymObjGetType)(e);
          if (t == LymTypeName) {
            const char *name = Text(PC_LYM(LymNameGetAtom)(e));
            itemLength = (QSInt32)std::strlen(name) + 1;
            if (itemLength > kDiffItemMax) PDERaise(PDEErrFailed);
            item[0] = ' ';
            // itemLength counts the leading space, which makes it equal to the name's length plus
            // its terminator; this copy therefore ends the item too.
            std::memcpy(item + 1, name, (size_t)itemLength);
            code++;
          } else if (t == LymTypeInteger) {
            const QSInt32 value = PC_LYM(LymIntegerGetValue)(e);
            if (value == code) continue;
            code = value;
            itemLength = std::snprintf(item, sizeof item, " %ld", (long)value);
          } else {
            PDERaise(PDEErrFailed);
          }
          // One step of 100 is enough, since an item has at most 99 characters and the old size
          // already had room for the terminator. Sizes are multiples of 100, so the largest that
          // passes the limit is 32700 bytes.
          if (length + itemLength + 1 > size) {
            const QSInt32 grown = size + 100;
            if (grown > kDiffTextMax) PDERaise(PDEErrFailed);
            char *bigger = static_cast<char *>(PDEMemCalloc(1, (QSUns32)grown));
            if (!bigger) PDERaise(PDEErrFailed);
            if (text) std::memcpy(bigger, text, (size_t)length);
            PDEMemFree(text);
            text = bigger;
            size = grown;
          }
          std::memcpy(text + length, item, (size_t)itemLength + 1);
          length += itemLength;
        }
        // Text stays null when no item was produced, as for an empty array or [0]. Such an array
        // then has the same key as no Differences at all.
        if (text) {
          char *trimmed = static_cast<char *>(PDEMemCalloc(1, (QSUns32)length + 1));
          if (!trimmed) PDERaise(PDEErrFailed);
          std::memcpy(trimmed, text, (size_t)length + 1);
          PDEMemFree(text);
          text = trimmed;
        }
        // Recorded even when the text is null, so the next lookup finds it. From here the list
        // owns the text; the failure lambda frees it only if it never got there.
        const DifferencesRec rec = {array, text};
        PDEArrayAppend(c->differences, &rec);
      },
      [&] { PDEMemFree(text); });
  return text;
}

// The encoding key of a value: a name's atom; a dictionary's BaseEncoding
// and Differences text; (-1, none) otherwise.
void EncodingKey(PDEResCacheRec *c, LymObj value, QSInt32 *base, const char **differences) {
  *base = kNoEncoding;
  *differences = nullptr;
  const LymObjType t = PC_LYM(LymObjGetType)(value);
  if (t == LymTypeName) {
    *base = PC_LYM(LymNameGetAtom)(value);
  } else if (t == LymTypeDict) {
    // A dictionary with neither a BaseEncoding name nor a Differences array ends with the same key
    // as a font without an encoding.
    const LymObj baseEncoding = Get(value, "BaseEncoding");
    if (PC_LYM(LymObjGetType)(baseEncoding) == LymTypeName) *base = PC_LYM(LymNameGetAtom)(baseEncoding);
    const LymObj diffs = Get(value, "Differences");
    if (PC_LYM(LymObjGetType)(diffs) == LymTypeArray) *differences = DifferencesText(c, diffs);
  }
}

// False for a Type 3 font, which is never entered or found.
bool FontKeyFor(PDEResCacheRec *c, LymObj font, FontKey *key) {
  const QSAtom subtype = NameAtomOr(Get(font, "Subtype"), QSAtomNull);
  if (Is(subtype, "Type3")) return false;
  std::memset(key, 0, sizeof *key);
  // BaseFont, subtype and encoding are the whole key. Widths and descriptor are not compared, so
  // fonts that differ only there count as the same font.
  key->baseFont = NameAtomOr(Get(font, "BaseFont"), QSAtomNull);
  key->subtype = subtype;
  EncodingKey(c, Get(font, "Encoding"), &key->encoding, &key->differences);
  return true;
}

EncodingRec *FindEncodingRec(PDEResCacheRec *c, QSInt32 base, const char *differences) {
  for (QSInt32 i = 0, n = PDEArrayCount(c->encodings); i < n; ++i) {
    EncodingRec *e = static_cast<EncodingRec *>(PDEArrayGet(c->encodings, i));
    if (e->base == base && SameText(e->differences, differences)) return e;
  }
  return nullptr;
}

QSAtom FontNameOf(LymObj descriptor) { return NameAtomOr(Get(descriptor, "FontName"), QSAtomNull); }

}  // namespace

// With create false a missing cache gives null and nothing is made, so plain lookups leave no
// trace for documents that were never cached.
PDEResCache PDEResCacheGet(LymDoc doc, QSBool create) {
  const QSInt32 i = IndexOf(doc);
  if (i >= 0) return static_cast<PDEResCacheRec *>(PDEPtrListGet(gCaches, i));
  if (!create) return nullptr;
  if (!gCaches) gCaches = PDEPtrListNew(4);
  PDEResCacheRec *c = nullptr;
  PDEDuring(
      [&] {
        // Zeroed memory matters here: if a later step raises, FreeCache must see null in the
        // members not yet made.
        c = static_cast<PDEResCacheRec *>(PDEMemCallocRaise(1, sizeof(PDEResCacheRec)));
        c->doc = doc;
        c->names = PDEHashNew(kNameBuckets, sizeof(NameRec *), 0, HashName, SameName);
        c->objects = PDEHashNew(kNameBuckets, sizeof(NameRec *), 0, HashOne, SameObject);
        c->records = PDEPoolNew(sizeof(NameRec), 0, 0, 0);
        c->fonts = PDEHashNew(kFontBuckets, sizeof(FontKey), sizeof(LymObj), HashFont, SameFont);
        c->descriptors = PDEHashNew(kFontBuckets, sizeof(QSAtom), sizeof(LymObj), nullptr, nullptr);
        c->encodings = PDEArrayNew(sizeof(EncodingRec));
        c->differences = PDEArrayNew(sizeof(DifferencesRec));
        c->map = PDEHashNew(kNameBuckets, sizeof(LymObj), sizeof(PDEObject), nullptr, nullptr);
        // Inserted last, so a cache that failed half way is not in the list when it is freed.
        PDEPtrListInsert(gCaches, PDEPtrListCount(gCaches), c);
      },
      [&] {
        if (c) FreeCache(c);
        // The list may have been made just above for this cache alone.
        DropListWhenEmpty();
      });
  return c;
}

// Font widths are forgotten even when the document has no cache. The cache leaves the list before
// it is freed, so no search can meet a dead record.
void PDEResCacheDrop(LymDoc doc) {
  PDEFontForgetWidths(doc);
  const QSInt32 i = IndexOf(doc);
  if (i < 0) return;
  PDEResCacheRec *c = static_cast<PDEResCacheRec *>(PDEPtrListGet(gCaches, i));
  PDEPtrListRemove(gCaches, i);
  FreeCache(c);
  DropListWhenEmpty();
}

// The cache holds objects of the document, so it has to go before the document is closed.
void PDEResCacheCloseDoc(LymDoc doc) {
  if (!doc) return;
  PDEResCacheDrop(doc);
  PC_LYM(LymDocClose)(doc);
}

void PDEResCacheDropAll(void) {
  PDEFontForgetWidths(nullptr);
  if (!gCaches) return;
  // Caches are freed without being taken out one by one; the list is destroyed right after, before
  // anything can look into it.
  for (QSInt32 i = 0, n = PDEPtrListCount(gCaches); i < n; ++i) {
    FreeCache(static_cast<PDEResCacheRec *>(PDEPtrListGet(gCaches, i)));
  }
  PDEPtrListDestroy(gCaches);
  gCaches = nullptr;
}

void PDEResCacheInit(void) {}

void PDEResCacheOnDocClose(void *qvDoc) {
  if (!qvDoc || !gCaches) return;
  // The viewer's document handle is opaque here.
  using GetPDDocProc = PDDoc(QSCALL *)(void *);
  // Caches are keyed by LymDoc, so the viewer's handle is first taken to its PDDoc and then to the
  // LymDoc. A handle without a PDDoc is ignored.
  if (PDDoc pdDoc = PCSlot<GetPDDocProc>(gPCView, QVDocGetPDDocSEL)(qvDoc)) {
    PDEResCacheDrop(PC_MODEL(PDDocGetLymDoc)(pdDoc));
  }
}

QSInt32 PDEResCacheCount(void) { return gCaches ? PDEPtrListCount(gCaches) : 0; }

// Direct scalars and null names are ignored, and the same category, name and object are entered
// only once. The same name for another object is accepted as a further record.
void PDEResCacheAddName(QSAtom category, QSAtom name, LymObj object) {
  const LymDoc doc = DocOf(object);
  if (!doc || name == QSAtomNull) return;
  PDEResCacheRec *c = PDEResCacheGet(doc, true);
  NameRec probe = {category, name, object, Text(name), kByNameAndObject, nullptr};
  const NameRec *key = &probe;
  if (PDEHashFind(c->names, &key)) return;
  // The probe lives on the stack while the tables keep pointers, so the record has to be copied
  // into the pool first.
  NameRec *rec = static_cast<NameRec *>(PDEPoolAlloc(c->records));
  *rec = probe;
  rec->match = kByName;
  bool named = false;
  PDEDuring(
      [&] {
        PDEHashAdd(c->names, &rec, nullptr);
        named = true;
        PDEHashAdd(c->objects, &rec, nullptr);
      },
      [&] {
        // Undoes the first insertion when the second fails. Removal goes by address, since a
        // record with the same name but another object may be in the table and must stay.
        if (named) {
          NameRec same = *rec;
          same.match = kSameRecord;
          same.self = rec;
          const NameRec *sameKey = &same;
          PDEHashRemove(c->names, &sameKey);
        }
        // Freed last, because the removal above still compares and reads this record.
        PDEPoolFree(c->records, rec);
      });
}

// Returns the names the object is known by, whatever their category, in an array the caller frees
// with PDEMemFree. Null with a count of 0 means no cache, no name or an object of another
// document.
QSAtom *PDEResCacheNamesOf(LymDoc doc, LymObj object, QSInt32 *count) {
  if (count) *count = 0;
  if (DocOf(object) != doc) return nullptr;
  PDEResCacheRec *c = PDEResCacheGet(doc, false);
  if (!c) return nullptr;
  struct Walk {
    LymObj object;
    QSAtom *names;
    QSInt32 count, capacity;
  } walk = {object, nullptr, 0, 0};
  PDEDuring(
      [&] {
        PDEHashEnum(
            c->objects,
            [](void *cd, void *key, void *) -> QSBool {
              Walk *w = static_cast<Walk *>(cd);
              const NameRec *r = RecOf(key);
              if (!PC_LYM(LymObjEqual)(r->object, w->object)) return true;
              // Room grows 4, 8, 16 and so on. The array is kept in walk, so the failure lambda
              // can free it if a step raises.
              if (w->count == w->capacity) {
                w->capacity = w->capacity ? w->capacity * 2 : 4;
                const QSUns32 bytes = (QSUns32)w->capacity * sizeof(QSAtom);
                w->names = static_cast<QSAtom *>(w->names ? PDEMemRealloc(w->names, bytes) : PDEMemAlloc(bytes));
              }
              w->names[w->count++] = r->name;
              return true;
            },
            &walk);
      },
      [&] { PDEMemFree(walk.names); });
  if (count) *count = walk.count;
  return walk.names;
}

// The subtype counts only for fonts and XObjects. Prefixes have at most two letters, which keeps
// PDEResCacheMakeName well inside its 16-character buffer.
const char *PDEResCacheNamePrefix(QSAtom category, QSAtom subtype) {
  if (Is(category, "Font")) return Is(subtype, "Type3") ? "T" : "F";
  if (Is(category, "XObject")) {
    if (Is(subtype, "Image")) return "Im";
    if (Is(subtype, "Form")) return "Fm";
    if (Is(subtype, "PS")) return "PS";
    return "R";
  }
  if (Is(category, "ColorSpace")) return "CS";
  if (Is(category, "Pattern")) return "P";
  return "R";
}

// Draws random numbers from growing ranges until prefix and number are unused in the category: 4
// tries, then 10, 100 and 1000. After 1114 misses it returns -1. The name is not registered here;
// until the caller uses PDEResCacheAddName, a later call may return it again.
QSInt32 PDEResCacheMakeName(LymDoc doc, LymObj, QSAtom category, QSAtom subtype) {
  PDEResCacheRec *c = PDEResCacheGet(doc, true);
  const char *prefix = PDEResCacheNamePrefix(category, subtype);
  static const struct { QSInt32 tries, range; } kStages[] = {{4, 20}, {10, 99}, {100, 999}, {1000, 32000}};
  for (const auto &stage : kStages) {
    for (QSInt32 t = 0; t < stage.tries; ++t) {
      const QSInt32 r = std::abs(PDERand());
      // Maps 0..32767 to 1..range + 1: with range 20, r = 16384 gives 10 + 1 = 11 and r = 32767
      // gives 21. The largest product, 32000 * 32767, still fits in 32 bits.
      const QSInt32 k = stage.range * r / 32767 + 1;
      char candidate[16];
      std::snprintf(candidate, sizeof candidate, "%s%ld", prefix, (long)k);
      // SameName compares text, not atoms, so the probe needs no name atom and a candidate becomes
      // an atom only once it is found free.
      NameRec probe = {category, QSAtomNull, LymObj{}, candidate, kByName, nullptr};
      const NameRec *key = &probe;
      if (!PDEHashFind(c->names, &key)) return Atom(candidate);
    }
  }
  return -1;
}

// No reference is added to the object returned, so a caller that keeps it must take its own.
PDEObject PDEResCacheGetObject(LymDoc doc, LymObj value) {
  PDEResCacheRec *c = PDEResCacheGet(doc, false);
  PDEObject object = nullptr;
  if (c) PDEHashFindCopy(c->map, &value, &object);
  return object;
}

void PDEResCacheSetObject(LymDoc doc, LymObj value, PDEObject object) {
  PDEHashAdd(PDEResCacheGet(doc, true)->map, &value, &object);
}

void PDEResCacheRemoveObject(LymDoc doc, LymObj value) {
  if (PDEResCacheRec *c = PDEResCacheGet(doc, false)) PDEHashRemove(c->map, &value);
}

// Returns the font to use: the first one entered with an equal key, or this one. A Type 3 font
// comes back as it is and is not entered.
LymObj PDEResCacheAddFont(LymObj font) {
  PDEResCacheRec *c = PDEResCacheGet(PC_LYM(LymObjGetDoc)(font), true);
  FontKey key;
  if (!FontKeyFor(c, font, &key)) return font;
  LymObj found;
  if (PDEHashFindCopy(c->fonts, &key, &found)) return found;
  PDEHashAdd(c->fonts, &key, &font);
  return font;
}

QSBool PDEResCacheFindFont(LymDoc doc, LymObj font, LymObj *out) {
  PDEResCacheRec *c = PDEResCacheGet(doc, false);
  FontKey key;
  if (!c || !FontKeyFor(c, font, &key)) return false;
  return PDEHashFindCopy(c->fonts, &key, out);
}

// FontName alone is the key, so within a document the first descriptor with a given name stands
// for the later ones. One without a name is returned and not entered.
LymObj PDEResCacheAddFontDescriptor(LymObj descriptor) {
  PDEResCacheRec *c = PDEResCacheGet(PC_LYM(LymObjGetDoc)(descriptor), true);
  const QSAtom name = FontNameOf(descriptor);
  if (name == QSAtomNull) return descriptor;
  LymObj found;
  if (PDEHashFindCopy(c->descriptors, &name, &found)) return found;
  PDEHashAdd(c->descriptors, &name, &descriptor);
  return descriptor;
}

QSBool PDEResCacheFindFontDescriptor(LymDoc doc, LymObj descriptor, LymObj *out) {
  PDEResCacheRec *c = PDEResCacheGet(doc, false);
  if (!c) return false;
  const QSAtom name = FontNameOf(descriptor);
  return name != QSAtomNull && PDEHashFindCopy(c->descriptors, &name, out);
}

// Named encodings need no sharing and come back unchanged. For dictionaries the caller should go
// on with the result, which may be an earlier equal one.
LymObj PDEResCacheAddEncoding(LymDoc doc, LymObj encoding) {
  if (!IsDict(encoding)) return encoding;
  PDEResCacheRec *c = PDEResCacheGet(doc, true);
  QSInt32 base;
  const char *differences;
  EncodingKey(c, encoding, &base, &differences);
  if (const EncodingRec *e = FindEncodingRec(c, base, differences)) return e->dict;
  const EncodingRec rec = {base, differences, encoding};
  PDEArrayAppend(c->encodings, &rec);
  return encoding;
}

QSBool PDEResCacheFindEncoding(LymDoc doc, LymObj encoding, LymObj *out) {
  PDEResCacheRec *c = PDEResCacheGet(doc, false);
  if (!c || !IsDict(encoding)) return false;
  QSInt32 base;
  const char *differences;
  // Even this lookup can add to the cache, since computing the key stores the text of a
  // Differences array not met before.
  EncodingKey(c, encoding, &base, &differences);
  const EncodingRec *e = FindEncodingRec(c, base, differences);
  if (e && out) *out = e->dict;
  return e != nullptr;
}

// The text belongs to the cache and is valid until the document's cache is dropped. It is null for
// an array that yields no items.
const char *PDEResCacheDifferencesText(LymDoc doc, LymObj differences) {
  return DifferencesText(PDEResCacheGet(doc, true), differences);
}

// A linear congruential step whose bits 16 to 30 are the result, so 0..32767. From state 1 the
// next state is 2745024 and the result 41. The state is shared by all documents.
QSInt32 PDERand(void) {
  gRandState = gRandState * 214013u + 2531011u;
  return (QSInt32)((gRandState >> 16) & 0x7FFFu);
}

// Setting a known state makes PDEResCacheMakeName repeat its names, as long as the same names are
// already taken.
void PDERandSetState(QSUns32 state) { gRandState = state; }
