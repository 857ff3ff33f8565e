// The program with pagecraft32 in its plug-in folder: it loads it, and a
// plug-in beside it gets pagecraft32's tables; raises cross between the
// plug-ins' code and the program's handler frames both ways.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "qs_test_folder.h"
#include "win_program_folder.h"

namespace {

using shelltest::ExeFolder;
using shelltest::Lines;

TEST(PageCraftProgram, LoadsPageCraftAndAPlugInTakesItsTables) {
  if (!shelltest::HaveDisplay()) return;
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  qstest::TempFolder temp{"pagecraftprogram"};
  const std::string built = ExeFolder() + PAGECRAFT_BUILD_FOLDER;
  ASSERT_NO_FATAL_FAILURE(shelltest::LayOutProgram(temp, {{built + "\\plug_ins\\pagecraft32.qpi", "pagecraft32.qpi"},
                                                          {built + "\\plug_ins_test\\pcclient.qpi", "pcclient.qpi"}}));
  const std::string report = temp.Path("report.txt");
  ASSERT_NO_FATAL_FAILURE(shelltest::RunProgramOnce(temp, "PAGECRAFT_CLIENT_REPORT", report));

  // The client's import found the three tables at their sizes, one table
  // for each of the versions served; its own frame caught the host's
  // refusal to replace a slot; its raise came back to the host's frame and
  // the host went on to its next notification procedure; then it was let go.
  EXPECT_EQ(
      Lines(qstest::ReadWholeFile(report)),
      (std::vector<std::string>{"tables read 65 write 53 write6 1 sysfont 8 sysfont0 1 read7 0", "replace 400b0006",
                                "content kind 0 elems 0 getelem 40000003", "raising", "went-on", "unloaded"}));
  shelltest::ForgetProgramSettings();
}

}  // namespace

#endif
