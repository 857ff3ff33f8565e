// TrueType font files made from Type 1 fonts: the glyph outlines, taken
// as character paths at 1000 units per em, become quadratic contours in
// the TrueType direction, and the file gets the ten tables a system needs
// to install it, with their checksums. The file is assembled in memory and
// handed on whole.
//
// Everything the format counts in 16 bits (points, contours, coordinates
// and their deltas, advances, name offsets) is checked: a font that does
// not fit fails the build, nothing is cut.
#ifndef FS_TTWRITER_PRIV_H
#define FS_TTWRITER_PRIV_H
#include "core/fs_shims_priv.h"
#include "fs_keys_priv.h"
#include "fs_server.h"

// A point of the glyph being collected (16.16 font units).
struct TTGlyphPoint {
  QSInt16 endOfContour;  // 1 on the last point of a contour
  QSInt16 onCurve;       // 0 for a quadratic control point
  QSFixed x, y;
};

struct TTWriter;

// A growable array whose storage comes through the writer's procedures.
// A failed growth abandons the whole write (the build then fails).
struct TTGrowArray {
  void *data;
  QSInt32 count, capacity, step, elemSize;
  TTWriter *owner;
};

// The writer's procedures. write copies length bytes to a position of the
// output (-1: at its end); 1, or 0 on failure. reallocate: a null block
// allocates, size 0 frees (answering null).
struct TTWriterProcs {
  QSInt32 (*write)(void *client, QSInt32 position, const void *bytes, QSInt32 length);
  void *(*reallocate)(void *client, void *block, QSUns32 size);
  QSInt32 (*stringLength)(const char *text);
  void (*copyBytes)(void *to, const void *from, QSInt32 count);
  void (*fillBytes)(void *to, QSInt32 byte, QSInt32 count);
  void (*message)(const char *text);  // optional
  void *client;
};

// What the file says about the font besides its glyphs.
struct TTFontInfo {
  const char *fontName;  // name IDs 1 and 4
  const char *faceName;  // name ID 6
  const char *notice;    // name IDs 0 and 7; null: none
  const char *version;   // name ID 5; null: none
  QSInt32 uniqueID;      // name ID 3
  QSFixed underlinePosition, underlineThickness;
};

// Where the build takes each glyph from: the font's server running its
// show engine at 1000 units per em.
struct TTGlyphSource {
  // Whether the code has a glyph of its own (not .notdef).
  bool (*hasGlyph)(void *client, QSInt32 code);
  // The advance (16.16 font units): 1, or 0 when the engine failed.
  QSInt32 (*advance)(void *client, QSInt32 code, QSFixed *advance);
  // Runs the code's character path through the procedures: 1, or 0.
  QSInt32 (*outline)(void *client, QSInt32 code, const FSPathProcs *procs, void *pathClient);
  void *client;
};

// The writer record.
struct TTTableRecord {
  char tag[4];
  QSUns32 checksum;
  QSInt32 offset, length;
};
constexpr QSInt32 kTTTableCount = 10;
constexpr QSInt32 kTTBufferSize = 4096;

struct TTGlyphRecord {
  QSInt32 offset, length;  // in the glyph table
  QSUns16 advance;
  QSInt16 leftSideBearing;
};

struct TTWriter {
  TTWriterProcs procs;
  unsigned char buffer[kTTBufferSize];
  QSInt32 fill;
  QSInt32 bufferStart;  // output position of buffer[0]
  QSUns32 checksum;
  QSInt32 wordByte;  // position of the next byte in its 32-bit word
  QSInt32 position;  // output position of the next byte
  TTTableRecord tables[kTTTableCount];
  QSUns32 directoryChecksum;
  const TTFontInfo *info;
  // Font-wide tallies.
  QSInt32 maxPoints, maxContours;
  QSInt32 advanceMax, minLeftBearing, minRightBearing, maxExtent;
  QSInt32 box[4];  // x min, y min, x max, y max
  // The open glyph.
  QSFixed currentX, currentY;
  bool contourStarted;
  QSInt32 contours;
  QSInt32 lastEnd;  // index of the last point that ends a contour, -1 none
  QSInt32 glyphBox[4];
  QSInt32 error;       // set by the path procedures, raised when the glyph closes
  TTGrowArray points;  // TTGlyphPoint
  TTGrowArray glyphs;  // TTGlyphRecord
  unsigned char codeToGlyph[256];
};

// Writer errors, raised inside the writer's frame.
enum {
  TTErrNoMemory = -1,
  TTErrTooLarge = -2,  // past a limit of the format
  TTErrWrite = -3,
  TTErrEngine = -4,
};

// ---- The writer (one file at a time) ----
// A new writer with the directory written and the glyph table open; null
// when the record cannot be allocated or the output refuses the directory.
TTWriter *TTWriterCreate(const TTWriterProcs *procs, const TTFontInfo *info);
// Frees the writer through its procedures.
void TTWriterFree(TTWriter *w);
// Runs body under the writer's frame: 0, or the writer error raised in it.
template <class Body>
QSInt32 TTWriterRun(Body &&body) {
  return FSTry(std::forward<Body>(body));
}
// Opens a glyph with the advance (font units) and a left side bearing of
// 0; code (0 to 255) maps to it while there are at most 256 glyphs.
void TTNewGlyph(TTWriter *w, QSInt32 code, QSInt32 advance);
// The path procedures that collect the open glyph; their client is the
// writer.
const FSPathProcs *TTPathProcs();
// Closes the open glyph and appends its entry to the glyph table.
void TTEndGlyph(TTWriter *w);
// Writes the other tables, the final directory and the checksum
// adjustment.
void TTWriterFinish(TTWriter *w);

// Room for element index: true, or false when the array cannot grow.
bool TTGrowArrayEnsure(TTGrowArray *a, QSInt32 index);
void TTResetGlyph(TTWriter *w);
// Marks the last point as the end of its contour (nothing when no point
// came since the last close).
void TTCloseContour(TTWriter *w);

// Cubic from the current point through p1, p2 to p3, appended as
// quadratic control points and the end point.
void TTCubicToQuadratic(TTWriter *w, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3);
// The number of quadratic pieces of a cubic whose largest third-order
// coefficient is m (16.16): 1 to 16.
QSInt32 TTCubicPieces(QSFixed m);

// ---- The build ----
// Builds the file of one font in memory: true with the block (of
// FSAlloc, the caller frees it) and its size; false on any failure.
// *hasControlCodes tells whether a code below 32 got a glyph.
bool TTBuildFile(const TTFontInfo *info, const TTGlyphSource *source, unsigned char **block, QSInt32 *size,
                 bool *hasControlCodes);
// Builds the file of a loaded font and writes it as one segment of kind
// 2 into the new font fileId. True when the file was made and written.
bool TTBuildFromFont(FSFontID fileId, const char *fontName, const FSFontFace *face, const FSFontData *font,
                     const TTGlyphSource *source, bool *hasControlCodes);

// A 16.16 number as PostScript decimal text ("-1.25", ".5", "0"); the
// buffer holds at least 20 bytes.
void FSFixedToDecimalText(char *buffer, QSFixed value);
#endif
