// The sequential PDF writer.
#include "pd_seqwriter.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "pd_model.h"
#include "qs_error.h"
#include "qs_resource.h"

// Writes a PDF front to back through the caller's callback and never seeks: each object's offset
// is noted as its header goes out, and the cross-reference table is made from these at the end.
// PDSeqWriterOpen starts the file and PDSeqWriterClose writes the last page-tree node, catalog,
// table and trailer, then frees the writer. A page lists the fonts added so far, so fonts have to
// come before the pages that use them. PDSeqWriterAddPage returns the number of a contents object,
// which the caller writes between PDSeqWriterBeginStream and PDSeqWriterEndStream.
struct PDSeqWriterRec {
  const char *eol = nullptr;
  QSInt32 eolLength = 0;
  PDSeqWriteProc write = nullptr;
  void *clientData = nullptr;
  QSInt32 offset = 0;
  QSInt32 lastObj = 0;
  std::vector<QSInt32> offsets;  // by object number; [0] unused
  QSInt32 info = 0, catalog = 0, node = 0;
  QSInt32 pageCount = 0;
  std::vector<QSInt32> kids;  // of the current node, at most kMaxKids
  std::vector<QSInt32> fonts;
  QSInt32 streamStart = 0;
  bool inStream = false;
};

namespace {

constexpr size_t kMaxKids = 32;

[[noreturn]] void Fail() { QSRaiseNoReturn(QSErrFailed); }

// Runs body; a failed allocation is the writer's failure.
template <class Body>
auto Guarded(Body &&body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    Fail();
  }
}

PDSeqWriterRec &W(PDSeqWriter w) {
  if (!w) Fail();
  return *w;
}

void CheckObj(const PDSeqWriterRec &w, QSInt32 obj) {
  if (obj < 1 || obj > w.lastObj) Fail();
}

// All output passes through here, which keeps offset equal to the file position. A short write
// raises, and so does a total above 2147483647 bytes.
void Bytes(PDSeqWriterRec &w, const void *bytes, QSInt32 n) {
  if (n < 0 || (n > 0 && !bytes)) Fail();
  if (n == 0) return;
  if (w.write(w.clientData, bytes, n) < n) Fail();
  if (w.offset > 0x7FFFFFFF - n) Fail();
  w.offset += n;
}
void Text(PDSeqWriterRec &w, const char *t) {
  if (!t) Fail();
  Bytes(w, t, (QSInt32)strlen(t));
}
void Eol(PDSeqWriterRec &w) { Bytes(w, w.eol, w.eolLength); }
void Line(PDSeqWriterRec &w, const char *t) {
  Text(w, t);
  Eol(w);
}
void Int(PDSeqWriterRec &w, long v) {
  char buf[24];
  snprintf(buf, sizeof buf, "%ld", v);
  Text(w, buf);
}
void Fixed(PDSeqWriterRec &w, QSFixed v) {
  char buf[32];
  QSFixedToDecimal(v, buf, sizeof buf, 4);
  Text(w, buf);
}
void Ref(PDSeqWriterRec &w, QSInt32 n) {
  Int(w, n);
  Text(w, " 0 R");
  Eol(w);
}
// Only reserves a number; the object still has to be written under it with Header. The offsets
// table doubles as needed: with 16 entries, object 16 makes it 32.
QSInt32 NewObj(PDSeqWriterRec &w) {
  if (w.lastObj >= 0x7FFFFF) Fail();
  ++w.lastObj;
  if ((size_t)w.lastObj >= w.offsets.size()) {
    size_t want = w.offsets.size() * 2;
    if (want <= (size_t)w.lastObj) want = (size_t)w.lastObj + 1;
    w.offsets.resize(want, 0);
  }
  return w.lastObj;
}
// The offset is noted before the object number goes out, because the cross-reference table has to
// point at the number's first digit.
void Header(PDSeqWriterRec &w, QSInt32 n) {
  CheckObj(w, n);
  w.offsets[(size_t)n] = w.offset;
  Int(w, n);
  Text(w, " 0 obj");
  Eol(w);
}
void Escaped(PDSeqWriterRec &w, const void *bytes, QSInt32 n) {
  if (n < 0 || (n > 0 && !bytes)) Fail();
  const auto *p = static_cast<const unsigned char *>(bytes);
  char out[256 + 8];
  QSInt32 used = 0;
  for (QSInt32 i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    // Bytes outside 0x20 to 0x7E become a backslash and three octal digits, so a line feed gives
    // backslash 012 and the output stays printable.
    if (c < 0x20 || c >= 0x7F) {
      used += snprintf(out + used, 5, "\\%03o", c);
    } else {
      if (c == '(' || c == ')' || c == '\\') out[used++] = '\\';
      out[used++] = (char)c;
    }
    // An escape that starts at position 255 needs four characters and a closing null; the eight
    // spare bytes of out hold them.
    if (used >= 256) {
      Bytes(w, out, used);
      used = 0;
    }
  }
  Bytes(w, out, used);
}

