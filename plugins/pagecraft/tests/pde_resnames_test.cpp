// Resource names of a content, the Resources dictionary built for it and
// the merge of Resources dictionaries.
#include "pde_resnames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lym_doc.h"
#include "pc_test_host.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pde_colorspace.h"
#include "pde_element.h"
#include "pde_font.h"
#include "pde_image.h"
#include "pde_path.h"
#include "pde_rescache.h"
#include "pde_text.h"
#include "qs_filesys.h"
#include "qs_stream_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

using pctest::PageCraftTest;

// Tests how the resources of a page content get their names and end up in a Resources dictionary.
// The fixture opens an empty document per test, builds fonts, spaces, images and contents in it,
// and holds one reference to each object until TearDown. Most tests build the Resources for a
// content, ask for names while the content still holds them, then free those names. Names come
// from pages, from a per-document cache or from a pseudo-random generator, so tests that depend on
// generated names set its state first. Dictionaries are compared as text through a small printer
// that sorts keys.
QSAtom A(const char *text) { return QSAtomFromString(text); }
std::string S(QSAtom atom) { return QSAtomGetString(atom); }
const QSFixedMatrix kIdentity = {0x10000, 0, 0, 0x10000, 0, 0};

// A value as text for comparing; an indirect value is "R".
std::string Show(LymObj o) {
  // Tested before the type, so printing stops at every indirect value. The price is that two
  // different indirect objects look the same, and a test that cares which one is there must
  // compare the objects themselves.
  if (LymObjIsIndirect(o)) return "R";
  switch (LymObjGetType(o)) {
    case LymTypeName: return "/" + S(LymNameGetAtom(o));
    case LymTypeInteger: return std::to_string(LymIntegerGetValue(o));
    case LymTypeArray: {
      std::string t = "[";
      for (QSInt32 i = 0; i < LymArrayGetLength(o); ++i) t += (i ? " " : "") + Show(LymArrayGetElem(o, i));
      return t + "]";
    }
    case LymTypeDict: {
      // The map sorts the keys, so the text does not depend on the order in which the dictionary
      // holds its entries. Expected strings must therefore list keys alphabetically, with a space
      // after each value: one font gives <</F1 R >>.
      std::map<std::string, std::string> entries;
      LymObjEnum(
          o,
          [](LymObj k, LymObj v, void *cd) -> QSBool {
            (*static_cast<std::map<std::string, std::string> *>(cd))[S(LymNameGetAtom(k))] = Show(v);
            // True keeps the enumeration going to the next entry.
            return true;
          },
          &entries);
      std::string t = "<<";
      for (const auto &e : entries) t += "/" + e.first + " " + e.second + " ";
      return t + ">>";
    }
    // Reals, strings, streams and null all print as "?", so expected strings can tell apart names,
    // integers, arrays and dictionaries but not these.
    default: return "?";
  }
}

