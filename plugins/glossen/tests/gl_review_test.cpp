// The suspect review: the walk through a document's suspects with Tab
// (accept) and Shift+Tab (skip), the end of the walk, turning the page
// away, a click on a suspect, the notifications made once, and the scale
// of the picture in the review window's frame.
#include <cstring>

#include "gl_review_fixture.h"

namespace gltest {
namespace {

// Page y upwards, window y downwards: the picture's corners in the frame.
struct Placed {
  double left, top, right, bottom;
};
Placed Place(double l, double b, double r, double t) {
  const QSFixedRect rect{F(l), F(t), F(r), F(b)};
  const QSFixedMatrix m = ReviewPictureMatrix(rect);
  auto x = [&](double px) { return D(m.a) * px + D(m.h); };
  auto y = [&](double py) { return D(m.d) * py + D(m.v); };
  return {x(l), y(t), x(r), y(b)};
}

TEST(GlossenReviewScale, PicturesFitTheFrameAtMostThirtyTimes) {
  struct Case {
    const char *what;
    double l, b, r, t;
    Placed expected;
  } cases[] = {
      // Wider than the frame's 292 x 92: full width, centred vertically.
      {"four to one", 100, 500, 500, 600, {5, 5 + (92 - 73) / 2.0, 297, 5 + (92 - 73) / 2.0 + 73}},
      // Twice as wide as high: full height, centred across.
      {"two to one", 0, 0, 200, 100, {5 + (292 - 184) / 2.0, 5, 5 + (292 - 184) / 2.0 + 184, 97}},
      // Taller than wide: full height.
      {"upright", 50, 50, 60, 150, {5 + (292 - 9.2) / 2.0, 5, 5 + (292 - 9.2) / 2.0 + 9.2, 97}},
      // Tiny: enlarged 30 times, no more.
      {"tiny", 71.82, 398, 73.82, 399, {5 + (292 - 60) / 2.0, 5, 5 + (292 - 60) / 2.0 + 60, 35}},
      // Hidden off the page to the left.
      {"hidden", -928.18, 598, -898.18, 612, {5 + (292 - 197.14) / 2.0, 5, 5 + (292 - 197.14) / 2.0 + 197.14, 97}},
      // No size: the largest scale, nothing divided by zero.
      {"empty", 10, 10, 10, 10, {5 + 146, 5, 5 + 146, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Placed p = Place(c.l, c.b, c.r, c.t);
    EXPECT_NEAR(p.left, c.expected.left, 0.05);
    EXPECT_NEAR(p.top, c.expected.top, 0.05);
    EXPECT_NEAR(p.right, c.expected.right, 0.05);
    EXPECT_NEAR(p.bottom, c.expected.bottom, 0.05);
    EXPECT_LE(p.right - p.left, 292.05);
    EXPECT_LE(p.bottom - p.top, 92.05);
  }
  // A picture far out on a large page stays in range.
  const QSFixedMatrix far = ReviewPictureMatrix({F(14000), F(14001), F(14001), F(14000)});
  EXPECT_EQ(far.a, 30 << 16);
  EXPECT_EQ(far.h, (QSFixed)0x80000000);
}

// Tab accepts, Shift+Tab puts the picture back, the walk goes on to later
// pages, and Tab on the last suspect closes the review, clears the
// selection and beeps; the walk never starts again at the first page.
TEST_F(ReviewTest, TabAcceptsShiftTabSkipsAndTheLastSuspectBeeps) {
  ASSERT_NE(Open(SuspectFile()), nullptr);
  QVPageView pv = PageView();
  ASSERT_NE(pv, nullptr);
  PDPage p0 = Page(0), p2 = Page(2);
  const std::vector<PDEImage> first = Suspects(p0);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(Suspects(p2).size(), 1u);
  ASSERT_EQ(ImageCount(p0), 2);
  const double h0 = H(first[0]), h1 = H(first[1]);

  // Find Suspect with nothing selected: the first suspect of the page.
  FindNextSuspect(view, pv, true);
  EditLine *s = Selected();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, kEditLineSuspect);
  EXPECT_EQ(s->suspect, first[0]);
  EXPECT_NEAR(H(first[0]), h0 - 1000, 1e-3);
  EXPECT_EQ(RenderMode(s), 0);
  EXPECT_TRUE(ReviewIsOpen());
  EXPECT_NE(LymObjGetType(ReviewPicture()), LymTypeNull);
  QSFixedRect box{};
  PDEElementGetBBox(first[0], &box);
  const QSFixedRect shownRect = ReviewPictureRect();
  EXPECT_EQ(std::memcmp(&box, &shownRect, sizeof box), 0) << "the picture as it lies hidden";
  const QSInt32 acceptedStart = s->ranges[0].start;
  PDEContainer acceptedLine = s->line;

  // Tab: the first picture goes for good; the second is shown.
  FindNextSuspect(view, pv, false);
  s = Selected();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Suspects(p0), std::vector<PDEImage>{first[1]});
  EXPECT_EQ(ImageCount(p0), 1);
  EXPECT_EQ(s->suspect, first[1]);
  EXPECT_EQ(s->suspectIndex, 0) << "read again after the first entry went";
  EXPECT_NEAR(H(first[1]), h1 - 1000, 1e-3);
  PDETextState ts{};
  PDETextGetTextState(LineGetText(acceptedLine), kPDETextChar, acceptedStart, &ts, sizeof ts);
  EXPECT_EQ(ts.renderMode, 0) << "the accepted word stays visible";

  // Shift+Tab: the second picture goes back, its word hidden again; the
  // walk passes the page without suspects.
  EditLine skipped = *s;
  FindNextSuspect(view, pv, true);
  EXPECT_NEAR(H(first[1]), h1, 1e-3);
  EXPECT_EQ(RenderMode(&skipped), 3);
  EXPECT_EQ(Suspects(p0).size(), 1u);
  s = Selected();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(PDPageGetNumber(s->page), 2);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 2);
  EXPECT_TRUE(ReviewIsOpen());
  const PDEImage last = s->suspect;
  EXPECT_NEAR(H(last), 100 - 0.18 - 1000, 1e-3);
  EXPECT_EQ(Beeps(), 0u);

