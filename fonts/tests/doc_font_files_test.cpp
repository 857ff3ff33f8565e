// Fonts of files made on this machine by groff, LibreOffice, ps2pdf, gs and
// cairo, held against pdffonts and an independent reading of the
// dictionaries (qpdf --json), and a damaged copy.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "docfont_priv.h"
#include "docfont_test_util.h"
#include "pd_type3.h"
#include "qs_test_tools.h"

namespace {

using docfonttest::D;
using docfonttest::DocFonts;
using docfonttest::Hex;
using docfonttest::Raised;

// One font line of the reader, with the widths it gave.
struct Expected {
  int page;
  QSInt32 object;
  // A name of "-" stands for a font without one; the reader's answer is then expected to be
  // "Type3-" and the object number.
  std::string subtype, name;
  int first, last;
  // Indexed by character code from 0, not from `first`: the test reads entries 0 to 255, so a font
  // with widths needs all 256.
  std::vector<double> widths;  // simple fonts with Widths
  double dw = 0;               // CIDFonts
  std::vector<std::pair<int, double>> cidWidths;
  // Descendants must directly follow their Type0 line, because their place in the DescendantFonts
  // array is worked out from the distance to it.
  int parent = -1;  // a descendant: index of its Type0 line
};

// Each output line starts with its kind: "F" opens a font, while "W" and "C" add widths to the
// last font opened. A "W" or "C" before the first "F", and a line of another kind, is passed over.
std::vector<Expected> ReadFonts(const std::string &file) {
  std::istringstream in(qstest::CommandOutput("python3 " + std::string(QS_SOURCE_DIR) +
                                              "/fonts/tests/fixtures/read_fonts.py " + qstest::ShellQuote(file)));
  std::vector<Expected> out;
  int lastType0 = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string kind;
    f >> kind;
    if (kind == "F") {
      Expected e{};
      f >> e.page >> e.object >> e.subtype >> e.name >> e.first >> e.last;
      if (e.subtype == "Type0") lastType0 = (int)out.size();
      // A prefix test, so CIDFontType0 and CIDFontType2 both take the latest Type0 line as parent.
      if (e.subtype.rfind("CIDFontType", 0) == 0) e.parent = lastType0;
      out.push_back(e);
    } else if (kind == "W" && !out.empty()) {
      // The object number is read only to step past it; the widths belong to the last "F" line
      // whatever it says.
      QSInt32 obj = 0;
      f >> obj;
      for (double w; f >> w;) out.back().widths.push_back(w);
    } else if (kind == "C" && !out.empty()) {
      QSInt32 obj = 0;
      f >> obj >> out.back().dw;
      for (std::string p; f >> p;) {
        // An entry such as "12:0.5" gives CID 12 the width 0.5.
        const size_t colon = p.find(':');
        out.back().cidWidths.emplace_back(std::stoi(p.substr(0, colon)), std::stod(p.substr(colon + 1)));
      }
    }
  }
  return out;
}

// pdffonts' fonts of a page: object -> (name, type).
std::map<QSInt32, std::pair<std::string, std::string>> Pdffonts(const std::string &file, int page) {
  const std::string n = std::to_string(page);
  std::istringstream in(qstest::CommandOutput("pdffonts -f " + n + " -l " + n + " " + qstest::ShellQuote(file)));
  std::map<QSInt32, std::pair<std::string, std::string>> out;
  bool body = false;
  for (std::string line; std::getline(in, line);) {
    // The rule of dashes ends the heading, so nothing above it is taken for a font.
    if (line.rfind("---", 0) == 0) {
      body = true;
      continue;
    }
    // Shorter lines are dropped, which also makes sure that both fixed columns cut below lie
    // inside the line.
    if (!body || line.size() < 60) continue;
    // The name fills columns 0 to 36 and the type 37 to 54. Splitting at spaces would not do,
    // since types such as "CID TrueType" contain one.
    std::string name = line.substr(0, 37), type = line.substr(37, 18);
    // Trims the padding. On an all-blank column find_last_not_of gives npos, npos + 1 wraps to 0,
    // and the whole string is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    type.erase(type.find_last_not_of(' ') + 1);
    // The object number and generation end the line.
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // Counted from the end, because the number of words before it varies with the type: the last
    // word is the generation, the one before it the object number.
    out[std::stoi(w[w.size() - 2])] = {name, type};
  }
  return out;
}

