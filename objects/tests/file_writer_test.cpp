// The file writer: full, incremental and trailer-only output, garbage
// collection and cancelling.
#include <string>

#include "lym_save.h"
#include "lym_security.h"
#include "qs_stream_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "reader_test_util.h"

namespace {

using objtest::A;
using readertest::ReadDoc;

// A write stream that collects every byte, with positions.
struct SinkPriv {
  // Must stay the first member: the stream is given the address of h, and the procedures cast
  // s->priv back to SinkPriv.
  QSStreamPrivHead h;
  // Points at the bytes member of the owning Sink, so that Sink must stay where it was built while
  // the stream is open.
  std::string *out;
  QSInt32 start;
  unsigned char buf[64];
};
// Moves what the buffer holds to the string, then stores c in the first slot. That slot is taken,
// so avail becomes 63 for the 64-byte buffer.
QSInt32 QSCALL SinkPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<SinkPriv *>(s->priv);
  p->out->append((const char *)s->base, (size_t)(s->cur - s->base));
  s->cur = s->base;
  s->avail = (QSInt16)(s->bufSize - 1);
  *s->cur++ = (unsigned char)c;
  return (unsigned char)c;
}
// The position is the start offset, plus the bytes already moved out, plus those still in the
// buffer. With start 500, 128 bytes collected and 10 buffered it is 638.
QSInt32 QSCALL SinkTell(QSStream s) {
  auto *p = static_cast<SinkPriv *>(s->priv);
  return p->start + (QSInt32)p->out->size() + (QSInt32)(s->cur - s->base);
}
const QSStreamProcs kSinkProcs = {SinkPut, nullptr, nullptr, nullptr, nullptr, SinkTell};

struct Sink {
  std::string bytes;
  QSStream s;
  // start is the position of the first byte written. Incremental saves pass the length of the base
  // file, so that offsets are right once the output is appended to it.
  explicit Sink(QSInt32 start = 0) {
    auto *p = static_cast<SinkPriv *>(QSMemCallocChecked(1, sizeof(SinkPriv)));
    p->out = &bytes;
    p->start = start;
    s = QSStreamInitPriv(&p->h, &kSinkProcs, nullptr);
    s->base = s->cur = p->buf;
    s->bufSize = (QSInt16)sizeof p->buf;
    // The whole buffer is free at first, so 64 bytes fit before SinkPut has to make room.
    s->avail = s->bufSize;
  }
  ~Sink() { QSStreamClose(s); }
};

