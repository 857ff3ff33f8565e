// Feeds font programs to the Type 1 loader, then reads every charstring
// back from the "file" by its recorded offset and key, and the same bytes
// to the CMap and rearranged-font parse; or, when the first byte has its
// top bit set, to the CIDFont loader. The rest of the first byte picks the
// block size, so that block boundaries fall everywhere. A CIDFont that
// loads has its CIDMap, subroutines and every glyph program read back from
// a file of the same bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "core/fs_error_priv.h"
#include "parser/fs_load_priv.h"
#include "qs_filesys.h"
#include "qs_startup.h"
#include "servers/fs_ciddata_priv.h"

namespace {

// A CMap client that takes everything; the parse walks every path.
struct CMapFeed {
  FSMemoryReader reader;
  QSInt32 blockSize;
  static QSInt32 Read(void *c, unsigned char **block, QSInt32 *count) {
    auto *f = static_cast<CMapFeed *>(c);
    QSInt32 skipped = 0;
    return FSMemoryBlockReader(&f->reader, block, f->blockSize, &skipped, count);
  }
};

template <class Proc>
void Put(FSParseProcs *procs, int slot, Proc proc) {
  procs->slot[slot] = reinterpret_cast<void *>(proc);
}

void ParseCMap(const uint8_t *data, size_t size, QSInt32 blockSize) {
  CMapFeed feed;
  FSMemoryReaderInit(&feed.reader, data, (QSInt32)size);
  feed.blockSize = blockSize;
  FSParseProcs procs;
  std::memset(&procs, 0, sizeof procs);
  procs.client = &feed;
  // Every slot takes what it is handed, each with its own type.
  Put(&procs, FSSlotReadBlock, &CMapFeed::Read);
  FSProcText text = [](void *, const char *, QSInt32) -> QSInt32 { return 1; };
  FSProcInt integer = [](void *, QSInt32) -> QSInt32 { return 1; };
  FSProcCodeRange range = [](void *, QSUns32, QSInt32, QSUns32, QSInt32, QSInt32) -> QSInt32 { return 1; };
  FSProcCodeValue value = [](void *, QSUns32, QSInt32, QSInt32) -> QSInt32 { return 1; };
  for (int s : {(int)FSSlotRegistry, (int)FSSlotOrdering, (int)FSSlotRearrangedName, (int)FSSlotUseCMap})
    Put(&procs, s, text);
  for (int s : {(int)FSSlotSupplement, (int)FSSlotRearrangedCount, (int)FSSlotUseFont}) Put(&procs, s, integer);
  for (int s : {(int)FSSlotCIDRange, (int)FSSlotNotdefRange}) Put(&procs, s, range);
  for (int s : {(int)FSSlotCIDChar, (int)FSSlotNotdefChar}) Put(&procs, s, value);
  Put(&procs, FSSlotCodeSpace,
      static_cast<FSProcCodeSpace>([](void *, QSUns32, QSInt32, QSUns32, QSInt32) -> QSInt32 { return 1; }));
  Put(&procs, FSSlotRearrangedFont,
      static_cast<FSProcIndexName>([](void *, QSInt32, const char *) -> QSInt32 { return 1; }));
  Put(&procs, FSSlotUseMatrix,
      static_cast<FSProcUseMatrix>([](void *, QSInt32, const QSFixed *) -> QSInt32 { return 1; }));
  Put(&procs, FSSlotBFRange,
      static_cast<FSProcBFRange>([](void *, QSUns32, QSInt32, QSUns32, QSInt32, const FSDestination *d) -> QSInt32 {
        for (const char *c = d->hex; c && *c != '>'; ++c) {  // the text ends at its '>'
        }
        return 1;
      }));
  Put(&procs, FSSlotBFRangeArray,
      static_cast<FSProcRangeElement>(
          [](void *, QSUns32, QSInt32, QSUns32, QSInt32, QSInt32, const char *, QSInt32) -> QSInt32 { return 1; }));
  Put(&procs, FSSlotBFChar,
      static_cast<FSProcBFChar>([](void *, QSUns32, QSInt32, const FSDestination *) -> QSInt32 { return 1; }));
  Put(&procs, FSSlotBFCharName,
      static_cast<FSProcCodeName>([](void *, QSUns32, QSInt32, const char *) -> QSInt32 { return 1; }));
  FSBuffer token{nullptr, 0}, work{nullptr, 0};
  FSParseCMapProgram(&procs, &token, &work);
  FSFree(token.data);
  FSFree(work.data);
  FSMemoryReaderFree(&feed.reader);
}

std::string gPath;

// The CIDMap and subroutines read through a file of the loaded bytes, then
// the program of every CID.
void ReadFromFile(FSCIDFontData *cid, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(gPath.c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  QSPathName path = QSPathFromCString(gPath.c_str());
  QSFile file = nullptr;
  if (path && QSFileSysOpenFile(nullptr, path, QSFileModeRead, &file) == 0 && file) {
    FSTrapAll([&] {
      if (FSCIDReadSubrs(file, cid) != 1) return;
      FSBuffer buffer{nullptr, 0};
      for (QSInt32 c = 0; c < cid->cidCount && c < 4096; ++c) {
        QSInt32 fd = -1, n = 0;
        FSCIDReadGlyph(file, cid, c, &buffer, &fd, &n);
      }
      FSFree(buffer.data);
    });
    QSFileClose(file);
  }
  if (path) QSFileSysReleasePath(nullptr, path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  QSSupportStartup();
  const char *tmp = getenv("TMPDIR");
  gPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/t1_load_fuzz_" + std::to_string(getpid()) + ".cid";
  return 0;
}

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
      ReadFromFile(cid, data + 1, size - 1);
    }
    FSCIDFontDataRelease(&cid);
    FSMemoryReaderFree(&reader);
    FSFree(ctx.token.data);
    FSFree(ctx.work.data);
    return 0;
  }
  ParseCMap(data + 1, size - 1, blockSize);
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
