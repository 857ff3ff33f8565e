// Fuzz target: compact font sets converted to Type 1, and to a CIDFont
// program when bit 0x40 of the first byte is set. The first byte picks the
// conversion options; the rest is the font set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cff_conv.h"

namespace {

size_t g_out = 0;
void Sink(const uint8_t* bytes, uint16_t length, uint32_t, void*) {
  // Touch the bytes so the sanitizers see every one.
  for (uint16_t i = 0; i < length; ++i) g_out += bytes[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t opt = data[0];
  CFFConvCallbacks procs = *CFFConvStandardCallbacks();
  procs.sink = Sink;
  CFFConvContext* ctx = nullptr;
  if (CFFConvCreate(data + 1, static_cast<uint32_t>(size - 1), &ctx, &procs,
                    static_cast<uint16_t>((opt & 0x80) ? 100 : 2046), nullptr) != 0)
    return 0;
  int lenIV = (opt & 3) == 3 ? -1 : (opt & 3) * 2;
  CFFConvWriteType1(ctx, 0, lenIV, (opt >> 2) & 1, !((opt >> 3) & 1), (opt & 0x10) ? 2 : 1);
  if (opt & 0x40) CFFConvWriteCIDFont(ctx, 0);
  CFFConvDestroy(&ctx);
  return 0;
}
