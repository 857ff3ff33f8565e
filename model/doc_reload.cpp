// A document read again over the file a linearized save wrote: the object
// numbers changed, so every cache that holds objects is made anew.
#include "lin_hints_priv.h"
#include "lym_reader.h"
#include "model_priv.h"
#include "page_priv.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_services.h"
#include "qs_atom.h"

void PDDocReloadFromFile(PDDoc doc, QSInt32 newestXref, QSInt32 firstEntryPos) {
  QSTryIgnore([&] { PDContent().docFlushDecodedStreams(doc, 1); });
  // The new file is not the one the hints described.
  PDLinHintsFree(static_cast<PDLinHintsRec *>(doc->hints));
  doc->hints = nullptr;
  bool alone = doc->refCount <= 1;
  if (alone) {
    QSTryIgnore([&] { PDContent().docReleaseAllPages(doc); });
    PDDocFreePageRecords(doc);
  } else {
    for (QSInt32 i = 0; i < (QSInt32)QSArrayCount(doc->pages); ++i)
      PDContent().pageReleaseContent(QSArrayElem(doc->pages, PDPage, i));
  }
  if (doc->thumbs) PDDocFreeThumbs(doc);
  if (doc->pageFlagMemo) QSArrayReset(doc->pageFlagMemo);
  if (doc->fontTable) QSTryIgnore([&] { PDContent().docFontTableDestroy(doc->fontTable); });
  doc->fontTable = nullptr;
  if (doc->wordFinder) QSTryIgnore([&] { PDContent().wordFinderDestroy(doc->wordFinder); });
  doc->wordFinder = nullptr;
  PDDocClearErrors(doc);
  PDPageTreeForget(doc);
  LymDocReread(doc->lymDoc, newestXref, firstEntryPos);
  doc->catalog = LymDocGetRoot(doc->lymDoc);
  if (LymObjGetType(doc->catalog) != LymTypeDict) QSRaiseNoReturn(PDErrBadCatalog);
  doc->pagesRoot = LymDictGetValue(doc->catalog, QSAtom_Pages);
  doc->outlinesRoot = LymDictGetValue(doc->catalog, QSAtom_Outlines);
  // Pages still held by others find their dictionaries under the new numbers.
  if (!alone) {
    for (QSInt32 i = 0; i < (QSInt32)QSArrayCount(doc->pages); ++i) {
      PDPage p = QSArrayElem(doc->pages, PDPage, i);
      if (p->number >= 0) p->dict = PDPageTreeGetPageObj(doc->pagesRoot, p->number);
    }
  }
  doc->fontTable = PDContent().docFontTableCreate(doc);
  doc->wordFinder = PDContent().wordFinderCreate(doc, 0, 0, 0, 0, 14, 0);
  PDDocNewSerial(doc);
}
