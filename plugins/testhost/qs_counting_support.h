// A plug-in's "QuilSupport" swapped for a copy whose memory slots keep
// count, so that a test can tell every block the plug-in took came back.
//
//   qstest::CountingSupport counting;
//   counting.Install(gPCSupport);      // in SetUp, once the plug-in joined
//   EXPECT_EQ(counting.Held(), 0u);    // in TearDown
//   counting.Restore();                // frees what is left, puts the table back
#ifndef QS_COUNTING_SUPPORT_H
#define QS_COUNTING_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <vector>

#include "qs_hft.h"
#include "qs_mem.h"
#include "qs_plugin.h"

namespace qstest {

// One counts at a time.
class CountingSupport {
 public:
  CountingSupport() = default;
  ~CountingSupport() { Restore(); }
  CountingSupport(const CountingSupport &) = delete;
  CountingSupport &operator=(const CountingSupport &) = delete;

  // Points the plug-in's table global at the counting copy.
  void Install(HFT &global) {
    global_ = &global;
    real_ = global;
    counting_.assign(real_, real_ + QSSupportSlotCount + 1);
    counting_[QSSupportMemAllocSel] = reinterpret_cast<void *>(&CountAlloc);
    counting_[QSSupportMemReallocSel] = reinterpret_cast<void *>(&CountRealloc);
    counting_[QSSupportMemFreeSel] = reinterpret_cast<void *>(&CountFree);
    global = counting_.data();
    Blocks().clear();
  }
  bool Installed() const { return global_ != nullptr; }
  // Counts a block the plug-in took before the copy was installed.
  void Adopt(void *block) {
    if (block) Blocks().insert(block);
  }
  // The blocks the plug-in holds.
  size_t Held() const { return Blocks().size(); }
  // Frees the blocks still held and gives the plug-in its table back.
  void Restore() {
    if (!global_) return;
    for (void *b : Blocks()) QSMemFree(b);
    Blocks().clear();
    *global_ = real_;
    global_ = nullptr;
  }

 private:
  static std::set<void *> &Blocks() {
    static std::set<void *> blocks;
    return blocks;
  }
  static void *QSCALL CountAlloc(QSUns32 size) {
    void *p = QSMemAlloc(size);
    if (p) Blocks().insert(p);
    return p;
  }
  static void *QSCALL CountRealloc(void *block, QSUns32 size) {
    void *p = QSMemRealloc(block, size);
    if (p) {
      Blocks().erase(block);
      Blocks().insert(p);
    }
    return p;
  }
  static void QSCALL CountFree(void *block) {
    EXPECT_EQ(Blocks().erase(block), 1u) << "a block freed that the plug-in does not hold";
    QSMemFree(block);
  }

  HFT *global_ = nullptr;
  HFT real_ = nullptr;
  std::vector<HFTEntry> counting_;
};

}  // namespace qstest

#endif
