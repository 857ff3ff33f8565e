// Fuzz target: the bytes after the first as a content, written as
// PostScript wherever a document puts contents: the page, a form drawn by
// the page that draws itself (nested forms), a form with OPI comments, an
// annotation's appearance, a tiling pattern and a Type 3 glyph, each over
// resources that hold them all. The first byte chooses the writer's
// options. The contents writer reads what the content nests (arrays,
// dictionaries, inline images, forms) as page content reads it; errors are
// expected, crashes, hangs and unbounded memory are not.
#include <cstdint>
#include <cstdio>
#include <string>

#include "page_render_util.h"
#include "ps_fuzz_job.h"
#include "pd_doc.h"
#include "qs_error.h"
#include "qs_test_pdf.h"

namespace {

std::string gPath;

std::string Stream(const std::string &dict, const std::string &data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The file: one page whose resources (object 12) every content shares.
std::string FileOf(const std::string &content) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
  b.Add(10,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 12 0 R /Contents 11 0 R "
        "/Annots [20 0 R] /PlateColor (Cyan) >>");
  b.Add(11, Stream("", content));
  b.Add(12,
        "<< /XObject << /Fm0 13 0 R /Fm1 14 0 R /Im0 15 0 R >> /Pattern << /P0 16 0 R >> "
        "/Font << /T3 17 0 R /F1 19 0 R >> /ExtGState << /G0 21 0 R >> "
        "/ColorSpace << /CS0 22 0 R /CS1 [/Indexed /DeviceRGB 1 <FF000000FF00>] /CS2 [/Pattern /DeviceRGB] >> "
        "/Shading << /Sh0 23 0 R >> /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] >>");
  b.Add(13, Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources 12 0 R", content));
  b.Add(14, Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources 12 0 R /OPI << /1.3 << /F (a.tif) "
                   "/Size [10 10] /CropRect [0 0 10 10] >> >>",
                   content));
  b.Add(15, Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                   std::string("\x00\x40\x80\xff", 4)));
  b.Add(16, Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                   "/Resources 12 0 R",
                   content));
  b.Add(17,
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] "
        "/CharProcs << /a 18 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
        "/Widths [100] /Resources 12 0 R >>");
  b.Add(18, Stream("", "100 0 d0 " + content));
  b.Add(19, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.Add(20, "<< /Type /Annot /Subtype /Square /Rect [10 10 30 30] /AP << /N 13 0 R >> >>");
  b.Add(21,
        "<< /Type /ExtGState /LW 2 /D [[3 1] 0] /HT << /HalftoneType 1 /Frequency 60 /Angle 45 "
        "/SpotFunction /Round >> >>");
  b.Add(22,
        "[/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 0.8 0] "
        "/N 1 >>]");
  b.Add(23,
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 "
        "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
  return b.Build();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gPath = psfuzz::Start("ps_content_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const std::string file = FileOf(std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
  FILE *f = std::fopen(gPath.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  PDDoc doc = nullptr;
  if (pagerender::OpenFile(gPath, false, &doc) == 0 && doc) {
    psfuzz::Write(doc, data[0], 0, false);
    QSTryIgnore([&] { PDDocClose(doc); });
  }
  std::remove(gPath.c_str());
  return 0;
}
