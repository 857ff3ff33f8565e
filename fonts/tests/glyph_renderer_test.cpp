// The glyph renderer over the Type 1 server and the URW fonts folder: pages
// made by outside tools drawn through page content, and the slots' answers
// at their edges.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "docfont_test_util.h"
#include "fontsys_test_util.h"
#include "server_fonts_util.h"
#include "fs_cid.h"
#include "fs_cid_util.h"
#include "fs_t1server_util.h"
#include "page_render_util.h"
#include "pd_fontsys.h"
#include "pd_glyph_render.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"

namespace {

using docfonttest::CompositeClient;
using docfonttest::DocFonts;
using docfonttest::Hex;
using docfonttest::Raised;

// The document-font layer over the Type 1 server, with the default font
// " " and the renderer registered with page content.
class Renderer : public docfonttest::ServerFonts {
 protected:
  // When the base fixture is not ready, renderer_ stays null and nothing is registered, which is
  // why TearDown asks started_ before undoing these steps.
  void SetUp() override {
    ServerFonts::SetUp();
    if (!Ready()) return;
    PDGlyphRendererRegister();
    renderer_ = PDGlyphRendererCreateNoDevice();
    ASSERT_NE(renderer_, nullptr);
  }
  // Undoes SetUp in reverse: the renderer goes first, then its registration with page content, and
  // the servers underneath last.
  void TearDown() override {
    if (started_) {
      PDGlyphRendererDestroy(renderer_);
      PDGlyphRendererWithdraw();
    }
    ServerFonts::TearDown();
  }

  PDGlyphRendererRec *renderer_ = nullptr;
  qstest::TempFolder cidFolder_{"cidfonts"};
  // A member and not a local, because members are destroyed after TearDown, when the servers have
  // been shut down. Declared after cidFolder_, it is also destroyed before the folder it points
  // into.
  std::unique_ptr<fontdirtest::Dir> cidDir_;
};

// Dark means the three channels average below 128: a grey of 127 sums to 381 and counts, while 128
// sums to 384 and does not.
bool Dark(const qstest::Raster &r, int x, int y) {
  const uint8_t *p = r.at(x, y);
  return p[0] + p[1] + p[2] < 3 * 128;
}
// Looks through a square of 2 * reach + 1 pixels a side, 3 by 3 for reach 1. Positions outside the
// raster are skipped, so pixels at the border can be asked about.
bool DarkNear(const qstest::Raster &r, int x, int y, int reach) {
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      const int u = x + dx, v = y + dy;
      if (u >= 0 && v >= 0 && u < r.width && v < r.height && Dark(r, u, v)) return true;
    }
  return false;
}

// Ghostscript turns the PostScript into a PDF, pdftoppm draws the reference from it, and the
// renderer draws the same PDF through page content. Neither size nor ink is compared exactly
// beyond the page dimensions: small differences in rasterizing are allowed for by the one-pixel
// reach.
TEST_F(Renderer, PageOfTextMadeByGhostscriptDrawsWherePdftoppmDoes) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  const std::string ps = dir_.Write("text.ps",
                                    "%!PS\n<< /PageSize [300 120] >> setpagedevice\n"
                                    "/Helvetica findfont 28 scalefont setfont 12 70 moveto (Glyphs drawn) show\n"
                                    "/Times-Bold findfont 20 scalefont setfont 12 30 moveto (Quiet waves, 1984) show\n"
                                    "showpage\n");
  const std::string pdf = dir_.Path("text.pdf");
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + qstest::ShellQuote(pdf) + " " +
                               qstest::ShellQuote(ps)),
            0);
  // Anti-aliasing is turned off so that the reference has hard edges. At 144 dpi the page of 300
  // by 120 points becomes 600 by 240 pixels; pdftoppm adds the page number to the name, giving
  // ref-1.ppm.
  ASSERT_EQ(qstest::RunCommand("pdftoppm -r 144 -aa no -aaVector no " + qstest::ShellQuote(pdf) + " " +
                               qstest::ShellQuote(dir_.Path("ref"))),
            0);
  qstest::Raster ref, ours;
  ASSERT_TRUE(qstest::ParsePpm(dir_.Read("ref-1.ppm"), &ref));
  PDDoc doc = OpenFile(pdf);
  ASSERT_NE(doc, nullptr);
  int w = 0, h = 0;
  pagerender::PageSize(doc, 0, 144, &w, &h);
  // Fatal, since the loops below use w and h as bounds for both rasters.
  ASSERT_EQ(w, ref.width);
  ASSERT_EQ(h, ref.height);
  std::vector<std::string> warnings;
  ASSERT_EQ(Hex(pagerender::DrawPage(doc, 0, 144, w, h, &ours, &warnings, renderer_)), Hex(0));
  // The message is evaluated when the check fails, and then there is a first warning to print.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  // Both ways round: the reference's ink is ours within a pixel, and ours
  // lies on the reference's within a pixel.
  int refDark = 0, refMissed = 0, ourDark = 0, ourStray = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (Dark(ref, x, y)) {
        ++refDark;
        if (!DarkNear(ours, x, y, 1)) ++refMissed;
      }
      if (Dark(ours, x, y)) {
        ++ourDark;
        if (!DarkNear(ref, x, y, 1)) ++ourStray;
      }
    }
  // Makes sure there is enough ink for the ratios to mean something. The limits use whole-number
  // division: at 2001 dark pixels up to 39 may be missed.
  ASSERT_GT(refDark, 2000);
  EXPECT_LT(refMissed, refDark / 50) << refMissed << " of " << refDark;
  EXPECT_LT(ourStray, ourDark / 50) << ourStray << " of " << ourDark;
  // Glyph shapes, not boxes: the counters of the letters stay white.
  EXPECT_LT(ourDark, refDark * 5 / 4);
}

