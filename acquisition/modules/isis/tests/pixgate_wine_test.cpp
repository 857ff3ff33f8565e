// pixgate32 as the acquisition library meets it under Windows: the DLL
// loaded by full path over the toolkit's stand-ins, with fake drivers
// (copies of fakepxn) in the PIXTRAN folder of the Windows directory.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device_module_test_util.h"
#include "plugin_kit.h"
#include "qs_test_folder.h"

namespace {

using devtest::Block;
constexpr auto Windows = devtest::WindowsPath;
const std::string kPixgate = Windows(PIXGATE_PATH);
const std::string kFakeDriver = Windows(FAKEPXN_PATH);
const std::string kTovik = Windows(TOVIK32_PATH);
const std::string kPages = Windows(TESTGATE_PAGES);
const std::string kScanned = Windows(PIXGATE_SCANNED);

std::string Pixtran() {
  char windows[MAX_PATH + 1] = "";
  GetWindowsDirectoryA(windows, MAX_PATH);
  return std::string(windows) + "\\PIXTRAN";
}

// Deletes the plain files of the folder, whoever put them there: drivers, scripts and traces.
// Subfolders stay, and a folder that does not exist yet is no error.
void EmptyPixtran() {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((Pixtran() + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((Pixtran() + "\\" + found.cFileName).c_str());
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

// A fake driver NAME.PXN with its script.
void InstallDriver(const std::string &name, const std::string &script) {
  CreateDirectoryA(Pixtran().c_str(), nullptr);
  // FALSE lets the copy replace a driver of the same name, so a test can install it again with
  // another script.
  ASSERT_TRUE(CopyFileA(kFakeDriver.c_str(), (Pixtran() + "\\" + name + ".PXN").c_str(), FALSE));
  FILE *f = std::fopen((Pixtran() + "\\" + name + ".SCR").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(script.c_str(), f);
  std::fclose(f);
}

// The drivers' settings file.
std::string Settings() {
  char windows[MAX_PATH + 1] = "";
  GetWindowsDirectoryA(windows, MAX_PATH);
  return std::string(windows) + "\\isis.ini";
}

// Scripts that begin with "trace" have the driver write this file; the tests read from it which
// messages and settings reached the driver.
std::string Trace(const std::string &name) { return qstest::ReadWholeFile(Pixtran() + "\\" + name + ".TRC"); }

std::string Cached(const std::string &path) {
  char value[300];
  bool there = PlugInKitCurrentSystem().regGet(("Software\\Orvane\\Tovik\\Isis\\" + path).c_str(), value, 300);
  return there ? value : "(none)";
}

// Dialogs are answered by a hook once they have set themselves up: their
// title, longest static text and whether OK is enabled are kept, then OK
// is pressed.
struct Box {
  std::string title, text;
  bool okEnabled = false;
};
Box gBox;
// The callback gets no pointer of its own, so the hook and its findings are globals; a test resets
// gBox before it expects a box.
HHOOK gHook = nullptr;

// Hooked with WH_CALLWNDPROCRET, this runs after the window has handled a message, so at
// WM_INITDIALOG the texts are already in place.
LRESULT CALLBACK AnswerBox(int code, WPARAM first, LPARAM second) {
  const auto *call = reinterpret_cast<const CWPRETSTRUCT *>(second);
  char kind[32] = "";
  // Once the box has set itself up: its title and message, then OK.
  if (code == HC_ACTION && call->message == WM_INITDIALOG && GetClassNameA(call->hwnd, kind, sizeof kind) &&
      std::strcmp(kind, "#32770") == 0) {
    // "#32770" is the window class of Windows dialogs, message boxes included, so one hook serves
    // both the configuration dialog and the version warning.
    HWND window = call->hwnd;
    char text[300] = "";
    GetWindowTextA(window, text, sizeof text);
    gBox.title = text;
    // The message is the box's longest static text.
    gBox.text.clear();
    // The lambda captures nothing, as a Windows callback must, and so compares against gBox.text,
    // which has to be empty at the start.
    EnumChildWindows(
        window,
        [](HWND child, LPARAM) -> BOOL {
          char kind[32] = "", text[300] = "";
          GetClassNameA(child, kind, sizeof kind);
          GetWindowTextA(child, text, sizeof text);
          if (_stricmp(kind, "Static") == 0 && std::strlen(text) > gBox.text.size()) gBox.text = text;
          return TRUE;
        },
        0);
    // Kept separately because the posted command below closes the dialog even if its OK button is
    // disabled.
    gBox.okEnabled = IsWindowEnabled(GetDlgItem(window, IDOK)) != 0;
    // Posted rather than sent, so that it arrives through the dialog's message loop after the
    // initialisation has returned.
    PostMessageA(window, WM_COMMAND, IDOK, 0);
  }
  return CallNextHookEx(gHook, code, first, second);
}

class PixgateWine : public ::testing::Test {
 protected:
  // Cleans up before the test as well as after it, since a run that broke off leaves its files and
  // registry entries behind.
  void SetUp() override {
    EmptyPixtran();
    DeleteFileA(Settings().c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Orvane\\Tovik\\Isis");
    module_ = LoadLibraryA(kPixgate.c_str());
    ASSERT_NE(module_, nullptr) << kPixgate;
    entry_ = reinterpret_cast<TovikEntryProc>(reinterpret_cast<void *>(GetProcAddress(module_, "ENTRYPOINT")));
    ASSERT_NE(entry_, nullptr);
  }
  void TearDown() override {
    // The module goes before the files, because Windows does not delete a DLL that is still
    // loaded. The test for null is needed since TearDown also runs when SetUp failed.
    if (module_) FreeLibrary(module_);
    EmptyPixtran();
    DeleteFileA(Settings().c_str());
  }

  std::string List() { return devtest::List(entry_, Block("")); }
  std::string ScanPage(TovikModuleBlock &b) { return devtest::ScanPage(entry_, b, devtest::EmptyBands::Unchecked); }

  HMODULE module_ = nullptr;
  TovikEntryProc entry_ = nullptr;
  qstest::TempFolder folder_{"pixgate"};
};

TEST_F(PixgateWine, CarriesTheTovikResourceAndItsExports) {
  ASSERT_NO_FATAL_FAILURE(
      devtest::ExpectTovikResource(module_, {"ENTRYPOINT", "ReleaseProcessor", "ConfigureDlgProc"}));
  EXPECT_NE(FindResourceA(module_, "CONFIGURE", reinterpret_cast<LPCSTR>(RT_DIALOG)), nullptr);
}

// Tags 256, 257, 258 and 277 are width, length, bits per sample and samples per pixel, numbered as
// in TIFF. A tag left out of the script tests what the module makes of a driver that does not
// report it.
TEST_F(PixgateWine, OpenRefusesWhatItCannotDeliver) {
  struct Case {
    const char *what, *tags, *device;
    int status;
  } cases[] = {
      {"2-bit monochrome", "tag 256 100\ntag 257 75\ntag 258 2\ntag 277 1\n", "* Scanner", 11},
      {"RGB 4 bits on an unknown driver", "tag 256 100\ntag 257 75\ntag 258 4\ntag 277 3\n", "* Scanner", 11},
      {"length past 30000", "tag 256 100\ntag 257 30001\ntag 258 8\ntag 277 1\n", "* Scanner", 6},
      {"no width", "tag 257 75\n", "Scanner", 6},
      {"a device no driver serves", "tag 256 100\ntag 257 75\n", "* Nobody", 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // CopyFileA keeps the last write time of its source, so a driver installed again under the
    // same name looks unchanged to the name cache. The scanner's name therefore stays the same
    // from case to case; only the tags vary.
    InstallDriver("MONO", std::string("scanner Scanner\n") + c.tags);
    // Listing first puts the scanner's name and its driver into the registry cache.
    ASSERT_EQ(List(), std::string("* Scanner\0\0", 11));
    TovikModuleBlock b = Block(c.device);
    entry_(TovikMessageOpen, &b);
    EXPECT_EQ(+b.status, c.status);
    EXPECT_NE(static_cast<void *>(b.context), nullptr) << "held until Close";
    entry_(TovikMessageClose, &b);
    EXPECT_EQ(static_cast<void *>(b.context), nullptr);
  }
}

TEST_F(PixgateWine, CanonDriverRowsAreRepackedAndInverted) {
  // The length is spelled out because the seventh byte is followed by a zero, which would end the
  // string early.
  std::string data = folder_.Write("canon.raw", std::string("\x12\x34\x56\xF0\x0F\x80\xFF\x00\xAB", 9));
  InstallDriver("CANON",
                "scanner Colour Flat\ntag 256 3\ntag 257 1\ntag 258 4\ntag 277 3\ntag 262 2\ndata " + data + "\n");
  ASSERT_EQ(List(), std::string("* Colour Flat\0\0", 15));
  TovikModuleBlock b = Block("* Colour Flat");
  entry_(TovikMessageOpen, &b);
  ASSERT_EQ(+b.status, TovikStatusSuccess) << b.errorText;
  EXPECT_EQ(+b.imageKind, TovikImageRGB);
  EXPECT_EQ(+b.bitsPerSample, 4);
  // Three pixels of three 4-bit samples are 36 bits, rounded up to 5 bytes; the driver itself
  // sends 9 bytes, one a sample.
  EXPECT_EQ(+b.bytesPerLine, 5u);
  EXPECT_EQ(ScanPage(b), std::string("\xEC\xA0\xF7\x0F\x50", 5));
  EXPECT_EQ(+b.status, TovikStatusSuccess);
  EXPECT_EQ(+b.pagePending, 0);
  entry_(TovikMessageClose, &b);
}

TEST_F(PixgateWine, PageEndedEarlyIsFilledWithBlankRows) {
  std::string picture = qstest::ReadWholeFile(kPages + "\\flower.pgm");
  ASSERT_FALSE(picture.empty()) << "the test scanner's pages";
  // flower.pgm: 100 x 75 grey; the driver stops after 37 of its rows.
  InstallDriver("GREY", "scanner Grey\npnm " + kPages + "\\flower.pgm\nstop 3700\nrational 282 150 1\n");
  ASSERT_EQ(List(), std::string("* Grey\0\0", 8));
  // The device is named without the list's "* " here, and Open has to find it all the same.
  TovikModuleBlock b = Block("Grey");
  entry_(TovikMessageOpen, &b);
  ASSERT_EQ(+b.status, TovikStatusSuccess) << b.errorText;
  EXPECT_EQ(+b.xResolution, 150);
  EXPECT_EQ(+b.yResolution, 72) << "a missing resolution is 72";
  std::string rows = ScanPage(b);
  EXPECT_EQ(+b.status, TovikStatusSuccess);
  // The caller gets all 75 rows of 100 bytes although the driver sent 37; the other 38 rows are
  // the 3800 bytes of 0xFF below.
  ASSERT_EQ(rows.size(), 7500u);
  // The pixels are the file's last 7500 bytes, which spares the test from reading the PGM header.
  std::string pixels = picture.substr(picture.size() - 7500);
  EXPECT_EQ(rows.substr(0, 3700), pixels.substr(0, 3700));
  EXPECT_EQ(rows.substr(3700), std::string(3800, '\xFF'));
  entry_(TovikMessageClose, &b);
}

TEST_F(PixgateWine, TransferFailuresBecomeStatuses) {
  // "start" lines make the run fail before it begins, "end" lines make a step fail. The same code
  // gives the same status either way, but only a failure in a step is passed on to the driver as
  // message 1542.
  struct Case {
    const char *what, *script;
    int status;
    // Only the driver's own failure leaves a text for the caller; cancel, jam, no paper and disk
    // full are told by the status alone.
    const char *errorText;
    bool pageFailed;  // the driver is told (message 1542)
  } cases[] = {
      {"no paper at the start", "start -4401\n", 8, "", false},
      {"paper jam at the start", "start -4426\n", 7, "", false},
      {"cancel at the start", "start -4526\n", 2, "", false},
      {"driver failure at the start", "start 0xF0600000\nerror Lamp failure\n", 6, "Lamp failure", false},
      {"cancel in a step", "end -4526\n", 2, "", true},
      {"disk full in a step", "end -4509\n", 9, "", true},
      {"paper jam in a step", "end -4426\n", 7, "", true},
      {"driver failure in a step", "end 0xF0600000\nerror Lamp failure\n", 6, "Lamp failure", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EmptyPixtran();
    InstallDriver("FAIL", std::string("trace\nscanner Fail\ntag 256 8\ntag 257 2\ntag 258 8\n") + c.script);
    ASSERT_EQ(List(), std::string("* Fail\0\0", 8));
    TovikModuleBlock b = Block("* Fail");
    // Set beforehand, so that the 0 expected after a failed step shows that the module cleared it.
    b.pagePending = 1;
    entry_(TovikMessageOpen, &b);
    ASSERT_EQ(+b.status, TovikStatusSuccess);
    EXPECT_EQ(ScanPage(b), "");
    EXPECT_EQ(+b.status, c.status);
    EXPECT_STREQ(b.errorText, c.errorText);
    // Read before Close, so the message must have gone out when the page failed and not during the
    // clean-up.
    EXPECT_EQ(Trace("FAIL").find("message 1542") != std::string::npos, c.pageFailed);
    if (c.pageFailed) {
      EXPECT_EQ(+b.pagePending, 0);
    }
    entry_(TovikMessageClose, &b);
  }
}

TEST_F(PixgateWine, StackScansWhileTheFeederHoldsPages) {
  // A page of 8 by 2 grey pixels is 16 bytes. The driver has two pages to give, and both come from
  // this one file.
  std::string data = folder_.Write("feed.raw", std::string(16, '\x42'));
  InstallDriver("FEED", "scanner Feeder\ntag 256 8\ntag 257 2\ntag 258 8\ntag 262 1\ntag 1283 65536\npages 2\ndata " +
                            data + "\n");
  ASSERT_EQ(List(), std::string("* Feeder\0\0", 10));
  TovikModuleBlock b = Block("* Feeder", TovikSingleSidedStack);
  entry_(TovikMessageOpen, &b);
  ASSERT_EQ(+b.status, TovikStatusSuccess);
  EXPECT_EQ(ScanPage(b), std::string(16, '\x42'));
  // After the first page the feeder still holds one, so the caller is told to go on; after the
  // second the flag falls to 0.
  EXPECT_EQ(+b.pagePending, 1);
  EXPECT_EQ(ScanPage(b), std::string(16, '\x42'));
  EXPECT_EQ(+b.pagePending, 0);
  // Asking again in spite of the flag gives a status of its own, so an empty feeder can be told
  // from a failure.
  entry_(TovikMessageContinue, &b);
  EXPECT_EQ(+b.status, TovikStatusNoPage) << "the feeder is empty";
  entry_(TovikMessageClose, &b);
}

TEST_F(PixgateWine, ConfigureSavesTheDriversSettingsOnOk) {
  InstallDriver("CONF",
                "trace\nname Conf Scanner X\nscanner Conf\ntag 256 8\ntag 257 2\ntag 258 8\nrational 282 300 1\n");
  ASSERT_EQ(List(), std::string("* Conf\0\0", 8));
  gBox = Box{};
  // Set for this thread only, which is also the one that runs the modal dialog. Without the hook
  // the Configure message would wait for a person to press OK.
  gHook = SetWindowsHookExA(WH_CALLWNDPROCRET, AnswerBox, nullptr, GetCurrentThreadId());
  ASSERT_NE(gHook, nullptr);
  TovikModuleBlock b = Block("* Conf");
  entry_(TovikMessageConfigure, &b);
  UnhookWindowsHookEx(gHook);
  EXPECT_EQ(+b.status, TovikStatusSuccess);
  // Configure releases its context itself; no Close follows it.
  EXPECT_EQ(static_cast<void *>(b.context), nullptr);
  EXPECT_EQ(gBox.title, "ISIS Plugin");
  EXPECT_EQ(gBox.text, "Conf Scanner X") << "the driver's name";
  EXPECT_TRUE(gBox.okEnabled);
  // The driver is asked to save its settings and is given the name of the file; the value 300 it
  // then writes comes from the script's rational 282.
  EXPECT_NE(Trace("CONF").find("message 838 isis.ini"), std::string::npos) << Trace("CONF");
  EXPECT_NE(qstest::ReadWholeFile(Settings()).find("Resolution=300"), std::string::npos);
  // The next Open reads the saved settings back.
  FILE *f = std::fopen(Settings().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The reader has to pass over the 100 under another section and a comment of 3000 characters,
  // match [conf] to the driver CONF whatever the case, and accept blanks around the equals sign to
  // arrive at 200.
  std::fputs(
      ("[OTHER]\r\nResolution=100\r\n; " + std::string(3000, 'x') + "\r\n[conf]\r\nresolution = 200\r\n").c_str(), f);
  std::fclose(f);
  // A new block, so that nothing of the Configure call carries over into Open.
  b = Block("Conf");
  entry_(TovikMessageOpen, &b);
  ASSERT_EQ(+b.status, TovikStatusSuccess);
  EXPECT_EQ(+b.xResolution, 200);
  entry_(TovikMessageClose, &b);
}

// Only the sides fall back; a stack stays a stack and a page a page. The driver supports duplex
// where its choices for 1300 include 4, and a driver that lists no choices counts as one without
// it.
TEST_F(PixgateWine, DuplexFallsBackWhereTheDriverHasNoDuplex) {
  struct Case {
    const char *what, *choices;
    QSUns16 asked, given;
    const char *sides, *feeder;
  } cases[] = {
      {"page without duplex", "choices 1300 0\n", TovikDoubleSidedPage, TovikSingleSidedPage, "set 1300 0",
       "set 1293 0"},
      {"stack without choices", "", TovikDoubleSidedStack, TovikSingleSidedStack, "set 1300 0", "set 1293 1"},
      {"stack with duplex", "choices 1300 0 4\n", TovikDoubleSidedStack, TovikDoubleSidedStack, "set 1300 4",
       "set 1293 1"},
      {"single page", "choices 1300 0 4\n", TovikSingleSidedPage, TovikSingleSidedPage, "set 1300 0", "set 1293 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EmptyPixtran();
    InstallDriver("DUPLEX", std::string("trace\nscanner Duplex\ntag 256 8\ntag 257 2\ntag 258 8\n") + c.choices);
    ASSERT_EQ(List(), std::string("* Duplex\0\0", 10));
    TovikModuleBlock b = Block("* Duplex", c.asked);
    entry_(TovikMessageOpen, &b);
    EXPECT_EQ(+b.status, TovikStatusSuccess);
    // Open succeeds even when it cannot give what was asked, so the caller learns of the change
    // from documentType alone.
    EXPECT_EQ(+b.documentType, c.given);
    std::string trace = Trace("DUPLEX");
    EXPECT_NE(trace.find(c.sides), std::string::npos) << trace;
    EXPECT_NE(trace.find(c.feeder), std::string::npos) << trace;
    entry_(TovikMessageClose, &b);
  }
}

TEST_F(PixgateWine, RegistryCachesScannerNames) {
  // The version is cut from the end of a text of several words: "DUO driver 3.14" is cached as
  // 3.14.
  InstallDriver("DUO", "trace\nversion DUO driver 3.14\nscanner A\nscanner B\n");
  InstallDriver("DIGIT", "trace\nscanner 9 Pro\nscanner C\n");
  EXPECT_EQ(List(), std::string("* A\0* B\0\0", 9));
  EXPECT_EQ(Cached("CachedModuleInfo\\DUO\\Name1"), "B");
  EXPECT_EQ(Cached("CachedModuleInfo\\DUO\\Version"), "3.14");
  EXPECT_EQ(Cached("CachedScannerInfo\\A"), "DUO");
  // The point marks a driver whose first description begins with a digit; it keeps the driver in
  // the cache without listing a name, so it is not asked again either.
  EXPECT_EQ(Cached("CachedModuleInfo\\DIGIT\\Name0"), ".");
  EXPECT_EQ(Cached("CachedModuleInfo\\DIGIT\\Name1"), "(none)");
  // Kept for comparison: a driver adds to its trace when it is asked, so an equal trace later
  // means that it was left alone.
  std::string duo = Trace("DUO"), digit = Trace("DIGIT");
  EXPECT_NE(duo.find("message 544"), std::string::npos);

  // Unchanged drivers are not asked again.
  EXPECT_EQ(List(), std::string("* A\0* B\0\0", 9));
  EXPECT_EQ(Trace("DUO"), duo);
  EXPECT_EQ(Trace("DIGIT"), digit);

  // A touched driver is.
  HANDLE file =
      CreateFileA((Pixtran() + "\\DUO.PXN").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Opened with no sharing, so the handle has to be closed again before the module lists the
  // folder.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME written;
  ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
  // File times count units of 100 nanoseconds in two 32-bit halves; adding to the joined 64-bit
  // value carries from the low half into the high one. DOS times have steps of two seconds, so a
  // much smaller change might not show.
  ULARGE_INTEGER t{{written.dwLowDateTime, written.dwHighDateTime}};
  t.QuadPart += 3600ULL * 10000000ULL;  // an hour later
  written = {t.LowPart, t.HighPart};
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);
  EXPECT_EQ(List(), std::string("* A\0* B\0\0", 9));
  // The longer trace shows that DUO was asked again, while DIGIT, whose file was not touched,
  // still answers from the cache.
  EXPECT_GT(Trace("DUO").size(), duo.size());
  EXPECT_EQ(Trace("DIGIT"), digit);
}

// The entry loads nothing and shows nothing under the loader lock: the
// toolkit is loaded and its version checked at the first message.
TEST(PixgateToolkit, LoadsTheToolkitAtItsFirstMessageAndRefusesAnOldOne) {
  // A copy of the module and its toolkit, so that this load runs its entry.
  qstest::TempFolder folder("pixold");
  std::string from = kPixgate.substr(0, kPixgate.rfind('\\'));
  // The toolkit's two libraries go along, so that the copied module finds them in its own folder.
  for (const char *name : {"pixgate32.dll", "pixdfltn.dll", "pixlocn.dll"})
    ASSERT_TRUE(CopyFileA((from + "\\" + name).c_str(), folder.Path(name).c_str(), FALSE)) << name;
  gBox = Box{};
  gHook = SetWindowsHookExA(WH_CALLWNDPROCRET, AnswerBox, nullptr, GetCurrentThreadId());
  ASSERT_NE(gHook, nullptr);
  struct Run {
    const char *version;
    int status;
    bool box;
  } const runs[] = {{"PIXDFLT 1.50", TovikStatusNoDevice, true}, {"PIXDFLT 1.92", TovikStatusSuccess, false}};
  for (const Run &run : runs) {
    SCOPED_TRACE(run.version);
    gBox = Box{};
    // Set before the first message, since the toolkit is loaded, and its version read, only then.
    SetEnvironmentVariableA("PIXDFLT_VERSION", run.version);
    HMODULE module = LoadLibraryA(folder.Path("pixgate32.dll").c_str());
    ASSERT_NE(module, nullptr);
    // In the second round this also shows that unloading the module let go of the toolkit;
    // otherwise the old version would still be in memory.
    EXPECT_EQ(GetModuleHandleA(folder.Path("pixdfltn.dll").c_str()), nullptr) << "a library loaded by DllMain";
    EXPECT_EQ(gBox.title, "") << "a message box under the loader lock";
    auto entry = reinterpret_cast<TovikEntryProc>(reinterpret_cast<void *>(GetProcAddress(module, "ENTRYPOINT")));
    ASSERT_NE(entry, nullptr);
    // The second message has to give the same status, so a refusal lasts as long as the module
    // stays loaded.
    for (int i = 0; i < 2; ++i) {
      TovikModuleBlock b = Block("");
      entry(TovikMessageInfo, &b);
      EXPECT_EQ(+b.status, run.status);
    }
    EXPECT_EQ(gBox.title, run.box ? "ISIS Plugin" : "") << "shown at the first message";
    if (run.box) {
      EXPECT_EQ(gBox.text, "Another application has loaded an older version of PIXDFLT.DLL. Please restart Windows.");
    }
    FreeLibrary(module);
  }
  // A null value removes the variable, so that later tests do not see this version.
  SetEnvironmentVariableA("PIXDFLT_VERSION", nullptr);
  UnhookWindowsHookEx(gHook);
}

// A scan through the acquisition library's stand-in: the page files are
// kept with the pictures scanned, for pdfimages and cmp to judge
// (pixgate_scanned_pages).
TEST_F(PixgateWine, ScannedPagesHoldTheDriversPixels) {
  // This test does not call the entry point itself: the acquisition library loads the module and
  // drives the scan.
  devtest::Tovik tovik(kTovik, kPixgate);
  ASSERT_TRUE(tovik.Ready()) << kTovik;
  // TearDown leaves this folder alone, because the pages in it are compared after the test has
  // ended.
  CreateDirectoryA(kScanned.c_str(), nullptr);
  // Colour, grey and bilevel versions of one picture, so that each kind of page passes through the
  // module.
  const char *const pictures[] = {"flower.ppm", "flower.pgm", "flower.pbm"};
  for (const char *picture : pictures) {
    SCOPED_TRACE(picture);
    std::string source = kPages + "\\" + picture;
    // The picture's extension becomes the page's name, "ppm" for flower.ppm, which keeps the three
    // results apart.
    std::string stem = kScanned + "\\" + std::string(picture).substr(std::strlen("flower."));
    ASSERT_FALSE(qstest::ReadWholeFile(source).empty()) << "the test scanner's pages";
    EmptyPixtran();
    InstallDriver("FLOWER", "scanner Flower\npnm " + source + "\nrational 282 100 1\nrational 283 100 1\n");
    ASSERT_NO_FATAL_FAILURE(tovik.ScanPageTo("* Flower", "", source, stem));
  }
}

}  // namespace
#endif
