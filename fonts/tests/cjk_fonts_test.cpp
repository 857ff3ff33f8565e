// The CJK system-font list over the program's font property resource, a
// test-installed list of system faces and the CID fonts of the INI file:
// classification of document fonts, lookups, matching, and the PostScript
// name of a real TrueType font's name table.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fontsys_test_util.h"
#include "pd_cjkfonts.h"
#include "qs_atom.h"
#include "qs_startup.h"
#include "qs_test_memory.h"
#include "qs_test_tools.h"

namespace {

struct Face {
  std::string face, ps;
  int charSet = 128;
  bool trueType = true;
  unsigned pitch = 0x31;  // fixed pitch, modern family
  bool hasOS2 = true;
  std::vector<unsigned char> os2 = {1, 5, 2, 2, 5, 0};
};
std::vector<Face> gFaces;

void TestFaces(CJKFaceProc proc, void *clientData) {
  for (const Face &f : gFaces) {
    CJKInstalledFace one{};
    one.faceName = f.face.c_str();
    one.charSet = f.charSet;
    one.trueType = f.trueType;
    one.pitchAndFamily = f.pitch;
    one.hasOS2 = f.hasOS2;
    for (int i = 0; i < CJKClassBytes; ++i) one.os2[i] = f.os2[(size_t)i];
    one.psName = f.ps.empty() ? nullptr : f.ps.c_str();
    if (!proc(&one, clientData)) return;
  }
}

class CJKFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    QSSupportStartup();
    gFaces.clear();
    CJKFontSetEnumerator(TestFaces);
  }
  void TearDown() override {
    CJKFontSetEnumerator(nullptr);
    CJKFontListReset();
    gFaces.clear();
    QSSupportShutdown();
  }
  static QSAtom Collection(const char *ordering) { return QSAtomFromString((std::string("Reg-") + ordering).c_str()); }
  static std::string Bytes(const unsigned char *b) {
    std::string s;
    for (int i = 0; i < CJKClassBytes; ++i) s += (i ? " " : "") + std::to_string(b[i]);
    return s;
  }
  static std::string Choose(std::vector<unsigned char> request, QSInt32 *kind = nullptr) {
    CJKClassification c{};
    for (int i = 0; i < CJKClassBytes; ++i) c.bytes[i] = request[(size_t)i];
    char out[CJKFontNameMax] = "?";
    const QSInt32 k = CJKFontChoose(out, sizeof out, &c);
    if (kind) *kind = k;
    return k < 0 ? "" : out;
  }
  fontsystest::Folders folders_;
};

TEST_F(CJKFonts, DocumentFontsClassifyByNameWithEncodingSuffixesStripped) {
  struct Case {
    const char *name, *ordering;
    QSInt32 known;
    unsigned char found;
    const char *bytes;
  };
  const Case cases[] = {
      {"HeiseiMin-W3-90ms-RKSJ-H", "Japan1", 1, 1, "1 5 2 2 4 0"},  // the resource's HeiseiMin-W3
      {"HeiseiKakuGo-W5", "Japan1", 1, 1, "8 1 2 11 6 0"},
      {"HeiseiMin-W3-83pv-RKSJ-H", "GB1", 1, 1, "1 5 2 2 4 0"},
      // Unknown: made-up bytes, the script code in the found flag, and the
      // proportion 0 only after a flag-1 suffix.
      {"Unlisted-90ms-RKSJ-H", "Japan1", 0, 1, "1 5 2 2 5 0"},
      {"Unlisted-RKSJ-H", "Korea1", 0, 3, "1 5 2 2 5 9"},
      {"Unlisted-EUC-H", "GB1", 0, 25, "1 5 2 2 5 0"},
      {"Unlisted", "CNS1", 0, 2, "1 5 2 2 5 9"},
      {"Unlisted-Ext-RKSJ-H", "Identity", 0, 0, "1 5 2 2 5 9"},
      {"HeiseiMin-W3-90msX", "Japan1", 0, 1, "1 5 2 2 5 9"},  // "90msX" is no suffix
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CJKClassification out{};
    EXPECT_EQ(CJKFontClassify(c.name, nullptr, Collection(c.ordering), &out), c.known);
    EXPECT_EQ(out.found, c.found);
    EXPECT_EQ(Bytes(out.bytes), c.bytes);
  }
  // By face name when the name is not listed.
  gFaces = {{"Orvane Gothic", "OrvaneGothic-Medium", 128, true, 0x31, true, {8, 1, 2, 11, 6, 0}}};
  CJKFontListReset();
  CJKClassification out{};
  EXPECT_EQ(CJKFontClassify("Elsewhere", "Orvane Gothic", Collection("Japan1"), &out), 1);
  EXPECT_EQ(Bytes(out.bytes), "8 1 2 11 6 0");
}

