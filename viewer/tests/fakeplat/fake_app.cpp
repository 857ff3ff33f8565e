// Documents for the shared test kit: blank pages, opened into views.
#include "fake_app.h"

#include "qs_filesys.h"
#include "qs_test_pdf.h"

namespace qvtest {

std::string PagesFile(int count, int size) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  const std::string box = "[0 0 " + std::to_string(size) + " " + std::to_string(size) + "]";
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

}  // namespace qvtest
