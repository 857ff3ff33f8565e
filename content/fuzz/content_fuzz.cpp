// Fuzz target: random bytes as a page's content, recorded, replayed to
// actions that read every recorded operand, replayed again after a reset,
// and read token by token as plug-ins read them.
#include <cstdint>
#include <cstring>

#include "fuzz_page.h"

namespace {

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
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The state and colour operators act; the others only read their operands.
  contentfuzz::StartUp(Touch);
  if (size > 200000) return 0;
  // A document per input, so that what one input parsed is gone after it.
  LymDoc gDoc = nullptr;
  if (QSTry([&] { gDoc = LymDocNew(0); })) return 0;
  QSTryIgnore([&] {
    LymObj page = contentfuzz::PageOf(gDoc, data, size);
    // A first byte with 0x40 draws into a port that answers as a rendering
    // port (fast paths), with the background erase.
    const bool asRendering = size && (data[0] & 0x40);
    const GPortMatrix pageToDevice = {0x20000, 0, 0, -0x20000, 0, 800 << 16};
    const QSUns16 options =
        (QSUns16)((size ? data[0] & PDRunInterruptible : 0) | (asRendering ? PDRunEraseBackground : 0));
    // A first byte with 0x20 keeps recording past operand errors.
    contentfuzz::RunPage(gDoc, page, 0, asRendering, pageToDevice, options, size && (data[0] & 0x20));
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
