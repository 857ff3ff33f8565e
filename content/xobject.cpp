// XObjects: the Do action (image and form XObjects, resolved once into the
// record stream), forms run nested on the caller's state stack, and the
// attributes of image dictionaries, inline or not.
#include "image_priv.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "pd_model.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_time.h"

namespace {

GPort *Port(PDContentMachine m) { return static_cast<GPort *>(m->port); }
// The draw switch alone is not enough: a machine without a port is treated as not drawing.
bool Drawing(PDContentMachine m) { return (m->playSwitches & PDPlayDraw) && m->port; }

// Records in the record stream stay below the array limit with room to spare.
constexpr QSUns32 kRecordRoom = 0xF000;
// Largest data length, in bytes, that LoadSmallImage reads ahead.
constexpr QSUns32 kSmallImage = 0x8000;
// Compared with all blocks the machine owns, so lookup tables use up this allowance as well as
// image data.
constexpr QSInt32 kMaxLoadedBlocks = 50;

// An operand of Do in the item stream, and also the entry type of the machine's xobjectIndex. A
// position of -1 means that no record is known; otherwise it holds a chunk's id in the upper 16
// bits and an offset in the lower 16.
struct DoItem {
  QSUns16 atom, spare;
  QSInt32 position;
};

// ---- Attributes ----

// The abbreviated keys of inline images; Intent has none.
struct KeySpec {
  QSAtom full;
  QSAtom abbrev;
};
// Indexes both kKeys and the array of collected values, so the order here and in kKeys must stay
// the same.
enum Field { FWidth, FHeight, FBits, FSpace, FDecode, FMask, FInterpolate, FIntent, FCount };
const KeySpec kKeys[FCount] = {
    {QSAtom_Width, QSAtom_W},       {QSAtom_Height, QSAtom_H},  {QSAtom_BitsPerComponent, QSAtom_BPC},
    {QSAtom_ColorSpace, QSAtom_CS}, {QSAtom_Decode, QSAtom_D},  {QSAtom_ImageMask, QSAtom_IM},
    {QSAtom_Interpolate, QSAtom_I}, {QSAtom_Intent, QSAtomNull}};

struct Pair {
  QSAtom key;
  LymObj value;
};

// Keys that aren't names are passed over. Answering 1 keeps the enumeration going.
QSBool QSCALL CollectPair(LymObj key, LymObj value, void *clientData) {
  if (LymObjGetType(key) == LymTypeName)
    static_cast<std::vector<Pair> *>(clientData)->push_back({LymNameGetAtom(key), value});
  return 1;
}

// A wrong type raises rather than falling back to a default; the caller has set *key by then, so
// the report can name the attribute.
QSInt32 IntegerOf(LymObj v) {
  if (LymObjGetType(v) != LymTypeInteger) QSRaiseNoReturn(PDErrContentBadImage);
  return LymIntegerGetValue(v);
}

bool BoolOf(LymObj v) {
  if (LymObjGetType(v) != LymTypeBoolean) QSRaiseNoReturn(PDErrContentBadImage);
  return LymBooleanGetValue(v) != 0;
}

// A block owned by the machine, freed with its display list.
void *OwnedBlock(PDContentMachine m, QSUns32 size) {
  void *p = QSMemAllocChecked(size);
  // Handing the block over at once means that an error raised later in the set-up doesn't leak it.
  QSPtrListAppendOrFree(m->ownedBlocks, p);
  return p;
}

// Answers an acquired cache entry, which callers put into a PDSpaceHold so that it is released
// again.
PDResCacheEntry *DecodeSpaceObj(PDContentMachine m, LymObj obj) {
  PDResCacheEntry *e = PDResCacheAcquire(QSAtom_ColorSpace, obj, m);
  if (!e) QSRaiseNoReturn(PDErrContentImageSpace);
  return e;
}

// Answers 0 for any other name, which callers then look up among the color space resources. The
// short names count in inline dictionaries alone: G in an image XObject is a resource name.
QSAtom DeviceFamily(QSAtom n, bool inlineDict) {
  if (n == QSAtom_DeviceGray || (inlineDict && n == QSAtom_G)) return QSAtom_DeviceGray;
  if (n == QSAtom_DeviceRGB || (inlineDict && n == QSAtom_RGB)) return QSAtom_DeviceRGB;
  if (n == QSAtom_DeviceCMYK || (inlineDict && n == QSAtom_CMYK)) return QSAtom_DeviceCMYK;
  return 0;
}

LymObj FindSpaceResource(PDContentMachine m, LymObj resources, QSAtom name) {
  if (m) return PDContentMachineFindResource(m, QSAtom_ColorSpace, name);
  return PDResourcesFindInherited(resources, QSAtom_ColorSpace, name);
}

// A device space name, replaced by the content's default space for gray and RGB.
LymObj DeviceSpace(PDContentMachine m, LymObj resources, QSAtom family) {
  LymObj obj = LymNameNew(nullptr, 0, family);
  // CMYK has no default space here, so its name is used as it is.
  if (family == QSAtom_DeviceCMYK) return obj;
  if (m) {
    QSAtom out;
    PDContentMachineGetDefaultSpace(m, family, &obj, &out);
    return obj;
  }
  QSAtom name = family == QSAtom_DeviceGray ? QSAtom_DefaultGray : QSAtom_DefaultRGB;
  LymObj def = FindSpaceResource(nullptr, resources, name);
  // A result that is still a name means that no default space was found; ReadSpace relies on this.
  return LymObjGetType(def) == LymTypeNull ? obj : def;
}

// The lookup table of a Separation space: 256 entries of the alternate's
// components. A tint transform that cannot be evaluated is warned about
// once and gives every component the tint.
const unsigned char *SeparationTable(PDContentMachine m, LymObj space, QSInt32 n) {
  if (!m || n < 1 || n > 4) QSRaiseNoReturn(PDErrContentImageSpace);
  LymObj fn = LymArrayGetElem(space, 3);
  bool identity = LymObjGetType(fn) == LymTypeName && LymNameGetAtom(fn) == QSAtom_Identity;
  // Identity passes the single tint through, so it can't fill an alternate space of several
  // components.
  if (identity && n != 1) QSRaiseNoReturn(PDErrContentImageSpace);
  auto *table = static_cast<unsigned char *>(OwnedBlock(m, 256u * (QSUns32)n));
  bool evaluates = true;
  for (QSInt32 i = 0; i < 256; ++i) {
    if (identity) {
      table[i] = (unsigned char)i;
      continue;
    }
    // Spreads the index over 0 to 1 in 16.16 fixed point: 255 gives exactly 0x10000, and 51 gives
    // 13107, about 0.2.
    const QSFixed tint = (QSFixed)(((int64_t)i * 0x10000) / 255);
    QSFixed outs[4] = {0, 0, 0, 0};
    if (evaluates)
      evaluates = PDContentEvalFunction(m, tint, fn, outs, n);
    else
      for (QSInt32 k = 0; k < n; ++k) outs[k] = tint;
    for (QSInt32 k = 0; k < n; ++k) {
      // Back to a byte with rounding: 13107 gives 51.499 and is cut to 51. The clamp below covers
      // functions that answer outside 0 to 1.
      double v = outs[k] / 65536.0 * 255.0 + 0.5;
      table[i * n + k] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : (int)v);
    }
  }
  return table;
}

