// The ISIS device module's portable logic against a fake toolkit: page
// layouts and their bounds, repacking of samples and planes, blank fill,
// the toolkit's version check, and the registry's cache of scanner names.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "device_module_test_util.h"
#include "pixgate_priv.h"
#include "plugin_kit.h"

namespace {

// A context with its buffers, laid out for a driver.
struct Laid {
  // The context points at b and at the vectors' storage, so a Laid must stay where it was built; a
  // copy would go on working with the first one's block and buffers.
  PixgateContext c{};
  TovikModuleBlock b{};
  std::vector<unsigned char> stitch, band, transfer;
  QSUns16 status = 0;

  Laid(const char *driver, PixgateReported r) {
    std::snprintf(c.driverName, sizeof c.driverName, "%s", driver);
    c.block = &b;
    // The driver name has to be in place first, because it decides which formats pass: RGB of 4
    // bits is laid out for canon and refused with 11 for generic.
    status = PixgateLayout(c, r);
    // A refused format leaves the three buffer pointers null, so a test checks status before it
    // feeds bytes.
    if (status != TovikStatusSuccess) return;
    // White-is-zero pages get their inversion by hand here. The canon, scanjet and mktk cases
    // report photometric 2 and are inverted all the same, so theirs does not hang on this line.
    if (r.photometric == 0) c.invert = true;
    // The filler 0xCD makes a byte that stitching left unwritten differ from a plausible zero.
    stitch.assign(c.stitchSize, 0xCD);
    band.assign(c.bufferSize, 0xCD);
    transfer.assign(PixgateTransferSize, 0);
    c.stitch = stitch.data();
    c.band = band.data();
    c.transfer = transfer.data();
  }
  // Feeds the driver's bytes in 8192-byte steps; the rows delivered.
  std::vector<unsigned char> Feed(const std::vector<unsigned char> &bytes) {
    // The stitch buffer has room for one step beyond its threshold or one row, so whole rows still
    // held are taken out before each append. The drain after the loop fetches rows for which the
    // last band had no room.
    std::vector<unsigned char> rows;
    for (size_t at = 0; at < bytes.size(); at += PixgateTransferSize) {
      // The last step is the remainder: 60200 bytes go in as seven steps of 8192 and one of 2856.
      size_t n = bytes.size() - at < PixgateTransferSize ? bytes.size() - at : PixgateTransferSize;
      while (PixgateMustDrain(c)) Take(rows);
      c.received += n;
      PixgateAppend(c, bytes.data() + at, static_cast<QSUns32>(n));
      Take(rows);
    }
    while (PixgateMustDrain(c)) Take(rows);
    return rows;
  }
  // The band buffer is reused, so its rows are copied out before the next stitch. While no row is
  // whole, made is 0, nothing is added, and the block's band must span 0 rows too.
  void Take(std::vector<unsigned char> &rows) {
    QSUns32 made = PixgateStitch(c);
    EXPECT_EQ(b.bandBottom - b.bandTop, static_cast<QSInt32>(made));
    rows.insert(rows.end(), band.begin(), band.begin() + static_cast<long>(made) * c.outRowBytes);
  }
};

// For a refused format only the status counts; the zeros given as its sizes are not compared.
struct LayoutCase {
  const char *what;
  const char *driver;
  PixgateReported r;  // width, height, bits, samples, planar, photometric
  QSUns16 status;
  // In bytes. bufferSize is the largest multiple of the driver's row within 32767, as 655 * 50 =
  // 32750 for scanjet, whose output row is 38. stitchSize is 8192 plus the threshold, or plus one
  // driver row where the threshold is 0: 8192 + 50 = 8242.
  QSUns32 outRow, driverRow, bufferSize, stitchSize, threshold;
};

// With whole planes the first output row needs two full planes and one row of the third: 2 * 75 *
// 100 + 100 = 15100 bytes. Planes in turn need three plane rows, 3 * 100 = 300. A row of 10923 * 3
// = 32769 bytes is two more than a band may hold and gives 10.
TEST(PixgateLayout, BoundsAndSizes) {
  const LayoutCase cases[] = {
      {"grey 8", "generic", {100, 75, 8, 1, 1, 1}, 0, 100, 100, 32700, 8292, 0},
      {"bilevel", "generic", {100, 75, 1, 1, 1, 0}, 0, 13, 13, 32760, 8205, 0},
      {"two-bit monochrome", "generic", {100, 75, 2, 1, 1, 1}, 11, 0, 0, 0, 0, 0},
      {"RGB 4 bits on another driver", "generic", {100, 75, 4, 3, 1, 2}, 11, 0, 0, 0, 0, 0},
      {"canon RGB 4 from 8 (any case)", "CANON", {100, 75, 4, 3, 1, 2}, 0, 150, 300, 32700, 8492, 0},
      {"canon refuses 1 bit", "canon", {100, 75, 1, 3, 1, 2}, 11, 0, 0, 0, 0, 0},
      {"scanjet 1 bit with a pad bit", "scanjet4c", {100, 75, 1, 3, 1, 2}, 0, 38, 50, 32750, 8242, 0},
      {"epson 2 bits as they come", "epson", {100, 75, 2, 3, 1, 2}, 0, 75, 75, 32700, 8267, 0},
      {"two samples", "generic", {100, 75, 8, 2, 1, 1}, 11, 0, 0, 0, 0, 0},
      {"planes in turn", "generic", {100, 75, 8, 3, 5000, 2}, 0, 300, 300, 32700, 8492, 300},
      {"whole planes", "generic", {100, 75, 8, 3, 2, 2}, 0, 300, 300, 32700, 23292, 15100},
      {"unknown planar configuration", "generic", {100, 75, 8, 3, 3, 2}, 11, 0, 0, 0, 0, 0},
      {"width 0", "generic", {0, 75, 8, 1, 1, 1}, 6, 0, 0, 0, 0, 0},
      {"width past 30000", "generic", {30001, 75, 1, 1, 1, 0}, 6, 0, 0, 0, 0, 0},
      {"length past 30000", "generic", {100, 30001, 8, 1, 1, 1}, 6, 0, 0, 0, 0, 0},
      // The whole-plane buffer once overflowed 32 bits for such lengths.
      {"whole planes of a huge length", "generic", {2000, 0x40000000, 8, 3, 2, 2}, 6, 0, 0, 0, 0, 0},
      {"whole planes at the largest length",
       "generic",
       {10000, 30000, 8, 3, 2, 2},
       0,
       30000,
       30000,
       30000,
       600018192,
       600010000},
      {"row longer than a band", "generic", {10923, 10, 8, 3, 1, 2}, 10, 0, 0, 0, 0, 0},
  };
  for (const LayoutCase &k : cases) {
    SCOPED_TRACE(k.what);
    // Zeroed anew for each case, so that no size from the case before can pass for a result.
    PixgateContext c{};
    std::snprintf(c.driverName, sizeof c.driverName, "%s", k.driver);
    ASSERT_EQ(PixgateLayout(c, k.r), k.status);
    if (k.status != TovikStatusSuccess) continue;
    EXPECT_EQ(c.outRowBytes, k.outRow);
    EXPECT_EQ(c.driverRowBytes, k.driverRow);
    EXPECT_EQ(c.bufferSize, k.bufferSize);
    EXPECT_EQ(c.stitchSize, k.stitchSize);
    EXPECT_EQ(c.threshold, k.threshold);
  }
}

struct RepackCase {
  const char *what;
  const char *driver;
  PixgateReported r;
  std::vector<unsigned char> driverBytes, rows;
};

// In the canon case 0x12 inverts to 0xED and keeps E, 0x34 gives C and 0x56 gives A. Nine such
// nibbles fill four and a half bytes, and the last byte is padded with zero bits to 0x50.
TEST(PixgateStitch, RepacksSamplesAndPlanes) {
  // In the scanjet case 0x5B inverts to 1010 0100; without the first bit of each nibble 010 and
  // 100 remain, packed as 0101 0000, or 0x50. For whole planes of 4 bits, pixel 0 takes the high
  // nibbles 1, 3, 5 and pixel 1 the low ones 2, 4, 6.
  const RepackCase cases[] = {
      // Inverted 8-bit samples cut to their top 4 bits.
      {"canon",
       "canon",
       {3, 1, 4, 3, 1, 2},
       {0x12, 0x34, 0x56, 0xF0, 0x0F, 0x80, 0xFF, 0x00, 0xAB},
       {0xEC, 0xA0, 0xF7, 0x0F, 0x50}},
      // 4 bits a pixel, the first a pad bit; inverted.
      {"scanjet", "scanjet", {2, 1, 1, 3, 1, 2}, {0x5B}, {0x50}},
      {"mktk inverts", "mktk", {8, 1, 1, 3, 1, 2}, {0x0F, 0xF0, 0x55}, {0xF0, 0x0F, 0xAA}},
      {"one row of each plane in turn",
       "generic",
       {2, 2, 8, 3, 5000, 2},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {1, 3, 5, 2, 4, 6, 7, 9, 11, 8, 10, 12}},
      {"whole planes",
       "generic",
       {2, 2, 8, 3, 2, 2},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {1, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 12}},
      {"whole planes of 4 bits", "epson", {2, 1, 4, 3, 2, 2}, {0x12, 0x34, 0x56}, {0x13, 0x52, 0x46}},
      {"grey rows copied", "generic", {3, 2, 8, 1, 1, 1}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"white-is-zero inverted", "generic", {8, 1, 1, 1, 1, 0}, {0x81}, {0x7E}},
      // Bytes past the page are dropped, not stitched.
      {"more bytes than the page", "generic", {2, 1, 8, 1, 1, 1}, {1, 2, 3, 4, 5}, {1, 2}},
  };
  for (const RepackCase &k : cases) {
    SCOPED_TRACE(k.what);
    Laid run(k.driver, k.r);
    ASSERT_EQ(run.status, TovikStatusSuccess);
    EXPECT_EQ(run.Feed(k.driverBytes), k.rows);
  }
}

// The first step brings 27 whole rows (8127 bytes) and 65 bytes of the next, which must wait in
// the stitch buffer for the second step.
TEST(PixgateStitch, GathersSplitRowsIntoWholeRows) {
  // 301-byte rows arrive in 8192-byte steps; every row comes out once.
  PixgateReported r{301, 200, 8, 1, 1, 1};
  Laid run("generic", r);
  ASSERT_EQ(run.status, TovikStatusSuccess);
  std::vector<unsigned char> bytes(301 * 200);
  // Values rise by 7 along a row and adjacent rows start 60 apart modulo 256, so a shifted,
  // repeated or dropped row changes the result.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 301);
  EXPECT_EQ(run.Feed(bytes), bytes);
  EXPECT_EQ(run.c.rowsDelivered, 200u);
  EXPECT_EQ(run.c.stitchHeld, 0u);
}

TEST(PixgateStitch, WideWholePlanesLoseNoRows) {
  // Plane rows of 6000 bytes: one output row a band, fewer bytes a band
  // than a step brings; every row still comes out, in order.
  for (QSUns32 width : {3800u, 6000u}) {
    SCOPED_TRACE(width);
    // At width 3800 a band holds two output rows of 11400 bytes and so uses up 7600 bytes of each
    // plane, while a step brings 8192. Without the drain in Feed the surplus would pile up in the
    // stitch buffer.
    const QSUns32 height = 6;
    PixgateReported r{width, height, 8, 3, 2, 2};
    Laid run("generic", r);
    ASSERT_EQ(run.status, TovikStatusSuccess);
    std::vector<unsigned char> planes(3u * width * height), expected(planes.size());
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<unsigned char>(i * 13 + i / 251);
    // Sample s of pixel (x, y) lies s * height + y plane rows into the input. At width 3800 the
    // second sample of the first pixel is byte 6 * 3800 = 22800 and belongs in expected[1].
    for (QSUns32 y = 0; y < height; ++y)
      for (QSUns32 x = 0; x < width; ++x)
        for (QSUns32 s = 0; s < 3; ++s)
          expected[(static_cast<size_t>(y) * width + x) * 3 + s] =
              planes[(static_cast<size_t>(s) * height + y) * width + x];
    EXPECT_TRUE(run.Feed(planes) == expected);
    EXPECT_EQ(run.c.rowsDelivered, height);
  }
}

TEST(PixgateBlank, FillsTheRestOfThePageWithWhite) {
  struct Case {
    const char *what;
    PixgateReported r;
    const char *driver;
    // White is 0xFF here even for inverted runs. PixgateAppend inverts what it is given, so the
    // blank step has to supply 0x00 for those. The canon row is exactly 150 bytes, so no padding
    // bits disturb the last one.
    unsigned char row;  // a blank row as delivered
  } cases[] = {
      {"grey", {100, 300, 8, 1, 1, 1}, "generic", 0xFF},
      {"white-is-zero (inverted)", {100, 300, 8, 1, 1, 0}, "generic", 0xFF},
      {"canon (inverted, repacked)", {100, 300, 4, 3, 1, 2}, "canon", 0xFF},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Laid run(k.driver, k.r);
    ASSERT_EQ(run.status, TovikStatusSuccess);
    // The driver ended the page after half of its rows.
    std::vector<unsigned char> half(run.c.expected / 2, 0x00);
    run.Feed(half);
    // The grey page lacks 15000 of its 30000 bytes and the canon page 45000 of 90000, so each
    // needs more than one blank step.
    uint64_t before = run.c.received;
    std::vector<unsigned char> blanks;
    int steps = 0;
    // The step gives -1 once the page is complete; the cap of 100 ends the loop even if that
    // result never comes.
    for (QSInt32 n = PixgateBlankStep(run.c); n >= 0 && steps < 100; n = PixgateBlankStep(run.c), ++steps) {
      EXPECT_LE(n, PixgateTransferSize);
      // The caller, not PixgateBlankStep, adds the step to received, which has to end equal to
      // expected.
      run.c.received += static_cast<QSUns32>(n);
      PixgateAppend(run.c, run.c.transfer, static_cast<QSUns32>(n));
      // No drain is needed between steps: a band here has room for at least 109 rows, more than
      // 8192 bytes of the driver's data.
      QSUns32 made = PixgateStitch(run.c);
      blanks.insert(blanks.end(), run.band.begin(), run.band.begin() + static_cast<long>(made) * run.c.outRowBytes);
    }
    EXPECT_EQ(run.c.received, run.c.expected);
    EXPECT_EQ(run.c.received - before, run.c.expected - run.c.expected / 2);
    EXPECT_EQ(run.c.rowsDelivered, 300u) << "the caller always gets the page's rows";
    EXPECT_EQ(blanks, std::vector<unsigned char>(blanks.size(), k.row));
    // The driver's half is exactly 150 rows, so no row mixes its bytes with blank ones.
    EXPECT_EQ(blanks.size(), static_cast<size_t>(150) * run.c.outRowBytes);
  }
}

TEST(PixgateCodes, MeaningsVersionsAndLanguages) {
  // A failure may sit in the upper half of the code: 0xEE520123 has 0xEE52 there, which is -4526
  // as a signed 16-bit number. The positive 8192 counts as success.
  struct {
    QSInt32 code;
    QSInt16 meaning;
  } codes[] = {{0, 0}, {8192, 0}, {-4526, -4526}, {static_cast<QSInt32>(0xEE520123u), -4526}, {-1, -1}};
  for (auto &k : codes) EXPECT_EQ(PixCodeMeaning(k.code), k.meaning) << k.code;
  // The major number decides first, so 2.10 is newer than 1.92 although 10 is less than 92. A text
  // without a readable version is not taken as old.
  struct {
    const char *text;
    bool old;
  } versions[] = {{"PIXDFLT 1.50", true},  {"PIXDFLT 1.91", true}, {"PIXDFLT 1.92", false},
                  {"PIXDFLT 2.10", false}, {"PIXDFLT 0.5", true},  {"", false},
                  {"PIXDFLT", false},      {"PIXDFLT x.y", false}};
  for (auto &k : versions) EXPECT_EQ(PixgateToolkitTooOld(k.text), k.old) << k.text;
  // The long version is cut after nine characters, which leaves the trailing point in "10.20.30.";
  // a text without a blank is looked at whole.
  struct {
    const char *text, *kept;
  } kept[] = {{"FAKEDRV 2.5", "2.5"},
              {"FAKEDRV", "0.0"},
              {"", "0.0"},
              {"Driver version 10.20.30.40.50", "10.20.30."},
              {"3.1", "3.1"}};
  for (auto &k : kept) {
    char out[16];
    PixgateCachedVersion(k.text, out, sizeof out);
    EXPECT_STREQ(out, k.kept) << k.text;
  }
  // The Windows ids of English, French, Spanish and German; they do not rise with the block's
  // language number.
  EXPECT_EQ(PixgateLanguageId(0), 1033);
  EXPECT_EQ(PixgateLanguageId(1), 1036);
  EXPECT_EQ(PixgateLanguageId(2), 1034);
  EXPECT_EQ(PixgateLanguageId(3), 1031);
}

// A fake toolkit over fake drivers, and a fake PIXTRAN folder.
struct FakeDriver {
  // Element n answers the request for description n; past the end the answer is an empty text.
  std::vector<std::string> scanners;
  std::string version = "FAKEDRV 2.5";
  bool loads = true;
  // Successful loads only, not lowered by an unload, so an unchanged count shows that the cache
  // answered.
  int loaded = 0;
};
// Keyed by base name, without the .PXN that gFiles carries. Records keep pointers to the elements,
// which a std::map leaves in place when others are added.
std::map<std::string, FakeDriver> gDrivers;
struct FakeFile {
  std::string name;
  QSUns16 date, time;
};
std::vector<FakeFile> gFiles;

// Messages other than a text request succeed without touching result. For a text, result must have
// room for PixTextSize bytes.
QSInt32 PIXCALL FakeEntry(void *handle, QSUns32 message, uintptr_t argument, void *result) {
  auto *d = static_cast<FakeDriver *>(handle);
  if (message != PixMsgGetText) return 0;
  std::string text;
  QSUns32 code = static_cast<QSUns32>(argument);
  if (code == PIX_TEXT_VERSION) {
    text = d->version;
  } else {
    for (size_t n = 0; n < d->scanners.size(); ++n)
      if (code == PIX_TEXT_DESCRIPTION(n)) text = d->scanners[n];
  }
  std::snprintf(static_cast<char *>(result), PixTextSize, "%s", text.c_str());
  return 0;
}
QSInt32 PIXCALL FakeInit() { return 0; }
QSInt32 PIXCALL FakeDone() { return 0; }
QSInt32 PIXCALL FakeLanguage(QSUns32) { return 0; }
QSInt32 PIXCALL FakeText(QSInt32, PixDriverRecord *, QSUns32, char *buffer, QSInt32) {
  buffer[0] = 0;
  return 0;
}
QSInt32 PIXCALL FakeLoad(QSInt32, const char *name, PixDriverRecord *record, QSInt32) {
  auto found = gDrivers.find(name);
  if (found == gDrivers.end() || !found->second.loads) return PixNoDriver;
  ++found->second.loaded;
  record->entry = FakeEntry;
  // Comes back to FakeEntry as its handle and tells it which driver is asked.
  record->handle = &found->second;
  return 0;
}
QSInt32 PIXCALL FakeUnload(PixDriverRecord *record) {
  record->entry = nullptr;
  return 0;
}

// The listing is just an index into gFiles, moved on by each name given.
bool NextFile(void *listing, char *name, size_t size) {
  auto *at = static_cast<size_t *>(listing);
  if (*at >= gFiles.size()) return false;
  std::snprintf(name, size, "%s", gFiles[(*at)++].name.c_str());
  return true;
}
// One index serves all listings, so a new one rewinds it and two cannot run side by side. With no
// files the start itself gives false.
size_t gListing = 0;
bool FirstFile(void **listing, char *name, size_t size) {
  gListing = 0;
  *listing = &gListing;
  return NextFile(*listing, name, size);
}
void EndFiles(void *) {}
bool Stamp(const char *name, QSUns16 *date, QSUns16 *time) {
  for (const FakeFile &f : gFiles)
    if (f.name == name) {
      *date = f.date;
      *time = f.time;
      return true;
    }
  return false;
}

using devtest::Alloc;
using devtest::Free;

class PixgateList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The null entries are procedures for running a scan; a test in this fixture that reached one
    // would crash.
    gPixToolkit = PixgateToolkit{FakeInit, FakeDone, FakeText, FakeLoad, FakeUnload,
                                 nullptr,  nullptr,  nullptr,  nullptr,  FakeLanguage};
    gPixPlatform = PixgatePlatform{FirstFile, NextFile, EndFiles, Stamp, nullptr, nullptr, nullptr, nullptr};
    // The cache lives in the registry and outlasts a test, so it is cleared or old names would
    // answer for the new drivers.
    PlugInKitCurrentSystem().regDelete("Software\\Orvane\\Tovik\\Isis");
    gDrivers.clear();
    gFiles.clear();
  }
  void TearDown() override { gPixPlatform = PixgatePlatform{}; }

  static std::string List() { return devtest::List(PixgateEntry, devtest::Block("", 0)); }
  static std::string Cached(const std::string &path) {
    char value[300];
    bool there = PlugInKitCurrentSystem().regGet(("Software\\Orvane\\Tovik\\Isis\\" + path).c_str(), value, 300);
    return there ? value : "(none)";
  }
  // Looks the device up without the entry point; a failed lookup reports through the block's
  // status.
  static std::string DriverOf(const char *device) {
    PixgateContext c{};
    TovikModuleBlock b{};
    c.block = &b;
    std::snprintf(b.device, sizeof b.device, "%s", device);
    return PixgateSetSource(c) ? c.driverName : "status " + std::to_string(b.status);
  }
};

