// Content elements for plug-ins: a page, form or glyph procedure run
// without a device, each path, inline image, XObject, q and Q handed to
// the caller's procedures with an element handle; and the resources of a
// page or form handed out as resource elements.
//
// Elements are host records valid only during the call that receives them.
// Caller records begin with their size in bytes and are read only as far
// as it covers (procedures past it count as null). A null procedure lets
// the enumeration go on; one that answers false stops it. Errors raise:
// QSErrBadParm for a buffer too small, QSErrFailed for an element of the
// wrong kind, PDErrContentNoFont for a font resource that cannot be found.
#ifndef PD_CONTENT_ELEMENTS_H
#define PD_CONTENT_ELEMENTS_H

#include "lym_obj.h"
#include "pd_page.h"
#include "qs_fixed.h"

// Element kinds.
enum {
  PDElementKindText = 0,
  PDElementKindPath = 1,
  PDElementKindXObject = 2,
  PDElementKindInlineImage = 3,
  PDElementKindGSave = 4,
  PDElementKindGRestore = 5,
  PDElementKindD0 = 6,
  PDElementKindD1 = 7,
  PDElementKindFont = 10,
  PDElementKindXObjectResource = 11,
  PDElementKindProcSet = 12,
  PDElementKindColorSpace = 13,
  PDElementKindCharProc = 14
};

typedef struct PDContentElementRec *PDContentElement;

typedef struct PDContentEnumProcs {
  QSUns32 size;
  QSBool(QSCALL *text)(PDContentElement element, void *clientData);
  QSBool(QSCALL *path)(PDContentElement element, void *clientData);
  QSBool(QSCALL *inlineImage)(PDContentElement element, void *clientData);
  QSBool(QSCALL *xobject)(const char *name, const QSFixedRect *box, void *clientData);
  QSBool(QSCALL *gsave)(void *clientData);
  QSBool(QSCALL *grestore)(void *clientData);
  QSBool(QSCALL *d0)(QSFixed wx, QSFixed wy, void *clientData);
  QSBool(QSCALL *d1)(const QSFixed *values, void *clientData);  // six values
  // A copy of the CTM (six 16.16 values), before the xobject procedure.
  QSBool(QSCALL *xobjectMatrix)(const QSFixed *ctm, void *clientData);
} PDContentEnumProcs;

typedef struct PDResourceEnumProcs {
  QSUns32 size;
  QSBool(QSCALL *font)(PDContentElement font, const char *name, void *clientData);
  QSBool(QSCALL *xobject)(PDContentElement xobject, const char *name, void *clientData);
  QSBool(QSCALL *procSet)(const char *name, void *clientData);
  QSBool(QSCALL *colorSpace)(const char *name, LymObj value, void *clientData);
} PDResourceEnumProcs;

// Points are two 16.16 values.
typedef struct PDPathSegmentProcs {
  QSUns32 size;
  QSBool(QSCALL *moveTo)(const QSFixed *p, void *clientData);
  QSBool(QSCALL *lineTo)(const QSFixed *p, void *clientData);
  QSBool(QSCALL *curveTo)(const QSFixed *c1, const QSFixed *c2, const QSFixed *end, void *clientData);
  QSBool(QSCALL *curveToV)(const QSFixed *c2, const QSFixed *end, void *clientData);
  QSBool(QSCALL *curveToY)(const QSFixed *c1, const QSFixed *end, void *clientData);
  QSBool(QSCALL *rect)(const QSFixed *origin, const QSFixed *size, void *clientData);
  QSBool(QSCALL *closePath)(void *clientData);
} PDPathSegmentProcs;

// The graphics state record of PDContentElementGetGState (128 bytes).
typedef struct PDElementGState {
  QSFixed ctm[6];
  QSFixed fill[4];
  QSFixed stroke[4];
  QSAtom fillFamily;
  QSAtom strokeFamily;
  QSFixed flatness;
  QSInt32 lineCap;
  QSFixed dashPhase;
  QSInt32 dashCount;
  QSFixed dash[10];
  QSInt32 lineJoin;
  QSFixed lineWidth;
  QSFixed miterLimit;
} PDElementGState;

// The image attribute record of the image accessors (72 bytes).
typedef struct PDElementImageAttrs {
  QSInt32 width;
  QSInt32 height;
  QSInt32 bitsPerComponent;
  QSInt16 imageMask;
  QSInt16 interpolate;
  QSInt16 hasDecode;
  QSInt16 spare;
  QSFixed decode[8];
  QSAtom family;
  QSInt16 indexed;
  QSInt32 highIndex;
  LymObj space;
  QSInt32 dataLength;
} PDElementImageAttrs;

