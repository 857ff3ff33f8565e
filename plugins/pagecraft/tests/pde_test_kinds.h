// Stand-in kinds for the tests: a resource kind and an element kind whose
// objects log their destruction, so tests can count them.
#ifndef PDE_TEST_KINDS_H
#define PDE_TEST_KINDS_H

#include <vector>

#include "pde_element.h"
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

// An element of any element kind that keeps an id; a copy gets id + 1000
// and the graphics state unless flags bit 0 is set.
struct TestElement {
  PDEElementRec elem;
  int id;
};

inline std::vector<int> &DestroyedElements() {
  static std::vector<int> ids;
  return ids;
}

inline void DestroyTestElement(PDEObject o) {
  DestroyedElements().push_back(reinterpret_cast<TestElement *>(o)->id);
  PDEElementFree(o);
}

PDEObject NewTestElement(PDEType kind, int id);

inline PDEObject CopyTestElement(PDEObject o, QSUns32 flags) {
  const TestElement *from = reinterpret_cast<TestElement *>(o);
  PDEObject c = NewTestElement(from->elem.head.kind, from->id + 1000);
  if (!(flags & 1) && from->elem.gstate) PDEElementSetGState(c, from->elem.gstate, sizeof(PDEGraphicState));
  return c;
}

inline QSBool TestElementResources(PDEObject o, PDEEnumResourcesProc proc, void *clientData) {
  return PDEGStateEnumResources(reinterpret_cast<TestElement *>(o)->elem.gstate, o, proc, clientData);
}

inline const PDEObjectProcs *TestElementProcs() {
  static const PDEObjectProcs procs = {DestroyTestElement,   nullptr, nullptr, nullptr, nullptr, CopyTestElement,
                                       TestElementResources, nullptr};
  return &procs;
}

inline PDEObject NewTestElement(PDEType kind, int id) {
  PDEObject o = PDEObjectNew(kind, sizeof(TestElement), TestElementProcs());
  PDEMatrixSetIdentity(&reinterpret_cast<TestElement *>(o)->elem.matrix);
  reinterpret_cast<TestElement *>(o)->id = id;
  return o;
}

}  // namespace pctest

#endif
