// The system font list: the faces listed and their names, attributes,
// metrics and widths, lookups, the rebuild on a font change and the
// failures, natively over a scripted stand-in of the platform and of the
// font manager; under Windows over GDI, the fonts the machine has and the
// font manager's stand-in beside the test program.
#include "pde_sysfont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc_test_host.h"
#include "pde_errors.h"
#include "pde_font.h"
#include "pde_sysfont_qfm.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

QSAtom A(const char *text) { return QSAtomFromString(text); }
// A null atom prints as "-", which lets the tables below write a missing char set or encoding as
// plain text.
std::string S(QSAtom atom) { return atom == QSAtomNull ? "-" : QSAtomGetString(atom); }

// Collects the entries in list order, which many tests use as an index. The procedure has no
// captures, so that it converts to a function pointer, and gets the vector through data. The
// handles are not acquired: a rebuild of the list may end them.
std::vector<PDESysFont> Listed() {
  std::vector<PDESysFont> fonts;
  PDEEnumSysFonts(
      [](PDESysFont f, void *data) -> QSBool {
        static_cast<std::vector<PDESysFont> *>(data)->push_back(f);
        // A nonzero answer asks for the next font; 0 would end the walk.
        return 1;
      },
      &fonts);
  return fonts;
}

// The record is zeroed first, so a field the call doesn't fill reads as 0 in the tests.
PDEFontAttrs Attrs(PDESysFont f) {
  PDEFontAttrs a;
  std::memset(&a, 0, sizeof a);
  PDESysFontGetAttrs(f, &a, sizeof a);
  return a;
}

#ifndef _WIN32

// Builds one face for the scripted platform. The defaults describe a TrueType face with variable
// pitch; family is a number that ties the styles of one family together.
PDESysScriptFace Face(const char *name, QSInt32 family, QSInt32 weight, uint8_t italic, QSUns32 type = 4,
                      uint8_t charSet = 0, uint8_t pitchAndFamily = 0x22) {
  PDESysScriptFace f;
  std::memset(&f, 0, sizeof f);
  // The copy stops at 31 characters and the memset above has cleared the rest, so a long name is
  // still terminated.
  std::strncpy(f.face.faceName, name, 31);
  f.face.weight = weight;
  f.face.italic = italic;
  f.face.charSet = charSet;
  f.face.pitchAndFamily = pitchAndFamily;
  f.fontType = type;
  f.family = family;
  // em 2048 units.
  f.metrics = {2300, 252, 1854, 434, 67, 1048, 4096, weight, 1, 2000};
  f.measurable = 1;
  // Code i is 8i wide in em units, so a scaled width shows which code it was taken from.
  for (int i = 0; i < 256; ++i) f.widths[i] = i * 8;
  f.em = 2048;
  return f;
}

// Its address alone is used, as a main window that isn't null; with a null one the rebuild leaves
// no list.
int gMain = 0;

class PDESysFontTest : public pctest::PageCraftTest {
 protected:
  // Scripts the faces and has the list rebuilt from them. The member script keeps them alive while
  // the platform may still read them, and the main window must be set before the font change, as
  // the rebuild needs it. A failed ASSERT leaves just this helper, not the test that called it.
  void Use(const std::vector<PDESysScriptFace> &faces) {
    script = faces;
    PDESysPlatScript(script.data(), (QSInt32)script.size());
    gPCMainWindow = &gMain;
    ASSERT_TRUE(PDESysPlatSendFontChange()) << "the hidden window was not made at init";
  }
  // The list is emptied while the platform is still scripted; then the script and the window
  // failure are reset, so the next test starts without them, and the base is taken down last.
  void TearDown() override {
    // No main window: the rebuild leaves no list.
    gPCMainWindow = nullptr;
    PDESysFontListRebuild();
    PDESysPlatScript(nullptr, 0);
    PDESysPlatFailWindow(0);
    PageCraftTest::TearDown();
  }
  std::vector<PDESysScriptFace> script;
};

// Ten faces of which seven are listed: Raster, Vector and the bold Half Raster aren't TrueType.
// The order here is the order of the list, and several tests rely on it, such as fonts[5] for Sym
// Bol.
const std::vector<PDESysScriptFace> kFaces = {
    Face("Liberation Sans", 1, 400, 0),
    Face("Liberation Sans", 1, 700, 0),
    Face("Liberation Sans", 1, 400, 1),
    Face("Liberation Sans", 1, 700, 1),
    Face("Bold Only", 2, 700, 0, 4, 0, 0x12),  // roman, variable pitch
    Face("Raster", 3, 400, 0, 1),
    Face("Vector", 4, 400, 0, 0),
    Face("Sym Bol", 5, 400, 1, 4, 2, 0x40),      // script family, symbol char set
    Face("Half Raster", 6, 400, 0, 4, 0, 0x31),  // fixed pitch, modern
    Face("Half Raster", 6, 700, 0, 1),
};

