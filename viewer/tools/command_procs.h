// The procedures a menu item or a tool button runs: execute, enabled and
// marked with their client data, and the help text. One record serves both.
#ifndef QV_COMMAND_PROCS_H
#define QV_COMMAND_PROCS_H

#include <string>

#include "qv_menu.h"

struct QVCommandProcs {
  QVMenuExecuteProc execute = nullptr;
  void *executeData = nullptr;
  QVMenuComputeEnabledProc enabled = nullptr;
  void *enabledData = nullptr;
  QVMenuComputeMarkedProc marked = nullptr;
  void *markedData = nullptr;
  bool hasHelp = false;
  std::string help;

  void SetExecute(QVMenuExecuteProc proc, void *clientData) {
    execute = proc;
    executeData = clientData;
  }
  void SetEnabled(QVMenuComputeEnabledProc proc, void *clientData) {
    enabled = proc;
    enabledData = clientData;
  }
  void SetMarked(QVMenuComputeMarkedProc proc, void *clientData) {
    marked = proc;
    markedData = clientData;
  }
  // None clears.
  void SetHelp(const char *text) {
    hasHelp = text != nullptr;
    help = text ? text : "";
  }
  const char *Help() const { return hasHelp ? help.c_str() : nullptr; }

  // True without an enabled procedure or while the application is busy;
  // an error of the procedure is false.
  QSBool IsEnabled() const;
  // False without a marked procedure or while busy.
  QSBool IsMarked() const;
  // Whether execute is set and the application is not busy (beeps when
  // it is).
  bool Ready() const;
  // Runs execute when the command is enabled; an error becomes an alert.
  void Run() const;
};

#endif