// The current page-tree node, with its parent when it has one.
void WriteNode(PDSeqWriterRec &w, QSInt32 parent) {
  Header(w, w.node);
  Line(w, "<<");
  Line(w, "/Type /Pages");
  Line(w, "/Kids [");
  for (QSInt32 k : w.kids) Ref(w, k);
  Line(w, "]");
  Text(w, "/Count ");
  Int(w, w.pageCount);
  Eol(w);
  if (parent) {
    Text(w, "/Parent ");
    Ref(w, parent);
    Eol(w);
  }
  Line(w, ">>");
  Line(w, "endobj");
}

// One or two characters, because the table entries written at the end have room for no more.
void CheckLineEnd(const char *eol) {
  if (!eol) Fail();
  const size_t n = strlen(eol);
  if (n < 1 || n > 2) Fail();
}

// The character collection whose double-byte templates serve the host.
const char *HostCollection() {
  switch (PDGetHostCodePage()) {
    case 932: return "Japan1";
    case 936: return "GB1";
    case 949: return "Korea1";
    case 950: return "CNS1";
    default: return nullptr;
  }
}

}  // namespace

extern "C" PDSeqWriter PDSeqWriterOpen(const char *lineEnd, void *clientData, PDSeqWriteProc write, const char *creator,
                                       const char *author, const char *creationDate) {
  CheckLineEnd(lineEnd);
  if (!write || !creator || !author || !creationDate) Fail();
  return Guarded([&] {
    auto *w = new PDSeqWriterRec;
    auto drop = QSOnRaise([&] { delete w; });
    // Kept by pointer, so the caller's string has to live as long as the writer.
    w->eol = lineEnd;
    w->eolLength = (QSInt32)strlen(lineEnd);
    w->write = write;
    w->clientData = clientData;
    w->offsets.resize(16, 0);
    w->kids.reserve(kMaxKids);
    Line(*w, "%PDF-1.0");
    // These become objects 1, 2 and 3. Node and catalog are only reserved here, so that pages can
    // name their parent before it is written.
    w->info = NewObj(*w);
    w->node = NewObj(*w);
    w->catalog = NewObj(*w);
    Header(*w, w->info);
    Line(*w, "<<");
    const struct {
      const char *key, *value;
    } entries[] = {
        {"/Creator (", creator}, {"/Producer (", creator}, {"/Author (", author}, {"/CreationDate (", creationDate}};
    for (const auto &e : entries) {
      Text(*w, e.key);
      Escaped(*w, e.value, (QSInt32)strlen(e.value));
      Line(*w, ")");
    }
    Line(*w, ">>");
    Line(*w, "endobj");
    drop.Dismiss();
    return w;
  });
}

extern "C" void PDSeqWriterAbandon(PDSeqWriter writer) { delete writer; }

extern "C" void PDSeqWriterClose(PDSeqWriter writer) {
  PDSeqWriterRec &w = W(writer);
  // The writer is freed even when a write raises, so it must be neither used nor abandoned after
  // this call.
  auto free = QSScopeExit([&] { delete writer; });
  Guarded([&] {
    WriteNode(w, 0);
    Header(w, w.catalog);
    Line(w, "<<");
    Line(w, "/Type /Catalog");
    Text(w, "/Pages ");
    Ref(w, w.node);
    Line(w, ">>");
    Line(w, "endobj");
    // Taken before the keyword goes out, since startxref has to give the position where the table
    // begins.
    const QSInt32 xref = w.offset;
    Line(w, "xref");
    Text(w, "0 ");
    Int(w, w.lastObj + 1);
    Eol(w);
    // Each entry is 20 bytes: a one-character line end takes a space first.
    const char *pad = w.eolLength == 1 ? " " : "";
    Text(w, "0000000000 65535 f");
    Text(w, pad);
    for (QSInt32 n = 1; n <= w.lastObj; ++n) {
      Eol(w);
      char entry[32];
      // Ten digits, a space, five digits, a space and the letter make 18 bytes; pad and line end
      // bring them to 20. The line end comes at the start of the next round, or after the loop for
      // the last entry.
      snprintf(entry, sizeof entry, "%010ld 00000 n%s", (long)w.offsets[(size_t)n], pad);
      Text(w, entry);
    }
    Eol(w);
    Line(w, "trailer");
    Line(w, "<<");
    Text(w, "/Size ");
    Int(w, w.lastObj + 1);
    Eol(w);
    Text(w, "/Info ");
    Ref(w, w.info);
    Text(w, "/Root ");
    Ref(w, w.catalog);
    Line(w, ">>");
    Line(w, "startxref");
    Int(w, xref);
    Eol(w);
    Line(w, "%%EOF");
  });
}

