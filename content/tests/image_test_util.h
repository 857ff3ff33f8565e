// The image tests' port: the logging port with DrawImage captured (samples,
// palette, Decode), a save depth and an optional 16.16 matrix answer.
#ifndef IMAGE_TEST_UTIL_H
#define IMAGE_TEST_UTIL_H

#include <string>
#include <vector>

#include "content_test_util.h"
#include "gport.h"

namespace contenttest {

struct CapturedImage {
  int width = 0, height = 0, bpp = 0, kind = 0, flags = 0, rowBytes = 0;
  std::vector<QSFixed> decode;  // empty: none
  std::vector<uint8_t> palette;
  int paletteCount = 0;
  std::vector<std::vector<uint8_t>> rows;  // by row; empty until delivered
  int calls = 0;
  // The samples as 8-bit components the way pdfimages -tiff writes them:
  // Decode applied, lookup tables resolved to RGB, mask bits inverted.
  std::vector<uint8_t> Pixels(int *components) const;
  bool Complete() const;
};

struct PortCapture {
  std::vector<CapturedImage> images;
  int depth = 0;
  bool answerMatrix = false;
  GPortMatrix matrix{0x10000, 0, 0, 0x10000, 0, 0};
};

// Replaces the port's operation tables; the capture is filled until
// UncapturePort.
void CapturePort(GPort *port, PortCapture *capture);
void UncapturePort(GPort *port);
// Sets every action slot to the machine's own actions.
void InstallRealActions();

}  // namespace contenttest

#endif
