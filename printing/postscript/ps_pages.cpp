// The page set-up transform of pass-through printing and the OPI comments
// of placed images.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"

using namespace psw;

namespace {

// Writes two separate pieces of a PostScript job: the rotate and translate operators that seat a
// page on its paper, and the comment lines that describe a placed image. The page part works in
// whole units held in 16 bits and writes its offsets in up to two steps, first for the page's own
// rotation, then for turning or centring. The image part walks a dictionary in a fixed order,
// skips optional entries that are null, and reads array elements through small helpers that raise
// an error on a wrong type. Both write straight to the stream, so statement order is output order.
QSInt16 BoxInt(QSFixed v) { return (QSInt16)std::lround(v / 65536.0); }

// The 16-bit arithmetic of the transform: values wrap as they would there.
QSInt16 W16(int v) { return (QSInt16)(uint16_t)v; }

}  // namespace

extern "C" void PSWritePageSetup(PDPage page, QSInt32 paperHeight, QSInt32 paperWidth, QSStream s, QSBool shrink,
                                 QSBool centre) {
  QSFixedRect box;
  PDPageGetCropBox(page, &box);
  // Edges are rounded before they are subtracted, so the size agrees with the rounded corners: 0.4
  // to 612.5 becomes 0 to 613, 613 wide. Taking min and max accepts a box stored with its corners
  // swapped.
  const QSInt16 llx = BoxInt(std::min(box.left, box.right)), urx = BoxInt(std::max(box.left, box.right));
  const QSInt16 lly = BoxInt(std::min(box.top, box.bottom)), ury = BoxInt(std::max(box.top, box.bottom));
  const QSInt16 cw = W16(urx - llx), ch = W16(ury - lly);
  QSInt16 a = W16(paperHeight), b = W16(paperWidth);
  QSInt16 tx = 0, ty = 0;
  const QSInt32 rotate = PDPageGetRotate(page);
  // Only the angle goes out here; the operator and the offset follow below. The offset brings the
  // rotated paper back to positive coordinates: at 90 on paper 792 high, "-90 rotate -792 0
  // translate" puts the origin at the top left corner.
  if (rotate == 90) {
    QSStreamWriteCString(s, "-90");
    tx = W16(-a);
  } else if (rotate == 180) {
    QSStreamWriteCString(s, "180");
    tx = W16(-b), ty = W16(-a);
  } else if (rotate == 270) {
    QSStreamWriteCString(s, "90");
    ty = W16(-b);
  }
  if (tx || ty) QSStreamPrintf(s, " rotate %d %d translate\n", (int)tx, (int)ty);
  // From here u is the paper's extent along the rotated x axis and v along y.
  if (rotate == 90 || rotate == 270) std::swap(a, b);
  const QSInt16 v = a, u = b;
  bool turned = false;
  // Turned only when paper and box differ in orientation (a square counts as upright) and at least
  // one direction has less than 72 units to spare. A 792 by 612 box on 612 by 792 paper is turned;
  // a 300 by 200 box stays.
  if (!(u - cw >= 72 && v - ch >= 72) && ((u <= v) != (cw <= ch))) {
    turned = true;
    QSStreamPrintf(s, "90 rotate\n");
    tx = 0, ty = W16(-u);
  }
  if (centre) {
    tx = W16(-llx);
    if (turned) {
      // After the turn x runs along v and y along u, hence the crossed sizes. A 700 by 500 box at
      // 0 0 on 612 by 792 paper gets tx 46 and ty -612 + 56 = -556.
      ty = W16(-u - lly);
      if (v > cw) tx = W16(tx + (v - cw) / 2);
      if (u > ch) ty = W16(ty + (u - ch) / 2);
    } else {
      // Puts the box's top on the paper's top, then lowers it by half the spare height: 700 on 792
      // gives 92 - 46 = 46. A taller box keeps its top aligned.
      ty = W16(v - ury);
      if (u > cw) tx = W16(tx + (u - cw) / 2);
      if (v > ch) ty = W16(ty + (ch - v) / 2);
    }
  }
  // With neither turning nor centring, tx and ty still hold the rotation's offset, which is
  // already written and must not go out twice.
  if ((turned || centre) && (tx || ty)) QSStreamPrintf(s, "%d %d translate\n", (int)tx, (int)ty);
  if (shrink) {
    for (QSInt16 n : {llx, lly, urx, ury}) QSStreamWriteIntSpace(s, n);
    QSStreamPrintf(s, "true PDF begin PDFVars begin AS end end\n");
  }
}

