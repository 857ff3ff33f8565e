// The idle procedure list and its runner, and the busy counters.
#include "qv_idle.h"

#include <vector>

#include "app_priv.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_time.h"
#include "qv_shell.h"
#include "qv_sys.h"

namespace {

// Ticks are the millisecond count shifted right by 4: they run from 0 to
// 0x0FFFFFFF and wrap to 0. Due times live in the same space and an entry
// is due when it lies at most half the space behind now.
constexpr QSUns32 kTickMask = 0x0FFFFFFFu;
constexpr QSUns32 kHalfSpace = 0x08000000u;

QSUns32 TickAdd(QSUns32 tick, QSUns32 ticks) { return (tick + ticks) & kTickMask; }
QSUns32 TicksUntil(QSUns32 now, QSUns32 due) { return (due - now) & kTickMask; }
bool IsDue(QSUns32 now, QSUns32 due) { return ((now - due) & kTickMask) < kHalfSpace; }

struct IdleEntry {
  IdleEntry *next;
  QVIdleProc proc;
  void *clientData;
  QSUns32 period;
  QSUns32 due;
  bool oneShot;
};

IdleEntry *gHead;
// The run cursors of the runs under way (a procedure may run the list
// again, from a modal loop); removing an entry moves every cursor on it.
std::vector<IdleEntry **> gCursors;
QSInt32 gBusyNesting;
QSInt32 gIdleRunning;

void Add(QVIdleProc proc, void *clientData, QSUns32 period, QSUns32 delay, bool oneShot) {
  if (period > QVIdleMaxPeriod) period = QVIdleMaxPeriod;
  if (delay > QVIdleMaxPeriod) delay = QVIdleMaxPeriod;
  QSUns32 due = TickAdd(QSGetTicks(), delay);
  gHead = new IdleEntry{gHead, proc, clientData, period, due, oneShot};
  const QVShellProcs *shell = QVAppGetPlatProcs();
  if (auto changed = QV_PLAT_ENTRY(shell, QVShellProcs, IdleProcsChanged)) changed(due);
}

}  // namespace

void QSCALL QVAppRegisterIdleProc(QVIdleProc proc, void *clientData, QSUns32 period) {
  Add(proc, clientData, period, 0, false);
}

void QVAppAddIdleProcOnce(QVIdleProc proc, void *clientData, QSUns32 delay) {
  Add(proc, clientData, delay, delay, true);
}

void QSCALL QVAppUnregisterIdleProc(QVIdleProc proc, void *clientData) {
  for (IdleEntry **at = &gHead; *at;) {
    IdleEntry *entry = *at;
    if (entry->proc != proc || entry->clientData != clientData) {
      at = &entry->next;
      continue;
    }
    for (IdleEntry **cursor : gCursors)
      if (*cursor == entry) *cursor = entry->next;
    *at = entry->next;
    delete entry;
  }
}

QSUns32 QVAppRunIdleProcs(void) {
  QSUns32 now = QSGetTicks();
  if (QVAppCheckBusy(0)) return TickAdd(now, 1);
  bool any = false;
  QSUns32 soonest = kTickMask;
  IdleEntry *cursor = gHead;
  gCursors.push_back(&cursor);
  auto done = QSScopeExit([] { gCursors.pop_back(); });
  while (IdleEntry *entry = cursor) {
    cursor = entry->next;
    if (IsDue(now, entry->due)) {
      entry->due = TickAdd(now, entry->period);
      // The procedure may remove its own entry: keep what is needed after.
      QVIdleProc proc = entry->proc;
      void *clientData = entry->clientData;
      bool oneShot = entry->oneShot;
      QSUns32 next = entry->due;
      gBusyNesting++;
      gIdleRunning++;
      QSBoundaryIgnore([&] { proc(clientData); });
      if (oneShot) QVAppUnregisterIdleProc(proc, clientData);
      gBusyNesting--;
      gIdleRunning--;
      if (oneShot) continue;
      if (TicksUntil(now, next) < soonest) soonest = TicksUntil(now, next);
    } else if (TicksUntil(now, entry->due) < soonest) {
      soonest = TicksUntil(now, entry->due);
    }
    any = true;
  }
  return any ? TickAdd(now, soonest) : 0xFFFFFFFFu;
}

QSBool QSCALL QVAppIsIdle(void) {
  if (gBusyNesting == 0) return 1;
  if (gBusyNesting == 1) return gIdleRunning == 1 || QVAppIsPlatformDialogUp();
  return 0;
}

void QVAppAdjustIdleNesting(QSBool enter) { gBusyNesting += enter ? 1 : -1; }

QSBool QVAppCheckBusy(QSBool beep) {
  if (!QSFileIsWaitingForData()) return 0;
  if (beep) QVSysBeep(0);
  return 1;
}

void QVIdleResetState(void) {
  while (gHead) {
    IdleEntry *next = gHead->next;
    delete gHead;
    gHead = next;
  }
  gBusyNesting = 0;
  gIdleRunning = 0;
  if (gCursors.empty()) std::vector<IdleEntry **>().swap(gCursors);
}
