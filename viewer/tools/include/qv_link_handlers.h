// The built-in annotation handlers of links and of subtypes without a
// handler, the Link tool, and the link properties with the back-ends of
// the platform's link and action dialogs.
#ifndef QV_LINK_HANDLERS_H
#define QV_LINK_HANDLERS_H

#include "pd_annot.h"
#include "qv_edit_records.h"
#include "qv_handlers.h"
#include "qv_link_records.h"

// Draw modes of a link.
enum {
  QVLinkDrawNormal = 0,
  QVLinkDrawEditing = 1,
  QVLinkDrawSelected = 2,
  QVLinkDrawHighlightOn = 3,
  QVLinkDrawHighlightOff = 4
};

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handlers (start-up) ---- */
void QVAnnotRegisterDefaultHandler(void);
void QVAnnotRegisterLinkHandler(void);
// Frees the records at shut-down, after the last drawing.
void QVAnnotReleaseDefaultHandler(void);
void QVAnnotReleaseLinkHandler(void);
// The Rect in device space; frees a handler record made with QSMemAlloc.
void QSCALL QVAnnotGenericGetBBox(QVAnnotHandler handler, QVPageView pageView, LymObj annot, QSDevRect *rect);
void QSCALL QVAnnotGenericDestroy(QVAnnotHandler handler);
void QVLinkDrawAnnot(LymObj annot, QVPageView pageView, QSInt32 mode);

/* ---- Link editing state ---- */
// The Link tool is the active tool.
QSBool QVLinkToolIsActive(void);
// The link properties dialog is open, for this annotation.
QSBool QVLinkIsDialogOpen(void);
LymObj QVLinkGetEditedAnnot(void);
void QVLinkSetEditState(QSBool dialogOpen, LymObj annot);

/* ---- The Link tool ---- */
void QVLinkToolRegister(void);
QVTool QVLinkToolGet(void);
// The defaults of the next new link.
typedef struct QVLinkDefaults {
  QVColor color;
  PDLinkAnnotBorder border;
  QSAtom highlight;
  QSAtom actionType;
} QVLinkDefaults;
QVLinkDefaults *QVLinkToolDefaults(void);
void QVLinkToolResetDefaults(void);

/* ---- Link properties ---- */
// The Link handler's DoProperties: opens the platform dialog for the link.
QSInt16 QSCALL QVLinkDoProperties(QVAnnotHandler handler, LymObj annot, QVDoc doc);
// Fills the record (allocating the action entry and its request); frees
// what it made and raises again on an error.
void QVLinkPropsNew(QVLinkProps *props, QVPageView pageView, LymObj annot, QSInt32 annotIndex);
// Frees the action entries, their requests and the record itself.
void QVLinkPropsFree(QVLinkProps *props);
QSBool QVLinkPropsCheckBeforeOK(QVLinkProps *props);
// Ends the dialog: 0 when accepted (the link written back), 1 when
// cancelled (a new link removed); the record is freed.
QSInt16 QVLinkEndPropertiesEdit(QVDoc doc, QVLinkProps *props, QSBool accepted);
void QVLinkPropsRestoreView(QVLinkProps *props);

/* ---- Action type and magnification choices (new copies, QSMemFree) ---- */
char *QVActionRequestGetTypeText(QVActionRequest *request);
char *QVActionRequestGetFileText(QVActionRequest *request);
char *QVActionRequestSetType(QVActionRequest *request, const char *previous, const char *chosen, const char *fileText,
                             const char *zoomText);
void QVActionRequestDoProperties(QVActionRequest *request);
char *QVLinkDlgZoomChoiceOfAction(QVActionRequest *request);
char *QVLinkDlgZoomChoiceOfView(const char *zoomText);
char *QVLinkDlgZoomChoiceDescription(const char *zoomText);
void QVLinkDlgApplyZoomChoice(const char *zoomText);
void QVLinkDlgSetDestFromZoomChoice(QVActionRequest *request, const char *zoomText);
// A go-to of the source document's current view for the target document;
// the null object without a page view or on an error.
LymObj QVPageViewMakeDestAction(QVDoc target, QVDoc source, QSAtom fit, QSBool inherit);

// The link handling's procedures of the platform's action and link
// dialogs, with the end of the bookmark-properties edit (registered at
// start-up).
const QVEditDialogProcs *QVLinkGetEditDialogProcs(void);

/* ---- Viewer-document routines of the platform dialogs ---- */
// New text (QSMemFree); none on an error.
char *QVDocGetDIPathRelativeTo(QVDoc base, QVDoc doc);
QSInt32 QVDocGetFileLoadState(QVDoc doc);

#ifdef __cplusplus
}
#endif

#endif
