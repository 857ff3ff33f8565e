// The content-stream writer and content to stream object: contents read
// from small streams are written back byte for byte, every short write
// raises, and the flags, the form pass and forms that draw themselves.
#include "pde_write.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc_test_docs.h"
#include "pde_build.h"
#include "pde_colorspace.h"
#include "pde_font.h"
#include "pde_form.h"
#include "pde_image.h"
#include "pde_marked.h"
#include "pde_path.h"
#include "pde_resnames.h"
#include "pde_tostream.h"

namespace {

using pctest::A;
using pctest::PageCraftTest;

class PDEWrite : public PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    pd = PDDocCreate();
    doc = PDDocGetLymDoc(pd);
    resources = LymDictNew(doc, 0, 4);
    font = Dict({{"Type", N("Font")}, {"Subtype", N("Type1")}, {"BaseFont", N("Helvetica")}}, true);
    Put("Font", "F1", font);
    LymObj icc = Stream("", Dict({{"N", LymIntegerNew(doc, 0, 3)}}));
    LymObj space = LymArrayNew(doc, 1, 2);
    LymArrayInsertElem(space, 0, N("ICCBased"));
    LymArrayInsertElem(space, 1, icc);
    Put("ColorSpace", "CS1", space);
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
  LymObj Stream(const std::string &data, LymObj dict) {
    QSStream source = QSMemStreamOpen(data.data(), (QSInt32)data.size());
    LymObj s = LymStreamNew(doc, 1, source, -1, 0, dict, LymObjGetNull(), -1);
    QSStreamClose(source);
    return s;
  }
  LymObj FormDict() {
    LymObj box = LymArrayNew(doc, 0, 4);
    for (QSInt32 i = 0; i < 4; ++i) LymArrayInsertElem(box, i, LymIntegerNew(doc, 0, i < 2 ? 0 : 1));
    return Dict({{"Subtype", N("Form")}, {"BBox", box}});
  }
  // resources[category][name] := value, and the name registered for it.
  void Put(const char *category, const char *name, LymObj value) {
    LymObj d = LymDictGetValue(resources, A(category));
    if (LymObjGetType(d) != LymTypeDict) {
      LymDictPutValue(resources, A(category), LymDictNew(doc, 0, 2));
      d = LymDictGetValue(resources, A(category));
    }
    LymDictPutValue(d, A(name), value);
    PDEResCacheAddName(A(category), A(name), value);
  }
  PDEContent Read(const std::string &ops) {
    LymObj s = Stream(ops, LymDictNew(doc, 0, 0));
    PDEContent c = PDEContentCreateFromLymObj(&s, &resources);
    objects.push_back(c);
    return c;
  }
  std::string Bytes(LymObj stream) { return pctest::ReadAll(LymStreamOpenData(stream, 2)); }
  std::string ToStream(PDEContent c, QSUns32 flags = 0, LymObj *res = nullptr) {
    LymObj s = LymObjGetNull(), r = LymObjGetNull();
    const QSErrorCode code = Raised([&] { PDEContentToLymObj(c, flags, nullptr, 0, doc, nullptr, &s, &r); });
    EXPECT_EQ(code, 0u);
    if (code) return "raised";
    if (res) *res = r;
    return Bytes(s);
  }

  // The content written through an output that takes `limit` bytes and
  // then fewer than it is given.
  struct Limited {
    QSInt32 left;
    std::string got;
  };
  static QSInt32 LimitedProc(const void *data, QSInt32 count, void *cd) {
    Limited *l = static_cast<Limited *>(cd);
    const QSInt32 n = count < l->left ? count : l->left;
    l->got.append(static_cast<const char *>(data), (size_t)n);
    l->left -= n;
    return n;
  }
  QSErrorCode WriteLimited(PDEContent c, QSInt32 limit, std::string *got) {
    Limited l = {limit, ""};
    PDEWriteOut out = {LimitedProc, &l};
    PDEWriteContext ctx = {};
    ctx.current = ctx.top = c;
    ctx.doc = doc;
    const QSErrorCode code = Raised([&] {
      PDEWriteContextOpen(&ctx);
      PDEExtGState ext = nullptr;
      PDEContentBuildResources(c, 0, doc, &ext);
      ctx.defaultExtGState = ext;
      PDEWriteContentElems(&out, c, &ctx, false);
    });
    PDEWriteContextClose(&ctx);
    PDEContentFreeResourceNames(c);
    if (got) *got = l.got;
    return code;
  }

  PDDoc pd = nullptr;
  LymDoc doc = nullptr;
  LymObj resources{}, font{};
  std::vector<PDEObject> objects;
};

