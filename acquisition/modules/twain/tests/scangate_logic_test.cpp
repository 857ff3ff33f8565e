// The TWAIN device module's portable logic against fake data sources in
// process, behind a small manager of the test's own: the source list and
// its registry record, the choice of a source, feeder and document types,
// pixel flavour and inversion, palettes, rows split across strips, and
// the module protocol's edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device_module_test_util.h"
#include "fake_source.h"
#include "plugin_kit.h"
#include "scangate_priv.h"

namespace {

// Memory handles are blocks that start with their size.
constexpr size_t kHead = 16;
// The handle is the start of the block itself, and the size asked for sits in its first bytes for
// FakeMemSize to read back. For 100 bytes the block is 116 long and the data begins at offset 16.
// The data starts zeroed, as calloc leaves it.
void *FakeMemAlloc(TW_UINT32 size) {
  auto *block = static_cast<unsigned char *>(std::calloc(1, kHead + size));
  std::memcpy(block, &size, sizeof size);
  return block;
}
// The locked pointer lies 16 bytes past the handle, so FakeMemFree and FakeMemSize must be given
// the handle and not this pointer. No lock count is kept, which is why unlocking does nothing.
void *FakeMemLock(void *handle) { return static_cast<unsigned char *>(handle) + kHead; }
void FakeMemUnlock(void *) {}
void FakeMemFree(void *handle) { std::free(handle); }
// Answers with the size asked for, without the 16 bytes of the head, so a bounds check built on it
// sees exactly the room the data has.
QSUns32 FakeMemSize(void *handle) {
  TW_UINT32 size;
  std::memcpy(&size, handle, sizeof size);
  return size;
}

// The source's event: a message holding this number.
constexpr unsigned kEvent = 0xC0DE;
// Events posted by the sources wait here until FakeMessageLoop offers them to the module.
std::deque<unsigned> gQueue;
void FakePostEvent(void *) { gQueue.push_back(kEvent); }
bool FakeIsEvent(const void *message) { return *static_cast<const unsigned *>(message) == kEvent; }

// The manager: the sources in their order.
std::vector<std::unique_ptr<FakeSource>> gSources;
// Runs parallel to gSources: entry i tells whether source i is open, so the two vectors must grow
// and be cleared together.
std::vector<bool> gOpen;
size_t gNext = 0;
// The condition code of the last failure, kept here because the manager answers a status request
// that names no source from it.
TW_UINT16 gCondition = 0;
bool gManagerMissing = false;

// Calls that name a source go to that source. Identity calls stay with the manager even when a
// destination is given, since listing, opening and closing are its own work. A source's Id is its
// index in gSources plus one, which leaves 0 for no source.
TW_UINT16 TWAINCALL Manager(TW_IDENTITY *origin, TW_IDENTITY *dest, TW_UINT32 group, TW_UINT16 argument,
                            TW_UINT16 message, TW_MEMREF data) {
  EXPECT_NE(origin, nullptr);
  if (dest && !(argument == DAT_IDENTITY && group == DG_CONTROL)) {
    // An Id of 0 wraps round to a huge index and so fails the range check with the Ids that are
    // too large.
    size_t i = dest->Id - 1;
    if (i >= gSources.size() || !gOpen[i]) return TWRC_FAILURE;
    TW_UINT16 rc = gSources[i]->Entry(origin, group, argument, message, data);
    // The source is asked for its condition at once, before another call can reach it, and the
    // answer is kept for a later status request to the manager.
    if (rc == TWRC_FAILURE) {
      TW_STATUS s{};
      gSources[i]->Entry(origin, DG_CONTROL, DAT_STATUS, MSG_GET, &s);
      gCondition = s.ConditionCode;
    }
    return rc;
  }
  if (argument == DAT_PARENT) return TWRC_SUCCESS;
  // Only a request without a destination gets this far; one with a destination has already gone to
  // the source above.
  if (argument == DAT_STATUS) {
    static_cast<TW_STATUS *>(data)->ConditionCode = gCondition;
    return TWRC_SUCCESS;
  }
  auto *id = static_cast<TW_IDENTITY *>(data);
  if (message == MSG_GETFIRST || message == MSG_GETNEXT) {
    if (message == MSG_GETFIRST) gNext = 0;
    if (gNext >= gSources.size()) return TWRC_ENDOFLIST;
    gSources[gNext]->Entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_GET, id);
    // The increment comes first, so the first source gets Id 1 while gNext already points at the
    // second.
    id->Id = static_cast<TW_UINT32>(++gNext);
    return TWRC_SUCCESS;
  }
  // Opening looks for the exact product name, case included, and the first source of that name
  // wins; closing goes by Id. A module asked for "flat BED" must therefore pass on the name as the
  // source spells it.
  for (size_t i = 0; i < gSources.size(); ++i) {
    TW_IDENTITY mine{};
    gSources[i]->Entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_GET, &mine);
    if (message == MSG_OPENDS && std::strcmp(mine.ProductName, id->ProductName) == 0) {
      gOpen[i] = true;
      id->Id = static_cast<TW_UINT32>(i + 1);
      return gSources[i]->Entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, id);
    }
    if (message == MSG_CLOSEDS && id->Id == i + 1) {
      gOpen[i] = false;
      return gSources[i]->Entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
    }
  }
  // Reached when no source matched the name or the Id.
  gCondition = TWCC_NODS;
  return TWRC_FAILURE;
}

