// scribant32.qpi: the plug-in's entry.
#include "qs_plugin_entry.h"
#include "scribant.h"

QS_PLUGIN_MAIN_EXPORT(ScribantPlugInMain)
