// Content elements for plug-ins: the dispatcher that turns the machine's
// element calls into the caller's procedures, and the accessors of path,
// image and graphics-state elements.
#include "elements_priv.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "image_priv.h"
#include "pd_page_content.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "text_priv.h"

namespace {

// PDPageEnumContents and PDElementEnumStream hand Dispatch and an EnumContext to the machine,
// which calls Dispatch for the elements it meets. Dispatch picks the caller's procedure by key
// and, for text, paths and inline images, passes it an element record built on its own stack. The
// accessors then read the recorded item back through the element's machine and item offset, so
// they belong inside the procedure, while the machine still has that item chunk current. A
// procedure that answers false ends the walk, and a null element raises QSErrBadParm.
struct EnumContext {
  const PDContentEnumProcs *procs;
  void *clientData;
  bool stopped;
};

// The font element of the state's font, owned by the content's object.
void FontElement(PDContentMachine m, PDContentElementRec *out) {
  out->kind = PDElementKindFont;
  out->owner = m->content;
  // -1 stands for no font, because 0 is a usable index into the font table.
  out->fontIndex = m->gstate ? m->gstate->font : -1;
  out->object = LymObjGetNull();
  // Without a font table, or without a current font, the object stays the null object set above,
  // and only the index tells which font the state names.
  if (PDFont f = m->fontTable ? PDTextCurrentFont(m) : nullptr) {
    out->doc = f->doc;
    out->object = f->dict;
  }
}

QSBool QSCALL Dispatch(PDContentMachine m, QSInt32 key, QSInt32 item, QSInt32, void *data) {
  auto *c = static_cast<EnumContext *>(data);
  const PDContentEnumProcs *p = c->procs;
  bool going = true;
  switch (key) {
    case PDElementText:
    case PDElementTextArray:
    case PDElementPath:
    case PDElementInlineImage: {
      // Both text operators share one kind; the key stays in the element so that
      // PDTextElementEnumStrings can tell a single string from an array.
      const QSInt32 kind = key == PDElementPath          ? PDElementKindPath
                           : key == PDElementInlineImage ? PDElementKindInlineImage
                                                         : PDElementKindText;
      auto proc = kind == PDElementKindPath          ? PD_CALLER_PROC(p, path)
                  : kind == PDElementKindInlineImage ? PD_CALLER_PROC(p, inlineImage)
                                                     : PD_CALLER_PROC(p, text);
      // An element without a procedure is passed over: going is still true, so the walk continues.
      if (!proc) break;
      // Both records live in this frame, so the element and its font end when the procedure
      // returns. A caller that needs values later must copy them out through the accessors.
      PDContentElementRec e{}, font{};
      e.kind = kind, e.key = key, e.machine = m, e.gstate = m->gstate, e.item = item;
      if (kind == PDElementKindText) {
        FontElement(m, &font);
        e.textFont = &font;
      }
      going = PDCallerAnswer([&] { return proc(&e, c->clientData); });
      break;
    }
    case PDElementXObject: {
      // The matrix goes out before the XObject itself, and a false answer here ends the walk
      // without calling the xobject procedure.
      if (auto matrix = PD_CALLER_PROC(p, xobjectMatrix)) {
        const QSFixedMatrix &t = m->gstate->ctm;
        const QSFixed ctm[6] = {t.a, t.b, t.c, t.d, t.h, t.v};
        if (!PDCallerAnswer([&] { return matrix(ctm, c->clientData); })) {
          going = false;
          break;
        }
      }
      auto proc = PD_CALLER_PROC(p, xobject);
      PDXObjectHead head;
      // An XObject whose head cannot be had is skipped and does not stop the walk.
      if (!proc || !PDXObjectElementHead(m, item, &head)) break;
      const char *name = head.name ? QSAtomGetString(head.name) : "";
      QSFixedRect box;
      QSDevRectToFixedRect(&head.box, &box);
      going = PDCallerAnswer([&] { return proc(name ? name : "", &box, c->clientData); });
      break;
    }
    case 6:
      if (auto proc = PD_CALLER_PROC(p, gsave)) going = PDCallerAnswer([&] { return proc(c->clientData); });
      break;
    case 7:
      if (auto proc = PD_CALLER_PROC(p, grestore)) going = PDCallerAnswer([&] { return proc(c->clientData); });
      break;
    default: break;  // keys of no kind
  }
  // The flag outlives this call, so PDPageEnumContents can tell a stop by the caller from a walk
  // that reached its end.
  if (!going) c->stopped = true;
  return going ? 1 : 0;
}

// Checks the kind first, because item is only an offset into the machine's current item chunk and
// would be read as an image record whatever lies there. An offset whose record would run past the
// chunk raises QSErrBadParm.
const PDImageRecord ImageRecord(PDContentElement e) {
  PDElementCheckKind(e, PDElementKindInlineImage);
  const void *stored = PDContentMachineItemAt(e->machine, static_cast<QSUns16>(e->item), sizeof(PDImageRecord));
  if (!stored) QSRaiseNoReturn(QSErrBadParm);
  PDImageRecord rec;
  std::memcpy(&rec, stored, sizeof rec);  // items are only 4-byte aligned
  return rec;
}

struct SegmentWalk {
  const PDPathSegmentProcs *procs;
  void *clientData;
};

bool Segment(QSInt16 row, const QSFixed *v, void *data) {
  auto *w = static_cast<SegmentWalk *>(data);
  const PDPathSegmentProcs *p = w->procs;
  void *cd = w->clientData;
  // A missing procedure counts as true, so a caller may supply only the segments it cares about
  // and still be walked through the rest.
  auto call = [](auto proc, auto &&...args) { return !proc || PDCallerAnswer([&] { return proc(args...); }); };
  switch (row) {
    case PDOp_m: return call(PD_CALLER_PROC(p, moveTo), v, cd);
    case PDOp_l: return call(PD_CALLER_PROC(p, lineTo), v, cd);
    // The operands lie as x, y pairs in one array, so v, v + 2 and v + 4 are the three points of
    // the curve. The shorter curve forms carry two pairs.
    case PDOp_c: return call(PD_CALLER_PROC(p, curveTo), v, v + 2, v + 4, cd);
    case PDOp_v: return call(PD_CALLER_PROC(p, curveToV), v, v + 2, cd);
    case PDOp_y: return call(PD_CALLER_PROC(p, curveToY), v, v + 2, cd);
    case PDOp_re: return call(PD_CALLER_PROC(p, rect), v, v + 2, cd);
    case PDOp_h: return call(PD_CALLER_PROC(p, closePath), cd);
    default: return true;
  }
}

}  // namespace

