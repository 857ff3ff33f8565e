// Command targets and message maps of the application framework.
//
// Every object that takes messages or commands (application, document,
// frame, view, dialog) is a CFwCmdTarget with a message map: a static table
// per class, chained to the base class's table. A class declares its map
// with FW_DECLARE_MESSAGE_MAP() and defines it with
//   FW_BEGIN_MESSAGE_MAP(Class, Base)
//     FW_ON_MESSAGE(message, Handler)     FwResult Handler(FwWParam, FwLParam)
//     FW_ON_COMMAND(id, Handler)          void Handler(unsigned id)
//     FW_ON_COMMAND_RANGE(a, b, Handler)
//     FW_ON_UPDATE(id, Handler)           void Handler(CFwCmdState &)
//     FW_ON_UPDATE_RANGE(a, b, Handler)
//     FW_ON_NOTIFY(code, a, b, Handler)   void Handler(unsigned id, void *header, FwResult *result)
//     FW_ON_CONTROL(code, id, Handler)    void Handler(unsigned id): a control's notification
//   FW_END_MESSAGE_MAP()
// The entries of the most derived class are searched first.
#ifndef FW_CMD_H
#define FW_CMD_H

#include <cstddef>
#include <cstdint>

using FwWParam = uintptr_t;
using FwLParam = intptr_t;
using FwResult = intptr_t;

class CFwCmdTarget;

// What OnCmdMsg is asked: run the command, update its user-interface
// element, or only say whether a command handler exists.
enum class FwCmdCode { Command, Update, Probe };

// A command-update object: one menu item or bar button whose enabled,
// checked and text state the command's owner sets. Derived classes apply
// the changes to their element.
class CFwCmdState {
 public:
  explicit CFwCmdState(unsigned id = 0) : id_(id) {}
  virtual ~CFwCmdState();
  unsigned Id() const { return id_; }
  void SetId(unsigned id) { id_ = id; }

  virtual void Enable(bool on);
  // 0 unchecked, 1 checked, 2 indeterminate.
  virtual void SetCheck(int check);
  virtual void SetText(const char *text);

  // Routes an update request through target; when no update handler takes
  // it, a command handler enables the element, and without either the
  // element is disabled when disableIfNoHandler.
  void DoUpdate(CFwCmdTarget *target, bool disableIfNoHandler);

  // What the last handler asked for (for elements that read it back).
  bool Enabled() const { return enabled_; }
  int Checked() const { return checked_; }
  // True once Enable, SetCheck or SetText was called.
  bool Touched() const { return touched_; }

 protected:
  unsigned id_;
  bool enabled_ = true;
  int checked_ = 0;
  bool touched_ = false;
};

using FwMsgHandler = FwResult (CFwCmdTarget::*)(FwWParam, FwLParam);
using FwCmdHandler = void (CFwCmdTarget::*)(unsigned);
using FwUpdateHandler = void (CFwCmdTarget::*)(CFwCmdState &);
using FwNotifyHandler = void (CFwCmdTarget::*)(unsigned, void *, FwResult *);

enum class FwEntryKind { End, Message, Command, Update, Notify, Control };

struct FwMsgEntry {
  FwEntryKind kind;
  unsigned message;  // window message, or the notification code
  unsigned firstId;
  unsigned lastId;
  FwMsgHandler onMessage;
  FwCmdHandler onCommand;
  FwUpdateHandler onUpdate;
  FwNotifyHandler onNotify;
};

struct FwMsgMap {
  const FwMsgMap *base;
  const FwMsgEntry *entries;  // ends with an End entry
};

class CFwCmdTarget {
 public:
  CFwCmdTarget() = default;
  CFwCmdTarget(const CFwCmdTarget &) = delete;
  CFwCmdTarget &operator=(const CFwCmdTarget &) = delete;
  virtual ~CFwCmdTarget();

