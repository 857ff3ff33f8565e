// The resource rows and the platform's part of loading them.
#ifndef QS_RESOURCE_TABLE_PRIV_H
#define QS_RESOURCE_TABLE_PRIV_H

#include <stddef.h>

#include "qs_types.h"

// Data compiled into builds without real resources (made by
// resources/make_resources.py); each list ends with a null type.
struct QSCompiledResource {
  const char *type;
  const char *name;
  const char *data;
  QSUns32 size;
};
extern const QSCompiledResource kQSCompiledProgramResources[];
extern const QSCompiledResource kQSCompiledLibraryResources[];

enum class QSResourceModule { Program, Library };

// A zero-terminated copy of size bytes (QSMemAlloc), or null.
void *QSResourceCopy(const void *data, size_t size, QSInt32 *outSize);
// Finds the resource of the given type ("RCDATA" is the raw-data type) and
// name in the module and answers QSResourceCopy of it, or null.
void *QSPlatformResourceCopy(QSResourceModule module, const char *type, const char *name, QSInt32 *outSize);

#endif
