// FreeType's reading of a font, glyph by glyph, for the converter's oracle
// tests: unscaled, unhinted outlines, advance widths and glyph names.
#ifndef FT_OUTLINE_H
#define FT_OUTLINE_H

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace cfftest {

struct FtContour {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
};

struct FtGlyph {
  std::vector<FtContour> contours;
  FT_Pos advance = 0;
  std::string name;
};

class FreeTypeFace {
 public:
  explicit FreeTypeFace(const std::string& bytes) : bytes_(bytes) {
    FT_Init_FreeType(&lib_);
    error_ = FT_New_Memory_Face(lib_, reinterpret_cast<const FT_Byte*>(bytes_.data()),
                                static_cast<FT_Long>(bytes_.size()), 0, &face_);
  }
  ~FreeTypeFace() {
    if (!error_) FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;
  bool ok() const { return error_ == 0; }
  long glyphs() const { return face_->num_glyphs; }
  // The CID of a glyph of a CID-keyed font; false for other fonts.
  bool Cid(unsigned g, unsigned* cid) const {
    FT_UInt c = 0;
    if (FT_Get_CID_From_Glyph_Index(face_, g, &c)) return false;
    *cid = c;
    return true;
  }
  bool Load(unsigned g, FtGlyph* o) {
    if (FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) return false;
    const FT_Outline& ol = face_->glyph->outline;
    o->contours.clear();
    for (int c = 0, start = 0; c < ol.n_contours; ++c) {
      FtContour k;
      k.points.assign(ol.points + start, ol.points + ol.contours[c] + 1);
      for (int i = start; i <= ol.contours[c]; ++i) k.tags.push_back(FT_CURVE_TAG(ol.tags[i]));
      o->contours.push_back(k);
      start = ol.contours[c] + 1;
    }
    o->advance = face_->glyph->metrics.horiAdvance;
    char name[128] = {};
    FT_Get_Glyph_Name(face_, g, name, sizeof name);
    o->name = name;
    return true;
  }

 private:
  std::string bytes_;
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  FT_Error error_ = 1;
};

// Points may differ by one unit: fractional coordinates are written as
// quotients, which FreeType rounds on each side.
constexpr FT_Pos kOutlineTolerance = 1;

inline bool SameContour(const FtContour& a, const FtContour& b) {
  if (a.tags != b.tags) return false;
  for (size_t i = 0; i < a.points.size(); ++i)
    if (std::labs(a.points[i].x - b.points[i].x) > kOutlineTolerance ||
        std::labs(a.points[i].y - b.points[i].y) > kOutlineTolerance)
      return false;
  return true;
}

// The same glyph: name, advance, and the same contours, compared as a
// set: the order of the contours is no part of the outline (an accented
// character drawn through seac gives its base and accent in either order).
inline bool SameGlyph(const FtGlyph& a, const FtGlyph& b) {
  if (a.name != b.name || a.advance != b.advance || a.contours.size() != b.contours.size()) return false;
  std::vector<bool> used(b.contours.size(), false);
  for (const FtContour& c : a.contours) {
    bool found = false;
    for (size_t j = 0; j < b.contours.size() && !found; ++j) {
      if (!used[j] && SameContour(c, b.contours[j])) used[j] = found = true;
    }
    if (!found) return false;
  }
  return true;
}

inline size_t PointCount(const FtGlyph& g) {
  size_t n = 0;
  for (const FtContour& c : g.contours) n += c.points.size();
  return n;
}

// Compares every glyph of a converted program (as PFB) with FreeType's
// reading of the original compact font; failures go to the running test
// (five at most). Glyphs in `skip` are left out. Answers how many glyphs
// were compared.
inline long ExpectSameGlyphs(const std::string& cff, const std::string& pfb, const std::set<uint32_t>& skip = {}) {
  FreeTypeFace original(cff), converted(pfb);
  EXPECT_TRUE(original.ok());
  EXPECT_TRUE(converted.ok());
  if (!original.ok() || !converted.ok()) return 0;
  EXPECT_EQ(converted.glyphs(), original.glyphs());
  long compared = 0;
  int mismatches = 0;
  for (unsigned g = 0; g < original.glyphs() && mismatches < 5; ++g) {
    if (skip.count(g)) continue;
    FtGlyph a, b;
    EXPECT_TRUE(original.Load(g, &a)) << "glyph " << g;
    EXPECT_TRUE(converted.Load(g, &b)) << "glyph " << g;
    if (!SameGlyph(a, b)) {
      ++mismatches;
      ADD_FAILURE() << "glyph " << g << " " << a.name << " differs (" << b.name << ", " << PointCount(a) << " vs "
                    << PointCount(b) << " points in " << a.contours.size() << " vs " << b.contours.size()
                    << " contours, advance " << a.advance << " vs " << b.advance << ")";
    }
    ++compared;
  }
  return compared;
}

}  // namespace cfftest

#endif
