// The object text writer: objects in the file syntax, stream data,
// cross-reference lines, reference names and the writer's state of a
// document.
#include "obj_write_priv.h"

#include "lym_write.h"

#include <cstring>

#include "filter_chain.h"
#include "lym_security.h"
#include "qs_atom.h"
#include "qs_fixed.h"
#include "qs_format.h"
#include "qs_mem.h"
#include "qs_text.h"

namespace {

struct WriterState {
  LymDoc doc;
  QSInt32 serial;
  const QSInt32 *renumber;
  QSInt32 renumberCount;
  QSUns32 saveFlags;
  bool encryptionChange;
  QSStream scratch;
};

WriterState gWriters[LymMaxDocs];

// The state of a document; a slot left by a closed document starts afresh.
WriterState *StateOf(LymDoc doc) {
  if (!doc || doc->slot < 0 || doc->slot >= LymMaxDocs) QSRaiseNoReturn(QSErrBadParm);
  WriterState *w = &gWriters[doc->slot];
  if (w->doc != doc || w->serial != doc->serial) {
    std::memset(w, 0, sizeof *w);
    w->doc = doc;
    w->serial = doc->serial;
  }
  return w;
}

unsigned char gSpare[LymSpareBufferSize];
bool gSpareInUse = false;

// How one object's text is being written.
struct Ctx {
  QSStream s;
  WriterState *w;
  const QSInt32 *renumber;  // null: numbers as they are
  QSInt32 renumberCount;
  bool scratch;       // the target is the document's scratch file
  bool raw;           // string bytes as they are
  QSInt32 lineStart;  // position after the last line break; -1 unknown
  QSInt32 keyNumber;  // the indirect object whose key strings use; -1 none
  QSUns16 keyGen;
};

QSInt32 Position(QSStream s) { return s->procs->tell ? QSStreamTell(s) : -1; }

void PutCR(Ctx &c) {
  QSStreamPutCR(c.s);
  if (c.lineStart >= 0) c.lineStart = Position(c.s);
}

// A line break once the line has passed 64 bytes.
void BreakLongLine(Ctx &c) {
  if (c.lineStart < 0) return;
  if (Position(c.s) - c.lineStart > 64) PutCR(c);
}

// The number an object is written under; 0 when the renumbering table has
// none for it.
QSInt32 OutNumber(const Ctx &c, QSInt32 number) {
  if (!c.renumber) return number;
  if (number < 0 || number >= c.renumberCount) return 0;
  return c.renumber[number] > 0 ? c.renumber[number] : 0;
}

Ctx MakeCtx(LymDoc doc, QSStream s) {
  Ctx c{};
  c.s = s;
  c.w = StateOf(doc);
  c.scratch = c.w->scratch && c.w->scratch == s;
  // Scratch text keeps the document's own numbers.
  if (!c.scratch && c.w->renumber) {
    c.renumber = c.w->renumber;
    c.renumberCount = c.w->renumberCount;
  }
  c.raw = (c.w->saveFlags & LymSaveRawStrings) != 0;
  c.lineStart = Position(s);
  c.keyNumber = -1;
  return c;
}

// The indirect object that holds a direct composite, through its chain of
// containers.
void FindHolder(LymDoc doc, LymObj obj, QSInt32 *number, QSUns16 *gen) {
  *number = -1;
  *gen = 0;
  QSUns32 id = obj.id;
  for (QSInt32 steps = 0; steps <= LymMaxNesting && id; ++steps) {
    QSInt32 n = (QSInt32)(id & LymObjNumberMask);
    if (id & LymObjIdIndirect) {
      *number = n;
      *gen = LymDocGetEntry(doc, n, 1)->gen;
      return;
    }
    if ((id >> 24) != (QSUns32)doc->slot || n >= doc->direct.count) return;
    id = LymDocGetEntry(doc, n, 0)->container;
  }
}

// The key of the object being written; empty while it has none. Text for
// the scratch file keeps the document's own numbers and stays plain.
QSInt32 KeyOf(const Ctx &c, LymDoc doc, unsigned char *key) {
  if (c.keyNumber < 0 || c.scratch) return 0;
  if (doc->cryptKeyLength <= 0 && !(doc->cryptWriting && doc->newCryptKeyLength > 0)) return 0;
  // The encryption dictionary is never encrypted, whatever number it gets.
  if (LymObjIsIndirect(doc->encrypt) && (QSInt32)(doc->encrypt.id & LymObjNumberMask) == c.keyNumber &&
      LymDocFromId(doc->encrypt.id) == doc)
    return 0;
  QSInt32 number = OutNumber(c, c.keyNumber);
  if (number <= 0) return 0;
  return LymCryptKeyFor(doc, number, c.renumber ? 0 : c.keyGen, c.s, key, LymObjKeyMax);
}

// Wipes a key buffer when the scope ends.
struct KeyBuffer {
  unsigned char bytes[LymObjKeyMax] = {};
  KeyBuffer() = default;
  ~KeyBuffer() { QSMemSecureClear(bytes, sizeof bytes); }
  KeyBuffer(const KeyBuffer &) = delete;
  KeyBuffer &operator=(const KeyBuffer &) = delete;
};

}  // namespace

