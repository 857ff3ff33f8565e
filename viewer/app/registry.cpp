// The registries of tools, annotation, action and transition handlers and
// keyed handlers, and the active tool.
#include "qv_app.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_record.h"
#include "qv_toolbar.h"

// Keeps what is registered with the viewer and finds it again by type or key. Tools, annotation
// handlers and transition handlers are held as the registrants' own records, and a search asks
// their GetType anew; an action handler gets an entry made here, with its type and a copy of its
// UI name. Registering a type again puts the newer registrant in place of the older, while a key
// in use is refused. The state sits in gReg, with the active, last active and default tool, until
// QVRegistryResetState.
struct QVActionHandlerRec {
  QVActionHandlerProcs procs;
  QSAtom type;
  std::string uiName;
  void *clientData;
};

namespace {

struct KeyedEntry {
  QSInt16 key;
  QVKeyedHandler handler;
};

struct Registries {
  std::vector<QVTool> tools;
  std::vector<QVAnnotHandler> annots;
  std::vector<QVTransHandler> trans;
  // The entries in this vector and the next are allocated here and freed in QVRegistryResetState;
  // the records in the vectors above are not freed here.
  std::vector<QVActionHandlerRec *> actions;
  std::vector<QVActionHandlerRec *> replaced;  // unlinked entries, kept alive
  std::vector<KeyedEntry> keyed;               // newest first
  QVTool active = nullptr;
  QVTool lastActive = nullptr;
  // A type rather than a tool, so a tool registered later under the same type becomes the default;
  // -1 means none.
  QSAtom defaultType = (QSAtom)-1;
  QVPlatWindow modelessEdit = nullptr;
};
Registries gReg;

// The record's entry when it is set and the record's size covers it.
#define REC_ENTRY(rec, Type, field) ((rec) && QSSizeCovers((rec), Type, field) ? (rec)->field : nullptr)

// A registrant's GetType under a frame; -1 when it fails or is missing.
template <class Rec>
QSAtom TypeOf(Rec *rec) {
  QSAtom type = (QSAtom)-1;
  if (auto get = REC_ENTRY(rec, Rec, GetType)) QSBoundaryIgnore([&] { type = get(rec); });
  return type;
}

// Takes out the first record of the same type and appends the new one.
template <class Rec>
void Replace(std::vector<Rec *> &ring, Rec *rec) {
  if (!REC_ENTRY(rec, Rec, GetType)) return;
  QSAtom type = TypeOf(rec);
  auto same = std::find_if(ring.begin(), ring.end(), [&](Rec *r) { return TypeOf(r) == type; });
  // The new record goes to the end, not into the old place: with A, B, C, a new record of A's type
  // gives B, C, new.
  if (same != ring.end()) ring.erase(same);
  ring.push_back(rec);
}

template <class Rec>
Rec *Find(const std::vector<Rec *> &ring, QSAtom type) {
  for (Rec *r : ring)
    if (TypeOf(r) == type) return r;
  return nullptr;
}

// Enumerates a copy, so that a procedure may register.
template <class Rec, class Proc>
void Enum(const std::vector<Rec *> &ring, Proc proc, void *clientData) {
  if (!proc) return;
  std::vector<Rec *> copy = ring;
  for (Rec *r : copy)
    if (!proc(r, clientData)) break;
}

}  // namespace

void QSCALL QVAppRegisterTool(QVTool tool) { Replace(gReg.tools, tool); }
QVTool QSCALL QVAppGetToolByName(QSAtom type) { return Find(gReg.tools, type); }
void QSCALL QVAppEnumTools(QVToolEnumProc proc, void *clientData) { Enum(gReg.tools, proc, clientData); }
QVTool QSCALL QVAppGetActiveTool(void) { return gReg.active; }
QVTool QSCALL QVAppGetLastActiveTool(void) { return gReg.lastActive; }

