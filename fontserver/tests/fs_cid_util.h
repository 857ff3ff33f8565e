// A CID-keyed font loaded from its bytes and open in the file that holds
// them, for the tests of CID glyph data and of showing CID fonts.
#ifndef FS_CID_UTIL_H
#define FS_CID_UTIL_H
#include <string>

#include "fs_parse_util.h"
#include "qs_file.h"
#include "qs_filesys.h"

namespace cidtest {

struct CIDFile {
  FSCIDFontData *font = nullptr;
  QSPathName path = nullptr;
  QSFile file = nullptr;
  QSInt32 result = -1;
  CIDFile(const std::string &where, const std::string &bytes) {
    FSMemoryReader reader{};
    FSLoadContext ctx{{nullptr, 0}, {nullptr, 0}};
    FSMemoryReaderInit(&reader, reinterpret_cast<const unsigned char *>(bytes.data()), (QSInt32)bytes.size());
    result = FSLoadCIDFont(4096, FSMemoryBlockReader, &reader, &ctx, &font);
    FSFree(ctx.token.data);
    FSFree(ctx.work.data);
    FSMemoryReaderFree(&reader);
    path = QSPathFromCString(where.c_str());
    QSFileSysOpenFile(nullptr, path, QSFileModeRead, &file);
  }
  ~CIDFile() {
    FSCIDFontDataRelease(&font);
    if (file) QSFileClose(file);
    QSFileSysReleasePath(QSGetDefaultFileSys(), path);
  }
};

}  // namespace cidtest
#endif
