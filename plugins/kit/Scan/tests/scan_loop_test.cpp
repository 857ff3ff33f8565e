// The scan loop as its dialog meets it: Open's answer, the Scan calls and
// the acknowledged pages of each kind of scan, with the prompts answered
// as a user would, and the dialog's choices from its registry settings.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_kit.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "scan_loop.h"

namespace {

// Records what the loop asks for; prompts take their answers in turn.
class Recorder : public ScanLoopActions {
 public:
  // Consumed from the front, one per prompt: in the traces 1 goes on, 2 turns the stack and 4 is
  // Done.
  std::vector<int> answers;
  std::string trace;

  void PostScanStep(bool flip) override { Add(flip ? "step flip" : "step"); }
  int Prompt(QSUns16 flags) override {
    // Once the planned answers run out each prompt gets Done. The extra prompt still lands in the
    // trace, so a loop that asks too often fails the comparison instead of running on.
    int answer = next_ < answers.size() ? answers[next_++] : ScanAnswerDone;
    // Flags stand before the sign and the answer after it, so "prompt 3>2" is a prompt with flags
    // 3 answered by 2.
    Add("prompt " + std::to_string(flags) + ">" + std::to_string(answer));
    return answer;
  }
  void ShowError(QSUns16 status, const char *) override { Add("error " + std::to_string(status)); }
  void ShowListFull(const char *file) override { Add(std::string("bogus ") + file); }
  void Finish(bool make, bool reorder) override {
    // The first digit is make and the second reorder: "finish 11" builds the pages and undoes the
    // turned stack, "finish 10" builds them as scanned, "finish 00" builds nothing.
    Add(std::string("finish ") + (make ? "1" : "0") + (reorder ? "1" : "0"));
  }
  // Log text stays out of the trace, so its wording can change without breaking the cases.
  void Log(const char *) override {}

