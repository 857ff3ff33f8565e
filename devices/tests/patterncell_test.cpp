/*
 * Tests pattern cells from recording to painted pixels. A cell is a port that records drawing
 * calls as bytes; the first tests append to it, read it back and replay it into a logging port
 * whose lines are compared. The later ones play small scenes written in PDF operators into a cell,
 * set it as the pattern of a canvas and compare the painted result with expected art, with another
 * way of drawing the same thing, or with Ghostscript's rendering. A cell's contents are recorded
 * before it is set as a pattern.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dev_render.h"
#include "gport_record.h"
#include "logging_port.h"
#include "qs_test_tools.h"
#include "scene.h"

namespace {

// Converts to 16.16 fixed point; the cast drops the remainder, so 0.6 becomes 39321 rather than
// 39322.
QSFixed F(double v) { return static_cast<QSFixed>(v * 65536.0); }

// Owns one reference to the cell and gives it back on destruction. A copied Cell would release the
// same reference twice, so pass it by reference.
struct Cell {
  GPort *port;
  Cell(double x0, double y0, double x1, double y1, double sx, double sy, QSInt32 flags = 0) {
    const QSFixed bbox[4] = {F(x0), F(y0), F(x1), F(y1)}, step[2] = {F(sx), F(sy)};
    port = GPortPatternCellCreate(LoggingPortHeap(), bbox, step, flags);
  }
  ~Cell() { GPortPatternCellRelease(port); }
  // Rewinds the recorder's sink to position 0, then reads to the end. A nonzero count is taken to
  // mean a full chunk, because the whole buffer is appended. Seven bytes in chunks of 3 come back
  // as two chunks, a read that reports 0, and one single byte.
  std::vector<uint8_t> readBack(QSInt32 chunk) const {
    GPortRecordSink *s = GPortRecorderSink(port);
    QSInt32 at = 0;
    s->proc(s, GPortSinkSeek, nullptr, &at);
    std::vector<uint8_t> out;
    for (;;) {
      std::vector<uint8_t> buf(static_cast<size_t>(chunk));
      // The read overwrites n with its result, so the request size has to be set again on every
      // pass.
      QSInt32 n = chunk;
      s->proc(s, GPortSinkRead, buf.data(), &n);
      if (n == 0) break;
      out.insert(out.end(), buf.begin(), buf.end());
    }
    // The tail shorter than a chunk.
    for (;;) {
      uint8_t b;
      QSInt32 n = 1;
      s->proc(s, GPortSinkRead, &b, &n);
      if (n == 0) break;
      out.push_back(b);
    }
    return out;
  }
};

TEST(PatternCell, BytesReadBackAcrossBlockSeams) {
  // Writes of these sizes, one after another: 90 + 30 crosses the first
  // 100-byte block; 500 makes a block twice its size; the rest fill seams.
  const struct Case {
    const char *name;
    std::vector<QSInt32> writes;
    QSInt32 readChunk;
  } cases[] = {
      {"one small write", {7}, 3},
      {"a write across the first seam", {90, 30}, 7},
      {"a large first write", {500, 1, 1}, 64},
      {"many small writes", std::vector<QSInt32>(300, 5), 13},
      {"growing writes", {1, 99, 1, 199, 400, 3, 1000}, 101},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cell cell(0, 0, 1, 1, 1, 1);
    std::vector<uint8_t> all;
    uint8_t next = 1;
    for (QSInt32 n : c.writes) {
      std::vector<uint8_t> chunk(static_cast<size_t>(n));
      // The sequence runs through all 256 byte values before it repeats and carries on from one
      // write to the next, so a byte lost, doubled or swapped at a block seam shows up in the
      // comparison.
      for (uint8_t &b : chunk) b = next = static_cast<uint8_t>(next * 37 + 11);
      ASSERT_TRUE(GPortPatternCellAppend(cell.port, chunk.data(), n));
      all.insert(all.end(), chunk.begin(), chunk.end());
    }
    // The length counts just the appended bytes, without any block overhead.
    EXPECT_EQ(static_cast<QSInt32>(all.size()), GPortPatternCellLength(cell.port));
    EXPECT_EQ(all, cell.readBack(c.readChunk));
    GPort *copy = GPortPatternCellCopy(LoggingPortHeap(), cell.port);
    ASSERT_NE(copy, nullptr);
    QSInt32 n = static_cast<QSInt32>(all.size());
    std::vector<uint8_t> fromCopy(all.size());
    GPortRecordSink *s = GPortRecorderSink(copy);
    QSInt32 at = 0;
    s->proc(s, GPortSinkSeek, nullptr, &at);
    // The copy is read in a single call, so this one read has to cross every seam that the chunked
    // reads took in steps.
    s->proc(s, GPortSinkRead, fromCopy.data(), &n);
    EXPECT_EQ(all, fromCopy);
    GPortPatternCellRelease(copy);
  }
}

TEST(PatternCell, UncolouredCellsRecordNoColour) {
  // Makes ten colour settings followed by six other calls. The same calls go to both cells, so the
  // difference between the two logs comes from the uncoloured flag alone.
  auto draw = [](GPort *p) {
    const GPortPoint a = {0, 0}, b = {F(4), F(4)};
    const GPortColor c = {nullptr, F(1), GPortRGB, 0, {F(1), 0, 0, 0}};
    const GPortColorFull cf = {c, 3};
    const QSInt32 extra = 5;
    GPortCalGray gray = {{F(0.95), F(1), F(1.09)}, {0, 0, 0}, F(2.2)};
    GPortSetColor(p, &c);
    GPortSetColorFull(p, &cf);
    GPortSetColorExtra(p, &extra);
    GPortSetGray(p, F(0.5));
    GPortSetRGBColor(p, F(1), 0, 0);
    GPortSetCMYKColor(p, 0, 0, 0, F(1));
    GPortSetCalGray(p, F(0.5));
    GPortSetCalRGB(p, F(0.5), 0, 0);
    GPortSetCalCMYK(p, F(0.5), 0, 0, 0);
    GPortSetLab(p, F(50), 0, 0);
    GPortSetCalGraySpace(p, &gray);
    GPortSetOverprint(p, 1);
    GPortMoveTo(p, &a);
    GPortLineTo(p, &b);
    GPortSetLineWidth(p, F(2));
    GPortStroke(p);
  };
  // The calibrated gray space and the overprint setting stay in an uncoloured cell; the calls that
  // choose a colour are dropped.
  const std::vector<std::string> kept = {
      "SetCalGraySpace gamma 2.2", "SetOverprint 1", "MoveTo 0 0", "LineTo 4 4", "SetLineWidth 2", "Stroke"};
  Cell coloured(0, 0, 4, 4, 4, 4), uncoloured(0, 0, 4, 4, 4, 4, GPortPatternUncoloured);
  draw(coloured.port);
  draw(uncoloured.port);
  GPort *a = LoggingPortCreate(), *b = LoggingPortCreate();
  EXPECT_TRUE(GPortRecorderPlay(coloured.port, a, nullptr));
  EXPECT_TRUE(GPortRecorderPlay(uncoloured.port, b, nullptr));
  EXPECT_EQ(kept, LoggingPortLines(b));
  // Six kept lines plus the ten colour settings make 16.
  EXPECT_EQ(kept.size() + 10, LoggingPortLines(a).size());  // every colour setting, the calibrated ones too
  GPortDestroy(a);
  GPortDestroy(b);
}

TEST(PatternCell, NestedPatternsPlayAndAReferenceSeeksBack) {
  // The inner cell holds a single fill, a 4-byte opcode, which is why the log below shows "list
  // 4".
  Cell inner(0, 0, 2, 3, 4, 5, GPortPatternUncoloured);
  GPortFill(inner.port);
  Cell outer(0, 0, 10, 10, 10, 10);
  GPortNewPath(outer.port);
  const QSFixed m1[6] = {F(2), 0, 0, F(2), F(1), F(1)};
  GPortSetPattern(outer.port, inner.port, m1, 0);
  // Where the header of that record starts: just after its opcode.
  const QSInt32 header = 4 + 4;
  // Nine 32-bit values, written by hand in the recorder's own layout: the opcode, the position to
  // seek back to, six matrix values and a closing zero.
  const QSInt32 ref[9] = {GPortOpSetPatternRef, header, F(3), 0, 0, F(3), 0, 0, 0};
  ASSERT_TRUE(GPortPatternCellAppend(outer.port, ref, sizeof ref));
  GPortFill(outer.port);
  GPort *log = LoggingPortCreate();
  LoggingPortSetDetail(log, true);
  EXPECT_TRUE(GPortRecorderPlay(outer.port, log, nullptr));
  const std::vector<std::string> lines = LoggingPortLines(log);
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("NewPath", lines[0]);
  const std::string cell = " bbox 0 0 2 3 step 4 5 flags 32 list 4";
  // Comparing find() with 0 tests for a prefix, so whatever the detailed log adds after the list
  // length is left open.
  EXPECT_EQ(0u, lines[1].find("SetPattern [2 0 0 2 1 1]" + cell)) << lines[1];
  EXPECT_EQ(0u, lines[2].find("SetPattern [3 0 0 3 0 0]" + cell)) << lines[2];  // the reference's own matrix
  EXPECT_EQ("Fill", lines[3]);                                                  // played from where the reference ended
  // A reference to a later position is refused.
  const QSInt32 forward[9] = {GPortOpSetPatternRef, 100000, F(1), 0, 0, F(1), 0, 0, 0};
  ASSERT_TRUE(GPortPatternCellAppend(outer.port, forward, sizeof forward));
  // Playback starts again from the first record, so the earlier lines must go before the new run
  // is judged.
  LoggingPortClear(log);
  EXPECT_FALSE(GPortRecorderPlay(outer.port, log, nullptr));
  // Records before the bad reference may still have played; the error has to be the last line.
  EXPECT_EQ("SetError", LoggingPortLines(log).back());
  GPortDestroy(log);
}

TEST(PatternCell, ARetainedCellOutlivesItsCreatorsRelease) {
  // Uses the raw port because Cell would add a release of its own. The count goes from 1 at
  // creation to 2, back to 1 while the fill is recorded, and to 0 at the end.
  const QSFixed bbox[4] = {0, 0, F(1), F(1)}, step[2] = {F(1), F(1)};
  GPort *cell = GPortPatternCellCreate(LoggingPortHeap(), bbox, step, 0);
  GPortPatternCellRetain(cell);
  GPortPatternCellRelease(cell);
  GPortFill(cell);  // still a live cell (the sanitizer would object otherwise)
  EXPECT_EQ(4, GPortPatternCellLength(cell));
  GPortPatternCellRelease(cell);
}

// A pattern drawn on the 24-bit canvas; the pattern matrix is taken with
// the page matrix in force when the pattern is set.
std::string drawPattern(int w, int h, const Cell &cell, const char *cellOps, const QSFixed m[6], const char *fillOps,
                        const char *colourOps = "") {
  // Order matters here: the cell is filled before it is set as a pattern, and the colour operators
  // run before that too, so an uncoloured cell finds its colour already in place.
  EXPECT_TRUE(PlayScene(cell.port, cellOps));
  SceneCanvas canvas(w, h, 1);
  EXPECT_TRUE(PlayScene(canvas.port, colourOps));
  GPortSetPattern(canvas.port, cell.port, m, 0);
  EXPECT_TRUE(PlayScene(canvas.port, fillOps));
  EXPECT_FALSE(GPortCheckError(canvas.port));
  return canvas.art();
}

const QSFixed kIdentity[6] = {F(1), 0, 0, F(1), 0, 0};

TEST(PatternFill, RenderingPortTilesACellWithGaps) {
  Cell cell(0, 0, 4, 4, 5, 5);
  // The fill spans 1 to 15 in both directions and the tiles start at multiples of 5. Red covers
  // columns 0 and 1 of each tile, so it shows at 1, 5, 6, 10 and 11, with column 0 cut off by the
  // fill. The art's last line is y = 0, so red lies below blue in each tile, and y = 4, 9 and 14
  // are gaps.
  const std::string art =
      drawPattern(16, 16, cell, "1 0 0 rg 0 0 2 2 re f 0 0 1 rg 2 2 2 2 re f", kIdentity, "1 1 14 14 re f");
  EXPECT_EQ(
      "................\n"
      "................\n"
      "..bb...bb...bb..\n"
      "..bb...bb...bb..\n"
      ".r...rr...rr....\n"
      ".r...rr...rr....\n"
      "................\n"
      "..bb...bb...bb..\n"
      "..bb...bb...bb..\n"
      ".r...rr...rr....\n"
      ".r...rr...rr....\n"
      "................\n"
      "..bb...bb...bb..\n"
      "..bb...bb...bb..\n"
      ".r...rr...rr....\n"
      "................",
      art);
}

TEST(PatternFill, CachedAndReplayedCellsPaintTheSamePixels) {
  // The same drawing in a 64-unit cell (cached as pixels) and in a
  // 1024-unit cell (4 MB of pixels: replayed tile by tile).
  const char *ops = "1 0 0 rg 3 3 10 6 re f 0 0 1 rg 8 8 m 20 28 l 28 10 l h f";
  const struct Case {
    const char *name, *colour;
    QSInt32 flags;
    QSFixed m[6];
  } cases[] = {
      {"coloured", "", 0, {F(1), 0, 0, F(1), 0, 0}},
      {"uncoloured", "0 1 0 rg", GPortPatternUncoloured, {F(1), 0, 0, F(1), F(2), F(1)}},
      {"rotated", "", 0, {F(0.8), F(0.6), F(-0.6), F(0.8), F(12), 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cell small(0, 0, 64, 64, 64, 64, c.flags), large(0, 0, 1024, 1024, 1024, 1024, c.flags);
    const std::string cached = drawPattern(32, 32, small, ops, c.m, "0 0 32 32 re f", c.colour);
    const std::string replayed = drawPattern(32, 32, large, ops, c.m, "0 0 32 32 re f", c.colour);
    EXPECT_EQ(cached, replayed);
    const bool uncoloured = c.flags != 0;
    // The cell's operators set red and blue in every case. An uncoloured cell must ignore them and
    // show the canvas's green, and a coloured one must show no green.
    EXPECT_NE(std::string::npos, cached.find(uncoloured ? 'g' : 'r'));
    EXPECT_EQ(std::string::npos, cached.find(uncoloured ? 'r' : 'g'));
  }
}

TEST(PatternFill, AnImageMaskPaintsThePatternWhereItsSamplesPaint) {
  // A checkerboard mask drawn once in plain red and once with a red cell
  // (cached, and too large to cache): the same pixels, red where a sample
  // is 0.
  uint8_t rows[8];
  // Even rows are 10101010 and odd rows 01010101. Since a 0 sample paints, the first row becomes
  // ".r.r.r.r".
  for (int y = 0; y < 8; ++y) rows[y] = y % 2 ? 0x55 : 0xAA;
  GPortImage mask = {};
  mask.x1 = 8, mask.y1 = 8, mask.samples = rows, mask.rowBytes = 1, mask.colorKind = GPortGray, mask.bitsPerPixel = 1;
  // Flips y and moves it up by 8, which puts sample row 0 at the top of the canvas, one sample to
  // a pixel.
  const QSFixed m[6] = {F(1), 0, 0, F(-1), 0, F(8)};
  SceneCanvas plain(8, 8, 1);
  GPortSetRGBColor(plain.port, F(1), 0, 0);
  GPortDrawImage(plain.port, &mask, m, GPortImageMask);
  const std::string expected = plain.art();
  // Pins the plain drawing first, so that the comparisons below cannot pass on two blank canvases.
  EXPECT_EQ(0u, expected.find(".r.r.r.r\nr.r.r.r.\n"));
  for (double size : {8.0, 1024.0}) {
    SCOPED_TRACE(size);
    Cell cell(0, 0, size, size, size, size);
    // The rectangle covers the cell at either size, so the pattern is red everywhere and the mask
    // alone decides the shape.
    ASSERT_TRUE(PlayScene(cell.port, "1 0 0 rg 0 0 1024 1024 re f"));
    SceneCanvas canvas(8, 8, 1);
    GPortSetPattern(canvas.port, cell.port, kIdentity, 0);
    GPortDrawImage(canvas.port, &mask, m, GPortImageMask);
    EXPECT_FALSE(GPortCheckError(canvas.port));
    EXPECT_EQ(expected, canvas.art());
  }
}

TEST(PatternFill, AnEmptyCellPaintsNothing) {
  Cell cell(0, 0, 4, 4, 4, 4);
  const std::string art = drawPattern(8, 8, cell, "", kIdentity, "0 0 8 8 re f");
  EXPECT_EQ(std::string::npos, art.find_first_not_of(".\n"));
}

// gs is the judge here: pdftoppm smooths pattern tiles whatever it is told.
TEST(PatternFill, TilingPatternsMatchGhostscriptAlongEdgesOnly) {
  // At 144 dpi every lattice vector is a whole number of pixels (outside
  // renderers move tiles by fractions of a step otherwise, with a phase that
  // depends on the filled area). Differing pixels lie within two pixels of
  // the reference's edges: our rasterizer paints every pixel a shape
  // touches, gs samples centres, so small shapes grow by up to a pixel a
  // side; at most a fifth of the edge pixels differ.
  const struct Case {
    // At two pixels a unit, the steps come to 20 pixels for the squares, 30 for the scaled
    // triangles, (16, 12) and (-12, 16) for the rotated lattice, and 24 by 12 for the stripes. A
    // new case needs whole numbers here too.
    const char *name, *cellOps;
    double bbox[4], step[2], matrix[6];
    bool uncoloured;
    const char *fillOps;
  } cases[] = {
      {"squares with gaps",
       "1 0 0 rg 0 0 4 4 re f 0 0 1 rg 4 4 4 4 re f",
       {0, 0, 8, 8},
       {10, 10},
       {1, 0, 0, 1, 0, 0},
       false,
       "6 6 60 60 re f"},
      {"triangles, scaled and moved",
       "0 0.5 0 rg 1 1 m 9 1 l 5 8 l h f",
       {0, 0, 10, 10},
       {10, 10},
       {1.5, 0, 0, 1.5, 3, 7},
       false,
       "36 4 m 68 60 l 4 60 l h f"},
      {"rotated lattice",
       "1 0 0 rg 0 0 6 3 re f",
       {0, 0, 10, 10},
       {10, 10},
       {0.8, 0.6, -0.6, 0.8, 0, 0},
       false,
       "8 8 56 56 re f"},
      {"uncoloured stripes",
       "0 0 12 3 re f",
       {0, 0, 12, 6},
       {12, 6},
       {1, 0, 0, 1, 0, 0},
       true,
       "10 10 m 62 20 l 40 62 l h f"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QS_REQUIRE_TOOL("gs");
    auto num = [](double v) {
      char b[32];
      std::snprintf(b, sizeof b, "%g", v);
      return std::string(b);
    };
    // PaintType 2 is PDF's uncoloured pattern, which takes its colour from the page.
    std::string pattern = "<< /PatternType 1 /PaintType " + std::string(c.uncoloured ? "2" : "1") +
                          " /TilingType 1 /BBox [" + num(c.bbox[0]) + " " + num(c.bbox[1]) + " " + num(c.bbox[2]) +
                          " " + num(c.bbox[3]) + "] /XStep " + num(c.step[0]) + " /YStep " + num(c.step[1]) +
                          " /Resources << >> /Matrix [";
    for (double v : c.matrix) pattern += num(v) + " ";
    // Length must equal the byte count of the operators alone; the line breaks around them are not
    // part of the stream data.
    pattern += "] /Length " + std::to_string(std::strlen(c.cellOps)) + " >>\nstream\n" + c.cellOps + "\nendstream";
    // An uncoloured pattern needs a colour space with an underlying one, here Cs1 over DeviceRGB,
    // and its colour components come before the pattern name in scn.
    const std::string page =
        std::string(c.uncoloured ? "/Cs1 cs 0 0.6 0 /P1 scn " : "/Pattern cs /P1 scn ") + c.fillOps;
    // "5 0 R" relies on the object number ScenePdf gives to the first extra object; the two have
    // to change together.
    const std::string resources = "/ColorSpace << /Cs1 [/Pattern /DeviceRGB] >> /Pattern << /P1 5 0 R >>";
    qstest::Raster ref;
    ASSERT_TRUE(GhostscriptRaster(ScenePdf(page, 72, 72, resources, {pattern}), 144, &ref));

    Cell cell(c.bbox[0], c.bbox[1], c.bbox[2], c.bbox[3], c.step[0], c.step[1],
              c.uncoloured ? GPortPatternUncoloured : 0);
    ASSERT_TRUE(PlayScene(cell.port, c.cellOps));
    // A scale of 2 on a 72-unit page gives 144 pixels a side, the size of the reference at 144
    // dpi.
    SceneCanvas ours(72, 72, 2);
    ASSERT_NE(ours.port, nullptr);
    // The same green as in the page's scn operator, set before the pattern.
    if (c.uncoloured) GPortSetRGBColor(ours.port, 0, F(0.6), 0);
    QSFixed m[6];
    for (int i = 0; i < 6; ++i) m[i] = F(c.matrix[i]);
    GPortSetPattern(ours.port, cell.port, m, 0);
    ASSERT_TRUE(PlayScene(ours.port, c.fillOps));
    EXPECT_FALSE(GPortCheckError(ours.port));
    ASSERT_EQ(ref.width, ours.width);
    ASSERT_EQ(ref.height, ours.height);
    const qstest::EdgeComparison d = qstest::CompareAlongEdges(ref, SceneCanvasRaster(ours), 2);
    // Guards against a blank reference, which would have no edges to compare along.
    EXPECT_GT(d.painted, 500) << "the reference drew nothing";
    EXPECT_EQ(d.offEdge, 0) << d.differ << " differing pixels of " << d.edges << " edge pixels";
    // The one-fifth limit in whole numbers: 100 edge pixels allow 20 to differ.
    EXPECT_LE(d.differ * 5, d.edges) << d.differ << " differing pixels of " << d.edges << " edge pixels";
    std::printf("%-28s %5d differing, %5d edge pixels\n", c.name, d.differ, d.edges);
    // With the variable set to a directory, both images are written as binary PPM files, such as
    // pattern0.ppm and pattern0-ref.ppm. The checks just above are EXPECTs, so a mismatch still
    // reaches this point and leaves its pictures.
    if (const char *dump = std::getenv("QS_RENDER_DUMP")) {
      // The index is c's distance from the start of the array, which works because c is a
      // reference to the element; a loop by value would break it.
      std::ofstream o(std::string(dump) + "/pattern" + std::to_string(&c - cases) + ".ppm", std::ios::binary);
      o << "P6 " << ours.width << " " << ours.height << " 255\n";
      for (int y = 0; y < ours.height; ++y) o.write(reinterpret_cast<const char *>(ours.at(0, y)), 3 * ours.width);
      std::ofstream r(std::string(dump) + "/pattern" + std::to_string(&c - cases) + "-ref.ppm", std::ios::binary);
      r << "P6 " << ref.width << " " << ref.height << " 255\n";
      r.write(reinterpret_cast<const char *>(ref.rgb.data()), static_cast<std::streamsize>(ref.rgb.size()));
    }
  }
}

}  // namespace
