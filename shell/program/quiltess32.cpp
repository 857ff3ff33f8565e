// quiltess32: the viewer program.
#include "shell_app.h"

namespace {
// The one application object, made before the entry runs.
CViewerApp gApp;
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  return ShellWinMain(instance, previous, commandLine, showCommand);
}
