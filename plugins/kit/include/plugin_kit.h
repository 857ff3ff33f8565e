// The plug-in kit: what makes a library a viewer plug-in (entry, first
// handshake stage, language blocks) and the services the acquisition
// components share (log, registry settings, status dialog and bar, memory).
// Each deliverable links its own copy and hands its own values to
// PlugInKitSetValues before anything else runs.
#ifndef PLUGIN_KIT_H
#define PLUGIN_KIT_H

#include <string>

#include "qs_plugin.h"

// What each deliverable brings.
struct PlugInKitValues {
  QSInt32 blockSize;                 // string ids of one language block
  QSExtSecondStageProc secondStage;  // the plug-in's own second stage
};
void PlugInKitSetValues(const PlugInKitValues *values);
// A deliverable's entry: its values, the language base forgotten, then
// PlugInKitMain.
QSBool PlugInKitEnter(const PlugInKitValues *values, QSUns32 hostVersion, QSUns32 *version,
                      QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData);

// Handshake state, written once.
extern void *gPlugInMainWindow;
extern void *gPlugInModule;
extern QSExtension gPlugInSelf;
extern HFT gPlugInSupport, gPlugInLym, gPlugInModel, gPlugInView, gPlugInWin;
extern QSUns32 gPlugInSupportVersion, gPlugInLymVersion, gPlugInModelVersion, gPlugInViewVersion, gPlugInWinVersion;

// A procedure of one of the host's tables, by its selector.
namespace plugkit {
template <class F>
F Support(QSInt32 sel) {
  return reinterpret_cast<F>(gPlugInSupport[sel]);
}
template <class F>
F Lym(QSInt32 sel) {
  return reinterpret_cast<F>(gPlugInLym[sel]);
}
template <class F>
F Model(QSInt32 sel) {
  return reinterpret_cast<F>(gPlugInModel[sel]);
}
template <class F>
F View(QSInt32 sel) {
  return reinterpret_cast<F>(gPlugInView[sel]);
}
}  // namespace plugkit

extern "C" {
QSBool QSPLUGINCALL PlugInKitMain(QSUns32 hostVersion, QSUns32 *version, QSExtHandshakeProc *handshakeProc,
                                  QSPlugInAppData *appData);
QSBool QSCALL PlugInHandshake(QSUns32 version, QSExtHandshakeRec *record);
}

// Language blocks.
QSUns16 PlugInGetLanguageBase();
char *PlugInLoadString(QSInt32 id, char *buffer, QSInt32 size);
QSUns16 PlugInLocalDialogId(QSInt32 id);
// Forgets the cached base (for tests and for a new handshake).
void PlugInKitForgetLanguage();

// The operating system as the kit sees it. Each platform fills a default;
// tests replace it.
struct PlugInKitTime {
  int hour, minute, second, month, day, year;
};
struct PlugInKitSystem {
  int (*getProfileInt)(const char *section, const char *key, int defaultValue);
  void (*localTime)(PlugInKitTime *out);
  const char *logPath;
  long logLimit;  // the log starts over once it has grown this large
  // Strings and dialogs of the module; false when missing.
  bool (*loadString)(void *module, QSInt32 id, char *buffer, QSInt32 size);
  bool (*hasDialog)(void *module, QSInt32 id);
  // The default text value of a key under the current user's root.
  bool (*regSet)(const char *keyPath, const char *text);
  bool (*regGet)(const char *keyPath, char *buffer, QSInt32 size);
  bool (*regDelete)(const char *keyPath);
};
const PlugInKitSystem &PlugInKitDefaultSystem();
// Null restores the default.
void PlugInKitSetSystem(const PlugInKitSystem *system);
const PlugInKitSystem &PlugInKitCurrentSystem();

// The language base from the viewer's code: the first block whose first
// string equals the code byte for byte, else 0.
QSUns16 PlugInLanguageBaseFor(const char *code, QSInt32 blockSize,
                              bool (*loadString)(void *module, QSInt32 id, char *buffer, QSInt32 size), void *module);

// Log.
void PlugInLog(const char *sourcePath, QSInt32 line, const char *message, QSInt16 level);
// Reads the switches again on the next line.
void PlugInKitForgetLogSwitches();
std::string PlugInLogSourceField(const char *sourcePath, QSInt32 line);
std::string PlugInLogLine(const char *sourcePath, QSInt32 line, const char *message, const PlugInKitTime &time);

// Registry settings: the default text value of
// HKEY_CURRENT_USER\Software\Orvane\<product>\<section>\<valuePath>.
std::string PlugInRegKeyPath(const char *product, const char *section, const char *valuePath);
QSInt16 PlugInRegSetString(const char *product, const char *section, const char *valuePath, const char *text);
QSInt16 PlugInRegGetString(const char *product, const char *section, const char *valuePath, const char *defaultText,
                           char *buffer, QSInt32 maxLength);
QSInt32 PlugInRegGetInt(const char *product, const char *section, const char *valuePath, QSInt32 defaultNumber);
QSInt16 PlugInRegSetInt(const char *product, const char *section, const char *valuePath, QSInt32 number);

// The bar and its frame as fills and lines, so that any surface draws it.
enum PlugInKitShade { PlugInWhite, PlugInBlack, PlugInLightGrey };
struct PlugInKitPainter {
  virtual ~PlugInKitPainter() = default;
  virtual void Fill(int left, int top, int right, int bottom, PlugInKitShade shade) = 0;
  // A 1-pixel line from (x0, y0) up to but not including (x1, y1).
  virtual void Line(int x0, int y0, int x1, int y1, PlugInKitShade shade) = 0;
};
void PlugInPaintFrame(PlugInKitPainter &painter, int left, int top, int right, int bottom);
void PlugInPaintProgress(PlugInKitPainter &painter, int left, int top, int right, int bottom, int percent);

// Where a window of that size goes on its parent (or the screen).
struct PlugInKitRect {
  int left, top, right, bottom;
};
void PlugInCenterPosition(const PlugInKitRect &parent, int width, int height, int screenWidth, int screenHeight, int *x,
                          int *y);

// About box: the plug-in's item at the end of the viewer's
// "AboutExtensions" submenu (false when the viewer has none), and what it
// runs: dialog 1100 of the plug-in's language, modal over the main window.
// The template's about view is controls 1101-1104 with button 1105
// "&Credits", its credits view controls 1107-1119 with button 1106
// "&About"; 1101 and 1107 are the headings.
bool PlugInAddAboutItem(const char *title, const char *itemName);
void PlugInShowAbout();

// Memory that may stand in a request block.
extern "C" {
void *QSPLUGINCALL PlugInAlloc(QSUns32 size);
void QSPLUGINCALL PlugInFree(void *pointer);
}

#ifdef _WIN32
#include <windows.h>
void PlugInDrawFrame(HDC dc, int left, int top, int right, int bottom);
void PlugInDrawProgress(HDC dc, int left, int top, int right, int bottom, int percent);
void PlugInCenterWindow(HWND window);
void PlugInShowStatus(QSInt16 show, QSInt16 percent, QSInt32 templateId, HWND parent, HINSTANCE instance,
                      const char *caption);
extern "C" INT_PTR CALLBACK StatusDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second);
INT_PTR CALLBACK PlugInAboutDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second);
#endif

#define PLUGIN_LOG(message, level) PlugInLog(__FILE__, __LINE__, (message), (level))

#endif
