// Places and containers: what creation and the setters store, kind checks,
// the container's content, owned (inline) properties destroyed exactly
// once across copies, the resources they stand for, and a content built by
// hand with paths, places and containers read back through the tables.
#include "pde_marked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lym_doc.h"
#include "pagecraft.h"
#include "pc_test_host.h"
#include "pde_clip.h"
#include "pde_content.h"
#include "pde_copy.h"
#include "pde_path.h"
#include "pde_test_kinds.h"

using namespace pctest;

namespace {

QSAtom A(const char *text) { return QSAtomFromString(text); }
// Compares identity, not content: two dictionaries holding the same entries are still different
// objects here. The tests on copies depend on this to tell a shared dictionary from a duplicated
// one.
bool Same(LymObj a, LymObj b) { return a.head == b.head && a.id == b.id; }
bool IsNullObj(LymObj o) { return LymObjGetType(o) == LymTypeNull; }

// While it lives, the plug-in's "Lym" table is a copy whose LymObjDestroy
// logs each object before destroying it, or raises `fail` instead.
class DestroyLog {
 public:
  // The table is copied and patched before gPCLym points at it. With LymSlotCount + 1 entries, the
  // indexes 0 to LymSlotCount are valid. gPCLym keeps the vector's data pointer, so table_ must
  // not be resized afterwards.
  explicit DestroyLog(QSErrorCode fail = 0) : fail_(fail) {
    real_ = gPCLym;
    table_.assign(real_, real_ + LymSlotCount + 1);
    table_[LymObjDestroySEL] = reinterpret_cast<void *>(&Destroy);
    gPCLym = table_.data();
    current_ = this;
  }
  // Puts the real table back before the members are destroyed, since gPCLym would otherwise point
  // into the freed vector. A log must therefore go out of scope before anything that needs the
  // real LymObjDestroy slot.
  ~DestroyLog() {
    gPCLym = real_;
    current_ = nullptr;
  }
  // gPCLym and current_ refer to this one object, so a copy would reset both while the first log
  // is still in use.
  DestroyLog(const DestroyLog &) = delete;
  DestroyLog &operator=(const DestroyLog &) = delete;
  std::vector<LymObj> destroyed;
  // How often this very object was destroyed: 0 means left alone, 1 destroyed properly, 2 or more
  // a double destruction.
  size_t Count(LymObj o) const {
    return (size_t)std::count_if(destroyed.begin(), destroyed.end(), [&](LymObj d) { return Same(d, o); });
  }

 private:
  static void QSCALL Destroy(LymObj obj) {
    // Logged first, so that the object is on record even when the raise below leaves the function.
    current_->destroyed.push_back(obj);
    if (current_->fail_) QSRaise(current_->fail_);
    // Must reach the real function and not the table slot, which would lead back here without end.
    // It is not reached when `fail_` is set, so in that mode the object is logged but stays
    // undestroyed.
    LymObjDestroy(obj);
  }
  // A table slot is a plain function pointer with no room for a context, so the live log is found
  // through this static. Only one log may live at a time: the destructor of a nested one would
  // leave null here while the outer table is still installed.
  static inline DestroyLog *current_ = nullptr;
  HFT real_ = nullptr;
  std::vector<HFTEntry> table_;
  QSErrorCode fail_;
};

// Gives each test a new document for its dictionaries and an empty list of destroyed resources.
// The document is opened after the base set-up and closed before the base tear-down.
class PDEMarked : public PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    DestroyedResources().clear();
    doc = LymDocNew(0);
  }
  void TearDown() override {
    LymDocClose(doc);
    PageCraftTest::TearDown();
  }
  // A direct dictionary { /MCID n }.
  LymObj Props(QSInt32 mcid, bool indirect = false) {
    // With `indirect` true the dictionary is an indirect object instead. The tests that ask for
    // this use it for named properties.
    LymObj d = LymDictNew(doc, indirect, 1);
    LymDictPutValue(d, A("MCID"), LymIntegerNew(doc, 0, mcid));
    return d;
  }
  static QSInt32 Mcid(LymObj d) { return LymIntegerGetValue(LymDictGetValue(d, A("MCID"))); }
  LymDoc doc = nullptr;
};