// Spaces go out of the names, and a style suffix is added only if the family has more than one
// TrueType face. "Bold Only" therefore has no ",Bold" despite its weight of 700. Italic adds 0x40
// to the flags: 0x20 becomes 0x60.
TEST_F(PDESysFontTest, ListsTrueTypeFacesWithTheirNamesAndAttributes) {
  Use(kFaces);
  struct Row {
    const char *name;
    QSUns32 flags;
    const char *charSet, *encoding;
  } const rows[] = {
      {"LiberationSans", 0x20, "Roman", "WinAnsiEncoding"},
      {"LiberationSans,Bold", 0x20, "Roman", "WinAnsiEncoding"},
      {"LiberationSans,Italic", 0x60, "Roman", "WinAnsiEncoding"},
      {"LiberationSans,BoldItalic", 0x60, "Roman", "WinAnsiEncoding"},
      {"BoldOnly", 0x22, "Roman", "WinAnsiEncoding"},
      {"SymBol", 0x4c, "-", "-"},
      {"HalfRaster", 0x21, "Roman", "WinAnsiEncoding"},  // one TrueType face: no suffix
  };
  const std::vector<PDESysFont> fonts = Listed();
  // ASSERT, because the loop below uses the index of a font to read rows.
  ASSERT_EQ(fonts.size(), std::size(rows));
  for (size_t i = 0; i < fonts.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const PDEFontAttrs a = Attrs(fonts[i]);
    EXPECT_EQ(S(PDESysFontGetName(fonts[i])), rows[i].name);
    EXPECT_EQ(S(a.type), "TrueType");
    EXPECT_EQ(a.flags, rows[i].flags);
    EXPECT_EQ(S(a.charSet), rows[i].charSet);
    EXPECT_EQ(S(a.encoding), rows[i].encoding);
    QSAtom encoding = 0;
    EXPECT_EQ(PDESysFontGetEncoding(fonts[i], &encoding), 0);
    EXPECT_EQ(S(encoding), rows[i].encoding);
  }
  // The walk stops when the procedure says so.
  int calls = 0;
  // The procedure answers 1 at the first call and 0 at the second, so a walk over seven fonts has
  // to end after two.
  PDEEnumSysFonts([](PDESysFont, void *n) -> QSBool { return ++*static_cast<int *>(n) < 2; }, &calls);
  EXPECT_EQ(calls, 2);
}

TEST_F(PDESysFontTest, MeasuresMetricsAtAThousandUnitsAnEm) {
  // Four faces in families of their own, one for each way the measuring can go: with outline
  // metrics, without them, without room for them, and not measurable at all.
  std::vector<PDESysScriptFace> faces = {Face("A", 1, 700, 0), Face("B", 2, 400, 0), Face("C", 3, 400, 0),
                                         Face("D", 4, 400, 0)};
  faces[1].metrics.outline = 0;   // no outline metrics: the box right is MaxWidth
  faces[2].metrics.outline = -1;  // no room for them: the right stays
  faces[3].measurable = 0;
  Use(faces);
  const std::vector<PDESysFont> fonts = Listed();
  ASSERT_EQ(fonts.size(), 4u);
  const PDEFontAttrs a = Attrs(fonts[0]);
  // 1048 x 1000 / 2048 = 511.7; 4096 -> 2000; 1854 -> 905.3; 434 -> 211.9; 67 -> 32.7.
  EXPECT_EQ(a.avgWidth, 512);
  EXPECT_EQ(a.missingWidth, 512);
  EXPECT_EQ(a.maxWidth, 2000);
  EXPECT_EQ(a.ascent, 905);
  EXPECT_EQ(a.descent, 212);
  EXPECT_EQ(a.leading, 33);
  EXPECT_EQ(a.capHeight, 724);
  EXPECT_EQ(a.xHeight, 506);
  // The stem follows from the weight of 700 by integer division: 89600 / 550 gives 162.
  EXPECT_EQ(a.stemV, 128 * 700 / 550);
  // Box edges are fixed-point numbers with 16 fraction bits, so 1 is stored as 65536.
  EXPECT_EQ(a.left, -250 * 65536);
  EXPECT_EQ(a.bottom, -250 * 65536);
  EXPECT_EQ(a.top, 1000 * 65536);
  EXPECT_EQ(a.right, 977 * 65536);  // 2000 x 1000 / 2048
  EXPECT_EQ(Attrs(fonts[1]).right, 2000 * 65536);
  EXPECT_EQ(Attrs(fonts[2]).right, 0);
  // Unmeasurable: the record is still copied, then 1 is raised.
  PDEFontAttrs d;
  // The filler proves that the name and the zero ascent were written by the call, although it then
  // raises.
  std::memset(&d, 0xAA, sizeof d);
  EXPECT_EQ(Raised([&] { PDESysFontGetAttrs(fonts[3], &d, sizeof d); }), PDEErrFailed);
  EXPECT_EQ(S(d.name), "D");
  EXPECT_EQ(d.ascent, 0);
  // A short buffer gets only its size.
  unsigned char shortBuffer[8];
  std::memset(shortBuffer, 0xAA, sizeof shortBuffer);
  // With a size of 2 the call may write bytes 0 and 1 only, so byte 2 must still hold the filler.
  PDESysFontGetAttrs(fonts[0], shortBuffer, 2);
  EXPECT_EQ(shortBuffer[2], 0xAA);
}

TEST_F(PDESysFontTest, WidthsAndInfo) {
  std::vector<PDESysScriptFace> faces = {Face("A", 1, 400, 0), Face("B", 2, 400, 0)};
  // An em of 0 leaves nothing to scale to a thousand by, so the widths of this face must raise.
  faces[1].em = 0;
  Use(faces);
  const std::vector<PDESysFont> fonts = Listed();
  ASSERT_EQ(fonts.size(), 2u);
  QSInt16 widths[256];
  PDESysFontGetWidths(fonts[0], widths);
  EXPECT_EQ(widths[0], 0);
  EXPECT_EQ(widths[65], 254);   // 520 x 1000 / 2048 = 253.9
  EXPECT_EQ(widths[255], 996);  // 2040 x 1000 / 2048 = 996.1
  EXPECT_EQ(Raised([&] { PDESysFontGetWidths(fonts[1], widths); }), PDEErrFailed);

  QSAtom info[5];
  std::memset(info, 0xAA, sizeof info);
  // The size is in bytes and an atom takes two, so 4 asks for the name and the type only. The 10
  // below covers five atoms: four are filled and the fifth is set to zero.
  PDESysFontGetInfo(fonts[0], info, 4);
  EXPECT_EQ(S(info[0]), "A");
  EXPECT_EQ(S(info[1]), "TrueType");
  EXPECT_EQ(info[2], 0xAAAA) << "bytes beyond the size were written";
  PDESysFontGetInfo(fonts[0], info, 10);
  EXPECT_EQ(S(info[2]), "Roman");
  EXPECT_EQ(S(info[3]), "WinAnsiEncoding");
  EXPECT_EQ(info[4], 0) << "the size is zeroed beyond the 8 bytes";
}

