// Font keys by identity, and font faces under a name with their own encoding and widths.
#include "fs_keys_priv.h"

#include <cstring>
#include <vector>

#include "cache/fs_mmblend_priv.h"
#include "qs_atom.h"

namespace {

// Gives fonts numbers by kind and values, counts the uses of each number, and builds faces on top
// of them. One set of chains serves lookups by values and by number, because a new number is
// chosen to fall in the chain its values hash to. The table must be started before a key or face
// can be made. A face begins blank or as a deep copy, is then made plain, an instance or a
// substitute, and gives its key uses back when released.
constexpr QSUns32 kChains = 23;
constexpr QSInt32 kMaxValues = 16;

struct FSFontKey {
  FSFontKey *next;
  QSUns32 number;
  QSAtom atom;
  // The entry is unlinked and freed when this falls to 0.
  QSInt32 uses;
  // The count as the caller gave it, kept beside nValues because different counts can stand for
  // the same number of values.
  QSInt32 count;
  QSInt32 nValues;
  QSInt32 values[kMaxValues];
};

struct KeyTable {
  // The next number to try. It starts at 1 because 0 means no key.
  QSUns32 counter;
  FSFontKey *chains[kChains];
};

KeyTable *gKeys = nullptr;

// A positive count includes one item that is not in the values: 5 stands for four values and 1 for
// none. A negative count stands for a single value.
QSInt32 ValueCount(QSInt32 count) { return count > 0 ? count - 1 : count < 0 ? 1 : 0; }

QSUns32 Hash(QSInt32 count, const QSInt32 *v) {
  QSInt32 n = ValueCount(count);
  if (n == 0) return 0;
  if (count < 3) return (QSUns32)v[0] % kChains;
  QSUns32 sum = 0;
  // The sum ignores order, so 20, 30 and 30, 20 both land in chain 50 % 23 = 4; FindValues tells
  // them apart.
  for (QSInt32 i = 0; i < n; ++i) sum += (QSUns32)v[i];
  return sum % kChains;
}

FSFontKey *Find(QSUns32 number) {
  if (!gKeys || number == 0) return nullptr;
  // This works because FSKeyFor files each entry under its number modulo kChains.
  for (FSFontKey *k = gKeys->chains[number % kChains]; k; k = k->next)
    if (k->number == number) return k;
  return nullptr;
}

// The table must exist; both callers test that first. The count has to match too, so equal values
// under counts 2 and -1 are different keys.
FSFontKey *FindValues(QSInt32 count, const QSInt32 *v) {
  for (FSFontKey *k = gKeys->chains[Hash(count, v)]; k; k = k->next)
    if (k->count == count && std::memcmp(k->values, v, sizeof(QSInt32) * (size_t)ValueCount(count)) == 0) return k;
  return nullptr;
}

}  // namespace

QSInt32 FSKeyTableStart() {
  // A running table is left alone and reported as 2, which FSEngineStart accepts.
  if (gKeys) return 2;
  gKeys = static_cast<KeyTable *>(FSCalloc(1, sizeof(KeyTable)));
  if (!gKeys) return -1;
  gKeys->counter = 1;
  return 0;
}