// Takes a decoded space into the record: family, components, lookup.
void TakeSpace(PDContentMachine m, LymObj obj, const PDColorSpaceRecord &cs, PDImageRecord *rec) {
  // For a plain space, the space and its base are the same. Indexed and Separation replace the
  // base fields below with those of the space their table leads to, while components goes on
  // describing the samples.
  rec->space = rec->base = obj;
  rec->family = rec->baseFamily = cs.family;
  rec->components = rec->baseComponents = cs.components;
  rec->spaceClass = (QSInt16)cs.spaceClass;
  if (cs.spaceClass != PDSpaceSpecial) return;
  if (cs.family == QSAtom_Indexed) {
    PDSpaceHold base{DecodeSpaceObj(m, LymArrayGetElem(obj, 1))};
    // The base must be a plain space: one table is applied per image, so an Indexed space over a
    // Separation or another Indexed space is refused.
    if (base->spaceClass == PDSpaceSpecial || !cs.lookup) QSRaiseNoReturn(PDErrContentImageSpace);
    rec->base = LymArrayGetElem(obj, 1);
    rec->baseFamily = base->family;
    rec->baseComponents = base->components;
    rec->spaceClass = (QSInt16)base->spaceClass;
    rec->hival = cs.hival;
    auto *table = static_cast<unsigned char *>(OwnedBlock(m, cs.lookupLength));
    // Copied into a block of the machine, because the cache entry is held just while the record is
    // filled and the record is used after that.
    std::memcpy(table, cs.lookup, cs.lookupLength);
    rec->lookup = table;
    rec->lookupLength = cs.lookupLength;
    return;
  }
  if (cs.family == QSAtom_Separation) {
    LymObj alt = LymArrayGetElem(obj, 2);
    PDSpaceHold a{DecodeSpaceObj(m, alt)};
    if (a->spaceClass == PDSpaceSpecial) QSRaiseNoReturn(PDErrContentImageSpace);
    // The table depends on the alternate's component count, so the alternate is decoded first.
    rec->lookup = SeparationTable(m, obj, a->components);
    rec->base = alt;
    rec->baseFamily = a->family;
    rec->baseComponents = a->components;
    rec->spaceClass = (QSInt16)a->spaceClass;
    // The tint byte serves as an index into 256 entries, so from here on the image is handled like
    // an Indexed one.
    rec->hival = 255;
    rec->lookupLength = (QSUns16)(256 * a->components);
    return;
  }
  QSRaiseNoReturn(PDErrContentImageSpace);  // Pattern and the rest
}

