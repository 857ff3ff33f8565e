// The RTF text writer and the entry that hands a selection, or a whole
// page, to the shell's text converters.
#include "pd_text_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pd_doc_fonts.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "word_select_priv.h"

namespace {

constexpr QSUns32 kPermCopy = 16;

// An entry's position in Tables::fonts is the number written after \f, both in the text and in the
// font table, so entries are appended and not moved or removed while a document is being built.
struct FontEntry {
  QSUns16 key;  // index in the document's font table, 0xFFFF for none
  // Two bits: 1 is italic, 2 is bold, 3 is both.
  unsigned char style;
  PDFont font;
};
struct Colour {
  QSUns16 r, g, b;
  bool operator==(const Colour &o) const { return r == o.r && g == o.g && b == o.b; }
};
// Owned by the writer through its fonts field: made in RtfBegin, deleted in RtfFree. Runs refer to
// both vectors by index.
struct Tables {
  std::vector<FontEntry> fonts;
  std::vector<Colour> colours;
};

Tables *TablesOf(PDRtfWriter *w) { return static_cast<Tables *>(w->fonts); }

// Grows the body to hold extra more bytes; false when memory is short.
bool Room(PDRtfWriter *w, size_t extra) {
  if ((size_t)w->used + extra <= w->capacity) return true;
  // Rounds up to the next multiple of 512 strictly above the need: 600 bytes give 1024, and
  // exactly 1024 give 1536.
  const size_t want = ((size_t)w->used + extra) / 512 * 512 + 512;
  // QSMemRealloc takes a signed 32-bit size, so a larger one could not be passed on.
  if (want > 0x7FFFFFFF) return false;
  void *grown = QSMemRealloc(w->body, (QSInt32)want);
  if (!grown) return false;
  // The pointer and capacity change only once the larger block is there, so a failed call leaves
  // the writer's fields describing the old block.
  w->body = static_cast<char *>(grown);
  w->capacity = (QSUns32)want;
  return true;
}

// Appends all n bytes or none. The body is counted by used and has no terminating zero.
bool Put(PDRtfWriter *w, const char *s, size_t n) {
  if (!Room(w, n)) return false;
  std::memcpy(w->body + w->used, s, n);
  w->used += (QSUns32)n;
  return true;
}
bool Put(PDRtfWriter *w, const std::string &s) { return Put(w, s.data(), s.size()); }

// Rounds a 16.16 fraction to 0..255: 0x8000 plus 128 is 0x8080, which shifts down to 128. Values
// from 0xFF80 upwards give 255, and the 64-bit sum keeps a value near the top of the range from
// overflowing.
unsigned char Byte(QSFixed v) {
  if (v < 0) return 0;
  if ((int64_t)v + 128 >= 0x10000) return 255;
  return (unsigned char)((v + 128) >> 8);
}

// A null colour or a space other than 0, 1 and 2 comes out black.
Colour ColourOf(const PDColorValueRec *c) {
  if (!c) return Colour{0, 0, 0};
  const QSFixed *v = c->value;
  switch (c->space) {
    case 0: return Colour{Byte(v[0]), Byte(v[0]), Byte(v[0])};
    case 1: return Colour{Byte(v[0]), Byte(v[1]), Byte(v[2])};
    case 2: {
      // The fourth component darkens all three channels: with v[3] at 0.25 and a at 0.5, 0x10000 -
      // 0x4000 - 0x8000 leaves 0x4000, or 64. The lower bound keeps a huge ink sum from wrapping
      // round to a bright value; Byte turns what is negative into 0.
      auto sub = [&](QSFixed a) { return Byte((QSFixed)std::max<int64_t>(INT32_MIN, 0x10000LL - v[3] - a)); };
      return Colour{sub(v[0]), sub(v[1]), sub(v[2])};
    }
    default: return Colour{0, 0, 0};
  }
}

// The format must take exactly one long; anything past 31 characters is cut.
std::string Format(const char *fmt, long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, fmt, value);
  return buffer;
}

// Every field is reset here without freeing what it held, so a used writer must go through RtfFree
// first, and charSet and fontProc have to be set after this call.
PDDoc QSCALL RtfBegin(void *writer, PDTextSelect selection) {
  auto *w = static_cast<PDRtfWriter *>(writer);
  if (!w) QSRaiseNoReturn(QSErrBadParm);
  *w = PDRtfWriter{};
  auto *t = new (std::nothrow) Tables;
  if (!t) QSRaiseNoReturn(QSErrNoMemory);
  w->body = static_cast<char *>(QSMemAlloc(512));
  if (!w->body) {
    // The tables are not yet attached to the writer, so RtfFree could not reach them.
    delete t;
    QSRaiseNoReturn(QSErrNoMemory);
  }
  w->capacity = 512;
  // Black is always entry 0, so a colour table of size 1 means no other colour was used, which
  // RtfFinish relies on to leave the table out.
  t->colours.push_back(Colour{0, 0, 0});
  w->fonts = t;
  w->doc = PDTextSelectGetDoc(selection);
  return w->doc;
}

