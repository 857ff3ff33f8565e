// The font system: start-up and shut-down of the font servers for the
// document-font layer, the default font every failed match falls back to,
// the work buffers of the matcher and the glyph renderer, and the client
// data the document-font layer keeps on font-server fonts.
//
// Everything runs on the program's one thread. Nothing here raises unless
// said beside the call.
#ifndef PD_FONTSYS_H
#define PD_FONTSYS_H

#include "fs_server.h"
#include "fs_type1.h"
#include "pd_code_map.h"
#include "qs_types.h"

// ---- Client data of font-server fonts ----

// Flags of PDFontServerClient.
enum {
  PDFontClientSubstitute = 0x0002,    // found through a substitution request
  PDFontClientReEncoded = 0x0004,     // a copy with the document's encoding
  PDFontClientEmbedded = 0x0008,      // defined from the document's program
  PDFontClientKnown = 0x0010,         // the name was known to the font server
  PDFontClientSubset = 0x0020,        // the name carried a subset tag
  PDFontClientDefault = 0x0040,       // the default font
  PDFontClientEquivalent = 0x0080,    // found under an equivalent name
  PDFontClientWhole = 0x0100,         // a Type0 known whole, or a base of the default font
  PDFontClientHasRoman = 0x0200,      // the composite record names a Roman font
  PDFontClientGlyphIndexed = 0x0400,  // its own CID TrueType program, shown by glyph
  PDFontClientByUnicode = 0x0800,     // a Type0 font shown as the letters its ToUnicode gives
  PDFontClientCodeGlyphs = 0x1000,    // a simple font with the glyph of each code (glyphOfCID, 256)
  PDFontClientEncodingSet = 0x2000    // the document's encoding is installed
};

// The fonts of a composite (Type0) font: two CMaps and four font-server
// fonts (-1 when absent).
enum { PDCompositeDescendant = 0, PDCompositeRoman = 1, PDCompositeFallback = 2, PDCompositeVertical = 3 };
typedef struct PDFontCompositeRec {
  PDCMap encodingCMap;    // the Type0 font's Encoding
  PDCMap collectionCMap;  // from the character collection to host or CID codes
  FSFontID fonts[4];
  char romanName[84];  // the Roman font's name, NUL-terminated
  // A glyph-indexed font's CIDToGIDMap: the glyph of each CID below the
  // count; null for the identity. For a simple font with
  // PDFontClientCodeGlyphs, the glyph of each of its 256 codes. Owned by
  // the record.
  QSUns16 *glyphOfCID;
  QSInt32 glyphCount;
  // A font shown by Unicode: its ToUnicode map, or null (nothing is shown).
  PDCMap toUnicode;
} PDFontCompositeRec;

typedef struct PDFontServerClient {
  QSInt32 useCount;
  QSUns32 flags;
  FSFontID baseID;                // the font this one was copied or derived from; -1 none
  QSInt16 *widths;                // 256 widths, or null
  PDFontCompositeRec *composite;  // or null
} PDFontServerClient;

// ---- The document-font layer's platform record ----

// Pairs of equivalent font names, ending with a null pair.
typedef struct PDFontNamePair {
  const char *first;
  const char *second;
} PDFontNamePair;

typedef struct PDFontPlatProcs {
  void (*beforeDeviceShow)(void *resource);  // optional hooks
  void (*afterDeviceShow)(void *resource);
  void (*beforeEmbeddedWrite)(void);
  void (*afterEmbeddedWrite)(void);
  void *(*createResource)(void *deviceContext, QSBool bitmapOnly);  // the per-renderer resource
  void (*lockResource)(void *resource);
  void (*freeResource)(void *resource);
  void (*colorHook)(void);
  QSInt16 (*wantsT1ToTT)(void *deviceContext);
  QSInt32 fallbackFlag;  // the substitution character of a font that fell back (0x95)
  QSInt32 hostEncoding;  // the host encoding's index (2, WinAnsiEncoding)
  const void *japaneseNames;
  const void *japaneseEquivalents;
  const PDFontNamePair *namePairs;  // base-14 names and their system equivalents
} PDFontPlatProcs;