 private:
  // Joins everything into one string, so a single comparison checks the order of the calls as well
  // as their arguments.
  void Add(const std::string &s) { trace += (trace.empty() ? "" : "; ") + s; }
  size_t next_ = 0;
};

// The record starts zeroed and at most sizeof - 1 characters are copied, so the name always ends
// in a NUL. A name too long for the field is cut silently.
TovikAckRecord Ack(QSUns16 status, QSUns16 pending, const std::string &file) {
  TovikAckRecord r{};
  r.status = status;
  r.pending = pending;
  std::strncpy(r.file, file.c_str(), sizeof r.file - 1);
  return r;
}

std::vector<std::string> Files(const ScanLoop &loop) {
  std::vector<std::string> out;
  const char *p = loop.Files();
  // Each step skips a path and its NUL, and the walk ends at the empty string after the last one.
  // A null list gives an empty vector.
  if (p)
    for (; *p; p += std::strlen(p) + 1) out.push_back(p);
  return out;
}

// Events: "open S T" (Open's status and answered type), "scan S", "ack S P
// FILE" (FILE may be empty).
void Feed(ScanLoop &loop, const std::vector<std::string> &events) {
  for (const std::string &e : events) {
    std::istringstream in(e);
    std::string what;
    int status = 0, value = 0;
    // Stays empty when the event names no file, as in "ack 8 0". Reading stops at white space, so
    // the names in events cannot contain blanks.
    std::string file;
    in >> what >> status;
    if (what == "open") {
      in >> value;
      loop.Opened(static_cast<QSUns16>(status), static_cast<QSUns16>(value), "");
    } else if (what == "scan") {
      loop.Scanned(static_cast<QSUns16>(status), "");
    } else {
      in >> value >> file;
      loop.Acknowledged(Ack(static_cast<QSUns16>(status), static_cast<QSUns16>(value), file));
    }
  }
}

TEST(ScanLoop, EachKindOfScanPromptsAndFinishesAsTheUserAnswers) {
  struct Case {
    const char *what;
    // The type given to Reset. The type answered in the "open" event may differ, and that decides
    // the flow: 8 answered by 1 is simulated and prompts with 3 until the flip, 8 answered by 8 is
    // native and prompts with 5.
    QSUns16 type;
    std::vector<std::string> events;
    std::vector<int> answers;
    // A trace without "finish" means the loop is still waiting for a scan. The two jam cases
    // differ in this: the second jam in a row finishes without another error, but a page in
    // between makes the next jam be shown again and scanning go on.
    const char *trace;
    // The files in the order they were acknowledged. Even a turned stack is kept as F1, F2, B2,
    // B1; only the second digit of "finish" asks for reordering.
    std::vector<std::string> files;
  } const cases[] = {
      {"a single page", 1, {"open 0 1", "scan 0", "ack 0 0 P1"}, {}, "step; finish 10", {"P1"}},
      {"a stack of three, Done after the third",
       4,
       {"open 0 4", "scan 0", "ack 0 0 P1", "scan 0", "ack 0 0 P2", "scan 0", "ack 0 0 P3"},
       {1, 1, 4},
       "step; prompt 5>1; step; prompt 5>1; step; prompt 5>4; finish 10",
       {"P1", "P2", "P3"}},
      {"simulated duplex stack F1, F2, flip, B2, B1",
       8,
       {"open 0 1", "scan 0", "ack 0 0 F1", "scan 0", "ack 0 0 F2", "scan 0", "ack 0 0 B2", "scan 0", "ack 0 0 B1"},
       {1, 2, 1},
       "step; prompt 3>1; step; prompt 3>2; step flip; prompt 5>1; step; finish 11",
       {"F1", "F2", "B2", "B1"}},
      {"simulated duplex stack ended by Done after the flip",
       8,
       {"open 0 1", "scan 0", "ack 0 0 F1", "scan 0", "ack 0 0 F2", "scan 0", "ack 0 0 B2"},
       {1, 2, 4},
       "step; prompt 3>1; step; prompt 3>2; step flip; prompt 5>4; finish 11",
       {"F1", "F2", "B2"}},
      {"native duplex stack never offers Flip",
       8,
       {"open 0 8", "scan 0", "ack 0 0 F1", "scan 0", "ack 0 0 B1", "scan 0", "ack 8 0"},
       {1, 1, 4},
       "step; prompt 5>1; step; prompt 5>1; step; prompt 5>4; finish 10",
       {"F1", "B1"}},
      {"simulated duplex page: one prompt, the back scanned flipped",
       2,
       {"open 0 1", "scan 0", "ack 0 0 F", "scan 0", "ack 0 0 B"},
       {1},
       "step; prompt 1>1; step flip; finish 10",
       {"F", "B"}},
      {"native duplex page finishes at once", 2, {"open 0 2", "scan 0", "ack 0 0 F"}, {}, "step; finish 10", {"F"}},
      {"a pending acknowledgement with status 0 waits, with status 1 scans on",
       4,
       {"open 0 4", "scan 1", "ack 0 1 P1", "ack 1 1 P2", "scan 0", "ack 0 0 P3"},
       {4},
       "step; step; prompt 5>4; finish 10",
       {"P1", "P2", "P3"}},
      {"two jams in a row end without pages",
       1,
       {"open 0 1", "scan 0", "ack 7 0", "scan 0", "ack 7 0"},
       {},
       "step; error 7; step; finish 00",
       {}},
      {"a jam, a page, a jam shows the jam twice",
       4,
       {"open 0 4", "scan 0", "ack 7 0", "scan 0", "ack 0 0 P1", "scan 0", "ack 7 0"},
       {1},
       "step; error 7; step; prompt 5>1; step; error 7; step",
       {"P1"}},
      {"an empty feeder in a simulated stack offers Flip, then Done",
       8,
       {"open 0 1", "scan 0", "ack 0 0 F1", "scan 0", "ack 8 0", "scan 0", "ack 8 0"},
       {1, 2, 4},
       "step; prompt 3>1; step; prompt 3>2; step flip; prompt 5>4; finish 10",
       {"F1"}},
      {"cancel builds what was scanned",
       4,
       {"open 0 4", "scan 0", "ack 0 0 P1", "scan 0", "ack 2 0"},
       {1},
       "step; prompt 5>1; step; finish 10",
       {"P1"}},
      {"Esc during a Scan call keeps the pages before it",
       4,
       {"open 0 4", "scan 0", "ack 0 0 P1", "scan 2"},
       {1},
       "step; prompt 5>1; step; finish 10",
       {"P1"}},
      {"Open fails", 1, {"open 5 0"}, {}, "error 5; finish 00", {}},
      {"a Scan call fails", 1, {"open 0 1", "scan 6"}, {}, "step; error 6; finish 00", {}},
      {"another status in an acknowledgement",
       1,
       {"open 0 1", "scan 0", "ack 9 0"},
       {},
       "step; error 9; finish 00",
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Recorder actions;
    actions.answers = c.answers;
    ScanLoop loop(actions);
    loop.Reset(c.type);
    Feed(loop, c.events);
    EXPECT_EQ(actions.trace, c.trace);
    EXPECT_EQ(Files(loop), c.files);
    // The list is null in cases that took no page, so it may only be indexed after this check.
    if (loop.Files()) {
      EXPECT_EQ(loop.Files()[loop.FilesUsed()], 0) << "ended by two NULs";
    }
  }
}

TEST(ScanLoop, ListGrowsPastItsFirstCapacityAndStaysDoubleNul) {
  Recorder actions;
  // One answer per page; without them the recorder would say Done at the first prompt.
  actions.answers.assign(40, ScanAnswerOk);
  ScanLoop loop(actions);
  loop.Reset(TovikSingleSidedStack);
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    // The index keeps the names distinct after the letters repeat at 26. Each path takes 88 or 89
    // bytes with its NUL, 3550 for all forty, well past the 1000 checked below.
    expected.push_back("C:\\Users\\someone\\Temp\\" + std::string(60, 'a' + i % 26) + std::to_string(i) + ".pdf");
    loop.Acknowledged(Ack(0, 0, expected.back()));
  }
  EXPECT_EQ(Files(loop), expected);
  ASSERT_GT(loop.FilesUsed(), 1000);
  // FilesUsed counts the last path's own NUL, so that one is at FilesUsed - 1 and the NUL that
  // ends the list is at FilesUsed.
  EXPECT_EQ(loop.Files()[loop.FilesUsed() - 1], 0);
  EXPECT_EQ(loop.Files()[loop.FilesUsed()], 0);
  EXPECT_EQ(actions.trace.find("bogus"), std::string::npos);

  // A path that fills its whole field still ends.
  TovikAckRecord full = Ack(0, 0, "");
  // Leaves no NUL anywhere in the field, so the loop has to stop at the field's size and add the
  // NUL itself.
  std::memset(full.file, 'z', sizeof full.file);
  loop.Acknowledged(full);
  EXPECT_EQ(Files(loop).back(), std::string(sizeof full.file, 'z'));
}

TEST(ScanLoop, ListThatWouldPassSixteenBitsStopsGrowingAndKeepsWhatItHolds) {
  char *buffer = nullptr;
  QSUns16 capacity = 0;
  // The capacity is a QSUns16 and cannot pass 65535. A request for 64000 is given 65000, and one
  // byte beyond that is refused below.
  ASSERT_TRUE(CheckStringAlloc(&buffer, &capacity, 64000));
  EXPECT_EQ(capacity, 65000);
  std::memcpy(buffer, "kept", 5);
  // Growth may move the buffer, so the pointer is kept to show that a refused request leaves
  // address, capacity and contents as they were.
  char *const before = buffer;
  EXPECT_FALSE(CheckStringAlloc(&buffer, &capacity, 65000 + 1));
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(capacity, 65000);
  EXPECT_STREQ(buffer, "kept");
  PlugInFree(buffer);
}

// When the list cannot take one more path, the pages collected so far stay
// (to be built and their files deleted) and only the new page is dropped.
TEST(ScanLoop, AFullListDropsOnlyTheNewPage) {
  Recorder actions;
  actions.answers.assign(200, ScanAnswerOk);
  ScanLoop loop(actions);
  loop.Reset(TovikSingleSidedStack);
  std::vector<std::string> kept;
  const std::string long_name(500, 'p');
  // Paths take 502 to 504 bytes with their NUL, so a list of at most 65000 bytes fills after about
  // 129 pages. The limit of 200 only keeps the test from running forever if it never does.
  for (int i = 0; actions.trace.find("bogus") == std::string::npos && i < 200; ++i) {
    const std::string file = long_name + std::to_string(i);
    loop.Acknowledged(Ack(0, 0, file));
    // The refused page is not recorded, so kept.size() is also the number in the dropped file's
    // name.
    if (actions.trace.find("bogus") == std::string::npos) kept.push_back(file);
  }
  ASSERT_NE(actions.trace.find("bogus"), std::string::npos) << "the list never filled";
  ASSERT_GT(kept.size(), 100u);
  // The dropped page's file is named for deletion, and the loop goes on.
  const std::string dropped = "bogus " + long_name + std::to_string(kept.size());
  const size_t at = actions.trace.find(dropped);
  ASSERT_NE(at, std::string::npos);
  // Compared up to the end of the trace: after the dropped page come the usual prompt and next
  // scan, with no error and no finish.
  EXPECT_EQ(actions.trace.substr(at + dropped.size()), "; prompt 5>1; step");
  EXPECT_EQ(Files(loop), kept);
  EXPECT_EQ(loop.Files()[loop.FilesUsed()], 0);
}

// The list's growth is logged.
TEST(ScanLoop, GrowingTheListIsLogged) {
  qstest::TempFolder folder("scanlooplog");
  const std::string path = folder.Path("orvane.log");
  PlugInKitSystem sys = PlugInKitDefaultSystem();
  // Every profile number reads as 9, which turns logging on whatever switch is asked for.
  sys.getProfileInt = [](const char *, const char *, int) { return 9; };
  sys.logPath = path.c_str();
  PlugInKitSetSystem(&sys);
  // Forgets switches read earlier, so that the 9 above is seen. The same call after the system is
  // put back keeps it from reaching later tests.
  PlugInKitForgetLogSwitches();
  char *buffer = nullptr;
  QSUns16 capacity = 0;
  EXPECT_TRUE(CheckStringAlloc(&buffer, &capacity, 20));
  // Fits the capacity the first call obtained, so it succeeds without growing.
  EXPECT_TRUE(CheckStringAlloc(&buffer, &capacity, 30));
  PlugInFree(buffer);
  PlugInKitSetSystem(nullptr);
  PlugInKitForgetLogSwitches();
  const std::string log = qstest::ReadWholeFile(path);
  EXPECT_NE(log.find("CheckStringAlloc current=0 needed=20"), std::string::npos) << log;
  EXPECT_EQ(log.find("needed=30"), std::string::npos) << "no growth, no line";
  size_t entries = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string entry = "    CheckStringAlloc";
    // Counts lines that end in the bare indented name. The growth line has numbers after the name
    // and is not counted, so the two entries are one per call.
    if (line.size() >= entry.size() && line.compare(line.size() - entry.size(), entry.size(), entry) == 0) ++entries;
  }
  EXPECT_EQ(entries, 2u) << log;
}

