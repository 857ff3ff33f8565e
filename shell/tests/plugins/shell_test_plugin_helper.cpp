// A library of the test plug-in with a helper: it lies beside the plug-in
// in the plug-in folder, never beside the program.
#include "shell_test_plugin.h"

extern "C" __declspec(dllexport) QSInt32 ShellTestPlugInHelperValue(void) { return SHELL_TEST_PLUGIN_HELPER_VALUE; }
