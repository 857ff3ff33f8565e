// Runs of a content machine: recording in batches of tokens, replaying
// what was recorded, time slices, cancelling and suspension on data that
// has not arrived.
#include "content_priv.h"
#include "pd_doc_fonts.h"
#include "resource_cache_priv.h"

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_time.h"

namespace {

constexpr QSInt32 kBatchTokens = 150;
constexpr QSInt32 kLongestString = 32766;
constexpr QSInt32 kMaxRunDepth = 32;

bool DeadlinePassed(QSUns32 deadline) { return deadline != 0xFFFFFFFFu && (QSInt32)(QSGetTicks() - deadline) > 0; }

bool Suspends(PDContentMachine m, QSErrorCode e) {
  return e == PDErrContentDataNotHere && (m->options & PDRunInterruptible);
}

// Pieces of a long string, collected until the tokenizer hands the last.
void CollectPiece(LymToken *tok, void *clientData) {
  auto *m = static_cast<PDContentMachine>(clientData);
  QSInt32 total = m->longLength + tok->length;
  if (total > kLongestString) QSRaiseNoReturn(QSErrArrayTooBig);
  auto *grown = static_cast<unsigned char *>(QSMemReallocChecked(m->longString, (QSUns32)total));
  std::memcpy(grown + m->longLength, tok->text, (size_t)tok->length);
  m->longString = grown;
  m->longLength = total;
}

void ScanToken(PDContentMachine m, LymToken *tok, bool collect) {
  m->longLength = 0;
  LymScanToken(m->open, 1, collect ? CollectPiece : nullptr, m, tok);
}

// Opens the next stream of the Contents array that is not null; false when
// none is left.
bool OpenNextStream(PDContentMachine m) {
  while (m->nextStream < m->streamCount) {
    LymObj s = LymArrayGetElem(m->contents, m->nextStream++);
    if (LymObjGetType(s) == LymTypeNull) continue;  // a free object: nothing to read
    m->stream = s;
    m->open = PDContentOpenStream(s);
    m->tokensRead = 0;
    return true;
  }
  return false;
}

}  // namespace

void PDContentMachineOpenContent(PDContentMachine m) {
  LymObj c = LymDictGetValue(m->content, QSAtom_Contents);
  m->contents = c;
  m->streamCount = 0;
  m->nextStream = 0;
  m->stream = LymObjGetNull();
  switch (LymObjGetType(c)) {
    case LymTypeStream:
      m->stream = c;
      m->open = PDContentOpenStream(c);
      break;
    case LymTypeArray:
      m->streamCount = LymArrayGetLength(c);
      if (m->streamCount < 1) QSRaiseNoReturn(PDErrContentBadContents);
      OpenNextStream(m);
      break;
    case LymTypeNull:
      if (LymObjGetType(m->content) == LymTypeStream) {
        m->stream = m->content;
        m->open = PDContentOpenStream(m->content);
      }
      break;
    default: QSRaiseNoReturn(PDErrContentBadContents);
  }
  m->tokensRead = 0;
  m->purged = 0;
  m->recordedEnd = m->start;
  m->contentState = PDContentRecording;
  m->restart = 0;
  if (m->open) PDContentMachineLookUpDefaultSpaces(m);
}

