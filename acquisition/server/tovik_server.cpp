// The acquisition server's automation objects and the procedures the
// acquisition library calls back.
#include "tovik_server.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "plugin_kit.h"

namespace {

// Starts with all its entries null; TovikObject tests an entry before it calls it, so the server
// also runs with no library set, and List then answers its empty list.
TovikLibrary gLibrary{};
// Run by TovikObject::Quit and by the end of the last TovikObject; null means that neither does
// anything further.
void (*gQuit)() = nullptr;
unsigned long (*gThreadId)() = nullptr;
std::string gProgramPath;
// Counted apart because only gObjects reaching zero ends the program; an acknowledgement that a
// client still holds does not keep it running.
long gObjects = 0, gAcks = 0;
// Blocks handed to the library, with their sizes.
std::map<void *, QSUns32> gBlocks;

void Log(const char *message) { PLUGIN_LOG(message, 0); }

// The library gets this as block.allocate. The recorded size is what later lets List bound its
// reading of a returned block; a failed allocation leaves no record.
void *TOVIKCALL Allocate(QSUns32 size) {
  void *p = PlugInAlloc(size);
  if (p) gBlocks[p] = size;
  return p;
}

void TOVIKCALL Free(void *p) {
  if (!p) return;
  // The record goes before the memory does, since the allocator may hand out the same address
  // again.
  gBlocks.erase(p);
  PlugInFree(p);
}

// Text of a field that may lack its NUL.
std::string FieldText(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

const char *const kName = "Tovik Automation Server";

// The cast is not checked at run time, so an entry that uses Self<T> may stand only in the
// dispatch map of class T.
template <class T>
T *Self(CFwAutoTarget *p) {
  return static_cast<T *>(p);
}

// Stands in as the put member of read-only properties: the value is dropped and no error is raised
// here.
void PutNothing(CFwAutoTarget *, const FwAutoValue &) {}
void GetName(CFwAutoTarget *, FwAutoValue *r) { *r = FwAutoValue::BStr(kName); }
void GetFullName(CFwAutoTarget *, FwAutoValue *r) { *r = FwAutoValue::BStr(gProgramPath.c_str()); }
// Visible reads false on both objects, and since its entries have no put member, a client's
// attempt to show the server changes nothing.
void GetZero(CFwAutoTarget *, FwAutoValue *r) { *r = FwAutoValue::Bool(false); }

// The get member of a write-only property: COM refuses to read it
// (TovikWriteOnly); a caller in this program reads nothing.
void WriteOnly(CFwAutoTarget *, FwAutoValue *r) { *r = FwAutoValue(); }

FwDispEntry Prop(const char *name, FwVt type, FwDispGetProc get, FwDispPutProc put) {
  return {name, FwDispKind::Property, type, nullptr, 0, nullptr, get ? get : &WriteOnly, put ? put : &PutNothing};
}

// A 16-bit field of the block.
template <QSUns16 TovikRequestBlock::*F>
void GetShort(CFwAutoTarget *p, FwAutoValue *r) {
  *r = FwAutoValue::I2(static_cast<int16_t>(Self<TovikObject>(p)->block.*F));
}
template <QSUns16 TovikRequestBlock::*F>
void PutShort(CFwAutoTarget *p, const FwAutoValue &v) {
  // Keeps the low 16 bits: -1 is stored as 65535 and GetShort reads it back as -1, while 70000 is
  // stored as 4464.
  Self<TovikObject>(p)->block.*F = static_cast<QSUns16>(v.i);
}

}  // namespace

// Copies the table, so the caller's own may go afterwards. The procedures the table points to must
// stay loaded.
void TovikSetLibrary(const TovikLibrary &library) { gLibrary = library; }
bool TovikWriteOnly(const FwDispEntry &entry) { return entry.kind == FwDispKind::Property && entry.get == &WriteOnly; }
void TovikSetQuitProc(void (*quit)()) { gQuit = quit; }
void TovikSetThreadIdProc(unsigned long (*threadId)()) { gThreadId = threadId; }
// Counts what Allocate gave out and Free has not yet taken back; blocks from elsewhere do not show
// up here.
size_t TovikBlocksOutstanding() { return gBlocks.size(); }
void TovikSetProgramPath(const char *path) { gProgramPath = path ? path : ""; }

// Fills a fixed field so that it ends in a NUL and keeps nothing of its former text. With size 4,
// "Device" is stored as "Dev" and one NUL; a null text clears the field.
void TovikPutText(char *field, size_t size, const char *text) {
  if (!field || size == 0) return;
  size_t n = text ? strnlen(text, size - 1) : 0;
  // The empty string replaces a null text because memcpy must not be given a null pointer, even
  // for zero bytes.
  std::memcpy(field, text ? text : "", n);
  std::memset(field + n, 0, size - n);
}

bool TovikIsFolder(const char *path) {
  if (!path || !*path) return false;
  std::error_code error;
  // The overload with an error code answers false for a path that cannot be examined, where the
  // other one would throw.
  return std::filesystem::is_directory(std::filesystem::path(path), error);
}

// Checks only the folder part: "C:\scans\page" asks about "C:\scans\" and "C:\page" about "C:\".
// What follows the last separator need not exist, and a name without a separator is refused.
bool TovikBaseFolderExists(const char *path) {
  if (!path || !*path) return false;
  const std::string text(path);
  const size_t slash = text.find_last_of("\\/");
  if (slash == std::string::npos) return false;
  // The folder with its separator, so that a drive's root stays a root.
  return TovikIsFolder(text.substr(0, slash + 1).c_str());
}

// ---- The acknowledgement ----

TovikAcknowledgeObject::TovikAcknowledgeObject() { ++gAcks; }
TovikAcknowledgeObject::~TovikAcknowledgeObject() { --gAcks; }
long TovikAcknowledgeObject::Live() { return gAcks; }

const FwDispMap *TovikAcknowledgeObject::GetDispatchMap() const { return ThisDispatchMap(); }
// The map points at iid and entries, so all three are static and live until the program ends. They
// are built on the first call.
const FwDispMap *TovikAcknowledgeObject::ThisDispatchMap() {
  using A = TovikAcknowledgeObject;
  static const FwGuid iid = {0x6d1f3a52, 0x9b0e, 0x4c71, {0xa4, 0x3d, 0x52, 0x18, 0xe7, 0x0c, 0x9f, 0x41}};
  static const FwDispEntry entries[] = {
      Prop("Name", FwVt::BStr, &GetName, nullptr),
      Prop("FullName", FwVt::BStr, &GetFullName, nullptr),
      Prop("Visible", FwVt::Bool, &GetZero, nullptr),
      fwauto::Method<&A::Quit>::Entry("Quit"),
      Prop(
          "Identifier", FwVt::I4,
          [](CFwAutoTarget *p, FwAutoValue *r) { *r = FwAutoValue::I4(Self<A>(p)->identifier); },
          [](CFwAutoTarget *p, const FwAutoValue &v) { Self<A>(p)->identifier = v.i; }),
      Prop(
          "Pending", FwVt::I2,
          [](CFwAutoTarget *p, FwAutoValue *r) {
            char line[64];
            // The longest line, with an 11-character number, takes 48 bytes with its NUL, so it
            // fits.
            std::snprintf(line, sizeof line, "TovikAcknowledgeObject::get_Pending %d", Self<A>(p)->pending);
            Log(line);
            *r = FwAutoValue::I2(Self<A>(p)->pending);
          },
          [](CFwAutoTarget *p, const FwAutoValue &v) {
            char line[64];
            // Logs the value as it came, before it is narrowed for storing: 65537 is logged in
            // full and kept as 1.
            std::snprintf(line, sizeof line, "TovikAcknowledgeObject::put_Pending %d", static_cast<int>(v.i));
            Log(line);
            Self<A>(p)->pending = static_cast<int16_t>(v.i);
          }),
      Prop(
          "File", FwVt::BStr,
          [](CFwAutoTarget *p, FwAutoValue *r) { *r = FwAutoValue::BStr(Self<A>(p)->file.c_str()); },
          [](CFwAutoTarget *p, const FwAutoValue &v) { Self<A>(p)->file = v.text.substr(0, 511); }),
      Prop(
          "Error", FwVt::BStr,
          [](CFwAutoTarget *p, FwAutoValue *r) { *r = FwAutoValue::BStr(Self<A>(p)->error.c_str()); },
          [](CFwAutoTarget *p, const FwAutoValue &v) { Self<A>(p)->error = v.text.substr(0, 511); }),
      Prop(
          "Status", FwVt::I2, [](CFwAutoTarget *p, FwAutoValue *r) { *r = FwAutoValue::I2(Self<A>(p)->status); },
          [](CFwAutoTarget *p, const FwAutoValue &v) { Self<A>(p)->status = static_cast<int16_t>(v.i); }),
  };
  static const FwDispMap map = {&iid, entries, sizeof entries / sizeof entries[0]};
  return &map;
}

// ---- The server object ----

TovikObject::TovikObject() {
  ++gObjects;
  // The library passes this pointer back to the static procedures, which cast it to a TovikObject.
  // The object must therefore stay at its address while the library can still call back.
  block.context = this;
}

TovikObject::~TovikObject() {
  // Deletes the callback, and with it the reference a COM callback holds on the client's object,
  // before the quit procedure can run.
  SetCallback(nullptr);
  // With two objects alive, the end of the first leaves the count at 1 and the program goes on;
  // the end of the second calls gQuit.
  if (--gObjects == 0 && gQuit) gQuit();
}

long TovikObject::Live() { return gObjects; }

// Does nothing, so a client calling Quit on an acknowledgement does not end the server.
void TovikAcknowledgeObject::Quit() {}

// Quits at once, however many objects live. The destructor of the last object calls gQuit again,
// so the procedure must bear being called twice.
void TovikObject::Quit() {
  Log("TovikObject::Quit");
  if (gQuit) gQuit();
}

// Takes ownership of callback and deletes the one before it. The test for the same pointer keeps
// it from deleting the callback it is about to keep.
void TovikObject::SetCallback(TovikCallback *callback) {
  if (callback_ == callback) return;
  delete callback_;
  callback_ = callback;
}

// Must run before the library is entered, since the library reaches the server only through these
// pointers. List, Configure, Info and Open call it; Scan and Close rely on an earlier call.
void TovikObject::SetProcedures() {
  block.allocate = &Allocate;
  block.free = &Free;
  block.acknowledge = &AckProc;
  block.progress = &ProgressProc;
  block.cancel = &CancelProc;
}

// Returns the library's device names as raw bytes with their NULs. Where there is no usable list
// the result is five NUL bytes, so a caller does not get an empty string.
std::string TovikObject::List() {
  Log("TovikObject::List");
  SetProcedures();
  Log("TovikObject::List calling into DLL");
  char *list = gLibrary.list ? gLibrary.list(&block) : nullptr;
  Log("TovikObject::List returned from DLL");
  // A callback serves one List call; the client has to set it again before the next call that
  // needs it.
  SetCallback(nullptr);
  if (!list) {
    Log("TovikObject::List NULL");
    // Built from a count and a character, since a literal made of NULs would be taken as an empty
    // string.
    return std::string(5, '\0');
  }
  // Only a list ending within the block the library allocated is read.
  auto known = gBlocks.find(list);
  // The lookup goes by the block's starting address, so a pointer into the middle of a block
  // counts as unknown and gives size 0, as does a list that is not well formed.
  QSUns32 size = known != gBlocks.end() ? TovikDeviceListSize(list, known->second) : 0;
  std::string out;
  if (size == 0) {
    Log("TovikObject::List NULL");
    out.assign(5, '\0');
  } else {
    Log("TovikObject::List converting");
    // The names follow one another, each with its own NUL, and an empty name ends the list: "A",
    // "B" and an empty name log two lines.
    for (const char *name = list; *name; name += std::strlen(name) + 1) Log(name);
    out.assign(list, size);
  }
  // Frees only a block that Allocate recorded, and only after its bytes have been copied to out.
  if (known != gBlocks.end()) Free(list);
  return out;
}

// As with List and Info, the callback lasts for this one call and is dropped on return.
void TovikObject::Configure() {
  Log("TovikObject::Configure");
  SetProcedures();
  if (gLibrary.configure) gLibrary.configure(&block);
  SetCallback(nullptr);
}

void TovikObject::Info() {
  Log("TovikObject::Info");
  SetProcedures();
  if (gLibrary.info) gLibrary.info(&block);
  SetCallback(nullptr);
}

// Unlike List, Configure and Info, this keeps the callback, so that progress, cancel and
// acknowledgement calls still reach the client during the scans that follow. Close drops it.
void TovikObject::Open() {
  Log("TovikObject::Open");
  SetProcedures();
  if (gLibrary.open) gLibrary.open(&block);
}

// Sends the block as the earlier calls and property puts left it, so Open comes first.
void TovikObject::Scan(bool flag) {
  Log("TovikObject::Scan");
  if (gLibrary.scan) gLibrary.scan(&block, flag ? 1 : 0);
}

void TovikObject::Close() {
  Log("TovikObject::Close");
  if (gLibrary.close) gLibrary.close(&block);
  // Dropped only after the library has returned, so calls it makes while closing still find the
  // callback.
  SetCallback(nullptr);
}

// The library calls this with the block's context. The client is told its own identifier, the one
// it put on the object, so that it can tell several requests apart.
void TOVIKCALL TovikObject::ProgressProc(void *context, QSInt32 percent) {
  Log("oleProgressProc");
  auto *self = static_cast<TovikObject *>(context);
  if (!self || !self->callback_) {
    Log("oleProgressProc no callback");
    return;
  }
  self->callback_->Progress(self->identifier, static_cast<int16_t>(percent));
}

// Without a callback the answer is 0, the same one DispatchCallback::Cancel gives when the client
// cannot be asked.
QSInt16 TOVIKCALL TovikObject::CancelProc(void *context) {
  Log("oleCancelProc");
  auto *self = static_cast<TovikObject *>(context);
  if (!self || !self->callback_) {
    Log("oleCancelProc no callback");
    return 0;
  }
  return self->callback_->Cancel(self->identifier);
}

// Turns one library record into an acknowledgement object and hands that to the client. The record
// is used up here: it is freed with or without a callback, so the library must not touch it
// afterwards.
void TOVIKCALL TovikObject::AckProc(void *context, TovikAckRecord *record) {
  Log("oleAckProc");
  char thread[40];
  std::snprintf(thread, sizeof thread, "oleAckProc thread=0x%lx", gThreadId ? gThreadId() : 0ul);
  Log(thread);
  auto *self = static_cast<TovikObject *>(context);
  if (!record) return;
  if (!self || !self->callback_) {
    Log("oleAckProc invalid dispatch pointer");
  } else {
    FwAutoRef ack(new TovikAcknowledgeObject);
    Log("TovikAcknowledgeObject::Create");
    // Copied out of the record, so the acknowledgement stays readable for a client that keeps it
    // after the record is freed.
    const std::string file = FieldText(record->file, sizeof record->file);
    const std::string error = FieldText(record->errorText, sizeof record->errorText);
    Log(("oleAckProc file=" + file).c_str());
    Log(("oleAckProc error=" + error).c_str());
    // The values go in through the same dispatch members a client would use, so their limits hold
    // here too, such as the cut of file and error to 511 characters.
    const FwAutoValue puts[][2] = {
        {FwAutoValue::BStr("identifier"), FwAutoValue::I4(static_cast<int32_t>(record->identifier))},
        {FwAutoValue::BStr("pending"), FwAutoValue::I2(static_cast<int16_t>(record->pending))},
        {FwAutoValue::BStr("file"), FwAutoValue::BStr(file.c_str())},
        {FwAutoValue::BStr("error"), FwAutoValue::BStr(error.c_str())},
        {FwAutoValue::BStr("status"), FwAutoValue::I2(static_cast<int16_t>(record->status))},
    };
    // The first put that fails stops the others, and the client is then not called at all, so it
    // does not see a half-filled acknowledgement.
    bool ok = true;
    for (const auto &put : puts)
      ok = ok && ack->Invoke(ack->FindMember(put[0].text.c_str()), FwInvokeKind::PropertyPut, &put[1], 1, nullptr) ==
                     FwDispStatus::Ok;
    if (ok) self->callback_->Acknowledge(self->identifier, ack.get());
  }
  Free(record);
  Log("oleAckProc");
}

const FwDispMap *TovikObject::GetDispatchMap() const { return ThisDispatchMap(); }
const FwDispMap *TovikObject::ThisDispatchMap() {
  using O = TovikObject;
  using B = TovikRequestBlock;
  static const FwGuid iid = {0x3b8e0c27, 0x51f4, 0x4d9a, {0x8e, 0x12, 0x7c, 0x40, 0xd3, 0x95, 0x26, 0xab}};
  // A null get makes an entry write-only, as for Product and Device; a null put makes it ignore
  // writes, as for Error and Status, which the library fills in.
  static const FwDispEntry entries[] = {
      Prop("Name", FwVt::BStr, &GetName, nullptr),
      Prop("FullName", FwVt::BStr, &GetFullName, nullptr),
      Prop("Visible", FwVt::Bool, &GetZero, nullptr),
      fwauto::Method<&O::Quit>::Entry("Quit"),
      Prop("Identifier", FwVt::I4, nullptr,
           [](CFwAutoTarget *p, const FwAutoValue &v) { Self<O>(p)->identifier = v.i; }),
      Prop("PixelFlavor", FwVt::I2, &GetShort<&B::pixelFlavor>, &PutShort<&B::pixelFlavor>),
      Prop("DocumentType", FwVt::I2, &GetShort<&B::documentType>, &PutShort<&B::documentType>),
      Prop("Product", FwVt::BStr, nullptr,
           [](CFwAutoTarget *p, const FwAutoValue &v) {
             TovikPutText(Self<O>(p)->block.product, sizeof Self<O>(p)->block.product, v.text.c_str());
           }),
      // The base path of the page files ("folder\base") is kept whole
      // when its folder exists and it fits its field.
      Prop("File", FwVt::BStr, nullptr,
           [](CFwAutoTarget *p, const FwAutoValue &v) {
             char *file = Self<O>(p)->block.file;
             // Strictly less, to leave room for the NUL: a field of 8 bytes would take 7
             // characters. A longer path is refused, as a cut one would name other files.
             const bool fits = v.text.size() < sizeof Self<O>(p)->block.file;
             if (fits && TovikBaseFolderExists(v.text.c_str())) {
               TovikPutText(file, sizeof Self<O>(p)->block.file, v.text.c_str());
             } else {
               Log("TovikObject::put_File refused");
               // Clears the field instead of leaving the former path, so that a refused put does
               // not send pages to the earlier place.
               TovikPutText(file, sizeof Self<O>(p)->block.file, "");
             }
           }),
      Prop(
          "Error", FwVt::BStr,
          [](CFwAutoTarget *p, FwAutoValue *r) {
            *r = FwAutoValue::BStr(FieldText(Self<O>(p)->block.error, sizeof Self<O>(p)->block.error).c_str());
          },
          nullptr),
      Prop("Device", FwVt::BStr, nullptr,
           [](CFwAutoTarget *p, const FwAutoValue &v) {
             TovikPutText(Self<O>(p)->block.device, sizeof Self<O>(p)->block.device, v.text.c_str());
           }),
      Prop("Status", FwVt::I2, &GetShort<&B::status>, nullptr),
      // Callbacks of other programs are taken by the COM binding.
      Prop("Callback", FwVt::Dispatch, nullptr,
           [](CFwAutoTarget *p, const FwAutoValue &v) {
             // Only clearing works by this route; a non-null object is ignored here, because
             // TakeCallback in the COM binding handles the put before it gets this far.
             if (!v.object) Self<O>(p)->SetCallback(nullptr);
           }),
      Prop("Window", FwVt::I4, nullptr,
           [](CFwAutoTarget *p, const FwAutoValue &v) {
             if (v.i == 0) Log("TovikObject::put_Window NULL!");
             // Widened to pointer size before the cast, with the sign extended. A zero is logged
             // above but still stored.
             Self<O>(p)->block.window = reinterpret_cast<void *>(static_cast<intptr_t>(v.i));
           }),
      Prop("Instance", FwVt::I4, nullptr,
           [](CFwAutoTarget *p, const FwAutoValue &v) {
             Self<O>(p)->block.instance = reinterpret_cast<void *>(static_cast<intptr_t>(v.i));
           }),
      Prop("Language", FwVt::I2, nullptr, &PutShort<&B::language>),
      Prop("DocumentFlavor", FwVt::I2, &GetShort<&B::documentFlavor>, &PutShort<&B::documentFlavor>),
      Prop("PluginFlavor", FwVt::I2, &GetShort<&B::pluginFlavor>, &PutShort<&B::pluginFlavor>),
      fwauto::Method<&O::List>::Entry("List"),
      fwauto::Method<&O::Configure>::Entry("Configure"),
      fwauto::Method<&O::Open>::Entry("Open"),
      fwauto::Method<&O::Scan>::Entry("Scan"),
      fwauto::Method<&O::Close>::Entry("Close"),
      fwauto::Method<&O::Info>::Entry("Info"),
  };
  static const FwDispMap map = {&iid, entries, sizeof entries / sizeof entries[0]};
  // The same map serves every TovikObject; what belongs to one object is reached through the
  // target pointer given to the members.
  return &map;
}
