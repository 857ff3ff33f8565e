// The extension manager: Windows command ids 6000 to 6799 for the viewer's
// menu items and tool buttons, the routing of commands, command-update
// requests and keyboard shortcuts back to them, and (on Windows) the
// plug-in procedures through which the extension host finds, loads, names
// and frees the plug-in libraries of the program's plug-in folder.
#ifndef SHELL_EXT_MANAGER_H
#define SHELL_EXT_MANAGER_H

#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "fw_cmd.h"
#include "fw_ptrmap.h"
#include "qs_plugin.h"
#include "qv_platform.h"
#include "qv_types.h"

#define SHELL_FIRST_COMMAND_ID 6000u
#define SHELL_COMMAND_ID_COUNT 800u

class CExtensionManager : public CFwCmdTarget {
 public:
  CExtensionManager();
  ~CExtensionManager() override;

  // Allocates the zeroed id bitmap; false when memory is short (the
  // manager then hands out no ids).
  bool Init();
  void FreeBitmap();

  // The lowest free id of 6000..6799, now taken; 0 when all are taken or
  // there is no bitmap.
  uint32_t AllocCommandId();
  // Gives an id of 6000..6799 back and answers id - 6000; an id below 6000
  // (0 included) is answered unchanged and nothing is freed. Ids above
  // 6799 free nothing either.
  uint32_t FreeCommandId(uint32_t id);

  // Enters id -> item (the item is not acquired: the platform item lives
  // as long as the menu item). Throws std::bad_alloc when memory is short.
  void MapCommand(QVMenuItem item, uint32_t id);
  // Removes the entry under the item's command id (its platform item).
  void UnmapCommand(QVMenuItem item);
  QVMenuItem FindMenuItem(uint32_t id) const;

  // A command (no state) runs the tool button of the viewer's tool bar
  // with that command value, else the mapped menu item; an update request
  // (a state) sets the element's enabled state and its check to 0 or 1.
  // A probe answers whether either exists. Tool buttons come first.
  bool OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) override;

  // The menu item of the menu bar whose shortcut is the key with these
  // modifiers (Shift 1, Alt 4, Ctrl 8) runs as a command chosen in a menu;
  // true when there was one.
  bool TranslateKey(int16_t key, int16_t modifiers);
#ifdef _WIN32
  // WM_KEYDOWN only, with the modifiers held now; true when consumed.
  bool TranslateShortcut(const MSG *msg);
#endif

  bool HasBitmap() const { return bitmap_ != nullptr; }

 private:
  uint8_t *bitmap_ = nullptr;
  CFwTypedMap<uint32_t, QVMenuItem> map_{10};
};

#ifdef _WIN32

// The application's extension manager, or none.
CExtensionManager *ShellGetExtensionManager();

// QVToolBarProcs entries 9 and 10: a tool button's command id from the
// application's extension manager (0 without one), and given back.
QSInt32 QSCALL ShellToolBarAllocateCommandId(QVToolButton button);
void QSCALL ShellToolBarFreeCommandId(QVToolButton button);

// The plug-in record handed to the extension host (kind "PlugInFile").
struct ShellPlugInRecord {
  char *path;              // full path, own copy
  HMODULE module;          // the loaded library
  QSPlugInMainProc entry;  // its exported PlugInMain
};

// The program's folder followed by the plug-in folder's name (language
// string QS_STR_PLUG_IN_FOLDER), without a trailing backslash; empty when the program's
// path cannot be had whole.
std::string ShellPlugInFolder();
// QVShellProcs entry 22: every file of the plug-in folder with the plug-in
// extension (language string QS_STR_PLUG_IN_EXTENSION) that loads and exports PlugInMain is
// handed to the procedure until it answers 0; that record is the answer,
// none when it never stopped or the folder is missing. Raises out of
// memory when a record cannot be had.
void *QSCALL ShellEnumPlugIns(QVPlugInFoundProc proc, void *clientData);
// The same over a folder and extension given; none for a folder that is
// not a full path.
void *ShellEnumPlugInsIn(const char *folder, const char *extension, QVPlugInFoundProc proc, void *clientData);
// QVShellProcs entry 21: LoadPlugIn, UnloadPlugIn and GetPlugInName.
QVPlugInProcs *QSCALL ShellGetPlugInProcs();
// Frees every record handed out and the libraries still loaded; at
// program end, after the extension host let go of them.
void ShellReleasePlugInRecords();

#endif

#endif
