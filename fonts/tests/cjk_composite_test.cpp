// Composite fonts whose descendant is neither known nor embedded: the
// installed CJK font for the descendant's style, its vertical face, the
// collection's fallback font, the Roman companion and the collection CMap,
// over two font servers that record what they are asked to show (one of
// system fonts, one of CID fonts).
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "docfont_test_util.h"
#include "fontsys_test_util.h"
#include "fs_cid_util.h"
#include "pd_cjkfonts.h"
#include "pd_fontsys.h"
#include "qs_resource.h"
#include "qs_test_tools.h"

namespace {

using docfonttest::CompositeClient;
using docfonttest::DocFonts;
using docfonttest::Hex;
using docfonttest::Raised;

struct Shown {
  FSFontID id;
  std::string codes;
  std::vector<QSFixed> pairs;  // the device advances, one pair a byte given
};

struct Servers {
  std::set<std::string> host = {"Helvetica", "IPAMincho", "@IPAMincho", "OrvaneGothic", "HeiseiMin-W3"};
  std::set<std::string> cid;
  std::vector<Shown> shown;
};
Servers *gServers = nullptr;
int gServerFont;

QSInt32 QSCALL HostFind(const char *name, void *request, FSServerFont *out) {
  if (!gServers->host.count(name) && !request) return 0;  // a request finds a substitute for any name
  *out = &gServerFont;
  return 1;
}
QSInt32 QSCALL CIDFind(const char *name, void *, FSServerFont *out) {
  if (!gServers->cid.count(name)) return 0;
  *out = &gServerFont;
  return 1;
}
QSInt32 QSCALL Define(const char *, FSServerFont *) { return 1; }
void QSCALL Free(const char *, FSServerFont) {}
QSInt32 QSCALL XYShow(const unsigned char *s, const QSFixed *pairs, QSInt32 len, FSShowRec *rec, FSServerFont) {
  gServers->shown.push_back({rec->fontID, std::string(reinterpret_cast<const char *>(s), (size_t)len),
                             pairs ? std::vector<QSFixed>(pairs, pairs + 2 * len) : std::vector<QSFixed>()});
  *rec->xAdvance = 0;
  *rec->yAdvance = 0;
  return 1;
}
QSInt32 QSCALL Copy(FSFontID, QSInt32, const char *const *, const QSInt16 *, FSServerFont sf, FSServerFont *out) {
  *out = sf;
  return 1;
}
// The server's name of a font: the name it was found under.
QSInt32 QSCALL Name(FSFontID id, char *buf, QSInt32 size, FSServerFont) { return FSFontNameFromFontID(id, buf, size); }
QSInt32 QSCALL SetEncoding(FSFontID, QSInt32, const char *const *, const QSInt16 *, FSServerFont) { return 1; }

// The installed faces the CJK font list sees.
struct Face {
  const char *face, *ps;
  unsigned char os2[6];
};
std::vector<Face> gFaces;
void Faces(CJKFaceProc proc, void *clientData) {
  for (const Face &f : gFaces) {
    CJKInstalledFace one{};
    one.faceName = f.face;
    one.charSet = 128;
    one.trueType = 1;
    one.pitchAndFamily = 0x31;
    one.hasOS2 = 1;
    for (int i = 0; i < 6; ++i) one.os2[i] = f.os2[i];
    one.psName = f.ps;
    if (!proc(&one, clientData)) return;
  }
}

// The registry the library's collection CMaps are named with: the one of
// its host CMaps; "" (with the failure recorded) when it cannot be read.
std::string LibraryRegistry() {
  QSInt32 size = 0;
  char *text = static_cast<char *>(QSLoadLibraryResource("90ms-RKSJ-H", QSLibResCMap, &size));
  EXPECT_NE(text, nullptr);
  if (!text) return "";
  const std::string cmap(text, (size_t)size);
  QSFreeResourceData(text);
  std::smatch m;
  EXPECT_TRUE(std::regex_search(cmap, m, std::regex("/Registry \\((\\w+)\\)")));
  return m.empty() ? "" : m[1].str();
}

class CJKComposite : public DocFonts {
 protected:
  void SetUp() override {
    DocFonts::SetUp();
    gServers = &servers_;
    gFaces = {{"IPAMincho", "IPAMincho", {1, 5, 2, 2, 5, 0}}, {"Orvane Gothic", "OrvaneGothic", {8, 1, 2, 11, 5, 0}}};
    CJKFontSetEnumerator(Faces);
    FSServerProcs p{};
    p.typeFlags = FSServerType1 | FSServerOfThisSystem;
    p.findfont = HostFind;
    p.definefont = Define;
    p.freefont = Free;
    p.xyshow = XYShow;
    p.copywithnewencoding = Copy;
    p.setencoding = SetEncoding;
    p.getfontname = Name;
    ASSERT_GE(FSRgstServer(&p), 0);
    p.typeFlags = FSServerCID | FSServerOfThisSystem;
    p.findfont = CIDFind;
    ASSERT_GE(FSRgstServer(&p), 0);
    PDFontSysInitialize();
    ASSERT_NE(PDFontSysGetDefaultFontID(), FSNoFont);
    renderer_ = PDGlyphRendererCreateNoDevice();
    ASSERT_NE(renderer_, nullptr);
    registry_ = LibraryRegistry();
    ASSERT_FALSE(registry_.empty());
  }
  void TearDown() override {
    PDGlyphRendererDestroy(renderer_);
    ReleaseDocs();
    PDFontSysShutdown();
    CJKFontSetEnumerator(nullptr);
    CJKFontListReset();
    gServers = nullptr;
    DocFonts::TearDown();
  }

