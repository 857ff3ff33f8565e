/*
 * Lets tests depend on command-line tools: it finds a tool, decides what its absence means and
 * runs commands through the shell. A missing need fails the test when CI is "true" and otherwise
 * marks it skipped; either way the caller gets false and must leave out the dependent checks
 * itself. QpdfAccepts shows the whole path, from RequireTool through RunCommand to CommandOutput.
 */
#include "qs_test_tools.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qstest {

bool InCI() {
  const char *ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

bool ToolInstalled(const std::string &name) {
#ifdef _WIN32
  (void)name;
  return false;
#else
  // Misses are remembered too, so a later change of PATH goes unnoticed. The lock is held during
  // the search because the map is shared.
  static std::mutex lock;
  static std::map<std::string, bool> known;
  std::lock_guard<std::mutex> hold(lock);
  auto it = known.find(name);
  if (it != known.end()) return it->second;
  bool found = false;
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; !found && std::getline(dirs, dir, ':');) {
    // An empty entry means the current folder: "/bin::/opt" tries "./name" second.
    const std::string file = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st;
    // Folders can pass the X_OK test as well, hence S_ISREG.
    found = stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0;
  }
  known[name] = found;
  return found;
#endif
}

bool Require(bool present, const std::string &what) {
  if (present) return true;
  if (InCI()) {
    ADD_FAILURE() << "required in CI: " << what;
    return false;
  }
  // Records the skip in the running test, which may go on.
  [&] { GTEST_SKIP() << "missing: " << what << "; the checks that need it did not run"; }();
  return false;
}

bool RequireTool(const std::string &name) {
#ifdef _WIN32
  // GTEST_SKIP returns without a value, so it needs a void lambda inside this bool function.
  [&] { GTEST_SKIP() << name << " is a native tool: its checks do not run under Windows"; }();
  return false;
#else
  return Require(ToolInstalled(name), name + " (scripts/setup installs it)");
#endif
}

int RunCommand(const std::string &command, std::string *output) {
#ifdef _WIN32
  (void)command;
  (void)output;
  return -1;
#else
  if (!output) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    // A command ended by a signal has no exit code and gives -1.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int status = -1;
  *output = CommandOutput(command + " 2>&1", &status);
  return status;
#endif
}

std::string CommandOutput(const std::string &command, int *status) {
  std::string out;
  if (status) *status = -1;
#ifdef _WIN32
  (void)command;
#else
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  // Reads to the end before pclose, so a long output cannot block the command on a full pipe.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int st = pclose(p);
  if (status) *status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
#endif
  return out;
}

std::string ShellQuote(const std::string &text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so the quote is closed and reopened: it's becomes
  // 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

::testing::AssertionResult QpdfAccepts(const std::string &path) {
  // Require has already recorded the skip or failure, so a failure here would report it twice.
  if (!RequireTool("qpdf")) return ::testing::AssertionSuccess();
  std::string report;
  const int status = RunCommand("qpdf --check " + ShellQuote(path), &report);
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "qpdf --check " << path << " exited " << status << ":\n" << report;
}

}  // namespace qstest
