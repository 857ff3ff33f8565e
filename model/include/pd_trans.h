// Page transitions, display durations and hidden pages: the page entries
// Trans, Dur and Hid and the transition dictionary (S, D).
//
// Readers never raise: they fall back to their defaults. The setters check
// the document's right to modify (PDErrNoPermission).
#ifndef PD_TRANS_H
#define PD_TRANS_H

#include "qs_error.h"
#include "lym_obj.h"
#include "pd_page.h"

typedef LymObj PDTrans;

// Dur when the page advances only by hand.
#define PDNoDuration ((QSFixed)0xFFFF0000)

#ifdef __cplusplus
extern "C" {
#endif

// A dictionary holding a non-null S.
QSInt16 QSCALL PDTransIsValid(LymObj obj);
PDTrans QSCALL PDTransNull(void);
// Raises PDErrBadTransition for an invalid transition.
PDTrans QSCALL PDTransFromLymObj(LymObj obj);
PDTrans QSCALL PDTransFromLymObjOrNull(LymObj obj);
QSInt16 QSCALL PDTransEqual(PDTrans a, PDTrans b);
// D is written only when the duration is not 1.0.
PDTrans QSCALL PDTransNew(LymDoc doc, QSAtom style, QSFixed duration);
PDTrans QSCALL PDTransNewForDoc(PDDoc doc, QSAtom style, QSFixed duration);
// The atom of S; Unknown (78) on any failure.
QSAtom QSCALL PDTransGetSubtype(PDTrans trans);
// D as 16.16; 1.0 when absent or unreadable.
QSFixed QSCALL PDTransGetDuration(PDTrans trans);

QSInt16 QSCALL PDPageHasTransition(PDPage page);
PDTrans QSCALL PDPageGetTransition(PDPage page);
// An invalid or null transition removes the page's one.
void QSCALL PDPageSetTransition(PDPage page, PDTrans trans);
// -1.0 when absent or unreadable.
QSFixed QSCALL PDPageGetDuration(PDPage page);
// -1.0 removes Dur.
void QSCALL PDPageSetDuration(PDPage page, QSFixed seconds);
QSInt16 PDPageIsHidden(PDPage page);

#ifdef __cplusplus
}
#endif

#endif
