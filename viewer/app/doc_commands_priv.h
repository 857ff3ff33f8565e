// The document commands' module state, forgotten together (tests) and the
// find state of a closing document.
#ifndef QV_DOC_COMMANDS_PRIV_H
#define QV_DOC_COMMANDS_PRIV_H

#include "qv_types.h"

void QVPageCommandsResetState(void);
void QVFindResetState(void);
void QVFindForgetDoc(QVDoc doc);

#endif
