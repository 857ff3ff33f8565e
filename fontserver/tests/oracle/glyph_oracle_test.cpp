// The glyph builder against FreeType: every glyph of every URW Type 1 font
// and every Type 2 glyph of the CFF data of the URW OpenType fonts, built
// as an outline at one device unit per font unit, has FreeType's unscaled,
// unhinted outline: the same contours with every on-curve and control
// point within one font unit, and the same advance width.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "builder/fs_builder_priv.h"
#include "fs_builder_util.h"
#include "fs_parse_util.h"
#include "fs_t1_client.h"
#include "t1_tool_util.h"

namespace {

namespace fs = std::filesystem;

// FreeType's unscaled outlines have whole-number coordinates while the builder's are 16.16, so the
// two may round fractions differently.
constexpr double kTolerance = 1.0;  // font units

struct Pt {
  double x, y;
  // False for a control point of a cubic curve; such points come in pairs ahead of the curve's end
  // point.
  bool on;
};
using Contour = std::vector<Pt>;

// Drops lines of no length (FreeType leaves them out) and a closing
// on-curve point that repeats the first one.
void Normalise(std::vector<Contour> *cs) {
  for (Contour &c : *cs) {
    Contour kept;
    for (const Pt &p : c) {
      // Drops a point only when both it and the one before are on the curve. A curve that ends
      // where it began keeps its points, because its control points stand between the two ends.
      if (p.on && !kept.empty() && kept.back().on && p.x == kept.back().x && p.y == kept.back().y) continue;
      kept.push_back(p);
    }
    c = kept;
    // The closing point is matched within the tolerance, not exactly, since rounding along the
    // path can leave it a fraction off the start. The size test keeps the first point from being
    // compared with itself and removed.
    while (c.size() > 1 && c.back().on && std::fabs(c.back().x - c[0].x) <= kTolerance &&
           std::fabs(c.back().y - c[0].y) <= kTolerance)
      c.pop_back();
  }
  // A contour with one point is a bare move that draws nothing, and one side may keep it where the
  // other doesn't.
  cs->erase(std::remove_if(cs->begin(), cs->end(), [](const Contour &c) { return c.size() < 2; }), cs->end());
  // Diff pairs contours by position, so both sides need one order that doesn't depend on how they
  // were emitted. Start points that round to the same unit count as equal: x of 10.2 and 10.4 tie,
  // and y decides, then the number of points.
  std::sort(cs->begin(), cs->end(), [](const Contour &a, const Contour &b) {
    if (std::lround(a[0].x) != std::lround(b[0].x)) return a[0].x < b[0].x;
    if (std::lround(a[0].y) != std::lround(b[0].y)) return a[0].y < b[0].y;
    return a.size() < b.size();
  });
}

// What the builder replays.
struct Collector {
  std::vector<Contour> contours;
  static double D(QSFixed v) { return v / 65536.0; }
  static void Move(const QSFixed *p, void *d) {
    // The void pointer is the Collector that Procs passes as its last field; each move opens a new
    // contour.
    static_cast<Collector *>(d)->contours.push_back({{D(p[0]), D(p[1]), true}});
  }
  static void Line(const QSFixed *p, void *d) {
    auto *c = static_cast<Collector *>(d);
    // Drawing without a move first still needs a contour to add to, as back() on an empty vector
    // is undefined.
    if (c->contours.empty()) c->contours.push_back({});
    c->contours.back().push_back({D(p[0]), D(p[1]), true});
  }
  // The first point is left unread: a curve starts at the point the previous callback pushed, and
  // storing it again would shift the points after it.
  static void Curve(const QSFixed *, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, void *d) {
    auto *c = static_cast<Collector *>(d);
    if (c->contours.empty()) c->contours.push_back({});
    c->contours.back().push_back({D(p1[0]), D(p1[1]), false});
    c->contours.back().push_back({D(p2[0]), D(p2[1]), false});
    c->contours.back().push_back({D(p3[0]), D(p3[1]), true});
  }
  // The table holds this, so the Collector must stay in place until the replay has finished.
  FSBuildPathProcs Procs() { return FSBuildPathProcs{nullptr, Move, Line, Curve, nullptr, nullptr, this}; }
};

std::vector<Contour> FreeTypeContours(const FT_Outline &ol) {
  std::vector<Contour> out;
  int start = 0;
  for (int c = 0; c < ol.n_contours; ++c) {
    Contour k;
    // FreeType stores the index of each contour's last point, not a count, so the bound is
    // inclusive and the next contour starts one past it.
    for (int i = start; i <= ol.contours[c]; ++i)
      k.push_back({(double)ol.points[i].x, (double)ol.points[i].y, FT_CURVE_TAG(ol.tags[i]) == FT_CURVE_TAG_ON});
    // FreeType starts a contour at its move point; ours too.
    out.push_back(k);
    start = ol.contours[c] + 1;
  }
  return out;
}

std::string Diff(const std::vector<Contour> &a, const std::vector<Contour> &b) {
  // An empty result means equal. With different counts the pairing by position would mean nothing,
  // so this ends the comparison at once.
  if (a.size() != b.size()) return "contours " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // The shared points are compared before the lengths, so that a missing or extra point is
    // reported at the place where the contours part and not just as a count.
    for (size_t j = 0; j < a[i].size() && j < b[i].size(); ++j) {
      const Pt &p = a[i][j], &q = b[i][j];
      if (p.on != q.on || std::fabs(p.x - q.x) > kTolerance || std::fabs(p.y - q.y) > kTolerance)
        return "contour " + std::to_string(i) + " point " + std::to_string(j) + ": (" + std::to_string(p.x) + "," +
               std::to_string(p.y) + ") vs (" + std::to_string(q.x) + "," + std::to_string(q.y) + ")";
    }
    if (a[i].size() != b[i].size())
      return "contour " + std::to_string(i) + " points " + std::to_string(a[i].size()) + " vs " +
             std::to_string(b[i].size());
  }
  return "";
}

