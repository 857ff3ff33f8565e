// Folders for the font-system tests: a fresh "Windows directory" whose
// qfm.ini lists the stand-in fonts the build made (the outside font
// manager's fonts), and the program folder with the fonts that come with
// the program.
#ifndef FONTSYS_TEST_UTIL_H
#define FONTSYS_TEST_UTIL_H

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fs_server.h"
#include "pd_fontsys.h"
#include "qs_test_folder.h"

namespace fontsystest {

inline std::string StandinDir() { return QS_STANDIN_DIR; }
inline std::string ProgramDir() { return StandinDir() + "/program"; }

// The fonts of the outside font manager: (menu name, path without extension).
inline std::vector<std::pair<std::string, std::string>> ManagerFonts() {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in(StandinDir() + "/psfonts/list.txt");
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out.emplace_back(line.substr(0, eq), StandinDir() + "/psfonts/" + line.substr(eq + 1));
  }
  return out;
}

// "menu=metrics,outline" lines of qfm.ini's "Fonts" for the fonts.
inline std::string QfmFontsSection(const std::vector<std::pair<std::string, std::string>> &fonts) {
  std::string s = "[Fonts]\r\n";
  for (const auto &[menu, path] : fonts) s += menu + "=" + path + ".pfm," + path + ".pfb\r\n";
  return s;
}

// The names of every font the font server knows.
inline std::vector<std::string> ServerFontNames() {
  std::vector<std::string> names;
  FSfontforall(
      "*", 0,
      [](FSFontEnumEntry *e, void *c) -> QSInt32 {
        static_cast<std::vector<std::string> *>(c)->push_back(e->name);
        return 1;
      },
      &names);
  return names;
}

// The Windows directory of one test, set with the program folder (none:
// the program's own, on Windows the folder of the running program).
struct Folders {
  qstest::TempFolder windows{"fontsys"};
  explicit Folders(const std::string &program = ProgramDir()) {
    PDFontSysSetFolders(windows.dir().c_str(), program.empty() ? nullptr : program.c_str());
  }
  ~Folders() { PDFontSysSetFolders(nullptr, nullptr); }
  std::string Ini() const { return windows.Read("QUILTESS.INI"); }
};

}  // namespace fontsystest
#endif
