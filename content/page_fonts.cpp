// The fonts of a page, and the boxes of the text shown in one font.
#include <cstring>

#include "content_priv.h"
#include "page_content_priv.h"
#include "pd_doc_fonts.h"
#include "pd_page_content.h"
#include "pd_page_records.h"
#include "pd_ps_resources.h"
#include "qs_atom.h"
#include "qs_error.h"

namespace {

// Two services share this code: listing the distinct fonts of a page, and finding where one font
// is used in its text. PDPageEnumFonts collects the page's Font resources, lets GatherFont build a
// table keyed by font object, and then has ReportFont hand each entry to the caller.
// PDContentGetFontRunBoxes instead scans the content with PDFontRunBoxFilter, which counts
// matching text elements in a shared PDFontRunSearch and copies out their boxes if asked.
struct FontGathering {
  QSHashTable byObject;  // font object -> PDFont
  PDDocFontTable table;
  const PDContentPSProcs *ps;
  const PDContentFontProcs *fonts;
};

bool IsType3(LymObj font) {
  if (LymObjGetType(font) != LymTypeDict) return false;
  const LymObj subtype = LymDictGetValue(font, QSAtom_Subtype);
  return LymObjGetType(subtype) == LymTypeName && LymNameGetAtom(subtype) == QSAtom_Type3;
}

void QSCALL GatherFont(PSResource resource, void *clientData) {
  auto *g = static_cast<FontGathering *>(clientData);
  const LymObj obj = g->ps->resourceGetObject(resource);
  // A font object met twice keeps its first entry. Type 3 fonts are left out here, so they never
  // reach the caller.
  if (QSHashTableFind(g->byObject, &obj) || IsType3(obj)) return;
  PDFont font = g->fonts->fontFromIndex(g->table, g->fonts->findFont(g->table, obj, "Helvetica"));
  QSHashTableAdd(g->byObject, &obj, &font);
}

struct Reporting {
  PDFontEnumProc proc;
  void *clientData;
};

QSInt32 ReportFont(void *clientData, const void *, void *value) {
  auto *r = static_cast<Reporting *>(clientData);
  PDFont font;
  std::memcpy(&font, value, sizeof font);
  return r->proc(font, "", r->clientData) ? 1 : 0;
}

}  // namespace

extern "C" void PDPageEnumFonts(PDPage page, PDFontEnumProc proc, void *clientData) {
  PDPageCheckValid(page);
  FontGathering g{nullptr, static_cast<PDDocFontTable>(PDDocGetFontTable(PDPageGetDoc(page))), PDGetContentPSProcs(),
                  PDGetContentFontProcs()};
  PSResourceCollector collector = nullptr;
  // The caller's proc runs inside the frame too, so that its raise frees
  // the table and the collector as well.
  const QSErrorCode err = QSTry([&] {
    g.byObject = QSHashTableNew(37, sizeof(LymObj), sizeof(PDFont), LymObjHashProc, LymObjEqualProc);
    collector = g.ps->collectorNew(page);
    g.ps->collectorAddPage(collector, page);
    g.ps->collectorEnum(collector, QSAtom_Font, GatherFont, &g);
    // The gathering has already run, so even a null proc gets the page's fonts looked up in the
    // document's font table.
    if (!proc) return;
    Reporting r{proc, clientData};
    QSHashTableEnum(g.byObject, ReportFont, &r);
  });
  // Both handles start as null, so after a raise only what was really made is freed before the
  // error goes on.
  if (collector) g.ps->collectorFree(collector);
  if (g.byObject) QSHashTableDestroy(g.byObject);
  QSRaiseIfError(err);
}

QSBool QSCALL PDFontRunBoxFilter(PDContentMachine m, QSInt32 key, QSInt32 offset, QSInt32, void *clientData) {
  auto *s = static_cast<PDFontRunSearch *>(clientData);
  if (key != PDElementText && key != PDElementTextArray) return 1;
  if (!m->gstate || m->gstate->font != s->font) return 1;
  // With null boxes the scan only counts. A caller can size its array that way, since no capacity
  // is passed in.
  if (s->boxes) {
    QSFixedRect box{};
    const void *item = offset >= 0 && offset <= 0xFFFF
                           ? PDContentMachineItemAt(m, (QSUns16)offset, (QSUns16)sizeof(QSDevRect))
                           : nullptr;
    if (item) {
      QSDevRect dev;
      std::memcpy(&dev, item, sizeof dev);
      QSDevRectToFixedRect(&dev, &box);
    }
    // An unreadable item still stores an all-zero box, which keeps the array in step with the
    // count.
    s->boxes[s->count] = box;
  }
  ++s->count;
  return 1;
}

extern "C" QSInt32 PDContentGetFontRunBoxes(PDContent content, PDFont font, QSFixedRect *boxes) {
  if (!content || !font) QSRaiseNoReturn(QSErrBadParm);
  if (content->empty) return 0;
  PDFontRunSearch search{PDGetContentFontProcs()->fontGetIndex(font), 0, boxes};
  PDContentScanElements(content, PDFontRunBoxFilter, &search);
  return search.count;
}
