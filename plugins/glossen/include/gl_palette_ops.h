// What the attributes palette asks of the edit-line and font-list code:
// the selection's attributes, one setter applied, the alignment, the two
// font lists and a font chosen from them. The palette reads and writes
// only its own controls; everything that touches the document goes
// through these procedures.
#ifndef GL_PALETTE_OPS_H
#define GL_PALETTE_OPS_H

#include "gl_host.h"

// The active document's selection as the palette sees it.
enum PaletteSelectionKind {
  kPaletteSelNone = 0,   // no selection
  kPaletteSelOther = 1,  // a selection of another type
  kPaletteSelLine = 2,   // the plug-in's own, with characters selected
  kPaletteSelCaret = 3,  // the plug-in's own, a caret
  kPaletteSelText = 4    // a host "Text" selection
};

// Flags of a font list entry.
enum { kPaletteFontInstalled = 0x1, kPaletteFontEmbedded = 0x2, kPaletteFontSubset = 0x4 };

typedef struct PaletteFontEntry {
  const char *name;
  QSUns32 flags;
  // A document entry: the index of its installed match in the system
  // list, -1 without one. A system entry: -1.
  QSInt32 match;
  // A system entry: whether a font object has been made for it.
  QSBool hasFont;
} PaletteFontEntry;

// The selection's character attributes and its line.
typedef struct PaletteAttrs {
  char fontName[128];
  QSFixedMatrix textMatrix;
  QSFixed baseline;                  // the line's baseline (vertical)
  QSFixed lineLeft, lineRight;       // the line's left and right edges
  QSFixedRect crop;                  // the page's crop box
  QSFixed charSpacing, wordSpacing;  // text state, per em
  QSInt32 justification;             // 1 left, 2 right, 3 centre, 4 justified
  QSInt32 renderMode;
  // New references the palette takes over.
  PDEColorSpec fill, stroke;
} PaletteAttrs;

// One control's value as the setter takes it.
typedef struct PaletteSetting {
  QSInt32 id;           // 1002 to 1010
  QSFixed value;        // 1006 size, 1007 shift, 1008 scale / 100, 1009 and 1010 spacing / 1000
  QSFixed left, right;  // 1004, 1005: the line's margins on the page
  QSInt32 renderMode;   // 1002, 1003 with both colours
  const PDEColorSpec *fill;
  const PDEColorSpec *stroke;
} PaletteSetting;

typedef struct PaletteOps {
  // What the document's selection is (kPaletteSelNone without one).
  QSInt32 (*Selection)(QVDoc doc);
  // The selection's attributes; false when they cannot be read.
  QSBool (*GetAttrs)(QVDoc doc, PaletteAttrs *attrs);
  // Runs the setter on the selection's line, writes the page back,
  // invalidates the changed area and installs the new line as the
  // selection; false when no setter ran.
  QSBool (*Apply)(QVDoc doc, const PaletteSetting *setting);
  // The plug-in's selection's line justified by kind, installed anew.
  void (*SetAlignment)(QVDoc doc, QSInt32 kind);
  // The document's font list (-1 without one) and the system's; the
  // entries stay valid until the next call.
  QSInt32 (*DocumentFonts)(QVDoc doc, const PaletteFontEntry **entries);
  QSInt32 (*SystemFonts)(const PaletteFontEntry **entries);
  // The selection's font set to a document or system entry (unembedding a
  // document entry first when asked), the page written back and the new
  // line installed; false when nothing changed.
  QSBool (*SetFont)(QVDoc doc, QSBool fromDocument, QSInt32 index, QSBool unembed);
} PaletteOps;

// The procedures the palette calls; none (null) reads and applies nothing.
void PaletteSetOps(const PaletteOps *ops);
// The procedures over the edit-line records and the font lists.
const PaletteOps *GlossenPaletteOps();

#endif
