// Encodings, widths and the metrics procedure records of document fonts.
#include <cmath>
#include <cstring>

#include "docfont_priv.h"
#include "docfont_test_util.h"
#include "qs_mem.h"

namespace {

using docfonttest::D;
using docfonttest::DocFonts;
using docfonttest::Hex;
using docfonttest::Raised;

std::string Simple(const std::string &base, const std::string &extra = "") {
  return "<< /Type /Font /Subtype /Type1 /BaseFont /" + base + " " + extra + " >>";
}

// The widths of a font as the simple procedures give them, code by code.
std::vector<double> Widths(PDFont f) {
  PDFontMetricsEntry *e = PDFontAcquireMetricsProcs(f);
  std::vector<double> out;
  for (int c = 0; c < 256; ++c) {
    const unsigned char code = (unsigned char)c;
    const unsigned char *p = &code;
    QSInt32 left = 1;
    out.push_back(D(e->procs->NextCodeWidthFixed(e, &p, &left)));
    EXPECT_EQ(left, 0);
  }
  e->procs->Release(e);
  return out;
}

// ---- Encodings ----

TEST_F(DocFonts, EncodingIndexesOfEncodingEntries) {
  struct Case {
    const char *extra;
    int index;  // -9: a custom index
  };
  const Case cases[] = {
      {"/Encoding << /BaseEncoding /WinAnsiEncoding >>", 2},
      {"/Encoding << >>", 3},
      {"/Encoding << >> /FontDescriptor << /Flags 4 /FontBBox [0 0 9 9] >>", -1},
      {"/Encoding << /Differences [] >> /FontDescriptor << /Flags 4 /FontBBox [0 0 9 9] >>", -1},
      {"/Encoding << /Differences [] >>", -9},
      {"/Encoding /MacRomanEncoding", 0},
      {"/Encoding /NoSuchEncoding", 3},
      {"/Encoding 12", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extra);
    PDDoc doc = Doc({Simple("Helvetica", c.extra)});
    ASSERT_NE(doc, nullptr);
    const PDEncodingIndex i = PDFontGetEncodingIndex(Font(doc, 1));
    if (c.index == -9)
      EXPECT_GE(i, PDEncodingFirstCustom);
    else
      EXPECT_EQ(i, c.index);
  }
}

TEST_F(DocFonts, SharedEncodingDictionariesShareAnIndex) {
  PDDoc doc =
      Doc({Simple("A", "/Encoding 20 0 R"), Simple("B", "/Encoding 20 0 R"),
           Simple("C", "/Encoding << /Differences [1 /x] >>"), Simple("D", "/Encoding << /Differences [1 /x] >>")},
          {{20, "<< /Differences [65 /B] >>"}});
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(PDFontGetEncodingIndex(Font(doc, 1)), PDFontGetEncodingIndex(Font(doc, 2)));
  EXPECT_NE(PDFontGetEncodingIndex(Font(doc, 3)), PDFontGetEncodingIndex(Font(doc, 4)));
}

TEST_F(DocFonts, DifferencesNameCodesAndTheirCharacters) {
  PDDoc doc = Doc({Simple("F", "/Encoding << /Differences [/A /B 32 /Euro /bullet 200 /fi /fl 13 /space 300 /q] >>"),
                   Simple("Symbol", "/Encoding << /Differences [65 /alpha /beta] >>")});
  ASSERT_NE(doc, nullptr);
  PDFont f = Font(doc, 1);
  const char *const *names = PDFontAcquireGlyphNames(f);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[1], "A");
  EXPECT_STREQ(names[2], "B");
  EXPECT_STREQ(names[32], "Euro");
  EXPECT_STREQ(names[33], "bullet");
  EXPECT_STREQ(names[200], "fi");
  EXPECT_STREQ(names[13], "space");
  EXPECT_EQ(names[65], nullptr);  // plain ASCII of the standard base
  PDFontReleaseGlyphNames(names);
  // The word space moved: code 32 has a glyph of its own now, 13 too.
  EXPECT_EQ(PDFontCode32IsSpace(f), 0u);
  EXPECT_EQ(PDFontGetFlags(f) & PDFontNoGlyph13, 0);
  EXPECT_EQ(PDFontGetFlags(f) & PDFontNoGlyph10, PDFontNoGlyph10);

