// Form elements (a Do of a form XObject: the stream, the resources it is
// parsed with and the placement matrix), XObject elements (a Do of any
// other XObject, kept as it is) and the PostScript element, which does
// nothing.
#ifndef PDE_FORM_H
#define PDE_FORM_H

#include "lym_obj.h"
#include "pde_element.h"
#include "pde_object.h"
#include "qs_fixed.h"

typedef struct PDEFormRec {
  PDEElementRec elem;
  LymObj form;       // the form XObject stream
  LymObj resources;  // the Resources it is parsed with; the null object for none
} PDEFormRec;

typedef struct PDEXObjectRec {
  PDEElementRec elem;
  LymObj object;
} PDEXObjectRec;

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftRead".
void QSCALL PDEFormGetLymObj(PDEForm form, LymObj *object);
void QSCALL PDEXObjectGetLymObj(PDEXObject xobject, LymObj *object);
void QSCALL PDEPSGetAttrs(void);
QSInt32 QSCALL PDEPSGetData(void);
void *QSCALL PDEPSGetDataStm(void);

// Served through "PageCraftWrite".
PDEXObject QSCALL PDEXObjectCreate(const LymObj *object);
// The stream's own Resources win over `resources` (null for none).
PDEForm QSCALL PDEFormCreateFromLymObj(const LymObj *stream, const LymObj *resources, const QSFixedMatrix *matrix);
// The form parsed into a new content with its form values; the caller
// releases it.
PDEContent QSCALL PDEFormGetContent(PDEForm form);
void QSCALL PDEPSSetAttrs(void);
void QSCALL PDEPSSetData(void);
QSInt32 QSCALL PDEPSSetDataStm(void);
PDEPS QSCALL PDEPSCreate(void);

#ifdef __cplusplus
}
#endif

#endif
