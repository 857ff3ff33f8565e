// Element building: small streams read into elements (paths and paint
// flags, clips, text runs and their state, images, marked content), and
// every page of real files read into elements counted independently.
#include "pde_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "lym_doc.h"
#include "pc_test_host.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pde_clip.h"
#include "pde_content.h"
#include "pde_element.h"
#include "pde_form.h"
#include "pde_marked.h"
#include "pde_path.h"
#include "pde_rescache.h"
#include "pde_test_kinds.h"
#include "pde_text.h"
#include "qs_filesys.h"
#include "qs_stream_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

using namespace pctest;

namespace {

// Interns a name as the atom that the dictionary calls below take as a key.
QSAtom A(const char *text) { return QSAtomFromString(text); }
// The code a read must raise for misplaced or incomplete marked-content operators. It is written
// as a number so that a change of the code shows up here.
constexpr QSErrorCode kBadParm = 0x40000003;
// Converts to 16.16 fixed point, cutting off what does not fit: F(2) is 131072 and F(0.2) is
// 13107, not 13107.2. Expected values built with it match only results that are cut the same way.
constexpr QSFixed F(double v) { return (QSFixed)(v * 65536); }

// One line per element, nested contents in braces: "path 5 0 0 10 10 /2 clip1".
std::string Describe(PDEContent c) {
  // Nothing fetched in this loop is released, because the element, clip and container getters lend
  // the object without adding a reference. A release here would take away the content's own hold.
  std::string out;
  for (QSInt32 i = 0, n = PDEContentGetNumElems(c); i < n; ++i) {
    PDEElement e = PDEContentGetElem(c, i);
    if (!out.empty()) out += "; ";
    const PDEType type = PDEObjectGetType(reinterpret_cast<PDEObject>(e));
    if (type == kPDEPath) {
      PDEPath path = reinterpret_cast<PDEPath>(e);
      // With no buffer the call only reports the size, in bytes. The data are 4-byte values, hence
      // the division by 4: a lone rectangle is 20 bytes, one segment code and four numbers.
      const QSInt32 len = PDEPathGetData(path, nullptr, 0);
      std::vector<QSInt32> data((size_t)len / 4);
      PDEPathGetData(path, data.data(), len);
      out += "path";
      for (size_t k = 0; k < data.size(); ++k) {
        // The data mix small segment codes with 16.16 coordinates. A nonzero whole multiple of
        // 65536 is taken for a coordinate and printed divided, so 655360 gives 10, while the code
        // 5 is printed as it is. A fraction such as 0.5 would appear raw, as 32768, so the streams
        // in the table use whole numbers.
        out += " " + std::to_string(data[k] % 65536 == 0 && data[k] != 0 ? data[k] / 65536 : data[k]);
      }
      out += " /" + std::to_string(PDEPathGetPaintOp(path));
    } else if (type == kPDEText) {
      out += "text" + std::to_string(PDETextGetNumRuns(reinterpret_cast<PDEText>(e)));
    } else if (type == kPDEContainer) {
      // Calls itself for the nested content, so containers inside containers give braces inside
      // braces.
      out += std::string("container ") + QSAtomGetString(PDEContainerGetMCTag(reinterpret_cast<PDEContainer>(e))) +
             " {" + Describe(PDEContainerGetContent(reinterpret_cast<PDEContainer>(e))) + "}";
    } else if (type == kPDEPlace) {
      out += std::string("place ") + QSAtomGetString(PDEPlaceGetMCTag(reinterpret_cast<PDEPlace>(e)));
    } else if (type == kPDEImage) {
      out += "image";
    } else if (type == kPDEForm) {
      out += "form";
    } else if (type == kPDEXObject) {
      out += "xobject";
    } else {
      out += "kind" + std::to_string(type);
    }
    // The suffix counts the entries of the clip and is left out when the element has none. "clip1"
    // therefore means one clipping path in force, not a clip with number 1.
    if (PDEClip clip = PDEElementGetClip(e)) out += " clip" + std::to_string(PDEClipGetNumElems(clip));
  }
  return out;
}

// Gives each test an empty document, resources that name one Helvetica font as F1, and one content
// at a time. Tests may add to the resources before they call Read.
class PDEBuild : public PageCraftTest {
 protected:
  // The base comes first: it joins the plug-in, which binds the host tables, and notes the frame
  // depth and pool count that its TearDown compares with.
  void SetUp() override {
    PageCraftTest::SetUp();
    doc = LymDocNew(0);
    res = LymDictNew(doc, 0, 2);
    // The font dictionary is an indirect object (1) while the dictionaries around it are direct
    // (0).
    LymObj fonts = LymDictNew(doc, 0, 1), f = LymDictNew(doc, 1, 3);
    LymDictPutValue(f, A("Type"), LymNameNew(doc, 0, A("Font")));
    LymDictPutValue(f, A("Subtype"), LymNameNew(doc, 0, A("Type1")));
    LymDictPutValue(f, A("BaseFont"), LymNameNew(doc, 0, A("Helvetica")));
    LymDictPutValue(fonts, A("F1"), f);
    LymDictPutValue(res, A("Font"), fonts);
  }
  // Everything the test still holds has to go before the base's TearDown, which fails on live edit
  // objects, leftover pools and blocks not given back, and then stops the host. The content is
  // null here if the last read failed.
  void TearDown() override {
    PDERelease(content);
    PDEResCacheCloseDoc(doc);
    PageCraftTest::TearDown();
  }
  // Reads the stream into `content` (released by the next call); the code raised.
  QSErrorCode Read(const std::string &data) {
    PDERelease(content);
    // Cleared at once, because a read that raises never reaches the assignment below. Without this
    // the next call, or TearDown, would release the old content a second time.
    content = nullptr;
    QSStream source = QSMemStreamOpen(data.data(), (QSInt32)data.size());
    // The source is closed before the content is built, so the builder reads through the stream
    // object and not through the source.
    LymObj s = LymStreamNew(doc, 1, source, -1, 1, LymDictNew(doc, 0, 1), LymObjGetNull(), -1);
    QSStreamClose(source);
    // The stream itself is passed together with separate resources, unlike the real-file test,
    // which passes a page dictionary and none.
    return Raised([&] { content = PDEContentCreateFromLymObj(&s, &res); });
  }
  // Lends the element without a reference. The pointer is good only until the next Read, which
  // releases the content holding it.
  PDEElement Elem(QSInt32 i) { return PDEContentGetElem(content, i); }