  const unsigned char codes[] = {1, 32, 33, 65, 200, 0xC8};
  unsigned char out[6];
  EXPECT_TRUE(PDFontTranslateToHost(f, codes, out, 6));
  const unsigned char hostWant[] = {'A', 0x80, 0x95, 'A', ' ', ' '};
  EXPECT_EQ(memcmp(out, hostWant, 6), 0);
  PDFontTranslateToDocEncoding(f, codes, out, 6);
  const unsigned char docWant[] = {'A', 0xA0, 0x80, 'A', 0x93, 0x93};
  EXPECT_EQ(memcmp(out, docWant, 6), 0);
  EXPECT_FALSE(PDFontTranslateToHostStrict(f, codes, out, 6));

  // Symbol's own codes stand for its glyphs.
  PDFont s = Font(doc, 2);
  const QSInt16 *map = PDFontAcquireHostMap(s);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map[65], 97);
  EXPECT_EQ(map[66], 98);
  EXPECT_EQ(map[70], 70);
  PDFontReleaseHostMap(map);
}

TEST_F(DocFonts, BuiltInEncodingsTranslateNothing) {
  PDDoc doc = Doc({Simple("Symbol")});
  ASSERT_NE(doc, nullptr);
  PDFont f = Font(doc, 1);
  unsigned char out[1] = {7};
  const unsigned char code = 65;
  EXPECT_FALSE(PDFontTranslateToHost(f, &code, out, 1));
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(PDFontAcquireGlyphNames(f), nullptr);
  EXPECT_EQ(Hex(Raised([&] { PDFontTranslateToDocEncoding(f, &code, out, 1); })), Hex(QSErrBadParm));
  QSInt16 in[256], remapped[256];
  for (int i = 0; i < 256; ++i) in[i] = (QSInt16)(i * 3);
  PDFontRemapToHost(f, in, remapped);
  EXPECT_EQ(memcmp(in, remapped, sizeof in), 0);
}

TEST_F(DocFonts, DocumentAndHostMapsMirrorEachOther) {
  QSInt16 toHost[256], toDoc[256];
  ASSERT_TRUE(PDBuildDocEncodingHostMaps(toHost, toDoc));
  struct Pair {
    int doc, host;
  };
  for (const Pair &p : {Pair{0x41, 0x41}, Pair{0x80, 0x95}, Pair{0xA0, 0x80}, Pair{0x93, -1}, Pair{0x8D, 0x93},
                        Pair{0xE9, 0xE9}, Pair{13, 13}}) {
    SCOPED_TRACE(p.doc);
    EXPECT_EQ(toHost[p.doc], p.host);
    if (p.host >= 0) {
      EXPECT_EQ(toDoc[p.host], p.doc);
    }
  }
  // The model's tables are these.
  EXPECT_EQ(memcmp(PDGetModelGlobals()->docToHost, toHost, sizeof toHost), 0);
  EXPECT_STREQ(PDGetPDFDocEncodingGlyphNames()[0xA0], "Euro");
}

