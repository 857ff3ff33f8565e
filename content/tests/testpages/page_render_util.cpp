/*
 * Produces PDF test files and draws their pages into memory rasters. Two files are assembled here
 * object by object and the others come from Python scripts; both makers answer a list of paths. A
 * caller opens a path with OpenFile, asks PageSize for the pixel size and passes that to DrawPage,
 * which sets up a device and port for the one call and takes them down again. PageSize and
 * DrawPage measure the same crop box, so the page fills the frame exactly. Raises inside OpenFile
 * and DrawPage come back as error codes, while PageSize lets them through.
 */
#include "page_render_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dev_device.h"
#include "pd_page_content.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace pagerender {
namespace {

// The length counts the data alone; the line break before endstream is not part of it.
std::string Stream(const std::string &dict, const std::string &data) {
  return "<<" + dict + " /Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream";
}

// Makes `count` repeatable bytes as hex digits, closed by the ">" that ends ASCIIHexDecode data,
// so callers add no end mark of their own.
std::string Hex(int count, int seed) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < count; ++i) {
    // The i / 7 term adds a jump of 101 after every seventh byte, which breaks up the even steps
    // of 53. With seed 1 the bytes start 29, 82, that is "1d52".
    const int v = (i * 53 + seed * 29 + (i / 7) * 101) % 256;
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out + ">";
}

// Operators the tools' files use little or not at all: v and y curves,
// b*, B, W*, miter limits, stroking in a squeezed space, dash phases,
// forms with boxes and matrices, Indexed and Separation colours, image
// XObjects, a mask and an inline image; a crop box away from the origin.
std::string BuilderFile() {
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
  pdf.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [20 30 308 318] /CropBox [30 40 300 300] /Contents 4 0 R >>");
  // The first cm moves the origin to the media box's corner (20, 30). The path starting at 10 10
  // therefore begins at (30, 40), exactly the crop box's corner, and a wrong crop offset shows at
  // once.
  pdf.Add(4, Stream("",
                    "q 1 0 0 1 20 30 cm\n"
                    "0.9 0.5 0.1 rg 10 10 m 60 90 110 10 v 110 40 60 60 y h f\n"
                    "0 0 1 RG 3 w 0.2 0.8 0.2 rg 130 20 80 60 re B\n"
                    "0.5 0 0 rg 0 G 1 w 150 100 m 250 100 l 200 180 l 180 60 l b*\n"
                    "q 2 0 0 0.5 20 200 cm 0 0 0 RG 4 w 1 J 1 j 0 0 m 20 60 l 40 0 l S Q\n"
                    "q 30 110 m 110 110 l 110 190 l 30 190 l h 50 130 m 90 130 l 90 170 l 50 170 l h W* n "
                    "0 0.6 0.6 rg 0 100 150 120 re f Q\n"
                    "0 g 5 w 0 J 0 j 20 M 190 200 m 260 210 l 190 220 l S 2 M 190 235 m 260 245 l 190 255 l S\n"
                    "0.4 g [8 4] 4 d 2 w 10 262 m 250 262 l S [] 0 d\n"
                    "Q"));
  // There is no crop box here, so CropBox falls back to the media box. The Indexed space has
  // highest index 3, hence four palette entries of three bytes.
  pdf.Add(5,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 288 288] /Contents 6 0 R /Resources << "
          "/XObject << /F1 7 0 R /F2 8 0 R /Im0 9 0 R /Im1 10 0 R >> "
          "/ColorSpace << /CS0 [/Indexed /DeviceRGB 3 <ff000000ff000000ff202020>] "
          "/CS1 [/Separation /Spot /DeviceRGB 11 0 R] >> >> >>");
  // Im0 is drawn upright, turned a quarter and mirrored: height -36 from y 270 covers 234 to 270.
  // The inline image needs 6 x 4 gray bytes, hence Hex(24, 3).
  pdf.Add(6, Stream("",
                    "q 1 0 0 1 20 20 cm /F1 Do Q\n"
                    "q 0.7071 0.7071 -0.7071 0.7071 130 20 cm /F1 Do Q\n"
                    "q 1 0 0 1 170 10 cm /F2 Do Q\n"
                    "/CS0 cs 2 sc 20 100 40 40 re f 0 sc 30 110 20 20 re f\n"
                    "/CS1 cs 0.5 scn 70 100 40 40 re f 1 scn 80 110 20 20 re f\n"
                    "0.5 0.25 0 rg 120 100 40 40 re f\n"
                    "q 80 0 0 60 180 150 cm /Im0 Do Q\n"
                    "q 0 0 1 rg 60 0 0 40 20 160 cm /Im1 Do Q\n"
                    "q 0 40 -60 0 160 150 cm /Im0 Do Q\n"
                    "q 60 0 0 40 20 230 cm BI /W 6 /H 4 /BPC 8 /CS /G /F /AHx ID " +
                        Hex(24, 3) +
                        " EI Q\n"
                        "q 96 0 0 -36 180 270 cm /Im0 Do Q\n"));
  // The fill runs from -10 to 70 on both axes, past the box of 0 to 50, so a renderer that forgets
  // to clip to /BBox paints too much.
  pdf.Add(7, Stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50]",
                    "0.8 0.1 0.1 rg -10 -10 80 80 re f 0 g 4 w 0 0 m 50 50 l S"));
  // Nests F1 at 0.4 inside a matrix of 1.5, a scale of 0.6 in all: its 50 point box becomes 30
  // points. The form carries its own resources because it names F1 itself.
  pdf.Add(8, Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Matrix [1.5 0 0 1.5 5 5] "
                    "/Resources << /XObject << /F1 7 0 R >> >>",
                    "0.2 0.2 0.9 rg 0 0 40 40 re f q 0.4 0 0 0.4 10 10 cm /F1 Do Q"));
  pdf.Add(9, Stream("/Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                    "/Filter /ASCIIHexDecode",
                    Hex(8 * 6 * 3, 1)));
  // A row of 12 one-bit pixels is padded to whole bytes, so 8 rows take 2 x 8 bytes, not 12.
  pdf.Add(10, Stream("/Type /XObject /Subtype /Image /Width 12 /Height 8 /ImageMask true /BitsPerComponent 1 "
                     "/Filter /ASCIIHexDecode",
                     Hex(2 * 8, 2)));
  // Two samples of three bytes: tint 0 gives the first, tint 1 the second, and 0.5 a colour midway
  // between them.
  pdf.Add(11, Stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /BitsPerSample 8 /Size [2] "
                     "/Filter /ASCIIHexDecode",
                     "ffffff 20a040>"));
  return pdf.Build();
}

