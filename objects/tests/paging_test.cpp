/*
 * Runs documents larger than the library's memory budget and checks that what leaves memory comes
 * back the same. The fixture restarts the library for each test with a budget of 100,000 bytes and
 * a provider that puts scratch files into one folder, so a test can count them and look inside
 * them. Builder functions make documents whose values follow from the object number; the tests
 * then read, change, unload or save them and compare. The later tests save a document, bind it to
 * the written file and use a callback at the end of writing to push table pages out or to make the
 * bind fail.
 */
#include <algorithm>
#include <filesystem>
#include <random>

#include <cctype>
#include <climits>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>

#include "lym_reader.h"
#include "lym_save.h"
#include "lym_write.h"
#include "lym_security.h"
#include "qs_stream_kinds.h"
#include "obj_test_util.h"
#include "qs_filesys.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

using namespace objtest;

namespace {

namespace fs = std::filesystem;

// Scratch files go into a folder of the test's own.
fs::path gScratchDir;

// While this is true, TestScratchProvider answers a null path, so a request for a new scratch file
// fails. The test that sets it clears it straight after its save, as the flag outlives the test.
bool gProviderRefuses = false;

// Handed to LymInit by the fixture. It answers a temporary path next to a name inside gScratchDir;
// "x" merely names a place in that folder and is not created here.
void QSCALL TestScratchProvider(void **fileSys, void **path) {
  *fileSys = QSGetDefaultFileSys();
  if (gProviderRefuses) {
    *path = nullptr;
    return;
  }
  QSPathName nextTo = QSPathFromCString((gScratchDir / "x").string().c_str());
  // The release runs at the end of the scope, so nextTo is still valid while the temporary name is
  // made from it.
  auto release = QSScopeExit([&] { QSFileSysReleasePath(nullptr, nextTo); });
  *path = QSFileSysGetTempPathName(nullptr, nextTo);
}

// Each test gets its own folder and a freshly started library, so neither charged bytes nor
// scratch files carry over from one test to the next.
class Paging : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The random number keeps two runs of the same test apart when they share the temporary
    // folder.
    gScratchDir = fs::temp_directory_path() / ("qs_paging_" + std::to_string(std::random_device{}()) + "_" + name);
    fs::create_directories(gScratchDir);
    // The library is already running outside a test, as TearDown leaves it started, so it is ended
    // first and then started with the provider and the small budget.
    LymTerminate();
    LymInit(TestScratchProvider, nullptr, 100000);
  }
  void TearDown() override {
    // The library goes down while the folder still exists, and is then started again with null and
    // zero arguments for whatever test comes next.
    LymTerminate();
    LymInit(nullptr, nullptr, 0);
    std::error_code ec;
    // With the error code argument remove_all reports a failure there instead of throwing, so a
    // leftover file does not break the teardown.
    fs::remove_all(gScratchDir, ec);
  }
  // Counts the regular files in gScratchDir. The saves below put their PDF beside this folder and
  // not in it, so that it is not counted as a scratch file.
  static size_t ScratchFiles() {
    size_t n = 0;
    for (auto &e : fs::directory_iterator(gScratchDir)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  // Looks at the entry's flag without asking for the value, because reading the value would bring
  // the object back and spoil the answer. An object without an entry counts as not loaded.
  static bool Loaded(LymObj obj) {
    LymEntry *e = LymObjFindEntry(obj, nullptr);
    return e && (e->flags & LymEntryDataPresent);
  }
};

// Objects 1..count: each a dictionary with a direct array and a string.
PdfBuilder ManyObjects(int count) {
  // Object 2 becomes << /N 2 /A [2 2 3 (some text 2)] /S (string of object 2) >>. The number
  // stands in each part, so a value read back from the wrong object shows at once.
  PdfBuilder b;
  for (int n = 1; n <= count; ++n)
    b.Add(n, "<< /N " + std::to_string(n) + " /A [" + std::to_string(n) + " 2 3 (some text " + std::to_string(n) +
                 ")] /S (string of object " + std::to_string(n) + ") >>");
  b.Build();
  return b;
}

// Asking for 50,000 gives 100,000, while 100,001 is taken as it is, so the limit is a floor and
// not a rounding step.
TEST_F(Paging, BudgetBelowTheMinimumBecomesTheMinimum) {
  LymSetCacheSize(50000);
  EXPECT_EQ(LymGetGlobals()->budget, 100000);
  LymSetCacheSize(100001);
  EXPECT_EQ(LymGetGlobals()->budget, 100001);
  LymSetCacheSize(100000);
}

// Reads 3000 objects in turn and watches the document's charge after each one, to see that it
// climbs, drops in one go and never runs past the high mark.
TEST_F(Paging, ChargedBytesFallBackBelowTheLowMarkAfterPassingTheHighMark) {
  const int count = 3000;
  PdfBuilder b = ManyObjects(count);
  FileDoc d(b, 4096);
  QSAtom keyN = A("N"), keyA = A("A");
  QSUns32 highest = 0;
  bool passedHigh = false, fellBack = false;
  QSUns32 previous = 0;
  for (int n = 1; n <= count; ++n) {
    LymObj obj = d.Ref(n);
    ASSERT_EQ(LymIntegerGetValue(LymDictGetValue(obj, keyN)), n);
    ASSERT_EQ(LymArrayGetLength(LymDictGetValue(obj, keyA)), 4);
    QSUns32 now = LymDocGetChargedBytes(d.doc);
    highest = std::max(highest, now);
    // 120,000 counts as having reached the top, since a pass runs inside an access and the charge
    // seen between accesses can stay short of 125,000. A step from 124,000 to 76,000 sets both
    // flags: the previous value is above 120,000 and the new one is below 77,000.
    if (previous >= 120000) passedHigh = true;
    if (passedHigh && now < previous && now <= 75000 + 2000) fellBack = true;
    previous = now;
  }
  // The high mark is budget + slack / 2 = 125,000; a pass goes down to
  // budget - slack / 2 = 75,000 (plus the block being allocated).
  EXPECT_LT(highest, 125000u + 2000u);
  EXPECT_TRUE(passedHigh);
  EXPECT_TRUE(fellBack);
  // Everything reads back the same after being dropped.
  for (int n = 1; n <= count; n += 7) {
    LymObj arr = LymDictGetValue(d.Ref(n), keyA);
    ASSERT_EQ(LymIntegerGetValue(LymArrayGetElem(arr, 0)), n);
    ASSERT_EQ(Bytes(LymArrayGetElem(arr, 3)), "some text " + std::to_string(n));
  }
}

// Reals of a changed object come back from the scratch file with the
// decimal the file gave them, and a real of the program without one.
TEST_F(Paging, ChangedRealsKeepTheirDecimalThroughTheScratchFile) {
  PdfBuilder b;
  // 40000.5 is outside the range of a signed 16.16 number and the third real has more digits than
  // one can hold, so they come out right only if the file's decimal text is kept.
  b.Add(1, "[0.001 40000.5 0.123456789012345 7]");
  b.Build();
  FileDoc d(b);
  LymObj reals = d.Ref(1);
  LymObj small = LymArrayGetElem(reals, 0);
  // 66 / 65536 is 0.001007, written as 0.00101. The file's 0.001 scales to 65.5, next to the same
  // 66, so the two differ in the output because one has a decimal from the file and the other has
  // none.
  LymArrayPutElem(reals, 3, LymFixedNew(d.doc, 0, 66));
  // The array has been changed, so its contents can no longer be taken from the source file;
  // dropping it sends it through the scratch file.
  LymObjUnload(reals);
  ASSERT_FALSE(Loaded(reals));
  std::string text;
  // Collects the written text in a string; the callback answers the full length to say that it
  // took every byte.
  QSStream s = QSProcWriteStreamOpen(
      [](const void *buffer, QSInt32 length, void *cd) -> QSInt32 {
        static_cast<std::string *>(cd)->append(static_cast<const char *>(buffer), (size_t)length);
        return length;
      },
      &text);
  for (QSInt32 i = 0; i < 4; ++i) LymObjWriteValue(LymArrayGetElem(reals, i), s);
  // Closed before the comparison, so that bytes the stream may still hold reach the string.
  QSStreamClose(s);
  EXPECT_EQ(text, "0.001 40000.5 0.123456789012345 0.00101 ");
  // The handle taken before the unload still compares equal to the element read back.
  EXPECT_TRUE(LymObjEqual(LymArrayGetElem(reals, 0), small));
}

// Changes a dictionary in three ways, a new key, a new nested array and a replaced array element,
// then sends it out and back twice. Handles taken before the first unload are used to the end.
TEST_F(Paging, ChangedObjectKeepsValueIdsAndDirtyMarkThroughTheScratchFile) {
  PdfBuilder b = ManyObjects(3);
  FileDoc d(b);
  LymObj dict = d.Ref(2);
  LymObj arr = LymDictGetValue(dict, A("A"));
  LymObj inner = LymArrayNew(d.doc, 0, 2);
  // As a signed number this is -98303, or about -1.49998. It is negative and has its lowest bit
  // set, so a lost sign or a rounded value would show.
  LymArrayInsertElem(inner, 0, LymFixedNew(d.doc, 0, (QSFixed)0xFFFE8001));
  // The zero byte would cut the string short if it were handled as a C string, and the closing
  // parenthesis would end a literal that is not escaped. The length of 4 is therefore passed
  // explicitly.
  LymArrayInsertElem(inner, 1, LymStringNew(d.doc, 0, "a\0b)", 4));
  LymDictPutValue(dict, A("New Key"), inner);
  LymArrayPutElem(arr, 0, LymIntegerNew(d.doc, 0, -77));
  ASSERT_TRUE(LymDocIsDirty(d.doc));

  // Unloading the dictionary takes its direct parts along, the array from the file as well as the
  // newly made one.
  LymObjUnload(dict);
  EXPECT_FALSE(Loaded(dict));
  EXPECT_FALSE(Loaded(arr));
  EXPECT_FALSE(Loaded(inner));

  // Held values of the direct parts stay valid: reading one reads its
  // holder back from the scratch file.
  EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(arr, 0)), -77);
  EXPECT_TRUE(Loaded(dict));
  EXPECT_TRUE(LymObjEqual(LymDictGetValue(dict, A("A")), arr));
  // The ids must be the old ones, not just the values equal, or the handles held by callers would
  // no longer name the parts of this dictionary.
  EXPECT_EQ(LymDictGetValue(dict, A("A")).id, arr.id);
  EXPECT_EQ(LymDictGetValue(dict, A("New Key")).id, inner.id);
  EXPECT_EQ(LymFixedGetValue(LymArrayGetElem(inner, 0)), (QSFixed)0xFFFE8001);
  EXPECT_EQ(Bytes(LymArrayGetElem(inner, 1)), std::string("a\0b)", 4));
  EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(dict, A("N"))), 2);
  // The document still differs from its source file after the round trip, so neither the
  // document's mark nor the entry's flag may be lost by reading back.
  EXPECT_TRUE(LymDocIsDirty(d.doc));
  LymEntry *e = LymObjFindEntry(dict, nullptr);
  EXPECT_TRUE(e->flags & LymEntryChangedSinceOpen);

  // A second round trip, now from the scratch file itself.
  LymObjUnload(dict);
  EXPECT_FALSE(Loaded(inner));
  EXPECT_EQ(Bytes(LymArrayGetElem(inner, 1)), std::string("a\0b)", 4));
  EXPECT_EQ(LymArrayGetElem(LymDictGetValue(dict, A("New Key")), 1).id, LymArrayGetElem(inner, 1).id);
}

