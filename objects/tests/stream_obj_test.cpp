/*
 * Exercises stream objects built in memory: how their Length is stored, which arguments are
 * refused, and how their data outlive the source and can be replaced. Tests create a stream from a
 * source, close that source and then read through the object, so the data must not depend on it.
 * Streams that name an external file are covered by a path check and by opening attempts that must
 * fail.
 */
#include "obj_test_util.h"

using namespace objtest;

namespace {
struct NewDoc {
  LymDoc doc = LymDocAlloc(0);
  ~NewDoc() { LymDocDestroy(doc); }
};
}  // namespace

// A case value of -1 means that the expected length is not known beforehand and is measured from
// the stored data.
TEST(ObjStream, NewStreamGetsLengthIndirectOnlyWhenItCannotBeKnownYet) {
  NewDoc d;
  struct Case {
    const char *what;
    QSInt32 length;
    bool encode;
    bool filter;
    bool indirect;
    QSInt32 value;
  } cases[] = {
      {"known length, no filter", 5, false, false, false, 5},
      {"unknown length", -1, false, false, true, 10},
      {"encode on write with a filter: as many as encoded", 10, true, true, true, -1},
      {"encode on write without a filter", 10, true, false, false, 10},
      {"filter without encoding", 10, false, true, false, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QSStream src = MemStream("0123456789");
    LymObj attrs = LymObjGetNull();
    if (c.filter) {
      // Made direct, because LymStreamNew refuses an indirect dictionary.
      attrs = LymDictNew(d.doc, 0, 1);
      LymDictPutValue(attrs, A("Filter"), LymNameNew(nullptr, 0, A("FlateDecode")));
    }
    LymObj s = LymStreamNew(d.doc, 1, src, 0, c.encode, attrs, LymObjGetNull(), c.length);
    QSStreamClose(src);
    QSInt32 value = c.value;
    if (value < 0) {
      // Mode 1 leaves the filter undone, so this counts the encoded bytes, which is what Length
      // has to state.
      QSStream in = LymStreamOpenData(s, 1);
      value = (QSInt32)ReadAll(in).size();
      QSStreamClose(in);
    }
    LymObj len = LymDictGetValue(s, A("Length"));
    // With a filter but no encoding the source bytes are stored as they come, so their count of 10
    // is known at once and Length can be direct.
    EXPECT_EQ(LymObjIsIndirect(len) != 0, c.indirect);
    EXPECT_EQ(LymIntegerGetValue(len), value);
    EXPECT_EQ(LymStreamGetLength(s), value);
  }
}

TEST(ObjStream, NewStreamRefusesDirectStreamsAndForeignDictionaries) {
  NewDoc d;
  QSStream src = MemStream("abc");
  EXPECT_EQ(Raised([&] { LymStreamNew(d.doc, 0, src, 0, 0, LymObjGetNull(), LymObjGetNull(), 3); }), QSErrBadParm);
  // The dictionary belongs to the same document; it is refused for being indirect.
  EXPECT_EQ(Raised([&] { LymStreamNew(d.doc, 1, src, 0, 0, LymDictNew(d.doc, 1, 0), LymObjGetNull(), 3); }),
            LymErrIndirectStreamDict);
  EXPECT_EQ(Raised([&] { LymStreamNew(d.doc, 1, src, 0, 0, LymArrayNew(d.doc, 0, 0), LymObjGetNull(), 3); }),
            LymErrNeedDict);
  QSStreamClose(src);
}

TEST(ObjStream, StreamStaysReadableAfterItsSourceIsClosed) {
  NewDoc d;
  int closes = 0;
  // Larger than 65535, so a length or position kept in 16 bits would show.
  std::string data(70000, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (char)(i * 7 + i / 251);
  QSStream src = MemStream("junk" + data, 100, &closes);
  // Starts at offset 4 to pass over "junk", and -1 takes everything up to the end, giving 70000
  // and not 70004.
  LymObj s = LymStreamNew(d.doc, 1, src, 4, 0, LymObjGetNull(), LymObjGetNull(), -1);
  QSStreamClose(src);
  // Exactly one close, the caller's own: creating the stream must leave the source open.
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(LymStreamGetLength(s), 70000);
  QSStream in = LymStreamOpenData(s, 2);
  EXPECT_EQ(ReadAll(in), data);
  QSStreamClose(in);
  // Destroying the stream while a reader is open leaves the reader whole.
  in = LymStreamOpenData(s, 0);
  LymObjDestroy(s);
  EXPECT_EQ(ReadAll(in), data);
  QSStreamClose(in);
}

TEST(ObjStream, EnumCallsOnceWithTheDictionary) {
  NewDoc d;
  LymObj s = LymStreamNew(d.doc, 1, nullptr, 0, 0, LymObjGetNull(), LymObjGetNull(), 0);
  struct Seen {
    int calls = 0;
    LymObj key;
  } seen;
  // The lambda captures nothing so that it converts to a plain function pointer; its results
  // travel through the void pointer.
  LymObjEnum(
      s,
      [](LymObj k, LymObj, void *p) -> QSBool {
        auto *q = static_cast<Seen *>(p);
        q->calls++;
        q->key = k;
        return 1;
      },
      &seen);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_TRUE(LymObjEqual(seen.key, LymStreamGetDict(s)));
  // The stream was made in memory and has no place in a file to report.
  EXPECT_EQ(Raised([&] { LymStreamGetDataPos(s); }), LymErrNotStored);
}

// What counts is where the path ends up at each step: "sub/../data.bin" goes down one level and
// back, while "sub/../../data.bin" climbs above the start. Windows device names are refused in
// either case and with an extension, but "console.txt" merely begins like one.
TEST(ObjStream, ExternalFilePathsStayInTheDocumentFolder) {
  struct Case {
    const char *path;
    bool safe;
  } cases[] = {
      {"data.bin", true},
      {"sub/data.bin", true},
      {"sub\\data.bin", true},
      {"./data.bin", true},
      {"sub/../data.bin", true},
      {"../data.bin", false},
      {"sub/../../data.bin", false},
      {"..", false},
      {"/etc/passwd", false},
      {"\\\\server\\share\\f", false},
      {"//server/share/f", false},
      {"C:\\windows\\win.ini", false},
      {"C:win.ini", false},
      {"data.bin:stream", false},
      {"", false},
      {".", false},
      {"sub/", true},
      {"CON", false},
      {"sub/nul.txt", false},
      {"com1", false},
      {"LPT9.dat", false},
      {"console.txt", true},
      {"com.txt", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LymExternalPathIsSafe(c.path, (QSInt32)strlen(c.path)) != 0, c.safe);
  }
  // The length is given by hand because strlen would stop at the zero byte and pass on just "a".
  EXPECT_FALSE(LymExternalPathIsSafe("a\0b", 3));
}

TEST(ObjStream, ExternalDataAreNeverOpened) {
  NewDoc d;
  // One path is refused by the check above and one is accepted, yet opening fails the same way for
  // both.
  for (const char *path : {"/etc/passwd", "data.bin"}) {
    SCOPED_TRACE(path);
    LymObj attrs = LymDictNew(d.doc, 0, 1);
    LymDictPutValue(attrs, A("F"), LymStringNew(d.doc, 0, path, (QSInt32)strlen(path)));
    LymObj s = LymStreamNew(d.doc, 1, nullptr, 0, 0, attrs, LymObjGetNull(), 0);
    EXPECT_EQ(Raised([&] { QSStreamClose(LymStreamOpenData(s, 2)); }), LymErrExternalAbsent);
  }
}

TEST(ObjStream, SetDataReplacesTheBytesAndLength) {
  NewDoc d;
  QSStream src = MemStream("first");
  LymObj s = LymStreamNew(d.doc, 1, src, 0, 0, LymObjGetNull(), LymObjGetNull(), 5);
  QSStreamClose(src);
  src = MemStream("the second");
  // The length of -1 makes the call count the bytes itself, so the old length of 5 must give way
  // to 10.
  LymStreamSetData(s, src, 0, 0, LymObjGetNull(), LymObjGetNull(), -1);
  QSStreamClose(src);
  // Zeroed so that the 10 bytes read are followed by a terminator, which EXPECT_STREQ needs.
  char buf[32] = {};
  EXPECT_EQ(LymStreamReadData(s, buf, sizeof buf), 10);
  EXPECT_STREQ(buf, "the second");
  EXPECT_EQ(LymStreamGetLength(s), 10);
}