// Device CMYK, whose conversion to RGB each rasterizer chooses for itself:
// fills, strokes, a Separation over CMYK and a CMYK image.
std::string CmykFile() {
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 288 288] /Contents 4 0 R /Resources << "
          "/XObject << /Im0 5 0 R >> /ColorSpace << /CS0 [/Separation /Spot /DeviceCMYK 6 0 R] >> >> >>");
  pdf.Add(4, Stream("",
                    "1 0 0 0 k 10 10 60 60 re f 0 1 0 0 k 80 10 60 60 re f 0 0 1 0 k 150 10 60 60 re f "
                    "0 0 0 1 k 220 10 60 60 re f\n"
                    "0.2 0.7 0.1 0.1 k 10 80 m 130 80 l 70 180 l h f 0 0.3 0.9 0.2 K 6 w 150 90 m 270 170 l S\n"
                    "/CS0 cs 1 sc 10 200 60 60 re f 0.5 sc 80 200 60 60 re f\n"
                    "q 120 0 0 80 150 190 cm /Im0 Do Q\n"));
  // Four components a pixel: 6 x 4 x 4 = 96 bytes.
  pdf.Add(5, Stream("/Type /XObject /Subtype /Image /Width 6 /Height 4 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
                    "/Filter /ASCIIHexDecode",
                    Hex(6 * 4 * 4, 4)));
  // The alternate space is CMYK, so the function has four output ranges and each sample is four
  // bytes long.
  pdf.Add(6, Stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /BitsPerSample 8 /Size [2] "
                    "/Filter /ASCIIHexDecode",
                    "00000000 00cccc00>"));
  return pdf.Build();
}

bool WriteFile(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close stands before `ok` so that it also runs after a short write. Its result counts too,
  // since buffered bytes may fail to reach the disk until then.
  return (f ? std::fclose(f) == 0 : false) && ok;
}

void *QSCALL Allocate(size_t size, void *) { return std::malloc(size); }
void QSCALL Release(void *block, void *) { std::free(block); }
// DrawPage hands this to both the device and the port; the client pointer is unused and stays
// null.
const GPortAllocator kHeap = {Allocate, Release, nullptr};

