// The device-module protocol and the acquisition library's stand-in, with
// testgate (loaded by full path) scanning pages made from a real picture.
// Natively the stand-in is linked in; under Wine tovik32.dll is loaded by
// full path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_kit.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "tovik32.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#ifdef _WIN32
// Under Wine the drive Z: stands by default for the root of the Unix file system, so an absolute
// build path becomes a full Windows path.
const std::string kTestGate = std::string("Z:") + TESTGATE_PATH;
const std::string kPages = std::string("Z:") + TESTGATE_PAGES;
#else
const std::string kTestGate = TESTGATE_PATH;
const std::string kPages = TESTGATE_PAGES;
#endif

// The calling convention is part of each type: the addresses come from lookups by name, where the
// compiler cannot check them, and on 32-bit Windows a wrong convention upsets the stack.
typedef void(TOVIKCALL *UseScriptProc)(const char *path);
typedef QSBool(TOVIKCALL *UseModuleProc)(const char *path);
typedef char *(TOVIKCALL *ListProc)(TovikRequestBlock *);
typedef void(TOVIKCALL *CallProc)(TovikRequestBlock *);
typedef void(TOVIKCALL *ScanProc)(TovikRequestBlock *, QSInt32);

void *Symbol(const std::string &library, const char *name) {
#ifdef _WIN32
  HMODULE module = LoadLibraryA(library.c_str());
  return module ? reinterpret_cast<void *>(GetProcAddress(module, name)) : nullptr;
#else
  void *module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  return module ? dlsym(module, name) : nullptr;
#endif
}

// The stand-in's entries.
struct Tovik {
  // Library() fills these by position. configure, info, open and close share one type, so a
  // changed order would still compile and call the wrong entry.
  UseModuleProc useModule;
  ListProc list;
  CallProc configure, info, open;
  ScanProc scan;
  CallProc close;
};

// On Windows an entry that is not found comes back null, and calling it would crash; elsewhere the
// linker has already settled all seven.
Tovik Library() {
#ifdef _WIN32
  const std::string dll = std::string("Z:") + TOVIK32_PATH;
  return {reinterpret_cast<UseModuleProc>(Symbol(dll, "TovikUseModule")),
          reinterpret_cast<ListProc>(Symbol(dll, "TovikList")),
          reinterpret_cast<CallProc>(Symbol(dll, "TovikConfigure")),
          reinterpret_cast<CallProc>(Symbol(dll, "TovikInfo")),
          reinterpret_cast<CallProc>(Symbol(dll, "TovikOpen")),
          reinterpret_cast<ScanProc>(Symbol(dll, "TovikScan")),
          reinterpret_cast<CallProc>(Symbol(dll, "TovikClose"))};
#else
  return {TovikUseModule, TovikList, TovikConfigure, TovikInfo, TovikOpen, TovikScan, TovikClose};
#endif
}

// Allocations through the blocks' procedures, counted.
int gAllocated = 0, gFreed = 0;
// Just successful allocations count, as CountedFree passes over null in the same way; otherwise a
// failed allocation would leave the two totals uneven.
void *TOVIKCALL CountedAlloc(QSUns32 size) {
  void *p = PlugInAlloc(size);
  if (p) ++gAllocated;
  return p;
}
void TOVIKCALL CountedFree(void *p) {
  if (p) ++gFreed;
  PlugInFree(p);
}