// Goes through the answers of the renderer's slots where nothing is drawn, then a show into a
// bitmap, the same show through page content's record, and last a show refused because another
// sink is open.
TEST_F(Renderer, SlotsAnswerAtTheirEdges) {
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  ASSERT_NE(doc, nullptr);
  PDFont font = Font(doc, 1);
  ASSERT_NE(font, nullptr);
  FSFontID id = FSNoFont;
  ASSERT_EQ(Hex(Raised([&] { id = PDFontGetFontServerID(font); })), Hex(0));
  const unsigned char text[] = "Hi";
  // A matrix in 16.16 fixed point: 20 pixels an em, y negated because device rows run downwards,
  // and the origin at (2, 24).
  QSFixed matrix[6] = {20 << 16, 0, 0, -(20 << 16), 2 << 16, 24 << 16};
  // The renderer gets the address of this int as its device context. The cases that use it have
  // length 0 or render mode 2, so none of them expects glyphs to be drawn there.
  int device = 0;
  PDGlyphRendererRec *onDevice = PDGlyphRendererCreate(&device);
  ASSERT_NE(onDevice, nullptr);
  EXPECT_EQ(onDevice->bitmapOnly, 0);
  EXPECT_EQ(onDevice->hasDevice, 1);
  EXPECT_EQ(renderer_->IsBitmapOnly(renderer_), 1);
  EXPECT_EQ(onDevice->IsBitmapOnly(onDevice), 0);
  // An empty string on a device counts as shown, answer 1, whatever the mode. Two codes answer 0
  // when the mode is 2 or when the renderer has no device.
  struct Case {
    const char *what;
    PDGlyphRendererRec *r;
    QSInt32 length, mode;
    QSInt16 result;
  } cases[] = {
      {"length 0 on a device", onDevice, 0, 0, 1},
      {"length 0, render mode 7", onDevice, 0, 7, 1},
      {"render mode 2", onDevice, 2, 2, 0},
      {"no device", renderer_, 2, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.r->ShowGlyphsOnDevice(c.r, id, font, text, c.length, matrix, 0, 0, 0, 0, nullptr, c.mode, nullptr, 1,
                                      QSAtom_DeviceGray, nullptr),
              c.result);
  }
  // None of the cases above may move the caller's matrix, since no glyph was shown.
  EXPECT_EQ(matrix[4], 2 << 16);
  PDGlyphRendererDestroy(onDevice);

  // A bitmap show draws, but not while another sink is open.
  std::vector<unsigned char> bits(8 * 30, 0);
  // Left, top, right and bottom in device pixels: 64 wide gives 8 bytes a row, and 30 rows give
  // the 240 bytes of the buffer. The matrix below uses the same device space, so its origin (102,
  // 74) falls 2 pixels in and 24 rows down.
  const QSInt16 rect[4] = {100, 50, 164, 80};
  const QSFixed placed[6] = {20 << 16, 0, 0, -(20 << 16), 102 << 16, 74 << 16};
  ASSERT_EQ(renderer_->ShowGlyphsToBitmap(renderer_, bits.data(), rect, 8, 1, 1, id, font, text, 2, placed, 0, 0, 0, 0,
                                          nullptr),
            1);
  int lit = 0;
  for (unsigned char b : bits) lit += __builtin_popcount(b);
  EXPECT_GT(lit, 40);
  EXPECT_EQ(placed[4], 102 << 16);
  // Page content hands back whatever renderer its caller gave: one this
  // layer did not make draws as one without a device.
  int foreign = 0;
  // A buffer of its own, so that ink left by the first show cannot satisfy the count below.
  std::vector<unsigned char> page(8 * 30, 0);
  const QSDevRect box{100, 50, 164, 80};
  const QSFixedMatrix m{20 << 16, 0, 0, -(20 << 16), 102 << 16, 74 << 16};
  const QSFixedRect textBox{0, 1 << 16, 1 << 16, 0};
  // One pair of advances a byte, in ems: half an em for H and a quarter for i, which is 10 and 5
  // pixels at this size.
  const QSFixed perByte[4] = {0x8000, 0, 0x4000, 0};
  EXPECT_EQ(PDGetGlyphRendererProcs()->showGlyphsToBitmap(&foreign, page.data(), &box, 8, font, text, 2, &m, &textBox,
                                                          perByte),
            1);
  // Counts bytes that hold ink, not single pixels as the popcount above does.
  EXPECT_GT(std::count_if(page.begin(), page.end(), [](unsigned char b) { return b != 0; }), 10);
  // While this sink is open the same call that drew before must answer 0. It has to be destroyed
  // again at the end, or later shows would be refused as well.
  FSBitmapSink *other = FSBitmapSinkCreate(rect, 8, bits.data());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(renderer_->ShowGlyphsToBitmap(renderer_, bits.data(), rect, 8, 1, 1, id, font, text, 2, placed, 0, 0, 0, 0,
                                          nullptr),
            0);
  FSBitmapSinkDestroy(other);
}

