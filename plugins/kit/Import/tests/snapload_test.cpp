// The image import in the real host (the viewer on the recording
// platform), natively through the stand-in drivers' code linked in, under
// Windows through the toolkit's libraries and the drivers in the PIXTRAN
// folder. The images are made by ImageMagick from a real picture at build
// time (make_images.sh); the imported pages are judged by img2pdf's PDF of
// the same pictures afterwards (check_imported.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <map>
#include <string>
#include <vector>

#include "pd_catalog.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "qs_filesys.h"
#include "qs_plugin_host.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "qv_app.h"
#include "doc_priv.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_security.h"
#include "snapload.h"
#include "toolkit_test_util.h"
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The build gives Unix paths; under Wine drive Z: is the Unix root, so /a/b.tif becomes
// Z:\a\b.tif.
std::string Native(const char *path) {
#ifdef _WIN32
  std::string p = std::string("Z:") + path;
  for (char &c : p)
    if (c == '/') c = '\\';
  return p;
#else
  return path;
#endif
}
const std::string kImages = Native(SNAPLOAD_IMAGES);
const std::string kConverted = Native(SNAPLOAD_CONVERTED);
const char kSep =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif
std::string Image(const std::string &name) { return kImages + kSep + name; }
// Opening for reading is the check, so a file that is there but unreadable counts as missing.
bool Have(const std::string &path) { return std::ifstream(path).good(); }

// The English block as the resource file holds it.
const char *const kStrings[] = {"ENU",
                                "The selected file is currently use.",
                                "The target PDF file is currently use.",
                                "Insufficient permissions to read %s.",
                                "Insufficient permissions writing PDF file.",
                                "Problem while reading file.",
                                "Problem while writing PDF file.",
                                "File not found.",
                                "Insufficient memory to perform conversion.",
                                "Insufficient disk space.",
                                "Conversion initialization failed.",
                                "Unknown error writing PDF file.",
                                "Unknown error reading %s.",
                                "Input file %s is of an unknown or unsupported type.",
                                "Input file %s is corrupt.",
                                "Input file %s uses an unknown compression method.",
                                "Unknown error selecting files.",
                                "Too many files selected, please select no more than 50 files.",
                                "Unknown error during conversion (14).",
                                "Your permissions for this document do not allow importing.",
                                "The plug-in or some of its components seem to be corrupt. Please re-install.",
                                "Unknown conversion error.",
                                "Import image",
                                "Untitled.pdf",
                                "OK",
                                "All Formats\r*.gif;*.dcx;*.pcx;*.tif;*.bmp\rBMP (*.bmp)\r*.bmp\r",
                                "Your registry is corrupt. Please see your Windows documentation for more information.",
                                "Quillon Import &Image...",
                                "&Image..."};

// The id is the index into kStrings, so entries must not be moved: 7 is "File not found." and 18
// is "Unknown error during conversion (14)." Other ids answer false, and text longer than the
// buffer is cut but still terminated.
bool LoadString(void *, QSInt32 id, char *buffer, QSInt32 size) {
  if (id < 0 || id >= QSInt32(sizeof kStrings / sizeof *kStrings)) return false;
  std::snprintf(buffer, size_t(size), "%s", kStrings[id]);
  return true;
}

// What the dialogs answer and what the run did.
std::string gSelection;
QSInt32 gChoice = 1001;
int gEscAfter = -1;  // Esc is down from this query on
// Paths in the order their deletion was asked for, entered before the file goes and whether or not
// that succeeds.
std::vector<std::string> gDeleted;
// Read only in native builds; under Windows a real open handle does the locking.
bool gLockedOutput = false;

std::string Choose(const char *, const char *, const char *, QSInt32 *index, QSUns32 *error) {
  *index = 1;
  *error = 0;
  // With error 0 an empty gSelection looks like a cancelled dialog.
  return gSelection;
}
QSInt32 Ask() { return gChoice; }
// With gEscAfter 1, the first query sees 1, answers false and leaves 0; the second sees 0, answers
// true and puts 0 back, so later queries stay true. At -1 the first condition fails and nothing is
// counted.
bool Escape() { return gEscAfter >= 0 && gEscAfter-- == 0 ? (gEscAfter = 0, true) : false; }
bool Delete(const char *path) {
  gDeleted.push_back(path);
  return ImportDefaultPlatform().deleteFile(path);
}
// Natively nothing holds a file: the test says which one is held. Under
// Windows the test holds it.
bool WriteAlone(const char *path) {
#ifdef _WIN32
  return ImportDefaultPlatform().canWriteAlone(path);
#else
  // The flag can only add a refusal; an output that is missing or not writable is still refused by
  // the real check.
  return !gLockedOutput && ImportDefaultPlatform().canWriteAlone(path);
#endif
}