const std::string kImageData("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12);

TEST_F(PDEWrite, ContentsAreWrittenByteForByteAndEveryShortWriteRaises) {
  const std::string a100(100, 'a');
  const struct Case {
    const char *what;
    std::string ops, written;
  } cases[] = {
      {"empty content", "", ""},
      {"TJ in thousandths, no number for no gap", "BT /F1 10 Tf 100 700 Td [(AB) -250 (C)] TJ [(D)(E)] TJ ET",
       "BT\r/F1 1 Tf \r10 0 0 10 100 700 Tm\r[(AB)-250(C)(D)(E)]TJ\rET\r"},
      {"TL once, then T*", "BT /F1 10 Tf 12 TL 100 700 Td (A) Tj T* (B) Tj T* (C) Tj ET",
       "BT\r/F1 1 Tf \r10 0 0 10 100 700 Tm\r(A)Tj\r1.2 TL T*(B)Tj\rT*(C)Tj\rET\r"},
      {"clip inside q/Q, then closed", "q 0 0 100 100 re W n 10 10 50 50 re f Q 0 0 1 RG 5 5 m 6 6 l S",
       "q\r0 0 100 100 re\rW n\r10 10 50 50 re\rf\rQ \r0 0 1 RG\r5 5 m\r6 6 l\rS\r"},
      {"two clips in a row", "q 0 0 9 9 re W* n 1 1 2 2 re f Q q 0 0 8 8 re W n 1 1 2 2 re f Q",
       "q\r0 0 9 9 re\rW* n\r1 1 2 2 re\rf\rQ \rq\r0 0 8 8 re\rW n\r1 1 2 2 re\rf\rQ \r"},
      {"a baked path matrix", "2 0 0 2 100 100 cm 0 0 m 10 0 l 0 10 5 5 re f",
       "100 100 m\r120 100 l\r100 120 10 10 re\rf\r"},
      {"a rotated stroke is baked", "0 1 -1 0 0 0 cm 10 0 m 20 0 l S", "0 10 m\r0 20 l\rS\r"},
      {"a scaled stroke keeps its matrix", "2 0 0 2 0 0 cm 3 w [1 2] 0 d 0 0 m 10 0 l S",
       "3 w [1 2]0 d \rq 2 0 0 2 0 0 cm\r0 0 m\r10 0 l\rS\rQ\r"},
      {"stroked text under a scale: the width in text space",
       "2 0 0 2 0 0 cm 3 w BT /F1 10 Tf 1 Tr (A) Tj 0 Tr (B) Tj ET",
       "BT\r6 w \r/F1 1 Tf 1 Tr \r20 0 0 20 0 0 Tm\r(A)Tj\r0 Tr \r20 0 0 20 13.3398 0 Tm\r(B)Tj\rET\r"},
      {"the leading follows where the lines land as written",
       "BT /F1 1 Tf 1.100014 TL 72 720 Td (a) Tj T* (b) Tj T* (c) Tj T* (d) Tj T* (e) Tj ET",
       "BT\r/F1 1 Tf \r72 720 Td\r(a)Tj\r1.1 TL T*(b)Tj\rT*(c)Tj\rT*(d)Tj\r1.1001 TL T*(e)Tj\rET\r"},
      {"string continuation after column 71", "BT /F1 10 Tf (" + a100 + ") Tj ET",
       "BT\r/F1 1 Tf \r10 0 0 10 0 0 Tm\r(" + a100.substr(0, 72) + "\\\r" + a100.substr(72) + ")Tj\rET\r"},
      {"\\200 in text; marked content leaves the text open", "BT /F1 10 Tf <80> Tj /Span BMC EMC ET",
       "BT\r/F1 1 Tf \r10 0 0 10 0 0 Tm\r(\\200)Tj\r/Span BMC\rEMC\rET\r"},
      {"0.00004 as 0, 0.99996 as 1", "0.00004 -0.00004 m 0.99996 1.5 l S", "0 0 m\r1 1.5 l\rS\r"},
      {"a text matrix under a 0.1 scale composed from the numbers as written",
       "0.1 0 0 0.1 0 0 cm BT /F1 120 Tf 1 0 0 1 720 7000 Tm (x) Tj ET",
       "BT\r/F1 1 Tf \r12 0 0 12 72 700 Tm\r(x)Tj\rET\r"},
      {"a 0.1 scale undone by a 10 one, positions moved under both",
       "0.1 0 0 0.1 0 0 cm q 10 0 0 10 0 0 cm BT /F1 12 Tf 0.1 0 0 0.1 72 720 Tm 3 TL 0 0.3 Td (x) Tj T* (y) Tj "
       "ET Q",
       "BT\r/F1 1 Tf \r1.2 0 0 1.2 72 720.03 Tm\r(x)Tj\r0.25 TL T*(y)Tj\rET\r"},
      {"an inline image", "q 2 0 0 2 100 100 cm BI /W 2 /H 2 /BPC 8 /CS /RGB ID " + kImageData + "\nEI Q",
       "q 2 0 0 2 100 100 cm\rBI\r/W 2\r/H 2\r/BPC 8\r/CS /RGB\rID\n" + kImageData + "\rEI Q\r"},
      {"a path ends the text, the next text starts from identity",
       "BT /F1 10 Tf 100 700 Td (A) Tj ET 0 0 m 1 1 l S BT /F1 10 Tf 100 680 Td (B) Tj ET",
       "BT\r/F1 1 Tf \r10 0 0 10 100 700 Tm\r(A)Tj\rET\r0 0 m\r1 1 l\rS\rBT\r10 0 0 10 100 680 Tm\r(B)Tj\rET\r"},
      {"a marked sequence closes the clip and text it opened",
       "/Span BMC q 0 0 5 5 re W n 1 1 2 2 re f Q EMC /P BMC BT /F1 10 Tf (A) Tj ET EMC",
       "/Span BMC\rq\r0 0 5 5 re\rW n\r1 1 2 2 re\rf\rQ \rEMC\r/P BMC\rBT\r/F1 1 Tf \r10 0 0 10 0 0 "
       "Tm\r(A)Tj\rET\rEMC\r"},
      {"a colour in an ICCBased space", "/CS1 cs 0.1 0.2 0.3 sc 0 0 1 1 re f",
       "/CS1 cs 0.1 0.2 0.3 sc\r0 0 1 1 re\rf\r"},
      {"colour and line state written once", "1 0 0 rg 0 0 5 5 re f 0 0 5 5 re f 2 w 0 0 m 1 1 l S",
       "1 0 0 rg\r0 0 5 5 re\rf\r0 0 5 5 re\rf\r2 w \r0 0 m\r1 1 l\rS\r"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PDEContent content = Read(c.ops);
    EXPECT_EQ(ToStream(content), c.written);
    // Writing again gives the same bytes (a baked path stays baked).
    std::string again;
    EXPECT_EQ(WriteLimited(content, 1 << 20, &again), 0u);
    EXPECT_EQ(again, c.written);
    // Whatever write comes up short raises, image data included.
    for (QSInt32 limit = 0; limit < (QSInt32)c.written.size(); ++limit) {
      std::string got;
      ASSERT_EQ(WriteLimited(content, limit, &got), PDEErrShortWrite) << "limit " << limit;
      EXPECT_EQ(got, c.written.substr(0, (size_t)limit));
    }
  }
}

// Inline property lists are written as they are: no escapes but the
// string delimiters, CR and LF.
// Lines moved by a leading that four decimals do not hold: read back, every
// line stays where it was, the last of 60 as well as the first. Unscaled,
// the lines stay relative moves; scaled, a move that cannot land that near
// gives way to the text matrix.
TEST_F(PDEWrite, LineMovesDoNotAddUpTheirRounding) {
  const struct Case {
    const char *size, *leading;
    bool relative;
  } cases[] = {{"1", "1.100014", true}, {"12", "13.3333", false}, {"9.5", "10.5", false}, {"10", "11.00014", false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.size) + " Tf " + k.leading + " TL");
    std::string ops = std::string("BT /F1 ") + k.size + " Tf " + k.leading + " TL 72 720 Td (x) Tj";
    for (int i = 1; i < 60; ++i) ops += " T* (x) Tj";
    ops += " ET";
    const auto lines = [](PDEContent c) {
      std::vector<QSFixedMatrix> at;
      for (QSInt32 i = 0; i < PDEContentGetNumElems(c); ++i) {
        PDEElement e = PDEContentGetElem(c, i);
        if (PDEObjectGetType(e) != kPDEText) continue;
        for (QSInt32 r = 0; r < PDETextGetNumRuns(e); ++r) {
          QSFixedMatrix m;
          PDETextGetMatrix(e, kPDETextRun, r, &m);
          at.push_back(m);
        }
      }
      return at;
    };
    const std::vector<QSFixedMatrix> before = lines(Read(ops));
    const std::string written = ToStream(Read(ops));
    const std::vector<QSFixedMatrix> after = lines(Read(written));
    ASSERT_EQ(before.size(), 60u);
    ASSERT_EQ(after.size(), before.size()) << written;
    if (k.relative) {
      EXPECT_EQ(written.find("Tm"), std::string::npos) << written;
    }
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_NEAR(after[i].h / 65536.0, before[i].h / 65536.0, 0.0001) << "line " << i + 1;
      EXPECT_NEAR(after[i].v / 65536.0, before[i].v / 65536.0, 0.0001) << "line " << i + 1;
    }
    EXPECT_NEAR(after.back().v / 65536.0, 720 - 59 * std::stod(k.leading), 0.0001);
  }
}

