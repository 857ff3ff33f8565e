// The value writers: colour spaces, functions, graphics states, halftones,
// images and separation images, judged by their text and by gs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "doc_layers.h"
#include "pd_page.h"
#include "ps_priv.h"
#include "ps_util.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"
#include "qs_stream_kinds.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "resource_cache_priv.h"

namespace {

// Wraps the bare entries in dict in << >> and adds a Length of exactly data.size(). The line break
// before endstream is not counted, so callers pass entries without brackets and must not give a
// Length of their own.
std::string Stream(const std::string &dict, const std::string &data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The loop variable is unsigned so that bytes from 0x80 up give digit indices 8 to 15; as signed
// chars they would index before the table. Digits are upper case because the tests compare this
// text directly with what the writers put out.
std::string Hex(const std::string &bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) out += kDigits[c >> 4], out += kDigits[c & 15];
  return out;
}

// Bytes that look random and never repeat in short runs.
std::string Noise(size_t n, unsigned seed) {
  // A linear congruential generator with arithmetic that wraps at the width of unsigned. The
  // result depends on n and seed alone, so a test can call it again to rebuild the bytes it
  // expects, and a shorter call with the same seed gives a prefix of a longer one.
  std::string out(n, 0);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The byte is taken from bits 16 to 23, since the low bits of such a generator repeat after
    // very few steps.
    out[i] = static_cast<char>((seed >> 16) & 0xFF);
  }
  return out;
}

// The usual path through this fixture is Make to build and open a PDF, Obj to fetch one of its
// objects, Text or Space to run a writer on it into a string, and then either a comparison of that
// string or RunGs to execute it.
class PSValues : public ::testing::Test {
 protected:
  void SetUp() override { doclayers::Start(); }
  void TearDown() override {
    // Documents made by a test stay open until here, so objects fetched with Obj remain usable
    // through the whole test body. They are released before the layers are stopped.
    for (PDDoc d : docs_) PDDocRelease(d);
    doclayers::Stop();
  }

  // A one-page document whose objects 100 on are named in the page's
  // Resources under /T as /o100, /o101...; the page may have contents.
  PDDoc Make(const std::vector<std::pair<int, std::string>> &objects, const std::string &content = "",
             const std::string &resources = "", std::string *bytes = nullptr) {
    qstest::PdfBuilder b;
    std::string names;
    // For object 100 this adds "/o100 100 0 R ", the key Obj later looks up. Numbers 1 to 4 are
    // used below for the catalog, the page tree, the page and its contents, so callers must keep
    // clear of them.
    for (auto &o : objects) names += "/o" + std::to_string(o.first) + " " + std::to_string(o.first) + " 0 R ";
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 220 220] /Contents 4 0 R /Resources << /T << " + names +
                 " >> /ProcSet [/PDF /ImageB /ImageC /ImageI] " + resources + " >> >>");
    b.Add(4, Stream("", content));
    for (auto &o : objects) b.Add(o.first, o.second);
    b.root = 1;
    const std::string built = b.Build();
    // The same bytes are handed out for tests that also give the PDF to another program or open a
    // second copy of it.
    if (bytes) *bytes = built;
    // The count of open documents makes the file name unique, v0.pdf, then v1.pdf, which matters
    // where a test calls Make in a loop while the earlier documents are still open. A failed
    // opening answers null and is not recorded, so callers assert on the result.
    PDDoc doc = pstest::OpenBytes(dir_, "v" + std::to_string(docs_.size()) + ".pdf", built);
    if (doc) docs_.push_back(doc);
    return doc;
  }

  // Object n of the document made last.
  LymObj Obj(PDDoc doc, int n) {
    // The page is needed just long enough to reach its Resources. It is released before the second
    // lookup, which is possible because the document itself stays open.
    PDPage page = PDDocAcquirePage(doc, 0);
    const LymObj t = LymDictGetValue(PDPageGetResources(page), QSAtomFromString("T"));
    PDPageRelease(page);
    return LymDictGetValue(t, QSAtomFromString(("o" + std::to_string(n)).c_str()));
  }

  // Runs the writer into a string at the level; answers the error raised.
  QSErrorCode Text(int level, const std::function<void(PSResContext *)> &write, std::string *text,
                   const std::function<void(PSPrintOptions *)> &tune = {}) {
    // Cleared first because tests reuse one string for many calls, and those that expect a refusal
    // check that it is still empty afterwards.
    text->clear();
    QSStream s = QSProcWriteStreamOpen(
        [](const void *b, QSInt32 n, void *d) -> QSInt32 {
          // Appending with the explicit count keeps zero bytes, which binary image data can
          // contain. Answering n tells the stream that everything was taken.
          static_cast<std::string *>(d)->append(static_cast<const char *>(b), n);
          return n;
        },
        text);
    PSPrintOptions o;
    // The order matters: defaults first, then the level, then tune, so that a test's own settings
    // are not overwritten by the defaults.
    PSPrintOptionsInit(&o);
    o.psLevel = level;
    if (tune) tune(&o);
    PSResContext ctx{s, nullptr, nullptr, 0, &o, nullptr};
    // QSTry turns a raised error into its code, 0 meaning none, so control comes back here and the
    // stream is closed after a failure too. The context points at locals of this function, so
    // write must not keep it.
    const QSErrorCode err = QSTry([&] { write(&ctx); });
    QSStreamClose(s);
    return err;
  }

  // Shortcut for spaces that must be accepted. An error is recorded as a test failure but does not
  // stop the test, and whatever text was written until then is returned.
  std::string Space(int level, LymObj space) {
    std::string t;
    EXPECT_EQ(Text(
                  level, [&](PSResContext *c) { PSWriteColorSpace(space, c); }, &t),
              0);
    return t;
  }

  // Runs a PostScript program in gs without a device; answers its output.
  static std::string RunGs(const std::string &program, const qstest::TempFolder &dir) {
    // Each call overwrites the same run.ps. Error output is merged into the result and the banner
    // is suppressed, so comparing the output with an exact string also fails on any PostScript
    // error gs reports.
    const std::string in = dir.Write("run.ps", program);
    std::string out;
    qstest::RunCommand("gs -q -dNODISPLAY -dBATCH -dNOPAUSE -dNOSAFER " + qstest::ShellQuote(in) + " 2>&1", &out);
    return out;
  }

  // "int" and "limit" as the procedure sets define them.
  static std::string Helpers() {
    // The functions written by PSDefineFunction are run without the full procedure set, so
    // programs start with these definitions. bd comes first so that the lines copied after it can
    // use it.
    std::string out = "/bd {bind def} bind def\n";
    const std::string set = PSGetProcSetText(5);
    for (const char *name : {"/int {", "/limit {"}) {
      // Copies from the name to the end of its line, line break included, which relies on each
      // definition fitting on one line. If a name is no longer in the set, find gives npos and
      // substr throws.
      const size_t at = set.find(name);
      out += set.substr(at, set.find('\n', at) - at + 1);
    }
    return out;
  }

  // Holds the PDFs that Make opens and the programs that RunGs executes.
  qstest::TempFolder dir_{"psvalues"};
  std::vector<PDDoc> docs_;
};

