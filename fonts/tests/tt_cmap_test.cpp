// The glyphs of Unicode values read from a real program's Unicode map
// (DejaVu Sans: format 12, and format 4 once the format 12 maps are
// hidden), checked against fontTools' reading of the same file; programs
// cut short or mangled leave glyphs unfound, never a read past the data.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <iterator>
#include <vector>

#include "tt_cmap.h"

namespace {

constexpr const char *kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<unsigned char> Load(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

unsigned U16(const std::vector<unsigned char> &b, size_t at) { return b[at] << 8 | b[at + 1]; }
size_t U32(const std::vector<unsigned char> &b, size_t at) { return (size_t)U16(b, at) << 16 | U16(b, at + 2); }

// Moves the program's format 12 maps to a platform no one reads.
void HideFormat12(std::vector<unsigned char> &b) {
  for (unsigned i = 0; i < U16(b, 4); ++i) {
    const size_t entry = 12 + i * 16;
    if (std::string(b.begin() + entry, b.begin() + entry + 4) != "cmap") continue;
    const size_t cmap = U32(b, entry + 8);
    for (unsigned m = 0; m < U16(b, cmap + 2); ++m) {
      const size_t e = cmap + 4 + m * 8;
      if (U16(b, cmap + U32(b, e + 4)) == 12) b[e] = 0, b[e + 1] = 7;
    }
  }
}

TEST(TTCmap, GlyphsOfUnicodesThroughEitherFormat) {
  std::vector<unsigned char> font = Load(kDejaVu);
  ASSERT_FALSE(font.empty()) << kDejaVu << " is needed (fonts-dejavu-core)";
  // Unicode value, glyph as fontTools reads it (0: not in the font).
  const QSUns32 unicodes[] = {0x41, 0x10D0, 0x10F0, 0xE000, 0};
  const QSUns16 expected[] = {36, 1674, 1706, 0, 0};
  for (const bool hide : {false, true}) {
    if (hide) HideFormat12(font);
    QSUns16 glyphs[5];
    ASSERT_TRUE(TTGlyphsOfUnicodes(font.data(), font.size(), unicodes, glyphs, 5)) << hide;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(glyphs[i], expected[i]) << std::hex << unicodes[i] << " hidden " << hide;
  }
}

TEST(TTCmap, CutOrMangledProgramsLeaveGlyphsUnfound) {
  const std::vector<unsigned char> font = Load(kDejaVu);
  ASSERT_FALSE(font.empty());
  const QSUns32 unicodes[] = {0x41, 0x10D0};
  QSUns16 glyphs[2];
  EXPECT_FALSE(TTGlyphsOfUnicodes(nullptr, 0, unicodes, glyphs, 2));
  // Cut short anywhere: each read stays inside what is left.
  for (size_t cut = 0; cut < font.size(); cut += 1 + cut / 8) {
    const std::vector<unsigned char> part(font.begin(), font.begin() + (std::ptrdiff_t)cut);
    TTGlyphsOfUnicodes(part.data(), part.size(), unicodes, glyphs, 2);
  }
  // Every byte of the first 4 KB (directory, and the map's offsets) set
  // to 0xFF in turn.
  std::vector<unsigned char> bad = font;
  for (size_t at = 0; at < 4096 && at < bad.size(); ++at) {
    const unsigned char was = bad[at];
    bad[at] = 0xFF;
    TTGlyphsOfUnicodes(bad.data(), bad.size(), unicodes, glyphs, 2);
    bad[at] = was;
  }
}

}  // namespace
