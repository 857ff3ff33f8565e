// The platform procedure tables: the only road from the viewer core to the
// operating system. The shell fills these records with its procedures and
// registers each once at start-up; the core keeps the pointer (never a
// copy) for the life of the process.
//
// Every table begins with its size in bytes; the core reads an entry only
// when the size covers it whole, and a missing table, a short table and a
// null entry all mean "not provided": the core then does what the entry's
// comment gives as the behaviour when empty. Entries marked reserved are
// never called. Tables that the core looks up by name carry the name after
// the size. Results marked QSBool are tested in their low 16 bits only.
//
// Registration order at start-up: the application object registers
// QVShellProcs, QVSysProcs and QVAlertProcs, then starts the core; the
// core registers its view classes and calls the shell's platform
// registration, which registers (after its four system window classes)
// QVMenuProcs, QVToolBarProcs, QVDialogProcs, QVPortProcs, view kind
// "default", document-window types "default" and "EXTERNAL",
// QVRegionProcs, window classes "default", "QVExternalWindow" and
// "QVDocWindow", view class "QVTextEdit", view kind "QVTextEdit",
// QVTextCopyFormats, QVOffscreenProcs, QVSecurityDialogProcs,
// QVPageViewPlatProcs, view class "QVScrollBar", view kind "QVScrollBar".
#ifndef QV_PLATFORM_H
#define QV_PLATFORM_H

#include "gport.h"
#include "lym_obj.h"
#include "pd_filespec.h"
#include "pd_font.h"
#include "pd_model.h"
#include "qs_ext.h"
#include "qs_filesys.h"
#include "qs_record.h"
#include "qs_stream.h"
#include "qs_time.h"
#include "qv_types.h"

typedef struct QVPrefsRec QVPrefsRec;

// Called by the platform for each plug-in it finds; answers false to stop.
typedef QSBool(QSCALL *QVPlugInFoundProc)(void *plugIn, void *clientData);

// The shell's extension kind for plug-ins ("PlugInFile"): size 24 on
// 32-bit Windows, then load, unload, get-name and two entries left empty.
typedef QSExtKindProcsRec QVPlugInProcs;

