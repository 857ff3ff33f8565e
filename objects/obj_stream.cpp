// Streams: creation, attributes, data access and external data files.
#include "obj_priv.h"
#include "obj_write_priv.h"

#include <cstring>

#include "qs_atom.h"
#include "qs_format.h"
#include "lym_security.h"
#include "qs_mem.h"
#include "qs_text.h"

static LymStreamData *StreamData(LymObj stream) {
  return static_cast<LymStreamData *>(LymObjGetData(stream, LymTypeStream, nullptr));
}

// Copies the source's data into a held block. Paging will move such data
// to the scratch file; until then they stay in memory.
static void HoldData(LymDoc doc, QSStream source, QSInt32 start, QSInt32 length, unsigned char **held,
                     QSInt32 *heldLength) {
  *held = nullptr;
  *heldLength = 0;
  if (!source) return;
  if (start >= 0) QSStreamSeek(source, start, 0);
  QSInt32 cap = 0, n = 0;
  unsigned char *buf = nullptr;
  QSErrorCode err = QSTry([&] {
    for (;;) {
      if (length >= 0 && n >= length) break;
      if (n == cap) {
        if (cap >= 0x40000000) QSRaiseNoReturn(QSErrNoMemory);
        QSInt32 newCap = cap ? cap * 2 : 4096;
        if (length >= 0 && newCap > length) newCap = length;
        LymDocReserve(doc, (QSUns32)(newCap - cap));
        void *p = QSMemRealloc(buf, (QSUns32)newCap);
        if (!p) {
          LymDocUncharge(doc, (QSUns32)(newCap - cap));
          QSRaiseNoReturn(QSErrNoMemory);
        }
        buf = static_cast<unsigned char *>(p);
        cap = newCap;
      }
      QSInt32 got = QSStreamRead(buf + n, 1, cap - n, source);
      if (got <= 0) break;
      n += got;
    }
  });
  if (err) {
    LymDocFreeData(doc, buf, (QSUns32)cap);
    QSRaiseNoReturn(err);
  }
  // Keep the charge equal to the block's size.
  if (cap > n) {
    LymDocUncharge(doc, (QSUns32)(cap - n));
    if (n > 0) {
      void *p = QSMemRealloc(buf, (QSUns32)n);
      if (p) buf = static_cast<unsigned char *>(p);
    }
  }
  if (n == 0) {
    QSMemFree(buf);
    buf = nullptr;
  }
  *held = buf;
  *heldLength = n;
}

// Data held unencoded: the encode-on-write flag with a Filter to apply.
static bool HeldUnencoded(const LymStreamData *sd) {
  return sd->encodeOnWrite && LymDictHasKey(sd->dict, QSAtom_Filter);
}

// The most bytes encoded data held in memory may come to.
static const QSInt32 kMaxEncoded = 0x40000000;

// A write stream at the foot of an encoder chain that collects what comes
// down into a block, or only counts it. It never raises: a failure is kept
// for its owner, so that no raise unwinds through the encoders above.
struct BlockSinkPriv {
  QSStreamPrivHead h;
  bool keep;
  unsigned char *block;
  QSInt32 size;
  QSInt32 cap;
  QSErrorCode failure;
  unsigned char buf[1024];
};

static QSInt32 QSCALL BlockSinkPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<BlockSinkPriv *>(s->priv);
  if (p->failure) return -1;
  QSInt32 n = (QSInt32)(s->cur - s->base);
  if (n > 0) {
    if (n > kMaxEncoded - p->size) p->failure = QSErrNoMemory;
    if (!p->failure && p->keep && n > p->cap - p->size) {
      QSInt32 cap = p->cap ? p->cap : 4096;
      while (cap - p->size < n) cap = cap > kMaxEncoded / 2 ? kMaxEncoded : cap * 2;
      void *grown = QSMemRealloc(p->block, (QSUns32)cap);
      if (grown) {
        p->block = static_cast<unsigned char *>(grown);
        p->cap = cap;
      } else {
        p->failure = QSErrNoMemory;
      }
    }
    if (p->failure) {
      s->error = 1;
      return -1;
    }
    if (p->keep) std::memcpy(p->block + p->size, s->base, (size_t)n);
    p->size += n;
  }
  s->cur = s->base;
  s->avail = (QSInt16)(sizeof p->buf - 1);
  *s->cur++ = (unsigned char)c;
  return c & 0xFF;
}

