// The application's services on Windows (see shell_services.h for their
// portable rules).
#ifndef SHELL_SERVICES_WIN_H
#define SHELL_SERVICES_WIN_H

#ifndef _WIN32
#error "shell_services_win.h is for Windows builds"
#endif

#include <windows.h>
#include <commdlg.h>

#include <cstdint>
#include <string>

#include "qs_types.h"
#include "shell_services.h"

// The registry of this process, keys being HKEY values.
class ShellWinRegistry : public ShellRegistry {
 public:
  ~ShellWinRegistry() override;
  Key Open(Key parent, const std::string &name) override;
  Key Create(Key parent, const std::string &name) override;
  void Close(Key key) override;
  bool EnumKey(Key key, uint32_t index, std::string *name) override;
  bool QueryDefault(Key key, size_t limit, std::string *value) override;
  bool SetDefault(Key key, const std::string &value) override;
  bool DeleteKey(Key parent, const std::string &name) override;
};

// The repair over the classes root (start-up, before OLE starts).
void RepairOleRegistration();

// The target of a shell link, empty when any step fails.
std::string ResolveShortcut(HWND owner, const char *linkPath);
// The path a document is opened by: a shortcut's target (the link itself
// when it does not resolve), else the path with the file's name as the
// file system stores it.
std::string ShellResolveOpenPath(HWND owner, const char *path);

// Asks whether a Launch goes ahead; by default a message box whose default
// answer is No. Tests replace it.
extern bool (*gShellLaunchAsk)(const std::string &question);
// The Launch operations on Windows.
ShellLaunchOps ShellWinLaunchOps();
// Entry 20 of the shell's table.
void QSCALL ShellLaunchAction(void *clientData, LymObj action, QVDoc doc);
// The viewer's confirmation of an action that reaches outside the document
// (a go-to into another file): the Launch question with the action's file;
// No unless the user says Yes.
QSBool QSCALL ShellConfirmAction(QVDoc doc, LymObj action, QSAtom type, void *clientData);
// The viewer's confirmation of a print that writes a file (PostScript, a
// printer driver's output or a picture): asked as a Launch is, with the
// file's full path; a file of another file system is refused unasked.
QSBool QSCALL ShellConfirmPrintFile(QVDoc doc, QSFileSys fileSys, QSPathName path, void *clientData);
// Registers both confirmations with the viewer core (start-up).
void ShellRegisterConfirmations();

// Prints every page of the document to the named printer without a
// dialog: PostScript level 1, no binary data, shrunk to fit as the
// preference says. Nothing for none. Answers 1; raises what printing
// raises.
QSInt32 PlatPrintDocToPrinter(QVDoc doc, const char *printer, const char *driver, const char *port);

// Runs a print dialog; answers what PrintDlgA answers and the extended
// error of a failure (0 for a cancel). Tests replace it.
extern BOOL (*gShellRunPrintDialog)(PRINTDLGA *dialog, DWORD *error);

// The display's depth class (1, 4, 8 or 24), width and height; -1 each
// when no context can be made.
void PlatGetDisplayInfo(int16_t *depthClass, int16_t *width, int16_t *height);
// The image cache handed to the viewer core.
QSInt32 ShellImageCacheSize(const std::string &settingsPath);

#endif
