// A model with the document-font layer registered, and documents whose one
// page names fonts F1, F2, ... for the document-font tests.
#ifndef DOCFONT_TEST_UTIL_H
#define DOCFONT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_docfont.h"
#include "pd_fontsys.h"
#include "pd_page.h"
#include "pd_page_records.h"
#include "pd_services.h"
#include "qs_atom.h"
#include "qs_filesys.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"

namespace docfonttest {

inline std::string Hex(QSErrorCode e) {
  char b[16];
  snprintf(b, sizeof b, "0x%08X", (unsigned)e);
  return b;
}

template <class F>
QSErrorCode Raised(F &&f) {
  return QSTry(std::forward<F>(f));
}

inline double D(QSFixed f) { return f / 65536.0; }

// The client the font system keeps for a composite font, looked up after
// the font's server ID is asked for (the ID in *id when asked); null, with
// the failure recorded, when asking raises or there is no composite client.
inline const PDFontServerClient *CompositeClient(PDFont font, FSFontID *id = nullptr) {
  FSFontID got = FSNoFont;
  EXPECT_EQ(Hex(Raised([&] { got = PDFontGetFontServerID(font); })), Hex(0));
  if (id) *id = got;
  const PDFontServerClient *c = PDFontServerClientOf(got);
  EXPECT_NE(c, nullptr);
  EXPECT_TRUE(c == nullptr || c->composite != nullptr) << "no composite record";
  return c && c->composite ? c : nullptr;
}

class DocFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    QSSupportStartup();
    PDContentRegister();
    PDDocFontsRegister();
    PDStartup();
  }
  void TearDown() override {
    ReleaseDocs();
    PDShutdown();
    PDDocFontsWithdraw();
    PDSetContentProcs(nullptr);
    QSSupportShutdown();
  }

  // Lets go of the documents and their pages, before a fixture stops the
  // servers they were opened over.
  void ReleaseDocs() {
    for (PDPage p : pages_) PDPageRelease(p);
    for (PDDoc d : docs_) PDDocRelease(d);
    pages_.clear();
    docs_.clear();
  }

  PDDoc OpenFile(const std::string &path) {
    QSPathName p = QSPathFromCString(path.c_str());
    PDDoc doc = nullptr;
    const QSErrorCode err = Raised([&] { doc = PDDocOpen(p, nullptr, nullptr, 1); });
    QSFileSysReleasePath(nullptr, p);
    EXPECT_EQ(Hex(err), Hex(0)) << path;
    if (doc) docs_.push_back(doc);
    return doc;
  }

  // A document whose page names the given objects F1, F2, ... (numbered
  // from 10), with the further objects at their numbers.
  PDDoc Doc(const std::vector<std::string> &fonts, const std::vector<std::pair<int, std::string>> &more = {}) {
    qstest::PdfBuilder pdf;
    std::string res = "<< /Font << ";
    for (size_t i = 0; i < fonts.size(); ++i)
      res += "/F" + std::to_string(i + 1) + " " + std::to_string(10 + i) + " 0 R ";
    res += ">> >>";
    pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 72 72] >>");
    pdf.Add(3, "<< /Type /Page /Parent 2 0 R /Resources " + res + " >>");
    for (size_t i = 0; i < fonts.size(); ++i) pdf.Add((int)(10 + i), fonts[i]);
    for (const auto &[n, body] : more) pdf.Add(n, body);
    pdf.root = 1;
    PDDoc doc = OpenFile(dir_.Write("doc" + std::to_string(docs_.size()) + ".pdf", pdf.Build()));
    if (doc) {
      pages_.push_back(PDDocAcquirePage(doc, 0));
    }
    return doc;
  }

  static PDDocFontTable Table(PDDoc doc) { return static_cast<PDDocFontTable>(PDDocGetFontTable(doc)); }

  // The dictionary the page names Fn (n from 1).
  LymObj Dict(PDDoc doc, int n) {
    for (size_t i = 0; i < docs_.size(); ++i) {
      if (docs_[i] != doc) continue;
      const LymObj fonts = LymDictGetValue(PDPageGetResources(pages_[i]), QSAtom_Font);
      return LymDictGetValue(fonts, QSAtomFromString(("F" + std::to_string(n)).c_str()));
    }
    return LymObjGetNull();
  }

  // The record of Fn; null (and the code in *err) when finding it raised.
  PDFont Font(PDDoc doc, int n, QSErrorCode *err = nullptr) {
    QSInt16 index = -1;
    const QSErrorCode e = Raised([&] { index = PDDocFindFont(Table(doc), Dict(doc, n), nullptr); });
    if (err)
      *err = e;
    else
      EXPECT_EQ(Hex(e), Hex(0));
    return e ? nullptr : PDDocFontTableGetFont(Table(doc), index);
  }

  // The codes the document recorded.
  static std::vector<QSErrorCode> Errors(PDDoc doc) {
    std::vector<QSErrorCode> out;
    for (QSInt32 i = 0; i < PDDocGetErrorCount(doc); ++i) {
      QSErrorCode c = 0;
      PDDocGetError(doc, i, &c, nullptr, 0);
      out.push_back(c);
    }
    return out;
  }

  qstest::TempFolder dir_{"docfonts"};
  std::vector<PDDoc> docs_;
  std::vector<PDPage> pages_;
};

}  // namespace docfonttest

#endif
