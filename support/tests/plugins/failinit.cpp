// Test plug-in "TestFailInit": fails its initialisation.
#define TEST_PLUGIN_NAME "TestFailInit"
#define TEST_PLUGIN_TABLE "TestFailTable"
#define TEST_PLUGIN_VERSION 0x20000u
#define TEST_PLUGIN_INIT_OK 0
#define TEST_PLUGIN_GREET 100
#include "plugin_common.h"
