// Painting recorded paths: what reaches the port for fills, strokes and
// clips, and what is culled.
#include "content_test_util.h"
#include "logging_port.h"
#include "resource_cache_priv.h"

namespace contenttest {
namespace {

class Paths : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    for (QSInt16 r = 1; r <= PDOpRowCount; ++r) PDContentSetAction(r, PDContentDefaultAction(r));
  }
  // Draws the content with the crop box 0 0 100 100 (device space).
  QSErrorCode Draw(const std::string &content) {
    PDContentMachine m = Machine(Page({content}));
    const QSDevRect crop{0, 0, 100, 100};
    static int renderer;
    PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, logPort_, &renderer, 0, &crop, &crop,
                          nullptr, 0x10000, 0, 0);
    LoggingPortClear(logPort_);
    return Raised([&] { PDContentMachineRun(m, nullptr); });
  }
};

TEST_F(Paths, RecordedPathsArePaintedThroughThePort) {
  struct Case {
    const char *content;
    std::vector<std::string> port;
  };
  const Case cases[] = {
      {"0 0 m 10 0 l 10 10 l h f",
       {"SetColor gray 0", "NewPath", "MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "ClosePath", "Fill"}},
      {"1 0 0 RG 0 0 m 5 5 l s",
       {"SetColor rgb 1 0 0", "NewPath", "MoveTo 0 0", "LineTo 5 5", "ClosePath", "Stroke"}},
      {"0 0 m 1 2 3 4 5 6 c 7 8 9 10 v 11 12 13 14 y S",
       {"SetColor gray 0", "NewPath", "MoveTo 0 0", "CurveTo 1 2 3 4 5 6", "CurveToV 7 8 9 10",
        "CurveTo 11 12 13 14 13 14", "Stroke"}},
      {"2 3 4 5 re B*",
       {"SetColor gray 0", "NewPath", "MoveTo 2 3", "LineTo 6 3", "LineTo 6 8", "LineTo 2 8", "ClosePath",
        "EOFill", "SetColor gray 0", "NewPath", "MoveTo 2 3", "LineTo 6 3", "LineTo 6 8", "LineTo 2 8",
        "ClosePath", "Stroke"}},
      {"0 0 10 10 re W n",
       {"NewPath", "MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "LineTo 0 10", "ClosePath", "Clip"}},
      {"n 0 0 m n", {}},
      // Outside the crop box: culled.
      {"200 200 10 10 re f 0.5 g 0 0 1 1 re f",
       {"SetColor gray 0.5", "NewPath", "MoveTo 0 0", "LineTo 1 0", "LineTo 1 1", "LineTo 0 1", "ClosePath",
        "Fill"}},
      // A clip outside the crop box still clips, and empties the clip box.
      {"500 500 5 5 re W* n 0 0 10 10 re f",
       {"NewPath", "MoveTo 500 500", "LineTo 505 500", "LineTo 505 505", "LineTo 500 505", "ClosePath",
        "EOClip"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(Hex(Draw(c.content)), Hex(0));
    EXPECT_EQ(LoggingPortLines(logPort_), c.port);
  }
  // Boxes and corners at the ends of the number range saturate.
  EXPECT_EQ(Hex(Draw("-40000 -40000 m 40000 1 l S 30000 30000 30000 30000 re f")), Hex(0));
}

TEST_F(Paths, BoxesAreMeasuredAndDamageGathered) {
  PDContentMachine m = Machine(Page({"2 w 10 10 m 20 30 l S 1 g 50 50 10 10 re f"}));
  PDContentMachineRun(m, nullptr);
  // The stroke, grown by the line width times 1.41421 / 2; the white fill
  // leaves no damage.
  EXPECT_EQ(m->damage.left, 8);
  EXPECT_EQ(m->damage.top, 8);
  EXPECT_EQ(m->damage.right, 22);
  EXPECT_EQ(m->damage.bottom, 32);
}

}  // namespace
}  // namespace contenttest
