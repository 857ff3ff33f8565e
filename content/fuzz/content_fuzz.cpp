// Fuzz target: random bytes as a page's content, recorded, replayed to
// actions that read every recorded operand, replayed again after a reset,
// and read token by token as plug-ins read them.
#include <cstdint>
#include <cstring>

#include "content_priv.h"
#include "logging_port.h"
#include "lym_doc.h"
#include "pd_model.h"
#include "qs_atom.h"
#include "qs_startup.h"
#include "qs_stream_kinds.h"

namespace {

bool gUp = false;

void QSCALL Quiet(void *, QSErrorCode, const char *) {}

// Reads what the operator recorded, as the actions will.
void Touch(PDContentMachine m) {
  QSInt16 row;
  std::memcpy(&row, m->cursor - 2, 2);
  const PDContentOperator *op = PDContentOperatorRow(row);
  switch (op->family) {
    case PDFamilyTextShow: {
      if (row == PDOp_DoubleQuote) m->cursor += 8;
      auto *item = static_cast<const QSUns16 *>(PDContentMachineItemAt(m, (QSUns16)PDContentMachineRead16(m), 24));
      if (item) PDContentMachineStringAt(m, item[10], nullptr);
      break;
    }
    case PDFamilyTextArray:
    case PDFamilyDash: {
      auto *item = static_cast<const QSUns16 *>(PDContentMachineItemAt(m, (QSUns16)PDContentMachineRead16(m), 4));
      if (item && row == PDOp_TJ) PDContentMachineItemAt(m, item[10], 4);
      break;
    }
    case PDFamilyNone: {
      QSUns16 pos = (QSUns16)PDContentMachineRead16(m);
      auto *h = static_cast<const unsigned char *>(PDContentMachineItemAt(m, pos, 12));
      if (h) {
        QSUns16 length;
        std::memcpy(&length, h + 10, 2);
        PDContentMachineItemAt(m, (QSUns16)(pos + 12), length);
      }
      break;
    }
    default:
      break;
  }
}

void Init() {
  QSSupportStartup();
  PDStartup();
  PDContentModuleInit();
  // The state and colour operators act; the others only read their operands.
  for (QSInt16 r = 1; r <= PDOpRowCount; ++r)
    PDContentSetAction(r, PDContentDefaultAction(r) ? PDContentDefaultAction(r) : Touch);
  gUp = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!gUp) Init();
  if (size > 200000) return 0;
  // A document per input, so that what one input parsed is gone after it.
  LymDoc gDoc = nullptr;
  if (QSTry([&] { gDoc = LymDocNew(0); })) return 0;
  QSTryIgnore([&] {
    QSStream src = QSMemStreamOpen(data, (QSInt32)size);
    LymObj stream = LymStreamNew(gDoc, 1, src, 0, 0, LymObjGetNull(), LymObjGetNull(), (QSInt32)size);
    QSStreamClose(src);
    LymObj page = LymDictNew(gDoc, 1, 2);
    LymDictPutValue(page, QSAtom_Contents, stream);
    PDContentMachine m = PDContentMachineNew(gDoc, 0, nullptr, page, LymObjGetNull(), 1);
    static int renderer;
    static GPort *port = LoggingPortCreate();
    static GPort *rendering = LoggingPortCreate();
    // A first byte with 0x40 draws into a port that answers as a rendering
    // port (fast paths), with the background erase.
    const bool asRendering = size && (data[0] & 0x40);
    GPort *target = asRendering ? rendering : port;
    const GPortMatrix pageToDevice = {0x20000, 0, 0, -0x20000, 0, 800 << 16};
    if (asRendering) LoggingPortPoseAsRendering(target, &pageToDevice);
    LoggingPortClear(target);
    const QSUns16 options = (QSUns16)((size ? data[0] & PDRunInterruptible : 0) | (asRendering ? PDRunEraseBackground : 0));
    PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, target, &renderer, 0, nullptr, nullptr,
                          nullptr, 0x10000, 0, options);
    PDContentMachineSetErrorProc(m, Quiet, nullptr);
    QSTryIgnore([&] {
      PDContentMachineRun(m, nullptr);
      PDContentMachineReset(m);
      PDContentMachineRun(m, nullptr);
    });
    PDContentMachineFree(m);
    QSTryIgnore([&] {
      QSStream s = QSMemStreamOpen(data, (QSInt32)size);
      PDContentToken t;
      QSTryIgnore([&] {
        for (int i = 0; i < 100000; ++i) {
          PDContentStmReadToken(s, 1, nullptr, nullptr, &t);
          if (t.type == 0) break;
        }
      });
      QSStreamClose(s);
    });
  });
  LymDocClose(gDoc);
  return 0;
}