class PDEResNames : public PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    pd = PDDocCreate();
    doc = PDDocGetLymDoc(pd);
  }
  // Objects go first and the cache next, since both refer to the document that is closed after
  // them. A test may replace pd and doc or empty the list itself, as long as the members are valid
  // again when it ends.
  void TearDown() override {
    for (PDEObject o : objects) PDERelease(o);
    PDEResCacheDrop(doc);
    PDDocClose(pd);
    PageCraftTest::TearDown();
  }

  LymObj N(const char *name) { return LymNameNew(doc, 0, A(name)); }
  // The dictionary is direct unless asked otherwise, so Show prints its contents. An indirect one
  // prints as R and can be shared between holders.
  LymObj Dict(const std::vector<std::pair<const char *, LymObj>> &entries, bool indirect = false) {
    LymObj d = LymDictNew(doc, indirect, (QSInt32)entries.size());
    for (const auto &e : entries) LymDictPutValue(d, A(e.first), e.second);
    return d;
  }
  LymObj Arr(const std::vector<LymObj> &elements, bool indirect = false) {
    LymObj a = LymArrayNew(doc, indirect, (QSInt32)elements.size());
    for (size_t i = 0; i < elements.size(); ++i) LymArrayInsertElem(a, (QSInt32)i, elements[i]);
    return a;
  }
  LymObj FontDict(const char *base) {
    return Dict(
        {{"Type", N("Font")}, {"Subtype", N("Type1")}, {"BaseFont", N(base)}, {"Encoding", N("WinAnsiEncoding")}},
        true);
  }
  // A 2 by 2 image with 8 bits for each of three components: 2 * 2 * 3 = 12 bytes, giving red,
  // green, blue and yellow. The length is passed as a number because the data holds zero bytes
  // that would end a C string.
  LymObj ImageStream() {
    static const char kPixels[] = "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00";
    QSStream source = QSMemStreamOpen(kPixels, 12);
    LymObj s = LymStreamNew(doc, 1, source, -1, 1, LymDictNew(doc, 0, 6), LymObjGetNull(), -1);
    QSStreamClose(source);
    LymObj d = LymStreamGetDict(s);
    for (auto [k, v] : std::vector<std::pair<const char *, LymObj>>{{"Type", N("XObject")},
                                                                    {"Subtype", N("Image")},
                                                                    {"Width", LymIntegerNew(doc, 0, 2)},
                                                                    {"Height", LymIntegerNew(doc, 0, 2)},
                                                                    {"ColorSpace", N("DeviceRGB")},
                                                                    {"BitsPerComponent", LymIntegerNew(doc, 0, 8)}}) {
      LymDictPutValue(d, A(k), v);
    }
    return s;
  }
  // Hands the object's one reference to the fixture, which releases it in TearDown. Pass each
  // reference once; a second Keep of the same one would release it twice.
  PDEObject Keep(PDEObject o) {
    objects.push_back(o);
    return o;
  }
  // Each call makes a new indirect dictionary, so two calls with the same base font give fonts
  // with different underlying objects.
  PDEFont Font(const char *base) {
    LymObj d = FontDict(base);
    return Keep(PDEFontCreateFromLymObj(&d));
  }
  PDEColorSpace CalRGB() {
    // Fixed numbers have 16 fraction bits: 0xF353 is 62291 / 65536, about 0.9505, and 0x116C9 is
    // 71369 / 65536, about 1.089.
    LymObj wp = Arr({LymFixedNew(doc, 0, 0xF353), LymIntegerNew(doc, 0, 1), LymFixedNew(doc, 0, 0x116C9)});
    LymObj a = Arr({N("CalRGB"), Dict({{"WhitePoint", wp}})}, true);
    return Keep(PDEColorSpaceCreateFromLymObj(&a));
  }
  PDEExtGState Ext() {
    // 0x8000 is 0.5 in fixed form, a stroke opacity of one half.
    LymObj d = Dict({{"Type", N("ExtGState")}, {"CA", LymFixedNew(doc, 0, 0x8000)}}, true);
    return Keep(PDEExtGStateCreate(&d));
  }
  PDEImage Image() {
    LymObj s = ImageStream();
    // Scales the unit square to 100 by 100 points with its corner at (300, 500). The hand-written
    // page in the qpdf test repeats these numbers.
    QSFixedMatrix m = {100 << 16, 0, 0, 100 << 16, 300 << 16, 500 << 16};
    return Keep(PDEImageCreateFromLymObj(&s, &m, nullptr, nullptr));
  }
  PDEGraphicState GState() {
    PDEGraphicState gs;
    PDEDefaultGState(&gs, sizeof gs);
    Keep(gs.fillColor.space);  // the record's one reference
    return gs;
  }
  // The length comes from strlen, so codes cannot contain a zero byte. The matrix carries both the
  // size of 24 and the position in points. The graphics state has no ExtGState, which makes a text
  // a holder without one.
  PDEText Text(PDEFont font, const char *codes, QSInt32 x, QSInt32 y) {
    PDEText t = Keep(PDETextCreate());
    PDEGraphicState gs = GState();
    QSFixedMatrix m = {24 << 16, 0, 0, 24 << 16, x << 16, y << 16};
    PDETextAdd(t, kPDETextRun, 0, reinterpret_cast<const unsigned char *>(codes), (QSInt32)std::strlen(codes), font,
               &gs, sizeof gs, nullptr, 0, &m, nullptr);
    return t;
  }
  PDEPath Rect(PDEColorSpace space, PDEExtGState ext) {
    PDEPath p = Keep(PDEPathCreate());
    // One operator followed by its four operands x, y, width and height in fixed form. The call
    // below takes the size in bytes, not the count of integers.
    const QSInt32 ops[] = {kPDERect, 72 << 16, 500 << 16, 100 << 16, 100 << 16};
    PDEPathSetData(p, ops, sizeof ops);
    PDEPathSetPaintOp(p, kPDEFill);
    PDEGraphicState gs = GState();
    // Replaces the default space in this record only; the reference to the default stays with the
    // fixture. The first component at 0x10000 is 1.0, so a three-component space gets 1 0 0.
    gs.fillColor.space = space;
    gs.fillColor.value[0] = 0x10000;
    gs.flags |= kPDEFillCSpaceSet | kPDEFillColorSet;
    // May be null, which leaves the path without an ExtGState.
    gs.extGState = ext;
    PDEElementSetGState(p, &gs, sizeof gs);
    return p;
  }
  PDEContent Content(const std::vector<PDEElement> &elements) {
    PDEContent c = Keep(PDEContentCreate());
    // The index is far beyond the number of elements, so they are appended in list order. Tests on
    // which resource is met first depend on that order.
    for (PDEElement e : elements) PDEContentAddElem(c, 1 << 20, e);
    return c;
  }
  // "/Name" as the content stream holds it.
  static std::string NameOf(PDEContent c, PDEObject o) {
    // A negative result means the content holds no name for the object; the callers see an empty
    // string. Otherwise the number is the name's atom, still without escapes.
    const QSInt32 name = PDEResourceGetName(c, o);
    if (name < 0) return "";
    char buffer[128];
    // A result as large as the buffer means nothing was written. With 128 bytes the longest text
    // that fits is 127 characters and the terminator.
    if (PDEResourceNameText((QSAtom)name, buffer, sizeof buffer) >= (QSInt32)sizeof buffer) return "";
    return buffer;
  }
  LymObj Names(LymObj resources, const char *category) { return LymDictGetValue(resources, A(category)); }

  PDDoc pd = nullptr;
  LymDoc doc = nullptr;
  std::vector<PDEObject> objects;
};

