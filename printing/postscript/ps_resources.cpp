// Resource references and definitions, the small dictionary writers and
// counted data sections.
#include "lym_write.h"
#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filters.h"
#include "qs_format.h"
#include "qs_stream_kinds.h"

using namespace psw;

namespace {

// Writes a resource either as a lookup by name or as the definition that such a lookup finds.
// PSDefineResource emits a name, the value and defineRes, and PSWriteResourceRef emits the same
// name with findRes, so both must build it with RefName and CategoryName. Direct objects have no
// such name and are written in place by the reference. The dictionary writers follow the level in
// the options: level 1 uses def entries, other levels the << >> form. Null options count as not
// level 1.
bool Level1(const PSPrintOptions *o) { return o && o->psLevel == 1; }

// The category name written after findRes and defineRes.
QSAtom CategoryName(QSAtom category) {
  // The five function roles share one output category, so a BG function is looked up as a
  // Function. References and definitions both use this mapping; changing it for one alone would
  // make findRes miss what defineRes stored.
  if (category == QSAtom_SpotFunction || category == QSAtom_TransferFunction || category == QSAtom_TintTransform ||
      category == QSAtom_BG || category == QSAtom_UCR)
    return QSAtom_Function;
  if (category == QSAtom_HT) return QSAtom_Halftone;
  if (category == QSAtom_XObject) return QSAtom_Form;
  return category;
}

bool FunctionRole(QSAtom c) {
  return c == QSAtom_SpotFunction || c == QSAtom_TransferFunction || c == QSAtom_TintTransform || c == QSAtom_BG ||
         c == QSAtom_UCR;
}

// The value of a resource by its category.
void WriteValue(LymObj obj, QSAtom category, PSResContext *ctx) {
  if (category == QSAtom_ColorSpace) {
    PSWriteColorSpace(obj, ctx);
  } else if (FunctionRole(category)) {
    PSDefineFunction(category, obj, ctx);
  } else if (category == QSAtom_ExtGState) {
    PSWriteExtGState(obj, ctx);
  } else if (category == QSAtom_HT) {
    PSWriteHalftone(obj, ctx);
  } else if (category == QSAtom_Pattern) {
    WritePattern(obj, ctx);
  } else {
    QSStreamWriteCString(ctx->stream, "null ");
  }
}

// Leaves one dictionary on the operand stack at either level. At level 1 "dict dup begin" puts a
// second reference on the dictionary stack for the def entries, and "end" removes only that one.
void WriteFormDict(LymObj form, PSResContext *ctx) {
  PSOpenDict(6, ctx);
  for (QSAtom key : {QSAtom_FormType, QSAtom_XUID, QSAtom_BBox, QSAtom_Matrix}) PSWriteDictEntry(form, key, ctx);
  WriteFormPaintProc(form, ctx);
  // PSWriteDictEntry adds its own def to an entry, but the paint procedure comes without one.
  if (Level1(ctx->options)) QSStreamPrintf(ctx->stream, "def\n");
  QSStreamWriteCString(ctx->stream, Level1(ctx->options) ? "end " : ">> ");
}

}  // namespace

extern "C" void PSWriteResourceRef(LymObj obj, QSAtom category, PSResContext *ctx) {
  QSStream s = ctx->stream;
  // Names are tested before indirection, so an indirect name object is written by its own name and
  // not by RefName.
  if (LymObjGetType(obj) == LymTypeName) {
    const QSAtom name = LymNameGetAtom(obj);
    if (category == QSAtom_ColorSpace) {
      // Short and long names end up as one device space: RGB and DeviceRGB both give /DeviceRGB,
      // with no findRes. Other names fall through to the lookup below.
      QSAtom device = QSAtomNull;
      if (name == QSAtom_G || name == QSAtom_DeviceGray) device = QSAtom_DeviceGray;
      if (name == QSAtom_RGB || name == QSAtom_DeviceRGB) device = QSAtom_DeviceRGB;
      if (name == QSAtom_CMYK || name == QSAtom_DeviceCMYK) device = QSAtom_DeviceCMYK;
      if (name == QSAtom_Pattern) device = QSAtom_Pattern;
      if (device != QSAtomNull) {
        QSStreamPrintf(s, "/%a ", (int)device);
        return;
      }
    }
    if (category == QSAtom_Function && name == QSAtom_Identity) {
      QSStreamWriteCString(s, "{}");
      return;
    }
    QSStreamWritePSName(s, name, 0, 1);
    QSStreamPrintf(s, "/%a findRes ", (int)CategoryName(category));
    return;
  }
  if (LymObjIsIndirect(obj)) {
    QSStreamPrintf(s, "%s /%a findRes ", RefName(obj, true).c_str(), (int)CategoryName(category));
    return;
  }
  if (category == QSAtom_Form) {
    WriteFormDict(obj, ctx);
  } else if (category == QSAtom_ColorSpace || category == QSAtom_ExtGState || category == QSAtom_Pattern ||
             category == QSAtom_HT || FunctionRole(category)) {
    WriteValue(obj, category, ctx);
  }
}

