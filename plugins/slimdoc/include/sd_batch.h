// Batch optimization of folders: every PDF file of a folder (and of its
// sub-folders when asked) opened, its thumbnails made or removed when
// asked, saved in full and linearized (which runs the optimizer), and
// closed, one file per idle call of the viewer, with a progress dialog and
// its Stop button.
#ifndef SD_BATCH_H
#define SD_BATCH_H

#include <string>

#include "qs_types.h"

// Thumbnail option of a batch.
enum { SDThumbsLeave = 0, SDThumbsCreate = 1, SDThumbsDelete = 2 };

// The menu command: the folder chooser, then the job.
void SDBatchCommand();
// Starts a job over root; false when none could start (a job runs, or the
// progress dialog could not be made).
bool SDBatchStart(const std::string &root, bool subFolders, QSInt32 thumbs);
// One step of the running job: one file, or the end of a root.
void SDBatchIdleStep();
bool SDBatchRunning();
// What the Stop button does.
void SDBatchStop();
// Frees what the batch keeps (the progress dialog, a job still running).
void SDBatchUnload();

// Whether the file's name ends in ".pdf" (any case).
bool SDBatchIsPdfName(const std::string &path);
// The path as the progress dialog shows it: 41 characters at most, a
// longer one shortened to its start, sep "..", and its last sep and name;
// "" for a path without sep.
std::string SDBatchDisplayPath(const std::string &path, char sep);

// A string of the plug-in in the language's block (by its number); a
// dialog id of that block; the block forgotten (at unload).
const char *SDString(int id);
int SDDialogId(int id);
int SDLanguageBase();
void SDForgetLanguage();

#endif