// Bytes outside ! .. ~, delimiters and '#' are written as #xx; an empty
// name is refused rather than written as a bare "/".
TEST_F(PDEResNames, NamesAreWrittenWithTheirEscapes) {
  // The last case sits on the edge of the printable range: 0x7F is just past '~' and becomes #7F,
  // while '~' and '!' are the ends of the range and stay. Hex digits are written in upper case.
  const struct {
    const char *name, *written;
  } cases[] = {
      {"F1", "/F1"},
      {"A B", "/A#20B"},
      {"a#b", "/a#23b"},
      {"x/y(z)", "/x#2Fy#28z#29"},
      {"<>[]{}%", "/#3C#3E#5B#5D#7B#7D#25"},
      {"\xE9t\xE9", "/#E9t#E9"},
      {"\x7F~!", "/#7F~!"},
  };
  for (const auto &c : cases) {
    char buffer[64];
    const QSInt32 length = PDEResourceNameText(A(c.name), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), c.written) << c.name;
    EXPECT_EQ(length, (QSInt32)std::strlen(c.written)) << c.name;
    // Too small a buffer is told the size it needs and left alone.
    char small[4] = "zz";
    // The size passed has room for the text but not for its terminator: "/F1" is 3 characters, so
    // a size of 3 gets the answer 4.
    EXPECT_EQ(PDEResourceNameText(A(c.name), small, (QSInt32)std::strlen(c.written)),
              (QSInt32)std::strlen(c.written) + 1);
    EXPECT_STREQ(small, "zz");
  }
  char buffer[8];
  EXPECT_EQ(Raised([&] { PDEResourceNameText(A(""), buffer, sizeof buffer); }), PDEErrBadParm);
  EXPECT_EQ(Raised([&] { PDEResourceNameText(QSAtomNull, buffer, sizeof buffer); }), PDEErrBadParm);
}

