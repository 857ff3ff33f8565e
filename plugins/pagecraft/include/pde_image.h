// Image elements: an image XObject drawn by Do, an inline image read from
// a content (its dictionary and its decoded data), or an inline image built
// from an attribute record, a filter list and data. Built images whose
// attributes say XObject also hold a stream in the scratch document.
#ifndef PDE_IMAGE_H
#define PDE_IMAGE_H

#include <stddef.h>

#include "lym_obj.h"
#include "pde_element.h"
#include "pde_gstate.h"
#include "pde_object.h"
#include "qs_fixed.h"
#include "qs_stream.h"

// Flags of PDEImageAttrs.
enum PDEImageAttrFlag {
  kPDEImageIsLymObj = 0x1,  // the image is (to become) an XObject
  kPDEImageIsMask = 0x2,    // a stencil mask
  kPDEImageInterpolate = 0x4,
  kPDEImageHaveDecode = 0x8,  // decode holds 2 values per component
  kPDEImageIsIndexed = 0x10
};

// Copied in and out by size (48 bytes).
typedef struct PDEImageAttrs {
  QSUns32 flags;
  QSInt32 width;
  QSInt32 height;
  QSInt32 bitsPerComponent;
  QSFixed decode[8];  // unused values 0
} PDEImageAttrs;

typedef struct PDEFilterSpec {
  LymObj decodeParms;  // the null object for none
  LymObj encodeParms;  // the null object for none
  QSAtom filterName;
} PDEFilterSpec;

// A count and that many entries: 4 + 20 x count bytes.
typedef struct PDEFilterArray {
  QSInt32 numFilters;
  PDEFilterSpec spec[1];
} PDEFilterArray;

#define PDEFilterArraySize(count) (offsetof(PDEFilterArray, spec) + (size_t)(count) * sizeof(PDEFilterSpec))

// The colour of a stencil mask: a PDEColorSpec after its colour space.
typedef struct PDEColorValue {
  QSFixed value[8];
  PDEPattern pattern;  // or null
} PDEColorValue;

#ifdef __cplusplus
static_assert(sizeof(PDEImageAttrs) == 48, "PDEImageAttrs: 48 bytes");
static_assert(sizeof(PDEFilterSpec) == 20 && offsetof(PDEFilterArray, spec) == 4, "PDEFilterArray: 4 + 20 x count");
static_assert(offsetof(PDEColorSpec, pattern) - offsetof(PDEColorSpec, value) == offsetof(PDEColorValue, pattern),
              "PDEColorValue overlays the value and pattern of a PDEColorSpec");
#endif

// Flag of the data calls: the bytes are encoded through the image's filters.
#define kPDEImageEncodedData 0x1u
// Flag of PDEImageGetDataStm: the stream's data only decrypted, not decoded.
#define kPDEImageRawData 0x1u

// What an image element holds.
enum PDEImageRecFlag {
  kPDEImageDataEncoded = 0x1,  // the stored inline data are encoded
  kPDEImageXObject = 0x2,      // `object` is the image's stream
  kPDEImageParsed = 0x4        // `object` is the inline dictionary
};

typedef struct PDEImageRec {
  PDEElementRec elem;
  const PDEImageAttrs *attrs;     // a shared block; built images only
  const PDEFilterArray *filters;  // a shared block or null; built images only
  PDEColorSpace space;            // counted reference, or null
  PDEColorValue color;            // the pattern a counted reference
  LymObj object;                  // the stream, or the inline dictionary
  QSUns32 flags;                  // PDEImageRecFlag
  QSInt32 encodedLength;          // of encoded inline data
  void *data;                     // owned inline data, or null
  QSInt32 dataLength;             // bytes held at data
} PDEImageRec;

// Images past this many decoded bytes are refused (PDEErrLimit).
#define PDEImageMaxDataLength 0x7FFFFFFF

// The decoded length of width x height samples of `comps` components of
// `bits` bits each, computed in 64 bits: a negative value raises
// PDErrContentBadImage, a length past PDEImageMaxDataLength PDEErrLimit.
QSInt32 PDEImageDecodedLength(QSInt32 comps, QSInt32 bits, QSInt32 width, QSInt32 height);

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftRead".
void QSCALL PDEImageGetAttrs(PDEImage image, void *buffer, QSInt32 size);
PDEColorSpace QSCALL PDEImageGetColorSpace(PDEImage image);  // not acquired; null for a mask
QSBool QSCALL PDEImageIsLymObj(PDEImage image);
QSBool QSCALL PDEImageDataIsEncoded(PDEImage image, QSInt32 *encodedLength);
// The buffer takes the encoded length when the stored data are encoded,
// else the decoded length.
void QSCALL PDEImageGetData(PDEImage image, QSUns32 flags, void *buffer);
// The caller closes the stream.
QSStream QSCALL PDEImageGetDataStm(PDEImage image, QSUns32 flags);
QSInt32 QSCALL PDEImageGetDataLen(PDEImage image);
// Answers the number of filters; fills the list when given (room for that
// many entries).
QSInt32 QSCALL PDEImageGetFilterArray(PDEImage image, PDEFilterArray *filters);
void QSCALL PDEImageGetLymObj(PDEImage image, LymObj *object);

// Served through "PageCraftWrite".
void QSCALL PDEImageSetData(PDEImage image, QSUns32 flags, const void *data, QSInt32 encodedLength);
// The source is read from where it stands to its end; the caller closes it.
void QSCALL PDEImageSetDataStm(PDEImage image, QSUns32 flags, const PDEFilterArray *filters, QSStream source);
// `dataLength` bytes at data are the caller's: encoded data are taken
// whole, decoded data must hold the decoded length (fewer raise
// PDErrContentShortImageData).
PDEImage QSCALL PDEImageCreate(const void *attrs, QSInt32 attrsSize, const QSFixedMatrix *matrix, QSUns32 flags,
                               PDEColorSpace space, const PDEColorValue *color, const PDEFilterArray *filters,
                               QSStream source, const void *data, QSInt32 dataLength);
PDEImage QSCALL PDEImageCreateFromLymObj(const LymObj *stream, const QSFixedMatrix *matrix, PDEColorSpace space,
                                         const PDEColorValue *color);

#ifdef __cplusplus
}
#endif

// An inline image read from a content: its dictionary, and exactly the
// decoded length of data (else 0x40000003).
PDEImage PDEImageCreateInline(const LymObj *dict, const QSFixedMatrix *matrix, PDEColorSpace space,
                              const PDEColorValue *color, const void *data, QSInt32 length);

#endif
