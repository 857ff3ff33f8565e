// Font files known to the font servers: the lists kept in QUILTESS.INI in
// step with qfm.ini and the FONTS folder, lookups of font files, the
// font-file systems handed to the servers and the host encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "fontsys_test_util.h"
#include "qs_mem.h"
#include "qs_startup.h"
#include "qs_test_memory.h"
#include "qs_test_tools.h"

namespace {

using fontsystest::Folders;
using fontsystest::ManagerFonts;
using fontsystest::QfmFontsSection;

// Drives the font lists through temporary folders: a test writes INI, metrics or resource files,
// runs one of the sync calls, and then reads the outcome by looking fonts up, by composing paths
// through a font-file system or from the INI text itself. Lookup and FullPath turn results into
// strings and give the originals back, with "(none)" for a font that is not found. The Folders
// object has to exist before the sync, and a changed qfm.ini takes effect with the next sync.
std::string Lookup(const char *name, const char *ini, const char *section, QSInt32 field) {
  char *t = PDFontSysLookupFontFile(name, ini, section, field, ',');
  std::string s = t ? t : "(none)";
  QSMemFree(t);
  return s;
}

std::string Sep() { return std::string(1, qstest::kPathSeparator); }

// A path as the default file system writes it.
std::string FullPath(const std::string &text) {
  // An empty text stands for "no path" in the case tables and has to stay empty to match a refused
  // name.
  if (text.empty()) return text;
  QSPathName p = QSPathFromCString(text.c_str());
  const std::string s = static_cast<const char *>(p);
  QSFileSysReleasePath(nullptr, p);
  return s;
}

// The support library runs for the length of one test. Folders, names and paths are locals of the
// test body or released in it, so they are gone before TearDown ends the library.
class FontFiles : public ::testing::Test {
 protected:
  void SetUp() override { QSSupportStartup(); }
  void TearDown() override { QSSupportShutdown(); }
};

TEST_F(FontFiles, TheType1ListNamesEachFontByItsMetricsFile) {
  Folders f;
  const auto fonts = ManagerFonts();
  // The same number is expected from Python below, so each font of the manager must end up as one
  // entry of its own.
  ASSERT_EQ(fonts.size(), 21u);
  f.windows.Write("qfm.ini", QfmFontsSection(fonts));
  ASSERT_TRUE(PDFontSysSyncType1FontList("QUILTESS.INI"));
  // Python's own INI reader judges the file.
  if (qstest::RequireTool("python3")) {
    // The option optionxform=str keeps the case of the keys, which Python would otherwise turn to
    // lower case, and the exact key could not be found.
    const std::string out = qstest::CommandOutput(
        "python3 -c \"import configparser,sys; c=configparser.RawConfigParser(); c.optionxform=str; "
        "c.read(sys.argv[1]); print(len(c['Fonts'])); print(c['Fonts']['NimbusSansNarrow-Bold'])\" " +
        qstest::ShellQuote(f.windows / "QUILTESS.INI"));
    // The manager lists the font by its menu name, "Nimbus Sans Narrow Bold", while the written
    // list has the key NimbusSansNarrow-Bold, which comes from the metrics file.
    const auto bold =
        std::find_if(fonts.begin(), fonts.end(), [](auto &e) { return e.first == "Nimbus Sans Narrow Bold"; });
    ASSERT_NE(bold, fonts.end());
    EXPECT_EQ(out, "21\n" + bold->second + ".pfm," + bold->second + ".pfb\n");
  }
  const auto bold =
      std::find_if(fonts.begin(), fonts.end(), [](auto &e) { return e.first == "Nimbus Sans Narrow Bold"; });
  ASSERT_NE(bold, fonts.end());
  // Field 1 is the text before the comma, the metrics file, and field 2 the text after it, the
  // outline file.
  EXPECT_EQ(Lookup("NimbusSansNarrow-Bold", "QUILTESS.INI", "Fonts", 2), bold->second + ".pfb");
  EXPECT_EQ(Lookup("nimbussansnarrow-bold", "QUILTESS.INI", "Fonts", 1), bold->second + ".pfm");
}

TEST_F(FontFiles, AnUnchangedQfmIniIsNotRewritten) {
  Folders f;
  auto fonts = ManagerFonts();
  f.windows.Write("qfm.ini", QfmFontsSection(fonts));
  ASSERT_TRUE(PDFontSysSyncType1FontList("QUILTESS.INI"));
  // A line the refresh would drop, were it to rebuild the list.
  const std::string marked = f.Ini() + "[Fonts]\r\nMarker=1\r\n";
  // The marker changes QUILTESS.INI but not qfm.ini. The sync compares the fingerprint of its
  // source, so it must leave the file as it is, byte for byte.
  f.windows.Write("QUILTESS.INI", marked);
  ASSERT_TRUE(PDFontSysSyncType1FontList("QUILTESS.INI"));
  EXPECT_EQ(f.Ini(), marked);

  // With one font fewer the fingerprint differs and the list is built anew from qfm.ini. Both the
  // marker and the dropped font, ZapfChancery-MediumItalic, must then be gone, while the others
  // stay.
  fonts.pop_back();  // the font manager's list changed
  f.windows.Write("qfm.ini", QfmFontsSection(fonts));
  ASSERT_TRUE(PDFontSysSyncType1FontList("QUILTESS.INI"));
  EXPECT_EQ(f.Ini().find("Marker"), std::string::npos);
  EXPECT_EQ(Lookup("ZapfChancery-MediumItalic", "QUILTESS.INI", "Fonts", 2), "(none)");
  EXPECT_NE(Lookup("NimbusSansNarrow-Bold", "QUILTESS.INI", "Fonts", 2), "(none)");
}

// A PFM file of the given bytes listed in qfm.ini: whether its font is
// listed after the refresh.
TEST_F(FontFiles, DamagedMetricsFilesLeaveTheirFontOut) {
  const std::string good = qstest::ReadWholeFile(ManagerFonts()[0].second + ".pfm");
  // The fixed part of a PFM file is 147 bytes long, with the offset of the font name at byte 139.
  // The case of 146 bytes is therefore just one byte short.
  ASSERT_GT(good.size(), 147u);
  auto withOffset = [&](uint32_t offset) {
    std::string s = good;
    // The offset is stored low byte first.
    for (int i = 0; i < 4; ++i) s[139 + i] = (char)(offset >> (8 * i));
    return s;
  };
  // The name is the last thing in this file, followed by its zero byte, so it starts 10 + 1 bytes
  // before the end. Cutting one byte off the file removes only that zero.
  const size_t nameAt = good.size() - std::strlen("C059-BdIta") - 1;
  struct Case {
    const char *what;
    std::string bytes;
    bool listed;
  };
  std::string control = good;
  // Only one character inside the name changes; size and offset stay valid, so the refusal can
  // come only from the name itself.
  control[nameAt + 2] = '\x01';
  // clang-format off
  const Case cases[] = {
      {"whole", good, true},
      {"no file", "", false},
      {"header cut short", good.substr(0, 146), false},
      {"name offset past the end", withOffset((uint32_t)good.size() + 10), false},
      {"name offset far out", withOffset(0xFFFFFFF0u), false},
      {"name without its end", good.substr(0, good.size() - 1), false},
      {"control byte in the name", control, false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    const std::string pfm = f.windows / "font.pfm";
    // Empty bytes stand for a metrics file that does not exist.
    if (!c.bytes.empty()) f.windows.Write("font.pfm", c.bytes);
    // The operator / binds tighter than +, so the folder and file name are joined first. The
    // outline file is never written, which shows that a font is listed by its metrics file alone.
    f.windows.Write("qfm.ini", "[Fonts]\r\nC059 Bold Italic=" + pfm + "," + f.windows / "font.pfb" + "\r\n");
    // A damaged font is left out without failing the whole refresh.
    ASSERT_TRUE(PDFontSysSyncType1FontList("QUILTESS.INI"));
    EXPECT_EQ(f.Ini().find("C059-BdIta=") != std::string::npos, c.listed) << f.Ini();
    // The fingerprint is kept all the same.
    EXPECT_NE(f.Ini().find("Checksum="), std::string::npos);
  }
}

TEST_F(FontFiles, LookupsTakeTheProgramFontsFirstThenTheIniSections) {
  Folders f;
  const std::string fonts = fontsystest::ProgramDir() + Sep() + "FONTS" + Sep();
  // Blanks around the equals sign and the comma, and a tab within a key, must not matter: the
  // entry "Other\t  Name" is found as "other name" and its fields come back trimmed. No sync is
  // run here, so the lookups read the file as written.
  f.windows.Write("QUILTESS.INI", "[Fonts]\r\nCourier = a.pfm , b.pfb\r\nOther\t  Name=c.pfm,d.pfb\r\n");
  struct Case {
    const char *name, *section;
    QSInt32 field;
    std::string path;
  };
  // clang-format off
  const Case cases[] = {
      {"Courier", "Fonts", 2, fonts + "com_____.pfb"},
      {"Courier", "Fonts", 1, fonts + "PFM" + Sep() + "com_____.pfm"},
      {"ZapfDingbats", "Fonts", 2, fonts + "zd______.pfb"},
      {"courier", "Fonts", 2, "b.pfb"},      // not the program's (exact), the INI's (any case)
      {"other name", "Fonts", 1, "c.pfm"},  // keys are normalised
      {"OrvaneSansMM", "Fonts", 2, fonts + "zx______.pfb"},
      {"OrvaneSerifMM", "Fonts", 1, fonts + "PFM" + Sep() + "zy______.mmm"},
      {"Courier", "NoSuchSection", 2, fonts + "com_____.pfb"},
      {"Other Name", "NoSuchSection", 2, "(none)"},
      {"", "Fonts", 2, "(none)"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Courier is in both places and the program's own file wins over b.pfb. The program's fonts
    // are found even when the section does not exist, whereas a font known only to the INI file is
    // then lost.
    EXPECT_EQ(Lookup(c.name, "QUILTESS.INI", c.section, c.field), c.path);
  }
}

// A multiple-master metrics file: the font name at byte 84 of its header
// becomes the key of its qfm.ini entry.
TEST_F(FontFiles, MultipleMasterEntriesAreKeyedByTheirHeaderName) {
  // Builds a 164-byte header with the magic number low byte first and the name at byte 84, then
  // cuts it to size. The name field is 80 bytes and 84 + 80 = 164, so a name of 80 characters
  // reaches the end with no zero after it.
  auto mmm = [](uint16_t magic, const std::string &name, size_t size) {
    std::string s(164, '\0');
    s[0] = (char)(magic & 0xFF);
    s[1] = (char)(magic >> 8);
    s.replace(84, std::min(name.size(), (size_t)80), name.substr(0, 80));
    return s.substr(0, size);
  };
  struct Case {
    const char *what;
    std::string bytes;
    // When the header is refused or has no name, the entry keeps the key it has in qfm.ini, "Test
    // Sans MM". At 163 bytes the name itself is complete, but the header is one byte short and is
    // refused all the same.
    const char *key;  // the key the entry is found under
  };
  // clang-format off
  const Case cases[] = {
      {"whole", mmm(0x0107, "TestSansMM", 164), "TestSansMM"},
      {"name of blanks", mmm(0x0107, "", 164), "Test Sans MM"},
      {"another kind", mmm(0x0106, "TestSansMM", 164), "Test Sans MM"},
      {"cut short", mmm(0x0107, "TestSansMM", 163), "Test Sans MM"},
      {"name fills the header", mmm(0x0107, std::string(80, 'N'), 164), "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    const std::string path = f.windows.Write("test.mmm", c.bytes);
    f.windows.Write("qfm.ini", "[MMFonts]\r\nTest Sans MM=" + path + "," + f.windows / "test.pfb" + "\r\n");
    ASSERT_TRUE(PDFontSysSyncType1FontList("QUILTESS.INI"));  // forgets what was read before
    // The key changes but the value does not: both fields still give the paths written in qfm.ini.
    EXPECT_EQ(Lookup(c.key, "qfm.ini", "MMFonts", 1), path);
    EXPECT_EQ(Lookup(c.key, "qfm.ini", "MMFonts", 2), f.windows / "test.pfb");
  }
}

TEST_F(FontFiles, TheType1FileSystemFindsFontsByNameAndRefusesPathsInNames) {
  Folders f;
  f.windows.Write("qfm.ini", QfmFontsSection(ManagerFonts()));
  ASSERT_TRUE(PDFontSysSyncType1FontList("QUILTESS.INI"));
  const FSFontDirRecord *rec = PDFontSysType1FileSys();
  ASSERT_NE(rec, nullptr);
  // Asking again gives the same record, not a second one.
  EXPECT_EQ(PDFontSysType1FileSys(), rec);
  const std::string fonts = fontsystest::ProgramDir() + Sep() + "FONTS" + Sep();
  QSPathName dir = QSPathFromCString(f.windows.dir().c_str());
  struct Case {
    // Without a folder the name is a font name and is looked up; with one it is a plain file name
    // added to the folder. An empty path means that no path is given. Both kinds of slash, a drive
    // colon and ".." are refused, so a name cannot lead out of the folder.
    bool withDir;
    const char *name;
    std::string path;
  };
  // clang-format off
  const Case cases[] = {
      {false, "Helvetica", fonts + "hv______.pfb"},
      {false, "NoSuchFont", ""},
      {true, "PFB1.tmp", f.windows / "PFB1.tmp"},
      {true, "..", ""},
      {true, "..\\win.ini", ""},
      {true, "../etc", ""},
      {true, "sub/x", ""},
      {true, "c:x", ""},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QSPathName p = QSFileSysXComposePath(rec->procs, c.withDir ? dir : nullptr, c.name);
    // FullPath writes the expected text the way the file system does, so differences in notation
    // do not count.
    EXPECT_EQ(p ? std::string(static_cast<const char *>(p)) : std::string(), FullPath(c.path));
    // A path is released through the file system that made it: the record's here, the default one
    // for dir.
    if (p) QSFileSysReleasePath(rec->fileSys, p);
  }
  // Found through the list: the outline file of a font of the manager.
  QSPathName bold = QSFileSysXComposePath(rec->procs, nullptr, "NimbusSansNarrow-Bold");
  ASSERT_NE(bold, nullptr);
  EXPECT_TRUE(QSFileSysXFileExists(rec->procs, bold));
  QSFileSysReleasePath(rec->fileSys, bold);
  QSFileSysReleasePath(nullptr, dir);
  EXPECT_EQ(QSFileSysXFileIsMappable(rec->procs, nullptr), 0);
  // New fonts go to temporary files of their own.
  QSPathName temp = QSFileSysGetTempPathName(rec->fileSys, nullptr);
  ASSERT_NE(temp, nullptr);
  const std::string t = static_cast<const char *>(temp);
  EXPECT_NE(t.find("PFB"), std::string::npos);
  // Asking for a temporary name already creates the file, so it has to be removed, and before the
  // release, because removing it needs the path.
  EXPECT_TRUE(QSFileSysXFileExists(rec->procs, temp));
  QSFileSysRemoveFile(rec->fileSys, temp);
  QSFileSysReleasePath(rec->fileSys, temp);
}

TEST_F(FontFiles, CIDFontNamesComeFromTheResourceHeader) {
  struct Case {
    std::string text;
    const char *name;
  };
  // clang-format off
  const Case cases[] = {
      {"%!PS\n%%BeginResource: CIDFont (TestMin-Light)\n", "TestMin-Light"},
      {"%!PS\n%%BeginResource: font (NotCID)\n", ""},
      {"%!PS\n%%BeginResource: CIDFont (Unended\n", ""},
      {"%!PS\n%%Title: (x)\n", ""},
      {std::string(1100, ' ') + "%%BeginResource: CIDFont (TooLate)", ""},
      {"%%BeginResource: CIDFont (ALongerNameThanTheBuffer)", "ALongerNameThan"},
  };
  // clang-format on
  qstest::TempFolder dir("cidname");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    // The buffer takes 15 characters and the closing zero, so the long name is cut to
    // "ALongerNameThan". The junk put in beforehand shows that a file without a usable name leaves
    // an empty string. The header after 1100 blanks lies too far into the file to be found.
    char name[16] = "junk";
    const std::string path = dir.Write("f.cid", c.text);
    // The expected answer follows from the name: true exactly when a name was read.
    EXPECT_EQ(PDFontSysReadCIDFontName(path.c_str(), name, sizeof name) != 0, c.name[0] != 0);
    EXPECT_STREQ(name, c.name);
  }
  char name[10] = "junk";
  EXPECT_FALSE(PDFontSysReadCIDFontName((dir / "missing.cid").c_str(), name, sizeof name));
}

// The callback is a plain function and cannot capture, so the names are gathered in a global that
// has to be cleared before each enumeration.
std::vector<std::string> gSeen;
QSBool Collect(const char *name) {
  gSeen.push_back(name);
  // Turns false at the 40th name, well above the 30 expected, as a guard against an enumeration
  // that repeats itself.
  return gSeen.size() < 40;
}

TEST_F(FontFiles, TheCIDListHoldsTheFontsFolderAndIsEnumeratedWhole) {
  qstest::TempFolder program("cidprog");
  // The program folder is replaced too, so that its FONTS folder holds only the files written
  // here.
  Folders f(program.dir());
  ASSERT_TRUE(std::filesystem::create_directory(program / "FONTS"));
  // More names than one 512-byte reading of the section holds.
  for (int i = 0; i < 30; ++i) {
    // Each name has 17 + 3 + 8 = 28 characters, so 30 of them take 840 bytes even without
    // separators.
    const std::string name = "TestCIDFontNumber" + std::to_string(100 + i) + "-Regular";
    program.Write("FONTS" + Sep() + "f" + std::to_string(i) + ".CID", "%%BeginResource: CIDFont (" + name + ")\n");
  }
  // This file has a valid CID header, but only the extension decides which files are read.
  program.Write("FONTS" + Sep() + "other.pfb", "%%BeginResource: CIDFont (NotListed)\n");
  ASSERT_TRUE(PDFontSysSyncCIDFontList("QUILTESS.INI"));
  gSeen.clear();
  PDFontSysEnumCIDFonts(Collect);
  ASSERT_EQ(gSeen.size(), 30u);
  EXPECT_EQ(gSeen[0], "TestCIDFontNumber100-Regular");
  EXPECT_EQ(f.Ini().find("NotListed"), std::string::npos);
  // Font number 105 was written with i = 5, so its path must end in f5.CID.
  QSPathName p = QSFileSysXComposePath(PDFontSysCIDFileSys()->procs, nullptr, "TestCIDFontNumber105-Regular");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(static_cast<const char *>(p)), program / "FONTS" + Sep() + "f5.CID");
  QSFileSysReleasePath(nullptr, p);

  // Unchanged: not rewritten; one more file: rebuilt.
  const std::string marked = f.Ini() + "[CIDFonts]\r\nMarker=x\r\n";
  f.windows.Write("QUILTESS.INI", marked);
  ASSERT_TRUE(PDFontSysSyncCIDFontList("QUILTESS.INI"));
  EXPECT_EQ(f.Ini(), marked);
  // The lower-case extension counts as well as the .CID of the other files.
  program.Write("FONTS" + Sep() + "g.cid", "%%BeginResource: CIDFont (Added)\n");
  ASSERT_TRUE(PDFontSysSyncCIDFontList("QUILTESS.INI"));
  EXPECT_EQ(f.Ini().find("Marker"), std::string::npos);
  EXPECT_NE(f.Ini().find("Added="), std::string::npos);
}

TEST_F(FontFiles, TheHostEncodingNamesEveryCode) {
  QSInt32 count = 0;
  const char **names = nullptr;
  ASSERT_TRUE(PDFontSysGetHostEncoding(&count, &names));
  ASSERT_EQ(count, 256);
  // Codes below 32 are .notdef and codes without a character of their own are bullet, while 160
  // and 173 repeat space and hyphen.
  struct Case {
    int code;
    const char *name;
  };
  // clang-format off
  const Case cases[] = {{0, ".notdef"},  {31, ".notdef"}, {32, "space"},   {65, "A"},        {127, "bullet"},
                        {128, "bullet"}, {129, "bullet"}, {130, "quotesinglbase"}, {141, "bullet"}, {142, "bullet"},
                        {157, "bullet"}, {158, "bullet"}, {159, "Ydieresis"}, {160, "space"}, {173, "hyphen"},
                        {255, "ydieresis"}};
  // clang-format on
  for (const Case &c : cases) EXPECT_STREQ(names[c.code], c.name) << c.code;
  PDFontSysFreeHostEncoding(names);
  // Without memory: false and nothing kept.
  const QSUns32 runs = qstest::WalkAllocationFailures([](QSUns32) {
    // The count starts at -1, so the 0 expected after a failure shows that the call reset it.
    QSInt32 n = -1;
    const char **got = nullptr;
    if (PDFontSysGetHostEncoding(&n, &got)) {
      EXPECT_EQ(n, 256);
      PDFontSysFreeHostEncoding(got);
    } else {
      EXPECT_EQ(got, nullptr);
      EXPECT_EQ(n, 0);
    }
  });
  EXPECT_GT(runs, 0u);
}

}  // namespace
