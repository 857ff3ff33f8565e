// The idle timer of the main window: the rules of starting and stopping it
// and of one tick, over a timer the platform supplies. The viewer core's
// idle procedures run from the tick, with the timer stopped while they
// run, and only once the core has started.
#ifndef SHELL_IDLE_H
#define SHELL_IDLE_H

struct ShellTimerOps {
  // Starts the platform timer; false when it could not be started.
  bool (*start)(void *data);
  void (*stop)(void *data);
  void *data;
};

class ShellIdleTimer {
 public:
  explicit ShellIdleTimer(const ShellTimerOps &ops) : ops_(ops) {}
  // Starts (on) or stops the timer; answers 1 when it was running before.
  int Enable(bool on);
  bool Running() const { return running_; }
  // One tick: nothing before the core has started; else the timer stops,
  // runIdle runs, and the timer starts again unless it already runs.
  void Tick(bool coreStarted, void (*runIdle)(void *), void *data);

 private:
  ShellTimerOps ops_;
  bool running_ = false;
};

#endif
