// The data source manager's stand-in, TWAIN_32.DLL: its one entry
// DSM_Entry (ordinal 1) opens and closes the manager, lists the sources,
// opens and closes them and passes every other call to the source named.
// Sources are the files *.ds of the twain_32 folder in the Windows
// directory, taken in name order and loaded by full path.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "twain_proto.h"

namespace {

// Stands between an application and the loaded sources. Opening the manager loads the sources into
// gSources, closing it unloads them, and in between DSM_Entry sends a call either to Manager or to
// the open source that the destination's Id names. Failures leave their code in gCondition, where
// a later status request picks it up.
struct Source {
  HMODULE module;
  TwainDsEntryProc entry;
  TW_IDENTITY identity;
  bool open;
};

bool gOpen = false;
std::vector<Source> gSources;
size_t gNext = 0;
TW_UINT16 gCondition = TWCC_SUCCESS;
TW_UINT32 gNextId = 1;

// Lets a caller record the reason and return failure in one statement; the reason stays until it
// is read or replaced.
TW_UINT16 Fail(TW_UINT16 code) {
  gCondition = code;
  return TWRC_FAILURE;
}

std::string SourceFolder() {
  char windows[MAX_PATH + 1] = "";
  UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  return std::string(windows) + "\\twain_32";
}

void LoadSources() {
  std::string folder = SourceFolder();
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*.ds").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  // The file search promises no order, so sorting keeps the enumeration the same from run to run.
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    HMODULE module = LoadLibraryExA((folder + "\\" + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) continue;
    auto entry = reinterpret_cast<TwainDsEntryProc>(reinterpret_cast<void *>(GetProcAddress(module, "DS_Entry")));
    Source s{module, entry, {}, false};
    // A source must export DS_Entry and answer the identity request to be listed; otherwise it is
    // unloaded and skipped.
    if (!entry || entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &s.identity) != TWRC_SUCCESS) {
      FreeLibrary(module);
      continue;
    }
    // The counter isn't reset when the manager closes, so an Id from an earlier session doesn't
    // match a newly loaded source.
    s.identity.Id = gNextId++;
    gSources.push_back(s);
  }
}

void UnloadSources() {
  for (Source &s : gSources) FreeLibrary(s.module);
  gSources.clear();
}

Source *Find(const TW_IDENTITY *dest) {
  for (Source &s : gSources)
    if (s.identity.Id == dest->Id) return &s;
  return nullptr;
}

TW_UINT16 Manager(TW_UINT16 argument, TW_UINT16 message, TW_MEMREF data) {
  if (argument == DAT_PARENT && message == MSG_OPENDSM) {
    if (!data) return Fail(TWCC_BADVALUE);
    // Opening an already open manager succeeds without loading the sources a second time.
    if (!gOpen) LoadSources();
    gOpen = true;
    return TWRC_SUCCESS;
  }
  if (!gOpen) return Fail(TWCC_SEQERROR);
  if (argument == DAT_PARENT && message == MSG_CLOSEDSM) {
    // Unloading would pull the code from under an open source, so closing is refused until each
    // one is closed.
    for (const Source &s : gSources)
      if (s.open) return Fail(TWCC_SEQERROR);
    UnloadSources();
    gOpen = false;
    return TWRC_SUCCESS;
  }
  if (argument == DAT_STATUS && message == MSG_GET && data) {
    auto *status = static_cast<TW_STATUS *>(data);
    status->ConditionCode = gCondition;
    status->Reserved = 0;
    // Reading the condition clears it, so a second request reports success.
    gCondition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  if (argument != DAT_IDENTITY || !data) return Fail(TWCC_BADPROTOCOL);
  auto *id = static_cast<TW_IDENTITY *>(data);
  switch (message) {
    case MSG_GETFIRST:
    case MSG_GETNEXT:
      if (message == MSG_GETFIRST) gNext = 0;
      // The end of the list is its own return code, not a failure. With two sources, MSG_GETFIRST
      // and one MSG_GETNEXT succeed and the next MSG_GETNEXT ends the list.
      if (gNext >= gSources.size()) {
        gCondition = TWCC_SUCCESS;
        return TWRC_ENDOFLIST;
      }
      *id = gSources[gNext++].identity;
      return TWRC_SUCCESS;
    case MSG_OPENDS:
      for (Source &s : gSources) {
        // Sources are matched by product name, not Id, and the first match in file name order
        // decides. The full identity is copied back so the caller holds the Id that later calls
        // are looked up by.
        if (std::strncmp(s.identity.ProductName, id->ProductName, sizeof(TW_STR32)) != 0) continue;
        if (s.open) return Fail(TWCC_MAXCONNECTIONS);
        TW_UINT16 rc = s.entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &s.identity);
        if (rc != TWRC_SUCCESS) return Fail(TWCC_OPERATIONERROR);
        s.open = true;
        *id = s.identity;
        return TWRC_SUCCESS;
      }
      return Fail(TWCC_NODS);
    case MSG_CLOSEDS: {
      Source *s = Find(id);
      if (!s || !s->open) return Fail(TWCC_NODS);
      s->entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
      s->open = false;
      return TWRC_SUCCESS;
    }
  }
  return Fail(TWCC_BADPROTOCOL);
}

}  // namespace

extern "C" TW_UINT16 TWAINCALL DSM_Entry(TW_IDENTITY *origin, TW_IDENTITY *dest, TW_UINT32 group, TW_UINT16 argument,
                                         TW_UINT16 message, TW_MEMREF data) {
  if (!origin) return Fail(TWCC_BADVALUE);
  // Identity requests go to the manager even when a destination is given, since it must track
  // which sources are open. A status request goes to the manager only without a destination.
  if (!dest || (group == DG_CONTROL && argument == DAT_IDENTITY)) {
    if (group != DG_CONTROL) return Fail(TWCC_BADPROTOCOL);
    return Manager(argument, message, data);
  }
  Source *s = gOpen ? Find(dest) : nullptr;
  if (!s || !s->open) return Fail(TWCC_NODS);
  TW_UINT16 rc = s->entry(origin, group, argument, message, data);
  // Status requests are left out so that a failing one doesn't set off another.
  if (rc == TWRC_FAILURE && !(group == DG_CONTROL && argument == DAT_STATUS)) {
    TW_STATUS status{};
    s->entry(origin, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    gCondition = status.ConditionCode;
  }
  return rc;
}