// A lock keeps an object in memory against LymObjUnload. The last unload, made with no lock left,
// shows that the locks and nothing else held the objects.
TEST_F(Paging, LockedObjectsAndHoldersOfLockedPartsStayLoaded) {
  PdfBuilder b = ManyObjects(3);
  FileDoc d(b);
  LymObj one = d.Ref(1), two = d.Ref(2);
  LymObj arr = LymDictGetValue(two, A("A"));
  // Loaded explicitly, so that the checks below start from an object known to be in memory.
  LymObjLoad(one);
  ASSERT_TRUE(Loaded(one));
  {
    LymEntryLock lock(LymObjFindEntry(one, nullptr));
    LymObjUnload(one);
    EXPECT_TRUE(Loaded(one));
  }
  {
    // The lock is on the direct array while the unload is asked of the dictionary holding it. The
    // array's data goes out with its holder, so the holder has to stay as well.
    LymEntryLock lock(LymObjFindEntry(arr, nullptr));
    LymObjUnload(two);
    EXPECT_TRUE(Loaded(two));
    EXPECT_TRUE(Loaded(arr));
  }
  LymObjUnload(one);
  EXPECT_FALSE(Loaded(one));
}

// With the budget at 50,000,000 the 400 objects stay far below any mark, so a drop in the charge
// can come only from the failed allocation.
TEST_F(Paging, FailedAllocationRunsThePurgeProcedure) {
  LymSetCacheSize(50000000);
  PdfBuilder b = ManyObjects(400);
  FileDoc d(b);
  for (int n = 1; n <= 400; ++n) LymDictGetValue(d.Ref(n), A("N"));
  QSUns32 before = LymDocGetChargedBytes(d.doc);
  // The next allocation fails once. QSMemAlloc still answers a block, as the failure frees
  // document memory and the request is tried again.
  QSPlatMemFailNext(1);
  void *block = QSMemAlloc(64);
  QSPlatMemFailNext(0);
  EXPECT_NE(block, nullptr);
  QSMemFree(block);
  EXPECT_LT(LymDocGetChargedBytes(d.doc), before);
  // Object 400 is readable whether or not the purge dropped it.
  EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(d.Ref(400), A("N"))), 400);
  LymSetCacheSize(100000);
}

