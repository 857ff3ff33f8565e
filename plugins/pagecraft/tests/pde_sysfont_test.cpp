// The system font list: the faces listed and their names, attributes,
// metrics and widths, lookups, the rebuild on a font change and the
// failures, natively over a scripted stand-in of the platform; under
// Windows over GDI and the fonts the machine has.
#include "pde_sysfont.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc_test_host.h"
#include "pde_errors.h"
#include "pde_font.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

QSAtom A(const char *text) { return QSAtomFromString(text); }
std::string S(QSAtom atom) { return atom == QSAtomNull ? "-" : QSAtomGetString(atom); }

std::vector<PDESysFont> Listed() {
  std::vector<PDESysFont> fonts;
  PDEEnumSysFonts(
      [](PDESysFont f, void *data) -> QSBool {
        static_cast<std::vector<PDESysFont> *>(data)->push_back(f);
        return 1;
      },
      &fonts);
  return fonts;
}

PDEFontAttrs Attrs(PDESysFont f) {
  PDEFontAttrs a;
  std::memset(&a, 0, sizeof a);
  PDESysFontGetAttrs(f, &a, sizeof a);
  return a;
}

#ifndef _WIN32

PDESysScriptFace Face(const char *name, QSInt32 family, QSInt32 weight, uint8_t italic, QSUns32 type = 4,
                      uint8_t charSet = 0, uint8_t pitchAndFamily = 0x22) {
  PDESysScriptFace f;
  std::memset(&f, 0, sizeof f);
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
  for (int i = 0; i < 256; ++i) f.widths[i] = i * 8;
  f.em = 2048;
  return f;
}

int gMain = 0;

class PDESysFontTest : public pctest::PageCraftTest {
 protected:
  void Use(const std::vector<PDESysScriptFace> &faces) {
    script = faces;
    PDESysPlatScript(script.data(), (QSInt32)script.size());
    gPCMainWindow = &gMain;
    ASSERT_TRUE(PDESysPlatSendFontChange()) << "the hidden window was not made at init";
  }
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
  PDEEnumSysFonts([](PDESysFont, void *n) -> QSBool { return ++*static_cast<int *>(n) < 2; }, &calls);
  EXPECT_EQ(calls, 2);
}

TEST_F(PDESysFontTest, MeasuresMetricsAtAThousandUnitsAnEm) {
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
  EXPECT_EQ(a.stemV, 128 * 700 / 550);
  EXPECT_EQ(a.left, -250 * 65536);
  EXPECT_EQ(a.bottom, -250 * 65536);
  EXPECT_EQ(a.top, 1000 * 65536);
  EXPECT_EQ(a.right, 977 * 65536);  // 2000 x 1000 / 2048
  EXPECT_EQ(Attrs(fonts[1]).right, 2000 * 65536);
  EXPECT_EQ(Attrs(fonts[2]).right, 0);
  // Unmeasurable: the record is still copied, then 1 is raised.
  PDEFontAttrs d;
  std::memset(&d, 0xAA, sizeof d);
  EXPECT_EQ(Raised([&] { PDESysFontGetAttrs(fonts[3], &d, sizeof d); }), PDEErrFailed);
  EXPECT_EQ(S(d.name), "D");
  EXPECT_EQ(d.ascent, 0);
  // A short buffer gets only its size.
  unsigned char shortBuffer[8];
  std::memset(shortBuffer, 0xAA, sizeof shortBuffer);
  PDESysFontGetAttrs(fonts[0], shortBuffer, 2);
  EXPECT_EQ(shortBuffer[2], 0xAA);
}

TEST_F(PDESysFontTest, WidthsAndInfo) {
  std::vector<PDESysScriptFace> faces = {Face("A", 1, 400, 0), Face("B", 2, 400, 0)};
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
  PDESysFontGetInfo(fonts[0], info, 4);
  EXPECT_EQ(S(info[0]), "A");
  EXPECT_EQ(S(info[1]), "TrueType");
  EXPECT_EQ(info[2], 0xAAAA) << "bytes beyond the size were written";
  PDESysFontGetInfo(fonts[0], info, 10);
  EXPECT_EQ(S(info[2]), "Roman");
  EXPECT_EQ(S(info[3]), "WinAnsiEncoding");
  EXPECT_EQ(info[4], 0) << "the size is zeroed beyond the 8 bytes";
}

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
  PDERelease(font);
}