TEST_F(PSValues, WritesColourSpacesAsTheLevelAllows) {
  // 766 is 255 * 3 + 1: 255 full RGB entries and one byte left over. The highest index is
  // therefore 254, while object 105 claims 10, so the test can tell a count taken from the data
  // from one copied out of the array.
  const std::string lookup = Noise(766, 7);
  PDDoc doc = Make({
      {100, "[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]"},
      {101,
       "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 1.8] /Matrix [0.4124 0.2126 0.0193 0.3576 "
       "0.7152 0.1192 0.1805 0.0722 0.9505] >>]"},
      {102, "[/CalGray << /WhitePoint [1 1 1] >>]"},
      {103, "[/CalGray << /WhitePoint [0.9505 1 1.089] /BlackPoint [0.1 0.1 0.1] /Gamma 2.2 >>]"},
      {104, "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -100 100] >>]"},
      {105, "[/Indexed /DeviceRGB 10 106 0 R]"},
      {106, Stream("", lookup)},
      {107, "/Pattern"},
      {108, "[/Pattern]"},
      {109, "[/Separation /Sp#28o#29t /DeviceCMYK 110 0 R]"},
      {110, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0.5 0] /N 1 >>"},
      {111, "[/CalCMYK << /WhitePoint [1 1 1] >>]"},
      {112, "[/Pattern /DeviceRGB]"},
      {113, "[/Indexed [/CalRGB << /WhitePoint [1 1 1] >>] 1 <000000FFFFFF>]"},
  });
  ASSERT_TRUE(doc);
  // The same calibrated space gives a device space at level 1 and a CIE-based dictionary at level
  // 2. Object 100 has neither Gamma nor Matrix, and the exact comparison shows that no decode or
  // matrix entry is invented for them.
  EXPECT_EQ(Space(1, Obj(doc, 100)), "[/DeviceRGB] ");
  EXPECT_EQ(Space(2, Obj(doc, 100)), "[/CIEBasedABC <<\r\n\t/WhitePoint [0.9505 1 1.089]\r\n\t>>]");
  const std::string cal = Space(2, Obj(doc, 101));
  // The expected text includes the line break after the fifth number, so a change in how the
  // writer wraps its arrays fails here even if the values are right.
  EXPECT_NE(cal.find("\t/MatrixLMN [ 0.4124 0.2126 0.0193 0.3576 0.7152 \r\n\t\t0.1192 0.1805 0.0722 0.9505 ]"),
            std::string::npos)
      << cal;
  EXPECT_NE(cal.find("\t/DecodeLMN [{2.2 exp}bind\r\n\t\t{2.2 exp}bind\r\n\t\t{1.8 exp}bind]"), std::string::npos);
  EXPECT_EQ(Space(2, Obj(doc, 102)), "[/CIEBasedA <<\r\n\t/WhitePoint [1 1 1]\r\n\t>>]");
  EXPECT_EQ(Space(1, Obj(doc, 102)), "[/DeviceGray] ");
  const std::string gray = Space(2, Obj(doc, 103));
  // With a single component the white point serves as the matrix: A = 1 gives exactly 0.9505 1
  // 1.089, and those three values are also the upper ends of RangeLMN.
  EXPECT_NE(gray.find("/MatrixA [0.9505 1 1.089]\r\n\t/RangeLMN [0 0.9505 0 1 0 1.089]"), std::string::npos);
  EXPECT_NE(gray.find("/DecodeA {2.2 exp}bind"), std::string::npos);
  EXPECT_NE(gray.find("/BlackPoint [0.1 0.1 0.1]"), std::string::npos);
  EXPECT_EQ(Space(1, Obj(doc, 104)), "[/DeviceRGB] ");
  // The PDF Range covers a and b only; the writer puts the fixed 0 to 100 of L in front of it.
  EXPECT_NE(Space(2, Obj(doc, 104)).find("/RangeABC [0 100 -128 127 -100 100]"), std::string::npos);
  // 766 bytes over three components: 254, whatever hival says.
  const std::string indexed = Space(1, Obj(doc, 105));
  // rfind with position 0 finds the text only at the very start, so this is a test for a prefix.
  EXPECT_EQ(indexed.rfind("[/Indexed /DeviceRGB  254 ", 0), 0u) << indexed.substr(0, 40);
  EXPECT_TRUE(std::regex_search(Space(2, Obj(doc, 105)), std::regex(" 254 +<~")));
  EXPECT_EQ(Space(2, Obj(doc, 108)), "[/Pattern ] ");
  EXPECT_EQ(Space(2, Obj(doc, 112)), "[/Pattern /DeviceRGB ] ");
  EXPECT_EQ(Space(2, Obj(doc, 111)), "[/DeviceCMYK] ");
  EXPECT_EQ(Space(1, Obj(doc, 111)), "[/DeviceCMYK] ");
  // The name in the PDF reads Sp(o)t once its # codes are resolved, and its parentheses must be
  // escaped inside a PostScript string. The tint function is not written in place but fetched as a
  // resource named after its object number, N110.
  EXPECT_EQ(Space(2, Obj(doc, 109)), "[/Separation (Sp\\(o\\)t) /DeviceCMYK  /N110 /Function findRes ] ");
  std::string t;
  EXPECT_EQ(Text(
                2, [&](PSResContext *c) { PSWriteColorSpace(Obj(doc, 113), c); }, &t),
            0);
  // The base space of an Indexed space goes through the same choice by level, so a calibrated base
  // becomes a CIE-based array nested in the outer one.
  EXPECT_EQ(t.rfind("[/Indexed [/CIEBasedABC <<", 0), 0u) << t;

  // gs takes every CIE text and fills with it.
  QS_REQUIRE_TOOL("gs");
  std::string program;
  for (int n : {100, 101, 102, 103, 104}) program += Space(2, Obj(doc, n)) + " setcolorspace\n";
  // Index 200 lies within the 254 that was written. "done" is the program's sole output, so an
  // error in an earlier setcolorspace shows up as extra or missing text.
  program += Space(2, Obj(doc, 105)) + " setcolorspace 200 setcolor (done) =\n";
  EXPECT_EQ(RunGs(program, dir_), "done\n");
}

