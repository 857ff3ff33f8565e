#include "fs_keys_priv.h"

#include <cstring>

#include "qs_atom.h"

namespace {

constexpr QSUns32 kChains = 23;
constexpr QSInt32 kMaxValues = 16;

struct FSFontKey {
  FSFontKey *next;
  QSUns32 number;
  QSAtom atom;
  QSInt32 uses;
  QSInt32 count;
  QSInt32 nValues;
  QSInt32 values[kMaxValues];
};

struct KeyTable {
  QSUns32 counter;
  FSFontKey *chains[kChains];
};

KeyTable *gKeys = nullptr;

QSInt32 ValueCount(QSInt32 count) { return count > 0 ? count - 1 : count < 0 ? 1 : 0; }

QSUns32 Hash(QSInt32 count, const QSInt32 *v) {
  QSInt32 n = ValueCount(count);
  if (n == 0) return 0;
  if (count < 3) return (QSUns32)v[0] % kChains;
  QSUns32 sum = 0;
  for (QSInt32 i = 0; i < n; ++i) sum += (QSUns32)v[i];
  return sum % kChains;
}

FSFontKey *Find(QSUns32 number) {
  if (!gKeys || number == 0) return nullptr;
  for (FSFontKey *k = gKeys->chains[number % kChains]; k; k = k->next)
    if (k->number == number) return k;
  return nullptr;
}

FSFontKey *FindValues(QSInt32 count, const QSInt32 *v) {
  for (FSFontKey *k = gKeys->chains[Hash(count, v)]; k; k = k->next)
    if (k->count == count && std::memcmp(k->values, v, sizeof(QSInt32) * (size_t)ValueCount(count)) == 0)
      return k;
  return nullptr;
}

}  // namespace

QSInt32 FSKeyTableStart() {
  if (gKeys) return 2;
  gKeys = static_cast<KeyTable *>(FSCalloc(1, sizeof(KeyTable)));
  if (!gKeys) return -1;
  gKeys->counter = 1;
  return 0;
}

QSInt32 FSKeyTableStop() {
  if (!gKeys) return 0;
  for (auto &head : gKeys->chains)
    while (head) {
      FSFontKey *k = head;
      head = k->next;
      FSFree(k);
    }
  FSFree(gKeys);
  gKeys = nullptr;
  return 0;
}

QSUns32 FSKeyFor(QSInt32 kind, QSInt32 count, const QSInt32 *values, const char *name) {
  if (!gKeys) return 0;
  if (kind == 0) count = 0;
  QSInt32 n = ValueCount(count);
  if (n > kMaxValues || (n > 0 && !values) || count < -2) return 0;
  QSInt32 v[kMaxValues] = {};
  for (QSInt32 i = 0; i < n; ++i) v[i] = values[i];
  if (n > 0) v[0] = (QSInt32)((QSUns32)v[0] | ((QSUns32)kind << 24));
  if (n > 0) {
    if (FSFontKey *k = FindValues(count, v)) {
      ++k->uses;
      return k->number;
    }
  }
  auto *k = static_cast<FSFontKey *>(FSCalloc(1, sizeof(FSFontKey)));
  if (!k) return 0;
  QSUns32 number = gKeys->counter;
  if (n > 0) {
    QSUns32 h = Hash(count, v);
    while (number % kChains != h) ++number;
  }
  if (number == 0 || number > 0xFFFFFF00u) {
    FSFree(k);
    return 0;
  }
  gKeys->counter = number + 1;
  k->number = number;
  k->atom = name ? QSAtomFromString(name) : QSAtomNull;
  k->uses = 1;
  k->count = count;
  k->nValues = n;
  std::memcpy(k->values, v, sizeof v);
  k->next = gKeys->chains[number % kChains];
  gKeys->chains[number % kChains] = k;
  return number;
}

void FSKeyAddUse(QSUns32 number) {
  if (FSFontKey *k = Find(number)) ++k->uses;
}

void FSKeyReleaseUse(QSUns32 number) {
  FSFontKey *k = Find(number);
  if (!k || --k->uses > 0) return;
  for (FSFontKey **pk = &gKeys->chains[number % kChains]; *pk; pk = &(*pk)->next)
    if (*pk == k) {
      *pk = k->next;
      break;
    }
  FSFree(k);
}

QSInt32 FSKeyUseCount(QSUns32 number) {
  FSFontKey *k = Find(number);
  return k ? k->uses : 0;
}

bool FSKeyCheckUniqueID(QSInt32 kind, QSInt32 uniqueID, const char *name) {
  if (!gKeys) return true;
  QSInt32 v = (QSInt32)((QSUns32)uniqueID | ((QSUns32)kind << 24));
  FSFontKey *k = FindValues(FSKeyUniqueID, &v);
  if (!k) return true;
  return name && k->atom == QSAtomFromString(name);
}