TEST_F(PDEResNames, ProcSetFollowsTheContentsFlags) {
  // Bit 1 stands for Text, 2 for ImageB, 4 for ImageC and 8 for ImageI. PDF comes first as soon as
  // one bit is set: 2 | 8 gives PDF, ImageB, ImageI. With no bits the dictionary gets no entry.
  const struct {
    QSUns32 flags;
    const char *procSet;  // null: no entry
  } cases[] = {
      {0, nullptr},
      {1, "[/PDF /Text]"},
      {2 | 8, "[/PDF /ImageB /ImageI]"},
      {15, "[/PDF /Text /ImageB /ImageC /ImageI]"},
      {4, "[/PDF /ImageC]"},
  };
  for (const auto &c : cases) {
    PDEContent content = Content({});
    // The flags are set directly in the record, so an empty content is enough to try every
    // combination.
    reinterpret_cast<PDEContentRec *>(content)->procSets = c.flags;
    LymObj resources = LymDictNew(doc, 0, 5);
    PDEContentWriteProcSet(content, doc, resources);
    LymObj procSet = LymDictGetValue(resources, A("ProcSet"));
    if (!c.procSet) {
      EXPECT_EQ(LymObjGetType(procSet), LymTypeNull) << c.flags;
    } else {
      EXPECT_EQ(Show(procSet), c.procSet) << c.flags;
    }
  }
}

// Merging keeps the destination's names, adds what it lacks, joins
// ProcSet arrays by name and makes unknown categories empty.
TEST_F(PDEResNames, MergeAddsWhatTheDestinationLacks) {
  // All three are indirect, so they print as R inside a merged dictionary whichever font they are.
  LymObj f1 = FontDict("Helvetica"), f2 = FontDict("Courier"), f3 = FontDict("Times-Roman");
  // In the ProcSet case the source's Text and PDF are already present, so only ImageB is appended
  // and the destination's order stands. An unknown category turns into an empty dictionary even
  // when the source value is a mere name, as with Other.
  const struct {
    const char *what;
    std::vector<std::pair<const char *, LymObj>> destination, source;
    const char *merged;
  } cases[] = {
      {"into an empty dictionary", {}, {{"Font", Dict({{"F1", f1}})}}, "<</Font <</F1 R >> >>"},
      {"a name present keeps its object",
       {{"Font", Dict({{"F1", f1}})}},
       {{"Font", Dict({{"F1", f2}, {"F2", f3}})}},
       "<</Font <</F1 R /F2 R >> >>"},
      {"ProcSet joined by name",
       {{"ProcSet", Arr({N("PDF"), N("Text")})}},
       {{"ProcSet", Arr({N("Text"), N("ImageB"), N("PDF")})}},
       "<</ProcSet [/PDF /Text /ImageB] >>"},
      {"unknown categories are made empty",
       {},
       {{"Shading", Dict({{"Sh1", Dict({{"ShadingType", LymIntegerNew(doc, 0, 2)}})}})}, {"Other", N("X")}},
       "<</Other <<>> /Shading <<>> >>"},
      {"every named category",
       {{"XObject", Dict({})}},
       {{"XObject", Dict({{"Im1", N("A")}})},
        {"ColorSpace", Dict({{"CS0", N("B")}})},
        {"Pattern", Dict({{"P0", N("C")}})},
        {"Properties", Dict({{"MC0", N("D")}})},
        {"ExtGState", Dict({{"GS0", N("E")}})}},
       "<</ColorSpace <</CS0 /B >> /ExtGState <</GS0 /E >> /Pattern <</P0 /C >> /Properties <</MC0 /D >> "
       "/XObject <</Im1 /A >> >>"},
  };
  for (const auto &c : cases) {
    LymObj destination = Dict(c.destination), source = Dict(c.source);
    PDEMergeResources(&destination, doc, &source);
    EXPECT_EQ(Show(destination), c.merged) << c.what;
  }
  // The destination's F1 is still Helvetica.
  LymObj destination = Dict({{"Font", Dict({{"F1", f1}})}}), source = Dict({{"Font", Dict({{"F1", f2}})}});
  PDEMergeResources(&destination, doc, &source);
  // The texts above show R for f1 and f2 alike, so only comparing the objects proves that the
  // destination's entry won.
  EXPECT_TRUE(LymObjEqual(LymDictGetValue(Names(destination, "Font"), A("F1")), f1));
  // Served under its slot, and refusing what is no dictionary.
  HFT write = Served("PageCraftWrite", 7);
  ASSERT_NE(write, nullptr);
  // A direct name object stands in for the destination: a valid object of the wrong type. The null
  // pointer after it must raise the same code.
  LymObj name = N("Font");
  EXPECT_EQ(Raised([&] { PDEMergeResources(&name, doc, &source); }), PDEErrBadParm);
  EXPECT_EQ(Raised([&] { PDEMergeResources(nullptr, doc, &source); }), PDEErrBadParm);
}

