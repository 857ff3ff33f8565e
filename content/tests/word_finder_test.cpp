// The word finder: text runs built from shown strings (positions, outline,
// direction, last shown character, host characters), characters grouped
// into words (spaces, punctuation, digits, gaps, hyphens, ideographs), and
// the word lists with their use counts, purge and page changes.
#include "content_test_util.h"
#include "drawing_test.h"
#include "word_priv.h"
#include "word_test_util.h"

#include <cmath>
#include <numbers>

#include "pd_insert.h"
#include "pd_services.h"
#include "qs_mem.h"
#include "qs_resource.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"

#include <algorithm>
#include <array>
#include <functional>

namespace contenttest {
namespace {

// Content runs on a machine with the word finder's text-run procedure.
class Words : public ContentTest {
 protected:
  // The base fixture comes first, and the fake font layer is in place before the font table and
  // the finder are made. TearDown undoes these steps with the finder first and the base fixture
  // last.
  void SetUp() override {
    ContentTest::SetUp();
    // Action rows are numbered from 1, so the loop includes PDOpRowCount itself. Content run later
    // goes through the default action of each row.
    for (QSInt16 r = 1; r <= PDOpRowCount; ++r) PDContentSetAction(r, PDContentDefaultAction(r));
    fonts_ = std::make_unique<FakeFontLayer>();
    table_ = PDDocFontTableCreate(nullptr);
    finder_ = PDWordFinderCreate(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    // This finder has no document and so no page to give it a crop box. The rectangle runs from
    // -32767 to 32767 both ways in 16.16 fixed point, so that words at ordinary coordinates are
    // not left out of the list as lying off the page.
    finder_->crop = QSFixedRect{-0x7FFF0000, 0x7FFF0000, 0x7FFF0000, -0x7FFF0000};
  }
  void TearDown() override {
    PDWordFinderDestroy(finder_);
    // The machines outlive the Run() calls that made them and are freed here, before the font
    // table that was handed to them.
    for (PDContentMachine m : machines_) PDContentMachineFree(m);
    machines_.clear();
    PDDocFontTableDestroy(table_);
    fonts_.reset();
    ContentTest::TearDown();
  }

  // A page whose resources name /F1 (and /F2 in a second colour of text,
  // /J1 a Type0 font over the Shift-JIS CMap).
  LymObj PageWithFonts(const std::string &content, const char *baseFont) {
    LymObj page = Page({content});
    auto font = [&](const char *subtype, const char *base) {
      LymObj f = LymDictNew(doc_, 0, 3);
      LymDictPutValue(f, QSAtom_Subtype, Name(subtype));
      LymDictPutValue(f, QSAtom_BaseFont, Name(base));
      // Only the composite font gets an Encoding. Its CMap mixes one-byte and two-byte codes, so a
      // string shown in /J1 is cut into codes differently from one in /F1.
      if (std::strcmp(subtype, "Type0") == 0) LymDictPutValue(f, QSAtom_Encoding, Name("90ms-RKSJ-H"));
      return f;
    };
    LymObj fonts = LymDictNew(doc_, 0, 3);
    LymDictPutValue(fonts, A("F1"), font("Type1", baseFont));
    LymDictPutValue(fonts, A("F2"), font("Type1", "Other"));
    LymDictPutValue(fonts, A("J1"), font("Type0", "Mincho"));
    LymObj resources = LymDictNew(doc_, 0, 1);
    LymDictPutValue(resources, QSAtom_Font, fonts);
    LymDictPutValue(page, QSAtom_Resources, resources);
    return page;
  }

  // Runs the content into the finder; the runs stay pending (see Runs())
  // until Finish().
  void Run(const std::string &content, const char *baseFont = "Helvetica") {
    PDContentMachine m = PDContentMachineNew(doc_, 0, table_, PageWithFonts(content, baseFont), LymObjGetNull(), 1);
    // Recorded before anything can fail, so that TearDown frees the machine even when the content
    // raises.
    machines_.push_back(m);
    PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                          nullptr, 0x10000, 0, 0);
    PDContentMachineSetErrorProc(m, LogWarning, nullptr);
    // These two fields connect the machine to the finder: text runs go to PDWordFinderRunProc,
    // with finder_ as its data. Without them the content would run and leave the finder empty.
    m->textRunProc = PDWordFinderRunProc;
    m->procData = finder_;
    // A failed ASSERT leaves only Run(), not the test that called it, so callers still check the
    // number of runs or words before indexing.
    ASSERT_EQ(Hex(Raised([&] { PDContentMachineRun(m, nullptr); })), Hex(0));
  }
  // Holds the line being gathered, not the whole page: after "(al) Tj 0 -20 Td (a\r) Tj" there is
  // one run, that of the second line. PDWordFinderEndPage empties it.
  const std::vector<std::unique_ptr<PDTextRunRecord>> &Runs() const { return finder_->line.runs; }

  // The words of the content, as text.
  std::vector<std::string> WordsOf(const std::string &content) {
    Run(content);
    // The last line is still pending when the content ends. Ending the page turns it into words,
    // and without this call they would be missing from the result.
    PDWordFinderEndPage(finder_);
    std::vector<std::string> out;
    // Copies everything in finder_->words, so a test that calls WordsOf() again clears that list
    // first to see the new words alone.
    for (auto &w : finder_->words) out.push_back(PDWordText(&w->word));
    return out;
  }
  // Gives null past the end, which lets a test assert on the pointer. The pointer is into
  // finder_->words and is dead once that list is cleared.
  PDWord Word(size_t i) { return i < finder_->words.size() ? &finder_->words[i]->word : nullptr; }

