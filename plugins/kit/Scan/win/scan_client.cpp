// The acquisition client: the server's object by ProgID, its properties
// put and read by name, and the six calls.
#include <cstring>
#include <string>

#include "plugin_kit.h"
#include "scan_win.h"

namespace {

// Drives the scanning server through Automation calls made by name. StartServer turns the ProgID
// into an object and stores six method ids; Run then puts the fields of a request block as
// properties, invokes one method and copies the answers back into the block. Scan and Close take a
// shorter path through Simple, which puts nothing and reads back the status and error text.
// StartServer has to succeed before the stored ids mean anything. Text read from a property lands
// in one shared buffer, so it must be copied before the next text is read.
enum Kind { I4, I2, Dispatch, Text };
// The kind decides two things: the VARIANT type PutVariable sends, and the type GetVariable
// changes an answer to.
struct Property {
  const char *name;
  Kind kind;
};
// A name outside this table never reaches the server: PutVariable returns false for it and
// GetVariable returns 0. Window and Instance are I4, so those handles travel as their low 32 bits.
const Property kProperties[] = {
    {"Identifier", I4},   {"Status", I2},         {"DocumentType", I2}, {"PixelFlavor", I2}, {"DocumentFlavor", I2},
    {"PluginFlavor", I2}, {"Callback", Dispatch}, {"Pending", I2},      {"Device", Text},    {"Product", Text},
    {"File", Text},       {"Error", Text},        {"Language", I2},     {"Window", I4},      {"Instance", I4},
};

// Case is ignored, so "identifier" as the callback object writes it finds the "Identifier" entry.
const Property *Find(const char *name) {
  if (!name) return nullptr;
  for (const Property &p : kProperties)
    if (lstrcmpiA(p.name, name) == 0) return &p;
  return nullptr;
}

// GetVariable returns a pointer into this buffer for Text properties. The next Text read
// overwrites it, so a caller copies the string before asking for another.
char gText[2000];

void Log(const char *text) { PLUGIN_LOG(text, 1); }

// GetAsyncKeyState's low bit reports a press since the previous call. Reading it here uses up that
// bit, so an Esc pressed before a server call is not taken by PlugInEscapePressed as a wish to
// cancel this one.
void ClearEscape() { GetAsyncKeyState(VK_ESCAPE); }

void FillProcedures(TovikRequestBlock *r, bool acknowledge);

// What List, Configure, Info and Open share: the callback, the puts, the
// invoke and the reads.
struct Call {
  const char *name;
  int id;  // index in the client's ids
  // Put in the order written; unused slots are null and skipped. Open fills all nine, so one more
  // property there needs a larger array.
  const char *puts[9];
  // Names for Store, up to four, and Info uses all of them. The error text reaches the block
  // through CopyError instead.
  const char *reads[4];
};

// Run compares the address of its call with &kList and &kOpen to tell them apart, so these objects
// must be passed themselves, not copies.
const Call kList = {"List", 0, {"Identifier", "Product", "Callback", "Window", "Instance"}, {"Status", "Error"}};
const Call kConfigure = {"Configure",
                         1,
                         {"Identifier", "PixelFlavor", "Device", "Product", "Callback", "Window", "Instance"},
                         {"Status", "Error"}};
// Id 5 because StartServer resolves "Info" last, at the end of its names array.
const Call kInfo = {"Info",
                    5,
                    {"Identifier", "PixelFlavor", "Device", "Product", "Callback", "Window", "Instance"},
                    {"Status", "PixelFlavor", "DocumentFlavor", "PluginFlavor"}};
// DocumentType is both put and read back: the block ends up with the type the server reports,
// which may differ from the one asked for.
const Call kOpen = {
    "Open",
    2,
    {"Identifier", "DocumentType", "PixelFlavor", "Device", "File", "Product", "Callback", "Window", "Instance"},
    {"Status", "DocumentType"}};

// Numbers and pointers share one intptr_t here; the property's kind tells PutVariable how to
// unpack it. The callback and identifier come as arguments because Run makes them for the call. A
// name without a branch gives 0.
intptr_t FieldOf(const TovikRequestBlock *r, const char *name, IDispatch *callback, QSUns32 identifier) {
  if (!lstrcmpiA(name, "Identifier")) return static_cast<intptr_t>(identifier);
  if (!lstrcmpiA(name, "Product")) return reinterpret_cast<intptr_t>(r->product);
  if (!lstrcmpiA(name, "Device")) return reinterpret_cast<intptr_t>(r->device);
  if (!lstrcmpiA(name, "File")) return reinterpret_cast<intptr_t>(r->file);
  if (!lstrcmpiA(name, "Callback")) return reinterpret_cast<intptr_t>(callback);
  if (!lstrcmpiA(name, "Window")) return reinterpret_cast<intptr_t>(r->window);
  if (!lstrcmpiA(name, "Instance")) return reinterpret_cast<intptr_t>(r->instance);
  if (!lstrcmpiA(name, "PixelFlavor")) return r->pixelFlavor;
  if (!lstrcmpiA(name, "DocumentType")) return r->documentType;
  return 0;
}

// Values are cut to 16 bits, so the -1 of a failed read is stored as 0xFFFF.
void Store(TovikRequestBlock *r, const char *name, intptr_t value) {
  const QSUns16 v = static_cast<QSUns16>(value);
  if (!lstrcmpiA(name, "Status")) r->status = v;
  if (!lstrcmpiA(name, "PixelFlavor")) r->pixelFlavor = v;
  if (!lstrcmpiA(name, "DocumentFlavor")) r->documentFlavor = v;
  if (!lstrcmpiA(name, "PluginFlavor")) r->pluginFlavor = v;
  if (!lstrcmpiA(name, "DocumentType")) r->documentType = v;
}

// The old message is cleared before the new one is judged, so a failed read leaves an empty text
// rather than one from an earlier call. Both 0 and -1 from GetVariable mean there is no string to
// copy.
void CopyError(IDispatch *d, TovikRequestBlock *r) {
  intptr_t text = GetVariable(d, "Error");
  r->error[0] = 0;
  if (text != 0 && text != -1) lstrcpynA(r->error, reinterpret_cast<const char *>(text), sizeof r->error);
}

// Runs a call; false when it gave up. `result` takes the method's result.
bool Run(TovikClient *client, TovikRequestBlock *r, const Call &call, VARIANT *result) {
  char line[80];
  ClearEscape();
  // Open is the one call that gets the acknowledge procedure. The procedures are filled again for
  // each run because the dialog zeroes the whole block between requests.
  FillProcedures(r, &call == &kOpen);
  // The object arrives with one reference owned by this function, given back by the Release at the
  // end. A server that wants to keep the callback longer holds its own reference.
  IDispatch *callback = GetCallbackDispatch();
  if (!callback) {
    wsprintfA(line, "%s no callback", call.name);
    Log(line);
    return false;
  }
  // The identifier is the window's handle as a 32-bit word.
  const QSUns32 identifier = static_cast<QSUns32>(reinterpret_cast<uintptr_t>(r->context));
  // Without a server object ok starts false, which skips the puts, the invoke and the reads but
  // still reaches the callback's Release.
  bool ok = client->dispatch != nullptr;
  for (const char *name : call.puts)
    if (ok && name) ok = PutVariable(client->dispatch, name, FieldOf(r, name, callback, identifier));
  if (ok) {
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    if (&call == &kList) Log("List calling into OLE");
    // The method takes no arguments: its input is the properties just put. A put that failed has
    // already stopped the sequence, so the server is not run on a half-filled request.
    HRESULT hr = client->dispatch->Invoke(client->ids[call.id], IID_NULL, LOCALE_NEUTRAL, DISPATCH_METHOD, &none,
                                          result, nullptr, nullptr);
    if (&call == &kList) Log("List returned from OLE");
    if (FAILED(hr)) {
      wsprintfA(line, "%s invoke failure [0x%lx]", call.name, static_cast<unsigned long>(hr));
      Log(line);
      ok = false;
    }
  }
  // Answers are read after a successful invoke only. Otherwise the block keeps its former fields
  // and the false result tells the caller.
  if (ok) {
    for (const char *name : call.reads)
      if (name) Store(r, name, GetVariable(client->dispatch, name));
    CopyError(client->dispatch, r);
  }
  callback->Release();
  return ok;
}

void TOVIKCALL ProgressProc(void *, QSInt32 percent) {
  PlugInShowStatus(1, static_cast<QSInt16>(percent), 0, nullptr, nullptr, nullptr);
}
QSInt16 TOVIKCALL CancelProc(void *context) { return PlugInEscapePressed(context); }
void TOVIKCALL AckProc(void *context, TovikAckRecord *record) {
  // A registered message has the same number wherever the same string is registered, so this
  // matches the number the dialog got in Start.
  static const UINT message = RegisterWindowMessageA("Tovik:Ack:Message");
  PostMessageA(static_cast<HWND>(context), message, 0, reinterpret_cast<LPARAM>(record));
}
void *TOVIKCALL AllocProc(QSUns32 size) { return PlugInAlloc(size); }
void TOVIKCALL FreeProc(void *block) { PlugInFree(block); }

// With acknowledge false the field is left as it was, not cleared.
void FillProcedures(TovikRequestBlock *r, bool acknowledge) {
  r->allocate = AllocProc;
  r->free = FreeProc;
  r->progress = ProgressProc;
  r->cancel = CancelProc;
  if (acknowledge) r->acknowledge = AckProc;
}

// A connection failure told to the user, with the system's caption; over
// the window the user is in, so that it is seen at once.
void ServerMessage(const char *text) {
  // GetActiveWindow gives null when this thread has no active window; MB_TASKMODAL then still
  // disables the thread's top-level windows while the box is up.
  MessageBoxA(GetActiveWindow(), text, nullptr, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

// The program registered as the class's local server (its path without
// quotes or arguments), or "" when none is.
std::string ServerProgram(const CLSID &clsid) {
  // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
  wchar_t wide[40] = {};
  if (StringFromGUID2(clsid, wide, 40) == 0) return "";
  char id[40] = {};
  // The text is made of hex digits, hyphens and braces, all ASCII, so a plain cast narrows it
  // without loss.
  for (int i = 0; i < 39 && wide[i]; ++i) id[i] = static_cast<char>(wide[i]);
  char value[MAX_PATH + 20] = {};
  // One byte is held back so that the text can be terminated even if the stored value is not. A
  // value longer than this makes the query fail, and the result is "".
  LONG size = sizeof value - 1;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + id + "\\LocalServer32").c_str(), value, &size) !=
      ERROR_SUCCESS)
    return "";
  value[sizeof value - 1] = 0;
  std::string line = value;
  // For "C:\A B\host.exe" /x the closing quote is at index 16, so 15 characters from index 1 are
  // kept: the path with its blank. Without a closing quote the rest of the line is taken.
  if (!line.empty() && line[0] == '"') {
    size_t end = line.find('"', 1);
    return line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  size_t blank = line.find(' ');
  return blank == std::string::npos ? line : line.substr(0, blank);
}

// The server is registered but does not serve: says which program is
// missing, or which one did not start.
void ServerNotStarted(const CLSID &clsid, HRESULT hr) {
  const std::string program = ServerProgram(clsid);
  // An empty program is not looked up. A path that names a folder is treated below like one that
  // does not exist.
  const DWORD attributes = program.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(program.c_str());
  std::string text;
  if (program.empty()) {
    text =
        "The scanning server tovikhost32.exe is not registered.\n\n"
        "Run \"tovikhost32.exe /RegServer\" once from the program's folder, or install the program again.";
  } else if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    text = "The scanning server " + program +
           " is missing.\n\nInstall the program again, then run \"tovikhost32.exe /RegServer\" once from its folder.";
  } else {
    // The longest text is 0x and eight digits plus the terminator, 11 bytes.
    char code[16];
    wsprintfA(code, "0x%lx", static_cast<unsigned long>(hr));
    text = "The scanning server " + program + " did not start (" + code + ").";
  }
  ServerMessage(text.c_str());
}

}  // namespace

