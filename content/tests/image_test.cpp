// XObjects and images: Do of images and forms, inline images, drawing
// through the port (lookup tables, Decode, reduction, bands, large images,
// progressive drawing) and the image sample cache.
#include <map>

#include "image_priv.h"
#include "image_test_util.h"
#include "logging_port.h"
#include "pd_image.h"
#include "pd_model.h"
#include "qs_mem.h"
#include "qs_startup.h"
#include "qs_test_memory.h"
#include "qs_stream_kinds.h"
#include "qs_time.h"

namespace contenttest {
namespace {

using Keys = std::vector<std::pair<const char *, LymObj>>;

// Each test builds a small page from these helpers, runs it on a machine and reads the result from
// two places: the text lines of the logging port, and the samples, palettes and save depth
// gathered in `cap_`. Warnings go to a third place, TheLog(). The log and `cap_` keep growing over
// the runs of one test, so a test that draws more than once clears them before it counts or
// indexes.
class Images : public ContentTest {
 protected:
  // The port is captured only between the two base calls, so TearDown lets go of it before the
  // base class ends.
  void SetUp() override {
    ContentTest::SetUp();
    InstallRealActions();
    CapturePort(logPort_, &cap_);
  }
  void TearDown() override {
    UncapturePort(logPort_);
    // These settings belong to the whole process and not to a machine. They are put back here
    // rather than at the end of a test, because a failed ASSERT leaves the test body at once while
    // TearDown still runs.
    PDImageSetStreamOpener(nullptr);
    PDSetSecondDisplayThreshold(0);
    PDSetDisplayLargeImages(1);
    QSSetMillisecondProc(nullptr);
    ContentTest::TearDown();
  }
  LymObj StreamWith(const std::string &data, const Keys &keys) {
    LymObj s = Stream(data);
    for (auto &[k, v] : keys) LymDictPutValue(s, A(k), v);
    return s;
  }
  // A null `space` leaves ColorSpace out, which is how the stencil mask below is made. The data is
  // not checked against the sizes, so a caller can pass too few bytes on purpose.
  LymObj Image(QSInt32 w, QSInt32 h, QSInt32 bpc, LymObj space, const std::string &data, const Keys &more = {}) {
    Keys keys{{"Type", Name("XObject")},
              {"Subtype", Name("Image")},
              {"Width", Int(w)},
              {"Height", Int(h)},
              {"BitsPerComponent", Int(bpc)}};
    if (LymObjGetType(space) != LymTypeNull) keys.push_back({"ColorSpace", space});
    for (auto &k : more) keys.push_back(k);
    return StreamWith(data, keys);
  }
  LymObj Dict(const Keys &keys) {
    LymObj d = LymDictNew(doc_, 1, 4);
    for (auto &[k, v] : keys) LymDictPutValue(d, A(k), v);
    return d;
  }
  // A page drawing `content` with these XObjects (and ColorSpace resources).
  LymObj PageWith(const std::string &content, const Keys &xobjects, const Keys &spaces = {}) {
    // The XObject dictionary is put in even when `xobjects` is empty, while ColorSpace appears
    // only when there are spaces to name.
    LymObj page = Page({content});
    Keys res{{"XObject", Dict(xobjects)}};
    if (!spaces.empty()) res.push_back({"ColorSpace", Dict(spaces)});
    LymDictPutValue(page, QSAtom_Resources, Dict(res));
    return page;
  }
  // An error raised by the run comes back as its code, and 0 means the run ended normally.
  // Warnings do not show here; they have to be looked up in TheLog().
  QSErrorCode Run(PDContentMachine m) {
    return Raised([&] { PDContentMachineRun(m, nullptr); });
  }
  // Only the start of a line is compared, so a prefix also matches longer lines: "DrawImage" finds
  // the lines of every size and depth. Order is that of drawing.
  std::vector<std::string> Lines(const char *prefix) {
    std::vector<std::string> out;
    for (const std::string &l : LoggingPortLines(logPort_))
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // Takes numbers so that zero bytes survive: a string made from a literal such as "\0\1" would
  // end at its first zero.
  static std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += (char)v;
    return s;
  }

