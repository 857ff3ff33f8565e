// Windows internals of the GDI system-font server: the drawing-context
// pool, the cache of GDI fonts, and the server's font records.
#ifndef GDI_PRIV_H
#define GDI_PRIV_H

#include <windows.h>

#include "pd_gdifont.h"

typedef void (*GDIFlushProc)(HDC dc);
typedef HGDIOBJ (*GDISelectProc)(HDC dc, HGDIOBJ object);

// A drawing context of the pool. Index 0 is the permanent record for
// callers' contexts, index 1 the permanent memory-context record.
struct GDIContextRec {
  QSInt32 inUse;
  QSInt32 kind;  // 0 the caller's device context, 1 a memory context of the pool
  HDC dc;
  HFONT selectedFont;  // selected by this record, or null
  QSInt32 flushPending;
  QSInt32 ownsDC;
  QSInt32 keyID, key2, keyHeight;
  LOGFONTA keyFont;
  QSInt32 key4;
  HGDIOBJ firstBrush;
  QSInt32 claimCount;
  QSInt32 claimedAsMemory;
  GDIFlushProc flush;
  QSInt32 notRasterDisplay;
  HDC ownDC;  // the record's own memory context while a claim lends it another
};

enum { GDIPoolCallerRecord = 0, GDIPoolMemoryRecord = 1 };
// Entries the cache keeps before it evicts unused fonts. When every entry
// is selected somewhere it grows instead: a selected font is never deleted.
enum { GDIFontCacheSize = 20 };

QSInt32 GDIPoolClaim(HDC dc, QSBool memory);  // the index, or -1 when claimed already or unknown
void GDIPoolUnclaim(QSInt32 index);
QSInt32 GDIPoolNeedsFont(QSInt32 index, QSInt32 fontID, QSInt32 key2, const LOGFONTA *lf, QSInt32 height, QSInt32 key4);
void GDIPoolSelectFont(QSInt32 index, QSInt32 fontID, HFONT font, QSInt32 key2, const LOGFONTA *lf, QSInt32 height,
                       QSInt32 cacheIndex, QSInt32 key4, GDISelectProc select);
void GDIPoolSetFlush(QSInt32 index, GDIFlushProc flush);
QSInt32 GDIPoolFlushPending(QSInt32 index);
void GDIPoolFlushAll(void);
QSInt32 GDIPoolSharedKey(void);
QSInt32 GDIPoolIsPrinter(QSInt32 index);
HDC GDIPoolContext(QSInt32 index);  // the record's device context (null for a bad index)
GDIContextRec *GDIPoolRecord(QSInt32 index);
QSInt32 GDIPoolCount(void);

// The font cache, keyed by all 60 bytes of the LOGFONTA.
HFONT GDIFontCacheFind(const LOGFONTA *lf, QSInt32 *outIndex);
// Takes the font; answers its index. The caller value of an evicted entry
// comes back through outEvicted (-1 when none was evicted).
QSInt32 GDIFontCacheAdd(HFONT font, const LOGFONTA *lf, QSInt32 value, QSInt32 *outEvicted);
void GDIFontCacheRelease(QSInt32 index, HFONT font);
void GDIFontCachePurge(void);
void GDIFontCacheRemoveFace(const LOGFONTA *lf);
QSInt32 GDIFontCacheCount(void);
QSInt32 GDIFontCacheUseCount(QSInt32 index);  // -1 for a bad index

// ---- The server ----

// A font of the GDI server: an installed face, or a TrueType file the
// system made and installed.
enum { GDIFontResourceAdded = 0x01, GDIFontPrimary = 0x02, GDIFontFreed = 0x04, GDIFontReleasePending = 0x08 };
struct GDIFontRecord {
  char name[64];  // PDF-style: family without spaces, ",Bold" and the like
  LOGFONTA lf;
  QSInt32 word;
  QSUns32 flags;
  GDIFontRecord *owner;  // the primary record; a primary points to itself
  QSInt32 refCount;      // copies that point to this primary
  HANDLE dataFile;       // the TrueType file being written, or null
  char *dataName;        // 144-byte buffers, or null
  char *resourceName;
};

QSInt32 QSCALL GDIServerXYShow(const unsigned char *s, const QSFixed *advances, QSInt32 len, FSShowRec *rec,
                               FSServerFont sf);
QSInt32 QSCALL GDIServerCharPath(const unsigned char *code, const FSPathProcs *procs, void *client, FSShowRec *rec,
                                 FSServerFont sf);
// The server's memory context (null before start) and the advance array
// of ExtTextOutA, grown to hold count entries (null when memory runs out).
HDC GDIServerMemoryDC(void);
INT *GDIServerAdvances(QSInt32 count);

#endif
