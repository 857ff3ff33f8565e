#include <gtest/gtest.h>

#include <string>

#include "scene.h"

namespace {

// A port's states start in calibrated gray 0 and hold their spaces as plain
// records; device procedures get the converter copies with their tables.
TEST(RenderingPortSpaces, CalibratedColoursReachDevicesAsConverterCopies) {
  const struct Case {
    const char *name, *ops;
    char expect;
  } cases[] = {
      {"the starting colour", "0 0 4 4 re f", '#'},
      {"a fill after a pattern of clips", "q 0 0 4 4 re W n 0 0 4 4 re f Q", '#'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SceneCanvas canvas(4, 4, 1);
    ASSERT_NE(canvas.port, nullptr);
    ASSERT_TRUE(PlayScene(canvas.port, c.ops));
    EXPECT_FALSE(GPortCheckError(canvas.port));
    EXPECT_EQ(std::string(4, c.expect) + "\n" + std::string(4, c.expect) + "\n" + std::string(4, c.expect) + "\n" +
                  std::string(4, c.expect),
              canvas.art());
  }
}

}  // namespace