#ifdef _WIN32
// The conversion drivers in the PIXTRAN folder, the toolkit's libraries
// beside the program that loads them.
void InstallToolkit() {
  char windows[MAX_PATH + 1] = "", program[MAX_PATH + 1] = "";
  GetWindowsDirectoryA(windows, MAX_PATH);
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  std::string folder(program);
  // Cuts the program's name and the backslash before it, leaving its folder.
  folder.erase(folder.rfind('\\'));
  const std::string pixtran = std::string(windows) + "\\PIXTRAN";
  const std::string modules = Native(SNAPLOAD_MODULES);
  // The result is not checked because the folder is already there from the second test on.
  CreateDirectoryA(pixtran.c_str(), nullptr);
  for (const char *driver : {"F_PIXIF", "PIXMISIS", "FROMPIXM", "PIXFPACK"})
    ASSERT_TRUE(
        CopyFileA((modules + "\\" + driver + ".PXN").c_str(), (pixtran + "\\" + driver + ".PXN").c_str(), FALSE));
  // Not asserted, unlike the drivers: once a test has loaded these libraries Windows does not let
  // them be overwritten, and the copies made earlier serve as well.
  for (const char *library : {"pixdfltn.dll", "pixmdln.dll"})
    CopyFileA((modules + "\\" + library).c_str(), (folder + "\\" + library).c_str(), FALSE);
}
#endif

// Runs the plug-in in a real host with the dialogs, Esc and the registry replaced. The import is
// given pointers to sys_ and platform_, so both must stay in place until TearDown has taken them
// back.
class Snapload : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_ = PlugInKitDefaultSystem();
    sys_.loadString = LoadString;
    // No test touches the real registry: writes claim success and reads find nothing stored.
    sys_.regSet = [](const char *, const char *) { return true; };
    sys_.regGet = [](const char *, char *, QSInt32) { return false; };
    PlugInKitSetSystem(&sys_);
    // Starts from the real platform and replaces only what a user would answer or a test has to
    // observe; file access and the toolkit stay real.
    platform_ = ImportDefaultPlatform();
    platform_.chooseFiles = Choose;
    platform_.askAppendOrNew = Ask;
    platform_.escapePressed = Escape;
    platform_.deleteFile = Delete;
    platform_.canWriteAlone = WriteAlone;
    // Folder is static so that this lambda needs no capture. The path has to end in a separator,
    // because CreateTemp joins its file name straight on.
    platform_.tempFolder = [] { return Folder().Path(""); };
    ImportSetPlatform(&platform_);
    // These globals outlive the fixture, so whatever the previous test left in them is cleared
    // here.
    gSelection.clear();
    gChoice = 1001;
    gEscAfter = -1;
    gDeleted.clear();
    gLockedOutput = false;
#ifdef _WIN32
    InstallToolkit();
#endif
    host_.fake.docWindowTypes[0].name = "fake default";
    host_.fake.docWindowTypes[1].name = "fake external";
    host_.fake.windowClasses[0].NewRootView = qvtest::NewDocRoot;
    // Comes after the replacements are set, so the plug-in's start-up code already runs against
    // them.
    ASSERT_TRUE(host_.Start({{"snapload32.qpi", SnaploadPlugInMain}}));
    // The host here has no Import menu: init fails after the handshake
    // gave the plug-in the host's tables.
    ASSERT_EQ(host_.failures.size(), 1u);
    ASSERT_EQ(host_.failures[0].phase, QSExtPhaseInit);
  }
  void TearDown() override {
    // Closes the conversion while the host and the test's platform still stand. The pointers are
    // reset afterwards, before the members they point to are destroyed.
    ConvertClose();
    host_.Stop();
    ImportSetPlatform(nullptr);
    PlugInKitSetSystem(nullptr);
  }
  static qstest::TempFolder &Folder() {
    // One folder serves the whole run, so files of earlier tests are still in it; tests that make
    // a PDF use names of their own.
    static qstest::TempFolder folder{"snapload"};
    return folder;
  }
  // A document open in the viewer and active.
  QVDoc Open(const std::string &path) {
    QSPathName name = QSPathFromCString(path.c_str());
    QVDoc doc = QVDocOpenFromPDDoc(PDDocOpen(name, QSGetDefaultFileSys(), nullptr, 0), nullptr);
    // The path is released once the document is open; the caller closes the document itself.
    QSFileSysReleasePath(QSGetDefaultFileSys(), name);
    // The fake shell names this document as the active one, which is how the import finds
    // something to append to.
    host_.fake.answers["Shell.GetActiveDocFallback"] = reinterpret_cast<std::intptr_t>(doc);
    return doc;
  }
  // The list grows until fake.calls is cleared, so a test that expects one alert also proves that
  // its earlier steps raised none.
  std::vector<std::string> Alerts() const { return host_.fake.CallsTo("Alert.AlertBox"); }
  // Pages of a file as the host's model opens it; -1 when it does not.
  static int PdfPages(const std::string &path) {
    int pages = -1;
    QSPlugInTry([&] {
      QSPathName name = QSPathFromCString(path.c_str());
      PDDoc doc = PDDocOpen(name, QSGetDefaultFileSys(), nullptr, 0);
      QSFileSysReleasePath(QSGetDefaultFileSys(), name);
      // Reached only if the open raised no error; otherwise control leaves the block and -1 stays.
      pages = PDDocGetNumPages(doc);
      PDDocClose(doc);
    });
    return pages;
  }

  PlugInKitSystem sys_{};
  ImportPlatform platform_{};
  qstest::PlugInHost host_;
};

