/*
 * Draws a small page description, written as PDF content operators, into a 24-bit memory frame,
 * and can render the same text through Ghostscript to give a second raster in the same form. A
 * SceneCanvas must exist first, because it owns the pixels, the device and the port that PlayScene
 * draws through. PlayScene splits the text into tokens, gathers operands and turns each operator
 * into port calls. ScenePdf wraps the same operators in a one-page PDF for GhostscriptRaster,
 * while SceneCanvasRaster copies the canvas into the raster type that GhostscriptRaster fills.
 */
#include "scene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dev_render.h"
#include "logging_port.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

// Converts to 16.16 by rounding to nearest: 0.1 gives 6554, where a plain cast would give 6553.
// Values must stay within about -32768 to 32768 to fit.
QSFixed F(double v) { return static_cast<QSFixed>(std::lround(v * 65536.0)); }

// Keeps a reference, so the text must outlive the reader. playImage also moves the position
// directly to walk over hex data.
struct Reader {
  const std::string &s;
  size_t at = 0;
  void skipSpace() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) ++at;
  }
  // An empty result means the end of the text. Brackets stand alone and a slash ends the token
  // before it, so "[3 2]0 d" splits into "[", "3", "2", "]", "0", "d".
  std::string token() {
    skipSpace();
    if (at >= s.size()) return {};
    const size_t start = at;
    if (s[at] == '[' || s[at] == ']') return s.substr(at++, 1);
    if (s[at] == '/') ++at;
    while (at < s.size() && std::string(" \n\r\t[]/").find(s[at]) == std::string::npos) ++at;
    return s.substr(start, at - start);
  }
};

