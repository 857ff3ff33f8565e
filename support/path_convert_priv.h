// Conversion between platform paths and device-independent paths, the
// slash-separated form in which documents refer to other files:
//   /C/dir/file       absolute, first component a drive letter
//   /server/share/f   absolute, a network share
//   //dir/file        the root of the current drive
//   ../b/x.pdf        relative to the folder of a base file
// Inside a component a backslash makes the next character literal.
//
// Device-independent paths come from documents, so the conversions to a
// platform path never touch the network or the disk on their own: network
// shares resolve only through drives already connected, or through the
// connect procedure that an explicit user action supplies. ".." never
// climbs above the root of the result, and no path longer than
// kMaxPathBytes is accepted or produced.
//
// The conversions allocate like the standard containers they use: a failure
// throws std::bad_alloc. SlotResult turns it into the out-of-memory code for
// the file-system slots, where none means a path that does not convert.
#ifndef QS_PATH_CONVERT_PRIV_H
#define QS_PATH_CONVERT_PRIV_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qs_error.h"
#include "qs_text.h"

namespace qs::pathconv {

constexpr size_t kMaxPathBytes = 4096;

// A connected network drive: its letter and remote name as the system
// reports it (such as \\srv\pub).
struct NetDrive {
  char letter;
  std::string remote;
};

struct WinEnv {
  std::vector<NetDrive> drives;
  // Explicit user action only: connects \\server\share and answers whether
  // it worked. Empty: shares that no drive maps do not resolve.
  std::function<bool(const std::string &share)> connect;
};

// Windows paths.
std::optional<std::string> WinToDIAbsolute(std::string_view path, const std::vector<NetDrive> &drives);
// The relative form when base is an absolute path on the same volume,
// else the absolute form.
std::optional<std::string> WinDIPathFromPath(std::string_view path, const char *base,
                                             const std::vector<NetDrive> &drives);
// None when the text is malformed, climbs above its root, or names a share
// that cannot be reached without connecting.
std::optional<std::string> WinPathFromDIPath(std::string_view diPath, const char *base, const WinEnv &env);

// POSIX paths: one root; components may hold backslashes, which the
// device-independent form escapes.
std::optional<std::string> PosixDIPathFromPath(std::string_view path, const char *base);
std::optional<std::string> PosixPathFromDIPath(std::string_view diPath, const char *base);
// A full path for a file name: absolute names unchanged, others joined to
// cwd with "." and ".." resolved.
std::optional<std::string> PosixFullPath(std::string_view name, std::string_view cwd);

// The heap text of a conversion's result, or none when it has none; an
// allocation failure raises the out-of-memory code.
template <class Convert>
char *SlotResult(Convert &&convert) {
  char *out = nullptr;
  QSRaiseIfError(QSTry([&] {
    std::optional<std::string> s = convert();
    if (s) out = QSStrDupChecked(s->c_str());
  }));
  return out;
}

}  // namespace qs::pathconv

#endif