using CreateProc = PDEObject(QSCALL *)(QSAtom, const LymObj *, QSBool);
using GetDictProc = QSBool(QSCALL *)(PDEObject, LymObj *, QSBool *);
using SetDictProc = void(QSCALL *)(PDEObject, const LymObj *, QSBool);
using GetTagProc = QSAtom(QSCALL *)(PDEObject);
using SetTagProc = void(QSCALL *)(PDEObject, QSAtom);
// One row of procedures per kind, so that a single test body covers places and containers. The
// rows compile only because the place, container and object handles are the same type; the
// compiler can't tell them apart, which is why the kind checks at run time matter.
struct KindProcs {
  const char *name;
  PDEType kind;
  CreateProc create;
  GetDictProc getDict;
  SetDictProc setDict;
  GetTagProc getTag;
  SetTagProc setTag;
};
// The content procedures are left out because only a container has them; the tests branch on
// `kind` where content matters.
const KindProcs kKinds[] = {
    {"place", kPDEPlace, PDEPlaceCreate, PDEPlaceGetDict, PDEPlaceSetDict, PDEPlaceGetMCTag, PDEPlaceSetMCTag},
    {"container", kPDEContainer, PDEContainerCreate, PDEContainerGetDict, PDEContainerSetDict, PDEContainerGetMCTag,
     PDEContainerSetMCTag},
};

// Runs six kinds of input by two routes, creation and setters, for both kinds. With no properties
// the getter reports the null object and inline 0, even if inline was asked for. Any other object
// is stored as given with its flag, but the getter answers true only for a dictionary.
TEST_F(PDEMarked, CreationAndTheSettersStoreTagPropertiesAndTheInlineFlag) {
  const LymObj dict = Props(1), name = LymNameNew(doc, 0, A("MC0")), null = LymObjGetNull();
  struct Case {
    const char *what;
    const LymObj *props;
    QSBool isInline;
    LymObj wantProps;
    QSBool wantInline, isDict;
  } cases[] = {
      {"none, inline asked", nullptr, 1, null, 0, false},    {"none", nullptr, 0, null, 0, false},
      {"an inline dictionary", &dict, 1, dict, 1, true},     {"a named dictionary", &dict, 0, dict, 0, true},
      {"a name is no dictionary", &name, 0, name, 0, false}, {"the null object, inline", &null, 1, null, 1, false},
  };
  for (const KindProcs &k : kKinds) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(k.name) + ": " + c.what);
      for (bool viaSetter : {false, true}) {
        // The setter route starts from a different tag and an owned dictionary, so a setter that
        // left an old value behind would show. In the case "none", for example, the flag has to
        // fall from 1 to 0.
        PDEObject o = viaSetter ? k.create(A("Old"), &dict, 1) : k.create(A("Span"), c.props, c.isInline);
        if (viaSetter) {
          k.setDict(o, c.props, c.isInline);
          k.setTag(o, A("Span"));
        }
        EXPECT_EQ(PDEObjectGetType(o), k.kind);
        EXPECT_EQ(k.getTag(o), A("Span"));
        // Both outputs start with values no case expects, 99 and 7, so a getter that failed to
        // write one of them would be caught.
        LymObj props = Props(99);
        QSBool isInline = 7;
        EXPECT_EQ(k.getDict(o, &props, &isInline), c.isDict);
        EXPECT_TRUE(Same(props, c.wantProps));
        EXPECT_EQ(isInline, c.wantInline);
        // Both outputs are optional; the answer alone tells whether there is a dictionary.
        EXPECT_EQ(k.getDict(o, nullptr, nullptr), c.isDict);
        EXPECT_TRUE(Same(PDEObjectGetLymObj(o), c.wantProps));
        // No box, no matrix, no state.
        QSFixedRect box;
        PDEElementGetBBox(o, &box);
        // The OR of the four sides is 0 only if each side is 0.
        EXPECT_EQ(box.left | box.top | box.right | box.bottom, 0);
        QSFixedMatrix m;
        EXPECT_EQ(Raised([&] { PDEElementGetMatrix(o, &m); }), PDEErrBadParm);
        EXPECT_EQ(Raised([&] { PDEElementSetMatrix(o, &m); }), PDEErrBadParm);
        if (k.kind == kPDEContainer) {
          EXPECT_EQ(PDEContainerGetContent(o), nullptr);
        }
        // Not owned any more once replaced: the dictionary outlives it.
        k.setDict(o, nullptr, 0);
        PDERelease(o);
      }
    }
  }
  // The same dictionary was owned for a time by 14 of the 24 elements: the 12 of the setter route
  // and the 2 created with it inline. It is intact because each one gave it up before its release.
  EXPECT_EQ(Mcid(dict), 1);
}

