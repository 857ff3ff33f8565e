// The table "TestTablesTable" (version 1) that the test plug-in "TestTables"
// publishes: it reaches documents through "PDModel" and their objects
// through "Lym".
#ifndef TABLES_PLUGIN_H
#define TABLES_PLUGIN_H

#include "qs_types.h"

#define TestTablesTableName "TestTablesTable"

typedef struct TestTablesSurvey {
  QSInt32 pages;               // PDDocGetNumPages
  QSInt32 treeCount;           // the page tree's Count, read through "Lym"
  QSInt32 firstPageIsPage;     // the first page object's Type is /Page
  QSInt32 higherVersionsNull;  // neither table answers above 0x20002
} TestTablesSurvey;

enum TestTablesSelector {
  TestTablesSurveySel = 1,  // (path, out survey) -> 0 or the code raised
  TestTablesSlotCount = 1
};

typedef QSUns32(QSCALL *TestTablesSurveyProc)(const char *path, TestTablesSurvey *out);

#endif
