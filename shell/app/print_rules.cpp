// The print dialog's rules: the answer to a common-dialog error and the
// dialog's place over a window.
#include "shell_print.h"

#include "qs_resource_ids.h"

namespace {

// The common print dialog's extended errors.
enum : uint32_t {
  kSetupFailure = 0x1001,
  kParseFailure = 0x1002,
  kReturnDefaultFailure = 0x1003,
  kLoadDriverFailure = 0x1004,
  kGetDevModeFailure = 0x1005,
  kInitFailure = 0x1006,
  kNoDevices = 0x1007,
  kNoDefaultPrinter = 0x1008,
  kCreateICFailure = 0x100A,
  kPrinterNotFound = 0x100B,
  kDefaultDifferent = 0x100C,
};

}  // namespace

// A nonzero error gives either a message number or a retry, not both. Each retry carries one flag
// that tells the caller what to clear, so that the second attempt differs from the first. Codes
// outside the list share the general printer message.
ShellPrintErrorAction ShellPrintDialogErrorAction(uint32_t error) {
  ShellPrintErrorAction a;
  switch (error) {
    case 0: break;
    case kSetupFailure: a.message = QS_STR_PRINTER_SETUP; break;
    case kParseFailure:
    case kPrinterNotFound: a.message = QS_STR_PRINTER_NOT_FOUND; break;
    case kReturnDefaultFailure:
      a.retry = true;
      a.clearReturnDefault = true;
      break;
    case kLoadDriverFailure: a.message = QS_STR_PRINTER_DRIVER; break;
    case kGetDevModeFailure:
    case kInitFailure: a.message = QS_STR_PRINTER_START; break;
    case kNoDevices:
    case kNoDefaultPrinter: a.message = QS_STR_NO_PRINTER; break;
    case kCreateICFailure: a.message = QS_STR_PRINTER_INFO; break;
    case kDefaultDifferent:
      a.retry = true;
      a.clearDefaultMark = true;
      break;
    default: a.message = QS_STR_PRINTER_ERROR; break;
  }
  return a;
}

void ShellPlaceDialogOver(const ShellPlaceRect &reference, bool belowMenus, int32_t frameHeights, bool toolBar,
                          int32_t width, int32_t height, int32_t screenWidth, int32_t screenHeight, int32_t *x,
                          int32_t *y) {
  int32_t top = reference.top;
  if (belowMenus) top += frameHeights + (toolBar ? 32 : 0);
  // Centres the dialog on the reference: with edges 100 and 500 and a width of 200, px is 300 -
  // 100 = 200.
  int32_t px = (reference.left + reference.right) / 2 - width / 2;
  if (px < 0) px = 0;
  // The far limit is applied after the test for 0, so a dialog wider than the screen ends at the
  // right edge and gets a negative x. The vertical limits below work in the same order.
  if (px + width > screenWidth) px = screenWidth - width;
  int32_t py = top + 16;
  if (py < 0) py = 0;
  if (py + height > screenHeight) py = screenHeight - height;
  *x = px;
  *y = py;
}
