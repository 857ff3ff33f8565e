// Contents read, written back and read again: marked content nested to the
// parser's bound (and refused past it) through every walk, from under a
// deep handler-frame stack; operators kept as their text come back as the
// same tokens; inline images in indexed colour are written back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc_test_docs.h"
#include "pde_colorspace.h"
#include "pde_image.h"
#include "pde_marked.h"
#include "pde_opaque.h"
#include "pde_parse.h"
#include "pde_tostream.h"

namespace {

using pctest::A;
using pctest::PageCraftTest;
using namespace std::string_literals;

// Handler frames the host and a plug-in on top of it (glossen32 editing a
// line from a tool's mouse handler) may hold when they call a walk.
constexpr QSInt32 kCallerFrames = 150;

class PDERoundTrip : public PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    pd = PDDocCreate();
    doc = PDDocGetLymDoc(pd);
    resources = LymDictNew(doc, 0, 4);
  }
  void TearDown() override {
    for (PDEObject o : objects) PDERelease(o);
    PDEResCacheDrop(doc);
    PDDocClose(pd);
    PageCraftTest::TearDown();
  }

  LymObj Stream(const std::string &data) {
    QSStream source = QSMemStreamOpen(data.data(), (QSInt32)data.size());
    LymObj s = LymStreamNew(doc, 1, source, -1, 0, LymDictNew(doc, 0, 0), LymObjGetNull(), -1);
    QSStreamClose(source);
    return s;
  }
  // resources[category][name] := value.
  void Put(const char *category, const char *name, LymObj value) {
    LymObj d = LymDictGetValue(resources, A(category));
    if (LymObjGetType(d) != LymTypeDict) {
      LymDictPutValue(resources, A(category), LymDictNew(doc, 0, 2));
      d = LymDictGetValue(resources, A(category));
    }
    LymDictPutValue(d, A(name), value);
  }
  // The content read from ops, kept until the test ends; null when the
  // parse raised (the code in *code).
  PDEContent Read(const std::string &ops, QSErrorCode *code = nullptr) {
    LymObj s = Stream(ops);
    PDEContent c = nullptr;
    const QSErrorCode raised = Raised([&] { c = PDEContentCreateFromLymObj(&s, &resources); });
    if (code)
      *code = raised;
    else
      EXPECT_EQ(raised, 0u) << ops;
    if (c) objects.push_back(c);
    return c;
  }
  // The content written back, with the Resources it names.
  std::string Write(PDEContent c, LymObj *res = nullptr) {
    LymObj s = LymObjGetNull(), r = LymObjGetNull();
    const QSErrorCode code = Raised([&] { PDEContentToLymObj(c, 0, nullptr, 0, doc, nullptr, &s, &r); });
    EXPECT_EQ(code, 0u);
    if (code) return "raised";
    if (res) *res = r;
    return pctest::ReadAll(LymStreamOpenData(s, 2));
  }

  PDDoc pd = nullptr;
  LymDoc doc{};
  LymObj resources{};
  std::vector<PDEObject> objects;
};

// body run under n more handler frames; the code it raised.
template <class F>
QSErrorCode UnderFrames(QSInt32 n, F &&body) {
  if (n == 0) return QSTry(body);
  QSErrorCode inner = 0;
  const QSErrorCode outer = QSTry([&] { inner = UnderFrames(n - 1, body); });
  return inner ? inner : outer;
}

std::string Nested(QSInt32 depth, const std::string &inside) {
  std::string s;
  for (QSInt32 i = 0; i < depth; ++i) s += i % 2 ? "/P <</MCID 1>> BDC " : "/Span BMC ";
  s += inside;
  for (QSInt32 i = 0; i < depth; ++i) s += " EMC";
  return s;
}

