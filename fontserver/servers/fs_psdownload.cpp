// What the Type 1 server writes for a PostScript printer besides the font file.
#include "fs_psdownload_priv.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cache/fs_mmblend_priv.h"
#include "fs_ttwriter_priv.h"

// Writes PostScript text that defines fonts on a printer: a copy with another encoding, an
// instance blended from a multiple-master font, or a Type 3 substitute drawn from a master glyph
// by glyph. All text passes through Put, which remembers the first failure and refuses everything
// after it, so the writers can keep going and look at the flag at the end. They return 0, or 2
// when writing failed; the substitute writer also returns 3, before writing anything, for a face
// or master it cannot use. Its output depends on order: values first, then the shared prolog that
// reads them, then the glyph lines and the closing.
bool FSPSOut::Put(const char *text, size_t length) {
  if (failed) return false;
  if (length == 0) return true;
  if (length > 0x7FFFFFFF || !write || !write(text, (QSInt32)length, arg)) failed = true;
  return !failed;
}

// Accepts names that can stand after a slash as one PostScript token: 1 to 63 printable ASCII
// characters without blanks or delimiters, since a delimiter would end the name early.
bool FSPSPlainName(const char *name) {
  if (!name || !name[0]) return false;
  size_t n = 0;
  for (const char *p = name; *p; ++p, ++n) {
    const unsigned char c = (unsigned char)*p;
    if (n >= 63 || c <= 32 || c >= 127 || std::strchr("()<>[]{}/%", c)) return false;
  }
  return true;
}

namespace {

std::string Fixed(QSFixed v) {
  char b[24];
  FSFixedToDecimalText(b, v);
  return b;
}

// The integer part of a 16.16 value.
long long Whole(QSFixed v) { return (long long)(v / 65536); }

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The result holds at most 511 characters; longer text is cut, so long pieces are joined as
// strings instead.
std::string Format(const char *format, ...) {
  char b[512];
  va_list a;
  va_start(a, format);
  const int n = std::vsnprintf(b, sizeof b, format, a);
  va_end(a);
  return n < 0 ? std::string() : std::string(b, (size_t)n < sizeof b ? (size_t)n : sizeof b - 1);
}

}  // namespace

// Copies all entries of the source font except FID, which definefont supplies anew, then replaces
// the name and encoding. Both font names are written as given and must already be plain.
QSInt32 FSPSWriteReencoded(FSPSOut *out, const char *source, const char *newName, const char *const *names) {
  out->Put("/" + std::string(source) + " findfont dup length dict begin\n{1 index /FID ne {def} {pop pop} ifelse} " +
           "forall\n/FontName /" + newName + " def\n/Encoding [\n");
  size_t line = 0;
  for (int code = 0; code < 256; ++code) {
    // A code without a usable name still gets an entry, because the position in the array is the
    // code; leaving one out would shift all codes after it.
    const char *n = names && FSPSPlainName(names[code]) ? names[code] : ".notdef";
    const std::string item = "/" + std::string(n) + " ";
    out->Put(item);
    line += item.size();
    // Breaks the line once it passes 64 characters; an item is at most 65 long, so no line exceeds
    // 129.
    if (line > 64) {
      out->Put("\n", 1);
      line = 0;
    }
  }
  out->Put("] def\ncurrentdict dup /FontName get exch definefont pop\nend\n");
  return out->failed ? 2 : 0;
}

QSInt32 FSPSWriteBlended(FSPSOut *out, const char *instance, const char *master, const QSFixed *weights,
                         QSInt32 count) {
  std::string text = std::string("%%BeginFont: ") + instance + "\n%!FontType1-1.0: " + instance + " 001.000\n";
  // An interpreter without makeblendedfont gets one that sets the weights
  // on a copy of the master.
  text +=
      "/makeblendedfont where{pop}{userdict/makeblendedfont{exch dup length dict begin{1 index/FID ne{def}{pop pop}"
      "ifelse}forall/WeightVector exch def currentdict end}bind put}ifelse\n";
  // The weights go out in master order as one array, the form both the interpreter's
  // makeblendedfont and the replacement above take.
  text += "/" + std::string(instance) + " /" + master + " findfont [";
  for (QSInt32 i = 0; i < count; ++i) text += (i ? " " : "") + Fixed(weights[i]);
  // The blended copy still carries the master's FontName, so it is renamed before definefont.
  text += "] makeblendedfont\ndup /FontName /" + std::string(instance) + " put\ndefinefont pop\n%%EndFont\n";
  out->Put(text);
  return out->failed ? 2 : 0;
}

