// Content and resource elements for plug-ins: what the procedures of a
// caller's record see (and, for records too short, do not), the accessors
// of path, image, XObject, form and glyph-procedure elements, and their
// errors.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drawing_test.h"
#include "elements_priv.h"
#include "page_render_util.h"
#include "pd_content_elements.h"
#include "pd_content_register.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"

namespace {

// The Length entry counts the data alone: the line break before endstream is left out. An empty
// dict still gives a valid dictionary, with Length as its one entry.
std::string Stream(const std::string &dict, const std::string &data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// What the procedures saw, one line a call.
struct Log {
  // A test passes the address of a Log as the client data of an enumeration, and each procedure
  // below casts it back. Procedures append in call order, so comparing lines checks the order of
  // the calls as well as their arguments.
  std::vector<std::string> lines;
  QSFixedMatrix firstPathMatrix{};
  QSInt32 paint = -1;
  QSErrorCode gstateShort = 0;
  PDElementGState gstate{};
  std::vector<uint8_t> data;
  // Optional hooks, run from inside OnPath and OnImage while the enumeration is still going on.
  // Tests call the element accessors there; an empty hook is skipped.
  std::function<void(PDContentElement)> onPath, onImage;
};

// Turns a 16.16 fixed number into short text: 0x8000 gives 0.5, and 10 << 16 gives 10 without a
// decimal point, which is why the expected lines hold plain integers.
std::string Num(QSFixed v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v / 65536.0);
  return b;
}

// The line is added before the hook runs, so whatever the hook logs, such as the segments, follows
// its own "path" line. Returning 1 lets the enumeration go on.
QSBool QSCALL OnPath(PDContentElement e, void *data) {
  auto *log = static_cast<Log *>(data);
  log->lines.push_back("path");
  if (log->onPath) log->onPath(e);
  return 1;
}
QSBool QSCALL OnImage(PDContentElement e, void *data) {
  auto *log = static_cast<Log *>(data);
  log->lines.push_back("image");
  if (log->onImage) log->onImage(e);
  return 1;
}
// The box is written in the order left, bottom, right, top, not in the order x, y, width, height.
QSBool QSCALL OnXObject(const char *name, const QSFixedRect *box, void *data) {
  static_cast<Log *>(data)->lines.push_back(std::string("xobject ") + name + " " + Num(box->left) + " " +
                                            Num(box->bottom) + " " + Num(box->right) + " " + Num(box->top));
  return 1;
}
QSBool QSCALL OnGSave(void *data) {
  static_cast<Log *>(data)->lines.push_back("q");
  return 1;
}
QSBool QSCALL OnGRestore(void *data) {
  static_cast<Log *>(data)->lines.push_back("Q");
  return 1;
}
// Logs the two scale entries and the translation. Entries 1 and 2 are left out, so a rotation or
// skew would not show in the line.
QSBool QSCALL OnMatrix(const QSFixed *m, void *data) {
  static_cast<Log *>(data)->lines.push_back("matrix " + Num(m[0]) + " " + Num(m[3]) + " " + Num(m[4]) + " " +
                                            Num(m[5]));
  return 1;
}
// Takes the place of OnGSave where a test wants the enumeration to end at the first q.
QSBool QSCALL StopAtGSave(void *data) {
  static_cast<Log *>(data)->lines.push_back("q stop");
  return 0;
}

// Zeroing the record first leaves the slots not set here null, among them text, d0 and d1. Size
// claims the whole record; tests lower it afterwards to act as a caller with a shorter one.
PDContentEnumProcs FullProcs() {
  PDContentEnumProcs p{};
  p.size = sizeof p;
  p.path = OnPath;
  p.inlineImage = OnImage;
  p.xobject = OnXObject;
  p.gsave = OnGSave;
  p.grestore = OnGRestore;
  p.xobjectMatrix = OnMatrix;
  return p;
}

// The segment procedures share the Log of the enclosing enumeration, so segments and elements end
// up in one ordered list.
QSBool QSCALL SegMove(const QSFixed *p, void *d) {
  static_cast<Log *>(d)->lines.push_back("m " + Num(p[0]) + " " + Num(p[1]));
  return 1;
}
QSBool QSCALL SegLine(const QSFixed *p, void *d) {
  static_cast<Log *>(d)->lines.push_back("l " + Num(p[0]) + " " + Num(p[1]));
  return 1;
}
// The first pair is the corner and the second the width and height, just as the operands of re are
// written.
QSBool QSCALL SegRect(const QSFixed *o, const QSFixed *s, void *d) {
  static_cast<Log *>(d)->lines.push_back("re " + Num(o[0]) + " " + Num(o[1]) + " " + Num(s[0]) + " " + Num(s[1]));
  return 1;
}
// Writes one coordinate of each point, x of the control point and y of the end point: 2 2 3 3 y
// becomes "y 2 3".
QSBool QSCALL SegCurveY(const QSFixed *c1, const QSFixed *e, void *d) {
  static_cast<Log *>(d)->lines.push_back("y " + Num(c1[0]) + " " + Num(e[1]));
  return 0;  // stops the walk
}
QSBool QSCALL SegClose(void *d) {
  static_cast<Log *>(d)->lines.push_back("h");
  return 1;
}

// Fixture that writes a small PDF to a temporary folder, opens it from disk and hands out its
// first page. The opened documents and pages are kept in the inherited docs_ and pages_ lists.
class ContentElements : public contenttest::DrawingTest {
 protected:
  // One page of 100 x 100 points with the content and page entries.
  PDPage Page(const std::string &content, const std::string &pageExtra = "",
              const std::vector<std::string> &more = {}) {
    qstest::PdfBuilder pdf;
    pdf.root = 1;
    pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R " + pageExtra + " >>");
    pdf.Add(4, Stream("", content));
    // Extra objects are numbered from 5 in list order, so "5 0 R" in pageExtra means more[0] and
    // "6 0 R" means more[1]. Reordering the list breaks those references.
    for (size_t i = 0; i < more.size(); ++i) pdf.Add(5 + static_cast<int>(i), more[i]);
    // The count of documents opened so far makes the name, doc0.pdf and then doc1.pdf, so a test
    // that calls Page in a loop does not write over a file that is still open.
    const std::string path = dir_.Write("doc" + std::to_string(docs_.size()) + ".pdf", pdf.Build());
    PDDoc doc = nullptr;
    // A failed open is recorded but does not end the test here; the null page returned below does
    // that through the caller's ASSERT_NE.
    EXPECT_EQ(pagerender::OpenFile(path, false, &doc), 0u);
    if (!doc) return nullptr;
    docs_.push_back(doc);
    pages_.push_back(PDDocAcquirePage(doc, 0));
    return pages_.back();
  }
  qstest::TempFolder dir_{"elements"};
};

// The two filters apply in array order: hex first gives the five characters 5sb~>, then ASCII85
// gives two bytes, one for each pixel of the 2 x 1 image. The stored form is 12 characters long,
// counting the blank and the closing >.
const std::string kImage = Stream(
    "/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
    "/Filter [/ASCIIHexDecode /ASCII85Decode]",
    "357362 7e3e>");  // "AB" in ASCII85, in hex

// q ... Do Q: the gsave procedure, the XObject procedure with the image's
// device box, the grestore procedure; a full record shows the translated
// CTM first. A record that ends before the matrix procedure (36 bytes on
// 32-bit Windows) never calls it, and one that ends earlier still calls
// nothing past its size.
TEST_F(ContentElements, DoBetweenQAndQWithRecordsOfEverySize) {
  // The two cm operators combine to a scale of 20 by 30 and a move to (10, 10). The unit square of
  // the image therefore covers x 10 to 30 and y 10 to 40, the box expected below.
  PDPage page =
      Page("q 1 0 0 1 10 10 cm 20 0 0 30 0 0 cm /Im1 Do Q", "/Resources << /XObject << /Im1 5 0 R >> >>", {kImage});
  ASSERT_NE(page, nullptr);
  struct Case {
    // The value given to the size field, with the procedures themselves all filled in. The last
    // case ends one byte inside the xobject slot, which shows that a slot covered in part counts
    // as absent.
    size_t size;
    std::vector<std::string> lines;
    // clang-format off
  } cases[] = {
      {sizeof(PDContentEnumProcs), {"q", "matrix 20 30 10 10", "xobject Im1 10 10 30 40", "Q"}},
      {offsetof(PDContentEnumProcs, xobjectMatrix), {"q", "xobject Im1 10 10 30 40", "Q"}},
      {offsetof(PDContentEnumProcs, gsave), {"xobject Im1 10 10 30 40"}},
      {offsetof(PDContentEnumProcs, xobject) + sizeof(void *) - 1, {}},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    PDContentEnumProcs procs = FullProcs();
    procs.size = static_cast<QSUns32>(c.size);
    Log log;
    // Succeeds for each size, even where no procedure was called: a short record is not an error.
    EXPECT_TRUE(PDPageEnumContents(page, &procs, &log));
    EXPECT_EQ(log.lines, c.lines);
  }
  // A false answer stops the enumeration.
  PDContentEnumProcs procs = FullProcs();
  // The q is the first operator, so neither the matrix nor the image may be logged after it, and
  // the false answer comes back as the result of the whole call.
  procs.gsave = StopAtGSave;
  Log log;
  EXPECT_FALSE(PDPageEnumContents(page, &procs, &log));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"q stop"}));
}

