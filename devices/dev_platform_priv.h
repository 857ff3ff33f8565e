// Platform calls of the graphics library, one file per platform.
#ifndef DEV_PLATFORM_PRIV_H
#define DEV_PLATFORM_PRIV_H

#include <stddef.h>

// Moveable global memory, locked: answers the address and the handle that
// frees it, or null.
void *DevGlobalAlloc(size_t size, void **handle);
void DevGlobalFree(void *handle);

// The desktop's pixel format and size (a frame without pixels); false where
// there is no desktop, and the library then uses its memory stand-in.
bool DevPlatformScreenFormat(int *colourKind, int *depth, int *width, int *height);

#include "dev_device.h"

// The screen palette of the desktop, made at library start (true where
// there is none) and freed at its end; its entries for the screen frame
// (false when the desktop has no palette).
bool DevPlatformScreenPaletteStart();
void DevPlatformScreenPaletteEnd();
bool DevPlatformScreenPalette(QSInt32 *count, const uint8_t **entries);

// The message procedure of the device-context kinds.
DevBool DevPlatformDCMessage(DevRecord *dev, QSInt32 msg, void *arg1, void *arg2, bool hiRes, bool printer);

#endif