static void QSCALL BlockSinkClose(QSStream s) {
  QSMemFree(static_cast<BlockSinkPriv *>(s->priv)->block);
  QSStreamCloseUnderlying(s);
}

static const QSStreamProcs kBlockSinkProcs = {BlockSinkPut, nullptr, nullptr, BlockSinkClose, nullptr, nullptr};

// Encodes held bytes through the encoders that the dictionary's Filter
// names with the given parameters. With `out`, the result is a new QSMem
// block for the caller; without, the bytes are only counted. Answers the
// count of encoded bytes.
static QSInt32 EncodeHeld(LymObj dict, LymObj parms, const unsigned char *bytes, QSInt32 length, unsigned char **out) {
  auto *p = static_cast<BlockSinkPriv *>(QSMemCallocChecked(1, sizeof(BlockSinkPriv)));
  p->keep = out != nullptr;
  QSStream sink = QSStreamInitPriv(&p->h, &kBlockSinkProcs, nullptr);
  sink->base = sink->cur = p->buf;
  sink->avail = (QSInt16)sizeof p->buf;
  QSStream top = sink;
  QSErrorCode err = QSTry([&] {
    top = LymStreamOpenEncoders(sink, dict, parms);
    if (length > 0) QSStreamWriteBytes(top, bytes, length);
    QSStream layers = top;
    top = sink;
    LymFinishLayers(layers, sink);
    if (QSStreamFlush(sink) != 0) QSRaiseNoReturn(QSErrShortWrite);
  });
  // What went wrong at the foot says more than the short write above it.
  if (p->failure) err = p->failure;
  if (err) {
    LymAbandonLayers(top, sink);
    QSStreamCloseNoFinish(sink);
    QSRaiseNoReturn(err);
  }
  QSInt32 count = p->size;
  if (out) {
    *out = p->block;
    p->block = nullptr;
  }
  QSStreamCloseNoFinish(sink);
  return count;
}

// Brings an indirect integer Length to the count of encoded bytes; with
// `replace`, a Length of another kind becomes such an integer.
static void SetEncodedLength(LymDoc doc, LymObj dict, QSInt32 count, bool replace) {
  QSAtom lengthKey = QSAtom_Length;
  LymObj len = LymDictGetValue(dict, lengthKey);
  if (LymObjIsIndirect(len) && LymObjGetType(len) == LymTypeInteger) {
    LymEntry *e = LymObjLoad(len);
    if (e->value.i == count) return;
    e->value.i = count;
    LymObjMarkLengthChanged(len, e);
  } else if (replace) {
    LymDictPutValue(dict, lengthKey, LymIntegerNew(doc, 1, count));
  }
}

// The count of encoded bytes of held data, or -1 when an encoder cannot
// take them: that is reported when the data are read or written.
static QSInt32 EncodedCount(LymObj dict, LymObj parms, const unsigned char *bytes, QSInt32 length) {
  QSInt32 count = -1;
  QSTryIgnoreButNoMemory([&] { count = EncodeHeld(dict, parms, bytes, length, nullptr); });
  return count;
}

