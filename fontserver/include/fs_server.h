// The font-server interface: the manager of registered font servers, its
// font table and the calls exported under the FS names.
//
// Everything runs on one thread and keeps module-wide state. The calls
// answer with plain results (-1 for no font, 0 for not done) and raise
// nothing to their callers.
#ifndef FS_SERVER_H
#define FS_SERVER_H
#include <stdarg.h>

#include "qs_filesys.h"
#include "qs_types.h"

typedef QSInt32 FSFontID;  // -1: no font
#define FSNoFont ((FSFontID)-1)

// Longest font name the table holds, without its terminator. Longer names
// are refused by every call that takes a name (they never match a
// shorter, stored one).
#define FSFontNameMax 63

// A server font is a value only its own server interprets.
typedef void *FSServerFont;

// Type flags (slot 0 of a server record).
enum {
  FSServerCanInstall = 0x00000020,
  FSServerType1 = 0x00000100,
  FSServerCID = 0x00000200,
  FSServerSystemFonts = 0x00100000,
  FSServerOutsideManager = 0x00200000,
  FSServerOfThisSystem = 0x00800000
};

typedef struct FSShowRec FSShowRec;
typedef struct FSPathProcs FSPathProcs;

typedef QSInt32(QSCALL *FSFindFontProc)(const char *name, void *findArg, FSServerFont *out);
typedef QSInt32(QSCALL *FSDefineFontProc)(const char *name, FSServerFont *inOut);
typedef void(QSCALL *FSFreeFontProc)(const char *nameOrNull, FSServerFont sf);
typedef QSInt32(QSCALL *FSShowProc)(const unsigned char *s, QSInt32 len, FSShowRec *rec, FSServerFont sf);
typedef QSInt32(QSCALL *FSXYShowProc)(const unsigned char *s, const QSFixed *advances, QSInt32 len, FSShowRec *rec,
                                      FSServerFont sf);
typedef QSInt32(QSCALL *FSCharPathProc)(const unsigned char *code, const FSPathProcs *procs, void *client,
                                        FSShowRec *rec, FSServerFont sf);
typedef QSInt32(QSCALL *FSStringWidthProc)(const unsigned char *s, QSInt32 len, FSShowRec *rec, FSServerFont sf);
typedef QSInt32(QSCALL *FSServerInitProc)(void);
typedef void(QSCALL *FSServerShutdownProc)(void);
typedef QSInt32(QSCALL *FSCreateFileProc)(void *createArg, FSServerFont *out);
typedef QSInt32(QSCALL *FSWriteSegProc)(QSInt32 kind, const void *data, QSInt32 len, FSServerFont sf);
typedef QSInt32(QSCALL *FSCopyEncodingProc)(FSFontID id, QSInt32 count, const char *const *names, const QSInt16 *widths,
                                            FSServerFont sf, FSServerFont *out);
typedef QSInt32(QSCALL *FSSetEncodingProc)(FSFontID id, QSInt32 count, const char *const *names, const QSInt16 *widths,
                                           FSServerFont sf);
typedef QSInt32(QSCALL *FSPreferXlateProc)(FSFontID id, void *target, QSInt32 kind, FSServerFont sf);
typedef QSInt32(QSCALL *FSEmitPSProc)(FSFontID id, void *outArg, FSServerFont sf);
typedef QSInt32(QSCALL *FSFontBBoxProc)(FSFontID id, QSInt32 *l, QSInt32 *t, QSInt32 *r, QSInt32 *b, FSServerFont sf);
typedef QSInt32(QSCALL *FSGetFontNameProc)(FSFontID id, char *buf, QSInt32 size, FSServerFont sf);
typedef QSInt32(QSCALL *FSAcquireEncodingProc)(FSFontID id, const char ***names, QSInt32 *count, FSServerFont sf);
typedef QSInt32(QSCALL *FSReleaseEncodingProc)(FSFontID id, const char **names, FSServerFont sf);
typedef QSInt32(QSCALL *FSCharMetricsProc)(const unsigned char *s, void *results, QSInt32 len, FSShowRec *rec,
                                           FSServerFont sf);

// A font server: 22 slots, copied by FSRgstServer. Any slot may be null.
typedef struct FSServerProcs {
  QSUns32 typeFlags;
  FSFindFontProc findfont;  // 0 not found; 1 found, ask no further; else found, ask on
  FSDefineFontProc definefont;
  FSFreeFontProc freefont;
  FSShowProc show;
  FSXYShowProc xyshow;  // 1 done, 2 done with glyphs missing
  FSCharPathProc charpathforall;
  FSStringWidthProc stringwidth;
  FSServerInitProc init;
  FSServerShutdownProc shutdown;
  FSServerInitProc reinit;
  FSCreateFileProc createfilefornewfont;
  FSWriteSegProc writefontfileseg;
  FSCopyEncodingProc copywithnewencoding;
  FSSetEncodingProc setencoding;
  FSPreferXlateProc preferxlate;
  FSEmitPSProc emitfontasPostScript;
  FSFontBBoxProc fontbbox;
  FSGetFontNameProc getfontname;
  FSAcquireEncodingProc acquireencoding;
  FSReleaseEncodingProc releaseencoding;
  FSCharMetricsProc charmetrics;
} FSServerProcs;

