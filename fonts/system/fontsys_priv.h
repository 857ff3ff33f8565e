// The font system's own helpers: the folders and files of the platform,
// and the profile (INI) files the settings and font lists live in.
#ifndef FONTSYS_PRIV_H
#define FONTSYS_PRIV_H

#include <string>
#include <utility>
#include <vector>

#include "pd_fontsys.h"

// True when the device context draws on a raster display.
bool PDFontSysIsRasterDisplay(void *deviceContext);
// Frees the font-file systems and the new-font folder once the font
// servers are shut down; the next start-up makes them again.
void PDFontSysFreeServerFileSystems();

namespace fontsys {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// The Windows directory and the program's folder, each ending with a
// separator.
std::string WindowsDir();
std::string ProgramDir();
bool FileExists(const std::string &path);
// A new empty temporary file's path (prefix "PFB"); "" when none can be made.
std::string NewTempFile();

struct FolderFile {
  std::string name;
  QSUns32 timeLow, timeHigh, sizeLow, sizeHigh;  // creation time and size halves
};
// The files of a folder whose names end with the extension (compared
// without case), in name order.
std::vector<FolderFile> ListFiles(const std::string &folder, const char *extension);

// Profile files: sections of "key=value" lines. Names of sections and keys
// compare without case; values lose the blanks around them.
using ProfileEntries = std::vector<std::pair<std::string, std::string>>;
bool ProfileRead(const std::string &file, const char *section, ProfileEntries *out);  // false: no such section
QSInt32 ProfileGetInt(const std::string &file, const char *section, const char *key, QSInt32 def);
bool ProfileGetString(const std::string &file, const char *section, const char *key, std::string *out);
// A null key removes the section, a null value the key. False when the
// file cannot be written.
bool ProfileWrite(const std::string &file, const char *section, const char *key, const char *value);

}  // namespace fontsys

// Glyph names of a document font's encoding for the font server, the
// plain characters (printable ASCII codes an encoding leaves unnamed)
// given their standard names: the server's standard encoding is the
// host's, whose glyphs of those codes are not all the standard ones
// (quotesingle and grave for quoteright and quoteleft).
void PDFontServerGlyphNames(const char *const *names, const char *out[256]);

#endif
