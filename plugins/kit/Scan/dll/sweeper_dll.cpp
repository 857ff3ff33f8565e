// sweeper32.qpi: the plug-in's entry and its exported dialog procedures.
#include "scan_win.h"
#include "qs_plugin_entry.h"
#include "sweeper.h"

QS_PLUGIN_MAIN_EXPORT(SweeperPlugInMain)