// Strings of an encrypted document are written to the scratch file
// encrypted; a plain document's are written as they are, which shows that
// the search below would find them.
TEST_F(Paging, ScratchFileOfAnEncryptedDocumentHoldsNoPlaintext) {
  const std::string secret = "Secret text of a sealed document";
  // Gives the bytes as upper-case hex digits, so 'S' (0x53) becomes "53". A PDF string may be
  // written in hex form, and a search for the raw text alone would miss it there.
  auto hex = [](const std::string &t) {
    std::string out;
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : t) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    return out;
  };
  struct Case {
    const char *name;
    bool encrypted;
  } cases[] = {{"encrypted", true}, {"plain", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b = ManyObjects(3);
    FileDoc d(b);
    static const unsigned char kKey[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    // The key is set before the strings are made and before anything is unloaded, so what reaches
    // the scratch file is written under it.
    if (c.encrypted) LymDocSetCryptKey(d.doc, 1, kKey, 5);
    LymObj dict = d.Ref(2);
    LymObj inner = LymArrayNew(d.doc, 0, 1);
    // The text is placed in three ways: inside a nested direct array, as a direct value of the
    // dictionary, and below as an indirect string of its own. Each must be encrypted on its way
    // out.
    LymArrayInsertElem(inner, 0, LymStringNew(d.doc, 0, secret.data(), (QSInt32)secret.size()));
    LymDictPutValue(dict, A("Inner"), inner);
    LymDictPutValue(dict, A("Direct"), LymStringNew(d.doc, 0, secret.data(), (QSInt32)secret.size()));
    LymObj own = LymStringNew(d.doc, 1, secret.data(), (QSInt32)secret.size());
    LymDictPutValue(dict, A("Own"), own);
    // The second round starts from values that were read back and changed again, so it covers a
    // string that has already been decrypted once.
    for (int round = 0; round < 2; ++round) {
      LymObjUnload(own);
      LymObjUnload(dict);
      ASSERT_FALSE(Loaded(dict));
      ASSERT_FALSE(Loaded(own));
      // Read through the document's own handle: the file is not shared.
      ASSERT_EQ(ScratchFiles(), 1u);
      // Without the flush, bytes still in the write stream's buffer would be missing from the
      // file, and the search could pass for the wrong reason.
      QSStreamFlush(d.doc->scratchWrite);
      std::string text((size_t)QSFileGetEOF(d.doc->scratchFile), '\0');
      QSFileSetPos(d.doc->scratchFile, 0);
      ASSERT_EQ(QSFileRead(d.doc->scratchFile, text.data(), (QSInt32)text.size()), (QSInt32)text.size());
      // The left side is true when the text appears in neither form. It must be true for the
      // encrypted document and false for the plain one.
      EXPECT_EQ(text.find(secret) == std::string::npos && text.find(hex(secret)) == std::string::npos, c.encrypted);
      EXPECT_EQ(Bytes(LymArrayGetElem(LymDictGetValue(dict, A("Inner")), 0)), secret);
      EXPECT_EQ(Bytes(LymDictGetValue(dict, A("Direct"))), secret);
      EXPECT_EQ(Bytes(own), secret);
      EXPECT_EQ(Bytes(LymDictGetValue(dict, A("Own"))), secret);
      // Changed again, it is written again, at a new place.
      LymDictPutValue(dict, A("Round"), LymIntegerNew(d.doc, 0, round));
      // The string gets no new value, so it is marked by its id; otherwise nothing would call for
      // writing it again.
      LymObjMarkChanged(own.id);
    }
  }
}

// 256 documents can exist at once, each with one scratch file. The 257th raises LymErrTooManyDocs
// and must leave no file behind, so the count stays at 256 until the documents are destroyed.
TEST_F(Paging, ScratchFilesAreRemovedWhenDocumentsGoAlsoAfterAFailedSetUp) {
  std::vector<LymDoc> docs;
  for (int i = 0; i < 256; ++i) docs.push_back(LymDocAlloc(0));
  EXPECT_EQ(ScratchFiles(), 256u);
  EXPECT_EQ(Raised([] { LymDocAlloc(0); }), LymErrTooManyDocs);
  EXPECT_EQ(ScratchFiles(), 256u);
  for (LymDoc doc : docs) LymDocDestroy(doc);
  EXPECT_EQ(ScratchFiles(), 0u);
}

// Here the object table itself outgrows memory: 3000 new indirect arrays with two direct elements
// each need so many entries that whole pages of the table are written out.
TEST_F(Paging, TablePagesWrittenOutReadBackTheSame) {
  LymDoc doc = LymDocAlloc(1);
  std::vector<LymObj> objs;
  for (int i = 0; i < 3000; ++i) {
    LymObj a = LymArrayNew(doc, 1, 1);
    LymArrayInsertElem(a, 0, LymIntegerNew(doc, 0, i));
    LymArrayInsertElem(a, 1, LymStringNew(doc, 0, "0123456789012345678901234567890123456789", 40));
    objs.push_back(a);
  }
  bool someOut = false;
  // A null entries pointer means that the page is not in memory at the moment.
  for (QSInt32 p = 0; p < doc->indirect.pageCount; ++p) someOut |= doc->indirect.pages[p].entries == nullptr;
  EXPECT_TRUE(someOut);
  EXPECT_LT(LymDocGetChargedBytes(doc), 125000u + 2000u);
  // Reading a value whose entry was on such a page first needs the page back, then the object.
  for (int i = 0; i < 3000; i += 13) ASSERT_EQ(LymIntegerGetValue(LymArrayGetElem(objs[(size_t)i], 0)), i);
  EXPECT_TRUE(LymDocIsDirty(doc));
  LymDocDestroy(doc);
}

}  // namespace

