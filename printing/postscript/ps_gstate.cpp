// Graphics-state dictionaries, transfer functions and halftones.
#include "lym_write.h"
#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filters.h"
#include "qs_format.h"
#include "resource_cache_priv.h"

using namespace psw;

namespace {

// Writes PDF graphics states and halftones as PostScript dictionaries left on the operand stack.
// PSWriteExtGState reaches a halftone through HalftoneRef, which writes a direct one in place with
// PSWriteHalftone; a type 5 halftone comes back to HalftoneRef for its colorants, so the two
// recurse. Threshold data takes one of three routes by type and size: a literal string, a string
// read from the file, or a filter that sethalftone itself consumes. Level 1 entries end in "def"
// between "begin" and "end", while later levels use << and >>.
bool Level1(const PSResContext *ctx) { return ctx->options && ctx->options->psLevel == 1; }

void EndEntry(PSResContext *ctx) {
  if (Level1(ctx)) QSStreamWriteCString(ctx->stream, "def");
  QSStreamPrintf(ctx->stream, "\n");
}

void CloseDict(PSResContext *ctx) { QSStreamWriteCString(ctx->stream, Level1(ctx) ? "end " : ">> "); }

// A function entry of a dictionary: the key and a lookup of the function.
void FunctionEntry(LymObj dict, QSAtom key, PSResContext *ctx) {
  // An absent entry writes nothing, not even its key, so that keys and values stay paired.
  const LymObj value = Get(dict, key);
  if (LymObjGetType(value) == LymTypeNull) return;
  QSStreamWritePSName(ctx->stream, key, 0, 0);
  // The role matters for sampled functions, where a spot function has its first input shifted by
  // half a step.
  PSWriteFunctionRef(value, key == QSAtom_SpotFunction ? QSAtom_SpotFunction : QSAtom_TransferFunction, ctx);
  EndEntry(ctx);
}

// A halftone in a halftone or graphics state: in place when direct.
void HalftoneRef(LymObj ht, PSResContext *ctx) {
  const LymObjType t = LymObjGetType(ht);
  if ((t == LymTypeDict || t == LymTypeStream) && !LymObjIsIndirect(ht))
    PSWriteHalftone(ht, ctx);
  else
    PSWriteResourceRef(ht, QSAtom_Halftone, ctx);
}

// Raises an error for a missing or non-integer entry, so callers read sizes before they write any
// output.
QSInt32 IntegerEntry(LymObj dict, QSAtom key) {
  const LymObj v = Get(dict, key);
  if (LymObjGetType(v) != LymTypeInteger) QSRaiseNoReturn(LymErrBadExpectedType);
  return LymIntegerGetValue(v);
}

// Thresholds above this count are built by the printer itself.
constexpr int64_t kInlineThresholds = 65535;

// Has the interpreter build the halftone from data in the file and leaves it on the stack. The old
// halftone is pushed first, sethalftone reads the thresholds that follow it, and the last line
// fetches the new halftone and reinstates the old one. Level 1 is refused before any output.
void LargeThresholds(LymObj ht, QSAtom xKey, QSAtom yKey, QSUns32 size, PSResContext *ctx) {
  if (Level1(ctx)) QSRaiseNoReturn(PSErrHalftoneLevel1);
  QSStream s = ctx->stream;
  QSStreamPrintf(s, "currenthalftone\n");
  PSOpenDict(7, ctx);
  for (QSAtom key : {(QSAtom)QSAtom_HalftoneType, (QSAtom)QSAtom_HalftoneName, xKey, yKey})
    PSWriteDictEntry(ht, key, ctx);
  FunctionEntry(ht, QSAtom_TransferFunction, ctx);
  QSStreamPrintf(s, "/Thresholds currentfile /%a filter\n", (int)QSAtom_ASCII85Decode);
  // Closes the dictionary before the data section, because the operator that opens the section
  // takes it as its operand.
  QSStreamWriteCString(s, ">> ");
  PSWriteSizedDataSection(ht, "sethalftone", size, ctx);
  QSStreamPrintf(s, "currenthalftone exch sethalftone\n");
}

// Carries the context through the untyped data pointer of LymObjEnum.
struct ColorantData {
  PSResContext *ctx;
};

QSBool QSCALL ColorantProc(LymObj key, LymObj value, void *data) {
  const QSAtom k = LymObjGetType(key) == LymTypeName ? LymNameGetAtom(key) : QSAtomNull;
  // The halftone type and name are already written by the type 5 case, and the other two keys are
  // left out; the remaining names are taken as colorants.
  if (k == QSAtomNull || k == QSAtom_Type || k == QSAtom_HalftoneType || k == QSAtom_HalftoneName ||
      k == QSAtom_ResourceName)
    return 1;
  return PSWriteHalftoneColorant(k, value, static_cast<ColorantData *>(data)->ctx);
}

}  // namespace

