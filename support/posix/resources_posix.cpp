// Resources of builds without real resources: the data compiled in.
#include "resource_table_priv.h"

#include <strings.h>

void *QSPlatformResourceCopy(QSResourceModule module, const char *type, const char *name, QSInt32 *outSize) {
  const QSCompiledResource *list =
      module == QSResourceModule::Program ? kQSCompiledProgramResources : kQSCompiledLibraryResources;
  // Names and types compare without case, as resource look-ups do.
  for (const QSCompiledResource *r = list; r->type; r++)
    if (strcasecmp(r->type, type) == 0 && strcasecmp(r->name, name) == 0)
      return QSResourceCopy(r->data, r->size, outSize);
  return nullptr;
}
