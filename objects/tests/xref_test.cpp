/*
 * Checks how a document opened from PDF bytes reads its cross-reference entries, follows the free
 * list and hands out object numbers. PdfBuilder makes whole files, with chosen entry lines
 * replaced by bad ones, while other tests write the bytes by hand and give FileDoc the table size
 * and the offset of the first entry. Entry lines are parsed when an object is needed, so damage
 * shows up at use and not on opening. New objects take numbers from the free list first and then
 * from past the end of the table.
 */
#include "obj_test_util.h"

using namespace objtest;

TEST(XrefEntries, LinesAreReadOnlyForTouchedPages) {
  // 300 objects on two pages of 204 entries; the second page's lines are
  // garbage, which matters only once an object there is used.
  PdfBuilder b;
  for (int n = 1; n < 300; ++n) b.Add(n, std::to_string(n * 10));
  std::vector<std::pair<int, std::string>> bad;
  // The garbage is 20 bytes long like a real entry. Numbers 0 to 203 fill the first page, so 203
  // is the last one that reads well.
  for (int n = 204; n < 300; ++n) bad.push_back({n, "garbage garbage !!\r\n"});
  b.Build(bad);
  FileDoc f(b);
  EXPECT_EQ(LymIntegerGetValue(f.Ref(5)), 50);
  EXPECT_EQ(LymIntegerGetValue(f.Ref(203)), 2030);
  EXPECT_EQ(LymDocGetEntry(f.doc, 100, 1)->location, (QSInt32)b.offsets[100]);
  EXPECT_EQ(Raised([&] { LymObjGetType(f.Ref(250)); }), LymErrBadXrefEntry);
}

