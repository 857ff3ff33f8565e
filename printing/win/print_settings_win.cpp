// A printer's settings for a run: the device mode's part in the job, the
// copy-count escape, and paths compared as their volume compares them.
#include "print_win.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <cstring>
#include <string>

// Moves settings between a device mode, the job and the printer DC, and brings paths into a
// comparable form. PrintSetCopyCount returns 1 only if the driver answers with the very count
// asked for. PrintApplyDevMode fills the job and may reset the DC, so it must not run while a page
// is open. PrintCanonicalizePath is independent of both.
QSBool PrintSetCopyCount(void *dc, QSInt32 copies, QSBool byDriver) {
  if (!byDriver || !dc) return 0;
  QSInt32 answer = 0;
  const int done =
      Escape(static_cast<HDC>(dc), SETCOPYCOUNT, sizeof copies, reinterpret_cast<LPCSTR>(&copies), &answer);
  return done > 0 && answer == copies;
}

QSBool PrintApplyDevMode(void *dcArg, void *modeArg, PrintJob *job) {
  auto mode = static_cast<DEVMODEA *>(modeArg);
  job->scale = QSFixedOne;
  if (!mode) return 1;
  // dmScale is a percentage: 50 gives 32768, one half in 16.16.
  if ((mode->dmFields & DM_SCALE) && mode->dmScale > 0) job->scale = (QSFixed)((int64_t)mode->dmScale * 65536 / 100);
  // Named qualities are negative and others are dots per inch, so draft, low, medium and anything
  // under 300 count as low quality.
  if ((mode->dmFields & DM_PRINTQUALITY) && mode->dmPrintQuality < 300 && mode->dmPrintQuality != DMRES_HIGH) {
    job->lowQuality = 1;
    job->printQuality = mode->dmPrintQuality;
  }
  if ((mode->dmFields & DM_ORIENTATION) && mode->dmOrientation == DMORIENT_LANDSCAPE) {
    mode->dmOrientation = DMORIENT_PORTRAIT;
    if (!ResetDCA(static_cast<HDC>(dcArg), mode)) {
      PrintShowMessage(18258);
      return 0;
    }
  }
  return 1;
}

QSInt32 PrintCanonicalizePath(char *out, const char *path) {
  char full[MAX_PATH];
  char *file = nullptr;
  const DWORD n = GetFullPathNameA(path, MAX_PATH, full, &file);
  // A result of MAX_PATH or more means full was not filled, so the path is copied as given. out
  // must hold MAX_PATH bytes.
  if (n == 0 || n >= MAX_PATH) {
    std::strncpy(out, path ? path : "", MAX_PATH - 1);
    out[MAX_PATH - 1] = 0;
    return 0;
  }
  std::memcpy(out, full, n + 1);
  // The volume root: "X:\" or "\\server\share\".
  std::string root;
  if (n >= 3 && full[1] == ':' && full[2] == '\\') {
    root.assign(full, 3);
  } else if (n > 2 && full[0] == '\\' && full[1] == '\\') {
    const char *server = std::strchr(full + 2, '\\');
    const char *share = server ? std::strchr(server + 1, '\\') : nullptr;
    // For "\\server\share\docs" the root ends after the share's backslash; a bare "\\server\share"
    // gets one added.
    root = share ? std::string(full, (size_t)(share + 1 - full)) : std::string(full) + "\\";
  }
  DWORD flags = 0;
  if (root.empty() || !GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return 0;
  if (!(flags & FS_CASE_IS_PRESERVED)) {
    CharUpperA(out);
    if (!(flags & FS_CASE_SENSITIVE)) {
      // Through the OEM code page and back, ASCII letters upper-cased.
      char oem[MAX_PATH];
      CharToOemA(out, oem);
      for (char *c = oem; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 32);
      OemToCharA(oem, out);
    }
  }
  return 1;
}
