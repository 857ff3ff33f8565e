// Resource elements for plug-ins: the Font, XObject, ProcSet and ColorSpace
// resources of a page or form, the accessors of XObject elements, forms'
// own contents and resources, and Type 3 glyph procedures.
#include "elements_priv.h"

#include <cstring>
#include <type_traits>

#include "pd_doc_fonts.h"
#include "pd_page_content.h"
#include "pd_page_records.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_stream.h"

namespace {

bool Is(LymObj o, LymObjType t) { return LymObjGetType(o) == t; }

LymObj DictOf(LymObj o) { return Is(o, LymTypeStream) ? LymStreamGetDict(o) : o; }

// Takes a dictionary or a stream alike and answers the null object for other types, so lookups can
// be chained without a type check at each step.
LymObj Get(LymObj o, QSAtom key) {
  LymObj d = DictOf(o);
  return Is(d, LymTypeDict) ? LymDictGetValue(d, key) : LymObjGetNull();
}

// The answer is never a null pointer: an object that is not a name gives an empty string, and
// callbacks can rely on receiving text.
const char *NameText(LymObj o) {
  const char *s = Is(o, LymTypeName) ? QSAtomGetString(LymNameGetAtom(o)) : nullptr;
  return s ? s : "";
}

// The state that EnumResources hands to each entry callback through the enumerator's untyped data
// pointer.
struct ResourceWalk {
  const PDResourceEnumProcs *procs;
  void *clientData;
  PDDoc doc;
  LymObj owner;      // the page or form dictionary
  LymObj resources;  // its Resources dictionary
  bool stopped;
};

QSBool QSCALL FontEntry(LymObj key, LymObj value, void *data) {
  auto *w = static_cast<ResourceWalk *>(data);
  auto proc = PD_CALLER_PROC(w->procs, font);
  if (!proc) return 1;
  // A font entry that is not a dictionary raises, which ends the whole enumeration and not just
  // this entry.
  if (!Is(value, LymTypeDict)) QSRaiseNoReturn(PDErrContentNoFont);
  const PDContentFontProcs *fonts = PDGetContentFontProcs();
  auto *table = static_cast<PDDocFontTable>(PDDocGetFontTable(w->doc));
  if (!table || !fonts || !fonts->findFont) QSRaiseNoReturn(PDErrContentNoFont);
  // The element lives on this stack frame. The client may use it during the callback but must not
  // keep its address afterwards.
  PDContentElementRec e{};
  e.kind = PDElementKindFont;
  e.doc = w->doc;
  e.object = value;
  e.owner = w->owner;
  e.fontIndex = fonts->findFont(table, value, nullptr);
  const char *name = NameText(key);
  return PDCallerAnswer([&] { return proc(&e, name, w->clientData); }) ? 1 : 0;
}

QSBool QSCALL XObjectEntry(LymObj key, LymObj value, void *data) {
  auto *w = static_cast<ResourceWalk *>(data);
  auto proc = PD_CALLER_PROC(w->procs, xobject);
  if (!proc) return 1;
  // The value's type is not checked here. The accessors do that through XObjectStream when the
  // client asks for something only a stream has.
  PDContentElementRec e{};
  e.kind = PDElementKindXObjectResource;
  e.doc = w->doc;
  e.object = value;
  e.owner = w->owner;
  const char *name = NameText(key);
  return PDCallerAnswer([&] { return proc(&e, name, w->clientData); }) ? 1 : 0;
}

QSBool QSCALL ColorSpaceEntry(LymObj key, LymObj value, void *data) {
  auto *w = static_cast<ResourceWalk *>(data);
  auto proc = PD_CALLER_PROC(w->procs, colorSpace);
  if (!proc) return 1;
  const char *name = NameText(key);
  return PDCallerAnswer([&] { return proc(name, value, w->clientData); }) ? 1 : 0;
}

// A category that is absent or is not a dictionary counts as finished, not as stopped, so the
// chain in EnumResources goes on to the next one.
bool Category(ResourceWalk &w, QSAtom category, LymObjEnumProc entry) {
  LymObj dict = Is(w.resources, LymTypeDict) ? LymDictGetValue(w.resources, category) : LymObjGetNull();
  if (!Is(dict, LymTypeDict)) return true;
  return LymObjEnum(dict, entry, &w) != 0;
}

// ProcSet is an array of names and not a dictionary, so it has its own loop. An element that is
// not a name is still reported, as an empty string.
bool ProcSets(ResourceWalk &w) {
  auto proc = PD_CALLER_PROC(w.procs, procSet);
  LymObj sets = Is(w.resources, LymTypeDict) ? LymDictGetValue(w.resources, QSAtom_ProcSet) : LymObjGetNull();
  if (!proc || !Is(sets, LymTypeArray)) return true;
  for (QSInt32 i = 0, n = LymArrayGetLength(sets); i < n; ++i) {
    const char *name = NameText(LymArrayGetElem(sets, i));
    if (!PDCallerAnswer([&] { return proc(name, w.clientData); })) return false;
  }
  return true;
}

// Font, XObject, ProcSet and ColorSpace, in that order, until stopped.
bool EnumResources(ResourceWalk &w) {
  if (!w.procs) QSRaiseNoReturn(QSErrBadParm);
  // The first false answer ends the chain, so a client that stops among the fonts is not called
  // for later categories.
  return Category(w, QSAtom_Font, FontEntry) && Category(w, QSAtom_XObject, XObjectEntry) && ProcSets(w) &&
         Category(w, QSAtom_ColorSpace, ColorSpaceEntry);
}

// The common gate of the XObject accessors: it raises unless the element is an XObject resource
// and its object is a stream.
LymObj XObjectStream(PDContentElement e) {
  PDElementCheckKind(e, PDElementKindXObjectResource);
  if (!Is(e->object, LymTypeStream)) QSRaiseNoReturn(QSErrBadParm);
  return e->object;
}

// Accepts a space given as a bare name or as an array headed by its family name. Zero means that
// the count could not be told, and callers must test for it.
QSInt32 Components(LymObj space) {
  LymObj family = Is(space, LymTypeArray) && LymArrayGetLength(space) > 0 ? LymArrayGetElem(space, 0) : space;
  if (!Is(family, LymTypeName)) return 0;
  const QSAtom a = LymNameGetAtom(family);
  if (a == QSAtom_DeviceGray || a == QSAtom_CalGray || a == QSAtom_G || a == QSAtom_Indexed || a == QSAtom_I ||
      a == QSAtom_Separation)
    return 1;
  if (a == QSAtom_DeviceRGB || a == QSAtom_CalRGB || a == QSAtom_RGB || a == QSAtom_Lab) return 3;
  if (a == QSAtom_DeviceCMYK || a == QSAtom_CMYK || a == QSAtom_CalCMYK) return 4;
  // The array's second element is the profile stream, whose N entry holds the component count.
  if (a == QSAtomFromString("ICCBased") && LymArrayGetLength(space) > 1) {
    LymObj n = Get(LymArrayGetElem(space, 1), QSAtom_N);
    return Is(n, LymTypeInteger) ? LymIntegerGetValue(n) : 0;
  }
  // DeviceN lists its colorant names in the second element, so the length of that list is the
  // component count.
  if (a == QSAtomFromString("DeviceN") && LymArrayGetLength(space) > 1 && Is(LymArrayGetElem(space, 1), LymTypeArray))
    return LymArrayGetLength(LymArrayGetElem(space, 1));
  return 0;
}

// Numbers are answered in 16.16 form, so the integer 3 gives 0x30000. Anything that is not a
// number gives 0.
QSFixed Number(LymObj o) {
  if (Is(o, LymTypeInteger)) return QSIntToFixed(LymIntegerGetValue(o));
  return Is(o, LymTypeFixed) ? LymFixedGetValue(o) : 0;
}

// The shift drops the fraction: 2.5 is held as 0x28000 and gives 2.
QSInt32 Integer(LymObj o) { return Is(o, LymTypeInteger) ? LymIntegerGetValue(o) : Number(o) >> 16; }

// Reads a stream decoded into buffer, at most `count` bytes; answers the
// bytes read.
QSInt32 ReadDecoded(LymObj stream, unsigned char *buffer, QSInt32 count) {
  QSStream s = LymStreamOpenData(stream, 2);
  QSInt32 got = 0;
  const QSErrorCode err = QSTry([&] {
    // One read may bring fewer bytes than asked for, so reading goes on until the buffer is full
    // or the stream has no more.
    while (got < count) {
      const QSInt32 n = QSStreamRead(buffer + got, 1, count - got, s);
      if (n <= 0) break;
      got += n;
    }
  });
  // The stream is closed before the error goes on, so a failed read does not leave it open.
  QSStreamClose(s);
  QSRaiseIfError(err);
  return got;
}

struct CharProcWalk {
  PDContentElement font;
  PDCharProcEnumProc proc;
  void *clientData;
};

// The glyph element inherits the document, owner and font index of its font.
// PDCharProcEnumContents later uses that owner to find the resources for the glyph's content.
QSBool QSCALL CharProcEntry(LymObj key, LymObj value, void *data) {
  auto *w = static_cast<CharProcWalk *>(data);
  PDContentElementRec e{};
  e.kind = PDElementKindCharProc;
  e.doc = w->font->doc;
  e.object = value;
  e.owner = w->font->owner;
  e.fontIndex = w->font->fontIndex;
  const char *name = NameText(key);
  return PDCallerAnswer([&] { return w->proc(name, &e, w->clientData); }) ? 1 : 0;
}

}  // namespace

