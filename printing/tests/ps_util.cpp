/*
 * Writes PDF documents as PostScript into a string and draws either form as a raster, so that
 * tests can compare the two. An Output is built first, its options and procedures may then be
 * changed, and Write runs the printer, whose bytes reach the text through Append. RenderPs and
 * RenderPdf each work in a temporary folder of their own, with smoothing off in both tools.
 */
#include "ps_util.h"

#include "page_render_util.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace pstest {

namespace {

// Steps back from the job to the Output around it, so it works only for a job that is the member
// of an Output. Returning count reports all bytes as taken.
QSInt32 Append(const void *bytes, QSInt32 count, PSPrintJob *job) {
  auto *out = reinterpret_cast<Output *>(reinterpret_cast<char *>(job) - offsetof(Output, job));
  out->text.append(static_cast<const char *>(bytes), count);
  return count;
}

}  // namespace

// The job keeps the address of this object's own options, so a copied Output would still point at
// the first one's.
Output::Output() {
  PSPrintOptionsInit(&options);
  job.options = &options;
  job.write = Append;
  job.sendProcSet = PSSendBuiltInProcSet;
  job.downloadFont = PSDownloadEmbeddedFont;
  job.fontSupplied = PSIsEmbeddedFont;
}

// The text isn't cleared, so a second call appends to the first result.
QSInt32 Write(PDDoc doc, Output *out) {
  out->job.document = doc;
  return PSWriteDocument(&out->job);
}

std::string FontsPage(const std::string &fonts, const std::string &content, const std::vector<std::string> &extra) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] /Resources << /Font << " + fonts +
               " >> >> /Contents 4 0 R >>");
  b.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  // Objects 1 to 4 are taken, so extra[0] becomes object 5, which the fonts string names as 5 0 R.
  for (size_t i = 0; i < extra.size(); ++i) b.Add(static_cast<int>(i) + 5, extra[i]);
  return b.Build();
}

PDDoc OpenBytes(const qstest::TempFolder &dir, const std::string &name, const std::string &bytes) {
  PDDoc doc = nullptr;
  pagerender::OpenFile(dir.Write(name, bytes), false, &doc);
  return doc;
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  // The search moves on by the length of what, which must therefore not be empty. In "aaaa", "aa"
  // counts twice.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::string Between(const std::string &text, const std::string &from, const std::string &to) {
  const size_t a = text.find(from);
  if (a == std::string::npos) return "";
  const size_t b = text.find(to, a + from.size());
  if (b == std::string::npos) return "";
  return text.substr(a + from.size(), b - a - from.size());
}

// TrueType glyphs without grid fitting, as pdftoppm draws them.
bool RenderPs(const std::string &ps, int page, int dpi, int width, int height, qstest::Raster *out, std::string *log,
              bool centreFill) {
  qstest::TempFolder dir("psrender");
  const std::string in = dir.Write("in.ps", ps);
  // FIXEDMEDIA holds the frame given by -g against page sizes set in the file. After -c, the -f
  // makes gs read file names again.
  const std::string cmd =
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -dTextAlphaBits=1 -dGraphicsAlphaBits=1 -dGridFitTT=0 -r" +
      std::to_string(dpi) + " -g" + std::to_string(width) + "x" + std::to_string(height) +
      " -dFIXEDMEDIA -dFirstPage=" + std::to_string(page) + " -dLastPage=" + std::to_string(page) +
      " -sOutputFile=" + qstest::ShellQuote(dir / "out.ppm") + (centreFill ? " -c '0 0 .setfilladjust2' -f " : " ") +
      qstest::ShellQuote(in) + " 2>&1";
  std::string output;
  const int status = qstest::RunCommand(cmd, &output);
  if (log) *log = output;
  return status == 0 && qstest::ParsePpm(dir.Read("out.ppm"), out);
}

bool RenderPdf(const std::string &pdf, int page, int dpi, qstest::Raster *out) {
  qstest::TempFolder dir("pdfrender");
  const std::string n = std::to_string(page);
  // With -singlefile the picture is named ref.ppm, without a page number.
  if (qstest::RunCommand("pdftoppm -cropbox -aa no -aaVector no -r " + std::to_string(dpi) + " -f " + n + " -l " + n +
                         " -singlefile " + qstest::ShellQuote(pdf) + " " + qstest::ShellQuote(dir / "ref")) != 0)
    return false;
  return qstest::ParsePpm(dir.Read("ref.ppm"), out);
}

}  // namespace pstest
