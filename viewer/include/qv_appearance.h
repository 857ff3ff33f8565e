// The appearance server: draws the small widgets of the viewer's own views
// (the close box and resize box of note pop-ups) from a table of elements
// keyed by name atom. The server is a replaceable record; the built-in one
// is "DefaultAppearanceServer".
#ifndef QV_APPEARANCE_H
#define QV_APPEARANCE_H

#include "qv_types.h"

// Built-in element atoms.
enum { QVAppearCloseBox = 621, QVAppearAnnotResizeBox = 622 };

typedef struct QVAppearanceElement QVAppearanceElement;
struct QVAppearanceElement {
  QSInt32 atom;  // 16-bit, held in a word
  void(QSCALL *GetRect)(const QVAppearanceElement *element, QVPort port, QVLongRect *rect);
  void(QSCALL *Draw)(const QVAppearanceElement *element, QVPort port, QSInt32 extra);
};

// The element table: blocks of four entries, newest block first.
typedef struct QVAppearanceEntry {
  QSInt32 zero;
  QSInt32 atom;
  QVAppearanceElement element;  // a copy
} QVAppearanceEntry;
typedef struct QVAppearanceBlock QVAppearanceBlock;
struct QVAppearanceBlock {
  QSInt32 capacity;  // 4
  QSInt32 count;
  QVAppearanceBlock *next;
  QVAppearanceEntry entries[4];
};

typedef struct QVAppearanceServer QVAppearanceServer;
struct QVAppearanceServer {
  const char *name;
  QVAppearanceBlock *table;  // none until Init
  QSBool(QSCALL *Init)(QVAppearanceServer *server);
  void(QSCALL *Term)(QVAppearanceServer *server);
  void(QSCALL *RegisterElements)(QVAppearanceServer *server);
  void(QSCALL *UnregisterElements)(QVAppearanceServer *server);
  // The element is copied; one of the same atom is replaced.
  void(QSCALL *AddElement)(QVAppearanceServer *server, const QVAppearanceElement *element);
  void(QSCALL *RemoveElement)(QVAppearanceServer *server, QSInt32 atom);
  QSBool(QSCALL *GetElementRect)(QVAppearanceServer *server, QSInt16 atom, QVPort port, QVLongRect *rect);
  QSBool(QSCALL *DrawElement)(QVAppearanceServer *server, QSInt16 atom, QVPort port, QSInt32 extra);
};

#ifdef __cplusplus
extern "C" {
#endif

// The built-in server, current until another is set.
QVAppearanceServer *QVAppearanceGetDefaultServer(void);
QVAppearanceServer *QVAppearanceGetServer(void);
// Set before QVAppearanceInit; none leaves no server.
void QVAppearanceSetServer(QVAppearanceServer *server);
void QVAppearanceInit(void);
void QVAppearanceTerm(void);
void QVAppearanceGetElementRect(QSInt16 atom, QVPort port, QVLongRect *rect);
void QVAppearanceDrawElement(QSInt16 atom, QVPort port, QSInt32 extra);

#ifdef __cplusplus
}
#endif

#endif
