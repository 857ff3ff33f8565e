// Content machines: making, binding, setting up, copying and freeing them,
// and the procedures their runs call out to.
#include "content_priv.h"
#include "text_priv.h"

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_time.h"

// Manages the life of a content machine around its runs: it is created zeroed, bound to content
// and resources, set up with callbacks, port and limits, then run, reset or rebound, and freed.
// What a machine owns is kept apart from what it uses: ownStack and ownContext are freed with it,
// while gstack and resourceContext may point into another machine. A nested machine borrows its
// parent's state stack between BeginNested and EndNested, which must balance. The two globals are
// shared by all machines.
QSUns32 gPDLastCancelTick = 0;
// Counts the runs now on the native stack, across machines; PDContentMachineRun refuses to start
// another at 32.
QSInt32 gPDContentRunDepth = 0;

namespace {

const QSDevRect kWholeArea = {-32768, -32768, 32767, 32767};

PDContentStreamOpener gOpener = nullptr;

QSStream DefaultOpen(LymObj stream) { return LymStreamOpenData(stream, 2); }

// The Resources of a dictionary, climbing Parent links while absent.
LymObj InheritedResources(LymObj obj) {
  // The limit of 64 ends the climb when Parent links form a loop; the answer is then the null
  // object.
  for (int depth = 0; depth < 64 && LymObjGetType(obj) == LymTypeDict; ++depth) {
    LymObj r = LymDictGetValue(obj, QSAtom_Resources);
    if (LymObjGetType(r) != LymTypeNull) return r;
    obj = LymDictGetValue(obj, QSAtom_Parent);
  }
  return LymObjGetNull();
}

}  // namespace

// Hands back the previous opener so that a caller can put it back; null brings DefaultOpen into
// use again.
PDContentStreamOpener PDContentSetStreamOpener(PDContentStreamOpener opener) {
  PDContentStreamOpener old = gOpener;
  gOpener = opener;
  return old;
}

QSStream PDContentOpenStream(LymObj stream) { return (gOpener ? gOpener : DefaultOpen)(stream); }

void PDContentMachineCloseStream(PDContentMachine m) {
  if (!m->open) return;
  QSStream s = m->open;
  // Cleared before the close, so that an error in closing, which is ignored, can't leave a dead
  // stream to be closed again.
  m->open = nullptr;
  QSTryIgnore([&] { QSStreamClose(s); });
}

void PDContentMachineResetContinuation(PDContentMachine m) {
  // The fields are copied out and cleared before the cleanup is called, so a cleanup that resets
  // again or sets a new continuation neither runs twice nor has its work wiped.
  PDContentContinuationProc cleanup = m->contCleanup;
  QSInt32 id = m->contId;
  void *data = m->contData;
  m->contProc = nullptr;
  m->contCleanup = nullptr;
  m->contId = -1;
  m->contData = nullptr;
  // A save it held belongs to the port of a draw that is given up.
  m->contSaveOpen = 0;
  if (cleanup) cleanup(m, id, data);
}

extern "C" void PDContentMachineSetContinuation(PDContentMachine m, PDContentContinuationProc proc, QSInt32 id,
                                                void *clientData, PDContentContinuationProc cleanup) {
  // The old continuation is overwritten without its cleanup being called;
  // PDContentMachineResetContinuation is what calls it.
  m->contProc = proc;
  m->contId = proc ? id : -1;
  m->contData = proc ? clientData : nullptr;
  m->contCleanup = proc ? cleanup : nullptr;
}

extern "C" PDContentMachine PDContentMachineCreate(QSBool withStack) {
  PDContentModuleInit();
  // Zeroed memory lets PDContentMachineFree tell which parts were made when a later step raises.
  auto *m = static_cast<PDContentMachine>(QSMemCallocChecked(1, sizeof(PDContentMachineRec)));
  QS_DURING
    m->content = m->resources = m->contents = m->stream = LymObjGetNull();
    m->defaultGray = m->defaultRGB = LymObjGetNull();
    // Zero is a valid position, so -1 stands for no open path.
    m->pathPos = m->firstSegment = -1;
    m->contId = -1;
    m->media = m->crop = kWholeArea;
    QSFixedMatrixSetIdentity(&m->matrix);
    m->scale = 0x10000;
    // This value means no deadline; a run replaces it when there is a time slice.
    m->deadline = 0xFFFFFFFFu;
    // The reverse of kWholeArea, with minimum above maximum, so it covers nothing at first.
    m->damage = {32767, 32767, -32768, -32768};
    m->operands = QSArrayNewEx(1, 8 * PDContentLongestSignature() + 32, 32);
    // Sized as 1024 bytes of pointers: 128 entries when a pointer takes 8 bytes, 256 when it takes
    // 4.
    m->chunkTable = QSArrayNewEx(sizeof(PDChunk *), 1024 / sizeof(PDChunk *), 1024 / sizeof(PDChunk *));
    m->ownedBlocks = QSPtrListNew(4);
    PDDisplayListCreate(m, true);
    m->byteStore = QSByteStoreNew(0);
    // Without a stack, gstack stays null until BeginNested lends the machine its parent's.
    if (withStack) {
      m->ownStack = m->gstack = QSArrayNewEx(sizeof(PDGState), 4, 4);
      QSArrayAppend(m->gstack, nullptr);
      m->gstate = PDGStateTop(m->gstack);
      PDGStateReset(m);
    }
    QS_HANDLER
    PDContentMachineFree(m);
    QS_RERAISE();
  QS_END_HANDLER
  return m;
}

