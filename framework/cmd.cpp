// Command targets and the routing of messages and commands through their message maps.
#include "fw_cmd.h"

#include <cstring>
#include <vector>

// Finds handlers by walking static tables from the most derived class to its bases, and the first
// entry that fits wins. Commands, updates and probes enter through the virtual OnCmdMsg, while
// window messages and notifications go straight to their own searches. CFwCmdState sits on top,
// sending an update and then a probe to settle whether its element is enabled. A separate list of
// names and creation procedures makes targets by name.
CFwCmdState::~CFwCmdState() = default;

void CFwCmdState::Enable(bool on) {
  enabled_ = on;
  touched_ = true;
}

void CFwCmdState::SetCheck(int check) {
  checked_ = check;
  touched_ = true;
}

void CFwCmdState::SetText(const char *) { touched_ = true; }

void CFwCmdState::DoUpdate(CFwCmdTarget *target, bool disableIfNoHandler) {
  // Cleared first so that a call left over from an earlier update can't pass for this handler's
  // answer.
  touched_ = false;
  if (!target) return;
  if (target->OnCmdMsg(id_, FwCmdCode::Update, this) && touched_) return;
  // No update handler (or one that left the element alone): a command
  // handler means the command can run.
  if (target->OnCmdMsg(id_, FwCmdCode::Probe, this))
    Enable(true);
  else if (disableIfNoHandler)
    Enable(false);
}

CFwCmdTarget::~CFwCmdTarget() = default;

const FwMsgMap *CFwCmdTarget::ThisMessageMap() {
  // This is the root of each chain: no entries but the End that stops the inner loops, and a null
  // base that stops the outer ones.
  static const FwMsgEntry entries[] = {{FwEntryKind::End, 0, 0, 0, nullptr, nullptr, nullptr, nullptr}};
  static const FwMsgMap map = {nullptr, entries};
  return &map;
}

const FwMsgMap *CFwCmdTarget::GetMessageMap() const { return ThisMessageMap(); }

bool CFwCmdTarget::MapCommand(unsigned id, FwCmdCode code, CFwCmdState *state) {
  for (const FwMsgMap *map = GetMessageMap(); map; map = map->base) {
    for (const FwMsgEntry *e = map->entries; e->kind != FwEntryKind::End; ++e) {
      // Both ends count: a range of 10 to 12 takes 10, 11 and 12.
      if (id < e->firstId || id > e->lastId) continue;
      if (code == FwCmdCode::Update && e->kind == FwEntryKind::Update) {
        if (!state) return false;
        // The handler reads its id from the state, so the routed id is lent for the call and the
        // old one put back.
        unsigned saved = state->Id();
        state->SetId(id);
        (this->*(e->onUpdate))(*state);
        state->SetId(saved);
        return true;
      }
      if (e->kind == FwEntryKind::Command) {
        // A probe answers without running the handler. An update request passes command entries by
        // and searches on.
        if (code == FwCmdCode::Probe) return true;
        if (code == FwCmdCode::Command) {
          (this->*(e->onCommand))(id);
          return true;
        }
      }
    }
  }
  return false;
}

bool CFwCmdTarget::OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) { return MapCommand(id, code, state); }

bool CFwCmdTarget::DispatchMapMessage(unsigned message, FwWParam wParam, FwLParam lParam, FwResult *result) {
  for (const FwMsgMap *map = GetMessageMap(); map; map = map->base)
    for (const FwMsgEntry *e = map->entries; e->kind != FwEntryKind::End; ++e)
      if (e->kind == FwEntryKind::Message && e->message == message) {
        FwResult r = (this->*(e->onMessage))(wParam, lParam);
        if (result) *result = r;
        return true;
      }
  return false;
}

// Hands result to the handler unchecked, so a handler must expect null if its callers pass it.
bool CFwCmdTarget::DispatchMapNotify(unsigned code, unsigned id, void *header, FwResult *result) {
  for (const FwMsgMap *map = GetMessageMap(); map; map = map->base)
    for (const FwMsgEntry *e = map->entries; e->kind != FwEntryKind::End; ++e)
      if (e->kind == FwEntryKind::Notify && e->message == code && id >= e->firstId && id <= e->lastId) {
        (this->*(e->onNotify))(id, header, result);
        return true;
      }
  return false;
}

bool CFwCmdTarget::DispatchMapControl(unsigned code, unsigned id) {
  for (const FwMsgMap *map = GetMessageMap(); map; map = map->base)
    for (const FwMsgEntry *e = map->entries; e->kind != FwEntryKind::End; ++e)
      if (e->kind == FwEntryKind::Control && e->message == code && id >= e->firstId && id <= e->lastId) {
        (this->*(e->onCommand))(id);
        return true;
      }
  return false;
}

bool FwRouteCommand(CFwCmdTarget *const *targets, size_t count, unsigned id, FwCmdCode code, CFwCmdState *state) {
  for (size_t i = 0; i < count; ++i)
    if (targets[i] && targets[i]->OnCmdMsg(id, code, state)) return true;
  return false;
}

namespace {

struct FwDynamicClass {
  const char *name;
  FwCreateProc create;
};

// Built on first use, so static initialisers elsewhere can register classes in any order.
std::vector<FwDynamicClass> &DynamicClasses() {
  static std::vector<FwDynamicClass> classes;
  return classes;
}

}  // namespace

// Keeps the name pointer, not a copy, so the string must outlive the list.
void FwRegisterDynamicClass(const char *name, FwCreateProc create) {
  if (!name || !create) return;
  for (const FwDynamicClass &c : DynamicClasses())
    if (std::strcmp(c.name, name) == 0) return;
  DynamicClasses().push_back({name, create});
}

CFwCmdTarget *FwCreateObject(const char *name) {
  if (!name) return nullptr;
  for (const FwDynamicClass &c : DynamicClasses())
    if (std::strcmp(c.name, name) == 0) return c.create();
  return nullptr;
}