namespace {

// Many changes spread over a document far above its budget, checked against
// a copy kept in the test, with the held values of direct parts used
// throughout.
TEST_F(Paging, RandomChangesSurviveRepeatedPaging) {
  const int count = 1500;
  PdfBuilder b = ManyObjects(count);
  FileDoc d(b, 4096);
  QSAtom keyN = A("N"), keyA = A("A"), keyS = A("S");
  // Slot 0 of each vector stays unused, so that the index is the object number.
  std::vector<LymObj> arrays((size_t)count + 1);
  std::vector<QSInt32> first((size_t)count + 1), number((size_t)count + 1);
  std::vector<std::string> text((size_t)count + 1);
  for (int n = 1; n <= count; ++n) {
    // These handles are taken once and never renewed, though their objects go out and come back
    // many times during the 6000 steps.
    arrays[(size_t)n] = LymDictGetValue(d.Ref(n), keyA);
    first[(size_t)n] = n;
    number[(size_t)n] = n;
    text[(size_t)n] = "some text " + std::to_string(n);
  }
  std::vector<std::pair<LymObj, std::string>> replaced;
  // The fixed seed gives the same numbers in each run, so a failure can be repeated.
  QSUns32 seed = 12345;
  auto next = [&seed](QSUns32 range) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly: without the shift, next(4) would run
    // through a cycle of four values.
    return (seed >> 8) % range;
  };
  for (int step = 0; step < 6000; ++step) {
    int n = 1 + (int)next((QSUns32)count);
    LymObj dict = d.Ref(n);
    LymObj arr = arrays[(size_t)n];
    // One step in four checks instead of changing. The others update the copy and the document
    // together, through the dictionary or through the held array.
    switch (next(4)) {
      case 0:
        number[(size_t)n] = (QSInt32)next(1000000);
        LymDictPutValue(dict, keyN, LymIntegerNew(d.doc, 0, number[(size_t)n]));
        break;
      case 1:
        first[(size_t)n] = -(QSInt32)next(1000);
        LymArrayPutElem(arr, 0, LymIntegerNew(d.doc, 0, first[(size_t)n]));
        break;
      case 2:
        // The replaced string lives on without a holder.
        if (replaced.size() < 300) replaced.push_back({LymArrayGetElem(arr, 3), text[(size_t)n]});
        // The length runs from 0 to 299, so empty strings occur too. The two calls of next may run
        // in either order, which does no harm because the copy keeps the string that results.
        text[(size_t)n] = std::string(next(300), (char)('a' + next(26)));
        LymArrayPutElem(arr, 3, LymStringNew(d.doc, 0, text[(size_t)n].data(), (QSInt32)text[(size_t)n].size()));
        break;
      default:
        ASSERT_EQ(LymIntegerGetValue(LymArrayGetElem(arr, 0)), first[(size_t)n]) << n;
        ASSERT_EQ(LymDictGetValue(dict, keyA).id, arr.id) << n;
        break;
    }
  }
  EXPECT_LT(LymDocGetChargedBytes(d.doc), 125000u + 4000u);
  for (int n = 1; n <= count; ++n) {
    LymObj dict = d.Ref(n);
    ASSERT_EQ(LymIntegerGetValue(LymDictGetValue(dict, keyN)), number[(size_t)n]) << n;
    ASSERT_EQ(LymIntegerGetValue(LymArrayGetElem(arrays[(size_t)n], 0)), first[(size_t)n]) << n;
    ASSERT_EQ(Bytes(LymArrayGetElem(arrays[(size_t)n], 3)), text[(size_t)n]) << n;
    ASSERT_EQ(Bytes(LymDictGetValue(dict, keyS)), "string of object " + std::to_string(n)) << n;
  }
  // These strings were taken out of their arrays, so no holder can bring them back; they must
  // survive paging by themselves.
  for (auto &r : replaced) ASSERT_EQ(Bytes(r.first), r.second);
  EXPECT_TRUE(LymDocIsDirty(d.doc));
}

}  // namespace

