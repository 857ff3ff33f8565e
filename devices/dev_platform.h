// Platform calls of the graphics library, one file per platform.
#ifndef DEV_PLATFORM_H
#define DEV_PLATFORM_H

#include <stddef.h>

// Moveable global memory, locked: answers the address and the handle that
// frees it, or null.
void *DevGlobalAlloc(size_t size, void **handle);
void DevGlobalFree(void *handle);

#endif
