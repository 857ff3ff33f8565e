// Off Windows the plug-in has no settings file and no dialogs: settings
// read their defaults and writes go nowhere.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scribant.h"

namespace {
// Provides the platform table that is used when no other has been set. Reading a setting copies
// the caller's default text, cut to fit and ended with a zero, and writing does nothing. The table
// can also make a work folder and remove folders and files. Its other entries are null, so a
// caller has to test them before use.
void Read(const char *, const char *defaultText, char *buffer, QSInt32 size) {
  if (size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", defaultText ? defaultText : "");
}
void Write(const char *, const char *) {}
bool MakeWorkFolder(apiString &out) {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/skrXXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name only after
  // this call.
  if (!mkdtemp(pattern.data())) return false;
  return out.Assign(pattern.c_str()) == kScbOK;
}
void RemoveFolder(const char *folder) { rmdir(folder); }
void DeleteFile(const char *path) { std::remove(path); }
const ScribantPlatform kDefault = {Read,         Write,      nullptr, nullptr, nullptr,
                                   nullptr,      nullptr,    nullptr, nullptr, MakeWorkFolder,
                                   RemoveFolder, DeleteFile, nullptr, nullptr, nullptr};
}  // namespace

const ScribantPlatform &ScribantDefaultPlatform() { return kDefault; }
