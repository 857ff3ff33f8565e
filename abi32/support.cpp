// Records of the extension host shared with plug-ins.
#include <cstddef>

#include "qs_ext.h"
#include "qs_plugin.h"

// Stops the 32-bit build when a record shared with plug-ins changes size or moves a checked field,
// since a plug-in compiled against the old layout would read the wrong words.
static_assert(sizeof(QSExtKindProcsRec) == 24, "extension kind procs: size and five procedures");
static_assert(sizeof(QSExtHandshakeRec) == 16 && offsetof(QSExtHandshakeRec, secondStage) == 12,
              "handshake record: version, extension, core table, second stage");
// The atoms take 2 bytes each, at 4 and 6, so the four procedures start at 8 and end at 24.
static_assert(sizeof(QSExtHandshakeDataRec) == 24 && offsetof(QSExtHandshakeDataRec, hostName) == 4 &&
                  offsetof(QSExtHandshakeDataRec, extensionName) == 6 &&
                  offsetof(QSExtHandshakeDataRec, exportProc) == 8,
              "handshake data: version, two atoms, four procedures");
static_assert(sizeof(QSPlugInAppData) == 8, "PlugInMain record: main window, module");
