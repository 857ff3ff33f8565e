// The PostScript-compatible form of objects, for the printing code.
#include "lym_write.h"

#include "qs_atom.h"
#include "obj_write_priv.h"
#include "qs_filters.h"
#include "qs_format.h"
#include "qs_mem.h"

namespace {

// Writes an object as one PostScript text in which references are expanded in place, where the
// file writer would put "R". LymObjWrite sets up a zeroed context and starts WritePS, which
// recurses through dictionaries and arrays and hands a stream to WriteStreamData, so that a stream
// gives only its decoded data. The whole walk shares the context: path holds the indirect
// composites still open, to stop cycles, and visits bounds how often shared objects are expanded.
// A depth adds at most one path entry, so depths 0 to LymMaxNesting just fit the array.
struct PSCtx {
  QSStream s;
  bool ascii85;
  bool raw;
  QSInt32 visits;
  QSInt32 pathLength;
  QSUns32 path[LymMaxNesting + 1];  // indirect objects being written
};

// Stream data, decoded, as hexadecimal or base-85 string text.
void WriteStreamData(PSCtx &c, LymObj stream) {
  QSStreamWriteCString(c.s, c.ascii85 ? " <~" : " <");
  QSStreamPutCR(c.s);
  QSInt32 length = LymCopyBufferMax;
  // A Length that cannot be read leaves the default, since it only sizes the buffer; running out
  // of memory still raises.
  QSTryIgnoreButNoMemory([&] { length = LymStreamGetLength(stream); });
  QSStream data = LymStreamOpenData(stream, 2);
  QSStream enc = nullptr;
  QSErrorCode err = QSTry([&] {
    enc = c.ascii85 ? FilterASCII85EncodeOpen(c.s) : FilterASCIIHexEncodeOpen(c.s);
    // The buffer is sized by Length; the decoded data are copied to their end.
    LymCopyBuffer buf(length);
    for (QSInt32 got; (got = QSStreamRead(buf.data(), 1, buf.size(), data)) > 0;)
      QSStreamWriteBytes(enc, buf.data(), got);
    // LymFinishLayers closes the encoder even when it raises, so enc is cleared first; otherwise
    // the error branch would close it a second time.
    QSStream top = enc;
    enc = nullptr;
    LymFinishLayers(top, c.s);
  });
  QSStreamClose(data);
  if (err) {
    LymAbandonLayers(enc, c.s);
    QSRaiseNoReturn(err);
  }
}

void WritePS(PSCtx &c, LymObj obj, QSInt32 depth) {
  if (depth > LymMaxNesting || ++c.visits > LymWriteMaxVisits) QSRaiseNoReturn(LymErrWriteTooDeep);
  LymObjType type = LymObjGetType(obj);
  bool indirect = (obj.head & LymObjIndirectFlag) != 0;
  // Only open ancestors count: an array naming object 5 twice writes it twice, but an object 5
  // that holds itself raises.
  if (indirect && type >= LymTypeString) {
    // A reference back to an object still being written would never end.
    for (QSInt32 i = 0; i < c.pathLength; ++i)
      if (c.path[i] == obj.id) QSRaiseNoReturn(LymErrWriteTooDeep);
  }
  QSInt32 value = 0;
  if (type <= LymTypeName) LymObjResolve(obj, &value);
  switch (type) {
    case LymTypeInteger: QSStreamWriteIntSpace(c.s, value); return;
    case LymTypeFixed: LymWriteRealSpace(c.s, value, indirect ? LymObjLoad(obj)->realTag : LymRealTagOf(obj)); return;
    // Only the low 16 bits decide: 1 gives true, 0x10000 gives false.
    case LymTypeBoolean: QSStreamWriteCString(c.s, (value & 0xFFFF) ? "true " : "false "); return;
    case LymTypeName: QSStreamWritePSName(c.s, (QSAtom)value, c.raw, 0); return;
    case LymTypeString: {
      QSInt32 n = 0;
      const unsigned char *bytes = LymStringGetBytes(obj, &n);
      QSStreamWritePSString(c.s, bytes, n, c.raw);
      return;
    }
    case LymTypeDict:
    case LymTypeArray:
    case LymTypeStream: break;
    default: QSStreamWriteCString(c.s, "null "); return;
  }
  LymEntryLock lock(LymObjLoad(obj));
  if (indirect) c.path[c.pathLength++] = obj.id;
  if (type == LymTypeStream) {
    WriteStreamData(c, obj);
  } else if (type == LymTypeDict) {
    QSStreamWriteCString(c.s, "<<");
    for (QSInt32 i = 0;; i += 2) {
      auto *d = static_cast<LymArrayData *>(LymObjGetData(obj, LymTypeDict, nullptr));
      if (i + 1 >= d->count) break;
      LymObj key = d->slots[i], val = d->slots[i + 1];
      if (i > 0) QSStreamPutCR(c.s);
      QSInt32 k = 0;
      if (LymObjResolve(key, &k) == LymTypeName)
        QSStreamWritePSName(c.s, (QSAtom)k, c.raw, 1);
      else
        WritePS(c, key, depth + 1);
      // A null value is written out, unlike in the file writer, which drops the pair of a direct
      // null.
      WritePS(c, val, depth + 1);
    }
    QSStreamWriteCString(c.s, ">> ");
  } else {
    QSStreamPutChar(c.s, '[');
    for (QSInt32 i = 0;; ++i) {
      auto *a = static_cast<LymArrayData *>(LymObjGetData(obj, LymTypeArray, nullptr));
      if (i >= a->count) break;
      if (i > 0) QSStreamPutCR(c.s);
      WritePS(c, a->slots[i], depth + 1);
    }
    QSStreamPutChar(c.s, ']');
  }
  if (indirect) c.pathLength--;
}

}  // namespace

extern "C" void LymObjWrite(LymObj obj, QSStream stream, QSBool ascii85, QSBool raw) {
  // The path of a deep walk is large: keep it off the stack.
  auto *c = static_cast<PSCtx *>(QSMemCallocChecked(1, sizeof(PSCtx)));
  c->s = stream;
  c->ascii85 = ascii85 != 0;
  c->raw = raw != 0;
  // The error is held until the context is freed, then raised again; a path left unpopped by it
  // goes with the context.
  QSErrorCode err = QSTry([&] { WritePS(*c, obj, 0); });
  QSMemFree(c);
  QSRaiseIfError(err);
}