// The fonts a page's resources name, and those of the forms it draws.
void Collect(LymObj res, std::vector<LymObj> &fonts, std::vector<LymObj> &forms) {
  // A missing or wrongly typed resource dictionary ends the walk here. Once `forms` holds more
  // than 64 streams, deeper calls return at once, which bounds the recursion.
  if (LymObjGetType(res) != LymTypeDict || forms.size() > 64) return;
  struct Ctx {
    std::vector<LymObj> *out;
  };
  const LymObj f = LymDictGetValue(res, QSAtom_Font);
  if (LymObjGetType(f) == LymTypeDict) {
    Ctx ctx{&fonts};
    LymObjEnum(
        f,
        [](LymObj, LymObj v, void *c) -> QSBool {
          // The same font may be pushed several times, by the page and by its forms; PageFonts
          // folds the repeats together by object number.
          static_cast<Ctx *>(c)->out->push_back(v);
          return 1;
        },
        &ctx);
  }
  const LymObj xo = LymDictGetValue(res, QSAtomFromString("XObject"));
  if (LymObjGetType(xo) != LymTypeDict) return;
  // The XObjects are gathered first and walked afterwards, so the recursion does not run inside
  // the enumeration.
  std::vector<LymObj> xs;
  Ctx ctx{&xs};
  LymObjEnum(
      xo,
      [](LymObj, LymObj v, void *c) -> QSBool {
        static_cast<Ctx *>(c)->out->push_back(v);
        return 1;
      },
      &ctx);
  for (const LymObj &x : xs) {
    bool seen = false;
    for (const LymObj &g : forms) seen = seen || LymObjEqual(g, x);
    if (seen || LymObjGetType(x) != LymTypeStream) continue;
    // Added before the recursive call, so a form whose resources lead back to itself is found in
    // the list and not entered again.
    forms.push_back(x);
    Collect(LymDictGetValue(x, QSAtomFromString("Resources")), fonts, forms);
  }
}

// The width of the first character code in the bytes. The call gets the addresses of a pointer and
// a count, so it works on local copies and the caller's values stay as they were.
double WidthOf(PDFontMetricsEntry *e, const unsigned char *bytes, QSInt32 n) {
  const unsigned char *p = bytes;
  QSInt32 left = n;
  return D(e->procs->NextCodeWidthFixed(e, &p, &left));
}

class DocFontFiles : public DocFonts {
 protected:
  static constexpr const char *kTools[] = {"groff", "soffice", "gs",       "ps2pdf",
                                           "qpdf",  "fix-qdf", "pdffonts", "python3"};

  // Runs once for the whole suite, so the tests share one folder of generated PDFs. The script is
  // not started when a tool is missing, and made_ then stays false.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<qstest::TempFolder>("docfontfiles");
    bool tools = true;
    for (const char *t : kTools) tools = tools && qstest::ToolInstalled(t);
    made_ = tools &&
            qstest::RunCommand("bash " + std::string(QS_SOURCE_DIR) + "/fonts/tests/fixtures/make_docfont_pdfs.sh " +
                               qstest::ShellQuote(folder_->dir())) == 0;
  }
  static void TearDownTestSuite() { folder_.reset(); }
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the outside tools run in the native suite";
#endif
    // The tools are asked for before made_ is looked at, since a missing tool also leaves made_
    // false and would otherwise show up as a failure of the script.
    for (const char *t : kTools) QS_REQUIRE_TOOL(t);
    ASSERT_TRUE(made_) << "the fixture script failed";
    DocFonts::SetUp();
    started_ = true;
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp skipped or failed, so the base class is only torn
    // down if its own SetUp was reached and returned.
    if (started_) DocFonts::TearDown();
  }
  static std::string File(const std::string &name) { return folder_->Path(name); }

  // The page's fonts by object number.
  std::map<QSInt32, LymObj> PageFonts(PDDoc doc, QSInt32 page) {
    // Pages count from 0 here, while the reader and pdffonts count from 1. The acquired page is
    // kept in pages_ and not released in this method.
    PDPage p = PDDocAcquirePage(doc, page);
    pages_.push_back(p);
    std::vector<LymObj> fonts, forms;
    Collect(PDPageGetResources(p), fonts, forms);
    std::map<QSInt32, LymObj> out;
    for (const LymObj &f : fonts) out[LymObjGetNumber(f)] = f;
    return out;
  }

  static inline std::unique_ptr<qstest::TempFolder> folder_;
  static inline bool made_ = false;
  bool started_ = false;
};

