// The document model's start-up and shutdown, its global record, display
// settings, and the conversions between PDF text strings and host text.
#ifndef PD_MODEL_H
#define PD_MODEL_H

#include "qs_containers.h"
#include "qs_error.h"
#include "qs_types.h"

typedef struct PDDocRec *PDDoc;

// The colour calibration record; its fields belong to page drawing, the
// model only stores, copies and applies it.
typedef struct PDColorCalibration {
  QSUns16 words[22];
} PDColorCalibration;

typedef void(QSCALL *PDProgressProc)(void *monitorData);
typedef void(QSCALL *PDProgressValueProc)(QSInt32 value, void *monitorData);
typedef struct PDProgressMonitorRec {
  QSUns32 size;
  PDProgressProc beginOperation;
  PDProgressProc endOperation;
  PDProgressValueProc setDuration;
  PDProgressValueProc setCurrValue;
} PDProgressMonitorRec, *PDProgressMonitor;

// The model's global record; exists between PDStartup and PDShutdown.
typedef struct PDModelGlobals {
  QSArray openDocs;                // PDDoc pointers in order of opening
  QSUns32 hostCodePage;            // 0: single-byte host without Unicode conversion
  const unsigned char *leadBytes;  // 256 entries or null
  QSInt16 docToHost[256];          // -1: no host character
  QSInt16 hostToDoc[256];          // -1: no document character
  QSInt16 textDisplayThreshold;
  QSInt16 secondDisplayThreshold;
  QSBool displayLargeImages;
  QSBool useColorCalibration;
  const char *displayPrefString;
  void *cryptHandlers;   // the encryption handler registry
  void *charTypeTables;  // owned by the text breakers
  QSInt16 serifSetting;  // 1: standard fonts lose the Serif flag, 2: gain it
  QSInt32 hostCharSet;   // character set of the user-interface font, 0 ANSI
} PDModelGlobals;

typedef QSBool(QSCALL *PDDocEnumProc)(PDDoc doc, void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

// Raises what a step raised (PDErrEncodingTables when the encoding tables cannot be
// made); a failed start-up leaves nothing behind.
void PDStartup(void);
// Closes every open document whatever its reference count. Nothing before
// start-up.
void PDShutdown(void);

// None before start-up.
PDModelGlobals *PDGetModelGlobals(void);

// Calls proc for each open document in order until it answers false.
void QSCALL PDEnumDocs(PDDocEnumProc proc, void *clientData);

void PDSetTextDisplayThreshold(QSInt16 size);
QSInt16 PDGetTextDisplayThreshold(void);
void PDSetSecondDisplayThreshold(QSInt16 size);
QSInt16 PDGetSecondDisplayThreshold(void);
void PDSetDisplayLargeImages(QSBool on);
QSBool PDGetDisplayLargeImages(void);
// 1 takes the Serif flag off the metrics of fonts, 2 puts it on, other
// values leave each font's own flag.
void PDSetSerifSetting(QSInt16 setting);
QSInt16 PDGetSerifSetting(void);
QSInt32 PDGetDisplayConstantOne(void);
// The text is kept, not copied.
void PDSetDisplayPrefString(const char *text);
// Applies the calibration to every device when on; answers false (and
// turns the flag off) when that fails.
QSBool PDSetUseColorCalibration(QSBool on);
QSBool QSCALL PDSetColorCalibration(const PDColorCalibration *calibration);
void QSCALL PDGetColorCalibration(PDColorCalibration *calibration);
void PDSetContentClientValue(void *value);

// The host code page and, for a multi-byte one, its lead-byte table (kept,
// not copied). Ignored before start-up.
void PDSetHostCodePage(QSUns32 codePage, const unsigned char *leadBytes);
QSUns32 PDGetHostCodePage(void);
// The character set of the user-interface font and its lead-byte table
// (256 entries or none, kept, not copied: it becomes the model's lead-byte
// table). Ignored before start-up.
void PDSetHostCharSet(QSInt32 charSet, const unsigned char *leadBytes);
QSInt32 PDGetHostCharSet(void);  // 0 before start-up
QSBool PDHostCharIsLeadByte(const unsigned char *c);
// Big-endian UTF-16 to text of a code page and back, through the system's
// converter (the input is left as it is). Size 0 answers the length
// needed; neither writes more than size bytes. The model uses them while
// page content registers no conversions of its own.
QSInt32 PDModelUnicodeToHostText(QSUns32 codePage, const unsigned char *units, QSInt32 lengthBytes, char *dst,
                                 QSInt32 size);
QSInt32 PDModelHostTextToUnicode(QSUns32 codePage, const char *src, QSInt32 n, unsigned char *dst, QSInt32 size);

// Byte translation through the document-encoding tables; bytes without a
// counterpart become spaces. src and dst may be the same buffer.
void QSCALL PDXlateToDocEncoding(const unsigned char *src, unsigned char *dst, QSInt32 n);
void QSCALL PDXlateFromDocEncoding(const unsigned char *src, unsigned char *dst, QSInt32 n);

// A PDF text string to host text. A Unicode string (FE FF ...) reports the
// host code page and converts through it: the result is the length
// written, or with size 0 the length needed. Other strings report code
// page 0, are translated byte by byte (at most size bytes, no terminator)
// and answer n. Never writes more than size bytes.
QSInt32 PDTextToHost(const unsigned char *src, QSInt32 n, QSUns32 *codePage, char *dst, QSInt32 size);
// Host text to a PDF text string: with a code page, FE FF and big-endian
// units (two zero bytes added when they fit), answering the units' length
// + 2; with code page 0, the translated bytes (terminated when n < size),
// answering n. Size 0 answers the length needed and writes nothing.
QSInt32 PDTextFromHost(QSUns32 codePage, const char *src, QSInt32 n, unsigned char *dst, QSInt32 size);
// "ucs" for a string starting FE FF, else "pdf".
const char *PDTextGetEncodingName(const unsigned char *text, QSInt32 n);

// Purges memory until `bytes` are available (at most 11 purges); answers
// how many more bytes are available than before.
QSInt32 PDPurgeForBytes(QSInt32 bytes);

// Scratch buffers kept by slot (0..5) for parsing contexts.
typedef struct PDScratchPoolRec *PDScratchPool;
PDScratchPool PDScratchPoolNew(void);
void PDScratchPoolDestroy(PDScratchPool pool);
// A buffer of at least n bytes marked in use; above 0xffff raises
// QSErrArrayTooBig; out of memory raises QSErrNoMemory.
void *PDScratchPoolGet(PDScratchPool pool, QSInt32 slot, QSInt32 n);
void PDScratchPoolRelease(PDScratchPool pool, void *buffer);

// Calls of a caller's progress monitor; a null monitor or procedure does
// nothing.
void PDMonitorBegin(PDProgressMonitor monitor, void *data);
void PDMonitorEnd(PDProgressMonitor monitor, void *data);
void PDMonitorSetDuration(PDProgressMonitor monitor, QSInt32 total, void *data);
void PDMonitorSetValue(PDProgressMonitor monitor, QSInt32 value, void *data);

#ifdef __cplusplus
}
#endif

#endif
