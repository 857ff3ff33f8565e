// Content streams shared between pages and re-encoded with the preferred
// filter.
#include "sd_test_host.h"

namespace sdtest {
namespace {

// Drawing operators of about `bytes` bytes, numbered from `seed` so that
// two runs differ.
std::string Drawing(size_t bytes, int seed = 0) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i)
    out += std::to_string(seed + i % 150) + " " + std::to_string(10 + i % 170) + " 5 5 re f\n";
  return out.substr(0, bytes);
}

// A document of pages, each with one content stream of the given bytes
// (uncompressed, or compressed with Flate by qpdf when asked).
PDDoc Pages(const qstest::TempFolder &dir, const std::vector<std::string> &streams, const std::string &name = "in.pdf",
            const std::string &filter = "") {
  std::vector<PageSpec> pages;
  for (size_t i = 0; i < streams.size(); ++i) pages.push_back({std::to_string(3 + streams.size() + i) + " 0 R", ""});
  std::vector<std::string> objects = PageTree(pages);
  for (const std::string &s : streams) objects.push_back(StreamObject(filter, s));
  return Open(dir.Write(name, MakePdf(objects)));
}

void Optimize(PDDoc doc) { OptimizeContentStreams(doc, 1024, nullptr, nullptr, nullptr, nullptr); }

TEST_F(SlimDocTest, EqualStreamsOfTheMinimumSizeOrMoreAreShared) {
  struct Case {
    const char *what;
    size_t bytes;
    bool shared;
  } cases[] = {{"2000 bytes", 2000, true}, {"exactly 1024 bytes", 1024, true}, {"1023 bytes", 1023, false}};
  for (const Case &c : cases) {
    const std::string data = Drawing(c.bytes);
    PDDoc doc = Pages(dir, {data, data, Drawing(c.bytes, 7)});
    ASSERT_EQ(Raised([&] { Optimize(doc); }), 0) << c.what;
    EXPECT_EQ(LymObjEqual(Contents(doc, 0), Contents(doc, 1)) != 0, c.shared) << c.what;
    EXPECT_FALSE(LymObjEqual(Contents(doc, 0), Contents(doc, 2))) << c.what;
    for (QSInt32 i = 0; i < 2; ++i) EXPECT_EQ(Joined(Pieces(doc, i)), data) << c.what;
    PDDocClose(doc);
  }
}

// Pages that name one short stream still name one stream afterwards.
TEST_F(SlimDocTest, ASmallStreamSharedByPagesStaysShared) {
  std::vector<std::string> objects = PageTree({{"5 0 R", ""}, {"5 0 R", ""}});
  objects.push_back(StreamObject("", "0 0 10 10 re f"));
  PDDoc doc = Open(dir.Write("one.pdf", MakePdf(objects)));
  ASSERT_EQ(Raised([&] { Optimize(doc); }), 0);
  // Re-encoding would make it larger: the very stream stays, on both pages.
  EXPECT_EQ(LymObjGetNumber(Contents(doc, 0)), 5);
  EXPECT_TRUE(LymObjEqual(Contents(doc, 0), Contents(doc, 1)));
  EXPECT_EQ(Decoded(Contents(doc, 1)), "0 0 10 10 re f");
  PDDocClose(doc);
}

// A common prefix of 5000 bytes that ends inside a number: the shared run
// stops before that number.
TEST_F(SlimDocTest, ACommonPrefixIsSharedUpToATokenBoundary) {
  const std::string prefix = Drawing(5000) + " 1 0 0 1 0 0 cm ";
  const std::string a = prefix + "1234 5 m 40 40 l S\n" + Drawing(300, 3);
  const std::string b = prefix + "1299 5 m 40 40 l S\n" + Drawing(300, 9);
  PDDoc doc = Pages(dir, {a, b});
  ASSERT_EQ(Raised([&] { Optimize(doc); }), 0);
  const std::vector<std::string> pa = Pieces(doc, 0), pb = Pieces(doc, 1);
  ASSERT_EQ(pa.size(), 2u);
  ASSERT_EQ(pb.size(), 2u);
  EXPECT_EQ(pa[0], pb[0]);
  LymObj ca = Contents(doc, 0), cb = Contents(doc, 1);
  EXPECT_TRUE(LymObjEqual(LymArrayGetElem(ca, 0), LymArrayGetElem(cb, 0)));
  EXPECT_LE(pa[0].size(), prefix.size());
  EXPECT_GE(pa[0].size(), prefix.size() - 1);
  EXPECT_EQ(pa[0] + pa[1], a);
  EXPECT_EQ(pb[0] + pb[1], b);
  PDDocClose(doc);
}

