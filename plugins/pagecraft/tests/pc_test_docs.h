// Helpers pagecraft's tests share: atoms and fixed numbers, streams read
// whole, documents opened and saved, pages given XObjects to draw, a page
// drawn by pdftoppm, and a fixture holding a document whose objects it
// builds from lists.
#ifndef PC_TEST_DOCS_H
#define PC_TEST_DOCS_H

#include <initializer_list>
#include <string>
#include <utility>

#include "lym_doc.h"
#include "pc_test_host.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pde_element.h"
#include "pde_rescache.h"
#include "qs_atom.h"
#include "qs_filesys.h"
#include "qs_stream_kinds.h"
#include "qs_test_docs.h"
#include "qs_test_tools.h"

namespace pctest {

inline QSAtom A(const char *text) { return QSAtomFromString(text); }
constexpr QSFixed F(double v) { return (QSFixed)(v * 65536.0); }

using qstest::ReadAll;

inline PDDoc Open(const std::string &file) { return qstest::OpenDocument(file); }

inline void Save(PDDoc doc, const std::string &file) {
  QSPathName p = QSPathFromCString(file.c_str());
  PDDocSave(doc, PDSaveFull, p, nullptr, nullptr, nullptr);
  QSFileSysReleasePath(nullptr, p);
}

// Gives page fresh resources naming the XObjects of `named`, and `draw` as
// its content.
inline void DrawXObjects(PDPage page, std::initializer_list<std::pair<const char *, LymObj>> named,
                         const std::string &draw) {
  LymObj dict = PDPageGetLymObj(page);
  LymDoc doc = LymObjGetDoc(dict);
  LymObj xobjects = LymDictNew(doc, 0, (QSInt32)named.size());
  for (const auto &n : named) LymDictPutValue(xobjects, A(n.first), n.second);
  LymObj resources = LymDictNew(doc, 0, 1);
  LymDictPutValue(resources, A("XObject"), xobjects);
  LymDictPutValue(dict, A("Resources"), resources);
  QSStream src = QSMemStreamOpen(draw.data(), (QSInt32)draw.size());
  LymDictPutValue(dict, A("Contents"), LymStreamNew(doc, 1, src, -1, 0, LymObjGetNull(), LymObjGetNull(), -1));
  QSStreamClose(src);
}

// The pages of file as pdftoppm draws them with `options`.
inline std::string Pixels(const std::string &file, const std::string &options = "-r 30") {
  return qstest::CommandOutput("pdftoppm " + options + " " + qstest::ShellQuote(file));
}

// A test holding a new document whose objects it builds.
class DocTest : public PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    doc = LymDocNew(0);
  }
  void TearDown() override {
    PDEResCacheCloseDoc(doc);
    PageCraftTest::TearDown();
  }

  LymObj N(const char *name) { return LymNameNew(doc, 0, A(name)); }
  LymObj I(QSInt32 v) { return LymIntegerNew(doc, 0, v); }
  LymObj Num(double v) { return LymFixedNew(doc, 0, F(v)); }
  LymObj Str(const std::string &b) { return LymStringNew(doc, 0, b.data(), (QSInt32)b.size()); }
  LymObj Arr(std::initializer_list<LymObj> items) {
    LymObj a = LymArrayNew(doc, 0, (QSInt32)items.size());
    QSInt32 i = 0;
    for (LymObj o : items) LymArrayPutElem(a, i++, o);
    return a;
  }
  // A direct dictionary from pairs of keys and values.
  LymObj Dict(std::initializer_list<std::pair<const char *, LymObj>> pairs) {
    LymObj d = LymDictNew(doc, 0, (QSInt32)pairs.size());
    for (const auto &p : pairs) LymDictPutValue(d, A(p.first), p.second);
    return d;
  }
  // An indirect stream holding `data`, encoded on writing through the
  // dictionary's Filter.
  LymObj Stream(LymObj dict, const std::string &data) {
    QSStream source = QSMemStreamOpen(data.data(), (QSInt32)data.size());
    LymObj s = LymStreamNew(doc, 1, source, -1, 1, dict, LymObjGetNull(), -1);
    QSStreamClose(source);
    return s;
  }

  LymDoc doc = nullptr;
};

// Copies of an element by flags: whether each keeps the graphic state and
// the clip.
struct CopyFlagsCase {
  QSUns32 flags;
  bool state, clip;
};
inline constexpr CopyFlagsCase kCopyFlagsCases[] = {
    {0, true, false}, {1, false, false}, {2, true, true}, {3, false, false}};

// An object compared with a path, and whether the two are equal.
struct PathEqualCase {
  const char *what;
  PDEObject other;
  bool equal;
};
// Checks that path and each case's object compare as the case says, in
// either order.
template <class Cases>
void ExpectPathEqualBothWays(PDEObject path, const Cases &cases) {
  for (const PathEqualCase &c : cases) {
    EXPECT_EQ(PDEPathEqual(path, c.other), c.equal) << c.what;
    EXPECT_EQ(PDEPathEqual(c.other, path), c.equal) << c.what;
  }
}

}  // namespace pctest

#endif
