// Colour spaces as PostScript colour-space arrays.
#include "lym_write.h"
#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"
#include "resource_cache_priv.h"

using namespace psw;

// Writes a colour space object to the context's stream as a PostScript array. PSWriteColorSpace
// gets the decoded record through AcquireSpace, which tries two cache kinds and raises when
// neither has the space, and then chooses the form by family. CIE-based families go to
// PSWriteCIEColorSpace, or become device spaces at Level 1. Indexed, Pattern and Separation arrays
// name their underlying space through PSWriteResourceRef. The context must carry a stream and a
// content machine.
PDResCacheEntry *psw::AcquireSpace(LymObj space, PSResContext *ctx) {
  auto m = static_cast<PDContentMachine>(ctx->machine);
  PDResCacheEntry *e = PDResCacheAcquire(QSAtom_ColorSpace, space, m);
  if (!e) e = PDResCacheAcquire(QSAtom_CS, space, m);
  if (!e) QSRaiseNoReturn(PDErrContentSpaceUnusable);
  return e;
}

namespace {

// A context without options counts as above Level 1.
bool Level1(const PSResContext *ctx) { return ctx->options && ctx->options->psLevel == 1; }

// Gives the null object for a non-array or an index past the end, so callers can pick elements
// without checking the length first.
LymObj Elem(LymObj array, QSInt32 i) {
  if (LymObjGetType(array) != LymTypeArray || LymArrayGetLength(array) <= i) return LymObjGetNull();
  return LymArrayGetElem(array, i);
}

// The bytes of an Indexed space's lookup table.
QSInt32 LookupBytes(LymObj lookup) {
  if (LymObjGetType(lookup) == LymTypeString) {
    QSInt32 count = 0;
    LymStringGetBytes(lookup, &count);
    return count;
  }
  if (LymObjGetType(lookup) != LymTypeStream) return 0;
  QSStream data = LymStreamOpenData(lookup, 2);
  QSInt32 total = 0;
  // A read error is caught so that the stream is closed first, and is raised again afterwards.
  const QSErrorCode err = QSTry([&] {
    char buffer[256];
    for (QSInt32 got; (got = QSStreamRead(buffer, 1, sizeof buffer, data)) > 0;) {
      total += got;
      if (total > 0x1000000) break;  // far beyond any table
    }
  });
  QSStreamClose(data);
  QSRaiseIfError(err);
  return total;
}

// The highest index is worked out from the table's real length; the one stated in the space's
// element 2 is not read. With a three-component base, 768 bytes give 768 / 3 - 1 = 255, and a
// stray byte or two at the end is dropped by the division.
void WriteIndexed(LymObj space, const PDColorSpaceRecord *rec, PSResContext *ctx) {
  const LymObj baseObj = Elem(space, 1);
  QSInt32 components = 0;
  {
    // The base is looked up under the same cache kind that the outer record came from. Only its
    // component count is needed, so the hold ends with this block.
    PDSpaceHold base{PDResCacheAcquire(rec->header.kind, baseObj, static_cast<PDContentMachine>(ctx->machine))};
    if (!base) QSRaiseNoReturn(PDErrContentSpaceUnusable);
    components = base->components;
  }
  // Also keeps the division below from dividing by zero.
  if (components < 1) QSRaiseNoReturn(PDErrContentSpaceUnusable);
  const LymObj lookup = Elem(space, 3);
  const QSInt32 hival = LookupBytes(lookup) / components - 1;
  QSStreamPrintf(ctx->stream, "[/%a ", (int)QSAtom_Indexed);
  PSWriteResourceRef(baseObj, QSAtom_ColorSpace, ctx);
  QSStreamPrintf(ctx->stream, " %d ", hival);
  LymObjWrite(lookup, ctx->stream, !Level1(ctx), ctx->options ? ctx->options->binaryOK : 0);
  QSStreamWriteCString(ctx->stream, "] ");
}

}  // namespace

