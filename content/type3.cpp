// Type 3 glyph procedures: lazy recording of a font's CharProcs into its
// glyph machine, one piece per code, and learning the font's box from what
// the glyphs draw.
#include "pd_type3.h"

#include <cstdint>

#include "content_priv.h"
#include "pd_doc_fonts.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

const QSDevRect kWholeArea = {-32768, -32768, 32767, 32767};

PDType3Record *RecordOf(PDFont font) { return PDGetContentFontProcs()->getType3Record(font, 1); }

void Unusable(PDType3Record *e) {
  e->flags |= PDType3Unusable;
  e->fontMatrix[0] = PDType3MatrixUnusable;
}

void FreeMachine(PDType3Record *e) {
  PDContentMachine g = e->machine;
  e->machine = nullptr;
  if (!g) return;
  QSTryIgnore([&] { PDContentMachineFinishRecording(g, true, false); });
  PDContentMachineFree(g);
}

// Step 2: the glyph machine, the font matrix, the glyph table and the code
// map. False when the font cannot be used (the problem was reported).
bool MakeGlyphMachine(PDContentMachine m, PDFont font, PDType3Record *e) {
  const PDContentFontProcs *procs = PDGetContentFontProcs();
  ++e->useCount;
  const LymObj dict = font->dict;
  QSErrorCode err = QSTry([&] {
    const LymObj resources = LymDictGetValue(dict, QSAtom_Resources);
    e->noOwnResources = LymObjGetType(resources) == LymTypeDict ? 0 : 1;
    e->machine = PDContentMachineCopy(m, e->noOwnResources);
    if (!e->noOwnResources) e->machine->resources = resources;
  });
  if (err) {
    FreeMachine(e);
    --e->useCount;
    PDContentDrawPast(m, err);
    return false;
  }
  const char *const *names = nullptr;
  err = QSTry([&] {
    const LymObj matrix = LymDictGetValue(dict, QSAtom_FontMatrix);
    if (LymObjGetType(matrix) != LymTypeArray || LymArrayGetLength(matrix) < 6)
      QSRaiseNoReturn(PDErrContentBadType3Font);
    LymArrayGetFixedValues(matrix, e->fontMatrix, 6);
    names = procs->acquireGlyphNames(font);
    QSInt16 named = 0;
    for (int c = 0; names && c < 256; ++c)
      if (names[c]) ++named;
    if (!named) QSRaiseNoReturn(PDErrContentBadType3Font);
    if (LymObjGetType(LymDictGetValue(dict, QSAtom_CharProcs)) != LymTypeDict)
      QSRaiseNoReturn(PDErrContentBadType3Font);
    QSMemFree(e->glyphs);
    e->glyphs = static_cast<PDType3Glyph *>(QSMemCallocChecked((QSUns32)named, sizeof(PDType3Glyph)));
    e->glyphCapacity = named;
    e->glyphCount = 0;
    if (!e->codeMap) e->codeMap = static_cast<QSInt16 *>(QSMemAllocChecked(256 * sizeof(QSInt16)));
    for (int c = 0; c < 256; ++c) e->codeMap[c] = -1;
    e->machine->recordedEnd = e->machine->start;
  });
  --e->useCount;
  if (names) procs->releaseGlyphNames(names);
  if (err) {
    PDType3DropRecording(font);
    PDContentDrawPast(m, err, PDErrContentBadType3Font);
    return false;
  }
  return true;
}