QSInt32 FSKeyTableStop() {
  if (!gKeys) return 0;
  // Entries are freed whatever their use counts. Numbers must not be kept beyond this point: the
  // next start counts from 1 again, and an old number could then name another font.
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
  // Kind 0 drops the values, so each such call makes a new key that no later request can share.
  if (kind == 0) count = 0;
  QSInt32 n = ValueCount(count);
  if (n > kMaxValues || (n > 0 && !values) || count < -2) return 0;
  QSInt32 v[kMaxValues] = {};
  for (QSInt32 i = 0; i < n; ++i) v[i] = values[i];
  // The kind goes into the top byte of the first value, so equal values of different kinds make
  // different keys: kind 2 with value 5 is stored as 0x02000005. The first value therefore has 24
  // bits for itself.
  if (n > 0) v[0] = (QSInt32)((QSUns32)v[0] | ((QSUns32)kind << 24));
  if (n > 0) {
    if (FSFontKey *k = FindValues(count, v)) {
      // An existing key is shared with one more use. Its stored name stays that of the first
      // request.
      ++k->uses;
      return k->number;
    }
  }
  auto *k = static_cast<FSFontKey *>(FSCalloc(1, sizeof(FSFontKey)));
  if (!k) return 0;
  QSUns32 number = gKeys->counter;
  if (n > 0) {
    // The number is moved up to the chain of the values. With the counter at 30 (30 % 23 = 7) and
    // hash 10, the number becomes 33 and the counter 34; at most 22 numbers are skipped.
    QSUns32 h = Hash(count, v);
    while (number % kChains != h) ++number;
  }
  // Numbers stop short of the 32-bit limit, so the counter cannot wrap around to numbers already
  // given out.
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
  // Walking the links instead of the entries lets the first entry of a chain be unlinked like the
  // others.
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
  // Must fold in the kind exactly as FSKeyFor does, or the lookup would miss the stored value.
  QSInt32 v = (QSInt32)((QSUns32)uniqueID | ((QSUns32)kind << 24));
  FSFontKey *k = FindValues(FSKeyUniqueID, &v);
  // An ID that no key holds cannot clash.
  if (!k) return true;
  return name && k->atom == QSAtomFromString(name);
}

// ---- Faces ----

namespace {

template <class T>
bool Dup(T **block, QSInt32 count) {
  // Swaps a pointer borrowed from the source face for a block of the copy's own; a null block
  // stays null.
  if (!*block) return true;
  T *copy = static_cast<T *>(FSAlloc((QSUns32)(sizeof(T) * (size_t)(count ? count : 1))));
  // Null replaces the borrowed pointer, so that FreeBlocks does not free a block of the source
  // face.
  if (!copy) {
    *block = nullptr;
    return false;
  }
  std::memcpy(copy, *block, sizeof(T) * (size_t)count);
  *block = copy;
  return true;
}

void FreeBlocks(FSFontFace *f) {
  FSFree(f->encoding);
  FSFree(f->widths);
  FSFree(f->coordinates);
  FSFree(f->designVectors);
  FSFree(f->expandCompress);
}

FSSubstRequestReader gSubstReader = nullptr;

}  // namespace

extern "C" FSSubstRequestReader QSCALL FSRgstSubstRequestReader(FSSubstRequestReader reader) {
  // The former reader is returned so that a caller can put it back.
  FSSubstRequestReader old = gSubstReader;
  gSubstReader = reader;
  return old;
}

QSInt32 FSReadSubstRequest(const void *request, FSSubstValues *out) {
  if (!out) return 0;
  // Cleared first, so fields the reader leaves alone read as 0.
  std::memset(out, 0, sizeof *out);
  return request && gSubstReader && gSubstReader(request, out) ? 1 : 0;
}

QSInt32 FSFaceMake(FSFontFace **out, const FSFontFace *source, QSInt32 kind, QSInt32 count, const QSInt32 *values,
                   const char *name) {
  *out = nullptr;
  // This use becomes the face's ownKey; each failure below has to give it back.
  QSUns32 key = FSKeyFor(kind, count, values, name);
  if (!key) return -1;
  auto *f = static_cast<FSFontFace *>(FSCalloc(1, sizeof(FSFontFace)));
  if (!f) {
    FSKeyReleaseUse(key);
    return -1;
  }
  if (source) {
    *f = *source;
    // The plain & is needed: every Dup must run even after one fails. With && the later pointers
    // would still be the source's, and FreeBlocks would free them.
    bool ok = Dup(&f->encoding, f->encodingSize) & Dup(&f->widths, f->widthSize) &
              Dup(&f->coordinates, f->coordinateSize) & Dup(&f->designVectors, f->glyphDataSize * f->glyphDataAxes) &
              Dup(&f->expandCompress, f->glyphDataSize);
    if (!ok) {
      FreeBlocks(f);
      FSFree(f);
      FSKeyReleaseUse(key);
      return -1;
    }
    f->ownKey = key;
    f->failed = 0;
    // The copy shows the same font as its source and takes its own use of that key. For a plain
    // source that key is the source's ownKey, which thus stays alive after the source is released.
    if (f->fontKey != f->ownKey) FSKeyAddUse(f->fontKey);
  } else {
    f->kind = FSFaceNew;
    f->ownKey = key;
    f->previousNameAtom = QSAtomNull;
    f->xHeightScale = 0x10000;
  }
  // Replaces the name copied from the source, with the null atom if no name is given.
  f->nameAtom = name ? QSAtomFromString(name) : QSAtomNull;
  *out = f;
  return 0;
}