TEST_F(PDEWrite, InlinePropertiesAreWrittenRaw) {
  const std::string text("\x80(\r)", 4);
  LymObj props = Dict(
      {{"ActualText", LymStringNew(doc, 0, text.data(), (QSInt32)text.size())}, {"MCID", LymIntegerNew(doc, 0, 3)}});
  PDEContent content = PDEContentCreate();
  objects.push_back(content);
  PDEPlace place = PDEPlaceCreate(A("Span"), &props, true);
  PDEContentAddElem(content, 0, place);
  PDERelease(place);
  const std::string written = ToStream(content);
  EXPECT_TRUE(written == "/Span<</ActualText (\x80\\(\\r\\))/MCID 3 >> DP\r" ||
              written == "/Span<</MCID 3 /ActualText (\x80\\(\\r\\))>> DP\r")
      << written;
}

// Marked content read from a stream is written back with its properties:
// an inline dictionary as it was, a named one as its name with the
// Properties resource.
TEST_F(PDEWrite, MarkedContentKeepsItsProperties) {
  LymObj named = Dict({{"MCID", LymIntegerNew(doc, 0, 7)}}, true);
  Put("Properties", "MC0", named);
  const struct {
    const char *what, *ops, *written;
    bool resource;
  } cases[] = {
      {"inline BDC", "/Span <</MCID 3>> BDC 0 0 1 1 re f EMC", "/Span<</MCID 3 >> BDC\r0 0 1 1 re\rf\rEMC\r", false},
      {"inline DP", "/Tag <</A /B>> DP", "/Tag<</A /B >> DP\r", false},
      {"named BDC and DP", "/Span /MC0 BDC EMC /Tag /MC0 DP", "/Span /MC0 BDC\rEMC\r/Tag/MC0 DP\r", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PDEContent content = Read(c.ops);
    LymObj r;
    EXPECT_EQ(ToStream(content, 0, &r), c.written);
    LymObj properties = LymDictGetValue(r, A("Properties"));
    const bool kept =
        LymObjGetType(properties) == LymTypeDict && LymObjEqual(LymDictGetValue(properties, A("MC0")), named);
    EXPECT_EQ(kept, c.resource);
  }
}

// Operators no other kind models are kept as their text under the CTM and
// clip they had, and the resources they name keep their names.
TEST_F(PDEWrite, OpaqueOperatorsAreWrittenBackWithTheirResources) {
  LymObj shading = Dict({{"ShadingType", LymIntegerNew(doc, 0, 2)}}, true);
  LymObj pattern = Dict({{"PatternType", LymIntegerNew(doc, 0, 1)}}, true);
  LymObj both = Dict({{"Type", N("ExtGState")}}, true);
  LymDictPutValue(resources, A("Shading"), Dict({{"Sh1", shading}, {"Two", both}}));
  LymDictPutValue(resources, A("Pattern"), Dict({{"P0", pattern}, {"Two", both}}));
  const struct {
    const char *what, *ops, *written;
    std::vector<std::string> kept;  // category/name pairs the Resources hold
  } cases[] = {
      {"sh under a CTM", "q 2 0 0 2 10 10 cm /Sh1 sh Q", "q 2 0 0 2 10 10 cm\r/Sh1 sh\rQ\r", {"Shading/Sh1"}},
      {"sh under a clip, no cm for the identity",
       "q 0 0 5 5 re W n /Sh1 sh Q",
       "q\r0 0 5 5 re\rW n\rq /Sh1 sh\rQ\rQ \r",
       {"Shading/Sh1"}},
      {"an unknown operator, its operands kept",
       "/P0 1 0.5 (a) <ff> zz",
       "q /P0 1 0.5 <61> <ff> zz\rQ\r",
       {"Pattern/P0"}},
      {"booleans and null are operands", "/P0 true false null zz", "q /P0 true false null zz\rQ\r", {"Pattern/P0"}},
      {"a name found in two categories is not taken", "/Two zz", "q /Two zz\rQ\r", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PDEContent content = Read(c.ops);
    LymObj r;
    EXPECT_EQ(ToStream(content, 0, &r), c.written);
    std::vector<std::string> kept;
    for (const char *category : {"Shading", "Pattern"}) {
      LymObj d = LymDictGetValue(r, A(category));
      if (LymObjGetType(d) != LymTypeDict) continue;
      for (const char *name : {"Sh1", "P0", "Two"})
        if (LymDictHasKey(d, A(name))) kept.push_back(std::string(category) + "/" + name);
    }
    EXPECT_EQ(kept, c.kept);
    // A copy writes the same.
    PDEContent copy = PDEContentCreate();
    objects.push_back(copy);
    for (QSInt32 i = 0; i < PDEContentGetNumElems(content); ++i) {
      PDEElement e = PDEElementCopy(PDEContentGetElem(content, i), 2);
      PDEContentAddElem(copy, i, e);
      PDERelease(e);
    }
    EXPECT_EQ(ToStream(copy), c.written);
  }
  // A new resource never takes a name an opaque operator keeps.
  LymObj gs = Dict({{"Type", N("ExtGState")}}, true);
  LymDictPutValue(resources, A("ExtGState"), Dict({{"Sh1", gs}}));
  PDEResCacheAddName(A("ExtGState"), A("Sh1"), gs);
  PDEContent content = Read("/Sh1 sh /Sh1 gs 0 0 1 1 re f");
  LymObj r;
  const std::string written = ToStream(content, 0, &r);
  EXPECT_EQ(written.find("/Sh1 gs"), std::string::npos) << written;
  EXPECT_TRUE(LymObjEqual(LymDictGetValue(LymDictGetValue(r, A("Shading")), A("Sh1")), shading));
  // Written into another document, the shading goes with it.
  PDDoc other = PDDocCreate();
  LymDoc otherDoc = PDDocGetLymDoc(other);
  PDEContent sh = Read("/Sh1 sh");
  LymObj s2 = LymObjGetNull();
  EXPECT_EQ(Raised([&] { PDEContentToLymObj(sh, 0, nullptr, 0, otherDoc, nullptr, &s2, &r); }), 0u);
  LymObj moved = LymDictGetValue(LymDictGetValue(r, A("Shading")), A("Sh1"));
  EXPECT_EQ(LymObjGetDoc(moved), otherDoc);
  EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(moved, A("ShadingType"))), 2);
  PDEResCacheDrop(otherDoc);
  PDDocClose(other);
}