  LymDoc doc = nullptr;
  LymObj res{};
  PDEContent content = nullptr;
};

// The number after the slash adds up bits: 1 stroke, 2 fill, 4 even-odd fill. So b* gives 5, and
// its closing of the path appears as the segment code 6 at the end of the data. A path ended by n
// alone stays as an element with 0, but after W it goes only into the clip.
TEST_F(PDEBuild, SmallStreamsIntoElements) {
  // Text objects that follow each other join into one element, with one run for each string shown,
  // until something comes between them: a path, or even an empty q Q pair. The TJ case has four
  // runs, two from its array and one each from the two quote operators. A marked-content sequence
  // still open at the end of the stream is closed there.
  struct Case {
    const char *stream, *elements;
  } cases[] = {
      {"0 0 10 10 re f", "path 5 0 0 10 10 /2"},
      {"0 0 10 10 re b*", "path 5 0 0 10 10 6 /5"},
      {"0 0 10 10 re F", "path 5 0 0 10 10 /2"},
      {"1 2 m 3 4 l S 0 0 m 1 1 2 2 3 3 c s", "path 0 1 2 1 3 4 /1; path 0 0 0 2 1 1 2 2 3 3 6 /1"},
      {"1 1 m n", "path 0 1 1 /0"},
      {"f S", ""},
      {"0 0 10 10 re W n", ""},
      {"0 0 10 10 re W f", "path 5 0 0 10 10 /2"},
      {"q 0 0 10 10 re W n 0 0 5 5 re f Q 0 0 20 20 re f", "path 5 0 0 5 5 /2 clip1; path 5 0 0 20 20 /2"},
      {"0 0 100 100 re W n 0 0 5 5 re f 50 50 10 10 re W n", "path 5 0 0 5 5 /2 clip1"},
      {"BT /F1 12 Tf (a) Tj ET BT (b) Tj ET", "text2"},
      {"BT /F1 12 Tf (a) Tj ET q Q BT (b) Tj ET", "text1; text1"},
      {"BT /F1 12 Tf [(a) -50 (b)] TJ (c) ' 1 2 (d) \" ET", "text4"},
      {"BT /F1 12 Tf (a) Tj 0 0 1 1 re f (b) Tj ET", "text1; path 5 0 0 1 1 /2; text1"},
      {"/Span <</MCID 0>> BDC 0 0 1 1 re f EMC /Here MP", "container Span {path 5 0 0 1 1 /2}; place Here"},
      {"/A BMC /B BMC 0 0 1 1 re S EMC EMC 0 0 2 2 re S",
       "container A {container B {path 5 0 0 1 1 /1}}; path 5 0 0 2 2 /1"},
      {"/A BMC 0 0 1 1 re S", "container A {path 5 0 0 1 1 /1}"},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI", "image"},
      {"0 0 9 9 re W n BI /W 1 /H 1 /IM true ID \x80 EI", "image clip1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stream);
    // Stops the test on an error, since content is then null and there is nothing to describe.
    ASSERT_EQ(Read(c.stream), 0u);
    EXPECT_EQ(Describe(content), c.elements);
  }
  // An EMC with nothing open, one EMC too many, and an MP without its tag. The reverse, a BMC
  // never closed, is accepted in the table above.
  for (const char *bad : {"EMC", "/A BMC EMC EMC", "0 0 1 1 re f MP"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Read(bad), kBadParm);
  }
}

TEST_F(PDEBuild, ClipPathsAndPaintFlags) {
  // A clipping path takes effect only after the operator that paints it. The second rectangle is
  // therefore drawn under the first clip alone, and only the third element sees both.
  ASSERT_EQ(Read("0 0 10 10 re W n 0 0 1 1 re f 1 1 5 5 re W* f 2 2 3 3 re f"), 0u);
  ASSERT_EQ(PDEContentGetNumElems(content), 3);
  PDEClip first = PDEElementGetClip(Elem(0)), second = PDEElementGetClip(Elem(1)), third = PDEElementGetClip(Elem(2));
  ASSERT_TRUE(first && second && third);
  // Elements drawn under an unchanged clip share one clip object, so the pointers are equal.
  EXPECT_EQ(first, second);
  EXPECT_EQ(PDEClipGetNumElems(second), 1);  // the later clip path went into a copy
  ASSERT_EQ(PDEClipGetNumElems(third), 2);
  // A path in a clip tells its rule through the paint flags: 2 for W and 4 for W*.
  EXPECT_EQ(PDEPathGetPaintOp(reinterpret_cast<PDEPath>(PDEClipGetElem(third, 0))), 2);
  EXPECT_EQ(PDEPathGetPaintOp(reinterpret_cast<PDEPath>(PDEClipGetElem(third, 1))), 4);
  EXPECT_EQ(PDEPathGetPaintOp(reinterpret_cast<PDEPath>(Elem(1))), 2);        // drawn by f, clipped by W*
  EXPECT_NE(PDEClipGetElem(third, 1), reinterpret_cast<PDEObject>(Elem(1)));  // a copy, not the drawn path
  // A path far longer than the buffer's first block, then a short one after it.
  std::string longPath = "0 0 m";
  // Makes 5000 line segments after the one move, so the path data must grow many times while they
  // are read.
  for (int i = 0; i < 5000; ++i) longPath += " " + std::to_string(i % 97) + " " + std::to_string(i % 89) + " l";
  ASSERT_EQ(Read(longPath + " S 1 1 m 2 2 l S"), 0u);
  ASSERT_EQ(PDEContentGetNumElems(content), 2);
  // Each move or line takes 12 bytes, a code and two coordinates, so one move and 5000 lines make
  // 60012 bytes. The short path after it has 24, which shows that nothing of the long one was
  // carried over.
  EXPECT_EQ(PDEPathGetData(reinterpret_cast<PDEPath>(Elem(0)), nullptr, 0), 12 * 5001);
  EXPECT_EQ(PDEPathGetData(reinterpret_cast<PDEPath>(Elem(1)), nullptr, 0), 24);
  QSFixedMatrix m;
  ASSERT_EQ(Read("2 0 0 3 5 7 cm 0 0 1 1 re f"), 0u);
  // The matrix keeps the operands of cm, with h and v as the translation.
  PDEElementGetMatrix(Elem(0), &m);
  EXPECT_EQ(m.a, F(2));
  EXPECT_EQ(m.d, F(3));
  EXPECT_EQ(m.h, F(5));
  EXPECT_EQ(m.v, F(7));
}

TEST_F(PDEBuild, TextRunsAndTheirState) {
  QSFixedMatrix a, b, c;
  // TJ's -500 moves the next string half an em further right: 6 units at
  // 12 points, 3 at 50 % horizontal scaling.
  for (int scale : {100, 50}) {
    SCOPED_TRACE(scale);
    const std::string head = "BT /F1 12 Tf " + std::to_string(scale) + " Tz ";
    // Reads the place of the second run, B, once with the adjustment and once without. Only the
    // difference is compared, so the width of A cancels out and need not be known.
    ASSERT_EQ(Read(head + "[(A) -500 (B)] TJ ET"), 0u);
    PDETextGetMatrix(reinterpret_cast<PDEText>(Elem(0)), 1, 1, &a);
    ASSERT_EQ(Read(head + "(A) Tj (B) Tj ET"), 0u);
    PDETextGetMatrix(reinterpret_cast<PDEText>(Elem(0)), 1, 1, &b);
    // The adjustment is in thousandths of the font size: 500 / 1000 * 12 = 6, and half of that at
    // 50 %. The tolerance allows for fixed-point rounding.
    EXPECT_NEAR((a.h - b.h) / 65536.0, scale == 100 ? 6 : 3, 0.01);
    EXPECT_EQ(a.v, b.v);
  }
  // Spacing per font unit; render mode 4 drawn as 0 and added to the clip,
  // mode 7 (drawing nothing) added to the clip alone, after the advance of
  // the text before it.
  ASSERT_EQ(Read("BT /F1 10 Tf 2 Tc 5 Tw 4 Tr 1 0 0 1 30 40 Tm (ab) Tj 7 Tr (cd) Tj ET 0 0 1 1 re f"), 0u);
  // The text painted by mode 4 and the rectangle. The mode 7 string adds no element and no run of
  // its own to the content.
  ASSERT_EQ(PDEContentGetNumElems(content), 2);
  PDETextState ts;
  PDETextGetTextState(reinterpret_cast<PDEText>(Elem(0)), 1, 0, &ts, sizeof ts);
  // Spacing is divided by the font size: 2 / 10 = 0.2 and 5 / 10 = 0.5.
  EXPECT_EQ(ts.charSpacing, F(0.2));
  EXPECT_EQ(ts.wordSpacing, F(0.5));
  EXPECT_EQ(ts.renderMode, 0);
  EXPECT_EQ(PDETextGetNumRuns(reinterpret_cast<PDEText>(Elem(0))), 1);
  PDETextGetMatrix(reinterpret_cast<PDEText>(Elem(0)), 1, 0, &c);
  // The run's matrix takes in the font size as its scale, 10, and the place set by Tm, 30 40.
  EXPECT_EQ(c.a, F(10));
  EXPECT_EQ(c.h, F(30));
  EXPECT_EQ(c.v, F(40));
  PDEClip clip = PDEElementGetClip(Elem(1));
  ASSERT_TRUE(clip);
  // Both strings of the text object end up in one clip entry, a text with two runs, and not in one
  // entry each.
  ASSERT_EQ(PDEClipGetNumElems(clip), 1);
  ASSERT_EQ(PDEObjectGetType(PDEClipGetElem(clip, 0)), kPDEText);
  PDEText clipText = reinterpret_cast<PDEText>(PDEClipGetElem(clip, 0));
  ASSERT_EQ(PDETextGetNumRuns(clipText), 2);
  PDETextGetTextState(clipText, 1, 1, &ts, sizeof ts);
  // In the clip the mode 7 run is kept as mode 3, the mode that paints nothing.
  EXPECT_EQ(ts.renderMode, 3);
  PDETextGetMatrix(clipText, 1, 1, &c);
  // The second run has to start to the right of 30, where the first one began, because the advance
  // of "ab" is added even though the mode changed in between.
  EXPECT_GT(c.h, F(30));
  // The CTM goes into the run's matrix.
  ASSERT_EQ(Read("2 0 0 2 100 0 cm BT /F1 10 Tf 1 0 0 1 5 0 Tm (a) Tj ET"), 0u);
  PDETextGetMatrix(reinterpret_cast<PDEText>(Elem(0)), 1, 0, &c);
  // The font size 10 is scaled by 2, and the place 5 becomes 5 * 2 + 100 = 110.
  EXPECT_EQ(c.a, F(20));
  EXPECT_EQ(c.h, F(110));
  // One font object per dictionary, across text objects and containers,
  // known in the document by its resource name.
  ASSERT_EQ(Read("BT /F1 10 Tf (a) Tj ET /A BMC BT /F1 12 Tf (b) Tj ET EMC"), 0u);
  PDEContent inner = PDEContainerGetContent(reinterpret_cast<PDEContainer>(Elem(1)));
  // Compares the pointers and not the fonts' contents, so a second font object made for the same
  // dictionary would fail here, although the sizes differ and one text lies in a container.
  EXPECT_EQ(PDETextGetFont(reinterpret_cast<PDEText>(Elem(0)), 1, 0),
            PDETextGetFont(reinterpret_cast<PDEText>(PDEContentGetElem(inner, 0)), 1, 0));
  QSInt32 count = 0;
  // The array of names belongs to the caller. Without the PDEMemFree below, the fixture would
  // report a block not given back.
  QSAtom *names = PDEResCacheNamesOf(doc, LymDictGetValue(LymDictGetValue(res, A("Font")), A("F1")), &count);
  ASSERT_TRUE(names);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(names[0], A("F1"));
  PDEMemFree(names);
  // A font the resources do not name is an error, not a crash.
  EXPECT_NE(Read("BT /F9 10 Tf (a) Tj ET"), 0u);
}

// Every cut and every flipped byte of a stream that makes each kind of
// element ends, with an error or without, leaving nothing behind.
TEST_F(PDEBuild, DamagedStreamsEndCleanly) {
  // Joins clips, text, both kinds of marked content, a path, an inline image and a glyph width, so
  // that a cut or a changed byte can strike inside any of them.
  const std::string whole =
      "q 0 0 10 10 re W n BT /F1 12 Tf 7 Tr [(a) -5 (b)] TJ (c) ' ET /A <</K 1>> BDC 1 1 m 2 2 l S EMC "
      "/B BMC BI /W 1 /H 1 /IM true ID \x80 EI Q 1000 0 d0";
  int failed = 0;
  // Runs up to and including the full length, so both the empty stream and the whole one are read.
  // Leaks are not looked for here: the fixture's TearDown counts what all these reads left behind.
  for (size_t cut = 0; cut <= whole.size(); ++cut)
    if (Read(whole.substr(0, cut))) ++failed;
  for (size_t at = 0; at < whole.size(); ++at) {
    std::string damaged = whole;
    // XOR with a nonzero value changes the byte each time; 'q' (0x71), for example, becomes '+'
    // (0x2B).
    damaged[at] = (char)(damaged[at] ^ 0x5A);
    if (Read(damaged)) ++failed;
  }
  // Some of the damage has to raise an error, or the error paths were never taken. Reading the
  // undamaged stream afterwards shows that the failures did not spoil the state for later reads.
  EXPECT_GT(failed, 0);
  EXPECT_EQ(Read(whole), 0u);
}

// The length comes from strlen, so the data must not contain a zero byte.
LymObj StreamOf(LymDoc doc, const char *data, LymObj dict) {
  QSStream source = QSMemStreamOpen(data, (QSInt32)std::strlen(data));
  LymObj s = LymStreamNew(doc, 1, source, -1, 1, dict, LymObjGetNull(), -1);
  QSStreamClose(source);
  return s;
}

// Image XObjects become images, forms form elements drawn with the clip
// (their content read on demand), any other XObject an XObject element
// kept as it is; each name is recorded for its object.
TEST_F(PDEBuild, XObjectsByTheirSubtype) {
  // Two by one samples of 8-bit gray need exactly the two bytes that the stream for Im1 holds.
  LymObj imageDict = LymDictNew(doc, 0, 6);
  LymDictPutValue(imageDict, A("Subtype"), LymNameNew(doc, 0, A("Image")));
  LymDictPutValue(imageDict, A("Width"), LymIntegerNew(doc, 0, 2));
  LymDictPutValue(imageDict, A("Height"), LymIntegerNew(doc, 0, 1));
  LymDictPutValue(imageDict, A("BitsPerComponent"), LymIntegerNew(doc, 0, 8));
  LymDictPutValue(imageDict, A("ColorSpace"), LymNameNew(doc, 0, A("DeviceGray")));
  LymObj formDict = LymDictNew(doc, 0, 2), bbox = LymArrayNew(doc, 0, 4);
  LymDictPutValue(formDict, A("Subtype"), LymNameNew(doc, 0, A("Form")));
  // Fills the box with 0 0 1 1.
  for (QSInt32 i = 0; i < 4; ++i) LymArrayPutElem(bbox, i, LymIntegerNew(doc, 0, i < 2 ? 0 : 1));
  LymDictPutValue(formDict, A("BBox"), bbox);
  LymObj form = StreamOf(doc, "0 0 1 1 re f", formDict);
  LymObj psDict = LymDictNew(doc, 0, 1), asPS = LymDictNew(doc, 0, 2);
  LymDictPutValue(psDict, A("Subtype"), LymNameNew(doc, 0, A("PS")));
  LymDictPutValue(asPS, A("Subtype"), LymNameNew(doc, 0, A("Form")));
  // This one calls itself a form but has PS as its Subtype2, which decides: it must come out as an
  // XObject element and not as a form.
  LymDictPutValue(asPS, A("Subtype2"), LymNameNew(doc, 0, A("PS")));
  LymObj ps = StreamOf(doc, "0 0 moveto", psDict);
  LymObj xobjects = LymDictNew(doc, 0, 4);
  LymDictPutValue(xobjects, A("Im1"), StreamOf(doc, "\x01\x02", imageDict));
  LymDictPutValue(xobjects, A("Fm1"), form);
  LymDictPutValue(xobjects, A("PS1"), ps);
  LymDictPutValue(xobjects, A("PS2"), StreamOf(doc, "1 1 moveto", asPS));
  // The fixture's own resources are extended, because Read passes them with each stream. This has
  // to be done before the read below.
  LymDictPutValue(res, A("XObject"), xobjects);
  ASSERT_EQ(Read("0 0 9 9 re W n 3 0 0 3 0 0 cm /Im1 Do /Fm1 Do /PS1 Do /PS2 Do /Nope Do 2 0 0 2 0 0 cm /Fm1 Do"), 0u);
  // The unknown name Nope adds no element and raises no error, unlike a font that is not named.
  // The two PostScript elements carry no clip, although they are drawn while one is in force.
  EXPECT_EQ(Describe(content), "image clip1; form clip1; xobject; xobject; form clip1");
  // A form drawn twice: two elements of one form stream, each placed by its CTM.
  LymObj a, b, kept;
  PDEFormGetLymObj(reinterpret_cast<PDEForm>(Elem(1)), &a);
  PDEFormGetLymObj(reinterpret_cast<PDEForm>(Elem(4)), &b);
  EXPECT_TRUE(LymObjEqual(a, form) && LymObjEqual(b, form));
  QSFixedMatrix m;
  PDEElementGetMatrix(Elem(1), &m);
  EXPECT_EQ(m.a, F(3));
  PDEElementGetMatrix(Elem(4), &m);
  // The second cm multiplies the first, so the scale is 3 * 2 = 6, while the element drawn earlier
  // keeps 3.
  EXPECT_EQ(m.a, F(6));
  PDEContent inner = nullptr;
  // The caller owns the content it gets here and releases it below, whereas a container only lends
  // its content.
  ASSERT_EQ(Raised([&] { inner = PDEFormGetContent(reinterpret_cast<PDEForm>(Elem(4))); }), 0u);
  EXPECT_EQ(Describe(inner), "path 5 0 0 1 1 /2");
  PDERelease(inner);
  // The PostScript XObject is kept for writing back.
  PDEXObjectGetLymObj(reinterpret_cast<PDEXObject>(Elem(2)), &kept);
  EXPECT_TRUE(LymObjEqual(kept, ps));
  for (const auto &[object, name] : {std::pair{form, "Fm1"}, std::pair{ps, "PS1"}}) {
    SCOPED_TRACE(name);
    QSInt32 count = 0;
    QSAtom *names = PDEResCacheNamesOf(doc, object, &count);
    ASSERT_TRUE(names);
    // Looks for the name among those recorded and does not require it to be the only one.
    EXPECT_NE(std::find(names, names + count, A(name)), names + count);
    PDEMemFree(names);
  }
}

TEST_F(PDEBuild, Type3GlyphMetrics) {
  PDEContentAttrs attrs;
  ASSERT_EQ(Read("1000 0 0 -10 750 700 d1 0 0 1 1 re f"), 0u);
  PDEContentGetAttrs(content, &attrs, sizeof attrs);
  // The operands are stored in the order they are written, so the fourth of d1, -10, lands at
  // index 3.
  EXPECT_EQ(attrs.flags, (QSUns32)kPDEContentCacheDevice);
  EXPECT_EQ(attrs.cacheDevice[0], F(1000));
  EXPECT_EQ(attrs.cacheDevice[3], F(-10));
  // With d0 the flags say that only the width was given, and a stream without any drawing is still
  // a content with attributes.
  ASSERT_EQ(Read("500 0 d0"), 0u);
  PDEContentGetAttrs(content, &attrs, sizeof attrs);
  EXPECT_EQ(attrs.flags, (QSUns32)kPDEContentCharWidth);
  EXPECT_EQ(attrs.cacheDevice[0], F(500));
}

// ---- Real files ----

struct PageElems {
  // Counts for one page, in the order in which the counting script prints them after the page
  // number.
  int runs, texts, paths, clips, images, forms, places, containers, others;
};

// Adds to t, so the caller starts from zeros. It goes down into containers but not into forms, so
// what a form draws is left out of the counts.
void Walk(PDEContent c, PageElems &t) {
  for (QSInt32 i = 0, n = PDEContentGetNumElems(c); i < n; ++i) {
    PDEElement e = PDEContentGetElem(c, i);
    switch (PDEObjectGetType(reinterpret_cast<PDEObject>(e))) {
      case kPDEText:
        ++t.texts;
        t.runs += PDETextGetNumRuns(reinterpret_cast<PDEText>(e));
        break;
      case kPDEPath: ++t.paths; break;
      case kPDEImage: ++t.images; break;
      case kPDEForm: ++t.forms; break;
      case kPDEXObject: ++t.others; break;
      case kPDEPlace: ++t.places; break;
      case kPDEContainer:
        ++t.containers;
        Walk(PDEContainerGetContent(reinterpret_cast<PDEContainer>(e)), t);
        break;
      default: break;
    }
  }
}

// Compares the elements of each page with the counts of a separate Python script. The totals build
// up over all the files of a test, so that it can check at the end that enough was read.
class PDEBuildRealFiles : public PageCraftTest {
 protected:
  void CheckFile(const std::string &original) {
    SCOPED_TRACE(original);
    // The running number gives each rewritten file a name of its own in the shared folder.
    const std::string pdf = dir / ("classic" + std::to_string(files++) + ".pdf");
    // Decrypts the file and writes it without object streams. The script and the host then both
    // read this same copy and not the original.
    const int rewritten = qstest::RunCommand("qpdf --object-streams=disable --decrypt " + qstest::ShellQuote(original) +
                                             " " + qstest::ShellQuote(pdf));
    // qpdf exits with 3 when it wrote the file but had warnings, which is good enough here.
    ASSERT_TRUE(rewritten == 0 || rewritten == 3) << rewritten;
    int status = -1;
    const std::string counted = qstest::CommandOutput(
        "python3 " +
            qstest::ShellQuote(std::string(QS_SOURCE_DIR) + "/plugins/pagecraft/tests/fixtures/build_count_elems.py") +
            " " + qstest::ShellQuote(pdf),
        &status);
    ASSERT_EQ(status, 0);
    std::vector<PageElems> expected;
    std::istringstream in(counted);
    int number;
    PageElems e;
    // One line for each page, a page number and nine counts. The loop stops at the first line that
    // does not parse, and a page lost that way shows up in the comparison with the page count
    // below.
    while (in >> number >> e.runs >> e.texts >> e.paths >> e.clips >> e.images >> e.forms >> e.places >> e.containers >>
           e.others)
      expected.push_back(e);
    QSPathName path = QSPathFromCString(pdf.c_str());
    PDDoc d = nullptr;
    QSErrorCode opened = QSTry([&] { d = PDDocOpen(path, nullptr, nullptr, 0); });
    // Released before the assertion, which leaves the function when it fails.
    QSFileSysReleasePath(nullptr, path);
    ASSERT_EQ(opened, 0u);
    ASSERT_EQ((size_t)PDDocGetNumPages(d), expected.size());
    for (QSInt32 i = 0; i < PDDocGetNumPages(d); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      PDPage page = PDDocAcquirePage(d, i);
      LymObj dict = PDPageGetLymObj(page);
      PDEContent c = nullptr;
      // Only expected, not asserted, so that after an error the page is still released and the
      // remaining pages are checked. c then stays null and the counts stay zero.
      EXPECT_EQ(Raised([&] { c = PDEContentCreateFromLymObj(&dict, nullptr); }), 0u);
      PageElems got{};
      if (c) Walk(c, got);
      PDERelease(c);
      const PageElems &x = expected[(size_t)i];
      EXPECT_EQ(got.runs, x.runs);
      EXPECT_EQ(got.texts, x.texts);
      EXPECT_EQ(got.paths, x.paths);
      EXPECT_EQ(got.images, x.images);
      EXPECT_EQ(got.forms, x.forms);
      EXPECT_EQ(got.others, x.others);
      EXPECT_EQ(got.places, x.places);
      EXPECT_EQ(got.containers, x.containers);
      total += got.runs + got.paths + got.images;
      forms += got.forms;
      PDPageRelease(page);
    }
    // The cache entries are dropped while the document they belong to is still open, since its
    // LymDoc is reached through d.
    PDEResCacheDrop(PDDocGetLymDoc(d));
    PDDocClose(d);
  }
  qstest::TempFolder dir{"pdebuild"};
  int files = 0;
  long total = 0;
  int forms = 0;
};

TEST_F(PDEBuildRealFiles, EveryPageOfMadeFilesAndManualsReadIntoElements) {
  QS_NATIVE_ONLY("gs, cairo, groff, LibreOffice, qpdf and the manuals");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("groff");
  QS_REQUIRE_TOOL("soffice");
  const std::string maker = std::string(QS_SOURCE_DIR) + "/plugins/pagecraft/tests/fixtures/parse_make_files.py";
  // The script writes the four PDFs named below into the temporary folder.
  ASSERT_EQ(qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(maker) + " " + qstest::ShellQuote(dir.dir())),
            0);
  for (const char *name : {"gs.pdf", "cairo.pdf", "groff.pdf", "office.pdf"}) CheckFile(dir / name);
  const char *manuals[] = {
      "/usr/share/doc/fontconfig/fontconfig-user.pdf.gz", "/usr/share/doc/groff-base/examples/mom/typesetting.pdf.gz",
      "/usr/share/doc/libtasn1-doc/libtasn1.pdf", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"};
  int found = 0;
  for (const char *manual : manuals) {
    const std::string path = qstest::ManualToRead(dir, manual, "manual" + std::to_string(found + 1) + ".pdf");
    // An empty path means this manual is not to be had here. It is skipped, and the count below
    // allows one of the four to be missing.
    if (path.empty()) continue;
    ++found;
    CheckFile(path);
  }
  EXPECT_GE(found, 3) << "the PDF manuals of fontconfig, groff and others are missing";
  // Guards against a test that passes because both sides counted next to nothing.
  EXPECT_GT(total, 1000);
  EXPECT_GE(forms, 3);  // gs's form drawn twice and cairo's group
}

}  // namespace

#ifdef PDE_DUMP_PATH
namespace {

// The dump tool on a small file qpdf mended into shape, and on a damaged one.
TEST(PDEDumpTool, PrintsEachElementWithItsBoxAndState) {
  QS_REQUIRE_TOOL("qpdf");
  qstest::TempFolder dir{"pdedump"};
  // The second path is moved by 50 50 and stroked at width 2 inside q and Q. The dump must show
  // both the move and the width that held when the path was painted.
  const std::string content = "0 0 10 10 re f q 1 0 0 1 50 50 cm 0 0 m 5 5 l 2 w S Q BT /F1 12 Tf 20 30 Td (Hi) Tj ET";
  // Written without a cross-reference table, which qpdf rebuilds. That is why its exit code 3,
  // success with warnings, is accepted below.
  dir.Write("raw.pdf",
            "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
            "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
            "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
            "/Resources <</Font <</F1 <</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>>>>>>> endobj\n"
            "4 0 obj <</Length " +
                std::to_string(content.size()) + ">> stream\n" + content +
                "\nendstream endobj\ntrailer <</Size 5 /Root 1 0 R>>\n%%EOF\n");
  const int mended = qstest::RunCommand("qpdf " + qstest::ShellQuote(dir / "raw.pdf") + " " +
                                        qstest::ShellQuote(dir / "page.pdf") + " 2>/dev/null");
  ASSERT_TRUE(mended == 0 || mended == 3) << mended;
  int status = -1;
  const std::string out =
      qstest::CommandOutput(std::string(PDE_DUMP_PATH) + " " + qstest::ShellQuote(dir / "page.pdf"), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("page 1\n"), std::string::npos) << out;
  // The box is the path's own, 0 0 10 10, widened by 0.25 on each side. The stroked path, from 50
  // 50 to 55 55, gets the same margin, so the margin does not follow the line width.
  EXPECT_NE(out.find("  path [-0.25 -0.25 10.25 10.25] paint=2 width=1.00"), std::string::npos) << out;
  EXPECT_NE(out.find("  path [49.75 49.75 55.25 55.25] paint=1 width=2.00"), std::string::npos) << out;
  EXPECT_NE(out.find("runs=1 chars=2 mode=0"), std::string::npos) << out;
  dir.Write("bad.pdf", "%PDF-1.4\nnothing here\n");
  qstest::CommandOutput(std::string(PDE_DUMP_PATH) + " " + qstest::ShellQuote(dir / "bad.pdf") + " 2>&1", &status);
  // A file that cannot be read as a PDF ends the tool with exit status 2.
  EXPECT_EQ(status, 2);
}

}  // namespace
#endif