TEST(SnaploadNames, CompareSortAndTitles) {
  // The rows pin the order: capitals before small letters (B.gif before a.bmp), an underscore
  // before digits although its character code is higher, a hyphen before an underscore, and a
  // shorter name before a longer one that starts with it.
  struct Order {
    const char *a, *b;
    int sign;
  } orders[] = {{"a.bmp", "a.bmp", 0}, {"a.bmp", "b.gif", -1}, {"B.gif", "a.bmp", -1}, {"a_b", "a1", -1},
                {"a1", "a_b", 1},      {"a", "ab", -1},        {"ab", "a", 1},         {"a-", "a_", -1}};
  for (const Order &o : orders) {
    SCOPED_TRACE(std::string(o.a) + " vs " + o.b);
    const int r = CompareFileNames(o.a, o.b);
    // Reduces the result to -1, 0 or 1, so that only its sign matters and not its size.
    EXPECT_EQ((r > 0) - (r < 0), o.sign);
  }
  // The length is given because the text holds zeros: 8 bytes for the folder with its zero and 6
  // for each of the three names make 26. The literal's second closing zero is left out.
  std::vector<std::string> entries = ImportSelectionEntries(std::string("C:\\pics\0b.gif\0a.bmp\0c.pcx\0\0", 26));
  ImportSortNames(&entries);
  // The folder is the first entry and keeps its place; only the names behind it are sorted.
  EXPECT_EQ(entries, (std::vector<std::string>{"C:\\pics", "a.bmp", "b.gif", "c.pcx"}));
  EXPECT_EQ(ImportFullPaths(entries)[0], "C:\\pics\\a.bmp");
  // A root folder already ends in a backslash, so no second one may be added.
  EXPECT_EQ(ImportFullPaths({"C:\\", "x.tif", "y.tif"})[1], "C:\\y.tif");
  EXPECT_EQ(ImportLastFolder(entries), "C:\\pics");
  // A single choice is one entry with the full path, so the folder has to be cut from it.
  EXPECT_EQ(ImportLastFolder({"C:\\scans\\scan.tif"}), "C:\\scans");
  EXPECT_EQ(ImportNewTitle({"C:\\scans\\scan.tif"}), "scan.pdf");
  // The dot in the folder a.b must not be taken for the start of an extension.
  EXPECT_EQ(ImportNewTitle({"C:\\a.b\\noext"}), "noext.pdf");
}