// Returns 1 when the run is taken, empty runs included, and 0 when a table is full or memory is
// short. The first run's state becomes the base; runs in that state go out bare and others in a
// group. With a plain base, bold "Hi" gives "{\b Hi}", a further bold " you" makes it "{\b Hi
// you}", and a plain "!" follows the brace.
QSInt16 QSCALL RtfAddRun(void *writer, PDFont font, QSFixed size, const PDColorValueRec *colour, const char *text,
                         QSInt32 length) {
  auto *w = static_cast<PDRtfWriter *>(writer);
  if (!w || !w->body || !w->fonts) QSRaiseNoReturn(QSErrBadParm);
  if (!text || length <= 0) return 1;
  Tables *t = TablesOf(w);
  // The run's state.
  const QSUns16 key = font ? (QSUns16)PDGetContentFontProcs()->fontGetIndex(font) : 0xFFFF;
  // Runs without a font share the key 0xFFFF and so share one entry.
  size_t fontEntry = 0;
  while (fontEntry < t->fonts.size() && t->fonts[fontEntry].key != key) ++fontEntry;
  if (fontEntry == t->fonts.size()) {
    unsigned char style = 0;
    // Asked once per font, when it first appears; later runs reuse the stored style. Without a
    // fontProc the style stays 0.
    if (w->fontProc) w->fontProc(font, &style, nullptr, 0);
    if (t->fonts.size() >= 0xFFFF) return 0;
    t->fonts.push_back(FontEntry{key, (unsigned char)(style & 3), font});
  }
  const unsigned char style = t->fonts[fontEntry].style;
  // RTF sizes are in half points, rounded to nearest: 12 points give 24, 10.25 points give 21.
  const QSInt32 half = (QSInt32)(((int64_t)size * 2 + 0x8000) >> 16);
  const Colour c = ColourOf(colour);
  size_t colourEntry = 0;
  while (colourEntry < t->colours.size() && !(t->colours[colourEntry] == c)) ++colourEntry;
  if (colourEntry == t->colours.size()) {
    // The limit keeps every index within the 16 bits of f and k.
    if (t->colours.size() >= 0xFFFF) return 0;
    t->colours.push_back(c);
  }
  const QSUns16 f = (QSUns16)fontEntry, k = (QSUns16)colourEntry;
  // RtfFinish writes the base font, size and colour ahead of the body, which is why runs in the
  // base state need no control words.
  if (w->used == 0) {
    w->baseFont = w->lastFont = f;
    w->baseColour = w->lastColour = k;
    w->baseSize = w->lastSize = half;
    w->baseStyle = w->lastStyle = style;
  }
  const bool asLast = f == w->lastFont && half == w->lastSize && k == w->lastColour && style == w->lastStyle;
  const bool asBase = f == w->baseFont && half == w->baseSize && k == w->baseColour && style == w->baseStyle;
  const QSUns32 mark = w->used;
  bool ok = true;
  if (asLast) {
    // Removing the brace lets the new text continue the same group. While openGroups is set, the
    // last byte is the group's own brace; an escaped brace ending a bare run is kept because
    // openGroups is then 0.
    if (w->openGroups && w->used > 0 && w->body[w->used - 1] == '}') --w->used;
  } else if (asBase) {
    w->openGroups = 0;
  } else {
    std::string open = "{";
    if (style != w->baseStyle) {
      if (style == 2 || style == 3) open += "\\b";
      if (style == 1 || style == 3) open += "\\i";
    }
    if (f != w->baseFont) open += Format("\\f%ld", f);
    if (half != w->baseSize) open += Format("\\fs%ld", half);
    if (k != w->baseColour) open += Format("\\cf%ld", k);
    // The space ends the last control word; without it, "\b" before the text "old" would read as
    // "\bold". After a lone brace it would count as text, so none is added.
    if (open.size() > 1) open += ' ';
    ok = Put(w, open);
    w->openGroups = 1;
  }
  // The text: backslash and braces escaped, a closing CR LF as a paragraph.
  QSInt32 n = length;
  // Only a CR LF at the very end counts: "ab\r\n" becomes "ab\par ".
  const bool paragraph = n >= 2 && text[n - 2] == '\r' && text[n - 1] == '\n';
  if (paragraph) n -= 2;
  for (QSInt32 i = 0; ok && i < n; ++i) {
    const char ch = text[i];
    if (ch == '\\' || ch == '{' || ch == '}') ok = Put(w, "\\", 1);
    if (ok) ok = Put(w, &ch, 1);
  }
  if (ok && paragraph) ok = Put(w, "\\par ", 5);
  // The group is closed after each run, so RtfFinish can take the body as it stands, whichever run
  // was last.
  if (ok && w->openGroups) ok = Put(w, "}", 1);
  if (!ok) {
    w->used = mark;
    return 0;
  }
  w->lastFont = f, w->lastColour = k, w->lastSize = half, w->lastStyle = style;
  return 1;
}