namespace {

// The procedures every substitute font shares, its Type 3 dictionary
// built on a private copy of the master, and its glyph procedure: per
// glyph an instance of the copy is made at the glyph's weights (by
// makeblendedfont, else as a copy with its own WeightVector: setting the
// weights of a defined font in place does not reach its outlines in every
// interpreter), and the master's glyph (the capital of a borrowed one) is
// drawn as a path, shifted, compressed or scaled as its line says.
const char kSubstitutionProlog[] =
    "/$$SubUD$$ where{pop}{userdict/$$SubUD$$ 30 dict put}ifelse\n"
    "$$SubUD$$ begin\n"
    "/dct1{InfoDict exch 7 -2 roll gwtvec 6 -3 roll $dn null eq{4 index}{$dn}ifelse $sc 6 array astore put"
    "/$dn null def/$sc 1 def}bind def\n"
    "/gwtvec{mark 3 1 roll ConvertDesignVector counttomark array astore exch pop"
    " dup length 1 eq{dup 0 get type/arraytype eq{0 get}if}if}bind def\n"
    "/X{0 1 3 -1 roll dct1}bind def\n"
    "/Y{1 exch dct1}bind def\n"
    "/Z{0 3 1 roll dct1}bind def\n"
    "/L{}def\n"
    "/S{/$dn exch def/$sc XScale def}bind def\n"
    "/R{/$dn exch def}bind def\n"
    "/RX{R X}bind def/RY{R Y}bind def/RZ{R Z}bind def\n"
    "/pinstr{/internaldict where{pop 1183615869 internaldict}{0 dict}ifelse}bind def\n"
    "/pwinstr{pinstr/setweightvector known}bind def\n"
    "/bp{/makeblendedfont where{pop makeblendedfont}{exch dup length dict begin{1 index/FID ne{def}{pop pop}ifelse}"
    "forall/WeightVector exch def currentdict end/$$SubBlend$$ exch definefont}ifelse}bind def\n"
    "/bd{BaseFont exch bp}bind def\n"
    "/GetGlyphString{BaseFont/Encoding get 0 3 -1 roll put<00>}bind def\n"
    "/gwfrstr{InfoDict 1 index known not{pop/space}if InfoDict 1 index known not{pop/.notdef}if}bind def\n"
    "/SubBuildChar{exch begin $$SubUD$$ begin gwfrstr InfoDict 1 index known not{pop 0 0 setcharwidth}{"
    "InfoDict exch get aload pop 8 dict begin/sc exch def/dn exch def/fc exch def/sh exch def/wd exch def"
    "/wv exch def wd 1000 div 0 FontBBox aload pop setcachedevice sh 2000 div 0 translate fc 1 scale sc sc scale "
    "wv bd setfont 0 0 moveto dn GetGlyphString false charpath fill end}ifelse end end}bind def\n"
    "/PatchSubBuildChar/SubBuildChar load def\n"
    "end\n"
    "$$$SUBSTITUTEBASE findfont dup length 32 add dict begin\n"
    "{1 index dup/FID eq 1 index/UniqueID eq or exch/XUID eq or{pop pop}{def}ifelse}forall\n"
    "/MasterAngle currentdict/FontInfo known{FontInfo/ItalicAngle 2 copy known{get}{pop pop 0}ifelse}{0}ifelse def\n"
    "/FontType 3 def\n"
    "/SubstitutionVersion 3 def\n"
    "/FontName $$$FONTNAME def\n"
    "/FontBBox $$$FONTBBOX def\n"
    "/CharBBox FontBBox def\n"
    "/FontInfo 8 dict dup begin\n"
    "/FullName $$$FULLNAME def/FamilyName $$$FAMILYNAME def/ItalicAngle $$$ITALICANGLE def\n"
    "/UnderlinePosition 0 $$$UNDERLINEPOSITION FontMatrix transform exch pop def\n"
    "/UnderlineThickness 0 $$$UNDERLINETHICKNESS FontMatrix dtransform exch pop abs def\n"
    "end def\n"
    "/StrokeWidth 0 def\n"
    "/UpperMaster 0 def/LowerMaster 1 def\n"
    "/BlendsArray[$$$HDESIGNVECTOR $$$xDESIGNVECTOR]def\n"
    "/XScale BlendsArray 1 get 1 get def\n"
    "/InfoDict $$$INFODICTSIZE dict def/ExpandDict $$$EXPANDDICTSIZE dict def"
    "/CompressDict $$$COMPRESSDICTSIZE dict def\n"
    "/DoesSmallCaps $$$DOESSMALLCAPS def\n"
    "/BaseFont $$$SUBSTITUTEBASE findfont dup length 2 add dict begin\n"
    "{1 index dup/FID eq 1 index/UniqueID eq or exch/XUID eq or{pop pop}{def}ifelse}forall\n"
    "/Encoding[256{/.notdef}repeat]def\n"
    "/WeightVector WeightVector dup length array copy def\n"
    "currentdict end/$$SubBase$$ exch definefont def\n"
    "/FontMatrix[1 0 MasterAngle $$$ITALICANGLE sub dup sin exch cos div 1 0 0]def\n"
    "/BuildGlyph $$SubUD$$/SubBuildChar get def\n"
    "/BuildChar{1 index/Encoding get exch get 1 index/BuildGlyph get exec}bind def\n"
    "$$SubUD$$ begin 10 dict begin/$dn null def/$sc 1 def\n";

// The glyph a substitute draws for a glyph, whose fit it uses, and at
// what scale, as the show engine draws it.
struct Drawn {
  // The first is the master glyph whose outline is used, the second the index of the design vector
  // and expand/compress word that go with it.
  QSInt32 glyph, data;
  QSFixed scale;
};
// Mode 1 draws the mapped glyph but keeps the fit of the original, mode 2 takes both from the
// mapped glyph, and other modes change nothing. Where a maps to A, mode 1 gives outline A with the
// data of a, and mode 2 gives A for both.
Drawn DrawnFor(const FSFontFace *face, const QSInt16 *caseMap, QSInt32 glyph) {
  Drawn d{glyph, glyph, 0x10000};
  if (!caseMap || (face->capitalsMode != 1 && face->capitalsMode != 2)) return d;
  d.glyph = caseMap[glyph];
  if (face->capitalsMode == 2) d.data = d.glyph;
  // Mode 1 scales a glyph that the map changes. Mode 2 tests the mapped glyph instead, so where A
  // maps to itself the scale stays 0x10000.
  const QSInt32 from = face->capitalsMode == 1 ? glyph : d.glyph;
  if (caseMap[from] != from && face->xHeightScale > 0) d.scale = face->xHeightScale;
  return d;
}

// A glyph's two design coordinates as text; false when they cannot be had.
bool DesignOf(FSFontFace *face, FSFontData *master, const QSInt16 *caseMap, QSInt32 glyph, QSFixed *out) {
  const Drawn d = DrawnFor(face, caseMap, glyph);
  // The fit may run here on first use and leaves the master's current weights changed, which is
  // why the master is not const.
  return FSFaceGlyphDesign(face, master, d.data, out, d.glyph, d.scale) == 0;
}

long long Clamp(long long v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFF ? -0x7FFFFFFF : v; }

}  // namespace

