// Annotations: the page's Annots list and the accessors of annotation
// dictionaries (notes, links and any other subtype).
//
// Values read from files are taken as they come: a wrong type, a short
// Rect or colour array or a missing Subtype reads as the neutral value
// given with each reader. Changes need the document's right for the
// subtype: 0x20 for a note (Text), 0x08 for any other; opening or closing
// a note is view state and needs none.
#ifndef PD_ANNOT_H
#define PD_ANNOT_H

#include "qs_error.h"
#include "lym_obj.h"
#include "pd_misc.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "qs_time.h"

typedef LymObj PDAnnot;
typedef LymObj PDTextAnnot;
typedef LymObj PDLinkAnnot;

// Stands for the link target (Dest or A) in the key accessors.
#define PDAnnotActionPseudoKey QSAtomReservedKey
#define PDLinkAnnotMaxDashes 10

// Annotation flags (F) that drawing looks at.
#define PDAnnotFlagHidden 0x02u
#define PDAnnotFlagPrint 0x04u

typedef struct PDLinkAnnotBorder {
  QSInt32 hCornerRadius;
  QSInt32 vCornerRadius;
  QSInt32 width;
  QSInt32 dashArrayLen;
  QSFixed dashArray[PDLinkAnnotMaxDashes];
} PDLinkAnnotBorder;

#ifdef __cplusplus
extern "C" {
#endif

// The page's list. Index -2 appends; an annotation goes in after index.
QSInt32 QSCALL PDPageGetNumAnnots(PDPage page);
// The null object out of range or without Annots.
PDAnnot QSCALL PDPageGetAnnot(PDPage page, QSInt32 index);
QSInt32 QSCALL PDPageGetAnnotIndex(PDPage page, PDAnnot annot);
// The page's marks box (PDPageGetBBox) united with the Rect of each
// annotation (all, or only those without the Hidden flag), cut to the crop
// box. Annotations that cannot be read are left out.
void PDPageGetBBoxWithAnnots(PDPage page, QSFixedRect *box, QSBool all);
PDAnnot QSCALL PDPageCreateAnnot(PDPage page, QSAtom subtype, const QSFixedRect *rect);
void QSCALL PDPageAddAnnot(PDPage page, QSInt32 index, PDAnnot annot);
PDAnnot QSCALL PDPageAddNewAnnot(PDPage page, QSInt32 index, QSAtom subtype, const QSFixedRect *rect);
void QSCALL PDPageRemoveAnnot(PDPage page, QSInt32 index);

// A dictionary holding Rect.
QSInt16 QSCALL PDAnnotIsValid(LymObj obj);
// 0xFFFF when Subtype is not a name.
QSAtom QSCALL PDAnnotGetSubtype(PDAnnot annot);
// Zeros and false unless Rect is an array of four numbers.
QSBool QSCALL PDAnnotGetRect(PDAnnot annot, QSFixedRect *rect);
void QSCALL PDAnnotSetRect(PDAnnot annot, const QSFixedRect *rect);
QSInt16 QSCALL PDAnnotEqual(PDAnnot a, PDAnnot b);
// RGB from C and true; the subtype's default and false when C is absent
// or not three numbers.
QSBool QSCALL PDAnnotGetColor(PDAnnot annot, QVColor *color);
// An annotation of the default colour carries no C. Raises PDErrBadAnnotColor for
// a colour that is not RGB.
void QSCALL PDAnnotSetColor(PDAnnot annot, const QVColor *color);
QSInt32 QSCALL PDAnnotGetTitle(PDAnnot annot, char *buffer, QSInt32 size);
// No bytes or a length of 0 removes T.
void QSCALL PDAnnotSetTitle(PDAnnot annot, const char *bytes, QSInt32 length);
// False (record untouched) without M; raises PDErrBadAnnot when M is not a
// string.
QSBool QSCALL PDAnnotGetDate(PDAnnot annot, QSTimeRec *date);
// No record removes M.
void QSCALL PDAnnotSetDate(PDAnnot annot, const QSTimeRec *date);
QSUns32 QSCALL PDAnnotGetFlags(PDAnnot annot);
void QSCALL PDAnnotSetFlags(PDAnnot annot, QSUns32 flags);
void QSCALL PDAnnotNotifyWillChange(PDAnnot annot, QSAtom key);
void QSCALL PDAnnotNotifyDidChange(PDAnnot annot, QSAtom key, QSErrorCode error);
LymObj PDAnnotGetKeyValue(PDAnnot annot, QSAtom key);
void PDAnnotSetKeyValue(PDAnnot annot, QSAtom key, LymObj value);
QSBool PDAnnotHasAppearance(PDAnnot annot);
// The normal appearance stream (through AS when N is a dictionary).
QSBool PDAnnotGetAppearance(PDAnnot annot, LymObj *appearance);
// The stream's Matrix followed by the map of its transformed BBox onto
// Rect. Raises QSErrBadParm without an appearance.
void PDAnnotGetAppearanceMatrix(PDAnnot annot, QSFixedMatrix *matrix);

// Notes.
PDTextAnnot QSCALL PDTextAnnotFromAnnotOrNull(PDAnnot annot);
PDTextAnnot QSCALL PDTextAnnotFromAnnot(PDAnnot annot);
QSInt32 QSCALL PDTextAnnotGetContents(PDTextAnnot annot, char *buffer, QSInt32 size);
// Also stamps M with the local time.
void QSCALL PDTextAnnotSetContents(PDTextAnnot annot, const char *bytes, QSInt32 length);
QSBool QSCALL PDTextAnnotIsOpen(PDTextAnnot annot);
// Leaves the document's unsaved-changes state as it was.
void QSCALL PDTextAnnotSetOpen(PDTextAnnot annot, QSBool open);

// Links.
void QSCALL PDLinkAnnotGetBorder(PDLinkAnnot annot, PDLinkAnnotBorder *border);
// A null border removes Border.
void QSCALL PDLinkAnnotSetBorder(PDLinkAnnot annot, const PDLinkAnnotBorder *border);
void QSCALL PDLinkAnnotSetAction(PDLinkAnnot annot, LymObj value);
LymObj QSCALL PDLinkAnnotGetAction(PDLinkAnnot annot);
void PDLinkAnnotSetHighlightMode(PDLinkAnnot annot, QSAtom mode);
// I when H is absent or not a name.
QSAtom PDLinkAnnotGetHighlightMode(PDLinkAnnot annot);

#ifdef __cplusplus
}
#endif

#endif
