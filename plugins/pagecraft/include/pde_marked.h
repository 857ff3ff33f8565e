// Marked content: a place stands for a marked-content point, a container
// for a marked-content sequence and holds the sequence's elements in a
// content of its own. Both carry a tag and, optionally, properties: a
// dictionary written inline in the content stream (owned, destroyed with
// the element) or a named resource.
#ifndef PDE_MARKED_H
#define PDE_MARKED_H

#include "lym_obj.h"
#include "pde_element.h"

// Neither kind uses the element's matrix or graphics state; the box stays
// as created.
typedef struct PDEPlaceRec {
  PDEElementRec elem;
  QSAtom tag;
  QSBool isInline;  // the properties are owned
  LymObj props;     // or the null object
} PDEPlaceRec;

typedef struct PDEContainerRec {
  PDEPlaceRec mark;
  PDEContent content;  // counted reference, or null
} PDEContainerRec;

#ifdef __cplusplus
extern "C" {
#endif

// Served through "PageCraftRead".
QSAtom QSCALL PDEPlaceGetMCTag(PDEPlace place);
// Writes the properties and the inline flag where asked; answers whether
// the properties are a dictionary.
QSBool QSCALL PDEPlaceGetDict(PDEPlace place, LymObj *props, QSBool *isInline);
QSAtom QSCALL PDEContainerGetMCTag(PDEContainer container);
QSBool QSCALL PDEContainerGetDict(PDEContainer container, LymObj *props, QSBool *isInline);
PDEContent QSCALL PDEContainerGetContent(PDEContainer container);  // not acquired; null when none

// Served through "PageCraftWrite".
// Without properties (null) the inline flag is false whatever is passed.
PDEPlace QSCALL PDEPlaceCreate(QSAtom tag, const LymObj *props, QSBool isInline);
void QSCALL PDEPlaceSetMCTag(PDEPlace place, QSAtom tag);
// The old properties are left alone, owned or not.
void QSCALL PDEPlaceSetDict(PDEPlace place, const LymObj *props, QSBool isInline);
// A container without content.
PDEContainer QSCALL PDEContainerCreate(QSAtom tag, const LymObj *props, QSBool isInline);
void QSCALL PDEContainerSetMCTag(PDEContainer container, QSAtom tag);
void QSCALL PDEContainerSetDict(PDEContainer container, const LymObj *props, QSBool isInline);
// The new content acquired, then the old one released; null removes it.
void QSCALL PDEContainerSetContent(PDEContainer container, PDEContent content);

#ifdef __cplusplus
}
#endif

#endif
