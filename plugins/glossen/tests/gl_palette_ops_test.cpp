// What the attributes palette does to a document, through its procedures
// on real pages: the selection's attributes read (the plug-in's line and a
// host "Text" selection), a size applied to the middle of a run and the
// page written back (judged by pdftotext and pdftoppm), a caret that takes
// only margins, the alignment, a system font chosen and added to the
// document's list, and the two font lists as the font menu gets them.
#ifndef _WIN32

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "gl_editline.h"
#include "gl_fontlist.h"
#include "gl_geometry.h"
#include "gl_palette_ops.h"
#include "gl_test_docs.h"
#include "pd_docfont.h"
#include "pde_sysfont.h"
#include "pde_sysfont_plat.h"
#include "qs_test_pdf.h"
#include "qv_doc.h"
#include "qv_selection.h"

namespace gltest {
namespace {

int gMain = 0;

class PaletteOpsTest : public GlossenTest {
 protected:
  // The font lists read the document fonts, which the program's shell
  // registers.
  PaletteOpsTest() {
    windows = true;
    host.withMenus = true;
    PDDocFontsRegister();
  }
  ~PaletteOpsTest() override { PDDocFontsWithdraw(); }
  void SetUp() override {
    GlossenTest::SetUp();
    QS_NATIVE_ONLY("pages made by gs and LibreOffice");
    Files();
    ops = GlossenPaletteOps();
    ASSERT_NE(QVDocGetSelectionServerByType(EditLineSelectionType()), nullptr);
    faces = {Face("Helvetica", 1, 400), Face("Times New Roman", 2, 400)};
    PDESysPlatScript(faces.data(), (QSInt32)faces.size());
    gPCMainWindow = &gMain;
    PDESysFontListRebuild();
  }
  void TearDown() override {
    Close();
    gPCMainWindow = nullptr;
    PDESysFontListRebuild();
    PDESysPlatScript(nullptr, 0);
    EXPECT_EQ(EditLineBusyCount(), 0);
    GlossenTest::TearDown();
  }
  void Open(const std::string &file) {
    Close();
    QSPathName p = QSPathFromCString(file.c_str());
    view = QVDocOpenFromFile(p, nullptr, nullptr);
    QSFileSysReleasePath(nullptr, p);
    ASSERT_NE(view, nullptr) << file;
    page = PDDocAcquirePage(QVDocGetPDDoc(view), 0);
    content = PageContentGet(page, false);
    ASSERT_NE(content, nullptr);
  }
  void Close() {
    if (!view) return;
    QVDocClearSelection(view, 0);
    if (page) PDPageRelease(page);
    PDEResCacheDrop(PDDocGetLymDoc(QVDocGetPDDoc(view)));
    EXPECT_TRUE(QVDocClose(view, 1));
    view = nullptr;
    page = nullptr;
    content = nullptr;
  }
  PDEContainer LineOf(const std::string &text) {
    for (const LineSeen &l : LinesOf(content))
      if (l.text.compare(0, text.size(), text) == 0) return l.line;
    ADD_FAILURE() << "no line starts with " << text;
    return nullptr;
  }
  // The plug-in's selection of [start, end) of the line (a caret when
  // equal).
  void Select(PDEContainer line, QSInt32 start, QSInt32 end) {
    EditLine *r = EditLineNew(kEditLineOrdinary, page);
    ASSERT_NE(r, nullptr);
    r->line = line;
    r->rangeCount = 1;
    r->ranges[0] = {start, end};
    r->selCount = end - start;
    r->anchor = start;
    EditLineUpdateBox(r);
    ASSERT_TRUE(QVDocSetSelection(view, EditLineSelectionType(), r, 1));
  }
  // The host's "Text" selection of the words the rectangle meets.
  void SelectWords(const QSFixedRect &rect) {
    PDTextSelect select = PDDocCreateTextSelect(QVDocGetPDDoc(view), 0, &rect);
    ASSERT_NE(select, nullptr);
    if (!QVDocSetSelection(view, A("Text"), select, 1)) {
      PDTextSelectDestroy(select);
      FAIL() << "the host took no Text selection";
    }
  }
  EditLine *Shown() {
    return QVDocGetSelectionType(view) == EditLineSelectionType() ? static_cast<EditLine *>(QVDocGetSelection(view))
                                                                  : nullptr;
  }
  void SaveAs(const std::string &file) { SaveDoc(QVDocGetPDDoc(view), file); }
  // A one-page file over Helvetica (/F1) with this content and crop box.
  std::string Made(const std::string &name, const std::string &text) {
    return folder.Write(
        name, qstest::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]"
                                    " /CropBox [10 20 600 780] /Contents 4 0 R"
                                    " /Resources << /Font << /F1 5 0 R >> >> >>",
                                    qstest::StreamObject("", text),
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
                                    " /Encoding /WinAnsiEncoding >>"}));
  }
  static std::vector<std::string> Names(const PaletteFontEntry *e, QSInt32 n) {
    std::vector<std::string> out;
    for (QSInt32 i = 0; i < n; ++i) out.push_back(e[i].name);
    return out;
  }
  static QSInt32 IndexOf(const PaletteFontEntry *e, QSInt32 n, const std::string &name) {
    for (QSInt32 i = 0; i < n; ++i)
      if (name == e[i].name) return i;
    return -1;
  }

  const PaletteOps *ops = nullptr;
  QVDoc view = nullptr;
  PDPage page = nullptr;
  PDEContent content = nullptr;
  std::vector<PDESysScriptFace> faces;
  qstest::TempFolder folder{"glpaletteops"};
};