namespace {

// A new document far above its budget, saved in full into a file and bound
// to it; `atEnd` runs once the bytes are written, before the bind.
struct BoundSave {
  // Used by the bind tests: the constructor fills the document, Save writes and binds it, and
  // ExpectAllReadBack compares each object with its index. The test sets atEnd before it calls
  // Save.
  LymDoc doc = LymDocAlloc(1);
  std::vector<LymObj> objs;
  std::string bytes;
  QSStream source = nullptr;
  std::function<void()> atEnd;

  // Object i is an array of i and 150 equal letters, so object 27 holds 27 and 150 times 'b'. With
  // 1500 objects the text alone is 225,000 bytes, well over the high mark of 125,000.
  explicit BoundSave(int count) {
    for (int i = 0; i < count; ++i) {
      LymObj a = LymArrayNew(doc, 1, 2);
      LymArrayInsertElem(a, 0, LymIntegerNew(doc, 0, i));
      LymArrayInsertElem(a, 1, LymStringNew(doc, 0, std::string(150, (char)('a' + i % 26)).c_str(), 150));
      objs.push_back(a);
    }
  }
  // The document goes first, since after a successful Save it reads from source.
  ~BoundSave() {
    LymDocDestroy(doc);
    if (source) QSStreamClose(source);
  }
  // The monitor calls a plain function, so the object comes in through the data pointer that Save
  // passes along with the monitor.
  static void QSCALL End(void *data) {
    auto *self = static_cast<BoundSave *>(data);
    if (self->atEnd) self->atEnd();
  }
  // Saves; on success the document reads from the written bytes.
  QSErrorCode Save() {
    std::string path = (gScratchDir.parent_path() / (gScratchDir.filename().string() + ".pdf")).string();
    LymProgressMonitorRec monitor = {sizeof monitor, nullptr, End, nullptr, nullptr};
    QSPathName p = QSPathFromCString(path.c_str());
    QSFile file = nullptr;
    QSErrorCode err = QSFileSysOpenFile(nullptr, p, QSFileModeCreate, &file);
    QSFileSysReleasePath(nullptr, p);
    if (err) return err;
    QSStream out = QSFileWriteStreamOpen(file, 4096);
    // QSTry turns a raised error into a code, so that the stream and the file are closed on
    // failure too.
    err = QSTry([&] {
      LymDocWrite(doc, out, LymSaveFull | LymSaveBindToFile, nullptr, nullptr, 0, nullptr, nullptr, &monitor, this,
                  nullptr, nullptr, nullptr);
    });
    QSTryIgnore([&] { QSStreamClose(out); });
    QSFileClose(file);
    {
      // The bytes are read into memory and the file is removed, so the document needs a stream
      // over those bytes. After a failed save it keeps its old source, and the stream is not
      // switched.
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::error_code ec;
    fs::remove(path, ec);
    if (!err) {
      source = MemStream(bytes, 4096);
      LymDocSetStream(doc, source);
    }
    return err;
  }
  // Looks through both the direct and the indirect table. Besides the null entries pointer a page
  // needs a scratch position of at least 0, which tells that it was written out.
  bool SomePageOut() const {
    for (const LymTable *t : {&doc->direct, &doc->indirect})
      for (QSInt32 p = 0; p < t->pageCount; ++p)
        if (!t->pages[p].entries && t->pages[p].scratchPos >= 0) return true;
    return false;
  }
  // Every object reads back, whichever file its text and entry are in.
  void ExpectAllReadBack(size_t changed = SIZE_MAX, QSInt32 value = 0) {
    // The default SIZE_MAX matches no index, so each object is expected to hold its own.
    // ExpectAllReadBack(7, -7) expects -7 in object 7 and the index in the others.
    for (size_t i = 0; i < objs.size(); ++i) {
      ASSERT_EQ(LymIntegerGetValue(LymArrayGetElem(objs[i], 0)), i == changed ? value : (QSInt32)i) << i;
      ASSERT_EQ(Bytes(LymArrayGetElem(objs[i], 1)), std::string(150, (char)('a' + i % 26))) << i;
    }
  }
};

std::string PathOf(QSFile file) {
  QSPathName p = QSFileGetPath(file);
  // Copied into the string before the path is released.
  std::string s = static_cast<const char *>(p);
  QSFileSysReleasePath(nullptr, p);
  return s;
}

}  // namespace

TEST_F(Paging, BindMovesPagedOutTablePagesToANewScratchFileAndRemovesTheOld) {
  BoundSave save(1500);
  std::string before = PathOf(save.doc->scratchFile);
  bool outBeforeBind = false;
  save.atEnd = [&] {
    // Memory runs short just before the bind: pages go out.
    LymDocReserve(save.doc, 200000);
    // Reserving 200,000 bytes goes past the high mark and forces a pass. Giving them back corrects
    // the charge, but the pages that went out stay out.
    LymDocUncharge(save.doc, 200000);
    outBeforeBind = save.SomePageOut();
  };
  ASSERT_EQ(save.Save(), 0u);
  // The pages moved over are what the bind then reads the entries from.
  EXPECT_TRUE(outBeforeBind);
  EXPECT_FALSE(fs::exists(before));
  EXPECT_NE(PathOf(save.doc->scratchFile), before);
  EXPECT_EQ(ScratchFiles(), 1u);
  EXPECT_FALSE(LymDocIsDirty(save.doc));
  save.ExpectAllReadBack();
  // The new scratch file takes pages and changed objects as the old one did.
  LymArrayPutElem(save.objs[7], 0, LymIntegerNew(save.doc, 0, -7));
  save.ExpectAllReadBack(7, -7);
  // The first reading moves far more than the budget through memory, so the changed object can go
  // out to the new scratch file; the second has to find it again.
  save.ExpectAllReadBack(7, -7);
  EXPECT_TRUE(LymDocIsDirty(save.doc));
}

TEST_F(Paging, BindWithoutANewScratchFileFailsAndKeepsTheDocumentOnItsOldFiles) {
  BoundSave save(1500);
  std::string before = PathOf(save.doc->scratchFile);
  // Set only once the bytes are written, because the document needed the provider for its first
  // scratch file when it was made.
  save.atEnd = [] { gProviderRefuses = true; };
  QSErrorCode err = save.Save();
  gProviderRefuses = false;
  EXPECT_EQ(err, LymErrBindFailed);
  EXPECT_TRUE(fs::exists(before));
  EXPECT_EQ(ScratchFiles(), 1u);
  EXPECT_TRUE(LymDocIsDirty(save.doc));
  // The failed bind must leave the old scratch file in use, as the objects that are out of memory
  // can be read from nowhere else.
  save.ExpectAllReadBack();
}

// Each allocation after the bytes are written fails in turn: the save either
// binds or fails, and every object reads back either way.
TEST_F(Paging, FailedAllocationsInTheBindLoseNothing) {
  // There is no upper limit: n grows until the save ends with fewer than n allocations after the
  // bytes are written.
  for (QSUns32 n = 1;; ++n) {
    SCOPED_TRACE(n);
    BoundSave save(1500);
    save.atEnd = [&save, n] {
      LymDocReserve(save.doc, 200000);
      LymDocUncharge(save.doc, 200000);
      // Armed last, so that allocations made while the pages go out do not use up the count.
      QSPlatMemFailAt(n);
    };
    QSErrorCode err = save.Save();
    // Asked before the setting is cleared. A failure still pending means that the nth allocation
    // never came, so the places to fail have all been tried.
    bool reached = !QSPlatMemFailPending();
    QSPlatMemFailAt(0);
    // A failed allocation need not fail the save, as the purge can free memory for another try;
    // both results are therefore accepted.
    EXPECT_TRUE(err == 0 || err == LymErrBindFailed) << std::hex << err;
    // A bound document is clean, and one whose bind failed still counts as changed.
    EXPECT_EQ(LymDocIsDirty(save.doc) != 0, err != 0);
    ASSERT_EQ(QSTry([&] { save.ExpectAllReadBack(); }), 0u) << std::hex << err;
    if (!reached) break;
  }
}

namespace {

// Appends an update of the document to the file at path; answers the error.
QSErrorCode AppendUpdate(LymDoc doc, const std::string &path, LymSaveFlags flags, LymProgressMonitor monitor,
                         void *monitorData) {
  QSPathName p = QSPathFromCString(path.c_str());
  QSFile file = nullptr;
  QSErrorCode err = QSFileSysOpenFile(nullptr, p, QSFileModeReadWrite, &file);
  QSFileSysReleasePath(nullptr, p);
  if (err) return err;
  // Stays null when opening the stream raises, so the close below is skipped in that case.
  QSStream out = nullptr;
  err = QSTry([&] {
    // Writing starts at the end of the file, which keeps the earlier bytes and makes this an
    // update. The file is opened for reading and writing rather than created for the same reason.
    QSFileSetPos(file, QSFileGetEOF(file));
    out = QSFileWriteStreamOpen(file, 4096);
    LymDocWrite(doc, out, flags, nullptr, nullptr, 0, nullptr, nullptr, monitor, monitorData, nullptr, nullptr,
                nullptr);
  });
  if (out) QSTryIgnore([&] { QSStreamClose(out); });
  QSFileClose(file);
  return err;
}

}  // namespace

// A file qpdf rewrote (numbering the objects in its own order), with an
// update that changed every object, so that the object table's entries
// come from the update and are no longer read again from the file: a
// change to one low-numbered object is saved as a further update bound to
// the file, with the table's pages above that number paged out just before
// the bind. Those pages move to the new scratch file with the rest, and
// every object reads back from the file with its updates.
TEST_F(Paging, UpdateSaveCarriesPagedOutTablePagesAboveTheHighestChangedObject) {
  QS_REQUIRE_TOOL("qpdf");
  constexpr int kThings = 1500;
  qstest::TempFolder folder("update_carry");
  {
    PdfBuilder b;
    std::string things;
    for (int i = 0; i < kThings; ++i) {
      // Thing i is object 4 + i, since 1 to 3 are the catalog, the page tree and the page. Object
      // 4 thus holds /N 0.
      things += std::to_string(4 + i) + " 0 R ";
      b.Add(4 + i, "<< /N " + std::to_string(i) + " /S (" + std::string(120, (char)('a' + i % 26)) + ") >>");
    }
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Things [" + things + "] >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    b.root = 1;
    b.Build();
    folder.Write("in.pdf", b.bytes);
  }
  const std::string path = folder / "q.pdf";
  ASSERT_EQ(qstest::RunCommand("qpdf --object-streams=disable " + qstest::ShellQuote(folder / "in.pdf") + " " +
                               qstest::ShellQuote(path)),
            0);
  // Follows the /Things array instead of object numbers. The array keeps its order through qpdf's
  // renumbering, so position i still gives the object whose /N is i.
  auto things = [](LymDoc doc) {
    LymObj list = LymDictGetValue(LymDocGetRoot(doc), A("Things"));
    std::vector<LymObj> out;
    for (QSInt32 i = 0; i < LymArrayGetLength(list); ++i) out.push_back(LymArrayGetElem(list, i));
    return out;
  };
  {
    const std::string made = qstest::ReadWholeFile(path);
    LymDoc doc = LymDocAlloc(0);
    QSStream source = MemStream(made, 4096);
    QSErrorCode err = QSTry([&] {
      LymDocRead(doc, source, nullptr, 0, 0, 0, 0);
      QSInt32 i = 0;
      // Each thing gets its position as /U, and so each one is part of the first update.
      for (LymObj t : things(doc)) LymDictPutValue(t, A("U"), LymIntegerNew(doc, 0, i++));
    });
    if (!err) err = AppendUpdate(doc, path, 0, nullptr, nullptr);
    LymDocDestroy(doc);
    QSStreamClose(source);
    ASSERT_EQ(err, 0u);
  }
  const std::string original = qstest::ReadWholeFile(path);

  LymDoc doc = LymDocAlloc(1);
  QSStream source = MemStream(original, 4096);
  // source is captured by reference, so whichever stream is current at the end is closed, also
  // after the switch further down.
  auto freeDoc = QSScopeExit([&] {
    LymDocDestroy(doc);
    QSStreamClose(source);
  });
  ASSERT_EQ(QSTry([&] { LymDocRead(doc, source, nullptr, 0, 0, 0, 0); }), 0u);
  std::vector<LymObj> list = things(doc);
  ASSERT_EQ(list.size(), (size_t)kThings);
  LymObj lowest = *std::min_element(list.begin(), list.end(),
                                    [](LymObj a, LymObj b) { return LymObjGetNumber(a) < LymObjGetNumber(b); });
  const QSInt32 changedNumber = LymObjGetNumber(lowest);
  // Makes sure that many entries, and with them whole table pages, lie above the changed object;
  // otherwise the check in the callback would have nothing to find.
  ASSERT_LT(changedNumber, LymDocGetObjCount(doc) / 4);
  LymDictPutValue(lowest, A("Changed"), LymIntegerNew(doc, 0, 1));

  const std::string before = PathOf(doc->scratchFile);
  bool outAboveHighest = false;
  struct End {
    std::function<void()> f;
    static void QSCALL Call(void *data) { static_cast<End *>(data)->f(); }
  } atEnd{[&] {
    LymDocReserve(doc, 200000);
    LymDocUncharge(doc, 200000);
    const QSInt32 per = doc->entriesPerPage;
    // Starts at the page after the one holding the changed object. With 100 entries a page, object
    // 250 would be on page 2 and the search would begin at page 3.
    for (QSInt32 p = changedNumber / per + 1; p < doc->indirect.pageCount; ++p)
      if (!doc->indirect.pages[p].entries && doc->indirect.pages[p].scratchPos >= 0) outAboveHighest = true;
  }};
  LymProgressMonitorRec monitor = {sizeof monitor, nullptr, End::Call, nullptr, nullptr};
  ASSERT_EQ(AppendUpdate(doc, path, LymSaveBindToFile, &monitor, &atEnd), 0u);
  EXPECT_TRUE(outAboveHighest);
  EXPECT_FALSE(fs::exists(before));
  EXPECT_EQ(ScratchFiles(), 1u);
  EXPECT_FALSE(LymDocIsDirty(doc));

  const std::string updated = qstest::ReadWholeFile(path);
  ASSERT_GT(updated.size(), original.size());
  // The old file must be an unchanged prefix of the new one, as an update only appends.
  EXPECT_EQ(updated.compare(0, original.size(), original), 0);
  EXPECT_TRUE(qstest::QpdfAccepts(path));
  QSStream oldSource = source;
  source = MemStream(updated, 4096);
  LymDocSetStream(doc, source);
  // Closed after the document has been given the new stream, so that it never reads from a closed
  // one.
  QSStreamClose(oldSource);
  for (int i = 0; i < kThings; ++i) {
    LymObj t = list[(size_t)i];
    ASSERT_EQ(LymIntegerGetValue(LymDictGetValue(t, A("N"))), i);
    ASSERT_EQ(LymIntegerGetValue(LymDictGetValue(t, A("U"))), i);
    ASSERT_EQ(Bytes(LymDictGetValue(t, A("S"))), std::string(120, (char)('a' + i % 26))) << i;
    // Just the object with the lowest number got /Changed; a table entry mixed up during the move
    // would show here.
    ASSERT_EQ(LymDictHasKey(t, A("Changed")) != 0, LymObjGetNumber(t) == changedNumber) << i;
  }
}

namespace {

// Streams 1..count whose dictionaries hold direct dictionaries and arrays,
// as form XObjects do.
PdfBuilder ManyStreams(int count) {
  PdfBuilder b;
  for (int n = 1; n <= count; ++n) {
    // The number is part of the stream data too, and /Length is taken from the data itself, so it
    // leaves out the line break before endstream.
    const std::string data = "q 1 0 0 1 " + std::to_string(n) + " 0 cm 0 0 10 10 re f Q % " + std::string(60, 'x');
    b.Add(n, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 " + std::to_string(n) +
                 "] /Resources << /ProcSet [/PDF] /N " + std::to_string(n) + " >> /Tag (form " + std::to_string(n) +
                 ") /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  // The catalog and page tree come after the streams: with 800 streams they are objects 801 and
  // 802.
  b.Add(count + 1, "<< /Type /Catalog /Pages " + std::to_string(count + 2) + " 0 R >>");
  b.Add(count + 2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.Build();
  return b;
}

// Saves the document in full and binds it to the written bytes, which
// `sources` keeps; the bytes are answered in *bytes.
QSErrorCode SaveBound(LymDoc doc, std::vector<QSStream> &sources, std::string *bytes) {
  // Placed beside the scratch folder and removed again after its bytes are read, as in
  // BoundSave::Save.
  std::string path = (gScratchDir.parent_path() / (gScratchDir.filename().string() + ".pdf")).string();
  QSPathName p = QSPathFromCString(path.c_str());
  QSFile file = nullptr;
  QSErrorCode err = QSFileSysOpenFile(nullptr, p, QSFileModeCreate, &file);
  QSFileSysReleasePath(nullptr, p);
  if (err) return err;
  QSStream out = QSFileWriteStreamOpen(file, 4096);
  err = QSTry([&] {
    LymDocWrite(doc, out, LymSaveFull | LymSaveBindToFile, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr);
  });
  QSTryIgnore([&] { QSStreamClose(out); });
  QSFileClose(file);
  {
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), {});
  }
  std::error_code ec;
  fs::remove(path, ec);
  if (!err) {
    // Each save adds a stream and leaves the earlier ones open; they are closed together when the
    // owner of the vector goes.
    sources.push_back(MemStream(*bytes, 4096));
    LymDocSetStream(doc, sources.back());
  }
  return err;
}

// Closes the streams on destruction. It has to be declared before the document that reads from
// them, because locals are destroyed in reverse order.
struct Sources {
  std::vector<QSStream> streams;
  ~Sources() {
    for (QSStream s : streams) QSStreamClose(s);
  }
};

}  // namespace

// Stream dictionaries held by their users while the streams go out and
// come back under the smallest budget, across saves bound to the written
// file: every held dictionary stays the one its stream writes, each change
// made through it is saved, and every object reads back from every file.
TEST_F(Paging, HeldStreamDictionariesStayTheirStreamsThroughPagingAndSaves) {
  constexpr int kStreams = 800;
  Sources sources;  // outlives the document
  PdfBuilder b = ManyStreams(kStreams);
  FileDoc d(b, 4096);
  LymDocSetRoot(d.doc, d.Ref(kStreams + 1));
  const QSAtom tag = A("Tag"), resources = A("Resources"), seen = A("Seen"), keyN = A("N");
  std::vector<LymObj> dicts(kStreams + 1);
  // The dictionary handles are taken once, before any save, and used for each later read and
  // change.
  for (int n = 1; n <= kStreams; ++n) dicts[(size_t)n] = LymStreamGetDict(d.Ref(n));
  auto readAll = [&](int round) {
    for (int n = 1; n <= kStreams; ++n) {
      const LymObj dict = dicts[(size_t)n];
      ASSERT_EQ(Bytes(LymDictGetValue(dict, tag)), "form " + std::to_string(n)) << n;
      ASSERT_EQ(LymIntegerGetValue(LymDictGetValue(LymDictGetValue(dict, resources), keyN)), n) << n;
      // /Seen does not exist before the first round of changes, so round 0 skips it. Later its
      // value is n * 10 + round: stream 12 in round 3 holds 123.
      if (round > 0) {
        ASSERT_EQ(LymIntegerGetValue(LymDictGetValue(dict, seen)), n * 10 + round) << n;
      }
      // The stream must still answer the held dictionary itself and not an equal copy, or changes
      // made through the handle would miss the stream.
      ASSERT_EQ(LymStreamGetDict(d.Ref(n)).id, dict.id) << n;
    }
  };
  ASSERT_EQ(QSTry([&] { readAll(0); }), 0u);
  std::string bytes;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(SaveBound(d.doc, sources.streams, &bytes), 0u);
    // Straight after the save the values are still those of the round before, now read through the
    // newly bound file.
    ASSERT_EQ(QSTry([&] { readAll(round - 1); }), 0u);
    for (int n = 1; n <= kStreams; ++n)
      LymDictPutValue(dicts[(size_t)n], seen, LymIntegerNew(d.doc, 0, n * 10 + round));
    ASSERT_EQ(QSTry([&] { readAll(round); }), 0u);
  }
  // Saves the changes of round 3, which were made after the last save in the loop.
  ASSERT_EQ(SaveBound(d.doc, sources.streams, &bytes), 0u);
  QS_REQUIRE_TOOL("qpdf");
  qstest::TempFolder folder("held_dicts");
  const std::string path = folder.Write("saved.pdf", bytes);
  EXPECT_TRUE(qstest::QpdfAccepts(path));
  // The last file holds every change.
  auto holds = [&](const std::string &text) {
    // A match counts if the next byte is not a digit. For stream 1 the text is "/Seen 13", which
    // also begins the "/Seen 133" of stream 13.
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
      if (at + text.size() < bytes.size() && !isdigit((unsigned char)bytes[at + text.size()])) return true;
    return false;
  };
  for (int n = 1; n <= kStreams; n += 37) {
    EXPECT_TRUE(holds("/Seen " + std::to_string(n * 10 + 3))) << n;
  }
}
