/*
 * These tests build small CIDFont programs as text, load them from memory through FSLoadCIDFont,
 * and compare the resulting record with what the text says. A program starts from working
 * defaults, and a test overwrites single fields to get a variant or a fault. The loaded font, its
 * reader and the source bytes share one holder, so a test can go on to fetch glyph programs or
 * install maps after the load. Later tests read a real CIDFont and compare its advance with
 * ghostscript's, then check how the accessors treat missing records, bad indexes and maps of the
 * wrong size.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fs_parse_util.h"
#include "t1_tool_util.h"

namespace {

// The pieces are kept as raw text so that a test can replace one with something malformed. The two
// default dictionaries differ on purpose: the first sets lenIV -1 and a subroutine map, while the
// second leaves lenIV out and names eCCRun, which the loader reports as scrambled.
struct CIDProgram {
  std::string top =
      "/CIDFontName /Test-CID def\n/CIDFontType 0 def\n"
      "/CIDSystemInfo 3 dict dup begin /Registry (Test) def /Ordering (Identity) def "
      "/Supplement 2 def end def\n/FontBBox [0 -200 1000 800] def\n"
      "/UIDBase 2000000 def\n/XUID [1 11 <1E8480>] def\n"
      "/CIDMapOffset 0 def /FDBytes 1 def /GDBytes 2 def /CIDCount 3 def\n";
  std::string fdCount = "2";
  std::string fd0 =
      "dup 0 14 dict begin /FontName /Test-CID-Alpha def /FontType 1 def\n"
      "/FontMatrix [0.001 0 0 0.001 0 0] def\n"
      "/Private 18 dict dup begin /BlueValues [-10 0 500 510] def /lenIV -1 def\n"
      "/SubrMapOffset 20 def /SDBytes 2 def /SubrCount 0 def end def\n"
      "currentdict end put\n";
  std::string fd1 =
      "dup 1 14 dict begin /FontName /Test-CID-Beta def /FontType 1 def\n"
      "/Private 18 dict dup begin /RunInt /eCCRun def /SubrCount 4 def end def\n"
      "currentdict end put\n";
  // The count 30 stands here twice and must match the 30 filler bytes that Text() appends. The
  // single space after StartData is part of the syntax: the binary data begins directly behind it.
  std::string data = "%%BeginData: 30 Binary Bytes\n(Binary) 30 StartData ";
  std::string Text() const {
    return "%!PS-Structured-3.0 Resource-CIDFont\n/CIDInit /ProcSet findresource begin\n20 dict begin\n" + top +
           "/FDArray " + fdCount + " array\n" + fd0 + fd1 + "def\n" + data + std::string(30, '\x01');
  }
};

// The reader points into bytes, so that string must stay unchanged and in place while the reader
// is in use. Keep the holder where it was built: its destructor releases the font, which a copy
// would share.
struct LoadedCID {
  FSCIDFontData *font = nullptr;
  FSMemoryReader reader{};
  std::string bytes;
  QSInt32 result;
  // A small blockSize makes the loader fetch the program in short pieces, so that tokens fall
  // across block borders.
  explicit LoadedCID(std::string data, QSInt32 blockSize = 4096) : bytes(std::move(data)) {
    // Both scratch buffers start out empty and are freed below whether or not the load succeeded,
    // so nothing read from the font may depend on them.
    FSLoadContext ctx{{nullptr, 0}, {nullptr, 0}};
    FSMemoryReaderInit(&reader, reinterpret_cast<const unsigned char *>(bytes.data()), (QSInt32)bytes.size());
    result = FSLoadCIDFont(blockSize, FSMemoryBlockReader, &reader, &ctx, &font);
    FSFree(ctx.token.data);
    FSFree(ctx.work.data);
  }
  ~LoadedCID() {
    FSCIDFontDataRelease(&font);
    FSMemoryReaderFree(&reader);
  }
};

TEST(CIDLoader, ReadsTheTopDictionaryAndEveryFontDictionary) {
  // The whole default program fits into one block of 4096 bytes. With 13 many words straddle two
  // reads, and with 1 every word longer than a character does; the record must come out the same.
  for (QSInt32 block : {4096, 13, 1}) {
    SCOPED_TRACE(block);
    CIDProgram prog;
    LoadedCID f(prog.Text(), block);
    ASSERT_EQ(f.result, 0) << FSLoaderLastParseCode();
    FSCIDFontData *c = f.font;
    EXPECT_EQ(c->cidCount, 3);
    EXPECT_EQ(c->gdBytes, 2);
    EXPECT_EQ(c->fdBytes, 1);
    EXPECT_STREQ(c->registry, "Test");
    EXPECT_STREQ(c->ordering, "Identity");
    EXPECT_EQ(c->supplement, 2);
    EXPECT_EQ(c->uniqueID, 2000000);
    ASSERT_EQ(c->xuidCount, 3);
    // 0x1E8480 is 2000000, so an element in angle brackets is read in base 16 next to the decimal
    // 1 and 11.
    EXPECT_EQ(c->xuid[2], 2000000);  // hexadecimal
    EXPECT_EQ(c->dataOffset, (QSInt32)(f.bytes.size() - 30));
    ASSERT_EQ(c->fdCount, 2);
    EXPECT_STREQ(c->fd[0].fontName, "Test-CID-Alpha");
    EXPECT_EQ(c->fd[0].sdBytes, 2);
    EXPECT_EQ(c->fd[0].subrMapOffset, 20);
    EXPECT_FALSE(c->fd[0].scrambled);
    EXPECT_TRUE(c->fd[1].scrambled);
    EXPECT_EQ(c->fdPrivate[0]->h.lenIV, -1);
    // The four BlueValues numbers form two zones of a bottom and a top each.
    EXPECT_EQ(c->fdPrivate[0]->h.zoneCount, 2);
    EXPECT_EQ(c->fdPrivate[1]->h.lenIV, 4);  // its own record, not the first one's
    EXPECT_EQ(c->fdPrivate[1]->h.zoneCount, 0);
    EXPECT_EQ(c->fdPrivate[1]->h.subrCount, 4);
    EXPECT_EQ(c->fdPrivate[1]->m[0].fontBBox[3], 800 * 65536);  // copied from the top
    const unsigned char *out = nullptr;
    QSInt32 n = 0;
    const unsigned char raw[] = {1, 2, 3};
    // With lenIV -1 the bytes are stored plain, so all three come back.
    EXPECT_EQ(FSFetchCIDCharString(c, 0, 7, raw, 3, &out, &n), 0);
    EXPECT_EQ(n, 3);
    // This dictionary's lenIV is 4, yet only one byte goes: the scramble fixes the number of lead
    // bytes at one, and 3 - 1 leaves 2. Dropping four would have refused a program of three bytes.
    EXPECT_EQ(FSFetchCIDCharString(c, 1, 8, raw, 3, &out, &n), 0);  // scrambled: one byte dropped
    EXPECT_EQ(n, 2);
    EXPECT_EQ(FSFetchCIDCharString(c, 2, 9, raw, 3, &out, &n), -1);
  }
}

// The published charstring encryption and this system's scramble.
std::string EncryptCharString(const std::string &plain) { return Encipher(plain, 4330); }
// Same cipher routine with another key, multiplier and addend. It is applied over text that is
// already encrypted, so a reader has to undo this layer first.
std::string Scramble(const std::string &plain) {
  return Encipher(plain, FSScrambleKey, FSScrambleMultiplier, FSScrambleAddend);
}

TEST(CIDLoader, GlyphProgramsAreReadByTheirDictionarysRule) {
  CIDProgram prog;
  prog.fd0 =
      "dup 0 14 dict begin /FontName /A def /FontType 1 def\n"
      "/Private 18 dict dup begin /lenIV 2 def end def currentdict end put\n";
  LoadedCID f(prog.Text());
  ASSERT_EQ(f.result, 0) << FSLoaderLastParseCode();
  // None of these bytes is zero, so building the string from a plain literal keeps all five.
  const std::string program = "\x8b\xf8\x88\x0d\x0e";  // 0 500 hsbw endchar
  // The filler before each program is as long as what the reader drops: "xy" for lenIV 2, "z" for
  // the one byte of the scrambled form.
  struct Case {
    const char *what;
    QSInt32 fd;
    std::string stored;
  } cases[] = {
      {"encrypted with lenIV 2", 0, EncryptCharString("xy" + program)},
      {"scrambled over lenIV 1", 1, Scramble(EncryptCharString("z" + program))},
  };
  // Each fetch gets a fresh glyph number, so no answer can stem from an earlier fetch under the
  // same number. The refused lengths are one short of the lead bytes: 1 of 2, and 0 of 1.
  QSInt32 glyph = 100;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned char *out = nullptr;
    QSInt32 n = 0;
    auto bytes = reinterpret_cast<const unsigned char *>(c.stored.data());
    ASSERT_EQ(FSFetchCIDCharString(f.font, c.fd, glyph++, bytes, (QSInt32)c.stored.size(), &out, &n), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out), (size_t)n), program);
    // Shorter than the bytes to drop: refused.
    EXPECT_EQ(FSFetchCIDCharString(f.font, c.fd, glyph++, bytes, c.fd == 0 ? 1 : 0, &out, &n), -1);
  }
}

TEST(CIDLoader, FaultyProgramsEndWithTheirCodes) {
  struct Case {
    const char *what;
    // A member pointer lets one table damage any piece. The value replaces the whole field, so a
    // case for top leaves its one line as the entire top text.
    std::string CIDProgram::*field;
    std::string value;
    // The code separates text that cannot be parsed from values that are read and then turned
    // down: an FDArray of -2 is a syntax error, one of 100000000 is refused. Likewise 17 XUID
    // numbers and 16 end with different codes, which places the limit between them.
    QSInt32 code;
  } cases[] = {
      {"font dictionary without end", &CIDProgram::fd1,
       "dup 1 14 dict begin /FontName /B def /Private 8 dict dup begin end def\n", FSParseSyntax},
      {"StartData without BeginData", &CIDProgram::data, "(Binary) 30 StartData ", FSParseSyntax},
      {"BeginData without StartData", &CIDProgram::data, "%%BeginData: 30 Binary Bytes\n(Binary) 30 def ",
       FSParseSyntax},
      {"huge FDArray", &CIDProgram::fdCount, "100000000", FSParseRefused},
      {"negative FDArray", &CIDProgram::fdCount, "-2", FSParseSyntax},
      {"more dictionaries than declared", &CIDProgram::fdCount, "1", FSParseRefused},
      {"too long XUID", &CIDProgram::top, "/XUID [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17] def\n", FSParseSyntax},
      {"XUID of 16", &CIDProgram::top, "/XUID [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16] def\n", FSParseRefused},
      {"wrong CIDFontType", &CIDProgram::top, "/CIDFontType 2 def\n", FSParseSyntax},
      // Sizes and offsets of the binary data outside what the format allows.
      {"GDBytes past 4", &CIDProgram::top, "/GDBytes 5 def\n", FSParseRefused},
      {"no GDBytes", &CIDProgram::top, "/GDBytes 0 def\n", FSParseRefused},
      {"negative FDBytes", &CIDProgram::top, "/FDBytes -1 def\n", FSParseRefused},
      {"CIDCount past 65536", &CIDProgram::top, "/CIDCount 65537 def\n", FSParseRefused},
      {"negative CIDMapOffset", &CIDProgram::top, "/CIDMapOffset -4 def\n", FSParseRefused},
      {"SDBytes past 4", &CIDProgram::fd0,
       "dup 0 4 dict begin /Private 4 dict dup begin /SDBytes 5 def end def currentdict end put\n", FSParseRefused},
      {"negative SubrCount", &CIDProgram::fd0,
       "dup 0 4 dict begin /Private 4 dict dup begin /SubrCount -1 def end def currentdict end put\n", FSParseRefused},
      {"negative SubrMapOffset", &CIDProgram::fd0,
       "dup 0 4 dict begin /Private 4 dict dup begin /SubrMapOffset -2 def end def currentdict end put\n",
       FSParseRefused},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    CIDProgram p;
    p.*(c.field) = c.value;
    LoadedCID f(p.Text());
    EXPECT_EQ(f.result, -1);
    // The call takes no font, so it must follow directly on the load it reports about.
    EXPECT_EQ(FSLoaderLastParseCode(), c.code);
  }
}

TEST(CIDLoader, DamagedCopiesNeverCrash) {
  std::string good = CIDProgram().Text();
  // A fixed seed gives the same damage on every run, so a failure can be repeated.
  unsigned seed = 7;
  // Cut before the binary data: never a font. (Cuts inside the data show
  // only when glyphs are read.)
  for (size_t cut = 0; cut + 40 < good.size(); cut += 5) {
    // The loop bound of 40 is the 30 data bytes plus the ten characters of "StartData ", so no cut
    // reaches that word. The first cut, at 0, also covers empty input.
    LoadedCID f(good.substr(0, cut));
    EXPECT_EQ(f.result, -1) << cut;
  }
  for (int i = 0; i < 300; ++i) {
    std::string bad = good;
    for (int k = 0; k < 3; ++k) {
      // Unsigned arithmetic wraps, which the generator relies on. The position comes from bits 8
      // and up and the new value from bits 20 and up, as the lowest bits of such a generator
      // repeat quickly.
      seed = seed * 1103515245u + 12345u;
      bad[(seed >> 8) % bad.size()] = (char)(seed >> 20);
    }
    LoadedCID f(bad, 1 + (seed >> 4) % 64);
    // Either answer is right, since a changed byte may fall in the binary data or another place
    // that does not matter to the load.
    EXPECT_TRUE(f.result == 0 || f.result == -1);
  }
}

#if !defined(_WIN32)
// A CIDFont resource a font editor wrote, as ghostscript ships it: its
// glyph program, read through the CIDMap and decrypted with the font
// dictionary's lenIV, has the advance ghostscript gives the glyph, and
// every subroutine read through the subroutine map returns.
TEST(CIDLoader, ACIDFontOfTheMachineReadsAsGhostscriptDrawsIt) {
  QS_NATIVE_ONLY("ghostscript's CIDFont resources");
  bool ok = false;
  // The wildcard stands for ghostscript's version folder, and head keeps the first match with its
  // newline, which is cut off next.
  std::string path = RunTool("ls /usr/share/ghostscript/*/Resource/CIDFont/* 2>/dev/null | head -1", &ok);
  if (!path.empty() && path.back() == '\n') path.pop_back();
  QS_REQUIRE(!path.empty() && HaveFile(path), "ghostscript's CIDFont resources");
  QS_REQUIRE(HaveTool("gs"), "gs");
  LoadedCID f(ReadFileBytes(path), 97);
  ASSERT_EQ(f.result, 0) << FSLoaderLastParseCode();
  const FSCIDFontData *c = f.font;
  // The font's own name and collection, as its text writes them.
  auto written = [&](const std::string &key, char open, const char *close) {
    size_t at = f.bytes.find(key);
    if (at == std::string::npos) return std::string();
    // Takes the text after the first opening character behind the key, up to any closing one:
    // "/CIDFontName /Test-CID def" gives "Test-CID".
    size_t from = f.bytes.find(open, at + key.size()) + 1;
    return f.bytes.substr(from, f.bytes.find_first_of(close, from) - from);
  };
  const std::string name = written("/CIDFontName", '/', " \r\n");
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(c->registry, written("/Registry", '(', ")"));
  EXPECT_STREQ(c->ordering, "Identity");
  ASSERT_EQ(c->fdCount, 1);
  EXPECT_EQ(c->fdPrivate[0]->h.lenIV, 1);
  const std::string &file = f.bytes;
  ASSERT_EQ(c->dataOffset, (QSInt32)(file.find("StartData ") + 10));
  auto at = [&](QSInt32 offset, QSInt32 bytes) {
    QSUns32 v = 0;
    // Offsets are stored high byte first and count from the start of the binary data: bytes 1 and
    // 44 give 1 * 256 + 44 = 300. Using at() makes an offset outside the file throw instead of
    // reading beyond it.
    for (QSInt32 i = 0; i < bytes; ++i) v = v << 8 | (unsigned char)file.at((size_t)(c->dataOffset + offset + i));
    return (QSInt32)v;
  };
  ASSERT_EQ(c->cidCount, 1);
  const QSInt32 entry = c->fdBytes + c->gdBytes;
  // A map entry is a dictionary index followed by a glyph offset, and a glyph ends where the next
  // entry's offset points. The map therefore has one entry more than there are CIDs. With FDBytes
  // 1 and GDBytes 2, the two offsets would lie at bytes 1 and 4 of the map.
  QSInt32 start = at(c->cidMapOffset + c->fdBytes, c->gdBytes),
          end = at(c->cidMapOffset + entry + c->fdBytes, c->gdBytes);
  ASSERT_LT(start, end);
  const unsigned char *out = nullptr;
  QSInt32 n = 0;
  auto bytes = reinterpret_cast<const unsigned char *>(file.data()) + c->dataOffset;
  ASSERT_EQ(FSFetchCIDCharString(f.font, 0, 0, bytes + start, end - start, &out, &n), 0);
  std::string glyph = DisassembleCharString(std::string(reinterpret_cast<const char *>(out), (size_t)n));
  // At scale 1000 the printed width is in glyph units, so it can be compared as text with the hsbw
  // operand; the added newline below matches the one ghostscript prints.
  std::string drawn =
      RunTool("gs -q -dNODISPLAY -dNOSAFER -dBATCH -dNOPAUSE -c '/F /" + name +
                  "-Identity-H /Identity-H "
                  "[/" +
                  name + " /CIDFont findresource] composefont 1000 scalefont setfont <0000> stringwidth pop cvi =='",
              &ok);
  ASSERT_TRUE(ok) << drawn;
  std::istringstream words(glyph);
  std::string sbx, wx, op;
  words >> sbx >> wx >> op;
  EXPECT_EQ(op, "hsbw") << glyph;
  EXPECT_EQ(wx + "\n", drawn);
  EXPECT_EQ(glyph.substr(glyph.size() - 8), "endchar ");
  const FSCIDFontDict &fd = c->fd[0];
  ASSERT_EQ(fd.subrCount, 5);
  for (QSInt32 i = 0; i < fd.subrCount; ++i) {
    SCOPED_TRACE(i);
    // The subroutine map holds bare offsets, again with one extra at the end: the last of five
    // subroutines reads entries 4 and 5.
    QSInt32 s = at(fd.subrMapOffset + i * fd.sdBytes, fd.sdBytes),
            e = at(fd.subrMapOffset + (i + 1) * fd.sdBytes, fd.sdBytes);
    ASSERT_LT(s, e);
    // A copy is needed because the decryption below writes over its own input.
    std::string plain(reinterpret_cast<const char *>(bytes + s), (size_t)(e - s));
    FSCharStringDecrypt(reinterpret_cast<const unsigned char *>(plain.data()), (QSInt32)plain.size(),
                        reinterpret_cast<unsigned char *>(plain.data()));
    // Drops the one lead byte that lenIV 1, checked above, stands for.
    std::string text = DisassembleCharString(plain.substr(1));
    EXPECT_EQ(text.substr(text.size() - 7), "return ") << text;
  }
}
#endif

}  // namespace

#include "fs_test_util.h"

namespace {

TEST(LoadedFontData, AccessorsReportAMissingRecord) {
  // The guard must live through the calls with null, as it lets the can't-happen report arrive as
  // an exception.
  FSCantHappenThrows guard;
  EXPECT_THROW(FSFontDataGlyphCount(nullptr), FSCantHappen);
  EXPECT_THROW(FSFontDataUnderline(nullptr, nullptr, nullptr), FSCantHappen);
  EXPECT_THROW(FSCIDFontDataDictCount(nullptr), FSCantHappen);
  EXPECT_THROW(FSFontDataUse(nullptr), FSCantHappen);
  EXPECT_EQ(FSFontDataUnuse(nullptr), -1);
  LoadedCID f(CIDProgram().Text());
  ASSERT_EQ(f.result, 0);
  QSInt32 xuid[16], n = 0;
  EXPECT_TRUE(FSCIDFontDataXUID(f.font, xuid, &n));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(FSCIDFontDataDict(f.font, 2), nullptr);
  // Here -1 is the dictionary's own lenIV, not an error answer; a bad index gives 0.
  EXPECT_EQ(FSCIDFontDataDictLenIV(f.font, 0), -1);
}

// A font-dictionary index comes from the file's FDArray selectors: one past
// the count answers the neutral value and never stops the process.
TEST(LoadedFontData, DictionaryIndexPastTheCountAnswersNeutralValues) {
  LoadedCID f(CIDProgram().Text());
  ASSERT_EQ(f.result, 0);
  ASSERT_EQ(FSCIDFontDataDictCount(f.font), 2);
  // The values cover one below the range, the count itself, and both ends of the 32-bit range,
  // where index arithmetic could overflow.
  for (QSInt32 index : {-1, 2, 5, 0x7FFFFFFF, (QSInt32)0x80000000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(FSCIDFontDataDict(f.font, index), nullptr);
    EXPECT_EQ(FSCIDFontDataDictLenIV(f.font, index), 0);
    EXPECT_EQ(FSCIDFontDataDictSDBytes(f.font, index), 0);
    EXPECT_EQ(FSCIDFontDataDictSubrCount(f.font, index), 0);
    EXPECT_EQ(FSCIDFontDataDictSubrMapOffset(f.font, index), 0);
    EXPECT_EQ(FSCIDFontDataDictMayMap(f.font, index), 0);
    // These arrays are on the stack, so the font must refuse them and keep no pointer to them.
    unsigned char map[4] = {}, bytes[1] = {};
    EXPECT_EQ(FSCIDFontDataSetDictSubrs(f.font, index, map, 4, bytes, 1), -1);
  }
}

TEST(LoadedFontData, CIDMapsAndSubroutinesMustFitTheirSizes) {
  LoadedCID f(CIDProgram().Text());
  ASSERT_EQ(f.result, 0);
  FSCIDFontData *c = f.font;
  EXPECT_EQ(FSCIDFontDataGDBytes(c), 2);
  EXPECT_EQ(FSCIDFontDataFDBytes(c), 1);
  EXPECT_EQ(FSCIDFontDataCIDCount(c), 3);
  EXPECT_EQ(FSCIDFontDataCIDMapOffset(c), 0);
  EXPECT_EQ(FSCIDFontDataStartData(c), (QSInt32)(f.bytes.size() - 30));
  // Blocks come from FSCalloc because the font takes over the ones it accepts and frees them
  // itself; a refused block stays with the caller.
  auto block = [](QSInt32 n) { return static_cast<unsigned char *>(FSCalloc((QSUns32)n, 1)); };
  // Four entries of three bytes.
  unsigned char *shortMap = block(11);
  // Three CIDs need 3 + 1 entries of FDBytes 1 + GDBytes 2, which is 12 bytes, so 11 is one short.
  EXPECT_EQ(FSCIDFontDataSetCIDMap(c, shortMap, 11), -1);
  FSFree(shortMap);  // not taken
  unsigned char *map = block(12);
  map[11] = 7;
  ASSERT_EQ(FSCIDFontDataSetCIDMap(c, map, 12), 0);
  QSInt32 size = 0;
  // The mark sits in the last byte, showing that the map is kept to its full length.
  EXPECT_EQ(FSCIDFontDataCIDMap(c, &size)[11], 7);
  EXPECT_EQ(size, 12);
  ASSERT_EQ(FSCIDFontDataSetCIDMap(c, block(12), 12), 0);  // the first map is freed
  // Dictionary 0: SubrCount 0, SDBytes 2: one entry of two bytes.
  EXPECT_EQ(FSCIDFontDataDictSDBytes(c, 0), 2);
  EXPECT_EQ(FSCIDFontDataDictSubrCount(c, 1), 4);
  EXPECT_EQ(FSCIDFontDataDictSubrMapOffset(c, 0), 20);
  unsigned char *wrong = block(4);
  // The required size is (SubrCount + 1) * SDBytes = 2 here, and a map that is too long is refused
  // just like a short one.
  EXPECT_EQ(FSCIDFontDataSetDictSubrs(c, 0, wrong, 4, nullptr, 0), -1);
  FSFree(wrong);
  EXPECT_EQ(FSCIDFontDataSetDictSubrs(c, 0, block(2), 2, block(5), 5), 0);
  EXPECT_EQ(c->fd[0].subrByteCount, 5);
  EXPECT_EQ(FSCIDFontDataDictMayMap(c, 0), 0);  // not a mapped file
  // Set by hand, since the load from memory left it off. With it on, the answer depends on the
  // dictionary: only bytes stored plain can be used directly from the file.
  c->mappable = 1;
  EXPECT_EQ(FSCIDFontDataDictMayMap(c, 0), 1);  // lenIV -1
  EXPECT_EQ(FSCIDFontDataDictMayMap(c, 1), 0);  // scrambled and encrypted
}

}  // namespace