TEST(ScanLoop, OnlyAcknowledgementsHandedOutAreTaken) {
  auto *a = static_cast<TovikAckRecord *>(PlugInAlloc(sizeof(TovikAckRecord)));
  auto *b = static_cast<TovikAckRecord *>(PlugInAlloc(sizeof(TovikAckRecord)));
  ScanAckHandOut(a);
  ScanAckHandOut(b);
  // Has the right type but was never handed out, so only its address can give it away.
  TovikAckRecord foreign{};
  EXPECT_FALSE(ScanAckTake(&foreign));
  // An address that cannot be read: the check has to compare pointers without looking into the
  // record.
  EXPECT_FALSE(ScanAckTake(reinterpret_cast<const void *>(0x1000)));
  EXPECT_FALSE(ScanAckTake(nullptr));
  EXPECT_TRUE(ScanAckTake(a));
  EXPECT_FALSE(ScanAckTake(a)) << "a record is taken once";
  // Taking a record passes it to the caller, who must free it.
  PlugInFree(a);
  ScanAckFreeAll();  // b was never taken: freed here (the sanitizer sees a leak otherwise)
  EXPECT_FALSE(ScanAckTake(b));
}

TEST(ScanLoop, ReorderUndoesTheTurnedStack) {
  const auto order = [](QSUns32 count) {
    // Adding 1 turns source indexes into page numbers. Sources alternate between the front and the
    // end of the list, so F1, F2, B2, B1 comes out as F1, B1, F2, B2; with five files the middle
    // one comes last.
    std::vector<QSUns32> o;
    for (QSUns32 i = 0; i < count; ++i) o.push_back(ScanSourceIndex(i, count, true) + 1);
    return o;
  };
  EXPECT_EQ(order(4), (std::vector<QSUns32>{1, 4, 2, 3}));
  EXPECT_EQ(order(5), (std::vector<QSUns32>{1, 5, 2, 4, 3}));
  EXPECT_EQ(ScanSourceIndex(3, 4, false), 3u);
}