// Null and a wrong kind raise different errors: QSErrBadParm for no element, QSErrFailed for an
// element of another kind.
void PDElementCheckKind(PDContentElement element, QSInt32 kind) {
  if (!element) QSRaiseNoReturn(QSErrBadParm);
  if (element->kind != kind) QSRaiseNoReturn(QSErrFailed);
}

// The caller gets no word of an early stop here; only PDPageEnumContents reports it.
void PDElementEnumStream(LymObj stream, LymObj resources, const PDContentEnumProcs *procs, void *clientData) {
  if (!procs) QSRaiseNoReturn(QSErrBadParm);
  EnumContext c{procs, clientData, false};
  PDContentStreamEnumElements(stream, resources, Dispatch, &c);
}

extern "C" QSBool QSCALL PDPageEnumContents(PDPage page, const PDContentEnumProcs *procs, void *clientData) {
  if (!procs) QSRaiseNoReturn(QSErrBadParm);
  EnumContext c{procs, clientData, false};
  PDPageEnumElements(page, Dispatch, &c);
  return c.stopped ? 0 : 1;
}

extern "C" void QSCALL PDContentElementGetBBox(PDContentElement e, QSFixedRect *box) {
  if (!e || !box) QSRaiseNoReturn(QSErrBadParm);
  QSDevRect dev{};
  bool known = false;
  if (e->kind == PDElementKindPath) {
    known = PDPathItemRead(e->machine, static_cast<QSUns16>(e->item), nullptr, &dev);
  } else if (e->kind == PDElementKindInlineImage) {
    dev = ImageRecord(e).head.box;
    known = true;
  } else if (e->kind == PDElementKindText) {
    // A text item starts with its device box.
    if (const void *item = PDContentMachineItemAt(e->machine, static_cast<QSUns16>(e->item), sizeof dev)) {
      std::memcpy(&dev, item, sizeof dev);
      known = true;
    }
  }
  // An element kind without a box, such as a font, or an item that cannot be read gets these
  // extreme values in place of an error.
  if (known) {
    QSDevRectToFixedRect(&dev, box);
  } else {
    *box = QSFixedRect{0x7FFFFFFE, static_cast<QSFixed>(0x80000001), static_cast<QSFixed>(0x80000001), 0x7FFFFFFE};
  }
}

extern "C" void QSCALL PDContentElementGetMatrix(PDContentElement e, QSFixedMatrix *matrix) {
  if (!e || !e->gstate || !matrix) QSRaiseNoReturn(QSErrBadParm);
  *matrix = e->gstate->ctm;
}

