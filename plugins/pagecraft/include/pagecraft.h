// pagecraft32's entry, its handshake and phases, and the three tables it
// serves to other plug-ins: "PageCraftRead" (version 6), "PageCraftWrite"
// (versions 6 and 7) and "PDSysFont" (versions up to 6). The slots are
// listed once in pc_read_slots.def, pc_write_slots.def and
// pc_sysfont_slots.def; a client calls slot <procedure>SEL of the table.
#ifndef PAGECRAFT_H
#define PAGECRAFT_H

#include "qs_plugin.h"

#define PageCraftReadTableName "PageCraftRead"
#define PageCraftWriteTableName "PageCraftWrite"
#define PDSysFontTableName "PDSysFont"
#define PageCraftReadTableVersion 6u
#define PageCraftWriteTableVersion 7u  // 6 gives the same table
#define PDSysFontTableVersion 6u       // and every version below

#define PC_SLOT(number, procedure) procedure##SEL = number,
#define PC_SLOT_LATER(number, procedure) procedure##SEL = number,
enum PageCraftReadSelector {
#include "pc_read_slots.def"
};
enum PageCraftWriteSelector {
#include "pc_write_slots.def"
};
enum PDSysFontSelector {
#include "pc_sysfont_slots.def"
};
#undef PC_SLOT
#undef PC_SLOT_LATER

#define PC_SLOT(number, procedure) +1
#define PC_SLOT_LATER(number, procedure) +1
enum {
  PageCraftReadSlotCount = 0
#include "pc_read_slots.def"
  ,
  PageCraftWriteSlotCount = 0
#include "pc_write_slots.def"
  ,
  PDSysFontSlotCount = 0
#include "pc_sysfont_slots.def"
};
#undef PC_SLOT
#undef PC_SLOT_LATER

// The names of pc_atoms.def as atoms: QSAtomNull until the first init and
// again after the last unload.
#define PC_ATOM(id, text) PCAtom##id,
enum PCAtomIndex {
#include "pc_atoms.def"
  PCAtomCount
};
#undef PC_ATOM
extern QSAtom gPCAtoms[PCAtomCount];

#ifdef __cplusplus
extern "C" {
#endif

// The plug-in's entry (the library exports it as PlugInMain): stores the
// main window and module, answers min(host version, 0x20000) and the
// handshake procedure.
QSBool QSPLUGINCALL PageCraftPlugInMain(QSUns32 hostVersion, QSUns32 *version, QSExtHandshakeProc *handshakeProc,
                                        QSPlugInAppData *appData);
QSBool QSCALL PageCraftHandshake(QSUns32 version, QSExtHandshakeRec *record);
QSBool QSCALL PageCraftStage2(QSUns32 version, QSExtHandshakeDataRec *data);
QSBool QSCALL PageCraftExport(void);
QSBool QSCALL PageCraftImport(void);
QSBool QSCALL PageCraftInit(void);
QSBool QSCALL PageCraftUnload(void);

// What PlugInMain and the handshake were handed.
extern void *gPCMainWindow;
extern void *gPCModule;
extern QSExtension gPCSelf;

// Init calls not yet matched by unload calls.
QSInt32 PageCraftInitCount(void);

// The start-up and shut-down work that belongs to the system font list,
// the per-document resource cache and the content parser: each registers
// its procedure once; none does nothing.
typedef struct PCLifeHooks {
  void (*buildSysFontList)(void);         // every init, after the shared work
  void (*freeSysFontList)(void);          // every unload, after the shared work
  void (*dropDocResources)(void *qvDoc);  // a viewer document is about to close
  void (*freeResourceCache)(void);        // the last unload
  void (*destroyParserOperators)(void);   // the last unload
} PCLifeHooks;
// Kept, not copied; none removes them.
void PCSetLifeHooks(const PCLifeHooks *hooks);

#ifdef __cplusplus
}
#endif

#endif
