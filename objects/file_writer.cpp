// The file writer: full, incremental and trailer-only saves of an object
// document, garbage collection, progress and cancelling, and the binding
// of the document to the file it was written to.
#include "lym_save.h"
#include "lym_security.h"

#include <cstring>
#include <vector>

#include "lin_priv.h"
#include "obj_priv.h"
#include "qs_format.h"
#include "qs_mem.h"
#include "qs_record.h"
#include "qs_stream_kinds.h"
#include "qs_text.h"

namespace {

struct SaveState {
  LymDoc doc;
  QSInt32 serial;
  bool pendingUndo;
  QSInt16 dirtyAtStart;
  unsigned char *key;  // length + 5 bytes while a full save with a key runs
  QSInt32 keyLength;
};

SaveState gStates[LymMaxDocs];

SaveState *StateOf(LymDoc doc) {
  if (!doc || doc->slot < 0 || doc->slot >= LymMaxDocs) QSRaiseNoReturn(QSErrBadParm);
  SaveState *s = &gStates[doc->slot];
  if (s->doc != doc || s->serial != doc->serial) {
    if (s->key) QSMemFree(s->key);
    std::memset(s, 0, sizeof *s);
    s->doc = doc;
    s->serial = doc->serial;
  }
  return s;
}

void FreeKey(SaveState *s) {
  if (!s->key) return;
  QSMemSecureClear(s->key, (QSUns32)s->keyLength + 5);
  QSMemFree(s->key);
  s->key = nullptr;
  s->keyLength = 0;
}

// The doc's lock count keeps paging from unloading objects while the save
// records positions in their entries.
struct DocLock {
  LymDoc doc;
  explicit DocLock(LymDoc d) : doc(d) { doc->lockCount++; }
  ~DocLock() { doc->lockCount--; }
};

struct Writer {
  LymDoc doc;
  QSStream s;
  LymSaveFlags flags;
  LymProgressMonitor monitor;
  void *monitorData;
  LymCancelProc cancel;
  void *cancelData;
  QSInt32 count = 0;

  bool Full() const { return (flags & LymSaveFull) != 0; }

  void Report() {
    if (monitor && monitor->setValue && !(count & 4)) monitor->setValue(count, monitorData);
  }
  void CheckCancel() {
    if (cancel && cancel(cancelData)) QSRaiseNoReturn(LymErrSaveCancelled);
  }
  void CheckScratch() {
    QSStream ws = doc->scratchWrite;
    if (ws && ws->error) QSRaiseNoReturn(QSErrShortWrite);
  }
};

LymObj IndirectRef(LymDoc doc, QSInt32 n, QSUns16 gen) {
  return LymObjMake(LymObjMakeHead(LymTypeUnknown, 1, gen), LymIdOf(doc, true, n));
}

bool InUse(const LymEntry *e) { return e->location != LymLocFree; }

// Errors of a stranger's file, as opposed to the machine's.
bool IsFileDamage(QSErrorCode err) { return (err >> 16) == 0x2001 || (err >> 16) == 0x2002; }

// In use and readable: an object whose text cannot be parsed reads as null,
// and a save writes its number as free instead of failing.
bool Readable(LymDoc doc, QSInt32 n, LymEntry *e) {
  if (!InUse(e)) return false;
  QSErrorCode err = QSTry([&] { LymObjGetType(IndirectRef(doc, n, e->gen)); });
  if (!err) return true;
  if (!IsFileDamage(err)) QSRaiseNoReturn(err);
  LymDocForgetEntry(doc, n, e);
  return false;
}

// Writes object n; true when it was a changed object written from memory.
bool WriteObjForSave(Writer &w, QSInt32 n) {
  LymEntry *e = LymDocGetEntryForSave(w.doc, n);
  QSInt32 type = e->typeMarks & 0x0F;
  bool changed =
      InUse(e) && (e->flags & LymEntryTypeKnown) && type <= LymTypeStream && (e->flags & LymEntryChangedSinceOpen);
  if (!changed) {
    if (!w.Full() || !Readable(w.doc, n, e)) return false;
  }
  w.CheckScratch();
  LymObjWriteFile(IndirectRef(w.doc, n, e->gen), w.s);
  w.Report();
  w.CheckCancel();
  return changed;
}

void UndoSaveMarks(LymDoc doc, SaveState *st) {
  for (QSInt32 n = 0; n < doc->indirect.count; ++n) {
    LymEntry *e = LymDocGetEntryForSave(doc, n);
    e->flags &= (uint8_t)~LymEntrySaveMark;
    e->scratchCopy = LymLocMemory;
  }
  for (QSInt32 n = 0; n < doc->direct.count; ++n) {
    LymEntry *e = LymDocGetEntry(doc, n, 0);
    e->flags &= (uint8_t)~LymEntrySaveMark;
    e->scratchCopy = LymLocMemory;
  }
  doc->dirty = st->dirtyAtStart;
  st->pendingUndo = false;
}

void DestroyOrphans(LymDoc doc) {
  // Dictionaries written in the trailer have no holder but the trailer.
  auto trailerValue = [&](QSInt32 n) {
    QSUns32 id = LymIdOf(doc, false, n);
    for (LymObj v : {doc->root, doc->info, doc->encrypt})
      if (LymObjIsDirectComposite(v) && v.id == id) return true;
    return false;
  };
  for (QSInt32 n = 1; n < doc->direct.count; ++n) {
    LymEntry *e = LymDocGetEntry(doc, n, 0);
    if (!InUse(e) || e->container || !(e->flags & LymEntryTypeKnown) || trailerValue(n)) continue;
    QSInt32 type = e->typeMarks & 0x0F;
    if (type < LymTypeString || type > LymTypeStream) continue;
    LymObjDestroyDirectDeep(LymObjMake(LymObjMakeHead(type, 0, e->gen), LymIdOf(doc, false, n)));
  }
}

// Garbage collection: marks what the trailer roots reach, then destroys
// every other indirect object.
struct Marker {
  Writer &w;
  std::vector<LymObj> stack;
  QSInt32 popped = 0;
  LymObj extra{};  // the linearization dictionary, which nothing refers to

