// Stand-in of the ISIS default library pixdfltn: loads drivers by full
// path from the PIXTRAN folder of the Windows directory (or one beside
// itself), hands out texts, and runs a driver's transfer step by step.
// Its version text comes from the environment (PIXDFLT_VERSION) so that
// tests can play an old library.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "isis_convert.h"
#include "isis_toolkit.h"

namespace {

LONG gSessions = 0;

struct LibraryText {
  QSInt16 meaning;
  const char *text;
};
const LibraryText kTexts[] = {{PixCancelled, "The scan was cancelled."},
                              {PixEndOfPage, "End of page."},
                              {PixDiskFull, "The disk is full."},
                              {PixPaperJam, "The paper is jammed."},
                              {PixNoPaper, "There is no paper in the scanner."},
                              {PixNoDriver, "The scanner driver could not be loaded."}};

void CopyBounded(char *to, QSInt32 size, const char *from) {
  if (!to || size <= 0) return;
  size_t n = strnlen(from, static_cast<size_t>(size) - 1);
  std::memcpy(to, from, n);
  to[n] = 0;
}

// A base name of 1 to 50 characters, without folder or drive.
bool PlainName(const char *name) {
  size_t n = name ? strnlen(name, 51) : 0;
  if (n == 0 || n > 50) return false;
  for (size_t i = 0; i < n; ++i)
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') return false;
  return true;
}

// The driver's file: in the PIXTRAN folder of the Windows directory, or,
// when it is not there, in a PIXTRAN folder beside this library (where
// an installed program keeps the drivers it brings).
bool DriverPath(const char *name, std::string &path) {
  char folder[MAX_PATH + 1] = "";
  UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  path = std::string(folder) + "\\PIXTRAN\\" + name + ".PXN";
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&DriverPath), &self))
    return true;
  DWORD m = GetModuleFileNameA(self, folder, MAX_PATH);
  if (m == 0 || m >= MAX_PATH) return true;
  std::string beside(folder, m);
  size_t slash = beside.find_last_of("\\/");
  if (slash == std::string::npos) return true;
  path = beside.substr(0, slash) + "\\PIXTRAN\\" + name + ".PXN";
  return true;
}

}  // namespace

extern "C" {

QSInt32 PIXCALL PixdfltInit(void) {
  InterlockedIncrement(&gSessions);
  return 0;
}

QSInt32 PIXCALL PixdfltDone(void) {
  if (gSessions > 0) InterlockedDecrement(&gSessions);
  return 0;
}

QSInt32 PIXCALL PixText(QSInt32, PixDriverRecord *record, QSUns32 code, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return -1;
  buffer[0] = 0;
  if (record && record->entry) {
    char text[PixTextSize + 1] = "";
    QSInt32 result = record->entry(record->handle, PixMsgGetText, code, text);
    text[PixTextSize] = 0;
    CopyBounded(buffer, size, result >= 0 ? text : "");
    return result < 0 ? result : 0;
  }
  if (code == PIX_TEXT_VERSION) {
    char version[64] = "";
    DWORD n = GetEnvironmentVariableA("PIXDFLT_VERSION", version, sizeof version);
    CopyBounded(buffer, size, n > 0 && n < sizeof version ? version : "PIXDFLT 2.40");
    return 0;
  }
  QSInt16 meaning = PixCodeMeaning(static_cast<QSInt32>(code));
  for (const LibraryText &t : kTexts)
    if (t.meaning == meaning) CopyBounded(buffer, size, t.text);
  return 0;
}

QSInt32 PIXCALL PixDrvLoad(QSInt32, const char *name, PixDriverRecord *record, QSInt32) {
  if (!record) return -1;
  *record = PixDriverRecord{};
  std::string path;
  if (!PlainName(name) || !DriverPath(name, path)) return PixNoDriver;
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE driver = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  SetErrorMode(oldMode);
  if (!driver) return PixNoDriver;
  auto entry = reinterpret_cast<PixDriverEntryProc>(reinterpret_cast<void *>(GetProcAddress(driver, "PixDriverEntry")));
  if (!entry) {
    FreeLibrary(driver);
    return PixNoDriver;
  }
  record->entry = entry;
  record->handle = driver;
  return 0;
}

// The conversion drivers' load, the same as PixDrvLoad.
QSInt32 PIXCALL PixDrvLoadNamed(QSInt32 zero, const char *name, PixDriverRecord *record, QSInt32 flags) {
  return PixDrvLoad(zero, name, record, flags);
}

QSInt32 PIXCALL PixDrvUnload(PixDriverRecord *record) {
  if (!record || !record->handle) return -1;
  FreeLibrary(static_cast<HMODULE>(record->handle));
  record->entry = nullptr;
  record->handle = nullptr;
  return 0;
}

// The third argument is a conversion driver's in-memory page (0 for a
// scanner driver); the driver gets it as the message's argument.
QSInt32 PIXCALL PixDrvInitialize(PixDriverRecord *record, const char *, uintptr_t page) {
  if (!record || !record->entry) return -1;
  return record->entry(record->handle, PixMsgInitialize, page, nullptr);
}

QSInt32 PIXCALL PixDrvRunStart(PixDriverRecord *record, void **run) {
  if (!record || !record->entry || !run) return -1;
  return record->entry(record->handle, PixMsgRunStart, 0, run);
}

QSInt32 PIXCALL PixDrvRunStep(PixDriverRecord *record, void *run, void *buffer, QSInt32 size, QSInt32) {
  if (!record || !record->entry || !buffer || size <= 0) return -1;
  if (record->yield) {
    QSInt32 answer = record->yield();
    if (answer < 0) return answer;
  }
  PixRunStep step{run, buffer, size};
  QSInt32 result = record->entry(record->handle, PixMsgRunStep, reinterpret_cast<uintptr_t>(&step), nullptr);
  return result > size ? size : result;
}

QSInt32 PIXCALL PixDrvRunEnd(PixDriverRecord *record, void *run) {
  if (!record || !record->entry) return -1;
  return record->entry(record->handle, PixMsgRunEnd, reinterpret_cast<uintptr_t>(run), nullptr);
}

// Pipes: FROMPIXM and the stand-in packer give every page the form its
// output tags ask for, so no pipe is ever needed (an empty name) and the
// other pipe calls have nothing to do.
QSInt32 PIXCALL PixAutoPipeInit(void) { return 0; }
QSInt32 PIXCALL PixAutoPipeDone(void) { return 0; }
QSInt32 PIXCALL PixPipeBuild(PixDriverRecord *from, const QSInt32 *tags, char *name) {
  return IsisConvertPipeBuild(from, tags, name);
}
QSInt32 PIXCALL PixPipeAppend(PixDriverRecord *, PixDriverRecord *) { return 0; }
QSInt32 PIXCALL PixPipeTakeApart(PixDriverRecord *) { return 0; }
QSInt32 PIXCALL PixPipeUnload(PixDriverRecord *) { return 0; }

}  // extern "C"