// Runs ten operations on five arguments: null, a place, a container, a content and a path. Each
// operation accepts one of them, so 10 of the 50 calls pass and 40 must raise PDEErrBadParm.
TEST_F(PDEMarked, EachOperationTakesOnlyItsOwnKind) {
  PDEPlace place = PDEPlaceCreate(A("P"), nullptr, 0);
  PDEContainer container = PDEContainerCreate(A("C"), nullptr, 0);
  PDEContent content = PDEContentCreate();
  PDEPath path = PDEPathCreate();
  LymObj props;
  QSBool isInline;
  using Op = std::function<void(PDEObject)>;
  struct Case {
    const char *name;
    PDEType kind;
    Op op;
  } ops[] = {
      {"PlaceGetMCTag", kPDEPlace, [](PDEObject o) { PDEPlaceGetMCTag(o); }},
      {"PlaceSetMCTag", kPDEPlace, [](PDEObject o) { PDEPlaceSetMCTag(o, 1); }},
      {"PlaceGetDict", kPDEPlace, [&](PDEObject o) { PDEPlaceGetDict(o, &props, &isInline); }},
      {"PlaceSetDict", kPDEPlace, [](PDEObject o) { PDEPlaceSetDict(o, nullptr, 0); }},
      {"ContainerGetMCTag", kPDEContainer, [](PDEObject o) { PDEContainerGetMCTag(o); }},
      {"ContainerSetMCTag", kPDEContainer, [](PDEObject o) { PDEContainerSetMCTag(o, 1); }},
      {"ContainerGetDict", kPDEContainer, [&](PDEObject o) { PDEContainerGetDict(o, &props, &isInline); }},
      {"ContainerSetDict", kPDEContainer, [](PDEObject o) { PDEContainerSetDict(o, nullptr, 0); }},
      {"ContainerGetContent", kPDEContainer, [](PDEObject o) { PDEContainerGetContent(o); }},
      {"ContainerSetContent", kPDEContainer, [](PDEObject o) { PDEContainerSetContent(o, nullptr); }},
  };
  for (const Case &c : ops) {
    SCOPED_TRACE(c.name);
    // The cast gives the list a single element type, which a bare nullptr would prevent.
    for (PDEObject o : {(PDEObject) nullptr, place, container, content, path}) {
      // Null is tested first because the kind is read through the pointer.
      const bool right = o && o->kind == c.kind;
      EXPECT_EQ(Raised([&] { c.op(o); }), right ? 0u : PDEErrBadParm) << (o ? o->kind : -1);
    }
  }
  // A content that is not a content.
  EXPECT_EQ(Raised([&] { PDEContainerSetContent(container, path); }), PDEErrBadParm);
  // The refused call left the container as it was, still without content.
  EXPECT_EQ(PDEContainerGetContent(container), nullptr);
  for (PDEObject o : {place, container, content, path}) PDERelease(o);
}

// Follows the reference counts. A new content has 1, the container adds 1 when it is set, and the
// container gives that one back when the content is replaced, cleared or the container goes.
TEST_F(PDEMarked, AContainerHoldsOneCountedReferenceToItsContent) {
  PDEContainer c = PDEContainerCreate(A("Span"), nullptr, 0);
  PDEContent first = PDEContentCreate(), second = PDEContentCreate();
  PDEContainerSetContent(c, first);
  EXPECT_EQ(PDEContainerGetContent(c), first);  // not acquired by the getter
  EXPECT_EQ(first->refCount, 2u);
  PDERelease(first);
  // The count is 1 at this point, so the setter must not drop the old reference before it has
  // secured the new one; otherwise the content would be destroyed while being set.
  PDEContainerSetContent(c, first);  // the one it holds, and the only holder
  EXPECT_EQ(first->refCount, 1u);
  EXPECT_EQ(PDEContentGetNumElems(PDEContainerGetContent(c)), 0);
  PDEContainerSetContent(c, second);  // the first one goes
  // The two left are the container and `second`.
  EXPECT_EQ(PDEObjectCountLive(), 2);
  EXPECT_EQ(PDEContainerGetContent(c), second);
  PDEContainerSetContent(c, nullptr);
  EXPECT_EQ(second->refCount, 1u);
  // From here `second` has 2 references. The next release leaves the container's as the last, so
  // releasing the container frees both objects.
  PDEContainerSetContent(c, second);
  PDERelease(second);
  PDERelease(c);  // takes its content along
  EXPECT_EQ(PDEObjectCountLive(), 0);
}

