// Whether a page is one scanned image, and the reader that turns that
// image into plain rows for the page dump.
#ifndef SCB_PAGES_H
#define SCB_PAGES_H

#include "pd_model.h"
#include "qs_types.h"

// Each group: allowed, then the minimum and maximum horizontal and vertical
// resolution (dots per inch, bounds included).
struct ImageLimitGroup {
  QSInt16 allowed;
  QSUns16 minH, maxH, minV, maxV;
};
enum { kLimitBlackWhite, kLimitIndexed, kLimitGrey, kLimitColour };
struct ImageLimits {
  ImageLimitGroup groups[4];
  QSInt32 maxDataLength;  // 0: no limit
};

enum ImageOnlyResult : QSInt16 {
  kPageQualifies = 0,
  kPageBadColorSpace = 1,
  kPageBadResolution = 2,
  kPageHasText = 3,
  kPageNoImage = 4,
  kPageSeveralImages = 5,
  kPageRotated = 6,
  kPageError = 7,
  kPageEncodedOrManyComps = 8,
  kPageTooBig = 9,
  kPageInlineTooLong = 10,
  kPageDataTooLong = 11,
};

// Limits may be null: no resolution, kind or length tests.
QSInt16 CheckImageOnlyPage(PDPage page, const ImageLimits *limits);

struct PrivateData;
struct PDReadContext {
  PDPage page;   // in
  QSInt16 kind;  // 1 black-and-white, 3 indexed, 4 RGB
  QSUns16 width, height;
  float hRes, vRes;
  unsigned char red[256], green[256], blue[256];
  PrivateData *data;
};

enum : QSInt16 { kReadOK = 0, kReadEnd = -39, kReadNoMemory = -108 };
constexpr QSInt32 kReadFailed = 35035;

QSInt32 OpenPDF(PDReadContext *context);
// Copies the next row (the output row bytes) into row.
QSInt32 ReadPDF(PDReadContext *context, unsigned char *row);
QSInt32 ClosePDF(PDReadContext *context);
// The output row bytes of an open reader (0 when none).
QSInt32 PDReadRowBytes(const PDReadContext *context);

// The CMYK to RGB conversion of whole pixels.
void CmykToRgb(unsigned char *out, const unsigned char *in, QSInt32 pixelCount);

#endif
