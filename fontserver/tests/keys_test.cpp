/*
 * Tests the table of font keys and the faces that hold them. A key is a use-counted number for an
 * identity made of a kind, values and a name; faces of equal identity share one, and releasing a
 * face gives its uses back. The tests turn new faces into plain, substitute or instance faces of a
 * loaded font, then follow the use counts and the resulting glyph numbers, widths and design
 * coordinates. The key table must be running before a key or face is made.
 */
#include <gtest/gtest.h>

#include <string>

#include "fs_parse_util.h"
#include "qs_atom.h"
#include "servers/fs_keys_priv.h"

namespace {

class FontKeys : public testing::Test {
 protected:
  void SetUp() override {
    QSAtomTableInit();  // keys keep the atom of their name
    ASSERT_EQ(FSKeyTableStart(), 0);
  }
  void TearDown() override { FSKeyTableStop(); }
};

TEST_F(FontKeys, SameIdentitySharesOneKeyUntilBothAreReleased) {
  QSInt32 uid = 5012345;
  FSFontFace *a = nullptr, *b = nullptr;
  ASSERT_EQ(FSFaceMake(&a, nullptr, 1, FSKeyUniqueID, &uid, "Times-Roman"), 0);
  ASSERT_EQ(FSFaceMake(&b, nullptr, 1, FSKeyUniqueID, &uid, "Times-Roman"), 0);
  EXPECT_EQ(a->ownKey, b->ownKey);
  QSInt32 count = 0, values[16] = {};
  ASSERT_EQ(FSFaceKeyValues(a, &count, values), 1);
  EXPECT_EQ(count, FSKeyUniqueID);
  EXPECT_EQ(values[0], uid);  // without the kind tag
  // Copied out first, because the face can no longer be read once it is released.
  QSUns32 key = a->ownKey;
  EXPECT_EQ(FSKeyUseCount(key), 2);
  FSFaceRelease(&a);
  EXPECT_EQ(FSKeyUseCount(key), 1);
  FSFaceRelease(&b);
  EXPECT_EQ(FSKeyUseCount(key), 0);
  EXPECT_EQ(FSKeyTableStart(), 2);
}

// A key number modulo 23 gives the key's chain, which the test works out again from the identity:
// kind 1 with the single value 99 gives (0x1000000 + 99) % 23 = 11. The identities all differ,
// since a repeated one would get its existing key back and the numbers would not grow.
TEST_F(FontKeys, KeyNumbersNameTheirChain) {
  struct Case {
    QSInt32 kind, count;
    QSInt32 values[4];
  } cases[] = {{1, FSKeyUniqueID, {7}},
               {1, FSKeyUniqueID, {8}},
               {2, FSKeyNameSerial, {7}},
               {1, 4, {1000, 2000, 3000}},
               {1, 2, {99}},
               {0, 0, {}},
               {1, FSKeyUniqueID, {-5}},
               {3, 4, {-1, -2, -3}}};
  QSUns32 last = 0;
  for (const auto &c : cases) {
    QSUns32 k = FSKeyFor(c.kind, c.count, c.values, "F");
    ASSERT_NE(k, 0u);
    EXPECT_GT(k, last);  // numbers only grow
    last = k;
    // A positive count is one more than the number of values, so 4 brings three. A negative count
    // stands for a single value, and 0 for none.
    QSInt32 n = c.count > 0 ? c.count - 1 : c.count < 0 ? 1 : 0;
    if (n == 0) continue;
    // The kind is ORed in from bit 24 up. In a negative value such as -5 those bits are already
    // set, so the tag changes nothing.
    QSUns32 tagged0 = (QSUns32)c.values[0] | ((QSUns32)c.kind << 24);
    QSUns32 expected = tagged0 % 23;
    if (c.count >= 3) {
      QSUns32 sum = tagged0;
      // Only the first value is tagged. The unsigned sum wraps modulo 2^32, so -1, -2 and -3 give
      // 0xFFFFFFFA; 1000, 2000 and 3000 under kind 1 give 16783216, which is chain 1.
      for (QSInt32 i = 1; i < n; ++i) sum += (QSUns32)c.values[i];
      expected = sum % 23;
    }
    EXPECT_EQ(k % 23, expected);
  }
}

// A unique ID passes while no key holds it, or when the holder has the same name. Releasing the
// only use frees the ID for another name.
TEST_F(FontKeys, UniqueIDUnderAnotherNameIsNotTrusted) {
  QSInt32 uid = 4242;
  EXPECT_TRUE(FSKeyCheckUniqueID(1, uid, "Alpha"));
  QSUns32 k = FSKeyFor(1, FSKeyUniqueID, &uid, "Alpha");
  EXPECT_TRUE(FSKeyCheckUniqueID(1, uid, "Alpha"));
  EXPECT_FALSE(FSKeyCheckUniqueID(1, uid, "Beta"));
  EXPECT_TRUE(FSKeyCheckUniqueID(2, uid, "Beta"));  // another kind
  FSKeyReleaseUse(k);
  EXPECT_TRUE(FSKeyCheckUniqueID(1, uid, "Beta"));
}

// Glyphs are numbered in the order of the font: .notdef 0, A 1, B 2. A code past the face's own
// list goes to the font's encoding, but a code inside the list whose name is unknown stays at 0.
TEST_F(FontKeys, FaceEncodingFallsBackToTheFont) {
  LoadedFont font(
      "%!FontType1-1.0: T\n10 dict begin /Encoding StandardEncoding def\ncurrentdict end\n"
      "dup /Private 8 dict dup begin /lenIV -1 def\n"
      "/CharStrings 3 dict dup begin /.notdef 1 RD a ND /A 1 RD b ND /B 1 RD c ND end end\n");
  ASSERT_EQ(font.result, 0) << FSLoaderLastParseCode();
  FSFontFace *f = nullptr;
  QSInt32 serial = 77;
  ASSERT_EQ(FSFaceMake(&f, nullptr, 1, FSKeyNameSerial, &serial, "T"), 0);
  FSFaceMakePlain(f);
  EXPECT_EQ(f->fontKey, f->ownKey);
  EXPECT_EQ(FSFaceGlyphOf(f, font.font, 'A'), 1);
  const char *names[3] = {"B", nullptr, "nothing"};
  ASSERT_EQ(FSFaceSetEncoding(f, font.font, names, nullptr, 3), 0);
  EXPECT_EQ(FSFaceGlyphOf(f, font.font, 0), 2);
  EXPECT_EQ(FSFaceGlyphOf(f, font.font, 2), 0);    // unknown name: .notdef
  EXPECT_EQ(FSFaceGlyphOf(f, font.font, 'A'), 1);  // past the face's codes
  FSFontFace *copy = nullptr;
  ASSERT_EQ(FSFaceMake(&copy, f, 1, FSKeyNameSerial, &serial, "T"), 0);
  EXPECT_NE(copy->encoding, f->encoding);
  EXPECT_EQ(FSFaceGlyphOf(copy, font.font, 0), 2);
  // No names and a count of 0 remove the face's encoding. Code 0, which had been B, falls to
  // .notdef because StandardEncoding has nothing there, and the letter B is found through the font
  // again.
  ASSERT_EQ(FSFaceSetEncoding(f, font.font, nullptr, nullptr, 0), 0);
  EXPECT_EQ(FSFaceGlyphOf(f, font.font, 0), 0);
  EXPECT_EQ(FSFaceGlyphOf(f, font.font, 'B'), 2);
  FSFaceRelease(&copy);
  FSFaceRelease(&f);
}

// One weight axis from 300 to 700 between two equally weighted masters. Glyphs are .notdef 0, A 1
// and a 2; the width test relies on there being no B.
const char kMaster[] =
    "%!FontType1-1.0: MM 001\n17 dict begin\n/FontName /MM def\n"
    "/WeightVector [0.5 0.5] def\n/BlendDesignPositions [[0] [1]] def\n/BlendAxisTypes [/Weight] def\n"
    "/BlendDesignMap [[[300 0] [700 1]]] def\n/Encoding StandardEncoding def\ncurrentdict end\n"
    "dup /Private 8 dict dup begin /lenIV -1 def\n"
    "/CharStrings 3 dict dup begin /.notdef 1 RD a ND /A 1 RD b ND /a 1 RD c ND end end\n";

// A font of one master.
const char kPlain[] =
    "%!FontType1-1.0: P\n10 dict begin /Encoding StandardEncoding def\ncurrentdict end\n"
    "dup /Private 8 dict dup begin /lenIV -1 def\n"
    "/CharStrings 1 dict dup begin /.notdef 1 RD a ND end end\n";

// The document-font layer's request, as far as a test needs one.
struct FakeRequest {
  FSSubstValues values;
  bool readable = true;
};
// Receives the opaque request pointer that the test gave to FSFaceMakeSubstitute. An answer of 0
// makes the substitution fail; 1 says that the values were copied out.
QSInt32 QSCALL ReadFake(const void *request, FSSubstValues *out) {
  auto *r = static_cast<const FakeRequest *>(request);
  if (!r->readable) return 0;
  *out = r->values;
  return 1;
}

// Adds a two-master font, a key for it and a filled request. The fixture keeps one use of
// masterKey, so counts start at 1 and a face built on the master brings them to 2.
class MasterFaces : public FontKeys {
 protected:
  void SetUp() override {
    FontKeys::SetUp();
    ASSERT_EQ(master.result, 0) << FSLoaderLastParseCode();
    auto *w = static_cast<QSInt16 *>(FSAlloc(6 * sizeof(QSInt16)));
    for (int i = 0; i < 6; ++i) w[i] = (QSInt16)(500 + i);
    // Reference values: x-height 450 normally, 320 in small capitals.
    FSMetricsTables t{0, -1, w, 6, nullptr, 0, nullptr, 0, {450 * 65536, 320 * 65536}, {}, {}, {}};
    ASSERT_EQ(FSFontDataSetMetricsTables(master.font, &t), 0);
    QSInt32 uid = 990001;
    masterKey = FSKeyFor(1, FSKeyUniqueID, &uid, "MM");
    request.values.flags = 0;
    request.values.bbox[0] = -10 * 65536;
    request.values.bbox[3] = 900 * 65536;
    request.values.italicAngle = -12;
    request.values.stemV = 88;
    request.values.xHeight = 400;
    request.values.widths['A'] = 667;
    request.values.widths['a'] = 556;
    request.values.widths['B'] = 700;  // not in the master: no glyph of its own
    // The reader is a shared setting, so the earlier one is kept and TearDown puts it back.
    previous = FSRgstSubstRequestReader(ReadFake);
  }
  void TearDown() override {
    FSRgstSubstRequestReader(previous);
    // The key has to be given back while the table still runs, hence before the base TearDown.
    FSKeyReleaseUse(masterKey);
    FontKeys::TearDown();
  }
  // Each face gets a fresh serial and with it a key of its own. The ASSERT macros return without a
  // value, so a function that returns one has to use EXPECT_EQ.
  FSFontFace *NewFace(const char *name) {
    FSFontFace *f = nullptr;
    QSInt32 serial = ++serial_;
    EXPECT_EQ(FSFaceMake(&f, nullptr, 2, FSKeyNameSerial, &serial, name), 0);
    return f;
  }
  LoadedFont master{kMaster};
  QSUns32 masterKey = 0;
  FakeRequest request{};
  FSSubstRequestReader previous = nullptr;
  QSInt32 serial_ = 0;
};

// Two codes of one glyph (space at 32 and 160 in WinAnsi): the first
// code's width holds, an unused later code of width 0 takes nothing away.
TEST_F(MasterFaces, AGlyphOfSeveralCodesKeepsItsFirstCodesWidth) {
  FSFontFace *f = NewFace("MM");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(FSFaceMakeSubstitute(f, master.font, &request, masterKey, "Missing-Bold"), 0);
  const char *const names[] = {"A", "a", "A"};
  const QSInt16 widths[] = {610, 520, 0};
  ASSERT_EQ(FSFaceSetEncoding(f, master.font, names, widths, 3), 0);
  EXPECT_EQ(f->widths[1], 610);  // A
  EXPECT_EQ(f->widths[2], 520);  // a
  FSFaceRelease(&f);
}

TEST_F(MasterFaces, SubstituteTakesTheRequestedFontsWidthsAndLooks) {
  FSFontFace *f = NewFace("MM");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(FSFaceMakeSubstitute(f, master.font, &request, masterKey, "Missing-Bold"), 0);
  EXPECT_EQ(f->kind, FSFaceSubstitute);
  EXPECT_EQ(f->fontKey, masterKey);
  EXPECT_EQ(FSKeyUseCount(masterKey), 2);  // the face holds a use
  EXPECT_STREQ(FSFaceNameText(f), "Missing-Bold");
  EXPECT_STREQ(FSFacePreviousNameText(f), "MM");
  ASSERT_EQ(f->widthSize, 3);
  EXPECT_EQ(f->widths[1], 667);  // A
  EXPECT_EQ(f->widths[2], 556);  // a
  EXPECT_EQ(f->widths[0], 0);    // .notdef: every unmapped code, B among them, was 0
  EXPECT_EQ(f->substitutedBBox[3], 900 * 65536);
  EXPECT_EQ(f->italicAngle, -12);
  EXPECT_EQ(f->stemWidth, 88);
  EXPECT_EQ(f->capitalsMode, 0);
  // 400 / 450 in 16.16 fixed point is 58254, which shrinks the master's x-height to the requested
  // one.
  EXPECT_EQ(f->xHeightScale, (QSFixed)(400LL * 65536 / 450));
  // Design vectors: not computed until asked, then the middle of the axis.
  ASSERT_NE(FSFaceDesignCoordinates(f), nullptr);
  EXPECT_EQ(FSFaceDesignCoordinates(f)[1], FSDesignNotComputed);
  QSFixed d[FSMaxAxes] = {};
  ASSERT_EQ(FSFaceGlyphDesign(f, master.font, 1, d), 0);
  EXPECT_EQ(d[0], 0x8000);
  EXPECT_EQ(FSFaceGlyphDesign(f, master.font, 3, d), -1);
  // A copy owns its own per-glyph data.
  FSFontFace *copy = nullptr;
  QSInt32 serial = 500;
  ASSERT_EQ(FSFaceMake(&copy, f, 2, FSKeyNameSerial, &serial, "Copy"), 0);
  // Glyph 1 has been computed by now, and the copy takes that value along in its own array. It
  // also adds its own use of the master's key, hence the count of 3.
  EXPECT_NE(copy->designVectors, f->designVectors);
  EXPECT_EQ(copy->designVectors[1], 0x8000);
  EXPECT_EQ(FSKeyUseCount(masterKey), 3);
  FSFaceRelease(&copy);
  FSFaceRelease(&f);
  EXPECT_EQ(FSKeyUseCount(masterKey), 1);
}

// The scale never enlarges: a request of 500 against 450 stays at 0x10000, or 1.0, as does an
// unknown height of 0. Small capitals are measured against 320, so 300 gives 61440. With both
// capital flags set, 0x10000 wins and the mode is 2.
TEST_F(MasterFaces, CapitalsAndXHeightFollowTheRequest) {
  struct Case {
    const char *what;
    QSInt32 flags, xHeight;
    QSInt32 mode;
    QSFixed scale;
  } cases[] = {
      {"smaller x-height", 0, 300, 0, (QSFixed)(300LL * 65536 / 450)},
      {"x-height at the master's", 0, 450, 0, 0x10000},
      {"taller x-height", 0, 500, 0, 0x10000},
      {"unknown x-height", 0, 0, 0, 0x10000},
      {"small capitals use the second value", 0x20000, 300, 1, (QSFixed)(300LL * 65536 / 320)},
      {"all capitals keep the scale", 0x10000 | 0x20000, 300, 2, 0x10000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    request.values.flags = c.flags;
    request.values.xHeight = c.xHeight;
    FSFontFace *f = NewFace("MM");
    ASSERT_EQ(FSFaceMakeSubstitute(f, master.font, &request, masterKey, "S"), 0);
    EXPECT_EQ(f->capitalsMode, c.mode);
    EXPECT_EQ(f->xHeightScale, c.scale);
    FSFaceRelease(&f);
  }
}

// One face goes through all three refusals and must come out still new, holding no use of the
// master's key.
TEST_F(MasterFaces, SubstituteIsRefusedWithoutAReaderOrAMaster) {
  FSFontFace *f = NewFace("MM");
  request.readable = false;
  EXPECT_EQ(FSFaceMakeSubstitute(f, master.font, &request, masterKey, "S"), -1);
  request.readable = true;
  FSRgstSubstRequestReader(nullptr);
  EXPECT_EQ(FSFaceMakeSubstitute(f, master.font, &request, masterKey, "S"), -1);
  // With a working reader back in place, the next refusal can only come from the font having a
  // single master.
  FSRgstSubstRequestReader(ReadFake);
  LoadedFont plain(kPlain);
  ASSERT_EQ(plain.result, 0);
  EXPECT_EQ(FSFaceMakeSubstitute(f, plain.font, &request, masterKey, "S"), -1);
  EXPECT_EQ(f->kind, FSFaceNew);
  EXPECT_EQ(FSKeyUseCount(masterKey), 1);  // nothing taken
  FSFaceRelease(&f);
}

TEST_F(MasterFaces, InstanceKeepsItsCoordinatesAndTheMastersKey) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    FSFontFace *f = NewFace("MM");
    const QSFixed at[1] = {550 * 65536};
    // With keep set, the face takes over a use that the caller has already added; otherwise it
    // adds one itself. The count is 2 either way, and the release brings it back to 1.
    if (keep) FSKeyAddUse(masterKey);  // the use the face is handed
    ASSERT_EQ(FSFaceMakeInstance(f, master.font, "MM_550_wt", at, masterKey, keep), 0);
    EXPECT_EQ(f->kind, FSFaceInstance);
    EXPECT_STREQ(f->name, "MM_550_wt");
    EXPECT_EQ(FSKeyUseCount(masterKey), 2);
    QSFixed d[FSMaxAxes] = {};
    ASSERT_EQ(FSFaceGlyphDesign(f, master.font, 0, d), 0);
    EXPECT_EQ(d[0], 550 * 65536);
    EXPECT_EQ(FSFaceDesignCoordinates(f)[0], 550 * 65536);
    FSFaceRelease(&f);
    EXPECT_EQ(FSKeyUseCount(masterKey), 1);
  }
  FSFontFace *f = NewFace("P");
  const QSFixed at[1] = {0};
  LoadedFont plain(kPlain);
  EXPECT_EQ(FSFaceMakeInstance(f, plain.font, "P", at, masterKey, false), -1);  // no axes
  QSFixed d[FSMaxAxes];
  EXPECT_EQ(FSFaceGlyphDesign(f, plain.font, 0, d), -1);
  FSFaceRelease(&f);
}

}  // namespace
