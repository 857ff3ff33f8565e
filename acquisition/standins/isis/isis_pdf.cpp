// The packer's PDF file. The first page makes the file; each later page is
// an update appended to it: the new page, its content and image, the page
// tree (object 2) again with the page added, and a cross-reference section
// pointing back at the previous one. Only files made here are read back.
#include <cstdio>
#include <cstring>

#include "isis_images.h"
#include "qs_error.h"
#include "qs_fax.h"
#include "qs_filters.h"
#include "qs_stream_kinds.h"

namespace {

std::string Offset10(size_t n) {
  char b[32];
  std::snprintf(b, sizeof b, "%010zu 00000 n \n", n);
  return b;
}

// The number after the last `key` of the text, or -1.
long long LastNumberAfter(const std::string &text, const char *key) {
  const size_t at = text.rfind(key);
  if (at == std::string::npos) return -1;
  size_t i = at + std::strlen(key);
  while (i < text.size() && (text[i] == ' ' || text[i] == '\r' || text[i] == '\n')) ++i;
  long long n = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 12; ++i, ++digits)
    n = n * 10 + (text[i] - '0');
  return digits ? n : -1;
}

struct Collected {
  std::string *bytes;
  bool failed;
};

// Closing a stream swallows what its finish raises: a failed append is
// remembered here instead.
QSInt32 QSCALL Collect(const void *buffer, QSInt32 length, void *clientData) {
  auto *c = static_cast<Collected *>(clientData);
  try {
    c->bytes->append(static_cast<const char *>(buffer), size_t(length));
  } catch (...) {
    c->failed = true;
    return 0;
  }
  return length;
}

// The rows coded for the page's image: fax T.6 for one bit a pixel (1 bits
// black where the page says so, so that the decoded samples are the rows
// again), LZW for the others. Sets `filter` to the image's filter and its
// parameters; false when coding fails.
bool Encode(const IsisImageInfo &info, const std::vector<uint8_t> &rows, std::string *coded, std::string *filter) {
  coded->clear();
  const bool fax = info.compression == 4 && info.bitsPerSample == 1 && info.samplesPerPixel == 1;
  const bool blackIs1 = info.photometric == 0;
  if (fax) {
    *filter = " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + std::to_string(info.width) + " /Rows " +
              std::to_string(info.length) + (blackIs1 ? " /BlackIs1 true" : "") + " >>";
  } else {
    *filter = " /Filter /LZWDecode";
  }
  bool ok = false;
  Collected collected{coded, false};
  const QSErrorCode err = QSTry([&] {
    QSStream sink = QSProcWriteStreamOpen(Collect, &collected);
    QSStream top = nullptr;
    const QSErrorCode opened = QSTry([&] {
      if (fax) {
        CCITTParams p;
        CCITTParamsSetDefaults(&p);
        p.K = -1;
        p.Columns = QSInt32(info.width);
        p.Rows = QSInt32(info.length);
        p.BlackIs1 = blackIs1;
        top = CCITTFaxEncodeOpenFromParams(sink, &p);
      } else {
        top = FilterLZWEncodeOpen(sink, nullptr);
      }
    });
    if (opened || !top) {
      QSStreamClose(sink);
      return;
    }
    const QSInt32 n = QSInt32(rows.size());
    ok = QSStreamWrite(rows.data(), 1, n, top) == n && !top->error;
    QSStreamClose(top);
  });
  return !err && ok && !collected.failed && !coded->empty();
}

}  // namespace

std::string IsisPdfStart() {
  std::string f = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  const size_t o1 = f.size();
  f += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const size_t o2 = f.size();
  f += "2 0 obj\n<< /Type /Pages /Kids [ ] /Count 0 >>\nendobj\n";
  const size_t x = f.size();
  f += "xref\n0 3\n0000000000 65535 f \n" + Offset10(o1) + Offset10(o2);
  f += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
  return f;
}

bool IsisPdfAppendPage(std::string *file, const IsisImageInfo &info, const std::vector<uint8_t> &rows) {
  const uint64_t need = info.RowBytes() * info.length;
  if (need == 0 || rows.size() != need) return false;
  const uint32_t bpc = info.bitsPerSample;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8) return false;
  if (need > uint64_t(INT32_MAX)) return false;
  std::string space;
  switch (info.photometric) {
    case 0:
    case 1:
      if (info.samplesPerPixel != 1) return false;
      space = "/DeviceGray";
      if (info.photometric == 0) space += " /Decode [ 1 0 ]";
      break;
    case 2:
      if (info.samplesPerPixel != 3) return false;
      space = "/DeviceRGB";
      break;
    case 3: {
      const size_t entries = size_t(1) << bpc;
      if (info.samplesPerPixel != 1 || info.palette.size() < entries * 3) return false;
      space = "[ /Indexed /DeviceRGB " + std::to_string(entries - 1) + " <";
      static const char hex[] = "0123456789abcdef";
      for (size_t i = 0; i < entries * 3; ++i) {
        space += hex[info.palette[i] >> 4];
        space += hex[info.palette[i] & 15];
      }
      space += "> ]";
      break;
    }
    default: return false;
  }

  // What the last update says: its cross-reference, size and pages.
  const long long prev = LastNumberAfter(*file, "startxref");
  const long long size = LastNumberAfter(*file, "/Size");
  const size_t tree = file->rfind("\n2 0 obj");
  if (prev < 0 || size < 3 || size > 1000000 || tree == std::string::npos) return false;
  const size_t open = file->find('[', tree), close = file->find(']', tree);
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::string kids = file->substr(open + 1, close - open - 1);
  const long long count = LastNumberAfter(file->substr(tree, file->find("endobj", tree) - tree), "/Count");
  if (count < 0) return false;

  std::string coded, filter;
  const bool encode = info.compression == 4 || info.compression == 5;
  if (encode && !Encode(info, rows, &coded, &filter)) return false;
  const char *data = encode ? coded.data() : reinterpret_cast<const char *>(rows.data());
  const size_t dataSize = encode ? coded.size() : rows.size();

  const long long page = size, content = size + 1, image = size + 2;
  const std::string w = std::to_string(info.width), h = std::to_string(info.length);
  std::string &f = *file;
  if (f.empty() || f.back() != '\n') f += '\n';
  const size_t oPage = f.size();
  f += std::to_string(page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 " + w + " " + h +
       " ] /Resources << /ProcSet [ /PDF /ImageB ] /XObject << /Im0 " + std::to_string(image) +
       " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>\nendobj\n";
  const std::string draw = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";
  const size_t oContent = f.size();
  f += std::to_string(content) + " 0 obj\n<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw +
       "endstream\nendobj\n";
  const size_t oImage = f.size();
  f += std::to_string(image) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width " + w + " /Height " + h +
       " /BitsPerComponent " + std::to_string(bpc) + " /ColorSpace " + space + filter + " /Length " +
       std::to_string(dataSize) + " >>\nstream\n";
  f.append(data, dataSize);
  f += "\nendstream\nendobj\n";
  const size_t oTree = f.size();
  f += "2 0 obj\n<< /Type /Pages /Kids [" + kids + std::to_string(page) + " 0 R ] /Count " + std::to_string(count + 1) +
       " >>\nendobj\n";
  const size_t x = f.size();
  f += "xref\n2 1\n" + Offset10(oTree) + std::to_string(page) + " 3\n" + Offset10(oPage) + Offset10(oContent) +
       Offset10(oImage);
  f += "trailer\n<< /Size " + std::to_string(size + 3) + " /Root 1 0 R /Prev " + std::to_string(prev) +
       " >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
  return true;
}