// Inline arrays live only as long as their dictionary: they are read here
// without going through the resource cache.
void TakeInlineArray(PDContentMachine m, LymObj resources, LymObj arr, PDImageRecord *rec) {
  LymObj fam = LymArrayGetElem(arr, 0);
  if (LymObjGetType(fam) != LymTypeName) QSRaiseNoReturn(PDErrContentImageSpace);
  QSAtom f = LymNameGetAtom(fam);
  if (f != QSAtom_I && f != QSAtom_Indexed) {
    // Calibrated and other spaces in place: drawn by their component count.
    QSAtom dev = f == QSAtom_CalGray                       ? QSAtom_DeviceGray
                 : (f == QSAtom_CalRGB || f == QSAtom_Lab) ? QSAtom_DeviceRGB
                                                           : 0;
    if (!dev) QSRaiseNoReturn(PDErrContentImageSpace);
    PDSpaceHold d{DecodeSpaceObj(m, LymNameNew(nullptr, 0, dev))};
    // No object is recorded for the space, since the array goes away with its dictionary. The
    // device space stands in by family and component count.
    TakeSpace(m, LymObjGetNull(), *d.operator->(), rec);
    return;
  }
  if (LymArrayGetLength(arr) != 4) QSRaiseNoReturn(PDErrContentImageSpace);
  LymObj baseObj = LymArrayGetElem(arr, 1);
  LymObj base;
  if (LymObjGetType(baseObj) == LymTypeName) {
    // Short names are allowed for the base too. Device names go through the content's defaults,
    // other names through the resources.
    QSAtom dev = DeviceFamily(LymNameGetAtom(baseObj), true);
    base = dev ? DeviceSpace(m, resources, dev) : FindSpaceResource(m, resources, LymNameGetAtom(baseObj));
  } else if (LymObjIsIndirect(baseObj)) {
    // An indirect base outlives the inline dictionary and can go through the cache. Any other
    // direct object is refused.
    base = baseObj;
  } else {
    QSRaiseNoReturn(PDErrContentImageSpace);
  }
  PDSpaceHold b{DecodeSpaceObj(m, base)};
  if (b->spaceClass == PDSpaceSpecial) QSRaiseNoReturn(PDErrContentImageSpace);
  LymObj hivalObj = LymArrayGetElem(arr, 2);
  if (LymObjGetType(hivalObj) != LymTypeInteger) QSRaiseNoReturn(PDErrContentImageSpace);
  QSInt32 hival = LymIntegerGetValue(hivalObj);
  if (hival < 0 || hival > 255) QSRaiseNoReturn(PDErrContentImageSpace);
  // One entry per index from 0 to hival: a hival of 15 over RGB needs 16 * 3 = 48 bytes.
  QSUns32 need = (QSUns32)(hival + 1) * b->components;
  auto *table = static_cast<unsigned char *>(OwnedBlock(m, need));
  std::memset(table, 0, need);
  LymObj lookup = LymArrayGetElem(arr, 3);
  if (LymObjGetType(lookup) == LymTypeString) {
    QSInt32 count = 0;
    const unsigned char *bytes = LymStringGetBytes(lookup, &count);
    // Extra bytes at the end of the string are ignored, but a string too short for the last index
    // is refused.
    if ((QSUns32)count < need) QSRaiseNoReturn(PDErrContentImageSpace);
    std::memcpy(table, bytes, need);
  } else if (LymObjGetType(lookup) == LymTypeStream) {
    if (LymStreamReadData(lookup, table, (QSInt32)need) < (QSInt32)need) QSRaiseNoReturn(PDErrContentImageSpace);
  } else {
    QSRaiseNoReturn(PDErrContentImageSpace);
  }
  // Left null because the array won't outlive its dictionary; drawing has to go by the family,
  // base and table copied here.
  rec->space = LymObjGetNull();
  rec->family = QSAtom_Indexed;
  rec->components = 1;
  rec->base = base;
  rec->baseFamily = b->family;
  rec->baseComponents = b->components;
  rec->spaceClass = (QSInt16)b->spaceClass;
  rec->hival = (QSInt16)hival;
  rec->lookup = table;
  rec->lookupLength = (QSUns16)need;
}

// Fills the color fields of rec from a name or an array. Names become a device space or a
// resource, direct arrays of inline images are read in place, and everything else goes through the
// resource cache.
void ReadSpace(PDContentMachine m, LymObj value, LymObj resources, bool inlineDict, PDImageRecord *rec) {
  // The machine is needed for decoding through the cache and for owning lookup tables.
  if (!m) QSRaiseNoReturn(PDErrContentImageSpace);
  LymObj obj = value;
  if (LymObjGetType(value) == LymTypeName) {
    QSAtom n = LymNameGetAtom(value);
    if (QSAtom dev = DeviceFamily(n, inlineDict)) {
      obj = DeviceSpace(m, resources, dev);
    } else {
      obj = FindSpaceResource(m, resources, n);
      if (LymObjGetType(obj) == LymTypeNull) QSRaiseNoReturn(PDErrContentImageSpace);
    }
  } else if (LymObjGetType(value) == LymTypeArray && inlineDict && !LymObjIsIndirect(value)) {
    TakeInlineArray(m, resources, value, rec);
    return;
  } else if (LymObjGetType(value) != LymTypeArray) {
    QSRaiseNoReturn(PDErrContentImageSpace);
  }
  PDSpaceHold cs{DecodeSpaceObj(m, obj)};
  QSAtom fam = cs->family;
  // A decoded gray or RGB space goes through the content's defaults.
  if (cs->spaceClass == PDSpaceDevice && (fam == QSAtom_DeviceGray || fam == QSAtom_DeviceRGB) &&
      LymObjGetType(obj) != LymTypeName) {
    LymObj def = DeviceSpace(m, resources, fam);
    // Still a name means that the content has no default for this family, and the decoded space is
    // taken as it is below.
    if (LymObjGetType(def) != LymTypeName) {
      PDSpaceHold d{DecodeSpaceObj(m, def)};
      TakeSpace(m, def, *d.operator->(), rec);
      return;
    }
  }
  TakeSpace(m, obj, *cs.operator->(), rec);
}