// Records one glyph procedure after what the machine holds, ending it with
// a chunk switch to nowhere, which ends a replay.
void RecordGlyph(PDContentMachine g, LymObj stream) {
  g->content = stream;
  g->contents = LymObjGetNull();
  g->stream = stream;
  g->streamCount = g->nextStream = 0;
  g->tokensRead = 0;
  g->complete = 0;
  g->contentState = PDContentRecording;
  g->restart = 0;
  g->pathPos = g->firstSegment = -1;
  PDOperandsClear(g);
  QSErrorCode err = QSTry([&] {
    g->open = PDContentOpenStream(stream);
    while (!g->complete && !g->restart)
      if (PDContentMachineRecordBatch(g, false)) QSRaiseNoReturn(PDErrContentGlyphProcFailed);
  });
  if (!err && g->restart) err = PDErrContentDataNotHere;
  if (err) {
    PDContentMachineCloseStream(g);
    if (err != PDErrContentDataNotHere) g->errorBits |= 0x01;
    QSRaiseNoReturn(err);
  }
  PDDisplayListLoadPositions(g, &g->recordedEnd);
  if (PDDisplayListNeedsSwitch(g)) PDDisplayListSwitchChunks(g);
  PDRecord16(g, PDOp_ChunkSwitch);
  const PDDLPosition none = 0;
  for (int s = 0; s < 4; ++s) QSByteArrayAppend32(PDCode(g), &none);
  g->codePos = PDDisplayListPosition(g->current[PDStreamCode]->id, PDCode(g)->count);
  PDDisplayListStorePositions(g, &g->recordedEnd);
}

// Step 9: the box of everything recorded, a tenth larger on each side, in
// text space, united with what was learned before.
void LearnBox(PDFont font, const PDType3Record *e, const QSDevRect &damage) {
  if (QSDevRectIsEmpty(&damage)) return;
  // Glyph space is measured unflipped: the larger y is the top. Sums are
  // taken wide and saturated, whatever a hostile glyph drew.
  const int64_t low = damage.top < damage.bottom ? damage.top : damage.bottom;
  const int64_t high = damage.top < damage.bottom ? damage.bottom : damage.top;
  const int64_t dx = ((int64_t)damage.right - damage.left) * 0x10000 / 10, dy = (high - low) * 0x10000 / 10;
  auto fixed = [](int64_t v) { return (QSFixed)(v > 0x7FFFFFFE ? 0x7FFFFFFE : v < -0x7FFFFFFE ? -0x7FFFFFFE : v); };
  QSFixedRect box{fixed((int64_t)damage.left * 0x10000 - dx), fixed(high * 0x10000 + dy),
                  fixed((int64_t)damage.right * 0x10000 + dx), fixed(low * 0x10000 - dy)};
  QSFixedMatrix fm;
  QSFixedMatrixSet(&fm, e->fontMatrix[0], e->fontMatrix[1], e->fontMatrix[2], e->fontMatrix[3], e->fontMatrix[4],
                   e->fontMatrix[5]);
  QSFixedRect text;
  QSFixedMatrixTransformRect(&text, &fm, &box);
  const PDContentFontProcs *procs = PDGetContentFontProcs();
  QSFixedRect before;
  procs->getTextSpaceBBox(font, &before);
  if (before.left != PDType3MatrixUnusable) QSFixedRectUnion(&text, &text, &before);
  procs->setTextSpaceBBox(font, &text);
}

}  // namespace

