// TrueType files in tests: a font server that installs the files it is
// given by keeping them in memory, a reader of their tables, and the
// outside judges (ots-sanitize, fontTools).
#ifndef FS_TT_UTIL_H
#define FS_TT_UTIL_H
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fs_server.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace tttest {

// ---- The installing server ----
struct InstalledFont {
  // Filled segment by segment; the font owns this copy until InstFree deletes it.
  std::string bytes;
  // Stays empty until InstDefine accepts the font, which is how InstFree tells a defined font from
  // one that was only created.
  std::string name;
};
struct Installer {
  std::map<std::string, std::string> defined;  // name -> file, while defined
  std::vector<std::string> freed;              // names freed, in order
  QSInt32 created = 0, shows = 0, xyshows = 0;
  FSFontID lastShown = FSNoFont;
  // While set, InstCreate returns 0 without counting the attempt or touching *out.
  bool refuseCreate = false;
};
// The server procedures are plain functions, so they share their state through this one object;
// the static of an inline function is the same object in every translation unit.
inline Installer &TheInstaller() {
  static Installer i;
  return i;
}

inline QSInt32 QSCALL InstCreate(void *, FSServerFont *out) {
  if (TheInstaller().refuseCreate) return 0;
  ++TheInstaller().created;
  *out = new InstalledFont;
  return 1;
}
inline QSInt32 QSCALL InstWrite(QSInt32, const void *data, QSInt32 len, FSServerFont sf) {
  // A null pointer or a length of zero or less adds nothing yet still succeeds, so the file is the
  // segments joined in call order.
  if (data && len > 0) static_cast<InstalledFont *>(sf)->bytes.append(static_cast<const char *>(data), (size_t)len);
  return 1;
}
inline QSInt32 QSCALL InstDefine(const char *name, FSServerFont *inOut) {
  auto *f = static_cast<InstalledFont *>(*inOut);
  // A font that never received a byte is refused and keeps its empty name, so freeing it later
  // leaves both defined and freed alone.
  if (f->bytes.empty()) return 0;
  f->name = name;
  TheInstaller().defined[name] = f->bytes;
  return 1;
}
inline void QSCALL InstFree(const char *, FSServerFont sf) {
  auto *f = static_cast<InstalledFont *>(sf);
  if (!f->name.empty()) {
    TheInstaller().defined.erase(f->name);
    TheInstaller().freed.push_back(f->name);
  }
  delete f;
}
// Draws nothing; the count and the font id let a test tell which kind of show arrived, and for
// which font.
inline QSInt32 QSCALL InstShow(const unsigned char *, QSInt32, FSShowRec *rec, FSServerFont) {
  ++TheInstaller().shows;
  TheInstaller().lastShown = rec->fontID;
  return 1;
}
inline QSInt32 QSCALL InstXYShow(const unsigned char *, const QSFixed *, QSInt32, FSShowRec *rec, FSServerFont) {
  ++TheInstaller().xyshows;
  TheInstaller().lastShown = rec->fontID;
  return 1;
}
inline FSServerProcs InstallerProcs() {
  FSServerProcs p{};
  p.typeFlags = FSServerCanInstall;
  p.definefont = InstDefine;
  p.freefont = InstFree;
  p.show = InstShow;
  p.xyshow = InstXYShow;
  p.createfilefornewfont = InstCreate;
  p.writefontfileseg = InstWrite;
  return p;
}

// Registers the installer after the servers already there.
inline void RegisterInstaller() {
  // Counters, names and refuseCreate start afresh, so nothing from an earlier test in the process
  // carries over.
  TheInstaller() = Installer{};
  const FSServerProcs procs = InstallerProcs();
  FSRgstServer(&procs);
}

// ---- Reading a file ----
inline uint32_t BE(const std::string &b, size_t at, int n) {
  // Bytes past the end count as zero, so a truncated file never causes a read out of range. The
  // result holds 32 bits, so n is at most 4.
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | (at + (size_t)i < b.size() ? (unsigned char)b[at + (size_t)i] : 0u);
  return v;
}
// The cast brings the sign back: bytes FF F1 read as 65521 and become -15.
inline int16_t S16(const std::string &b, size_t at) { return (int16_t)BE(b, at, 2); }

struct Table {
  uint32_t checksum = 0, offset = 0, length = 0;
  bool found = false;
};
// Walks the 16-byte records that follow the 12-byte header; the first match wins, and a miss has
// found false. The tag must be exactly four characters, padding included, as in "cvt ".
inline Table FindTable(const std::string &b, const char *tag) {
  const uint32_t n = BE(b, 4, 2);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t r = 12 + 16 * (size_t)i;
    // The directory must be whole: compare throws std::out_of_range once r lies beyond the end of
    // b, where BE would read zeros.
    if (b.compare(r, 4, tag) == 0) return Table{BE(b, r + 4, 4), BE(b, r + 8, 4), BE(b, r + 12, 4), true};
  }
  return Table{};
}
// The sum of the file as big-endian words (the last one padded).
inline uint32_t WholeFileSum(const std::string &b) {
  uint32_t sum = 0;
  // The sum wraps modulo 2^32. In a 6-byte file the last two bytes form the high half of the
  // second word.
  for (size_t i = 0; i < b.size(); i += 4) sum += BE(b, i, 4);
  return sum;
}

// ---- Outside judges ----
// Whether ots-sanitize passes the file; its report otherwise.
inline ::testing::AssertionResult OtsAccepts(const std::string &path) {
  std::string out;
  // The sanitized copy is written beside the input, so the folder has to be writable.
  const int status =
      qstest::RunCommand("ots-sanitize " + qstest::ShellQuote(path) + " " + qstest::ShellQuote(path + ".ots"), &out);
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "ots-sanitize " << path << ": " << out;
}

inline std::string Python() { return std::ifstream("/usr/bin/python3").good() ? "/usr/bin/python3" : "python3"; }
// Whether fontTools loads every file: all tables decompiled, every glyph's
// coordinates read, checksums checked. Its report otherwise.
inline ::testing::AssertionResult FontToolsLoads(const std::vector<std::string> &paths) {
  // TTFont loads tables lazily, so f[t] is what forces each one to be parsed. With
  // checkChecksums=2 a mismatch raises, and any exception ends the script with a nonzero status. A
  // file without a glyf table fails too.
  std::string script =
      "import sys\n"
      "from fontTools.ttLib import TTFont\n"
      "for p in sys.argv[1:]:\n"
      "    f = TTFont(p, checkChecksums=2)\n"
      "    for t in f.keys():\n"
      "        f[t]\n"
      "    g = f['glyf']\n"
      "    for n in f.getGlyphOrder():\n"
      "        g[n].getCoordinates(g)\n"
      "    f.getBestCmap()\n"
      "print('ok', len(sys.argv) - 1)\n";
  std::string cmd = Python() + " -c " + qstest::ShellQuote(script);
  for (const std::string &p : paths) cmd += " " + qstest::ShellQuote(p);
  std::string out;
  const int status = qstest::RunCommand(cmd, &out);
  // Exit status 0 is not enough: the closing line must also carry the count, such as "ok 3" for
  // three paths.
  if (status == 0 && out.find("ok " + std::to_string(paths.size())) != std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fontTools: " << out;
}
inline bool HaveFontTools() { return qstest::RunCommand(Python() + " -c 'import fontTools.ttLib'") == 0; }

}  // namespace tttest
#endif