void LymWriteFixedSpace(QSStream s, QSFixed value) {
  char buf[24];
  QSFixedToDecimal(value, buf, (QSInt32)sizeof buf - 1, 5);
  QSInt32 n = (QSInt32)std::strlen(buf);
  buf[n++] = ' ';
  QSStreamWriteBytes(s, buf, n);
}

namespace {

void WriteScalar(QSStream s, LymObjType type, QSInt32 value, QSUns32 realTag) {
  switch (type) {
    case LymTypeInteger: QSStreamWriteIntSpace(s, value); break;
    case LymTypeFixed: LymWriteRealSpace(s, value, realTag); break;
    case LymTypeBoolean: QSStreamWriteCString(s, (value & 0xFFFF) ? "true " : "false "); break;
    case LymTypeName:
      QSStreamPutChar(s, '/');
      QSStreamWritePDFName(s, (QSAtom)value);
      QSStreamPutSpace(s);
      break;
    default: QSStreamWriteCString(s, "null "); break;
  }
}

// A write stream layer that passes everything to the stream below and
// remembers how many bytes went down and the last of them.
struct TapPriv {
  QSStreamPrivHead h;
  QSInt32 count;
  QSInt32 last;
  QSErrorCode failure;
  unsigned char buf[1024];
};

QSInt32 QSCALL TapPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<TapPriv *>(s->priv);
  QSInt32 n = (QSInt32)(s->cur - s->base);
  if (p->failure) return -1;
  if (n > 0) {
    // A raise from below is kept and reported by the tap's owner, so that
    // it never unwinds through the filters above.
    QSErrorCode err = QSTry([&] { QSStreamWriteBytes(p->h.below, s->base, n); });
    if (err) {
      p->failure = err;
      s->error = 1;
      return -1;
    }
    p->count += n;
    p->last = s->base[n - 1];
  }
  s->cur = s->base;
  s->avail = (QSInt16)(sizeof p->buf - 1);
  *s->cur++ = (unsigned char)c;
  return c & 0xFF;
}

const QSStreamProcs kTapProcs = {TapPut, nullptr, nullptr, nullptr, nullptr, nullptr};