LymObj QSCALL LymStreamNew(LymDoc doc, QSBool indirect, QSStream source, QSInt32 start, QSBool encodeOnWrite,
                           LymObj attributes, LymObj encodeParms, QSInt32 length) {
  if (!indirect || !doc) QSRaiseNoReturn(QSErrBadParm);
  LymObj dict = attributes;
  bool madeDict = false;
  if (LymObjGetType(attributes) == LymTypeNull) {
    dict = LymDictNew(doc, 0, 1);
    madeDict = true;
  } else if (LymObjGetType(attributes) != LymTypeDict) {
    QSRaiseNoReturn(LymErrNeedDict);
  } else if (attributes.head & LymObjIndirectFlag) {
    QSRaiseNoReturn(LymErrIndirectStreamDict);
  }
  // Each guard undoes one step when a later one raises.
  auto dropDict = QSOnRaise([&] {
    if (madeDict) LymObjDestroy(dict);
  });
  LymStreamData *sd = LymStreamDataNew(doc);
  auto dropRecord = QSOnRaise([&] {
    if (sd->held) LymDocFreeData(doc, sd->held, (QSUns32)sd->heldLength);
    LymDocFreeData(doc, sd, 32);
  });
  sd->dict = dict;
  sd->encodeParms = encodeParms;
  sd->encodeOnWrite = encodeOnWrite ? 1 : 0;
  sd->length = length;
  HoldData(doc, source, start, length, &sd->held, &sd->heldLength);
  QSUns32 id = 0;
  LymEntry *e = LymDocNewEntry(doc, 1, &id, 1);
  // The entry owns the record now: destroying the stream frees it.
  dropRecord.Dismiss();
  e->typeMarks = LymTypeStream;
  e->flags = LymEntryTypeKnown | LymEntryDataPresent | LymEntryChanged | LymEntryChangedSinceOpen;
  e->value.block = sd;
  e->location = LymLocMemory;
  LymObj stream = LymObjMake(LymObjMakeHead(LymTypeStream, 1, e->gen), id);
  auto dropStream = QSOnRaise([&] { LymObjDestroy(stream); });
  {
    // A dictionary that could not be attached is not the stream's to detach.
    auto unlinkDict = QSOnRaise([&] { sd->dict = LymObjGetNull(); });
    LymObjSetContainer(dict, id, 1);
    unlinkDict.Dismiss();
  }
  QSAtom lengthKey = QSAtom_Length;
  if (!LymDictHasKey(dict, lengthKey)) {
    QSInt32 known = length < 0 ? sd->heldLength : length;
    bool late = length < 0 || (encodeOnWrite && LymDictHasKey(dict, QSAtom_Filter));
    LymDictPutValue(dict, lengthKey, LymIntegerNew(doc, late ? 1 : 0, known));
  }
  // Length tells what the file will hold: the data as encoded.
  if (HeldUnencoded(sd)) {
    QSInt32 count = EncodedCount(dict, encodeParms, sd->held, sd->heldLength);
    if (count >= 0) SetEncodedLength(doc, dict, count, true);
  }
  dropStream.Dismiss();
  dropDict.Dismiss();
  return stream;
}

LymObj QSCALL LymStreamGetDict(LymObj stream) { return StreamData(stream)->dict; }

QSInt32 QSCALL LymStreamGetLength(LymObj stream) {
  return LymIntegerGetValue(LymDictGetValue(StreamData(stream)->dict, QSAtom_Length));
}

QSInt32 QSCALL LymStreamGetDataPos(LymObj stream) {
  LymStreamData *sd = StreamData(stream);
  LymDoc doc = LymObjGetDoc(stream);
  if (sd->held || !sd->source || sd->source != doc->readStream) QSRaiseNoReturn(LymErrNotStored);
  return sd->start;
}

// Windows device names (CON, NUL, COM1, ...) open devices, not files, with
// any extension and in any folder.
static bool IsDeviceName(const char *seg, QSInt32 n) {
  QSInt32 stem = 0;
  while (stem < n && seg[stem] != '.') ++stem;
  char up[5] = {0};
  if (stem < 3 || stem > 4) return false;
  for (QSInt32 i = 0; i < stem; ++i) up[i] = (char)(seg[i] >= 'a' && seg[i] <= 'z' ? seg[i] - 32 : seg[i]);
  if (stem == 3)
    return !std::strcmp(up, "CON") || !std::strcmp(up, "PRN") || !std::strcmp(up, "AUX") || !std::strcmp(up, "NUL");
  return (!std::strncmp(up, "COM", 3) || !std::strncmp(up, "LPT", 3)) && up[3] >= '0' && up[3] <= '9';
}

