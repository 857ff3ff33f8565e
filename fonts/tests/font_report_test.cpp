// The font report: what document fonts are shown with, the version text
// and the names sent to the printer.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "docfont_priv.h"
#include "pd_fontsys.h"
#include "qs_startup.h"
#include "qs_test_memory.h"
#include "server_fonts_util.h"

namespace {

using docfonttest::Hex;
using docfonttest::PfbSegments;
using docfonttest::Raised;

// Opens small documents and checks what the report calls say about their fonts: substitution bits,
// type, names, style and the way to the printer. A font has little to report until IDOf has
// matched it to a server font, so the tests call the report before and after that step. The
// version and sent-name tests need no document and work on the font system alone. The last part
// uses a server of system fonts whose callbacks are defined here.
class Report : public docfonttest::ServerFonts {
 protected:
  // A font embedding the folder's program, as objects 20 and 21.
  static std::vector<std::pair<int, std::string>> Embedded(const std::string &program) {
    // The two parts of the PFB file become /Length1 and /Length2. /Length3 is 0 because the
    // closing zeros are left out, so /Length is the sum of the two parts.
    std::string clear, binary;
    EXPECT_TRUE(PfbSegments(fontdirtest::FontsFolder() + "/" + program + ".pfb", &clear, &binary));
    return {{20,
             "<< /Type /FontDescriptor /FontName /X /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
             "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 21 0 R >>"},
            {21, "<< /Length1 " + std::to_string(clear.size()) + " /Length2 " + std::to_string(binary.size()) +
                     " /Length3 0 /Length " + std::to_string(clear.size() + binary.size()) + " >>\nstream\n" + clear +
                     binary + "\nendstream"}};
  }
  FSFontID IDOf(PDFont f) {
    // If matching raises an error, the expectation fails and FSNoFont is returned, so the caller
    // still gets a defined value.
    FSFontID id = FSNoFont;
    EXPECT_EQ(Hex(Raised([&] { id = PDFontGetFontServerID(f); })), Hex(0));
    return id;
  }
  // Atom 0 means no type and is shown as "(none)".
  static std::string AtomText(QSAtom a) { return a ? QSAtomGetString(a) : "(none)"; }
};

TEST_F(Report, SubstitutionInfoSaysWhatTheFontIsShownWith) {
  struct Case {
    const char *what;
    std::string font;
    std::vector<std::pair<int, std::string>> more;
    // Bit 0x1 is set for a font shown under another name, 0x2 for an embedded program and 0x4 for
    // a re-encoded copy. The name is empty when the font is shown under its own name without a
    // program: Times-Roman gives "", while Arial,Bold gives Helvetica-Bold.
    QSInt32 bits;
    const char *type, *name;
    QSInt16 style;  // of the dialog
  };
  const Case cases[] = {
      {"standard font", Simple("Times-Roman", "WinAnsiEncoding"), {}, 0, "Type1", "", 0x40},
      {"re-encoded copy", Simple("Times-Roman", "MacRomanEncoding"), {}, 0x4, "Type1", "", 0x40},
      {"equivalent name", Simple("Arial,Bold", "WinAnsiEncoding"), {}, 0x1, "Type1", "Helvetica-Bold", 0x20},
      {"substitute instance",
       Simple("NoSuchFont-Regular", "WinAnsiEncoding"),
       {},
       0x1,
       "MMType1",
       "OrvaneSansMM",
       0x40},
      {"subset program",
       Simple("ABCDEF+NimbusSans-Bold", "WinAnsiEncoding",
              " /FirstChar 32 /LastChar 32 /Widths [250] /FontDescriptor 20 0 R"),
       Embedded("NimbusSans-Bold"), 0x2, "Type1", "NimbusSans-Bold", 0x40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PDDoc doc = Doc({c.font}, c.more);
    ASSERT_NE(doc, nullptr);
    PDFont f = Font(doc, 1);
    ASSERT_NE(f, nullptr);
    // Nothing to say before the font has a server font.
    char name[64] = "x";
    // The outputs start with wrong values, so a call that leaves them alone is noticed.
    QSAtom type = 1;
    EXPECT_EQ(PDFontGetSubstInfo(f, name, sizeof name, &type), 0);
    EXPECT_STREQ(name, "");
    QSBool embedded = 1, reEncoded = 1;
    // Before matching, this call answers 1 with both flags cleared, although PDFontGetSubstInfo
    // answers 0 for the same font.
    EXPECT_EQ(PDFontGetSubstFlags(f, 0, name, &type, &embedded, &reEncoded), 1);
    EXPECT_EQ(embedded | reEncoded, 0);
    EXPECT_EQ(PDFontGetServerFontName(f, name, sizeof name, nullptr), 0);

    // This step matches the font to a server font; the calls after it depend on it.
    ASSERT_NE(IDOf(f), FSNoFont);
    EXPECT_EQ(PDFontGetSubstInfo(f, name, sizeof name, &type), c.bits);
    EXPECT_EQ(AtomText(type), c.type);
    EXPECT_STREQ(name, c.name);
    // The same bits in separate outputs: the answer is bit 0x1 and the flags are 0x2 and 0x4. For
    // the re-encoded copy, bits 0x4, the answer is 0 and only reEncoded is set.
    EXPECT_EQ(PDFontGetSubstFlags(f, 0, name, &type, &embedded, &reEncoded), c.bits & 1);
    EXPECT_EQ(embedded, (c.bits & 2) != 0);
    EXPECT_EQ(reEncoded, (c.bits & 4) != 0);
    // The server's name without the re-encoding mark.
    char server[64];
    QSInt16 style = 0;
    ASSERT_EQ(PDFontGetServerFontName(f, server, sizeof server, &style), 1);
    EXPECT_EQ(std::string(server).find('$'), std::string::npos) << server;
    ASSERT_EQ(PDFontGetDialogInfo(f, server, &style), 1);
    EXPECT_EQ(style, c.style);
    // Server fonts of the Type 1 server go to printers as programs.
    EXPECT_EQ(PDFontGetDownloadKind(f, 0), 1);
  }
}

TEST_F(Report, ServerFontKindOfCIDFontsAndOfNoFont) {
  QSAtom type = 1;
  EXPECT_EQ(PDFontServerFontKind(FSNoFont, QSAtom_Type1, &type), 0);
  EXPECT_EQ(type, 0u);
  // Found directly at the server and not through a document font, so it carries no client data.
  const FSFontID helv = FSfindfont("Helvetica", nullptr);
  // The CIDFontType2 answer, 0x8, does not depend on client data, unlike the Type 1 answer below.
  EXPECT_EQ(PDFontServerFontKind(helv, QSAtom_CIDFontType2, &type), 0x8);
  EXPECT_EQ(AtomText(type), "CIDFontType2");
  // Without client data the font was retired or never matched.
  EXPECT_EQ(PDFontServerFontKind(helv, QSAtom_Type1, &type), 0);
}

TEST_F(Report, ReleasingADocumentsServerFontsVisitsEveryFont) {
  PDDoc doc = Doc({Simple("Times-Roman", "WinAnsiEncoding"), Simple("Helvetica", "MacRomanEncoding"),
                   "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                   "/CharProcs << >> /Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0] >>"});
  ASSERT_NE(doc, nullptr);
  std::vector<PDFont> fonts;
  for (int n : {1, 2, 3}) fonts.push_back(Font(doc, n));
  // Only the first font is matched. The second never gets a server font and the third is a Type 3
  // font, so the release also has to cope with fonts that hold nothing.
  const FSFontID times = IDOf(fonts[0]);
  ASSERT_NE(PDFontServerClientOf(times), nullptr);
  PDDocReleaseServerFonts(doc);
  for (PDFont f : fonts) EXPECT_FALSE(PDFontHasFontServerID(f));
  // The use the document held is given back.
  EXPECT_EQ(PDFontServerClientOf(times), nullptr);
}

TEST(FontReport, VersionTextsCarryRevisionAndDevelopmentMark) {
  struct Case {
    // The top bit gives ".d", the next 15 bits the major number, then 12 bits the minor number in
    // at least three digits, and the last 4 bits a revision that is left out when 0. 0x80020043 is
    // thus 2, 004, 3 and the mark: "02.0043.d".
    QSUns32 release;
    const char *text;
  };
  const Case cases[] = {
      {0x00020040, "02.004"},       {0x80020043, "02.0043.d"},      {0x00000000, "00.000"},
      {0x7FFFFFFF, "32767.409515"}, {0xFFFFFFFF, "32767.409515.d"},
  };
  for (const Case &c : cases) {
    char out[PDFontSysVersionTextSize + 4];
    PDFontSysFormatVersion(c.release, out, sizeof out);
    EXPECT_STREQ(out, c.text) << std::hex << c.release;
  }
  char out[PDFontSysVersionTextSize];
  PDFontSysGetVersionText(out);
  EXPECT_STREQ(out, "02.004");  // the font server's own number
}

TEST(FontReport, SentNamesCompareOnTheirFirst64Characters) {
  QSSupportStartup();
  // The two long names differ only after character 64, so adding one makes the other count as
  // sent. A shorter name has to match whole: Helvetica does not cover Helvetica-Bold.
  const std::string a(64, 'A'), longer = a + "tail";
  EXPECT_EQ(PDFontSysIsNameSent("Helvetica"), 0);
  EXPECT_EQ(PDFontSysAddSentName("Helvetica", 3), 1);
  EXPECT_EQ(PDFontSysAddSentName(longer.c_str(), 1), 1);
  EXPECT_EQ(PDFontSysIsNameSent("Helvetica"), 1);
  EXPECT_EQ(PDFontSysIsNameSent("Helvetica-Bold"), 0);
  EXPECT_EQ(PDFontSysIsNameSent(a.c_str()), 1);
  EXPECT_EQ(PDFontSysIsNameSent((a + "other").c_str()), 1);
  // The list belongs to the font system and not to the test, so it is emptied before the library
  // shuts down.
  PDFontSysClearSentNames();
  EXPECT_EQ(PDFontSysIsNameSent("Helvetica"), 0);
  QSSupportShutdown();
}

// An entry that cannot be added answers 0 and is not listed.
TEST(FontReport, AFailedAdditionKeepsTheList) {
  QSSupportStartup();
  const QSUns32 runs = qstest::WalkAllocationFailures([](QSUns32) {
    // Each run starts from an empty list; otherwise the name added by an earlier run would be
    // found after a failed addition.
    PDFontSysClearSentNames();
    const QSInt32 added = PDFontSysAddSentName("First", 2);
    // The answer of the addition and that of the lookup must agree, 1 and 1 or 0 and 0, wherever
    // the allocation failed.
    EXPECT_EQ(PDFontSysIsNameSent("First"), added);
  });
  EXPECT_GT(runs, 0u);
  PDFontSysClearSentNames();
  QSSupportShutdown();
}

}  // namespace

// ---- Over a font server of system fonts ----

namespace {

// The names the server knows. All of them share one handle, the address of gSystemFont, which is
// static and needs no freeing.
std::set<std::string> gSystemFonts;
int gSystemFont;

QSInt32 QSCALL SystemFind(const char *name, void *, FSServerFont *out) {
  if (!gSystemFonts.count(name)) return 0;
  *out = &gSystemFont;
  return 1;
}
QSInt32 QSCALL SystemDefine(const char *, FSServerFont *) { return 1; }
void QSCALL SystemFree(const char *, FSServerFont) {}
// A copy gets the handle of its original, so the handle alone cannot tell a re-encoded font from a
// plain one.
QSInt32 QSCALL SystemCopy(FSFontID, QSInt32, const char *const *, const QSInt16 *, FSServerFont sf, FSServerFont *out) {
  *out = sf;
  return 1;
}
QSInt32 QSCALL SystemSetEncoding(FSFontID, QSInt32, const char *const *, const QSInt16 *, FSServerFont) { return 1; }

class SystemReport : public docfonttest::DocFonts {
 protected:
  void SetUp() override {
    DocFonts::SetUp();
    // Filled before the server is registered and the font system starts, because SystemFind
    // answers from this set and a default font must be found below.
    gSystemFonts = {"Helvetica", "OrvaneSans"};
    FSServerProcs p{};
    p.typeFlags = FSServerSystemFonts | FSServerCanInstall | FSServerOfThisSystem;
    p.findfont = SystemFind;
    p.definefont = SystemDefine;
    p.freefont = SystemFree;
    p.copywithnewencoding = SystemCopy;
    p.setencoding = SystemSetEncoding;
    ASSERT_GE(FSRgstServer(&p), 0);
    PDFontSysInitialize();
    // Without a default font the font system has not come up, and the tests would say nothing
    // about the encoding.
    ASSERT_NE(PDFontSysGetDefaultFontID(), FSNoFont);
  }
  void TearDown() override {
    // The documents go first because their fonts hold server fonts; the font system is shut down
    // next and the base fixture last, the reverse of SetUp.
    ReleaseDocs();
    PDFontSysShutdown();
    DocFonts::TearDown();
  }
};

// System fonts go to printers through the host encoding, or re-encoded.
TEST_F(SystemReport, DownloadKindFollowsTheEncodingOfSystemFonts) {
  struct Case {
    const char *encoding;
    QSInt32 bits;
    QSInt16 kind;
  } cases[] = {{"WinAnsiEncoding", 0, 2}, {"MacRomanEncoding", 0x4, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.encoding);
    PDDoc doc =
        Doc({std::string("<< /Type /Font /Subtype /TrueType /BaseFont /OrvaneSans /Encoding /") + c.encoding + " >>"});
    ASSERT_NE(doc, nullptr);
    PDFont f = Font(doc, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Hex(Raised([&] { PDFontGetFontServerID(f); })), Hex(0));
    QSAtom type = 0;
    char name[64];
    EXPECT_EQ(PDFontGetSubstInfo(f, name, sizeof name, &type), c.bits);
    EXPECT_EQ(type, QSAtom_TrueType);
    EXPECT_EQ(PDFontGetDownloadKind(f, 0), c.kind);
    // With 1 as the second argument the answer no longer depends on the encoding: both cases give
    // 1 in place of 2 and 3.
    EXPECT_EQ(PDFontGetDownloadKind(f, 1), 1);  // the whole font asked for
  }
}

}  // namespace
