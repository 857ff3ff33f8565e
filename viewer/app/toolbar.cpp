// The tool bar: button order and insertion, visibility, attached views and
// the recomputation of button states.
#include "qv_toolbar.h"

#include <algorithm>
#include <vector>

#include "app_priv.h"
#include "qs_notify.h"
#include "qv_prefs.h"
#include "qv_view.h"

// Keeps the single tool bar: its buttons in display order, the platform's own bar and the views
// that show the same buttons. A change to the list is passed on to the platform bar and then to
// each attached view, filtered by the flag bits that say where a button appears. Platform and
// button callbacks are optional and looked up on each use. The button callbacks must be set before
// buttons are added, because without them a button has no flags and is shown nowhere. Opening or
// closing a document recomputes the button states.
struct QVToolBarRec {
  std::vector<QVToolButton> buttons;  // display order
  QSBool visible = 0;
  QSInt32 references = 0;
  QVPlatToolBar platBar = nullptr;
  std::vector<QVView> views;
};

namespace {

QVToolBar gBar;
const QVToolButtonProcs *gButtonProcs;

const QVToolBarProcs *Plat() { return QVToolBarGetPlatProcs(); }
#define BAR_ENTRY(field) QV_PLAT_ENTRY(Plat(), QVToolBarProcs, field)
#define BUTTON_ENTRY(field) QV_PLAT_ENTRY(gButtonProcs, QVToolButtonProcs, field)

QSUns32 Flags(QVToolButton b) {
  auto get = BUTTON_ENTRY(GetFlags);
  return get ? get(b) : 0;
}

QSUns32 ViewKind(QVView view) {
  return QVViewGetAttribute(view, QVToolBarAttrSmall) ? QVToolBarShowSmall : QVToolBarShowMain;
}

// The button's index among the buttons that share the kind bit.
QSInt32 IndexAmong(QVToolBar bar, QVToolButton button, QSUns32 kind) {
  QSInt32 index = 0;
  for (QVToolButton b : bar->buttons) {
    if (b == button) return index;
    if (Flags(b) & kind) index++;
  }
  return index;
}

void AddToView(QVView view, QSInt32 index, QVToolButton button) {
  // The pair lives only for this call, so the view has to take what it needs before returning.
  QVToolBarViewButton pair{index, button};
  QVViewSetAttribute(view, QVToolBarAttrAddButton, (QVAttrValue)&pair);
}

void QSCALL OnDocOpened(void *, QSErrorCode, void *) { QVToolBarUpdateButtonStates(); }
void QSCALL OnDocClosed(void *, void *) { QVToolBarUpdateButtonStates(); }

}  // namespace

void QVToolBarSetButtonProcs(const QVToolButtonProcs *procs) { gButtonProcs = procs; }

QVToolBar QVToolBarNew(void) {
  auto *bar = new QVToolBarRec;
  auto undo = QSOnRaise([&] { delete bar; });
  if (auto make = BAR_ENTRY(NewPlatformToolBar)) bar->platBar = make(bar);
  gBar = bar;
  // From here on gBar refers to the bar, and deleting it on an error would leave that pointer
  // dangling.
  undo.Dismiss();
  if (QVAppGetPreference(qvpShowToolbar))
    QVToolBarShow(bar);
  else
    QVToolBarHide(bar);
  QSNotifierRegister(QSNotifQVDocAfterOpen, QSExtGetHost(), (void *)OnDocOpened, nullptr);
  QSNotifierRegister(QSNotifQVDocAfterClose, QSExtGetHost(), (void *)OnDocClosed, nullptr);
  return bar;
}

void QVToolBarDestroy(QVToolBar bar) {
  if (!bar) return;
  // The arguments must match those of the registration. This comes first, so no document
  // notification arrives while the bar is being taken apart.
  QSNotifierUnregister(QSNotifQVDocAfterOpen, QSExtGetHost(), (void *)OnDocOpened, nullptr);
  QSNotifierUnregister(QSNotifQVDocAfterClose, QSExtGetHost(), (void *)OnDocClosed, nullptr);
  if (auto destroy = BAR_ENTRY(DestroyPlatformToolBar)) QSBoundaryIgnore([&] { destroy(bar); });
  // A newer bar may have taken over gBar, and that one must stay reachable.
  if (gBar == bar) gBar = nullptr;
  delete bar;
}

QVToolBar QSCALL QVAppGetToolBar(void) { return gBar; }

void QVToolBarAcquire(QVToolBar bar) {
  if (bar) bar->references++;
}

void QVToolBarRelease(QVToolBar bar) {
  // The count does not decide the bar's lifetime, which ends only in QVToolBarDestroy. Surplus
  // releases are ignored, and the last one refreshes the button states.
  if (!bar || bar->references <= 0) return;
  if (--bar->references == 0) QVToolBarUpdateButtonStates();
}

QSInt32 QSCALL QVToolBarGetNumButtons(QVToolBar bar) { return bar ? (QSInt32)bar->buttons.size() : 0; }

void QSCALL QVToolBarEnumButtons(QVToolBar bar, QVToolButtonEnumProc proc, void *clientData) {
  if (!bar || !proc) return;
  // A copy is walked so that `proc` may add or remove buttons. The walk covers main bar buttons
  // only and ends when `proc` returns 0.
  std::vector<QVToolButton> copy = bar->buttons;
  for (QVToolButton b : copy)
    if ((Flags(b) & QVToolBarShowMain) && !proc(b, clientData)) break;
}