  void Mark(LymObj v) {
    if (LymObjIsDirectScalar(v)) return;
    LymDoc doc = w.doc;
    if ((v.id >> 24) != (QSUns32)doc->slot) return;
    bool indirect = (v.head & LymObjIndirectFlag) != 0;
    QSInt32 n = (QSInt32)(v.id & LymObjNumberMask);
    LymTable &t = indirect ? doc->indirect : doc->direct;
    if (n <= 0 || n >= t.count) return;
    LymEntry *e = indirect ? LymDocGetEntryForSave(doc, n) : LymDocGetEntry(doc, n, 0);
    if (!InUse(e) || (indirect && e->gen != LymObjHeadGen(v.head))) return;
    if (e->flags & LymEntrySaveMark) return;
    e->flags |= LymEntrySaveMark;
    // A page of entries read from the file would otherwise be dropped,
    // marks and all, when it is paged out.
    if (indirect) LymDocMarkPageModified(doc, n);
    LymObjType type = LymTypeNull;
    // An object that cannot be read reads as null: nothing below it.
    QSErrorCode err = QSTry([&] { type = LymObjGetType(v); });
    if (err && !IsFileDamage(err)) QSRaiseNoReturn(err);
    if (type == LymTypeDict || type == LymTypeArray || type == LymTypeStream) stack.push_back(v);
  }

  static QSBool QSCALL Child(LymObj key, LymObj value, void *cd) {
    auto *m = static_cast<Marker *>(cd);
    m->Mark(key);
    m->Mark(value);
    return 1;
  }

