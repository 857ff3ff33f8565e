// The four most recently used files: the preferences RecentFile1 to
// RecentFile4 (most recent first) and their items in the File menu, each
// titled "&N " and the abbreviated path.
#include <algorithm>
#include <cstring>
#include <string>

#include "app_priv.h"
#include "doc_priv.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_menu.h"
#include "qv_prefs.h"
#include "qv_startup.h"
#include "qv_try.h"

namespace {

// Keeps four preference slots and their File menu items in step. QVAppBuildRecentFileItems fills
// the items from the slots; later QVDocNoteRecentFile takes an open document's path, and
// QVAppShiftRecentFiles moves the slots down and retitles the items. An item carries its slot
// number, not a path, so QVRecentFileOpen reads the path from the preferences when the item is
// chosen. RecentFile1 must already be in the menubar, since the other items are placed after it.
constexpr size_t kTitlePathLength = 45;

// The item made last while the items are built.
QVMenuItem gLastItem = nullptr;

// Gives null when New, AcquireMenuItemByName or Release is missing, so callers test the table
// once; the other entries are optional and tested where they are used.
const QVMenuItemProcs *Procs() {
  const QVMenuItemProcs *p = QVMenuGetItemProcs();
  return p && p->New && p->AcquireMenuItemByName && p->Release ? p : nullptr;
}

const char *PrefText(QSInt32 pref) { return reinterpret_cast<const char *>(QVAppGetPreference((QVPrefsType)pref)); }

bool IsLeadByte(const char *c) { return PDHostCharIsLeadByte(reinterpret_cast<const unsigned char *>(c)) != 0; }

// Splits at "\\" and "/" after the head (a drive, a network prefix or
// "..").
std::string Abbreviate(const std::string &path, size_t length) {
  if (path.size() <= length) return path;
  size_t head = 0;
  if (path.size() >= 2 && path[1] == ':')
    head = 2;
  else if (path.rfind("\\\\", 0) == 0) {
    // "\\server\share"
    size_t s = path.find('\\', 2);
    // The head runs up to the separator after the share: in "\\server\share\a.pdf" it is
    // "\\server\share", 14 characters.
    s = s == std::string::npos ? std::string::npos : path.find('\\', s + 1);
    head = s == std::string::npos ? path.size() : s;
  } else if (path.rfind("..", 0) == 0) {
    head = 2;
  }
  std::string tail;
  // Trailing components that fit after the head and "...\\".
  size_t end = path.size();
  // Each pass takes one more component from the right while the result still fits. With a length
  // of 20, "C:\docs\reports\a.pdf" (21) tries "a.pdf" (2 + 4 + 5 = 11), then "reports\a.pdf" (19),
  // and stops at "docs\reports\a.pdf" (24), giving "C:...\reports\a.pdf".
  while (end > head) {
    const size_t sep = path.find_last_of("\\/", end - 1);
    if (sep == std::string::npos || sep < head) break;
    const std::string candidate = path.substr(sep + 1);
    if (head + 4 + candidate.size() > length) break;
    tail = candidate;
    end = sep;
  }
  if (tail.empty()) {
    // Not even the file name fits: its end is kept.
    const size_t keep = length > head + 4 ? length - head - 4 : 0;
    tail = path.substr(path.size() - std::min(keep, path.size()));
  }
  return path.substr(0, head) + "...\\" + tail;
}

// "&N " and the abbreviated path with every "&" doubled.
std::string MakeTitle(QSInt32 n, const char *path) {
  // Shortened before the "&" signs are doubled, so the limit of 45 counts the path as shown,
  // without the number in front.
  const std::string shortPath = Abbreviate(path, kTitlePathLength);
  std::string title = "&" + std::to_string(n) + " ";
  for (size_t i = 0; i < shortPath.size(); i++) {
    const char c = shortPath[i];
    // A two-byte character is copied whole: its second byte may have the value of "&" and must not
    // be doubled.
    if (IsLeadByte(&shortPath[i]) && i + 1 < shortPath.size()) {
      title += c;
      title += shortPath[++i];
      continue;
    }
    title += c;
    if (c == '&') title += '&';
  }
  return title;
}

// The slot number travels as the client data, so an item keeps working when the path in its slot
// changes. A null title leaves the title as it is.
void Configure(const QVMenuItemProcs *p, QVMenuItem item, const char *title, QSInt32 pref) {
  if (p->SetHelpText) p->SetHelpText(item, "");
  if (title && p->SetTitle) p->SetTitle(item, title);
  if (p->SetExecuteProc) p->SetExecuteProc(item, QVRecentFileOpen, (void *)(intptr_t)pref);
  if (p->SetComputeEnabledProc) p->SetComputeEnabledProc(item, nullptr, nullptr);
}

// The item of that name (acquired), made after `after` when missing.
QVMenuItem EnsureItem(QVMenubar bar, const char *name, QVMenuItem after, QSInt32 pref) {
  // Callers have already tested Procs(), so p is not null here; they also release the item
  // returned.
  const QVMenuItemProcs *p = Procs();
  if (QVMenuItem item = p->AcquireMenuItemByName(bar, name)) return item;
  if (!after || !p->GetParentMenu) return nullptr;
  QVMenu menu = p->GetParentMenu(after);
  if (!menu) return nullptr;
  QVMenuItem item = p->New("", name, nullptr, 0, 0, 0, nullptr, QSExtGetHost());
  Configure(p, item, nullptr, pref);
  QVMenuAddMenuItem(menu, item, QVMenuGetMenuItemIndex(menu, after) + 1);
  return item;
}

std::string ItemTitleFromPref(QSInt32 pref, QSInt32 n) {
  const char *path = PrefText(pref);
  return path && *path ? MakeTitle(n, path) : std::string();
}

// The std::string parameter copies text that PrefText returned before the preference is written,
// so one slot can be copied into another.
void SetPref(QSInt32 pref, const std::string &value) {
  QVAppSetPreference((QVPrefsType)pref, reinterpret_cast<QVPrefValue>(value.c_str()));
}

}  // namespace

