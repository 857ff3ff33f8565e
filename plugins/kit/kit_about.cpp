// The plug-in's about item in the viewer's "AboutExtensions" submenu.
#include "plugin_kit.h"
#include "qv_menu.h"
#include "qv_viewer_slots.h"

namespace {

using plugkit::View;

// Wraps a procedure as a host callback registered to gPlugInSelf, so the handshake must have set
// that first.
void *Callback(void *procedure) {
  return QSTableCall(QSPlugInCore, QSCoreExtCreateCallbackSel, QSCoreExtCreateCallbackProc)(gPlugInSelf, procedure);
}

QSBool QSCALL AlwaysEnabled(void *) { return 1; }

void QSCALL ShowAbout(void *) { PlugInShowAbout(); }

}  // namespace

// Finds the submenu, builds an item with its two callbacks, adds it, then gives back what it
// acquired. The result is true when the item went into a submenu and nothing raised before that
// was noted.
bool PlugInAddAboutItem(const char *title, const char *itemName) {
  if (!gPlugInView || !QSPlugInCore) return false;
  auto getBar = View<QVMenubar(QSCALL *)()>(QVAppGetMenubarSEL);
  auto byName = View<QVMenuItem(QSCALL *)(QVMenubar, const char *)>(QVMenubarAcquireMenuItemByNameSEL);
  auto submenuOf = View<QVMenu(QSCALL *)(QVMenuItem)>(QVMenuItemAcquireSubmenuSEL);
  auto releaseItem = View<void(QSCALL *)(QVMenuItem)>(QVMenuItemReleaseSEL);
  auto releaseMenu = View<void(QSCALL *)(QVMenu)>(QVMenuReleaseSEL);
  QVMenubar bar = getBar ? getBar() : nullptr;
  QVMenuItem about = bar && byName ? byName(bar, "AboutExtensions") : nullptr;
  // Nothing has been acquired at this point, so there is nothing to release.
  if (!about) return false;
  QVMenu submenu = submenuOf(about);
  bool added = false;
  // An error raised by the host ends the lambda and not the function, so the submenu and the about
  // item are still released below.
  QSErrorCode raised = QSPlugInTry([&] {
    auto makeItem =
        View<QVMenuItem(QSCALL *)(const char *, const char *, QVMenu, QSBool, QSInt16, QSInt16, void *, QSExtension)>(
            QVMenuItemNewSEL);
    QVMenuItem item = makeItem(title, itemName, nullptr, 0, 0, 0, nullptr, gPlugInSelf);
    View<void(QSCALL *)(QVMenuItem, QVMenuExecuteProc, void *)>(QVMenuItemSetExecuteProcSEL)(
        item, reinterpret_cast<QVMenuExecuteProc>(Callback(reinterpret_cast<void *>(ShowAbout))), nullptr);
    View<void(QSCALL *)(QVMenuItem, QVMenuComputeEnabledProc, void *)>(QVMenuItemSetComputeEnabledProcSEL)(
        item, reinterpret_cast<QVMenuComputeEnabledProc>(Callback(reinterpret_cast<void *>(AlwaysEnabled))), nullptr);
    // The large index stands for the end of the submenu. With no submenu the new item is simply
    // released again and the result stays false.
    if (submenu) View<void(QSCALL *)(QVMenu, QVMenuItem, QSInt32)>(QVMenuAddMenuItemSEL)(submenu, item, 9999);
    releaseItem(item);
    // Set last, so an error in any earlier step leaves it false.
    added = submenu != nullptr;
  });
  (void)raised;  // a failed item is simply not added
  releaseMenu(submenu);
  releaseItem(about);
  return added;
}
