// Form, XObject and PostScript elements, and the resources of a content:
// boxes, resources and names of forms, the form's own content, copies into
// another document (a form of a real cairo file and a PostScript XObject
// written back and judged by qpdf), the font cache and resource counts.
#include "pde_form.h"

#include <gtest/gtest.h>

#include <string>

#include "lym_doc.h"
#include "pc_test_docs.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pde_clip.h"
#include "pde_colorspace.h"
#include "pde_content.h"
#include "pde_copy.h"
#include "pde_image.h"
#include "pde_path.h"
#include "pde_rescache.h"
#include "pde_text.h"
#include "pde_resources.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_stream_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

using pctest::A;
using pctest::F;
using pctest::ReadAll;
using pctest::Save;

// Matrices are {a, b, c, d, h, v} in 16.16 fixed point, so F(1) is 65536. Passing this one places
// a form without moving or scaling it.
const QSFixedMatrix kIdentity = {F(1), 0, 0, F(1), 0, 0};
// Fields run left, top, right, bottom, and top is the larger number because y grows upward. 792 <<
// 16 is 51904512, which still fits a signed 32-bit value.
const QSFixedRect kLetter = {0, 792 << 16, 612 << 16, 0};

class PDEFormTest : public pctest::DocTest {
 protected:
  // A form stream with the given entries besides Type and Subtype.
  LymObj Form(std::initializer_list<std::pair<const char *, LymObj>> extra = {}, const char *data = "0 0 m 10 10 l S") {
    // The default form has neither BBox nor Matrix nor Resources. Tests that rely on one of those
    // being absent call this with no extra entries, the others pass what they need.
    LymObj d = Dict({{"Type", N("XObject")}, {"Subtype", N("Form")}});
    for (const auto &p : extra) LymDictPutValue(d, A(p.first), p.second);
    return Stream(d, data);
  }
  // Each call builds a new dictionary, so two results have the same contents but are different
  // objects. The font cache test depends on that difference.
  LymObj HelveticaDict() { return Dict({{"Type", N("Font")}, {"Subtype", N("Type1")}, {"BaseFont", N("Helvetica")}}); }
  // Asks the resource cache which names are recorded for an object and returns how many. The
  // optional string receives the first name and is left untouched when there is none, so callers
  // should check the count as well.
  QSInt32 NamesOf(LymObj obj, std::string *first = nullptr) {
    QSInt32 count = 0;
    QSAtom *names = PDEResCacheNamesOf(doc, obj, &count);
    // The name is copied out before the array is freed on the next line.
    if (names && first) *first = QSAtomGetString(names[0]);
    PDEMemFree(names);
    return count;
  }
};