TEST_F(CJKFonts, WeightDigitFindsTheW1EntryWithTheWeightRaised) {
  CJKFontInfo info;
  ASSERT_TRUE(CJKFontLookup("OrvaneMaru-W4", nullptr, &info));
  EXPECT_STREQ(info.psName, "OrvaneMaru-W4");
  EXPECT_STREQ(info.faceName, "OrvaneMaru-W4");
  EXPECT_EQ(info.classification[CJKClassWeight], 2 + 3);
  ASSERT_TRUE(CJKFontLookup("OrvaneMaru-W1", nullptr, &info));
  EXPECT_EQ(info.classification[CJKClassWeight], 2);
  // A listed name is found as it is; 0 and 1 have no partner.
  ASSERT_TRUE(CJKFontLookup("HeiseiMaruGo-W4", nullptr, &info));
  EXPECT_EQ(info.classification[CJKClassWeight], 5);
  EXPECT_FALSE(CJKFontLookup("OrvaneMaru-W0", nullptr, nullptr));
  EXPECT_FALSE(CJKFontLookup("HeiseiMin-W1", nullptr, nullptr));
  EXPECT_FALSE(CJKFontLookup(nullptr, nullptr, nullptr));
  EXPECT_FALSE(CJKFontLookup("", "", nullptr));
}

TEST_F(CJKFonts, InstalledFacesEnterTheListAsTheirPropertiesSay) {
  gFaces = {
      {"@Orvane Mincho", "OrvaneMincho"},                        // vertical face: never listed
      {"Orvane Latin", "OrvaneLatin", 0},                        // Western character set
      {"Orvane Bitmap", "OrvaneBitmap", 128, false},             // not TrueType
      {"Orvane Proportional", "OrvanePro", 128, true, 0x32},     // variable pitch
      {"Orvane Mincho,Bold", "OrvaneMincho-Bold-90ms-RKSJ"},     // cut at ',' and at the suffix
      {"Orvane Script (Vertical)", "", 128, true, 0xC1, false},  // made up: script family
      {"Orvane Plain", "", 128, true, 0x31, false},              // made up
      {"IPAGothic", "IPAGothic"},                                // in the resource: its copy
  };
  CJKFontListBuild();
  struct Case {
    const char *face, *ps, *bytes;
    int source, flags;
  };
  const Case cases[] = {
      {"Orvane Mincho", "OrvaneMincho-Bold", "1 5 2 2 5 0", 0, 0},
      {"Orvane Script", "Orvane Script", "1 1 2 11 5 0", 128, 0},
      {"Orvane Plain", "Orvane Plain", "1 5 2 2 5 0", 128, 0},
      {"IPAGothic", "IPAGothic", "8 1 2 11 5 0", 0x40, CJKFontInResource},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.face);
    CJKFontInfo info;
    ASSERT_TRUE(CJKFontLookup(nullptr, c.face, &info));
    EXPECT_STREQ(info.psName, c.ps);
    EXPECT_EQ(Bytes(info.classification), c.bytes);
    EXPECT_EQ(info.source, c.source);
  }
  for (const char *gone : {"@Orvane Mincho", "Orvane Latin", "Orvane Bitmap", "Orvane Proportional"})
    EXPECT_FALSE(CJKFontLookup(gone, gone, nullptr)) << gone;
  // The resource's entry comes again among the added ones, flagged.
  CJKFontInfo last;
  int copies = 0;
  for (QSInt32 i = 0; CJKFontListGet(i, &last); ++i)
    if (std::string(last.psName) == "IPAGothic" && (last.flags & CJKFontInResource)) ++copies;
  EXPECT_EQ(copies, 1);
  char vertical[CJKFontNameMax];
  CJKVerticalName("Orvane Mincho", vertical, sizeof vertical);
  EXPECT_STREQ(vertical, "@Orvane Mincho");
  CJKVerticalName("Orvane Mincho", vertical, 4);
  EXPECT_STREQ(vertical, "@Or");
}