// Runs of equal word sums but other bytes: inline-image data and a long
// string whose 4-byte words are swapped. The shared run stops before them.
TEST_F(SlimDocTest, InlineImagesAndStringsWithPermutedWordsAreNotShared) {
  // Long enough that sharing it pays for the streams it takes.
  const std::string common = Drawing(6000);
  struct Case {
    const char *what;
    std::string a, b, marker;
  } cases[] = {
      {"inline image", "BI /W 4 /H 2 /BPC 8 /CS /G ID AAAABBBB EI\n", "BI /W 4 /H 2 /BPC 8 /CS /G ID BBBBAAAA EI\n",
       "BI"},
      {"long string", "BT /F1 9 Tf (" + std::string(300, 'x') + "AAAABBBB) Tj ET\n",
       "BT /F1 9 Tf (" + std::string(300, 'x') + "BBBBAAAA) Tj ET\n", "Tj"},
  };
  for (const Case &c : cases) {
    const std::string a = common + c.a + Drawing(1200, 5), b = common + c.b + Drawing(1200, 5);
    PDDoc doc = Pages(dir, {a, b});
    ASSERT_EQ(Raised([&] { Optimize(doc); }), 0) << c.what;
    const std::vector<std::string> pa = Pieces(doc, 0), pb = Pieces(doc, 1);
    ASSERT_EQ(pa.size(), 2u) << c.what;
    EXPECT_TRUE(LymObjEqual(LymArrayGetElem(Contents(doc, 0), 0), LymArrayGetElem(Contents(doc, 1), 0))) << c.what;
    EXPECT_EQ(pa[0].find(c.marker), std::string::npos) << c.what;
    EXPECT_EQ(Joined(pa), a) << c.what;
    EXPECT_EQ(Joined(pb), b) << c.what;
    PDDocClose(doc);
  }
}

TEST_F(SlimDocTest, StreamsAreReencodedWithThePreferredFilter) {
  QS_REQUIRE_TOOL("qpdf");
  const std::string data = Drawing(1500), other = Drawing(1500, 4);
  // No Flate stream seen: an uncompressed stream becomes LZW.
  PDDoc doc = Pages(dir, {data, other});
  ASSERT_EQ(Raised([&] { Optimize(doc); }), 0);
  EXPECT_FALSE(SlimDocPrefersFlate());
  EXPECT_EQ(LymNameGetAtom(LymDictGetValue(LymStreamGetDict(Contents(doc, 0)), A("Filter"))), A("LZWDecode"));
  EXPECT_EQ(Decoded(Contents(doc, 0)), data);
  PDDocClose(doc);
  // A Flate content stream turns the preference to Flate; Flate streams stay.
  const std::string raw = dir.Write("raw.pdf", MakePdf([&] {
                                      std::vector<std::string> o = PageTree({{"4 0 R", ""}});
                                      o.push_back(StreamObject("", other));
                                      return o;
                                    }()));
  ASSERT_EQ(qstest::RunCommand("qpdf --compress-streams=y " + qstest::ShellQuote(raw) + " " +
                               qstest::ShellQuote(dir / "flate.pdf")),
            0);
  doc = Open(dir / "flate.pdf");
  const LymObj before = Contents(doc, 0);
  ASSERT_EQ(Raised([&] { Optimize(doc); }), 0);
  EXPECT_TRUE(SlimDocPrefersFlate());
  EXPECT_TRUE(LymObjEqual(Contents(doc, 0), before));
  PDDocClose(doc);
  doc = Pages(dir, {data}, "plain.pdf");
  ASSERT_EQ(Raised([&] { Optimize(doc); }), 0);
  EXPECT_EQ(LymNameGetAtom(LymDictGetValue(LymStreamGetDict(Contents(doc, 0)), A("Filter"))), A("FlateDecode"));
  EXPECT_EQ(Decoded(Contents(doc, 0)), data);
  PDDocClose(doc);
}

