// Movable glyph memory: one heap of glyph bitmaps reached through handles,
// so that the heap can slide the bitmaps together while nobody holds them;
// the reserve block (a scratch bitmap for the glyph being built) and the
// purge clients (caches that free bitmaps on demand). One per process.
#ifndef FS_GLYPHMEM_PRIV_H
#define FS_GLYPHMEM_PRIV_H
#include "fs_heap_priv.h"

struct FSGlyphHandle {
  QSUns16 width;
  QSUns16 height;
  unsigned char *data;  // the bitmap (null without a block); a free handle's chain link
  QSUns32 flags;        // FSGlyphHandleInUse, lock count in bits 2 to 14, FSGlyphHandleFreeUnlocked
  QSInt16 extra;        // a value the owner keeps with the bitmap
};
enum : QSUns32 { FSGlyphHandleInUse = 1, FSGlyphHandleLockMask = 0x7FFC, FSGlyphHandleFreeUnlocked = 0x8000 };

// Block states (first byte of the 4-byte header in front of the data).
enum { FSGlyphBlockReserve = 0, FSGlyphBlockOwned = 1, FSGlyphBlockFixed = 2 };

constexpr QSInt32 FSGlyphHandleBytes = 16;  // what a handle costs in the budget
constexpr QSInt32 FSReserveMin = 8160, FSReserveMax = 32736;

// Bitmap bytes of w x h pixels, rows padded to 16 bits.
inline QSInt32 FSGlyphBitmapBytes(QSInt32 w, QSInt32 h) { return h * ((w + 15) / 16) * 2; }

// averageRequest, wanted -> bytes freed.
typedef QSInt32 (*FSGlyphMemPurgeClient)(QSInt32 averageRequest, QSInt32 wanted);

// Creates, resizes or (both 0) shuts down the memory: 0, or -1 when it
// cannot be made (a budget below the minimum is raised to it).
QSInt32 FSGlyphMemSetUp(QSInt32 bytes, QSInt32 handles);
// A handle with an n-byte block it owns, or only a handle when n <= 0.
FSGlyphHandle *FSGlyphMemNewHandle(QSInt32 n);
// A handle holding the reserve or a fixed block of at least n bytes; got
// receives the usable size (0 and null on failure).
FSGlyphHandle *FSGlyphMemTakeBuffer(QSInt32 n, QSInt32 spare, QSInt32 *got);
// Options: 0 plain, 1 and 2 refuse a locked handle. A locked handle is
// marked free-when-unlocked with option 0 (answer 0); -1 for a refusal;
// else the block bytes freed.
QSInt32 FSGlyphMemRelease(FSGlyphHandle *handle, QSInt32 options);
void FSGlyphMemFreeHandle(FSGlyphHandle *handle);
void FSGlyphMemSetReserve(QSInt32 n);
void FSGlyphMemAddPurgeClient(FSGlyphMemPurgeClient proc);
QSInt32 FSGlyphMemPurge(QSInt32 n, QSInt32 retry);
void FSGlyphMemFigures(QSInt32 *used, QSInt32 *possible);

// For tests and the set-up.
struct FSGlyphMemState {
  FSHeap *heap;
  QSInt32 handleCount, handlesInUse, reserveSize, fixedBlocks, averageRequest;
  bool reserveHandedOut;
};
FSGlyphMemState FSGlyphMemGetState();
#endif
