// Intrusive circular doubly linked lists with a head node.
#include "qs_containers.h"
#include "qs_mem.h"

// Links nodes that callers embed in their own records into a circle through a head. An empty ring
// is a head pointing at itself, so inserting and removing need no special case for the ends.
extern "C" QSRingNode *QSRingInit(QSRingNode *head) {
  if (head) head->prev = head->next = head;
  return head;
}

extern "C" void QSRingInsertAfter(QSRingNode *node, QSRingNode *newNode) {
  newNode->prev = node;
  newNode->next = node->next;
  node->next->prev = newNode;
  node->next = newNode;
}

extern "C" void QSRingRemove(QSRingNode *node) {
  if (!node || !node->next || !node->prev) return;  // not linked
  node->prev->next = node->next;
  node->next->prev = node->prev;
  // Null links mark the node as unlinked, which makes a second removal harmless.
  node->prev = node->next = nullptr;
}

extern "C" QSRingNode *QSRingEnum(QSRingNode *head, QSRingEnumProc proc, void *clientData) {
  if (!head) return nullptr;
  for (QSRingNode *node = head->next, *next; node != head; node = next) {
    next = node->next;  // the proc may unlink or free the node
    // Only the low 16 bits of the answer count. Getting the head back means no node stopped the
    // walk.
    if ((QSUns16)proc(node, clientData) == 0) return node;
  }
  return head;
}

extern "C" void QSRingDestroy(QSRingNode *head) {
  if (!head) return;
  for (QSRingNode *node = head->next, *next; node && node != head; node = next) {
    next = node->next;
    QSMemFree(node);
  }
  QSMemFree(head);
}
