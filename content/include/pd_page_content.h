// Parsed page contents and the ways of drawing them.
//
// A PDContent owns one content machine and the rectangles it is drawn in.
// A page keeps one cached so that its display list survives between draws:
// PDPageAcquireContent hands a use to the caller (a second holder of a page
// whose cached content is in use gets a content of its own), and
// PDContentRelease gives it back. The purges drop what only pages hold.
//
// Drawing entries translate draw flags into the machine's run options, run
// it and report what the run left. Errors are raised through the handler
// frames; warnings found in a page's content go to the page's error proc,
// which records each kind once in the document's error log.
#ifndef PD_PAGE_CONTENT_H
#define PD_PAGE_CONTENT_H

#include "gport.h"
#include "pd_content.h"
#include "pd_font.h"
#include "pd_page.h"

typedef struct PDContentRec *PDContent;
// Draws glyphs for text showing; null draws no text. Fonts supply it.
typedef void *PDGlyphRenderer;

// Draw flags.
enum {
  PDDrawErase = 0x01,
  PDDrawBlackOnly = 0x02,
  PDDrawMode1 = 0x04,
  PDDrawMode2 = 0x08,
  PDDrawForPageCache = 0x10,
  PDDrawInterruptible = 0x20,
  PDDrawAnnots = 0x40,
  PDDrawPrinting = 0x80
};

// Element keys handed to element procs.
enum { PDElementText = 1, PDElementTextArray = 2, PDElementPath = 3, PDElementInlineImage = 4, PDElementXObject = 5 };
// The glyph metric operators of Type 3 glyph procedures (d0, d1): the
// element dispatcher hands their operands (two for d0, six for d1) to the
// caller's d0 and d1 procedures.
enum { PDElementGlyphWidth = 8, PDElementGlyphBox = 9 };

