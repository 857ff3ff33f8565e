// Glyph data of CID-keyed fonts read from their files: the CIDMap and the
// subroutines of a CIDFont the machine carries, and damaged copies of it.
#include <gtest/gtest.h>

#include <string>

#include "fs_cid_util.h"
#include "fs_parse_util.h"
#include "qs_file.h"
#include "qs_test_folder.h"
#include "servers/fs_ciddata_priv.h"
#include "servers/fs_fontdir_priv.h"
#include "t1_tool_util.h"

namespace {

using cidtest::CIDFile;

std::string MachineCIDFont() {
  bool ok = false;
  std::string path = RunTool("ls /usr/share/ghostscript/*/Resource/CIDFont/* 2>/dev/null | head -1", &ok);
  if (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

TEST(CIDGlyphData, SubroutinesAreRebasedAndGlyphsReadThroughTheCIDMap) {
  QS_NATIVE_ONLY("ghostscript's CIDFont resources");
  const std::string path = MachineCIDFont();
  QS_REQUIRE(!path.empty() && HaveFile(path), "ghostscript's CIDFont resources");
  const std::string bytes = ReadFileBytes(path);
  CIDFile f(path, bytes);
  ASSERT_EQ(f.result, 0);
  ASSERT_NE(f.file, nullptr);
  ASSERT_EQ(FSCIDReadSubrs(f.file, f.font), 1);
  const FSCIDFontDict *fd = FSCIDFontDataDict(f.font, 0);
  ASSERT_NE(fd, nullptr);
  ASSERT_GT(fd->subrCount, 0);
  ASSERT_NE(fd->subrMap, nullptr);
  EXPECT_EQ(FSGetBigEndian(fd->subrMap, fd->sdBytes), 1u);  // the first subroutine starts at 1
  // Each subroutine is plain now and ends with return (11).
  for (QSInt32 i = 0; i < fd->subrCount; ++i) {
    const QSUns32 s = FSGetBigEndian(fd->subrMap + i * fd->sdBytes, fd->sdBytes);
    const QSUns32 e = FSGetBigEndian(fd->subrMap + (i + 1) * fd->sdBytes, fd->sdBytes);
    ASSERT_LT(s, e);
    const QSInt32 lenIV = FSCIDFontDataDictLenIV(f.font, 0);
    ASSERT_LE((QSInt32)(e - s), fd->subrByteCount + 1);
    EXPECT_EQ(fd->subrBytes[e - 2 - (QSUns32)(lenIV > 0 ? lenIV : 0)], 11) << i;
  }
  // CID 0 read from the file is the program read from memory.
  FSBuffer buffer{};
  QSInt32 n = 0, fdIndex = -1;
  const unsigned char *glyph = FSCIDReadGlyph(f.file, f.font, 0, &buffer, &fdIndex, &n);
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(fdIndex, 0);
  const std::string text = DisassembleCharString(std::string(reinterpret_cast<const char *>(glyph), (size_t)n));
  EXPECT_NE(text.find("hsbw"), std::string::npos) << text;
  EXPECT_EQ(FSCIDReadGlyph(f.file, f.font, FSCIDFontDataCIDCount(f.font), &buffer, &fdIndex, &n), nullptr);
  FSFree(buffer.data);
  // Codes of two bytes name CIDs; one byte names none.
  const unsigned char code[2] = {0, 0};
  QSInt32 used = -1;
  EXPECT_EQ(FSCIDOfCode(code, 2, f.font, &fdIndex, &used), 0);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(FSCIDOfCode(code, 1, f.font, &fdIndex, &used), 0);
  EXPECT_EQ(used, 0);
}

TEST(CIDGlyphData, DamagedMapsAreRefused) {
  QS_NATIVE_ONLY("ghostscript's CIDFont resources");
  const std::string path = MachineCIDFont();
  QS_REQUIRE(!path.empty() && HaveFile(path), "ghostscript's CIDFont resources");
  const std::string bytes = ReadFileBytes(path);
  CIDFile whole(path, bytes);
  ASSERT_EQ(whole.result, 0);
  const FSCIDFontData *c = whole.font;
  const size_t start = (size_t)c->dataOffset, width = (size_t)(c->fdBytes + c->gdBytes);
  const size_t cidEnd = start + (size_t)c->cidMapOffset + width + (size_t)c->fdBytes;       // CID 1's offset
  const size_t subrAt = start + (size_t)c->fd[0].subrMapOffset + (size_t)c->fd[0].sdBytes;  // subr 1's offset
  qstest::TempFolder dir("fscid");
  const struct {
    const char *what;
    size_t at;
    std::string bytes;
  } cases[] = {
      {"CIDMap offset past the end", cidEnd, std::string((size_t)c->gdBytes, '\xff')},
      {"CIDMap offsets decreasing", cidEnd, std::string((size_t)c->gdBytes, '\0')},
      {"SubrMap offset past the end", subrAt, std::string((size_t)c->fd[0].sdBytes, '\xff')},
      {"SubrMap offsets decreasing", subrAt, std::string((size_t)c->fd[0].sdBytes, '\0')},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    std::string copy = bytes;
    copy.replace(k.at, k.bytes.size(), k.bytes);
    CIDFile f(dir.Write("damaged", copy), copy);
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(FSCIDReadSubrs(f.file, f.font), 0);
  }
  // Cut short: the maps reach past the end.
  CIDFile cut(dir.Write("cut", bytes.substr(0, start + 8)), bytes);
  EXPECT_EQ(FSCIDReadSubrs(cut.file, cut.font), 0);
}

TEST(CIDGlyphData, DecryptionDropsTheLeadingBytes) {
  // The cipher of "0123456789" with key 4330: four bytes dropped leave six.
  std::string plain = "ABCD456789";
  std::string cipher = Encipher(plain, 4330);
  std::string buf = cipher;
  EXPECT_EQ(FSCharStringDecryptSkip(reinterpret_cast<unsigned char *>(buf.data()), 10, 4), 6);
  EXPECT_EQ(buf.substr(0, 6), "456789");
}

}  // namespace
