// Drawing ports: coordinates clamped to 16 bits, the change filter of
// colour, mode and font, polygons, counted ports of views, font metrics
// without the platform, and the wrapped-text layout including carriage
// returns and double-byte text.
#include <cstdlib>
#include <utility>

#include "dev_device.h"
#include "gport.h"
#include "logging_port.h"
#include "lym_doc.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_services.h"
#include "qs_atom.h"
#include "qs_filesys.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "toolkit_test_util.h"

using Strings = std::vector<std::string>;

namespace {

class Ports : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    PDStartup();
  }
  void TearDown() override {
    PDShutdown();
    ToolkitTest::TearDown();
  }
  // The view is 200 wide and 100 high at the window's origin, so view and window coordinates agree
  // until a test scrolls it.
  static QVView MakeView() {
    const QVLongRect frame{0, 0, 200, 100};
    return QVViewNewByClassName("Plain", nullptr, &frame, nullptr);
  }
};

// Text measured at 10 units a byte and 12 high; drawn lines are kept.
std::vector<std::pair<std::string, QSInt16>> gDrawn;
// A fixed width per byte makes the breaks countable by hand: a rectangle 60 wide holds six bytes,
// and a double-byte character takes 20.
void QSCALL Measure(QVPort, const char *, QSInt32 length, QSInt32 *width, QSInt32 *height) {
  *width = 10 * length;
  *height = 12;
}
void QSCALL Draw(QVPort, const char *text, QSInt32 length, QSInt16, QSInt16 y) {
  gDrawn.emplace_back(std::string(text, (size_t)length), y);
}

}  // namespace

TEST_F(Ports, CoordinatesAreClampedTo16Bits) {
  QVView view = MakeView();
  QVPort port = QVViewAcquirePort(view);
  struct Case {
    QVLongRect rect;
    const char *sent;
  } cases[] = {
      {{-40000, 0, 40000, 10}, "(-32768,0,32767,10)"},
      {{-32768, -32769, 32767, 32768}, "(-32768,-32768,32767,32767)"},
      {{INT32_MIN, 5, INT32_MAX, 6}, "(-32768,5,32767,6)"},
  };
  for (const Case &c : cases) {
    // Emptied for each case, so that calls[0] below is the rectangle just filled.
    fake.calls.clear();
    QVPortFillRect(port, &c.rect);
    ASSERT_EQ(fake.CallsTo("Port.FillRect").size(), 1u);
    EXPECT_NE(fake.calls[0].find(c.sent), std::string::npos) << fake.calls[0];
  }
  // Other ports count from the view's origin; offscreen ones from the
  // visible rectangle when they were made.
  const QVLongRect content{0, 0, 200, 1000};
  // Content 1000 high in a view 100 high leaves room for the origins 100 and 300 set below.
  QVViewSetContentRect(view, &content);
  QVViewSetOrigin(view, 0, 100, 0);
  // Made while the origin is 100. The next scroll must move what the window port draws but not
  // what this port draws.
  QVPort offscreen = QVViewCreateOffscreenPort(view);
  QVViewSetOrigin(view, 0, 300, 0);
  const QVLongRect rect{10, 400, 20, 410};
  fake.calls.clear();
  QVPortFrameRect(port, &rect);
  QVPortFrameRect(offscreen, &rect);
  EXPECT_EQ(fake.CallsTo("Port.FrameRect").size(), 2u);
  // The same rectangle gives two results: 400 less the current origin 300 is 100 in the window
  // port, while the offscreen port still takes off 100 and gets 300.
  EXPECT_NE(fake.calls[0].find("(10,100,20,110)"), std::string::npos) << fake.calls[0];
  EXPECT_NE(fake.calls[1].find("(10,300,20,310)"), std::string::npos) << fake.calls[1];
  // The offscreen port belongs to its maker and is destroyed, whereas the view's own port is only
  // released.
  QVPortDestroy(offscreen);
  EXPECT_EQ(fake.CallsTo("Port.DeleteOffscreenContext").size(), 1u);
  QVViewReleasePort(view, port);
  QVViewDestroy(view);
}