// The library handle is just a non-null address that nothing here looks into. With gManagerMissing
// set, the handle and the entry are null and the load reports failure.
bool FakeLoadManager(void **library, TwainDsmEntryProc *entry, bool *missing) {
  *missing = gManagerMissing;
  *library = gManagerMissing ? nullptr : reinterpret_cast<void *>(&gSources);
  *entry = gManagerMissing ? nullptr : Manager;
  return !gManagerMissing;
}
void FakeUnloadManager(void *) {}
void FakeErrorBoxes(bool) {}
// Counts windows made and not yet destroyed; TearDown expects it to be back at 0.
int gWindows = 0;
void *FakeMakeWindow(void *) {
  ++gWindows;
  return &gWindows;
}
void FakeDestroyWindow(void *) { --gWindows; }
void FakeToFront(void *) {}
// Unlike a real message loop this one never waits: it ends when the scan is done or the queue is
// empty, so a missing event shows as a failed expectation and not as a hanging test. Each event
// leaves the queue before it is offered, so one posted meanwhile simply joins the end.
void FakeMessageLoop() {
  while (!gScanDone && !gQueue.empty()) {
    unsigned message = gQueue.front();
    gQueue.pop_front();
    ScangateOffer(&message);
  }
}
// Only strings 3 and 4 exist. Any other id leaves an empty text and reports failure.
bool FakeLoadString(int id, char *buffer, int size) {
  std::snprintf(buffer, static_cast<size_t>(size), "%s", id == 3 ? "Orvane" : id == 4 ? "TOVIK" : "");
  return id == 3 || id == 4;
}

// The registry and the log.
std::map<std::string, std::string> gRegistry;
// The kit's system holds a pointer to this string's characters, so the string must not change
// between SetUp's assignment and TearDown.
std::string gLogPath;
bool RegSet(const char *key, const char *text) {
  gRegistry[key] = text;
  return true;
}
// A missing key leaves the buffer untouched; a value too long for it is cut and still ends in a
// NUL.
bool RegGet(const char *key, char *buffer, QSInt32 size) {
  auto found = gRegistry.find(key);
  if (found == gRegistry.end()) return false;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", found->second.c_str());
  return true;
}
// "Log" answers 1, which the log checks below depend on; any other key answers 5, whatever default
// the caller passes.
int ProfileInt(const char *, const char *key, int) { return std::strcmp(key, "Log") == 0 ? 1 : 5; }

std::string FakeReadFile(const std::string &path) {
  std::string text;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
  }
  return text;
}