// The kinds pdffonts may print for each Subtype. It names the kind of font program as well, so one
// Subtype can have several, such as "Type 1C" for a Type1 font with a compact program.
const std::map<std::string, std::set<std::string>> kPdffontsTypes = {
    {"Type1", {"Type 1", "Type 1C"}},
    {"TrueType", {"TrueType"}},
    {"Type3", {"Type 3"}},
    {"Type0", {"CID TrueType", "CID Type 0C", "CID Type 0"}}};

// Three sources are compared for each file: the library's records, the lines of read_fonts.py, and
// the pdffonts listing. The first loop fills found[] in step with want[], and the second reads it
// again page by page.
TEST_F(DocFontFiles, EveryFontOfEveryPageReadsAsTheToolsSay) {
  int fonts = 0, simpleWidths = 0, cidWidths = 0;
  std::set<std::string> subtypes;
  for (const char *name : {"groff.pdf", "writer.pdf", "ps2pdf.pdf", "fonts_gs.pdf", "fonts_type3.pdf",
                           "fonts_cairo.pdf", "cairo_mixed.pdf"}) {
    const std::string file = File(name);
    PDDoc doc = OpenFile(file);
    ASSERT_NE(doc, nullptr) << name;
    const std::vector<Expected> want = ReadFonts(file);
    ASSERT_FALSE(want.empty()) << name;
    // Filled on first use, so each page is acquired once per file. Its keys also decide which
    // pages are compared with pdffonts further down.
    std::map<int, std::map<QSInt32, LymObj>> byPage;
    std::vector<PDFont> found(want.size(), nullptr);
    for (size_t i = 0; i < want.size(); ++i) {
      const Expected &e = want[i];
      SCOPED_TRACE(std::string(name) + " page " + std::to_string(e.page) + " object " + std::to_string(e.object));
      if (!byPage.count(e.page)) byPage[e.page] = PageFonts(doc, e.page - 1);
      PDFont f = nullptr;
      if (e.parent >= 0) {
        ASSERT_NE(found[(size_t)e.parent], nullptr);
        // A descendant is reached through its parent, not through the page. With the Type0 line at
        // index 4, the line at index 5 is descendant 5 - 4 - 1 = 0.
        f = PDFontGetDescendant(found[(size_t)e.parent], (QSInt16)(i - (size_t)e.parent - 1));
      } else {
        ASSERT_TRUE(byPage[e.page].count(e.object));
        QSInt16 index = -1;
        // Raised turns a raised error into its code, so a refused font fails this line with the
        // code in hex instead of leaving the test.
        ASSERT_EQ(Hex(Raised([&] { index = PDDocFindFont(Table(doc), byPage[e.page][e.object], nullptr); })), Hex(0));
        f = PDDocFontTableGetFont(Table(doc), index);
      }
      found[i] = f;
      ++fonts;
      EXPECT_EQ(LymObjGetNumber(PDFontGetLymObj(f)), e.object);
      EXPECT_EQ(QSAtomGetString(PDFontGetSubtype(f)), e.subtype);
      subtypes.insert(e.subtype);
      char buf[80];
      PDFontGetName(f, buf, sizeof buf);
      if (e.name == "-")
        EXPECT_EQ(std::string(buf), "Type3-" + std::to_string(e.object));
      else
        EXPECT_EQ(std::string(buf), e.name);
      if (!e.widths.empty()) {
        ++simpleWidths;
        PDFontMetricsEntry *m = PDFontAcquireMetricsProcs(f);
        const auto *w = static_cast<const PDFontWidths *>(m->widths);
        EXPECT_EQ(w->first, e.first);
        EXPECT_EQ(w->last, e.last);
        // Type 3 widths are held to 0.01 and the others to 0.0002.
        const double tol = e.subtype == "Type3" ? 1e-2 : 2e-4;
        // All 256 codes are tried, so codes outside first to last are checked against the reader
        // too.
        for (int c = 0; c < 256; ++c) {
          const unsigned char code = (unsigned char)c;
          EXPECT_NEAR(WidthOf(m, &code, 1), e.widths[(size_t)c], tol) << "code " << c;
        }
        m->procs->Release(m);
      }
      if (e.parent >= 0) {
        ++cidWidths;
        // Taken from the Type0 parent, because the codes measured below are strings of the
        // composite font.
        PDFontMetricsEntry *m = PDFontAcquireMetricsProcs(found[(size_t)e.parent]);
        auto cidBytes = [](int cid) {
          // High byte first: CID 291 (0x0123) becomes 01 23. This counts on the code being equal
          // to the CID, as under Identity-H.
          return std::vector<unsigned char>{(unsigned char)(cid >> 8), (unsigned char)cid};
        };
        std::set<int> listed;
        for (const auto &[cid, width] : e.cidWidths) {
          listed.insert(cid);
          const auto b = cidBytes(cid);
          EXPECT_NEAR(WidthOf(m, b.data(), 2), width, 2e-4) << "CID " << cid;
        }
        // Looks for the smallest CID without a width of its own, which must get the default width.
        // With 0, 1, 2 and 5 listed it is 3. If 0 to 299 are all listed, the check is left out.
        int missing = 0;
        while (listed.count(missing)) ++missing;
        if (missing < 300) {
          const auto b = cidBytes(missing);
          EXPECT_NEAR(WidthOf(m, b.data(), 2), e.dw, 2e-4) << "CID " << missing;
        }
        m->procs->Release(m);
      }
      PDFontMetrics metrics;
      EXPECT_EQ(Hex(Raised([&] { PDFontGetMetrics(f, &metrics, sizeof metrics); })), Hex(0));
    }
    // pdffonts lists the same fonts of each page, by name and kind.
    for (const auto &[page, fontsOfPage] : byPage) {
      SCOPED_TRACE(std::string(name) + " page " + std::to_string(page));
      const auto listed = Pdffonts(file, page);
      std::set<QSInt32> ours, theirs;
      for (const auto &kv : listed) theirs.insert(kv.first);
      for (size_t i = 0; i < want.size(); ++i) {
        // Descendants are left out because pdffonts lists a composite font once, under its Type0
        // object.
        if (want[i].page != page || want[i].parent >= 0) continue;
        ours.insert(want[i].object);
        const auto it = listed.find(want[i].object);
        // A font pdffonts does not list is not lost: the comparison of the two sets below fails
        // for it.
        if (it == listed.end()) continue;
        char buf[80];
        PDFontGetName(found[i], buf, sizeof buf);
        if (it->second.first != "[none]") {
          EXPECT_EQ(it->second.first, buf);
        }
        const std::string subtype = QSAtomGetString(PDFontGetSubtype(found[i]));
        ASSERT_TRUE(kPdffontsTypes.count(subtype)) << subtype;
        EXPECT_TRUE(kPdffontsTypes.at(subtype).count(it->second.second)) << subtype << " " << it->second.second;
      }
      EXPECT_EQ(ours, theirs);
    }
    EXPECT_TRUE(Errors(doc).empty()) << name;
  }
  // Lower bounds, so that the test cannot pass merely because the reader returned few fonts or
  // none with widths.
  EXPECT_GE(fonts, 30);
  EXPECT_GE(simpleWidths, 15);
  EXPECT_GE(cidWidths, 1);
  EXPECT_EQ(subtypes, (std::set<std::string>{"Type1", "TrueType", "Type3", "Type0", "CIDFontType2"}));
}