// Owns one FreeType library and one face opened on its own copy of the font bytes. Call ok()
// first: the other methods use the face without testing it.
class FreeTypeFace {
 public:
  explicit FreeTypeFace(const std::string &bytes) : bytes_(bytes) {
    FT_Init_FreeType(&lib_);
    // FreeType reads a memory face from the caller's buffer for as long as the face is open, hence
    // the pointer into bytes_ and not into the argument.
    error_ =
        FT_New_Memory_Face(lib_, reinterpret_cast<const FT_Byte *>(bytes_.data()), (FT_Long)bytes_.size(), 0, &face_);
  }
  ~FreeTypeFace() {
    // The face goes before the library that made it, and only if it was opened.
    if (!error_) FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  // A copy would release the same library and face a second time.
  FreeTypeFace(const FreeTypeFace &) = delete;
  FreeTypeFace &operator=(const FreeTypeFace &) = delete;
  bool ok() const { return error_ == 0; }
  long glyphs() const { return face_->num_glyphs; }
  bool Load(unsigned g, std::vector<Contour> *out, long *advance) {
    // No scaling gives coordinates in font units and no hinting leaves them unmoved. The outline
    // lives in the face's single glyph slot, which the next load overwrites, so it is copied out.
    // On failure the outputs stay as they were.
    if (FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) return false;
    *out = FreeTypeContours(face_->glyph->outline);
    *advance = face_->glyph->metrics.horiAdvance;
    return true;
  }
  std::string Name(unsigned g) {
    // Zeroed, so that a face without a name for the glyph gives an empty string.
    char name[128] = {};
    FT_Get_Glyph_Name(face_, g, name, sizeof name);
    return name;
  }

 private:
  std::string bytes_;
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  // Starts as an error, so ok() is false until a face has been opened.
  FT_Error error_ = 1;
};

// One build of one glyph through the status protocol.
struct Builder {
  FSBuilderClientProcs procs{};
  FSBuilderInstance *inst = nullptr;
  // Handed to each request, so the storage lasts from glyph to glyph and is freed once, in the
  // destructor.
  FSBuffer buffers[5] = {};
  explicit Builder(const FSType1Private *hints,
                   const unsigned char *(*fetch)(QSInt32, FSCharstringSource *, QSInt32 *, void *), void *cd)
      : cd_(cd) {
    procs.GrowBuffer = TestGrow;
    procs.Alloc = TestAlloc;
    procs.Free = TestFree;
    procs.FetchCharstring = fetch;
    FSBuilderProcs bp;
    FSBuilderProcsInit(&bp);
    // 1.0 on the diagonal makes a device unit equal a font unit, which lets the output be compared
    // directly with FreeType's unscaled outline.
    const QSFixed identity[6] = {0x10000, 0, 0, 0x10000, 0, 0};
    FSTransformInfo info{0x10000, 0x10000, 1, 1};
    // The constructor can't return a status, so it is kept in result; callers must see 0 there
    // before they call Outline.
    result = FSBuilderNewInstance(hints, identity, nullptr, &info, &procs, &inst, cd);
  }
  ~Builder() {
    // Disposal needs the same client procedures and client data that created the instance, so both
    // are kept as members.
    if (inst) FSBuilderDisposeInstance(inst, &procs, cd_);
    for (FSBuffer &b : buffers) std::free(b.data);
  }
  QSInt32 Outline(FSCharstringSource *src, std::vector<Contour> *out, double *width) {
    Collector col;
    FSBuildPathProcs pp = col.Procs();
    FSGlyphMetrics m{};
    QSFixed bbox[4] = {};
    FSGlyphRequest req{buffers, &m, bbox, {0, 0}};
    QSInt32 r = FSBuilderOutline(inst, &procs, src, &req, &pp, 0, cd_);
    // Pending is the good answer at this stage, and any other code is final and goes straight to
    // the caller. The real outcome comes from FSBuilderResult, after which the collected contours
    // and the width are handed over.
    if (r != FSBuildPending) return r;
    r = FSBuilderResult(inst);
    *out = std::move(col.contours);
    *width = m.widthX / 65536.0;
    return r;
  }
  // Not 0 until the constructor has run the builder's own set-up.
  QSInt32 result = -1;

