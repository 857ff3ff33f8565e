// The DDE server of service "Quilview": the manager with its maps of
// conversations and topics, the bases of topics, items and conversations,
// and the transaction dispatch. The DDE management library is reached only
// through CDdeLink, a thin layer of our own that the Windows build fills
// with the real library and the tests with a recorder. String, data and
// conversation handles are pointer-sized. Everything runs on the program's
// one thread.
#ifndef DDE_SERVER_H
#define DDE_SERVER_H

#include <cstdint>
#include <functional>
#include <string>

#include "fw_ptrmap.h"
#include "qv_types.h"

using DdeHandle = std::uintptr_t;

// Transaction types and answers of the DDE management library.
enum : std::uint32_t {
  kDdeConnect = 0x1062,
  kDdeConnectConfirm = 0x8072,
  kDdeDisconnect = 0x80C2,
  kDdeRequest = 0x20B0,
  kDdeExecute = 0x4050,
  kDdeAck = 0x8000,  // DDE_FACK
  kDdeNotProcessed = 0,
  kDdeFormatText = 1
};

// The library calls the server makes. Handles of 0 mean none.
class CDdeLink {
 public:
  virtual ~CDdeLink();
  // Starts an instance whose transactions reach CDdeManager::DdeCallback;
  // 0 on failure.
  virtual std::uint32_t Initialize() = 0;
  virtual void Uninitialize(std::uint32_t instance) = 0;
  // Windows ANSI code page. Equal names (ignoring case) share a handle.
  virtual DdeHandle CreateStringHandle(std::uint32_t instance, const char *text) = 0;
  virtual void FreeStringHandle(std::uint32_t instance, DdeHandle name) = 0;
  virtual bool NameService(std::uint32_t instance, DdeHandle service, bool registering) = 0;
  virtual std::uint32_t GetDataSize(DdeHandle data) = 0;
  // Copies at most size bytes; answers the count copied.
  virtual std::uint32_t GetData(DdeHandle data, void *buffer, std::uint32_t size) = 0;
  // A data handle for the item in that format holding the bytes.
  virtual DdeHandle CreateData(std::uint32_t instance, DdeHandle item, std::uint32_t format, const void *bytes,
                               std::uint32_t size) = 0;
  virtual void Disconnect(DdeHandle conversation) = 0;
  // The warning that the library could not be started.
  virtual void WarnInitializeFailed() = 0;
};

// What the Control topic asks of the program around the viewer core. Any
// entry may be empty.
struct CDdeHost {
  enum Show { kShowRestore, kShowPlain, kHide };
  std::function<void()> closeSplash;
  // Empty: the command line is taken as handled.
  std::function<bool()> commandLineDone;
  std::function<void(Show)> showMainWindow;
  // Sends the close request and answers whether the window is gone.
  std::function<bool()> closeMainWindow;
  // Empty: the core opens the file (QVDocOpenFromFile). Answers the
  // document or none; reports its own errors.
  std::function<QVDoc(const char *path)> openDocument;
  // Prints every page to the named printer without a dialog. Empty: fails.
  std::function<bool(QVDoc, const char *printer, const char *driver, const char *port)> printToPrinter;
};

class CDdeManager;

class CDdeNamedObject {
 public:
  CDdeNamedObject(CDdeManager *manager, const char *name);
  virtual ~CDdeNamedObject();
  CDdeNamedObject(const CDdeNamedObject &) = delete;
  CDdeNamedObject &operator=(const CDdeNamedObject &) = delete;
  DdeHandle GetNameHandle() const { return handle_; }
  const std::string &GetName() const { return name_; }
  CDdeManager *GetManager() const { return manager_; }

 private:
  CDdeManager *manager_;
  DdeHandle handle_ = 0;
  std::string name_;
};

class CDdeItem : public CDdeNamedObject {
 public:
  using CDdeNamedObject::CDdeNamedObject;
  ~CDdeItem() override;
  // The item's data in the format asked for; the base has none.
  virtual DdeHandle Request(std::uint32_t format);
};