class Tap {
 public:
  explicit Tap(QSStream target) {
    p_ = static_cast<TapPriv *>(QSMemCallocChecked(1, sizeof(TapPriv)));
    p_->last = '\n';
    s_ = QSStreamInitPriv(&p_->h, &kTapProcs, target);
    s_->base = s_->cur = p_->buf;
    s_->avail = (QSInt16)sizeof p_->buf;
  }
  ~Tap() {
    QSStreamBelow(s_) = nullptr;
    QSStreamCloseNoFinish(s_);
  }
  QSStream stream() const { return s_; }
  // Pushes the buffered bytes down; raises what went wrong below.
  void Flush() {
    if (!p_->failure && s_->cur > s_->base) {
      if (TapPut(0, s_) != -1) {
        s_->cur--;
        s_->avail++;
      }
    }
    if (p_->failure) QSRaiseNoReturn(p_->failure);
  }
  // Raises what the target raised, when it did, else err: the target's own
  // error says more than the short write it caused above.
  [[noreturn]] void Reraise(QSErrorCode err) { QSRaiseNoReturn(p_->failure ? p_->failure : err); }
  QSInt32 count() const { return p_->count; }
  QSInt32 last() const { return p_->last; }
  Tap(const Tap &) = delete;
  Tap &operator=(const Tap &) = delete;

 private:
  TapPriv *p_;
  QSStream s_;
};

bool DataFromOwnFile(LymDoc doc, const LymStreamData *sd) {
  return !sd->held && sd->source && sd->source == doc->readStream;
}

// Copies the data through decryption, encryption and encoding as needed
// into `tap`; closes every layer opened here.
void WriteDataLayers(LymObj stream, QSStream tap, const unsigned char *key, QSInt32 keyLength) {
  auto *sd = static_cast<LymStreamData *>(LymObjGetData(stream, LymTypeStream, nullptr));
  LymDoc doc = LymObjGetDoc(stream);
  bool ownFile = DataFromOwnFile(doc, sd);
  bool encode = sd->encodeOnWrite && LymDictHasKey(sd->dict, QSAtom_Filter);
  QSInt32 count = sd->encodeOnWrite ? sd->length : LymStreamGetLength(stream);
  LymObj parms = sd->encodeParms;
  // Data still to be encoded are read as they are held, decoded.
  QSStream data = LymStreamOpenData(stream, encode ? 2 : ownFile ? 1 : 0);
  QSStream top = tap;
  QSErrorCode err = QSTry([&] {
    // Encoded first, then encrypted.
    if (keyLength > 0) top = LymCryptStreamOpenWrite(top, key, keyLength);
    if (encode) top = LymStreamOpenEncoders(top, stream, parms);
    LymCopyStreamData(data, top, count);
    // The layers are closed by finishing them, also when that fails.
    QSStream layers = top;
    top = tap;
    LymFinishLayers(layers, tap);
  });
  QSStreamClose(data);
  if (err) {
    LymAbandonLayers(top, tap);
    QSRaiseNoReturn(err);
  }
}

