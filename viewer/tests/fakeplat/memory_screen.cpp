// The fake platform's screen on a 24-bit memory device.
#include "memory_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "dev_device.h"
#include "dev_render.h"
#include "qs_test_tools.h"
#include "qv_port.h"

namespace qvtest {

namespace {

// Gives the fake platform a picture in memory that tests can read by pixel, crop or save. The port
// procedures log their calls as the recorders do and then paint into picture_, while window
// devices draw into the same bytes through a memory device whose frame points at them. The
// procedures find the screen through gScreen and leave the picture alone when there is none. After
// LendViewPorts, new window devices also borrow their view's port during drawing passes, and the
// screen counts the ports lent and those destroyed while lent.
MemoryScreen *gScreen;

void *QSCALL Allocate(size_t size, void *) { return std::malloc(size); }
void QSCALL Release(void *block, void *) { std::free(block); }
const GPortAllocator kHeap = {Allocate, Release, nullptr};

// The colour each port drew with last.
std::map<QVPort, unsigned> gColors;

// A window device's hold on its view's port.
struct Loan {
  QVView view;
  // Null while nothing is borrowed, which is how Band and GiveBack know whether to act.
  QVPort port;
};
// The loans of the lending devices, and the ports they hold now.
std::map<GPort *, Loan *> gLoans;
// Counted per port, since several devices may hold the same one. An entry is erased at zero, so
// its presence means the port is lent.
std::map<QVPort, int> gLent;

// Rounds 16.16 fixed point to a byte and clamps what lies outside 0 to 1: 0.5 is 32768, and (32768
// * 255 + 32768) >> 16 = 128.
uint8_t Channel(QSFixed v) { return (uint8_t)std::clamp((int)(((long long)v * 255 + 0x8000) >> 16), 0, 255); }

unsigned ToRGB(const QVColor *c) {
  if (!c) return 0;
  switch (c->space) {
    // The factor copies the byte into all three channels: 128 gives 0x808080.
    case QVColorGray: return Channel(c->value[0]) * 0x10101u;
    case QVColorRGB: return Channel(c->value[0]) << 16 | Channel(c->value[1]) << 8 | Channel(c->value[2]);
    // Any other space is read as CMYK. Cyan 0.25 with black 0.5 leaves 0.25, so red is 64; the
    // minimum stops ink and black together from passing 1.
    default: {
      // CMYK: each ink with black, plainly.
      auto ink = [&](int i) { return Channel(QSFixedOne - std::min(QSFixedOne, c->value[i] + c->value[3])); };
      return ink(0) << 16 | ink(1) << 8 | ink(2);
    }
  }
}

}  // namespace

struct MemoryScreenProcs {
  static void Put(int x, int y, unsigned rgb) {
    if (!gScreen) return;
    qstest::Raster &r = gScreen->picture_;
    if (x < 0 || y < 0 || x >= r.width || y >= r.height) return;
    // Rows are packed without padding, three bytes a pixel: in a picture 200 wide, (10, 2) starts
    // at 3 * (2 * 200 + 10) = 1230.
    uint8_t *p = r.rgb.data() + 3 * ((size_t)y * r.width + x);
    p[0] = (uint8_t)(rgb >> 16), p[1] = (uint8_t)(rgb >> 8), p[2] = (uint8_t)rgb;
  }
  // Right and bottom are exclusive. The loop bounds are clipped to the picture, so a huge box
  // costs no more than the picture's own pixels.
  static void FillBox(int left, int top, int right, int bottom, unsigned rgb) {
    if (!gScreen) return;
    const qstest::Raster &r = gScreen->picture_;
    for (int y = std::max(top, 0); y < std::min(bottom, r.height); y++)
      for (int x = std::max(left, 0); x < std::min(right, r.width); x++) Put(x, y, rgb);
  }