// The layout of cal depends on the family. Entries 0 to 2 are the white point and 3 to 5 the black
// point; from 6 on come one gamma for CalGray, three gammas and a 3 by 3 matrix for CalRGB, or the
// a and b ranges for Lab. Values are 16.16, so 0x10000 is 1.0, and entries equal to PostScript's
// defaults are left out.
extern "C" void PSWriteCIEColorSpace(const PDColorSpaceRecord *rec, PSResContext *ctx) {
  QSStream s = ctx->stream;
  const QSFixed *c = rec->cal;
  if (rec->family == QSAtom_CalGray) {
    QSStreamPrintf(s, "[/CIEBasedA <<\n");
    // Scaling A by the white point makes A = 1 come out as white. The LMN range has to grow with
    // it, since its default stops at 1 and would clip a larger white value.
    if (c[0] != 0x10000 || c[1] != 0x10000 || c[2] != 0x10000)
      QSStreamPrintf(s, "\t/MatrixA [%f %f %f]\n\t/RangeLMN [0 %f 0 %f 0 %f]\n", c[0], c[1], c[2], c[0], c[1], c[2]);
    if (c[6] != 0x10000) QSStreamPrintf(s, "\t/DecodeA {%f exp}bind\n", c[6]);
  } else if (rec->family == QSAtom_CalRGB) {
    QSStreamPrintf(s, "[/CIEBasedABC <<\n");
    static const QSFixed kIdentity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
    bool identity = true;
    for (int i = 0; i < 9; ++i) identity = identity && c[9 + i] == kIdentity[i];
    if (!identity) {
      QSStreamWriteCString(s, "\t/MatrixLMN [ ");
      for (int i = 0; i < 9; ++i) {
        QSStreamWriteFixedSpace(s, c[9 + i]);
        if (i == 4) QSStreamPrintf(s, "\n\t\t");
      }
      QSStreamPrintf(s, "]\n");
    }
    // The gammas go into DecodeLMN because PostScript applies it just before MatrixLMN; MatrixABC
    // stays at its identity default, so LMN is still plain RGB at that point.
    if (c[6] != 0x10000 || c[7] != 0x10000 || c[8] != 0x10000)
      QSStreamPrintf(s, "\t/DecodeLMN [{%f exp}bind\n\t\t{%f exp}bind\n\t\t{%f exp}bind]\n", c[6], c[7], c[8]);
  } else {
    QSStreamPrintf(s, "[/CIEBasedABC <<\n");
    QSStreamPrintf(s, "\t/RangeABC [0 100 %f %f %f %f]\n", c[6], c[7], c[8], c[9]);
    // DecodeABC and MatrixABC form (L+16)/116 + a/500, (L+16)/116 and (L+16)/116 - b/200.
    // DecodeLMN cubes each, or uses the linear piece below 6/29, and scales by the white point's X
    // and Z, with Y taken as 1. L = 100 with a = b = 0 gives 1 three times, the white point; L = 0
    // gives 4/29, which the linear piece turns into 0.
    QSStreamPrintf(s,
                   "\t/DecodeABC [{16 add 116 div} bind {500 div} bind {200 div} bind]\n"
                   "\t/MatrixABC [1 1 1 1 0 0 0 0 -1]\n"
                   "\t/DecodeLMN [\n"
                   "\t\t{dup 6 29 div ge {dup dup mul mul}\n"
                   "\t\t  {4 29 div sub 108 841 div mul} ifelse %f mul} bind\n"
                   "\t\t{dup 6 29 div ge {dup dup mul mul}\n"
                   "\t\t  {4 29 div sub 108 841 div mul} ifelse} bind\n"
                   "\t\t{dup 6 29 div ge {dup dup mul mul}\n"
                   "\t\t  {4 29 div sub 108 841 div mul} ifelse %f mul} bind]\n",
                   c[0], c[2]);
  }
  QSStreamPrintf(s, "\t/WhitePoint [%f %f %f]\n", c[0], c[1], c[2]);
  if (c[3] || c[4] || c[5]) QSStreamPrintf(s, "\t/BlackPoint [%f %f %f]\n", c[3], c[4], c[5]);
  QSStreamWriteCString(s, "\t>>]");
}

extern "C" void PSWriteColorSpace(LymObj space, PSResContext *ctx) {
  QSStream s = ctx->stream;
  // The cache does not decode CalCMYK; it is printed as DeviceCMYK.
  if (NameOf(Elem(space, 0)) == QSAtom_CalCMYK) {
    QSStreamWriteCString(s, "[/DeviceCMYK] ");
    return;
  }
  // The CalCMYK test has to come before this call, which raises for a space the cache cannot give.
  // The hold lasts to the end of the function because the branches below read the record.
  PDSpaceHold rec{AcquireSpace(space, ctx)};
  const QSAtom family = rec->family;
  if (family == QSAtom_DeviceGray || family == QSAtom_DeviceRGB || family == QSAtom_DeviceCMYK) {
    QSStreamPrintf(s, "[/%a] ", (int)family);
  } else if (family == QSAtom_CalGray) {
    // Level 1 has no CIE-based spaces. The device space chosen has as many components as the
    // original: one for CalGray here, three for CalRGB and Lab below.
    if (Level1(ctx))
      QSStreamWriteCString(s, "[/DeviceGray] ");
    else
      PSWriteCIEColorSpace(rec.operator->(), ctx);
  } else if (family == QSAtom_CalRGB || family == QSAtom_Lab) {
    if (Level1(ctx))
      QSStreamWriteCString(s, "[/DeviceRGB] ");
    else
      PSWriteCIEColorSpace(rec.operator->(), ctx);
  } else if (family == QSAtom_CalCMYK) {
    QSStreamWriteCString(s, "[/DeviceCMYK] ");
  } else if (family == QSAtom_Indexed) {
    WriteIndexed(space, rec.operator->(), ctx);
  } else if (family == QSAtom_Pattern) {
    QSStreamPrintf(s, "[/%a ", (int)QSAtom_Pattern);
    // Components above zero mean the pattern takes its colour from an underlying space, which is
    // then named as the second element; otherwise the array holds just the family name.
    if (rec->components > 0) PSWriteResourceRef(Elem(space, 1), QSAtom_ColorSpace, ctx);
    QSStreamWriteCString(s, "] ");
  } else if (family == QSAtom_Separation) {
    const QSAtom colorant = NameOf(Elem(space, 1));
    QSStreamPrintf(s, "[/%a %S ", (int)QSAtom_Separation, QSAtomGetString(colorant));
    // Order matters here: PostScript expects the colorant name, the alternative space and then the
    // tint transform that maps a tint into that space.
    PSWriteResourceRef(Elem(space, 2), QSAtom_ColorSpace, ctx);
    QSStreamWriteCString(s, " ");
    PSWriteFunctionRef(Elem(space, 3), QSAtom_TintTransform, ctx);
    QSStreamWriteCString(s, "] ");
  }
}