TEST_F(DocFonts, LigaturesSplitIntoTheirLetters) {
  PDDoc doc = Doc({Simple("Lig",
                          "/FirstChar 100 /LastChar 110 /Widths [0 0 300 0 0 250 0 0 200 0 0] "
                          "/Encoding << /Differences [100 /fi 101 /fl 103 /fraction 104 /Omega] >>")});
  ASSERT_NE(doc, nullptr);
  PDFont f = Font(doc, 1);
  const unsigned char codes[] = {100, 100, 101, 103, 104, 'x'};
  const QSFixed in[6][2] = {{0x9999, 7}, {0x6666, 8}, {0x8000, 9}, {0x4000, 1}, {0x4000, 2}, {0x4000, 3}};
  char out[12];
  QSFixed pairs[12][2];
  QSInt32 n = 0;
  QSBool unmapped = 0;
  ASSERT_TRUE(PDFontCodesToHostText(f, codes, out, in, pairs, 6, 12, &n, &unmapped));
  ASSERT_EQ(n, 9);
  EXPECT_EQ(std::string(out, 9), "fififl/ x");
  // 0.6 against f 0.3 and i 0.25: f keeps its width, i takes the rest.
  EXPECT_NEAR(D(pairs[0][0]), 0.3, 1e-3);
  EXPECT_NEAR(D(pairs[1][0]), 0.3, 1e-3);
  EXPECT_EQ(pairs[1][1], 7);
  // 0.4 is less than both: i keeps its width, f takes the rest.
  EXPECT_NEAR(D(pairs[2][0]), 0.15, 1e-3);
  EXPECT_NEAR(D(pairs[3][0]), 0.25, 1e-3);
  EXPECT_TRUE(unmapped);
}

TEST_F(DocFonts, FourEncodingRecordsAreKeptAndHeldOnesNeverRefilled) {
  std::vector<std::string> fonts;
  for (int i = 0; i < 6; ++i)
    fonts.push_back(Simple("E" + std::to_string(i), "/Encoding << /Differences [65 /g" + std::to_string(i) + "] >>"));
  PDDoc doc = Doc(fonts);
  ASSERT_NE(doc, nullptr);
  std::vector<PDEncodingRec *> held;
  for (int i = 1; i <= 4; ++i) held.push_back(PDFontAcquireEncoding(Font(doc, i)));
  PDFontTableState *state = static_cast<PDFontTableState *>(Table(doc)->layer);
  EXPECT_EQ(state->encodingRecs.size(), 4u);
  PDEncodingRec *fifth = PDFontAcquireEncoding(Font(doc, 5));
  EXPECT_EQ(state->encodingRecs.size(), 5u);
  EXPECT_STREQ(fifth->names[65], "g4");
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(held[(size_t)i]->names[65], ("g" + std::to_string(i)).c_str());
  for (PDEncodingRec *r : held) PDFontReleaseEncoding(r);
  PDFontReleaseEncoding(fifth);
  // With all idle, the least recently used is refilled.
  PDEncodingRec *sixth = PDFontFindEncodingRec(Font(doc, 6));
  EXPECT_EQ(sixth, held[0]);
  EXPECT_EQ(state->encodingRecs.size(), 5u);
}

// ---- Widths ----

TEST_F(DocFonts, StandardFontsTakeTheirResourceWidths) {
  PDDoc doc = Doc({Simple("Helvetica"), Simple("Courier"), "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold >>",
                   Simple("Times-Roman", "/Encoding /WinAnsiEncoding"),
                   "<< /Type /Font /Subtype /TrueType /BaseFont /NoSuchFont /FontDescriptor << /Flags 32 /FontBBox "
                   "[0 0 9 9] >> >>"});
  ASSERT_NE(doc, nullptr);
  const std::vector<double> h = Widths(Font(doc, 1));
  EXPECT_NEAR(h[32], 0.278, 1e-4);
  EXPECT_NEAR(h[65], 0.667, 1e-4);
  for (int c = 0; c < 32; ++c) EXPECT_NEAR(h[(size_t)c], 0.278, 1e-4) << c;
  EXPECT_EQ(PDFontGetDefaultWidth(Font(doc, 1)), 278);
  for (double w : Widths(Font(doc, 2))) EXPECT_NEAR(w, 0.6, 1e-4);
  const std::vector<double> ab = Widths(Font(doc, 3));
  EXPECT_NEAR(ab[65], 0.722, 1e-4);  // Helvetica-Bold's A
  EXPECT_EQ(DocFont(Font(doc, 3))->style, 2);
  const std::vector<double> t = Widths(Font(doc, 4));
  EXPECT_NEAR(t[0x80], 0.5, 1e-4);    // WinAnsi's Euro
  EXPECT_NEAR(t[0x93], 0.444, 1e-4);  // quotedblleft
  QSInt16 w[256];
  EXPECT_TRUE(PDFontGetWidths(Font(doc, 1), w));
  EXPECT_EQ(w[65], 667);
  EXPECT_EQ(w[0], 0);  // below the first code
  // No widths anywhere: Helvetica's, and one report.
  const std::vector<double> none = Widths(Font(doc, 5));
  EXPECT_NEAR(none[65], 0.667, 1e-4);
  EXPECT_EQ(Errors(doc), std::vector<QSErrorCode>{PDErrFontWidths});
}

