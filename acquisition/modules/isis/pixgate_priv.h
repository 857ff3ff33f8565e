// Inside pixgate32, the ISIS device module: its per-run context, the
// toolkit it reaches by ordinal and the operating system behind thin
// procedures, so that everything but the Windows glue is portable.
#ifndef PIXGATE_PRIV_H
#define PIXGATE_PRIV_H

#include <stddef.h>
#include <stdint.h>

#include "isis_toolkit.h"
#include "tovik_blocks.h"

// Sizes the module works in.
constexpr QSUns32 PixgateContextSize = 800;
constexpr QSInt32 PixgateTransferSize = 8192;
constexpr QSUns32 PixgateMaxBand = 32767;
constexpr QSUns32 PixgateMaxSide = 30000;  // largest width or length taken from a driver
constexpr size_t PixgateNameSize = 51;     // driver base names: up to 50 characters

// The toolkit's procedures, found by ordinal when the module loads.
struct PixgateToolkit {
  PixInitProc init;
  PixDoneProc done;
  PixTextProc text;
  PixDrvLoadProc load;
  PixDrvUnloadProc unload;
  PixDrvInitializeProc initialize;
  PixRunStartProc runStart;
  PixRunStepProc runStep;
  PixRunEndProc runEnd;
  PixSetLanguageProc setLanguage;
};
extern PixgateToolkit gPixToolkit;

// What the module needs of the operating system.
struct PixgatePlatform {
  // The driver files of the PIXTRAN folder (names without folder); a
  // listing that cannot start gives false.
  bool (*firstDriverFile)(void **listing, char *name, size_t size);
  bool (*nextDriverFile)(void *listing, char *name, size_t size);
  void (*endDriverFiles)(void *listing);
  // The file's last write as DOS date and time; false for a directory or
  // a file whose attributes cannot be read.
  bool (*driverFileStamp)(const char *name, QSUns16 *date, QSUns16 *time);
  void (*messageBox)(const char *text, const char *title);
  // System error boxes off (true) and back on (false).
  void (*errorBoxes)(bool off);
  // The yield procedure installed during a transfer.
  PixYieldProc yield;
  // The configuration dialog, modal over the block's window: 1 for OK.
  int (*configureDialog)(struct PixgateContext *context);
};
extern PixgatePlatform gPixPlatform;

// The module's per-run context: PixgateContextSize bytes from the block's
// allocator, zeroed.
struct PixgateContext {
  TovikModuleBlock *block;
  PixDriverRecord driver;
  void *run;
  unsigned char *transfer, *band, *stitch;
  char driverName[PixgateNameSize];
  char caption[PixTextSize];
  bool running, realData, blankFill, initialized, driverLoaded, driverInitialized, firstContinue, feederCapable, invert,
      planarMode, ready, repack;
  QSUns32 width, height, bits, samples, planar, photometric;
  QSUns32 outRowBytes, driverRowBytes, planeRowBytes, driverBits, driverPixelBits, padBits;
  QSUns32 bufferSize, stitchSize, stitchHeld, threshold, rowsDelivered, bandRows;
  uint64_t received, expected;
};
static_assert(sizeof(PixgateContext) <= PixgateContextSize, "the context fits its block");

// The page format a driver reports through its tags.
struct PixgateReported {
  QSUns32 width, height, bits, samples, planar, photometric;
};
// The context's layout (output and driver rows, band, stitch buffer and
// threshold, expected bytes) from the reported format and the driver's
// base name; a TovikStatus. Sizes a driver reports beyond PixgateMaxSide
// give 6; buffers that would not fit 32 bits give 10.
QSUns16 PixgateLayout(PixgateContext &c, const PixgateReported &r);
// Appends bytes of the driver's stream to the stitch buffer (inverted
// first when the context says so); bytes past its room are dropped.
void PixgateAppend(PixgateContext &c, const unsigned char *bytes, QSUns32 length);
// Makes the band: whole rows from the stitch buffer into the band buffer;
// the rows made (also in bandRows and the block's band fields).
QSUns32 PixgateStitch(PixgateContext &c);
// Whether the stitch buffer still holds whole rows of the page (more than
// the last band took): the next band is then made from them before more
// is pulled from the driver, so that the buffer never runs out of room
// and no row is lost when the page ends. Bytes beyond the page are let go
// here.
bool PixgateMustDrain(PixgateContext &c);
// One step of blank data in the transfer buffer: its length, or -1 when
// the page's bytes are all there.
QSInt32 PixgateBlankStep(PixgateContext &c);

// Whether the default library's version text ("NAME MAJOR.MINOR") is
// older than 1.92.
bool PixgateToolkitTooOld(const char *versionText);
// The Windows language id of a block language.
QSUns16 PixgateLanguageId(QSUns16 language);

// The module's messages (ENTRYPOINT without the Windows glue).
void PixgateEntry(QSUns32 message, TovikModuleBlock *block);
// Driver lookup and configuration.
void PixgateList(PixgateContext &c);
bool PixgateSetSource(PixgateContext &c);
void PixgateConfigure(PixgateContext &c);
// The name cache's rules.
bool PixgateCacheCurrent(QSUns16 storedDate, QSUns16 storedTime, QSUns16 fileDate, QSUns16 fileTime);
// The version kept for a driver's version text: the part after its last
// blank (at most 9 characters) when it holds a point, else "0.0".
void PixgateCachedVersion(const char *text, char *out, size_t size);
// Sends a driver message; the driver's result.
QSInt32 PixgateSend(PixgateContext &c, QSUns32 message, uintptr_t argument, void *result);
// The driver's text for a code ("" when none).
void PixgateDriverText(PixDriverRecord &driver, QSUns32 code, char *buffer, size_t size);
// Check of a toolkit or driver result: 0 for success, else the code's
// meaning; the code's text goes to the block's errorText (shown in a box
// titled with the caption, and cleared again, when `show`).
QSInt16 PixgateCheck(PixgateContext &c, QSInt32 code, bool show);
void PixgateLog(const char *source, const char *format, ...);

#endif