// The expected boxes come from mapping the BBox corners through the form's own Matrix and then
// through the placement, and taking the extremes. In the first case x 0..200 and y 0..100, halved
// and moved by 10, give x 10..110 and y 10..60.
TEST_F(PDEFormTest, BoxesFromBBoxThroughThePlacement) {
  struct Case {
    const char *what;
    bool bbox;
    double b[4];
    // Written into the stream only when bbox is true. The case without a BBox therefore has no
    // Matrix either, and its unit square is changed by the placement alone.
    double scale;  // the form's own Matrix (scale 0 0 scale 0 0)
    QSFixedMatrix m;
    QSFixedRect want;     // left, top, right, bottom
    // The second matrix replaces the placement and is not multiplied with it. The first case must
    // give a right edge of 400 (200 * 2); building on the old placement would give 220.
    QSFixedRect doubled;  // with the matrix (2 0 0 2 0 0)
  } cases[] = {
      {"scaled and moved",
       true,
       {0, 0, 200, 100},
       1,
       {F(.5), 0, 0, F(.5), F(10), F(10)},
       {F(10), F(60), F(110), F(10)},
       {0, F(200), F(400), 0}},
      {"no BBox: unit square", false, {}, 1, kIdentity, {0, F(1), F(1), 0}, {0, F(2), F(2), 0}},
      {"flipped BBox, turned",
       true,
       {50, 40, -10, 0},
       1,
       {0, F(1), F(-1), 0, 0, 0},
       {F(-40), F(50), 0, F(-10)},
       {F(-20), F(80), F(100), 0}},
      {"the form's own Matrix applies first",
       true,
       {0, 0, 10, 20},
       3,
       {F(1), 0, 0, F(1), F(5), 0},
       {F(5), F(60), F(35), 0},
       {0, F(120), F(60), 0}},
  };
  // The turned case shows why the corners need sorting. The BBox 50 40 -10 0 covers x -10..50 and
  // y 0..40; the placement maps (x, y) to (-y, x), which gives x -40..0 and y -10..50. In the last
  // case the order of the matrices matters: 10 * 3 + 5 is 35, while moving before scaling would
  // give 45.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LymObj s = c.bbox ? Form({{"BBox", Arr({Num(c.b[0]), Num(c.b[1]), Num(c.b[2]), Num(c.b[3])})},
                              {"Matrix", Arr({Num(c.scale), Num(0), Num(0), Num(c.scale), Num(0), Num(0)})}})
                      : Form();
    PDEForm form = PDEFormCreateFromLymObj(&s, nullptr, &c.m);
    QSFixedRect box;
    PDEElementGetBBox(form, &box);
    EXPECT_EQ(box.left, c.want.left);
    EXPECT_EQ(box.top, c.want.top);
    EXPECT_EQ(box.right, c.want.right);
    EXPECT_EQ(box.bottom, c.want.bottom);
    // A new matrix recomputes the box.
    const QSFixedMatrix twice = {F(2), 0, 0, F(2), 0, 0};
    PDEElementSetMatrix(form, &twice);
    PDEElementGetBBox(form, &box);
    EXPECT_EQ(box.left, c.doubled.left);
    EXPECT_EQ(box.top, c.doubled.top);
    EXPECT_EQ(box.right, c.doubled.right);
    EXPECT_EQ(box.bottom, c.doubled.bottom);
    PDERelease(form);
  }
  // A BBox that is not numbers is the object layer's error; nothing stays.
  LymObj bad = Form({{"BBox", Arr({N("x"), Num(0), Num(1), Num(1)})}});
  // Creation itself reads the BBox, so the error comes from the create call and there is no form
  // to release.
  EXPECT_NE(QSTry([&] { PDEFormCreateFromLymObj(&bad, nullptr, &kIdentity); }), 0);
}

