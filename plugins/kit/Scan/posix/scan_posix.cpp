// Off Windows the plug-in has no dialogs: the command does nothing, the
// status dialog is not shown and Esc is never pressed.
#include <cstdio>

#include "sweeper.h"

namespace {
bool Start() { return true; }
void Stop() {}
void Command() {}
void ShowStatus(QSInt16, QSInt16, void *) {}
bool Escape() { return false; }
bool Delete(const char *path) { return std::remove(path) == 0; }
const ScanPlatform kDefault = {Start, Stop, Command, ShowStatus, Escape, Delete};
}  // namespace

const ScanPlatform &ScanDefaultPlatform() { return kDefault; }
