// Opening documents by path or over an open file.
#include "model_priv.h"

#include "lin_hints_priv.h"
#include "lym_reader.h"
#include "qs_atom.h"
#include "qs_mem.h"
#include "qs_stream_kinds.h"
#include "security_priv.h"

namespace {

constexpr QSUns32 kOpenReserve = 120000;
// Purging aims a little above the reserve, so that stopping early leaves some room over the 120000
// needed.
constexpr QSInt32 kOpenPurgeFor = 120100;
constexpr QSUns32 kAfterReadReserve = 50000;

// Tries up to 11 purges and stops when one frees nothing or 120100 is reached. Ending at 120050 is
// still enough, since the last test asks only for the reserve.
void ReserveMemory() {
  if (QSMemAvailable() >= kOpenReserve) return;
  for (int i = 0; i < 11; ++i) {
    if (!QSMemPurge(kOpenPurgeFor)) break;
    if (QSMemAvailable() >= (QSUns32)kOpenPurgeFor) break;
  }
  if (QSMemAvailable() < kOpenReserve) QSRaiseNoReturn(PDErrLowMemory);
}

// The entry points fill in at most one of plain and ex; with both null, OpenOverFile puts in
// DefaultAuth.
struct AuthProcs {
  PDAuthProc plain;
  PDAuthProcEx ex;
  void *clientData;
};

// A document that already has the open right passes at once; otherwise the answer rests on what
// PDDocAuthorize grants.
QSBool QSCALL DefaultAuth(PDDoc doc) {
  if (doc->perms & PDPermOpen) return 1;
  return (PDDocAuthorize(doc, PDPermOpen, nullptr) & PDPermOpen) ? 1 : 0;
}

void OpenSecurity(PDDoc doc, const AuthProcs &auth) { PDDocOpenSecurity(doc, auth.plain, auth.ex, auth.clientData); }

// Version 1.2 sets no flag, 1.3 sets the new minor one and 1.1 the old one. Version 2.0 is marked
// as a new major version and also loses the rights to edit, annotate and save.
void SetVersionFlags(PDDoc doc) {
  QSInt16 major = 0, minor = 0;
  LymDocGetVersion(doc->lymDoc, &major, &minor);
  if (major > 1) {
    doc->flags |= PDDocNewMajorVersion;
    doc->perms &= ~(PDPerms)(PDPermEdit | PDPermEditNotes | PDPermSaveAs);
  } else if (major == 1 && minor > 2) {
    doc->flags |= PDDocNewMinorVersion;
  }
  if (major < 1 || (major == 1 && minor < 2)) doc->flags |= PDDocOldVersion;
}

// Never closes the file, on success or failure; that stays with whoever opened it. A document that
// was partly set up is released before the error is raised.
PDDoc OpenOverFile(QSFile file, AuthProcs auth, QSBool repair) {
  ReserveMemory();
  QSInt16 oldWait = QSFileSetWaitFlag(file, 1);
  PDDoc doc = nullptr;
  QSErrorCode err = QSTry([&] {
    QSUns32 fsFlags = QSFileGetFileFlags(file);
    // Remote and slow files get small pages and a 1024-byte buffer, so that each read fetches
    // less.
    bool small = (fsFlags & (QSFileFlagRemote | QSFileFlagSlow)) != 0;
    doc = PDDocNewRecord(small ? 1 : 0);
    doc->file = file;
    doc->readStream = QSFileStreamOpen(file, small ? 1024 : 4096);
    // A file that arrives in pieces is read from its first page's data
    // when it is linearized.
    QSInt32 firstXref = 0, firstEntryPos = 0;
    if (small && (fsFlags & QSFileFlagByteRanges)) {
      PDLinHintsRec *hints = nullptr;
      // On success the document owns the hints, and PDDocTearDown frees them. Otherwise the two
      // positions normally stay 0 for LymDocRead.
      if (PDDocReadLinearization(&hints, file, 1024, &firstXref, &firstEntryPos)) {
        doc->hints = hints;
        doc->flags |= PDDocFileLinearized;
      }
    }
    LymDocRead(doc->lymDoc, doc->readStream, nullptr, repair, firstXref, firstEntryPos, 0);
    doc->catalog = LymDocGetRoot(doc->lymDoc);
    if (LymObjGetType(doc->catalog) != LymTypeDict) QSRaiseNoReturn(PDErrBadCatalog);
    doc->pagesRoot = LymDictGetValue(doc->catalog, QSAtom_Pages);
    doc->outlinesRoot = LymDictGetValue(doc->catalog, QSAtom_Outlines);
    if (QSMemAvailable() < kAfterReadReserve) QSRaiseNoReturn(QSErrNoMemory);
    if (!auth.plain && !auth.ex) auth.plain = DefaultAuth;
    OpenSecurity(doc, auth);
    // Comes after security, so that the rights taken away for a new major version are removed from
    // whatever was granted there.
    SetVersionFlags(doc);
  });
  if (!err)
    err = QSTry([&] {
      // The hints can give the count without a walk through the page tree; a negative answer means
      // they cannot.
      QSInt32 pages = PDHintsGetNumPages(doc);
      if (pages < 0) pages = PDPageTreeCountPages(doc->pagesRoot);
      // A negative Count from the file is no page either.
      if (pages < 1) QSRaiseNoReturn(PDErrNoPages);
      if (pages > PDMaxPages) QSRaiseNoReturn(PDErrTooManyPages);
      doc->pageCount = pages;
    });
  // The caller's wait setting is put back after failure as well as success.
  QSTryIgnore([&] { QSFileSetWaitFlag(file, oldWait); });
  if (err) {
    if (doc) {
      // The caller's file stays open: teardown closes only files opened here.
      doc->refCount = 1;
      // The count was set to 1 so that this one release frees the document even if a callback took
      // more references.
      QSTryIgnore([&] { PDDocRelease(doc); });
    }
    if (err == LymErrDamaged || err == LymErrRebuildFailed) err = PDErrDamaged;
    if (err == LymErrXrefStream) err = PDErrXrefStream;
    QSRaiseNoReturn(err);
  }
  doc->file = file;
  // A repaired document differs from its file, so it is reported as needing a save.
  if (LymDocWasRepaired(doc->lymDoc)) LymDocSetDirty(doc->lymDoc, 1);
  return doc;
}

PDDoc OpenPath(QSPathName path, QSFileSys fileSys, const AuthProcs &auth, QSBool repair) {
  if (!path) QSRaiseNoReturn(PDErrNotOpen);
  if (!PDGetModelGlobals()) QSRaiseNoReturn(PDErrNotOpen);
  // A file that is already open gives the existing document with one more reference; auth and
  // repair are not used then.
  if (QSFileSysIsFileOpen(fileSys, path))
    if (PDDoc open = PDDocFindOpen(fileSys, path)) return PDDocAcquire(open);
  QSFile file = nullptr;
  if (QSErrorCode code = QSFileSysOpenFile(fileSys, path, QSFileModeRead, &file)) QSRaiseNoReturn(code);
  PDDoc doc = nullptr;
  QSErrorCode err = QSTry([&] { doc = OpenOverFile(file, auth, repair); });
  // OpenOverFile leaves the file open on failure, so it is closed here.
  if (err) {
    QSFileClose(file);
    QSRaiseNoReturn(err);
  }
  // Set only after success. Were it set earlier, teardown on failure would close the file and the
  // branch above would close it again.
  doc->fileOpenedHere = 1;
  return doc;
}

PDDoc OpenFile(QSFile file, const AuthProcs &auth, QSBool repair) {
  if (!file || !PDGetModelGlobals()) QSRaiseNoReturn(PDErrNotOpen);
  QSFileSys fs = QSFileGetFileSys(file);
  QSPathName path = QSFileGetPath(file);
  PDDoc open = nullptr;
  QSTryIgnoreButNoMemory([&] { open = PDDocFindOpen(fs, path); });
  // The path was made by QSFileGetPath for this comparison only and is released whether or not a
  // match was found.
  QSFileSysReleasePath(fs, path);
  if (open) return PDDocAcquire(open);
  return OpenOverFile(file, auth, repair);
}

}  // namespace

extern "C" PDDoc QSCALL PDDocOpen(QSPathName path, QSFileSys fileSys, PDAuthProc auth, QSBool repair) {
  return OpenPath(path, fileSys, AuthProcs{auth, nullptr, nullptr}, repair);
}

extern "C" PDDoc QSCALL PDDocOpenEx(QSPathName path, QSFileSys fileSys, PDAuthProcEx auth, void *clientData,
                                    QSBool repair) {
  return OpenPath(path, fileSys, AuthProcs{nullptr, auth, clientData}, repair);
}

// The caller keeps ownership of the file and must leave it open as long as the document reads from
// it.
extern "C" PDDoc QSCALL PDDocOpenFromFile(QSFile file, PDAuthProc auth, QSBool repair) {
  return OpenFile(file, AuthProcs{auth, nullptr, nullptr}, repair);
}

extern "C" PDDoc QSCALL PDDocOpenFromFileEx(QSFile file, PDAuthProcEx auth, void *clientData, QSBool repair) {
  return OpenFile(file, AuthProcs{nullptr, auth, clientData}, repair);
}
