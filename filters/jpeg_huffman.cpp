// Canonical Huffman codes for the JPEG codec.
#include "jpeg_codec_priv.h"

#include <string.h>

// Assigns canonical codes from the sixteen per-length counts, then turns them into two decode
// lookups. The builder rejects a bad count list before it writes lengths or codes, so limit also
// bounds those arrays. The decode half checks the symbols before it clears the table, and sets
// defined last.
void DCTBuildHuffmanCodes(DCTCodecState *, const uint8_t counts[16], uint8_t *lengths, uint16_t *codes, QSInt32 limit) {
  int32_t available = 2;
  int32_t total = 0;
  for (int len = 1; len <= 16; len++) {
    available -= counts[len - 1];
    total += counts[len - 1];
    // Zero left would hand out the all-ones code; below zero is over-committed.
    if (available <= 0) DCTRaiseError();
    available *= 2;
  }
  if (total > limit) DCTRaiseError();
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; len++) {
    for (int i = 0; i < counts[len - 1]; i++, k++) {
      lengths[k] = (uint8_t)len;
      codes[k] = (uint16_t)code;
      code++;
    }
    code <<= 1;
  }
}

void DCTBuildDecodeHuffman(DCTCodecState *codec, const uint8_t counts[16], const uint8_t *values, bool dc,
                           DCTDecodeHuffman *table) {
  uint8_t lengths[256];
  uint16_t codes[256];
  const QSInt32 limit = dc ? 12 : 162;
  DCTBuildHuffmanCodes(codec, counts, lengths, codes, limit);
  int32_t total = 0;
  for (int i = 0; i < 16; i++) total += counts[i];
  for (int32_t i = 0; i < total; i++) {
    const uint8_t v = values[i];
    if (dc) {
      if (v > 11) DCTRaiseError();
    } else if ((v & 0x0F) > 10 || ((v & 0x0F) == 0 && v != 0x00 && v != 0xF0)) {
      DCTRaiseError();
    }
  }
  memset(table, 0, sizeof *table);
  memcpy(table->values, values, (size_t)total);
  table->count = total;
  int k = 0;
  for (int len = 1; len <= 16; len++) {
    if (counts[len - 1] == 0) {
      table->maxCode[len] = -1;
      table->valueOffset[len] = 0;
      continue;
    }
    // Adding this offset to a code of this length gives its index in values. With counts 0, 1, 5,
    // the three-bit codes start at 2 and index 1, so the offset is -1 and code 4 finds values[3].
    table->valueOffset[len] = k - (int32_t)codes[k];
    k += counts[len - 1];
    table->maxCode[len] = codes[k - 1];
  }
  table->maxCode[17] = 0x7FFFFFFF;
  for (int32_t i = 0; i < total; i++) {
    // Lengths ascend, so no later code fits either; prefixes of longer codes keep lookLength 0.
    if (lengths[i] > kDCTLookBits) break;
    const int shift = kDCTLookBits - lengths[i];
    const int first = codes[i] << shift;
    for (int j = 0; j < (1 << shift); j++) {
      table->lookLength[first + j] = lengths[i];
      table->lookValue[first + j] = values[i];
    }
  }
  table->defined = true;
}