/* ---- QVShellProcs: 50 entries ---- */
typedef struct QVShellProcs {
  QSUns32 size;
  QSInt32(QSCALL *QuitApplication)(void);  // 0: empty 0
  QSBool(QSCALL *IsBusy)(void);            // 1: empty false
  void *reserved2;
  QSInt32(QSCALL *OpenHelpDoc)(QSInt32 helpDoc);     // 3: empty 0
  void(QSCALL *IdleProcsChanged)(QSUns32 dueTick);   // 4
  QSBool(QSCALL *BeginFullScreen)(void);             // 5: empty 1
  void(QSCALL *EndFullScreen)(void);                 // 6
  void(QSCALL *ReadPrefs)(QVPrefsRec *prefs);        // 7
  void(QSCALL *WritePrefs)(QVPrefsRec *prefs);       // 8
  QSAtom(QSCALL *GetAppNameAtom)(void);              // 9: empty QSAtomNull
  QVDoc(QSCALL *GetActiveDocFallback)(void *given);  // 10: empty none
  // 11: writes at most size bytes, terminated.
  void(QSCALL *GetLanguageCode)(char *buffer, QSInt32 size);
  QVPollProc(QSCALL *GetCancelProc)(void **clientData);                    // 12: empty none
  QVPollProc(QSCALL *GetInputPendingProc)(void **clientData);              // 13: empty 12
  QVPollProc(QSCALL *GetFindCancelProc)(void **clientData);                // 14: empty 12
  void(QSCALL *BeginModal)(QVWindow window);                               // 15
  void(QSCALL *EndModal)(void);                                            // 16
  QVSelectionServer(QSCALL *GetClipboardSelectionServer)(void);            // 17: empty none
  QSInt32(QSCALL *PutClipboardSelectionType)(QVSelectionServer server);    // 18: empty 0
  void(QSCALL *EmptyClipboard)(void);                                      // 19
  void(QSCALL *LaunchAction)(void *clientData, LymObj action, QVDoc doc);  // 20
  QVPlugInProcs *(QSCALL *GetPlugInProcs)(void);                           // 21: empty none
  QSInt32(QSCALL *EnumPlugIns)(QVPlugInFoundProc proc, void *clientData);  // 22: empty 0
  void *reserved23[8];
  void(QSCALL *ToggleClipViewer)(void);                        // 31
  QSBool(QSCALL *IsClipViewerShown)(void);                     // 32: empty false
  void(QSCALL *CascadeWindows)(QSInt32 ignored);               // 33
  void(QSCALL *TileWindows)(QSBool horizontal);                // 34
  QSInt32(QSCALL *SetStatusText)(const char *text);            // 35: null restores the idle text; empty 0
  const char *(QSCALL *GetTypeLibPath)(const char *baseName);  // 36: not called by the core
  QSInt32(QSCALL *DoEditCommand)(QSInt32 command);             // 37
  QSBool(QSCALL *IsEditCommandEnabled)(QSInt32 command);       // 38: empty false
  QSBool(QSCALL *ClipboardTransaction)(QSInt16 stage);         // 39: empty true
  QSBool(QSCALL *RestoreMainWindow)(void);                     // 40: empty false
  void *reserved41;
  // 42 to 46: the PostScript hooks, fetched together for the print job.
  void(QSCALL *SendPSProcSet)(QSStream out, const char *resourceName);
  void(QSCALL *PSHook43)(void);
  QSBool(QSCALL *DownloadType1)(QSStream out, PDFont font, void *clientValue);
  QSBool(QSCALL *CanDownloadType1)(PDFont font, void *ignored);
  void(QSCALL *PSJobDone)(void);
  QVPollProc(QSCALL *GetSaveCancelProc)(void **clientData);          // 47: empty 12
  QVPollProc(QSCALL *GetEmbeddedDrawCancelProc)(void **clientData);  // 48: empty a never-stop test
  QSInt32(QSCALL *GetEmbeddedDrawFlags)(void);                       // 49: empty 12
} QVShellProcs;

/* ---- QVSysProcs: 23 entries ---- */
typedef struct QVSysProcs {
  QSUns32 size;
  void(QSCALL *OpenModelessAlert)(QSInt16 type);        // 0
  void(QSCALL *CloseModelessAlert)(void);               // 1
  QSUns16(QSCALL *GetModifiers)(void);                  // 2: empty 0
  QSBool(QSCALL *MouseStillDown)(void);                 // 3: empty false
  void(QSCALL *Beep)(QSInt32 value);                    // 4
  QVCursor(QSCALL *GetStandardCursor)(QSInt32 cursor);  // 5: empty none
  void(QSCALL *SetCursor)(QVCursor cursor);             // 6: none is the arrow
  QVCursor(QSCALL *GetCursor)(void);                    // 7: empty none
  QVBitmap(QSCALL *GetStandardIcon)(QSInt32 icon);      // 8: empty none
  // 9: fallback text of a code without a registered string; empty none.
  char *(QSCALL *GetErrorString)(QSErrorCode code, char *buffer, QSInt32 size);
  void(QSCALL *GetErrorTextByNumber)(QSInt32 number, char *buffer, QSInt32 size);  // 10
  void(QSCALL *GetUIString)(QSInt32 number, char *buffer, QSInt32 size);           // 11: always terminated
  void(QSCALL *GetAppTitle)(char *buffer, QSInt32 size);                           // 12
  void *reserved13[2];
  void(QSCALL *GetDefaultPageSize)(QSFixed *width, QSFixed *height);  // 15
  char *(QSCALL *FormatDate)(const QSTimeRec *time);                  // 16: new text (QSMemAlloc) or none
  QSInt32(QSCALL *GetSystemMetric)(QSInt32 kind);                     // 17: empty 0
  // 18: the core presets face, size and style; the face buffer holds
  // faceSize bytes.
  void(QSCALL *GetUIFont)(QSAtom kind, QSInt32 charSet, char *face, QSInt32 faceSize, QSInt32 *size, QSInt16 *style);
  QSInt32(QSCALL *GetFontCharSet)(const char *face);  // 19: empty 0
  QSInt32(QSCALL *GetDecimalSeparator)(void);         // 20: empty "."
  QSUns32(QSCALL *GetDoubleClickTicks)(void);         // 21: empty 30
  QSBool(QSCALL *UseLargeImages)(void);               // 22: empty by metric 0
} QVSysProcs;

