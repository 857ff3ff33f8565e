// The server objects against a fake acquisition library: properties by
// name land in the request block, bounded; the base path must be a folder;
// List, and the callbacks the library makes during Open and Scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_kit.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "tovik_server.h"

namespace {

// What the fake library does.
int gListCalls = 0;
// FakeList reads both switches. SetUp clears them, so a test that sets one does not alter the
// next.
bool gListNull = false, gListUnterminated = false;
// -1 is neither 0 nor 1, so it shows when no Scan has reached the library.
QSInt32 gScanFlag = -1;
// -1 differs from both answers the tests expect, 3 from the Recorder and 0 without a callback.
QSInt16 gCancelAnswer = -1;

// The list comes from the block's own allocator, which is what lets TearDown count whether the
// server gave it back. The good list is the five bytes A, NUL, B, NUL, NUL. The bad one is the
// three bytes A, NUL, B; the NUL that ends the literal is not copied, so nothing closes the list.
char *TOVIKCALL FakeList(TovikRequestBlock *b) {
  ++gListCalls;
  if (gListNull) return nullptr;
  auto *list = static_cast<char *>(b->allocate(gListUnterminated ? 3 : 5));
  std::memcpy(list, gListUnterminated ? "A\0B" : "A\0B\0\0", gListUnterminated ? 3 : 5);
  return list;
}
// Fills the slots of Configure, Info and Close, which these tests do not exercise.
void TOVIKCALL FakeNone(TovikRequestBlock *) {}
// Open reports progress, asks to cancel and hands over one page.
void TOVIKCALL FakeOpen(TovikRequestBlock *b) {
  b->progress(b->context, 40);
  gCancelAnswer = b->cancel(b->context);
  // The record is handed over with the acknowledge call and not freed here; TearDown's block count
  // fails if the receiver keeps it.
  auto *ack = static_cast<TovikAckRecord *>(b->allocate(sizeof(TovikAckRecord)));
  ack->identifier = 9;
  ack->status = 0;
  ack->pending = 1;
  std::strcpy(ack->file, "page1.pdf");
  // The server has to bound its read of this text by the array. The test sees the result as an
  // error of 511 characters.
  std::memset(ack->errorText, 'e', sizeof ack->errorText);  // no NUL
  b->acknowledge(b->context, ack);
}
void TOVIKCALL FakeScan(TovikRequestBlock *b, QSInt32 flag) {
  gScanFlag = flag;
  b->progress(b->context, 100);
}

// Writes each call down as one line of text, so a test can compare content and order together. The
// destructor writes too, into a vector local to the test body. The object must therefore drop its
// callback before the body ends, because TearDown releases the object only after that vector is
// gone.
struct Recorder : TovikCallback {
  std::vector<std::string> *calls;
  explicit Recorder(std::vector<std::string> *c) : calls(c) {}
  ~Recorder() override { calls->push_back("released"); }
  void Progress(int32_t id, int16_t percent) override {
    calls->push_back("Progress " + std::to_string(id) + " " + std::to_string(percent));
  }
  int16_t Cancel(int32_t id) override {
    calls->push_back("Cancel " + std::to_string(id));
    // A value other than 0, so the answer can be told from the one given when there is no
    // callback.
    return 3;
  }
  void Acknowledge(int32_t id, CFwAutoTarget *ack) override {
    auto *a = static_cast<TovikAcknowledgeObject *>(ack);
    // For FakeOpen's record under identifier 77 this gives "Acknowledge 77 9 1 page1.pdf 511": the
    // client's identifier, then the record's identifier, pending count, file and the length of its
    // error text.
    calls->push_back("Acknowledge " + std::to_string(id) + " " + std::to_string(a->identifier) + " " +
                     std::to_string(a->pending) + " " + a->file + " " + std::to_string(a->error.size()));
  }
};

int gQuits = 0;
void CountQuit() { ++gQuits; }

// Each test starts with the fake library, a quit counter and one object holding its creation
// reference. TearDown gives that reference back first and only then checks that no object,
// acknowledgement or block is left.
class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    gListCalls = 0;
    gListNull = gListUnterminated = false;
    gQuits = 0;
    // The order is that of the structure: List, Configure, Info, Open, Scan, Close.
    TovikSetLibrary({FakeList, FakeNone, FakeNone, FakeOpen, FakeScan, FakeNone});
    TovikSetQuitProc(&CountQuit);
    object_ = new TovikObject;
  }
  void TearDown() override {
    // A test that releases the object itself must set object_ to null, or it would be released
    // twice.
    if (object_) object_->ExternalRelease();
    EXPECT_EQ(TovikObject::Live(), 0);
    EXPECT_EQ(TovikAcknowledgeObject::Live(), 0);
    EXPECT_EQ(TovikBlocksOutstanding(), 0u) << "lists and acknowledgements are freed";
    TovikSetQuitProc(nullptr);
  }
  // ASSERT leaves only this helper, not the test that called it, so the test runs on after a
  // failed put.
  void Put(const char *name, const FwAutoValue &v) {
    int32_t id = object_->FindMember(name);
    ASSERT_GT(id, 0) << name;
    ASSERT_EQ(object_->Invoke(id, FwInvokeKind::PropertyPut, &v, 1, nullptr), FwDispStatus::Ok) << name;
  }
  // EXPECT is used because gtest's ASSERT macros need a function that returns void.
  FwAutoValue Get(const char *name) {
    FwAutoValue r;
    EXPECT_EQ(object_->Invoke(object_->FindMember(name), FwInvokeKind::PropertyGet, nullptr, 0, &r), FwDispStatus::Ok);
    return r;
  }
  TovikObject *object_ = nullptr;
};