// The indexes start with room for 40 added entries; more make them grow.
TEST_F(CJKFonts, MoreThanFortyAddedFacesAreAllIndexed) {
  const QSInt32 resource = CJKFontListCount();
  EXPECT_GT(resource, 0);
  for (int i = 0; i < 130; ++i) {
    char face[32], ps[32];
    std::snprintf(face, sizeof face, "Face %03d", i);
    std::snprintf(ps, sizeof ps, "Orvane-F%03d", i);
    gFaces.push_back({face, ps, 128, true, 0x31, true, {1, 5, 2, 2, (unsigned char)(1 + i % 9), 0}});
  }
  CJKFontListBuild();
  CJKFontInfo info;
  EXPECT_EQ(CJKFontListCount(), resource + 130);
  for (int i = 0; i < 130; ++i) {
    char face[32], ps[32];
    std::snprintf(face, sizeof face, "Face %03d", i);
    std::snprintf(ps, sizeof ps, "Orvane-F%03d", i);
    ASSERT_TRUE(CJKFontLookup(ps, nullptr, &info)) << ps;
    EXPECT_STREQ(info.faceName, face);
    ASSERT_TRUE(CJKFontLookup(nullptr, face, &info)) << face;
    EXPECT_STREQ(info.psName, ps);
  }
  // The resource's entries are still there.
  EXPECT_TRUE(CJKFontLookup("HeiseiMin-W3", nullptr, nullptr));
}

TEST_F(CJKFonts, ChoosingFindsTheBestInstalledFont) {
  gFaces = {
      {"Orvane Mincho Light", "OrvaneMincho-Light", 128, true, 0x31, true, {1, 5, 2, 2, 3, 0}},
      {"Orvane Mincho", "OrvaneMincho", 128, true, 0x31, true, {1, 5, 2, 2, 5, 0}},
      {"Orvane Mincho Bold", "OrvaneMincho-Bold", 128, true, 0x31, true, {1, 5, 2, 2, 8, 0}},
      {"Orvane Gothic", "OrvaneGothic", 128, true, 0x31, true, {8, 1, 2, 11, 5, 0}},
      {"Orvane Gothic Heavy", "OrvaneGothic-Heavy", 128, true, 0x31, true, {8, 1, 2, 11, 9, 0}},
      {"Orvane Round", "OrvaneRound", 128, true, 0x31, true, {8, 9, 2, 15, 4, 0}},
  };
  struct Case {
    std::vector<unsigned char> request;
    const char *face;
  };
  const Case cases[] = {
      {{1, 5, 2, 2, 5, 0}, "Orvane Mincho"},       // all of it
      {{1, 5, 2, 2, 0, 0}, "Orvane Mincho"},       // weight 0 asks for 5
      {{1, 5, 2, 2, 7, 0}, "Orvane Mincho Bold"},  // nearest weight
      // 3 and 5 are as near: the later replaces the earlier only when its
      // weight is below the earlier's distance from 5.
      {{1, 5, 2, 2, 4, 0}, "Orvane Mincho Light"},
      {{8, 1, 2, 11, 8, 0}, "Orvane Gothic Heavy"},  // sans, nearest weight
      {{8, 9, 2, 15, 5, 0}, "Orvane Round"},
      {{8, 1, 0, 0, 5, 0}, "Orvane Gothic"},   // 0 matches any type and serif
      {{10, 0, 3, 7, 5, 0}, "Orvane Mincho"},  // script: rewritten to a serif request
      {{1, 0, 4, 15, 9, 0}, "Orvane Round"},   // decorative rounded: sans subclass 9
      {{3, 0, 5, 5, 5, 0}, "Orvane Mincho"},   // anything else: the plain serif request
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Bytes(c.request.data()));
    QSInt32 kind = -2;
    EXPECT_EQ(Choose(c.request, &kind), c.face);
    EXPECT_EQ(kind, 0);  // face names of installed faces
  }
  // Only serif faces: a sans request falls back and the weight decides.
  gFaces.resize(3);
  CJKFontListReset();
  EXPECT_EQ(Choose({8, 1, 2, 11, 8, 0}), "Orvane Mincho Bold");
  EXPECT_EQ(Choose({8, 1, 2, 11, 2, 0}), "Orvane Mincho Light");
  // Nothing installed: no answer.
  gFaces.clear();
  CJKFontListReset();
  QSInt32 kind = 0;
  EXPECT_EQ(Choose({1, 5, 2, 2, 5, 0}, &kind), "");
  EXPECT_EQ(kind, -1);
}

