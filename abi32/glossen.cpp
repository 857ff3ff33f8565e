// Records of the text touch-up plug-in as 32-bit Windows lays them out.
#include "gl_fontlist.h"

static_assert(sizeof(FontListEntry) == 32, "FontListEntry: 32 bytes");
static_assert(offsetof(FontListEntry, match) == 28, "FontListEntry: the matching entry last");
