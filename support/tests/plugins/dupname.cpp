// Test plug-in "TestOk": announces the name the good plug-in already has.
#define TEST_PLUGIN_NAME "TestOk"
#define TEST_PLUGIN_TABLE "TestDupTable"
#define TEST_PLUGIN_VERSION 0x20000u
#define TEST_PLUGIN_INIT_OK 1
#define TEST_PLUGIN_GREET 10000
#include "plugin_common.h"