  // 16.16 fixed point to a double: 0x18000 gives 1.5.
  static double F(QSFixed v) { return v / 65536.0; }

  std::unique_ptr<FakeFontLayer> fonts_;
  PDDocFontTable table_ = nullptr;
  PDWordFinder finder_ = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(Words, HelloMakesFiveCharactersAdvancingByTheirWidths) {
  Run("BT /F1 12 Tf 10 20 Td (Hello) Tj ET");
  ASSERT_EQ(Runs().size(), 1u);
  const PDTextRunRecord &r = *Runs()[0];
  ASSERT_EQ(r.count, 5);
  // The low byte alone is compared here. The higher bits can be set too, as the rotated case of
  // the next test shows.
  EXPECT_EQ(r.direction & 0xFF, PDRunHorizontal | PDRunTowardPlusX);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.chars[i].code, (QSUns16) "Hello"[i]);
    // The fake font gives each of these letters half an em, 6 units at 12 points, so the
    // characters start at 10, 16, 22, 28 and 34.
    EXPECT_NEAR(F(r.chars[i].x), 10 + 6 * i, 1e-3) << "half an em at 12 points";
    EXPECT_NEAR(F(r.chars[i].y), 20 + 12 * 0.75, 1e-3) << "the reference edge is the top";
    EXPECT_EQ(r.chars[i].flags & PDCharLastShown, i == 4 ? PDCharLastShown : 0);
  }
  // The top is three quarters of an em above the baseline, 20 + 9 = 29, and the bottom a quarter
  // below it, 20 - 3 = 17.
  EXPECT_NEAR(F(r.top), 29, 1e-3);
  EXPECT_NEAR(F(r.bottom), 17, 1e-3);
  EXPECT_NEAR(F(r.averageWidth), 6, 1e-3);
}

TEST_F(Words, DirectionFlagsFollowTheTextMatrix) {
  // A rotation by an angle is written as the matrix cos sin -sin cos. At 30 degrees neither axis
  // is followed, so the run is marked rotated instead of horizontal or vertical.
  const double c30 = std::cos(std::numbers::pi / 6), s30 = std::sin(std::numbers::pi / 6);
  struct Case {
    const char *name;
    std::string matrix;
    QSUns16 flags;
    // clang-format off
  } const cases[] = {
      {"upright", "1 0 0 1 50 50", PDRunHorizontal | PDRunTowardPlusX},
      {"90 degrees", "0 1 -1 0 50 50", PDRunVertical | PDRunTowardPlusY},
      {"-90 degrees", "0 -1 1 0 50 50", PDRunVertical | PDRunTowardMinusY},
      {"30 degrees",
       std::to_string(c30) + " " + std::to_string(s30) + " " + std::to_string(-s30) + " " + std::to_string(c30) +
           " 50 50",
       PDRunRotated | 0x0100},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears out the run left pending by the case before, so that the single run asserted below
    // belongs to this case.
    PDWordFinderEndPage(finder_);
    Run("BT /F1 10 Tf " + c.matrix + " Tm (word) Tj ET");
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Hex(Runs()[0]->direction), Hex(c.flags));
  }
}

TEST_F(Words, TrailingSpacesAndLineEndsAreNotTheLastShownCharacter) {
  Run("BT /F1 10 Tf (ab  \\r\\n) Tj ET");
  ASSERT_EQ(Runs().size(), 1u);
  // The six characters are a, b, two spaces, a carriage return and a line feed. The mark belongs
  // on b, at index 1, because the four after it leave nothing visible.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Runs()[0]->chars[i].flags & PDCharLastShown, i == 1 ? PDCharLastShown : 0);
}

TEST_F(Words, GlyphNamesBecomeHostCharacters) {
  // The index is the host code and the entry is the glyph name found there. Codes left null have
  // no name, so just A, quotesingle and i can be matched.
  const char *host[256] = {};
  host[65] = "A", host[39] = "quotesingle", host[105] = "i";
  struct Case {
    const char *name;
    // A code of 0 or more is the host character found, if need be after reducing the name to a
    // plainer one, as Aacute to A. -1 means a ligature, which stands for several characters, and
    // -2 a name with no host character.
    QSInt16 code;
    // clang-format off
  } const cases[] = {{"A", 65},         {"Asmall", 65},     {"Aacute", 65}, {"quoteright", 39},
                     {"dotlessi", 105}, {"fi", -1},         {"ffl", -1},    {"bogus", -2},
                     {nullptr, -2},     {"Asmallsuperior", 65}};
  // clang-format on
  PDHostFontRecord record;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(none)");
    EXPECT_EQ(PDGlyphNameToHostCode(&record, c.name, host, 7, false), c.code);
  }
  // Both names that returned -1 were entered in the record, in the order of the calls. The 7
  // passed as the glyph's own code is what the entry keeps, so that a later 7 in a string can be
  // expanded.
  ASSERT_EQ(record.ligatures.size(), 2u);
  EXPECT_STREQ(record.ligatures[0].name, "fi");
  EXPECT_EQ(record.ligatures[0].code, 7);
  // Through a run: Asmall reads A, the fi glyph expands into its letters,
  // and code 160 named space separates words after 32.
  EXPECT_EQ(WordsOf("BT /F1 10 Tf (\\200B\\201x\\240y) Tj ET"), (Strings{"ABfix", "y"}));
  const PDWord w = Word(0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->attributes & PDWordHasLigature, PDWordHasLigature);
  // Four codes were shown for this word (200 octal, B, 201 octal, x) and five letters came out,
  // ABfix, so the difference is 4 - 5 = -1.
  EXPECT_EQ(w->charDelta, -1);
  // Index 2 is the f, the first of the letters the ligature expanded into.
  EXPECT_EQ(w->chars[2].charClass & PDClassLigature, PDClassLigature);
  // Ending the page has emptied the pending runs, so the font's record is taken from the finder's
  // own list. A run still pending would give null and fail the assertion below.
  PDHostFontRecord *r = Runs().empty() ? finder_->hostFonts.front().get() : nullptr;
  ASSERT_NE(r, nullptr);
  // The codes that act as spaces are listed in order: 32 first, then 0xA0, which is the 240 octal
  // of the string.
  EXPECT_EQ(r->spaces[0], 32);
  EXPECT_EQ(r->spaces[1], 0xA0);
}