// The result is built in a local record and copied out whole, so buffer needs no alignment, but it
// must have room for the entire PDElementGState.
extern "C" void QSCALL PDContentElementGetGState(PDContentElement e, void *buffer, QSInt32 length) {
  if (!e || !e->gstate || !buffer || length < static_cast<QSInt32>(sizeof(PDElementGState)))
    QSRaiseNoReturn(QSErrBadParm);
  const PDGState &g = *e->gstate;
  PDElementGState out{};
  const QSFixedMatrix &t = g.ctm;
  const QSFixed ctm[6] = {t.a, t.b, t.c, t.d, t.h, t.v};
  std::memcpy(out.ctm, ctm, sizeof ctm);
  std::memcpy(out.fill, g.fillColor.c, sizeof out.fill);
  std::memcpy(out.stroke, g.strokeColor.c, sizeof out.stroke);
  out.fillFamily = g.fillFamily;
  out.strokeFamily = g.strokeFamily;
  out.flatness = g.flatness;
  out.lineCap = g.lineCap;
  out.dashPhase = g.dashPhase;
  // The clamped count also bounds the loop below: a recorded count of 12 copies 10 dashes, and a
  // count of -1 copies none.
  out.dashCount = g.dashCount < 0 ? 0 : g.dashCount > 10 ? 10 : g.dashCount;
  for (QSInt32 i = 0; i < out.dashCount; ++i) out.dash[i] = g.dash[i];
  out.lineJoin = g.lineJoin;
  out.lineWidth = g.lineWidth;
  out.miterLimit = g.miterLimit;
  std::memcpy(buffer, &out, sizeof out);
}

extern "C" void QSCALL PDTextElementEnumStrings(PDContentElement e, PDTextStringProc proc, void *clientData) {
  PDElementCheckKind(e, PDElementKindText);
  if (!proc || !e->textFont) QSRaiseNoReturn(QSErrBadParm);
  PDContentMachine m = e->machine;
  const void *at = PDContentMachineItemAt(m, static_cast<QSUns16>(e->item), sizeof(PDTextItem));
  if (!at) QSRaiseNoReturn(QSErrBadParm);
  PDTextItem item;
  std::memcpy(&item, at, sizeof item);
  auto call = [&](const unsigned char *bytes, QSInt32 length, QSFixed adjustment) {
    return PDCallerAnswer(
        [&] { return proc(e->textFont, reinterpret_cast<const char *>(bytes), length, adjustment, clientData); });
  };
  // For a single string, item.position is the string's offset in the string chunk. There is no
  // adjustment, and the answer is ignored because nothing follows.
  if (e->key != PDElementTextArray) {
    QSUns16 n = 0;
    const unsigned char *bytes = PDContentMachineStringAt(m, item.position, &n);
    if (bytes) call(bytes, n, 0);
    return;
  }
  // For an array the same position field leads to the recorded array, which PDTextReadArray
  // unpacks.
  PDTJArray tj;
  if (!PDTextReadArray(m, item.position, &tj)) QSRaiseNoReturn(QSErrBadParm);
  const QSFixed scale = e->gstate->horizScale;
  QSFixed adjustment = 0;
  for (QSInt32 i = 0; i < tj.count; ++i) {
    const PDTJElement el = tj.Element(i);
    if (el.kind == PDTJNumber) {
      // Array numbers are thousandths and move against the text direction, hence the sign. For
      // 120.0, stored as 7864320, the result is -7864, about -0.12. Widening to 64 bits first
      // keeps the negation of the smallest 32-bit value from overflowing.
      adjustment = static_cast<QSFixed>(-static_cast<int64_t>(el.value) / 1000);
      // 0x10000 is 1.0 in 16.16 fixed point, so unscaled text skips the multiplication. At a scale
      // of 0.5 the -7864 above becomes -3932.
      if (scale != 0x10000) adjustment = QSFixedMultiply(adjustment, scale);
    } else if (el.kind == PDTJString) {
      QSInt32 n = 0;
      const unsigned char *bytes = PDTextArrayString(m, el, &n);
      // A string that cannot be read is skipped, while a false answer from the procedure ends the
      // enumeration.
      if (bytes && !call(bytes, n, adjustment)) return;
    }
  }
}

