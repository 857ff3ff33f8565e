// Font files on the host: PFB segments written and read back, plain and
// CID readers, positioned reads, font directories and their temporary
// files, font-name parsing and the serials of names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs_fontdir_util.h"
#include "qs_file.h"
#include "qs_test_folder.h"
#include "core/fs_shims_priv.h"
#include "servers/fs_fontdir_priv.h"

namespace {

using namespace fontdirtest;

// Owns a file and its path for one scope. Leaving the scope closes the file before the path is
// released, which the merge test relies on before it reads the bytes back.
struct OpenFile {
  QSPathName path;
  QSFile file = nullptr;
  OpenFile(const std::string &p, QSFileMode mode) : path(QSPathFromCString(p.c_str())) {
    EXPECT_EQ(QSFileSysOpenFile(nullptr, path, mode, &file), 0);
  }
  ~OpenFile() {
    if (file) QSFileClose(file);
    QSFileSysReleasePath(QSGetDefaultFileSys(), path);
  }
};

struct Chunk {
  QSInt32 count, header, type;
};

// Reads until the reader reports the end or a fault. The limit of 100 chunks keeps a reader that
// makes no progress from hanging the test.
std::vector<Chunk> ReadAll(QSFile f, QSInt32 capacity) {
  std::vector<Chunk> out;
  std::vector<unsigned char> buf((size_t)capacity);
  // The reader carries the rest of an unfinished segment from call to call; a null file clears
  // that, so a file left halfway earlier cannot affect this one.
  FSPFBReadSeg(nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  Chunk c{};
  while (out.size() < 100 && FSPFBReadSeg(f, buf.data(), capacity, &c.count, &c.header, &c.type) == 1) out.push_back(c);
  return out;
}

TEST(PFBSegments, BinarySegmentsMergeAndReadBackInChunks) {
  qstest::TempFolder dir("fspfb");
  const std::string path = dir / "merged.pfb";
  {
    OpenFile w(path, (QSFileMode)(QSFileModeReadWrite | QSFileModeCreate));
    ASSERT_NE(w.file, nullptr);
    ASSERT_EQ(FSPFBWriteSeg(nullptr, 0, nullptr, 0), 1);
    const std::string text(10, 't'), bin1(100, 'a'), bin2(50, 'b');
    // A segment takes two kinds of call: a type with null data announces its length, and type 0
    // then delivers the bytes.
    EXPECT_EQ(FSPFBWriteSeg(w.file, FSSegText, nullptr, 10), 1);
    EXPECT_EQ(FSPFBWriteSeg(w.file, 0, text.data(), 10), 1);
    EXPECT_EQ(FSPFBWriteSeg(w.file, FSSegBinary, nullptr, 100), 1);
    EXPECT_EQ(FSPFBWriteSeg(w.file, 0, bin1.data(), 100), 1);
    // This call adds no header to the file. The segment before it is binary too, so that one's
    // length is raised from 100 to 150 instead.
    EXPECT_EQ(FSPFBWriteSeg(w.file, FSSegBinary, nullptr, 50), 1);
    EXPECT_EQ(FSPFBWriteSeg(w.file, 0, bin2.data(), 50), 1);
    EXPECT_EQ(FSPFBWriteSeg(w.file, FSSegEnd, nullptr, 0), 1);
    EXPECT_EQ(FSPFBWriteSeg(w.file, 7, nullptr, 0), 0);
  }
  const std::string bytes = dir.Read("merged.pfb");
  ASSERT_EQ(bytes.size(), 6u + 10 + 6 + 150 + 2);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x80\x01\x0a\0\0\0", 6));
  EXPECT_EQ(bytes.substr(16, 6), std::string("\x80\x02\x96\0\0\0", 6));  // 150
  EXPECT_EQ(bytes.substr(172), std::string("\x80\x03", 2));

  OpenFile r(path, QSFileModeRead);
  ASSERT_NE(r.file, nullptr);
  const std::vector<Chunk> chunks = ReadAll(r.file, 64);
  // The 150 binary bytes pass through the 64-byte buffer as 64 + 64 + 22, and the 6 header bytes
  // are reported with the first part alone. The text segment ends its chunk at 10 although the
  // buffer has room for more.
  const Chunk want[] = {{10, 6, 1}, {64, 6, 2}, {64, 0, 2}, {22, 0, 2}};
  ASSERT_EQ(chunks.size(), std::size(want));
  for (size_t i = 0; i < chunks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chunks[i].count, want[i].count);
    EXPECT_EQ(chunks[i].header, want[i].header);
    EXPECT_EQ(chunks[i].type, want[i].type);
  }
}

TEST(PFBSegments, DamagedFilesReadAsFarAsTheyGo) {
  qstest::TempFolder dir("fspfb");
  const struct {
    const char *name;
    std::string bytes;
    // Data sizes of the chunks expected before the reader stops. A length of 65535 with 3 bytes
    // left still gives those 3; a bad marker, type or header gives none.
    std::vector<QSInt32> counts;
    // clang-format off
  } cases[] = {
      {"not a PFB file", "%!FontType1-1.0", {}},
      {"unknown segment type", std::string("\x80\x05\x02\0\0\0ab", 8), {}},
      {"short header", std::string("\x80\x01\x02", 3), {}},
      {"length past the end", std::string("\x80\x01\xff\xff\0\0abc", 9), {3}},
      {"absurd length", std::string("\x80\x02\xff\xff\xff\xff", 6), {}},
      {"empty file", "", {}},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OpenFile r(dir.Write("f", c.bytes), QSFileModeRead);
    ASSERT_NE(r.file, nullptr);
    std::vector<QSInt32> counts;
    for (const Chunk &ch : ReadAll(r.file, 64)) counts.push_back(ch.count);
    EXPECT_EQ(counts, c.counts);
  }
}

TEST(PFBSegments, WriterRefusesWhatItCannotPatch) {
  qstest::TempFolder dir("fspfb");
  OpenFile w(dir / "bin-first.pfb", (QSFileMode)(QSFileModeReadWrite | QSFileModeCreate));
  ASSERT_NE(w.file, nullptr);
  FSPFBWriteSeg(nullptr, 0, nullptr, 0);
  // A file that begins with a binary segment cannot be patched.
  EXPECT_EQ(FSPFBWriteSeg(w.file, FSSegBinary, nullptr, 4), 1);
  EXPECT_EQ(FSPFBWriteSeg(w.file, 0, "abcd", 4), 1);
  EXPECT_EQ(FSPFBWriteSeg(w.file, FSSegEnd, nullptr, 0), 0);
  // The failure dropped the open segment: the end header now goes out.
  EXPECT_EQ(FSPFBWriteSeg(w.file, FSSegEnd, nullptr, 0), 1);
  EXPECT_EQ(TTWriteSeg(w.file, 0, nullptr, 5), 1);
  EXPECT_EQ(TTWriteSeg(nullptr, 0, "x", 1), 0);
  EXPECT_EQ(TTWriteSeg(w.file, 0, "xyz", 3), 1);
}

TEST(HostReads, ChunksAndPositionedReads) {
  qstest::TempFolder dir("fsread");
  OpenFile r(dir.Write("cid", "0123456789"), QSFileModeRead);
  ASSERT_NE(r.file, nullptr);
  char buf[8];
  QSInt32 count = -1, header = -1, type = -1;
  // This reader knows no segments, so it reports header 0 and type 1. Ten bytes come as 8 and 2,
  // and the next call returns 0 for the end.
  EXPECT_EQ(FSCIDReadChunk(r.file, buf, 8, &count, &header, &type), 1);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(header, 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(FSCIDReadChunk(r.file, buf, 8, &count, &header, &type), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(FSCIDReadChunk(r.file, buf, 8, &count, &header, &type), 0);
  EXPECT_EQ(FSCIDReadChunk(nullptr, buf, 8, &count, &header, &type), 0);

  EXPECT_EQ(FSFileReadAt(r.file, 3, buf, 4), 0);
  EXPECT_EQ(std::string(buf, 4), "3456");
  // Offset -1 goes on from the current position: the read above ended at 7, so this one gives 78.
  // The offset -5 below is refused.
  EXPECT_EQ(FSFileReadAt(r.file, -1, buf, 2), 0);
  EXPECT_EQ(std::string(buf, 2), "78");
  EXPECT_EQ(FSFileReadAt(r.file, 8, buf, 4), -1);  // past the end
  EXPECT_EQ(FSFileReadAt(r.file, -5, buf, 1), -1);
  void *block = nullptr;
  EXPECT_EQ(FSFileReadNew(r.file, 1, &block, 3), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(static_cast<char *>(block), 3), "123");
  FSFree(block);
  // The pointer still holds the block just freed; a failed read has to set it to null so that
  // nobody frees it again.
  EXPECT_EQ(FSFileReadNew(r.file, 9, &block, 3), -1);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(FSFileReadNew(r.file, 0, &block, 0x10000), -1);
}

TEST(OpenFileCache, ReadsThroughItsWindowAcrossFilesAndEdges) {
  qstest::TempFolder dir("fswindow");
  std::string a(40000, 0), b(100, 'b');
  // i * 7 alone repeats every 256 bytes. Adding i / 256 makes byte 0 a 0 and byte 256 a 1, so data
  // taken from a wrong place in the window does not pass.
  for (size_t i = 0; i < a.size(); ++i) a[i] = (char)(i * 7 + i / 256);
  const FSFontDirRecord rec{nullptr, nullptr};
  const FSFontDirEntry entry{&rec, nullptr, nullptr, nullptr};
  QSPathName pa = QSPathFromCString(dir.Write("a", a).c_str()), pb = QSPathFromCString(dir.Write("b", b).c_str());
  FSOpenFileCache cache{};
  ASSERT_EQ(FSOpenFileCacheOpen(&cache, &entry, pa, 7), 0);
  struct Case {
    // The reads jump back as well as forward, as from 16380 to 5. 39990 + 10 ends exactly at the
    // last byte, while 39995 + 10 runs 5 past it and fails as a whole. Here -1 is an error, unlike
    // in FSFileReadAt, and a length of 0 succeeds.
    QSInt32 offset, length, result;
  } cases[] = {{0, 10, 0},      {16380, 10, 0}, {5, 3, 0},   {100, 20000, 0}, {39990, 10, 0},
               {39995, 10, -1}, {40000, 1, -1}, {-1, 1, -1}, {12, 0, 0}};
  std::vector<char> got(20000);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offset);
    ASSERT_EQ(FSOpenFileCacheRead(&cache, c.offset, got.data(), c.length), c.result);
    if (c.result == 0) {
      EXPECT_EQ(std::string(got.data(), (size_t)c.length), a.substr((size_t)c.offset, (size_t)c.length));
    }
  }
  // Another file in the cache never answers from the first one's window.
  ASSERT_EQ(FSOpenFileCacheOpen(&cache, &entry, pb, 8), 0);
  ASSERT_EQ(FSOpenFileCacheRead(&cache, 0, got.data(), 10), 0);
  EXPECT_EQ(std::string(got.data(), 10), b.substr(0, 10));
  EXPECT_EQ(FSOpenFileCacheRead(&cache, 95, got.data(), 10), -1);
  FSOpenFileCacheFree(&cache);
  EXPECT_EQ(cache.window, nullptr);
  EXPECT_EQ(FSOpenFileCacheRead(&cache, 0, got.data(), 1), -1);
  QSFileSysReleasePath(QSGetDefaultFileSys(), pa);
  QSFileSysReleasePath(QSGetDefaultFileSys(), pb);
}

TEST(HostReads, WindowsGlyphNames) {
  const struct {
    QSInt32 code;
    const char *name;
  } cases[] = {{1, "dotlessi"}, {2, "caron"}, {65, "A"},      {0x80, "Euro"}, {0xA0, "space"},
               {0x81, nullptr}, {0, nullptr}, {256, nullptr}, {-1, nullptr}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    const char *got = FSWinGlyphNameOfCode(c.code);
    EXPECT_STREQ(got, c.name);
  }
}

TEST(FontDirectories, LookupTriesEachDirectoryInOrder) {
  qstest::TempFolder first("fsdir1"), second("fsdir2");
  first.Write("Alpha.pfb", "a");
  second.Write("Alpha.pfb", "a2");
  second.Write("Beta.pfb", "b");
  second.Write("Gamma", "not a .pfb");
  Dir d1(first.dir()), d2(second.dir());
  FSFontDirList list{};
  EXPECT_EQ(FSFontDirAdd(&list, &d1.rec, d1.path, FSPFBReadSeg, nullptr), 0);
  EXPECT_EQ(FSFontDirAdd(&list, &d2.rec, d2.path, FSPFBReadSeg, nullptr), 1);
  EXPECT_EQ(FSFontDirAdd(&list, nullptr, d2.path, FSPFBReadSeg, nullptr), -1);
  const FSFontDirEntry *entry = nullptr;
  QSPathName path = nullptr;
  ASSERT_TRUE(FSFontDirLookup(&list, "Alpha", &entry, &path));
  // Both folders hold Alpha, so the one added first wins. The entry points into the list's own
  // array and must not be used once the list is freed.
  EXPECT_EQ(entry, &list.entries[0]);
  EXPECT_EQ(std::string(Text(path)), first / "Alpha.pfb");
  QSFileSysReleasePath(entry->dir->fileSys, path);
  ASSERT_TRUE(FSFontDirLookup(&list, "Beta", &entry, &path));
  EXPECT_EQ(entry, &list.entries[1]);
  EXPECT_EQ(std::string(Text(path)), second / "Beta.pfb");
  QSFileSysReleasePath(entry->dir->fileSys, path);
  EXPECT_TRUE(FSFontDirLookup(&list, "Beta", &entry, nullptr));
  EXPECT_FALSE(FSFontDirLookup(&list, "Gamma", &entry, &path));
  // path still held the released pointer from Beta, so the failed lookup has to clear it.
  EXPECT_EQ(path, nullptr);
  // Names from documents never reach a folder as paths.
  second.Write("x.pfb", "x");
  for (const char *bad : {"../fsdir2/x", "sub/x", "sub\\x", "C:x", "x\x01", "", "..",
                          "a1234567890123456789012345678901234567890123456789012345678901234"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(FSFontDirLookup(&list, bad, &entry, &path));
  }
  EXPECT_FALSE(FSFontDirLookup(&list, nullptr, &entry, &path));
  FSFontDirListFree(&list);
  EXPECT_EQ(list.entries, nullptr);
}

TEST(FontDirectories, TemporaryFilesGoWithTheirLastReference) {
  qstest::TempFolder folder("fsnew");
  Dir d(folder.dir(), &kPlainProcs);
  FSFontDirEntry newFonts{&d.rec, d.path, FSPFBReadSeg, nullptr};
  FSTempFileList list{};
  QSPathName path = nullptr, path2 = nullptr;
  QSFile file = nullptr, file2 = nullptr;
  ASSERT_EQ(FSTempFileCreate(&list, &newFonts, &path, &file), 1);
  ASSERT_EQ(FSTempFileCreate(&list, &newFonts, &path2, &file2), 1);
  EXPECT_EQ(QSFileWrite(file, "abc", 3), 3);
  QSFileClose(file);
  QSFileClose(file2);
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(std::string(Text(path)).rfind(folder.dir(), 0), 0u);
  // Creation holds one reference and this adds a second. The drops then give 1 with one left, 0
  // for the last, and -1 for a path that has none.
  EXPECT_EQ(FSTempFileAddRef(&list, d.rec.fileSys, path), 1);  // a copy with the same file
  EXPECT_EQ(FSTempFileDropRef(&list, d.rec.fileSys, path), 1);
  EXPECT_EQ(FSTempFileDropRef(&list, d.rec.fileSys, path), 0);
  EXPECT_EQ(FSTempFileDropRef(&list, d.rec.fileSys, path), -1);
  // The free entry is taken again before the list grows.
  const QSInt32 count = list.count;
  EXPECT_EQ(FSTempFileAddRef(&list, d.rec.fileSys, path), 1);
  EXPECT_EQ(list.count, count);
  // Reaches path2 as well, whose reference was not dropped. The path handles stay with the caller
  // and are released below.
  FSTempFileRemoveAll(&list, &newFonts);
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Exists(path2));
  EXPECT_EQ(list.entries, nullptr);
  QSFileSysReleasePath(d.rec.fileSys, path);
  QSFileSysReleasePath(d.rec.fileSys, path2);
}

// Coordinates come back as 16.16 fixed numbers, so 12 is 12 << 16. Six capitals and a plus sign
// mark a subset name, which is left whole: ABCDEF+Times_400 keeps its suffix, Abcdef+Times_12 does
// not. Spaces separate numbers as underscores do, and a zero is dropped, so 400 0 -3 gives two
// coordinates. A suffix without a usable number, such as 99999, which does not fit 16.16, is still
// cut from the base, but the result is -1.
TEST(FontNames, BaseNamesAndDesignCoordinates) {
  const struct {
    const char *name, *base;
    QSInt32 result;
    std::vector<QSFixed> coords;
    // clang-format off
  } cases[] = {
      {"ABCDEF+Times", "ABCDEF+Times", -1, {}},
      {"ABCDEF+Times_400", "ABCDEF+Times_400", -1, {}},
      {"Abcdef+Times", "Abcdef+Times", -1, {}},
      {"Abcdef+Times_12", "Abcdef+Times", 0, {12 << 16}},
      {"SansMM_400_600", "SansMM", 0, {400 << 16, 600 << 16}},
      {"SansMM 400 0 -3", "SansMM", 0, {400 << 16, -3 << 16}},
      {"Foo_0_x", "Foo", -1, {}},
      {"Foo_99999", "Foo", -1, {}},
      {"Helvetica", "Helvetica", -1, {}},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char base[64];
    QSFixed coords[4] = {};
    // The parser must set the count even when it fails: left at -1, it would give the vector below
    // a range that ends before it starts.
    QSInt32 count = -1;
    EXPECT_EQ(FSParseFontName(c.name, base, sizeof base, coords, 4, &count), c.result);
    EXPECT_STREQ(base, c.base);
    EXPECT_EQ(std::vector<QSFixed>(coords, coords + count), c.coords);
  }
  EXPECT_TRUE(FSIsDefinedFontName("Foo$3"));
  // The digits after the last $ decide: A$b$12 passes, while Foo$3x$ has none there.
  EXPECT_TRUE(FSIsDefinedFontName("A$b$12"));
  EXPECT_FALSE(FSIsDefinedFontName("Foo$x"));
  EXPECT_FALSE(FSIsDefinedFontName("Foo$3x$"));
  EXPECT_FALSE(FSIsDefinedFontName("Foo"));
}

TEST(FontNames, TenMostRecentNamesKeepTheirSerials) {
  FSNameSerialsReset();
  std::vector<QSUns32> first;
  for (int i = 0; i < 10; ++i) first.push_back(FSNameSerial(("Name" + std::to_string(i)).c_str()));
  for (int i = 1; i < 10; ++i) EXPECT_GT(first[(size_t)i], first[(size_t)i - 1]);
  // Asking Name0 again makes Name1 the least recently used.
  EXPECT_EQ(FSNameSerial("Name0"), first[0]);
  // The eleventh name pushes out Name1. The loop below then refreshes 0, 2 and 9, which leaves
  // Name3 as the oldest.
  const QSUns32 eleventh = FSNameSerial("Name10");
  EXPECT_GT(eleventh, first[9]);
  for (int i : {0, 2, 9}) EXPECT_EQ(FSNameSerial(("Name" + std::to_string(i)).c_str()), first[(size_t)i]);
  // A returning name gets a new serial, not its old one. It takes the place of Name3, so Name10 is
  // still known afterwards.
  const QSUns32 again = FSNameSerial("Name1");
  EXPECT_GT(again, eleventh);
  EXPECT_NE(again, first[1]);
  EXPECT_EQ(FSNameSerial("Name10"), eleventh);
}

TEST(FontNames, BigEndianIntegers) {
  unsigned char b[4] = {};
  // Writes the low 3 bytes with the most significant first: 12 34 56. Reading 0 bytes gives 0.
  FSPutBigEndian(b, 0x123456, 3);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(b[2], 0x56);
  EXPECT_EQ(FSGetBigEndian(b, 3), 0x123456u);
  EXPECT_EQ(FSGetBigEndian(b, 0), 0u);
}

}  // namespace
