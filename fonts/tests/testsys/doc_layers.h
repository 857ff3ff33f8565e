// The layers the page tests open documents over: page content and the
// document fonts registered, the support layer and the model started; and
// stopped again in the reverse order. Shared by the text, word and copy
// pages and the TrueType pages drawn under Windows.
#ifndef DOC_LAYERS_H
#define DOC_LAYERS_H

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "font_system_util.h"
#include "pd_content_register.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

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
  explicit Session(bool withFonts, pagerender::FontsFrom from = pagerender::FontsFrom::StandIns) {
    Start();
    if (withFonts) fonts_ = std::make_unique<pagerender::FontSystem>(from);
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

// A suite of cases over files made once, into a folder of its own, by the
// derived suite: Derived::Tools() names the outside tools it needs (each
// case requires them), Derived::kFolder the folder,
// Derived::MakeFiles(dir, &error) makes the files and sets error when it
// fails, and each case runs over a session of the layers (with the font
// system when Derived::kWithFonts).
template <class Derived, class Param>
class MadeFilesSuite : public ::testing::TestWithParam<Param> {
 protected:
  static void SetUpTestSuite() {
    for (const char *tool : Derived::Tools())
      if (!qstest::ToolInstalled(tool)) return;
    dir_ = new qstest::TempFolder(Derived::kFolder);
    Derived::MakeFiles(dir_->dir(), &error_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    for (const char *tool : Derived::Tools()) QS_REQUIRE_TOOL(tool);
    ASSERT_TRUE(error_.empty()) << error_;
    session_.emplace(Derived::kWithFonts);
  }
  void TearDown() override { session_.reset(); }

  static inline qstest::TempFolder *dir_ = nullptr;
  static inline std::string error_;
  std::optional<Session> session_;
};

}  // namespace doclayers

#endif
