// Makes a TrueType program that lacks the tables a system needs to list it
// (name, OS/2, post, cmap: the subsets many PDF producers embed) into one that
// has them, under a name the caller chooses. Portable; the GDI server uses
// it before it installs an embedded program.
#ifndef TT_REBUILD_H
#define TT_REBUILD_H

#include <cstddef>
#include <vector>

#include "qs_types.h"

// Longest name accepted: the full name ("<name> Bold Italic") must fit
// the 32-byte face names of the system.
enum { TTRebuildNameMax = 19 };

// What TTAddMissingTables did.
enum TTRebuildResult { TTRebuildNotNeeded = 0, TTRebuildDone = 1, TTRebuildRefused = -1 };

// The program `data` with a name table (family `name`, the style of the
// head table's bits, full and PostScript names), an OS/2 table from head,
// hhea, hmtx and cmap, a format 3 post table, and a symbol cmap that maps
// nothing (the program is then shown by glyph number), each added only
// where the program has none (a name table without a family or full name is
// replaced); the directory, checksums and head's checksum adjustment are
// made anew. With `rename` the name table is replaced in any case: for a
// program whose own family is taken by another face. `name` is 1 to
// TTRebuildNameMax characters of A-Z, a-z, 0-9.
// Refused for anything but a sound TrueType table directory (1 to 64
// tables of distinct tags, each within the data after the directory, no two
// sharing a byte) with head, hhea and maxp, for data over 64 MB, and for
// an output longer than the data plus the tables made here, their
// directory entries and 3 bytes of padding per table kept; `out` is then
// untouched. Time and memory are linear in the size of the data.
TTRebuildResult TTAddMissingTables(const unsigned char *data, size_t size, const char *name,
                                   std::vector<unsigned char> *out, bool rename = false);

// The same for a file, replaced when tables were added: the program is
// written to PATH.new beside it first and renamed over it, so that a
// failed write leaves the file as it was. Files over 64 MB are refused.
TTRebuildResult TTFileAddMissingTables(const char *path, const char *name, bool rename = false);

#endif