double Component(const PDEColorSpec &c, int i) { return D(c.value[i]); }

// The attributes of "words" in a line drawn 14 pt with 2 Tc, 3 Tw, red
// fill, blue stroke and render mode 2, read through the plug-in's line and
// through a host "Text" selection of the same word: every reference handed
// over is released by the test, and the fixture finds no object left.
TEST_F(PaletteOpsTest, TheAttributesOfASelectionAreRead) {
  const std::string file =
      Made("attrs.pdf", "BT /F1 14 Tf 2 Tc 3 Tw 1 0 0 rg 0 0 1 RG 2 Tr 1 0 0 1 72 500 Tm (Plain words here) Tj ET\n");
  for (bool host : {false, true}) {
    SCOPED_TRACE(host ? "host Text selection" : "the plug-in's line");
    ASSERT_NO_FATAL_FAILURE(Open(file));
    EXPECT_EQ(ops->Selection(view), kPaletteSelNone);
    PaletteAttrs a;
    EXPECT_FALSE(ops->GetAttrs(view, &a));
    if (host) {
      ASSERT_NO_FATAL_FAILURE(SelectWords({F(110), F(510), F(140), F(495)}));
      EXPECT_EQ(ops->Selection(view), kPaletteSelText);
    } else {
      ASSERT_NO_FATAL_FAILURE(Select(LineOf("Plain"), 6, 11));
      EXPECT_EQ(ops->Selection(view), kPaletteSelLine);
    }
    std::memset(&a, 0, sizeof a);
    ASSERT_TRUE(ops->GetAttrs(view, &a));
    EXPECT_STREQ(a.fontName, "Helvetica");
    EXPECT_EQ(a.textMatrix.d, F(14));
    EXPECT_EQ(a.textMatrix.a, F(14));
    EXPECT_EQ(a.baseline, F(500));
    EXPECT_EQ(a.textMatrix.v, F(500));
    // Per em.
    EXPECT_NEAR(D(a.charSpacing), 2.0 / 14, 0.0001);
    EXPECT_NEAR(D(a.wordSpacing), 3.0 / 14, 0.0001);
    EXPECT_EQ(a.renderMode, 2);
    EXPECT_EQ(a.justification, 1);
    EXPECT_EQ(a.crop.left, F(10));
    EXPECT_EQ(a.crop.bottom, F(20));
    EXPECT_EQ(a.crop.right, F(600));
    EXPECT_EQ(a.crop.top, F(780));
    EXPECT_NEAR(D(a.lineLeft), 72, 0.5);
    EXPECT_GT(D(a.lineRight), 150);
    ASSERT_NE(a.fill.space, nullptr);
    ASSERT_NE(a.stroke.space, nullptr);
    EXPECT_EQ(Component(a.fill, 0), 1);
    EXPECT_EQ(Component(a.fill, 2), 0);
    EXPECT_EQ(Component(a.stroke, 0), 0);
    EXPECT_EQ(Component(a.stroke, 2), 1);
    PDERelease(a.fill.space);
    PDERelease(a.stroke.space);
    // A line made from a host selection is let go again.
    EXPECT_EQ(EditLineBusyCount(), host ? 0 : 1);
    Close();
  }
}

