// What the shell's test plug-ins saw, read by the test through the export
// ShellTestPlugInGetReport of the good one.
#ifndef SHELL_TEST_PLUGIN_H
#define SHELL_TEST_PLUGIN_H

#include "qs_types.h"

// The kinds built from shell_test_plugin.cpp (SHELL_TEST_PLUGIN_KIND).
#define SHELL_TEST_PLUGIN_GOOD 0
#define SHELL_TEST_PLUGIN_BAD_HANDSHAKE 1
#define SHELL_TEST_PLUGIN_NEW_TABLES 2
#define SHELL_TEST_PLUGIN_NO_ENTRY 3

// What the helper library of the plug-in with a helper answers, through
// the plug-in's export ShellTestPlugInAskHelper.
#define SHELL_TEST_PLUGIN_HELPER_VALUE 4711
typedef QSInt32 (*ShellTestPlugInAskHelperProc)(void);

// The table the plug-in that needs newer tables publishes in its export.
#define SHELL_TEST_NEW_TABLES_TABLE "ShellTestNewTables"

struct ShellTestPlugInReport {
  // Handed to PlugInMain.
  void *mainWindow;
  void *module;
  // At the handshake: "QuilView" slot 47, whether it replaced another
  // entry, and whether "Win" was served.
  void *slot47AtHandshake;
  QSInt32 slot47ReplacedAtHandshake;
  QSInt32 winAtHandshake;
  // At the import: the tables found.
  void *support, *viewer, *win, *model, *lym;
  // "QuilView" answered through its slot 13 (open documents) at the init.
  QSInt32 numDocs;
  QSInt32 initialised;
};

// Where the good one also writes its report when it starts, and
// "unloaded" when it goes.
#define SHELL_TEST_PLUGIN_REPORT_VARIABLE "SHELL_TEST_PLUGIN_REPORT"

typedef const ShellTestPlugInReport *(*ShellTestPlugInReportProc)(void);

#endif