TEST_F(PSValues, ColourSpacesTheCacheCannotDecodeRaise) {
  // Three ways to be unusable: a table of one byte, which holds no complete RGB entry (1 / 3 = 0),
  // an unknown family name, and an object that is no colour space at all.
  PDDoc doc = Make({{100, "[/Indexed /DeviceRGB 255 <00>]"}, {101, "[/Nonsense]"}, {102, "42"}});
  ASSERT_TRUE(doc);
  std::string t;
  for (int n : {100, 101, 102}) {
    EXPECT_EQ(Text(
                  2, [&](PSResContext *c) { PSWriteColorSpace(Obj(doc, n), c); }, &t),
              PDErrContentSpaceUnusable);
    // The error has to come before the first byte is written, so that a refused space leaves no
    // half-finished array in the output.
    EXPECT_EQ(t, "");
  }
}

// ---- Functions ----

struct SampledCase {
  int inputs, outputs, bits;
  // One count per input, so its length must equal inputs. decode is copied as it is into the
  // stream dictionary and may hold Encode or Decode; empty leaves the defaults in force.
  std::vector<int> size;
  std::string decode;
};

TEST_F(PSValues, SampledFunctionsInGsEqualTheEvaluatorAtTheGridPoints) {
  QS_REQUIRE_TOOL("gs");
  // clang-format off
  const SampledCase cases[] = {
      {1, 1, 8, {5}, ""},
      {1, 3, 8, {4}, "/Decode [0 1 1 0 0.2 0.6]"},
      {1, 1, 1, {9}, ""},
      {1, 2, 2, {6}, ""},
      {1, 1, 4, {7}, "/Decode [-1 3]"},
      {1, 2, 12, {5}, ""},
      {1, 1, 16, {6}, ""},
      {1, 1, 24, {3}, ""},
      {2, 1, 8, {3, 4}, ""},
      {2, 3, 4, {4, 3}, ""},
      {2, 1, 16, {2, 5}, "/Encode [0 1 4 0]"},
  };
  // clang-format on
  for (const SampledCase &c : cases) {
    for (int level : {1, 2}) {
      SCOPED_TRACE(std::to_string(c.inputs) + " in, " + std::to_string(c.outputs) + " out, " + std::to_string(c.bits) +
                   " bits, level " + std::to_string(level));
      // The total is outputs times the product of the sizes. For two inputs, three outputs and
      // sizes 4 and 3 that is 3 * 4 * 3 = 36 samples.
      size_t samples = c.outputs;
      std::string size, domain, range;
      for (int s : c.size) samples *= s, size += std::to_string(s) + " ", domain += "0 1 ";
      for (int j = 0; j < c.outputs; ++j) range += "0 1 ";
      // Samples are packed without gaps, so the byte count is rounded up once for the whole table:
      // nine samples of 1 bit need (9 + 7) / 8 = 2 bytes.
      const std::string data = Noise((samples * c.bits + 7) / 8, c.bits * 31 + c.inputs);
      PDDoc doc = Make({{100, Stream("/FunctionType 0 /Domain [" + domain + "] /Range [" + range + "] /Size [" + size +
                                         "] /BitsPerSample " + std::to_string(c.bits) + " " + c.decode,
                                     data)}});
      ASSERT_TRUE(doc);
      const LymObj f = Obj(doc, 100);
      std::string value;
      ASSERT_EQ(Text(
                    level, [&](PSResContext *ctx) { PSDefineFunction(QSAtom_TintTransform, f, ctx); }, &value),
                0);
      // The level decides how the sample data travel inside the program: as hex digits read by
      // readhexstring, or through an ASCII85 filter.
      EXPECT_NE(value.find(level == 1 ? "Hex Bytes\r\nreadhexstring" : "/ASCII85Decode filter"), std::string::npos);
      std::string program = Helpers() + "/F " + value + " def\n";
      std::vector<std::vector<double>> points;
      const int nx = c.size[0], ny = c.inputs > 1 ? c.size[1] : 1;
      for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
          // With size 5 the inputs are 0, 0.25, 0.5, 0.75 and 1, each landing on a sample, so the
          // result does not depend on interpolation between samples. Every size must be at least
          // 2, or this divides by zero. The reversed Encode [4 0] keeps the property: 0.25 falls
          // on sample 3.
          std::vector<double> p{double(x) / (nx - 1)};
          if (c.inputs > 1) p.push_back(double(y) / (ny - 1));
          points.push_back(p);
          // std::to_string keeps six decimals, so 1/3 is passed as 0.333333 and falls slightly
          // beside its sample. The extra 1e-4 in the comparison below absorbs this.
          for (double v : p) program += std::to_string(v) + " ";
          // astore fills the array so that the last output, on top of the stack, comes last.
          // forall then prints one output per line in the order the evaluator returns them.
          program += "F " + std::to_string(c.outputs) + " array astore {=} forall\n";
        }
      std::istringstream got(RunGs(program, dir_));
      // Reads the lines in the order the program printed them: by point, then by output. A missing
      // line stops the test and shows the whole program.
      for (const auto &p : points) {
        double expect[32];
        ASSERT_EQ(PDFunctionEvaluate(f, p.data(), c.inputs, expect, 32), c.outputs);
        for (int j = 0; j < c.outputs; ++j) {
          std::string line;
          ASSERT_TRUE(std::getline(got, line)) << program;
          // The procedure rounds each output to a step of 2^-bits.
          EXPECT_NEAR(std::atof(line.c_str()), expect[j], std::ldexp(1.0, -c.bits) + 1e-4)
              << "at " << p[0] << " output " << j << ": " << line;
        }
      }
    }
  }
}