// The data of a stream object between "stream" CR LF and "endstream".
void WriteStreamBody(Ctx &c, LymObj stream) {
  auto *sd = static_cast<LymStreamData *>(LymObjGetData(stream, LymTypeStream, nullptr));
  LymDoc doc = LymObjGetDoc(stream);
  QSAtom lengthKey = QSAtom_Length;
  LymObj length = LymDictGetValue(sd->dict, lengthKey);
  Tap tap(c.s);
  bool copied = false;
  // Data still to be encoded have encoded bytes even when they are empty
  // (an LZW stream holds at least its clear and end codes).
  bool toEncode = sd->encodeOnWrite && LymDictHasKey(sd->dict, QSAtom_Filter);
  if ((sd->held || sd->source || toEncode) && LymStreamGetLength(stream) != 0) {
    KeyBuffer kb;
    unsigned char *key = kb.bytes;
    QSInt32 keyLength = KeyOf(c, doc, key);
    bool encode = sd->encodeOnWrite && LymDictHasKey(sd->dict, QSAtom_Filter);
    // Encrypted data of the file keep their bytes only under the same
    // object key: not when the encryption changes or numbers change.
    // The scratch file takes them decrypted.
    bool encrypted = doc->cryptKeyLength > 0;
    bool ownFile = DataFromOwnFile(doc, sd);
    bool asTheyAre = ownFile ? !(encrypted && (c.scratch || c.renumber)) : keyLength == 0;
    if (!c.w->encryptionChange && !encode && asTheyAre) {
      QSInt32 count = sd->encodeOnWrite ? sd->length : LymStreamGetLength(stream);
      QSStream data = LymStreamOpenData(stream, 0);
      QSErrorCode err = QSTry([&] { LymCopyStreamData(data, tap.stream(), count); });
      QSStreamClose(data);
      if (err) tap.Reraise(err);
    } else {
      QSErrorCode err = QSTry([&] { WriteDataLayers(stream, tap.stream(), key, keyLength); });
      if (err) tap.Reraise(err);
    }
    copied = true;
  }
  tap.Flush();
  if (copied && tap.count() != LymStreamGetLength(stream)) {
    // The Length must say what was written. Only an indirect integer can
    // be set afterwards; the scratch file cannot do with anything else.
    bool indirectInteger = LymObjIsIndirect(length) && LymObjGetType(length) == LymTypeInteger;
    if (indirectInteger) {
      LymEntry *e = LymObjLoad(length);
      e->value.i = tap.count();
      LymObjMarkLengthChanged(length, e);
    } else if (c.scratch) {
      LymObjType t = LymObjGetType(length);
      QSRaiseNoReturn(t == LymTypeInteger ? LymErrNotStored : LymErrNeedNumber);
    }
  }
  if (tap.last() != '\r' && tap.last() != '\n') QSStreamPutCR(c.s);
}

void WriteValue(Ctx &c, LymObj obj, QSInt32 depth);

