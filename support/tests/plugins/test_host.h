// The table "TestHost" that the plug-in tests publish to the test plug-ins,
// and the layout of the table each test plug-in publishes.
#ifndef QS_TEST_HOST_H
#define QS_TEST_HOST_H

#include "qs_types.h"

#define TestHostTableName "TestHost"

enum TestHostSelector {
  TestHostNotifierRegisterSel = 1,  // QSNotifierRegister
  TestHostGreetSel = 2,             // replaceable: answers 1
  TestHostNoteSel = 3,              // appends a line to the test's log
  TestHostSlotCount = 3
};

typedef void(QSCALL *TestNotifierRegisterProc)(QSInt32 kind, void *owner, void *procedure, void *clientData);
typedef QSInt32(QSCALL *TestGreetProc)(void);
typedef void(QSCALL *TestNoteProc)(const char *line);

// Slots of each plug-in's own table (version 1).
enum TestPlugInSelector {
  TestPlugInAnswerSel = 1,  // () -> 42, worked out through "QuilSupport"
  TestPlugInRaiseSel = 2,   // (code): raises it through Core slot 1
  TestPlugInCatchSel = 3,   // (host proc, code) -> what the plug-in's own frame caught
  TestPlugInSlotCount = 3
};

typedef QSInt32(QSCALL *TestAnswerProc)(void);
typedef void(QSCALL *TestRaiseProc)(QSUns32 code);
typedef void(QSCALL *TestHostRaiseProc)(QSUns32 code);
typedef QSUns32(QSCALL *TestCatchProc)(TestHostRaiseProc hostProc, QSUns32 code);

#endif