// The result follows "\f" in the font table, as in "\fswiss". The order of the tests decides:
// flags 34 give roman, 35 give modern because bit 1 is tested before bit 2, and a font without
// metrics counts as 32, giving swiss.
const char *Family(PDFont font) {
  if (!font) return "nil";
  if (font->subtype == QSAtom_Type0) return "tech";
  const QSInt32 flags = font->metrics ? font->metrics->metrics.flags : 32;
  if (!(flags & 32)) return "tech";
  if (flags & 1) return "modern";
  if (flags & 8) return "script";
  if (flags & 2) return "roman";
  return "swiss";
}

// A font name as RTF text: bytes that would end the entry or the table,
// or that are not text, as hexadecimal escapes.
std::string EscapeName(const char *name, size_t n, bool everyByte) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = (unsigned char)name[i];
    // "A;B" becomes "A\'3BB". RtfFinish sets everyByte for Type 0 fonts, whose names are escaped
    // whole.
    if (everyByte || c < 0x20 || c == ';' || c == '\\' || c == '{' || c == '}' || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\'%02X", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }
  return out;
}

// The header is made last because the tables are complete only after the final run. The body is
// then replaced by the whole document, so call this once and add no runs afterwards. The result is
// counted, not zero-terminated.
QSInt32 QSCALL RtfFinish(void *writer) {
  auto *w = static_cast<PDRtfWriter *>(writer);
  if (!w || !w->fonts) QSRaiseNoReturn(QSErrBadParm);
  Tables *t = TablesOf(w);
  std::string doc;
  doc += "{\\rtf1\\";
  doc += w->charSet ? w->charSet : "ansi";
  doc += " {\\fonttbl";
  for (size_t i = 0; i < t->fonts.size(); ++i) {
    const FontEntry &e = t->fonts[i];
    // Entry 0 with a swiss font starts "\f0\fswiss ".
    doc += Format("\\f%ld", (long)i) + "\\f" + Family(e.font) + " ";
    if (w->fontProc) {
      const bool type0 = e.font && e.font->subtype == QSAtom_Type0;
      char name[256] = {0};
      const QSInt32 size = type0 ? 100 : (QSInt32)sizeof name - 1;
      const QSInt32 got = w->fontProc(e.font, nullptr, name, size);
      // The returned length is held within the size offered, and strnlen then stops at the first
      // zero byte, so a negative or oversized answer cannot cause a read past the buffer.
      const size_t n = (size_t)std::clamp<QSInt32>(got, 0, size);
      doc += EscapeName(name, strnlen(name, n), type0);
    }
    doc += ";";
  }
  // With at most one real font the table gets an extra entry, to which no run refers.
  if (t->fonts.size() <= 1) doc += "\\f1 Bug Workaround;";
  doc += "}";
  if (t->colours.size() > 1) {
    doc += "{\\colortbl";
    for (const Colour &c : t->colours)
      doc += Format("\\red%lu", c.r) + Format("\\green%lu", c.g) + Format("\\blue%lu;", c.b);
    doc += "}";
  }
  doc += Format("\\pard\\f%ld", w->baseFont) + Format("\\fs%ld", w->baseSize);
  if (t->colours.size() > 1) doc += Format("\\cf%ld", w->baseColour);
  doc += " ";
  // The extra byte is for the brace that closes "{\rtf1".
  const size_t total = doc.size() + w->used + 1;
  if (total > 0x7FFFFFFF) QSRaiseNoReturn(QSErrNoMemory);
  char *out = static_cast<char *>(QSMemAlloc((QSInt32)(total / 512 * 512 + 512)));
  if (!out) QSRaiseNoReturn(QSErrNoMemory);
  std::memcpy(out, doc.data(), doc.size());
  std::memcpy(out + doc.size(), w->body, w->used);
  out[total - 1] = '}';
  // The old body is released only after it has been copied; a failed allocation above leaves it in
  // place for RtfFree.
  QSMemFree(w->body);
  w->body = out;
  w->capacity = (QSUns32)(total / 512 * 512 + 512);
  w->used = (QSUns32)total;
  return (QSInt32)total;
}