extern "C" QSBool PDType3RecordGlyphs(PDContentMachine m, PDFont font, const unsigned char *codes, QSInt32 count) {
  if (!m || !font || (!codes && count > 0)) QSRaiseNoReturn(QSErrBadParm);
  PDType3Record *e = RecordOf(font);
  if (!e || (e->flags & PDType3Unusable)) return 0;
  if (!e->machine && !MakeGlyphMachine(m, font, e)) return 0;
  PDContentMachine g = e->machine;
  // A glyph procedure that shows its own font, or machines nested past the
  // limit: the glyph machine is busy (or the stack too deep). Only this
  // showing is given up; the font stays usable.
  if (e->useCount > 0 || g->replayGuard || m->nesting + 1 > PDContentMaxNesting || !m->gstack) {
    PDContentMachineReportError(m, PDErrContentNestedDepth, nullptr);
    return 0;
  }
  PDContentMachineCopyState(g, m, e->noOwnResources);
  // A cancelled or stopped showing would drop what is recorded.
  g->cancelled = g->stopped = 0;
  const PDContentFontProcs *procs = PDGetContentFontProcs();
  const bool learn = procs->needsGlyphBoxes(font) != 0;
  ++e->useCount;
  const char *const *names = nullptr;
  bool nested = false, recorded = false;
  QSErrorCode err = QSTry([&] {
    PDContentMachineBeginNested(g, m);
    nested = true;
    PDGState *s = g->gstate;
    s->clip = kWholeArea;
    s->update = kWholeArea;
    // Glyphs are measured in glyph space: the box learned must not depend
    // on where the showing content draws.
    QSFixedMatrixSetIdentity(&s->ctm);
    s->textDepth = (QSInt16)(s->textDepth + 2);
    names = procs->acquireGlyphNames(font);
    if (!names) QSRaiseNoReturn(PDErrContentBadType3Font);
    const LymObj charProcs = LymDictGetValue(font->dict, QSAtom_CharProcs);
    for (QSInt32 i = 0; i < count; ++i) {
      const unsigned char code = codes[i];
      if (!names[code] || e->codeMap[code] != -1 || e->glyphCount >= e->glyphCapacity) continue;
      const LymObj proc = LymDictGetValue(charProcs, QSAtomFromString(names[code]));
      if (LymObjGetType(proc) != LymTypeStream) continue;
      const QSInt16 k = e->glyphCount;
      std::memcpy(e->glyphs[k].start, g->recordedEnd.p, sizeof e->glyphs[k].start);
      RecordGlyph(g, proc);
      PDDLPositions at;
      std::memcpy(at.p, e->glyphs[k].start, sizeof at.p);
      PDDisplayListReplay(g, &at, learn ? (PDPlayStoreBoxes | PDPlayDraw2 | PDPlayDamage) : PDPlayDraw2, false);
      e->codeMap[code] = k;
      e->glyphCount = (QSInt16)(k + 1);
      recorded = true;
    }
  });
  // What goes on is raised as it is; anything else is drawn past as a bad
  // font (raised when there is no error procedure).
  bool raise = PDContentErrorGoesOn(err);
  if (err && !raise) {
    err = PDErrContentBadType3Font;
    const QSErrorCode reported = QSTry([&] { PDContentDrawPast(m, err); });
    if (reported) err = reported, raise = true;
  }
  if (names) procs->releaseGlyphNames(names);
  if (nested) {
    const QSErrorCode depth = QSTry([&] { PDContentMachineEndNested(g, m); });
    if (depth) {
      // Back to the showing machine's states, whatever the glyphs left.
      QSArray shared = m->gstack;
      if ((QSInt32)shared->count > g->savedDepth) shared->count = (QSUns16)g->savedDepth;
      m->gstate = PDGStateTop(shared);
      if (!err) err = depth, raise = true;
    }
  }
  --e->useCount;
  if (err) {
    PDType3DropRecording(font);
    if (raise) QSRaiseNoReturn(err);
    return 0;
  }
  if (learn && recorded) LearnBox(font, e, g->damage);
  return 1;
}

extern "C" void PDType3DropRecording(PDFont font) {
  PDType3Record *e = font ? PDGetContentFontProcs()->getType3Record(font, 0) : nullptr;
  if (!e) return;
  FreeMachine(e);
  QSMemFree(e->glyphs);
  e->glyphs = nullptr;
  e->glyphCount = e->glyphCapacity = 0;
  if (e->codeMap)
    for (int c = 0; c < 256; ++c) e->codeMap[c] = -1;
  Unusable(e);
}

extern "C" QSBool PDType3ClearEntry(PDType3Record *e) {
  if (!e) return 0;
  const bool held = e->machine || e->glyphs || e->codeMap;
  FreeMachine(e);
  QSMemFree(e->glyphs);
  QSMemFree(e->codeMap);
  *e = PDType3Record{};
  return held ? 1 : 0;
}

extern "C" void PDType3ReleaseFont(PDFont font) {
  PDType3Record *e = font ? PDGetContentFontProcs()->getType3Record(font, 0) : nullptr;
  if (!e) return;
  e->useCount = 0;
  PDType3ClearEntry(e);
}
