// The framework's automation: dispatch maps by name and number, argument
// conversion, members that throw answering neutral values, references, the
// live-object count with its end-of-program rule, and class factories.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fw_auto.h"

namespace {

// Test object for the dispatch tests, reached by name or number through the map below. Members are
// numbered from 1 in map order, so Twice is 1 and width is 7; moving an entry changes the numbers
// the tests use.
class CSample : public CFwAutoTarget {
 public:
  // Each instance enters itself in the live-object count here and leaves it in the destructor; the
  // last-object test depends on this pair.
  CSample() { FwOleLockApp(); }
  ~CSample() override { FwOleUnlockApp(); }
  int32_t Twice(int32_t v) { return 2 * v; }
  bool Throws(int16_t) { throw std::runtime_error("beneath"); }
  // An engaged optional comes out as a string value, while nullopt comes out as a BStr value with
  // nullText set.
  std::optional<std::string> Text(bool some) {
    if (some) return std::string("text");
    return std::nullopt;
  }
  // Hands over a new object with one reference, which the receiver has to release.
  CFwAutoTarget *Make() { return new CSample; }
  // Throws an int, so a handler for std::exception alone would let it through.
  CFwAutoTarget *ThrowsObject() { throw 1; }
  // dynamic_cast of a null pointer gives null, so a missing object answers false.
  bool IsSample(CFwAutoTarget *other) { return dynamic_cast<CSample *>(other) != nullptr; }
  int16_t width = 0;
  FW_DECLARE_DISPATCH_MAP()
};

#define SAMPLE_IID                                         \
  {                                                        \
    0x12345678, 0x1234, 0x1234, { 1, 2, 3, 4, 5, 6, 7, 8 } \
  }
FW_BEGIN_DISPATCH_MAP(CSample, SAMPLE_IID)
FW_DISP_FUNCTION(Twice)
FW_DISP_FUNCTION(Throws)
FW_DISP_FUNCTION(Text)
FW_DISP_FUNCTION(Make)
FW_DISP_FUNCTION(ThrowsObject)
FW_DISP_FUNCTION(IsSample)
FW_DISP_PROPERTY(width)
FW_END_DISPATCH_MAP()

CFwAutoTarget *MakeSample() { return new CSample; }
const FwGuid kSampleClass = {0xabcdef01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Counts quit requests. It is a global because the quit procedure is a lambda without captures,
// which cannot reach the fixture.
int gQuits = 0;

class FwAutomation : public ::testing::Test {
 protected:
  // Bound into the framework, which reads it and also sets it back to true after a quit.
  bool userCtrl = true;
  void SetUp() override {
    FwOleResetState();
    FwOleBindUserCtrl(&userCtrl);
    gQuits = 0;
    FwOleSetQuitProc([] { ++gQuits; });
  }
  // The framework has been given the address of the fixture's userCtrl, so its state is reset
  // before the fixture goes away.
  void TearDown() override { FwOleResetState(); }
  // Looks the member up by name and invokes it as a method. A failed expectation does not stop the
  // test, so r then comes back as the call left it.
  static FwAutoValue Call(CFwAutoTarget *o, const char *name, std::vector<FwAutoValue> args) {
    FwAutoValue r;
    EXPECT_EQ(o->Invoke(o->FindMember(name), FwInvokeKind::Method, args.data(), args.size(), &r), FwDispStatus::Ok);
    return r;
  }
};

TEST_F(FwAutomation, MembersByNameNumberAndConvertedArguments) {
  FwAutoRef s(new CSample);
  // Case does not matter in a name, but the whole name must match: Twic is refused.
  EXPECT_EQ(s->FindMember("twice"), 1);
  EXPECT_EQ(s->FindMember("WIDTH"), 7);
  EXPECT_EQ(s->FindMember("Twic"), -1);
  struct Case {
    FwAutoValue arg;
    FwDispStatus status;
    int32_t result;
  } cases[] = {
      {FwAutoValue::I4(21), FwDispStatus::Ok, 42},
      {FwAutoValue::I2(-4), FwDispStatus::Ok, -8},
      {FwAutoValue::R4(2.6f), FwDispStatus::Ok, 6},  // to the nearest
      {FwAutoValue::Bool(true), FwDispStatus::Ok, 2},
      {FwAutoValue::BStr("12"), FwDispStatus::Ok, 24},
      {FwAutoValue::BStr("12x"), FwDispStatus::TypeMismatch, 0},
      {FwAutoValue::Dispatch(nullptr), FwDispStatus::TypeMismatch, 0},
  };
  for (const Case &c : cases) {
    FwAutoValue r;
    // Starts at an index that one argument cannot produce, so 0 afterwards proves that the call
    // wrote the position.
    size_t bad = 7;
    EXPECT_EQ(s->Invoke(1, FwInvokeKind::Method, &c.arg, 1, &r, &bad), c.status);
    if (c.status == FwDispStatus::Ok) {
      EXPECT_EQ(r.type, FwVt::I4);
      EXPECT_EQ(r.i, c.result);
    } else {
      EXPECT_EQ(bad, 0u);
    }
  }
  EXPECT_EQ(s->Invoke(1, FwInvokeKind::Method, nullptr, 0, nullptr), FwDispStatus::BadParamCount);
  // The seven entries are numbered 1 to 7, so 0 and 8 lie just outside at either end.
  EXPECT_EQ(s->Invoke(0, FwInvokeKind::Method, nullptr, 0, nullptr), FwDispStatus::UnknownMember);
  EXPECT_EQ(s->Invoke(8, FwInvokeKind::Method, nullptr, 0, nullptr), FwDispStatus::UnknownMember);
  FwAutoValue v = FwAutoValue::I2(3);
  // Member 1 is a method, so a write is refused although the argument itself would convert.
  EXPECT_EQ(s->Invoke(1, FwInvokeKind::PropertyPut, &v, 1, nullptr), FwDispStatus::NotAProperty);
}

TEST_F(FwAutomation, NothingThrownLeavesAMember) {
  FwAutoRef s(new CSample);
  FwAutoValue r = Call(s.get(), "Throws", {FwAutoValue::I2(1)});
  EXPECT_EQ(r.type, FwVt::Bool);
  EXPECT_EQ(r.i, 0);
  r = Call(s.get(), "ThrowsObject", {});
  EXPECT_EQ(r.type, FwVt::Dispatch);
  EXPECT_EQ(r.object, nullptr);
  r = Call(s.get(), "Text", {FwAutoValue::Bool(false)});
  EXPECT_EQ(r.type, FwVt::BStr);
  EXPECT_TRUE(r.nullText);
  r = Call(s.get(), "Text", {FwAutoValue::Bool(true)});
  EXPECT_FALSE(r.nullText);
  EXPECT_EQ(r.text, "text");
}

TEST_F(FwAutomation, DispatchInterfacesLeadBackToTheirObjects) {
  FwAutoRef s(new CSample);
  void *dispatch = s->GetIDispatch(false);
  EXPECT_EQ(CFwAutoTarget::FromIDispatch(dispatch), s.get());
  // Asking for the interface with false added no reference.
  EXPECT_EQ(s->RefCount(), 1u);
  int foreign[2] = {0, 0};
  EXPECT_EQ(CFwAutoTarget::FromIDispatch(foreign), nullptr);
  EXPECT_EQ(CFwAutoTarget::FromIDispatch(nullptr), nullptr);
  FwAutoValue made = Call(s.get(), "Make", {});
  ASSERT_NE(made.object, nullptr);
  EXPECT_EQ(made.object->RefCount(), 1u);  // the caller's reference
  EXPECT_TRUE(Call(s.get(), "IsSample", {FwAutoValue::Dispatch(made.object)}).i);
  // An Empty value converts to no object, so the member still runs and answers false.
  EXPECT_FALSE(Call(s.get(), "IsSample", {FwAutoValue()}).i);
  // The count goes from 1 to 2 and back to 1; the release after that drops the last reference.
  made.object->ExternalAddRef();
  EXPECT_EQ(made.object->ExternalRelease(), 1u);
  made.object->ExternalRelease();
}

TEST_F(FwAutomation, LastObjectEndsAProgramTheUserDoesNotControl) {
  CFwAutoTarget *a = new CSample, *b = new CSample;
  EXPECT_EQ(FwOleLiveObjects(), 2);
  a->ExternalRelease();
  b->ExternalRelease();
  EXPECT_EQ(gQuits, 0);  // the user controls it
  userCtrl = false;
  a = new CSample;
  a->ExternalRelease();
  // Ending the last object asked for one quit and set the flag back to true, which is why the next
  // object to go asks for none.
  EXPECT_EQ(gQuits, 1);
  EXPECT_TRUE(userCtrl);
  a = new CSample;
  a->ExternalRelease();
  EXPECT_EQ(gQuits, 1);  // once
  // Unbound, the framework keeps a flag of its own, set at start.
  FwOleBindUserCtrl(nullptr);
  EXPECT_TRUE(FwOleGetUserCtrl());
  // Changes the framework's own flag; the fixture's variable is no longer bound and must keep its
  // value.
  FwOleSetUserCtrl(false);
  EXPECT_FALSE(FwOleGetUserCtrl());
  EXPECT_TRUE(userCtrl);
}

TEST_F(FwAutomation, FactoriesAreFoundByProgId) {
  {
    // The factory can be found from its construction to its destruction, so the end of this block
    // is what makes the later search fail.
    CFwOleObjectFactory factory(kSampleClass, "Test.Sample", &MakeSample);
    EXPECT_EQ(CFwOleObjectFactory::FindByProgId("Test.Sample"), &factory);
    FwAutoRef made(factory.CreateObject());
    ASSERT_TRUE(made);
    EXPECT_NE(dynamic_cast<CSample *>(made.get()), nullptr);
    EXPECT_TRUE(FwGuidEqual(factory.ClassId(), kSampleClass));
  }
  EXPECT_EQ(CFwOleObjectFactory::FindByProgId("Test.Sample"), nullptr);
}

}  // namespace
