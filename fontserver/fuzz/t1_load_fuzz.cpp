// Feeds font programs to the Type 1 loader, then reads every charstring
// back from the "file" by its recorded offset and key; or, when the first
// byte has its top bit set, to the CIDFont loader. The rest of the first
// byte picks the block size, so that block boundaries fall everywhere.
#include <cstddef>
#include <cstdint>

#include "parser/fs_load_priv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 0x200000) return 0;
  QSInt32 blockSize = 1 + (data[0] & 0x7F) * 73;
  FSMemoryReader reader;
  FSMemoryReaderInit(&reader, data + 1, (QSInt32)(size - 1));
  FSLoadContext ctx{{nullptr, 0}, {nullptr, 0}};
  if (data[0] & 0x80) {
    FSCIDFontData *cid = nullptr;
    if (FSLoadCIDFont(blockSize, FSMemoryBlockReader, &reader, &ctx, &cid) == 0) {
      const unsigned char raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      for (QSInt32 fd = 0; fd < cid->fdCount; ++fd) {
        const unsigned char *out = nullptr;
        QSInt32 n = 0;
        FSFetchCIDCharString(cid, fd, fd, raw, 8, &out, &n);
      }
    }
    FSCIDFontDataRelease(&cid);
    FSMemoryReaderFree(&reader);
    FSFree(ctx.token.data);
    FSFree(ctx.work.data);
    return 0;
  }
  FSFontData *font = nullptr;
  if (FSLoadType1Font(blockSize, FSMemoryBlockReader, &reader, &ctx, &font) == 0) {
    for (QSInt32 g = 0; g < font->glyphCount; ++g) {
      const unsigned char *bytes = nullptr;
      QSInt32 len = 0;
      FSFetchType1CharString(font, g, FSMemoryReadAt, &reader, &bytes, &len);
    }
    QSInt16 map[256];
    FSStandardEncodingMap(font, map);
  }
  FSFontDataRelease(&font);
  FSMemoryReaderFree(&reader);
  FSFree(ctx.token.data);
  FSFree(ctx.work.data);
  return 0;
}