// Ownership needs both a properties object and the inline flag. Named properties belong to someone
// else, and with no properties the flag is dropped and nothing is passed to LymObjDestroy.
TEST_F(PDEMarked, OnlyOwnedPropertiesAreDestroyedWithTheElement) {
  struct Case {
    const char *what;
    bool props, isInline;
    bool destroyed;
  } cases[] = {
      {"inline", true, true, true},
      {"named", true, false, false},
      {"none, inline asked", false, true, false},
  };
  for (const KindProcs &k : kKinds) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(k.name) + ": " + c.what);
      const LymObj dict = Props(5);
      DestroyLog log;
      PDEObject o = k.create(A("Span"), c.props ? &dict : nullptr, c.isInline);
      // A container also gets a content, so that its release has to let go of both the content and
      // the dictionary.
      if (k.kind == kPDEContainer) {
        PDEContent inner = PDEContentCreate();
        PDEContainerSetContent(o, inner);
        PDERelease(inner);
      }
      PDERelease(o);
      EXPECT_EQ(log.Count(dict), c.destroyed ? 1u : 0u);
      // The count above shows that the right object was destroyed; the total shows that no other
      // one was.
      EXPECT_EQ(log.destroyed.size(), c.destroyed ? 1u : 0u);
      EXPECT_EQ(PDEObjectCountLive(), 0);
    }
  }
  // Properties set over owned ones leave those alone.
  const LymObj first = Props(1), second = Props(2);
  DestroyLog log;
  PDEPlace p = PDEPlaceCreate(A("Span"), &first, 1);
  // Ownership moves to `second` alone. The element does not destroy `first` when it is replaced,
  // nor later, so the caller has to look after it again.
  PDEPlaceSetDict(p, &second, 1);
  EXPECT_EQ(log.destroyed.size(), 0u);
  PDERelease(p);
  EXPECT_EQ(log.Count(second), 1u);
  EXPECT_EQ(log.Count(first), 0u);
  EXPECT_EQ(Mcid(first), 1);
}

