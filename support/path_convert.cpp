// Device-independent paths for the Windows and POSIX file systems. Pure
// text work: the platform code supplies the connected network drives.
#include "path_convert_priv.h"

namespace qs::pathconv {
namespace {

using Comps = std::vector<std::string>;

// Folds A to Z only, independent of the locale. Other bytes compare as they stand, so names that
// differ in the case of an accented letter count as different.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsWinSep(char c) { return c == '\\' || c == '/'; }

// True for "C:dir" as well as "C:\dir"; the conversions below read both as starting at the root of
// the drive.
bool HasDrive(std::string_view p) { return p.size() >= 2 && IsLetter(p[0]) && p[1] == ':'; }
bool IsUnc(std::string_view p) { return p.size() >= 3 && IsWinSep(p[0]) && IsWinSep(p[1]) && !IsWinSep(p[2]); }

// Results can outgrow a checked input, through a remote name, a base or added escapes, so the
// limit is applied again to what goes out. Exactly kMaxPathBytes still passes.
std::optional<std::string> Bounded(std::string s) {
  if (s.size() > kMaxPathBytes) return std::nullopt;
  return s;
}

// Splits on any of the separators, dropping empty components.
Comps Split(std::string_view s, bool winSeps) {
  Comps out;
  std::string cur;
  for (char c : s) {
    if (c == '/' || (winSeps && c == '\\')) {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has no specified content, so it is cleared before it collects the next
      // component.
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string Join(const Comps &c, size_t from, char sep) {
  std::string s;
  for (size_t i = from; i < c.size(); ++i) {
    if (i > from) s += sep;
    s += c[i];
  }
  return s;
}

// Resolves "." and ".." in place. With bounded set, a ".." with nothing
// left to remove fails; otherwise leading ".." components are kept.
bool Resolve(Comps &c, bool bounded) {
  Comps out;
  for (std::string &s : c) {
    if (s == ".") continue;
    if (s == "..") {
      // A kept ".." must not be cancelled by the next one. Unbounded, "a/../../b" drops a, keeps
      // the second ".." and gives "../b".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
        continue;
      }
      // The components seen so far have been moved out of c by now, so after a failure the caller
      // must drop c; the bounded callers do so by returning none.
      if (bounded) return false;
    }
    out.push_back(std::move(s));
  }
  c = std::move(out);
  return true;
}

// Parses a device-independent text into its kind and unescaped
// components, dropping empty and "." ones. Escaping changes nothing about
// what a component means to the file system: an escaped ".." still climbs.
// Characters in forbidden (separators and drive marks of the target
// platform) are refused; with winNames so are components that end in a dot
// or a space, which Windows would trim into another name.
enum class DIKind { Absolute, CurrentRoot, Relative };

bool ParseDI(std::string_view text, DIKind &kind, Comps &comps, std::string_view forbidden, bool winNames) {
  if (text.size() > kMaxPathBytes) return false;
  size_t i = 0;
  // Two slashes must be tested before one, or the current-root form would be taken for an absolute
  // path. Empty text falls through to Relative with no components.
  if (text.size() >= 2 && text[0] == '/' && text[1] == '/') {
    kind = DIKind::CurrentRoot;
    i = 2;
  } else if (!text.empty() && text[0] == '/') {
    kind = DIKind::Absolute;
    i = 1;
  } else {
    kind = DIKind::Relative;
  }
  comps.clear();
  std::string cur;
  auto flush = [&]() -> bool {
    // Sees the component after unescaping, so "\." is dropped just like ".".
    if (cur.empty() || cur == ".") {
      cur.clear();
      return true;
    }
    // cur is not empty here, so back() is valid. ".." is let through for Resolve to judge, while
    // "..." or "a " is refused.
    if (winNames && cur != ".." && (cur.back() == '.' || cur.back() == ' ')) return false;
    comps.push_back(std::move(cur));
    cur.clear();
    return true;
  };
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '/') {
      if (!flush()) return false;
      continue;
    }
    if (c == '\\') {
      // A backslash at the very end has nothing to make literal, so the text is malformed.
      if (++i == text.size()) return false;
      c = text[i];
      // No component may contain a slash: joined into a platform path, it would split into two
      // components that were never resolved.
      if (c == '/') return false;
    }
    // Tested after unescaping, so an escape cannot bring in a forbidden character. Control
    // characters include the zero byte, which would end the result early as a C string. The cast
    // keeps bytes from 0x80 up from being negative, and so refused, where char is signed.
    if (forbidden.find(c) != std::string_view::npos || (unsigned char)c < 0x20) return false;
    cur += c;
  }
  return flush();
}

// The remote name of a network drive in device-independent components:
// leading backslashes removed, cut at two spaces before a backslash or
// else at the first colon.
Comps RemoteComps(const std::string &remote) {
  std::string_view r = remote;
  while (!r.empty() && r[0] == '\\') r.remove_prefix(1);
  // For example, "\\srv\pub  \x" is cut after "pub" and yields the components srv and pub.
  size_t cut = r.find("  \\");
  if (cut == std::string_view::npos) cut = r.find(':');
  if (cut != std::string_view::npos) r = r.substr(0, cut);
  return Split(r, true);
}

// Compares whole components, so srv/pub does not match srv/public. An empty prefix matches
// nothing; otherwise a drive with an empty remote name would claim every path.
bool StartsWithNoCase(const Comps &c, const Comps &prefix) {
  if (prefix.empty() || prefix.size() > c.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (!EqualNoCase(c[i], prefix[i])) return false;
  return true;
}

// The answer points into drives and is good only while that vector is unchanged. With duplicate
// letters the first entry wins.
const NetDrive *NetDriveFor(char letter, const std::vector<NetDrive> &drives) {
  for (const NetDrive &d : drives)
    if (Lower(d.letter) == Lower(letter)) return &d;
  return nullptr;
}

// Root and components of a Windows path.
struct WinPath {
  // Only Drive and Unc fill in root. "." and ".." stay in comps, since parsing does not resolve
  // them.
  enum Kind { Drive, Unc, CurrentRoot, Relative } kind;
  std::string root;  // "C:" or "\\server\share"
  Comps comps;
};

// None only for a UNC path without a share, such as "\\srv". The order of the tests matters: a UNC
// path also begins with a single separator and would otherwise pass as CurrentRoot.
std::optional<WinPath> ParseWin(std::string_view p) {
  WinPath w;
  if (HasDrive(p)) {
    w.kind = WinPath::Drive;
    w.root = std::string(p.substr(0, 2));
    w.comps = Split(p.substr(2), true);
  } else if (IsUnc(p)) {
    Comps all = Split(p, true);
    if (all.size() < 2) return std::nullopt;
    w.kind = WinPath::Unc;
    w.root = "\\\\" + all[0] + "\\" + all[1];
    w.comps.assign(all.begin() + 2, all.end());
  } else if (!p.empty() && IsWinSep(p[0])) {
    w.kind = WinPath::CurrentRoot;
    w.comps = Split(p, true);
  } else {
    w.kind = WinPath::Relative;
    w.comps = Split(p, true);
  }
  return w;
}

// With rooted set the separator is written even when there are no components, so "C:" becomes
// "C:\"; an empty root gives a path from the current root, "\dir".
std::string WinJoin(const std::string &root, const Comps &comps, bool rooted) {
  std::string s = root;
  if (rooted) s += '\\';
  s += Join(comps, 0, '\\');
  return s;
}

// The relative form of path against base's folder, both given as
// components of one root; none when path is base's own file or a folder
// that holds it.
std::optional<std::string> RelativeForm(const Comps &path, const Comps &base, bool noCase) {
  auto same = [&](const std::string &a, const std::string &b) { return noCase ? EqualNoCase(a, b) : a == b; };
  // The walk below never looks at base's last name, so without this test base's own file would
  // come back as its bare name instead of none.
  if (path.size() == base.size()) {
    bool equal = true;
    for (size_t i = 0; i < path.size() && equal; ++i) equal = same(path[i], base[i]);
    if (equal) return std::nullopt;
  }
  size_t folder = base.empty() ? 0 : base.size() - 1;
  size_t i = 0;
  while (i < folder && i < path.size() && same(path[i], base[i])) ++i;
  // The whole path matched leading folders of base, so there is no name left to write.
  if (i == path.size()) return std::nullopt;
  std::string s;
  // One step up for each folder of base beyond the common part. For a/b/x against a/c/y, i is 1
  // and folder is 2, giving "../b/x".
  for (size_t k = i; k < folder; ++k) s += "../";
  s += Join(path, i, '/');
  return s;
}

// Escapes backslashes of POSIX components for the device-independent form.
std::string EscapeComp(const std::string &c) {
  std::string s;
  for (char ch : c) {
    // ParseDI undoes this: the name a\b is written a\\b and read back as a\b.
    if (ch == '\\') s += '\\';
    s += ch;
  }
  return s;
}

}  // namespace

// Builds the text with backslashes and turns them into slashes at the end. "." and ".." are
// carried over unresolved.
std::optional<std::string> WinToDIAbsolute(std::string_view path, const std::vector<NetDrive> &drives) {
  if (path.size() > kMaxPathBytes) return std::nullopt;
  std::string s;
  if (HasDrive(path)) {
    std::string rest(path.substr(2));
    if (!rest.empty() && !IsWinSep(rest[0])) rest.insert(0, "\\");
    if (const NetDrive *d = NetDriveFor(path[0], drives)) {
      std::string remote = d->remote;
      while (!remote.empty() && remote.back() == '\\') remote.pop_back();
      // Remote "\\srv\pub" and rest "\a.pdf" join to "\\srv\pub\a.pdf"; removing one leading
      // backslash leads to "/srv/pub/a.pdf".
      s = remote + rest;
      if (!s.empty() && s[0] == '\\') s.erase(0, 1);
    } else {
      // The letter becomes the first component: "C:\dir\f" ends as "/C/dir/f".
      s = "\\" + std::string(1, path[0]) + rest;
    }
  } else if (path.size() >= 2 && IsWinSep(path[0]) && IsWinSep(path[1])) {
    s = std::string(path.substr(1));
  } else if (!path.empty() && IsWinSep(path[0])) {
    // The extra separator marks the current root: "\dir\f" ends as "//dir/f".
    s = "\\" + std::string(path);
  } else {
    s = std::string(path);
  }
  for (char &c : s)
    if (c == '\\') c = '/';
  return Bounded(std::move(s));
}

std::optional<std::string> WinDIPathFromPath(std::string_view path, const char *base,
                                             const std::vector<NetDrive> &drives) {
  std::optional<std::string> abs = WinToDIAbsolute(path, drives);
  if (!abs || !base) return abs;
  std::string_view b = base;
  // Judged on the platform paths, not the converted ones: a mapped drive and the UNC name of the
  // same share count as different volumes and give the absolute form.
  bool sameVolume = false;
  if (HasDrive(path) && HasDrive(b)) {
    sameVolume = Lower(path[0]) == Lower(b[0]);
  } else if (IsUnc(path) && IsUnc(b)) {
    auto p1 = ParseWin(path), p2 = ParseWin(b);
    sameVolume = p1 && p2 && EqualNoCase(p1->root, p2->root);
  }
  if (!sameVolume) return abs;
  std::optional<std::string> baseAbs = WinToDIAbsolute(b, drives);
  if (!baseAbs) return abs;
  // Both texts use slashes by now. "C:\docs\a\x.pdf" against "c:\docs\b\y.pdf" shares two
  // components and gives "../a/x.pdf".
  std::optional<std::string> rel = RelativeForm(Split(*abs, false), Split(*baseAbs, false), true);
  return rel ? Bounded(std::move(*rel)) : abs;
}

std::optional<std::string> WinPathFromDIPath(std::string_view diPath, const char *base, const WinEnv &env) {
  DIKind kind;
  Comps comps;
  if (!ParseDI(diPath, kind, comps, ":\\", true)) return std::nullopt;
  std::optional<WinPath> b;
  // A base that does not parse fails the conversion even when diPath is absolute and would not use
  // it.
  if (base && !(b = ParseWin(base))) return std::nullopt;
  std::string root;
  bool rooted = true;
  switch (kind) {
    case DIKind::Absolute: {
      if (comps.empty()) return std::nullopt;
      bool found = false;
      // Connected drives come before the reading as a drive letter and before connect. The lowest
      // letter from C up wins when several map the same share. With P: on "\\srv\pub",
      // "/srv/pub/a.pdf" becomes "P:\a.pdf".
      for (char letter = 'C'; letter <= 'Z' && !found; ++letter) {
        const NetDrive *d = NetDriveFor(letter, env.drives);
        if (!d) continue;
        Comps remote = RemoteComps(d->remote);
        if (StartsWithNoCase(comps, remote)) {
          root = std::string(1, letter) + ":";
          comps.erase(comps.begin(), comps.begin() + (ptrdiff_t)remote.size());
          found = true;
        }
      }
      // A single letter names a drive; only other names may be shares.
      bool driveLetter = comps[0].size() == 1 && IsLetter(comps[0][0]);
      if (!found && !driveLetter && comps.size() >= 2 && comps[0] != ".." && env.connect) {
        std::string share = "\\\\" + comps[0] + "\\" + comps[1];
        if (env.connect(share)) {
          root = share;
          comps.erase(comps.begin(), comps.begin() + 2);
          found = true;
        }
      }
      if (!found) {
        if (!driveLetter) return std::nullopt;
        root = comps[0] + ":";
        comps.erase(comps.begin());
      }
      // Resolved only after the root is split off, so ".." cannot swap one drive or share for
      // another: "/C/../D/f" fails.
      if (!Resolve(comps, true)) return std::nullopt;
      break;
    }
    case DIKind::CurrentRoot:
      if (!Resolve(comps, true)) return std::nullopt;
      // Without such a base the root stays empty and the result, like "\dir\f", is left to the
      // current drive.
      if (b && (b->kind == WinPath::Drive || b->kind == WinPath::Unc)) root = b->root;
      break;
    case DIKind::Relative:
      if (!b) {
        rooted = false;
        // Cannot fail when unbounded, so the answer is ignored; leading ".." components stay in
        // the result.
        Resolve(comps, false);
        break;
      }
      {
        Comps all = b->comps;
        if (!all.empty()) all.pop_back();  // the base names a file
        all.insert(all.end(), comps.begin(), comps.end());
        comps = std::move(all);
      }
      // The bound applies to the joined list, so ".." may use up the base's folders but no more:
      // "../x" gives "C:\x" against "C:\d\a.pdf" and fails against "C:\a.pdf".
      if (!Resolve(comps, true)) return std::nullopt;
      root = b->root;
      rooted = b->kind != WinPath::Relative;
      break;
  }
  return Bounded(WinJoin(root, comps, rooted));
}

std::optional<std::string> PosixDIPathFromPath(std::string_view path, const char *base) {
  if (path.size() > kMaxPathBytes) return std::nullopt;
  bool absolute = !path.empty() && path[0] == '/';
  Comps comps = Split(path, false);
  // Escaped before comparing, and the base likewise, so that both sides of RelativeForm are in the
  // same form.
  for (std::string &c : comps) c = EscapeComp(c);
  std::string abs = (absolute ? "/" : "") + Join(comps, 0, '/');
  // Only two absolute paths can be compared; otherwise the path keeps its own form. The null test
  // must precede the look at base[0].
  if (!absolute || !base || base[0] != '/') return Bounded(std::move(abs));
  Comps baseComps = Split(base, false);
  for (std::string &c : baseComps) c = EscapeComp(c);
  std::optional<std::string> rel = RelativeForm(comps, baseComps, false);
  return Bounded(rel ? std::move(*rel) : std::move(abs));
}

std::optional<std::string> PosixPathFromDIPath(std::string_view diPath, const char *base) {
  DIKind kind;
  Comps comps;
  if (!ParseDI(diPath, kind, comps, "", false)) return std::nullopt;
  // With a single root, "/dir/f" and "//dir/f" both give "/dir/f".
  if (kind != DIKind::Relative) {
    if (!Resolve(comps, true)) return std::nullopt;
    return Bounded("/" + Join(comps, 0, '/'));
  }
  if (!base) {
    Resolve(comps, false);
    return Bounded(Join(comps, 0, '/'));
  }
  bool rooted = base[0] == '/';
  Comps all = Split(base, false);
  if (!all.empty()) all.pop_back();
  all.insert(all.end(), comps.begin(), comps.end());
  // Bounded even for a relative base: against "d/a.pdf", "../x" gives "x" but "../../x" fails.
  if (!Resolve(all, true)) return std::nullopt;
  return Bounded((rooted ? "/" : "") + Join(all, 0, '/'));
}

std::optional<std::string> PosixFullPath(std::string_view name, std::string_view cwd) {
  // Returned as it is, with any "." or ".." still inside.
  if (!name.empty() && name[0] == '/') return Bounded(std::string(name));
  Comps all = Split(cwd, false);
  Comps rest = Split(name, false);
  all.insert(all.end(), rest.begin(), rest.end());
  // Resolve is not used because it would fail or keep a ".." too many; here "../../b" from "/a"
  // gives "/b".
  Comps out;
  for (std::string &s : all) {
    if (s == ".") continue;
    if (s == "..") {
      if (!out.empty()) out.pop_back();  // ".." at the root stays there
      continue;
    }
    out.push_back(std::move(s));
  }
  return Bounded("/" + Join(out, 0, '/'));
}

}  // namespace qs::pathconv
