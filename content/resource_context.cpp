// Resource contexts: Type 3 code usage and the classes of Japanese
// characters shown.
#include "pd_resource_context.h"

#include <cstring>

#include "content_priv.h"
#include "pd_code_map.h"
#include "pd_doc_fonts.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"

// The record comes zeroed, so when making either array fails, PDResourceContextFree meets a null
// pointer for whatever was not built yet. The error is raised again only after that clean-up, and
// the caller never receives a half-made context.
extern "C" PDResourceContext PDResourceContextNew(void) {
  auto *c = static_cast<PDResourceContext>(QSMemCallocChecked(1, sizeof(PDResourceContextRec)));
  const QSErrorCode err = QSTry([&] {
    c->fonts = QSArrayNewEx(4, 16, 16);
    c->type3 = QSItemArrayNew(sizeof(PDType3Usage), 0);
  });
  c->defaultGray = LymObjGetNull();
  c->defaultRGB = LymObjGetNull();
  if (err) {
    PDResourceContextFree(c);
    QSRaiseNoReturn(err);
  }
  return c;
}

extern "C" void PDResourceContextFree(PDResourceContext c) {
  if (!c) return;
  if (c->fonts) QSArrayDestroy(c->fonts);
  if (c->type3) QSItemArrayDestroy(c->type3);
  QSMemFree(c);
}

// A linear search by font number. The answer points into the array's own storage, so it must not
// be kept across a call that adds or removes a record.
extern "C" PDType3Usage *PDResourceContextFindType3(PDResourceContext c, QSInt16 font) {
  if (!c || !c->type3) return nullptr;
  for (QSInt32 i = 0; i < (QSInt32)QSArrayCount(c->type3); ++i) {
    auto *u = static_cast<PDType3Usage *>(QSItemArrayGet(c->type3, i));
    if (u->font == font) return u;
  }
  return nullptr;
}

// Finds or adds the font's usage record, then sets one flag for each byte of text. Null text is
// accepted only with no length, and a zero length still leaves a record for the font.
extern "C" QSInt32 PDResourceContextMarkType3(PDResourceContext c, QSInt16 font, const unsigned char *text,
                                              QSInt32 length) {
  if (!c || !c->type3 || (!text && length > 0)) QSRaiseNoReturn(QSErrBadParm);
  PDType3Usage *u = PDResourceContextFindType3(c, font);
  if (!u) {
    PDType3Usage fresh{};
    fresh.font = font;
    const QSUns16 added = QSItemArrayAdd(c->type3, &fresh);  // may move the array's data
    u = static_cast<PDType3Usage *>(QSItemArrayGet(c->type3, added));
  }
  for (QSInt32 i = 0; i < length; ++i) u->shown[text[i]] = 1;
  return 0;
}

extern "C" void PDResourceContextClearType3(PDResourceContext c) {
  // Records are taken from the end and the count is read afresh each time, so the array itself
  // stays in place, empty and ready for new marks.
  while (c && c->type3 && QSArrayCount(c->type3) > 0)
    QSItemArrayRemove(c->type3, (QSUns16)(QSArrayCount(c->type3) - 1));
}

extern "C" void PDResourceContextClearClasses(PDResourceContext c) {
  if (!c) return;
  c->classes = 0;
  c->classesMore = 0;
  c->specialGlyphs = 0;
}

namespace {

// Shift-JIS: lead bytes start two-byte codes (class 0x04), all else is one
// byte (class 0x08).
void ByteWalk(PDResourceContext c, const unsigned char *text, QSInt32 length) {
  // The bytes 0x82 0xA0 0x41 set 0x04 for the first pair and 0x08 for the last byte. A lead byte
  // that ends the text moves the index past the length, so the loop stops without reading a second
  // byte.
  for (QSInt32 i = 0; i < length; ++i) {
    const unsigned char b = text[i];
    if (b >= 0x81 && b <= 0xFC && !(b >= 0xA0 && b <= 0xDF)) {
      c->classes |= 0x04;
      ++i;
    } else {
      c->classes |= 0x08;
    }
  }
}

// Each run of one font number of the collection's CMap gives that number
// as classes; a number with 0x40 or 0x80 ends the walk.
void CMapWalk(PDResourceContext c, const char *collection, const unsigned char *text, QSInt32 length) {
  PDCMap cmap = nullptr;
  // Errors that PDContentErrorGoesOn picks out are passed on. After other errors cmap stays null
  // and the text is simply not classified.
  const QSErrorCode got = QSTry([&] { cmap = PDCMapAcquire(collection); });
  if (PDContentErrorGoesOn(got)) QSRaiseNoReturn(got);
  if (!cmap) return;  // no classification data for the collection
  PDCodeMap map = PDCMapAsCodeMap(cmap);
  const QSErrorCode err = QSTry([&] {
    unsigned char out[256];
    while (length > 0) {
      // The call moves text and length forward itself. Font starts at -1, which is taken below as
      // no class.
      QSInt32 font = -1, size = sizeof out, count = 0;
      const QSInt32 before = length;
      if (!PDCodeMapTranscodeRun(&map, &text, nullptr, &length, &font, out, nullptr, &size, &count, 0)) break;
      if (font >= 0) c->classes |= (QSUns16)font;
      // A font number of 0x41, for example, adds both of its bits to the classes and then sets
      // specialGlyphs, and the rest of the text is not looked at.
      if (font >= 0 && (font & 0xC0)) {
        c->specialGlyphs = 1;
        break;
      }
      // A run that used up no text would repeat for ever.
      if (length == before) break;
    }
  });
  // The map is released before the error is raised again, so both ways out give it back.
  map->procs->Release(map);
  QSRaiseIfError(err);
}

}  // namespace

extern "C" void PDResourceContextClassify(LymObj, PDResourceContext c, PDFont font, const unsigned char *text,
                                          QSInt32 length) {
  // Classes pile up over successive calls until PDResourceContextClearClasses. Missing arguments
  // and collections other than Japan1 are passed over without an error.
  if (!c || !font || !text || length <= 0) return;
  const PDContentFontProcs *procs = PDGetContentFontProcs();
  const QSAtom collection = procs->fontGetCharCollection(font);
  const char *coll = collection ? QSAtomGetString(collection) : nullptr;
  if (!coll || !std::strstr(coll, "Japan1")) return;
  const char *encoding = procs->fontGetEncodingName(font);
  char name[128];
  // strncpy writes no terminator when the name fills its limit of 127 characters, so the last byte
  // is set by hand.
  std::strncpy(name, encoding ? encoding : "", sizeof name - 1);
  name[sizeof name - 1] = 0;
  if (std::strstr(name, "Identity-H") || std::strstr(name, "Identity-V"))
    CMapWalk(c, coll, text, length);
  else if (std::strstr(name, "90ms-RKSJ-H"))
    ByteWalk(c, text, length);
  else if (std::strstr(name, "90ms-RKSJ-V"))
    CMapWalk(c, coll, text, length);
}