TEST_F(PSValues, WritesTheScaleInItsShortestForm) {
  struct Case {
    // The writer maps x0..x1 onto y0..y1: subtract x0, multiply by (y1 - y0) / (x1 - x0), add y0,
    // leaving out each step that changes nothing. For 2..4 onto -1..1 the factor is 2 / 2 = 1 and
    // disappears, leaving "2 sub 1 sub", which takes 3 to 0.
    double x0, x1, y0, y1;
    const char *scale;
  };
  // clang-format off
  const Case cases[] = {
      {0, 1, 0, 255, "{255 mul \r\n"},
      {0, 2, 0, 1, "{2 div \r\n"},
      {0, 2, 0, 3, "{3 2 div mul \r\n"},
      {-1, 1, 0, 2, "{1 add \r\n"},
      {0, 255, 0, 1, "{255 div \r\n"},
      {2, 4, -1, 1, "{2 sub 1 sub \r\n"},
      {1, 1, 0, 5, "{1 sub \r\n"},  // equal ends: no scale, the clamps answer
  };
  // clang-format on
  for (const Case &c : cases) {
    std::string t;
    ASSERT_EQ(Text(
                  2, [&](PSResContext *ctx) { PSWriteInterpolation(ctx->stream, c.x0, c.x1, c.y0, c.y1); }, &t),
              0);
    // The opening brace and the line end are part of the searched text, so a superfluous operation
    // before or after the scale makes the search fail.
    EXPECT_NE(t.find(c.scale), std::string::npos) << t;
  }
  char buffer[40];
  PSFormatNumber(3, buffer);
  EXPECT_STREQ(buffer, "3");
  PSFormatNumber(0.5, buffer);
  EXPECT_STREQ(buffer, "0.500000");
}

TEST_F(PSValues, FunctionValuesByKind) {
  PDDoc doc = Make({
      {100, "/Identity"},
      {101, "/Round"},
      {102, Stream("/FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [2 2 2] /BitsPerSample 8",
                   std::string(8, 'a'))},
      {103, Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8", "abcd")},
      {104, "<< /FunctionType 2 /Domain [0 1] /C0 [1 0] /C1 [0 1] /N 2 >>"},
      {105, Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [40] /BitsPerSample 8 /Filter /ASCIIHexDecode",
                   "0102>")},
      {106, "(not a function)"},
  });
  ASSERT_TRUE(doc);
  std::string t;
  ASSERT_EQ(Text(
                2, [&](PSResContext *c) { PSDefineFunction(QSAtom_TransferFunction, Obj(doc, 100), c); }, &t),
            0);
  // An empty procedure leaves its operand on the stack unchanged, which is what Identity means.
  EXPECT_EQ(t, "{}");
  ASSERT_EQ(Text(
                2, [&](PSResContext *c) { PSDefineFunction(QSAtom_SpotFunction, Obj(doc, 101), c); }, &t),
            0);
  // A predefined spot function is referred to by its own name through findRes and not written out.
  EXPECT_EQ(t, "/Round /Function findRes ");
  // Three inputs have no names in the procedure: refused before any output.
  EXPECT_EQ(Text(
                2, [&](PSResContext *c) { PSDefineFunction(QSAtom_TintTransform, Obj(doc, 102), c); }, &t),
            PDErrContentBadFunction);
  EXPECT_EQ(t, "");
  EXPECT_EQ(Text(
                2, [&](PSResContext *c) { PSDefineFunction(QSAtom_TintTransform, Obj(doc, 106), c); }, &t),
            PDErrContentBadFunction);
  ASSERT_EQ(Text(
                1, [&](PSResContext *c) { PSDefineFunction(QSAtom_SpotFunction, Obj(doc, 103), c); }, &t),
            0);
  EXPECT_NE(t.find("/_x exch def"), std::string::npos);
  // For 8-bit output a step is 1/256, and half a step, 1/512, is added before the value is cut to
  // a step, which makes the cut a rounding. Near 1 the addition would pass the upper end, hence
  // the clamp.
  EXPECT_NE(t.find("1 512 div add dup 1 gt {pop 1} if /_x exch def"), std::string::npos);
  EXPECT_EQ(t.find(" repeat pop"), std::string::npos);  // one output: no loop, no roll
  EXPECT_NE(t.find("rnd\r\n\tend\r\n"), std::string::npos);

  QS_REQUIRE_TOOL("gs");
  // An exponential function; a sampled one whose data are short is read
  // to its declared size, and the program after it still runs.
  std::string exp, shortData;
  ASSERT_EQ(Text(
                2, [&](PSResContext *c) { PSDefineFunction(QSAtom_TintTransform, Obj(doc, 104), c); }, &exp),
            0);
  for (int level : {1, 2}) {
    ASSERT_EQ(
        Text(
            level, [&](PSResContext *c) { PSDefineFunction(QSAtom_TintTransform, Obj(doc, 105), c); }, &shortData),
        0);
    // E at 0.5 leaves 0.75 and 0.25, since 0.5 squared is 0.25; exch prints the first output
    // first. S declares 40 samples but has data for two. 0 reads sample 0, 1/256 = 0.00390625; 1
    // reads the last one, a filled-in zero; 0.0257 * 39 is about 1, sample 1, 2/256 = 0.0078125.
    // "after" proves that reading the data did not swallow the program text behind them.
    EXPECT_EQ(RunGs(Helpers() + "/E " + exp + " def /S " + shortData +
                        " def 0.5 E exch = = 0 S = 1 S = 0.0257 S = (after) =\n",
                    dir_),
              "0.75\n0.25\n0.00390625\n0.0\n0.0078125\nafter\n");
  }
}

// ---- Graphics states and halftones ----

