// The TrueType copies of the URW Type 1 fonts, made by the Type 1 server
// on a show that asks for one, judged from outside: ots-sanitize passes
// each file, fontTools loads it with its checksums, the whole-file sum is
// 0xB1B0AFBA, and FreeType (unscaled, unhinted) finds for every code the
// original's glyph: the same contours, each running the other way, no
// point of one outline farther than kTolerance font units from the other,
// and the same advance width.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fs_t1server_util.h"
#include "fs_tt_util.h"
#include "t1_tool_util.h"

namespace {

// A FreeType encoding by its four-letter tag.
FT_Encoding EncodingTag(char a, char b, char c, char d) {
  return static_cast<FT_Encoding>((FT_UInt32)(unsigned char)a << 24 | (FT_UInt32)(unsigned char)b << 16 |
                                  (FT_UInt32)(unsigned char)c << 8 | (FT_UInt32)(unsigned char)d);
}

using namespace fontdirtest;
using namespace tttest;

// The quadratic pieces stay within about 0.4 unit of the cubic, the points
// are rounded to whole units (0.71) and the engine's outline carries its
// hints at 1000 units per em (0.5); the URW fonts reach 1.6.
constexpr double kTolerance = 2.0;  // font units

struct P {
  double x, y;
};
using Poly = std::vector<P>;  // a flattened contour

struct Flattener {
  std::vector<Poly> contours;
  P at{0, 0};
  static Flattener *Of(void *u) { return static_cast<Flattener *>(u); }
  static P Pt(const FT_Vector *v) { return P{(double)v->x, (double)v->y}; }
  // Pieces of at most three units along the control polygon.
  static int Steps(double length) { return std::max(2, (int)std::ceil(length / 3)); }
  static int Move(const FT_Vector *to, void *u) {
    Of(u)->contours.push_back({Pt(to)});
    Of(u)->at = Pt(to);
    return 0;
  }
  static int Line(const FT_Vector *to, void *u) {
    Of(u)->contours.back().push_back(Pt(to));
    Of(u)->at = Pt(to);
    return 0;
  }
  static int Conic(const FT_Vector *c, const FT_Vector *to, void *u) {
    Flattener *f = Of(u);
    const P a = f->at, b = Pt(c), e = Pt(to);
    const int n = Steps(std::hypot(b.x - a.x, b.y - a.y) + std::hypot(e.x - b.x, e.y - b.y));
    for (int i = 1; i <= n; ++i) {
      const double t = (double)i / n, s = 1 - t;
      f->contours.back().push_back(
          {s * s * a.x + 2 * s * t * b.x + t * t * e.x, s * s * a.y + 2 * s * t * b.y + t * t * e.y});
    }
    f->at = e;
    return 0;
  }
  static int Cubic(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *u) {
    Flattener *f = Of(u);
    const P a = f->at, b = Pt(c1), c = Pt(c2), e = Pt(to);
    const int n =
        Steps(std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y) + std::hypot(e.x - c.x, e.y - c.y));
    for (int i = 1; i <= n; ++i) {
      const double t = (double)i / n, s = 1 - t;
      f->contours.back().push_back({s * s * s * a.x + 3 * s * s * t * b.x + 3 * s * t * t * c.x + t * t * t * e.x,
                                    s * s * s * a.y + 3 * s * s * t * b.y + 3 * s * t * t * c.y + t * t * t * e.y});
    }
    f->at = e;
    return 0;
  }
};

double Area(const Poly &p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const P &u = p[i], &v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return a / 2;
}