void FSFaceRelease(FSFontFace **face) {
  if (!face || !*face) return;
  FSFontFace *f = *face;
  // When both keys are equal the face holds only one use, which the next line gives back.
  if (f->fontKey && f->fontKey != f->ownKey) FSKeyReleaseUse(f->fontKey);
  FSKeyReleaseUse(f->ownKey);
  FreeBlocks(f);
  FSFree(f);
  *face = nullptr;
}

void FSFaceMakePlain(FSFontFace *face) {
  face->kind = FSFacePlain;
  face->fontKey = face->ownKey;
}

QSInt32 FSFaceMakeWidthBlock(FSFontFace *face, QSInt32 glyphCount) {
  if (glyphCount < 0 || glyphCount > 0xFFFF) return -1;
  // A block that is large enough is kept with its old widths, and widthSize may then exceed the
  // glyph count. A new block is all zero and takes over no old widths.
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
  // The face's encoding comes first, then the font's 256 codes, then notdef. If the face encodes
  // 100 codes, code 150 is still looked up in the font.
  if (face && face->encoding && code < face->encodingSize) return face->encoding[code];
  if (font && code < 256) return font->encoding[code];
  return font ? font->notdefIndex : 0;
}

QSInt32 FSFaceSetEncoding(FSFontFace *face, const FSFontData *font, const char *const *names, const QSInt16 *widths,
                          QSInt32 count) {
  if (!face || !font || count < 0 || count > 0x10000) return -1;
  // Without names the face's encoding is dropped, and FSFaceGlyphOf falls back to the font's.
  if (!names) {
    FSFree(face->encoding);
    face->encoding = nullptr;
    face->encodingSize = 0;
  } else {
    // Built aside, so a failed allocation leaves the old encoding in place.
    auto *e = static_cast<QSInt16 *>(FSAlloc((QSUns32)(count ? count : 1) * sizeof(QSInt16)));
    if (!e) return -1;
    for (QSInt32 i = 0; i < count; ++i) {
      // The font's own glyph stands for a code whose name is null; codes from 256 on start at
      // notdef.
      e[i] = i < 256 ? font->encoding[i] : (QSInt16)font->notdefIndex;
      if (names[i]) e[i] = (QSInt16)FSGlyphNameFind(&font->names, names[i], font->notdefIndex);
    }
    FSFree(face->encoding);
    face->encoding = e;
    face->encodingSize = count;
  }
  if (widths && face->kind == FSFaceSubstitute) {
    if (FSFaceMakeWidthBlock(face, font->glyphCount) != 0) return -1;
    std::vector<bool> taken((size_t)face->widthSize);
    for (QSInt32 i = 0; i < count; ++i) {
      // Uses the encoding installed above, so the widths must come after it.
      QSInt32 g = FSFaceGlyphOf(face, font, i);
      // The first code of a glyph gives its width (see FSFaceMakeSubstitute).
      if (g < 0 || g >= face->widthSize || taken[(size_t)g]) continue;
      taken[(size_t)g] = true;
      face->widths[g] = widths[i];
      // A new width: the glyph is fitted again.
      if (face->designVectors && g < face->glyphDataSize)
        face->designVectors[(size_t)g * (size_t)face->glyphDataAxes] = FSDesignNotComputed;
    }
  }
  return 0;
}

void FSFaceSetFontKey(FSFontFace *face, QSUns32 fontKey) {
  if (face->fontKey == fontKey) return;
  // A face holds a use only of a nonzero key other than its own. Adding, releasing and
  // FSFaceRelease all follow this rule and must change together.
  if (fontKey && fontKey != face->ownKey) FSKeyAddUse(fontKey);
  if (face->fontKey && face->fontKey != face->ownKey) FSKeyReleaseUse(face->fontKey);
  face->fontKey = fontKey;
}

