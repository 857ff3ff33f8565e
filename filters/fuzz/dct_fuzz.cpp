// Fuzz target: the DCT decode filter over arbitrary bytes.
//
// Byte 0 picks the parameters: bits 0-1 the ColorTransform (not given, 0,
// 1, 2), bit 2 byte-at-a-time reading, bits 5-7 how the source refills.
// The rest is the compressed data, read through the filter to its end.
// Codec errors are expected; crashes, leaks and hangs are not.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "qs_dct.h"
#include "qs_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t sel = data[0];
  DCTParams params;
  DCTParamsSetDefaults(&params);
  const QSInt16 transforms[4] = {DCTColorTransformNotGiven, 0, 1, 2};
  params.colorTransform = transforms[sel & 3];

  fuzzutil::Feed feed;
  QSStream source = fuzzutil::OpenSource(data + 1, size - 1, sel >> 5, &feed);
  QSStream s = DCTDecodeOpen(source, &params);
  // A frame may claim 65535 rows of 32767 bytes; stop well before that.
  QSTryIgnore([&] { fuzzutil::Drain(s, (sel & 4) != 0, 8u << 20); });
  QSStreamClose(s);
  return 0;
}
