// Image elements: the record, its three constructors, and the procedures
// of the kind (destroy, copy, matrix, resources).
#include "pde_image.h"

#include <cstring>

#include "pagecraft.h"
#include "pc_host.h"
#include "pde_clip.h"
#include "pde_colorspace.h"
#include "pde_content.h"
#include "pde_image_priv.h"

namespace {

// The flag of PDEElementCopy that shares the clip.
constexpr QSUns32 kCopyShareClip = 2;

PDEImageRec *Rec(PDEObject o) { return reinterpret_cast<PDEImageRec *>(o); }

void Destroy(PDEObject o) {
  PDEImageRec *r = Rec(o);
  // The data block belongs to this image alone, whereas attributes and filters are shared blocks
  // that other images may still use.
  PDEMemFree(r->data);
  r->data = nullptr;
  if (const PDEImageAttrs *attrs = r->attrs) {
    r->attrs = nullptr;
    PDESharedRelease(attrs, sizeof *attrs);
  }
  if (const PDEFilterArray *filters = r->filters) {
    r->filters = nullptr;
    // The size must equal the one interned in PDEImageCreate, because the shared block is looked
    // up by length and contents.
    PDESharedRelease(filters, (QSInt32)PDEFilterArraySize(filters->numFilters));
  }
  PDEColorSpace space = r->space;
  PDEPattern pattern = r->color.pattern;
  // The fields are cleared before the releases, so the record does not point at objects that may
  // be gone while other destroy procedures run.
  r->space = r->color.pattern = nullptr;
  PDERelease(space);
  PDERelease(pattern);
  PDEElementFree(o);
}

LymObj GetLymObj(PDEObject o) { return Rec(o)->object; }

QSBool Dump(PDEObject, QSInt32, PDEObjectDumpProc, void *) { return true; }

// The unit square through the matrix.
void SetBox(PDEImageRec *r) {
  const QSFixedRect unit = {0, QSFixedOne, QSFixedOne, 0};
  QSFixedPoint p[4];
  PDERectToPoints(&unit, p);
  PDEMatrixTransformPoints(&r->elem.matrix, p);
  // Starts from a real corner, not from zero, which would stretch the box to the origin. All four
  // corners count because the matrix may rotate or flip: a = 0, b = 100, c = -50, d = 0, h = 200,
  // v = 300 gives left 150, right 200, bottom 300, top 400.
  QSFixedRect box = {p[0].h, p[0].v, p[0].h, p[0].v};
  for (const QSFixedPoint &q : p) {
    if (q.h < box.left) box.left = q.h;
    if (q.h > box.right) box.right = q.h;
    if (q.v > box.top) box.top = q.v;
    if (q.v < box.bottom) box.bottom = q.v;
  }
  r->elem.bbox = box;
}

void SetMatrix(PDEObject o, const QSFixedMatrix *matrix) {
  Rec(o)->elem.matrix = *matrix;
  SetBox(Rec(o));
}

// Declared ahead because the table below needs them, while Copy itself depends on constructors
// that use the table.
PDEObject Copy(PDEObject o, QSUns32 flags);
QSBool EnumResources(PDEObject o, PDEEnumResourcesProc proc, void *clientData);

const PDEObjectProcs kImageProcs = {Destroy, GetLymObj, PDEImageInDoc, Dump, SetMatrix, Copy, EnumResources, nullptr};

// A new image with the matrix and its box; the caller fills the rest
// under a frame that releases it.
PDEImageRec *NewImage(const QSFixedMatrix *matrix) {
  PDEImageRec *r = Rec(PDEObjectNew(kPDEImage, sizeof(PDEImageRec), &kImageProcs));
  // An image built from attributes has no Lym object of its own, and GetLymObj then returns this
  // null object.
  r->object = PC_LYM(LymObjGetNull)();
  r->elem.matrix = *matrix;
  SetBox(r);
  return r;
}

// Builds an image under a frame: a failure releases it and raises again.
template <class Fill>
PDEImage Build(const QSFixedMatrix *matrix, Fill &&fill) {
  PDEImageRec *r = NewImage(matrix);
  // The fill step must store a reference in the record only once it is held, because Destroy gives
  // back whatever it finds there.
  PDEDuring([&] { fill(r); }, [&] { PDERelease(&r->elem.head); });
  return &r->elem.head;
}

void HoldSpace(PDEImageRec *r, PDEColorSpace space) {
  if (PDEObjectValidate(space) != kPDEColorSpace) PDERaise(PDEErrBadParm);
  // Acquired before it is stored, so a failure here leaves no reference in the record that the
  // image does not own.
  PDEAcquire(space);
  r->space = space;
}

void HoldColor(PDEImageRec *r, const PDEColorValue *color) {
  if (!color) return;
  // The pattern is the part of the colour that Destroy releases, so it needs a reference of its
  // own. A null colour leaves the record's colour untouched.
  if (color->pattern) PDEAcquire(color->pattern);
  r->color = *color;
}

// The colour space a dictionary names (CS, then ColorSpace); null when
// it names none.
PDEColorSpace SpaceOfDict(LymObj dict) {
  LymObj cs = PC_LYM(LymDictGetValue)(dict, PDEImageAtom("CS"));
  if (PC_LYM(LymObjGetType)(cs) == LymTypeNull) cs = PC_LYM(LymDictGetValue)(dict, gPCAtoms[PCAtomColorSpace]);
  if (PC_LYM(LymObjGetType)(cs) == LymTypeNull) return nullptr;
  // The caller stores this new object without acquiring it, so the image takes over the creation
  // reference.
  return PDEColorSpaceCreateFromLymObj(&cs);
}

// Copies `length` bytes into the image's own block.
void HoldData(PDEImageRec *r, const void *data, QSInt32 length) {
  if (length <= 0) return;
  r->data = PDEMemAlloc((QSUns32)length);
  std::memcpy(r->data, data, (size_t)length);
  r->dataLength = length;
}

// Reads exactly `length` bytes of the source into the image's own block.
void ReadData(PDEImageRec *r, QSStream source, QSInt32 length) {
  if (length <= 0) return;
  r->data = PDEMemAlloc((QSUns32)length);
  QSInt32 got = 0;
  // A read may deliver less than was asked for: 1000 bytes may come as 600 and then 400. The loop
  // ends early at the end of the data or on an error.
  while (got < length) {
    const QSInt32 n = PC_SUPPORT(StreamRead, QSStreamRead)(static_cast<char *>(r->data) + got, 1, length - got, source);
    if (n <= 0) break;
    got += n;
  }
  // The partly filled block is already in the record, so the frame around the fill step frees it.
  if (got < length) PDERaise(PDEErrShortImageData);
  r->dataLength = length;
}

PDEObject Copy(PDEObject o, QSUns32 flags) {
  const PDEImageRec *from = Rec(o);
  const QSFixedMatrix *m = &from->elem.matrix;
  PDEImage copy;
  // Tested first, so an image built from attributes and then turned into a stream is also copied
  // by way of its stream, with no copy of its attributes, filters or data block.
  if (from->flags & kPDEImageXObject) {
    copy = PDEImageCreateFromLymObj(&from->object, m, from->space, &from->color);
  } else if (from->flags & kPDEImageParsed) {
    // The data may have been replaced by encoded data since it was read.
    copy = Build(m, [&](PDEImageRec *r) {
      // Filled by hand rather than through PDEImageCreateInline, which insists on the decoded
      // length and would refuse encoded data of another size.
      r->object = from->object;
      r->flags = from->flags;
      r->encodedLength = from->encodedLength;
      if (from->space) HoldSpace(r, from->space);
      HoldColor(r, &from->color);
      HoldData(r, from->data, from->dataLength);
    });
  } else {
    // The flag has to be passed on; without it the constructor would measure encoded bytes against
    // the decoded length.
    const bool encoded = (from->flags & kPDEImageDataEncoded) != 0;
    copy = PDEImageCreate(from->attrs, sizeof(PDEImageAttrs), m, encoded ? kPDEImageEncodedData : 0, from->space,
                          &from->color, from->filters, nullptr, from->data, from->dataLength);
  }
  if ((flags & kCopyShareClip) && from->elem.clip) {
    // The copy refers to the same clip object and holds its own reference to it.
    PDEAcquire(from->elem.clip);
    Rec(copy)->elem.clip = from->elem.clip;
  }
  return copy;
}

bool IsDeviceFamily(QSAtom family) {
  // Device spaces are named directly in PDF and need no entry in a resource dictionary.
  return family == gPCAtoms[PCAtomDeviceRGB] || family == gPCAtoms[PCAtomDeviceGray] ||
         family == gPCAtoms[PCAtomDeviceCMYK];
}

QSBool EnumResources(PDEObject o, PDEEnumResourcesProc proc, void *clientData) {
  const PDEImageRec *r = Rec(o);
  if (r->elem.clip && !PDEClipEnumResources(r->elem.clip, proc, clientData)) return false;
  // An image that is or will be a stream is reported as a resource itself, and its colour space is
  // not reported separately.
  if ((r->flags & kPDEImageXObject) || (r->attrs && (r->attrs->flags & kPDEImageIsLymObj))) {
    if (!proc(o, o, clientData)) return false;
  } else if (r->space) {
    QSAtom family = PDEColorSpaceGetName(r->space);
    // An Indexed space is judged by its base: over DeviceRGB it is not reported, over ICCBased it
    // is. What is reported is the Indexed space, not the base.
    if (family == gPCAtoms[PCAtomIndexed]) family = PDEColorSpaceGetBase(r->space);
    if (!IsDeviceFamily(family) && !proc(r->space, o, clientData)) return false;
  }
  // Of the graphics state, the extended state alone is reported here, not the fill and stroke
  // colours.
  if (r->elem.gstate && r->elem.gstate->extGState) return proc(r->elem.gstate->extGState, o, clientData);
  return true;
}

}  // namespace