// A failed start does not throw: the object still exists, so the caller can read told from it
// before deleting it.
TovikClient::TovikClient(bool *started) {
  const bool ok = StartServer(this);
  if (started) *started = ok;
}

TovikClient::~TovikClient() {
  // StopServer sets dispatch to null, so an explicit stop beforehand leaves nothing to release a
  // second time.
  if (dispatch) StopServer(this);
}

// Needs COM initialised on the calling thread. When it has shown the user a message it sets told,
// which keeps the dialog from adding a second box; the other failures are logged and left for the
// caller to report.
bool StartServer(TovikClient *client) {
  Log("StartServer");
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(L"Tovik.Application", &clsid);
  if (FAILED(hr)) {
    Log("StartServer CLSIDFromProgID failure");
    // This is the COM code for an invalid class string, which an unregistered ProgID gives. Other
    // lookup failures leave told unset.
    if (hr == static_cast<HRESULT>(0x800401F3)) {
      // Said so that the user can mend it: which program, and the command.
      ServerMessage(
          "The scanning server tovikhost32.exe is not registered.\n\n"
          "Run \"tovikhost32.exe /RegServer\" once from the program's folder, or install the program again.");
      client->told = true;
    }
    return false;
  }
  IUnknown *unknown = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                        reinterpret_cast<void **>(&unknown));
  if (FAILED(hr)) {
    char line[80];
    wsprintfA(line, "StartServer CoCreateInstance failure [0x%lx]", static_cast<unsigned long>(hr));
    Log(line);
    ServerNotStarted(clsid, hr);
    client->told = true;
    return false;
  }
  // The IDispatch reference keeps the object alive, so the IUnknown one can go at once. A success
  // code with a null pointer is treated as a failure too.
  hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&client->dispatch));
  unknown->Release();
  if (FAILED(hr) || !client->dispatch) {
    client->dispatch = nullptr;
    Log("StartServer QueryInterface failure");
    return false;
  }
  // The order is a contract: kList, kConfigure, kOpen and kInfo hold 0, 1, 2 and 5 as indexes into
  // it, and Scan and Close pass 3 and 4 to Simple.
  const char *names[6] = {"List", "Configure", "Open", "Scan", "Close", "Info"};
  for (int i = 0; i < 6; ++i)
    if (!Name2Id(client->dispatch, names[i], &client->ids[i])) {
      // One method without an id refuses the server as a whole, so later calls need not check
      // single ids.
      Log("StartServer Name2Id failure");
      client->dispatch->Release();
      client->dispatch = nullptr;
      return false;
    }
  Log("StartServer");
  return true;
}