// Each font on page 1 must either be refused with PDErrBadFont, if it is composite, or give a
// usable record with substitute or zero widths. The counters prove that each kind of damage was
// really met.
TEST_F(DocFontFiles, ADamagedCopyOpensAndFallsBack) {
  const std::string file = File("hostile.pdf");
  PDDoc doc = OpenFile(file);
  ASSERT_NE(doc, nullptr);
  const std::map<QSInt32, LymObj> fonts = PageFonts(doc, 0);
  const std::vector<Expected> want = ReadFonts(file);
  int refused = 0, fellBack = 0, short3 = 0;
  for (const Expected &e : want) {
    // Only page 1 was collected, and descendants are not among the fonts its resources name, so
    // neither could be found in the map.
    if (e.page != 1 || e.parent >= 0) continue;
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(fonts.count(e.object));
    QSInt16 index = -1;
    const QSErrorCode err = Raised([&] { index = PDDocFindFont(Table(doc), fonts.at(e.object), nullptr); });
    if (e.subtype == "Type0") {
      EXPECT_EQ(Hex(err), Hex(PDErrBadFont));
      ++refused;
      continue;
    }
    ASSERT_EQ(Hex(err), Hex(0));
    PDFont f = PDDocFontTableGetFont(Table(doc), index);
    PDFontMetricsEntry *m = PDFontAcquireMetricsProcs(f);
    const auto *w = static_cast<const PDFontWidths *>(m->widths);
    if (e.widths.empty()) {
      // FirstChar -5, or Widths that are not an array: Helvetica's widths.
      EXPECT_NEAR(D(w->widths['A']), 0.667, 1e-4);
      EXPECT_NEAR(D(w->widths[' ']), 0.278, 1e-4);
      ++fellBack;
    } else if (e.widths[(size_t)e.first + 3] == 0 && e.widths[(size_t)e.first] == 0.5) {
      // Three widths for many codes: the rest are 0.
      EXPECT_NEAR(D(w->widths[e.first + 1]), 0.6, 1e-4);
      // The three widths cover first to first + 2, so first + 3 is the nearest code without one
      // and `last` the farthest.
      EXPECT_EQ(w->widths[e.first + 3], 0);
      EXPECT_EQ(w->widths[e.last], 0);
      ++short3;
    }
    m->procs->Release(m);
    QSFixedRect box;
    EXPECT_EQ(Hex(Raised([&] { PDFontGetBBox(f, &box); })), Hex(0));
  }
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(fellBack, 2);
  EXPECT_EQ(short3, 1);
  const std::vector<QSErrorCode> errs = Errors(doc);
  // Only asks that the widths error is among the reports; the other damage may add its own.
  EXPECT_NE(std::find(errs.begin(), errs.end(), PDErrFontWidths), errs.end());
}

