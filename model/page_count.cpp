// Counting the pages of a page tree.
#include "model_priv.h"

#include "qs_atom.h"

namespace {

constexpr QSInt32 kMaxDepth = 64;
// More leaves than a document may have need not be counted exactly.
constexpr QSInt32 kCountCap = PDMaxPages + 1;

bool GetInt(LymObj dict, QSAtom key, QSInt32 *value) {
  LymObj v = LymDictGetValue(dict, key);
  if (LymObjGetType(v) != LymTypeInteger) return false;
  *value = LymIntegerGetValue(v);
  return true;
}

// Leaves under a node without trusting its Count; a cycle or a tree
// deeper than any real one stops the walk.
QSInt32 CountLeaves(LymObj node, QSInt32 depth, QSAtom kids) {
  if (LymObjGetType(node) != LymTypeDict) return 1;
  LymObj k = LymDictGetValue(node, kids);
  if (LymObjGetType(k) != LymTypeArray) return 1;
  if (depth >= kMaxDepth) return 0;
  QSInt32 total = 0;
  QSInt32 n = LymArrayGetLength(k);
  for (QSInt32 i = 0; i < n && total < kCountCap; ++i) total += CountLeaves(LymArrayGetElem(k, i), depth + 1, kids);
  return total;
}

}  // namespace

extern "C" QSInt32 PDPageTreeCountPages(LymObj root) {
  QSAtom kids = QSAtom_Kids;
  if (LymObjGetType(root) != LymTypeDict || LymObjGetType(LymDictGetValue(root, kids)) != LymTypeArray) return 1;
  QSInt32 count = 0;
  if (GetInt(root, QSAtom_Count, &count) && count != 0) return count;
  return CountLeaves(root, 0, kids);
}
