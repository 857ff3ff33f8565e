// Document creation and save: the chain of replaceable save slots, the
// notifications, ModDate and the file identifier, the full save to a path
// and the incremental save appended to the document's file.
#include "pd_save.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "model_priv.h"
#include "lym_lin.h"
#include "pd_catalog.h"
#include "pd_security.h"
#include "qs_atom.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_md5.h"
#include "qs_notify.h"
#include "qs_record.h"
#include "qs_stream_kinds.h"
#include "qs_time.h"

namespace {

HFT gModelTable = nullptr;

// A filled slot of the model's table; an empty slot counts as none.
bool SlotFilled(QSInt32 selector) {
  return gModelTable && HFTEntryIsValid(gModelTable, selector) &&
         gModelTable[selector] != reinterpret_cast<HFTEntry>(&HFTEmptySlotProc);
}

// File size stood in for a document without file.
constexpr long kNoFileSize = 6091957;

struct PathHolder {
  QSFileSys fs;
  QSPathName p;
  PathHolder(QSFileSys f, QSPathName path) : fs(f), p(path) {}
  ~PathHolder() {
    if (p) QSFileSysReleasePath(fs, p);
  }
  PathHolder(const PathHolder &) = delete;
  PathHolder &operator=(const PathHolder &) = delete;
};

void SetModDate(PDDoc doc) {
  QSBool dirty = LymDocIsDirty(doc->lymDoc);
  // Without permission to edit the date stays as it was.
  QSTryIgnoreButNoMemory([&] {
    PDDocCheckPermission(doc, PDPermEdit);
    LymObj info = LymDocGetInfo(doc->lymDoc);
    if (LymObjGetType(info) != LymTypeDict) {
      info = LymDictNew(doc->lymDoc, 1, 4);
      LymDocSetInfo(doc->lymDoc, info);
    }
    QSTimeRec t;
    QSGetLocalTimeRec(&t);
    char text[40];
    std::snprintf(text, sizeof text, "%s%04d%02d%02d%02d%02d%02d", "D:", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    LymDictPutValue(info, QSAtom_ModDate, LymStringNew(doc->lymDoc, 0, text, (QSInt32)std::strlen(text)));
  });
  LymDocSetDirty(doc->lymDoc, dirty);
}

struct InfoDigest {
  QSMD5Context *md5;
};

QSBool QSCALL AddInfoString(LymObj, LymObj value, void *cd) {
  if (LymObjGetType(value) == LymTypeString) {
    QSInt32 n = 0;
    const unsigned char *b = LymStringGetBytes(value, &n);
    QSMD5Update(static_cast<InfoDigest *>(cd)->md5, b, (QSUns32)n);
  }
  return 1;
}

void MakeFileID(PDDoc doc, bool full, QSPathName recordPath, QSFileSys fs, QSUns32 now) {
  QSMD5Context md5;
  QSMD5Init(&md5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld", (long)now);
  QSMD5Update(&md5, text, (QSUns32)std::strlen(text));
  QSPathName docPath = doc->file ? QSFileGetPath(doc->file) : nullptr;
  QSFileSys docFs = doc->file ? QSFileGetFileSys(doc->file) : fs;
  PathHolder holdDoc(docFs, docPath);
  // An update names the document's file; any other save the record's path,
  // and none when the record gives none (even when the file is saved over).
  QSPathName path = doc->file && !full ? docPath : recordPath;
  QSFileSys pathFs = doc->file && !full ? docFs : fs;
  if (path) {
    char *di = nullptr;
    QSTryIgnoreButNoMemory([&] { di = QSFileSysDIPathFromPath(pathFs, path, nullptr); });
    if (di) {
      QSMD5Update(&md5, di, (QSUns32)std::strlen(di));
      QSFileSysReleasePath(pathFs, (QSPathName)di);
    }
  }
  long size = kNoFileSize;
  if (doc->file) size = (long)QSFileGetEOF(doc->file);
  std::snprintf(text, sizeof text, "%ld", size);
  QSMD5Update(&md5, text, (QSUns32)std::strlen(text));
  LymObj info = LymDocGetInfo(doc->lymDoc);
  if (LymObjGetType(info) == LymTypeDict) {
    InfoDigest d{&md5};
    LymObjEnum(info, &AddInfoString, &d);
  }
  unsigned char digest[QS_MD5_DIGEST_SIZE];
  QSMD5Final(digest, &md5);
  const unsigned char *id1 = nullptr, *id2 = nullptr;
  QSInt32 l1 = 0, l2 = 0;
  bool had = LymDocGetID(doc->lymDoc, &id1, &id2, &l1, &l2) && id1 && l1 > 0;
  // An encrypted save keeps the permanent part whole: the document key is
  // made from all of its bytes.
  std::string permanent;
  if (!had || (full && !doc->newHandler))
    permanent.assign((const char *)digest, sizeof digest);
  else
    permanent.assign((const char *)id1, (size_t)l1);
  LymDocSetID(doc->lymDoc, permanent.data(), digest, (QSInt32)permanent.size(), QS_MD5_DIGEST_SIZE);
}

QSErrorCode MapWriteError(PDDoc doc, QSErrorCode err) {
  if (err == LymErrBindFailed) return PDErrAdoptFailed;
  if (err == LymErrSaveCancelled) return PDErrSaveCancelled;
  if (err == QSErrShortWrite) {
    QSFile scratch = LymDocGetScratchFile(doc->lymDoc);
    if (scratch) {
      QSInt32 free = -1;
      QSTryIgnore([&] {
        QSPathName p = QSFileGetPath(scratch);
        PathHolder h(QSFileGetFileSys(scratch), p);
        free = QSFileSysGetFreeSpace(QSFileGetFileSys(scratch), p);
      });
      if (free >= 0 && free < 5000) return PDErrDiskFull;
    }
  }
  return err;
}

struct WriteArgs {
  PDSaveFlags flags;
  PDProgressMonitor monitor;
  void *monitorData;
  LymCancelProc cancel;
  void *cancelData;
  LymLinRecord lin;  // the order of a linearized save, else null
};

void WriteFullFile(PDDoc doc, QSFile file, const WriteArgs &a) {
  LymSaveFlags wf = LymSaveFull;
  if (doc->newHandler) wf |= LymSaveRawStrings;
  if (!(a.flags & PDSaveCopy)) wf |= LymSaveBindToFile;
  if (a.flags & PDSaveCollectGarbage) wf |= LymSaveCollectGarbage;
  // The encryption of the next save: its dictionary and the writer's key.
  unsigned char *key = nullptr;
  QSInt32 keyLength = 0;
  PDDocPrepareSaveSecurity(doc, &key, &keyLength);
  QSErrorCode err = QSTry([&] {
    QSStream s = QSFileWriteStreamOpen(file, 4096);
    QSErrorCode werr = QSTry([&] {
      LymDocWrite(doc->lymDoc, s, wf, nullptr, key, keyLength, nullptr, nullptr,
                  reinterpret_cast<LymProgressMonitor>(a.monitor), a.monitorData, a.lin, a.cancel, a.cancelData);
    });
    QSErrorCode cerr = QSTry([&] { QSStreamClose(s); });
    QSRaiseIfError(werr);
    QSRaiseIfError(cerr);
  });
  // Only a save that wrote its file adopts the new security; the key goes
  // either way.
  bool adopt = !err && !(a.flags & PDSaveCopy);
  QSErrorCode aerr = QSTry([&] { PDDocAdoptSaveSecurity(doc, adopt ? 0 : 1, key, keyLength); });
  if (!err) err = aerr;
  QSErrorCode reopen = QSFileReopen(file, QSFileModeRead);
  if (!err) err = reopen;
  if (err) QSRaiseNoReturn(MapWriteError(doc, err));
}

// The document leaves its old file (removing it when asked) for the new one.
void MoveToFile(PDDoc doc, QSFile newFile, bool removeOld) {
  QSStream oldStream = doc->readStream;
  QSFile oldFile = doc->file;
  bool closeOld = doc->fileOpenedHere || doc->fileIsOurs;
  doc->readStream = QSFileStreamOpen(newFile, 4096);
  LymDocSetStream(doc->lymDoc, doc->readStream);
  doc->file = newFile;
  doc->fileOpenedHere = 1;
  if (oldStream) QSTryIgnore([&] { QSStreamClose(oldStream); });
  if (oldFile) {
    if (removeOld || ((doc->flags & PDDocDeleteOnClose) && doc->fileIsOurs)) {
      if (closeOld) QSTryIgnore([&] { QSFileCloseAndRemove(oldFile); });
    } else if (closeOld) {
      QSFileClose(oldFile);
    }
  }
  doc->fileIsOurs = 0;
  doc->flags &= ~(PDDocFlags)PDDocDeleteOnClose;
}

void RemovePath(QSFileSys fs, QSPathName path) {
  QSTryIgnore([&] { QSFileSysRemoveFile(fs, path); });
}

QSFile OpenCreate(QSFileSys fs, QSPathName path) {
  QSFile f = nullptr;
  QSRaiseIfError(
      QSFileSysOpenFile(fs, path, (QSFileMode)(QSFileModeRead | QSFileModeReadWrite | QSFileModeCreate), &f));
  return f;
}

// Creates the file at `path` and writes the whole document into it. After
// a failure, the file is closed and removed and the code raised again; only
// a failed adoption of the new file comes back, in *err, with the file.
QSFile WriteNewFile(PDDoc doc, QSFileSys fs, QSPathName path, const WriteArgs &a, QSErrorCode *err) {
  QSFile f = OpenCreate(fs, path);
  *err = QSTry([&] { WriteFullFile(doc, f, a); });
  if (*err && *err != PDErrAdoptFailed) {
    QSFileClose(f);
    RemovePath(fs, path);
    QSRaiseNoReturn(*err);
  }
  return f;
}

// Gives the complete file `written` the name `path` that `original` holds:
// the original moves aside first and takes its name back when the new file
// cannot take it. Answers the error of the swap.
QSErrorCode SwapNames(QSFileSys fs, QSPathName path, QSFile original, QSFile written) {
  QSPathName aside = QSFileSysGetTempPathName(fs, path);
  PathHolder holdAside(fs, aside);
  // The temporary name comes as an empty file; a rename does not replace.
  if (aside) RemovePath(fs, aside);
  QSErrorCode err = aside ? QSFileRename(original, aside) : QSErrNoMemory;
  if (!err) {
    err = QSFileRename(written, path);
    if (err && QSFileRename(original, path)) err = PDErrRenameBack;
  }
  return err;
}

void FullSaveToPath(PDDoc doc, QSPathName path, QSFileSys fs, const WriteArgs &a) {
  bool copy = (a.flags & PDSaveCopy) != 0;
  QSPathName own = doc->file ? QSFileGetPath(doc->file) : nullptr;
  QSFileSys ownFs = doc->file ? QSFileGetFileSys(doc->file) : fs;
  PathHolder holdOwn(ownFs, own);
  if (!path) {
    path = own;
    fs = ownFs;
  }
  if (!path) QSRaiseNoReturn(PDErrNoFile);
  bool overSelf = doc->file && QSFileRefersToPath(doc->file, fs, path);
  if (overSelf && copy) QSRaiseNoReturn(PDErrCopyOverSelf);
  if (!overSelf && QSFileSysIsFileOpen(fs, path)) QSRaiseNoReturn(PDErrTargetOpen);
  // A file already at the target (the document's own or another) keeps its
  // bytes until the new file is complete: the new file is written beside
  // it and takes its name only then.
  QSFile existing = nullptr;
  if (!overSelf && (QSFileSysOpenFile(fs, path, QSFileModeRead, &existing) || !existing)) existing = nullptr;
  if (!overSelf && !existing) {
    QSErrorCode err = 0;
    QSFile f = WriteNewFile(doc, fs, path, a, &err);
    if (copy) {
      QSErrorCode cerr = QSFileClose(f);
      if (cerr) {
        RemovePath(fs, path);
        QSRaiseNoReturn(cerr);
      }
      QSRaiseIfError(err);
      return;
    }
    MoveToFile(doc, f, false);
    QSRaiseIfError(err);
    return;
  }
  QSPathName tmpNew = QSFileSysGetTempPathName(fs, path);
  PathHolder holdNew(fs, tmpNew);
  QSErrorCode err = 0;
  QSFile f = nullptr;
  QSErrorCode werr = tmpNew ? QSTry([&] { f = WriteNewFile(doc, fs, tmpNew, a, &err); }) : QSErrNoMemory;
  if (werr) {
    // The temporary name came as an empty file, also when it could not be
    // opened for writing.
    if (tmpNew) RemovePath(fs, tmpNew);
    if (existing) QSFileClose(existing);
    QSRaiseNoReturn(werr);
  }
  if (overSelf) {
    // The document is bound to the new file now. Even when the names could
    // not be swapped it goes on with that complete file; the original keeps
    // its name then.
    QSErrorCode rerr = SwapNames(fs, path, doc->file, f);
    MoveToFile(doc, f, !rerr);
    QSRaiseIfError(rerr);
    QSRaiseIfError(err);
    return;
  }
  QSErrorCode rerr = SwapNames(fs, path, existing, f);
  if (rerr) {
    QSFileClose(existing);
    if (copy) {
      QSFileCloseAndRemove(f);
    } else {
      // The document is bound to the new file: it goes on with it under
      // its temporary name.
      MoveToFile(doc, f, false);
    }
    QSRaiseNoReturn(rerr);
  }
  QSFileCloseAndRemove(existing);
  if (copy) {
    QSErrorCode cerr = QSFileClose(f);
    QSRaiseIfError(cerr);
    QSRaiseIfError(err);
    return;
  }
  MoveToFile(doc, f, false);
  QSRaiseIfError(err);
}

void IncrementalSave(PDDoc doc, const WriteArgs &a) {
  if (!doc->file) QSRaiseNoReturn(PDErrNoFile);
  // New security cannot go into an update of the old file: the whole file
  // is written with it instead.
  if (doc->newHandler != doc->openHandler || doc->newSecurityData != doc->securityData)
    QSRaiseNoReturn(LymErrNoIncremental);
  QSFile file = doc->file;
  if (QSFileReopen(file, QSFileModeReadWrite)) QSRaiseNoReturn(PDErrCannotWrite);
  QSInt32 eof = 0;
  QSErrorCode err = QSTry([&] {
    eof = QSFileGetEOF(file);
    QSStream s = QSFileWriteStreamOpen(file, 4096);
    QSErrorCode werr = QSTry([&] {
      LymSaveFlags wf = LymSaveBindToFile;
      if (doc->openHandler) wf |= LymSaveRawStrings;
      LymDocWrite(doc->lymDoc, s, wf, nullptr, nullptr, 0, nullptr, nullptr,
                  reinterpret_cast<LymProgressMonitor>(a.monitor), a.monitorData, nullptr, a.cancel, a.cancelData);
    });
    QSErrorCode cerr = QSTry([&] { QSStreamClose(s); });
    QSRaiseIfError(werr);
    QSRaiseIfError(cerr);
  });
  if (err) err = MapWriteError(doc, err);
  if (err && err != PDErrAdoptFailed) QSTryIgnore([&] { QSFileSetEOF(file, eof); });
  QSErrorCode reopen = QSFileReopen(file, QSFileModeRead);
  if (doc->readStream) QSTryIgnore([&] { QSStreamFlush(doc->readStream); });
  QSRaiseIfError(err);
  QSRaiseIfError(reopen);
}

// The order of a linearized save, kept in the document for the write; the
// monitor runs from here to the end of the write.
void PrepareLinearized(PDDoc doc, WriteArgs &a) {
  PDProgressMonitor m = a.monitor;
  if (m && m->beginOperation) m->beginOperation(a.monitorData);
  if (m && m->setDuration) m->setDuration(4 * LymDocGetObjCount(doc->lymDoc), a.monitorData);
  QSErrorCode err = QSTry([&] {
    QSInt32 length = doc->file ? QSFileGetEOF(doc->file) : 0;
    doc->linSaveContext =
        LymDocLinearizePrepare(doc->lymDoc, length, reinterpret_cast<LymProgressMonitor>(m), a.monitorData, a.cancel,
                               a.cancelData, PDFonts().fontDictIsNonsymbolic);
  });
  if (err) {
    if (m && m->endOperation) m->endOperation(a.monitorData);
    QSRaiseNoReturn(err);
  }
  a.lin = static_cast<LymLinRecord>(doc->linSaveContext);
}

// The written file's numbers are not the document's: it is read again.
void ReloadLinearized(PDDoc doc, LymLinRecord lin) {
  QSInt32 newest = 0, first = 0;
  LymLinRecordTakeRereadOffsets(lin, &newest, &first);
  QSErrorCode err = QSTry([&] { PDDocReloadFromFile(doc, newest, first); });
  if (err) QSRaiseNoReturn(QSErrorIsNoMemory(err) ? err : PDErrReloadFailed);
}

}  // namespace

extern "C" void PDModelSetSaveTable(HFT table) { gModelTable = table; }

extern "C" void QSCALL PDDocSaveWithParams(PDDoc doc, PDSaveParams params) {
  if (!params || params->size < PDSaveParamsMinSize || params->size > PDSaveParamsMaxSize)
    QSRaiseNoReturn(QSErrBadParm);
  // The minimum size covers every field before cancelData; the caller's
  // record may end there.
  PDSaveParamsRec p = {};
  p.size = sizeof p;
  p.flags = params->flags;
  p.path = params->path;
  p.fileSys = params->fileSys;
  p.monitor = params->monitor;
  p.monitorData = params->monitorData;
  p.cancelProc = params->cancelProc;
  if (QSSizeCovers(params, PDSaveParamsRec, cancelData)) p.cancelData = params->cancelData;
  if (!(p.flags & PDSaveFull)) p.flags &= ~(PDSaveFlags)PDSaveLinearized;
  PDDocCheckOpen(doc);
  PDPerms perms = PDDocGetPermissions(doc);
  bool full = (p.flags & PDSaveFull) != 0;
  if (!(perms & (PDPermEdit | PDPermEditNotes)) && !(full && (perms & PDPermSaveAs)))
    QSRaiseNoReturn(PDErrNoPermission);
  if ((p.flags & PDSaveBinaryOK) && (doc->openHandler || doc->newHandler)) QSRaiseNoReturn(QSErrBadParm);
  if (!p.fileSys) p.fileSys = doc->file ? QSFileGetFileSys(doc->file) : QSGetDefaultFileSys();
  QSNotifyPDDocBeforeSave(doc);
  QSNotifyPDDocBeforeSaveEx(doc, &p);
  // The writer renumbers objects: parsed contents would point at old ones.
  if (full) PDContent().docPurgePageContents(doc);
  // A failed save gives back the identifier and ModDate it replaced.
  std::string oldId1, oldId2, oldModDate;
  bool hadId = false, hadModDate = false;
  QSBool dirtyBefore = LymDocIsDirty(doc->lymDoc);
  bool kept = false;
  WriteArgs a{p.flags, p.monitor, p.monitorData, p.cancelProc, p.cancelData, nullptr};
  bool linearize = full && (p.flags & PDSaveLinearized);
  auto freeLin = QSScopeExit([&] {
    LymLinRecordFree(static_cast<LymLinRecord>(doc->linSaveContext));
    doc->linSaveContext = nullptr;
  });
  QSErrorCode err = QSTry([&] {
    // What cannot be read is not given back; short memory fails the save.
    QSTryIgnoreButNoMemory([&] {
      const unsigned char *i1 = nullptr, *i2 = nullptr;
      QSInt32 l1 = 0, l2 = 0;
      if (LymDocGetID(doc->lymDoc, &i1, &i2, &l1, &l2) && i1 && i2) {
        hadId = true;
        oldId1.assign((const char *)i1, (size_t)l1);
        oldId2.assign((const char *)i2, (size_t)l2);
      }
      LymObj info = LymDocGetInfo(doc->lymDoc);
      if (LymObjGetType(info) == LymTypeDict) {
        LymObj md = LymDictGetValue(info, QSAtom_ModDate);
        if (LymObjGetType(md) == LymTypeString) {
          QSInt32 n = 0;
          const unsigned char *b = LymStringGetBytes(md, &n);
          hadModDate = true;
          oldModDate.assign((const char *)b, (size_t)n);
        }
      }
    });
    kept = true;
    SetModDate(doc);
    MakeFileID(doc, full, p.path, p.fileSys, QSGetTime());
    if (linearize) PrepareLinearized(doc, a);
    if (full) {
      FullSaveToPath(doc, p.path, p.fileSys, a);
      if (linearize && !(p.flags & PDSaveCopy)) ReloadLinearized(doc, a.lin);
    } else {
      QSErrorCode ierr = QSTry([&] { IncrementalSave(doc, a); });
      if (ierr == LymErrNoIncremental) {
        a.flags |= PDSaveFull;
        FullSaveToPath(doc, nullptr, nullptr, a);
      } else if (ierr) {
        QSRaiseNoReturn(ierr);
      }
    }
    QSPathName after = p.path;
    QSFileSys afterFs = p.fileSys;
    PathHolder hold(nullptr, nullptr);
    if (!after && doc->file) {
      afterFs = QSFileGetFileSys(doc->file);
      hold.fs = afterFs;
      hold.p = after = QSFileGetPath(doc->file);
    }
    if (after) QSFileSysAfterSave(afterFs, after);
  });
  if (err == PDErrAdoptFailed) doc->perms &= ~(PDPerms)(PDPermEdit | PDPermEditNotes | PDPermSaveAs);
  if (err && err != PDErrAdoptFailed && kept) {
    QSTryIgnore([&] {
      if (hadId)
        LymDocSetID(doc->lymDoc, oldId1.data(), oldId2.data(), (QSInt32)oldId1.size(), (QSInt32)oldId2.size());
      else
        LymDocSetID(doc->lymDoc, nullptr, nullptr, 0, 0);
      LymObj info = LymDocGetInfo(doc->lymDoc);
      if (LymObjGetType(info) == LymTypeDict) {
        if (hadModDate)
          LymDictPutValue(info, QSAtom_ModDate,
                          LymStringNew(doc->lymDoc, 0, oldModDate.data(), (QSInt32)oldModDate.size()));
        else
          LymDictRemoveKey(info, QSAtom_ModDate);
      }
    });
    LymDocSetDirty(doc->lymDoc, dirtyBefore);
  }
  QSNotifyPDDocAfterSave(doc, err);
  QSRaiseIfError(err);
  if (!(p.flags & PDSaveCopy)) {
    if (doc->file) QSTryIgnore([&] { QSFileFlush(doc->file); });
    doc->flags &= ~(PDDocFlags)PDDocRequiresFullSave;
  }
  if (linearize)
    doc->flags |= PDDocFileLinearized;
  else
    doc->flags &= ~(PDDocFlags)PDDocFileLinearized;
}

namespace {

// A whole save record of those fields, the rest zero.
void FillSaveParams(PDSaveParamsRec *p, PDSaveFlags flags, QSPathName path, QSFileSys fileSys) {
  std::memset(p, 0, sizeof *p);
  p->size = (QSUns32)sizeof *p;
  p->flags = flags;
  p->path = path;
  p->fileSys = fileSys;
}

}  // namespace

extern "C" void QSCALL PDDocSave(PDDoc doc, PDSaveFlags flags, QSPathName path, QSFileSys fileSys,
                                 PDProgressMonitor monitor, void *monitorData) {
  PDSaveParamsRec p;
  FillSaveParams(&p, flags, path, fileSys);
  p.monitor = monitor;
  p.monitorData = monitorData;
  PDDocCallSaveWithParams(doc, &p);
}

extern "C" void PDDocCallSaveWithParams(PDDoc doc, PDSaveParams params) {
  if (SlotFilled(PDDocSaveWithParamsSEL)) {
    reinterpret_cast<PDDocSaveWithParamsProc>(gModelTable[PDDocSaveWithParamsSEL])(doc, params);
    return;
  }
  PDDocSaveWithParams(doc, params);
}

extern "C" void PDDocCallSave(PDDoc doc, PDSaveFlags flags, QSPathName path, QSFileSys fileSys,
                              PDProgressMonitor monitor, void *monitorData) {
  if (SlotFilled(PDDocSaveSEL)) {
    reinterpret_cast<PDDocSaveProc>(gModelTable[PDDocSaveSEL])(doc, flags, path, fileSys, monitor, monitorData);
    return;
  }
  PDDocSave(doc, flags, path, fileSys, monitor, monitorData);
}

extern "C" PDDoc QSCALL PDDocCreate(void) {
  PDDoc doc = PDDocNewRecord(0);
  QSFileSys fs = QSGetDefaultFileSys();
  QSPathName tmp = nullptr;
  QSErrorCode err = QSTry([&] {
    LymDoc ldoc = doc->lymDoc;
    LymObj catalog = LymDictNew(ldoc, 1, 2);
    LymDocSetRoot(ldoc, catalog);
    LymDictPutValue(catalog, QSAtom_Type, LymNameNew(ldoc, 0, QSAtom_Catalog));
    LymObj pages = LymDictNew(ldoc, 1, 4);
    LymDictPutValue(pages, QSAtom_Type, LymNameNew(ldoc, 0, QSAtom_Pages));
    LymDictPutValue(pages, QSAtom_Kids, LymArrayNew(ldoc, 0, 4));
    LymDictPutValue(pages, QSAtom_Count, LymIntegerNew(ldoc, 0, 0));
    LymDictPutValue(catalog, QSAtom_Pages, pages);
    doc->catalog = catalog;
    doc->pagesRoot = pages;
    tmp = QSFileSysGetTempPathName(fs, nullptr);
    if (!tmp) QSRaiseNoReturn(QSErrNoMemory);
    if (SlotFilled(PDDocSaveSEL)) {
      PDDocCallSave(doc, PDSaveFull, tmp, fs, nullptr, nullptr);
    } else {
      PDSaveParamsRec p;
      FillSaveParams(&p, PDSaveFull, tmp, fs);
      PDDocCallSaveWithParams(doc, &p);
    }
    doc->flags |= PDDocDeleteOnClose | PDDocRequiresFullSave;
    PDDocSetFileIsTemporary(doc, 1);
  });
  if (tmp) QSFileSysReleasePath(fs, tmp);
  if (err) {
    QSTryIgnore([&] { PDDocClose(doc); });
    QSRaiseNoReturn(err);
  }
  return doc;
}
