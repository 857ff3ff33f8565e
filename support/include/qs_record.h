// Records that begin with their byte count (`size`), shared with plug-ins
// and callers built against other versions: such a record may be shorter
// than ours, and a field its size does not cover whole is never read.
#ifndef QS_RECORD_H
#define QS_RECORD_H

#include <stddef.h>

// Whether the record carries `field` whole. A negative size covers nothing.
#define QSSizeCovers(rec, Type, field) \
  ((long long)(rec)->size >= (long long)(offsetof(Type, field) + sizeof(((Type *)0)->field)))

#endif
