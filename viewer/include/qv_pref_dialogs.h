/* The records the preference commands hand to the platform's preference
   dialogs (dialog slots 4 to 6): the current preferences go in, and on an
   accepted dialog (0) they are written back; on 1 nothing changes. */
#ifndef QV_PREF_DIALOGS_H
#define QV_PREF_DIALOGS_H

#include "qv_types.h"

/* Slot 4; preference numbers in the comments. */
typedef struct QVGeneralPrefsRequest {
  QSInt16 downloadEntireFile; /* 64 */
  QSInt16 useDIC;             /* 13 */
  QSFixed defaultZoomScale;   /* 7 */
  QSInt32 defaultZoomType;    /* 8 */
  QSFixed maxThreadZoom;      /* 21 */
  QSInt16 showLargeImages;    /* 9 */
  QSInt16 usePageCache;       /* 22 */
  QSInt32 greekText;          /* 10 */
  QSInt32 greekThreshold;     /* 11 */
  QSInt16 antialiasText;      /* 48 */
  QSInt32 antialiasThreshold; /* 49, carried through */
  QSInt32 fontChoice;         /* 12: 0 to 2 */
  QSInt16 pageUnits;          /* 39: 0 points, 1 inches, 2 millimetres */
  QSInt16 showAboutDialog;    /* 2 */
  QSInt16 pref1;              /* 1 */
  QSInt16 skipDeleteWarnings; /* 14 */
  char pageLayout[256];       /* 52 as the text of string 192, 193 or 194 */
  QSInt16 openInPlace;        /* 61 */
} QVGeneralPrefsRequest;

/* Slot 5. */
typedef struct QVNotePrefsRequest {
  char label[32];     /* 20 */
  QVColor color;      /* 19 */
  char fontName[256]; /* 40 */
  QSInt32 pointSize;  /* 41 */
} QVNotePrefsRequest;

/* Slot 6. */
typedef struct QVFullScreenPrefsRequest {
  QSInt16 useTimer;       /* 47 */
  QSInt32 timerSeconds;   /* 29 */
  QSInt16 advanceOnClick; /* 58 */
  QSInt16 wrap;           /* 30 */
  QSInt16 escapeEnds;     /* 59 */
  QVColor background;     /* 23 */
  char transition[256];   /* 57 */
  QSInt16 cursor;         /* 60: 0 to 2 */
} QVFullScreenPrefsRequest;

#endif
