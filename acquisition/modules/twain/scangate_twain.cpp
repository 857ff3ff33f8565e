// The TWAIN side of scangate32: the data source manager and the source
// through DSM_Entry, the source list for List with a registry record of
// each source, the choice of a source by device name, capability
// containers, the pixel-type negotiation and the log texts of condition
// codes.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "plugin_kit.h"
#include "scangate_priv.h"

// Every exchange with the manager or a source goes through ScangateCall, and what it needs stays
// in the context's manager record: the entry point, both identities and the open and enabled
// flags. The order is DCOpenDSM, then DoSetSource to fill in the source identity, DCOpenDS, the
// capability functions, and DCEnableDS. ScangateCloseAll undoes this in reverse. Capability
// replies are read through Container, which checks sizes before a read and frees the memory
// afterwards. DoList walks the manager's sources instead and hands the block a packed list of
// names.
ScangatePlatform gScanPlatform;

namespace {

const char kProduct[] = "Tovik";
const char kSection[] = "Twain";
constexpr int kMaxSources = 1000;  // a manager that never ends its list is stopped

// A name the manager handed over, NUL-terminated within its field.
std::string Name(const TW_STR32 &field) { return std::string(field, strnlen(field, sizeof(TW_STR32))); }

// The product name becomes part of the entry name, as in "Name\Info", so sources that report the
// same product name share one record and the later one overwrites the earlier.
void SetRecord(const std::string &product, const char *value, const std::string &text) {
  PlugInRegSetString(kProduct, kSection, (product + "\\" + value).c_str(), text.c_str());
}
// Numbers are stored as decimal text, so 0 becomes "0".
void SetRecord(const std::string &product, const char *value, unsigned long number) {
  SetRecord(product, value, std::to_string(number));
}

// Runs for each source the manager reports, rewriting its fields from the identity every time.
// Only the Compliant entry survives a rewrite.
void WriteRecord(const TW_IDENTITY &id) {
  std::string product = Name(id.ProductName);
  SetRecord(product, "Info", Name(id.Version.Info));
  SetRecord(product, "Manufacturer", Name(id.Manufacturer));
  SetRecord(product, "ProductFamily", Name(id.ProductFamily));
  SetRecord(product, "ProductName", product);
  SetRecord(product, "ProtocolMajor", id.ProtocolMajor);
  SetRecord(product, "ProtocolMinor", id.ProtocolMinor);
  SetRecord(product, "SupportedGroups", static_cast<unsigned long>(id.SupportedGroups));
  SetRecord(product, "Major", id.Version.MajorNum);
  SetRecord(product, "Minor", id.Version.MinorNum);
  SetRecord(product, "Language", id.Version.Language);
  SetRecord(product, "Country", id.Version.Country);
  // A missing entry reads as 0 and is then written as 0, so it exists for DoSetSource to read. A
  // nonzero value is left alone, and listing the sources again does not reset it.
  if (PlugInRegGetInt(kProduct, kSection, (product + "\\Compliant").c_str(), 0) == 0)
    SetRecord(product, "Compliant", 0ul);
}

// Room for `more` bytes after `used` in the list, growing it by 1000 more
// than needed; false (and the list freed) when memory runs out.
bool CheckStringAlloc(TovikModuleBlock *b, char *&list, QSUns32 &size, QSUns32 used, QSUns32 more) {
  if (used + more <= size) return true;
  QSUns32 grown = used + more + ScangateListStep;
  auto *bigger = static_cast<char *>(b->allocate(grown));
  if (!bigger) {
    b->free(list);
    list = nullptr;
    return false;
  }
  // Only the used bytes are copied; the rest of the new block stays uninitialised until names or
  // the final NULs are written there.
  std::memcpy(bigger, list, used);
  b->free(list);
  list = bigger;
  size = grown;
  return true;
}

// Folds only the letters a to z, independent of locale; any other byte, accented letters included,
// must match exactly. "Scan one" equals "SCAN ONE", while a trailing space makes two names differ.
bool StrEqualNoCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A capability container read with `message`: its handle (null when the
// call failed), locked as `bytes`, of `size` bytes.
struct Container {
  ScangateContext &c;
  TW_CAPABILITY cap{};
  unsigned char *bytes = nullptr;
  QSUns32 size = 0;
  // Whether the container holds `n` bytes (a source's counts are not trusted).
  bool Holds(uint64_t n) const { return bytes && n <= size; }
  Container(ScangateContext &context, TW_UINT16 which, TW_UINT16 message) : c(context) {
    cap.Cap = which;
    cap.ConType = 0xFFFF;  // TWON_DONTCARE16
    // Any code but TWRC_SUCCESS counts as failure. The handle is cleared so that the destructor
    // does not free a value left in the field by a failed call.
    if (ScangateCall(c, true, DG_CONTROL, DAT_CAPABILITY, message, &cap) != TWRC_SUCCESS) {
      cap.hContainer = nullptr;
      return;
    }
    if (!cap.hContainer) return;
    bytes = static_cast<unsigned char *>(gScanPlatform.memLock(cap.hContainer));
    size = gScanPlatform.memSize(cap.hContainer);
  }
  ~Container() {
    if (!cap.hContainer) return;
    // A handle that could not be locked has null `bytes`; it skips the unlock but must still be
    // freed.
    if (bytes) gScanPlatform.memUnlock(cap.hContainer);
    gScanPlatform.memFree(cap.hContainer);
  }
  // A copy would hold the same handle, and the second destructor would free it again.
  Container(const Container &) = delete;
  Container &operator=(const Container &) = delete;
};

// An item of a container as a number (items of up to 4 bytes).
TW_UINT32 Item(const unsigned char *at, TW_UINT16 type) {
  switch (ScangateItemSize(type)) {
    case 1: return type == TWTY_INT8 ? static_cast<TW_UINT32>(static_cast<TW_INT8>(at[0])) : at[0];
    case 2: {
      TW_UINT16 v;
      std::memcpy(&v, at, 2);
      return type == TWTY_INT16 ? static_cast<TW_UINT32>(static_cast<TW_INT16>(v)) : v;
    }
    case 4: {
      TW_UINT32 v;
      std::memcpy(&v, at, 4);
      return v;
    }
  }
  return 0;
}

}  // namespace

void ScangateLog(const char *source, const char *format, ...) {
  char line[600];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 599 characters plus the NUL.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  PlugInLog(source, 0, line, 0);
}

// Container readers multiply by this to find an item and to check the block's size, so 0 has to be
// rejected before it is used as a stride.
QSUns32 ScangateItemSize(TW_UINT16 type) {
  switch (type) {
    case TWTY_INT8:
    case TWTY_UINT8: return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32: return 4;
    case TWTY_STR32: return 32;
    case TWTY_STR64: return 64;
    case TWTY_STR128: return 128;
    case TWTY_STR255: return 256;
  }
  return 0;
}

// A null destination addresses the manager itself, the source identity addresses the source.
// Without a loaded manager the result is TWRC_FAILURE, so callers take their ordinary failure
// path.
TW_UINT16 ScangateCall(ScangateContext &c, bool toSource, TW_UINT32 group, TW_UINT16 argument, TW_UINT16 message,
                       void *data) {
  if (!c.m.entry) return TWRC_FAILURE;
  return c.m.entry(&c.m.app, toSource ? &c.m.source : nullptr, group, argument, message, data);
}

const char *ScangateConditionText(TW_UINT16 code) {
  switch (code) {
    case TWCC_SUCCESS:
    // Under TWAIN an operation error has already been shown to the user by the source or manager,
    // so it yields no text, like success.
    case TWCC_OPERATIONERROR: return nullptr;
    case TWCC_BUMMER: return "Failure due to unknown causes";
    case TWCC_LOWMEMORY: return "Not enough memory to perform operation";
    case TWCC_NODS: return "No data source";
    case TWCC_MAXCONNECTIONS: return "DS is connected to the maximum number of possible applications";
    case TWCC_BADCAP: return "Unknown capability";
    case TWCC_BADPROTOCOL: return "Unrecognized MSG DG DAT combination";
    case TWCC_BADVALUE: return "Data parameter out of range";
    case TWCC_SEQERROR: return "DG DAT MSG out of expected sequence";
  }
  return "IDS_DEFAULT";
}

// Returns 0xFFFF when the status query itself fails. The code belongs to the latest failure, so it
// has to be read before another operation is sent to the manager.
TW_UINT16 ScangateCondition(ScangateContext &c) {
  TW_STATUS status{};
  if (ScangateCall(c, false, DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS) return 0xFFFF;
  return status.ConditionCode;
}

// `rc` appears only in the fallback line, when the manager gives no status; otherwise the text
// comes from the condition code. It needs the library still recorded in the context, so call it
// before clearing that field.
void ScangateExplain(ScangateContext &c, TW_UINT16 rc) {
  if (!c.m.library) {
    ScangateLog("twain", "No data source manager");
    return;
  }
  TW_STATUS status{};
  if (ScangateCall(c, false, DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS) {
    ScangateLog("twain", "No detail on error [%ld, 0x%lx]", static_cast<long>(rc), static_cast<unsigned long>(rc));
    return;
  }
  if (const char *text = ScangateConditionText(status.ConditionCode)) ScangateLog("twain", "%s", text);
}

bool DCOpenDSM(ScangateContext &c) {
  // A second open does nothing and reports success, so callers need not track whether the manager
  // is loaded.
  if (c.m.library) return true;
  gScanPlatform.errorBoxes(true);
  bool missing = false;
  void *library = nullptr;
  TwainDsmEntryProc entry = nullptr;
  bool ok = gScanPlatform.loadManager(&library, &entry, &missing);
  if (!ok) {
    ScangateLog("twain", missing   ? "DCOpenDSM OpenFile failure"
                         : library ? "DCOpenDSM GetProcAddress failure"
                                   : "DCOpenDSM LoadLibrary failure");
    // The loader can fail with the library already loaded, when the entry point was not found; it
    // is released here because the context never took it over.
    if (library) gScanPlatform.unloadManager(library);
  } else {
    // Library and entry must be stored before MSG_OPENDSM: ScangateCall refuses a null entry and
    // ScangateExplain a null library. On failure both are cleared again, after the explanation has
    // been logged.
    c.m.library = library;
    c.m.entry = entry;
    TW_UINT16 rc = ScangateCall(c, false, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &c.m.parent);
    if (rc != TWRC_SUCCESS) {
      ScangateLog("twain", "DCOpenDSM MSG_OPENDSM failure");
      ScangateExplain(c, rc);
      gScanPlatform.unloadManager(library);
      c.m.library = nullptr;
      c.m.entry = nullptr;
      ok = false;
    }
  }
  gScanPlatform.errorBoxes(false);
  return ok;
}

bool DCCloseDSM(ScangateContext &c) {
  if (!c.m.library) return true;
  // The manager gets its close message while its code is still loaded. If it refuses, library and
  // entry stay recorded, the result is false and a later call can try again.
  TW_UINT16 rc = ScangateCall(c, false, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &c.m.parent);
  if (rc == TWRC_SUCCESS) {
    gScanPlatform.unloadManager(c.m.library);
    c.m.library = nullptr;
    c.m.entry = nullptr;
  } else {
    ScangateExplain(c, rc);
  }
  return c.m.library == nullptr;
}

bool DCOpenDS(ScangateContext &c) {
  if (c.m.sourceOpen) {
    ScangateLog("twain", "DCOpenDS: a source is already open");
    return false;
  }
  // The identity is passed by address because the manager completes it, including the Id that
  // later calls to the source rely on. DoSetSource must have filled it in first.
  TW_UINT16 rc = ScangateCall(c, false, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &c.m.source);
  if (rc != TWRC_SUCCESS) {
    ScangateExplain(c, rc);
    return false;
  }
  c.m.sourceOpen = true;
  return true;
}

bool DCCloseDS(ScangateContext &c) {
  TW_UINT16 rc = TWRC_SUCCESS;
  if (c.m.sourceOpen) {
    rc = ScangateCall(c, false, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &c.m.source);
    if (rc != TWRC_SUCCESS) ScangateExplain(c, rc);
  }
  // Cleared even when the source refused to close, so a repeated call sends nothing and returns
  // true.
  c.m.sourceOpen = false;
  return rc == TWRC_SUCCESS;
}

bool DCEnableDS(ScangateContext &c, bool show) {
  // Enabling needs an open source that is not yet enabled; anything else is logged and refused
  // without a call.
  if (!c.m.sourceOpen || c.m.sourceEnabled) {
    ScangateLog("twain", "DCEnableDS refused");
    return false;
  }
  c.m.ui.ShowUI = show ? 1 : 0;
  c.m.ui.ModalUI = 0;
  // The parent window comes from the manager record, so it must exist before this point. The same
  // `ui` record is passed again by DCDisableDS and has to stay in the context until then.
  c.m.ui.hParent = c.m.parent;
  TW_UINT16 rc = ScangateCall(c, true, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &c.m.ui);
  if (rc != TWRC_SUCCESS) {
    ScangateExplain(c, rc);
    return false;
  }
  c.m.sourceEnabled = true;
  return true;
}

bool DCDisableDS(ScangateContext &c) {
  TW_UINT16 rc = TWRC_SUCCESS;
  if (c.m.sourceEnabled) {
    rc = ScangateCall(c, true, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &c.m.ui);
    if (rc != TWRC_SUCCESS) ScangateExplain(c, rc);
  }
  c.m.sourceEnabled = false;
  return rc == TWRC_SUCCESS;
}

void ScangateCloseAll(ScangateContext &c) {
  // The && keeps TWAIN's order: a source must be disabled before it closes, and closed before the
  // manager does. A failure stops the sequence, but as the flags are cleared anyway, another call
  // moves on to the next step.
  if (DCDisableDS(c) && DCCloseDS(c)) DCCloseDSM(c);
}

void DoList(ScangateContext &c) {
  TovikModuleBlock *b = c.block;
  std::memset(&c.m.source, 0, sizeof c.m.source);
  // Set to null first, so every early return leaves the block without a list; `data` is filled
  // only at the very end.
  b->data = nullptr;
  QSUns16 status = ScangateInit(c);
  if (status != TovikStatusSuccess) {
    b->status = status;
    return;
  }
  QSUns32 size = ScangateListStep, used = 0;
  auto *list = static_cast<char *>(b->allocate(size));
  if (!list) {
    b->status = TovikStatusNoMemory;
    return;
  }
  gScanPlatform.errorBoxes(true);
  std::string first;
  TW_UINT16 message = MSG_GETFIRST;
  bool ok = true;
  for (int n = 0; n < kMaxSources; ++n, message = MSG_GETNEXT) {
    TW_IDENTITY id{};
    if (ScangateCall(c, false, DG_CONTROL, DAT_IDENTITY, message, &id) != TWRC_SUCCESS) {
      ScangateLog("Select", "end of the source list (condition %u)", static_cast<unsigned>(ScangateCondition(c)));
      break;
    }
    WriteRecord(id);
    std::string name = Name(id.ProductName);
    // Catches a manager that starts over instead of ending its list. Only repeats of the first
    // name are dropped, other duplicates stay, and the loop still runs until the manager reports
    // an end or the limit is reached.
    if (n > 0 && name == first) continue;
    if (n == 0) first = name;
    if (!CheckStringAlloc(b, list, size, used, static_cast<QSUns32>(name.size()) + 1)) {
      ok = false;
      break;
    }
    std::memcpy(list + used, name.c_str(), name.size() + 1);
    used += static_cast<QSUns32>(name.size()) + 1;
  }
  gScanPlatform.errorBoxes(false);
  // After a failed growth the list is already freed and null, so `ok` must be tested before asking
  // for more room.
  if (!ok || !CheckStringAlloc(b, list, size, used, 2)) {
    b->status = TovikStatusNoMemory;
    return;
  }
  // The list ends with an empty name; an empty list is two NULs.
  list[used] = 0;
  // Names "AB" and "C" take 3 + 2 bytes, so the NULs go to offsets 5 and 6. The block comes from
  // the block's own allocator and is not freed here, as it passes to whoever reads `data`.
  list[used + 1] = 0;
  b->data = list;
}

// The manager must already be open; otherwise the first call fails and the status becomes
// TovikStatusNoDevice. The first matching name wins, and the source is only chosen here, not
// opened.
bool DoSetSource(ScangateContext &c) {
  TovikModuleBlock *b = c.block;
  std::memset(&c.m.source, 0, sizeof c.m.source);
  // The device field may be filled to its last byte without a NUL, so the length is bounded by the
  // field.
  std::string wanted(b->device, strnlen(b->device, sizeof b->device));
  gScanPlatform.errorBoxes(true);
  bool found = false;
  TW_UINT16 message = MSG_GETFIRST;
  for (int n = 0; n < kMaxSources; ++n, message = MSG_GETNEXT) {
    TW_IDENTITY id{};
    if (ScangateCall(c, false, DG_CONTROL, DAT_IDENTITY, message, &id) != TWRC_SUCCESS) break;
    if (StrEqualNoCase(Name(id.ProductName), wanted)) {
      c.m.source = id;
      c.m.source.Id = 0;  // the manager gives it at open
      found = true;
      break;
    }
  }
  gScanPlatform.errorBoxes(false);
  if (!found) {
    ScangateLog("Select", "no source named %s", wanted.c_str());
    b->status = TovikStatusNoDevice;
    return false;
  }
  std::string product = Name(c.m.source.ProductName);
  // A missing entry counts as not compliant and is then written out as 0.
  c.compliant = PlugInRegGetInt(kProduct, kSection, (product + "\\Compliant").c_str(), 0) != 0;
  if (!c.compliant) SetRecord(product, "Compliant", 0ul);
  return true;
}

TW_UINT16 ScangateSetOneValue(ScangateContext &c, TW_UINT16 cap, TW_UINT16 type, TW_UINT32 value) {
  TW_CAPABILITY capability{cap, TWON_ONEVALUE, gScanPlatform.memAlloc(sizeof(TW_ONEVALUE))};
  if (!capability.hContainer) return TWRC_FAILURE;
  auto *p = static_cast<unsigned char *>(gScanPlatform.memLock(capability.hContainer));
  TW_UINT16 rc = TWRC_FAILURE;
  if (p) {
    TW_ONEVALUE one{type, value};
    std::memcpy(p, &one, sizeof one);
    // Unlocked before the call, since the source locks the handle itself. The container remains
    // the caller's after a set and is freed here whatever the outcome.
    gScanPlatform.memUnlock(capability.hContainer);
    rc = ScangateCall(c, true, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
  }
  gScanPlatform.memFree(capability.hContainer);
  if (rc != TWRC_SUCCESS) ScangateLog("Capneg", "setting capability 0x%x failed", static_cast<unsigned>(cap));
  return rc;
}

// Two-byte items keep only their low 16 bits, because the upper half of the 32-bit field is not
// part of the value. Unlike Item this does not sign-extend: an INT16 of -1 comes back as 0xFFFF.
// `*value` is untouched when the result is false.
bool ScangateGetOneValue(ScangateContext &c, TW_UINT16 cap, TW_UINT32 *value) {
  Container k(c, cap, MSG_GET);
  if (!k.Holds(sizeof(TW_ONEVALUE)) || k.cap.ConType != TWON_ONEVALUE) return false;
  TW_ONEVALUE one;
  std::memcpy(&one, k.bytes, sizeof one);
  *value = ScangateItemSize(one.ItemType) == 2 ? static_cast<TW_UINT16>(one.Item) : one.Item;
  return true;
}

// True means the scan can go on, false that no usable type was found or the container could not be
// read. Only types 0 to 3 are taken. A source whose types are 0, 1 and 5 has two of three below 4,
// so it is sent a narrower list.
bool ScangatePixelTypes(ScangateContext &c) {
  Container k(c, ICAP_PIXELTYPE, MSG_GET);
  if (!k.cap.hContainer) return true;  // nothing to negotiate
  if (!k.bytes) return false;
  if (k.cap.ConType == TWON_ONEVALUE) {
    if (!k.Holds(sizeof(TW_ONEVALUE))) return false;
    TW_ONEVALUE one;
    std::memcpy(&one, k.bytes, sizeof one);
    bool ok = Item(reinterpret_cast<const unsigned char *>(&one.Item), one.ItemType) < 4;
    ScangateLog("Capneg", "pixel type %lu %s", static_cast<unsigned long>(one.Item), ok ? "taken" : "refused");
    return ok;
  }
  if (k.cap.ConType != TWON_ENUMERATION || !k.Holds(sizeof(TW_ENUMERATION))) return false;
  TW_ENUMERATION e;
  std::memcpy(&e, k.bytes, sizeof e);
  QSUns32 itemSize = ScangateItemSize(e.ItemType);
  // The product is computed in 64 bits: 0x40000000 items of 4 bytes would wrap to 0 in 32 bits and
  // pass the check. The loop below relies on this test for its bounds.
  if (itemSize == 0 || itemSize > 4 || !k.Holds(sizeof e + static_cast<uint64_t>(e.NumItems) * itemSize)) return false;
  QSUns32 below = 0;
  for (TW_UINT32 i = 0; i < e.NumItems; ++i)
    if (Item(k.bytes + sizeof e + i * itemSize, e.ItemType) < 4) ++below;
  // Tested before the zero case, so an empty enumeration, with both counts 0, is accepted.
  if (below == e.NumItems) return true;
  if (below == 0) {
    ScangateLog("Capneg", "no pixel type this module takes");
    return false;
  }
  // Offer the four kinds this module takes.
  const TW_INT16 items[6] = {0, 1, 2, 3, 0, 0};
  TW_CAPABILITY set{ICAP_PIXELTYPE, TWON_ENUMERATION, gScanPlatform.memAlloc(sizeof(TW_ENUMERATION) + sizeof items)};
  if (set.hContainer) {
    if (auto *p = static_cast<unsigned char *>(gScanPlatform.memLock(set.hContainer))) {
      TW_ENUMERATION head{TWTY_INT16, 6, 0, 0};
      std::memcpy(p, &head, sizeof head);
      std::memcpy(p + sizeof head, items, sizeof items);
      gScanPlatform.memUnlock(set.hContainer);
      // The answer is not examined; the function returns true even if the source declines the list
      // or memory for it ran out.
      ScangateCall(c, true, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &set);
    }
    gScanPlatform.memFree(set.hContainer);
  }
  return true;
}

// Chocolate is the answer whenever the flavor cannot be read: a failed call, a short block, a bad
// index or another container type.
TW_UINT16 GetContainerPixelFlavor(ScangateContext &c) {
  Container k(c, ICAP_PIXELFLAVOR, MSG_GETCURRENT);
  if (!k.bytes) return TWPF_CHOCOLATE;
  switch (k.cap.ConType) {
    case TWON_ONEVALUE: {
      if (!k.Holds(sizeof(TW_ONEVALUE))) return TWPF_CHOCOLATE;
      TW_ONEVALUE one;
      std::memcpy(&one, k.bytes, sizeof one);
      return static_cast<TW_UINT16>(Item(reinterpret_cast<const unsigned char *>(&one.Item), one.ItemType));
    }
    case TWON_ENUMERATION: {
      if (!k.Holds(sizeof(TW_ENUMERATION))) return TWPF_CHOCOLATE;
      TW_ENUMERATION e;
      std::memcpy(&e, k.bytes, sizeof e);
      QSUns32 itemSize = ScangateItemSize(e.ItemType);
      // The index must lie within the list and its item within the block. For index 1 and 2-byte
      // items that means the header plus 4 bytes, with the value read 2 bytes after the header.
      if (itemSize == 0 || itemSize > 4 || e.CurrentIndex >= e.NumItems ||
          !k.Holds(sizeof e + (static_cast<uint64_t>(e.CurrentIndex) + 1) * itemSize))
        return TWPF_CHOCOLATE;
      return static_cast<TW_UINT16>(Item(k.bytes + sizeof e + e.CurrentIndex * itemSize, e.ItemType));
    }
    case TWON_RANGE: {
      if (!k.Holds(sizeof(TW_RANGE))) return TWPF_CHOCOLATE;
      TW_RANGE r;
      std::memcpy(&r, k.bytes, sizeof r);
      return static_cast<TW_UINT16>(r.CurrentValue);
    }
  }
  return TWPF_CHOCOLATE;
}