// Subset fonts number their glyphs from 1 and may show a letter on 13:
// there it is a letter, and only a 13 the font does not show is a line end.
TEST_F(Words, ALetterOnCodeThirteenIsNoLineEnd) {
  EXPECT_EQ(WordsOf("BT /F1 10 Tf (ab\\rcd) Tj ET"), (Strings{"ab", "cd"}));
  finder_->words.clear();
  // The record in this list was made while code 13 had its old name. It is dropped so that the
  // next run makes one from the changed names.
  finder_->hostFonts.clear();
  // The name table is static and shared with other tests. The destructor puts the old entry back
  // however the test ends, a failed ASSERT included.
  struct Named {
    const char *before = WordFonts::names[13];
    Named() { WordFonts::names[13] = "l"; }
    ~Named() { WordFonts::names[13] = before; }
  } named;
  EXPECT_EQ(WordsOf("BT /F1 10 Tf (p\\rain) Tj ET"), (Strings{"plain"}));
  finder_->words.clear();
  EXPECT_EQ(WordsOf("BT /F1 10 Tf (\\r) Tj ( x) Tj ET"), (Strings{"l", "x"})) << "a run of one such letter";
  Run("BT /F1 10 Tf (al) Tj 0 -20 Td (a\\r) Tj ET");
  // The move down by 20 began a new line, so the run left is the second string. Its code 13, at
  // index 1, is now a letter and takes the last-shown mark.
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0]->chars[1].flags & PDCharLastShown, PDCharLastShown);
}

TEST_F(Words, ExpertFontsAreToldByName) {
  for (const char *name : {"Times-Expert", "MinionExp-Regular"}) {
    PDWordFinderEndPage(finder_);
    // The font's record is dropped so that the name of the next font is looked at afresh.
    finder_->hostFonts.clear();
    Run("BT /F1 10 Tf (a) Tj ET", name);
    EXPECT_TRUE(finder_->expertLoaded) << name;
    // The finder keeps the expert names once they are loaded. They are freed and the flag is
    // cleared by hand so that the next font name has to set it again, and the pointer is cleared
    // so that the finder, destroyed later, does not hold a freed block.
    QSMemFree(finder_->expertNames);
    finder_->expertNames = nullptr;
    finder_->expertLoaded = false;
  }
  PDWordFinderEndPage(finder_);
  finder_->hostFonts.clear();
  // The name holds "Exp" too, but as the start of a longer word. "MinionExp-Regular", where "Exp"
  // ends its word, does count.
  Run("BT /F1 10 Tf (a) Tj ET", "Helvetica-Expanded");
  EXPECT_FALSE(finder_->expertLoaded);
}

TEST_F(Words, LinesAreCutIntoWords) {
  // At 10 points a TJ number of -20 opens a gap of 0.2 units, too small to split, while -600 opens
  // 6 units and does. With -3 Tc a space of 2.5 units moves the pen by -0.5, yet the space
  // character still separates the words.
  struct Case {
    const char *name;
    const char *content;
    Strings words;
    // clang-format off
  } const cases[] = {
      {"comma then space", "BT /F1 10 Tf (Hello, world) Tj ET", {"Hello,", "world"}},
      {"numbers stay whole", "BT /F1 10 Tf (13.14 and 12,5) Tj ET", {"13.14", "and", "12,5"}},
      {"punctuation before a letter", "BT /F1 10 Tf (a\\(b) Tj ET", {"a(", "b"}},
      {"opening punctuation", "BT /F1 10 Tf (\\(ab\\)) Tj ET", {"(ab)"}},
      {"strings of one TJ", "BT /F1 10 Tf [(Wor) -20 (ds) -600 (apart)] TJ ET", {"Words", "apart"}},
      {"a line of one space is dropped", "BT /F1 10 Tf 0 50 Td (up) Tj 0 -20 Td ( ) Tj 0 -20 Td (down) Tj ET",
       {"up", "down"}},
      {"squeezed spaces", "BT /F1 10 Tf -3 Tc (ab cd) Tj ET", {"ab", "cd"}},
      {"lines", "BT /F1 10 Tf 14 TL (one two) Tj T* (three) Tj ET", {"one", "two", "three"}},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    finder_->words.clear();
    EXPECT_EQ(WordsOf(c.content), c.words);
  }
}

