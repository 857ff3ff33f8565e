// Internals of XObjects and images: the records that Do and BI make, the
// attribute reader, image drawing and the streamed image reader.
#ifndef IMAGE_PRIV_H
#define IMAGE_PRIV_H

#include "gport.h"
#include "pd_image.h"
#include "resource_cache_priv.h"

// The head every Do record starts with; forms and other kinds have no more.
struct PDXObjectHead {
  QSUns16 reserved;
  QSAtom kind;  // Image, Form, PS or the unknown subtype
  QSAtom name;  // resource name, 0 for inline images
  LymObj object;
  QSDevRect box;  // device box, empty until measured
};

// One image, inline or XObject.
struct PDImageRecord {
  PDXObjectHead head;
  QSInt16 width, height, bpc;
  QSAtom family;
  LymObj space, base;
  QSAtom intent;
  QSInt16 hasDecode;
  QSFixed decode[8];
  QSInt16 hival;
  const unsigned char *data;  // samples held in memory, or null
  QSInt32 storeHandle;        // samples in the machine's byte store, or -1
  const unsigned char *lookup;
  QSInt16 mask, interpolate;
  QSUns16 rowBytes;
  QSInt16 components, effective;
  QSUns32 length;
  QSUns16 lookupLength;
  // The space the lookup table's entries are in (the space itself without one).
  QSAtom baseFamily;
  QSInt16 baseComponents;
  QSInt16 spaceClass;  // of the base space: PDSpaceDevice or PDSpaceCIE
};

// Largest sizes a record holds; larger images are refused.
#define PDImageMaxSide 32767
#define PDImageMaxRowBytes 0xFFFF

// Fills rec (defaults first) from an image dictionary. With m, colour
// spaces go through its resources and defaults; without, through
// `resources`. Raises the image codes; *key names the entry that failed.
void PDImageReadAttributes(PDContentMachine m, LymObj dict, LymObj resources, bool inlineDict, PDImageRecord *rec,
                           const char **key);
// Puts the record's device box (the unit square under the CTM) in rec->head.box.
void PDImageMeasure(PDContentMachine m, PDXObjectHead *head);

// Draws the record through the machine's port. progressive: the image is
// the progressive stop element; an interruption then leaves a continuation
// and raises QSErrFileNotYet.
void PDImageDraw(PDContentMachine m, PDImageRecord *rec, QSInt32 contId, bool progressive);
// The replay action of BI.
void PDImageActInline(PDContentMachine m);
// Rewrites whole rows of samples in place by the record's Decode array.
void PDImageApplyDecode(const PDImageRecord *rec, unsigned char *samples, QSUns32 length);
// Samples of a record in memory (data or byte store), null when none.
const unsigned char *PDImageSamples(PDContentMachine m, const PDImageRecord *rec);
// Test hook: opens an image stream decoded (null restores the default).
typedef QSStream (*PDImageStreamOpener)(LymObj stream);
PDImageStreamOpener PDImageSetStreamOpener(PDImageStreamOpener opener);
// The image's data decoded (through the test hook when one is set).
QSStream PDImageOpenData(const PDImageRecord *rec);

// Frees an image reader (the continuation's clean-up).
void PDImageReaderClose(void *reader);

// The Do action.
void PDXObjectActDo(PDContentMachine m);
// The head of the record that the Do item at offset (as element procs get
// it) stands for; false when the record was not kept.
bool PDXObjectElementHead(PDContentMachine m, QSInt32 offset, PDXObjectHead *head);

#endif
