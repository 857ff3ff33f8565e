#include <gtest/gtest.h>
#include "cff_internal.h"
TEST(Placeholder, Builds) {}