LymObj PDElementResourcesOf(LymObj owner) {
  LymObj at = owner;
  // Follows Parent links until some level has a Resources dictionary. The limit of 64 levels ends
  // the climb when the links form a loop, and a missing Parent ends it through the type test.
  for (int depth = 0; depth < 64 && (Is(at, LymTypeDict) || Is(at, LymTypeStream)); ++depth) {
    LymObj r = Get(at, QSAtom_Resources);
    if (Is(r, LymTypeDict)) return r;
    at = Get(at, QSAtom_Parent);
  }
  return LymObjGetNull();
}

// Answers 1 when the enumeration ran to its end and 0 when a callback stopped it. The page
// dictionary becomes the owner of the elements handed out.
extern "C" QSBool QSCALL PDPageEnumResources(PDPage page, const PDResourceEnumProcs *procs, void *clientData) {
  PDPageScanContents(page, 0, 0, nullptr, nullptr);
  ResourceWalk w{procs, clientData, PDPageGetDoc(page), PDPageGetLymObj(page), PDPageGetResources(page), false};
  return EnumResources(w) ? 1 : 0;
}

// A missing Subtype, or one that is not a name, gives 0 and no error.
extern "C" QSAtom QSCALL PDXObjectGetSubtype(PDContentElement e) {
  LymObj subtype = Get(XObjectStream(e), QSAtom_Subtype);
  return Is(subtype, LymTypeName) ? LymNameGetAtom(subtype) : 0;
}

