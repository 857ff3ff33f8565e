// Inside scangate32, the TWAIN device module: its per-run context (with
// the manager record), the data source manager reached through DSM_Entry,
// and the operating system behind thin procedures, so that everything but
// the Windows glue is portable.
#ifndef SCANGATE_PRIV_H
#define SCANGATE_PRIV_H

#include <stddef.h>
#include <stdint.h>

#include "tovik_blocks.h"
#include "twain_proto.h"

constexpr QSUns32 ScangateContextSize = 696;
constexpr QSUns32 ScangateMaxBuffer = 65536;  // largest transfer buffer
constexpr QSInt32 ScangateMaxSide = 30000;    // largest width or length taken from a source
constexpr QSUns32 ScangateListStep = 1000;    // device list: first size and growth

struct ScangateContext;

// What the module needs of the operating system.
struct ScangatePlatform {
  // The manager library from the Windows directory: false when its file is
  // missing (`missing` set), when it does not load or has no ordinal 1.
  bool (*loadManager)(void **library, TwainDsmEntryProc *entry, bool *missing);
  void (*unloadManager)(void *library);
  // System error boxes off (true) and back on (false).
  void (*errorBoxes)(bool off);
  // The hidden parent window over the block's window; null on failure.
  void *(*makeWindow)(void *owner);
  void (*destroyWindow)(void *window);
  // Brought to the top, made foreground and active.
  void (*toFront)(void *window);
  // Gets and offers messages (ScangateOffer, else translated and
  // dispatched) until the offer is done or the loop ends.
  void (*messageLoop)();
  // Movable memory for containers and the transfer buffer.
  void *(*memAlloc)(QSUns32 size);
  void *(*memLock)(void *handle);
  void (*memUnlock)(void *handle);
  void (*memFree)(void *handle);
  // Bytes of a block (what a source's container can be trusted to hold).
  QSUns32 (*memSize)(void *handle);
  // A string of the module's table; false when missing.
  bool (*loadString)(int id, char *buffer, int size);
};
extern ScangatePlatform gScanPlatform;

// The manager record.
struct ScangateManager {
  TW_IDENTITY app;
  void *parent;
  TW_USERINTERFACE ui;
  void *library;
  TwainDsmEntryProc entry;
  TW_IDENTITY source;
  bool sourceOpen, sourceEnabled;
};

// TWAIN states.
enum : QSUns16 {
  ScanManagerOpen = 3,
  ScanSourceOpen = 4,
  ScanSourceEnabled = 5,
  ScanTransferReady = 6,
  ScanTransferring = 7
};

// The per-run context: ScangateContextSize bytes from the block's
// allocator, zeroed.
struct ScangateContext {
  QSUns16 state;
  ScangateManager m;
  TovikModuleBlock *block;
  bool firstPage, compliant, pageRunning, scanDone, blankFill, invert;
  QSUns32 received, total, progressStep, nextMark;
  TW_IMAGEMEMXFER xfer;
  QSUns32 carried, carryFrom, bufferSize;
  void *bufferHandle;
  unsigned char *buffer;
};
static_assert(sizeof(ScangateContext) <= ScangateContextSize, "the context fits its block");

// The context of the current run (for the message hook) and the end of
// the message loop.
extern ScangateContext *gScanContext;
extern bool gScanDone;

// The module's messages (ENTRYPOINT without the Windows glue).
void ScangateEntry(QSUns32 message, TovikModuleBlock *block);
// Offers a message (a Windows MSG) to the open source: true when it took it.
bool ScangateOffer(void *message);

// The manager and the source.
TW_UINT16 ScangateCall(ScangateContext &c, bool toSource, TW_UINT32 group, TW_UINT16 argument, TW_UINT16 message,
                       void *data);
bool DCOpenDSM(ScangateContext &c);
bool DCCloseDSM(ScangateContext &c);
bool DCOpenDS(ScangateContext &c);
bool DCCloseDS(ScangateContext &c);
bool DCEnableDS(ScangateContext &c, bool show);
bool DCDisableDS(ScangateContext &c);
void ScangateCloseAll(ScangateContext &c);
void ScangateExplain(ScangateContext &c, TW_UINT16 rc);
// The text Explain logs for a condition code (null for none).
const char *ScangateConditionText(TW_UINT16 code);
// Reads the manager's condition code (for the log).
TW_UINT16 ScangateCondition(ScangateContext &c);

// Source list, selection and capabilities.
void DoList(ScangateContext &c);
bool DoSetSource(ScangateContext &c);
bool ScangatePixelTypes(ScangateContext &c);
TW_UINT16 GetContainerPixelFlavor(ScangateContext &c);
// A one-value set or read.
TW_UINT16 ScangateSetOneValue(ScangateContext &c, TW_UINT16 cap, TW_UINT16 type, TW_UINT32 value);
bool ScangateGetOneValue(ScangateContext &c, TW_UINT16 cap, TW_UINT32 *value);
// Bytes of an item of a TWAIN type (0 for an unknown type).
QSUns32 ScangateItemSize(TW_UINT16 type);
// The module's Init: application identity, hidden window, manager; a status.
QSUns16 ScangateInit(ScangateContext &c);

void ScangateLog(const char *source, const char *format, ...);

#endif
