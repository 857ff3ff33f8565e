// The Type 1 server registered over the fonts folder of the tests (the URW
// base-35 fonts as PFB files, made by make_fonts_folder.py),
// with the caches set up, for tests and the benchmark.
#ifndef FS_T1SERVER_UTIL_H
#define FS_T1SERVER_UTIL_H
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cache/fs_show_priv.h"
#include "fs_fontdir_util.h"
#include "fs_server.h"
#include "fs_type1.h"
#include "qs_atom.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "servers/fs_t1server_priv.h"

namespace fontdirtest {

// The fonts folder, made once per process; "" when it cannot be made.
inline const std::string &FontsFolder() {
  static std::unique_ptr<qstest::TempFolder> folder;
  static std::string path;
  if (!folder) {
    folder = std::make_unique<qstest::TempFolder>("fsfonts");
    const std::string cmd = "python3 " +
                            qstest::ShellQuote(std::string(QS_SOURCE_DIR) + "/fontserver/tests/make_fonts_folder.py") +
                            " " + qstest::ShellQuote(folder->dir());
    std::string out;
    if (qstest::RunCommand(cmd, &out) == 0)
      path = folder->dir();
    else
      std::fprintf(stderr, "make_fonts_folder.py: %s\n", out.c_str());
  }
  return path;
}

// The server registered with one fonts directory (the folder) and the
// folder as the directory for new fonts, and the host encoding's procedures
// when given; shut down when it goes.
struct T1Session {
  std::unique_ptr<Dir> dir;
  QSInt32 registered = 0;
  char missing[64] = {};
  using AcquireEncoding = QSInt32(QSCALL *)(QSInt32 *count, const char ***names);
  using ReleaseEncoding = void(QSCALL *)(QSInt32 count, const char **names);
  explicit T1Session(const std::string &folder, QSInt32 subPixelMode = 0, QSInt32 glyphBytes = 4000000,
                     AcquireEncoding acquire = nullptr, ReleaseEncoding release = nullptr) {
    QSAtomTableInit();  // the host's start-up makes the atoms
    FSMemSettings settings{nullptr, nullptr, glyphBytes, 400000, 32736};
    FSSetGlyphSink(&settings);
    dir = std::make_unique<Dir>(folder);
    FST1AddFontDirectory(&dir->rec, dir->path, FSPFBReadSeg, reinterpret_cast<void *>(FSMMMReadMetrics));
    FST1SetNewFontDirectory(&dir->rec, dir->path, FSPFBReadSeg);
    static const char *const kRequired[] = {"ZapfDingbats", nullptr};
    FST1HostRecord host{};
    host.writeSegment = FSPFBWriteSeg;
    host.sansMaster = "OrvaneSansMM";
    host.serifMaster = "OrvaneSerifMM";
    host.requiredFonts = kRequired;
    host.subPixelMode = subPixelMode;
    host.acquireHostEncoding = acquire;
    host.releaseHostEncoding = release;
    registered = FST1Register(&host, missing);
    FSMgrInitialize();
  }
  ~T1Session() {
    FSMgrShutdown();
    FSMemSettings none{};
    FSSetGlyphSink(&none);
  }
  T1Session(const T1Session &) = delete;
  T1Session &operator=(const T1Session &) = delete;
};

// A show record of a font at a text-to-device matrix whose advances go to
// *dx and *dy; the caller sets the target and whatever else a show needs.
inline FSShowRec ShowRec(FSFontID id, const QSFixed *matrix, QSFixed *dx, QSFixed *dy) {
  FSShowRec rec{};
  rec.fontID = id;
  rec.xAdvance = dx;
  rec.yAdvance = dy;
  rec.matrix = matrix;
  return rec;
}

// Tests over the fonts folder: skipped (failed in CI) when it cannot be made.
class FontsFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    QS_NATIVE_ONLY("the fonts folder");
    folder_ = FontsFolder();
    if (folder_.empty()) {
      qstest::Require(false, "python3 and fonts-urw-base35 for the fonts folder");
      GTEST_SKIP();
    }
  }
  std::string Path(const std::string &name) const { return folder_ + "/" + name; }
  std::string folder_;
};

}  // namespace fontdirtest
#endif