  void Run() {
    Mark(w.doc->root);
    Mark(w.doc->info);
    Mark(w.doc->encrypt);
    if (extra.id) Mark(extra);
    QSErrorCode err = QSTry([&] {
      while (!stack.empty()) {
        LymObj o = stack.back();
        stack.pop_back();
        if (LymObjGetType(o) == LymTypeStream) {
          Mark(LymStreamGetDict(o));
        } else if (LymObjGetType(o) == LymTypeArray) {
          QSInt32 len = LymArrayGetLength(o);
          for (QSInt32 i = 0; i < len; ++i) Mark(LymArrayGetElem(o, i));
        } else {
          LymObjEnum(o, &Child, this);
        }
        if (++popped % 2 == 0) {
          w.count++;
          w.Report();
          w.CheckCancel();
        }
        w.CheckScratch();
      }
    });
    if (err) {
      stack.clear();
      QSRaiseNoReturn(err);
    }
  }
};

void CollectGarbage(Writer &w, LymLinRecordRec *lin) {
  LymDoc doc = w.doc;
  Marker m{w, {}};
  if (lin) m.extra = lin->linDict;
  m.Run();
  QSInt32 n_max = doc->indirect.count;
  for (QSInt32 n = 1; n < n_max; ++n) {
    LymEntry *e = LymDocGetEntryForSave(doc, n);
    if ((e->flags & LymEntrySaveMark) || !Readable(doc, n, e)) continue;
    LymObj obj = IndirectRef(doc, n, e->gen);
    if (LymObjGetType(obj) == LymTypeInteger) continue;  // left to the second sweep
    // Only its direct contents go with it: what it refers to may well be
    // reachable (an old catalog or a deleted page names the page tree).
    LymObjDestroyDirectDeep(obj);
    w.count++;
    w.Report();
    w.CheckCancel();
  }
  w.CheckScratch();
  for (QSInt32 n = 1; n < n_max; ++n) {
    LymEntry *e = LymDocGetEntryForSave(doc, n);
    if (!InUse(e)) continue;
    if (e->flags & LymEntrySaveMark)
      e->flags &= (uint8_t)~LymEntrySaveMark;
    else
      LymObjDestroy(IndirectRef(doc, n, e->gen));
  }
  for (QSInt32 n = 1; n < doc->direct.count; ++n) LymDocGetEntry(doc, n, 0)->flags &= (uint8_t)~LymEntrySaveMark;
  // The free list anew, in increasing number order.
  LymEntry *head = LymDocGetEntryForSave(doc, 0);
  head->location = LymLocFree;
  head->gen = 0xFFFF;
  head->value.i = 0;
  head->flags |= LymEntryChangedSinceOpen;
  for (QSInt32 n = n_max - 1; n >= 1; --n) {
    LymEntry *e = LymDocGetEntryForSave(doc, n);
    if (InUse(e)) continue;
    e->value.i = head->value.i;
    head->value.i = n;
    e->flags |= LymEntryChangedSinceOpen;
  }
}

void PutCR(QSStream s) { QSStreamPutCR(s); }

void WriteTrailer(QSStream s, QSInt32 startxref, LymDoc doc, bool full) {
  QSStreamWriteCString(s, "trailer");
  PutCR(s);
  QSStreamWriteCString(s, "<<");
  PutCR(s);
  auto key = [&](const char *k) {
    QSStreamPutChar(s, '/');
    QSStreamWriteCString(s, k);
    QSStreamPutSpace(s);
  };
  if (startxref >= 0) {
    key("Size");
    QSStreamWriteInt(s, doc->indirect.count);
    PutCR(s);
  }
  if (LymObjGetType(doc->info) == LymTypeDict) {
    key("Info");
    LymObjWriteValue(doc->info, s);
    PutCR(s);
  }
  if (LymObjGetType(doc->encrypt) == LymTypeDict) {
    key("Encrypt");
    LymObjWriteValue(doc->encrypt, s);
    PutCR(s);
  }
  key("Root");
  LymObjWriteValue(doc->root, s);
  PutCR(s);
  if (!full && doc->newestXref >= 0) {
    key("Prev");
    QSStreamWriteInt(s, doc->newestXref);
    PutCR(s);
  }
  if (doc->id[0] && doc->id[1] && doc->idLength[0] > 0 && doc->idLength[1] > 0) {
    QSStreamWriteCString(s, "/ID[");
    QSStreamWriteHexString(s, doc->id[0], doc->idLength[0]);
    QSStreamWriteHexString(s, doc->id[1], doc->idLength[1]);
    QSStreamPutChar(s, ']');
  }
  PutCR(s);
  QSStreamWriteCString(s, ">>");
  PutCR(s);
  if (startxref >= 0) {
    QSStreamWriteCString(s, "startxref");
    PutCR(s);
    QSStreamWriteInt(s, startxref);
    PutCR(s);
  }
  QSStreamWriteCString(s, "%%EOF");
  PutCR(s);
}

QSInt32 WriteXref(QSStream s, QSInt32 startxref, LymDoc doc, bool full) {
  QSStreamWriteCString(s, "xref");
  PutCR(s);
  QSInt32 first = -1;
  QSInt32 n_max = doc->indirect.count;
  auto subsection = [&](QSInt32 from, QSInt32 count) {
    QSStreamWriteIntSpace(s, from);
    QSStreamWriteIntSpace(s, count);
    PutCR(s);
    if (first < 0) first = QSStreamTell(s);
    for (QSInt32 n = from; n < from + count; ++n) LymXrefWriteLine(s, n, doc, 0, 0);
  };
  if (full) {
    subsection(0, n_max);
  } else {
    // A changed free entry changed the free list, whose head is entry 0.
    for (QSInt32 n = 1; n < n_max; ++n) {
      LymEntry *e = LymDocGetEntryForSave(doc, n);
      if (!InUse(e) && (e->flags & LymEntryChangedSinceOpen)) {
        LymDocGetEntryForSave(doc, 0)->flags |= LymEntryChangedSinceOpen;
        break;
      }
    }
    QSInt32 n = 0;
    while (n < n_max) {
      if (!(LymDocGetEntryForSave(doc, n)->flags & LymEntryChangedSinceOpen)) {
        ++n;
        continue;
      }
      QSInt32 from = n;
      while (n < n_max && (LymDocGetEntryForSave(doc, n)->flags & LymEntryChangedSinceOpen)) ++n;
      subsection(from, n - from);
    }
  }
  WriteTrailer(s, startxref, doc, full);
  return first;
}

// The written positions become the document's locations and nothing is
// changed any more; the scratch file starts again with only the table
// pages that are out. Everything that can fail comes first (the pages the
// commit walks are read in and kept in under the document lock, the map
// gets its room, the new scratch file takes the pages): a failure there
// leaves the document as it was before the save, on its old files.
void BindToNewFile(LymDoc doc, SaveState *st, QSInt32 highest) {
  DocLock lock(doc);
  QSErrorCode err = QSTry([&] {
    QSInt32 per = doc->entriesPerPage, parts = 0;
    for (QSInt32 n = 0; n <= highest && n < doc->indirect.count; n += per) LymDocGetEntryForSave(doc, n);
    for (QSInt32 n = 0; n < doc->direct.count; ++n) {
      LymEntry *e = LymDocGetEntry(doc, n, 0);
      if (!(e->flags & LymEntryDataPresent)) ++parts;
    }
    LymScratchMapReset(doc);
    LymScratchMapReserve(doc, parts);
    LymScratchReplace(doc);
  });
  if (err) {
    UndoSaveMarks(doc, st);
    QSRaiseNoReturn(err);
  }
  auto commit = [&](LymEntry *e, bool indirect, QSInt32 n) {
    e->flags &= (uint8_t) ~(LymEntryChanged | LymEntryChangedSinceOpen | LymEntrySaveMark);
    if (InUse(e) && e->scratchCopy != LymLocMemory && e->scratchCopy >= 0) e->location = e->scratchCopy;
    e->scratchCopy = LymLocMemory;
    if (indirect) return;
    if (e->container) {
      QSInt32 cn = (QSInt32)(e->container & LymObjNumberMask);
      bool ci = (e->container & LymObjIdIndirect) != 0;
      LymTable &t = ci ? doc->indirect : doc->direct;
      if (cn < t.count && !InUse(LymDocGetEntry(doc, cn, ci))) e->container = 0;
    }
    // A part whose holder is out takes its id back when the holder is read
    // again from its new place.
    if (InUse(e) && e->location >= 0 && !(e->flags & LymEntryDataPresent) && (e->typeMarks & 0x0F) >= LymTypeString)
      LymScratchMapRegister(doc, e->location, LymIdOf(doc, false, n));
  };
  for (QSInt32 n = 0; n <= highest && n < doc->indirect.count; ++n) commit(LymDocGetEntryForSave(doc, n), true, n);
  for (QSInt32 n = 0; n < doc->direct.count; ++n) commit(LymDocGetEntry(doc, n, 0), false, n);
}

// Loaded streams still point at their data in the old file, which goes
// away with the save: they are unloaded, to be read again from the new one.
void ReleaseOldFileStreams(LymDoc doc) {
  for (QSInt32 n = 1; n < doc->indirect.count; ++n) {
    LymEntry *e = LymDocGetEntryForSave(doc, n);
    if ((e->typeMarks & 0x0F) != LymTypeStream || !(e->flags & LymEntryDataPresent) || !e->value.block) continue;
    auto *sd = static_cast<LymStreamData *>(e->value.block);
    if (sd->held || sd->source != doc->readStream) continue;
    LymObjUnload(LymObjMake(LymObjMakeHead(LymTypeStream, 1, e->gen), LymIdOf(doc, true, n)));
  }
}

}  // namespace

