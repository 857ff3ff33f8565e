// Loading and starting plug-ins at start-up, the status and error reports
// of their phases, and the Help menu pruned of empty extension entries.
#include <string>

#include "app_priv.h"
#include "qs_atom.h"
#include "qs_ext.h"
#include "qv_alert.h"
#include "qv_menu.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_try.h"

namespace {

constexpr QSInt32 kStrPlugInsSkipped = QV_STR_PLUG_INS_SKIPPED;  // Shift held: no plug-ins
constexpr QSInt32 kStrPhaseError = QV_STR_PHASE_ERROR;           // a plug-in failed (its name)
// Phases 0 to 3 (handshake, export, import, initialise): the status texts.
constexpr QSInt32 kStrPhase[4] = {52, 51, 50, 49};
constexpr QSInt32 kTextSize = 256;
constexpr QSInt32 kMaxErrorText = 256;

// The buffer starts zeroed and its last byte is set to zero again after the load, so the result is
// a terminated string even when the load writes nothing or fills the whole buffer.
std::string UIString(QSInt32 number) {
  char text[kTextSize] = {};
  QVSysLoadString(number, text, kTextSize);
  text[kTextSize - 1] = 0;
  return text;
}

// An error raised while reading the name is swallowed, so a report about a broken plug-in can
// still be made, if need be with an empty name.
std::string NameOf(QSExtension extension) {
  char name[kTextSize] = {};
  QVTryOptional([&] { QSExtGetName(extension, name, kTextSize); });
  name[kTextSize - 1] = 0;
  return name;
}

std::string Format(QSInt32 number, const std::string &argument) {
  char text[kTextSize];
  QVFormatWithText(text, kTextSize, UIString(number).c_str(), argument.c_str());
  return text;
}

// Returns 1 even when no extension could be made from the file, so one bad plug-in is not reported
// to the enumeration as a failure.
QSBool QSCALL AddPlugInFile(void *plugIn, void *) {
  QVTryOptional([&] { QSExtNew((QSAtom)QSAtom_PlugInFile, plugIn); });
  return 1;
}

const QVMenuItemProcs *Items() { return QVMenuGetItemProcs(); }
// Looks the table up at each use, and callers must test the result, as the entry may be absent.
#define ITEM_ENTRY(field) QV_PLAT_ENTRY(Items(), QVMenuItemProcs, field)

// Whether the item has no submenu or an empty one.
bool HasNoEntries(QVMenuItem item) {
  auto acquire = ITEM_ENTRY(AcquireSubmenu);
  QVMenu sub = acquire ? acquire(item) : nullptr;
  // The count has to be taken before the release, which gives up the reference acquired above.
  bool empty = QVMenuGetNumMenuItems(sub) == 0;
  QVMenuRelease(sub);
  return empty;
}

// The caller owns the returned item and must pass it to ReleaseItem, which accepts null.
QVMenuItem AcquireItem(QVMenubar bar, const char *name) {
  auto find = ITEM_ENTRY(AcquireMenuItemByName);
  return find ? find(bar, name) : nullptr;
}

void ReleaseItem(QVMenuItem item) {
  auto release = ITEM_ENTRY(Release);
  if (item && release) release(item);
}

// Takes the item out of its menu but leaves the caller's reference alone, so a ReleaseItem must
// still follow.
void RemoveItem(QVMenuItem item) {
  auto parent = ITEM_ENTRY(GetParentMenu);
  if (item && parent) QVMenuRemoveMenuItem(parent(item), item);
}

}  // namespace

// Here statusProc is the status callback that QVAppStartPlugIns passed as client data. The phase
// is checked because it indexes kStrPhase: phase 2, for example, takes string 50.
void QVAppReportPhaseBegin(QSExtension extension, QSInt32 phase, void *statusProc) {
  if (phase < 0 || phase > 3 || !statusProc) return;
  std::string text = Format(kStrPhase[phase], NameOf(extension));
  reinterpret_cast<QVAppStatusProc>(statusProc)(text.c_str());
}

// The error text is appended to the formatted message, not passed through the format, so nothing
// in it is read as a placeholder.
void QVAppReportPhaseError(QSExtension extension, QSInt32, QSErrorCode code, void *) {
  std::string text = Format(kStrPhaseError, NameOf(extension));
  char error[kMaxErrorText + 1] = {};
  QVAlertGetErrorText(code, error, sizeof error);
  text += error;
  QVAlertNote(text.c_str());
}

// The kind is registered before the files are listed, because AddPlugInFile creates each extension
// under that same atom.
void QVAppEnumPlugIns(void) {
  if (QVPlugInProcs *procs = QVAppGetPlugInProcs())
    QVTryOptional([&] { QSExtRegisterKind((QSAtom)QSAtom_PlugInFile, procs); });
  QVAppEnumPlugInFiles(AddPlugInFile, nullptr);
}

void QVAppPruneHelpMenu(QVMenubar bar) {
  if (auto byName = ITEM_ENTRY(AcquireMenuByName)) {
    QVMenu extensions = byName(bar, "Extensions");
    if (extensions && QVMenuGetNumMenuItems(extensions) == 0) QVMenuRemove(extensions);
    QVMenuRelease(extensions);
  }
  QVMenuItem about = AcquireItem(bar, "AboutExtensions");
  if (about && HasNoEntries(about)) RemoveItem(about);
  ReleaseItem(about);
  QVMenuItem using_ = AcquireItem(bar, "UsingExtensions");
  if (using_ && HasNoEntries(using_)) {
    RemoveItem(using_);
    // The item that ends the group goes only together with UsingExtensions, and stays while that
    // item has entries.
    QVMenuItem groupEnd = AcquireItem(bar, "endHelpGroup");
    RemoveItem(groupEnd);
    ReleaseItem(groupEnd);
  }
  ReleaseItem(using_);
}

// Shift skips only the search for plug-in files; extensions made in other ways are still started.
void QVAppStartPlugIns(QVAppStatusProc status, QVMenubar bar) {
  if (QVSysIsShiftKeyDown()) {
    if (status) status(UIString(kStrPlugInsSkipped).c_str());
  } else {
    QVAppEnumPlugIns();
  }
  QSExtStartAll(QVAppReportPhaseBegin, QVAppReportPhaseError, reinterpret_cast<void *>(status));
  if (status) status("");
  // Pruning waits until the extensions have started, since they may fill these menus while they
  // initialise.
  QVAppPruneHelpMenu(bar);
}
