// The font matcher over the Type 1 server and the URW fonts folder: fonts
// found by name, embedded programs, equivalent names, re-encoded copies,
// subset tags, retiring, the default font, and the fonts of real files.
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "docfont_priv.h"
#include "docfont_test_util.h"
#include "fontsys_test_util.h"
#include "server_fonts_util.h"
#include "pd_fontsys.h"
#include "fs_t1server_util.h"
#include "qs_test_tools.h"

namespace {

using docfonttest::DocFonts;
using docfonttest::Hex;
using docfonttest::PfbSegments;
using docfonttest::Raised;

// The buffer starts as an empty string, so a call that writes nothing yields "" here, not stray
// bytes.
std::string ServerName(FSFontID id) {
  char buf[FSFontNameMax + 1] = "";
  FSGetFontName(id, buf, sizeof buf);
  return buf;
}
// A font without client data reads as flags 0, so a check for a set flag fails cleanly without
// reading through a null pointer.
QSUns32 ClientFlagsOf(FSFontID id) {
  auto *c = static_cast<PDFontServerClient *>(FSGetClientData(id));
  return c ? c->flags : 0;
}
QSInt32 UsesOf(FSFontID id) {
  auto *c = static_cast<PDFontServerClient *>(FSGetClientData(id));
  return c ? c->useCount : 0;
}

// Builds the PDF objects for fonts with an embedded program and asks the matcher for their server
// fonts. Embedded and WithProgram share fixed object numbers: the font dictionary points to
// descriptor 20, which points to program stream 21. Change them together, and give Doc both parts.
class Matcher : public docfonttest::ServerFonts {
 protected:
  // A Type 1 font embedding the folder's program of `program`, without
  // its zeros (Length3 0), or with its binary part cut short.
  std::vector<std::pair<int, std::string>> Embedded(const std::string &program, bool damaged = false) {
    std::string clear, binary;
    EXPECT_TRUE(PfbSegments(fontdirtest::FontsFolder() + "/" + program + ".pfb", &clear, &binary));
    // The length is taken before the cut. A damaged program therefore still claims its full binary
    // length in /Length2, while /Length counts the bytes really present: the stream is well formed
    // and only the font program inside is short.
    const size_t len2 = binary.size();
    if (damaged) binary.resize(binary.size() / 2);
    return {{20,
             "<< /Type /FontDescriptor /FontName /X /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
             "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 21 0 R >>"},
            {21, "<< /Length1 " + std::to_string(clear.size()) + " /Length2 " + std::to_string(len2) +
                     " /Length3 0 /Length " + std::to_string(clear.size() + binary.size()) + " >>\nstream\n" + clear +
                     binary + "\nendstream"}};
  }
  static std::string WithProgram(const std::string &name) {
    return Simple(name, "WinAnsiEncoding", " /FirstChar 32 /LastChar 32 /Widths [250] /FontDescriptor 20 0 R");
  }