// Path segments in order with their paint bits; the graphics state record
// needs 128 bytes.
TEST_F(ContentElements, PathSegmentsPaintBitsAndGraphicsState) {
  // Four paths, each ended by a different painting operator: S, then n after W, then f, then b*.
  // The line width, dash, join and fill colour are set before the first path so that its graphics
  // state can be checked.
  PDPage page =
      Page("2 w [3 4] 1 d 1 j 0 0 1 rg 10 20 m 30 40 l S 5 6 7 8 re W n 1 1 m 2 2 3 3 y 9 9 l h f 4 4 m 5 5 l b*");
  ASSERT_NE(page, nullptr);
  Log log;
  PDPathSegmentProcs seg{};
  seg.size = sizeof seg;
  // The comma operators make this one statement. The curve slots other than curveToY stay null,
  // and the page draws no such curves.
  seg.moveTo = SegMove, seg.lineTo = SegLine, seg.rect = SegRect, seg.curveToY = SegCurveY, seg.closePath = SegClose;
  std::vector<QSInt32> paints;
  // Captures by reference, so the lambda must not outlive this test's locals. It runs once a path,
  // inside PDPageEnumContents.
  log.onPath = [&](PDContentElement e) {
    paints.push_back(PDPathElementGetPaintOp(e));
    PDPathElementEnumSegments(e, &seg, &log);
    // The error and state checks need one element, so they are made on the first path only;
    // log.gstate then keeps the state in force at that S.
    if (paints.size() == 1) {
      char shortBuffer[128];
      // One byte below the 128 the record needs. QSTry turns the raised error into a code that can
      // be compared.
      EXPECT_EQ(QSTry([&] { PDContentElementGetGState(e, shortBuffer, 127); }), QSErrBadParm);
      PDContentElementGetGState(e, &log.gstate, sizeof log.gstate);
      // An image accessor given a path element fails because of the kind of element, with another
      // code than the one for a bad buffer size.
      EXPECT_EQ(QSTry([&] { PDImageElementGetAttrs(e, shortBuffer, 72); }), QSErrFailed);
      QSFixedRect box;
      PDContentElementGetBBox(e, &box);
      // The line starts at x = 10 and is stroked 2 wide, so a box that allows for the stroke may
      // begin further left. The test accepts either and fixes only the upper bound.
      EXPECT_LE(box.left, 10 << 16);
    }
  };
  PDContentEnumProcs procs = FullProcs();
  EXPECT_TRUE(PDPageEnumContents(page, &procs, &log));
  // S gives 0x02, W n gives 0x10 and f gives 0x04. For b* the stroke bit 0x02 comes together with
  // 0x01 and 0x08.
  EXPECT_EQ(paints, (std::vector<QSInt32>{0x02, 0x10, 0x04, 0x01 | 0x02 | 0x08}));
  // After "y 2 3" the false answer of SegCurveY drops the l and h of that path, yet the fourth
  // path still arrives: stopping a segment walk does not stop the page. The closing done by b*
  // shows in the paint bits and not as an "h" line.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"path", "m 10 20", "l 30 40", "path", "re 5 6 7 8", "path", "m 1 1",
                                                 "y 2 3", "path", "m 4 4", "l 5 5"}));
  EXPECT_EQ(log.gstate.lineWidth, 2 << 16);
  EXPECT_EQ(log.gstate.dashCount, 2);
  EXPECT_EQ(log.gstate.dash[0], 3 << 16);
  EXPECT_EQ(log.gstate.dash[1], 4 << 16);
  // Entries past dashCount are zero.
  EXPECT_EQ(log.gstate.dash[2], 0);
  EXPECT_EQ(log.gstate.dashPhase, 1 << 16);
  EXPECT_EQ(log.gstate.lineJoin, 1);
  // Entry 2 is the blue component of 0 0 1 rg. The tolerance of one unit allows for rounding in
  // the conversion to fixed.
  EXPECT_NEAR(log.gstate.fill[2], 1 << 16, 1);
  EXPECT_EQ(log.gstate.fillFamily, QSAtom_DeviceRGB);
}