// Installs the fakes for each test and takes the plug-in kit's system away again afterwards. The
// fakes keep their state in globals, which outlive a test, so SetUp has to reset them.
class ScangateLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members are filled by position, so this list must follow the order in which
    // ScangatePlatform declares them.
    gScanPlatform =
        ScangatePlatform{FakeLoadManager, FakeUnloadManager, FakeErrorBoxes, FakeMakeWindow, FakeDestroyWindow,
                         FakeToFront,     FakeMessageLoop,   FakeMemAlloc,   FakeMemLock,    FakeMemUnlock,
                         FakeMemFree,     FakeMemSize,       FakeLoadString};
    gSources.clear();
    gOpen.clear();
    gQueue.clear();
    gRegistry.clear();
    gManagerMissing = false;
    gWindows = 0;
    gLogPath = ::testing::TempDir() + "scangate_logic.log";
    std::remove(gLogPath.c_str());
    // Starts from the kit's default system and replaces just the registry, profile and log path,
    // so that nothing is written to a real registry.
    system_ = PlugInKitDefaultSystem();
    system_.regSet = RegSet;
    system_.regGet = RegGet;
    system_.getProfileInt = ProfileInt;
    system_.logPath = gLogPath.c_str();
    PlugInKitSetSystem(&system_);
    PlugInKitForgetLogSwitches();
  }
  void TearDown() override {
    // The kit was given a pointer to a member of this fixture, so it must let go of it before the
    // fixture is destroyed.
    PlugInKitSetSystem(nullptr);
    PlugInKitForgetLogSwitches();
    std::remove(gLogPath.c_str());
    EXPECT_EQ(gWindows, 0) << "the hidden window is destroyed";
  }

  // Adds to gSources and gOpen together to keep their indexes equal. The reference stays good when
  // more sources are added, because the vector holds pointers, but not past gSources.clear().
  FakeSource &AddSource(const std::string &script) {
    gSources.push_back(std::make_unique<FakeSource>(
        FakeSourceHooks{FakeMemAlloc, FakeMemLock, FakeMemUnlock, FakePostEvent, FakeIsEvent}));
    gOpen.push_back(false);
    std::string error;
    EXPECT_TRUE(gSources.back()->Load(script, &error)) << error;
    return *gSources.back();
  }
  static TovikModuleBlock Block(const char *device, QSUns16 documentType = TovikSingleSidedPage) {
    return devtest::Block(device, documentType, "Quillon");
  }
  std::string List() { return devtest::List(ScangateEntry, Block("")); }
  std::string ScanPage(TovikModuleBlock &b) { return devtest::ScanPage(ScangateEntry, b); }

  PlugInKitSystem system_{};
};

TEST_F(ScangateLogic, ListKeepsTheManagersOrderAndRecordsEachSource) {
  // The lengths are given because the text holds NULs, at which a plain literal would stop.
  EXPECT_EQ(List(), std::string("\0\0", 2)) << "no sources";
  AddSource("name Flat Bed\n");
  AddSource("name Sheet Feeder\n");
  AddSource("name Flat Bed\n");
  // The second "Flat Bed" is dropped. The 23 bytes are 8 + 1 for the first name, 12 + 1 for the
  // second and 1 for the empty name that ends the list.
  EXPECT_EQ(List(), std::string("Flat Bed\0Sheet Feeder\0\0", 23));
  // The space in the product name becomes an underscore in the key.
  const std::string key = "Software\\Orvane\\Tovik\\Twain\\Sheet_Feeder\\";
  EXPECT_EQ(gRegistry[key + "ProductName"], "Sheet Feeder");
  EXPECT_EQ(gRegistry[key + "Manufacturer"], "Quiltess Tests");
  EXPECT_EQ(gRegistry[key + "Info"], "fake 1.0");
  EXPECT_EQ(gRegistry[key + "ProtocolMinor"], "5");
  EXPECT_EQ(gRegistry[key + "SupportedGroups"], "3");
  EXPECT_EQ(gRegistry[key + "Language"], "13");
  EXPECT_EQ(gRegistry[key + "Compliant"], "0");
  // A name that needs more than the first 1000 bytes grows the list.
  gSources.clear();
  gOpen.clear();
  std::string expected;
  // "Source 0" with 25 x's has 33 characters, while "Source 10" has 34 and is expected cut to 33.
  // Forty names of 33 characters and a NUL make 1360 bytes, well past 1000.
  for (int i = 0; i < 40; ++i) {
    std::string name = "Source " + std::to_string(i) + std::string(25, 'x');
    AddSource("name " + name + "\n");
    expected += name.substr(0, 33) + std::string(1, '\0');
  }
  EXPECT_EQ(List(), expected + std::string(1, '\0'));
}

