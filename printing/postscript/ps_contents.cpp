// Contents as procedure-set operators: the page body with its printable
// annotations, turned and clipped as the viewer shows the page, and the
// procedure bodies of forms, tiling patterns and Type 3 glyphs. The
// operators themselves are written by the contents writer
// (ps_content_*.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "lym_write.h"
#include "pd_annot.h"
#include "ps_content_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"

using namespace psw;

// Writes a Type 3 glyph's content stream to the given stream as a procedure body. The content is
// read first only to learn whether the glyph declares its box, because that decides how colour is
// handled for everything that follows. Without options the output is written as for level 2.
void psw::WriteGlyphContent(QSStream stream, PDDoc doc, LymObj charProc, LymObj resources, PSPrintOptions *options,
                            PSResCollector collector) {
  const bool level1 = options && options->psLevel < 2;
  std::string content = ContentOrNone(charProc, collector, "glyph");
  bool declaresBox = false;
  {
    // Operands are skipped up to the first operator, since a glyph states d0 or d1 before it
    // paints. "500 0 0 0 400 700 d1" stops at d1 and sets declaresBox; an empty procedure runs
    // into End and leaves it false.
    ContentReader rd(content);
    Tok t;
    while ((t = rd.Next()) != Tok::End && t != Tok::Operator) {
    }
    declaresBox = t == Tok::Operator && rd.row() == PDOp_d1;
  }
  ContentWriter w(stream, PDDocGetLymDoc(doc), options, collector);
  // A glyph that declares its box paints in the colour of the text: its own
  // colour operators are ignored, and gs refuses colour set there.
  if (declaresBox) {
    // The empty sfc and ssc sit in a small dictionary of their own, so they hide the outer ones
    // only until the matching end written after the content.
    w.Raw("4 dict begin /sfc {} def /ssc {} def\r\n");
    w.SetColourless();
  }
  // An error is held back until the closing end and the buffered text have gone out, then raised
  // again.
  const QSErrorCode err = QSTry([&] {
    w.Content(content, resources, 0, Budget{0, 400, level1 ? Split::Glyph : Split::None, true});
  });
  if (declaresBox) w.Raw("end\r\n");
  w.Flush();
  QSRaiseIfError(err);
}

// The procedure pops the form dictionary it is called with and runs the content between save and
// restore. The save object lies on the operand stack below the content, so the content must leave
// the stack as it found it. The text stops at bind; the caller has to complete the dictionary
// entry.
void psw::WriteFormPaintProc(LymObj form, PSResContext *ctx) {
  QSStream s = ctx->stream;
  const bool level1 = ctx->options && ctx->options->psLevel == 1;
  QSStreamPrintf(s, "/PaintProc { pop save {\n");
  std::string content = ContentOrNone(form, ctx->collector, "form");
  ContentWriter w(s, LymObjGetDoc(form), ctx->options, ctx->collector);
  const QSErrorCode err = QSTry([&] {
    w.Content(content, Get(form, QSAtom_Resources), 0, Budget{0, 400, level1 ? Split::Form : Split::None, true});
  });
  // What the writer still holds must reach the stream before the closing text, which is printed to
  // the stream directly.
  w.Flush();
  QSRaiseIfError(err);
  QSStreamPrintf(s, "} exec restore } bind\n");
}

