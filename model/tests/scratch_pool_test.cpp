/*
 * Checks that the scratch pool hands out distinct buffers, reuses released ones and refuses bad
 * requests with an error.
 */
#include "model_test_util.h"

using namespace modeltest;

namespace {

TEST(ScratchPool, ReusesFreeBuffersAndRefusesOversizedRequests) {
  PDScratchPool pool = PDScratchPoolNew();
  void *a = PDScratchPoolGet(pool, 0, 10);
  void *b = PDScratchPoolGet(pool, 0, 10);
  EXPECT_NE(a, b);
  // Ten bytes were asked for, but the pool must provide at least 1024, which these writes rely on.
  std::memset(a, 1, 1024);
  std::memset(b, 2, 1024);
  PDScratchPoolRelease(pool, b);
  EXPECT_EQ(PDScratchPoolGet(pool, 0, 1024), b);
  PDScratchPoolRelease(pool, a);
  void *big = PDScratchPoolGet(pool, 0, 5000);
  std::memset(big, 3, 5000);
  EXPECT_EQ(Raised([&] { PDScratchPoolGet(pool, 1, 0x10000); }), QSErrArrayTooBig);
  EXPECT_EQ(Raised([&] { PDScratchPoolGet(pool, 6, 1); }), QSErrBadParm);
  int stranger;
  PDScratchPoolRelease(pool, &stranger);
  PDScratchPoolRelease(pool, nullptr);
  PDScratchPoolDestroy(pool);
}

}  // namespace
