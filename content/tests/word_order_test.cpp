// Reading order (lines, the join pass for letter-by-letter text, blocks and
// columns of composite-font pages, the word nearest a point) and the word
// and style accessors with the text utilities.
#include "word_test_util.h"

#include "pd_text_select.h"

namespace contenttest {
namespace {

// Checks how a PDWordFinder orders, joins, looks up and describes words, mostly with words placed
// in it by hand rather than read from a page. The usual path is Bare or Composite for a finder,
// Add for each word, PDWordFinderOrderWords to fill the reading order and columns, then Reading or
// a lookup call to compare. Composite first runs a real one-word page, so the finder carries
// composite-font state and a matching style. WordFonts::vertical is shared by the tests, so it is
// set after Composite and before ordering, and reset in TearDown. The last test needs no finder.
constexpr double kU = 65536.0;
// Scales to 16.16 fixed point, so 0.5 becomes 32768. The cast drops what is left below 1/65536, so
// expected values go through Fx too and match exactly.
QSFixed Fx(double v) { return (QSFixed)(v * kU); }

// A finder whose words a test lays out by hand.
class Crafted : public WordLists {
 protected:
  // The one style pushed here is entry 0, which Add uses by default, so a crafted word's
  // firstStyle always has a record behind it.
  PDWordFinder Bare() {
    PDWordFinder f = PDWordFinderCreate(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    finders_.push_back(f);
    f->styles.push_back(PDStyleRec{Fx(10), 0, {0, 0, 0, 0}, -1, 0});
    return f;
  }
  // Appends one word in content order; the box is given as left, bottom, right, top. The text must
  // not be empty when lastClass is set, and length is stored in an unsigned char, so it must stay
  // below 256 characters. The returned pointer survives later calls, because each store is its own
  // heap object and only the owning pointers move when the list grows.
  static PDWord Add(PDWordFinder f, const std::string &text, double l, double b, double r, double t,
                    QSUns16 lastClass = 0, QSUns16 style = 0) {
    auto s = std::make_unique<PDWordStore>();
    for (char c : text) s->chars.push_back(PDWordChar{PDClassLetter, (unsigned char)c, 0});
    if (lastClass) s->chars.back().charClass = lastClass;
    PDWordRec &w = s->word;
    w.left = Fx(l), w.bottom = Fx(b), w.right = Fx(r), w.top = Fx(t);
    // Taken only after the last push_back, since growing the vector would move the characters and
    // leave this pointer dangling.
    w.chars = s->chars.data();
    w.length = (unsigned char)text.size();
    w.listIndex = (QSUns16)f->words.size();
    // Leaves one unused offset between words, as a separator would: the letters w, o, r, d get 0,
    // 2, 4, 6 and a following word starts at 8.
    w.charOffset =
        f->words.empty() ? 0 : (QSUns16)(f->words.back()->word.charOffset + f->words.back()->word.length + 1);
    w.attributes = PDWordHasLetter;
    w.firstStyle = style;
    f->words.push_back(std::move(s));
    return &f->words.back()->word;
  }
  static std::vector<std::string> Reading(PDWordFinder f) {
    std::vector<std::string> out;
    for (PDWord w : f->readingOrder) out.push_back(PDWordText(w));
    return out;
  }
};

using Strings = std::vector<std::string>;

// Words are shown as right, left, low, top, so content order and reading order differ at both ends
// and a mix-up of the two lists can't pass.
TEST_F(WordLists, LinesReadTopToBottomAndLeftToRight) {
  // Shown bottom line first and right to left; "low" overlaps "top" by less
  // than a third of its height.
  PDDoc doc =
      Doc({"BT /F1 10 Tf 100 50 Td (right) Tj ET BT /F1 10 Tf 20 50 Td (left) Tj ET "
           "BT /F1 10 Tf 60 92 Td (low) Tj ET BT /F1 10 Tf 20 100 Td (top) Tj ET"});
  PDWordFinder f = Finder(doc, 0, PDWordFinderKeepContentOrder);
  PDWord first = nullptr, *order = nullptr, *content = nullptr;
  QSInt32 count = 0;
  PDWordFinderAcquireWordList(f, 0, &first, &order, &content, &count);
  ASSERT_EQ(count, 4);
  ASSERT_NE(order, nullptr);
  Strings reading, listed;
  for (QSInt32 i = 0; i < count; ++i) reading.push_back(PDWordText(order[i])), listed.push_back(PDWordText(content[i]));
  EXPECT_EQ(reading, (Strings{"top", "low", "left", "right"}));
  EXPECT_EQ(listed, (Strings{"right", "left", "low", "top"}));
  for (QSInt32 i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    // The entry is the address of a slot in the order array, not the word itself; the next call
    // turns that slot back into its position.
    EXPECT_EQ(PDWordFinderGetReadingOrderEntry(f, order[i]), &order[i]);
    EXPECT_EQ(PDWordFinderGetReadingOrderIndex(f, &order[i]), i);
    EXPECT_EQ(PDWordGetIndex(f, content[i]), i);
  }
  EXPECT_TRUE(f->columns.empty()) << "the line algorithm makes no columns";
  EXPECT_EQ(PDWordFinderGetReadingOrderEntry(f, nullptr), nullptr);
  EXPECT_EQ(Hex(Raised([&] { PDWordFinderGetReadingOrderIndex(f, nullptr); })), Hex(0x40000003));
  EXPECT_EQ(Hex(Raised([&] { PDWordGetIndex(nullptr, first); })), Hex(0x40000003));
  // Sorted copies are the caller's.
  PDWord *lines = PDWordFinderGetSortedWords(f, 2);
  EXPECT_EQ(PDWordText(lines[0]), "top");
  // The array belongs to the caller and has to be freed, while the words it points to still belong
  // to the finder.
  QSMemFree(lines);
  PDWord *copy = PDWordFinderGetSortedWords(f, 1);
  EXPECT_EQ(PDWordText(copy[0]), "right") << "other kinds copy the content order";
  QSMemFree(copy);
  // An offset inside the word is enough to find it, not just its first character.
  EXPECT_EQ(PDWordFinderFindWordAtCharOffset(f, first->charOffset + 1), first);
  EXPECT_EQ(PDWordFinderFindWordAtCharOffset(f, 10000), nullptr);
  PDWordFinderReleaseWordList(f, 0);
}

// Nine words go in and five come out: three joins make "word" and one joins the hyphenated halves.
// The neighbours "a" and "b" show that the other words on those two lines are left alone.
TEST_F(Crafted, TheJoinPassMakesWordsOfLettersAndJoinsHyphenatedWords) {
  PDWordFinder f = Bare();
  f->flags |= PDFinderRoff;
  // Letters with touching boxes, then a word apart.
  for (int i = 0; i < 4; ++i) Add(f, std::string(1, "word"[i]), 10 + 5 * i, 100, 15 + 5 * i, 110);
  // Starts at 40, ten units after the last letter's right edge at 30, whereas the letters share
  // their edges at 15, 20 and 25.
  Add(f, "next", 40, 100, 60, 110);
  // A word hyphenated at a line end, a line below.
  Add(f, "a", 0, 60, 5, 70);
  // Add puts these classes on the last character only, so the hyphen is known as a line-end hyphen
  // by its class, not just by its code.
  Add(f, "hyph-", 10, 60, 35, 70, PDClassPunct | PDClassHyphen | PDClassLineEndHyphen);
  Add(f, "enated", 0, 40, 30, 50);
  Add(f, "b", 40, 40, 45, 50);
  PDWordFinderOrderWords(f);
  EXPECT_EQ(Reading(f), (Strings{"word", "next", "a", "hyph-enated", "b"}));
  ASSERT_EQ(f->words.size(), 5u) << "joined-away words leave the list";
  for (size_t i = 0; i < f->words.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f->words[i]->word.listIndex, i) << "list indices stay dense";
    // readingIndex must be renumbered after the joins as well, so that it leads back to the same
    // word.
    EXPECT_EQ(f->readingOrder[f->words[i]->word.readingIndex], &f->words[i]->word);
  }
  PDWord word = f->readingOrder[0];
  // The joined box runs from the left edge of "w" to the right edge of "d", 10 to 30.
  EXPECT_EQ(word->left, Fx(10));
  EXPECT_EQ(word->right, Fx(30));
  PDWord hyphenated = f->readingOrder[3];
  EXPECT_EQ(hyphenated->attributes & (PDWordHasLineEndHyphen | PDWordEndsLine),
            PDWordHasLineEndHyphen | PDWordEndsLine);
  ASSERT_EQ(PDWordGetNumRects(hyphenated), 2) << "the two halves' rectangles";
  QSFixedRect second;
  ASSERT_TRUE(PDWordGetNthRect(hyphenated, 1, &second));
  // Rectangle 1 is the lower half, "enated", whose bottom was given as 40; the upper half's is 60.
  EXPECT_EQ(second.bottom, Fx(40));
  char trimmed[32];
  QSInt16 n = 0;
  PDWordGetTrimmedString(hyphenated, trimmed, sizeof trimmed, &n);
  EXPECT_STREQ(trimmed, "hyphenated") << "the line-end hyphen is left out";
}

// A composite-font page: blocks, their direction and their order. The style
// of the words is the one the page's composite font gave them.
class Blocks : public Crafted {
 protected:
  // Returns an emptied finder that has still been through a composite-font page, so type0Page is
  // set and style_ names that page's style. EXPECT is used because the ASSERT macros can't return
  // from a function with a result.
  PDWordFinder Composite() {
    pageFonts_ = "/J1 100 0 R";
    extra_ = {"<< /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding /90ms-RKSJ-H >>"};
    PDDoc doc = Doc({"BT /J1 10 Tf 20 100 Td <88a0> Tj ET"});
    PDWordFinder f = Finder(doc);
    PDWord first = nullptr;
    QSInt32 count = 0;
    PDWordFinderAcquireWordList(f, 0, &first, nullptr, nullptr, &count);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(f->type0Page);
    EXPECT_EQ(f->columns.size(), 0u) << "one word: no columns";
    // Read before the word list is released and cleared, while the word still exists.
    style_ = first ? first->firstStyle : 0;
    PDWordFinderReleaseWordList(f, 0);
    // Both lists are emptied together, since readingOrder holds bare pointers to words that the
    // first list owns.
    f->words.clear();
    f->readingOrder.clear();
    return f;
  }
  void TearDown() override {
    // The switch outlives the fixture, so a vertical test would otherwise change the tests that
    // run after it.
    WordFonts::vertical = 0;
    Crafted::TearDown();
  }
  QSUns16 style_ = 0;
};

TEST_F(Blocks, TwoColumnsGiveTwoRegionsLeftToRight) {
  PDWordFinder f = Composite();
  // A fatal failure inside a helper only leaves that helper, so the test has to check for it
  // before going on.
  ASSERT_FALSE(HasFatalFailure());
  // Rows shown across both columns.
  for (int row = 0; row < 3; ++row) {
    // Rows have bottoms 150, 135 and 120 and are 10 high, leaving gaps of 5 between them against
    // 90 between the columns (30 to 120).
    const double b = 150 - 15 * row;
    Add(f, "L" + std::to_string(row) + "a", 20, b, 25, b + 10, 0, style_);
    Add(f, "L" + std::to_string(row) + "b", 25, b, 30, b + 10, 0, style_);
    Add(f, "R" + std::to_string(row) + "a", 120, b, 125, b + 10, 0, style_);
    Add(f, "R" + std::to_string(row) + "b", 125, b, 130, b + 10, 0, style_);
  }
  PDWordFinderOrderWords(f);
  EXPECT_EQ(Reading(f), (Strings{"L0a", "L0b", "L1a", "L1b", "L2a", "L2b", "R0a", "R0b", "R1a", "R1b", "R2a", "R2b"}));
  ASSERT_EQ(f->columns.size(), 2u);
  EXPECT_EQ(f->columns[0].first, 0);
  // first and last are inclusive positions in the reading order: 0 to 5 on the left, with the
  // right column starting at 6.
  EXPECT_EQ(f->columns[0].last, 5);
  EXPECT_EQ(f->columns[0].left, Fx(20));
  EXPECT_EQ(f->columns[1].first, 6);
  EXPECT_EQ(f->columns[1].flags, 1);
  // Points: in a word, in a column's box off the words, beyond all columns.
  bool unused = false;
  QSBool inside = 0;
  // Row 1 spans 135 to 145 and R1a spans 120 to 125, so (122, 137) falls inside that word.
  PDWord *hit = PDWordFinderFindWordNearPoint(f, Fx(122), Fx(137), &inside, 1);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(PDWordText(*hit), "R1a");
  EXPECT_TRUE(inside);
  hit = PDWordFinderFindWordNearPoint(f, Fx(10), Fx(180), &inside, 1);
  ASSERT_NE(hit, nullptr) << "above and left of everything: the first column's first word";
  EXPECT_EQ(PDWordText(*hit), "L0a");
  EXPECT_FALSE(inside);
  (void)unused;
}

TEST_F(Blocks, VerticalTextReadsColumnsRightToLeft) {
  PDWordFinder f = Composite();
  ASSERT_FALSE(HasFatalFailure());
  // Set after Composite, so the setup page is still read as horizontal, and before the ordering
  // call that depends on it.
  WordFonts::vertical = 1;
  // Two vertical columns, each word below the one before.
  Add(f, "B1", 100, 140, 110, 150, 0, style_);
  Add(f, "A1", 150, 140, 160, 150, 0, style_);
  Add(f, "B2", 100, 130, 110, 140, 0, style_);
  Add(f, "A2", 150, 130, 160, 140, 0, style_);
  PDWordFinderOrderWords(f);
  // The B column is added first but lies to the left (100 against 150), so the A column must come
  // out ahead of it.
  EXPECT_EQ(Reading(f), (Strings{"A1", "A2", "B1", "B2"}));
  ASSERT_EQ(f->columns.size(), 2u);
  EXPECT_EQ(f->columns[0].flags, 2);
  EXPECT_EQ(f->columns[0].left, Fx(150));
  // Add sets only PDWordHasLetter, so the vertical bit can only have come from the ordering.
  for (PDWord w : f->readingOrder) EXPECT_TRUE(w->attributes & PDWordVertical);
}

// Words a hair apart start blocks of their own that merge again; the merged
// block is sorted with the tolerance its order reads at 0, and the sorted
// copies of kinds 2 and 3 see the other tolerance only: two words whose
// edges lie closer than half the wide first word still sort apart.
TEST_F(Blocks, SortedWordsAfterMergedBlocksUseTheLastOrderingsTolerances) {
  struct Word {
    const char *text;
    double l, b, r, t;
  };
  struct Case {
    const char *name;
    QSInt16 vertical, kind;
    // q comes before p here but after it in the result, so an unsorted copy fails. Their left
    // edges are 2 apart in the first case, far less than half the wide word's width, which is 20.
    Word words[3];  // in content order: the wide word, then the last two swapped
    Strings sorted;
    // clang-format off
  } const cases[] = {
      {"a horizontal block, line order",
       0,
       2,
       {{"wide", 20, 100, 60, 110}, {"q", 62.5, 100, 64, 110}, {"p", 60.5, 100, 62, 110}},
       {"wide", "p", "q"}},
      {"a vertical block, column order",
       1,
       3,
       {{"tall", 100, 60, 110, 140}, {"q", 100, 57.4, 110, 58}, {"p", 100, 58.7, 110, 59.3}},
       {"tall", "p", "q"}},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PDWordFinder f = Composite();
    ASSERT_FALSE(HasFatalFailure());
    WordFonts::vertical = c.vertical;
    for (const Word &w : c.words) Add(f, w.text, w.l, w.b, w.r, w.t, 0, style_);
    PDWordFinderOrderWords(f);
    ASSERT_EQ(f->columns.size(), 1u) << "the three blocks merged into one";
    EXPECT_EQ(Reading(f), c.sorted);
    PDWord *sorted = PDWordFinderGetSortedWords(f, c.kind);
    ASSERT_NE(sorted, nullptr);
    Strings got;
    // The sorted copy carries no count of its own; it is as long as the finder's word list.
    for (size_t i = 0; i < f->words.size(); ++i) got.push_back(PDWordText(sorted[i]));
    QSMemFree(sorted);
    EXPECT_EQ(got, c.sorted);
  }
}

TEST_F(Crafted, TheNearestWordOfAPointWithoutColumns) {
  PDWordFinder f = Bare();
  Add(f, "one", 20, 100, 35, 110);
  Add(f, "two", 40, 100, 55, 110);
  Add(f, "three", 20, 80, 45, 90);
  Add(f, "four", 50, 80, 70, 90);
  PDWordFinderOrderWords(f);
  // The point (60, 95) lies above "four", which spans 50 to 70, yet the answer is "three", the
  // first word of the line below. A point under the last line finds nothing.
  struct Case {
    const char *name;
    double x, y;
    const char *word;  // null: none
    bool inside;
    // clang-format off
  } const cases[] = {
      {"in a word", 42, 105, "two", true},
      {"between two lines", 60, 95, "three", false},
      {"left of a line", 5, 85, "three", false},
      {"below everything", 30, 10, nullptr, false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as 1, so the cases that expect false pass only if the call writes the flag.
    QSBool inside = 1;
    PDWord *e = PDWordFinderFindWordNearPoint(f, Fx(c.x), Fx(c.y), &inside, 0);
    if (!c.word) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(PDWordText(*e), c.word);
    EXPECT_EQ(inside != 0, c.inside);
  }
}

TEST_F(Crafted, WordAccessorsCopyTrimAndDescribe) {
  PDWordFinder f = Bare();
  f->styles.push_back(PDStyleRec{Fx(12), 1, {Fx(1), 0, Fx(0.5), 0}, -1, 0});
  PDWord ten = Add(f, "abcdefghij", 0, 0, 50, 10);
  PDWord paren = Add(f, "(word)", 60, 0, 90, 10);
  // Add classed each character as a letter. Trimming goes by class, so the two parentheses need
  // their own.
  paren->chars[0].charClass = paren->chars[5].charClass = 0x8010;
  PDWord number = Add(f, "-12.5%", 0, 20, 30, 30);
  for (int i = 0; i < 6; ++i)
    number->chars[i].charClass = (QSUns16)(i == 0 ? 0x8030 : i == 3 ? 0xA410 : i == 5 ? 0x8010 : 0x8);
  // Replaces the letter attribute from Add, which would be wrong for a number.
  number->attributes = PDWordHasDigit | PDWordHasPunct;
  PDWord dots = Add(f, "...", 40, 20, 55, 30);
  for (int i = 0; i < 3; ++i) dots->chars[i].charClass = 0xA410;
  // Plain copies: no NUL without room.
  char buffer[16];
  std::memset(buffer, 'X', sizeof buffer);
  PDWordGetString(ten, buffer, 8);
  // Eight characters are copied and the ninth byte is still the fill, so no terminator was
  // written. The length is passed because the buffer can't be read as a C string.
  EXPECT_EQ(std::string(buffer, 9), "abcdefghX");
  EXPECT_EQ(Hex(Raised([&] { PDWordGetString(ten, nullptr, 8); })), Hex(0x40000003));
  // Here size includes the terminator: ten letters in 10 bytes keep nine, and the lost "j" counts
  // as left out. With 16 bytes nothing is lost. In the number only "%" goes; the leading minus and
  // the inner point stay.
  struct Trim {
    PDWord word;
    QSInt16 size;
    const char *text;
    bool leftOut;
    // clang-format off
  } const trims[] = {
      {ten, 10, "abcdefghi", true}, {paren, 16, "word", true}, {number, 16, "-12.5", true}, {dots, 16, "", true},
      {ten, 16, "abcdefghij", false},
  };
  // clang-format on
  for (const Trim &t : trims) {
    SCOPED_TRACE(t.text);
    QSInt16 n = -1;
    EXPECT_EQ(PDWordGetTrimmedString(t.word, buffer, t.size, &n) != 0, t.leftOut);
    EXPECT_STREQ(buffer, t.text);
    EXPECT_EQ(n, (QSInt16)std::strlen(t.text));
  }
  // Styles: the first style is the finder's scratch node, taken anew.
  ten->firstStyle = 1;
  PDStyle s0 = PDWordGetStyleAt(f, ten, 0);
  // The size must be read before the next PDWordGetStyleAt call, which overwrites the same node;
  // s0 and s1 are one pointer.
  EXPECT_EQ(PDStyleGetFontSize(s0), Fx(12));
  PDStyle s1 = PDWordGetStyleAt(f, paren, 0);
  EXPECT_EQ(s0, s1);
  EXPECT_EQ(PDStyleGetFontSize(s1), Fx(10)) << "now the second word's";
  PDColorValueRec colour{};
  PDStyleGetColor(PDWordGetStyleAt(f, ten, 0), &colour);
  EXPECT_EQ(colour.space, 1);
  EXPECT_EQ(colour.value[2], Fx(0.5));
  EXPECT_EQ(PDWordGetStyleAt(f, ten, 3), nullptr) << "no transition";
  EXPECT_EQ(Hex(Raised([&] { PDWordGetStyleAt(f, ten, -1); })), Hex(0x40000003));
  QSUns16 starts[4];
  EXPECT_EQ(PDWordGetStyleTransitions(ten, starts, 4), 1);
  // Outlines.
  EXPECT_EQ(PDWordGetNumQuads(ten), 1);
  QSFixedQuad q{};
  ASSERT_TRUE(PDWordGetQuad(ten, 0, &q));
  EXPECT_EQ(q.tl.h, 0);
  EXPECT_EQ(q.tl.v, Fx(10));
  EXPECT_EQ(q.tr.h, Fx(50));
  EXPECT_EQ(q.bl.v, 0);
  EXPECT_EQ(q.br.h, Fx(50));
  EXPECT_FALSE(PDWordGetQuad(ten, 1, &q));
  ten->attributes |= PDWordVertical;
  QSFixedRect line{};
  // With the vertical bit set the axes are exchanged: the word's top, 10, becomes the left and its
  // right edge, 50, becomes the top. Left is therefore greater than right.
  ASSERT_TRUE(PDWordGetNthLineRect(ten, 0, &line));
  EXPECT_EQ(line.left, Fx(10));
  EXPECT_EQ(line.top, Fx(50));
  EXPECT_EQ(line.right, 0);
  EXPECT_FALSE(PDWordGetNthLineRect(ten, -1, &line));
}

TEST(TextUtilities, TrimmingAndWordBreaksFollowTheClasses) {
  QSSupportStartup();
  // Trimming works on the ends only, so the inner comma and the inner ")" survive. A break goes in
  // after the comma of "a,b", but not inside a decimal number, before an existing space or at the
  // end of the text.
  struct Case {
    const char *source, *trimmed, *broken;
    // clang-format off
  } const cases[] = {
      {"  word,  ", "word", "  word,  "},
      {"a,b", "a,b", "a, b"},
      {"3.14", "3.14", "3.14"},
      {"(x) -5", "(x -5", "(x) -5"},
      {"end.", "end", "end."},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    char out[64];
    PDTextTrimPunctuation(nullptr, out, c.source);
    EXPECT_STREQ(out, c.trimmed);
    PDTextInsertWordBreaks(nullptr, out, c.source, sizeof out);
    EXPECT_STREQ(out, c.broken);
  }
  char small[4];
  EXPECT_EQ(PDTextInsertWordBreaks(nullptr, small, "a,b,c,d", sizeof small), 1);
  // Three characters and the terminator fill the four bytes; the call above returns 1 although the
  // text is cut short.
  EXPECT_STREQ(small, "a, ") << "bounded by the room";
  // Ligature tables from glyph-name text.
  static const char *const kNames[] = {"ae", "fi", "zz"};
  PDLigatureTable t = PDLigatureTableNew(kNames, 3, "200 /fi /fl\n230 ae");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 2) << "zz names no glyph";
  char expanded[16];
  // The bytes are the table's codes: 0xC8 is 200, for fi, and 0xE6 is 230, for ae. The x has no
  // entry and is copied as it is.
  PDTextExpandLigatures("\xC8x\xE6", expanded, sizeof expanded, t);
  EXPECT_STREQ(expanded, "fixae");
  PDTextExpandLigatures("\xC8\xC8\xC8", expanded, 4, t);
  // A second "fi" would need five bytes with the terminator, and a ligature is not split to fill
  // the room.
  EXPECT_STREQ(expanded, "fi") << "stops before the end";
  PDLigatureTableDestroy(t);
  QSSupportShutdown();
}

}  // namespace
}  // namespace contenttest