// Gives each test fresh totals, the test module's two entries and a script folder, and compares
// the totals when the test ends. Tests must hand CountedFree whatever block they are given, or
// TearDown fails them.
class Acquisition : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests call entry_ and useScript_
  // without checking them.
  void SetUp() override {
    gAllocated = gFreed = 0;
    entry_ = reinterpret_cast<TovikEntryProc>(Symbol(kTestGate, "ENTRYPOINT"));
    useScript_ = reinterpret_cast<UseScriptProc>(Symbol(kTestGate, "TestGateUseScript"));
    ASSERT_NE(entry_, nullptr) << kTestGate;
    ASSERT_NE(useScript_, nullptr);
  }
  // Runs also after a test body has returned early at a failed ASSERT, so uneven totals may merely
  // follow from that first failure.
  void TearDown() override { EXPECT_EQ(gAllocated, gFreed) << "every block handed out is freed"; }

  // A script naming two devices and the pages given.
  void Script(const std::string &more) {
    // The two fixed devices come first, so "device" lines in more add further names to the list. A
    // test that needs a list of its own writes its script itself.
    std::string path = folder_.Write("script.txt", "device Flatbed A\ndevice Sheet feeder\n" + more);
    useScript_(path.c_str());
  }
  bool HavePages() {
    // One picture stands for the whole set. Tests that scan return at once when this answers
    // false.
    return qstest::Require(!qstest::ReadWholeFile(Page("flower.pgm")).empty(),
                           "the test scanner's pages (netpbm and LibreOffice's gallery picture)");
  }
  static std::string Page(const char *name) { return kPages + "/" + name; }

  qstest::TempFolder folder_{"tovik"};
  TovikEntryProc entry_ = nullptr;
  UseScriptProc useScript_ = nullptr;
};

TEST_F(Acquisition, ModuleWithoutAFreeProcedureAnswersFourAndMakesNoContext) {
  Script("");
  // Seven different messages, 0 among them, get the same refusal: it depends on the missing free
  // procedure and not on the message.
  for (QSUns32 message : {52u, 101u, 132u, 174u, 157u, 194u, 0u}) {
    SCOPED_TRACE(message);
    TovikModuleBlock block{};
    block.allocate = CountedAlloc;
    block.free = nullptr;
    entry_(message, &block);
    // The unary plus makes a plain value of the field. EXPECT_EQ takes its arguments by reference,
    // which a field of a packed block could not give.
    EXPECT_EQ(+block.status, TovikStatusNotSupported);
    EXPECT_EQ(static_cast<void *>(block.context), nullptr);
  }
  EXPECT_EQ(gAllocated, 0);
}

TEST_F(Acquisition, ModuleContextLivesForItsRun) {
  Script("");
  TovikModuleBlock block{};
  block.allocate = CountedAlloc;
  block.free = CountedFree;
  entry_(TovikMessageList, &block);
  EXPECT_EQ(+block.status, TovikStatusSuccess);
  EXPECT_EQ(static_cast<void *>(block.context), nullptr) << "List ends the run";
  ASSERT_NE(static_cast<void *>(block.data), nullptr);
  // The explicit lengths keep the NULs inside the strings. The names take 9 + 1 and 12 + 1 bytes
  // and the empty name 1, 24 in all; 26 are compared, so two more zero bytes must follow.
  EXPECT_EQ(std::string(static_cast<char *>(block.data), 26), std::string("Flatbed A\0Sheet feeder\0\0", 25) + '\0');
  // The list belongs to the caller, who frees it with the block's own procedure. The pointer is
  // cleared so that the next message does not carry a freed address.
  CountedFree(block.data);
  block.data = nullptr;
  entry_(TovikMessageClose, &block);
  EXPECT_EQ(+block.status, TovikStatusSuccess);
  EXPECT_EQ(static_cast<void *>(block.context), nullptr) << "Close ends the run";
  // A message the module does not know: 4, and the context stays.
  entry_(0, &block);
  // This message got a context although it was refused, so the caller still has to send Close,
  // which takes the context down again.
  EXPECT_EQ(+block.status, TovikStatusNotSupported);
  EXPECT_NE(static_cast<void *>(block.context), nullptr);
  entry_(TovikMessageClose, &block);
  EXPECT_EQ(static_cast<void *>(block.context), nullptr);
}