  // The id starts as FSNoFont and the call must raise nothing, so a result of FSNoFont from a
  // passing call means the matcher answered "no font" without an error.
  FSFontID IDOf(PDFont f) {
    FSFontID id = FSNoFont;
    EXPECT_EQ(Hex(Raised([&] { id = PDFontGetFontServerID(f); })), Hex(0));
    return id;
  }
};

TEST_F(Matcher, FindsFontsByNameEquivalentAndEncoding) {
  struct Case {
    const char *what, *name, *encoding;
    std::string serverName;  // "$S" stands for the document's serial
    QSUns32 flags;           // client flags of the match
    std::string baseName;    // re-encoded copies: the name of the base
    std::string usedName;
  } cases[] = {
      {"standard font, host encoding", "Times-Roman", "WinAnsiEncoding", "Times-Roman", PDFontClientKnown, "", ""},
      {"standard font, MacRoman", "Times-Roman", "MacRomanEncoding", "Times-Roman$0X$S",
       PDFontClientKnown | PDFontClientReEncoded | PDFontClientEncodingSet, "Times-Roman", ""},
      {"equivalent name", "Arial,Bold", "WinAnsiEncoding", "Arial,Bold",
       PDFontClientEquivalent | PDFontClientSubstitute, "", "Helvetica-Bold"},
      {"unknown name: the sans master stands in", "NoSuchFont-Regular", "WinAnsiEncoding", "OrvaneSansMM",
       PDFontClientSubstitute, "", ""},
  };
  // Each case gets a document of its own, because the name of a re-encoded copy carries the
  // document's serial number.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PDDoc doc = Doc({Simple(c.name, c.encoding)});
    ASSERT_NE(doc, nullptr);
    PDFont f = Font(doc, 1);
    ASSERT_NE(f, nullptr);
    const FSFontID id = IDOf(f);
    ASSERT_NE(id, FSNoFont);
    std::string want = c.serverName;
    // With serial 7, "Times-Roman$0X$S" becomes "Times-Roman$0X7". The search passes over the "$0"
    // part, since it looks for "$S" as a whole. Names without the mark stay as they are.
    if (const size_t s = want.find("$S"); s != std::string::npos)
      want.replace(s, 2, std::to_string(PDDocGetSerialNumber(doc)));
    EXPECT_EQ(ServerName(id), want);
    // Masking with the expected flags makes this a minimum: the match may carry further flags
    // without failing.
    EXPECT_EQ(ClientFlagsOf(id) & c.flags, c.flags);
    auto *client = static_cast<PDFontServerClient *>(FSGetClientData(id));
    ASSERT_NE(client, nullptr);
    // An empty baseName says that the match must not be built on another font, so its baseID has
    // to be FSNoFont.
    if (!c.baseName.empty())
      EXPECT_EQ(ServerName(client->baseID), c.baseName);
    else
      EXPECT_EQ(client->baseID, FSNoFont);
    char used[80] = "";
    PDFontGetUsedFontName(f, used, sizeof used);
    EXPECT_EQ(std::string(used), c.usedName);
    // A second request matches nothing again.
    const QSInt32 uses = UsesOf(id);
    // The id must be the same and the use count unchanged, so repeated requests by one font do not
    // pile up uses.
    EXPECT_EQ(IDOf(f), id);
    EXPECT_EQ(UsesOf(id), uses);
    // The expectation comes from the table's flags, not from the match. An equivalent such as
    // "Arial,Bold" counts as substituted because its row has PDFontClientSubstitute; the MacRoman
    // copy of Times-Roman does not.
    EXPECT_EQ(PDFontIsSubstituted(f) != 0, (c.flags & (PDFontClientDefault | PDFontClientSubstitute)) != 0);
  }
}

TEST_F(Matcher, Type3FontsHaveNoServerFont) {
  PDDoc doc =
      Doc({"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
           "/CharProcs << >> /Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0] >>"});
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(IDOf(Font(doc, 1)), FSNoFont);
}

TEST_F(Matcher, DefinesEmbeddedProgramsUnderUniqueNames) {
  // The same subset tag in two documents gives two server fonts.
  PDDoc a = Doc({WithProgram("ABCDEF+NimbusSans-Bold")}, Embedded("NimbusSans-Bold"));
  PDDoc b = Doc({WithProgram("ABCDEF+NimbusSans-Bold")}, Embedded("NimbusSans-Bold"));
  ASSERT_TRUE(a && b);
  // Both ids are fetched before either font is released, so the two programs have to exist side by
  // side in the server.
  const FSFontID ia = IDOf(Font(a, 1)), ib = IDOf(Font(b, 1));
  ASSERT_NE(ia, FSNoFont);
  ASSERT_NE(ib, FSNoFont);
  EXPECT_NE(ia, ib);
  EXPECT_NE(ServerName(ia), ServerName(ib));
  for (FSFontID id : {ia, ib}) {
    EXPECT_EQ(ClientFlagsOf(id) & (PDFontClientEmbedded | PDFontClientSubset),
              PDFontClientEmbedded | PDFontClientSubset);
    // Skips the six characters of the tag and compares from the plus sign on. As the full names
    // differ, the difference must lie in those six characters; the rest of the name is kept.
    EXPECT_EQ(ServerName(id).substr(6), "+NimbusSans-Bold");
    EXPECT_NE(id, default_);
  }
  EXPECT_TRUE(DocFont(Font(a, 1))->flags & PDFontProgramWritten);
  // The embedded font draws: its glyphs have widths.
  const QSFixed matrix[6] = {0x10000 * 10, 0, 0, 0x10000 * 10, 0, 0};
  QSFixed x = 0, y = 0;
  FSShowRec rec = fontdirtest::ShowRec(ia, matrix, &x, &y);
  // The matrix scales by ten in 16.16 fixed point. The width arrives in x through the pointer
  // given to ShowRec, and x began at 0, so a positive value must come from the glyphs.
  EXPECT_EQ(FSstringwidth(reinterpret_cast<const unsigned char *>("MM"), 2, &rec), 1);
  EXPECT_GT(x, 0);
  // Letting go undefines both.
  PDFontReleaseFontServerID(Font(a, 1));
  // Missing client data is the sign that the server font is gone. Only the font of document a was
  // released, and only ia is checked.
  EXPECT_EQ(FSGetClientData(ia), nullptr);
}