// The caller's path procedures get their own record as client data.
struct PathRecorder {
  // Must stay the first member: the procedures receive a pointer to this record, and Rec casts it
  // straight to the PathRecorder around it.
  FSPathProcs procs;
  int moves = 0, lines = 0, curves = 0, closes = 0;
  // Starts inside out, with the least corner at the largest value and the greatest at the
  // smallest, so the first point added sets all four sides.
  QSFixed box[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  // Widens the box by one point. For curves the control points are added too, so the box may be
  // larger than the drawn shape.
  void Add(const QSFixed *p) {
    box[0] = std::min(box[0], p[0]), box[1] = std::min(box[1], p[1]);
    box[2] = std::max(box[2], p[0]), box[3] = std::max(box[3], p[1]);
  }
};
PathRecorder *Rec(void *c) { return static_cast<PathRecorder *>(c); }

TEST_F(Renderer, GlyphOutlinesReachTheCallersProcedures) {
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  ASSERT_NE(doc, nullptr);
  PDFont font = Font(doc, 1);
  ASSERT_NE(font, nullptr);
  FSFontID id = FSNoFont;
  ASSERT_EQ(Hex(Raised([&] { id = PDFontGetFontServerID(font); })), Hex(0));
  PathRecorder r;
  // The lambdas capture nothing, as plain function pointers require; what they count travels
  // through the client pointer c.
  r.procs = {nullptr, [](void *c, const QSFixed *p) { ++Rec(c)->moves, Rec(c)->Add(p); },
             [](void *c, const QSFixed *p) { ++Rec(c)->lines, Rec(c)->Add(p); },
             [](void *c, const QSFixed *a, const QSFixed *b, const QSFixed *e) {
               ++Rec(c)->curves;
               for (const QSFixed *p : {a, b, e}) Rec(c)->Add(p);
             },
             [](void *c) { ++Rec(c)->closes; }};
  // 1000 device units an em, y up: the outline in glyph units.
  const QSFixed matrix[6] = {1000 << 16, 0, 0, 1000 << 16, 0, 0};
  // The matrix scales by 1000 with y upwards, so the coordinates that arrive are thousandths of an
  // em in 16.16 and can be held against the AFM directly.
  ASSERT_EQ(
      renderer_->GetGlyphOutlines(renderer_, id, font, reinterpret_cast<const unsigned char *>("H"), matrix, &r.procs),
      1);
  // H of the URW sans: one contour of straight lines within the AFM's box.
  const std::string afm = qstest::ReadWholeFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm");
  // The text searched for is 8 characters long, and the four numbers of the bounding box start
  // right behind it, hence at + 8 below.
  const size_t at = afm.find("N H ; B ");
  ASSERT_NE(at, std::string::npos);
  double l = 0, b = 0, rr = 0, t = 0;
  ASSERT_EQ(std::sscanf(afm.c_str() + at + 8, "%lf %lf %lf %lf", &l, &b, &rr, &t), 4);
  EXPECT_EQ(r.moves, 1);
  EXPECT_EQ(r.curves, 0);
  // An H has 12 corners and so 12 sides; the last one may be left to the closing of the path,
  // which makes 11 the least number of lines.
  EXPECT_GE(r.lines, 11);
  EXPECT_GE(r.closes, 1);
  // Dividing by 65536 turns 16.16 into glyph units. The tolerance of 1.5 allows for rounding in
  // the font or the AFM.
  EXPECT_NEAR(r.box[0] / 65536.0, l, 1.5);
  EXPECT_NEAR(r.box[1] / 65536.0, b, 1.5);
  EXPECT_NEAR(r.box[2] / 65536.0, rr, 1.5);
  EXPECT_NEAR(r.box[3] / 65536.0, t, 1.5);
}

// A CID-keyed program embedded whole, shown through the CID server.
TEST_F(Renderer, EmbeddedCIDProgramIsShownThroughTheCIDServer) {
  // The server keeps the directory until it shuts down.
  cidDir_ = std::make_unique<fontdirtest::Dir>(cidFolder_.dir(), &fontdirtest::kPlainProcs);
  // The CID server is given the folder both for finding fonts and for new ones before it is
  // registered; the embedded program is defined there later on.
  FSCIDAddFontDirectory(&cidDir_->rec, cidDir_->path, FSCIDReadChunk);
  FSCIDSetNewFontDirectory(&cidDir_->rec, cidDir_->path, FSCIDReadChunk);
  FSCIDHostRecord host{};
  host.writeSegment = TTWriteSeg;
  host.subPixelMode = 1;
  ASSERT_EQ(FSCIDRegister(&host, nullptr), 1);
  const std::string program = cidtest::CIDFontFile();
  // The chain runs from the Type0 font to descendant 21, descriptor 22 and program stream 23.
  // Identity-H makes each pair of bytes a CID, and the default width of 500 gives half an em to
  // each character.
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type0 /BaseFont /Test-Boxes-Identity-H /Encoding /Identity-H "
                   "/DescendantFonts [21 0 R] >>"},
                  {{21,
                    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Test-Boxes /CIDSystemInfo << /Registry (Test) "
                    "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 22 0 R /DW 500 >>"},
                   {22,
                    "<< /Type /FontDescriptor /FontName /Test-Boxes /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
                    "/Ascent 1000 /Descent 0 /CapHeight 700 /StemV 80 /FontFile3 23 0 R >>"},
                   {23, "<< /Subtype /CIDFontType0 /Length " + std::to_string(program.size()) + " >>\nstream\n" +
                            program + "\nendstream"}});
  ASSERT_NE(doc, nullptr);
  PDFont font = Font(doc, 1);
  ASSERT_NE(font, nullptr);
  // The program is defined under the descendant's name (the server refuses
  // another), and the composite font shows through it.
  FSFontID id = FSNoFont;
  const PDFontServerClient *c = CompositeClient(font, &id);
  ASSERT_NE(c, nullptr);
  // The composite font's record lists the fonts it shows through; the descendant's entry has to be
  // the very font the server knows by the name Test-Boxes.
  const FSFontID cid = c->composite->fonts[PDCompositeDescendant];
  EXPECT_EQ(cid, FSfindfont("Test-Boxes", nullptr));
  EXPECT_TRUE(FSGetFontType(cid) & FSServerCID);
  ASSERT_NE(PDFontServerClientOf(cid), nullptr);
  EXPECT_EQ(PDFontServerClientOf(cid)->flags, (QSUns32)PDFontClientEmbedded);

  // CID 65 is a box from 100 to 400 across and 0 to 400 up, in 1/1000 em;
  // at 50 pixels an em two of them 25 pixels apart.
  const int w = 64, h = 40, rowBytes = 8;
  std::vector<unsigned char> bits(rowBytes * h, 0);
  const QSInt16 rect[4] = {0, 0, w, h};
  const QSFixed matrix[6] = {50 << 16, 0, 0, -(50 << 16), 2 << 16, 30 << 16};
  // One pair a byte, although a character takes two bytes: the first byte carries the 0x8000, half
  // an em or 25 pixels, and the second carries zero.
  const QSFixed advances[8] = {0x8000, 0, 0, 0, 0x8000, 0, 0, 0};
  QSInt16 shown = 0;
  ASSERT_EQ(Hex(Raised([&] {
              // The string holds zero bytes, so its length of 4 is passed on its own. The octal
              // escape ends before the A, which gives the CIDs 65 and 65.
              shown = renderer_->ShowGlyphsToBitmap(renderer_, bits.data(), rect, rowBytes, 1, 1, id, font,
                                                    reinterpret_cast<const unsigned char *>("\0A\0A"), 4, matrix, 0, 0,
                                                    0, 0, advances);
            })),
            Hex(0));
  ASSERT_EQ(shown, 1);
  // The leftmost pixel is the highest bit of its byte: x = 14 is bit 1 of the row's second byte.
  auto lit = [&](int x, int y) { return (bits[(size_t)(y * rowBytes + x / 8)] >> (7 - x % 8)) & 1; };
  int count = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) count += lit(x, y);
  // Each box is 300 by 400 units, 15 by 20 pixels at 50 an em, so two of them make 600 pixels,
  // give or take 40 for the edges.
  EXPECT_NEAR(count, 2 * 15 * 20, 40);
  // The left edges: origin 2 plus 100 units, or 5 pixels, gives 7, and the advance of 25 puts the
  // second box at 32. Row 20 lies between the top at 10 and the baseline at 30.
  for (int x0 : {2 + 5, 2 + 25 + 5}) {
    SCOPED_TRACE(x0);
    EXPECT_TRUE(lit(x0 + 7, 20));       // inside a box
    EXPECT_FALSE(lit(x0 + 7, 30 + 2));  // below the baseline
  }
  // Column 24 falls in the gap, since the first box ends at 22 and the second begins at 32.
  EXPECT_FALSE(lit(2 + 22, 20));  // between the boxes

  // The same through page content, which hands one advance a byte.
  qstest::PdfBuilder pdf;
  // At 72 dpi a unit is a pixel. A baseline 10 units up on a page 40 high is row 30, which puts
  // the boxes where the direct show had them.
  const std::string content = "BT /F1 50 Tf 2 10 Td <00410041> Tj ET";
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 72 40] >>");
  pdf.Add(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 10 0 R >> >> /Contents 4 0 R >>");
  pdf.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  pdf.Add(10,
          "<< /Type /Font /Subtype /Type0 /BaseFont /Test-Boxes-Identity-H /Encoding /Identity-H "
          "/DescendantFonts [21 0 R] >>");
  pdf.Add(21,
          "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Test-Boxes /CIDSystemInfo << /Registry (Test) "
          "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 22 0 R /DW 500 >>");
  pdf.Add(22,
          "<< /Type /FontDescriptor /FontName /Test-Boxes /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
          "/Ascent 1000 /Descent 0 /CapHeight 700 /StemV 80 /FontFile3 23 0 R >>");
  pdf.Add(23, "<< /Subtype /CIDFontType0 /Length " + std::to_string(program.size()) + " >>\nstream\n" + program +
                  "\nendstream");
  pdf.root = 1;
  PDDoc page = OpenFile(dir_.Write("cid.pdf", pdf.Build()));
  ASSERT_NE(page, nullptr);
  qstest::Raster drawn;
  std::vector<std::string> warnings;
  ASSERT_EQ(Hex(pagerender::DrawPage(page, 0, 72, 72, 40, &drawn, &warnings, renderer_)), Hex(0));
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  // Boxes 15 by 20 at x 7 and 32, from y 10 to 30 (the baseline at 30).
  int dark = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 72; ++x) dark += Dark(drawn, x, y);
  EXPECT_NEAR(dark, 2 * 15 * 20, 60);
  for (int x : {14, 39}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(Dark(drawn, x, 20));
    EXPECT_FALSE(Dark(drawn, x, 34));
  }
  // Column 27 lies between the end of the first box at 22 and the start of the second at 32.
  EXPECT_FALSE(Dark(drawn, 27, 20));
}

