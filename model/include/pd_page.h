// Pages of a document and the page tree under the catalog's Pages entry.
//
// A PDPage is a cached record handed out by use count: PDDocAcquirePage
// hands one use (and one document reference) to the caller, PDPageRelease
// gives it back. Operations marked "checked" raise QSErrBadParm for a bad
// page handle. Page numbers are 0-based.
#ifndef PD_PAGE_H
#define PD_PAGE_H

#include "lym_obj.h"
#include "pd_doc.h"
#include "qs_error.h"
#include "qs_fixed.h"

typedef struct PDPageRec *PDPage;

#define PDBeforeFirstPage (-1)
#define PDLastPage (-2)
#define PDAllPages (-3)

// Page flag bits.
#define PDPageBadBox 0x01u
#define PDPageNoContents 0x40u

// Page-change kinds of the page notifications.
enum {
  PDPageChangeInsert = 0,
  PDPageChangeDelete = 1,
  PDPageChangeReplace = 2,
  PDPageChangeMove = 3,
  PDPageChangeRotate = 4,
  PDPageChangeCropBox = 5,
  PDPageChangeAddResource = 6,
  PDPageChangeRemoveResource = 7,
  PDPageChangeSetContents = 8,
  PDPageChangeRemoveContents = 9,
  PDPageChangeMediaBox = 10
};

#ifdef __cplusplus
extern "C" {
#endif

PDPage QSCALL PDDocAcquirePage(PDDoc doc, QSInt32 pageNum);
// Nothing for null; a page nobody holds raises PDErrRefUnderflow.
void QSCALL PDPageRelease(PDPage page);
void PDPageCheckValid(PDPage page);
PDDoc QSCALL PDPageGetDoc(PDPage page);
LymObj QSCALL PDPageGetLymObj(PDPage page);
QSInt32 QSCALL PDPageLymObjGetNumber(LymObj pageDict);
QSInt32 QSCALL PDPageGetNumber(PDPage page);
QSUns32 PDPageGetFlags(PDPage page);
QSInt32 PDPageGetUseCount(PDPage page);
LymObj QSCALL PDPageGetResources(PDPage page);
QSInt32 QSCALL PDPageGetRotate(PDPage page);
void QSCALL PDPageSetRotate(PDPage page, QSInt32 degrees);
void QSCALL PDPageGetMediaBox(PDPage page, QSFixedRect *box);
void QSCALL PDPageSetMediaBox(PDPage page, QSFixedRect box);
void QSCALL PDPageGetCropBox(PDPage page, QSFixedRect *box);
void QSCALL PDPageSetCropBox(PDPage page, QSFixedRect box);
// The marks box when known, else the crop box.
void QSCALL PDPageGetBBox(PDPage page, QSFixedRect *box);
void PDPageGetSize(PDPage page, QSFixed *width, QSFixed *height);
void QSCALL PDPageAddResource(PDPage page, QSAtom category, QSAtom name, LymObj object);
void QSCALL PDPageRemoveResource(PDPage page, QSAtom category, QSAtom name);
void QSCALL PDPageSetContents(PDPage page, LymObj contents);
void QSCALL PDPageRemoveContents(PDPage page);
void QSCALL PDPageNotifyContentsDidChange(PDPage page);
void QSCALL PDPageNotifyContentsDidChangeEx(PDPage page, QSBool flag);
QSBool PDPageEnumResourceCategory(PDPage page, QSAtom category, LymObjEnumProc proc, void *clientData);

void PDDocRotatePages(PDDoc doc, QSInt32 first, QSInt32 last, QSInt32 degrees, PDProgressMonitor monitor,
                      void *monitorData);
void PDDocCropPages(PDDoc doc, QSInt32 first, QSInt32 last, QSFixed left, QSFixed bottom, QSFixed right, QSFixed top,
                    PDProgressMonitor monitor, void *monitorData);
void PDDocRenumberPages(PDDoc doc);
void PDDocRereadPageBoxes(PDDoc doc, LymObj pageDict);
// Frees every page record of a document being torn down.
void PDDocFreePageRecords(PDDoc doc);

// Inherited page attributes (Resources, Rotate, MediaBox, CropBox): the
// page's own entry or the nearest ancestor's; null when none has it.
LymObj PDGetInheritedAttr(LymObj pageDict, QSAtom key);
QSBool PDHasInheritedAttr(LymObj pageDict, QSAtom key);
// Leaves *rect untouched when the attribute is absent.
QSBool PDGetInheritedRect(LymObj pageDict, QSAtom key, QSFixedRect *rect);

// The page tree.
LymObj PDPageTreeGetPageObj(LymObj root, QSInt32 pageNum);
QSInt32 PDPageTreeGetPageNum(LymObj pageDict);
void PDPageTreeRepair(LymObj node);
void PDPageTreeInsertPage(LymDoc doc, LymObj root, LymObj pageDict, QSInt32 after);
void PDPageTreeRemovePage(LymObj pageDict, QSBool destroy);
void PDPageTreeBuildSkeleton(LymDoc doc, LymObj root, QSInt32 count, QSBool makeLeaves);
void PDPageTreePlacePage(LymObj root, QSInt32 pageNum, LymObj pageDict);
// The caller releases the page.
PDPage QSCALL PDDocCreatePage(PDDoc doc, QSInt32 after, QSFixedRect mediaBox);
void QSCALL PDDocDeletePages(PDDoc doc, QSInt32 first, QSInt32 last, PDProgressMonitor monitor, void *monitorData);
// -3 as first: all pages; -2 as last: the last page. Raises QSErrBadParm
// for a range outside the document.
void PDDocNormalizePageRange(PDDoc doc, QSInt32 *first, QSInt32 *last, QSInt32 *count);

#ifdef __cplusplus
}
#endif

#endif
