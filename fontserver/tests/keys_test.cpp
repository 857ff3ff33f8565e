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
  QSUns32 key = a->ownKey;
  EXPECT_EQ(FSKeyUseCount(key), 2);
  FSFaceRelease(&a);
  EXPECT_EQ(FSKeyUseCount(key), 1);
  FSFaceRelease(&b);
  EXPECT_EQ(FSKeyUseCount(key), 0);
  EXPECT_EQ(FSKeyTableStart(), 2);
}

TEST_F(FontKeys, KeyNumbersNameTheirChain) {
  struct Case {
    QSInt32 kind, count;
    QSInt32 values[4];
  } cases[] = {{1, FSKeyUniqueID, {7}},     {1, FSKeyUniqueID, {8}},   {2, FSKeyNameSerial, {7}},
               {1, 4, {1000, 2000, 3000}},   {1, 2, {99}},              {0, 0, {}},
               {1, FSKeyUniqueID, {-5}},     {3, 4, {-1, -2, -3}}};
  QSUns32 last = 0;
  for (const auto &c : cases) {
    QSUns32 k = FSKeyFor(c.kind, c.count, c.values, "F");
    ASSERT_NE(k, 0u);
    EXPECT_GT(k, last);  // numbers only grow
    last = k;
    QSInt32 n = c.count > 0 ? c.count - 1 : c.count < 0 ? 1 : 0;
    if (n == 0) continue;
    QSUns32 tagged0 = (QSUns32)c.values[0] | ((QSUns32)c.kind << 24);
    QSUns32 expected = tagged0 % 23;
    if (c.count >= 3) {
      QSUns32 sum = tagged0;
      for (QSInt32 i = 1; i < n; ++i) sum += (QSUns32)c.values[i];
      expected = sum % 23;
    }
    EXPECT_EQ(k % 23, expected);
  }
}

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

TEST_F(FontKeys, FaceEncodingFallsBackToTheFont) {
  LoadedFont font("%!FontType1-1.0: T\n10 dict begin /Encoding StandardEncoding def\ncurrentdict end\n"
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
  EXPECT_EQ(FSFaceGlyphOf(f, font.font, 2), 0);  // unknown name: .notdef
  EXPECT_EQ(FSFaceGlyphOf(f, font.font, 'A'), 1);  // past the face's codes
  FSFontFace *copy = nullptr;
  ASSERT_EQ(FSFaceMake(&copy, f, 1, FSKeyNameSerial, &serial, "T"), 0);
  EXPECT_NE(copy->encoding, f->encoding);
  EXPECT_EQ(FSFaceGlyphOf(copy, font.font, 0), 2);
  ASSERT_EQ(FSFaceSetEncoding(f, font.font, nullptr, nullptr, 0), 0);
  EXPECT_EQ(FSFaceGlyphOf(f, font.font, 0), 0);
  EXPECT_EQ(FSFaceGlyphOf(f, font.font, 'B'), 2);
  FSFaceRelease(&copy);
  FSFaceRelease(&f);
}

}  // namespace
