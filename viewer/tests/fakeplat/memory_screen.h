// A screen for the fake platform: a 24-bit memory device behind the
// default view kind and the drawing ports, so that what the core draws into
// root views (the port's shapes and the window device's page drawing)
// lands in one picture that tests can compare and look at. Every call is
// still recorded by the fake.
#ifndef QV_MEMORY_SCREEN_H
#define QV_MEMORY_SCREEN_H

#include <string>

#include "fake_platform.h"
#include "gport.h"
#include "qs_test_raster.h"

namespace qvtest {

class MemoryScreen {
 public:
  // Replaces the fake's entries for colours, rectangles, lines and the
  // window device (before or after Install); the picture starts black.
  // Only one screen lives at a time.
  MemoryScreen(FakePlatform &fake, int width, int height);
  ~MemoryScreen();
  MemoryScreen(const MemoryScreen &) = delete;
  MemoryScreen &operator=(const MemoryScreen &) = delete;

  const qstest::Raster &picture() const { return picture_; }
  // The pixel's colour as 0xRRGGBB.
  unsigned Pixel(int x, int y) const;
  // The part of the picture within the rectangle (clamped to it).
  qstest::Raster Crop(int left, int top, int right, int bottom) const;
  // Writes the picture as a PNG (through pnmtopng); false when that fails.
  bool SavePng(const std::string &path) const;
  // Window devices handed out and not yet given back.
  int DevicesOut() const { return devicesOut_; }
  // From now on each window device draws on its view's port as a window's
  // device does: a pass takes the view's port (the painter's while a paint
  // runs) and gives it back when the pass ends or is suspended.
  void LendViewPorts();
  // Ports the window devices hold now, and ports destroyed while one held
  // them (a device that drew on such a port drew on a context gone).
  int PortsLent() const { return portsLent_; }
  int LentPortsDestroyed() const { return lentPortsDestroyed_; }

 private:
  friend struct MemoryScreenProcs;
  qstest::Raster picture_;
  void *device_ = nullptr;  // the DevRecord
  void *frame_ = nullptr;   // its DevFrame
  bool libraryStarted_ = false;
  int devicesOut_ = 0;
  bool lend_ = false;
  int portsLent_ = 0, lentPortsDestroyed_ = 0;
  FakePlatform *fake_ = nullptr;
  decltype(QVPortProcs::ReleaseContext) releaseContext_ = nullptr;
  decltype(QVPortProcs::DetachContext) detachContext_ = nullptr;
};

}  // namespace qvtest

#endif
