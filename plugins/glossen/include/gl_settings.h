// The settings file Glossen.INI (Windows INI format) and the string
// utilities used with it.
#ifndef GL_SETTINGS_H
#define GL_SETTINGS_H

#include "qs_types.h"

struct SettingsReader {
  char *path;     // the settings file
  char *section;  // the current section, null before one is set
};

// Null when there is no memory.
SettingsReader *SettingsOpen();
void SettingsClose(SettingsReader *record);
void SettingsSetSection(SettingsReader *record, const char *name);
// Reads key name (name-index when index is not -1) of the current section
// by format: b 16-bit boolean (value begins with "Y"), d 16-bit integer,
// f float, x fixed, s buffer and 16-bit size (the rest of the text).
// False for an empty value.
bool SettingsRead(SettingsReader *record, const char *name, QSInt16 index, const char *format, ...);

// Cuts path in place at its last backslash and, after it, its last dot.
void PathSplit(char *path, char **dir, char **name, char **ext);
char *StrDup(const char *s);  // freed with GLFree; null for null
bool StrEqual(const char *a, const char *b);
// True when src fitted whole; else n - 1 characters and a terminator.
bool StrCopyBounded(char *dst, const char *src, QSInt32 n);

#endif