  // A Type0 font over a non-embedded Japanese descendant.
  PDFont Type0(const std::string &descendant, const std::string &encoding, const std::string &style = "") {
    PDDoc doc =
        Doc({"<< /Type /Font /Subtype /Type0 /BaseFont /" + descendant + "-" + encoding + " /Encoding /" + encoding +
             " /DescendantFonts [21 0 R] >>"},
            {{21, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + descendant + " /CIDSystemInfo << /Registry (" +
                      registry_ + ") /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 22 0 R /DW 1000 >>"},
             {22, "<< /Type /FontDescriptor /FontName /" + descendant +
                      " /Flags 4 /FontBBox [0 -120 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 "
                      "/CapHeight 700 /StemV 80" +
                      style + " >>"}});
    return doc ? Font(doc, 1) : nullptr;
  }
  const PDFontCompositeRec *Composite(PDFont font, FSFontID *id = nullptr) {
    FSFontID got = FSNoFont;
    EXPECT_EQ(Hex(Raised([&] { got = PDFontGetFontServerID(font); })), Hex(0));
    if (id) *id = got;
    const PDFontServerClient *c = PDFontServerClientOf(got);
    return c ? c->composite : nullptr;
  }
  static QSUns32 ClientFlags(FSFontID id) {
    const PDFontServerClient *c = PDFontServerClientOf(id);
    return c ? c->flags : 0xDEAD;
  }
  // The runs a string is shown in: (font, codes), with the advances
  // given (one pair a byte of the string) or none.
  std::vector<Shown> Show(PDFont font, const std::string &codes, const std::vector<QSFixed> &advances = {}) {
    servers_.shown.clear();
    std::vector<unsigned char> bits(16 * 16, 0);
    const QSInt16 rect[4] = {0, 0, 128, 16};
    const QSFixed matrix[6] = {10 << 16, 0, 0, -(10 << 16), 0, 10 << 16};
    FSFontID id = FSNoFont;
    Composite(font, &id);
    QSInt16 r = 0;
    EXPECT_EQ(Hex(Raised([&] {
                r = renderer_->ShowGlyphsToBitmap(renderer_, bits.data(), rect, 16, 1, 1, id, font,
                                                  reinterpret_cast<const unsigned char *>(codes.data()),
                                                  (QSInt32)codes.size(), matrix, 0, 0, 0, 0,
                                                  advances.empty() ? nullptr : advances.data());
              })),
              Hex(0));
    EXPECT_EQ(r, 1);
    return servers_.shown;
  }

