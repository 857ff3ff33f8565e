// Test plug-in "TestOk": passes every phase and keeps working.
#define TEST_PLUGIN_NAME "TestOk"
#define TEST_PLUGIN_TABLE "TestOkTable"
#define TEST_PLUGIN_VERSION 0x20000u
#define TEST_PLUGIN_INIT_OK 1
#define TEST_PLUGIN_GREET 10
#include "plugin_common.h"