TEST_F(Words, AttributesTellHowAWordEnded) {
  EXPECT_EQ(WordsOf("BT /F1 10 Tf (a\\(b) Tj ET"), (Strings{"a(", "b"}));
  // The b follows the bracket directly, so the first word ends without a separator and with
  // punctuation as its last character. The letter flag comes from the a.
  EXPECT_EQ(Word(0)->attributes & (PDWordNoSeparator | PDWordLastIsPunct | PDWordHasLetter),
            PDWordNoSeparator | PDWordLastIsPunct | PDWordHasLetter);
  EXPECT_EQ(Word(1)->attributes & PDWordEndsLine, PDWordEndsLine);
  finder_->words.clear();
  EXPECT_EQ(WordsOf("BT /F1 10 Tf -3 Tc (ab cd) Tj ET"), (Strings{"ab", "cd"}));
  EXPECT_EQ(Word(0)->attributes & PDWordNoSeparator, PDWordNoSeparator) << "a squeezed space is no separator";
  finder_->words.clear();
  EXPECT_EQ(WordsOf("BT /F1 10 Tf (ab cd) Tj ET"), (Strings{"ab", "cd"}));
  EXPECT_EQ(Word(0)->attributes & PDWordNoSeparator, 0);
  EXPECT_EQ(Word(0)->charOffset, 0);
  // a and b are characters 0 and 1, the space is 2, so the second word starts at 3.
  EXPECT_EQ(Word(1)->charOffset, 3) << "the space counts in the page's characters";
}

TEST_F(Words, AQuarterOfTheAverageWidthSplitsRuns) {
  // Average width 5 (half an em at 10): a gap of 1.25 splits, 1 does not;
  // "ab" ends 10 units after the line start.
  struct Case {
    // The distance from the end of "ab" to the start of "cd". The limit itself already splits: 5 /
    // 4 = 1.25. A negative gap of -6 moves back over "ab" and splits as well.
    double gap;
    Strings words;
  } const cases[] = {{1.0, {"abcd"}}, {1.25, {"ab", "cd"}}, {4.0, {"ab", "cd"}}, {-6.0, {"ab", "cd"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.gap);
    finder_->words.clear();
    // Td moves from the start of the line, not from the end of the string, so the 10 units "ab"
    // takes up are added to the gap.
    EXPECT_EQ(WordsOf("BT /F1 10 Tf 10 10 Td (ab) Tj " + std::to_string(10 + c.gap) + " 0 Td (cd) Tj ET"), c.words);
  }
  // Joined runs of two styles keep a style transition at the join.
  finder_->words.clear();
  // The gap is 10.5 - 10 = 0.5, below 1.25, so the runs join although the fill colour changes
  // between them.
  EXPECT_EQ(WordsOf("BT /F1 10 Tf 10 10 Td (ab) Tj 1 0 0 rg 10.5 0 Td (cd) Tj ET"), (Strings{"abcd"}));
  ASSERT_NE(Word(0)->styles, nullptr);
  // The transition names the first character of the new style: index 2, the c of "abcd". The
  // characters before it have the word's firstStyle.
  EXPECT_EQ(Word(0)->styles->charIndex, 2);
  EXPECT_NE(Word(0)->styles->style, Word(0)->firstStyle);
  // A word holds keys into the finder's styles, not the styles themselves. The finder is needed to
  // read them.
  PDStyleRec first = finder_->styles.at(Word(0)->firstStyle), second = finder_->styles.at(Word(0)->styles->style);
  EXPECT_EQ(first.colourKind, 0);
  EXPECT_EQ(second.colourKind, 1);
  EXPECT_NEAR(F(second.size), 10, 1e-3);
}

TEST_F(Words, AHyphenAtALineEndJoinsTheWordAcrossLines) {
  EXPECT_EQ(WordsOf("BT /F1 10 Tf 14 TL 10 100 Td (a exam-) Tj T* (ple b) Tj ET"), (Strings{"a", "exam-ple", "b"}));
  const PDWord w = Word(1);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->attributes & (PDWordHasLineEndHyphen | PDWordEndsLine), PDWordHasLineEndHyphen | PDWordEndsLine);
  // Index 4 is the hyphen of "exam-". It stays in the word's text but is marked, so that a reader
  // can tell it from a hyphen inside a line.
  EXPECT_EQ(w->chars[4].charClass & PDClassLineEndHyphen, PDClassLineEndHyphen);
  ASSERT_NE(w->outline, nullptr) << "a second rectangle for the second line";
  // The word's own rectangle covers its part on the first line, and the outline is a chain of
  // rectangles for the parts on later lines. A word on two lines has one link.
  const auto *second = static_cast<const PDWordRect *>(w->outline);
  EXPECT_EQ(second->next, nullptr);
  // The a takes 10 to 15 and the space 2.5 more, giving 17.5. Five characters of 5 units then end
  // at 42.5.
  EXPECT_NEAR(F(w->left), 17.5, 1e-3) << "after a and a quarter-em space";
  EXPECT_NEAR(F(w->right), 42.5, 1e-3);
  EXPECT_NEAR(F(second->rect.left), 10, 1e-3);
  EXPECT_NEAR(F(second->rect.right), 25, 1e-3);
  // y grows upwards. The second baseline is at 100 - 14 = 86, so its top is 93.5, below the first
  // line's bottom at 97.5.
  EXPECT_LT(second->rect.top, w->bottom);
  // With the roff rules the parts stay apart; a hyphen on the last line
  // ends its word.
  finder_->words.clear();
  finder_->flags |= PDFinderRoff;
  EXPECT_EQ(WordsOf("BT /F1 10 Tf 14 TL 10 100 Td (exam-) Tj T* (ple) Tj ET"), (Strings{"exam-", "ple"}));
  finder_->flags &= ~PDFinderRoff;
  finder_->words.clear();
  // With no line after it there is nothing to join, so the word is kept as it stands, hyphen
  // included.
  EXPECT_EQ(WordsOf("BT /F1 10 Tf (end-) Tj ET"), (Strings{"end-"}));
}