TEST_F(PDEResNames, CategoryOfEachResourceKind) {
  // A space given by its family name still has a category, although building Resources makes no
  // entry for such a space.
  PDEColorSpace rgb = Keep(PDEColorSpaceCreateFromName(A("DeviceRGB")));
  const struct {
    PDEObject object;
    const char *category;
  } cases[] = {
      {Font("Helvetica"), "Font"}, {Image(), "XObject"}, {CalRGB(), "ColorSpace"},
      {Ext(), "ExtGState"},        {rgb, "ColorSpace"},
  };
  for (const auto &c : cases) EXPECT_EQ(S(PDEResourceCategory(c.object)), c.category);
  // A path is an element but no resource, so asking for its category raises instead of returning a
  // null atom.
  EXPECT_EQ(Raised([&] { PDEResourceCategory(Keep(PDEPathCreate())); }), PDEErrBadParm);
}

// A page of its own per font: each page's Resources names the font F1.
void AddPageWithFont(PDDoc pd, LymObj font, const char *name) {
  // The page goes after the last one. In a document without pages the index is 0 - 1 = -1, which
  // puts it first.
  PDPage page = PDDocCreatePage(pd, PDDocGetNumPages(pd) - 1, QSFixedRect{0, 792 << 16, 612 << 16, 0});
  LymDoc doc = PDDocGetLymDoc(pd);
  LymObj fonts = LymDictNew(doc, 0, 1);
  LymDictPutValue(fonts, QSAtomFromString(name), font);
  LymObj resources = LymDictNew(doc, 0, 1);
  LymDictPutValue(resources, QSAtomFromString("Font"), fonts);
  LymDictPutValue(PDPageGetLymObj(page), QSAtomFromString("Resources"), resources);
  PDPageRelease(page);
}

