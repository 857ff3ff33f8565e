// Fuzz target: random bytes read as a page's content, written back as a
// content stream and read again, as an editing plug-in uses the two
// tables, from under the handler frames a caller on top of the host holds.
// A content that was read must be written (only a limit may refuse it),
// what is written must read again, and the second reading must hold the
// same things: the same elements but for text merged into neighbouring
// text and text of no characters, the same marked-content tags, the same opaque operators naming the
// same resources, the same image data; and it must be written again.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "lym_doc.h"
#include "lym_obj.h"
#include "pagecraft.h"
#include "pd_doc.h"
#include "pd_save.h"
#include "pde_colorspace.h"
#include "pde_content.h"
#include "pde_errors.h"
#include "pde_fuzz_resources.h"
#include "pde_image.h"
#include "pde_marked.h"
#include "pde_object.h"
#include "pde_opaque.h"
#include "pde_rescache.h"
#include "pde_text.h"
#include "pde_tostream.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_plugin_host.h"
#include "qs_stream_kinds.h"

namespace {

// Frames held by the host and a plug-in on top of it when they call.
constexpr int kCallerFrames = 150;

[[noreturn]] void Fail(const char *what, QSErrorCode code = 0) {
  fprintf(stderr, "pde_roundtrip_fuzz: %s (error 0x%08lX)\n", what, (unsigned long)code);
  __builtin_trap();
}

// Errors a correct reader or writer may answer for this input: a limit,
// memory, and a thing the writer cannot write as it was read (a colour
// space of unknown components, an indexed table of the wrong length,
// image data short of the image) and so refuses.
bool Expected(QSErrorCode code) {
  return code == 0 || code == PDEErrLimit || code == PDEErrNoMemory || code == PDEErrColorSpaceComps ||
         code == PDEErrIndexedLookup || code == PDEErrIndexedHiVal || code == PDEErrShortImageData;
}

// What a reading holds, in drawing order: one letter per element (text
// characters of neighbouring text elements counted together), tags, opaque text
// and the resources it names, image sizes and data.
void Describe(PDEContent c, std::string &out) {
  bool inText = false;
  QSInt32 chars = 0;
  // Text without characters shows nothing and is written as nothing.
  auto endText = [&] {
    if (inText && chars > 0) out += "T" + std::to_string(chars) + ";";
    inText = false;
    chars = 0;
  };
  for (QSInt32 i = 0, n = PDEContentGetNumElems(c); i < n; ++i) {
    PDEElement e = PDEContentGetElem(c, i);
    const PDEType kind = PDEObjectGetType(e);
    if (kind == kPDEText) {
      inText = true;
      chars += PDETextGetNumChars(reinterpret_cast<PDEText>(e));
      continue;
    }
    // Places and containers may sit inside a text object.
    if (kind != kPDEPlace && kind != kPDEContainer) endText();
    switch (kind) {
      case kPDEPath: out += "P;"; break;
      case kPDEForm: out += "F;"; break;
      case kPDEXObject: out += "X;"; break;
      case kPDEPlace: out += "M" + std::string(QSAtomGetString(PDEPlaceGetMCTag(e))) + ";"; break;
      case kPDEContainer: {
        endText();
        out += "C" + std::string(QSAtomGetString(PDEContainerGetMCTag(e))) + "{";
        if (PDEContent inner = PDEContainerGetContent(e)) Describe(inner, out);
        out += "}";
        break;
      }
      case kPDEOpaque: {
        const PDEOpaqueRec *r = reinterpret_cast<const PDEOpaqueRec *>(e);
        out += "O" + std::string(r->text, (size_t)r->length);
        for (QSInt32 k = 0; k < r->resourceCount; ++k)
          out += std::string(" ") + QSAtomGetString(r->resources[k].category) + "/" +
                 QSAtomGetString(r->resources[k].name);
        out += ";";
        break;
      }
      case kPDEImage: {
        PDEImageAttrs attrs = {};
        PDEImageGetAttrs(reinterpret_cast<PDEImage>(e), &attrs, sizeof attrs);
        out += "I" + std::to_string(attrs.width) + "x" + std::to_string(attrs.height) + "/" +
               std::to_string(attrs.flags & (kPDEImageIsMask | kPDEImageIsIndexed));
        if (!PDEImageIsLymObj(reinterpret_cast<PDEImage>(e))) {
          QSInt32 encoded = 0;
          QSInt32 length = PDEImageGetDataLen(reinterpret_cast<PDEImage>(e));
          if (PDEImageDataIsEncoded(reinterpret_cast<PDEImage>(e), &encoded)) length = encoded;
          std::string data((size_t)(length > 0 ? length : 0), '\0');
          if (length > 0) PDEImageGetData(reinterpret_cast<PDEImage>(e), 0, data.data());
          out += "[" + data + "]";
        }
        out += ";";
        break;
      }
      default: out += "?;"; break;
    }
  }
  endText();
}

QSErrorCode Read(LymObj contents, LymObj resources, PDEContent *out) {
  *out = nullptr;
  return QSTry([&] { *out = PDEContentCreateFromLymObj(&contents, &resources); });
}

QSErrorCode Write(PDEContent c, LymDoc doc, LymObj *stream, LymObj *resources) {
  *stream = *resources = LymObjGetNull();
  return QSTry([&] { PDEContentToLymObj(c, 0, nullptr, 0, doc, nullptr, stream, resources); });
}

std::string Bytes(LymObj stream) {
  std::string bytes;
  QSStream s = LymStreamOpenData(stream, 2);
  char buffer[4096];
  for (QSInt32 n; (n = QSStreamRead(buffer, 1, sizeof buffer, s)) > 0;) bytes.append(buffer, (size_t)n);
  QSStreamClose(s);
  return bytes;
}

void RoundTrip(LymDoc doc, LymObj contents, LymObj resources) {
  PDEContent first = nullptr, second = nullptr;
  if (QSErrorCode code = Read(contents, resources, &first)) {
    if (code == QSErrFrameStackFull) Fail("reading ran out of handler frames");
    return;
  }
  LymObj s1, r1, s2, r2;  // resources take new names at each writing
  QSErrorCode code = Write(first, doc, &s1, &r1);
  if (!Expected(code)) Fail("a content that was read could not be written", code);
  std::string before, after, written1, written2;
  if (!code) {
    code = Read(s1, r1, &second);
    if (!Expected(code)) Fail("what was written could not be read again", code);
  }
  if (second) {
    QSTryIgnore([&] {
      Describe(first, before);
      Describe(second, after);
    });
    if (before != after) {
      fprintf(stderr, "read:    %s\nwritten: %s\nagain:   %s\n", before.c_str(), Bytes(s1).c_str(), after.c_str());
      Fail("the content read back differs");
    }
    code = Write(second, doc, &s2, &r2);
    if (!Expected(code)) Fail("the second reading could not be written", code);
  }
  PDERelease(second);
  PDERelease(first);
}

template <class F>
QSErrorCode UnderFrames(int n, F &&body) {
  if (n == 0) return QSTry(body);
  QSErrorCode inner = 0;
  const QSErrorCode outer = QSTry([&] { inner = UnderFrames(n - 1, body); });
  return inner ? inner : outer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // One host for the whole run, never stopped.
  static auto *host = new qstest::PlugInHost;
  if (!host->Start({{"pagecraft32.qpi", PageCraftPlugInMain}}) || !host->failures.empty()) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 200000) return 0;
  // Content is written into the document of a page, as the editing
  // plug-ins write it.
  PDDoc pd = nullptr;
  if (QSTry([&] { pd = PDDocCreate(); })) return 0;
  LymDoc doc = PDDocGetLymDoc(pd);
  const QSErrorCode code = UnderFrames(kCallerFrames, [&] {
    // The form draws a square: drawn by itself it could not be written.
    static const char kSquare[] = "0 0 1 1 re f";
    LymObj res = pdefuzz::Resources(doc, reinterpret_cast<const uint8_t *>(kSquare), sizeof kSquare - 1);
    LymObj contents = pdefuzz::Stream(doc, data, size, LymDictNew(doc, 0, 1));
    RoundTrip(doc, contents, res);
  });
  if (code == QSErrFrameStackFull) Fail("a walk ran out of handler frames");
  if (PDEObjectCountLive() != 0) Fail("an edit object was left alive");
  PDEScratchDocClose();
  PDEResCacheDrop(doc);
  QSTryIgnore([&] { PDDocClose(pd); });
  return 0;
}
