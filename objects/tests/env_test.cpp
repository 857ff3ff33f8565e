/*
 * Registers objtest::ObjectsEnv with googletest, which takes ownership, during static
 * initialisation.
 */
#include "obj_test_util.h"

static ::testing::Environment *const kObjectsEnv = ::testing::AddGlobalTestEnvironment(new objtest::ObjectsEnv);
