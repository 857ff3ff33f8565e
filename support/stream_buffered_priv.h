// The record shared by the file read, owning file read, memory read and
// file write streams.
#ifndef QS_STREAM_BUFFERED_PRIV_H
#define QS_STREAM_BUFFERED_PRIV_H

#include "qs_stream_kinds.h"

struct QSBufStream {
  QSStream below;  // always null: these streams are bottoms
  QSFile file;     // null for a memory stream
  QSStreamRec head;
  QSInt32 memLength;
  QSInt32 bufSize;
  // Read: offset of the next byte a fill fetches. Write: offset of the
  // first buffered byte.
  QSInt32 pos;
  QSInt32 winStart;  // file range the buffer holds after the last fill
  QSInt32 winEnd;
  unsigned char *buffer;
};

// Buffered seek and tell, shared by file and memory streams.
QSInt32 QSCALL QSBufStreamSeek(QSStream s, QSInt32 offset, QSInt32 whence);
QSInt32 QSCALL QSBufStreamTell(QSStream s);
// Put of the read streams: forgets the buffered bytes.
QSInt32 QSCALL QSBufStreamDrop(QSInt32 c, QSStream s);

inline QSBufStream *QSBufStreamOf(QSStream s) { return static_cast<QSBufStream *>(s->priv); }

extern const QSStreamProcs kQSMemStreamProcs;

#endif
