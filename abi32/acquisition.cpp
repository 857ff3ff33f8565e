// The records handed across the acquisition boundary on 32-bit Windows.
#include "tovik_blocks.h"

// Stops the 32-bit build when a record passed between the acquisition server, its library and the
// device modules changes layout. Sizes catch added or widened fields, and offsets catch moves that
// leave the size alone. The acknowledgement record needs no packing: 4 + 2 + 2 + 512 bytes put
// file at 520, and its own 512 bytes end the record at 1032.
static_assert(sizeof(TovikAckRecord) == 1032 && offsetof(TovikAckRecord, file) == 520, "acknowledgement record");
static_assert(sizeof(TovikRequestBlock) == 1600, "request block");
// The 2-byte language after three pointers puts allocate at 14, not 16, so these offsets hold only
// with one-byte packing.
static_assert(offsetof(TovikRequestBlock, allocate) == 14 && offsetof(TovikRequestBlock, free) == 18 &&
                  offsetof(TovikRequestBlock, acknowledge) == 26 && offsetof(TovikRequestBlock, cancel) == 34 &&
                  offsetof(TovikRequestBlock, pixelFlavor) == 38 && offsetof(TovikRequestBlock, status) == 56 &&
                  offsetof(TovikRequestBlock, documentType) == 58 && offsetof(TovikRequestBlock, product) == 60 &&
                  offsetof(TovikRequestBlock, device) == 316 && offsetof(TovikRequestBlock, file) == 572 &&
                  offsetof(TovikRequestBlock, error) == 1084 && offsetof(TovikRequestBlock, reserved1596) == 1596,
              "request block fields");
static_assert(sizeof(TovikModuleBlock) == 1894, "module block");
// Two words at 22 stand here where the request block has four, so pixelFlavor falls at 30 instead
// of 38. Code must not read one block through the other's type.
static_assert(offsetof(TovikModuleBlock, allocate) == 14 && offsetof(TovikModuleBlock, free) == 18 &&
                  offsetof(TovikModuleBlock, pixelFlavor) == 30 && offsetof(TovikModuleBlock, pluginFlavor) == 34 &&
                  offsetof(TovikModuleBlock, imageKind) == 48 && offsetof(TovikModuleBlock, bitsPerSample) == 52 &&
                  offsetof(TovikModuleBlock, width) == 54 && offsetof(TovikModuleBlock, xResolution) == 62 &&
                  offsetof(TovikModuleBlock, bytesPerLine) == 66 && offsetof(TovikModuleBlock, paletteRed) == 70 &&
                  offsetof(TovikModuleBlock, paletteBlue) == 582 && offsetof(TovikModuleBlock, bandTop) == 838 &&
                  offsetof(TovikModuleBlock, bandRight) == 850 && offsetof(TovikModuleBlock, status) == 854 &&
                  offsetof(TovikModuleBlock, documentType) == 856 && offsetof(TovikModuleBlock, pagePending) == 860 &&
                  offsetof(TovikModuleBlock, name) == 862 && offsetof(TovikModuleBlock, device) == 1118 &&
                  offsetof(TovikModuleBlock, errorText) == 1374 && offsetof(TovikModuleBlock, data) == 1886 &&
                  offsetof(TovikModuleBlock, context) == 1890,
              "module block fields");