// What the callbacks saw during a run. files, pending and ackStatus grow together, one entry for
// each acknowledged page, so the same index means the same page.
struct Calls {
  std::vector<std::string> files;
  std::vector<int> pending;
  std::vector<int> ackStatus;
  std::vector<int> percents;
  int cancels = 0;
  int cancelAt = 0;  // the question that answers "cancel" (0: none)
};
// Its address is the context that the callbacks check. Tests start afresh by assigning Calls{},
// which empties the record and keeps the address.
Calls gCalls;

// The callback owns the record: it copies what it needs, the file name into a string, and then
// frees it. Without that free TearDown would find one block too many for each page.
void TOVIKCALL OnAck(void *context, TovikAckRecord *record) {
  EXPECT_EQ(context, &gCalls);
  gCalls.files.push_back(record->file);
  gCalls.pending.push_back(record->pending);
  gCalls.ackStatus.push_back(record->status);
  CountedFree(record);
}
void TOVIKCALL OnProgress(void *context, QSInt32 percent) {
  EXPECT_EQ(context, &gCalls);
  gCalls.percents.push_back(percent);
}
QSInt16 TOVIKCALL OnCancel(void *context) {
  EXPECT_EQ(context, &gCalls);
  // Counts first, so the questions are numbered from 1 and a cancelAt of 0 never matches. With
  // cancelAt 3 the third question alone answers 1.
  return ++gCalls.cancels == gCalls.cancelAt ? 1 : 0;
}

// Unnamed fields are zero and names too long for their field are cut. Assigning a new request to a
// used one also wipes its old status and error text, so the earlier run must be closed first.
TovikRequestBlock Request(const char *device) {
  TovikRequestBlock r{};
  r.context = &gCalls;
  r.allocate = CountedAlloc;
  r.free = CountedFree;
  r.acknowledge = OnAck;
  r.progress = OnProgress;
  r.cancel = OnCancel;
  r.pixelFlavor = 7;
  r.documentType = TovikSingleSidedStack;
  std::snprintf(r.product, sizeof r.product, "%s", "quiltess32 tests");
  std::snprintf(r.device, sizeof r.device, "%s", device);
  return r;
}

#ifndef _WIN32
// What pdfimages reports of a file's one image: "width height color bpc".
std::string ImageOf(const std::string &path) {
  // The list begins with two heading lines, so the third line is the first image. A total other
  // than three means no image or several; the tool's whole output is then returned and shows up in
  // the failed comparison.
  std::string out = qstest::CommandOutput("pdfimages -list " + qstest::ShellQuote(path));
  std::istringstream lines(out);
  std::string line, result;
  int n = 0;
  while (std::getline(lines, line))
    if (++n == 3) {
      std::istringstream w(line);
      std::string page, num, type, width, height, color, comp, bpc;
      w >> page >> num >> type >> width >> height >> color >> comp >> bpc;
      result = width + " " + height + " " + color + " " + bpc;
    }
  return n == 3 ? result : "pdfimages: " + out;
}

// Whether the image pdfimages takes out of the page holds the very pixels
// of the picture scanned.
bool SamePixels(const std::string &pdf, const std::string &picture, const std::string &folder) {
  // Files left by an earlier page are removed first, since the pattern takes any of pbm, pgm and
  // ppm. Both sides then pass through ppmtoppm, so gray, bilevel and indexed images are compared
  // in one format. An empty result is refused, as two failed commands would otherwise count as
  // equal.
  std::string prefix = folder + "/extracted";
  std::string drawn = qstest::CommandOutput("rm -f " + prefix + "-*; pdfimages " + qstest::ShellQuote(pdf) + " " +
                                            prefix + " && cat " + prefix + "-000.p?m | ppmtoppm");
  std::string scanned = qstest::CommandOutput("ppmtoppm < " + qstest::ShellQuote(picture));
  return !scanned.empty() && drawn == scanned;
}
#endif

