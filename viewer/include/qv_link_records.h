// The records the platform's action and link-properties dialogs show and
// change: an action request (one action being chosen or edited) and the
// properties of one link. The viewer makes and frees them; the dialogs
// call the viewer's routines for every choice.
#ifndef QV_LINK_RECORDS_H
#define QV_LINK_RECORDS_H

#include "lym_obj.h"
#include "qv_types.h"

// The kind word: an action of the action dialog, or a link's action.
enum { QVActionRequestKindAction = 3000, QVActionRequestKindLink = 1 };

typedef struct QVActionRequest {
  QSInt16 kind;
  QSInt16 editable;   // type changes are taken only while set
  QSInt16 made;       // the user picked a type or pressed the type's button
  QSInt16 changed;    // the user changed the action
  QSInt16 noHandler;  // the initial type has no registered handler
  LymObj currentAction;
  QSAtom currentType;
  LymObj initialAction;  // the null object when the action is not valid
  QSAtom initialType;    // -1 when the action is not valid
  QSInt16 notChoosable;  // a handler exists but is not offered in the lists
  QVDoc doc;
  struct QVActionRequest *next;
} QVActionRequest;

// One action of a properties record: a label (none for a link's action)
// and its request.
typedef struct QVActionEntry {
  const char *label;
  QVActionRequest *request;
} QVActionEntry;

// Border styles of the link dialog.
enum { QVLinkBorderSolid = 1, QVLinkBorderDashed = 2, QVLinkBorderOther = 3 };

typedef struct QVLinkProps {
  QVDoc doc;
  QVPageView pageView;
  QSInt32 pageNum;  // the view when the dialog opened
  QSFixed zoom;
  QSInt32 zoomType;
  QSInt16 originX, originY;
  QSInt16 actionCount;
  QVActionEntry *actions;
  QSInt16 newLink;  // just made by the Link tool
  LymObj annot;
  QSInt32 annotIndex;
  QSAtom linkType;  // "Rect" or "InvisibleRect"
  QVColor color;
  QSAtom highlight;  // N, I, O or P
  QSInt16 borderWidth;
  QSInt16 borderStyle;
  char title[32];
} QVLinkProps;

#endif