TEST_F(PixgateList, CachesScannerNamesByDriverFileStamp) {
  gDrivers["DUO"].scanners = {"A", "B"};
  gDrivers["DIGIT"].scanners = {"9 Pro", "C"};
  gDrivers["BROKEN"].loads = false;
  gFiles = {{"DUO.PXN", 0x5a21, 0x6000}, {"BROKEN.PXN", 0x5a21, 0x6000}, {"DIGIT.PXN", 0x5a21, 0x6000}};
  // Each name ends in a zero and the list in one more, 4 + 4 + 1 = 9 bytes. The length is given
  // because the literal holds zeros. BROKEN, which does not load, adds nothing and does not stop
  // the listing.
  EXPECT_EQ(List(), std::string("* A\0* B\0\0", 9));
  EXPECT_EQ(Cached("CachedModuleInfo\\DUO\\Name0"), "A");
  EXPECT_EQ(Cached("CachedModuleInfo\\DUO\\Name1"), "B");
  EXPECT_EQ(Cached("CachedModuleInfo\\DUO\\Version"), "2.5");
  EXPECT_EQ(Cached("CachedModuleInfo\\DUO\\Date"), std::to_string(0x5a21));
  EXPECT_EQ(Cached("CachedModuleInfo\\DUO\\Time"), std::to_string(0x6000));
  EXPECT_EQ(Cached("CachedScannerInfo\\B"), "DUO");
  // A description beginning with a digit is cached as "." and ends the
  // driver's listing.
  EXPECT_EQ(Cached("CachedModuleInfo\\DIGIT\\Name0"), ".");
  EXPECT_EQ(Cached("CachedModuleInfo\\DIGIT\\Name1"), "(none)");
  EXPECT_EQ(Cached("CachedScannerInfo\\C"), "(none)");
  EXPECT_EQ(gDrivers["DUO"].loaded, 1);
  EXPECT_EQ(gDrivers["DIGIT"].loaded, 1);

  // Unchanged files: the cache answers, no driver is loaded.
  EXPECT_EQ(List(), std::string("* A\0* B\0\0", 9));
  EXPECT_EQ(gDrivers["DUO"].loaded, 1);
  EXPECT_EQ(gDrivers["DIGIT"].loaded, 1);

  // A later write time: the driver is asked again and its old names go.
  gDrivers["DUO"].scanners = {"A2"};
  gFiles[0].time = 0x6001;
  EXPECT_EQ(List(), std::string("* A2\0\0", 6));
  EXPECT_EQ(gDrivers["DUO"].loaded, 2);
  EXPECT_EQ(Cached("CachedModuleInfo\\DUO\\Name1"), "(none)");
  EXPECT_EQ(Cached("CachedScannerInfo\\B"), "(none)");
  EXPECT_EQ(Cached("CachedScannerInfo\\A"), "(none)");
  // An earlier date than the cache's is still current.
  gFiles[0].date = 0x5a20;
  // The time is later than the cached 0x6001 but does not count, since the date is compared first.
  gFiles[0].time = 0x7000;
  EXPECT_EQ(List(), std::string("* A2\0\0", 6));
  EXPECT_EQ(gDrivers["DUO"].loaded, 2);

  // Device names with or without the list's prefix.
  EXPECT_EQ(DriverOf("* A2"), "DUO");
  EXPECT_EQ(DriverOf("A2"), "DUO");
  // B went from the cache when DUO was asked again, so no driver serves it now.
  EXPECT_EQ(DriverOf("* B"), "status 5");
  EXPECT_EQ(DriverOf(""), "status 5");
}