// The font system started as the program starts it: the CID fonts of the
// program's FONTS folder reach the CID server, and the renderer draws them.
TEST(RendererStartUp, TheProgramsCIDFontsAreShownAfterStartUp) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-in fonts are made by python3 in the native suite";
#endif
  QSSupportStartup();
  qstest::TempFolder program("fsprog");
  std::filesystem::create_directories(program / "FONTS");
  // Works on a copy of the FONTS folder, so that TESTBOX.CID can be added without touching the
  // folder other tests read.
  std::filesystem::copy(fontsystest::ProgramDir() + "/FONTS", program / "FONTS",
                        std::filesystem::copy_options::recursive);
  // The second line names the CIDFont resource, and the CID program follows directly after it.
  program.Write(
      std::string("FONTS") + qstest::kPathSeparator + "TESTBOX.CID",
      "%!PS-Structured-3.0 Resource-CIDFont\n%%BeginResource: CIDFont (Test-Boxes)\n" + cidtest::CIDFontFile());
  {
    fontsystest::Folders f(program.dir());
    f.windows.Write("QUILTESS.INI", "[QVD]\r\nUseSysQFM=0\r\n");
    PDFontSysRegisterPlatform();
    PDFontSysInitialize();  // the multiple-master fonts are missing: start-up stops short, the servers stand
    // Start-up has listed the added font in the INI text by its PostScript name, not by its file
    // name.
    EXPECT_NE(f.Ini().find("Test-Boxes="), std::string::npos);
    const FSFontID id = FSfindfont("Test-Boxes", nullptr);
    ASSERT_NE(id, FSNoFont);
    EXPECT_TRUE(FSGetFontType(id) & FSServerCID);
    EXPECT_NE(PDGetGlyphRendererProcs()->showGlyphsToBitmap, nullptr);
    // CID 65, a box, straight through the server.
    std::vector<unsigned char> bits(8 * 40, 0);
    FSBitmapSink *sink = FSBitmapSinkCreate(std::vector<QSInt16>{0, 0, 64, 40}.data(), 8, bits.data());
    ASSERT_NE(sink, nullptr);
    const QSFixed matrix[6] = {50 << 16, 0, 0, -(50 << 16), 2 << 16, 30 << 16};
    // The server writes the advance of the show through these two, so they must live until
    // FSxyshow returns.
    QSFixed dx = 0, dy = 0;
    FSShowRec rec = fontdirtest::ShowRec(id, matrix, &dx, &dy);
    rec.target = sink;
    // The length counts bytes: 2 make the single CID 65. With no advances given, the server places
    // the character by itself.
    EXPECT_EQ(FSxyshow(reinterpret_cast<const unsigned char *>("\0A"), nullptr, 2, &rec), 1);
    FSBitmapSinkDestroy(sink);
    int lit = 0;
    for (unsigned char b : bits) lit += __builtin_popcount(b);
    // One box of 15 by 20 pixels, 300 in all, within 20.
    EXPECT_NEAR(lit, 15 * 20, 20);
    PDFontSysShutdown();
    PDFontSysWithdrawPlatform();
    const FSMemSettings none{};
    FSSetGlyphSink(&none);
  }
  QSSupportShutdown();
}

// ---- Over a font server that records what it is asked to show ----

struct Shown {
  // One call of FakeXYShow, copied out of the caller's record so that tests can look at it after
  // the show has returned. tx and ty are the translation of the matrix at the time of the call;
  // codes may contain zero bytes.
  FSFontID id;
  void *target;
  QSInt32 kind;
  QSFixed tx, ty;
  std::string codes;
  std::vector<QSFixed> advances;  // device space, one pair a character
  QSInt16 glyphIndexes;
};

struct FakeServer {
  // The names FakeFind answers for without a substitution request.
  std::set<std::string> known;
  bool substitutes = false;  // a request finds a substitute for any name
  QSInt32 prefer = 0;        // FSPreferXlate's answer
  // Tells FakeXYShow how many bytes make one character when the codes are not glyph numbers. A
  // test that shows CIDs has to set it to 2, or the advances would be read for twice as many
  // characters.
  QSInt32 bytesPerChar = 1;
  std::vector<Shown> shown;
  QSInt32 requestFlags = -1;  // of the last substitution request
  int copies = 0;
};
// The server procedures receive no pointer to the fixture and reach their state through this one.
// FakeRenderer sets it before registering the server and clears it after the font system has shut
// down.
FakeServer *gFake = nullptr;
// Its address serves as the server font for every name, so tests tell fonts apart by their
// FSFontID.
int gServerFont;

