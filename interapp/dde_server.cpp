// The DDE server of service "Quilview": its maps, topics, items and the transaction dispatch.
#include "dde_server.h"

#include "dde_control.h"
#include "dde_system.h"
#include "qs_error.h"

namespace {

// The current server, set by the constructor of the newest manager. DDE calls enter through the
// static DdeCallback, which finds the manager here and hands them to OnTransaction; that looks up
// a topic or conversation by handle and passes the work on. The maps own the topics, items and
// conversations they hold, and Stop ends in deleting the manager itself.
CDdeManager *gManager = nullptr;

// The cast is unchecked, so T must be the type that was stored; each map therefore keeps to one
// type, for example CDdeTopic in topics_.
template <class T>
T *ValueAs(CMapDWordToDWord::Value value) {
  return reinterpret_cast<T *>(value);
}

}  // namespace

CDdeLink::~CDdeLink() = default;

CDdeNamedObject::CDdeNamedObject(CDdeManager *manager, const char *name) : manager_(manager), name_(name) {
  // The handle is made in the manager's instance, so Initialize must come before this and
  // Uninitialize after the destructor.
  handle_ = manager_->GetLink()->CreateStringHandle(manager_->GetInstance(), name);
}

CDdeNamedObject::~CDdeNamedObject() {
  if (handle_) manager_->GetLink()->FreeStringHandle(manager_->GetInstance(), handle_);
}

CDdeItem::~CDdeItem() = default;

DdeHandle CDdeItem::Request(std::uint32_t) { return 0; }

CDdeTopic::~CDdeTopic() {
  for (auto p = items_.GetStartPosition(); p;) {
    CMapDWordToDWord::Key key;
    CMapDWordToDWord::Value value;
    items_.GetNextAssoc(p, key, value);
    // GetNextAssoc has already moved p on, so removing this entry does not lose the place in the
    // walk.
    items_.RemoveKey(key);
    delete ValueAs<CDdeItem>(value);
  }
}

bool CDdeTopic::Connect() { return true; }

// An unknown item gives 0, the same answer as the base CDdeItem, which has no data.
DdeHandle CDdeTopic::Request(std::uint32_t format, DdeHandle item) {
  CMapDWordToDWord::Value value = 0;
  if (!items_.Lookup(item, value)) return 0;
  return ValueAs<CDdeItem>(value)->Request(format);
}

std::uint32_t CDdeTopic::Execute(DdeHandle) { return kDdeNotProcessed; }

void CDdeTopic::AddItem(CDdeItem *item) {
  CMapDWordToDWord::Value old = 0;
  // Two items under one handle happen only when handles could not be
  // made: the newer one stays, the older one is not lost.
  if (items_.Lookup(item->GetNameHandle(), old)) delete ValueAs<CDdeItem>(old);
  items_.SetAt(item->GetNameHandle(), reinterpret_cast<CMapDWordToDWord::Value>(item));
}

CDdeConversation::~CDdeConversation() = default;

// Zeroing the handle makes a second call do nothing. The destructor does not call this, so
// DisconnectAll does so before deleting.
void CDdeConversation::Disconnect() {
  if (handle_) manager_->GetLink()->Disconnect(handle_);
  handle_ = 0;
}

CDdeManager::CDdeManager(CDdeLink *link, CDdeHost host) : link_(link), host_(std::move(host)) { gManager = this; }

CDdeManager::~CDdeManager() {
  // If a newer manager has taken the pointer over, it stays.
  if (gManager == this) gManager = nullptr;
}

CDdeManager *CDdeManager::GetCurrent() { return gManager; }

bool CDdeManager::Initialize() {
  // An instance of 0 means not initialized; a call on a running server answers false and changes
  // nothing.
  if (instance_ != 0) return false;
  initialized_ = true;
  instance_ = link_->Initialize();
  if (instance_ != 0) return true;
  link_->WarnInitializeFailed();
  initialized_ = false;
  return false;
}

void CDdeManager::RegisterService(const char *name) {
  // Does nothing without an instance or while a name is already held.
  if (serviceHandle_ || instance_ == 0) return;
  serviceName_ = name;
  serviceHandle_ = link_->CreateStringHandle(instance_, name);
  if (serviceHandle_) (void)link_->NameService(instance_, serviceHandle_, true);
}

// Takes ownership of the topic; one already stored under the same name handle is deleted and
// replaced.
void CDdeManager::AddTopic(CDdeTopic *topic) {
  CMapDWordToDWord::Value old = 0;
  if (topics_.Lookup(topic->GetNameHandle(), old)) delete ValueAs<CDdeTopic>(old);
  topics_.SetAt(topic->GetNameHandle(), reinterpret_cast<CMapDWordToDWord::Value>(topic));
}

bool CDdeManager::StartService() {
  RegisterService("Quilview");
  AddTopic(new CDdeSystemTopic(this));
  AddTopic(new CDdeControlTopic(this));
  return true;
}