// The form's resources are chosen at creation: the stream's own Resources entry first, then the
// dictionary passed in, else a null object. The two dictionaries differ in their ProcSet so that
// the comparison can tell which was taken.
TEST_F(PDEFormTest, TheStreamsOwnResourcesWinOverTheGivenOnes) {
  LymObj given = Dict({{"ProcSet", Arr({N("PDF")})}});
  LymObj own = Dict({{"ProcSet", Arr({N("Text")})}});
  struct Case {
    const char *what;
    LymObj stream;
    const LymObj *resources;
    LymObj want;
  } cases[] = {
      {"none of its own, given", Form(), &given, given},
      {"its own and given", Form({{"Resources", own}}), &given, own},
      {"neither", Form(), nullptr, LymObjGetNull()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PDEForm form = PDEFormCreateFromLymObj(&c.stream, c.resources, &kIdentity);
    // The kept resources are read straight from the record behind the opaque handle, so this test
    // depends on the layout of PDEFormRec.
    const LymObj kept = reinterpret_cast<PDEFormRec *>(form)->resources;
    EXPECT_EQ(LymObjGetType(kept), LymObjGetType(c.want));
    // In the case with neither source the type check above is the whole test, since there is no
    // dictionary to compare.
    if (LymObjGetType(c.want) != LymTypeNull) {
      EXPECT_TRUE(LymObjEqual(kept, c.want));
    }
    LymObj got;
    PDEFormGetLymObj(form, &got);
    EXPECT_TRUE(LymObjEqual(got, c.stream));
    // A copy keeps stream, resources and matrix, and no clip.
    PDEClip clip = PDEClipCreate();
    PDEElementSetClip(form, clip);
    PDERelease(clip);
    // The clip is set before the copy is made, so a null clip on the copy shows that it was
    // dropped and not merely never there. This holds even with all sixteen low flag bits set.
    PDEForm copy = PDEElementCopy(form, 0xFFFF);
    EXPECT_EQ(PDEElementGetClip(copy), nullptr);
    // The second operand lets the case without resources pass, where both sides are null objects.
    EXPECT_TRUE(LymObjEqual(reinterpret_cast<PDEFormRec *>(copy)->resources, kept) ||
                LymObjGetType(c.want) == LymTypeNull);
    PDERelease(copy);
    PDERelease(form);
  }
}

// A generated name belongs to the stream and not to the element. Two forms made from the same
// stream and a copy of one of them still leave a single recorded name, while a second stream gets
// a different one.
TEST_F(PDEFormTest, OneFmNamePerStream) {
  LymObj a = Form(), b = Form();
  PDEForm f1 = PDEFormCreateFromLymObj(&a, nullptr, &kIdentity);
  PDEForm f2 = PDEFormCreateFromLymObj(&a, nullptr, &kIdentity);
  PDEForm copy = PDEElementCopy(f1, 0);
  PDEForm f3 = PDEFormCreateFromLymObj(&b, nullptr, &kIdentity);
  std::string name;
  EXPECT_EQ(NamesOf(a, &name), 1);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(name.rfind("Fm", 0), 0u) << name;
  std::string other;
  EXPECT_EQ(NamesOf(b, &other), 1);
  EXPECT_NE(name, other);
  for (PDEObject o : {f1, f2, copy, f3}) PDERelease(o);
}

// The content of a form reports the stream's Matrix, BBox and XUID in its attributes. Taking the
// content is stricter than creating the form: creation accepts a missing BBox or an odd Matrix,
// and the refusal comes only from PDEFormGetContent.
TEST_F(PDEFormTest, TheFormsContentCarriesItsMatrixBoxAndXUID) {
  LymObj xuid = LymArrayNew(doc, 1, 2);
  LymArrayPutElem(xuid, 0, LymIntegerNew(doc, 0, 1000));
  LymArrayPutElem(xuid, 1, LymIntegerNew(doc, 0, 7));
  LymObj s = Form({{"BBox", Arr({Num(1), Num(2), Num(30), Num(40)})},
                   {"Matrix", Arr({Num(1), Num(.5), Num(0), Num(2), Num(5), Num(-6)})},
                   {"XUID", xuid}});
  PDEForm form = PDEFormCreateFromLymObj(&s, nullptr, &kIdentity);
  PDEContent content = PDEFormGetContent(form);
  PDEContentAttrs attrs;
  PDEContentGetAttrs(content, &attrs, sizeof attrs);
  EXPECT_TRUE(attrs.flags & kPDEContentFormMatrix);
  // The values are all different or differ in sign, apart from the zero, so a swapped pair of
  // matrix entries would show.
  const QSFixedMatrix want = {F(1), F(.5), 0, F(2), F(5), F(-6)};
  EXPECT_TRUE(PDEMatrixEqual(&attrs.formMatrix, &want));
  // The attribute's order is left, right, top, bottom, unlike QSFixedRect. The BBox 1 2 30 40
  // therefore reads back as 1, 30, 40, 2.
  EXPECT_EQ(attrs.formBBox[0], F(1));
  EXPECT_EQ(attrs.formBBox[1], F(30));
  EXPECT_EQ(attrs.formBBox[2], F(40));
  EXPECT_EQ(attrs.formBBox[3], F(2));
  ASSERT_EQ(LymObjGetType(attrs.formXUID), LymTypeArray);
  EXPECT_TRUE(LymObjIsIndirect(attrs.formXUID));
  // The XUID handed out is an indirect array in another document than the form's, so it is a copy.
  // Its second element, 7, is read to show that the contents came along.
  EXPECT_NE(LymObjGetDoc(attrs.formXUID), doc);
  EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(attrs.formXUID, 1)), 7);
  PDERelease(content);
  PDERelease(form);

  // A missing Matrix is the identity; a Matrix or BBox that is not an
  // array of numbers, or no BBox, is refused and nothing stays.
  struct Case {
    const char *what;
    const char *key;
    LymObj value;  // null: the key removed
    bool refused;
  } cases[] = {
      {"no Matrix", "Matrix", LymObjGetNull(), false},
      {"no BBox", "BBox", LymObjGetNull(), true},
      {"Matrix a name", "Matrix", N("Identity"), true},
      {"Matrix too short", "Matrix", Arr({Num(1), Num(0), Num(0), Num(1)}), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from a valid BBox and a Matrix that scales by 2, then spoils one key per case.
    // Because the starting Matrix is not the identity, finding the identity later proves that it
    // came from the missing key.
    LymObj m = Form({{"BBox", Arr({Num(0), Num(0), Num(1), Num(1)})},
                     {"Matrix", Arr({Num(2), Num(0), Num(0), Num(2), Num(0), Num(0)})}});
    if (LymObjGetType(c.value) == LymTypeNull) {
      LymDictRemoveKey(LymStreamGetDict(m), A(c.key));
    } else {
      LymDictPutValue(LymStreamGetDict(m), A(c.key), c.value);
    }
    // Not wrapped in QSTry, since creation has to succeed in all four cases, including the one
    // without a BBox, which falls back to the unit square.
    PDEForm f = PDEFormCreateFromLymObj(&m, nullptr, &kIdentity);
    // Counted after the form exists, so the form is part of the baseline. The comparison below
    // then sees only what PDEFormGetContent left behind, and it has to come after the release of
    // any content obtained.
    const QSInt32 live = PDEObjectCountLive();
    PDEContent got = nullptr;
    const QSErrorCode err = QSTry([&] { got = PDEFormGetContent(f); });
    EXPECT_EQ(err != 0, c.refused);
    // A refused call throws before the assignment, so got stays null and there is nothing to
    // release. Only the case without a Matrix gets here.
    if (got) {
      PDEContentAttrs a;
      PDEContentGetAttrs(got, &a, sizeof a);
      EXPECT_TRUE(PDEMatrixIsIdentity(&a.formMatrix));
      PDERelease(got);
    }
    EXPECT_EQ(PDEObjectCountLive(), live);
    PDERelease(f);
  }
}

