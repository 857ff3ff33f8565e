// Allocation failure, one allocation at a time: opening a document, reading
// every object it holds and saving it either succeed or end with the
// out-of-memory code, and leave nothing behind (the sanitizers see leaks and
// bad accesses).
#include <cstdlib>
#include <vector>

#include "model_test_util.h"
#include "pd_page.h"
#include "pd_save.h"
#include "qs_containers.h"
#include "qs_mem.h"
#include "qs_stream.h"
#include "qs_test_memory.h"

using namespace modeltest;

namespace {

// Reads every object reachable from the trailer, stream data included.
struct Reader {
  LymDoc doc;
  bool *seen;
  QSInt32 seenCount;

  void Visit(LymObj o, int depth) {
    if (depth > 64) return;
    if (LymObjIsIndirect(o)) {
      QSInt32 n = LymObjGetNumber(o);
      if (n <= 0 || n >= seenCount || seen[n]) return;
      seen[n] = true;
    }
    switch (LymObjGetType(o)) {
      case LymTypeArray:
        for (QSInt32 i = 0, c = LymArrayGetLength(o); i < c; ++i) Visit(LymArrayGetElem(o, i), depth + 1);
        break;
      case LymTypeDict: LymObjEnum(o, &Each, this); break;
      case LymTypeStream: {
        Visit(LymStreamGetDict(o), depth + 1);
        QSStream s = LymStreamOpenData(o, 2);
        auto close = QSScopeExit([&] { QSStreamClose(s); });
        char buf[256];
        while (QSStreamRead(buf, 1, sizeof buf, s) > 0) {
        }
        break;
      }
      default: break;
    }
  }
  static QSBool QSCALL Each(LymObj, LymObj value, void *cd) {
    static_cast<Reader *>(cd)->Visit(value, 1);
    return 1;
  }
};

class AllocationWalk : public ModelTest {
 protected:
  qstest::TempFolder dir{"qs_model_walk"};

  // Opens, reads everything and saves a copy; gives the code it ended with.
  QSErrorCode OpenReadSave(QSPathName in, QSPathName out) {
    static bool seen[4096];
    PDDoc doc = nullptr;
    QSErrorCode err = QSTry([&] {
      doc = PDDocOpen(in, nullptr, nullptr, 1);
      LymDoc ldoc = PDDocGetLymDoc(doc);
      std::fill(std::begin(seen), std::end(seen), false);
      Reader r{ldoc, seen, (QSInt32)std::size(seen)};
      r.Visit(LymDocGetRoot(ldoc), 0);
      r.Visit(LymDocGetInfo(ldoc), 0);
      PDDocSave(doc, PDSaveFull | PDSaveCopy, out, nullptr, nullptr, nullptr);
    });
    if (doc) {
      QSErrorCode closeErr = QSTry([&] { PDDocClose(doc); });
      if (!err) err = closeErr;
    }
    return err;
  }

  // Fails allocation n for n = 1, 2, ... until the operation no longer
  // reaches it; every run must succeed or report out of memory.
  void Walk(const std::string &file) {
    Path in(file), out(dir.Path("out.pdf"));
    ASSERT_EQ(OpenReadSave(in.p, out.p), 0u);
    QSUns32 failures = 0;
    qstest::WalkAllocationFailures([&](QSUns32 n) {
      QSErrorCode err = OpenReadSave(in.p, out.p);
      if (err) ++failures;
      ASSERT_TRUE(err == 0 || QSErrorIsNoMemory(err) || err == PDErrLowMemory)
          << "allocation " << n << " gave 0x" << std::hex << err;
      ASSERT_EQ(QSExceptionFrameDepth(), 0) << "allocation " << n;
      QSArray open = PDGetModelGlobals()->openDocs;
      ASSERT_EQ(open ? QSArrayCount(open) : 0, 0) << "allocation " << n;
    });
    EXPECT_GT(failures, 0u);
    // After the walk the same work still succeeds.
    EXPECT_EQ(OpenReadSave(in.p, out.p), 0u);
  }
};

PdfFile Sample() {
  PdfFile f;
  f.Add("<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R >>");
  f.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  f.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>");
  f.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [6 0 R 5 0 R] /Rotate 90 >>");
  f.Add("<< /Length 22 >>\nstream\n0 0 m 100 100 l S q Q\nendstream");
  f.Add("<< /Length 23 /Filter /ASCIIHexDecode >>\nstream\n3020302031302031302072>\nendstream");
  f.Add("<< /Type /Outlines /Count 0 /Names [(a) (b) [1 2.5 /N (text)]] >>");
  f.Add("<< /Title (Walk) /Producer (fixture) >>");
  f.trailerExtra = "/Info 8 0 R";
  return f;
}

}  // namespace

TEST_F(AllocationWalk, EveryFailedAllocationGivesOutOfMemoryAndLeavesNothing) {
  struct Case {
    const char *name;
    bool damage;
  } cases[] = {{"whole", false}, {"damaged cross-reference", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = Sample().Build();
    // The cross-reference offset points into the middle of an object: the
    // file opens by repair.
    if (c.damage) bytes.replace(bytes.rfind("startxref\n") + 10, 3, "100");
    Walk(dir.Write(std::string(c.name) + ".pdf", bytes));
  }
}

#ifndef _WIN32
// The same walk over a file written by qpdf (compressed streams).
TEST_F(AllocationWalk, FileWrittenByQpdfGivesOutOfMemoryAndLeavesNothing) {
  QS_REQUIRE_TOOL("qpdf");
  std::string plain = dir.Write("plain.pdf", Sample().Build());
  std::string made = dir.Path("qpdf.pdf");
  std::string cmd = "qpdf --object-streams=disable --compress-streams=y '" + plain + "' '" + made + "'";
  ASSERT_EQ(qstest::RunCommand(cmd), 0);
  Walk(made);
}
#endif

// A standard container that cannot get memory inside an entry point gives
// the out-of-memory code, after the purge procedures ran.
TEST_F(AllocationWalk, ContainerAllocationFailureInEntryPointGivesOutOfMemory) {
  LymDoc ldoc = LymDocNew(0);
  LymObj leaf = LymDictNew(ldoc, 1, 2);
  LymDictPutValue(leaf, QSAtom_Type, LymNameNew(ldoc, 0, QSAtom_Page));
  static int purges = 0;
  purges = 0;
  auto purge = [](QSInt32, void *) -> QSBool {
    ++purges;
    return 0;
  };
  QSMemRegisterPurgeProc(purge, nullptr, 1000);
  // The leaf has its type and no kids: the first allocation of the repair is
  // its walk stack (a std::vector).
  QSPlatMemFailNext(1000);
  QSErrorCode err = QSTry([&] { PDPageTreeRepair(leaf); });
  QSPlatMemFailNext(0);
  QSMemUnregisterPurgeProc(purge, nullptr);
  EXPECT_EQ(err, QSErrNoMemory);
  EXPECT_EQ(QSGetExceptionErrorCode(), QSErrNoMemory);
  EXPECT_GE(purges, 1);
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
  EXPECT_EQ(QSTry([&] { PDPageTreeRepair(leaf); }), 0u);
  LymDocClose(ldoc);
}