// A stream the preferred filter does not make smaller keeps its own
// encoding: tiny and empty content streams stay as they are, so the
// optimized save is no larger than the plain one and reads back whole.
TEST_F(SlimDocTest, StreamsThatReencodingWouldNotShrinkKeepTheirEncoding) {
  QS_REQUIRE_TOOL("qpdf");
  for (bool flate : {false, true}) {
    SCOPED_TRACE(flate ? "Flate preferred" : "LZW preferred");
    SlimDocSetPreferFlate(flate ? 1 : 0);
    const std::vector<std::string> tiny = {"", "0 0 10 10 re f", "q 1 0 0 rg 5 5 m 20 20 l S Q", ""};
    PDDoc doc = Pages(dir, tiny, "tiny.pdf");
    ASSERT_NE(doc, nullptr);
    std::vector<LymObj> before;
    for (QSInt32 i = 0; i < (QSInt32)tiny.size(); ++i) before.push_back(Contents(doc, i));
    ASSERT_EQ(Raised([&] { Optimize(doc); }), 0);
    for (QSInt32 i = 0; i < (QSInt32)tiny.size(); ++i) {
      EXPECT_TRUE(LymObjEqual(Contents(doc, i), before[(size_t)i])) << i;
      EXPECT_EQ(Decoded(Contents(doc, i)), tiny[(size_t)i]) << i;
    }
    PDDocClose(doc);
    // Through the save hook, beside the model's own save.
    doc = Open(dir / "tiny.pdf");
    QSPathName p = QSPathFromCString((dir / "plain.pdf").c_str());
    PDSaveParamsRec params{sizeof params, PDSaveFull | PDSaveLinearized, p, nullptr, nullptr, nullptr, nullptr,
                           nullptr};
    ASSERT_EQ(QSTry([&] { PDDocSaveWithParams(doc, &params); }), 0u);
    QSFileSysReleasePath(nullptr, p);
    PDDocClose(doc);
    doc = Open(dir / "tiny.pdf");
    ASSERT_EQ(Save(doc, dir / "opt.pdf", PDSaveFull | PDSaveLinearized), 0);
    PDDocClose(doc);
    EXPECT_TRUE(qstest::QpdfAccepts(dir / "opt.pdf"));
    EXPECT_LE(qstest::ReadWholeFile(dir / "opt.pdf").size(), qstest::ReadWholeFile(dir / "plain.pdf").size());
  }
}

// Pages that share a run the minimum size long and then go on each its own
// way: the shared stream, the two remainders and the arrays would take more
// bytes than the two streams whole, so the pages keep their streams and the
// optimized save is no larger than the plain one. Run uncompressed (LZW
// preferred) and compressed with Flate by qpdf.
TEST_F(SlimDocTest, ASharedRunThatDoesNotPayForItselfLeavesThePagesWhole) {
  QS_REQUIRE_TOOL("qpdf");
  const std::string common = Drawing(1100);
  const std::vector<std::string> streams = {common + Drawing(1500, 3), common + Drawing(1500, 9)};
  std::vector<std::string> objects = PageTree({{"5 0 R", ""}, {"6 0 R", ""}});
  for (const std::string &data : streams) objects.push_back(StreamObject("", data));
  const std::string raw = dir.Write("raw.pdf", MakePdf(objects));
  ASSERT_EQ(qstest::RunCommand("qpdf --object-streams=disable --compress-streams=y " + qstest::ShellQuote(raw) + " " +
                               qstest::ShellQuote(dir / "flate.pdf")),
            0);
  for (const std::string name : {"raw.pdf", "flate.pdf"}) {
    SCOPED_TRACE(name);
    SlimDocSetPreferFlate(0);
    PDDoc doc = Open(dir / name);
    ASSERT_NE(doc, nullptr);
    const LymObj first = Contents(doc, 0), second = Contents(doc, 1);
    ASSERT_EQ(Raised([&] { Optimize(doc); }), 0);
    for (QSInt32 i = 0; i < 2; ++i) {
      EXPECT_EQ(LymObjGetType(Contents(doc, i)), LymTypeStream) << i;
      EXPECT_EQ(Joined(Pieces(doc, i)), streams[(size_t)i]) << i;
    }
    // Flate streams stay the very objects they were.
    if (name == "flate.pdf") {
      EXPECT_TRUE(LymObjEqual(Contents(doc, 0), first));
      EXPECT_TRUE(LymObjEqual(Contents(doc, 1), second));
    }
    PDDocClose(doc);
    // Through the save hook, beside the model's own save.
    SlimDocSetPreferFlate(0);
    doc = Open(dir / name);
    QSPathName p = QSPathFromCString((dir / "plain.pdf").c_str());
    PDSaveParamsRec params{sizeof params, PDSaveFull | PDSaveLinearized, p, nullptr, nullptr, nullptr, nullptr,
                           nullptr};
    ASSERT_EQ(QSTry([&] { PDDocSaveWithParams(doc, &params); }), 0u);
    QSFileSysReleasePath(nullptr, p);
    PDDocClose(doc);
    doc = Open(dir / name);
    ASSERT_EQ(Save(doc, dir / "opt.pdf", PDSaveFull | PDSaveLinearized), 0);
    PDDocClose(doc);
    EXPECT_TRUE(qstest::QpdfAccepts(dir / "opt.pdf"));
    EXPECT_LE(qstest::ReadWholeFile(dir / "opt.pdf").size(), qstest::ReadWholeFile(dir / "plain.pdf").size());
  }
}

