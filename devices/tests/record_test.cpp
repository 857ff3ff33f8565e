/*
 * Tests the display list recorder by drawing into it, playing its bytes back into a logging port
 * and comparing the transcript with that of the same calls made directly. The bytes live in a
 * vector behind a sink procedure, which lets tests inspect them, cut them short or slip in a bad
 * opcode. Paint readers and mask producers must be registered before a list that names them is
 * played, and drawEverything does this itself. A list that can't be played to its end is expected
 * to return false and leave SetError as the target's last line.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gport_record.h"
#include "logging_port.h"

namespace {

// A sink over a byte vector, as a plain recorder's owner would keep one.
struct VecSink {
  // The port code sees just this member and proc casts its address back to VecSink, so it has to
  // stay first.
  GPortRecordSink base{proc};
  std::vector<uint8_t> bytes;
  QSInt32 pos = 0;
  QSInt32 reads = 0;
  // The count is both input and output: a length for reads and writes, a position for seeks, and
  // the place where any other operation stores the current position.
  static void proc(GPortRecordSink *s, QSInt32 op, void *data, QSInt32 *count) {
    VecSink *v = reinterpret_cast<VecSink *>(s);
    switch (op) {
      case GPortSinkRead:
        ++v->reads;
        // Reads are all or nothing. With 10 bytes held and the position at 8, asking for 4 sets
        // the count to 0 and leaves the position at 8, which is how the caller recognises a list
        // that was cut.
        if (*count < 0 || static_cast<size_t>(v->pos) + *count > v->bytes.size()) {
          *count = 0;
        } else {
          std::memcpy(data, v->bytes.data() + v->pos, static_cast<size_t>(*count));
          v->pos += *count;
        }
        break;
      case GPortSinkWrite:
        // Writes append at the end whatever the position is, then move the position there. A list
        // can therefore be extended after bytes were added to the vector directly.
        v->bytes.insert(v->bytes.end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + *count);
        v->pos = static_cast<QSInt32>(v->bytes.size());
        break;
      case GPortSinkSeek: v->pos = *count; break;
      default: *count = v->pos;
    }
  }
};

// Truncates toward zero: F(0.1) is 6553, not 6554. Direct and recorded drawing use the same
// helper, so both sides carry the same rounding.
QSFixed F(double v) { return static_cast<QSFixed>(v * 65536.0); }

// A paint-procedure object whose writer and reader carry one word.
struct TestPaint {
  // First member, because the callbacks get a pointer to the record and cast it to TestPaint.
  GPortPaintProcRec rec;
  QSInt32 value;
};
DevBool paintNothing(GPortPaintProcRec *, void *, const DevMatrix *, void *, const GPortRegion *, const GPortRegion *,
                     const GPortPoint *, QSInt32) {
  return 1;
}
// Every object made lives until the program ends: the logging port takes
// them without releasing them.
std::vector<std::unique_ptr<TestPaint>> allPaints;
void releasePaint(GPortPaintProcRec *, void *) {}
DevBool writePaint(GPortPaintProcRec *obj, void *data, void *sink) {
  // Two words go out, the value and then the client data narrowed to 32 bits. For the object drawn
  // below that is 1234 and 77, and readPaint takes them back in this order.
  QSInt32 w[2] = {reinterpret_cast<TestPaint *>(obj)->value, static_cast<QSInt32>(reinterpret_cast<intptr_t>(data))};
  QSInt32 n = sizeof w;
  static_cast<GPortRecordSink *>(sink)->proc(static_cast<GPortRecordSink *>(sink), GPortSinkWrite, w, &n);
  return 1;
}
// Declared ahead because newPaint stores its address in the object while its body calls newPaint.
DevBool readPaint(GPortRecordSink *sink, GPortPaintProcRec **obj, void **data);
// The returned pointer stays valid while the vector grows, since the vector moves the unique_ptrs
// and not the objects they own.
TestPaint *newPaint(QSInt32 value) {
  allPaints.push_back(std::make_unique<TestPaint>(
      TestPaint{{paintNothing, nullptr, releasePaint, writePaint, reinterpret_cast<void *>(readPaint)}, value}));
  return allPaints.back().get();
}
std::vector<QSInt32> paintsRead;
DevBool readPaint(GPortRecordSink *sink, GPortPaintProcRec **obj, void **data) {
  QSInt32 w[2], n = sizeof w;
  sink->proc(sink, GPortSinkRead, w, &n);
  // A short read sets n to 0. Returning here, before anything is noted or made, keeps a cut record
  // from leaving a half-read paint behind.
  if (n != sizeof w) return 0;
  paintsRead.push_back(w[0]);
  *obj = &newPaint(w[0])->rec;
  *data = reinterpret_cast<void *>(static_cast<intptr_t>(w[1]));
  return 1;
}

QSInt32 produceNothing(GPortMaskNode *, const DevMatrix *, const GPortPoint *, GPortMaskEntryList *, QSInt32, QSInt32) {
  return GPortMaskOneBit;
}
// Registration goes by the address of this object. Another producer with the same contents, such
// as the unregistered one further down, is a different producer.
const GPortMaskProducer testProducer = {produceNothing, nullptr, nullptr};

struct Fixture {
  GPortCalGray gray{{F(0.95), F(1), F(1.09)}, {0, 0, 0}, F(2.2)};
  GPortCalRGB rgb{{F(0.95), F(1), F(1.09)},
                  {0, 0, 0},
                  {F(1.8), F(1.8), F(1.8)},
                  {F(0.4), F(0.2), F(0.02), F(0.36), F(0.7), F(0.1), F(0.18), F(0.07), F(0.95)}};
  GPortCalCMYK cmyk{};
  GPortLabSpace lab{{F(0.95), F(1), F(1.09)}, {0, 0, 0}, F(-100), F(100), F(-90), F(90)};
  uint8_t samples[2 * 6] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  QSFixed decode[6] = {F(1), 0, F(1), 0, F(1), 0};
  uint8_t palette[8] = {0, 255, 0, 0, 0, 0, 0, 255};
  uint8_t maskData[6] = {0xF0, 0x0F, 0xFF, 0x81, 0x42, 0x24};
  QSInt32 maskWords[3] = {7, -8, 9};
  GPortMaskNode nodes[2] = {};
  Fixture() {
    // Gives the words distinct values, from 0 up to 53 * 977 = 51781, so a lost or swapped word
    // shows.
    for (int i = 0; i < 54; ++i) cmyk.words[i] = i * 977;
    // The first node carries 6 data bytes and 3 words, the second has null and 0 for both, so one
    // list covers both forms. The link points into this same Fixture, so a copied Fixture would
    // still refer to the nodes of the one it came from.
    nodes[0] = GPortMaskNode{&nodes[1], {11, 12}, &testProducer,         maskData, 6,    {1, 2, 3, 4, 5, 6},
                             maskWords, 3,        GPortMaskNodeAbsolute, F(10),    F(20)};
    nodes[1] = GPortMaskNode{nullptr, {0, 0}, &testProducer, nullptr, 0, {}, nullptr, 0, GPortMaskNodeAdvance, F(5), 0};
  }
};

// Calls every recorded operation once, in opcode order (patterns apart).
void drawEverything(GPort *p, Fixture &f) {
  // The list names the reader and the producer by their registered index.
  ASSERT_GE(GPortRegisterPaintReader(readPaint), 0);
  ASSERT_GE(GPortRegisterMaskProducer(&testProducer), 0);
  const char comment[] = "a comment";
  // The length includes the terminating zero, 10 bytes in total, and the playback check expects
  // those same 10.
  p->procs->AddComment(p, 7, comment, sizeof comment);
  p->procs->AddComment(p, 8, nullptr, 0);
  const GPortPoint a = {F(1), F(2)}, b = {F(3.5), F(-4)}, c = {F(100.25), F(0.125)};
  GPortNewPath(p);
  GPortMoveTo(p, &a);
  GPortMoveToRelative(p, &b);
  GPortLineTo(p, &c);
  GPortCurveTo(p, &a, &b, &c);
  GPortCurveToV(p, &b, &c);
  GPortClosePath(p);
  GPortClip(p);
  GPortEOClip(p);
  GPortClipStroke(p);
  GPortGSave(p);
  GPortGRestore(p);
  const QSFixed m[6] = {F(2), F(0.5), F(-0.5), F(2), F(10), F(-20)};
  GPortConcatMatrix(p, m, 0);
  const float mf[6] = {1.5f, 0, 0, -1.5f, 3.25f, 700};
  GPortConcatMatrix(p, mf, 1);
  GPortTranslate(p, F(5), F(6));
  GPortScale(p, F(0.5), F(3));
  GPortSetLineWidth(p, F(1.5));
  const QSFixed shortDash[2] = {F(3), F(1)};
  // Together the three dash calls cover a pattern of 2 entries, one of 14, and an empty one with a
  // null pointer.
  QSFixed longDash[14];
  for (int i = 0; i < 14; ++i) longDash[i] = F(i + 1);
  GPortSetDash(p, F(0.5), 2, shortDash);
  GPortSetDash(p, 0, 14, longDash);
  GPortSetDash(p, 0, 0, nullptr);
  GPortSetLineCap(p, 1);
  GPortSetLineJoin(p, 2);
  GPortSetMiterLimit(p, F(10));
  GPortSetStrokeAdjust(p, 1);  // not recorded
  const GPortColor spot = {
      "PANTONE Warm Red with a name longer than thirty-two bytes", F(0.7), GPortCMYK, 0, {0, F(0.8), F(0.9), 0}};
  const GPortColor process = {nullptr, F(1), GPortRGB, 1, {F(0.1), F(0.2), F(0.3), 0}};
  GPortSetColor(p, &spot);
  GPortSetColor(p, &process);
  const GPortColorFull full = {{"Gold", F(0.5), GPortGray, 0, {F(0.25), 0, 0, 0}}, 42};
  GPortSetColorFull(p, &full);
  const QSInt32 extra = 99;
  GPortSetColorExtra(p, &extra);
  GPortSetGray(p, F(0.5));
  GPortSetRGBColor(p, F(1), 0, F(0.5));
  GPortSetCMYKColor(p, F(0.1), F(0.2), F(0.3), F(0.4));
  GPortSetCalGray(p, F(0.3));
  GPortSetCalRGB(p, F(0.3), F(0.4), F(0.5));
  GPortSetCalCMYK(p, F(0.3), F(0.4), F(0.5), F(0.6));
  GPortSetLab(p, F(50), F(-20), F(30));
  GPortSetCalGraySpace(p, &f.gray);
  GPortSetCalRGBSpace(p, &f.rgb);
  GPortSetCalCMYKSpace(p, &f.cmyk);
  GPortSetLabSpace(p, &f.lab);
  GPortSetOverprint(p, 1);
  GPortFill(p);
  GPortEOFill(p);
  GPortStroke(p);
  GPortImage im = {};
  // Two rows of two 24-bit pixels take 6 bytes each, which uses exactly the 12 bytes of samples.
  im.x0 = 0, im.y0 = 0, im.x1 = 2, im.y1 = 2;
  im.samples = f.samples, im.rowBytes = 6, im.colorKind = GPortRGB, im.bitsPerPixel = 24, im.decode = f.decode;
  GPortDrawImageFull(p, &im, m, 0);
  GPortImage indexed = {};
  // Eight pixels wide, from 3 to 11, at one bit each, so a row is a single byte. The 8 palette
  // bytes serve 2 entries of 4 bytes.
  indexed.x0 = 3, indexed.y0 = 1, indexed.x1 = 11, indexed.y1 = 3;
  indexed.samples = f.maskData, indexed.rowBytes = 1, indexed.colorKind = GPortRGB, indexed.bitsPerPixel = 1;
  indexed.paletteCount = 2, indexed.palette = f.palette;
  GPortDrawImageFull(p, &indexed, mf, GPortImageFloatMatrix);
  GPortFillMasks(p, f.nodes, 5);
  GPortFillMasks(p, nullptr, 4);  // an empty list records nothing
  // The client data is a small number posing as a pointer, since writePaint keeps just 32 bits of
  // it.
  GPortSetColorProc(p, &newPaint(1234)->rec, reinterpret_cast<void *>(intptr_t{77}));
}

struct Recording {
  // Declared before the recorder because the constructor hands out its address. The destructor
  // destroys the recorder while the sink is still alive.
  VecSink sink;
  GPort *rec;
  Recording() : rec(GPortRecorderCreate(LoggingPortHeap(), &sink.base)) {}
  ~Recording() { GPortDestroy(rec); }
};

struct Logged {
  GPort *port = LoggingPortCreate();
  // Detail has to be set on both ports of a comparison; a single helper keeps their transcripts in
  // the same form.
  Logged() { LoggingPortSetDetail(port, true); }
  ~Logged() { GPortDestroy(port); }
  std::vector<std::string> lines() const { return LoggingPortLines(port); }
};

std::vector<std::string> comments;
void noteComment(GPort *, QSInt32 kind, const void *data, QSInt32 len) {
  // Null data is noted as "-", which sets it apart from a comment with an empty text.
  comments.push_back(std::to_string(kind) + ":" + (data ? std::string(static_cast<const char *>(data), len) : "-"));
}

// What the player sends (comments go elsewhere; the paint object's release
// is the target's business).
std::vector<std::string> expectedFromDirect(const std::vector<std::string> &direct) {
  // The batch with no masks is matched as a whole line, so the real one, FillMasks 5, is kept. The
  // other two are matched by prefix because their arguments follow the name.
  std::vector<std::string> out;
  for (const std::string &l : direct)
    if (l.rfind("AddComment", 0) != 0 && l.rfind("SetStrokeAdjust", 0) != 0 && l != "FillMasks 4") out.push_back(l);
  return out;
}

TEST(DisplayListRecorder, PlaysBackEveryOperationAsDrawn) {
  Fixture f;
  Logged direct, played;
  drawEverything(direct.port, f);
  Recording r;
  drawEverything(r.rec, f);
  comments.clear();
  paintsRead.clear();
  // Recording leaves the sink at its end, so the player must seek back to the start before it can
  // read anything.
  EXPECT_TRUE(GPortRecorderPlay(r.rec, played.port, noteComment));
  EXPECT_EQ(expectedFromDirect(direct.lines()), played.lines());
  EXPECT_EQ((std::vector<std::string>{"7:" + std::string("a comment", 10), "8:-"}), comments);
  // Cleared just before playing, so the one entry shows that the registered reader ran once, for
  // the single paint in the list.
  EXPECT_EQ(std::vector<QSInt32>{1234}, paintsRead);
  EXPECT_FALSE(GPortCheckError(played.port));
}

TEST(DisplayListRecorder, WritesTheDocumentedBytes) {
  // The expected list is 42 bytes: 12 for MoveTo, 4 for Fill, 14 for the first comment and 12 for
  // the second. The two text bytes are not padded, so the last opcode starts at offset 30, off a
  // word boundary.
  Recording r;
  const GPortPoint p = {F(1), -F(2)};
  GPortMoveTo(r.rec, &p);
  GPortSetStrokeAdjust(r.rec, 1);
  GPortFill(r.rec);
  r.rec->procs->AddComment(r.rec, 3, "xy", 2);
  // A negative length is stored as given and the text is left out, even though the pointer is not
  // null.
  r.rec->procs->AddComment(r.rec, 4, "ignored", -1);
  // MoveTo x y, Fill, AddComment 3 2 "xy", AddComment 4 -1 (no bytes).
  std::vector<uint8_t> expected;
  auto word = [&](QSInt32 w) {
    expected.insert(expected.end(), reinterpret_cast<uint8_t *>(&w), reinterpret_cast<uint8_t *>(&w) + 4);
  };
  for (QSInt32 w : {QSInt32{GPortOpMoveTo}, F(1), -F(2), QSInt32{GPortOpFill}, QSInt32{GPortOpAddComment}, 3, 2})
    word(w);
  expected.push_back('x');
  expected.push_back('y');
  for (QSInt32 w : {QSInt32{GPortOpAddComment}, 4, -1}) word(w);
  EXPECT_EQ(expected, r.sink.bytes);
}

// Every cut of a list plays exactly the records before the cut; a cut
// inside a record also raises the target's error flag.
TEST(DisplayListRecorder, CutListsPlayTheirCompleteRecordsOnly) {
  Fixture f;
  Recording whole;
  drawEverything(whole.rec, f);
  Logged full;
  ASSERT_TRUE(GPortRecorderPlay(whole.rec, full.port, nullptr));
  const std::vector<std::string> all = full.lines();
  // Record boundaries: play growing prefixes and note where a line appears.
  std::vector<size_t> boundaries;
  // The bound is inclusive, so the empty list and the complete one are tried along with the cuts
  // between them.
  for (size_t cut = 0; cut <= whole.sink.bytes.size(); ++cut) {
    VecSink part;
    part.bytes.assign(whole.sink.bytes.begin(), whole.sink.bytes.begin() + static_cast<long>(cut));
    GPort *rec = GPortRecorderCreate(LoggingPortHeap(), &part.base);
    Logged out;
    const bool ended = GPortRecorderPlay(rec, out.port, nullptr);
    // Destroyed before the checks, because a failing ASSERT returns from the test at once and
    // would leak it.
    GPortDestroy(rec);
    std::vector<std::string> lines = out.lines();
    const bool error = !lines.empty() && lines.back() == "SetError";
    // The error line is not part of the drawing. With it removed, what remains must be a prefix of
    // the full transcript.
    if (error) lines.pop_back();
    SCOPED_TRACE("cut at " + std::to_string(cut));
    // Must be an ASSERT: the comparison below walks the full transcript by the length of this one
    // and would run past its end if this one were longer.
    ASSERT_LE(lines.size(), all.size());
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), all.begin()));
    EXPECT_EQ(ended, !error);
    if (ended) boundaries.push_back(cut);
  }
  // Records without effect on a logging port (comments) aside, every
  // boundary adds at most one line; the whole list is a boundary.
  EXPECT_EQ(boundaries.back(), whole.sink.bytes.size());
  // There may be more boundaries than lines, since cut 0 counts as one and comments add boundaries
  // without a line.
  EXPECT_GE(boundaries.size(), all.size());
}

TEST(DisplayListRecorder, StopsAtAnOpcodeOutsideTheTable) {
  const QSInt32 bad[] = {44, 45, 1000, -1, 0x7FFFFFFF};
  for (QSInt32 op : bad) {
    SCOPED_TRACE(op);
    VecSink s;
    GPort *rec = GPortRecorderCreate(LoggingPortHeap(), &s.base);
    GPortNewPath(rec);
    // NewPath takes 4 bytes and the bad opcode 4 more, so reading has to stop at 8, ahead of the
    // Fill appended afterwards.
    const size_t stopAt = s.bytes.size() + 4;
    s.bytes.insert(s.bytes.end(), reinterpret_cast<const uint8_t *>(&op), reinterpret_cast<const uint8_t *>(&op) + 4);
    GPortFill(rec);
    Logged out;
    EXPECT_FALSE(GPortRecorderPlay(rec, out.port, nullptr));
    EXPECT_EQ((std::vector<std::string>{"NewPath", "SetError"}), out.lines());
    EXPECT_EQ(static_cast<QSInt32>(stopAt), s.pos);  // nothing after the opcode was read
    GPortDestroy(rec);
  }
}

TEST(DisplayListRecorder, RefusesProceduresNobodyRegistered) {
  struct Case {
    const char *name;
    std::function<void(GPort *)> draw;
  };
  // Static, like the node below, so that the lambda in the case table can use them without
  // capturing anything.
  static const GPortMaskProducer stranger = {produceNothing, nullptr, nullptr};
  static GPortMaskNode node = {nullptr, {}, &stranger, nullptr, 0, {}, nullptr, 0, 0, 0, 0};
  const Case cases[] = {
      {"paint reader",
       [](GPort *p) {
         TestPaint *t = newPaint(5);
         // Any function that was not registered as a reader will do. Just its address matters, and
         // calling it as a reader would be wrong because its type differs.
         t->rec.reader = reinterpret_cast<void *>(&noteComment);
         GPortSetColorProc(p, &t->rec, nullptr);
       }},
      {"mask producer", [](GPort *p) { GPortFillMasks(p, &node, 1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Recording r;
    // The operations before and after the refused one show where playing stops: NewPath must
    // arrive and Fill must not.
    GPortNewPath(r.rec);
    c.draw(r.rec);
    GPortFill(r.rec);
    Logged out;
    EXPECT_FALSE(GPortRecorderPlay(r.rec, out.port, nullptr));
    EXPECT_EQ((std::vector<std::string>{"NewPath", "SetError"}), out.lines());
  }
}

TEST(DisplayListRecorder, WithoutATargetReadsEverythingAndPassesComments) {
  Fixture f;
  Recording r;
  drawEverything(r.rec, f);
  comments.clear();
  EXPECT_TRUE(GPortRecorderPlay(r.rec, nullptr, noteComment));
  EXPECT_EQ(2u, comments.size());
  // Ending at the last byte shows that records with nobody to draw them are still read through,
  // which keeps the player in step to find the comments.
  EXPECT_EQ(static_cast<QSInt32>(r.sink.bytes.size()), r.sink.pos);
}

TEST(DisplayListRecorder, RefusesImagesWhoseRowsAreTooShort) {
  Recording r;
  uint8_t samples[8] = {};
  GPortImage im = {};
  // The samples hold just the 4 * 2 bytes that the stated row length covers. A target trusting the
  // width would read 24 bytes a row, so the image must be refused before it gets there.
  im.x1 = 8, im.y1 = 2, im.samples = samples, im.rowBytes = 4, im.colorKind = GPortRGB, im.bitsPerPixel = 24;
  const QSFixed m[6] = {F(1), 0, 0, F(1), 0, 0};
  GPortDrawImageFull(r.rec, &im, m, 0);  // 8 RGB pixels need 24 bytes a row
  Logged out;
  EXPECT_FALSE(GPortRecorderPlay(r.rec, out.port, nullptr));
  EXPECT_EQ(std::vector<std::string>{"SetError"}, out.lines());
}

}  // namespace