TEST_F(Ports, UnchangedSettingsReachThePlatformOnce) {
  QVView view = MakeView();
  QVPort port = QVViewAcquirePort(view);
  // Creation put the platform in the default state: black, mode 0.
  EXPECT_EQ(fake.CallsTo("Port.SetColor").size(), 1u);
  EXPECT_EQ(fake.CallsTo("Port.SetDrawMode").size(), 1u);
  fake.calls.clear();
  const QVColor red{QVColorRGB, {QSFixedOne, 0, 0, 0}};
  QVPortSetColor(port, &red);
  QVPortSetColor(port, &red);
  QVPortSetDrawMode(port, 0);
  QVPortSetDrawMode(port, 2);
  QVPortSetDrawMode(port, 2);
  QVPortSetFont(port, "Arial", 9, 0);
  QVPortSetFont(port, "Arial", 9, 0);
  QVPortSetFont(port, "Arial", 10, 0);
  // Eight calls shrink to four. Mode 0 is already the starting state, so even the first request
  // for it is dropped, and a new size alone is enough to send the font again.
  EXPECT_EQ(fake.calls, (Strings{"Port.SetColor(" + qvtest::Arg(port) + ",color1:65536:0:0:0)",
                                 "Port.SetDrawMode(" + qvtest::Arg(port) + ",2)",
                                 "Port.SetFont(" + qvtest::Arg(port) + ",\"Arial\",9,0)",
                                 "Port.SetFont(" + qvtest::Arg(port) + ",\"Arial\",10,0)"}));
  fake.calls.clear();
  // The port forgets what the platform was last told, so the same three values must be sent again.
  // Its own settings remain, as the colour read back below shows.
  QVPortInvalidateState(port);
  QVPortSetColor(port, &red);
  QVPortSetDrawMode(port, 2);
  QVPortSetFont(port, "Arial", 10, 0);
  EXPECT_EQ(fake.calls.size(), 3u);
  QVColor got;
  QVPortGetColor(port, &got);
  EXPECT_EQ(got.value[0], QSFixedOne);
  QVViewReleasePort(view, port);
  QVViewDestroy(view);
}

TEST_F(Ports, PolygonsAreClosed) {
  QVView view = MakeView();
  QVPort port = QVViewAcquirePort(view);
  // The closed outline ends on its first point and the open one does not. That alone decides
  // whether a point is added.
  const QSInt32 closedX[] = {0, 10, 10, 0}, closedY[] = {0, 0, 10, 0};
  const QSInt32 openX[] = {0, 10, 10, 0}, openY[] = {0, 0, 10, 10};
  fake.calls.clear();
  QVPortFillPolygon(port, closedX, closedY, 4);
  QVPortFramePolygon(port, openX, openY, 4);
  // No points, no platform call: the count of 2 below covers only the two polygons before this.
  QVPortFillPolygon(port, openX, openY, 0);
  ASSERT_EQ(fake.calls.size(), 2u);
  // The logged call ends with its point count. The closed polygon keeps its 4 points, and the open
  // one gets its first point again at the end, making 5.
  EXPECT_EQ(fake.calls[0].substr(fake.calls[0].size() - 3), ",4)");
  EXPECT_EQ(fake.calls[1].substr(fake.calls[1].size() - 3), ",5)");
  QVViewReleasePort(view, port);
  QVViewDestroy(view);
}