TEST_F(Matcher, DamagedProgramGetsASubstitute) {
  PDDoc doc = Doc({WithProgram("ABCDEF+NimbusSans-Bold")}, Embedded("NimbusSans-Bold", true));
  ASSERT_NE(doc, nullptr);
  PDFont f = Font(doc, 1);
  const FSFontID id = IDOf(f);
  EXPECT_NE(id, FSNoFont);
  EXPECT_NE(ClientFlagsOf(id) & PDFontClientSubstitute, 0u);  // a multiple-master substitute
  char defined[FSFontNameMax + 1] = "";
  // Keeps the substitute's own server name so that the search for leftovers below can pass over
  // it.
  FSFontNameFromFontID(id, defined, sizeof defined);
  char c = 0;
  PDFontGetTextMode(f, &c);
  // The cast matters where char is signed: 0x95 would then read as -107 and never equal 149.
  EXPECT_EQ((unsigned char)DocFont(f)->substChar, 0x95);
  EXPECT_TRUE(DocFont(f)->flags & PDFontProgramWriteFailed);
  const std::vector<QSErrorCode> errors = Errors(doc);
  // Other errors may be recorded as well; the font program error only has to be among them.
  EXPECT_NE(std::find(errors.begin(), errors.end(), PDErrFontProgram), errors.end());
  // The substitute stays: the program failed.
  EXPECT_EQ(IDOf(f), id);
  // No temporary font is left behind.
  for (const std::string &n : fontsystest::ServerFontNames()) {
    if (n == defined) continue;
    EXPECT_EQ(n.find("NimbusSans-Bold"), std::string::npos) << n;
  }
}

TEST_F(Matcher, EmbeddedProgramRetiresAnEarlierSubstitute) {
  // The first document draws TimesNewRoman through its equivalent, in
  // MacRoman (a re-encoded copy of the copy).
  PDDoc first = Doc({Simple("TimesNewRoman", "MacRomanEncoding")});
  ASSERT_NE(first, nullptr);
  PDFont sub = Font(first, 1);
  // The substitute must be matched before the second document is opened and asked for its font, or
  // there would be nothing to retire.
  const FSFontID old = IDOf(sub);
  ASSERT_NE(old, FSNoFont);
  EXPECT_EQ(ServerName(old), "TimesNewRoman$0X" + std::to_string(PDDocGetSerialNumber(first)));
  // The second embeds it: the substitutes are retired, the program defined.
  PDDoc second = Doc({WithProgram("TimesNewRoman")}, Embedded("NimbusRoman-Regular"));
  ASSERT_NE(second, nullptr);
  const FSFontID embedded = IDOf(Font(second, 1));
  ASSERT_NE(embedded, FSNoFont);
  EXPECT_EQ(ServerName(embedded), "TimesNewRoman");
  // Both bits are masked but only one is expected, so this also proves that PDFontClientSubstitute
  // is clear.
  EXPECT_EQ(ClientFlagsOf(embedded) & (PDFontClientEmbedded | PDFontClientSubstitute), (QSUns32)PDFontClientEmbedded);
  EXPECT_EQ(FSfindfont(("TimesNewRoman$0X" + std::to_string(PDDocGetSerialNumber(first))).c_str(), nullptr), FSNoFont);
  // The first document matches again on its next drawing and now finds the
  // embedded program (re-encoded for it).
  FSFontID id = old;
  // The id is passed in and out: it goes in as the retired font and comes back as the new match.
  PDFontRefreshIfRetired(sub, &id);
  EXPECT_NE(id, old);
  auto *client = static_cast<PDFontServerClient *>(FSGetClientData(id));
  ASSERT_NE(client, nullptr);
  // The new copy rests directly on the embedded font of the other document, with no further copy
  // in between.
  EXPECT_EQ(client->baseID, embedded);
  // Refreshing again changes nothing.
  FSFontID again = id;
  PDFontRefreshIfRetired(sub, &again);
  EXPECT_EQ(again, id);
}