// A copy of an element that owns its properties owns a copy of them: the
// two never destroy one dictionary twice, whichever goes first.
TEST_F(PDEMarked, CopiesOwnTheirOwnInlinePropertiesAndShareNamedOnes) {
  // Sixteen combinations: kind, inline or named, order of release, and flags 0 or 3. The flags
  // must make no difference to who owns the properties or to the clip being left out.
  for (const KindProcs &k : kKinds) {
    for (bool isInline : {true, false}) {
      for (bool originalFirst : {true, false}) {
        for (QSUns32 flags : {0u, 3u}) {
          SCOPED_TRACE(std::string(k.name) + (isInline ? " inline" : " named") +
                       (originalFirst ? ", original first" : ", copy first") + ", flags " + std::to_string(flags));
          const LymObj dict = Props(7);
          DestroyLog log;
          PDEObject o = k.create(A("Span"), &dict, isInline);
          PDEClip clip = PDEClipCreate();
          PDEElementSetClip(o, clip);
          // The element holds its own reference to the clip, so the local one can go at once.
          PDERelease(clip);
          if (k.kind == kPDEContainer) {
            PDEContent inner = PDEContentCreate();
            PDEContainerSetContent(o, inner);
            PDERelease(inner);
          }
          PDEObject c = PDEElementCopy(o, flags);
          EXPECT_EQ(PDEObjectGetType(c), k.kind);
          EXPECT_EQ(k.getTag(c), A("Span"));
          LymObj props;
          QSBool copyInline = 0;
          EXPECT_TRUE(k.getDict(c, &props, &copyInline));
          EXPECT_EQ(copyInline, isInline);
          // Named properties are shared, so the copy returns the very same object. Inline ones are
          // duplicated: a different object in the same document, with the same MCID.
          EXPECT_EQ(Same(props, dict), !isInline);
          EXPECT_EQ(Mcid(props), 7);
          EXPECT_EQ(LymObjGetDoc(props), doc);
          EXPECT_EQ(PDEElementGetClip(c), nullptr);  // never copied
          if (k.kind == kPDEContainer) {
            EXPECT_EQ(PDEContainerGetContent(c), nullptr);
          }
          // If both elements owned one dictionary, this release would destroy it under the
          // survivor, whose properties are read next.
          PDERelease(originalFirst ? o : c);
          // The survivor's properties are whole.
          LymObj left;
          k.getDict(originalFirst ? c : o, &left, nullptr);
          EXPECT_EQ(Mcid(left), 7);
          PDERelease(originalFirst ? c : o);
          EXPECT_EQ(log.Count(dict), isInline ? 1u : 0u);
          // `props` may name a destroyed dictionary by now; this is fine because only the handle's
          // head and id are compared.
          EXPECT_EQ(log.Count(props), isInline ? 1u : 0u);
          // Two for inline, the original's dictionary and the copy's, and none for named.
          EXPECT_EQ(log.destroyed.size(), isInline ? 2u : 0u);
          EXPECT_EQ(PDEObjectCountLive(), 0);
        }
      }
    }
  }
}

// A failed copy never reaches the caller, so nobody else could destroy the duplicated dictionary.
// The copy has to do it itself before the error leaves, without touching the original's.
TEST_F(PDEMarked, ACopyThatFailsDestroysTheDictionaryItMade) {
  const LymObj dict = Props(3);
  PDEPlace p = PDEPlaceCreate(A("Span"), &dict, 1);
  DestroyLog log;
  {
    // The block ends the refusals before the release below and the checks on it.
    FailingAllocator refuse(1);
    EXPECT_EQ(Raised([&] { PDEElementCopy(p, 0); }), PDEErrNoMemory);
  }
  // One entry shows that the duplicate already existed when memory ran out. The assertion stops
  // the test here if the log is empty, since the next line reads entry 0.
  ASSERT_EQ(log.destroyed.size(), 1u);
  EXPECT_FALSE(Same(log.destroyed[0], dict));
  EXPECT_EQ(Mcid(dict), 3);
  PDERelease(p);
  EXPECT_EQ(log.Count(dict), 1u);
}

// Releasing an element must finish even if destroying its properties raises: the caller gets the
// error unchanged, but the container and its content are gone all the same.
TEST_F(PDEMarked, AnObjectLayerErrorFromDestroyingPassesThroughAndTheElementStillGoes) {
  const LymObj dict = Props(3);
  PDEContainer c = PDEContainerCreate(A("Span"), &dict, 1);
  PDEContent inner = PDEContentCreate();
  PDEContainerSetContent(c, inner);
  PDERelease(inner);
  {
    DestroyLog log(QSErrFailed);
    EXPECT_EQ(Raised([&] { PDERelease(c); }), QSErrFailed);
  }
  EXPECT_EQ(PDEObjectCountLive(), 0);
}

TEST_F(PDEMarked, TheirObjectIsThePropertiesAndAShallowCopyGoesIntoAnotherDocument) {
  LymDoc other = LymDocNew(0);
  LymObj dict = Props(4, true);
  // An array is not a scalar, so this entry must be missing from the shallow copy, while the
  // integer MCID comes through.
  LymDictPutValue(dict, A("Nested"), LymArrayNew(doc, 0, 1));
  PDEPlace named = PDEPlaceCreate(A("Span"), &dict, 0);
  PDEContainer none = PDEContainerCreate(A("Span"), nullptr, 0);
  EXPECT_TRUE(Same(PDEObjectGetLymObj(named), dict));
  const LymObj copy = PDEObjectGetLymObjInDoc(named, other);
  EXPECT_EQ(LymObjGetDoc(copy), other);
  EXPECT_TRUE(LymObjIsIndirect(copy));
  EXPECT_EQ(Mcid(copy), 4);
  EXPECT_TRUE(IsNullObj(LymDictGetValue(copy, A("Nested"))));  // scalars only
  EXPECT_TRUE(IsNullObj(PDEObjectGetLymObj(none)));
  // Without properties there is nothing to copy, and the answer is the null object for another
  // document too.
  EXPECT_TRUE(IsNullObj(PDEObjectGetLymObjInDoc(none, other)));
  PDERelease(named);
  PDERelease(none);
  LymDocClose(other);
}