double SegmentDistance(const P &p, const P &a, const P &b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
  double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The segments of a closed polyline in cells of 8 units, for the question
// whether a point lies within kTolerance of it.
class Segments {
 public:
  explicit Segments(const Poly &p) : poly_(p) {
    for (size_t i = 0; i < p.size(); ++i) {
      const P &a = p[i], &b = p[(i + 1) % p.size()];
      // Each segment is listed in every cell within kTolerance of it.
      for (long cx = Cell(std::min(a.x, b.x) - kTolerance); cx <= Cell(std::max(a.x, b.x) + kTolerance); ++cx)
        for (long cy = Cell(std::min(a.y, b.y) - kTolerance); cy <= Cell(std::max(a.y, b.y) + kTolerance); ++cy)
          cells_.push_back({Key(cx, cy), i});
    }
    std::sort(cells_.begin(), cells_.end());
  }
  // The distance from p to the polyline when it is within kTolerance,
  // else a value above it.
  double Near(const P &p) const {
    double best = kTolerance + 1;
    const long long k = Key(Cell(p.x), Cell(p.y));
    for (auto it = std::lower_bound(cells_.begin(), cells_.end(), std::pair<long long, size_t>{k, 0});
         it != cells_.end() && it->first == k; ++it)
      best = std::min(best, SegmentDistance(p, poly_[it->second], poly_[(it->second + 1) % poly_.size()]));
    return best;
  }

 private:
  static long Cell(double v) { return (long)std::floor(v / 8); }
  static long long Key(long x, long y) { return (long long)x * 1000003LL + y; }
  const Poly &poly_;
  std::vector<std::pair<long long, size_t>> cells_;
};

// The farthest point of a from the closed polyline b (a value above
// kTolerance when it is that far).
double Farthest(const Poly &a, const Poly &b) {
  const Segments segments(b);
  double worst = 0;
  for (const P &p : a) worst = std::max(worst, segments.Near(p));
  return worst;
}

struct Box {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
};
Box BoxOf(const Poly &p) {
  Box b;
  for (const P &q : p) {
    b.x0 = std::min(b.x0, q.x);
    b.y0 = std::min(b.y0, q.y);
    b.x1 = std::max(b.x1, q.x);
    b.y1 = std::max(b.y1, q.y);
  }
  return b;
}
double BoxGap(const Box &a, const Box &b) {
  return std::fabs(a.x0 - b.x0) + std::fabs(a.y0 - b.y0) + std::fabs(a.x1 - b.x1) + std::fabs(a.y1 - b.y1);
}

class Face {
 public:
  explicit Face(const std::string &bytes) : bytes_(bytes) {
    FT_Init_FreeType(&lib_);
    error_ =
        FT_New_Memory_Face(lib_, reinterpret_cast<const FT_Byte *>(bytes_.data()), (FT_Long)bytes_.size(), 0, &face_);
  }
  ~Face() {
    if (!error_) FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  Face(const Face &) = delete;
  Face &operator=(const Face &) = delete;
  bool ok() const { return error_ == 0; }
  // Selects the first charmap of one of the encodings.
  bool Select(std::initializer_list<FT_Encoding> encodings) {
    for (FT_Encoding e : encodings)
      for (int i = 0; i < face_->num_charmaps; ++i)
        if (face_->charmaps[i]->encoding == e) return FT_Set_Charmap(face_, face_->charmaps[i]) == 0;
    return false;
  }
  unsigned Index(unsigned long code) { return FT_Get_Char_Index(face_, code); }
  // The glyph's flattened contours (those of two points or more) and
  // advance.
  bool Load(unsigned g, std::vector<Poly> *contours, long *advance) {
    if (FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) return false;
    Flattener f;
    const FT_Outline_Funcs funcs{Flattener::Move, Flattener::Line, Flattener::Conic, Flattener::Cubic, 0, 0};
    if (FT_Outline_Decompose(&face_->glyph->outline, &funcs, &f)) return false;
    contours->clear();
    for (Poly &p : f.contours)
      if (p.size() >= 2) contours->push_back(p);
    *advance = face_->glyph->metrics.horiAdvance;
    return true;
  }

 private:
  std::string bytes_;
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  FT_Error error_ = 1;
};

// Compares one glyph; "" when it matches. worst gets the largest distance.
std::string CompareGlyph(const std::vector<Poly> &t1, const std::vector<Poly> &tt, double *worst) {
  if (t1.size() != tt.size()) return "contours " + std::to_string(t1.size()) + " vs " + std::to_string(tt.size());
  std::vector<bool> used(tt.size());
  for (const Poly &c : t1) {
    const Box b = BoxOf(c);
    size_t best = tt.size();
    for (size_t j = 0; j < tt.size(); ++j)
      if (!used[j] && (best == tt.size() || BoxGap(b, BoxOf(tt[j])) < BoxGap(b, BoxOf(tt[best])))) best = j;
    used[best] = true;
    const Poly &d = tt[best];
    const double far = std::max(Farthest(c, d), Farthest(d, c));
    *worst = std::max(*worst, far);
    if (far > kTolerance) return "a contour lies " + std::to_string(far) + " units off";
    const double a = Area(c), e = Area(d);
    if (std::fabs(a) > 4 && !(a * e < 0))
      return "a contour keeps its direction (areas " + std::to_string(a) + ", " + std::to_string(e) + ")";
  }
  return "";
}

std::string FontNameOf(const std::string &bytes) {
  const size_t at = bytes.find("/FontName");
  if (at == std::string::npos) return "";
  size_t p = bytes.find('/', at + 9);
  size_t e = bytes.find_first_of(" \t\r\n", p);
  return p == std::string::npos || e == std::string::npos ? "" : bytes.substr(p + 1, e - p - 1);
}

TEST(TrueTypeOracle, TheURWFontsAreThere) {
  QS_REQUIRE(!URWFontPaths().empty(), "fonts-urw-base35 (.t1)");
  EXPECT_EQ(URWFontPaths().size(), 35u);
}

// One URW font per test.
class TrueTypeCopy : public ::testing::TestWithParam<std::string> {};

TEST_P(TrueTypeCopy, IsSoundAndHasTheOriginalsGlyphs) {
  const std::string &folder = FontsFolder();
  QS_REQUIRE(!folder.empty(), "the fonts folder (make_fonts_folder.py)");
  QS_REQUIRE_TOOL("ots-sanitize");
  QS_REQUIRE(HaveFontTools(), "fontTools (python3-fonttools)");
  T1Session s(folder);
  ASSERT_EQ(s.registered, 1);
  RegisterInstaller();
  qstest::TempFolder out("ttcopies");
  const std::string original = ReadFileBytes(GetParam());
  const std::string name = FontNameOf(original);
  const FSFontID id = FSfindfont(name.c_str(), nullptr);
  ASSERT_NE(id, FSNoFont);
  // A show that asks for the copy goes to the installed copy.
  const QSFixed m[6] = {12 << 16, 0, 0, -(12 << 16), 0, 0};
  QSFixed dx = 0, dy = 0;
  FSShowRec rec{};
  rec.fontID = id;
  rec.matrix = m;
  rec.xAdvance = &dx;
  rec.yAdvance = &dy;
  rec.targetKind = 1;
  rec.convertToTrueType = 1;
  const unsigned char text[] = {'A'};
  const QSFixed advances[2] = {0, 0};
  ASSERT_EQ(FSxyshow(text, advances, 1, &rec), 1);
  char copyName[FSFontNameMax + 1] = {};
  ASSERT_GT(FSFontNameFromFontID(TheInstaller().lastShown, copyName, sizeof copyName), 0);
  ASSERT_EQ(TheInstaller().defined.count(copyName), 1u);
  const std::string bytes = TheInstaller().defined[copyName];
  const std::string file = out.Write(name + ".ttf", bytes);
  EXPECT_EQ(WholeFileSum(bytes), 0xB1B0AFBAu);
  EXPECT_TRUE(OtsAccepts(file));
  EXPECT_TRUE(FontToolsLoads({file}));

  Face t1(original), tt(bytes);
  ASSERT_TRUE(t1.ok());
  ASSERT_TRUE(tt.ok());
  // The Type 1 program's own encodings: custom, standard and expert.
  ASSERT_TRUE(
      t1.Select({EncodingTag('A', 'D', 'B', 'C'), EncodingTag('A', 'D', 'O', 'B'), EncodingTag('A', 'D', 'B', 'E')}));
  ASSERT_TRUE(tt.Select({FT_ENCODING_APPLE_ROMAN}));
  unsigned roman[256] = {};
  long glyphs = 0;
  double worst = 0;
  for (unsigned code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    const unsigned a = t1.Index(code), b = roman[code] = tt.Index(code);
    ASSERT_EQ(a != 0, b != 0);
    if (!a) continue;
    std::vector<Poly> ca, cb;
    long wa = 0, wb = 0;
    ASSERT_TRUE(t1.Load(a, &ca, &wa));
    ASSERT_TRUE(tt.Load(b, &cb, &wb));
    EXPECT_EQ(wa, wb);
    const std::string d = CompareGlyph(ca, cb, &worst);
    ASSERT_EQ(d, "");
    ++glyphs;
  }
  // The symbol map gives the same glyphs at 0xF000 + code.
  ASSERT_TRUE(tt.Select({FT_ENCODING_MS_SYMBOL}));
  for (unsigned code = 32; code < 256; ++code) EXPECT_EQ(tt.Index(0xF000 + code), roman[code]) << code;
  EXPECT_GT(glyphs, 100);
  std::printf("[ info ] %s: %ld glyphs compared; farthest point %.3f font units\n", name.c_str(), glyphs, worst);
}

std::string TestNameOf(const ::testing::TestParamInfo<std::string> &info) {
  std::string base = info.param.substr(info.param.find_last_of('/') + 1);
  std::string out;
  for (char c : base.substr(0, base.find('.')))
    if (std::isalnum((unsigned char)c)) out += c;
  return out;
}

INSTANTIATE_TEST_SUITE_P(URW, TrueTypeCopy, ::testing::ValuesIn(URWFontPaths()), TestNameOf);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TrueTypeCopy);

}  // namespace
