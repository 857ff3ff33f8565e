// What the content fuzz targets share: the start-up, stream objects and
// pages made from bytes, and the run of a page's content into a logging port.
#ifndef CONTENT_FUZZ_PAGE_H
#define CONTENT_FUZZ_PAGE_H

#include <cstddef>

#include "content_priv.h"
#include "logging_port.h"
#include "lym_doc.h"
#include "pd_model.h"
#include "qs_atom.h"
#include "qs_startup.h"
#include "qs_stream_kinds.h"

namespace contentfuzz {

inline void QSCALL Quiet(void *, QSErrorCode, const char *) {}

// Once: the subsystems below page content and page content itself, with
// each operator's own action, or `fallback` where it has none.
inline void StartUp(PDContentActionProc fallback) {
  static bool up = false;
  if (up) return;
  QSSupportStartup();
  PDStartup();
  PDContentModuleInit();
  for (QSInt16 r = 1; r <= PDOpRowCount; ++r)
    PDContentSetAction(r, PDContentDefaultAction(r) ? PDContentDefaultAction(r) : fallback);
  up = true;
}

// A direct stream object of doc holding a copy of the bytes.
inline LymObj StreamOf(LymDoc doc, const void *data, size_t size) {
  QSStream src = QSMemStreamOpen(data, (QSInt32)size);
  LymObj stream = LymStreamNew(doc, 1, src, 0, 0, LymObjGetNull(), LymObjGetNull(), (QSInt32)size);
  QSStreamClose(src);
  return stream;
}

// A page dictionary whose content is a copy of the bytes.
inline LymObj PageOf(LymDoc doc, const void *content, size_t size) {
  LymObj stream = StreamOf(doc, content, size);
  LymObj page = LymDictNew(doc, 1, 2);
  LymDictPutValue(page, QSAtom_Contents, stream);
  return page;
}

// Runs the page's content, resets the machine and runs it again, errors
// quiet. The target is a logging port, or with asRendering one that
// answers as a rendering port (its fast paths) placed by toDevice. With
// skipBadOperators an operand error loses its operator only, as in page
// drawing.
inline void RunPage(LymDoc doc, LymObj page, QSInt32 buffer, bool asRendering, const GPortMatrix &toDevice,
                    QSUns16 options, bool skipBadOperators = false) {
  static int renderer;
  static GPort *port = LoggingPortCreate();
  static GPort *rendering = LoggingPortCreate();
  GPort *target = asRendering ? rendering : port;
  if (asRendering) LoggingPortPoseAsRendering(target, &toDevice);
  LoggingPortClear(target);
  PDContentMachine m = PDContentMachineNew(doc, buffer, nullptr, page, LymObjGetNull(), 1);
  PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, target, &renderer, 0, nullptr, nullptr, nullptr,
                        0x10000, 0, options);
  PDContentMachineSetErrorProc(m, Quiet, nullptr);
  m->skipBadOperators = skipBadOperators ? 1 : 0;
  QSTryIgnore([&] {
    PDContentMachineRun(m, nullptr);
    PDContentMachineReset(m);
    PDContentMachineRun(m, nullptr);
  });
  PDContentMachineFree(m);
}

}  // namespace contentfuzz

#endif
