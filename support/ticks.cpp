// Ticks, calendar time and the local date-time record.
#include "qs_time.h"

#include <time.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// The count wraps to 0 after 2^32 ms, about 49.7 days, so callers should compare unsigned
// differences and not the values themselves.
QSUns32 QSCALL SystemMilliseconds(void) {
#if defined(_WIN32)
  return (QSUns32)GetTickCount();
#else
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds are widened to 64 bits before the multiplication, and only the sum is cut to 32 bits.
  return (QSUns32)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
#endif
}

QSMillisecondProc gMilliseconds = SystemMilliseconds;

}  // namespace

extern "C" QSMillisecondProc QSSetMillisecondProc(QSMillisecondProc proc) {
  QSMillisecondProc old = gMilliseconds;
  // Null selects the system source, so gMilliseconds can be called without a test.
  gMilliseconds = proc ? proc : SystemMilliseconds;
  return old;
}

// Ticks have 28 bits: after 0x0FFFFFFF they start again at 0.
extern "C" QSUns32 QSCALL QSGetTicks(void) { return gMilliseconds() >> 4; }

extern "C" QSUns32 QSCALL QSGetTime(void) { return (QSUns32)time(nullptr); }

extern "C" void QSCALL QSGetLocalTimeRec(QSTimeRec *rec) {
  if (!rec) return;
#if defined(_WIN32)
  SYSTEMTIME st;
  GetLocalTime(&st);
  rec->year = (QSInt16)st.wYear;
  rec->month = (QSInt16)st.wMonth;
  rec->day = (QSInt16)st.wDay;
  rec->hour = (QSInt16)st.wHour;
  rec->minute = (QSInt16)st.wMinute;
  rec->second = (QSInt16)st.wSecond;
  // Windows counts from Sunday as 0; the record has Sunday as 1.
  rec->dayOfWeek = (QSInt16)(st.wDayOfWeek + 1);
#else
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  rec->year = (QSInt16)(local.tm_year + 1900);
  rec->month = (QSInt16)(local.tm_mon + 1);
  rec->day = (QSInt16)local.tm_mday;
  rec->hour = (QSInt16)local.tm_hour;
  rec->minute = (QSInt16)local.tm_min;
  // A leap second arrives as 60 and is stored as 59.
  rec->second = (QSInt16)(local.tm_sec > 59 ? 59 : local.tm_sec);
  rec->dayOfWeek = (QSInt16)(local.tm_wday + 1);
#endif
  rec->zero = 0;
}
