// Records that cross the port interface, as 32-bit Windows lays them out.
#include <cstddef>

#include "gport.h"

// Checks at compile time the sizes and key offsets of the port interface's records, then of the
// device and calibration records. Each group follows the header that declares its types. A size
// alone would miss two swapped fields of equal width, so the port base is checked by offset too.
static_assert(sizeof(GPortAllocator) == 12, "allocator record: three words");
static_assert(sizeof(GPortPoint) == 8 && sizeof(GPortMatrix) == 24 && sizeof(GPortFloatMatrix) == 24,
              "points, matrices");
static_assert(sizeof(GPortColor) == 32 && sizeof(GPortColorFull) == 36, "colour: eight words, nine in full");
static_assert(GPortImageHeadSize == 32 && sizeof(GPortImage) == 48, "image record: eight words, then the soft mask");
static_assert(sizeof(GPortCalGray) == 28 && sizeof(GPortCalRGB) == 72 && sizeof(GPortCalCMYK) == 216 &&
                  sizeof(GPortLabSpace) == 40,
              "calibrated spaces");
static_assert(sizeof(GPortRegion) == 16 && offsetof(GPortPlacedRegion, region) == 8, "region head, placed region");
// The table pointer takes bytes 0 to 3 and the 12-byte allocator 4 to 15, which puts kind at 16.
// Growing GPortAllocator would move the fields after it.
static_assert(offsetof(GPort, alloc) == 4 && offsetof(GPort, kind) == 16 && offsetof(GPort, clientData) == 24,
              "port base: table, allocator, kind, hook, client data");
static_assert(sizeof(GPortProcs) == 51 * 4, "51 operations");

#include "dev_device.h"
static_assert(sizeof(DevFrame) == 48, "device frame: 48 bytes");

#include "dev_colour.h"
static_assert(sizeof(CalGrayCopy) == 1064 && sizeof(CalRGBCopy) == 3164 && sizeof(CalCMYKCopy) == 224 &&
                  sizeof(LabCopy) == 52,
              "port copies of the calibrated spaces");
static_assert(sizeof(DevCalGray) == 300 && sizeof(DevCalRGB) == 860, "device calibration records");
