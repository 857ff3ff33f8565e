// What the settings reader asks of the platform.
#ifndef GL_SETTINGS_PLAT_H
#define GL_SETTINGS_PLAT_H

#include "qs_types.h"

// The full path of the module (the plug-in's library), in the ANSI code
// page; false when it cannot be had.
bool GLPlatModulePath(void *module, char *buffer, QSInt32 size);
bool GLPlatFileExists(const char *path);
// The profile read: value of key in section of file (a bare name is looked
// for in the Windows folder), default when absent; its length.
QSInt32 GLPlatProfileString(const char *section, const char *key, const char *fallback, char *buffer, QSInt32 size,
                            const char *file);

#endif
