// Inside the acquisition library's stand-in: the platform's part and the
// page file writer.
#ifndef TOVIK_PRIV_H
#define TOVIK_PRIV_H

#include <string>
#include <vector>

#include "tovik_blocks.h"

// Loads a module by full path and finds its ENTRYPOINT; null when it does
// not. Modules stay loaded (a module loaded twice is the same) until
// TovikReleaseModules.
TovikEntryProc TovikLoadModule(const char *fullPath);
void TovikReleaseModules();
// The full paths of the device modules installed on this machine, from the
// library's settings (none off Windows).
std::vector<std::string> TovikInstalledModules();
// Writes the bytes to a new file of a name of our own making in the user's
// temporary folder; its full path, or "" when nothing could be written.
std::string TovikWritePageFile(const std::string &bytes);

// One scanned page as the module delivered it.
struct TovikPage {
  QSUns32 imageKind = 0;
  int bitsPerSample = 0;
  int width = 0, height = 0;
  int xResolution = 0, yResolution = 0;
  unsigned char palette[3][256] = {};
  std::vector<unsigned char> rows;  // height rows of RowBytes() bytes
  int RowBytes() const;
};

// The page as a one-page PDF file.
std::string TovikPagePdf(const TovikPage &page);

#endif