TEST_F(PDESysFontTest, FontChangeRebuildsTheList) {
  Use(kFaces);
  ASSERT_EQ(PDESysFontCount(), 7);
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
  font = PDEFontCreate(&a, sizeof a, 0, 0, nullptr, nullptr, QSAtomNull, nullptr, 0, 0, 0);
  EXPECT_EQ(Raised([&] { PDESysFontGetName(font); }), PDEErrBadParm);
  EXPECT_EQ(Raised([&] { PDESysFontGetWidths(nullptr, nullptr); }), PDEErrBadParm);
  PDERelease(font);
  // The hidden window not made: the list's start-up raises 1.
  PDESysFontListFree();
  PDESysPlatFailWindow(1);
  EXPECT_EQ(Raised([] { PDESysFontListInit(); }), PDEErrFailed);
  PDESysPlatFailWindow(0);
  PDESysFontListInit();
  EXPECT_NE(PDESysPlatWindow(), nullptr);
}

TEST_F(PDESysFontTest, ServedThroughTheTable) {
  Use(kFaces);
  HFT table = Served(PDSysFontTableName, PDSysFontTableVersion);
  ASSERT_NE(table, nullptr);
  typedef QSAtom(QSCALL * GetName)(PDESysFont);
  typedef PDESysFont(QSCALL * Find)(const PDEFontAttrs *, QSInt32, QSUns32);
  PDESysFont first = reinterpret_cast<Find>(table[2])(nullptr, 0, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(S(reinterpret_cast<GetName>(table[8])(first)), "LiberationSans");
}

#else

// GDI's faces, seen through a window of the test's own as the main window.
class PDESysFontWinTest : public pctest::PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    gPCMainWindow = window;
    PDESysFontListRebuild();
  }
  void TearDown() override {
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
  for (const std::string &n : names) EXPECT_EQ(n.find(' '), std::string::npos) << n;
}

TEST_F(PDESysFontWinTest, MetricsAndWidthsAgreeWithGDI) {
  PDEFontAttrs want;
  std::memset(&want, 0, sizeof want);
  want.name = A("LiberationSans");
  want.charSet = A("Roman");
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
  std::memcpy(&lf, &reinterpret_cast<PDESysFontRec *>(sys)->logFont, sizeof lf);
  lf.lfWidth = 0;
  lf.lfHeight = -1000;
  HFONT hf = CreateFontIndirectA(&lf);
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, hf);
  TEXTMETRICA tm;
  INT raw[256];
  ASSERT_TRUE(GetTextMetricsA(dc, &tm));
  ASSERT_TRUE(GetCharWidthA(dc, 0, 255, raw));
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  DeleteObject(hf);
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
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) data.append(chunk, n);
  std::fclose(in);
  // The same length keeps every offset of the name table.
  auto replace = [&](const std::string &from, const std::string &to) {
    for (size_t at = 0; (at = data.find(from, at)) != std::string::npos; at += to.size())
      data.replace(at, from.size(), to);
  };
  const char wide[] = "L\0i\0b\0e\0r\0a\0t\0i\0o\0n";
  const char wideTo[] = "Q\0u\0i\0l\0t\0f\0a\0c\0e\0x";
  replace("Liberation", "Quiltfacex");
  replace(std::string(wide, sizeof wide - 1), std::string(wideTo, sizeof wideTo - 1));
  char folder[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof folder, folder), 0u);
  const std::string path = std::string(folder) + "qs_sysfont_added.ttf";
  FILE *out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), out), data.size());
  std::fclose(out);

  EXPECT_FALSE(Has(Names(), "QuiltfacexMono"));
  ASSERT_GT(AddFontResourceA(path.c_str()), 0);
  EXPECT_FALSE(Has(Names(), "QuiltfacexMono")) << "listed before the font change";
  SendMessageA(static_cast<HWND>(PDESysPlatWindow()), WM_FONTCHANGE, 0, 0);
  EXPECT_TRUE(Has(Names(), "QuiltfacexMono")) << "a family of one face is listed without a style";
  RemoveFontResourceA(path.c_str());
  SendMessageA(static_cast<HWND>(PDESysPlatWindow()), WM_FONTCHANGE, 0, 0);
  EXPECT_FALSE(Has(Names(), "QuiltfacexMono"));
  DeleteFileA(path.c_str());
}

#endif

}  // namespace
