// The application class: the program's lifetime, menus, tools and tool
// buttons, documents, the automation lock, preferences and the main window.
#include <climits>
#include <cstring>

#include "auto_priv.h"
#include "auto_server.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_fixed.h"
#include "qv_app.h"
#include "qv_menu_items.h"
#include "qv_ole.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_startup.h"
#include "qv_tool.h"
#include "qv_tool_buttons.h"
#include "qv_toolbar.h"

namespace {

using autopriv::Guarded;

// Lets automation clients drive the running viewer, turning their calls into viewer calls and
// reporting failure through plain return values. Main-window work goes through a table of host
// functions that is tested before use, so the methods still answer without a host. Menu items,
// buttons and documents are looked up afresh on each call. Two shared states matter beyond that:
// user control, which Show and Exit switch and Lock checks, and the automation lock, which the
// object that took it gives back. Preferences pass through a pair of converters that pick a form
// by the preference's kind.
const AutoHostProcs *gHost = nullptr;

// The callers here pass 0 to hide, 1 to show, 2 to maximize and 3 to undo that. Without a host
// nothing happens.
void ShowMain(int how) {
  if (gHost && gHost->showMainWindow) gHost->showMainWindow(how);
}

// The menu item of that name, released on every path.
struct MenuItemRef {
  // Stays null when there is no menu bar, no such item or the lookup does not complete, so users
  // test it first. The struct must not be copied, or one item would be released twice.
  QVMenuItem item = nullptr;
  explicit MenuItemRef(const char *name) {
    (void)QSBoundary([&] {
      if (QVMenubar bar = QVAppGetMenubar()) item = QVMenubarAcquireMenuItemByName(bar, name);
    });
  }
  ~MenuItemRef() {
    if (item) QSBoundaryIgnore([&] { QVMenuItemRelease(item); });
  }
};

// 0 stands for no atom: a null or empty name is never turned into one, and SetActiveTool gives up
// on it.
QSAtom AtomOf(const char *name) { return name && *name ? QSAtomFromString(name) : 0; }

}  // namespace

// Stores the pointer and not a copy, so the table must live as long as it is set. Null takes the
// host away.
void AutoSetHostProcs(const AutoHostProcs *procs) { gHost = procs; }
const AutoHostProcs *AutoGetHostProcs() { return gHost; }

CQuilApp::CQuilApp() { FwOleLockApp(); }

CQuilApp::~CQuilApp() {
  // An object that goes while it holds the lock lets it go.
  Unlock();
  // Comes last, so the application lock still holds while Unlock calls into the viewer.
  FwOleUnlockApp();
}

bool CQuilApp::Exit() {
  // Nothing is ended here directly: the window is hidden and user control given up, which is also
  // the state Lock asks for.
  ShowMain(0);
  FwOleSetUserCtrl(false);
  return true;
}

bool CQuilApp::Hide() { return Exit(); }

bool CQuilApp::Show() {
  ShowMain(1);
  FwOleSetUserCtrl(true);
  return true;
}

bool CQuilApp::CloseAllDocs() {
  bool closed = false;
  return Guarded([&] { closed = QVAppCloseAllDocsAsk(0) != 0; }) && closed;
}

bool CQuilApp::MenuItemExecute(const char *name) {
  MenuItemRef ref(name);
  if (!ref.item) return false;
  bool done = false;
  return Guarded([&] {
           // A disabled item completes without an error, so done is what tells the client that it
           // was not executed.
           if (QVMenuItemIsEnabled(ref.item)) {
             QVMenuItemExecute(ref.item);
             done = true;
           }
         }) &&
         done;
}

std::optional<std::string> CQuilApp::GetActiveTool() {
  // Stays without a value when no tool is active or its type has no text, which a client can tell
  // from an empty name.
  std::optional<std::string> name;
  (void)QSBoundary([&] {
    QVTool tool = QVAppGetActiveTool();
    if (!tool) return;
    const char *text = QSAtomGetString(QVToolGetType(tool));
    if (text) name = text;
  });
  return name;
}

bool CQuilApp::SetActiveTool(const char *name, bool persistent) {
  bool set = false;
  return Guarded([&] {
           QSAtom type = AtomOf(name);
           // Leaving the lambda early still counts as success for the guard, so set keeps an
           // unknown tool from being reported as activated.
           if (!type) return;
           QVTool tool = QVAppGetToolByName(type);
           if (!tool) return;
           QVAppSetActiveTool(tool, persistent ? 1 : 0);
           set = true;
         }) &&
         set;
}

bool CQuilApp::ToolButtonRemove(const char *name) {
  if (!name || !*name) return false;
  return Guarded([&] {
    QVToolBar bar = QVAppGetToolBar();
    QVToolButton button = bar ? QVToolBarGetButtonByName(bar, QSAtomFromString(name)) : nullptr;
    // A button that does not exist is no failure: the method returns true, and false is left for
    // an empty name or a failed call.
    if (button) QVToolBarRemoveButton(bar, button);
  });
}