TEST_F(PSValues, GraphicsStatesAndHalftones) {
  // 256 * 256 is 65536 bytes, one more than the longest PostScript string, so object 106 cannot be
  // written as a single threshold string. Smaller halftones below use prefixes of the same bytes.
  const std::string thresholds = Noise(256 * 256, 3);
  PDDoc doc = Make({
      {100, "<< /Type /ExtGState /SA true /OP false /TR /Identity /HT 101 0 R >>"},
      {101, "<< /Type /Halftone /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round >>"},
      {102, "<< /TR [/Identity 103 0 R /Identity /Identity] /BG 103 0 R >>"},
      {103, Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8", "\x00\xff")},
      {104, Stream("/HalftoneType 6 /Width 16 /Height 16", thresholds.substr(0, 256))},
      {105, Stream("/HalftoneType 6 /Width 20 /Height 20", thresholds.substr(0, 300))},  // short: zeros follow
      {106, Stream("/HalftoneType 6 /Width 256 /Height 256", thresholds)},
      {107, Stream("/HalftoneType 10 /Xsquare 3 /Ysquare 2", thresholds.substr(0, 13))},
      {108,
       "<< /Type /Halftone /HalftoneType 5 /Default 101 0 R /Cyan 101 0 R /Magenta << /HalftoneType 1 "
       "/Frequency 50 /Angle 0 /SpotFunction /Round >> >>"},
  });
  ASSERT_TRUE(doc);
  std::string t;
  auto halftones = [](PSPrintOptions *o) { o->halftones = 1; };
  ASSERT_EQ(Text(
                2, [&](PSResContext *c) { PSWriteExtGState(Obj(doc, 100), c); }, &t),
            0);
  EXPECT_EQ(t, "<<\r\n/SA true \r\n/OP false \r\n/TR {}\r\n>> ");  // HT left out without the option
  ASSERT_EQ(Text(
                2, [&](PSResContext *c) { PSWriteExtGState(Obj(doc, 100), c); }, &t, halftones),
            0);
  // With the option on, the halftone is named by its object number and looked up, in the same way
  // as functions are.
  EXPECT_NE(t.find("/HT /N101 /Halftone findRes \r\n"), std::string::npos) << t;
  ASSERT_EQ(Text(
                1, [&](PSResContext *c) { PSWriteExtGState(Obj(doc, 102), c); }, &t),
            0);
  // Level 1 has no << >>, so the dictionary is built with dict, begin, def and end. An array of
  // four transfer functions mixes empty procedures for Identity with lookups for the others.
  EXPECT_EQ(t,
            "8 dict dup begin\r\n/BG /N103 /Function findRes def\r\n/TR [{}/N103 /Function findRes {}{}] def \r\nend ");
  ASSERT_EQ(Text(
                2, [&](PSResContext *c) { PSWriteHalftone(Obj(doc, 108), c); }, &t),
            0);
  // The slash is what makes this search work: /HalftoneType does not contain "/Type", so the entry
  // it looks for is the plain Type that the writer drops.
  EXPECT_EQ(t.find("/Type"), std::string::npos);
  // Halftones that are indirect objects are looked up by name, even when two entries share one,
  // while the direct dictionary under Magenta is written in place.
  EXPECT_NE(t.find("/Default /N101 /Halftone findRes \r\n/Cyan /N101 /Halftone findRes \r\n/Magenta <<"),
            std::string::npos)
      << t;
  // Level 1 cannot build large threshold arrays.
  EXPECT_EQ(Text(
                1, [&](PSResContext *c) { PSWriteHalftone(Obj(doc, 106), c); }, &t),
            PSErrHalftoneLevel1);
  EXPECT_EQ(Text(
                1, [&](PSResContext *c) { PSWriteHalftone(Obj(doc, 107), c); }, &t),
            PSErrHalftoneLevel1);

  QS_REQUIRE_TOOL("gs");
  std::string program;
  for (int level : {1, 2})
    for (int n : {104, 105}) {
      ASSERT_EQ(Text(
                    level, [&](PSResContext *c) { PSWriteHalftone(Obj(doc, n), c); }, &t),
                0);
      // A complete table, 16 * 16 = 256 bytes, is written as a hex string. The one with 300 of its
      // 400 bytes is read from the program file, where the missing part can be supplied.
      EXPECT_NE(t.find(n == 104 ? "/Thresholds <" : "/Thresholds currentfile "), std::string::npos);
      program += t + (level == 1 ? " " : "") + "sethalftone currenthalftone /Width get =\n";
    }
  ASSERT_EQ(Text(
                2, [&](PSResContext *c) { PSWriteHalftone(Obj(doc, 106), c); }, &t),
            0);
  // This text installs the halftone by itself and leaves a dictionary on the stack, which is why
  // the next line asks for Width without calling sethalftone.
  EXPECT_NE(t.find("\r\nsethalftone\r\n"), std::string::npos);
  program += t + "/Width get = currenthalftone /HalftoneType get =\n";
  ASSERT_EQ(Text(
                2, [&](PSResContext *c) { PSWriteHalftone(Obj(doc, 107), c); }, &t),
            0);
  program += t + "/Xsquare get = (done) =\n";
  // 16 and 20 at level 1, again at level 2, then Width 256 and type 3 for the large table. The
  // last 3 is the Xsquare of the halftone with two squares, whose 3 * 3 + 2 * 2 = 13 thresholds
  // match its 13 bytes.
  EXPECT_EQ(RunGs(program, dir_), "16\n20\n16\n20\n256\n3\n3\ndone\n");
}

// ---- Images ----

struct FilterCase {
  const char *filter;
  int level;
  bool binaryOK, noLZW;
  const char *listed;  // the Filter entry written, "" for none
};

TEST_F(PSValues, ChoosesFiltersAndTransport) {
  // One byte for each of the 8 * 8 pixels. Object 100 labels this noise as DCT data, so its cases
  // can succeed only if the writer passes the data on without decoding them.
  const std::string gray = Noise(64, 5);
  PDDoc doc = Make({
      {100, Stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                   gray)},
      {101, Stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8", gray)},
      {102, Stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter "
                   "[/ASCII85Decode /FlateDecode]",
                   "")},
      {103, Stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter "
                   "[/ASCII85Decode /LZWDecode] /DecodeParms [null << /EarlyChange 0 >>]",
                   "")},
      {104, Stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter "
                   "/ASCIIHexDecode",
                   Hex(gray) + ">")},
  });
  ASSERT_TRUE(doc);
  struct Case {
    // What the cases establish: DCT, LZW and hex data keep their filter, raw and Flate data are
    // recoded as LZW unless noLZW forbids it, ASCII85 is put in front when binary is not allowed
    // and the data are not text already, and level 1 lists no filter.
    int object;
    int level;
    bool binaryOK, noLZW;
    const char *listed;
  };
  // clang-format off
  const Case cases[] = {
      {100, 2, false, false, "\t/Filter [/ASCII85Decode /DCTDecode ]\r\n"},
      {100, 2, true, false, "\t/Filter /DCTDecode \r\n"},
      {101, 2, true, false, "\t/Filter /LZWDecode \r\n"},
      {101, 2, false, false, "\t/Filter [/ASCII85Decode /LZWDecode ]\r\n"},
      {101, 2, false, true, "\t/Filter /ASCII85Decode \r\n"},
      {101, 2, true, true, ""},
      {102, 2, true, false, "\t/Filter /LZWDecode \r\n"},
      {103, 2, false, false, "\t/Filter [/ASCII85Decode /LZWDecode ]\r\n"},
      {104, 2, false, false, "\t/Filter /ASCIIHexDecode \r\n"},
      {104, 1, false, false, ""},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.object) + " level " + std::to_string(c.level) + (c.binaryOK ? " binary" : "") +
                 (c.noLZW ? " noLZW" : ""));
    std::string t;
    ASSERT_EQ(Text(
                  c.level,
                  [&](PSResContext *ctx) {
                    // Init and write share one callback because PSWriteImage needs the filled
                    // PSImage, and an error raised by either then ends up in Text's answer.
                    PSImage img;
                    PSImageInit(&img, Obj(doc, c.object), LymObjGetNull(), 0, ctx);
                    PSWriteImage(&img, 0, ctx);
                  },
                  &t,
                  [&](PSPrintOptions *o) {
                    o->binaryOK = c.binaryOK;
                    o->noLZW = c.noLZW;
                  }),
              0);
    const std::string dict = t.substr(0, t.find("ID"));
    const size_t at = dict.find("\t/Filter");
    // The comparison runs from Filter to the end of the dictionary, so Filter must be its last
    // entry, with DecodeParms somewhere before it.
    EXPECT_EQ(at == std::string::npos ? "" : dict.substr(at), c.listed) << dict;
    if (c.object == 100 && c.binaryOK) {
      // With binary allowed, the original bytes have to follow ID untouched.
      EXPECT_NE(t.find("ID\r\n" + gray), std::string::npos);
    }
    if (c.object == 103) {
      EXPECT_NE(dict.find("\t/DecodeParms [null "), std::string::npos) << dict;
    }
    if (c.level == 1) {
      EXPECT_NE(t.find("/DataSource { currentfile CIBuffer readhexstring pop } bind\r\nID\r\n"), std::string::npos);
    }
  }
}