TEST_F(Acquisition, SimplexDeviceAnswersSingleSidedAndPendsNothing) {
  if (!HavePages()) return;
  Tovik t = Library();
  ASSERT_TRUE(t.useModule(kTestGate.c_str()));
  Script("simplex\ndevice A\npage " + Page("flower.pgm") + "\npage " + Page("flower.pbm") + "\n");
  const QSUns16 asked[] = {TovikDoubleSidedStack, TovikDoubleSidedPage, TovikSingleSidedStack};
  // Just the sides change: a stack stays a stack, a page stays a page, and a single-sided request
  // comes back as it was.
  const QSUns16 answered[] = {TovikSingleSidedStack, TovikSingleSidedPage, TovikSingleSidedStack};
  // The script is set once, yet every pass scans both of its pages, so a new run starts again at
  // the first page.
  for (int i = 0; i < 3; ++i) {
    gCalls = Calls{};
    TovikRequestBlock r = Request("A");
    r.documentType = asked[i];
    t.open(&r);
    ASSERT_EQ(+r.status, TovikStatusSuccess) << r.error;
    EXPECT_EQ(+r.documentType, answered[i]);
    t.scan(&r, 0);
    EXPECT_EQ(+r.status, TovikStatusSuccess);
    t.scan(&r, 1);
    EXPECT_EQ(+r.status, TovikStatusSuccess);
    t.close(&r);
    // The first page reports 0 although a second one waits in the script: on this device each page
    // takes a new scan call without being announced.
    EXPECT_EQ(gCalls.pending, (std::vector<int>{0, 0}));
    EXPECT_EQ(gCalls.ackStatus, (std::vector<int>{0, 0}));
    for (const std::string &f : gCalls.files) std::remove(f.c_str());
  }
}

TEST_F(Acquisition, ScannedPagesBecomeOnePagePdfFiles) {
  if (!HavePages()) return;
  Tovik t = Library();
  ASSERT_NE(t.useModule, nullptr);
  ASSERT_TRUE(t.useModule(kTestGate.c_str()));
  Script("band 16\npage " + Page("flower.ppm") + "\npage " + Page("flower.pgm") + "\npage " + Page("flower.pbm") +
         "\npage " + Page("flower.pgm") + " indexed\n");
  gCalls = Calls{};
  TovikRequestBlock r = Request("Sheet feeder");
  char *list = t.list(&r);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::string(list, 25), std::string("Flatbed A\0Sheet feeder\0\0", 25));
  CountedFree(list);
  t.info(&r);
  EXPECT_EQ(+r.status, TovikStatusSuccess);
  EXPECT_EQ(+r.documentFlavor, 5);
  t.open(&r);
  ASSERT_EQ(+r.status, TovikStatusSuccess) << r.error;
  std::vector<int> statuses;
  // The loop makes all four calls whatever the status, so a wrong answer shows up in the
  // comparison below with its place in the order.
  for (int page = 0; page < 4; ++page) {
    t.scan(&r, 1);
    statuses.push_back(r.status);
  }
  t.close(&r);
  EXPECT_EQ(+r.status, TovikStatusSuccess);
  EXPECT_EQ(statuses, (std::vector<int>{1, 1, 1, 0}));
  ASSERT_EQ(gCalls.files.size(), 4u);
  EXPECT_EQ(gCalls.pending, (std::vector<int>{1, 1, 1, 0}));
  EXPECT_EQ(gCalls.ackStatus, (std::vector<int>{1, 1, 1, 0})) << "a pending page is acknowledged with status 1";
  // 75 rows in bands of 16: five steps and the end of the page each.
  EXPECT_EQ(gCalls.cancels, 4 * 6);
  // Rows done after each band are 16, 32, 48, 64 and 75, the last band having just 11. As whole
  // percents of 75, rounded down, that gives 21, 42, 64, 85 and 100; 16 * 100 / 75 is 21.3.
  std::vector<int> onePage = {21, 42, 64, 85, 100};
  std::vector<int> all;
  for (int i = 0; i < 4; ++i) all.insert(all.end(), onePage.begin(), onePage.end());
  EXPECT_EQ(gCalls.percents, all);
  const char *const pictures[] = {"flower.ppm", "flower.pgm", "flower.pbm", "flower.pgm"};
  // The second and the fourth page come from the same picture; the word "indexed" in the script
  // makes the last one arrive with a palette.
  const char *const images[] = {"100 75 rgb 8", "100 75 gray 8", "100 75 gray 1", "100 75 index 8"};
  for (size_t i = 0; i < gCalls.files.size(); ++i) {
    const std::string &file = gCalls.files[i];
    SCOPED_TRACE(file);
    std::string bytes = qstest::ReadWholeFile(file);
    // Searching backwards from position 0 can match at the very start and nowhere else.
    EXPECT_EQ(bytes.rfind("%PDF-1.4\n", 0), 0u);
    EXPECT_NE(bytes.find("/Width 100 /Height 75"), std::string::npos);
    // At 100 dpi, 100 by 75 pixels are 1 by 0.75 inch, which at 72 points to the inch is 72 by 54.
    EXPECT_NE(bytes.find("/MediaBox [0 0 72.0000 54.0000]"), std::string::npos) << "100 dpi";
#ifndef _WIN32
    EXPECT_TRUE(qstest::QpdfAccepts(file));
    if (qstest::RequireTool("pdfimages")) {
      EXPECT_EQ(ImageOf(file), images[i]);
    }
    if (qstest::RequireTool("pdfimages") && qstest::RequireTool("ppmtoppm")) {
      EXPECT_TRUE(SamePixels(file, Page(pictures[i]), folder_.dir()));
    }
#else
    (void)images;
    (void)pictures;
#endif
    // The library writes its pages outside the test's own folder, so they have to be removed one
    // by one.
    std::remove(file.c_str());
  }
}

