// Documents for the shared test kit: blank pages, opened into views,
// listed and closed.
#include "fake_app.h"

#include "qs_filesys.h"
#include "qs_test_pdf.h"

namespace qvtest {

// Builds small PDFs of blank pages and opens, lists and closes documents through the core's own
// calls. PagesFile returns the bytes only, so a test saves them to a file before it gives the path
// to OpenInView. OpenDocs copies the core's enumeration into a vector, which CloseEveryDoc then
// walks.
std::string PagesFile(int count, int size, const std::string &catalogExtra) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R " + (catalogExtra.empty() ? "" : catalogExtra + " ") + ">>");
  std::string kids;
  const std::string box = "[0 0 " + std::to_string(size) + " " + std::to_string(size) + "]";
  // Objects 1 and 2 are the catalog and the page tree, so pages start at 3: a count of 2 gives the
  // kids "3 0 R 4 0 R ".
  for (int i = 0; i < count; i++) {
    kids += std::to_string(3 + i) + " 0 R ";
    b.Add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " >>");
  }
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  return b.Build();
}

QVDoc OpenInView(const std::string &path, const OpenOptions &options) {
  QVDocOpenParams params{};
  params.size = sizeof params;
  params.viewClassGiven = options.viewClass != nullptr;
  params.viewClass = options.viewClass;
  params.noChanges = options.noChanges;
  QSPathName name = QSPathFromCString(path.c_str());
  QVDoc doc = QVDocOpenFromFileWithParams(name, options.fileSys, nullptr, &params);
  QSFileSysReleasePath(nullptr, name);
  if (doc && options.front) QVAppSetFrontDoc(doc);
  return doc;
}

std::vector<QVDoc> OpenDocs() {
  std::vector<QVDoc> docs;
  QVAppEnumDocs(
      [](QVDoc d, void *data) -> QSBool {
        static_cast<std::vector<QVDoc> *>(data)->push_back(d);
        return 1;
      },
      &docs);
  return docs;
}

void CloseEveryDoc() {
  // The loop runs over a copy, so no enumeration is under way while documents close.
  for (QVDoc d : OpenDocs()) EXPECT_TRUE(QVDocClose(d, 1));
}

}  // namespace qvtest