// The dialog's registry settings through the kit's registry.
std::map<std::string, std::string> gRegistry;
bool FakeGet(const char *key, char *buffer, QSInt32 size) {
  auto it = gRegistry.find(key);
  if (it == gRegistry.end()) return false;
  // Cuts a value that is too long and still ends it with a NUL.
  std::snprintf(buffer, static_cast<size_t>(size), "%s", it->second.c_str());
  return true;
}

TEST(ScanLoop, SupportSettingDisablesTheDoubleSidedButtons) {
  PlugInKitSystem sys = PlugInKitDefaultSystem();
  sys.regGet = FakeGet;
  PlugInKitSetSystem(&sys);
  struct Case {
    const char *support, *type;
    // Support is a sum of types: 5 is 1 + 4 and leaves 1005 and 1006 enabled, 4 leaves only 1006.
    // A first number of 0 restricts nothing.
    bool enabled[4];  // 1005 .. 1008
    // A stored type that is not supported falls back to 1, as 8 does under support 5. So does 3,
    // which is no single type, even with every button enabled.
    QSUns16 start;
    // Numbers missing from the text read as 0, so "4,1" gives 4, 1, 0.
    ScanFlavors flavors;
  } const cases[] = {
      {"5", "8", {true, true, false, false}, 1, {5, 0, 0}},   {"15,7,3", "8", {true, true, true, true}, 8, {15, 7, 3}},
      {"0,0,0", "2", {true, true, true, true}, 2, {0, 0, 0}}, {"4,1", "4", {false, true, false, false}, 4, {4, 1, 0}},
      {"", "3", {true, true, true, true}, 1, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.support);
    // Full keys, as the kit puts them together from product, section and name. If they did not
    // match, the defaults would be read and the "5" case would fail.
    gRegistry = {{"Software\\Orvane\\Quillon\\Scan\\1.0\\Support", c.support},
                 {"Software\\Orvane\\Quillon\\Scan\\1.0\\Type", c.type}};
    char text[101];
    PlugInRegGetString(kScanProduct, kScanSection, "1.0\\Support", "0,0,0", text, 100);
    ScanFlavors f;
    ScanParseSupport(text, &f);
    EXPECT_EQ(f.documentFlavor, c.flavors.documentFlavor);
    EXPECT_EQ(f.pixelFlavor, c.flavors.pixelFlavor);
    EXPECT_EQ(f.pluginFlavor, c.flavors.pluginFlavor);
    for (int b = 0; b < 4; ++b) EXPECT_EQ(ScanTypeEnabled(f.documentFlavor, 1005 + b), c.enabled[b]) << 1005 + b;
    EXPECT_EQ(ScanStartType(PlugInRegGetInt(kScanProduct, kScanSection, "1.0\\Type", 1), f.documentFlavor), c.start);
  }
  // The kit was given the address of a local, so it must let go before the test returns.
  PlugInKitSetSystem(nullptr);
}

TEST(ScanLoop, ErrorStringsAndLanguageNumbers) {
  // Status and string numbers do not run in step: 6 gives 7 and 7 gives 6, while 15 and 40 stay as
  // they are.
  const std::pair<QSUns16, QSInt32> strings[] = {{5, 5},  {6, 7},  {7, 6},   {8, 8},  {9, 1},   {10, 3},
                                                 {11, 4}, {12, 9}, {13, 10}, {14, 2}, {15, 15}, {40, 40}};
  for (const auto &[status, id] : strings) EXPECT_EQ(ScanErrorStringId(status), id) << status;
  // Case does not matter but the whole code does: "deu" is 3, while "de" gets 0, the same number
  // as ENU.
  const std::pair<const char *, QSUns16> languages[] = {{"DEU", 3}, {"deu", 3}, {"ENU", 0}, {"ESP", 2},
                                                        {"Fra", 1}, {"de", 0},  {"", 0}};
  for (const auto &[code, number] : languages) EXPECT_EQ(ScanLanguageNumber(code), number) << code;
}

}  // namespace