extern "C" QSBool PSWriteHalftoneColorant(QSAtom key, LymObj value, PSResContext *ctx) {
  QSStreamWritePSName(ctx->stream, key, 0, 0);
  HalftoneRef(value, ctx);
  EndEntry(ctx);
  return 1;
}

// Writes exactly size threshold bytes as a string literal, in hex for level 1 and ASCII85
// otherwise. Unlike the data sections, it has no reader that counts bytes, so the closing
// delimiter ends it.
extern "C" void PSWriteThresholdString(LymObj stream, QSUns32 size, PSResContext *ctx) {
  QSStream s = ctx->stream;
  QSStreamFlush(s);
  QSStreamWriteCString(s, Level1(ctx) ? "<" : "<~");
  QSStream data = LymStreamOpenData(stream, 2);
  QSStream enc = nullptr;
  const QSErrorCode err = QSTry([&] {
    // The hex encoder writes the closing '>' itself.
    enc = Level1(ctx) ? FilterASCIIHexEncodeOpen(s) : FilterASCII85EncodeOpen(s);
    char buffer[1024] = {};
    QSUns32 left = size;
    for (QSInt32 got; left > 0 && (got = QSStreamRead(buffer, 1, left < 1024 ? (QSInt32)left : 1024, data)) > 0;) {
      QSStreamWriteBytes(enc, buffer, got);
      left -= (QSUns32)got;
    }
    // Short data: zeros up to the size the halftone declares.
    std::fill(buffer, buffer + sizeof buffer, 0);
    for (; left > 0;) {
      const QSInt32 n = left < 1024 ? (QSInt32)left : 1024;
      QSStreamWriteBytes(enc, buffer, n);
      left -= (QSUns32)n;
    }
  });
  // Also reached after an error, so the encoder and the data stream are closed before the error is
  // raised again.
  if (enc) QSStreamCloseChain(enc, s);
  QSStreamClose(data);
  QSRaiseIfError(err);
  QSStreamWriteCString(s, " ");
}

extern "C" void PSWriteHalftone(LymObj ht, PSResContext *ctx) {
  QSStream s = ctx->stream;
  const LymObj typeObj = Get(ht, QSAtom_HalftoneType);
  const QSInt32 type = LymObjGetType(typeObj) == LymTypeInteger ? LymIntegerGetValue(typeObj) : 0;
  switch (type) {
    case 1:
      PSOpenDict(7, ctx);
      for (QSAtom key :
           {QSAtom_HalftoneType, QSAtom_HalftoneName, QSAtom_Frequency, QSAtom_Angle, QSAtom_AccurateScreens})
        PSWriteDictEntry(ht, key, ctx);
      FunctionEntry(ht, QSAtom_SpotFunction, ctx);
      FunctionEntry(ht, QSAtom_TransferFunction, ctx);
      CloseDict(ctx);
      break;
    case 5: {
      PSOpenDict(10, ctx);
      PSWriteDictEntry(ht, QSAtom_HalftoneType, ctx);
      PSWriteDictEntry(ht, QSAtom_HalftoneName, ctx);
      ColorantData data{ctx};
      // Each colorant is written through ColorantProc as its key and a halftone, in place or by
      // reference.
      LymObjEnum(DictOf(ht), ColorantProc, &data);
      CloseDict(ctx);
      break;
    }
    case 6: {
      const QSInt32 w = IntegerEntry(ht, QSAtom_Width), h = IntegerEntry(ht, QSAtom_Height);
      if (w < 1 || h < 1) QSRaiseNoReturn(LymErrBadExpectedType);
      // Multiplied in 64 bits, as 65536 by 65536 would already overflow 32.
      const int64_t size = (int64_t)w * h;
      // A PostScript string holds at most 65535 bytes. The limit itself takes the large route: 255
      // by 257 is 65535 and goes there, while 255 by 256 is 65280 and stays in the dictionary.
      if (size >= kInlineThresholds) {
        if (size > 0x1000000) QSRaiseNoReturn(PDErrContentBadResource);
        LargeThresholds(ht, QSAtom_Width, QSAtom_Height, (QSUns32)size, ctx);
        break;
      }
      PSOpenDict(7, ctx);
      // The type is written as 3, not 6, because the thresholds go into the dictionary as a
      // string.
      QSStreamPrintf(s, "/HalftoneType 3%s\n", Level1(ctx) ? " def" : "");
      for (QSAtom key : {QSAtom_HalftoneName, QSAtom_Width, QSAtom_Height}) PSWriteDictEntry(ht, key, ctx);
      FunctionEntry(ht, QSAtom_TransferFunction, ctx);
      // From 400 thresholds on, such as 20 by 20, the data is read from the file in its own
      // section; 16 by 16 is 256 and becomes a literal.
      if (size >= 400) {
        if (Level1(ctx)) {
          QSStreamPrintf(s, "/Thresholds currentfile %d string", (QSInt32)size);
          PSWriteSizedDataSection(ht, "readhexstring", (QSUns32)size, ctx);
          // Drops the boolean that the read operator leaves above the string, so that "def" finds
          // key and value.
          QSStreamPrintf(s, "pop def\n");
        } else {
          QSStreamPrintf(s, "/Thresholds currentfile /%a filter %d string", (int)QSAtom_ASCII85Decode, (QSInt32)size);
          PSWriteSizedDataSection(ht, "readstring", (QSUns32)size, ctx);
          QSStreamPrintf(s, "pop \n");
        }
      } else {
        QSStreamWriteCString(s, "/Thresholds ");
        PSWriteThresholdString(ht, (QSUns32)size, ctx);
        if (Level1(ctx)) QSStreamPrintf(s, "def\n");
      }
      CloseDict(ctx);
      break;
    }
    case 10: {
      const QSInt32 x = IntegerEntry(ht, QSAtom_Xsquare), y = IntegerEntry(ht, QSAtom_Ysquare);
      // The bounds keep the sum of the squares at 33554432 or less, which fits the 32-bit size.
      // Squares of side 3 and 4 hold 9 + 16 = 25 thresholds.
      if (x < 1 || y < 1 || x > 4096 || y > 4096) QSRaiseNoReturn(PDErrContentBadResource);
      LargeThresholds(ht, QSAtom_Xsquare, QSAtom_Ysquare, (QSUns32)((int64_t)x * x + (int64_t)y * y), ctx);
      break;
    }
    default: break;
  }
}

