// Test plug-in "TestOld": speaks an older handshake version.
#define TEST_PLUGIN_NAME "TestOld"
#define TEST_PLUGIN_TABLE "TestOldTable"
#define TEST_PLUGIN_VERSION 0x10000u
#define TEST_PLUGIN_INIT_OK 1
#define TEST_PLUGIN_GREET 1000
#include "plugin_common.h"
