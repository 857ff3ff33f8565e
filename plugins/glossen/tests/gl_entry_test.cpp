// glossen32 joins the host after pagecraft32 and takes its three tables at
// their exact versions; without them it is unloaded at its import.
#include "gl_test_host.h"

namespace gltest {
namespace {

TEST_F(GlossenTest, JoinsWithPageCraftsTablesAtTheirVersions) {
  EXPECT_EQ(gGLRead, HFTFindByName(A(PageCraftReadTableName), 6));
  EXPECT_EQ(gGLWrite, HFTFindByName(A(PageCraftWriteTableName), 7));
  EXPECT_EQ(gGLSysFont, HFTFindByName(A(PDSysFontTableName), 6));
  EXPECT_EQ(gGLViewVersion, 0x20002u);
}

TEST(GlossenJoin, WithoutPageCraftTheImportFailsAndThePlugInIsUnloaded) {
  qstest::PlugInHost host;
  ASSERT_TRUE(host.Start({{"glossen32.qpi", GlossenPlugInMain}}));
  ASSERT_EQ(host.failures.size(), 1u);
  EXPECT_EQ(host.failures[0].plugIn, "glossen32.qpi");
  EXPECT_EQ(host.failures[0].phase, QSExtPhaseImport);
  EXPECT_FALSE(host.Running("glossen32.qpi"));
}

}  // namespace
}  // namespace gltest
