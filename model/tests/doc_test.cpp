/*
 * Opens small PDF files written into a temporary folder and checks what the model's calls report
 * through a document's life: opening, counting references, keeping flags and errors, and closing.
 * Many tests ask two witnesses whether a close or a failed open took full effect: the model's own
 * check of the handle and the file system's answer for the path. Other tests visit thousands of
 * numbered objects while the object layer pages them out, and compare the bytes it charges with a
 * fixed bound. Handles are often used after their last close, because a stale one must be refused
 * and not followed.
 */
#include "model_test_util.h"
#include "pd_page.h"
#include "qs_mem.h"

using namespace modeltest;

namespace {

class Documents : public ModelTest {
 protected:
  TempFolder dir;

  PDDoc Open(const std::string &file, QSBool repair = 0) { return OpenPdf(file, repair); }
  // Gives the code raised by the open, or 0 if it succeeds. The handle is dropped, so an
  // unexpected success leaves the document open for the rest of the test.
  QSErrorCode OpenFails(const std::string &file, QSBool repair = 0) {
    return Raised([&] { Open(file, repair); });
  }
  // Works on a stale handle too: PDDocCheckOpen raises for it, and the raise becomes false here.
  bool IsOpen(PDDoc doc) {
    return Raised([&] { PDDocCheckOpen(doc); }) == 0;
  }
  // Asks by path and needs no document, so it can also show that a failed open left nothing
  // behind.
  bool FileOpen(const std::string &file) {
    Path p(file);
    return QSFileSysIsFileOpen(nullptr, p.p) != 0;
  }
};

TEST_F(Documents, OpeningTheSamePathTwiceGivesOneDocumentWithTwoReferences) {
  std::string file = dir.Write("a.pdf", PdfFile::OnePage().Build());
  PDDoc a = Open(file);
  // The second open finds the document by its path and adds a reference, which is why the count is
  // 2 while the list of open documents holds 1.
  PDDoc b = Open(file);
  EXPECT_EQ(a, b);
  EXPECT_EQ(PDDocGetRefCount(a), 2);
  EXPECT_EQ(PDGetModelGlobals()->openDocs->count, 1);
  // Takes the count from 2 to 1, so the document must still answer. Only the close of b tears it
  // down, and then a is stale as well, being the same handle.
  PDDocClose(a);
  EXPECT_TRUE(IsOpen(a));
  EXPECT_EQ(PDDocGetNumPages(a), 1);
  PDDocClose(b);
  EXPECT_FALSE(IsOpen(a));
  EXPECT_FALSE(FileOpen(file));
  // A stale handle is refused, not freed twice.
  EXPECT_EQ(Raised([&] { PDDocRelease(a); }), PDErrNotOpen);
}

// One page tree and its outcome. An error of 0 means the document opens, and only then is count
// compared.
struct TreeCase {
  const char *what;
  std::string pages;
  QSErrorCode error;
  QSInt32 count;
};

TEST_F(Documents, PageTreeSizeDecidesWhetherTheDocumentOpens) {
  // A positive /Count is taken as written: 32000 is reported although the tree has one kid. A
  // /Count of 0 with kids makes the model count leaves instead, and the same page listed twice
  // counts as 2.
  const TreeCase cases[] = {
      {"empty tree", "<< /Type /Pages /Kids [] /Count 0 >>", PDErrNoPages, 0},
      {"count missing, no kids", "<< /Type /Pages /Kids [] >>", PDErrNoPages, 0},
      {"negative count", "<< /Type /Pages /Kids [3 0 R] /Count -4 >>", PDErrNoPages, 0},
      {"over the limit", "<< /Type /Pages /Kids [3 0 R] /Count 32001 >>", PDErrTooManyPages, 0},
      {"at the limit", "<< /Type /Pages /Kids [3 0 R] /Count 32000 >>", 0, 32000},
      {"count zero, leaves counted", "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 0 >>", 0, 2},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PdfFile f;
    f.Add("<< /Type /Catalog /Pages 2 0 R >>");
    f.Add(c.pages);
    f.Add("<< /Type /Page /Parent 2 0 R >>");
    // A new name for each row, t0.pdf, t1.pdf and so on, keeps the rows apart, since opening a
    // path that is already open would return the earlier document.
    std::string file = dir.Write("t" + std::to_string(n++) + ".pdf", f.Build());
    PDDoc doc = nullptr;
    EXPECT_EQ(Raised([&] { doc = Open(file); }), c.error);
    // When the open raises, the assignment never happens and doc is still null, so there is
    // nothing to close.
    if (doc) {
      EXPECT_EQ(PDDocGetNumPages(doc), c.count);
      PDDocClose(doc);
    }
    // Checked for both outcomes: a refused document must have closed its file, just as PDDocClose
    // does for an accepted one.
    EXPECT_FALSE(FileOpen(file));
    EXPECT_EQ(PDGetModelGlobals()->openDocs->count, 0);
  }
}

TEST_F(Documents, BadCatalogAndEncryptionFailWithoutLeavingTheFileOpen) {
  PdfFile noDict;
  noDict.Add("[1 2 3]");
  std::string a = dir.Write("a.pdf", noDict.Build());
  EXPECT_EQ(OpenFails(a), PDErrBadCatalog);
  EXPECT_FALSE(FileOpen(a));

  // The encryption dictionary goes in as one more object, and the number returned by Add is what
  // the trailer must refer to. No handler has the name in /Filter, so the open fails after the
  // file has already been read.
  PdfFile enc = PdfFile::OnePage();
  int e = enc.Add("<< /Filter /NoSuchHandler /V 1 /R 2 /O (x) /U (y) /P -4 >>");
  enc.trailerExtra = "/Encrypt " + std::to_string(e) + " 0 R";
  std::string b = dir.Write("b.pdf", enc.Build());
  EXPECT_EQ(OpenFails(b), PDErrNoCryptHandler);
  EXPECT_FALSE(FileOpen(b));
  EXPECT_EQ(PDGetModelGlobals()->openDocs->count, 0);
}

TEST_F(Documents, DamagedFileOpensRepairedAndMarkedChangedOnlyWhenAllowed) {
  std::string bytes = PdfFile::OnePage().Build();
  size_t at = bytes.rfind("startxref\n");
  // Everything before the last startxref stays intact and only the offset is replaced, so the
  // objects can still be found by a repair.
  bytes = bytes.substr(0, at) + "startxref\n99999\n%%EOF\n";
  std::string file = dir.Write("d.pdf", bytes);

  EXPECT_EQ(OpenFails(file, 0), PDErrDamaged);
  EXPECT_FALSE(FileOpen(file));

  PDDoc doc = Open(file, 1);
  PDDocFlags flags = PDDocGetFlags(doc);
  // The mask limits the comparison to these three bits; other flags may be set without failing the
  // test.
  EXPECT_EQ(flags & (PDDocWasRepaired | PDDocNeedsSave | PDDocIsModified),
            (PDDocFlags)(PDDocWasRepaired | PDDocNeedsSave | PDDocIsModified));
  EXPECT_EQ(PDDocGetNumPages(doc), 1);
  PDDocClose(doc);
}

struct VersionCase {
  const char *version;
  PDDocFlags flags;
  PDPerms perms;
};

TEST_F(Documents, VersionSetsFlagsAndNewMajorVersionsLoseEditingRights) {
  // Version 1.2 is the one that sets no flag. A higher minor or major number sets its own flag,
  // but only the major one costs rights: 0x7FFF without 0x68 leaves 0x7F97.
  const VersionCase cases[] = {
      {"1.1", PDDocOldVersion, 0x7FFF},
      {"1.2", 0, 0x7FFF},
      {"1.3", PDDocNewMinorVersion, 0x7FFF},
      {"2.0", PDDocNewMajorVersion, 0x7FFF & ~0x68u},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version);
    PdfFile f = PdfFile::OnePage();
    f.version = c.version;
    PDDoc doc = Open(dir.Write(std::string("v") + c.version + ".pdf", f.Build()));
    EXPECT_EQ(PDDocGetFlags(doc), c.flags);
    EXPECT_EQ(PDDocGetPermissions(doc), c.perms);
    // The expected code follows from the row's own perms: with the edit bit the check passes
    // silently, without it the check raises.
    EXPECT_EQ(Raised([&] { PDDocCheckPermission(doc, PDPermEdit); }), (c.perms & PDPermEdit) ? 0 : PDErrNoPermission);
    PDDocClose(doc);
  }
}