// A known name is found either way. An unknown one is found when a request comes with the call and
// substitutes is on: "Foo" without a request answers 0 even then. The flags are noted before the
// decision, so a request that fails is recorded as well.
QSInt32 QSCALL FakeFind(const char *name, void *request, FSServerFont *out) {
  if (request) gFake->requestFlags = static_cast<const PDFontSubstRequest *>(request)->flags;
  if (!gFake->known.count(name) && !(request && gFake->substitutes)) return 0;
  *out = &gServerFont;
  return 1;
}
QSInt32 QSCALL FakeDefine(const char *, FSServerFont *) { return 1; }
void QSCALL FakeFree(const char *, FSServerFont) {}
QSInt32 QSCALL FakeXYShow(const unsigned char *s, const QSFixed *advances, QSInt32 len, FSShowRec *rec, FSServerFont) {
  // Glyph numbers are two bytes each, counted by len.
  const QSInt32 bytes = rec->glyphIndexes ? 2 * len : len, chars = rec->glyphIndexes ? len : len / gFake->bytesPerChar;
  // Nothing is drawn: the call is recorded and the advances are added up, so a test that uses this
  // server checks what was asked for and not pixels.
  Shown one{rec->fontID,
            rec->target,
            rec->targetKind,
            rec->matrix[4],
            rec->matrix[5],
            std::string(reinterpret_cast<const char *>(s), (size_t)bytes),
            {},
            rec->glyphIndexes};
  QSFixed dx = 0, dy = 0;
  // Takes one pair a character. Without advances the loop does not run, the recorded list stays
  // empty and the reported movement is zero.
  for (QSInt32 i = 0; advances && i < chars; ++i) {
    one.advances.push_back(advances[2 * i]);
    one.advances.push_back(advances[2 * i + 1]);
    dx += advances[2 * i], dy += advances[2 * i + 1];
  }
  *rec->xAdvance = dx;
  *rec->yAdvance = dy;
  gFake->shown.push_back(one);
  return 1;
}
QSInt32 QSCALL FakeCreate(void *, FSServerFont *out) {
  *out = &gServerFont;
  return 1;
}
QSInt32 QSCALL FakeWrite(QSInt32, const void *, QSInt32, FSServerFont) { return 1; }
// Hands back the same server font and counts the call, so a test can tell whether a re-encoded
// copy was asked for.
QSInt32 QSCALL FakeCopy(FSFontID, QSInt32, const char *const *, const QSInt16 *, FSServerFont sf, FSServerFont *out) {
  ++gFake->copies;
  *out = sf;
  return 1;
}
QSInt32 QSCALL FakeSetEncoding(FSFontID, QSInt32, const char *const *, const QSInt16 *, FSServerFont) { return 1; }
QSInt32 QSCALL FakePrefer(FSFontID, void *, QSInt32, FSServerFont) { return gFake->prefer; }