extern "C" PDContentMachine PDContentMachineNew(LymDoc doc, QSInt32 docValue, void *fontTable, LymObj content,
                                                LymObj resources, QSBool withStack) {
  PDContentMachine m = PDContentMachineCreate(withStack);
  QS_DURING
    PDContentMachineBind(m, doc, docValue, fontTable, content, resources);
    QS_HANDLER
    PDContentMachineFree(m);
    QS_RERAISE();
  QS_END_HANDLER
  return m;
}

extern "C" void PDContentMachineBind(PDContentMachine m, LymDoc doc, QSInt32 docValue, void *fontTable, LymObj content,
                                     LymObj resources) {
  // Inline images are parsed into a document: take the content's own when
  // none is given.
  if (!doc && LymObjGetType(content) != LymTypeNull) QSTryIgnore([&] { doc = LymObjGetDoc(content); });
  m->doc = doc;
  m->docValue = docValue;
  m->fontTable = fontTable;
  m->content = content;
  // Only a dictionary is searched for inherited Resources; content that is a stream keeps the null
  // it was given.
  if (LymObjGetType(resources) == LymTypeNull && LymObjGetType(content) == LymTypeDict)
    resources = InheritedResources(content);
  m->resources = resources;
  // Each binding starts a resource context of its own.
  PDResourceContext fresh = PDResourceContextNew();
  // The old context is freed only once the new one exists, so a failure to make one leaves
  // ownContext valid.
  PDResourceContextFree(m->ownContext);
  m->ownContext = m->resourceContext = fresh;
  m->resourcesBorrowed = 0;
}

extern "C" void PDContentMachineRebind(PDContentMachine m, LymDoc doc, QSInt32 docValue, void *fontTable,
                                       LymObj content, LymObj resources) {
  PDContentMachineResetContinuation(m);
  // Finishing closes the stream but also marks the recording complete, so the discard has to
  // follow; the other way round, an emptied list would count as fully recorded.
  PDContentMachineFinishRecording(m, false, false);
  PDDisplayListDiscard(m, true);
  PDContentMachineBind(m, doc, docValue, fontTable, content, resources);
}

extern "C" void PDContentMachineSetup(PDContentMachine m, QSFile file, PDContentQueryProc cancel, void *cancelData,
                                      PDContentQueryProc yield, void *yieldData, void *port, void *renderer,
                                      QSInt32 value, const QSDevRect *media, const QSDevRect *crop,
                                      const QSFixedMatrix *matrix, QSFixed scale, QSUns32 timeSlice, QSUns16 options) {
  m->file = file;
  m->cancelProc = cancel;
  m->cancelData = cancelData;
  m->yieldProc = yield;
  m->yieldData = yieldData;
  m->port = port;
  m->renderer = renderer;
  m->runValue = value;
  m->media = media ? *media : kWholeArea;
  // Without a crop the media box serves, and without either the whole area does.
  m->crop = crop ? *crop : m->media;
  if (matrix)
    m->matrix = *matrix;
  else
    QSFixedMatrixSetIdentity(&m->matrix);
  m->scale = scale;
  // Zero means the run has no time limit.
  m->timeSlice = timeSlice;
  m->options = options;
  m->cancelled = m->stopped = 0;
  // Both procedures are cleared on each setup, so a caller that wants them must set them
  // afterwards.
  m->textRunProc = nullptr;
  m->elementProc = nullptr;
  m->slowFile = file && (QSFileGetFileFlags(file) & 3) ? 1 : 0;
  m->keepList = (options & PDRunKeepList) ? 1 : 0;
  m->blackOnly = (options & PDRunBlackOnly) ? 1 : 0;
  m->fontUsage = (options & PDRunFontUsage) ? 1 : 0;
  // A pending erase survives only when setting up a run already begun, such as one that yielded
  // before erasing; a new run decides afresh in PDContentMachineRun.
  m->eraseState = (m->runState != PDRunStateNew && (options & PDRunEraseBackground) && m->eraseState == PDErasePending)
                      ? PDErasePending
                      : PDEraseNone;
}

