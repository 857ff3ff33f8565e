// Document save and creation, judged by reading the written files back and
// by qpdf.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "model_test_util.h"
#include "pd_catalog.h"
#include "pd_page.h"
#include "pd_save.h"
#include "qs_test_digest.h"
#include "qs_time.h"

using namespace modeltest;

namespace {

// The bytes of every string of the Info dictionary, in its order.
std::string InfoStrings(PDDoc doc) {
  // The lambda captures nothing, so the string to fill travels through the void pointer. Each
  // value is read as a string without a type check, so the Info dictionary must hold strings
  // alone; the keys are ignored.
  std::string info;
  LymObjEnum(
      LymDocGetInfo(PDDocGetLymDoc(doc)),
      [](LymObj, LymObj v, void *cd) -> QSBool {
        QSInt32 n = 0;
        const unsigned char *b = LymStringGetBytes(v, &n);
        // The length from LymStringGetBytes bounds the copy, so zero bytes inside a value are
        // kept.
        static_cast<std::string *>(cd)->append((const char *)b, (size_t)n);
        return 1;
      },
      &info);
  return info;
}

// Whether `id` is the digest of a time in start..end, the path text, the
// file size and the Info strings.
bool IdIsDigestOf(const unsigned char *id, QSUns32 start, QSUns32 end, const std::string &path, long size,
                  const std::string &info) {
  // The save reads the clock itself at some moment between the two readings, so each second of the
  // range is tried, both ends included. With start equal to end there is one attempt.
  for (QSUns32 t = start; t <= end; ++t) {
    // The parts follow each other without separators: time and size in decimal, the path and the
    // Info strings as raw bytes. A different order or number format gives another digest.
    std::string msg = std::to_string((long)t) + path + std::to_string(size) + info;
    if (std::memcmp(qstest::Md5(msg).data(), id, 16) == 0) return true;
  }
  return false;
}

// Fixture for the save tests: it writes generated files into a folder of its own, opens them in
// the model and reads results back. Tests that check stored values close the document and open the
// file again, so that the values come from disk and not from memory.
class Save : public ModelTest {
 protected:
  TempFolder dir;
  std::string Write(const std::string &name, const PdfFile &f) { return dir.Write(name, f.Build()); }
  PDDoc Open(const std::string &file, bool repair = false) { return OpenPdf(file, repair ? 1 : 0); }
  // The references rely on objects being numbered in the order they are added, so the catalog is
  // 1, Info is 4 and the page content is 6. Nothing refers to object 5, which makes it the one a
  // collecting save must drop. The stream length of 22 is the 21 characters of the operators plus
  // the line feed after them.
  static PdfFile WithInfo() {
    PdfFile f;
    f.Add("<< /Type /Catalog /Pages 2 0 R >>");
    f.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>");
    f.Add("<< /Title (Old title) /Producer (fixture) >>");
    f.Add("<< /Orphan true >>");
    f.Add("<< /Length 22 >>\nstream\n0 0 m 100 100 l S q Q\nendstream");
    f.trailerExtra = "/Info 4 0 R";
    return f;
  }
  // The buffer starts as zeros, so a lookup that writes nothing yields an empty string. Test
  // titles have to fit in 64 bytes with their terminator.
  static std::string Title(PDDoc doc) {
    char buf[64] = {0};
    PDDocGetInfo(doc, "Title", buf, sizeof buf);
    return buf;
  }
  // A save of the file's document with `flags`, between two readings of
  // the clock, and the file's size before it.
  struct TimedSave {
    long size;
    QSUns32 start, end;
  };
  // The size has to be taken before the save, which changes the file, because it is the old size
  // that enters the identifier. The null path makes the document save to its own file, so `file`
  // must be the one it was opened from.
  static TimedSave SaveTimed(PDDoc doc, const std::string &file, PDSaveFlags flags) {
    TimedSave t;
    t.size = (long)qstest::ReadWholeFile(file).size();
    t.start = QSGetTime();
    PDDocSave(doc, flags, nullptr, nullptr, nullptr, nullptr);
    t.end = QSGetTime();
    return t;
  }
  // Counts the entries directly inside the test's folder. A temporary file that a save left behind
  // raises the count above the number of files the test itself expects.
  void ExpectNoStrayFiles(size_t expected) {
    size_t n = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.Path(""))) {
      (void)e;
      ++n;
    }
    EXPECT_EQ(n, expected);
  }
};

