// The modal-owner stack, the status-text rule and the memory budget.
#include <algorithm>

#include "shell_procs.h"

// Tracks the owners of nested modal states, sets a memory budget and decides when the status text
// changes. Begin and End must be paired, because the counter moves on each call whether or not the
// owner was stored. Owners beyond the capacity are only counted as refused, and End uses up those
// refusals first, so the inner unstored levels unwind before a stored owner is popped. End reports
// true only when it pops the last stored owner.
void ShellModalStack::Begin(void *owner) {
  ++counter_;
  if (depth_ < kCapacity)
    owners_[depth_++] = owner;
  else
    ++refused_;
}

bool ShellModalStack::End() {
  --counter_;
  if (refused_ > 0) {
    --refused_;
    return false;
  }
  if (depth_ == 0) return false;
  owners_[--depth_] = nullptr;
  return depth_ == 0;
}

// The depth-based amount is raised to at least a quarter of the available memory, but a third is
// the ceiling. With 12000000 bytes and class 8, 3877632 lies between 3000000 and 4000000, so the
// budget is 3943168 after the fixed addition.
int32_t ShellMemoryBudgetFor(uint64_t available, int depthClass) {
  if (available < 1048576u) return 0;
  const uint64_t byDepth = depthClass > 0 ? static_cast<uint64_t>(depthClass) * 484704u : 0;
  const uint64_t budget = std::min(std::max(byDepth, available / 4), available / 3) + 65536u;
  return static_cast<int32_t>(std::min<uint64_t>(budget, INT32_MAX));
}

bool ShellStatusTextRule(std::string *last, const char *text, const std::string &shown, const std::string &idle,
                         std::string *show) {
  if (text) {
    *last = text;
    if (shown == *last) return false;
    *show = *last;
    return true;
  }
  // A null text asks for the idle text, which is granted only while the last text set here is
  // still showing; a text put up by someone else stays.
  if (shown != *last) return false;
  *show = idle;
  return true;
}