// The whole token must be consumed by strtod, so "12" passes while "f" and "1x" are taken as
// operators.
bool isNumber(const std::string &t) {
  if (t.empty()) return false;
  char *end = nullptr;
  std::strtod(t.c_str(), &end);
  return end != nullptr && *end == 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Entered just after BI. Reads key and value pairs up to ID, then hex samples up to '>', then EI;
// on success the reader stands behind EI, ready for the next operator.
bool playImage(GPort *port, Reader &r) {
  int w = 0, h = 0, comps = 1, bpc = 8;
  for (std::string key = r.token(); key != "ID"; key = r.token()) {
    if (key.empty()) return false;
    const std::string value = r.token();
    if (key == "/W") w = std::atoi(value.c_str());
    if (key == "/H") h = std::atoi(value.c_str());
    if (key == "/BPC") bpc = std::atoi(value.c_str());
    if (key == "/CS") comps = value == "/RGB" ? 3 : 1;
  }
  std::vector<uint8_t> data;
  int hi = -1;
  // The first step skips the separator after ID. Characters that are not hex digits, such as '<'
  // and line breaks, are passed over, and an odd last digit is dropped.
  for (++r.at; r.at < r.s.size() && r.s[r.at] != '>'; ++r.at) {
    const int v = hexValue(r.s[r.at]);
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      data.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  // Steps over '>' so that the next token can be EI. With no '>' the position is already past the
  // end, the token is empty and the image is refused.
  ++r.at;
  if (r.token() != "EI" || bpc != 8 || w <= 0 || h <= 0 || data.size() < static_cast<size_t>(w * h * comps))
    return false;
  GPortImage im = {};
  im.x1 = static_cast<QSInt16>(w), im.y1 = static_cast<QSInt16>(h);
  im.samples = data.data();
  // Rows are packed without padding: 3 RGB pixels take 9 bytes.
  im.rowBytes = w * comps;
  im.colorKind = comps == 3 ? GPortRGB : GPortGray;
  im.bitsPerPixel = static_cast<QSInt16>(8 * comps);
  // Sample (x, y) lands at (x / w, 1 - y / h) of the unit square.
  const QSFixed m[6] = {F(1.0 / w), 0, 0, F(-1.0 / h), 0, 0x10000};
  GPortDrawImage(port, &im, m, 0);
  return true;
}

}  // namespace

SceneCanvas::SceneCanvas(int pageW, int pageH, double scale) {
  width = static_cast<int>(std::lround(pageW * scale));
  height = static_cast<int>(std::lround(pageH * scale));
  frame.right = static_cast<QSInt16>(width), frame.bottom = static_cast<QSInt16>(height);
  // Rows are padded to whole 32-bit words: a width of 5 needs 15 bytes and gets 16.
  frame.rowBytes = ((width * 24 + 31) / 32) * 4;
  pixels.assign(static_cast<size_t>(frame.rowBytes) * height, 255);
  // The frame points into the vector, so pixels must not be resized while the device is in use.
  frame.base = pixels.data();
  frame.colourKind = 1;
  frame.depth = 24;
  DevLibraryStart();
  if (!DevOpenByName(&dev, "ORVANE_LowResMemDevice", LoggingPortHeap(), &frame, nullptr)) return;
  port = GPortCreate(LoggingPortHeap(), 0, nullptr, &dev);
  if (port == nullptr) return;
  // Flips the y axis, as page coordinates grow upwards and rows downwards. At scale 2 and page
  // height 100, y = 0 maps to 200 and y = 100 to 0.
  const QSFixed m[6] = {F(scale), 0, 0, F(-scale), 0, F(height)};
  GPortSetMatrix(port, m, 0);
  GPortSetStrokeAdjust(port, 0);  // page content starts without it
}

// Tears down in reverse order of creation. The library is ended even after a failed open, since it
// was started before either early return.
SceneCanvas::~SceneCanvas() {
  GPortDestroy(port);
  if (dev.message != nullptr) DevClose(&dev);
  DevLibraryEnd();
}

std::string SceneCanvas::art() const {
  std::string out;
  for (int y = 0; y < height; ++y) {
    if (y > 0) out += '\n';
    for (int x = 0; x < width; ++x) {
      const uint8_t *p = at(x, y);
      const int r = p[0], g = p[1], b = p[2];
      // Stays '?' for a colour that is not exactly one of the five below, so blended pixels show
      // up in the picture.
      char c = '?';
      if (r == 255 && g == 255 && b == 255) c = '.';
      if (r == 0 && g == 0 && b == 0) c = '#';
      if (r == 255 && g == 0 && b == 0) c = 'r';
      if (r == 0 && g == 255 && b == 0) c = 'g';
      if (r == 0 && g == 0 && b == 255) c = 'b';
      out += c;
    }
  }
  return out;
}

// Operands collect until an operator uses them. An unknown operator or too few operands stops the
// scene with false, leaving what was already drawn in place.
bool PlayScene(GPort *port, const std::string &ops) {
  Reader r{ops};
  std::vector<double> nums;
  // Kept apart from the plain operands and cleared only by the next "[", so "[3 2] 1 d" passes two
  // lengths and the phase 1.
  std::vector<QSFixed> dash;
  bool inArray = false;
  auto pt = [&](size_t i) { return GPortPoint{F(nums[i]), F(nums[i + 1])}; };
  for (std::string t = r.token(); !t.empty(); t = r.token()) {
    if (t == "[") {
      inArray = true;
      dash.clear();
      continue;
    }
    if (t == "]") {
      inArray = false;
      continue;
    }
    if (isNumber(t)) {
      if (inArray)
        dash.push_back(F(std::strtod(t.c_str(), nullptr)));
      else
        nums.push_back(std::strtod(t.c_str(), nullptr));
      continue;
    }
    const size_t n = nums.size();
    // A failed count falls through to the last branch, so "3 l" is refused like an unknown
    // operator. Extra operands are allowed; the last ones count.
    auto need = [&](size_t k) { return n >= k; };
    bool ok = true;
    if (t == "m" && need(2)) {
      const GPortPoint p = pt(n - 2);
      GPortMoveTo(port, &p);
    } else if (t == "l" && need(2)) {
      const GPortPoint p = pt(n - 2);
      GPortLineTo(port, &p);
    } else if (t == "c" && need(6)) {
      const GPortPoint a = pt(n - 6), b = pt(n - 4), c = pt(n - 2);
      GPortCurveTo(port, &a, &b, &c);
    } else if (t == "v" && need(4)) {
      const GPortPoint b = pt(n - 4), c = pt(n - 2);
      GPortCurveToV(port, &b, &c);
    } else if (t == "y" && need(4)) {
      // The end point doubles as the second control point.
      const GPortPoint a = pt(n - 4), c = pt(n - 2);
      GPortCurveTo(port, &a, &c, &c);
    } else if (t == "h") {
      GPortClosePath(port);
    } else if (t == "re" && need(4)) {
      const double x = nums[n - 4], y = nums[n - 3], w = nums[n - 2], h = nums[n - 1];
      const GPortPoint p[4] = {{F(x), F(y)}, {F(x + w), F(y)}, {F(x + w), F(y + h)}, {F(x), F(y + h)}};
      GPortMoveTo(port, &p[0]);
      for (int i = 1; i < 4; ++i) GPortLineTo(port, &p[i]);
      GPortClosePath(port);
    } else if (t == "f") {
      GPortFill(port);
    } else if (t == "f*") {
      GPortEOFill(port);
    } else if (t == "S") {
      GPortStroke(port);
    } else if (t == "W") {
      GPortClip(port);
    } else if (t == "W*") {
      GPortEOClip(port);
    } else if (t == "n") {
      GPortNewPath(port);
    } else if (t == "q") {
      GPortGSave(port);
    } else if (t == "Q") {
      GPortGRestore(port);
    } else if (t == "w" && need(1)) {
      GPortSetLineWidth(port, F(nums[n - 1]));
    } else if (t == "J" && need(1)) {
      GPortSetLineCap(port, static_cast<QSInt32>(nums[n - 1]));
    } else if (t == "j" && need(1)) {
      GPortSetLineJoin(port, static_cast<QSInt32>(nums[n - 1]));
    } else if (t == "M" && need(1)) {
      GPortSetMiterLimit(port, F(nums[n - 1]));
    } else if (t == "d" && need(1)) {
      GPortSetDash(port, F(nums[n - 1]), static_cast<QSInt32>(dash.size()), dash.data());
    } else if ((t == "g" || t == "G") && need(1)) {
      // The fill and stroke forms make the same call, so a scene cannot hold separate colours for
      // the two.
      GPortSetGray(port, F(nums[n - 1]));
    } else if ((t == "rg" || t == "RG") && need(3)) {
      GPortSetRGBColor(port, F(nums[n - 3]), F(nums[n - 2]), F(nums[n - 1]));
    } else if (t == "cm" && need(6)) {
      const QSFixed m[6] = {F(nums[n - 6]), F(nums[n - 5]), F(nums[n - 4]),
                            F(nums[n - 3]), F(nums[n - 2]), F(nums[n - 1])};
      GPortConcatMatrix(port, m, 0);
    } else if (t == "BI") {
      ok = playImage(port, r);
    } else {
      ok = false;
    }
    if (!ok) return false;
    nums.clear();
  }
  return true;
}

// Objects 1 to 4 are fixed, so the entries of extra are numbered from 5, and resources can refer
// to them as "5 0 R".
std::string ScenePdf(const std::string &ops, int pageW, int pageH, const std::string &resources,
                     const std::vector<std::string> &extra) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(pageW) + " " + std::to_string(pageH) +
          "] /Contents 4 0 R /Resources << " + resources + " >> >>",
      "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is written, as the table needs the position of its first byte;
    // object 1 starts at 9, right after the header line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    // Table entries have a fixed length of 20 bytes, so the offset is padded to ten digits: 9
    // becomes 0000000009.
    const std::string digits = std::to_string(off);
    pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Alpha bits of 1 turn antialiasing off, so edge pixels are not blended. At 72 dpi one point is
// one pixel, matching a canvas of scale 1.
bool GhostscriptRaster(const std::string &pdf, int dpi, qstest::Raster *out) {
  qstest::TempFolder dir("qsscene");
  const std::string file = dir.Path("scene.pdf");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // Ghostscript opens it.
  std::ofstream(file, std::ios::binary) << pdf;
  const std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -dGraphicsAlphaBits=1 -dTextAlphaBits=1 -r" +
                          std::to_string(dpi) + " -sOutputFile=" + qstest::ShellQuote(dir.Path("page.ppm")) + " " +
                          qstest::ShellQuote(file);
  return qstest::RunCommand(cmd) == 0 && qstest::ParsePpm(qstest::ReadWholeFile(dir.Path("page.ppm")), out);
}

// Copies only 3 * width bytes of each row, leaving out the padding at the row ends.
qstest::Raster SceneCanvasRaster(const SceneCanvas &canvas) {
  qstest::Raster r;
  r.width = canvas.width, r.height = canvas.height;
  for (int y = 0; y < canvas.height; ++y)
    r.rgb.insert(r.rgb.end(), canvas.at(0, y), canvas.at(0, y) + 3 * canvas.width);
  return r;
}