TEST_F(CJKFonts, CIDFontsOfTheIniFileAreAddedUnderTheirPostScriptNames) {
  folders_.windows.Write("QUILTESS.INI",
                         "[CIDFonts]\r\nHeiseiMin-W3-90ms-RKSJ-H=a.cid\r\nIPAMincho=b.cid\r\nUnlisted=c.cid\r\n");
  gFaces = {{"Orvane Mincho", "OrvaneMincho", 128, true, 0x31, true, {1, 5, 2, 2, 4, 0}}};
  CJKFontListBuild();
  QSInt32 added = 0, flagged = 0;
  CJKFontInfo info;
  for (QSInt32 i = 0; CJKFontListGet(i, &info); ++i)
    if (info.flags == (CJKFontUsePSName | CJKFontInResource)) {
      ++flagged;
      EXPECT_STREQ(info.psName, "HeiseiMin-W3");
    } else if (!std::string(info.psName).compare("OrvaneMincho")) {
      ++added;
    }
  EXPECT_EQ(flagged, 1);  // IPAMincho is a system face only; Unlisted is unknown
  EXPECT_EQ(added, 1);
  // Equal classification: the INI font sorts first and goes by its
  // PostScript name.
  QSInt32 kind = -2;
  EXPECT_EQ(Choose({1, 5, 2, 2, 4, 0}, &kind), "HeiseiMin-W3");
  EXPECT_EQ(kind, 1);
}

TEST_F(CJKFonts, DefaultNamesAndScriptCodesFollowTheCollection) {
  struct Case {
    const char *ordering;
    int script;
    const char *gothic, *mincho, *psGothic, *psMincho;
  };
  const Case cases[] = {
      {"Japan1", 1, "HeiseiKakuGo-W5", "HeiseiMin-W3", "HeiseiKakuGo-W5-Quillon", "HeiseiMin-W3-Quillon"},
      {"Korea1", 3, nullptr, nullptr, "MyungJo-Light--Quillon", "MyungJo-Light--Quillon"},
      {"GB1", 25, nullptr, nullptr, nullptr, nullptr},
      {"CNS1", 2, nullptr, nullptr, "STSong--Quillon", "STSong--Quillon"},
      {"Identity", 0, nullptr, nullptr, nullptr, nullptr},
  };
  auto text = [](const char *s) { return std::string(s ? s : "(none)"); };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ordering);
    const QSAtom a = Collection(c.ordering);
    EXPECT_EQ(CJKScriptCode(a), c.script);
    EXPECT_EQ(text(CJKDefaultFontName(a, 1)), text(c.gothic));
    EXPECT_EQ(text(CJKDefaultFontName(a, 0)), text(c.mincho));
    EXPECT_EQ(text(CJKDefaultPSName(a, 1)), text(c.psGothic));
    EXPECT_EQ(text(CJKDefaultPSName(a, 0)), text(c.psMincho));
  }
  EXPECT_EQ(CJKScriptCode(0), 0);
  CJKClassification c{};
  c.bytes[0] = 8;
  EXPECT_TRUE(CJKFontIsSans(&c));
  EXPECT_FALSE(CJKFontIsSansSub9(&c));
  c.bytes[1] = 9;
  EXPECT_TRUE(CJKFontIsSansSub9(&c));
  c.bytes[0] = 1;
  EXPECT_FALSE(CJKFontIsSans(&c));
}