  // Tab on the last suspect: accepted, closed, cleared, a beep.
  FindNextSuspect(view, pv, false);
  EXPECT_FALSE(ReviewIsOpen());
  EXPECT_EQ(QVDocGetSelectionType(view), (QSAtom)-1);
  EXPECT_EQ(Beeps(), 1u);
  EXPECT_TRUE(Suspects(p2).empty());
  EXPECT_EQ(ImageCount(p2), 0);

  // Nothing after the third page: no wrap to the first page's suspect.
  FindNextSuspect(view, pv, true);
  EXPECT_EQ(Selected(), nullptr);
  EXPECT_FALSE(ReviewIsOpen());
  EXPECT_EQ(Beeps(), 2u);
  EXPECT_NEAR(H(first[1]), h1, 1e-3);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 2);
}

// Next on the last suspect puts its picture back before the beep.
TEST_F(ReviewTest, NextOnTheLastSuspectPutsItsPictureBack) {
  ASSERT_NE(Open(SuspectFile()), nullptr);
  QVPageView pv = PageView();
  PDPage p2 = Page(2);
  const std::vector<PDEImage> pictures = Suspects(p2);
  ASSERT_EQ(pictures.size(), 1u);
  const double h = H(pictures[0]);
  QVPageViewGoTo(pv, 2);
  FindNextSuspect(view, pv, true);
  ASSERT_NE(Selected(), nullptr);
  const EditLine shown = *Selected();
  EXPECT_NEAR(H(pictures[0]), h - 1000, 1e-3);
  FindNextSuspect(view, pv, true);
  EXPECT_NEAR(H(pictures[0]), h, 1e-3);
  EXPECT_EQ(RenderMode(&shown), 3);
  EXPECT_EQ(Suspects(p2).size(), 1u);
  EXPECT_FALSE(ReviewIsOpen());
  EXPECT_EQ(Selected(), nullptr);
  EXPECT_EQ(Beeps(), 1u);
}

// Turning the page away from the reviewed one closes the review, clears
// the selection and puts the picture back; closing the document closes it
// too.
TEST_F(ReviewTest, TurningThePageOrClosingTheDocumentEndsTheReview) {
  ASSERT_NE(Open(SuspectFile()), nullptr);
  QVPageView pv = PageView();
  const std::vector<PDEImage> pictures = Suspects(Page(0));
  const double h = H(pictures[0]);
  FindNextSuspect(view, pv, true);
  ASSERT_TRUE(ReviewIsOpen());
  QVPageViewGoTo(pv, 1);
  EXPECT_FALSE(ReviewIsOpen());
  EXPECT_EQ(Selected(), nullptr);
  EXPECT_NEAR(H(pictures[0]), h, 1e-3);

  QVPageViewGoTo(pv, 0);
  FindNextSuspect(view, pv, true);
  ASSERT_TRUE(ReviewIsOpen());
  CloseView();
  EXPECT_FALSE(ReviewIsOpen());
}