// ---- Faces ----

namespace {

template <class T>
bool Dup(T **block, QSInt32 count) {
  if (!*block) return true;
  T *copy = static_cast<T *>(FSAlloc((QSUns32)(sizeof(T) * (size_t)(count ? count : 1))));
  if (!copy) {
    *block = nullptr;
    return false;
  }
  std::memcpy(copy, *block, sizeof(T) * (size_t)count);
  *block = copy;
  return true;
}

}  // namespace

QSInt32 FSFaceMake(FSFontFace **out, const FSFontFace *source, QSInt32 kind, QSInt32 count, const QSInt32 *values,
                   const char *name) {
  *out = nullptr;
  QSUns32 key = FSKeyFor(kind, count, values, name);
  if (!key) return -1;
  auto *f = static_cast<FSFontFace *>(FSCalloc(1, sizeof(FSFontFace)));
  if (!f) {
    FSKeyReleaseUse(key);
    return -1;
  }
  if (source) {
    *f = *source;
    bool ok = Dup(&f->encoding, f->encodingSize) & Dup(&f->widths, f->widthSize) &
              Dup(&f->coordinates, f->coordinateSize);
    if (!ok) {
      FSFree(f->encoding);
      FSFree(f->widths);
      FSFree(f->coordinates);
      FSFree(f);
      FSKeyReleaseUse(key);
      return -1;
    }
    f->ownKey = key;
    if (f->fontKey != f->ownKey) FSKeyAddUse(f->fontKey);
  } else {
    f->kind = FSFaceNew;
    f->ownKey = key;
    f->xHeightScale = 0x10000;
  }
  f->nameAtom = name ? QSAtomFromString(name) : QSAtomNull;
  *out = f;
  return 0;
}

void FSFaceRelease(FSFontFace **face) {
  if (!face || !*face) return;
  FSFontFace *f = *face;
  if (f->fontKey && f->fontKey != f->ownKey) FSKeyReleaseUse(f->fontKey);
  FSKeyReleaseUse(f->ownKey);
  FSFree(f->encoding);
  FSFree(f->widths);
  FSFree(f->coordinates);
  FSFree(f);
  *face = nullptr;
}

void FSFaceMakePlain(FSFontFace *face) {
  face->kind = FSFacePlain;
  face->fontKey = face->ownKey;
}

QSInt32 FSFaceMakeWidthBlock(FSFontFace *face, QSInt32 glyphCount) {
  if (glyphCount < 0 || glyphCount > 0xFFFF) return -1;
  if (face->widths && face->widthSize >= glyphCount) return 0;
  auto *w = static_cast<QSInt16 *>(FSCalloc((QSUns32)(glyphCount ? glyphCount : 1), sizeof(QSInt16)));
  if (!w) return -1;
  FSFree(face->widths);
  face->widths = w;
  face->widthSize = glyphCount;
  return 0;
}

QSInt32 FSFaceGlyphOf(const FSFontFace *face, const FSFontData *font, QSInt32 code) {
  if (code < 0) return font ? font->notdefIndex : 0;
  if (face && face->encoding && code < face->encodingSize) return face->encoding[code];
  if (font && code < 256) return font->encoding[code];
  return font ? font->notdefIndex : 0;
}

QSInt32 FSFaceSetEncoding(FSFontFace *face, const FSFontData *font, const char *const *names,
                          const QSInt16 *widths, QSInt32 count) {
  if (!face || !font || count < 0 || count > 0x10000) return -1;
  if (!names) {
    FSFree(face->encoding);
    face->encoding = nullptr;
    face->encodingSize = 0;
  } else {
    auto *e = static_cast<QSInt16 *>(FSAlloc((QSUns32)(count ? count : 1) * sizeof(QSInt16)));
    if (!e) return -1;
    for (QSInt32 i = 0; i < count; ++i) {
      e[i] = i < 256 ? font->encoding[i] : (QSInt16)font->notdefIndex;
      if (names[i]) e[i] = (QSInt16)FSGlyphNameFind(&font->names, names[i], font->notdefIndex);
    }
    FSFree(face->encoding);
    face->encoding = e;
    face->encodingSize = count;
  }
  if (widths && face->kind == FSFaceSubstitute) {
    if (FSFaceMakeWidthBlock(face, font->glyphCount) != 0) return -1;
    for (QSInt32 i = 0; i < count; ++i) {
      QSInt32 g = FSFaceGlyphOf(face, font, i);
      if (g >= 0 && g < face->widthSize) face->widths[g] = widths[i];
    }
  }
  return 0;
}
