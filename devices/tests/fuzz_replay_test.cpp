// Inputs that once broke the path fuzz target, replayed on every run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

// Renames the fuzz target's entry point while its source is included, so the test can call it
// directly and this program does not define libFuzzer's symbol.
#define LLVMFuzzerTestOneInput PathFuzzOneInput
#include "../fuzz/path_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

TEST(PathFuzzRegressions, EveryKeptInputRunsToTheEnd) {
  const std::filesystem::path dir = std::filesystem::path(QS_SOURCE_DIR) / "devices" / "fuzz" / "regressions";
  int n = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(PathFuzzOneInput(bytes.data(), bytes.size()), 0);
    ++n;
  }
  // Without this count an empty directory would pass without replaying anything.
  EXPECT_GT(n, 0) << "no inputs found in " << dir;
}

}  // namespace