  Servers servers_;
  fontsystest::Folders folders_;
  PDGlyphRendererRec *renderer_ = nullptr;
  std::string registry_;
};

TEST_F(CJKComposite, UninstalledDescendantIsShownThroughTheInstalledFontForItsStyle) {
  PDFont font = Type0("OrvaneMincho", "Identity-H");
  ASSERT_NE(font, nullptr);
  FSFontID id = FSNoFont;
  const PDFontCompositeRec *rec = Composite(font, &id);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(ClientFlags(id) & (PDFontClientHasRoman | PDFontClientSubstitute),
            (QSUns32)(PDFontClientHasRoman | PDFontClientSubstitute));
  // The report names the installed font that stands in.
  char name[64];
  QSAtom type = 0;
  EXPECT_EQ(PDFontGetSubstInfo(font, name, sizeof name, &type), 0x1);
  EXPECT_STREQ(name, "IPAMincho");
  EXPECT_EQ(type, QSAtom_Type1);
  const FSFontID mincho = FSfindfont("IPAMincho", nullptr), vertical = FSfindfont("@IPAMincho", nullptr);
  EXPECT_EQ(rec->fonts[PDCompositeDescendant], mincho);
  EXPECT_EQ(ClientFlags(mincho), (QSUns32)(PDFontClientWhole | PDFontClientKnown));
  EXPECT_EQ(rec->fonts[PDCompositeVertical], vertical);
  EXPECT_EQ(ClientFlags(vertical), (QSUns32)PDFontClientKnown);
  // The first-choice fallback of the collection is installed.
  EXPECT_EQ(rec->fonts[PDCompositeFallback], FSfindfont("HeiseiMin-W3", nullptr));
  EXPECT_STREQ(rec->romanName, "OrvaneMincho-Roman");
  const FSFontID roman = rec->fonts[PDCompositeRoman];
  EXPECT_EQ(roman, FSfindfont("OrvaneMincho-Roman", nullptr));
  EXPECT_EQ(ClientFlags(roman), (QSUns32)PDFontClientSubstitute);
  ASSERT_NE(rec->encodingCMap, nullptr);
  ASSERT_NE(rec->collectionCMap, nullptr);

  // Through the collection CMap: a kanji-block CID to its host code, a
  // proportional Latin CID to the Roman font, a vertical form to the
  // vertical face under the horizontal code.
  const std::vector<Shown> runs = Show(font, std::string("\x02\x79\x02\x7a\x00\x22\x1e\xcf", 8));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].id, mincho);
  EXPECT_EQ(runs[0].codes, "\x81\x40\x81\x41");
  EXPECT_EQ(runs[1].id, roman);
  EXPECT_EQ(runs[1].codes, "A");
  EXPECT_EQ(runs[2].id, vertical);
  EXPECT_EQ(runs[2].codes, "\x81\x41");
}

TEST_F(CJKComposite, HostEncodingsNeedNoRomanFontAndVerticalFormsGoToTheVerticalFace) {
  const FSFontID mincho = FSfindfont("IPAMincho", nullptr), vertical = FSfindfont("@IPAMincho", nullptr);
  struct Case {
    const char *encoding;
    FSFontID second;  // the font of the ideographic comma
  } cases[] = {{"90ms-RKSJ-H", mincho}, {"90ms-RKSJ-V", vertical}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.encoding);
    PDFont font = Type0("OrvaneMincho", c.encoding);
    ASSERT_NE(font, nullptr);
    FSFontID id = FSNoFont;
    const PDFontCompositeRec *rec = Composite(font, &id);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(ClientFlags(id) & PDFontClientHasRoman, 0u);
    EXPECT_EQ(rec->fonts[PDCompositeRoman], FSNoFont);
    EXPECT_STREQ(rec->romanName, "");
    EXPECT_EQ(rec->fonts[PDCompositeVertical], vertical);
    ASSERT_NE(rec->collectionCMap, nullptr);
    // Shift-JIS in, the same host codes out through the CIDs; the vertical
    // form of the comma to the vertical face.
    const std::vector<Shown> runs = Show(font, "A\x82\xa0\x81\x41");
    const bool apart = c.second != mincho;
    ASSERT_EQ(runs.size(), apart ? 2u : 1u);
    EXPECT_EQ(runs[0].id, mincho);
    EXPECT_EQ(runs[0].codes, apart ? "A\x82\xa0" : "A\x82\xa0\x81\x41");
    if (apart) {
      EXPECT_EQ(runs[1].id, vertical);
      EXPECT_EQ(runs[1].codes, "\x81\x41");
    }
  }
}

// The system font's server shows host codes as bytes (ExtTextOutA): it
// gets a pair a byte, a two-byte code's advance at its first byte and
// nothing at its second, in device space (the matrix scales by 10).
TEST_F(CJKComposite, HostCodesGetTheirAdvancesByteByByte) {
  PDFont font = Type0("OrvaneMincho", "90ms-RKSJ-H");
  ASSERT_NE(font, nullptr);
  const QSFixed half = 0x8000, one = 0x10000;
  const std::vector<Shown> runs = Show(font, "A\x82\xa0\x81\x41", {half, 0, one, 0, 0, 0, one, 0, 0, 0});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].codes, "A\x82\xa0\x81\x41");
  EXPECT_EQ(runs[0].pairs, (std::vector<QSFixed>{10 * half, 0, 10 * one, 0, 0, 0, 10 * one, 0, 0, 0}));
}