extern "C" const unsigned char *LymDocGetSaveKey(LymDoc doc, QSInt32 *length) {
  SaveState *st = StateOf(doc);
  if (length) *length = st->key ? st->keyLength : 0;
  return st->key;
}

namespace {

// One save in progress: what the caller asked for, and what each phase
// hands on to the next.
struct SaveJob {
  Writer w;  // document, stream, flags, progress and cancelling
  const char *header;
  const unsigned char *key;
  QSInt32 keyLength;
  LymWriteOrderProc order;
  void *orderData;
  LymLinRecordRec *lin;
  SaveState *st = nullptr;
  bool full = false;
  bool encryptionChange = false;
  QSInt32 objectCount = 0;  // numbers below it exist
  QSInt32 highest = 0;      // the highest number an update wrote
  QSInt32 startxref = -1;
  QSInt32 firstEntry = -1;
};

// Checks what the save may do, takes the key it applies and starts the
// progress report.
void BeginSave(SaveJob &j) {
  LymDoc doc = j.w.doc;
  j.st = StateOf(doc);
  j.full = j.w.Full();
  if (j.keyLength > 5) j.keyLength = 5;
  if (j.keyLength < 0 || !j.key) j.keyLength = 0;
  // A full save writes every object with the key given (none: plain), so
  // encrypted data of the file are decrypted and encrypted again.
  j.encryptionChange = j.full && (j.keyLength > 0 || doc->cryptKeyLength > 0);
  // An update cannot change the key the file's objects are encrypted with.
  bool newKey = j.keyLength > 0 && (doc->cryptMethod != 1 || doc->cryptKeyLength != j.keyLength ||
                                    std::memcmp(doc->cryptKey, j.key, (size_t)j.keyLength) != 0);
  if (!j.full && (newKey || doc->repaired || doc->versionChanged || doc->headerOffset != 0))
    QSRaiseNoReturn(LymErrNoIncremental);
  SaveState *st = j.st;
  FreeKey(st);
  if (j.encryptionChange && j.keyLength > 0) {
    st->key = static_cast<unsigned char *>(QSMemCallocChecked(1, (QSUns32)j.keyLength + 5));
    std::memcpy(st->key, j.key, (size_t)j.keyLength);
    st->keyLength = j.keyLength;
  }
  if (st->pendingUndo) QSTryIgnore([&] { UndoSaveMarks(doc, st); });
  if (doc->scratchWrite) doc->scratchWrite->error = 0;
  st->dirtyAtStart = doc->dirty;
  j.objectCount = doc->indirect.count;
  if (j.lin) {
    // The caller began the monitor; the preparation had the first part.
    j.w.count = j.objectCount * ((j.w.flags & LymSaveCollectGarbage) ? 2 : 1);
  } else if (LymProgressMonitor monitor = j.w.monitor) {
    QSInt32 N = j.objectCount;
    QSInt32 total = (QSInt32)((int64_t)N * 21 / 20) + ((j.w.flags & LymSaveCollectGarbage) ? N : 0);
    if (monitor->begin) monitor->begin(j.w.monitorData);
    if (monitor->setDuration) monitor->setDuration(total, j.w.monitorData);
  }
  if (!j.full) j.w.flags |= LymSaveBindToFile;
  // Last, so that nothing above that raises leaves the new key set.
  if (j.encryptionChange) LymDocSetNewCryptKey(doc, j.key, j.keyLength);
  LymDocSetEncryptionChange(doc, j.encryptionChange);
}

void WriteHeader(const SaveJob &j) {
  QSStream stream = j.w.s;
  if (j.header) {
    QSStreamWriteCString(stream, j.header);
  } else {
    QSInt16 major = 1, minor = 0;
    LymDocGetVersion(j.w.doc, &major, &minor);
    QSStreamWriteCString(stream, "%PDF-1.");
    QSStreamWriteInt(stream, minor < 2 ? 2 : minor);
  }
  PutCR(stream);
  QSStreamWriteBytes(stream, "%\xE2\xE3\xCF\xD3\r\n", 7);
}

// The objects the order procedure passes come first, each once; they keep
// a save mark so that the pass in number order skips them.
void WriteOrdered(SaveJob &j) {
  if (!j.order) return;
  j.order(
      j.orderData,
      [](LymObj obj, void *cd) {
        Writer &wr = *static_cast<Writer *>(cd);
        if (!(obj.head & LymObjIndirectFlag)) return;
        QSInt32 n = (QSInt32)(obj.id & LymObjNumberMask);
        if (n <= 0 || n >= wr.doc->indirect.count) return;
        LymEntry *e = LymDocGetEntryForSave(wr.doc, n);
        if (e->flags & LymEntrySaveMark) return;
        wr.count++;
        WriteObjForSave(wr, n);
        LymDocGetEntryForSave(wr.doc, n)->flags |= LymEntrySaveMark;
      },
      &j.w);
}

// The objects: all of them in a full save, the changed ones in an update.
void WriteObjects(SaveJob &j) {
  LymDoc doc = j.w.doc;
  QSInt32 N = j.objectCount = doc->indirect.count;
  if (!j.full) {
    for (QSInt32 n = 1; n < N; ++n) {
      j.w.count++;
      if (WriteObjForSave(j.w, n)) j.highest = n;
    }
    return;
  }
  WriteHeader(j);
  WriteOrdered(j);
  for (QSInt32 n = 1; n < N; ++n) {
    LymEntry *e = LymDocGetEntryForSave(doc, n);
    j.w.count++;
    if (e->flags & LymEntrySaveMark) {
      e->flags &= (uint8_t)~LymEntrySaveMark;
      continue;
    }
    if (!InUse(e)) continue;
    WriteObjForSave(j.w, n);
  }
  j.highest = N - 1;
}

void WriteEnd(SaveJob &j) {
  QSStream stream = j.w.s;
  j.startxref = QSStreamTell(stream);
  if (j.w.flags & LymSaveNoXref)
    WriteTrailer(stream, -1, j.w.doc, j.full);
  else
    j.firstEntry = WriteXref(stream, j.startxref, j.w.doc, j.full);
  QSStreamFlush(stream);
}

// The linearized body and both cross-reference tables.
void WriteLinearized(SaveJob &j) {
  LymLinWriteEnv env;
  env.header = [&](QSStream s) {
    QSStream keep = j.w.s;
    j.w.s = s;
    auto back = QSScopeExit([&] { j.w.s = keep; });
    WriteHeader(j);
  };
  env.writeObj = [&](QSInt32 n, QSStream s) {
    QSStream keep = j.w.s;
    j.w.s = s;
    auto back = QSScopeExit([&] { j.w.s = keep; });
    WriteObjForSave(j.w, n);
  };
  env.step = [&] { j.w.count++; };
  env.report = [&] {
    j.w.Report();
    j.w.CheckCancel();
  };
  LymLinWrite(*j.lin, j.w.s, env);
  j.highest = j.objectCount - 1;
}

void EndProgress(const SaveJob &j) {
  if (j.w.monitor && j.w.monitor->end) j.w.monitor->end(j.w.monitorData);
}

// A failed save: the marks and the dirty state go back as they were.
[[noreturn]] void AbandonSave(SaveJob &j, QSErrorCode err) {
  LymDoc doc = j.w.doc;
  FreeKey(j.st);
  EndProgress(j);
  j.st->pendingUndo = true;
  QSTryIgnore([&] { UndoSaveMarks(doc, j.st); });
  LymDocSetSaveFlags(doc, 0);
  QSRaiseNoReturn(err);
}

// A written save: the document reads from the new file from now on, or,
// for a copy, keeps its own.
void FinishSave(SaveJob &j) {
  LymDoc doc = j.w.doc;
  LymSaveFlags flags = j.w.flags;
  FreeKey(j.st);
  EndProgress(j);
  QSErrorCode err = QSTry([&] {
    if (flags & LymSaveBindToFile)
      BindToNewFile(doc, j.st, j.full ? j.objectCount - 1 : j.highest);
    else
      UndoSaveMarks(doc, j.st);
  });
  LymDocSetSaveFlags(doc, 0);
  if (err) QSRaiseNoReturn(LymErrBindFailed);
  if (!(flags & LymSaveBindToFile)) return;
  if (j.full) ReleaseOldFileStreams(doc);
  // Objects are read from the new file from now on, with its key.
  if (j.encryptionChange) LymDocReplaceCryptKey(doc, 1, j.key, j.keyLength);
  doc->dirty = 0;
  doc->repaired = 0;
  doc->rebuilt = 0;
  doc->versionChanged = 0;
  doc->headerOffset = 0;
  bool noXref = (flags & LymSaveNoXref) != 0;
  if (j.full) {
    doc->sections = 1;
    // A linearized file is read again from its own tables by the caller.
    if (!noXref && !j.lin) {
      doc->xrefSize = j.objectCount;
      doc->firstEntryPos = j.firstEntry;
      doc->newestXref = j.startxref;
    }
  } else if (!noXref) {
    doc->sections++;
    doc->newestXref = j.startxref;
  }
}

}  // namespace