void WriteObject(Ctx &c, LymObj obj, QSInt32 depth) {
  if (depth > LymMaxNesting) QSRaiseNoReturn(LymErrWriteTooDeep);
  if (LymObjIsDirectScalar(obj)) {
    WriteScalar(c.s, (LymObjType)LymObjHeadType(obj.head), (QSInt32)obj.id, LymRealTagOf(obj));
    return;
  }
  bool indirect = (obj.head & LymObjIndirectFlag) != 0;
  LymObjType type = LymObjGetType(obj);
  LymDoc doc = LymDocFromId(obj.id);
  QSInt32 number = (QSInt32)(obj.id & LymObjNumberMask);
  if (type == LymTypeNull) {
    QSInt32 start = Position(c.s);
    if (indirect) {
      // An object that is null is still in use: its entry points at it.
      LymEntry *e = LymObjFindEntry(obj, nullptr);
      if (e && start >= 0) e->scratchCopy = c.scratch ? (QSInt32)((QSUns32)start | 0x80000000u) : start;
      QSStreamWriteIntSpace(c.s, OutNumber(c, number));
      QSStreamWriteIntSpace(c.s, c.renumber ? 0 : LymObjHeadGen(obj.head));
      QSStreamWriteCString(c.s, "obj");
      PutCR(c);
    }
    QSStreamWriteCString(c.s, "null ");
    if (indirect) {
      PutCR(c);
      QSStreamWriteCString(c.s, "endobj");
      PutCR(c);
    }
    return;
  }
  LymEntry *e = LymObjLoad(obj);
  LymEntryLock lock(e);
  QSInt32 start = Position(c.s);
  Ctx saved = c;
  if (indirect) {
    c.keyNumber = number;
    c.keyGen = e->gen;
    QSStreamWriteIntSpace(c.s, OutNumber(c, number));
    QSStreamWriteIntSpace(c.s, c.renumber ? 0 : e->gen);
    QSStreamWriteCString(c.s, "obj");
    PutCR(c);
  } else if (depth == 0) {
    FindHolder(doc, obj, &c.keyNumber, &c.keyGen);
  }
  switch (type) {
    case LymTypeInteger:
    case LymTypeFixed:
    case LymTypeBoolean:
    case LymTypeName: WriteScalar(c.s, type, e->value.i, e->realTag); break;
    case LymTypeString: {
      QSInt32 n = 0;
      const unsigned char *bytes = LymStringGetBytes(obj, &n);
      KeyBuffer kb;
      QSInt32 keyLength = KeyOf(c, doc, kb.bytes);
      if (keyLength > 0 && n > 0) {
        auto *cipher = static_cast<unsigned char *>(QSMemAllocChecked((QSUns32)n));
        QSErrorCode err = QSTry([&] {
          LymCryptBytes(bytes, n, cipher, kb.bytes, keyLength);
          QSStreamWritePSString(c.s, cipher, n, c.raw);
        });
        QSMemFree(cipher);
        QSRaiseIfError(err);
      } else {
        QSStreamWritePSString(c.s, bytes, n, c.raw);
      }
      break;
    }
    case LymTypeDict: {
      QSStreamWriteCString(c.s, "<<");
      if (!indirect) start = Position(c.s);
      QSStreamPutSpace(c.s);
      if (indirect) PutCR(c);
      bool any = false;
      for (QSInt32 i = 0;; i += 2) {
        // The block is fetched anew for every pair: writing may load.
        auto *d = static_cast<LymArrayData *>(LymObjGetData(obj, LymTypeDict, nullptr));
        if (i + 1 >= d->count) break;
        LymObj key = d->slots[i], value = d->slots[i + 1];
        if (!(value.head & LymObjIndirectFlag) && LymObjGetType(value) == LymTypeNull) continue;
        if (any) {
          if (indirect)
            PutCR(c);
          else
            BreakLongLine(c);
        }
        any = true;
        QSStreamPutChar(c.s, '/');
        QSStreamWritePDFName(c.s, LymKeyAtom(key));
        QSStreamPutSpace(c.s);
        WriteValue(c, value, depth);
      }
      if (indirect) PutCR(c);
      QSStreamWriteCString(c.s, ">> ");
      break;
    }
    case LymTypeArray: {
      QSStreamPutChar(c.s, '[');
      if (!indirect) start = Position(c.s);
      QSStreamPutSpace(c.s);
      if (indirect) PutCR(c);
      for (QSInt32 i = 0;; ++i) {
        auto *a = static_cast<LymArrayData *>(LymObjGetData(obj, LymTypeArray, nullptr));
        if (i >= a->count) break;
        if (i > 0) BreakLongLine(c);
        WriteValue(c, a->slots[i], depth);
      }
      if (indirect) {
        PutCR(c);
        QSStreamPutChar(c.s, ']');
      } else {
        QSStreamWriteCString(c.s, "] ");
      }
      break;
    }
    case LymTypeStream: {
      LymObj dict = LymStreamGetDict(obj);
      if (LymObjGetType(dict) == LymTypeDict)
        WriteValue(c, dict, depth);
      else
        QSStreamWriteCString(c.s, "<< >> ");
      PutCR(c);
      QSStreamWriteCString(c.s, "stream\r\n");
      WriteStreamBody(c, obj);
      QSStreamWriteCString(c.s, "endstream");
      break;
    }
    default: QSStreamWriteCString(c.s, "null "); break;
  }
  if (indirect) {
    PutCR(c);
    QSStreamWriteCString(c.s, "endobj");
    PutCR(c);
  }
  if (start >= 0) e->scratchCopy = c.scratch ? (QSInt32)((QSUns32)start | 0x80000000u) : start;
  QSInt32 lineStart = c.lineStart;
  c = saved;
  c.lineStart = lineStart;
}

void WriteValue(Ctx &c, LymObj obj, QSInt32 depth) {
  if (!(obj.head & LymObjIndirectFlag)) {
    WriteObject(c, obj, depth + 1);
    return;
  }
  QSInt32 number = OutNumber(c, (QSInt32)(obj.id & LymObjNumberMask));
  if (number == 0) {
    QSStreamWriteCString(c.s, "null ");
    return;
  }
  QSStreamWriteIntSpace(c.s, number);
  QSStreamWriteIntSpace(c.s, c.renumber ? 0 : LymObjHeadGen(obj.head));
  QSStreamWriteCString(c.s, "R ");
}