// What an image gets when it leaves attributes out: one bit per sample and one gray component. An
// image mask relies on this, as its color space is not read. The memset also clears the lookup,
// data and decode fields.
void SetDefaults(PDImageRecord *rec) {
  std::memset(rec, 0, sizeof *rec);
  rec->head.kind = QSAtom_Image;
  rec->head.object = LymObjGetNull();
  rec->head.box = QSDevRect{0, 0, 0, 0};
  rec->bpc = 1;
  rec->family = rec->baseFamily = QSAtom_DeviceGray;
  rec->space = rec->base = LymObjGetNull();
  rec->components = rec->effective = rec->baseComponents = 1;
  rec->storeHandle = -1;
}

}  // namespace

void PDImageReadAttributes(PDContentMachine m, LymObj dict, LymObj resources, bool inlineDict, PDImageRecord *rec,
                           const char **key) {
  SetDefaults(rec);
  *key = nullptr;
  std::vector<Pair> pairs;
  LymObjEnum(LymObjGetType(dict) == LymTypeStream ? LymStreamGetDict(dict) : dict, CollectPair, &pairs);
  LymObj values[FCount];
  for (LymObj &v : values) v = LymObjGetNull();
  // When a dictionary holds an attribute under both its full and its short name, the pair
  // enumerated last is taken.
  for (const Pair &p : pairs) {
    for (int f = 0; f < FCount; ++f) {
      bool full = p.key == kKeys[f].full;
      bool abbrev = kKeys[f].abbrev != QSAtomNull && p.key == kKeys[f].abbrev;
      if (!full && !abbrev) continue;
      // Short keys are an error outside inline images, and the report gets the short name as it
      // was written.
      if (abbrev && !inlineDict) {
        *key = QSAtomGetString(kKeys[f].abbrev);
        QSRaiseNoReturn(PDErrContentBadImage);
      }
      values[f] = p.value;
    }
  }
  auto given = [&](Field f) { return LymObjGetType(values[f]) != LymTypeNull; };
  // Sets *key as it fetches the value, so that an error raised while the value is read names this
  // attribute.
  auto at = [&](Field f) -> LymObj {
    *key = QSAtomGetString(kKeys[f].full);
    return values[f];
  };
  if (given(FMask)) rec->mask = BoolOf(at(FMask)) ? 1 : 0;
  if (given(FInterpolate)) rec->interpolate = BoolOf(at(FInterpolate)) ? 1 : 0;
  if (given(FIntent)) {
    LymObj v = at(FIntent);
    // An Intent of another type is ignored, unlike the other attributes, which raise.
    if (LymObjGetType(v) == LymTypeName) rec->intent = LymNameGetAtom(v);
  }
  QSInt32 width = given(FWidth) ? IntegerOf(at(FWidth)) : 0;
  QSInt32 height = given(FHeight) ? IntegerOf(at(FHeight)) : 0;
  QSInt32 bpc = given(FBits) ? IntegerOf(at(FBits)) : 1;
  if (given(FDecode)) {
    LymObj d = at(FDecode);
    if (LymObjGetType(d) != LymTypeArray) QSRaiseNoReturn(PDErrContentBadImage);
    QSInt32 n = LymArrayGetLength(d);
    // Eight entries are a low and a high value for each of four components.
    if (n > 8) QSRaiseNoReturn(PDErrContentDecodeTooLong);
    for (QSInt32 i = 0; i < n; ++i) {
      LymObj e = LymArrayGetElem(d, i);
      LymObjType t = LymObjGetType(e);
      if (t != LymTypeInteger && t != LymTypeFixed) QSRaiseNoReturn(PDErrContentBadImage);
      // Integers are scaled to 16.16, so 1 becomes 0x10000; fixed values are taken unchanged.
      rec->decode[i] = t == LymTypeInteger ? (QSFixed)((int64_t)LymIntegerGetValue(e) * 0x10000) : LymFixedGetValue(e);
    }
    rec->hasDecode = 1;
  }
  if (rec->mask) {
    *key = QSAtomGetString(kKeys[FBits].full);
    // A mask has one bit per sample. Its color space, if given, is not looked at.
    if (bpc > 1) QSRaiseNoReturn(PDErrContentBadImageMask);
  } else if (given(FSpace)) {
    ReadSpace(m, at(FSpace), resources, inlineDict, rec);
  }
  *key = QSAtomGetString(kKeys[FBits].full);
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8) QSRaiseNoReturn(PDErrContentBadImage);
  // Components stored per sample: with a lookup table each sample is one index, however many
  // components the table gives.
  rec->effective = rec->lookup ? 1 : rec->components;
  if (rec->mask) rec->effective = 1;
  if (rec->mask && rec->components > 1) QSRaiseNoReturn(PDErrContentBadImageMask);
  // Sizes in 64 bits; what does not fit the record is refused.
  *key = QSAtomGetString(kKeys[FWidth].full);
  if (width < 1 || width > PDImageMaxSide) QSRaiseNoReturn(PDErrContentBadImage);
  *key = QSAtomGetString(kKeys[FHeight].full);
  if (height < 1 || height > PDImageMaxSide) QSRaiseNoReturn(PDErrContentBadImage);
  // Rows are padded to whole bytes: 10 RGB pixels of 8 bits take 30 bytes, and 10 pixels of a
  // 1-bit mask take 2.
  uint64_t rowBytes = ((uint64_t)rec->effective * (uint64_t)width * (uint64_t)bpc + 7) / 8;
  *key = QSAtomGetString(kKeys[FWidth].full);
  if (rowBytes == 0 || rowBytes > PDImageMaxRowBytes) QSRaiseNoReturn(PDErrContentBadImage);
  uint64_t length = rowBytes * (uint64_t)height;
  if (length > 0x7FFFFFFF) QSRaiseNoReturn(PDErrContentBadImage);
  *key = nullptr;
  // The sizes are narrowed into the record only after all checks, so a refused image leaves these
  // fields at their defaults.
  rec->width = (QSInt16)width;
  rec->height = (QSInt16)height;
  rec->bpc = (QSInt16)bpc;
  rec->rowBytes = (QSUns16)rowBytes;
  rec->length = (QSUns32)length;
}

