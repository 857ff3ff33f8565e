// Outside tools in tests: qpdf, gs, the netpbm and libtiff programs,
// python3 and the like judge our output or make inputs for it.
//
// What a test needs (a tool, a data file of a package, a display) is
// required. Require answers whether it is there and otherwise records why
// in the running test:
//   - in CI (environment CI=true) a missing need is a failure;
//   - elsewhere the test is reported skipped, naming it.
// RequireTool does the same for a program on PATH; under Windows (Wine)
// native tools cannot report back, so a test that needs one is reported
// skipped there, never passed.
// The test may go on after a false answer (its other checks still count)
// or stop: QS_REQUIRE and QS_REQUIRE_TOOL return from the current function.
#ifndef QS_TEST_TOOLS_H
#define QS_TEST_TOOLS_H

#include <gtest/gtest.h>

#include <string>

namespace qstest {

// True when the run is CI's (CI=true).
bool InCI();
// True when an executable of that name is on PATH. Always false on Windows.
bool ToolInstalled(const std::string &name);
// See above. `what` names what is missing (and what provides it).
bool Require(bool present, const std::string &what);
bool RequireTool(const std::string &name);

// Runs a command through the shell; answers its exit status (-1 when it
// could not run). With `output`, stdout and stderr are captured there;
// without, both are discarded (stderr: of a list's or pipeline's last
// command; group the command for all of it).
int RunCommand(const std::string &command, std::string *output = nullptr);
// Runs a command through the shell; answers what it wrote on its standard
// output (its standard error goes where the test's goes). `status` gets
// the exit status as RunCommand answers it. Under Windows nothing runs:
// "" and -1.
std::string CommandOutput(const std::string &command, int *status = nullptr);
// The text quoted for the POSIX shell.
std::string ShellQuote(const std::string &text);

// Whether `qpdf --check` finds the file sound; qpdf's report on failure.
// Requires qpdf (see above): where it cannot run, the test is failed (CI)
// or reported skipped, and this answers success so as not to double it.
::testing::AssertionResult QpdfAccepts(const std::string &path);

}  // namespace qstest

#define QS_REQUIRE(present, what)                      \
  do {                                                 \
    if (!::qstest::Require((present), (what))) return; \
  } while (0)

// A need only native tools meet (a folder they make, a file of a native
// package): under Windows (Wine) the test is reported skipped there, never
// passed; natively nothing happens.
#ifdef _WIN32
#define QS_NATIVE_ONLY(what) GTEST_SKIP() << (what) << " comes from native tools: checked in the native suite"
#else
#define QS_NATIVE_ONLY(what) (void)0
#endif

#define QS_REQUIRE_TOOL(name)                 \
  do {                                        \
    if (!::qstest::RequireTool(name)) return; \
  } while (0)

#endif
