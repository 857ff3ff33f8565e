// The parsed content record shared by the page content sources.
#ifndef PAGE_CONTENT_PRIV_H
#define PAGE_CONTENT_PRIV_H

#include "pd_page_content.h"

struct PDContentRec {
  PDContentMachine machine;
  PDDoc doc;
  QSInt32 clientValue;
  QSDevRect crop;
  QSDevRect media;
  QSDevRect drawn;  // empty until a complete run
  QSInt16 useCount;
  QSInt16 empty;    // no contents, or unreadable: drawing erases the crop
};

#endif
