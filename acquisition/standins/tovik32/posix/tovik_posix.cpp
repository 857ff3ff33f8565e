// The stand-in's platform part off Windows: modules are shared objects
// loaded by full path; page files are made exclusively in TMPDIR or /tmp.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "tovik_priv.h"

namespace {
void *gModule = nullptr;
unsigned gPageNumber = 0;
}  // namespace

TovikEntryProc TovikLoadModule(const char *fullPath) {
  if (gModule) dlclose(gModule);
  gModule = nullptr;
  if (!fullPath || fullPath[0] != '/') return nullptr;
  gModule = dlopen(fullPath, RTLD_NOW | RTLD_LOCAL);
  if (!gModule) return nullptr;
  auto entry = reinterpret_cast<TovikEntryProc>(dlsym(gModule, "ENTRYPOINT"));
  if (!entry) {
    dlclose(gModule);
    gModule = nullptr;
  }
  return entry;
}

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