namespace {

void WriteOPIString(QSStream s, LymObj value) {
  QSInt32 count = 0;
  const unsigned char *bytes = LymStringGetBytes(value, &count);
  WriteCommentText(s, bytes, count);
}

LymObj Elem(LymObj array, QSInt32 i) {
  if (LymObjGetType(array) != LymTypeArray) QSRaiseNoReturn(LymErrNeedArray);
  return LymArrayGetElem(array, i);
}

QSFixed FixedAt(LymObj array, QSInt32 i) { return LymFixedGetValue(Elem(array, i)); }
QSInt32 IntAt(LymObj array, QSInt32 i) { return LymIntegerGetValue(Elem(array, i)); }

bool BoolOf(LymObj v) { return LymBooleanGetValue(v) != 0; }

}  // namespace

// Size and CropRect have no null test, so a dictionary where either is not an array ends in
// LymErrNeedArray.
extern "C" void PSWriteOPIComments(LymObj opi, PSResContext *ctx) {
  QSStream s = ctx->stream;
  QSStreamWriteCString(s, "%ALDImageFileName: ");
  LymObj file = Get(opi, QSAtom_F);
  // A file specification dictionary names its file under F.
  if (LymObjGetType(file) == LymTypeDict) file = LymDictGetValue(file, QSAtom_F);
  WriteOPIString(s, file);
  QSStreamPrintf(s, "\n");
  LymObj v = Get(opi, QSAtom_ID);
  if (LymObjGetType(v) != LymTypeNull) {
    QSStreamWriteCString(s, "%ALDImageID: ");
    WriteOPIString(s, v);
    QSStreamPrintf(s, "\n");
  }
  v = Get(opi, QSAtom_Comments);
  if (LymObjGetType(v) != LymTypeNull) {
    QSStreamWriteCString(s, "%ALDObjectComments: ");
    QSInt32 count = 0;
    const unsigned char *bytes = LymStringGetBytes(v, &count);
    WriteCommentString(s, bytes, count);
    QSStreamPrintf(s, "\n");
  }
  v = Get(opi, QSAtom_Size);
  QSStreamPrintf(s, "%%ALDImageDimensions: %d %d\n", IntAt(v, 0), IntAt(v, 1));
  v = Get(opi, QSAtom_CropFixed);
  if (LymObjGetType(v) != LymTypeNull)
    QSStreamPrintf(s, "%%ALDImageCropFixed: %f %f %f %f\n", FixedAt(v, 0), FixedAt(v, 1), FixedAt(v, 2), FixedAt(v, 3));
  v = Get(opi, QSAtom_CropRect);
  QSStreamPrintf(s, "%%ALDImageCropRect: %d %d %d %d\n", IntAt(v, 0), IntAt(v, 1), IntAt(v, 2), IntAt(v, 3));
  v = Get(opi, QSAtom_Position);
  if (LymObjGetType(v) != LymTypeNull) {
    QSStreamPrintf(s, "%%ALDImagePosition:");
    for (QSInt32 i = 0; i < 8; ++i) QSStreamPrintf(s, " %f", FixedAt(v, i));
    QSStreamPrintf(s, "\n");
  }
  v = Get(opi, QSAtom_Resolution);
  if (LymObjGetType(v) != LymTypeNull) QSStreamPrintf(s, "%%ALDImageResolution: %f %f\n", FixedAt(v, 0), FixedAt(v, 1));
  v = Get(opi, QSAtom_ColorType);
  if (LymObjGetType(v) != LymTypeNull) {
    QSStreamWriteCString(s, "%ALDImageColorType: ");
    if (LymObjGetType(v) != LymTypeName) QSRaiseNoReturn(LymErrNeedName);
    const char *text = QSAtomGetString(LymNameGetAtom(v));
    WriteCommentText(s, text, (QSInt32)std::strlen(text));
    QSStreamPrintf(s, "\n");
  }
  v = Get(opi, QSAtom_Color);
  if (LymObjGetType(v) != LymTypeNull) {
    QSStreamPrintf(s, "%%ALDImageColor: %f %f %f %f ", FixedAt(v, 0), FixedAt(v, 1), FixedAt(v, 2), FixedAt(v, 3));
    // The colour's name: a string, kept on the comment's line.
    const LymObj name = Elem(v, 4);
    if (LymObjGetType(name) != LymTypeString) QSRaiseNoReturn(LymErrNeedString);
    QSInt32 count = 0;
    const unsigned char *bytes = LymStringGetBytes(name, &count);
    WriteCommentString(s, bytes, count);
    QSStreamPrintf(s, "\n");
  }
  v = Get(opi, QSAtom_Tint);
  if (LymObjGetType(v) != LymTypeNull) QSStreamPrintf(s, "%%ALDImageTint: %f\n", LymFixedGetValue(v));
  v = Get(opi, QSAtom_Overprint);
  if (LymObjGetType(v) != LymTypeNull) QSStreamPrintf(s, "%%ALDImageOverprint: %s\n", BoolOf(v) ? "true" : "false");
  v = Get(opi, QSAtom_ImageType);
  if (LymObjGetType(v) != LymTypeNull) QSStreamPrintf(s, "%%ALDImageType: %d %d\n", IntAt(v, 0), IntAt(v, 1));
  v = Get(opi, QSAtom_GrayMap);
  if (LymObjGetType(v) != LymTypeNull) {
    QSStreamPrintf(s, "%%ALDImageGrayMap:");
    // A value that is not an array counts as empty here and leaves the bare keyword, where IntAt
    // would raise.
    const QSInt32 n = LymObjGetType(v) == LymTypeArray ? LymArrayGetLength(v) : 0;
    for (QSInt32 i = 0; i < n; ++i) {
      QSStreamPrintf(s, " %d", IntAt(v, i));
      // Eight values a line, continued with the DSC "%%+". The second test avoids an empty
      // continuation: 16 values break once, after the eighth.
      if (i % 8 == 7 && i + 1 < n) QSStreamPrintf(s, "\n%%%%+");
    }
    QSStreamPrintf(s, "\n");
  }
  v = Get(opi, QSAtom_Transparency);
  if (LymObjGetType(v) != LymTypeNull) QSStreamPrintf(s, "%%ALDImageTransparency: %s\n", BoolOf(v) ? "true" : "false");
  v = Get(opi, QSAtom_Tags);
  if (LymObjGetType(v) != LymTypeNull) {
    const QSInt32 n = LymObjGetType(v) == LymTypeArray ? LymArrayGetLength(v) : 0;
    // Elements come in pairs, tag number then text; a text wrapped in an array is taken from its
    // first element.
    for (QSInt32 i = 0; i < n; i += 2) {
      const QSInt32 tag = IntAt(v, i);
      LymObj text = Elem(v, i + 1);
      if (LymObjGetType(text) == LymTypeArray) text = Elem(text, 0);
      QSStreamPrintf(s, "%%ALDImageAsciiTag%d: ", tag);
      WriteOPIString(s, text);
      QSStreamPrintf(s, "\n");
    }
  }
  QSStreamPrintf(s, "%%%%BeginObject: image\n");
}