  static void QSCALL SetColor(QVPort port, const QVColor *color) {
    FakePlatform::Current()->Record("Port.SetColor", {Arg(port), Arg(color)});
    gColors[port] = ToRGB(color);
  }
  static void QSCALL FillRect(QVPort port, const QSDevRect *r) {
    FakePlatform::Current()->Record("Port.FillRect", {Arg(port), Arg(r)});
    if (r) FillBox(r->left, r->top, r->right, r->bottom, gColors[port]);
  }
  // A border one pixel wide inside the rectangle.
  static void QSCALL FrameRect(QVPort port, const QSDevRect *r) {
    FakePlatform::Current()->Record("Port.FrameRect", {Arg(port), Arg(r)});
    // An empty rectangle must stop here, as the one-pixel strips below would still paint outside
    // it.
    if (!r || r->right <= r->left || r->bottom <= r->top) return;
    unsigned c = gColors[port];
    FillBox(r->left, r->top, r->right, r->top + 1, c);
    FillBox(r->left, r->bottom - 1, r->right, r->bottom, c);
    FillBox(r->left, r->top, r->left + 1, r->bottom, c);
    FillBox(r->right - 1, r->top, r->right, r->bottom, c);
  }
  static void QSCALL DrawLine(QVPort port, QSInt16 x1, QSInt16 y1, QSInt16 x2, QSInt16 y2) {
    FakePlatform::Current()->Record("Port.DrawLine", {Arg(port), Arg(x1), Arg(y1), Arg(x2), Arg(y2)});
    // Bresenham's line with dy kept negative, so one error term serves all directions. From (0,0)
    // to (3,1) it paints (0,0), (1,0), (2,1) and (3,1). The end test follows Put, so both ends are
    // painted and a line of no length is one pixel.
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1), sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy, x = x1, y = y1;
    for (;;) {
      Put(x, y, gColors[port]);
      if (x == x2 && y == y2) break;
      int e2 = 2 * err;
      if (e2 >= dy) err += dy, x += sx;
      if (e2 <= dx) err += dx, y += sy;
    }
  }
  // A fresh port on the picture for each window device.
  static GPort *QSCALL AcquireDevice(QVView view) {
    FakePlatform::Current()->Record("View.AcquireDevice", {Arg(view)});
    if (!gScreen) return nullptr;
    GPort *port = GPortCreate(&kHeap, 0, nullptr, gScreen->device_);
    if (!port) return nullptr;
    gScreen->devicesOut_++;
    // Only devices acquired after LendViewPorts get a loan; earlier ones have no band procedure
    // from here.
    if (gScreen->lend_) {
      auto *loan = new Loan{view, nullptr};
      gLoans[port] = loan;
      GPortSetClientData(port, loan);
      GPortSetBandProc(port, Band);
    }
    return port;
  }
  static void QSCALL ReleaseDevice(QVView view, GPort *device) {
    FakePlatform::Current()->Record("View.ReleaseDevice", {Arg(view), Arg(device)});
    if (!device) return;
    GPortDestroy(device);
    // The loan is freed after the port is destroyed, so a Band call made during the destruction
    // would still find it. GiveBack covers a pass that never ended. The device pointer serves only
    // as a key by now.
    if (auto at = gLoans.find(device); at != gLoans.end()) {
      GiveBack(at->second);
      delete at->second;
      gLoans.erase(at);
    }
    if (gScreen) gScreen->devicesOut_--;
  }

  // The passes of a lending device: the first pass (0) and a resumed one
  // (3) take the view's port when none is held; an ended (1) or suspended
  // (2) pass gives it back.
  static void Band(QSInt32 code, DevRecord *, void *data) {
    auto *loan = static_cast<Loan *>(data);
    if (!loan || !gScreen) return;
    // Taking a port only when none is held keeps the counts balanced if start codes repeat. When
    // the view gives no port, the loan stays empty and the next start tries again.
    if ((code == 0 || code == 3) && !loan->port && (loan->port = QVViewAcquirePort(loan->view))) {
      gLent[loan->port]++;
      gScreen->portsLent_++;
    }
    if (code == 1 || code == 2) GiveBack(loan);
  }
  static void GiveBack(Loan *loan) {
    if (!loan->port) return;
    // The counts go down before the view gets its port back, so a port destroyed by that very
    // release is not taken for a lent one, unless another device still holds it.
    if (--gLent[loan->port] == 0) gLent.erase(loan->port);
    if (gScreen) gScreen->portsLent_--;
    QVViewReleasePort(loan->view, loan->port);
    loan->port = nullptr;
  }
  static void NoteGone(QVPort port) {
    if (gScreen && gLent.count(port)) gScreen->lentPortsDestroyed_++;
  }
  static void QSCALL ReleaseContext(QVPort port) {
    NoteGone(port);
    // Passes the call on to the procedure LendViewPorts saved, so it is still recorded; a test may
    // have emptied that entry.
    if (gScreen && gScreen->releaseContext_) gScreen->releaseContext_(port);
  }
  static void QSCALL DetachContext(QVPort port) {
    NoteGone(port);
    if (gScreen && gScreen->detachContext_) gScreen->detachContext_(port);
  }
};