/* ---- QVAlertProcs: 3 entries ---- */
// Icon kinds of AlertBox.
enum { QVAlertNoIcon = 0, QVAlertStop = 1, QVAlertCaution = 2, QVAlertNoteIcon = 3 };
typedef struct QVAlertProcs {
  QSUns32 size;
  void(QSCALL *AlertBadFileSpec)(QVDoc doc, PDFileSpec fileSpec);  // 0: not called by the core
  // 1: the button pressed (1 to 3); none titles mean fewer buttons; empty 0.
  QSInt16(QSCALL *AlertBox)(QVDoc owner, QSInt16 icon, const char *message, const char *button1, const char *button2,
                            const char *button3, QSBool beep);
  QSInt16(QSCALL *AskToSave)(QVDoc doc, QSBool flag);  // 2: 1 save, 2 don't, 3 cancel
} QVAlertProcs;

/* ---- QVMenuProcs: 15 entries ---- */
typedef struct QVMenuProcs {
  QSUns32 size;
  QVPlatMenubar(QSCALL *NewMenubar)(void);                                 // 0: empty none
  void(QSCALL *DestroyMenubar)(QVMenubar bar);                             // 1
  void(QSCALL *HideMenubar)(QVMenubar bar);                                // 2
  void(QSCALL *ShowMenubar)(QVMenubar bar);                                // 3
  QVPlatMenu(QSCALL *NewMenu)(QVMenu menu);                                // 4: empty none
  void(QSCALL *DestroyMenu)(QVMenu menu);                                  // 5
  void(QSCALL *AddMenu)(QVMenubar bar, QVMenu menu, QSInt32 position);     // 6
  void(QSCALL *RemoveMenu)(QVMenubar bar, QVMenu menu, QSInt32 position);  // 7
  void *reserved8;
  QVPlatMenuItem(QSCALL *NewMenuItem)(QVMenuItem item);                                // 9: empty none
  void(QSCALL *InsertMenuItem)(QVMenu menu, QSInt32 position);                         // 10
  void(QSCALL *RemoveMenuItem)(QVMenu menu, QSInt32 position);                         // 11
  void(QSCALL *DestroyMenuItem)(QVMenuItem item);                                      // 12
  void(QSCALL *SetMenuItemTitle)(QVMenuItem item);                                     // 13
  QSInt32(QSCALL *TrackPopup)(QVMenu menu, QSInt16 x, QSInt16 y, QSBool rightButton);  // 14
} QVMenuProcs;

/* ---- QVToolBarProcs: 12 entries ---- */
typedef struct QVToolBarProcs {
  QSUns32 size;
  QVPlatToolBar(QSCALL *NewPlatformToolBar)(QVToolBar bar);                       // 0: empty none
  void(QSCALL *DestroyPlatformToolBar)(QVToolBar bar);                            // 1
  void(QSCALL *UpdateButtons)(void);                                              // 2
  QSBool(QSCALL *IsRoomFor)(QVToolBar bar, QSInt32 buttons, QSInt32 separators);  // 3: empty true
  void(QSCALL *ShowToolBar)(QVToolBar bar);                                       // 4
  void(QSCALL *HideToolBar)(QVToolBar bar);                                       // 5
  void(QSCALL *InsertButton)(QVToolBar bar, QVToolButton button);                 // 6
  void(QSCALL *RemoveButton)(QVToolBar bar, QVToolButton button);                 // 7
  void(QSCALL *GetFrame)(QVToolBar bar, QSDevRect *frame);                        // 8: empty all zero
  QSInt32(QSCALL *AllocateCommandId)(QVToolButton button);                        // 9: empty 0
  void(QSCALL *FreeCommandId)(QVToolButton button);                               // 10
  QSBool(QSCALL *IsVisible)(QVToolBar bar);                                       // 11: empty false
} QVToolBarProcs;

