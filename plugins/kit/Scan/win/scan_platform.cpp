// The plug-in's start-up, its Scan command and the page-transfer status on
// Windows.
#include <cstdio>

#include "qv_viewer_slots.h"
#include "scan_win.h"
#include "sweeper.h"

namespace {

using plugkit::View;

// Fails at the first step that fails, so OLE is initialised last and a false return leaves nothing
// for Stop to undo. The queue size goes 96, 88, 80 and so on down to 8; reaching 0 means no size
// was granted.
bool Start() {
  // The message queue: the largest the system grants, from 96 down.
  int size = 96;
  while (size > 0 && !SetMessageQueue(size)) size -= 8;
  if (size <= 0) {
    PLUGIN_LOG("scb_Init msgQueSize failure!", 1);
    return false;
  }
  // The high word must be exactly 23, so a higher one is refused too; the low word may be 639 or
  // more.
  const DWORD version = OleBuildVersion();
  if (HIWORD(version) != 23 || LOWORD(version) < 639) {
    PLUGIN_LOG("scb_Init OleVersion failure!", 1);
    return false;
  }
  // S_FALSE, for a thread already initialised, passes FAILED and still needs its matching
  // OleUninitialize in Stop.
  if (FAILED(OleInitialize(nullptr))) {
    PLUGIN_LOG("scb_Init OleInitialize failure!", 1);
    return false;
  }
  return true;
}

void Stop() { OleUninitialize(); }

// Returns what the host's slot returns, which Command treats as the earlier state and hands back
// afterwards; without the table or the slot it is 0.
QSInt32 EnableIdleTimer(QSInt32 on) {
  if (!gPlugInWin || !gPlugInWin[3]) return 0;
  return reinterpret_cast<QSInt32(QSCALL *)(QSInt32)>(gPlugInWin[3])(on);
}

void Command() {
  void *doc = View<void *(QSCALL *)()>(QVAppGetActiveDocSEL)();
  // A probe that the classes root can be read; the key is closed at once and not used further.
  HKEY root = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &root) != ERROR_SUCCESS) {
    ScanErrorBox(20, nullptr);
    return;
  }
  RegCloseKey(root);
  // Changed after the early return above, so that path has no timer state to restore.
  const QSInt32 wasOn = EnableIdleTimer(0);
  // The return inside leaves just the lambda, so a refused document still reaches the timer's
  // restoring call below, as does a raised error.
  QSErrorCode raised = QSPlugInTry([&] {
    if (!ScanDocumentAllowsScan(doc)) return;
    DialogBoxParamA(static_cast<HINSTANCE>(gPlugInModule), MAKEINTRESOURCEA(PlugInLocalDialogId(1000)),
                    static_cast<HWND>(gPlugInMainWindow), ScanDlgProc, 0);
  });
  if (raised) ScanErrorBox(12, nullptr);
  EnableIdleTimer(wasOn);
}

void ShowStatus(QSInt16 show, QSInt16 percent, void *parent) {
  PlugInShowStatus(show, percent, show ? PlugInLocalDialogId(1009) : 0, static_cast<HWND>(parent),
                   static_cast<HINSTANCE>(gPlugInModule), nullptr);
}

// 0x8000 is the key held now, 0x0001 a press since the last query, so a short tap between two
// polls can still count.
bool Escape() { return (GetAsyncKeyState(VK_ESCAPE) & 0x8001) != 0; }

bool Delete(const char *path) { return DeleteFileA(path) != 0; }

// Filled by position: the order must follow the fields of ScanPlatform.
const ScanPlatform kDefault = {Start, Stop, Command, ShowStatus, Escape, Delete};

}  // namespace

const ScanPlatform &ScanDefaultPlatform() { return kDefault; }