// pdftotext -bbox's words of a file: text and box.
struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;
};

std::vector<Word> Words(const std::string &pdf) {
  std::vector<Word> out;
  const std::string html = qstest::CommandOutput("pdftotext -q -bbox " + qstest::ShellQuote(pdf) + " -");
  const std::regex word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (std::sregex_iterator i(html.begin(), html.end(), word), end; i != end; ++i)
    out.push_back({(*i)[5], std::stod((*i)[1]), std::stod((*i)[2]), std::stod((*i)[3]), std::stod((*i)[4])});
  return out;
}

const Word *Find(const std::vector<Word> &words, const std::string &text) {
  for (const Word &w : words)
    if (w.text == text) return &w;
  return nullptr;
}

struct SizeCase {
  const char *file;
  bool last;    // the page's last line, else its first
  bool oneRun;  // the range lies inside one run, which splits in three
  QSInt32 b, c;
  const char *before, *word, *after;  // the words around and the word sized
};

// Size 24 on a word in the middle of a 12 pt run (gs's page) and on a
// word LibreOffice wrote in several runs: the run splits in three, the new
// line becomes the selection,
// and the page written back and saved draws the word twice as tall, the
// words after it further right, and changes no pixel outside the line.
// The page is compared with itself written back without the change.
TEST_F(PaletteOpsTest, ASizeOnTheMiddleOfARunIsWrittenBack) {
  QS_REQUIRE_TOOL("pdftotext");
  QS_REQUIRE_TOOL("pdftoppm");
  const SizeCase cases[] = {{"gs.pdf", true, true, 5, 9, "Last", "line", "of"},
                            {"office.pdf", false, false, 2, 11, "A", "paragraph", "of"}};
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string plain = folder / (std::string("plain-") + c.file);
    const std::string sized = folder / (std::string("sized-") + c.file);
    QSFixedRect box = RectEmpty(), media;
    for (bool apply : {false, true}) {
      ASSERT_NO_FATAL_FAILURE(Open(Files() + "/" + c.file));
      const std::vector<LineSeen> lines = LinesOf(content);
      ASSERT_FALSE(lines.empty());
      PDEContainer line = c.last ? lines.back().line : lines[0].line;
      PDPageGetMediaBox(page, &media);
      if (apply) {
        PDEText t = LineGetText(line);
        const QSInt32 runs = PDETextGetNumRuns(t);
        if (c.oneRun) {
          ASSERT_EQ(PDETextGetRunForChar(t, c.b), PDETextGetRunForChar(t, c.c - 1));
        }
        LineGetBox(line, &box);
        ASSERT_NO_FATAL_FAILURE(Select(line, c.b, c.c));
        PaletteSetting s{};
        s.id = 1006;
        s.value = F(24);
        ASSERT_TRUE(ops->Apply(view, &s));
        EditLine *now = Shown();
        ASSERT_NE(now, nullptr) << "the new line is the selection";
        EXPECT_EQ(now->line, line);
        EXPECT_EQ(now->ranges[0].start, c.b);
        EXPECT_EQ(now->ranges[0].end, c.c);
        EXPECT_EQ(ops->Selection(view), kPaletteSelLine);
        if (c.oneRun) {
          EXPECT_EQ(PDETextGetNumRuns(t), runs + 2);
        }
        QSFixedMatrix m;
        PDETextGetMatrix(t, kPDETextChar, c.b, &m);
        EXPECT_EQ(m.d, F(24));
        PDETextGetMatrix(t, kPDETextChar, 0, &m);
        EXPECT_NE(m.d, F(24));
        QSFixedRect now_box;
        LineGetBox(line, &now_box);
        box = RectUnion(box, now_box);
      } else {
        ASSERT_TRUE(PageContentWriteBack(page));
      }
      SaveAs(apply ? sized : plain);
      Close();
    }
    const std::vector<Word> was = Words(plain), is = Words(sized);
    const Word *w0 = Find(was, c.word), *w1 = Find(is, c.word);
    const Word *b1 = Find(is, c.before), *a0 = Find(was, c.after), *a1 = Find(is, c.after);
    ASSERT_TRUE(w0 && w1 && b1 && a0 && a1) << "pdftotext lost a word";
    EXPECT_NEAR((w1->yMax - w1->yMin) / (b1->yMax - b1->yMin), 2, 0.2) << "the word is 24 pt among 12 pt words";
    EXPECT_NEAR((w1->yMax - w1->yMin) / (w0->yMax - w0->yMin), 2, 0.2);
    EXPECT_NEAR(w1->xMin, w0->xMin, 0.5);
    EXPECT_GT(a1->xMin - a0->xMin, (w0->xMax - w0->xMin) * 0.8) << "the words after move by the growth";
    const Gray g0 = DrawGray(plain), g1 = DrawGray(sized);
    ASSERT_FALSE(g0.px.empty());
    ASSERT_EQ(g0.w, g1.w);
    ASSERT_EQ(g0.h, g1.h);
    const int left = (int)(D(box.left) - D(media.left)) - 2, right = (int)(D(box.right) - D(media.left)) + 3;
    const int up = (int)(D(media.top) - D(box.top)) - 2, down = (int)(D(media.top) - D(box.bottom)) + 3;
    int inside = 0, outside = 0;
    for (int y = 0; y < g0.h; ++y)
      for (int x = 0; x < g0.w; ++x)
        if (g0.px[(size_t)y * g0.w + x] != g1.px[(size_t)y * g0.w + x])
          (x >= left && x <= right && y >= up && y <= down ? inside : outside)++;
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
  }
}