TEST_F(DocFonts, WidthsArraysAndTheirDamage) {
  struct Case {
    std::string extra;
    int code;
    double width;
    std::vector<QSErrorCode> reports;
  };
  const std::string fd = "/FontDescriptor << /Flags 32 /FontBBox [0 0 9 9] /MissingWidth 333 >> ";
  const std::string plainFd = " /FontDescriptor << /Flags 32 /FontBBox [0 0 9 9] >>";
  const Case cases[] = {
      {"/FirstChar 65 /LastChar 66 /Widths [500 600]", 66, 0.6, {}},
      {"/FirstChar 65 /LastChar 66 /Widths [500 600]" + fd, 70, 0.333, {}},
      {"/FirstChar 65 /LastChar 68 /Widths [500]", 66, 0.0, {}},          // too short: missing ones are 0
      {"/FirstChar 65 /LastChar 65 /Widths [500 600 700]", 66, 0.0, {}},  // too long: the rest unused
      {"/FirstChar 40 /LastChar 39 /Widths [500]", 65, 0.667, {PDErrFontWidths}},
      {"/FirstChar -5 /LastChar 3 /Widths [1 2 3]", 65, 0.667, {PDErrFontWidths}},
      {"/FirstChar 0 /LastChar 100000 /Widths [1 2 3]", 65, 0.667, {PDErrFontWidths}},
      {"/FirstChar 65 /LastChar 66 /Widths 12", 65, 0.667, {PDErrFontWidths}},
      {"/FirstChar 65 /LastChar 66 /Widths [(x) 2]", 65, 0.667, {LymErrNeedNumber}},
      {"/FirstChar /A /LastChar 1 /Widths [100 200]", 1, 0.2, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extra);
    const std::string desc = c.extra.find("FontDescriptor") == std::string::npos ? plainFd : "";
    PDDoc doc = Doc({"<< /Type /Font /Subtype /TrueType /BaseFont /W " + c.extra + desc + " >>"});
    ASSERT_NE(doc, nullptr);
    EXPECT_NEAR(Widths(Font(doc, 1))[(size_t)c.code], c.width, 1e-4);
    EXPECT_EQ(Errors(doc), c.reports);
  }
}

