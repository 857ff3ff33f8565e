// A progress monitor for tests that notes what it hears.
#ifndef QS_TEST_MONITOR_H
#define QS_TEST_MONITOR_H

#include <string>
#include <vector>

namespace qstest {

// Fills a monitor record (a size, then begin, end, duration and value
// procedures) whose data must be a std::vector<std::string>: each call adds
// "begin", "end", "duration N" or "value N" to it.
template <class MonitorRec>
MonitorRec RecordingMonitor() {
  using Heard = std::vector<std::string>;
  MonitorRec m{};
  m.size = sizeof m;
  m.beginOperation = [](void *d) { static_cast<Heard *>(d)->push_back("begin"); };
  m.endOperation = [](void *d) { static_cast<Heard *>(d)->push_back("end"); };
  m.setDuration = [](QSInt32 v, void *d) { static_cast<Heard *>(d)->push_back("duration " + std::to_string(v)); };
  m.setCurrValue = [](QSInt32 v, void *d) { static_cast<Heard *>(d)->push_back("value " + std::to_string(v)); };
  return m;
}

}  // namespace qstest

#endif