// The Panose bytes of the descriptor decide the style: a sans face, found
// under its face name without blanks.
TEST_F(CJKComposite, PanoseOfTheDescriptorChoosesTheFace) {
  PDFont font = Type0("OrvaneUnlisted", "Identity-H", " /Style << /Panose <0801020b0500000000000000> >>");
  ASSERT_NE(font, nullptr);
  const PDFontCompositeRec *rec = Composite(font);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->fonts[PDCompositeDescendant], FSfindfont("OrvaneGothic", nullptr));
  EXPECT_EQ(rec->fonts[PDCompositeVertical], FSNoFont);  // no "@OrvaneGothic"
  // The gothic fallback is not installed: the second choice is not either.
  EXPECT_EQ(rec->fonts[PDCompositeFallback], FSNoFont);
}

// A CID font of the INI file stands for the descendant: no vertical face
// or fallback, its CIDs straight from the Encoding, and the Roman
// companion with the collection's CID map where the Encoding needs it.
TEST_F(CJKComposite, InstalledCIDFontTakesCIDsAndItsRomanCompanion) {
  servers_.cid = {"HeiseiMin-W3"};
  servers_.host.erase("HeiseiMin-W3");
  folders_.windows.Write("QUILTESS.INI", "[CIDFonts]\r\nHeiseiMin-W3=heisei.cid\r\n");
  gFaces.clear();
  CJKFontListReset();
  struct Case {
    const char *encoding;
    bool roman;
  } cases[] = {{"Identity-H", true}, {"90ms-RKSJ-H", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.encoding);
    PDFont font = Type0("OrvaneMincho", c.encoding);
    ASSERT_NE(font, nullptr);
    const PDFontCompositeRec *rec = Composite(font);
    ASSERT_NE(rec, nullptr);
    const FSFontID cid = FSfindfont("HeiseiMin-W3", nullptr);
    EXPECT_EQ(rec->fonts[PDCompositeDescendant], cid);
    EXPECT_EQ(ClientFlags(cid), (QSUns32)(PDFontClientEquivalent | PDFontClientKnown | PDFontClientSubstitute));
    EXPECT_EQ(rec->fonts[PDCompositeVertical], FSNoFont);
    EXPECT_EQ(rec->fonts[PDCompositeFallback], FSNoFont);
    EXPECT_EQ(rec->fonts[PDCompositeRoman] != FSNoFont, c.roman);
    EXPECT_EQ(rec->collectionCMap != nullptr, c.roman);
  }
  PDFont font = Type0("OrvaneMincho", "Identity-H");
  const std::vector<Shown> runs = Show(font, std::string("\x02\x79\x00\x22", 4));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].id, FSfindfont("HeiseiMin-W3", nullptr));
  EXPECT_EQ(runs[0].codes, std::string("\x02\x79", 2));
  EXPECT_EQ(runs[1].codes, "A");
}

// Every collection's maps load, and a CID of each reaches the system font
// under the code the host CMap gives it.
TEST_F(CJKComposite, CollectionMapsOfEveryCollectionLoad) {
  struct Case {
    const char *ordering;
    unsigned char cid[2];
    const char *code;
  } cases[] = {{"Japan1", {0x02, 0x79}, "\x81\x40"},
               {"GB1", {0x00, 0x22}, "A"},
               {"CNS1", {0x00, 0x22}, "A"},
               {"Korea1", {0x00, 0x22}, "A"}};
  for (const Case &c : cases) {
    for (const char *suffix : {"Host", "CID"}) {
      const std::string name = registry_ + "-" + c.ordering + "-H-" + suffix;
      SCOPED_TRACE(name);
      PDCMap cmap = nullptr;
      ASSERT_EQ(Hex(Raised([&] { cmap = PDCMapAcquire(name.c_str()); })), Hex(0));
      ASSERT_NE(cmap, nullptr);
      PDCodeMap map = PDCMapAsCodeMap(cmap);
      const unsigned char *cursor = c.cid;
      QSInt32 left = 2, font = -1, size = 8, count = 0;
      unsigned char out[8];
      EXPECT_TRUE(PDCodeMapTranscodeRun(&map, &cursor, nullptr, &left, &font, out, nullptr, &size, &count, 0));
      // Host: the host code; CID: the proportional Latin CID 34 goes to the
      // Roman font, others stay CIDs.
      const bool roman = c.cid[0] == 0;
      const std::string want = std::string(suffix) == "CID" && !roman ? std::string((const char *)c.cid, 2) : c.code;
      EXPECT_EQ(font, roman ? 1 : 0);
      EXPECT_EQ(std::string((const char *)out, (size_t)size), want);
      map->procs->Release(map);
    }
  }
}