 private:
  void *cd_;
};

// Builds one glyph both ways; false (with the failure recorded) when they
// differ.
bool SameGlyph(Builder *b, FreeTypeFace *face, unsigned g, FSCharstringSource *src) {
  std::vector<Contour> mine, theirs;
  double width = 0;
  long advance = 0;
  QSInt32 r = b->Outline(src, &mine, &width);
  // The EXPECT forms are used because the ASSERT ones return without a value, which a function
  // returning bool can't do.
  EXPECT_EQ(r, 0);
  bool loaded = face->Load(g, &theirs, &advance);
  EXPECT_TRUE(loaded);
  if (r != 0 || !loaded) return false;
  // Both sides get the same clean-up, or else a dropped point on one side would show as a
  // difference.
  Normalise(&mine);
  Normalise(&theirs);
  std::string d = Diff(mine, theirs);
  EXPECT_EQ(d, "");
  EXPECT_NEAR(width, (double)advance, kTolerance);
  // Repeats the two checks as a value, so that the caller's loop can stop at the first glyph that
  // differs.
  return d.empty() && std::fabs(width - (double)advance) <= kTolerance;
}

// --- Type 1 -------------------------------------------------------------

// Compares every glyph of a Type 1 program; the number of glyphs checked.
long CheckType1Font(const std::string &bytes) {
  LoadedFont font(bytes);
  EXPECT_EQ(font.result, 0);
  FreeTypeFace face(bytes);
  EXPECT_TRUE(face.ok());
  // Returns 0 when either reader refuses the font, which also pulls down the total that the
  // calling test checks.
  if (font.result != 0 || !face.ok()) return 0;
  T1Client client(&font);
  // One instance builds the whole font in turn, so state left over from one glyph would show up in
  // the next.
  Builder b(font.font->privateData, T1Fetch, &client);
  EXPECT_EQ(b.result, 0);
  if (b.result != 0) return 0;
  FSCharstringSource src = T1LocalSource(font);
  long checked = 0;
  for (long g = 0; g < face.glyphs(); ++g) {
    std::string name = face.Name((unsigned)g);
    SCOPED_TRACE(name);
    // Glyphs are paired by name, because the two readers needn't number them alike.
    QSInt32 ours = FSGlyphNameFind(&font.font->names, name.c_str(), -1);
    const unsigned char *cs = nullptr;
    QSInt32 len = 0;
    EXPECT_GE(ours, 0);
    if (ours < 0 || FSFetchType1CharString(font.font, ours, FSMemoryReadAt, &font.reader, &cs, &len) < 0) {
      ADD_FAILURE() << "no charstring";
      break;
    }
    // The build reads its own copy, so it doesn't depend on the fetched pointer staying valid
    // while T1Fetch runs. The copy ends with this pass of the loop, so src.direct is set again for
    // each glyph.
    std::string copy(reinterpret_cast<const char *>(cs), (size_t)len);
    src.direct = reinterpret_cast<const unsigned char *>(copy.data());
    src.directLength = len;
    // Stops at the first mismatch, which keeps a broken font from flooding the log; the count
    // returned is then short.
    if (!SameGlyph(&b, &face, (unsigned)g, &src)) break;
    ++checked;
  }
  return checked;
}

TEST(GlyphOracle, EveryURWType1GlyphMatchesFreeType) {
  std::vector<std::string> paths = URWFontPaths();
  QS_REQUIRE(!paths.empty(), "fonts-urw-base35 (.t1)");
  long glyphsChecked = 0;
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    glyphsChecked += CheckType1Font(ReadFileBytes(path));
  }
  // Guards against passing without comparing much: at least 7001 glyphs must have matched, an
  // average of over 200 for 35 fonts.
  EXPECT_GT(glyphsChecked, 35 * 200);
}

