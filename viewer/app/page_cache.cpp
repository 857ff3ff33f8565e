// The page cache in the running viewer: set up from the preferences at
// start-up, rendering ahead in idle time, forgetting closing documents.
#include <algorithm>

#include "app_priv.h"
#include "doc_priv.h"
#include "pd_page_cache.h"
#include "qs_notify.h"
#include "qv_idle.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_startup.h"
#include "qv_view.h"

namespace {

constexpr QSUns32 kRenderAheadPeriod = 60;

// True while QVAppRenderAheadIdle is registered, which keeps it from being registered twice.
bool gRenderingAhead = false;

QSBool ViewsPending() { return QVAppViewsPending(); }

void QSCALL OnDocWillClose(void *doc, void *) {
  if (doc && static_cast<QVDoc>(doc)->pdDoc) PDPageCacheFlushDoc(static_cast<QVDoc>(doc)->pdDoc);
}

void StopRenderAhead() {
  if (!gRenderingAhead) return;
  gRenderingAhead = false;
  QVAppUnregisterIdleProc(QVAppRenderAheadIdle, nullptr);
}

}  // namespace

bool QVAppStartPageCache(QSInt32 memoryBudget) {
  // The smaller value wins and a negative one becomes 0: a preference of 8000000 with a budget of
  // 5000000 gives 5000000.
  QSInt32 limit = std::min((QSInt32)QVAppGetPreference(qvpMaxPageCacheBytes), memoryBudget);
  if (limit < 0) limit = 0;
  bool up = PDPageCacheStart(limit, (QSFixed)QVAppGetPreference(qvpMaxPageCacheZoom),
                             (QSUns32)QVAppGetPreference(qvpMinPageCacheTicks), ViewsPending,
                             (QSBool)QVAppGetPreference(qvpUsePageCache)) != 0;
  // PDPageCacheEnd runs after a failed start too. The notification and the render-ahead hook are
  // not set yet, so they need no undoing.
  if (!up || limit <= 0) {
    PDPageCacheEnd();
    return false;
  }
  QSNotifierRegister(QSNotifQVDocBeforeClose, QSExtGetHost(), (void *)OnDocWillClose, nullptr);
  QVViewSetRenderAheadProc(QVAppStartRenderAhead);
  return true;
}

void QVAppEndPageCache(void) {
  // First nothing new may start, then the idle procedure goes, then the notification, so that none
  // of them calls into the cache after its end.
  QVViewSetRenderAheadProc(nullptr);
  StopRenderAhead();
  QSNotifierUnregister(QSNotifQVDocBeforeClose, QSExtGetHost(), (void *)OnDocWillClose, nullptr);
  PDPageCacheEnd();
}

void QVAppStartRenderAhead(void) {
  if (gRenderingAhead || !QVAppGetPreference(qvpUsePageCache)) return;
  gRenderingAhead = true;
  QVAppRegisterIdleProc(QVAppRenderAheadIdle, nullptr, kRenderAheadPeriod);
}

void QSCALL QVAppRenderAheadIdle(void *) {
  void *data = nullptr;
  QVPollProc pending = QVAppGetInputPendingProc(&data);
  if (!pending) pending = QVAppGetCancelProc(&data);
  // Without a poll procedure it renders ahead anyway; with one, only if that answers false.
  if (!pending || !pending(data)) (void)PDPageCachePrerender(pending, data);
  // Unregisters this procedure from within its own call; QVAppStartRenderAhead brings it back.
  if (!PDPageCacheHasWork()) StopRenderAhead();
}

QSBool QVAppIsRenderingAhead(void) { return gRenderingAhead; }