QVToolButton QSCALL QVToolBarGetButtonByName(QVToolBar bar, QSAtom name) {
  auto get = BUTTON_ENTRY(GetName);
  if (!bar || !get) return nullptr;
  for (QVToolButton b : bar->buttons)
    if (get(b) == name) return b;
  return nullptr;
}

QVToolButton QVToolBarFindButtonByCommand(QVToolBar bar, QSInt32 command) {
  auto get = BUTTON_ENTRY(GetCommand);
  if (!bar || !get) return nullptr;
  for (QVToolButton b : bar->buttons)
    if (get(b) == command) return b;
  return nullptr;
}

void QSCALL QVToolBarAddButton(QVToolBar bar, QVToolButton button, QSBool before, QVToolButton other) {
  if (!bar || !button) return;
  auto &list = bar->buttons;
  // Without a neighbour the button goes to the very front or the very end. A neighbour that is not
  // on the bar means that nothing is added at all.
  auto at = before ? list.begin() : list.end();
  if (other) {
    at = std::find(list.begin(), list.end(), other);
    if (at == list.end()) return;
    if (!before) ++at;
  }
  list.insert(at, button);
  if (auto set = BUTTON_ENTRY(SetToolBar)) set(button, bar);
  QSUns32 flags = Flags(button);
  if (flags & QVToolBarShowMain)
    if (auto insert = BAR_ENTRY(InsertButton)) insert(bar, button);
  // Setting an attribute runs the view's own code, which might attach or detach views, so the loop
  // uses a copy.
  for (QVView view : std::vector<QVView>(bar->views)) {
    QSUns32 kind = ViewKind(view);
    // The index is worked out after the insertion and for each view's kind, since the same button
    // can stand at different places in a main and a small bar.
    if (flags & kind) AddToView(view, IndexAmong(bar, button, kind), button);
  }
}

void QVToolBarRemoveButton(QVToolBar bar, QVToolButton button) {
  if (!bar || !button) return;
  // The platform bar and the views are told while the button is still listed, and the list entry
  // goes last. The button itself is not freed here.
  if (Flags(button) & QVToolBarShowMain)
    if (auto remove = BAR_ENTRY(RemoveButton)) remove(bar, button);
  for (QVView view : std::vector<QVView>(bar->views))
    QVViewSetAttribute(view, QVToolBarAttrDropButton, (QVAttrValue)button);
  auto &list = bar->buttons;
  auto it = std::find(list.begin(), list.end(), button);
  if (it != list.end()) list.erase(it);
}

void QSCALL QVToolBarUpdateButtonStates(void) {
  if (auto update = BAR_ENTRY(UpdateButtons)) update();
  if (!gBar) return;
  for (QVView view : std::vector<QVView>(gBar->views)) QVViewSetAttribute(view, QVToolBarAttrStates, 0);
}

void QVToolBarShow(QVToolBar bar) {
  if (!bar) return;
  if (auto show = BAR_ENTRY(ShowToolBar)) show(bar);
  bar->visible = 1;
}

void QVToolBarHide(QVToolBar bar) {
  if (!bar) return;
  if (auto hide = BAR_ENTRY(HideToolBar)) hide(bar);
  bar->visible = 0;
}

QSBool QVToolBarIsVisible(QVToolBar bar) {
  // The platform's answer has priority, as the stored flag only reflects the last QVToolBarShow or
  // QVToolBarHide.
  if (auto visible = BAR_ENTRY(IsVisible)) return visible(bar);
  return bar ? bar->visible : 0;
}

QVPlatToolBar QVToolBarGetPlatBar(QVToolBar bar) { return bar ? bar->platBar : nullptr; }

void QVToolBarAttachView(QVToolBar bar, QVView view) {
  if (!bar || !view) return;
  QSUns32 kind = ViewKind(view);
  QSInt32 index = 0;
  for (QVToolButton b : std::vector<QVToolButton>(bar->buttons))
    if (Flags(b) & kind) AddToView(view, index++, b);
  // The view joins the list only after receiving its buttons, so updates for attached views do not
  // reach it half filled.
  bar->views.push_back(view);
}

void QVToolBarDetachView(QVToolBar bar, QVView view) {
  if (!bar) return;
  auto &views = bar->views;
  // Removes every entry for the view, and does nothing if it was never attached.
  views.erase(std::remove(views.begin(), views.end(), view), views.end());
}

QSInt32 QVToolBarAllocateCommandId(QVToolButton button) {
  auto allocate = BAR_ENTRY(AllocateCommandId);
  // 0 stands for "no id" when the platform does not hand any out.
  return allocate ? allocate(button) : 0;
}

void QVToolButtonFreeCommandId(QVToolButton button) {
  if (auto free = BAR_ENTRY(FreeCommandId)) free(button);
}

void QVToolBarResetState(void) {
  if (gBar) QVToolBarDestroy(gBar);
  // Cleared only after the bar is gone; until new callbacks are set, buttons again have no flags,
  // name or command.
  gButtonProcs = nullptr;
}