QVTool QSCALL QVAppGetDefaultTool(void) {
  // Without this test, -1 would match a tool whose GetType failed, as TypeOf gives -1 for it too.
  return gReg.defaultType == (QSAtom)-1 ? nullptr : Find(gReg.tools, gReg.defaultType);
}

void QVAppSetDefaultTool(QVTool tool) {
  gReg.defaultType = TypeOf(tool);
  Replace(gReg.tools, tool);
  // Gives QVAppGetLastActiveTool an answer before a first switch between tools.
  if (!gReg.lastActive) gReg.lastActive = tool;
}

// An error of ComputeEnabled counts as false.
QSBool QVToolIsEnabled(QVTool tool) {
  auto compute = REC_ENTRY(tool, QVToolRec, ComputeEnabled);
  if (!compute) return 1;
  // Tested on its own, as a record's size may cover ComputeEnabled but not the data field.
  void *data = QSSizeCovers(tool, QVToolRec, computeEnabledData) ? tool->computeEnabledData : nullptr;
  QSBool enabled = 0;
  if (QSBoundary([&] { enabled = compute(data); })) return 0;
  return enabled;
}

void QSCALL QVAppSetActiveTool(QVTool tool, QSBool persistent) {
  // A disabled tool is refused and the active one stays. A null tool passes and leaves no tool
  // active.
  if (tool && !QVToolIsEnabled(tool)) return;
  if (QVTool old = gReg.active) {
    // The old tool is still the active one while Deactivate runs, and the new one already is when
    // Activate runs. An error in either does not stop the switch.
    if (auto deactivate = REC_ENTRY(old, QVToolRec, Deactivate)) QSBoundaryIgnore([&] { deactivate(old); });
    gReg.lastActive = old;
  }
  gReg.active = tool;
  if (auto activate = REC_ENTRY(tool, QVToolRec, Activate)) QSBoundaryIgnore([&] { activate(tool, persistent); });
  QVToolBarUpdateButtonStates();
}

void QSCALL QVAppRegisterAnnotHandler(QVAnnotHandler handler) {
  if (!REC_ENTRY(handler, QVAnnotHandlerRec, GetType)) return;
  Replace(gReg.annots, handler);
  QVAppRebuildAnnotLists();
}

QVAnnotHandler QSCALL QVAppGetAnnotHandlerByType(QSAtom subtype) {
  QVAnnotHandler h = Find(gReg.annots, subtype);
  // The handler registered for QSAtom_Unknown stands in for a type without its own; the result is
  // null if that is missing too.
  return h ? h : Find(gReg.annots, (QSAtom)QSAtom_Unknown);
}

void QSCALL QVAppEnumAnnotHandlers(QVAnnotHandlerEnumProc proc, void *clientData) {
  Enum(gReg.annots, proc, clientData);
}

void QSCALL QVAppRegisterTransHandler(QVTransHandler handler) { Replace(gReg.trans, handler); }

QVTransHandler QSCALL QVAppGetTransHandlerByType(QSAtom type) {
  QVTransHandler h = Find(gReg.trans, type);
  return h ? h : Find(gReg.trans, (QSAtom)QSAtom_Unknown);
}

void QSCALL QVAppEnumTransHandlers(QVTransHandlerEnumProc proc, void *clientData) {
  Enum(gReg.trans, proc, clientData);
}

void QSCALL QVAppRegisterActionHandler(QVActionHandlerProcs procs, void *clientData, const char *type,
                                       const char *uiName) {
  // The seven procedure words are read whatever the size says: a shorter
  // record is refused.
  if (!procs || procs->size < sizeof(QVActionHandlerProcsRec)) return;
  QSAtom atom = QSAtomFromString(type ? type : "");
  // Room is made before anything changes, so moving the old entry over below cannot run out of
  // memory halfway and lose it.
  gReg.replaced.reserve(gReg.replaced.size() + 1);
  // The procs pointer is kept, not a copy of the record, so the caller's record must outlive the
  // entry.
  auto *entry = new QVActionHandlerRec{procs, atom, uiName ? uiName : "", clientData};
  auto &ring = gReg.actions;
  auto same = std::find_if(ring.begin(), ring.end(), [&](QVActionHandlerRec *r) { return r->type == atom; });
  if (same != ring.end()) {
    // A replaced entry is only unlinked: a caller may still hold it.
    gReg.replaced.push_back(*same);
    ring.erase(same);
  }
  ring.push_back(entry);
}

