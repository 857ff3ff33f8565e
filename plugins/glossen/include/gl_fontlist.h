// The fonts of each open document and the installed Roman system fonts,
// each marked as embedded, subset-embedded and whether an installed font of
// its name and encoding exists; a row per viewer document, row 0 for the
// system fonts.
#ifndef GL_FONTLIST_H
#define GL_FONTLIST_H

#include "gl_host.h"
#include "pd_font.h"
#include "pde_font.h"

enum GLFontListFlag {
  kGLFontInstalled = 0x1,  // an installed font of this name and encoding exists
  kGLFontEmbedded = 0x2,
  kGLFontSubset = 0x4,
  kGLFontOwned = 0x8  // the entry's font object is released with the list
};

struct FontListEntry {
  PDEFont font;        // or null
  PDFont docFont;      // or null
  PDESysFont sysFont;  // acquired, or null
  QSUns32 name;        // atom of the base name
  QSInt32 encoding;    // 2 for system fonts
  QSUns32 subtype;     // atom
  QSUns32 flags;
  FontListEntry *match;  // the installed font matched, or the entry copied
};

// At most this many rows: row 0 and 45 documents. A row for one more
// document first drops the oldest document's row.
constexpr QSInt32 kGLFontListRows = 46;

// Plug-in init: frees every row, registers the notifications; true.
bool FontListInit();
// Unload: frees every row and unregisters.
void FontListFreeAll();
// The row of a viewer document, built on first use; null doc: row 0.
QSInt32 FontListGet(QVDoc doc, FontListEntry **entries);
FontListEntry *FontListFindForFont(PDEFont font);
FontListEntry *FontListFindByName(QVDoc doc, QSAtom name);
// A copy of a system-font entry joins the document's row once used there.
void FontListAddUsed(QVDoc doc, const FontListEntry *entry);
// Removes the embedded program of the entry's document font; false for a
// subset or an entry without an embedded document font.
bool FontListUnembed(FontListEntry *entry);
bool FontIsSubset(PDFont font);
// Six capitals A-Z and "+" before the name.
bool FontNameIsSubset(const char *name);
void FontListDrop(QVDoc doc);
// Rows made now, row 0 included (tests).
QSInt32 FontListRowCount();

// Document-font slots of "PDModel".
using GLPDFontGetNameProc = QSInt32(QSCALL *)(PDFont font, char *buffer, QSInt32 size);
using GLPDFontGetSubtypeProc = QSAtom(QSCALL *)(PDFont font);
using GLPDFontGetEncodingIndexProc = QSInt16(QSCALL *)(PDFont font);
using GLPDFontIsEmbeddedProc = QSBool(QSCALL *)(PDFont font);
using GLPDFontAcquireHostMapProc = const QSInt16 *(QSCALL *)(PDFont font);
using GLPDFontReleaseHostMapProc = void(QSCALL *)(const QSInt16 *map);
#define GL_MODEL_AS(proc, type) GLSlot<type>(gGLModel, proc##SEL)
#define GL_SYSFONT(proc) GLSlot<decltype(&proc)>(gGLSysFont, proc##SEL)

#endif