void StopServer(TovikClient *client) {
  char line[60];
  wsprintfA(line, "StopServer releasing [0x%lx]",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(client->dispatch)));
  Log(line);
  if (client->dispatch) client->dispatch->Release();
  client->dispatch = nullptr;
}

// Takes names of up to 99 characters: the terminator is converted as well and must fit the limit
// of 100, else the conversion fails.
bool Name2Id(IDispatch *dispatch, const char *name, DISPID *id) {
  WCHAR wide[101];
  if (!MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 100)) {
    Log("Name2Id MultiByteToWideChar failure");
    return false;
  }
  wide[100] = 0;
  LPOLESTR names[1] = {wide};
  HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_NEUTRAL, id);
  if (FAILED(hr)) {
    char line[60];
    wsprintfA(line, "Name2Id failure [0x%lx]", static_cast<unsigned long>(hr));
    Log(line);
    return false;
  }
  return true;
}

// Makes two calls to the server for one value, the first to look up the id and the second to put
// it, because property ids are not kept as the method ids are.
bool PutVariable(IDispatch *dispatch, const char *name, intptr_t value) {
  Log("PutVariable");
  if (!dispatch) {
    Log("PutVariable invalid dispatch pointer");
    return false;
  }
  const Property *p = Find(name);
  if (!p) return false;
  Log("PutVariable querying for variable id");
  DISPID id;
  if (!Name2Id(dispatch, p->name, &id)) {
    Log("PutVariable Name2Id failure");
    return false;
  }
  Log("PutVariable found variable id");
  VARIANT v;
  VariantInit(&v);
  switch (p->kind) {
    case I2:
      V_VT(&v) = VT_I2;
      // The low 16 bits are kept, so 65535 is sent as -1; GetVariable turns it back into 65535 by
      // reading I2 values as unsigned.
      V_I2(&v) = static_cast<SHORT>(value);
      break;
    case I4:
      V_VT(&v) = VT_I4;
      V_I4(&v) = static_cast<LONG>(value);
      break;
    case Dispatch:
      V_VT(&v) = VT_DISPATCH;
      V_DISPATCH(&v) = reinterpret_cast<IDispatch *>(value);
      // VariantClear below releases the pointer held by the VARIANT. Without this AddRef it would
      // use up the reference the caller still owns.
      if (V_DISPATCH(&v)) V_DISPATCH(&v)->AddRef();
      break;
    case Text: {
      const char *text = value ? reinterpret_cast<const char *>(value) : "";
      // The count includes the terminator: "ABCD" gives 5. The BSTR is made with length 4, and
      // since SysAllocStringLen adds room for a terminator, the 5 characters written next fit.
      int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
      BSTR b = SysAllocStringLen(nullptr, n > 0 ? n - 1 : 0);
      if (!b) return false;
      if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, b, n);
      V_VT(&v) = VT_BSTR;
      V_BSTR(&v) = b;
      break;
    }
  }
  // Automation wants the new value of a property put to be a named argument with this id.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&v, &put, 1, 1};
  HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_NEUTRAL, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
  Log(SUCCEEDED(hr) ? "PutVariable cleaning up" : "PutVariable PropertyPut failure");
  VariantClear(&v);
  return SUCCEEDED(hr);
}