// Built by the caller of the show calls; read by the servers.
struct FSShowRec {
  FSFontID fontID;
  QSFixed *xAdvance;
  QSFixed *yAdvance;
  const QSFixed *matrix;  // a, b, c, d, tx, ty: text space to device space
  QSInt16 *clip;          // left, top, right, bottom, or null
  void *target;
  QSInt32 targetKind;  // 0 bitmap sink, 1 device output
  QSInt32 fill;
  QSInt32 colorSpace;
  const QSFixed *color;
  QSInt32 systemWords[2];
  QSInt16 instanceStep;
  QSInt16 instanceStep2;
  QSInt32 vertical;
  QSInt16 convertToTrueType;
  // 1: the string holds glyph numbers of the font's program, two bytes each
  // (big-endian), and the length counts glyphs. Only a server that installed
  // the program is handed such strings.
  QSInt16 glyphIndexes;
};

// Points are (x, y) pairs of 16.16 values in device space.
struct FSPathProcs {
  void(QSCALL *begin)(void *client);
  void(QSCALL *moveTo)(void *client, const QSFixed *p);
  void(QSCALL *lineTo)(void *client, const QSFixed *p);
  void(QSCALL *curveTo)(void *client, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3);
  void(QSCALL *close)(void *client);
};

typedef struct FSBitmapSink {
  QSInt16 rect[4];  // left, top, right, bottom
  QSInt32 rowBytes;
  void *bits;
} FSBitmapSink;

typedef struct FSPlatProcs {
  void(QSCALL *init)(void);
  QSInt32(QSCALL *shutdown)(void);
  void(QSCALL *reinit)(void);
} FSPlatProcs;

// args points at the caller's va_list.
typedef void(QSCALL *FSDebugPrintfProc)(const char *format, va_list *args);

// What FSfontforall hands its procedure: the ID, then the name.
typedef struct FSFontEnumEntry {
  FSFontID id;
  char name[FSFontNameMax + 1];
} FSFontEnumEntry;
typedef QSInt32(QSCALL *FSFontEnumProc)(FSFontEnumEntry *entry, void *client);

// "Cannot happen": the engine reached a state it cannot continue from. The
// procedure must not return (tests throw from it); when it returns, or
// when none is set, the process ends.
typedef void(QSCALL *FSCantHappenProc)(const char *file, QSInt32 line);

// What a substitute face needs of a substitution request, the find
// argument that the document-font layer hands FSfindfont. That layer owns
// the request's layout and registers a reader of it at start-up; while
// none is registered no substitute face is made.
typedef struct FSSubstValues {
  QSInt32 flags;        // the FontDescriptor Flags: 0x10000 AllCap, 0x20000 SmallCap
  QSFixed bbox[4];      // left, top, right, bottom
  QSInt32 italicAngle;  // degrees
  QSInt32 stemV;
  QSInt32 xHeight;      // font units; 0 when unknown
  QSInt16 widths[256];  // by code, 1/1000 units
  QSInt32 latin;        // non-zero for a font of the Latin character set
} FSSubstValues;
// Fills the values from a request: 1, or 0 when it cannot.
typedef QSInt32(QSCALL *FSSubstRequestReader)(const void *request, FSSubstValues *out);

typedef struct FSGlyphSinkProcs FSGlyphSinkProcs;
// The glyph sink the host installs (FSSetGlyphSink): batches of cached
// glyphs and outlines go through it when a show draws into a device.
struct FSGlyphSinkProcs {
  void (*beginBatch)(void *dest, const QSInt32 *bounds, void *w1, void *w2, void *w3, void *client);
  void (*drawMask)(void *dest, QSInt32 x, QSInt32 y, QSInt32 width, QSInt32 height, const unsigned char *bits,
                   QSInt32 srcX, QSInt32 srcY, QSInt32 rowBytes, void *client);
  void (*endBatch)(void *dest);
  void *unused[3];
  void (*beginPath)(void *dest, const QSInt16 *clip, void *w1, void *w2);
  void (*endPath)(void *dest);
  void (*pathBegin)(void *dest);
  void (*moveTo)(const QSFixed *p, void *dest);
  void (*lineTo)(const QSFixed *p, void *dest);
  void (*curveTo)(const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, void *dest);
  void (*closePath)(void *dest);
};

// Asked before a show draws: (the target's address, target kind, clip,
// fill flag, colour space, colour) -> 1 draw, 2 not through this sink
// (the show answers 3), 3 nothing to draw (the show answers 0).
typedef QSInt32 (*FSDrawTestProc)(void *target, QSInt32 kind, const QSInt16 *clip, QSInt32 fill, QSInt32 colorSpace,
                                  const QSFixed *color);
typedef struct FSMemSettings {
  const FSGlyphSinkProcs *sink;
  FSDrawTestProc drawTest;
  QSInt32 glyphBytes;       // glyph cache, instances and bitmaps
  QSInt32 charstringBytes;  // charstring cache
  QSInt32 scratchSize;      // 0: no glyph memory
} FSMemSettings;