class FakeRenderer : public DocFonts {
 protected:
  void SetUp() override {
    DocFonts::SetUp();
    gFake = &fake_;
    fake_.known = {"Helvetica", "Times-Roman", "Desc"};
    FSServerProcs p{};
    // One server stands for both Type 1 and CID fonts, so simple fonts and descendants alike end
    // up in FakeXYShow.
    p.typeFlags = FSServerType1 | FSServerCID | FSServerOfThisSystem;
    p.findfont = FakeFind;
    p.definefont = FakeDefine;
    p.freefont = FakeFree;
    p.xyshow = FakeXYShow;
    p.createfilefornewfont = FakeCreate;
    p.writefontfileseg = FakeWrite;
    p.copywithnewencoding = FakeCopy;
    p.setencoding = FakeSetEncoding;
    p.preferxlate = FakePrefer;
    // The server is registered before the font system starts, so that it can answer for the
    // default font, which the next checks require to exist.
    ASSERT_GE(FSRgstServer(&p), 0);
    PDFontSysInitialize();
    ASSERT_NE(PDFontSysGetDefaultFontID(), FSNoFont);
    renderer_ = PDGlyphRendererCreateNoDevice();
    ASSERT_NE(renderer_, nullptr);
  }
  // The renderer and the documents go before the font system they use. gFake is cleared after the
  // shutdown, since FakeFind, FakeXYShow and FakeCopy dereference it.
  void TearDown() override {
    PDGlyphRendererDestroy(renderer_);
    ReleaseDocs();
    PDFontSysShutdown();
    gFake = nullptr;
    DocFonts::TearDown();
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; if the call
  // raises, the caller gets FSNoFont.
  FSFontID IDOf(PDFont font) {
    FSFontID id = FSNoFont;
    EXPECT_EQ(Hex(Raised([&] { id = PDFontGetFontServerID(font); })), Hex(0));
    return id;
  }
  // Shows into a scratch bitmap at the matrix; the slot's answer.
  QSInt16 ShowBits(PDFont font, const std::string &codes, const QSFixed *matrix, const QSFixed *advances) {
    std::vector<unsigned char> bits(16 * 16, 0);
    const QSInt16 rect[4] = {0, 0, 128, 16};
    QSInt16 r = 0;
    EXPECT_EQ(Hex(Raised([&] {
                r = renderer_->ShowGlyphsToBitmap(renderer_, bits.data(), rect, 16, 1, 1, IDOf(font), font,
                                                  reinterpret_cast<const unsigned char *>(codes.data()),
                                                  (QSInt32)codes.size(), matrix, 0, 0, 0, 0, advances);
              })),
              Hex(0));
    return r;
  }

  FakeServer fake_;
  PDGlyphRendererRec *renderer_ = nullptr;
};

TEST_F(FakeRenderer, StartUpRegistersTheRendererWithPageContentAndShutDownWithdrawsIt) {
  // The fixture has already started the font system, so it is shut down first to see the record as
  // it is without a renderer. The pointer kept in before is what the second shutdown must restore.
  PDFontSysShutdown();
  const auto before = PDGetGlyphRendererProcs()->showGlyphsToBitmap;
  EXPECT_EQ(PDGetGlyphRendererProcs()->create, nullptr);
  PDFontSysInitialize();
  EXPECT_NE(PDGetGlyphRendererProcs()->showGlyphsToBitmap, before);
  // Page content makes the renderers of its own ports through the record:
  // for a device context, or for bitmaps only.
  const PDGlyphRendererProcs *procs = PDGetGlyphRendererProcs();
  ASSERT_NE(procs->create, nullptr);
  ASSERT_NE(procs->destroy, nullptr);
  int device = 0;
  auto *onDevice = static_cast<PDGlyphRendererRec *>(procs->create(&device));
  auto *bitmaps = static_cast<PDGlyphRendererRec *>(procs->create(nullptr));
  ASSERT_NE(onDevice, nullptr);
  ASSERT_NE(bitmaps, nullptr);
  EXPECT_EQ(onDevice->deviceContext, &device);
  EXPECT_EQ(onDevice->hasDevice, 1);
  EXPECT_EQ(bitmaps->bitmapOnly, 1);
  procs->destroy(onDevice);
  procs->destroy(bitmaps);
  // Destroying a null renderer must be accepted.
  procs->destroy(nullptr);
  PDFontSysShutdown();
  EXPECT_EQ(PDGetGlyphRendererProcs()->showGlyphsToBitmap, before);
  EXPECT_EQ(PDGetGlyphRendererProcs()->create, nullptr);
  // Started once more because TearDown destroys renderer_ and shuts the font system down, and
  // expects it to be running.
  PDFontSysInitialize();
}

TEST_F(FakeRenderer, CompositeStringOfTwoRunsGivesTwoShowsTheSecondWhereTheFirstEnded) {
  // Codes are one byte long. 00 to 7F go to font 0 and 80 to FF to font 1, each with a CID equal
  // to the code, although the composite font below lists a single descendant.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CMapName /Two-Fonts def /CMapType 1 def\n"
      "/CIDSystemInfo << /Registry (Test) /Ordering (Identity) /Supplement 0 >> def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "0 usefont 1 begincidrange <00> <7F> 0 endcidrange\n"
      "1 usefont 1 begincidrange <80> <FF> 128 endcidrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type0 /BaseFont /Comp /Encoding 20 0 R /DescendantFonts [21 0 R] >>"},
                  {{20, "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream"},
                   {21,
                    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Desc /CIDSystemInfo << /Registry (Test) "
                    "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 22 0 R >>"},
                   {22,
                    "<< /Type /FontDescriptor /FontName /Desc /Flags 4 /FontBBox [0 -200 1000 900] "
                    "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>"}});
  ASSERT_NE(doc, nullptr);
  PDFont font = Font(doc, 1);
  ASSERT_NE(font, nullptr);
  // Found by name: the descendant alone, and the Encoding's CMap.
  const FSFontID id = IDOf(font);
  const FSFontID desc = FSfindfont("Desc", nullptr);
  ASSERT_NE(id, FSNoFont);
  const PDFontServerClient *c = PDFontServerClientOf(id);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->flags & (PDFontClientKnown | PDFontClientSubstitute | PDFontClientWhole),
            (QSUns32)(PDFontClientKnown | PDFontClientSubstitute));
  ASSERT_NE(c->composite, nullptr);
  EXPECT_EQ(c->composite->fonts[PDCompositeDescendant], desc);
  for (int i : {PDCompositeRoman, PDCompositeFallback, PDCompositeVertical})
    EXPECT_EQ(c->composite->fonts[i], FSNoFont);
  EXPECT_NE(c->composite->encodingCMap, nullptr);
  EXPECT_EQ(c->composite->collectionCMap, nullptr);
  ASSERT_NE(PDFontServerClientOf(desc), nullptr);
  EXPECT_EQ(PDFontServerClientOf(desc)->flags, (QSUns32)PDFontClientKnown);

  // The composite font sends its CIDs as two bytes each, whatever the length of the codes.
  fake_.bytesPerChar = 2;
  const QSFixed matrix[6] = {10 << 16, 0, 0, -(10 << 16), 100 << 16, 50 << 16};
  // Advances of about 0.5, 0.6, 0.7 and 0.8 em, all different, so a pair given to the wrong
  // character would be noticed.
  const QSFixed advances[8] = {0x8000, 0, 0x9999, 0, 0xB333, 0, 0xCCCC, 0};  // one pair a byte
  ASSERT_EQ(ShowBits(font, std::string("\x01\x02\x80\x81", 4), matrix, advances), 1);
  ASSERT_EQ(fake_.shown.size(), 2u);
  EXPECT_EQ(fake_.shown[0].id, desc);
  // The one-byte codes 01 and 02 come out as the two-byte CIDs 1 and 2, and each keeps its own
  // advance, multiplied by the 10 pixels of the em.
  EXPECT_EQ(fake_.shown[0].codes, std::string("\0\x01\0\x02", 4));
  EXPECT_EQ(fake_.shown[0].tx, 100 << 16);
  EXPECT_EQ(fake_.shown[0].advances, (std::vector<QSFixed>{0x8000 * 10, 0, 0x9999 * 10, 0}));
  // Font 1 has no descendant to go with it, so its run falls to the default font.
  EXPECT_EQ(fake_.shown[1].id, PDFontSysGetDefaultFontID());
  EXPECT_EQ(fake_.shown[1].codes, std::string("\0\x80\0\x81", 4));
  // The start is 100 plus 5 and just under 6 pixels, about 111, where the first run left off. The
  // y position stays the same.
  EXPECT_EQ(fake_.shown[1].tx, (100 << 16) + 0x8000 * 10 + 0x9999 * 10);
  EXPECT_EQ(fake_.shown[1].ty, 50 << 16);
}

