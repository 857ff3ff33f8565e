// The prepared contents of a few pages, one entry per page, with each
// page's list of recognition suspects; the write-back of an edited page.
#ifndef GL_PAGECACHE_H
#define GL_PAGECACHE_H

#include "gl_host.h"

struct SuspectRec {
  PDEImage image;    // the word's scanned picture
  QSInt32 position;  // page-level index of the first character
  QSInt32 length;    // characters
  QSFixedRect box;   // the image's box and the suspect's runs
  PDEPath marker;    // the path inserted for the suspect
};

struct PageContentEntry {
  PDPage page;  // a reference of the entry's own
  QSInt32 lockCount;
  QSInt32 lastUse;
  QSInt16 stale;
  PDEContent content;  // null when preparation failed
  QSInt32 filterCount;
  QSAtom filters[2];
  QSInt32 suspectCount;
  QSInt32 suspectCapacity;
  SuspectRec *suspects;
};

// Plug-in init: registers the notification procedures; true.
bool PageContentStart();
// Plug-in unload: drops every entry and unregisters the procedures.
void PageContentStop();
PDEContent PageContentGet(PDPage page, bool lock);
QSInt32 PageContentUnlock(PDPage page);
bool PageContentWriteBack(PDPage page);
void PageContentDrop(QSInt32 index);

// The entries, for the tests and the suspect review.
QSInt32 PageContentCount();
const PageContentEntry *PageContentEntryAt(QSInt32 index);

// The suspects of the page's entry (count 0 when it has no content).
QSInt32 SuspectList(PDPage page, SuspectRec **list);
QSInt32 SuspectFind(PDPage page, PDEImage image, SuspectRec *copy);
bool SuspectRemove(PDPage page, QSInt32 index);
void SuspectsAdjust(PDPage page, QSInt32 position, QSInt32 delta, QSInt32 editedIndex);

// The answer "Yes all" to the hidden-information question, kept while the
// plug-in is loaded.
extern QSInt16 gGLYesAll;

#endif