// A caret has no characters to set: a size gives no new line; margins
// move the line and become the selection.
TEST_F(PaletteOpsTest, ACaretTakesOnlyMargins) {
  ASSERT_NO_FATAL_FAILURE(Open(Files() + "/gs.pdf"));
  PDEContainer line = LineOf("Last line");
  ASSERT_NE(line, nullptr);
  ASSERT_NO_FATAL_FAILURE(Select(line, 3, 3));
  EXPECT_EQ(ops->Selection(view), kPaletteSelCaret);
  EditLine *caret = Shown();
  PDEText t = LineGetText(line);
  const QSInt32 runs = PDETextGetNumRuns(t);
  PaletteSetting s{};
  for (QSInt32 id : {1006, 1007, 1008, 1009, 1010, 1003}) {
    s.id = id;
    s.value = F(24);
    EXPECT_FALSE(ops->Apply(view, &s)) << id;
  }
  EXPECT_EQ(Shown(), caret);
  EXPECT_EQ(PDETextGetNumRuns(t), runs);
  QSFixedRect crop;
  PDPageGetCropBox(page, &crop);
  s.id = 1005;
  s.left = crop.left + F(100);
  s.right = crop.right - F(50);
  ASSERT_TRUE(ops->Apply(view, &s));
  EXPECT_NE(Shown(), nullptr);
  EXPECT_EQ(ops->Selection(view), kPaletteSelCaret);
  PaletteAttrs a;
  ASSERT_TRUE(ops->GetAttrs(view, &a));
  EXPECT_NEAR(D(a.lineLeft), D(crop.left) + 100, 0.01);
  PDERelease(a.fill.space);
  PDERelease(a.stroke.space);
}

