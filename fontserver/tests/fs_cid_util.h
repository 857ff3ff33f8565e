// A CID-keyed font loaded from its bytes and open in the file that holds
// them, for the tests of CID glyph data and of showing CID fonts.
#ifndef FS_CID_UTIL_H
#define FS_CID_UTIL_H
#include <string>

#include "fs_charstring_util.h"
#include "fs_parse_util.h"
#include "qs_file.h"
#include "qs_filesys.h"

namespace cidtest {

constexpr int kCIDCount = 70;

// A CIDFont of two font dictionaries: the second draws at twice the size
// of the first and encrypts its programs. CID 65 is a box in the first,
// CID 66 the same box in the second; fdOf overrides a CID's dictionary.
inline std::string CIDFontFile(int cid67FD = 0, const std::string &name = "Test-Boxes") {
  const std::string box =
      cstest::Asm("0 500 hsbw 100 0 rmoveto 300 0 rlineto 0 400 rlineto -300 0 rlineto closepath endchar");
  const std::string empty = cstest::Asm("0 500 hsbw endchar");
  const std::string boxEncrypted = Encipher("abcd" + box, 4330), emptyEncrypted = Encipher("abcd" + empty, 4330);
  std::string map, glyphs;
  const int mapSize = (kCIDCount + 1) * 3;
  for (int cid = 0; cid <= kCIDCount; ++cid) {
    const int fd = cid == 66 ? 1 : cid == 67 ? cid67FD : 0;
    map += (char)fd;
    const int offset = mapSize + (int)glyphs.size();
    map += (char)(offset >> 8);
    map += (char)offset;
    if (cid == kCIDCount) break;
    const bool drawn = cid == 65 || cid == 66 || cid == 67;
    glyphs += fd == 1 ? (drawn ? boxEncrypted : emptyEncrypted) : (drawn ? box : empty);
  }
  const std::string data = map + glyphs;
  return "%!PS-Structured-3.0 Resource-CIDFont\n/CIDInit /ProcSet findresource begin\n20 dict begin\n"
         "/CIDFontName /" +
         name +
         " def\n/CIDFontType 0 def\n"
         "/CIDSystemInfo 3 dict dup begin /Registry (Test) def /Ordering (Identity) def /Supplement 0 def end def\n"
         "/FontBBox [0 0 1000 1000] def\n/UIDBase 3000000 def\n"
         "/CIDMapOffset 0 def /FDBytes 1 def /GDBytes 2 def /CIDCount " +
         std::to_string(kCIDCount) +
         " def\n/FDArray 2 array\n"
         "dup 0 14 dict begin /FontName /Test-Boxes-Small def /FontType 1 def\n"
         "/FontMatrix [0.001 0 0 0.001 0 0] def\n"
         "/Private 18 dict dup begin /lenIV -1 def /SubrCount 0 def end def\ncurrentdict end put\n"
         "dup 1 14 dict begin /FontName /Test-Boxes-Large def /FontType 1 def\n"
         "/FontMatrix [0.002 0 0 0.002 0 0] def\n"
         "/Private 18 dict dup begin /lenIV 4 def /SubrCount 0 def end def\ncurrentdict end put\n"
         "def\n%%BeginData: " +
         std::to_string(data.size()) + " Binary Bytes\n(Binary) " + std::to_string(data.size()) + " StartData " + data;
}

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