/* ---- QVDialogProcs: 32 entries ---- */
// 0 when accepted, 1 when cancelled (other results as each dialog says);
// the core answers 3 for an empty entry. Requests are the dialogs' records.
typedef QSInt16(QSCALL *QVDialogProc)(void);
typedef QSInt16(QSCALL *QVDialogRequestProc)(void *request);
typedef QSInt16(QSCALL *QVDialogDocProc)(QVDoc doc);
typedef QSInt16(QSCALL *QVDialogDocRequestProc)(QVDoc doc, void *request);
typedef QSInt16(QSCALL *QVDialogDocTwoProc)(QVDoc doc, void *value1, void *value2);
typedef struct QVDialogProcs {
  QSUns32 size;
  QVDialogRequestProc SaveFile;                      // 0
  QVDialogRequestProc OpenFile;                      // 1
  QVDialogProc About;                                // 2
  QVDialogProc About3;                               // 3
  QVDialogRequestProc GeneralPrefs;                  // 4
  QVDialogRequestProc NotePrefs;                     // 5
  QVDialogRequestProc FullScreenPrefs;               // 6
  QVDialogDocRequestProc DocInfo;                    // 7
  QVDialogDocRequestProc OpenInfo;                   // 8
  QVDialogDocProc CreateThumbs;                      // 9
  QVDialogDocProc Articles;                          // 10
  QVDialogDocRequestProc CropPages;                  // 11
  QVDialogDocRequestProc DeletePages;                // 12
  QVDialogDocRequestProc RotatePages;                // 13
  QVDialogDocRequestProc ExtractPages;               // 14
  QVDialogDocRequestProc InsertPages;                // 15
  QVDialogDocRequestProc ReplacePages;               // 16
  QVDialogDocRequestProc GoToPage;                   // 17
  QVDialogDocRequestProc ZoomTo;                     // 18
  QVDialogDocRequestProc NoteProperties;             // 19
  QVDialogDocRequestProc ArticleProperties;          // 20
  QVDialogDocTwoProc Find;                           // 21
  QVDialogDocRequestProc LinkProperties;             // 22
  QVDialogDocRequestProc BookmarkProperties;         // 23
  QVDialogDocRequestProc FontsInfo;                  // 24
  QVDialogDocTwoProc SecurityInfo;                   // 25
  QVDialogProc PrintSetup;                           // 26
  QSInt16(QSCALL *Print)(QVDoc doc, QSInt32 flags);  // 27
  void *reserved28;
  QVDialogDocProc FindAgain;            // 29
  QVDialogRequestProc ArticleTool;      // 30
  QVDialogDocRequestProc ActionDialog;  // 31
} QVDialogProcs;

/* ---- QVSecurityDialogProcs: 3 entries ---- */
typedef struct QVSecurityDialogProcs {
  QSUns32 size;
  // 0: kind 1 open password, 2 permissions password; writes at most size
  // bytes, terminated; empty false.
  QSBool(QSCALL *AskPassword)(PDDoc doc, QSInt16 kind, char *password, QSInt32 size);
  QSBool(QSCALL *SecuritySettings)(PDDoc doc, void *securityData);  // 1: empty false
  QSBool(QSCALL *ChooseSecurity)(QSInt16 *handler);                 // 2: -1 for none
} QVSecurityDialogProcs;

/* ---- QVOffscreenProcs: 4 entries ---- */
typedef struct QVOffscreenProcs {
  QSUns32 size;
  QVPlatOffscreen(QSCALL *NewOffscreen)(QVPageView view, const QSDevRect *rect, QSInt32 zero);  // 0
  void(QSCALL *DrawOffscreen)(QVPlatOffscreen offscreen, const QSDevRect *rect, QSFixed zoom);  // 1
  void(QSCALL *FlushOffscreen)(QVPlatOffscreen offscreen);                                      // 2
  void(QSCALL *DeleteOffscreen)(QVPlatOffscreen offscreen);                                     // 3
} QVOffscreenProcs;

