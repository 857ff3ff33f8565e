// Parsed page contents: the records, their cache in the page records, the
// page's error proc and the purges that drop what only pages hold.
#include "pd_page_content.h"

#include "content_priv.h"
#include "page_content_priv.h"
#include "pd_image.h"
#include "pd_doc_fonts.h"
#include "pd_model.h"
#include "pd_page_records.h"
#include "pd_type3.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

const QSDevRect kEmptyArea = {0, 0, 0, 0};

QSDevRect DevRectOf(const QSFixedRect &r) {
  QSDevRect d;
  QSFixedRectToDevRect(&r, &d);
  return d;
}

QSDevRect PageCrop(PDPage page) {
  QSFixedRect r;
  PDPageGetCropBox(page, &r);
  return DevRectOf(r);
}

QSDevRect PageMedia(PDPage page) {
  QSFixedRect r;
  PDPageGetMediaBox(page, &r);
  return DevRectOf(r);
}

// Reads whether the page has contents: sets 0x40 when Contents is missing,
// null or an empty array (cleared otherwise, so contents set later draw),
// and marks the content unreadable when reading it fails.
void ReadContentsFlags(PDPage page) {
  QSUns32 flags = PDPageGetFlags(page) & ~(QSUns32)PDPageNoContents;
  QSErrorCode err = QSTry([&] {
    LymObj dict = PDPageGetLymObj(page);
    LymObj c = LymObjGetType(dict) == LymTypeDict ? LymDictGetValue(dict, QSAtom_Contents) : LymObjGetNull();
    switch (LymObjGetType(c)) {
      case LymTypeNull: flags |= PDPageNoContents; break;
      case LymTypeArray:
        if (LymArrayGetLength(c) == 0) flags |= PDPageNoContents;
        break;
      default: break;
    }
  });
  // Bytes still to come (or a file gone, or memory short) say nothing of
  // the contents.
  if (PDContentErrorGoesOn(err)) QSRaiseNoReturn(err);
  if (err) flags |= PDPageNoContents | PDPageContentUnreadable | PDPageContentBad;
  PDPageSetFlags(page, flags);
}

struct ErrorRule {
  QSErrorCode code;
  bool perPage;
  QSUns32 mark;
  bool keepText;
};

// Each kind of error is recorded once: per page or per document.
const ErrorRule kRules[] = {
    {PDErrPageDamaged, false, 0x04, false},
    {PDErrContentUnknownOperators, true, PDPageReportedUnknownOps, true},
    {PDErrContentNoFont, true, PDPageReported1A, true},
    {PDErrContentShortImageData, false, 0x02, false},
    {PDErrContentLookupLength, false, 0x02, false},
    {PDErrContentQInText, true, PDPageReportedQInText, false},
};
const ErrorRule kOtherRule = {0, false, 0x40, true};

}  // namespace

extern "C" PDContent PDContentNew(PDDoc doc, LymObj content, LymObj resources, const QSDevRect *crop,
                                  const QSDevRect *media, QSBool empty) {
  auto *c = static_cast<PDContentRec *>(QSMemCallocChecked(1, sizeof(PDContentRec)));
  QS_DURING
    c->machine =
        PDContentMachineNew(doc ? PDDocGetLymDoc(doc) : nullptr, 0, PDDocGetFontTable(doc), content, resources, 1);
    QS_HANDLER
    QSMemFree(c);
    QS_RERAISE();
  QS_END_HANDLER
  c->doc = doc;
  const QSDevRect whole = {-32768, -32768, 32767, 32767};
  c->media = media ? *media : whole;
  c->crop = crop ? *crop : whole;
  c->drawn = kEmptyArea;
  c->useCount = 1;
  c->empty = empty ? 1 : 0;
  return c;
}

extern "C" PDContent PDPageAcquireContent(PDPage page) {
  ReadContentsFlags(page);
  const bool empty = (PDPageGetFlags(page) & (PDPageNoContents | PDPageContentBad)) != 0;
  PDPageContentState *state = PDPageGetContentState(page);
  auto *cached = static_cast<PDContentRec *>(state->content);
  PDContentRec *c;
  if (cached && cached->useCount == 1) {
    c = cached;
    ++c->useCount;
  } else {
    const QSDevRect crop = PageCrop(page), media = PageMedia(page);
    c = PDContentNew(PDPageGetDoc(page), PDPageGetLymObj(page), LymObjGetNull(), &crop, &media, 0);
    if (!cached) {
      state->content = c;
      ++c->useCount;
    }
  }
  c->empty = empty ? 1 : 0;
  c->clientValue = state->clientValue;
  PDContentMachineSetErrorProc(c->machine, PDPageContentErrorProc, page);
  return c;
}