TEST_F(ScangateLogic, OpenChoosesTheSourceAndLowersTheDocumentType) {
  // A stack is kept only when the source has a feeder, and double-sided is lowered to single-sided
  // in every row that asks for it. The device name matches in any case but must be whole: "Flat"
  // does not find "Flat Bed".
  struct Case {
    const char *what, *device, *feeder;
    QSUns16 asked, given, status;
  } cases[] = {
      {"name in another case", "flat BED", "", TovikSingleSidedPage, TovikSingleSidedPage, 0},
      {"no such source", "Flat", "", TovikSingleSidedPage, TovikSingleSidedPage, 5},
      {"double-sided stack without feeder", "Flat Bed", "", TovikDoubleSidedStack, TovikSingleSidedPage, 0},
      {"double-sided page", "Flat Bed", "feeder 1 1\n", TovikDoubleSidedPage, TovikSingleSidedPage, 0},
      {"stack with a feeder", "Flat Bed", "feeder 1 1\n", TovikDoubleSidedStack, TovikSingleSidedStack, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gSources.clear();
    gOpen.clear();
    AddSource(std::string("name Flat Bed\n") + c.feeder);
    TovikModuleBlock b = Block(c.device, c.asked);
    ScangateEntry(TovikMessageOpen, &b);
    EXPECT_EQ(+b.status, c.status);
    if (c.status != 0) {
      EXPECT_EQ(static_cast<void *>(b.context), nullptr) << "a failed Open releases the context";
      continue;
    }
    EXPECT_EQ(+b.documentType, c.given);
    EXPECT_EQ(+b.pluginFlavor, 3) << "not marked Compliant";
    std::string trace = gSources[0]->Trace();
    EXPECT_NE(trace.find("set 0x1 one 1 1"), std::string::npos) << trace;
    EXPECT_NE(trace.find("set 0x103 one 4 2"), std::string::npos) << trace;
    EXPECT_NE(trace.find("set 0x100 one 4 0"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("set 0x100b"), std::string::npos) << "indicators only for Compliant sources";
    ScangateEntry(TovikMessageClose, &b);
    EXPECT_EQ(static_cast<void *>(b.context), nullptr);
    // The trace only grows, so cutting it at its earlier length leaves what Close caused: a single
    // line.
    EXPECT_EQ(gSources[0]->Trace().substr(trace.size()), "close\n");
  }
}

TEST_F(ScangateLogic, PagesArriveAsTheSourceSentThem) {
  // The strip sizes are chosen to break rows. A grey row of 333 bytes fits three times into a
  // buffer of 1000 with one byte over, so the next row begins in one strip and ends in another. A
  // 4-bit row of 41 pixels needs 21 bytes, and 50 bytes hold two rows and a part.
  struct Case {
    const char *what, *script;
    QSUns32 kind, bits;
    bool inverted;
  } cases[] = {
      {"grey rows split across strips", "image 333 20 1 8 1\nbuffer 1000 100 2000\n", TovikImageGrey, 8, false},
      {"RGB", "image 50 30 2 8 3\n", TovikImageRGB, 8, false},
      {"bilevel chocolate", "image 77 9 0 1 1\nflavor one 0\n", TovikImageGrey, 1, false},
      {"bilevel vanilla (enumeration, current 1)", "image 77 9 0 1 1\nflavor enum 1 0 1\n", TovikImageGrey, 1, true},
      {"bilevel vanilla (range)", "image 77 9 0 1 1\nflavor range 1\n", TovikImageGrey, 1, true},
      {"palette", "image 40 10 3 8 1\n", TovikImagePalette, 8, false},
      {"grey 4 bits", "image 41 10 1 4 1\nbuffer 50 0 50\n", TovikImageGrey, 4, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gSources.clear();
    gOpen.clear();
    FakeSource &source = AddSource(std::string("name S\n") + c.script);
    TovikModuleBlock b = Block("S");
    ScangateEntry(TovikMessageOpen, &b);
    ASSERT_EQ(+b.status, TovikStatusSuccess);
    std::string rows = ScanPage(b);
    EXPECT_EQ(+b.status, TovikStatusSuccess);
    EXPECT_EQ(+b.imageKind, c.kind);
    EXPECT_EQ(+b.bitsPerSample, c.bits);
    std::string expected(source.Pixels().begin(), source.Pixels().end());
    // Whole bytes are flipped, so the unused bits at the end of a 77-pixel row are expected to be
    // inverted too.
    if (c.inverted)
      for (char &ch : expected) ch = static_cast<char>(~ch);
    EXPECT_EQ(rows, expected);
    if (c.kind == TovikImagePalette) {
      // The three values differ, so exchanged colour channels would be noticed.
      EXPECT_EQ(+b.paletteRed[200], 200);
      EXPECT_EQ(+b.paletteGreen[200], 55);
      EXPECT_EQ(+b.paletteBlue[200], 100);
    }
    std::string trace = source.Trace();
    EXPECT_NE(trace.find("enable 1\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("endxfer\ndisable\n"), std::string::npos) << trace;
    ScangateEntry(TovikMessageClose, &b);
  }
}

TEST_F(ScangateLogic, CompliantSourceHidesItsInterfaceAfterTheFirstPage) {
  FakeSource &source = AddSource("name Quiet\nimage 8 2 1 8 1\nfeeder 1 1\n");
  // The record is set before Open, and Open must honour the value it finds there. The same kind of
  // source without this entry behaves as in SourceNotCompliantShowsItsInterfaceForEachPage.
  gRegistry["Software\\Orvane\\Tovik\\Twain\\Quiet\\Compliant"] = "1";
  TovikModuleBlock b = Block("Quiet");
  ScangateEntry(TovikMessageOpen, &b);
  ASSERT_EQ(+b.status, TovikStatusSuccess);
  EXPECT_EQ(+b.pluginFlavor, 0);
  EXPECT_EQ(ScanPage(b).size(), 16u);
  EXPECT_EQ(+b.pagePending, 1) << "the feeder holds paper";
  EXPECT_EQ(ScanPage(b).size(), 16u);
  std::string trace = source.Trace();
  EXPECT_NE(trace.find("set 0x100b one 6 0"), std::string::npos) << trace;
  // The first page: shown, then hidden; the second: never shown.
  EXPECT_NE(trace.find("enable 1\nreset\ndisable\nenable 0\nxfer"), std::string::npos) << trace;
  // The number after "enable" tells whether the interface is shown. On the second page the source
  // goes straight to "enable 0".
  EXPECT_NE(trace.find("endxfer\ndisable\nenable 0\nxfer"), std::string::npos) << trace;
  ScangateEntry(TovikMessageClose, &b);
}

TEST_F(ScangateLogic, EnumerationsAreReadWithinTheirBlock) {
  // "claim" sets the number of items the container says it has, while its block still holds just
  // the two listed.
  struct Case {
    const char *what, *script;
    int status;
  } cases[] = {
      {"pixel types claiming more items than they hold", "types enum 0 2\nclaim 100000\n", 6},
      {"pixel types claiming what they hold", "types enum 0 2\nclaim 2\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gSources.clear();
    gOpen.clear();
    AddSource(std::string("name S\n") + c.script);
    TovikModuleBlock b = Block("S");
    ScangateEntry(TovikMessageOpen, &b);
    EXPECT_EQ(+b.status, c.status);
    ScangateEntry(TovikMessageClose, &b);
  }
  // A flavour whose current index lies past its block counts as chocolate.
  gSources.clear();
  gOpen.clear();
  // The current index 60 is below the 64 items claimed but past the two really there, so a check
  // against the claim alone would let it through.
  FakeSource &source = AddSource("name S\nimage 16 2 0 1 1\nflavor enum 60 0 1\nclaim 64\n");
  TovikModuleBlock b = Block("S");
  ScangateEntry(TovikMessageOpen, &b);
  ASSERT_EQ(+b.status, TovikStatusSuccess);
  std::string rows = ScanPage(b);
  EXPECT_EQ(rows, std::string(source.Pixels().begin(), source.Pixels().end())) << "not inverted";
  ScangateEntry(TovikMessageClose, &b);
}

// The counterpart of the compliant source: the same picture and feeder, but no "Compliant" entry,
// so the second page is enabled with 1 again.
TEST_F(ScangateLogic, SourceNotCompliantShowsItsInterfaceForEachPage) {
  FakeSource &source = AddSource("name Loud\nimage 8 2 1 8 1\nfeeder 1 1\n");
  TovikModuleBlock b = Block("Loud", TovikSingleSidedStack);
  ScangateEntry(TovikMessageOpen, &b);
  ASSERT_EQ(+b.status, TovikStatusSuccess);
  EXPECT_EQ(+b.documentType, TovikSingleSidedStack);
  EXPECT_EQ(ScanPage(b).size(), 16u);
  EXPECT_EQ(+b.pagePending, 1);
  EXPECT_EQ(ScanPage(b).size(), 16u);
  EXPECT_EQ(+b.status, TovikStatusSuccess);
  std::string trace = source.Trace();
  EXPECT_NE(trace.find("endxfer\ndisable\nenable 1\nxfer"), std::string::npos) << trace;
  ScangateEntry(TovikMessageClose, &b);
}

TEST_F(ScangateLogic, ProtocolEdges) {
  AddSource("name S\n");
  TovikModuleBlock b = Block("S");
  // Without the caller's free procedure the module must refuse the message and leave no context
  // behind.
  b.free = nullptr;
  ScangateEntry(TovikMessageList, &b);
  EXPECT_EQ(+b.status, TovikStatusNotSupported);
  EXPECT_EQ(static_cast<void *>(b.context), nullptr);

  b = Block("S");
  ScangateEntry(0, &b);
  EXPECT_EQ(+b.status, TovikStatusNotSupported);
  ASSERT_NE(static_cast<void *>(b.context), nullptr) << "an unknown message keeps the context";
  // Runs on the context the unknown message left, then releases it. Configure below starts from a
  // fresh block and must release its context as well.
  ScangateEntry(TovikMessageInfo, &b);
  EXPECT_EQ(+b.pixelFlavor, 7);
  EXPECT_EQ(+b.documentFlavor, TovikSingleSidedPage);
  EXPECT_EQ(+b.pluginFlavor, 3);
  EXPECT_EQ(static_cast<void *>(b.context), nullptr);

  b = Block("S");
  ScangateEntry(TovikMessageConfigure, &b);
  EXPECT_EQ(+b.status, TovikStatusSuccess);
  EXPECT_EQ(static_cast<void *>(b.context), nullptr);
}

TEST_F(ScangateLogic, ManagerCodesAreExplainedInTheLog) {
  // A null text marks a code for which the function has no explanation, as for 0 and 5.
  const struct {
    TW_UINT16 code;
    const char *text;
  } cases[] = {{0, nullptr},
               {1, "Failure due to unknown causes"},
               {3, "No data source"},
               {5, nullptr},
               {6, "Unknown capability"},
               {11, "DG DAT MSG out of expected sequence"},
               {12, "IDS_DEFAULT"}};
  for (const auto &c : cases) {
    const char *text = ScangateConditionText(c.code);
    EXPECT_STREQ(text ? text : "(none)", c.text ? c.text : "(none)") << c.code;
  }
  // A source that refuses memory transfers: Open fails with the
  // condition's text in the log.
  AddSource("name S\nrefuse 0x103\n");
  TovikModuleBlock b = Block("S");
  ScangateEntry(TovikMessageOpen, &b);
  EXPECT_EQ(+b.status, TovikStatusDeviceFailure);
  // Switched only now, because the refusal above needs a manager that loads. The log is read after
  // both failures and must hold a line for each.
  gManagerMissing = true;
  b = Block("S");
  ScangateEntry(TovikMessageList, &b);
  EXPECT_EQ(+b.status, TovikStatusDeviceFailure);
  std::string log = FakeReadFile(gLogPath);
  EXPECT_NE(log.find("setting capability 0x103 failed"), std::string::npos) << log;
  EXPECT_NE(log.find("DCOpenDSM OpenFile failure"), std::string::npos) << log;
}

}  // namespace