// A click on a suspect puts it under review and puts the current one's
// picture back; a click beside the suspects is not the review's.
TEST_F(ReviewTest, AClickOnASuspectShowsIt) {
  ASSERT_NE(Open(SuspectFile()), nullptr);
  QVPageView pv = PageView();
  PDPage p0 = Page(0);
  const std::vector<PDEImage> pictures = Suspects(p0);
  ASSERT_EQ(pictures.size(), 2u);
  const double h0 = H(pictures[0]), h1 = H(pictures[1]);
  EXPECT_TRUE(ClickSuspect(view, pv, {F(85), F(505)}, nullptr));
  ASSERT_NE(Selected(), nullptr);
  EXPECT_EQ(Selected()->suspect, pictures[1]);
  EXPECT_NEAR(H(pictures[1]), h1 - 1000, 1e-3);
  EXPECT_TRUE(ReviewIsOpen());
  EXPECT_TRUE(ClickSuspect(view, pv, {F(80), F(605)}, Selected()));
  EXPECT_EQ(Selected()->suspect, pictures[0]);
  EXPECT_NEAR(H(pictures[1]), h1, 1e-3);
  EXPECT_NEAR(H(pictures[0]), h0 - 1000, 1e-3);
  EXPECT_FALSE(ClickSuspect(view, pv, {F(300), F(300)}, Selected()));
  EXPECT_FALSE(ReviewIsOpen());
}

// Shift+Tab from a line that is no suspect leaves that line's text drawn.
TEST_F(ReviewTest, SkippingFromAnOrdinaryLineLeavesItsTextDrawn) {
  ASSERT_NE(Open(SuspectFile()), nullptr);
  PDPage p0 = Page(0);
  PDEContent content = PageContentGet(p0, false);
  ASSERT_NE(content, nullptr);
  PDEElement plain = nullptr;
  for (const LineSeen &l : LinesOf(content))
    if (l.text == "plain text") plain = l.line;
  ASSERT_NE(plain, nullptr);
  EditLine *r = EditLineNew(kEditLineOrdinary, p0);
  ASSERT_NE(r, nullptr);
  r->line = plain;
  r->rangeCount = 1;
  r->ranges[0] = {0, 5};
  r->selCount = 5;
  r->bounded = 1;
  r->lineStart = 0;
  r->lineEnd = 5;
  EditLineUpdateBox(r);
  ASSERT_TRUE(QVDocSetSelection(view, EditLineSelectionType(), r, 1));
  const EditLine before = *r;
  FindNextSuspect(view, PageView(), true);
  EXPECT_EQ(RenderMode(&before), 0);
  ASSERT_NE(Selected(), nullptr);
  EXPECT_EQ(PDPageGetNumber(Selected()->page), 2) << "the suspects before the line are passed";
}

// The review's two notifications are registered once, however often the
// window opens.
int gPageViewNotes = 0, gCloseNotes = 0;
HFTEntry gRealRegister = nullptr;
void QSCALL CountingRegister(QSInt32 kind, QSExtension owner, void *procedure, void *data) {
  if (owner == gGLSelf) {
    gPageViewNotes += kind == QSNotifQVPageViewAfterChange;
    gCloseNotes += kind == QSNotifQVDocBeforeClose;
  }
  reinterpret_cast<decltype(&QSNotifierRegister)>(gRealRegister)(kind, owner, procedure, data);
}

TEST_F(ReviewTest, TheNotificationsAreRegisteredOnce) {
  ASSERT_NE(Open(SuspectFile()), nullptr);
  QVPageView pv = PageView();
  std::vector<HFTEntry> table(gGLView, gGLView + QVViewerSlotCount + 1);
  ASSERT_LT((int)QSNotifierRegisterSEL, (int)table.size());
  gRealRegister = table[QSNotifierRegisterSEL];
  table[QSNotifierRegisterSEL] = reinterpret_cast<HFTEntry>(&CountingRegister);
  HFT real = gGLView;
  gGLView = table.data();
  gPageViewNotes = gCloseNotes = 0;
  FindNextSuspect(view, pv, true);
  EXPECT_TRUE(ReviewIsOpen());
  CloseReview(true);
  EXPECT_FALSE(ReviewIsOpen());
  EXPECT_EQ(gPageViewNotes, 1);
  EXPECT_GE(gCloseNotes, 1);
  // The second window registers nothing more.
  gPageViewNotes = gCloseNotes = 0;
  FindNextSuspect(view, pv, true);
  EXPECT_TRUE(ReviewIsOpen());
  CloseReview(true);
  gGLView = real;
  EXPECT_EQ(gPageViewNotes, 0);
  EXPECT_EQ(gCloseNotes, 0);
  // Still heard: the document's end closes the review.
  FindNextSuspect(view, pv, true);
  ASSERT_TRUE(ReviewIsOpen());
  CloseView();
  EXPECT_FALSE(ReviewIsOpen());
}

}  // namespace
}  // namespace gltest