void psw::WritePattern(LymObj pattern, PSResContext *ctx) {
  QSStream s = ctx->stream;
  // A tiling pattern is a stream. A dictionary of PatternType 2 is a shading pattern and has its
  // own writer; anything else becomes null, so that an operand still stands here.
  if (LymObjGetType(pattern) != LymTypeStream) {
    if (LymObjGetType(pattern) == LymTypeDict && LymObjGetType(Get(pattern, QSAtom_PatternType)) == LymTypeInteger &&
        LymIntegerGetValue(Get(pattern, QSAtom_PatternType)) == 2)
      WriteShadingPattern(pattern, ctx);
    else
      QSStreamWriteCString(s, "null ");
    return;
  }
  const bool level1 = ctx->options && ctx->options->psLevel == 1;
  // Level 1 has no << and >>, so the dictionary is opened with begin and its entries defined one
  // by one. The seven keys below and PaintProc fill its eight places; a level 1 dictionary does
  // not grow, so another key needs a larger number here.
  if (level1)
    QSStreamPrintf(s, "%d dict dup begin\n", 8);
  else
    QSStreamPrintf(s, "<<\n");
  for (QSAtom key :
       {QSAtom_PatternType, QSAtom_XUID, QSAtom_PaintType, QSAtom_TilingType, QSAtom_BBox, QSAtom_XStep, QSAtom_YStep})
    PSWriteDictEntry(pattern, key, ctx);
  QSStreamPrintf(s, "/PaintProc {begin\n");
  const bool uncoloured = LymIntegerGetValue(Get(pattern, QSAtom_PaintType)) == 2;
  // PaintType 2 takes its colour from outside the cell, so the colour procedures are emptied. With
  // store they change where they are already defined, not in the pattern dictionary that begin has
  // just opened.
  if (uncoloured) QSStreamPrintf(s, "q /sfc {} store /ssc {} store\n");
  std::string content = ContentOrNone(pattern, ctx->collector, "pattern");
  ContentWriter w(s, LymObjGetDoc(pattern), ctx->options, ctx->collector);
  const QSErrorCode err = QSTry([&] {
    w.Content(content, Get(pattern, QSAtom_Resources), 0, Budget{0, 400, Split::None, true});
  });
  w.Flush();
  QSRaiseIfError(err);
  if (uncoloured) QSStreamWriteCString(s, "Q ");
  QSStreamWriteCString(s, "end} bind ");
  if (level1) QSStreamWriteCString(s, "def ");
  QSStreamWriteCString(s, level1 ? "end " : ">> ");
  const LymObj matrix = Get(pattern, QSAtom_Matrix);
  // The PostScript operator matrix pushes an identity matrix, which spares writing six numbers.
  // makePat then finds the dictionary and a matrix on the stack in either case.
  if (IdentityMatrix(matrix)) {
    QSStreamWriteCString(s, "matrix ");
  } else {
    LymObjWrite(matrix, s, 0, ctx->options && ctx->options->binaryOK);
    QSStreamWriteCString(s, " ");
  }
  QSStreamWriteCString(s, "makePat ");
}

namespace {

// The transform that puts the crop box, turned by the page's rotation,
// with its lower left corner at the origin of the page.
std::string PageTransform(PDPage page) {
  QSFixedRect box;
  PDPageGetCropBox(page, &box);
  // The box may name its corners in either order, so they are sorted while the 16.16 values become
  // points.
  const double l = std::fmin(box.left, box.right) / 65536.0, r = std::fmax(box.left, box.right) / 65536.0;
  const double b = std::fmin(box.top, box.bottom) / 65536.0, t = std::fmax(box.top, box.bottom) / 65536.0;
  char line[200];
  // The rotation is brought into 0 to 359 even when negative: -90 becomes 270.
  const QSInt32 rotate = ((PDPageGetRotate(page) % 360) + 360) % 360;
  switch (rotate) {
    // A box of 0 0 612 792 gives x' = y and y' = 612 - x, so (0, 0) goes to (0, 612) and (612,
    // 792) to (792, 0): the turned page again starts at the origin.
    case 90: std::snprintf(line, sizeof line, "0 -1 1 0 %.4f %.4f cm\r\n", -b, r); break;
    case 180: std::snprintf(line, sizeof line, "-1 0 0 -1 %.4f %.4f cm\r\n", r, t); break;
    case 270: std::snprintf(line, sizeof line, "0 1 -1 0 %.4f %.4f cm\r\n", t, -l); break;
    default:
      // An unturned page whose box already starts at the origin needs no cm line.
      if (l == 0 && b == 0) return "";
      std::snprintf(line, sizeof line, "1 0 0 1 %.4f %.4f cm\r\n", -l, -b);
      break;
  }
  return line;
}

}  // namespace