TEST_F(Acquisition, CancelAndRefusals) {
  if (!HavePages()) return;
  Tovik t = Library();
  ASSERT_TRUE(t.useModule(kTestGate.c_str()));
  Script("band 20\npage " + Page("flower.pgm") + "\n");
  gCalls = Calls{};
  gCalls.cancelAt = 3;
  TovikRequestBlock r = Request("Flatbed A");
  t.open(&r);
  ASSERT_EQ(+r.status, TovikStatusSuccess);
  t.scan(&r, 1);
  EXPECT_EQ(+r.status, TovikStatusCancelled);
  EXPECT_TRUE(gCalls.files.empty());
  // The question comes before the progress report in each step: the first two bands were reported,
  // the third question stopped the scan, and no file was acknowledged.
  EXPECT_EQ(gCalls.percents.size(), 2u);
  // A cancelled scan leaves the run open, and so does a refused open further down; each request is
  // closed before it is replaced.
  t.close(&r);
  // No such device.
  r = Request("Drum scanner");
  t.open(&r);
  EXPECT_EQ(+r.status, TovikStatusNoDevice);
  t.close(&r);
  // A scan step after the pages ran out.
  Script("");
  // gCalls is not reset here. Its count has already reached 3, so no later question can answer
  // "cancel" again.
  r = Request("Flatbed A");
  t.open(&r);
  t.scan(&r, 1);
  EXPECT_EQ(+r.status, TovikStatusNoPage);
  t.close(&r);
  EXPECT_TRUE(gCalls.files.empty());
}

