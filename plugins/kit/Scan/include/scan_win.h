// The scan plug-in's Windows side: the acquisition client (late-bound
// automation of "Tovik.Application"), its callback object and the dialogs.
#ifndef SCAN_WIN_H
#define SCAN_WIN_H

#ifndef _WIN32
#error "scan_win.h is for Windows builds"
#endif

#include <windows.h>
#include <ole2.h>

#include <cstddef>
#include <cstdint>

#include "plugin_kit.h"
#include "tovik_blocks.h"

// The client of one scan dialog: the server's dispatch and the ids of
// "List", "Configure", "Open", "Scan", "Close" and "Info".
struct TovikClient {
  DISPID ids[6] = {};
  IDispatch *dispatch = nullptr;
  // The connection failed and the user was told what is missing.
  bool told = false;
  // Connects; *started tells whether it did.
  explicit TovikClient(bool *started);
  ~TovikClient();
  TovikClient(const TovikClient &) = delete;
  TovikClient &operator=(const TovikClient &) = delete;
};

bool StartServer(TovikClient *client);
void StopServer(TovikClient *client);
bool Name2Id(IDispatch *dispatch, const char *name, DISPID *id);
// One property put by name; the value is read by the name's type (a text
// pointer for text, a dispatch pointer for Callback).
bool PutVariable(IDispatch *dispatch, const char *name, intptr_t value);
// The value of a property: numbers as numbers, text as a pointer into one
// shared buffer (valid until the next text is read); -1 when the get
// failed, 0 when the name is unknown.
intptr_t GetVariable(IDispatch *dispatch, const char *name);

// Wide text of `length` characters into out (size bytes) in the code page,
// cut at a whole character to fit with its NUL; the bytes written without
// the NUL. GetVariable's conversion, apart for its code page.
int ScanTextFromWide(UINT codePage, const WCHAR *text, int length, char *out, int size);

// Each leaves its outcome in the record's status and error text. List's
// device list (NUL-ended names and an empty one) is freed with PlugInFree.
char *TovikClientList(TovikClient *client, TovikRequestBlock *record);
void TovikClientConfigure(TovikClient *client, TovikRequestBlock *record);
void TovikClientInfo(TovikClient *client, TovikRequestBlock *record);
void TovikClientOpen(TovikClient *client, TovikRequestBlock *record);
void TovikClientScan(TovikClient *client, TovikRequestBlock *record, int flip);
void TovikClientClose(TovikClient *client, TovikRequestBlock *record);

// A new callback object's dispatch (one reference), or null. Its
// "Acknowledge" posts "Tovik:Ack:Message" with a TovikAckRecord (freed by
// the receiver with PlugInFree) to the window the identifier names.
IDispatch *GetCallbackDispatch();
extern "C" QSInt16 __stdcall PlugInEscapePressed(void *context);

// The tester switch: the acquisition server's test window runs these same
// dialogs from its own module (its templates 2, 4, 7 and 8, its strings),
// with the names "Tovik", errors in a plain message box and an end of
// scan that builds nothing and leaves the page files. Null turns it off.
void ScanUseTester(HINSTANCE instance);
bool ScanTester();
HINSTANCE ScanTesterInstance();
void TesterErrorBox(QSUns16 status, const char *text);
void TesterFinished(HWND dialog, bool make, const char *files, bool reorder);
QSUns16 TesterModuleLanguage();
bool TesterLoadString(QSInt32 id, char *buffer, int size);
// The output-directory picker: the chosen directory (lower case) or null.
const char *TesterBrowse(HWND dialog, const char *initialDirectory);

// Where the scan dialog's page files go: a file that the system names
// ("QS" and a number it guarantees free) and creates at once in the user's
// temporary folder claims the base name; its path goes to claimed (the
// dialog deletes it at its end), the folder to directory and the name
// without its extension to base. False, with nothing made, when no such
// file can be made or a text does not fit its size.
bool ScanPageFileBase(char *claimed, size_t claimedSize, char *directory, char *base, size_t size);

// The dialogs' procedures.
extern "C" INT_PTR CALLBACK ScanDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second);
extern "C" INT_PTR CALLBACK SelectDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second);
extern "C" INT_PTR CALLBACK NextDlgProc(HWND dialog, UINT message, WPARAM first, LPARAM second);
extern "C" UINT_PTR CALLBACK HookProc(HWND dialog, UINT message, WPARAM first, LPARAM second);

#endif
