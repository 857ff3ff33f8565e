// The plug-in joined to the host in process: its phases, its settings
// file and the message it shows without pagecraft32.
#include <vector>

#include "scb_test_host.h"

namespace {

using scbtest::Profile;
using scbtest::ScribantTest;

// Runs the plug-in inside a test host and looks at what it leaves behind: the read table, the
// settings object, recorded alerts and the handshake record. Start must come first, with its
// argument choosing whether the PageCraft table can be found. The settings test needs no Start,
// since it works directly on the in-memory map behind Profile.
TEST_F(ScribantTest, WithoutPageCraftItLoadsAndTheCommandShowsMessage33) {
  Start(false);
  EXPECT_EQ(gScribantRead, nullptr);
  // Forgets what loading recorded, so that the single alert counted below comes from the command.
  host_.fake.calls.clear();
  ScribantRecognizeCommand(nullptr);
  const auto alerts = host_.fake.CallsTo("Alert.");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("The PAGECRAFT plugin is either missing or of an incompatible version. Unable to continue."),
            std::string::npos)
      << alerts[0];
}

TEST_F(ScribantTest, WithPageCraftItTakesTheReadTable) {
  Start(true);
  ASSERT_NE(gScribantRead, nullptr);
  EXPECT_EQ(HFTGetHeader(gScribantRead)->count, PageCraftReadSlotCount);
  ASSERT_NE(gScribantSettings, nullptr);
  EXPECT_STREQ(gScribantSettings->tempDir.Text(), "c:\\temp");
}

// FakeVersion is called through a plain function table and cannot capture a case, so the wanted
// version reaches it through this variable.
QSInt16 gMajor = 0;
void QSCALL FakeVersion(QSInt16 *major, QSInt16 *minor) {
  *major = gMajor;
  *minor = 0;
}

TEST_F(ScribantTest, SecondStageWantsViewerThreeAndHandshake20000) {
  Start(false);
  HFT real = gPlugInView;
  // Only a copy of the table is patched, so the host's own stays as it was. The vector dies with
  // the test, which is why the real pointer is put back at the end.
  std::vector<HFTEntry> view(real, real + HFTGetHeader(real)->count + 1);
  view[QVAppGetVersionSEL] = reinterpret_cast<HFTEntry>(FakeVersion);
  gPlugInView = view.data();
  struct Case {
    QSInt16 major;
    QSUns32 version;
    QSBool accepted;
  } cases[] = {{2, 0x20000, 0}, {3, 0x20000, 1}, {5, 0x20000, 1}, {3, 0x10000, 0}, {3, 0x20001, 0}};
  // A viewer of version 3 or later is enough, but the handshake must match exactly: 0x20001 is
  // refused as well as 0x10000.
  for (const Case &c : cases) {
    gMajor = c.major;
    QSExtHandshakeDataRec data{};
    // Stays 0x20000 in all cases, so a refusal is due to the version argument or the viewer, not
    // to this field.
    data.version = 0x20000;
    EXPECT_EQ(ScribantSecondStage(c.version, &data), c.accepted) << c.major << " " << std::hex << c.version;
    if (c.accepted) {
      EXPECT_NE(data.initProc, nullptr);
      EXPECT_NE(data.importProc, nullptr);
      EXPECT_NE(data.unloadProc, nullptr);
      EXPECT_EQ(data.exportProc, nullptr);
      EXPECT_STREQ(QSTableCall(QSPlugInCore, QSCoreAtomGetStringSel, QSCoreAtomGetStringProc)(data.extensionName),
                   "Quillon Scribant");
    }
  }
  gPlugInView = real;
}

TEST_F(ScribantTest, SettingsFileValuesAndDefaults) {
  // langID "abc" reads as 0, while a missing langID gives 1. The resolution is looked up by
  // imgQual: 0 gives 75, 2 gives 300, 3 gives 600. With 9 or -1 the lookup falls back to 75, but
  // imgQual itself keeps the odd value.
  struct Case {
    std::map<std::string, std::string> file;
    QSInt16 langID, imgQual;
    QSUns16 res;
    QSInt16 dpi, pdfType;
    const char *temp;
  } cases[] = {
      {{}, 1, 0, 75, 75, 0, "c:\\temp"},
      {{{"tmpDir", ""}}, 1, 0, 75, 75, 0, "c:\\temp"},
      {{{"tmpDefault", "d:\\scratch"}}, 1, 0, 75, 75, 0, "d:\\scratch"},
      {{{"tmpDefault", "d:\\scratch"}, {"tmpDir", "e:\\t"}}, 1, 0, 75, 75, 0, "e:\\t"},
      {{{"imgQual", "2"}, {"langID", "abc"}, {"imgDPI", "300"}, {"pdfType", "1"}}, 0, 2, 300, 300, 1, "c:\\temp"},
      {{{"imgQual", "3"}}, 1, 3, 600, 75, 0, "c:\\temp"},
      // Outside the resolution table: the first entry.
      {{{"imgQual", "9"}}, 1, 9, 75, 75, 0, "c:\\temp"},
      {{{"imgQual", "-1"}}, 1, -1, 75, 75, 0, "c:\\temp"},
  };
  for (const Case &c : cases) {
    Profile() = c.file;
    ScribantSettings s;
    EXPECT_EQ(s.langID, 1);
    // A fresh object has 150 here, but reading a file without imgDPI sets 75, so the two defaults
    // differ on purpose of this check.
    EXPECT_EQ(s.imgDPI, 150);
    EXPECT_EQ(s.downsampleRes, 75);
    // Runs before ScribantReadSettings because it supplies the fallback folder: a filled tmpDir
    // then replaces it, and an empty or missing one leaves it.
    ScribantReadDefaultTempDir(s);
    ScribantReadSettings(s);
    EXPECT_EQ(s.langID, c.langID);
    EXPECT_EQ(s.imgQual, c.imgQual);
    EXPECT_EQ(s.downsampleRes, c.res);
    EXPECT_EQ(s.imgDPI, c.dpi);
    EXPECT_EQ(s.pdfType, c.pdfType);
    EXPECT_STREQ(s.tempDir.Text(), c.temp);
  }
  // Written back in decimal; "tmpDefault" never.
  Profile() = {{"tmpDefault", "d:\\x"}};
  ScribantSettings s;
  s.langID = 4;
  s.imgQual = 2;
  s.tempDir.Assign("f:\\w");
  // These settings were never read from the file, so imgDPI is written as the constructor's 150.
  // Keys that are not written, such as tmpDefault, keep their value.
  ScribantWriteSettings(s);
  EXPECT_EQ(Profile(), (std::map<std::string, std::string>{{"tmpDefault", "d:\\x"},
                                                           {"langID", "4"},
                                                           {"imgQual", "2"},
                                                           {"imgDPI", "150"},
                                                           {"pdfType", "0"},
                                                           {"tmpDir", "f:\\w"}}));
}

}  // namespace
