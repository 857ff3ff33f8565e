// Page transitions of full-screen mode: the safe calls of transition
// handlers, their named options, the built-in handlers ("R", "Wipe",
// "Split", "Blinds", "Box", "Glitter", "Dissolve", "Random"), and the copy
// and step primitives every effect draws with.
#ifndef QV_TRANS_H
#define QV_TRANS_H

#include "lym_obj.h"
#include "qv_handlers.h"
#include "qv_types.h"

struct QVAppBuiltInProcs;

// A surface as the page view's port hands it to a transition: the port (or
// none) and its rectangle in content coordinates, then the platform device
// context and its rectangle. The rectangle of a surface is the port's when
// it has a port, else the context's.
typedef struct QVTransSurface {
  QVPort port;
  QVLongRect portRect;
  void *context;
  QVLongRect contextRect;
} QVTransSurface;

// The platform's bit-block copy between two device contexts, used when a
// surface has no port. Every entry may be none; a missing copy copies
// nothing.
typedef struct QVTransContextProcs {
  QSUns32 size;
  void (*GetWindowOrigin)(void *context, QSInt32 *x, QSInt32 *y);
  void (*SetWindowOrigin)(void *context, QSInt32 x, QSInt32 y);
  void (*CopyBits)(void *destination, QSInt32 x, QSInt32 y, QSInt32 width, QSInt32 height, void *source,
                   QSInt32 sourceX, QSInt32 sourceY);
  void (*Flush)(void);
} QVTransContextProcs;

typedef QSBool(QSCALL *QVTransOptionProc)(QVTransHandler handler, const char *optionName, void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

// Each takes a null handler or a missing procedure as nothing.
QSAtom QVTransHandlerGetType(QVTransHandler handler);  // [0], also on error
// Errors reach the caller.
void QVTransHandlerPerform(QVTransHandler handler, LymObj transition, QVTransSurface *source,
                           QVTransSurface *destination, QSFixed duration);
// The option's length; [0] past the last option and on error.
QSInt32 QVTransHandlerGetOptionName(QVTransHandler handler, QSInt32 index, char *buffer, QSInt32 size);
void QVTransHandlerInitTrans(QVTransHandler handler, LymObj transition);
void QVTransHandlerSetOption(QVTransHandler handler, const char *optionName, LymObj transition);

// Every option of every registered handler in registration order, until
// proc answers false.
void QVTransEnumOptionNames(QVTransOptionProc proc, void *clientData);
// A new transition in the document by the first handler offering the
// option; the null transition when none offers it or on error.
LymObj QVTransNewFromOptionName(LymDoc doc, const char *optionName, QSFixed duration);

// Registers the eight built-in handlers, "R" first.
void QVRegisterBuiltInTransHandlers(void);
// Makes QVRegisterBuiltInTransHandlers part of the record's tool
// registration (after what the record held) and gives full-screen mode its
// transition procedure.
void QVTransFillBuiltIns(struct QVAppBuiltInProcs *procs);

// Copies the rectangle of the source surface to the destination, moved by
// the offset between the two surfaces' rectangles.
void QVTransCopyRect(const QVTransSurface *source, const QVTransSurface *destination, const QVLongRect *rect);
// After step `step` (from 1) of `steps`: polls the tick count until it
// passes start plus that share of the duration (in ticks of 1/60 second).
void QVTransWaitUntil(QSUns32 start, QSInt32 step, QSInt32 steps, QSFixed duration);
// The platform's context copy (none: contexts are not copied).
void QVTransSetContextProcs(const QVTransContextProcs *procs);

#ifdef __cplusplus
}
#endif

#endif