// An image built with encoded data names its filters inline.
TEST_F(PDEWrite, EncodedInlineDataNameTheirFilters) {
  PDEImageAttrs attrs = {0, 2, 1, 8, {}};
  const QSFixedMatrix m = {10 << 16, 0, 0, 5 << 16, 0, 0};
  PDEFilterArray filters = {1, {{LymObjGetNull(), LymObjGetNull(), A("ASCIIHexDecode")}}};
  PDEColorSpace gray = PDEColorSpaceCreateFromName(A("DeviceGray"));
  objects.push_back(gray);
  const std::string data = "0a0b>";
  PDEImage image = PDEImageCreate(&attrs, sizeof attrs, &m, kPDEImageEncodedData, gray, nullptr, &filters, nullptr,
                                  data.data(), (QSInt32)data.size());
  PDEContent content = PDEContentCreate();
  objects.push_back(content);
  PDEContentAddElem(content, 0, image);
  PDERelease(image);
  EXPECT_EQ(ToStream(content),
            "q 10 0 0 5 0 0 cm\rBI\r/W 2\r/H 1\r/BPC 8\r/CS /G\r/F /ASCIIHexDecode\rID\n0a0b>\rEI Q\r");
}

// A resource the name table has no name for is refused, never written as
// a bare "/".
TEST_F(PDEWrite, AResourceWithoutANameRaises) {
  PDEContent content = Read("BT /F1 10 Tf (A) Tj ET");
  PDEWriteOut out = {PDEWriteBufferProc, nullptr};
  PDEWriteBuffer buffer = {0, 0, nullptr};
  out.clientData = &buffer;
  PDEWriteContext ctx = {};
  ctx.current = ctx.top = content;
  ctx.doc = doc;
  PDEWriteContextOpen(&ctx);
  // No names built: the font has none.
  EXPECT_EQ(Raised([&] { PDEWriteContentElems(&out, content, &ctx, false); }), PDEErrBadParm);
  PDEWriteContextClose(&ctx);
  PDEMemFree(buffer.data);
}

// cs with a family name the Resources do not hold makes a space of that
// name without object: it is written back by that name, as it was read
// (it raised, for want of a resource name), and reads back the same.
TEST_F(PDEWrite, ASpaceOfAFamilyNameAloneIsWrittenByItsName) {
  const struct {
    const char *ops, *written;
  } cases[] = {
      {"/CalGray cs 0 0 1 1 re f", "/CalGray cs 0 sc\r0 0 1 1 re\rf\r"},
      {"/Lab CS 0 0 1 1 re S", "/Lab CS 0 0 0 SC\r0 0 1 1 re\rS\r"},
      {"/Pattern cs 0 0 1 1 re f", "/Pattern cs \r0 0 1 1 re\rf\r"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ops);
    const std::string written = ToStream(Read(c.ops));
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(ToStream(Read(written)), written);
  }
}

// A form reports only itself as a resource: the fonts of a text clip
// it is drawn under must be named too, or the clip cannot be written.
TEST_F(PDEWrite, AFormUnderATextClipIsWrittenWithTheClipsFont) {
  Put("XObject", "Fm1", Stream("0 0 1 1 re f", FormDict()));
  for (const char *ops : {"BT /F1 2 Tf 7 Tr (d) Tj ET /Fm1 Do", "BT /F1 2 Tf 7 Tr (d) Tj ET q /Fm1 Do Q"}) {
    SCOPED_TRACE(ops);
    LymObj res = LymObjGetNull();
    const std::string written = ToStream(Read(ops), 0, &res);
    EXPECT_NE(written.find("/F1 1 Tf"), std::string::npos) << written;
    EXPECT_NE(written.find("/Fm1 Do"), std::string::npos) << written;
    EXPECT_EQ(LymObjGetType(LymDictGetValue(LymDictGetValue(res, A("Font")), A("F1"))), LymTypeDict);
    EXPECT_EQ(ToStream(Read(written)), written);
  }
}