TEST_F(Server, PropertiesByNameLandInTheBlockAndTextsAreCut) {
  struct Case {
    const char *name;
    FwAutoValue value;
    size_t offset;
    int bytes;
    QSUns32 expected;
  };
  // The values all differ, so one that landed in a neighbour's field would be noticed.
  // "documenttype" in small letters shows that names are matched without regard to case.
  const Case cases[] = {
      {"PixelFlavor", FwAutoValue::I2(7), offsetof(TovikRequestBlock, pixelFlavor), 2, 7},
      {"documenttype", FwAutoValue::I2(8), offsetof(TovikRequestBlock, documentType), 2, 8},
      {"Language", FwAutoValue::I2(3), offsetof(TovikRequestBlock, language), 2, 3},
      {"DocumentFlavor", FwAutoValue::I2(5), offsetof(TovikRequestBlock, documentFlavor), 2, 5},
      {"PluginFlavor", FwAutoValue::I2(2), offsetof(TovikRequestBlock, pluginFlavor), 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.name, c.value);
    QSUns16 v = 0;
    // Reads the field's two bytes at its offset, so one loop can check fields with different
    // names.
    std::memcpy(&v, reinterpret_cast<const char *>(&object_->block) + c.offset, 2);
    EXPECT_EQ(v, c.expected);
  }
  EXPECT_EQ(Get("PixelFlavor").i, 7);
  EXPECT_EQ(Get("Name").text, "Tovik Automation Server");
  Put("Window", FwAutoValue::I4(0x1234));
  EXPECT_EQ(object_->block.window, reinterpret_cast<void *>(0x1234));

  // 300 characters must come out as 255. Since strlen finds that end, the text was also closed
  // with a NUL.
  Put("Product", FwAutoValue::BStr(std::string(300, 'p').c_str()));
  EXPECT_EQ(std::strlen(object_->block.product), 255u);
  Put("Device", FwAutoValue::BStr(std::string(1000, 'd').c_str()));
  EXPECT_EQ(std::strlen(object_->block.device), 255u);
  std::memset(object_->block.error, 'x', sizeof object_->block.error);  // no NUL from the library
  EXPECT_EQ(Get("Error").text.size(), 512u);
}

