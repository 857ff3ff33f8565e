// A scanned page as a one-page PDF file: one image filling the page at the
// page's resolution.
#include <cstdio>

#include "tovik_priv.h"

// Builds a complete PDF file in a string from one page of packed pixel rows. RowBytes gives a
// row's length with the bits rounded up to whole bytes, so 10 one-bit pixels take (10 + 7) / 8 = 2
// bytes. TovikPagePdf appends five objects in a fixed order, noting where each one starts, and
// then writes the cross-reference table from those offsets.
int TovikPage::RowBytes() const {
  int comps = imageKind == TovikImageRGB ? 3 : 1;
  return static_cast<int>((static_cast<long long>(width) * comps * bitsPerSample + 7) / 8);
}

std::string TovikPagePdf(const TovikPage &page) {
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  // The offset is noted before anything is appended, and its position in the list gives the
  // object's number. The references "2 0 R" to "5 0 R" are literal, so the order of these calls
  // must not change.
  auto object = [&](const std::string &body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  // The fallback of 72 avoids a division by zero and makes one pixel one point. At 300, a width of
  // 2550 pixels becomes 2550 * 72 / 300 = 612 points.
  int xres = page.xResolution > 0 ? page.xResolution : 72;
  int yres = page.yResolution > 0 ? page.yResolution : 72;
  char size[64];
  std::snprintf(size, sizeof size, "%.4f %.4f", page.width * 72.0 / xres, page.height * 72.0 / yres);
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ") + size +
         "] /Resources << /XObject << /Im1 4 0 R >> >> /Contents 5 0 R >>");
  std::string space;
  if (page.imageKind == TovikImageRGB) {
    space = "/DeviceRGB";
  } else if (page.imageKind == TovikImagePalette) {
    // Four bits give 16 entries and a highest index of 15. The palette is stored channel by
    // channel, while PDF wants the three channels of each entry together.
    int entries = 1 << page.bitsPerSample;
    space = "[/Indexed /DeviceRGB " + std::to_string(entries - 1) + " <";
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < entries; ++i) {
      for (int c = 0; c < 3; ++c) {
        space += kHex[page.palette[c][i] >> 4];
        space += kHex[page.palette[c][i] & 15];
      }
    }
    space += ">]";
  } else {
    space = "/DeviceGray";
  }
  std::string image(page.rows.begin(), page.rows.end());
  object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.width) + " /Height " +
         std::to_string(page.height) + " /ColorSpace " + space + " /BitsPerComponent " +
         std::to_string(page.bitsPerSample) + " /Length " + std::to_string(image.size()) + " >>\nstream\n" + image +
         "\nendstream");
  // The image fills the page: the unit square scaled to the page's size.
  char content[128];
  std::snprintf(content, sizeof content, "q %.4f 0 0 %.4f 0 0 cm /Im1 Do Q", page.width * 72.0 / xres,
                page.height * 72.0 / yres);
  object("<< /Length " + std::to_string(std::string(content).size()) + " >>\nstream\n" + content + "\nendstream");
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  // A table entry must be exactly 20 bytes, hence the padding to ten digits and the blank before
  // the newline.
  for (size_t off : offsets) {
    std::string number = std::to_string(off);
    pdf += std::string(number.size() < 10 ? 10 - number.size() : 0, '0') + number + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}