// Streams of stray bytes (delimiters, unbalanced strings, BI without an
// image) end the comparison without hanging, and every page keeps its bytes.
TEST_F(SlimDocTest, StrayBytesKeepTheirPagesWhole) {
  const char *pieces[] = {") ",  "> ",  "] ",       "} ",  "(open ", "<4142 ",   "BI ",
                          "ID ", "EI ", "% note\n", "/N ", "1.5 ",   "\x01\xff "};
  std::string junk;
  unsigned seed = 7;
  while (junk.size() < 3000) {
    seed = seed * 1103515245u + 12345u;
    junk += pieces[(seed >> 16) % (sizeof pieces / sizeof *pieces)];
  }
  const std::string other = junk.substr(0, 2000) + "9 9 m";
  PDDoc doc = Pages(dir, {junk, junk, other});
  ASSERT_EQ(Raised([&] { Optimize(doc); }), 0);
  EXPECT_EQ(Joined(Pieces(doc, 0)), junk);
  EXPECT_EQ(Joined(Pieces(doc, 1)), junk);
  EXPECT_EQ(Joined(Pieces(doc, 2)), other);
  PDDocClose(doc);
}

// A Contents entry that is not a stream, and a stream whose data cannot be
// decoded, are passed over; the other streams are still shared.
TEST_F(SlimDocTest, ABadContentsEntrySkipsOnlyThatStream) {
  const std::string data = Drawing(2000);
  std::vector<std::string> objects = PageTree({{"[6 0 R 99 0 R 9 0 R]", ""}, {"7 0 R", ""}, {"[8 0 R 6 0 R]", ""}});
  objects.push_back(StreamObject("", data));                                             // 6
  objects.push_back(StreamObject("", data));                                             // 7
  objects.push_back(StreamObject("/Filter /FlateDecode", "this is not deflated data"));  // 8
  objects.push_back("<< /Not /AStream >>");                                              // 9
  PDDoc doc = Open(dir.Write("bad.pdf", MakePdf(objects)));
  ASSERT_EQ(Raised([&] { Optimize(doc); }), 0);
  EXPECT_TRUE(LymObjEqual(Contents(doc, 0), Contents(doc, 1)));
  const LymObj third = Contents(doc, 2);
  ASSERT_EQ(LymObjGetType(third), LymTypeArray);
  ASSERT_EQ(LymArrayGetLength(third), 2);
  EXPECT_EQ(LymObjGetNumber(LymArrayGetElem(third, 0)), 8);
  EXPECT_TRUE(LymObjEqual(LymArrayGetElem(third, 1), Contents(doc, 1)));
  PDDocClose(doc);
}

QSInt16 QSCALL CancelSecond(void *data) { return ++*static_cast<int *>(data) >= 2; }

TEST_F(SlimDocTest, CancellingStopsAtTheNextPage) {
  const std::string data = Drawing(2000);
  PDDoc doc = Pages(dir, {data, data, data});
  int calls = 0;
  EXPECT_EQ(Raised([&] { OptimizeContentStreams(doc, 1024, nullptr, nullptr, CancelSecond, &calls); }),
            PDErrSaveCancelled);
  EXPECT_EQ(calls, 2);
  PDDocClose(doc);
}

}  // namespace
}  // namespace sdtest
