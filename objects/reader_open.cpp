// Opening an object document over a file of a file system.
#include "reader_priv.h"

#include <cstddef>

#include "qs_file.h"
#include "qs_record.h"
#include "qs_stream_kinds.h"

LymDoc QSCALL LymDocOpen(const LymDocOpenParams *params) {
  // The path is required; fields after it count only when the size covers
  // them.
  if (!params || !QSSizeCovers(params, LymDocOpenParams, path) || params->size > 65536 || !params->path)
    QSRaiseNoReturn(QSErrBadParm);
  QSFileSys fileSys = static_cast<QSFileSys>(params->fileSys);
  const char *header = QSSizeCovers(params, LymDocOpenParams, header) ? params->header : nullptr;
  QSUns32 flags = QSSizeCovers(params, LymDocOpenParams, flags) ? params->flags : 0;
  QSFile file = nullptr;
  QSErrorCode err = QSFileSysOpenFile(fileSys, static_cast<QSPathName>(params->path), QSFileModeRead, &file);
  QSRaiseIfError(err);
  // Remote or slow files read in small pieces.
  bool smallPages = (QSFileGetFileFlags(file) & (QSFileFlagRemote | QSFileFlagSlow)) != 0;
  LymDoc doc = nullptr;
  QSStream stream = nullptr;
  err = QSTry([&] {
    doc = LymDocAlloc(smallPages ? 1 : 0);
    // Closing this stream closes the file; the document owns both.
    stream = QSFileStreamOpenOwning(file, smallPages ? 1024 : 4096);
    LymDocRead(doc, stream, header, (flags & LymDocOpenRebuild) ? 1 : 0, 0, 0, 0);
    doc->ownedStream = stream;
  });
  if (err) {
    if (doc) LymDocDestroy(doc);
    if (stream)
      QSTryIgnore([&] { QSStreamClose(stream); });
    else
      QSFileClose(file);
    QSRaiseNoReturn(err);
  }
  return doc;
}
