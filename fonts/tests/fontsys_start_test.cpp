// Start-up and shut-down of the font system over a fake font server: the
// default font, its client data, the work buffers, client data of composite
// fonts, and the report of impossible states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fontsys_test_util.h"
#include "pd_fontsys.h"
#include "qs_startup.h"

namespace {

// A server that knows a set of names; it can refuse copies or definitions.
struct FakeServer {
  // Names this server can find, matched exactly. Tests may change the set while the font system
  // runs, to imitate fonts being installed or removed.
  std::set<std::string> known;
  bool refuseCopy = false;
  bool refuseDefine = false;
  // Counts the calls to freefont. It is not reset between starts within a test.
  int freed = 0;
};
// The server procedures receive no pointer to their fake, so they reach it through this global. It
// must be set for as long as fonts can be found or freed.
FakeServer *gFake = nullptr;

// Every known name gets the same server font, the fake itself, so fonts differ only in the name
// and id the font manager gives them. An unknown name returns 0 and leaves the output alone.
QSInt32 QSCALL FakeFind(const char *name, void *, FSServerFont *out) {
  if (!gFake->known.count(name)) return 0;
  *out = gFake;
  return 1;
}
QSInt32 QSCALL FakeDefine(const char *, FSServerFont *) { return gFake->refuseDefine ? 0 : 1; }
// Only counts. The server font is a member of the fixture, so there is nothing to release, and one
// pointer may be freed under several names.
void QSCALL FakeFree(const char *, FSServerFont) { ++gFake->freed; }
// The "copy" is the source's own server font. A refusal returns 0 without setting the output.
QSInt32 QSCALL FakeCopy(FSFontID, QSInt32, const char *const *, const QSInt16 *, FSServerFont sf, FSServerFont *out) {
  if (gFake->refuseCopy) return 0;
  *out = sf;
  return 1;
}

FSServerProcs FakeProcs() {
  // Zeroed first, so the procedures this server does not offer stay null.
  FSServerProcs p{};
  p.typeFlags = FSServerType1;
  p.findfont = FakeFind;
  p.definefont = FakeDefine;
  p.freefont = FakeFree;
  p.copywithnewencoding = FakeCopy;
  return p;
}

std::string NameOf(FSFontID id) {
  char b[FSFontNameMax + 1] = {};
  if (FSFontNameFromFontID(id, b, sizeof b) <= 0) return "?";
  return b;
}

class FontSys : public ::testing::Test {
 protected:
  void SetUp() override {
    QSSupportStartup();
    gFake = &fake_;
  }
  void TearDown() override {
    // Shut-down frees the remaining fonts through FakeFree, which uses gFake, so the pointer may
    // be cleared only afterwards.
    PDFontSysShutdown();
    gFake = nullptr;
    QSSupportShutdown();
  }
  // The names and the server have to be in place before PDFontSysInitialize, because that call
  // looks for the base font. Tests that loop shut down and come through here again, which
  // registers the server anew.
  void Start(std::set<std::string> known) {
    fake_.known = std::move(known);
    const FSServerProcs procs = FakeProcs();
    ASSERT_GE(FSRgstServer(&procs), 0);
    PDFontSysInitialize();
  }
  // Each test gets a new fixture object, so the names, refusals and count do not carry over from
  // one test to the next.
  FakeServer fake_;
};

TEST_F(FontSys, DefaultFontIsACopyOfTheFirstBaseFontFound) {
  struct Case {
    std::set<std::string> known;
    const char *base;
  };
  // Together the cases fix the order of preference: Helvetica, Arial, OrvaneSansMM, OrvaneSerifMM.
  // The set sorts its names, so the first case also shows that Helvetica wins over a name that
  // sorts before it.
  const Case cases[] = {
      {{"Arial", "Helvetica", "OrvaneSansMM"}, "Helvetica"},
      {{"OrvaneSerifMM", "Arial"}, "Arial"},
      {{"OrvaneSerifMM", "OrvaneSansMM"}, "OrvaneSansMM"},
      {{"OrvaneSerifMM"}, "OrvaneSerifMM"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.base);
    Start(c.known);
    EXPECT_STREQ(PDFontSysGetDefaultBaseName(), c.base);
    const FSFontID base = PDFontSysGetDefaultBaseFontID(), def = PDFontSysGetDefaultFontID();
    EXPECT_EQ(NameOf(base), c.base);
    EXPECT_EQ(NameOf(def), " ");
    ASSERT_NE(PDFontServerClientOf(base), nullptr);
    ASSERT_NE(PDFontServerClientOf(def), nullptr);
    EXPECT_EQ(PDFontServerClientOf(base)->flags, 0x110u);
    // The copy has the base font's 0x110 plus the bit 0x40, which makes 0x150.
    EXPECT_EQ(PDFontServerClientOf(def)->flags, 0x150u);
    EXPECT_EQ(PDFontServerClientOf(def)->useCount, 1);
    PDFontSysShutdown();
    EXPECT_EQ(PDFontSysGetDefaultFontID(), FSNoFont);
  }
}

TEST_F(FontSys, WithoutACopyTheBaseFontIsTheDefaultFont) {
  for (const bool refuseCopy : {true, false}) {
    SCOPED_TRACE(refuseCopy ? "copy refused" : "definition refused");
    // Exactly one step fails in each round: first the copy itself, then the definition of a copy
    // that was made. Both must fall back to the base font.
    fake_.refuseCopy = refuseCopy;
    fake_.refuseDefine = !refuseCopy;
    Start({"Arial"});
    EXPECT_EQ(PDFontSysGetDefaultFontID(), PDFontSysGetDefaultBaseFontID());
    EXPECT_EQ(NameOf(PDFontSysGetDefaultFontID()), "Arial");
    ASSERT_NE(PDFontServerClientOf(PDFontSysGetDefaultFontID()), nullptr);
    EXPECT_EQ(PDFontServerClientOf(PDFontSysGetDefaultFontID())->flags, 0x110u);
    // The refused copy is not left behind in the font table.
    EXPECT_EQ(fontsystest::ServerFontNames(), std::vector<std::string>{"Arial"});
    PDFontSysShutdown();
  }
}

// The server knows a font, but not one that can be a base font. Initialisation still completes,
// without a default font and with its work buffers made.
TEST_F(FontSys, NoBaseFontLeavesNoDefaultFont) {
  Start({"Times-Roman"});
  EXPECT_EQ(PDFontSysGetDefaultFontID(), FSNoFont);
  EXPECT_EQ(PDFontSysGetDefaultBaseFontID(), FSNoFont);
  EXPECT_STREQ(PDFontSysGetDefaultBaseName(), "");
  EXPECT_NE(PDFontSysGetWorkBuffers()->codes, nullptr);
}

TEST_F(FontSys, ShutdownUndefinesEveryFontAndFreesTheBuffers) {
  Start({"Helvetica", "Times-Roman"});
  const FSFontID times = FSfindfont("Times-Roman", nullptr);
  ASSERT_NE(times, FSNoFont);
  const QSInt16 widths[256] = {500};
  PDFontServerClientAcquire(times, 0x02, FSNoFont, widths, nullptr);
  PDFontServerClientAcquire(times, 0x08, FSNoFont, nullptr, nullptr);
  EXPECT_EQ(PDFontServerClientOf(times)->useCount, 2);
  // The second acquire adds a use, but its 0x08 neither replaces the flags nor joins them, and its
  // null widths leave the stored ones alone.
  EXPECT_EQ(PDFontServerClientOf(times)->flags, 0x02u);  // the first acquire's
  EXPECT_EQ(PDFontServerClientOf(times)->widths[0], 500);

  PDFontSysWorkBuffers *b = PDFontSysGetWorkBuffers();
  EXPECT_EQ(b->pairCapacity, 100);
  EXPECT_EQ(b->textCapacity, 200);
  ASSERT_NE(b->composite, nullptr);
  ASSERT_TRUE(PDFontSysGrowPairs(1000));
  EXPECT_EQ(b->pairCapacity, 1000);
  EXPECT_TRUE(PDFontSysGrowText(50));  // already holds it
  EXPECT_EQ(b->textCapacity, 200);
  // A request too large to meet returns false and leaves the buffer and its capacity as they were.
  EXPECT_FALSE(PDFontSysGrowPairs(0x7FFFFFFF));
  EXPECT_EQ(b->pairCapacity, 1000);

  PDFontSysShutdown();  // the client data go whole, whatever their counts
  // Three fonts were defined: Helvetica, its copy named " ", and Times-Roman.
  EXPECT_EQ(fake_.freed, 3);
  // The record of the buffers can still be read after shut-down; its pointer and capacities are
  // cleared.
  EXPECT_EQ(b->pairs, nullptr);
  EXPECT_EQ(b->pairCapacity, 0);
  EXPECT_EQ(b->textCapacity, 0);
}

TEST_F(FontSys, ReinitialisingMakesTheDefaultFontAgainAndKeepsTheBuffers) {
  Start({"Helvetica", "Arial", "Symbol"});
  ASSERT_NE(FSfindfont("Symbol", nullptr), FSNoFont);
  PDFontSysWorkBuffers *b = PDFontSysGetWorkBuffers();
  // Kept to compare addresses later: the same pointer after reinitialising means that the buffer
  // was not allocated again.
  char *text = b->text;
  fake_.known.erase("Helvetica");  // the installed fonts changed
  PDFontSysReinitialize();
  EXPECT_STREQ(PDFontSysGetDefaultBaseName(), "Arial");
  EXPECT_EQ(NameOf(PDFontSysGetDefaultFontID()), " ");
  EXPECT_EQ(fontsystest::ServerFontNames().size(), 2u);  // Arial and " "; Symbol was undefined
  EXPECT_EQ(b->text, text);
}

TEST_F(FontSys, ReleasingACompositeReleasesItsFontsAndUndefinesTheRoman) {
  Start({"Helvetica", "Type0Font", "Desc", "Desc-Roman", "Fallback"});
  const FSFontID type0 = FSfindfont("Type0Font", nullptr), desc = FSfindfont("Desc", nullptr),
                 roman = FSfindfont("Desc-Roman", nullptr), fallback = FSfindfont("Fallback", nullptr);
  // Each part has a client with a use of its own before the composite is made, and releasing the
  // composite gives up one use of each. The fallback has two, so it outlives that.
  PDFontServerClientAcquire(desc, 0x10, FSNoFont, nullptr, nullptr);
  PDFontServerClientAcquire(roman, 0x02, FSNoFont, nullptr, nullptr);
  PDFontServerClientAcquire(fallback, 0x10, FSNoFont, nullptr, nullptr);
  PDFontServerClientAcquire(fallback, 0x10, FSNoFont, nullptr, nullptr);  // held elsewhere too
  PDCMap held = PDCMapAcquire("Identity-H");                              // keeps the CMap alive to count its uses
  PDFontCompositeRec rec{};
  rec.encodingCMap = PDCMapAcquire("Identity-H");
  ASSERT_NE(rec.encodingCMap, nullptr);
  // Counts the use behind held as well as the one in rec, so exactly one less is expected once the
  // composite is gone.
  const QSInt32 uses = PDCMapGetUseCount(rec.encodingCMap);
  rec.fonts[PDCompositeDescendant] = desc;
  rec.fonts[PDCompositeRoman] = roman;
  rec.fonts[PDCompositeFallback] = fallback;
  rec.fonts[PDCompositeVertical] = FSNoFont;
  std::strcpy(rec.romanName, "Desc-Roman");

  PDFontServerClient *c = PDFontServerClientAcquire(type0, 0x210, FSNoFont, nullptr, &rec);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->composite, nullptr);
  EXPECT_STREQ(c->composite->romanName, "Desc-Roman");
  // Acquiring again returns the same client and adds a second use, so the first release below
  // gives 1 and the second 0.
  EXPECT_EQ(PDFontServerClientAcquire(type0, 0, FSNoFont, nullptr, nullptr), c);
  EXPECT_EQ(PDFontServerClientRelease(c, 0), 1);  // a use is left: nothing goes
  EXPECT_NE(PDFontServerClientOf(desc), nullptr);