extern "C" QSInt32 PDSeqWriterAddPage(PDSeqWriter writer, QSFixed width, QSFixed height) {
  PDSeqWriterRec &w = W(writer);
  return Guarded([&] {
    if (w.kids.size() >= kMaxKids) {
      // The full node goes below a new one that becomes current.
      const QSInt32 parent = NewObj(w);
      // Written before the new page is counted: page 33 finds a node with 32 kids, which goes out
      // with a count of 32. The new node then has the old node and page 33 as kids and a count of
      // 33.
      WriteNode(w, parent);
      w.kids.clear();
      w.kids.push_back(w.node);
      w.node = parent;
    }
    ++w.pageCount;
    const QSInt32 page = NewObj(w);
    const QSInt32 contents = NewObj(w);
    w.kids.push_back(page);
    Header(w, page);
    Line(w, "<<");
    Line(w, "/Type /Page");
    Text(w, "/MediaBox [0 0 ");
    Fixed(w, width);
    Text(w, " ");
    Fixed(w, height);
    Line(w, "]");
    Text(w, "/Parent ");
    Ref(w, w.node);
    Line(w, "/Resources");
    Line(w, "<<");
    Line(w, "/Font");
    Line(w, "<<");
    for (QSInt32 f : w.fonts) {
      Text(w, "/F");
      Int(w, f);
      Text(w, " ");
      Ref(w, f);
    }
    Line(w, ">>");
    Line(w, "/ProcSet [/PDF /Text]");
    Line(w, ">>");
    Text(w, "/Contents ");
    Ref(w, contents);
    Line(w, ">>");
    Line(w, "endobj");
    return contents;
  });
}

extern "C" QSInt32 PDSeqWriterBeginStream(PDSeqWriter writer, QSInt32 stream) {
  PDSeqWriterRec &w = W(writer);
  CheckObj(w, stream);
  return Guarded([&] {
    // The length is known only after the data, and the output cannot go back, so the dictionary
    // refers to a separate object that PDSeqWriterEndStream writes. The caller has to hand its
    // number back there.
    const QSInt32 length = NewObj(w);
    Header(w, stream);
    Line(w, "<<");
    Text(w, "/Length ");
    Ref(w, length);
    Line(w, ">>");
    // A lone carriage return after "stream" would be taken as data: the
    // keyword always ends with a line feed, after the carriage return.
    Text(w, "stream");
    if (w.eolLength == 1 && w.eol[0] == '\r')
      Text(w, "\r\n");
    else
      Eol(w);
    w.streamStart = w.offset;
    w.inStream = true;
    return length;
  });
}

extern "C" void PDSeqWriterEndStream(PDSeqWriter writer, QSInt32 lengthObj) {
  PDSeqWriterRec &w = W(writer);
  CheckObj(w, lengthObj);
  if (!w.inStream) Fail();
  w.inStream = false;
  // Taken before endstream goes out, so the keyword is not counted: data from offset 500 up to 620
  // give 120.
  const QSInt32 length = w.offset - w.streamStart;
  Line(w, "endstream");
  Line(w, "endobj");
  Header(w, lengthObj);
  Int(w, length);
  Eol(w);
  Line(w, "endobj");
}

extern "C" QSInt32 PDSeqWriterAddType1Font(PDSeqWriter writer, const QSUns16 *widths, const char *const *glyphNames,
                                           const uint8_t *variantOf, QSInt32 variantCount, const char *const *baseFonts,
                                           QSInt32 variant) {
  PDSeqWriterRec &w = W(writer);
  if (!widths || !glyphNames || !variantOf || !baseFonts || variantCount <= 0 || variant < 0 ||
      variant >= variantCount || !baseFonts[variant])
    Fail();
  return Guarded([&] {
    const QSInt32 font = NewObj(w), widthsObj = NewObj(w), encoding = NewObj(w);
    w.fonts.push_back(font);
    Header(w, font);
    Line(w, "<<");
    Line(w, "/Type /Font");
    Line(w, "/Subtype /Type1");
    Text(w, "/Name /F");
    Int(w, font);
    Eol(w);
    Text(w, "/BaseFont /");
    Line(w, baseFonts[variant]);
    Line(w, "/FirstChar 0");
    Line(w, "/LastChar 255");
    Text(w, "/Widths ");
    Ref(w, widthsObj);
    Text(w, "/Encoding ");
    Ref(w, encoding);
    Line(w, ">>");
    Line(w, "endobj");

    Header(w, widthsObj);
    Line(w, "[");
    for (int c = 0; c < 256; ++c) {
      // 0x4000 is one em; written in thousandths, rounded.
      Int(w, (long)(((QSUns32)widths[c] * 4000u + 0x8000u) >> 16));
      Eol(w);
    }
    Line(w, "]");
    Line(w, "endobj");

    Header(w, encoding);
    Line(w, "<<");
    Line(w, "/Type /Encoding");
    Line(w, "/Differences [");
    int previous = -2;
    for (int c = 0; c < 256; ++c) {
      // Codes of other variants are left out of the encoding, though their widths were written
      // above.
      if (variantOf[c] != variant || !glyphNames[c] || !*glyphNames[c]) continue;
      // A number goes out only where a run of codes starts: 65, 66 and 70 give 65 with two names,
      // then 70 with one. Starting previous at -2 makes code 0 get its number too.
      if (c != previous + 1) {
        Int(w, c);
        Text(w, " ");
      }
      Line(w, glyphNames[c]);
      previous = c;
    }
    Line(w, "]");
    Line(w, ">>");
    Line(w, "endobj");
    return font;
  });
}