// Bit 1 of the flags asks for the name and the char set to match, bit 2 for the type. With 0 the
// first entry is taken whatever is wanted. The wanted type Type1 isn't in this list, so 2 and 3
// find nothing until it is changed to TrueType.
TEST_F(PDESysFontTest, FindsByNameAndType) {
  Use(kFaces);
  const std::vector<PDESysFont> fonts = Listed();
  PDEFontAttrs want;
  std::memset(&want, 0, sizeof want);
  want.name = A("SymBol");
  want.charSet = QSAtomNull;
  want.type = A("Type1");
  struct Case {
    QSUns32 flags;
    PDESysFont expect;
  } const cases[] = {{0, fonts[0]}, {1, fonts[5]}, {2, nullptr}, {3, nullptr}};
  for (const Case &c : cases) EXPECT_EQ(PDEFindSysFont(&want, sizeof want, c.flags), c.expect) << c.flags;
  // SymBol has no char set, so asking for Roman under the same name has to fail.
  want.charSet = A("Roman");  // the char set must match as well
  EXPECT_EQ(PDEFindSysFont(&want, sizeof want, 1), nullptr);
  want.type = A("TrueType");
  want.name = A("LiberationSans,Italic");
  EXPECT_EQ(PDEFindSysFont(&want, sizeof want, 3), fonts[2]);

  // A font object made from a system font finds it again, and carries its widths.
  PDEFont font = PDEFontCreateFromSysFont(fonts[4], 0);
  EXPECT_EQ(PDEFindSysFontForFont(font, 1), fonts[4]);
  QSInt16 made[256], listed[256];
  PDEFontGetWidths(font, made);
  PDESysFontGetWidths(fonts[4], listed);
  EXPECT_EQ(std::memcmp(made, listed, sizeof made), 0);
  PDEFontAttrs fa;
  PDEFontGetAttrs(font, &fa, sizeof fa);
  EXPECT_EQ(S(fa.name), "BoldOnly");
  // Releases the reference that PDEFontCreateFromSysFont gave; the entry in the list stays.
  PDERelease(font);
}

TEST_F(PDESysFontTest, FontChangeRebuildsTheList) {
  Use(kFaces);
  ASSERT_EQ(PDESysFontCount(), 7);
  // The live count is taken with seven entries in the list. After the change there are eight, so
  // it may grow by one; had the old entries stayed, it would have grown by eight.
  const QSInt32 live = PDEObjectCountLive();
  std::vector<PDESysScriptFace> more = kFaces;
  more.push_back(Face("New Face", 9, 400, 0));
  Use(more);
  EXPECT_EQ(PDEObjectCountLive(), live + 1) << "the old entries were not released";
  const std::vector<PDESysFont> fonts = Listed();
  ASSERT_EQ(fonts.size(), 8u);
  EXPECT_EQ(S(PDESysFontGetName(fonts.back())), "NewFace");
  // An entry acquired across the change outlives it.
  PDEAcquire(fonts[0]);
  Use({Face("Other", 1, 400, 0)});
  EXPECT_EQ(S(PDESysFontGetName(fonts[0])), "LiberationSans");
  PDERelease(fonts[0]);
  EXPECT_EQ(PDESysFontCount(), 1);
}

TEST_F(PDESysFontTest, FailuresAndBadArguments) {
  Use(kFaces);
  // No main window: no context, no list, nothing found.
  gPCMainWindow = nullptr;
  PDESysFontListRebuild();
  EXPECT_EQ(PDESysFontCount(), 0);
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(PDEFindSysFont(nullptr, 0, 0), nullptr);
  // Not a system font.
  PDEFont font = nullptr;
  PDEFontAttrs a;
  std::memset(&a, 0, sizeof a);
  a.name = A("Helvetica");
  a.type = A("Type1");
  // A font made from attributes is an object of another type. The system font calls must raise for
  // it, and for null, before they read any entry.
  font = PDEFontCreate(&a, sizeof a, 0, 0, nullptr, nullptr, QSAtomNull, nullptr, 0, 0, 0);
  EXPECT_EQ(Raised([&] { PDESysFontGetName(font); }), PDEErrBadParm);
  EXPECT_EQ(Raised([&] { PDESysFontGetWidths(nullptr, nullptr); }), PDEErrBadParm);
  PDERelease(font);
  // The hidden window not made: the list's start-up raises 1.
  PDESysFontListFree();
  PDESysPlatFailWindow(1);
  EXPECT_EQ(Raised([] { PDESysFontListInit(); }), PDEErrFailed);
  PDESysPlatFailWindow(0);
  // Starting once more after the failure shows that it left nothing in the way, and gives the
  // tear-down an initialised list.
  PDESysFontListInit();
  EXPECT_NE(PDESysPlatWindow(), nullptr);
}