QSBool LymExternalPathIsSafe(const char *path, QSInt32 length) {
  if (!path || length <= 0) return 0;
  if (path[0] == '/' || path[0] == '\\') return 0;  // absolute, network or device
  QSInt32 depth = 0;
  QSInt32 i = 0;
  while (i < length) {
    QSInt32 j = i;
    while (j < length && path[j] != '/' && path[j] != '\\') {
      unsigned char c = (unsigned char)path[j];
      if (c == 0 || c == ':' || c < 0x20) return 0;  // drives, streams, control bytes
      ++j;
    }
    QSInt32 n = j - i;
    if (IsDeviceName(path + i, n)) return 0;
    if (n == 2 && path[i] == '.' && path[i + 1] == '.') {
      if (--depth < 0) return 0;
    } else if (n > 0 && !(n == 1 && path[i] == '.')) {
      ++depth;
    }
    i = j + 1;
  }
  return depth > 0 ? 1 : 0;
}

// The file name that an F entry gives, when it is a string or a file
// specification dictionary holding one.
static bool ExternalName(LymObj spec, const unsigned char **bytes, QSInt32 *length) {
  LymObjType t = LymObjGetType(spec);
  if (t == LymTypeDict) {
    // "UF" and "Unix" are not predefined names.
    const QSAtom keys[] = {QSAtom_F, QSAtomFromString("UF"), QSAtom_DOS, QSAtomFromString("Unix")};
    for (QSAtom k : keys) {
      LymObj v = LymDictGetValue(spec, k);
      if (LymObjGetType(v) == LymTypeString) {
        spec = v;
        t = LymTypeString;
        break;
      }
    }
  }
  if (t != LymTypeString) return false;
  *bytes = LymStringGetBytes(spec, length);
  return true;
}

QSStream QSCALL LymStreamOpenData(LymObj stream, QSInt32 mode) {
  LymEntry *e = nullptr;
  auto *sd = static_cast<LymStreamData *>(LymObjGetData(stream, LymTypeStream, &e));
  // The opens below allocate; a purge must not page the data out under us.
  LymEntryLock lock(e);
  LymDoc doc = LymObjGetDoc(stream);
  LymObj dict = sd->dict;
  bool inFileOnly = (mode & LymStreamInFileOnly) != 0;
  mode &= ~LymStreamInFileOnly;
  if (!inFileOnly && LymDictHasKey(dict, QSAtom_F)) {
    // Data in another file: only a file beside the document or below its
    // folder may be read, never an arbitrary path from a stranger's file.
    const unsigned char *name = nullptr;
    QSInt32 n = 0;
    if (!ExternalName(LymDictGetValue(dict, QSAtom_F), &name, &n) ||
        !LymExternalPathIsSafe(reinterpret_cast<const char *>(name), n))
      QSRaiseNoReturn(LymErrExternalAbsent);
    // Such a file is not opened here: it counts as absent.
    QSRaiseNoReturn(LymErrExternalAbsent);
  }
  if (HeldUnencoded(sd)) {
    // The held data are the decoded data; raw and decrypted they are what
    // the file will hold, encoded as the writer encodes them.
    if (mode == 2) return LymBytesStreamOpen(sd->held, sd->heldLength);
    unsigned char *block = nullptr;
    QSInt32 count = EncodeHeld(dict, sd->encodeParms, sd->held, sd->heldLength, &block);
    QSStream s = LymBytesStreamTake(block, count);
    QSErrorCode err = QSTry([&] { SetEncodedLength(doc, dict, count, false); });
    if (err) {
      QSStreamClose(s);
      QSRaiseNoReturn(err);
    }
    return s;
  }
  QSStream s = nullptr;
  if (sd->held || !sd->source) {
    s = LymBytesStreamOpen(sd->held, sd->heldLength);
  } else {
    QSInt32 length = sd->encodeOnWrite ? sd->length : LymStreamGetLength(stream);
    if (length < 0) QSRaiseNoReturn(LymErrNeedNumber);
    s = LymRangeStreamOpen(sd->source, sd->start, length);
  }
  // Only data still in the file are encrypted; held data are plain.
  if (mode >= 1 && !sd->held && sd->source && sd->source == doc->readStream && doc->cryptKeyLength > 0) {
    unsigned char key[LymObjKeyMax];
    QSInt32 keyLength = 0;
    QSErrorCode err = QSTry([&] {
      keyLength = LymObjGetCryptKey(doc, stream, sd->source, key, (QSInt32)sizeof key, 0);
      if (keyLength > 0) {
        QSInt32 length = sd->encodeOnWrite ? sd->length : LymStreamGetLength(stream);
        s = LymCryptStreamOpenRead(s, length, key, keyLength);
      }
    });
    QSMemSecureClear(key, sizeof key);
    if (err) {
      QSStreamClose(s);
      QSRaiseNoReturn(err);
    }
  }
  if (mode == 2 && LymDictHasKey(dict, QSAtom_Filter)) {
    QSStream top = s;
    QSErrorCode err = QSTry([&] { top = LymStreamOpenFilters(s, dict, false); });
    if (err) {
      QSStreamClose(s);
      QSRaiseNoReturn(err);
    }
    s = top;
  }
  return s;
}

