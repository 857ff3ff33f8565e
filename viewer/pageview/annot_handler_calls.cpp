// Calls into an annotation handler's record that skip entries the record
// does not have.
#include "qv_handlers.h"

#include "qs_record.h"

// The entry when it is set and the record's size covers it, else none.
#define HANDLER_ENTRY(h, field) ((h) && QSSizeCovers((h), QVAnnotHandlerRec, field) ? (h)->field : nullptr)

void QVAnnotHandlerNotifyRemovedFromSelection(QVAnnotHandler h, LymObj annot, QVPageView pageView) {
  if (auto notify = HANDLER_ENTRY(h, NotifyAnnotRemovedFromSelection)) notify(h, annot, pageView);
}

void QVAnnotHandlerNotifyAddedToSelection(QVAnnotHandler h, LymObj annot, QVPageView pageView) {
  if (auto notify = HANDLER_ENTRY(h, NotifyAnnotAddedToSelection)) notify(h, annot, pageView);
}

QSInt16 QVAnnotHandlerDoProperties(QVAnnotHandler h, LymObj annot, QVDoc doc) {
  auto properties = HANDLER_ENTRY(h, DoProperties);
  return properties ? properties(h, annot, doc) : 0;
}