// A Type 1 program in t1disasm's text assembled by t1asm; "" on failure.
std::string Assemble(const std::string &program) {
  // The process id keeps test processes that run at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("qs_t1asm_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // The stream has a scope of its own, so the text is flushed and the file closed before t1asm
    // reads it.
    std::ofstream out(dir / "font.txt");
    out << program;
  }
  bool ok = false;
  RunTool("t1asm '" + (dir / "font.txt").string() + "' '" + (dir / "font.pfb").string() + "'", &ok);
  std::string bytes = ok ? ReadFileBytes((dir / "font.pfb").string()) : "";
  // The bytes are in memory by now, so the directory can go whether or not the tool succeeded.
  fs::remove_all(dir);
  return bytes;
}

// No URW font uses seac: a small program assembled by t1asm places an
// accent whose side bearing differs from the composite's.
TEST(GlyphOracle, AccentedCharacterAndLeadingPointRealsMatchFreeType) {
  QS_REQUIRE(HaveTool("t1asm"), "t1asm (t1utils)");
  // seac takes the accent's side bearing, its x and y offset, then the base and accent codes; 65
  // and 194 are A and acute in StandardEncoding, so Agrave uses acute too. The accent moves by the
  // composite's side bearing minus the given one plus x: 25 - 40 + 120 = 105 for Aacute and 25 +
  // 15 + 30 = 70 for Agrave.
  static const char *kProgram = R"(%!FontType1-1.0: QSSeac 1.00
10 dict begin
/FontName /QSSeac def
/PaintType 0 def
/FontBBox {0 -200 1000 900} readonly def
/FontType 1 def
/FontMatrix [0.001 0.0 0.0 0.001 0.0 0.0] readonly def
/Encoding StandardEncoding def
currentdict end
currentfile eexec
dup /Private 8 dict dup begin
/RD {string currentfile exch readstring pop} executeonly def
/ND {noaccess def} executeonly def
/NP {noaccess put} executeonly def
/BlueValues [-15 0 700 715] def
/password 5839 def
/MinFeature {16 16} def
/Subrs 1 array
dup 0 {
	return
	}NP
ND
2 index /CharStrings 5 dict dup begin
/.notdef {
	0 500 hsbw
	endchar
	}ND
/A {
	10 600 hsbw
	0 0 rmoveto
	300 0 rlineto
	-150 600 rlineto
	closepath
	endchar
	}ND
/acute {
	40 300 hsbw
	0 0 rmoveto
	100 100 rlineto
	-20 0 rlineto
	closepath
	endchar
	}ND
/Aacute {
	25 600 hsbw
	40 120 650 65 194 seac
	}ND
/Agrave {
	25 610 hsbw
	-15 30 -40 65 194 seac
	}ND
end
end
readonly put
noaccess put
dup /FontName get exch definefont pop
mark currentfile closefile
cleartomark
)";
  std::string bytes = Assemble(kProgram);
  ASSERT_FALSE(bytes.empty());
  // The five glyphs are .notdef, A, acute and the two composites; fewer means that the loop
  // stopped early.
  EXPECT_EQ(CheckType1Font(bytes), 5);
  // Reals written with a leading point, as txfonts and newtx write them.
  std::string dotted = kProgram;
  // The first pair rewrites the font matrix and the second inserts a BlueScale entry ahead of
  // /password.
  for (auto [from, to] : {std::pair<std::string, std::string>{"0.001 0.0 0.0 0.001", ".001 0 0 .001"},
                          {"/password", "/BlueScale .039625 def\n/password"}}) {
    size_t at = dotted.find(from);
    // A text that isn't found would leave the program unchanged, and the test would pass without
    // trying the new spelling.
    ASSERT_NE(at, std::string::npos);
    dotted.replace(at, from.size(), to);
  }
  bytes = Assemble(dotted);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(CheckType1Font(bytes), 5);
  LoadedFont font(bytes);
  ASSERT_EQ(font.result, 0);
  // 0.001 * 2^30 is 1073741.824, which rounds to 1073742.
  EXPECT_EQ(font.font->privateData->h.fontMatrix[0], 1073742);  // 0.001 in 2.30
  // In 16.16, 0.039625 * 65536 is 2596.86, which rounds to 2597.
  EXPECT_EQ(font.font->privateData->m[0].blueScale, 2597);      // 0.039625
}

