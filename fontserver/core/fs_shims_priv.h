// The engine reaches the support layer only through these shims, so that
// it can be moved onto another support layer by replacing this module;
// and the glue through which a character path reaches the caller.
#ifndef FS_SHIMS_PRIV_H
#define FS_SHIMS_PRIV_H
#include "fs_error_priv.h"
#include "fs_server.h"
#include "qs_mem.h"
#include "qs_text.h"

inline QSInt32 FSStrCompare(const char *a, const char *b) { return QSStrCompare(a, b); }
inline QSInt32 FSStrNCompare(const char *a, const char *b, QSInt32 n) { return QSStrNCompare(a, b, n); }
inline void FSMemFill(void *p, QSInt32 byte, QSInt32 n) { QSMemFill(p, byte, n); }
inline QSInt32 FSStrLen(const char *s) { return QSStrLen(s); }
inline void *FSAlloc(QSUns32 n) { return QSMemAlloc(n); }
inline void *FSCalloc(QSUns32 count, QSUns32 size) { return QSMemCalloc(count, size); }
inline void FSFree(void *p) {
  if (p) QSMemFree(p);
}
inline void *FSRealloc(void *p, QSUns32 n) { return QSMemRealloc(p, n); }
inline void FSMemCopy(void *d, const void *s, QSInt32 n) { QSMemCopy(d, s, n); }
inline char *FSStrChr(const char *s, QSInt32 c) { return QSStrChr(s, c); }

// A growable block: FSGrowBuffer resizes it to size + n.
struct FSBuffer {
  void *data;
  QSInt32 size;
};
// 1 when grown; 0 (block unchanged) when n is negative, the size would
// pass 2^31 - 1 or memory is short.
QSInt32 FSGrowBuffer(FSBuffer *buffer, QSInt32 n, QSInt32 flag, void *client);

struct FSOutputRec {
  void *data;
  QSInt32 size;
  QSInt32 used;
};
QSInt32 FSOutputGrow(QSInt32 n, FSOutputRec *out);

// Path hooks: the caller's procedures, held while a character path is built.
void FSSetPathHooks(const FSPathProcs *procs, void *client);
void FSClearPathHooks();
// The six forwarding procedures (0 when no hook is installed).
QSInt32 FSHookBegin();
QSInt32 FSHookMoveTo(const QSFixed *p);
QSInt32 FSHookLineTo(const QSFixed *p);
QSInt32 FSHookCurveTo(const QSFixed *p1, const QSFixed *p2, const QSFixed *p3);
QSInt32 FSHookClose();
QSInt32 FSHookEnd();
#endif