TEST_F(PDESysFontTest, ServedThroughTheTable) {
  Use(kFaces);
  HFT table = Served(PDSysFontTableName, PDSysFontTableVersion);
  ASSERT_NE(table, nullptr);
  typedef QSAtom(QSCALL * GetName)(PDESysFont);
  typedef PDESysFont(QSCALL * Find)(const PDEFontAttrs *, QSInt32, QSUns32);
  // The table holds untyped pointers, so the slot has to be cast to the exact signature, calling
  // convention included. Slot 2 is the search and slot 8 the name; with flags 0 the search gives
  // the first entry and doesn't need a wanted record.
  PDESysFont first = reinterpret_cast<Find>(table[2])(nullptr, 0, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(S(reinterpret_cast<GetName>(table[8])(first)), "LiberationSans");
}

// The font manager's records as it hands them out.
void Put16(std::vector<unsigned char> &r, size_t at, int v) {
  // Low byte first. A negative value comes out as two's complement: -168 is 0xFF58 and is stored
  // as 0x58 0xFF.
  r[at] = (unsigned char)(v & 0xFF);
  r[at + 1] = (unsigned char)((v >> 8) & 0xFF);
}

// Builds a metrics record: the flags in the first four bytes, low byte first, then 16-bit fields
// at fixed offsets. Bytes not listed stay 0.
std::vector<unsigned char> MetricsRecord(QSUns32 flags, size_t size = 64) {
  std::vector<unsigned char> r(size);
  for (int i = 0; i < 4; ++i) r[i] = (unsigned char)(flags >> (8 * i));
  // Pairs of offset and value. As the metrics test reads them back: left, top, right and bottom
  // from 8 on, the missing width at 16, stemV and stemH at 24 and 26, cap height and x height at
  // 28 and 30, ascent, descent and leading from 34 on, and the italic angle at 44.
  const int fields[][2] = {{8, -168}, {10, 1044}, {12, 1079}, {14, -341}, {16, 250}, {24, 140}, {26, 60},
                           {28, 676}, {30, 461},  {34, 683},  {36, -217}, {38, 120}, {44, -12}};
  // A field is written only if both its bytes fit. The last one ends at 46, the shortest size that
  // holds them all.
  for (const auto &f : fields)
    if ((size_t)f[0] + 2 <= size) Put16(r, (size_t)f[0], f[1]);
  return r;
}

// count widths announced, room for `room` at the offset; width of code i is 3i + 1.
std::vector<unsigned char> WidthsRecord(int count, int offset, int room) {
  // The count goes to offset 4 and the place of the widths to 56, so the offset must be at least
  // 58. The count and the room are separate arguments so that a record can announce more widths
  // than it holds.
  std::vector<unsigned char> r((size_t)offset + (size_t)room * 2);
  Put16(r, 4, count);
  Put16(r, 56, offset);
  for (int i = 0; i < room; ++i) Put16(r, (size_t)offset + (size_t)i * 2, 3 * i + 1);
  return r;
}

struct ManagerFont {
  // The vectors own the bytes that the font's record pointers refer to. The pointers are set in
  // Script and not before, because a copied vector has another buffer.
  std::vector<unsigned char> metrics, widths;
  PDESysScriptQFMFont font;
};

ManagerFont Managed(const char *face, const char *name, QSUns32 typeWord, QSUns32 flags = 0x22,
                    std::vector<unsigned char> widths = WidthsRecord(256, 58, 256)) {
  ManagerFont m;
  m.metrics = MetricsRecord(flags);
  m.widths = std::move(widths);
  std::memset(&m.font, 0, sizeof m.font);
  std::strncpy(m.font.face.faceName, face, 31);
  m.font.face.weight = 400;
  // Only the pointer is kept, so the string must outlive the scripted font; the tests pass
  // literals.
  m.font.name = name;
  m.font.typeWord = typeWord;
  m.font.selectAnswer = kPDEQFMHandled;
  return m;
}

// The manager's stand-in is scripted before the plug-in starts, so that
// its start-up connects (or not) as the program's does.
class PDESysFontManagerTest : public pctest::PageCraftTest {
 protected:
  // Sets the manager up for the next start of the plug-in. The fonts come by value, so a test may
  // change managed and pass it in again. Once they are in place, the pointers and sizes are taken
  // from their vectors.
  void Script(const char *module, bool running, std::vector<ManagerFont> fonts) {
    managed = std::move(fonts);
    scripted.clear();
    for (ManagerFont &m : managed) {
      m.font.metrics = m.metrics.data();
      // The sizes are 16 bits wide, so a record must stay below 65536 bytes.
      m.font.metricsSize = (QSUns16)m.metrics.size();
      m.font.widths = m.widths.data();
      m.font.widthsSize = (QSUns16)m.widths.size();
      scripted.push_back(m.font);
    }
    PDESysPlatScriptQFM(module, running, scripted.data(), (QSInt32)scripted.size());
  }
  // Runs the base set-up that SetUp leaves out, so a test has to call Script before it. The one
  // TrueType face scripted here comes after the manager's fonts in the list.
  void Start() {
    PageCraftTest::SetUp();
    faces = {Face("Liberation Sans", 1, 400, 0)};
    PDESysPlatScript(faces.data(), (QSInt32)faces.size());
    gPCMainWindow = &gMain;
    ASSERT_TRUE(PDESysPlatSendFontChange());
  }
  // Empty on purpose: the base set-up would start the plug-in before the test has scripted the
  // manager.
  void SetUp() override {}
  void TearDown() override {
    gPCMainWindow = nullptr;
    PDESysFontListRebuild();
    PDESysPlatScript(nullptr, 0);
    PageCraftTest::TearDown();
    // Checked after the base tear-down, since it is the unload that has to let go of the manager's
    // module.
    EXPECT_FALSE(PDESysPlatQFMLoaded()) << "the manager's module stayed bound after unload";
    PDESysPlatScriptQFM(nullptr, 0, nullptr, 0);
  }
  std::vector<ManagerFont> managed;
  std::vector<PDESysScriptQFMFont> scripted;
  std::vector<PDESysScriptFace> faces;
};

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (PDESysFont f : Listed()) names.push_back(S(PDESysFontGetName(f)));
  return names;
}

// The three rows are a manager that runs without a module, a known module that isn't running, and
// a running one under a name that isn't looked for. In each the list must hold the TrueType face
// alone.
TEST_F(PDESysFontManagerTest, WithoutARunningManagerTrueTypeOnly) {
  struct Case {
    const char *module;
    bool running;
  } const cases[] = {{nullptr, true}, {"QFM32", false}, {"QFMX", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.module ? c.module : "none");
    Script(c.module, c.running, {Managed("Nimbus Roman", "NimbusRoman-Regular", kPDEQFMType1)});
    Start();
    EXPECT_FALSE(PDESysFontManagerConnected());
    EXPECT_FALSE(PDESysPlatQFMLoaded()) << "a manager that is not running stays unbound";
    EXPECT_EQ(Names(), std::vector<std::string>{"LiberationSans"});
    // Called by hand, because the next row needs the plug-in to start afresh.
    TearDown();
  }
  Script(nullptr, false, {});
  // The test framework calls TearDown once more at the end, so the plug-in is started again to
  // give it something to take down.
  PageCraftTest::SetUp();
}