// Returns the bytes written without the terminator. With size 5 and six characters of two bytes
// each, count starts at 4 and needs 8 bytes, then 3 needs 6, then 2 needs 4, which fits with the
// terminator.
int ScanTextFromWide(UINT codePage, const WCHAR *text, int length, char *out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!text || length <= 0) return 0;
  // The text ends at the bytes the conversion wrote: a character of a
  // multibyte code page takes more than one. Too long a text loses whole
  // characters from its end (never half a surrogate pair).
  int count = length < size ? length : size - 1;
  int bytes = 0;
  while (count > 0) {
    bytes = WideCharToMultiByte(codePage, 0, text, count, nullptr, 0, nullptr, nullptr);
    if (bytes > 0 && bytes < size) break;
    --count;
    // The unit just dropped was the second half of a pair if a first half is now last, so that one
    // goes too.
    if (count > 0 && text[count - 1] >= 0xD800 && text[count - 1] < 0xDC00) --count;
  }
  if (count <= 0) return 0;
  bytes = WideCharToMultiByte(codePage, 0, text, count, out, size - 1, nullptr, nullptr);
  if (bytes < 0 || bytes >= size) bytes = 0;
  out[bytes] = 0;
  return bytes;
}

// There are two kinds of failure: 0 for an unknown name, a null object or no id, and -1 for a read
// or conversion that failed. Callers wanting text must test for both before using the result as a
// pointer.
intptr_t GetVariable(IDispatch *dispatch, const char *name) {
  const Property *p = Find(name);
  if (!p || !dispatch) return 0;
  DISPID id;
  if (!Name2Id(dispatch, p->name, &id)) {
    Log("GetVariable Name2Id failure");
    return 0;
  }
  VARIANT v;
  VariantInit(&v);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  if (FAILED(dispatch->Invoke(id, IID_NULL, LOCALE_NEUTRAL, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr))) {
    Log("GetVariable PropertyGet failure");
    return -1;
  }
  intptr_t out = -1;
  const VARTYPE want = p->kind == I2 ? VT_I2 : p->kind == I4 ? VT_I4 : p->kind == Text ? VT_BSTR : VT_DISPATCH;
  // The server may answer in another type, which is converted in place. A VT_I4 of 40000 does not
  // fit VT_I2, so the conversion fails and the result stays -1.
  if (SUCCEEDED(VariantChangeType(&v, &v, 0, want))) {
    if (p->kind == I2) out = static_cast<QSUns16>(V_I2(&v));
    if (p->kind == I4) out = static_cast<QSUns32>(V_I4(&v));
    if (p->kind == Dispatch) out = reinterpret_cast<intptr_t>(V_DISPATCH(&v));
    if (p->kind == Text) {
      // A null BSTR is a valid empty string in Automation: it gives a pointer to "" rather than 0.
      const int n = V_BSTR(&v) ? static_cast<int>(SysStringLen(V_BSTR(&v))) : 0;
      ScanTextFromWide(CP_ACP, V_BSTR(&v), n, gText, sizeof gText);
      out = reinterpret_cast<intptr_t>(gText);
    }
  }
  VariantClear(&v);
  return out;
}

