// The page-copy context: what one insertion or replacement of pages keeps
// while it copies object graphs into the destination, and the filter that
// reuses the destination's fonts, descriptors and encodings, defers
// references to pages and drops stray beads.
#ifndef PAGE_COPY_PRIV_H
#define PAGE_COPY_PRIV_H

#include <string>
#include <unordered_map>
#include <vector>

#include "pd_font.h"
#include "qs_fixed.h"
#include "pd_model.h"
#include "pd_objcopy.h"

// An encoding dictionary's comparable form: its base encoding (-1 none) and
// its Differences as text (" 32 space exclam"; empty when it has none).
struct PDEncodingSignature {
  QSInt32 base = -1;
  bool hasText = false;
  std::string text;
  LymObj encoding{};
};

struct PDCopyContextRec {
  PDDoc destination = nullptr;
  LymObj outlineCopy{};                        // null when none
  LymObj createdThreads{};                     // null when none
  QSInt32 rangeEnd = -1;                       // the last destination page inserted so far
  std::unordered_map<QSUns32, LymObj> copies;  // source object id -> copy
  struct Pending {
    LymObj parent;  // the source parent
    QSAtom key;
    QSInt32 index;
    LymObj oldTarget, newTarget, newParent;  // the last two null until known
  };
  std::vector<Pending> pending;
  std::unordered_map<std::string, QSInt16> names;  // destination font names
  std::vector<std::pair<QSInt16, LymObj>> descriptors, fonts;
  std::vector<PDEncodingSignature> encodings;
  bool destinationWasEmpty = false;
  // Entries of objects that existed before, as they were: put back, last
  // first, when the operation fails. old null: the key was absent.
  struct Change {
    LymObj dict;
    QSAtom key;
    LymObj old;
  };
  std::vector<Change> changes;
};
typedef PDCopyContextRec *PDCopyContext;

// Raises after freeing what it made.
PDCopyContext PDCopyContextNew(PDDoc destination);
void PDCopyContextFree(PDCopyContext context);

// Puts the value into a dictionary that existed before the operation,
// remembering what the key held; null removes the key.
void PDCopyPut(PDCopyContext context, LymObj dict, QSAtom key, LymObj value);
// Remembers what the key holds before another layer changes it.
void PDCopyRemember(PDCopyContext context, LymObj dict, QSAtom key);
// Puts back every remembered entry, last first.
void PDCopyUndoChanges(PDCopyContext context);

// The procedures handed to LymObjCopy, with the context as client data.
extern const LymObjCopyProcsRec PDCopyProcs;
// Copies under the page-copy filter.
LymObj PDCopyObj(PDCopyContext context, LymObj source);

// Records one destination font (called for each font the destination's
// pages use); always true.
QSBool QSCALL PDCopyCollectFont(PDFont font, const char *text, void *context);
// Resets a Type0 font's metrics so that its widths are read again.
QSBool QSCALL PDCopyResetType0Metrics(PDFont font, const char *text, void *context);
// Deferred page references: their copies found, then stored in the copied
// parents.
void PDCopyResolvePending(PDCopyContext context);
void PDCopyStorePending(PDCopyContext context);

// False when the object is no usable encoding dictionary.
bool PDEncodingGetSignature(LymObj encoding, PDEncodingSignature *out);
bool PDEncodingSignatureEqual(const PDEncodingSignature &a, const PDEncodingSignature &b);

// A page's rotation and boxes as read (with inheritance) at its old place.
struct PDNotedBoxes {
  QSInt32 rotate = 0;
  bool hasMedia = false;
  QSFixedRect media{}, crop{};
};
PDNotedBoxes PDCopyNoteBoxes(LymObj page);
// Writes the noted values into the page where its new place gives others.
void PDCopyFixPageBoxes(LymObj page, const PDNotedBoxes &noted);

// On only while the threads of one insertion are copied.
void PDCopySetCopyingThreads(bool on);

#endif
