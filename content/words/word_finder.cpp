// The word finder and its word lists: one page's words at a time, held by
// use count, purged for memory when unheld, and kept in step with page
// insertions and deletions.
#include "word_priv.h"

#include <cstring>

#include "pd_catalog.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_page_content.h"
#include "pd_page_records.h"
#include "pd_ps_resources.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_resource.h"

namespace {

constexpr QSUns32 kPurgePriority = 145;

PDWordFinder Checked(PDWordFinder f) {
  if (!f) QSRaiseNoReturn(QSErrBadParm);
  return f;
}

// The purge procedure is unregistered first, so it cannot be called with a freed finder.
// PDWordFinderCreate also uses this on a half-built finder, hence the tests. Names supplied by the
// caller are not in ownHostNames and so are not freed.
void Destroy(PDWordFinder f) {
  QSMemUnregisterPurgeProc(PDWordFinderPurgeProc, f);
  if (f->ownHostNames) QSMemFree(f->ownHostNames);
  if (f->stdNames) QSMemFree(f->stdNames);
  if (f->expertNames) QSMemFree(f->expertNames);
  delete f;
}

// The default class table: the program's 512-byte table when it has one,
// else the built-in one.
void LoadClasses(PDWordFinder f) {
  QSInt32 size = 0;
  void *data = QSLoadProgramResource(QSResDefaultCharTypes, &size);
  // Any size other than exactly 512 falls back to the built-in table, and the loaded block is
  // freed either way.
  if (data && size == 512) {
    std::memcpy(f->classes, data, sizeof f->classes);
  } else {
    PDWordFinderDefaultClasses(f->classes);
  }
  if (data) QSMemFree(data);
  f->flags |= PDFinderOwnsClasses;
}

// Linearized documents answer false without a look at the creator. The search is case-sensitive
// and matches anywhere, so "groff" and "troff" both count.
bool CreatorIsRoff(PDDoc doc) {
  if (PDDocIsLinearized(doc)) return false;
  char creator[258] = {0};
  if (PDDocGetInfo(doc, "Creator", creator, sizeof creator) <= 0) return false;
  return std::strstr(creator, "roff") != nullptr;
}

void ClearLine(PDWordFinder f) { f->line = PDLineState{}; }

// Whether a Type 3 font of the page (forms and appearances included) learns
// its glyph boxes from its glyphs. The page's font enumeration leaves Type 3
// fonts out, so the page's font resources are walked here.
struct LearnSearch {
  // Passed through the enumeration as client data: table is the input, found the answer.
  PDDocFontTable table;
  bool found;
};
void QSCALL LookForLearning(PSResource resource, void *clientData) {
  auto *s = static_cast<LearnSearch *>(clientData);
  // The callback returns nothing and so cannot stop the enumeration; once a font is found, the
  // remaining calls just return.
  if (s->found) return;
  const LymObj obj = PDGetContentPSProcs()->resourceGetObject(resource);
  if (LymObjGetType(obj) != LymTypeDict) return;
  const LymObj subtype = LymDictGetValue(obj, QSAtom_Subtype);
  if (LymObjGetType(subtype) != LymTypeName || LymNameGetAtom(subtype) != QSAtom_Type3) return;
  const PDContentFontProcs *fonts = PDGetContentFontProcs();
  // A negative index means there is no usable font, and the resource is then passed over.
  const QSInt16 index = fonts->findFont(s->table, obj, "Helvetica");
  PDFont font = index >= 0 ? fonts->fontFromIndex(s->table, index) : nullptr;
  if (font && fonts->needsGlyphBoxes(font)) s->found = true;
}
bool PageLearnsGlyphBoxes(PDPage page) {
  LearnSearch s{static_cast<PDDocFontTable>(PDDocGetFontTable(PDPageGetDoc(page))), false};
  if (!s.table) return false;
  const PDContentPSProcs *ps = PDGetContentPSProcs();
  PSResourceCollector collector = nullptr;
  // An error is held until the collector has been freed, then raised again. The collector is still
  // null if collectorNew itself raised.
  const QSErrorCode err = QSTry([&] {
    collector = ps->collectorNew(page);
    ps->collectorAddPage(collector, page);
    ps->collectorEnum(collector, QSAtom_Font, LookForLearning, &s);
  });
  if (collector) ps->collectorFree(collector);
  QSRaiseIfError(err);
  return s.found;
}

}  // namespace