// Returns the device names as a block the caller frees with PlugInFree, each name ended by a NUL
// and the list by one more. Null stands for a failed call, an answer that is not text, a list
// without its end mark or no memory.
char *TovikClientList(TovikClient *client, TovikRequestBlock *r) {
  Log("List");
  VARIANT result;
  VariantInit(&result);
  char *list = nullptr;
  if (Run(client, r, kList, &result) && SUCCEEDED(VariantChangeType(&result, &result, 0, VT_BSTR)) && V_BSTR(&result)) {
    // The names end where a NUL follows a NUL, from the second character.
    const UINT length = SysStringLen(V_BSTR(&result));
    const WCHAR *w = V_BSTR(&result);
    UINT end = 0;
    for (UINT i = 1; i < length; ++i)
      if (w[i] == 0 && w[i - 1] == 0) {
        // Both NULs are counted: for A, NUL, B, NUL, NUL the match is at i = 4 and end is 5.
        end = i + 1;
        break;
      }
    if (end > 0) {
      // An explicit length makes the conversion carry the NULs between names; with -1 it would
      // stop after the first name. This first pass only measures the bytes.
      int bytes = WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(end), nullptr, 0, nullptr, nullptr);
      list = bytes > 0 ? static_cast<char *>(PlugInAlloc(static_cast<QSUns32>(bytes) + 1)) : nullptr;
      if (list) WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(end), list, bytes, nullptr, nullptr);
    }
  }
  VariantClear(&result);
  Log("List");
  return list;
}

