// What the batch needs of the platform: folders read, the folder chooser
// and the progress dialog. Windows has the real ones; elsewhere folders are
// read through POSIX and the dialogs are records the tests read.
#ifndef SD_PLAT_H
#define SD_PLAT_H

#include <string>
#include <vector>

#include "qs_types.h"

extern const char kSDPathSeparator;

// Whether the path names a folder (a path whose attributes cannot be read
// counts as a file).
bool SDPathIsFolder(const std::string &path);
// The names of the folder's entries, without "." and ".."; false when the
// folder cannot be read.
bool SDListFolder(const std::string &path, std::vector<std::string> &names);
// The current folder; "" when it cannot be had.
std::string SDCurrentFolder();

// The chooser: true with a folder, the sub-folders flag and the thumbnail
// option when OK was pressed.
bool SDChooseFolder(void *owner, const std::string &initial, std::string &folder, bool &subFolders, QSInt32 &thumbs);

// The progress dialog: made once (false when it cannot be), shown and
// hidden, its text and bar set; Stop calls stop().
bool SDProgressMake(void *owner, void (*stop)());
void SDProgressShow(bool show);
void SDProgressText(const std::string &text);
void SDProgressBar(QSInt32 duration, QSInt32 value, bool repaint);
void SDProgressDestroy();
// Whether it was stopped or is hidden: updates are then ignored.
bool SDProgressIgnoresUpdates();
// What the Stop button does, as a press of it.
void SDProgressPressStop();
// The dialog's text now (for tests).
std::string SDProgressCurrentText();

// String `id` of the plug-in's string table; false when there is none.
bool SDPlatLoadString(int id, std::string &text);
// Whether the plug-in has a dialog of that id.
bool SDPlatHasDialog(int id);
// A setting of the plug-in (the default value of the subkey of that name
// under its key's "General"); false when there is none.
bool SDReadSetting(const char *name, std::string &value);

// The about box (the Help menu's item).
void SDShowAbout();

// The main window handed to the plug-in's entry.
extern void *gSDMainWindow;
extern void *gSDModule;

#endif
