// The acquisition library's stand-in: one device module at a time, driven
// message by message through a module block that mirrors the request
// block; scanned bands gathered into pages, each page written as a
// one-page PDF file and acknowledged.
#include <cstring>
#include <map>

#include "tovik32.h"
#include "tovik_priv.h"

namespace {

// Largest page taken from a module, in pixels each way and in bytes.
constexpr QSUns32 kMaxSide = 30000;
constexpr long long kMaxPageBytes = 256LL << 20;

TovikEntryProc gEntry = nullptr;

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
void Send(TovikRequestBlock *r, TovikModuleBlock &m, QSUns32 message) {
  gAllocate = r->allocate;
  gFree = r->free;
  m.errorText[0] = 0;
  gEntry(message, &m);
  r->status = m.status;
  CopyText(r->error, m.errorText);
}

void Fail(TovikRequestBlock *r, QSUns16 status, const char *text) {
  r->status = status;
  std::strncpy(r->error, text, sizeof r->error - 1);
  r->error[sizeof r->error - 1] = 0;
}

bool NoModule(TovikRequestBlock *r) {
  if (!r) return true;
  r->error[0] = 0;
  if (gEntry) return false;
  Fail(r, TovikStatusNoDevice, "No device module is installed.");
  return true;
}

// A message that makes and ends its own run.
void SendAlone(TovikRequestBlock *r, QSUns32 message, TovikModuleBlock &m) {
  FillModuleBlock(m, *r);
  Send(r, m, message);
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
  gEntry = fullPath ? TovikLoadModule(fullPath) : nullptr;
  return gEntry != nullptr;
}

extern "C" char *TOVIKCALL TovikList(TovikRequestBlock *r) {
  if (NoModule(r)) return nullptr;
  TovikModuleBlock m{};
  SendAlone(r, TovikMessageList, m);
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

extern "C" void TOVIKCALL TovikConfigure(TovikRequestBlock *r) {
  if (NoModule(r)) return;
  TovikModuleBlock m{};
  SendAlone(r, TovikMessageConfigure, m);
}

extern "C" void TOVIKCALL TovikInfo(TovikRequestBlock *r) {
  if (NoModule(r)) return;
  TovikModuleBlock m{};
  SendAlone(r, TovikMessageInfo, m);
  if (r->status != TovikStatusSuccess) return;
  r->pixelFlavor = m.pixelFlavor;
  r->documentFlavor = m.documentFlavor;
  r->pluginFlavor = m.pluginFlavor;
}

extern "C" void TOVIKCALL TovikOpen(TovikRequestBlock *r) {
  if (NoModule(r)) return;
  Run &run = gRuns[r];
  void *context = run.module.context;
  run = Run{};
  // A run still open keeps its module context.
  run.module.context = context;
  FillModuleBlock(run.module, *r);
  Send(r, run.module, TovikMessageOpen);
  r->documentType = run.module.documentType;
  CopyText(r->device, run.module.device);
}

extern "C" void TOVIKCALL TovikScan(TovikRequestBlock *r, QSInt32) {
  if (NoModule(r)) return;
  auto found = gRuns.find(r);
  if (found == gRuns.end()) {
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
    Send(r, run.module, TovikMessageContinue);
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
  if (NoModule(r)) return;
  auto found = gRuns.find(r);
  if (found == gRuns.end()) {
    r->status = TovikStatusSuccess;
    return;
  }
  Send(r, found->second.module, TovikMessageClose);
  gRuns.erase(found);
}
