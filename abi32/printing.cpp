// Printing records on 32-bit Windows.
#include <cstddef>

#include "print_job.h"

// Fixes the printer record's layout for the 32-bit build. The three names take 64 bytes each, from
// 4, 68 and 132, which puts pictureEnabled at 196.
static_assert(sizeof(QVPrinterSpec) == 480, "QVPrinterSpec: 480 bytes");
static_assert(offsetof(QVPrinterSpec, driverName) == 4 && offsetof(QVPrinterSpec, deviceName) == 68 &&
                  offsetof(QVPrinterSpec, portName) == 132 && offsetof(QVPrinterSpec, pictureEnabled) == 196 &&
                  offsetof(QVPrinterSpec, picturePath) == 198 && offsetof(QVPrinterSpec, pictureDepth) == 472,
              "QVPrinterSpec: names, picture switch, path and depth");