// The class table is copied, but glyphNames and ligatures are kept as pointers and must outlive
// the finder. Null for any of the three selects a default.
extern "C" PDWordFinder QSCALL PDWordFinderCreate(PDDoc doc, const QSUns16 *classTable, const char *const *glyphNames,
                                                  const char *const *ligatures, QSInt16 version, QSUns16 options,
                                                  void *clientData) {
  if (version < 0 || version > 2) QSRaiseNoReturn(QSErrBadParm);
  auto *f = new (std::nothrow) PDWordFinderRec;
  if (!f) QSRaiseNoReturn(QSErrNoMemory);
  QSErrorCode err = QSTry([&] {
    QSMemRegisterPurgeProc(PDWordFinderPurgeProc, f, kPurgePriority);
    f->doc = doc;
    if (classTable) {
      std::memcpy(f->classes, classTable, sizeof f->classes);
    } else {
      LoadClasses(f);
    }
    if (glyphNames) {
      f->hostNames = glyphNames;
    } else {
      // Also held in ownHostNames, which is how Destroy knows to free it.
      f->ownHostNames = PDGlyphNamesLoad(QSResHostEncoding);
      f->hostNames = f->ownHostNames;
      f->flags |= PDFinderOwnsNames;
    }
    f->ligatures = ligatures ? ligatures : PDWordFinderDefaultLigatures();
    f->clientData = clientData;
    f->options = options;
    f->flags |= options;
    f->version = 2;
    // The version is 2 whatever was asked for; the request is kept apart because
    // PDDocGetWordFinder matches on it.
    f->requested = version == 0 ? 2 : version;
    f->stdNames = PDGlyphNamesLoad(QSResFullStdEncoding);
  });
  if (err) {
    Destroy(f);
    QSRaiseNoReturn(err);
  }
  return f;
}

// Does nothing for a finder that is held, or that is recorded as its document's own; the latter
// goes through PDWordFinderDestroyCached, which lacks that test.
extern "C" void QSCALL PDWordFinderDestroy(PDWordFinder f) {
  if (!f || f->useCount > 0 || (f->doc && PDDocGetWordFinderRecord(f->doc) == f)) return;
  Destroy(f);
}

void PDWordFinderDestroyCached(PDWordFinder f) {
  if (f && f->useCount == 0) Destroy(f);
}

extern "C" PDWordFinder QSCALL PDDocGetWordFinder(PDDoc doc, QSInt16 version) {
  if (!doc) return nullptr;
  auto *f = static_cast<PDWordFinder>(PDDocGetWordFinderRecord(doc));
  if (!f) return nullptr;
  // A finder created with version 0 or 2 is found by asking for either, but not for 1.
  return f->requested == (version == 0 ? 2 : version) ? f : nullptr;
}

extern "C" QSInt16 QSCALL PDWordFinderGetVersion(PDWordFinder f) { return f ? f->version : 2; }

// Word pointers and order arrays handed out earlier are dead after this. The use count is neither
// tested nor changed, and a currentPage of -1 marks the finder as empty.
extern "C" void QSCALL PDWordFinderFreeWordList(PDWordFinder f) {
  Checked(f);
  f->words.clear();
  f->contentOrder.clear();
  f->readingOrder.clear();
  f->columns.clear();
  f->type0Page = false;
  f->overstrikes = 0;
  f->currentPage = -1;
  f->flags &= ~PDFinderRoff;
}

// Holds one page at a time: the same page again shares the list, another page replaces it. Each
// successful call needs one release, even when the count is 0. On a page without words *first is
// left untouched, so callers should set it to null beforehand.
extern "C" void QSCALL PDWordFinderAcquireWordList(PDWordFinder f, QSInt32 pageNum, PDWord *first,
                                                   PDWord **readingOrder, PDWord **contentOrder, QSInt32 *count) {
  if (!f || !first || !count || pageNum < 0) QSRaiseNoReturn(QSErrBadParm);
  auto handOut = [&](bool fresh) {
    *count = (QSInt32)f->words.size();
    if (*count < 1) return;
    *first = &f->words.front()->word;
    // Reading order is given on the call that reads the page, but on reuse only when the option is
    // set. Otherwise the caller's pointer is left as it was.
    if (readingOrder && (fresh || (f->options & PDWordFinderKeepReadingOrder))) {
      if (f->readingOrder.size() != f->words.size()) PDWordFinderOrderWords(f);
      *readingOrder = f->readingOrder.data();
    }
    if (contentOrder && (f->options & PDWordFinderKeepContentOrder)) {
      // Filled on the first request and kept until the list is freed.
      if (f->contentOrder.empty())
        for (auto &w : f->words) f->contentOrder.push_back(&w->word);
      *contentOrder = f->contentOrder.data();
    }
  };
  if (pageNum == f->currentPage) {
    handOut(false);
    ++f->useCount;
    return;
  }
  PDWordFinderFreeWordList(f);
  if (pageNum >= PDDocGetNumPages(f->doc)) QSRaiseNoReturn(QSErrBadParm);
  // Must follow the freeing above, which clears this flag.
  if (CreatorIsRoff(f->doc)) f->flags |= PDFinderRoff;
  // Counted before the page is read, so PDWordFinderPurgeProc refuses to empty the list while it
  // is being built.
  ++f->useCount;
  f->currentPage = pageNum;
  PDPage page = nullptr;
  QSErrorCode err = QSTry([&] {
    page = PDDocAcquirePage(f->doc, pageNum);
    PDPageGetCropBox(page, &f->crop);
    ClearLine(f);
    // Glyph boxes learned while the text is read would grow from run to
    // run: learn them all first.
    if (PageLearnsGlyphBoxes(page)) PDPageScanContents(page, 0, 0, nullptr, nullptr);
    // Runs are fed to PDWordFinderRunProc one after another and build on the line state cleared
    // above; PDWordFinderEndPage must come after the last of them.
    PDPageScanText(page, PDWordFinderRunProc, f);
    if (PDPageGetFlags(page) & PDPageContentBad) QSRaiseNoReturn(PDErrWordsUnreadable);
    PDWordFinderEndPage(f);
    f->type0Page = PDPageHasType0Font(page) != 0;
    if (!f->words.empty()) PDWordFinderOrderWords(f);
  });
  if (page) PDPageRelease(page);
  if (err) {
    ClearLine(f);
    --f->useCount;
    // Sets currentPage back to -1, so the next call reads the page afresh instead of sharing a
    // half-built list.
    PDWordFinderFreeWordList(f);
    *count = 0;
    QSRaiseNoReturn(err);
  }
  handOut(true);
}

