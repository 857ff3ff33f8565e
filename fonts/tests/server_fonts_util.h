// The document-font layer over the Type 1 server of the tests' fonts
// folder, with the substitution request reader installed and, unless a
// fixture turns it off, the default font " " (a copy of Helvetica held by
// the font system).
#ifndef SERVER_FONTS_UTIL_H
#define SERVER_FONTS_UTIL_H

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "docfont_test_util.h"
#include "fs_t1server_util.h"
#include "pd_fontsys.h"
#include "qs_test_tools.h"

namespace docfonttest {

// The clear and binary segments of a PFB file of the fonts folder.
inline bool PfbSegments(const std::string &path, std::string *clear, std::string *binary) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string d = ss.str();
  std::string *out[] = {clear, binary};
  size_t at = 0;
  for (std::string *o : out) {
    if (at + 6 > d.size() || (unsigned char)d[at] != 0x80) return false;
    const size_t n = (unsigned char)d[at + 2] | (unsigned char)d[at + 3] << 8 | (size_t)(unsigned char)d[at + 4] << 16 |
                     (size_t)(unsigned char)d[at + 5] << 24;
    if (at + 6 + n > d.size()) return false;
    *o = d.substr(at + 6, n);
    at += 6 + n;
  }
  return true;
}

class ServerFonts : public DocFonts {
 protected:
  // A simple Type 1 font dictionary of a name and an encoding.
  static std::string Simple(const std::string &name, const std::string &encoding, const std::string &more = "") {
    return "<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " /Encoding /" + encoding + more + " >>";
  }
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the fonts folder is made by python3 in the native suite";
#endif
    QS_REQUIRE_TOOL("python3");
    DocFonts::SetUp();
    started_ = true;
    ASSERT_FALSE(fontdirtest::FontsFolder().empty());
    session_ = std::make_unique<fontdirtest::T1Session>(fontdirtest::FontsFolder());
    ASSERT_EQ(session_->registered, 1) << session_->missing;
    previous_ = FSRgstSubstRequestReader(PDFontReadSubstRequest);
    if (!withDefault_) return;
    const FSFontID helv = FSfindfont("Helvetica", nullptr);
    ASSERT_NE(helv, FSNoFont);
    default_ = FSdefinefont(" ", FSCopyWithNewEncoding(helv, 0, nullptr, nullptr));
    ASSERT_NE(default_, FSNoFont);
    PDFontServerClientAcquire(default_, PDFontClientDefault | PDFontClientKnown, FSNoFont, nullptr, nullptr);
  }
  void TearDown() override {
    if (!started_) return;
    ReleaseDocs();
    PDFontMatcherShutdown();
    if (default_ != FSNoFont) {
      PDFontServerClientRelease(PDFontServerClientOf(default_), 1);
      FSSetClientData(default_, nullptr);
    }
    FSRgstSubstRequestReader(previous_);
    session_.reset();
    DocFonts::TearDown();
  }
  // Whether a fixture's own set-up may go on after this one's.
  bool Ready() const { return started_ && !HasFatalFailure() && !IsSkipped(); }

  bool withDefault_ = true;
  bool started_ = false;
  std::unique_ptr<fontdirtest::T1Session> session_;
  FSSubstRequestReader previous_ = nullptr;
  FSFontID default_ = FSNoFont;
};

}  // namespace docfonttest
#endif