// The alignment buttons: the plug-in's line gets the justification, the
// page is written back (a save keeps a change of alignment alone) and the
// line stays selected as it was; a host selection is left alone.
TEST_F(PaletteOpsTest, AlignmentSetsTheLinesJustification) {
  ASSERT_NO_FATAL_FAILURE(Open(Files() + "/gs.pdf"));
  PDEContainer line = LineOf("Last line");
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(LineGetJustification(line), kGLJustLeft);
  ASSERT_NO_FATAL_FAILURE(Select(line, 0, 4));
  for (QSInt32 kind : {kGLJustCentre, kGLJustRight, kGLJustFull, kGLJustLeft}) {
    PDDocClearFlags(QVDocGetPDDoc(view), (PDDocFlags)0x01);
    ops->SetAlignment(view, kind);
    EXPECT_EQ(LineGetJustification(line), kind);
    EXPECT_EQ(PDDocGetFlags(QVDocGetPDDoc(view)) & 0x01, 1) << "not written back";
    EditLine *now = Shown();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->line, line);
    EXPECT_EQ(now->ranges[0].start, 0);
    EXPECT_EQ(now->ranges[0].end, 4);
    PaletteAttrs a;
    ASSERT_TRUE(ops->GetAttrs(view, &a));
    EXPECT_EQ(a.justification, kind);
    PDERelease(a.fill.space);
    PDERelease(a.stroke.space);
  }
  ASSERT_NO_FATAL_FAILURE(SelectWords({F(70), F(565), F(110), F(545)}));
  ops->SetAlignment(view, kGLJustRight);
  EXPECT_EQ(LineGetJustification(line), kGLJustLeft);
  EXPECT_EQ(QVDocGetSelectionType(view), A("Text"));
}

// A system font chosen for the selection: the characters take it, the
// document's list gains it matched to its system entry (so that the menu
// is filled again), and the system entry now has a font object.
TEST_F(PaletteOpsTest, AChosenSystemFontJoinsTheDocumentsList) {
  ASSERT_NO_FATAL_FAILURE(Open(Files() + "/gs.pdf"));
  PDEContainer line = LineOf("Last line");
  ASSERT_NE(line, nullptr);
  ASSERT_NO_FATAL_FAILURE(Select(line, 5, 9));
  const PaletteFontEntry *docs = nullptr, *sys = nullptr;
  const QSInt32 had = ops->DocumentFonts(view, &docs);
  ASSERT_GT(had, 0);
  EXPECT_EQ(IndexOf(docs, had, "TimesNewRoman"), -1);
  const QSInt32 ns = ops->SystemFonts(&sys);
  const QSInt32 times = IndexOf(sys, ns, "TimesNewRoman");
  ASSERT_GE(times, 0);
  EXPECT_FALSE(sys[times].hasFont);
  ASSERT_TRUE(ops->SetFont(view, 0, times, 0));
  PaletteAttrs a;
  ASSERT_TRUE(ops->GetAttrs(view, &a));
  EXPECT_STREQ(a.fontName, "TimesNewRoman");
  PDERelease(a.fill.space);
  PDERelease(a.stroke.space);
  const QSInt32 has = ops->DocumentFonts(view, &docs);
  EXPECT_EQ(has, had + 1);
  const QSInt32 joined = IndexOf(docs, has, "TimesNewRoman");
  ASSERT_GE(joined, 0);
  EXPECT_EQ(docs[joined].match, times);
  EXPECT_EQ(docs[joined].flags, (QSUns32)kPaletteFontInstalled);
  ASSERT_EQ(ops->SystemFonts(&sys), ns);
  EXPECT_TRUE(sys[times].hasFont);
  // The text around keeps its font.
  PDEText t = LineGetText(line);
  EXPECT_NE(PDETextGetFont(t, kPDETextChar, 0), PDETextGetFont(t, kPDETextChar, 5));
  EXPECT_EQ(PDETextGetFont(t, kPDETextChar, 5), PDETextGetFont(t, kPDETextChar, 8));
}

