// The image-only page test: no visible text, one image or horizontal
// strips of one image, upright, of a supported colour space, size and
// resolution.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <strings.h>

#include "pd_content_elements.h"
#include "pd_misc.h"
#include "pd_page.h"
#include "pde_colorspace.h"
#include "pde_content.h"
#include "pde_element.h"
#include "pde_image.h"
#include "pde_object.h"
#include "qs_fixed.h"
#include "scb_pages.h"
#include "scribant.h"

namespace {

// Decides whether a page has no visible text and a single upright image, either whole or cut into
// horizontal strips, and returns kPageQualifies or the code of the first rule broken. Check
// enumerates the page for text, then walks its elements and holds each image against the one
// before. With limits it also tests data length, colour space and resolution; OpenPDF passes null
// and skips those. CheckImageOnlyPage turns a raised error into kPageError and releases the
// content either way. The plain callbacks here just let the enumeration go on.
QSBool QSCALL Continue(PDContentElement, void *) { return 1; }
QSBool QSCALL ContinueXObject(const char *, const QSFixedRect *, void *) { return 1; }
QSBool QSCALL ContinueState(void *) { return 1; }
QSBool QSCALL ContinueD0(QSFixed, QSFixed, void *) { return 1; }
QSBool QSCALL ContinueD1(const QSFixed *, void *) { return 1; }

// Sets the caller's flag at the first visible text and returns 0 to stop the enumeration. Render
// mode 3 neither fills nor strokes, so such invisible text, as laid over scanned pages, doesn't
// count.
QSBool QSCALL TextSeen(PDContentElement element, void *data) {
  PDElementTextState state{};
  SCB_MODEL(PDTextElementGetTextState)(element, &state, 56);
  if (state.renderMode == 3) return 1;
  *static_cast<bool *>(data) = true;
  return 0;
}

const char *AtomText(QSAtom atom) {
  return QSTableCall(QSPlugInCore, QSCoreAtomGetStringSel, QSCoreAtomGetStringProc)(atom);
}

bool Same(const char *a, const char *b) { return a && strcasecmp(a, b) == 0; }
bool Has(const char *a, const char *part) { return a && std::strstr(a, part); }

// Both ends of each range are allowed.
bool InGroup(const ImageLimitGroup &g, QSUns16 h, QSUns16 v) {
  return h >= g.minH && h <= g.maxH && v >= g.minV && v <= g.maxV;
}

// The code of one group's test, 0 when it passes.
QSInt16 Group(const ImageLimitGroup &g, QSUns16 h, QSUns16 v) {
  if (!g.allowed) return kPageBadColorSpace;
  return InGroup(g, h, v) ? 0 : kPageBadResolution;
}

// A resolution as a 16-bit whole number; past the range it stays at the top.
QSUns16 Resolution(double value) {
  // The negated test catches NaN as well as negative values.
  if (!(value >= 0)) return 0;
  return value >= 65535 ? static_cast<QSUns16>(65535) : static_cast<QSUns16>(value);
}

struct Box {
  QSInt32 left, bottom, right, top;
};

// content is handed back through the reference as soon as it is made, so the caller can release it
// even when a later call raises.
QSInt16 Check(PDPage page, const ImageLimits *limits, PDEContent &content) {
  bool text = false;
  PDContentEnumProcs procs{};
  // The size stops short of xobjectMatrix, which tells the enumerator that this member and those
  // after it aren't supplied.
  procs.size = offsetof(PDContentEnumProcs, xobjectMatrix);
  procs.text = TextSeen;
  procs.path = Continue;
  procs.inlineImage = Continue;
  procs.xobject = ContinueXObject;
  procs.gsave = ContinueState;
  procs.grestore = ContinueState;
  procs.d0 = ContinueD0;
  procs.d1 = ContinueD1;
  SCB_MODEL(PDPageEnumContents)(page, &procs, &text);
  if (text) return kPageHasText;

  QSFixedMatrix pageMatrix{};
  SCB_MODEL(PDPageGetDefaultMatrix)(page, &pageMatrix);
  const LymObj pageObject = SCB_MODEL(PDPageGetLymObj)(page);
  content = SCB_READ(PDEContentCreateFromLymObj)(&pageObject, nullptr);
  const QSInt32 count = SCB_READ(PDEContentGetNumElems)(content);
  bool any = false;
  PDEColorSpace lastSpace = nullptr;
  PDEImageAttrs last{};
  Box lastBox{};
  for (QSInt32 i = 0; i < count; ++i) {
    PDEElement element = SCB_READ(PDEContentGetElem)(content, i);
    // Other elements are passed over, so lines or shapes on the page don't disqualify it.
    if (SCB_READ(PDEObjectGetType)(reinterpret_cast<PDEObject>(element)) != kPDEImage) continue;
    PDEImage image = reinterpret_cast<PDEImage>(element);
    QSFixedRect box{};
    QSFixedMatrix matrix{}, placed{};
    PDEImageAttrs attrs{};
    SCB_READ(PDEElementGetBBox)(element, &box);
    SCB_READ(PDEElementGetMatrix)(element, &matrix);
    SCB_READ(PDEImageGetAttrs)(image, &attrs, sizeof attrs);
    PDEColorSpace space = SCB_READ(PDEImageGetColorSpace)(image);
    // The first image is compared with itself below and so passes the strip test.
    if (!any) {
      lastSpace = space;
      last = attrs;
    }
    // Strips of one image share their colour space, sample layout and
    // width.
    if (space != lastSpace || attrs.bitsPerComponent != last.bitsPerComponent || attrs.flags != last.flags ||
        std::memcmp(attrs.decode, last.decode, sizeof attrs.decode) != 0 || attrs.width != last.width)
      return kPageSeveralImages;
    SCB_SUPPORT(FixedMatrixConcat, QSFixedMatrixConcat)(&placed, &pageMatrix, &matrix);
    // After joining the image's matrix to the page's, a non-zero b or c means rotation or skew.
    // Mirroring leaves both at 0 and is accepted.
    if (placed.b != 0 || placed.c != 0) return kPageRotated;
    const QSInt32 comps = space ? SCB_READ(PDEColorSpaceGetNumComps)(space) : 1;
    if (comps > 4) return kPageEncodedOrManyComps;
    if (SCB_READ(PDEImageDataIsEncoded)(image, nullptr)) return kPageEncodedOrManyComps;
    const QSInt32 dataLength = SCB_READ(PDEImageGetDataLen)(image);
    // This limit is for images whose data is held inline; those with an object of their own are
    // exempt.
    if (!(attrs.flags & kPDEImageIsLymObj) && dataLength > 65000) return kPageInlineTooLong;
    // The row is rounded up to whole bytes: 3 components, 101 pixels and 1 bit make 303 bits,
    // counted as 304. Working in double keeps the product from overflowing.
    const double rowBits = std::floor((static_cast<double>(comps) * attrs.width * attrs.bitsPerComponent + 7) / 8) * 8;
    if (rowBits > 520000 || attrs.width > 32000 || attrs.height > 32000) return kPageTooBig;
    // Edges are compared in whole points, so 100.25 and 100.75 both count as 100 and small gaps
    // between strips are forgiven.
    Box whole{box.left / 65536, box.bottom / 65536, box.right / 65536, box.top / 65536};
    if (whole.bottom > whole.top) std::swap(whole.bottom, whole.top);
    if (any) {
      // A strip must touch the one before it, from above or below, with the same left and right
      // edges. If the last ran from 400 to 500, one from 300 to 400 fits because its top meets the
      // last bottom.
      const bool stacked = (lastBox.bottom > whole.bottom   ? lastBox.bottom == whole.top
                            : lastBox.bottom < whole.bottom ? lastBox.top == whole.bottom
                                                            : true) &&
                           lastBox.left == whole.left && lastBox.right == whole.right;
      if (!stacked) return kPageSeveralImages;
    }
    const double boxWidth = std::fabs((box.right - box.left) / 65536.0);
    const double boxHeight = std::fabs((box.top - box.bottom) / 65536.0);
    // A box of no size has no resolution.
    if (boxWidth == 0 || boxHeight == 0) return kPageBadResolution;
    // Pixels per inch, at 72 points to the inch: 1700 pixels across 612 points give 200.
    const QSUns16 h = Resolution(attrs.width * 72 / boxWidth);
    const QSUns16 v = Resolution(attrs.height * 72 / boxHeight);
    if (limits) {
      if (limits->maxDataLength != 0 && limits->maxDataLength < dataLength) return kPageDataTooLong;
      const char *name = space ? AtomText(SCB_READ(PDEColorSpaceGetName)(space)) : "";
      const bool indexed = (attrs.flags & kPDEImageIsIndexed) || Same(name, "indexed") || Same(name, "i");
      // An indexed image is judged by the colour space its palette is based on.
      const char *family = indexed ? AtomText(SCB_READ(PDEColorSpaceGetBase)(space)) : name;
      const bool grey = Has(family, "Gray") || Same(family, "G");
      const bool colour = Has(family, "RGB") || Has(family, "CMYK") || Same(family, "RG") || Same(family, "K");
      if (!grey && !colour) return kPageBadColorSpace;
      QSInt16 code = 0;
      // The groups add up: an indexed RGB image has to pass both the indexed and the colour group.
      if (indexed && (code = Group(limits->groups[kLimitIndexed], h, v))) return code;
      if (grey && attrs.bitsPerComponent == 1 && (code = Group(limits->groups[kLimitBlackWhite], h, v))) return code;
      if (grey && attrs.bitsPerComponent > 1 && (code = Group(limits->groups[kLimitGrey], h, v))) return code;
      if (colour && (code = Group(limits->groups[kLimitColour], h, v))) return code;
    }
    any = true;
    lastSpace = space;
    last = attrs;
    // Strips are held against their direct neighbour, so this has to move on with each image.
    lastBox = whole;
  }
  return any ? kPageQualifies : kPageNoImage;
}

}  // namespace

QSInt16 CheckImageOnlyPage(PDPage page, const ImageLimits *limits) {
  PDEContent content = nullptr;
  QSInt16 result = kPageError;
  const QSErrorCode raised = QSPlugInTry([&] { result = Check(page, limits, content); });
  // Released under its own guard, so an error raised here can't escape or change the result.
  if (content) QSPlugInTry([&] { SCB_READ(PDERelease)(reinterpret_cast<PDEObject>(content)); });
  return raised ? static_cast<QSInt16>(kPageError) : result;
}