QVActionHandler QSCALL QVAppGetActionHandlerByType(QSAtom type) {
  for (QVActionHandlerRec *r : gReg.actions)
    if (r->type == type) return r;
  return nullptr;
}

void QSCALL QVAppEnumActionHandlers(QVActionHandlerEnumProc proc, void *clientData) {
  if (!proc) return;
  std::vector<QVActionHandlerRec *> copy = gReg.actions;
  // If the procedure registers a type again, the old entry moves to `replaced` and is not freed,
  // so the pointers in the copy stay valid.
  for (QVActionHandlerRec *r : copy)
    if (!proc(r->type, r->uiName.c_str(), clientData)) break;
}

// Names are compared exactly. When two types share a name, the entry nearer the front wins; -1
// means no match or a null name.
QSAtom QVAppGetActionTypeByUIName(const char *uiName) {
  if (uiName)
    for (QVActionHandlerRec *r : gReg.actions)
      if (r->uiName == uiName) return r->type;
  return (QSAtom)-1;
}

QSAtom QSCALL QVActionHandlerGetType(QVActionHandler handler) { return handler ? handler->type : (QSAtom)-1; }
QVActionHandlerProcs QVActionHandlerGetProcs(QVActionHandler handler) { return handler ? handler->procs : nullptr; }
void *QVActionHandlerGetClientData(QVActionHandler handler) { return handler ? handler->clientData : nullptr; }
const char *QVActionHandlerGetUIName(QVActionHandler handler) { return handler ? handler->uiName.c_str() : nullptr; }

QSBool QSCALL QVAppRegisterKeyedHandler(void *, QSInt16 key, QVKeyedHandler handler) {
  // A key has one handler at a time, and the present one must be unregistered first. A null
  // handler is accepted and holds the key; calling it gives 0.
  if (QVAppHasKeyedHandler(key)) return 0;
  gReg.keyed.insert(gReg.keyed.begin(), KeyedEntry{key, handler});
  return 1;
}

QSBool QSCALL QVAppUnregisterKeyedHandler(void *, QSInt16 key, QVKeyedHandler handler) {
  auto &list = gReg.keyed;
  auto it =
      std::find_if(list.begin(), list.end(), [&](const KeyedEntry &e) { return e.key == key && e.handler == handler; });
  if (it == list.end()) return 0;
  list.erase(it);
  return 1;
}

QSBool QSCALL QVAppHasKeyedHandler(QSInt16 key) {
  return std::any_of(gReg.keyed.begin(), gReg.keyed.end(), [&](const KeyedEntry &e) { return e.key == key; });
}

QSInt16 QSCALL QVAppCallKeyedHandler(void *valueA, QSInt16 key, void *valueB, void *valueC) {
  // valueA comes first here but goes to the procedure last. The list is not read again after the
  // call, so a procedure may unregister itself.
  for (const KeyedEntry &e : gReg.keyed)
    if (e.key == key) return e.handler && e.handler->proc ? e.handler->proc(key, valueB, valueC, valueA) : 0;
  return 0;
}

void QVAppSetModelessEditWindow(QVPlatWindow window) { gReg.modelessEdit = window; }
QVPlatWindow QVAppGetModelessEditWindow(void) { return gReg.modelessEdit; }

// Frees the replaced entries as well, so a QVActionHandler kept from before must not be used
// afterwards.
void QVRegistryResetState(void) {
  for (QVActionHandlerRec *r : gReg.actions) delete r;
  for (QVActionHandlerRec *r : gReg.replaced) delete r;
  gReg = Registries{};
}