// A plain XObject element has a matrix that can be set and copied, but its box stays empty
// whatever the matrix is. That is the difference from a form, whose box is recomputed.
TEST_F(PDEFormTest, XObjectAndPostScriptElements) {
  LymObj ps = Stream(Dict({{"Type", N("XObject")}, {"Subtype", N("PS")}}), "0 0 moveto");
  PDEXObject x = PDEXObjectCreate(&ps);
  QSFixedRect box;
  PDEElementGetBBox(x, &box);
  // The OR of the four edges is zero only if each of them is zero, negative values included.
  EXPECT_EQ(box.left | box.top | box.right | box.bottom, 0);
  QSFixedMatrix m;
  PDEElementGetMatrix(x, &m);
  EXPECT_TRUE(PDEMatrixIsIdentity(&m));
  const QSFixedMatrix moved = {F(3), 0, 0, F(3), F(100), F(100)};
  PDEElementSetMatrix(x, &moved);
  PDEElementGetBBox(x, &box);
  EXPECT_EQ(box.left | box.top | box.right | box.bottom, 0) << "the box stays";
  // The matrix and the stream survive a copy made with no flags set.
  PDEXObject copy = PDEElementCopy(x, 0);
  PDEElementGetMatrix(copy, &m);
  EXPECT_TRUE(PDEMatrixEqual(&m, &moved));
  LymObj got;
  PDEXObjectGetLymObj(copy, &got);
  EXPECT_TRUE(LymObjEqual(got, ps));

  // Each kind's operations refuse the other kinds.
  LymObj s = Form();
  PDEForm form = PDEFormCreateFromLymObj(&s, nullptr, &kIdentity);
  // The element kinds share one handle type, so the compiler does not catch a mix-up; the
  // functions check the kind at run time and raise QSErrBadParm.
  EXPECT_EQ(QSTry([&] { PDEFormGetLymObj(x, &got); }), QSErrBadParm);
  EXPECT_EQ(QSTry([&] { PDEFormGetContent(x); }), QSErrBadParm);
  EXPECT_EQ(QSTry([&] { PDEXObjectGetLymObj(form, &got); }), QSErrBadParm);
  for (PDEObject o : {x, copy, form}) PDERelease(o);

  // The PDEPS calls take no arguments here and answer null or 0 without raising an error.
  // PostScript streams go through PDEXObject instead, as above.
  EXPECT_EQ(PDEPSCreate(), nullptr);
  EXPECT_EQ(PDEPSGetData(), 0);
  EXPECT_EQ(PDEPSGetDataStm(), nullptr);
  EXPECT_EQ(PDEPSSetDataStm(), 0);
}