TEST(SnaploadNames, KindsAndOutputTags) {
  // Pairs of an error kind and the string id it must show, the ids being indexes into kStrings:
  // kind 9 gives 7, "File not found.", and kind 21 gives 14, "Input file %s is corrupt." Kinds 13
  // and 17 share message 13.
  const QSInt32 ids[][2] = {{1, 1},   {9, 7},   {11, 8},  {12, 9},  {13, 13}, {16, 10}, {17, 13}, {18, 12}, {19, 11},
                            {20, 15}, {21, 14}, {22, 16}, {23, 17}, {24, 18}, {25, 19}, {26, 20}, {27, 27}, {0, 0}};
  for (const auto &k : ids) EXPECT_EQ(ImportMessageId(k[0]), k[1]) << "kind " << k[0];
  // The first three fields go in and the last two must come out. Photometric 0 and 1 lead to the
  // same output: 0 with 1 bit, 1 with 8 bits. Rows with ok false must be refused, and their last
  // two numbers are not looked at.
  struct Tags {
    QSInt32 bits, samples, photometric;
    bool ok;
    QSInt32 compression, outPhotometric;
  } tags[] = {{1, 1, 0, true, 4, 0},  {1, 1, 1, true, 4, 0},   {8, 1, 1, true, 5, 1}, {8, 1, 0, true, 5, 1},
              {8, 3, 2, true, 5, 2},  {8, 3, 120, true, 5, 2}, {4, 1, 3, true, 5, 3}, {8, 1, 3, true, 5, 3},
              {8, 4, 5, false, 0, 0}, {1, 1, 4, false, 0, 0}};
  for (const Tags &t : tags) {
    SCOPED_TRACE(std::to_string(t.bits) + "x" + std::to_string(t.samples) + " photometric " +
                 std::to_string(t.photometric));
    ConvertOutputTags out{};
    ASSERT_EQ(ConvertTagsFor(t.bits, t.samples, t.photometric, &out), t.ok);
    // A refused combination has no output tags to compare.
    if (!t.ok) continue;
    EXPECT_EQ(out.compression, t.compression);
    EXPECT_EQ(out.photometric, t.outPhotometric);
  }
}

TEST_F(Snapload, ConvertsEveryPageAndKeepsEarlierFiles) {
  QS_REQUIRE(Have(Image("three.tif")), "the images of make_images.sh (ImageMagick, img2pdf, LibreOffice's gallery)");
  const std::string bad = Folder().Path("bad.bmp");
  { std::ofstream(bad, std::ios::binary) << "BM" << std::string(60, '\x01'); }
  const std::string out = Folder().Path("out.pdf");
  ASSERT_TRUE(ConvertOpen());
  ASSERT_TRUE(ConvertOpen()) << "loaded once, open again";
  // Starts at a value that is neither answer, so the 0 expected below proves that ConvertImage
  // writes it.
  QSInt16 cancelled = 7;
  // With the third argument false the output is started anew, here with the three pages of one
  // TIFF; the calls with true add to it.
  EXPECT_EQ(ConvertImage(Image("three.tif").c_str(), out.c_str(), false, &cancelled), 1);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(PdfPages(out), 3);
  EXPECT_EQ(ConvertImage(Image("one.bmp").c_str(), out.c_str(), true, &cancelled), 1);
  EXPECT_EQ(ConvertImage(Image("one.pcx").c_str(), out.c_str(), true, &cancelled), 1);
  EXPECT_EQ(ConvertImage(Image("flower.gif").c_str(), out.c_str(), true, &cancelled), 1);
  // What scanners write: fax T.6 and LZW with the predictor.
  EXPECT_EQ(ConvertImage(Image("fax.tif").c_str(), out.c_str(), true, &cancelled), 1);
  EXPECT_EQ(ConvertImage(Image("lzw.tif").c_str(), out.c_str(), true, &cancelled), 1);
  // Three pages of three.tif and one from each of the five files after it.
  EXPECT_EQ(PdfPages(out), 8);
  // A later file that fails leaves the pages of the earlier ones.
  EXPECT_EQ(ConvertImage(bad.c_str(), out.c_str(), true, &cancelled), 0);
  // Just one alert in all, so the six conversions before it were silent.
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_NE(Alerts()[0].find("is corrupt"), std::string::npos) << Alerts()[0];
  EXPECT_EQ(PdfPages(out), 8);
  // Kept for check_imported.py, which judges the pages by img2pdf's.
  const std::string kept = kConverted + kSep + "imported.pdf";
  {
    // The inner block closes both streams, so the copy is complete on disk before the checker
    // reads it.
    std::ifstream in(out, std::ios::binary);
    std::ofstream(kept, std::ios::binary) << in.rdbuf();
  }
#ifndef _WIN32
  // Natively judged here; under Wine by the test that follows.
  for (const char *tool : {"python3", "pdftoppm", "pdfimages", "qpdf"}) QS_REQUIRE_TOOL(tool);
  std::string report;
  // The script gets the imported PDF first and the reference second. Exit code 0 means they agree;
  // otherwise its output is shown with the failure.
  EXPECT_EQ(qstest::RunCommand("python3 " + qstest::ShellQuote(SNAPLOAD_CHECK) + " " + qstest::ShellQuote(kept) + " " +
                                   qstest::ShellQuote(Image("reference.pdf")),
                               &report),
            0)
      << report;
#endif
}

