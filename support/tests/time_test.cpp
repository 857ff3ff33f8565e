/*
 * Checks the tick count against a fake millisecond source and then the system one, and checks that
 * the local time record is filled within its ranges. The fake source reads a file-wide variable,
 * so each case sets that before it asks for ticks.
 */
#include <gtest/gtest.h>

#include "qs_time.h"

namespace {

QSUns32 gFakeMilliseconds = 0;
QSUns32 QSCALL FakeMilliseconds(void) { return gFakeMilliseconds; }

}  // namespace

TEST(Ticks, CountSixteenMillisecondUnitsOfTheInjectedSource) {
  QSMillisecondProc old = QSSetMillisecondProc(FakeMilliseconds);
  // The remainder is dropped: 1000 / 16 is 62.5 and gives 62.
  struct Case {
    QSUns32 ms, ticks;
  } cases[] = {{0, 0}, {15, 0}, {16, 1}, {1000, 62}, {0xFFFFFFFF, 0x0FFFFFFF}};
  for (const auto &c : cases) {
    gFakeMilliseconds = c.ms;
    EXPECT_EQ(QSGetTicks(), c.ticks) << c.ms;
  }
  EXPECT_EQ(QSSetMillisecondProc(nullptr), FakeMilliseconds);
  // Back on the system source, which does not run backwards within a test.
  QSUns32 a = QSGetTicks(), b = QSGetTicks();
  EXPECT_LE(b - a, 100u);
  QSSetMillisecondProc(old);
}

TEST(LocalTime, FillsEveryFieldButTheParserMark) {
  QSTimeRec rec;
  // Unlikely values show that zero is written and parseMark is left alone.
  rec.zero = 99;
  rec.parseMark = -48;
  QSGetLocalTimeRec(&rec);
  EXPECT_GE(rec.year, 2020);
  EXPECT_GE(rec.month, 1);
  EXPECT_LE(rec.month, 12);
  EXPECT_GE(rec.day, 1);
  EXPECT_LE(rec.day, 31);
  EXPECT_LE(rec.hour, 23);
  EXPECT_LE(rec.minute, 59);
  EXPECT_LE(rec.second, 59);
  EXPECT_EQ(rec.zero, 0);
  EXPECT_GE(rec.dayOfWeek, 1);
  EXPECT_LE(rec.dayOfWeek, 7);
  EXPECT_EQ(rec.parseMark, -48);
  EXPECT_GT(QSGetTime(), 1577836800u);  // after 2020-01-01
}
