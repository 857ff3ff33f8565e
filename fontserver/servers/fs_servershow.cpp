// What the Type 1 and CID servers share: block reads, path release and show set-up.
#include "fs_servershow_priv.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "cache/fs_caches_priv.h"
#include "core/fs_error_priv.h"

// The outputs are cleared before the reader runs, so the end of the file reaches the loader as 1
// with a count of 0, and a bad count comes back as 0 with nothing to use.
QSInt32 FSServerReadBlock(void *data, unsigned char **block, QSInt32 blockSize, QSInt32 *skipped, QSInt32 *count) {
  auto *r = static_cast<FSServerBlockReader *>(data);
  QSInt32 n = 0, header = 0, type = 0;
  *block = r->transfer;
  *skipped = 0;
  *count = 0;
  // The transfer buffer holds no more than this, so a larger request is served short and the
  // loader must go by the count it gets back.
  if (blockSize > kFSServerTransferSize) blockSize = kFSServerTransferSize;
  if (r->reader(r->file, r->transfer, blockSize, &n, &header, &type) != 1) return 1;  // the end
  if (n < 0 || n > blockSize) return 0;
  *skipped = header;
  *count = n;
  return 1;
}

// The release goes through the entry's own file system and behind the trap, so an error raised
// there does not reach the caller. A null path, or an entry without its directory record, is
// passed over.
void FSServerReleasePath(const FSFontDirEntry *dir, QSPathName path) {
  if (path && dir && dir->dir) FSTrapAll([&] { QSFileSysReleasePath(dir->dir->fileSys, path); });
}

