// What the one-page fault tests share: the page built, with Helvetica as
// /F1, and the words our word finder reads on it.
#ifndef ONE_PAGE_H
#define ONE_PAGE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pd_model.h"
#include "pd_word_finder.h"
#include "qs_error.h"
#include "qs_test_pdf.h"

namespace onepage {

inline std::string Stream(const std::string &data, const std::string &entries = "") {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page of width x height points showing `content`, whose Font resources
// hold /F1 (Helvetica, object 5) and `fonts`, with `resources` (more
// categories) and `pageExtra` (more page entries); `objects` are numbered
// from 6.
inline std::string Build(int width, int height, const std::string &content, const std::string &fonts,
                         const std::string &resources, const std::string &pageExtra,
                         const std::vector<std::string> &objects) {
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
                 "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R " + fonts + " >> " + resources + " >> " +
                 pageExtra + " >>");
  pdf.Add(4, Stream(content));
  pdf.Add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t i = 0; i < objects.size(); ++i) pdf.Add(6 + static_cast<int>(i), objects[i]);
  return pdf.Build();
}

// The words of the first page in the host encoding, in the finder's order.
inline std::vector<std::string> OurWords(PDDoc doc) {
  PDWordFinder f = PDWordFinderCreate(doc, nullptr, nullptr, nullptr, 0, 0, nullptr);
  PDWord first = nullptr;
  QSInt32 count = 0;
  std::vector<std::string> out;
  const QSErrorCode err = QSTry([&] { PDWordFinderAcquireWordList(f, 0, &first, nullptr, nullptr, &count); });
  EXPECT_EQ(err, 0) << "reading the words raised";
  for (QSInt32 i = 0; !err && i < count; ++i) {
    PDWord w = PDWordFinderGetNthWord(f, i);
    std::string s;
    for (int k = 0; k < w->length; ++k) s += static_cast<char>(w->chars[k].host);
    out.push_back(s);
  }
  if (!err) PDWordFinderReleaseWordList(f, 0);
  PDWordFinderDestroy(f);
  return out;
}

}  // namespace onepage

#endif
