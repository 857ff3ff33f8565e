// The rules of the main window's idle timer.
#include "shell_idle.h"

int ShellIdleTimer::Enable(bool on) {
  const int was = running_ ? 1 : 0;
  if (on && !running_) {
    running_ = ops_.start(ops_.data);
  } else if (!on && running_) {
    ops_.stop(ops_.data);
    running_ = false;
  }
  return was;
}

void ShellIdleTimer::Tick(bool coreStarted, void (*runIdle)(void *), void *data) {
  if (!coreStarted) return;
  // A long idle procedure must not queue further ticks.
  if (running_) {
    ops_.stop(ops_.data);
    running_ = false;
  }
  runIdle(data);
  // An idle procedure that stopped the timer does not keep it stopped.
  if (!running_) running_ = ops_.start(ops_.data);
}
