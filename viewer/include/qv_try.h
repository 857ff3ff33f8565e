// How the viewer passes over a step it can do without (a query for a
// title, a refresh, drawing one extra): what the step raises is dropped,
// except the errors that must reach the caller by page content's one rule
// (PDContentErrorGoesOn: memory could not be had, the file failed or its
// data have not come, the content machine was entered again), which are
// raised again. Cleanup while another error is reported, and cleanup in
// destructors, keep QSTryIgnore.
#ifndef QV_TRY_H
#define QV_TRY_H

#include <utility>

#include "pd_content.h"
#include "qs_error.h"

template <class Body>
void QVTryOptional(Body &&body) {
  const QSErrorCode code = QSTry(std::forward<Body>(body));
  if (code && PDContentErrorGoesOn(code)) QSRaiseNoReturn(code);
}

#endif
