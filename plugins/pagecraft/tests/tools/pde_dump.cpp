// Prints the elements a page's content reads into, one line each, nested
// contents indented: kind, bounding box, and the state that matters.
//   pde_dump FILE.pdf [PAGE]   (pages from 1; all pages when omitted)
// Answers 0, 1 when a page could not be read, 2 on bad usage or file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lym_obj.h"
#include "pagecraft.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pde_clip.h"
#include "pde_colorspace.h"
#include "pde_content.h"
#include "pde_element.h"
#include "pde_gstate.h"
#include "pde_marked.h"
#include "pde_path.h"
#include "pde_text.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_plugin_host.h"

namespace {

// Quotient of a 16.16 fixed-point value, so 0x00018000 comes out as 1.5.
double D(QSFixed v) { return v / 65536.0; }

const char *KindName(PDEType t) {
  switch (t) {
    case kPDEText: return "text";
    case kPDEPath: return "path";
    case kPDEImage: return "image";
    case kPDEPlace: return "place";
    case kPDEContainer: return "container";
    case kPDEForm: return "form";
    case kPDEXObject: return "xobject";
    case kPDEOpaque: return "opaque";
    default: return "other";
  }
}

// A null space gives "-", so the name is asked for only when there is a space to ask.
std::string SpaceName(PDEColorSpace space) { return space ? QSAtomGetString(PDEColorSpaceGetName(space)) : "-"; }

// Calls itself for a container's content with depth one higher, and main starts it at 1. An error
// raised at any depth ends the whole walk in main's QSTry, with the lines printed so far kept.
void Dump(PDEContent c, int depth) {
  for (QSInt32 i = 0, n = PDEContentGetNumElems(c); i < n; ++i) {
    PDEElement e = PDEContentGetElem(c, i);
    const PDEType t = PDEObjectGetType(reinterpret_cast<PDEObject>(e));
    QSFixedRect box{};
    PDEElementGetBBox(e, &box);
    // The "%*s" with an empty string pads by depth * 2 columns, so depth 2 indents by four spaces.
    // The line stays open for the state printed below.
    std::printf("%*s%s [%.2f %.2f %.2f %.2f]", depth * 2, "", KindName(t), D(box.left), D(box.bottom), D(box.right),
                D(box.top));
    PDEGraphicState gs{};
    if (t == kPDEPath) PDEElementGetGState(e, &gs, sizeof gs);
    // One call reads the graphics state and one the text state, not one per run, so a text with
    // runs=3 still prints a single mode, fill and stroke.
    if (t == kPDEText) {
      PDEText text = reinterpret_cast<PDEText>(e);
      PDETextGetGState(text, 1, 0, &gs, sizeof gs);
      PDETextState ts{};
      PDETextGetTextState(text, 1, 0, &ts, sizeof ts);
      std::printf(" runs=%d chars=%d mode=%d", (int)PDETextGetNumRuns(text), (int)PDETextGetNumChars(text),
                  (int)ts.renderMode);
    }
    if (t == kPDEPath)
      std::printf(" paint=%d width=%.2f", (int)PDEPathGetPaintOp(reinterpret_cast<PDEPath>(e)), D(gs.lineWidth));
    if (t == kPDEText || t == kPDEPath)
      std::printf(" fill=%s stroke=%s", SpaceName(gs.fillColor.space).c_str(), SpaceName(gs.strokeColor.space).c_str());
    if (t == kPDEPlace) std::printf(" %s", QSAtomGetString(PDEPlaceGetMCTag(reinterpret_cast<PDEPlace>(e))));
    if (PDEClip clip = PDEElementGetClip(e)) std::printf(" clip=%d", (int)PDEClipGetNumElems(clip));
    // A container must end its own line before its children print theirs, hence the newline here
    // and the continue past the common one below.
    if (t == kPDEContainer) {
      PDEContainer box2 = reinterpret_cast<PDEContainer>(e);
      std::printf(" %s\n", QSAtomGetString(PDEContainerGetMCTag(box2)));
      if (PDEContent inner = PDEContainerGetContent(box2)) Dump(inner, depth + 1);
      continue;
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: pde_dump FILE.pdf [PAGE]\n");
    return 2;
  }
  // Local to main, so the host outlives the document and pages, which are all given back before
  // main returns.
  qstest::PlugInHost host;
  if (!host.Start({{"pagecraft32.qpi", PageCraftPlugInMain}})) {
    std::fprintf(stderr, "pde_dump: the host did not start\n");
    return 2;
  }
  int result = 0;
  QSPathName path = QSPathFromCString(argv[1]);
  PDDoc doc = nullptr;
  // The lambda sets doc by reference, so a raised error leaves it null. The path is released after
  // either outcome, before the result is tested.
  QSErrorCode opened = QSTry([&] { doc = PDDocOpen(path, nullptr, nullptr, 0); });
  QSFileSysReleasePath(nullptr, path);
  if (opened || !doc) {
    std::fprintf(stderr, "pde_dump: %s does not open (error 0x%08X)\n", argv[1], (unsigned)opened);
    return 2;
  }
  const QSInt32 pages = PDDocGetNumPages(doc);
  // A file with no pages gives last = -1, and the loop below does not run.
  QSInt32 first = 0, last = pages - 1;
  if (argc == 3) {
    // Page 3 becomes index 2. Text that is no number reads as 0, becomes -1 and is refused by the
    // range test.
    first = last = std::atoi(argv[2]) - 1;
    if (first < 0 || first >= pages) {
      std::fprintf(stderr, "pde_dump: no page %s (the file has %d)\n", argv[2], (int)pages);
      PDDocClose(doc);
      return 2;
    }
  }
  for (QSInt32 i = first; i <= last; ++i) {
    std::printf("page %d\n", (int)i + 1);
    PDPage page = PDDocAcquirePage(doc, i);
    LymObj dict = PDPageGetLymObj(page);
    PDEContent c = nullptr;
    // Creation has a QSTry of its own so that PDERelease runs only for content that was made.
    QSErrorCode code = QSTry([&] { c = PDEContentCreateFromLymObj(&dict, nullptr); });
    if (code) {
      std::printf("  error 0x%08X\n", (unsigned)code);
      result = 1;
    } else {
      // Caught here so that a failure halfway through still reaches both releases, and the loop
      // goes on to the next page.
      code = QSTry([&] { Dump(c, 1); });
      if (code) {
        std::printf("  error 0x%08X\n", (unsigned)code);
        result = 1;
      }
      PDERelease(c);
    }
    PDPageRelease(page);
  }
  PDDocClose(doc);
  std::fflush(stdout);
  return result;
}