namespace {

// A suspended run continues: the stream is read again up to where it was.
void ReopenAndSkip(PDContentMachine m) {
  PDContentMachineCloseStream(m);
  m->open = PDContentOpenStream(m->stream);
  LymToken tok;
  for (QSInt32 i = 0; i < m->tokensRead; ++i) {
    ScanToken(m, &tok, false);
    if (tok.kind == LymTokenEnd) break;
    if (tok.kind == LymTokenName && std::strcmp(tok.text, "BI") == 0) {
      PDInlineImageInfo info;
      PDInlineImageRead(m->open, m->doc, m->resources, nullptr, nullptr, &info, nullptr);
      LymObjDestroyDeep(info.dict);
    }
  }
}

void UnknownOperator(PDContentMachine m, const LymToken &tok) {
  if (m->compatDepth <= 0) {
    if (!(m->errorBits & 0x04)) {
      m->errorBits |= 0x04;
      PDContentMachineReportError(m, PDErrContentUnknownOperator, tok.text);
    }
    if (m->unknownCount < 0xFFFF) ++m->unknownCount;
  }
  PDOperandsClear(m);
  if (m->pathPos >= 0) PDContentCheckPaintWith(m, 0);
}

// Page drawing asks that a content error in one operator's operands cost
// that operator only: with an error proc it is reported, what the operator
// had recorded is dropped and recording goes on. Otherwise the error ends
// the run.
void CheckOperator(PDContentMachine m, const PDContentOperator *op) {
  if (!m->errorProc || !m->skipBadOperators) {
    op->check(m);
    return;
  }
  PDChunk *code = m->current[PDStreamCode], *items = m->current[PDStreamItem];
  const QSUns16 codeMark = code->bytes->count, itemMark = items->bytes->count;
  const QSInt32 pathPos = m->pathPos, firstSegment = m->firstSegment;
  QSErrorCode err = QSTry([&] { op->check(m); });
  if (!err) return;
  // Only the content's own warnings cost the operator alone.
  if (PDContentErrorGoesOn(err) || QSErrorSeverityOf(err) != QSErrWarning || QSErrorSystemOf(err) != QSErrSysContent)
    QSRaiseNoReturn(err);
  // Checks convert before they record, except path segments, which open
  // the path first: put the lists back as they were before the operator.
  if (m->current[PDStreamCode] == code && code->bytes->count > codeMark) code->bytes->count = codeMark;
  if (m->current[PDStreamItem] == items && items->bytes->count > itemMark) {
    items->bytes->count = itemMark;
    m->pathPos = pathPos;
    m->firstSegment = firstSegment;
  }
  PDOperandsClear(m);
  PDContentMachineReportError(m, err, op->name);
}

// Reads and handles one batch; answers true at the end of the content.
bool RecordTokens(PDContentMachine m, bool compact) {
  LymToken tok;
  for (QSInt32 t = 0; t < kBatchTokens; ++t) {
    if (PDOperandCount(m) == 0 && m->pathPos < 0 && PDDisplayListNeedsSwitch(m)) PDDisplayListSwitchChunks(m);
    ScanToken(m, &tok, true);
    while (tok.kind == LymTokenEnd) {
      PDContentMachineCloseStream(m);
      if (!OpenNextStream(m)) {
        PDContentMachineFinishRecording(m, false, compact);
        return true;
      }
      ScanToken(m, &tok, true);
    }
    switch (tok.kind) {
      case LymTokenInteger: PDOperandPush(m, tok.value, PDOperandInteger); break;
      case LymTokenFixed: PDOperandPush(m, tok.value, PDOperandFixed); break;
      case LymTokenString: {
        QSInt32 total = m->longLength + tok.length;
        if (total > kLongestString) QSRaiseNoReturn(QSErrArrayTooBig);
        QSUns16 at;
        if (m->longLength) {
          CollectPiece(&tok, m);
          at = QSByteArrayAppendCounted(PDStrings(m), m->longString, (QSUns16)m->longLength);
        } else {
          at = QSByteArrayAppendCounted(PDStrings(m), tok.text, (QSUns16)tok.length);
        }
        PDOperandPush(m, at, PDOperandString);
        break;
      }
      case LymTokenName: {
        if (tok.text[0] == '/') {
          PDOperandPush(m, QSAtomFromString(tok.text + 1), PDOperandName);
          break;
        }
        QSInt16 row = PDContentOperatorLookup(tok.text, tok.length);
        const PDContentOperator *op = PDContentOperatorRow(row);
        if (op && op->check) {
          m->row = row;
          CheckOperator(m, op);
        } else {
          UnknownOperator(m, tok);
        }
        break;
      }
      default:
        PDContentMachineReportError(m, PDErrContentBadToken, tok.text);
        PDContentMachineFinishRecording(m, true, compact);
        QSRaiseNoReturn(PDErrContentBadToken);
    }
    // Counted once handled: BI reads its image from the stream, and a
    // suspension inside the image must read the BI again.
    ++m->tokensRead;
  }
  return false;
}

// The machine's display list may be purged while it records or replays.
struct PurgeWhileRunning {
  PDContentMachine m;
  PurgeWhileRunning(PDContentMachine machine, QSUns32 priority) : m(machine) {
    QSMemRegisterPurgeProc(PDContentMachinePurgeChunks, m, priority);
  }
  ~PurgeWhileRunning() { QSMemUnregisterPurgeProc(PDContentMachinePurgeChunks, m); }
};

struct RunDepth {
  RunDepth() { ++gPDContentRunDepth; }
  ~RunDepth() { --gPDContentRunDepth; }
};

void RecordRun(PDContentMachine m, bool drawing, QSInt16 &play, QSErrorCode &err) {
  PurgeWhileRunning purge(m, 5);
  err = QSTry([&] {
    if (m->contentState == PDContentNotOpened) PDContentMachineOpenContent(m);
    play |= drawing ? 0x0F : 0x09;
    if (m->fontUsage) play |= PDPlayFontUsage;
    m->playSwitches = play;
    if (m->restart) {
      if (m->contentState != PDContentRecorded) ReopenAndSkip(m);
      m->restart = 0;
      if (m->timeSlice) m->deadline = QSGetTicks() + m->timeSlice;
    }
    if (!m->open && !m->complete) {
      // An empty content is complete at once.
      m->contentState = PDContentRecorded;
      m->complete = 1;
      m->runState = PDRunStateCaughtUp;
      return;
    }
    do {
      QSErrorCode e = PDContentMachineRecordBatch(m, true);
      if (m->restart) break;
      QSRaiseIfError(e);
      if (m->replay.p[PDStreamCode] != m->recordedEnd.p[PDStreamCode] || m->contProc)
        PDDisplayListReplay(m, &m->replay, play, true);
      if (PDContentMachineCheckCancel(m, 0)) m->cancelled = 1;
      if (m->cancelled || m->stopped) break;
      if (PDContentMachineCheckYield(m) || DeadlinePassed(m->deadline)) break;
    } while (m->contentState == PDContentRecording || m->replay.p[PDStreamCode] != m->recordedEnd.p[PDStreamCode]);
    if (play & PDPlayDraw) PDContentEraseIfPending(m);
    if (m->contentState == PDContentRecorded && m->replay.p[PDStreamCode] == m->recordedEnd.p[PDStreamCode] &&
        !m->contProc)
      m->runState = PDRunStateCaughtUp;
  });
  if (Suspends(m, err)) {
    m->restart = 1;
    PDContentMachineCloseStream(m);
    err = 0;
  }
  if (err || m->cancelled || m->stopped) {
    // The recording is dropped with the states it left open: their saves
    // (and an unfinished image's) come off the port first.
    PDGStateEndRun(m);
    QSErrorCode e2 = QSTry([&] { PDContentMachineFinishRecording(m, true, false); });
    if (!err) err = e2;
  }
  if (!err && m->complete && m->unknownCount > 1) {
    err = QSTry([&] { PDContentMachineReportError(m, PDErrContentUnknownOperators, nullptr); });
  }
}

}  // namespace