QSInt32 FSPSWriteSubstitute(FSPSOut *out, const char *name, const char *masterName, FSFontFace *face,
                            FSFontData *master) {
  // Exactly two axes are required, because the glyph lines and the prolog's procedures work with
  // pairs of coordinates.
  if (!face || !master || face->kind != FSFaceSubstitute || master->axes != 2 || master->masters < 2 || !face->widths ||
      !face->designVectors || !face->expandCompress || face->glyphDataAxes != 2)
    return 3;
  const QSInt32 glyphs = master->glyphCount;
  // The glyph loop indexes the face's arrays by glyph and by mapped glyph, so they must cover the
  // whole master.
  if (glyphs <= 0 || face->glyphDataSize < glyphs || face->widthSize < glyphs) return 3;
  const QSInt16 *caseMap = FSFontCaseMap(master);
  if (!caseMap) return 3;
  // The box of the substituted font, within generous limits.
  const QSFixed *b = face->substitutedBBox;  // left, top, right, bottom
  const long long left0 = Whole(b[0]), right0 = Whole(b[2]);
  // The two vertical edges may come in either order; the larger is taken as the top.
  const long long top0 = Whole(b[1] > b[3] ? b[1] : b[3]), bottom0 = Whole(b[1] > b[3] ? b[3] : b[1]);
  // A box with left -50, top 900, right 1000 and bottom -200 becomes -350, 1075, 1100 and -265.
  // The prolog gives this box to setcachedevice for the glyphs it draws, so it has to be roomy
  // enough for their outlines.
  const long long left = left0 < -350 ? left0 : -350, bottom = bottom0 < -265 ? bottom0 : -265;
  const long long right = Clamp(right0 + right0 / 10), top = top0 >= 1076 ? top0 : 1075;
  QSFixed thickness = 0, position = 0;
  FSFontDataUnderline(master, &thickness, &position);
  // 0x8000 is 0.5, the middle of each axis, used when the glyph is absent or has no design. Both
  // values are set again after a failed call, which may have changed one.
  QSFixed h[2] = {0x8000, 0x8000}, x[2] = {0x8000, 0x8000};
  const QSInt32 hGlyph = FSGlyphNameFind(&master->names, "H", -1);
  // In mode 1 lowercase letters are drawn as capitals, so the capital X stands for them.
  const QSInt32 xGlyph = FSGlyphNameFind(&master->names, face->capitalsMode == 1 ? "X" : "x", -1);
  if (hGlyph >= 0 && hGlyph < glyphs && !DesignOf(face, master, caseMap, hGlyph, h)) h[0] = h[1] = 0x8000;
  if (xGlyph >= 0 && xGlyph < glyphs && !DesignOf(face, master, caseMap, xGlyph, x)) x[0] = x[1] = 0x8000;
  const QSFixed xScale = face->xHeightScale > 0 ? face->xHeightScale : 0x10000;
  const bool caps = face->capitalsMode == 1 || face->capitalsMode == 2;

  // These names go into userdict because the prolog looks them up while it runs, so they must be
  // written before it.
  std::string text = Format(
      "%%%%BeginFont: %s\nuserdict begin\n/$$$SUBSTITUTEBASE /%s def\n/$$$FONTNAME /%s def\n"
      "/$$$UNIQUEID %ld def\n",
      name, masterName, name, 0L);
  // Written as a procedure so that FontMatrix is looked up when the prolog runs it, inside its
  // copy of the master and before it defines the slanted matrix.
  text += Format(
      "/$$$FONTBBOX { [ %lld %lld FontMatrix transform %lld %lld FontMatrix transform ] } def\n"
      "/$$$ITALICANGLE %ld def\n\n",
      left, bottom, right, top, (long)face->italicAngle);
  text += Format(
      "/$$$FULLNAME (%s Substitution) def\n/$$$FAMILYNAME (%s) def\n\n/$$$UNDERLINEPOSITION %lld def\n"
      "/$$$UNDERLINETHICKNESS %lld def\n\n",
      name, name, Whole(position), Whole(thickness));
  // The second number of the lowercase entry becomes XScale in the prolog, the size at which mode
  // 1 draws borrowed capitals.
  text += Format(
      "/$$$HDESIGNVECTOR { [ [ %s %s ConvertDesignVector ] 1.0 ] } def\n"
      "/$$$xDESIGNVECTOR { [ [ %s %s ConvertDesignVector ] %s ] } def\n\n",
      Fixed(h[0]).c_str(), Fixed(h[1]).c_str(), Fixed(x[0]).c_str(), Fixed(x[1]).c_str(), Fixed(xScale).c_str());
  text += Format(
      "/$$$INFODICTSIZE 256 def\n/$$$EXPANDDICTSIZE 256 def\n/$$$COMPRESSDICTSIZE 256 def\n\n"
      "/$$$DOESSMALLCAPS %s def\nend\n",
      caps ? "true" : "false");
  const std::string n(name);
  // Finds out whether the printer already has the font, by resourcestatus where that exists, else
  // through the font directories and font files. Failing those, the part of the name before an
  // underscore is tried: for Abc_1, whether findfont yields a font really named Abc. If one is
  // found, a save object and true stay on the stack, otherwise just false; the closing line uses
  // them.
  text += "{{(" + n + ")(_)search{exch pop exch pop cvn dup findfont/FontName get eq}{pop false}ifelse}\n" +
          "systemdict/resourcestatus known{/" + n + "/Font resourcestatus{pop pop pop true}{exec}ifelse exit}if\n" +
          "FontDirectory/" + n + " known{pop true exit}if\n" +
          "systemdict/SharedFontDirectory known{SharedFontDirectory/" + n + " known{pop true exit}if}if\n" +
          "systemdict/deletefile known{{(%font%" + n + ")(fonts/" + n +
          ")}{{status}stopped{pop exit}{{4{pop}repeat pop true exit}if}ifelse}forall}if\n" +
          "exec exit}loop{save true}{false}ifelse\n";
  if (!out->Put(text)) return 2;
  // The size counts the ending zero of the string, which must not be sent.
  if (!out->Put(kSubstitutionProlog, sizeof kSubstitutionProlog - 1)) return 2;

  // One line per glyph; a weight coordinate that repeats goes by a letter.
  const QSInt32 weightAxis =
      master->metrics.weightAxis >= 0 && master->metrics.weightAxis < 2 ? master->metrics.weightAxis : 0;
  QSFixed letters[2] = {-1, -1};  // the values of W and V
  bool haveLetter[2] = {false, false};
  std::string lines;
  for (QSInt32 g = 0; g < glyphs && !out->failed; ++g) {
    // Glyphs left out get no entry in InfoDict; the prolog then tries space and .notdef in their
    // place.
    if (g == master->notdefIndex || face->widths[g] == 0) continue;
    // True for a glyph the case map changes, whatever the mode. In mode 0 it is still drawn as
    // itself, but it uses the letter V.
    const bool borrowed = caseMap[g] != g;
    const char *glyphName = FSGlyphNameOf(&master->names, g);
    if (!glyphName) glyphName = ".notdef";
    const char *capital = borrowed ? FSGlyphNameOf(&master->names, caseMap[g]) : nullptr;
    if (!FSPSPlainName(glyphName) || (borrowed && !FSPSPlainName(capital))) continue;
    QSFixed d[2];
    if (!DesignOf(face, master, caseMap, g, d)) continue;
    const Drawn drawn = DrawnFor(face, caseMap, g);
    // Mode 2 advances by the width of the mapped glyph, mode 1 by the glyph's own.
    const QSInt32 widthGlyph = face->capitalsMode == 2 ? drawn.glyph : g;
    const long long width = face->widths[widthGlyph];
    // Uses the same index as the design coordinates, so both come from one fit.
    const QSFixed ec = face->expandCompress[drawn.data];
    std::string coords[2] = {Fixed(d[0]), Fixed(d[1])};
    const QSFixed wv = d[weightAxis];
    // Weights 0 and 1.0 are written out directly. Others go through a letter defined ahead of the
    // glyph line: three W glyphs at 0x8000, 0x8000 and 0x4000 need two definitions, the second
    // just before the third glyph. V and W keep separate values, so alternating between mapped and
    // unmapped glyphs does not force new definitions.
    if (wv != 0 && wv != 0x10000) {
      const int k = borrowed ? 1 : 0;
      const char letter = borrowed ? 'V' : 'W';
      if (!haveLetter[k] || letters[k] != wv) {
        lines += Format("/%c %s def\n", letter, coords[weightAxis].c_str());
        letters[k] = wv;
        haveLetter[k] = true;
      }
      coords[weightAxis] = std::string(1, letter);
    }
    std::string adjust;
    // The operator tells the prolog how to fit the glyph: X as it is, Y shifted, Z scaled
    // horizontally.
    char op = 'X';
    // A negative word is an amount of extra width in 1/1000 units, and the prolog shifts by half
    // of it: -40.0 is written as 40 and moves the glyph by 40 / 2000 = 0.02. The smallest value
    // cannot be negated in 32 bits, so the largest takes its place.
    if (ec < 0) {
      op = 'Y';
      adjust = Format(" %lld", Whole(ec == INT32_MIN ? INT32_MAX : -ec));
    } else if (ec > 0) {
      // A positive word is the horizontal factor itself: 0xC000 draws the glyph at 0.75 of its
      // width.
      op = 'Z';
      adjust = " " + Fixed(ec);
    }
    std::string suffix = " ";
    // S names the capital to draw and sets the reduced scale, R names it at full size, and L does
    // nothing. The operator after them stores the entry and resets both settings for the next
    // line.
    if (borrowed && face->capitalsMode == 1) suffix = "/" + std::string(capital) + " S ";
    if (borrowed && face->capitalsMode == 2) suffix = "/" + std::string(capital) + " R ";
    if (borrowed && face->capitalsMode == 0) suffix = " L ";
    lines += coords[0] + " " + coords[1] + " " + std::to_string(width) + adjust + "/" + glyphName + suffix + op + "\n";
    // Sends the lines in batches of a little over 1500 characters, so the text held stays small;
    // the rest follows after the loop.
    if (lines.size() > 1500) {
      out->Put(lines);
      lines.clear();
    }
  }
  out->Put(lines);
  // The two ends close the dictionaries the prolog left open above the font, and the third takes
  // the font itself off for definefont. If the test at the start left true, restore then undoes
  // the whole definition and the printer's own font stays in use.
  out->Put("\nend end\ncurrentdict end\n/" + n + " exch definefont pop{restore}if\n%%EndFont\n");
  return out->failed ? 2 : 0;
}