// Writes a digit field of the given width, zeros on the left.
void PutDigits(char *out, QSUns32 value, QSInt32 width) {
  for (QSInt32 i = width - 1; i >= 0; --i) {
    out[i] = (char)('0' + value % 10);
    value /= 10;
  }
}

// Makes *c the context for writing an object of a document into `stream`;
// false, having written "null ", where the document is gone.
bool ContextOf(LymObj obj, QSStream stream, Ctx *c) {
  LymDoc doc = LymDocFromId(obj.id);
  if (!doc) {
    QSStreamWriteCString(stream, "null ");
    return false;
  }
  *c = MakeCtx(doc, stream);
  return true;
}

}  // namespace

QSStream LymStreamOpenEncoders(QSStream below, LymObj streamOrDict, LymObj encodeParms) {
  QSStream top = FilterOpenChain(streamOrDict, encodeParms, 0, below);
  if (!top) QSRaiseNoReturn(FilterErrUnknown);  // an encoder refused its parameters
  return top;
}

LymCopyBuffer::LymCopyBuffer(QSInt32 count) {
  QSInt32 want = count < 0 || count > LymCopyBufferMax ? LymCopyBufferMax : count;
  if (want < 1) want = 1;
  data_ = static_cast<unsigned char *>(QSMemAlloc((QSUns32)want));
  if (data_) {
    size_ = want;
    return;
  }
  if (gSpareInUse) QSRaiseNoReturn(QSErrArrayNoMemory);
  gSpareInUse = true;
  spare_ = true;
  data_ = gSpare;
  size_ = want < LymSpareBufferSize ? want : LymSpareBufferSize;
}

LymCopyBuffer::~LymCopyBuffer() {
  if (spare_)
    gSpareInUse = false;
  else
    QSMemFree(data_);
}

void LymCopyStreamData(QSStream src, QSStream dst, QSInt32 count) {
  LymCopyBuffer buf(count);
  QSInt32 left = count;
  for (;;) {
    QSInt32 want = buf.size();
    if (count >= 0) {
      if (left == 0) break;
      if (left < want) want = left;
    }
    QSInt32 got = QSStreamRead(buf.data(), 1, want, src);
    if (got <= 0) {
      if (count >= 0) QSRaiseNoReturn(LymErrWriteDataShort);
      break;
    }
    QSStreamWriteBytes(dst, buf.data(), got);
    if (count >= 0) left -= got;
  }
}

void LymFinishLayers(QSStream top, QSStream stop) {
  if (top == stop) return;
  bool failed = false;
  QSStream above = nullptr;
  for (QSStream x = top; x && x != stop; x = QSStreamBelow(x)) {
    if (!failed) {
      if (QSStreamFlush(x) != 0 || (x->procs->finish && x->procs->finish(x) < 0) || x->error) failed = true;
    }
    above = x;
  }
  // The layers go; stop stays open.
  if (above) QSStreamBelow(above) = nullptr;
  QSStreamCloseNoFinish(top);
  if (failed) QSRaiseNoReturn(QSErrShortWrite);
}

void LymAbandonLayers(QSStream top, QSStream stop) {
  if (top && top != stop) QSStreamCloseChain(top, stop);
}

extern "C" void LymObjWriteFile(LymObj obj, QSStream stream) {
  if (LymObjIsDirectScalar(obj)) {
    WriteScalar(stream, (LymObjType)LymObjHeadType(obj.head), (QSInt32)obj.id, LymRealTagOf(obj));
    return;
  }
  Ctx c{};
  if (!ContextOf(obj, stream, &c)) return;
  WriteObject(c, obj, 0);
  if (LymObjGetType(obj) == LymTypeStream && !c.scratch) QSTryIgnore([&] { LymObjUnload(obj); });
}