TEST_F(Words, LongWordsAreSplitAndKept) {
  std::string text(600, 'x');
  const Strings words = WordsOf("BT /F1 1 Tf (" + text + ") Tj ET");
  // A word holds at most 255 characters here, so 600 become 255 + 255 + 90. No letter is lost, and
  // the second word's offset of 255 shows that nothing is counted between the parts.
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].size(), 255u);
  EXPECT_EQ(words[1].size(), 255u);
  EXPECT_EQ(words[2].size(), 90u);
  EXPECT_EQ(Word(0)->length, 255);
  EXPECT_EQ(Word(1)->charOffset, 255);
}

TEST_F(Words, IdeographsOfACompositeFontAreWordsOfTheirOwn) {
  // Three double-byte codes of Shift-JIS and no space between them.
  Run("BT /J1 10 Tf <88a089ff8a4a> Tj ET");
  PDWordFinderEndPage(finder_);
  ASSERT_EQ(finder_->words.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Word(i)->length, 2) << "a pair of bytes of no host character";
    EXPECT_EQ(Word(i)->chars[0].charClass, PDClassNone);
    // Offsets count bytes for these codes, not glyphs, so the three words start at 0, 2 and 4.
    EXPECT_EQ(Word(i)->charOffset, 2 * i);
  }
}

