// The show and metrics engines: a string of codes walked glyph by glyph,
// each glyph taken from the glyph cache of its scaled-font instance or
// built, drawn in batches into a one-bit bitmap or through the glyph sink,
// or delivered as an outline; and the glyph context through which a font
// server reaches the glyph builder.
//
// Module-wide state, one show at a time, as everything in the engine.
#ifndef FS_SHOW_PRIV_H
#define FS_SHOW_PRIV_H
#include "builder/fs_builder_priv.h"
#include "raster/fs_scanconv_priv.h"
#include "servers/fs_keys_priv.h"
#include "fs_caches_priv.h"

// A one-bit destination bitmap: row r holds device row top + r; bit 7 of
// a byte is its leftmost pixel.
struct FSDestBitmap {
  unsigned char *bits;
  QSInt32 rowBytes;
  QSInt32 left, top, width, height;
};

struct FSGlyphContext;
// The charstring source of a glyph for the builder (valid until the next
// call), or null when the glyph has no program. For a CID-keyed font the
// glyph is a CID, master its font dictionary and font null.
typedef FSCharstringSource *(*FSGlyphIdProc)(FSFontFace *face, FSFontData *font, QSInt32 master, QSInt32 glyph,
                                             void *client);
// A component of an accented character by its StandardEncoding code: the
// charstring bytes (valid for the build) or null.
typedef const unsigned char *(*FSComponentProc)(QSInt32 code, QSInt32 *length, void *client);

// The glyph context of a server: the builder's procedures, the build
// record and the show parameters of the server. Made once per server.
struct FSGlyphContext {
  FSBuilderProcs builder;
  FSBuilderClientProcs procs;  // the build record
  FSBuffer buffers[5];         // work buffers of the builder
  QSInt32 subPixelMode;        // 4, 2, else one phase
  QSInt32 keyWord;             // 0 or 1, part of every instance key
  FSComponentProc component;   // set by the server for each show
  void *componentClient;
  // Whether an instance's glyphs are emboldened (smeared); both servers
  // ask FSFontIsSmallAndFlagged.
  QSInt32 (*fontQuery)(const FSBuilderInstance *inst, QSInt32 *answer);
};
// Makes the context: 0, or -1 when memory is short.
QSInt32 FSGlyphContextMake(FSGlyphContext **out, QSInt32 subPixelMode, QSInt32 keyWord);
void FSGlyphContextFree(FSGlyphContext **context);

// Outline delivery of FSShowString's outline mode.
struct FSShowPath {
  const FSPathProcs *procs;
  void *client;
};

struct FSShowArgs {
  FSGlyphContext *context;
  // Destination: a bitmap (ORed into), or the glyph sink's target.
  FSDestBitmap *bitmap;
  void *sinkTarget;
  bool sinkDrawing;
  FSFontFace *face;
  FSFontData *font;
  // Set for a CID-keyed font (font is then null): two bytes per character
  // name a CID, whose font dictionary gives its master.
  FSCIDFontData *cidFont;
  const unsigned char *string;
  QSInt32 length;
  const QSFixed *matrix;      // a b c d tx ty: text space to device space
  const QSFixed *advances;    // (dx, dy) per character, or null
  QSFixed *dx, *dy;           // optional: the pen's travel
  const QSInt16 *clip;        // x0 x1 y0 y1, or null
  QSUns32 client;             // part of the instance key, handed to the sink
  const FSShowPath *outline;  // set: outline mode
  bool measureOnly;
  FSGlyphIdProc glyphId;
  void *glyphIdClient;
  void *sinkWords[3];
};
// 1 on success, 0 on failure (glyphs drawn so far stay drawn).
QSInt32 FSShowString(const FSShowArgs *args);

// The sink's draw test with these arguments (FSDrawTestProc); 1 when no
// test is installed.
QSInt32 FSGlyphDrawTest(void *target, QSInt32 kind, const QSInt16 *clip, QSInt32 fill, QSInt32 colorSpace,
                        const QSFixed *color);

// Per character, 8 words: advance x, advance y and two zero words (16.16
// device units), then with a box its left, bottom, right, top. A CID-keyed
// font (cidFont set, font then unused) takes two bytes a character, as the
// show engine does. 1 on success (also when an argument is missing:
// nothing measured), else 0.
QSInt32 FSMeasureString(FSGlyphContext *context, FSFontFace *face, FSFontData *font, FSCIDFontData *cidFont,
                        const unsigned char *string, QSInt32 length, const QSFixed *matrix, QSInt32 *results,
                        bool withBox, FSGlyphIdProc glyphId, void *client);

// ORs a glyph bitmap (w x h pixels, rows of rowBytes, row 0 first) into
// the destination with its first pixel at device (x, y), clipped to the
// destination and to limit (x0 y0 x1 y1) when given.
void FSOrBitmap(const FSDestBitmap *dest, const unsigned char *bits, QSInt32 rowBytes, QSInt32 w, QSInt32 h, QSInt32 x,
                QSInt32 y, const QSInt32 *limit = nullptr);

// Makes a glyph bitmap bolder in place: each row ORed with up to yAmount
// rows above it, then xAmount times shifted right by one pixel and ORed.
void FSBitmapSmear(unsigned char *bits, QSInt32 rowBytes, QSInt32 rows, QSInt32 xAmount, QSInt32 yAmount);

// What the last FSShowString did, for tests: the batches drawn and their
// sizes (the first 8), and the glyphs built.
struct FSShowFigures {
  QSInt32 batches;
  QSInt32 batchSizes[8];
  QSInt32 builds;
};
const FSShowFigures *FSShowLastFigures();
#endif