TEST_F(Ports, ViewPortsAreCountedAndTheExternalOneLent) {
  QVView view = MakeView();
  QVPort own = QVViewAcquirePort(view);
  EXPECT_EQ(QVViewAcquirePort(view), own);
  QVPort unclipped = QVViewAcquireUnclippedPort(view);
  EXPECT_NE(unclipped, own);
  // Two acquisitions of the view's own port took the platform context only once. The last argument
  // tells the clipped port (1) from the unclipped one (0).
  EXPECT_EQ(fake.CallsTo("Port.AcquireContext"), (Strings{"Port.AcquireContext(" + qvtest::Arg(own) + ",1)",
                                                          "Port.AcquireContext(" + qvtest::Arg(unclipped) + ",0)"}));
  // The first release only lowers the count from 2 to 1; the context goes back with the second.
  QVViewReleasePort(view, own);
  EXPECT_TRUE(fake.CallsTo("Port.ReleaseContext").empty());
  QVViewReleasePort(view, own);
  QVViewReleasePort(view, unclipped);
  EXPECT_EQ(fake.CallsTo("Port.ReleaseContext").size(), 2u);

  QVPort external = QVPortNewForContext(nullptr, (QVPlatContext)0x80);
  // Setting an external port returns the one set before, here none. While it is set, acquiring the
  // view's port yields it instead of the view's own.
  EXPECT_EQ(QVViewSetExternalPort(view, external), nullptr);
  EXPECT_EQ(QVPortGetView(external), view);
  EXPECT_EQ(QVViewAcquirePort(view), external);
  QVViewReleasePort(view, external);  // lent: nothing happens
  EXPECT_TRUE(fake.CallsTo("Port.DetachContext").empty());
  // Passing null takes the port back from the view and returns it, and the caller must then
  // destroy it. Destroying it detaches the context, which was handed in from outside.
  EXPECT_EQ(QVViewSetExternalPort(view, nullptr), external);
  QVPortDestroy(external);
  EXPECT_EQ(fake.CallsTo("Port.DetachContext").size(), 1u);
  QVViewDestroy(view);
}

TEST_F(Ports, TextNeedsAFontAndMetricsFallBackOnTheSize) {
  // With this entry null the port has to work out the metrics from the font size by itself. It is
  // cleared before the view and port are made.
  fake.port.GetFontMetrics = nullptr;
  QVView view = MakeView();
  QVPort port = QVViewAcquirePort(view);
  fake.calls.clear();
  // The values start at 5 so that the zeros checked below prove that measuring without a font
  // writes both results.
  QSInt32 w = 5, h = 5;
  QVPortDrawText(port, "abc", 3, 0, 0);
  QVPortMeasureText(port, "abc", 3, &w, &h);
  const QVLongRect rect{0, 0, 100, 100};
  EXPECT_EQ(QVPortDrawTextInRect(port, "abc", 3, &rect), 0);
  // No font is set yet, so drawing, measuring and laying out text all stop before they reach the
  // platform.
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(w + h, 0);
  QVPortSetFont(port, "Arial", 10, 0);
  QSInt32 ascent, descent, size;
  QVPortGetFontMetrics(port, &ascent, &descent, &size);
  EXPECT_EQ(ascent, 15);
  EXPECT_EQ(descent, 12);
  EXPECT_EQ(size, 10);
  QVViewReleasePort(view, port);
  QVViewDestroy(view);
}