size_t Occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Nesting at the bound is read, written, walked for its resources, read
// back and released, all from under the frames a caller holds; one level
// more (and the probe's thousands) is refused with the limit code and
// leaves nothing alive.
TEST_F(PDERoundTrip, MarkedContentNestsToItsBoundAndNoFurther) {
  const QSInt32 depth = PDEParseMaxMarkedDepth;
  const std::string page = Nested(depth, "0 0 1 1 re f /Sh1 sh");
  Put("Shading", "Sh1", LymDictNew(doc, 0, 1));
  std::string written, again;
  const QSErrorCode code = UnderFrames(kCallerFrames, [&] {
    PDEContent c = Read(page);
    ASSERT_NE(c, nullptr);
    written = Write(c);
    PDEContent back = Read(written);
    ASSERT_NE(back, nullptr);
    again = Write(back);
    // Released here, under the same frames.
    objects.clear();
    PDERelease(back);
    PDERelease(c);
  });
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Occurrences(written, "EMC"), (size_t)depth);
  EXPECT_EQ(Occurrences(written, "BMC") + Occurrences(written, "BDC"), (size_t)depth);
  EXPECT_NE(written.find("/Sh1 sh"), std::string::npos);
  EXPECT_EQ(again, written);

  for (QSInt32 deeper : {depth + 1, 2000, 5000}) {
    SCOPED_TRACE(deeper);
    QSErrorCode raised = 0;
    EXPECT_EQ(Read(Nested(deeper, "0 0 1 1 re f"), &raised), nullptr);
    EXPECT_EQ(raised, PDEErrLimit);
    EXPECT_EQ(PDEObjectCountLive(), 0);
  }
  // The empty name is no tag the content could write back.
  for (const char *ops : {"/ BMC 0 0 1 1 re f EMC", "/ MP", "/ <<>> BDC EMC"}) {
    SCOPED_TRACE(ops);
    QSErrorCode raised = 0;
    EXPECT_EQ(Read(ops, &raised), nullptr);
    EXPECT_EQ(raised, PDEErrBadOperand);
  }
  // Sequences closed again do not add up.
  std::string siblings;
  for (QSInt32 i = 0; i < 3; ++i) siblings += Nested(depth, "0 0 1 1 re f") + " ";
  EXPECT_NE(Read(siblings), nullptr);
}

