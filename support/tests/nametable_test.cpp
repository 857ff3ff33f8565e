/*
 * Checks a name table that turns each distinct text into a small index and back. A lookup answers
 * the index, or 0xFFFF together with the bucket that the following add needs, so the two calls
 * form a pair. The tests look beneath those calls as well: hash chains made of cells, texts packed
 * into chunks, and the arrays that hold entries and chunks. Failed allocations and array limits
 * must leave the table as it was before the add.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nametable_priv.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Owns the table for one test and destroys it even when an ASSERT returns early. Disarming in the
// same place keeps a planned failure from reaching the next test.
struct TableGuard {
  QSNameTable t;
  ~TableGuard() {
    QSNameTableDestroy(t);
    QSPlatMemFailNext(0);
  }
};

// Computes the expected bucket independently of the table. With 11 buckets, "k8" gives 107 % 11 =
// 8, then (8 * 32 + 56) % 11 = 4. The bytes are taken as unsigned, so those above 0x7F add 128 to
// 255 rather than a negative number.
QSUns16 Bucket(const std::string &text, QSUns16 buckets) {
  unsigned h = 0;
  for (unsigned char c : text) h = (h * 32 + c) % buckets;
  return (QSUns16)h;
}

// Adds the text only when the lookup misses, and hands on the bucket that this lookup found, so a
// text is not entered twice.
QSUns16 Intern(QSNameTable t, const char *text) {
  QSUns16 bucket = 0;
  QSUns16 index = QSNameTableLookup(t, text, &bucket);
  return index != 0xFFFF ? index : QSNameTableAdd(t, text, bucket);
}

// Needs at least one chunk. The reference points into the array's storage, so read it before
// adding more texts, which can make the array grow.
const QSNameChunk &LastChunk(QSNameTable t) {
  QSArray chunks = QSNameTableFieldsOf(t)->chunks;
  return static_cast<QSNameChunk *>(chunks->data)[chunks->count - 1];
}

}  // namespace

TEST(NameTable, NewRefusesNoBucketsAndTakesDefaults) {
  EXPECT_EQ(QSTry([] { QSNameTableNew(0, 10, 10, 10); }), QSErrBadParm);
  EXPECT_EQ(QSTry([] { QSNameTableNew(-3, 10, 10, 10); }), QSErrBadParm);
  // Zero and negative sizes both select the defaults. The cell array starts with one head per
  // bucket in use and room for as many again: 53 and 106.
  TableGuard g{QSNameTableNew(53, 0, -1, 0)};
  QSNameTableFields *f = QSNameTableFieldsOf(g.t);
  EXPECT_EQ(f->bucketCount, 53);
  EXPECT_EQ(g.t->count, 53);
  EXPECT_EQ(g.t->capacity, 106);
  EXPECT_EQ(g.t->growBy, 32);
  EXPECT_EQ(f->entries->capacity, 64);
  EXPECT_EQ(f->entries->growBy, 64);
  EXPECT_EQ(f->laterChunkSize, 2176);
  EXPECT_EQ(LastChunk(g.t).size, 2176);
  for (QSUns16 i = 0; i < 53; ++i) {
    EXPECT_EQ(QSNameTableCells(g.t)[i].entry, 0xFFFF);
    EXPECT_EQ(QSNameTableCells(g.t)[i].link, 0xFFFF);
  }
}

TEST(NameTable, NewGivesEverythingBackWhenMemoryRunsOut) {
  QSNameTable keep = QSNameTableNew(1, 0, 0, 0);  // the array head pool exists
  // The count is far above what one creation asks for, so retries fail too.
  QSPlatMemFailNext(1000);
  EXPECT_EQ(QSTry([] { QSNameTableNew(7, 0, 0, 0); }), QSErrArrayNoMemory);
  QSPlatMemFailNext(0);
  QSNameTableDestroy(keep);  // the leak checker sees anything left behind
}

TEST(NameTable, LookupAnswersBucketAndAddNumbersInOrder) {
  TableGuard g{QSNameTableNew(7, 0, 0, 0)};
  // The empty text is a name of its own, case matters, and the last text has bytes above 0x7F.
  const char *texts[] = {"", "Alpha", "beta", "alpha", "\xC3\xA9t\xC3\xA9"};
  for (int i = 0; i < 5; ++i) {
    // This start value is no valid bucket, so the check below proves that a lookup writes the
    // bucket even on a miss.
    QSUns16 bucket = 0xEEEE;
    EXPECT_EQ(QSNameTableLookup(g.t, texts[i], &bucket), 0xFFFF);
    EXPECT_EQ(bucket, Bucket(texts[i], 7)) << texts[i];
    EXPECT_EQ(QSNameTableAdd(g.t, texts[i], bucket), i);
  }
  for (int i = 0; i < 5; ++i) {
    QSUns16 bucket = 0xEEEE;
    EXPECT_EQ(QSNameTableLookup(g.t, texts[i], &bucket), i);
    EXPECT_EQ(bucket, Bucket(texts[i], 7));
    EXPECT_STREQ(QSNameTableGetString(g.t, (QSUns16)i), texts[i]);
  }
  EXPECT_EQ(Bucket("", 7), 0);
  // Five texts take indexes 0 to 4, so 5 is past the end and reads as an empty string.
  EXPECT_STREQ(QSNameTableGetString(g.t, 5), "");
}

TEST(NameTable, CollidingTextsChainThroughOverflowCells) {
  const QSUns16 buckets = 11;
  // Texts of one bucket, found by the hash rule itself.
  std::vector<std::string> same;
  for (int i = 0; same.size() < 3; ++i) {
    std::string text = "k" + std::to_string(i);
    if (Bucket(text, buckets) == 4) same.push_back(text);
  }
  TableGuard g{QSNameTableNew(buckets, 0, 0, 0)};
  // This text hashes to bucket 2, so it takes index 0 without touching the chain of bucket 4. The
  // three colliding texts then get 1, 2 and 3.
  Intern(g.t, "other");
  QSUns16 a = Intern(g.t, same[0].c_str());
  QSUns16 b = Intern(g.t, same[1].c_str());
  QSUns16 c = Intern(g.t, same[2].c_str());
  const QSNameCell *cells = QSNameTableCells(g.t);
  EXPECT_EQ(cells[4].entry, a);
  ASSERT_EQ(g.t->count, buckets + 2);
  EXPECT_EQ(cells[4].link, buckets);  // the first overflow cell, right after the heads
  EXPECT_EQ(cells[buckets].entry, b);
  EXPECT_EQ(cells[buckets].link, buckets + 1);
  EXPECT_EQ(cells[buckets + 1].entry, c);
  EXPECT_EQ(cells[buckets + 1].link, 0xFFFF);
  for (QSUns16 i = 0; i < 3; ++i) EXPECT_EQ(QSNameTableLookup(g.t, same[i].c_str(), nullptr), a + i);
}

TEST(NameTable, PacksTextsIntoChunksAndGivesLongOnesTheirOwn) {
  TableGuard g{QSNameTableNew(3, 0, 16, 32)};
  const char *first = QSNameTableGetString(g.t, Intern(g.t, "abcdefghijklmn"));  // 15 of 16 bytes
  EXPECT_EQ(LastChunk(g.t).used, 15);
  Intern(g.t, "a");  // 15 + 2 is not below 16: a new chunk of the later size
  EXPECT_EQ(LastChunk(g.t).size, 32);
  EXPECT_EQ(LastChunk(g.t).used, 2);
  std::string longText(100, 'x');
  // With its terminator the text needs 101 bytes, more than the later size of 32, so its chunk is
  // made exactly that big and is full at once.
  QSUns16 big = Intern(g.t, longText.c_str());
  EXPECT_EQ(LastChunk(g.t).size, 101);
  EXPECT_EQ(LastChunk(g.t).used, 101);
  EXPECT_EQ(QSNameTableGetString(g.t, big), LastChunk(g.t).data);
  Intern(g.t, "b");
  EXPECT_EQ(LastChunk(g.t).size, 32);
  // Many more texts: the directory grows and stored texts never move.
  std::vector<const char *> stored;
  // Names from "name100" on take 8 bytes. Three fill 24 of 32, and a fourth would not stay below
  // 32, so the last hundred alone need more than 30 chunks.
  for (int i = 0; i < 200; ++i) {
    std::string text = "name" + std::to_string(i);
    stored.push_back(QSNameTableGetString(g.t, Intern(g.t, text.c_str())));
  }
  EXPECT_GT(QSNameTableFieldsOf(g.t)->chunks->count, 8);
  EXPECT_STREQ(QSNameTableGetString(g.t, 0), "abcdefghijklmn");
  EXPECT_EQ(QSNameTableGetString(g.t, 0), first);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(QSNameTableGetString(g.t, QSNameTableLookup(g.t, stored[i], nullptr)), stored[i]);
    EXPECT_EQ(std::string(stored[i]), "name" + std::to_string(i));
  }
}

TEST(NameTable, RefusesTextsPastTheArrayLimitAndStaysWhole) {
  TableGuard g{QSNameTableNew(1, 0, 0, 0)};
  // The entry array passes its limit first, at exactly 0x10000 bytes of
  // 4-byte places: the same count of names on every build.
  const QSUns32 limit = 16320;
  QSErrorCode err = 0;
  QSUns32 n = 0;
  for (; n < 20000 && !err; ++n) {
    std::string text = "t" + std::to_string(n);
    err = QSTry([&] { EXPECT_EQ(Intern(g.t, text.c_str()), n); });
  }
  // The loop also counts the add that failed; stepping back makes n both the number of stored
  // names and the number in the refused text.
  --n;
  EXPECT_EQ(err, QSErrArrayNoMemory);
  EXPECT_EQ(n, limit);
  std::string failed = "t" + std::to_string(n);
  QSUns16 bucket = 0;
  EXPECT_EQ(QSNameTableLookup(g.t, failed.c_str(), &bucket), 0xFFFF);
  EXPECT_EQ(QSTry([&] { QSNameTableAdd(g.t, failed.c_str(), bucket); }), QSErrArrayNoMemory);
  EXPECT_EQ(QSNameTableLookup(g.t, failed.c_str(), nullptr), 0xFFFF);
  EXPECT_EQ(QSNameTableLookup(g.t, "t0", nullptr), 0);
  EXPECT_EQ(QSNameTableLookup(g.t, ("t" + std::to_string(n - 1)).c_str(), nullptr), n - 1);
  EXPECT_EQ(g.t->count, n);  // one head cell plus an overflow cell per later text
}

TEST(NameTable, FailedChunkLeavesTextAbsent) {
  TableGuard g{QSNameTableNew(5, 0, 8, 8)};
  Intern(g.t, "abc");
  QSUns16 bucket = 0;
  EXPECT_EQ(QSNameTableLookup(g.t, "a-longer-text", &bucket), 0xFFFF);
  QSPlatMemFailNext(1000);
  // The text needs 14 bytes and cannot share an 8-byte chunk, so the add must ask for a new one.
  EXPECT_EQ(QSTry([&] { QSNameTableAdd(g.t, "a-longer-text", bucket); }), QSErrNoMemory);
  QSPlatMemFailNext(0);
  EXPECT_EQ(QSNameTableLookup(g.t, "a-longer-text", nullptr), 0xFFFF);
  EXPECT_EQ(QSNameTableFieldsOf(g.t)->entries->count, 1);
  // No index was used up by the failed add, so the second attempt gets 1, right after "abc".
  EXPECT_EQ(Intern(g.t, "a-longer-text"), 1);
  EXPECT_EQ(QSNameTableLookup(g.t, "abc", nullptr), 0);
}