// The page number is ignored, since a finder holds only one list. The words stay after the last
// release, ready for reuse until they are purged or replaced.
extern "C" QSInt16 QSCALL PDWordFinderReleaseWordList(PDWordFinder f, QSInt32) {
  if (!f) return 0;
  if (f->useCount < 1) QSRaiseNoReturn(PDErrRefUnderflow);
  --f->useCount;
  return 0;
}

// The pointer belongs to the list and lasts only as long as the list does; an index out of range
// gives null.
extern "C" PDWord QSCALL PDWordFinderGetNthWord(PDWordFinder f, QSInt32 n) {
  if (!f || n < 0 || n >= (QSInt32)f->words.size()) return nullptr;
  return &f->words[(size_t)n]->word;
}

// Page -3 means every page in turn. The result is 1 even when the procedure stops the walk by
// returning 0.
extern "C" QSBool QSCALL PDWordFinderEnumWords(PDWordFinder f, QSInt32 pageNum, PDWordEnumProc proc, void *clientData) {
  if (!f || !proc) QSRaiseNoReturn(QSErrBadParm);
  const QSInt32 pages = PDDocGetNumPages(f->doc);
  if (pageNum != -3 && (pageNum < 0 || pageNum >= pages)) QSRaiseNoReturn(QSErrBadParm);
  const QSInt32 from = pageNum == -3 ? 0 : pageNum, to = pageNum == -3 ? pages - 1 : pageNum;
  for (QSInt32 p = from; p <= to; ++p) {
    PDWord first = nullptr;
    QSInt32 count = 0;
    PDWordFinderAcquireWordList(f, p, &first, nullptr, nullptr, &count);
    bool going = true;
    QSErrorCode err = QSTry([&] {
      for (QSInt32 i = 0; i < count && going; ++i) going = proc(f, &f->words[(size_t)i]->word, p, clientData) != 0;
    });
    // The hold is dropped before an error from the procedure is raised, so the use count stays
    // balanced.
    PDWordFinderReleaseWordList(f, p);
    QSRaiseIfError(err);
    if (!going) break;
  }
  return 1;
}

// Acts only on a list that is loaded and unheld. With page 5 loaded, kind 0 over 2 to 4 renumbers
// it to 8, and kind 1 over 2 to 3 renumbers it to 3. Kind 1 covering page 5 frees the list, as
// does any other kind except 4.
void PDWordFinderFollowPages(PDWordFinder f, QSInt32 kind, QSInt32 first, QSInt32 last) {
  if (!f || f->currentPage < 0 || f->useCount > 0 || kind == 4) return;
  const QSInt32 d = f->currentPage;
  const QSInt32 span = last - first + 1;
  if (kind == 0) {
    if (d >= first) f->currentPage = d + span;
  } else if (kind == 1) {
    if (first <= d && d <= last)
      PDWordFinderFreeWordList(f);
    else if (d > last)
      f->currentPage = d - span;
  } else if (first <= d && d <= last) {
    PDWordFinderFreeWordList(f);
  }
}

extern "C" void QSCALL PDWordFinderNotePageChange(PDDoc doc, QSInt16 kind, QSInt32 first, QSInt32 last,
                                                  QSErrorCode error, QSInt32) {
  // A change that failed moved no pages, so the list keeps its number.
  if (error || !doc) return;
  PDWordFinderFollowPages(static_cast<PDWordFinder>(PDDocGetWordFinderRecord(doc)), kind, first, last);
}

// Returns 1 only when a list was dropped. The finder itself survives and reads the page again on
// the next acquire.
extern "C" QSBool QSCALL PDWordFinderPurgeProc(QSInt32, void *clientData) {
  auto *f = static_cast<PDWordFinder>(clientData);
  if (!f || f->useCount != 0 || f->currentPage < 0) return 0;
  PDWordFinderFreeWordList(f);
  return 1;
}