// A named Properties resource is the element itself, first; a container's
// elements follow, and a false answer inside them does not end the walk.
TEST_F(PDEMarked, NamedPropertiesStandForTheElementAndContainersWalkTheirContent) {
  // One dictionary serves four elements here, with three using it as named and `inlinePlace`
  // holding it as its own. That is why the inline place has to give it up before the releases at
  // the end.
  const LymObj dict = Props(1);
  PDEObject space = NewTestResource(kPDEColorSpace, 1);
  PDEGraphicState gs = {};
  // The colour space is the only resource the path brings, so it stands for the path in the walks
  // below.
  gs.fillColor.space = space;
  PDEPath path = PDEPathCreate();
  PDEElementSetGState(path, &gs, sizeof gs);
  PDEContainer nested = PDEContainerCreate(A("P"), &dict, 0);
  PDEPlace inlinePlace = PDEPlaceCreate(A("Q"), &dict, 1);
  PDEPlace namedPlace = PDEPlaceCreate(A("R"), &dict, 0);
  PDEContent inner = PDEContentCreate();
  // Index 0x7FFF puts each element after those already there, so the walk order below is the order
  // of this list.
  for (PDEObject e : {(PDEObject)path, nested, inlinePlace, namedPlace}) PDEContentAddElem(inner, 0x7FFF, e);
  PDEContainer outer = PDEContainerCreate(A("Span"), &dict, 0);
  PDEContainerSetContent(outer, inner);
  PDEPlace bare = PDEPlaceCreate(A("Q"), nullptr, 0);

  struct Walk {
    std::vector<PDEObject> seen;
    PDEObject refuse;
  };
  // Captures nothing, so it converts to the plain callback type; its state travels through the
  // client data pointer. A resource is recorded before the answer is given, so the refused one
  // appears in `seen` too.
  auto proc = [](PDEObject r, PDEObject e, void *cd) -> QSBool {
    Walk *w = static_cast<Walk *>(cd);
    if (r->kind == kPDEPlace || r->kind == kPDEContainer) {
      EXPECT_EQ(r, e);
    }
    w->seen.push_back(r);
    return r != w->refuse;
  };
  struct Case {
    const char *what;
    PDEObject element, refuse;
    bool answer;
    std::vector<PDEObject> seen;
  } cases[] = {
      {"named place", namedPlace, nullptr, true, {namedPlace}},
      {"inline place", inlinePlace, nullptr, true, {}},
      {"place without properties", bare, nullptr, true, {}},
      {"container, then its elements", outer, nullptr, true, {outer, space, nested, namedPlace}},
      {"a false inside goes on", outer, space, true, {outer, space, nested, namedPlace}},
      {"a false for the container stops", outer, outer, false, {outer}},
      {"a refused named place", namedPlace, namedPlace, false, {namedPlace}},
  };
  // In the full walk the inline place is passed over, as its properties are no named resource.
  // Refusing the colour space doesn't stop the elements after the path, and the answer stays true.
  // Refusing the outer container ends the walk before its content and gives false.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Walk w{{}, c.refuse};
    EXPECT_EQ(PDEElementEnumResources(c.element, proc, &w), c.answer);
    EXPECT_EQ(w.seen, c.seen);
  }
  EXPECT_EQ(Raised([&] { PDEElementEnumResources(outer, nullptr, nullptr); }), PDEErrBadParm);
  PDEPlaceSetDict(inlinePlace, nullptr, 0);  // the dictionary is the others' too
  for (PDEObject o : {(PDEObject)path, nested, inlinePlace, namedPlace, inner, outer, bare, space}) PDERelease(o);
  EXPECT_EQ(PDEObjectCountLive(), 0);
}

