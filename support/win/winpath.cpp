// Windows paths: full paths from file names, volume roots, and the
// device-independent conversions over the connected network drives.
#include "win/winpath_priv.h"

#include <windows.h>
#include <winnetwk.h>

#include <vector>

#include "path_convert_priv.h"
#include "qs_mem.h"
#include "qs_text.h"
#include "qs_winfs.h"

using qs::pathconv::NetDrive;

namespace {

const char *Text(QSPathName p) { return static_cast<const char *>(p); }

// The network calls, loaded on first use so that programs that never
// convert a path do not load the network provider library at all.
struct Mpr {
  // decltype takes the exact signature from the header without making the program link to the
  // function.
  decltype(&WNetOpenEnumA) openEnum = nullptr;
  decltype(&WNetEnumResourceA) enumResource = nullptr;
  decltype(&WNetCloseEnum) closeEnum = nullptr;
  decltype(&WNetAddConnection2A) addConnection = nullptr;
};

template <class F>
void Bind(HMODULE m, const char *name, F &f) {
  // A name the library does not export leaves f null, which LoadMpr tests for.
  f = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

// Gives all four calls or null, so callers need no test for each one. The library is not freed,
// because the pointers must stay valid.
const Mpr *LoadMpr() {
  static Mpr mpr;
  static bool tried = false;
  if (!tried) {
    // Set before the attempt, so a failed load is not repeated.
    tried = true;
    if (HMODULE m = LoadLibraryA("mpr.dll")) {
      Bind(m, "WNetOpenEnumA", mpr.openEnum);
      Bind(m, "WNetEnumResourceA", mpr.enumResource);
      Bind(m, "WNetCloseEnum", mpr.closeEnum);
      Bind(m, "WNetAddConnection2A", mpr.addConnection);
    }
  }
  return mpr.openEnum && mpr.enumResource && mpr.closeEnum && mpr.addConnection ? &mpr : nullptr;
}

// The connected network disk drives; errors give what was found so far.
std::vector<NetDrive> ConnectedDrives() {
  std::vector<NetDrive> drives;
  const Mpr *mpr = LoadMpr();
  HANDLE e;
  if (!mpr || mpr->openEnum(RESOURCE_CONNECTED, RESOURCETYPE_DISK, 0, nullptr, &e) != NO_ERROR) return drives;
  std::vector<char> buf(1600);
  for (;;) {
    // Both values are read and overwritten by the call, so they are set again on each pass. A
    // count of -1 asks for as many entries as fit.
    DWORD count = (DWORD)-1, size = (DWORD)buf.size();
    DWORD r = mpr->enumResource(e, &count, buf.data(), &size);
    // The buffer cannot hold even one entry, and size now tells how much is needed. The second
    // test keeps the loop from repeating without growth.
    if (r == ERROR_MORE_DATA && size > buf.size()) {
      buf.resize(size);
      continue;
    }
    if (r != NO_ERROR) break;
    auto *res = reinterpret_cast<NETRESOURCEA *>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
      const char *local = res[i].lpLocalName, *remote = res[i].lpRemoteName;
      // A share connected without a drive letter has no local name and is left out.
      if (local && remote && local[0] && local[1] == ':') drives.push_back({local[0], remote});
    }
  }
  mpr->closeEnum(e);
  return drives;
}

bool ConnectShare(const std::string &share) {
  const Mpr *mpr = LoadMpr();
  if (!mpr) return false;
  NETRESOURCEA nr = {};
  nr.dwType = RESOURCETYPE_DISK;
  nr.lpRemoteName = const_cast<char *>(share.c_str());
  // The null password and user name mean the current user's own. With flags 0 the connection is
  // not remembered for the next logon.
  return mpr->addConnection(&nr, nullptr, nullptr, 0) == NO_ERROR;
}

}  // namespace

char *QSCALL QSWinDIPathFromPath(QSPathName path, QSPathName relativeTo) {
  if (!path) return nullptr;
  // The drives are listed anew on each call, so a drive mapped since the last one is seen.
  return qs::pathconv::SlotResult(
      [&] { return qs::pathconv::WinDIPathFromPath(Text(path), Text(relativeTo), ConnectedDrives()); });
}

// Paths from documents: no connection and no probe of the disk.
QSPathName QSCALL QSWinPathFromDIPath(const char *diPath, QSPathName relativeTo) {
  if (!diPath) return nullptr;
  return qs::pathconv::SlotResult([&] {
    qs::pathconv::WinEnv env{ConnectedDrives(), nullptr};
    return qs::pathconv::WinPathFromDIPath(diPath, Text(relativeTo), env);
  });
}

extern "C" QSPathName QSWinPathFromDIPathForUser(const char *diPath, QSPathName relativeTo) {
  if (!diPath) return nullptr;
  return qs::pathconv::SlotResult([&]() -> std::optional<std::string> {
    // Unlike QSWinPathFromDIPath, this passes a way to connect a share, so the call can reach out
    // to the network.
    qs::pathconv::WinEnv env{ConnectedDrives(), ConnectShare};
    auto s = qs::pathconv::WinPathFromDIPath(diPath, Text(relativeTo), env);
    // Only a path that exists now is given; GetFileAttributesA answers for files and folders
    // alike.
    if (!s || GetFileAttributesA(s->c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return s;
  });
}

std::string QSWinVolumeRoot(const char *path) {
  std::string p = path;
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
    return p.substr(0, 2) + "\\";
  if (p.size() >= 3 && p[0] == '\\' && p[1] == '\\') {
    size_t server = p.find('\\', 2);
    // There is no separator after the server name, or the name itself is empty.
    if (server == std::string::npos || server == 2) return "";
    size_t share = p.find('\\', server + 1);
    if (share == server + 1) return "";
    return (share == std::string::npos ? p : p.substr(0, share)) + "\\";
  }
  return "";
}

// Makes a full path in a heap block that the caller owns. Names with a drive or a network start
// are copied unchanged, so C:x stays relative to its drive, and a null name gives an empty text.
extern "C" QSPathName QSCALL QSPathFromCString(const char *name) {
  if (!name) return QSStrDup("");
  const char *colon = QSStrChr(name, ':'), *backslash = QSStrChr(name, '\\');
  // The colon marks a drive only if it comes before the first backslash.
  bool hasDrive = colon && (!backslash || colon < backslash);
  bool network = QSStrLen(name) >= 3 && name[0] == '\\' && name[1] == '\\';
  if (hasDrive || network) return QSStrDup(name);
  // Sized by the system, so long names are never cut.
  DWORD n = GetFullPathNameA(name, 0, nullptr, nullptr);
  // If the system cannot expand the name, the name itself is the answer.
  if (n == 0) return QSStrDup(name);
  auto *full = static_cast<char *>(QSMemAlloc(n));
  if (!full) return nullptr;
  DWORD m = GetFullPathNameA(name, n, full, nullptr);
  // The first call counted the terminator and this one does not, so m reaches n only if the
  // current folder got longer in between. The block is then not filled.
  if (m == 0 || m >= n) {
    QSMemFree(full);
    return QSStrDup(name);
  }
  return full;
}
