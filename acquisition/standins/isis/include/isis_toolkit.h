// The ISIS toolkit as our stand-ins give it: the driver record that the
// load call fills, the driver's entry, and the messages, tags and codes
// that drivers and their callers share. The libraries pixdfltn and pixlocn
// export their procedures by ordinal only; the ordinals are listed here.
#ifndef ISIS_TOOLKIT_H
#define ISIS_TOOLKIT_H

#include <stddef.h>
#include <stdint.h>

#include "qs_types.h"

#if defined(_WIN32) && !defined(_WIN64)
#define PIXCALL __stdcall
#else
#define PIXCALL
#endif

// A driver's entry: (driver handle, message, argument, address of the
// result). The argument is pointer-sized: some messages pass a text. A
// negative result is an error code (see PixCodeMeaning).
typedef QSInt32(PIXCALL *PixDriverEntryProc)(void *handle, QSUns32 message, uintptr_t argument, void *result);
// Called by the toolkit before every run step; a negative answer (the
// cancel code) ends the step with that code.
typedef QSInt32(PIXCALL *PixYieldProc)(void);

// Filled by PixDrvLoad; the caller owns the record and sets `yield`.
typedef struct PixDriverRecord {
  PixDriverEntryProc entry;
  void *handle;  // the loaded driver file
  PixYieldProc yield;
} PixDriverRecord;

// Texts of message 544 and of the text call are at most 255 bytes and
// their NUL: the result buffer holds PixTextSize bytes.
enum { PixTextSize = 256 };

// Driver messages.
enum PixMessage {
  PixMsgUnlink = 272,        // before unloading
  PixMsgSetDialog = 288,     // argument: owner window; result: flags (in)
  PixMsgConfigure = 290,     // argument: owner window
  PixMsgGetText = 544,       // argument: text code; result: PixTextSize bytes
  PixMsgGetLong = 784,       // argument: tag | index << 16; result: QSInt32
  PixMsgGetRational = 785,   // result: two QSInt32, numerator then denominator
  PixMsgGetArray = 788,      // not served by the stand-in drivers
  PixMsgSetLong = 801,       // argument: tag; result: QSInt32 (in)
  PixMsgPrepare = 832,       // argument: 0
  PixMsgSaveSettings = 838,  // argument: the settings file name
  PixMsgLoadSettings = 839,  // argument: the settings file name
  PixMsgChoiceCount = 1040,  // argument: tag; result: QSInt32
  PixMsgChoiceGet = 1041,    // argument: tag | index << 16; result: QSInt32
  PixMsgPageLoaded = 1540,   // argument: 1; result: QSInt32 flags
  PixMsgPageFailed = 1542    // argument: 0
};

// Messages of the stand-ins' own that carry the toolkit's calls to a
// driver: initialize; start a run (result: the run); one step (argument:
// a PixRunStep; result of the entry: bytes or a code); end the run
// (argument: the run).
enum PixStandinMessage {
  PixMsgInitialize = 0x7f00,
  PixMsgRunStart = 0x7f01,
  PixMsgRunStep = 0x7f02,
  PixMsgRunEnd = 0x7f03
};
typedef struct PixRunStep {
  void *run;
  void *buffer;
  QSInt32 size;
} PixRunStep;

// Tags.
enum PixTag {
  PixTagWidth = 256,
  PixTagLength = 257,
  PixTagBitsPerSample = 258,
  PixTagPhotometric = 262,
  PixTagSamplesPerPixel = 277,
  PixTagXResolution = 282,
  PixTagYResolution = 283,
  PixTagPlanar = 284,
  PixTagGreyResponse = 291,
  PixTagColorMap = 320,
  PixTagFeeder = 1283,
  PixTagFeederUse = 1293,
  PixTagPageStart = 1299,
  PixTagSides = 1300,
  PixTagScanAheadPages = 1301,
  PixTagFeederUse2 = 1404,
  PixTagDriverRowBytes = 1673
};

// Text codes of message 544 and of the text call.
#define PIX_TEXT_VERSION 0xff800000u
#define PIX_TEXT_DRIVER_NAME 0xff7f0000u
// The code of description n of a driver: (-(150 + n)) << 16.
#define PIX_TEXT_DESCRIPTION(n) (static_cast<QSUns32>(-(150 + static_cast<QSInt32>(n))) << 16)

// Codes (their meanings; see PixCodeMeaning).
enum PixCode {
  PixCancelled = -4526,
  PixEndOfPage = -4522,
  PixDiskFull = -4509,
  PixPaperJam = -4426,
  PixNoPaper = -4401,
  PixNoDriver = -4470  // the stand-ins' own: a driver that does not load
};

// The meaning of a negative result: its low 16 bits when the value is at
// least 0xffff0000, else its high 16 bits; 0 for a result of 0 or more.
inline QSInt16 PixCodeMeaning(QSInt32 code) {
  if (code >= 0) return 0;
  QSUns32 v = static_cast<QSUns32>(code);
  return static_cast<QSInt16>(v >= 0xffff0000u ? (v & 0xffffu) : (v >> 16));
}

// Ordinals of pixdfltn.
enum PixDfltOrdinal {
  PixOrdText = 28,           // (0, record or null, code, buffer, size) -> 0 or code
  PixOrdDrvLoad = 29,        // (0, driver base name, record, 0)
  PixOrdDrvUnload = 30,      // (record)
  PixOrdDrvInitialize = 70,  // (record, driver base name, 0)
  PixOrdInit = 73,           // () -> 0 on success
  PixOrdDone = 74,           // ()
  PixOrdRunStart = 88,       // (record, out run)
  PixOrdRunStep = 89,        // (record, run, buffer, size, 0) -> bytes or code
  PixOrdRunEnd = 90          // (record, run)
};
// Ordinal of pixlocn: set the toolkit's language (a Windows language id).
enum PixLocOrdinal { PixOrdSetLanguage = 27 };

typedef QSInt32(PIXCALL *PixTextProc)(QSInt32 zero, PixDriverRecord *record, QSUns32 code, char *buffer, QSInt32 size);
typedef QSInt32(PIXCALL *PixDrvLoadProc)(QSInt32 zero, const char *name, PixDriverRecord *record, QSInt32 flags);
typedef QSInt32(PIXCALL *PixDrvUnloadProc)(PixDriverRecord *record);
typedef QSInt32(PIXCALL *PixDrvInitializeProc)(PixDriverRecord *record, const char *name, QSInt32 flags);
typedef QSInt32(PIXCALL *PixInitProc)(void);
typedef QSInt32(PIXCALL *PixDoneProc)(void);
typedef QSInt32(PIXCALL *PixRunStartProc)(PixDriverRecord *record, void **run);
typedef QSInt32(PIXCALL *PixRunStepProc)(PixDriverRecord *record, void *run, void *buffer, QSInt32 size, QSInt32 flags);
typedef QSInt32(PIXCALL *PixRunEndProc)(PixDriverRecord *record, void *run);
typedef QSInt32(PIXCALL *PixSetLanguageProc)(QSUns32 languageId);

// Settings files of the drivers: the value of `key` in `section` of the
// ini text (names compared without case; the first match counts), cut to
// fit `size` bytes with its NUL. False (and "" when size > 0) when it is
// not there. Lines longer than IsisIniMaxLine are skipped.
enum { IsisIniMaxLine = 1024, IsisIniMaxFile = 65536 };
bool IsisIniRead(const char *text, size_t length, const char *section, const char *key, char *buffer, size_t size);

#endif
