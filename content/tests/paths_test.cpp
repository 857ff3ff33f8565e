// Painting recorded paths: what reaches the port for fills, strokes and
// clips, and what is culled.
#include <algorithm>

#include "content_test_util.h"
#include "logging_port.h"
#include "qs_mem.h"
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
    PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, logPort_, &renderer, 0, &crop, &crop, nullptr,
                          0x10000, 0, 0);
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
      {"1 0 0 RG 0 0 m 5 5 l s", {"SetColor rgb 1 0 0", "NewPath", "MoveTo 0 0", "LineTo 5 5", "ClosePath", "Stroke"}},
      {"0 0 m 1 2 3 4 5 6 c 7 8 9 10 v 11 12 13 14 y S",
       {"SetColor gray 0", "NewPath", "MoveTo 0 0", "CurveTo 1 2 3 4 5 6", "CurveToV 7 8 9 10",
        "CurveTo 11 12 13 14 13 14", "Stroke"}},
      {"2 3 4 5 re B*",
       {"SetColor gray 0", "NewPath", "MoveTo 2 3", "LineTo 6 3", "LineTo 6 8", "LineTo 2 8", "ClosePath", "EOFill",
        "SetColor gray 0", "NewPath", "MoveTo 2 3", "LineTo 6 3", "LineTo 6 8", "LineTo 2 8", "ClosePath", "Stroke"}},
      {"0 0 10 10 re W n",
       {"NewPath", "MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "LineTo 0 10", "ClosePath", "Clip"}},
      {"n 0 0 m n", {}},
      // Outside the crop box: culled.
      {"200 200 10 10 re f 0.5 g 0 0 1 1 re f",
       {"SetColor gray 0.5", "NewPath", "MoveTo 0 0", "LineTo 1 0", "LineTo 1 1", "LineTo 0 1", "ClosePath", "Fill"}},
      // A clip outside the crop box still clips, and empties the clip box.
      {"500 500 5 5 re W* n 0 0 10 10 re f",
       {"NewPath", "MoveTo 500 500", "LineTo 505 500", "LineTo 505 505", "LineTo 500 505", "ClosePath", "EOClip"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(Hex(Draw(c.content)), Hex(0));
    EXPECT_EQ(LoggingPortLines(logPort_), c.port);
  }
  // Boxes and corners at the ends of the number range saturate.
  EXPECT_EQ(Hex(Draw("-40000 -40000 m 40000 1 l S 30000 30000 30000 30000 re f")), Hex(0));
}

// Drawing into a port that answers as a rendering port: fast paths and
// the background erase apply. The port's matrix is the page matrix.
class FastPaths : public Paths {
 protected:
  std::vector<std::string> DrawInto(const std::string &content, QSFixed scale, QSUns16 options = 0) {
    PDContentMachine m = Machine(Page({content}));
    const QSDevRect crop{0, 0, 100, 100};
    const QSFixedMatrix page{scale, 0, 0, scale, 0, 0};
    const GPortMatrix portMatrix{scale, 0, 0, scale, 0, 0};
    LoggingPortPoseAsRendering(logPort_, &portMatrix);
    static int renderer;
    PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, logPort_, &renderer, 0, &crop, &crop, &page,
                          0x10000, 0, options);
    LoggingPortClear(logPort_);
    EXPECT_EQ(Hex(Raised([&] { PDContentMachineRun(m, nullptr); })), Hex(0));
    return LoggingPortLines(logPort_);
  }
};

TEST_F(FastPaths, AxisParallelRectanglesAndThinLinesFillDeviceRectangles) {
  struct Case {
    const char *content;
    QSFixed scale;
    const char *last;  // the painting call
  };
  const Case cases[] = {
      // Thin lines: m l h only, strokes without dashes and with butt caps.
      {"0 0 m 10 0 l h S", 0x20000, "FillRegion 0 0 20 1"},
      {"2 w 0 0 m 10 0 l h S", 0x20000, "FillRegion 0 -2 20 2"},
      {"2 w 3 0 m 3 10 l h S", 0x20000, "FillRegion 4 0 8 20"},
      {"0 0 m 10 0 l S", 0x20000, "Stroke"},
      {"0 0 m 10 0 l s", 0x20000, "FillRegion 0 0 20 1"},
      {"0 0 m 10 5 l h S", 0x20000, "Stroke"},
      {"1 J 0 0 m 10 0 l h S", 0x20000, "Stroke"},
      {"[2] 0 d 0 0 m 10 0 l h S", 0x20000, "Stroke"},
      // Rectangles: re, or m and l closed, under a matrix without rotation
      // or with a quarter turn.
      {"10 20 30 40 re f", 0x20000, "FillRegion 20 40 80 120"},
      {"0.3 0.3 10 10 re f", 0x10000, "FillRegion 0 0 10 10"},
      {"0.6 0.6 10.2 10.2 re f", 0x10000, "FillRegion 1 1 12 12"},
      {"0 0 0 10 re f", 0x10000, "FillRegion 0 0 1 10"},
      {"0 0 m 10 0 l 10 10 l 0 10 l h f", 0x10000, "FillRegion 0 0 10 10"},
      {"0 0 m 0 10 l 10 10 l 10 0 l 0 0 l f", 0x10000, "FillRegion 0 0 10 10"},
      {"0 0 m 10 0 l 10 10 l 0 10 l 0 0 l h f", 0x10000, "FillRegion 0 0 10 10"},
      {"0 0 1 0 0 1 50 0 cm 0 0 10 10 re f", 0x10000, "FillRegion 50 0 60 10"},
      {"0 1 -1 0 50 0 cm 0 0 10 10 re f", 0x10000, "FillRegion 40 0 50 10"},
      {"0 0 m 10 0 l 10 10 l 0 10 l f", 0x10000, "Fill"},
      {"0 0 m 10 0 l 10 10 l 0 11 l h f", 0x10000, "Fill"},
      {"0 0 m 10 0 l 10 10 l 0 10 l 1 1 l h f", 0x10000, "Fill"},
      {"0 0 10 10 re 20 20 5 5 re f", 0x10000, "Fill"},
      {"0 0 10 10 re f*", 0x10000, "EOFill"},
      {"[3] 0 d 0 0 10 10 re f", 0x10000, "Fill"},
      {"0.8 0.6 -0.6 0.8 50 50 cm 0 0 10 10 re f", 0x10000, "Fill"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    std::vector<std::string> lines = DrawInto(c.content, c.scale);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last);
  }
  // A path that takes the fast route sends no segments.
  EXPECT_EQ(DrawInto("1 0 0 RG 0 0 m 10 0 l h S", 0x10000),
            (std::vector<std::string>{"SetColor rgb 1 0 0", "FillRegion 0 0 10 1"}));
}

TEST_F(FastPaths, TheBackgroundIsErasedUnlessTheFirstFillCoversIt) {
  const std::vector<std::string> erase = {"GSave", "SetGray 1", "FillRegion -1 -1 101 101", "GRestore"};
  struct Case {
    const char *content;
    QSFixed scale;
    QSUns16 options;
    bool erased;
  };
  const Case cases[] = {
      {"0 0 100 100 re f", 0x10000, PDRunEraseBackground, false},
      {"-5 -5 200 200 re f", 0x10000, PDRunEraseBackground, false},
      {"0 0 50 50 re f", 0x20000, PDRunEraseBackground, false},
      {"0 0 50 50 re f", 0x10000, PDRunEraseBackground, true},
      {"0 0 m 100 0 l 100 100 l 0 110 l h f", 0x10000, PDRunEraseBackground, true},
      {"0 0 m 10 0 l S 0 0 100 100 re f", 0x10000, PDRunEraseBackground, true},
      {"0 0 10 10 re W n 0 0 100 100 re f", 0x10000, PDRunEraseBackground, true},
      // Nothing painted: the page still gets its background when the run ends.
      {"0 0 m n", 0x10000, PDRunEraseBackground, true},
      {"0 0 50 50 re f", 0x10000, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    std::vector<std::string> lines = DrawInto(c.content, c.scale, c.options);
    const bool first = lines.size() >= erase.size() && std::equal(erase.begin(), erase.end(), lines.begin());
    EXPECT_EQ(first, c.erased);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "SetGray 1"), c.erased ? 1 : 0);
  }
}

// Purges everything the memory layer can free, as a failing allocation
// would, from the middle of a replay.
void PurgeAll(PDContentMachine) {
  while (QSMemPurge(0)) {
  }
}

TEST_F(Paths, APurgeFreesTheChunksBehindTheReplayAndTheNextRunRecordsAgain) {
  PDContentSetAction(PDOp_i, PurgeAll);
  std::string content;
  for (int i = 0; i < 600; ++i) content += i == 500 ? "1 i 0 0 1 1 re f\n" : "0 0 1 1 re f\n";
  struct Case {
    QSUns16 options;
    bool purged;
  };
  for (const Case c : {Case{0, true}, Case{PDRunKeepList, false}}) {
    SCOPED_TRACE(c.options);
    PDContentMachine m = Machine(Page({content}), c.options);
    for (int run = 0; run < 2; ++run) {
      LoggingPortClear(logPort_);
      EXPECT_EQ(Hex(Raised([&] { PDContentMachineRun(m, nullptr); })), Hex(0));
      const std::vector<std::string> &lines = LoggingPortLines(logPort_);
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "Fill"), 600);
      EXPECT_EQ(m->purged != 0, c.purged);
      PDContentMachineReset(m);
    }
  }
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