// An inline image's attributes, samples and lookup table, and the
// buffers that are too small for them.
TEST_F(ContentElements, InlineImageAttributesDataAndColourTable) {
  // The sample string is built with an explicit length of 6 because it holds zero bytes, at the
  // first of which a plain literal would end. Six is also 3 x 2 pixels at 8 bits each.
  PDPage page = Page("q 30 0 0 20 5 5 cm BI /W 3 /H 2 /BPC 8 /CS [/I /RGB 1 <ff000000ff00>] /D [1 0] ID " +
                     std::string("\x00\x01\x00\x01\x00\x01", 6) + " EI Q");
  ASSERT_NE(page, nullptr);
  Log log;
  PDElementImageAttrs a{};
  uint8_t samples[6] = {}, table[6] = {};
  QSFixedRect box{};
  // Both read buffers are tried one byte short before the full call. The table needs two entries
  // of three RGB bytes, 6 in all, the same size as the samples.
  log.onImage = [&](PDContentElement e) {
    PDImageElementGetAttrs(e, &a, sizeof a);
    EXPECT_EQ(QSTry([&] { PDImageElementGetData(e, samples, 5); }), QSErrBadParm);
    PDImageElementGetData(e, samples, sizeof samples);
    EXPECT_EQ(QSTry([&] { PDImageElementGetColorTable(e, table, 5); }), QSErrBadParm);
    PDImageElementGetColorTable(e, table, sizeof table);
    PDContentElementGetBBox(e, &box);
    // The counterpart of the check on paths: a path accessor refuses an image element.
    EXPECT_EQ(QSTry([&] { PDPathElementGetPaintOp(e); }), QSErrFailed);
  };
  PDContentEnumProcs procs = FullProcs();
  EXPECT_TRUE(PDPageEnumContents(page, &procs, &log));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"q", "image", "Q"}));
  EXPECT_EQ(a.width, 3);
  EXPECT_EQ(a.height, 2);
  EXPECT_EQ(a.bitsPerComponent, 8);
  EXPECT_EQ(a.indexed, 1);
  EXPECT_EQ(a.highIndex, 1);
  EXPECT_EQ(a.hasDecode, 1);
  // The first value of /D [1 0], so the inverted range is passed on as written and not put in
  // ascending order.
  EXPECT_EQ(a.decode[0], 1 << 16);
  EXPECT_EQ(a.dataLength, 6);
  // For this inline image the colour space object is null; its colours are described by indexed,
  // highIndex and the lookup table.
  EXPECT_EQ(LymObjGetType(a.space), LymTypeNull);
  EXPECT_EQ(std::vector<uint8_t>(samples, samples + 6), (std::vector<uint8_t>{0, 1, 0, 1, 0, 1}));
  // The lookup table comes back as the bytes of the hex string: red for index 0, green for index
  // 1.
  EXPECT_EQ(std::vector<uint8_t>(table, table + 6), (std::vector<uint8_t>{0xff, 0, 0, 0, 0xff, 0}));
  EXPECT_EQ(box.left, 5 << 16);
  // The image is placed at x = 5 with a width of 30, so its right edge is 35.
  EXPECT_EQ(box.right, 35 << 16);
}