void CDdeManager::DisconnectAll() {
  for (auto p = conversations_.GetStartPosition(); p;) {
    CMapDWordToDWord::Key key;
    CMapDWordToDWord::Value value;
    conversations_.GetNextAssoc(p, key, value);
    auto *conversation = ValueAs<CDdeConversation>(value);
    conversation->Disconnect();
    delete conversation;
  }
  // The loop deletes the objects but leaves their entries, so the map must be emptied of stale
  // pointers here.
  conversations_.RemoveAll();
}

void CDdeManager::UnregisterService() {
  if (!serviceHandle_) return;
  (void)link_->NameService(instance_, serviceHandle_, false);
  link_->FreeStringHandle(instance_, serviceHandle_);
  serviceHandle_ = 0;
}

void CDdeManager::DeleteTopics() {
  for (auto p = topics_.GetStartPosition(); p;) {
    CMapDWordToDWord::Key key;
    CMapDWordToDWord::Value value;
    topics_.GetNextAssoc(p, key, value);
    topics_.RemoveKey(key);
    delete ValueAs<CDdeTopic>(value);
  }
}

// The order matters: conversations refer to topics, so they go first, and topics and items free
// their string handles in the instance, so Uninitialize comes last.
void CDdeManager::Shutdown() {
  DisconnectAll();
  UnregisterService();
  DeleteTopics();
  if (instance_ != 0) link_->Uninitialize(instance_);
  instance_ = 0;
  initialized_ = false;
}

// The meaning of the result depends on the type: 1 or 0 for connecting and disconnecting, whatever
// the conversation returns for a request or execute. An unknown topic or conversation gives 0.
std::uintptr_t CDdeManager::OnTransaction(std::uint32_t type, std::uint32_t format, DdeHandle conversation,
                                          DdeHandle name1, DdeHandle name2, DdeHandle data) {
  CMapDWordToDWord::Value value = 0;
  switch (type) {
    case kDdeConnect: return topics_.Lookup(name1, value) && ValueAs<CDdeTopic>(value)->Connect() ? 1 : 0;
    case kDdeConnectConfirm: {
      if (!topics_.Lookup(name1, value)) return 0;
      CMapDWordToDWord::Value old = 0;
      if (conversations_.Lookup(conversation, old)) delete ValueAs<CDdeConversation>(old);
      auto *made = new CDdeConversation(this, conversation, ValueAs<CDdeTopic>(value));
      conversations_.SetAt(conversation, reinterpret_cast<CMapDWordToDWord::Value>(made));
      return 1;
    }
    case kDdeDisconnect:
      if (!conversations_.Lookup(conversation, value)) return 0;
      // The entry goes before the object, so the map never holds a deleted conversation.
      conversations_.RemoveKey(conversation);
      delete ValueAs<CDdeConversation>(value);
      return 1;
    case kDdeRequest:
      if (!conversations_.Lookup(conversation, value)) return 0;
      return ValueAs<CDdeConversation>(value)->Request(format, name2);
    case kDdeExecute:
      if (!conversations_.Lookup(conversation, value)) return 0;
      return ValueAs<CDdeConversation>(value)->Execute(data);
    default: return 0;
  }
}

std::uintptr_t CDdeManager::DdeCallback(std::uint32_t type, std::uint32_t format, DdeHandle conversation,
                                        DdeHandle name1, DdeHandle name2, DdeHandle data, std::uintptr_t,
                                        std::uintptr_t) {
  CDdeManager *manager = gManager;
  if (!manager) return 0;
  // A stopping server answers nothing but the end of a conversation.
  if (manager->stopping_ && type != kDdeDisconnect) return 0;
  // Counts transactions in progress, nested ones included. If a command calls Stop, busy_ is at
  // least 1 there, so the manager is not deleted while this function still uses it.
  manager->busy_++;
  std::uintptr_t result = 0;
  QSErrorCode code =
      QSBoundary([&] { result = manager->OnTransaction(type, format, conversation, name1, name2, data); });
  // Reached after a failure too, because QSBoundary turns it into a code; the peer then gets 0.
  manager->busy_--;
  return code ? 0 : result;
}

void CDdeManager::Stop() {
  CDdeManager *manager = gManager;
  if (!manager) return;
  if (!manager->stopping_) {
    // Set before the topics are told, so they are told once and requests arriving meanwhile get 0.
    manager->stopping_ = true;
    for (auto p = manager->topics_.GetStartPosition(); p;) {
      CMapDWordToDWord::Key key;
      CMapDWordToDWord::Value value;
      manager->topics_.GetNextAssoc(p, key, value);
      ValueAs<CDdeTopic>(value)->OnServerStopping();
    }
  }
  // Inside a transaction Stop only marks the server; a later call with busy_ at 0 does the
  // teardown and does not notify the topics again.
  if (manager->busy_ > 0) return;
  manager->Shutdown();
  delete manager;
}

void DdeShowMainWindow() {
  CDdeManager *manager = CDdeManager::GetCurrent();
  // Without a manager or a host procedure this does nothing.
  if (manager && manager->GetHost().showMainWindow) manager->GetHost().showMainWindow(CDdeHost::kShowRestore);
}