TEST_F(DocFonts, Type3WidthsGoThroughTheFontMatrix) {
  struct Case {
    const char *matrix;
    double at65, outside;
  };
  const Case cases[] = {
      {"[0.001 0 0 0.001 0 0]", 0.5, 0.0},  {"[0.001 0 0 0.001 0 1]", 0.5, 0.0},   {"[0.002 0 0 -0.002 0 0]", 1.0, 0.0},
      {"[0 0.001 -0.001 0 0 0]", 0.0, 0.0}, {"[0.01 0 0.003 0.01 7 0]", 5.0, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.matrix);
    PDDoc doc =
        Doc({std::string("<< /Type /Font /Subtype /Type3 /Name /T /FontBBox [0 0 1000 1000] /FontMatrix ") + c.matrix +
             " /CharProcs << >> /FirstChar 65 /LastChar 65 /Widths [500] /Encoding << "
             "/Differences [65 /a] >> >>"});
    ASSERT_NE(doc, nullptr);
    const std::vector<double> w = Widths(Font(doc, 1));
    // 0.001 is 66 / 65536 in 16.16: a little off.
    EXPECT_NEAR(w[65], c.at65, 1e-2);
    EXPECT_NEAR(w[66], c.outside, 1e-2);
    EXPECT_TRUE(Errors(doc).empty());
  }
  PDDoc doc =
      Doc({"<< /Type /Font /Subtype /Type3 /Name /T /FontBBox [0 0 1 1] /FontMatrix [1 0] /CharProcs << >> "
           "/FirstChar 65 /LastChar 65 /Widths [500] >>"});
  ASSERT_NE(doc, nullptr);
  EXPECT_NEAR(Widths(Font(doc, 1))[65], 0.667, 1e-4);
  EXPECT_EQ(Errors(doc), std::vector<QSErrorCode>{PDErrPageDamaged});
}

// ---- CID widths and the composite procedures ----

// Each composite font of its own name, unless one is given.
std::string Composite(const std::string &cid, const std::string &enc = "/Identity-H", std::string name = "") {
  static int n = 0;
  if (name.empty()) name = "/C" + std::to_string(++n);
  return "<< /Type /Font /Subtype /Type0 /BaseFont " + name + " /Encoding " + enc +
         " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
         " /CIDSystemInfo << /Registry (A) "
         "/Ordering (B) >> /FontDescriptor << /Flags 4 /FontBBox [0 -100 1000 900] >> " +
         cid + " >>] >>";
}

struct Shown {
  QSFixed w, vx, vy;
  QSInt16 width;
};

Shown Show(PDFont f, QSInt32 cid) {
  PDFontMetricsEntry *e = PDFontAcquireMetricsProcs(f);
  const unsigned char bytes[2] = {(unsigned char)(cid >> 8), (unsigned char)cid};
  const unsigned char *p = bytes;
  QSInt32 left = 2;
  Shown s{};
  QSFixed v[2];
  e->procs->NextCodeDisplacement(e, &p, &left, &s.w, v);
  EXPECT_EQ(left, 0);
  s.vx = v[0];
  s.vy = v[1];
  p = bytes;
  left = 2;
  s.width = e->procs->NextCodeWidth(e, &p, &left);
  e->procs->Release(e);
  return s;
}

TEST_F(DocFonts, CIDWidthsFromWAndW2) {
  PDDoc doc = Doc({Composite("/W [1 [500 600] 10 12 250] /W2 [1 [-1000 250 880]] /DW 700"), Composite("/DW 800"),
                   Composite(""), Composite("/DW 1000", "/Identity-V"), Composite("/DW2 [900 -1100]", "/Identity-V"),
                   Composite("/W [0 65535 10 0 65535 20 65530 [1 2 3 4 5 6 7 8]] /W2 [5 [1 2]]")});
  ASSERT_NE(doc, nullptr);
  PDFont f = Font(doc, 1);
  struct Case {
    QSInt32 cid;
    double w;
  };
  for (const Case &c : {Case{1, 0.5}, Case{2, 0.6}, Case{10, 0.25}, Case{12, 0.25}, Case{13, 0.7}, Case{0, 0.7}}) {
    SCOPED_TRACE(c.cid);
    const Shown s = Show(f, c.cid);
    EXPECT_EQ(s.width, (QSInt16)std::lround(c.w * 1000));
  }
  const Shown w2 = Show(f, 1);  // W2 gives the displacement whatever the mode
  EXPECT_NEAR(D(w2.w), -1.0, 1e-4);
  EXPECT_NEAR(D(w2.vx), 0.25, 1e-4);
  EXPECT_NEAR(D(w2.vy), 0.88, 1e-4);
  EXPECT_EQ(Show(Font(doc, 2), 77).width, 800);
  EXPECT_EQ(Show(Font(doc, 3), 77).width, 1000);
  const Shown vert = Show(Font(doc, 4), 5);
  EXPECT_NEAR(D(vert.w), -1.0, 1e-4);
  EXPECT_NEAR(D(vert.vx), 0.5, 1e-4);
  EXPECT_NEAR(D(vert.vy), 0.88, 1e-3);
  EXPECT_EQ(vert.width, -1000);
  const Shown dw2 = Show(Font(doc, 5), 5);
  EXPECT_NEAR(D(dw2.w), -1.1, 1e-4);
  EXPECT_NEAR(D(dw2.vy), 0.9, 1e-4);
  // Overlapping whole-range entries: the first wins, each CID once.
  PDFont big = Font(doc, 6);
  EXPECT_EQ(Show(big, 65535).width, 10);
  EXPECT_EQ(Show(big, 4).width, 10);
  EXPECT_EQ(Errors(doc), std::vector<QSErrorCode>{PDErrFontWidths});  // W2 [5 [1 2]]
  QSInt16 out[256];
  EXPECT_TRUE(PDFontGetWidths(f, out));
  EXPECT_EQ(out[32], 500);
  EXPECT_EQ(out[41], 250);
  EXPECT_EQ(out[50], 0);
}