// ---- Resources ----

struct Found {
  // Like Log, the client data of an enumeration, here for resources. The position in elements
  // follows the order of the calls that carry an element; procedure sets and colour spaces add a
  // line but no element.
  std::vector<std::string> lines;
  std::vector<PDContentElementRec> elements;  // copies, to use after the call
};

QSBool QSCALL OnFont(PDContentElement e, const char *name, void *data) {
  auto *f = static_cast<Found *>(data);
  f->lines.push_back(std::string("font ") + name);
  f->elements.push_back(*e);
  return 1;
}
// The subtype is read through the accessor during the call, so each logged line also checks
// PDXObjectGetSubtype on a live element.
QSBool QSCALL OnXObjectResource(PDContentElement e, const char *name, void *data) {
  auto *f = static_cast<Found *>(data);
  f->lines.push_back(std::string("xobject ") + name + " " + QSAtomGetString(PDXObjectGetSubtype(e)));
  f->elements.push_back(*e);
  return 1;
}
QSBool QSCALL OnProcSet(const char *name, void *data) {
  static_cast<Found *>(data)->lines.push_back(std::string("procset ") + name);
  return 1;
}
// The number is the object type of the value. An array such as the Indexed space of the test page
// shows as 7.
QSBool QSCALL OnColorSpace(const char *name, LymObj value, void *data) {
  static_cast<Found *>(data)->lines.push_back(std::string("colorspace ") + name + " " +
                                              std::to_string(LymObjGetType(value)));
  return 1;
}
// Type 0 in the line stands for a filter that has no parameters.
QSBool QSCALL OnFilter(const char *name, LymObj parms, void *data) {
  static_cast<Found *>(data)->lines.push_back(std::string("filter ") + name + " " +
                                              std::to_string(LymObjGetType(parms)));
  return 1;
}
// The bytes come with a count, so the string is built from both and does not rely on a terminating
// zero.
QSBool QSCALL OnData(const void *bytes, QSInt32 count, void *data) {
  static_cast<Found *>(data)->lines.push_back("data " + std::string(static_cast<const char *>(bytes), count));
  return 0;  // does not stop the reading
}
QSBool QSCALL OnCharProc(const char *name, PDContentElement e, void *data) {
  auto *f = static_cast<Found *>(data);
  f->lines.push_back(std::string("charproc ") + name);
  f->elements.push_back(*e);
  return 1;
}