// A file of the objects 1.. with one cross-reference section.
std::string FileOf(const std::vector<std::string> &bodies, const std::string &version, const std::string &trailerKeys) {
  std::string out = "%PDF-" + version + "\n";
  std::vector<size_t> offs;
  // Objects are numbered from 1 in the order of bodies, and the offset is taken just before the
  // object's number is written.
  for (size_t i = 0; i < bodies.size(); ++i) {
    offs.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  // The section has one entry more than there are objects, because entry 0 heads the free list.
  // Each entry line is 20 bytes long, including its two-byte line end.
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f\r\n";
  for (size_t o : offs) {
    char line[32];
    snprintf(line, sizeof line, "%010lu 00000 n\r\n", (unsigned long)o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " " + trailerKeys + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Object 4 is reachable from nothing, and object 5 through /Info alone. With a three-character
// version the header takes 9 bytes and the objects 49, 57, 71, 34 and 23, which puts the
// cross-reference section at 243. Tests rely on that number, so changing a body here changes it.
std::string Source(const char *version = "1.1") {
  return FileOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", "<< /Orphan true >>", "(kept) "},
                version, "/Root 1 0 R /Info 5 0 R");
}

// Every argument besides the stream, flags and cancel callback is passed as null or zero. In
// particular there is no new key, so the document's current one stays.
void Write(LymDoc doc, Sink &sink, LymSaveFlags flags, LymCancelProc cancel = nullptr, void *cancelData = nullptr) {
  LymDocWrite(doc, sink.s, flags, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, cancel, cancelData);
}

TEST(FileWriter, FullSaveWithCollectionDropsUnreachableObjects) {
  ReadDoc src(Source(), false);
  ASSERT_EQ(src.code, 0);
  Sink sink;
  Write(src.doc, sink, LymSaveFull | LymSaveCollectGarbage);
  const std::string &out = sink.bytes;
  // The source says 1.1, yet a full save writes the header as 1.2, followed by a line of four high
  // bytes.
  EXPECT_EQ(out.rfind("%PDF-1.2\r%\xE2\xE3\xCF\xD3\r\n", 0), 0u);
  EXPECT_EQ(out.find("Orphan"), std::string::npos);
  EXPECT_NE(out.find("kept"), std::string::npos);
  // Every entry line is 20 bytes from the first on.
  size_t first = out.find("xref\r0 6 \r") + 10;
  ASSERT_NE(first, std::string::npos);
  // Entry 4 starts 80 bytes after the first one. The dropped object keeps its number as a free
  // entry with generation 1, so the others need no renumbering.
  EXPECT_EQ(out.substr(first + 20 * 4, 20), std::string("0000000000 00001 f\r\n"));
  // The first ten digits of entry 1 are the object's offset in the output, which must lead to its
  // "1 0 obj" line.
  size_t one = (size_t)std::stoul(out.substr(first + 20, 10));
  EXPECT_EQ(out.compare(one, 8, "1 0 obj\r"), 0);
  EXPECT_EQ(out.substr(out.size() - 6), "%%EOF\r");
  // A full save stands alone, so it has no earlier section to point to.
  EXPECT_EQ(out.find("/Prev"), std::string::npos);
  // The written file reads back.
  ReadDoc back(out, false);
  EXPECT_EQ(back.code, 0);
  EXPECT_EQ(LymObjGetType(LymDocGetRoot(back.doc)), LymTypeDict);
  EXPECT_EQ(LymObjGetType(back.Ref(4)), LymTypeNull);
}

TEST(FileWriter, IncrementalSaveListsChangedRunsAfterThePreviousSection) {
  std::string base = Source("1.5");
  {
    // Nothing was changed in this first part: the section lists no entries and goes straight to
    // the trailer, whose /Prev gives the offset of the base file's section.
    ReadDoc src(base, false);
    Sink sink((QSInt32)base.size());
    Write(src.doc, sink, 0);
    EXPECT_EQ(sink.bytes.rfind("xref\rtrailer\r<<\r/Size 6\r/Root 1 0 R \r/Prev ", 0), 0u) << sink.bytes;
    EXPECT_NE(sink.bytes.find("/Prev " + std::to_string(base.find("xref"))), std::string::npos);
  }
  ReadDoc src(base, false);
  // Changing objects 1 and 3 but not 2 leaves a gap, so the section must list two runs of one
  // entry each, "1 1" and "3 1".
  LymDictPutValue(src.Ref(1), A("PageMode"), LymNameNew(src.doc, 0, A("UseOutlines")));
  LymDictPutValue(src.Ref(3), A("Rotate"), LymIntegerNew(src.doc, 0, 90));
  Sink sink((QSInt32)base.size());
  Write(src.doc, sink, 0);
  EXPECT_NE(sink.bytes.find("xref\r1 1 \r"), std::string::npos) << sink.bytes;
  EXPECT_NE(sink.bytes.find("3 1 \r"), std::string::npos);
  // After the save the changes count as written.
  EXPECT_FALSE(LymDocIsDirty(src.doc));
  // The output is just the added part; it becomes a readable file when appended to the base, which
  // is why the sink started at the base's length.
  ReadDoc back(base + sink.bytes, false);
  ASSERT_EQ(back.code, 0);
  EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(back.Ref(3), A("Rotate"))), 90);
}

TEST(FileWriter, IncrementalSaveListsADeletedObjectAsFree) {
  std::string base = Source("1.5");
  ReadDoc src(base, false);
  LymObjDestroy(src.Ref(4));
  Sink sink((QSInt32)base.size());
  Write(src.doc, sink, 0);
  // Entry 0 is listed again because its next free object is now 4. Entry 4 ends the list by
  // pointing back to 0, and its generation goes up to 1.
  EXPECT_NE(sink.bytes.find("xref\r0 1 \r0000000004 65535 f\r\n4 1 \r0000000000 00001 f\r\n"), std::string::npos)
      << sink.bytes;
  ReadDoc back(base + sink.bytes, false);
  ASSERT_EQ(back.code, 0);
  EXPECT_EQ(LymObjGetType(back.Ref(4)), LymTypeNull);
}

TEST(FileWriter, RepairedDocumentsRefuseIncrementalSaves) {
  std::string broken = Source();
  // The search text is 10 characters long and the offset, 243, has three digits. The new value 999
  // lies beyond the end of the file, so the section cannot be found there.
  broken.replace(broken.find("startxref\n") + 10, 3, "999");
  ReadDoc src(broken, true);
  ASSERT_EQ(src.code, 0);
  Sink sink;
  // The document opened without an error, but its file has no intact section that a new one could
  // name as /Prev, so a save without LymSaveFull is refused.
  EXPECT_EQ(objtest::Raised([&] { Write(src.doc, sink, 0); }), LymErrNoIncremental);
}

TEST(FileWriter, IncrementalSaveWithANewKeyIsRefusedAndTheSameKeyIsNot) {
  // The two keys differ in their last byte alone, so a comparison that stops early would take them
  // for equal.
  const unsigned char current[5] = {1, 2, 3, 4, 5}, other[5] = {1, 2, 3, 4, 6};
  struct Case {
    const char *what;
    // The method the document holds before the save. In the last row it is 0 with the same key
    // bytes, and the save is still refused.
    QSInt32 method;
    const unsigned char *key;
    QSInt32 length;
    QSErrorCode code;
  } cases[] = {
      {"no key: the current one stays", 1, nullptr, 0, 0},    {"the current key", 1, current, 5, 0},
      {"other bytes", 1, other, 5, LymErrNoIncremental},      {"a shorter key", 1, current, 4, LymErrNoIncremental},
      {"another method", 0, current, 5, LymErrNoIncremental},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ReadDoc src(Source("1.4"), false);
    ASSERT_EQ(src.code, 0);
    // The document always gets the five bytes of current; c.key and c.length are what the save is
    // then asked to use.
    LymDocReplaceCryptKey(src.doc, c.method, current, 5);
    Sink sink;
    QSErrorCode err = objtest::Raised([&] {
      LymDocWrite(src.doc, sink.s, 0, nullptr, c.key, c.length, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr);
    });
    EXPECT_EQ(err, c.code);
    if (err) {
      // The refusal comes before any output, so a base file being extended would not have been
      // touched.
      EXPECT_TRUE(sink.bytes.empty());
    }
  }
}

TEST(FileWriter, KeyCopyThatCannotBeMadeLeavesNoNewKeySet) {
  const unsigned char key[5] = {9, 8, 7, 6, 5};
  ReadDoc src(Source("1.4"), false);
  ASSERT_EQ(src.code, 0);
  Sink sink;
  // The save's copy of the key is its first allocation; the retry after
  // purging fails as well.
  QSPlatMemFailNext(2);
  QSErrorCode err = objtest::Raised([&] {
    LymDocWrite(src.doc, sink.s, LymSaveFull, nullptr, key, 5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr);
  });
  QSPlatMemFailNext(0);
  EXPECT_TRUE(QSErrorIsNoMemory(err)) << std::hex << err;
  // A length left set without its key bytes would describe a key that does not exist, so the
  // failure must leave both the length and the writing state at zero.
  EXPECT_EQ(src.doc->newCryptKeyLength, 0);
  EXPECT_EQ(src.doc->cryptWriting, 0);
  // The -1 shows whether the getter stores a length even when it returns null.
  QSInt32 length = -1;
  EXPECT_EQ(LymDocGetSaveKey(src.doc, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(sink.bytes.empty());
}

TEST(FileWriter, TrailerOnlyFormHasNoStartxref) {
  ReadDoc src(Source("1.4"), false);
  Sink sink;
  Write(src.doc, sink, LymSaveNoXref);
  // 243 is the offset of the source's own section: the 9-byte header plus 234 bytes of objects.
  EXPECT_EQ(sink.bytes, "trailer\r<<\r/Root 1 0 R \r/Prev 243\r\r>>\r%%EOF\r");
}

// A nonzero result asks the save to stop. The counter lets the test see that it is not asked
// again.
QSInt16 QSCALL StopNow(void *calls) {
  ++*static_cast<int *>(calls);
  return 1;
}

TEST(FileWriter, CancelledSaveLeavesTheDocumentAsItWas) {
  ReadDoc src(Source(), false);
  LymDictPutValue(src.Ref(1), A("PageMode"), LymNameNew(src.doc, 0, A("UseOutlines")));
  int calls = 0;
  Sink sink;
  EXPECT_EQ(objtest::Raised([&] { Write(src.doc, sink, LymSaveFull | LymSaveBindToFile, &StopNow, &calls); }),
            LymErrSaveCancelled);
  EXPECT_EQ(calls, 1);
  // The cancelled save must not pass for a finished one: the document stays dirty, and the changed
  // catalog stays in memory with its changed mark, or the edit would be missing from the next
  // save.
  EXPECT_TRUE(LymDocIsDirty(src.doc));
  EXPECT_EQ(LymDocGetEntry(src.doc, 1, 1)->scratchCopy, LymLocMemory);
  EXPECT_NE(LymDocGetEntry(src.doc, 1, 1)->flags & LymEntryChangedSinceOpen, 0);
  // The next save still works.
  Sink again;
  Write(src.doc, again, LymSaveFull);
  EXPECT_NE(again.bytes.find("UseOutlines"), std::string::npos);
}

}  // namespace

namespace {

// A file far larger than the memory budget, in a common producer's shape:
// the catalog names page labels, outlines and metadata before Pages, and
// object numbers are written out of order. Object 3 is reachable from every
// page and object `orphan` from nothing; `badLines` replaces their entry
// lines.
std::string BigTree(int pages, const std::string &badLine3 = "", const std::string &badLineOrphan = "") {
  // The numbers are 0 for the free list head, 1 to 3 for catalog, page tree and metadata, then the
  // pages, then the orphan. For 20 pages the count is 25 and the orphan is object 24.
  int count = 4 + pages + 1;
  int orphan = count - 1;
  // The index is the object number, so slot 0 stays empty.
  std::vector<std::string> bodies((size_t)count);
  bodies[1] =
      "<< /Type /Catalog /PageLabels << /Nums [0 << /S /r >> 2 << /S /D >>] >> /Outlines << /Count 0 >> "
      "/Metadata 3 0 R /Pages 2 0 R >>";
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(4 + p) + " 0 R ";
  bodies[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  bodies[3] = "<< /Type /Metadata /Note (shared) >>";
  for (int p = 0; p < pages; ++p) {
    std::string arr;
    // Nested arrays make each page consist of many small objects, so that loading pages puts
    // pressure on the memory budget.
    for (int i = 0; i < 12; ++i) arr += "[" + std::to_string(i) + " [" + std::to_string(p) + " (x)]] ";
    bodies[(size_t)(4 + p)] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Shared 3 0 R /Res << /A [" + arr +
                              "] /B << /C (" + std::string(60, 'p') + ") >> >> >>";
  }
  bodies[(size_t)orphan] = "<< /Orphan true >>";
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offs((size_t)count);
  // Written backwards: numbers not in file order.
  for (int n = count - 1; n >= 1; --n) {
    offs[(size_t)n] = out.size();
    out += std::to_string(n) + " 0 obj\n" + bodies[(size_t)n] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f\r\n";
  // The entries go in number order although the objects lie backwards in the file, so offsets fall
  // from one line to the next.
  for (int n = 1; n < count; ++n) {
    char line[32];
    snprintf(line, sizeof line, "%010lu 00000 n\r\n", (unsigned long)offs[(size_t)n]);
    // A replacement line must also be 20 bytes long, or all later entries would shift.
    if (n == 3 && !badLine3.empty()) snprintf(line, sizeof line, "%s", badLine3.c_str());
    if (n == orphan && !badLineOrphan.empty()) snprintf(line, sizeof line, "%s", badLineOrphan.c_str());
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(count) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

// Pages reachable from the written file's catalog.
int PagesOf(const std::string &bytes) {
  // The negative results tell a file that does not open (-1) from one whose page tree is not a
  // dictionary (-2); neither can be taken for a page count.
  ReadDoc back(bytes, false);
  if (back.code) return -1;
  LymObj pages = LymDictGetValue(LymDocGetRoot(back.doc), A("Pages"));
  if (LymObjGetType(pages) != LymTypeDict) return -2;
  LymObj kids = LymDictGetValue(pages, A("Kids"));
  int n = 0;
  // A kid whose object was lost does not resolve to a dictionary and is not counted, so the
  // array's length alone would not do.
  for (QSInt32 i = 0; i < LymArrayGetLength(kids); ++i)
    if (LymObjGetType(LymArrayGetElem(kids, i)) == LymTypeDict) ++n;
  return n;
}

}  // namespace

TEST(FileWriter, CollectionKeepsEverythingReachableWhileTablePagesArePagedOut) {
  QSInt32 budget = LymGetGlobals()->budget;
  // Each page takes more than 300 bytes of text, so 3000 pages come to over 900,000 against a
  // setting of 100,000. Parts of the document have to leave memory while the collection is under
  // way.
  LymSetCacheSize(100000);
  const int pages = 3000;
  ReadDoc src(BigTree(pages), false);
  ASSERT_EQ(src.code, 0);
  Sink sink;
  Write(src.doc, sink, LymSaveFull | LymSaveCollectGarbage);
  EXPECT_EQ(PagesOf(sink.bytes), pages);
  EXPECT_EQ(sink.bytes.find("Orphan"), std::string::npos);
  // Object 3 is reached from the catalog and each page, and must be written even though the
  // collection meets it thousands of times.
  EXPECT_NE(sink.bytes.find("/Note (shared)"), std::string::npos);
  // The setting is global, so later tests would otherwise run with the small budget.
  LymSetCacheSize(budget);
}

TEST(FileWriter, ABadEntryLineReadsAsAFreeObjectInASave) {
  struct Case {
    const char *what;
    // An empty string keeps the correct line. The offset 12 in the last row falls inside "24 0
    // obj", the first object in the file, after its number, so no object 3 can be read there.
    const char *line3, *lineOrphan;
    bool shared;  // object 3 is kept
  } cases[] = {
      {"bad line of an unreachable object", "", "00000abc00 00000 n\r\n", true},
      {"bad line of a reachable object", "0000000012 0000x n\r\n", "", false},
      {"reachable object whose text cannot be read", "0000000012 00000 n\r\n", "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Without collection the save meets the bad entries while writing, with it already while
    // following references. The outcome must be the same.
    for (LymSaveFlags gc : {(LymSaveFlags)0, (LymSaveFlags)LymSaveCollectGarbage}) {
      ReadDoc src(BigTree(20, c.line3, c.lineOrphan), false);
      ASSERT_EQ(src.code, 0);
      Sink sink;
      // A bad entry must not raise an error and end the save; it costs that one object.
      EXPECT_EQ(QSTry([&] { Write(src.doc, sink, LymSaveFull | gc); }), 0u);
      EXPECT_EQ(PagesOf(sink.bytes), 20);
      EXPECT_EQ(sink.bytes.find("/Note (shared)") != std::string::npos, c.shared);
    }
  }
}

// Unreachable objects that name reachable ones (a catalog an update
// replaced, a deleted page with its Parent) go alone: what they refer to
// stays.
TEST(FileWriter, CollectionKeepsWhatUnreachableObjectsReferTo) {
  // Object 4 is the deleted page and object 6 the replaced catalog. They refer to objects 2 and 5,
  // which the live catalog and page need, and object 4 also refers to object 6.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
                                     "<< /Type /Page /Parent 2 0 R /Deleted true /Contents 5 0 R /X [6 0 R] >>",
                                     "<< /Length 0 >>\nstream\n\nendstream",
                                     "<< /Type /Catalog /Pages 2 0 R /Replaced true >>"};
  std::string src = FileOf(bodies, "1.4", "/Root 1 0 R");
  ReadDoc doc(src, false);
  ASSERT_EQ(doc.code, 0);
  Sink sink;
  Write(doc.doc, sink, LymSaveFull | LymSaveCollectGarbage);
  // Dropping the page tree or the page along with the objects that name them would change this
  // count.
  EXPECT_EQ(PagesOf(sink.bytes), 1);
  EXPECT_NE(sink.bytes.find("/Pages 2 0 R"), std::string::npos);
  EXPECT_NE(sink.bytes.find("/Contents 5 0 R"), std::string::npos);
  // The reference from object 4 does not save object 6, since object 4 is itself unreachable.
  EXPECT_EQ(sink.bytes.find("Deleted"), std::string::npos);
  EXPECT_EQ(sink.bytes.find("Replaced"), std::string::npos);
}

// What a full save writes must read back whole for another reader: an
// empty stream encoded on the way holds its encoder's bytes (an LZW stream
// at least its clear and end codes), and an object that is null is written
// where its cross-reference entry says.
TEST(FileWriter, EmptyEncodedStreamsAndNullObjectsReadBackInQpdf) {
  QS_REQUIRE_TOOL("qpdf");
  qstest::TempFolder dir("file_writer");
  struct Case {
    const char *what;
    const char *filter;  // of a new empty content stream, or null
    bool nullObject;     // the page names an indirect null
  } cases[] = {
      {"empty LZW stream", "LZWDecode", false},
      {"empty Flate stream", "FlateDecode", false},
      {"indirect null", nullptr, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ReadDoc src(FileOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Extra 4 0 R >>", "null"},
                       "1.4", "/Root 1 0 R"),
                false);
    ASSERT_EQ(src.code, 0);
    LymObj page = src.Ref(3);
    if (c.filter) {
      // The filter is named in the attributes, and the source stream holds no bytes, so whatever
      // the written stream contains comes from the encoder.
      LymObj attrs = LymDictNew(src.doc, 0, 1);
      LymDictPutValue(attrs, A("Filter"), LymNameNew(src.doc, 0, A(c.filter)));
      QSStream empty = QSMemStreamOpen("", 0);
      LymObj stream = LymStreamNew(src.doc, 1, empty, -1, 1, attrs, LymObjGetNull(), -1);
      // The source is closed before the save, so the new stream must not depend on it from here
      // on.
      QSStreamClose(empty);
      LymDictPutValue(page, A("Contents"), stream);
    }
    // The stream cases drop the reference to the null object, so that a complaint can be traced to
    // one cause.
    if (!c.nullObject) LymDictRemoveKey(page, A("Extra"));
    Sink sink;
    Write(src.doc, sink, LymSaveFull);
    const std::string path = dir.Write("out.pdf", sink.bytes);
    EXPECT_TRUE(qstest::QpdfAccepts(path));
    // qpdf reports warnings on standard error, so 2>&1 brings them into the captured text. A file
    // it accepts may still have earned a warning.
    const std::string report = qstest::CommandOutput("qpdf --check " + qstest::ShellQuote(path) + " 2>&1");
    EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
  }
}
