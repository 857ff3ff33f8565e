// Typing: key batches resolved, characters of real lines deleted, inserted
// and replaced, an emptied line that keeps its look, and an edit written
// back and saved, judged by pdftotext and pdftoppm.
#include <cstdio>
#include <cstdlib>

#include "gl_geometry.h"
#include "gl_test_docs.h"
#include "gl_typing.h"

namespace gltest {
namespace {

struct KeyCase {
  const char *keys;  // '<' Backspace, '>' Delete
  const char *inserted;
  QSInt32 before, after;
  bool firstBackspace, firstDelete;
};

TEST(KeyBufferResolveTest, BackspaceAndDeleteAreResolvedAgainstTheBatch) {
  const KeyCase cases[] = {
      {"ab<c", "ac", 0, 0, false, false}, {"<<x", "x", 2, 0, true, false},  {"x>", "x", 0, 1, false, false},
      {">", "", 0, 1, false, true},       {"<", "", 1, 0, true, false},     {"ab<<<", "", 1, 0, false, false},
      {"a>b", "ab", 0, 1, false, false},  {"a><", "", 0, 1, false, false},  {">>xy<", "x", 0, 2, false, true},
      {"", "", 0, 0, false, false},       {"<a<b", "b", 1, 0, true, false},
  };
  for (const KeyCase &c : cases) {
    SCOPED_TRACE(c.keys);
    std::string keys = c.keys;
    for (char &k : keys) k = k == '<' ? (char)kGLKeyBackspace : k == '>' ? (char)kGLKeyDelete : k;
    QSInt32 count = (QSInt32)keys.size(), before = -1, after = -1;
    bool bs = false, del = false;
    ASSERT_TRUE(KeyBufferResolve(reinterpret_cast<unsigned char *>(keys.data()), &count, &before, &after, &bs, &del));
    EXPECT_EQ(keys.substr(0, (size_t)count), c.inserted);
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(bs, c.firstBackspace);
    EXPECT_EQ(del, c.firstDelete);
  }
  QSInt32 count = -1;
  EXPECT_FALSE(KeyBufferResolve(nullptr, &count, nullptr, nullptr, nullptr, nullptr));
}

class TypingTest : public GlossenTest {
 protected:
  void SetUp() override {
    GlossenTest::SetUp();
    QS_NATIVE_ONLY("pages made by gs and LibreOffice");
    Files();
  }
  void TearDown() override {
    Close();
    GlossenTest::TearDown();
  }
  void Close() {
    if (page) PDPageRelease(page);
    if (doc) CloseDoc(doc);
    page = nullptr;
    doc = nullptr;
  }
  // The first line of the file's first page, or its last.
  PDEContainer Line(const std::string &file, bool last = false) {
    Close();
    doc = OpenDoc(Files() + "/" + file);
    EXPECT_NE(doc, nullptr);
    if (!doc) return nullptr;
    page = PDDocAcquirePage(doc, 0);
    PDEContent content = PageContentGet(page, false);
    EXPECT_NE(content, nullptr);
    if (!content || LinesOf(content).empty()) return nullptr;
    return last ? LinesOf(content).back().line : LinesOf(content)[0].line;
  }
  static double X(PDEText t, QSInt32 i) {
    QSFixedMatrix m;
    PDETextGetMatrix(t, kPDETextChar, i, &m);
    return D(m.h);
  }
  PDDoc doc = nullptr;
  PDPage page = nullptr;
};

// Lines as their producers wrote them. LibreOffice numbers
// the glyphs of its subset fonts from 1 in the order they are first used:
// text is typed there in those codes, found from the known start.
struct Page1 {
  const char *file, *start;
  bool last;
};
const Page1 kPages[] = {{"gs.pdf", "One two three", false},
                        {"office.pdf", "A paragraph of ", false},
                        {"gs.pdf", "Last line of the page", true}};

struct ReplaceCase {
  int page;
  QSInt32 b, c;
  const char *letters;
  const char *expected;  // the start of the line after the edit
};

// Deleting, inserting and replacing on the first line of gs and of
// LibreOffice: the text before stays, the new characters take the look of
// the text at the caret and start where it was, and the text after moves by
// the change of width (the lines are left-justified).
TEST_F(TypingTest, CharactersAreDeletedInsertedAndReplacedOnRealLines) {
  const ReplaceCase cases[] = {
      {0, 3, 7, "", "One three"},        {0, 4, 4, "one ", "One one two three"},
      {0, 0, 3, "Ten", "Ten two three"}, {0, 13, 13, "e", "One two threee"},
      {1, 2, 12, "", "A of "},           {1, 2, 2, "pop ", "A pop paragraph of "},
      {1, 2, 11, "harp", "A harp of "},
  };
  for (const ReplaceCase &c : cases) {
    const Page1 &p = kPages[c.page];
    SCOPED_TRACE(std::string(p.file) + ": " + c.expected);
    PDEContainer line = Line(p.file);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(LineGetJustification(line), kGLJustLeft);
    PDEText t = LineGetText(line);
    const std::string before = TextOf(t);
    ASSERT_EQ(Decode(before, p.start, before.substr(0, std::strlen(p.start))), p.start);
    const QSInt32 k = (QSInt32)before.size();
    const double at = c.b < k ? X(t, c.b) : X(t, k - 1) + Advances(t, k - 1, k);
    const double after = c.c < k ? X(t, c.c) : 0;
    const double removed = Advances(t, c.b, c.c);
    PDEFont font = PDETextGetFont(t, kPDETextChar, c.b > 0 ? c.b - 1 : 0);
    const std::string codes = Encode(before, p.start, c.letters);
    const QSInt32 n = (QSInt32)codes.size();
    QSFixedRect area = RectEmpty();
    ASSERT_TRUE(LineReplaceChars(line, c.b, c.c, n, reinterpret_cast<const unsigned char *>(codes.data()), nullptr,
                                 true, &area));
    const std::string now = TextOf(t);
    const size_t shown = std::strlen(c.expected);
    EXPECT_EQ(Decode(before, p.start, now.substr(0, shown)), c.expected);
    EXPECT_EQ(now.substr(shown), before.substr(before.size() - (now.size() - shown)));
    EXPECT_FALSE(RectIsEmpty(area));
    if (n > 0) {
      EXPECT_NEAR(X(t, c.b), at, 0.01);
      EXPECT_EQ(PDETextGetFont(t, kPDETextChar, c.b), font);
    }
    if (c.c < k) {
      EXPECT_NEAR(X(t, c.b + n), after + Advances(t, c.b, c.b + n) - removed, 0.01);
    }
  }
}

// Deleting the whole text keeps its look on the line; typing into the
// empty line takes that look, where the line began.
TEST_F(TypingTest, AnEmptiedLineKeepsItsLookForTheNextTyping) {
  PDEContainer line = Line("gs.pdf");
  ASSERT_NE(line, nullptr);
  PDEText t = LineGetText(line);
  const QSInt32 k = PDETextGetNumChars(t);
  PDEFont font = PDETextGetFont(t, kPDETextChar, 0);
  QSFixedMatrix m0;
  PDETextGetMatrix(t, kPDETextChar, 0, &m0);
  ASSERT_TRUE(LineReplaceChars(line, 0, k, 0, nullptr, nullptr, true, nullptr));
  EXPECT_EQ(PDETextGetNumChars(t), 0);
  const CharAttrs *kept = CharAttrsStored(line);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->font, font);
  // Typing that fails leaves the look kept.
  std::vector<HFTEntry> table(gGLWrite, gGLWrite + PageCraftWriteSlotCount + 1);
  table[PDETextAddSEL] = reinterpret_cast<HFTEntry>(
      +[](PDEText, QSUns32, QSInt32, const unsigned char *, QSInt32, PDEFont, const void *, QSInt32, const void *,
          QSInt32, const QSFixedMatrix *, const QSFixedMatrix *) { QSRaise(QSErrNoMemory); });
  HFT real = gGLWrite;
  gGLWrite = table.data();
  const QSErrorCode failed = Raised(
      [&] { LineReplaceChars(line, 0, 0, 2, reinterpret_cast<const unsigned char *>("Hi"), nullptr, true, nullptr); });
  gGLWrite = real;
  EXPECT_EQ(failed, QSErrNoMemory);
  ASSERT_NE(CharAttrsStored(line), nullptr);
  EXPECT_EQ(CharAttrsStored(line)->font, font);
  ASSERT_TRUE(LineReplaceChars(line, 0, 0, 2, reinterpret_cast<const unsigned char *>("Hi"), nullptr, true, nullptr));
  EXPECT_EQ(TextOf(t), "Hi");
  EXPECT_EQ(CharAttrsStored(line), nullptr);
  EXPECT_EQ(PDETextGetFont(t, kPDETextChar, 1), font);
  QSFixedMatrix m;
  PDETextGetMatrix(t, kPDETextChar, 0, &m);
  EXPECT_EQ(m.h, m0.h);
  EXPECT_EQ(m.v, m0.v);
  EXPECT_EQ(m.a, m0.a);
  EXPECT_EQ(m.d, m0.d);
  // Emptied again, then nothing kept: typing has no look to take.
  ASSERT_TRUE(LineReplaceChars(line, 0, 2, 0, nullptr, nullptr, false, nullptr));
  CharAttrsDropStored(line);
  EXPECT_FALSE(LineReplaceChars(line, 0, 0, 1, reinterpret_cast<const unsigned char *>("x"), nullptr, true, nullptr));
  EXPECT_FALSE(
      LineReplaceChars(nullptr, 0, 0, 1, reinterpret_cast<const unsigned char *>("x"), nullptr, true, nullptr));
}

// Typing into an emptied line puts the text where the line began, ended
// or had its middle, by the line's justification.
TEST_F(TypingTest, TypingIntoAnEmptiedLineFollowsItsJustification) {
  for (QSInt32 j : {kGLJustLeft, kGLJustRight, kGLJustCentre}) {
    SCOPED_TRACE(j);
    PDEContainer line = Line("gs.pdf", true);
    ASSERT_NE(line, nullptr);
    LineSetJustification(line, j);
    QSFixedRect was, now;
    LineGetQuadBox(line, &was);
    const QSInt32 k = PDETextGetNumChars(LineGetText(line));
    ASSERT_TRUE(LineReplaceChars(line, 0, k, 0, nullptr, nullptr, true, nullptr));
    ASSERT_TRUE(LineReplaceChars(line, 0, 0, 2, reinterpret_cast<const unsigned char *>("Hi"), nullptr, true, nullptr));
    LineGetQuadBox(line, &now);
    EXPECT_LT(D(now.right - now.left), D(was.right - was.left) / 4);
    const double at[] = {0, D(now.left) - D(was.left), D(now.right) - D(was.right),
                         (D(now.left) + D(now.right) - D(was.left) - D(was.right)) / 2};
    EXPECT_NEAR(at[j], 0, 0.01);
  }
}

// An edit written back and saved: pdftotext reads the new text, and the
// page drawn by pdftoppm differs from the original file's only inside the
// edited line's box.
TEST_F(TypingTest, AnEditWrittenBackAndSavedChangesOnlyItsLine) {
  QS_NATIVE_ONLY("pdftotext and pdftoppm");
  QS_REQUIRE_TOOL("pdftotext");
  QS_REQUIRE_TOOL("pdftoppm");
  const ReplaceCase cases[] = {{2, 5, 9, "tail", "Last tail of the page"}, {1, 2, 11, "harp", "A harp of"}};
  qstest::TempFolder out{"gltyping"};
  for (const ReplaceCase &c : cases) {
    const Page1 &p = kPages[c.page];
    SCOPED_TRACE(p.file);
    const std::string original =
        out.Write(std::string("original-") + p.file, qstest::ReadWholeFile(Files() + "/" + p.file));
    const std::string edited = out / (std::string("edited-") + p.file);
    QSFixedRect box = RectEmpty(), media;
    PDEContainer line = Line(p.file, p.last);
    ASSERT_NE(line, nullptr);
    LineGetBox(line, &box);
    const std::string codes = Encode(TextOf(LineGetText(line)), p.start, c.letters);
    ASSERT_TRUE(LineReplaceChars(line, c.b, c.c, (QSInt32)codes.size(),
                                 reinterpret_cast<const unsigned char *>(codes.data()), nullptr, true, nullptr));
    QSFixedRect now;
    LineGetBox(line, &now);
    box = RectUnion(box, now);
    ASSERT_TRUE(PageContentWriteBack(page));
    PDPageGetMediaBox(page, &media);
    SaveDoc(doc, edited);
    Close();
    const std::string text = qstest::CommandOutput("pdftotext -q " + qstest::ShellQuote(edited) + " -");
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    const Gray a = DrawGray(original), b = DrawGray(edited);
    ASSERT_FALSE(a.px.empty());
    ASSERT_EQ(a.w, b.w);
    ASSERT_EQ(a.h, b.h);
    // The line's box in pixels (72 dpi, y down from the top) and 2 pixels
    // more each way for anti-aliasing.
    const int left = (int)(D(box.left) - D(media.left)) - 2, right = (int)(D(box.right) - D(media.left)) + 3;
    const int up = (int)(D(media.top) - D(box.top)) - 2, down = (int)(D(media.top) - D(box.bottom)) + 3;
    int inside = 0, outside = 0;
    for (int y = 0; y < a.h; ++y) {
      for (int x = 0; x < a.w; ++x) {
        if (a.px[(size_t)y * a.w + x] == b.px[(size_t)y * a.w + x]) continue;
        (x >= left && x <= right && y >= up && y <= down ? inside : outside)++;
      }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
  }
}

}  // namespace
}  // namespace gltest
