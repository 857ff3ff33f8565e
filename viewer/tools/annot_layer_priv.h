// What the annotation layer's files share.
#ifndef QV_ANNOT_LAYER_PRIV_H
#define QV_ANNOT_LAYER_PRIV_H

#include "lym_obj.h"
#include "qv_types.h"

namespace qvannot {

// Invalidates the annotation's rectangle on that page when it is visible.
void InvalidateAnnot(QVPageView pv, LymObj annot, QSInt32 page);
// The page view's list and hover forgotten (the page view goes).
void Forget(QVPageView pv);
void ForgetAll();
bool HoverIs(LymObj annot);
void ForgetSelectedPages();
// Follows the documents' annotation notifications, or stops.
void WatchChanges(bool on);

// The page view's selected-annotation page made current for the scope
// (nothing changes without one); errors of the switch are dropped.
class SelectedPageScope {
 public:
  explicit SelectedPageScope(QVPageView pv);
  ~SelectedPageScope();
  SelectedPageScope(const SelectedPageScope &) = delete;
  SelectedPageScope &operator=(const SelectedPageScope &) = delete;

 private:
  QVPageView pv_;
  QSInt32 old_ = -1;
  bool switched_ = false;
};

}  // namespace qvannot

#endif
