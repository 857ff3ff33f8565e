// What the conversion stand-ins read and write: image files (BMP, TIFF,
// PCX, DCX, GIF) as pages of packed rows, and the PDF file their packer grows
// one image page at a time. Everything works on bytes in memory; every
// offset and count of a file is checked, and decoding is capped.
#ifndef ISIS_IMAGES_H
#define ISIS_IMAGES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

// Codes of the readers (high 16 bits of a driver result).
enum IsisImageCode {
  IsisImageOk = 0,
  IsisImageUnsupported = -4457,  // not a file of a kind we read
  IsisImageCompression = -4453,  // a kind we read, a coding we do not
  IsisImageCorrupt = -4454,      // cut short or inconsistent
  IsisImageBadPage = -4456       // a page's data cannot be decoded
};

// One page as the drivers describe it. Photometric: 0 white is zero, 1
// black is zero, 2 RGB, 3 palette (`palette` holds 3 bytes per entry).
struct IsisImageInfo {
  uint32_t width = 0, length = 0;
  // The compression of the file (TIFF numbering: 1 none, 3 and 4 fax, 5
  // LZW, 32773 PackBits); given to the packer, how it stores the page (1
  // none, 4 fax T.6, 5 LZW).
  uint32_t bitsPerSample = 1, samplesPerPixel = 1, photometric = 1, compression = 1;
  std::vector<uint8_t> palette;
  // Bytes of one packed row.
  uint64_t RowBytes() const { return (uint64_t(bitsPerSample) * samplesPerPixel * width + 7) / 8; }
};

class IsisImageFile {
 public:
  // Takes the file's bytes; Open tells what they are.
  explicit IsisImageFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int Open();
  size_t PageCount() const { return pages_.size(); }
  // Page n (from 0) without decoding its rows.
  int Info(size_t n, IsisImageInfo *info) const;
  // All rows of page n, packed, top row first.
  int Decode(size_t n, std::vector<uint8_t> *rows) const;

  // Rows a page may decode to: a cap that no coding we read can exceed
  // for a file of this size by run-length codings. LZW and fax pages,
  // which may expand much further, are capped at 256 MB of rows.
  uint64_t DecodeCap() const;

 private:
  enum Kind { None, Bmp, Tiff, Pcx, Dcx, Gif };
  struct TiffLayout;
  struct Page {
    size_t offset = 0;  // the page's header (IFD, PCX header)
    size_t end = 0;     // where its data may run to
  };
  int OpenTiff();
  int OpenDcx();
  int OpenGif();
  int GifInfo(const Page &page, IsisImageInfo *info, bool *interlaced, size_t *data) const;
  int DecodeGif(const Page &page, std::vector<uint8_t> *rows) const;
  int TiffInfo(const Page &page, IsisImageInfo *info, TiffLayout *layout) const;
  int BmpInfo(IsisImageInfo *info, size_t *dataOffset, bool *bottomUp, uint32_t *bits) const;
  int PcxInfo(const Page &page, IsisImageInfo *info, uint32_t *planes, uint32_t *lineBytes, uint32_t *bits) const;
  int DecodeTiff(const Page &page, std::vector<uint8_t> *rows) const;
  int DecodeBmp(std::vector<uint8_t> *rows) const;
  int DecodePcx(const Page &page, std::vector<uint8_t> *rows) const;

  std::vector<uint8_t> bytes_;
  Kind kind_ = None;
  bool bigEndian_ = false;
  std::vector<Page> pages_;
};

// The packer's PDF file: Start makes a file of no pages; Append adds one
// image page to a file it made (read back from its own last update).
// Pages are sized at 72 dpi; image data is stored as info.compression
// says: 4 fax T.6 (one bit a pixel only), 5 LZW, else uncompressed.
bool IsisPdfAppendPage(std::string *file, const IsisImageInfo &info, const std::vector<uint8_t> &rows);
std::string IsisPdfStart();

#endif