class CDdeTopic : public CDdeNamedObject {
 public:
  using CDdeNamedObject::CDdeNamedObject;
  ~CDdeTopic() override;  // deletes every item
  virtual bool Connect();
  virtual DdeHandle Request(std::uint32_t format, DdeHandle item);
  // DDE acknowledgement flags; the base answers not processed.
  virtual std::uint32_t Execute(DdeHandle data);
  // The server stops while the core still runs: let go of what the core
  // keeps (notifications, documents). Nothing by default.
  virtual void OnServerStopping() {}
  // Takes the item, under its own string handle.
  void AddItem(CDdeItem *item);
  const CMapDWordToDWord &GetItems() const { return items_; }

 private:
  CMapDWordToDWord items_{10};
};

class CDdeConversation {
 public:
  CDdeConversation(CDdeManager *manager, DdeHandle conversation, CDdeTopic *topic)
      : manager_(manager), handle_(conversation), topic_(topic) {}
  virtual ~CDdeConversation();
  virtual DdeHandle Request(std::uint32_t format, DdeHandle item) { return topic_->Request(format, item); }
  virtual std::uint32_t Execute(DdeHandle data) { return topic_->Execute(data); }
  void Disconnect();
  DdeHandle GetHandle() const { return handle_; }
  CDdeTopic *GetTopic() const { return topic_; }

 private:
  CDdeManager *manager_;
  DdeHandle handle_;
  CDdeTopic *topic_;
};

class CDdeManager {
 public:
  // The process holds one manager at a time; the link and the host are
  // kept (the link must outlive the manager).
  CDdeManager(CDdeLink *link, CDdeHost host);
  virtual ~CDdeManager();
  CDdeManager(const CDdeManager &) = delete;
  CDdeManager &operator=(const CDdeManager &) = delete;

  // False, doing nothing, when already initialized; false with the warning
  // when the library refuses.
  bool Initialize();
  bool StartService();
  void Shutdown();

  std::uintptr_t OnTransaction(std::uint32_t type, std::uint32_t format, DdeHandle conversation, DdeHandle name1,
                               DdeHandle name2, DdeHandle data);
  // The library's callback, forwarded to the one manager (0 without one).
  // While it runs the manager is busy: a stop is deferred (Stop).
  static std::uintptr_t DdeCallback(std::uint32_t type, std::uint32_t format, DdeHandle conversation, DdeHandle name1,
                                    DdeHandle name2, DdeHandle data, std::uintptr_t data1, std::uintptr_t data2);
  static CDdeManager *GetCurrent();

  // The orderly end: Shutdown and delete the one manager. During a
  // transaction (a command that closes the main window) the topics let go
  // of the core at once, every later command and transaction is refused,
  // and the rest waits for a call made once the transaction has returned.
  static void Stop();
  bool IsStopping() const { return stopping_; }

  void AddTopic(CDdeTopic *topic);
  const CMapDWordToDWord &GetTopics() const { return topics_; }
  std::uint32_t GetInstance() const { return instance_; }
  CDdeLink *GetLink() const { return link_; }
  const CDdeHost &GetHost() const { return host_; }
  const std::string &GetReturnMessage() const { return returnMessage_; }
  void SetReturnMessage(std::string text) { returnMessage_ = std::move(text); }
  const std::string &GetServiceName() const { return serviceName_; }
  DdeHandle GetServiceHandle() const { return serviceHandle_; }

 private:
  void RegisterService(const char *name);
  void UnregisterService();
  void DisconnectAll();
  void DeleteTopics();

  CDdeLink *link_;
  CDdeHost host_;
  CMapDWordToDWord conversations_{10};
  std::uint32_t instance_ = 0;
  DdeHandle serviceHandle_ = 0;
  std::string serviceName_;
  CMapDWordToDWord topics_{10};
  std::string returnMessage_;
  bool initialized_ = false;
  int busy_ = 0;
  bool stopping_ = false;
};

// The main window is restored when minimized, else shown, and brought to
// the front (FileOpen, FilePrint, dropped files).
void DdeShowMainWindow();

#endif
