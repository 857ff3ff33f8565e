// The layers the page tests open documents over: page content and the
// document fonts registered, the support layer and the model started; and
// stopped again in the reverse order. Shared by the text, word and copy
// pages and the TrueType pages drawn under Windows.
#ifndef DOC_LAYERS_H
#define DOC_LAYERS_H

#include "pd_content_register.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "qs_startup.h"

namespace doclayers {

inline void Start() {
  PDContentRegister();
  PDDocFontsRegister();
  QSSupportStartup();
  PDStartup();
}

inline void Stop() {
  PDShutdown();
  PDDocFontsWithdraw();
  QSSupportShutdown();
}

}  // namespace doclayers

#endif
