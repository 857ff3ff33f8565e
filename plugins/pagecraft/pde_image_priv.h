// What the image element's files share.
#ifndef PDE_IMAGE_PRIV_H
#define PDE_IMAGE_PRIV_H

#include "pde_image.h"

// The record of an image element; raises 0x40000003 for anything else.
PDEImageRec *PDEImageCheck(PDEObject object);
// The decoded length of the image's data (see PDEImageDecodedLength).
QSInt32 PDEImageRecDecodedLength(const PDEImageRec *image);
// The attribute record of any form of image.
void PDEImageRecGetAttrs(const PDEImageRec *image, PDEImageAttrs *attrs);
// The image as an image XObject of `doc`: its own stream (copied when it
// belongs to another document), or a new stream made from inline data.
LymObj PDEImageInDoc(PDEObject image, LymDoc doc);
// The key's value, or the abbreviation's when the key has none.
LymObj PDEImageDictValue(LymObj dict, QSAtom key, QSAtom abbreviation);
// True when the value is the boolean true.
bool PDEImageIsTrue(LymObj value);
// The atom of a name not among the shared ones.
QSAtom PDEImageAtom(const char *text);

#endif
