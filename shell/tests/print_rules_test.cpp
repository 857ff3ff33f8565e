// The print dialog's rules: the answer to each common-dialog error and
// the dialog's place over a window.
#include <gtest/gtest.h>

#include "qs_resource_ids.h"
#include "shell_print.h"

namespace {

TEST(ShellPrintRules, CommonDialogErrorsGiveTheirMessageOrAnotherTry) {
  struct Case {
    uint32_t error;
    int32_t message;
    bool retry, clearDefault, clearMark;
  } cases[] = {
      {0, 0, false, false, false},
      {0x1001, QS_STR_PRINTER_SETUP, false, false, false},
      {0x1002, QS_STR_PRINTER_NOT_FOUND, false, false, false},
      {0x100B, QS_STR_PRINTER_NOT_FOUND, false, false, false},
      {0x1003, 0, true, true, false},
      {0x1004, QS_STR_PRINTER_DRIVER, false, false, false},
      {0x1005, QS_STR_PRINTER_START, false, false, false},
      {0x1006, QS_STR_PRINTER_START, false, false, false},
      {0x1007, QS_STR_NO_PRINTER, false, false, false},
      {0x1008, QS_STR_NO_PRINTER, false, false, false},
      {0x100A, QS_STR_PRINTER_INFO, false, false, false},
      {0x100C, 0, true, false, true},
      {0x1009, QS_STR_PRINTER_ERROR, false, false, false},
      {0xFFFF, QS_STR_PRINTER_ERROR, false, false, false},
  };
  // In these rows a message and another try exclude each other. Each retry also names one thing to
  // clear first, the return-default request for 0x1003 and the default mark for 0x100C, so the
  // second try differs from the first. 0x1009 and the unknown 0xFFFF share the general message.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    const ShellPrintErrorAction a = ShellPrintDialogErrorAction(c.error);
    EXPECT_EQ(a.message, c.message);
    EXPECT_EQ(a.retry, c.retry);
    EXPECT_EQ(a.clearReturnDefault, c.clearDefault);
    EXPECT_EQ(a.clearDefaultMark, c.clearMark);
  }
}

TEST(ShellPrintRules, DialogIsPlacedOverTheWindowAndKeptOnTheScreen) {
  struct Case {
    const char *name;
    ShellPlaceRect ref;
    bool belowMenus, toolBar;
    int32_t x, y;
  } cases[] = {
      {"centred, 16 below the top", {100, 100, 700, 500}, false, false, 250, 116},
      {"below the menus", {100, 100, 700, 500}, true, false, 250, 156},
      {"and the tool bar", {100, 100, 700, 500}, true, true, 250, 188},
      {"window above the screen", {-50, -300, 250, 10}, false, false, 0, 0},
      {"window past the right and bottom", {900, 700, 1300, 900}, false, false, 724, 468},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // No row expects -1, so a coordinate that is never written shows up.
    int32_t x = -1, y = -1;
    // The dialog is 300 by 300 on a 1024 by 768 screen. Across, 100 + (600 - 300) / 2 is 250.
    // Down, 100 + 16 is 116, the menu height of 40 makes it 156 and the tool bar adds 32 for 188.
    // The last row would start at 950, 716 and is pulled back to 1024 - 300 and 768 - 300.
    ShellPlaceDialogOver(c.ref, c.belowMenus, 40, c.toolBar, 300, 300, 1024, 768, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

}  // namespace