/* ---- QVPortProcs: 34 entries ---- */
// Coordinates are relative to the port's drawing origin.
typedef struct QVPortProcs {
  QSUns32 size;
  QVPlatContext(QSCALL *AcquireContext)(QVPort port, QSBool keepChildrenClipped);  // 0
  void(QSCALL *ReleaseContext)(QVPort port);                                       // 1
  QVPlatContext(QSCALL *AttachContext)(QVPort port, QVPlatContext context);        // 2
  void(QSCALL *DetachContext)(QVPort port);                                        // 3
  void(QSCALL *SetColor)(QVPort port, const QVColor *color);                       // 4
  void(QSCALL *SetDrawMode)(QVPort port, QSInt16 mode);                            // 5
  void *reserved6;
  void(QSCALL *DrawLine)(QVPort port, QSInt16 x1, QSInt16 y1, QSInt16 x2, QSInt16 y2);          // 7
  void(QSCALL *FillRect)(QVPort port, const QSDevRect *rect);                                   // 8
  void(QSCALL *FrameRect)(QVPort port, const QSDevRect *rect);                                  // 9
  void(QSCALL *FillPolygon)(QVPort port, const QSInt16 *x, const QSInt16 *y, QSInt32 count);    // 10
  void(QSCALL *FramePolygon)(QVPort port, const QSInt16 *x, const QSInt16 *y, QSInt32 count);   // 11
  void(QSCALL *SetFont)(QVPort port, const char *face, QSInt32 size, QSInt16 style);            // 12: 1 italic, 2 bold
  void(QSCALL *DrawText)(QVPort port, const char *text, QSInt32 length, QSInt16 x, QSInt16 y);  // 13
  void(QSCALL *MeasureText)(QVPort port, const char *text, QSInt32 length, QSInt32 *width,
                            QSInt32 *height);                                                   // 14
  void(QSCALL *FillRegion)(QVPort port, QVRegion region);                                       // 15
  void(QSCALL *SetClipRegion)(QVPort port, QVRegion region);                                    // 16
  void(QSCALL *GetClipRegion)(QVPort port, QVRegion region);                                    // 17
  void(QSCALL *DrawBitmap)(QVPort port, QVBitmap bitmap, QSInt16 x, QSInt16 y, QSBool normal);  // 18
  void(QSCALL *GetBitmapSize)(QVPort port, QVBitmap bitmap, QSInt32 *width, QSInt32 *height);   // 19
  QVPlatContext(QSCALL *NewOffscreenContext)(QVPort port, QSInt32 width, QSInt32 height);       // 20
  void(QSCALL *DeleteOffscreenContext)(QVPort port);                                            // 21
  void(QSCALL *CopyBits)(QVPort source, const QSDevRect *sourceRect, QVPort destination,
                         const QSDevRect *destinationRect);                   // 22
  GPort *(QSCALL *AcquireDevice)(QVPort port);                                // 23
  void(QSCALL *ReleaseDevice)(QVPort port, GPort *device);                    // 24
  QVGlyphRenderer(QSCALL *AcquireGlyphRenderer)(QVPort port);                 // 25
  void(QSCALL *ReleaseGlyphRenderer)(QVPort port, QVGlyphRenderer renderer);  // 26
  void *reserved27[4];
  // 31: empty: the core takes 155% and 122% of the font size and the size.
  void(QSCALL *GetFontMetrics)(QVPort port, QSInt32 *first, QSInt32 *second, QSInt32 *size);
  void *(QSCALL *BeginRectDrawing)(QVPort port, const QSDevRect *rect);  // 32
  void(QSCALL *EndRectDrawing)(QVPort port, void *drawing);              // 33
} QVPortProcs;

