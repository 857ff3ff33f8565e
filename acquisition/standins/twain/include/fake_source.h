// A data source of our own for the tests: a script says what it offers
// (pixel types, pixel flavour, resolution, page size and pixels, buffer
// sizes, feeder, how a page ends) and every call that changes something is
// written to its trace. The operating system is reached through hooks, so
// that the same source runs in a native test and inside the fake source
// DLL under Windows.
#ifndef FAKE_SOURCE_H
#define FAKE_SOURCE_H

#include <string>
#include <vector>

#include "twain_proto.h"

struct FakeSourceHooks {
  // Containers handed to the application: movable memory and its lock.
  void *(*memAlloc)(TW_UINT32 size);
  void *(*memLock)(void *handle);
  void (*memUnlock)(void *handle);
  // The source's event, posted to the parent window when its user
  // interface is "pressed", and its test on a message the application offers.
  void (*postEvent)(void *parent);
  bool (*isEvent)(const void *message);
};

class FakeSource {
 public:
  explicit FakeSource(const FakeSourceHooks &hooks) : hooks_(hooks) {}
  // Script lines (one directive each):
  //   name TEXT                       product name
  //   types one N | types enum N...   the ICAP_PIXELTYPE container offered
  //   flavor one N | flavor enum CURRENT N... | flavor range CURRENT
  //   image WIDTH LENGTH PIXELTYPE BITS SAMPLES
  //   pnm PATH                        page size and pixels from a P4/P5/P6 file
  //   resolution X Y                  decimal dots per inch
  //   buffer PREFERRED MINIMUM MAXIMUM
  //   stop BYTES                      the page ends after that many bytes
  //   cancel                          the user interface is closed unscanned
  //   feeder ENABLED LOADED
  //   compression N | planar | refuse CAP (its MSG_SET fails)
  //   claim COUNT                     enumerations say they hold COUNT items
  // False with the reason when a line is not understood.
  bool Load(const std::string &script, std::string *error);
  TW_UINT16 Entry(TW_IDENTITY *origin, TW_UINT32 group, TW_UINT16 argument, TW_UINT16 message, TW_MEMREF data);
  const std::string &Trace() const { return trace_; }
  // The page's bytes as the source delivers them.
  const std::vector<unsigned char> &Pixels() const { return pixels_; }

 private:
  TW_UINT16 Capability(TW_UINT16 message, TW_CAPABILITY *cap);
  TW_UINT16 Transfer(TW_IMAGEMEMXFER *x);
  TW_UINT16 Fail(TW_UINT16 code) {
    condition_ = code;
    return TWRC_FAILURE;
  }
  void Note(const std::string &line) { trace_ += line + "\n"; }
  TW_UINT32 RowBytes() const;

  FakeSourceHooks hooks_;
  std::string trace_, name_ = "Fake Source";
  std::string typesKind_, flavorKind_;
  std::vector<TW_UINT32> types_, flavor_;
  TW_UINT32 flavorCurrent_ = 0, claim_ = 0;
  TW_INT32 width_ = 16, length_ = 4;
  TW_INT16 pixelType_ = TWPT_GRAY, bits_ = 8, samples_ = 1;
  TW_FIX32 xres_{300, 0}, yres_{300, 0};
  TW_UINT32 preferred_ = 16384, minimum_ = 1024, maximum_ = 65536;
  TW_UINT32 stop_ = 0xFFFFFFFFu, sent_ = 0, feederEnabled_ = 0, feederLoaded_ = 0;
  TW_UINT16 compression_ = TWCP_NONE, condition_ = TWCC_SUCCESS;
  bool planar_ = false, cancel_ = false, enabled_ = false, open_ = false;
  std::vector<TW_UINT16> refused_;
  std::vector<unsigned char> pixels_;
  bool pixelsFromFile_ = false;
};

#endif