PDEImageRec *PDEImageCheck(PDEObject o) {
  if (PDEObjectValidate(o) != kPDEImage) PDERaise(PDEErrBadParm);
  return Rec(o);
}

QSAtom PDEImageAtom(const char *text) { return PC_CORE(AtomFromString, QSCoreAtomFromStringProc)(text); }

PDEImage QSCALL PDEImageCreateFromLymObj(const LymObj *stream, const QSFixedMatrix *matrix, PDEColorSpace space,
                                         const PDEColorValue *color) {
  if (!stream || !matrix || PC_LYM(LymObjGetType)(*stream) != LymTypeStream) PDERaise(PDEErrBadParm);
  return Build(matrix, [&](PDEImageRec *r) {
    r->object = *stream;
    r->flags = kPDEImageXObject;
    // The caller's space takes precedence and gets a new reference; otherwise the dictionary
    // decides, and the image may end up with no space.
    if (space) {
      HoldSpace(r, space);
    } else {
      r->space = SpaceOfDict(*stream);
    }
    HoldColor(r, color);
  });
}

PDEImage PDEImageCreateInline(const LymObj *dict, const QSFixedMatrix *matrix, PDEColorSpace space,
                              const PDEColorValue *color, const void *data, QSInt32 length) {
  if (!dict || !matrix || length < 0 || (!data && length > 0)) PDERaise(PDEErrBadParm);
  if (PC_LYM(LymObjGetType)(*dict) != LymTypeDict) PDERaise(PDEErrBadParm);
  return Build(matrix, [&](PDEImageRec *r) {
    r->object = *dict;
    r->flags = kPDEImageParsed;
    if (space) {
      HoldSpace(r, space);
    } else {
      r->space = SpaceOfDict(*dict);
    }
    HoldColor(r, color);
    // The expected length is worked out from the record, so the dictionary and space must already
    // be set. Checking before HoldData means that nothing is copied on a mismatch.
    if (length != PDEImageRecDecodedLength(r)) PDERaise(PDEErrBadParm);
    HoldData(r, data, length);
  });
}

