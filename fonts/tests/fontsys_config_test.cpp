// Start-up of the font system over the stand-in fonts: the font servers
// configured from the program's FONTS folder and qfm.ini, the default
// font, a missing required font, the settings, and the binding of the
// outside font manager with its stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fontsys_test_util.h"
#include "qfm.h"
#include "qfm_standin.h"
#include "qs_error.h"
#include "qs_startup.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using fontsystest::Folders;
using fontsystest::ManagerFonts;
using fontsystest::QfmFontsSection;

// The buffer starts zeroed and has one byte beyond FSFontNameMax for the terminator. An id without
// a name gives "?", so a failed lookup shows up as a mismatch instead of an empty string.
std::string NameOf(FSFontID id) {
  char b[FSFontNameMax + 1] = {};
  return FSFontNameFromFontID(id, b, sizeof b) > 0 ? b : "?";
}

// Error codes are compared as text so that a failed check prints them in hexadecimal. "0x", eight
// digits and the terminator take 11 of the 16 bytes.
std::string Hex(QSErrorCode e) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", (unsigned)e);
  return b;
}

// Answers 1 and shows nothing, so a failure reported during start-up cannot hold up the test run.
QSInt32 Quiet(const char *, const char *) { return 1; }

// The stand-in reached as the manager's module, built in or loaded.
#ifdef _WIN32
void SetStandInFolders(const std::string &windows) {
  // GetModuleHandleA finds a module only if it is already loaded, so this helper has to run after
  // QFMConnect. A failed ASSERT here returns from the helper only; the calling test goes on.
  HMODULE m = GetModuleHandleA("QFM32.DLL");
  ASSERT_NE(m, nullptr);
  void *proc = reinterpret_cast<void *>(GetProcAddress(m, "QFMStandInSetFolders"));
  auto set = reinterpret_cast<void(QSCALL *)(const char *, const char *)>(proc);
  ASSERT_NE(set, nullptr);
  set(windows.c_str(), (fontsystest::StandinDir() + "/qfm").c_str());
}
#else
// The module names asked for, in order. The vector's address also serves as the module handle,
// since the loader only has to return something that is not null.
std::vector<std::string> gAsked;
// Refuses every name but "QFM32", so a connection succeeds only if the binding goes on after a
// refused name.
void *LoadStandIn(const char *name) {
  gAsked.push_back(name);
  return std::string(name) == "QFM32" ? reinterpret_cast<void *>(&gAsked) : nullptr;
}
// Set to 1 by a test to make the module report itself in use. It must go back to 0, because a busy
// module refuses the disconnect.
QSBool gBusy = 0;
QSBool Busy(void *) { return gBusy; }
void Unload(void *) {}
const QFMModuleProcs kStandIn = {LoadStandIn, QFMStandInResolve, Busy, Unload};
void SetStandInFolders(const std::string &windows) {
  QFMStandInSetFolders(windows.c_str(), (fontsystest::StandinDir() + "/qfm").c_str());
}
#endif

class FontSysStart : public ::testing::Test {
 protected:
  void SetUp() override {
    QSSupportStartup();
    PDFontSysSetAlertProc(Quiet);
#ifndef _WIN32
    QFMSetModuleProcs(&kStandIn);
#endif
  }
  void TearDown() override {
    // The font system goes down first, while the support library and the silent alert are still in
    // place. Several tests have already shut it down themselves, so this is often a second call.
    PDFontSysShutdown();
    PDFontSysWithdrawPlatform();
    QFMSetModuleProcs(nullptr);
    PDFontSysSetAlertProc(nullptr);
    QSSupportShutdown();
  }
};

