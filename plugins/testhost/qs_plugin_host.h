// The in-process host for plug-ins' tests: the host's layers and the viewer
// core started on the recording fake platform (with the shell's "Win"
// table, its slots empty), then each plug-in joined through its entry as
// the program joins a plug-in file: handshake, export, import and init,
// phase by phase, against the real host tables. Stop unloads the plug-ins
// and shuts the host down.
//
//   qstest::PlugInHost host;
//   ASSERT_TRUE(host.Start({{"pagecraft32.qpi", PageCraftPlugInMain}}));
//   EXPECT_TRUE(host.failures.empty());
#ifndef QS_PLUGIN_HOST_H
#define QS_PLUGIN_HOST_H

#include <functional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "qs_plugin.h"

namespace qstest {

struct InProcessPlugIn {
  std::string name;  // what the extension is called, as a file name
  QSPlugInMainProc main;
};

// A phase that failed; the host unloaded the plug-in.
struct PhaseFailure {
  std::string plugIn;
  QSInt32 phase;  // QSExtPhase
  QSErrorCode code;
};

class PlugInHost {
 public:
  PlugInHost() = default;
  ~PlugInHost() { Stop(); }
  PlugInHost(const PlugInHost &) = delete;
  PlugInHost &operator=(const PlugInHost &) = delete;

  // Runs once the host serves its tables, before the first handshake (to
  // register stand-in servers, say).
  std::function<void()> beforePlugIns;
  // What PlugInMain is handed as the main window.
  void *mainWindow = nullptr;
  // Whether the viewer's built-in tools and menu bar are registered, so
  // that plug-ins find the program's own menus.
  bool withMenus = false;

  // Starts the host and joins the plug-ins; false when the viewer did not
  // start. One host runs at a time.
  bool Start(std::vector<InProcessPlugIn> plugIns);
  // Unloads every plug-in and shuts the host down; nothing when stopped.
  void Stop();
  bool Started() const { return started_; }

  // The plug-in's extension, none when it never became one.
  QSExtension Extension(const std::string &name) const;
  // Whether it joined and is not unloaded.
  bool Running(const std::string &name) const;

  std::vector<PhaseFailure> failures;
  qvtest::FakePlatform fake;

 private:
  std::vector<InProcessPlugIn> plugIns_;
  bool started_ = false;
};

}  // namespace qstest

#endif