#ifdef __cplusplus
extern "C" {
#endif

// The live platform record (copied from the constant one at start-up).
const PDFontPlatProcs *PDFontSysGetPlatProcs(void);

// Adds a use to the client data of the ID, or makes it (count 1, the
// flags, the base ID, a copy of 256 widths when given, a copy of the
// composite record when given: its CMaps only when the first is there, its
// Roman name only with PDFontClientHasRoman) and sets it on the ID. The
// composite record's CMaps and fonts pass to the client data. Null when
// memory runs out or the ID is -1 (nothing set then; a given composite
// record stays the caller's).
PDFontServerClient *PDFontServerClientAcquire(FSFontID id, QSUns32 flags, FSFontID baseID, const QSInt16 *widths,
                                              const PDFontCompositeRec *composite);
// Drops a use; answers the uses left. When none are left, or with force,
// frees the record and what it holds: the CMaps, and a use of the client
// data of each composite font (with the same force; a font whose count
// falls to 0 loses its client data, the Roman font is undefined under its
// stored name). The caller clears the record from its own font. -1 for
// null.
QSInt32 PDFontServerClientRelease(PDFontServerClient *client, QSBool force);
// The client data of an ID (null when none).
PDFontServerClient *PDFontServerClientOf(FSFontID id);

// ---- Start-up and shut-down ----

// Registers the font system's platform procedures with the font-server
// manager (its start-up and shut-down, and the report of impossible
// states). Once per process: a second call does nothing. Withdraw undoes
// it (for tests).
void PDFontSysRegisterPlatform(void);
void PDFontSysWithdrawPlatform(void);
// What the manager calls from its start-up and shut-down. Start-up runs
// PDFontSysStart once; the font system counts as initialised only when it
// succeeded.
void PDFontSysPlatInit(void);
QSInt32 PDFontSysPlatShutdown(void);
// Reads the settings, probes the outside font manager, configures the font
// servers and answers the state word (0x1 configured). Raises 0x40080003
// when the configuration fails and 0x40080009 when a font a server
// requires is missing.
QSInt32 PDFontSysStart(void);
// Refreshes the font lists, gives the servers their font files and
// registers the Type 1 server: 0 failed, 1 done, 2 a required font is
// missing.
QSInt32 PDFontSysConfigure(const char *appIni);
// The start of the glyph output, a step of the configuration: the
// platform's glyph sink hands the font server its procedures and memory
// and answers true. Until a sink registers one, the font server gets the
// sink's memory without procedures, so glyphs go into bitmaps only. Null
// puts that back; answers the procedure before.
typedef QSBool (*PDFontSysGlyphOutputStartProc)(void);
PDFontSysGlyphOutputStartProc PDFontSysSetGlyphOutputStart(PDFontSysGlyphOutputStartProc start);
QSInt32 PDFontSysGetState(void);
QSBool PDFontSysIsInitialised(void);
QSBool PDFontSysUsesQFMServer(void);  // always false: no font server of the manager is registered
// An integer of the program's INI file: the one in the Windows directory,
// else the one in the program's folder.
QSInt32 PDFontSysGetAppIniInt(const char *section, const char *key, QSInt32 def, const char *file);
// Calls of the shell and of printing that the font system only keeps.
void PDFontSysRecordName(const char *name, QSInt16 number);
void PDFontSysRecordValue(QSInt32 value);
void PDFontSysClearRecordFlag(void);
void PDFontSysShellHook(void);

// Starts the font-server manager (which runs the font system's platform
// start-up when it is registered), makes the default font and the work
// buffers. Nothing happens when the manager cannot start.
void PDFontSysInitialize(void);
// Releases and undefines every font-server font, shuts the manager down and
// frees the work buffers.
void PDFontSysShutdown(void);
// Undefines every font, reinitialises the manager and makes the default
// font again; the settings and the work buffers stay.
void PDFontSysReinitialize(void);

// The default font: a copy of the base font defined as " " (the base font
// itself when no copy could be made); -1 when no base font was found.
FSFontID PDFontSysGetDefaultFontID(void);
// The base font (the first of Helvetica, Arial, OrvaneSansMM, OrvaneSerifMM
// a server knows) and its name ("" when none).
FSFontID PDFontSysGetDefaultBaseFontID(void);
const char *PDFontSysGetDefaultBaseName(void);

// Work buffers shared by the font matcher and the glyph renderer. Users
// grow the pairs and the text on demand; the code buffer (256 bytes) and
// the composite buffer (2048 bytes) are used as allocated and may be null
// when memory ran out at initialisation.
typedef struct PDFontSysWorkBuffers {
  QSFixed (*pairs)[2];
  QSInt32 pairCapacity;
  char *text;
  QSInt32 textCapacity;
  unsigned char *codes;
  unsigned char *composite;
} PDFontSysWorkBuffers;
enum { PDFontSysCodeBufferSize = 256, PDFontSysCompositeBufferSize = 2048 };
PDFontSysWorkBuffers *PDFontSysGetWorkBuffers(void);
// Grow the pairs or the text to hold at least count entries (kept when
// they already do): false when memory runs out (the old buffer stays).
QSBool PDFontSysGrowPairs(QSInt32 count);
QSBool PDFontSysGrowText(QSInt32 count);

// ---- Settings and the platform ----

// Whether Type 1 fonts are shown on the device through TrueType fonts made
// from them: always with T1ToTT=2; with 1, on a device that is not a raster
// display; never with 0 or without a device.
QSInt16 PDFontSysWantsT1ToTT(void *deviceContext);
// The Windows directory and the program's folder the font system reads its
// settings and fonts from. On Windows the real folders answer while these
// are not set (null); elsewhere the host sets them.
void PDFontSysSetFolders(const char *windowsDir, const char *programDir);

// ---- Font files known to the font servers ----

// Brings the program INI file's Type 1 list ("Fonts") or CID list
// ("CIDFonts") in step with qfm.ini (and the program's FONTS folder for
// CID fonts); an unchanged source leaves the list as it is. Remembers the
// INI file for the lookups. False when there is no INI file name.
QSBool PDFontSysSyncType1FontList(const char *appIni);
QSBool PDFontSysSyncCIDFontList(const char *appIni);
// Hands the font-file systems to the font servers: false when memory runs
// out.
QSBool PDFontSysSetServerFileSystems(void);
// The font-file systems (built on first call; null when memory runs out).
const FSFontDirRecord *PDFontSysType1FileSys(void);
const FSFontDirRecord *PDFontSysCIDFileSys(void);
// Field 1 (metrics) or 2 (outline) of a font's file entry: from the fonts
// that come with the program, else from the INI file's section (an INI file
// without a path lies in the Windows directory). A new text the caller
// frees with QSMemFree; null when none.
char *PDFontSysLookupFontFile(const char *name, const char *iniFile, const char *section, QSInt32 field,
                              char separator);
// Calls proc with each CID font of the program INI file until it answers
// false.
void PDFontSysEnumCIDFonts(QSBool (*proc)(const char *name));
// The CIDFont name a font file's resource header gives, cut to the buffer.
QSBool PDFontSysReadCIDFontName(const char *path, char *out, QSInt32 size);
// The 256 glyph names of the host encoding (".notdef" where none), freed
// with PDFontSysFreeHostEncoding.
QSBool PDFontSysGetHostEncoding(QSInt32 *count, const char ***names);
void PDFontSysFreeHostEncoding(const char **names);

// ---- Font report ----

// What a document font is shown with. Report bits: 0x1 substituted, 0x2
// defined from the embedded program, 0x4 a re-encoded copy, 0x8 a CID font
// (alone). The type atom of the program used: Type1, TrueType,
// CIDFontType0 or CIDFontType2, MMType1 for a substitute instance, 0 none.
// The name (cut to size, "" when there is nothing to say): the name without
// its subset tag, the equivalent name, the substitute's or the default base
// font's. 0 without a font-server ID.
QSInt32 PDFontGetSubstInfo(PDFont font, char *name, QSInt32 size, QSAtom *type);
// The same as the substituted bit (1 without a font-server ID) and the
// embedded and re-encoded flags; the name buffer holds 64 bytes.
QSInt16 PDFontGetSubstFlags(PDFont font, QSInt32 unused, char *name, QSAtom *type, QSBool *embedded, QSBool *reEncoded);
// The report bits of a font-server font for a document font of the
// subtype: 0 for -1, a retired font or a font of no type.
QSInt32 PDFontServerFontKind(FSFontID id, QSAtom subtype, QSAtom *type);
// The server's name of the font (without a re-encoding mark "$n"), and the
// style: 1 italic, 4 light (StemV at most 100) or 2 bold. False without a
// font-server ID or a name.
QSInt16 PDFontGetServerFontName(PDFont font, char *name, QSInt32 size, QSInt16 *style);
// For the fonts dialog: the name as above (64 bytes; a Type0 font without
// an ID yet or substituted shows the report name), the style 0x20 bold or
// 0x40 regular, plus 1 italic.
QSInt16 PDFontGetDialogInfo(PDFont font, char *name, QSInt16 *style);
// How the font goes to a PostScript printer: 1 a server font program (or
// the whole font asked for), 2 through the host encoding, 3 a system font
// re-encoded.
QSInt16 PDFontGetDownloadKind(PDFont font, QSBool whole);
// Releases the font-server fonts of every font loaded for the document.
void PDDocReleaseServerFonts(PDDoc doc);

// The font server's version text: "02.004", with a revision digit and ".d"
// for a development release when its number says so. The buffer holds at
// least PDFontSysVersionTextSize characters.
enum { PDFontSysVersionTextSize = 20 };
void PDFontSysGetVersionText(char *out);
void PDFontSysFormatVersion(QSUns32 release, char *out, QSInt32 size);
// Names of the fonts sent to the printer (compared on 64 characters): 1
// when listed; adding answers 1, or 0 when the list cannot grow. The
// printing font state clears the list.
QSInt32 PDFontSysIsNameSent(const char *name);
QSInt32 PDFontSysAddSentName(const char *name, QSInt16 value);
void PDFontSysClearSentNames(void);

// The printer side of the font servers' downloads: the write,
// should-download and downloaded procedures of both servers' host records
// (outArg is the caller's of PDFontEmitAsPostScript). Printing installs
// them; while none are installed nothing is asked for and nothing sent.
// Null withdraws them.
typedef struct PDFontSysDownloadProcs {
  QSInt32(QSCALL *write)(const char *text, QSInt32 length, void *outArg);
  QSInt32(QSCALL *shouldDownload)(const char *name, QSInt32 kind, void *outArg, QSInt32 *flags);
  void(QSCALL *downloaded)(const char *name, void *outArg);
} PDFontSysDownloadProcs;
void PDFontSysSetDownloadProcs(const PDFontSysDownloadProcs *procs);

// ---- The glyph renderer ----

// How page drawing, printing and thumbnails show the glyphs of document
// fonts: on a device, into a 1-bit bitmap, or as outlines. Made by
// PDGlyphRendererCreate and freed by PDGlyphRendererDestroy; its slots
// never change. Matrices are six 16.16 values a, b, c, d, tx, ty mapping
// text space to device space; advances are (x, y) pairs in text space, one
// a code. Showing raises only 2 when a work buffer cannot grow.
typedef struct PDGlyphRendererRec PDGlyphRendererRec;
typedef struct PDGlyphRendererRec {
  QSInt16 (*ShowGlyphsOnDevice)(PDGlyphRendererRec *r, FSFontID id, PDFont font, const unsigned char *string,
                                QSInt32 length, QSFixed *matrix, QSInt32 unused1, QSInt32 word1, QSInt32 word2,
                                QSInt16 unused2, const QSFixed *advances, QSInt32 renderMode, const QSInt16 *clip,
                                QSInt16 fill, QSAtom colorSpace, const QSFixed *color);
  // Draws into bits covering rect (left, top, right, bottom in device
  // pixels; rows of rowBytes, high bit leftmost). The matrix is not changed.
  QSInt16 (*ShowGlyphsToBitmap)(PDGlyphRendererRec *r, unsigned char *bits, const QSInt16 *rect, QSInt32 rowBytes,
                                QSInt16 step1, QSInt16 step2, FSFontID id, PDFont font, const unsigned char *string,
                                QSInt32 length, const QSFixed *matrix, QSInt32 unused1, QSInt32 word1, QSInt32 word2,
                                QSInt32 unused2, const QSFixed *advances);
  QSInt16 (*GetGlyphOutlines)(PDGlyphRendererRec *r, FSFontID id, PDFont font, const unsigned char *code,
                              const QSFixed *matrix, const FSPathProcs *procs);
  QSInt32 (*SetColor)(PDGlyphRendererRec *r, const QSFixed *color, QSAtom colorSpace, QSInt32 value);
  void *reserved[3];
  QSInt32 (*IsBitmapOnly)(PDGlyphRendererRec *r);
  QSInt32 bitmapOnly;   // 1 when made without a device
  void *deviceContext;  // null when none
  QSInt16 hasDevice;
  QSInt16 t1ToTT;  // Type 1 fonts go to this device as TrueType
  void *resource;  // the platform's resource of the renderer
} PDGlyphRendererRec;

// Null when memory runs out.
PDGlyphRendererRec *PDGlyphRendererCreate(void *deviceContext);
PDGlyphRendererRec *PDGlyphRendererCreateNoDevice(void);
void PDGlyphRendererLock(PDGlyphRendererRec *renderer);
void PDGlyphRendererDestroy(PDGlyphRendererRec *renderer);  // null is ignored
// The font as PostScript through the stream handed to the font server:
// its result, or 4 (a Type 3 font, or no font-server font).
QSInt32 PDFontEmitAsPostScript(PDFont font, void *stream);
// Registers the renderer's drawing with page content, and withdraws it;
// the font system's start-up and shut-down call them.
void PDGlyphRendererRegister(void);
void PDGlyphRendererWithdraw(void);

// ---- Composite fonts ----

// Finds the font-server fonts and the CMaps of a Type0 font whose name the
// font server does not know (the composite record's fonts start at -1):
// true when the descendant was had and both CMaps were acquired; *flags
// gets 0x08, 0x10 or 0x200 as the road taken says. On failure what was
// acquired is released.
QSBool PDFontMatchComposite(PDFont type0, PDFont descendant, QSUns32 *flags, PDFontCompositeRec *composite);
// The Roman companion of a composite font under name, fitted to the
// font's widths; the default font when none can be had.
FSFontID PDFontMatchRoman(PDFont font, const char *name, QSBool serif);

// ---- Reports of impossible states ----

// Shows a report: the text and its caption. The answer is the one of a
// message box. The default one shows a task-modal message box on Windows
// and writes to the standard error elsewhere; tests replace it.
typedef QSInt32 (*PDFontSysAlertProc)(const char *text, const char *caption);
PDFontSysAlertProc PDFontSysSetAlertProc(
    PDFontSysAlertProc proc);  // returns the previous one; null restores the default
// The text of a "cannot happen" report: without a message
// "CantHappen Abort\n>>in FILE at line N", with one
// "CantHappenMsg Abort with ErrID 0x..\n>>MESSAGE\n>>in FILE at line N".
// Cut to the buffer; answers the length written.
enum { PDFontSysCantHappenTextSize = 400 };
QSInt32 PDFontSysFormatCantHappen(QSInt32 errorID, const char *message, const char *file, QSInt32 line, char *out,
                                  QSInt32 size);
// Shows the report with the caption "QVD.DLL" and answers the alert's
// answer. The font engine's own reporter, which never returns, calls it
// once the platform is registered.
QSInt32 PDFontSysReportCantHappen(QSInt32 errorID, const char *message, const char *file, QSInt32 line);

#ifdef __cplusplus
}
#endif

#endif
