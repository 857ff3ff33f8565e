// The page record and helpers shared by the page sources.
#ifndef PAGE_PRIV_H
#define PAGE_PRIV_H

#include "pd_page.h"
#include "pd_page_records.h"

struct PDPageIntRect {
  QSInt16 left, bottom, right, top;
};

// A page number's flags remembered by the document (its page-flag memo).
struct PDPageFlagMemoEntry {
  QSInt32 page;
  QSUns32 flags;
};

struct PDPageRec {
  PDDoc doc;
  QSInt32 number;  // -1 while the record holds no page
  LymObj dict;
  PDPageContentState contentState;  // kept by the content layer
  void *items;
  QSUns16 useCount;
  QSUns16 accessCount;
  QSUns32 flags;
  PDPageIntRect marks;
  QSInt16 marksValid;
  PDPageIntRect media;
  PDPageIntRect crop;
  QSInt16 width, height;
  QSInt16 boxesPending;  // a box was still to come when last read
};

// Nearest integer, halves up.
QSInt32 PDFixedRound(QSFixed f);
// The record forgets its page dictionary (the page was deleted).
void PDPageClearDict(PDPage page);

// A copy of a direct value that a second holder may take; indirect
// objects and scalars come back as they are.
LymObj PDCopyDirect(LymDoc doc, LymObj obj, QSInt32 depth = 0);
// Puts every entry of `from` into `to`, direct composites copied.
void PDCopyEntries(LymObj from, LymObj to, QSInt32 depth = 0);

#endif