TEST_F(Snapload, FailuresShowTheirKindOnce) {
  QS_REQUIRE(Have(Image("wide.tif")), "the images of make_images.sh (ImageMagick, img2pdf, LibreOffice's gallery)");
  const std::string out = Folder().Path("fail.pdf");
  ASSERT_TRUE(ConvertOpen());
  // The LZW file with the start of its data (just after the header) spoilt.
  const std::string damaged = Folder().Path("damaged.tif");
  {
    std::ifstream in(Image("lzw.tif"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Guards the fill below, which writes up to byte 71.
    ASSERT_GT(bytes.size(), 100u);
    // Spoils 64 bytes from offset 8. The 8-byte TIFF header stays whole, so the file is still
    // recognised and fails only when its data is decoded.
    std::fill(bytes.begin() + 8, bytes.begin() + 72, '\xff');
    std::ofstream(damaged, std::ios::binary) << bytes;
  }
  // One failing conversion for each row: what is done to it, the text its single alert must
  // contain, and the cancelled flag expected. The row with escAfter 1 lets the first Esc query
  // pass and cancels at the second.
  struct Case {
    const char *what;
    std::string input;
    bool locked;
    int escAfter;
    const char *message;  // "" for none
    QSInt16 cancelled;
  } cases[] = {
      {"33000 row bytes", Image("wide.tif"), false, -1, "Insufficient memory to perform conversion.", 0},
      {"unsupported", Image("reference.pdf"), false, -1, "is of an unknown or unsupported type", 0},
      {"damaged LZW data", damaged, false, -1, "is corrupt", 0},
      {"missing", Folder().Path("none.bmp"), false, -1, "Insufficient permissions to read", 0},
      {"locked output", Image("one.bmp"), true, -1, "The target PDF file is currently use.", 0},
      {"Esc while reading", Image("one.bmp"), false, 1, "", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the alerts of the previous row, so that the count below is for this one alone.
    host_.fake.calls.clear();
    gLockedOutput = c.locked;
    gEscAfter = c.escAfter;
    { std::ofstream(out) << "held"; }
#ifdef _WIN32
    // Share mode 0 keeps others from opening the file until the handle is closed, which makes the
    // real check fail.
    HANDLE held =
        c.locked ? CreateFileA(out.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) : INVALID_HANDLE_VALUE;
#endif
    QSInt16 cancelled = 0;
    // The locked flag doubles as the append argument: only that row has to go on with an existing
    // output, the others start theirs anew.
    EXPECT_EQ(ConvertImage(c.input.c_str(), out.c_str(), c.locked, &cancelled), 0);
#ifdef _WIN32
    // Closed before the assertions, because a failed ASSERT leaves the test at once and would keep
    // the file held.
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
#endif
    EXPECT_EQ(cancelled, c.cancelled);
    const std::vector<std::string> alerts = Alerts();
    // A cancelled conversion reports through the flag alone; the user who pressed Esc gets no
    // message.
    if (!*c.message) {
      EXPECT_TRUE(alerts.empty());
      continue;
    }
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find(c.message), std::string::npos) << alerts[0];
  }
}

// Every message the plug-in sends its drivers, seen on the way: message
// 272 links a driver to the next one with that driver's record in the value.
ConvertToolkit gRecording{};
// The real entry of each loaded driver by its handle. It is needed because the record's own entry
// field is overwritten with RecordingEntry.
std::map<void *, PixDriverEntryProc> gEntries;
struct LinkMessage {
  uintptr_t tag;
  void *value;
  bool loadedRecord;  // the value is the record of a driver the plug-in loaded
};
// In the order the messages were sent.
std::vector<LinkMessage> gLinks;
// Stands in front of the real drivers: notes the link messages and passes every message on
// unchanged, so the conversion works as usual. The handle must have been entered by Recorded, or
// there is no function to call.
QSInt32 PIXCALL RecordingEntry(void *handle, QSUns32 message, uintptr_t argument, void *result) {
  // The value is null when a link is taken away, so it is tested before it is read as a record. It
  // counts as loaded only if it has the recording entry and a handle known from Recorded.
  if (message == 272)
    gLinks.push_back({argument, result,
                      result && static_cast<PixDriverRecord *>(result)->entry == &RecordingEntry &&
                          gEntries.count(static_cast<PixDriverRecord *>(result)->handle) == 1});
  return gEntries[handle](handle, message, argument, result);
}
// Puts the recorder in front of a driver that loaded successfully. The real entry is saved before
// it is replaced; a failed load passes through with its code and record unchanged.
QSInt32 Recorded(QSInt32 loaded, PixDriverRecord *record) {
  if (loaded >= 0 && record && record->entry) {
    gEntries[record->handle] = record->entry;
    record->entry = RecordingEntry;
  }
  return loaded;
}
// Two wrappers are needed because a plain function cannot carry along which of the two loaders it
// replaces.
QSInt32 PIXCALL RecordingLoad(QSInt32 zero, const char *name, PixDriverRecord *record, QSInt32 flags) {
  return Recorded(ImportDefaultPlatform().toolkit()->load(zero, name, record, flags), record);
}
QSInt32 PIXCALL RecordingLoadNamed(QSInt32 zero, const char *name, PixDriverRecord *record, QSInt32 flags) {
  return Recorded(ImportDefaultPlatform().toolkit()->loadNamed(zero, name, record, flags), record);
}

TEST_F(Snapload, DriversAreLinkedWithTheNextRecordInTheValue) {
  QS_REQUIRE(Have(Image("one.bmp")), "the images of make_images.sh (ImageMagick, img2pdf, LibreOffice's gallery)");
  // ConvertOpen keeps drivers that are already loaded, so they are closed first and then loaded
  // anew through the recording table.
  ConvertClose();
  gRecording = *ImportDefaultPlatform().toolkit();
  gRecording.load = RecordingLoad;
  gRecording.loadNamed = RecordingLoadNamed;
  gLinks.clear();
  gEntries.clear();
  // The cast gives the lambda the pointer-to-const result that the platform's toolkit functions
  // have.
  platform_.toolkit = [] { return static_cast<const ConvertToolkit *>(&gRecording); };
  ASSERT_TRUE(ConvertOpen());
  const std::string out = Folder().Path("linked.pdf");
  QSInt16 cancelled = 0;
  EXPECT_EQ(ConvertImage(Image("one.bmp").c_str(), out.c_str(), false, &cancelled), 1);
  EXPECT_EQ(PdfPages(out), 1);
  // Closed before counting, so that links taken away during the close are in the list too.
  ConvertClose();
  int links = 0, unlinks = 0;
  for (const LinkMessage &link : gLinks) {
    EXPECT_EQ(link.tag, 0u) << "the tag of message 272";
    // A null value takes a link away, and each link made has to be matched by one of these.
    if (!link.value) {
      ++unlinks;
      continue;
    }
    ++links;
    EXPECT_TRUE(link.loadedRecord);
  }
  EXPECT_EQ(links, 2) << "F_PIXIF to PIXMISIS, FROMPIXM to the packer";
  EXPECT_EQ(unlinks, 2);
}

// A run step that throws: what the toolkit's own code would do if it
// failed badly. The conversion must not count such a file as done.
ConvertToolkit gThrowing{};
// Has the shape of the table's runStep but never returns a count, so the run breaks off at its
// first step.
QSInt32 PIXCALL ThrowingStep(PixDriverRecord *, void *, void *, QSInt32, QSInt32) {
  throw std::runtime_error("driver fault");
}

TEST_F(Snapload, ConversionCutShortFailsItsFile) {
  QS_REQUIRE(Have(Image("one.bmp")), "the images of make_images.sh (ImageMagick, img2pdf, LibreOffice's gallery)");
  const std::string out = Folder().Path("cut.pdf");
  ASSERT_TRUE(ConvertOpen());
  QSInt16 cancelled = 0;
  // A good conversion with the real toolkit first, so that there is a page which the failing file
  // could damage.
  ASSERT_EQ(ConvertImage(Image("one.bmp").c_str(), out.c_str(), false, &cancelled), 1);
  gThrowing = *ImportDefaultPlatform().toolkit();
  // Only the step is replaced; loading, binding and starting the run still work, so the failure
  // falls in the middle of a conversion.
  gThrowing.runStep = ThrowingStep;
  platform_.toolkit = [] { return static_cast<const ConvertToolkit *>(&gThrowing); };
  EXPECT_EQ(ConvertImage(Image("three.tif").c_str(), out.c_str(), true, &cancelled), 0);
  EXPECT_EQ(cancelled, 0);
  ASSERT_EQ(Alerts().size(), 1u);
  // The message for a run broken off, string 18, and not one that blames the input file.
  EXPECT_NE(Alerts()[0].find("Unknown error during conversion (14)."), std::string::npos);
  // The earlier file's page stays.
  EXPECT_EQ(PdfPages(out), 1);
}

TEST_F(Snapload, NewDocumentTakesItsTitleFromOneFile) {
  QS_REQUIRE(Have(Image("scan.tif")), "the images of make_images.sh (ImageMagick, img2pdf, LibreOffice's gallery)");
  // A single choice as the dialog returns it: the full path and a zero, with no separate folder
  // entry.
  gSelection = Image("scan.tif") + std::string(1, '\0');
  ImportCreate();
  EXPECT_TRUE(Alerts().empty());
  // No document was open, so the import has to make one instead of appending.
  ASSERT_EQ(QVAppGetNumDocs(), 1);
  QVDoc doc = nullptr;
  QVAppEnumDocs(
      [](QVDoc d, void *out) -> QSBool {
        *static_cast<QVDoc *>(out) = d;
        return 0;
      },
      &doc);
  ASSERT_NE(doc, nullptr);
  // The image's name with its extension replaced, although the pages came from a temporary file
  // with a different name.
  EXPECT_EQ(doc->tempTitle, "scan.pdf");
  EXPECT_EQ(PDDocGetNumPages(QVDocGetPDDoc(doc)), 1);
  char creator[100] = "";
  PDDocGetInfo(QVDocGetPDDoc(doc), "Creator", creator, sizeof creator);
  EXPECT_STREQ(creator, kImportCreator);
  // The temporary file is ours, in the temporary folder, and gone.
  ASSERT_FALSE(gDeleted.empty());
  // The folder and the prefix are compared, not the whole name, since the system chooses the rest.
  EXPECT_EQ(gDeleted.back().substr(0, Folder().Path("qii").size()), Folder().Path("qii"));
  EXPECT_FALSE(Have(gDeleted.back()));
}

// The temporary file gets a name the system made free and is created at
// once: never deleted and made again under its name while the import
// runs, and two imports never share a name.
TEST_F(Snapload, TemporaryFileIsMadeAtOnceUnderAFreeName) {
  QS_REQUIRE(Have(Image("scan.tif")), "the images of make_images.sh (ImageMagick, img2pdf, LibreOffice's gallery)");
  std::vector<std::string> temps;
  for (int run = 0; run < 2; ++run) {
    gDeleted.clear();
    gSelection = Image("scan.tif") + std::string(1, '\0');
    ImportCreate();
    EXPECT_TRUE(Alerts().empty());
    // One entry means that the file was not deleted and made again on the way; a second deletion
    // would show here.
    ASSERT_EQ(gDeleted.size(), 1u) << "deleted only at the end of the import";
    temps.push_back(gDeleted[0]);
    EXPECT_EQ(temps.back().substr(0, Folder().Path("qii").size()), Folder().Path("qii"));
    EXPECT_FALSE(Have(temps.back()));
  }
  EXPECT_NE(temps[0], temps[1]);
  // No temporary folder to make it in: no fixed name to fall back on.
  platform_.tempFolder = [] { return Folder().Path("missing") + qstest::kPathSeparator; };
  gDeleted.clear();
  gSelection = Image("scan.tif") + std::string(1, '\0');
  // Counted beforehand because the two imports above left their documents open.
  const int docs = QVAppGetNumDocs();
  // The folder does not exist, so CreateTemp returns an empty name and the import must stop with a
  // message and no new document.
  ImportCreate();
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_NE(Alerts()[0].find("Problem while writing PDF file."), std::string::npos) << Alerts()[0];
  EXPECT_EQ(QVAppGetNumDocs(), docs);
}

TEST_F(Snapload, AppendFollowsTheLastPageAndGoesToIt) {
  QS_REQUIRE(Have(Image("seven.pdf")), "the images of make_images.sh (ImageMagick, img2pdf, qpdf)");
  QVDoc doc = Open(Image("seven.pdf"));
  ASSERT_NE(doc, nullptr);
  PDDoc pd = QVDocGetPDDoc(doc);
  ASSERT_EQ(PDDocGetNumPages(pd), 7);
  // A field that already has text, to show later that the import leaves it alone; 4 is the length
  // of "kept".
  PDDocSetInfo(pd, "Producer", "kept", 4);
  // Chosen in the order b, a: a.bmp comes first.
  gSelection =
      kImages + kSep + std::string(1, '\0') + "three.tif" + std::string(1, '\0') + "one.bmp" + std::string(2, '\0');
  gChoice = 1001;
  ImportCreate();
  EXPECT_TRUE(Alerts().empty()) << Alerts()[0];
  EXPECT_EQ(QVAppGetNumDocs(), 1) << "no new document";
  // Seven pages of its own, one from the bitmap and three from the TIFF.
  ASSERT_EQ(PDDocGetNumPages(pd), 11);
  // Sorted: the bitmap (100 wide) comes before the TIFF, whose second page
  // is turned (75 wide).
  for (const auto &[index, width] : {std::pair{7, 100}, std::pair{8, 100}, std::pair{9, 75}}) {
    PDPage page = PDDocAcquirePage(pd, index);
    QSFixedRect box{};
    PDPageGetMediaBox(page, &box);
    // The box was copied out, so the page can be released before the check.
    PDPageRelease(page);
    // Box edges are 16.16 fixed-point numbers, so the shift drops the fraction: a width of 6553600
    // is 100.
    EXPECT_EQ((box.right - box.left) >> 16, width) << "page index " << index;
  }
  // The view shows the first imported page, index 7.
  QVPageView view = QVDocGetPageView(doc);
  ASSERT_NE(view, nullptr);
  // Page numbers count from 0, so 7 is the first page behind the original seven.
  EXPECT_EQ(QVPageViewGetPageNum(view), 7);
  // Creator set where empty, the text alone (no terminating zero in it).
  char info[100] = "";
  // The returned length would be one too high if the terminating zero had been stored with the
  // text.
  EXPECT_EQ(PDDocGetInfo(pd, "Creator", info, sizeof info), QSInt32(std::strlen(kImportCreator)));
  EXPECT_STREQ(info, kImportCreator);
  PDDocGetInfo(pd, "Producer", info, sizeof info);
  EXPECT_STREQ(info, "kept");
  QVDocClose(doc, 1);
}

TEST_F(Snapload, ProtectedDocumentRefusesBeforeConverting) {
  QS_REQUIRE(Have(Image("protected.pdf")), "the images of make_images.sh (ImageMagick, img2pdf, qpdf)");
  QVSecurityRegisterStdHandler();  // as the program's start-up registers it
  QVDoc doc = Open(Image("protected.pdf"));
  ASSERT_NE(doc, nullptr);
  // A choice that would convert well, so that the refusal can only come from the document's
  // permissions.
  gSelection = Image("one.bmp") + std::string(1, '\0');
  ImportCreate();
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_NE(Alerts()[0].find("Your permissions for this document do not allow importing."), std::string::npos);
  EXPECT_EQ(PDDocGetNumPages(QVDocGetPDDoc(doc)), 7);
  // A conversion would have made a temporary file and deleted it again, which would show in this
  // list.
  EXPECT_TRUE(gDeleted.empty()) << "nothing converted";
  QVDocClose(doc, 1);
}

TEST_F(Snapload, RefusalsComeBeforeAnyConversion) {
  // 51 files.
  std::string many = "C:\\pics";
  many.push_back('\0');
  // One more than the 50 that the message allows. The folder comes first and each name ends in a
  // zero, as in a real multiple choice.
  for (int i = 0; i < 51; ++i) many += "f" + std::to_string(i) + ".bmp" + std::string(1, '\0');
  gSelection = many;
  ImportCreate();
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_NE(Alerts()[0].find("Too many files selected"), std::string::npos);
  EXPECT_TRUE(gDeleted.empty());
}

#ifdef _WIN32
// FALSE leaves each message to the dialog's default handling; the test needs the controls, not
// their behaviour.
INT_PTR CALLBACK PlainDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The status dialogs' text fits its control: the words wrapped to the
// control's width take no more lines than the control is high.
TEST(SnaploadStatus, TheStatusTextFitsItsControl) {
  // Loaded as data only: the dialog templates can be read, but none of the module's code runs.
  HMODULE module = LoadLibraryExA(Native(SNAPLOAD_MODULE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << SNAPLOAD_MODULE;
  for (int id : {1001, 1002}) {
    SCOPED_TRACE(id);
    HWND dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(id), nullptr, PlainDialog, 0);
    ASSERT_NE(dialog, nullptr);
    // The first child is taken as the status text, so that control has to stay first in both
    // templates.
    HWND text = GetWindow(dialog, GW_CHILD);
    ASSERT_NE(text, nullptr);
    char words[256] = "";
    GetWindowTextA(text, words, sizeof words);
    ASSERT_NE(words[0], '\0');
    RECT control{}, needed{};
    GetClientRect(text, &control);
    // DrawText wraps to the width it is given, so the measurement starts from the control's own
    // rectangle.
    needed = control;
    HDC dc = GetDC(text);
    // Without the control's own font the text would be measured in the device context's default
    // font, with other widths and heights.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(text, WM_GETFONT, 0, 0)));
    // Measures without drawing: the wrapped lines set the bottom edge, and a word too wide to wrap
    // pushes out the right one. That is why both height and width are checked below.
    DrawTextA(dc, words, -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    // The old font goes back before the device context is released, since the font belongs to the
    // control.
    SelectObject(dc, old);
    ReleaseDC(text, dc);
    EXPECT_LE(needed.bottom - needed.top, control.bottom - control.top) << words;
    EXPECT_LE(needed.right - needed.left, control.right - control.left) << words;
    DestroyWindow(dialog);
  }
  FreeLibrary(module);
}
#endif

}  // namespace
