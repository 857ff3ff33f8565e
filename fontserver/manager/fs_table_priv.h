// The manager's table of fonts: records kept by value in seven name
// buckets, found again by ID through 23 hash chains. IDs come from one
// counter that lives for the whole run, so an ID is never reused.
#ifndef FS_TABLE_PRIV_H
#define FS_TABLE_PRIV_H
#include "fs_server.h"

struct FSServerNode {
  const FSServerProcs *server;  // a registry record, at a fixed address
  FSServerFont serverFont;
  FSServerNode *next;
};

struct FSFontRecord {
  FSFontID id;  // -1: free slot
  char name[FSFontNameMax + 1];
  void *clientData;
  FSServerNode *nodes;  // owned
};

// Whether the manager can hold this name (not null, shorter than 64).
bool FSFontNameFits(const char *name);

void FSFontTableCreate();   // may raise out of memory
void FSFontTableDestroy();  // undefines every font
bool FSFontTableExists();
// Record pointers are valid only until the next insertion.
FSFontRecord *FSFontTableFindByName(const char *name);
FSFontRecord *FSFontTableFindByID(FSFontID id);
// The ID field of the record is ignored; -1 when the table cannot grow.
FSFontID FSFontTableInsert(const FSFontRecord &record);
void FSFontTableRemove(FSFontID id);
// 1 when the procedure stopped the walk, 0 when it ran to the end.
QSInt32 FSFontTableEnum(const char *pattern, FSFontEnumProc proc, void *client);
bool FSFontNameMatches(const char *name, const char *pattern);

// For tests: the bucket and chain a name and an ID go to.
int FSFontBucketOf(const char *name);
int FSFontIDHash(FSFontID id);
#endif
