// The extensible tool bar's id list, records, image strip plan and room.
#include "shell_toolbar_layout.h"

#include <cstddef>

namespace {

// Works out what an extensible tool bar holds and how its image strip has to be rearranged,
// leaving the drawing to the caller. An id of 0 is a separator without an image, so positions in
// the strip count nonzero ids only, and the strip plans take such image counts instead of button
// indexes. The room test applies the same rule for separators to a list of ids.
constexpr int kButtonWidth = 24;

}  // namespace

bool ShellToolBarIds::Insert(int index, uint32_t id) {
  // The first insertion replaces whatever list was there. The list is emptied before the range
  // test, so that first index must be 0.
  if (firstInsertion_) {
    ids_.clear();
    firstInsertion_ = false;
  }
  if (index < 0 || index > Count()) return false;
  ids_.insert(ids_.begin() + index, id);
  return true;
}

bool ShellToolBarIds::Remove(int index, uint32_t *removed) {
  if (index < 0 || index >= Count()) return false;
  if (removed) *removed = ids_[static_cast<size_t>(index)];
  ids_.erase(ids_.begin() + index);
  return true;
}

uint32_t ShellToolBarIds::IdAt(int index) const {
  return index >= 0 && index < Count() ? ids_[static_cast<size_t>(index)] : 0;
}

int ShellToolBarIds::ImagesBefore(int index) const {
  int n = 0;
  for (int i = 0; i < index && i < Count(); ++i)
    if (ids_[static_cast<size_t>(i)] != 0) ++n;
  return n;
}

std::vector<ShellTBButton> ShellToolBarIds::Records(int separatorWidth, const std::vector<ShellTBButton> &old) const {
  std::vector<ShellTBButton> records;
  records.reserve(ids_.size());
  int image = 0;
  for (uint32_t id : ids_) {
    if (id == 0) {
      records.push_back(ShellTBButton{0, ShellTBSeparator, separatorWidth});
      continue;
    }
    uint32_t style = 0;
    // A button that was there before keeps its style apart from the pressed state; a new one
    // starts with 0.
    for (const ShellTBButton &b : old)
      if (b.id == id && !(b.style & ShellTBSeparator)) {
        style = b.style & ~ShellTBPressed;
        break;
      }
    // Image numbers skip separators: ids 5, 0 and 7 give image 0, a separator and image 1.
    records.push_back(ShellTBButton{id, style, image++});
  }
  return records;
}

std::vector<ShellStripCopy> ShellStripInsertPlan(int before, int all, int imageWidth) {
  // Here all includes the new image. With before 1, all 3 and a width of 16, the old first 16
  // stay, the new image goes to 16, and the old part at 16 moves to 32.
  const int b = before * imageWidth, s = all * imageWidth;
  if (s == imageWidth) return {ShellStripCopy{false, 0, 0, imageWidth}};
  std::vector<ShellStripCopy> plan;
  if (b > 0) plan.push_back(ShellStripCopy{true, 0, 0, b});
  plan.push_back(ShellStripCopy{false, 0, b, imageWidth});
  if (s - imageWidth - b > 0) plan.push_back(ShellStripCopy{true, b, b + imageWidth, s - imageWidth - b});
  return plan;
}

std::vector<ShellStripCopy> ShellStripRemovePlan(int before, int left, int imageWidth) {
  std::vector<ShellStripCopy> plan;
  if (left <= 0) return plan;
  // Here left counts the images that remain. With before 1, left 2 and a width of 16, the part at
  // 32 moves to 16 and closes the gap.
  const int b = before * imageWidth, t = left * imageWidth;
  if (b > 0) plan.push_back(ShellStripCopy{true, 0, 0, b});
  if (t - b > 0) plan.push_back(ShellStripCopy{true, b + imageWidth, b, t - b});
  return plan;
}

bool ShellToolBarCanFit(int screenWidth, int gap, const std::vector<uint32_t> &ids, int buttons, int separators) {
  long used = 0;
  // Items already present count one less than their width, so two buttons take 46. The wanted ones
  // count in full and must come to strictly less than the room left.
  for (uint32_t id : ids) used += (id ? kButtonWidth : gap + 2) - 1;
  const long wanted = static_cast<long>(buttons) * kButtonWidth + static_cast<long>(separators) * (gap + 2);
  return wanted < screenWidth - used;
}