// Gives 0 when the host code page has no collection or its template cannot be loaded; a style
// outside 0 to 2 raises instead.
extern "C" QSInt32 PDSeqWriterAddTemplateFont(PDSeqWriter writer, QSInt32 style) {
  PDSeqWriterRec &w = W(writer);
  if (style < 0 || style > 2) Fail();
  const char *collection = HostCollection();
  if (!collection) return 0;
  QSInt32 size = 0;
  auto *text = static_cast<const char *>(QSLoadLibraryResource(collection, QSLibResCJKNormal + style, &size));
  if (!text) return 0;
  auto free = QSScopeExit([&] { QSFreeResourceData(const_cast<char *>(text)); });
  return Guarded([&] {
    // One object for each of the markers 1 to 3. The second is the font that pages list and the
    // caller gets.
    const QSInt32 t[3] = {NewObj(w), NewObj(w), NewObj(w)};
    w.fonts.push_back(t[1]);
    QSInt32 run = 0;  // start of the bytes not yet written
    for (QSInt32 i = 0; i < size; ++i) {
      // In the template %2R becomes a reference to the second object, and %2 before another
      // character becomes that object's header. Other percent signs are copied unchanged.
      if (text[i] != '%' || i + 2 >= size || text[i + 1] < '1' || text[i + 1] > '3') continue;
      Bytes(w, text + run, i - run);
      const QSInt32 obj = t[text[i + 1] - '1'];
      if (text[i + 2] == 'R') {
        Ref(w, obj);
        run = i + 3;
      } else {
        Header(w, obj);
        run = i + 2;  // the character after the marker stays
      }
      i = run - 1;
    }
    Bytes(w, text + run, size - run);
    return t[1];
  });
}

extern "C" QSInt32 PDSeqWriterNewObjNum(PDSeqWriter writer) {
  PDSeqWriterRec &w = W(writer);
  return Guarded([&] { return NewObj(w); });
}

// Gives the name under which the page resources list the font, so page contents can select it.
extern "C" void PDSeqWriterWriteFontName(PDSeqWriter writer, QSInt32 font) {
  PDSeqWriterRec &w = W(writer);
  CheckObj(w, font);
  Text(w, "/F");
  Int(w, font);
}

extern "C" void PDSeqWriterWriteBytes(PDSeqWriter writer, const void *bytes, QSInt32 count) {
  Bytes(W(writer), bytes, count);
}
extern "C" void PDSeqWriterWriteText(PDSeqWriter writer, const char *text) { Text(W(writer), text); }
extern "C" void PDSeqWriterWriteEOL(PDSeqWriter writer) { Eol(W(writer)); }
extern "C" void PDSeqWriterWriteInt(PDSeqWriter writer, QSInt32 value) { Int(W(writer), value); }
extern "C" void PDSeqWriterWriteFixed(PDSeqWriter writer, QSFixed value) { Fixed(W(writer), value); }
extern "C" void PDSeqWriterWriteRef(PDSeqWriter writer, QSInt32 obj) {
  PDSeqWriterRec &w = W(writer);
  CheckObj(w, obj);
  Ref(w, obj);
}
extern "C" void PDSeqWriterWriteObjHeader(PDSeqWriter writer, QSInt32 obj) {
  PDSeqWriterRec &w = W(writer);
  Guarded([&] { Header(w, obj); });
}
// Writes just the escaped bytes; the parentheses around the string are left to the caller.
extern "C" void PDSeqWriterWriteEscaped(PDSeqWriter writer, const void *bytes, QSInt32 count) {
  Escaped(W(writer), bytes, count);
}