QSBool QVAppAddRecentFileItem(QVMenubar bar, QSFileSys, QSInt32 pref, const char *itemName, QSInt32 n) {
  // The calls must run from n = 1 upwards: the first forgets the item of an earlier build, and a
  // later one may need the item before it as its place in the menu.
  if (n == 1) gLastItem = nullptr;
  const QVMenuItemProcs *p = Procs();
  const char *path = PrefText(pref);
  if (!p || !bar || !path || !*path) return 0;
  const std::string title = MakeTitle(n, path);
  QVMenuItem item = p->AcquireMenuItemByName(bar, itemName);
  if (!item) {
    if (!gLastItem) return 0;
    item = EnsureItem(bar, itemName, gLastItem, pref);
    if (!item) return 0;
  }
  Configure(p, item, title.c_str(), pref);
  p->Release(item);
  gLastItem = item;
  return 1;
}

void QVAppBuildRecentFileItems(void) {
  QVMenubar bar = QVAppGetMenubar();
  if (!bar) return;
  static const char *const kNames[] = {"RecentFile1", "RecentFile2", "RecentFile3", "RecentFile4"};
  QVTryOptional([&] {
    // The first empty slot ends the loop, so a filled slot after it gets no item. The four
    // preferences must have consecutive numbers.
    for (QSInt32 n = 1; n <= 4; n++)
      if (!QVAppAddRecentFileItem(bar, QSGetDefaultFileSys(), qvpRecentFile1 + n - 1, kNames[n - 1], n)) break;
  });
}

