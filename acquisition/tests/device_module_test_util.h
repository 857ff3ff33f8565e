// What the device modules' tests share: blocks with malloc'd memory, the
// device list and a page's rows through a module's entry, and under
// Windows the build's files by their Wine paths, the module's TOVIK
// resource and a scan through the acquisition library tovik32.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tovik_blocks.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace devtest {

inline void *TOVIKCALL Alloc(QSUns32 size) { return std::malloc(size); }
inline void TOVIKCALL Free(void *p) { std::free(p); }

// A block for DEVICE; NAME is the product the module is told (or none).
inline TovikModuleBlock Block(const char *device, QSUns16 documentType = TovikSingleSidedPage,
                              const char *name = nullptr) {
  TovikModuleBlock b{};
  b.allocate = Alloc;
  b.free = Free;
  b.documentType = documentType;
  if (name) std::snprintf(b.name, sizeof b.name, "%s", name);
  std::snprintf(b.device, sizeof b.device, "%s", device);
  return b;
}

// The device list ENTRY gives for BLOCK (which holds no context after).
template <class Entry>
std::string List(Entry entry, TovikModuleBlock b, QSUns16 status = TovikStatusSuccess) {
  entry(TovikMessageList, &b);
  EXPECT_EQ(+b.status, status);
  EXPECT_EQ(static_cast<void *>(b.context), nullptr);
  if (!b.data) return "(none)";
  auto *list = static_cast<char *>(b.data);
  std::string result(list, TovikDeviceListSize(list, 100000));
  Free(list);
  return result;
}

// Continue until the page ends: the rows delivered, each band starting
// where the last ended (bands without rows are let be where the module may
// send them).
enum class EmptyBands { Checked, Unchecked };
template <class Entry>
std::string ScanPage(Entry entry, TovikModuleBlock &b, EmptyBands empty = EmptyBands::Checked) {
  std::string rows;
  for (int step = 0; step < 10000; ++step) {
    entry(TovikMessageContinue, &b);
    if (b.status != TovikStatusSuccess || !b.data) break;
    if (b.bandBottom > b.bandTop || empty == EmptyBands::Checked) {
      EXPECT_EQ(+b.bandTop, static_cast<QSInt32>(rows.size() / b.bytesPerLine));
    }
    rows.append(static_cast<const char *>(b.data),
                static_cast<size_t>(b.bandBottom - b.bandTop) * static_cast<size_t>(b.bytesPerLine));
  }
  return rows;
}

#ifdef _WIN32
// A file of the build by its path under Wine.
inline std::string WindowsPath(const char *unixPath) {
  std::string path = std::string("Z:") + unixPath;
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

inline BOOL CALLBACK NoteResourceName(HMODULE, LPCSTR, LPSTR name, LONG_PTR seen) {
  reinterpret_cast<std::vector<ULONG_PTR> *>(seen)->push_back(reinterpret_cast<ULONG_PTR>(name));
  return TRUE;
}

// One TOVIK resource, id 0, holding the words 3, 1, 0; and EXPORTS.
inline void ExpectTovikResource(HMODULE module, std::initializer_list<const char *> exports) {
  std::vector<ULONG_PTR> names;
  EnumResourceNamesA(module, "TOVIK", NoteResourceName, reinterpret_cast<LONG_PTR>(&names));
  ASSERT_EQ(names, std::vector<ULONG_PTR>{0}) << "one resource, id 0";
  HRSRC found = FindResourceA(module, reinterpret_cast<LPCSTR>(names[0]), "TOVIK");
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(SizeofResource(module, found), 6u);
  const auto *words = static_cast<const char *>(LockResource(LoadResource(module, found)));
  EXPECT_EQ(std::string(words, 6), std::string("\3\0\1\0\0\0", 6));
  for (const char *name : exports) EXPECT_NE(reinterpret_cast<void *>(GetProcAddress(module, name)), nullptr) << name;
}

// tovik32 loaded by full path, using MODULE.
class Tovik {
 public:
  typedef QSBool(TOVIKCALL *UseModuleProc)(const char *);
  typedef char *(TOVIKCALL *ListProc)(TovikRequestBlock *);
  typedef void(TOVIKCALL *CallProc)(TovikRequestBlock *);
  typedef void(TOVIKCALL *ScanProc)(TovikRequestBlock *, QSInt32);

  Tovik(const std::string &path, const std::string &module) {
    library_ = LoadLibraryA(path.c_str());
    if (!library_) return;
    useModule_ = reinterpret_cast<UseModuleProc>(Proc("TovikUseModule"));
    list_ = reinterpret_cast<ListProc>(Proc("TovikList"));
    open_ = reinterpret_cast<CallProc>(Proc("TovikOpen"));
    scan_ = reinterpret_cast<ScanProc>(Proc("TovikScan"));
    close_ = reinterpret_cast<CallProc>(Proc("TovikClose"));
    ready_ = useModule_ && list_ && open_ && scan_ && close_ && useModule_(module.c_str());
  }
  ~Tovik() {
    if (useModule_) useModule_("");
    if (library_) FreeLibrary(library_);
  }
  Tovik(const Tovik &) = delete;
  Tovik &operator=(const Tovik &) = delete;
  bool Ready() const { return ready_; }

  // One page of DEVICE (which must be all the list holds) scanned as the
  // product PRODUCT: its file kept as STEM.pdf beside a copy of the
  // picture SOURCE as STEM.pnm, for the scanned-pages check.
  void ScanPageTo(const char *device, const char *product, const std::string &source, const std::string &stem) const {
    DeleteFileA((stem + ".pdf").c_str());
    DeleteFileA((stem + ".pnm").c_str());
    TovikRequestBlock r{};
    r.allocate = Alloc;
    r.free = Free;
    r.acknowledge = OnAck;
    r.pixelFlavor = 7;
    r.documentType = TovikSingleSidedPage;
    std::snprintf(r.product, sizeof r.product, "%s", product);
    char *names = list_(&r);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names, device);
    Free(names);
    std::snprintf(r.device, sizeof r.device, "%s", device);
    std::vector<std::string> files;
    r.context = &files;
    open_(&r);
    ASSERT_EQ(+r.status, TovikStatusSuccess) << r.error;
    scan_(&r, 1);
    EXPECT_EQ(+r.status, TovikStatusSuccess) << r.error;
    close_(&r);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(MoveFileExA(files[0].c_str(), (stem + ".pdf").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(CopyFileA(source.c_str(), (stem + ".pnm").c_str(), FALSE));
  }

 private:
  void *Proc(const char *name) const { return reinterpret_cast<void *>(GetProcAddress(library_, name)); }
  static void TOVIKCALL OnAck(void *files, TovikAckRecord *record) {
    static_cast<std::vector<std::string> *>(files)->push_back(record->file);
    Free(record);
  }

  HMODULE library_ = nullptr;
  UseModuleProc useModule_ = nullptr;
  ListProc list_ = nullptr;
  CallProc open_ = nullptr;
  ScanProc scan_ = nullptr;
  CallProc close_ = nullptr;
  bool ready_ = false;
};
#endif

}  // namespace devtest
