// Image elements: attributes, decoded lengths, filter lists, the data and
// its streams, and the image as an XObject of a document.
#include <climits>
#include <cstring>

#include "pagecraft.h"
#include "pc_host.h"
#include "pde_colorspace.h"
#include "pde_copy.h"
#include "pde_image_priv.h"
#include "qs_stream_kinds.h"

namespace {

// Turns an image element, whether it holds its own bytes or wraps an image stream, into
// attributes, lengths, filter lists, data and an image XObject. PDEImageRecGetAttrs fills one
// attribute record for both forms; the decoded length comes from that record for inline images and
// from the stream's dictionary for XObjects, and it bounds reads and copies of data that are not
// encoded. InlineInDoc and PDEImageSetDataStm build a dictionary with PutFilters and then a stream
// from it. Both work inside PDEDuring, whose second block discards half-built objects when a call
// raises, so new steps that make objects belong inside such a block.
LymObj Null() { return PC_LYM(LymObjGetNull)(); }
LymObjType TypeOf(LymObj o) { return PC_LYM(LymObjGetType)(o); }
bool IsNull(LymObj o) { return TypeOf(o) == LymTypeNull; }
QSAtom Key(PCAtomIndex index) { return gPCAtoms[index]; }

// A number of a dictionary; 0 when absent.
QSInt32 IntOf(LymObj value) { return IsNull(value) ? 0 : PC_LYM(LymIntegerGetValue)(value); }

// Components of the image's colour space; a mask has one.
QSInt32 CompsOf(PDEColorSpace space, bool mask) {
  // The mask test comes first because a mask may have no colour space, which would raise on the
  // next line.
  if (mask) return 1;
  if (!space) PDERaise(PDEErrBadImage);
  return PDEColorSpaceGetNumComps(space);
}

// A mask's samples are single bits, whether or not its dictionary says so.
QSInt32 MaskBits(bool mask, QSInt32 bits) { return mask && bits == 0 ? 1 : bits; }

// Closes a stream on every path.
struct StreamCloser {
  QSStream stream;
  ~StreamCloser() {
    if (stream) PC_SUPPORT(StreamClose, QSStreamClose)(stream);
  }
};

// Reads up to `length` bytes; answers how many came.
QSInt32 ReadUpTo(QSStream s, void *buffer, QSInt32 length) {
  QSInt32 got = 0;
  // One read may bring fewer bytes than asked for, so reading goes on until the buffer is full. An
  // answer of zero or less ends it, and the caller learns of the shortfall from the count.
  while (got < length) {
    const QSInt32 n = PC_SUPPORT(StreamRead, QSStreamRead)(static_cast<char *>(buffer) + got, 1, length - got, s);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// A value usable inside a container of `doc`: direct scalars and indirect
// objects of `doc` as they are, anything else a direct deep copy.
LymObj Into(LymDoc doc, LymObj value) {
  switch (TypeOf(value)) {
    case LymTypeNull: return Null();
    case LymTypeInteger:
    case LymTypeFixed:
    case LymTypeBoolean:
    case LymTypeName:
      // An indirect scalar does not leave here: it goes on to the document test below, since an
      // indirect object of another document must be copied before `doc` can hold it.
      if (!PC_LYM(LymObjIsIndirect)(value)) return value;
      break;
    default: break;
  }
  if (PC_LYM(LymObjIsIndirect)(value) && PC_LYM(LymObjGetDoc)(value) == doc) return value;
  return PDECopyLymObjDeep(doc, value, 0);
}

// Filter, DecodeParms and encode parameters of a filter list, made in `doc`:
// a name and single values for one filter, arrays for several (the
// parameter arrays only when some filter has parameters).
void PutFilters(LymDoc doc, LymObj dict, const PDEFilterArray *list, LymObj *encodeParms) {
  // A count of 0 passes the single-filter case and puts an empty Filter array; InlineInDoc avoids
  // that by testing the count before it calls.
  const QSInt32 n = list->numFilters;
  if (n == 1) {
    const PDEFilterSpec &f = list->spec[0];
    PC_LYM(LymDictPutValue)(dict, Key(PCAtomFilter), PC_LYM(LymNameNew)(doc, 0, f.filterName));
    if (!IsNull(f.decodeParms)) PC_LYM(LymDictPutValue)(dict, Key(PCAtomDecodeParms), Into(doc, f.decodeParms));
    // Encode parameters do not go into the dictionary. They return through the pointer, because
    // the call that makes the stream takes them as an argument of their own.
    if (!IsNull(f.encodeParms)) *encodeParms = Into(doc, f.encodeParms);
    return;
  }
  bool anyDecode = false, anyEncode = false;
  LymObj names = PC_LYM(LymArrayNew)(doc, 0, n);
  // The array is attached before it is filled, so that it does not hang on a local variable alone
  // if a later call raises.
  PC_LYM(LymDictPutValue)(dict, Key(PCAtomFilter), names);
  for (QSInt32 i = 0; i < n; ++i) {
    PC_LYM(LymArrayPutElem)(names, i, PC_LYM(LymNameNew)(doc, 0, list->spec[i].filterName));
    anyDecode = anyDecode || !IsNull(list->spec[i].decodeParms);
    anyEncode = anyEncode || !IsNull(list->spec[i].encodeParms);
  }
  if (anyDecode) {
    LymObj parms = PC_LYM(LymArrayNew)(doc, 0, n);
    PC_LYM(LymDictPutValue)(dict, Key(PCAtomDecodeParms), parms);
    // Into gives a null object for a filter without parameters, which keeps positions in step with
    // the names: two filters of which the second has parameters give [null, parameters].
    for (QSInt32 i = 0; i < n; ++i) PC_LYM(LymArrayPutElem)(parms, i, Into(doc, list->spec[i].decodeParms));
  }
  // The caller's pointer is set before the array is filled, so the caller's cleanup can find the
  // array if an element fails.
  if (anyEncode) {
    *encodeParms = PC_LYM(LymArrayNew)(doc, 0, n);
    for (QSInt32 i = 0; i < n; ++i) PC_LYM(LymArrayPutElem)(*encodeParms, i, Into(doc, list->spec[i].encodeParms));
  }
}

// Lets go of a direct value made for a stream that was not made after all.
void Discard(LymObj value) {
  // Nulls and the types up to LymTypeName are left alone; what remains is destroyed under
  // QSPlugInTry, so that an error here does not escape from a cleanup that is already running.
  if (IsNull(value) || TypeOf(value) <= LymTypeName) return;
  QSPlugInTry([&] { PC_LYM(LymObjDestroy)(value); });
}

// A new stream of `doc` over `length` bytes at data.
LymObj StreamOver(LymDoc doc, const void *data, QSInt32 length, bool encode, LymObj dict, LymObj encodeParms) {
  static const unsigned char kNone = 0;
  // Null data with length 0 is allowed, so a static byte stands in to give the memory stream a
  // real address. The stream is closed when this function ends, after the new object has been made
  // from it.
  StreamCloser source{PC_SUPPORT(MemStreamOpen, QSMemStreamOpen)(data ? data : &kNone, length)};
  LymObj made = Null();
  // From this call on the dictionary and encode parameters are this function's to discard on
  // failure; the caller must not discard them again.
  PDEDuring([&] { made = PC_LYM(LymStreamNew)(doc, 1, source.stream, -1, encode, dict, encodeParms, -1); },
            [&] {
              Discard(dict);
              Discard(encodeParms);
            });
  return made;
}

// An inline image as a new image XObject of `doc`.
LymObj InlineInDoc(PDEObject image, LymDoc doc) {
  const PDEImageRec *r = PDEImageCheck(image);
  PDEImageAttrs a;
  PDEImageRecGetAttrs(r, &a);
  const bool mask = (a.flags & kPDEImageIsMask) != 0;
  const bool encoded = (r->flags & kPDEImageDataEncoded) != 0;
  // Encoded data have no length that can be computed from the attributes, so the recorded one is
  // used.
  const QSInt32 length = encoded ? r->encodedLength : PDEImageRecDecodedLength(r);
  if (!r->data && length > 0) PDERaise(PDEErrBadParm);
  // Both length checks come before the dictionary is made, so a raise here leaves nothing to clean
  // up. A gray image of 10 by 2 at 8 bits needs 20 bytes; a block of 19 raises.
  if (length > r->dataLength) PDERaise(PDEErrShortImageData);

  PDEFilterArray *list = nullptr;
  LymObj dict = PC_LYM(LymDictNew)(doc, 0, 12);
  LymObj encodeParms = Null();
  PDEDuring(
      [&] {
        auto put = [&](QSAtom key, LymObj value) { PC_LYM(LymDictPutValue)(dict, key, value); };
        put(Key(PCAtomType), PC_LYM(LymNameNew)(doc, 0, Key(PCAtomXObject)));
        put(Key(PCAtomSubtype), PC_LYM(LymNameNew)(doc, 0, Key(PCAtomImage)));
        put(Key(PCAtomName), PC_LYM(LymNameNew)(doc, 0, PDEImageAtom("X")));
        put(Key(PCAtomWidth), PC_LYM(LymIntegerNew)(doc, 0, a.width));
        put(Key(PCAtomHeight), PC_LYM(LymIntegerNew)(doc, 0, a.height));
        put(Key(PCAtomBitsPerComponent), PC_LYM(LymIntegerNew)(doc, 0, MaskBits(mask, a.bitsPerComponent)));
        if (a.flags & kPDEImageHaveDecode) {
          // Two values a component, at most the eight that the attribute record holds: three
          // components give 6, four give 8, and a mask gives 2.
          QSInt32 count = 2 * CompsOf(r->space, mask);
          if (count > 8) count = 8;
          LymObj decode = PC_LYM(LymArrayNew)(doc, 0, count);
          put(Key(PCAtomDecode), decode);
          for (QSInt32 i = 0; i < count; ++i)
            PC_LYM(LymArrayPutElem)(decode, i, PC_LYM(LymFixedNew)(doc, 0, a.decode[i]));
        }
        if (a.flags & kPDEImageInterpolate) put(Key(PCAtomInterpolate), PC_LYM(LymBooleanNew)(doc, 0, 1));
        if (mask) {
          put(Key(PCAtomImageMask), PC_LYM(LymBooleanNew)(doc, 0, 1));
        } else {
          // Encoded data without a Decode array get this far without CompsOf having tested the
          // colour space, so the test is needed here.
          if (!r->space) PDERaise(PDEErrBadImage);
          LymObj cs;
          PDEColorSpaceGetLymObj(r->space, &cs);
          // A space with no object of its own, or one that is just a name, is written as a fresh
          // name; any other goes through Into, which copies it if it belongs to another document.
          const LymObjType t = TypeOf(cs);
          put(Key(PCAtomColorSpace), t == LymTypeNull || t == LymTypeName
                                         ? PC_LYM(LymNameNew)(doc, 0, PDEColorSpaceGetName(r->space))
                                         : Into(doc, cs));
        }
        // The first call only counts, so that the list can be allocated at the right size; the
        // second fills it.
        const QSInt32 filters = PDEImageGetFilterArray(image, nullptr);
        if (filters > 0) {
          // If this allocation raises, the list is still null, which PDEMemFree accepts in the
          // cleanup.
          list = static_cast<PDEFilterArray *>(PDEMemAlloc((QSUns32)PDEFilterArraySize(filters)));
          PDEImageGetFilterArray(image, list);
          PutFilters(doc, dict, list, &encodeParms);
        }
      },
      [&] {
        PDEMemFree(list);
        Discard(dict);
        Discard(encodeParms);
      });
  PDEMemFree(list);
  // The encode flag is the opposite of `encoded`: raw bytes have to pass through the filters,
  // while bytes already encoded are stored as they are and the filters just describe them.
  return StreamOver(doc, r->data, length, !encoded, dict, encodeParms);
}

}  // namespace

LymObj PDEImageDictValue(LymObj dict, QSAtom key, QSAtom abbreviation) {
  // A full key whose value is null counts as absent, so the abbreviation is still tried.
  LymObj v = PC_LYM(LymDictGetValue)(dict, key);
  return IsNull(v) ? PC_LYM(LymDictGetValue)(dict, abbreviation) : v;
}

// The type is tested first so that the boolean getter is not called on a null or on some other
// type.
bool PDEImageIsTrue(LymObj value) { return TypeOf(value) == LymTypeBoolean && PC_LYM(LymBooleanGetValue)(value) != 0; }

QSInt32 PDEImageDecodedLength(QSInt32 comps, QSInt32 bits, QSInt32 width, QSInt32 height) {
  if (comps < 0 || bits < 0 || width < 0 || height < 0) PDERaise(PDEErrBadImage);
  const long long perPixel = (long long)comps * bits;  // below 2^62
  // The bound leaves room for the 7 added below, and the test for a positive value also prevents a
  // division by zero.
  if (perPixel > 0 && width > (LLONG_MAX - 7) / perPixel) PDERaise(PDEErrLimit);
  // Each row is padded to a whole byte: 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes, and 5
  // pixels of 3 components at 8 bits give (120 + 7) / 8 = 15.
  const long long row = (perPixel * width + 7) / 8;
  // Dividing the limit by the height tests the product without computing it. What passes is at
  // most PDEImageMaxDataLength, and a height of 0 gives a length of 0.
  if (height > 0 && row > PDEImageMaxDataLength / height) PDERaise(PDEErrLimit);
  return (QSInt32)(row * height);
}

QSInt32 PDEImageRecDecodedLength(const PDEImageRec *r) {
  if (!(r->flags & kPDEImageXObject)) {
    PDEImageAttrs a;
    PDEImageRecGetAttrs(r, &a);
    const bool mask = (a.flags & kPDEImageIsMask) != 0;
    return PDEImageDecodedLength(CompsOf(r->space, mask), MaskBits(mask, a.bitsPerComponent), a.width, a.height);
  }
  // An XObject's own dictionary says, whatever colour the element was given.
  const LymObj dict = r->object;
  QSInt32 comps = 1;
  const bool mask = PDEImageIsTrue(PDEImageDictValue(dict, Key(PCAtomImageMask), Key(PCAtomIM)));
  if (!mask) {
    LymObj cs = PDEImageDictValue(dict, PDEImageAtom("CS"), Key(PCAtomColorSpace));
    if (IsNull(cs)) PDERaise(PDEErrBadImage);
    PDEColorSpace space = PDEColorSpaceCreateFromLymObj(&cs);
    // The space made here is released on both paths: by the second block if the count raises, and
    // by the line after it otherwise.
    PDEDuring([&] { comps = PDEColorSpaceGetNumComps(space); }, [&] { PDERelease(space); });
    PDERelease(space);
  }
  // A missing width or height reads as 0 and makes the length 0 rather than an error. A mask
  // without a bit depth is taken as 1 bit.
  return PDEImageDecodedLength(
      comps, MaskBits(mask, IntOf(PDEImageDictValue(dict, Key(PCAtomBitsPerComponent), Key(PCAtomBPC)))),
      IntOf(PDEImageDictValue(dict, Key(PCAtomWidth), Key(PCAtomW))),
      IntOf(PDEImageDictValue(dict, Key(PCAtomHeight), Key(PCAtomH))));
}

void PDEImageRecGetAttrs(const PDEImageRec *r, PDEImageAttrs *a) {
  // A stored attribute record wins over the dictionary and is handed out whole, without being
  // checked against it.
  if (r->attrs) {
    *a = *r->attrs;
    return;
  }
  std::memset(a, 0, sizeof *a);
  const LymObj dict = r->object;
  if (r->flags & kPDEImageXObject) a->flags |= kPDEImageIsLymObj;
  const bool mask = PDEImageIsTrue(PDEImageDictValue(dict, Key(PCAtomImageMask), Key(PCAtomIM)));
  if (mask) {
    a->flags |= kPDEImageIsMask;
  } else if (r->space && PDEColorSpaceGetName(r->space) == Key(PCAtomIndexed)) {
    a->flags |= kPDEImageIsIndexed;
  }
  if (PDEImageIsTrue(PDEImageDictValue(dict, Key(PCAtomInterpolate), Key(PCAtomI)))) a->flags |= kPDEImageInterpolate;
  a->width = IntOf(PDEImageDictValue(dict, Key(PCAtomWidth), Key(PCAtomW)));
  a->height = IntOf(PDEImageDictValue(dict, Key(PCAtomHeight), Key(PCAtomH)));
  a->bitsPerComponent = IntOf(PDEImageDictValue(dict, Key(PCAtomBitsPerComponent), Key(PCAtomBPC)));
  const LymObj decode = PDEImageDictValue(dict, Key(PCAtomDecode), Key(PCAtomD));
  // Anything but an array leaves the Decode flag clear and the values zero from the memset.
  if (TypeOf(decode) != LymTypeArray) return;
  a->flags |= kPDEImageHaveDecode;
  // Two values a component, as many as the record and the array hold.
  QSInt32 count = PC_LYM(LymArrayGetLength)(decode);
  // Without a mask or a colour space the number of components is unknown, so just the array's
  // length and the cap of eight apply.
  if (mask || r->space) {
    const QSInt32 wanted = 2 * CompsOf(r->space, mask);
    if (wanted < count) count = wanted;
  }
  if (count > 8) count = 8;
  for (QSInt32 i = 0; i < count; ++i) a->decode[i] = PC_LYM(LymFixedGetValue)(PC_LYM(LymArrayGetElem)(decode, i));
}

LymObj PDEImageInDoc(PDEObject image, LymDoc doc) {
  const PDEImageRec *r = PDEImageCheck(image);
  if (!(r->flags & kPDEImageXObject)) return InlineInDoc(image, doc);
  // An image already in `doc` gives its own stream, not a copy, so changes made through the result
  // reach the image too.
  if (PC_LYM(LymObjGetDoc)(r->object) == doc) return r->object;
  // The copy carries the whole dictionary, Decode and ColorSpace deep.
  return PDECopyLymObjShallow(doc, r->object, 1);
}

void QSCALL PDEImageGetAttrs(PDEImage image, void *buffer, QSInt32 size) {
  const PDEImageRec *r = PDEImageCheck(image);
  if (size < 0 || (!buffer && size > 0)) PDERaise(PDEErrBadParm);
  PDEImageAttrs a;
  PDEImageRecGetAttrs(r, &a);
  // The caller's size decides how much is copied: a smaller buffer gets the leading bytes of the
  // record, a larger one gets the whole record and zeros after it.
  const size_t n = (size_t)size < sizeof a ? (size_t)size : sizeof a;
  if (n) std::memcpy(buffer, &a, n);
  if ((size_t)size > n) std::memset(static_cast<char *>(buffer) + n, 0, (size_t)size - n);
}

QSInt32 QSCALL PDEImageGetDataLen(PDEImage image) { return PDEImageRecDecodedLength(PDEImageCheck(image)); }

void QSCALL PDEImageGetData(PDEImage image, QSUns32, void *buffer) {
  const PDEImageRec *r = PDEImageCheck(image);
  if (!buffer) PDERaise(PDEErrBadParm);
  if (r->flags & kPDEImageXObject) {
    const QSInt32 length = PDEImageRecDecodedLength(r);
    StreamCloser data{PC_LYM(LymStreamOpenData)(r->object, 2)};
    // The buffer may already be partly written when this raises. Bytes beyond the computed length
    // are not read.
    if (ReadUpTo(data.stream, buffer, length) < length) PDERaise(PDEErrShortImageData);
    return;
  }
  if (!r->data) PDERaise(PDEErrBadParm);
  const QSInt32 length = (r->flags & kPDEImageDataEncoded) ? r->encodedLength : PDEImageRecDecodedLength(r);
  if (length > r->dataLength) PDERaise(PDEErrShortImageData);
  std::memcpy(buffer, r->data, (size_t)length);
}

QSStream QSCALL PDEImageGetDataStm(PDEImage image, QSUns32 flags) {
  const PDEImageRec *r = PDEImageCheck(image);
  if (!(r->flags & kPDEImageXObject)) PDERaise(PDEErrBadParm);
  // Mode 1 gives the stored bytes and mode 2, which PDEImageGetData also uses, the decoded ones.
  // The caller receives an open stream and has to close it.
  return PC_LYM(LymStreamOpenData)(r->object, (flags & kPDEImageRawData) ? 1 : 2);
}

QSInt32 QSCALL PDEImageGetFilterArray(PDEImage image, PDEFilterArray *list) {
  const PDEImageRec *r = PDEImageCheck(image);
  // An image with a stored attribute record takes its filters from the record as well; the
  // dictionary is consulted just for the rest.
  if (r->attrs) {
    const QSInt32 n = r->filters ? r->filters->numFilters : 0;
    if (list) {
      if (n > 0) {
        // The caller's list must have room for PDEFilterArraySize(n) bytes, which it learns by
        // calling with a null list first. The parameter objects are shared, not copied.
        std::memcpy(list, r->filters, PDEFilterArraySize(n));
      } else {
        list->numFilters = 0;
      }
    }
    return n;
  }
  const LymObj filter = PC_LYM(LymDictGetValue)(r->object, Key(PCAtomFilter));
  const LymObjType type = TypeOf(filter);
  const QSInt32 n = type == LymTypeName ? 1 : type == LymTypeArray ? PC_LYM(LymArrayGetLength)(filter) : 0;
  if (!list) return n;
  // Clearing the list leaves encodeParms zero, as the dictionary has no source for them.
  std::memset(list, 0, PDEFilterArraySize(n));
  const LymObj parms = PC_LYM(LymDictGetValue)(r->object, Key(PCAtomDecodeParms));
  const bool parmsArray = TypeOf(parms) == LymTypeArray;
  for (QSInt32 i = 0; i < n; ++i) {
    PDEFilterSpec &f = list->spec[i];
    f.filterName = PC_LYM(LymNameGetAtom)(type == LymTypeName ? filter : PC_LYM(LymArrayGetElem)(filter, i));
    // A one-filter array may come with its parameters bare or in an array.
    if (parmsArray && type == LymTypeArray) {
      f.decodeParms = PC_LYM(LymArrayGetElem)(parms, i);
    } else if (n == 1) {
      // With several filters and parameters that are not an array there is no telling which filter
      // they belong to, so decodeParms stays zero.
      f.decodeParms = parms;
    }
  }
  list->numFilters = n;
  return n;
}

void QSCALL PDEImageSetData(PDEImage image, QSUns32 flags, const void *data, QSInt32 encodedLength) {
  PDEImageRec *r = PDEImageCheck(image);
  const bool encoded = (flags & kPDEImageEncodedData) != 0;
  // For raw data the caller's encodedLength is ignored: the attributes decide how many bytes are
  // read from `data`.
  const QSInt32 length = encoded ? encodedLength : PDEImageRecDecodedLength(r);
  if (length < 0 || (!data && length > 0)) PDERaise(PDEErrBadParm);
  if (r->flags & kPDEImageXObject) {
    static const unsigned char kNone = 0;
    StreamCloser source{PC_SUPPORT(MemStreamOpen, QSMemStreamOpen)(data ? data : &kNone, length)};
    // The null filter list tells PDEImageSetDataStm to keep the filters the stream already has.
    PDEImageSetDataStm(image, flags, nullptr, source.stream);
    return;
  }
  void *copy = nullptr;
  if (length > 0) {
    // The copy is made before the old block is freed, so a failed allocation leaves the image
    // unchanged and `data` may even point into the old block.
    copy = PDEMemAlloc((QSUns32)length);
    std::memcpy(copy, data, (size_t)length);
  }
  PDEMemFree(r->data);
  r->data = copy;
  r->dataLength = length;
  r->encodedLength = encoded ? length : 0;
  r->flags = encoded ? (r->flags | kPDEImageDataEncoded) : (r->flags & ~(QSUns32)kPDEImageDataEncoded);
}

void QSCALL PDEImageSetDataStm(PDEImage image, QSUns32 flags, const PDEFilterArray *filters, QSStream source) {
  PDEImageRec *r = PDEImageCheck(image);
  if (!(r->flags & kPDEImageXObject) || !source || (filters && filters->numFilters < 0)) PDERaise(PDEErrBadParm);
  const LymObj old = r->object;
  const LymDoc doc = PC_LYM(LymObjGetDoc)(old);
  // The image keeps the rest of its dictionary; what says how the data are
  // stored comes new.
  LymObj attrs = PDECopyLymObjLinked(doc, PC_LYM(LymStreamGetDict)(old), 0);
  LymObj encodeParms = Null();
  PDEDuring(
      [&] {
        // The old keys go first because PutFilters writes DecodeParms just when a filter has some;
        // a leftover entry would otherwise describe the wrong filters.
        for (const char *key : {"Length", "Filter", "DecodeParms", "F", "FFilter", "FDecodeParms", "DL"})
          PC_LYM(LymDictRemoveKey)(attrs, PDEImageAtom(key));
        const LymObj oldFilter = PC_LYM(LymDictGetValue)(old, Key(PCAtomFilter));
        if (filters) {
          PutFilters(doc, attrs, filters, &encodeParms);
        } else if (!IsNull(oldFilter)) {
          PC_LYM(LymDictPutValue)(attrs, Key(PCAtomFilter), PDECopyLymObjShallow(doc, oldFilter, 0));
          const LymObj oldParms = PC_LYM(LymDictGetValue)(old, Key(PCAtomDecodeParms));
          if (!IsNull(oldParms)) {
            // The parameters are copied twice, once for the dictionary and once as the encode
            // parameters, so the two do not share one direct object.
            PC_LYM(LymDictPutValue)(attrs, Key(PCAtomDecodeParms), PDECopyLymObjLinked(doc, oldParms, 0));
            encodeParms = PDECopyLymObjLinked(doc, oldParms, 0);
          }
        }
      },
      [&] {
        Discard(attrs);
        Discard(encodeParms);
      });
  LymObj made = Null();
  PDEDuring(
      [&] { made = PC_LYM(LymStreamNew)(doc, 1, source, -1, !(flags & kPDEImageEncodedData), attrs, encodeParms, -1); },
      [&] {
        Discard(attrs);
        Discard(encodeParms);
      });
  // The image changes over once the new stream exists; a raise before this line leaves it on the
  // old one. The old stream is not destroyed here.
  r->object = made;
}