TEST_F(PDESysFontManagerTest, ItsType1FontsComeFirstWithTheirMetrics) {
  // Found under the last of its names.
  Script("QFM16", true,
         {Managed("Nimbus Roman", "NimbusRoman-Regular", kPDEQFMType1), Managed("Raster", "NotType1", 0x200),
          Managed("Standard Symbols PS", "StandardSymbolsPS", kPDEQFMType1, 0x04),
          Managed("Orvane Sans", "OrvaneSansMM", kPDEQFMType1 | kPDEQFMMultipleMaster)});
  // A second answer that counts as success when the font is selected. The first Script call filled
  // managed; the one below hands over the changed fonts.
  managed[2].font.selectAnswer = kPDEQFMHandledAlso;
  Script("QFM16", true, managed);
  Start();
  EXPECT_TRUE(PDESysFontManagerConnected());
  // The manager's fonts keep their order and come before the TrueType face. The one with type word
  // 0x200 is left out, as it lacks the Type1 bit.
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"NimbusRoman-Regular", "StandardSymbolsPS", "OrvaneSansMM", "LiberationSans"}));
  const std::vector<PDESysFont> fonts = Listed();
  ASSERT_EQ(fonts.size(), 4u);
  // This must come before the calls that ask for the char set or encoding: those fill the identity
  // into the entry, and the check for an empty char set would fail.
  PDEFontAttrs a = Attrs(fonts[0]);
  EXPECT_EQ(S(a.type), "Type1");
  EXPECT_EQ(S(Attrs(fonts[2]).type), "MMType1_K");
  EXPECT_EQ(a.charSet, 0) << "no identity before it is asked for";
  EXPECT_EQ(a.flags, 0x22u);
  EXPECT_EQ(a.left, -168 * 65536);
  EXPECT_EQ(a.top, 1044 * 65536);
  EXPECT_EQ(a.right, 1079 * 65536);
  EXPECT_EQ(a.bottom, -341 * 65536);
  const QSInt16 got[] = {a.missingWidth, a.stemV,   a.stemH,   a.capHeight,  a.xHeight,
                         a.ascent,       a.descent, a.leading, a.italicAngle};
  const QSInt16 want[] = {250, 140, 60, 676, 461, 683, -217, 120, -12};
  EXPECT_EQ(std::vector<QSInt16>(got, got + 9), std::vector<QSInt16>(want, want + 9));
  EXPECT_EQ(a.maxWidth, 0);
  // Identity from the flags: symbolic has no char set.
  struct Row {
    size_t index;
    const char *charSet, *encoding;
  } const rows[] = {{0, "Roman", "WinAnsiEncoding"}, {1, "-", "-"}};
  for (const Row &r : rows) {
    QSAtom info[4];
    // Asking for the info works out the identity from the record's flags: 0x22 gives Roman with
    // WinAnsiEncoding, 0x04 gives neither. The attributes read after the loop then carry it too.
    PDESysFontGetInfo(fonts[r.index], info, sizeof info);
    EXPECT_EQ(S(info[2]), r.charSet);
    EXPECT_EQ(S(info[3]), r.encoding);
    QSAtom encoding = 0;
    PDESysFontGetEncoding(fonts[r.index], &encoding);
    EXPECT_EQ(S(encoding), r.encoding);
  }
  EXPECT_EQ(S(Attrs(fonts[0]).charSet), "Roman");
  // The widths from the record, and a font object made from the entry.
  QSInt16 widths[256];
  PDESysFontGetWidths(fonts[0], widths);
  // The record gives code i the width 3i + 1, so code 0 has 1 and code 255 has 766, taken without
  // scaling.
  EXPECT_EQ(widths[0], 1);
  EXPECT_EQ(widths[255], 766);
  PDEFont font = PDEFontCreateFromSysFont(fonts[0], 0);
  QSInt16 made[256];
  PDEFontGetWidths(font, made);
  EXPECT_EQ(std::memcmp(made, widths, sizeof made), 0);
  EXPECT_EQ(PDEFindSysFontForFont(font, 3), fonts[0]);
  PDERelease(font);
}