  // Holds one entry for each image, not for each port call: an image sent in several bands fills
  // the rows of a single entry. A row that never arrived stays empty.
  PortCapture cap_;
};

// The opener receives nothing but the stream, so the count has to be global. Each test that uses
// it sets it to zero first.
int gOpens = 0;
QSStream QSCALL CountingOpen(LymObj stream) {
  ++gOpens;
  return LymStreamOpenData(stream, 2);
}

// The second Do must find the record of the first, samples included, although it draws under
// another matrix.
TEST_F(Images, TwoDoOfOneImageResolveItOnce) {
  gOpens = 0;
  PDImageSetStreamOpener(CountingOpen);
  LymObj im = Image(2, 2, 8, Name("DeviceGray"), Bytes({0, 64, 128, 255}));
  PDContentMachine m = Machine(PageWith("q 10 0 0 10 0 0 cm /Im Do Q q 20 0 0 20 0 0 cm /Im Do Q", {{"Im", im}}));
  EXPECT_EQ(Hex(Run(m)), Hex(0));
  EXPECT_EQ(gOpens, 1);  // read into memory at the first resolution only
  ASSERT_EQ(cap_.images.size(), 2u);
  for (const CapturedImage &c : cap_.images) {
    EXPECT_EQ(c.rows[0], (std::vector<uint8_t>{0, 64}));
    EXPECT_EQ(c.rows[1], (std::vector<uint8_t>{128, 255}));
  }
  // The matrix takes sample positions to the unit square with the first row on top: the corner at
  // column 2, row 2 goes to x = 2 * 0.5 = 1 and y = 1 - 2 * 0.5 = 0.
  EXPECT_EQ(Lines("DrawImage")[0], "DrawImage 2x2 bpp 8 kind 0 flags 1 f[0.5 0 0 -0.5 0 1]");
  EXPECT_EQ(TheLog().warnings, std::vector<std::string>{});
  EXPECT_EQ(cap_.depth, 0);
}

// The number of warnings tells whether a record was kept. Every page draws /X twice, so one
// warning means the second Do found a record, and two mean it looked at the stream afresh. In the
// row case 30000 samples of four 8-bit components need 120000 bytes, so the row is refused
// although the width is far below the 70000 refused before it.
TEST_F(Images, XObjectKindsAndTheirWarnings) {
  const std::string bpc = "PDErrContentBadImage BitsPerComponent";
  struct Case {
    const char *name;
    Keys keys;
    std::vector<std::string> warnings;  // of two Do of the name
  } cases[] = {
      {"PostScript by Subtype2", {{"Subtype", Name("Form")}, {"Subtype2", Name("PS")}}, {}},
      {"PostScript", {{"Subtype", Name("PS")}}, {}},
      {"unknown subtype: the record is made once", {{"Subtype", Name("Odd")}}, {"PDErrContentBadXObjectType Odd"}},
      // Unusable images are not recorded: each Do looks again.
      {"bits per component 3",
       {{"Subtype", Name("Image")},
        {"Width", Int(2)},
        {"Height", Int(1)},
        {"BitsPerComponent", Int(3)},
        {"ColorSpace", Name("DeviceGray")}},
       {bpc, bpc}},
      {"abbreviated key outside inline images",
       {{"Subtype", Name("Image")}, {"W", Int(2)}, {"Height", Int(1)}},
       {"PDErrContentBadImage W", "PDErrContentBadImage W"}},
      {"mask of two bits",
       {{"Subtype", Name("Image")},
        {"Width", Int(2)},
        {"Height", Int(1)},
        {"BitsPerComponent", Int(2)},
        {"ImageMask", LymBooleanNew(nullptr, 0, 1)}},
       {"PDErrContentBadImageMask BitsPerComponent", "PDErrContentBadImageMask BitsPerComponent"}},
      {"Decode of nine values",
       {{"Subtype", Name("Image")},
        {"Width", Int(2)},
        {"Height", Int(1)},
        {"BitsPerComponent", Int(8)},
        {"Decode", Arr({Int(0), Int(1), Int(0), Int(1), Int(0), Int(1), Int(0), Int(1), Int(0)})}},
       {"PDErrContentDecodeTooLong Decode", "PDErrContentDecodeTooLong Decode"}},
      {"Pattern space",
       {{"Subtype", Name("Image")},
        {"Width", Int(2)},
        {"Height", Int(1)},
        {"BitsPerComponent", Int(8)},
        {"ColorSpace", Name("Pattern")}},
       {"PDErrContentSpaceUnusable ColorSpace", "PDErrContentSpaceUnusable ColorSpace"}},
      {"width beyond the record",
       {{"Subtype", Name("Image")}, {"Width", Int(70000)}, {"Height", Int(1)}, {"BitsPerComponent", Int(8)}},
       {"PDErrContentBadImage Width", "PDErrContentBadImage Width"}},
      {"row beyond the record",
       {{"Subtype", Name("Image")},
        {"Width", Int(30000)},
        {"Height", Int(1)},
        {"BitsPerComponent", Int(8)},
        {"ColorSpace", Name("DeviceCMYK")}},
       {"PDErrContentBadImage Width", "PDErrContentBadImage Width"}},
      {"form that cannot be recorded: warned once",
       {{"Subtype", Name("Form")}, {"FormType", Int(2)}},
       {"PDErrContentFormType 2", "PDErrContentBadForm X"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TheLog().Clear();
    LoggingPortClear(logPort_);
    cap_.images.clear();
    // The stream's own data would stroke a line if it were run as content. The single Stroke
    // expected below is the page's, so it also shows that none of these streams was executed.
    LymObj x = StreamWith("0 0 m 5 5 l S", c.keys);
    PDContentMachine m = Machine(PageWith("/X Do /X Do 0 0 m 1 1 l S", {{"X", x}}));
    EXPECT_EQ(Hex(Run(m)), Hex(0));
    EXPECT_EQ(TheLog().warnings, c.warnings);
    EXPECT_TRUE(cap_.images.empty());
    EXPECT_EQ(Lines("Stroke").size(), 1u);  // the rest of the page is drawn
  }
}

// The element procedure is a plain function, so the keys it is given are collected in a global
// that the test empties before running.
std::vector<QSInt32> gKeys;
QSBool QSCALL LogElement(PDContentMachine, QSInt32 key, QSInt32, QSInt32, void *) {
  gKeys.push_back(key);
  return 1;
}

TEST_F(Images, ElementProcsAndRunModesMeetXObjects) {
  LymObj im = Image(1, 1, 8, Name("DeviceGray"), Bytes({9}));
  LymObj form = StreamWith("/Im Do", {{"Subtype", Name("Form")},
                                      {"BBox", Arr({Int(0), Int(0), Int(1), Int(1)})},
                                      {"Resources", Dict({{"XObject", Dict({{"Im", im}})}})}});
  // The space after \x05 does two jobs: it parts the sample from EI, and it ends the escape, which
  // in C++ takes in every hex digit that follows and would swallow the E.
  const std::string content = "/Im Do BI /W 1 /H 1 /BPC 8 /CS /G ID \x05 EI /F Do";
  gKeys.clear();
  PDContentMachine m = Machine(PageWith(content, {{"Im", im}, {"F", form}}));
  // The procedure is set straight on the machine, and only on this one; the two machines made
  // later run without it.
  m->elementProc = LogElement;
  EXPECT_EQ(Hex(Run(m)), Hex(0));
  // A form drawn replays with drawing only: its image is no element here.
  EXPECT_EQ(gKeys, (std::vector<QSInt32>{5, 4, 5}));
  // One image comes from the page's Do, one from the inline image and one from inside the form,
  // although only three elements were reported and the form itself is the third of them.
  EXPECT_EQ(Lines("DrawImage").size(), 3u);
  // Run mode 1 draws no XObjects; inline images still draw.
  LoggingPortClear(logPort_);
  PDContentMachine quick = Machine(PageWith(content, {{"Im", im}, {"F", form}}), PDRunMode1);
  EXPECT_EQ(Hex(Run(quick)), Hex(0));
  EXPECT_EQ(Lines("DrawImage").size(), 1u);
  // Drawing a form clips to its BBox, so having no Clip line shows that the form was not entered
  // at all, not merely that its image was left out.
  EXPECT_EQ(Lines("Clip").size(), 0u);
  // Run mode 2 draws inline images only where XObjects drawn before them
  // in the run left boxes: with none, nothing.
  LoggingPortClear(logPort_);
  PDContentMachine update = Machine(PageWith("BI /W 1 /H 1 /BPC 8 /CS /G ID \x05 EI", {}), PDRunMode2);
  EXPECT_EQ(Hex(Run(update)), Hex(0));
  EXPECT_EQ(Lines("DrawImage").size(), 0u);
}

TEST_F(Images, MissingXObjectWarnsEachReplay) {
  PDContentMachine m = Machine(PageWith("/Nope Do", {}));
  EXPECT_EQ(Hex(Run(m)), Hex(0));
  // The reset lets the same machine replay its page. The second warning shows that a failed lookup
  // is not remembered from one replay to the next.
  PDContentMachineReset(m);
  EXPECT_EQ(Hex(Run(m)), Hex(0));
  EXPECT_EQ(TheLog().warnings, (std::vector<std::string>{"PDErrContentNoXObject Nope", "PDErrContentNoXObject Nope"}));
}

// Rows are compared as packed bytes. In the hex case two RGB samples take 6 bytes, so the 12
// decoded bytes split into two rows. In the indexed case 0x1B is 00 01 10 11 in binary: the
// indices 0, 1 and 2, then two bits of padding that still reach the port.
TEST_F(Images, InlineImagesBecomeRecordsWithTheirSamples) {
  struct Case {
    const char *name;
    std::string content;
    std::string line;
    std::vector<std::vector<uint8_t>> rows;
  } cases[] = {
      {"mask of one byte",
       "1 0 0 rg BI /W 8 /H 1 /BPC 1 /IM true ID \xA5 EI",
       "DrawImage 8x1 bpp 1 kind 0 flags 3 f[0.125 0 0 -1 0 1]",
       {{0xA5}}},
      {"one stray token before EI",
       "BI /W 2 /H 1 /BPC 8 /CS /G ID \x10\x20 junk EI",
       "DrawImage 2x1 bpp 8 kind 0 flags 1 f[0.5 0 0 -1 0 1]",
       {{0x10, 0x20}}},
      {"hex data through the filter",
       "BI /W 2 /H 2 /BPC 8 /CS /RGB /F /AHx ID 010203040506 0708090a0b0c> EI",
       "DrawImage 2x2 bpp 24 kind 1 flags 1 f[0.5 0 0 -0.5 0 1]",
       {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}},
      {"indexed with a table of the inline space",
       "BI /W 3 /H 1 /BPC 2 /CS [/I /RGB 2 <FF000000FF000000FF>] ID \x1B EI",
       "DrawImage 3x1 bpp 2 kind 1 flags 1 f[0.333333 0 0 -1 0 1] palette 3",
       {{0x1B}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoggingPortClear(logPort_);
    cap_.images.clear();
    TheLog().Clear();
    EXPECT_EQ(Hex(RunText(c.content)), Hex(0));
    // An ASSERT, since the next line takes element 0; the same holds for the capture below.
    ASSERT_EQ(Lines("DrawImage").size(), 1u);
    EXPECT_EQ(Lines("DrawImage")[0], c.line);
    ASSERT_EQ(cap_.images.size(), 1u);
    EXPECT_EQ(cap_.images[0].rows, c.rows);
  }
  // The mask takes the fill colour; the indexed table reaches the port widened.
  cap_.images.clear();
  LoggingPortClear(logPort_);
  RunText("BI /W 3 /H 1 /BPC 2 /CS [/I /RGB 2 <FF000000FF000000FF>] ID \x1B EI");
  ASSERT_EQ(cap_.images.size(), 1u);
  // Each RGB entry takes four bytes with a leading zero, so the table's FF 00 00 arrives as 0,
  // 255, 0, 0.
  EXPECT_EQ(cap_.images[0].palette, (std::vector<uint8_t>{0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255}));
}

// Unlike an unusable image XObject, which is warned about and skipped, a bad inline image ends the
// run with its error. One stray token before EI is accepted in the test above; two, as here, give
// PDErrContentNoEI.
TEST_F(Images, BadInlineImagesRaise) {
  struct Case {
    const char *content;
    QSErrorCode code;
  } cases[] = {
      {"BI /W 2 /H 1 /BPC 3 /CS /G ID \x10 EI", PDErrContentBadImage},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x10\x20 one two EI", PDErrContentNoEI},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x10", PDErrContentEndInImage},
      {"BI /W 2 /H 1 /IM true /BPC 8 ID \x10\x20 EI", PDErrContentBadImageMask},
      {"BI /W 2 /H 1 /BPC 8 /CS /Nowhere ID \x10\x20 EI", PDErrContentImageSpace},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(Hex(RunText(c.content)), Hex(c.code));
  }
}

TEST_F(Images, FormsRunNestedAndBalanced) {
  LymObj form = StreamWith("q 1 0 0 rg 0 0 m 4 0 l 4 4 l f Q 0 0 m 1 1 l S",
                           {{"Subtype", Name("Form")},
                            {"BBox", Arr({Int(0), Int(0), Int(10), Int(20)})},
                            {"Matrix", Arr({Int(2), Int(0), Int(0), Int(2), Int(5), Int(6)})}});
  PDContentMachine m = Machine(PageWith("q /F Do Q 0 0 m 9 9 l S", {{"F", form}}));
  EXPECT_EQ(Hex(Run(m)), Hex(0));
  EXPECT_EQ(TheLog().warnings, std::vector<std::string>{});
  std::string t = LoggingPortTranscript(logPort_);
  // The three GSave are the page's q, the one made for the form, and the form's own q. The clip
  // path is the BBox in form coordinates, which is right only because the form's Matrix is
  // concatenated before it: the top left corner is given as 0 20, not as the transformed 5 46.
  EXPECT_NE(t.find("GSave\nGSave\nConcatMatrix [2 0 0 2 5 6]\nNewPath\nMoveTo 0 20\nLineTo 10 20\nLineTo 10 0\n"
                   "LineTo 0 0\nClosePath\nClip\nGSave"),
            std::string::npos)
      << t;
  // One stroke follows the Q inside the form and the other follows the form on the page, so both
  // the rest of the form and the rest of the page were run.
  EXPECT_EQ(Lines("Stroke").size(), 2u);
  EXPECT_EQ(Lines("Fill").size(), 1u);
  EXPECT_EQ(cap_.depth, 0);
  EXPECT_EQ(Lines("GSave").size(), Lines("GRestore").size());
}

// The first form leaves a q open and the second pops a level it did not push. Either way the run
// raises, and the saves already sent to the port must be matched before the error gets out.
TEST_F(Images, UnbalancedFormsRaiseAndLeaveThePortBalanced) {
  for (const char *content : {"q 0 0 m 1 1 l S", "Q"}) {
    SCOPED_TRACE(content);
    // Starts each case from zero, so that an imbalance left by the first form is not counted
    // against the second.
    cap_.depth = 0;
    LymObj form = StreamWith(content, {{"Subtype", Name("Form")}, {"BBox", Arr({Int(0), Int(0), Int(1), Int(1)})}});
    PDContentMachine m = Machine(PageWith("/F Do", {{"F", form}}));
    EXPECT_EQ(Hex(Run(m)), Hex(PDErrContentNestedDepth));
    EXPECT_EQ(cap_.depth, 0);
  }
}

TEST_F(Images, SelfReferencingFormsWarnAndThePageGoesOn) {
  LymObj self =
      StreamWith("0 0 m 2 2 l S /Me Do", {{"Subtype", Name("Form")}, {"BBox", Arr({Int(0), Int(0), Int(9), Int(9)})}});
  // The loop is closed in two steps, because the resource dictionary can name the form only once
  // the form exists.
  LymObj res = Dict({{"XObject", Dict({{"Me", self}})}});
  LymDictPutValue(self, QSAtom_Resources, res);
  PDContentMachine m = Machine(PageWith("0 0 m 1 1 l S /Me Do 3 3 m 4 4 l S", {{"Me", self}}));
  EXPECT_EQ(Hex(Run(m)), Hex(0));
  EXPECT_EQ(TheLog().warnings, std::vector<std::string>{"PDErrContentBadForm Me"});
  // The page's first line, the form's line drawn once, and the page's last line. Only the inner Do
  // is refused; the outer form still completes.
  EXPECT_EQ(Lines("Stroke").size(), 3u);
  EXPECT_EQ(cap_.depth, 0);
}

TEST_F(Images, ColourTablesAndDecodeReachThePort) {
  // A sampled function with one input and two samples of three bytes: (0, 0, 0) at tint 0 and
  // (255, 0, 255) at tint 1. Tint i/255 therefore gives red i, green 0, blue i, and the second
  // palette entry is 0, 0, 1, 0, 1 without its first byte, that is 0, 1, 0, 1 with the leading
  // zero of RGB entries.
  LymObj sepFn =
      StreamWith(Bytes({0, 0, 0, 255, 0, 255}), {{"FunctionType", Int(0)},
                                                 {"Domain", Arr({Int(0), Int(1)})},
                                                 {"Range", Arr({Int(0), Int(1), Int(0), Int(1), Int(0), Int(1)})},
                                                 {"BitsPerSample", Int(8)},
                                                 {"Size", Arr({Int(2)})}});
  struct Case {
    const char *name;
    LymObj space;
    Keys more;
    std::string line;
    std::vector<uint8_t> palette;  // first entries
  } cases[] = {
      {"Separation with Identity over gray",
       Arr({Name("Separation"), Name("Spot"), Name("DeviceGray"), Name("Identity")}),
       {},
       "DrawImage 2x1 bpp 8 kind 0 flags 1 f[0.5 0 0 -1 0 1] palette 256",
       {0, 1, 2, 3}},
      {"Separation with a function over RGB",
       Arr({Name("Separation"), Name("Spot"), Name("DeviceRGB"), sepFn}),
       {},
       "DrawImage 2x1 bpp 8 kind 1 flags 1 f[0.5 0 0 -1 0 1] palette 256",
       {0, 0, 0, 0, 0, 1, 0, 1}},
      {"Indexed over CMYK",
       Arr({Name("Indexed"), Name("DeviceCMYK"), Int(1), LymStringNew(doc_, 0, "\1\2\3\4\5\6\7\10", 8)}),
       {},
       "DrawImage 2x1 bpp 8 kind 2 flags 1 f[0.5 0 0 -1 0 1] palette 2",
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"Decode on gray",
       Name("DeviceGray"),
       {{"Decode", Arr({Int(1), Int(0)})}},
       "DrawImage 2x1 bpp 8 kind 0 flags 1 f[0.5 0 0 -1 0 1]",
       {}},
      {"calibrated gray",
       Arr({Name("CalGray"), Dict({{"WhitePoint", Arr({Int(1), Int(1), Int(1)})}})}),
       {},
       "DrawImage 2x1 bpp 8 kind 0 flags 1 f[0.5 0 0 -1 0 1]",
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoggingPortClear(logPort_);
    cap_.images.clear();
    TheLog().Clear();
    LymObj im = Image(2, 1, 8, c.space, Bytes({1, 200}), c.more);
    PDContentMachine m = Machine(PageWith("/Im Do", {{"Im", im}}));
    EXPECT_EQ(Hex(Run(m)), Hex(0));
    EXPECT_EQ(TheLog().warnings, std::vector<std::string>{});
    ASSERT_EQ(Lines("DrawImage").size(), 1u);
    EXPECT_EQ(Lines("DrawImage")[0], c.line);
    ASSERT_EQ(cap_.images.size(), 1u);
    const CapturedImage &ci = cap_.images[0];
    // Only as many bytes as the case lists are compared. With an empty list this passes for any
    // palette; it is the exact DrawImage line above, without the word palette, that shows there is
    // none.
    EXPECT_EQ(std::vector<uint8_t>(ci.palette.begin(),
                                   ci.palette.begin() + (long)std::min(ci.palette.size(), c.palette.size())),
              c.palette);
    if (!c.more.empty()) {
      ASSERT_FALSE(ci.decode.empty());
      // Decode is handed to the port in 16.16 fixed point, where 0x10000 is 1, the first value of
      // [1 0].
      EXPECT_EQ(ci.decode[0], 0x10000);
    }
  }
  // Separation through Identity: tint i is gray i/255.
  LymObj im =
      Image(2, 1, 8, Arr({Name("Separation"), Name("Spot"), Name("DeviceGray"), Name("Identity")}), Bytes({1, 200}));
  cap_.images.clear();
  PDContentMachine m = Machine(PageWith("/Im Do", {{"Im", im}}));
  Run(m);
  ASSERT_EQ(cap_.images.size(), 1u);
  ASSERT_EQ(cap_.images[0].palette.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(cap_.images[0].palette[(size_t)i], i);
}

TEST_F(Images, OneBitImagesAreReducedWhereTheyHaveMoreSamplesThanPixels) {
  // A row of 100 one-bit samples takes 13 bytes, the last 4 bits being padding, and there are 100
  // rows. 0x55 is 01010101, so neighbouring columns alternate.
  std::string data(13 * 100, '\x55');
  PDSetSecondDisplayThreshold(6);
  // The port has to answer with this matrix for the machine to know how many pixels the image
  // covers: 20 each way, in 16.16 fixed point.
  cap_.answerMatrix = true;
  cap_.matrix = GPortMatrix{20 << 16, 0, 0, 20 << 16, 0, 0};  // 100 samples over 20 pixels
  struct Case {
    const char *name;
    LymObj decode;
    std::string line;
  } cases[] = {
      {"Decode [1 0]: factor 5, one halving, one smoothing pass", Arr({Int(1), Int(0)}),
       "DrawImage 50x50 bpp 8 kind 0 flags 1 f[0.02 0 0 -0.02 0 1]"},
      {"Decode [0.5 1]: drawn as it is", Arr({LymFixedNew(nullptr, 0, 0x8000), Int(1)}),
       "DrawImage 100x100 bpp 1 kind 0 flags 1 f[0.01 0 0 -0.01 0 1]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoggingPortClear(logPort_);
    LymObj im = Image(100, 100, 1, Name("DeviceGray"), data, {{"Decode", c.decode}});
    PDContentMachine m = Machine(PageWith("q 20 0 0 20 0 0 cm /Im Do Q", {{"Im", im}}));
    EXPECT_EQ(Hex(Run(m)), Hex(0));
    ASSERT_EQ(Lines("DrawImage").size(), 1u);
    EXPECT_EQ(Lines("DrawImage")[0], c.line);
  }
  // Alternate columns of white and black smooth to an even gray.
  cap_.images.clear();
  LymObj im = Image(100, 100, 1, Name("DeviceGray"), data, {{"Decode", Arr({Int(1), Int(0)})}});
  PDContentMachine m = Machine(PageWith("q 20 0 0 20 0 0 cm /Im Do Q", {{"Im", im}}));
  Run(m);
  ASSERT_EQ(cap_.images.size(), 1u);
  // A 0 and a 255 average 127.5, which arrives as 128. The sample is taken in the middle of the
  // 50x50 result, away from the edges.
  EXPECT_EQ(cap_.images[0].rows[25][25], 128);
}

// The erase shows up as a "SetGray 1" line. The first image spans -1 to 101 and so passes the 100
// pixel crop by one pixel on every side; one ending exactly at the crop does not count as covering
// it. A stencil mask and an inline image do not spare the erase even at the larger size.
TEST_F(Images, OpaqueImagesOverTheWholePageSpareTheBackgroundErase) {
  cap_.answerMatrix = true;
  struct Case {
    const char *content;
    bool erased;
  } cases[] = {
      {"q 102 0 0 102 -1 -1 cm /Im Do Q", false},
      {"q 100 0 0 100 0 0 cm /Im Do Q", true},  // its edge pixels may be partly covered
      {"q 50 0 0 50 0 0 cm /Im Do Q", true},
      {"q 102 0 0 102 -1 -1 cm /Mask Do Q", true},
      {"q 102 0 0 102 -1 -1 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q", true},
  };
  LymObj im = Image(1, 1, 8, Name("DeviceGray"), Bytes({0x80}));
  LymObj mask = Image(8, 1, 1, LymObjGetNull(), Bytes({0x0F}), {{"ImageMask", LymBooleanNew(nullptr, 0, 1)}});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    LoggingPortClear(logPort_);
    PDContentMachine m = Machine(PageWith(c.content, {{"Im", im}, {"Mask", mask}}));
    const QSDevRect crop{0, 0, 100, 100};
    // Only the address is used, as a renderer value that is not null.
    static int renderer;
    PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, logPort_, &renderer, 0, &crop, &crop, nullptr,
                          0x10000, 0, PDRunEraseBackground);
    EXPECT_EQ(Hex(Run(m)), Hex(0));
    EXPECT_EQ(Lines("SetGray 1").size(), c.erased ? 1u : 0u);
    EXPECT_EQ(Lines("DrawImage").size(), 1u);
  }
}

// The limit itself still draws: 512 * 256 is 0x20000 bytes and is shown, and one more row of 512
// bytes turns the image into a box.
TEST_F(Images, LargeImagesBecomeGrayBoxesWhenNotShown) {
  PDSetDisplayLargeImages(0);
  struct Case {
    QSInt32 height;
    bool box;
  } cases[] = {{256, false}, {257, true}};  // 0x20000 and 0x20100 bytes
  for (const Case &c : cases) {
    SCOPED_TRACE(c.height);
    LoggingPortClear(logPort_);
    LymObj im = Image(512, c.height, 8, Name("DeviceGray"), std::string((size_t)512 * c.height, '\x7F'));
    PDContentMachine m = Machine(PageWith("/Im Do", {{"Im", im}}));
    EXPECT_EQ(Hex(Run(m)), Hex(0));
    EXPECT_EQ(Lines("DrawImage").empty(), c.box);
    EXPECT_EQ(Lines("SetColor gray 0.5").size(), c.box ? 1u : 0u);
  }
}

// Whatever thing of a page memory runs out in (an image read in memory or
// in bands, a form, a tint transform), the run passes the out-of-memory
// code on: it is never drawn past as a warning (or a gray box).
TEST_F(Images, MemoryThatRunsOutAnywhereGoesOn) {
  LymObj exponential = Dict({{"FunctionType", Int(2)},
                             {"Domain", Arr({Int(0), Int(1)})},
                             {"C1", Arr({Int(0), Int(1), Int(0)})},
                             {"N", Int(1)}});
  // A calculator function without the Domain and Range that the PDF format requires of this type.
  LymObj calculator = StreamWith("{ }", {{"FunctionType", Int(4)}});
  LymObj form =
      StreamWith("0 0 1 rg 0 0 1 1 re f", {{"Subtype", Name("Form")}, {"BBox", Arr({Int(0), Int(0), Int(1), Int(1)})}});
  LymObj small = Image(2, 2, 8, Name("DeviceGray"), Bytes({0, 64, 128, 255}));
  // 60000 bytes against the 4 of the small image, so that the page reads one image into memory and
  // the other in bands.
  LymObj large = Image(300, 200, 8, Name("DeviceGray"), std::string(60000, '\x40'));
  LymObj page = PageWith(
      "/Sep cs 0.5 sc 0 0 5 5 re f /Calc cs 1 sc 5 5 5 5 re f "
      "q 10 0 0 10 0 0 cm /Small Do /Form Do Q q 50 0 0 50 20 20 cm /Large Do Q",
      {{"Small", small}, {"Large", large}, {"Form", form}},
      {{"Sep", Arr({Name("Separation"), Name("Spot"), Name("DeviceRGB"), exponential})},
       {"Calc", Arr({Name("Separation"), Name("Spot"), Name("DeviceGray"), calculator})}});
  static int renderer;
  // The machine is created inside Raised, so that a failure while creating it is returned as a
  // code like one during the run. In that case `m` is still null when it reaches
  // PDContentMachineFree. Each call frees its machine, so one round holds nothing over for the
  // next.
  auto runOnce = [&] {
    TheLog().Clear();
    PDContentMachine m = nullptr;
    const QSErrorCode err = Raised([&] {
      m = PDContentMachineNew(doc_, 0, nullptr, page, LymObjGetNull(), 1);
      PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, logPort_, &renderer, 0, nullptr, nullptr,
                            nullptr, 0x10000, 0, 0);
      PDContentMachineSetErrorProc(m, LogWarning, nullptr);
      PDContentMachineRun(m, nullptr);
    });
    PDContentMachineFree(m);
    return err;
  };
  // A run with no induced failure has to succeed first, or the walk below would prove nothing. It
  // does warn of a bad function, which is why the walk searches the warnings for NoMemory instead
  // of expecting none.
  ASSERT_EQ(Hex(runOnce()), Hex(0));
  EXPECT_FALSE(TheLog().warnings.empty());
  for (const std::string &w : TheLog().warnings) EXPECT_EQ(w, "PDErrContentBadFunction");
  const QSUns32 failures = qstest::WalkAllocationFailures([&](QSUns32 n) {
    SCOPED_TRACE(n);
    const QSErrorCode err = runOnce();
    // A normal end is accepted as well as the out-of-memory code; any other error means the
    // failure was turned into something else on its way out.
    EXPECT_TRUE(err == 0 || QSErrorIsNoMemory(err)) << Hex(err);
    for (const std::string &w : TheLog().warnings) EXPECT_EQ(w.find("NoMemory"), std::string::npos) << w;
  });
  // Guards against a walk that passes because hardly any allocation was made to fail.
  EXPECT_GE(failures, 10u);
}

TEST_F(Images, BandsThatMissTheClipAreReadButNotDrawn) {
  // 100000 bytes: streamed in bands of 491 rows through the cache.
  std::string data;
  // Each row is filled with its own number modulo 251, so a row that lands in the wrong place
  // shows by its value: row 999 holds 246.
  for (int y = 0; y < 1000; ++y) data += std::string(100, (char)(y % 251));
  LymObj im = Image(100, 1000, 8, Name("DeviceGray"), data);
  PDImageCache cache = PDImageCacheGetShared();
  // The cache is shared by the whole process, so the test compares with the count it found.
  QSInt32 before = PDImageCacheCount(cache);
  // One row is one unit high here, so the 15 unit clip at the bottom leaves rows 985 to 999
  // visible. Two bands of 491 rows reach at most row 981, so those rows all lie in the last band.
  PDContentMachine m = Machine(PageWith("0 0 100 15 re W n q 100 0 0 1000 0 0 cm /Im Do Q", {{"Im", im}}));
  EXPECT_EQ(Hex(Run(m)), Hex(0));
  ASSERT_EQ(cap_.images.size(), 1u);
  // Only the band holding the last rows (the bottom of the page) is drawn.
  EXPECT_EQ(Lines("DrawImage").size(), 1u);
  EXPECT_TRUE(cap_.images[0].rows[999].size() == 100 && cap_.images[0].rows[999][0] == 999 % 251);
  EXPECT_TRUE(cap_.images[0].rows[0].empty());
  EXPECT_EQ(PDImageCacheCount(cache), before + 1);  // read whole, kept
  // Drawn again unclipped, from the cache: every row arrives.
  cap_.images.clear();
  PDContentMachine again = Machine(PageWith("q 100 0 0 1000 0 0 cm /Im Do Q", {{"Im", im}}));
  EXPECT_EQ(Hex(Run(again)), Hex(0));
  ASSERT_EQ(cap_.images.size(), 1u);
  EXPECT_TRUE(cap_.images[0].Complete());
  // Rows 490 and 491 lie on either side of the first band's end, where a slip in the band
  // arithmetic would show.
  for (int y : {0, 490, 491, 998, 999}) EXPECT_EQ(cap_.images[0].rows[(size_t)y][5], y % 251) << y;
}

// The same 70000 bytes must come out unchanged however they are read. The values change along both
// rows and columns, so a repeated, lost or shifted row makes the comparison fail.
TEST_F(Images, StreamedImagesArriveWholeThroughEveryReadingRoute) {
  std::string data;
  for (int y = 0; y < 700; ++y)
    for (int x = 0; x < 100; ++x) data += (char)((x * 7 + y * 3) % 256);
  struct Case {
    const char *name;
    QSInt32 bufferSize;  // the document value: 0 takes the shared buffer's size
    QSUns16 options;
    QSInt32 bpc;
  } cases[] = {
      {"through the cache", 0, 0, 8},
      {"buffered, bands sharing their overlap rows", 0, PDRunForPageCache, 8},
      {"buffer smaller than one row", 16, PDRunForPageCache, 8},
      {"one-bit rows in bands of twelve", 0, PDRunForPageCache, 1},
      {"one-bit rows, buffer smaller than twelve rows", 40, PDRunForPageCache, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    cap_.images.clear();
    LoggingPortClear(logPort_);
    // 800 one-bit samples take 100 bytes, as do 100 samples of 8 bits, so both depths share
    // `data`. A buffer of 16 bytes is then less than one row, and one of 40 less than the 1200
    // bytes of twelve rows.
    QSInt32 width = c.bpc == 8 ? 100 : 800;
    LymObj im = Image(width, 700, c.bpc, Name("DeviceGray"), data);
    // Built directly, because the buffer size under test is an argument of the constructor; it is
    // added to `machines_` by hand for the same reason.
    PDContentMachine m =
        PDContentMachineNew(doc_, c.bufferSize, nullptr, PageWith("/Im Do", {{"Im", im}}), LymObjGetNull(), 1);
    machines_.push_back(m);
    static int renderer;
    PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, logPort_, &renderer, 0, nullptr, nullptr,
                          nullptr, 0x10000, 0, c.options);
    PDContentMachineSetErrorProc(m, LogWarning, nullptr);
    EXPECT_EQ(Hex(Run(m)), Hex(0));
    EXPECT_EQ(TheLog().warnings, std::vector<std::string>{});
    ASSERT_EQ(cap_.images.size(), 1u);
    const CapturedImage &ci = cap_.images[0];
    ASSERT_TRUE(ci.Complete());
    std::string got;
    for (const auto &row : ci.rows) got.append(row.begin(), row.end());
    EXPECT_TRUE(got == data) << "rows differ";
    // More than one port call shows that the image did come in bands. Without this the case could
    // pass by reading the image whole.
    EXPECT_GT(ci.calls, 1);
  }
}

TEST_F(Images, PurgesTakeDecodedImagesBeforeDecodedResources) {
  std::string data(100 * 400, '\x03');
  // Four entries of three bytes. The indexed space gives the page something to decode as a
  // resource, without which the resource count below would have nothing to show.
  LymObj space = Arr({Name("Indexed"), Name("DeviceRGB"), Int(3), LymStringNew(doc_, 0, "abcdefghijkl", 12)});
  LymObj im = Image(100, 400, 8, space, data);
  PDContentMachine m = Machine(PageWith("/Im Do", {{"Im", im}}));
  EXPECT_EQ(Hex(Run(m)), Hex(0));
  PDImageCache cache = PDImageCacheGetShared();
  // An absolute count, so it holds only if the shared cache was empty when the test began.
  ASSERT_EQ(PDImageCacheCount(cache), 1);
  QSInt32 resources = PDResCacheCount();
  ASSERT_GT(resources, 0);
  EXPECT_TRUE(QSMemPurge(1));
  EXPECT_EQ(PDImageCacheCount(cache), 0);
  EXPECT_EQ(PDResCacheCount(), resources);
}

// An image stream whose data stop arriving once after `cut` bytes.
struct Slow {
  // `pos` is the next byte to hand out. `cutDone` turns true at the one stall, after which `cut`
  // no longer has any effect.
  std::string data;
  size_t pos = 0;
  size_t cut = 0;
  bool cutDone = false;
};
// The opener is given only the stream, so the source is reached through this global. It must point
// to a live Slow as long as any stream opened by SlowOpen may be read.
Slow *gSlow = nullptr;
// Before the stall a read is cut short at `cut`, so the bytes before it are delivered in full; the
// next read raises and leaves `pos` alone, so nothing is lost. Later reads carry on from there,
// and at the end of the data they return 0.
QSInt32 QSCALL SlowRead(void *buffer, QSInt32 size, void *clientData) {
  auto *s = static_cast<Slow *>(clientData);
  if (!s->cutDone && s->pos >= s->cut) {
    s->cutDone = true;
    QSRaiseNoReturn(PDErrContentDataNotHere);
  }
  size_t n = std::min<size_t>((size_t)size, s->data.size() - s->pos);
  if (!s->cutDone) n = std::min(n, s->cut - s->pos);
  std::memcpy(buffer, s->data.data() + s->pos, n);
  s->pos += n;
  return (QSInt32)n;
}
// Goes back to the first byte but leaves `cutDone` as it is: a stream opened again after the stall
// delivers everything without stalling.
QSStream QSCALL SlowOpen(LymObj) {
  gSlow->pos = 0;
  return QSProcStreamOpen(SlowRead, gSlow);
}

TEST_F(Images, ProgressiveImagesSuspendOnASlowFileAndResume) {
  std::string data;
  for (int y = 0; y < 1000; ++y) data += std::string(100, (char)(y % 253));
  // 60000 bytes are 600 rows of 100, so rows 0 to 599 arrive before the stall.
  Slow slow{data, 0, 60000};
  gSlow = &slow;
  PDImageSetStreamOpener(SlowOpen);
  // The stream itself is empty, since SlowOpen supplies the samples whatever stream it is given.
  LymObj im = Image(100, 1000, 8, Name("DeviceGray"), "");
  PDContentMachine m =
      Machine(PageWith("0 0 m 1 1 l S q 100 0 0 1000 0 0 cm /Im Do Q 2 2 m 3 3 l S", {{"Im", im}}), PDRunInterruptible);
  PDContentMachineSetStopElement(m, 0, 0);
  m->slowFile = 1;
  // The data that are not there yet do not count as an error: the run returns normally, and only
  // the run state tells that it has not finished.
  EXPECT_EQ(Hex(Run(m)), Hex(0));
  EXPECT_NE(PDContentMachineGetRunState(m), 3);  // suspended inside the image
  ASSERT_EQ(cap_.images.size(), 1u);
  EXPECT_FALSE(cap_.images[0].Complete());
  EXPECT_EQ(Lines("Stroke").size(), 1u);
  size_t callsBefore = Lines("DrawImage").size();
  EXPECT_GE(callsBefore, 1u);
  EXPECT_EQ(m->elementCounters[0], 1);
  EXPECT_EQ(m->elementCounters[1], 0);
  // At most ten further runs, so that a machine that never finishes fails the state check below
  // instead of hanging the test.
  int runs = 0;
  while (PDContentMachineGetRunState(m) != 3 && runs++ < 10) EXPECT_EQ(Hex(Run(m)), Hex(0));
  EXPECT_EQ(PDContentMachineGetRunState(m), 3);
  ASSERT_EQ(cap_.images.size(), 1u);  // one image, finished where it stopped
  EXPECT_TRUE(cap_.images[0].Complete());
  // Rows 599 and 600 are the last before the stall and the first after it.
  for (int y : {0, 599, 600, 999}) EXPECT_EQ(cap_.images[0].rows[(size_t)y][7], y % 253) << y;
  // One line before the image and one after it: resuming does not draw the first again.
  EXPECT_EQ(Lines("Stroke").size(), 2u);
  EXPECT_EQ(cap_.depth, 0);
  EXPECT_EQ(TheLog().warnings, std::vector<std::string>{});
}

TEST_F(Images, ShortImageDataWarnsAndDrawsWhatArrived) {
  std::string data(100 * 500, '\x11');
  LymObj im = Image(100, 1000, 8, Name("DeviceGray"), data);
  PDContentMachine m = Machine(PageWith("q 100 0 0 1000 0 0 cm /Im Do Q", {{"Im", im}}));
  EXPECT_EQ(Hex(Run(m)), Hex(0));
  EXPECT_EQ(TheLog().warnings, std::vector<std::string>{"PDErrContentShortImageData"});
  ASSERT_EQ(cap_.images.size(), 1u);
  // 50000 bytes fill rows 0 to 499, and the rows after them are not sent at all, not even as
  // blanks.
  EXPECT_EQ(cap_.images[0].rows[499].size(), 100u);
  EXPECT_TRUE(cap_.images[0].rows[500].empty());
  // An incomplete image is not kept: the next draw reads the stream again.
  gOpens = 0;
  // Installed only now, so the count covers the second draw alone.
  PDImageSetStreamOpener(CountingOpen);
  PDContentMachine again = Machine(PageWith("q 100 0 0 1000 0 0 cm /Im Do Q", {{"Im", im}}));
  Run(again);
  EXPECT_EQ(gOpens, 1);
}

TEST_F(Images, ApplyDecodeRewritesSamples) {
  PDImageRecord rec{};
  // Four samples of 4 bits fill the two bytes of the row exactly. The record is made by hand with
  // just these fields set and the rest zero.
  rec.width = 4, rec.height = 1, rec.bpc = 4, rec.effective = 1, rec.rowBytes = 2, rec.hasDecode = 1;
  // In the halved case 0x0F holds the samples 0 and 15, and 15 * 0.5 = 7.5 rounds to 8, giving
  // 0x08. For lookup images Decode counts in indices: [15 0] turns sample 3 into 12 and 0 into 15,
  // so 0x30 becomes 0xCF.
  struct Case {
    QSFixed d0, d1;
    bool lookup;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {0x10000, 0, false, {0x01, 0xEF}, {0xFE, 0x10}},  // inverted: bitwise not
      {0, 0x8000, false, {0x0F, 0xF0}, {0x08, 0x80}},   // halved range
      {15 << 16, 0, true, {0x0F, 0x30}, {0xF0, 0xCF}},  // lookup images: maximum is 2^bits - 1
  };
  for (const Case &c : cases) {
    rec.decode[0] = c.d0, rec.decode[1] = c.d1;
    // Any pointer that is not null marks the record as a lookup image here.
    rec.lookup = c.lookup ? reinterpret_cast<const unsigned char *>("x") : nullptr;
    std::vector<uint8_t> buf = c.in;
    PDImageApplyDecode(&rec, buf.data(), (QSUns32)buf.size());
    EXPECT_EQ(buf, c.out);
  }
}

// ---- The image sample cache ----

TEST(ImageCache, CapacityAndUseCountsDecideWhatStays) {
  QSSupportStartup();
  PDImageCache c = PDImageCacheNew(100000, 0);
  ASSERT_NE(c, nullptr);
  PDImageCacheKey k1{LymObjGetNull(), 1, 1}, k2{LymObjGetNull(), 2, 2}, k3{LymObjGetNull(), 3, 3};
  // Two entries take 80000 of the 100000 bytes, so a third of 40000 fits only after one of them
  // has gone.
  PDImageCacheEntry a = PDImageCachePut(c, &k1, 40000), b = PDImageCachePut(c, &k2, 40000);
  ASSERT_TRUE(a && b);
  PDImageCacheCommit(c, a);
  PDImageCacheCommit(c, b);
  EXPECT_EQ(PDImageCachePut(c, &k3, 40000), nullptr);   // both in use
  EXPECT_EQ(PDImageCachePut(c, &k3, 100001), nullptr);  // larger than the capacity
  EXPECT_EQ(PDImageCacheCount(c), 2);
  PDImageCacheRelease(c, a);
  PDImageCacheEntry e3 = PDImageCachePut(c, &k3, 40000);
  EXPECT_NE(e3, nullptr);  // the released one made room
  EXPECT_EQ(PDImageCacheGet(c, &k1), nullptr);
  EXPECT_EQ(PDImageCacheBytesInUse(c), 80000u);
  // Not committed: invisible to other readers.
  EXPECT_EQ(PDImageCacheGet(c, &k3), nullptr);
  PDImageCacheCommit(c, e3);
  PDImageCacheEntry again = PDImageCacheGet(c, &k3);
  EXPECT_EQ(again, e3);
  // PDImageCacheGet took a second hold on the same entry. This gives back that one alone; the hold
  // from the Put lasts until `e3` is released further down.
  PDImageCacheRelease(c, again);
  // Removing an entry someone holds keeps its data until the release.
  PDImageCacheRemove(c, b);
  EXPECT_EQ(PDImageCacheGet(c, &k2), nullptr);
  std::memset(PDImageCacheEntryData(b), 7, 40000);  // still the holder's
  PDImageCacheRelease(c, b);
  // The bytes of the removed entry were given back with its last release, which leaves those of
  // `e3`.
  EXPECT_EQ(PDImageCacheBytesInUse(c), 40000u);
  // As a purge procedure it frees the least recently used unused entry.
  PDImageCacheRelease(c, e3);
  // With `e3` released nothing holds the last entry, so the first call frees it and the second
  // finds nothing to free.
  EXPECT_TRUE(PDImageCacheEvictOne(1, c));
  EXPECT_FALSE(PDImageCacheEvictOne(1, c));
  EXPECT_EQ(PDImageCacheBytesInUse(c), 0u);
  PDImageCacheDestroy(c);
  QSSupportShutdown();
}

}  // namespace
}  // namespace contenttest