TEST_F(PSValues, Level1AppliesDecodeAndShortDataIsPadded) {
  PDDoc doc = Make({
      {100, Stream("/Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
                   std::string("\x00\x10\x80\xff\x01\x02\x03\x04", 8))},
      {101, Stream("/Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x11\x22\x33")},
      {102, Stream("/Subtype /Image /Width 2 /Height 1 /ColorSpace 103 0 R /BitsPerComponent 8",
                   "\x32\x00\x00\x00"
                   "\x00\x00")},
      {103, "[/Lab << /WhitePoint [0.95 1 1.09] /Range [-50 50 -60 60] >>]"},
  });
  ASSERT_TRUE(doc);
  auto write = [&](int level, int n, std::string *t) {
    return Text(
        level,
        [&](PSResContext *ctx) {
          PSImage img;
          PSImageInit(&img, Obj(doc, n), LymObjGetNull(), 0, ctx);
          PSWriteImage(&img, 0, ctx);
        },
        t);
  };
  std::string t;
  ASSERT_EQ(write(1, 100, &t), 0);
  EXPECT_EQ(t.find("/Decode"), std::string::npos);
  // Level 1 has the inversion worked into the samples: 00 becomes FF, 10 becomes EF, 80 becomes
  // 7F. The Decode entry is gone, because keeping it as well would invert twice. At level 2 the
  // entry stays.
  EXPECT_NE(t.find("ID\r\nFFEF7F00FEFDFCFB\r\nEI "), std::string::npos) << t;
  ASSERT_EQ(write(2, 100, &t), 0);
  EXPECT_NE(t.find("\t/Decode [1 0 ]\r\n"), std::string::npos);
  ASSERT_EQ(write(1, 101, &t), 0);
  // Four by three pixels need 12 bytes and the stream has 3, so 9 zero bytes are added. Without
  // them the reading procedure would take the text after the image for samples.
  EXPECT_NE(t.find("ID\r\n112233000000000000000000\r\nEI "), std::string::npos) << t;
  ASSERT_EQ(write(2, 102, &t), 0);
  // The image has no Decode, so one is derived from its Lab space: 0 to 100 for L, then the Range
  // for a and b.
  EXPECT_NE(t.find("\t/Decode [0 100 -50 50 -60 60]\r\n"), std::string::npos) << t;
}