// Images fill the unit square, so the device box is that square taken through the current matrix.
// It depends on the state at this Do and has to be measured again when the matrix differs.
void PDImageMeasure(PDContentMachine m, PDXObjectHead *head) {
  QSFixedRect unit{0, 0x10000, 0x10000, 0};
  QSFixedRect box;
  QSFixedMatrixTransformRect(&box, &m->gstate->ctm, &unit);
  QSFixedRectToDevRect(&box, &head->box);
}

namespace {

// While this is null, PDImageOpenData opens the stream itself.
PDImageStreamOpener gImageOpener = nullptr;

// Reads small image data into memory at set-up. Answers false when the
// image cannot be drawn; leaving it unloaded is not a failure.
bool LoadSmallImage(PDContentMachine m, PDImageRecord *rec) {
  // Large images, slow files and a machine that already owns many blocks skip loading; the image
  // is then read as it is drawn.
  if (m->slowFile || rec->length > kSmallImage || QSPtrListCount(m->ownedBlocks) >= kMaxLoadedBlocks) return true;
  // Asks for more than the image itself, so that loading doesn't use up the last free memory. If
  // purging doesn't free enough, the image stays unloaded.
  QSUns32 want = rec->length + 200000u;
  if (QSMemAvailable() < want) {
    PDPurgeForBytes((QSInt32)want);
    if (QSMemAvailable() < want) return true;
  }
  unsigned char *block = nullptr;
  QSStream s = nullptr;
  QSInt32 got = 0;
  QSErrorCode err = QSTry([&] {
    block = static_cast<unsigned char *>(QSMemAllocChecked(rec->length));
    // Cleared first, so that when the data ends early the rest of the image is zeros.
    std::memset(block, 0, rec->length);
    s = PDImageOpenData(rec);
    // A read may give less than was asked for, so reading goes on until the block is full or
    // nothing more comes.
    while ((QSUns32)got < rec->length) {
      QSInt32 n = QSStreamRead(block + got, 1, (QSInt32)(rec->length - (QSUns32)got), s);
      if (n <= 0) break;
      got += n;
    }
  });
  // The stream is closed after a failure as well; an error from closing doesn't replace the one in
  // err.
  if (s) QSTryIgnore([&] { QSStreamClose(s); });
  if (err) {
    QSMemFree(block);
    // Loading is optional: short of memory, the image is read as it draws.
    if (QSErrorIsNoMemory(err)) return true;
    PDContentDrawPast(m, err);
    return false;
  }
  QSPtrListAppendOrFree(m->ownedBlocks, block);
  rec->data = block;
  // Short data is reported, but the image is still drawn.
  if ((QSUns32)got < rec->length) PDContentMachineReportError(m, PDErrContentShortImageData, nullptr);
  return true;
}

// Reads an image XObject's attributes; false (after a warning) when the
// image cannot be drawn.
bool SetUpImage(PDContentMachine m, LymObj object, PDImageRecord *rec) {
  const char *key = nullptr;
  QSErrorCode err = QSTry([&] { PDImageReadAttributes(m, object, m->resources, false, rec, &key); });
  if (err) {
    PDContentDrawPast(m, err, 0, key);
    return false;
  }
  // Set after the attributes are read, since reading them begins by clearing the record, and
  // before loading, which opens the data through this object.
  rec->head.object = object;
  return LoadSmallImage(m, rec);
}

// Copies the record behind a Do item's position (records are only 4-byte
// aligned in their chunk); false when it lies outside its chunk. *stored:
// where it is kept, for writing its box back.
bool LoadRecord(PDContentMachine m, QSInt32 position, PDImageRecord *out, unsigned char **stored) {
  // A position of 0x00030040 means offset 0x40 in chunk 3.
  PDChunk *c = PDChunkByIdentity(m, (QSUns16)((QSUns32)position >> 16));
  QSUns32 off = (QSUns32)position & 0xFFFF;
  // Just the head is checked and copied at first, because records other than images are stored as
  // a head alone. The full size is checked once the kind is known.
  if (!c || off + sizeof(PDXObjectHead) > c->bytes->count) return false;
  unsigned char *at = static_cast<unsigned char *>(c->bytes->data) + off;
  std::memcpy(&out->head, at, sizeof(PDXObjectHead));
  if (out->head.kind == QSAtom_Image) {
    if (off + sizeof(PDImageRecord) > c->bytes->count) return false;
    std::memcpy(out, at, sizeof(PDImageRecord));
  }
  *stored = at;
  return true;
}

// Stores a record; -1 when the record stream has no room (the name is
// then resolved again at each replay).
QSInt32 StoreRecord(PDContentMachine m, const void *rec, QSUns16 size) {
  PDChunk *c = m->current[PDStreamRecord];
  // The 8 bytes leave room for the padding of an aligned append.
  if (!c || c->bytes->count + (QSUns32)size + 8 > kRecordRoom) return -1;
  QSUns16 at = QSByteArrayAppendAligned(c->bytes, rec, size);
  return (QSInt32)PDDisplayListPosition(c->id, at);
}

// Resolves the name into rec, stored in the record stream when there is
// room (*stored null otherwise). False when missing or unusable (warned).
bool Resolve(PDContentMachine m, DoItem *item, PDImageRecord *rec, unsigned char **stored) {
  *stored = nullptr;
  QSAtom name = item->atom;
  LymObj obj = PDContentMachineFindResource(m, QSAtom_XObject, name);
  if (LymObjGetType(obj) != LymTypeStream) {
    PDContentMachineReportError(m, PDErrContentNoXObject, QSAtomGetString(name));
    return false;
  }
  LymObj sub = LymDictGetValue(obj, QSAtom_Subtype2);
  // Subtype2 comes first; Subtype is read when it is absent.
  if (LymObjGetType(sub) == LymTypeNull) sub = LymDictGetValue(obj, QSAtom_Subtype);
  QSAtom kind = LymObjGetType(sub) == LymTypeName ? LymNameGetAtom(sub) : (QSAtom)QSAtom_Unknown;
  QSUns16 size = (QSUns16)sizeof(PDXObjectHead);
  if (kind == QSAtom_Image) {
    // Nothing is stored for an image that can't be drawn, so the item keeps position -1 and is
    // tried again at the next replay.
    if (!SetUpImage(m, obj, rec)) return false;
    size = (QSUns16)sizeof(PDImageRecord);
  } else {
    std::memset(rec, 0, sizeof *rec);
    rec->head.object = obj;
    if (kind == QSAtom_Form) {
      // Acquired just to find out whether the form can be used; RunForm acquires it again when it
      // runs.
      PDResCacheEntry *e = PDResCacheAcquire(QSAtom_Form, obj, m);
      // Still recorded, but it draws nothing and is not warned about again.
      if (!e) rec->head.reserved = 1;
      PDResCacheRelease(e);
      if (!e) PDContentMachineReportError(m, PDErrContentBadForm, QSAtomGetString(name));
    } else if (kind != QSAtom_PS) {
      PDContentMachineReportError(m, PDErrContentBadXObjectType, QSAtomGetString(kind));
    }
  }
  rec->head.kind = kind;
  rec->head.name = name;
  rec->head.box = QSDevRect{0, 0, 0, 0};
  QSInt32 pos = StoreRecord(m, rec, size);
  // Without a stored record the XObject can still be used this time, but its box can't be kept.
  if (pos < 0) return true;
  item->position = pos;
  if (!m->xobjectIndex) m->xobjectIndex = QSArrayNewEx(sizeof(DoItem), 8, 8);
  DoItem known{name, 0, pos};
  // Lets other Do items with the same name take over this record instead of resolving the name
  // again.
  QSArrayAppend(m->xobjectIndex, &known);
  PDImageRecord again;
  // Read back for the address it sets in *stored, which the caller needs for writing the box; the
  // copy itself is dropped.
  return LoadRecord(m, pos, &again, stored);
}

// Takes the form's bounding box through the form's matrix and then the current one. RunForm sets
// up the same two matrices when the form runs.
void FormBox(PDContentMachine m, const PDFormRecord *f, QSDevRect *out) {
  QSFixedMatrix both;
  QSFixedMatrixConcat(&both, &m->gstate->ctm, &f->matrix);
  QSFixedRect box;
  QSFixedMatrixTransformRect(&box, &both, &f->bbox);
  QSFixedRectToDevRect(&box, out);
}

// Runs a form nested with the first play switch of drawing, text runs and
// elements that the current replay has. Its text items are measured as
// they are met (the form's recording measures none), so that Td, Tm, T*
// and ' place its strings.
void RunForm(PDContentMachine m, const PDXObjectHead *head) {
  // One pass runs for one purpose, with drawing ahead of text runs and text runs ahead of
  // elements.
  QSInt16 play = (m->playSwitches & PDPlayDraw)       ? PDPlayDraw
                 : (m->playSwitches & PDPlayTextRuns) ? PDPlayTextRuns
                 : (m->playSwitches & PDPlayElements) ? PDPlayElements
                                                      : 0;
  if (!play || (play == PDPlayDraw && !m->port)) return;
  const bool drawing = play == PDPlayDraw;
  play |= PDPlayDraw2;
  QSAtom name = head->name;
  PDResCacheEntry *e = PDResCacheAcquire(QSAtom_Form, head->object, m);
  if (!e) {
    PDContentMachineReportError(m, PDErrContentBadForm, QSAtomGetString(name));
    return;
  }
  // Covers the early returns below as well as the normal end, so the form's record stays held
  // while its machine runs.
  auto release = QSScopeExit([&] { PDResCacheRelease(e); });
  // The cache entry is the beginning of the form's record.
  auto *f = reinterpret_cast<PDFormRecord *>(e);
  PDContentMachine n = f->machine;
  // A form met again inside itself, or nested past the limit, is not run.
  if (!n || n->replayGuard || m->nesting + 1 > PDContentMaxNesting || !m->gstack) {
    PDContentMachineReportError(m, PDErrContentBadForm, QSAtomGetString(name));
    return;
  }
  GPort *port = Port(m);
  // The form starts from the caller's state at the Do. Its machine is kept in the cached record,
  // so this has to be done again at each run.
  PDContentMachineCopyState(n, m, f->ownResources);
  PDNestedStates states(n, m);
  {
    PDGState *g = n->gstate;
    // Coordinates in the form go through the form's matrix first and then the caller's. The port
    // gets the same matrix below, which keeps the two in step.
    QSFixedMatrixConcat(&g->ctm, &g->ctm, &f->matrix);
    g->textMatrixStale = 1;
    // Above zero, this turns off the test in PDXObjectActDo that skips XObjects outside the clip.
    ++g->formDepth;
    // The port's state is saved before the matrix and clip below change it, and without drawing
    // there is no port state to save.
    PDNestedSave save(drawing ? port : nullptr, n);
    if (drawing) {
      GPortMatrix pm{f->matrix.a, f->matrix.b, f->matrix.c, f->matrix.d, f->matrix.h, f->matrix.v};
      GPortConcatMatrix(port, &pm, 0);
      const QSFixedRect &b = f->bbox;
      // The clip is a path of four corners, so under a rotating matrix it turns with the form
      // instead of growing to an upright rectangle.
      GPortPoint pts[4] = {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
      GPortNewPath(port);
      GPortMoveTo(port, &pts[0]);
      for (int i = 1; i < 4; ++i) GPortLineTo(port, &pts[i]);
      GPortClosePath(port);
      GPortClip(port);
    }
    // A copy, so that the replay advances these positions and the form's start stays in place for
    // its next run.
    PDDLPositions pos = n->start;
    PDDisplayListReplay(n, &pos, play, false);
    // The saved state is closed before the nested states end, the reverse of the order in which
    // they were set up.
    save.Close();
  }
  states.End();
  // The caller's text matrix has to be set up again, since the form may have left another one in
  // use.
  m->gstate->textMatrixStale = 1;
}

// The count has already gone up for the current XObject, hence the + 1. Drawing in slices is for
// the element the run stops at, in an interruptible run on a slow file that isn't making a copy.
bool Progressive(PDContentMachine m) {
  return m->stopAtElement && m->xobjectCount == m->stopIndex + 1 && m->slowFile && (m->options & PDRunInterruptible) &&
         !m->copy;
}

// The first counter says that the element was reached, the second that nothing of it is left to
// do. An image waiting for data sets just the first.
void MarkHandled(PDContentMachine m, bool progressive, bool unfinished) {
  if (!progressive) return;
  m->elementCounters[0] = 1;
  if (!unfinished) m->elementCounters[1] = 1;
}

}  // namespace

// Answers the opener used before, so that a caller can put it back later.
PDImageStreamOpener PDImageSetStreamOpener(PDImageStreamOpener opener) {
  PDImageStreamOpener old = gImageOpener;
  gImageOpener = opener;
  return old;
}

QSStream PDImageOpenData(const PDImageRecord *rec) {
  return gImageOpener ? gImageOpener(rec->head.object) : LymStreamOpenData(rec->head.object, 2);
}

void PDXObjectActDo(PDContentMachine m) {
  QSUns16 offset = (QSUns16)PDContentMachineRead16(m);
  auto *item = static_cast<DoItem *>(PDContentMachineItemAt(m, offset, sizeof(DoItem)));
  if (!item) return;
  bool drawing = Drawing(m);
  PDImageRecord rec;
  unsigned char *stored = nullptr;
  // Looks in three places, cheapest first: the item's own position, records made for the same
  // name, and the resources. Positions found on the way are kept in the item for the next replay.
  auto find = [&] {
    bool found = item->position != -1 && LoadRecord(m, item->position, &rec, &stored);
    if (!found) {
      // Another Do of the name may have made the record already.
      item->position = -1;
      for (QSUns16 i = 0; m->xobjectIndex && i < m->xobjectIndex->count && !found; ++i) {
        auto *known = static_cast<DoItem *>(QSArrayElemPtr(m->xobjectIndex, i));
        if (known->atom == item->atom && LoadRecord(m, known->position, &rec, &stored)) {
          item->position = known->position;
          found = true;
        }
      }
      if (!found) found = Resolve(m, item, &rec, &stored);
    }
    return found;
  };
  if (drawing && m->runMode == PDRunModeNoXObjects) {
    // XObjects are left out of this run; their records are made already,
    // so that a later run can find each image's box. One that cannot be
    // had yet gets none.
    QSTryIgnoreButNoMemory([&] { find(); });
    return;
  }
  bool progressive = false;
  if (m->stopAtElement) {
    QSInt32 before = m->xobjectCount++;
    // With stopIndex 2, the XObjects counted 0 and 1 are handled normally, 2 is the one that may
    // be drawn in slices, and 3 onward are left out.
    if (before > m->stopIndex) return;
    progressive = before == m->stopIndex && Progressive(m);
  }
  const bool have = find();
  if (!have) {
    // An XObject that can't be had counts as finished, as there is nothing to wait for.
    MarkHandled(m, progressive, false);
    return;
  }
  PDXObjectHead *head = &rec.head;
  // A form marked as reserved failed to decode when it was resolved and is passed over without
  // another warning.
  bool image = head->kind == QSAtom_Image, form = head->kind == QSAtom_Form && head->reserved == 0;
  if (!image && !form) return;
  if ((m->playSwitches & PDPlayStoreBoxes) || drawing) {
    if (image) {
      PDImageMeasure(m, head);
    } else if (PDResCacheEntry *formEntry = PDResCacheAcquire(QSAtom_Form, head->object, m)) {
      FormBox(m, reinterpret_cast<const PDFormRecord *>(formEntry), &head->box);
      PDResCacheRelease(formEntry);
    }
    // Writes back just the box, because the rest of the stored record hasn't changed. Without a
    // stored record the box is used for this run and then lost.
    if (stored) std::memcpy(stored + offsetof(PDXObjectHead, box), &head->box, sizeof head->box);
  }
  // A false answer from the element procedure stops the run, and the tests of stopped below then
  // keep this XObject from being run or drawn.
  if ((m->playSwitches & PDPlayElements) && m->elementProc && !m->elementProc(m, 5, (QSInt32)offset, 0, m->procData))
    m->stopped = 1;
  // Images have no text, so forms alone are run for text runs.
  if ((m->playSwitches & PDPlayTextRuns) && m->textRunProc && !m->stopped && form) RunForm(m, head);
  if (!drawing || m->stopped) {
    MarkHandled(m, progressive, false);
    return;
  }
  if (m->runMode == PDRunModeUpdates) {
    if (!m->updateList) m->updateList = QSArrayNewEx(sizeof(QSDevRect), 16, 16);
    QSArrayAppend(m->updateList, &head->box);
  }
  QSDevRect hit;
  // Inside a form this test is skipped and the XObject is drawn whether or not its box meets the
  // clip.
  if (m->gstate->formDepth == 0 && !QSDevRectIntersect(&head->box, &m->gstate->clip, &hit)) {
    MarkHandled(m, progressive, false);
    return;
  }
  if (form) {
    // A form's box says nothing about what the form paints inside it, so the pending erase is
    // carried out first.
    PDContentEraseIfPending(m);
    RunForm(m, head);
    return;
  }
  if (m->eraseState == PDErasePending) {
    // An opaque image over the whole update rectangle makes the erase needless.
    QSDevRect inner{(QSInt16)(head->box.left + 1), (QSInt16)(head->box.top + 1), (QSInt16)(head->box.right - 1),
                    (QSInt16)(head->box.bottom - 1)};
    const QSDevRect &u = m->crop;
    // The box was shrunk by one pixel on each side, so an image whose edge just meets the update
    // rectangle doesn't count as covering it: a box of 0 to 100 covers 1 to 99. A mask leaves
    // parts unpainted, so it doesn't count either.
    bool covers = !rec.mask && !m->stopAtElement && inner.left <= u.left && inner.top <= u.top &&
                  inner.right >= u.right && inner.bottom >= u.bottom;
    if (!covers) PDContentEraseIfPending(m);
    m->eraseState = PDEraseDone;
  }
  // The error is caught so that missing data in a progressive run can be told apart from real
  // failures, which are raised again below.
  QSErrorCode err = QSTry([&] { PDImageDraw(m, &rec, offset, progressive); });
  if (progressive && err == PDErrContentDataNotHere) {
    // The image keeps its continuation: the run ends its slice here and
    // goes on after this operator.
    MarkHandled(m, true, true);
    m->codePos += 4;
    QSRaiseNoReturn(err);
  }
  QSRaiseIfError(err);
  // A continuation still set after drawing means that part of the image remains, so the element is
  // marked as reached but not finished.
  MarkHandled(m, progressive, m->contProc != nullptr);
}

// Takes the offset that PDXObjectActDo passes to the element procedure. It reads an existing
// record and doesn't resolve the name, so it answers false until a Do has stored one.
bool PDXObjectElementHead(PDContentMachine m, QSInt32 offset, PDXObjectHead *head) {
  auto *item = static_cast<DoItem *>(PDContentMachineItemAt(m, (QSUns16)offset, sizeof(DoItem)));
  PDImageRecord rec;
  unsigned char *stored = nullptr;
  if (!item || item->position == -1 || !LoadRecord(m, item->position, &rec, &stored)) return false;
  *head = rec.head;
  return true;
}