QSErrorCode PDContentMachineRecordBatch(PDContentMachine m, bool compact) {
  if (m->complete) return 0;
  PDDisplayListLoadPositions(m, &m->recordedEnd);
  QSErrorCode err = QSTry([&] { RecordTokens(m, compact); });
  if (Suspends(m, err)) {
    m->restart = 1;
    err = 0;
  }
  QSArray code = PDCode(m);
  m->codePos = PDDisplayListPosition(m->current[PDStreamCode]->id, code->count);
  PDDisplayListStorePositions(m, &m->recordedEnd);
  return err;
}

void PDContentMachineFinishRecording(PDContentMachine m, bool discard, bool compact) {
  PDContentMachineCloseStream(m);
  m->stream = LymObjGetNull();
  if (discard || m->cancelled || m->stopped) {
    PDDisplayListDiscard(m, true);
    return;
  }
  if (compact) PDDisplayListCompact(m);
  m->complete = 1;
  m->contentState = PDContentRecorded;
}

namespace {

QSBool QSCALL MarkFont(LymObj key, LymObj value, void *clientData) {
  auto *m = static_cast<PDContentMachine>(clientData);
  auto table = static_cast<PDDocFontTable>(m->fontTable);
  const PDContentFontProcs *procs = PDGetContentFontProcs();
  if (const QSErrorCode err = QSTry([&] { procs->findFont(table, value, nullptr); })) {
    const char *name = LymObjGetType(key) == LymTypeName ? QSAtomGetString(LymNameGetAtom(key)) : nullptr;
    PDContentDrawPast(m, err, PDErrContentNoFont, name);
    procs->findFont(table, LymObjGetNull(), "Helvetica");
  }
  return 1;
}

// Collecting font usage: every font of the content's Font resources (of
// the nearest object up the Parent chain that has Resources) is looked up
// in the document's font table before the run.
void MarkFontResources(PDContentMachine m) {
  if (!m->fontTable) return;
  LymObj obj = m->content, resources = LymObjGetNull();
  for (int depth = 0; depth < 64 && LymObjGetType(resources) == LymTypeNull; ++depth) {
    const LymObj dict = LymObjGetType(obj) == LymTypeStream ? LymStreamGetDict(obj) : obj;
    if (LymObjGetType(dict) != LymTypeDict) return;
    resources = LymDictGetValue(dict, QSAtom_Resources);
    obj = LymDictGetValue(dict, QSAtom_Parent);
  }
  if (LymObjGetType(resources) != LymTypeDict) return;
  const LymObj fonts = LymDictGetValue(resources, QSAtom_Font);
  if (LymObjGetType(fonts) == LymTypeDict) LymObjEnum(fonts, MarkFont, m);
}

}  // namespace

