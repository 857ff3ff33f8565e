// The export of the plug-in library slimdoc32.
#include "qs_plugin_entry.h"
#include "slimdoc.h"

QS_PLUGIN_MAIN_EXPORT(SlimDocPlugInMain)