void TovikClientConfigure(TovikClient *client, TovikRequestBlock *r) {
  Log("Configure");
  // Whatever made Run give up is reported as this one status; when Run succeeds, the status is the
  // server's own.
  if (!Run(client, r, kConfigure, nullptr)) r->status = TovikStatusNoMemory;
  Log("Configure");
}

void TovikClientInfo(TovikClient *client, TovikRequestBlock *r) {
  Log("Info");
  if (!Run(client, r, kInfo, nullptr)) r->status = TovikStatusNoMemory;
  Log("Info");
}

void TovikClientOpen(TovikClient *client, TovikRequestBlock *r) {
  Log("Open");
  if (!Run(client, r, kOpen, nullptr)) r->status = TovikStatusNoMemory;
  Log("Open");
}

namespace {
// Puts no properties and makes no new callback object. Unlike Run it accepts a null client, which
// it reports as a status, and it always leaves a status in the block.
void Simple(TovikClient *client, TovikRequestBlock *r, int id, VARIANT *argument) {
  ClearEscape();
  if (!client || !client->dispatch) {
    r->status = TovikStatusNoMemory;
    return;
  }
  // A lone positional argument needs no named ids, so the count is 1 with an argument and 0
  // without.
  DISPPARAMS params = {argument, nullptr, argument ? 1u : 0u, 0};
  if (FAILED(client->dispatch->Invoke(client->ids[id], IID_NULL, LOCALE_NEUTRAL, DISPATCH_METHOD, &params, nullptr,
                                      nullptr, nullptr))) {
    r->status = TovikStatusNoMemory;
    return;
  }
  r->status = static_cast<QSUns16>(GetVariable(client->dispatch, "Status"));
  CopyError(client->dispatch, r);
}
}  // namespace

void TovikClientScan(TovikClient *client, TovikRequestBlock *r, int flip) {
  Log("Scan");
  VARIANT flag;
  VariantInit(&flag);
  V_VT(&flag) = VT_BOOL;
  // Automation's true is -1, not 1, so flip is translated rather than copied. A VT_BOOL owns
  // nothing, which is why the VARIANT is not cleared afterwards.
  V_BOOL(&flag) = flip ? VARIANT_TRUE : VARIANT_FALSE;
  Simple(client, r, 3, &flag);
  Log("Scan");
}

void TovikClientClose(TovikClient *client, TovikRequestBlock *r) {
  Log("Close");
  Simple(client, r, 4, nullptr);
  Log("Close");
}
