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

QSAtom A(const char *text) { return QSAtomFromString(text); }
std::string S(QSAtom atom) { return QSAtomGetString(atom); }
const QSFixedMatrix kIdentity = {0x10000, 0, 0, 0x10000, 0, 0};

// A value as text for comparing; an indirect value is "R".
std::string Show(LymObj o) {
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
      std::map<std::string, std::string> entries;
      LymObjEnum(
          o,
          [](LymObj k, LymObj v, void *cd) -> QSBool {
            (*static_cast<std::map<std::string, std::string> *>(cd))[S(LymNameGetAtom(k))] = Show(v);
            return true;
          },
          &entries);
      std::string t = "<<";
      for (const auto &e : entries) t += "/" + e.first + " " + e.second + " ";
      return t + ">>";
    }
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
  void TearDown() override {
    for (PDEObject o : objects) PDERelease(o);
    PDEResCacheDrop(doc);
    PDDocClose(pd);
    PageCraftTest::TearDown();
  }

  LymObj N(const char *name) { return LymNameNew(doc, 0, A(name)); }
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
  PDEObject Keep(PDEObject o) {
    objects.push_back(o);
    return o;
  }
  PDEFont Font(const char *base) {
    LymObj d = FontDict(base);
    return Keep(PDEFontCreateFromLymObj(&d));
  }
  PDEColorSpace CalRGB() {
    LymObj wp = Arr({LymFixedNew(doc, 0, 0xF353), LymIntegerNew(doc, 0, 1), LymFixedNew(doc, 0, 0x116C9)});
    LymObj a = Arr({N("CalRGB"), Dict({{"WhitePoint", wp}})}, true);
    return Keep(PDEColorSpaceCreateFromLymObj(&a));
  }
  PDEExtGState Ext() {
    LymObj d = Dict({{"Type", N("ExtGState")}, {"CA", LymFixedNew(doc, 0, 0x8000)}}, true);
    return Keep(PDEExtGStateCreate(&d));
  }
  PDEImage Image() {
    LymObj s = ImageStream();
    QSFixedMatrix m = {100 << 16, 0, 0, 100 << 16, 300 << 16, 500 << 16};
    return Keep(PDEImageCreateFromLymObj(&s, &m, nullptr, nullptr));
  }
  PDEGraphicState GState() {
    PDEGraphicState gs;
    PDEDefaultGState(&gs, sizeof gs);
    Keep(gs.fillColor.space);  // the record's one reference
    return gs;
  }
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
    const QSInt32 ops[] = {kPDERect, 72 << 16, 500 << 16, 100 << 16, 100 << 16};
    PDEPathSetData(p, ops, sizeof ops);
    PDEPathSetPaintOp(p, kPDEFill);
    PDEGraphicState gs = GState();
    gs.fillColor.space = space;
    gs.fillColor.value[0] = 0x10000;
    gs.flags |= kPDEFillCSpaceSet | kPDEFillColorSet;
    gs.extGState = ext;
    PDEElementSetGState(p, &gs, sizeof gs);
    return p;
  }
  PDEContent Content(const std::vector<PDEElement> &elements) {
    PDEContent c = Keep(PDEContentCreate());
    for (PDEElement e : elements) PDEContentAddElem(c, 1 << 20, e);
    return c;
  }
  // "/Name" as the content stream holds it.
  static std::string NameOf(PDEContent c, PDEObject o) {
    const QSInt32 name = PDEResourceGetName(c, o);
    if (name < 0) return "";
    char buffer[128];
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
    EXPECT_EQ(PDEResourceNameText(A(c.name), small, (QSInt32)std::strlen(c.written)),
              (QSInt32)std::strlen(c.written) + 1);
    EXPECT_STREQ(small, "zz");
  }
  char buffer[8];
  EXPECT_EQ(Raised([&] { PDEResourceNameText(A(""), buffer, sizeof buffer); }), PDEErrBadParm);
  EXPECT_EQ(Raised([&] { PDEResourceNameText(QSAtomNull, buffer, sizeof buffer); }), PDEErrBadParm);
}

TEST_F(PDEResNames, ProcSetFollowsTheContentsFlags) {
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
  LymObj f1 = FontDict("Helvetica"), f2 = FontDict("Courier"), f3 = FontDict("Times-Roman");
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
  EXPECT_TRUE(LymObjEqual(LymDictGetValue(Names(destination, "Font"), A("F1")), f1));
  // Served under its slot, and refusing what is no dictionary.
  HFT write = Served("PageCraftWrite", 7);
  ASSERT_NE(write, nullptr);
  LymObj name = N("Font");
  EXPECT_EQ(Raised([&] { PDEMergeResources(&name, doc, &source); }), PDEErrBadParm);
  EXPECT_EQ(Raised([&] { PDEMergeResources(nullptr, doc, &source); }), PDEErrBadParm);
}

TEST_F(PDEResNames, CategoryOfEachResourceKind) {
  PDEColorSpace rgb = Keep(PDEColorSpaceCreateFromName(A("DeviceRGB")));
  const struct {
    PDEObject object;
    const char *category;
  } cases[] = {
      {Font("Helvetica"), "Font"}, {Image(), "XObject"}, {CalRGB(), "ColorSpace"},
      {Ext(), "ExtGState"},        {rgb, "ColorSpace"},
  };
  for (const auto &c : cases) EXPECT_EQ(S(PDEResourceCategory(c.object)), c.category);
  EXPECT_EQ(Raised([&] { PDEResourceCategory(Keep(PDEPathCreate())); }), PDEErrBadParm);
}

}  // namespace