// Only null is refused here. The kind is not checked, so elements other than XObjects are answered
// as well.
extern "C" LymObj QSCALL PDXObjectGetLymObj(PDContentElement e) {
  if (!e) QSRaiseNoReturn(QSErrBadParm);
  return e->object;
}

// This is the Length entry, the size of the data as stored. PDXObjectGetData may deliver a
// different number of bytes once filters have been undone.
extern "C" QSInt32 QSCALL PDXObjectGetDataLength(PDContentElement e) {
  return Integer(Get(XObjectStream(e), QSAtom_Length));
}

extern "C" void QSCALL PDXObjectGetData(PDContentElement e, PDXObjectDataProc proc, void *clientData) {
  LymObj stream = XObjectStream(e);
  // One buffer of 1024 bytes serves every chunk, so the callback must copy what it wants to keep
  // before it returns.
  auto *buffer = static_cast<unsigned char *>(QSMemAllocChecked(1024));
  QSStream s = nullptr;
  const QSErrorCode err = QSTry([&] {
    s = LymStreamOpenData(stream, 2);
    for (;;) {
      const QSInt32 n = QSStreamRead(buffer, 1, 1024, s);
      if (n <= 0) break;
      // The answer does not stop the reading.
      if (proc) PDCallerAnswer([&] { return proc(buffer, n, clientData); });
    }
  });
  // The stream is still null when opening it was what failed. Both it and the buffer are given
  // back before the error is raised again.
  if (s) QSStreamClose(s);
  QSMemFree(buffer);
  QSRaiseIfError(err);
}

// Reports the filters in the order of the Filter entry. A single name receives DecodeParms just as
// it stands; for an array the client's answer can end the loop.
extern "C" void QSCALL PDXObjectEnumFilters(PDContentElement e, PDXObjectFilterProc proc, void *clientData) {
  LymObj stream = XObjectStream(e);
  LymObj filter = Get(stream, QSAtom_Filter), parms = Get(stream, QSAtom_DecodeParms);
  if (!proc) return;
  if (Is(filter, LymTypeName)) {
    const char *name = NameText(filter);
    PDCallerAnswer([&] { return proc(name, parms, clientData); });
    return;
  }
  if (!Is(filter, LymTypeArray)) return;
  const bool parmArray = Is(parms, LymTypeArray);
  for (QSInt32 i = 0, n = LymArrayGetLength(filter); i < n; ++i) {
    // Parameters are paired with filters by position. With two filters and a DecodeParms array of
    // one element, the second filter gets the null object, as do all of them when DecodeParms is
    // not an array.
    LymObj p = parmArray && i < LymArrayGetLength(parms) ? LymArrayGetElem(parms, i) : LymObjGetNull();
    const char *name = NameText(LymArrayGetElem(filter, i));
    if (!PDCallerAnswer([&] { return proc(name, p, clientData); })) return;
  }
}