TEST_F(Documents, FlagsStoreOnlyTheirBitsAndFollowTheObjectLayersChanges) {
  PdfFile f = PdfFile::OnePage();
  // Version 1.2 sets no flags at opening, as the version table shows, so the values below come
  // from the two calls alone.
  f.version = "1.2";
  PDDoc doc = Open(dir.Write("f.pdf", f.Build()));
  PDDocSetFlags(doc, 0xFFFFFFFFu);
  // Of 32 bits asked for, only those in 0x30F are stored. Clearing all of them still leaves 0x002,
  // so that bit cannot be cleared this way.
  EXPECT_EQ(PDDocGetFlags(doc), 0x30Fu);
  PDDocClearFlags(doc, 0xFFFFFFFFu);
  EXPECT_EQ(PDDocGetFlags(doc), 0x002u);
  EXPECT_FALSE(LymDocIsDirty(PDDocGetLymDoc(doc)));
  PDDocClose(doc);
}

TEST_F(Documents, OnlyTheModelsOwnTemporaryFileIsRemovedAtClose) {
  std::string user = dir.Write("user.pdf", PdfFile::OnePage().Build());
  PDDoc doc = Open(user);
  // The delete flag alone is not enough: without the temporary mark, the user's file must survive
  // the close.
  PDDocSetFlags(doc, PDDocDeleteOnClose);
  PDDocClose(doc);
  EXPECT_TRUE(std::filesystem::exists(user));

  std::string temp = dir.Write("temp.pdf", PdfFile::OnePage().Build());
  doc = Open(temp);
  PDDocSetFileIsTemporary(doc, 1);
  PDDocSetFlags(doc, PDDocDeleteOnClose);
  PDDocClose(doc);
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST_F(Documents, DocumentOverTheCallersFileLeavesItOpen) {
  std::string name = dir.Write("c.pdf", PdfFile::OnePage().Build());
  Path p(name);
  QSFile file = nullptr;
  ASSERT_EQ(QSFileSysOpenFile(nullptr, p.p, QSFileModeRead, &file), 0u);
  // The caller keeps ownership of the file. Opening through the same file or through its path then
  // gives the same document, so three opens need three closes.
  PDDoc doc = PDDocOpenFromFile(file, nullptr, 0);
  EXPECT_EQ(PDDocGetFile(doc), file);
  EXPECT_EQ(PDDocOpenFromFile(file, nullptr, 0), doc);
  EXPECT_EQ(PDDocOpen(p.p, nullptr, nullptr, 0), doc);
  EXPECT_EQ(PDDocGetRefCount(doc), 3);
  char buf[64];
  EXPECT_EQ(PDDocGetFileName(doc, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "c.pdf");
  // A buffer of 3 holds two characters and the terminator, and the result is the number copied,
  // not the full length of 5.
  EXPECT_EQ(PDDocGetFileName(doc, buf, 3), 2);
  EXPECT_STREQ(buf, "c.");
  for (int i = 0; i < 3; ++i) PDDocClose(doc);
  // Even the last close leaves the caller's file open and usable, so the test has to close it
  // itself.
  EXPECT_TRUE(QSFileSysIsFileOpen(nullptr, p.p));
  EXPECT_GT(QSFileGetEOF(file), 0);
  QSFileClose(file);
}

TEST_F(Documents, IdentifierIsCopiedWithinTheBufferAndBadArgumentsRaise) {
  PdfFile f = PdfFile::OnePage();
  f.trailerExtra = "/ID [<0102030405> <AABB>]";
  PDDoc doc = Open(dir.Write("id.pdf", f.Build()));
  unsigned char buf[8] = {0};
  EXPECT_EQ(PDDocGetID(doc, 0, nullptr, 0), 5);
  // The result is the full length, 2, although only one byte fits. A caller must compare it with
  // the buffer size to notice the cut; buf[1] keeps its old 0.
  EXPECT_EQ(PDDocGetID(doc, 1, buf, 1), 2);
  EXPECT_EQ(buf[0], 0xAA);
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(PDDocGetID(doc, 2, buf, 8), 0);
  // A buffer with size 0 raises, while a null buffer with size 0 is the way to ask for the length.
  EXPECT_EQ(Raised([&] { PDDocGetID(doc, 1, buf, 0); }), PDErrNotOpen);
  EXPECT_EQ(Raised([&] { PDDocGetID(doc, -1, nullptr, 0); }), PDErrNotOpen);
  PDDocClose(doc);
}

TEST_F(Documents, ErrorRecordsKeepTheFirstThree) {
  PDDoc doc = Open(dir.Write("e.pdf", PdfFile::OnePage().Build()));
  EXPECT_EQ(PDDocRecordError(doc, 0x100, "first"), 0);
  EXPECT_EQ(PDDocRecordError(doc, 0x200, nullptr), 1);
  EXPECT_EQ(PDDocRecordError(doc, 0x300, "third text"), 2);
  // The fourth record is dropped and the result is 0, the same value the first record got as its
  // index. Only the count tells the two apart.
  EXPECT_EQ(PDDocRecordError(doc, 0x400, "fourth"), 0);
  EXPECT_EQ(PDDocGetErrorCount(doc), 3);
  char buf[6];
  QSErrorCode code = 0;
  // Six bytes hold "third" and the terminator, so "third text" is cut and 5 is returned.
  EXPECT_EQ(PDDocGetError(doc, 2, &code, buf, sizeof buf), 5);
  EXPECT_EQ(code, 0x300u);
  EXPECT_STREQ(buf, "third");
  EXPECT_EQ(PDDocGetError(doc, 1, &code, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(Raised([&] { PDDocGetError(doc, 3, &code, buf, sizeof buf); }), PDErrNotOpen);
  PDDocClearErrors(doc);
  EXPECT_EQ(PDDocGetErrorCount(doc), 0);
  PDDocClose(doc);
}

TEST_F(Documents, InternalReferencesNeverTearDown) {
  PDDoc doc = Open(dir.Write("r.pdf", PdfFile::OnePage().Build()));
  PDDocAddRef(doc);
  PDDocDropRef(doc);
  // The open and PDDocAddRef allow two drops, and the document stays open after both. A third drop
  // raises, and only PDDocRelease closes the document.
  PDDocDropRef(doc);
  EXPECT_TRUE(IsOpen(doc));
  EXPECT_EQ(Raised([&] { PDDocDropRef(doc); }), PDErrRefUnderflow);
  PDDocRelease(doc);
  EXPECT_FALSE(IsOpen(doc));
}

TEST_F(Documents, ReleasingThePageThatHeldTheLastReferenceClosesTheDocument) {
  std::string file = dir.Write("p.pdf", PdfFile::OnePage().Build());
  PDDoc doc = Open(file);
  // An acquired page keeps its document alive, so the release below gives back the open's
  // reference without closing anything.
  PDPage page = PDDocAcquirePage(doc, 0);
  PDDocRelease(doc);
  EXPECT_TRUE(IsOpen(doc));
  EXPECT_TRUE(FileOpen(file));
  PDPageRelease(page);
  EXPECT_FALSE(IsOpen(doc));
  EXPECT_FALSE(FileOpen(file));
  EXPECT_EQ(PDGetModelGlobals()->openDocs->count, 0);
}

TEST_F(Documents, ShutdownClosesEveryOpenDocumentAndItsFile) {
  std::string a = dir.Write("a.pdf", PdfFile::OnePage().Build());
  std::string b = dir.Write("b.pdf", PdfFile::OnePage().Build());
  Open(a);
  // This document holds two references and the other one, yet shutdown must close both files
  // whatever their counts.
  PDDocAcquire(Open(b));
  PDShutdown();
  EXPECT_FALSE(FileOpen(a));
  EXPECT_FALSE(FileOpen(b));
  // Leaves the model started again, as it was when the test body began.
  PDStartup();
}

TEST_F(Documents, EnumerationStopsWhenTheProcedureSaysSo) {
  PDDoc a = Open(dir.Write("a.pdf", PdfFile::OnePage().Build()));
  PDDoc b = Open(dir.Write("b.pdf", PdfFile::OnePage().Build()));
  std::vector<PDDoc> seen;
  PDEnumDocs(
      [](PDDoc d, void *data) -> QSBool {
        static_cast<std::vector<PDDoc> *>(data)->push_back(d);
        // Returning 0 ends the walk after the first document, so seen holds a but not b.
        return 0;
      },
      &seen);
  EXPECT_EQ(seen, std::vector<PDDoc>{a});
  EXPECT_NE(PDDocGetSerialNumber(a), PDDocGetSerialNumber(b));
  PDDocClose(a);
  PDDocClose(b);
}

}  // namespace

namespace {

class DocumentPaging : public ModelTest {
 protected:
  TempFolder dir;
  // Indirect object `number` of the document: same slot as its catalog.
  static LymObj Ref(PDDoc doc, int number) {
    LymObj o;
    o.head = LymObjMakeHead(LymTypeUnknown, 1, 0);
    // The top byte is copied from the catalog's id, and the indirect bit and the object number are
    // put below it. The number must be small enough not to reach into those bits.
    o.id = (PDDocGetCatalog(doc).id & 0xFF000000u) | LymObjIdIndirect | (QSUns32)number;
    return o;
  }
};

TEST_F(DocumentPaging, ObjectsBeyondTheBudgetGoToTheScratchFileWhichGoesWithTheDocument) {
  PdfFile f;
  const int extra = 4000;
  std::string kids;
  f.Add("<< /Type /Catalog /Pages 2 0 R >>");
  f.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Add("<< /Type /Page /Parent 2 0 R >>");
  // Objects 1 to 3 are taken, so the object made for i has number i + 4, which the loops below
  // rely on.
  for (int i = 0; i < extra; ++i)
    f.Add("<< /V " + std::to_string(i) + " /A [1 2 (" + std::string(40, (char)('a' + i % 26)) + ")] >>");
  Path p(dir.Write("big.pdf", f.Build()));
  PDDoc doc = PDDocOpen(p.p, nullptr, nullptr, 0);
  LymDoc lym = PDDocGetLymDoc(doc);
  QSFile scratch = LymDocGetScratchFile(lym);
  ASSERT_NE(scratch, nullptr);
  QSPathName sp = QSFileGetPath(scratch);
  // The name is copied now because the path is released on the next line and the scratch file
  // itself is gone after the close.
  std::string scratchName = static_cast<const char *>(sp);
  QSFileSysReleasePath(nullptr, sp);
  EXPECT_TRUE(std::filesystem::exists(scratchName));

  QSAtom v = QSAtom_V;
  QSUns32 highest = 0;
  for (int i = 0; i < extra; ++i) {
    LymObj ref = Ref(doc, i + 4);
    ASSERT_EQ(LymIntegerGetValue(LymDictGetValue(ref, v)), i);
    LymObj arr = LymDictGetValue(ref, QSAtom_A);
    // The value -i is nowhere in the PDF file, so a changed object that is paged out cannot be
    // recovered by reading that file again.
    LymArrayPutElem(arr, 0, LymIntegerNew(lym, 0, -i));
    highest = std::max(highest, LymDocGetChargedBytes(lym));
  }
  // Budget 200,000: the high mark is 250,000.
  EXPECT_LT(highest, 252000u);
  // A second pass, after all objects have been changed, brings back every 17th one and expects its
  // new value.
  for (int i = 0; i < extra; i += 17) {
    LymObj ref = Ref(doc, i + 4);
    ASSERT_EQ(LymIntegerGetValue(LymArrayGetElem(LymDictGetValue(ref, QSAtom_A), 0)), -i);
  }
  // The changes went through the object layer only, yet they must show in the document's flags.
  EXPECT_TRUE(PDDocGetFlags(doc) & PDDocNeedsSave);
  PDDocClose(doc);
  EXPECT_FALSE(std::filesystem::exists(scratchName));
}

}  // namespace

namespace {

TEST_F(DocumentPaging, LargeDamagedFileRebuildsUnderTheBudget) {
  PdfFile f;
  f.Add("<< /Type /Catalog /Pages 2 0 R >>");
  f.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Add("<< /Type /Page /Parent 2 0 R >>");
  for (int i = 0; i < 3000; ++i) f.Add("<< /V " + std::to_string(i) + " /A [(" + std::string(60, 'x') + ")] >>");
  std::string bytes = f.Build();
  // Offset 12 does not lead to the cross-reference table, so the open, called with repair allowed,
  // has to rebuild it from the objects.
  bytes = bytes.substr(0, bytes.rfind("startxref")) + "startxref\n12\n%%EOF\n";
  Path p(dir.Write("damaged.pdf", bytes));
  PDDoc doc = PDDocOpen(p.p, nullptr, nullptr, 1);
  EXPECT_TRUE(PDDocGetFlags(doc) & PDDocWasRepaired);
  for (int i = 0; i < 3000; i += 3) ASSERT_EQ(LymIntegerGetValue(LymDictGetValue(Ref(doc, i + 4), QSAtom_V)), i);
  EXPECT_LT(LymDocGetChargedBytes(PDDocGetLymDoc(doc)), 252000u);
  PDDocClose(doc);
}

}  // namespace

namespace {

TEST_F(DocumentPaging, EveryStreamOfALargeFileDecodesWhilePagingAtTheDefaultBudget) {
  QS_REQUIRE_TOOL("python3");
  std::string path = dir.Write("big-streams.pdf", "");
  std::string script = std::string(QS_SOURCE_DIR) + "/objects/tests/fixtures/make_pdfs.py";
  ASSERT_EQ(
      qstest::RunCommand("python3 " + qstest::ShellQuote(script) + " --big " + qstest::ShellQuote(path) + " 1000"), 0);
  Path p(path);
  PDDoc doc = PDDocOpen(p.p, nullptr, nullptr, 0);
  LymDoc lym = PDDocGetLymDoc(doc);
  int streams = 0;
  // The whole walk runs inside QSTry, so an error raised by any object arrives as a code and the
  // document is still closed.
  QSErrorCode err = QSTry([&] {
    // Starts at 1 because object 0 of a PDF file is never in use.
    for (QSInt32 n = 1; n < LymDocGetObjCount(lym); ++n) {
      LymObj ref = Ref(doc, n);
      if (LymObjGetType(ref) != LymTypeStream) continue;
      QSStream s = LymStreamOpenData(ref, 2);
      char buf[4096];
      size_t total = 0;
      // Reading ends at 0 or a negative result, which does not tell the end from a failure; the
      // stream's error field is checked for that.
      for (QSInt32 got; (got = QSStreamRead(buf, 1, sizeof buf, s)) > 0;) total += (size_t)got;
      EXPECT_FALSE(s->error) << n;
      QSStreamClose(s);
      EXPECT_GT(total, 0u) << n;
      ++streams;
    }
  });
  EXPECT_EQ(err, 0u);
  // Guards against a walk that passes by skipping: the 1000 given to the script must show up as
  // 2000 streams.
  EXPECT_EQ(streams, 2000);
  PDDocClose(doc);
}

}  // namespace
