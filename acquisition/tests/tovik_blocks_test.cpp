// Device lists are read only within their length.
#include <gtest/gtest.h>

#include <string>

#include "tovik_blocks.h"

TEST(TovikDeviceList, EndsWithinItsLength) {
  struct {
    std::string bytes;
    QSUns32 size;
  } const cases[] = {
      {std::string("\0\0", 2), 2},          // empty
      {std::string("A\0B\0\0", 5), 5},      // two names
      {std::string("A\0B\0\0junk", 9), 5},  // bytes after the end are not the list's
      {std::string("A\0B\0", 4), 0},        // no end within the length
      {std::string("Flatbed", 7), 0},       // no NUL at all
      {std::string("\0", 1), 0},            // one NUL is not an end
      {std::string(), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    // A copy of its exact length: reading past it is caught.
    std::string copy = c.bytes;
    char *heap = new char[copy.size() ? copy.size() : 1];
    copy.copy(heap, copy.size());
    EXPECT_EQ(TovikDeviceListSize(heap, static_cast<QSUns32>(copy.size())), c.size);
    delete[] heap;
  }
  EXPECT_EQ(TovikDeviceListSize(nullptr, 10), 0u);
}