// Counting goes by element identity. f1 is added twice and counts once, while f2, a copy over the
// same stream, counts separately: two forms and one image make three. The font inside the form's
// Resources is not counted, and neither is the plain XObject, although it wraps the same stream as
// the image.
TEST_F(PDEFormTest, ResourcesOfAContentCountEachObjectOnce) {
  PDEContent content = PDEContentCreate();
  EXPECT_EQ(PDEContentGetResources(content, -1, nullptr), 0);

  LymObj s = Form({{"Resources", Dict({{"Font", Dict({{"F1", HelveticaDict()}})}})}});
  PDEForm f1 = PDEFormCreateFromLymObj(&s, nullptr, &kIdentity);
  PDEForm f2 = PDEElementCopy(f1, 0);
  LymObj img = Stream(Dict({{"Type", N("XObject")},
                            {"Subtype", N("Image")},
                            {"Width", LymIntegerNew(doc, 0, 1)},
                            {"Height", LymIntegerNew(doc, 0, 1)},
                            {"BitsPerComponent", LymIntegerNew(doc, 0, 8)},
                            {"ColorSpace", N("DeviceGray")}}),
                      "x");
  PDEImage image = PDEImageCreateFromLymObj(&img, &kIdentity, nullptr, nullptr);
  PDEXObject x = PDEXObjectCreate(&img);
  // Position 1000 is far beyond the number of elements. The content is still queried after the
  // releases below, so it has to hold references of its own.
  for (PDEObject e : {f1, f1, f2, image, x}) PDEContentAddElem(content, 1000, e);
  for (PDEObject e : {f1, f2, image, x}) PDERelease(e);

  struct Case {
    // -1 asks for all kinds together.
    QSInt32 kind;
    QSInt32 want;
  } cases[] = {{-1, 3}, {kPDEForm, 2}, {kPDEImage, 1}, {kPDEFont, 0}, {kPDEXObject, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    const QSInt32 n = PDEContentGetResources(content, c.kind, nullptr);
    EXPECT_EQ(n, c.want);
    // Four slots are enough for the largest answer, three. A null array only counts; the second
    // call fills the array and must return the same number.
    PDEObject got[4] = {};
    EXPECT_EQ(PDEContentGetResources(content, c.kind, got), n);
    for (QSInt32 i = 0; i < n; ++i) {
      if (c.kind != -1) {
        EXPECT_EQ(PDEObjectGetType(got[i]), c.kind);
      }
      // Compares each result with those before it, so a repeated object would fail even if the
      // count happened to be right.
      for (QSInt32 j = 0; j < i; ++j) EXPECT_NE(got[i], got[j]);
    }
  }
  EXPECT_EQ(QSTry([&] { PDEContentGetResources(f1, -1, nullptr); }), QSErrBadParm);
  PDERelease(content);
}

// Two text runs of one font and a path painted in DeviceRGB: the font and
// the colour space once each.
TEST_F(PDEFormTest, ResourcesOfTextAndPathsAreTheirFontsAndColourSpaces) {
  PDEContent content = PDEContentCreate();
  LymObj dict = HelveticaDict();
  PDEFont font = PDEContentGetFont(content, -1, &dict);
  PDEColorSpace rgb = PDEColorSpaceCreateFromName(A("DeviceRGB"));
  PDEGraphicState gs;
  PDEDefaultGState(&gs, sizeof gs);
  // Remembered before the next line overwrites it, because the default state's colour space still
  // has to be released once the new state has been used.
  PDEColorSpace gray = gs.fillColor.space;
  gs.fillColor.space = gs.strokeColor.space = rgb;
  PDEText text = PDETextCreate();
  for (QSInt32 run = 0; run < 2; ++run) {
    // Twelve point text at x 72; the baselines are y 700 for the first run and y 680 for the
    // second.
    const QSFixedMatrix at = {F(12), 0, 0, F(12), F(72), F(700 - 20 * run)};
    PDETextAdd(text, kPDETextRun, run, reinterpret_cast<const unsigned char *>("ab"), 2, font, &gs, sizeof gs, nullptr,
               0, &at, nullptr);
  }
  PDEPath path = PDEPathCreate();
  PDEElementSetGState(path, &gs, sizeof gs);
  PDERelease(gray);
  PDEContentAddElem(content, 1000, text);
  PDEContentAddElem(content, 1000, path);
  PDERelease(text);
  PDERelease(path);
  // The font is used by two runs, and the colour space for fill and stroke in both runs and in the
  // path. One of each is left, so the total is two.
  EXPECT_EQ(PDEContentGetResources(content, -1, nullptr), 2);
  EXPECT_EQ(PDEContentGetResources(content, kPDEFont, nullptr), 1);
  PDEObject got[2] = {};
  ASSERT_EQ(PDEContentGetResources(content, kPDEColorSpace, got), 1);
  // The very object set in the graphics state comes back, not an equal one.
  EXPECT_EQ(got[0], rgb);
  ASSERT_EQ(PDEContentGetResources(content, kPDEFont, got), 1);
  EXPECT_EQ(got[0], font);
  PDERelease(font);
  PDERelease(rgb);
  PDERelease(content);
}

TEST_F(PDEFormTest, TheFontCacheGivesOneFontPerDictionaryAndRecordsEachName) {
  // Taken before the content is created, so that the checks further down also cover the content
  // and its cached fonts.
  const QSInt32 before = PDEObjectCountLive();
  PDEContent content = PDEContentCreate();
  LymObj dict = HelveticaDict(), other = HelveticaDict();
  PDEFont a = PDEContentGetFont(content, A("F1"), &dict);
  PDEFont b = PDEContentGetFont(content, A("F7"), &dict);
  // The dictionary equals the first one but is another object, so it gets a font of its own.
  // Passing -1 for the name records none, which is why NamesOf(other) is 0 below.
  PDEFont c = PDEContentGetFont(content, -1, &other);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(NamesOf(dict), 2);
  EXPECT_EQ(NamesOf(other), 0);
  // a and b are the same font and it is released twice: each PDEContentGetFont call gives the
  // caller a reference to release.
  for (PDEFont f : {a, b, c}) PDERelease(f);
  // Fetched again and held across the release of the content, to show that a font can outlive the
  // content it came from.
  PDEFont kept = PDEContentGetFont(content, -1, &dict);
  PDERelease(content);
  // Only the font the caller still holds lives on.
  EXPECT_EQ(PDEObjectCountLive(), before + 1);
  EXPECT_EQ(PDEObjectGetType(kept), kPDEFont);
  PDERelease(kept);
  EXPECT_EQ(PDEObjectCountLive(), before);

  // The name of an XObject read by Do is recorded for its object.
  LymObj s = Form();
  PDEContent c2 = PDEContentCreate();
  PDEXObject x = PDEXObjectCreate(&s);
  PDEContentRecordXObjectName(c2, A("X9"), x);
  std::string name;
  // Exactly one name means that PDEXObjectCreate recorded none itself, unlike
  // PDEFormCreateFromLymObj, even though the stream is a form.
  EXPECT_EQ(NamesOf(s, &name), 1);
  EXPECT_EQ(name, "X9");
  PDERelease(x);
  PDERelease(c2);
}

// A form whose resources are not its own, copied into another document,
// keeps every category of them; a PostScript XObject is copied as it is.
TEST_F(PDEFormTest, CopiesIntoAnotherDocumentKeepResourcesAndPostScript) {
  QS_NATIVE_ONLY("qpdf");
  QS_REQUIRE_TOOL("qpdf");
  qstest::TempFolder dir("pdeform");
  // The stream has no Resources entry, so these exist only in the element. Copying the stream
  // alone would lose the font that its Tf operator names.
  LymObj given = Dict({{"Font", Dict({{"F1", HelveticaDict()}})}, {"ProcSet", Arr({N("PDF"), N("Text")})}});
  LymObj s =
      Form({{"BBox", Arr({Num(0), Num(0), Num(300), Num(100)})}}, "BT /F1 24 Tf 10 10 Td (Kept resources) Tj ET");
  PDEForm form = PDEFormCreateFromLymObj(&s, &given, &kIdentity);
  const std::string psData = "% kept\n0 0 moveto 100 100 lineto stroke\n";
  LymObj ps = Stream(Dict({{"Type", N("XObject")}, {"Subtype", N("PS")}}), psData);
  PDEXObject x = PDEXObjectCreate(&ps);

  PDDoc out = PDDocCreate();
  PDPage page = PDDocCreatePage(out, -1, kLetter);
  LymDoc lym = PDDocGetLymDoc(out);
  LymObj fcopy = PDEObjectGetLymObjInDoc(form, lym);
  LymObj xcopy = PDEObjectGetLymObjInDoc(x, lym);
  // The copies belong to the new document and are used after the elements are gone.
  PDERelease(form);
  PDERelease(x);
  EXPECT_EQ(LymObjGetDoc(fcopy), lym);
  LymObj fonts = LymDictGetValue(LymDictGetValue(LymStreamGetDict(fcopy), A("Resources")), A("Font"));
  // Stops the test here, since the following lines read inside this dictionary.
  ASSERT_EQ(LymObjGetType(fonts), LymTypeDict) << "the form's Font resources were left out";
  EXPECT_EQ(LymNameGetAtom(LymDictGetValue(LymDictGetValue(fonts, A("F1")), A("BaseFont"))), A("Helvetica"));
  EXPECT_EQ(LymNameGetAtom(LymDictGetValue(LymStreamGetDict(xcopy), A("Subtype"))), A("PS"));
  EXPECT_EQ(ReadAll(LymStreamOpenData(xcopy, 0)), psData);

  // The form is drawn moved by 100 and 500, so its BBox 0 0 300 100 covers x 100..400 and y
  // 500..600, well inside the 612 by 792 page.
  pctest::DrawXObjects(page, {{"Fm0", fcopy}, {"PS0", xcopy}}, "q 1 0 0 1 100 500 cm /Fm0 Do Q /PS0 Do\n");
  PDPageRelease(page);
  const std::string file = dir / "copied.pdf";
  Save(out, file);
  // The resource cache is kept per document, so the entries go while the document is still open.
  PDEResCacheDrop(lym);
  PDDocClose(out);
  EXPECT_TRUE(qstest::QpdfAccepts(file));
  EXPECT_NE(qstest::ReadWholeFile(file).find("/PS"), std::string::npos);
}

// A form XObject cairo wrote (a group painted with alpha, text inside) made
// into a form element with the page's resources and written into a new
// document: qpdf accepts it and it draws as the original page does.
TEST_F(PDEFormTest, AFormOfARealCairoFileWrittenIntoAnotherDocument) {
  QS_NATIVE_ONLY("python3-cairo, qpdf and poppler");
  QS_REQUIRE_TOOL("python3");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftoppm");
  qstest::TempFolder dir("pdeform");
  const std::string from = dir / "cairo.pdf";
  dir.Write("make.py",
            "import cairo, sys\n"
            "s = cairo.PDFSurface(sys.argv[1], 612, 792)\n"
            "c = cairo.Context(s)\n"
            "c.push_group()\n"
            "c.set_source_rgb(0.8, 0.1, 0.1)\n"
            "c.rectangle(72, 72, 300, 200)\n"
            "c.fill()\n"
            "c.set_source_rgb(0, 0, 0)\n"
            "c.select_font_face('Liberation Sans')\n"
            "c.set_font_size(30)\n"
            "c.move_to(90, 180)\n"
            "c.show_text('Inside a form')\n"
            "c.pop_group_to_source()\n"
            "c.paint_with_alpha(0.5)\n"
            "s.finish()\n");
  // Without the file there is nothing to open, so a failed run ends the test. Both paths are
  // quoted for the shell.
  ASSERT_EQ(
      qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(dir / "make.py") + " " + qstest::ShellQuote(from)),
      0);

  PDDoc src = pctest::Open(from);
  PDPage srcPage = PDDocAcquirePage(src, 0);
  LymObj srcDict = PDPageGetLymObj(srcPage);
  LymObj srcRes = LymDictGetValue(srcDict, A("Resources"));
  LymObj xobjects = LymDictGetValue(srcRes, A("XObject"));
  ASSERT_EQ(LymObjGetType(xobjects), LymTypeDict);
  // The first form XObject of the page.
  struct Found {
    LymObj form;
    QSAtom name;
    bool found = false;
  } found;
  LymObjEnum(
      xobjects,
      [](LymObj key, LymObj value, void *client) -> QSBool {
        auto *f = static_cast<Found *>(client);
        // The type is checked first because only a stream has a stream dictionary to read Subtype
        // from. Returning true goes on to the next entry, false ends the enumeration.
        if (LymObjGetType(value) != LymTypeStream ||
            LymNameGetAtom(LymDictGetValue(LymStreamGetDict(value), A("Subtype"))) != A("Form"))
          return true;
        f->form = value;
        f->name = LymNameGetAtom(key);
        f->found = true;
        return false;
      },
      &found);
  ASSERT_TRUE(found.found);

  // The page's resources are only the fallback: if the form has a Resources entry of its own, that
  // one is used.
  PDEForm form = PDEFormCreateFromLymObj(&found.form, &srcRes, &kIdentity);
  PDEContent inner = PDEFormGetContent(form);
  PDEContentAttrs attrs;
  PDEContentGetAttrs(inner, &attrs, sizeof attrs);
  EXPECT_TRUE(attrs.flags & kPDEContentFormMatrix);
  PDERelease(inner);

  PDDoc dst = PDDocCreate();
  PDPage dstPage = PDDocCreatePage(dst, -1, kLetter);
  LymDoc t = PDDocGetLymDoc(dst);
  // The page with every resource of its own copied, its form through the
  // element.
  LymObj res = PDECopyLymObjDeep(t, srcRes, 0);
  // Replaces the deep copy of the form with the one made through the element, under the same name.
  // The page's Contents are copied unchanged, so their Do operator has to find the form where it
  // was.
  LymDictPutValue(LymDictGetValue(res, A("XObject")), found.name, PDEObjectGetLymObjInDoc(form, t));
  LymDictPutValue(PDPageGetLymObj(dstPage), A("Resources"), res);
  LymDictPutValue(PDPageGetLymObj(dstPage), A("Contents"),
                  PDECopyLymObjDeep(t, LymDictGetValue(srcDict, A("Contents")), 0));
  PDERelease(form);
  PDPageRelease(dstPage);
  PDPageRelease(srcPage);
  const std::string to = dir / "to.pdf";
  Save(dst, to);
  PDEResCacheDrop(t);
  // The source document has cache entries too, since creating the form element recorded a name for
  // its stream. Both caches are dropped before the documents close.
  PDEResCacheDrop(PDDocGetLymDoc(src));
  PDDocClose(dst);
  PDDocClose(src);

  EXPECT_TRUE(qstest::QpdfAccepts(to));
  const std::string drawn = pctest::Pixels(from);
  // Two empty renderings would compare equal, so the size is checked before the comparison means
  // anything.
  EXPECT_GT(drawn.size(), 1000u);
  // Compared inside EXPECT_TRUE so that a mismatch prints the message and not the whole pixel
  // data.
  EXPECT_TRUE(drawn == pctest::Pixels(to)) << "the copied form draws differently";
}

}  // namespace
