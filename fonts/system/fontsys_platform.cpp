// The platform side of the font system: the Windows directory, the
// program's folder, temporary files, folder listings and device kinds. On
// Windows the real calls answer unless the host set the folders; elsewhere
// the folders are the host's (tests set them).
#include "fontsys_priv.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace {

// Empty means the host set no folder. Set values end with a separator, so callers can append a
// file name directly.
std::string gWindowsDir, gProgramDir;

// Takes either slash as an ending separator. An empty folder stays empty, because a lone separator
// would turn it into the root.
std::string WithSeparator(std::string dir) {
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += fontsys::kSep;
  return dir;
}

// An empty tail matches every name. The casts to unsigned char are needed because tolower is
// undefined for negative values other than EOF.
bool EndsWithNoCase(const std::string &s, const char *tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower((unsigned char)s[s.size() - n + i]) != std::tolower((unsigned char)tail[i])) return false;
  return true;
}

}  // namespace

// A null folder goes back to unset; on Windows the system is then asked again at each call.
extern "C" void PDFontSysSetFolders(const char *windowsDir, const char *programDir) {
  gWindowsDir = windowsDir ? WithSeparator(windowsDir) : std::string();
  gProgramDir = programDir ? WithSeparator(programDir) : std::string();
}

namespace fontsys {

std::string WindowsDir() {
#ifdef _WIN32
  if (gWindowsDir.empty()) {
    char b[MAX_PATH + 1];
    const UINT n = GetWindowsDirectoryA(b, sizeof b);
    // For a buffer that is too short the call returns the size it needs, so n must be below the
    // buffer's size before b is used.
    if (n > 0 && n < sizeof b) return WithSeparator(std::string(b, n));
  }
#endif
  return gWindowsDir;
}

std::string ProgramDir() {
#ifdef _WIN32
  if (gProgramDir.empty()) {
    char b[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, b, sizeof b);
    // A cut path is reported as n equal to the buffer's size, so that counts as failure too.
    if (n == 0 || n >= sizeof b) return std::string();
    std::string s(b, n);
    const size_t cut = s.find_last_of('\\');
    // Keeps the backslash, so "C:\App\x.exe" gives "C:\App\".
    return cut == std::string::npos ? std::string() : s.substr(0, cut + 1);
  }
#endif
  return gProgramDir;
}

// A folder, or a path that cannot be examined, counts as no file.
bool FileExists(const std::string &path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG;
}

// The file already exists when its path is returned, so removing it is up to the caller.
std::string NewTempFile() {
#ifdef _WIN32
  char dir[MAX_PATH + 1], name[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof dir, dir);
  if (n == 0 || n >= sizeof dir) return std::string();
  // With 0 as the number, Windows picks a unique name and creates the file.
  if (GetTempFileNameA(dir, "PFB", 0, name) == 0) return std::string();
  return name;
#else
  const char *tmp = std::getenv("TMPDIR");
  std::string t = WithSeparator(tmp && *tmp ? tmp : "/tmp") + "PFBXXXXXX";
  // mkstemp writes the chosen letters over the X's, so it needs a writable copy with its own
  // terminator.
  std::vector<char> b(t.begin(), t.end());
  b.push_back(0);
  const int fd = mkstemp(b.data());
  if (fd < 0) return std::string();
  // mkstemp also opens the file; leaving it open would lose a descriptor at each call, since just
  // the path is returned.
  close(fd);
  return b.data();
#endif
}

// A folder that cannot be opened gives an empty list, the same as one with no matching files.
std::vector<FolderFile> ListFiles(const std::string &folder, const char *extension) {
  std::vector<FolderFile> out;
#ifdef _WIN32
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((WithSeparator(folder) + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!EndsWithNoCase(fd.cFileName, extension)) continue;
    out.push_back({fd.cFileName, fd.ftCreationTime.dwLowDateTime, fd.ftCreationTime.dwHighDateTime, fd.nFileSizeLow,
                   fd.nFileSizeHigh});
  } while (FindNextFileA(h, &fd));
  FindClose(h);
#else
  DIR *d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    struct stat st;
    if (!EndsWithNoCase(name, extension) || stat((WithSeparator(folder) + name).c_str(), &st) != 0 ||
        (st.st_mode & S_IFMT) != S_IFREG)
      continue;
    // No creation time here: the last change stands for it.
    const unsigned long long t = (unsigned long long)st.st_mtime, size = (unsigned long long)st.st_size;
    // Splits 64-bit values into halves: a size of 0x100000002 is stored as low 2 and high 1.
    out.push_back({name, (QSUns32)t, (QSUns32)(t >> 32), (QSUns32)size, (QSUns32)(size >> 32)});
  }
  closedir(d);
#endif
  // Neither system promises an order, so sorting makes the list repeatable. The comparison minds
  // case, unlike the extension test.
  std::sort(out.begin(), out.end(), [](const FolderFile &a, const FolderFile &b) { return a.name < b.name; });
  return out;
}

}  // namespace fontsys

bool PDFontSysIsRasterDisplay(void *deviceContext) {
#ifdef _WIN32
  return GetDeviceCaps(static_cast<HDC>(deviceContext), TECHNOLOGY) == DT_RASDISPLAY;
#else
  // No device contexts here: every one given draws on the screen.
  (void)deviceContext;
  // Because of this, PDFontSysWantsT1ToTT answers 0 here unless the setting is 2.
  return true;
#endif
}
