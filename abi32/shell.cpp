// Shell records on 32-bit Windows: the plug-in record handed to the
// extension host.
#include "shell_ext_manager.h"

static_assert(sizeof(ShellPlugInRecord) == 12, "plug-in record: path, module and entry");
