// The export of the plug-in library pagecraft32.
#include "pagecraft.h"
#include "qs_plugin_entry.h"

QS_PLUGIN_MAIN_EXPORT(PageCraftPlugInMain)