extern "C" void PSWriteExtGState(LymObj gs, PSResContext *ctx) {
  PDResCacheEntry *entry = nullptr;
  const QSErrorCode acquireErr =
      QSTry([&] { entry = PDResCacheAcquire(QSAtom_ExtGState, gs, static_cast<PDContentMachine>(ctx->machine)); });
  // Running out of memory is passed on; after other errors the entry stays null and the graphics
  // state is skipped without output.
  if (QSErrorIsNoMemory(acquireErr)) QSRaiseNoReturn(acquireErr);
  PDResHold<PDExtGStateRecord> rec{entry};
  if (!rec) return;
  QSStream s = ctx->stream;
  const bool level1 = Level1(ctx);
  if (level1)
    QSStreamPrintf(s, "%d dict dup begin\n", 8);
  else
    QSStreamPrintf(s, "<<\n");
  PSWriteDictEntry(gs, QSAtom_SA, ctx);
  PSWriteDictEntry(gs, QSAtom_OP, ctx);
  // The key itself serves as the role, so neither function gets the spot function shift.
  for (QSAtom key : {QSAtom_BG, QSAtom_UCR}) {
    const LymObj f = Get(gs, key);
    if (LymObjGetType(f) == LymTypeNull) continue;
    QSStreamWritePSName(s, key, 0, 0);
    PSWriteFunctionRef(f, key, ctx);
    EndEntry(ctx);
  }
  PSWriteDictEntry(gs, QSAtom_HTP, ctx);
  // The halftone is written only when the options ask for it; without options it is left out.
  if (rec->hasHT && ctx->options && ctx->options->halftones) {
    QSStreamWritePSName(s, QSAtom_HT, 0, 0);
    HalftoneRef(rec->ht, ctx);
    EndEntry(ctx);
  }
  if (rec->hasTR) {
    // One function for all components is written bare, separate ones as an array in the record's
    // order.
    if (rec->trSingle) {
      QSStreamWriteCString(s, "/TR ");
      PSWriteFunctionRef(rec->tr[0], QSAtom_TransferFunction, ctx);
    } else {
      QSStreamWriteCString(s, "/TR [");
      for (const LymObj &t : rec->tr) PSWriteFunctionRef(t, QSAtom_TransferFunction, ctx);
      QSStreamWriteCString(s, "] ");
    }
    if (level1) QSStreamWriteCString(s, "def ");
    QSStreamPrintf(s, "\n");
  }
  CloseDict(ctx);
}