TEST_F(Acquisition, DeviceListsAreReadOnlyWithinTheirLength) {
  Tovik t = Library();
  ASSERT_TRUE(t.useModule(kTestGate.c_str()));
  // A list that outgrows its first 1000 bytes keeps every name.
  std::string script, expected;
  // A name with its NUL takes 34 bytes for the ten one-digit numbers and 35 for the other fifty:
  // 2090 bytes, and 2091 with the end of the list. That is past twice the first size.
  for (int i = 0; i < 60; ++i) {
    std::string name = "Scanner number " + std::to_string(i) + " of the long list";
    script += "device " + name + "\n";
    // Added as a character the NUL is kept; as a string literal "\0" it would add nothing.
    expected += name + '\0';
  }
  std::string path = folder_.Write("many.txt", script);
  useScript_(path.c_str());
  TovikRequestBlock r = Request("");
  char *list = t.list(&r);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::string(list, expected.size() + 1), expected + '\0');
  CountedFree(list);
  // A list without its end is refused and freed, not read past its end.
  Script("unterminated-list\n");
  // The refused list never reaches the test, so the library must free it; the totals in TearDown
  // show whether it did.
  list = t.list(&r);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(+r.status, TovikStatusDeviceFailure);
  // Only a module loaded by full path is driven.
  EXPECT_FALSE(t.useModule("testgate.so"));
  EXPECT_EQ(t.list(&r), nullptr);
  EXPECT_EQ(+r.status, TovikStatusNoDevice);
}

}  // namespace