QSInt32 LymStreamReadData(LymObj stream, void *buffer, QSInt32 count) {
  QSStream s = LymStreamOpenData(stream, 2);
  QSInt32 got = 0;
  QSErrorCode err = QSTry([&] { got = QSStreamRead(buffer, 1, count, s); });
  QSStreamClose(s);
  QSRaiseIfError(err);
  return got;
}

void LymStreamSetData(LymObj stream, QSStream source, QSInt32 start, QSBool encodeOnWrite, LymObj attributes,
                      LymObj encodeParms, QSInt32 length) {
  LymObjType at = LymObjGetType(attributes);
  if (at != LymTypeNull && at != LymTypeDict) QSRaiseNoReturn(LymErrNotDict);
  LymEntry *e = nullptr;
  auto *sd = static_cast<LymStreamData *>(LymObjGetData(stream, LymTypeStream, &e));
  if (e->flags & LymEntryLocked) QSRaiseNoReturn(LymErrNotStored);
  LymEntryLock lock(e);
  LymDoc doc = LymObjGetDoc(stream);
  unsigned char *held = nullptr;
  QSInt32 heldLength = 0;
  HoldData(doc, source, start, length, &held, &heldLength);
  LymObj oldDict = sd->dict;
  LymObj newDict = at == LymTypeDict ? attributes : oldDict;
  QSInt32 encodedCount = -1;
  if (encodeOnWrite && LymDictHasKey(newDict, QSAtom_Filter)) {
    QSErrorCode err = QSTry([&] { encodedCount = EncodedCount(newDict, encodeParms, held, heldLength); });
    if (err) {
      LymDocFreeData(doc, held, (QSUns32)heldLength);
      QSRaiseNoReturn(err);
    }
  }
  if (at == LymTypeDict && !(attributes.head == oldDict.head && attributes.id == oldDict.id)) {
    QSErrorCode err = QSTry([&] {
      if (attributes.head & LymObjIndirectFlag) QSRaiseNoReturn(LymErrIndirectStreamDict);
      LymObjSetContainer(attributes, stream.id, 1);
    });
    if (err) {
      LymDocFreeData(doc, held, (QSUns32)heldLength);
      QSRaiseNoReturn(err);
    }
    LymObjDetach(oldDict, stream.id);
    sd->dict = attributes;
  }
  if (sd->held) LymDocFreeData(doc, sd->held, (QSUns32)sd->heldLength);
  sd->held = held;
  sd->heldLength = heldLength;
  sd->source = nullptr;
  sd->start = 0;
  sd->encodeOnWrite = encodeOnWrite ? 1 : 0;
  sd->length = length;
  sd->encodeParms = encodeParms;
  if (!encodeOnWrite || !LymDictHasKey(sd->dict, QSAtom_Filter)) {
    QSAtom lengthKey = QSAtom_Length;
    LymObj len = LymDictGetValue(sd->dict, lengthKey);
    if (LymObjIsIndirect(len) && LymObjGetType(len) == LymTypeInteger)
      LymObjLoad(len)->value.i = heldLength;
    else
      LymDictPutValue(sd->dict, lengthKey, LymIntegerNew(doc, 0, heldLength));
  } else if (encodedCount >= 0) {
    SetEncodedLength(doc, sd->dict, encodedCount, true);
  }
  LymObjMarkChanged(stream.id);
}