// The slot's procedure, typed as the declaration of its name.
#define SLOT(table, name) reinterpret_cast<decltype(&name)>((table)[name##SEL])

// A client builds a page's content by hand: a filled rectangle, an
// artifact point, and a span holding a stroked line and a paragraph, then
// reads it all back and lets go, only through the tables.
TEST_F(PDEMarked, AContentBuiltByHandReadsBackThroughTheTables) {
  // Creating, changing and copying go through the write table; reading, releasing and the default
  // graphics state go through the read table.
  HFT read = Served(PageCraftReadTableName, 6), write = Served(PageCraftWriteTableName, 7);
  ASSERT_TRUE(read && write);
  // Whole units to 16.16 fixed point: 10 becomes 10 * 65536 = 655360.
  auto F = [](QSInt32 units) { return units * 0x10000; };
  // The operands are x, y, width and height, so the top edge lies at 20 + 50 = 70.
  const QSInt32 rect[] = {kPDERect, F(10), F(20), F(100), F(50)};
  const QSInt32 line[] = {kPDEMoveTo, F(0), F(0), kPDELineTo, F(200), F(0), kPDEClosePath};
  const LymObj spanProps = Props(0), paraProps = Props(1, true);
  DestroyLog log;

  PDEContent content = SLOT(write, PDEContentCreate)();
  PDEPath fill = SLOT(write, PDEPathCreate)();
  SLOT(write, PDEPathSetData)(fill, rect, sizeof rect);
  SLOT(write, PDEPathSetPaintOp)(fill, kPDEFill);
  SLOT(write, PDEContentAddElem)(content, 0x7FFF, fill);
  // The content holds its own reference, so each element is released as soon as it has been added.
  // From then on the content alone keeps it alive.
  SLOT(read, PDERelease)(fill);
  PDEPlace artifact = SLOT(write, PDEPlaceCreate)(A("Artifact"), nullptr, 0);
  SLOT(write, PDEContentAddElem)(content, 0x7FFF, artifact);
  SLOT(read, PDERelease)(artifact);
  PDEContainer span = SLOT(write, PDEContainerCreate)(A("Span"), &spanProps, 1);
  PDEContent spanContent = SLOT(write, PDEContentCreate)();
  SLOT(write, PDEContainerSetContent)(span, spanContent);
  // The pointer is still used below. It stays valid because the span holds the content, and the
  // span is released only after its last use.
  SLOT(read, PDERelease)(spanContent);
  PDEPath stroke = SLOT(write, PDEPathCreate)();
  SLOT(write, PDEPathSetData)(stroke, line, sizeof line);
  SLOT(write, PDEPathSetPaintOp)(stroke, kPDEStroke);
  PDEGraphicState gs;
  SLOT(read, PDEDefaultGState)(&gs, sizeof gs);
  gs.lineWidth = F(4);
  SLOT(write, PDEElementSetGState)(stroke, &gs, sizeof gs);
  SLOT(read, PDERelease)(gs.fillColor.space);              // the record's reference
  SLOT(write, PDEPathSetData)(stroke, line, sizeof line);  // the box sees the width
  SLOT(write, PDEContentAddElem)(spanContent, 0x7FFF, stroke);
  SLOT(read, PDERelease)(stroke);
  PDEContainer para = SLOT(write, PDEContainerCreate)(A("P"), &paraProps, 0);
  SLOT(write, PDEContentAddElem)(spanContent, 0x7FFF, para);
  SLOT(read, PDERelease)(para);
  SLOT(write, PDEContentAddElem)(content, 0x7FFF, span);
  SLOT(read, PDERelease)(span);

  // Read back.
  ASSERT_EQ(SLOT(read, PDEContentGetNumElems)(content), 3);
  std::vector<PDEType> kinds;
  for (QSInt32 i = 0; i < 3; ++i)
    kinds.push_back(SLOT(read, PDEObjectGetType)(SLOT(read, PDEContentGetElem)(content, i)));
  EXPECT_EQ(kinds, (std::vector<PDEType>{kPDEPath, kPDEPlace, kPDEContainer}));
  // Elements fetched from a content are borrowed: none is released here, and the live count at the
  // end still comes to 0.
  PDEElement e0 = SLOT(read, PDEContentGetElem)(content, 0);
  EXPECT_EQ(SLOT(read, PDEPathGetPaintOp)(e0), kPDEFill);
  QSInt32 back[5];
  EXPECT_EQ(SLOT(read, PDEPathGetData)(e0, back, sizeof back), (QSInt32)sizeof rect);
  EXPECT_EQ(std::memcmp(back, rect, sizeof rect), 0);
  QSFixedRect box;
  SLOT(read, PDEElementGetBBox)(e0, &box);
  // The box of the filled path is a quarter unit wider on each side checked: 0x4000 / 0x10000 =
  // 0.25, so left is 9.75 and top is 70.25.
  EXPECT_EQ(box.left, F(10) - 0x4000);
  EXPECT_EQ(box.top, F(70) + 0x4000);

  PDEElement e1 = SLOT(read, PDEContentGetElem)(content, 1);
  EXPECT_EQ(SLOT(read, PDEPlaceGetMCTag)(e1), A("Artifact"));
  LymObj props;
  // Starts at 1 so that the 0 expected below must have been written by the getter.
  QSBool isInline = 1;
  EXPECT_FALSE(SLOT(read, PDEPlaceGetDict)(e1, &props, &isInline));
  EXPECT_TRUE(IsNullObj(props));
  EXPECT_EQ(isInline, 0);

  PDEElement e2 = SLOT(read, PDEContentGetElem)(content, 2);
  EXPECT_EQ(SLOT(read, PDEContainerGetMCTag)(e2), A("Span"));
  EXPECT_TRUE(SLOT(read, PDEContainerGetDict)(e2, &props, &isInline));
  EXPECT_EQ(isInline, 1);
  EXPECT_EQ(Mcid(props), 0);
  PDEContent in = SLOT(read, PDEContainerGetContent)(e2);
  ASSERT_EQ(SLOT(read, PDEContentGetNumElems)(in), 2);
  PDEElement s0 = SLOT(read, PDEContentGetElem)(in, 0);
  SLOT(read, PDEElementGetBBox)(s0, &box);
  // Half the width is 2, and 92682 is root 2 in 16.16. The margin is 2 * 92682 = 185364, about
  // 2.83 units, so the right edge lies near 202.83.
  EXPECT_EQ(box.right, F(200) + 2 * 92682);  // width 4: twice root 2
  // A null buffer of size 0 asks only for the number of bytes the data takes.
  EXPECT_EQ(SLOT(read, PDEPathGetData)(s0, nullptr, 0), (QSInt32)sizeof line);
  PDEElement s1 = SLOT(read, PDEContentGetElem)(in, 1);
  EXPECT_EQ(SLOT(read, PDEContainerGetMCTag)(s1), A("P"));
  EXPECT_TRUE(SLOT(read, PDEContainerGetDict)(s1, &props, &isInline));
  EXPECT_EQ(isInline, 0);
  EXPECT_EQ(Mcid(props), 1);
  EXPECT_EQ(SLOT(read, PDEContainerGetContent)(s1), nullptr);
  // A copy of the span made through the table owns its own properties.
  PDEContainer spanCopy = SLOT(write, PDEElementCopy)(e2, 0);
  EXPECT_TRUE(SLOT(read, PDEContainerGetDict)(spanCopy, &props, &isInline));
  EXPECT_FALSE(Same(props, spanProps));
  // The tag belongs to each element separately, so renaming the copy leaves the span as it was.
  SLOT(write, PDEContainerSetMCTag)(spanCopy, A("Quote"));
  EXPECT_EQ(SLOT(read, PDEContainerGetMCTag)(spanCopy), A("Quote"));
  EXPECT_EQ(SLOT(read, PDEContainerGetMCTag)(e2), A("Span"));
  SLOT(read, PDERelease)(spanCopy);

  // The last reference to the whole tree: the content takes its three elements along, and the span
  // takes its own content with the stroke and the paragraph.
  SLOT(read, PDERelease)(content);
  EXPECT_EQ(PDEObjectCountLive(), 0);
  EXPECT_EQ(log.destroyed.size(), 2u);  // the span's and the copy's
  EXPECT_EQ(log.Count(spanProps), 1u);
  EXPECT_EQ(Mcid(paraProps), 1);  // named: left alone
}

}  // namespace