// To 16.16 fixed point, rounded to nearest: 150 / 72 becomes 136533. Halves round away from zero,
// so a scale and its negative stay exact opposites.
QSFixed ToFixed(double v) { return static_cast<QSFixed>(std::lround(v * 65536.0)); }

// The crop box as the file gives it (the page record keeps whole points),
// left < right and bottom < top.
QSFixedRect CropBox(PDPage page) {
  LymObj dict = PDPageGetLymObj(page);
  QSFixedRect r{};
  // The lookup includes values inherited from parent nodes. The media box is the default when no
  // crop box is found.
  if (!PDGetInheritedRect(dict, QSAtomFromString("CropBox"), &r))
    PDGetInheritedRect(dict, QSAtomFromString("MediaBox"), &r);
  // A box may name any two opposite corners: [300 300 30 40] comes out as left 30, top 300, right
  // 300, bottom 40. PageSize needs this order for positive sizes.
  return {std::min(r.left, r.right), std::max(r.top, r.bottom), std::max(r.left, r.right), std::min(r.top, r.bottom)};
}

}  // namespace

QSErrorCode OpenFile(const std::string &path, bool repair, PDDoc *doc) {
  *doc = nullptr;
  QSPathName name = QSPathFromCString(path.c_str());
  const QSErrorCode err = QSTry([&] { *doc = PDDocOpen(name, nullptr, nullptr, repair ? 1 : 0); });
  // QSTry turns a raise into a code, so the path is released after a failed open as well.
  QSFileSysReleasePath(nullptr, name);
  return err;
}

QSErrorCode EachPage(const std::string &path, const std::function<void(QSInt32 index, PDPage page)> &f) {
  PDDoc doc = nullptr;
  // A failed open leaves doc null, so there is nothing to release on this way out.
  if (const QSErrorCode err = OpenFile(path, true, &doc)) return err;
  EachPageOf(doc, f);
  PDDocRelease(doc);
  return 0;
}

void EachPageOf(PDDoc doc, const std::function<void(QSInt32 index, PDPage page)> &f) {
  QSInt32 pages = 0;
  // If counting raises, pages stays 0 and f is not called at all.
  QSTryIgnore([&] { pages = PDDocGetNumPages(doc); });
  for (QSInt32 i = 0; i < pages; ++i) {
    PDPage page = nullptr;
    // The index is still the page's place in the document: when page 1 cannot be acquired, f sees
    // 0 and then 2.
    if (QSTry([&] { page = PDDocAcquirePage(doc, i); })) continue;
    f(i, page);
    // The page is given back as soon as f returns, so f must not keep the bare handle for later.
    PDPageRelease(page);
  }
}

std::vector<std::string> MakeRenderFiles(const std::string &dir, std::string *error) {
  const std::string script = std::string(QS_SOURCE_DIR) + "/content/tests/fixtures/make_render_pdfs.py";
  std::string output;
  if (qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(script) + " " + qstest::ShellQuote(dir), &output) !=
      0) {
    *error = "make_render_pdfs.py failed: " + output;
    return {};
  }
  const std::string builder = dir + qstest::kPathSeparator + "builder.pdf";
  const std::string cmyk = dir + qstest::kPathSeparator + "cmyk.pdf";
  // The names must agree with those in the list below, which is fixed and not checked against the
  // folder.
  if (!WriteFile(builder, BuilderFile()) || !WriteFile(cmyk, CmykFile())) {
    *error = "cannot write into " + dir;
    return {};
  }
  std::vector<std::string> files;
  for (const char *name : {"gs-vector.pdf", "cairo-vector.pdf", "builder.pdf", "cmyk.pdf", "img2pdf.pdf",
                           "tiff2pdf.pdf", "annots.pdf", "images.pdf", "gs-inline.pdf"})
    files.push_back(dir + qstest::kPathSeparator + name);
  return files;
}

std::vector<std::string> MakeTextFiles(const std::string &dir, std::string *error) {
  const std::string fixtures = std::string(QS_SOURCE_DIR) + "/content/tests/fixtures/";
  for (const char *script : {"make_text_pdfs.py", "make_text_pages.py"}) {
    std::string output;
    if (qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(fixtures + script) + " " + qstest::ShellQuote(dir),
                           &output) != 0) {
      *error = std::string(script) + " failed: " + output;
      // The first failing script ends the work; files written before it stay in dir.
      return {};
    }
  }
  std::vector<std::string> files;
  for (const char *name : {"gs-text.pdf", "groff-text.pdf", "cairo-text.pdf", "lo-text.pdf", "lo-cjk.pdf",
                           "cairo-cjk.pdf", "gs-type3.pdf", "stroked.pdf"})
    files.push_back(dir + qstest::kPathSeparator + name);
  return files;
}