extern "C" void QSCALL PDImageXObjectGetAttrs(PDContentElement e, void *buffer, QSInt32 length) {
  // The buffer must hold the whole attribute record. The record is built in a local variable and
  // copied at the end, so an error on the way leaves the caller's buffer untouched.
  if (!buffer || length < static_cast<QSInt32>(sizeof(PDElementImageAttrs))) QSRaiseNoReturn(QSErrBadParm);
  LymObj stream = XObjectStream(e);
  PDElementImageAttrs a{};
  a.width = Integer(Get(stream, QSAtom_Width));
  a.height = Integer(Get(stream, QSAtom_Height));
  a.bitsPerComponent = Integer(Get(stream, QSAtom_BitsPerComponent));
  LymObj mask = Get(stream, QSAtom_ImageMask), interpolate = Get(stream, QSAtom_Interpolate);
  a.imageMask = Is(mask, LymTypeBoolean) && LymBooleanGetValue(mask) ? 1 : 0;
  a.interpolate = Is(interpolate, LymTypeBoolean) && LymBooleanGetValue(interpolate) ? 1 : 0;
  LymObj decode = Get(stream, QSAtom_Decode);
  if (Is(decode, LymTypeArray)) {
    a.hasDecode = 1;
    // At most eight numbers are kept, which is a low and high value for each of four components.
    for (QSInt32 i = 0, n = LymArrayGetLength(decode); i < n && i < 8; ++i)
      a.decode[i] = Number(LymArrayGetElem(decode, i));
  }
  // The space is kept only when it is a name or an array headed by a name. Otherwise the record
  // holds the null object and no family.
  LymObj space = Get(stream, QSAtom_ColorSpace);
  a.space = space;
  if (Is(space, LymTypeName)) {
    a.family = LymNameGetAtom(space);
  } else if (Is(space, LymTypeArray) && LymArrayGetLength(space) > 0 && Is(LymArrayGetElem(space, 0), LymTypeName)) {
    a.family = LymNameGetAtom(LymArrayGetElem(space, 0));
    if (a.family == QSAtom_Indexed || a.family == QSAtom_I) {
      a.indexed = 1;
      if (LymArrayGetLength(space) > 2) a.highIndex = Integer(LymArrayGetElem(space, 2));
    }
  } else {
    a.space = LymObjGetNull();
  }
  // Samples of an indexed image are table indexes, so there is one per pixel whatever the base
  // space is.
  const QSInt32 bpc = a.bitsPerComponent, components = a.indexed ? 1 : Components(space);
  if ((bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8) && components > 0 && a.width > 0 && a.height > 0) {
    // Each row is padded to whole bytes before it is multiplied by the height. An image 10 pixels
    // wide at 1 bit and one component takes (10 + 7) / 8 = 2 bytes a row, so 3 rows take 6. The
    // 64-bit result is capped at the largest 32-bit value. The length stays 0 when depth,
    // components or dimensions do not pass the test above.
    const int64_t bytes = ((static_cast<int64_t>(bpc) * a.width * components + 7) / 8) * a.height;
    a.dataLength = bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<QSInt32>(bytes);
  }
  std::memcpy(buffer, &a, sizeof a);
}

extern "C" void QSCALL PDImageXObjectGetColorTable(PDContentElement e, void *buffer, QSInt32 length) {
  LymObj space = Get(XObjectStream(e), QSAtom_ColorSpace);
  if (!Is(space, LymTypeArray) || LymArrayGetLength(space) < 4) QSRaiseNoReturn(QSErrBadParm);
  const QSInt32 components = Components(LymArrayGetElem(space, 1));
  const int64_t high = Integer(LymArrayGetElem(space, 2));
  if (components < 1 || components > 4 || high < 0) QSRaiseNoReturn(QSErrBadParm);
  // An RGB base with a highest index of 255 needs 3 * 256 = 768 bytes. The index is held in 64
  // bits so that adding one cannot overflow.
  const int64_t wanted = components * (high + 1);
  if (!buffer || length < wanted) QSRaiseNoReturn(QSErrBadParm);
  const QSInt32 expected = static_cast<QSInt32>(wanted);
  LymObj lookup = LymArrayGetElem(space, 3);
  QSInt32 got = 0;
  // A stream may hold more than the table needs, because reading ends at the expected size. A
  // string must have exactly that length to pass the last test.
  if (Is(lookup, LymTypeStream)) {
    got = ReadDecoded(lookup, static_cast<unsigned char *>(buffer), expected);
  } else if (Is(lookup, LymTypeString)) {
    QSInt32 n = 0;
    const unsigned char *bytes = LymStringGetBytes(lookup, &n);
    if (n > length) QSRaiseNoReturn(QSErrBadParm);
    if (n > 0) std::memcpy(buffer, bytes, static_cast<size_t>(n));
    got = n;
  }
  // This test comes after the copying, so the buffer may already have been written to when the
  // error is raised.
  if (got != expected) QSRaiseNoReturn(PDErrContentLookupLength);
}

