/*
 * Runs the ring functions over lists whose head is a bare node that belongs to no record. An empty
 * ring is a head linked to itself, and inserting after head.prev appends, since that is the last
 * node. The tests build such rings, walk them with QSRingEnum and check order, links and the node
 * it answers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qs_containers.h"
#include "qs_mem.h"

namespace {

struct Rec {
  QSRingNode link;  // first, so a node is its record
  int id;
};

// The callback is a plain function pointer and can capture nothing, so the vector travels through
// the data argument. Answering 1 keeps the walk going to the end.
std::vector<int> Ids(QSRingNode *head) {
  std::vector<int> ids;
  QSRingEnum(
      head,
      [](QSRingNode *n, void *data) -> QSInt32 {
        static_cast<std::vector<int> *>(data)->push_back(reinterpret_cast<Rec *>(n)->id);
        return 1;
      },
      &ids);
  return ids;
}

}  // namespace

TEST(Ring, InsertsAfterNodesAndRemovesWithClearedLinks) {
  QSRingNode head;
  EXPECT_EQ(QSRingInit(&head), &head);
  EXPECT_EQ(head.next, &head);
  EXPECT_EQ(head.prev, &head);
  Rec a{{}, 1}, b{{}, 2}, c{{}, 3};
  QSRingInsertAfter(&head, &a.link);
  QSRingInsertAfter(&head, &b.link);      // front
  QSRingInsertAfter(head.prev, &c.link);  // after the last: the end
  EXPECT_EQ(Ids(&head), (std::vector<int>{2, 1, 3}));
  QSRingRemove(&a.link);
  EXPECT_EQ(a.link.next, nullptr);
  EXPECT_EQ(a.link.prev, nullptr);
  QSRingRemove(&a.link);  // not linked: nothing
  EXPECT_EQ(Ids(&head), (std::vector<int>{2, 3}));
  QSRingRemove(&b.link);
  QSRingRemove(&c.link);
  EXPECT_EQ(head.next, &head);
}

TEST(Ring, EnumStopsAtFirstZeroAndAnswersThatNode) {
  QSRingNode head;
  QSRingInit(&head);
  EXPECT_EQ(QSRingEnum(
                &head, [](QSRingNode *, void *) -> QSInt32 { return 0; }, nullptr),
            &head);
  EXPECT_EQ(QSRingEnum(
                nullptr, [](QSRingNode *, void *) -> QSInt32 { return 0; }, nullptr),
            nullptr);
  Rec recs[4];
  for (int i = 0; i < 4; ++i) {
    recs[i].id = i;
    QSRingInsertAfter(head.prev, &recs[i].link);
  }
  // Only the low 16 bits count: 0x10000 stops.
  int calls = 0;
  QSRingNode *hit = QSRingEnum(
      &head,
      [](QSRingNode *n, void *data) -> QSInt32 {
        ++*static_cast<int *>(data);
        // The low 16 bits of 0x10000 are zero, so the walk ends at id 2, after the calls for ids
        // 0, 1 and 2.
        return reinterpret_cast<Rec *>(n)->id == 2 ? 0x10000 : 1;
      },
      &calls);
  EXPECT_EQ(hit, &recs[2].link);
  EXPECT_EQ(calls, 3);
}

TEST(Ring, EnumSurvivesProcsThatUnlinkTheirNode) {
  QSRingNode head;
  QSRingInit(&head);
  Rec recs[5];
  for (int i = 0; i < 5; ++i) {
    recs[i].id = i;
    QSRingInsertAfter(head.prev, &recs[i].link);
  }
  QSRingNode *end = QSRingEnum(
      &head,
      [](QSRingNode *n, void *) -> QSInt32 {
        // Removal clears the node's links, so the walk must have its successor before the callback
        // runs.
        if (reinterpret_cast<Rec *>(n)->id % 2 == 0) QSRingRemove(n);
        return 1;
      },
      nullptr);
  EXPECT_EQ(end, &head);
  EXPECT_EQ(Ids(&head), (std::vector<int>{1, 3}));
}

TEST(Ring, DestroyFreesNodesAndHead) {
  QSRingNode *head = QSRingInit(static_cast<QSRingNode *>(QSMemAllocChecked(sizeof(QSRingNode))));
  for (int i = 0; i < 3; ++i) {
    // Nodes come from the library's allocator because QSRingDestroy frees them. With link first,
    // the node's address is also the block's.
    Rec *r = static_cast<Rec *>(QSMemAllocChecked(sizeof(Rec)));
    r->id = i;
    QSRingInsertAfter(head, &r->link);
  }
  QSRingDestroy(head);  // the leak checker sees anything left
  QSRingDestroy(nullptr);
}