extern "C" void PDContentMachineSetErrorProc(PDContentMachine m, PDContentErrorProc proc, void *clientData) {
  m->errorProc = proc;
  m->errorData = clientData;
}

extern "C" void PDContentMachineSetStopElement(PDContentMachine m, QSInt32 index, QSInt32 clientValue) {
  // A negative index turns stopping off. PDContentMachineResetRun does so too, so set the element
  // after a reset.
  m->stopAtElement = index >= 0 ? 1 : 0;
  m->stopIndex = index;
  m->clientValue = clientValue;
}

void PDContentMachineResetRun(PDContentMachine m) {
  if (m->runState == PDRunStateRunning || m->runState == PDRunStateCaughtUp) PDGStateTruncate(m);
  // On finding this state the next run moves replay back to the start; the recording itself is
  // kept.
  m->runState = PDRunStateNew;
  m->elementCounters[0] = m->elementCounters[1] = 0;
  m->xobjectCount = 0;
  m->stopAtElement = 0;
  PDContentMachineResetContinuation(m);
}

extern "C" void PDContentMachineReset(PDContentMachine m) {
  PDContentMachineResetRun(m);
  // A recording marked purged is dropped; otherwise a complete one can be replayed without reading
  // the content again.
  if (m->purged) PDDisplayListDiscard(m, false);
}

extern "C" void PDContentMachineCopyState(PDContentMachine dest, PDContentMachine source, QSBool shareResources) {
  dest->doc = source->doc;
  dest->content = source->content;
  dest->fontTable = source->fontTable;
  dest->file = source->file;
  dest->cancelProc = source->cancelProc;
  dest->cancelData = source->cancelData;
  dest->yieldProc = source->yieldProc;
  dest->yieldData = source->yieldData;
  dest->errorProc = source->errorProc;
  dest->errorData = source->errorData;
  dest->port = source->port;
  dest->renderer = source->renderer;
  dest->runValue = source->runValue;
  dest->media = source->media;
  dest->crop = source->crop;
  dest->matrix = source->matrix;
  dest->scale = source->scale;
  dest->cancelled = source->cancelled;
  dest->stopped = source->stopped;
  dest->fontUsage = source->fontUsage;
  dest->keepList = source->keepList;
  dest->blackOnly = source->blackOnly;
  dest->calibratedColour = source->calibratedColour;
  dest->greekThreshold = source->greekThreshold;
  dest->antialias = source->antialias;
  dest->portError = source->portError;
  dest->eraseState = source->eraseState;
  dest->options = source->options;
  dest->docValue = source->docValue;
  dest->timeSlice = source->timeSlice;
  // The source's deadline belongs to its own run; the copy gets one when it runs.
  dest->deadline = 0xFFFFFFFFu;
  dest->slowFile = source->slowFile;
  dest->textRunProc = source->textRunProc;
  dest->elementProc = source->elementProc;
  dest->procData = source->procData;
  dest->copy = 1;
  if (shareResources) {
    // Borrowed, not owned: the source's context must outlive its use here, and freeing dest leaves
    // it alone.
    dest->resources = source->resources;
    dest->resourceContext = source->resourceContext;
    dest->defaultGray = source->defaultGray;
    dest->defaultRGB = source->defaultRGB;
    dest->resourcesBorrowed = 1;
  } else {
    // A machine with Resources of its own keeps its own context.
    if (!dest->ownContext) dest->ownContext = PDResourceContextNew();
    dest->resourceContext = dest->ownContext;
    dest->resourcesBorrowed = 0;
  }
}

extern "C" PDContentMachine PDContentMachineCopy(PDContentMachine source, QSBool shareResources) {
  PDContentMachine m = PDContentMachineCreate(0);
  PDContentMachineCopyState(m, source, shareResources);
  return m;
}

extern "C" void PDContentMachineBeginNested(PDContentMachine nested, PDContentMachine parent) {
  if (!parent->gstack) QSRaiseNoReturn(QSErrBadParm);
  // Each level also holds a native stack frame: bound it apart from the
  // state stack's own limit.
  if (parent->nesting + 1 > PDContentMaxNesting) QSRaiseNoReturn(QSErrArrayTooBig);
  // Taken before the push: with 3 states on the stack savedDepth is 3, the push makes 4, and
  // EndNested expects 4 again before dropping back to 3.
  nested->savedDepth = parent->gstack->count;
  PDGStatePush(parent->gstack);
  nested->gstack = parent->gstack;
  nested->gstate = PDGStateTop(parent->gstack);
  // Both machines must work on the pushed state, since the old top is no longer current.
  parent->gstate = nested->gstate;
  nested->nesting = parent->nesting + 1;
}