// New names: the category's prefix and a number; the same calls in the
// same order give the same names; one ExtGState among holders without
// brings a default one.
TEST_F(PDEResNames, NewResourcesGetPrefixedNamesReproducibly) {
  std::vector<std::string> runs[2];
  for (auto &names : runs) {
    // Both runs start the generator from the same state; without this the second run would
    // continue the sequence and draw other names.
    PDERandSetState(1);
    PDEFont font = Font("Helvetica");
    PDEColorSpace cal = CalRGB();
    PDEExtGState ext = Ext();
    PDEImage image = Image();
    // The rectangle has an ExtGState while the text and the image have none. That mix is what
    // makes the build create the default one returned in def.
    PDEContent c = Content({Text(font, "Hi", 72, 700), Rect(cal, ext), image});
    PDEExtGState def = nullptr;
    LymObj resources = PDEContentBuildResources(c, 0, doc, &def);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(PDEResourceFindObject(c, PDEObjectGetLymObj(def)), def);
    const struct {
      PDEObject object;
      const char *category, *prefix;
    } expected[] = {{font, "Font", "/F"},
                    {cal, "ColorSpace", "/CS"},
                    {ext, "ExtGState", "/R"},
                    {image, "XObject", "/Im"},
                    {def, "ExtGState", "/R"}};
    for (const auto &e : expected) {
      const std::string name = NameOf(c, e.object);
      names.push_back(name);
      ASSERT_GT(name.size(), std::strlen(e.prefix)) << e.category;
      EXPECT_EQ(name.substr(0, std::strlen(e.prefix)), e.prefix);
      EXPECT_NE(name.find_first_of("0123456789"), std::string::npos) << name;
      // Skips the slash to get the dictionary key. This works on the written form because
      // generated names consist of characters that need no escape.
      EXPECT_TRUE(
          LymObjEqual(LymDictGetValue(Names(resources, e.category), A(name.c_str() + 1)), PDEObjectGetLymObj(e.object)))
          << name;
    }
    // DeviceGray, given by its family name, is no resource.
    EXPECT_EQ(Show(Names(resources, "ColorSpace")).find("DeviceGray"), std::string::npos);
    PDEContentFreeResourceNames(c);
    EXPECT_EQ(PDEResourceGetName(c, font), -1);
    // Each run starts afresh: a new document with an empty cache.
    for (PDEObject o : objects) PDERelease(o);
    // The references are gone, so the list must be emptied or TearDown would release them again.
    // TearDown then works on the fresh document made below.
    objects.clear();
    PDEResCacheDrop(doc);
    PDDocClose(pd);
    pd = PDDocCreate();
    doc = PDDocGetLymDoc(pd);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// Names the pages already give their resources are kept; a name two
// pages give different fonts goes to the one the content meets first.
TEST_F(PDEResNames, NamesOfThePagesAreKept) {
  LymObj helvetica = FontDict("Helvetica"), courier = FontDict("Courier");
  // Both pages use the name F1, Helvetica on the first and Courier on the second, so one of the
  // fonts has to get another name.
  AddPageWithFont(pd, helvetica, "F1");
  AddPageWithFont(pd, courier, "F1");
  LymObj image = ImageStream();
  PDPage page = PDDocAcquirePage(pd, 1);
  LymObj xobjects = Dict({{"Im A", image}});
  LymDictPutValue(LymDictGetValue(PDPageGetLymObj(page), A("Resources")), A("XObject"), xobjects);
  PDPageRelease(page);

  PDEFont h = Keep(PDEFontCreateFromLymObj(&helvetica)), c = Keep(PDEFontCreateFromLymObj(&courier));
  PDEImage im = Keep(PDEImageCreateFromLymObj(&image, &kIdentity, nullptr, nullptr));
  // Courier comes first here although its page is second. The order of the pages would favour
  // Helvetica, so the test tells the two orders apart.
  PDEContent content = Content({Text(c, "C", 72, 600), Text(h, "H", 72, 700), im});
  LymObj resources = PDEContentBuildResources(content, 0, doc, nullptr);
  // Courier is met first in the content.
  EXPECT_EQ(NameOf(content, c), "/F1");
  // The font that lost F1 gets a generated name with the font prefix, so only its beginning is
  // known.
  const std::string other = NameOf(content, h);
  EXPECT_NE(other, "/F1");
  EXPECT_EQ(other.substr(0, 2), "/F");
  EXPECT_EQ(NameOf(content, im), "/Im#20A");
  EXPECT_EQ(Show(resources).find("ExtGState"), std::string::npos) << "no holder has an ExtGState";
  PDEContentFreeResourceNames(content);

  // Written again, every resource keeps the name it was given.
  LymObj again = PDEContentBuildResources(content, 0, doc, nullptr);
  EXPECT_EQ(NameOf(content, h), other);
  EXPECT_EQ(Show(again), Show(resources));
  PDEContentFreeResourceNames(content);
}

// Resources of another document are copied into the target before they
// are named; with flag 0x40 a CalRGB space is DefaultRGB.
TEST_F(PDEResNames, ResourcesOfAnotherDocumentAreCopiedIn) {
  PDDoc other = PDDocCreate();
  LymDoc target = PDDocGetLymDoc(other);
  PDEFont font = Font("Helvetica");
  PDEColorSpace cal = CalRGB();
  PDEContent content = Content({Text(font, "Hi", 72, 700), Rect(cal, nullptr)});
  // The content's objects live in the fixture's document while the build is asked to write for the
  // other one.
  LymObj resources = PDEContentBuildResources(content, 0x40, target, nullptr);
  EXPECT_EQ(NameOf(content, cal), "/DefaultRGB");
  LymObj f = LymDictGetValue(Names(resources, "Font"), A(NameOf(content, font).c_str() + 1));
  // The entry under the font's name must belong to the target, since a document cannot refer to
  // objects of another one.
  EXPECT_EQ(LymObjGetDoc(f), target);
  EXPECT_EQ(S(LymNameGetAtom(LymDictGetValue(f, A("BaseFont")))), "Helvetica");
  PDEContentFreeResourceNames(content);
  // TearDown drops the cache of the fixture's document alone, so the target's cache has to go
  // here, before the target is closed.
  PDEResCacheDrop(target);
  PDDocClose(other);
}

// A page made of a text in two fonts, an image, a CalRGB space and an
// ExtGState, written under the names built for it: qpdf finds the file
// sound and poppler draws it without complaint, with its text.
TEST_F(PDEResNames, APageWrittenUnderItsNamesPassesQpdf) {
  QS_NATIVE_ONLY("qpdf and poppler");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftoppm");
  QS_REQUIRE_TOOL("pdftotext");
  PDPage page = PDDocCreatePage(pd, -1, QSFixedRect{0, 792 << 16, 612 << 16, 0});
  PDEFont helvetica = Font("Helvetica"), courier = Font("Courier");
  PDEColorSpace cal = CalRGB();
  PDEExtGState ext = Ext();
  PDEImage image = Image();
  PDEText t1 = Text(helvetica, "Hello", 72, 700), t2 = Text(courier, "World", 72, 650);
  PDEContent c = Content({t1, t2, Rect(cal, ext), image});
  PDEExtGState def = nullptr;
  LymObj resources = PDEContentBuildResources(c, 0, doc, &def);
  // 1 | 4 gives PDF, Text and ImageC, matching a page with text and a colour image.
  reinterpret_cast<PDEContentRec *>(c)->procSets = 1 | 4;
  PDEContentWriteProcSet(c, doc, resources);
  // The names are copied into the string now, because they can no longer be asked for once they
  // are freed below. The operators repeat the positions used by the Text, Rect and Image helpers.
  const std::string ops = "BT " + NameOf(c, helvetica) + " 24 Tf 72 700 Td (Hello) Tj ET\n" +  //
                          "BT " + NameOf(c, courier) + " 24 Tf 72 650 Td (World) Tj ET\n" +    //
                          "q " + NameOf(c, ext) + " gs " + NameOf(c, cal) + " cs 1 0 0 sc 72 500 100 100 re f Q\n" +
                          NameOf(c, def) + " gs\n" +  //
                          "q 100 0 0 100 300 500 cm " + NameOf(c, image) + " Do Q\n";
  PDEContentFreeResourceNames(c);
  QSStream source = QSMemStreamOpen(ops.data(), (QSInt32)ops.size());
  LymObj contents = LymStreamNew(doc, 1, source, -1, 1, LymDictNew(doc, 0, 1), LymObjGetNull(), -1);
  QSStreamClose(source);
  LymDictPutValue(PDPageGetLymObj(page), A("Contents"), contents);
  LymDictPutValue(PDPageGetLymObj(page), A("Resources"), resources);
  PDPageRelease(page);
  qstest::TempFolder dir("pderesnames");
  const std::string out = dir / "page.pdf";
  QSPathName path = QSPathFromCString(out.c_str());
  // A full save writes the whole document to the new path, which the outside tools then read.
  PDDocSave(pd, PDSaveFull, path, nullptr, nullptr, nullptr);
  QSFileSysReleasePath(nullptr, path);

  EXPECT_TRUE(qstest::QpdfAccepts(out));
  std::string said;
  // 20 dots per inch is enough, since the picture itself is not looked at: only the exit code and
  // the collected output count.
  EXPECT_EQ(
      qstest::RunCommand("pdftoppm -r 20 -png " + qstest::ShellQuote(out) + " " + qstest::ShellQuote(dir / "p"), &said),
      0);
  EXPECT_EQ(said, "") << "poppler complained";
  const std::string text = qstest::CommandOutput("pdftotext " + qstest::ShellQuote(out) + " -");
  EXPECT_NE(text.find("Hello"), std::string::npos) << text;
  EXPECT_NE(text.find("World"), std::string::npos) << text;
}

// Writing into a document no viewer document shows, with a resource still
// to be named, is refused, and leaves nothing behind once the names are
// freed; a resource that already has its name there needs no page scan.
TEST_F(PDEResNames, ADocumentThatIsNotOpenIsRefused) {
  // A bare document without a PDDoc around it, so there are no pages whose names could be scanned.
  LymDoc loose = LymDocNew(0);
  LymObj fd = LymDictNew(loose, 1, 3);
  LymDictPutValue(fd, A("Type"), LymNameNew(loose, 0, A("Font")));
  LymDictPutValue(fd, A("Subtype"), LymNameNew(loose, 0, A("Type1")));
  LymDictPutValue(fd, A("BaseFont"), LymNameNew(loose, 0, A("Courier")));
  PDEFont font = Keep(PDEFontCreateFromLymObj(&fd));
  PDEContent content = Content({Text(font, "x", 72, 700)});
  EXPECT_EQ(Raised([&] { PDEContentBuildResources(content, 0, loose, nullptr); }), PDEErrBadParm);
  // The names have to be freed after a failed build too, before the same content is built again.
  PDEContentFreeResourceNames(content);
  // Registers the font's dictionary under Fx by hand. The next build finds that name in the cache
  // and succeeds in the same document that was refused a moment ago.
  PDEResCacheAddName(A("Font"), A("Fx"), fd);
  LymObj resources = PDEContentBuildResources(content, 0, loose, nullptr);
  EXPECT_EQ(NameOf(content, font), "/Fx");
  EXPECT_TRUE(LymObjEqual(LymDictGetValue(Names(resources, "Font"), A("Fx")), fd));
  PDEContentFreeResourceNames(content);
  // The font refers to a dictionary in the loose document, so the objects must go before that
  // document does. Emptying the list keeps TearDown from releasing them a second time.
  for (PDEObject o : objects) PDERelease(o);
  objects.clear();
  PDEResCacheCloseDoc(loose);
}

// When every name the generator would try is taken, naming fails with
// an error: a resource is never written under a bare "/". The tries are
// known beforehand: the generator's sequence from a given state.
TEST_F(PDEResNames, AResourceThatCannotBeNamedIsAnError) {
  const QSUns32 state = 12345;
  PDERandSetState(state);
  // One dictionary takes every name. It is a different object from the ExtGState to be named, so
  // each of these names counts as taken for it.
  LymObj holder = Dict({}, true);
  // The stages must match the generator's own tries in number, range and order: 4 + 10 + 100 +
  // 1000 = 1114 draws. If the generator changes, this table has to follow, or a free name turns up
  // and nothing is raised.
  const struct { QSInt32 tries, range; } stages[] = {{4, 20}, {10, 99}, {100, 999}, {1000, 32000}};
  for (const auto &stage : stages) {
    for (QSInt32 t = 0; t < stage.tries; ++t) {
      // Scales a draw to a number from 1 up: with a range of 20, a draw of 16383 gives 327660 /
      // 32767 = 9 and so R10. The largest product, 32000 * 32767, still fits in 32 bits.
      const QSInt32 k = stage.range * PDERand() / 32767 + 1;
      PDEResCacheAddName(A("ExtGState"), A(("R" + std::to_string(k)).c_str()), holder);
    }
  }
  PDEExtGState ext = Ext();
  PDEContent content = Content({Rect(Keep(PDEColorSpaceCreateFromName(A("DeviceRGB"))), ext)});
  // Goes back to the state the loop started from, so the build draws the very numbers registered
  // above. Nothing in between may be moved after this line if it draws from the generator.
  PDERandSetState(state);
  EXPECT_EQ(Raised([&] { PDEContentBuildResources(content, 0, doc, nullptr); }), PDEErrLimit);
  PDEContentFreeResourceNames(content);
  // From another state a free name is found at once.
  PDERandSetState(state + 1);
  PDEContentBuildResources(content, 0, doc, nullptr);
  EXPECT_EQ(NameOf(content, ext).substr(0, 2), "/R");
  PDEContentFreeResourceNames(content);
}

}  // namespace