TEST_F(CJKComposite, NoInstalledFontLeavesTheDefaultFont) {
  gFaces.clear();
  CJKFontListReset();
  PDFont font = Type0("OrvaneMincho", "Identity-H");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(Composite(font), nullptr);
  // The font report names the default base font.
  char name[64];
  QSAtom type = 0;
  EXPECT_EQ(PDFontGetSubstInfo(font, name, sizeof name, &type), 0x1);
  EXPECT_STREQ(name, "Helvetica");
  EXPECT_EQ(type, QSAtom_Type1);
  // The installed fonts the failed match looked at hold no uses.
  EXPECT_EQ(PDFontServerClientOf(FSfindfont("IPAMincho", nullptr)), nullptr);
}

}  // namespace

namespace {

// The font system started as the program starts it, with a CID font of the
// program's FONTS folder that the CJK font list knows by name: a Type0
// font whose descendant is not installed is shown through it.
class CJKStartUp : public DocFonts {};

TEST_F(CJKStartUp, ProgramsCIDFontStandsForAnUninstalledDescendant) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-in fonts are made by python3 in the native suite";
#endif
  qstest::TempFolder program("cjkprog");
  std::filesystem::create_directories(program / "FONTS");
  std::filesystem::copy(fontsystest::ProgramDir() + "/FONTS", program / "FONTS",
                        std::filesystem::copy_options::recursive);
  program.Write(std::string("FONTS") + qstest::kPathSeparator + "HEISEIMI.CID",
                "%!PS-Structured-3.0 Resource-CIDFont\n%%BeginResource: CIDFont (HeiseiMin-W3)\n" +
                    cidtest::CIDFontFile(0, "HeiseiMin-W3"));
  fontsystest::Folders f(program.dir());
  f.windows.Write("QUILTESS.INI", "[QVD]\r\nUseSysQFM=0\r\n");
  CJKFontSetEnumerator(nullptr);  // no system faces here
  PDFontSysRegisterPlatform();
  PDFontSysInitialize();
  EXPECT_NE(f.Ini().find("HeiseiMin-W3="), std::string::npos);
  const FSFontID cid = FSfindfont("HeiseiMin-W3", nullptr);
  ASSERT_NE(cid, FSNoFont);
  ASSERT_TRUE(FSGetFontType(cid) & FSServerCID);

  const std::string registry = LibraryRegistry();
  ASSERT_FALSE(registry.empty());
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type0 /BaseFont /OrvaneMincho-Identity-H /Encoding /Identity-H "
                   "/DescendantFonts [21 0 R] >>"},
                  {{21, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /OrvaneMincho /CIDSystemInfo << /Registry (" +
                            registry + ") /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 22 0 R >>"},
                   {22,
                    "<< /Type /FontDescriptor /FontName /OrvaneMincho /Flags 6 /FontBBox [0 -120 1000 880] "
                    "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>"}});
  ASSERT_NE(doc, nullptr);
  PDFont font = Font(doc, 1);
  ASSERT_NE(font, nullptr);
  const PDFontServerClient *c = CompositeClient(font);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->composite->fonts[PDCompositeDescendant], cid);
  EXPECT_NE(c->composite->fonts[PDCompositeRoman], FSNoFont);
  EXPECT_NE(c->composite->collectionCMap, nullptr);
  char name[64];
  EXPECT_EQ(PDFontGetSubstInfo(font, name, sizeof name, nullptr), 0x1);
  EXPECT_STREQ(name, "HeiseiMin-W3");

  ReleaseDocs();
  PDFontSysShutdown();
  PDFontSysWithdrawPlatform();
  const FSMemSettings none{};
  FSSetGlyphSink(&none);
}

}  // namespace
