// The open-file record and helpers shared by the file and file-system code.
#ifndef QS_FILE_PRIV_H
#define QS_FILE_PRIV_H

#include "blockcache_priv.h"
#include "qs_byterange.h"
#include "qs_file.h"
#include "qs_record.h"

struct QSFileRec {
  QSPathName path;    // the file system's copy
  QSFileSys fileSys;  // null once closed
  QSFileHandle handle;
  QSBlockCache cache;       // byte-range files only
  QSByteRangeList pending;  // asked for and not yet arrived (byte-range files)
  QSInt32 position;         // the host's copy of the file position
  QSBool neverComes;        // the missing data will never come
  QSInt16 waitNesting;
  QSInt16 noWait;
  QSUns32 callerFlags;
  QSUns16 mode;          // the create bit is cleared once the file exists
  QSUns32 lastDataTime;  // seconds of calendar time
  QSUns32 timeout;       // seconds
  QSBool handleLost;     // a failed reopen left no open handle
};

// A slot of the record, or null when the record is too short for it.
#define QS_FS_SLOT(fs, field) (QSSizeCovers(fs, QSFileSysRec, field) ? (fs)->field : nullptr)

inline QSFileSys QSFileSysOrDefault(QSFileSys fs) { return fs ? fs : QSGetDefaultFileSys(); }

#endif
