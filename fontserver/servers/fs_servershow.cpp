#include "fs_servershow_priv.h"

#include <cstdint>
#include <cstring>

#include "cache/fs_caches_priv.h"
#include "core/fs_error_priv.h"

QSInt32 FSServerReadBlock(void *data, unsigned char **block, QSInt32 blockSize, QSInt32 *skipped, QSInt32 *count) {
  auto *r = static_cast<FSServerBlockReader *>(data);
  QSInt32 n = 0, header = 0, type = 0;
  *block = r->transfer;
  *skipped = 0;
  *count = 0;
  if (blockSize > kFSServerTransferSize) blockSize = kFSServerTransferSize;
  if (r->reader(r->file, r->transfer, blockSize, &n, &header, &type) != 1) return 1;  // the end
  if (n < 0 || n > blockSize) return 0;
  *skipped = header;
  *count = n;
  return 1;
}

void FSServerReleasePath(const FSFontDirEntry *dir, QSPathName path) {
  if (path && dir && dir->dir) FSTrapAll([&] { QSFileSysReleasePath(dir->dir->fileSys, path); });
}

QSInt32 FSServerCheckRequired(const FSFontDirList *dirs, const char *const *required, char *missing) {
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
