// Colour spaces, patterns and ExtGStates: the shared device spaces, one
// object per object-layer value, the Indexed queries and their errors, the
// served slots, and the resources of a page a real producer wrote, copied
// into a new document that outside tools then read.
#include "pde_colorspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lym_doc.h"
#include "pagecraft.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pde_copy.h"
#include "pde_rescache.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_hft.h"
#include "qs_plugin_host.h"
#include "qs_stream_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "pc_test_docs.h"

namespace {

using pctest::A;
std::string S(QSAtom atom) { return QSAtomGetString(atom); }

// Runs the tests against the plug-in loaded into a test host, with one new document to build
// values in. The small makers below produce direct objects, except for Stream, so that whole
// colour-space arrays can be written inline in the tables.
class PDEColorSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Start({{"pagecraft32.qpi", PageCraftPlugInMain}}));
    ASSERT_TRUE(host.failures.empty());
    // Counted after the plug-in has started, so objects that starting it may have left alive are
    // not taken for leaks.
    live = PDEObjectCountLive();
    doc = LymDocNew(0);
  }
  void TearDown() override {
    // Checked before the document's cache is closed and the host stopped, so a test's own releases
    // have to bring the count back without help from the teardown.
    EXPECT_EQ(PDEObjectCountLive(), live) << "objects left alive";
    PDEResCacheCloseDoc(doc);
    host.Stop();
    // The kernel's tests stand in kinds of their own.
    PDEObjectResetKinds();
  }

  // A direct array of doc: names written as "/Name", integers, strings
  // written as "<bytes>" (taken literally), and objects given.
  LymObj Array(const std::vector<LymObj> &elements) {
    LymObj a = LymArrayNew(doc, 0, (QSInt32)elements.size());
    for (size_t i = 0; i < elements.size(); ++i) LymArrayPutElem(a, (QSInt32)i, elements[i]);
    return a;
  }
  LymObj N(const char *name) { return LymNameNew(doc, 0, A(name)); }
  LymObj I(QSInt32 value) { return LymIntegerNew(doc, 0, value); }
  LymObj Str(const std::string &bytes) { return LymStringNew(doc, 0, bytes.data(), (QSInt32)bytes.size()); }
  // A PDF stream has to be an indirect object, hence the 1 where the other makers pass 0. The
  // source handle is closed at once, and the stream is still readable later, when the lookup
  // queries ask for its data.
  LymObj Stream(const std::string &data) {
    QSStream source = QSMemStreamOpen(data.data(), (QSInt32)data.size());
    LymObj s = LymStreamNew(doc, 1, source, -1, 1, LymDictNew(doc, 0, 1), LymObjGetNull(), -1);
    QSStreamClose(source);
    return s;
  }

  qstest::PlugInHost host;
  QSInt32 live = 0;
  LymDoc doc = nullptr;
};