extern "C" void LymDocWrite(LymDoc doc, QSStream stream, LymSaveFlags flags, const char *header,
                            const unsigned char *key, QSInt32 keyLength, LymWriteOrderProc order, void *orderData,
                            LymProgressMonitor monitor, void *monitorData, void *linRecord, LymCancelProc cancel,
                            void *cancelData) {
  if (!doc || !stream) QSRaiseNoReturn(QSErrBadParm);
  auto *lin = static_cast<LymLinRecordRec *>(linRecord);
  // A linearized file is always a complete one.
  if (lin && (!(flags & LymSaveFull) || (flags & LymSaveNoXref) || lin->doc != doc)) QSRaiseNoReturn(QSErrBadParm);
  SaveJob j{
      {doc, stream, flags, monitor, monitorData, cancel, cancelData}, header, key, keyLength, order, orderData, lin};
  BeginSave(j);
  QSErrorCode err;
  {
    DocLock lock(doc);
    err = QSTry([&] {
      LymDocSetSaveFlags(doc, j.w.flags);
      DestroyOrphans(doc);
      if (j.w.flags & LymSaveCollectGarbage) CollectGarbage(j.w, lin);
      if (lin) {
        WriteLinearized(j);
      } else {
        WriteObjects(j);
        WriteEnd(j);
      }
    });
  }
  LymDocSetEncryptionChange(doc, 0);
  LymDocSetNewCryptKey(doc, nullptr, 0);
  if (err) AbandonSave(j, err);
  FinishSave(j);
}