extern "C" void PSDefineResource(LymObj obj, QSAtom category, PDDoc document, QSStream stream, PSPrintOptions *options,
                                 void *machine, PSResCollector collector) {
  PSResContext ctx{stream, machine, nullptr, 0, options, collector};
  if (category == QSAtom_XObject) {
    if (XObjectSubtype(obj) != QSAtom_Form || LymObjGetType(Get(obj, QSAtom_OPI)) != LymTypeNull) return;
    category = QSAtom_Form;
  }
  if (category == QSAtom_Font) {
    if (document && IsName(Get(obj, QSAtom_Subtype), QSAtom_Type3))
      WriteType3Font(obj, document, stream, options, collector);
    return;
  }
  if (category == QSAtom_HT && !(options && options->halftones)) return;
  // A direct object has no reference name; PSWriteResourceRef writes it in place instead.
  if (!LymObjIsIndirect(obj)) return;
  QSStreamPrintf(stream, "%s ", RefName(obj, true).c_str());
  if (LymObjGetType(obj) == LymTypeName) {
    QSStreamWritePSName(stream, LymNameGetAtom(obj), 0, 0);
  } else if (category == QSAtom_Form) {
    WriteFormDict(obj, &ctx);
  } else {
    WriteValue(obj, category, &ctx);
  }
  QSStreamPrintf(stream, "/%a defineRes pop\n", (int)CategoryName(category));
}

extern "C" void PSWriteDictEntry(LymObj dict, QSAtom key, PSResContext *ctx) {
  const LymObj value = Get(dict, key);
  if (LymObjGetType(value) == LymTypeNull) return;
  QSStreamWritePSName(ctx->stream, key, 0, 0);
  LymObjWrite(value, ctx->stream, !Level1(ctx->options), ctx->options ? ctx->options->binaryOK : 0);
  if (Level1(ctx->options)) QSStreamWriteCString(ctx->stream, " def");
  QSStreamPrintf(ctx->stream, "\n");
}

extern "C" void PSOpenDict(QSInt32 count, PSResContext *ctx) {
  if (Level1(ctx->options))
    QSStreamPrintf(ctx->stream, "%d dict dup begin\n", count);
  else
    QSStreamPrintf(ctx->stream, "<<\n");
}

namespace {

// Copies the decoded data of the stream object through a new encoder of
// the level over sink; closes what it opened on every path.
void CopyEncoded(LymObj stream, bool level1, QSStream sink) {
  QSStream data = LymStreamOpenData(stream, 2);
  QSStream enc = nullptr;
  const QSErrorCode err = QSTry([&] {
    enc = level1 ? FilterHexEncodeOpenNoEOD(sink) : FilterASCII85EncodeOpen(sink);
    const LymObj len = Get(stream, QSAtom_Length);
    // Length only sizes the reads: a longer stream is still copied to its end, at most 1024 bytes
    // at a time. A Length of 0 or less copies nothing, though the encoder is still finished.
    QSInt32 chunk = LymObjGetType(len) == LymTypeInteger ? LymIntegerGetValue(len) : 1024;
    if (chunk > 1024) chunk = 1024;
    if (chunk > 0) {
      char buffer[1024];
      for (QSInt32 got; (got = QSStreamRead(buffer, 1, chunk, data)) > 0;) QSStreamWriteBytes(enc, buffer, got);
    }
  });
  // Finishes the encoder (its last bytes and end marker) and leaves the sink open.
  if (enc) QSStreamCloseChain(enc, sink);
  QSStreamClose(data);
  QSRaiseIfError(err);
}

}  // namespace

extern "C" void PSWriteDataSection(LymObj stream, const char *op, PSResContext *ctx) {
  const bool level1 = Level1(ctx->options);
  // The byte count stands ahead of the data, so the section is encoded twice: first into a
  // counting stream, then into the output. Both passes must use the same encoder, or the count is
  // wrong.
  QSStream count = QSCountStreamOpen();
  QSInt32 length = 0;
  const QSErrorCode err = QSTry([&] {
    QSStreamPrintf(count, "%s\n", op);
    CopyEncoded(stream, level1, count);
    QSStreamPrintf(count, "\n");
    QSStreamFlush(count);
    // Covers the operator line, the encoded data and the newline after it. An op of 5 characters
    // with 100 encoded bytes gives 5 + 1 + 100 + 1 = 107.
    length = QSStreamTell(count);
  });
  QSStreamClose(count);
  // A failure while counting is raised before anything reaches the output.
  QSRaiseIfError(err);
  QSStreamPrintf(ctx->stream, "\n%%%%BeginData: %d %s Bytes\n%s\n", length, level1 ? "Hex" : "ASCII", op);
  CopyEncoded(stream, level1, ctx->stream);
  QSStreamPrintf(ctx->stream, "\n");
  QSStreamPrintf(ctx->stream, "%%%%EndData\n");
}
