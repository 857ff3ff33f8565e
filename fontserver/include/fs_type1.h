// The Type 1 font server: registration by the host, and the font
// directories in which it finds font files by name.
#ifndef FS_TYPE1_H
#define FS_TYPE1_H
#include "fs_filesysx.h"
#include "fs_server.h"

// A font directory as the host gives it; the host owns it (and the paths
// it hands with it) for as long as the server runs.
typedef struct FSFontDirRecord {
  QSFileSys fileSys;
  const QSFileSysXProcs *procs;
} FSFontDirRecord;

// A segment reader: delivers up to capacity bytes of a font file's data;
// *count the bytes delivered, *headerBytes the bytes of segment headers
// passed before them, *type the segment's kind. 1 while data come, 0 at the
// end or on failure. A null file resets it.
typedef QSInt32(QSCALL *FSSegmentReaderProc)(QSFile file, void *buffer, QSInt32 capacity, QSInt32 *count,
                                             QSInt32 *headerBytes, QSInt32 *type);
// The PFB segment writer the host hands the server (word 0).
typedef QSInt32(QSCALL *FSSegmentWriterProc)(QSFile file, QSInt32 kind, const void *data, QSInt32 length);

// The host record: 13 words, copied at registration.
typedef struct FST1HostRecord {
  FSSegmentWriterProc writeSegment;
  void *downloaded;
  void *write;
  void *shouldDownload;
  void *widthSource;                                                          // null in this system
  QSInt32(QSCALL *acquireHostEncoding)(QSInt32 *count, const char ***names);  // may be null
  void(QSCALL *releaseHostEncoding)(QSInt32 count, const char **names);       // needed with the above
  QSInt32 reencodeAfterDownload;
  const char *sansMaster;            // required
  const char *serifMaster;           // required
  const char *const *requiredFonts;  // null-terminated; may be null
  QSInt32 subPixelMode;              // 0, 1, 2 or 4
  QSInt32 instanceKeyWord;           // 0 or 1
} FST1HostRecord;

#ifdef __cplusplus
extern "C" {
#endif
// 1 registered (also when already), 2 a required font is missing (its
// name, at most 63 characters, goes to missing when given), 3 no font
// directory was added, 4 a bad record, 0 when the server cannot start.
QSInt32 QSCALL FST1Register(const FST1HostRecord *host, char *missing);
// The directory's index, or -1.
QSInt32 QSCALL FST1AddFontDirectory(const FSFontDirRecord *dir, QSPathName path, FSSegmentReaderProc reader,
                                    void *metricsReader);
void QSCALL FST1SetNewFontDirectory(const FSFontDirRecord *dir, QSPathName path, FSSegmentReaderProc reader);
// The metrics reader of a directory of multiple-master fonts (the last
// argument of FST1AddFontDirectory): reads the metrics file NAME.MMM of
// the directory for a font of that name with the counts given into the
// font's tables (the server's own record), by the font's glyph names. 0,
// or -1 when the file is missing, bad or made for another font, or the
// name is not a plain file name.
typedef QSInt32(QSCALL *FSMetricsReaderProc)(void *tables, const FSFontDirRecord *dir, QSPathName dirPath,
                                             const char *fontName, QSInt32 axes, QSInt32 masters, QSInt32 glyphCount,
                                             QSInt32 reserved, const void *glyphNames);
QSInt32 QSCALL FSMMMReadMetrics(void *tables, const FSFontDirRecord *dir, QSPathName dirPath, const char *fontName,
                                QSInt32 axes, QSInt32 masters, QSInt32 glyphCount, QSInt32 reserved,
                                const void *glyphNames);
// The PFB segment reader and writer of this library.
QSInt32 QSCALL FSPFBReadSeg(QSFile file, void *buffer, QSInt32 capacity, QSInt32 *count, QSInt32 *headerBytes,
                            QSInt32 *type);
QSInt32 QSCALL FSPFBWriteSeg(QSFile file, QSInt32 kind, const void *data, QSInt32 length);
#ifdef __cplusplus
}
#endif
#endif