extern "C" void PSWritePageContents(PDPage page, QSStream stream, PSPrintOptions *options, PSResCollector collector) {
  std::string content = PageContent(page, collector);
  const PDDoc doc = PDPageGetDoc(page);
  ContentWriter w(stream, PDDocGetLymDoc(doc), options, collector);
  // The page's rotation and the crop box's origin, as the viewer shows
  // the page; then the clip to the crop box.
  w.Raw(PageTransform(page).c_str());
  QSFixedRect box;
  PDPageGetCropBox(page, &box);
  // The device rectangle's top is the box's bottom.
  QSDevRect crop;
  QSFixedRect norm{std::min(box.left, box.right), std::max(box.top, box.bottom), std::max(box.left, box.right),
                   std::min(box.top, box.bottom)};
  QSFixedRectToDevRectRound(&norm, &crop);
  // The clip follows the page transform, so its numbers are in the page's own coordinates. An EPS
  // file gets no such clip.
  if (!(options && options->eps)) {
    char line[100];
    std::snprintf(line, sizeof line, "%d %d %d %d RC", (int)crop.left, (int)crop.top, (int)(crop.right - crop.left),
                  (int)(crop.bottom - crop.top));
    w.Raw(line);
    w.Line();
  }
  const QSInt32 annots = options && options->annotations ? PDPageGetNumAnnots(page) : 0;
  const bool operators = HasOperators(content);
  // The page body is enclosed in save and restore so that graphics state it leaves behind cannot
  // reach the annotations.
  if (annots > 0 && operators) w.End("save % Annots");
  w.SetPageStart();
  if (operators) w.Content(content, PDPageGetResources(page), 0, Budget{});
  if (annots > 0 && operators) w.End("restore % Annots");
  w.SetPageStart();
  for (QSInt32 i = 0; i < annots; ++i) {
    const PDAnnot annot = PDPageGetAnnot(page, i);
    if (LymObjGetType(annot) != LymTypeDict) continue;
    const QSUns32 flags = PDAnnotGetFlags(annot);
    LymObj appearance = LymObjGetNull();
    // Bit 2 hides an annotation and bit 4 allows it to print: flags 4 is written, while 0 and 6
    // are left out.
    if ((flags & 2) || !(flags & 4) || !PDAnnotGetAppearance(annot, &appearance)) continue;
    if (LymObjGetType(appearance) != LymTypeStream) continue;
    // Each annotation has its own save and restore, so its clip and matrix do not carry over to
    // the next one.
    w.Save();
    QSFixedRect rect;
    PDAnnotGetRect(annot, &rect);
    QSFixedRect r{std::min(rect.left, rect.right), std::max(rect.top, rect.bottom), std::max(rect.left, rect.right),
                  std::min(rect.top, rect.bottom)};
    QSDevRect d;
    QSFixedRectToDevRect(&r, &d);
    char line[100];
    std::snprintf(line, sizeof line, "%d %d %d %d RC", (int)d.left, (int)d.top, (int)(d.right - d.left),
                  (int)(d.bottom - d.top));
    w.Raw(line);
    w.Line();
    QSFixedMatrix m;
    PDAnnotGetAppearanceMatrix(annot, &m);
    // An identity matrix (0x10000 is 1.0) is not written. The rectangle clip above comes before
    // cm, so it is measured in page coordinates and not in those of the appearance.
    if (m.a != 0x10000 || m.b != 0 || m.c != 0 || m.d != 0x10000 || m.h != 0 || m.v != 0) {
      for (QSFixed v : {m.a, m.b, m.c, m.d, m.h, m.v}) w.Number(v / 65536.0);
      w.End("cm");
    }
    std::string own = ContentOrNone(appearance, collector, "annotation");
    w.Content(own, Get(appearance, QSAtom_Resources), 0, Budget{});
    w.Restore();
  }
  w.Flush();
}