// One record serves the page's resources and the form's own resources alike, since what was seen
// goes to the Found passed with each call.
PDResourceEnumProcs ResourceProcs() {
  PDResourceEnumProcs p{};
  p.size = sizeof p;
  p.font = OnFont;
  p.xobject = OnXObjectResource;
  p.procSet = OnProcSet;
  p.colorSpace = OnColorSpace;
  return p;
}

// Fonts, XObjects, procedure sets and colour spaces of a page in that
// order; XObject accessors; a form's own resources and contents; a Type 3
// font's glyph procedures and their contents.
TEST_F(ContentElements, ResourcesFormsAndGlyphProcedures) {
  // The list gives objects 5 to 9 in order: the Type 3 font, the image, the form and the glyph
  // procedures a and b. The references in the resources and in CharProcs depend on that order.
  PDPage page = Page("/Fm1 Do",
                     "/Resources << /Font << /T3 5 0 R >> /XObject << /Im1 6 0 R /Fm1 7 0 R >> "
                     "/ProcSet [/PDF /ImageB] /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <ff0000>] >> >>",
                     // clang-format off
                     {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0] "
                      "/CharProcs << /a 8 0 R /b 9 0 R >> /Encoding << /Differences [97 /a /b] >> /FirstChar 97 "
                      "/LastChar 98 /Widths [10 10] >>",
                      kImage,
                      Stream("/Type /XObject /Subtype /Form /FormType 1 /BBox [1 2 30 40] /Matrix [2 0 0 2 5 6] "
                             "/XUID [1 2] /Resources << /ProcSet [/Text] >>",
                             "0 0 m 5 5 l S"),
                      Stream("", "10 0 d0 0 0 5 5 re f"), Stream("", "10 0 1 2 8 9 d1 0 0 5 5 re f")});
  // clang-format on
  ASSERT_NE(page, nullptr);
  Found found;
  PDResourceEnumProcs procs = ResourceProcs();
  EXPECT_TRUE(PDPageEnumResources(page, &procs, &found));
  EXPECT_EQ(found.lines, (std::vector<std::string>{"font T3", "xobject Im1 Image", "xobject Fm1 Form", "procset PDF",
                                                   "procset ImageB", "colorspace CS0 7"}));
  // Ends the test unless the font, the image and the form were all seen, since they are taken by
  // index next.
  ASSERT_EQ(found.elements.size(), 3u);
  PDContentElementRec font = found.elements[0], image = found.elements[1], form = found.elements[2];
  EXPECT_EQ(font.kind, PDElementKindFont);
  // A font element is refused by the XObject accessors, again with the error for a wrong kind.
  EXPECT_EQ(QSTry([&] { PDXObjectGetSubtype(&font); }), QSErrFailed);

  // The image: two filters without parameters, the data decoded.
  Found f;
  PDXObjectEnumFilters(&image, OnFilter, &f);
  PDXObjectGetData(&image, OnData, &f);
  EXPECT_EQ(f.lines, (std::vector<std::string>{"filter ASCIIHexDecode 0", "filter ASCII85Decode 0", "data AB"}));
  // The 12 characters of the encoded data, although PDXObjectGetData has just delivered two bytes.
  EXPECT_EQ(PDXObjectGetDataLength(&image), 12);  // as stored

  // The form.
  EXPECT_EQ(PDFormXObjectGetFormType(&form), 1);
  QSFixedRect box;
  PDFormXObjectGetBBox(&form, &box);
  EXPECT_EQ(box.left, 1 << 16);
  EXPECT_EQ(box.bottom, 2 << 16);
  EXPECT_EQ(box.right, 30 << 16);
  EXPECT_EQ(box.top, 40 << 16);
  QSFixedMatrix m;
  PDFormXObjectGetMatrix(&form, &m);
  EXPECT_EQ(m.a, 2 << 16);
  // The v field is the vertical translation, the sixth number of /Matrix.
  EXPECT_EQ(m.v, 6 << 16);
  EXPECT_EQ(LymObjGetType(PDFormXObjectGetXUID(&form)), LymTypeArray);
  Found own;
  // The form names one procedure set in its own dictionary, and nothing from the page's resources
  // is mixed in.
  PDFormXObjectEnumResources(&form, &procs, &own);
  EXPECT_EQ(own.lines, (std::vector<std::string>{"procset Text"}));
  PDContentEnumProcs content = FullProcs();
  Log log;
  // Walks the form's content stream directly, so the log holds its path and no "xobject" line for
  // the form itself.
  PDFormXObjectEnumContents(&form, &content, &log);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"path"}));

  // The Type 3 font's glyph procedures, their metric operators handed on.
  content.d0 = [](QSFixed wx, QSFixed wy, void *d) -> QSBool {
    static_cast<Log *>(d)->lines.push_back("d0 " + Num(wx) + " " + Num(wy));
    return 1;
  };
  // The six numbers of d1 are the width pair followed by the glyph's bounding box.
  content.d1 = [](const QSFixed *v, void *d) -> QSBool {
    std::string line = "d1";
    for (int i = 0; i < 6; ++i) line += " " + Num(v[i]);
    static_cast<Log *>(d)->lines.push_back(line);
    return 1;
  };
  Found glyphs;
  PDType3FontEnumCharProcs(&font, OnCharProc, &glyphs);
  ASSERT_EQ(glyphs.lines, (std::vector<std::string>{"charproc a", "charproc b"}));
  PDContentElementRec charProc = glyphs.elements[0];
  EXPECT_EQ(LymObjGetType(PDCharProcGetLymObj(&charProc)), LymTypeStream);
  Log glyphLog;
  PDCharProcEnumContents(&charProc, &content, &glyphLog);
  // The d0 call comes before the path, in the order of the glyph's content.
  EXPECT_EQ(glyphLog.lines, (std::vector<std::string>{"d0 10 0", "path"}));
  Log boxLog;
  PDCharProcEnumContents(&glyphs.elements[1], &content, &boxLog);
  EXPECT_EQ(boxLog.lines, (std::vector<std::string>{"d1 10 0 1 2 8 9", "path"}));
  // A form has a content stream too, but it is not a glyph procedure, so the call fails on the
  // kind of element.
  EXPECT_EQ(QSTry([&] { PDCharProcEnumContents(&form, &content, &glyphLog); }), QSErrFailed);
}

