// The CID-keyed font server: registration by the host, and the CID font
// directories in which it finds CIDFont files by name.
#ifndef FS_CID_H
#define FS_CID_H
#include "fs_type1.h"

// The host record: seven words, copied at registration.
typedef struct FSCIDHostRecord {
  FSSegmentWriterProc writeSegment;  // writes new CID font files
  void *downloaded;
  void *write;
  void *shouldDownload;
  const char *const *requiredFonts;  // null-terminated; may be null
  QSInt32 subPixelMode;              // 0, 1, 2 or 4
  QSInt32 instanceKeyWord;           // 0 or 1
} FSCIDHostRecord;

#ifdef __cplusplus
extern "C" {
#endif
// 1 registered (also when already), 2 a required font is missing (its
// name, at most 63 characters, goes to missing when given), 3 no CID font
// directory was added, 4 a null record, 0 when the server cannot start.
QSInt32 QSCALL FSCIDRegister(const FSCIDHostRecord *host, char *missing);
// The directory's index, or -1.
QSInt32 QSCALL FSCIDAddFontDirectory(const FSFontDirRecord *dir, QSPathName path, FSSegmentReaderProc reader);
void QSCALL FSCIDSetNewFontDirectory(const FSFontDirRecord *dir, QSPathName path, FSSegmentReaderProc reader);
// The chunk reader of CID font files: the file as it stands, in chunks of
// type 1.
QSInt32 QSCALL FSCIDReadChunk(QSFile file, void *buffer, QSInt32 capacity, QSInt32 *count, QSInt32 *headerBytes,
                              QSInt32 *type);
#ifdef __cplusplus
}
#endif
#endif