// The program's FONTS folder holds the 14 standard fonts and the two
// multiple-master fonts the Type 1 server requires: start-up completes and
// the servers find every font.
TEST_F(FontSysStart, WithTheStandInFontsTheDefaultFontIsACopyOfHelvetica) {
  Folders f;
  // The manager's font list has to be on disk before PDFontSysInitialize, which configures the
  // servers from it.
  f.windows.Write("qfm.ini", QfmFontsSection(ManagerFonts()));
  PDFontSysRegisterPlatform();
  PDFontSysRegisterPlatform();  // changes nothing
  PDFontSysInitialize();
  EXPECT_STREQ(PDFontSysGetDefaultBaseName(), "Helvetica");
  const FSFontID def = PDFontSysGetDefaultFontID();
  // The default font is defined under a name of one space, while its base font stays in the table
  // under its own name and with another id.
  EXPECT_EQ(NameOf(def), " ");
  EXPECT_NE(FSGetFontType(def) & FSServerType1, 0u);
  EXPECT_NE(PDFontSysGetDefaultBaseFontID(), def);
  EXPECT_NE(FSfindfont("ZapfDingbats", nullptr), FSNoFont);
  EXPECT_NE(FSfindfont("NimbusSansNarrow-Bold", nullptr), FSNoFont);  // the manager's, through QUILTESS.INI
  EXPECT_EQ(FSfindfont("NoSuchFont", nullptr), FSNoFont);
  EXPECT_TRUE(PDFontSysIsInitialised());
  EXPECT_EQ(PDFontSysGetState() & 0x1, 1);
  EXPECT_FALSE(PDFontSysUsesQFMServer());
  // The trailing "=" makes this match a key for the font, not a mere mention of its name in some
  // value.
  EXPECT_NE(f.Ini().find("NimbusSansNarrow-Bold="), std::string::npos);
}

TEST_F(FontSysStart, AMissingRequiredFontStopsStartUp) {
  struct Case {
    const char *what;
    bool zapfDingbats;
  };
  // Each label says what is missing. The first FONTS folder is empty and the second holds the
  // ZapfDingbats file alone; both must end in the same error code.
  for (const Case &c : {Case{"no ZapfDingbats either", false}, Case{"only the multiple-master fonts", true}}) {
    SCOPED_TRACE(c.what);
    qstest::TempFolder program("fsprog");
    std::filesystem::create_directories(program / "FONTS");
    if (c.zapfDingbats)
      std::filesystem::copy_file(fontsystest::ProgramDir() + "/FONTS/zd______.pfb",
                                 program / "FONTS" + qstest::kPathSeparator + "zd______.pfb");
    Folders f(program.dir());
    // The -1 is overwritten only if PDFontSysStart returns. Finding it unchanged below shows that
    // the error left the function before it gave a result.
    QSInt32 state = -1;
    EXPECT_EQ(Hex(QSTry([&] { state = PDFontSysStart(); })), Hex(0x40080009));
    EXPECT_EQ(state, -1);
    EXPECT_EQ(PDFontSysGetState(), 0);
    // The manager's start-up lets the server it was given go again.
    FSMgrInitialize();
    // Shut down inside the loop, so that the second case does not start from what the first one
    // left.
    PDFontSysShutdown();
  }
}

TEST_F(FontSysStart, TheProgramIniIsReadFromTheWindowsDirectoryElseBesideTheProgram) {
  struct Case {
    const char *windows, *program;
    QSInt32 value;
  };
  // The numbers tell which source answered: 0 is the Windows file, 5 the program's file and 1 the
  // default passed in the call. The third case gives 1 and not 5, so a key missing from the chosen
  // file is not looked up in the other one.
  const Case cases[] = {
      {"[QVD]\r\nUseSysQFM=0\r\n", "[QVD]\r\nUseSysQFM=5\r\n", 0},
      {nullptr, "[QVD]\r\nUseSysQFM=5\r\n", 5},
      {"[Other]\r\nUseSysQFM=7\r\n", "[QVD]\r\nUseSysQFM=5\r\n", 1},  // the Windows one is used, without the key
      {nullptr, nullptr, 1},
  };
  for (const Case &c : cases) {
    qstest::TempFolder program("fsprog");
    Folders f(program.dir());
    // A null text means that the file is not created at all, which differs from a file that lacks
    // the key.
    if (c.windows) f.windows.Write("QUILTESS.INI", c.windows);
    if (c.program) program.Write("QUILTESS.INI", c.program);
    EXPECT_EQ(PDFontSysGetAppIniInt("QVD", "UseSysQFM", 1, "QUILTESS.INI"), c.value);
  }
}