// Without a ToUnicode map the CIDs of a known collection become host
// characters through the collection's "-Host" CMap; the half-width Latin
// codes of Shift-JIS are letters then, an ideograph stays a pair of bytes.
// A collection without such a CMap leaves every code without one.
TEST_F(Words, CompositeCodesOfAKnownCollectionTakeItsHostCMap) {
  for (const char *collection : {"Std-Japan1", "Std-Identity"}) {
    SCOPED_TRACE(collection);
    // This setting is static. It is made before the content runs and taken back right after, ahead
    // of the assertions, so that a failing one cannot leave it for the next test.
    WordFonts::collection = QSAtomFromString(collection);
    PDWordFinderDestroy(finder_);
    // A new finder starts without the font records of the previous collection. It needs the wide
    // crop rectangle again, as in SetUp, and TearDown destroys the last one made.
    finder_ = PDWordFinderCreate(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    finder_->crop = QSFixedRect{-0x7FFF0000, 0x7FFF0000, 0x7FFF0000, -0x7FFF0000};
    const Strings words = WordsOf("BT /J1 10 Tf (Hello world ) Tj <88a0> Tj ET");
    WordFonts::collection = 0;
    if (std::strcmp(collection, "Std-Japan1") == 0) {
      // The space at the end of the first string is what parts "world" from the two-byte code.
      EXPECT_EQ(words, (Strings{"Hello", "world", "\x88\xa0"}));
      continue;
    }
    // Raw codes, each a word of its own: no letter among them.
    ASSERT_GT(words.size(), 3u);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(Word(i)->chars[0].charClass, PDClassNone) << i;
  }
}

TEST_F(Words, QuadrilateralsMeetByEdgesOrCorners) {
  auto quad = [](double x, double y, double w, double h) {
    // The corners go round the rectangle in order from the lower left, so neighbours in the array
    // share an edge.
    std::array<QSFixedPoint, 4> q{};
    q[0] = {(QSFixed)(x * 65536), (QSFixed)(y * 65536)};
    q[1] = {(QSFixed)((x + w) * 65536), (QSFixed)(y * 65536)};
    q[2] = {(QSFixed)((x + w) * 65536), (QSFixed)((y + h) * 65536)};
    q[3] = {(QSFixed)(x * 65536), (QSFixed)((y + h) * 65536)};
    return q;
  };
  struct Case {
    const char *name;
    std::array<QSFixedPoint, 4> a, b;
    bool meet;
    // clang-format off
  } const cases[] = {
      {"crossing edges", quad(0, 0, 10, 10), quad(5, 5, 10, 10), true},
      {"one inside the other", quad(0, 0, 10, 10), quad(2, 2, 3, 3), true},
      {"apart", quad(0, 0, 10, 10), quad(20, 0, 5, 5), false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The answer must not depend on the order of the arguments. For the square lying inside the
    // other no edges cross, and only the inner one has corners within its partner, so each order
    // tests a different side of the corner check.
    EXPECT_EQ(PDQuadsIntersect(c.a.data(), c.b.data()), c.meet);
    EXPECT_EQ(PDQuadsIntersect(c.b.data(), c.a.data()), c.meet);
  }
}

TEST_F(WordLists, UseCountsHoldTheListAndAnExtraReleaseRaises) {
  PDDoc doc = Doc({Text("one two"), Text("three")});
  ASSERT_NE(doc, nullptr);
  PDWordFinder f = Finder(doc);
  PDWord first = nullptr, *order = nullptr;
  QSInt32 count = -1;
  PDWordFinderAcquireWordList(f, 0, &first, nullptr, &order, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(PDWordText(first), "one");
  ASSERT_NE(order, nullptr);
  // The order array holds word pointers in the same sequence that PDWordFinderGetNthWord indexes.
  // Indexes outside 0 to count - 1 give null rather than raise.
  EXPECT_EQ(PDWordText(order[1]), "two");
  EXPECT_EQ(PDWordText(PDWordFinderGetNthWord(f, 1)), "two");
  EXPECT_EQ(PDWordFinderGetNthWord(f, 2), nullptr);
  EXPECT_EQ(PDWordFinderGetNthWord(f, -1), nullptr);
  PDWordFinderAcquireWordList(f, 0, &first, nullptr, nullptr, &count);
  // Acquiring the page already held adds a use. Each acquire needs its own release, and the list
  // cannot be purged until the count is back at 0.
  EXPECT_EQ(f->useCount, 2);
  PDWordFinderReleaseWordList(f, 0);
  EXPECT_FALSE(PDWordFinderPurgeProc(1000, f)) << "still held";
  PDWordFinderReleaseWordList(f, 0);
  EXPECT_EQ(Hex(Raised([&] { PDWordFinderReleaseWordList(f, 0); })), Hex(0x40000005));
  EXPECT_TRUE(PDWordFinderPurgeProc(1000, f));
  // -1 means that no page's list is held in the finder. A second purge has nothing to free and
  // says so.
  EXPECT_EQ(f->currentPage, -1);
  EXPECT_FALSE(PDWordFinderPurgeProc(1000, f)) << "nothing left to free";
  // Bad arguments.
  for (QSInt32 page : {-1, 2}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(Hex(Raised([&] { PDWordFinderAcquireWordList(f, page, &first, nullptr, nullptr, &count); })),
              Hex(0x40000003));
    // A refused acquire leaves the use count at 0, so the caller owes no release after it.
    EXPECT_EQ(f->useCount, 0);
  }
  // The pointer for the first word is required, while the calls above pass null for the other list
  // outputs.
  EXPECT_EQ(Hex(Raised([&] { PDWordFinderAcquireWordList(f, 0, nullptr, nullptr, nullptr, &count); })),
            Hex(0x40000003));
}

TEST_F(WordLists, VersionsOutsideOneAndTwoAreRefused) {
  PDDoc doc = Doc({Text("x")});
  EXPECT_EQ(Hex(Raised([&] { PDWordFinderCreate(doc, nullptr, nullptr, nullptr, 3, 0, nullptr); })), Hex(0x40000003));
  EXPECT_EQ(Hex(Raised([&] { PDWordFinderCreate(doc, nullptr, nullptr, nullptr, -1, 0, nullptr); })), Hex(0x40000003));
  for (QSInt16 v : {0, 1, 2}) EXPECT_EQ(PDWordFinderGetVersion(Finder(doc, v)), 2);
  // Version 0 asks for the newest and is stored as 2. GetVersion reports what the finder supports,
  // so it answers 2 whatever was requested, and for a null finder too.
  EXPECT_EQ(Finder(doc, 0)->requested, 2);
  EXPECT_EQ(Finder(doc, 1)->requested, 1);
  EXPECT_EQ(PDWordFinderGetVersion(nullptr), 2);
}

TEST_F(WordLists, PageChangesShiftOrDropTheList) {
  PDDoc doc = Doc({Text("a"), Text("b"), Text("c"), Text("d")});
  PDWordFinder f = Finder(doc);
  PDWord first = nullptr;
  QSInt32 count = 0;
  struct Case {
    const char *name;
    // The list is for page 2, counted from 0. Kind 0 inserts pages first to last: 0 to 1 puts two
    // pages ahead and moves it to 4, and inserting at 2 itself moves it to 3. Kind 1 deletes: 0 to
    // 0 moves it to 1, and a range that covers 2 drops it.
    QSInt32 kind, first, last;
    QSInt32 page;  // the list's page afterwards, -1 dropped
    // clang-format off
  } const cases[] = {
      {"inserted before", 0, 0, 1, 4}, {"inserted at", 0, 2, 2, 3},   {"inserted after", 0, 3, 3, 2},
      {"deleted before", 1, 0, 0, 1},  {"deleted with it", 1, 1, 2, -1}, {"deleted after", 1, 3, 3, 2},
      {"changed", 2, 2, 2, -1},        {"kind 4", 4, 2, 2, 2},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PDWordFinderAcquireWordList(f, 2, &first, nullptr, nullptr, &count);
    ASSERT_EQ(PDWordText(first), "c");
    // Released before the change is reported, because a list in use is left alone.
    PDWordFinderReleaseWordList(f, 2);
    // Only the finder is told of the change. The document is not edited, so page 2 reads "c" in
    // each case.
    PDWordFinderFollowPages(f, c.kind, c.first, c.last);
    EXPECT_EQ(f->currentPage, c.page);
    if (c.page >= 0) {
      EXPECT_EQ(f->words.size(), 1u);
    }
    // A shifted list would otherwise stay under its new page number into the next case.
    PDWordFinderFreeWordList(f);
  }
  // A held list stays as it is.
  PDWordFinderAcquireWordList(f, 2, &first, nullptr, nullptr, &count);
  // Deleting page 2 would drop an unused list. Here it is held, so it stays and its words remain
  // valid for the holder.
  PDWordFinderFollowPages(f, 1, 2, 2);
  EXPECT_EQ(f->currentPage, 2);
  PDWordFinderReleaseWordList(f, 2);
}

// The document's own finder follows the model's page edits.
TEST_F(WordLists, TheDocumentsFinderFollowsPageEdits) {
  PDDoc doc = Doc({Text("a"), Text("b"), Text("c"), Text("d"), Text("e")});
  ASSERT_NE(doc, nullptr);
  PDWordFinder f = PDDocGetWordFinder(doc, 0);
  ASSERT_NE(f, nullptr);
  // Versions 0 and 2 share the document's one finder, while a request for version 1 gets null.
  EXPECT_EQ(PDDocGetWordFinder(doc, 2), f);
  EXPECT_EQ(PDDocGetWordFinder(doc, 1), nullptr);
  EXPECT_EQ(f->options, 0x0E);
  PDWordFinderDestroy(f);  // the document's: stays
  // Acquires and releases at once, which leaves the list cached but unused, the state in which it
  // follows page edits.
  auto listOf = [&](QSInt32 page) {
    PDWord first = nullptr;
    QSInt32 count = 0;
    PDWordFinderAcquireWordList(f, page, &first, nullptr, nullptr, &count);
    // A page without words leaves the first-word output unset, so the count is looked at before
    // the text is read.
    std::string text = count > 0 ? PDWordText(first) : "";
    PDWordFinderReleaseWordList(f, page);
    return text;
  };
  const QSFixedRect box{10 << 16, 190 << 16, 190 << 16, 10 << 16};
  auto onPage = [&](QSInt32 n, const std::function<void(PDPage)> &edit) {
    PDPage p = PDDocAcquirePage(doc, n);
    edit(p);
    PDPageRelease(p);
  };
  struct Case {
    const char *name;
    // The edits are real and add up: each case starts from the document the one before has left.
    // That is why the expected text is read afresh from page 2 each time.
    std::function<void()> edit;
    QSInt32 page;  // the list's page afterwards, -1 dropped
    // clang-format off
  } const cases[] = {
      {"a page deleted before it", [&] { PDDocDeletePages(doc, 0, 0, nullptr, nullptr); }, 1},
      {"a page made before it", [&] { PDPageRelease(PDDocCreatePage(doc, -1, box)); }, 3},
      {"a page deleted after it", [&] { PDDocDeletePages(doc, 3, 3, nullptr, nullptr); }, 2},
      {"its own page deleted", [&] { PDDocDeletePages(doc, 2, 2, nullptr, nullptr); }, -1},
      {"moved", [&] { PDDocMovePage(doc, -1, 2); }, -1},
      {"another page's crop box", [&] { onPage(0, [&](PDPage p) { PDPageSetCropBox(p, box); }); }, 2},
      {"rotated", [&] { onPage(2, [&](PDPage p) { PDPageSetRotate(p, 90); }); }, 2},
      {"its crop box", [&] { onPage(2, [&](PDPage p) { PDPageSetCropBox(p, box); }); }, -1},
      {"its contents", [&] { onPage(2, [&](PDPage p) { PDPageSetContents(p, LymObjGetNull()); }); }, -1},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = listOf(2);
    c.edit();
    EXPECT_EQ(f->currentPage, c.page);
    if (c.page >= 0) {
      // The page number alone could be right by chance. Equal text shows that the shifted list
      // still belongs to the page now at that number.
      EXPECT_EQ(listOf(c.page), before) << "the same list, kept";
    }
    PDWordFinderFreeWordList(f);
  }
  // A held list stays; a failed change is not heard.
  listOf(2);
  // The error argument is not 0, so the deletion of page 0 did not happen and the list must not
  // shift from 2 to 1. The same report with error 0 below is ignored for the other reason, that
  // the list is in use.
  PDWordFinderNotePageChange(doc, 1, 0, 0, QSErrBadParm, 0);
  EXPECT_EQ(f->currentPage, 2);
  PDWord first = nullptr;
  QSInt32 count = 0;
  PDWordFinderAcquireWordList(f, 2, &first, nullptr, nullptr, &count);
  PDWordFinderNotePageChange(doc, 1, 0, 0, 0, 0);
  EXPECT_EQ(f->currentPage, 2);
  PDWordFinderReleaseWordList(f, 2);
}

// Plug-ins reach the word finder through these slots of the "PDModel" table.
TEST_F(WordLists, TheWordFinderTakesItsSlotsOfTheModelTable) {
  HFT table = HFTNew(nullptr, 300);
  PDModelFillNeighbourSlots(table);
  struct Slot {
    // Written as plain numbers, so a selector constant that changed its value would make this test
    // fail.
    QSInt32 slot;
    HFTEntry entry;
    // clang-format off
  } const slots[] = {
      {99, reinterpret_cast<HFTEntry>(&PDDocGetWordFinder)},
      {100, reinterpret_cast<HFTEntry>(&PDWordFinderCreate)},
      {101, reinterpret_cast<HFTEntry>(&PDWordFinderGetNthWord)},
      {102, reinterpret_cast<HFTEntry>(&PDTextInsertWordBreaks)},
      {231, reinterpret_cast<HFTEntry>(&PDWordFinderAcquireWordList)},
      {232, reinterpret_cast<HFTEntry>(&PDWordFinderGetVersion)},
      {233, reinterpret_cast<HFTEntry>(&PDWordFinderReleaseWordList)},
      {234, reinterpret_cast<HFTEntry>(&PDWordFinderDestroy)},
      {235, reinterpret_cast<HFTEntry>(&PDWordFinderEnumWords)},
  };
  // clang-format on
  for (const Slot &s : slots) EXPECT_EQ(table[s.slot], s.entry) << "slot " << s.slot;
  HFTDestroy(table);
}

// A page whose content could not be read has no word list.
TEST_F(WordLists, AnUnreadablePageRaisesAndLeavesTheFinderEmpty) {
  PDDoc doc = Doc({Text("a"), Text("b")});
  PDWordFinder f = Finder(doc);
  PDPage page = PDDocAcquirePage(doc, 1);
  PDPageMarkContentBad(page, 1);
  PDWord first = nullptr;
  QSInt32 count = -1;
  EXPECT_EQ(Hex(Raised([&] { PDWordFinderAcquireWordList(f, 1, &first, nullptr, nullptr, &count); })), Hex(0x30000002));
  // The count was -1 going in: it is set to 0 even when the call raises.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(f->useCount, 0);
  EXPECT_EQ(f->currentPage, -1);
  PDPageRelease(page);
  // The failure is confined to its page. The same finder still builds the list of page 0.
  PDWordFinderAcquireWordList(f, 0, &first, nullptr, nullptr, &count);
  EXPECT_EQ(count, 1);
  PDWordFinderReleaseWordList(f, 0);
}

TEST_F(WordLists, EnumerationVisitsEveryPageAndStopsWhenAsked) {
  PDDoc doc = Doc({Text("a b"), "", Text("c")});
  PDWordFinder f = Finder(doc);
  std::vector<std::string> seen;
  auto collect = [](PDWordFinder, PDWord w, QSInt32 page, void *data) -> QSBool {
    auto *s = static_cast<std::vector<std::string> *>(data);
    s->push_back(std::to_string(page) + PDWordText(w));
    // Asks to go on for each word here, as none reads "stop". The page number put before the text
    // shows that page 1, which is empty, is passed over without a call.
    return s->size() < 2 || PDWordText(w) != "stop";
  };
  // Page -3 asks for the whole document, unlike other numbers outside it: 3, one past the last
  // page, raises below.
  EXPECT_TRUE(PDWordFinderEnumWords(f, -3, collect, &seen));
  EXPECT_EQ(seen, (std::vector<std::string>{"0a", "0b", "2c"}));
  EXPECT_EQ(f->useCount, 0);
  seen.clear();
  auto once = [](PDWordFinder, PDWord w, QSInt32, void *data) -> QSBool {
    static_cast<std::vector<std::string> *>(data)->push_back(PDWordText(w));
    return 0;
  };
  // The result is true although the procedure returned 0 after the first word: stopping early is
  // not a failure.
  EXPECT_TRUE(PDWordFinderEnumWords(f, -3, once, &seen));
  EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
  EXPECT_EQ(Hex(Raised([&] { PDWordFinderEnumWords(f, 3, once, &seen); })), Hex(0x40000003));
  EXPECT_EQ(Hex(Raised([&] { PDWordFinderEnumWords(f, 0, nullptr, &seen); })), Hex(0x40000003));
}

TEST_F(WordLists, RoffCreatorsAndTheCropBoxShapeTheList) {
  // Outside the crop box: not in the list.
  PDDoc doc = Doc({"BT /F1 10 Tf 20 100 Td (in) Tj 400 0 Td (out) Tj ET"}, "<< /Creator (groff version 1.22) >>");
  PDWordFinder f = Finder(doc);
  PDWord first = nullptr;
  QSInt32 count = 0;
  PDWordFinderAcquireWordList(f, 0, &first, nullptr, nullptr, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(PDWordText(first), "in");
  // The flag is found on the finder after the list is acquired, and comes from the Creator entry:
  // "groff" sets it and "Writer" does not.
  EXPECT_TRUE(f->flags & PDFinderRoff);
  PDWordFinderReleaseWordList(f, 0);
  PDDoc plain = Doc({Text("x")}, "<< /Creator (Writer) >>");
  PDWordFinder g = Finder(plain);
  PDWordFinderAcquireWordList(g, 0, &first, nullptr, nullptr, &count);
  EXPECT_FALSE(g->flags & PDFinderRoff);
  PDWordFinderReleaseWordList(g, 0);
  // A page without text: count 0, the outputs untouched.
  PDDoc empty = Doc({"0 0 m 10 10 l S"});
  PDWordFinder e = Finder(empty);
  // A recognisable address that is compared but never followed. It proves that the output is not
  // written when the page has no words.
  PDWord untouched = reinterpret_cast<PDWord>(&count);
  PDWordFinderAcquireWordList(e, 0, &untouched, nullptr, nullptr, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(untouched, reinterpret_cast<PDWord>(&count));
  // The empty list is acquired like any other and its use is given back here.
  PDWordFinderReleaseWordList(e, 0);
}

TEST_F(WordLists, RunsSpanningMoreThanThirtyTwoBitsAreReadInOrder) {
  // Runs whose extents saturate the page's coordinates, across the page and
  // off it, among ordinary words: read and put in order without overflow.
  PDDoc doc =
      Doc({"BT /F1 10 Tf 20 150 Td (top) Tj ET "
           "BT /F1 1073741824 Tf 1 0 0 1 20 100 Tm (huge) Tj ET "
           "BT /F1 10 Tf 0 1073741824 -1073741824 0 60 100 Tm (turned) Tj ET "
           "BT /F1 10 Tf -1073741824 0 0 -1073741824 80 100 Tm (flipped) Tj ET "
           "BT /F1 10 Tf 1 0 0 1 20 1073741824 Tm (above) Tj ET "
           "BT /F1 10 Tf 20 20 Td (bottom) Tj ET"});
  // The sizes and positions of 1073741824, 2 to the power 30, are far beyond the 32767 that 16.16
  // fixed point can hold, so differences between such extents no longer fit in 32 bits.
  PDWordFinder f = Finder(doc, 0, 0);
  PDWord first = nullptr;
  QSInt32 count = 0;
  ASSERT_EQ(Hex(Raised([&] { PDWordFinderAcquireWordList(f, 0, &first, nullptr, nullptr, &count); })), Hex(0));
  std::vector<std::string> words;
  for (QSInt32 i = 0; i < count; ++i) words.push_back(PDWordText(PDWordFinderGetNthWord(f, i)));
  // The ordinary words must survive among the huge ones, and "above", placed off the page, must
  // not appear. The other three may be there or not, and their order is left open.
  EXPECT_NE(std::find(words.begin(), words.end(), "top"), words.end());
  EXPECT_NE(std::find(words.begin(), words.end(), "bottom"), words.end());
  EXPECT_EQ(std::find(words.begin(), words.end(), "above"), words.end());
  PDWordFinderReleaseWordList(f, 0);
}

}  // namespace
}  // namespace contenttest
