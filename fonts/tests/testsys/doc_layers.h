// The layers the page tests open documents over: page content and the
// document fonts registered, the support layer and the model started; and
// stopped again in the reverse order. Shared by the text, word and copy
// pages and the TrueType pages drawn under Windows.
#ifndef DOC_LAYERS_H
#define DOC_LAYERS_H

#include <memory>

#include "font_system_util.h"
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

// The layers for one test, with the font system over them when asked:
// started on construction, stopped on destruction.
class Session {
 public:
  explicit Session(bool withFonts) {
    Start();
    if (withFonts) fonts_ = std::make_unique<pagerender::FontSystem>();
  }
  ~Session() {
    fonts_.reset();
    Stop();
  }
  void StartFonts() {
    if (!fonts_) fonts_ = std::make_unique<pagerender::FontSystem>();
  }
  PDGlyphRenderer Renderer() const { return fonts_ ? fonts_->Renderer() : nullptr; }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

 private:
  std::unique_ptr<pagerender::FontSystem> fonts_;
};

}  // namespace doclayers

#endif