TEST_F(Ports, WrappedTextLaysOutLines) {
  fake.port.MeasureText = Measure;
  fake.port.DrawText = Draw;
  // Static storage starts as zeros and outlives the test body, so only 0x81 is a lead byte and the
  // table stays valid after being handed over.
  static unsigned char lead[256];
  // With this mark "\x81\x41" is one character of two bytes, although 0x41 alone would be a
  // letter.
  lead[0x81] = 1;
  PDSetHostCodePage(932, lead);
  QVView view = MakeView();
  QVPort port = QVViewAcquirePort(view);
  QVPortSetFont(port, "Arial", 10, 0);
  using Lines = std::vector<std::pair<std::string, QSInt16>>;
  struct Case {
    const char *name;
    std::string text;
    QVLongRect rect;
    Lines lines;
    // For "lines stop at the bottom" the lines at 5 and 17 end at 29. A third would end at 41,
    // past the bottom of 30, so it is not drawn; measuring ignores the bottom and returns 41.
    QSInt32 bottom, measured;  // drawn within the rectangle; measured without a bottom
  } cases[] = {
      {"third word wraps", "ab cd ef", {0, 0, 60, 100}, {{"ab cd ", 0}, {"ef", 12}}, 24, 24},
      {"break at the last space", "ab cdefg", {0, 0, 60, 100}, {{"ab ", 0}, {"cdefg", 12}}, 24, 24},
      {"no space: the overflowing letter moves", "abcdefgh", {0, 0, 50, 100}, {{"abcde", 0}, {"fgh", 12}}, 24, 24},
      {"carriage return at the end", "abc\r", {0, 0, 60, 100}, {{"abc", 0}}, 12, 12},
      {"two returns make an empty line", "a\r\rb", {0, 0, 60, 100}, {{"a", 0}, {"b", 24}}, 36, 36},
      {"too short for one line", "abc", {0, 0, 60, 11}, {}, 0, 12},
      {"lines stop at the bottom", "ab cd ef", {0, 5, 30, 30}, {{"ab ", 5}, {"cd ", 17}}, 29, 41},
      {"double-byte character moves whole", "ab\x81\x41", {0, 0, 30, 100}, {{"ab", 0}, {"\x81\x41", 12}}, 24, 24},
      {"break after a double-byte character",
       "\x81\x41x\x81\x42",
       {0, 0, 40, 100},
       {{"\x81\x41", 0}, {"x\x81\x42", 12}},
       24,
       24},
      {"a letter wider than the rectangle stands alone",
       "abc",
       {0, 0, 5, 100},
       {{"a", 0}, {"b", 12}, {"c", 24}},
       36,
       36},
  };
  // In 60 units "ab cd " fills a line exactly and "ef" moves to y 12. In "a\r\rb" the empty line
  // takes up y 12 without being drawn, so "b" lands at 24, while a return at the very end adds no
  // line. A double-byte character allows a break after it, as a space does, so "x" moves down with
  // the character that follows it. A letter 10 wide in a rectangle of 5 still gets a line, so the
  // layout keeps advancing.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gDrawn.clear();
    EXPECT_EQ(QVPortDrawTextInRect(port, c.text.data(), (QSInt32)c.text.size(), &c.rect), c.bottom);
    // Compared before the measuring call, so the list holds what drawing alone produced.
    EXPECT_EQ(gDrawn, c.lines);
    EXPECT_EQ(QVPortMeasureWrappedText(port, c.text.data(), (QSInt32)c.text.size(), &c.rect), c.measured);
  }
  QVViewReleasePort(view, port);
  QVViewDestroy(view);
}

namespace {

void *QSCALL DevAlloc(size_t size, void *) { return malloc(size); }
void QSCALL DevFree(void *block, void *) { free(block); }

}  // namespace

TEST_F(Ports, AGraphicsPortIsMovedAndClippedToARectangleOfTheView) {
  constexpr int kSize = 100;
  const GPortAllocator alloc = {DevAlloc, DevFree, nullptr};
  std::vector<uint8_t> pixels((size_t)kSize * kSize * 3, 255);
  DevFrame frame = {};
  // Three bytes a pixel match the depth of 24 bits, so a row is 300 bytes and the vector covers
  // exactly 100 rows.
  frame.right = kSize, frame.bottom = kSize, frame.rowBytes = kSize * 3, frame.colourKind = 1, frame.depth = 24;
  // The frame points into the vector, so pixels must outlive the device and the graphics port
  // drawn on it.
  frame.base = pixels.data();
  // The library is started before a device is opened. The end of the test undoes it in reverse:
  // the port, then the device, then the library.
  ASSERT_TRUE(DevLibraryStart());
  DevRecord dev = {};
  ASSERT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", &alloc, &frame, nullptr));
  GPort *device = GPortCreate(&alloc, 0, nullptr, &dev);
  ASSERT_NE(device, nullptr);

  QVView view = MakeView();
  const QVLongRect content{0, 0, 200, 1000};
  QVViewSetContentRect(view, &content);
  QVViewSetOrigin(view, 0, 100, 0);
  const QVLongRect rect{10, 120, 40, 150};  // (10, 20, 40, 50) in the window
  QVPortClipGPortToRect(view, device, &rect);
  GPortMatrix m = {};
  ASSERT_TRUE(GPortGetMatrix(device, &m, nullptr));
  // The port's origin moves to the rectangle's corner in the window: 120 less the scroll of 100
  // gives 20, and x stays 10.
  EXPECT_EQ(m.tx, QSIntToFixed(10));
  EXPECT_EQ(m.ty, QSIntToFixed(20));
  struct Case {
    QSDevRect box;
    int classified;
  };
  // Against the clip (10, 20, 40, 50) the first box lies wholly inside and gives 1, and the second
  // wholly outside and gives 255. The third crosses the right and bottom edges and gives 0.
  const Case cases[] = {{{12, 22, 38, 48}, 1}, {{0, 0, 5, 5}, 255}, {{30, 40, 60, 60}, 0}};
  for (const Case &c : cases) EXPECT_EQ(GPortClassifyRect(device, &c.box), c.classified);
  EXPECT_FALSE(GPortCheckError(device));
  GPortDestroy(device);
  DevClose(&dev);
  DevLibraryEnd();
  QVViewDestroy(view);
}