// What the manager's records say is checked against their sizes: a bad
// record gives no widths or no metrics (error 1), never a read past it.
TEST_F(PDESysFontManagerTest, RecordsAreCheckedAgainstTheirSize) {
  struct Case {
    const char *name;
    std::vector<unsigned char> widths;
    size_t metricsSize;
    QSInt32 selectAnswer;
    QSErrorCode widthsCode, attrsCode;
    int lastWidth;  // width of code 255 when read
  } const cases[] = {
      {"count above 256", WidthsRecord(300, 58, 256), 64, kPDEQFMHandled, 0, 0, 766},
      {"fewer widths", WidthsRecord(10, 58, 10), 46, kPDEQFMHandled, 0, 0, 0},
      {"widths elsewhere", WidthsRecord(256, 600, 256), 64, kPDEQFMHandled, 0, 0, 766},
      {"offset past the end", WidthsRecord(1, 700, 0), 64, kPDEQFMHandled, PDEErrFailed, 0, 0},
      {"count too large", WidthsRecord(200, 58, 100), 64, kPDEQFMHandled, PDEErrFailed, 0, 0},
      {"high offset, count past the end", WidthsRecord(0xFFFF, 0xFFF0, 1), 64, kPDEQFMHandled, PDEErrFailed, 0, 0},
      {"header cut", std::vector<unsigned char>(57), 45, kPDEQFMHandled, PDEErrFailed, PDEErrFailed, 0},
      {"not the manager's font", WidthsRecord(256, 58, 256), 64, 0, PDEErrFailed, PDEErrFailed, 0},
  };
  std::vector<ManagerFont> fonts;
  for (const Case &c : cases) {
    fonts.push_back(Managed(c.name, c.name, kPDEQFMType1, 0x22, c.widths));
    // Cutting the record here is enough, since Script reads its size only afterwards.
    fonts.back().metrics.resize(c.metricsSize);
    fonts.back().font.selectAnswer = c.selectAnswer;
  }
  Script("QFM32", true, fonts);
  Start();
  const std::vector<PDESysFont> listed = Listed();
  // The extra entry is the TrueType face that Start scripts.
  ASSERT_EQ(listed.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    QSInt16 widths[256];
    // With filler in the buffer, the 0 expected at code 255 for the record of ten widths shows
    // that codes beyond the count are cleared.
    std::memset(widths, 0x55, sizeof widths);
    EXPECT_EQ(Raised([&] { PDESysFontGetWidths(listed[i], widths); }), c.widthsCode);
    if (!c.widthsCode) {
      EXPECT_EQ(widths[255], c.lastWidth);
      // Code 9 is the last one that the record of ten widths covers: 3 x 9 + 1 = 28.
      EXPECT_EQ(widths[9], 28);
    }
    PDEFontAttrs a;
    EXPECT_EQ(Raised([&] { PDESysFontGetAttrs(listed[i], &a, sizeof a); }), c.attrsCode);
    EXPECT_EQ(S(a.name), c.name) << "the record is copied before the error";
    QSAtom encoding = 0;
    // The encoding is worked out from the flags in the metrics record, so it fails with the same
    // code as the attributes.
    EXPECT_EQ(Raised([&] { PDESysFontGetEncoding(listed[i], &encoding); }), c.attrsCode);
  }
}

#else

// GDI's faces, seen through a window of the test's own as the main window.
class PDESysFontWinTest : public pctest::PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    // Created without the visible style, so nothing appears on the screen.
    window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    gPCMainWindow = window;
    // The list is built again now that there is a main window to measure through.
    PDESysFontListRebuild();
  }
  void TearDown() override {
    // The list is emptied before its window is destroyed. The check below covers a set-up that
    // failed to make the window.
    gPCMainWindow = nullptr;
    PDESysFontListRebuild();
    if (window) DestroyWindow(window);
    PageCraftTest::TearDown();
  }
  HWND window = nullptr;
};

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (PDESysFont f : Listed()) names.push_back(S(PDESysFontGetName(f)));
  return names;
}

bool Has(const std::vector<std::string> &names, const std::string &name) {
  for (const std::string &n : names)
    if (n == name) return true;
  return false;
}

TEST_F(PDESysFontWinTest, ListsTheMachinesTrueTypeFaces) {
  const std::vector<std::string> names = Names();
  ASSERT_FALSE(names.empty()) << "GDI reported no TrueType face";
  for (const char *name : {"LiberationSans", "LiberationSans,Bold", "LiberationSans,Italic",
                           "LiberationSans,BoldItalic", "LiberationSerif,BoldItalic"})
    EXPECT_TRUE(Has(names, name)) << name;
  // A PostScript-style name holds no spaces, so none may be left over from GDI's face names.
  for (const std::string &n : names) EXPECT_EQ(n.find(' '), std::string::npos) << n;
}

TEST_F(PDESysFontWinTest, MetricsAndWidthsAgreeWithGDI) {
  PDEFontAttrs want;
  std::memset(&want, 0, sizeof want);
  want.name = A("LiberationSans");
  want.charSet = A("Roman");
  // Flag 1 compares the name and the char set, so both are filled in above; the type is ignored.
  PDESysFont sys = PDEFindSysFont(&want, sizeof want, 1);
  ASSERT_NE(sys, nullptr);
  const PDEFontAttrs a = Attrs(sys);
  EXPECT_GT(a.descent, 0);
  EXPECT_GT(a.ascent, 800);
  EXPECT_EQ(a.bottom, -250 * 65536);
  EXPECT_EQ(a.flags, 0x20u);  // variable pitch, sans serif
  want.name = A("LiberationMono");
  PDESysFont mono = PDEFindSysFont(&want, sizeof want, 1);
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(Attrs(mono).flags & 1u, 1u) << "fixed pitch";

  // GDI's own widths of the face at an em of 1000.
  LOGFONTA lf;
  // Starts from the entry's own LOGFONT, so GDI is asked for the very face that the list measured.
  std::memcpy(&lf, &reinterpret_cast<PDESysFontRec *>(sys)->logFont, sizeof lf);
  lf.lfWidth = 0;
  // A negative height asks GDI for the size of the em and not of the whole cell; the width of 0
  // keeps the face's own proportions.
  lf.lfHeight = -1000;
  HFONT hf = CreateFontIndirectA(&lf);
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, hf);
  TEXTMETRICA tm;
  INT raw[256];
  ASSERT_TRUE(GetTextMetricsA(dc, &tm));
  ASSERT_TRUE(GetCharWidthA(dc, 0, 255, raw));
  // The former font goes back into the device context before the test's own is deleted, as GDI
  // must not delete an object that is still selected.
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  DeleteObject(hf);
  // The cell height less the internal leading is the em that GDI really used, which may differ
  // from the 1000 asked for. The expected widths are scaled by it.
  const int em = tm.tmHeight - tm.tmInternalLeading;

  PDEFont font = PDEFontCreateFromSysFont(sys, 0);
  QSInt16 widths[256];
  PDEFontGetWidths(font, widths);
  PDERelease(font);
  for (int c = 32; c < 256; ++c) EXPECT_EQ(widths[c], MulDiv(raw[c], 1000, em)) << c;
  EXPECT_EQ(widths['W'] > widths['i'], true);
}

