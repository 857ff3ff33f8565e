// Helpers of the navigation tests: documents written by the PDF builder
// and opened, objects by number, and atoms by text.
#ifndef NAV_TEST_UTIL_H
#define NAV_TEST_UTIL_H

#include "model_test_util.h"
#include "pd_page.h"
#include "qs_notify.h"

namespace modeltest {

inline QSAtom A(const char *text) { return QSAtomFromString(text); }

// A notification procedure registered while the holder lives.
class Listen {
 public:
  Listen(QSInt32 kind, void *proc, void *data) : kind_(kind), proc_(proc), data_(data) {
    QSNotifierRegister(kind, nullptr, proc, data);
  }
  ~Listen() { QSNotifierUnregister(kind_, nullptr, proc_, data_); }
  Listen(const Listen &) = delete;
  Listen &operator=(const Listen &) = delete;

 private:
  QSInt32 kind_;
  void *proc_, *data_;
};

// Every open document is closed by the model's shutdown after the test.
class NavTest : public ModelTest {
 protected:
  TempFolder dir;
  int files = 0;

  PDDoc Open(const PdfFile &f, const std::string &name = "") {
    std::string file = name.empty() ? "doc" + std::to_string(files++) + ".pdf" : name;
    return OpenPdf(dir.Write(file, f.Build()));
  }
  PDDoc OpenPath(const std::string &path) { return OpenPdf(path); }

  // The indirect object of that number in the document.
  static LymObj Ref(PDDoc doc, int number) {
    LymObj o;
    o.head = LymObjMakeHead(LymTypeUnknown, 1, 0);
    o.id = (PDDocGetCatalog(doc).id & 0xFF000000u) | LymObjIdIndirect | (QSUns32)number;
    return o;
  }
  static LymObj Get(LymObj dict, const char *key) { return LymDictGetValue(dict, A(key)); }
  static QSInt32 Int(LymObj o) { return LymIntegerGetValue(o); }
  static std::string Str(LymObj o) {
    QSInt32 n = 0;
    const unsigned char *b = LymStringGetBytes(o, &n);
    return std::string(reinterpret_cast<const char *>(b), (size_t)n);
  }
  // The object number, 0 for null.
  static int Num(LymObj o) { return LymObjGetType(o) == LymTypeNull ? 0 : LymObjGetNumber(o); }
  static std::string Name(LymObj o) { return QSAtomGetString(LymNameGetAtom(o)); }
};

// A catalog with extra entries, one page tree node and `pages` pages of
// 612 x 792 with extra entries on the first.
inline PdfFile Doc(const std::string &catalogExtra, int pages = 1, const std::string &pageExtra = "") {
  PdfFile f;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  f.Add("<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
  f.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i)
    f.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + (i == 0 ? pageExtra : std::string()) + " >>");
  return f;
}

}  // namespace modeltest

#endif