TEST_F(PDEColorSpaceTest, DeviceNamesShareOneObjectWhileItLives) {
  PDEColorSpace rgb = PDEColorSpaceCreateFromName(A("DeviceRGB"));
  EXPECT_EQ(rgb->refCount, 1u);
  // The abbreviation RGB finds the same object as DeviceRGB. The other names must leave the count
  // of rgb alone, which shows that sharing goes by the resolved name and not merely by being a
  // device space.
  const struct {
    const char *name;
    bool shared;
  } cases[] = {{"DeviceRGB", true}, {"RGB", true}, {"DeviceGray", false}, {"Pattern", false}, {"CalRGB", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Taken inside the loop so each case is judged by its own change: a shared name adds one
    // reference, and the release at the end of the pass takes it back.
    const QSUns32 before = rgb->refCount;
    PDEColorSpace cs = PDEColorSpaceCreateFromName(A(c.name));
    EXPECT_EQ(cs == rgb, c.shared);
    EXPECT_EQ(rgb->refCount, before + (c.shared ? 1 : 0));
    PDERelease(cs);
  }
  // Pattern, like every other family, makes a new object every time.
  PDEColorSpace p1 = PDEColorSpaceCreateFromName(A("Pattern")), p2 = PDEColorSpaceCreateFromName(A("Pattern"));
  EXPECT_NE(p1, p2);
  PDERelease(p1);
  PDERelease(p2);
  PDERelease(rgb);

  // A name object takes the same path; after the last release a new one.
  PDEColorSpace gray = PDEColorSpaceCreateFromName(A("G"));
  LymObj name = N("DeviceGray");
  PDEColorSpace again = PDEColorSpaceCreateFromLymObj(&name);
  EXPECT_EQ(again, gray);
  EXPECT_EQ(gray->refCount, 2u);
  EXPECT_EQ(S(PDEColorSpaceGetName(gray)), "DeviceGray");
  LymObj held;
  PDEColorSpaceGetLymObj(gray, &held);
  // A space made from a bare name has no array behind it, so the object read back is null.
  EXPECT_EQ(LymObjGetType(held), LymTypeNull);
  PDERelease(again);
  PDERelease(gray);
  PDEColorSpace fresh = PDEColorSpaceCreateFromName(A("DeviceGray"));
  // The sharing holds no reference of its own, so the last release above really destroyed the
  // object. The count is tested instead of the address, because the allocator may hand out the
  // same address again.
  EXPECT_EQ(fresh->refCount, 1u);
  PDERelease(fresh);
}

TEST_F(PDEColorSpaceTest, IndexedAndPatternQueriesAndTheirErrors) {
  // Two RGB entries: a highest index of 1 gives (1 + 1) * 3 = 6 bytes.
  const std::string six = "\x01\x02\x03\x04\x05\x06";
  // The first is a full table for a highest index of 300, 301 * 3 = 903 bytes; the second is one
  // for the limit of 255, 256 * 3 = 768 bytes.
  std::string long903(903, 'x'), exact768(768, 'y');
  // A period of 251 shares no factor with 3 or 256, so bytes taken from an offset that is out by
  // one entry or by 256 would not match.
  for (size_t i = 0; i < long903.size(); ++i) long903[i] = (char)(i % 251);
  // kWrongKind answers a query the family does not have, kComps a component count that cannot be
  // given, kLength a lookup whose length does not fit, and kNegative a highest index below zero.
  const QSErrorCode kWrongKind = 0x40000003, kComps = 0x2007002C, kLength = 0x2007002A, kNegative = 0x20070008;
  // Used both on its own and as an Indexed base. The profile ghostscript writes in the last test
  // raises the same kComps, so the error does not hang on this stream's empty dictionary.
  LymObj icc = Array({N("ICCBased"), Stream(std::string(8, '\0'))});
  // The lookup size is (highest index + 1) * components of the base, and the table must have just
  // that length: with RGB and index 1, six bytes pass while five and seven raise kLength. For
  // index 300 the table may hold 903 bytes or 768, and 768 are returned either way. An ICCBased
  // base raises kComps from the lookup too, since the size cannot be worked out. A Pattern reports
  // the components of the space under it, 4 over DeviceCMYK, and 1 when it stands alone.
  struct Case {
    const char *what;
    LymObj space;
    const char *name;  // full family name
    QSInt32 comps;     // or an error code below
    QSErrorCode compsError;
    const char *base;  // "" when GetBase raises kWrongKind
    QSErrorCode baseCompsError;
    QSInt32 hival;  // -1: GetHiVal raises hivalError
    QSErrorCode hivalError;
    QSInt32 lookupSize;  // -1: GetLookup raises lookupError
    QSErrorCode lookupError;
    std::string expected;  // the lookup's bytes
  } cases[] = {
      {"six bytes", Array({N("Indexed"), N("DeviceRGB"), I(1), Str(six)}), "Indexed", 1, 0, "DeviceRGB", 0, 1, 0, 6, 0,
       six},
      {"five bytes", Array({N("Indexed"), N("DeviceRGB"), I(1), Str(six.substr(0, 5))}), "Indexed", 1, 0, "DeviceRGB",
       0, 1, 0, -1, kLength, ""},
      {"seven bytes", Array({N("Indexed"), N("DeviceRGB"), I(1), Str(six + "\x07")}), "Indexed", 1, 0, "DeviceRGB", 0,
       1, 0, -1, kLength, ""},
      {"inline form", Array({N("I"), N("RGB"), I(0), Str("abc")}), "Indexed", 1, 0, "DeviceRGB", 0, 0, 0, 3, 0, "abc"},
      {"lookup stream", Array({N("Indexed"), N("DeviceGray"), I(3), Stream("wxyz")}), "Indexed", 1, 0, "DeviceGray", 0,
       3, 0, 4, 0, "wxyz"},
      {"short stream", Array({N("Indexed"), N("DeviceGray"), I(3), Stream("wxy")}), "Indexed", 1, 0, "DeviceGray", 0, 3,
       0, -1, kLength, ""},
      {"negative hival", Array({N("Indexed"), N("DeviceGray"), I(-1), Str("")}), "Indexed", 1, 0, "DeviceGray", 0, -1,
       kNegative, -1, kNegative, ""},
      // A highest index past 255 is cut to 255, and the lookup with it.
      {"hival 300, full table", Array({N("Indexed"), N("DeviceRGB"), I(300), Str(long903)}), "Indexed", 1, 0,
       "DeviceRGB", 0, 255, 0, 768, 0, long903.substr(0, 768)},
      {"hival 300, 256 entries", Array({N("Indexed"), N("DeviceRGB"), I(300), Str(exact768)}), "Indexed", 1, 0,
       "DeviceRGB", 0, 255, 0, 768, 0, exact768},
      {"hival 300, short table", Array({N("Indexed"), N("DeviceRGB"), I(300), Str(six)}), "Indexed", 1, 0, "DeviceRGB",
       0, 255, 0, -1, kLength, ""},
      {"ICC base", Array({N("Indexed"), icc, I(1), Str(six)}), "Indexed", 1, 0, "ICCBased", kComps, 1, 0, -1, kComps,
       ""},
      {"pattern over CMYK", Array({N("Pattern"), N("DeviceCMYK")}), "Pattern", 4, 0, "DeviceCMYK", 0, -1, kWrongKind,
       -1, kWrongKind, ""},
      {"pattern alone", Array({N("Pattern")}), "Pattern", 1, 0, "", 0, -1, kWrongKind, -1, kWrongKind, ""},
      {"pattern over RGB abbreviated", Array({N("Pattern"), N("RGB")}), "Pattern", 0, kComps, "DeviceRGB", 0, -1,
       kWrongKind, -1, kWrongKind, ""},
      {"CalRGB", Array({N("CalRGB"), LymDictNew(doc, 0, 1)}), "CalRGB", 3, 0, "", 0, -1, kWrongKind, -1, kWrongKind,
       ""},
      {"Separation", Array({N("Separation"), N("Spot"), N("DeviceCMYK"), LymDictNew(doc, 0, 1)}), "Separation", 1, 0,
       "", 0, -1, kWrongKind, -1, kWrongKind, ""},
      {"DeviceN", Array({N("DeviceN"), Array({N("A"), N("B")}), N("DeviceCMYK")}), "DeviceN", 0, kComps, "", 0, -1,
       kWrongKind, -1, kWrongKind, ""},
      {"ICCBased", icc, "ICCBased", 0, kComps, "", 0, -1, kWrongKind, -1, kWrongKind, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Creation succeeds for every row, even those with a wrong table length or a negative index;
    // the errors come only from the queries that need the bad part.
    PDEColorSpace cs = PDEColorSpaceCreateFromLymObj(&c.space);
    EXPECT_EQ(S(PDEColorSpaceGetName(cs)), c.name);
    QSInt32 comps = 0;
    EXPECT_EQ(QSTry([&] { comps = PDEColorSpaceGetNumComps(cs); }), c.compsError);
    // After a raise comps still holds its starting value, so it is compared only when the call
    // returned.
    if (!c.compsError) {
      EXPECT_EQ(comps, c.comps);
    }
    QSAtom base = QSAtomNull;
    const QSErrorCode baseError = QSTry([&] { base = PDEColorSpaceGetBase(cs); });
    // Base names come back in full even where the array holds an abbreviation, so RGB is expected
    // as DeviceRGB.
    if (*c.base) {
      EXPECT_EQ(baseError, 0u);
      EXPECT_EQ(S(base), c.base);
      EXPECT_EQ(QSTry([&] { PDEColorSpaceGetBaseNumComps(cs); }), c.baseCompsError);
    } else if (std::string(c.name) != "Pattern") {
      EXPECT_EQ(baseError, kWrongKind);
    }
    // No row expects -2, so a call that returned without giving a value would show up here.
    QSInt32 hival = -2;
    EXPECT_EQ(QSTry([&] { hival = PDEColorSpaceGetHiVal(cs); }), c.hivalError);
    if (!c.hivalError) {
      EXPECT_EQ(hival, c.hival);
    }
    // The buffer is as large as the highest index asks, with a guard after.
    std::string buffer(1024 + 16, '\xEE');
    QSInt32 size = -2;
    EXPECT_EQ(QSTry([&] { size = PDEColorSpaceGetLookup(cs, reinterpret_cast<unsigned char *>(&buffer[0])); }),
              c.lookupError);
    if (!c.lookupError) {
      EXPECT_EQ(size, c.lookupSize);
      EXPECT_EQ(buffer.substr(0, (size_t)size), c.expected);
      // Everything after the returned size must still hold the fill byte: for a six-byte lookup
      // that is the remaining 1034 bytes.
      EXPECT_EQ(buffer.substr((size_t)size), std::string(buffer.size() - (size_t)size, '\xEE'));
    }
    PDERelease(cs);
  }
}

TEST_F(PDEColorSpaceTest, OneObjectPerValueUntilItIsDestroyed) {
  // Made as an indirect object and given only its family name. That is enough here, because
  // creating the space reads no further and this test asks for neither the highest index nor the
  // lookup.
  LymObj indexed = LymArrayNew(doc, 1, 4);
  LymArrayPutElem(indexed, 0, N("Indexed"));
  LymObj pattern = LymDictNew(doc, 1, 1), extGState = LymDictNew(doc, 1, 1);
  using Make = PDEObject (*)(LymObj *);
  // The lambdas bring the three creators, which differ in return type and calling convention, to
  // one plain signature, so a single loop can run the same checks on all of them.
  const struct {
    const char *what;
    LymObj value;
    Make make;
    PDEType kind;
  } cases[] = {
      {"colour space", indexed, [](LymObj *v) { return PDEColorSpaceCreateFromLymObj(v); }, kPDEColorSpace},
      {"pattern", pattern, [](LymObj *v) { return PDEPatternCreate(v); }, kPDEPattern},
      {"ExtGState", extGState, [](LymObj *v) { return PDEExtGStateCreate(v); }, kPDEExtGState},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The table is const while make takes a pointer to a modifiable value, so each pass works on a
    // copy of the handle.
    LymObj value = c.value;
    PDEObject first = c.make(&value), second = c.make(&value);
    EXPECT_EQ(first, second);
    EXPECT_EQ(PDEObjectGetType(first), c.kind);
    EXPECT_EQ(first->refCount, 2u);
    // The cache lookup adds no reference: the two releases below are enough to destroy the object.
    EXPECT_EQ(PDEResCacheGetObject(doc, value), first);
    EXPECT_TRUE(LymObjEqual(PDEObjectGetLymObj(first), value));
    PDERelease(first);
    PDERelease(second);
    // The cache entry has to go together with the object. If it stayed, the next creation for this
    // value would return a pointer to freed memory.
    EXPECT_EQ(PDEResCacheGetObject(doc, value), nullptr);
    PDEObject third = c.make(&value);
    EXPECT_EQ(third->refCount, 1u);
    PDERelease(third);
  }
  PDEPattern p = PDEPatternCreate(&pattern);
  PDEExtGState g = PDEExtGStateCreate(&extGState);
  LymObj out;
  PDEPatternGetLymObj(p, &out);
  EXPECT_TRUE(LymObjEqual(out, pattern));
  PDEExtGStateGetLymObj(g, &out);
  EXPECT_TRUE(LymObjEqual(out, extGState));
  // The colour-space and ExtGState reads refuse other kinds.
  EXPECT_EQ(QSTry([&] { PDEExtGStateGetLymObj(p, &out); }), 0x40000003u);
  EXPECT_EQ(QSTry([&] { PDEColorSpaceGetName(g); }), 0x40000003u);
  EXPECT_EQ(QSTry([&] { PDEColorSpaceGetNumComps(p); }), 0x40000003u);
  LymObj null = LymObjGetNull();
  // Any nonzero code will do; what counts is that a null value yields an error and no object,
  // which the live count in TearDown confirms.
  EXPECT_NE(QSTry([&] { PDEColorSpaceCreateFromLymObj(&null); }), 0u);
  PDERelease(p);
  PDERelease(g);
}

// Calls the procedures through the tables the plug-in serves, as another plug-in would, instead of
// linking to them directly.
TEST_F(PDEColorSpaceTest, ServedSlotsReachTheProcedures) {
  HFT read = HFTFindByName(A(PageCraftReadTableName), PageCraftReadTableVersion);
  HFT write = HFTFindByName(A(PageCraftWriteTableName), PageCraftWriteTableVersion);
  ASSERT_NE(read, nullptr);
  ASSERT_NE(write, nullptr);
  LymObj space = LymArrayNew(doc, 0, 4);
  QSInt32 i = 0;
  for (LymObj e : {N("Indexed"), N("DeviceCMYK"), I(0), Str("abcd")}) LymArrayPutElem(space, i++, e);
  // Table slots carry no type. Taking the type from the declaration with decltype keeps the
  // parameters and the calling convention in step with the real procedure, but a wrong selector
  // would still compile, so the results below are what prove the slot.
  auto create = reinterpret_cast<decltype(&PDEColorSpaceCreateFromLymObj)>(write[PDEColorSpaceCreateFromLymObjSEL]);
  PDEColorSpace cs = create(&space);
  auto baseComps = reinterpret_cast<decltype(&PDEColorSpaceGetBaseNumComps)>(read[PDEColorSpaceGetBaseNumCompsSEL]);
  auto lookup = reinterpret_cast<decltype(&PDEColorSpaceGetLookup)>(read[PDEColorSpaceGetLookupSEL]);
  EXPECT_EQ(baseComps(cs), 4);
  // The lookup is passed no buffer size, so the caller must provide enough room: a highest index
  // of 0 over four components needs (0 + 1) * 4 = 4 bytes, exactly this array.
  unsigned char bytes[4];
  EXPECT_EQ(lookup(cs, bytes), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 4), "abcd");
  PDERelease(cs);
}

// A page ghostscript wrote with Indexed, Separation, ICC-based and Pattern
// spaces, a tiling pattern and an ExtGState: every resource becomes its
// object, and the page rebuilt in a new document from the objects' copies
// passes qpdf and draws as the original does.
TEST_F(PDEColorSpaceTest, ResourcesOfARealPageCopyIntoANewDocument) {
  QS_NATIVE_ONLY("gs, qpdf and poppler");
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftoppm");
  qstest::TempFolder dir("pdecolor");
  dir.Write("page.ps",
            "%!PS\n"
            "[/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>] setcolorspace 1 setcolor 72 600 100 100 rectfill\n"
            "[/Separation /Spot /DeviceCMYK {dup 0 0 3 -1 roll 0}] setcolorspace 0.7 setcolor\n"
            "200 600 100 100 rectfill\n"
            "[/CIEBasedABC << /WhitePoint [0.9505 1 1.089] /MatrixLMN [0.4124 0.2126 0.0193 0.3576 0.7152 0.1192\n"
            "0.1805 0.0722 0.9505] >>] setcolorspace 0.2 0.5 0.8 setcolor 330 600 100 100 rectfill\n"
            "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10\n"
            "/PaintProc {pop 1 0 0 setrgbcolor 0 0 5 5 rectfill} >> matrix makepattern setpattern\n"
            "72 450 100 100 rectfill showpage\n");
  const std::string from = dir / "from.pdf", to = dir / "to.pdf";
  // By leaving colours unchanged, pdfwrite does not convert the spaces to a single device space,
  // which would leave the family checks below with nothing to find.
  ASSERT_EQ(
      qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dColorConversionStrategy=/LeaveColorUnchanged"
                         " -o " +
                         qstest::ShellQuote(from) + " " + qstest::ShellQuote(dir / "page.ps")),
      0);

  PDDoc src = pctest::Open(from);
  PDPage srcPage = PDDocAcquirePage(src, 0);
  LymObj srcDict = PDPageGetLymObj(srcPage);
  LymObj resources = LymDictGetValue(srcDict, A("Resources"));
  PDDoc dst = PDDocCreate();
  // The rectangle is in 16.16 fixed-point points, 612 by 792. It only serves to create the page,
  // as the source's MediaBox replaces it below.
  PDPage dstPage = PDDocCreatePage(dst, -1, QSFixedRect{0, 792 << 16, 612 << 16, 0});
  LymObj dstDict = PDPageGetLymObj(dstPage);
  LymDoc target = PDDocGetLymDoc(dst);
  LymObj newResources = LymDictNew(target, 0, 4);

  using Create = PDEObject(QSCALL *)(const LymObj *);
  // The enumeration takes a plain function pointer, so its callback cannot capture anything; the
  // creator, the target dictionary and the objects made all travel through the cd pointer.
  struct Walk {
    Create create;
    LymObj into;
    LymDoc target;
    std::vector<PDEObject> objects;
  };
  // The order matters: made[1] and made[2] below are read as the patterns and the ExtGStates.
  const struct {
    const char *category;
    Create create;
  } kinds[] = {
      {"ColorSpace", PDEColorSpaceCreateFromLymObj}, {"Pattern", PDEPatternCreate}, {"ExtGState", PDEExtGStateCreate}};
  std::vector<std::string> families;
  size_t made[3] = {};
  for (int k = 0; k < 3; ++k) {
    Walk w = {kinds[k].create, LymDictNew(target, 0, 4), target, {}};
    LymObjEnum(
        LymDictGetValue(resources, A(kinds[k].category)),
        [](LymObj key, LymObj value, void *cd) -> QSBool {
          Walk *w = static_cast<Walk *>(cd);
          PDEObject o = w->create(&value);
          // The vector owns one reference to each object until the loop after the walk has
          // examined and released it.
          w->objects.push_back(o);
          // Asking again returns the same object with one more reference, which is given back at
          // once so that the single release later is enough.
          PDEObject again = w->create(&value);  // the same object, asked again
          EXPECT_EQ(again, o);
          PDERelease(again);
          // The key is kept as it was, because the copied page contents refer to their resources
          // by these names.
          LymDictPutValue(w->into, LymNameGetAtom(key), PDEObjectGetLymObjInDoc(o, w->target));
          return true;
        },
        &w);
    LymDictPutValue(newResources, A(kinds[k].category), w.into);
    made[k] = w.objects.size();
    for (PDEObject o : w.objects) {
      if (PDEObjectGetType(o) == kPDEColorSpace) {
        const std::string family = S(PDEColorSpaceGetName(o));
        families.push_back(family);
        if (family == "Indexed") {
          EXPECT_EQ(PDEColorSpaceGetHiVal(o), 2);
          unsigned char lookup[9];
          EXPECT_EQ(PDEColorSpaceGetLookup(o, lookup), 9);
          // The length is given because the table contains zero bytes, and a string built from the
          // literal alone would end at the first of them.
          EXPECT_EQ(std::string(reinterpret_cast<char *>(lookup), 9), std::string("\xFF\0\0\0\xFF\0\0\0\xFF", 9));
        } else if (family == "Separation") {
          EXPECT_EQ(PDEColorSpaceGetNumComps(o), 1);
        } else if (family == "ICCBased") {
          EXPECT_EQ(QSTry([&] { PDEColorSpaceGetNumComps(o); }), 0x2007002Cu);
        }
      }
      PDERelease(o);
    }
  }
  // Makes sure the producer really wrote these families as named resources. Without this the
  // per-family checks above could be skipped and the test still pass.
  for (const char *f : {"Indexed", "Separation", "ICCBased", "Pattern"}) {
    EXPECT_NE(std::find(families.begin(), families.end(), f), families.end()) << f;
  }
  EXPECT_GT(made[1], 0u) << "no pattern";
  EXPECT_GT(made[2], 0u) << "no ExtGState";

  LymDictPutValue(dstDict, A("Resources"), newResources);
  // A deep copy brings over the content stream itself, so the drawing operators are the source's
  // while every resource in the three categories comes from the objects' copies.
  for (const char *key : {"Contents", "MediaBox"})
    LymDictPutValue(dstDict, A(key), PDECopyLymObjDeep(target, LymDictGetValue(srcDict, A(key)), 0));
  PDPageRelease(dstPage);
  PDPageRelease(srcPage);
  pctest::Save(dst, to);
  // Closed outside the viewer: their caches go first.
  PDEResCacheDrop(PDDocGetLymDoc(dst));
  PDDocClose(dst);
  PDEResCacheDrop(PDDocGetLymDoc(src));
  PDDocClose(src);

  EXPECT_TRUE(qstest::QpdfAccepts(to));
  const std::string drawn = pctest::Pixels(from);
  // Guards the comparison below: if rendering failed for both files, two empty results would count
  // as equal.
  EXPECT_GT(drawn.size(), 1000u);
  // Compared inside EXPECT_TRUE so that a mismatch prints the message and not two whole images.
  EXPECT_TRUE(drawn == pctest::Pixels(to)) << "the rebuilt page draws differently";
}

}  // namespace