TEST_F(FontSysStart, TrueTypeConversionFollowsTheSettingAndTheDevice) {
#ifdef _WIN32
  HDC screen = CreateCompatibleDC(nullptr);
  HDC metafile = CreateMetaFileA(nullptr);
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(metafile, nullptr);
  void *display = screen, *other = metafile;
#else
  // Every device context here is a raster display's.
  int screenObject = 0;
  // With other left null, the check for a device that is not a display is skipped on this
  // platform.
  void *display = &screenObject, *other = nullptr;
#endif
  struct Case {
    const char *ini;  // QVD32.INI, or none
    QSInt16 display, other, none;
  };
  // Having no file gives the same answers as T1ToTT=1: no for a display, yes for another device.
  // The value 0 turns conversion off for both, and 2 turns it on even without a device context.
  const Case cases[] = {
      {nullptr, 0, 1, 0},
      {"[SETTINGS]\r\nT1ToTT=0\r\n", 0, 0, 0},
      {"[SETTINGS]\r\nT1ToTT=1\r\n", 0, 1, 0},
      {"[SETTINGS]\r\nT1ToTT=2\r\n", 1, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "no file");
    Folders f;
    if (c.ini) f.windows.Write("QVD32.INI", c.ini);
    f.windows.Write("QUILTESS.INI", "[QVD]\r\nUseSysQFM=0\r\n");
    // QSTryIgnore drops an error raised by start-up, so the answers below are checked whether or
    // not start-up completes.
    QSTryIgnore([] { PDFontSysStart(); });  // the settings are read first
    EXPECT_EQ(PDFontSysWantsT1ToTT(display), c.display);
    if (other) {
      EXPECT_EQ(PDFontSysWantsT1ToTT(other), c.other);
    }
    EXPECT_EQ(PDFontSysWantsT1ToTT(nullptr), c.none);
    // The platform procedure table must give the same answer as the direct call.
    EXPECT_EQ(PDFontSysGetPlatProcs()->wantsT1ToTT(nullptr), c.none);
    FSMgrInitialize();
    PDFontSysShutdown();
  }
#ifdef _WIN32
  // CloseMetaFile ends the recording context and returns the metafile itself, which then needs a
  // deletion of its own.
  DeleteDC(screen);
  DeleteMetaFile(CloseMetaFile(metafile));
#endif
}

TEST_F(FontSysStart, TheStandInManagerAnswersThroughTheBinding) {
  Folders f;
  f.windows.Write("qfm.ini", QfmFontsSection(ManagerFonts()));
  // Before a connection the calls still answer: most with QFMNotConnected, but the version with a
  // plain 0.
  EXPECT_EQ(QFMDisconnect(), QFMNotConnected);
  EXPECT_EQ(QFMGetVersion(), 0);
  EXPECT_EQ(QFMEnumFonts(nullptr), QFMNotConnected);
#ifndef _WIN32
  // The list is global and keeps the names from earlier tests, so it is emptied to make the
  // comparison below cover this connection alone.
  gAsked.clear();
#endif
  ASSERT_EQ(QFMConnect(), 1);
  SetStandInFolders(f.windows.dir());
#ifndef _WIN32
  EXPECT_EQ(gAsked, (std::vector<std::string>{"QFM", "QFM32"}));
#endif
  EXPECT_EQ(QFMIsUp(), 1);
  // The major version is in the low byte and the minor in the high byte: 0x02 is 2 and 0x3C is 60.
  EXPECT_EQ(QFMGetVersion(), 0x3C02);  // 2.60
  struct Case {
    const char *name;
    QSInt32 available;
  };
  // A font is found by its PostScript name or by its name with spaces. The multiple-master font, a
  // path and an empty name are all answered with 0.
  const Case cases[] = {{"ZapfDingbats", 1}, {"NimbusSans-Regular", 1}, {"Nimbus Sans Narrow Bold", 1},
                        {"OrvaneSanMM", 0},  {"../FONTS/Helvetica", 0}, {"", 0}};
  for (const Case &c : cases) {
    // Starting at -1 proves that the result is stored for unavailable fonts too, not just
    // returned.
    QSInt32 value = -1;
    EXPECT_EQ(QFMFontAvailable(c.name, 400, 0, 0, 0, &value), c.available) << c.name;
    EXPECT_EQ(value, c.available) << c.name;
  }
  // Eight bytes hold seven characters and the terminator, so the build string is cut to "font ma".
  char build[8];
  EXPECT_GT(QFMGetBuildStr(build, sizeof build), 0);
  EXPECT_EQ(std::string(build), "font ma");
  EXPECT_EQ(QFMEnumMMFonts(nullptr), QFMEntryMissing);  // not offered by the stand-in
  for (void *e : QFMGetEntryTable()->entries) EXPECT_NE(e, nullptr);
#ifndef _WIN32
  // A refused disconnect leaves the connection up, which is why the next one, with the flag
  // cleared, can succeed.
  gBusy = 1;
  EXPECT_EQ(QFMDisconnect(), QFMBusy);
  gBusy = 0;
#endif
  EXPECT_EQ(QFMDisconnect(), 0);
  EXPECT_EQ(QFMGetEntryTable()->entries[0], nullptr);
  EXPECT_EQ(QFMGetVersion(), 0);
  EXPECT_EQ(QFMGetBuildStr(build, sizeof build), 0);
  // The buffer still held "font ma" from the earlier call, so the failing call must have emptied
  // it.
  EXPECT_STREQ(build, "");
}

