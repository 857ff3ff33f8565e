// Fuzz target: the TrueType rebuild of embedded programs. The first byte
// picks the options (bit 0: rename); the rest is the program. A rebuilt
// program must itself need nothing more and stay within the input's size
// plus the tables made; refused or unneeded rebuilds leave the output as
// it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tt_rebuild.h"

namespace {

// The name, OS/2 and post tables made, their directory entries and the
// padding of 64 tables come to well under this.
constexpr size_t kMostAdded = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const bool rename = data[0] & 1;
  std::vector<unsigned char> out{0x5A};
  const TTRebuildResult r = TTAddMissingTables(data + 1, size - 1, "QSEmb1", &out, rename);
  if (r != TTRebuildDone) {
    if (out.size() != 1 || out[0] != 0x5A) std::abort();
    return 0;
  }
  if (out.size() > size - 1 + kMostAdded) std::abort();
  std::vector<unsigned char> again;
  if (TTAddMissingTables(out.data(), out.size(), "QSEmb2", &again) != TTRebuildNotNeeded) std::abort();
  return 0;
}
