// Driver discovery: every ".PXN" driver of the PIXTRAN folder is asked for
// the scanners it serves, and the answers are cached in the registry with
// the driver file's DOS date and time, so that an unchanged driver is not
// loaded again. Also the lookup of a device name and Configure.
#include <cstdio>
#include <cstring>
#include <string>

#include "pixgate_priv.h"
#include "plugin_kit.h"

namespace {

const char kProduct[] = "Tovik";
const char kSection[] = "Isis";

// The cache runs both ways: these keys lead from a driver's base name to its stamp, version and
// numbered descriptions, and ScannerKey leads from a description back to the base name.
std::string ModuleKey(const std::string &base, const char *value) { return "CachedModuleInfo\\" + base + "\\" + value; }
std::string NameKey(const std::string &base, int n) { return ModuleKey(base, ("Name" + std::to_string(n)).c_str()); }
std::string ScannerKey(const std::string &name) { return "CachedScannerInfo\\" + name; }

// The cached text of a value, when there is one.
bool Cached(const std::string &valuePath, char *buffer, QSInt32 size) {
  // Reads through regGet itself because callers must tell a missing value from an empty one. The
  // buffer is emptied first, so it is a valid string even without a regGet hook.
  const PlugInKitSystem &sys = PlugInKitCurrentSystem();
  std::string path = PlugInRegKeyPath(kProduct, kSection, valuePath.c_str());
  buffer[0] = 0;
  return sys.regGet && sys.regGet(path.c_str(), buffer, size);
}
void Forget(const std::string &valuePath) { PlugInRegSetString(kProduct, kSection, valuePath.c_str(), nullptr); }
void Store(const std::string &valuePath, const char *text) {
  PlugInRegSetString(kProduct, kSection, valuePath.c_str(), text);
}
// A missing value reads as -1, which StampCurrent takes as no stamp.
QSInt32 CachedInt(const std::string &valuePath) { return PlugInRegGetInt(kProduct, kSection, valuePath.c_str(), -1); }

bool StartsWithLetter(const char *text) {
  char c = text[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The place of the listing between two calls of FindSource, so that a driver with several
// descriptions stays loaded while they are handed out one by one.
struct ListState {
  void *listing = nullptr;
  bool haveFile = false;
  char file[260] = "";
  // 150 plus the index of the next description of the current file; zero stands for a fresh start
  // and is turned into 150.
  int counter = 0;
  bool loaded = false;
  PixDriverRecord driver{};
};

std::string BaseName(const char *file) {
  std::string name = file;
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void Unload(ListState &s) {
  if (s.loaded) gPixToolkit.unload(&s.driver);
  s.loaded = false;
  s.driver = PixDriverRecord{};
}

// The old driver must be unloaded first, since the record has room for one driver, and the count
// starts again for the new file.
void NextFile(ListState &s) {
  Unload(s);
  s.haveFile = s.listing && gPixPlatform.nextDriverFile(s.listing, s.file, sizeof s.file);
  s.counter = 150;
}

// Whether the driver's cache is as new as its file.
bool StampCurrent(const std::string &base, QSUns16 date, QSUns16 time) {
  QSInt32 storedDate = CachedInt(ModuleKey(base, "Date"));
  QSInt32 storedTime = CachedInt(ModuleKey(base, "Time"));
  // The upper bound keeps a damaged registry value from being cut to 16 bits and passing for a
  // valid stamp.
  if (storedDate < 0 || storedTime < 0 || storedDate > 0xffff || storedTime > 0xffff) return false;
  return PixgateCacheCurrent(static_cast<QSUns16>(storedDate), static_cast<QSUns16>(storedTime), date, time);
}

void ForgetDriver(const std::string &base) {
  char name[PixTextSize];
  // The description is read before its key is removed, because the scanner key is built from its
  // text. The walk ends at the first missing number, so descriptions must be numbered without
  // gaps.
  for (int k = 0; k < 0x10000 && Cached(NameKey(base, k), name, sizeof name); ++k) {
    if (name[0]) Forget(ScannerKey(name));
    Forget(NameKey(base, k));
  }
  Forget(ModuleKey(base, "Version"));
  Forget(ModuleKey(base, "Date"));
  Forget(ModuleKey(base, "Time"));
}

// The next device name, or "" when there is none.
std::string FindSource(ListState &s) {
  // Each pass tries the cache for the current description, then the driver itself, and moves to
  // the next file when neither has one. The call ends at the first name found, and the counter
  // lets the next call go on from there.
  if (s.counter == 0) s.counter = 150;
  std::string result;
  if (gPixPlatform.errorBoxes) gPixPlatform.errorBoxes(true);
  while (s.haveFile && result.empty()) {
    QSUns16 date = 0, time = 0;
    std::string base = BaseName(s.file);
    int n = s.counter - 150;
    // A base name that would not fit PixgateNameSize is skipped, as PixgateSetSource reads it back
    // into a buffer of that size.
    if (base.empty() || base.size() >= PixgateNameSize || !gPixPlatform.driverFileStamp(s.file, &date, &time)) {
      NextFile(s);
      continue;
    }
    char name[PixTextSize];
    bool current = false;
    if (Cached(NameKey(base, n), name, sizeof name)) {
      // The stamp is compared for the first description only; later ones are reached only after
      // that check or after the driver has just been asked.
      if (n > 0 || StampCurrent(base, date, time)) {
        // A stored "." fails the letter test, so a driver without a usable description is passed
        // over from the cache without being loaded.
        if (name[0] && StartsWithLetter(name)) {
          result = std::string("* ") + name;
          ++s.counter;
        } else {
          NextFile(s);
        }
        continue;
      }
      // Stale entries all go before the driver is asked again, or old descriptions beyond its new
      // last one would still be listed.
      ForgetDriver(base);
    } else {
      // A driver whose descriptions are all in a current cache is done
      // without loading it.
      char version[32];
      // Version is written after the descriptions have run out, so its presence shows that the
      // list is complete and a missing number means its end.
      current = Cached(ModuleKey(base, "Version"), version, sizeof version) && StampCurrent(base, date, time);
    }
    if (current) {
      NextFile(s);
      continue;
    }
    if (!s.loaded) {
      // Nothing has been stored at this point, so a driver that fails to load is tried again at
      // the next listing.
      if (gPixToolkit.load(0, base.c_str(), &s.driver, 0) < 0) {
        PixgateLog("select", "%s does not load", base.c_str());
        s.driver = PixDriverRecord{};
        NextFile(s);
        continue;
      }
      s.loaded = true;
    }
    char text[PixTextSize];
    PixgateDriverText(s.driver, PIX_TEXT_VERSION, text, sizeof text);
    char version[16];
    PixgateCachedVersion(text, version, sizeof version);
    PixgateDriverText(s.driver, PIX_TEXT_DESCRIPTION(n), text, sizeof text);
    // A driver that gives no description at all is listed once under its driver name; for later
    // numbers an empty text means the end.
    if (n == 0 && !text[0]) PixgateDriverText(s.driver, PIX_TEXT_DRIVER_NAME, text, sizeof text);
    if (text[0]) {
      if (StartsWithLetter(text))
        result = std::string("* ") + text;
      else
        std::strcpy(text, ".");
      Store(NameKey(base, n), text);
      Store(ScannerKey(text), base.c_str());
    }
    char stored[32];
    // Reached with no result only when this driver has no more names. Until then no stamp is
    // stored, so a listing that was broken off leaves a cache that StampCurrent rejects.
    if (result.empty() && !Cached(ModuleKey(base, "Version"), stored, sizeof stored)) {
      Store(ModuleKey(base, "Date"), std::to_string(date).c_str());
      Store(ModuleKey(base, "Time"), std::to_string(time).c_str());
      Store(ModuleKey(base, "Version"), version);
    }
    if (!result.empty())
      ++s.counter;
    else
      NextFile(s);
  }
  if (gPixPlatform.errorBoxes) gPixPlatform.errorBoxes(false);
  return result;
}

}  // namespace

bool PixgateCacheCurrent(QSUns16 storedDate, QSUns16 storedTime, QSUns16 fileDate, QSUns16 fileTime) {
  // DOS dates and times grow as plain numbers, so they can be compared as they are. A file older
  // than the stored stamp also counts as unchanged.
  return storedDate > fileDate || (storedDate == fileDate && storedTime >= fileTime);
}

void PixgateCachedVersion(const char *text, char *out, size_t size) {
  if (!out || size == 0) return;
  const char *blank = text ? std::strrchr(text, ' ') : nullptr;
  const char *last = blank ? blank + 1 : text;
  // Takes the last word of a text that has a dot somewhere, cut to 9 characters: "Scan driver
  // 2.10" gives "2.10", while "Scan driver" or a null text gives "0.0".
  const char *result = text && std::strchr(text, '.') ? last : "0.0";
  size_t n = strnlen(result, 9);
  if (n > size - 1) n = size - 1;
  std::memcpy(out, result, n);
  out[n] = 0;
}

// Packs the names, each with its closing zero, into one block that is left in data for the caller.
// The block is separate from the context, which PixgateEntry frees after this message.
void PixgateList(PixgateContext &c) {
  TovikModuleBlock *b = c.block;
  b->data = nullptr;
  QSUns32 size = 1000, used = 0;
  auto *list = static_cast<char *>(b->allocate(size));
  if (!list) {
    b->status = TovikStatusNoMemory;
    return;
  }
  ListState s;
  s.haveFile = gPixPlatform.firstDriverFile && gPixPlatform.firstDriverFile(&s.listing, s.file, sizeof s.file);
  // A listing opened without finding a file is ended here and its handle cleared, so that the
  // cleanup below does not end it twice.
  if (!s.haveFile && s.listing) {
    gPixPlatform.endDriverFiles(s.listing);
    s.listing = nullptr;
  }
  for (std::string name = FindSource(s); !name.empty(); name = FindSource(s)) {
    QSUns32 length = static_cast<QSUns32>(name.size());
    if (used + length + 2 > size) {
      QSUns32 bigger = used + length + 2 + 1000;
      // The old block is freed only after its names are copied. If no new block can be had, the
      // loaded driver and the open listing must be released here too, because this path returns
      // early.
      auto *grown = static_cast<char *>(b->allocate(bigger));
      if (!grown) {
        b->free(list);
        Unload(s);
        if (s.listing) gPixPlatform.endDriverFiles(s.listing);
        b->status = TovikStatusNoMemory;
        return;
      }
      std::memcpy(grown, list, used);
      b->free(list);
      list = grown;
      size = bigger;
    }
    std::memcpy(list + used, name.c_str(), length + 1);
    used += length + 1;
    PixgateLog("select", "found %s", name.c_str());
  }
  Unload(s);
  if (s.listing) gPixPlatform.endDriverFiles(s.listing);
  list[used] = 0;
  list[used + 1] = 0;
  b->data = list;
}

bool PixgateSetSource(PixgateContext &c) {
  TovikModuleBlock *b = c.block;
  // The device field may be filled to its last byte without a closing zero, so it is copied into a
  // buffer one byte longer.
  char device[sizeof b->device + 1];
  std::memcpy(device, b->device, sizeof b->device);
  device[sizeof b->device] = 0;
  const char *name = device;
  // Takes off the "* " that FindSource puts before each name, as the scanner keys are stored
  // without it.
  if (name[0] == '*') {
    ++name;
    if (name[0] == ' ') ++name;
  }
  char base[PixgateNameSize] = "";
  // The driver is known only from the cache that a listing writes, so a device that was never
  // listed ends as TovikStatusNoDevice.
  PlugInRegGetString(kProduct, kSection, ScannerKey(name).c_str(), "", base, sizeof base);
  if (!base[0] || !name[0]) {
    b->status = TovikStatusNoDevice;
    return false;
  }
  std::memcpy(c.driverName, base, sizeof base);
  return true;
}

void PixgateConfigure(PixgateContext &c) {
  TovikModuleBlock *b = c.block;
  if (PixgateSetSource(c)) {
    if (PixgateCheck(c, gPixToolkit.load(0, c.driverName, &c.driver, 0), false)) {
      b->status = TovikStatusDeviceFailure;
    } else {
      c.driverLoaded = true;
      char name[PixTextSize] = "";
      PixgateDriverText(c.driver, PIX_TEXT_DRIVER_NAME, name, sizeof name);
      std::snprintf(c.caption, sizeof c.caption, "%s", name[0] ? name : b->device);
      // A driver that does not initialize is only logged and the dialog still opens;
      // driverInitialized tells the dialog which case it has.
      if (gPixToolkit.initialize(&c.driver, c.driverName, 0) < 0)
        PixgateLog("CONFIG", "%s does not initialize", c.driverName);
      else
        c.driverInitialized = true;
      if (gPixPlatform.configureDialog) gPixPlatform.configureDialog(&c);
    }
  }
  // All paths meet here, so a loaded driver is unloaded whether or not it initialized.
  if (c.driverLoaded) gPixToolkit.unload(&c.driver);
  c.driverLoaded = c.driverInitialized = false;
  c.driver = PixDriverRecord{};
}
