// Byte-array appends and the operator table.
#include <gtest/gtest.h>

#include <cstring>

#include "content_priv.h"
#include "content_test_util.h"
#include "qs_startup.h"

namespace contenttest {
namespace {

// Owns the array for one block: element size 1 makes it a byte array, and the destructor frees it
// even when an ASSERT or a raise leaves the block early.
struct ArrayHolder {
  QSArray a;
  ArrayHolder(QSInt32 capacity, QSInt32 grow) : a(QSArrayNewEx(1, capacity, grow)) {}
  ~ArrayHolder() { QSArrayDestroy(a); }
};

TEST(ByteArray, AppendsPlaceBytesWhereTheirFormSays) {
  // The inner blocks end each holder before the shutdown at the bottom, so no array is destroyed
  // after the support library has stopped.
  QSSupportStartup();
  {
    ArrayHolder h(16, 8);
    QSArray a = h.a;
    const char abc[] = "abc";
    // The answer is the offset of the text, not of its two-byte length: 2 + 3 bytes + 1 zero
    // leaves count at 6.
    EXPECT_EQ(QSByteArrayAppendCounted(a, abc, 3), 2);
    EXPECT_EQ(a->count, 6);
    const unsigned char *d = static_cast<unsigned char *>(a->data);
    EXPECT_EQ(d[0] | d[1] << 8, 3);
    EXPECT_EQ(std::memcmp(d + 2, "abc", 4), 0);  // the bytes and their zero
    QSInt16 two = 0x1234;
    EXPECT_EQ(QSByteArrayAppend16(a, &two), 6);  // unaligned
    EXPECT_EQ(a->count, 8);
    QSByteArrayAppend16(a, &two);
    QSInt32 four = 7;
    EXPECT_EQ(QSByteArrayAppend32(a, &four), 10);
    EXPECT_EQ(QSByteArrayAppend32Aligned(a, &four), 16);  // 14 rounds up to 16
    // A null source still reserves the bytes, which read as zero: count goes from 20 to 25.
    EXPECT_EQ(QSByteArrayAppendAligned(a, nullptr, 5), 20);
    EXPECT_EQ(a->count, 25);
    for (int i = 20; i < 25; ++i) EXPECT_EQ(static_cast<unsigned char *>(a->data)[i], 0);
  }
  {
    ArrayHolder h(8, 4);
    // The value goes to offset 8, the old capacity, so room must be made for the three bytes of
    // padding as well as the four of the value.
    h.a->count = 5;
    QSInt32 v = 1;
    EXPECT_EQ(QSByteArrayAppend32Aligned(h.a, &v), 8);
  }
  {
    // capacity == count + 2: the array grows before a 2-byte append.
    ArrayHolder h(6, 4);
    h.a->count = 4;
    QSInt16 v = 1;
    QSByteArrayAppend16(h.a, &v);
    EXPECT_EQ(h.a->capacity, 10);
  }
  {
    // Growth past the limit raises and leaves the array as it was.
    ArrayHolder h(65000, 600);
    // 64990 + 40 = 65030 exceeds the capacity of 65000, so the append has to try to grow.
    h.a->count = 64990;
    char big[40] = {};
    EXPECT_EQ(Raised([&] { QSByteArrayAppendAligned(h.a, big, 40); }), QSErrArrayTooBig);
    EXPECT_EQ(h.a->count, 64990);
    EXPECT_EQ(h.a->capacity, 65000);
  }
  QSSupportShutdown();
}

class OperatorTable : public ContentTest {};

TEST_F(OperatorTable, EveryRowIsFoundByItsNameAtItsRow) {
  struct Row {
    QSInt16 row;
    const char *name;
  };
// Takes the row number and name from each list entry, so an operator added to the list is tested
// without an edit here.
#define PD_ROW_NAME(row, id, name, sig, check, flags) {row, name},
  const Row rows[] = {PD_CONTENT_OPERATORS(PD_ROW_NAME)};
#undef PD_ROW_NAME
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(PDContentOperatorLookup(r.name, (QSInt32)std::strlen(r.name)), r.row);
    EXPECT_STREQ(PDContentOperatorName(r.row), r.name);
  }
  EXPECT_EQ(PDContentLongestSignature(), 6);
  // Row 0 means not found. "Tjj" checks that a known name followed by another letter does not
  // match.
  for (const char *unknown : {"sh", "ID", "EI", "bb", "", "Tjj"})
    EXPECT_EQ(PDContentOperatorLookup(unknown, (QSInt32)std::strlen(unknown)), 0) << unknown;
}

TEST_F(OperatorTable, HashKeepsEightBits) {
  // "~" is 126 - 32 = 94; "gs" is 's' + 32 * ('g' - 32) = 115 + 2208, mod 256.
  EXPECT_EQ(PDContentNameHash("~", 1), 94);
  EXPECT_EQ(PDContentNameHash("gs", 2), (115 + 32 * 71) % 256);
  // A leading space counts 32 - 32 = 0, and later bytes are added whole, so the result is 120.
  EXPECT_EQ(PDContentNameHash(" x", 2), 'x');
  // A keyword that hashes to 255 goes down the last chain like any other:
  // "!" gives 1, then 223 + 32 = 255.
  EXPECT_EQ(PDContentNameHash("!\xDF", 2), 255);
  EXPECT_EQ(PDContentOperatorLookup("!\xDF", 2), 0);
  // The unknown keyword costs a warning, not the run: it answers 0 and the "1 g" behind it still
  // acts.
  EXPECT_EQ(Hex(RunText("!\xDF 1 g")), Hex(0));
  EXPECT_EQ(TheLog().ops, std::vector<std::string>{"g 1"});
  EXPECT_EQ(TheLog().warnings, std::vector<std::string>{"PDErrContentUnknownOperator !\xDF"});
}

TEST_F(OperatorTable, ActionSlotsOutsideTheTableAreRefused) {
  EXPECT_EQ(Raised([] { PDContentSetAction(0, nullptr); }), QSErrBadParm);
  EXPECT_EQ(Raised([] { PDContentSetAction(81, nullptr); }), QSErrBadParm);
  // Reading a slot past the end answers null, where setting it raises.
  EXPECT_EQ(PDContentGetAction(81), nullptr);
}

}  // namespace
}  // namespace contenttest