TEST_F(PixgateList, EmptyFolderGivesAnEmptyList) { EXPECT_EQ(List(), std::string("\0\0", 2)); }

TEST_F(PixgateList, BlockWithoutFreeOrUnknownMessage) {
  TovikModuleBlock b{};
  // With no free procedure a context could not be given back, so each message is refused before
  // one is allocated.
  b.allocate = Alloc;
  for (QSUns32 message : {52u, 101u, 132u, 174u, 157u, 194u}) {
    PixgateEntry(message, &b);
    // The unary plus hands over a copy of the field, where EXPECT_EQ would otherwise bind a
    // reference to it.
    EXPECT_EQ(+b.status, TovikStatusNotSupported);
    EXPECT_EQ(static_cast<void *>(b.context), nullptr);
  }
  b.free = Free;
  PixgateEntry(0, &b);
  EXPECT_EQ(+b.status, TovikStatusNotSupported);
  EXPECT_NE(static_cast<void *>(b.context), nullptr) << "the context stays";
  // Info uses the context left by the unknown message and releases it at its end.
  PixgateEntry(TovikMessageInfo, &b);
  EXPECT_EQ(static_cast<void *>(b.context), nullptr);
  EXPECT_EQ(+b.pixelFlavor, 7);
  EXPECT_EQ(+b.documentFlavor, 15);
  EXPECT_EQ(+b.pluginFlavor, 0);
  // An Open that fails keeps the context until Close.
  std::snprintf(b.device, sizeof b.device, "* Nobody");
  PixgateEntry(TovikMessageOpen, &b);
  EXPECT_EQ(+b.status, TovikStatusNoDevice);
  EXPECT_NE(static_cast<void *>(b.context), nullptr);
  PixgateEntry(TovikMessageClose, &b);
  EXPECT_EQ(+b.status, TovikStatusSuccess);
  EXPECT_EQ(static_cast<void *>(b.context), nullptr);
}

}  // namespace
