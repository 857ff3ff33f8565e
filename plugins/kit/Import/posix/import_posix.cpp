// Off Windows the toolkit's libraries are the stand-ins' own code linked
// in: the conversion drivers by name, run through their entry. There are
// no dialogs: no file is chosen, Esc is never pressed, and the temporary
// folder is the one the environment names.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "snapload.h"

namespace {

// Shared by the records Load fills: the handle tells the drivers apart, so it has to be one that
// IsisConvertNew made and Unload has not freed yet.
QSInt32 PIXCALL Entry(void *handle, QSUns32 message, uintptr_t argument, void *result) {
  return IsisConvertEntry(static_cast<IsisConvertDriver *>(handle), message, argument, result);
}

// Fills the table's six start-up and shut-down slots; linked-in code has nothing to load, so they
// just report success.
QSInt32 PIXCALL Ok() { return 0; }
QSInt32 PIXCALL Load(QSInt32, const char *name, PixDriverRecord *record, QSInt32) {
  if (!record || !name) return -1;
  *record = PixDriverRecord{};
  // The record was reset above, so an unknown name leaves it without an entry, and Bind and the
  // Run functions then answer -1 for it.
  const IsisConvertKind kind = IsisConvertKindOf(name);
  if (kind == IsisNotConverter) return PixNoDriver;
  record->entry = Entry;
  record->handle = IsisConvertNew(kind);
  return 0;
}
// The record owns its driver. Resetting it after the free makes a second Unload of the same record
// return -1 instead of freeing twice; a copy of the record would still hold the old handle.
QSInt32 PIXCALL Unload(PixDriverRecord *record) {
  if (!record || !record->handle) return -1;
  IsisConvertFree(static_cast<IsisConvertDriver *>(record->handle));
  *record = PixDriverRecord{};
  return 0;
}
// The page travels as an integer in the message argument, so the driver has to cast it back to a
// pointer.
QSInt32 PIXCALL Bind(PixDriverRecord *record, const char *, void *page) {
  return record && record->entry
             ? record->entry(record->handle, PixMsgInitialize, reinterpret_cast<uintptr_t>(page), nullptr)
             : -1;
}
QSInt32 PIXCALL RunStart(PixDriverRecord *record, void **run) {
  return record && record->entry ? record->entry(record->handle, PixMsgRunStart, 0, run) : -1;
}
QSInt32 PIXCALL RunStep(PixDriverRecord *record, void *run, void *buffer, QSInt32 size, QSInt32) {
  if (!record || !record->entry || !buffer || size <= 0) return -1;
  // The step lives on this stack frame, so it is valid only while the entry call runs.
  PixRunStep step{run, buffer, size};
  const QSInt32 r = record->entry(record->handle, PixMsgRunStep, reinterpret_cast<uintptr_t>(&step), nullptr);
  // A count above the buffer is cut to its size, so a caller can use it as a length: 5000 for a
  // buffer of 4096 comes back as 4096. Zero and negative results pass unchanged.
  return r > size ? size : r;
}
QSInt32 PIXCALL RunEnd(PixDriverRecord *record, void *run) {
  return record && record->entry
             ? record->entry(record->handle, PixMsgRunEnd, reinterpret_cast<uintptr_t>(run), nullptr)
             : -1;
}
// FROMPIXM and our packer give the page the form the output tags ask
// for: no pipe is needed.
QSInt32 PIXCALL PipeBuild(PixDriverRecord *from, const QSInt32 *tags, char *name) {
  return IsisConvertPipeBuild(from, tags, name);
}
QSInt32 PIXCALL PipeOne(PixDriverRecord *) { return 0; }
QSInt32 PIXCALL PipeAppend(PixDriverRecord *, PixDriverRecord *) { return 0; }

// Filled by position, so the order must follow the fields of ConvertToolkit. Neighbours of the
// same signature, such as the start-up slots, could be swapped without a compile error.
const ConvertToolkit kToolkit = {Ok,
                                 Ok,
                                 Ok,
                                 Ok,
                                 Ok,
                                 Ok,
                                 Load,
                                 Load,
                                 Unload,
                                 PixmPageNewImpl,
                                 PixmPageFreeImpl,
                                 PixmGetTagImpl,
                                 Bind,
                                 RunStart,
                                 RunStep,
                                 RunEnd,
                                 PipeBuild,
                                 PipeAppend,
                                 PipeOne,
                                 PipeOne};

const ConvertToolkit *Toolkit() { return &kToolkit; }
void ShowStatus(QSInt16, QSInt16, QSInt32) {}
bool Escape() { return false; }
bool Exists(const char *path) {
  struct stat s;
  return stat(path, &s) == 0;
}
bool WriteAlone(const char *path) {
  // This mode needs an existing file and neither creates nor empties it, so a missing path answers
  // false and the contents stay.
  FILE *f = std::fopen(path, "r+b");
  if (!f) return false;
  std::fclose(f);
  return true;
}
bool Delete(const char *path) { return std::remove(path) == 0; }
long long Size(const char *path) {
  struct stat s;
  // -1 keeps a failed query apart from an empty file, whose size is 0.
  return stat(path, &s) == 0 ? static_cast<long long>(s.st_size) : -1;
}
bool Truncate(const char *path, long long size) { return truncate(path, static_cast<off_t>(size)) == 0; }
std::string TempFolder() {
  const char *t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The slash is needed because CreateTemp puts its file name
  // straight behind the folder.
  return std::string(t && *t ? t : "/tmp") + "/";
}
// mkstemp makes the name free and creates the file exclusively.
std::string CreateTemp(const std::string &folder) {
  std::string path = folder + "qiiXXXXXX";
  // The six X are replaced in place, so path holds the real name afterwards.
  const int fd = mkstemp(path.data());
  if (fd < 0) return "";
  // The caller wants just the name; the empty file stays behind to keep it taken.
  close(fd);
  return path;
}
std::string Choose(const char *, const char *, const char *, QSInt32 *, QSUns32 *error) {
  *error = 0;
  // Empty text with error 0 is also what the Windows version gives when its dialog is cancelled.
  return "";
}
// The same answer as the Windows question gives when its preselected button is left alone.
QSInt32 Ask() { return 1001; }
bool Registry() { return true; }

// Also filled by position: Exists, WriteAlone and Delete have the same signature, so the compiler
// would not notice them swapped.
const ImportPlatform kDefault = {Toolkit,  ShowStatus, Escape,     Exists, WriteAlone, Delete,  Size,
                                 Truncate, TempFolder, CreateTemp, Choose, Ask,        Registry};

}  // namespace

const ImportPlatform &ImportDefaultPlatform() { return kDefault; }