#ifdef __cplusplus
extern "C" {
#endif

// ---- Content records ----
// crop and media null: the whole device area. Resources null: looked up in
// the content's dictionary and up its Parent links.
PDContent PDContentNew(PDDoc doc, LymObj content, LymObj resources, const QSDevRect *crop, const QSDevRect *media,
                       QSBool empty);
PDContent PDPageAcquireContent(PDPage page);
// Null is ignored; releasing more often than acquiring raises PDErrRefUnderflow.
void PDContentRelease(PDContent content);
// Answers whether the page was the content's only holder.
QSBool PDPageReleaseContent(PDPage page);
void PDPageRefreshContent(PDPage page);
void PDPageMarkContentBad(PDPage page, QSBool flag);
QSBool PDPageWasDrawCancelled(PDPage page);
QSBool PDContentIsIncomplete(PDContent content);
void PDContentResetMachine(PDContent content);
PDContentMachine PDContentGetMachine(PDContent content);
QSInt16 PDContentGetUseCount(PDContent content);
QSBool PDContentIsEmpty(PDContent content);
// Empty until a complete run.
void PDContentGetDrawnArea(PDContent content, QSDevRect *area);
// The error proc of every page content (client data: the page).
void QSCALL PDPageContentErrorProc(void *page, QSErrorCode code, const char *text);

// ---- Purges (never raise) ----
QSBool PDDocPurgePageContents(PDDoc doc);
void PDDocReleaseAllPages(PDDoc doc);
QSBool PDDocPurgeDecodedStreams(PDDoc doc, QSInt32 keepCount);
QSBool PDDocFlushDecodedStreams(PDDoc doc, QSBool clearInUse);
// Page contents and decoded streams of the open documents until amount
// bytes became available; answers the bytes gained.
QSInt32 PDModelPurgeAll(QSInt32 amount);
QSBool QSCALL PDModelPurgeAllProc(QSInt32 amount, void *clientData);
QSBool QSCALL PDType3RecordingPurgeProc(QSInt32 amount, void *clientData);

// ---- Drawing ----
// With a port and no glyph renderer everything but text is drawn.
void PDContentDraw(PDContent content, QSInt32 stopElement, GPort *port, PDGlyphRenderer renderer,
                   const QSFixedMatrix *matrix, QSFixed scale, const QSFixedRect *update, QSBool keepList,
                   QSBool codeUsage, QSBool fontList, QSUns32 drawFlags, QSUns32 timeSlice, PDContentQueryProc cancel,
                   void *cancelData, PDContentQueryProc yield, void *yieldData, PDTextRunProc textRun,
                   void *textRunData, PDContentElementProc element, void *elementData);
// True when the whole content was drawn (or it is empty).
QSBool PDContentDrawToDevice(PDContent content, GPort *port, PDGlyphRenderer renderer, QSFixed scale, QSUns32 drawFlags,
                             QSUns32 timeSlice, const QSFixedRect *update, PDContentQueryProc cancel, void *cancelData,
                             PDContentQueryProc yield, void *yieldData);
// The same without the error proc; hands out the two image marks.
QSBool PDContentDrawSlice(PDContent content, QSInt32 stopElement, GPort *port, PDGlyphRenderer renderer, QSFixed scale,
                          QSUns32 drawFlags, QSUns32 timeSlice, const QSFixedRect *update, PDContentQueryProc cancel,
                          void *cancelData, PDContentQueryProc yield, void *yieldData, QSInt16 *firstMark,
                          QSInt16 *secondMark);
// reserved1 and reserved2 carry nothing; pass 0.
void PDPageDraw(PDPage page, GPort *port, PDGlyphRenderer renderer, QSFixed scale, const QSFixedRect *update,
                QSInt32 reserved1, QSInt32 reserved2, QSUns32 drawFlags, PDContentQueryProc cancel, void *cancelData,
                PDTextRunProc textRun, void *textRunData, PDContentElementProc element, void *elementData);
// The render entry of viewing and printing: the port's matrix maps the
// page's default user space onto the device.
void PDPageDrawContentsToDevice(PDPage page, GPort *port, PDGlyphRenderer renderer, QSFixed scale, QSUns32 drawFlags,
                                const QSFixedRect *update, PDContentQueryProc cancel, void *cancelData);
void QSCALL PDPageDrawContentsToWindow(PDPage page, void *window, void *dc, QSBool noGlyphRenderer,
                                       const QSFixedMatrix *matrix, const QSFixedRect *update,
                                       PDContentQueryProc cancel, void *cancelData);
void QSCALL PDDrawContentStream(LymObj stream, void *window, void *dc, QSBool noGlyphRenderer,
                                const QSFixedMatrix *matrix, const QSFixedRect *update, PDContentQueryProc cancel,
                                void *cancelData);

// A port for the window (which draws with the given device context) or,
// without a window, for the device context; raises PDErrPortNotMade when none
// can be made (always where there is no Windows). The caller keeps the DC
// alive until PDDestroyWindowPort. The allocator forwards to the support
// layer's memory.
void PDCreateWindowPort(void *window, void *dc, QSBool noGlyphRenderer, GPort **port, PDGlyphRenderer *renderer);
void PDDestroyWindowPort(GPort *port, PDGlyphRenderer renderer);
void PDDrawStreamToPort(LymObj stream, GPort *port, PDGlyphRenderer renderer, QSFixed scale, const QSFixedRect *update,
                        PDContentQueryProc cancel, void *cancelData);
// The form's content into the port, whose matrix already maps the form's
// space; matrix (none: identity) is the content's starting matrix. Never
// erases the background.
void PDDrawFormToPort(LymObj form, GPort *port, PDGlyphRenderer renderer, const QSFixedMatrix *matrix, QSFixed scale,
                      QSUns32 drawFlags, PDContentQueryProc cancel, void *cancelData);
PDContentMachine PDContentMachineNewForStream(LymObj stream, GPort *port, PDGlyphRenderer renderer, QSFixed scale,
                                              PDContentQueryProc cancel, void *cancelData);
void PDContentMachineDispose(PDContentMachine machine);
void PDContentStreamEnumElements(LymObj stream, LymObj resources, PDContentElementProc element, void *elementData);

// ---- Scans ----
void PDPageScanContents(PDPage page, QSInt32 reserved1, QSInt32 reserved2, PDContentQueryProc cancel, void *cancelData);
QSInt32 PDPageEnumElements(PDPage page, PDContentElementProc element, void *elementData);
QSInt32 PDPageScanText(PDPage page, PDTextRunProc textRun, void *clientData);
void PDContentScan(PDContent content, QSBool keepList, QSBool codeUsage, QSBool fontList, PDContentQueryProc cancel,
                   void *cancelData);
QSInt32 PDContentCountImages(PDContent content);
// Leaves *box unchanged when the content has fewer than n + 1 images.
void PDContentGetImageBBox(PDContent content, QSInt32 n, QSFixedRect *box);

// ---- Fonts ----
// Every font of the page's resources (forms, tiling patterns and annotation
// appearances included) once, Type 3 fonts never, in no set order, until
// proc answers false. Errors are raised after everything is freed.
void PDPageEnumFonts(PDPage page, PDFontEnumProc proc, void *clientData);
// The number of text elements shown in the font; with boxes, their device
// boxes go there in order (call without first to learn how many it needs).
QSInt32 PDContentGetFontRunBoxes(PDContent content, PDFont font, QSFixedRect *boxes);

#ifdef __cplusplus
}
#endif

#endif
