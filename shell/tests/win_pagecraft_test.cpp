// The program with pagecraft32 in its plug-in folder: it loads it, and a
// plug-in beside it gets pagecraft32's tables; raises cross between the
// plug-ins' code and the program's handler frames both ways; pagecraft32's
// system font list holds the font manager's Type 1 fonts, then GDI's.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "qs_test_folder.h"
#include "win_program_folder.h"

namespace {

using shelltest::ExeFolder;
using shelltest::Lines;

TEST(PageCraftProgram, LoadsPageCraftAndAPlugInTakesItsTables) {
  if (!shelltest::HaveDisplay()) return;
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  qstest::TempFolder temp{"pagecraftprogram"};
  const std::string built = ExeFolder() + PAGECRAFT_BUILD_FOLDER;
  ASSERT_NO_FATAL_FAILURE(shelltest::LayOutProgram(temp, {{built + "\\plug_ins\\pagecraft32.qpi", "pagecraft32.qpi"},
                                                          {built + "\\plug_ins_test\\pcclient.qpi", "pcclient.qpi"}}));
  const std::string report = temp.Path("report.txt");
  ASSERT_NO_FATAL_FAILURE(shelltest::RunProgramOnce(temp, "PAGECRAFT_CLIENT_REPORT", report));

  // The client's import found the three tables at their sizes, one table
  // for each of the versions served; its own frame caught the host's
  // refusal to replace a slot; its raise came back to the host's frame and
  // the host went on to its next notification procedure; then it was let go.
  EXPECT_EQ(
      Lines(qstest::ReadWholeFile(report)),
      (std::vector<std::string>{"tables read 65 write 53 write6 1 sysfont 8 sysfont0 1 read7 0", "replace 400b0006",
                                "content kind 0 elems 0 getelem 40000003", "raising", "went-on", "unloaded"}));
  shelltest::ForgetProgramSettings();
}

// Copies the folder from into to with everything below it.
bool CopyTree(const std::string &from, const std::string &to) {
  if (!CreateDirectoryA(to.c_str(), nullptr)) return false;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((from + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    ok = ok && ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? CopyTree(from + "\\" + name, to + "\\" + name)
                    : CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE) != 0);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return ok;
}

// What an AFM file says, as the client writes a font of the list: name,
// type, flags (italic, fixed pitch, symbolic), box, CapHeight, XHeight,
// Ascender, Descender, StdHW, StdVW, ItalicAngle, the 256 widths.
struct FontLine {
  std::string name, type;
  long flags = 0;
  std::vector<long> metrics, widths;
};

FontLine ParseLine(const std::string &line) {
  FontLine f;
  std::istringstream in(line);
  in >> f.name >> f.type >> f.flags;
  long v;
  while (in >> v) (f.metrics.size() < 11 ? f.metrics : f.widths).push_back(v);
  return f;
}

FontLine FromAfm(const std::string &path) {
  FontLine f;
  f.type = "Type1";
  f.metrics.assign(11, 0);
  f.widths.assign(256, 0);
  FILE *in = std::fopen(path.c_str(), "rb");
  EXPECT_NE(in, nullptr) << path;
  if (!in) return f;
  char line[512], text[256];
  double italic = 0;
  int box[4] = {}, code, width, value;
  const char *const keys[] = {"CapHeight %d", "XHeight %d", "Ascender %d", "Descender %d", "StdHW %d", "StdVW %d"};
  while (std::fgets(line, sizeof line, in)) {
    if (std::sscanf(line, "FontName %255s", text) == 1) f.name = text;
    if (std::sscanf(line, "ItalicAngle %lf", &italic) == 1 && italic != 0) f.flags |= 0x40;
    if (std::sscanf(line, "IsFixedPitch %255s", text) == 1 && std::string(text) == "true") f.flags |= 1;
    if (std::sscanf(line, "EncodingScheme %255s", text) == 1 && std::string(text) == "FontSpecific") f.flags |= 4;
    if (std::sscanf(line, "FontBBox %d %d %d %d", &box[0], &box[1], &box[2], &box[3]) == 4)
      std::copy(box, box + 4, f.metrics.begin());
    for (int k = 0; k < 6; ++k)
      if (std::sscanf(line, keys[k], &value) == 1) f.metrics[4 + k] = value;
    if (std::sscanf(line, "C %d ; WX %d", &code, &width) == 2 && code >= 0 && code < 256) f.widths[code] = width;
  }
  std::fclose(in);
  f.metrics[10] = std::lround(italic);
  return f;
}

// The installed program (its folder as the install lays it out: the
// program, the font manager's QFM32.DLL and the FONTS folder beside it,
// pagecraft32 in the plug-in folder), started with the manager running and
// stopped: running, the manager's Type 1 fonts come first, as their AFM
// files say, then GDI's TrueType faces; stopped, TrueType faces only.
TEST(PageCraftProgram, SystemFontListHasTheManagersType1FontsFirst) {
  if (!shelltest::HaveDisplay()) return;
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  qstest::TempFolder temp{"pagecraftfonts"};
  const std::string built = ExeFolder() + PAGECRAFT_BUILD_FOLDER;
  ASSERT_NO_FATAL_FAILURE(shelltest::LayOutProgram(temp, {{built + "\\plug_ins\\pagecraft32.qpi", "pagecraft32.qpi"},
                                                          {built + "\\plug_ins_test\\pcclient.qpi", "pcclient.qpi"}}));
  ASSERT_TRUE(CopyFileA((ExeFolder() + "QFM32.DLL").c_str(), temp.Path("QFM32.DLL").c_str(), FALSE));
  ASSERT_TRUE(CopyTree(ExeFolder() + "FONTS", temp.Path("FONTS")));

  std::vector<std::string> afms;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(temp.Path("FONTS\\AFM\\*.afm").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE) << "no AFM files beside the program's fonts";
  do afms.push_back(temp.Path("FONTS\\AFM\\") + found.cFileName);
  while (FindNextFileA(find, &found));
  FindClose(find);
  std::sort(afms.begin(), afms.end());
  ASSERT_EQ(afms.size(), 14u) << "the standard fonts' metrics";

  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "running" : "stopped");
    const std::string list = temp.Path(running ? "running.txt" : "stopped.txt");
    SetEnvironmentVariableA("PAGECRAFT_CLIENT_FONTS", list.c_str());
    SetEnvironmentVariableA("QFM_STANDIN_STOPPED", running ? nullptr : "1");
    ASSERT_NO_FATAL_FAILURE(shelltest::RunProgramOnce(temp, "PAGECRAFT_CLIENT_REPORT", temp.Path("report.txt")));
    SetEnvironmentVariableA("PAGECRAFT_CLIENT_FONTS", nullptr);
    SetEnvironmentVariableA("QFM_STANDIN_STOPPED", nullptr);
    std::vector<FontLine> fonts;
    for (const std::string &line : Lines(qstest::ReadWholeFile(list))) fonts.push_back(ParseLine(line));
    const size_t managed = running ? afms.size() : 0;
    ASSERT_GT(fonts.size(), managed) << "the client wrote no list, or no TrueType face followed";
    for (size_t i = 0; i < managed; ++i) {
      SCOPED_TRACE(afms[i]);
      const FontLine want = FromAfm(afms[i]);
      EXPECT_EQ(fonts[i].name, want.name);
      EXPECT_EQ(fonts[i].type, want.type);
      EXPECT_EQ(fonts[i].flags & 0x45, want.flags);
      EXPECT_EQ(fonts[i].metrics, want.metrics);
      EXPECT_EQ(fonts[i].widths, want.widths);
    }
    bool liberation = false;
    for (size_t i = managed; i < fonts.size(); ++i) {
      EXPECT_EQ(fonts[i].type, "TrueType") << fonts[i].name;
      liberation = liberation || fonts[i].name == "LiberationSans,Bold";
    }
    EXPECT_TRUE(liberation) << "GDI's Liberation faces follow";
  }
  // The manager's fonts are the URW fonts under the program's font files.
  const FontLine times = FromAfm("Z:\\usr\\share\\fonts\\type1\\urw-base35\\NimbusRoman-Regular.afm");
  EXPECT_EQ(times.name, "NimbusRoman-Regular") << "fonts-urw-base35 is required";
  EXPECT_EQ(FromAfm(afms[12]).widths, times.widths) << afms[12];
  shelltest::ForgetProgramSettings();
}

}  // namespace

#endif