TEST_F(PSValues, ImagesInProceduresBecomeStrings) {
  PDDoc doc =
      Make({{100, Stream("/Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "abcd")},
            {101, Stream("/Subtype /Image /Width 1000 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8",
                         Noise(3000, 9))}});
  ASSERT_TRUE(doc);
  std::string t;
  for (int n : {100, 101}) {
    ASSERT_EQ(Text(
                  2,
                  [&](PSResContext *ctx) {
                    PSImage img;
                    PSImageInit(&img, Obj(doc, n), LymObjGetNull(), 0, ctx);
                    // The second argument of 1 asks for an image inside a procedure, which cannot
                    // read its data from the file behind it. The data go into strings in the
                    // dictionary, and ID is followed at once by EI.
                    PSWriteImage(&img, 1, ctx);
                  },
                  &t),
              0);
    EXPECT_EQ(t.find("/Filter"), std::string::npos);
    if (n == 100)
      EXPECT_NE(t.find("\t/DataSource {{<~@:E_W~>} 0 get}\r\nID EI "), std::string::npos) << t;
    else
      EXPECT_NE(t.find("} _i get /_i _i 1 add 2 mod def}\r\n\t/_i 0\r\nID EI "), std::string::npos) << t;
  }
}

// Image pages: gs on our PostScript beside pdftoppm on the PDF.
class PSImagePages : public PSValues {
 protected:
  // Share and unmatched pixels as the operator page allows them; JPEG data
  // decoded by three different decoders is allowed more.
  void Compare(const std::string &pdf, const std::string &bytes, const std::string &name, double share = 0.03,
               int unmatched = 100, const std::string &reference = "") {
    QS_REQUIRE_TOOL("gs");
    QS_REQUIRE_TOOL("pdftoppm");
    PDDoc doc = pstest::OpenBytes(dir_, name + "-copy.pdf", bytes);
    ASSERT_TRUE(doc);
    qstest::Raster ref;
    // What we print always comes from bytes; reference replaces only the picture it is compared
    // with. At 72 dots per inch one pixel is one point.
    ASSERT_TRUE(pstest::RenderPdf(reference.empty() ? pdf : reference, 1, 72, &ref));
    struct Setting {
      int level;
      bool binaryOK, noLZW;
    };
    // All four combinations of binary and LZW at level 2, and one run at level 1.
    for (const Setting &s : {Setting{2, false, false}, Setting{2, true, false}, Setting{2, true, true},
                             Setting{2, false, true}, Setting{1, false, false}}) {
      SCOPED_TRACE(name + " level " + std::to_string(s.level) + (s.binaryOK ? " binary" : "") +
                   (s.noLZW ? " noLZW" : ""));
      pstest::Output out;
      out.options.psLevel = s.level;
      out.options.binaryOK = s.binaryOK;
      out.options.noLZW = s.noLZW;
      EXPECT_EQ(pstest::Write(doc, &out), 1);
      qstest::Raster ours;
      std::string log;
      // Our page is drawn at the size of the reference, so that the two rasters can be compared
      // pixel by pixel. The log must stay empty too: a message from gs counts as a failure even if
      // the picture is right.
      ASSERT_TRUE(pstest::RenderPs(out.text, 1, 72, ref.width, ref.height, &ours, &log)) << log;
      EXPECT_EQ(log, "");
      const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 40);
      std::printf("%s level %d: %.3f%% differ (%d pixels)\n", name.c_str(), s.level, 100 * d.share, d.unmatched);
      EXPECT_LE(d.share, share);
      EXPECT_LE(d.unmatched, unmatched);
      // Names a folder in which to keep the files for looking at. The name holds the level but not
      // the other settings, so of the four level 2 runs the last one remains.
      if (const char *keep = std::getenv("QS_KEEP_PICTURES"))
        qstest::WriteWholeFile(std::string(keep) + "/" + name + std::to_string(s.level) + ".ps", out.text),
            qstest::WriteWholeFile(std::string(keep) + "/" + name + ".pdf", bytes);
    }
    PDDocRelease(doc);
  }
};

TEST_F(PSImagePages, BuiltImagesDrawAsPdftoppmDrawsThem) {
  // The lengths follow from 8 by 8 pixels: 64 for gray, 64 * 3 = 192 for RGB, 32 for 4-bit indices
  // and 8 for one bit per pixel, where each row fills a byte.
  const std::string gray = Noise(64, 11), rgb = Noise(192, 12), idx = Noise(32, 13), mask = Noise(8, 14);
  std::string cmyk = Noise(256, 15);
  for (size_t i = 3; i < cmyk.size(); i += 4) cmyk[i] = 0;  // no black: both tools convert alike
  std::string inl = Noise(48, 16), four = Noise(64, 18);
  // Keeps the indices within 0 to 3, the four entries of the palette in object 107.
  for (char &c : four) c &= 3;
  // The letters EI inside inline data could be taken for the end of the image. Lowering the E
  // breaks up each pair and cannot form a new one.
  for (size_t i = 0; i + 1 < inl.size(); ++i)
    if (inl[i] == 'E' && inl[i + 1] == 'I') inl[i] = 'e';
  // Cells of 64 points start at 8, 80 and 152, so the last ends at 216, inside the 220-point page.
  // Im4 is a mask and takes the red set just before it.
  const std::string content =
      "q 64 0 0 64 8 8 cm /Im1 Do Q q 64 0 0 64 80 8 cm /Im2 Do Q q 64 0 0 64 152 8 cm /Im3 Do Q\n"
      "q 1 0 0 rg 64 0 0 64 8 80 cm /Im4 Do Q q 64 0 0 64 80 80 cm /Im5 Do Q\n"
      "q 64 0 0 64 152 80 cm BI /W 4 /H 4 /CS /RGB /BPC 8 ID " +
      inl +
      " EI Q\n"
      "q 64 0 0 64 8 152 cm /Im6 Do Q q 64 0 0 64 80 152 cm /Im7 Do Q\n";
  std::string bytes;
  PDDoc doc = Make(
      {
          {100, Stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8", gray)},
          {101, Stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
                       "/ASCIIHexDecode",
                       Hex(rgb) + ">")},
          {102, Stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace [/Indexed /DeviceRGB 15 <" + Hex(Noise(48, 17)) +
                           ">] /BitsPerComponent 4",
                       idx)},
          {103, Stream("/Subtype /Image /Width 8 /Height 8 /ImageMask true", mask)},
          {104, Stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceCMYK /BitsPerComponent 8", cmyk)},
          {105, Stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]",
                       mask)},
          {106, Stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace 107 0 R /BitsPerComponent 8", four)},
          {107, "[/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF FFFF00>]"},
      },
      content,
      "/XObject << /Im1 100 0 R /Im2 101 0 R /Im3 102 0 R /Im4 103 0 R /Im5 104 0 R /Im6 105 0 R /Im7 106 0 R >>",
      &bytes);
  ASSERT_TRUE(doc);
  const std::string pdf = dir_.Write("images.pdf", bytes);
  Compare(pdf, bytes, "built");
}

// JPEG and PNG files drawn by gs and put into PDF by img2pdf.
TEST_F(PSImagePages, RealImageFilesDrawAsPdftoppmDrawsThem) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("img2pdf");
  // Shapes in flat colours (black and white for the 1-bit file: no dither).
  const std::string colour =
      dir_.Write("draw.ps",
                 "0 0 1 setrgbcolor 0 0 120 90 rectfill 1 0.8 0 setrgbcolor 20 20 50 40 rectfill\n"
                 "0 0.6 0 setrgbcolor 60 45 30 0 360 arc fill 0.5 setgray 90 10 20 70 rectfill showpage\n");
  const std::string mono = dir_.Write(
      "mono.ps", "0 0 120 90 rectfill 1 setgray 20 20 50 40 rectfill 0 setgray 60 45 30 0 360 arc fill showpage\n");
  for (const char *device : {"jpeg", "png16m", "pnggray", "pngmono"}) {
    const std::string drawing = std::string(device) == "pngmono" ? mono : colour;
    const std::string ext = std::string(device) == "jpeg" ? ".jpg" : ".png";
    const std::string image = dir_ / (std::string(device) + ext);
    const std::string pdf = dir_ / (std::string(device) + ".pdf");
    // The drawing covers 120 by 90 points, and 72 dots per inch makes that one pixel per point.
    // img2pdf then places it at 480 by 360 points, so every image pixel covers a 4 by 4 block on
    // the page.
    ASSERT_EQ(qstest::RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + std::string(device) +
                                 " -g120x90 -r72 -sOutputFile=" + qstest::ShellQuote(image) + " " +
                                 qstest::ShellQuote(drawing) + " 2>&1"),
              0);
    ASSERT_EQ(qstest::RunCommand("img2pdf --imgsize 480ptx360pt --output " + qstest::ShellQuote(pdf) + " " +
                                 qstest::ShellQuote(image) + " 2>&1"),
              0);
    // The files carry ICC profiles, which we print as the device space they
    // stand for: pdftoppm draws a copy with the device space in their place.
    QS_REQUIRE_TOOL("qpdf");
    QS_REQUIRE_TOOL("fix-qdf");
    QS_REQUIRE_TOOL("perl");
    const std::string family =
        std::string(device).find("png") == 0 && std::string(device) != "png16m" ? "DeviceGray" : "DeviceRGB";
    const std::string plain = dir_ / (std::string(device) + "-plain.pdf");
    std::string log;
    // The qdf form without object streams writes dictionaries as plain text that a pattern can
    // edit. Replacing the array changes lengths and offsets, which fix-qdf then computes again.
    ASSERT_EQ(qstest::RunCommand("qpdf --qdf --object-streams=disable " + qstest::ShellQuote(pdf) +
                                     " - | perl -0pe 's{\\[\\s*/ICCBased\\s+\\d+\\s+0\\s+R\\s*\\]}{/" + family +
                                     "}g' | fix-qdf > " + qstest::ShellQuote(plain),
                                 &log),
              0)
        << log;
    // Makes sure the pattern matched; otherwise the reference would still carry its profile and
    // the comparison would test something else.
    ASSERT_EQ(dir_.Read(std::string(device) + "-plain.pdf").find("ICCBased"), std::string::npos);
    const std::string bytes = dir_.Read(std::string(device) + ".pdf");
    // JPEG data are decoded by our own decoder at level 1, whose chroma
    // upsampling differs from poppler's along colour edges (here magnified).
    if (std::string(device) == "jpeg")
      Compare(pdf, bytes, device, 0.08, 12000, plain);
    else
      Compare(pdf, bytes, device, 0.03, 100, plain);
  }
}