TEST_F(PDEWrite, GlyphHeadersAndFormDictionariesByFlags) {
  LymObj s, r;
  PDEContent glyph = Read("0 0 m 1 1 l S");
  PDEContentAttrs attrs = {};
  attrs.flags = kPDEContentCacheDevice;
  const QSFixed d1[6] = {500 << 16, 0, 10 << 16, 20 << 16, 400 << 16, 600 << 16};
  std::copy(d1, d1 + 6, attrs.cacheDevice);
  PDEContentToLymObj(glyph, kPDEContentToCharProc, &attrs, sizeof attrs, doc, nullptr, &s, &r);
  EXPECT_EQ(Bytes(s), "500 0 10 20 400 600 d1\r0 0 m\r1 1 l\rS\r");
  attrs.flags = kPDEContentCharWidth;
  PDEContentToLymObj(glyph, kPDEContentToCharProc, &attrs, sizeof attrs, doc, nullptr, &s, &r);
  EXPECT_EQ(Bytes(s), "500 0 d0\r0 0 m\r1 1 l\rS\r");

  // A form: exactly these keys; a record without a form matrix gets the
  // identity written into it.
  PDEContent empty = Read("");
  attrs = {};
  attrs.formMatrix = {5 << 16, 0, 0, 5 << 16, 1 << 16, 2 << 16};
  const QSFixed box[4] = {0, 100 << 16, 50 << 16, -(10 << 16)};  // x min, x max, y max, y min
  std::copy(box, box + 4, attrs.formBBox);
  attrs.formXUID = LymObjGetNull();
  PDEContentToLymObj(empty, kPDEContentToForm, &attrs, sizeof attrs, doc, nullptr, &s, &r);
  EXPECT_EQ(Bytes(s), "");
  EXPECT_TRUE(PDEMatrixIsIdentity(&attrs.formMatrix));
  LymObj dict = LymStreamGetDict(s);
  std::vector<std::string> keys;
  LymObjEnum(
      dict,
      [](LymObj k, LymObj, void *cd) -> QSBool {
        static_cast<std::vector<std::string> *>(cd)->push_back(QSAtomGetString(LymNameGetAtom(k)));
        return true;
      },
      &keys);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::remove(keys.begin(), keys.end(), "Length"), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"BBox", "FormType", "Matrix", "Name", "Subtype", "Type"}));
  LymObj bbox = LymDictGetValue(dict, A("BBox"));
  QSFixed written[4];
  LymArrayGetFixedValues(bbox, written, 4);
  EXPECT_EQ(std::vector<QSFixed>(written, written + 4), (std::vector<QSFixed>{0, -(10 << 16), 100 << 16, 50 << 16}));
  // An empty content: an empty stream and no ProcSet.
  EXPECT_FALSE(LymDictHasKey(r, A("ProcSet")));
}

// One filter is named, two are an array of names.
TEST_F(PDEWrite, FiltersAreNamedInTheStreamDictionary) {
  PDEContent content = Read("0 0 m 1 1 l S");
  const struct {
    QSInt32 count;
    std::string filter;
  } cases[] = {{1, "/FlateDecode"}, {2, "[/ASCIIHexDecode /FlateDecode]"}};
  for (const auto &c : cases) {
    std::vector<char> block(PDEFilterArraySize(2));
    PDEFilterArray *filters = reinterpret_cast<PDEFilterArray *>(block.data());
    filters->numFilters = c.count;
    const char *names[] = {c.count == 1 ? "FlateDecode" : "ASCIIHexDecode", "FlateDecode"};
    for (QSInt32 i = 0; i < c.count; ++i) filters->spec[i] = {LymObjGetNull(), LymObjGetNull(), A(names[i])};
    LymObj s, r;
    PDEContentToLymObj(content, 0, nullptr, 0, doc, filters, &s, &r);
    LymObj f = LymDictGetValue(LymStreamGetDict(s), A("Filter"));
    std::string shown;
    if (LymObjGetType(f) == LymTypeName) shown = std::string("/") + QSAtomGetString(LymNameGetAtom(f));
    if (LymObjGetType(f) == LymTypeArray) {
      shown = "[";
      for (QSInt32 i = 0; i < LymArrayGetLength(f); ++i)
        shown += std::string(i ? " /" : "/") + QSAtomGetString(LymNameGetAtom(LymArrayGetElem(f, i)));
      shown += "]";
    }
    EXPECT_EQ(shown, c.filter);
  }
}

TEST_F(PDEWrite, FlagDefaultSpacesNamesCalRGBAndWritesItsColoursWithRg) {
  LymObj wp = LymArrayNew(doc, 0, 3);
  for (QSInt32 i = 0; i < 3; ++i) LymArrayInsertElem(wp, i, LymIntegerNew(doc, 0, 1));
  LymObj cal = LymArrayNew(doc, 1, 2);
  LymArrayInsertElem(cal, 0, N("CalRGB"));
  LymArrayInsertElem(cal, 1, Dict({{"WhitePoint", wp}}));
  // The space is given to the path by hand: a space read from a content
  // has the name the content gives it.
  PDEContent content = Read("0.5 0.25 1 rg 0 0 5 5 re f");
  PDEElement path = PDEContentGetElem(content, 0);
  PDEGraphicState gs;
  PDEElementGetGState(path, &gs, sizeof gs);
  PDEColorSpace space = PDEColorSpaceCreateFromLymObj(&cal);
  gs.fillColor.space = space;
  PDEElementSetGState(path, &gs, sizeof gs);
  PDERelease(space);
  LymObj r;
  EXPECT_EQ(ToStream(content, kPDEContentDefaultSpaces, &r), "0.5 0.25 1 rg\r0 0 5 5 re\rf\r");
  EXPECT_TRUE(LymObjEqual(LymDictGetValue(LymDictGetValue(r, A("ColorSpace")), A("DefaultRGB")), cal));
  // Without the flag the space is set by its name.
  const std::string plain = ToStream(content, 0, &r);
  EXPECT_NE(plain.find(" cs 0.5 0.25 1 sc\r"), std::string::npos) << plain;
  EXPECT_FALSE(LymDictHasKey(LymDictGetValue(r, A("ColorSpace")), A("DefaultRGB")));
}

