// The application's small services in their portable form: the image
// cache size, the display's depth class, the path rules of opening a
// document, the carrying out of Launch actions and the repair of the
// program's registration over a registry interface. The Windows side
// (win/app_services_win.cpp) supplies the system calls.
#ifndef SHELL_SERVICES_H
#define SHELL_SERVICES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lym_obj.h"
#include "qs_filesys.h"
#include "qv_platform.h"

/* ---- Memory and display ---- */

// The image cache's size: 0 unless enabled (the settings key is exactly
// 1) and at least 786,432 bytes are available; else min(M, 1,572,864) -
// 655,360, plus a quarter of what lies above 1,572,864, at most 4,194,304.
int32_t ShellImageCacheSizeFor(bool enabled, uint32_t available);
// The depth class of a display with that many bits per pixel (bits per
// pixel times planes): 1, 4, 8 or 24.
int ShellDepthClassForBits(int bits);

/* ---- Print Setup ---- */

// What one run of the Print Setup dialog gave: OK, Cancel, another
// failure, or a cancel because the stored printer is gone.
enum class ShellDialogOutcome { Ok, Cancel, Failed, Stale };
// Runs the dialog; when it fails or finds the stored printer gone, resets
// the selection to the system's default printer and runs it once more;
// when that fails too, reports the failure once. True for OK.
bool ShellPrintSetupFlow(const std::function<ShellDialogOutcome()> &run, const std::function<void()> &reset,
                         const std::function<void()> &report);

/* ---- Opening documents ---- */

// Longer than four characters and ending in ".lnk", case ignored.
bool ShellIsShortcutPath(const char *path);
// The path with its file-name part replaced by the name the file system
// reports (drive and folders keep the caller's spelling).
std::string ShellPathWithFoundName(const std::string &path, const char *foundName);
// The extension (from the last dot of the last name) is ".pdf", case
// ignored.
bool ShellIsPdfPath(const std::string &path);

/* ---- Launch actions ---- */

// What a Launch action asks for: its Windows parameters (file, folder,
// operation and parameters, each at most 259 characters) or the file of
// its file specification.
struct ShellLaunchRequest {
  bool hasWinParams = false;
  std::string file, directory, operation, parameters;
  // Without Windows parameters: the full path the action's file names
  // (empty when it has none) and its file system.
  std::string path;
  QSFileSys fileSys = nullptr;
};

// The platform's part of carrying out a Launch. Every procedure must be
// set.
struct ShellLaunchOps {
  // Asks the user whether to go on, showing the request; false refuses.
  std::function<bool(const ShellLaunchRequest &request)> confirm;
  // Whether the file exists; asked only once the user has said yes.
  std::function<bool(const std::string &path)> exists;
  // Opens a PDF file inside the viewer (it reports its own errors).
  std::function<void(const std::string &path, QSFileSys fileSys, LymObj action, QVDoc doc)> openInside;
  // Hands a file to the system with an operation, parameters (passed as
  // data, never parsed into a command) and a folder; false on failure.
  std::function<bool(const std::string &operation, const std::string &file, const std::string &parameters,
                     const std::string &directory)>
      execute;
  // Shows the note of a failure.
  std::function<void(const std::string &message)> alert;
};

// Reads the request of a Launch action of the document: the Win
// dictionary's strings, else the path of F relative to the document's
// file. False when the action has neither.
bool ShellReadLaunchRequest(LymObj action, QVDoc doc, ShellLaunchRequest *request);
// Carries out a Launch action: nothing for an action with neither a Win
// dictionary nor a file; the user is asked first and a refusal ends it
// silently; a ".pdf" target opens inside; any other file goes to the
// system by its full path. A failure shows core string QV_STR_CANNOT_OPEN with the
// file's text. Nothing is raised.
void ShellLaunch(LymObj action, QVDoc doc, const ShellLaunchOps &ops);
// The folder of the document's file (with its last separator), empty when
// it has none.
std::string ShellDocFolder(QVDoc doc);
// ShellLaunch after the request is read; a relative file of Windows
// parameters is taken in their folder when it is a full one, else in
// docFolder. The user is asked about the full path and the operation;
// operations other than "open" and "print" (any case; none is "open", a
// PDF file opens inside) and parameters that would add a command are
// refused without a question.
void ShellCarryOutLaunch(const ShellLaunchRequest &request, const std::string &docFolder, LymObj action, QVDoc doc,
                         const ShellLaunchOps &ops);
// The question put to the user: the operation ("open" unless the
// request's own), the full path (the file's text while there is none) and
// the parameters.
std::string ShellLaunchQuestion(const ShellLaunchRequest &request);
// The question put before a print writes a file: its full path.
std::string ShellPrintFileQuestion(const std::string &path);
// Opens a PDF file of a Launch action of the document inside the viewer by
// the rule of cross-document actions: in the document's place or beside it
// (QVOpenDocForAction). The path is one of the default file system; the
// opened document or none (the open reports its own errors). The document
// may be gone on return.
QVDoc ShellOpenForLaunch(const std::string &path, QSFileSys fileSys, LymObj action, QVDoc doc);

/* ---- Registration repair ---- */

// The registry as the repair sees it. Keys are opaque handles; 0 is none.
class ShellRegistry {
 public:
  using Key = uintptr_t;
  virtual ~ShellRegistry();
  // The named subkey (a path of names joined by backslashes), 0 when it
  // does not open.
  virtual Key Open(Key parent, const std::string &name) = 0;
  // The named subkey, made when it is missing; 0 on failure.
  virtual Key Create(Key parent, const std::string &name) = 0;
  virtual void Close(Key key) = 0;
  // The name of subkey number index; false when there is none or the
  // enumeration fails.
  virtual bool EnumKey(Key key, uint32_t index, std::string *name) = 0;
  // The default value (a text of at most limit bytes); false when missing.
  virtual bool QueryDefault(Key key, size_t limit, std::string *value) = 0;
  virtual bool SetDefault(Key key, const std::string &value) = 0;
  // Deletes a subkey that has no subkeys left; false on failure.
  virtual bool DeleteKey(Key parent, const std::string &name) = 0;
};

// Deletes every subkey tree of key; stops at the first subkey that cannot
// be opened or deleted (it would be enumerated again for ever). True when
// every subkey went.
bool ShellRegDeleteSubkeys(ShellRegistry &registry, ShellRegistry::Key key);
// Copies every subkey tree of source, with the default values, under
// target; a subkey whose copy fails at any step is skipped.
void ShellRegCopyKeyTree(ShellRegistry &registry, ShellRegistry::Key source, ShellRegistry::Key target);
// Rebuilds the document and automation registrations under root (the
// classes root) from the installer's template trees when they are
// missing, older than 3.0, or belong to this program. Nothing is shown;
// a failing step is skipped.
void ShellRepairOleRegistration(ShellRegistry &registry, ShellRegistry::Key root);
// The automation classes whose registrations the repair rebuilds.
extern const char *const kShellAutomationProgIds[9];

#endif
