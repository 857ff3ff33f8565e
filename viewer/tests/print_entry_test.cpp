// The print entry: record sizes (too short raises, longer is read only as
// far as the record goes, missing bytes are zero), the checks of each kind
// of request, the print permission, and PostScript written to a file only
// when the host agrees.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "doc_commands_fixture.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_test_tools.h"

namespace {

using doccmd::AlertTexts;
using doccmd::DocCommandsTest;
using doccmd::PagesFile;

struct Seen {
  int calls = 0;
  QVDocPrintParams params{};
};
// Writes nothing to the stream. The record is copied by value, so it can be looked at after the
// call that owned it is over.
void QSCALL CaptureWriter(PDDoc, const QVDocPrintParams *params, const QVPSHooks *, QSStream, void *data) {
  auto *seen = static_cast<Seen *>(data);
  seen->calls++;
  seen->params = *params;
}

int gConfirms;
QSBool gAllow;
// The answer comes from gAllow and each question is counted in gConfirms. SetUp resets both, so a
// test starts with a host that agrees.
QSBool QSCALL Confirm(QVDoc, QSFileSys, QSPathName, void *) {
  gConfirms++;
  return gAllow;
}

// Gives each test an open two-page document whose pages differ in size, and a print call that
// hands back the raised error as a value.
class PrintEntry : public DocCommandsTest {
 protected:
  QVDoc doc = nullptr;
  void SetUp() override {
    DocCommandsTest::SetUp();
    doc = Open(folder.Write("print.pdf", PagesFile({{612, 792}, {300, 400}})));
    ASSERT_NE(doc, nullptr);
    gConfirms = 0;
    gAllow = 1;
  }
  // Held by the fixture rather than the test body, so TearDown releases it even when an ASSERT
  // leaves the test early. It stays null in tests that need no path.
  QSPathName path = nullptr;
  void TearDown() override {
    if (path) QSFileSysReleasePath(nullptr, path);
    DocCommandsTest::TearDown();
  }
  // Returns 0 when nothing was raised, otherwise the code that QSTry caught.
  QSErrorCode Print(QVDocPrintParams *params) {
    return QSTry([&] { QVDocPrintPagesWithParams(doc, params); });
  }
};

// Both limits are inclusive: the minimum and maximum sizes pass, one byte less or more raises. A
// file request is used because it is the kind that ends in the installed writer, which shows the
// record as the entry read it.
TEST_F(PrintEntry, ARecordTooShortRaisesAndALongerOneIsReadOnlyAsFarAsTheRecordGoes) {
  Seen seen;
  QVAppSetPSFileWriter(CaptureWriter, &seen);
  QVAppSetPrintFileConfirmProc(Confirm, nullptr);
  path = QSPathFromCString(folder.Path("out.ps").c_str());
  // A buffer larger than any record, the bytes past the fields set to 0xFF.
  alignas(QVDocPrintParams) unsigned char buffer[300];
  struct Case {
    QSUns32 size;
    QSErrorCode error;
    QSUns32 flags;  // what the writer saw of the last field
  };
  // clang-format off
  const Case cases[] = {
      {0, QSErrBadParm, 0},
      {(QSUns32)QVDocPrintParamsMinSize - 1, QSErrBadParm, 0},   // 67 bytes on 32-bit Windows
      {(QSUns32)QVDocPrintParamsMinSize, 0, 0},                  // the flags missing: zero
      {(QSUns32)sizeof(QVDocPrintParams), 0, 1},
      {200, 0, 1},                                               // read as 72 bytes
      {QVDocPrintParamsMaxSize, 0, 1},
      {QVDocPrintParamsMaxSize + 1, QSErrBadParm, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    // Filled again for each case, so bytes past the fields are never zero by luck. If the entry
    // read beyond its own record, or took missing fields from the buffer, the values would show
    // it.
    std::memset(buffer, 0xFF, sizeof buffer);
    QVDocPrintParams p{};
    p.size = c.size;
    p.firstPage = 0;
    p.lastPage = 1;
    p.emitToFile = 1;
    p.filePath = path;
    p.fileSysName = QSFileSysGetName(QSGetDefaultFileSys());
    p.flags = 1;
    // The whole record is copied whatever size it claims. At the minimum size the 1 in flags is
    // therefore present in the buffer, and the writer seeing 0 proves that the claimed size was
    // obeyed.
    std::memcpy(buffer, &p, sizeof p);
    // Assigned in place, since the writer holds the address of this object.
    seen = Seen{};
    EXPECT_EQ(Print(reinterpret_cast<QVDocPrintParams *>(buffer)), c.error);
    EXPECT_EQ(seen.calls, c.error ? 0 : 1);
    if (!c.error) {
      EXPECT_EQ(seen.params.flags, c.flags);
      // This field lies within the minimum record, so each accepted size must deliver it.
      EXPECT_EQ(seen.params.lastPage, 1);
    }
  }
  // A null record.
  EXPECT_EQ(Print(nullptr), QSErrBadParm);
}

TEST_F(PrintEntry, EachKindOfRequestIsChecked) {
  Seen seen;
  QVAppSetPSFileWriter(CaptureWriter, &seen);
  QVAppSetPrintFileConfirmProc(Confirm, nullptr);
  path = QSPathFromCString(folder.Path("out.ps").c_str());
  const QSAtom defaultFs = QSFileSysGetName(QSGetDefaultFileSys());
  // The fill functions are plain pointers, so their lambdas cannot capture; the path and the file
  // system name are passed in instead. Each starts from a zeroed record of full size, which leaves
  // the fields it sets as the only cause of the result.
  struct Case {
    const char *what;
    void (*fill)(QVDocPrintParams &, QSPathName, QSAtom);
    QSErrorCode error;
  };
  // clang-format off
  const Case cases[] = {
      {"nothing asked", [](QVDocPrintParams &, QSPathName, QSAtom) {}, QSErrBadParm},
      {"interactive", [](QVDocPrintParams &p, QSPathName, QSAtom) { p.interactive = 1; }, 0},
      {"picture upside down", [](QVDocPrintParams &p, QSPathName, QSAtom) {
         // Element 1 is 10 and element 3 is 5, the wrong way round, so the rectangle is refused.
         // The next case leaves element 1 at 0 and passes.
         p.emitPicture = 1; p.pictureRect[1] = 10; p.pictureRect[3] = 5; }, QSErrBadParm},
      {"picture", [](QVDocPrintParams &p, QSPathName, QSAtom) {
         p.emitPicture = 1; p.pictureRect[2] = 10; p.pictureRect[3] = 5; }, 0},
      {"file without a path", [](QVDocPrintParams &p, QSPathName, QSAtom) { p.emitToFile = 1; }, QSErrBadParm},
      {"file", [](QVDocPrintParams &p, QSPathName path, QSAtom fs) {
         p.emitToFile = 1; p.filePath = path; p.fileSysName = fs; }, 0},
      {"file on an unknown file system", [](QVDocPrintParams &p, QSPathName path, QSAtom) {
         p.emitToFile = 1; p.filePath = path; p.fileSysName = QSAtomFromString("nowhere"); }, QSErrBadParm},
      {"printer", [](QVDocPrintParams &p, QSPathName, QSAtom) { p.emitToPrinter = 1; }, 0},
      {"printer to a file elsewhere", [](QVDocPrintParams &p, QSPathName path, QSAtom) {
         p.emitToPrinter = 1; p.filePath = path; p.fileSysName = QSAtomFromString("nowhere"); }, QSErrBadParm},
      {"printer to a file", [](QVDocPrintParams &p, QSPathName path, QSAtom fs) {
         p.emitToPrinter = 1; p.filePath = path; p.fileSysName = fs; }, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QVDocPrintParams p{};
    p.size = sizeof p;
    c.fill(p, path, defaultFs);
    EXPECT_EQ(Print(&p), c.error);
  }
}

// Writes a small program, or raises after writing part of it.
QSErrorCode gWriterError;
// The bytes go out before the raise, so a failing run has already put text into the stream.
void QSCALL FakeWriter(PDDoc, const QVDocPrintParams *, const QVPSHooks *, QSStream out, void *) {
  const char text[] = "%!PS\nshowpage\n";
  // The length leaves out the terminating null: 14 of the 15 bytes in the array.
  QSStreamWrite(text, 1, (QSInt32)(sizeof text - 1), out);
  if (gWriterError) QSRaise(gWriterError);
}

// The steps build on each other: the refusals come first, while the file does not exist yet, and
// the first one needs no confirm proc to be installed.
TEST_F(PrintEntry, PostScriptGoesToAFileOnlyWhenTheHostAgrees) {
  QVAppSetPSFileWriter(FakeWriter, nullptr);
  gWriterError = 0;
  const std::string file = folder.Path("doc.ps");
  path = QSPathFromCString(file.c_str());
  QVDocPrintParams p{};
  p.size = sizeof p;
  p.firstPage = 0;
  p.lastPage = 1;
  p.psLevel = 2;
  p.emitToFile = 1;
  p.filePath = path;
  p.fileSysName = QSFileSysGetName(QSGetDefaultFileSys());

  // Nobody to ask: refused, nothing written.
  EXPECT_EQ(Print(&p), PDErrCancelled);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Refused by the host.
  QVAppSetPrintFileConfirmProc(Confirm, nullptr);
  gAllow = 0;
  EXPECT_EQ(Print(&p), PDErrCancelled);
  // One question only, as the first request had nobody to ask.
  EXPECT_EQ(gConfirms, 1);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Allowed: the writer's bytes in the file.
  gAllow = 1;
  ASSERT_EQ(Print(&p), 0);
  EXPECT_EQ(qstest::ReadWholeFile(file), "%!PS\nshowpage\n");
  // The writer's error reaches the caller after the file was closed.
  gWriterError = QSErrNoMemory;
  EXPECT_EQ(Print(&p), QSErrNoMemory);
  // A single copy of the text also shows that the second print did not append to the first.
  EXPECT_EQ(qstest::ReadWholeFile(file), "%!PS\nshowpage\n");
  // Without a writer nothing is written.
  QVAppSetPSFileWriter(nullptr, nullptr);
  // Removed so that the check below can tell whether a print without a writer creates the file.
  std::filesystem::remove(file);
  EXPECT_EQ(Print(&p), QSErrFailed);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PrintEntry, WithoutThePrintPermissionNothingIsPrintedAndTheErrorIsReported) {
  QS_REQUIRE_TOOL("qpdf");
  const std::string plain = folder.Path("print.pdf");
  const std::string locked = folder.Path("locked.pdf");
  // An empty user password lets the file open without asking, and print=n withholds the permission
  // from whoever opens it that way. The source is the file SetUp wrote.
  ASSERT_EQ(qstest::RunCommand("qpdf --allow-weak-crypto --object-streams=disable --encrypt '' owner 40 --print=n -- " +
                               qstest::ShellQuote(plain) + " " + qstest::ShellQuote(locked)),
            0);
  QVDoc lockedDoc = Open(locked);
  ASSERT_NE(lockedDoc, nullptr);
  Seen seen;
  QVAppSetPSFileWriter(CaptureWriter, &seen);
  QVAppSetPrintFileConfirmProc(Confirm, nullptr);
  // Emptied so that the count below covers this one print call.
  AlertTexts().clear();
  // Even a bad record is not looked at.
  EXPECT_EQ(QSTry([&] { QVDocPrintPagesWithParams(lockedDoc, nullptr); }), 0);
  // The refusal is an alert and not a raise: the call gives 0, where a null record on the unlocked
  // document gives QSErrBadParm. The permission is thus checked before the record.
  EXPECT_EQ(AlertTexts().size(), 1u);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(gConfirms, 0);
}

}  // namespace

namespace {

struct PrinterSeen {
  int calls = 0;
  QVDocPrintParams params{};
};
// Receives the viewer's document, unlike the file writer, which is given a PDDoc.
QSInt32 QSCALL CapturePrinter(QVDoc, QVDocPrintParams *params, void *data) {
  auto *seen = static_cast<PrinterSeen *>(data);
  seen->calls++;
  seen->params = *params;
  return 1;
}

// The first call passes loose arguments, from which the entry makes a record with emitToPrinter
// set; the second passes a record of its own. Both must arrive at the same proc.
TEST_F(PrintEntry, PrinterAndPictureRequestsGoToThePrintingLayer) {
  PrinterSeen seen;
  QVAppSetPrintDocProc(CapturePrinter, &seen);
  QVDocPrintPages(doc, -1, 0, 2, 1, 1);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.params.firstPage, -1);
  EXPECT_EQ(seen.params.emitToPrinter, 1);
  EXPECT_EQ(seen.params.shrinkToFit, 1);
  QVDocPrintParams p{};
  p.size = sizeof p;
  p.emitPicture = 1;
  p.pictureRect[2] = 20;
  p.pictureRect[3] = 10;
  EXPECT_EQ(Print(&p), 0);
  ASSERT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.params.emitPicture, 1);
  // A file request is written here, not handed on.
  p = QVDocPrintParams{};
  // The reset cleared the size too. Left at 0 it would raise the same QSErrBadParm, and the
  // missing path would not be what is tested.
  p.size = sizeof p;
  p.emitToFile = 1;
  EXPECT_EQ(Print(&p), QSErrBadParm);
  EXPECT_EQ(seen.calls, 2);
  // The proc holds the address of a local variable, so it is withdrawn before the test returns.
  QVAppSetPrintDocProc(nullptr, nullptr);
}

}  // namespace