extern "C" void QSCALL PDTextElementGetTextState(PDContentElement e, void *buffer, QSInt32 length) {
  PDElementCheckKind(e, PDElementKindText);
  // The least length accepted reaches just past renderMode, so a caller with a shorter record that
  // lacks the later fields is still served.
  if (!buffer || !e->gstate || !e->textFont ||
      length < static_cast<QSInt32>(offsetof(PDElementTextState, renderMode) + sizeof(QSInt32)))
    QSRaiseNoReturn(QSErrBadParm);
  const PDGState &g = *e->gstate;
  PDElementTextState t{};
  t.font = e->textFont;
  t.charSpacing = g.charSpacing, t.wordSpacing = g.wordSpacing, t.horizScale = g.horizScale;
  t.leading = g.leading, t.rise = g.rise, t.fontSize = g.fontSize, t.renderMode = g.renderMode;
  const QSFixedMatrix &lm = g.textLineMatrix;
  const QSFixed line[6] = {lm.a, lm.b, lm.c, lm.d, lm.h, lm.v};
  std::memcpy(t.lineMatrix, line, sizeof line);
  // Copies no more than the caller has room for; a shorter buffer loses only the tail of the
  // record.
  std::memcpy(buffer, &t, std::min<size_t>(static_cast<size_t>(length), sizeof t));
}

extern "C" void QSCALL PDPathElementEnumSegments(PDContentElement e, const PDPathSegmentProcs *procs,
                                                 void *clientData) {
  PDElementCheckKind(e, PDElementKindPath);
  if (!procs) QSRaiseNoReturn(QSErrBadParm);
  SegmentWalk w{procs, clientData};
  PDPathItemEachSegment(e->machine, static_cast<QSUns16>(e->item), Segment, &w);
}

// Translates the recorded flag bits into the bits given to callers, pair by pair from the table.
// Flags 0x44 match the rows 0x40 and 0x04 and give 0x01 | 0x04 = 0x05. Flags outside the table are
// dropped, and an unreadable item gives 0.
extern "C" QSInt32 QSCALL PDPathElementGetPaintOp(PDContentElement e) {
  PDElementCheckKind(e, PDElementKindPath);
  QSUns16 flags = 0;
  if (!PDPathItemRead(e->machine, static_cast<QSUns16>(e->item), &flags, nullptr)) return 0;
  static const struct {
    QSUns16 record;
    QSInt32 paint;
  } kBits[] = {{0x40, 0x01}, {0x10, 0x02}, {0x04, 0x04}, {0x08, 0x08}, {0x01, 0x10}, {0x02, 0x20}};
  QSInt32 paint = 0;
  for (const auto &b : kBits)
    if (flags & b.record) paint |= b.paint;
  return paint;
}

extern "C" void QSCALL PDImageElementGetAttrs(PDContentElement e, void *buffer, QSInt32 length) {
  // The buffer is tested before the element, so a buffer that is too small raises QSErrBadParm
  // even when the element is also of the wrong kind.
  if (!buffer || length < static_cast<QSInt32>(sizeof(PDElementImageAttrs))) QSRaiseNoReturn(QSErrBadParm);
  const PDImageRecord rec = ImageRecord(e);
  PDElementImageAttrs a{};
  a.width = rec.width, a.height = rec.height, a.bitsPerComponent = rec.bpc;
  a.imageMask = rec.mask, a.interpolate = rec.interpolate, a.hasDecode = rec.hasDecode ? 1 : 0;
  std::memcpy(a.decode, rec.decode, sizeof a.decode);
  a.family = rec.family;
  a.indexed = rec.family == QSAtom_Indexed ? 1 : 0;
  a.highIndex = rec.hival;
  a.space = LymObjGetNull();
  a.dataLength = static_cast<QSInt32>(rec.length);
  std::memcpy(buffer, &a, sizeof a);
}

extern "C" void QSCALL PDImageElementGetData(PDContentElement e, void *buffer, QSInt32 length) {
  const PDImageRecord rec = ImageRecord(e);
  // A negative length must be refused before the cast, which would turn it into a huge unsigned
  // value that passes the comparison.
  if (!buffer || length < 0 || static_cast<QSUns32>(length) < rec.length) QSRaiseNoReturn(QSErrBadParm);
  const unsigned char *samples = PDImageSamples(e->machine, &rec);
  if (!samples) QSRaiseNoReturn(QSErrBadParm);
  std::memcpy(buffer, samples, rec.length);
}

extern "C" void QSCALL PDImageElementGetColorTable(PDContentElement e, void *buffer, QSInt32 length) {
  const PDImageRecord rec = ImageRecord(e);
  // Only an image with a recorded lookup table gets past this test, and the buffer must hold the
  // whole table; no part of it is delivered.
  if (!buffer || !rec.lookup || rec.lookupLength == 0 || rec.hival == 0 || length < rec.lookupLength)
    QSRaiseNoReturn(QSErrBadParm);
  std::memcpy(buffer, rec.lookup, rec.lookupLength);
}
