// Fuzz target: random bytes as a page's content read into elements, with
// resources of every kind the operators look up (a font, an image, a form,
// a PostScript XObject, a colour space, a pattern, an ExtGState, marked-
// content properties). The form's own content is the same bytes, read on
// demand from each form element. The first byte may split the bytes into
// two streams of one contents array. Errors are expected; crashes, leaks
// and hangs are not.
#include <cstdint>
#include <cstring>

#include "lym_doc.h"
#include "lym_obj.h"
#include "pagecraft.h"
#include "pde_content.h"
#include "pde_form.h"
#include "pde_fuzz_resources.h"
#include "pde_object.h"
#include "pde_rescache.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_plugin_host.h"
#include "qs_stream_kinds.h"

namespace {

using pdefuzz::Stream;

// Reads each form element's content, one level down.
void ReadForms(PDEContent c) {
  for (QSInt32 i = 0, n = PDEContentGetNumElems(c); i < n; ++i) {
    PDEElement e = PDEContentGetElem(c, i);
    if (PDEObjectGetType(reinterpret_cast<PDEObject>(e)) != kPDEForm) continue;
    PDEContent inner = nullptr;
    QSTryIgnore([&] { inner = PDEFormGetContent(reinterpret_cast<PDEForm>(e)); });
    if (inner) PDERelease(inner);
  }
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
  LymDoc doc = nullptr;
  if (QSTry([&] { doc = LymDocNew(0); })) return 0;
  QSTryIgnore([&] {
    LymObj res = pdefuzz::Resources(doc, data, size);
    LymObj contents;
    // A first byte below 0x20 splits the rest into two streams at the
    // second byte's share of it.
    if (size >= 2 && data[0] < 0x20) {
      const size_t rest = size - 2, at = rest * data[1] / 255;
      contents = LymArrayNew(doc, 0, 2);
      LymArrayPutElem(contents, 0, Stream(doc, data + 2, at, LymDictNew(doc, 0, 1)));
      LymArrayPutElem(contents, 1, Stream(doc, data + 2 + at, rest - at, LymDictNew(doc, 0, 1)));
    } else {
      contents = Stream(doc, data, size, LymDictNew(doc, 0, 1));
    }
    PDEContent c = nullptr;
    QSTryIgnore([&] { c = PDEContentCreateFromLymObj(&contents, &res); });
    if (c) {
      ReadForms(c);
      PDERelease(c);
    }
  });
  if (PDEObjectCountLive() != 0) __builtin_trap();  // an edit object was left alive
  PDEScratchDocClose();
  PDEResCacheCloseDoc(doc);
  return 0;
}
