// The document record and the model's internals shared by its sources.
#ifndef MODEL_PRIV_H
#define MODEL_PRIV_H

#include "lym_doc.h"
#include "pd_doc.h"
#include "services_priv.h"
#include "qs_error.h"

#define PDDocMaxErrors 3

struct PDDocErrorRec {
  QSErrorCode code;
  char *text;
};

struct PDDocRec {
  LymDoc lymDoc;
  QSFile file;
  QSStream readStream;
  QSBool fileOpenedHere;
  LymObj catalog;
  LymObj pagesRoot;
  LymObj outlinesRoot;
  QSInt32 serial;
  QSInt32 refCount;
  QSInt32 pageCount;  // -1 unknown
  QSArray pages;
  QSArray thumbs;
  void *fontTable;
  void *hints;
  uint8_t thumbMarks;
  QSArray pageFlagMemo;
  QSUns32 contentErrorMarks;  // content errors already recorded once
  QSInt32 errorCount;
  PDDocErrorRec errors[PDDocMaxErrors];
  PDDocFlags flags;
  void *openHandler;
  void *securityData;
  PDPerms perms;
  void *newHandler;
  void *newSecurityData;
  void *wordFinder;
  void *linSaveContext;
  // The model created the file for this document (a temporary file), so
  // closing may remove it.
  QSBool fileIsOurs;
  // What page lookups learned of the page tree; dropped when the tree
  // changes.
  void *treeLookups;
};

// A new record with reference count 1, put in the open-document list.
PDDoc PDDocNewRecord(QSBool smallPages);
// A new serial number, as for a document read anew.
void PDDocNewSerial(PDDoc doc);
// Reads the document again from its file after a linearized save, with the
// offsets of that save's tables; every cache of objects is made anew.
// Raises the reader's errors.
void PDDocReloadFromFile(PDDoc doc, QSInt32 newestXref, QSInt32 firstEntryPos);
// Teardown of a record, open or half-made.
void PDDocTearDown(PDDoc doc);
// The open document reading `path` on `fileSys`, or null.
PDDoc PDDocFindOpen(QSFileSys fileSys, QSPathName path);
// Marks the document's file as one the model made for it: only such a file
// is removed when the document closes with PDDocDeleteOnClose.
void PDDocSetFileIsTemporary(PDDoc doc, QSBool ours);
// Frees the document's thumbnail records.
void PDDocFreeThumbs(PDDoc doc);
// Forgets what page lookups learned of the document's page tree: called
// whenever the tree may have changed.
void PDPageTreeForget(PDDoc doc);
// Frees that memory with the document.
void PDPageTreeFreeLookups(PDDoc doc);

#endif