MemoryScreen::MemoryScreen(FakePlatform &fake, int width, int height) : fake_(&fake) {
  gScreen = this;
  // A new port can have the address of an old one, so colours and loans from an earlier screen
  // must not carry over.
  gColors.clear();
  gLent.clear();
  picture_.width = width, picture_.height = height;
  picture_.rgb.assign((size_t)width * height * 3, 0);
  auto *frame = new DevFrame{};
  frame->right = (QSInt16)width, frame->bottom = (QSInt16)height;
  // The device draws straight into picture_.rgb, with the same packed rows as Put. The vector must
  // not be resized while the device is open, or base would dangle.
  frame->rowBytes = width * 3, frame->colourKind = 1, frame->depth = 24, frame->base = picture_.rgb.data();
  frame_ = frame;
  libraryStarted_ = DevLibraryStart() != 0;
  auto *dev = new DevRecord{};
  if (libraryStarted_ && DevOpenByName(dev, "ORVANE_LowResMemDevice", &kHeap, frame, nullptr))
    device_ = dev;
  else
    delete dev;
  fake.port.SetColor = MemoryScreenProcs::SetColor;
  fake.port.FillRect = MemoryScreenProcs::FillRect;
  fake.port.FrameRect = MemoryScreenProcs::FrameRect;
  fake.port.DrawLine = MemoryScreenProcs::DrawLine;
  // When the device did not open, the fake's own entries stay, and only the port procedures reach
  // the picture.
  if (device_) {
    fake.viewKinds[0].AcquireDevice = MemoryScreenProcs::AcquireDevice;
    fake.viewKinds[0].ReleaseDevice = MemoryScreenProcs::ReleaseDevice;
  }
}

MemoryScreen::~MemoryScreen() {
  // Only the two chained entries are put back. The drawing procedures stay in the tables and
  // merely record once gScreen is null.
  if (lend_) {
    fake_->port.ReleaseContext = releaseContext_;
    fake_->port.DetachContext = detachContext_;
  }
  // The device goes first, as it was opened on the frame and needs the library.
  if (device_) {
    DevClose(static_cast<DevRecord *>(device_));
    delete static_cast<DevRecord *>(device_);
  }
  delete static_cast<DevFrame *>(frame_);
  if (libraryStarted_) DevLibraryEnd();
  // A later screen may have taken over gScreen, and its colours and loans must then survive.
  if (gScreen == this) {
    gColors.clear();
    gLent.clear();
    gScreen = nullptr;
  }
}

void MemoryScreen::LendViewPorts() {
  // A second pass would save this screen's own procedures as the previous ones, and ReleaseContext
  // would then call itself without end.
  if (lend_) return;
  lend_ = true;
  releaseContext_ = fake_->port.ReleaseContext;
  detachContext_ = fake_->port.DetachContext;
  fake_->port.ReleaseContext = MemoryScreenProcs::ReleaseContext;
  fake_->port.DetachContext = MemoryScreenProcs::DetachContext;
}

// The result is 0xRRGGBB. A point outside gives 0, the same as a black pixel.
unsigned MemoryScreen::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= picture_.width || y >= picture_.height) return 0;
  const uint8_t *p = picture_.at(x, y);
  return (unsigned)p[0] << 16 | p[1] << 8 | p[2];
}

qstest::Raster MemoryScreen::Crop(int left, int top, int right, int bottom) const {
  // Clamping right to at least left keeps the width from going negative: in a picture 200 wide,
  // 150 to 100 becomes 150 to 150, an empty crop.
  left = std::clamp(left, 0, picture_.width), right = std::clamp(right, left, picture_.width);
  top = std::clamp(top, 0, picture_.height), bottom = std::clamp(bottom, top, picture_.height);
  qstest::Raster out;
  out.width = right - left, out.height = bottom - top;
  for (int y = top; y < bottom; y++)
    out.rgb.insert(out.rgb.end(), picture_.at(left, y), picture_.at(left, y) + 3 * out.width);
  return out;
}

bool MemoryScreen::SavePng(const std::string &path) const {
  const std::string ppm = path + ".ppm";
  FILE *f = std::fopen(ppm.c_str(), "wb");
  if (!f) return false;
  // Binary PPM wants packed RGB rows from the top, which is how the picture is stored, so the
  // bytes go out unchanged.
  std::fprintf(f, "P6\n%d %d\n255\n", picture_.width, picture_.height);
  std::fwrite(picture_.rgb.data(), 1, picture_.rgb.size(), f);
  std::fclose(f);
  // Needs pnmtopng on the path. The temporary file is removed whether or not the conversion
  // worked.
  bool ok = qstest::RunCommand("(pnmtopng " + qstest::ShellQuote(ppm) + " > " + qstest::ShellQuote(path) + ")") == 0;
  std::remove(ppm.c_str());
  return ok;
}

}  // namespace qvtest