bool CQuilApp::ToolButtonIsEnabled(const char *name) {
  if (!name || !*name) return false;
  bool enabled = false;
  return Guarded([&] {
           QVToolBar bar = QVAppGetToolBar();
           QVToolButton button = bar ? QVToolBarGetButtonByName(bar, QSAtomFromString(name)) : nullptr;
           enabled = button && QVToolButtonIsEnabled(button);
         }) &&
         enabled;
}

bool CQuilApp::MenuItemRemove(const char *name) {
  MenuItemRef ref(name);
  if (!ref.item) return false;
  return Guarded([&] { QVMenuItemRemove(ref.item); });
}

bool CQuilApp::MenuItemIsEnabled(const char *name) {
  MenuItemRef ref(name);
  bool on = false;
  return ref.item && Guarded([&] { on = QVMenuItemIsEnabled(ref.item) != 0; }) && on;
}

bool CQuilApp::MenuItemIsMarked(const char *name) {
  MenuItemRef ref(name);
  bool on = false;
  return ref.item && Guarded([&] { on = QVMenuItemIsMarked(ref.item) != 0; }) && on;
}

void CQuilApp::RefillDocs() {
  // Emptied first, so documents closed since the last call are gone even if the enumeration does
  // not complete.
  docs_.clear();
  (void)QSBoundary([&] {
    QVAppEnumDocs(
        [](QVDoc doc, void *data) -> QSBool {
          static_cast<std::vector<QVDoc> *>(data)->push_back(doc);
          return 1;
        },
        &docs_);
  });
}

int32_t CQuilApp::GetNumQVDocs() {
  RefillDocs();
  return static_cast<int32_t>(docs_.size());
}

CFwAutoTarget *CQuilApp::GetQVDoc(int32_t index) {
  // The list is rebuilt here too, so an index from an earlier GetNumQVDocs can mean another
  // document once one has been opened or closed.
  RefillDocs();
  if (index < 0 || static_cast<size_t>(index) >= docs_.size()) return nullptr;
  return AutoNewQVDoc(docs_[static_cast<size_t>(index)]);
}

CFwAutoTarget *CQuilApp::GetActiveDoc() {
  QVDoc doc = nullptr;
  (void)QSBoundary([&] { doc = QVAppGetActiveDoc(); });
  return AutoNewQVDoc(doc);
}

std::string CQuilApp::GetLanguage() {
  char code[16] = "";
  (void)QSBoundary([&] { QVAppGetLanguage(code, sizeof code); });
  return code;
}

bool CQuilApp::Lock(const char *lockedBy) {
  if (FwOleGetUserCtrl()) return false;
  bool locked = false;
  // A lock that already stands refuses this one, even if this same object took it; Unlock has to
  // come between.
  if (!Guarded([&] { locked = !QVOleIsLocked() && QVOleSetLock(1, lockedBy ? lockedBy : ""); }) || !locked)
    return false;
  lockMark_ = true;
  lockName_ = lockedBy ? lockedBy : "";
  (void)QVOleSetLockFlag(1);
  return true;
}

bool CQuilApp::Unlock() {
  // Only the object that took the lock gives it back, so the destructor can call this at any time
  // and another client's lock stays. The mark is cleared first, so a repeated call does nothing.
  if (lockMark_) {
    lockMark_ = false;
    // The lock this object took: the stored name is its own.
    (void)QSBoundary([&] { (void)QVOleSetLock(0, lockName_.c_str()); });
    (void)QVOleSetLockFlag(0);
  }
  return true;
}

namespace {

// How a preference crosses as an automation integer, by the kind the
// preference list gives it.
enum class PrefWay { Refused, Plain, Percent, Colour };

PrefWay WayOf(int16_t type) {
  const QVPrefInfo *info = QVAppGetPrefInfo(type);
  if (!info) return PrefWay::Refused;
  switch (info->kind) {
    case QVPrefFlag:
    case QVPrefShort:
    case QVPrefLong: return PrefWay::Plain;
    case QVPrefFixed:
      // Only these two fixed-point preferences cross as percentages. The others cross as raw bits,
      // so 1.0 is 65536 to the client.
      return type == qvpDefaultZoomScale || type == qvpMaxPageCacheZoom ? PrefWay::Percent : PrefWay::Plain;
    // Both conversions are required although each direction uses one, so a colour is either
    // readable and settable or refused. The converters rely on this and use gHost without testing
    // it.
    case QVPrefColor: return gHost && gHost->colorFromRef && gHost->colorToRef ? PrefWay::Colour : PrefWay::Refused;
    // A text cannot be made from an integer; the others hold nothing.
    default: return PrefWay::Refused;
  }
}

}  // namespace

