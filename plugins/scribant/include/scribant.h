// scribant32: sends image-only pages to an outside recognition server. Its
// entry, menu items and settings file; the host's tables through the kit's
// handshake, "PageCraftRead" from the import phase.
#ifndef SCRIBANT_H
#define SCRIBANT_H

#include "lym_slots.h"
#include "pagecraft.h"
#include "pd_model_slots.h"
#include "plugin_kit.h"
#include "qv_viewer_slots.h"
#include "scb_classes.h"

template <class F>
inline F ScbSlot(HFT table, QSInt32 sel) {
  return reinterpret_cast<F>(table[sel]);
}
#define SCB_MODEL(proc) ScbSlot<decltype(&proc)>(gPlugInModel, proc##SEL)
#define SCB_VIEW(proc) ScbSlot<decltype(&proc)>(gPlugInView, proc##SEL)
#define SCB_SUPPORT(sel, proc) ScbSlot<decltype(&proc)>(gPlugInSupport, QSSupport##sel##Sel)
#define SCB_READ(proc) ScbSlot<decltype(&proc)>(gScribantRead, proc##SEL)

// "PageCraftRead" version 6, or null when pagecraft32 is missing.
extern HFT gScribantRead;

extern "C" QSBool QSPLUGINCALL ScribantPlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                  QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData);
QSBool QSCALL ScribantSecondStage(QSUns32 version, QSExtHandshakeDataRec *data);
QSBool QSCALL ScribantImport();
QSBool QSCALL ScribantInit();
QSBool QSCALL ScribantUnload();
QSBool ScribantInstallMenus();
void QSCALL ScribantPrefsCommand(void *);
QSBool QSCALL ScribantRecognizeEnabled(void *);
void QSCALL ScribantRecognizeCommand(void *);

// The settings record, one per process from init to unload.
struct ScribantSettings {
  QSInt16 langID = 1;
  QSInt16 imgQual = 0;
  QSUns16 downsampleRes = 75;
  QSInt16 imgDPI = 150;
  QSInt16 pdfType = 0;
  apiString tempDir{static_cast<QSUns16>(260)};
};
extern ScribantSettings *gScribantSettings;

// The resolution of an image quality index (75 outside the table).
QSUns16 ScribantResolutionFor(QSInt16 imgQual);
void ScribantReadSettings(ScribantSettings &settings);
void ScribantWriteSettings(const ScribantSettings &settings);
void ScribantReadDefaultTempDir(ScribantSettings &settings);

// The message of that string id, over the viewer's main window.
void ShowErrorMessage(QSInt32 id);
// At most 511 characters; "No error message found!" when there is none.
void LoadErrorText(QSInt32 id, char *buffer /* 512 bytes */);

// What the plug-in needs of the window system; each platform fills a
// default, tests replace it.
struct ScribantPlatform {
  // [Run-Settings] of "skr_pi.ini".
  void (*readProfile)(const char *key, const char *defaultText, char *buffer, QSInt32 size);
  void (*writeProfile)(const char *key, const char *text);
  // Raises, shows and activates the viewer's main window.
  void (*bringToFront)(void *mainWindow);
  // The preferences dialog, owned by parent.
  void (*runPrefs)(void *parent);
  // The extraction status dialog (show set: made when missing, then the
  // value sent to it; clear: destroyed); what the call answered.
  QSInt32 (*showStatus)(QSInt16 show, QSUns16 value);
  // Reads and clears the Esc key's pending press.
  bool (*escapePressed)();
  // The recognition server: the connection's steps (0, or the message 1 to
  // 5 to show, nothing held then), its release, and one call (false when
  // it failed).
  QSInt16 (*connectServer)();
  void (*releaseServer)();
  bool (*invokeServer)(QSInt32 id, QSInt16 kind, const struct ScbDispArg *args, QSInt32 count, QSInt32 *result);
  // A fresh folder only the user can write, for one command's files.
  bool (*makeWorkFolder)(apiString &out);
  void (*removeFolder)(const char *folder);
  void (*deleteFile)(const char *path);
  // The page-range dialog: -100 with the ranges in list, 9026 otherwise.
  QSInt16 (*runRanges)(apiList &list);
  // Whether HKEY_CLASSES_ROOT opens.
  bool (*registryOpens)();
  // Turns the viewer's idle timer on or off; whether it was on.
  QSInt32 (*enableIdleTimer)(QSInt32 on);
};
const ScribantPlatform &ScribantDefaultPlatform();
// Null restores the default.
void ScribantSetPlatform(const ScribantPlatform *platform);
const ScribantPlatform &ScribantCurrentPlatform();

#endif