// An embedded CID TrueType program goes to a server that installs programs
// and is shown by glyph number: each code's CID through the CIDToGIDMap
// (CIDs past its end on glyph 0), with the advance of the code.
TEST_F(FakeRenderer, EmbeddedCIDTrueTypeIsShownByGlyphNumber) {
  FSServerProcs p{};
  p.typeFlags = FSServerCanInstall | FSServerOfThisSystem;
  // This server finds no name at all, so lookups by name still end at the fixture's server, while
  // FSServerCanInstall marks this one for embedded programs.
  p.findfont = [](const char *, void *, FSServerFont *) -> QSInt32 { return 0; };
  p.definefont = FakeDefine;
  p.freefont = FakeFree;
  p.xyshow = FakeXYShow;
  p.createfilefornewfont = FakeCreate;
  p.writefontfileseg = FakeWrite;
  ASSERT_GE(FSRgstServer(&p), 0);
  // Built with an explicit length because of the zero bytes. Two bytes a CID, high byte first: CID
  // 0 maps to glyph 0, 1 to 7, 2 to 0x0102 and 3 to 5. The program's bytes need no meaning, as
  // FakeWrite accepts anything.
  const std::string program(64, '\x01'), gids("\0\0\0\x07\x01\x02\0\x05", 8);
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Own /Encoding /Identity-H "
                   "/DescendantFonts [21 0 R] >>"},
                  {{21,
                    "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Own /CIDSystemInfo << /Registry (A) "
                    "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 22 0 R /CIDToGIDMap 24 0 R >>"},
                   {22,
                    "<< /Type /FontDescriptor /FontName /ABCDEF+Own /Flags 4 /FontBBox [0 -200 1000 900] "
                    "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 23 0 R >>"},
                   {23, "<< /Length 64 /Length1 64 >>\nstream\n" + program + "\nendstream"},
                   {24, "<< /Length 8 >>\nstream\n" + gids + "\nendstream"}});
  ASSERT_NE(doc, nullptr);
  PDFont font = Font(doc, 1);
  ASSERT_NE(font, nullptr);
  const FSFontID id = IDOf(font);
  ASSERT_NE(id, FSNoFont);
  const PDFontServerClient *c = PDFontServerClientOf(id);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->flags & (PDFontClientEmbedded | PDFontClientGlyphIndexed | PDFontClientSubstitute),
            (QSUns32)(PDFontClientEmbedded | PDFontClientGlyphIndexed));
  const QSFixed matrix[6] = {10 << 16, 0, 0, -(10 << 16), 100 << 16, 50 << 16};
  // The pair of each character's first byte holds its advance, and the pair of the second byte is
  // zero.
  const QSFixed advances[12] = {0x8000, 0, 0, 0, 0x4000, 0, 0, 0, 0x2000, 0, 0, 0};  // one pair a byte
  ASSERT_EQ(ShowBits(font, std::string("\0\x01\0\x02\0\x09", 6), matrix, advances), 1);
  ASSERT_EQ(fake_.shown.size(), 1u);
  EXPECT_EQ(fake_.shown[0].id, id);
  EXPECT_EQ(fake_.shown[0].glyphIndexes, 1);
  // CIDs 1 and 2 become glyphs 7 and 0x0102. CID 9 would lie at byte 18 of an 8-byte map, so it
  // becomes glyph 0.
  EXPECT_EQ(fake_.shown[0].codes, std::string("\0\x07\x01\x02\0\0", 6));
  // The six pairs for bytes are reduced to three for characters: 5, 2.5 and 1.25 pixels at 10
  // pixels an em.
  EXPECT_EQ(fake_.shown[0].advances, (std::vector<QSFixed>{0x8000 * 10, 0, 0x4000 * 10, 0, 0x2000 * 10, 0}));
}

TEST_F(FakeRenderer, DeviceShowsGoToTheDeviceContextAndMoveTheCallersMatrix) {
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  ASSERT_NE(doc, nullptr);
  PDFont font = Font(doc, 1);
  ASSERT_NE(font, nullptr);
  int device = 0;
  PDGlyphRendererRec *r = PDGlyphRendererCreate(&device);
  ASSERT_NE(r, nullptr);
  QSFixed matrix[6] = {10 << 16, 0, 0, -(10 << 16), 5 << 16, 20 << 16};
  const QSFixed advances[4] = {0x8000, 0, 0x4000, 0};
  const auto *text = reinterpret_cast<const unsigned char *>("ab");
  // An empty string answers 1 without a call to the server.
  EXPECT_EQ(r->ShowGlyphsOnDevice(r, IDOf(font), font, text, 0, matrix, 0, 0, 0, 0, advances, 0, nullptr, 1,
                                  QSAtom_DeviceRGB, nullptr),
            1);
  EXPECT_TRUE(fake_.shown.empty());
  EXPECT_EQ(r->ShowGlyphsOnDevice(r, IDOf(font), font, text, 2, matrix, 0, 0, 0, 0, advances, 1, nullptr, 1,
                                  QSAtom_DeviceRGB, nullptr),
            1);
  ASSERT_EQ(fake_.shown.size(), 1u);
  EXPECT_EQ(fake_.shown[0].target, &device);
  EXPECT_EQ(fake_.shown[0].kind, 1);
  EXPECT_EQ(fake_.shown[0].tx, 5 << 16);
  // The caller's matrix moves on by the sum of the advances: 0.75 em at 10 pixels an em is 7.5, so
  // x goes from 5 to 12.5 and a following show would continue there.
  EXPECT_EQ(matrix[4], (5 << 16) + 0xC000 * 10);
  PDGlyphRendererDestroy(r);
}

// First finds a companion through a substitution request and checks the width it was given, then
// asks again with the stored width right and wrong, and last asks for a name nobody can supply.
TEST_F(FakeRenderer, RomanCompanionIsFoundThroughTheRequestAndRefittedWhenWidthsDiffer) {
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type0 /BaseFont /Comp /Encoding /Identity-H /DescendantFonts [21 0 R] >>"},
                  {{21,
                    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Desc /CIDSystemInfo << /Registry (Test) "
                    "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 22 0 R /W [34 [600]] >>"},
                   {22,
                    "<< /Type /FontDescriptor /FontName /Desc /Flags 4 /FontBBox [0 -200 1000 900] "
                    "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>"}});
  ASSERT_NE(doc, nullptr);
  PDFont font = Font(doc, 1);
  ASSERT_NE(font, nullptr);
  // Desc-Roman is not among the known names, so FakeFind can supply it solely through a request
  // with substitutes on.
  fake_.substitutes = true;
  FSFontID roman = FSNoFont;
  ASSERT_EQ(Hex(Raised([&] { roman = PDFontMatchRoman(font, "Desc-Roman", 1); })), Hex(0));
  ASSERT_NE(roman, FSNoFont);
  EXPECT_NE(roman, PDFontSysGetDefaultFontID());
  EXPECT_EQ(fake_.requestFlags & 0x2, 0x2);
  PDFontServerClient *c = PDFontServerClientOf(roman);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->flags, (QSUns32)PDFontClientSubstitute);
  ASSERT_NE(c->widths, nullptr);
  EXPECT_EQ(c->widths['A'], 600);

  // Known with its widths: nothing to do; with others: a copy refitted.
  struct Case {
    QSInt16 held;
    int copies;
  } cases[] = {{600, 0}, {500, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.held);
    fake_.copies = 0;
    // Changes the stored width behind the layer's back. 600 agrees with the composite font, so no
    // copy is made; 500 does not, so one copy is made and the width is back at 600 afterwards.
    c->widths['A'] = k.held;
    FSFontID again = FSNoFont;
    ASSERT_EQ(Hex(Raised([&] { again = PDFontMatchRoman(font, "Desc-Roman", 0); })), Hex(0));
    EXPECT_EQ(again, FSfindfont("Desc-Roman", nullptr));
    EXPECT_EQ(fake_.copies, k.copies);
    EXPECT_EQ(c->widths['A'], 600);
  }
  fake_.substitutes = false;
  // With substitutes off no server has the name, and the default font is the answer.
  EXPECT_EQ(PDFontMatchRoman(font, "Other-Roman", 0), PDFontSysGetDefaultFontID());
  // After the record is released the font's client data is set to null, so that roman no longer
  // leads to it.
  PDFontServerClientRelease(c, 1);
  FSSetClientData(roman, nullptr);
}