namespace {

// A form drawn into a view's window device: the device moved and clipped to
// the rectangle, the form's box fitted to it, the content drawn, and the
// device's state given back.
class FormDrawing : public ToolkitTest {
 protected:
  qstest::TempFolder folder{"qvform"};
  PDDoc doc = nullptr;
  GPort *device = nullptr;
  void SetUp() override {
    ToolkitTest::SetUp();
    // Content handling is registered before PDStartup, and TearDown takes it away again after
    // PDShutdown so that later tests start without it.
    PDContentRegister();
    PDStartup();
    ASSERT_TRUE(DevLibraryStart());
    device = LoggingPortCreate();
  }
  void TearDown() override {
    GPortDestroy(device);
    // The document must be released while the document layer is still running, thus before
    // PDShutdown. A test that has released it already sets doc to null.
    if (doc) PDDocRelease(doc);
    PDShutdown();
    PDSetContentProcs(nullptr);
    DevLibraryEnd();
    ToolkitTest::TearDown();
  }
  // A document whose catalog keeps the form under /Fm.
  LymObj OpenForm(const std::string &formDict, const std::string &content) {
    qstest::PdfBuilder b;
    b.root = 1;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Fm 4 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    // The length is taken from the content itself, so the stream stays well formed whatever a test
    // passes; the newline before endstream is not counted.
    b.Add(4, "<< /Type /XObject /Subtype /Form " + formDict + " /Length " + std::to_string(content.size()) +
                 " >>\nstream\n" + content + "\nendstream");
    QSPathName name = QSPathFromCString(folder.Write("form.pdf", b.Build()).c_str());
    // QSTry turns a raised error into a code, so the path name is released below whether or not
    // the document opens.
    QSErrorCode err = QSTry([&] { doc = PDDocOpen(name, nullptr, nullptr, 0); });
    QSFileSysReleasePath(nullptr, name);
    EXPECT_EQ(err, 0);
    return LymDictGetValue(LymDocGetRoot(PDDocGetLymDoc(doc)), QSAtomFromString("Fm"));
  }
};

// Turns a 16.16 number into a double: 0x8000 gives 0.5.
double F(QSFixed value) { return value / 65536.0; }

TEST_F(FormDrawing, TheBoxIsTurnedAndFittedToTheRectangle) {
  struct Case {
    const char *dict;
    QSInt32 rotation;
    QVLongRect rect;
    // The matrix counts from the rectangle's own corner, so h and v are 0 in the first case
    // although that rectangle starts at (10, 20). Unrotated, d is negative and v is the height
    // because window coordinates grow downwards: with a scale of 2, form y 0 lands at 100 and form
    // y 50 at 0.
    double a, b, c, d, h, v;
  } cases[] = {
      // The rotated box (50 x 100) into 40 x 80: 0.8 each way.
      {"/BBox [0 0 100 50]", 90, {10, 20, 50, 100}, 0, 0.8, 0.8, 0, 0, 0},
      {"/BBox [0 0 100 50]", 0, {0, 0, 200, 100}, 2, 0, 0, -2, 0, 100},
      {"/BBox [0 0 100 50]", 180, {0, 0, 100, 50}, -1, 0, 0, 1, 100, 0},
      {"/BBox [0 0 100 50]", 270, {0, 0, 50, 100}, 0, -1, -1, 0, 50, 100},
      {"/BBox [0 0 100 50]", 45, {0, 0, 100, 50}, 1, 0, 0, -1, 0, 50},
      // The form's matrix comes first; the box is where it lands.
      {"/BBox [0 0 10 10] /Matrix [1 0 0 1 5 5]", 0, {0, 0, 20, 20}, 2, 0, 0, -2, 0, 20},
      // No box: one 16.16 unit, so the scale saturates.
      {"", 0, {0, 0, 1, 1}, 32768, 0, 0, -32768, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.dict) + " rotation " + std::to_string(c.rotation));
    LymObj form = OpenForm(c.dict, "");
    QSFixedMatrix m;
    // An angle that is no quarter turn, such as 45, gives the same result as 0. With the form
    // matrix that shifts by 5, x becomes 2 * (x + 5) - 10 = 2x, so the shift cancels and h stays
    // 0.
    QVPortFormMatrix(form, &c.rect, c.rotation, &m);
    // The tolerance also admits the saturated case: the largest 16.16 number is just below 32768.
    EXPECT_NEAR(F(m.a), c.a, 0.01);
    EXPECT_NEAR(F(m.b), c.b, 0.01);
    EXPECT_NEAR(F(m.c), c.c, 0.01);
    EXPECT_NEAR(F(m.d), c.d, 0.01);
    EXPECT_NEAR(F(m.h), c.h, 0.01);
    EXPECT_NEAR(F(m.v), c.v, 0.01);
    PDDocRelease(doc);
    // Each case opens its own document. Without the null, TearDown would release this one a second
    // time.
    doc = nullptr;
  }
}

