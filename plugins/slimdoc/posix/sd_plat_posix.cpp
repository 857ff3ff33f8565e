// The batch's platform outside Windows: folders read through POSIX; the
// chooser answers Cancel and the progress dialog is a record the tests
// read.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "sd_batch.h"
#include "sd_plat.h"

// The extern declaration in sd_plat.h gives this constant external linkage; a const at namespace
// scope would otherwise stay private to this file.
const char kSDPathSeparator = '/';

// stat follows symbolic links, so a link to a folder counts as a folder.
bool SDPathIsFolder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SDListFolder(const std::string &path, std::vector<std::string> &names) {
  // Cleared before the folder is opened, so a failure leaves an empty list rather than old names.
  names.clear();
  DIR *dir = opendir(path.c_str());
  if (!dir) return false;
  while (dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    // Letting "." through would make the batch's walker descend into the same folder again and
    // again.
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // The order Windows' own file systems give.
  std::sort(names.begin(), names.end());
  return true;
}

std::string SDCurrentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// The false answer makes SDBatchCommand return before a job starts; the output arguments stay as
// they were.
bool SDChooseFolder(void *, const std::string &, std::string &, bool &, QSInt32 &) { return false; }

namespace {
struct Dialog {
  bool made = false, shown = false, stopped = false;
  std::string text;
  void (*stop)() = nullptr;
} gDialog;
}  // namespace

bool SDProgressMake(void *, void (*stop)()) {
  gDialog.made = true;
  gDialog.stop = stop;
  return true;
}
void SDProgressShow(bool show) {
  gDialog.shown = show;
  // A stop lasts until the next show, so a new job's updates are accepted again while late ones
  // from a stopped job are dropped.
  if (show) gDialog.stopped = false;
}
void SDProgressText(const std::string &text) {
  if (!SDProgressIgnoresUpdates()) gDialog.text = text;
}
void SDProgressBar(QSInt32, QSInt32, bool) {}
void SDProgressDestroy() { gDialog = Dialog{}; }
bool SDProgressIgnoresUpdates() { return !gDialog.shown || gDialog.stopped; }
// The text is written straight into the record because SDProgressText ignores updates once stopped
// is set. The callback comes last.
void SDProgressPressStop() {
  gDialog.stopped = true;
  gDialog.text = SDString(22);
  if (gDialog.stop) gDialog.stop();
}
std::string SDProgressCurrentText() { return gDialog.text; }

void SDShowAbout() {}

namespace {
// The one block of strings (the language code first), as the Windows
// string table holds it.
struct StringRow {
  int id;
  const char *text;
};
// SDPlatLoadString searches these rows by id. The placeholders of 16 and 23 must keep the order
// and types that the batch passes: two strings, and a string followed by two longs.
constexpr StringRow kStrings[] = {
    {0, "ENU"},
    {1, "Optimizer Plug-In Version 2.0"},
    {2, " "},
    {10,
     "The Optimizer plug-in makes PDF documents smaller by removing redundant copies of images and background "
     "graphics.\nOptimization happens automatically when you 'Save As' a document. File->Batch Optimize... allows "
     "you to optimize multiple files at a time."},
    {16, "Could not optimize %s. Reason: %s"},
    {17, "Document is open in Quillon viewer."},
    {18, "Quillon &Optimizer..."},
    {19, "&Legal"},
    {20, "&Credits"},
    {22, "Cancelling request..."},
    {23, "Optimizing %s (file %ld of %ld)."},
};
}  // namespace

bool SDPlatLoadString(int id, std::string &text) {
  for (const StringRow &row : kStrings)
    if (row.id == id) {
      text = row.text;
      return true;
    }
  return false;
}
bool SDPlatHasDialog(int id) { return id >= 1000 && id <= 1002; }
bool SDReadSetting(const char *, std::string &) { return false; }