TEST_F(Save, IncrementalSaveAppendsTheChangeAndReadsBack) {
  std::string file = Write("inc.pdf", WithInfo());
  std::string before = qstest::ReadWholeFile(file);
  PDDoc doc = Open(file);
  PDDocSetInfo(doc, "Title", "New title", 9);
  PDDocSave(doc, 0, nullptr, nullptr, nullptr, nullptr);
  std::string after = qstest::ReadWholeFile(file);
  EXPECT_GT(after.size(), before.size());
  // The old bytes must be an exact prefix of the new file: an update may append to them but not
  // touch them.
  EXPECT_EQ(after.compare(0, before.size(), before), 0);
  EXPECT_TRUE(qstest::QpdfAccepts(file));
  // A second update on top of the first.
  PDDocSetInfo(doc, "Author", "Someone", 7);
  PDDocSave(doc, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(qstest::QpdfAccepts(file));
  PDDocClose(doc);
  // Opening the file afresh makes both updates come from the written sections; the first document
  // would answer from its own memory.
  doc = Open(file);
  EXPECT_EQ(Title(doc), "New title");
  char author[16] = {0};
  PDDocGetInfo(doc, "Author", author, sizeof author);
  EXPECT_STREQ(author, "Someone");
  PDDocClose(doc);
}

TEST_F(Save, FullSaveWithCollectionDropsTheOrphan) {
  std::string file = Write("src.pdf", WithInfo());
  std::string target = dir.Path("out.pdf");
  PDDoc doc = Open(file);
  Path out(target);
  PDDocSave(doc, PDSaveFull | PDSaveCollectGarbage, out.p, nullptr, nullptr, nullptr);
  std::string bytes = qstest::ReadWholeFile(target);
  EXPECT_EQ(bytes.find("Orphan"), std::string::npos);
  // The page content is looked up as plain text, so this also requires the full save to write the
  // stream's bytes as they were.
  EXPECT_NE(bytes.find("0 0 m 100 100 l S q Q"), std::string::npos);
  EXPECT_TRUE(qstest::QpdfAccepts(target));
  // The document now reads from the new file.
  PDPage page = PDDocAcquirePage(doc, 0);
  EXPECT_EQ(PDPageGetFlags(page) & PDPageBadBox, 0u);
  PDPageRelease(page);
  EXPECT_EQ(Title(doc), "Old title");
  PDDocClose(doc);
  // Saving under another name leaves the source alone, so its orphan is still there.
  EXPECT_NE(qstest::ReadWholeFile(file).find("Orphan"), std::string::npos);
}

TEST_F(Save, FullSaveOverItsOwnFileReplacesItOnlyWhenComplete) {
  std::string file = Write("self.pdf", WithInfo());
  PDDoc doc = Open(file);
  PDDocSetInfo(doc, "Title", "Rewritten", 9);
  // With a null path the full save goes to the document's own file, which is also the file it is
  // still reading its objects from.
  PDDocSave(doc, PDSaveFull | PDSaveCollectGarbage, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(qstest::QpdfAccepts(file));
  EXPECT_EQ(qstest::ReadWholeFile(file).find("Orphan"), std::string::npos);
  // One entry means that whatever was written on the way has either become the file or been
  // removed.
  ExpectNoStrayFiles(1);
  // Saving again incrementally works on the new file.
  PDDocSetInfo(doc, "Title", "Again", 5);
  PDDocSave(doc, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(qstest::QpdfAccepts(file));
  PDDocClose(doc);
  doc = Open(file);
  EXPECT_EQ(Title(doc), "Again");
  PDDocClose(doc);
}

TEST_F(Save, RepairedFileIsSavedInFullWhenAskedForAnUpdate) {
  PdfFile f = WithInfo();
  std::string bytes = f.Build();
  // The search text is 10 characters long, so this overwrites the first digit of the table offset:
  // 512, for instance, would become 912. The length of the file stays the same, and the open has
  // to be asked for repair.
  bytes.replace(bytes.find("startxref\n") + 10, 1, "9");
  std::string file = dir.Write("broken.pdf", bytes);
  PDDoc doc = Open(file, true);
  PDDocSave(doc, 0, nullptr, nullptr, nullptr, nullptr);
  std::string out = qstest::ReadWholeFile(file);
  // The first and last match coincide when there is a single one. An appended update would bring a
  // second startxref and separate them.
  EXPECT_EQ(out.find("startxref"), out.rfind("startxref"));  // one section only
  EXPECT_EQ(out.find("\n%%EOF\n"), std::string::npos);
  EXPECT_TRUE(qstest::QpdfAccepts(file));
  ExpectNoStrayFiles(1);
  PDDocClose(doc);
}

// Counts down on each call and cancels once the count reaches zero. Starting at 1 it cancels on
// the first call; starting at 3 it would let two calls pass and cancel on the third, and keep
// cancelling after that.
QSInt16 QSCALL CancelAt(void *count) {
  int &n = *static_cast<int *>(count);
  return --n <= 0 ? 1 : 0;
}

TEST_F(Save, CancelledSaveLeavesDocumentAndFileAsTheyWere) {
  struct Case {
    const char *name;
    PDSaveFlags flags;
    const char *other;  // a file already at the target, else the document's own
  } cases[] = {{"incremental", 0, nullptr},
               {"full over itself", PDSaveFull, nullptr},
               {"full over another file", PDSaveFull, "other.pdf"},
               {"copy over another file", PDSaveFull | PDSaveCopy, "other.pdf"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = Write("cancel.pdf", WithInfo());
    // With another target, its old content is a short text that is no PDF, so any byte written
    // there before the cancel would show.
    const std::string target = c.other ? dir.Write(c.other, "precious bytes\n") : file;
    std::string before = qstest::ReadWholeFile(target);
    PDDoc doc = Open(file);
    PDDocSetInfo(doc, "Title", "Unsaved", 7);
    char id[16];
    QSInt32 idLength = PDDocGetID(doc, 1, id, sizeof id);
    // One means that the very first poll cancels.
    int count = 1;
    PDSaveParamsRec p{};
    p.size = sizeof p;
    p.flags = c.flags;
    QSPathName path = c.other ? QSPathFromCString(target.c_str()) : nullptr;
    p.path = path;
    p.cancelProc = &CancelAt;
    p.cancelData = &count;
    EXPECT_EQ(Raised([&] { PDDocSaveWithParams(doc, &p); }), PDErrSaveCancelled);
    EXPECT_EQ(qstest::ReadWholeFile(target), before);
    // The change is still pending after the cancel. Had the document been marked as saved, a later
    // save or close could lose the new title.
    EXPECT_TRUE(LymDocIsDirty(PDDocGetLymDoc(doc)));
    EXPECT_EQ(PDDocGetID(doc, 1, nullptr, 0), idLength);
    EXPECT_EQ(Title(doc), "Unsaved");
    // With another target the folder holds the source and that target, otherwise the source alone.
    ExpectNoStrayFiles(c.other ? 2 : 1);
    // Nothing is lost: a save without cancelling still works.
    PDDocSave(doc, c.flags, path, nullptr, nullptr, nullptr);
    EXPECT_TRUE(qstest::QpdfAccepts(target));
    ExpectNoStrayFiles(c.other ? 2 : 1);
    PDDocClose(doc);
    // Opens the target and not the source, because for the copy the new title is expected in the
    // target.
    doc = Open(target);
    EXPECT_EQ(Title(doc), "Unsaved");
    PDDocClose(doc);
    if (path) QSFileSysReleasePath(nullptr, path);
    // The next case counts files again, so the extra target has to go. The source needs no
    // removal, as the next round writes over the same name.
    if (c.other) std::remove(target.c_str());
  }
}

TEST_F(Save, FileIdentifierIsTheDigestOfTimePathSizeAndInfo) {
  std::string file = Write("id.pdf", WithInfo());
  PDDoc doc = Open(file);
  const TimedSave save = SaveTimed(doc, file, 0);
  unsigned char permanent[16], changing[16];
  ASSERT_EQ(PDDocGetID(doc, 0, permanent, 16), 16);
  ASSERT_EQ(PDDocGetID(doc, 1, changing, 16), 16);
  // The file had no identifier: both elements are the digest.
  EXPECT_EQ(std::memcmp(permanent, changing, 16), 0);
  // What the written trailer carries.
  char hex[40];
  // Each step writes two digits and a terminator that the next step overwrites. The last one
  // starts at offset 30 and ends at 32, which fits in the 40 characters.
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", changing[i]);
  EXPECT_NE(qstest::ReadWholeFile(file).find(std::string("/ID[<") + hex + "><" + hex + ">]"), std::string::npos);
  Path p(file);
  // The digest uses the path in its device-independent form and not as the test passes it. A null
  // result is compared as an empty text, and a non-null one must be released below.
  char *di = QSFileSysDIPathFromPath(nullptr, p.p, nullptr);
  EXPECT_TRUE(IdIsDigestOf(changing, save.start, save.end, di ? di : "", save.size, InfoStrings(doc)));
  if (di) QSFileSysReleasePath(nullptr, (QSPathName)di);
  // An update keeps the permanent element and changes the other.
  PDDocSetInfo(doc, "Title", "x", 1);
  PDDocSave(doc, 0, nullptr, nullptr, nullptr, nullptr);
  unsigned char permanent2[16];
  PDDocGetID(doc, 0, permanent2, 16);
  EXPECT_EQ(std::memcmp(permanent, permanent2, 16), 0);
  PDDocClose(doc);
}

TEST_F(Save, FullSaveWithoutAPathInTheRecordLeavesThePathOutOfTheIdentifier) {
  std::string file = Write("idfull.pdf", WithInfo());
  PDDoc doc = Open(file);
  const TimedSave save = SaveTimed(doc, file, 0x01);
  unsigned char changing[16];
  ASSERT_EQ(PDDocGetID(doc, 1, changing, 16), 16);
  // The same search as in the test above, but with nothing between the time and the size.
  EXPECT_TRUE(IdIsDigestOf(changing, save.start, save.end, "", save.size, InfoStrings(doc)));
  PDDocClose(doc);
}

TEST_F(Save, BadRecordsAndTargetsAreRefusedBeforeWriting) {
  std::string file = Write("r.pdf", WithInfo());
  std::string before = qstest::ReadWholeFile(file);
  PDDoc doc = Open(file);
  PDSaveParamsRec p{};
  // One byte below the smallest record is refused for its size. Exactly the smallest size passes
  // that check, so the next call gets as far as the check of the target.
  p.size = (QSUns32)PDSaveParamsMinSize - 1;
  EXPECT_EQ(Raised([&] { PDDocSaveWithParams(doc, &p); }), QSErrBadParm);
  p.size = (QSUns32)PDSaveParamsMinSize;
  // The path in the record is null, so the target would be the document's own file, which a copy
  // must not overwrite.
  p.flags = PDSaveFull | PDSaveCopy;
  EXPECT_EQ(Raised([&] { PDDocSaveWithParams(doc, &p); }), PDErrCopyOverSelf);
  // Sets the granted rights directly, leaving just the right to open, so that an ordinary save is
  // refused.
  doc->perms = PDPermOpen;
  EXPECT_EQ(Raised([&] { PDDocSave(doc, 0, nullptr, nullptr, nullptr, nullptr); }), PDErrNoPermission);
  EXPECT_EQ(qstest::ReadWholeFile(file), before);
  PDDocClose(doc);
}

void *gCancelDataSeen;
// Cancels on its first call, so the recorded pointer is the one that first poll received.
QSInt16 QSCALL CancelAndRecord(void *data) {
  gCancelDataSeen = data;
  return 1;
}

TEST_F(Save, CancelDataCountsOnlyWhenTheRecordSizeCoversItWhole) {
  std::string file = Write("covers.pdf", WithInfo());
  PDDoc doc = Open(file);
  PDDocSetInfo(doc, "Title", "x", 1);
  int marker = 0;
  struct Case {
    // The middle case ends one byte before the end of the pointer field. A partly covered field
    // has to count as absent, so the callback receives null and not a pointer made from some of
    // its bytes.
    const char *what;
    size_t size;
    void *seen;
  } cases[] = {
      {"ends before cancelData", PDSaveParamsMinSize, nullptr},
      {"cuts cancelData short", PDSaveParamsMinSize + sizeof(void *) - 1, nullptr},
      {"whole record", sizeof(PDSaveParamsRec), &marker},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PDSaveParamsRec p{};
    p.size = (QSUns32)c.size;
    p.cancelProc = &CancelAndRecord;
    p.cancelData = &marker;
    // The variable's own address serves as a start value that differs from both null and the
    // marker, so a callback that was not called cannot pass for one that received null.
    gCancelDataSeen = &gCancelDataSeen;
    EXPECT_EQ(Raised([&] { PDDocSaveWithParams(doc, &p); }), PDErrSaveCancelled);
    EXPECT_EQ(gCancelDataSeen, c.seen);
  }
  PDDocClose(doc);
}

TEST_F(Save, CreatedDocumentIsTemporaryUntilSavedUnderAName) {
  PDDoc doc = PDDocCreate();
  // Both bits of the mask must be set for a new document, and both must be clear once it has been
  // saved under a name.
  EXPECT_EQ(PDDocGetFlags(doc) & 0x0Au, 0x0Au);
  EXPECT_EQ(PDDocGetNumPages(doc), 0);
  QSFixedRect box = {0, QSIntToFixed(792), QSIntToFixed(612), 0};
  // The returned page is released at once; the document keeps it, as the page count after
  // reopening shows.
  PDPageRelease(PDDocCreatePage(doc, PDBeforeFirstPage, box));
  std::string target = dir.Path("made.pdf");
  Path out(target);
  PDDocSave(doc, PDSaveFull, out.p, nullptr, nullptr, nullptr);
  EXPECT_EQ(PDDocGetFlags(doc) & 0x0Au, 0u);
  EXPECT_TRUE(qstest::QpdfAccepts(target));
  PDDocClose(doc);
  doc = Open(target);
  EXPECT_EQ(PDDocGetNumPages(doc), 1);
  PDDocClose(doc);
}

}  // namespace

namespace {

struct Seen {
  int calls = 0;
  PDSaveFlags flags = 0;
};
Seen gSeen;

// Stands in for the save function in the table, records what it receives and passes it on. It
// calls the function directly and not through the slot, which would lead back here without end.
void QSCALL Watching(PDDoc doc, PDSaveParams params) {
  ++gSeen.calls;
  gSeen.flags = params->flags;
  PDDocSaveWithParams(doc, params);
}

TEST_F(Save, AReplacedSlotReceivesEverySave) {
  HFT table = HFTNew(nullptr, 300);
  HFTReplaceEntry(table, PDDocSaveSEL, (HFTEntry)&PDDocSave, HFTSlotReplaceable);
  // The slot first gets the real function with leave to be replaced, and the next call uses that
  // leave to put the watcher in its place.
  HFTReplaceEntry(table, PDDocSaveWithParamsSEL, (HFTEntry)&PDDocSaveWithParams, HFTSlotReplaceable);
  HFTReplaceEntry(table, PDDocSaveWithParamsSEL, (HFTEntry)&Watching, 0);
  PDModelSetSaveTable(table);
  gSeen = Seen{};
  std::string file = Write("slot.pdf", WithInfo());
  PDDoc doc = Open(file);
  PDDocSetInfo(doc, "Title", "Seen", 4);
  PDDocCallSave(doc, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(gSeen.calls, 1);
  // A direct call of PDDocSave reaches the watcher too, since it goes on through the slot of
  // PDDocSaveWithParams.
  PDDocSave(doc, PDSaveFull, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(gSeen.calls, 2);
  EXPECT_EQ(gSeen.flags, (PDSaveFlags)PDSaveFull);
  PDDocClose(doc);
  // The model must let go of the table before it is destroyed, or the next save would go through
  // freed memory.
  PDModelSetSaveTable(nullptr);
  HFTDestroy(table);
  doc = Open(file);
  // The title in the file shows that the saves passed on by the watcher were really carried out.
  EXPECT_EQ(Title(doc), "Seen");
  PDDocClose(doc);
}

}  // namespace
