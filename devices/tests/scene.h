// Test scenes written in page-content operators, played into a port and
// written as a one-page PDF, so that an outside rasterizer can draw the
// same scene. Only what the scenes use is understood: m l c v y h re f f*
// S W W* n q Q w J j M d g G rg RG cm (one colour for fills and strokes),
// and inline images (BI /W /H /CS /BPC
// /F /AHx ID hex> EI) of 8-bit gray or RGB samples.
#ifndef DEVICES_TESTS_SCENE_H
#define DEVICES_TESTS_SCENE_H

#include <cstdint>
#include <string>
#include <vector>

#include "dev_device.h"
#include "qs_test_raster.h"

// A 24-bit RGB memory device, cleared to white, with a rendering port on
// it whose matrix maps a page of w x h points at `scale` pixels a point.
struct SceneCanvas {
  int width = 0, height = 0;
  DevFrame frame = {};
  std::vector<uint8_t> pixels;
  DevRecord dev = {};
  GPort *port = nullptr;
  SceneCanvas(int pageW, int pageH, double scale);
  ~SceneCanvas();
  SceneCanvas(const SceneCanvas &) = delete;
  SceneCanvas &operator=(const SceneCanvas &) = delete;
  const uint8_t *at(int x, int y) const { return pixels.data() + y * frame.rowBytes + 3 * x; }
  // One character a pixel: '.' white, '#' black, 'r' 'g' 'b' pure
  // primaries, '?' anything else; rows joined by '\n'.
  std::string art() const;
};

// Plays the operators into the port; false on an operator it does not know.
bool PlayScene(GPort *port, const std::string &ops);
// The scene as a PDF page of w x h points. resources: the inside of the
// page's resource dictionary; extra: objects numbered from 5 on.
std::string ScenePdf(const std::string &ops, int pageW, int pageH, const std::string &resources = "",
                     const std::vector<std::string> &extra = {});

// gs's drawing of a PDF's first page without anti-aliasing; false when it
// could not run (the caller requires the tool first).
bool GhostscriptRaster(const std::string &pdf, int dpi, qstest::Raster *out);
// The canvas as a picture to compare with one.
qstest::Raster SceneCanvasRaster(const SceneCanvas &canvas);

#endif
