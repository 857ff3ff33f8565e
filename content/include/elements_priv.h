// What the content and resource element files share.
#ifndef ELEMENTS_PRIV_H
#define ELEMENTS_PRIV_H

#include <cstddef>

#include "content_priv.h"
#include "pd_content_elements.h"

// One record for every kind; resource elements use the second part.
struct PDContentElementRec {
  QSInt32 kind;
  QSInt32 reserved[3];
  // Content elements.
  QSInt32 key;
  PDContentMachine machine;
  PDGState *gstate;
  QSInt32 item;
  PDContentElementRec *textFont;  // text elements: the font element of the state's font
  // Resource elements.
  PDDoc doc;
  LymObj object;  // the XObject or glyph procedure stream, the font dictionary
  LymObj owner;   // the page or form (for glyph procedures: the font's owner)
  QSInt16 fontIndex;
};

// A procedure of a caller's record, or null when the record's size does not
// cover it.
#define PD_CALLER_PROC(rec, field) \
  ((rec)->size >= offsetof(std::remove_pointer_t<decltype(rec)>, field) + sizeof((rec)->field) ? (rec)->field : nullptr)

// Calls a caller's procedure behind the boundary trap; what it raises (or
// throws) is raised here.
template <class F>
bool PDCallerAnswer(F &&call) {
  bool answer = true;
  QSRaiseIfError(QSBoundary([&] { answer = call() != 0; }));
  return answer;
}

void PDElementCheckKind(PDContentElement element, QSInt32 kind);
// Resources of the object (a stream's dictionary, a page or form
// dictionary), else of the first ancestor through Parent that has them;
// null when none has.
LymObj PDElementResourcesOf(LymObj owner);
// Runs a stream with the content element dispatcher.
void PDElementEnumStream(LymObj stream, LymObj resources, const PDContentEnumProcs *procs, void *clientData);

#endif