// Operators no other kind models are written back as the tokens they were
// read as: names and keywords with their escapes, numbers as written.
TEST_F(PDERoundTrip, OpaqueOperatorsComeBackAsTheTokensRead) {
  Put("Shading", "Sh 1", LymDictNew(doc, 0, 1));
  const struct {
    const char *what, *ops, *written;
  } cases[] = {
      {"an escaped space in a name", "/Sh#201 sh", "q /Sh#201 sh\rQ\r"},
      {"a number sign in a name", "/A#23B zz", "q /A#23B zz\rQ\r"},
      {"a number sign kept as written", "/A#4G zz", "q /A#234G zz\rQ\r"},
      {"delimiters and a high byte", "/a#28#2F#ff zz", "q /a#28#2F#FF zz\rQ\r"},
      {"a keyword that begins with a number sign", "#41#42", "q #41B\rQ\r"},
      {"a keyword whose escapes spell operators", "x#0A1#200#200#20rg#0A0#200#2010#2010#20re#0Af",
       "q x#0A1#200#200#20rg#0A0#200#2010#2010#20re#0Af\rQ\r"},
      {"reals as written", "0.123456 -2.5 100000.75 .5 zz", "q 0.123456 -2.5 100000.75 0.5 zz\rQ\r"},
      // Without the point they would read back as integers, cut to 32 bits.
      {"whole reals past 32 bits", "3000000000.0 -5000000000. 2147483647.0 zz",
       "q 3000000000.0 -5000000000.0 2147483647 zz\rQ\r"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PDEContent content = Read(c.ops);
    ASSERT_NE(content, nullptr);
    const std::string written = Write(content);
    EXPECT_EQ(written, c.written);
    // Read back: the same one element, nothing drawn beside it.
    PDEContent back = Read(written);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(PDEContentGetNumElems(back), 1);
    EXPECT_EQ(PDEObjectGetType(PDEContentGetElem(back, 0)), kPDEOpaque);
    EXPECT_EQ(Write(back), written);
  }
  // The shading named with an escape stays in the Resources.
  LymObj res;
  Write(Read("/Sh#201 sh"), &res);
  EXPECT_EQ(LymObjGetType(LymDictGetValue(LymDictGetValue(res, A("Shading")), A("Sh 1"))), LymTypeDict);
  // A name or keyword longer than the reader hands over is refused, not
  // written back cut.
  for (const std::string &ops : {"/" + std::string(300, 'a') + " zz", std::string(300, 'k')}) {
    QSErrorCode raised = 0;
    EXPECT_EQ(Read(ops, &raised), nullptr);
    EXPECT_EQ(raised, PDEErrLimit);
  }
}

// An inline image in an indexed space (abbreviated, in full, or named in
// the Resources) is written back and reads back as the same image.
TEST_F(PDERoundTrip, InlineIndexedImagesAreWrittenBack) {
  LymObj named = LymArrayNew(doc, 0, 4);
  LymArrayInsertElem(named, 0, LymNameNew(doc, 0, A("Indexed")));
  LymArrayInsertElem(named, 1, LymNameNew(doc, 0, A("DeviceGray")));
  LymArrayInsertElem(named, 2, LymIntegerNew(doc, 0, 2));
  LymArrayInsertElem(named, 3, LymStringNew(doc, 0, "\x00\x80\xFF", 3));
  Put("ColorSpace", "CS0", named);
  const struct {
    const char *what;
    std::string ops;
    QSInt32 hival;
    std::string lookup;
  } cases[] = {
      {"abbreviated", "q 2 0 0 1 0 0 cm BI /W 2 /H 1 /BPC 8 /CS [/I /RGB 1 <FF000000FF00>] ID \x00\x01 EI Q"s, 1,
       "\xFF\x00\x00\x00\xFF\x00"s},
      {"in full", "BI /W 2 /H 1 /BPC 8 /ColorSpace [/Indexed /DeviceRGB 1 (\x01\x02\x03\x04\x05\x06)] ID \x00\x01 EI"s,
       1, "\x01\x02\x03\x04\x05\x06"s},
      {"named in the Resources", "BI /W 2 /H 1 /BPC 8 /CS /CS0 ID \x02\x01 EI"s, 2, "\x00\x80\xFF"s},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PDEContent content = Read(c.ops);
    ASSERT_NE(content, nullptr);
    ASSERT_EQ(PDEContentGetNumElems(content), 1);

    const std::string written = Write(content);
    PDEContent back = Read(written);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(PDEContentGetNumElems(back), 1);
    PDEElement image = PDEContentGetElem(back, 0);
    ASSERT_EQ(PDEObjectGetType(image), kPDEImage);
    PDEImageAttrs attrs = {};
    PDEImageGetAttrs(image, &attrs, sizeof attrs);
    EXPECT_EQ(attrs.flags & kPDEImageIsIndexed, kPDEImageIsIndexed);
    EXPECT_EQ(attrs.width, 2);
    PDEColorSpace space = PDEImageGetColorSpace(image);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(PDEColorSpaceGetHiVal(space), c.hival);
    std::string lookup((size_t)(PDEColorSpaceGetBaseNumComps(space) * (c.hival + 1)), '\0');
    PDEColorSpaceGetLookup(space, reinterpret_cast<unsigned char *>(lookup.data()));
    EXPECT_EQ(lookup, c.lookup);
    std::string data((size_t)PDEImageGetDataLen(image), '\0');
    PDEImageGetData(image, 0, data.data());
    std::string first((size_t)PDEImageGetDataLen(PDEContentGetElem(content, 0)), '\0');
    PDEImageGetData(PDEContentGetElem(content, 0), 0, first.data());
    EXPECT_EQ(data, first);
    EXPECT_EQ(Write(back), written);
  }
}

}  // namespace