void QVAppShiftRecentFiles(QVMenubar bar, QVMenuItem first, const char *oldFirstPath, const char *newPath,
                           const char *newTitle) {
  const QVMenuItemProcs *p = Procs();
  if (!p || !bar || !first || !newPath) return;
  const std::string oldFirst = oldFirstPath ? oldFirstPath : "";
  const std::string fresh = newPath;
  // A path already in the list moves to the top: the entries above it
  // move down one, those below it stay.
  if (!oldFirst.empty()) {
    auto differs = [&](QSInt32 pref) {
      const char *v = PrefText(pref);
      return v && *v && fresh != v;
    };
    // Slots are written from the bottom up, so each is read before it is overwritten. With A, B,
    // C, D, a new X gives X, A, B, C; reopening C skips the write to slot 4 and gives C, A, B, D.
    QVMenuItem item2 = p->AcquireMenuItemByName(bar, "RecentFile2");
    if (item2 && differs(qvpRecentFile2)) {
      QVMenuItem item3 = p->AcquireMenuItemByName(bar, "RecentFile3");
      if (item3 && differs(qvpRecentFile3)) {
        SetPref(qvpRecentFile4, PrefText(qvpRecentFile3));
        if (QVMenuItem item4 = EnsureItem(bar, "RecentFile4", item3, qvpRecentFile4)) {
          Configure(p, item4, ItemTitleFromPref(qvpRecentFile4, 4).c_str(), qvpRecentFile4);
          p->Release(item4);
        }
      }
      SetPref(qvpRecentFile3, PrefText(qvpRecentFile2));
      if (!item3) item3 = EnsureItem(bar, "RecentFile3", item2, qvpRecentFile3);
      if (item3) {
        Configure(p, item3, ItemTitleFromPref(qvpRecentFile3, 3).c_str(), qvpRecentFile3);
        p->Release(item3);
      }
    }
    SetPref(qvpRecentFile2, oldFirst);
    if (!item2) item2 = EnsureItem(bar, "RecentFile2", first, qvpRecentFile2);
    if (item2) {
      Configure(p, item2, ItemTitleFromPref(qvpRecentFile2, 2).c_str(), qvpRecentFile2);
      p->Release(item2);
    }
  }
  SetPref(qvpRecentFile1, fresh);
  Configure(p, first, newTitle, qvpRecentFile1);
}

void QVDocNoteRecentFile(QVDoc d) {
  if (!d || !d->pdDoc || d->hasTempTitle) return;
  const QVMenuItemProcs *p = Procs();
  QVMenubar bar = QVAppGetMenubar();
  if (!p || !bar) return;
  QSFile file = PDDocGetFile(d->pdDoc);
  // QVRecentFileOpen reopens by path through the default file system, so a file from another one
  // is not listed.
  if (!file || QSFileGetFileSys(file) != QSGetDefaultFileSys()) return;
  QVMenuItem first = p->AcquireMenuItemByName(bar, "RecentFile1");
  if (!first) return;
  auto release = QSScopeExit([&] { p->Release(first); });
  QSPathName path = QSFileGetPath(file);
  if (!path) return;
  const std::string text = static_cast<const char *>(path);
  QSFileSysReleasePath(QSGetDefaultFileSys(), path);
  const char *current = PrefText(qvpRecentFile1);
  if (current && *current && text == current) return;
  const std::string title = MakeTitle(1, text.c_str());
  QVAppShiftRecentFiles(bar, first, current ? std::string(current).c_str() : nullptr, text.c_str(), title.c_str());
}

void QSCALL QVRecentFileOpen(void *clientData) {
  const char *text = PrefText((QSInt32)(intptr_t)clientData);
  if (!text || !*text) return;
  QSPathName path = QSPathFromCString(text);
  if (!path) return;
  auto release = QSScopeExit([&] { QSFileSysReleasePath(QSGetDefaultFileSys(), path); });
  (void)QVDocOpenFromFileSysViaTable(path, QSGetDefaultFileSys(), nullptr, nullptr);
}