TEST_F(FormDrawing, DrawsIntoTheWindowDeviceAndGivesItsStateBack) {
  LymObj form = OpenForm("/BBox [0 0 100 50]", "1 0 0 rg 0 0 50 50 re f");
  // The fake view hands out the logging port as its window device, so everything the form draws
  // can be read back as text.
  fake.answers["View.AcquireDevice"] = reinterpret_cast<std::intptr_t>(device);
  // The form has no text, so any value other than zero will do as a renderer.
  fake.answers["View.AcquireGlyphRenderer"] = 0x70;
  const QVLongRect frame{0, 0, 200, 100};
  QVView view = QVViewNewByClassName("Plain", nullptr, &frame, nullptr);
  QVPort port = QVViewAcquirePort(view);
  // The rectangle is as large as the form's box, 100 by 50, so the scale is 1 and its corner shows
  // up in the log as the translation.
  const QVLongRect rect{10, 20, 110, 70};
  QVPortDrawForm(port, form, &rect, 0, 0);
  const std::string log = LoggingPortTranscript(device);
  const std::vector<std::string> &lines = LoggingPortLines(device);
  ASSERT_FALSE(lines.empty());
  // The save comes first and the restore last, so every change to the device's state falls between
  // them.
  EXPECT_EQ(lines.front(), "GSave");
  EXPECT_EQ(lines.back(), "GRestore");
  EXPECT_NE(log.find("Translate 10 20"), std::string::npos) << log;
  EXPECT_NE(log.find("SetColor rgb 1 0 0"), std::string::npos) << log;
  EXPECT_NE(log.find("Fill"), std::string::npos) << log;
  // Drawing must give back both things it acquired from the view, each exactly once.
  EXPECT_EQ(fake.CallsTo("View.ReleaseDevice").size(), 1u);
  EXPECT_EQ(fake.CallsTo("View.ReleaseGlyphRenderer").size(), 1u);

  // Without a glyph renderer nothing is drawn.
  LoggingPortClear(device);
  fake.answers["View.AcquireGlyphRenderer"] = 0;
  QVPortDrawForm(port, form, &rect, 0, 0);
  EXPECT_TRUE(LoggingPortLines(device).empty());
  QVViewReleasePort(view, port);
  QVViewDestroy(view);
}

}  // namespace