QSInt32 FSFaceMakeInstance(FSFontFace *face, const FSFontData *font, const char *name, const QSFixed *coordinates,
                           QSUns32 fontKey, bool keep) {
  if (!face || !font || !coordinates || font->axes < 1 || font->axes > FSMaxAxes) return -1;
  if (face->coordinateSize != font->axes) {
    // Allocated before anything in the face changes, so on failure the face is as it was and the
    // caller still holds its use of fontKey.
    auto *c = static_cast<QSFixed *>(FSAlloc((QSUns32)font->axes * sizeof(QSFixed)));
    if (!c) return -1;
    FSFree(face->coordinates);
    face->coordinates = c;
    face->coordinateSize = font->axes;
  }
  std::memcpy(face->coordinates, coordinates, sizeof(QSFixed) * (size_t)font->axes);
  QSInt32 n = name ? FSStrLen(name) : 0;
  // Longer names are cut to the field, with room left for the terminator.
  if (n > (QSInt32)sizeof face->name - 1) n = (QSInt32)sizeof face->name - 1;
  std::memcpy(face->name, name ? name : "", (size_t)n);
  face->name[n] = '\0';
  // keep: the caller hands its own use of the key to the face.
  if (keep) {
    // Right even when fontKey is the present key: the face gives up its old use and takes over the
    // caller's, which leaves one.
    if (face->fontKey && face->fontKey != face->ownKey) FSKeyReleaseUse(face->fontKey);
    face->fontKey = fontKey;
  } else {
    FSFaceSetFontKey(face, fontKey);
  }
  face->kind = FSFaceInstance;
  return 0;
}

QSInt32 FSFaceMakeSubstitute(FSFontFace *face, const FSFontData *master, const void *request, QSUns32 fontKey,
                             const char *name) {
  if (!face || !master || !gSubstReader) return -1;
  // The master must be a multiple-master font whose metrics file was read.
  if (master->masters < 2 || master->axes < 1 || master->axes > FSMaxAxes || !master->metrics.widths) return -1;
  FSSubstValues v;
  std::memset(&v, 0, sizeof v);
  // Asked before any allocation, so a request that cannot be read leaves the face untouched.
  if (!gSubstReader(request, &v)) return -1;
  QSInt32 glyphs = master->glyphCount, axes = master->axes;
  auto *design = static_cast<QSFixed *>(FSAlloc((QSUns32)(glyphs ? glyphs : 1) * (QSUns32)axes * sizeof(QSFixed)));
  auto *expand = static_cast<QSFixed *>(FSCalloc((QSUns32)(glyphs ? glyphs : 1), sizeof(QSFixed)));
  // The old design blocks are freed only after all the new memory is there.
  if (!design || !expand || FSFaceMakeWidthBlock(face, glyphs) != 0) {
    FSFree(design);
    FSFree(expand);
    return -1;
  }
  // Only the first coordinate of each glyph is marked; the others are not set until
  // FSFaceGlyphDesign fits the glyph. Glyph g starts at g * axes, so with 2 axes glyph 3 starts at
  // 6.
  for (QSInt32 g = 0; g < glyphs; ++g) design[(size_t)g * (size_t)axes] = FSDesignNotComputed;
  FSFree(face->designVectors);
  FSFree(face->expandCompress);
  face->designVectors = design;
  face->expandCompress = expand;
  face->glyphDataSize = glyphs;
  face->glyphDataAxes = axes;
  FSFaceSetFontKey(face, fontKey);
  face->kind = FSFaceSubstitute;
  // A block kept by FSFaceMakeWidthBlock may hold widths of an earlier use, so all of it is
  // cleared, not only the master's glyphs.
  std::memset(face->widths, 0, sizeof(QSInt16) * (size_t)face->widthSize);
  // A glyph that several codes show (space at 32 and 160 in WinAnsi) takes
  // the width of its first code: a later code the font does not use, with
  // width 0, must not take the space's advance away.
  std::vector<bool> taken((size_t)face->widthSize);
  for (QSInt32 code = 0; code < 256; ++code) {
    QSInt32 g = FSFaceGlyphOf(face, master, code);
    if (g < 0 || g >= face->widthSize || taken[(size_t)g]) continue;
    taken[(size_t)g] = true;
    face->widths[g] = v.widths[code];
  }
  // Saved before the new name replaces it, for FSFacePreviousNameText.
  face->previousNameAtom = face->nameAtom;
  face->nameAtom = name ? QSAtomFromString(name) : QSAtomNull;
  std::memcpy(face->substitutedBBox, v.bbox, sizeof v.bbox);
  // Clamped, because the cast to 16 bits would otherwise wrap a large angle.
  face->italicAngle = (QSInt16)(v.italicAngle > 32767 ? 32767 : v.italicAngle < -32768 ? -32768 : v.italicAngle);
  face->stemWidth = v.stemV;
  face->xHeightScale = 0x10000;
  if (v.flags & 0x10000) {  // all capitals: no lower-case design to scale
    face->capitalsMode = 2;
    return 0;
  }
  face->capitalsMode = (v.flags & 0x20000) ? 1 : 0;
  // A lower-case design smaller than the master's; an unknown XHeight (0)
  // keeps the master's.
  int64_t e = (int64_t)v.xHeight << 16, f = master->metrics.reference[face->capitalsMode];
  // The scale only ever shrinks. An xHeight of 450 against a reference of 500 in 16.16 gives 0.9,
  // stored as 58982.
  if (e > 0 && f > 0 && e < f) face->xHeightScale = (QSFixed)((e << 16) / f);
  return 0;
}

