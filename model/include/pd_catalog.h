// Catalog settings of a document (page mode, full screen, page layout,
// viewer preferences, open action) and its Info entries.
//
// Every operation raises QSErrBadParm for a document that is not open; the
// setters raise PDErrNoPermission without the right to modify the document.
#ifndef PD_CATALOG_H
#define PD_CATALOG_H

#include "lym_obj.h"
#include "pd_doc.h"

typedef enum PDPageMode {
  PDDontCare = 0,
  PDUseNone = 1,
  PDUseThumbs = 2,
  PDUseBookmarks = 3,
  PDFullScreen = 4
} PDPageMode;

typedef enum PDLayoutMode {
  PDLayoutDontCare = 0,
  PDLayoutSinglePage = 1,
  PDLayoutOneColumn = 2,
  PDLayoutTwoColumnLeft = 3,
  PDLayoutTwoColumnRight = 4
} PDLayoutMode;

#ifdef __cplusplus
extern "C" {
#endif

// Never answers PDFullScreen: a full-screen document answers the mode kept
// for outside full screen.
PDPageMode QSCALL PDDocGetPageMode(PDDoc doc);
// Numbers other than 0..4 change nothing.
void QSCALL PDDocSetPageMode(PDDoc doc, PDPageMode mode);
QSBool QSCALL PDDocGetFullScreen(PDDoc doc);
void QSCALL PDDocSetFullScreen(PDDoc doc, QSBool on);
PDLayoutMode PDDocGetPageLayout(PDDoc doc);
void PDDocSetPageLayout(PDDoc doc, PDLayoutMode layout);
QSBool PDDocGetViewerPrefBool(PDDoc doc, QSAtom key, QSBool defaultValue);
void PDDocSetViewerPrefBool(PDDoc doc, QSAtom key, QSBool value);
// The null object when absent.
LymObj QSCALL PDDocGetOpenAction(PDDoc doc);
// The null object removes OpenAction.
void QSCALL PDDocSetOpenAction(PDDoc doc, LymObj action);
// Copies at most size - 1 bytes of the Info string under key and a zero;
// answers the bytes copied, or the string's length with no buffer; 0 for a
// missing entry.
QSInt32 QSCALL PDDocGetInfo(PDDoc doc, const char *key, char *buffer, QSInt32 size);
// Makes the Info dictionary when the document has none.
void QSCALL PDDocSetInfo(PDDoc doc, const char *key, const char *bytes, QSInt32 length);

#ifdef __cplusplus
}
#endif

#endif
