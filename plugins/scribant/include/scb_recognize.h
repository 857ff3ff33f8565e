// The page dump, the recognition server's connection and driver, and the
// recognition command.
#ifndef SCB_RECOGNIZE_H
#define SCB_RECOGNIZE_H

#include <stdexcept>

#include "pd_model.h"
#include "pd_page.h"
#include "scb_classes.h"
#include "scb_pages.h"

enum : QSInt16 {
  kScbServerFailed = -1,
  kScbNoTempSpace = 9017,
  kScbNotConnected = 9022,
};

// The dump file's header is 22 bytes; a type 2 file has 768 palette bytes
// after it.
constexpr QSInt32 kDumpHeaderSize = 22;
// A resolution in dots per inch as 16.16 fixed point, the fraction scaled
// by 65535.
QSUns32 ScbDumpResolution(double dpi);
// Writes the page's image to path: 1 when complete, 0 otherwise (no file
// is left then).
QSInt16 WritePageImageDump(const char *path, PDPage page, QSInt16 *cancelled);

// A value handed to the server: an automation boolean, 32-bit or 16-bit
// integer, or text.
enum ScbArgType : QSInt16 { kScbArgBool = 11, kScbArgInt32 = 3, kScbArgInt16 = 2, kScbArgText = 8 };
struct ScbDispArg {
  ScbArgType type;
  QSInt32 number;
  const char *text;
};
// How a member is called.
enum ScbInvokeKind : QSInt16 { kScbMethod = 1, kScbPropertyGet = 2, kScbPropertyPut = 4 };

// A failed call to the server.
struct ScribantDispatchError : std::runtime_error {
  ScribantDispatchError() : std::runtime_error("recognition server call failed") {}
};

// One wrapper per property and method of the server; it does not own the
// connection.
class ScribantServerDriver {
 public:
  void SetActive(bool on) { PutBool(1, on); }
  QSInt32 GetProperty3() { return Get(3); }
  void SetProperty3(QSInt32 v) { PutInt32(3, v); }
  void SetProperty4(QSInt32 v) { PutInt32(4, v); }
  void SetProperty5(QSInt32 v) { PutInt32(5, v); }
  void SetLanguage(QSInt32 v) { PutInt32(6, v); }
  void SetProperty7(QSInt32 v) { PutInt32(7, v); }
  void SetProperty8(bool v) { PutBool(8, v); }
  void SetPdfType(const char *v) { PutText(9, v); }
  void SetOutputBaseName(const char *v) { PutText(11, v); }
  void SetProperty12(const char *v) { PutText(12, v); }
  void SetProperty13(const char *v) { PutText(13, v); }
  void SetProperty14(QSInt16 v) { PutInt16(14, v); }
  void SetDownsample(QSInt16 v) { PutInt16(15, v); }
  void SetPageCount(QSInt16 v) { PutInt16(16, v); }
  void SetProperty18(const char *v) { PutText(18, v); }
  void SetTitle21(const char *v) { PutText(21, v); }
  void SetTitle22(const char *v) { PutText(22, v); }
  void BeginJob() { Call(0x6002002C, nullptr, 0); }
  QSInt32 Start() { return Call(0x6002002D, nullptr, 0); }
  QSInt32 BeginPage() { return Call(0x6002002E, nullptr, 0); }
  QSInt32 RecognizeDump(const char *path) {
    const ScbDispArg arg = {kScbArgText, 0, path};
    return Call(0x6002002F, &arg, 1);
  }
  QSInt32 EndPage() { return Call(0x60020030, nullptr, 0); }
  QSInt32 EndJob() { return Call(0x60020031, nullptr, 0); }
  void SetWindow(QSInt32 window) {
    const ScbDispArg arg = {kScbArgInt32, window, nullptr};
    Call(0x60020034, &arg, 1);
  }

 private:
  QSInt32 Invoke(QSInt32 id, ScbInvokeKind kind, const ScbDispArg *args, QSInt32 count);
  QSInt32 Call(QSInt32 id, const ScbDispArg *args, QSInt32 count) { return Invoke(id, kScbMethod, args, count); }
  QSInt32 Get(QSInt32 id) { return Invoke(id, kScbPropertyGet, nullptr, 0); }
  void Put(QSInt32 id, const ScbDispArg &arg) { Invoke(id, kScbPropertyPut, &arg, 1); }
  void PutBool(QSInt32 id, bool v) { Put(id, {kScbArgBool, v ? 1 : 0, nullptr}); }
  void PutInt32(QSInt32 id, QSInt32 v) { Put(id, {kScbArgInt32, v, nullptr}); }
  void PutInt16(QSInt32 id, QSInt16 v) { Put(id, {kScbArgInt16, v, nullptr}); }
  void PutText(QSInt32 id, const char *v) { Put(id, {kScbArgText, 0, v}); }
};

// The driver of the running command, null between commands.
extern ScribantServerDriver *gScribantDriver;
// The current command's files: the dump, the server's output and the
// output's base name, in a folder of the command's own.
struct ScribantJobPaths {
  apiString dumpPath{static_cast<QSUns16>(32)};
  apiString outputPath{static_cast<QSUns16>(32)};
  apiString outputBase{static_cast<QSUns16>(32)};
  apiString folder{static_cast<QSUns16>(32)};
};
extern ScribantJobPaths *gScribantPaths;

QSInt16 ConnectServer();
void DisconnectServer();
bool ScribantServerConnected();
QSInt16 SetUpServerJob();
// The language number the server is sent for a langID.
QSInt32 ScribantServerLanguage(QSInt16 langID);

void RecognizePagesCommand();
QSInt16 RecognizePage(QSInt32 n);
void ReportServerStatus(QSInt16 status);
void SetBusyCursor(bool on);
void DeleteTempFiles();
void MakeThumbPalette(unsigned char *out /* 768 bytes */);
// Pages sent to the server since the count was last cleared.
QSInt16 ScribantPagesSent();
void ScribantSetPagesSent(QSInt16 n);

#endif
