// Writes FreeType's unhinted outlines of characters of a TrueType file at
// 128 pixels to the em, y upward, as the reference the GDI server's
// outlines are compared with:  ft_outlines FONT CODE... > reference.txt
// with Unicode code points (decimal or 0x hex). Each character: "G code",
// then M x y, L x y, C x1 y1 x2 y2 x3 y3, Z.
// Quadratic pieces are written as the equal cubics.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>
#include <cstdlib>

namespace {

struct Pen {
  double x = 0, y = 0;
  bool open = false;
};

double P(FT_Pos v) { return v / 64.0; }

int Move(const FT_Vector *to, void *u) {
  Pen *p = static_cast<Pen *>(u);
  if (p->open) std::printf("Z\n");
  p->open = true;
  p->x = P(to->x);
  p->y = P(to->y);
  std::printf("M %.4f %.4f\n", p->x, p->y);
  return 0;
}
int Line(const FT_Vector *to, void *u) {
  Pen *p = static_cast<Pen *>(u);
  p->x = P(to->x);
  p->y = P(to->y);
  std::printf("L %.4f %.4f\n", p->x, p->y);
  return 0;
}
int Conic(const FT_Vector *c, const FT_Vector *to, void *u) {
  Pen *p = static_cast<Pen *>(u);
  const double cx = P(c->x), cy = P(c->y), x = P(to->x), y = P(to->y);
  std::printf("C %.4f %.4f %.4f %.4f %.4f %.4f\n", (2 * cx + p->x) / 3, (2 * cy + p->y) / 3, (2 * cx + x) / 3,
              (2 * cy + y) / 3, x, y);
  p->x = x;
  p->y = y;
  return 0;
}
int Cubic(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *u) {
  Pen *p = static_cast<Pen *>(u);
  p->x = P(to->x);
  p->y = P(to->y);
  std::printf("C %.4f %.4f %.4f %.4f %.4f %.4f\n", P(c1->x), P(c1->y), P(c2->x), P(c2->y), p->x, p->y);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face) || FT_Set_Pixel_Sizes(face, 0, 128)) return 1;
  const FT_Outline_Funcs funcs = {Move, Line, Conic, Cubic, 0, 0};
  for (int i = 2; i < argc; ++i) {
    const unsigned long code = std::strtoul(argv[i], nullptr, 0);
    const FT_UInt glyph = FT_Get_Char_Index(face, code);
    if (!glyph || FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return 1;
    std::printf("G %lu\n", code);
    Pen pen;
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &pen)) return 1;
    if (pen.open) std::printf("Z\n");
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return 0;
}
