// Text selections, text search, the RTF writer and converting a selection
// or a page through the registered copy formats.
#include "word_test_util.h"

#include <array>
#include <functional>

#include "pd_text_convert.h"
#include "qs_atom.h"
#include "qs_text.h"
#include "qs_time.h"
#include "word_select_priv.h"

namespace contenttest {
namespace {

constexpr double kU = 65536.0;
// QSFixed here is 16.16, so Fx(0.5) is 32768. The cast drops any remainder, which is why values
// compared exactly, such as 107.5, have to be multiples of 1/65536.
QSFixed Fx(double v) { return (QSFixed)(v * kU); }

using Ranges = std::vector<std::array<QSInt32, 4>>;

// Each row is {first, end, offset, endChars}, with end exclusive: {3, 6, 0, 0} stands for words 3,
// 4 and 5. A nonzero endChars adds that many characters of word end itself. Only the given node is
// read; nodes linked after it need a call of their own.
Ranges RangesOf(PDTextSelect s) {
  Ranges out;
  for (QSInt32 i = 0; i < PDTextSelectGetNumRanges(s); ++i) {
    PDTextSelectRange r{};
    PDTextSelectGetRange(s, i, &r);
    out.push_back({r.first, r.end, r.offset, r.endChars});
  }
  return out;
}

// The text of a selection as its proc receives it.
std::string TextOf(PDTextSelect s, int stopAfter = -1) {
  // Calls are counted from 1, so the default stopAfter of -1 is not reached and the whole
  // selection is collected.
  struct Seen {
    std::string text;
    int calls = 0, stopAfter;
  } seen{"", 0, stopAfter};
  PDTextSelectEnumText(
      s,
      [](void *data, PDFont, QSFixed, const PDColorValueRec *, const char *text, QSInt32 n) -> QSBool {
        auto *v = static_cast<Seen *>(data);
        // The text comes with a length, so it is appended by count and not as a terminated string.
        v->text.append(text, (size_t)n);
        // Only the call numbered stopAfter returns false. Later calls, such as those for a
        // following page, return true again.
        return ++v->calls != v->stopAfter;
      },
      &seen);
  return seen.text;
}

class Selections : public WordLists {
 protected:
  // Words w0..w8: w0-w2 on a line at 150, w3-w5 at 100, w6 w7 right of x
  // 100 and then w8 at the left, all at 50.
  PDDoc NinePages(int pages = 1) {
    // With the test metrics a letter is 5 wide at size 10 and a space 2.5, so w0 spans 20 to 30,
    // w1 32.5 to 42.5 and w2 45 to 55. The third Td moves 80 to the right, to x 100. w8 is shown
    // last and so is word 8 of the list, although it stands left of w6.
    const std::string page =
        "BT /F1 10 Tf 20 150 Td (w0 w1 w2) Tj 0 -50 Td (w3 w4 w5) Tj 80 -50 Td (w6 w7) Tj ET "
        "BT /F1 10 Tf 20 50 Td (w8) Tj ET";
    return Doc(std::vector<std::string>((size_t)pages, page));
  }
  PDTextSelect Rect(PDDoc doc, QSInt32 page, double l, double b, double r, double t) {
    // QSFixedRect is filled as left, top, right, bottom, while this helper takes left, bottom,
    // right, top, the order of a PDF rectangle. Mixing the two up swaps top and bottom.
    const QSFixedRect rect{Fx(l), Fx(t), Fx(r), Fx(b)};
    return PDDocCreateTextSelect(doc, page, &rect);
  }
  PDPage Page(PDDoc doc, QSInt32 n) {
    PDPage p = PDDocAcquirePage(doc, n);
    pages_.push_back(p);
    return p;
  }
};

TEST_F(Selections, RectanglesSelectWordsAsRangesOfListIndices) {
  PDDoc doc = NinePages();
  ASSERT_NE(PDDocGetWordFinder(doc, 0), nullptr) << "the document's cached finder";
  EXPECT_EQ(PDDocGetWordFinder(doc, 0), PDDocGetWordFinder(doc, 2));
  EXPECT_EQ(PDDocGetWordFinder(doc, 1), nullptr);
  PDTextSelect s = Rect(doc, 0, 15, 40, 60, 110);
  ASSERT_NE(s, nullptr);
  // The rectangle reaches the lines at 100 and 50 but ends at x 60. w6 and w7 start at 100 and
  // beyond, so they drop out and split the hit words into two ranges, 3 to 5 and 8 alone.
  EXPECT_EQ(RangesOf(s), (Ranges{{3, 6, 0, 0}, {8, 9, 0, 0}}));
  EXPECT_EQ(PDTextSelectGetPage(s), 0);
  QSFixedRect box{};
  PDTextSelectGetBoundingRect(s, &box);
  // The fake font box runs from -0.25 to 0.75 em. At size 10 the top is 100 + 7.5 from the upper
  // line, and the bottom is 50 - 2.5 from the lower one.
  EXPECT_EQ(box.left, Fx(20));
  EXPECT_EQ(box.top, Fx(107.5));
  EXPECT_EQ(box.bottom, Fx(47.5));
  // Outlines: one quadrilateral per word, with its page.
  std::vector<QSInt32> quadPages;
  PDTextSelectEnumQuads(
      s,
      [](void *data, QSInt32 page, QSFixedQuad) -> QSBool {
        static_cast<std::vector<QSInt32> *>(data)->push_back(page);
        return 1;
      },
      &quadPages);
  EXPECT_EQ(quadPages, (std::vector<QSInt32>{0, 0, 0, 0}));
  EXPECT_EQ(Hex(Raised([&] { PDTextSelectEnumQuads(s, nullptr, nullptr); })), Hex(0x40000003));
  QSInt32 selected = 0;
  // The mask has one byte for each word of the page's list, 1 where the word is selected. It
  // belongs to the caller until PDTextSelectFreeWordMask.
  unsigned char *mask = PDTextSelectGetWordMask(s, &selected);
  EXPECT_EQ(selected, 4);
  // The length 9 is given explicitly because both strings contain zero bytes and would otherwise
  // end at the first of them.
  EXPECT_EQ(std::string((char *)mask, 9), std::string("\0\0\0\1\1\1\0\0\1", 9));
  PDTextSelectFreeWordMask(mask);
  PDTextSelectDestroy(s);
  // The height does touch the line at 150, but its words end at x 55, far left of 150.
  EXPECT_EQ(Rect(doc, 0, 150, 150, 190, 190), nullptr) << "no word: no selection";
  EXPECT_EQ(Rect(doc, -1, 15, 40, 60, 110), nullptr);
  EXPECT_EQ(PDDocCreateTextSelect(doc, 0, nullptr), nullptr);
}

TEST_F(Selections, RangesResolveThePageEndAndHilitesFollowWordsAndCharacters) {
  PDDoc doc = NinePages();
  PDPage page = Page(doc, 0);
  // 0x7FFFFFFF as the end means up to the last word. Creating the selection replaces it by the
  // real count, so later readers of the stored range see 9.
  const PDTextSelectRange toEnd{2, 0x7FFFFFFF, 0, 0};
  PDTextSelect s = PDTextSelectCreateRanges(page, &toEnd, 1);
  EXPECT_EQ(RangesOf(s), (Ranges{{2, 9, 0, 0}})) << "the end resolved to the word count";
  EXPECT_EQ(s->ranges[0].end, 9) << "and stored";
  EXPECT_EQ(Hex(Raised([&] { PDTextSelectGetRange(s, 2, nullptr); })), Hex(0x40000003));
  PDTextSelectDestroy(s);
  EXPECT_EQ(PDTextSelectCreateRanges(page, &toEnd, 0), nullptr);
  // Word hilites: adjacent pairs merge, counts are clipped.
  const QSUns16 words[] = {1, 2, 3, 0, 7, 50};
  // The last argument counts pairs, not array elements. Each pair is a first word and a count: 7
  // with 50 would run to 57 and is cut at the nine words of the page, giving {7, 9}.
  s = PDTextSelectCreateWordHilite(page, words, 3);
  EXPECT_EQ(RangesOf(s), (Ranges{{1, 4, 0, 0}, {7, 9, 0, 0}}));
  PDTextSelectDestroy(s);
  // Character hilites: from the gap before w1 into the middle of w2.
  PDWordFinder f = PDDocGetWordFinder(doc, 0);
  PDWord first = nullptr;
  QSInt32 count = 0;
  // Words can be fetched by index only while the list is acquired, so the two offsets are copied
  // out before the release below.
  PDWordFinderAcquireWordList(f, 0, &first, nullptr, nullptr, &count);
  const QSUns16 w1 = PDWordGetCharOffset(PDWordFinderGetNthWord(f, 1)),
                w2 = PDWordGetCharOffset(PDWordFinderGetNthWord(f, 2));
  PDWordFinderReleaseWordList(f, 0);
  // A pair is a start and a length in characters. Were w1 at offset 3 and w2 at 6, it would be {2,
  // 5}: it starts in the gap at 2 and stops before 7, one character into w2.
  const QSUns16 chars[] = {(QSUns16)(w1 - 1), (QSUns16)(w2 + 1 - (w1 - 1))};
  s = PDTextSelectCreatePageHilite(page, chars, 1);
  EXPECT_EQ(RangesOf(s), (Ranges{{1, 2, 0, 1}})) << "w1 whole, one character of w2";
  // The range records one character of w2, yet the text proc still receives the whole word.
  EXPECT_EQ(TextOf(s), "w1 w2");
  PDTextSelectDestroy(s);
}

TEST_F(Selections, TextComesWithSpacesLineBreaksAndPageBreaks) {
  PDDoc doc = NinePages(2);
  PDPage p0 = Page(doc, 0), p1 = Page(doc, 1);
  // The second range takes the last word of the line at 150 and the first of the line at 100, so
  // its two words have a line break between them where the first range has a space.
  const PDTextSelectRange oneLine{0, 2, 0, 0}, twoLines{2, 4, 0, 0};
  PDTextSelect s = PDTextSelectCreateRanges(p0, &oneLine, 1);
  EXPECT_EQ(TextOf(s), "w0 w1");
  PDTextSelectDestroy(s);
  s = PDTextSelectCreateRanges(p0, &twoLines, 1);
  EXPECT_EQ(TextOf(s), "w2\r\nw3");
  // Two pages: a node each, CR LF between them.
  PDTextSelectAppend(s, PDTextSelectCreateRanges(p1, &oneLine, 1));
  EXPECT_EQ(TextOf(s), "w2\r\nw3\r\nw0 w1");
  // Stopping takes away w3 only. The first CR LF is the line break after w2, the second the page
  // break, and the proc is then called again for page 1.
  EXPECT_EQ(TextOf(s, 1), "w2\r\n\r\nw0 w1") << "a proc that stops on the first page still gets the next page";
  // A selection of a page already in the list merges into its node.
  PDTextSelect more = PDTextSelectCreateRanges(p1, &twoLines, 1);
  PDTextSelectAppend(s, more);
  PDTextSelect node = PDTextSelectFindPage(s, 1);
  ASSERT_NE(node, nullptr);
  // Merging puts the ranges one after the other in the same node. {0, 2} and {2, 4} touch but stay
  // separate, unlike adjacent pairs of a word hilite.
  EXPECT_EQ(RangesOf(node), (Ranges{{0, 2, 0, 0}, {2, 4, 0, 0}}));
  EXPECT_EQ(node->next, nullptr);
  PDTextSelectDestroy(s);
}

// Composite-font words of one line run together; words of other fonts on
// the same page keep their spaces.
TEST_F(Selections, CompositeFontWordsOfOneLineJoinWithoutSpaces) {
  // Both members are read when Doc builds the file, so they have to be set before it. The first
  // entry of extra_ becomes object 100, the one /J1 refers to.
  pageFonts_ = "/J1 100 0 R";
  extra_ = {"<< /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding /90ms-RKSJ-H >>"};
  PDDoc doc = Doc({"BT /J1 10 Tf 20 100 Td <88a089ff8a4a> Tj ET BT /F1 10 Tf 20 50 Td (a b) Tj ET"});
  PDWordFinder f = PDDocGetWordFinder(doc, 0);
  PDWord first = nullptr;
  QSInt32 count = 0;
  PDWordFinderAcquireWordList(f, 0, &first, nullptr, nullptr, &count);
  // The composite font's string gives three words, and a and b are the other two.
  ASSERT_EQ(count, 5);
  std::string ideographs;
  // The expected text is put together from the words of the list itself, so the check is about the
  // missing spaces and not about how the codes are converted.
  for (int i = 0; i < 3; ++i) ideographs += PDWordText(PDWordFinderGetNthWord(f, i));
  PDWordFinderReleaseWordList(f, 0);
  const PDTextSelectRange all{0, 0x7FFFFFFF, 0, 0};
  PDTextSelect s = PDTextSelectCreateRanges(Page(doc, 0), &all, 1);
  EXPECT_EQ(TextOf(s), ideographs + "\r\na b");
  PDTextSelectDestroy(s);
}

// Punctuation before a space, a space character or a gap (as groff and
// LibreOffice write their spaces), keeps the space in the copied text;
// punctuation inside a word stays joined.
TEST_F(Selections, PunctuationBeforeAGapKeepsTheSpace) {
  struct Case {
    const char *content, *text;
  };
  // A TJ number of -250 moves 2.5 to the right at size 10, exactly the width of a space in the
  // test metrics. In the second row the four codes of "PDF," take 20 and Td starts the next word
  // at 22.5, leaving the same gap of 2.5. Ts raises or lowers text without moving it sideways, so
  // a raised 2 touches its word, while the raised b after -500 stands 5 away and remains a word of
  // its own.
  const Case cases[] = {
      {"BT /F1 10 Tf 20 100 Td [(PDF,) -250 (using)] TJ ET", "PDF, using"},
      {"BT /F1 10 Tf 20 100 Td (PDF,) Tj 22.5 0 Td (using) Tj ET", "PDF, using"},
      {"BT /F1 10 Tf 20 100 Td [(formatter.) -500 (Indeed)] TJ ET", "formatter. Indeed"},
      {"BT /F1 10 Tf 20 100 Td (formatter. Indeed) Tj ET", "formatter. Indeed"},
      {"BT /F1 10 Tf 20 100 Td [(e.g.,) -250 (a)] TJ ET", "e.g., a"},
      {"BT /F1 10 Tf 20 100 Td (x,y) Tj ET", "x,y"},
      // Superscripts and subscripts join the word they touch.
      {"BT /F1 10 Tf 20 100 Td (mc) Tj 4 Ts (2) Tj 0 Ts [-250 (holds)] TJ ET", "mc2 holds"},
      {"BT /F1 10 Tf 20 100 Td (note) Tj 4 Ts (1) Tj 0 Ts (, then) Tj ET", "note1, then"},
      {"BT /F1 10 Tf 20 100 Td (H) Tj -2 Ts (2) Tj 0 Ts (O is) Tj ET", "H2O is"},
      {"BT /F1 10 Tf 20 100 Td (a) Tj 4 Ts [-500 (b)] TJ ET", "a b"},
      {"BT /F1 10 Tf 20 100 Td (mc) Tj 4 Ts (2) Tj 0 Ts ( holds) Tj ET", "mc2 holds"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    PDDoc doc = Doc({c.content});
    const PDTextSelectRange all{0, 0x7FFFFFFF, 0, 0};
    PDTextSelect s = PDTextSelectCreateRanges(Page(doc, 0), &all, 1);
    EXPECT_EQ(TextOf(s), c.text);
    PDTextSelectDestroy(s);
  }
}

TEST_F(Selections, SearchFindsWholeWordsPhrasesAndEveryHit) {
  PDDoc doc = Doc({"BT /F1 10 Tf 20 150 Td (alpha beta, gamma) Tj 0 -20 Td (alphabet beta.) Tj ET", "",
                   "BT /F1 10 Tf 20 150 Td (Beta) Tj ET"});
  // The search object keeps its place between calls: the same find repeated gives the next hit,
  // and PDTextSearchSetPage starts over. The list of page 0 is alpha, beta, gamma, alphabet, beta
  // as words 0 to 4.
  PDTextSearch search = PDTextSearchCreate(doc);
  ASSERT_NE(search, nullptr);
  auto find = [&](const char *text, QSUns32 flags) {
    return PDTextSearchFind(search, text, flags, 0, 0, nullptr, nullptr);
  };
  struct Case {
    const char *text;
    QSUns32 flags;
    Ranges first;  // the first selection's ranges; empty: none
    // Hits are those of page 0 alone. The Beta on page 2 is not counted, since find does not move
    // on to another page.
    int hits;
    // clang-format off
  } const cases[] = {
      {"beta", PDTextSearchWholeWords, {{1, 2, 0, 0}}, 2},
      {"alpha", PDTextSearchWholeWords, {{0, 1, 0, 0}}, 1},
      {"alpha", 0, {{0, 1, 0, 0}}, 2},
      {"beta gamma", 0, {{1, 3, 0, 0}}, 1},
      {"beta,", PDTextSearchWholeWords, {{1, 2, 0, 0}}, 1},
      {"BETA", PDTextSearchMatchCase, {}, 0},
      {"beta", PDTextSearchBackward, {{4, 5, 0, 0}}, 2},
      {"beta", PDTextSearchAllHits, {{1, 2, 0, 0}, {4, 5, 0, 0}}, 2},
      {"delta", 0, {}, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.flags));
    // Without this reset a case would carry on from where the previous one stopped.
    PDTextSearchSetPage(search, 0);
    PDTextSelect s = find(c.text, c.flags);
    // A search without a hit returns null, which is compared as an empty list.
    EXPECT_EQ(s ? RangesOf(s) : Ranges{}, c.first);
    PDTextSelectDestroy(s);
    int hits = s ? 1 : 0;
    // With PDTextSearchAllHits one selection already holds the ranges of both hits, so there is
    // nothing to step through and the number is taken from the search object instead.
    if (!(c.flags & PDTextSearchAllHits))
      while (PDTextSelect next = find(c.text, c.flags)) {
        ++hits;
        PDTextSelectDestroy(next);
      }
    if (c.flags & PDTextSearchAllHits) hits = (int)search->hits.size();
    EXPECT_EQ(hits, c.hits);
  }
  // Backward search starts at the last hit and steps back.
  PDTextSearchSetPage(search, 0);
  // The first call gives word 4, the second word 1. The third drops the whole-words flag but still
  // goes on from the same place, so it finds nothing before word 1.
  PDTextSelect last = find("beta", PDTextSearchBackward | PDTextSearchWholeWords);
  PDTextSelect before = find("beta", PDTextSearchBackward | PDTextSearchWholeWords);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(RangesOf(before), (Ranges{{1, 2, 0, 0}}));
  EXPECT_EQ(find("beta", PDTextSearchBackward), nullptr) << "past the first hit";
  PDTextSelectDestroy(last);
  PDTextSelectDestroy(before);
  // A page without text, another page, a cancelled scan.
  PDTextSearchSetPage(search, 1);
  EXPECT_EQ(find("beta", 0), nullptr);
  PDTextSearchSetPage(search, 2);
  EXPECT_EQ(PDTextSearchGetPage(search), 2);
  // The page shows "Beta"; without PDTextSearchMatchCase the lower-case text finds it.
  PDTextSelect other = find("beta", 0);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(PDTextSelectGetPage(other), 2);
  PDTextSelectDestroy(other);
  PDTextSearchSetPage(search, 0);
  // Each reading of this clock is 1000 later than the one before, so no interval the search
  // measures is short. The cancel proc answers 1, and the result is null although page 0 does
  // contain beta.
  QSMillisecondProc clock = QSSetMillisecondProc([]() -> QSUns32 {
    static QSUns32 t = 0;
    return t += 1000;
  });
  EXPECT_EQ(PDTextSearchFind(
                search, "beta", 0, 0, 0, [](void *) -> QSBool { return 1; }, nullptr),
            nullptr);
  // The clock is global to the process, so the previous one has to go back before anything else
  // reads it.
  QSSetMillisecondProc(clock);
  // Long search strings are prepared without limits of their own.
  PDTextSearchSetPage(search, 0);
  const std::string longText(5000, 'x');
  EXPECT_EQ(find(longText.c_str(), 0), nullptr);
  EXPECT_EQ(PDTextSearchGetDoc(search), doc);
  EXPECT_EQ(Hex(Raised([&] { PDTextSearchSetPage(nullptr, 0); })), Hex(0x40000003));
  // Reading the page of a null search gives -1, whereas setting it raises.
  EXPECT_EQ(PDTextSearchGetPage(nullptr), -1);
  PDTextSearchDestroy(search);
}

// ---- The RTF writer.

class Rtf : public ::testing::Test {
 protected:
  // These tests use no document. Fonts are bare records cast to PDFont, and only their index tells
  // the font proc below which one it has been given.
  void SetUp() override {
    QSSupportStartup();
    for (int i = 0; i < 3; ++i) {
      fonts_[i] = PDLeastFontRec{};
      fonts_[i].head.subtype = QSAtom_Type1;
      fonts_[i].index = (QSInt16)i;
    }
    procs_->begin(&w_, nullptr);
    // The character set and the font proc are filled in after begin and before the first run is
    // added.
    w_.charSet = "ansi";
    w_.fontProc = [](PDFont font, unsigned char *style, char *name, QSInt32 size) -> QSInt32 {
      const int i = font ? reinterpret_cast<PDLeastFontRec *>(font)->index : -1;
      if (style) *style = (unsigned char)(i == 1 ? 2 : 0);  // font 1 is bold
      // The third name holds a semicolon, braces and a control character, which would break the
      // font table if written as they are.
      const char *names[] = {"Helvetica", "Helvetica-Bold", "Odd;{Name}\x01"};
      // The name buffer may be null when only the style is wanted. A null font gets an empty name.
      if (name) return QSStrLCopy(name, i < 0 ? "" : names[i], size);
      return 0;
    };
  }
  void TearDown() override {
    // A test that added no runs may have no font list, so release depends on it.
    if (w_.fonts) procs_->release(&w_);
    QSSupportShutdown();
  }
  PDFont Font(int i) { return reinterpret_cast<PDFont>(&fonts_[i]); }
  void Run(int font, double size, const char *text, PDColorValueRec colour = {}) {
    ASSERT_EQ(procs_->addRun(&w_, Font(font), Fx(size), &colour, text, (QSInt32)std::strlen(text)), 1);
  }
  std::string Finish() {
    const QSInt32 n = procs_->finish(&w_);
    // The length returned by finish decides how much of the body is taken, not a terminator.
    return std::string(w_.body, (size_t)n);
  }