/* ---- QVRegionProcs: 11 entries ---- */
typedef struct QVRegionProcs {
  QSUns32 size;
  QVPlatRegion(QSCALL *NewRegion)(QVView view);                              // 0
  void(QSCALL *DestroyRegion)(QVRegion region);                              // 1
  QSBool(QSCALL *IntersectRegion)(QVRegion a, QVRegion b, QVRegion result);  // 2
  void(QSCALL *CopyRegion)(QVRegion source, QVRegion destination);           // 3
  void(QSCALL *OffsetRegion)(QVRegion region, QSInt16 dx, QSInt16 dy);       // 4
  void(QSCALL *UnionRegion)(QVRegion a, QVRegion b, QVRegion result);        // 5
  void(QSCALL *SubtractRegion)(QVRegion a, QVRegion b, QVRegion result);     // 6: a minus b
  void(QSCALL *SetRegionRect)(QVRegion region, const QSDevRect *rect);       // 7
  // 8: the polygon through corners 1, 2, 4 and 3.
  void(QSCALL *SetRegionQuad)(QVRegion region, QSInt16 x1, QSInt16 y1, QSInt16 x2, QSInt16 y2, QSInt16 x3, QSInt16 y3,
                              QSInt16 x4, QSInt16 y4);
  QSInt32(QSCALL *GetDragRepeatStart)(void);                          // 9: empty 1
  void(QSCALL *GetRegionBounds)(QVRegion region, QSDevRect *bounds);  // 10
} QVRegionProcs;

/* ---- QVPageViewPlatProcs: 5 entries ---- */
typedef struct QVPageViewPlatProcs {
  QSUns32 size;
  void(QSCALL *PageViewChanged)(QVPageView view, QSUns16 changes);                   // 0
  void(QSCALL *CopyTextSelection)(QVPageView view);                                  // 1
  QVPlatContext(QSCALL *AcquireDrawContext)(QVPageView view);                        // 2
  void(QSCALL *ReleaseDrawContext)(QVPageView view, QVPlatContext context);          // 3
  QVPollProc(QSCALL *GetDrawInterruptProc)(void *clientData, void **outClientData);  // 4
} QVPageViewPlatProcs;

/* ---- QVTextCopyFormats ---- */
typedef void(QSCALL *QVTextSinkProc)(QSInt32 format, const void *data, QSInt32 length, void *clientData);
typedef void(QSCALL *QVTextConverterProc)(QVDoc doc, QSInt32 page, void *textSelect, QSInt32 format,
                                          QVTextSinkProc sink, void *clientData);
typedef struct QVTextCopyFormat {
  QSInt32 format;  // an atom
  QVTextConverterProc converter;
} QVTextCopyFormat;
typedef struct QVTextCopyFormats {
  QSInt32 count;
  const QVTextCopyFormat *formats;
} QVTextCopyFormats;

/* ---- Named records: window classes, document-window types, view kinds ---- */

// QVWindowClassProcs: a name and 23 entries, numbered from 1.
typedef struct QVWindowClassProcs {
  QSUns32 size;
  const char *name;
  void *(QSCALL *Create)(QVWindow window, void *platformThing);          // 1: empty no platform window
  void(QSCALL *Destroy)(QVWindow window);                                // 2
  void(QSCALL *Maximize)(QVWindow window, QSBool maximize);              // 3
  void(QSCALL *DrawNow)(QVWindow window);                                // 4
  void(QSCALL *GetInterior)(QVWindow window, QSDevRect *rect);           // 5
  void(QSCALL *Show)(QVWindow window);                                   // 6
  void(QSCALL *Hide)(QVWindow window);                                   // 7
  QSBool(QSCALL *IsVisible)(QVWindow window);                            // 8
  QVPlatWindow(QSCALL *GetPlatformThing)(QVWindow window);               // 9
  void(QSCALL *GetFrame)(QVWindow window, QSDevRect *rect);              // 10: screen coordinates
  void(QSCALL *SetFrame)(QVWindow window, const QSDevRect *rect);        // 11
  void(QSCALL *Center)(QVWindow window);                                 // 12
  void(QSCALL *BringToFront)(QVWindow window);                           // 13
  void(QSCALL *InvalidateRect)(QVWindow window, const QSDevRect *rect);  // 14
  void(QSCALL *TitleChanged)(QVWindow window);                           // 15
  void(QSCALL *BeforeHandler)(QVWindow window);                          // 16
  void *reserved17;
  QSBool(QSCALL *IsKey)(QVWindow window);                                                 // 18
  void(QSCALL *BecomeKey)(QVWindow window);                                               // 19
  void *(QSCALL *PlatformProc20)(QVWindow window);                                        // 20
  QVView(QSCALL *NewRootView)(QVWindow window, const char *viewClass, void *clientData);  // 21
  void *(QSCALL *PlatformProc22)(QVWindow window, void *value);                           // 22
  void *(QSCALL *PlatformProc23)(QVWindow window, void *value1, void *value2);            // 23
} QVWindowClassProcs;