// The menu's arrays over fonts.pdf: the document's fonts in sort order
// with their embedded, subset and installed bits and the index of their
// installed match; the system fonts; no list without a document. An
// embedded font unembedded on the way (asked for) loses its program;
// a subset is refused and nothing changes.
TEST_F(PaletteOpsTest, TheFontMenuArraysAndUnembedding) {
  ASSERT_NO_FATAL_FAILURE(Open(Files() + "/fonts.pdf"));
  const PaletteFontEntry *docs = nullptr, *sys = nullptr;
  EXPECT_EQ(ops->DocumentFonts(nullptr, &docs), -1);
  EXPECT_EQ(docs, nullptr);
  const QSInt32 ns = ops->SystemFonts(&sys);
  ASSERT_EQ(Names(sys, ns), (std::vector<std::string>{"Helvetica", "TimesNewRoman"}));
  for (QSInt32 i = 0; i < ns; ++i) {
    EXPECT_EQ(sys[i].flags, (QSUns32)kPaletteFontInstalled);
    EXPECT_EQ(sys[i].match, -1);
  }
  const QSInt32 n = ops->DocumentFonts(view, &docs);
  ASSERT_EQ(Names(docs, n),
            (std::vector<std::string>{"ABCDEF+Helvetica", "ABCdEF+Helvetica", "GHIJKL+Quaint", "Helvetica", "Quaint"}));
  const struct {
    QSUns32 flags;
    QSInt32 match;
  } want[] = {{0x7, 0}, {0x2, -1}, {0x6, -1}, {0x1, 0}, {0x2, -1}};
  for (QSInt32 i = 0; i < n; ++i) {
    EXPECT_EQ(docs[i].flags, want[i].flags) << docs[i].name;
    EXPECT_EQ(docs[i].match, want[i].match) << docs[i].name;
  }
  // The Quaint line selected; the subset is refused, the whole font
  // unembedded and set.
  PDEContainer quaint = nullptr;
  for (const LineSeen &l : LinesOf(content)) {
    PDEFontAttrs fa;
    PDEFontGetAttrs(PDETextGetFont(LineGetText(l.line), kPDETextChar, 0), &fa, sizeof fa);
    if (std::string(QSAtomGetString(fa.name)) == "Quaint") quaint = l.line;
  }
  ASSERT_NE(quaint, nullptr);
  ASSERT_NO_FATAL_FAILURE(Select(quaint, 0, 2));
  EditLine *before = Shown();
  EXPECT_FALSE(ops->SetFont(view, 1, 2, 1));
  EXPECT_EQ(Shown(), before);
  ASSERT_EQ(ops->DocumentFonts(view, &docs), n);
  EXPECT_EQ(docs[2].flags, 0x6u);
  ASSERT_TRUE(ops->SetFont(view, 1, 4, 1));
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(Shown()->line, quaint);
  ASSERT_EQ(ops->DocumentFonts(view, &docs), n);
  EXPECT_EQ(docs[4].flags, 0u) << "the program is gone";
}

// Reading a host text selection on a rotated page shows no attributes and
// leaves the page as it was: only the Text tool's work on a page turns it
// to rotation 0.
TEST_F(PaletteOpsTest, ReadingAHostSelectionLeavesARotatedPageAlone) {
  const std::string file = folder.Write(
      "rotated.pdf",
      qstest::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Contents 4 0 R"
                            " /Resources << /Font << /F1 5 0 R >> >> >>",
                            qstest::StreamObject("", "BT /F1 24 Tf 100 500 Td (Turned words) Tj ET"),
                            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  QSPathName p = QSPathFromCString(file.c_str());
  view = QVDocOpenFromFile(p, nullptr, nullptr);
  QSFileSysReleasePath(nullptr, p);
  ASSERT_NE(view, nullptr);
  PDDoc doc = QVDocGetPDDoc(view);
  ASSERT_NO_FATAL_FAILURE(SelectWords({F(90), F(530), F(300), F(490)}));
  PaletteAttrs a;
  EXPECT_FALSE(ops->GetAttrs(view, &a));
  PDPage turned = PDDocAcquirePage(doc, 0);
  EXPECT_EQ(PDPageGetRotate(turned), 90);
  PDPageRelease(turned);
  EXPECT_EQ(PDDocGetFlags(doc) & 0x01, 0) << "the document was changed";
}

}  // namespace
}  // namespace gltest

#endif
