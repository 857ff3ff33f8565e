// Fuzz target: the CCITT fax decode filter over arbitrary bytes.
//
// The first five bytes pick the parameters:
//   0     K, as a signed byte
//   1     bit 0 EndOfLine, 1 EncodedByteAlign, 2 EndOfBlock, 3 BlackIs1,
//         4 Uncompressed; bits 5-7 how the source refills
//   2..3  Columns: 1..4096, or within 256 of the largest width
//   4     bits 0-6 Rows (0: until the end of the data); bit 7
//         byte-at-a-time reading
// The rest is the coded data, read through the filter to its end. Bad data
// sets the error flag; crashes, leaks and hangs are not expected.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "qs_error.h"
#include "qs_fax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5 || size > (1u << 20)) return 0;
  CCITTParams params;
  CCITTParamsSetDefaults(&params);
  params.K = static_cast<int8_t>(data[0]);
  params.EndOfLine = (data[1] & 1) != 0;
  params.EncodedByteAlign = (data[1] & 2) != 0;
  params.EndOfBlock = (data[1] & 4) != 0;
  params.BlackIs1 = (data[1] & 8) != 0;
  params.Uncompressed = (data[1] & 16) != 0;
  const unsigned width = (static_cast<unsigned>(data[2]) << 8) | data[3];
  params.Columns = width >= 0xFF00 ? static_cast<QSInt32>(CCITT_MAX_COLUMNS - (width & 0xFF))
                                   : static_cast<QSInt32>(1 + width % 4096);
  params.Rows = data[4] & 0x7F;

  fuzzutil::Feed feed;
  QSStream source = fuzzutil::OpenSource(data + 5, size - 5, data[1] >> 5, &feed);
  QSStream s = nullptr;
  const QSErrorCode opened = QSTry([&] { s = CCITTFaxDecodeOpenFromParams(source, &params); });
  if (opened != 0 || !s) {
    QSStreamClose(source);
    return 0;
  }
  QSTryIgnore([&] { fuzzutil::Drain(s, (data[4] & 0x80) != 0, 8u << 20); });
  QSStreamClose(s);
  return 0;
}