QSInt32 FSServerDownloadFontFile(FSPSWriteProc write, void *outArg, const char *name, const FSFontDirEntry *entry,
                                 QSPathName path, bool binary, unsigned char *transfer) {
  if (!transfer || !write || !entry || !entry->dir || !entry->reader) return 3;
  // An empty piece counts as written without a call to the printer's procedure, so a segment of
  // length 0 does not end the download.
  auto put = [&](const char *text, QSInt32 n) { return n <= 0 || write(text, n, outArg) != 0; };
  const std::string head = std::string("%%BeginFont: ") + (name ? name : "") + "\n";
  QSFile file = FSOpenForReading(entry->dir->fileSys, path);
  if (!file) return 3;
  bool ok = put(head.data(), static_cast<QSInt32>(head.size()));
  // Hex mode reads each chunk into the end of the buffer so that its hex
  // form, written from the start, never overtakes the bytes still unread.
  const QSInt32 chunk = binary ? kFSServerTransferSize : kFSServerTransferSize / 2 - kFSServerTransferSize / 64;
  // In hex mode the chunk is 1024 - 32 = 992 bytes, read in at offset 1056. Its hex form takes
  // 1984 digits and 31 line feeds, 2015 bytes in all, which fits the 2048 of the buffer.
  unsigned char *in = transfer + (kFSServerTransferSize - chunk);
  static const char kDigits[] = "0123456789ABCDEF";
  // The count runs on over chunk borders, so the hex lines keep their 32 bytes wherever a chunk or
  // segment happens to end.
  QSInt32 binaryBytes = 0;
  entry->reader(nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  while (ok) {
    QSInt32 n = 0, header = 0, type = 0;
    if (entry->reader(file, in, chunk, &n, &header, &type) != 1) break;
    if (n < 0 || n > chunk) break;
    if (binary || type != 2) {
      ok = put(reinterpret_cast<const char *>(in), n);
      continue;
    }
    QSInt32 out = 0;
    for (QSInt32 i = 0; i < n; ++i) {
      const unsigned char b = in[i];
      transfer[out++] = static_cast<unsigned char>(kDigits[b >> 4]);
      transfer[out++] = static_cast<unsigned char>(kDigits[b & 15]);
      if (++binaryBytes % 32 == 0) transfer[out++] = '\n';
    }
    ok = put(reinterpret_cast<const char *>(transfer), out);
  }
  // The loop is left by break or by its condition, and both ways come through here, so the empty
  // reader call made before the loop is matched by one after it.
  entry->reader(nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  FSTrapAll([&] { QSFileClose(file); });
  // The trailer goes out only while no write has failed; 11 is its length with both line feeds.
  if (ok) ok = put("\n%%EndFont\n", 11);
  return ok ? 0 : 2;
}

QSInt32 FSServerCheckRequired(const FSFontDirList *dirs, const char *const *required, char *missing) {
  // The list ends at a null entry. A null list asks for nothing and passes.
  for (const char *const *n = required; n && *n; ++n) {
    if (!FSFontDirLookup(dirs, *n, nullptr, nullptr)) {
      if (missing) {
        std::strncpy(missing, *n, 63);
        missing[63] = 0;
      }
      return 2;
    }
  }
  return 1;
}

void FSServerFreeContext(FSGlyphContext **context) {
  if (*context && FSCachesStarted()) FSInstanceCachePurge(0);
  FSGlyphContextFree(context);
}

QSInt32 FSServerShowSetUp(FSServerShow *show, FSGlyphContext *context, const unsigned char *string,
                          const QSFixed *advances, QSInt32 length, FSShowRec *rec, const FSShowPath *outline,
                          bool widthOnly) {
  const QSInt16 *clipArg = nullptr;
  if (rec->clip) {
    // The record's corners may come in either order and leave here sorted as x low, x high, y low,
    // y high: {10, 50, 2, 20} becomes {2, 10, 20, 50}.
    const QSInt16 *c = rec->clip;  // left, top, right, bottom
    show->clip[0] = c[0] < c[2] ? c[0] : c[2];
    show->clip[1] = c[0] < c[2] ? c[2] : c[0];
    show->clip[2] = c[1] < c[3] ? c[1] : c[3];
    show->clip[3] = c[1] < c[3] ? c[3] : c[1];
    clipArg = show->clip;
  }
  // Measuring draws nothing, so the target has no say in it.
  if (!widthOnly) {
    const QSInt32 test =
        FSGlyphDrawTest(&rec->target, rec->targetKind, clipArg, rec->fill, rec->colorSpace, rec->color);
    if (test == 2) return 3;
    if (test == 3) return 0;
  }
  show->args = FSShowArgs{};
  FSShowArgs &a = show->args;
  a.context = context;
  // Only a real drawing into target kind 0 needs the bitmap. Outlines and measuring go on without
  // one, so a missing sink is no error for them.
  if (rec->targetKind == 0 && !outline && !widthOnly) {
    auto *sink = static_cast<const FSBitmapSink *>(rec->target);
    if (!sink || !sink->bits) return 0;
    show->dest = FSDestBitmap{static_cast<unsigned char *>(sink->bits),
                              sink->rowBytes,
                              sink->rect[0],
                              sink->rect[1],
                              sink->rect[2] - sink->rect[0],
                              sink->rect[3] - sink->rect[1]};
    const FSDestBitmap &d = show->dest;
    // A row must hold at least one bit per pixel: 100 pixels need 13 bytes. The product is taken
    // in 64 bits so that a large rowBytes cannot overflow, and an empty rectangle is refused as
    // well.
    if (d.width <= 0 || d.height <= 0 || (int64_t)d.rowBytes * 8 < d.width) return 0;
    a.bitmap = &show->dest;
  } else if (rec->targetKind != 0) {
    a.sinkDrawing = true;
    a.sinkTarget = rec->target;
  }
  a.string = string;
  a.length = length;
  a.matrix = rec->matrix;
  a.advances = advances;
  a.dx = rec->xAdvance;
  a.dy = rec->yAdvance;
  a.clip = clipArg;
  a.client = (QSUns32)(rec->instanceStep ? rec->instanceStep : 1);
  a.outline = outline;
  a.measureOnly = widthOnly;
  return kFSServerShowGoOn;
}