  // Routes a command (state null, code Command), an update request
  // (state set, code Update) or a probe. The default searches this
  // object's map; frames and views extend it to the objects behind them.
  virtual bool OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state);

  // Calls the map's handler of a window message; false when none.
  bool DispatchMapMessage(unsigned message, FwWParam wParam, FwLParam lParam, FwResult *result);
  // Calls the map's handler of a notification from control id.
  bool DispatchMapNotify(unsigned code, unsigned id, void *header, FwResult *result);
  // Calls the map's handler of a control's notification code (not 0).
  bool DispatchMapControl(unsigned code, unsigned id);

  virtual const FwMsgMap *GetMessageMap() const;

 protected:
  static const FwMsgMap *ThisMessageMap();
  // Searches this object's own map chain only.
  bool MapCommand(unsigned id, FwCmdCode code, CFwCmdState *state);
};

// Routes through a list of targets in order and stops at the first that
// takes the command; null entries are skipped.
bool FwRouteCommand(CFwCmdTarget *const *targets, size_t count, unsigned id, FwCmdCode code, CFwCmdState *state);

#define FW_DECLARE_MESSAGE_MAP()           \
 protected:                                \
  static const FwMsgMap *ThisMessageMap(); \
                                           \
 public:                                   \
  const FwMsgMap *GetMessageMap() const override;

#define FW_BEGIN_MESSAGE_MAP(Class, Base)                                   \
  const FwMsgMap *Class::GetMessageMap() const { return ThisMessageMap(); } \
  const FwMsgMap *Class::ThisMessageMap() {                                 \
    using ThisClass = Class;                                                \
    using BaseClass = Base;                                                 \
    static const FwMsgEntry entries[] = {
#define FW_END_MESSAGE_MAP()                                          \
  { FwEntryKind::End, 0, 0, 0, nullptr, nullptr, nullptr, nullptr }   \
  }                                                                   \
  ;                                                                   \
  static const FwMsgMap map = {BaseClass::ThisMessageMap(), entries}; \
  return &map;                                                        \
  }

#define FW_ON_MESSAGE(message, fn)            \
  {FwEntryKind::Message,                      \
   static_cast<unsigned>(message),            \
   0,                                         \
   0,                                         \
   static_cast<FwMsgHandler>(&ThisClass::fn), \
   nullptr,                                   \
   nullptr,                                   \
   nullptr},
#define FW_ON_COMMAND_RANGE(first, last, fn) \
  {FwEntryKind::Command, 0, first, last, nullptr, static_cast<FwCmdHandler>(&ThisClass::fn), nullptr, nullptr},
#define FW_ON_COMMAND(id, fn) FW_ON_COMMAND_RANGE(id, id, fn)
#define FW_ON_UPDATE_RANGE(first, last, fn) \
  {FwEntryKind::Update, 0, first, last, nullptr, nullptr, static_cast<FwUpdateHandler>(&ThisClass::fn), nullptr},
#define FW_ON_UPDATE(id, fn) FW_ON_UPDATE_RANGE(id, id, fn)
#define FW_ON_CONTROL(code, id, fn)           \
  {FwEntryKind::Control,                      \
   static_cast<unsigned>(code),               \
   id,                                        \
   id,                                        \
   nullptr,                                   \
   static_cast<FwCmdHandler>(&ThisClass::fn), \
   nullptr,                                   \
   nullptr},
#define FW_ON_NOTIFY(code, first, last, fn) \
  {FwEntryKind::Notify,                     \
   static_cast<unsigned>(code),             \
   first,                                   \
   last,                                    \
   nullptr,                                 \
   nullptr,                                 \
   nullptr,                                 \
   static_cast<FwNotifyHandler>(&ThisClass::fn)},

// Dynamic creation: a class registered under its name is made from the
// name alone; the caller owns the object. The first registration of a name
// holds.
using FwCreateProc = CFwCmdTarget *(*)();
void FwRegisterDynamicClass(const char *name, FwCreateProc create);
// None for a name that no class registered.
CFwCmdTarget *FwCreateObject(const char *name);

#endif
