// The stand-in's platform part off Windows: modules are shared objects
// loaded by full path (none installed); page files are made exclusively in TMPDIR or /tmp.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "tovik_priv.h"

namespace {
std::vector<std::pair<std::string, void *>> gLoaded;
unsigned gPageNumber = 0;
}  // namespace

TovikEntryProc TovikLoadModule(const char *fullPath) {
  if (!fullPath || fullPath[0] != '/') return nullptr;
  void *module = dlopen(fullPath, RTLD_NOW | RTLD_LOCAL);
  if (!module) return nullptr;
  auto entry = reinterpret_cast<TovikEntryProc>(dlsym(module, "ENTRYPOINT"));
  if (!entry) {
    dlclose(module);
    return nullptr;
  }
  gLoaded.emplace_back(fullPath, module);
  return entry;
}

void TovikReleaseModules() {
  for (const auto &loaded : gLoaded) dlclose(loaded.second);
  gLoaded.clear();
}

// Off Windows the library has no settings: callers name their module.
std::vector<std::string> TovikInstalledModules() { return {}; }

std::string TovikWritePageFile(const std::string &bytes) {
  const char *tmp = std::getenv("TMPDIR");
  std::string folder = tmp && tmp[0] == '/' ? tmp : "/tmp";
  for (int tries = 0; tries < 1000; ++tries) {
    std::string path = folder + "/tvk" + std::to_string(getpid()) + "_" + std::to_string(++gPageNumber) + ".pdf";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) continue;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    if (done == bytes.size()) return path;
    unlink(path.c_str());
    return "";
  }
  return "";
}