TEST(XrefEntries, LineFormsAndTheirMeaning) {
  struct Case {
    const char *what;
    std::string line;
    QSErrorCode code;
    QSInt32 location;
    QSUns16 gen;
  } cases[] = {
      {"in use", "0000000123 00002 n\r\n", 0, 123, 2},
      {"in use with space LF", "0000000123 00000 n \n", 0, 123, 0},
      {"free", "0000000000 00007 f\r\n", 0, -1, 7},
      {"in use at offset 0 is free", "0000000000 00000 n\r\n", 0, -1, 0xFFFF},
      {"nine-digit offset", "000000123 00000 n\r\n", LymErrBadXrefEntry, 0, 0},
      {"short generation", "0000000123 0000 n\r\n ", LymErrBadXrefEntry, 0, 0},
      {"other keyword", "0000000123 00000 x\r\n", LymErrBadXrefEntry, 0, 0},
      {"keyword run on", "0000000123 00000 nn\r\n", LymErrBadXrefEntry, 0, 0},
      {"offset beyond 31 bits", "9999999999 00000 n\r\n", LymErrBadXrefEntry, 0, 0},
      {"generation past the last is free", "0000000123 65536 n\r\n", 0, -1, 0xFFFF},
      {"generation beyond 16 bits is free", "0000000123 99999 f\r\n", 0, -1, 0xFFFF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The line under test is entry 1 of 3. The table header "xref\n0 3\n" takes 9 bytes, which is
    // the entry offset passed to FileDoc.
    std::string bytes = "xref\n0 3\n0000000000 65535 f\r\n" + c.line + "0000000000 65535 f\r\ntrailer\n";
    FileDoc f(bytes, 3, 9);
    LymEntry *e = nullptr;
    EXPECT_EQ(Raised([&] { e = LymDocGetEntry(f.doc, 1, 1); }), c.code);
    // After an error the pointer is still null and must not be followed.
    if (!c.code) {
      EXPECT_EQ(e->location, c.location);
      EXPECT_EQ(e->gen, c.gen);
    }
    // Object 0 always reads as the free-list head.
    EXPECT_EQ(LymDocGetEntry(f.doc, 0, 1)->gen, 0xFFFF);
  }
}

TEST(XrefEntries, NumbersFreedForGoodAreNeverReused) {
  // 1 is free for good (generation 65535), 2 is free with generation 4;
  // the free list in the file runs 0 -> 1 -> 2.
  std::string bytes =
      "xref\n0 4\n0000000001 65535 f\r\n0000000002 65535 f\r\n0000000000 00004 f\r\n"
      "0000000000 65535 f\r\ntrailer\n";
  FileDoc f(bytes, 4, 9);
  // Entry 1 is passed over for its generation 65535, so number 2 is taken with the generation 4
  // that its entry gives. Entry 3 is also retired, so the next object gets 4, past the table.
  LymObj o = LymIntegerNew(f.doc, 1, 1);
  EXPECT_EQ(LymObjGetNumber(o), 2);
  EXPECT_EQ(LymObjHeadGen(o.head), 4);
  EXPECT_EQ(LymObjGetNumber(LymIntegerNew(f.doc, 1, 1)), 4);
}

TEST(XrefEntries, BrokenFreeListIsDroppedNotFollowed) {
  struct Case {
    const char *what;
    std::string lines;
  } cases[] = {
      {"cycle", "0000000001 65535 f\r\n0000000001 65535 f\r\n0000000000 65535 f\r\n"},
      {"past the table", "0000009999 65535 f\r\n0000000000 65535 f\r\n0000000000 65535 f\r\n"},
      {"into an object in use", "0000000001 65535 f\r\n0000000050 00000 n\r\n0000000000 65535 f\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    FileDoc f("xref\n0 3\n" + c.lines + "trailer\n", 3, 9);
    EXPECT_EQ(LymObjGetNumber(LymIntegerNew(f.doc, 1, 1)), 3);
  }
}

TEST(XrefEntries, DestroyingAnObjectFromTheFileFreesItsNumber) {
  PdfBuilder b;
  b.Add(1, "<< /A 1 >>");
  b.Add(2, "[1 0 R]");
  FileDoc f(b);
  LymObj d = f.Ref(1);
  EXPECT_EQ(LymObjGetType(d), LymTypeDict);
  LymObjDestroy(d);
  EXPECT_TRUE(LymDocIsDirty(f.doc));
  // Object 2 is first used after the destroy, and its reference still names generation 0 of object
  // 1, so it reads null.
  EXPECT_EQ(LymObjGetType(LymArrayGetElem(f.Ref(2), 0)), LymTypeNull);
  LymObj n = LymIntegerNew(f.doc, 1, 3);
  EXPECT_EQ(LymObjGetNumber(n), 1);
  EXPECT_EQ(LymObjHeadGen(n.head), 1);
}

TEST(XrefEntries, DestroyThatCannotReadTheFreeListHeadChangesNothing) {
  PdfBuilder b;
  b.Add(1, "<< /Length 5 >>\nstream\nhello\nendstream");
  // The generation of entry 0 contains a letter, so the head of the free list cannot be read.
  b.Build({{0, "0000000000 6I535 f\r\n"}});
  FileDoc f(b);
  LymObj s = f.Ref(1);
  ASSERT_EQ(LymObjGetType(s), LymTypeStream);
  // Freeing a number needs entry 0. The error must come before anything is changed, so the stream
  // and its length are checked again afterwards.
  EXPECT_EQ(Raised([&] { LymObjDestroy(s); }), LymErrBadXrefEntry);
  EXPECT_EQ(LymObjGetType(s), LymTypeStream);
  EXPECT_EQ(LymStreamGetLength(s), 5);
  EXPECT_EQ(Raised([&] { LymIntegerNew(f.doc, 1, 1); }), LymErrBadXrefEntry);
}

TEST(XrefEntries, ObjectWhoseNumberIsFreeIsNotRead) {
  // Size 3 without entry lines: numbers below 3 that were never found are
  // free for good.
  std::string bytes = "%PDF-1.4\n1 0 obj 7 endobj\n2 0 obj [1] endobj\n";
  // The offset -1 stands for a table without entry lines. The two objects start at 9 and at 9 + 17
  // = 26, but a readable object at the right place does not make a free number valid.
  FileDoc f(bytes, 3, -1);
  EXPECT_EQ(Raised([&] { LymDocReadObjAt(f.doc, LymTypeUnknown, 9); }), LymErrFreeObject);
  EXPECT_EQ(Raised([&] { LymDocReadObjAt(f.doc, LymTypeUnknown, 26); }), LymErrFreeObject);
  EXPECT_EQ(LymObjGetType(f.Ref(1)), LymTypeNull);
}

TEST(XrefEntries, NumberZeroIsNeverAnObject) {
  // Entry 0 claims to be in use at a real "0 0 obj" header.
  std::string head = "%PDF-1.4\n";
  std::string body = "0 0 obj << /A 1 >> endobj\n1 0 obj [0 0 R] endobj\n";
  std::string lines = "0000000009 00000 n\r\n0000000035 00000 n\r\n";
  std::string bytes = head + body + "xref\n0 2\n" + lines + "trailer\n";
  // Object 0 starts at 9, after the header line, and object 1 at 9 + 26 = 35, matching the
  // entries. The added 9 skips "xref\n0 2\n".
  FileDoc f(bytes, 2, (int)(head.size() + body.size() + 9));
  EXPECT_EQ(LymObjGetType(f.Ref(0)), LymTypeNull);
  EXPECT_EQ(LymObjGetType(LymArrayGetElem(f.Ref(1), 0)), LymTypeNull);
  EXPECT_EQ(Raised([&] { LymDocReadObjAt(f.doc, LymTypeUnknown, 9); }), LymErrBadObjHeader);
  LymObj a = LymDictNew(f.doc, 1, 0);
  LymObj b = LymDictNew(f.doc, 1, 0);
  // Freeing and reusing a number goes through entry 0 as the list head, so the entry must read as
  // free whatever its line claimed.
  LymObjDestroy(a);
  EXPECT_EQ(LymObjGetNumber(LymIntegerNew(f.doc, 1, 1)), LymObjGetNumber(a));
  EXPECT_EQ(LymObjGetType(b), LymTypeDict);
  EXPECT_EQ(LymDocGetEntry(f.doc, 0, 1)->location, LymLocFree);
}