// Two descendants of one name (subset tags repeat between files that were
// put together) are two fonts: each keeps its own widths and program.
TEST_F(DocFonts, CIDFontsOfOneNameKeepTheirOwnWidths) {
  PDDoc doc = Doc({Composite("/DW 400 /W [1 [300]]", "/Identity-H", "/ABCDEF+Same"),
                   Composite("/DW 900 /W [1 [700]]", "/Identity-H", "/ABCDEF+Same")});
  ASSERT_NE(doc, nullptr);
  PDFont a = Font(doc, 1), b = Font(doc, 2);
  EXPECT_EQ(Show(a, 1).width, 300);
  EXPECT_EQ(Show(b, 1).width, 700);
  EXPECT_EQ(Show(a, 5).width, 400);
  EXPECT_EQ(Show(b, 5).width, 900);
  EXPECT_NE(DocFont(a)->descendants[0], DocFont(b)->descendants[0]);
}

TEST_F(DocFonts, BadCIDWidthsKeepWhatWasRead) {
  struct Case {
    std::string cid;
    QSInt32 cid1;
    QSInt16 want;
  };
  const Case cases[] = {
      {"/DW 700 /W [1 [500] 2 (x)]", 1, 700}, {"/DW 700 /W 5", 1, 700},
      {"/DW 700 /W [1 [500] /x]", 1, 700},    {"/DW 700 /W [1 [(a)]]", 1, 700},
      {"/DW (x) /W [1 [500]]", 1, 1000},      {"/DW 700 /DW2 [1] /W [1 [500]]", 1, 700},
      {"/DW 700 /W [1 3]", 2, 700},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cid);
    PDDoc doc = Doc({Composite(c.cid)});
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Show(Font(doc, 1), c.cid1).width, c.want);
    EXPECT_EQ(Errors(doc), std::vector<QSErrorCode>{PDErrFontWidths});
  }
}

