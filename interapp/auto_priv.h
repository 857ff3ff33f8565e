// What the automation classes' files share: guarded calls into the core,
// paths owned for a call, and paths made canonical by the host.
#ifndef AUTO_PRIV_H
#define AUTO_PRIV_H

#include <cstring>
#include <utility>

#include "auto_server.h"
#include "qs_error.h"
#include "qs_filesys.h"

namespace autopriv {

// Runs body inside a handler; false when it raised.
template <class Body>
bool Guarded(Body &&body) {
  return QSBoundary(std::forward<Body>(body)) == 0;
}

// A path of the default file system, released on every path out.
struct OwnedPath {
  QSPathName path = nullptr;
  explicit OwnedPath(const char *text) {
    (void)QSBoundary([&] { path = QSPathFromCString(text); });
  }
  ~OwnedPath() {
    if (path) QSBoundaryIgnore([&] { QSFileSysReleasePath(QSGetDefaultFileSys(), path); });
  }
  OwnedPath(const OwnedPath &) = delete;
  OwnedPath &operator=(const OwnedPath &) = delete;
};

// The text of a path as the open members use it; false when it cannot be
// made canonical.
inline bool CanonicalPath(const char *path, char out[260]) {
  if (!path || !*path) return false;
  if (const AutoHostProcs *host = AutoGetHostProcs(); host && host->canonicalizePath)
    return host->canonicalizePath(path, out);
  if (std::strlen(path) >= 260) return false;
  std::strcpy(out, path);
  return true;
}

}  // namespace autopriv

#endif  // AUTO_PRIV_H