// The text state record of PDTextElementGetTextState (56 bytes on 32-bit
// Windows); the leading is the negated TL value, as the state keeps it. The
// font element is valid while the text procedure runs.
typedef struct PDElementTextState {
  PDContentElement font;
  QSFixed charSpacing;
  QSFixed wordSpacing;
  QSFixed horizScale;  // 1.0 = 100%
  QSFixed leading;
  QSFixed rise;
  QSFixed fontSize;
  QSInt32 renderMode;
  QSFixed lineMatrix[6];
} PDElementTextState;

// One string of a text element: its bytes as stored, and the adjustment in
// force (text space, from the TJ numbers before it).
typedef QSBool(QSCALL *PDTextStringProc)(PDContentElement font, const char *bytes, QSInt32 length, QSFixed adjustment,
                                         void *clientData);
typedef QSBool(QSCALL *PDXObjectDataProc)(const void *data, QSInt32 count, void *clientData);
typedef QSBool(QSCALL *PDXObjectFilterProc)(const char *name, LymObj parms, void *clientData);
typedef QSBool(QSCALL *PDCharProcEnumProc)(const char *glyphName, PDContentElement charProc, void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

QSBool QSCALL PDPageEnumResources(PDPage page, const PDResourceEnumProcs *procs, void *clientData);
QSBool QSCALL PDPageEnumContents(PDPage page, const PDContentEnumProcs *procs, void *clientData);
// Kinds 0, 1 and 3; other kinds answer the empty rectangle.
void QSCALL PDContentElementGetBBox(PDContentElement element, QSFixedRect *box);
void QSCALL PDContentElementGetMatrix(PDContentElement element, QSFixedMatrix *matrix);
void QSCALL PDContentElementGetGState(PDContentElement element, void *buffer, QSInt32 length);
void QSCALL PDTextElementEnumStrings(PDContentElement element, PDTextStringProc proc, void *clientData);
// Writes as much of the record as the length covers; it must cover the
// render mode.
void QSCALL PDTextElementGetTextState(PDContentElement element, void *buffer, QSInt32 length);
void QSCALL PDPathElementEnumSegments(PDContentElement element, const PDPathSegmentProcs *procs, void *clientData);
// 0x01 close, 0x02 stroke, 0x04 fill, 0x08 even-odd fill, 0x10 clip, 0x20 even-odd clip.
QSInt32 QSCALL PDPathElementGetPaintOp(PDContentElement element);
void QSCALL PDImageElementGetAttrs(PDContentElement element, void *buffer, QSInt32 length);
void QSCALL PDImageElementGetData(PDContentElement element, void *buffer, QSInt32 length);
void QSCALL PDImageElementGetColorTable(PDContentElement element, void *buffer, QSInt32 length);
QSAtom QSCALL PDXObjectGetSubtype(PDContentElement element);
LymObj QSCALL PDXObjectGetLymObj(PDContentElement element);
QSInt32 QSCALL PDXObjectGetDataLength(PDContentElement element);
void QSCALL PDXObjectGetData(PDContentElement element, PDXObjectDataProc proc, void *clientData);
void QSCALL PDXObjectEnumFilters(PDContentElement element, PDXObjectFilterProc proc, void *clientData);
void QSCALL PDImageXObjectGetAttrs(PDContentElement element, void *buffer, QSInt32 length);
void QSCALL PDImageXObjectGetColorTable(PDContentElement element, void *buffer, QSInt32 length);
QSInt32 QSCALL PDFormXObjectGetFormType(PDContentElement element);
void QSCALL PDFormXObjectGetBBox(PDContentElement element, QSFixedRect *box);
void QSCALL PDFormXObjectGetMatrix(PDContentElement element, QSFixedMatrix *matrix);
LymObj QSCALL PDFormXObjectGetXUID(PDContentElement element);
void QSCALL PDFormXObjectEnumResources(PDContentElement element, const PDResourceEnumProcs *procs, void *clientData);
void QSCALL PDFormXObjectEnumContents(PDContentElement element, const PDContentEnumProcs *procs, void *clientData);
void QSCALL PDType3FontEnumCharProcs(PDContentElement font, PDCharProcEnumProc proc, void *clientData);
void QSCALL PDCharProcEnumContents(PDContentElement element, const PDContentEnumProcs *procs, void *clientData);
LymObj QSCALL PDCharProcGetLymObj(PDContentElement element);

#ifdef __cplusplus
}
#endif

#endif
