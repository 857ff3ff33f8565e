// The Note tool: a click or a drag on the page makes a new open note.
#include "qv_text_note.h"

void QVNoteToolRegister(void) {}
