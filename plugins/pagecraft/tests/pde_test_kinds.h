// Stand-in kinds for the kernel tests: a resource kind whose objects log
// their destruction, so tests can count them.
#ifndef PDE_TEST_KINDS_H
#define PDE_TEST_KINDS_H

#include <vector>

#include "pde_object.h"

namespace pctest {

struct TestResource {
  PDEObjectRec head;
  int id;
};

inline std::vector<int> &DestroyedResources() {
  static std::vector<int> ids;
  return ids;
}

inline void DestroyTestResource(PDEObject o) {
  DestroyedResources().push_back(reinterpret_cast<TestResource *>(o)->id);
  PDEObjectFree(o);
}

inline const PDEObjectProcs *TestResourceProcs() {
  static const PDEObjectProcs procs = {
      DestroyTestResource, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &procs;
}

// A resource object of `kind` (colour space, ExtGState, pattern, ...).
inline PDEObject NewTestResource(PDEType kind, int id) {
  PDEObject o = PDEObjectNew(kind, sizeof(TestResource), TestResourceProcs());
  reinterpret_cast<TestResource *>(o)->id = id;
  return o;
}

}  // namespace pctest

#endif