// QVDocWindowType: a name and 8 entries (numbered from 1), then one empty.
typedef struct QVDocWindowType {
  QSUns32 size;
  const char *name;
  QVDoc(QSCALL *OpenDocument)(PDDoc doc, const char *title, void *openParams);  // 1
  QSInt32(QSCALL *MakeViews)(QVDoc doc);                                        // 2
  QSInt32(QSCALL *CloseWindows)(QVDoc doc);                                     // 3
  void(QSCALL *ShowTitle)(QVDoc doc, const char *title, const char *path);      // 4
  QSBool(QSCALL *DoPrint)(QVDoc doc, QSInt32 first, QSInt32 last, QSInt32 psLevel, QSBool binary,
                          QSBool shrink);                       // 5
  QSInt32(QSCALL *DoPrintWithParams)(QVDoc doc, void *params);  // 6
  void(QSCALL *MoveToWindow)(QVDoc newDoc, QVDoc oldDoc);       // 7
  QVDoc(QSCALL *OpenForAction)(QSPathName path, QSFileSys fileSys, void *value, QVDoc source,
                               LymObj action);  // 8
  void *reserved9;
} QVDocWindowType;

// QVViewPlatProcs: a name and 29 entries (numbered from 1), the platform
// side of a view. Coordinates are 16-bit window coordinates.
typedef struct QVViewPlatProcs {
  QSUns32 size;
  const char *name;
  QVPlatWindow(QSCALL *CreateWindow)(QVView view, const QVLongRect *frame, void *clientData);   // 1
  void(QSCALL *DestroyWindow)(QVView view);                                                     // 2
  QVPlatWindow(QSCALL *AttachWindow)(QVView view, void *clientData, QVPlatWindow window);       // 3
  void(QSCALL *DetachWindow)(QVView view);                                                      // 4
  void(QSCALL *GetMousePosition)(QVView view, QSInt16 *x, QSInt16 *y);                          // 5
  void(QSCALL *InvalidateRegion)(QVView view, QVRegion region);                                 // 6
  void(QSCALL *InvalidateRect)(QVView view, const QSDevRect *rect);                             // 7
  void(QSCALL *InvalidateAll)(QVView view);                                                     // 8
  void(QSCALL *WillMove)(QVView view, const QVLongRect *oldFrame, const QVLongRect *newFrame);  // 9
  void(QSCALL *DidMove)(QVView view, const QVLongRect *oldFrame, const QVLongRect *newFrame);   // 10
  void(QSCALL *ScrollPixels)(QVView view, QSInt16 dx, QSInt16 dy);                              // 11
  void(QSCALL *UpdateNow)(QVView view);                                                         // 12
  void(QSCALL *Show)(QVView view, QSBool show);                                                 // 13
  void(QSCALL *Enable)(QVView view, QSBool enable);                                             // 14
  GPort *(QSCALL *AcquireDevice)(QVView view);                                                  // 15
  void(QSCALL *ReleaseDevice)(QVView view, GPort *device);                                      // 16
  QVGlyphRenderer(QSCALL *AcquireGlyphRenderer)(QVView view);                                   // 17
  void(QSCALL *ReleaseGlyphRenderer)(QVView view, QVGlyphRenderer renderer);                    // 18
  QVView(QSCALL *GetViewUnderMouse)(void);                                                      // 19
  void(QSCALL *ClientToScreen)(QVView view, QSInt16 *x, QSInt16 *y);                            // 20
  void(QSCALL *ScreenToClient)(QVView view, QSInt16 *x, QSInt16 *y);                            // 21
  void(QSCALL *TakeFocus)(QVView view);                                                         // 22
  void(QSCALL *AcceptDrops)(QVView view, QSBool accept);                                        // 23
  // 24: index -1 answers the number of files.
  QSInt32(QSCALL *GetDroppedFileName)(QVView view, QVDropHandle drop, QSInt32 index, char *buffer, QSInt32 size);
  void(QSCALL *OriginChanged)(QVView view);                                                        // 25
  void(QSCALL *ChildMoved)(QVView child, const QVLongRect *oldFrame, const QVLongRect *newFrame);  // 26
  void(QSCALL *BeginDeviceDrawing)(QVView view, GPort *device);                                    // 27
  void(QSCALL *EndDeviceDrawing)(QVView view, GPort *device);                                      // 28
  void(QSCALL *GetGlobalMousePosition)(QSInt16 *x, QSInt16 *y);                                    // 29
} QVViewPlatProcs;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Registration: each stores the pointer (or adds the record to a
   list); none copies. The record must live as long as the process. ---- */
