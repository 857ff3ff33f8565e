// Notifications: registrations per kind and the senders that call them.
#include "qs_notify.h"

#include <type_traits>

#include "qs_containers.h"

namespace {

struct Node {
  void *procedure;
  QSExtension owner;
  void *clientData;
  Node *next;
  bool removed;  // unregistered while its list was being walked
};

struct KindList {
  Node *head;
  QSInt32 sending;  // sends of this kind in progress (they may nest)
  bool hasRemoved;
};

KindList gLists[QSNotificationKindCount];
QSPool gNodePool = nullptr;  // made on the first registration
QSInt32 gLiveNodes = 0;

bool KindOk(QSInt32 kind) { return kind >= 0 && kind < QSNotificationKindCount; }

void FreeNode(Node *node) {
  *node = Node{};  // nothing stale stays reachable through a freed node
  QSPoolFree(gNodePool, node);
  --gLiveNodes;
}

// Nodes are unlinked only when no send of their kind is walking the list,
// so a walk's next node can never be freed under it; while a send runs,
// removal just marks the node, and the outermost send sweeps it.
void Remove(KindList &list, Node *node) {
  if (list.sending > 0) {
    node->removed = true;
    list.hasRemoved = true;
    return;
  }
  for (Node **link = &list.head; *link; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      FreeNode(node);
      return;
    }
  }
}

void Sweep(KindList &list) {
  list.hasRemoved = false;
  Node **link = &list.head;
  while (Node *n = *link) {
    if (n->removed) {
      *link = n->next;
      FreeNode(n);
    } else {
      link = &n->next;
    }
  }
}

class SendScope {
 public:
  explicit SendScope(KindList &list) : list_(list) { ++list_.sending; }
  ~SendScope() {
    if (--list_.sending == 0 && list_.hasRemoved) Sweep(list_);
  }
  SendScope(const SendScope &) = delete;
  SendScope &operator=(const SendScope &) = delete;

 private:
  KindList &list_;
};

// Calls every live registration of the kind, newest first, with the event
// arguments and its client data, each under its own frame.
struct Sender {
  QSInt32 kind;
  template <class... A>
  void operator()(A... args) const {
    using Proc = void(QSCALL *)(A..., void *);
    KindList &list = gLists[kind];
    if (!list.head) return;
    SendScope scope(list);
    for (Node *n = list.head; n; n = n->next) {
      if (n->removed) continue;
      Proc proc = reinterpret_cast<Proc>(n->procedure);
      void *clientData = n->clientData;
      QSBoundaryIgnore([&] { proc(args..., clientData); });
    }
  }
};

// The senders' parameters must agree with the signatures of the list.
template <class T>
constexpr char Letter() {
  if constexpr (std::is_pointer_v<T>) return 'P';
  if constexpr (std::is_same_v<T, QSInt32>) return 'I';
  if constexpr (std::is_same_v<T, QSUns32>) return 'U';
  return '?';
}

template <class... A>
constexpr bool SignatureMatches(void (*)(A...), const char *sig) {
  constexpr char letters[] = {Letter<A>()..., 0};
  size_t i = 0;
  for (; sig[i]; ++i) {
    char want = (sig[i] == 'W' || sig[i] == 'E') ? 'U' : sig[i];
    if (i >= sizeof...(A) || letters[i] != want) return false;
  }
  return i == sizeof...(A);
}

constexpr bool KindsInOrder() {
  for (QSInt32 i = 0; i < QSNotificationKindCount; ++i)
    if (QSNotificationKinds[i].kind != i) return false;
  return true;
}
static_assert(KindsInOrder(), "the kind list is numbered 0..56 in order");

}  // namespace

#define QS_NOTIF_CHECK_(num, name, sig, params, args) \
  static_assert(SignatureMatches(&QSNotify##name, sig), #name " parameters match its signature");
#define QS_NOTIF_NONE_(num)
QS_NOTIFICATION_KINDS(QS_NOTIF_CHECK_, QS_NOTIF_NONE_)
#undef QS_NOTIF_CHECK_

#define QS_NOTIF_DEFINE_(num, name, sig, params, args) \
  extern "C" void QSNotify##name params { Sender{num} args; }
QS_NOTIFICATION_KINDS(QS_NOTIF_DEFINE_, QS_NOTIF_NONE_)
#undef QS_NOTIF_DEFINE_
#undef QS_NOTIF_NONE_

extern "C" void QSNotifierInit(void) {
  for (KindList &list : gLists) {
    for (Node *n = list.head; n;) {
      Node *next = n->next;
      Remove(list, n);
      n = next;
    }
  }
}

extern "C" void QSNotifierReleasePool(void) {
  if (!gNodePool || gLiveNodes != 0) return;
  QSPoolDestroy(gNodePool);
  gNodePool = nullptr;
}

extern "C" void QSCALL QSNotifierRegister(QSInt32 kind, QSExtension owner, void *procedure, void *clientData) {
  if (!KindOk(kind) || !procedure) QSRaiseNoReturn(QSErrBadParm);
  if (!gNodePool) gNodePool = QSPoolNew((QSInt32)sizeof(Node), 0, 0, 0, 0);
  auto *n = static_cast<Node *>(QSPoolAllocChecked(gNodePool));
  ++gLiveNodes;
  n->procedure = procedure;
  n->owner = owner;
  n->clientData = clientData;
  n->removed = false;
  n->next = gLists[kind].head;
  gLists[kind].head = n;
}

extern "C" void QSCALL QSNotifierUnregister(QSInt32 kind, QSExtension owner, void *procedure, void *clientData) {
  if (!KindOk(kind)) return;
  KindList &list = gLists[kind];
  for (Node *n = list.head; n; n = n->next) {
    if (!n->removed && n->owner == owner && n->procedure == procedure && n->clientData == clientData) {
      Remove(list, n);
      return;
    }
  }
}

extern "C" void QSNotifierUnregisterOwner(QSExtension owner) {
  for (KindList &list : gLists) {
    for (Node *n = list.head; n;) {
      Node *next = n->next;
      if (!n->removed && n->owner == owner) Remove(list, n);
      n = next;
    }
  }
}
