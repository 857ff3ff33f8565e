// What offscreen drawing shares with the page-bitmap cache.
#ifndef PAGE_CACHE_PRIV_H
#define PAGE_CACHE_PRIV_H

#include "pd_page_cache.h"

// The stop record of PDPageCacheStopProc: the caller's procedure and data,
// and whether it asked to stop.
struct PDPageCacheStopRec {
  PDContentQueryProc proc;
  void *data;
  bool stopped;
};
QSBool QSCALL PDPageCacheStopProc(void *stopRecord);

// The bitmap procedures given to PDPageCacheInit (create null when none).
struct PDPageCacheBitmapProcs {
  PDPageCacheCreateProc create;
  PDPageCacheFreeProc free;
  void *clientData;
};
PDPageCacheBitmapProcs PDPageCacheGetBitmapProcs();

// Paints the frame's pixels into the port, unscaled, with their top-left
// corner at device (x, y).
void PDBlitFrame(GPort *port, const DevFrame *frame, QSFixed x, QSFixed y);

#endif