  EXPECT_EQ(PDFontServerClientRelease(c, 0), 0);
  // The client data are also taken off the font, so the shut-down in TearDown does not meet them
  // there. The checks that follow describe the state after both steps.
  FSSetClientData(type0, nullptr);
  EXPECT_EQ(PDFontServerClientOf(desc), nullptr);
  EXPECT_EQ(PDFontServerClientOf(roman), nullptr);
  ASSERT_NE(PDFontServerClientOf(fallback), nullptr);
  // Two uses less the composite's one.
  EXPECT_EQ(PDFontServerClientOf(fallback)->useCount, 1);
  EXPECT_EQ(PDCMapGetUseCount(held), uses - 1);
  // Gives back the test's own use of the CMap, through its code map interface.
  PDCodeMap heldMap = PDCMapAsCodeMap(held);
  heldMap->procs->Release(heldMap);
  // Of the parts, only the roman font is undefined with the composite. The descendant loses its
  // client data but stays in the font table.
  const std::vector<std::string> fonts = fontsystest::ServerFontNames();
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), "Desc-Roman"), 0);
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), "Desc"), 1);
  EXPECT_EQ(PDFontServerClientRelease(nullptr, 0), -1);
}

TEST(FontSysReport, CantHappenTextsHaveTheirTwoForms) {
  struct Case {
    QSInt32 id;
    const char *message;
    const char *file;
    QSInt32 line;
    std::string text;
  };
  // Both are longer than the formatter takes: it keeps 200 characters of the file name and 100 of
  // the message.
  const std::string longFile(300, 'f'), longMessage(150, 'm');
  // An id of 0 with no message gives the short form, and the others the long one. The id is
  // printed as unsigned hexadecimal, so -1 becomes 0xffffffff.
  const Case cases[] = {
      {0, nullptr, "fs_heap.cpp", 47, "CantHappen Abort\n>>in fs_heap.cpp at line 47"},
      {0x1F, "bad block", "fs_heap.cpp", 12,
       "CantHappenMsg Abort with ErrID 0x1f\n>>bad block\n>>in fs_heap.cpp at line 12"},
      {-1, longMessage.c_str(), longFile.c_str(), 2147483647,
       "CantHappenMsg Abort with ErrID 0xffffffff\n>>" + longMessage.substr(0, 100) + "\n>>in " +
           longFile.substr(0, 200) + " at line 2147483647"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    char out[PDFontSysCantHappenTextSize];
    const QSInt32 n = PDFontSysFormatCantHappen(c.id, c.message, c.file, c.line, out, sizeof out);
    EXPECT_EQ(std::string(out), c.text);
    EXPECT_EQ(n, (QSInt32)c.text.size());
  }
  // Ten bytes leave room for nine characters and the terminator. The result is the length written,
  // 9, not the length the whole text would have had.
  char small[10];
  EXPECT_EQ(PDFontSysFormatCantHappen(0, nullptr, "x.cpp", 1, small, sizeof small), 9);
  EXPECT_STREQ(small, "CantHappe");
}

std::string gShown;
// Joins caption and text with "|" so that one comparison checks both. The 7 is there to be
// recognised when the report hands back the alert's answer.
QSInt32 Capture(const char *text, const char *caption) {
  gShown = std::string(caption) + "|" + text;
  return 7;
}

TEST(FontSysReport, ReportsGoThroughTheAlertProcedure) {
  // This test has no fixture to restore the alert procedure, so it keeps the previous one and puts
  // it back at the end.
  PDFontSysAlertProc old = PDFontSysSetAlertProc(Capture);
  EXPECT_EQ(PDFontSysReportCantHappen(0, nullptr, "a.cpp", 3), 7);
  EXPECT_EQ(gShown, "QVD.DLL|CantHappen Abort\n>>in a.cpp at line 3");
  PDFontSysSetAlertProc(old);
}

}  // namespace