TEST_F(DocFonts, CIDWidthsMergeInGlyphUnits) {
  PDDoc doc = Doc(
      {Composite("/W [1 [9]]"), Composite("/W [1 [500] 5 6 300] /W2 [1 1 -1000 500 880]"), Composite("/W2 [1 [1 2]]")});
  ASSERT_NE(doc, nullptr);
  auto kid = [&](int n) { return LymArrayGetElem(LymDictGetValue(Dict(doc, n), QSAtom_DescendantFonts), 0); };
  PDCIDWidthsTable w = PDCIDWidthsTableNew(QSAtom_W);
  PDCIDWidthsTable w2 = PDCIDWidthsTableNew(QSAtom_W2);
  EXPECT_TRUE(PDCIDWidthsMerge(kid(1), QSAtom_W, w));
  EXPECT_TRUE(PDCIDWidthsMerge(kid(2), QSAtom_W, w));
  EXPECT_EQ(*PDCIDWidthsTableFind(w, 1), 9 << 16);  // held before
  EXPECT_EQ(*PDCIDWidthsTableFind(w, 6), 300 << 16);
  EXPECT_EQ(PDCIDWidthsTableFind(w, 7), nullptr);
  EXPECT_TRUE(PDCIDWidthsMerge(kid(2), QSAtom_W2, w2));
  EXPECT_EQ(PDCIDWidthsTableFind(w2, 1)[2], 880 << 16);
  EXPECT_FALSE(PDCIDWidthsMerge(kid(2), QSAtom_DW, w));
  EXPECT_EQ(Hex(Raised([&] { PDCIDWidthsMerge(kid(3), QSAtom_W2, w2); })), Hex(PDErrFontWidths));
  PDCIDWidthsTableDestroy(w);
  PDCIDWidthsTableDestroy(w2);
}

// ---- The metrics-procs cache ----

TEST_F(DocFonts, TwelveEntriesAreKeptScoredByUse) {
  std::vector<std::string> fonts;
  for (int i = 0; i < 14; ++i)
    fonts.push_back(
        Simple("P" + std::to_string(i), "/FirstChar 65 /LastChar 65 /Widths [" + std::to_string(100 + i) + "]"));
  PDDoc doc = Doc(fonts);
  ASSERT_NE(doc, nullptr);
  PDDocFontTable t = Table(doc);
  for (int i = 1; i <= 12; ++i) {
    Widths(Font(doc, i));
    if (i != 5) Widths(Font(doc, i));  // every entry but the fifth's gains a hit
  }
  EXPECT_EQ(PDMetricsProcsCacheCount(t), 12);
  PDFontMetricsEntry *fifth = PDMetricsProcsCacheGet(t, 4);
  EXPECT_EQ(fifth->font, Font(doc, 5));
  EXPECT_NEAR(Widths(Font(doc, 13))[65], 0.112, 1e-4);
  EXPECT_EQ(PDMetricsProcsCacheCount(t), 12);
  EXPECT_EQ(fifth->font, Font(doc, 13));  // the idle entry with the lowest score
  // Font 5's slot now names another font's entry: it gets one anew.
  EXPECT_NEAR(Widths(Font(doc, 5))[65], 0.104, 1e-4);

  // All twelve held: a thirteenth entry is added.
  std::vector<PDFontMetricsEntry *> held;
  for (int i = 1; i <= 12; ++i) held.push_back(PDFontAcquireMetricsProcs(Font(doc, i)));
  PDFontMetricsEntry *extra = PDFontAcquireMetricsProcs(Font(doc, 14));
  EXPECT_EQ(PDMetricsProcsCacheCount(t), 13);
  // Memory pressure frees only what nobody holds.
  EXPECT_FALSE(PDFontTablePurge(1000, t));
  EXPECT_EQ(PDMetricsProcsCacheCount(t), 13);
  for (PDFontMetricsEntry *e : held) e->procs->Release(e);
  EXPECT_TRUE(PDFontTablePurge(64, t));
  EXPECT_EQ(PDMetricsProcsCacheCount(t), 11);
  const unsigned char a = 65;
  const unsigned char *p = &a;
  QSInt32 left = 1;
  EXPECT_EQ(extra->procs->NextCodeWidth(extra, &p, &left), 113);
  extra->procs->Release(extra);
  EXPECT_TRUE(PDFontTablePurge(100000, t));
  EXPECT_EQ(PDMetricsProcsCacheCount(t), 0);
  EXPECT_NEAR(Widths(Font(doc, 14))[65], 0.113, 1e-4);
}

}  // namespace