void QVAppSetPlatProcs(const QVShellProcs *procs);
void QVSysSetPlatProcs(const QVSysProcs *procs);
void QVAlertSetPlatProcs(const QVAlertProcs *procs);
void QVMenuSetPlatformProcs(const QVMenuProcs *procs);
void QVToolBarSetPlatProcs(const QVToolBarProcs *procs);
void QVDialogSetPlatProcs(const QVDialogProcs *procs);
// Ports made afterwards copy the pointer.
void QVPortSetPlatProcs(const QVPortProcs *procs);
void QVRegionSetPlatProcs(const QVRegionProcs *procs);
// Raises 0x40000003 for none.
void QVOffscreenSetPlatProcs(const QVOffscreenProcs *procs);
void QVSecuritySetDialogProcs(const QVSecurityDialogProcs *procs);
// Page views made afterwards copy the pointer.
void QVPageViewSetPlatProcs(const QVPageViewPlatProcs *procs);
void QVAppSetTextCopyFormats(const QVTextCopyFormats *formats);
// Appended: the first record of a name wins. A record without a name
// raises 0x40000003.
void QVWindowRegisterPlatClass(const QVWindowClassProcs *procs);
// Prepended: a later record of a name hides an earlier one. A record
// without a name raises 0x40000003.
void QVAppRegisterDocWindowKind(const QVDocWindowType *type);
void QVViewRegisterPlatKind(const QVViewPlatProcs *procs);

// The tables in force (none until registered).
const QVShellProcs *QVAppGetPlatProcs(void);
const QVSysProcs *QVSysGetPlatProcs(void);
const QVAlertProcs *QVAlertGetPlatProcs(void);
const QVMenuProcs *QVMenuGetPlatformProcs(void);
const QVToolBarProcs *QVToolBarGetPlatProcs(void);
const QVDialogProcs *QVDialogGetPlatProcs(void);
const QVPortProcs *QVPortGetPlatProcs(void);
const QVRegionProcs *QVRegionGetPlatProcs(void);
const QVOffscreenProcs *QVOffscreenGetPlatProcs(void);
const QVSecurityDialogProcs *QVSecurityGetDialogProcs(void);
const QVPageViewPlatProcs *QVPageViewGetPlatProcs(void);
const QVTextCopyFormats *QVAppGetTextCopyFormats(void);
// Looked up by exact name; none when no record has it.
const QVWindowClassProcs *QVWindowFindPlatClass(const char *name);
const QVDocWindowType *QVAppFindDocWindowKind(const char *name);
const QVViewPlatProcs *QVViewFindPlatKind(const char *name);

#ifdef __cplusplus
}

// The entry `field` of a table when the table exists, its size covers the
// entry whole and the entry is set; none otherwise.
#define QV_PLAT_ENTRY(table, Type, field) ((table) && QSSizeCovers((table), Type, field) ? (table)->field : nullptr)
#endif

#endif