  const PDTextWriterProcs *procs_ = PDGetRtfWriterProcs();
  PDRtfWriter w_{};
  PDLeastFontRec fonts_[3];
};

TEST_F(Rtf, OneStyleIsWrittenAtTopLevel) {
  Run(0, 12, "Hello ");
  Run(0, 12, "{world}\\");
  Run(0, 12, "a\r\nb\r\n");
  // RTF counts sizes in half points, so 12 becomes \fs24. A table of a single font is filled up
  // with a second entry. The line break inside the run stays as it is, and the one at its end
  // becomes \par.
  EXPECT_EQ(Finish(),
            "{\\rtf1\\ansi {\\fonttbl\\f0\\fswiss Helvetica;\\f1 Bug Workaround;}\\pard\\f0\\fs24 "
            "Hello \\{world\\}\\\\a\r\nb\\par }");
}

TEST_F(Rtf, OtherStylesAreGroupsAndTheBaseStyleIsNeverWritten) {
  Run(0, 12, "plain ");
  Run(1, 12, "bold");
  Run(1, 12, " more");
  Run(0, 12, " back ");
  Run(0, 10, "small", PDColorValueRec{1, 0, {Fx(1), 0, Fx(0.5), 0}});
  // The colour table appears once a run has a colour, with black as entry 0. A component of 0.5 is
  // 127.5 of 255 and is written as 128. The two bold runs have the same style and share one group.
  EXPECT_EQ(Finish(),
            "{\\rtf1\\ansi {\\fonttbl\\f0\\fswiss Helvetica;\\f1\\fswiss Helvetica-Bold;}"
            "{\\colortbl\\red0\\green0\\blue0;\\red255\\green0\\blue128;}\\pard\\f0\\fs24\\cf0 "
            "plain {\\b\\f1 bold more} back {\\fs20\\cf1 small}}");
}

TEST_F(Rtf, ABoldBaseIsNotRepeatedAndFontNamesAreEscaped) {
  Run(1, 12, "bold ");
  Run(2, 12, "odd");
  Run(1, 12, " bold");
  // The base font is bold by its own name, so no \b is written. Special characters in a font name
  // become \' and two hex digits, a semicolon for instance \'3B.
  EXPECT_EQ(Finish(),
            "{\\rtf1\\ansi {\\fonttbl\\f0\\fswiss Helvetica-Bold;\\f1\\fswiss Odd\\'3B\\'7BName\\'7D\\'01;}"
            "\\pard\\f0\\fs24 bold {\\f1 odd} bold}");
}

TEST_F(Rtf, TheBodyGrowsForLongRunsAndBadRecordsRaise) {
  const std::string big(3000, '{');
  ASSERT_EQ(procs_->addRun(&w_, Font(2), Fx(9), nullptr, big.c_str(), (QSInt32)big.size()), 1);
  const std::string out = Finish();
  EXPECT_NE(out.find("\\{\\{"), std::string::npos);
  // The prefix "\pard\f0\fs18 " is 14 characters long, each of the 3000 braces takes two with its
  // backslash, and one closing brace ends the document.
  EXPECT_EQ(out.size(), out.find("\\pard\\f0\\fs18 ") + 14 + 6000 + 1);
  EXPECT_EQ(procs_->addRun(&w_, nullptr, 0, nullptr, "", 0), 1) << "an empty run";
  EXPECT_EQ(Hex(Raised([&] { procs_->addRun(nullptr, nullptr, 0, nullptr, "x", 1); })), Hex(0x40000003));
  EXPECT_EQ(Hex(Raised([&] { procs_->finish(nullptr); })), Hex(0x40000003));
  EXPECT_EQ(Hex(Raised([&] { procs_->begin(nullptr, nullptr); })), Hex(0x40000003));
}

// ---- Converting a selection or a page.

struct FakeViewer {
  // The callbacks are plain function pointers, so what they answer is kept in statics. These
  // outlive a test and are set again in the fixture's SetUp.
  static inline PDDoc doc = nullptr;
  static inline bool copyAllowed = true;
  static inline std::vector<std::string> calls;
  static inline PDTextCopyFormats formats{};
  static PDDoc QSCALL GetDoc(void *) { return doc; }
  // Only a question for mask 16 is granted, so a converter asking for another permission would be
  // refused.
  static QSBool QSCALL Allowed(void *, QSUns32 mask) { return mask == 16 && copyAllowed; }
  static const PDTextCopyFormats *QSCALL Formats() { return formats.count ? &formats : nullptr; }
  // The converter: the selection's text through the sink.
  static void QSCALL Convert(void *, QSInt32, PDTextSelect s, QSInt32 format, PDTextSinkProc sink, void *data) {
    calls.push_back(QSAtomGetString((QSAtom)format));
    const std::string text = TextOf(s);
    sink(format, text.data(), (QSInt32)text.size(), data);
  }
};

class Converting : public Selections {
 protected:
  void SetUp() override {
    Selections::SetUp();
    entries_[0] = {(QSInt32)QSAtomFromString("RTF"), FakeViewer::Convert};
    entries_[1] = {(QSInt32)QSAtomFromString("Text"), FakeViewer::Convert};
    // The order of the entries is the order in which "All" runs them: RTF, then Text.
    FakeViewer::formats = {2, entries_};
    FakeViewer::calls.clear();
    FakeViewer::copyAllowed = true;
    before_ = PDSetViewerTextProcs(&procs_);
  }
  void TearDown() override {
    PDSetViewerTextProcs(before_);
    Selections::TearDown();
  }
  static void QSCALL Sink(QSInt32, const void *data, QSInt32 n, void *out) {
    static_cast<std::string *>(out)->append(static_cast<const char *>(data), (size_t)n);
  }
  PDTextCopyFormat entries_[2];
  PDViewerTextProcs procs_{sizeof(PDViewerTextProcs), FakeViewer::GetDoc, FakeViewer::Allowed, FakeViewer::Formats};
  const PDViewerTextProcs *before_ = nullptr;
  // Only its address is used, as a viewer document that is not null. GetDoc ignores it and returns
  // FakeViewer::doc.
  int viewerDoc_ = 0;
};

TEST_F(Converting, APageWithoutSelectionIsConvertedWholeAndAllFansOut) {
  PDDoc doc = Doc({"BT /F1 10 Tf 20 150 Td (one two) Tj ET", "", "BT /F1 10 Tf 20 150 Td (three) Tj ET"});
  FakeViewer::doc = doc;
  std::string out;
  QVDocConvertTextSelection(&viewerDoc_, 2, nullptr, (QSInt32)QSAtomFromString("Text"), Sink, &out);
  EXPECT_EQ(out, "three");
  out.clear();
  QVDocConvertTextSelection(&viewerDoc_, 0, nullptr, (QSInt32)QSAtomFromString("All"), Sink, &out);
  // The first "Text" comes from the conversion of page 2 above; "All" added the other two.
  EXPECT_EQ(FakeViewer::calls, (std::vector<std::string>{"Text", "RTF", "Text"}));
  // Both converters write to the same sink, which appends, so the page's text is there twice with
  // nothing between.
  EXPECT_EQ(out, "one twoone two");
  struct Case {
    const char *name;
    // The lambdas run in the loop below and not while the table is built, so a change one of them
    // makes to FakeViewer holds for the cases after it.
    std::function<void()> call;
    QSErrorCode code;
    // clang-format off
  } const cases[] = {
      {"page without text", [&] { QVDocConvertTextSelection(&viewerDoc_, 1, nullptr, entries_[0].format, Sink, &out); },
       0x40060004},
      {"unknown format", [&] { QVDocConvertTextSelection(&viewerDoc_, 0, nullptr, (QSInt32)QSAtomFromString("Style"), Sink, &out); },
       0x40000003},
      {"no sink", [&] { QVDocConvertTextSelection(&viewerDoc_, 0, nullptr, entries_[0].format, nullptr, &out); },
       0x40000003},
      {"no viewer document", [&] { QVDocConvertTextSelection(nullptr, 0, nullptr, entries_[0].format, nullptr, &out); },
       0},
      {"no copy permission", [&] {
         // Copying stays forbidden for the next case too. That one still gets the error for
         // missing formats, so the formats are looked at before the permission.
         FakeViewer::copyAllowed = false;
         QVDocConvertTextSelection(&viewerDoc_, 0, nullptr, entries_[0].format, Sink, &out);
         // clang-format on
       },
       0x20030028},
      // clang-format off
      {"no formats", [&] {
         FakeViewer::formats.count = 0;
         QVDocConvertTextSelection(&viewerDoc_, 0, nullptr, entries_[0].format, Sink, &out);
       },
       0x40000001},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(Raised(c.call)), Hex(c.code));
  }
  // Nothing registered: no formats.
  PDSetViewerTextProcs(nullptr);
  EXPECT_EQ(Hex(Raised([&] { QVDocConvertTextSelection(&viewerDoc_, 0, nullptr, 0, Sink, &out); })), Hex(0x40000001));
}

}  // namespace
}  // namespace contenttest