extern "C" void PDContentRelease(PDContent content) {
  if (!content) return;
  if (content->useCount <= 0) QSRaiseNoReturn(PDErrRefUnderflow);
  if (--content->useCount > 0) return;
  PDContentMachineFree(content->machine);
  QSMemFree(content);
}

extern "C" QSBool PDPageReleaseContent(PDPage page) {
  PDPageContentState *state = PDPageGetContentState(page);
  const QSInt32 number = PDPageGetNumber(page);
  // A record without a page may still hold a content (it was renumbered
  // away): that content is released all the same.
  if (number < 0 && !state->content) return 0;
  bool only = false;
  PDPageAdjustUseCount(page, 1);
  QSErrorCode err = QSTry([&] {
    if (number >= 0) PDDocMemoPageFlags(PDPageRecordGetDoc(page), number, PDPageRecordGetFlags(page));
    if (auto *c = static_cast<PDContentRec *>(state->content)) {
      only = c->useCount == 1;
      state->content = nullptr;
      PDContentRelease(c);
    }
    state->secondMark = 0;
  });
  PDPageAdjustUseCount(page, -1);
  QSRaiseIfError(err);
  return only ? 1 : 0;
}

extern "C" void PDPageRefreshContent(PDPage page) {
  PDPageContentState *state = PDPageGetContentState(page);
  auto *c = static_cast<PDContentRec *>(state->content);
  PDPageSetMarksBox(page, nullptr);
  if (!c || c->useCount == 1) {
    PDPageReleaseContent(page);
    return;
  }
  PDDoc doc = PDPageGetDoc(page);
  PDDocRereadPageBoxes(doc, PDPageGetLymObj(page));
  c->crop = PageCrop(page);
  c->media = PageMedia(page);
  c->drawn = kEmptyArea;
  PDContentMachineRebind(c->machine, PDDocGetLymDoc(doc), 0, PDDocGetFontTable(doc), PDPageGetLymObj(page),
                         LymObjGetNull());
}

extern "C" void PDPageMarkContentBad(PDPage page, QSBool flag) {
  if (flag) PDPageSetFlags(page, PDPageGetFlags(page) | PDPageContentUnreadable | PDPageContentBad);
}

extern "C" QSBool PDPageWasDrawCancelled(PDPage page) {
  return !page || PDPageGetContentState(page)->lastDrawCancelled ? 1 : 0;
}

extern "C" QSBool PDContentIsIncomplete(PDContent content) {
  return !content || PDContentMachineWasCancelled(content->machine) ? 1 : 0;
}

extern "C" void PDContentResetMachine(PDContent content) { PDContentMachineReset(content->machine); }
extern "C" PDContentMachine PDContentGetMachine(PDContent content) { return content->machine; }
extern "C" QSInt16 PDContentGetUseCount(PDContent content) { return content->useCount; }
extern "C" QSBool PDContentIsEmpty(PDContent content) { return content->empty; }
extern "C" void PDContentGetDrawnArea(PDContent content, QSDevRect *area) { *area = content->drawn; }

extern "C" void QSCALL PDPageContentErrorProc(void *clientData, QSErrorCode code, const char *text) {
  auto page = static_cast<PDPage>(clientData);
  const ErrorRule *rule = &kOtherRule;
  for (const ErrorRule &r : kRules)
    if (r.code == code) rule = &r;
  PDDoc doc = PDPageRecordGetDoc(page);
  if (rule->perPage) {
    if (PDPageRecordGetFlags(page) & rule->mark) return;
    PDPageSetFlags(page, PDPageRecordGetFlags(page) | rule->mark);
  } else {
    QSUns32 *marks = PDDocGetContentErrorMarks(doc);
    if (*marks & rule->mark) return;
    *marks |= rule->mark;
  }
  PDDocRecordError(doc, code, rule->keepText ? text : nullptr);
}

// ---- Purges ----

