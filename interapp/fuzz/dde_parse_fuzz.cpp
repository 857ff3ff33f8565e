// Fuzz target: Execute text of a DDE peer is parsed into commands. Bad
// syntax is expected; crashes, hangs and arguments that did not come from
// the text are not.
#include <cstdint>
#include <string>

#include "dde_control.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  CDdeCommandList list;
  (void)DdeParseExecuteString(text.c_str(), list);
  for (const auto &command : list.commands) {
    Check(text.find(command->name) != std::string::npos);
    for (const std::string &arg : command->args) Check(text.find(arg) != std::string::npos);
  }
  return 0;
}