#ifndef _WIN32
// A module without some entries: their stubs answer on their own.
void *ResolveSome(void *module, const char *name) {
  const std::string n = name;
  return n == "QFMGetVersion" || n == "QFMEnumFonts" ? nullptr : QFMStandInResolve(module, name);
}
void *ResolveNone(void *, const char *) { return nullptr; }

TEST_F(FontSysStart, MissingEntriesAndAbsentManagersAnswerOnTheirOwn) {
  const QFMModuleProcs some = {LoadStandIn, ResolveSome, Busy, Unload};
  QFMSetModuleProcs(&some);
  ASSERT_EQ(QFMConnect(), 1);
  EXPECT_EQ(QFMGetVersion(), 0);
  EXPECT_EQ(QFMEnumFonts(nullptr), QFMEntryMissing);
  EXPECT_EQ(QFMClient(nullptr), QFMEntryMissing);  // the stand-in's own answer

  const QFMModuleProcs none = {LoadStandIn, ResolveNone, Busy, Unload};
  // The connection made with the first table was never closed. After the change, connecting fails
  // and the calls report no connection, so nothing of the earlier one remains in use.
  QFMSetModuleProcs(&none);
  EXPECT_EQ(QFMConnect(), 0);  // not up: nothing stays loaded
  EXPECT_EQ(QFMDisconnect(), QFMNotConnected);
  EXPECT_EQ(QFMClient(nullptr), QFMNotConnected);

  QFMSetModuleProcs(nullptr);  // no way to load a module here
  EXPECT_EQ(QFMConnect(), 0);
}
#endif

// Whether the outside manager is asked changes nothing in the font servers.
TEST_F(FontSysStart, TheManagerProbeChangesNoFontServer) {
  std::vector<std::string> defaults;
  for (const char *use : {"0", "1"}) {
    SCOPED_TRACE(use);
    Folders f;
    f.windows.Write("qfm.ini", QfmFontsSection(ManagerFonts()));
    f.windows.Write("QUILTESS.INI", std::string("[QVD]\r\nUseSysQFM=") + use + "\r\n");
    PDFontSysRegisterPlatform();
    PDFontSysInitialize();
    // Base name, state and type flags are joined into one string, so a single comparison of the
    // two rounds covers all three.
    defaults.push_back(std::string(PDFontSysGetDefaultBaseName()) + "/" + std::to_string(PDFontSysGetState()) + "/" +
                       std::to_string(FSGetFontType(PDFontSysGetDefaultFontID())));
    PDFontSysShutdown();
    PDFontSysWithdrawPlatform();
  }
  EXPECT_EQ(defaults[0], defaults[1]);
  EXPECT_EQ(QFMIsUp(), 1);  // the connection made at start-up stays
}

}  // namespace
