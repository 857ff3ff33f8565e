// The extensible tool bar's rules that need no window: its list of command
// ids (0 a separator), the button records rebuilt from it, where images
// sit in the image strip, and whether more buttons still fit the screen.
#ifndef SHELL_TOOLBAR_LAYOUT_H
#define SHELL_TOOLBAR_LAYOUT_H

#include <cstdint>
#include <vector>

// Style and state bits of a button record.
enum : uint32_t {
  ShellTBSeparator = 0x0001,
  ShellTBCheckBox = 0x0002,
  ShellTBChecked = 0x0100,
  ShellTBIndeterminate = 0x0200,
  ShellTBDisabled = 0x0400,
  ShellTBPressed = 0x0800
};

// One entry: the command id, style and state, and the image index of a
// button or the width of a separator.
struct ShellTBButton {
  uint32_t id;
  uint32_t style;
  int32_t imageOrWidth;
};

class ShellToolBarIds {
 public:
  // A new bar holds one separator, which the first insertion discards.
  ShellToolBarIds() : ids_{0} {}
  // False (nothing changed) for an index below 0 or past the end.
  bool Insert(int index, uint32_t id);
  // False for an index below 0 or not below the count; the id taken out
  // goes to *removed.
  bool Remove(int index, uint32_t *removed);
  int Count() const { return static_cast<int>(ids_.size()); }
  uint32_t IdAt(int index) const;
  // Images (non-zero ids) before the index, and in the whole list.
  int ImagesBefore(int index) const;
  int Images() const { return ImagesBefore(Count()); }
  const std::vector<uint32_t> &Ids() const { return ids_; }
  // Records from the list: a separator of separatorWidth for each 0, a
  // button numbering its image among the buttons for the others. The
  // states of buttons that keep their id carry over from old.
  std::vector<ShellTBButton> Records(int separatorWidth, const std::vector<ShellTBButton> &old) const;

 private:
  std::vector<uint32_t> ids_;
  bool firstInsertion_ = true;
};

// One copy into a new image strip: width pixels from x of the old strip
// (fromOld) or of the new image, to x `to` of the new strip.
struct ShellStripCopy {
  bool fromOld;
  int from, to, width;
};
// The copies that make the strip after inserting an image with `before`
// images before it, `all` images in the list afterwards.
std::vector<ShellStripCopy> ShellStripInsertPlan(int before, int all, int imageWidth);
// The copies that make the strip after removing the image with `before`
// images before it, `left` images remaining.
std::vector<ShellStripCopy> ShellStripRemovePlan(int before, int left, int imageWidth);

// Whether buttons and separators more fit beside the entries of ids on a
// screen screenWidth wide: every entry takes its width less the shared
// pixel (24 a button, gap + 2 a separator).
bool ShellToolBarCanFit(int screenWidth, int gap, const std::vector<uint32_t> &ids, int buttons, int separators);

#endif