extern "C" QSInt32 QSCALL PDFormXObjectGetFormType(PDContentElement e) {
  return Integer(Get(XObjectStream(e), QSAtom_FormType));
}

extern "C" void QSCALL PDFormXObjectGetBBox(PDContentElement e, QSFixedRect *box) {
  LymObj b = Get(XObjectStream(e), QSAtom_BBox);
  if (!box) QSRaiseNoReturn(QSErrBadParm);
  // The array's second and fourth numbers become bottom and top: [0 0 612 792] gives left 0, top
  // 792, right 612 and bottom 0. Numbers missing from a short array stay 0.
  QSFixed v[4] = {};
  if (Is(b, LymTypeArray))
    for (QSInt32 i = 0; i < 4 && i < LymArrayGetLength(b); ++i) v[i] = Number(LymArrayGetElem(b, i));
  *box = QSFixedRect{v[0], v[3], v[2], v[1]};
}

extern "C" void QSCALL PDFormXObjectGetMatrix(PDContentElement e, QSFixedMatrix *matrix) {
  LymObj m = Get(XObjectStream(e), QSAtom_Matrix);
  if (!matrix) QSRaiseNoReturn(QSErrBadParm);
  // Starts from the identity, so a missing Matrix means no change and a short array replaces only
  // its leading entries.
  QSFixed v[6] = {QSFixedOne, 0, 0, QSFixedOne, 0, 0};
  if (Is(m, LymTypeArray))
    for (QSInt32 i = 0; i < 6 && i < LymArrayGetLength(m); ++i) v[i] = Number(LymArrayGetElem(m, i));
  *matrix = QSFixedMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

extern "C" LymObj QSCALL PDFormXObjectGetXUID(PDContentElement e) { return Get(XObjectStream(e), QSAtom_XUID); }

extern "C" void QSCALL PDFormXObjectEnumResources(PDContentElement e, const PDResourceEnumProcs *procs,
                                                  void *clientData) {
  LymObj stream = XObjectStream(e);
  // Only the form's own Resources are listed; nothing is taken from the page. The client's answers
  // still stop the walk, but the caller is not told of it.
  LymObj own = Get(stream, QSAtom_Resources);
  if (!Is(own, LymTypeDict)) return;
  ResourceWalk w{procs, clientData, e->doc, stream, own, false};
  EnumResources(w);
}

extern "C" void QSCALL PDFormXObjectEnumContents(PDContentElement e, const PDContentEnumProcs *procs,
                                                 void *clientData) {
  LymObj stream = XObjectStream(e);
  LymObj resources = Get(stream, QSAtom_Resources);
  // A form without a Resources dictionary uses the one found from its owner upwards, so names in
  // its content can still be resolved.
  if (!Is(resources, LymTypeDict)) resources = PDElementResourcesOf(e->owner);
  PDElementEnumStream(stream, resources, procs, clientData);
}

extern "C" void QSCALL PDType3FontEnumCharProcs(PDContentElement font, PDCharProcEnumProc proc, void *clientData) {
  PDElementCheckKind(font, PDElementKindFont);
  // A font without a CharProcs dictionary has no glyph procedures to report, and the call ends
  // quietly.
  LymObj procs = Get(font->object, QSAtom_CharProcs);
  if (!proc || !Is(procs, LymTypeDict)) return;
  CharProcWalk w{font, proc, clientData};
  LymObjEnum(procs, CharProcEntry, &w);
}

extern "C" void QSCALL PDCharProcEnumContents(PDContentElement e, const PDContentEnumProcs *procs, void *clientData) {
  PDElementCheckKind(e, PDElementKindCharProc);
  if (!Is(e->object, LymTypeStream)) QSRaiseNoReturn(QSErrBadParm);
  // Resources are looked up from the owner copied out of the font element, which is the page or
  // form the font was listed for.
  PDElementEnumStream(e->object, PDElementResourcesOf(e->owner), procs, clientData);
}

extern "C" LymObj QSCALL PDCharProcGetLymObj(PDContentElement e) {
  PDElementCheckKind(e, PDElementKindCharProc);
  return e->object;
}
