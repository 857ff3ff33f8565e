// Bookmarks: the outline tree under the catalog's Outlines, with the Count
// entries kept up to date on every change.
//
// Outlines come from files: every walk (up through Parent, along siblings,
// through a subtree) is iterative and ends with PDErrBadBookmark when it meets
// an item twice. Changes need the right to modify the document, except
// opening or closing an item, which is view state and leaves the document
// unchanged.
#ifndef PD_BOOKMARK_H
#define PD_BOOKMARK_H

#include "qs_error.h"
#include "lym_obj.h"
#include "pd_dest.h"
#include "pd_doc.h"

typedef LymObj PDBookmark;

#define PDMaxVisibleBookmarks 32000

#ifdef __cplusplus
extern "C" {
#endif

// The outline root, made (without marking the document as changed) when
// the document has none.
PDBookmark QSCALL PDDocGetBookmarkRoot(PDDoc doc);
// The item at position n of the visible outline; null without an outline.
PDBookmark PDDocGetVisibleBookmark(PDDoc doc, QSInt32 n);
void PDDocRequestOutlines(PDDoc doc);

// New items titled from host text.
PDBookmark QSCALL PDBookmarkAddNewSibling(PDBookmark bookmark, const char *title);
PDBookmark QSCALL PDBookmarkAddNewChild(PDBookmark bookmark, const char *title);
// Links a free item (no links of its own).
void QSCALL PDBookmarkAddPrev(PDBookmark bookmark, PDBookmark item);
void QSCALL PDBookmarkAddNext(PDBookmark bookmark, PDBookmark item);
void QSCALL PDBookmarkAddChild(PDBookmark parent, PDBookmark item);
// The subtree becomes the parent's last child, titled (bytes as they
// are); on failure every Count it changed is put back.
void QSCALL PDBookmarkAddSubtree(PDBookmark parent, PDBookmark subtree, const char *title);
void QSCALL PDBookmarkUnlink(PDBookmark bookmark);
// The item and its subtree, each with its notifications.
void QSCALL PDBookmarkDestroy(PDBookmark bookmark);

// Depth first, down to maxDepth levels (-1: all).
PDBookmark QSCALL PDBookmarkGetByTitle(PDBookmark bookmark, const char *title, QSInt32 length, QSInt32 maxDepth);
QSInt32 QSCALL PDBookmarkGetCount(PDBookmark bookmark);
QSInt16 QSCALL PDBookmarkIsValid(LymObj obj);
PDBookmark QSCALL PDBookmarkGetParent(PDBookmark bookmark);
PDBookmark QSCALL PDBookmarkGetFirstChild(PDBookmark bookmark);
PDBookmark QSCALL PDBookmarkGetLastChild(PDBookmark bookmark);
PDBookmark QSCALL PDBookmarkGetNext(PDBookmark bookmark);
PDBookmark QSCALL PDBookmarkGetPrev(PDBookmark bookmark);
// 0 for the root and top-level items.
QSInt32 QSCALL PDBookmarkGetDepth(PDBookmark bookmark);
// The title's bytes by the copy rule; 0 without a title or for size < 1.
QSInt32 QSCALL PDBookmarkGetTitle(PDBookmark bookmark, char *buffer, QSInt32 size);
void QSCALL PDBookmarkSetTitle(PDBookmark bookmark, const char *bytes, QSInt32 length);
QSInt16 QSCALL PDBookmarkHasChildren(PDBookmark bookmark);
QSInt16 QSCALL PDBookmarkIsOpen(PDBookmark bookmark);
void QSCALL PDBookmarkSetOpen(PDBookmark bookmark, QSBool open);
LymObj QSCALL PDBookmarkGetAction(PDBookmark bookmark);
// A name or array (Dest), a dictionary (A) or null (neither); anything
// else raises PDErrBadDest.
void QSCALL PDBookmarkSetAction(PDBookmark bookmark, LymObj value);
QSInt16 QSCALL PDBookmarkEqual(PDBookmark a, PDBookmark b);
PDBookmark QSCALL PDBookmarkFromLymObjOrNull(LymObj obj);
PDBookmark QSCALL PDBookmarkFromLymObj(LymObj obj);

// Moves n items through the visible outline (backwards for n < 0); null
// past either end.
PDBookmark PDBookmarkWalkVisible(PDBookmark bookmark, QSInt32 n);
PDBookmark PDBookmarkGetNextVisible(PDBookmark bookmark);
PDBookmark PDBookmarkGetPrevVisible(PDBookmark bookmark);

// The target of an outline item or link: Dest when present, else A.
LymObj PDGetDestOrAction(LymObj item);
void PDSetDestOrAction(LymObj item, LymObj value);

#ifdef __cplusplus
}
#endif

#endif
