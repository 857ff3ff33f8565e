// Font files known to the font servers: the Type 1 and CID font lists kept
// in the program's INI file in step with the font manager's qfm.ini and the
// program's FONTS folder, the font-file systems the servers find files
// through, and the host encoding's glyph names.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "fontsys_priv.h"
#include "fs_cid.h"
#include "fs_type1.h"
#include "pd_code_map.h"
#include "qs_mem.h"
#include "qs_resource.h"

namespace {

using fontsys::kSep;
using fontsys::ProfileEntries;

constexpr size_t kKeyListBytes = 10240;  // what one reading of a section's keys holds
constexpr size_t kListValueMax = 401;    // value characters summed of a qfm.ini entry
// Value characters a lookup takes: two full paths and a comma. A shorter
// cut would turn a long path into another file's.
constexpr size_t kLookupValueMax = 2 * 260 + 1;
constexpr size_t kFontNameMax = 68;  // characters of a font name composed into a path
constexpr size_t kCIDValueMax = 260;

// The stem serves two files: stem plus ".pfb" in FONTS is the outline, stem plus metrics in its
// PFM subfolder the metrics. Rows must stay grouped by ascending first letter, because Lookup
// stops at the first row whose letter is past the one it wants.
struct BuiltinFont {
  const char *name, *stem, *metrics;
};
// The fonts that come with the program, by first letter; all in "FONTS".
// clang-format off
constexpr BuiltinFont kBuiltin[] = {
    {"Courier", "com_____", ".pfm"},       {"Courier-Bold", "cob_____", ".pfm"},
    {"Courier-BoldOblique", "cobo____", ".pfm"}, {"Courier-Oblique", "coo_____", ".pfm"},
    {"Helvetica", "hv______", ".pfm"},     {"Helvetica-Bold", "hvb_____", ".pfm"},
    {"Helvetica-BoldOblique", "hvbo____", ".pfm"}, {"Helvetica-Oblique", "hvo_____", ".pfm"},
    {"OrvaneSansMM", "zx______", ".mmm"},  {"OrvaneSerifMM", "zy______", ".mmm"},
    {"Symbol", "sy______", ".pfm"},        {"Times-Roman", "tir_____", ".pfm"},
    {"Times-Bold", "tib_____", ".pfm"},    {"Times-BoldItalic", "tibi____", ".pfm"},
    {"Times-Italic", "tii_____", ".pfm"},  {"ZapfDingbats", "zd______", ".pfm"},
};
// clang-format on

std::string gAppIni;  // the program's INI file, remembered by the list refresh

std::string IniPath(const std::string &name) { return fontsys::WindowsDir() + name; }
std::string QfmIni() { return IniPath("qfm.ini"); }

// Reads up to size bytes at offset; the count read.
size_t ReadAt(const std::string &path, long offset, void *buffer, size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  size_t n = 0;
  if (std::fseek(f, offset, SEEK_SET) == 0) n = std::fread(buffer, 1, size, f);
  std::fclose(f);
  return n;
}

QSUns32 LE32(const unsigned char *p) {
  return (QSUns32)p[0] | (QSUns32)p[1] << 8 | (QSUns32)p[2] << 16 | (QSUns32)p[3] << 24;
}

// The entries of qfm.ini's "Fonts" as one reading of the keys holds them.
ProfileEntries QfmFonts() {
  // Both list refreshes take their checksum and their entries from this one cut-down reading, so
  // the sum describes just what is written. Each key counts its length plus a terminator, with one
  // more byte for the end of the list; the first key that does not fit ends the reading.
  ProfileEntries all, kept;
  fontsys::ProfileRead(QfmIni(), "Fonts", &all);
  size_t used = 0;
  for (auto &e : all) {
    used += e.first.size() + 1;
    if (used + 1 > kKeyListBytes) break;
    if (e.second.size() > kListValueMax) e.second.resize(kListValueMax);
    kept.push_back(e);
  }
  return kept;
}

// The 16-bit sum of every character of the keys and values.
QSUns16 SumOf(const ProfileEntries &entries) {
  // Characters count as signed, so byte 0xE9 adds -23, and the sum wraps at 65536. The stored
  // checksums depend on this: a change here makes the next refresh rebuild the lists.
  QSUns16 sum = 0;
  for (const auto &[k, v] : entries) {
    for (char c : k) sum = (QSUns16)(sum + (signed char)c);
    for (char c : v) sum = (QSUns16)(sum + (signed char)c);
  }
  return sum;
}

std::string BeforeComma(const std::string &v) { return v.substr(0, v.find(',')); }
std::string AfterComma(const std::string &v) {
  const size_t c = v.find(',');
  return c == std::string::npos ? std::string() : v.substr(c + 1);
}

// The PostScript name a PFM file's driver information holds, or "".
std::string PfmFontName(const std::string &path) {
  unsigned char head[147];
  if (ReadAt(path, 0, head, sizeof head) != sizeof head) return std::string();
  // Bytes 139 to 142 give the name's file offset, low byte first: 10 02 00 00 is 0x210, or 528. An
  // offset above 0x7FFFFFFF is refused because a 32-bit long would turn it negative.
  const QSUns32 offset = LE32(head + 139);
  if (offset > 0x7FFFFFFF) return std::string();
  // One byte longer than the read and zeroed, so the text is terminated even when all 64 bytes are
  // filled; a longer name is cut to 64 characters.
  char name[65] = {};
  const size_t n = ReadAt(path, (long)offset, name, 64);
  // A short read still holds the name when its end lies inside it.
  if (n < 64 && std::memchr(name, 0, n) == nullptr) return std::string();
  for (const char *p = name; *p; ++p)
    if (!std::isalnum((unsigned char)*p) && !std::ispunct((unsigned char)*p) && *p != ' ') return std::string();
  return name;
}

std::string Trimmed(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// A key with its blanks trimmed and inner runs of blanks made one space.
std::string NormalKey(const std::string &k) {
  std::string out;
  for (char c : Trimmed(k)) {
    if (c == '\t') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// Fields of a value lose the blanks around them; blanks inside a path stay.
std::string NormalValue(const std::string &v) {
  // For example "C:\My Fonts\a.pfm , b.pfb" becomes "C:\My Fonts\a.pfm,b.pfb". Empty fields keep
  // their commas, so the field numbers used by Lookup do not shift.
  std::string out, field;
  for (char c : v) {
    if (c == ',') {
      out += Trimmed(field) + ',';
      field.clear();
    } else {
      field += c;
    }
  }
  return out + Trimmed(field);
}

bool SameNoCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// The font name of a multiple-master metrics file, read from its header.
std::string MmmFontName(const std::string &path) {
  unsigned char head[164];
  if (ReadAt(path, 0, head, sizeof head) != sizeof head) return std::string();
  // The file must start with the bytes 07 01. The name is taken from byte 84 and ends at its
  // terminator or, without one, at the end of the 164 bytes read.
  if ((head[0] | head[1] << 8) != 0x0107) return std::string();
  const char *name = reinterpret_cast<const char *>(head + 84);
  return std::string(name, strnlen(name, sizeof head - 84));
}

struct CachedSection {
  std::string file, name;
  ProfileEntries entries;
};
std::vector<CachedSection> gSections;  // at most three
constexpr size_t kCachedSectionsMax = 3;

// Returns a cached section or, once three are held, the caller's scratch filled afresh on every
// call. Use the result at once: a later call may grow gSections and a list refresh clears it, and
// either can leave the pointer dangling. Null stands for a section name over 19 characters or a
// section without entries; neither is cached, so an empty section is read again next time.
const CachedSection *Section(const std::string &file, const char *section, CachedSection *scratch) {
  for (const CachedSection &s : gSections)
    if (s.file == file && SameNoCase(s.name, section)) return &s;
  if (std::strlen(section) > 19) return nullptr;
  ProfileEntries raw;
  fontsys::ProfileRead(file, section, &raw);
  if (raw.empty()) return nullptr;
  CachedSection s{file, section, {}};
  const bool mm = SameNoCase(section, "MMFonts");
  for (const auto &[k, v] : raw) {
    std::string value = NormalValue(v.substr(0, kLookupValueMax));
    std::string key = NormalKey(k);
    // Multiple-master entries are found by the name inside their metrics file rather than by the
    // INI key. When that file cannot be read or has no name, the INI key stays.
    if (mm) {
      const std::string name = MmmFontName(BeforeComma(value));
      if (!name.empty()) key = name;
    }
    s.entries.emplace_back(key, value);
  }
  if (gSections.size() < kCachedSectionsMax) {
    gSections.push_back(std::move(s));
    return &gSections.back();
  }
  *scratch = std::move(s);
  return scratch;
}

char *NewText(const std::string &s) {
  char *t = static_cast<char *>(QSMemAlloc((QSUns32)s.size() + 1));
  if (t) std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

// A name from a document that may be joined to a folder: no separators,
// no drive, no parent.
bool PlainFileName(const char *name) {
  return name[0] && !std::strchr(name, '\\') && !std::strchr(name, '/') && !std::strchr(name, ':') &&
         !std::strstr(name, "..");
}

// Fields count from 1. In "a.pfm,b.pfb" field 2 starts at 6; no further separator is found, so the
// oversized count makes substr run to the end. Too few separators give an empty string.
std::string Field(const std::string &value, QSInt32 n, char sep) {
  size_t start = 0;
  for (QSInt32 i = 1; i < n; ++i) {
    start = value.find(sep, start);
    if (start == std::string::npos) return std::string();
    ++start;
  }
  return value.substr(start, value.find(sep, start) - start);
}

// Program fonts come first, matched by exact case and only if the file exists; otherwise the INI
// section is searched without regard to case and its first match wins. Field 1 means metrics, any
// other field the outline: "Times-Bold" with field 1 gives tib_____.pfm in the PFM subfolder, with
// field 2 tib_____.pfb in FONTS itself.
std::string Lookup(const char *name, const std::string &iniFile, const char *section, QSInt32 field, char sep) {
  if (!name || !name[0]) return std::string();
  const char first = (char)std::toupper((unsigned char)name[0]);
  for (const BuiltinFont &row : kBuiltin) {
    if (row.name[0] > first) break;
    if (std::strcmp(row.name, name) != 0) continue;
    const std::string path = fontsys::ProgramDir() + "FONTS" + kSep + (field == 1 ? std::string("PFM") + kSep : "") +
                             row.stem + (field == 1 ? row.metrics : ".pfb");
    if (fontsys::FileExists(path)) return path;
  }
  CachedSection scratch;
  const CachedSection *s = Section(iniFile, section, &scratch);
  if (!s) return std::string();
  for (const auto &[k, v] : s->entries)
    if (SameNoCase(k, name)) return Field(v.substr(0, kLookupValueMax), field, sep);
  return std::string();
}

// ---- The font-file systems ----

const char *Text(QSPathName p) { return static_cast<const char *>(p); }

QSPathName NewPath(const std::string &s) { return s.empty() ? nullptr : QSPathFromCString(s.c_str()); }

QSPathName QSCALL PathFromPlatform(const void *platformPath) {
  return platformPath ? QSPathFromCString(static_cast<const char *>(platformPath)) : nullptr;
}

void QSCALL Decompose(QSPathName path, QSPathName *outDirectory) {
  if (!outDirectory) return;
  const std::string p = path ? Text(path) : "";
  const size_t cut = p.find_last_of(kSep);
  *outDirectory = QSPathFromCString(cut == std::string::npos ? "" : p.substr(0, cut).c_str());
}

// A directory and a name, joined; null when the name is not a plain file
// name.
QSPathName Join(QSPathName directory, const char *name) {
  if (!PlainFileName(name)) return nullptr;
  std::string d = Text(directory);
  if (!d.empty() && d.back() != kSep) d += kSep;
  return QSPathFromCString((d + name).c_str());
}

// Without a directory the name is a font name, not a file name, and is looked up in the lists.
// "FooMM.MMM" asks for the metrics of "FooMM", field 1 of "MMFonts"; a plain name asks for the
// outline, field 2, in the program's list first and then in "MMFonts". The program's list is
// reached through gAppIni, so a list refresh has to run before this. Null means nothing was found.
QSPathName QSCALL ComposeType1(QSPathName directory, const char *name) {
  if (!name) return directory ? QSPathFromCString(Text(directory)) : nullptr;
  if (directory) return Join(directory, name);
  std::string font(name, strnlen(name, kFontNameMax));
  const size_t mm = font.find(".MMM");
  if (mm != std::string::npos) return NewPath(Lookup(font.substr(0, mm).c_str(), QfmIni(), "MMFonts", 1, ','));
  std::string path = Lookup(font.c_str(), IniPath(gAppIni), "Fonts", 2, ',');
  if (path.empty()) path = Lookup(font.c_str(), QfmIni(), "MMFonts", 2, ',');
  return NewPath(path);
}

// Same three cases as ComposeType1, but an entry of "CIDFonts" holds a single path and no fields,
// so the value is used whole up to kCIDValueMax characters.
QSPathName QSCALL ComposeCID(QSPathName directory, const char *name) {
  if (!name) return directory ? QSPathFromCString(Text(directory)) : nullptr;
  if (directory) return Join(directory, name);
  std::string value;
  if (!fontsys::ProfileGetString(IniPath(gAppIni), "CIDFonts", std::string(name, strnlen(name, kFontNameMax)).c_str(),
                                 &value))
    return nullptr;
  return NewPath(value.substr(0, kCIDValueMax));
}

unsigned char QSCALL Exists(QSPathName path) { return path && fontsys::FileExists(Text(path)) ? 1 : 0; }
void *QSCALL MapFile(QSFileHandle, QSInt32, QSInt32) { return nullptr; }
unsigned char QSCALL IsMappable(QSFileHandle) { return 0; }
QSPathName QSCALL TempPath(QSPathName) { return NewPath(fontsys::NewTempFile()); }

// One allocation holds all three parts, and dir points at the other two. The block must therefore
// not be copied or moved, and a single QSMemFree releases it.
struct FontFileSys {
  QSFileSysRec fileSys;
  QSFileSysXProcs procs;
  FSFontDirRecord dir;
};

FontFileSys *MakeFileSys(QSPathName(QSCALL *compose)(QSPathName, const char *)) {
  auto *f = static_cast<FontFileSys *>(QSMemCalloc(1, sizeof(FontFileSys)));
  if (!f) return nullptr;
  QSFileSys def = QSGetDefaultFileSys();
  // Starts from the default file system and replaces only its temporary-path procedure. The copy
  // is bounded by the smaller of the two sizes; whatever a shorter default record lacks stays zero
  // from QSMemCalloc.
  std::memcpy(&f->fileSys, def, def->size < sizeof f->fileSys ? def->size : sizeof f->fileSys);
  f->fileSys.getTempPathName = TempPath;
  f->procs = QSFileSysXProcs{PathFromPlatform, Decompose, compose, Exists, MapFile, IsMappable};
  f->dir = FSFontDirRecord{&f->fileSys, &f->procs};
  return f;
}

FontFileSys *gType1Sys = nullptr;
FontFileSys *gCIDSys = nullptr;
QSPathName gTempDir = nullptr;

}  // namespace

// Rebuilds the program's "Fonts" section only when the checksum of qfm.ini's entries differs from
// the stored one. Each entry is filed under the PostScript name read from its PFM file, and
// entries without a readable name are left out. Even when nothing changed, the call records the
// INI name that ComposeType1 and ComposeCID need.
extern "C" QSBool PDFontSysSyncType1FontList(const char *appIni) {
  if (!appIni) return 0;
  const std::string app = IniPath(appIni);
  const QSInt32 stored = fontsys::ProfileGetInt(app, "QVD", "Checksum", 0);
  const ProfileEntries qfm = QfmFonts();
  const QSUns16 sum = SumOf(qfm);
  if ((QSUns16)stored != sum) {
    fontsys::ProfileWrite(app, "Fonts", nullptr, nullptr);
    for (const auto &[key, value] : qfm) {
      const std::string name = PfmFontName(BeforeComma(value));
      if (!name.empty()) fontsys::ProfileWrite(app, "Fonts", name.c_str(), value.c_str());
    }
    // Written last, so a rebuild that breaks off leaves the old checksum in place and the next
    // call starts over.
    fontsys::ProfileWrite(app, "QVD", "Checksum", std::to_string(sum).c_str());
  }
  gAppIni = appIni;
  // Cached sections may come from the lists just rewritten, so they are dropped and read again on
  // the next lookup.
  gSections.clear();
  return 1;
}

extern "C" QSBool PDFontSysSyncCIDFontList(const char *appIni) {
  if (!appIni) return 0;
  const std::string app = IniPath(appIni);
  const QSInt32 stored = fontsys::ProfileGetInt(app, "QVD", "CIDChecksum", 0);
  const ProfileEntries qfm = QfmFonts();
  const std::string folder = fontsys::ProgramDir() + "FONTS";
  const std::vector<fontsys::FolderFile> files = fontsys::ListFiles(folder, ".CID");
  QSUns32 sum = SumOf(qfm);
  for (const fontsys::FolderFile &f : files) {
    // The checksum also covers the .CID files of the FONTS folder: time and size, reduced modulo
    // 10000 (123456 adds 3456), and the name's characters. Adding, replacing or renaming a file
    // thus normally triggers a rebuild though qfm.ini is unchanged.
    sum += (f.timeLow + f.timeHigh + f.sizeLow + f.sizeHigh) % 10000;
    for (char c : f.name) sum += (QSUns32)(QSInt32)(signed char)c;
  }
  if ((QSUns32)stored != sum) {
    fontsys::ProfileWrite(app, "CIDFonts", nullptr, nullptr);
    char name[256];
    for (const auto &[key, value] : qfm) {
      // The font file is the second field. An entry without a comma gives an empty path, which
      // PDFontSysReadCIDFontName refuses.
      const std::string path = AfterComma(value);
      if (PDFontSysReadCIDFontName(path.c_str(), name, sizeof name) && name[0])
        fontsys::ProfileWrite(app, "CIDFonts", name, path.c_str());
    }
    for (const fontsys::FolderFile &f : files) {
      const std::string path = folder + kSep + f.name;
      if (PDFontSysReadCIDFontName(path.c_str(), name, sizeof name) && name[0])
        fontsys::ProfileWrite(app, "CIDFonts", name, path.c_str());
    }
    // Written as a signed number to match the signed read above; the cast in the comparison
    // restores it. A sum of 4294967295 is stored as -1 and still compares equal.
    fontsys::ProfileWrite(app, "QVD", "CIDChecksum", std::to_string((QSInt32)sum).c_str());
  }
  gAppIni = appIni;
  gSections.clear();
  return 1;
}

// Searches the first 1023 bytes for "%%BeginResource", then "CIDFont", then the text in
// parentheses: "%%BeginResource: CIDFont (Foo)" gives "Foo". A name too long for out is cut to
// size - 1 characters. Empty parentheses still return 1, which is why the callers also test
// name[0].
extern "C" QSBool PDFontSysReadCIDFontName(const char *path, char *out, QSInt32 size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!path || !path[0]) return 0;
  char head[1024] = {};
  const size_t n = ReadAt(path, 0, head, 1023);
  const std::string text(head, n);
  size_t at = text.find("%%BeginResource");
  if (at == std::string::npos || (at = text.find("CIDFont", at)) == std::string::npos) return 0;
  const size_t open = text.find('(', at);
  if (open == std::string::npos) return 0;
  const size_t close = text.find(')', open);
  if (close == std::string::npos) return 0;
  const std::string name = text.substr(open + 1, close - open - 1);
  std::snprintf(out, (size_t)size, "%s", name.c_str());
  return 1;
}

// An iniFile containing a slash or backslash is taken as a path; a bare name is looked for in the
// Windows folder. The text returned is a QSMemAlloc block that the caller must free; null means
// not found or no memory.
extern "C" char *PDFontSysLookupFontFile(const char *name, const char *iniFile, const char *section, QSInt32 field,
                                         char separator) {
  if (!iniFile || !section) return nullptr;
  const std::string file = std::strpbrk(iniFile, "\\/") ? std::string(iniFile) : IniPath(iniFile);
  const std::string path = Lookup(name, file, section, field, separator);
  return path.empty() ? nullptr : NewText(path);
}

extern "C" const FSFontDirRecord *PDFontSysType1FileSys(void) {
  if (!gType1Sys) gType1Sys = MakeFileSys(ComposeType1);
  return gType1Sys ? &gType1Sys->dir : nullptr;
}

extern "C" const FSFontDirRecord *PDFontSysCIDFileSys(void) {
  if (!gCIDSys) gCIDSys = MakeFileSys(ComposeCID);
  return gCIDSys ? &gCIDSys->dir : nullptr;
}

// Records handed out earlier by PDFontSysType1FileSys and PDFontSysCIDFileSys dangle after this,
// so nothing may still be using them. The pointers are reset, so a later request builds new ones.
void PDFontSysFreeServerFileSystems() {
  QSMemFree(gType1Sys);
  QSMemFree(gCIDSys);
  if (gTempDir) QSFileSysReleasePath(nullptr, gTempDir);
  gType1Sys = gCIDSys = nullptr;
  gTempDir = nullptr;
}

// Type 1 is set up before CID, so a return of 0 can leave the Type 1 folders already registered.
// The null directory given to both servers matches the case in which the compose procedures look a
// font up by name.
extern "C" QSBool PDFontSysSetServerFileSystems(void) {
  const FSFontDirRecord *t1 = PDFontSysType1FileSys();
  if (!t1) return 0;
  if (!gTempDir) {
    // New fonts go to temporary files; their folder is the one the
    // temporary-file procedure uses.
    const std::string probe = fontsys::NewTempFile();
    if (probe.empty()) return 0;
    std::remove(probe.c_str());
    // Only the probe's folder is wanted. Adding 1 keeps the trailing separator, and when there is
    // no separator at all npos + 1 wraps to 0 and gives an empty path.
    gTempDir = QSPathFromCString(probe.substr(0, probe.find_last_of(kSep) + 1).c_str());
    if (!gTempDir) return 0;
  }
  FST1AddFontDirectory(t1, nullptr, FSPFBReadSeg, reinterpret_cast<void *>(FSMMMReadMetrics));
  FST1SetNewFontDirectory(t1, gTempDir, FSPFBReadSeg);
  const FSFontDirRecord *cid = PDFontSysCIDFileSys();
  if (!cid) return 0;
  FSCIDAddFontDirectory(cid, nullptr, FSCIDReadChunk);
  FSCIDSetNewFontDirectory(cid, gTempDir, FSCIDReadChunk);
  return 1;
}

// Reads a fixed INI file rather than gAppIni, so it does not depend on an earlier refresh. A 0
// from proc ends the listing, and the name passed is valid only while the listing runs.
extern "C" void PDFontSysEnumCIDFonts(QSBool (*proc)(const char *name)) {
  if (!proc) return;
  ProfileEntries entries;
  fontsys::ProfileRead(IniPath("QUILTESS.INI"), "CIDFonts", &entries);
  for (const auto &[k, v] : entries)
    if (!proc(k.c_str())) break;
}

extern "C" QSBool PDFontSysGetHostEncoding(QSInt32 *count, const char ***names) {
  if (!count || !names) return 0;
  *count = 0;
  *names = nullptr;
  const char **loaded = nullptr;
  if (QSTry([&] { loaded = PDGlyphNamesLoad(QSResHostEncoding); }) != 0 || !loaded) return 0;
  static constexpr int kBullets[] = {127, 128, 129, 141, 142, 143, 144, 157, 158};
  // Literals may be put into this array because every name is copied into the block before loaded
  // is freed.
  for (int c : kBullets) loaded[c] = "bullet";
  loaded[160] = "space";
  loaded[173] = "hyphen";
  // One block of texts, ".notdef" first; the array points into it.
  size_t bytes = sizeof ".notdef";
  // This must count exactly the entries the copying loop below takes, codes 32 and up that have a
  // name; otherwise the copies would run past the block. "space", for instance, needs 6 bytes.
  for (int c = 32; c < 256; ++c)
    if (loaded[c]) bytes += std::strlen(loaded[c]) + 1;
  char *block = static_cast<char *>(QSMemAlloc((QSUns32)bytes));
  const char **out = static_cast<const char **>(QSMemAlloc(256 * sizeof(const char *)));
  if (!block || !out) {
    QSMemFree(block);
    QSMemFree(out);
    QSMemFree(loaded);
    return 0;
  }
  std::memcpy(block, ".notdef", sizeof ".notdef");
  char *at = block + sizeof ".notdef";
  for (int c = 0; c < 256; ++c) {
    // Codes below 32 and codes without a name share the ".notdef" at the start of the block.
    out[c] = block;
    if (c < 32 || !loaded[c]) continue;
    const size_t n = std::strlen(loaded[c]) + 1;
    std::memcpy(at, loaded[c], n);
    out[c] = at;
    at += n;
  }
  QSMemFree(loaded);
  *count = 256;
  *names = out;
  return 1;
}

// Entry 0 is a code below 32 and so still points at the start of the text block, which lets it
// free all the names at once. The array must come from PDFontSysGetHostEncoding with that entry
// unchanged.
extern "C" void PDFontSysFreeHostEncoding(const char **names) {
  if (!names) return;
  QSMemFree(const_cast<char *>(names[0]));
  QSMemFree(names);
}