// --- Type 2 -------------------------------------------------------------

uint32_t BE(const unsigned char *p, int n) {
  // Reads n bytes, high byte first: 0x12 0x34 gives 0x1234. The result holds at most four bytes.
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// A CFF INDEX with its offsets repacked into 4-byte entries.
struct Index {
  // CFF offsets count from 1, so with the base one byte before the data, base + offset is the
  // item's address.
  const unsigned char *base = nullptr;  // data start - 1
  // Holds count + 1 entries; the extra one marks the end of the last item, so a length is the
  // difference of two neighbours.
  std::vector<unsigned char> offsets;
  int32_t count = 0, size = 0;
  // First byte after the INDEX, where the next one starts when several follow each other.
  const unsigned char *end = nullptr;
  // i must be below count. The result points into the font bytes, which have to outlive it.
  const unsigned char *Item(int i, int32_t *len) const {
    uint32_t a = BE(&offsets[4 * i], 4), b = BE(&offsets[4 * (i + 1)], 4);
    *len = (int32_t)(b - a);
    return base + a;
  }
};

Index ReadIndex(const unsigned char *p) {
  Index ix;
  ix.count = (int32_t)BE(p, 2);
  // An empty INDEX is just its two count bytes, with no offset size or offsets to read.
  if (ix.count == 0) {
    ix.end = p + 2;
    return ix;
  }
  int offSize = p[2];
  const unsigned char *offs = p + 3;
  for (int i = 0; i <= ix.count; ++i) {
    uint32_t v = BE(offs + i * offSize, offSize);
    // Widens each offset to four bytes, so that the builder can be given one offset size for any
    // font: a one-byte 5 becomes 0 0 0 5.
    for (int k = 3; k >= 0; --k) ix.offsets.push_back((unsigned char)(v >> (8 * k)));
  }
  // With count 2 and one-byte offsets the array takes p + 3 to p + 5, so base is p + 5 and the
  // first item, at offset 1, starts at p + 6.
  ix.base = offs + (ix.count + 1) * offSize - 1;
  ix.size = (int32_t)BE(&ix.offsets[4 * ix.count], 4);
  ix.end = ix.base + ix.size;
  return ix;
}

// DICT operands by operator (12 x as 1200 + x).
std::map<int, std::vector<double>> ReadDict(const unsigned char *p, const unsigned char *end) {
  std::map<int, std::vector<double>> out;
  // Operands come before their operator in a DICT, so they gather here until one claims them.
  std::vector<double> ops;
  while (p < end) {
    int b = *p++;
    if (b <= 21) {
      // Byte 12 is an escape: the byte after it completes the operator.
      int op = b == 12 ? 1200 + *p++ : b;
      out[op] = ops;
      ops.clear();
    } else if (b == 28) {
      // The cast to a signed type restores the sign: 0xFFFF becomes -1, not 65535.
      ops.push_back((int16_t)BE(p, 2));
      p += 2;
    } else if (b == 29) {
      ops.push_back((int32_t)BE(p, 4));
      p += 4;
    } else if (b == 30) {
      // A real is packed as two characters to a byte, high half first, until a half of 15. The
      // bytes 0xA0 0x01 0xFF give ".001".
      std::string s;
      for (bool done = false; !done;) {
        int v = *p++;
        for (int n : {v >> 4, v & 15}) {
          if (n <= 9)
            s += (char)('0' + n);
          else if (n == 10)
            s += '.';
          else if (n == 11)
            s += 'E';
          else if (n == 12)
            s += "E-";
          else if (n == 14)
            s += '-';
          else if (n == 15)
            done = true;
        }
      }
      ops.push_back(std::atof(s.c_str()));
    } else if (b >= 32 && b <= 246) {
      // One-byte integers from -107 (byte 32) to 107 (byte 246).
      ops.push_back(b - 139);
    } else if (b >= 247 && b <= 250) {
      // Two-byte integers carry on from there: 247 0 is 108 and 250 255 is 3 * 256 + 255 + 108 =
      // 1131.
      ops.push_back((b - 247) * 256 + *p++ + 108);
    } else if (b >= 251 && b <= 254) {
      // The negative counterpart, from -108 (251 0) to -1131 (254 255).
      ops.push_back(-(b - 251) * 256 - *p++ - 108);
    }
  }
  return out;
}

// Type 2 charstrings call subroutines by number minus a bias that depends on the count, which
// keeps the operands short: with fewer than 1240, subroutine 0 is called as -107. The same rule
// serves local and global subroutines.
QSInt16 Bias(int32_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : (QSInt16)32768; }

// Code to glyph of the components of accented characters.
struct Type2Client {
  // Both pointers are borrowed, so the INDEX and the map must outlive the builder that calls
  // Type2Fetch.
  const Index *chars;
  const std::map<int, int> *components;
};

const unsigned char *Type2Fetch(QSInt32 kind, FSCharstringSource *src, QSInt32 *len, void *cd) {
  auto *c = static_cast<Type2Client *>(cd);
  auto it = c->components->find(src->requestedIndex);
  // Answers only for a component whose code is in the map and gives null for any other request.
  // Ordinary glyphs and subroutines don't need it, since the source already carries their INDEX
  // data.
  if (kind != FSKindComponent || it == c->components->end()) return nullptr;
  return c->chars->Item(it->second, len);
}

// Compares every glyph of the CFF data of an OpenType font; the number of
// glyphs checked. components: standard codes to glyph indices.
long CheckType2Font(const std::string &bytes, const std::map<int, int> &components) {
  long checked = 0;
  const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
  const unsigned char *cff = nullptr;
  size_t cffLength = 0;
  // Walks the OpenType table directory: the table count is at byte 4 and 16-byte records start at
  // byte 12, each with its tag first, the offset at 8 and the length at 12.
  for (uint32_t i = 0, n = BE(data + 4, 2); i < n; ++i) {
    const unsigned char *rec = data + 12 + 16 * i;
    if (std::memcmp(rec, "CFF ", 4) == 0) cff = data + BE(rec + 8, 4), cffLength = BE(rec + 12, 4);
  }
  EXPECT_NE(cff, nullptr);
  if (!cff) return 0;
  // The third header byte is the header's size. The name, top DICT, string and global subroutine
  // INDEXes then follow one another, and each can be found only through the end of the one before.
  Index names = ReadIndex(cff + cff[2]);
  Index tops = ReadIndex(names.end);
  Index strings = ReadIndex(tops.end);
  Index gsubrs = ReadIndex(strings.end);
  int32_t topLen;
  const unsigned char *top = tops.Item(0, &topLen);
  auto topDict = ReadDict(top, top + topLen);
  // Operator 17 gives the charstrings and 18 the size and offset of the Private DICT, both counted
  // from the start of the CFF data.
  Index chars = ReadIndex(cff + (int)topDict[17][0]);
  int privSize = (int)topDict[18][0], privOff = (int)topDict[18][1];
  auto priv = ReadDict(cff + privOff, cff + privOff + privSize);
  Index subrs;
  // Operator 19 counts from the start of the Private DICT, unlike the offsets above. It is left
  // out when a font has no local subroutines, and subrs then stays empty.
  if (priv.count(19)) subrs = ReadIndex(cff + privOff + (int)priv[19][0]);

  // The private data varies in size with the number of masters, so the bytes for one master are
  // allocated here and hints points into them.
  std::vector<unsigned char> holder(FSType1PrivateSize(1));
  auto *hints = reinterpret_cast<FSType1Private *>(holder.data());
  FSType1PrivateInit(hints);
  hints->h.charstringType = 2;
  hints->h.fontMatrix[0] = hints->h.fontMatrix[3] = 1073742;  // 0.001
  // The field has 16 bits, so the count is capped at 32767. The full count goes into
  // src.localCount, and the bias is worked out from the full count as well.
  hints->h.subrCount = (QSInt16)std::min<int32_t>(subrs.count, 0x7FFF);
  hints->h.gsubrCount = gsubrs.count;
  hints->h.subroutineNumberBias = Bias(subrs.count);
  hints->h.gSubNumberBias = Bias(gsubrs.count);
  // A charstring that gives no width takes the default one, and one that does gives its difference
  // from the nominal width. Both are 0 when the DICT leaves them out.
  hints->m[0].defaultWidthX = (QSFixed)std::lround((priv.count(20) ? priv[20][0] : 0) * 65536);
  hints->m[0].nominalWidthX = (QSFixed)std::lround((priv.count(21) ? priv[21][0] : 0) * 65536);

  // FreeType reads the bare CFF data, so that widths come from the
  // charstrings and not from the OpenType metrics.
  FreeTypeFace face(std::string(reinterpret_cast<const char *>(cff), cffLength));
  EXPECT_TRUE(face.ok());
  EXPECT_EQ(face.glyphs(), chars.count);
  // Glyphs are paired by index here, not by name, so the comparison has meaning only if both sides
  // count the same number.
  if (!face.ok() || face.glyphs() != chars.count) return 0;
  Type2Client client{&chars, &components};
  Builder b(hints, Type2Fetch, &client);
  EXPECT_EQ(b.result, 0);
  if (b.result != 0) return 0;
  FSCharstringSource src{};
  // The offsets are the repacked ones, hence a size of 4 whatever the font uses. They point into
  // the Index vectors, which live until the loop is done.
  src.charBase = chars.base, src.charOffsets = chars.offsets.data(), src.charOffsetSize = 4;
  src.charCount = chars.count, src.charSize = chars.size;
  // Without subroutines these fields keep the zeros and null pointers from src{}.
  if (subrs.count) {
    src.localBase = subrs.base, src.localOffsets = subrs.offsets.data(), src.localOffsetSize = 4;
    src.localCount = subrs.count, src.localSize = subrs.size;
  }
  if (gsubrs.count) {
    src.globalBase = gsubrs.base, src.globalOffsets = gsubrs.offsets.data(), src.globalOffsetSize = 4;
    src.globalCount = gsubrs.count, src.globalSize = gsubrs.size;
  }
  for (int32_t g = 0; g < chars.count; ++g) {
    SCOPED_TRACE("glyph " + std::to_string(g));
    // Selects the charstring through the INDEX; src.direct stays null, where the Type 1 check
    // hands over the bytes themselves.
    src.requestedIndex = g;
    if (!SameGlyph(&b, &face, (unsigned)g, &src)) break;
    ++checked;
  }
  return checked;
}

TEST(GlyphOracle, EveryURWType2GlyphMatchesFreeType) {
  std::vector<std::string> paths;
  for (const std::string &t1 : URWFontPaths()) {
    std::string otf = "/usr/share/fonts/opentype/urw-base35/" + fs::path(t1).stem().string() + ".otf";
    // A Type 1 font with no OpenType file of the same name is passed over, and the test is held
    // back only if none is found.
    if (HaveFile(otf)) paths.push_back(otf);
  }
  QS_REQUIRE(!paths.empty(), "fonts-urw-base35 (.otf)");
  long glyphsChecked = 0;
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    // No component codes are given, so an accented endchar in these fonts would get null from
    // Type2Fetch.
    glyphsChecked += CheckType2Font(ReadFileBytes(path), {});
  }
  EXPECT_GT(glyphsChecked, 35 * 200);
}

