// scangate32 as the acquisition library meets it under Windows: the DLL
// loaded by full path, the manager stand-in TWAIN_32.DLL in the Windows
// directory and fake sources (copies of fakeds) in its twain_32 folder.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "device_module_test_util.h"
#include "qs_test_folder.h"

namespace {

// Turns the paths given by the build into Windows paths. The strings below are made from it when
// the program starts: the module is loaded from its path, the manager and the fake source are
// copied into the Windows directory from theirs, and the last three serve the scan through the
// acquisition library.
constexpr auto Windows = devtest::WindowsPath;
const std::string kScangate = Windows(SCANGATE_PATH);
const std::string kManager = Windows(TWAIN32_PATH);
const std::string kFakeSource = Windows(FAKEDS_PATH);
const std::string kTovik = Windows(TOVIK32_PATH);
const std::string kPages = Windows(TESTGATE_PAGES);
const std::string kScanned = Windows(SCANGATE_SCANNED);
// The module writes its log to this fixed place, so SetUp deletes what an earlier run left before
// a test reads it.
const char kLog[] = "c:\\orvane.log";

std::string WindowsFolder() {
  char windows[MAX_PATH + 1] = "";
  GetWindowsDirectoryA(windows, MAX_PATH);
  return windows;
}
std::string SourceFolder() { return WindowsFolder() + "\\twain_32"; }
std::string ManagerFile() { return WindowsFolder() + "\\TWAIN_32.DLL"; }

// Our sources and their scripts and traces (the folder may hold others').
void RemoveSources() {
  for (const char *pattern : {"\\*.ds", "\\*.SCR", "\\*.TRC"}) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((SourceFolder() + pattern).c_str(), &found);
    // No match, or no such folder yet, is no error: the next pattern is tried.
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      // The search returns bare file names, so the folder has to be put in front again.
      DeleteFileA((SourceFolder() + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
}

// A fake source NAME.ds with its script.
void InstallSource(const std::string &name, const std::string &script) {
  // Fails harmlessly when the folder is already there, so the result is not looked at; a real
  // problem shows in the copy that follows.
  CreateDirectoryA(SourceFolder().c_str(), nullptr);
  ASSERT_TRUE(CopyFileA(kFakeSource.c_str(), (SourceFolder() + "\\" + name + ".ds").c_str(), FALSE));
  // The script shares the source's name, as the trace does. Binary mode keeps the line ends as
  // single newlines.
  FILE *f = std::fopen((SourceFolder() + "\\" + name + ".SCR").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(script.c_str(), f);
  std::fclose(f);
}

std::string Trace(const std::string &name) { return qstest::ReadWholeFile(SourceFolder() + "\\" + name + ".TRC"); }

// Under Wine a manager of Wine's own is built in; the file in the Windows
// directory is to be taken as it stands, as on Windows.
void PreferManagerFile() {
  HKEY key;
  if (RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Wine\\DllOverrides", &key) != ERROR_SUCCESS) return;
  // The 7 bytes are the six letters of "native" and the NUL, which a REG_SZ value counts in its
  // size.
  RegSetValueExA(key, "twain_32", 0, REG_SZ, reinterpret_cast<const BYTE *>("native"), 7);
  RegCloseKey(key);
}

class ScangateWine : public ::testing::Test {
 protected:
  // The order matters: the manager file, the override and the log switch must be in place before
  // the module is loaded. Clearing the registry branch makes each test start without records of
  // earlier sources.
  void SetUp() override {
    PreferManagerFile();
    RemoveSources();
    ASSERT_TRUE(CopyFileA(kManager.c_str(), ManagerFile().c_str(), FALSE)) << ManagerFile();
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Orvane\\Tovik\\Twain");
    // The module's log, read once when it loads.
    WriteProfileStringA("Orvane", "Log", "1");
    DeleteFileA(kLog);
    module_ = LoadLibraryA(kScangate.c_str());
    ASSERT_NE(module_, nullptr) << kScangate;
    // The step through void * keeps compilers from warning about a cast between unlike function
    // types.
    entry_ = reinterpret_cast<TovikEntryProc>(reinterpret_cast<void *>(GetProcAddress(module_, "ENTRYPOINT")));
    ASSERT_NE(entry_, nullptr);
  }
  // Runs even when SetUp stopped at a failed assertion, hence the check for a module. The module
  // is released first, since Windows does not delete a DLL that is still loaded. Writing a null
  // value removes the "Log" entry from the profile.
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    WriteProfileStringA("Orvane", "Log", nullptr);
    DeleteFileA(kLog);
    RemoveSources();
    DeleteFileA(ManagerFile().c_str());
  }

  static TovikModuleBlock Block(const char *device) { return devtest::Block(device, TovikSingleSidedPage, "Quillon"); }
  std::string List(QSUns16 status = TovikStatusSuccess) { return devtest::List(entry_, Block(""), status); }
  std::string ScanPage(TovikModuleBlock &b) { return devtest::ScanPage(entry_, b); }

  HMODULE module_ = nullptr;
  TovikEntryProc entry_ = nullptr;
};

TEST_F(ScangateWine, CarriesTheTovikResourceItsStringsAndExports) {
  ASSERT_NO_FATAL_FAILURE(devtest::ExpectTovikResource(module_, {"ENTRYPOINT", "DummyWndProc", "TwainMessageHook"}));
  char text[200] = "";
  ASSERT_GT(LoadStringA(module_, 2, text, sizeof text), 0);
  EXPECT_STREQ(text, "TWAIN Acquire Plug-in");
  ASSERT_GT(LoadStringA(module_, 4, text, sizeof text), 0);
  EXPECT_STREQ(text, "TOVIK");
}

// A and C are different files with the same product name, so duplicates are judged by the name the
// source reports and not by its file.
TEST_F(ScangateWine, ListsTheManagersSourcesOnce) {
  EXPECT_EQ(List(), std::string("\0\0", 2));
  InstallSource("A", "name Flat Bed\n");
  InstallSource("B", "name Sheet Feeder\n");
  InstallSource("C", "name Flat Bed\n");
  EXPECT_EQ(List(), std::string("Flat Bed\0Sheet Feeder\0\0", 23));
  char value[50] = "";
  LONG size = sizeof value;
  // RegQueryValueA reads the unnamed value of a key, so "ProtocolMinor" is a key of its own below
  // the source's key, not a named value in it.
  EXPECT_EQ(
      RegQueryValueA(HKEY_CURRENT_USER, "Software\\Orvane\\Tovik\\Twain\\Sheet_Feeder\\ProtocolMinor", value, &size),
      ERROR_SUCCESS);
  EXPECT_STREQ(value, "5");
}

TEST_F(ScangateWine, OpenNegotiatesThePixelTypes) {
  struct Case {
    const char *what, *types;
    int status;
    // Null means that the module must not set the pixel types at all.
    const char *set;
  } cases[] = {
      {"{0, 2, 5} is set to the four kinds", "types enum 0 2 5\n", 0,
       "set 0x101 enum 1 current 0 default 0: 0 1 2 3 0 0"},
      {"{5} alone", "types enum 5\n", 6, nullptr},
      {"{0, 2} as it stands", "types enum 0 2\n", 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RemoveSources();
    InstallSource("TYPES", std::string("name Types\n") + c.types);
    TovikModuleBlock b = Block("Types");
    entry_(TovikMessageOpen, &b);
    EXPECT_EQ(+b.status, c.status);
    // Read before the Close below, so the "close" expected after a failed Open can only come from
    // Open itself.
    std::string trace = Trace("TYPES");
    if (c.set) {
      EXPECT_NE(trace.find(c.set), std::string::npos) << trace;
    } else {
      EXPECT_EQ(trace.find("set 0x101"), std::string::npos) << trace;
    }
    if (c.status != 0) {
      EXPECT_EQ(static_cast<void *>(b.context), nullptr) << "a failed Open releases the context";
      EXPECT_NE(trace.find("close\n"), std::string::npos) << "and closes the source";
    }
    entry_(TovikMessageClose, &b);
  }
}

TEST_F(ScangateWine, PagesAreFetchedAndBoundedAsTheSourceSays) {
  struct Case {
    const char *what, *script;
    int status;
    int xResolution;
    const char *traced;  // a line the source must have seen (or null)
    bool transferred;    // whether any strip was fetched
    size_t realBytes;    // bytes of the source's pixels (the rest zero)
  } cases[] = {
      {"299.5 dpi", "image 100 50 1 8 1\nresolution 299.5 300\n", 0, 299, nullptr, true, 5000},
      {"300.0 dpi", "image 100 50 1 8 1\nresolution 300 300\n", 0, 300, nullptr, true, 5000},
      {"40,000 pixels wide", "image 40000 10 1 1 1\n", 6, 0, nullptr, false, 0},
      {"a preferred buffer of 1 MB", "image 1000 200 1 8 1\nbuffer 1048576 1024 1048576\n", 0, 300, "xfer 65536\n",
       true, 200000},
      {"a minimum buffer of 128 KB", "image 100 50 1 8 1\nbuffer 131072 131072 131072\n", 6, 0, nullptr, false, 0},
      {"a page ended at 60%", "image 100 50 1 8 1\nbuffer 1000 100 1000\nstop 3000\n", 0, 300, nullptr, true, 3000},
      {"cancel in the source's window", "image 100 50 1 8 1\ncancel\n", 2, 0, "enable 1\ndisable\n", false, 0},
  };
  // A resolution of 299.5 is cut to 299, not rounded. A preferred buffer of 1 MB is lowered to
  // 65536 bytes, but a minimum of 128 KB cannot be met and fails the scan before any strip is
  // fetched. The page stopped at 3000 bytes has 30 of its 50 rows, and the other 20 arrive as
  // zeros.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RemoveSources();
    InstallSource("PAGE", std::string("name Page Source\n") + c.script);
    TovikModuleBlock b = Block("Page Source");
    // Set to 1 beforehand, so that the 0 expected after the scan proves the module wrote it.
    b.pagePending = 1;
    entry_(TovikMessageOpen, &b);
    ASSERT_EQ(+b.status, TovikStatusSuccess);
    std::string rows = ScanPage(b);
    EXPECT_EQ(+b.status, c.status);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(+b.pagePending, 0);
    std::string trace = Trace("PAGE");
    // Compares both ways: a strip must be fetched where the case says so and must not be where it
    // does not.
    EXPECT_EQ(trace.find("xfer") != std::string::npos, c.transferred) << trace;
    if (c.traced) {
      EXPECT_NE(trace.find(c.traced), std::string::npos) << trace;
    }
    if (c.status == 0) {
      EXPECT_EQ(+b.xResolution, c.xResolution);
      ASSERT_EQ(rows.size(), static_cast<size_t>(b.height) * b.bytesPerLine);
      // The fake source's pattern, then zero rows.
      for (size_t i = 0; i < rows.size(); ++i) {
        // The cast keeps the low byte: for byte 300 the sum is 2100 + 1 = 2101, which leaves 53.
        // The i / 251 term shifts the pattern as it goes on, so rows that are misplaced or
        // repeated are more likely to show.
        unsigned char want = i < c.realBytes ? static_cast<unsigned char>(i * 7 + i / 251) : 0;
        ASSERT_EQ(static_cast<unsigned char>(rows[i]), want) << "byte " << i;
      }
    }
    entry_(TovikMessageClose, &b);
    EXPECT_EQ(static_cast<void *>(b.context), nullptr);
  }
}

TEST_F(ScangateWine, WithoutTheManagerOpenAndListFailAndSayWhy) {
  InstallSource("A", "name Flat Bed\n");
  // The module is already loaded by now, so the failure has to come from Open and List, which look
  // for the manager when they run.
  ASSERT_TRUE(DeleteFileA(ManagerFile().c_str()));
  TovikModuleBlock b = Block("Flat Bed");
  entry_(TovikMessageOpen, &b);
  EXPECT_EQ(+b.status, TovikStatusDeviceFailure);
  EXPECT_EQ(static_cast<void *>(b.context), nullptr);
  EXPECT_EQ(List(TovikStatusDeviceFailure), "(none)");
  std::string log = qstest::ReadWholeFile(kLog);
  EXPECT_NE(log.find("DCOpenDSM OpenFile failure"), std::string::npos) << log;
}

// A scan through the acquisition library's stand-in: the page files are
// kept with the pictures scanned, for pdfimages and cmp to judge
// (scangate_scanned_pages).
TEST_F(ScangateWine, ScannedPagesHoldTheSourcesPixels) {
  devtest::Tovik tovik(kTovik, kScangate);
  ASSERT_TRUE(tovik.Ready()) << kTovik;
  CreateDirectoryA(kScanned.c_str(), nullptr);
  // The bilevel picture comes as the netpbm file holds it: 1 is black.
  const struct {
    const char *picture, *extra;
  } pictures[] = {{"flower.ppm", ""}, {"flower.pgm", ""}, {"flower.pbm", "flavor one 1\n"}};
  for (const auto &p : pictures) {
    SCOPED_TRACE(p.picture);
    std::string source = kPages + "\\" + p.picture;
    // Dropping "flower." leaves the extension as the name, so "flower.ppm" is kept under the stem
    // "ppm" and the three results do not overwrite each other.
    std::string stem = kScanned + "\\" + std::string(p.picture).substr(std::strlen("flower."));
    // A missing picture is reported here and not as a scan that went wrong.
    ASSERT_FALSE(qstest::ReadWholeFile(source).empty()) << "the test scanner's pages";
    RemoveSources();
    // Small strips, so that rows are split between them.
    InstallSource("FLOWER", "name Flower\npnm " + source + "\nresolution 100 100\nbuffer 4000 512 8000\n" + p.extra);
    ASSERT_NO_FATAL_FAILURE(tovik.ScanPageTo("Flower", "Quillon", source, stem));
  }
}

}  // namespace
#endif