extern "C" void PDContentMachineEndNested(PDContentMachine nested, PDContentMachine parent) {
  QSArray stack = nested->gstack;
  // Done before the balance check, so that even when it raises, nested no longer holds the
  // parent's stack. The parent is then put right by the destructor of PDNestedStates.
  nested->gstack = nested->ownStack;
  nested->gstate = PDGStateTop(nested->gstack);
  if (!stack || (QSInt32)stack->count != nested->savedDepth + 1) QSRaiseNoReturn(PDErrContentNestedDepth);
  --stack->count;
  parent->gstate = PDGStateTop(stack);
}

extern "C" void PDContentMachineFree(PDContentMachine m) {
  if (!m) return;
  PDContentMachineCloseStream(m);
  // The cleanup is handed the machine, so it must run while the arrays below still exist.
  PDContentMachineResetContinuation(m);
  if (m->operands) QSArrayDestroy(m->operands);
  if (m->updateList) QSArrayDestroy(m->updateList);
  if (m->xobjectIndex) QSArrayDestroy(m->xobjectIndex);
  PDTextClearClipRuns(m);
  if (m->textClipRuns) QSArrayDestroy(m->textClipRuns);
  if (m->ownStack) QSArrayDestroy(m->ownStack);
  if (m->ownedBlocks) {
    for (QSInt32 i = 0; i < QSPtrListCount(m->ownedBlocks); ++i) QSMemFree(QSPtrListGet(m->ownedBlocks, i));
    QSPtrListDestroy(m->ownedBlocks);
  }
  if (m->chunkTable) {
    // The chunks are reached through the table, so they go first.
    PDDisplayListDestroyChunks(m);
    QSArrayDestroy(m->chunkTable);
  }
  if (m->byteStore) QSByteStoreDestroy(m->byteStore);
  PDResourceContextFree(m->ownContext);
  QSMemFree(m->longString);
  QSMemFree(m);
}

// Returns only when there is an error procedure that returns; otherwise the code is raised, and
// callers must be ready for that.
extern "C" void PDContentMachineReportError(PDContentMachine m, QSErrorCode code, const char *text) {
  if (m->errorProc)
    m->errorProc(m->errorData, code, text);
  else
    QSRaiseNoReturn(code);
}

bool PDContentErrorGoesOn(QSErrorCode err) {
  // These errors are not faults of the content, so drawing past them is refused: no memory, file
  // errors and re-entry.
  return QSErrorIsNoMemory(err) || QSErrorSystemOf(err) == QSErrSysFiles || err == PDErrContentReentered;
}

void PDContentDrawPast(PDContentMachine m, QSErrorCode err, QSErrorCode warning, const char *text) {
  if (PDContentErrorGoesOn(err)) QSRaiseNoReturn(err);
  // A warning of 0 reports the error itself.
  PDContentMachineReportError(m, warning ? warning : err, text);
}

extern "C" QSBool PDContentMachineCheckCancel(PDContentMachine m, QSBool force) {
  if (!m->interruptible || !m->cancelProc) return 0;
  QSUns32 now = QSGetTicks();
  // Polls at most once in 30 ticks unless forced, counting polls by any machine. Unsigned
  // subtraction holds across a wrap: from 0xFFFFFFF0 to 0x10 is 32 ticks, so it polls.
  if (!force && now - gPDLastCancelTick < 30) return 0;
  gPDLastCancelTick = now;
  return m->cancelProc(m->cancelData) ? 1 : 0;
}

extern "C" QSBool PDContentMachineCheckYield(PDContentMachine m) {
  // Unlike cancelling, this asks on every call; without a procedure the answer is no.
  return m->yieldProc && m->yieldProc(m->yieldData) ? 1 : 0;
}

extern "C" QSBool PDContentMachineIsSlowFile(PDContentMachine m) { return m->slowFile; }
extern "C" QSInt16 PDContentMachineGetRunState(PDContentMachine m) { return m->runState; }
extern "C" QSInt16 PDContentMachineGetContentState(PDContentMachine m) { return m->contentState; }
extern "C" QSInt16 PDContentMachineGetPlaySwitches(PDContentMachine m) { return m->playSwitches; }
// Setup clears this flag, so read it before setting up another run.
extern "C" QSBool PDContentMachineWasCancelled(PDContentMachine m) { return m->cancelled; }