// The client sends "folder\base": the page files are named from the base in
// that folder.
TEST_F(Server, FileKeepsABasePathWhoseFolderExists) {
  qstest::TempFolder folder("tovikserver");
  const std::string file = folder.Write("plain.txt", "x");
  struct Case {
    std::string path;
    bool kept;
  };
  // What counts is the part before the last separator, which must be an existing folder. The plain
  // file is kept because its name is taken as the base, but refused once it stands where the
  // folder should be. A bare name, an empty text and a path of over 600 characters are refused as
  // well.
  const Case cases[] = {
      {folder.Path("QS1A2B"), true},
      {folder.dir(), true},
      {file, true},
      {folder.Path("missing") + qstest::kPathSeparator + "QS1A2B", false},
      {file + qstest::kPathSeparator + "QS1A2B", false},
      {"QS1A2B", false},
      {"", false},
      {folder.Path("QS") + std::string(600, 'z'), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // The old value shows that a refused path empties the field instead of leaving the earlier one
    // in force.
    std::strcpy(object_->block.file, "old");
    Put("File", FwAutoValue::BStr(c.path.c_str()));
    EXPECT_EQ(std::string(object_->block.file), c.kept ? c.path : "");
  }
}

TEST_F(Server, ListAnswersTheNamesWithTheirNuls) {
  std::vector<std::string> calls;
  object_->SetCallback(new Recorder(&calls));
  // The length is given because the text holds NULs; without it the expected string would end
  // after "A".
  EXPECT_EQ(object_->List(), std::string("A\0B\0\0", 5));
  EXPECT_EQ(calls, std::vector<std::string>{"released"}) << "List drops the callback";
  gListNull = true;
  // No list and a list without its closing NULs both give the client five NULs.
  EXPECT_EQ(object_->List(), std::string(5, '\0'));
  gListNull = false;
  gListUnterminated = true;
  EXPECT_EQ(object_->List(), std::string(5, '\0'));
  EXPECT_EQ(gListCalls, 3);
}

TEST_F(Server, OpenAndScanCallTheClientBack) {
  std::vector<std::string> calls;
  Put("Identifier", FwAutoValue::I4(77));
  object_->SetCallback(new Recorder(&calls));
  object_->Open();
  EXPECT_EQ(gCancelAnswer, 3);
  object_->Scan(true);
  EXPECT_EQ(gScanFlag, 1);
  // Open makes the first three calls and Scan the last. There is no "released" yet, because Open
  // and Scan keep the callback where List drops it.
  const std::vector<std::string> expected = {"Progress 77 40", "Cancel 77", "Acknowledge 77 9 1 page1.pdf 511",
                                             "Progress 77 100"};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(TovikAcknowledgeObject::Live(), 0);
  // Without a callback the record is still freed and cancel answers 0.
  object_->SetCallback(nullptr);
  object_->Open();
  EXPECT_EQ(gCancelAnswer, 0);
  EXPECT_EQ(TovikBlocksOutstanding(), 0u);
}

// Properties the interface gives no get member are write-only: COM refuses
// to read them.
TEST_F(Server, WriteOnlyPropertiesAreTheOnesWithoutAGetMember) {
  const std::vector<std::string> writeOnly = {"Identifier", "Product", "File",     "Device",
                                              "Callback",   "Window",  "Instance", "Language"};
  // Walks the object's real dispatch map, so a property added later without a get member fails
  // here until the list above names it.
  const FwDispMap *map = TovikObject::ThisDispatchMap();
  for (size_t i = 0; i < map->count; ++i) {
    const FwDispEntry &e = map->entries[i];
    SCOPED_TRACE(e.name);
    const bool expected = std::find(writeOnly.begin(), writeOnly.end(), e.name) != writeOnly.end();
    EXPECT_EQ(TovikWriteOnly(e), expected);
  }
  const FwDispMap *ack = TovikAcknowledgeObject::ThisDispatchMap();
  for (size_t i = 0; i < ack->count; ++i) EXPECT_FALSE(TovikWriteOnly(ack->entries[i])) << ack->entries[i].name;
}

// Every acknowledgement is logged with the thread it arrives on.
TEST_F(Server, AcknowledgementsAreLoggedWithTheirThread) {
  qstest::TempFolder folder("tovikserverlog");
  const std::string path = folder.Path("orvane.log");
  PlugInKitSystem sys = PlugInKitDefaultSystem();
  // Every setting is answered with 9, whatever its name, so the test does not depend on the
  // settings of the machine it runs on.
  sys.getProfileInt = [](const char *, const char *, int) { return 9; };
  sys.logPath = path.c_str();
  PlugInKitSetSystem(&sys);
  PlugInKitForgetLogSwitches();
  std::vector<std::string> calls;
  object_->SetCallback(new Recorder(&calls));
  object_->Open();
  // Drops the Recorder while the vector it writes to still exists.
  object_->SetCallback(nullptr);
  PlugInKitSetSystem(nullptr);
  PlugInKitForgetLogSwitches();
  const std::string log = qstest::ReadWholeFile(path);
  const size_t ack = log.find("    oleAckProc");
  ASSERT_NE(ack, std::string::npos) << log;
  // The search starts at the first match, so the line with the thread may be that same line or a
  // later one.
  EXPECT_NE(log.find("    oleAckProc thread=0x", ack), std::string::npos) << log;
}

TEST_F(Server, TheLastReleaseQuits) {
  TovikObject *second = new TovikObject;
  second->ExternalRelease();
  EXPECT_EQ(gQuits, 0) << "one object still lives";
  object_->ExternalRelease();
  // Keeps TearDown from releasing the object a second time.
  object_ = nullptr;
  EXPECT_EQ(gQuits, 1);
}

}  // namespace
