// The portable answers of the modules loaded at run time: the heap hook and the driver capabilities.
#include "shell_modules.h"

void ShellFillPSDriverCaps(long answer580, long answer51, long answer41, ShellPSDriverCaps *caps) {
  if (!caps) return;
  if (answer580 > 0) caps->capability580 = static_cast<int32_t>(answer580);
  caps->capability51 = (answer51 >= 0 && answer51 <= 3) ? static_cast<int32_t>(answer51) : 0;
  caps->capability51Is3 = answer51 == 3 ? 1 : 0;
  if (answer41 > 0) caps->capability41 = static_cast<int32_t>(answer41);
}

int ShellHeapErrorAnswer(int code) { return (code == 2 || code == 4 || code == 5) ? 0 : 1; }
