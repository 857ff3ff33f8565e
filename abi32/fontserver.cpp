// Records of the font server with sizes the host relies on.
#include "fs_type1.h"

// The Type 1 server's host record: 13 words.
static_assert(sizeof(FST1HostRecord) == 52 && offsetof(FST1HostRecord, instanceKeyWord) == 48, "FST1HostRecord");
