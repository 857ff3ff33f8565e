// Pages for the image-only test and the reader: small PDF files written
// from their objects, and pages made by img2pdf and tiff2pdf from netpbm
// images.
#ifndef SCB_PAGES_UTIL_H
#define SCB_PAGES_UTIL_H

#include <cstdio>
#include <string>
#include <vector>

#include "pd_doc.h"
#include "pd_page.h"
#include "qs_filesys.h"
#include "qs_test_docs.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "scb_pages.h"

namespace scbtest {

using qstest::StreamObject;

struct Image {
  std::string dict;  // /Width, /Height, /ColorSpace, /BitsPerComponent ...
  std::string data;
};

// One 612 x 792 page drawing content with the images as /Im0, /Im1, ...
// and Helvetica as /F1.
inline std::string Page(const std::string &content, const std::vector<Image> &images,
                        const std::string &pageExtra = "") {
  std::string xobjects;
  for (size_t i = 0; i < images.size(); ++i)
    xobjects += "/Im" + std::to_string(i) + " " + std::to_string(6 + i) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << " + xobjects +
          ">> /Font << /F1 5 0 R >> >> " + pageExtra + ">>",
      StreamObject("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  for (const Image &im : images) objects.push_back(StreamObject("/Type /XObject /Subtype /Image " + im.dict, im.data));
  return qstest::PdfOfObjects(objects);
}

inline bool WriteFile(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The first page of a file, open while the object lives.
class OpenPage {
 public:
  explicit OpenPage(const std::string &file) : doc_(qstest::OpenDocument(file)) {
    if (doc_) page_ = PDDocAcquirePage(doc_, 0);
  }
  ~OpenPage() {
    if (page_) PDPageRelease(page_);
    if (doc_) PDDocClose(doc_);
  }
  PDPage get() const { return page_; }

 private:
  PDDoc doc_ = nullptr;
  PDPage page_ = nullptr;
};

// The recognition command's limits.
inline ImageLimits CommandLimits() {
  return {{{1, 190, 610, 190, 610}, {1, 190, 410, 190, 410}, {1, 190, 410, 190, 410}, {1, 190, 410, 190, 410}}, 0};
}

}  // namespace scbtest

#endif