#ifdef _WIN32
namespace {

BOOL CALLBACK NoteName(HMODULE, LPCSTR, LPSTR name, LONG_PTR seen) {
  // A resource with a number for its name is passed as that number in place of an address, so the
  // value is noted without being read as text. Returning TRUE keeps the search going, so that a
  // second resource would be noticed.
  reinterpret_cast<std::vector<ULONG_PTR> *>(seen)->push_back(reinterpret_cast<ULONG_PTR>(name));
  return TRUE;
}

// The library's settings: which modules are installed.
bool ModulesKeyExists() {
  HKEY key;
  // A key that cannot be opened for reading counts as absent, whatever the reason.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane\\Tovik\\Modules", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// A folder of two device modules (copies of testgate, each listing its own
// devices and one they share) and a file that is no module, installed in
// the library's settings: a device goes to the module that lists it, also
// in a run that did not list first; removing the folder's modules empties
// the settings.
TEST_F(Acquisition, InstalledModulesServeTheirOwnDevices) {
  if (!HavePages()) return;
  const std::string tovik = std::string("Z:") + TOVIK32_PATH;
  HMODULE library = LoadLibraryA(tovik.c_str());
  ASSERT_NE(library, nullptr);
  auto install = reinterpret_cast<QSBool(TOVIKCALL *)(const char *, QSBool)>(
      reinterpret_cast<void *>(GetProcAddress(library, "TovikRegisterModules")));
  ASSERT_NE(install, nullptr);
  qstest::TempFolder installed("tovikmodules");
  const std::string flat = installed.Path("flatgate.dll"), feeder = installed.Path("feedgate.dll");
  // Copies under two paths are two separate modules to Windows, each with its own variables, so
  // each can follow its own script.
  ASSERT_TRUE(CopyFileA(kTestGate.c_str(), flat.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(kTestGate.c_str(), feeder.c_str(), FALSE));
  // It has the ending of a module but not the resource, so installing the folder must pass over
  // it.
  installed.Write("notes.dll", "no module");
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane\\Tovik\\Modules");  // what a broken run left
  ASSERT_TRUE(install(installed.dir().c_str(), true));

  // Both are loaded here first and held to the end of the test. The library then gets these same
  // modules, with their scripts set, even after it has let go of its own.
  HMODULE flatModule = LoadLibraryA(flat.c_str()), feederModule = LoadLibraryA(feeder.c_str());
  ASSERT_TRUE(flatModule && feederModule);
  const auto script = [&](HMODULE module, const char *name, const std::string &text) {
    auto use = reinterpret_cast<UseScriptProc>(reinterpret_cast<void *>(GetProcAddress(module, "TestGateUseScript")));
    // A failed ASSERT leaves just this lambda; the test itself goes on.
    ASSERT_NE(use, nullptr);
    use(folder_.Write(name, text).c_str());
  };
  script(flatModule, "flat.txt", "device Flatbed\ndevice Shared\npage " + Page("flower.pgm") + "\n");
  script(feederModule, "feeder.txt", "device Feeder\ndevice Shared\nsimplex\npage " + Page("flower.pbm") + "\n");

  Tovik t = Library();
  t.useModule("");  // the installed modules, read anew
  gCalls = Calls{};
  TovikRequestBlock r = Request("");
  char *list = t.list(&r);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(+r.status, TovikStatusSuccess);
  std::vector<std::string> names;
  for (const char *name = list; *name; name += std::strlen(name) + 1) names.push_back(name);
  CountedFree(list);
  // Sorted because the order in which the modules are asked is not part of what is tested.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Feeder", "Flatbed", "Shared"})) << "each device once";

  const struct {
    const char *device;
    bool bilevel;  // the feeder's page
  } cases[] = {{"Feeder", true}, {"Flatbed", false}};
  for (const auto &c : cases) {
    const char *device = c.device;
    SCOPED_TRACE(device);
    // open has to find the device's module by itself here, as no list call comes before it.
    t.useModule("");  // as a new server process: nothing listed yet
    gCalls = Calls{};
    r = Request(device);
    r.documentType = TovikSingleSidedPage;
    t.open(&r);
    ASSERT_EQ(+r.status, TovikStatusSuccess) << r.error;
    t.scan(&r, 1);
    EXPECT_EQ(+r.status, TovikStatusSuccess) << r.error;
    t.close(&r);
    ASSERT_EQ(gCalls.files.size(), 1u);
    const std::string bytes = qstest::ReadWholeFile(gCalls.files[0]);
    // The space after the 1 keeps a longer number, such as 16, from matching. The feeder's page is
    // bilevel and the flatbed's is gray, so the depth tells which module did the scan.
    const bool bilevel = bytes.find("/BitsPerComponent 1 ") != std::string::npos;
    EXPECT_EQ(bilevel, c.bilevel);
    std::remove(gCalls.files[0].c_str());
  }
  r = Request("Nobody");
  t.info(&r);
  EXPECT_EQ(+r.status, TovikStatusNoDevice);

  // The library lets go first, then the test. Windows does not delete the file of a loaded DLL, so
  // the copies must be unloaded before their folder can go.
  t.useModule("");
  FreeLibrary(flatModule);
  FreeLibrary(feederModule);
  EXPECT_TRUE(install(installed.dir().c_str(), false));
  EXPECT_FALSE(ModulesKeyExists()) << "no module is left installed";
  r = Request("");
  EXPECT_EQ(t.list(&r), nullptr);
  EXPECT_EQ(+r.status, TovikStatusNoDevice);
  FreeLibrary(library);
}

TEST(AcquisitionModule, CarriesTheTovikResource) {
  HMODULE module = LoadLibraryA(kTestGate.c_str());
  ASSERT_NE(module, nullptr);
  std::vector<ULONG_PTR> names;
  EnumResourceNamesA(module, "TOVIK", NoteName, reinterpret_cast<LONG_PTR>(&names));
  // Compares number and count together: a second resource, or one with a text name, would fail
  // here. The next call also relies on at least one entry.
  ASSERT_EQ(names, std::vector<ULONG_PTR>{0}) << "one resource, id 0";
  HRSRC found = FindResourceA(module, reinterpret_cast<LPCSTR>(names[0]), "TOVIK");
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(SizeofResource(module, found), 6u);
  const auto *words = static_cast<const unsigned char *>(LockResource(LoadResource(module, found)));
  // The length is given because the data holds zero bytes. Read as 16-bit little-endian words, the
  // six bytes are 3, 1 and 0.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(words), 6), std::string("\3\0\1\0\0\0", 6));
  FreeLibrary(module);
}

}  // namespace
#endif
