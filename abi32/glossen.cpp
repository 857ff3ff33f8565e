// Records of the text touch-up plug-in as 32-bit Windows lays them out.
#include "gl_fontlist.h"

static_assert(sizeof(FontListEntry) == 32, "FontListEntry: 32 bytes");
static_assert(offsetof(FontListEntry, match) == 28, "FontListEntry: the matching entry last");

// The text tool's record ends before the reserved word: 44 bytes, no DoLeave.
#include "gl_tool.h"
static_assert(offsetof(QVToolRec, reserved) == 44, "the text tool's record: 44 bytes");
