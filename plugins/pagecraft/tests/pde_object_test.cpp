// The edit-object header: reference counts (past 16 bits), validation, the
// procedure-table registry, client data, the dump line and the live list.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pc_test_host.h"
#include "pde_object.h"
#include "pde_test_kinds.h"

using namespace pctest;

namespace {

using PDEObjects = PageCraftTest;

// The list is a function static and outlives every test, so a test must clear it before it reads
// what its own dumps wrote.
std::vector<std::string> &Lines() {
  static std::vector<std::string> lines;
  return lines;
}

// The answer pointer is never read: any non-null address makes the callback say true, null makes
// it say false. That lets a test see whether PDEObjectDump hands the callback's answer back to its
// caller.
QSBool QSCALL Record(PDEObject, const char *line, void *answer) {
  Lines().push_back(line);
  return answer != nullptr;
}

// Gives the address in hex without a 0x prefix, the form in which the dump line is expected to
// carry it.
std::string Hex(const void *p) {
  std::ostringstream s;
  s << std::hex << reinterpret_cast<uintptr_t>(p);
  return s.str();
}

TEST_F(PDEObjects, CountsPastSixteenBitsAndDestroysOnceAtZero) {
  DestroyedResources().clear();
  PDEObject o = NewTestResource(kPDEColorSpace, 7);
  EXPECT_EQ(o->refCount, 1u);
  // 100000 is past 65535, so a count kept in sixteen bits would wrap here. Each acquire also has
  // to answer the object's kind.
  for (int i = 0; i < 100000; ++i) EXPECT_EQ(PDEAcquire(o), kPDEColorSpace);
  EXPECT_EQ(o->refCount, 100001u);
  // Takes 100001 back to 1, so the object must still be alive and its destroy procedure not yet
  // run.
  for (int i = 0; i < 100000; ++i) PDERelease(o);
  EXPECT_TRUE(DestroyedResources().empty());
  EXPECT_EQ(o->refCount, 1u);
  EXPECT_EQ(PDEObjectCountLive(), 1);
  PDERelease(o);
  EXPECT_EQ(DestroyedResources(), std::vector<int>{7});
  EXPECT_EQ(PDEObjectCountLive(), 0);
  // Releasing null is accepted without a raise, which is why the bad-handle test below skips it
  // for the null handle.
  PDERelease(nullptr);
}

TEST_F(PDEObjects, BadHandlesRaiseBadParameter) {
  // The kinds lie just below the valid range, just past its end and far outside it. The records
  // sit on the stack, so each call must refuse them by kind before it touches anything else.
  PDEObjectRec forged[] = {{-1, 1, nullptr}, {kPDEKindCount, 1, nullptr}, {(PDEType)0xDDDD, 1, nullptr}};
  std::vector<PDEObject> bad = {nullptr};
  for (PDEObjectRec &f : forged) bad.push_back(&f);
  for (PDEObject o : bad) {
    // A null handle has no kind to read, so the trace shows -100 for it.
    SCOPED_TRACE(o ? o->kind : -100);
    EXPECT_EQ(Raised([&] { PDEAcquire(o); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEObjectGetType(o); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEObjectDump(o, 1, Record, nullptr); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEObjectSetClientData(o, 1, 2, nullptr); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEObjectGetClientData(o, 1, 2); }), PDEErrBadParm);
    if (o) {
      EXPECT_EQ(Raised([&] { PDERelease(o); }), PDEErrBadParm);
    }
  }
  // A valid kind whose table was never registered.
  PDEObjectRec unregistered = {kPDESysFont, 1, nullptr};
  // Asking for the type needs only a kind within range. Fetching the procedures or releasing needs
  // a registered table as well, so the same record passes here and raises in the next two checks.
  EXPECT_EQ(PDEObjectGetType(&unregistered), kPDESysFont);
  EXPECT_EQ(Raised([&] { PDEObjectGetProcs(&unregistered); }), PDEErrBadParm);
  EXPECT_EQ(Raised([&] { PDERelease(&unregistered); }), PDEErrBadParm);
}

TEST_F(PDEObjects, AKindKeepsTheTableItWasFirstMadeWith) {
  DestroyedResources().clear();
  PDEObject a = NewTestResource(kPDEPattern, 1);
  // The table is compared as a whole by where it came from: this one differs from the one `a` was
  // made with, and the kind refuses it without creating an object, so the live count stays 1.
  static const PDEObjectProcs other = {PDEObjectFree, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(Raised([] { PDEObjectNew(kPDEPattern, sizeof(TestResource), &other); }), PDEErrBadParm);
  EXPECT_EQ(PDEObjectCountLive(), 1);
  PDEObject b = NewTestResource(kPDEPattern, 2);  // the same table again is fine
  EXPECT_EQ(Raised([] { PDEObjectNew(kPDEPattern, 2, TestResourceProcs()); }), PDEErrBadParm);  // below the header
  // Without a GetLymObj procedure the object stands for the null object.
  LymObj null = PDEObjectGetLymObj(a), expected = LymObjGetNull();
  EXPECT_EQ(null.head, expected.head);
  EXPECT_EQ(null.id, expected.id);
  // Released in the opposite order of creation, so the destroy log must read 2, 1.
  PDERelease(b);
  PDERelease(a);
  EXPECT_EQ(DestroyedResources(), (std::vector<int>{2, 1}));
}

TEST_F(PDEObjects, ClientDataFindsTheOldestEntryOfAKeyPair) {
  PDEObject o = NewTestResource(kPDEExtGState, 1);
  // Only the addresses of the elements are used, as distinguishable values; the contents are never
  // set or read.
  int v[3];
  EXPECT_EQ(PDEObjectGetClientData(o, 1, 2), nullptr);  // never had any
  // Removing from an object that has no client data must do nothing, not raise.
  PDEObjectRemoveClientData(o, 1, 2);
  // Two entries share the pair (1, 2), with (1, 3) between them. A lookup must give v[0], the
  // first one added, and the later v[1] must stay hidden until v[0] is removed.
  PDEObjectSetClientData(o, 1, 2, &v[0]);
  PDEObjectSetClientData(o, 1, 3, &v[2]);
  PDEObjectSetClientData(o, 1, 2, &v[1]);
  struct Case {
    QSUns32 k1, k2;
    void *value;
  } before[] = {{1, 2, &v[0]}, {1, 3, &v[2]}, {2, 1, nullptr}, {1, 0, nullptr}};
  for (const Case &c : before) EXPECT_EQ(PDEObjectGetClientData(o, c.k1, c.k2), c.value) << c.k1 << "," << c.k2;
  // One call removes one entry, the oldest of the pair, so v[1] comes to light and a second call
  // is needed to empty the pair.
  PDEObjectRemoveClientData(o, 1, 2);
  EXPECT_EQ(PDEObjectGetClientData(o, 1, 2), &v[1]);
  PDEObjectRemoveClientData(o, 1, 2);
  EXPECT_EQ(PDEObjectGetClientData(o, 1, 2), nullptr);
  EXPECT_EQ(PDEObjectGetClientData(o, 1, 3), &v[2]);
  PDERelease(o);  // frees the list with the object
}

TEST_F(PDEObjects, DumpWritesOneLinePerObjectNewestFirst) {
  PDEObject text = NewTestResource(kPDEText, 1);
  PDEObject space = NewTestResource(kPDEColorSpace, 2);
  // The second reference shows in the dump line as #2 and has to be matched by two releases at the
  // end.
  PDEAcquire(space);
  Lines().clear();
  int yes;
  EXPECT_TRUE(PDEObjectDump(text, 5, Record, &yes));
  EXPECT_FALSE(PDEObjectDump(text, 0, Record, nullptr));
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(Lines()[0], "Text (1) #1 " + Hex(text) + "\t");

  Lines().clear();
  PDEObjectDumpAll(Record, nullptr);  // a false answer does not stop the walk
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"ColorSpace (9) #2 " + Hex(space) + "\t", "Text (1) #1 " + Hex(text) + "\t"}));
  EXPECT_STREQ(PDEObjectGetKindName(space), "ColorSpace");

  PDERelease(space);
  PDERelease(space);
  PDERelease(text);
  Lines().clear();
  PDEObjectDumpAll(Record, &yes);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(PDEObjectCountLive(), 0);
}