const QSFixed *FSFaceDesignCoordinates(const FSFontFace *face) {
  if (!face) return nullptr;
  // For a substitute this is the start of the per-glyph table, so glyph 0's coordinates, which may
  // still be marked as not computed.
  return face->coordinates ? face->coordinates : face->designVectors;
}

QSInt32 FSFaceGlyphDesign(FSFontFace *face, FSFontData *font, QSInt32 glyph, QSFixed *out, QSInt32 drawn,
                          QSFixed scale) {
  if (!face || !font || !out) return -1;
  // An instance has one design for all glyphs, so the glyph index is not looked at.
  if (face->kind == FSFaceInstance && face->coordinates) {
    std::memcpy(out, face->coordinates, sizeof(QSFixed) * (size_t)face->coordinateSize);
    return 0;
  }
  if (face->kind != FSFaceSubstitute || !face->designVectors || glyph < 0 || glyph >= face->glyphDataSize) return -1;
  QSFixed *d = face->designVectors + (size_t)glyph * (size_t)face->glyphDataAxes;
  // Each glyph is fitted at its first request and the result kept, so drawn and scale have no
  // effect on later calls until the mark is set again.
  if (d[0] == FSDesignNotComputed) {
    if (font->axes != face->glyphDataAxes) return -1;
    // A drawn glyph of 0 or more is the one handed to the fitting, while the width and the stored
    // result stay those of glyph.
    FSBlendGlyph(font, drawn >= 0 ? drawn : glyph, glyph < face->widthSize ? face->widths[glyph] : 0, face->stemWidth,
                 scale, d, &face->expandCompress[glyph]);
  }
  std::memcpy(out, d, sizeof(QSFixed) * (size_t)face->glyphDataAxes);
  return 0;
}

const char *FSFaceNameText(const FSFontFace *face) {
  return face && face->nameAtom != QSAtomNull ? QSAtomGetString(face->nameAtom) : nullptr;
}

const char *FSFacePreviousNameText(const FSFontFace *face) {
  return face && face->previousNameAtom != QSAtomNull ? QSAtomGetString(face->previousNameAtom) : nullptr;
}

QSInt32 FSFaceKeyValues(const FSFontFace *face, QSInt32 *count, QSInt32 *values) {
  const FSFontKey *k = face ? Find(face->ownKey) : nullptr;
  if (!k) return 0;
  *count = k->count;
  // The caller's array must have room for up to kMaxValues values.
  std::memcpy(values, k->values, sizeof(QSInt32) * (size_t)k->nValues);
  // Takes off the kind that FSKeyFor put into the top byte: 0x02000005 reads as 5 again.
  if (k->nValues > 0) values[0] = (QSInt32)((QSUns32)values[0] & 0xFFFFFF);
  return 1;
}
