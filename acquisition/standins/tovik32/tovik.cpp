// The acquisition library's stand-in: the device modules installed on the
// machine (or one a caller names), each driven message by message through
// a module block that mirrors the request block; a device goes to the
// module that listed it. Scanned bands are gathered into pages, each page
// written as a one-page PDF file and acknowledged.
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tovik32.h"
#include "tovik_priv.h"

namespace {

// Largest page taken from a module, in pixels each way and in bytes.
constexpr QSUns32 kMaxSide = 30000;
constexpr long long kMaxPageBytes = 256LL << 20;

// The modules in use: the installed ones, read at the first call, or the
// one a caller chose; and which module listed which device.
struct Module {
  std::string path;
  TovikEntryProc entry = nullptr;
};
std::vector<Module> gModules;
bool gChosen = false, gLooked = false;
std::vector<std::pair<std::string, TovikEntryProc>> gDevices;

std::vector<Module> &Modules() {
  if (!gChosen && !gLooked) {
    gLooked = true;
    for (const std::string &path : TovikInstalledModules())
      if (TovikEntryProc entry = TovikLoadModule(path.c_str())) gModules.push_back({path, entry});
  }
  return gModules;
}

// Every block the module allocates through us, with its size, so that a
// device list is read only within its length.
TovikAllocateProc gAllocate = nullptr;
TovikFreeProc gFree = nullptr;
std::map<void *, QSUns32> gBlocks;

void *TOVIKCALL Allocate(QSUns32 size) {
  void *block = gAllocate ? gAllocate(size) : nullptr;
  if (block) gBlocks[block] = size;
  return block;
}

void TOVIKCALL Free(void *block) {
  gBlocks.erase(block);
  if (gFree && block) gFree(block);
}

// The scan run of one request block, from Open to Close.
struct Run {
  TovikEntryProc entry = nullptr;
  TovikModuleBlock module{};
  TovikPage page;
  bool pageStarted = false;
};
std::map<TovikRequestBlock *, Run> gRuns;

template <size_t N, size_t M>
void CopyText(char (&to)[N], const char (&from)[M]) {
  size_t n = strnlen(from, M);
  if (n > N - 1) n = N - 1;
  std::memcpy(to, from, n);
  to[n] = 0;
}

void FillModuleBlock(TovikModuleBlock &m, const TovikRequestBlock &r) {
  m.reserved0 = r.context;
  m.window = r.window;
  m.instance = r.instance;
  m.language = r.language;
  m.allocate = r.allocate ? Allocate : nullptr;
  m.free = r.free ? Free : nullptr;
  m.pixelFlavor = r.pixelFlavor;
  m.documentType = r.documentType;
  CopyText(m.name, r.product);
  CopyText(m.device, r.device);
}

// Sends one message with the request's procedures in force; the status
// and error text go back into the request.
void Send(TovikEntryProc entry, TovikRequestBlock *r, TovikModuleBlock &m, QSUns32 message) {
  gAllocate = r->allocate;
  gFree = r->free;
  m.errorText[0] = 0;
  entry(message, &m);
  r->status = m.status;
  CopyText(r->error, m.errorText);
}

void Fail(TovikRequestBlock *r, QSUns16 status, const char *text) {
  r->status = status;
  std::strncpy(r->error, text, sizeof r->error - 1);
  r->error[sizeof r->error - 1] = 0;
}

// A message that makes and ends its own run.
void SendAlone(TovikEntryProc entry, TovikRequestBlock *r, QSUns32 message, TovikModuleBlock &m) {
  FillModuleBlock(m, *r);
  Send(entry, r, m, message);
}

// One module's device list (its own block, read within its length), or
// null with the status set.
char *ListOne(TovikEntryProc entry, TovikRequestBlock *r) {
  TovikModuleBlock m{};
  SendAlone(entry, r, TovikMessageList, m);
  auto *list = static_cast<char *>(m.data);
  if (!list) return nullptr;
  auto known = gBlocks.find(list);
  QSUns32 length = known != gBlocks.end() ? known->second : 0;
  bool ended = TovikDeviceListSize(list, length) != 0;
  if (r->status != TovikStatusSuccess || !ended) {
    if (known != gBlocks.end()) Free(list);
    if (r->status == TovikStatusSuccess) Fail(r, TovikStatusDeviceFailure, "The device list is not terminated.");
    return nullptr;
  }
  gBlocks.erase(known);
  return list;
}

bool SameName(const std::string &a, const char *b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Every module's devices, each name once, NUL-terminated one after the
// other; each device noted with the module that listed it. The status is
// success when any module answered, else the last module's failure.
std::string ListAll(TovikRequestBlock *r) {
  std::string names;
  gDevices.clear();
  bool answered = false;
  QSUns16 failure = TovikStatusNoDevice;
  char failureText[sizeof r->error] = "";
  for (const Module &module : Modules()) {
    r->error[0] = 0;
    char *list = ListOne(module.entry, r);
    if (!list) {
      failure = r->status;
      CopyText(failureText, r->error);
      continue;
    }
    answered = true;
    for (const char *name = list; *name; name += std::strlen(name) + 1) {
      bool known = false;
      for (const auto &device : gDevices) known = known || device.first == name;
      if (known) continue;
      gDevices.emplace_back(name, module.entry);
      names.append(name, std::strlen(name) + 1);
    }
    Free(list);
  }
  if (answered) {
    r->status = TovikStatusSuccess;
    r->error[0] = 0;
  } else {
    r->status = failure;
    CopyText(r->error, failureText);
  }
  return names;
}

TovikEntryProc FindDevice(const char *device) {
  for (const auto &known : gDevices)
    if (SameName(known.first, device)) return known.second;
  return nullptr;
}

// The module that serves the request's device, or null with the status
// set. With one module every device goes to it; with several, a device no
// list has named yet is looked for in every module's list.
TovikEntryProc ModuleFor(TovikRequestBlock *r) {
  if (!r) return nullptr;
  r->error[0] = 0;
  std::vector<Module> &modules = Modules();
  if (modules.empty()) {
    Fail(r, TovikStatusNoDevice, "No device module is installed.");
    return nullptr;
  }
  if (modules.size() == 1) return modules[0].entry;
  TovikEntryProc entry = FindDevice(r->device);
  if (!entry) {
    ListAll(r);
    entry = FindDevice(r->device);
  }
  r->error[0] = 0;
  if (!entry) Fail(r, TovikStatusNoDevice, "");
  return entry;
}

// The first image parameters of a page, or the check that a later band
// keeps them.
QSUns16 TakeFormat(Run &run) {
  const TovikModuleBlock &m = run.module;
  TovikPage &p = run.page;
  if (run.pageStarted) {
    bool same = p.imageKind == m.imageKind && p.bitsPerSample == m.bitsPerSample &&
                static_cast<QSUns32>(p.width) == m.width && static_cast<QSUns32>(p.height) == m.height;
    return same ? TovikStatusSuccess : TovikStatusBadFormat;
  }
  QSUns32 kind = m.imageKind, bits = m.bitsPerSample;
  bool kindOk = (kind == TovikImageGrey && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
                (kind == TovikImagePalette && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
                (kind == TovikImageRGB && bits == 8);
  if (!kindOk || m.width == 0 || m.height == 0 || m.width > kMaxSide || m.height > kMaxSide)
    return TovikStatusBadFormat;
  p = TovikPage{};
  p.imageKind = kind;
  p.bitsPerSample = static_cast<int>(bits);
  p.width = static_cast<int>(m.width);
  p.height = static_cast<int>(m.height);
  p.xResolution = m.xResolution;
  p.yResolution = m.yResolution;
  if (static_cast<long long>(p.RowBytes()) * p.height > kMaxPageBytes) return TovikStatusNoMemory;
  if (kind == TovikImagePalette) {
    std::memcpy(p.palette[0], m.paletteRed, 256);
    std::memcpy(p.palette[1], m.paletteGreen, 256);
    std::memcpy(p.palette[2], m.paletteBlue, 256);
  }
  p.rows.assign(static_cast<size_t>(p.RowBytes()) * static_cast<size_t>(p.height), 0xFF);
  run.pageStarted = true;
  return TovikStatusSuccess;
}

// Copies the band the module just delivered into the page.
QSUns16 TakeBand(Run &run) {
  QSUns16 status = TakeFormat(run);
  if (status != TovikStatusSuccess) return status;
  const TovikModuleBlock &m = run.module;
  TovikPage &p = run.page;
  QSInt32 top = m.bandTop, bottom = m.bandBottom;
  if (top < 0 || bottom < top || bottom > p.height) return TovikStatusBadFormat;
  size_t rowBytes = static_cast<size_t>(p.RowBytes());
  if (m.bytesPerLine < rowBytes) return TovikStatusBadFormat;
  const auto *from = static_cast<const unsigned char *>(m.data);
  for (QSInt32 y = top; y < bottom; ++y)
    std::memcpy(&p.rows[static_cast<size_t>(y) * rowBytes],
                from + static_cast<size_t>(y - top) * static_cast<size_t>(m.bytesPerLine), rowBytes);
  return TovikStatusSuccess;
}

void Acknowledge(TovikRequestBlock *r, const std::string &path, QSUns16 pending) {
  if (!r->allocate) return;
  auto *ack = static_cast<TovikAckRecord *>(r->allocate(sizeof(TovikAckRecord)));
  if (!ack) return;
  ack->identifier = static_cast<QSUns32>(reinterpret_cast<size_t>(r->context));
  // 1 with a pending page: the client starts the next step itself.
  ack->status = pending ? TovikStatusPagePending : TovikStatusSuccess;
  ack->pending = pending;
  std::strncpy(ack->file, path.c_str(), sizeof ack->file - 1);
  // Whoever receives the record frees it.
  if (r->acknowledge)
    r->acknowledge(r->context, ack);
  else if (r->free)
    r->free(ack);
}

}  // namespace

extern "C" QSBool TOVIKCALL TovikUseModule(const char *fullPath) {
  gRuns.clear();
  gDevices.clear();
  gModules.clear();
  TovikReleaseModules();
  gLooked = false;
  gChosen = fullPath && fullPath[0];
  if (!gChosen) return false;
  TovikEntryProc entry = TovikLoadModule(fullPath);
  if (entry) gModules.push_back({fullPath, entry});
  return entry != nullptr;
}

extern "C" char *TOVIKCALL TovikList(TovikRequestBlock *r) {
  if (!r) return nullptr;
  r->error[0] = 0;
  std::vector<Module> &modules = Modules();
  if (modules.empty()) {
    Fail(r, TovikStatusNoDevice, "No device module is installed.");
    return nullptr;
  }
  if (modules.size() == 1) return ListOne(modules[0].entry, r);
  std::string names = ListAll(r);
  if (r->status != TovikStatusSuccess) return nullptr;
  auto *list = static_cast<char *>(r->allocate ? r->allocate(static_cast<QSUns32>(names.size() + 2)) : nullptr);
  if (!list) {
    Fail(r, TovikStatusNoMemory, "");
    return nullptr;
  }
  std::memcpy(list, names.data(), names.size());
  list[names.size()] = 0;
  list[names.size() + 1] = 0;
  return list;
}

extern "C" void TOVIKCALL TovikConfigure(TovikRequestBlock *r) {
  TovikEntryProc entry = ModuleFor(r);
  if (!entry) return;
  TovikModuleBlock m{};
  SendAlone(entry, r, TovikMessageConfigure, m);
}

extern "C" void TOVIKCALL TovikInfo(TovikRequestBlock *r) {
  TovikEntryProc entry = ModuleFor(r);
  if (!entry) return;
  TovikModuleBlock m{};
  SendAlone(entry, r, TovikMessageInfo, m);
  if (r->status != TovikStatusSuccess) return;
  r->pixelFlavor = m.pixelFlavor;
  r->documentFlavor = m.documentFlavor;
  r->pluginFlavor = m.pluginFlavor;
}

extern "C" void TOVIKCALL TovikOpen(TovikRequestBlock *r) {
  TovikEntryProc entry = ModuleFor(r);
  if (!entry) return;
  Run &run = gRuns[r];
  // A run still open with the same module keeps its module context.
  void *context = run.entry == entry ? run.module.context : nullptr;
  run = Run{};
  run.entry = entry;
  run.module.context = context;
  FillModuleBlock(run.module, *r);
  Send(entry, r, run.module, TovikMessageOpen);
  r->documentType = run.module.documentType;
  CopyText(r->device, run.module.device);
}

extern "C" void TOVIKCALL TovikScan(TovikRequestBlock *r, QSInt32) {
  if (!r) return;
  r->error[0] = 0;
  auto found = gRuns.find(r);
  if (found == gRuns.end() || !found->second.entry) {
    Fail(r, TovikStatusNotSupported, "No scan is open.");
    return;
  }
  Run &run = found->second;
  // A module that never ends its page is stopped.
  for (QSUns32 step = 0; step < 4 * kMaxSide + 1000; ++step) {
    if (r->cancel && r->cancel(r->context)) {
      run.pageStarted = false;
      Fail(r, TovikStatusCancelled, "");
      return;
    }
    Send(run.entry, r, run.module, TovikMessageContinue);
    if (r->status != TovikStatusSuccess) {
      run.pageStarted = false;
      return;
    }
    if (!run.module.data) break;
    QSUns16 status = TakeBand(run);
    if (status != TovikStatusSuccess) {
      run.pageStarted = false;
      Fail(r, status, "The device delivered an image this library cannot take.");
      return;
    }
    if (r->progress) r->progress(r->context, run.module.bandBottom * 100 / run.page.height);
  }
  if (run.module.data) {
    run.pageStarted = false;
    Fail(r, TovikStatusDeviceFailure, "The device did not end its page.");
    return;
  }
  if (!run.pageStarted) {
    Fail(r, TovikStatusNoPage, "");
    return;
  }
  run.pageStarted = false;
  std::string path = TovikWritePageFile(TovikPagePdf(run.page));
  run.page.rows.clear();
  if (path.empty()) {
    Fail(r, TovikStatusDiskFull, "The page file could not be written.");
    return;
  }
  QSUns16 pending = run.module.pagePending ? 1 : 0;
  Acknowledge(r, path, pending);
  r->status = pending ? TovikStatusPagePending : TovikStatusSuccess;
}

extern "C" void TOVIKCALL TovikClose(TovikRequestBlock *r) {
  if (!r) return;
  r->error[0] = 0;
  auto found = gRuns.find(r);
  if (found == gRuns.end() || !found->second.entry) {
    if (found != gRuns.end()) gRuns.erase(found);
    r->status = TovikStatusSuccess;
    return;
  }
  Send(found->second.entry, r, found->second.module, TovikMessageClose);
  gRuns.erase(found);
}