// `data` is the vector handed to PDContentMachineSetErrorProc. Only the code is kept, not the
// message.
void QSCALL KeepWarning(void *data, QSErrorCode code, const char *) {
  static_cast<std::vector<QSErrorCode> *>(data)->push_back(code);
}

// Ghostscript's Type 3 font: both glyphs it names record once, on each
// page whose resources name it, without a warning.
TEST_F(DocFontFiles, GhostscriptsType3GlyphsRecord) {
  PDDoc doc = OpenFile(File("fonts_type3.pdf"));
  ASSERT_NE(doc, nullptr);
  int type3 = 0;
  for (QSInt32 page = 0; page < 2; ++page) {
    for (const auto &[object, dict] : PageFonts(doc, page)) {
      PDFont f = PDDocFontTableGetFont(Table(doc), PDDocFindFont(Table(doc), dict, nullptr));
      if (PDFontGetSubtype(f) != QSAtom_Type3) continue;
      SCOPED_TRACE(object);
      ++type3;
      std::vector<QSErrorCode> warnings;
      PDContentMachine m = PDContentMachineNew(PDDocGetLymDoc(doc), 0, Table(doc), LymObjGetNull(), LymObjGetNull(), 1);
      PDContentMachineSetErrorProc(m, KeepWarning, &warnings);
      // Every possible code is offered, though the font names only two glyphs, so the count of 2
      // below also shows that unnamed codes record nothing.
      unsigned char every[256];
      for (int c = 0; c < 256; ++c) every[c] = (unsigned char)c;
      QSBool ok = 0;
      EXPECT_EQ(Hex(Raised([&] { ok = PDType3RecordGlyphs(m, f, every, 256); })), Hex(0));
      EXPECT_TRUE(ok);
      EXPECT_TRUE(warnings.empty());
      const PDType3Record *e = PDFontGetType3Record(f);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->glyphCount, 2);
      // A negative entry would mean that the code has no recorded glyph.
      EXPECT_GE(e->codeMap['a'], 0);
      EXPECT_GE(e->codeMap['b'], 0);
      // Recording the same codes again must succeed and leave the count at 2, not add the glyphs a
      // second time.
      EXPECT_TRUE(PDType3RecordGlyphs(m, f, every, 256));
      EXPECT_EQ(e->glyphCount, 2);
      PDContentMachineFree(m);
    }
  }
  EXPECT_GE(type3, 1);
}

}  // namespace
