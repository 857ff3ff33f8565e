// A content written out as a new content stream and the Resources
// dictionary it needs, with the form XObjects it draws written again.
#ifndef PDE_TOSTREAM_H
#define PDE_TOSTREAM_H

#include "lym_obj.h"
#include "pde_image.h"
#include "pde_object.h"
#include "qs_types.h"

// Flags of PDEContentToLymObj.
enum PDEContentToLymObjFlag {
  kPDEContentToForm = 0x02,             // the stream is a form XObject
  kPDEContentToCharProc = 0x04,         // the stream is a glyph procedure (d0/d1 first)
  kPDEContentDoNotResolveForms = 0x10,  // form XObjects are left as they are
  kPDEContentDefaultSpaces = 0x40       // CalRGB and CalGray named DefaultRGB and DefaultGray
};

// Forms nested deeper than this while being written again raise PDEErrLimit.
#define PDEContentMaxFormDepth 32

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftWrite". attrs null: the content's own record.
// A form that draws itself, directly or through others, raises 0x40000003.
void QSCALL PDEContentToLymObj(PDEContent content, QSUns32 flags, void *attrs, QSInt32 size, LymDoc doc,
                               const PDEFilterArray *filters, LymObj *outStream, LymObj *outResources);

#ifdef __cplusplus
}
#endif

#endif
