// The tick counter, calendar time and the local date-time record.
#ifndef QS_TIME_H
#define QS_TIME_H

#include "qs_types.h"

typedef struct QSTimeRec {
  QSInt16 year;   // full year, such as 1997
  QSInt16 month;  // 1-12
  QSInt16 day;    // 1-31
  QSInt16 hour;
  QSInt16 minute;
  QSInt16 second;
  QSInt16 zero;       // always 0 from QSGetLocalTimeRec
  QSInt16 dayOfWeek;  // 1-7, Sunday = 1
  QSInt16 parseMark;  // set only by the date parser; QSGetLocalTimeRec leaves it
} QSTimeRec;

// Answers the system's millisecond count.
typedef QSUns32(QSCALL *QSMillisecondProc)(void);

#ifdef __cplusplus
extern "C" {
#endif

// The millisecond count divided by 16 (ticks of 1/62.5 second). It wraps;
// compare tick counts unsigned.
QSUns32 QSCALL QSGetTicks(void);
// Calendar time in seconds since 1970.
QSUns32 QSCALL QSGetTime(void);
// Fills every field but parseMark from the local date and time.
void QSCALL QSGetLocalTimeRec(QSTimeRec *rec);

// Test hook: replaces the millisecond source behind QSGetTicks; null puts
// the system's back. Answers the procedure that was in use.
QSMillisecondProc QSSetMillisecondProc(QSMillisecondProc proc);

#ifdef __cplusplus
}
#endif

#endif