// An accented character of a compact font (endchar with four operands),
// in a font that python3-fonttools builds.
TEST(GlyphOracle, Type2AccentedCharacterMatchesFreeType) {
  bool haveFontTools = false;
  // Asks the same interpreter that runs the script below, so the check can't pass on another
  // Python's modules.
  RunTool("/usr/bin/python3 -c 'import fontTools' 2>/dev/null", &haveFontTools);
  QS_REQUIRE(haveFontTools, "python3-fonttools");
  fs::path dir = fs::temp_directory_path() / ("qs_seac2_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  bool ok = false;
  RunTool("/usr/bin/python3 '" QS_SOURCE_DIR "/fontserver/tests/oracle/make_seac_cff.py' '" +
              (dir / "seac.otf").string() + "'",
          &ok);
  std::string bytes = ReadFileBytes((dir / "seac.otf").string());
  fs::remove_all(dir);
  // Checked after the clean-up, because a failed ASSERT returns at once and would leave the
  // directory behind.
  ASSERT_TRUE(ok);
  // Maps the standard codes of A and acute to glyphs 1 and 2, which Type2Fetch returns as the
  // parts of the accented character. Five matching glyphs are expected.
  EXPECT_EQ(CheckType2Font(bytes, {{65, 1}, {194, 2}}), 5);
}

}  // namespace