PDEImage QSCALL PDEImageCreate(const void *attrs, QSInt32 attrsSize, const QSFixedMatrix *matrix, QSUns32 flags,
                               PDEColorSpace space, const PDEColorValue *color, const PDEFilterArray *filters,
                               QSStream source, const void *data, QSInt32 dataLength) {
  if (!attrs || attrsSize < 0 || !matrix || !space || (data && dataLength < 0)) PDERaise(PDEErrBadParm);
  return Build(matrix, [&](PDEImageRec *r) {
    PDEImageAttrs a = {};
    // Attributes shorter than the structure are filled up with zeros and longer ones are cut, so
    // the interned block has the full size that Destroy releases.
    std::memcpy(&a, attrs, (size_t)attrsSize < sizeof a ? (size_t)attrsSize : sizeof a);
    r->attrs = static_cast<const PDEImageAttrs *>(PDESharedIntern(&a, sizeof a));
    HoldSpace(r, space);
    // An empty filter array is treated like none, and the field stays null.
    if (filters && filters->numFilters > 0) {
      // A shared block holds at most 65,535 bytes.
      if (filters->numFilters > (QSInt32)((0xFFFF - PDEFilterArraySize(0)) / sizeof(PDEFilterSpec)))
        PDERaise(PDEErrLimit);
      const size_t size = PDEFilterArraySize(filters->numFilters);
      r->filters = static_cast<const PDEFilterArray *>(PDESharedIntern(filters, (QSInt32)size));
    }
    if (data && (flags & kPDEImageEncodedData)) {
      // Encoded data are the caller's length, whatever the attributes say.
      HoldData(r, data, dataLength);
      r->flags |= kPDEImageDataEncoded;
      r->encodedLength = dataLength;
    } else if (data) {
      const QSInt32 length = PDEImageRecDecodedLength(r);
      // Too little data is an error, but surplus is ignored: if the attributes call for 1000
      // bytes, 1200 are accepted and the first 1000 kept, while 900 raise.
      if (dataLength < length) PDERaise(PDEErrShortImageData);
      HoldData(r, data, length);
    } else if (source) {
      // The stream is read only when no data pointer was given. With neither, the image is created
      // without data.
      ReadData(r, source, PDEImageRecDecodedLength(r));
    }
    HoldColor(r, color);
    if (a.flags & kPDEImageIsLymObj) {
      // Comes last because the stream is made from this record, so attributes, space, filters,
      // data and colour have to be in place. The flag is set only after that has succeeded.
      r->object = PDEImageInDoc(&r->elem.head, PDEScratchDoc());
      r->flags |= kPDEImageXObject;
    }
  });
}