void PageSize(PDDoc doc, int index, double dpi, int *width, int *height) {
  PDPage page = PDDocAcquirePage(doc, index);
  const QSFixedRect crop = CropBox(page);
  PDPageRelease(page);
  // Part pixels round up: 270 points at 150 dpi are 562.5, so 563. The 1e-6 keeps rounding noise
  // from turning an exact 600 into 601.
  const double s = dpi / 72.0;
  *width = static_cast<int>(std::ceil((crop.right - crop.left) / 65536.0 * s - 1e-6));
  *height = static_cast<int>(std::ceil((crop.top - crop.bottom) / 65536.0 * s - 1e-6));
}

QSErrorCode DrawPage(PDDoc doc, int index, double dpi, int width, int height, qstest::Raster *out,
                     std::vector<std::string> *warnings, PDGlyphRenderer renderer, bool prefill) {
  out->width = width, out->height = height;
  // Without prefill a raster reused at the same size keeps its old pixels, which saves the cost of
  // filling it.
  if (prefill)
    out->rgb.assign(static_cast<size_t>(width) * height * 3, 0x80);
  else
    out->rgb.resize(static_cast<size_t>(width) * height * 3);
  DevFrame frame = {};
  // The frame's edges are 16-bit, so neither width nor height may exceed 32767.
  frame.right = static_cast<QSInt16>(width), frame.bottom = static_cast<QSInt16>(height);
  // Rows are packed at three bytes a pixel without padding, as in the raster. The frame points
  // straight into out->rgb, which must not be resized until drawing is over.
  frame.rowBytes = width * 3, frame.colourKind = 1, frame.depth = 24, frame.base = out->rgb.data();
  if (!DevLibraryStart()) return 0x40040005;
  DevRecord dev = {};
  // Stays null when the device does not open or the port is not created; the run then answers
  // 0x40040005 without touching the page.
  GPort *port = nullptr;
  if (DevOpenByName(&dev, "ORVANE_LowResMemDevice", &kHeap, &frame, nullptr))
    port = GPortCreate(&kHeap, 0, nullptr, &dev);
  // Declared outside the lambda so that the page can still be released when drawing raises.
  PDPage page = nullptr;
  // The document's error list grows over its lifetime. Counting before the run lets the loop below
  // report just what this run added.
  const QSInt32 errorsBefore = PDDocGetErrorCount(doc);
  const QSErrorCode err = port ? QSTry([&] {
    page = PDDocAcquirePage(doc, index);
    const QSFixedRect box = CropBox(page);
    const double scale = dpi / 72.0;
    // User space to the frame: the crop box's top left corner at (0, 0).
    const QSFixedMatrix toDevice{ToFixed(scale),
                                 0,
                                 0,
                                 ToFixed(-scale),
                                 ToFixed(-box.left / 65536.0 * scale),
                                 ToFixed(box.top / 65536.0 * scale)};
    GPortSetMatrix(port, &toDevice, 0);
    GPortSetStrokeAdjust(port, 0);
    // Erase the background, draw the annotations' appearances.
    PDPageDrawContentsToDevice(page, port, renderer, ToFixed(scale), 0x41, nullptr, nullptr, nullptr);
  })
                               : 0x40040005;
  // Runs after a raise too, so warnings recorded before the failure still reach the caller.
  for (QSInt32 i = errorsBefore, n = PDDocGetErrorCount(doc); i < n; ++i) {
    QSErrorCode code = 0;
    char text[256] = "";
    PDDocGetError(doc, i, &code, text, sizeof text);
    // Room for eight hex digits, a space and the 255 characters that text can hold with its
    // terminator.
    char line[300];
    std::snprintf(line, sizeof line, "%08x %s", static_cast<unsigned>(code), text);
    warnings->push_back(line);
  }
  if (page) PDPageRelease(page);
  // Taken down in reverse order of setup: the port was made on the device, and the device needs
  // the library.
  GPortDestroy(port);
  DevClose(&dev);
  DevLibraryEnd();
  return err;
}

}  // namespace pagerender