extern "C" void PDContentMachineRun(PDContentMachine m, const QSFixedRect *update) {
  if (m->runState == PDRunStateDone) return;
  // A run from inside this machine's own replay would record into the
  // chunks that replay is reading.
  if (m->replayGuard) QSRaiseNoReturn(PDErrContentReentered);
  if (gPDContentRunDepth >= kMaxRunDepth) QSRaiseNoReturn(QSErrArrayTooBig);
  RunDepth depth;
  m->deadline = m->timeSlice ? QSGetTicks() + m->timeSlice : 0xFFFFFFFFu;
  QSDevRect updateRect = {-32768, -32768, 32767, 32767};
  if (update) QSFixedRectToDevRect(update, &updateRect);
  m->runMode = (m->options & PDRunMode1)   ? PDRunModeNoXObjects
               : (m->options & PDRunMode2) ? PDRunModeUpdates
                                           : PDRunModeAll;
  if (m->runMode == PDRunModeUpdates && m->complete && m->imageCount == 0) return;
  bool drawing = m->port && m->renderer;
  QSInt16 play = m->textRunProc ? PDPlayTextRuns : m->elementProc ? PDPlayElements : 0;
  QSInt16 oldWait = 0;
  if (m->file) oldWait = QSFileSetWaitFlag(m->file, (m->options & PDRunInterruptible) ? 1 : 0);
  QSErrorCode err = QSTry([&] {
    if (m->fontUsage) MarkFontResources(m);
    if (m->runState == PDRunStateNew) {
      PDGStateStartRun(m, &updateRect);
      m->replay = m->start;
      m->eraseState = (m->options & PDRunEraseBackground) ? PDErasePending : PDEraseNone;
      m->runState = PDRunStateRunning;
    }
    if (m->purged && m->contProc) {
      if (drawing) play |= 0x0F;
      m->playSwitches = play;
      QSErrorCode e = QSTry([&] { m->contProc(m, m->contId, m->contData); });
      if (e && !Suspends(m, e)) QSRaiseNoReturn(e);
      return;
    }
    if (m->purged || !m->complete) {
      QSErrorCode e = 0;
      RecordRun(m, drawing, play, e);
      QSRaiseIfError(e);
      return;
    }
    if ((drawing || m->fontUsage || m->textRunProc || m->elementProc) && m->runState == PDRunStateRunning) {
      if (drawing) play |= 0x0F;
      if (m->fontUsage) play |= PDPlayFontUsage;
      PurgeWhileRunning purge(m, 1);
      QSErrorCode e = QSTry([&] { PDDisplayListReplay(m, &m->replay, play, true); });
      if (e && !Suspends(m, e)) QSRaiseNoReturn(e);
      if (!e && (play & PDPlayDraw)) PDContentEraseIfPending(m);
      if (m->replay.p[PDStreamCode] == m->recordedEnd.p[PDStreamCode] && !m->contProc) m->runState = PDRunStateCaughtUp;
    }
  });
  if (m->runState == PDRunStateCaughtUp || err || m->cancelled) {
    PDGStateEndRun(m);
    if (m->runState == PDRunStateCaughtUp) {
      m->runState = PDRunStateDone;
      ++m->completedRuns;
    }
  }
  if (m->file) QSFileSetWaitFlag(m->file, oldWait);
  QSRaiseIfError(err);
}
