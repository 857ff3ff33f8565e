// Font names become file names in a font folder (the name plus an
// extension). Names come from documents: only plain names are joined.
#ifndef FS_FONTPATH_PRIV_H
#define FS_FONTPATH_PRIV_H
#include "fs_filesysx.h"

// Not empty, at most 63 characters, and no '\\', '/', ':', "..", or bytes
// below 0x20 or 0x7F.
bool FSFontNameIsSafeFileName(const char *name);
// The path of name + ext in the directory; null when the name is refused.
QSPathName FSComposeFontFilePath(const QSFileSysXProcs *procs, QSPathName directory, const char *name, const char *ext);
#endif