extern "C" void QSCALL LymDocSaveToFile(LymDoc doc, QSFile file, LymSaveFlags flags, const LymDocSaveParams *params) {
  LymDocSaveParams p = {};
  if (params) {
    if (params->size < 1 || params->size > 65536) QSRaiseNoReturn(QSErrBadParm);
    if (QSSizeCovers(params, LymDocSaveParams, header)) p.header = params->header;
    if (QSSizeCovers(params, LymDocSaveParams, key)) p.key = params->key;
    if (QSSizeCovers(params, LymDocSaveParams, keyLength)) p.keyLength = params->keyLength;
    if (QSSizeCovers(params, LymDocSaveParams, monitor)) p.monitor = params->monitor;
    if (QSSizeCovers(params, LymDocSaveParams, monitorData)) p.monitorData = params->monitorData;
  }
  QSStream s = QSFileWriteStreamOpen(file, 4096);
  QSErrorCode err = QSTry([&] {
    LymDocWrite(doc, s, flags | LymSaveNoXref, p.header, p.key, p.keyLength, nullptr, nullptr, p.monitor, p.monitorData,
                nullptr, nullptr, nullptr);
  });
  QSErrorCode closeErr = QSTry([&] { QSStreamClose(s); });
  QSRaiseIfError(err);
  QSRaiseIfError(closeErr);
}