TEST_F(PDEObjects, KindNames) {
  // Indexed by kind, so the order must follow the kind numbers: ColorSpace stands at index 9, the
  // number its dump line shows.
  const char *names[] = {"Content", "Text",       "Path",      "Image", "Form",      "PS",      "XObject", "Clip",
                         "Font",    "ColorSpace", "ExtGState", "Place", "Container", "SysFont", "Pattern", "Opaque"};
  for (PDEType k = 0; k < kPDEKindCount; ++k) {
    PDEObjectRec o = {k, 1, nullptr};
    EXPECT_STREQ(PDEObjectGetKindName(&o), names[k]);
  }
}

TEST_F(PDEObjects, AnObjectWhoseLiveNodeCannotBeHadIsMadeAllTheSame) {
  PDEObject o = nullptr;
  {
    FailingAllocator fail({2});  // the object, then the node pool's head
    // No raise is expected: losing the list node costs the object its place on the live list but
    // not its existence, so the live count stays 0 although `o` is usable.
    EXPECT_EQ(Raised([&] { o = NewTestResource(kPDEFont, 1); }), 0u);
  }
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(PDEObjectCountLive(), 0);
  PDEObject p = NewTestResource(kPDEFont, 2);
  EXPECT_EQ(PDEObjectCountLive(), 1);
  // The object never got on the list, so releasing it must leave the count of 1, which belongs to
  // `p`.
  PDERelease(o);
  EXPECT_EQ(PDEObjectCountLive(), 1);
  PDERelease(p);
  {
    // This time the first allocation, the object itself, is refused, and then the failure does
    // reach the caller.
    FailingAllocator fail(1);
    EXPECT_EQ(Raised([] { NewTestResource(kPDEFont, 3); }), PDEErrNoMemory);
  }
  EXPECT_EQ(PDEObjectCountLive(), 0);
}

}  // namespace