#ifdef __cplusplus
extern "C" {
#endif

// Returns the previous reader; null removes it.
FSSubstRequestReader QSCALL FSRgstSubstRequestReader(FSSubstRequestReader reader);

FSCantHappenProc QSCALL FSSetCantHappenProc(FSCantHappenProc proc);  // returns the previous one
#ifdef __cplusplus
[[noreturn]]
#endif
void QSCALL
FSReportCantHappen(const char *file, QSInt32 line);

// Set-up and shut-down.
const FSPlatProcs *QSCALL FSMgrRgstPlatProcs(const FSPlatProcs *procs);  // kept by pointer
FSDebugPrintfProc QSCALL FSMgrRgstDebugPrintf(FSDebugPrintfProc proc);
QSInt32 QSCALL FSRgstServer(const FSServerProcs *procs);  // registry index or -1
QSInt32 QSCALL FSMgrInitialize(void);
QSInt32 QSCALL FSMgrReinitialize(void);
QSInt32 QSCALL FSMgrShutdown(void);

// The glyph sink and the show engine's memory, handed over by the platform
// at start-up: the sink's procedures (null: glyphs go into bitmaps only),
// the test asked before a show draws, and the memory sizes.
QSInt32 FSSetGlyphSink(const FSMemSettings *settings);
// The settings last handed over.
const FSMemSettings *FSGetMemSettings(void);

// Finding and defining fonts.
FSFontID QSCALL FSfindfont(const char *name, void *findArg);
FSFontID QSCALL FSCreateFileForNewFont(QSUns32 typeMask, void *createArg);
QSInt32 QSCALL FSWriteFontFileSeg(FSFontID id, QSInt32 kind, const void *data, QSInt32 len);
// When the name is taken (or refused) the answer is -1 and the temporary
// font stays alive: the caller still owns it and ends it with
// FSDestroyFontDefID. Any other failure destroys the temporary font.
FSFontID QSCALL FSdefinefont(const char *name, FSFontID tempID);
// On failure the named font has lost its server fonts and is removed.
FSFontID QSCALL FSredefinefont(const char *name, FSFontID tempID);
void QSCALL FSundefinefont(const char *name);
void QSCALL FSDestroyFontDefID(FSFontID id);
FSFontID QSCALL FSCopyWithNewEncoding(FSFontID id, QSInt32 count, const char *const *names, const QSInt16 *widths);

// Using fonts.
QSInt32 QSCALL FSshow(const unsigned char *s, QSInt32 len, FSShowRec *rec);
QSInt32 QSCALL FSxyshow(const unsigned char *s, const QSFixed *advances, QSInt32 len, FSShowRec *rec);
QSInt32 QSCALL FSstringwidth(const unsigned char *s, QSInt32 len, FSShowRec *rec);
QSInt32 QSCALL FScharpathforall(const unsigned char *code, const FSPathProcs *procs, void *client, FSShowRec *rec);
QSInt32 QSCALL FSCharMetrics(const unsigned char *s, void *results, QSInt32 len, FSShowRec *rec);
QSInt32 QSCALL FSSetEncoding(FSFontID id, QSInt32 count, const char *const *names, const QSInt16 *widths);
QSInt32 QSCALL FSPreferXlate(FSFontID id, void *target, QSInt32 kind);
void QSCALL FSAcquireEncoding(FSFontID id, const char ***names, QSInt32 *count);
void QSCALL FSReleaseEncoding(FSFontID id, const char **names);
QSInt32 QSCALL FSEmitFontAsPostScript(FSFontID id, void *outArg);
QSInt32 QSCALL FSFontBBox(FSFontID id, QSInt32 *l, QSInt32 *t, QSInt32 *r, QSInt32 *b);
QSInt32 QSCALL FSGetFontName(FSFontID id, char *buf, QSInt32 size);
QSUns32 QSCALL FSGetFontType(FSFontID id);
QSInt32 QSCALL FSFontNameFromFontID(FSFontID id, char *buf, QSInt32 size);
void QSCALL FSSetClientData(FSFontID id, void *data);
void *QSCALL FSGetClientData(FSFontID id);
QSInt32 QSCALL FSfontforall(const char *pattern, QSInt32 unused, FSFontEnumProc proc, void *client);

// Writes length bytes of a font file the system makes: 1 when all were
// written (a null data pointer writes nothing and succeeds), else 0. The
// second argument is not used.
QSInt32 QSCALL TTWriteSeg(QSFile file, QSInt32 unused, const void *data, QSInt32 length);

// Bitmap sink and messages.
FSBitmapSink *QSCALL FSBitmapSinkCreate(const QSInt16 *rect, QSInt32 rowBytes, void *bits);
QSInt32 QSCALL FSBitmapSinkDestroy(FSBitmapSink *sink);
void QSCALL FSLogAMessage(const char *format, ...);
QSUns32 QSCALL FSReleaseNumber(QSUns32 *interfaceVersion);

#ifdef __cplusplus
}
#endif
#endif
