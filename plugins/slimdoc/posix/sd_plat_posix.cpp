// The batch's platform outside Windows: folders read through POSIX; the
// chooser answers Cancel and the progress dialog is a record the tests
// read.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "sd_plat.h"

const char kSDPathSeparator = '/';

bool SDPathIsFolder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SDListFolder(const std::string &path, std::vector<std::string> &names) {
  names.clear();
  DIR *dir = opendir(path.c_str());
  if (!dir) return false;
  while (dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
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
  if (show) gDialog.stopped = false;
}
void SDProgressText(const std::string &text) {
  if (!SDProgressIgnoresUpdates()) gDialog.text = text;
}
void SDProgressBar(QSInt32, QSInt32, bool) {}
void SDProgressDestroy() { gDialog = Dialog{}; }
bool SDProgressIgnoresUpdates() { return !gDialog.shown || gDialog.stopped; }
void SDProgressPressStop() {
  gDialog.stopped = true;
  gDialog.text = "Cancelling request...";
  if (gDialog.stop) gDialog.stop();
}
std::string SDProgressCurrentText() { return gDialog.text; }

void SDShowAbout() {}