// Clears the fields after freeing, so a second call does nothing more. The writer record itself
// stays with the caller.
void QSCALL RtfFree(void *writer) {
  auto *w = static_cast<PDRtfWriter *>(writer);
  if (!w) QSRaiseNoReturn(QSErrBadParm);
  if (w->body) QSMemFree(w->body);
  delete TablesOf(w);
  w->body = nullptr;
  w->fonts = w->colours = nullptr;
  w->capacity = w->used = 0;
}

const PDTextWriterProcs kRtfProcs = {RtfBegin, RtfAddRun, RtfFinish, RtfFree};

// ---- The viewer's procedures.

const PDViewerTextProcs *gViewer = nullptr;

template <class Slot>
Slot ViewerSlot(Slot PDViewerTextProcs::*slot, size_t offset) {
  // A viewer's table may be shorter than this declaration. A slot that does not fit wholly within
  // its size reads as null, so callers must test the result before calling it.
  if (!gViewer || gViewer->size < offset + sizeof(Slot)) return nullptr;
  return gViewer->*slot;
}
#define VIEWER_SLOT(name) ViewerSlot(&PDViewerTextProcs::name, offsetof(PDViewerTextProcs, name))

}  // namespace

extern "C" const PDTextWriterProcs *PDGetRtfWriterProcs(void) { return &kRtfProcs; }

// Keeps the pointer, not a copy, so the table must outlive its use. The previous table is returned
// so that a caller can put it back; null removes the viewer.
extern "C" const PDViewerTextProcs *PDSetViewerTextProcs(const PDViewerTextProcs *procs) {
  const PDViewerTextProcs *before = gViewer;
  gViewer = procs;
  return before;
}

extern "C" void QSCALL QVDocConvertTextSelection(void *viewerDoc, QSInt32 page, PDTextSelect selection, QSInt32 format,
                                                 PDTextSinkProc sink, void *clientData) {
  auto getFormats = VIEWER_SLOT(getCopyFormats);
  const PDTextCopyFormats *formats = getFormats ? getFormats() : nullptr;
  if (!formats || formats->count <= 0 || !formats->formats) QSRaiseNoReturn(QSErrGeneric);
  if (!viewerDoc) return;
  if (!sink) QSRaiseNoReturn(QSErrBadParm);
  auto allowed = VIEWER_SLOT(docHasPermission);
  // A viewer that does not supply the permission call is treated as refusing.
  if (!allowed || !allowed(viewerDoc, kPermCopy)) QSRaiseNoReturn(PDErrPermissionDenied);
  PDTextSelect made = nullptr;
  if (!selection) {
    auto getDoc = VIEWER_SLOT(docGetPDDoc);
    PDDoc doc = getDoc ? getDoc(viewerDoc) : nullptr;
    // Looks up the document's existing finder and does not create one; version 0 is taken as 2.
    PDWordFinder f = doc ? PDDocGetWordFinder(doc, 0) : nullptr;
    if (f && page >= 0) {
      PDPage p = PDDocAcquirePage(doc, page);
      PDWord first = nullptr;
      QSInt32 count = 0;
      // A failed acquire has already undone its own use count, so releasing then would raise or
      // drop another holder's count.
      bool held = false;
      QSErrorCode err = QSTry([&] {
        PDWordFinderAcquireWordList(f, page, &first, nullptr, nullptr, &count);
        held = true;
        if (count > 0) {
          const PDTextSelectRange all{0, count, 0, 0};
          made = PDTextSelectCreateRanges(p, &all, 1);
        }
      });
      if (held) PDWordFinderReleaseWordList(f, page);
      PDPageRelease(p);
      QSRaiseIfError(err);
    }
    // Reached when there is no document, no finder, a negative page or a page without words.
    if (!made) QSRaiseNoReturn(QVErrNoText);
    selection = made;
  }
  bool called = false;
  // Errors are caught so that a selection made here is destroyed before they are raised again.
  QSErrorCode err = QSTry([&] {
    for (QSInt32 i = 0; i < formats->count; ++i)
      if (formats->formats[i].format == format && formats->formats[i].converter) {
        // The first converter with the exact format wins, and the return leaves only the lambda.
        formats->formats[i].converter(viewerDoc, page, selection, format, sink, clientData);
        called = true;
        return;
      }
    QSAtom all = 0;
    // Tried only when no exact match was found; an error in one converter stops the rest.
    if (QSAtomExistsForString("All", &all) && (QSInt32)all == format)
      for (QSInt32 i = 0; i < formats->count; ++i)
        if (formats->formats[i].converter) {
          // Each converter makes the format it is registered under.
          formats->formats[i].converter(viewerDoc, page, selection, formats->formats[i].format, sink, clientData);
          called = true;
        }
    if (!called) QSRaiseNoReturn(QSErrBadParm);
  });
  // Null when the caller supplied the selection, so the caller's own is not destroyed here.
  PDTextSelectDestroy(made);
  QSRaiseIfError(err);
}