// A build that runs out of memory keeps what it made and never crashes.
TEST_F(CJKFonts, BuildingWithoutMemoryKeepsWhatWasMade) {
  for (int i = 0; i < 45; ++i) gFaces.push_back({"Face " + std::to_string(i), "Orvane-" + std::to_string(i)});
  const QSUns32 runs = qstest::WalkAllocationFailures([](QSUns32) {
    CJKFontListBuild();
    const QSInt32 n = CJKFontListCount();
    CJKFontInfo info;
    for (QSInt32 i = 0; i < n; ++i) {
      ASSERT_TRUE(CJKFontListGet(i, &info));
      CJKFontLookup(info.psName, info.faceName, nullptr);
    }
    char out[CJKFontNameMax];
    CJKClassification c{};
    CJKFontChoose(out, sizeof out, &c);
    CJKFontListReset();
  });
  EXPECT_GT(runs, 0u);
}

// ---- The PostScript name of a name table ----

std::string TableOf(const std::string &font, const char *tag) {
  if (font.size() < 12) return "";
  auto u16 = [&](size_t at) { return (size_t)(unsigned char)font[at] << 8 | (unsigned char)font[at + 1]; };
  auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  for (size_t i = 0, n = u16(4); i < n && 12 + i * 16 + 16 <= font.size(); ++i) {
    const size_t at = 12 + i * 16;
    if (font.compare(at, 4, tag) == 0 && u32(at + 8) + u32(at + 12) <= font.size())
      return font.substr(u32(at + 8), u32(at + 12));
  }
  return "";
}

TEST(CJKNameTable, PostScriptNameEqualsFontconfigsOnRealFonts) {
  QS_REQUIRE_TOOL("fc-scan");
  for (const char *path :
       {"/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf", "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"}) {
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    QS_REQUIRE(in.good(), std::string("the IPA fonts (fonts-ipafont-gothic, fonts-ipafont-mincho): ") + path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string names = TableOf(ss.str(), "name");
    ASSERT_FALSE(names.empty());
    std::string want;
    FILE *p = popen((std::string("fc-scan --format '%{postscriptname}' ") + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256];
    while (fgets(buf, sizeof buf, p)) want += buf;
    pclose(p);
    ASSERT_FALSE(want.empty());
    char out[CJKFontNameMax];
    ASSERT_TRUE(
        CJKReadPSName(reinterpret_cast<const unsigned char *>(names.data()), (QSInt32)names.size(), out, sizeof out));
    EXPECT_EQ(out, want);
    // Cut anywhere, the table answers within its bytes.
    for (size_t cut = 0; cut < names.size(); cut += 7)
      CJKReadPSName(reinterpret_cast<const unsigned char *>(names.data()), (QSInt32)cut, out, sizeof out);
  }
}

TEST(CJKNameTable, RecordsOutsideTheTableAreRefused) {
  // One record, name 6, platform 3, 8 bytes at offset 0 of the strings.
  std::string t = {0, 0, 0, 1, 0, 18, 0, 3, 0, 1, 4, 9, 0, 6, 0, 8, 0, 0};
  const std::string wide = std::string("\0O\0r\0v\0a", 8);
  struct Case {
    std::string table;
    bool ok;
    const char *name;
  };
  std::string far = t;
  far[17] = 40;  // the string starts past the end
  std::string mac = t;
  mac[7] = 1;  // platform 1: bytes
  const Case cases[] = {{t + wide, true, "Orva"},
                        {t + wide.substr(0, 6), false, ""},
                        {far + wide, false, ""},
                        {t.substr(0, 10), false, ""},
                        {mac + "Orvane-W3", true, "Orvane-W"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    char out[16] = "";
    const Case &c = cases[i];
    EXPECT_EQ(CJKReadPSName(reinterpret_cast<const unsigned char *>(c.table.data()), (QSInt32)c.table.size(), out,
                            sizeof out) != 0,
              c.ok);
    if (c.ok) {
      EXPECT_STREQ(out, c.name);
    }
  }
}

}  // namespace
