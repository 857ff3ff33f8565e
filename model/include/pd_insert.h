// Pages across documents: inserting a range of another document's pages
// (or the same document's), replacing pages with copies of others, and
// moving a page within a document.
#ifndef PD_INSERT_H
#define PD_INSERT_H

#include "pd_model.h"

typedef QSUns32 PDInsertFlags;
enum {
  PDInsFlagOutline = 0x0001,  // the source's outline comes along
  PDInsFlagThreads = 0x0002,  // the source's article threads come along
  PDInsFlagAll = 0x1000       // the whole source: all pages, outline, catalog entries, Info
};

// Most pages a document may have after an insertion.
#define PDMaxPagesAfterInsert 32000

#ifdef __cplusplus
extern "C" {
#endif

// Copies source pages first .. first + count - 1 (count -3: to the last
// page) behind page `after` of the destination (-1: in front, -2: after the
// last), in source order. A failure removes everything the call had added
// and changed, then raises; errors of the outline and thread steps are
// raised at the end, after the pages are in.
void QSCALL PDDocInsertPages(PDDoc destination, QSInt32 after, PDDoc source, QSInt32 first, QSInt32 count,
                             PDInsertFlags flags, PDProgressMonitor monitor, void *monitorData);
// Destination pages first .. first + count - 1 take the contents,
// resources and thumbnails of source pages sourceFirst ... (count -3: to the
// destination's last page). With mergeNotes, text notes whose text the
// destination page lacks are added. Pages replaced before a failure stay
// replaced.
void QSCALL PDDocReplacePages(PDDoc destination, QSInt32 first, PDDoc source, QSInt32 sourceFirst, QSInt32 count,
                              QSInt16 mergeNotes, PDProgressMonitor monitor, void *monitorData);
// Moves page `page` behind page `after` (-1: in front of the first page),
// keeping its inherited rotation and boxes.
void QSCALL PDDocMovePage(PDDoc doc, QSInt32 after, QSInt32 page);

#ifdef __cplusplus
}
#endif

#endif