TEST_F(FakeRenderer, MacRomanCodesGoOutAsHostCodesWithTheBaseFontWhenTheServerPrefersThem) {
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /MacRomanEncoding >>"});
  ASSERT_NE(doc, nullptr);
  PDFont font = Font(doc, 1);
  ASSERT_NE(font, nullptr);
  // The MacRoman encoding makes the font a re-encoded copy with an ID of its own; the base font
  // keeps the plain name.
  const FSFontID copy = IDOf(font), base = FSfindfont("Times-Roman", nullptr);
  ASSERT_NE(copy, base);
  ASSERT_TRUE(PDFontServerClientOf(copy)->flags & PDFontClientReEncoded);
  const QSFixed matrix[6] = {12 << 16, 0, 0, -(12 << 16), 0, 12 << 16};
  struct Case {
    QSInt32 prefer;
    FSFontID id;
    // MacRoman 8E and 84 are the letters E9 and D1 in the Windows code page, and A is the same in
    // both. With prefer 1 the converted codes go to the base font; with 0 the original bytes go to
    // the copy. The literals are split before the A because a hex escape would otherwise take it
    // as another digit.
    std::string codes;
  } cases[] = {{1, base,
                "\xE9\xD1"
                "A"},
               {0, copy,
                "\x8E\x84"
                "A"}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.prefer);
    // The records pile up over the cases, so they are cleared before each show to keep the count
    // of one meaningful.
    fake_.shown.clear();
    fake_.prefer = k.prefer;
    ASSERT_EQ(ShowBits(font,
                       "\x8E\x84"
                       "A",
                       matrix, nullptr),
              1);
    ASSERT_EQ(fake_.shown.size(), 1u);
    EXPECT_EQ(fake_.shown[0].id, k.id);
    EXPECT_EQ(fake_.shown[0].codes, k.codes);
  }
}

TEST_F(FakeRenderer, AdvancesGoToDeviceSpaceExactlyUnderWholeScales) {
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  ASSERT_NE(doc, nullptr);
  PDFont font = Font(doc, 1);
  ASSERT_NE(font, nullptr);
  // Two pairs, one for each character of "ab". The odd lowest bits of 0x8001 and 0x3 show whether
  // a multiplication lost precision.
  const QSFixed advances[4] = {0x8001, 0x3, 0x4000, 0};
  struct Case {
    const char *what;
    QSFixed m[6];
    // Each pair goes through the matrix without its translation. Under the skew, the first pair
    // gives x = 0x8001 * 2 = 0x10002 and y = 0x8001 * 1 + 3 * 2 = 0x8007.
    std::vector<QSFixed> device;
  } cases[] = {
      {"whole scale", {2 << 16, 0, 0, 2 << 16, 0, 0}, {0x10002, 0x6, 0x8000, 0}},
      // 0x8001 * 2.5 = 0x14002.8: a fraction multiplies in 16.16, rounding down.
      {"fractional scale", {0x28000, 0, 0, 0x28000, 0, 0}, {0x14002, 0x7, 0xA000, 0}},
      {"skew", {2 << 16, 1 << 16, 0, 2 << 16, 0, 0}, {0x10002, 0x8007, 0x8000, 0x4000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_.shown.clear();
    ASSERT_EQ(ShowBits(font, "ab", c.m, advances), 1);
    ASSERT_EQ(fake_.shown.size(), 1u);
    EXPECT_EQ(fake_.shown[0].advances, c.device);
  }
}

TEST_F(FakeRenderer, ARetiredFontIsMatchedAgainBeforeItIsShown) {
  // Foo is unknown to the server, so the first document's font can be shown through a substitute
  // and nothing else.
  fake_.substitutes = true;
  PDDoc first = Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding /WinAnsiEncoding >>"});
  ASSERT_NE(first, nullptr);
  PDFont drawn = Font(first, 1);
  ASSERT_NE(drawn, nullptr);
  const FSFontID substitute = IDOf(drawn);
  ASSERT_TRUE(PDFontServerClientOf(substitute)->flags & PDFontClientSubstitute);
  // A second document embeds Foo: the substitute is retired.
  const std::string clear = "%!FontType1-1.0: Foo\n", binary(16, 'x');
  PDDoc second =
      Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding /WinAnsiEncoding /FontDescriptor 20 0 R >>"},
          {{20,
            "<< /Type /FontDescriptor /FontName /Foo /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
            "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 21 0 R >>"},
           {21, "<< /Length1 " + std::to_string(clear.size()) + " /Length2 16 /Length3 0 /Length " +
                    std::to_string(clear.size() + 16) + " >>\nstream\n" + clear + binary + "\nendstream"}});
  ASSERT_NE(second, nullptr);
  PDFont embedded = Font(second, 1);
  ASSERT_NE(embedded, nullptr);
  const FSFontID program = IDOf(embedded);
  ASSERT_NE(program, substitute);
  ASSERT_TRUE(PDFontServerClientOf(program)->flags & PDFontClientEmbedded);

  const QSFixed matrix[6] = {12 << 16, 0, 0, -(12 << 16), 0, 12 << 16};
  ASSERT_EQ(ShowBits(drawn, "ab", matrix, nullptr), 1);
  ASSERT_EQ(fake_.shown.size(), 1u);
  // The first document's font was matched to the substitute earlier, yet the show goes out with
  // the embedded program of the same name.
  EXPECT_EQ(fake_.shown[0].id, program);
  // Two fonts now hold the program: the one it is embedded for and the first document's font,
  // which was matched to it again.
  EXPECT_EQ(PDFontServerClientOf(program)->useCount, 2);
}

}  // namespace