TEST_F(PDESysFontWinTest, FontChangeMessageRebuildsTheList) {
  HWND hidden = static_cast<HWND>(PDESysPlatWindow());
  ASSERT_NE(hidden, nullptr);
  char cls[64] = {};
  GetClassNameA(hidden, cls, sizeof cls);
  EXPECT_STREQ(cls, "QuilPageCraftWindow");
  EXPECT_FALSE(IsWindowVisible(hidden));
  const QSInt32 before = PDESysFontCount();
  ASSERT_GT(before, 0);
  // Without a list the message alone brings it back.
  gPCMainWindow = nullptr;
  PDESysFontListRebuild();
  ASSERT_EQ(PDESysFontCount(), 0);
  gPCMainWindow = window;
  // SendMessage returns only after the window has handled the message, so the count can be checked
  // at once.
  SendMessageA(hidden, WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(PDESysFontCount(), before);
}

// A face added while the program runs: a copy of a Liberation face under a
// family name of its own, announced to the hidden window.
TEST_F(PDESysFontWinTest, AnAddedFontAppearsAfterTheFontChange) {
  FILE *in = std::fopen("Z:\\usr\\share\\fonts\\truetype\\liberation\\LiberationMono-Regular.ttf", "rb");
  ASSERT_NE(in, nullptr) << "fonts-liberation is required";
  std::string data;
  char chunk[4096];
  // Reads in chunks until fread gives 0; the font may be larger than the buffer.
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) data.append(chunk, n);
  std::fclose(in);
  // The same length keeps every offset of the name table.
  auto replace = [&](const std::string &from, const std::string &to) {
    // The search goes on behind the text just put in, so a replacement is never searched again.
    for (size_t at = 0; (at = data.find(from, at)) != std::string::npos; at += to.size())
      data.replace(at, from.size(), to);
  };
  // A name table also stores names with two bytes a letter, high byte first. The pattern starts at
  // the low byte of the first letter and covers ten letters with the nine zeros between them, 19
  // bytes in both strings.
  const char wide[] = "L\0i\0b\0e\0r\0a\0t\0i\0o\0n";
  const char wideTo[] = "Q\0u\0i\0l\0t\0f\0a\0c\0e\0x";
  replace("Liberation", "Quiltfacex");
  // The length is passed explicitly, since a string made from the bare pointer would end at the
  // first zero byte.
  replace(std::string(wide, sizeof wide - 1), std::string(wideTo, sizeof wideTo - 1));
  char folder[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof folder, folder), 0u);
  const std::string path = std::string(folder) + "qs_sysfont_added.ttf";
  FILE *out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), out), data.size());
  std::fclose(out);

  EXPECT_FALSE(Has(Names(), "QuiltfacexMono"));
  // Returns the number of fonts added, so 0 means that the changed file was not accepted.
  ASSERT_GT(AddFontResourceA(path.c_str()), 0);
  EXPECT_FALSE(Has(Names(), "QuiltfacexMono")) << "listed before the font change";
  SendMessageA(static_cast<HWND>(PDESysPlatWindow()), WM_FONTCHANGE, 0, 0);
  EXPECT_TRUE(Has(Names(), "QuiltfacexMono")) << "a family of one face is listed without a style";
  // The removal too takes effect in the list only with the next message. The file is deleted last,
  // when the font is no longer registered.
  RemoveFontResourceA(path.c_str());
  SendMessageA(static_cast<HWND>(PDESysPlatWindow()), WM_FONTCHANGE, 0, 0);
  EXPECT_FALSE(Has(Names(), "QuiltfacexMono"));
  DeleteFileA(path.c_str());
}

// The font manager's stand-in beside the test program (the program's
// QFM32.DLL, and FONTS\AFM with the AFM files of the fonts it lists),
// stopped or running as the plug-in starts.
class PDESysFontManagerWinTest : public PDESysFontWinTest {
 protected:
  // The variable has to be set before the set-up, which starts the plug-in and with it the
  // connection to the manager. A null value deletes the variable.
  void Run(bool running) {
    SetEnvironmentVariableA("QFM_STANDIN_STOPPED", running ? nullptr : "1");
    PDESysFontWinTest::SetUp();
  }
  // Leaves the start to Run, as the test must first choose whether the manager is running.
  void SetUp() override {}
  void TearDown() override {
    PDESysFontWinTest::TearDown();
    // Cleared after the tear-down, so that a stopped manager isn't carried over into the next test
    // of this process.
    SetEnvironmentVariableA("QFM_STANDIN_STOPPED", nullptr);
  }
};

// What an AFM file says of its font.
struct Afm {
  std::string fontName;
  double italicAngle = 0;
  bool fixed = false, symbolic = false;
  int box[4] = {}, capHeight = 0, xHeight = 0, ascender = 0, descender = 0, stdHW = 0, stdVW = 0;
  // Stays 0 for a code that the file gives no glyph.
  int widths[256] = {};
};

// Tries the patterns on each line in turn. A scan that doesn't match assigns nothing, so a field
// keeps its default until its own key comes up, and the result needs checking only where text is
// used afterwards.
Afm ReadAfm(const std::string &path) {
  Afm a;
  FILE *in = std::fopen(path.c_str(), "rb");
  EXPECT_NE(in, nullptr) << path;
  if (!in) return a;
  char line[512], text[256];
  while (std::fgets(line, sizeof line, in)) {
    int code, width;
    if (std::sscanf(line, "FontName %255s", text) == 1) a.fontName = text;
    std::sscanf(line, "ItalicAngle %lf", &a.italicAngle);
    if (std::sscanf(line, "IsFixedPitch %255s", text) == 1) a.fixed = std::string(text) == "true";
    if (std::sscanf(line, "EncodingScheme %255s", text) == 1) a.symbolic = std::string(text) == "FontSpecific";
    std::sscanf(line, "FontBBox %d %d %d %d", &a.box[0], &a.box[1], &a.box[2], &a.box[3]);
    std::sscanf(line, "CapHeight %d", &a.capHeight);
    std::sscanf(line, "XHeight %d", &a.xHeight);
    std::sscanf(line, "Ascender %d", &a.ascender);
    std::sscanf(line, "Descender %d", &a.descender);
    std::sscanf(line, "StdHW %d", &a.stdHW);
    std::sscanf(line, "StdVW %d", &a.stdVW);
    // Unencoded glyphs have code -1, and the range check keeps the index within widths.
    if (std::sscanf(line, "C %d ; WX %d", &code, &width) == 2 && code >= 0 && code < 256) a.widths[code] = width;
  }
  std::fclose(in);
  return a;
}