TEST_F(PDEWrite, AFormDrawnTwiceIsWrittenOnceAndNoResolveLeavesItAlone) {
  LymObj form = Stream("0 0 1 1 re f", FormDict());
  Put("XObject", "Fm1", form);
  PDEContent content = Read("/Fm1 Do 1 0 0 1 5 5 cm /Fm1 Do");
  ASSERT_EQ(PDEContentGetNumElems(content), 2);
  LymObj r;
  EXPECT_EQ(ToStream(content, kPDEContentDoNotResolveForms, &r),
            "q 1 0 0 1 0 0 cm\r/Fm1 Do\rQ\rq 1 0 0 1 5 5 cm\r/Fm1 Do\rQ\r");
  LymObj first, second;
  PDEFormGetLymObj(PDEContentGetElem(content, 0), &first);
  EXPECT_TRUE(LymObjEqual(first, form));
  // A form draws with the colour it was drawn under.
  PDEContent red = Read("1 0 0 rg 0 0 1 1 re f /Fm1 Do");
  PDEGraphicState gs;
  PDEDefaultGState(&gs, sizeof gs);
  PDEElementSetGState(PDEContentGetElem(red, 1), &gs, sizeof gs);
  PDERelease(gs.fillColor.space);
  EXPECT_EQ(ToStream(red, kPDEContentDoNotResolveForms),
            "1 0 0 rg\r0 0 1 1 re\rf\r0 g\rq 1 0 0 1 0 0 cm\r/Fm1 Do\rQ\r");

  const std::string written = ToStream(content, 0, &r);
  PDEFormGetLymObj(PDEContentGetElem(content, 0), &first);
  PDEFormGetLymObj(PDEContentGetElem(content, 1), &second);
  EXPECT_FALSE(LymObjEqual(first, form));
  EXPECT_TRUE(LymObjEqual(first, second));
  EXPECT_EQ(Bytes(first), "0 0 1 1 re\rf\r");
  EXPECT_EQ(LymNameGetAtom(LymDictGetValue(LymStreamGetDict(first), A("Subtype"))), A("Form"));
  // Both draw under the one name the Resources give the new stream.
  LymObj xobjects = LymDictGetValue(r, A("XObject"));
  QSInt32 count = 0;
  LymObjEnum(
      xobjects,
      [](LymObj, LymObj, void *cd) -> QSBool {
        ++*static_cast<QSInt32 *>(cd);
        return true;
      },
      &count);
  EXPECT_EQ(count, 1);
  const size_t at = written.find(" Do\r");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(written.find(" Do\r", at + 1), std::string::npos);
}

// A form read from a page and written again keeps the page's name for it.
TEST_F(PDEWrite, AFormKeepsItsNameWhenWrittenBack) {
  LymObj form = Stream("0 0 1 1 re f", FormDict());
  LymDictPutValue(resources, A("XObject"), Dict({{"Fx7", form}}));  // as a page gives it: no name known yet
  PDEContent content = Read("/Fx7 Do");
  LymObj r;
  EXPECT_EQ(ToStream(content, 0, &r), "q 1 0 0 1 0 0 cm\r/Fx7 Do\rQ\r");
  LymObj written;
  PDEFormGetLymObj(PDEContentGetElem(content, 0), &written);
  EXPECT_FALSE(LymObjEqual(written, form));
  EXPECT_TRUE(LymObjEqual(LymDictGetValue(LymDictGetValue(r, A("XObject")), A("Fx7")), written));
}

// A form drawn under an ExtGState is written under it; the ExtGState a
// form's own content names keeps its name in the new form's resources.
TEST_F(PDEWrite, AFormKeepsItsExtGStateAndItsResourcesTheirNames) {
  LymObj half = Dict({{"ca", LymFixedNew(doc, 0, 0x8000)}});
  LymDictPutValue(resources, A("ExtGState"), Dict({{"a1", half}}));
  LymObj inner = Dict({{"CA", LymIntegerNew(doc, 0, 1)}});
  LymObj dict = FormDict();
  LymDictPutValue(dict, A("Resources"), Dict({{"ExtGState", Dict({{"a0", inner}})}}));
  LymObj form = Stream("/a0 gs 0 0 1 1 re f", dict);
  LymDictPutValue(resources, A("XObject"), Dict({{"x10", form}}));
  PDEContent content = Read("/a1 gs /x10 Do");
  LymObj r;
  const std::string written = ToStream(content, 0, &r);
  EXPECT_NE(written.find("/a1 gs"), std::string::npos) << written;
  LymObj made;
  PDEFormGetLymObj(PDEContentGetElem(content, 0), &made);
  EXPECT_EQ(Bytes(made), "/a0 gs 0 0 1 1 re\rf\r");
  LymObj states = LymDictGetValue(LymDictGetValue(LymStreamGetDict(made), A("Resources")), A("ExtGState"));
  ASSERT_EQ(LymObjGetType(states), LymTypeDict);
  EXPECT_TRUE(LymDictHasKey(states, A("a0")));
}