// For a colour, the result is the address of colorScratch, so the scratch must live until the
// viewer has taken the value. SetPreference keeps it on its stack across that call.
bool AutoPrefToViewer(int16_t type, int32_t value, QVColor *colorScratch, QVPrefValue *out) {
  switch (WayOf(type)) {
    case PrefWay::Plain: *out = (QVPrefValue)value; return true;
    case PrefWay::Percent: {
      // 125 percent becomes 125 * 65536 = 8192000, and dividing by 100.0 in fixed point gives
      // 81920, which is 1.25. The product is formed in 64 bits and clamped, because a fixed number
      // holds whole parts only up to 32767.
      const int64_t scaled = (int64_t)value * 65536;
      *out = (QVPrefValue)QSFixedDivide((QSFixed)(scaled > INT32_MAX   ? INT32_MAX
                                                  : scaled < INT32_MIN ? INT32_MIN
                                                                       : scaled),
                                        100 * 65536);
      return true;
    }
    case PrefWay::Colour:
      gHost->colorFromRef(static_cast<uint32_t>(value), colorScratch);
      *out = (QVPrefValue)colorScratch;
      return true;
    default: return false;
  }
}

bool AutoPrefFromViewer(int16_t type, QVPrefValue value, int32_t *out) {
  switch (WayOf(type)) {
    case PrefWay::Plain: *out = static_cast<int32_t>(value); return true;
    // 81920 times 100.0 gives 8192000. Adding 0x8000, half a unit, rounds to the nearest percent
    // before the shift and gives 125; without it, a scale stored just under 0.33 would read as 32.
    case PrefWay::Percent: *out = (QSFixedMultiply((QSFixed)value, 100 * 65536) + 0x8000) >> 16; return true;
    case PrefWay::Colour: {
      const auto *color = reinterpret_cast<const QVColor *>(value);
      // The value is an address for colours, and zero means there is no colour to convert.
      if (!color) return false;
      *out = static_cast<int32_t>(gHost->colorToRef(color));
      return true;
    }
    default: return false;
  }
}

// A preference that cannot be converted is refused: false, or 0.
bool CQuilApp::SetPreference(int16_t type, int32_t value) {
  QVColor color{};
  QVPrefValue viewerValue = 0;
  if (!AutoPrefToViewer(type, value, &color, &viewerValue)) return false;
  return Guarded([&] { QVAppSetPreference(type, viewerValue); });
}

int32_t CQuilApp::GetPreference(int16_t type) {
  int32_t value = 0;
  (void)QSBoundary([&] {
    if (!AutoPrefFromViewer(type, QVAppGetPreference(type), &value)) value = 0;
  });
  return value;
}

bool CQuilApp::Maximize(bool maximize) {
  ShowMain(maximize ? 2 : 3);
  return true;
}

bool CQuilApp::SetFrame(CFwAutoTarget *rect) {
  auto *r = dynamic_cast<CQuilRect *>(rect);
  if (!r) return false;
  // The result speaks only for the rectangle's type: without a host the window stays put and the
  // client still gets true.
  if (gHost && gHost->setMainFrame) gHost->setMainFrame(r->left, r->top, r->right, r->bottom);
  return true;
}

CFwAutoTarget *CQuilApp::GetFrame() {
  auto *r = new CQuilRect;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  if (gHost && gHost->getMainFrame) gHost->getMainFrame(&left, &top, &right, &bottom);
  // The sides are narrowed to 16 bits, so only coordinates from -32768 to 32767 come through
  // unchanged. Without a host all four are 0.
  r->left = static_cast<int16_t>(left);
  r->top = static_cast<int16_t>(top);
  r->right = static_cast<int16_t>(right);
  r->bottom = static_cast<int16_t>(bottom);
  return r;
}

FW_BEGIN_DISPATCH_MAP(CQuilApp, AUTO_DIID_APP)
FW_DISP_FUNCTION(Exit)
FW_DISP_FUNCTION(Hide)
FW_DISP_FUNCTION(Show)
FW_DISP_FUNCTION(CloseAllDocs)
FW_DISP_FUNCTION(MenuItemExecute)
FW_DISP_FUNCTION(GetActiveTool)
FW_DISP_FUNCTION(SetActiveTool)
FW_DISP_FUNCTION(ToolButtonRemove)
FW_DISP_FUNCTION(ToolButtonIsEnabled)
FW_DISP_FUNCTION(MenuItemRemove)
FW_DISP_FUNCTION(MenuItemIsEnabled)
FW_DISP_FUNCTION(MenuItemIsMarked)
FW_DISP_FUNCTION(GetNumQVDocs)
FW_DISP_FUNCTION(GetQVDoc)
FW_DISP_FUNCTION(GetActiveDoc)
FW_DISP_FUNCTION(GetLanguage)
FW_DISP_FUNCTION(Lock)
FW_DISP_FUNCTION(Unlock)
FW_DISP_FUNCTION(SetPreference)
FW_DISP_FUNCTION(GetPreference)
FW_DISP_FUNCTION(Maximize)
FW_DISP_FUNCTION(SetFrame)
FW_DISP_FUNCTION(GetFrame)
FW_END_DISPATCH_MAP()