// The AFM files beside the test program, in the order of their names.
std::vector<std::string> ManagerAfms() {
  char path[MAX_PATH] = "";
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  // Cuts the program's own name off its path but keeps the last backslash, so the subfolder can be
  // added directly.
  folder = folder.substr(0, folder.find_last_of('\\') + 1) + "FONTS\\AFM\\";
  std::vector<std::string> files;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "*.afm").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return files;
  do files.push_back(folder + found.cFileName);
  while (FindNextFileA(find, &found));
  FindClose(find);
  // The system promises no order for the files it finds, while the test compares file i with entry
  // i of the list.
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(PDESysFontManagerWinTest, StoppedTrueTypeOnly) {
  Run(false);
  EXPECT_FALSE(PDESysFontManagerConnected());
  const std::vector<PDESysFont> fonts = Listed();
  ASSERT_FALSE(fonts.empty());
  for (PDESysFont f : fonts) EXPECT_EQ(S(Attrs(f).type), "TrueType") << S(PDESysFontGetName(f));
  EXPECT_FALSE(Has(Names(), "NimbusRoman-Regular"));
}

TEST_F(PDESysFontManagerWinTest, RunningItsType1FontsComeFirstAsTheirAfmSays) {
  Run(true);
  ASSERT_TRUE(PDESysFontManagerConnected()) << "QFM32.DLL beside the test program did not connect";
  const std::vector<std::string> files = ManagerAfms();
  ASSERT_EQ(files.size(), 14u) << "the standard fonts' AFM files beside the test program";
  const std::vector<PDESysFont> fonts = Listed();
  // More fonts than files, because GDI's faces must follow; fonts[files.size()] is read below.
  ASSERT_GT(fonts.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const Afm afm = ReadAfm(files[i]);
    const PDEFontAttrs a = Attrs(fonts[i]);
    EXPECT_EQ(S(a.name), afm.fontName);
    EXPECT_EQ(S(a.type), "Type1");
    EXPECT_EQ(a.left, afm.box[0] * 65536);
    EXPECT_EQ(a.bottom, afm.box[1] * 65536);
    EXPECT_EQ(a.right, afm.box[2] * 65536);
    EXPECT_EQ(a.top, afm.box[3] * 65536);
    // Listed in the order of want. The file's italic angle can have a fraction and the attribute
    // is a whole number, so -15.3 is expected as -15.
    const int got[] = {a.capHeight, a.xHeight, a.ascent, a.descent, a.stemH, a.stemV, a.italicAngle};
    const int want[] = {afm.capHeight,
                        afm.xHeight,
                        afm.ascender,
                        afm.descender,
                        afm.stdHW,
                        afm.stdVW,
                        (int)std::lround(afm.italicAngle)};
    EXPECT_EQ(std::vector<int>(got, got + 7), std::vector<int>(want, want + 7));
    // Three flag bits are compared with the file: 0x40 for italic, 1 for fixed pitch and 4 for
    // symbolic.
    EXPECT_EQ((a.flags & 0x40u) != 0, afm.italicAngle != 0);
    EXPECT_EQ((a.flags & 1u) != 0, afm.fixed);
    EXPECT_EQ((a.flags & 4u) != 0, afm.symbolic);
    QSInt16 widths[256];
    PDESysFontGetWidths(fonts[i], widths);
    // Codes without a glyph are compared too and must be 0, as in the zeroed array of the reader.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(widths[c], afm.widths[c]) << c;
    QSAtom encoding = 0;
    PDESysFontGetEncoding(fonts[i], &encoding);
    EXPECT_EQ(S(encoding), afm.symbolic ? "-" : "WinAnsiEncoding");
  }
  // The files are the URW fonts' own, under the program's font file names.
  const Afm times = ReadAfm("Z:\\usr\\share\\fonts\\type1\\urw-base35\\NimbusRoman-Regular.afm");
  EXPECT_EQ(times.fontName, "NimbusRoman-Regular") << "fonts-urw-base35 is required";
  // The last twelve characters are the whole file name, which ties index 12 of the sorted files to
  // the entry that the checks below use.
  EXPECT_EQ(files[12].substr(files[12].size() - 12), "tir_____.afm");
  EXPECT_EQ(S(Attrs(fonts[12]).name), "NimbusRoman-Regular");
  // Then GDI's TrueType faces.
  EXPECT_EQ(S(Attrs(fonts[files.size()]).type), "TrueType");
  EXPECT_TRUE(Has(Names(), "LiberationSans,Bold"));
  // A font object made from one of them carries its widths.
  PDEFont font = PDEFontCreateFromSysFont(fonts[12], 0);
  QSInt16 made[256], listed[256];
  PDEFontGetWidths(font, made);
  PDESysFontGetWidths(fonts[12], listed);
  EXPECT_EQ(std::memcmp(made, listed, sizeof made), 0);
  // The width is compared with the file of the installed font as well as with the plain number, so
  // a fault in the reader can't hide a wrong width.
  EXPECT_EQ(made['A'], times.widths['A']);
  EXPECT_EQ(made['A'], 722);
  PDERelease(font);
}

#endif

}  // namespace