// A form that draws itself, directly or through another form, fails
// cleanly instead of writing forever.
TEST_F(PDEWrite, AFormThatDrawsItselfFails) {
  const struct {
    const char *what;
    bool throughAnother;
  } cases[] = {{"directly", false}, {"through another", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    LymObj a = Stream("/Fa Do", FormDict());
    LymObj b = Stream("/Fa Do", FormDict());
    LymObj xobjects = Dict({{"Fa", a}, {"Fb", b}});
    LymObj res = Dict({{"XObject", xobjects}}, true);
    LymDictPutValue(LymStreamGetDict(a), A("Resources"), res);
    LymDictPutValue(LymStreamGetDict(b), A("Resources"), res);
    if (c.throughAnother) {
      QSStream src = QSMemStreamOpen("/Fb Do", 6);
      LymStreamSetData(a, src, -1, 0, LymStreamGetDict(a), LymObjGetNull(), -1);
      QSStreamClose(src);
    }
    Put("XObject", "Fa", a);
    PDEContent content = Read("/Fa Do");
    LymObj s, r;
    EXPECT_EQ(Raised([&] { PDEContentToLymObj(content, 0, nullptr, 0, doc, nullptr, &s, &r); }), PDEErrBadParm);
  }
}

// The runs of every text element of a content, with their matrices.
std::vector<QSFixedMatrix> RunMatrices(PDEContent c) {
  std::vector<QSFixedMatrix> at;
  for (QSInt32 i = 0; i < PDEContentGetNumElems(c); ++i) {
    PDEElement e = PDEContentGetElem(c, i);
    if (PDEObjectGetType(e) != kPDEText) continue;
    for (QSInt32 r = 0; r < PDETextGetNumRuns(e); ++r) {
      QSFixedMatrix m;
      PDETextGetMatrix(e, kPDETextRun, r, &m);
      at.push_back(m);
    }
  }
  return at;
}

// Pieces of text on one line far apart for their size (a running head
// set small): a gap a TJ number cannot hold starts a new position, and
// read back every piece stays where it was.
TEST_F(PDEWrite, AGapATJNumberCannotHoldStartsANewPosition) {
  const struct {
    const char *what, *ops;
  } cases[] = {
      {"far right", "BT /F1 5 Tf 10 700 Td (Left) Tj 400 0 Td (Right) Tj ET"},
      {"far left", "BT /F1 5 Tf 500 700 Td (Right) Tj -450 0 Td (Left) Tj ET"},
      {"three pieces, one gap too wide", "BT /F1 9 Tf 72 750 Td (A) Tj 20 0 Td (B) Tj 380 0 Td (7) Tj ET"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<QSFixedMatrix> before = RunMatrices(Read(c.ops));
    const std::string written = ToStream(Read(c.ops));
    const std::vector<QSFixedMatrix> after = RunMatrices(Read(written));
    ASSERT_EQ(after.size(), before.size()) << written;
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_NEAR(after[i].h / 65536.0, before[i].h / 65536.0, 0.001) << "run " << i + 1 << "\n" << written;
      EXPECT_NEAR(after[i].v / 65536.0, before[i].v / 65536.0, 0.001) << "run " << i + 1;
    }
    EXPECT_EQ(written.find("32768"), std::string::npos) << written;
  }
}

// A rectangle under a scale whose far corner passes 32767 in its own
// units is written where it is, and one whose page-space size 16.16
// cannot hold is refused, not cut.
TEST_F(PDEWrite, ARectanglePast32767UnderAScaleIsWrittenWhereItIs) {
  const QSFixed big[] = {kPDERect, 30000 << 16, 30000 << 16, 20000 << 16, 20000 << 16};
  PDEContent content = PDEContentCreate();
  objects.push_back(content);
  PDEPath path = PDEPathCreate();
  PDEPathSetData(path, big, sizeof big);
  PDEPathSetPaintOp(path, kPDEFill);
  const QSFixedMatrix half = {0x8000, 0, 0, 0x8000, 0, 0};
  PDEElementSetMatrix(path, &half);
  PDEContentAddElem(content, 0, path);
  PDERelease(path);
  EXPECT_EQ(ToStream(content), "15000 15000 10000 10000 re\rf\r");

  PDEContent wide = PDEContentCreate();
  objects.push_back(wide);
  PDEPath far = PDEPathCreate();
  PDEPathSetData(far, big, sizeof big);
  PDEPathSetPaintOp(far, kPDEFill);
  const QSFixedMatrix twice = {0x20000, 0, 0, 0x20000, 0, 0};
  PDEElementSetMatrix(far, &twice);
  PDEContentAddElem(wide, 0, far);
  PDERelease(far);
  LymObj s, r;
  EXPECT_EQ(Raised([&] { PDEContentToLymObj(wide, 0, nullptr, 0, doc, nullptr, &s, &r); }), PDEErrLimit);
}

// A form or image is placed with the matrix the element holds, each number
// with as many decimals as bring its 16.16 value back: four would move a
// chart drawn at a scale of 0.48326 by a pixel.
TEST_F(PDEWrite, AFormsMatrixKeepsTheDecimalsItHolds) {
  Put("XObject", "Fm1", Stream("0 0 1 1 re f", FormDict()));
  EXPECT_EQ(ToStream(Read("q 0.48326 0 0 0.48326 10.5 -141.732 cm /Fm1 Do Q")),
            "q 0.48326 0 0 0.48326 10.5 -141.732 cm\r/Fm1 Do\rQ\r");
  EXPECT_EQ(ToStream(Read("q 0.1 0 0 2 0 0 cm /Fm1 Do Q")), "q 0.1 0 0 2 0 0 cm\r/Fm1 Do\rQ\r");
}

// A rectangle under a turning or slanting CTM is no upright rectangle on
// the page: it is written as its four sides there, not as the box of two
// corners.
TEST_F(PDEWrite, ATurnedRectangleIsWrittenAsItsFourSides) {
  const std::string written =
      ToStream(Read("q 0 1 -1 0 200 100 cm 0 0 100 50 re f Q q 1 0 0.5 1 0 0 cm 0 0 10 5 re f Q"));
  EXPECT_EQ(written, "200 100 m\r200 200 l\r150 200 l\r150 100 l\rh\rf\r0 0 m\r10 0 l\r12.5 5 l\r2.5 5 l\rh\rf\r");
}

// Paths in tiny units (an office chart's 0.0000787 scale, coordinates in
// the millions) that 16.16 cannot hold come back drawing where they were:
// fills and clips in page space, strokes as written under their CTM.
TEST_F(PDEWrite, PathsTheElementsCannotHoldAreKeptAsWritten) {
  const char *chart = "q 0.0000787 0 0 -0.0000787 20 780 cm ";
  const struct {
    std::string what, ops;
    const char *kept;  // written as it was read, when not null
  } cases[] = {
      {"a filled bar", std::string(chart) + "254000 1270000 635000 2540000 re f Q", nullptr},
      {"a grid line", std::string(chart) + "12700 w 0 1270000 m 6350000 1270000 l S Q",
       "0.0000787 0 0 -0.0000787 20 780 cm 0 1270000 m 6350000 1270000 l S"},
      {"a clip", std::string(chart) + "0 0 6350000 6350000 re W n 0 0 1 rg 100 100 m 200 100 l 200 200 l f Q", nullptr},
      {"a turned rectangle", "q 0.25 0.4330127 -0.4330127 0.25 300 100 cm 0 0 40000 20000 re f Q", nullptr},
      {"a rectangle too large for the page too", "q 0.5 0.8660254 -0.8660254 0.5 300 100 cm 0 0 40000 20000 re f Q",
       "0.5 0.8660254 -0.8660254 0.5 300 100 cm 0 0 40000 20000 re f"},
      {"a line past 32 bits", "q 0.000001 0 0 0.000001 0 0 cm 0 0 m 3000000000.0 3000000000.0 l S Q",
       "0.000001 0 0 0.000001 0 0 cm 0 0 m 3000000000.0 3000000000.0 l S"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string written = ToStream(Read(c.ops));
    EXPECT_EQ(written.find("32767"), std::string::npos) << written;
    if (c.kept) {
      EXPECT_NE(written.find(c.kept), std::string::npos) << written;
    } else {
      EXPECT_EQ(written.find(" cm"), std::string::npos) << written;
    }
    // Read back, it stays as it was: a second write writes the same.
    EXPECT_EQ(ToStream(Read(written)), written);
  }
}

// A stroke under a 0.1 scale that clips too is painted as it would be
// without the clip, an element under its CTM; the clip goes into page
// space. It was kept as written for its clip's sake, and written back
// without the clip (nothing drew under it) read back as a path.
TEST_F(PDEWrite, AStrokeUnderAScaleThatClipsTooIsPaintedAsWithoutTheClip) {
  const struct {
    const char *what, *ops, *written;
  } cases[] = {
      {"a fill and stroke", "0.1 0 0 0.1 0 0 cm 1000 3000 2000 1000 re W B",
       "q 0.1 0 0 0.1 0 0 cm\r1000 3000 2000 1000 re\rB\rQ\r"},
      {"a stroke with a fill under its clip",
       "q 0.1 0 0 0.1 0 0 cm 1000 3000 2000 1000 re W* S 0 0 1 rg 0 0 5000 5000 re f Q",
       "q 0.1 0 0 0.1 0 0 cm\r1000 3000 2000 1000 re\rS\rQ\r"
       "q\r100 300 200 100 re\rW* n\r0 0 1 rg\r0 0 500 500 re\rf\rQ \r"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PDEContent read = Read(c.ops);
    ASSERT_GE(PDEContentGetNumElems(read), 1);
    EXPECT_EQ(PDEObjectGetType(PDEContentGetElem(read, 0)), kPDEPath);
    const std::string written = ToStream(read);
    EXPECT_EQ(written, c.written);
    PDEContent again = Read(written);
    ASSERT_EQ(PDEContentGetNumElems(again), PDEContentGetNumElems(read));
    for (QSInt32 i = 0; i < PDEContentGetNumElems(read); ++i)
      EXPECT_EQ(PDEObjectGetType(PDEContentGetElem(again, i)), PDEObjectGetType(PDEContentGetElem(read, i))) << i;
    EXPECT_EQ(ToStream(again), written);
  }
}

// An empty string shown before other text writes nothing, and takes
// nothing with it: the text after it, in the same line, the same array or
// the clip, is written as it was read.
TEST_F(PDEWrite, TextAfterAnEmptyStringIsWritten) {
  const struct {
    const char *what, *ops, *written;
  } cases[] = {
      {"Tj", "BT /F1 12 Tf () Tj (b) Tj ET", "BT\r/F1 1 Tf \r12 0 0 12 0 0 Tm\r(b)Tj\rET\r"},
      {"TJ", "BT /F1 12 Tf [() -500 (c) (d)] TJ ET", "BT\r/F1 1 Tf \r12 0 0 12 6 0 Tm\r[(c)(d)]TJ\rET\r"},
      {"between", "BT /F1 12 Tf [(a) () (b)] TJ ET", "BT\r/F1 1 Tf \r12 0 0 12 0 0 Tm\r[(a)(b)]TJ\rET\r"},
      {"clip", "BT /F1 12 Tf 7 Tr () Tj (b) Tj ET 0 0 100 100 re f",
       "q\rBT\r/F1 1 Tf 7 Tr \r12 0 0 12 0 0 Tm\r(b)Tj\rET\r0 0 100 100 re\rf\rQ \r"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string written = ToStream(Read(c.ops));
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(ToStream(Read(written)), written);
  }
}

// A text run without a graphics state (as PDETextAdd makes it from a null
// state) counts as having no ExtGState, beside a path that has one.
TEST_F(PDEWrite, ARunWithoutAGraphicsStateIsWritten) {
  LymObj half = Dict({{"ca", LymFixedNew(doc, 0, 0x8000)}});
  LymDictPutValue(resources, A("ExtGState"), Dict({{"a1", half}}));
  PDEContent content = Read("/a1 gs 0 0 10 10 re f");
  PDEText text = PDETextCreate();
  PDEFont f = PDEFontCreateFromLymObj(&font);
  const QSFixedMatrix at = {12 << 16, 0, 0, 12 << 16, 72 << 16, 700 << 16};
  PDETextAdd(text, kPDETextRun, 0, reinterpret_cast<const unsigned char *>("Hi"), 2, f, nullptr, 0, nullptr, 0, &at,
             nullptr);
  PDERelease(f);
  PDEContentAddElem(content, 0x7FFFFFFE, text);
  PDERelease(text);
  const std::string written = ToStream(content);
  EXPECT_NE(written.find("(Hi)Tj"), std::string::npos) << written;
}

// The procedure that writes an inline dictionary's pairs crosses into the
// host as a callable made once and kept, not once per write.
struct CountCallables {
  static void *QSCALL Make(QSExtension extension, void *procedure) {
    ++made;
    return real(extension, procedure);
  }
  static inline int made = 0;
  static inline QSCoreExtCreateCallbackProc real = nullptr;
};

TEST_F(PDEWrite, TheInlineDictionaryProcedureIsMadeCallableOnce) {
  using Count = CountCallables;
  PDEContent plain = Read("/Span BMC 0 0 1 1 re f EMC");
  PDEContent withDict = Read("/Span <</MCID 3>> BDC 0 0 1 1 re f EMC");
  HFT was = QSPlugInCore;
  std::vector<HFTEntry> copy(was, was + QSCoreSlotCount + 1);
  Count::real = reinterpret_cast<QSCoreExtCreateCallbackProc>(was[QSCoreExtCreateCallbackSel]);
  copy[QSCoreExtCreateCallbackSel] = reinterpret_cast<HFTEntry>(&Count::Make);
  QSPlugInCore = copy.data();
  Count::made = 0;
  ToStream(plain);
  const int baseline = Count::made;
  Count::made = 0;
  ToStream(withDict);
  const int first = Count::made;
  Count::made = 0;
  ToStream(withDict);
  const int second = Count::made;
  QSPlugInCore = was;
  EXPECT_EQ(first, baseline + 1);
  EXPECT_EQ(second, baseline);
}

}  // namespace