// ---- Level-1 separation images ----

TEST_F(PSValues, SeparationImagesWriteHexRowsPerPlate) {
  PDDoc doc = Make({
      {100, Stream("/Subtype /Image /Width 10 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8", Noise(30, 1))},
      // 1 bit, width 3: pixels (no ink), (black), (cyan+magenta).
      {101, Stream("/Subtype /Image /Width 3 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 1",
                   std::string("\x01\xC0", 2))},
      {103, Stream("/Subtype /Image /Width 2 /Height 1 /ColorSpace [/Separation /All /DeviceCMYK 105 0 R] "
                   "/BitsPerComponent 8",
                   std::string("\x00\xff", 2))},
      {104, Stream("/Subtype /Image /Width 2 /Height 1 /ColorSpace [/Separation /Sp#28o#5Ct /DeviceCMYK 105 0 R] "
                   "/BitsPerComponent 8",
                   std::string("\x10\xf0", 2))},
      {105, Stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Size [2] /BitsPerSample 8",
                   std::string("\0\0\0\0\xff\x80\0\0", 8))},
      {106, Stream("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", "abcdef")},
      {107, Stream("/Subtype /Image /Width 3 /Height 1 /ColorSpace [/Indexed /DeviceCMYK 1 <00000000 FF800000>] "
                   "/BitsPerComponent 2",
                   std::string("\x1C", 1))},  // indices 0, 1, 3: the last clamps to hival
  });
  ASSERT_TRUE(doc);
  auto write = [&](int n, std::string *t) {
    return Text(
        1,
        [&](PSResContext *ctx) {
          PSImage img;
          PSImageInit(&img, Obj(doc, n), LymObjGetNull(), 0, ctx);
          PSWriteImage(&img, 0, ctx);
        },
        t, [](PSPrintOptions *o) { o->separations = 1; });
  };
  std::string t;
  ASSERT_EQ(write(100, &t), 0);
  // The string holds one row of 10 bytes. The matrix has -3 and an offset of 3 because image rows
  // run from the top down.
  EXPECT_NE(t.find("/graystr 10 string def\r\n10 3 8 [10 0 0 -3 0 3]\r\n"), std::string::npos) << t;
  // The count of 4 covers the line with the image operator and the three rows of hex.
  EXPECT_NE(t.find("%%BeginData: 4 Hex Lines\r\nimage\r\n" + Hex(Noise(30, 1).substr(0, 10)) + "\r\n"),
            std::string::npos);
  EXPECT_NE(t.find("%%EndData\r\nend\r\n"), std::string::npos);
  ASSERT_EQ(write(101, &t), 0);
  // Plates c m y k then gray: no ink gives 1, black 0, cyan and magenta
  // (11 + 99) / 100 = 1.
  EXPECT_NE(t.find("paintimage\r\n20\r\n20\r\n00\r\n40\r\nA0\r\n%%EndData"), std::string::npos) << t;
  ASSERT_EQ(write(107, &t), 0);
  // 8-bit plates from the table; the third index (3) reads entry 1.
  EXPECT_NE(t.find("3 1 8 [3 0 0 -1 0 1]"), std::string::npos) << t;
  // Entry 1 has cyan 255 and magenta 128, leaving red 0, green 127 and blue 255. That gives (2805
  // + 0 + 7493 + 99) / 100 = 103, or 67 in hex, for both inked pixels.
  const int gray = (11 * 255 + 30 * 0 + 59 * (255 - 128) + 99) / 100;
  char grayRow[16];
  std::snprintf(grayRow, sizeof grayRow, "FF%02X%02X", gray, gray);
  EXPECT_NE(t.find("paintimage\r\n00FFFF\r\n008080\r\n000000\r\n000000\r\n" + std::string(grayRow) + "\r\n"),
            std::string::npos)
      << t;
  ASSERT_EQ(write(103, &t), 0);
  // The tints 00 and FF come out as FF and 00, because the plate image counts 0 as full ink.
  EXPECT_NE(t.find("separationimage end } exec\r\nFF00\r\n"), std::string::npos) << t;
  ASSERT_EQ(write(104, &t), 0);
  // The function is run with 1 to get the CMYK values of the full tint, which findcmykcustomcolor
  // needs together with the name. Both the parenthesis and the backslash in the name are escaped.
  EXPECT_NE(t.find("/N105 /Function findRes 1 exch exec (Sp\\(o\\\\t)\r\nfindcmykcustomcolor\r\n"), std::string::npos)
      << t;
  EXPECT_NE(t.find("customcolorimage end } exec\r\nEF0F\r\n"), std::string::npos);
  ASSERT_EQ(write(106, &t), 0);
  // RGB images are not split into plates, even with the option on: the text begins as an ordinary
  // image.
  EXPECT_EQ(t.rfind("BI\r\n", 0), 0u);
}

}  // namespace
