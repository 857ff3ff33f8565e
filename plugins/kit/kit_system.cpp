// The system procedures in use: the platform's unless a test set others.
#include "plugin_kit.h"

namespace {
const PlugInKitSystem *gSystem = nullptr;
}

void PlugInKitSetSystem(const PlugInKitSystem *system) { gSystem = system; }

const PlugInKitSystem &PlugInKitCurrentSystem() { return gSystem ? *gSystem : PlugInKitDefaultSystem(); }