// The lookup table of an Indexed image XObject must hold exactly
// components x (highest index + 1) bytes.
TEST_F(ContentElements, IndexedLookupOfTheWrongLengthRaises) {
  // With three components and a highest index of 1 the table must hold 3 x 2 = 6 bytes. The rows
  // vary the string's length and the buffer's size separately, which tells the two error codes
  // apart.
  struct Case {
    const char *lookup;
    QSInt32 buffer;
    QSErrorCode code;
    // clang-format off
  } cases[] = {
      {"<ff000000ff00>", 6, 0},
      {"<ff000000ff>", 6, PDErrContentLookupLength},  // one byte short
      {"<ff000000ff00>", 5, QSErrBadParm},            // buffer too small
      {"<ff000000ff0000>", 6, QSErrBadParm},          // string longer than the buffer
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lookup);
    // Each row builds and opens a document of its own. The page content is empty because the image
    // is reached through the resources alone.
    PDPage page = Page("", "/Resources << /XObject << /Im1 5 0 R >> >>",
                       {Stream(std::string("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                           "/ColorSpace [/Indexed /DeviceRGB 1 ") +
                                   c.lookup + "]",
                               "\x01")});
    ASSERT_NE(page, nullptr);
    Found found;
    PDResourceEnumProcs procs = ResourceProcs();
    PDPageEnumResources(page, &procs, &found);
    ASSERT_EQ(found.elements.size(), 1u);
    // Larger than any buffer size claimed in the rows, so even the 7-byte string would fit in the
    // real memory.
    uint8_t table[8] = {};
    EXPECT_EQ(QSTry([&] { PDImageXObjectGetColorTable(&found.elements[0], table, c.buffer); }), c.code);
    PDElementImageAttrs a{};
    // A record size of 71 is refused before the full size is tried, independently of the row's
    // lookup string.
    EXPECT_EQ(QSTry([&] { PDImageXObjectGetAttrs(&found.elements[0], &a, 71); }), QSErrBadParm);
    PDImageXObjectGetAttrs(&found.elements[0], &a, sizeof a);
    EXPECT_EQ(a.indexed, 1);
    EXPECT_EQ(a.highIndex, 1);
    // The family is that of the Indexed space itself, not of its DeviceRGB base.
    EXPECT_EQ(a.family, QSAtom_Indexed);
    EXPECT_EQ(a.dataLength, 1);
  }
}

// Text elements: every string of a Tj or TJ as stored, with the adjustment
// of the TJ number before it (kept for the strings that follow, scaled by
// Tz), the font element of the state's font, and the text state record as
// far as the caller's buffer reaches.
struct TextLog {
  // Client data for the text procedures. The states are kept one an element, while tooShort and
  // exact are overwritten each time and so describe the last element.
  std::vector<std::string> lines;
  std::vector<PDElementTextState> states;
  QSErrorCode tooShort = 0;
  unsigned char exact[sizeof(PDElementTextState) + 4];
  // A countdown shared by all strings of the enumeration; the large start value means no stop in
  // practice.
  QSInt32 stopAfter = 1000;
};
QSBool QSCALL OnString(PDContentElement font, const char *bytes, QSInt32 length, QSFixed adjustment, void *d) {
  auto *log = static_cast<TextLog *>(d);
  log->lines.push_back("(" + std::string(bytes, static_cast<size_t>(length)) + ") " + Num(adjustment) +
                       (font && font->kind == PDElementKindFont ? "" : " no font"));
  // Counts down before comparing: with a start of 2 the first string answers true and the second
  // false. The count is not reset, so later elements stop at their first string as well.
  return --log->stopAfter > 0;
}
QSBool QSCALL OnText(PDContentElement e, void *d) {
  auto *log = static_cast<TextLog *>(d);
  log->lines.push_back("text");
  PDTextElementEnumStrings(e, OnString, d);
  PDElementTextState t{};
  PDTextElementGetTextState(e, &t, sizeof t);
  // The font element lives while the procedure runs.
  if (!t.font || t.font->kind != PDElementKindFont || LymObjGetType(t.font->object) != LymTypeDict)
    log->lines.push_back("bad font element");
  // The font element is valid only during this call, so the pointer is cleared before the record
  // is stored for later.
  t.font = nullptr;
  log->states.push_back(t);
  // The shortest size accepted reaches to the end of renderMode; one byte less must raise.
  const QSInt32 least = static_cast<QSInt32>(offsetof(PDElementTextState, renderMode) + sizeof(QSInt32));
  log->tooShort = QSTry([&] { PDTextElementGetTextState(e, &t, least - 1); });
  // Fills the buffer with a marker byte, so that the test can see afterwards where the writing
  // stopped.
  std::memset(log->exact, 0xEE, sizeof log->exact);
  PDTextElementGetTextState(e, log->exact, least);
  return 1;
}

TEST_F(ContentElements, TextStringsAdjustmentsAndTextState) {
  // Three showing operators give three text elements. The first runs before any change, and the
  // last comes after the scale, render mode and line changes, so states 0 and 2 show the
  // difference.
  PDPage page = Page(
      "BT /F1 12 Tf 2 Tc 14 TL 1 0 0 1 10 20 Tm (X) Tj [(A) -500 (B) (C)] TJ "
      "50 Tz 3 Tr T* [(D) -1000 (E)] TJ ET",
      "/Resources << /Font << /F1 5 0 R >> >>", {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  ASSERT_NE(page, nullptr);
  PDContentEnumProcs procs{};
  procs.size = sizeof procs;
  procs.text = OnText;
  TextLog log;
  EXPECT_EQ(PDPageEnumContents(page, &procs, &log), 1);
  // The TJ number is negated and divided by 1000, without the font size: -500 gives 0.5. C has no
  // number of its own and keeps the 0.5 of B. Under 50 Tz, -1000 gives 1 x 0.5 = 0.5. Each element
  // starts again from 0.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"text", "(X) 0", "text", "(A) 0", "(B) 0.5", "(C) 0.5", "text",
                                                 "(D) 0", "(E) 0.5"}));
  ASSERT_EQ(log.states.size(), 3u);
  const PDElementTextState &first = log.states[0], &last = log.states[2];
  EXPECT_EQ(first.fontSize, 12 << 16);
  EXPECT_EQ(first.charSpacing, 2 << 16);
  EXPECT_EQ(first.horizScale, 0x10000);
  // The leading is stored with its sign reversed: 14 TL becomes -14.
  EXPECT_EQ(first.leading, -(14 << 16));
  EXPECT_EQ(first.renderMode, 0);
  EXPECT_EQ(first.lineMatrix[4], 10 << 16);
  EXPECT_EQ(first.lineMatrix[5], 20 << 16);
  EXPECT_EQ(last.horizScale, 0x8000);
  EXPECT_EQ(last.renderMode, 3);
  EXPECT_EQ(last.lineMatrix[5], 6 << 16);  // T* moved down by the leading
  EXPECT_EQ(log.tooShort, QSErrBadParm);
  // The shortest buffer gets up to the render mode, and nothing past it.
  const size_t least = offsetof(PDElementTextState, renderMode) + sizeof(QSInt32);
  QSInt32 mode = -1;
  // Copied out because the byte array need not be aligned for a 32-bit read.
  std::memcpy(&mode, log.exact + offsetof(PDElementTextState, renderMode), sizeof mode);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(log.exact[least], 0xEE);

  // A false answer ends the strings of that element only.
  TextLog stopping;
  // The allowance of 2 is used up by (X) and (A), so (B) and (C) are missing and the next entry is
  // already the third element. The page enumeration still succeeds.
  stopping.stopAfter = 2;
  EXPECT_EQ(PDPageEnumContents(page, &procs, &stopping), 1);
  EXPECT_EQ(stopping.lines[2], "text");
  EXPECT_EQ(stopping.lines[3], "(A) 0");
  EXPECT_EQ(stopping.lines[4], "text");
}

// The slots these procedures fill, by number and name.
TEST(ContentElementSlots, AreInThePDModelSlotList) {
  // A sample of selectors with the names expected for them, not the whole list.
  struct Case {
    QSInt32 selector;
    const char *name;
    // clang-format off
  } cases[] = {{163, "PDPageEnumResources"},
               {164, "PDPageEnumContents"},
               {168, "PDTextElementEnumStrings"},
               {169, "PDTextElementGetTextState"},
               {171, "PDPathElementGetPaintOp"},
               {190, "PDCharProcGetLymObj"},
               {269, "PDContentStmReadToken"}};
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.selector);
    // Searches by selector and not by position, so the slot list may have gaps and any order.
    const PDContentModelSlot *found = nullptr;
    for (const PDContentModelSlot &s : PDContentModelSlots)
      if (s.selector == c.selector) found = &s;
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, c.name);
  }
  for (const PDContentModelSlot &s : PDContentModelSlots) {
    if (s.selector == 269) {
      // The length of the name without its terminating zero.
      EXPECT_EQ(std::strlen(s.name), 21u);
    }
  }
}

}  // namespace
