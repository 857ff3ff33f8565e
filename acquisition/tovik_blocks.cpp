// Reading what crosses the acquisition boundary.
#include "tovik_blocks.h"

extern "C" QSUns32 TovikDeviceListSize(const char *list, QSUns32 length) {
  if (!list) return 0;
  // The first two NULs in a row end the list (an empty list is just those).
  for (QSUns32 i = 0; i + 1 < length; ++i)
    if (list[i] == 0 && list[i + 1] == 0) return i + 2;
  return 0;
}