// Every font of the real files gets a server font: embedded Type 1 and
// compact programs load in the Type 1 server, standard fonts that are not
// embedded map to the URW fonts.
TEST_F(Matcher, MatchesEveryFontOfRealFiles) {
  static const char *const kTools[] = {"groff", "gs", "ps2pdf", "qpdf", "fix-qdf", "pdffonts", "soffice"};
  for (const char *t : kTools) QS_REQUIRE_TOOL(t);
  qstest::TempFolder folder("matchfiles");
  ASSERT_EQ(qstest::RunCommand("bash " + std::string(QS_SOURCE_DIR) + "/fonts/tests/fixtures/make_docfont_pdfs.sh " +
                               qstest::ShellQuote(folder.dir())),
            0);
  static const std::set<std::string> kStandard = {
      "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
      "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
      "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
      "Symbol",      "ZapfDingbats"};
  int embeddedType1 = 0;
  for (const char *file : {"groff.pdf", "ps2pdf.pdf", "cairo_mixed.pdf", "writer.pdf", "fonts_gs.pdf"}) {
    PDDoc doc = OpenFile(folder.Path(file));
    ASSERT_NE(doc, nullptr) << file;
    PDPage page = PDDocAcquirePage(doc, 0);
    pages_.push_back(page);
    const LymObj fonts = LymDictGetValue(PDPageGetResources(page), QSAtom_Font);
    std::vector<LymObj> dicts;
    // The callback captures nothing, so the vector travels through the void pointer. The
    // dictionaries are collected first and matched afterwards, outside the enumeration.
    LymObjEnum(
        fonts,
        [](LymObj, LymObj v, void *c) -> QSBool {
          static_cast<std::vector<LymObj> *>(c)->push_back(v);
          return 1;
        },
        &dicts);
    for (const LymObj &d : dicts) {
      const QSInt16 index = PDDocFindFont(Table(doc), d, nullptr);
      PDFont f = PDDocFontTableGetFont(Table(doc), index);
      char name[80] = "";
      PDFontGetName(f, name, sizeof name);
      SCOPED_TRACE(std::string(file) + " " + name);
      const QSAtom subtype = PDFontGetSubtype(f);
      const FSFontID id = IDOf(f);
      if (subtype == QSAtom_Type3) {
        EXPECT_EQ(id, FSNoFont);
        continue;
      }
      ASSERT_NE(id, FSNoFont);
      // For other subtypes it is enough that a server font was found; the checks below concern
      // Type 1 only.
      if (subtype != QSAtom_Type1) continue;
      auto *client = static_cast<PDFontServerClient *>(FSGetClientData(id));
      ASSERT_NE(client, nullptr);
      // A re-encoded copy has a server name of its own, so the standard name has to be looked for
      // on its base. A font that is no copy serves as its own base.
      const FSFontID base = client->baseID != FSNoFont ? client->baseID : id;
      if (PDFontIsEmbedded(f)) {
        ++embeddedType1;
        EXPECT_TRUE(client->flags & PDFontClientEmbedded) << std::hex << client->flags;
        EXPECT_TRUE(DocFont(f)->flags & PDFontProgramWritten);
      } else if (kStandard.count(name)) {
        EXPECT_EQ(ServerName(base), name);
        EXPECT_FALSE(client->flags & (PDFontClientDefault | PDFontClientSubstitute));
      }
    }
  }
  // Without this, files holding no embedded Type 1 font would let the test pass with the embedded
  // branch never run.
  EXPECT_GT(embeddedType1, 0);
}

}  // namespace