namespace {

// Releases the contents of the document's records that are not held;
// counts the contents that only their page held (those are freed).
QSBool PurgePages(PDDoc doc, QSInt32 *freedCount) {
  bool only = false;
  for (QSInt32 i = 0; i < PDDocGetNumPageRecords(doc); ++i) {
    PDPage page = PDDocGetPageRecord(doc, i);
    if (PDPageGetContentState(page)->holdMark) continue;
    QSTryIgnore([&] {
      only = PDPageReleaseContent(page) != 0;
      if (only && freedCount) ++*freedCount;
      if (PDPageRecordGetUseCount(page) == 0) PDPageEmptyRecord(page);
    });
  }
  return only ? 1 : 0;
}

QSInt32 PurgeAll(QSInt32 amount, QSInt32 *freedCount) {
  PDModelGlobals *g = PDGetModelGlobals();
  if (!g || !g->openDocs) return 0;
  int64_t total = 0;
  bool counted = false;
  for (QSInt32 i = 0; i < (QSInt32)QSArrayCount(g->openDocs); ++i) {
    PDDoc doc = static_cast<PDDoc>(QSArrayElem(g->openDocs, void *, i));
    const QSUns32 before = QSMemAvailable();
    QSTryIgnore([&] {
      if (PurgePages(doc, freedCount)) counted = true;
      if (PDDocPurgeDecodedStreams(doc, 0)) counted = true;
    });
    total += (int64_t)QSMemAvailable() - (int64_t)before;
    if (total >= amount) break;
  }
  if (!counted || total <= 0) return 0;
  return total > 0x7FFFFFFF ? 0x7FFFFFFF : (QSInt32)total;
}

}  // namespace

extern "C" QSBool PDDocPurgePageContents(PDDoc doc) { return PurgePages(doc, nullptr); }

extern "C" void PDDocReleaseAllPages(PDDoc doc) {
  // The model frees the records themselves with the document.
  for (QSInt32 i = 0; i < PDDocGetNumPageRecords(doc); ++i)
    QSTryIgnore([&] { PDPageReleaseContent(PDDocGetPageRecord(doc, i)); });
}

// A document keeps no decoded streams of its own (decoded resources live in
// the process-wide resource cache, which purges itself): nothing to free.
extern "C" QSBool PDDocPurgeDecodedStreams(PDDoc, QSInt32) { return 0; }

// Flushing drops all the document's decoded data, its images' samples in
// the program's image cache too: a closing document flushes, and its
// samples would otherwise stay until evicted.
extern "C" QSBool PDDocFlushDecodedStreams(PDDoc doc, QSBool) {
  QSBool freed = PDDocPurgeDecodedStreams(doc, 0);
  QSInt32 images = 0;
  QSTryIgnore([&] { images = PDImageCacheRemoveDoc(PDImageCacheGetShared(), PDDocRecordGetLymDoc(doc)); });
  return freed || images > 0 ? 1 : 0;
}

extern "C" QSInt32 PDModelPurgeAll(QSInt32 amount) { return PurgeAll(amount, nullptr); }

// The available memory the platform reports says little about the heap:
// a freed content counts as progress, so the allocator tries again.
extern "C" QSBool QSCALL PDModelPurgeAllProc(QSInt32 amount, void *) {
  QSInt32 freed = 0;
  return PurgeAll(amount, &freed) != 0 || freed > 0;
}

// Frees the glyph recordings of every open document's Type 3 fonts that
// nothing uses. As above, a freed recording counts as progress.
extern "C" QSBool QSCALL PDType3RecordingPurgeProc(QSInt32, void *) {
  PDModelGlobals *g = PDGetModelGlobals();
  if (!g || !g->openDocs) return 0;
  const PDContentFontProcs *procs = PDGetContentFontProcs();
  bool freed = false;
  for (QSInt32 i = 0; i < (QSInt32)QSArrayCount(g->openDocs); ++i) {
    auto table =
        static_cast<PDDocFontTable>(PDDocGetFontTable(static_cast<PDDoc>(QSArrayElem(g->openDocs, void *, i))));
    for (QSInt32 f = 0; table && table->fonts && f < (QSInt32)QSArrayCount(table->fonts) && f <= 0x7FFF; ++f) {
      PDFont font = procs->fontFromIndex(table, (QSInt16)f);
      if (!font || font->subtype != QSAtom_Type3) continue;
      PDType3Record *e = procs->getType3Record(font, 0);
      if (e && e->useCount == 0 && e->machine) freed = PDType3ClearEntry(e) || freed;
    }
  }
  return freed ? 1 : 0;
}