extern "C" void LymObjWriteValue(LymObj obj, QSStream stream) {
  if (!(obj.head & LymObjIndirectFlag)) {
    LymObjWriteFile(obj, stream);
    return;
  }
  Ctx c{};
  if (!ContextOf(obj, stream, &c)) return;
  WriteValue(c, obj, 0);
}

extern "C" void LymStreamWriteData(LymObj stream, QSStream target, const unsigned char *key, QSInt32 keyLength) {
  Tap tap(target);
  QSErrorCode err = QSTry([&] { WriteDataLayers(stream, tap.stream(), key, keyLength); });
  if (err) tap.Reraise(err);
  tap.Flush();
}

extern "C" void LymXrefWriteLine(QSStream target, QSInt32 number, LymDoc doc, QSBool zeroGen, QSBool zeroOffset) {
  LymEntry *e = LymDocGetEntry(doc, number, 1);
  bool used = e->location != LymLocFree;
  QSUns32 offset = 0;
  if (used)
    offset = e->scratchCopy == LymLocMemory ? 0u : ((QSUns32)e->scratchCopy & 0x7FFFFFFFu);
  else if (e->value.i > 0)
    offset = (QSUns32)e->value.i;
  char line[20];
  PutDigits(line, zeroOffset ? 0u : offset, 10);
  line[10] = ' ';
  PutDigits(line + 11, zeroGen ? 0u : e->gen, 5);
  line[16] = ' ';
  line[17] = used ? 'n' : 'f';
  line[18] = '\r';
  line[19] = '\n';
  QSStreamWriteBytes(target, line, 20);
}

extern "C" QSInt32 LymObjMakeRefName(LymObj obj, char *out, QSInt32 size, QSBool withSlash) {
  QSInt32 number = LymObjGetNumber(obj);
  char text[16];
  QSInt32 n = 0;
  if (withSlash) text[n++] = '/';
  text[n++] = (obj.head & LymObjIndirectFlag) ? 'N' : 'D';
  char digits[12];
  QSInt32 d = 0;
  QSUns32 v = (QSUns32)number;
  do {
    digits[d++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  while (d) text[n++] = digits[--d];
  if (out && size > 0) {
    QSInt32 copy = n < size - 1 ? n : size - 1;
    std::memcpy(out, text, (size_t)copy);
    out[copy] = 0;
  }
  return n;
}

void LymObjMarkLengthChanged(LymObj obj, LymEntry *entry) {
  if (LymObjIsDirectScalar(obj)) return;
  if (entry) {
    entry->flags |= LymEntryChanged | LymEntryChangedSinceOpen;
    entry->location = LymLocMemory;
  }
  LymObjMarkChanged(obj.id);
}

extern "C" void LymDocSetRenumberTable(LymDoc doc, const QSInt32 *newNumbers, QSInt32 count) {
  WriterState *w = StateOf(doc);
  w->renumber = count > 0 ? newNumbers : nullptr;
  w->renumberCount = w->renumber ? count : 0;
}

extern "C" const QSInt32 *LymDocGetRenumberTable(LymDoc doc, QSInt32 *count) {
  WriterState *w = StateOf(doc);
  if (count) *count = w->renumberCount;
  return w->renumber;
}

extern "C" void LymDocSetSaveFlags(LymDoc doc, QSUns32 flags) { StateOf(doc)->saveFlags = flags; }
extern "C" QSUns32 LymDocGetSaveFlags(LymDoc doc) { return StateOf(doc)->saveFlags; }
extern "C" void LymDocSetEncryptionChange(LymDoc doc, QSBool changing) {
  StateOf(doc)->encryptionChange = changing != 0;
  doc->cryptWriting = changing ? 1 : 0;
}
extern "C" void LymDocSetScratchWriteStream(LymDoc doc, QSStream stream) { StateOf(doc)->scratch = stream; }
extern "C" QSStream LymDocGetScratchWriteStream(LymDoc doc) { return StateOf(doc)->scratch; }
