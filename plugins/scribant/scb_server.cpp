// The recognition server's connection, kept across commands, and the job
// set-up sent at the start of every recognition command.
#include <cstdint>
#include <cstdio>
#include <new>

#include "scb_recognize.h"
#include "scribant.h"

// Made by ConnectServer for one command and deleted by that command. The connection itself
// outlives it.
ScribantServerDriver *gScribantDriver = nullptr;
ScribantJobPaths *gScribantPaths = nullptr;

namespace {

#ifdef _WIN32
const char kSeparator[] = "\\";
#else
const char kSeparator[] = "/";
#endif
// Tells whether the platform connection is open, independent of whether a driver object exists.
bool gConnected = false;
QSUns32 gSeed = 1;

// The platform's pseudo-random numbers (0 to 32767).
QSInt32 NextRandom() {
  // Unsigned arithmetic wraps by design. From seed 1 the new seed is 2745024, and the first number
  // returned is 41.
  gSeed = gSeed * 214013u + 2531011u;
  return static_cast<QSInt32>((gSeed >> 16) & 0x7FFF);
}

}  // namespace

// The path for calls to the server. A missing hook or failed call throws, so a returned value
// always comes from a call that went through.
QSInt32 ScribantDriverInvoke(QSInt32 id, ScbInvokeKind kind, const ScbDispArg *args, QSInt32 count) {
  const ScribantPlatform &p = ScribantCurrentPlatform();
  QSInt32 result = 0;
  if (!p.invokeServer || !p.invokeServer(id, kind, args, count, &result)) throw ScribantDispatchError();
  return result;
}

QSInt32 ScribantServerDriver::Invoke(QSInt32 id, ScbInvokeKind kind, const ScbDispArg *args, QSInt32 count) {
  return ScribantDriverInvoke(id, kind, args, count);
}

bool ScribantServerConnected() { return gConnected; }

// Reuses an open connection but makes a new driver each time. The platform answers 0 for success
// or the number of the message to show.
QSInt16 ConnectServer() {
  const ScribantPlatform &p = ScribantCurrentPlatform();
  if (!gConnected) {
    const QSInt16 message = p.connectServer ? p.connectServer() : 1;
    if (message != 0) {
      ShowErrorMessage(message);
      return kScbNotConnected;
    }
    gConnected = true;
  }
  delete gScribantDriver;
  gScribantDriver = new (std::nothrow) ScribantServerDriver;
  if (!gScribantDriver) {
    ShowErrorMessage(4);
    DisconnectServer();
    return kScbNoMemory;
  }
  gScribantDriver->SetProperty3(gScribantDriver->GetProperty3());
  return kScbOK;
}

// May be called when not connected. It leaves gScribantDriver alone, so its owner must still
// delete it.
void DisconnectServer() {
  if (gConnected && ScribantCurrentPlatform().releaseServer) ScribantCurrentPlatform().releaseServer();
  gConnected = false;
}

// Shifts 0 to 7 up to 1 to 8, so 3 becomes 4; anything outside that range becomes 2.
QSInt32 ScribantServerLanguage(QSInt16 langID) { return langID >= 0 && langID <= 7 ? langID + 1 : 2; }

// Needs the driver, the settings and a path object with its folder filled in. Failed calls leave
// by exception, so the return value is only ever success.
QSInt16 SetUpServerJob() {
  ScribantJobPaths &paths = *gScribantPaths;
  char base[16];
  // Five digits from 0 to 8 make a name such as skr52013, which fits the buffer with its end mark.
  std::snprintf(base, sizeof base, "skr%d%d%d%d%d", static_cast<int>(NextRandom() % 9),
                static_cast<int>(NextRandom() % 9), static_cast<int>(NextRandom() % 9),
                static_cast<int>(NextRandom() % 9), static_cast<int>(NextRandom() % 9));
  ScribantSettings &settings = *gScribantSettings;
  ScribantReadSettings(settings);
  // The files go to the command's own folder, the output under a name of
  // ours rather than a fixed one.
  paths.outputBase.Assign(base);
  paths.outputBase.Append("_out");
  paths.dumpPath.Assign(paths.folder);
  paths.dumpPath.Append(kSeparator);
  paths.dumpPath.Append(base);
  paths.dumpPath.Append(".dmp");
  paths.outputPath.Assign(paths.folder);
  paths.outputPath.Append(kSeparator);
  paths.outputPath.Append(paths.outputBase);
  paths.outputPath.Append(".pdf");

  ScribantServerDriver &d = *gScribantDriver;
  const char *dir = paths.folder.Text();
  d.BeginJob();
  d.SetProperty13(dir);
  d.SetProperty12(dir);
  d.SetOutputBaseName(paths.outputBase.Text());
  d.SetProperty8(false);
  d.SetProperty7(5);
  d.SetProperty4(16);
  d.SetProperty14(95);
  d.SetProperty18(dir);
  // Any nonzero setting selects "3".
  d.SetPdfType(settings.pdfType != 0 ? "3" : "1");
  d.SetDownsample(static_cast<QSInt16>(settings.downsampleRes));
  d.SetWindow(static_cast<QSInt32>(reinterpret_cast<std::uintptr_t>(gPlugInMainWindow)));
  d.SetProperty5(7);
  d.SetLanguage(ScribantServerLanguage(settings.langID));
  return kScbOK;
}
