// View destinations ([page /Fit ...] arrays), named destinations through
// the catalog's Dests dictionary and the Names tree, and the name-tree
// lookup.
#ifndef PD_DEST_H
#define PD_DEST_H

#include "qs_error.h"
#include "lym_obj.h"
#include "pd_page.h"
#include "qs_fixed.h"

typedef LymObj PDViewDestination;

// A coordinate or zoom that the destination does not give.
#define PDDestUnspecified ((QSFixed)0x80000000)

// Fit-type atoms.
enum { PDFitXYZ = 88, PDFitFit = 89, PDFitH = 90, PDFitV = 91, PDFitR = 92, PDFitB = 93, PDFitBH = 94, PDFitBV = 95 };

#ifdef __cplusplus
extern "C" {
#endif

// Needs the right to modify the document. A page of another document is
// named by its number. The last argument is not used.
PDViewDestination QSCALL PDViewDestCreate(PDDoc doc, PDPage page, QSAtom fitType, const QSFixedRect *rect, QSFixed zoom,
                                          QSInt32 unused);
void QSCALL PDViewDestDestroy(PDViewDestination dest);
// An array whose element 0 is a dictionary or an integer.
QSInt16 QSCALL PDViewDestIsValid(LymObj obj);
// Each output may be null. Raises PDErrBadDest when the destination is not
// an array.
void QSCALL PDViewDestGetAttr(PDViewDestination dest, QSInt32 *pageNum, QSAtom *fitType, QSFixedRect *rect,
                              QSFixed *zoom);
PDViewDestination QSCALL PDViewDestFromLymObjOrNull(LymObj obj);
PDViewDestination QSCALL PDViewDestFromLymObj(LymObj obj);
// -1 when the page is not one of the document's.
QSInt32 PDViewDestGetPageNum(PDViewDestination dest, PDDoc doc);
QSAtom PDViewDestGetFitType(PDViewDestination dest);

// One step: a name through Dests, a string through the Names tree; a
// dictionary found gives its D. Other values come back unchanged.
LymObj QSCALL PDDocResolveNamedDest(LymObj value, PDDoc doc);
// Resolves names until a valid destination array comes; a chain that
// loops, runs longer than a few dozen steps or ends elsewhere raises
// PDErrBadDest.
PDViewDestination PDDocResolveDest(LymObj value, PDDoc doc);
// The value under the key, or null. A cyclic or absurdly deep tree raises
// PDErrBadDest; malformed nodes raise the object layer's type errors.
LymObj QSCALL PDNameTreeLookup(LymObj root, const char *key, QSInt32 length);

#ifdef __cplusplus
}
#endif

#endif
