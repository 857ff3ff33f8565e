// The fixture of pagecraft's tests: the host started in process with
// pagecraft32 joined through its entry (which binds the plug-in's table
// globals), and the plug-in's "QuilSupport" swapped for a copy whose memory
// slots keep count. After each test every block the plug-in took must be
// back, no frame left pushed, no edit object alive and no pool left over.
#ifndef PC_TEST_HOST_H
#define PC_TEST_HOST_H

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pagecraft.h"
#include "pc_host.h"
#include "pde_content.h"
#include "pde_kit.h"
#include "pde_object.h"
#include "qs_error.h"
#include "qs_hft.h"
#include "qs_atom.h"
#include "qs_counting_support.h"
#include "qs_mem.h"
#include "qs_plugin_host.h"

namespace pctest {

class PageCraftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Start({{"pagecraft32.qpi", PageCraftPlugInMain}}));
    ASSERT_TRUE(host.failures.empty());
    ASSERT_TRUE(QSPlugInCore && gPCSupport && gPCLym && gPCModel && gPCView);
    counting_.Install(gPCSupport);
    depth_ = QSExceptionFrameDepth();
    pools_ = PDEPoolCount();
  }
  void TearDown() override {
    if (counting_.Installed()) {
      EXPECT_EQ(QSExceptionFrameDepth(), depth_) << "a frame was left pushed";
      EXPECT_EQ(PDEObjectCountLive(), 0) << "objects were left alive";
      PDEObjectResetKinds();
      PDEScratchDocClose();  // nothing lives: a document left open goes
      EXPECT_EQ(PDEPoolCount(), pools_) << "a pool was left alive";
      EXPECT_EQ(counting_.Held(), 0u) << "blocks the plug-in took were not given back";
      counting_.Restore();
    }
    host.Stop();
  }
  // The code raised inside body, 0 when none, caught in a host frame.
  template <class F>
  static QSErrorCode Raised(F &&f) {
    return QSTry(std::forward<F>(f));
  }
  // A table pagecraft32 serves, asked for as a client plug-in asks.
  static HFT Served(const char *name, QSUns32 version) { return HFTFindByName(QSAtomFromString(name), version); }

  qstest::PlugInHost host;

 private:
  qstest::CountingSupport counting_;
  QSInt32 depth_ = 0;
  QSInt32 pools_ = 0;
};

// While it lives, the plug-in's "QuilSupport" is a copy of the table before
// whose allocate and reallocate slots refuse from the n-th call on (counted
// together; 0: never), or refuse exactly the calls listed.
class FailingAllocator {
 public:
  explicit FailingAllocator(int failFrom) : failFrom_(failFrom) { Install(); }
  explicit FailingAllocator(std::vector<int> failOnly) : failOnly_(std::move(failOnly)) { Install(); }
  ~FailingAllocator() {
    gPCSupport = real_;
    current_ = nullptr;
  }
  FailingAllocator(const FailingAllocator &) = delete;
  FailingAllocator &operator=(const FailingAllocator &) = delete;
  int calls() const { return calls_; }

 private:
  void Install() {
    real_ = gPCSupport;
    table_.assign(real_, real_ + QSSupportSlotCount + 1);
    table_[QSSupportMemAllocSel] = reinterpret_cast<void *>(&Alloc);
    table_[QSSupportMemReallocSel] = reinterpret_cast<void *>(&Realloc);
    gPCSupport = table_.data();
    current_ = this;
  }
  bool Refuse() {
    const int n = ++calls_;
    if (!failOnly_.empty()) {
      for (int f : failOnly_) {
        if (f == n) return true;
      }
      return false;
    }
    return failFrom_ > 0 && n >= failFrom_;
  }
  using AllocProc = void *(QSCALL *)(QSUns32);
  using ReallocProc = void *(QSCALL *)(void *, QSUns32);
  static void *QSCALL Alloc(QSUns32 size) {
    return current_->Refuse() ? nullptr : reinterpret_cast<AllocProc>(current_->real_[QSSupportMemAllocSel])(size);
  }
  static void *QSCALL Realloc(void *block, QSUns32 size) {
    return current_->Refuse() ? nullptr
                              : reinterpret_cast<ReallocProc>(current_->real_[QSSupportMemReallocSel])(block, size);
  }
  static inline FailingAllocator *current_ = nullptr;
  HFT real_ = nullptr;
  std::vector<HFTEntry> table_;
  int failFrom_ = 0;
  std::vector<int> failOnly_;
  int calls_ = 0;
};

}  // namespace pctest

#endif