void QSCALL PDEImageGetLymObj(PDEImage image, LymObj *object) {
  const PDEImageRec *r = PDEImageCheck(image);
  if (!object) PDERaise(PDEErrBadParm);
  *object = r->object;
}

// False for an inline image, even though PDEImageGetLymObj returns its dictionary.
QSBool QSCALL PDEImageIsLymObj(PDEImage image) { return (PDEImageCheck(image)->flags & kPDEImageXObject) != 0; }

QSBool QSCALL PDEImageDataIsEncoded(PDEImage image, QSInt32 *encodedLength) {
  const PDEImageRec *r = PDEImageCheck(image);
  // Once an image counts as a stream the answer is false, even if it was created from encoded
  // data. The length is written only when the answer is true.
  if ((r->flags & kPDEImageXObject) || !(r->flags & kPDEImageDataEncoded)) return false;
  if (encodedLength) *encodedLength = r->encodedLength;
  return true;
}

PDEColorSpace QSCALL PDEImageGetColorSpace(PDEImage image) {
  const PDEImageRec *r = PDEImageCheck(image);
  bool mask;
  // Images made from a stream or an inline dictionary carry no attributes, so for them the
  // ImageMask entry decides.
  if (r->attrs) {
    mask = (r->attrs->flags & kPDEImageIsMask) != 0;
  } else {
    mask = PDEImageIsTrue(PC_LYM(LymDictGetValue)(r->object, gPCAtoms[PCAtomImageMask]));
  }
  // A mask reports no space even if the record holds one. The space is returned without a new
  // reference, so it remains the image's.
  return mask ? nullptr : r->space;
}
