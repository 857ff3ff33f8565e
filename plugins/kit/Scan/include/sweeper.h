// sweeper32: the "Scan" item of the File menu, the error box, the wait
// cursor, and the page builder that makes the scanned page files pages of
// the active document or of a new "Untitled.PDF". The dialogs, the
// acquisition client and its callback object are Windows code (win/).
#ifndef SWEEPER_H
#define SWEEPER_H

#include "plugin_kit.h"

extern "C" QSBool QSPLUGINCALL SweeperPlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                 QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData);

// What the plug-in needs of the window system; each platform fills a
// default, tests replace it.
struct ScanPlatform {
  // Start-up before the menu items (message queue, OLE); false fails init.
  bool (*start)();
  void (*stop)();
  // The Scan item's command.
  void (*command)();
  // The page-transfer status dialog: shown (owned by parent) at a
  // percent, or hidden (show 0).
  void (*showStatus)(QSInt16 show, QSInt16 percent, void *parent);
  // Esc down or pressed since the last query (the query clears that).
  bool (*escapePressed)();
  bool (*deleteFile)(const char *path);
};
const ScanPlatform &ScanDefaultPlatform();
// Null restores the default.
void ScanSetPlatform(const ScanPlatform *platform);
const ScanPlatform &ScanCurrentPlatform();

// Init: the platform's start, then the about item and "Scan" after
// "Close" in its menu.
QSBool QSCALL ScanInit();
bool ScanAddMenuItems();

// One error: the text when given and not empty, else the status' string.
void ScanErrorBox(QSUns16 status, const char *text);
void ScanWaitCursor(bool on);
// The Scan command's check of the active document (none allows): its
// permissions must allow changing it, else string 21 is shown.
bool ScanDocumentAllowsScan(void *doc);
QSUns16 ScanModuleLanguage();

// The text of Creator and Producer in documents the scan makes.
extern const char *const kScanCreator;

// Appends the pages of the listed files (NUL-ended paths and an extra NUL)
// to the active document, or to a new one opened as "Untitled.PDF"; with
// reorder in the order that undoes a turned-over stack. Errors are shown,
// not raised.
void ScanMakePDFFile(void *parent, const char *files, bool reorder);
// Deletes every listed file.
void ScanDeleteFiles(const char *files);
// The string the builder shows for a raised error.
QSInt32 ScanBuildErrorString(QSErrorCode code);

#endif
